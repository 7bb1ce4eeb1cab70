// The audiobook API records: strict decoding of every record, the derived inclusion and terminal
// values, the fresh identity of import chapters and the client error's description.
#include "core/api/audiobook_records.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <string>

#include "core/api/json_codec.hpp"

namespace ondara::core {
namespace {

using codec::decodeDocument;

// The %s stands where a case adds members after scalar_count, so inserted text must be empty or
// begin with its own comma. With nothing inserted the object is still complete JSON, which gives
// the case where every optional member is absent.
const char* kChapter =
    R"({"id":"c1","title":"One","revision":3,"text_revision":2,"scalar_count":5%s})";

// Swaps the two characters of the placeholder for the extra text with a plain string replace; no
// printf formatting takes place, so a percent sign in the extra text would stay as it is. If the
// placeholder were missing from the template, find would return npos and replace would throw
// std::out_of_range.
QByteArray chapterWith(const std::string& extra) {
  std::string text = kChapter;
  text.replace(text.find("%s"), 2, extra);
  return QByteArray::fromStdString(text);
}

// Inclusion is derived from an integer, not a boolean. An absent or null member counts as
// included, 0 and 0.0 exclude the chapter, and any other integer such as 2 includes it. A JSON
// true or a fraction such as 0.5 is a decoding error, not something to be rounded or converted.
TEST(AudiobookRecordsTest, ChapterInclusionFollowsTheIntegerField) {
  struct Case {
    std::string extra;
    bool decodes;
    // Read only when decodes is true; the false in the failing rows carries no meaning.
    bool included;
  };
  const Case cases[] = {
      {"", true, true},
      {R"(,"included":null)", true, true},
      {R"(,"included":0)", true, false},
      {R"(,"included":0.0)", true, false},
      {R"(,"included":2)", true, true},
      {R"(,"included":1)", true, true},
      {R"(,"included":true)", false, false},
      {R"(,"included":0.5)", false, false},
      {R"(,"text":null,"position":null)", true, true},
      {R"(,"text":7)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const QByteArray bytes = chapterWith(c.extra);
    if (!c.decodes) {
      EXPECT_THROW(decodeDocument<BookChapterRecord>(bytes), codec::DecodeError);
      continue;
    }
    const BookChapterRecord chapter = decodeDocument<BookChapterRecord>(bytes);
    EXPECT_EQ(chapter.isIncluded(), c.included);
    EXPECT_EQ(chapter.revision, 3);
  }
}

// Every row shares one shape, so a new record type needs only a decoding lambda and its rows. The
// pairs show where strictness lies: a revision of 2.0 passes as an integer while true does not,
// and an absent result is fine while a result without one of its paths fails the whole export.
TEST(AudiobookRecordsTest, RequiredAndOptionalFieldsOfEachRecord) {
  struct Case {
    const char* name;
    // Hides the record type so that different records fit in one table. The decoded value is
    // dropped, because a row asks only whether decoding throws.
    std::function<void(const QByteArray&)> decode;
    const char* json;
    bool decodes;
  };
  const auto book = [](const QByteArray& b) { decodeDocument<BookRecord>(b); };
  const auto take = [](const QByteArray& b) { decodeDocument<BookTakeRecord>(b); };
  const auto run = [](const QByteArray& b) { decodeDocument<BookRunRecord>(b); };
  const auto exportRecord = [](const QByteArray& b) { decodeDocument<BookExportRecord>(b); };
  const auto list = [](const QByteArray& b) { decodeDocument<BookList<BookRecord>>(b); };
  const auto preview = [](const QByteArray& b) { decodeDocument<BookImportPreview>(b); };
  const auto plan = [](const QByteArray& b) { decodeDocument<BookPlanRecord>(b); };
  const auto preflight = [](const QByteArray& b) { decodeDocument<BookDeliveryPreflight>(b); };
  const auto takes = [](const QByteArray& b) { decodeDocument<BookTakeList>(b); };
  // Deliberately unfinished JSON: it ends in a comma after the items array, so each user must
  // append a counts member and the closing brace.
  const char* runBase =
      R"({"id":"r","job_id":"j","status":"processing","progress":12.5,"control":"run",)"
      R"("total":2,"outdated":false,"items":[{"ordinal":0,"chapter_id":"c","state":"reused"}],)";
  const Case cases[] = {
      {"book without structure revision", book,
       R"({"id":"b","title":"T","revision":1,"default_settings_json":"{}"})", true},
      {"book with integral float revision", book,
       R"({"id":"b","title":"T","revision":2.0,"default_settings_json":"{}"})", true},
      {"book without settings", book, R"({"id":"b","title":"T","revision":1})", false},
      {"book with boolean revision", book,
       R"({"id":"b","title":"T","revision":true,"default_settings_json":"{}"})", false},
      {"book that is an array", book, R"([])", false},
      {"take without duration", take,
       R"({"id":"g","run_id":"r","artifact_id":"a","created_at":1.5,"audio_path":"/a.wav","selected":false})",
       true},
      {"take with a date string", take,
       R"({"id":"g","run_id":"r","artifact_id":"a","created_at":"2024-01-01","audio_path":"/a","selected":false})",
       false},
      {"take with numeric selected", take,
       R"({"id":"g","run_id":"r","artifact_id":"a","created_at":1,"audio_path":"/a","selected":1})",
       false},
      {"run with integer counts", run, "", true},
      {"export without result and error", exportRecord,
       R"({"id":"e","job_id":"j","project_id":"b","run_id":"r","status":"queued","progress":0,)"
       R"("format":"wav","result":null,"error":null})",
       true},
      {"export with a failure", exportRecord,
       R"({"id":"e","job_id":"j","project_id":"b","run_id":"r","status":"failed","progress":0,)"
       R"("format":"wav","error":{"code":"x"}})",
       true},
      {"export with a result missing a path", exportRecord,
       R"({"id":"e","job_id":"j","project_id":"b","run_id":"r","status":"completed","progress":100,)"
       R"("format":"wav","result":{"format":"wav","duration_seconds":1,"chapter_count":1,)"
       R"("audio_artifact_id":"a","manifest_artifact_id":"m","manifest_path":"/m"}})",
       false},
      {"empty list", list, R"({"data":[]})", true},
      {"list without data", list, R"({"total":0})", false},
      {"list with null data", list, R"({"data":null})", false},
      {"list with one bad element", list,
       R"({"data":[{"id":"b","title":"T","revision":1,"default_settings_json":""},{"id":"c"}]})",
       false},
      {"preview chapter without included", preview,
       R"({"title":"T","source_format":"markdown","scalar_count":3,"warnings":[],)"
       R"("chapters":[{"title":"a","text":"b"}]})",
       false},
      {"plan with null force flag", plan,
       R"({"id":"p","segments":3,"reusable_segments":1,"generate_segments":2,"force_regenerate":null})",
       true},
      {"plan with numeric force flag", plan,
       R"({"id":"p","segments":3,"reusable_segments":1,"generate_segments":2,"force_regenerate":0})",
       false},
      {"preflight", preflight,
       R"({"project_id":"b","run_id":"r","ready":false,"playable_segments":1,"total_segments":2,)"
       R"("chapter_count":1,"issues":[{"code":"segments_incomplete","count":1}]})",
       true},
      {"take list", takes, R"({"ordinal":4,"selected_generation_id":null,"data":[]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json = c.json;
    // An empty text marks the run row, whose document is built here from the shared base. Its
    // counts mix 1 and 1.0, so the row also shows that a whole number written as a float passes as
    // a count.
    if (json.empty()) json = std::string(runBase) + R"("counts":{"reused":1,"pending":1.0}})";
    const QByteArray bytes = QByteArray::fromStdString(json);
    if (c.decodes) {
      EXPECT_NO_THROW(c.decode(bytes));
    } else {
      EXPECT_THROW(c.decode(bytes), codec::DecodeError);
    }
  }
  // The same base with five counts values that must be refused: a fraction, a numeric string, a
  // boolean, an array in place of the object, and null. A null counts member is therefore not
  // treated like an absent optional one.
  for (const char* counts :
       {R"({"reused":1.5})", R"({"reused":"1"})", R"({"reused":true})", R"([1])", "null"}) {
    SCOPED_TRACE(counts);
    EXPECT_THROW(decodeDocument<BookRunRecord>(QByteArray(runBase) + "\"counts\":" + counts + "}"),
                 codec::DecodeError);
  }
}

// The match is on the exact text, so a capital letter or the spelling with two l's leaves a run
// looking unfinished. The empty string is not terminal either, and neither is paused, from which
// work can still go on.
TEST(AudiobookRecordsTest, TerminalIsExactlyTheThreeFinishedTexts) {
  for (const char* status : {"completed", "failed", "canceled"}) {
    EXPECT_TRUE(isTerminalBookStatus(status)) << status;
  }
  for (const char* status : {"Completed", "cancelled", "queued", "processing", "paused", ""}) {
    EXPECT_FALSE(isTerminalBookStatus(status)) << status;
  }
  // Only the status is set and the other fields keep their defaults, so terminal() has to answer
  // from the status alone.
  BookExportRecord record;
  record.status = QStringLiteral("canceled");
  EXPECT_TRUE(record.terminal());
}

// The JSON holds no chapter ids, so the ids must be made during decoding. Callers can't match
// chapters across two decodings of the same bytes by id: the first chapter gets a different one in
// each preview.
TEST(AudiobookRecordsTest, EveryDecodingGivesImportChaptersNewIdentities) {
  const QByteArray bytes =
      R"({"title":"T","source_format":"markdown","encoding":null,"scalar_count":3,)"
      R"("warnings":["no_chapter_boundaries"],"chapters":[{"title":"a","text":"b","included":true},)"
      R"({"title":"c","text":"d","included":false}]})";
  const BookImportPreview first = decodeDocument<BookImportPreview>(bytes);
  const BookImportPreview second = decodeDocument<BookImportPreview>(bytes);
  // Stops the test before the indexed reads below if the chapter count is wrong.
  ASSERT_EQ(first.chapters.size(), 2);
  EXPECT_FALSE(first.encoding.has_value());
  EXPECT_EQ(first.warnings, QList<QString>{QStringLiteral("no_chapter_boundaries")});
  EXPECT_NE(first.chapters[0].id, first.chapters[1].id);
  EXPECT_NE(first.chapters[0].id, second.chapters[0].id);
  EXPECT_FALSE(first.chapters[0].id.isNull());
  EXPECT_FALSE(first.chapters[1].included);
}

TEST(AudiobookRecordsTest, ErrorDescriptionIsTheMessage) {
  const BookAPIError error(409, QString());
  // Qt treats a null and an empty QString as equal, so this holds for either; what matters is that
  // no replacement text, such as one made from the status 409, appears.
  EXPECT_EQ(error.errorDescription(), QString());
  EXPECT_STREQ(BookAPIError(500, QStringLiteral("HTTP 500")).what(), "HTTP 500");
  // The title, chapter id and chapter title are all different texts, so the check below would
  // notice if the constructor stored the wrong argument as the chapter title.
  const BookPlaybackItem item(QStringLiteral("/a.wav"), QStringLiteral("One \u00B7 1"),
                              QStringLiteral("c"), QStringLiteral("One"), 0);
  EXPECT_EQ(item.chapterTitle, QStringLiteral("One"));
}

}  // namespace
}  // namespace ondara::core
