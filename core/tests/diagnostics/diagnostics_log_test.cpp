/*
 * Exercises the diagnostics log against real files: line format, timed events, file locations,
 * rotation, the move of legacy logs, the sidecar sink and the media-repair sweep. The first two
 * tests call the formatting helpers directly with fixed inputs and touch no files. The others
 * share a fixture whose home_ member supplies the directory that paths resolve under, and they
 * check results by reading back what is on disk. Locations are fixed on first use and event
 * logging itself triggers rotation and migration, so each test must lay out its starting files
 * before it logs.
 */
#include "core/diagnostics/diagnostics_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>

#include "support/core_home.hpp"
#include "support/file_bytes.hpp"

namespace ondara::core {
namespace {

using Metadata = RuntimeDiagnosticsLogger::Metadata;

class DiagnosticsLogTest : public ::testing::Test {
 protected:
  QString logs(const QString& name = QString()) const {
    return RuntimeDiagnosticsLogger::logsDirectoryPath() + (name.isEmpty() ? "" : "/" + name);
  }
  // Creates missing parent folders first, since tests write to places that do not exist yet. Bytes
  // reach the disk when the local QFile is destroyed, so callers can rely on the content after
  // return. A failed ASSERT here leaves only this helper; the calling test carries on.
  void writeFile(const QString& path, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // GoogleTest builds a new fixture for each test, so this home is set up before a test body
  // starts and torn down after it ends.
  test::CoreHome home_;
};

// Values are written verbatim, with no quoting or escaping, so a value holding spaces, '=' or line
// breaks cannot be split back reliably. With no metadata the bar is left out too.
TEST(DiagnosticsLineTest, LinesHoldTheSortedPairsAfterABar) {
  const struct {
    const char* name;
    QString event;
    Metadata metadata;
    QString line;
  } cases[] = {
      {"no metadata", "sidecar.start.health_ready", {}, "[T] sidecar.start.health_ready"},
      {"sorted", "e", {{"b", "2"}, {"a", "1"}}, "[T] e | a=1 b=2"},
      {"unquoted", "e", {{"path", "/a b=c"}}, "[T] e | path=/a b=c"},
      {"line breaks", "e", {{"error", "one\ntwo\r"}}, "[T] e | error=one\ntwo\r"},
      {"backslashes", "e", {{"path", "C:\\new"}}, "[T] e | path=C:\\new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagnostics_detail::formatLine("T", c.event, c.metadata), c.line) << c.name;
  }
}

// Times are in seconds and the threshold is in milliseconds: 10.0 to 10.5 gives 500.00 and meets a
// threshold of 500, while 10.4999 gives 499.9 and yields no metadata at all. A start in the future
// counts as zero rather than as a negative duration, so it still passes a threshold of 0.
TEST(DiagnosticsLineTest, TimedEventsLogTheirDurationOnceItReachesTheThreshold) {
  const struct {
    const char* name;
    double now;
    double startedAt;
    double threshold;
    std::optional<QString> duration;
  } cases[] = {
      {"threshold 0", 10.0, 10.0, 0, "0.00"},
      {"start in the future", 10.0, 11.0, 0, "0.00"},
      {"below", 10.4999, 10.0, 500, std::nullopt},
      {"reached", 10.5, 10.0, 500, "500.00"},
      {"two decimals", 11.23456, 10.0, 0, "1234.56"},
  };
  for (const auto& c : cases) {
    // The caller's own duration_ms of "9" is there to show that the measured value replaces it.
    const auto timed =
        diagnostics_detail::timedMetadata(c.now, c.startedAt, {{"duration_ms", "9"}}, c.threshold);
    ASSERT_EQ(timed.has_value(), c.duration.has_value()) << c.name;
    if (timed) {
      EXPECT_EQ(timed->value("duration_ms"), *c.duration) << c.name;
    }
  }
}

TEST_F(DiagnosticsLogTest, EventsAreAppendedToAppLogWithAUtcMillisecondStamp) {
  RuntimeDiagnosticsLogger::logAppEvent("model_download.completed", {{"model", "kokoro"}});
  RuntimeDiagnosticsLogger::logAppEvent("audio.postprocess.failed",
                                        {{"error", "decode failed\nat frame 12"}});
  RuntimeDiagnosticsLogger::logAppEvent("sidecar.stop");
  // Three events, one of them holding a line break, make four newlines; splitting on them gives
  // five pieces, the last one empty.
  const QStringList lines = QString::fromUtf8(test::readFileBytes(logs("app.log"))).split('\n');
  ASSERT_EQ(lines.size(), 5);
  // Group 1 is everything after the stamp. A line with a malformed stamp yields an empty capture,
  // so the comparisons below check the stamp as well as the text.
  const QRegularExpression stamp(
      "^\\[\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z\\] (.*)$");
  EXPECT_EQ(stamp.match(lines[0]).captured(1), "model_download.completed | model=kokoro");
  // A line break in a value continues the event on the next line of the file.
  EXPECT_EQ(stamp.match(lines[1]).captured(1), "audio.postprocess.failed | error=decode failed");
  EXPECT_EQ(lines[2], "at frame 12");
  EXPECT_EQ(stamp.match(lines[3]).captured(1), "sidecar.stop");
  EXPECT_EQ(lines[4], "");
}

TEST_F(DiagnosticsLogTest, LocationsStayWhereTheyWereOnFirstUseWhenTheEnvironmentChanges) {
  const QString support = home_.file(".local/share/Ondara");
  // This call has to come before the environment changes, because it is the first use that fixes
  // the locations.
  EXPECT_EQ(RuntimeDiagnosticsLogger::appSupportDirectoryPath(), support);
  // A later change of the environment does not move the log.
  ::setenv("XDG_DATA_HOME", home_.file("elsewhere").toLocal8Bit().constData(), 1);
  ::setenv("HOME", home_.file("other-home").toLocal8Bit().constData(), 1);
  EXPECT_EQ(RuntimeDiagnosticsLogger::appSupportDirectoryPath(), support);
  EXPECT_EQ(RuntimeDiagnosticsLogger::logsDirectoryPath(), support + "/logs");
  EXPECT_EQ(RuntimeDiagnosticsLogger::legacyRuntimeLogsDirectoryPath(), support + "/runtime/logs");
  EXPECT_EQ(RuntimeDiagnosticsLogger::appLogPath(), support + "/logs/app.log");
  EXPECT_EQ(RuntimeDiagnosticsLogger::sidecarLogPath(), support + "/logs/sidecar.log");
  EXPECT_EQ(RuntimeDiagnosticsLogger::logsDirectoryHint(), support + "/logs");
  RuntimeDiagnosticsLogger::logAppEvent("sidecar.stop");
  EXPECT_TRUE(QFileInfo::exists(support + "/logs/app.log"));
  EXPECT_FALSE(QFileInfo::exists(home_.file("elsewhere")));
  // The home puts the variables back and forgets the locations.
  home_.setEnv("XDG_DATA_HOME", home_.file(".local/share"));
  home_.setEnv("HOME", home_.path());
}

TEST_F(DiagnosticsLogTest, AppLogRotatesOnceItReachesFiveMebibytes) {
  const qint64 limit = RuntimeDiagnosticsLogger::kRotationBytes;
  // One byte short of the limit, so the first event still goes into this file and pushes it past
  // the limit. Size is checked before a write, not after it.
  writeFile(logs("app.log"), QByteArray(limit - 1, 'x'));
  writeFile(logs("app.1.log"), "one");
  writeFile(logs("app.2.log"), "two");
  writeFile(logs("app.3.log"), "three");

  RuntimeDiagnosticsLogger::logAppEvent("below.limit");
  EXPECT_GT(QFileInfo(logs("app.log")).size(), limit);
  EXPECT_EQ(test::readFileBytes(logs("app.1.log")), "one");

  // Now the file is over the limit, so this event shifts every file up by one before it is
  // written: app.log becomes app.1.log, "one" moves to app.2.log, "two" to app.3.log, and "three"
  // is dropped.
  RuntimeDiagnosticsLogger::logAppEvent("after.rotation");
  EXPECT_TRUE(test::readFileBytes(logs("app.log")).endsWith("] after.rotation\n"));
  // A single newline shows that the event opened a fresh file instead of joining the old content.
  EXPECT_EQ(test::readFileBytes(logs("app.log")).count('\n'), 1);
  EXPECT_TRUE(test::readFileBytes(logs("app.1.log")).endsWith("] below.limit\n"));
  EXPECT_EQ(test::readFileBytes(logs("app.2.log")), "one");
  EXPECT_EQ(test::readFileBytes(logs("app.3.log")), "two");
  EXPECT_FALSE(QFileInfo::exists(logs("app.4.log")));
}

TEST_F(DiagnosticsLogTest, LegacyLogsMoveWithoutReplacingCurrentOnes) {
  const QString legacy = RuntimeDiagnosticsLogger::legacyRuntimeLogsDirectoryPath();
  // This name also exists in the current folder, so it is the conflicting case; bootstrap.log has
  // no counterpart and moves across.
  writeFile(legacy + "/app.log", "legacy app\n");
  writeFile(legacy + "/bootstrap.log", "legacy bootstrap\n");
  writeFile(logs("app.log"), "current\n");

  RuntimeDiagnosticsLogger::logAppEvent("first.event");
  EXPECT_FALSE(QFileInfo::exists(legacy));
  EXPECT_EQ(test::readFileBytes(logs("bootstrap.log")), "legacy bootstrap\n");
  const QByteArray app = test::readFileBytes(logs("app.log"));
  // The new event's stamp follows the current content directly, so nothing from the legacy file
  // was merged in between.
  EXPECT_TRUE(app.startsWith("current\n["));
  EXPECT_FALSE(app.contains("legacy"));
}

TEST_F(DiagnosticsLogTest, EachSinkOpeningAppendsASessionHeader) {
  for (int launch = 0; launch < 2; ++launch) {
    UniqueFd sink = RuntimeDiagnosticsLogger::makeSidecarLogHandle();
    ASSERT_TRUE(sink);
    // Close-on-exec keeps this descriptor from leaking into programs the process starts, unless it
    // is deliberately duplicated for them.
    EXPECT_TRUE(::fcntl(sink.get(), F_GETFD) & FD_CLOEXEC);
    // Another writer appends meanwhile; the sink's next write must land after it.
    QFile other(logs("sidecar.log"));
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write("other writer\n");
    other.close();
    ASSERT_EQ(::write(sink.get(), "engine\n", 7), 7);
  }
  const QString stamp = "\\[\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z\\]";
  const QString session =
      "\\n" + stamp + " --- sidecar session started ---\\nother writer\\nengine\\n";
  // Anchoring makes the two sessions account for the entire file, which also proves that the
  // second opening did not truncate the first. Each header begins with a newline, leaving a blank
  // line before it.
  const QRegularExpression expected(QRegularExpression::anchoredPattern(session + session));
  const QString content = QString::fromUtf8(test::readFileBytes(logs("sidecar.log")));
  EXPECT_TRUE(expected.match(content).hasMatch()) << content.toStdString();
}

TEST_F(DiagnosticsLogTest, SinkFailsWhenTheLogsFolderCannotBeMade) {
  // A plain file where the support folder belongs makes it impossible to create the logs folder
  // beneath it. Opening the sink reports that by throwing, whereas logging an event must return
  // normally; an escaping exception would fail the test.
  writeFile(RuntimeDiagnosticsLogger::appSupportDirectoryPath(), "a file, not a folder");
  EXPECT_THROW(RuntimeDiagnosticsLogger::makeSidecarLogHandle(), std::system_error);
  RuntimeDiagnosticsLogger::logAppEvent("lost.silently");
}

// Matching is by the start of the name, for folders with their contents as well as files. The
// hidden entry survives because its leading dot comes before the prefix.
TEST_F(DiagnosticsLogTest, SweepRemovesOnlyMediaRepairEntries) {
  const QString folder = home_.file("media-edits");
  writeFile(folder + "/media-repair-preview.wav", "a");
  writeFile(folder + "/media-repair-session/part.wav", "b");
  writeFile(folder + "/keep.wav", "c");
  writeFile(folder + "/.media-repair-hidden", "d");

  removeMediaRepairPreviewFiles(folder);
  // Without QDir::Hidden the dot file would be missing from the listing whether or not it had been
  // removed.
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{".media-repair-hidden", "keep.wav"}));
  // A folder that does not exist must be tolerated without an exception.
  removeMediaRepairPreviewFiles(home_.file("missing"));
}

TEST_F(DiagnosticsLogTest, SweepRefusesAnEmptyOrRelativeFolder) {
  writeFile(home_.file("media-repair-cwd.wav"), "a");
  const QString previous = QDir::currentPath();
  // Qt resolves an empty or "." path to the current directory, so the test moves there, next to a
  // file whose name the sweep would match. The working directory belongs to the whole process,
  // hence the restore before the final check.
  ASSERT_TRUE(QDir::setCurrent(home_.path()));
  removeMediaRepairPreviewFiles(QString());
  removeMediaRepairPreviewFiles(".");
  QDir::setCurrent(previous);
  EXPECT_TRUE(QFileInfo::exists(home_.file("media-repair-cwd.wav")));
}

}  // namespace
}  // namespace ondara::core
