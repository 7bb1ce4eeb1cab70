// Storage measurement, references, the unreferenced-artifact scan and clearing, the temporary
// clean-up, the retention days, the confined remover and the maintenance run, in process on
// temporary trees.

#include "ondara_sidecar/storage/disk_census.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/protected_roots.hpp"
#include "ondara_sidecar/storage/disk_janitor.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::age;
using test::kDay;
using test::plant;

// Returns the entries below root as paths relative to it, folders included: a/b/c.wav gives a, a/b
// and a/b/c.wav. A root that cannot be opened gives an empty set, because the constructor reports
// through error and the loop is never entered. The increment takes no error code, so a failure
// further down throws. A link to a folder is listed by name but not entered.
std::set<std::string> names_below(const fs::path& root) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; ++it) {
    names.insert(it->path().lexically_relative(root).string());
  }
  return names;
}

// Gives each test a reset managed store and a folder, outside_, that lies beside the artifact and
// cache folders and holds one file of known content. Tests lead links and dotted paths there to
// show that measuring, scanning and deleting stop at the managed folders.
class DiskCensusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    outside_ = test::managed_home().root() / "outside";
    // Removed before planting as well as in TearDown, so that files a broken-off run left behind
    // cannot enter the sizes and listings the tests compare.
    fs::remove_all(outside_);
    plant(outside_ / "keep.txt", "outside bytes");
  }
  void TearDown() override { fs::remove_all(outside_); }

  fs::path artifacts() const { return test::managed_home().artifact_dir(); }
  fs::path cache() const { return test::managed_home().cache_dir(); }
  // Compares the text and not mere existence, so a file emptied or rewritten through a link fails
  // the check too.
  void expect_outside_intact() const {
    EXPECT_EQ(test::read_text(outside_ / "keep.txt"), "outside bytes");
  }

  fs::path outside_;
};

// ---- Measurement ----

TEST_F(DiskCensusTest, ByteCountFollowsFileLinksButNotFolderLinks) {
  const fs::path folder = test::managed_home().root() / "measured";
  fs::remove_all(folder);
  plant(folder / "a.bin", std::string(100, 'a'));
  plant(folder / "sub" / ".hidden", std::string(10, 'h'));
  plant(outside_ / "big.bin", std::string(1000, 'b'));
  fs::create_symlink(outside_ / "big.bin", folder / "file-link");
  fs::create_symlink(outside_, folder / "folder-link");
  fs::create_symlink(folder / "gone", folder / "dangling");
  // 100 for a.bin, 10 for the hidden file and 1000 for the target of file-link make 1110. Entering
  // folder-link would count big.bin a second time and add the 13 bytes of keep.txt; the dangling
  // link adds nothing.
  EXPECT_EQ(disk_census::directory_byte_count(folder), 1110);
  // A path that names a file is no folder to walk, so it counts 0 and not the file's 100 bytes.
  EXPECT_EQ(disk_census::directory_byte_count(folder / "a.bin"), 0);
  EXPECT_EQ(disk_census::directory_byte_count(folder / "missing"), 0);
  fs::remove_all(folder);
}

// Only absence is absence: a missing entry, a non-folder on the way, a link loop. A path that
// cannot be examined for another reason fails the measurement and the category with it.
TEST_F(DiskCensusTest, OnlyAnAbsentFolderCountsNothingOtherFailuresReachTheCaller) {
  const fs::path folder = test::managed_home().root() / "locked";
  fs::remove_all(folder);
  plant(folder / "inner" / "f.bin", "12345");
  plant(folder / "plain", "x");
  // The link names itself, so resolving it, or anything below it, fails with a link loop. The
  // entry "plain" serves the other odd form of absence: a regular file where a folder is needed on
  // the way.
  fs::create_symlink(folder / "loop", folder / "loop");
  // These run while the folder can still be entered. Once its permissions are gone, the same paths
  // would fail for lack of access, which is an error and not absence.
  for (const fs::path& absent :
       {folder / "missing", folder / "plain" / "below", folder / "loop", folder / "loop" / "x"}) {
    EXPECT_EQ(disk_census::directory_byte_count(absent), 0) << absent;
    EXPECT_EQ(disk_census::directory_content_modification_iso(absent), std::nullopt) << absent;
    const ordered_json category = disk_census::_category("x", absent.string());
    EXPECT_EQ(category["bytes"], 0) << absent;
    EXPECT_TRUE(category["modified_at"].is_null()) << absent;
  }
  // A name of 300 bytes exceeds the usual limit of 255 for one path component, so examining it
  // fails for root and for ordinary users alike.
  std::vector<fs::path> unexaminable{folder / std::string(300, 'n')};
  // Root passes folder permissions, so the permission case joins the list only for an ordinary
  // user. With no rights on the parent, "inner" exists but cannot be examined.
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::none);
    unexaminable.push_back(folder / "inner");
  }
  for (const fs::path& path : unexaminable) {
    EXPECT_THROW(disk_census::directory_byte_count(path), fs::filesystem_error) << path;
    EXPECT_THROW(disk_census::directory_content_modification_iso(path), fs::filesystem_error)
        << path;
    EXPECT_THROW(disk_census::_category("x", path.string()), fs::filesystem_error) << path;
  }
  // The rights must come back before the count and the removal, as both have to enter the folder.
  // The 5 bytes then show that the earlier failures came from access alone and that the content is
  // as planted.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(disk_census::directory_byte_count(folder / "inner"), 5);
  fs::remove_all(folder);
}

TEST_F(DiskCensusTest, CategoryTimesAndOverrides) {
  const fs::path folder = test::managed_home().root() / "timed";
  fs::remove_all(folder);
  // "deep" exists before any time is set. Creating it later would add an entry to the folder and
  // so move the very time under test.
  fs::create_directories(folder / "deep");
  struct Case {
    long nanos;
    std::string suffix;
  };
  // The time is shown in microseconds, and halves go to the even neighbour: 1500 ns is 1.5 and
  // becomes 2, while 2500 ns is 2.5 and also becomes 2. A whole second has no fraction at all, and
  // half a second is written with all six digits.
  for (const Case& c : {Case{0, "+00:00"}, Case{500000000, ".500000+00:00"},
                        Case{1500, ".000002+00:00"}, Case{2500, ".000002+00:00"}}) {
    const struct timespec times[2] = {{1700000000, c.nanos}, {1700000000, c.nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_EQ(disk_census::directory_content_modification_iso(folder),
              "2023-11-14T22:13:20" + c.suffix);
  }
  // A file deep inside does not move the folder's own time.
  plant(folder / "deep" / "x");
  // The expected time is the one the last round of the loop set, 2500 ns past the second. The new
  // file changes the time of "deep", its direct parent, and not that of the folder above.
  EXPECT_EQ(disk_census::directory_content_modification_iso(folder),
            "2023-11-14T22:13:20.000002+00:00");

  const ordered_json missing = disk_census::_category("models", (folder / "none").string());
  // Comparing the dumped text also fixes the order of the keys, which a comparison of values alone
  // would not show as plainly.
  EXPECT_EQ(missing.dump(), ordered_json({{"id", "models"},
                                          {"path", (folder / "none").string()},
                                          {"bytes", 0},
                                          {"modified_at", nullptr}})
                                .dump());
  // The third argument takes the place of measuring, and the fourth lists further paths. An empty
  // list leaves the key extra_paths out instead of writing an empty array, and the trailing "/./"
  // goes from the path shown.
  const ordered_json overridden =
      disk_census::_category("runtime", folder.string() + "/./", 0, std::vector<std::string>{});
  EXPECT_EQ(overridden.at("path"), folder.string());
  EXPECT_EQ(overridden.at("bytes"), 0);
  EXPECT_FALSE(overridden.contains("extra_paths"));
  // Only "~" is replaced; the ".." stays in the text. Folding "a/.." away could name another place
  // if "a" were a link.
  EXPECT_EQ(disk_census::_category("x", "~/a/../b").at("path"),
            (test::managed_home().home() / "a" / ".." / "b").string());
  // A path naming a file measures nothing but shows the file's own time.
  const fs::path file = folder / "plain.bin";
  plant(file, "twelve bytes");
  const struct timespec file_times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), file_times, 0), 0);
  const ordered_json of_file = disk_census::_category("logs", file.string());
  EXPECT_EQ(of_file.at("bytes"), 0);
  EXPECT_EQ(of_file.at("modified_at"), "2020-09-13T12:26:40+00:00");
  fs::remove_all(folder);
}

