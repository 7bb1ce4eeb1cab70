// Removal of a regeneration result's temporary audio: only an unkept speech file directly in
// the temporary audio folder goes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/speech_workspace/segment_rules.hpp"
#include "core/engine_client/media_upload.hpp"
#include "support/core_home.hpp"

namespace ondara::app {
namespace {

// Wraps one audio path, and optionally an artifact path, in an otherwise empty result, so that a
// test decides only what removal would act on. The artifact path is moved from the by-value
// parameter.
core::SpeechResult resultAt(const QString& audioPath, std::optional<QString> artifactPath) {
  core::SpeechResult result(QUrl::fromLocalFile(audioPath), {}, {}, {}, {}, {},
                            core::ArtifactSnapshot{{}, std::move(artifactPath), {}, {}, {}, {}, {}},
                            {});
  return result;
}

// Returns void because ASSERT_TRUE needs a void function to leave. The four bytes only give the
// file some content.
void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("RIFF");
}

TEST(TemporarySpeechAudio, RemovesOnlyUnkeptSpeechFilesOfTheTemporaryFolder) {
  core::test::CoreHome home;
  const QDir temp(*core::client::temporaryAudioFolder());
  const QString removable = temp.filePath("speech-temp-1.wav");
  touch(removable);
  // Audio URL and artifact name the same file: it goes, once.
  removeTemporarySpeechAudio(resultAt(removable, removable));
  EXPECT_FALSE(QFileInfo::exists(removable));

  QDir().mkpath(home.file("other/temp"));
  const QString elsewhere = home.file("other/temp/speech-kept.wav");
  touch(elsewhere);
  // A path that begins with the temporary folder as text but climbs out through "..", so comparing
  // prefixes alone would take the kept file for a temporary one.
  const QString throughDots = temp.filePath(temp.relativeFilePath(elsewhere));
  ASSERT_TRUE(throughDots.contains(QStringLiteral("..")));
  ASSERT_TRUE(QFileInfo::exists(throughDots));
  // The link lies directly in the folder under a speech name, yet the audio it points to is
  // elsewhere.
  const QString link = temp.filePath("speech-link.wav");
  ASSERT_TRUE(QFile::link(elsewhere, link));
  const QString folder = temp.filePath("speech-folder");
  QDir().mkpath(folder);
  const QString otherName = temp.filePath("voice-1.wav");
  touch(otherName);

  for (const QString& path : {elsewhere, throughDots, link, folder, otherName}) {
    SCOPED_TRACE(path.toStdString());
    removeTemporarySpeechAudio(resultAt(path, path));
    // QFileInfo::exists follows links and is false for a dangling one, hence the second test. The
    // checks after the loop pin down the link, the folder and the link's target separately.
    EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
  }
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(QFileInfo::exists(elsewhere));
}

}  // namespace
}  // namespace ondara::app
