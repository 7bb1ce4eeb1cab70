/*
 * Checks how the ids and paths of artifacts that projects still use are collected and then held
 * back from a list of cleanup candidates. References come from two places, the database tables of
 * audiobooks and dialogues and a JSON project list, and the cases fill either or both before
 * comparing the collected sets. Paths are matched in their resolved absolute form, so that
 * resolution is pinned first with a tree of links. A source that cannot be read must stop the
 * whole call with an error instead of giving a shorter set. The cases share one managed home,
 * which the fixture resets before each of them.
 */
#include "ondara_sidecar/artifacts/project_blobs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>

#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::project_blobs {
namespace {

namespace fs = std::filesystem;
using test::add_artifact;
using test::execute_sql;
using test::write_text;

// Copies hash-ordered values into an ordered set, so both sides of a failed comparison print in
// the same order.
std::set<std::string> sorted(const std::unordered_set<std::string>& values) {
  return {values.begin(), values.end()};
}

// The root with its links resolved (the temporary folder may lie behind one).
fs::path real_root() { return fs::canonical(test::managed_home().root()); }

class ProjectBlobsTest : public testing::Test {
 protected:
  // The root has to exist before artifacts() is called, because fs::canonical throws on a missing
  // path.
  void SetUp() override {
    test::reset_managed_state();
    fs::create_directories(artifacts());
    case_folder_.emplace();
  }

  fs::path artifacts() const { return real_root() / "artifacts"; }
  // A folder of this case's own, outside the managed folders and removed with the case.
  fs::path case_folder() const { return fs::canonical(case_folder_->root()); }
  // Expected paths are built on the resolved root because the collectors return resolved text and
  // the sets are compared as plain strings.
  std::string managed(const std::string& name) const { return (artifacts() / name).string(); }

  // The text is written exactly as given, so a case can hand in malformed JSON as well as a valid
  // list.
  void write_project_list(const std::string& text) const {
    fs::create_directories(test::project_list_file().parent_path());
    write_text(test::project_list_file(), text);
  }

  // Empty until SetUp fills it, so case_folder() must not be called before SetUp has run.
  std::optional<test::TempEngineHome> case_folder_;
};

// ---- normalized_path ----

struct PathCase {
  // Used only to print the case.
  const char* name;
  // Input and expected value are functions, not strings, because the parameter list is built
  // before SetUp runs. Resolving the root is thus put off until the test body, when the folders
  // exist.
  std::function<std::string()> input;
  std::function<std::string()> expected;
};

// GoogleTest finds this overload by argument lookup; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const PathCase& path_case, std::ostream* out) { *out << path_case.name; }

class NormalizedPathTest : public ProjectBlobsTest, public testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    // The base goes first: it resets the managed state, and the tree below is built inside that
    // state.
    ProjectBlobsTest::SetUp();
    const auto root = real_root() / "paths";
    // The tree lies in the shared home, and creating a link throws when its name is already taken,
    // so whatever an earlier case left there is cleared first.
    fs::remove_all(root);
    fs::create_directories(root / "real" / "inner");
    fs::create_directory_symlink(root / "real", root / "link");
    // A relative target is read from the folder that holds the link, so this one leads to
    // paths/real/inner whatever the working directory is.
    fs::create_directory_symlink("real/inner", root / "relative-link");
    // Nothing creates "gone", so this link has a target path but no target.
    fs::create_symlink(root / "gone", root / "dangling");
    // Two hops: chain leads to link, and link leads to real.
    fs::create_symlink("link", root / "chain");
  }
};

fs::path paths_root() { return real_root() / "paths"; }

// The folder that "~" has to expand to: "home" inside the managed root, not the home of the
// account running the tests.
std::string home_text() { return (real_root() / "home").string(); }

// User id 0 is looked up because its home differs between systems, for example /root on Linux and
// /var/root on macOS. getpwuid returns a pointer into storage that later calls may overwrite, so
// the text is copied into a string on return.
std::string root_user_home() {
  const passwd* entry = ::getpwuid(0);
  return entry ? entry->pw_dir : "/root";
}

// Falls back to "root" when the account database has no entry for id 0, just as the home lookup
// falls back to "/root".
std::string root_user_name() {
  const passwd* entry = ::getpwuid(0);
  return entry ? entry->pw_name : "root";
}