TEST_F(DiskCensusTest, DatabaseCategoriesFromTheUsage) {
  const std::string fallback = (test::managed_home().state_dir() / "ondara.sqlite3").string();
  const ordered_json empty = ordered_json::object();
  // An empty usage still yields every count, as 0, and the default database path, so a reader of
  // the summary finds the same keys whether or not the database could be measured.
  EXPECT_EQ(disk_census::_state_database_category(empty).dump(),
            ordered_json({{"id", "state"},
                          {"path", fallback},
                          {"bytes", 0},
                          {"modified_at", nullptr},
                          {"file_bytes", 0},
                          {"state_table_bytes", 0},
                          {"audit_table_bytes", 0},
                          {"main_file_bytes", 0},
                          {"wal_bytes", 0},
                          {"freelist_bytes", 0}})
                .dump());
  EXPECT_EQ(disk_census::_audit_log_category(empty).dump(), ordered_json({{"id", "audit"},
                                                                          {"path", fallback},
                                                                          {"bytes", 0},
                                                                          {"modified_at", nullptr},
                                                                          {"audit_table_bytes", 0}})
                                                                .dump());
  // Each value tries one conversion: the empty path falls back to the default, 4096.7 is cut to
  // 4096, and a row count of 0 is a real count that must still be shown.
  const ordered_json usage{{"path", ""},         {"file_bytes", 4096.7},
                           {"audit_bytes", 10},  {"audit_row_count", 0},
                           {"modified_at", "t"}, {"state_bytes", nullptr}};
  const ordered_json audit = disk_census::_audit_log_category(usage);
  EXPECT_EQ(audit.at("path"), fallback);
  EXPECT_EQ(audit.at("row_count"), 0);
  EXPECT_EQ(audit.at("file_bytes"), 4096);
  EXPECT_EQ(audit.at("modified_at"), "t");
  // The row count is shown only when it is a number. The text "3" is dropped here, although the
  // byte counts below do accept a text such as " 12 ".
  EXPECT_FALSE(disk_census::_audit_log_category({{"audit_row_count", "3"}}).contains("row_count"));

  // Every false value gives 0; a true one converts as an integer or fails the builder.
  struct Case {
    ordered_json value;
    std::optional<std::int64_t> bytes;  // none: the builder fails
  };
  // The line runs between false and unreadable values. "" is false and gives 0, but "   " is a
  // non-empty text, so it is converted and fails. Likewise an empty array gives 0 and an array
  // holding 1 fails. -2.9 becomes -2 because the fraction is cut towards zero.
  const Case cases[] = {{false, 0},
                        {0.0, 0},
                        {"", 0},
                        {ordered_json::array(), 0},
                        {ordered_json::object(), 0},
                        {true, 1},
                        {-2.9, -2},
                        {" 12 ", 12},
                        {"   ", std::nullopt},
                        {"12a", std::nullopt},
                        {ordered_json::array({1}), std::nullopt},
                        {ordered_json{{"a", 1}}, std::nullopt}};
  for (const Case& c : cases) {
    const ordered_json given{{"file_bytes", c.value}};
    if (c.bytes) {
      EXPECT_EQ(disk_census::_state_database_category(given).at("bytes"), *c.bytes) << c.value;
    } else {
      EXPECT_ANY_THROW(disk_census::_state_database_category(given)) << c.value;
    }
  }
}

// Gives every planted file a different size, so that a wrong total points to the file that was
// counted or left out.
TEST_F(DiskCensusTest, SummaryCategoriesInOrderWithTheirTotal) {
  plant(artifacts() / "art_00000000000000000000000000000001.wav", std::string(40, 'x'));
  plant(cache() / "temp" / "t.wav", std::string(7, 't'));
  plant(cache() / "loose.bin", std::string(1000, 'l'));  // in no category
  plant(test::runtime_dir() / "logs" / "r.log", std::string(500, 'r'));
  plant(test::runtime_dir() / "layer" / "lib.so", std::string(30, 'y'));
  plant(test::runtime_dir() / "plain-file", std::string(9, 'p'));
  const ordered_json summary = disk_census::build_storage_summary();
  std::vector<std::string> ids;
  std::int64_t sum = 0;
  // Ids and bytes are gathered in one pass: the ids prove the fixed order, which the index checks
  // below rely on, and the sum proves that the total is made of the categories alone. The 1000
  // bytes of loose.bin therefore appear in neither.
  for (const auto& category : summary.at("categories")) {
    ids.push_back(category.at("id"));
    sum += category.at("bytes").get<std::int64_t>();
  }
  EXPECT_EQ(
      ids, (std::vector<std::string>{"models", "artifacts", "temporary", "runtime", "runtime_cache",
                                     "voice_candidates", "state", "audit", "logs", "voices"}));
  EXPECT_EQ(summary.at("total_bytes"), sum);
  const auto& categories = summary.at("categories");
  // By the order checked above, 2 is temporary, 3 runtime, 4 runtime_cache and 7 audit. The
  // runtime counts just the 30 bytes of "layer": the 500 in "logs" and the 9 of the plain file at
  // its top are not part of it.
  EXPECT_EQ(categories[2].at("bytes"), 7);
  EXPECT_EQ(categories[3].at("bytes"), 30);
  EXPECT_EQ(categories[3].at("extra_paths").size(), 2u);
  EXPECT_EQ(categories[4].at("extra_paths").size(), 3u);
  EXPECT_EQ(categories[7].at("bytes"), 0);
  // No row or job names the planted artifact, so its 40 bytes appear both in the artifacts
  // category and here. This figure is not a category and does not enter the total.
  EXPECT_EQ(summary.at("unreferenced_artifacts"), ordered_json({{"bytes", 40}, {"file_count", 1}}));
  EXPECT_EQ(summary.at("retention_policy").at("history_retention_days"), 90);
  EXPECT_EQ(summary.at("history_rules").at("object"), "storage.history_rules");
}

TEST_F(DiskCensusTest, SummaryWithoutARuntimeFolderShowsAnEmptyRuntime) {
  // A precondition, hence ASSERT: with a runtime folder present, the zero below would be a
  // measurement and no longer the answer for an absent folder.
  ASSERT_FALSE(fs::exists(test::runtime_dir()));
  const ordered_json summary = disk_census::build_storage_summary();
  const auto& runtime = summary.at("categories")[3];
  ASSERT_EQ(runtime.at("id"), "runtime");
  EXPECT_EQ(runtime.at("bytes"), 0);
  EXPECT_TRUE(runtime.at("modified_at").is_null());
  // With no folder to list, the key itself is left out. A reader must test for its presence and
  // not for an empty array.
  EXPECT_FALSE(runtime.contains("extra_paths")) << runtime.dump();
}

