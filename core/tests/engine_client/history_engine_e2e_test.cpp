// The client's history and storage calls against the real engine: a local segmented result
// persisted with its merged audio from the application's temporary folder, the pages that list
// it, the storage summary, the history policy and the clearing of unreferenced artifacts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/platform/app_folders.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/run_task.hpp"
#include "support/segment_results.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

void setModificationTime(const QString& path, std::int64_t seconds) {
  // The first entry is the access time and the second the modification time, both with zero
  // nanoseconds so that whole-second comparisons are exact.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A fatal assertion in a helper leaves just the helper. The calling test carries on and fails
  // later on the times it compares.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
}

class HistoryEngineTest : public testing::Test {
 protected:
  // The order of these members matters. The engine is started in the home, so the home must be
  // built first, and because destruction runs in reverse, the engine is gone before its folder is.
  test::CoreHome home_;
  test::EngineRunner engine_{home_};
  URLSessionSidecarHTTPClient client_;
};

TEST_F(HistoryEngineTest, LocalResultIsCopiedFromTheTemporaryFolderAndListed) {
  const auto temp = client::temporaryAudioFolder();
  ASSERT_TRUE(temp);
  const QString merged = QDir(*temp).filePath(QStringLiteral("speech-merged.wav"));
  test::writeToneWav(merged, 0.5);
  // The time is set before the result is persisted because the engine takes the entry's creation
  // time from the file.
  setModificationTime(merged, 1766000000);

  const auto entry = test::runTask(client_.persistSpeechSegmentsHistory(
      engine_.baseURL(), test::segmentsWithMergedFile("job_local", "art_local", merged)));
  ASSERT_TRUE(entry);
  // The copy is named after the artifact ID, not after the merged file.
  const QString copy = home_.file(QStringLiteral("artifacts/art_local.wav"));
  EXPECT_EQ(entry->id, "job_local");
  EXPECT_EQ(entry->artifact.path, copy);
  EXPECT_EQ(entry->artifact.sampleRate, 24000);
  // This is 1766000000 in UTC: 20439 whole days lead to 2025-12-17, and the remaining 70400
  // seconds are 19:33:20.
  EXPECT_EQ(entry->createdAt, "2025-12-17T19:33:20+00:00");
  ASSERT_TRUE(entry->speechSegments);
  EXPECT_EQ(entry->speechSegments->items.size(), 2);
  EXPECT_TRUE(entry->speechSegments->manifestArtifact);
  // The copy keeps the modification time of its source, so it does not look newer than the result
  // it belongs to.
  EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(), 1766000000);
  EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(merged).size());

  // A file outside the managed folders is neither copied nor served; the entry still stands.
  const QString outside = home_.file(QStringLiteral("Documents/private.wav"));
  QDir().mkpath(QFileInfo(outside).path());
  test::writeToneWav(outside, 0.5);
  const auto kept = test::runTask(client_.persistSpeechSegmentsHistory(
      engine_.baseURL(), test::segmentsWithMergedFile("job_outside", "art_outside", outside)));
  ASSERT_TRUE(kept);
  // The entry goes on naming the original path, as there is no managed copy to point at.
  EXPECT_EQ(kept->artifact.path, outside);
  EXPECT_FALSE(QFileInfo::exists(home_.file(QStringLiteral("artifacts/art_outside.wav"))));

  // A page size of 1 with two entries forces a second page. The total counts both entries, not
  // just those on this page, and job_outside comes first as the newer one.
  const SpeechHistoryPage first =
      test::runTask(client_.fetchSpeechHistory(engine_.baseURL(), 1, std::nullopt, std::nullopt));
  ASSERT_EQ(first.entries.size(), 1);
  EXPECT_EQ(first.entries.front().id, "job_outside");
  EXPECT_EQ(first.total, 2);
  EXPECT_TRUE(first.hasMore);
  ASSERT_TRUE(first.nextCursor);
  // The cursor from the first page leads to the next entry. Passing no cursor asks for the first
  // page, as the call above does, which is why its presence was asserted.
  const SpeechHistoryPage second = test::runTask(
      client_.fetchSpeechHistory(engine_.baseURL(), 1, first.nextCursor, std::nullopt));
  ASSERT_EQ(second.entries.size(), 1);
  EXPECT_EQ(second.entries.front().id, "job_local");
  EXPECT_EQ(second.entries.front().artifact.path, copy);
  EXPECT_FALSE(second.hasMore);
  EXPECT_FALSE(second.nextCursor);

  const TranscriptionHistoryPage transcriptions =
      test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 20, 0));
  // Persisted speech results must not turn up in the transcription list.
  EXPECT_TRUE(transcriptions.entries.isEmpty());
  EXPECT_EQ(transcriptions.total, 0);
  EXPECT_FALSE(transcriptions.hasMore);
}

