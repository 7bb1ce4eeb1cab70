/*
 * Checks two things: that microphone access mirrors whether the capture has an input, and that a
 * sound settings tool is found on a search path and started. The access object is made once over a
 * capture and asked again after the capture changes. The tool tests put small shell scripts into
 * temporary folders and pass those folders as the search path, so tools installed on the machine
 * play no part.
 */
#include "core/playback/microphone_access.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/playback/file_audio_capture.hpp"
#include "core/support/clock.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Writes a shell script and makes it executable for its owner. The file is closed before it is
// used, because Linux refuses to run a file that is still open for writing.
void writeProgram(const QString& path, const QByteArray& body) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n" + body);
  file.close();
  ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

TEST(MicrophoneAccessTest, AccessFollowsWhetherAMicrophoneInputExists) {
  ManualClock clock;
  FileAudioCapture capture(clock, {});
  const std::unique_ptr<MicrophoneAccess> access = makeMicrophoneAccess(capture);
  // Without an input the status is unknown and not denied, and a request answers false.
  EXPECT_EQ(access->authorizationStatus(), MicrophoneAuthorization::unknown);
  EXPECT_FALSE(test::runTask(access->requestAccess()));

  QTemporaryDir folder;
  const QString wav = folder.filePath(QStringLiteral("mic.wav"));
  QFile file(wav);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Sixty-four zero bytes have no WAV header, so the answer depends on the file being there and
  // not on its being playable.
  file.write(QByteArray(64, '\0'));
  file.close();
  capture.setMicrophoneFile(wav);
  // The same access object now answers differently: it looks at the capture on every question and
  // keeps no earlier result.
  EXPECT_EQ(access->authorizationStatus(), MicrophoneAuthorization::authorized);
  EXPECT_TRUE(test::runTask(access->requestAccess()));
}

TEST(MicrophoneAccessTest, TheFirstSoundSettingsToolOnAnAbsolutePathEntryIsChosen) {
  QTemporaryDir root;
  const QString first = root.filePath(QStringLiteral("first"));
  const QString second = root.filePath(QStringLiteral("second"));
  const QString relative = QStringLiteral("relative-bin");
  for (const QString& folder : {first, second}) ASSERT_TRUE(QDir().mkpath(folder));
  writeProgram(first + QStringLiteral("/pavucontrol"), "exit 0\n");
  writeProgram(second + QStringLiteral("/systemsettings"), "exit 0\n");
  // Not executable: skipped.
  QFile plain(first + QStringLiteral("/gnome-control-center"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  // The choice of tool outranks the order of the folders: with both folders given, systemsettings
  // in the second wins over pavucontrol in the first. The "::" case adds empty entries in front,
  // which are passed over.
  const struct {
    QString path;
    QString program;
    QStringList arguments;
  } cases[] = {
      {first + u':' + second,
       second + QStringLiteral("/systemsettings"),
       {QStringLiteral("kcm_pulseaudio")}},
      {first, first + QStringLiteral("/pavucontrol"), {}},
      {QStringLiteral("::") + first, first + QStringLiteral("/pavucontrol"), {}},
  };
  for (const auto& c : cases) {
    const std::optional<SoundSettingsTool> tool = findSoundSettingsTool(c.path);
    ASSERT_TRUE(tool.has_value()) << c.path.toStdString();
    EXPECT_EQ(tool->program, c.program);
    EXPECT_EQ(tool->arguments, c.arguments);
  }
  // An empty search path and a folder that does not exist both give no tool, without an error.
  EXPECT_FALSE(findSoundSettingsTool(QString()).has_value());
  EXPECT_FALSE(findSoundSettingsTool(root.filePath(QStringLiteral("none"))).has_value());
  // A relative entry is never searched, even when it holds a tool.
  const QString cwd = QDir::currentPath();
  // The relative name must resolve to a folder that really holds a tool, or the check would pass
  // for the wrong reason.
  ASSERT_TRUE(QDir::setCurrent(root.path()));
  ASSERT_TRUE(QDir().mkpath(relative));
  writeProgram(root.filePath(relative + QStringLiteral("/pavucontrol")), "exit 0\n");
  EXPECT_FALSE(findSoundSettingsTool(relative).has_value());
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  QDir::setCurrent(cwd);
}

TEST(MicrophoneAccessTest, TheToolStartsWithItsArguments) {
  QTemporaryDir root;
  const QString marker = root.filePath(QStringLiteral("started"));
  const QString program = root.filePath(QStringLiteral("gnome-control-center"));
  // The script writes its arguments to a .part file and then renames it. The marker therefore
  // appears with its content complete, and the wait below cannot catch it half written.
  writeProgram(program, "echo \"$@\" > \"" + QFile::encodeName(marker) + ".part\" && mv \"" +
                            QFile::encodeName(marker) + ".part\" \"" + QFile::encodeName(marker) +
                            "\"\n");
  const std::optional<SoundSettingsTool> tool = findSoundSettingsTool(root.path());
  ASSERT_TRUE(tool.has_value());
  ASSERT_TRUE(launchSoundSettingsTool(*tool));
  // Launching does not wait for the tool, so the marker is polled for up to 60 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 60'000));
  QFile file(marker);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // echo ends its line with a newline, which is trimmed. "sound" is the argument the finder
  // attached to gnome-control-center.
  EXPECT_EQ(file.readAll().trimmed(), QByteArray("sound"));

  // A program that cannot be started is reported as false.
  EXPECT_FALSE(launchSoundSettingsTool({root.filePath(QStringLiteral("missing")), {}}));
}

}  // namespace
}  // namespace ondara::core