TEST_F(DiskCensusTest, SummaryMeasuresTheArtifactFolderAndItsUnreferencedFilesAlike) {
  plant(artifacts() / "nested" / "deeper" / "take.wav", std::string(40, 'n'));
  plant(outside_ / "linked.wav", std::string(5, 'l'));
  fs::create_symlink(outside_ / "linked.wav", artifacts() / "link.wav");
  fs::create_symlink(outside_, artifacts() / "folder-link");
  // A row whose file lies outside the artifact folder is measured by its own path.
  test::add_artifact("art_outside", outside_ / "row.wav", std::string(11, 'r'));
  const ordered_json summary = disk_census::build_storage_summary();
  const auto& categories = summary.at("categories");
  ASSERT_EQ(categories[1].at("id"), "artifacts");
  // 40 bytes for the nested file and 5 for the target of link.wav. folder-link is not entered, or
  // the files in outside_ would be added.
  EXPECT_EQ(categories[1].at("bytes"), 45);
  EXPECT_EQ(categories[1].at("bytes"), disk_census::directory_byte_count(artifacts()));
  // 40 for take.wav and 11 for the row's file outside make 51. link.wav counts in the folder's
  // bytes but is not offered as unreferenced, because it resolves outside the artifact folder and
  // no row names its target. Neither figure is thus a part of the other.
  EXPECT_EQ(summary.at("unreferenced_artifacts"), ordered_json({{"bytes", 51}, {"file_count", 2}}));
  // Adds up the sizes again from the listing, so that the summary and the list offered for
  // clearing cannot drift apart.
  std::int64_t listed = 0;
  for (const std::string& path : disk_census::list_unreferenced_artifact_paths()) {
    listed += static_cast<std::int64_t>(fs::file_size(path));
  }
  EXPECT_EQ(listed, 51);
}

// A folder set as "~name/..." is that account's home folder for the engine's settings and for
// storage alike: the summary shows and measures it there, the scan and its protected folders
// look there, and a folder of that name in the working folder is nobody's.
TEST_F(DiskCensusTest, AFolderSetAsTildeNameIsThatAccountsHomeEverywhere) {
  // The account comes from the password database and not from the test's own home folder, since
  // "~name" is looked up by account. A relative or absent home would leave nothing definite to
  // compare with.
  const passwd* account = ::getpwuid(::geteuid());
  if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
    GTEST_SKIP() << "this process's account has no home folder";
  }
  // The process id keeps the name from meeting an existing entry in the account's real home
  // folder, which the assertion below then confirms.
  const std::string spelled =
      "~" + std::string(account->pw_name) + "/census-" + std::to_string(::getpid());
  const fs::path home_reading = fs::path(account->pw_dir) / fs::path(spelled).filename();
  ASSERT_FALSE(fs::exists(home_reading));
  // Changes the working folder for one scope. The member "previous" is initialised before the
  // constructor body runs, so it holds the old folder and the destructor can go back to it even
  // when a check throws.
  struct InFolder {
    fs::path previous = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous); }
  };
  // The decoy: a real folder literally called "~name" below the root, with 7 bytes in it. Anything
  // that takes the setting as a relative path finds these 7 bytes instead of nothing.
  plant(test::managed_home().root() / spelled / "take.wav", std::string(7, 't'));
  {
    const InFolder here(test::managed_home().root());
    // Declared after the working folder, so it is undone first. Both settings share the prefix,
    // which puts the state folder inside the artifact folder and lets the protected roots be
    // checked too.
    test::ScopedEnvironment moved(
        {{"ONDARA_ARTIFACT_DIR", spelled}, {"ONDARA_STATE_DIR", spelled + "/state"}});
    EXPECT_EQ(artifacts::artifact_root(), home_reading);
    const ordered_json summary = disk_census::build_storage_summary();
    const auto& category = summary.at("categories")[1];
    EXPECT_EQ(category.at("path"), home_reading.string());
    // 0 and not 7 shows that the account's home was measured, where the folder does not exist, and
    // not the decoy in the working folder.
    EXPECT_EQ(category.at("bytes"), 0);
    EXPECT_EQ(summary.at("unreferenced_artifacts"),
              ordered_json({{"bytes", 0}, {"file_count", 0}}));
    const auto roots = protected_roots::artifact_scan_protected_roots();
    EXPECT_NE(std::find(roots.begin(), roots.end(), home_reading / "state"), roots.end());
  }
  // Measuring must not create what it measures, least of all in the account's real home.
  EXPECT_FALSE(fs::exists(home_reading));
  // Removes the first component of the spelled path, the folder literally named "~name", and with
  // it the decoy.
  fs::remove_all(test::managed_home().root() / fs::path(spelled).begin()->string());
}

// Listed files count their size wherever the scan found them: below the artifact folder (a file
// and a link to it once), in the cache's media-edits folder, or at a row's path elsewhere. A
// referenced file counts only in the folder, a row without its file nowhere.
TEST_F(DiskCensusTest, SummaryCountsEachListedFileOnceWhereverItLies) {
  plant(artifacts() / "takes" / "loose.wav", std::string(13, 'l'));
  fs::create_symlink(artifacts() / "takes" / "loose.wav", artifacts() / "alias.wav");
  test::add_job("job_live", "processing", timefmt::unix_now());
  test::add_artifact("art_live", artifacts() / "live.wav", std::string(100, 'k'), "job_live");
  // To be listed, a file here needs a renderer's form of name, with 32 hexadecimal digits, and
  // more than a week of age; hence the 8 days.
  const fs::path legacy = cache() / "media-edits" / ("media-edit-" + std::string(32, 'c') + ".mp4");
  plant(legacy, std::string(17, 'm'));
  age(legacy, 8 * kDay);
  test::add_artifact("art_elsewhere", outside_ / "elsewhere.wav", std::string(19, 'e'));
  test::add_artifact("art_gone", artifacts() / "gone.wav", std::nullopt);

  const ordered_json summary = disk_census::build_storage_summary();
  // The folder measurement goes by entry: loose.wav and its alias count 13 each, and live.wav adds
  // 100, which makes 126. The scan goes by resolved file, so it counts the 13 once.
  EXPECT_EQ(summary.at("categories")[1].at("bytes"), 13 + 13 + 100);
  // 13 for loose.wav, 17 for the renderer's file in the cache and 19 for the row's file outside
  // make 49 in three files. live.wav is held by its running job, and art_gone has no file to
  // count.
  EXPECT_EQ(summary.at("unreferenced_artifacts"),
            ordered_json({{"bytes", 13 + 17 + 19}, {"file_count", 3}}));
  std::set<std::string> listed;
  for (const std::string& path : disk_census::list_unreferenced_artifact_paths()) {
    listed.insert(fs::path(path).filename().string());
  }
  EXPECT_EQ(listed,
            (std::set<std::string>{"loose.wav", legacy.filename().string(), "elsewhere.wav"}));
}

// ---- Retention days ----

TEST(DiskKeepRulesTest, StoredTextsNormalise) {
  // An empty days value means that the text is rejected and the caller has to fall back to its
  // default. It is distinct from 0, which is a valid setting.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> days;
  };
  // The range is 0 to 3650, both ends included. Surrounding spaces and one leading plus are
  // accepted; a second sign, a fraction, a hexadecimal form or a sign without digits rejects the
  // whole text, and no leading part of it is used.
  for (const Case& c :
       {Case{"0", 0}, Case{"3650", 3650}, Case{" 45 ", 45}, Case{"+7", 7}, Case{"3651", {}},
        Case{"-1", {}}, Case{"abc", {}}, Case{"30.5", {}}, Case{"", {}}, Case{"+", {}},
        Case{"++3", {}}, Case{"0x10", {}}, Case{std::nullopt, {}}}) {
    EXPECT_EQ(disk_keep_rules::_normalize_retention_days(c.text), c.days)
        << c.text.value_or("<none>");
  }
}

