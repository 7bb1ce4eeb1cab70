// The model library entries, the recent-download records made from them, and the model
// language catalogue the speech choosers consult.
#include <gtest/gtest.h>

#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/model_library.hpp"
#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

TEST(ModelLanguageCatalogTest, FirstExplicitLanguage) {
  struct Case {
    const char* modelID;
    QList<QString> languages;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"kokoro", {"ja", "en-US", "zh"}, QStringLiteral("en-US")},
      {"kokoro", {"auto", "ja", "zh"}, QStringLiteral("ja")},
      {"kokoro", {"English", "ja"}, QStringLiteral("English")},
      {"kokoro", {"auto", "600+"}, std::nullopt},
      {"kokoro", {}, std::nullopt},
      {"omnivoice", {"ja", "en"}, std::nullopt},
      {"chatterbox-turbo", {"ja"}, QStringLiteral("en")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    SCOPED_TRACE(c.languages.join(',').toStdString());
    EXPECT_EQ(
        ModelLanguageCatalog::firstExplicitLanguage(QString::fromLatin1(c.modelID), c.languages),
        c.expected);
  }
}

TEST(ModelLanguageCatalogTest, SupportsLanguage) {
  struct Case {
    const char* language;
    const char* modelID;
    QList<QString> languages;
    bool expected;
  };
  const Case cases[] = {
      {"  ", "kokoro", {"en"}, true},       {"pt_BR", "piper", {"Portuguese"}, true},
      {"fr", "piper", {"en", "de"}, false}, {"fr", "piper", {}, true},
      {"fr", "omnivoice", {"en"}, true},    {"fr", "chatterbox-turbo", {"fr"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SCOPED_TRACE(c.modelID);
    EXPECT_EQ(ModelLanguageCatalog::supportsLanguage(QString::fromLatin1(c.language),
                                                     QString::fromLatin1(c.modelID), c.languages),
              c.expected);
  }
}

TEST(ModelLibraryTest, EntriesAndRecentDownloads) {
  ModelDownloadState finished;
  finished.jobID = QStringLiteral("job-1");
  finished.modelRef = QStringLiteral("qwen-base");
  finished.status = JobStatus::failed;
  finished.startedAt = 1'700'000'000.0;
  finished.errorCode = QStringLiteral("network");
  ModelDownloadState running = finished;
  running.status = JobStatus::paused;

  TTSModelOption speech;
  speech.id = QStringLiteral("qwen3-tts");
  speech.displayName = QStringLiteral("Qwen3 TTS");
  const auto variant = [](const char* ref, const char* name, const ModelDownloadState& download) {
    ModelVariant v;
    v.modelRef = QString::fromLatin1(ref);
    v.displayName = QString::fromLatin1(name);
    v.download = download;
    return v;
  };
  speech.variants = {variant("qwen-base", "Base", finished),
                     variant("qwen-small", "Small", running)};
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("whisper");
  AlignerModelOption aligner;
  aligner.id = QStringLiteral("align");

  const QList<ModelLibraryEntry> entries = modelLibraryEntries({speech}, {whisper}, {aligner});
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].id, QStringLiteral("tts.speech:qwen3-tts"));
  EXPECT_EQ(entries[1].id, QStringLiteral("stt.transcribe:whisper"));
  EXPECT_EQ(entries[2].id, QStringLiteral("stt.align:align"));

  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  const QList<ModelDownloadHistoryEntry> recent = recentModelDownloads(entries, now);
  ASSERT_EQ(recent.size(), 1) << "only ended downloads are recent";
  EXPECT_EQ(recent[0].id, QStringLiteral("job-1"));
  EXPECT_EQ(recent[0].displayName, QStringLiteral("Qwen3 TTS Base"));
  EXPECT_EQ(recent[0].status, JobStatus::failed);
  EXPECT_EQ(recent[0].errorCode, QStringLiteral("network"));
  EXPECT_EQ(recent[0].completedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC))
      << "without an update time the start time dates it";
  EXPECT_EQ(recent[0].startedAt, recent[0].completedAt);
}

}  // namespace
}  // namespace ondara::core
