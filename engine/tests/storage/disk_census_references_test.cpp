// What spares a file in the engine cache and what is offered from it: path keys, the temporary
// clean-up's references (unfinished jobs, media edits, pins) and the legacy renderer files, in
// process on temporary trees.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/storage/disk_census_detail.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using disk_census::detail::_normalize_path_key;
using test::age;
using test::kDay;
using test::plant;

class DiskCensusReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    scratch_ = test::managed_home().root() / "references";
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path cache() const { return test::managed_home().cache_dir(); }

  fs::path scratch_;
};

// One "../" per component of `home`, then `path` without its leading slash: joined to `home`,
// the text leads back to `path`.
std::string via_parent_folders(const fs::path& home, const fs::path& path) {
  std::string text;
  for (const auto& part : home.relative_path()) {
    if (!part.empty()) text += "../";
  }
  return text + path.relative_path().string();
}

// Both spellings of the home folder give the key of the plain path, whether the path resolves or
// runs through a link loop (then the expanded text, unresolved).
TEST_F(DiskCensusReferencesTest, HomeSpellingsGiveThePlainPathsKey) {
  const fs::path home = test::managed_home().home();
  fs::create_directories(home);
  const fs::path loop = scratch_ / "loop";
  fs::create_symlink("loop", loop);
  plant(scratch_ / "plain.wav");

  struct Case {
    std::string spelled;
    std::string key;
  };
  std::vector<Case> cases{
      {"~/../references-missing/x.wav",
       _normalize_path_key((home.parent_path() / "references-missing" / "x.wav").string())},
      {"~/" + via_parent_folders(home, scratch_ / "plain.wav"),
       _normalize_path_key((scratch_ / "plain.wav").string())},
      {"~/" + via_parent_folders(home, loop / "x.wav"),
       home.string() + "/" + via_parent_folders(home, loop / "x.wav")},
  };
  // "~name": the account of this process, whose home folder is outside the test's.
  if (const passwd* account = ::getpwuid(::geteuid()); account && account->pw_dir) {
    std::string own = account->pw_dir;
    while (!own.empty() && own.back() == '/') own.pop_back();
    const std::string prefix = "~" + std::string(account->pw_name) + "/";
    const fs::path own_home = own.empty() ? fs::path("/") : fs::path(own);
    cases.push_back({prefix + via_parent_folders(own_home, scratch_ / "plain.wav"),
                     _normalize_path_key((scratch_ / "plain.wav").string())});
    cases.push_back({prefix + via_parent_folders(own_home, loop / "x.wav"),
                     own + "/" + via_parent_folders(own_home, loop / "x.wav")});
  }
  for (const Case& c : cases) EXPECT_EQ(_normalize_path_key(c.spelled), c.key) << c.spelled;
  EXPECT_EQ(_normalize_path_key("~/" + via_parent_folders(home, scratch_ / "plain.wav")),
            fs::canonical(scratch_ / "plain.wav").string());
}

// The keys made for many paths at once equal the keys made one by one, before and after a folder
// is listed for its links: plain and missing names, links to a file, to a folder, dangling and
// looping ones, names below a linked or looping folder, home, relative and dotted spellings.
TEST_F(DiskCensusReferencesTest, KeysForManyPathsAtOnceAreThePathKeys) {
  const fs::path home = test::managed_home().home();
  fs::create_directories(home);
  const fs::path many = scratch_ / "many";
  for (int n = 0; n < 20; ++n) plant(many / ("file-" + std::to_string(n) + ".wav"));
  plant(scratch_ / "target.wav");
  fs::create_directories(scratch_ / "real");
  plant(scratch_ / "real" / "inner.wav");
  fs::create_symlink(scratch_ / "target.wav", many / "to-file.wav");
  fs::create_symlink(scratch_ / "real", many / "to-folder");
  fs::create_symlink(scratch_ / "gone.wav", many / "dangling.wav");
  fs::create_symlink("loop.wav", many / "loop.wav");
  fs::create_symlink(scratch_ / "real", scratch_ / "linked");
  fs::create_symlink("looped", scratch_ / "looped");

  std::vector<std::string> paths;
  for (int n = 0; n < 20; ++n)
    paths.push_back((many / ("file-" + std::to_string(n) + ".wav")).string());
  for (const char* name : {"to-file.wav", "to-folder", "dangling.wav", "loop.wav", "missing.wav",
                           "to-folder/inner.wav"}) {
    paths.push_back((many / name).string());
  }
  for (const std::string& path :
       {(scratch_ / "linked" / "inner.wav").string(), (scratch_ / "looped" / "x.wav").string(),
        (scratch_ / "missing" / "x.wav").string(), many.string() + "//file-1.wav",
        many.string() + "/../many/file-2.wav", many.string() + "/.", many.string() + "/..",
        many.string() + "/", std::string("/"), std::string("/x-missing"), std::string("~"),
        "~/" + via_parent_folders(home, many / "file-3.wav"), std::string("relative/x.wav"),
        std::string("")}) {
    paths.push_back(path);
  }
  disk_census::detail::PathKeyer keyer;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : paths) {
      EXPECT_EQ(keyer.key(path), _normalize_path_key(path)) << path << " round " << round;
    }
  }
}