TEST_F(DiskCensusTest, RetentionWrittenTogetherAndReadBack) {
  auto& store = test::managed_store();
  store.set_metadata("unrelated", "kept");
  // The first argument is the audit days and the second the history days. A history of 0 must read
  // back as 0 and not as "not set".
  EXPECT_EQ(
      disk_keep_rules::set_disk_keep_rules(7, 0).dump(),
      R"({"object":"storage.retention_policy","audit_retention_days":7,"history_retention_days":0})");
  EXPECT_EQ(disk_keep_rules::resolved_history_retention_days(), 0);
  // Writing does not check the range, reading does: 4000 is stored as given, but lies above 3650
  // and so resolves to the default of 30. 3650 is the upper end and is taken as it is.
  disk_keep_rules::set_disk_keep_rules(4000, 3650);
  EXPECT_EQ(store.get_metadata(disk_keep_rules::AUDIT_RETENTION_DAYS_KEY), "4000");
  EXPECT_EQ(disk_keep_rules::resolved_audit_retention_days(), 30);
  EXPECT_EQ(disk_keep_rules::resolved_history_retention_days(), 3650);
  // The key was set before both writes, so this shows that writing the two rules leaves other
  // metadata alone.
  EXPECT_EQ(store.get_metadata("unrelated"), "kept");
  // Leaves 30 and 90 behind in the shared store; the summary test expects 90 days of history.
  disk_keep_rules::set_disk_keep_rules(30, 90);
}

// ---- Containment and the confined remover ----

TEST(ContainmentTest, WholeComponentsLexically) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  };
  // Components are compared one by one and nothing is resolved. So "/ab" is not inside "/a"
  // although the text begins alike, and "/a/../b" counts as inside because its first component
  // matches. The answer speaks of the real place only for paths that were resolved beforehand.
  for (const Case& c : {Case{"/a", "/a", true}, Case{"/a/b", "/a", true}, Case{"/ab", "/a", false},
                        Case{"/a/../b", "/a", true}, Case{"/b", "/a/", false},
                        Case{"/a/b", "/a/", true}, Case{"a/b", "/a", false}}) {
    EXPECT_EQ(disk_census::_is_relative_to(c.path, c.root), c.inside) << c.path << " " << c.root;
  }
}

TEST_F(DiskCensusTest, ConfinedRemoverRefusesWhatLiesOutside) {
  const fs::path root = artifacts();
  plant(root / "in.wav");
  plant(root / "sub" / "deep.wav");
  fs::create_symlink(outside_ / "keep.txt", root / "out-link");
  fs::create_symlink(root / "in.wav", root / "in-link");
  fs::create_directories(root / "folder");
  using files::Removed;
  using files::RemoveTarget;
  // Without a third argument the remover follows the link and judges its target. The target lies
  // outside the root, so neither the file nor the link goes.
  EXPECT_EQ(files::remove_within_roots(root / "out-link", {root}), Removed::nothing);
  EXPECT_EQ(files::remove_within_roots(root / ".." / "outside" / "keep.txt", {root}),
            Removed::nothing);
  // The default mode removes files only. The same folder does go further down, where
  // RemoveTarget::entry is given.
  EXPECT_EQ(files::remove_within_roots(root / "folder", {root}), Removed::nothing);
  EXPECT_EQ(files::remove_within_roots(root / "missing.wav", {root}), Removed::nothing);
  // The root itself stays even in entry mode; only what lies below it may go.
  EXPECT_EQ(files::remove_within_roots(root, {root}, RemoveTarget::entry), Removed::nothing);
  // The link leads to a file inside the root, so that file is removed and the link stays behind,
  // dangling. That is why the result is "file" and not "link".
  EXPECT_EQ(files::remove_within_roots(root / "in-link", {root}), Removed::file);
  EXPECT_TRUE(fs::is_symlink(root / "in-link"));
  // Entry mode acts on the name itself and does not follow it: the same link that was refused
  // above is now removed, and keep.txt at its end stays.
  EXPECT_EQ(files::remove_within_roots(root / "out-link", {root}, RemoveTarget::entry),
            Removed::link);
  EXPECT_EQ(files::remove_within_roots(root / "folder", {root}, RemoveTarget::entry),
            Removed::folder);
  expect_outside_intact();

  // A folder swapped for a link to the outside between the check and the removal.
  files::detail::set_removal_checked_hook([&](const fs::path&) {
    // The hook runs once the path has been found to lie inside the root, and before the removal.
    // After the swap the same text, sub/deep.wav, leads into outside_, so a remover that opened
    // the path anew by its text would delete the wrong file.
    fs::rename(root / "sub", root / "sub-moved");
    fs::create_symlink(outside_, root / "sub");
  });
  // Plants a file of the same name outside, so that a removal through the swapped link would have
  // something to hit. Without it the test would pass for want of a target.
  plant(outside_ / "deep.wav", "outside deep");
  EXPECT_EQ(files::remove_within_roots(root / "sub" / "deep.wav", {root}), Removed::nothing);
  // The hook must be cleared within the test: it refers to the local variable root and would
  // otherwise run again on later removals, when that variable is gone.
  files::detail::set_removal_checked_hook({});
  EXPECT_EQ(test::read_text(outside_ / "deep.wav"), "outside deep");
  EXPECT_TRUE(fs::exists(root / "sub-moved" / "deep.wav"));

  // A root that is the home folder, or an ancestor of it, removes nothing.
  plant(test::managed_home().home() / "mine.txt");
  // The file does lie inside the given root, so the refusal comes from the root being the home
  // folder and not from containment.
  EXPECT_EQ(files::remove_within_roots(test::managed_home().home() / "mine.txt",
                                       {test::managed_home().home()}),
            Removed::nothing);
  EXPECT_TRUE(fs::exists(test::managed_home().home() / "mine.txt"));
}

// ---- Temporary clean-up ----

TEST_F(DiskCensusTest, DirectoryContentsStayInsideAndSpareProtection) {
  const fs::path temp = cache() / "temp";
  plant(temp / "a" / "b" / "c.wav");
  plant(temp / "kept" / "pinned.wav");
  plant(temp / "guarded" / "g.wav");
  fs::create_symlink(outside_, temp / "folder-link");
  fs::create_symlink(outside_ / "keep.txt", temp / "file-link");
  fs::create_symlink(temp / "gone", temp / "dangling");
  // Spared files are compared by path key, so the set must be filled through _normalize_path_key.
  // A raw path would miss its file wherever a link or another spelling is involved.
  const disk_census::PathKeys spared{
      disk_census::detail::_normalize_path_key((temp / "kept" / "pinned.wav").string())};
  const std::int64_t removed =
      disk_census::delete_directory_contents(temp, cache(), {temp / "guarded"}, spared);
  // The four are c.wav and the three links, each link removed as an entry with its target
  // untouched. The emptied folders a and a/b go too, as the listing below shows, but are not
  // counted. "kept" stays because it still holds the spared file.
  EXPECT_EQ(removed, 4);
  EXPECT_EQ(names_below(temp),
            (std::set<std::string>{"kept", "kept/pinned.wav", "guarded", "guarded/g.wav"}));
  expect_outside_intact();
  EXPECT_TRUE(fs::exists(temp));

  // A managed folder linked out of its allowed root, a protected folder and a missing one.
  fs::remove_all(cache() / "postprocessed");
  // The link sits inside the allowed root, but its target does not. Clearing judges the resolved
  // folder, so the content of outside_ stays and the count is 0.
  fs::create_symlink(outside_, cache() / "postprocessed");
  EXPECT_EQ(disk_census::delete_directory_contents(cache() / "postprocessed", cache()), 0);
  // Here the folder to be cleared is itself the protected one, where above it was met on the way
  // down.
  EXPECT_EQ(disk_census::delete_directory_contents(temp / "guarded", cache(), {temp / "guarded"}),
            0);
  EXPECT_EQ(disk_census::delete_directory_contents(cache() / "none", cache()), 0);
  expect_outside_intact();
}

