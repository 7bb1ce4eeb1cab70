/*
 * Runs PathWatch against real files in temporary homes. The first test drives a table of cases:
 * each prepares a folder, starts a watch on one path, makes one kind of change and checks whether
 * unchanged() turns false. The second test checks resources instead: it counts this process's
 * inotify instances on a file through /proc while a hundred watches live and after they are
 * dropped. The order inside a case matters, since whatever happens before add() must not count as
 * a change.
 */
#include "ondara_sidecar/support/path_watch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::path_watch {
namespace {

namespace fs = std::filesystem;
using test::write_text;

// One row of the table. `before` builds the starting state and runs ahead of add(); `change` runs
// once the watch has reported unchanged. `noticed` is the negation of what unchanged() must return
// afterwards.
struct WatchCase {
  const char* name;
  const char* watched;  // relative to the case's folder
  std::function<void(const fs::path&)> before;
  std::function<void(const fs::path&)> change;
  bool noticed;
};

void link(const fs::path& target, const fs::path& at) { fs::create_directory_symlink(target, at); }

TEST(PathWatch, NoticesEveryChangeToWhatAPathNamesAndNothingBeside) {
  const WatchCase cases[] = {
      {"file rewritten in place with the same size", "a/file",
       [](const fs::path& root) { write_text(root / "a/file", "one"); },
       [](const fs::path& root) { write_text(root / "a/file", "two"); }, true},
      {"file replaced by a rename over it", "a/file",
       [](const fs::path& root) { write_text(root / "a/file", "one"); },
       [](const fs::path& root) {
         // The new content is written under another name first, so the watched name passes to a
         // different inode in one step and the old file is never written to.
         write_text(root / "a/file.new", "two");
         fs::rename(root / "a/file.new", root / "a/file");
       },
       true},
      {"file touched", "a/file", [](const fs::path& root) { write_text(root / "a/file", "one"); },
       [](const fs::path& root) { ::chmod((root / "a/file").c_str(), 0600); }, true},
      {"absent file created with its folders", "a/b/file", [](const fs::path&) {},
       [](const fs::path& root) { write_text(root / "a/b/file", "one"); }, true},
      {"folder gains an entry renamed into it", "snapshots",
       [](const fs::path& root) {
         // The entry is made in a staging folder before the watch starts, so the rename is the
         // only thing that happens to the watched folder.
         fs::create_directories(root / "snapshots");
         fs::create_directories(root / "staging/x");
       },
       [](const fs::path& root) { fs::rename(root / "staging/x", root / "snapshots/x"); }, true},
      {"folder loses an entry", "snapshots",
       [](const fs::path& root) { fs::create_directories(root / "snapshots/x"); },
       [](const fs::path& root) { fs::remove(root / "snapshots/x"); }, true},
      {"folder on the way renamed", "a/b/file",
       [](const fs::path& root) { write_text(root / "a/b/file", "one"); },
       [](const fs::path& root) { fs::rename(root / "a", root / "c"); }, true},
      {"link on the way pointed elsewhere", "link/file",
       [](const fs::path& root) {
         // Both targets exist from the start, and only the link between root and file changes
         // later. Neither "one/file" nor "two/file" is touched by the change.
         write_text(root / "one/file", "one");
         write_text(root / "two/file", "two");
         link(root / "one", root / "link");
       },
       [](const fs::path& root) {
         // Renaming a finished link over the old one swaps it in a single step, so "link/file"
         // resolves at every moment, first to one/file and then to two/file.
         link(root / "two", root / "link.new");
         fs::rename(root / "link.new", root / "link");
       },
       true},
      {"file behind a link rewritten", "link/file",
       [](const fs::path& root) {
         write_text(root / "one/file", "one");
         link(root / "one", root / "link");
       },
       [](const fs::path& root) { write_text(root / "one/file", "two"); }, true},
      {"sibling entries changed", "a/file",
       [](const fs::path& root) { write_text(root / "a/file", "one"); },
       [](const fs::path& root) {
         // These entries appear in the very folders the watched path runs through, a and the
         // case's root, so folder events do occur. They must not count, because a/file still names
         // the same untouched file.
         write_text(root / "a/other", "x");
         write_text(root / "unrelated", "x");
         fs::create_directories(root / "b");
       },
       false},
  };
  for (const WatchCase& watch_case : cases) {
    SCOPED_TRACE(watch_case.name);
    // Each case gets its own home, so files left by one case cannot disturb the next.
    test::TempEngineHome home;
    const fs::path root = home.root() / "case";
    fs::create_directories(root);
    watch_case.before(root);
    PathWatch watch;
    ASSERT_TRUE(watch.add(root / watch_case.watched));
    ASSERT_TRUE(watch.usable());
    EXPECT_TRUE(watch.unchanged());
    watch_case.change(root);
    EXPECT_EQ(watch.unchanged(), !watch_case.noticed);
    EXPECT_EQ(watch.unchanged(), !watch_case.noticed);  // a change stays seen
  }
}

// The inotify instances of this process that watch `path`, found by its inode and device in the
// watch lines of /proc/self/fdinfo. Instances that other tests dropped and the background closer
// has not closed yet watch other files, so they do not count.
std::size_t instances_watching(const fs::path& path) {
  struct stat info {};
  // A path that cannot be looked up gives 0, the same as a file nobody watches, so the file must
  // still exist when a caller waits for 0.
  if (::stat(path.c_str(), &info) != 0) return 0;
  std::ostringstream watch_line;  // the kernel's dev_t keeps the minor number in 20 bits
  // Builds the text as the kernel prints it, in hex. Device major 8, minor 1 becomes (8 << 20) |
  // 1, printed as 800001. The trailing space keeps this from matching a longer device number that
  // begins with the same digits.
  watch_line << std::hex << " ino:" << info.st_ino
             << " sdev:" << ((major(info.st_dev) << 20) | minor(info.st_dev)) << ' ';
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor can vanish between listing and reading. With the error code, read_symlink then
    // gives an empty path, which does not match, instead of throwing.
    if (fs::read_symlink(entry.path(), error).string() != "anon_inode:inotify") continue;
    std::ifstream fdinfo("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(fdinfo, line);) {
      if (line.starts_with("inotify ") && line.find(watch_line.str()) != std::string::npos) {
        // An instance counts once, even if several of its watch lines match.
        ++count;
        break;
      }
    }
  }
  return count;
}

TEST(PathWatch, ADroppedWatchClosesItsInstanceAlsoWhenManyGoAtOnce) {
  test::TempEngineHome home;
  const fs::path file = home.root() / "file";
  test::write_text(file, "one");
  {
    // More than the closer keeps waiting, so some are closed by the caller itself.
    std::vector<std::unique_ptr<PathWatch>> watches;
    for (int i = 0; i < 100; ++i) {
      watches.push_back(std::make_unique<PathWatch>());
      ASSERT_TRUE(watches.back()->add(file));
    }
    // Exactly 100 means that every PathWatch holds an inotify instance of its own.
    EXPECT_EQ(instances_watching(file), 100u);
  }
  // Closing may finish on the background closer after the destructors return, so the count is
  // polled, not read once. The file still exists here, so 0 really means that no instance watches
  // it.
  EXPECT_TRUE(test::eventually([&] { return instances_watching(file) == 0; }))
      << instances_watching(file) << " still open";
}

}  // namespace
}  // namespace ondara::sidecar::path_watch
