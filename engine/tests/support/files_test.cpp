/*
 * Exercises atomic writes, atomic copies and private folder creation on real files below a
 * temporary home. Most tests compare the published bytes, then list the folder to show that no
 * temporary file stayed behind. Failures are provoked by names that are too long, bad paths, a
 * folder moved during publication and a file size limit set in a forked child. Tests that depend
 * on the umask set it themselves and restore it, because it belongs to the whole process.
 */
#include "ondara_sidecar/support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine_home.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

std::vector<std::string> listed_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Recognises leftovers by the leading dot and the ".tmp" ending. If the temporary names took
// another form, the checks built on this would pass without testing anything.
std::vector<std::string> temporary_names_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& name : listed_names(folder)) {
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

std::string pattern_bytes(std::size_t size) {
  std::string data(size, '\0');
  // i = 1 gives 131 and i = 7 gives (917 + 1) & 0xff = 150. Without the i / 7 term the bytes would
  // repeat every 256, and a block dropped or swapped at a power-of-two offset could go unnoticed.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return data;
}

class FilesTest : public testing::Test {
 protected:
  fs::path dir() const { return home_.root() / "out"; }

  test::TempEngineHome home_;
};

TEST_F(FilesTest, WriteCreatesMissingFoldersAndPublishesExactBytes) {
  const fs::path target = dir() / "a" / "b" / "file.bin";
  const std::string data = pattern_bytes(5000);
  files::atomic_write(target, data);
  EXPECT_EQ(read_text(target), data);
  EXPECT_TRUE(temporary_names_in(target.parent_path()).empty());
}

TEST_F(FilesTest, WriteReplacesTargetWhileAnOpenReaderKeepsTheOldContent) {
  const fs::path target = dir() / "file.txt";
  files::atomic_write(target, "old content");
  // The descriptor stays tied to the file it opened. Replacing the name by a rename leaves that
  // file alone, while rewriting it in place would show this reader "new".
  const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  files::atomic_write(target, "new");
  char buffer[64] = {};
  const ssize_t count = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "old content");
  EXPECT_EQ(read_text(target), "new");
  // Compares the whole listing, so a leftover under any name would fail here, not just one that
  // looks temporary.
  EXPECT_EQ(listed_names(dir()), std::vector<std::string>{"file.txt"});
}

TEST_F(FilesTest, EmptyContentPublishesAnEmptyFile) {
  files::atomic_write(dir() / "empty", "");
  write_text(dir() / "empty-source", "");
  files::atomic_copy(dir() / "empty-source", dir() / "empty-copy");
  EXPECT_EQ(fs::file_size(dir() / "empty"), 0u);
  EXPECT_EQ(fs::file_size(dir() / "empty-copy"), 0u);
}

TEST_F(FilesTest, CopyOfASourceLargerThanOneChunkIsByteIdenticalAndLeavesTheSource) {
  // The 17 bytes past 3 MiB make the last part of the copy a short one.
  const std::string data = pattern_bytes(3 * 1024 * 1024 + 17);
  const fs::path source = home_.root() / "source.bin";
  write_text(source, data);
  ::chmod(source.c_str(), 0600);
  files::atomic_copy(source, dir() / "copy.bin");
  EXPECT_EQ(read_text(dir() / "copy.bin"), data);
  EXPECT_EQ(read_text(source), data);
  EXPECT_TRUE(temporary_names_in(dir()).empty());
}

TEST_F(FilesTest, PublishedFileHasDefaultModeWhateverTheSourceHas) {
  // Fixes the expected mode: 0666 without the bits of 022 is 0644. The source is 0600, so a copy
  // that took over its mode would fail.
  const mode_t saved = ::umask(022);
  const fs::path source = home_.root() / "private";
  write_text(source, "secret");
  ::chmod(source.c_str(), 0600);
  files::atomic_copy(source, dir() / "copied");
  files::atomic_write(dir() / "written", "x");
  ::umask(saved);
  EXPECT_EQ(test::file_mode(dir() / "copied"), 0644u);
  EXPECT_EQ(test::file_mode(dir() / "written"), 0644u);
}