// Links are followed before ".." is applied: relative-link/../z first becomes real/inner/../z and
// then real/z, where shortening the text alone would give paths/z. Below a folder that does not
// exist there is nothing to follow, so none/./x/../y is shortened as text to none/y. A "~name"
// without an account is taken as an ordinary relative name, and ".." at the root stays at the
// root, so /../../etc/./x gives /etc/x.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizedPathTest,
    testing::Values(
        PathCase{"tilde_alone", [] { return std::string("~"); }, home_text},
        PathCase{"tilde_folder", [] { return std::string("~/a/./b/../c"); },
                 [] { return home_text() + "/a/c"; }},
        PathCase{"tilde_user", [] { return "~" + root_user_name() + "/notes"; },
                 [] { return (fs::path(root_user_home()) / "notes").string(); }},
        PathCase{"unknown_user_stays_relative",
                 [] { return std::string("~no-such-user-ondara/x"); },
                 [] { return (fs::current_path() / "~no-such-user-ondara/x").string(); }},
        PathCase{"relative", [] { return std::string("a//./b/"); },
                 [] { return (fs::current_path() / "a/b").string(); }},
        PathCase{"doubled_and_trailing_slashes",
                 [] { return "/" + paths_root().string() + "//real/"; },
                 [] { return (paths_root() / "real").string(); }},
        PathCase{"link_inside", [] { return (paths_root() / "link/inner/f.wav").string(); },
                 [] { return (paths_root() / "real/inner/f.wav").string(); }},
        PathCase{"relative_link", [] { return (paths_root() / "relative-link/f").string(); },
                 [] { return (paths_root() / "real/inner/f").string(); }},
        PathCase{"link_chain", [] { return (paths_root() / "chain/inner").string(); },
                 [] { return (paths_root() / "real/inner").string(); }},
        PathCase{"dotdot_after_link_resolves_first",
                 [] { return (paths_root() / "relative-link/../z").string(); },
                 [] { return (paths_root() / "real/z").string(); }},
        PathCase{"dangling_link_resolves_to_target",
                 [] { return (paths_root() / "dangling").string(); },
                 [] { return (paths_root() / "gone").string(); }},
        PathCase{"missing_parts_stay_lexical",
                 [] { return (paths_root() / "none/./x/../y").string(); },
                 [] { return (paths_root() / "none/y").string(); }},
        PathCase{"case_kept", [] { return (paths_root() / "REAL/File.WAV").string(); },
                 [] { return (paths_root() / "REAL/File.WAV").string(); }},
        PathCase{"above_root", [] { return std::string("/../../etc/./x"); },
                 [] { return std::string("/etc/x"); }}));

TEST_P(NormalizedPathTest, MatchesTheResolvedAbsoluteForm) {
  EXPECT_EQ(normalized_path(GetParam().input()), GetParam().expected());
}

// The two links point at each other, so resolving either never ends and the system gives up with
// ELOOP. Unlike a dangling link, which resolves to its target, a loop has no answer and must
// surface as an error.
TEST_F(ProjectBlobsTest, SymlinkLoopFails) {
  const auto root = case_folder() / "loop";
  fs::create_directories(root);
  fs::create_symlink(root / "b", root / "a");
  fs::create_symlink(root / "a", root / "b");
  // Caught by hand and not with EXPECT_THROW, because the error code matters as well as the type.
  try {
    normalized_path((root / "a" / "file").string());
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ELOOP);
  }
}

// ---- database references ----

