// Pruning of obsolete bytecode: only tagged regular files whose source is gone, never through a
// link, never a folder; a dry run counts what a real run removes; a file changed between its two
// status reads stays.

#include "ondara_sidecar/runtimes/cache_prune.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::sidecar::cache_prune {
namespace {

namespace fs = std::filesystem;

class CachePruneTest : public ::testing::Test {
 protected:
  fs::path root() const { return home_.cache_dir() / "python-bytecode.noindex"; }
  fs::path sources() const { return home_.root() / "src"; }
  // The bytecode path of the source `sources()/name` in `tree`.
  fs::path bytecode(const std::string& tagged, const fs::path& tree = {}) const {
    return (tree.empty() ? root() : tree) / sources().relative_path() / tagged;
  }
  fs::path put(const std::string& tagged, const std::string& content = "code") const {
    const fs::path file = bytecode(tagged);
    test::write_text(file, content);
    return file;
  }

  test::TempEngineHome home_;
  test::ScopedEnvironment cache_{{{"ONDARA_CACHE_DIR", home_.cache_dir().string()}}};
};

TEST_F(CachePruneTest, KeepsBytecodeWhoseSourceExistsAndRemovesTheRest) {
  test::write_text(sources() / "kept.py", "");
  const fs::path kept = put("kept.cpython-311.pyc");
  const fs::path gone = put("gone.cpython-311.pyc", "12345");
  const fs::path optimised = put("opt.cpython-312.opt-2.pyc", "12");
  // Two tags: the source is "twice.cpython-311.py", which exists.
  test::write_text(sources() / "twice.cpython-311.py", "");
  const fs::path twice = put("twice.cpython-311.cpython-312.pyc");
  const PruneResult result = prune_obsolete_bytecode();
  EXPECT_EQ(result.files, 2);
  EXPECT_EQ(result.bytes, 7);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(twice));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(optimised));
  EXPECT_TRUE(fs::is_directory(gone.parent_path()));  // folders stay
}

TEST_F(CachePruneTest, FileDirectlyInTheRootBelongsToASourceAtTheTop) {
  test::write_text(root() / "surely-not-a-real-module-w24.cpython-312.opt-2.pyc", "x");
  EXPECT_EQ(prune_obsolete_bytecode().files, 1);
}

// A source name may hold any character but a line feed; one with a line feed is no tagged name.
TEST_F(CachePruneTest, SourceNamesWithControlCharactersOtherThanALineFeedAreMatched) {
  test::write_text(sources() / "kept\rone.py", "");
  const fs::path kept = put("kept\rone.cpython-311.pyc");
  const fs::path gone = put("gone\r\tone.cpython-311.pyc", "123");
  const fs::path line_feed = put("line\nfeed.cpython-311.pyc");
  const PruneResult result = prune_obsolete_bytecode();
  EXPECT_EQ(result.files, 1);
  EXPECT_EQ(result.bytes, 3);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(line_feed));
}

TEST_F(CachePruneTest, UntaggedNamesLinksAndFoldersAreNeverTouched) {
  std::vector<fs::path> untouched;
  for (const char* name :
       {"m.pyc", "m.cpython.pyc", "m.cpython-311.pyc.tmp", "m.cpython-311.PYC"}) {
    untouched.push_back(put(name));
  }
  fs::create_directories(bytecode("folder.cpython-311.pyc"));
  untouched.push_back(bytecode("folder.cpython-311.pyc"));
  test::write_text(home_.root() / "target", "t");
  fs::create_symlink(home_.root() / "target", bytecode("link.cpython-311.pyc"));
  untouched.push_back(bytecode("link.cpython-311.pyc"));
  // A linked subfolder is not entered.
  test::write_text(home_.root() / "elsewhere" / "x.cpython-311.pyc", "x");
  fs::create_directory_symlink(home_.root() / "elsewhere", root() / "linked");
  untouched.push_back(home_.root() / "elsewhere" / "x.cpython-311.pyc");
  EXPECT_EQ(prune_obsolete_bytecode().files, 0);
  for (const fs::path& path : untouched) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
}

TEST_F(CachePruneTest, ADanglingSourceLinkCountsAsMissing) {
  fs::create_directories(sources());
  fs::create_symlink(home_.root() / "nothing.py", sources() / "dangling.py");
  const fs::path file = put("dangling.cpython-311.pyc");
  EXPECT_EQ(prune_obsolete_bytecode().files, 1);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CachePruneTest, ASourceThatCannotBeExaminedKeepsItsBytecode) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::create_directories(sources() / "locked");
  const fs::path file = root() / (sources() / "locked").relative_path() / "m.cpython-311.pyc";
  test::write_text(file, "x");
  fs::permissions(sources() / "locked", fs::perms::none);
  const PruneResult result = prune_obsolete_bytecode();
  fs::permissions(sources() / "locked", fs::perms::owner_all);
  EXPECT_EQ(result.files, 0);
  EXPECT_TRUE(fs::exists(file));
}