TEST_F(FilesTest, WriteWithModeHasExactlyThatModeWhateverTheUmask) {
  // With no umask bits to remove permissions, 0600 can only come from the mode argument.
  const mode_t saved = ::umask(0);
  files::atomic_write(dir() / "private", "secret", 0600);
  ::umask(saved);
  EXPECT_EQ(test::file_mode(dir() / "private"), 0600u);
  EXPECT_EQ(read_text(dir() / "private"), "secret");
  EXPECT_TRUE(temporary_names_in(dir()).empty());
}

// Each failure must leave the target as it was and no temporary file in its folder.
struct FailureCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  // Has to throw a filesystem_error; the test fails if it returns normally.
  std::function<void(const fs::path& folder, const fs::path& target)> act;
  int expected_errno;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class FilesFailureTest : public FilesTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FilesFailureTest, LeavesTargetUnchangedAndNoTemporaryFile) {
  const FailureCase& failure = GetParam();
  const fs::path folder = dir();
  // The target's own name has 218 bytes and is valid, but the temporary name exceeds the usual
  // limit of 255, so publishing fails before anything is written.
  const fs::path target = folder / std::string(255 - 37, 'n');  // temporary name: 256 bytes
  // Written directly, since atomic_write could not publish under this name.
  write_text(target, "previous");
  try {
    failure.act(folder, target);
    FAIL() << "no error raised";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), failure.expected_errno) << error.what();
  }
  EXPECT_EQ(read_text(target), "previous");
  EXPECT_TRUE(temporary_names_in(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesFailureTest,
    testing::Values(FailureCase{"NameTooLongForTemporary",
                                [](const fs::path&, const fs::path& target) {
                                  files::atomic_write(target, "new");
                                },
                                ENAMETOOLONG},
                    FailureCase{"CopyNameTooLongForTemporary",
                                [](const fs::path& folder, const fs::path& target) {
                                  write_text(folder / "src", "new");
                                  files::atomic_copy(folder / "src", target);
                                },
                                ENAMETOOLONG},
                    FailureCase{"MissingSource",
                                [](const fs::path& folder, const fs::path& target) {
                                  // The target's name is too long here as well, so getting ENOENT
                                  // and not ENAMETOOLONG shows that the source is tried before the
                                  // temporary file is created.
                                  files::atomic_copy(folder / "no-such-source", target);
                                },
                                ENOENT},
                    FailureCase{"FolderPathNamesARegularFile",
                                [](const fs::path& folder, const fs::path& target) {
                                  write_text(folder / "plain", "x");
                                  // The parent of the new file is itself a regular file, so
                                  // creating the folder fails with EEXIST before a temporary name
                                  // matters.
                                  files::atomic_write(folder / "plain" / target.filename(), "new");
                                },
                                EEXIST}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// In a child limited by RLIMIT_FSIZE, a write is cut short with EFBIG: the child reports
// through its exit status whether it saw that error raised.
int run_with_file_size_limit(const std::function<void()>& publish) {
  // The limit is set after the fork, so it binds the child alone and the parent can go on writing
  // large files.
  const pid_t child = ::fork();
  if (child == 0) {
    // By default this signal kills the process. Ignored, it lets the write fail with EFBIG, which
    // can then be reported as an exception.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit status is 0 for EFBIG, 2 for another filesystem error, 3 for any other exception
    // and 1 when nothing was thrown. _exit leaves without running the exit handlers or flushing
    // the buffers inherited from the test process.
    try {
      publish();
    } catch (const fs::filesystem_error& error) {
      ::_exit(error.code().value() == EFBIG ? 0 : 2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1, so a crash cannot pass for the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilesTest, FailingFolderSyncAfterTheRenameIsReportedWithTheNewContentInPlace) {
  const fs::path source = home_.root() / "source.bin";
  write_text(source, "new");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> publish;
  } cases[] = {
      {"write", [](const fs::path& target) { files::atomic_write(target, "new"); }},
      {"copy", [&source](const fs::path& target) { files::atomic_copy(source, target); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir() / c.name;
    const fs::path moved = dir() / (std::string(c.name) + "-moved");
    write_text(folder / "file.bin", "old");
    // The folder leaves between the rename and its sync, so opening it for the sync fails.
    files::detail::set_renamed_hook([&](const fs::path&) { fs::rename(folder, moved); });
    EXPECT_THROW(c.publish(folder / "file.bin"), fs::filesystem_error);
    // Cleared before the next case: the hook refers to this iteration's `folder` and `moved`, and
    // would run again at the next publication.
    files::detail::set_renamed_hook({});
    // An error at this late stage does not mean the target is unchanged, as it does in the failure
    // cases above.
    EXPECT_EQ(read_text(moved / "file.bin"), "new");
    EXPECT_TRUE(temporary_names_in(moved).empty());
  }
}

TEST_F(FilesTest, WriteCutShortByFileSizeLimitLeavesTargetAndNoTemporary) {
  using Write = void (*)(const fs::path&, std::string_view);
  // The pointer type selects the atomic_write overload that takes no mode.
  const Write writes[] = {files::atomic_write};
  const fs::path target = dir() / "limited.bin";
  // 512 KiB against a limit of 64 KiB, so the write must fail partway.
  const std::string big = pattern_bytes(512 * 1024);
  for (const Write write : writes) {
    files::atomic_write(target, "previous");
    EXPECT_EQ(run_with_file_size_limit([&] { write(target, big); }), 0);
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_TRUE(temporary_names_in(dir()).empty());
  }
}

TEST_F(FilesTest, CopyCutShortByFileSizeLimitLeavesTargetAndNoTemporary) {
  const fs::path target = dir() / "limited.bin";
  files::atomic_write(target, "previous");
  const fs::path source = home_.root() / "big-source";
  // The parent writes the source in full, so the child's limit affects only the copy it makes.
  write_text(source, pattern_bytes(2 * 1024 * 1024 + 5));
  EXPECT_EQ(run_with_file_size_limit([&] { files::atomic_copy(source, target); }), 0);
  EXPECT_EQ(read_text(target), "previous");
  EXPECT_TRUE(temporary_names_in(dir()).empty());
}

TEST_F(FilesTest, PrivateDirectoriesAreCreated0700AndExistingOnesKeepTheirMode) {
  const mode_t saved = ::umask(022);
  // Made beforehand with mode 0755, so the checks below can tell an existing folder that kept its
  // mode from one newly created as 0700.
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  files::create_private_directories(dir() / "one" / "two");
  // The repeated call shows that folders already there are accepted without an error.
  files::create_private_directories(dir() / "one" / "two");
  // A private folder makes only itself 0700; a trailing separator still names it.
  files::create_private_folder(dir() / "three" / "four/");
  files::create_private_folder(dir() / "three" / "four");
  ::umask(saved);
  EXPECT_EQ(test::file_mode(dir()), 0755u);
  EXPECT_EQ(test::file_mode(dir() / "one"), 0700u);
  EXPECT_EQ(test::file_mode(dir() / "one" / "two"), 0700u);
  // Created on the way to "four", so it gets the ordinary 0777 without the bits of 022, which is
  // 0755.
  EXPECT_EQ(test::file_mode(dir() / "three"), 0755u);
  EXPECT_EQ(test::file_mode(dir() / "three" / "four"), 0700u);
}

TEST_F(FilesTest, PrivateDirectoriesRefuseARegularFileOnThePath) {
  write_text(dir() / "plain", "x");
  // The regular file is the last part of the path here and a middle part in the next check; both
  // must be refused.
  EXPECT_THROW(files::create_private_directories(dir() / "plain"), fs::filesystem_error);
  EXPECT_THROW(files::create_private_directories(dir() / "plain" / "sub"), fs::filesystem_error);
}

}  // namespace
}  // namespace ondara::sidecar