TEST_F(HistoryEngineTest, StorageSummaryCountsWhatClearingTakesAndSparesTheHistory) {
  const auto temp = client::temporaryAudioFolder();
  ASSERT_TRUE(temp);
  const QString merged = QDir(*temp).filePath(QStringLiteral("speech-merged.wav"));
  test::writeToneWav(merged, 0.5);
  const auto entry = test::runTask(client_.persistSpeechSegmentsHistory(
      engine_.baseURL(), test::segmentsWithMergedFile("job_kept", "art_kept", merged)));
  ASSERT_TRUE(entry);
  const QString kept = home_.file(QStringLiteral("artifacts/art_kept.wav"));
  ASSERT_TRUE(QFileInfo::exists(kept));
  const QByteArray orphanBytes(1234, 'x');
  // This file is written straight into the artifacts folder and no history entry names it, which
  // is what makes it unreferenced.
  home_.write(QStringLiteral("artifacts/orphan.bin"), orphanBytes);
  const QString orphan = home_.file(QStringLiteral("artifacts/orphan.bin"));

  const StorageSummaryResponse summary =
      test::runTask(client_.fetchStorageSummary(engine_.baseURL()));
  QStringList ids;
  qint64 sum = 0;
  for (const auto& category : summary.categories) {
    ids.push_back(category.id);
    sum += category.bytes;
  }
  // The order is checked as well as the names, because the lookups by position below depend on it:
  // 0 is models, 1 artifacts, 6 state and 7 audit.
  EXPECT_EQ(ids, (QStringList{"models", "artifacts", "temporary", "runtime", "runtime_cache",
                              "voice_candidates", "state", "audit", "logs", "voices"}));
  EXPECT_EQ(summary.totalBytes, sum);
  // The engine's model cache is the folder the application's model library opens.
  EXPECT_EQ(summary.categories.at(0).path, home_.file(".ondara/models/hf-cache"));
  EXPECT_EQ(summary.categories.at(0).path, modelCacheFolder());
  // The audio of job_kept lies in the same folder but has an entry, so it is left out and the
  // count is the orphan alone, with its 1234 bytes.
  EXPECT_EQ(summary.unreferencedArtifacts.fileCount, 1);
  EXPECT_EQ(summary.unreferencedArtifacts.bytes, orphanBytes.size());
  const auto& artifacts = summary.categories.at(1);
  // This is a lower bound, so other files in the artifacts folder do not break the test.
  EXPECT_GE(artifacts.bytes, QFileInfo(kept).size() + orphanBytes.size());
  const auto& state = summary.categories.at(6);
  EXPECT_GT(state.bytes, 0);
  EXPECT_EQ(state.fileBytes, state.bytes);
  EXPECT_EQ(summary.categories.at(7).bytes, 0);
  ASSERT_TRUE(summary.historyRules);
  // The rule starts out false, so finding it true after the update cannot be a default.
  EXPECT_FALSE(summary.historyRules->includeExternalRequests);
  ASSERT_TRUE(summary.retentionPolicy);
  EXPECT_EQ(summary.retentionPolicy->historyRetentionDays, 90);

  const StorageHistoryRulesResponse rules = test::runTask(
      client_.updateStorageHistoryRules(engine_.baseURL(), StorageHistoryRulesUpdateRequest{true}));
  EXPECT_TRUE(rules.includeExternalRequests);

  const StorageUnreferencedArtifactsClearResponse cleared =
      test::runTask(client_.clearUnreferencedArtifacts(engine_.baseURL()));
  // Clearing reports the same file count and bytes that the summary announced beforehand.
  EXPECT_EQ(cleared.deletedFiles, 1);
  EXPECT_EQ(cleared.deletedBytes, orphanBytes.size());
  EXPECT_FALSE(QFileInfo::exists(orphan));
  EXPECT_TRUE(QFileInfo::exists(kept));

  const StorageSummaryResponse after =
      test::runTask(client_.fetchStorageSummary(engine_.baseURL()));
  EXPECT_EQ(after.unreferencedArtifacts.fileCount, 0);
  EXPECT_EQ(after.unreferencedArtifacts.bytes, 0);
  ASSERT_TRUE(after.historyRules);
  // The changed rule is read back through a separate request, which shows that the engine kept it
  // and did not merely echo the update.
  EXPECT_TRUE(after.historyRules->includeExternalRequests);
  const SpeechHistoryPage page =
      test::runTask(client_.fetchSpeechHistory(engine_.baseURL(), 20, std::nullopt, std::nullopt));
  ASSERT_EQ(page.entries.size(), 1);
  // The entry survives the clearing and still names the copy that was found on disk above.
  EXPECT_EQ(page.entries.front().artifact.path, kept);
}

}  // namespace
}  // namespace ondara::core