TEST_F(ProjectBlobsTest, DatabaseReferencesFollowTheirJoins) {
  add_artifact("art_gen", managed("gen.wav"));
  add_artifact("art_audio", managed("book.m4b"));
  add_artifact("art_manifest", managed("book.json"));
  add_artifact("art_take", managed("take.wav"));
  // The second row names an artifact that has no row of its own. Audiobook references are joined
  // to the artifact rows, so art_gen_gone must appear in neither set below.
  execute_sql(
      "INSERT INTO audiobook_generations (id, artifact_id) VALUES "
      "('g1','art_gen'),('g2','art_gen_gone')");
  // Covers both columns of an export: e1 fills the two of them, e2 names a missing artifact, and
  // e3 holds NULL twice and must add nothing.
  execute_sql(
      "INSERT INTO audiobook_exports (id, audio_artifact_id, manifest_artifact_id) VALUES "
      "('e1','art_audio','art_manifest'),"
      "('e2','art_export_gone',NULL),('e3',NULL,NULL)");
  // The same shape as the audiobook generations, but with the opposite outcome: art_take_gone is
  // still reported as an id.
  execute_sql(
      "INSERT INTO dialogue_takes (id, artifact_id) VALUES "
      "('t1','art_take'),('t2','art_take_gone')");
  // Two NULL columns must not turn into ids.
  execute_sql(
      "INSERT INTO dialogue_exports (id, audio_artifact_id, manifest_artifact_id) VALUES "
      "('d1',NULL,NULL)");

  // The audiobook collector leaves the dialogue tables out, so art_take is missing here and
  // appears only in the combined set.
  const auto audiobook = audiobook_artifact_references();
  EXPECT_EQ(sorted(audiobook.ids), (std::set<std::string>{"art_audio", "art_gen", "art_manifest"}));
  EXPECT_EQ(sorted(audiobook.paths),
            (std::set<std::string>{managed("book.json"), managed("book.m4b"), managed("gen.wav")}));

  // A dialogue reference counts without its row; it then brings no path.
  const auto all = project_artifact_references();
  EXPECT_EQ(sorted(all.ids), (std::set<std::string>{"art_audio", "art_gen", "art_manifest",
                                                    "art_take", "art_take_gone"}));
  EXPECT_EQ(sorted(all.paths), (std::set<std::string>{managed("book.json"), managed("book.m4b"),
                                                      managed("gen.wav"), managed("take.wav")}));
}

// ---- the desktop project list ----

TEST_F(ProjectBlobsTest, ProjectListPathsAndIdsAreCollected) {
  // The first chapter's path goes through this link, so it matches managed("ch1.wav") only if the
  // collector resolves paths before returning them.
  const auto link = case_folder() / "artifacts-link";
  fs::create_directory_symlink(artifacts(), link);
  // Null values are accepted and add nothing, and unknown keys such as "other" are ignored. The
  // "~" in mergedAudioPath is expanded, while the /x paths come back unchanged.
  write_project_list(R"([
    {"mergedAudioPath": "~/books/merged.m4b", "manifestPath": "", "chapters": [
      {"audioPath": ")" +
                     (link / "ch1.wav").string() + R"(", "artifact": null},
      {"audioPath": null, "artifact": {"id": "art_ch2", "path": "/x/ch2.wav"}},
      {"artifact": {"id": 7, "path": "/x/ch3.wav"}},
      {"artifact": {"id": ""}}
    ]},
    {"chapters": [], "other": {"ignored": true}}
  ])");
  const auto references = audiobook_artifact_references();
  // The third chapter's id is the number 7, not text, so it is dropped; the path beside it is
  // still collected below as /x/ch3.wav.
  EXPECT_EQ(sorted(references.ids), (std::set<std::string>{"", "art_ch2"}));
  EXPECT_EQ(sorted(references.paths),
            (std::set<std::string>{home_text() + "/books/merged.m4b", managed("ch1.wav"),
                                   "/x/ch2.wav", "/x/ch3.wav"}));
}

TEST_F(ProjectBlobsTest, MissingOrEmptyProjectListGivesDatabaseReferencesOnly) {
  add_artifact("art_gen", managed("gen.wav"));
  execute_sql("INSERT INTO audiobook_generations (id, artifact_id) VALUES ('g1','art_gen')");
  // No list has been written at this point, so a missing file counts as a list without projects
  // and not as a failure.
  EXPECT_EQ(sorted(audiobook_artifact_references().ids), (std::set<std::string>{"art_gen"}));
  write_project_list("[]");
  EXPECT_EQ(sorted(audiobook_artifact_references().ids), (std::set<std::string>{"art_gen"}));
}

struct BrokenListCase {
  const char* name;
  std::string text;
};

// Prints the name alone, which keeps the raw bytes of the invalid_utf8 case out of the test
// output.
void PrintTo(const BrokenListCase& broken, std::ostream* out) { *out << broken.name; }

class BrokenProjectListTest : public ProjectBlobsTest,
                              public testing::WithParamInterface<BrokenListCase> {};

// One bad element spoils the whole list: in later_project_without_chapters the first project is
// well formed and names /a.wav, yet the read must fail because the second has no chapters. A byte
// order mark is refused even before a valid empty array. An artifact given as text is refused too,
// although null is accepted in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenProjectListTest,
    testing::Values(BrokenListCase{"object", R"({"chapters": []})"},
                    BrokenListCase{"not_json", "[{"},
                    BrokenListCase{"invalid_utf8", "[\"\xff\xfe\"]"},
                    BrokenListCase{"byte_order_mark", "\xEF\xBB\xBF[]"},
                    BrokenListCase{"project_not_object", "[[]]"},
                    BrokenListCase{"later_project_without_chapters",
                                   R"([{"chapters": [{"audioPath": "/a.wav"}]}, {"name": "b"}])"},
                    BrokenListCase{"chapters_not_array", R"([{"chapters": {}}])"},
                    BrokenListCase{"chapter_not_object", R"([{"chapters": ["c1"]}])"},
                    BrokenListCase{"artifact_is_text",
                                   R"([{"chapters": [{"artifact": "art_x"}]}])"}));

