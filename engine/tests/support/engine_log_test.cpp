/*
 * Tests the engine's log file: the record format, which loggers reach it, and rotation when other
 * writers add to the same file. The fixture installs the log once for the process and empties it
 * before each test, so the tests share one sink and one path. They log through get(), then judge
 * the log and its numbered backups by size and content.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::log {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// 5 * 1024 * 1024 bytes. The tests below expect rotation once the existing size plus the new
// record reaches this number.
constexpr std::size_t kMaxBytes = 5'242'880;
// "[" + "YYYY-MM-DDTHH:MM:SS.mmmZ" + "] " + message + "\n"
constexpr std::size_t kRecordOverhead = 28;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // Text after the last newline is dropped, so a record counts as a line only when it is complete:
  // "a\nb" gives just "a".
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Appends bytes the way the desktop application does: through its own descriptor.
void append_as_other_writer(const fs::path& file, std::size_t bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(bytes, 'x');
  ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  ::close(fd);
}

// One engine log per test process (the log is installed once per process), so its folder stays
// for the process too, through repeated runs of the suite.
class EngineLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite may be set up again when tests are repeated. Replacing the home then would remove
    // the folder that the installed log still writes to.
    if (home_) return;
    home_ = std::make_unique<test::TempEngineHome>();
    fs::create_directories(home_->log_dir());
    install_engine_log_file(log_file());
  }

  void SetUp() override {
    // resize_file fails on a missing file, so this relies on the log existing once it has been
    // installed.
    fs::resize_file(log_file(), 0);
    // Number 4 is cleared too, because the rotation test checks that it does not appear.
    for (int i = 1; i <= 4; ++i) fs::remove(backup(i));
  }

  static fs::path log_file() { return home_->engine_log(); }
  static fs::path backup(int number) { return log_file().string() + "." + std::to_string(number); }

  static std::unique_ptr<test::TempEngineHome> home_;
};

std::unique_ptr<test::TempEngineHome> EngineLogTest::home_;

TEST_F(EngineLogTest, WritesUtcStampedRecords) {
  const auto before = timefmt::log_stamp_utc(std::chrono::system_clock::now());
  get()->info("job.started id={}", 7);
  const auto after = timefmt::log_stamp_utc(std::chrono::system_clock::now());

  const std::string text = read_text(log_file());
  std::smatch match;
  // regex_match must cover the whole text, so this also proves that the file holds exactly one
  // record.
  ASSERT_TRUE(std::regex_match(
      text, match,
      std::regex(R"(\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)\] job\.started id=7\n)")))
      << text;
  // The stamps have a fixed width with the largest unit first, so comparing them as strings
  // compares the times.
  EXPECT_LE(before, match[1].str());
  EXPECT_GE(after, match[1].str());
}

TEST_F(EngineLogTest, OnlyTheEngineHierarchyAtInfoReachesTheFile) {
  get()->info("engine-info");
  get("ondara.sidecar.jobs")->warn("child-warning");
  get()->debug("engine-debug");
  get("ondara")->error("parent-error");
  get("ondara.sidecarx")->error("sibling-error");
  get("uvicorn.access")->error("other-error");
  spdlog::default_logger()->error("default-error");

  const auto lines = lines_of(read_text(log_file()));
  // The two survivors are the engine's own logger and its dotted child. The debug record falls
  // below the level, and "ondara.sidecarx" shares the name's beginning but is no child of it.
  ASSERT_EQ(lines.size(), 2u) << read_text(log_file());
  EXPECT_TRUE(lines[0].ends_with("] engine-info"));
  EXPECT_TRUE(lines[1].ends_with("] child-warning"));
}

TEST_F(EngineLogTest, RotationCountsBytesOfOtherWriters) {
  const std::string message(100, 'm');
  const std::size_t record = kRecordOverhead + message.size();
  const struct {
    std::size_t existing;
    bool rotates;
  } cases[] = {
      {kMaxBytes - record - 1, false},
      {kMaxBytes - record, true},
      {kMaxBytes + 10, true},
  };
  // With a message of 100 bytes a record takes 128. An existing size of 5242751 ends at 5242879
  // and stays; 5242752 would reach 5242880 and rotates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    // Each case needs an empty log and no backups, as the previous one may have rotated.
    SetUp();
    append_as_other_writer(log_file(), c.existing);

    get()->info(message);

    if (c.rotates) {
      EXPECT_EQ(fs::file_size(backup(1)), c.existing);
      EXPECT_EQ(fs::file_size(log_file()), record);
    } else {
      EXPECT_FALSE(fs::exists(backup(1)));
      EXPECT_EQ(fs::file_size(log_file()), c.existing + record);
    }
  }
}

TEST_F(EngineLogTest, RotationShiftsBackupsAndDropsTheOldest) {
  for (int i = 1; i <= 3; ++i) write_text(backup(i), "backup " + std::to_string(i) + "\n");
  append_as_other_writer(log_file(), kMaxBytes);

  get()->info("after rotation");

  // The full log becomes number 1, the old 1 and 2 move up by one, and the old 3 is gone.
  EXPECT_EQ(fs::file_size(backup(1)), kMaxBytes);
  EXPECT_EQ(read_text(backup(2)), "backup 1\n");
  EXPECT_EQ(read_text(backup(3)), "backup 2\n");
  EXPECT_FALSE(fs::exists(backup(4)));
  EXPECT_TRUE(read_text(log_file()).ends_with("] after rotation\n"));
}

// Standard output pointed at the log file, as the desktop application starts the engine.
class StandardOutputOnto {
 public:
  // Flushing first sends text already buffered by stdio to the old output and keeps it out of the
  // log, whose size the test checks.
  explicit StandardOutputOnto(const fs::path& file)
      : saved_(::dup(STDOUT_FILENO)), onto_(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
    ::fflush(stdout);
    ::dup2(onto_, STDOUT_FILENO);
  }
  // The duplicate taken at construction is what brings the original output back.
  ~StandardOutputOnto() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(onto_);
  }
  StandardOutputOnto(const StandardOutputOnto&) = delete;
  StandardOutputOnto& operator=(const StandardOutputOnto&) = delete;

 private:
  int saved_;
  int onto_;
};

TEST_F(EngineLogTest, StandardOutputOnTheLogFollowsItThroughARotation) {
  append_as_other_writer(log_file(), kMaxBytes);
  {
    // The inner scope restores standard output before the expectations run, so that their messages
    // do not land in the log.
    StandardOutputOnto redirected(log_file());
    get()->info("rotating");
    const std::string console = "console line\n";
    // Writes to the descriptor directly, past the stdio buffer. The line can only reach the new
    // file if the descriptor was moved there during the rotation.
    ASSERT_EQ(::write(STDOUT_FILENO, console.data(), console.size()),
              static_cast<ssize_t>(console.size()));
  }
  EXPECT_EQ(fs::file_size(backup(1)), kMaxBytes);
  const std::string text = read_text(log_file());
  EXPECT_NE(text.find("] rotating\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("console line\n")) << text;
}

TEST_F(EngineLogTest, OversizedRecordOnEmptyFileKeepsBackups) {
  write_text(backup(1), "backup 1\n");

  get()->info(std::string(kMaxBytes, 'z'));

  EXPECT_EQ(read_text(backup(1)), "backup 1\n");
  EXPECT_FALSE(fs::exists(backup(2)));
  // The record alone exceeds the limit, yet rotating an empty file would gain nothing and push out
  // a backup.
  EXPECT_EQ(fs::file_size(log_file()), kMaxBytes + kRecordOverhead);
}

TEST_F(EngineLogTest, SecondInstallAddsNoSecondSink) {
  const fs::path other = home_->root() / "other" / "sidecar.log";
  fs::create_directories(other.parent_path());

  install_engine_log_file(log_file());
  install_engine_log_file(other);
  get()->info("once");

  // A second sink on the same path would write the record twice; one on the other path would
  // create that file.
  EXPECT_EQ(lines_of(read_text(log_file())).size(), 1u);
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace ondara::sidecar::log
