// How the unreferenced-artifact clearing resolves the paths rows store: an empty path, links
// whose target is gone, and a file the clearing may not delete.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ondara_sidecar/storage/disk_census.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;

class StoredPathClearingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    outside_ = test::managed_home().root() / "outside-stored";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
  }
  void TearDown() override { fs::remove_all(outside_); }

  fs::path artifacts() const { return test::managed_home().artifact_dir(); }

  fs::path outside_;
};

// Each row's stored path resolves as any path does: the empty one to the working folder, a link
// to its target even when that is gone. Only a row that resolves inside the artifact folder and
// names nothing there goes; the clearing goes on past the others and still takes a loose file.
TEST_F(StoredPathClearingTest, RowsGoOnlyWhenTheirResolvedPathIsMissingInsideTheArtifactFolder) {
  const fs::path working = fs::current_path();
  ASSERT_FALSE(working == artifacts() || working.string().starts_with(artifacts().string() + "/"))
      << "the working folder must lie outside the artifact folder";
  fs::create_directories(artifacts());
  fs::create_symlink(outside_ / "gone.wav", artifacts() / "to_outside.wav");
  fs::create_symlink(artifacts() / "gone_inside.wav", artifacts() / "to_inside.wav");
  const struct {
    const char* id;
    fs::path stored;
    bool kept;
  } cases[] = {{"art_empty", "", true},
               {"art_link_out", artifacts() / "to_outside.wav", true},
               {"art_link_in", artifacts() / "to_inside.wav", false},
               {"art_missing", artifacts() / "missing.wav", false}};
  for (const auto& c : cases) test::add_artifact(c.id, c.stored, std::nullopt);
  test::plant(artifacts() / "loose.wav", "loose");
  test::age(artifacts() / "loose.wav", 60);

  const auto result = disk_census::_clear_unreferenced_artifacts_locked(0);
  EXPECT_GE(result.at("deleted_files").get<int>(), 1);
  EXPECT_FALSE(fs::exists(artifacts() / "loose.wav"));
  for (const auto& c : cases) {
    EXPECT_EQ(test::managed_store().get_artifact(c.id).has_value(), c.kept) << c.id;
  }
  EXPECT_TRUE(fs::is_symlink(artifacts() / "to_outside.wav"));
}

// With the working folder inside the artifact folder, a row whose stored path is empty names that
// folder, which exists: the clearing keeps the row, at any age, and the folder.
TEST_F(StoredPathClearingTest, AnEmptyPathNamesAWorkingFolderInsideTheArtifactFolder) {
  const fs::path working = artifacts() / "working";
  fs::create_directories(working);
  const fs::path before = fs::current_path();
  fs::current_path(working);
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{before};
  test::add_artifact("art_empty", "", std::nullopt);
  test::add_artifact("art_missing", artifacts() / "missing.wav", std::nullopt);
  for (const std::int64_t min_age : {std::int64_t{604800}, std::int64_t{0}}) {
    (void)disk_census::_clear_unreferenced_artifacts_locked(min_age);
    EXPECT_TRUE(test::managed_store().get_artifact("art_empty")) << min_age;
    EXPECT_TRUE(fs::is_directory(working)) << min_age;
  }
  EXPECT_FALSE(test::managed_store().get_artifact("art_missing"));
}

// A file the clearing may not delete adds nothing to the counts and keeps its row; the other
// files still go. Permissions do not hold back root, so the case needs an ordinary user.
TEST_F(StoredPathClearingTest, AFileThatCannotBeDeletedKeepsItsRowAndTheOthersStillGo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes regardless of folder permissions";
  const fs::path locked = artifacts() / "locked";
  const fs::path held = locked / "held.wav";
  test::add_artifact("art_held", held, std::string(50, 'h'));
  test::plant(artifacts() / "loose.wav", std::string(7, 'l'));
  test::age(artifacts() / "loose.wav", 60);
  test::age(held, 60);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

  const auto result = disk_census::_clear_unreferenced_artifacts_locked(0);
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(result.at("deleted_files"), 1);
  EXPECT_EQ(result.at("deleted_bytes"), 7);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(test::managed_store().get_artifact("art_held"));
  EXPECT_FALSE(fs::exists(artifacts() / "loose.wav"));
}

}  // namespace
}  // namespace ondara::sidecar