TEST_P(BrokenProjectListTest, StopsWithTheAudiobookError) {
  write_project_list(GetParam().text);
  try {
    audiobook_artifact_references();
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "project_references_unavailable");
    EXPECT_EQ(error.message(),
              "Audiobook references could not be read; artifact cleanup was stopped.");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.type(), "server_error");
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.suggestion(), "Check the audiobook project store before retrying cleanup.");
    // The low-level cause travels inside the error as a nested exception, so it can still be
    // logged while the caller sees the general message.
    EXPECT_NE(dynamic_cast<const std::nested_exception*>(&error), nullptr);
  }
  // The combined collector includes the audiobook references, so it must fail on the same list.
  EXPECT_THROW(project_artifact_references(), OndaraError);
}

// Absence is the one condition that counts as an empty list. A folder at that path cannot be read
// as a file whatever the permissions are, so the case also holds when the tests run as root.
TEST_F(ProjectBlobsTest, UnreadableProjectListStops) {
  fs::create_directories(test::project_list_file());  // a folder where the file belongs
  EXPECT_THROW(audiobook_artifact_references(), OndaraError);
}

// ---- database failures ----

// Renames a table away for the scope.
class HiddenTable {
 public:
  // Queries that name the table fail from here on, which stands in for a database that cannot be
  // read.
  explicit HiddenTable(std::string name) : name_(std::move(name)) {
    execute_sql("ALTER TABLE " + name_ + " RENAME TO hidden_" + name_);
  }
  // Restores the name on leaving the scope, also when an assertion returns early, so that later
  // cases find the table again.
  ~HiddenTable() { execute_sql("ALTER TABLE hidden_" + name_ + " RENAME TO " + name_); }
  // A copy would run the destructor a second time and try to rename a table that is already back.
  HiddenTable(const HiddenTable&) = delete;
  HiddenTable& operator=(const HiddenTable&) = delete;

 private:
  std::string name_;
};

// Runs the call and hands back the message, checking on the way that status and code are the same
// for both sources. An exception of another type passes through and fails the test.
std::string failure_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.code(), "project_references_unavailable");
    return error.message();
  }
  // Reached when nothing was thrown; the text differs from the expected messages, so the caller's
  // comparison fails.
  return "no error";
}

TEST_F(ProjectBlobsTest, DatabaseFailuresNameTheirSource) {
  {
    // Each table is hidden in a block of its own. Were the audiobook table still hidden in the
    // second block, the audiobook message would come up there in place of the dialogue one.
    HiddenTable hidden("audiobook_exports");
    EXPECT_EQ(failure_message([] { project_artifact_references(); }),
              "Audiobook references could not be read; artifact cleanup was stopped.");
  }
  {
    HiddenTable hidden("dialogue_exports");
    EXPECT_EQ(failure_message([] { project_artifact_references(); }),
              "Dialogue references could not be read.");
    // A broken dialogue table must not block work that needs the audiobook references alone.
    EXPECT_NO_THROW(audiobook_artifact_references());
  }
}

// ---- exclude_project_blobs ----

