// Storage maintenance and retention in the view model over a scripted engine: the shared
// summary fetch, clears with their local clean-ups, the local reset and the purge schedule.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "core/engine_client/media_upload.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/storage/storage_maintenance.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Exercises storage upkeep from the view model down to real files in a temporary home. The
// engine's side is scripted, so a test chooses whether a clear or purge succeeds, and then checks
// the display state, the files on disk and the number of calls sent. The clears ask the engine
// first and touch local files and state after it has agreed. Scheduled purges depend on the
// engine's phase, on the retention policy learned so far and on the time of the last purge, which
// is kept in the settings under this key.
const QString kLastPurge = QStringLiteral("storage.lastAuditPurgeAt");

// An error that brings its own code and texts, which are published as they are. The tests use
// std::runtime_error for the other kind, where the view model has to supply the code and message.
SidecarUserError storageEngineError() {
  return SidecarUserError(QStringLiteral("storage_down"), QStringLiteral("Down."),
                          QStringLiteral("Retry."), std::nullopt);
}

// Creates the parent folders too, so callers can name paths in folders that do not exist yet. A
// failed ASSERT_TRUE returns from this helper only, and the calling test goes on.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

class StorageViewModelTest : public test::FakeSidecarViewModelTest {
 protected:
  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }
  // Seconds since the epoch by the test clock, with milliseconds as the fraction, the same form in
  // which the last purge time is stored.
  double nowSeconds() const { return clock_.wallNow().toMSecsSinceEpoch() / 1000.0; }
};

TEST_F(StorageViewModelTest, ConcurrentSummaryFetchesShareOneRequest) {
  // The clock stands still so that the first request is still waiting for its answer when the
  // second fetch is made.
  clock_.setAutoAdvance(false);
  StorageSummaryResponse summary;
  summary.totalBytes = 42;
  summary.retentionPolicy = DiskKeepRulesResponse{7, 14};
  sidecar_->storageSummaryScript.pushValue(summary, 100ms);
  auto first = vm().fetchStorageSummary();
  auto second = vm().fetchStorageSummary();
  EXPECT_EQ(sidecar_->callCount("fetchStorageSummary"), 1);
  clock_.advance(100ms);
  // Both callers get the full answer, although one request was sent. The summary also carries the
  // retention policy, and the view model takes that over from it.
  EXPECT_EQ(test::runTask(std::move(first)), summary);
  EXPECT_EQ(test::runTask(std::move(second)), summary);
  EXPECT_EQ(vm().diskKeepRules(), (DiskKeepRulesResponse{7, 14}));
  // Absent in the summary: the history rules stay unknown.
  EXPECT_FALSE(vm().storageHistoryRules());

  // After the answer a new fetch asks again.
  test::runTask(vm().fetchStorageSummary());
  // Requests are shared only while one is under way; the finished answer is not handed out again.
  EXPECT_EQ(sidecar_->callCount("fetchStorageSummary"), 2);
}