// A plain file where a folder of the source path should be: the source cannot be examined (not
// "missing"), also for root, so the bytecode stays, in a dry run too.
TEST_F(CachePruneTest, ASourceBehindAPlainFileKeepsItsBytecode) {
  test::write_text(sources() / "plain", "not a folder");
  const fs::path file = root() / (sources() / "plain").relative_path() / "m.cpython-311.pyc";
  test::write_text(file, "x");
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removing" : "dry run");
    const PruneResult result = prune_obsolete_bytecode(remove);
    EXPECT_EQ(result.files, 0);
    EXPECT_EQ(result.bytes, 0);
    EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(CachePruneTest, RootsThatAreLinksOrMissingGiveZero) {
  EXPECT_EQ(prune_obsolete_bytecode().files, 0);  // neither root
  test::write_text(home_.root() / "real" / sources().relative_path() / "m.cpython-311.pyc", "x");
  fs::create_directories(home_.cache_dir());
  fs::create_directory_symlink(home_.root() / "real", root());
  EXPECT_EQ(prune_obsolete_bytecode().files, 0);
  fs::remove(root());
  test::write_text(root(), "a file");
  EXPECT_EQ(prune_obsolete_bytecode().files, 0);
}

TEST_F(CachePruneTest, DryRunCountsWhatARealRunRemovesAndBothRootsAdd) {
  put("a.cpython-311.pyc", "123");
  test::write_text(bytecode("b.cpython-39.pyc", home_.cache_dir() / "python-bytecode"), "45");
  const PruneResult dry = prune_obsolete_bytecode(false);
  EXPECT_EQ(dry.files, 2);
  EXPECT_EQ(dry.bytes, 5);
  EXPECT_TRUE(fs::exists(bytecode("a.cpython-311.pyc")));
  const PruneResult real = prune_obsolete_bytecode();
  EXPECT_EQ(real.files, dry.files);
  EXPECT_EQ(real.bytes, dry.bytes);
  EXPECT_EQ(prune_obsolete_bytecode().files, 0);
}

TEST_F(CachePruneTest, AFileSwappedBetweenTheStatusReadsStays) {
  const fs::path file = put("swapped.cpython-311.pyc", "old");
  const fs::path replacement = home_.root() / "replacement";
  test::write_text(replacement, "a new file");
  const PruneResult result = detail::prune_root(
      root(), true, [&](int, const std::string&) { fs::rename(replacement, file); });
  EXPECT_EQ(result.files, 0);
  EXPECT_EQ(test::read_text(file), "a new file");
}

TEST_F(CachePruneTest, AFileWhoseSourceReturnsBeforeTheRemovalStays) {
  const fs::path file = put("back.cpython-311.pyc");
  const PruneResult result = detail::prune_root(
      root(), true, [&](int, const std::string&) { test::write_text(sources() / "back.py", ""); });
  EXPECT_EQ(result.files, 0);
  EXPECT_TRUE(fs::exists(file));
}

// The folder names of `folder` in the order the system lists them.
std::vector<std::string> listed_folders(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(folder.c_str());
  while (const dirent* entry = stream ? ::readdir(stream) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && fs::is_directory(folder / name)) names.push_back(name);
  }
  if (stream) ::closedir(stream);
  return names;
}

// While pinned, the process may open just one more descriptor: a folder then opens, but its
// listing (which needs a second descriptor) fails.
class DescriptorPin {
 public:
  DescriptorPin() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorPin() { release(); }
  DescriptorPin(const DescriptorPin&) = delete;
  DescriptorPin& operator=(const DescriptorPin&) = delete;
  void pin() {
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  void release() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(CachePruneTest, AFolderThatOpensButCannotBeListedEndsTheWalkOfItsRoot) {
  // Two folders, each with obsolete bytecode of its own and below it in "deep".
  const fs::path tree = home_.root() / "tree";
  for (const char* folder : {"a", "b"}) {
    test::write_text(tree / folder / (std::string(folder) + ".cpython-311.pyc"), "12");
    test::write_text(tree / folder / "deep" / "d.cpython-311.pyc", "345");
  }
  const std::vector<std::string> order = listed_folders(tree);
  ASSERT_EQ(order.size(), 2u);
  const std::string first = order[0];
  const std::string second = order[1];
  // The first folder's own file pins the descriptors, so its "deep" opens and cannot be listed;
  // any later file lifts the pin again.
  DescriptorPin descriptors;
  const PruneResult result = detail::prune_root(tree, true, [&](int, const std::string& name) {
    if (name == first + ".cpython-311.pyc") {
      descriptors.pin();
    } else {
      descriptors.release();
    }
  });
  descriptors.release();
  EXPECT_EQ(result.files, 1);
  EXPECT_EQ(result.bytes, 2);
  EXPECT_FALSE(fs::exists(tree / first / (first + ".cpython-311.pyc")));
  EXPECT_TRUE(fs::exists(tree / first / "deep" / "d.cpython-311.pyc"));
  EXPECT_TRUE(fs::exists(tree / second / (second + ".cpython-311.pyc")));
  EXPECT_TRUE(fs::exists(tree / second / "deep" / "d.cpython-311.pyc"));
}

}  // namespace
}  // namespace ondara::sidecar::cache_prune