TEST_F(ProjectBlobsTest, ExcludesWhatProjectsReferenceThroughRows) {
  // The project list names the chapter file only by path; its row protects its id.
  add_artifact("art_chapter", managed("chapter.wav"));
  add_artifact("art_free", managed("free.wav"));
  add_artifact("art_take", managed("take.wav"));
  // No project names this id. It is held because its row points at take.wav, the file of the
  // referenced art_take.
  add_artifact("art_take_copy", managed("take.wav"));
  execute_sql("INSERT INTO dialogue_takes (id, artifact_id) VALUES ('t1','art_take')");
  write_project_list(R"([{"chapters": [{"audioPath": ")" + managed("chapter.wav") + R"("}]}])");

  // Of the five ids, art_chapter is held through the path in the project list and art_take_copy
  // through the shared file, which leaves three. Of the four paths only take.wav is held, which
  // leaves three as well.
  const auto kept =
      exclude_project_blobs(test::managed_store(),
                            {"art_free", "art_chapter", "art_take_copy", "art_free", "art_unknown"},
                            {"~/../artifacts/./free.wav", managed("take.wav"),
                             managed("Chapter.wav"), managed("free.wav")});
  // The repeated art_free stays twice, and art_unknown stays because no row or project ties it to
  // a held file.
  EXPECT_EQ(kept.ids, (std::vector<std::string>{"art_free", "art_free", "art_unknown"}));
  // Order, duplicates and the caller's own text stay; letter case is not folded.
  EXPECT_EQ(kept.paths.size(), 3u);
  EXPECT_EQ(kept.paths[1], managed("Chapter.wav"));
  EXPECT_EQ(kept.paths[2], managed("free.wav"));
  // The first path comes back as the caller wrote it, so it is resolved here before comparing:
  // "~/.." is the managed root, which gives artifacts/free.wav.
  EXPECT_EQ(normalized_path(kept.paths[0]), managed("free.wav"));
}

// A row listed before the one a project names by id alone still shares that row's file.
TEST_F(ProjectBlobsTest, RowsSharingAHeldFileAreHeldWhateverTheirOrder) {
  // The copy's id sorts before the named one. A single pass in id order would meet it before
  // take.wav is known to be held, and would let it go.
  add_artifact("art_a_copy", managed("take.wav"));
  add_artifact("art_b_named", managed("take.wav"));
  write_project_list(R"([{"id": "book_1", "chapters": [{"artifact": {"id": "art_b_named"}}]}])");

  EXPECT_TRUE(exclude_project_blobs(test::managed_store(), {"art_a_copy"}, {}).ids.empty());
  const auto held = project_holders(test::managed_store());
  // The holder is text made of the project's kind and id, and the copy gets the same holder as the
  // row that the project names.
  EXPECT_EQ(held.ids.at("art_a_copy"), "audiobook 'book_1'");
  EXPECT_EQ(held.paths.at(managed("take.wav")), "audiobook 'book_1'");
}

TEST_F(ProjectBlobsTest, ExclusionFailsWholeWhenReferencesCannotBeRead) {
  // An object where an array is expected. The call throws even though no project names the
  // candidates, so a caller is never given a list checked against half of the references.
  write_project_list("{}");
  EXPECT_THROW(exclude_project_blobs(test::managed_store(), {"art_a"}, {managed("a.wav")}),
               OndaraError);
}

// ---- protected folders ----

TEST_F(ProjectBlobsTest, ProtectedRootsAreResolvedInOrder) {
  const auto roots = disk_census::artifact_scan_protected_roots();
  const std::vector<fs::path> expected{real_root() / "factory-staging", real_root() / "state",
                                       real_root() / "artifacts" / "voices",
                                       real_root() / "runtime", real_root() / "audiobooks"};
  // Comparing vectors checks the order too, not just which folders are present.
  EXPECT_EQ(roots, expected);
}

// A state folder reached through a link gives its target, and so does the "audiobooks" folder
// beside it; a voice library not made yet stays, as written; a runtime folder behind a link loop
// is left out while the others keep their order.
TEST_F(ProjectBlobsTest, ProtectedRootsResolveLinksAndLeaveOutWhatCannotBeResolved) {
  // A second way to the managed root, so via/state and real_root()/state are the same folder under
  // two names.
  const fs::path via = case_folder() / "via";
  fs::create_directory_symlink(real_root(), via);
  // The relative target is the link's own name, so it points at itself and resolving it fails with
  // ELOOP.
  fs::create_symlink("loop", case_folder() / "loop");
  const fs::path voices = case_folder() / "not-yet" / "voices";
  // The changed variables apply until the end of the case, when the guard goes out of scope.
  test::ScopedEnvironment moved({{"ONDARA_STATE_DIR", (via / "state").string()},
                                 {"ONDARA_VOICE_LIBRARY_DIR", voices.string()},
                                 {"ONDARA_RUNTIME_DIR", (case_folder() / "loop" / "rt").string()}});
  // Four entries in place of five: the runtime folder that would stand between voices and
  // audiobooks is left out.
  const std::vector<fs::path> expected{real_root() / "factory-staging", real_root() / "state",
                                       voices, real_root() / "audiobooks"};
  EXPECT_EQ(disk_census::artifact_scan_protected_roots(), expected);
}

}  // namespace
}  // namespace ondara::sidecar::project_blobs
