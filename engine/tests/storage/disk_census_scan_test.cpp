// The unreferenced-artifact scan's row side and file rules: which rows and files it lists, in
// which order and how often, in process on temporary trees.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;

using test::age;
using test::artifact_id;
using test::plant;

class DiskCensusScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    outside_ = test::managed_home().root() / "scan-outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
  }
  void TearDown() override { fs::remove_all(outside_); }

  static fs::path artifacts() { return test::managed_home().artifact_dir(); }

  fs::path outside_;
};

// One "../" per component of `home`, then `path` without its leading slash.
std::string home_relative(const fs::path& home, const fs::path& path) {
  std::string text;
  for (const auto& part : home.relative_path()) {
    if (!part.empty()) text += "../";
  }
  return text + path.relative_path().string();
}

// Each case plants its rows and files; the records are compared in order (walked files' rows
// first, in walk order, then the other rows as stored), the paths sorted, repeats kept.
// The lowest id is a row without a file stored first, so that a row listed from the second pass
// follows it and one matched to a walked file comes before it.
TEST_F(DiskCensusScanTest, RowsAndFilesListedOnceByTheirRules) {
  const std::string anchor = artifact_id(0);
  struct Case {
    std::string name;
    std::function<void(const fs::path& outside)> plant_case;
    std::vector<std::string> records;
    // Paths relative to the artifact folder, or absolute.
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases{
      {"a file matched to the row of its stem, whose stored path is another",
       [](const fs::path&) {
         test::add_artifact(artifact_id(1), artifacts() / "elsewhere" / "other.wav", std::nullopt);
         plant(artifacts() / (artifact_id(1) + ".wav"));
       },
       {artifact_id(1), anchor},
       {artifact_id(1) + ".wav"}},
      {"a file named after an id a job's result names, whose row's path is another",
       [](const fs::path&) {
         test::add_artifact(artifact_id(8), artifacts() / "elsewhere" / "eight.wav", std::nullopt);
         test::add_job("job_named", "completed", 0.0,
                       nlohmann::ordered_json{{"artifact", {{"id", artifact_id(8)}}}});
         plant(artifacts() / (artifact_id(8) + ".wav"));
       },
       {anchor},
       {}},
      {"a row whose path lies in a protected root",
       [](const fs::path&) {
         test::add_artifact(artifact_id(2), test::voice_library_dir() / "kept.wav");
         test::add_artifact(artifact_id(3), persistence::state_root() / "gone.wav", std::nullopt);
       },
       {anchor},
       {}},
      {"a row found by two walked files, by path and by stem",
       [](const fs::path&) {
         test::add_artifact(artifact_id(4), artifacts() / "four.wav");
         plant(artifacts() / "sub" / (artifact_id(4) + ".wav"));
       },
       {artifact_id(4), anchor},
       {"four.wav", "sub/" + artifact_id(4) + ".wav"}},
      {"a row stored in another letter case than its file",
       [](const fs::path&) {
         test::add_artifact(artifact_id(5), artifacts() / "FIVE.wav", std::nullopt);
         plant(artifacts() / "five.wav");
       },
       {anchor, artifact_id(5)},
       {"five.wav"}},
      {"a missing artifact folder, its rows still listed",
       [](const fs::path& outside) {
         fs::remove_all(artifacts());
         test::add_artifact(artifact_id(6), artifacts() / "six.wav", std::nullopt);
         test::add_artifact(artifact_id(7), outside / "seven.wav");
       },
       {anchor, artifact_id(6), artifact_id(7)},
       {"/seven.wav"}},
      {"database files in any letter case, and only by their last suffix",
       [](const fs::path&) {
         for (const char* name : {"a.db", "b.DB", "c.Sqlite3", "d.sqlite3", "e.wav.Db"}) {
           plant(artifacts() / name);
         }
         plant(artifacts() / "f.sqlite3.wav");
       },
       {anchor},
       {"f.sqlite3.wav"}},
      {"young files of both audiobook folders, and only of those",
       [](const fs::path&) {
         for (const char* folder : {"audiobooks", "audiobook-exports", "audiobooks-other"}) {
           plant(artifacts() / folder / "young.wav");
           age(artifacts() / folder / "young.wav", 23 * 3600);
           plant(artifacts() / folder / "old.wav");
           age(artifacts() / folder / "old.wav", 25 * 3600);
         }
       },
       {anchor},
       {"audiobook-exports/old.wav", "audiobooks-other/old.wav", "audiobooks-other/young.wav",
        "audiobooks/old.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::reset_managed_state();
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    fs::create_directories(artifacts());
    test::add_artifact(anchor, artifacts() / "anchor-gone.wav", std::nullopt);
    c.plant_case(outside_);
    const fs::path root = fs::weakly_canonical(artifacts());
    std::vector<std::string> expected_paths;
    for (const std::string& path : c.paths) {
      expected_paths.push_back(path.starts_with('/') ? fs::canonical(outside_).string() + path
                                                     : (root / path).string());
    }
    std::sort(expected_paths.begin(), expected_paths.end());

    const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
    std::vector<std::string> records;
    for (const auto& record : scan.records) records.push_back(record.id);
    EXPECT_EQ(records, c.records);
    std::vector<std::string> paths = scan.paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, expected_paths);
  }
}

// A row stored under an account's home folder ("~name/…") lists its file, as its path key
// expands it.
TEST_F(DiskCensusScanTest, ARowStoredUnderAnAccountsHomeListsItsFile) {
  const passwd* account = ::getpwuid(::geteuid());
  if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
    GTEST_SKIP() << "this process's account has no home folder";
  }
  plant(outside_ / "named.wav");
  const std::string stored = "~" + std::string(account->pw_name) + "/" +
                             home_relative(fs::path(account->pw_dir), outside_ / "named.wav");
  test::add_artifact(artifact_id(1), stored, std::nullopt);

  const auto scan = disk_census::_unreferenced_artifact_records_and_paths(test::managed_store());
  ASSERT_EQ(scan.records.size(), 1U);
  EXPECT_EQ(scan.records[0].path, stored);
  EXPECT_EQ(scan.paths, std::vector<std::string>{fs::canonical(outside_ / "named.wav").string()});
}

}  // namespace
}  // namespace ondara::sidecar