TEST_F(DiskCensusTest, TemporaryClearEmptiesEveryManagedFolderButPinnedMediaEdits) {
  // One file goes into each managed folder, so the expected count of 10 depends on how many
  // folders the list names and changes along with it.
  for (const auto& folder : disk_census::managed_temporary_cache_paths()) plant(folder / "f.tmp");
  plant(test::runtime_dir() / "tmp" / "x");
  plant(test::runtime_dir() / "temp" / "y");
  plant(test::runtime_dir() / "layer" / "keep.so");
  const fs::path pinned = cache() / "media-edits" / "edit.mp4";
  plant(pinned);
  // The job is finished and 400 days old, so neither its state nor its age spares the file. The id
  // "x" belongs to no row; the path in the result is what pins the edit.
  test::add_job("job_edit", "completed", timefmt::unix_now() - 400 * kDay,
                ordered_json{{"artifact", {{"id", "x"}, {"path", pinned.string()}}}});
  // The pin depends on the task. A finished job of another task would need a list of dependencies
  // in its result, and this one has none.
  test::execute_sql("UPDATE jobs SET task='media.apply_edits' WHERE id='job_edit'");
  // Two obsolete bytecode files (their sources at the top do not exist), of 5 and 2 bytes.
  const fs::path bytecode = cache() / "python-bytecode.noindex";
  plant(bytecode / "surely-not-a-module-a.cpython-312.pyc", "12345");
  plant(bytecode / "surely-not-a-module-b.cpython-312.opt-2.pyc", "12");
  const ordered_json result = disk_census::clear_temporary_files();
  // The bytecode figures are counted on their own: two files of 5 and 2 bytes make 7. The dumped
  // text also fixes the order of the keys.
  EXPECT_EQ(result.dump(), R"({"object":"storage.temporary.clear_result","deleted_files":10,)"
                           R"("deleted_bytecode_files":2,"deleted_bytecode_bytes":7})");
  EXPECT_FALSE(fs::exists(bytecode / "surely-not-a-module-a.cpython-312.pyc"));
  EXPECT_TRUE(fs::exists(pinned));
  EXPECT_TRUE(fs::exists(test::runtime_dir() / "layer" / "keep.so"));
  EXPECT_FALSE(fs::exists(cache() / "temp" / "f.tmp"));
}

// Another task's finished job pins its media-edit files only with a truthy dependency list.
TEST_F(DiskCensusTest, OnlyATruthyDependencyListPinsAnotherTasksMediaEdits) {
  struct Case {
    const char* id;
    ordered_json pins;
    bool kept;
  };
  // Every kind of false value is tried, and two true ones. The word "yes" pins just as a list
  // does: the value is tested for truth and not for its type.
  const std::vector<Case> cases = {
      {"job_text", "", false},
      {"job_zero", 0, false},
      {"job_real", 0.0, false},
      {"job_false", false, false},
      {"job_list", ordered_json::array(), false},
      {"job_pinned", ordered_json::array({"dep"}), true},
      {"job_word", "yes", true},
  };
  for (const Case& c : cases) {
    const fs::path file = cache() / "media-edits" / (std::string(c.id) + ".mp4");
    plant(file);
    // Finished and 400 days old, so that the dependency value alone decides whether the file
    // stays.
    test::add_job(c.id, "completed", timefmt::unix_now() - 400 * kDay,
                  ordered_json{{"artifact", {{"id", c.id}, {"path", file.string()}}},
                               {"_artifact_dependencies", c.pins}});
    test::execute_sql(std::string("UPDATE jobs SET task='tts.speech_generation' WHERE id='") +
                      c.id + "'");
  }
  // One clearing serves all the cases. Each has a job and a file of its own, so one case's pin
  // cannot spare another's file.
  disk_census::clear_temporary_files();
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(cache() / "media-edits" / (std::string(c.id) + ".mp4")), c.kept) << c.id;
  }
}

// ---- References, scan and clearing ----

TEST(LegacyNamesTest, OnlyRendererNamesQualify) {
  const std::string hex(32, 'a');
  const std::string old_enough = "media-edit-" + hex + ".mp4";
  // Called for its effect, as the result is dropped: this test has no fixture, and the managed
  // home has to be in place before _cache_root() is asked for the folder.
  test::managed_home();
  const fs::path folder = disk_census::_cache_root() / "media-edits";
  fs::remove_all(folder);
  struct Case {
    std::string name;
    bool offered;
  };
  // The digits must be exactly 32 and in lower case, and the extension must suit the prefix:
  // ".json" passes after "media-repair-replacement-", ".mp4" does not. Every case is aged 8 days,
  // so the name alone decides.
  const std::vector<Case> cases{
      {old_enough, true},
      {"media-repair-manifest-" + hex + ".wav", true},
      {"media-repair-replacement-" + hex + ".json", true},
      {"media-repair-replacement-" + hex + ".mp4", false},
      {"media-edit-" + std::string(32, 'A') + ".mp4", false},
      {"media-edit-" + std::string(31, 'a') + ".mp4", false},
      {"media-edit-" + std::string(33, 'a') + ".mp4", false},
      {"media-edit-" + hex + ".MP4", false},
      {"recording.wav", false},
  };
  for (const Case& c : cases) {
    plant(folder / c.name);
    age(folder / c.name, 8 * kDay);
  }
  // Only 6 days old, against 8 for the cases, and not among the expected names: the limit lies
  // between the two ages.
  plant(folder / ("media-repair-manifest-" + std::string(32, 'b') + ".json"));
  age(folder / ("media-repair-manifest-" + std::string(32, 'b') + ".json"), 6 * kDay);
  std::set<std::string> offered;
  for (const auto& path : disk_census::_legacy_media_cache_orphans()) {
    offered.insert(path.filename().string());
  }
  std::set<std::string> expected;
  for (const Case& c : cases) {
    if (c.offered) expected.insert(c.name);
  }
  EXPECT_EQ(offered, expected);
  {
    // Moved state folder, default cache: the user's cache is not scanned.
    test::ScopedEnvironment moved({}, {"ONDARA_CACHE_DIR"});
    EXPECT_TRUE(disk_census::_legacy_media_cache_orphans().empty());
  }
  {
    // A blank artifact value is a folder of its own: the default cache stays unscanned too.
    test::ScopedEnvironment blank({{"ONDARA_ARTIFACT_DIR", "  "}},
                                  {"ONDARA_STATE_DIR", "ONDARA_CACHE_DIR"});
    // Asked for inside the scope, because the cache root follows the settings in force at the
    // moment of the call.
    const fs::path fallback = disk_census::_cache_root() / "media-edits";
    // Stops the test if the default cache were still the managed one. The old files in that folder
    // would then spoil the check, and the removal below would empty the wrong place.
    ASSERT_NE(fallback, folder);
    plant(fallback / old_enough);
    age(fallback / old_enough, 8 * kDay);
    EXPECT_TRUE(disk_census::_legacy_media_cache_orphans().empty());
    {
      test::ScopedEnvironment unset({}, {"ONDARA_ARTIFACT_DIR"});
      // The counter-check: with the artifact setting absent, and not merely blank, the same file
      // is offered. The empty answer before it therefore came from the blank value and not from
      // the file's name or age.
      EXPECT_EQ(disk_census::_legacy_media_cache_orphans().size(), 1u);
    }
    fs::remove_all(fallback);
  }
  fs::remove_all(folder);
}

