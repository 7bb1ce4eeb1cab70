// What spares a file in the engine cache and what is offered from it: path keys, in process on
// temporary trees.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ondara_sidecar/storage/disk_census.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using disk_census::detail::_normalize_path_key;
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

}  // namespace
}  // namespace ondara::sidecar