// The three folders the clears remove in share the user's caches folder as their base, and the
// draft folder is the one drafts are written to.
TEST_F(StorageViewModelTest, TheLocalFoldersLieInTheUsersCachesFolder) {
  // A relative XDG_CACHE_HOME is ignored just like a missing one, and both lead to .cache in the
  // home folder.
  const struct {
    const char* name;
    QString variable;  // XDG_CACHE_HOME
    QString base;
  } cases[] = {
      {"set", home_.file("caches"), home_.file("caches")},
      {"not set", QString(), home_.file(".cache")},
      {"not absolute", QStringLiteral("caches"), home_.file(".cache")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed after the view model was built, so the folders must be worked out on each call and
    // not remembered from the start.
    home_.setEnv("XDG_CACHE_HOME", c.variable);
    EXPECT_EQ(AppViewModel::localURLCacheDirectory(), c.base + "/Ondara/fsCachedData");
    EXPECT_EQ(AppViewModel::speechScriptDraftWorkspaceDirectory(), c.base + "/Ondara/temp");
    EXPECT_EQ(mediaSpliceDirectory(), c.base + "/Ondara/media-edits");
    EXPECT_EQ(client::temporaryAudioFolder(), AppViewModel::speechScriptDraftWorkspaceDirectory());
  }
}

// The first clear fails at the engine and must leave all five files in place. The second succeeds
// and removes the URL cache and draft folders whole, but picks single files elsewhere.
TEST_F(StorageViewModelTest, TemporaryClearTouchesLocalFilesOnlyAfterTheEngineCleared) {
  const QString cache = AppViewModel::localURLCacheDirectory() + "/response.bin";
  const QString draft = AppViewModel::speechScriptDraftWorkspaceDirectory() + "/draft.wav";
  const QString repair = mediaSpliceDirectory() + "/media-repair-1.wav";
  const QString edit = mediaSpliceDirectory() + "/media-edit-1.wav";
  const QString decoded = decodedMediaFolder() + "/clip.wav";
  for (const QString& path : {cache, draft, repair, edit, decoded}) touch(path);

  sidecar_->temporaryClearScript.pushFailure(std::runtime_error("bad body"));
  EXPECT_FALSE(test::runTask(vm().clearTemporaryStorage()));
  // The thrown error has no code, so the clear publishes its own code and suggestion.
  EXPECT_EQ(state().errorCode, QStringLiteral("temporary_storage_clear_failed"));
  EXPECT_EQ(state().suggestion,
            QStringLiteral("Make sure the vezuv evezir is running, then retry."));
  for (const QString& path : {cache, draft, repair, edit, decoded}) {
    EXPECT_TRUE(QFile::exists(path));
  }

  // The one scripted failure is used up, so this call gets the fake's ordinary successful answer.
  EXPECT_TRUE(test::runTask(vm().clearTemporaryStorage()));
  EXPECT_FALSE(QFileInfo::exists(AppViewModel::localURLCacheDirectory()));
  EXPECT_FALSE(QFileInfo::exists(AppViewModel::speechScriptDraftWorkspaceDirectory()));
  EXPECT_FALSE(QFile::exists(repair));
  // The repair and the edit lie in the same folder with the same content, so it is the file name
  // that decides which of them goes.
  EXPECT_TRUE(QFile::exists(edit));
  EXPECT_FALSE(QFile::exists(decoded));
}

// A recursive removal that followed links would delete the user's files outside the cache. Both
// positions are covered: a link found inside a folder being removed, and a link standing where
// that folder should be.
TEST_F(StorageViewModelTest, LocalCleanUpsRemoveLinksNotTheirTargets) {
  const QString outside = home_.file("outside");
  touch(outside + "/precious.txt");
  // A link inside the draft folder, and the URL cache folder itself a link.
  const QString drafts = AppViewModel::speechScriptDraftWorkspaceDirectory();
  QDir().mkpath(drafts);
  ASSERT_TRUE(QFile::link(outside, drafts + "/linked"));
  const QString cache = AppViewModel::localURLCacheDirectory();
  // Creates the parent only, because the link needs the cache folder's own name to be free.
  QDir().mkpath(QFileInfo(cache).path());
  ASSERT_TRUE(QFile::link(outside, cache));

  vm().clearSpeechScriptDraftWorkspaceFiles();
  AppViewModel::clearLocalURLCache();
  // isSymLink looks at the link itself, whereas exists would follow it and report on the target.
  EXPECT_FALSE(QFileInfo(drafts + "/linked").isSymLink());
  EXPECT_FALSE(QFileInfo(cache).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(drafts));
  EXPECT_TRUE(QFile::exists(outside + "/precious.txt"));
}

// Covers the failure first: the voices and the decoded file stay as they were, and the engine's
// code is published. On success the cloned voice goes, and with it the selection that pointed at
// it, the history and the last results.
TEST_F(StorageViewModelTest, LocalDataClearKeepsPresetVoicesAndForgetsResults) {
  SidecarDisplayState start = state();
  const VoiceAsset preset = test::voiceAsset(QStringLiteral("preset_1"), VoiceSourceType::preset);
  const VoiceAsset cloned = test::voiceAsset(QStringLiteral("clone_1"), VoiceSourceType::cloned);
  start.voiceAssets = {preset, cloned};
  start.selectedVoiceAssetID = cloned.id();
  start.recentSpeechHistory.append(SpeechHistoryEntry{});
  start.lastSpeech = SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  start.lastTranscript = TranscriptResult{};
  vm().setState(start);

  const QString decoded = decodedMediaFolder() + "/clip.wav";
  touch(decoded);

  sidecar_->localDataClearScript.pushFailure(storageEngineError());
  EXPECT_FALSE(test::runTask(vm().clearLocalGeneratedData()));
  EXPECT_EQ(state().voiceAssets.size(), 2);
  EXPECT_EQ(state().errorCode, QStringLiteral("storage_down"));
  EXPECT_TRUE(QFile::exists(decoded));

  EXPECT_TRUE(test::runTask(vm().clearLocalGeneratedData()));
  EXPECT_FALSE(QFile::exists(decoded)) << "decoded copies of the user's media go too";
  ASSERT_EQ(state().voiceAssets.size(), 1);
  EXPECT_EQ(state().voiceAssets.front().id(), "preset_1");
  EXPECT_TRUE(state().selectedVoiceAssetID.isEmpty());
  EXPECT_TRUE(state().recentSpeechHistory.isEmpty());
  EXPECT_FALSE(state().lastSpeech);
  EXPECT_FALSE(state().lastTranscript);
  // The successful clear also leaves no message behind from the failed attempt.
  EXPECT_FALSE(state().errorMessage);

  // A selected preset voice stays selected.
  start = state();
  // The selection is dropped for pointing at a removed voice, not by every clear.
  start.selectedVoiceAssetID = preset.id();
  vm().setState(start);
  EXPECT_TRUE(test::runTask(vm().clearLocalGeneratedData()));
  EXPECT_EQ(state().selectedVoiceAssetID, "preset_1");
}

// After a local-data clear the selected speech model gets a voice again when its voice was a
// removed one, and the segment preview under way is gone with its queue and context.
TEST_F(StorageViewModelTest, LocalDataClearResyncsTheVoiceAndEndsThePreview) {
  TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, {"English"});
  kokoro.voices = {"af_heart", "am_adam"};
  vm().applyModels({kokoro});
  // A preset changed into a factory voice. It has no runtime voice, and it must survive the clear
  // without being a preset.
  VoiceAsset factory =
      test::edited(test::presetVoice("factory_1", {"kokoro"}, std::nullopt, "English"),
                   [&](test::VoiceFields& f) { f.sourceType = VoiceSourceType::factory; });
  // Each preset is tied to one of the model's runtime voices, which is how a replacement for a
  // removed voice can be found.
  vm().applyVoiceAssets({test::presetVoice("heart", {"kokoro"}, "af_heart", "English"),
                         test::presetVoice("adam", {"kokoro"}, "am_adam", "English"), factory});
  // In the first row clone_1 is removed while am_adam is still the runtime voice, so the preset
  // tied to it, "adam", takes its place. The factory voice was not removed and stays selected.
  // Without a model there is nothing to match against, so the selection becomes empty and the
  // runtime voice ID is left alone.
  const struct {
    const char* name;
    QString model;
    QString voiceAsset;
    QString voice;
    QString assetAfter;
    QString voiceAfter;
  } cases[] = {
      {"a removed voice: the preset of the runtime voice", "kokoro", "clone_1", "am_adam", "adam",
       "am_adam"},
      {"a factory voice stays", "kokoro", "factory_1", "default", "factory_1", "default"},
      {"no model selected: nothing chosen", "", "clone_1", "am_adam", "", "am_adam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarDisplayState start = state();
    // Keeps clone_1 single in the list, whatever the row before left behind.
    start.voiceAssets.removeIf([](const VoiceAsset& a) { return a.id() == "clone_1"; });
    start.voiceAssets.append(test::managedVoice("clone_1", VoiceSourceType::cloned, "English"));
    start.selectedModelID = c.model;
    start.selectedVoiceAssetID = c.voiceAsset;
    start.selectedVoiceID = c.voice;
    start.lastSpeechGenerationContext =
        SpeechGenerationContext("Hi", "Hi", "kokoro", c.voice, c.voiceAsset, "English", {});
    vm().setState(start);
    // Sets up a segment preview as if it were playing: the session flag, a queued segment and the
    // context above. All three have to be gone after the clear.
    vm().playbackSession().setSpeechSegmentsContinuousPlaybackActive(true);
    vm().speechSegmentsPlaybackQueue = {{home_.file("s2.wav"), "s2"}};

    sidecar_->localDataClearScript.pushValue(LocalDataClearResponse{});
    ASSERT_TRUE(test::runTask(vm().clearLocalGeneratedData()));
    EXPECT_EQ(state().selectedVoiceAssetID, c.assetAfter);
    EXPECT_EQ(state().selectedVoiceID, c.voiceAfter);
    EXPECT_FALSE(vm().playbackSession().speechSegmentsContinuousPlaybackActive());
    EXPECT_TRUE(vm().speechSegmentsPlaybackQueue.isEmpty());
    EXPECT_FALSE(state().lastSpeechGenerationContext);
  }
}

// The silenced purge keeps the engine's code but neither its message nor its suggestion. The
// second purge is not silenced and publishes its message together with the code, which replaces
// the earlier one.
TEST_F(StorageViewModelTest, SilencedPurgeFailureKeepsOnlyTheCode) {
  sidecar_->auditPurgeScript.pushFailure(storageEngineError());
  EXPECT_FALSE(test::runTask(vm().purgeAuditLogs(std::nullopt, true)));
  EXPECT_EQ(state().errorCode, QStringLiteral("storage_down"));
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(state().suggestion);

  sidecar_->staleJobsPurgeScript.pushFailure(std::runtime_error("bad"));
  EXPECT_FALSE(test::runTask(vm().purgeStaleJobRecords(false)));
  EXPECT_EQ(state().errorCode, QStringLiteral("stale_jobs_purge_failed"));
  EXPECT_EQ(state().errorMessage, QStringLiteral("Ondara could not purge stale job records."));
}

// The limit is inclusive: an age of 86400 seconds is due and 86399 is not. A purge that was never
// recorded counts as due.
TEST_F(StorageViewModelTest, RetentionIsDueAfterADay) {
  struct Case {
    const char* name;
    std::optional<double> ago;
    bool due;
  };
  const QList<Case> cases = {
      {"never", std::nullopt, true},
      {"exactly a day", 86400, true},
      {"a second short", 86399, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ago) {
      // Reckoned from the same clock that the check is given, so the age lands exactly on the
      // boundary and not near it.
      defaults_.setValue(kLastPurge, nowSeconds() - *c.ago);
    } else {
      defaults_.remove(kLastPurge);
    }
    EXPECT_EQ(isScheduledAuditRetentionDue(defaults_, clock_), c.due);
  }
}

TEST_F(StorageViewModelTest, ScheduledRetentionFollowsThePhaseAndThePolicy) {
  // The policy never fetched: nothing is sent.
  SidecarDisplayState start = state();
  // A phase in which purges may run, so the unknown policy is the one thing that holds them back.
  start.phase = SidecarPhase::running;
  vm().setState(start);
  test::runTask(vm().runScheduledAuditRetentionIfDue(true));
  EXPECT_EQ(sidecar_->callCount("purgeAuditLogs") + sidecar_->callCount("purgeHistory"), 0);

  // Audit days 0, history 90: only the history purge, which records the time.
  sidecar_->diskKeepRulesUpdateScript.pushValue({0, 90});
  test::runTask(vm().updateDiskKeepRules(0, 90));
  // None of these phases has an engine to send to. They must not record a purge time either, since
  // the purge further down could then no longer be due.
  for (SidecarPhase phase : {SidecarPhase::stopped, SidecarPhase::starting,
                             SidecarPhase::unavailable, SidecarPhase::exited}) {
    start = state();
    start.phase = phase;
    vm().setState(start);
    test::runTask(vm().runScheduledAuditRetentionIfDue(true));
  }
  EXPECT_EQ(sidecar_->callCount("purgeHistory"), 0);
  start = state();
  // An engine that the app is merely connected to is served as well.
  start.phase = SidecarPhase::connectedExternal;
  vm().setState(start);
  test::runTask(vm().runScheduledAuditRetentionIfDue(true));
  EXPECT_EQ(sidecar_->callCount("purgeAuditLogs"), 0);
  EXPECT_EQ(sidecar_->callCount("purgeHistory"), 1);
  // Compared without a margin, which works because the time is taken from the test clock.
  EXPECT_DOUBLE_EQ(defaults_.value(kLastPurge).toDouble(), nowSeconds());
  // Within the day nothing more.
  test::runTask(vm().runScheduledAuditRetentionIfDue(true));
  EXPECT_EQ(sidecar_->callCount("purgeHistory"), 1);

  // 0 and 0 turn both off.
  sidecar_->diskKeepRulesUpdateScript.pushValue({0, 0});
  test::runTask(vm().updateDiskKeepRules(0, 0));
  // Without a recorded time the daily limit cannot be the reason that nothing is sent, which
  // leaves the two zeros.
  defaults_.remove(kLastPurge);
  test::runTask(vm().runScheduledAuditRetentionIfDue(true));
  EXPECT_EQ(sidecar_->callCount("purgeHistory"), 1);
  // When no purge ran, no time is recorded, so turning retention on again is not delayed by a day.
  EXPECT_FALSE(defaults_.contains(kLastPurge));
}

// The history is fetched again only if the purge removed something: the first answer reports no
// deleted jobs and causes no fetch, the second reports 2 and causes one. The policy is set
// beforehand because the purge takes its number of days from it.
TEST_F(StorageViewModelTest, HistoryPurgeThatDeletedJobsRefreshesTheHistory) {
  sidecar_->diskKeepRulesUpdateScript.pushValue({30, 90});
  test::runTask(vm().updateDiskKeepRules(30, 90));
  HistoryPurgeResponse nothing;
  sidecar_->historyPurgeScript.pushValue(nothing);
  test::runTask(vm().purgeExpiredHistoryUsingCurrentPolicy(false, true));
  EXPECT_EQ(sidecar_->callCount("fetchVoiceSwapHistory"), 0);
  HistoryPurgeResponse some;
  some.deletedJobs = 2;
  sidecar_->historyPurgeScript.pushValue(some);
  test::runTask(vm().purgeExpiredHistoryUsingCurrentPolicy(false, true));
  EXPECT_EQ(sidecar_->callCount("fetchVoiceSwapHistory"), 1);
}

}  // namespace
}  // namespace ondara::core