TEST_F(DiskCensusTest, ScanListsWhatNothingReferences) {
  const double now = timefmt::unix_now();
  // Pads the number to 32 digits, so art(5) is "art_", 31 zeros and a 5.
  const auto art = [](int n) {
    std::string digits = std::to_string(n);
    return "art_" + std::string(32 - digits.size(), '0') + digits;
  };
  test::add_artifact(art(1), artifacts() / (art(1) + ".wav"));  // orphan
  test::add_artifact(art(2), artifacts() / (art(2) + ".wav"));  // named by a result
  // Both rows come from finished jobs and differ in the job's age alone: 6 days still spares the
  // file, 8 days no longer does.
  test::add_artifact(art(3), artifacts() / (art(3) + ".wav"), "x", "job_recent");
  test::add_artifact(art(4), artifacts() / (art(4) + ".wav"), "x", "job_old");
  test::add_artifact(art(5), artifacts() / "missing.wav", std::nullopt);  // row without file
  // Being named in a stored result spares a file without any limit of age. This job is 100 days
  // old, well past the time for which merely coming from a job would count.
  test::add_job("job_named", "completed", now - 100 * kDay,
                ordered_json{{"artifact", {{"id", art(2)}}}});
  test::add_job("job_recent", "completed", now - 6 * kDay);
  test::add_job("job_old", "completed", now - 8 * kDay);
  plant(artifacts() / "unregistered.bin");
  // Database files are passed over whatever the letter case of their suffix.
  plant(artifacts() / "state.SQLITE3");
  plant(artifacts() / "audiobooks" / "young.wav");
  // 23 and 25 hours lie on either side of one day. Below that age a file in the audiobooks folder
  // is left out of the scan, as it may still be in the making.
  age(artifacts() / "audiobooks" / "young.wav", 23 * 3600);
  plant(artifacts() / "audiobooks" / "old.wav");
  age(artifacts() / "audiobooks" / "old.wav", 25 * 3600);
  plant(test::voice_library_dir() / "designed" / "voice.wav");  // protected root inside
  fs::create_symlink(outside_ / "keep.txt", artifacts() / "out-link");

  const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
  std::set<std::string> names;
  for (const auto& path : scan.paths) names.insert(fs::path(path).filename().string());
  // art(5) is missing here and present among the ids below: a row without a file is a record to
  // remove but gives no path. art(2), art(3), the database, the young audiobook, the voice and the
  // link leading outside appear in neither.
  EXPECT_EQ(names, (std::set<std::string>{art(1) + ".wav", art(4) + ".wav", "unregistered.bin",
                                          "old.wav"}));
  std::set<std::string> ids;
  for (const auto& record : scan.records) ids.insert(record.id);
  EXPECT_EQ(ids, (std::set<std::string>{art(1), art(4), art(5)}));

  // Cleared at age 0: files before rows; the missing file's row goes too.
  std::int64_t before = 0;
  {
    // 604800 seconds are 7 days. No listed file is that old, but the age rule concerns files only,
    // so the row of art(5), which has none, goes even in this pass.
    const auto result = disk_census::_clear_unreferenced_artifacts_locked(604800);
    before = result.at("deleted_files");
  }
  EXPECT_EQ(before, 0);  // nothing is a week old
  EXPECT_FALSE(test::managed_store().get_artifact(art(5)));
  const auto result = disk_census::_clear_unreferenced_artifacts_locked(0);
  // The four files are those the scan listed. art(3) and the young audiobook were not listed, so
  // an age of 0 does not reach them.
  EXPECT_EQ(result.at("deleted_files"), 4);
  EXPECT_FALSE(fs::exists(artifacts() / (art(1) + ".wav")));
  EXPECT_FALSE(test::managed_store().get_artifact(art(1)));
  EXPECT_TRUE(test::managed_store().get_artifact(art(3)));
  EXPECT_TRUE(fs::exists(artifacts() / "audiobooks" / "young.wav"));
  EXPECT_TRUE(fs::exists(test::voice_library_dir() / "designed" / "voice.wav"));
  expect_outside_intact();
  // A second clearing finds neither files nor rows left over from the first, so nothing is counted
  // twice.
  const auto again = disk_census::_clear_unreferenced_artifacts_locked(0);
  EXPECT_EQ(
      again.dump(),
      R"({"object":"storage.unreferenced_artifacts.clear_result","deleted_files":0,"deleted_bytes":0})");
}

// A row's file that cannot be examined for another reason than its absence (here a name too
// long for the file system) ends the scan with that error; an absent one is only no file.
TEST_F(DiskCensusTest, ARowFileThatCannotBeExaminedEndsTheScan) {
  fs::create_directories(artifacts());
  test::add_artifact("art_gone", artifacts() / "gone" / "row.wav", std::nullopt);
  EXPECT_NO_THROW(disk_census::list_unreferenced_artifact_paths());
  // The component of 300 characters fails with "name too long" before the question of existence is
  // settled. The row above, in a folder that does not exist, is the ordinary case and must not
  // raise anything.
  test::add_artifact("art_long", artifacts() / std::string(300, 'n') / "row.wav", std::nullopt);
  try {
    disk_census::list_unreferenced_artifact_paths();
    // Reached only when nothing was thrown. The try block replaces EXPECT_THROW because the error
    // code has to be checked as well.
    ADD_FAILURE() << "the scan passed over the row";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::filename_too_long);
  }
}

TEST_F(DiskCensusTest, ScanResolvesLinksAndSpellingsOfTheSameFiles) {
  const double now = timefmt::unix_now();
  const auto art = [](char c) { return "art_" + std::string(32, c); };
  plant(artifacts() / "orphan.wav");
  // Two names for one file must give one path, and the dangling link beside them gives none.
  fs::create_symlink(artifacts() / "orphan.wav", artifacts() / "alias.wav");
  fs::create_symlink(artifacts() / "missing.wav", artifacts() / "dangling.wav");
  fs::create_directories(artifacts() / "sub");
  // Registered through a spelling with repeated separators, named by a job in its clean form.
  test::add_artifact(art('b'), (artifacts().string() + "//sub//" + art('b') + ".wav"));
  // The row was stored with doubled separators and the job names the clean form. They meet only
  // because both are turned into the same key, and that spares the file.
  test::add_job(
      "job_named", "completed", now - 100 * kDay,
      ordered_json{{"artifact", {{"path", (artifacts() / "sub" / (art('b') + ".wav")).string()}}}});
  // Registered by a link that leads into the artifact folder, unnamed.
  plant(artifacts() / "sub" / "target.wav");
  fs::create_symlink(artifacts() / "sub" / "target.wav", outside_ / "into.wav");
  // The row's own path lies outside, but its link leads to sub/target.wav. The file is therefore
  // listed once, under its resolved path, and the row is listed with it.
  test::add_artifact(art('c'), outside_ / "into.wav", std::nullopt);
  const fs::path real_root = fs::canonical(artifacts());
  // Other spellings of the artifact folder itself must change nothing. The expected paths are
  // built on the canonical root, as the scan reports resolved paths.
  for (const std::string& spelled : {artifacts().string() + "/", artifacts().string() + "/./"}) {
    test::ScopedEnvironment moved({{"ONDARA_ARTIFACT_DIR", spelled}});
    const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
    std::vector<std::string> paths = scan.paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(real_root / "orphan.wav").string(),
                                               (real_root / "sub" / "target.wav").string()}))
        << spelled;
    std::set<std::string> ids;
    for (const auto& record : scan.records) ids.insert(record.id);
    EXPECT_EQ(ids, (std::set<std::string>{art('c')})) << spelled;
  }
  expect_outside_intact();
}

TEST_F(DiskCensusTest, AudiobookReferencesReadTheirTablesAndNothingWithoutThem) {
  plant(outside_ / "book.wav");
  fs::create_directories(artifacts());
  fs::create_symlink(outside_ / "book.wav", artifacts() / "linked-book.wav");
  test::add_artifact("art_gen", artifacts() / "linked-book.wav", std::nullopt);
  test::add_artifact("art_unused", artifacts() / "unused.wav");
  test::execute_sql(
      "INSERT INTO audiobook_generations (id, artifact_id) VALUES ('g1', 'art_gen'), "
      "('g2', 'art_unregistered')");
  test::execute_sql(
      "INSERT INTO audiobook_exports (id, audio_artifact_id, manifest_artifact_id) VALUES "
      "('e1', 'art_audio', NULL), ('e2', 'art_both', 'art_audio'), ('e3', NULL, 'art_both')");
  const auto [ids, keys] = disk_census::_audiobook_generation_references(test::managed_store());
  // Generation ids count only with a row in the artifacts table, so art_unregistered is dropped.
  // Export ids are taken as stored: art_audio and art_both have no row and still appear. NULL
  // columns add nothing.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
            (std::set<std::string>{"art_gen", "art_audio", "art_both"}));
  // The one key is the resolved target of linked-book.wav, so the real file is recognised under
  // any of its names. The exported ids have no row and therefore no path to add.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            (std::set<std::string>{fs::canonical(outside_ / "book.wav").string()}));

  // A database without the audiobook tables gives nothing and no error.
  const fs::path bare = test::managed_home().root() / "bare" / "bare.sqlite3";
  fs::remove_all(bare.parent_path());
  persistence::StateStore store(bare);
  const auto [no_ids, no_keys] = disk_census::_audiobook_generation_references(store);
  EXPECT_TRUE(no_ids.empty());
  EXPECT_TRUE(no_keys.empty());
  fs::remove_all(bare.parent_path());
}

