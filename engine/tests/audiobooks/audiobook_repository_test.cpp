// The audiobook repository on a real state database: revisions, refusals, paging and splits.

#include <gtest/gtest.h>

#include <string>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using persistence::StateStore;

using test::code_of;

// at() throws on an absent key, so a field missing from the record fails the test instead of
// reading as zero.
std::int64_t integer(const Record& record, const char* key) {
  return record.at(key).get<std::int64_t>();
}

// Declaration order is construction order: the home must exist before the store opens its database
// file, and the repository needs the store. Destruction runs the other way, so the store is gone
// before its folder is.
class AudiobookRepositoryTest : public ::testing::Test {
 protected:
  test::TempEngineHome home_;
  StateStore store_{home_.database_file()};
  AudiobookRepository repository_{store_};
};

// Runs the operations as a table against one book, comparing both project counters before and
// after each step. Seven steps raise the revision by seven in total, the five marked structural
// raise structure_revision by five.
TEST_F(AudiobookRepositoryTest, EachOperationBumpsTheRevisionsItShould) {
  const Record book = repository_.create_project("Book");
  const std::string id = book["id"];
  EXPECT_EQ(id.size(), 5u + 32u);
  EXPECT_EQ(integer(book, "revision"), 1);

  struct Step {
    const char* name;
    std::function<Record()> run;
    // True when the step changes which chapters the book has, their order or their inclusion, and
    // so must also raise structure_revision.
    bool structure;
  };
  // Filled by the two add steps and read through reference captures by the reorder and exclude
  // steps, so the table has to run in its written order.
  std::string chapter;
  std::string second;
  // Reads the project afresh at each call, so a step always passes the number the step before it
  // left behind.
  const auto rev = [&] { return integer(repository_.get_project(id), "revision"); };
  const auto srev = [&] { return integer(repository_.get_project(id), "structure_revision"); };
  const std::vector<Step> steps{
      {"title", [&] { return repository_.update_project_title(id, rev(), "Renamed"); }, false},
      {"settings",
       [&] {
         return repository_.update_settings(id, rev(), {{"model", "m"}, {"voice", "v"}});
       },
       false},
      {"add",
       [&] {
         auto c = repository_.add_chapter(id, rev(), "One", "Hello there.\r\n\r\nSecond.");
         chapter = c["id"];
         return c;
       },
       true},
      {"add again",
       [&] {
         auto c = repository_.add_chapter(id, rev(), "Two", "More text.");
         second = c["id"];
         return c;
       },
       true},
      {"reorder",
       [&] {
         // Reordering and inclusion are checked against the structure revision, whereas adding and
         // importing are checked against the project revision.
         return repository_.reorder_chapters(id, srev(), {second, chapter});
       },
       true},
      {"exclude", [&] { return repository_.set_chapter_included(id, chapter, srev(), false); },
       true},
      {"import",
       [&] {
         return repository_.import_chapters(id, rev(), {{"Three", "Imported.", true}});
       },
       true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = repository_.get_project(id);
    step.run();
    const auto after = repository_.get_project(id);
    EXPECT_EQ(integer(after, "revision"), integer(before, "revision") + 1);
    EXPECT_EQ(integer(after, "structure_revision"),
              integer(before, "structure_revision") + (step.structure ? 1 : 0));
  }
  const Record one = repository_.get_chapter(id, chapter);
  EXPECT_EQ(one["text"], "Hello there.\n\nSecond.");
  // Counted after the line endings are normalized: 12 for the first sentence, 2 newlines, 7 for
  // the second, 21 in all.
  EXPECT_EQ(integer(one, "scalar_count"), 21);
  EXPECT_EQ(integer(one, "included"), 0);

  // A text save raises the chapter's revision and text revision, a title save only the first.
  const Record saved = repository_.update_chapter(id, chapter, 1, std::nullopt, "New text.");
  // The save was accepted with chapter revision 1 although the chapter had been reordered and
  // excluded by then: those steps leave the chapter's own revision alone.
  EXPECT_EQ(integer(saved, "revision"), 2);
  EXPECT_EQ(integer(saved, "text_revision"), 2);
  const Record titled = repository_.update_chapter(id, chapter, 2, "Title", std::nullopt);
  EXPECT_EQ(integer(titled, "revision"), 3);
  EXPECT_EQ(integer(titled, "text_revision"), 2);
  auto scope = repository_._connection();
  // Creation, a text save and a title save together leave a single row here, so not every change
  // of a chapter adds one.
  EXPECT_EQ(
      scope.connection()
          .execute("SELECT COUNT(*) FROM audiobook_chapter_revisions WHERE chapter_id=?", {chapter})
          .fetchone()
          ->integer(0),
      1);
  scope.close();
}

// After the add, the project and structure revisions are both 2 and the chapter's own is 1. Each
// entry gets exactly one number wrong.
TEST_F(AudiobookRepositoryTest, StaleAndTrashedWritesAreRefusedAndWriteNothing) {
  const std::string id = repository_.create_project("Book")["id"];
  const std::string chapter = repository_.add_chapter(id, 1, "One", "Text.")["id"];
  // The chapter save and the split pass a chapter revision of 2, which is ahead of the real 1,
  // while the others pass an outdated 1. Both directions count as a conflict, so the check is for
  // equality, not for age.
  const std::vector<std::pair<const char*, std::function<void()>>> stale{
      {"title", [&] { repository_.update_project_title(id, 1, "x"); }},
      {"add", [&] { repository_.add_chapter(id, 1, "x"); }},
      {"reorder", [&] { repository_.reorder_chapters(id, 1, {chapter}); }},
      {"chapter save", [&] { repository_.update_chapter(id, chapter, 2, "x", std::nullopt); }},
      {"split", [&] { repository_.split_chapter(id, chapter, 2, 2, 1, "x"); }},
      {"delete", [&] { repository_.delete_chapter(id, chapter, 1); }},
  };
  for (const auto& [name, fn] : stale) {
    SCOPED_TRACE(name);
    EXPECT_EQ(code_of(fn), "revision_conflict");
    EXPECT_EQ(integer(repository_.get_project(id), "revision"), 2);
  }
  // The structure revision is right here, so the refusal comes from the list itself, which names
  // one chapter twice.
  EXPECT_EQ(code_of([&] {
              repository_.reorder_chapters(id, 2, {chapter, chapter});
            }),
            "invalid_chapter_order");
  // The book has a single chapter, so there is no next one to merge with.
  EXPECT_EQ(code_of([&] { repository_.merge_chapter_with_next(id, chapter, 2, 1); }),
            "invalid_chapter_merge");
  EXPECT_EQ(code_of([&] { repository_.get_chapter(id, "chapter_nope"); }),
            "audiobook_chapter_not_found");

  // Once trashed, the book answers as not found to reads and writes alike, and the project list
  // leaves it out.
  repository_.set_trashed(id, 2, true);
  EXPECT_EQ(code_of([&] { repository_.get_project(id); }), "audiobook_not_found");
  EXPECT_EQ(code_of([&] { repository_.add_chapter(id, 3, "x"); }), "audiobook_not_found");
  EXPECT_TRUE(repository_.list_projects().empty());
}

TEST_F(AudiobookRepositoryTest, PagesAreLimitedToTheirSteps) {
  // Offsets go in steps of 50 whatever the limit: 100 with offset 50 passes, 50 with offset 25
  // does not. Limits such as 10 and 201 are refused rather than rounded.
  for (const auto& [limit, offset, ok] : std::vector<std::tuple<int, int, bool>>{{50, 0, true},
                                                                                 {100, 50, true},
                                                                                 {200, 400, true},
                                                                                 {10, 0, false},
                                                                                 {50, 25, false},
                                                                                 {50, -50, false},
                                                                                 {-1, 0, false},
                                                                                 {201, 0, false}}) {
    SCOPED_TRACE(std::to_string(limit) + "/" + std::to_string(offset));
    // code_of gives an empty string when the call threw nothing, so empty means the page was
    // accepted.
    EXPECT_EQ(code_of([&] { AudiobookRepository::_page(limit, offset); }).empty(), ok);
  }
  const std::string id = repository_.create_project("Book")["id"];
  // With 120 chapters, a page of 100 is full and the next holds the remaining 20.
  std::vector<ImportedChapter> chapters(120, {"C", "x", true});
  repository_.import_chapters(id, 1, chapters);
  EXPECT_EQ(repository_.list_chapters(id, 100, 0).size(), 100u);
  EXPECT_EQ(repository_.list_chapters(id, 100, 100).size(), 20u);
  EXPECT_FALSE(repository_.list_chapters(id, 50, 0).front().contains("text"));
}

TEST_F(AudiobookRepositoryTest, SplitRefusesTheEdgesAndCutsInside) {
  const std::string id = repository_.create_project("Book")["id"];
  // The literal is broken in two because a hex escape takes as many hex digits as follow, and c
  // and d are hex digits. The text is six bytes long but five scalars.
  const std::string text =
      "ab\xC3\xA9"
      "cd";  // five scalars
  const std::string chapter = repository_.add_chapter(id, 1, "One", text)["id"];
  // A cut at 0 or at the full length of 5 would leave one side empty. The refusals change no
  // revision, since the valid split below still passes 2 and 1.
  for (const int offset : {0, 5}) {
    EXPECT_EQ(code_of([&] { repository_.split_chapter(id, chapter, 2, 1, offset, "Two"); }),
              "invalid_split_offset");
  }
  // The offset counts scalars: 3 falls after the two-byte letter, where a byte offset of 3 would
  // cut through it.
  const Record second = repository_.split_chapter(id, chapter, 2, 1, 3, "Two");
  EXPECT_EQ(second["text"], "cd");
  const Record first = repository_.get_chapter(id, chapter);
  EXPECT_EQ(first["text"], "ab\xC3\xA9");
  EXPECT_EQ(integer(first, "revision"), 2);
  // The first split raised the structure revision to 3 and this chapter's to 2. Cutting
  // "ab\xC3\xA9" at 1 keeps "a" here.
  const Record again = repository_.split_chapter(id, chapter, 3, 2, 1, "Three");
  EXPECT_EQ(again["text"], "b\xC3\xA9");
  // The new chapter starts at revision 1 of its own, while the structure revision has moved on to
  // 4.
  const Record last = repository_.split_chapter(id, second["id"], 4, 1, 1, "Four");
  EXPECT_EQ(last["text"], "d");
  const auto list = repository_.list_chapters(id);
  ASSERT_EQ(list.size(), 4u);
  // A new half goes directly behind its source, so the texts now read "a", "b\xC3\xA9", "c", "d".
  EXPECT_EQ(list[1]["id"], again["id"]);
  EXPECT_EQ(list[3]["id"], last["id"]);

  // Two splits brought this chapter to revision 3 and the structure to 5. Merging puts a blank
  // line between the two texts, so it does not simply undo a split.
  const Record merged = repository_.merge_chapter_with_next(id, chapter, 5, 3);
  EXPECT_EQ(merged["text"], "a\n\nb\xC3\xA9");
  EXPECT_EQ(repository_.list_chapters(id).size(), 3u);
}

TEST_F(AudiobookRepositoryTest, TextIsNormalizedAndBookLimitsHold) {
  // The letter and its combining accent become one composed scalar, and both CRLF and a lone CR
  // become LF.
  EXPECT_EQ(AudiobookRepository::normalize_text("e\xCC\x81\r\nx\ry"), "\xC3\xA9\nx\ny");
  const std::string id = repository_.create_project("Book")["id"];
  // One chapter over the limit with no text at all still gets the text-length code. The import is
  // all or nothing: no chapter of the batch remains.
  std::vector<ImportedChapter> chapters(MAX_CHAPTERS + 1, {"C", "", true});
  EXPECT_EQ(code_of([&] { repository_.import_chapters(id, 1, chapters); }),
            "audiobook_text_too_long");
  EXPECT_TRUE(repository_.list_chapters(id).empty());
}

TEST(AudiobookSchema, StandInTablesWithoutRowsAreRecreated) {
  test::TempEngineHome home;
  std::filesystem::create_directories(home.state_dir());
  {
    // The inner block closes this connection before the store opens the same file and sets up its
    // schema.
    auto connection = sqlite::Connection::open(home.database_file());
    connection.execute(
        "CREATE TABLE audiobook_runs (id TEXT PRIMARY KEY NOT NULL, active "
        "INTEGER NOT NULL DEFAULT 0, parent_run_id TEXT)");
    connection.execute("CREATE TABLE audiobook_plan_items (id TEXT PRIMARY KEY NOT NULL)");
  }
  StateStore store(home.database_file());
  AudiobookRepository repository(store);
  auto scope = repository._connection();
  auto& c = scope.connection();
  const auto row = c.execute("SELECT COUNT(*) FROM pragma_table_info('audiobook_runs')").fetchone();
  // The table created above had three columns, so eleven show that it was replaced and not just
  // kept.
  EXPECT_EQ(row->integer(0), 11);
  c.execute(
      "INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, idempotency_key, "
      "created_at) VALUES ('r', 'b', 'p', 'j', 'k', 1.0)");
  const auto run = c.execute("SELECT active, control, lease_owner FROM audiobook_runs").fetchone();
  EXPECT_EQ(run->integer(0), 1);
  EXPECT_EQ(run->text(1), "run");
  EXPECT_TRUE(run->is_null(2));
  // Differs from the first row in its id alone, so a rule beyond the primary key has to refuse it.
  EXPECT_THROW(c.execute("INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, "
                         "idempotency_key, created_at) VALUES ('r2', 'b', 'p', 'j', 'k', 1.0)"),
               sqlite::Error);
  scope.close();
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