// A project's file named through a link loop keys as its text, as any other reference does: the
// references, the scan and the summary go on and spare the file the project names beside it.
TEST_F(DiskCensusReferencesTest, AProjectPathThroughALinkLoopKeysAsItsText) {
  const fs::path loop = scratch_ / "loop";
  fs::create_symlink("loop", loop);
  const fs::path artifacts = test::managed_home().artifact_dir();
  plant(artifacts / "chapter-2.wav");
  plant(artifacts / "loose.wav");
  const std::string looped = (loop / "chapter-1.wav").string();
  fs::create_directories(test::project_list_file().parent_path());
  test::write_text(test::project_list_file(),
                   R"([{"chapters": [{"audioPath": ")" + looped + R"("}, {"audioPath": ")" +
                       (artifacts / "chapter-2.wav").string() + R"("}]}])");

  const auto [keys, ids] = disk_census::_referenced_artifact_paths(test::managed_store());
  EXPECT_TRUE(keys.contains(looped));
  EXPECT_TRUE(keys.contains(_normalize_path_key((artifacts / "chapter-2.wav").string())));
  std::vector<std::string> listed;
  ASSERT_NO_THROW(listed = disk_census::list_unreferenced_artifact_paths());
  EXPECT_EQ(listed,
            std::vector<std::string>{_normalize_path_key((artifacts / "loose.wav").string())});
  ordered_json summary;
  ASSERT_NO_THROW(summary = disk_census::build_storage_summary());
  EXPECT_EQ(summary.at("unreferenced_artifacts").at("file_count"), 1);
}

// An unfinished job, of any status but the three final ones, spares every artifact it
// originated whatever its result, and what an object result names; a finished job of another
// task spares nothing. A list or a text stored as a result reads back as no result.
TEST_F(DiskCensusReferencesTest, UnfinishedJobsSpareTheirFilesInTheCache) {
  const fs::path temp = cache() / "temp";
  const double now = timefmt::unix_now();
  enum class Result { names_path, names_id, list, text, empty, absent };
  struct Case {
    std::string job;
    std::string status;
    Result result;
    bool open;
  };
  const std::vector<Case> cases{
      {"job_paused", "paused", Result::names_path, true},
      {"job_queued", "queued", Result::names_id, true},
      {"job_waiting", "waiting", Result::list, true},
      {"job_text", "processing", Result::text, true},
      {"job_empty", "processing", Result::empty, true},
      {"job_absent", "queued", Result::absent, true},
      {"job_done", "completed", Result::names_path, false},
      {"job_failed", "failed", Result::names_id, false},
      {"job_canceled", "canceled", Result::empty, false},
  };
  const auto named = [&](const Case& c) { return temp / (c.job + "-named.wav"); };
  const auto originated = [&](const Case& c) { return temp / (c.job + "-own.wav"); };
  const auto by_id = [&](const Case& c) { return temp / (c.job + "-by-id.wav"); };
  for (const Case& c : cases) {
    const std::string path = named(c).string();
    const ordered_json artifact{{"path", path}};
    std::optional<ordered_json> result;
    switch (c.result) {
      case Result::names_path:
        result = ordered_json{{"artifact", artifact}};
        break;
      case Result::names_id:
        result = ordered_json{{"artifact", {{"id", "art_id_" + c.job}}}};
        break;
      case Result::list:
        result = ordered_json::array({ordered_json{{"artifact", artifact}}});
        break;
      case Result::text:
        result = ordered_json(path);
        break;
      case Result::empty:
        result = ordered_json::object();
        break;
      case Result::absent:
        break;
    }
    test::add_job(c.job, c.status, now - 400 * kDay, result);
    plant(named(c));
    test::add_artifact("art_own_" + c.job, originated(c), "own", c.job);
    test::add_artifact("art_id_" + c.job, by_id(c), "by id");
  }
  disk_census::delete_managed_temporary_files();
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(originated(c)), c.open) << c.job;
    EXPECT_EQ(fs::exists(named(c)), c.open && c.result == Result::names_path) << c.job;
    EXPECT_EQ(fs::exists(by_id(c)), c.open && c.result == Result::names_id) << c.job;
  }
}

// The legacy scan offers only old regular files under a renderer's name, directly in the cache's
// own "media-edits" folder: not through a linked folder, not from a missing one, and not a folder
// or a link under such a name.
TEST_F(DiskCensusReferencesTest, LegacyScanRefusesLinksFoldersAndAMissingFolder) {
  const fs::path folder = disk_census::_cache_root() / "media-edits";
  const auto renderer_name = [](char digit) {
    return "media-edit-" + std::string(32, digit) + ".mp4";
  };
  const auto old_file = [](const fs::path& file) {
    plant(file);
    age(file, 8 * kDay);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::set<std::string> offered;
  };
  const std::vector<Case> cases{
      {"a missing folder", [] {}, {}},
      {"a folder that is a file", [&] { plant(folder); }, {}},
      {"a linked folder",
       [&] {
         old_file(scratch_ / "elsewhere" / renderer_name('a'));
         fs::create_directories(folder.parent_path());
         fs::create_symlink(scratch_ / "elsewhere", folder);
       },
       {}},
      {"a folder and a link under renderer names beside a file",
       [&] {
         old_file(folder / renderer_name('a'));
         fs::create_directories(folder / renderer_name('b'));
         age(folder / renderer_name('b'), 8 * kDay);
         old_file(scratch_ / "target.mp4");
         fs::create_symlink(scratch_ / "target.mp4", folder / renderer_name('c'));
         fs::create_symlink(scratch_ / "gone.mp4", folder / renderer_name('d'));
       },
       {renderer_name('a')}},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::remove_all(scratch_ / "elsewhere");
    c.make();
    std::set<std::string> offered;
    for (const auto& path : disk_census::_legacy_media_cache_orphans()) {
      EXPECT_EQ(path.parent_path(), folder) << c.what;
      offered.insert(path.filename().string());
    }
    EXPECT_EQ(offered, c.offered) << c.what;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ondara::sidecar