// An operational failure part-way through a query (here an integer overflow on the third
// generation) ends the reading and keeps every row read before it, the last one too.
TEST_F(DiskCensusTest, AudiobookReferencesKeepTheRowsReadBeforeAFailure) {
  const fs::path folder = test::managed_home().root() / "failing-store";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "failing.sqlite3";
  {
    // The connection lives in a block of its own, so it is closed before the store opens the same
    // file.
    auto connection = sqlite::Connection::open(file);
    connection.execute("CREATE TABLE artifacts (id TEXT PRIMARY KEY, path TEXT)");
    connection.execute("CREATE TABLE numbers (n INTEGER PRIMARY KEY)");
    connection.execute("INSERT INTO numbers VALUES (1), (2), (3), (4)");
    connection.execute("INSERT INTO artifacts SELECT 'art_' || n, '" + folder.string() +
                       "/take-' || n || '.wav' FROM numbers");
    connection.execute(
        "CREATE VIEW audiobook_generations AS SELECT CASE WHEN n < 3 THEN 'art_' || n "
        "ELSE abs(-9223372036854775807 - 1) END AS artifact_id FROM numbers");
  }
  persistence::StateStore store(file);
  const auto [ids, keys] = disk_census::_audiobook_generation_references(store);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
            (std::set<std::string>{"art_1", "art_2"}));
  // The take files do not exist, so only the folder can be made canonical; the names are then
  // appended to it.
  const fs::path real = fs::canonical(folder);
  EXPECT_EQ(
      std::set<std::string>(keys.begin(), keys.end()),
      (std::set<std::string>{(real / "take-1.wav").string(), (real / "take-2.wav").string()}));
  fs::remove_all(folder);
}

// Only the database's state of the moment ends the reading quietly: a file that is no database,
// or a row whose value does not convert, reaches the caller instead of shrinking the sets.
TEST_F(DiskCensusTest, AudiobookReferencesPassOnFailuresOtherThanOperationalOnes) {
  const fs::path folder = test::managed_home().root() / "odd-stores";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"not a database",
       [](const fs::path& file) { test::write_text(file, std::string(8192, 'x')); }},
      {"a path that does not convert",
       [](const fs::path& file) {
         auto connection = sqlite::Connection::open(file);
         connection.execute("CREATE TABLE artifacts (id TEXT, path TEXT)");
         connection.execute("CREATE TABLE audiobook_generations (artifact_id TEXT)");
         // The id matches its generation, so the row is read, and the NULL path is what fails to
         // become a text.
         connection.execute("INSERT INTO artifacts VALUES ('art_null', NULL)");
         connection.execute("INSERT INTO audiobook_generations VALUES ('art_null')");
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "odd.sqlite3";
    c.make(file);
    // Built outside the expectation: opening the store must succeed for both files, and the error
    // has to come from reading the references.
    persistence::StateStore store(file);
    EXPECT_THROW(disk_census::_audiobook_generation_references(store), sqlite::Error) << c.name;
  }
  fs::remove_all(folder);
}

TEST_F(DiskCensusTest, WeekOldFilesGoAtTheMaintenanceAge) {
  plant(artifacts() / "eight.wav");
  age(artifacts() / "eight.wav", 8 * kDay);
  plant(artifacts() / "six.wav");
  age(artifacts() / "six.wav", 6 * kDay);
  // 604800 seconds are 7 days, and the two files lie a day to either side of that.
  const auto result = disk_census::_clear_unreferenced_artifacts_locked(604800);
  EXPECT_EQ(result.at("deleted_files"), 1);
  EXPECT_FALSE(fs::exists(artifacts() / "eight.wav"));
  EXPECT_TRUE(fs::exists(artifacts() / "six.wav"));
}

// The bytes reported are the deleted files' sizes, a row's file and a loose one alike; a file dated
// in the future has no age yet, so even a clearing at age 0 spares it.
TEST_F(DiskCensusTest, TheClearingCountsTheBytesItDeletedAndSparesFilesFromTheFuture) {
  const std::string row_id = test::artifact_id(7);
  const fs::path row_file = artifacts() / (row_id + ".wav");
  // The row's file has just been written and still goes, as an age of 0 asks for no waiting time.
  test::add_artifact(row_id, row_file, std::string(1000, 'r'));
  const struct {
    fs::path file;
    std::size_t size;
    double age_seconds;
    bool kept;
  } cases[] = {{artifacts() / "loose.bin", 333, 60, false},
               {artifacts() / "audiobooks" / "old.wav", 25, 2 * kDay, false},
               {artifacts() / "future.wav", 4096, -kDay, true}};
  // Adds up to 1000 + 333 + 25 = 1358 bytes in three files. The 4096 bytes dated a day ahead are
  // left out; their size would show at once if the file were counted.
  std::uintmax_t deleted_bytes = fs::file_size(row_file);
  for (const auto& c : cases) {
    plant(c.file, std::string(c.size, 'x'));
    age(c.file, c.age_seconds);
    if (!c.kept) deleted_bytes += c.size;
  }

  const auto result = disk_census::_clear_unreferenced_artifacts_locked(0);
  EXPECT_EQ(result.at("deleted_files"), 3);
  EXPECT_EQ(result.at("deleted_bytes"), deleted_bytes);
  EXPECT_FALSE(fs::exists(row_file));
  EXPECT_FALSE(test::managed_store().get_artifact(row_id));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.kept) << c.file;
}

// A row's stored path is taken as written: "~" there is no home folder, so a row whose path
// would lead into the artifact folder only through the home folder lies outside it and stays,
// as does the young file that path would name.
TEST_F(DiskCensusTest, AStoredPathWithATildeIsNoManagedPath) {
  plant(artifacts() / "young.wav");
  test::add_artifact("art_tilde", "~/../artifacts/young.wav", std::nullopt);
  // With a minimum age of a week the fresh file is too young to go in any case, so the row is what
  // matters here. Read as written, its path is relative and starts from the working folder.
  disk_census::_clear_unreferenced_artifacts_locked(604800);
  EXPECT_TRUE(test::managed_store().get_artifact("art_tilde"));
  EXPECT_TRUE(fs::exists(artifacts() / "young.wav"));
}

// Three files the scan lists that only the clearing decides on: one named after a live job stays,
// a renderer's leftover in the cache goes through the temporary roots, and a row's file outside
// every managed folder stays with its row.
TEST_F(DiskCensusTest, TheClearingSparesLiveJobsAndOutsideRowsAndTakesCacheLeftovers) {
  const double now = timefmt::unix_now();
  // The job began 8 days ago and is still processing. Its id is the stem of live_file, and that
  // name is the only tie between them, as no row or result mentions the file.
  test::add_job("job_live", "processing", now - 8 * kDay);
  const fs::path live_file = artifacts() / "job_live.wav";
  const fs::path leftover =
      disk_census::_cache_root() / "media-edits" / ("media-edit-" + std::string(32, 'c') + ".mp4");
  const fs::path outside_file = outside_ / "row.wav";
  test::add_artifact("art_out", outside_file);
  const struct {
    fs::path file;
    bool kept;
  } cases[] = {{live_file, true}, {leftover, false}, {outside_file, true}};
  for (const auto& c : cases) {
    // row.wav was already written along with its row, so only the other two are planted. All three
    // are then made old enough for the renderer's leftover to qualify.
    if (!fs::exists(c.file)) plant(c.file);
    age(c.file, 8 * kDay);
  }

  const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
  std::set<std::string> listed;
  for (const auto& path : scan.paths) listed.insert(fs::path(path).filename().string());
  for (const auto& c : cases) {
    // Makes sure that the scan offers all three. What stays afterwards then stays through the
    // clearing's own decision and not because it was never listed.
    ASSERT_TRUE(listed.contains(c.file.filename().string())) << c.file;
  }

  const auto result = disk_census::_clear_unreferenced_artifacts_locked(0);
  EXPECT_EQ(result.at("deleted_files"), 1);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.kept) << c.file;
  EXPECT_TRUE(test::managed_store().get_artifact("art_out"));
  expect_outside_intact();
}

