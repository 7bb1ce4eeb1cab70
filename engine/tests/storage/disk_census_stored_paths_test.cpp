// How the unreferenced-artifact clearing resolves the paths rows store: an empty path and links
// whose target is gone.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ondara::sidecar