// What may go is chosen before anything goes: a row whose stored path cannot be resolved (it runs
// through a link loop) ends the clearing with every file still in place.
TEST_F(DiskCensusTest, AStoredPathThatCannotBeResolvedEndsTheClearingBeforeAnyDeletion) {
  plant(artifacts() / "loose.wav");
  // The link's target is its own name, so no path through it can be resolved.
  fs::create_symlink("loop", artifacts() / "loop");
  test::add_artifact("art_loop", artifacts() / "loop" / "x.wav", std::nullopt);
  // The scan lists the row; only resolving it for the clearing fails.
  const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
  ASSERT_EQ(scan.records.size(), 1u);
  // At age 0 loose.wav would be free to go. That it is still there shows that every row is
  // resolved before the first file is deleted.
  EXPECT_THROW(disk_census::_clear_unreferenced_artifacts_locked(0), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(artifacts() / "loose.wav"));
  EXPECT_TRUE(test::managed_store().get_artifact("art_loop"));
  // Takes the loop out of the artifact folder, which the other tests share.
  fs::remove(artifacts() / "loop");
}

// Only a folder shared with other programs, or one that holds the product or cache folder,
// refuses the clearing; a protected root inside the artifact folder is spared instead.
TEST_F(DiskCensusTest, SharedFoldersRefuseTheClearingProtectedRootsInsideAreSpared) {
  // The voice library of this home lies inside the artifact folder.
  plant(test::voice_library_dir() / "designed" / "voice_d" / "reference.wav", "voice");
  plant(artifacts() / "loose.wav");
  // The one deleted file is loose.wav. The voice is just as unreferenced, but lies in a protected
  // root inside the artifact folder and is passed over.
  EXPECT_EQ(disk_census::clear_unreferenced_artifacts().at("deleted_files"), 1);
  EXPECT_EQ(test::read_text(test::voice_library_dir() / "designed" / "voice_d" / "reference.wav"),
            "voice");
  EXPECT_FALSE(fs::exists(artifacts() / "loose.wav"));

  const fs::path own_voices = test::managed_home().root() / "voices-own";
  // Moves the voice library out of the artifact folder, so that one of the cases can name a
  // protected root as the artifact folder itself.
  test::ScopedEnvironment own({{"ONDARA_VOICE_LIBRARY_DIR", own_voices.string()}});
  struct Case {
    fs::path artifact_root;
    bool refused;
  };
  // The home, the root of the test tree and "/" hold much besides artifacts, and the cache and
  // data folders are refused as well. The state, runtime and voice folders are protected roots,
  // yet naming one of them is no ground for refusal.
  const Case cases[] = {
      {test::managed_home().home(), true},
      {test::managed_home().root(), true},
      {fs::path("/"), true},
      {test::managed_home().cache_dir(), true},
      {test::managed_home().data_home(), true},
      {test::managed_home().state_dir(), false},
      {test::runtime_dir(), false},
      {own_voices, false},
      {test::managed_home().artifact_dir(), false},
  };
  for (const Case& c : cases) {
    // Only the check runs in these cases and not the clearing, since they name folders such as "/"
    // and the home.
    test::ScopedEnvironment moved({{"ONDARA_ARTIFACT_DIR", c.artifact_root.string()}});
    if (!c.refused) {
      EXPECT_NO_THROW(disk_census::ensure_managed_roots_are_own()) << c.artifact_root;
      continue;
    }
    try {
      disk_census::ensure_managed_roots_are_own();
      ADD_FAILURE() << "no refusal for " << c.artifact_root;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "artifact_root_unsafe");
      // The code and the status of 409 are part of the contract, as a caller can act on them, so
      // the type of the exception alone is not enough.
      EXPECT_EQ(error.status_code(), 409);
    }
  }
}

// ---- Maintenance run ----

TEST(DiskJanitorTest, AFailingStepIsLoggedAndTheNextRuns) {
  test::LogCapture capture;
  std::vector<std::string> ran;
  // The step in the middle throws, and the last must run all the same. The order of the names
  // shows that the steps run one after another as listed.
  disk_janitor::run_steps({{"first", [&] { ran.push_back("first"); }},
                           {"broken", [&] { throw std::runtime_error("database is locked"); }},
                           {"last", [&] { ran.push_back("last"); }}});
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
  const auto messages = capture.messages();
  // Counts the messages as well as checking the text, so a failure logged twice, or logged for a
  // step that succeeded, is noticed too.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("storage.maintenance_failed") != std::string::npos;
                          }),
            1);
  EXPECT_TRUE(capture.contains(
      "storage.maintenance_failed step=broken error=runtime_error: database is locked"));
}

TEST(DiskJanitorTest, AStoreThatCannotBeObtainedEndsTheRunAndTheThread) {
  test::LogCapture capture;
  // Atomic because the maintenance thread changes both counters while the test's own thread reads
  // them.
  std::atomic<int> attempts = 0;
  std::atomic<int> steps = 0;
  const disk_janitor::Step no_store{"state_store",
                                    [] { throw std::runtime_error("unable to open database"); }};
  const std::vector<disk_janitor::Step> later{{"request_audits", [&] { ++steps; }}};
  // Counts live threads by name. This is how the test learns that the thread has ended by itself,
  // before stop() is called.
  const auto live = [] {
    const auto names = threads::live_thread_names();
    return std::count(names.begin(), names.end(), "ondara-storage-retention");
  };
  testing::internal::CaptureStderr();
  // With a pause of 0.01 seconds a thread that survived the failure would soon run again. An
  // attempt count of exactly 1 is therefore evidence that it ended.
  disk_janitor::DiskJanitorThread thread(0.01, [&] {
    ++attempts;
    disk_janitor::run_disk_janitor(no_store, later);
  });
  thread.start();
  // Waiting for an attempt first matters: before the thread has started, no thread of that name is
  // alive either, and the condition would hold too early.
  const bool ended = test::eventually([&] { return attempts > 0 && live() == 0; });
  thread.stop();
  // Read after stop(), so that no output of the thread can still follow. The failure reaches
  // standard error with the thread's name and the type of the error.
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(steps, 0);
  EXPECT_THAT(written, testing::HasSubstr("ondara-storage-retention: runtime_error: unable to "
                                          "open database"));
  EXPECT_FALSE(capture.contains("storage.maintenance_completed"));
}

TEST(DiskJanitorTest, ARunThatWentThroughItsStepsLogsItsCompletion) {
  test::LogCapture capture;
  std::vector<std::string> ran;
  // The difference from the test above is where the failure sits. A failing first step, which
  // obtains the store, ends the run, while a failing later step is passed over and the completion
  // is still logged.
  disk_janitor::run_disk_janitor({"state_store", [&] { ran.push_back("state_store"); }},
                                 {{"broken", [] { throw std::runtime_error("disk I/O error"); }},
                                  {"last", [&] { ran.push_back("last"); }}});
  EXPECT_EQ(ran, (std::vector<std::string>{"state_store", "last"}));
  EXPECT_TRUE(capture.contains("storage.maintenance_completed"));
}

}  // namespace
}  // namespace ondara::sidecar
