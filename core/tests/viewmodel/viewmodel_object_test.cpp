// The view model object itself: its first display state, published members and subscriptions,
// the playback wiring, the media-preview requests, the player-title lookup and the start-up
// sweep of stale recordings and trim of the decoded-media cache.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <memory>
#include <vector>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/process_tools.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/platform/app_folders.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/initial_state.hpp"
#include "core/viewmodel/published.hpp"
#include "support/core_home.hpp"
#include "support/engine_port.hpp"
#include "support/fake_sidecar.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using test::FakeSidecar;

// Gives each test one view model over a fake engine, a hand-driven clock and a settings file in a
// test home. Member order matters: the constructor builds defaults_ from home_ and fake_ from
// clock_, and the environment keeps pointers to clock_ and defaults_. Because model_ is declared
// last it is destroyed first, while everything it was given still exists.
class ViewModelObjectTest : public ::testing::Test {
 protected:
  ViewModelObjectTest() : defaults_(home_.file("config/settings.json")) {
    fake_ = std::make_shared<FakeSidecar>(clock_);
    fake_->currentURL = QUrl(QStringLiteral("http://127.0.0.1:19555"));
  }

  // Builds the model on the first call and returns that same object afterwards, so a test can
  // still write settings before its first use of vm(). The preferred languages are fixed to fr-FR,
  // which keeps language defaults independent of the machine running the test.
  AppViewModel& vm() {
    if (!model_) {
      AppViewModelEnvironment environment;
      environment.clock = &clock_;
      environment.defaults = &defaults_;
      model_ = std::make_unique<AppViewModel>(
          fake_, AppSelectionPreferences(defaults_, [] { return QStringList{"fr-FR"}; }),
          environment);
    }
    return *model_;
  }

  test::CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  std::shared_ptr<FakeSidecar> fake_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(ViewModelObjectTest, FirstStateIsTheInitialStateWithTheRememberedSelections) {
  // Has to be written before the first vm() call, because the test expects the remembered model in
  // the very first state.
  defaults_.setValue("ondara.selection.speech.model_id", "kokoro");
  // Starts from the shared initial state and overrides only what the preferences supply. The
  // French values follow from the fixture's fr-FR list, whereas both transcription languages are
  // expected to be "en" despite it.
  SidecarDisplayState expected = initialDisplayState(fake_->currentURL);
  expected.selectedModelID = QStringLiteral("kokoro");
  expected.voiceDesignLanguage = QStringLiteral("French");
  expected.voiceCloneLanguage = QStringLiteral("French");
  expected.voiceSwapSpeechLanguage = QStringLiteral("French");
  expected.transcriptionLanguage = QStringLiteral("en");
  expected.voiceSwapTranscriptionLanguage = QStringLiteral("en");

  EXPECT_EQ(vm().state(), expected);
  EXPECT_EQ(vm().state().selectedTranscriptionModelID, QStringLiteral("qwen3-asr"));
  EXPECT_TRUE(vm().state().hasMoreSpeechHistory);
  EXPECT_EQ(vm().speechDefaults(), (SpeechDefaultsResponse{200, 50, true}));
  EXPECT_FALSE(vm().diskKeepRules()) << "unknown until fetched";
  EXPECT_FALSE(vm().storageHistoryRules());
  EXPECT_FALSE(vm().startupWarmupCompleted());
  EXPECT_EQ(vm().localEngineBootstrapStatus(), LocalEngineBootstrapStatus());
  EXPECT_FALSE(vm().transcribeMediaPreviewPlaybackRequest());
  EXPECT_EQ(vm().playbackDisplay().progress(), 0);
  EXPECT_EQ(vm().playbackDisplay().currentTime(), 0);
  EXPECT_FALSE(vm().speechProgressDisplay().progress());
  EXPECT_TRUE(vm().voiceCloneRecordingMeter().levels().isEmpty());
  EXPECT_TRUE(defaults_.value("settings.stopSidecarOnQuit").isValid())
      << "the settings defaults are registered";
}

TEST_F(ViewModelObjectTest, SubscribersGetTheCurrentValueFirstAndEveryChangeAfterAWillChange) {
  // Declared before context, so it is destroyed after it: the connections are dropped before the
  // vector their handlers write to goes away. The same order is used in the other signal tests.
  std::vector<QString> seen;
  QObject context;
  QObject::connect(&vm(), &AppViewModel::objectWillChange, &context,
                   [&] { seen.push_back(QStringLiteral("will-change")); });
  // Unlike the plain connect above, subscribe also calls the handler at once with the current
  // state. That is why one "none" is already present before any change, with no will-change ahead
  // of it.
  subscribe(&vm(), &AppViewModel::state, &AppViewModel::stateChanged, &context,
            [&](const SidecarDisplayState& state) {
              seen.push_back(state.errorCode.value_or(QStringLiteral("none")));
            });
  ASSERT_EQ(seen, (std::vector<QString>{"none"}));

  vm().applyError(
      SidecarUserError(QStringLiteral("boom"), QStringLiteral("Boom."), std::nullopt, std::nullopt),
      SidecarPhase::running);

  // A lower bound, since one error may publish more than one change. Only the ends are pinned: the
  // announcement comes right after the initial value, and the error code is the last thing seen.
  // Asserting the size first also keeps the index below in range.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], QStringLiteral("will-change"));
  EXPECT_EQ(seen.back(), QStringLiteral("boom"));
}

// Views redraw from each notification, so a repeated value is delivered again; each set is
// announced first, while the old value still shows, and its new value follows.
TEST_F(ViewModelObjectTest, SpeechProgressNotifiesEverySetEvenOfTheSameValue) {
  std::vector<QString> seen;
  const auto text = [](const std::optional<double>& value) {
    return value ? QString::number(*value) : QStringLiteral("none");
  };
  QObject context;
  SpeechProgressDisplayModel& display = vm().speechProgressDisplay();
  QObject::connect(&display, &SpeechProgressDisplayModel::objectWillChange, &context, [&] {
    // Reads the getter while the signal is being delivered, so the recorded text shows which value
    // is visible at the moment of the announcement.
    seen.push_back(QStringLiteral("will-change from ") + text(display.progress()));
  });
  QObject::connect(&display, &SpeechProgressDisplayModel::progressChanged, &context,
                   [&](const std::optional<double>& value) { seen.push_back(text(value)); });
  // Each set yields a pair, the old value and then the new one, so four sets give eight entries.
  // The second 10 records "will-change from 10" and "10", and clearing an already empty value
  // still records "will-change from none" and "none".
  for (const std::optional<double> value : {std::optional<double>(10), std::optional<double>(10),
                                            std::optional<double>(), std::optional<double>()}) {
    display.setProgress(value);
  }
  EXPECT_EQ(seen,
            (std::vector<QString>{"will-change from none", "10", "will-change from 10", "10",
                                  "will-change from 10", "none", "will-change from none", "none"}));
  EXPECT_FALSE(display.progress());
}

TEST_F(ViewModelObjectTest, PlaybackServiceValuesReachTheDisplayAndSessionModels) {
  std::vector<double> progress;
  std::vector<double> durations;
  QObject context;
  QObject::connect(&vm().playbackDisplay(), &PlaybackDisplayModel::progressChanged, &context,
                   [&](double value) { progress.push_back(value); });
  QObject::connect(&vm().playbackSession(), &PlaybackSessionModel::currentPlaybackDurationChanged,
                   &context, [&](double value) { durations.push_back(value); });
  PlaybackService& service = vm().playbackService();
  const QString wav = home_.file("take.wav");
  // The tone lasts 12 seconds, so a seek to 3.0 is reported as progress 3 / 12 = 0.25.
  test::writeToneWav(wav, 12.0, 8000);

  ASSERT_TRUE(service.loadFile(wav));
  service.seek(3.0);
  service.seek(3.0);
  // Checked before the file is loaded again, because another load would add further progress
  // values. The two zeros come ahead of the seeks, and the repeated seek adds a second 0.25.
  EXPECT_EQ(progress, (std::vector<double>{0, 0, 0.25, 0.25})) << "every value, equal or not";
  EXPECT_EQ(vm().playbackDisplay().currentTime(), 3.0);
  ASSERT_TRUE(service.loadFile(wav));
  // Loading the same file again passes through 0 before returning to 12, while the first load
  // reports only 12. Progress and duration therefore follow different rules: progress repeats
  // equal values, duration does not.
  EXPECT_EQ(durations, (std::vector<double>{12, 0, 12})) << "an equal duration changes nothing";
  ASSERT_TRUE(service.startStreamingPCMPlayback(24000, 1));
  EXPECT_TRUE(vm().playbackSession().isStreamingPlaybackActive());
}

TEST_F(ViewModelObjectTest, MediaPreviewRequestsStopPlaybackAndAreAlwaysNew) {
  std::vector<std::optional<TranscribeMediaPreviewPlaybackRequest>> published;
  std::vector<double> progressAtPublish;
  QObject context;
  QObject::connect(&vm(), &AppViewModel::transcribeMediaPreviewPlaybackRequestChanged, &context,
                   [&](const auto& request) {
                     published.push_back(request);
                     // Sampled inside the handler, since a reading taken after the call could not
                     // tell whether playback stopped before or after the request was published.
                     progressAtPublish.push_back(vm().playbackService().playbackProgress());
                   });
  const QString wav = home_.file("take.wav");
  test::writeToneWav(wav, 10.0, 8000);
  ASSERT_TRUE(vm().playbackService().loadFile(wav));
  // Moves the player away from the start, so that a progress of 0 at publish time can only mean it
  // was reset.
  vm().playbackService().seekToProgress(0.6);
  const QList<TranscribeMediaPreviewPlaybackSegment> segments{{1.0, 2.0}};

  vm().requestTranscribeMediaPreviewPlayback("source", 1.0, 2.0, segments,
                                             QStringLiteral("/a.mp4"));
  // Same arguments as the call before; only a fresh id can make the two requests compare unequal.
  vm().requestTranscribeMediaPreviewPlayback("source", 1.0, 2.0, segments,
                                             QStringLiteral("/a.mp4"));
  vm().requestTranscribeMediaPreviewPlayback("source", 0, std::nullopt, {}, std::nullopt);

  ASSERT_EQ(published.size(), 3u);
  // Only the first request finds the player at 0.6, so it is the one that proves the reset.
  EXPECT_EQ(progressAtPublish.front(), 0) << "the shared player stops first";
  EXPECT_NE(published[0], published[1]) << "the same range asked twice is two requests";
  EXPECT_NE(published[0]->id, published[1]->id);
  EXPECT_EQ(published[1]->segments, segments);
  EXPECT_EQ(published[1]->expectedURLPath, QStringLiteral("/a.mp4"));
  EXPECT_FALSE(published[2]->endTime);

  vm().setTranscribeMediaPreviewPlaybackRequest(std::nullopt);
  EXPECT_FALSE(vm().transcribeMediaPreviewPlaybackRequest());
}

TEST_F(ViewModelObjectTest, PlayerTitlesUseTheInstalledLookup) {
  EXPECT_EQ(vm().localizedPlayerTitle("player.speech", "Speech"), QStringLiteral("Speech"));
  // Ignores the fallback title and upper-cases the key, so the result shows that the lookup was
  // used and was handed the key.
  vm().localizePlayerTitle = [](const QString& key, const QString&) { return key.toUpper(); };
  EXPECT_EQ(vm().localizedPlayerTitle("player.speech", "Speech"), QStringLiteral("PLAYER.SPEECH"));
}

TEST_F(ViewModelObjectTest, HeldModelsAreSeparateObjects) {
  EXPECT_NE(&vm().voiceCloneRecordingMeter(), &vm().transcriptClipRecordingMeter());
  // The clip service wraps a recording service of its own, so the comparison is made with the
  // inner object.
  EXPECT_NE(&vm().voiceCloneRecordingService(),
            &vm().transcriptClipRecordingService().recordingService());
  NullAudioOutput output(clock_);
  EXPECT_NE(PlaybackService(output, clock_).waveformGeneration(),
            PlaybackService(output, clock_).waveformGeneration());
}

TEST_F(ViewModelObjectTest, StartupPreparationSweepsOnlyStaleRecordings) {
  // Names below are relative to this folder, and those starting with "../" land in its sibling.
  // Each kept name misses the sweep for one reason: another extension, no matching prefix, or a
  // nested folder in place of the sibling.
  const QString temp = userCachesFolder() + QStringLiteral("/Ondara/temp/");
  // The recordings folder sits beside "temp"; a folder of that name inside it is not swept.
  const QStringList stale{"voice-1.wav", "speech-2.wav",
                          "../voice-clone-recordings/voice-clone-3.wav"};
  const QStringList kept{"voice-1.mp3", "clip.wav", "voice-clone-recordings/voice-clone-4.wav",
                         "../voice-clone-recordings/voice-clone-5.m4a"};
  for (const QString& name : stale + kept)
    home_.write(QDir(home_.path()).relativeFilePath(temp + name), "x");

  test::runTask(vm().performInitialStartupPreparation());

  for (const QString& name : stale) EXPECT_FALSE(QFile::exists(temp + name)) << name.toStdString();
  for (const QString& name : kept) EXPECT_TRUE(QFile::exists(temp + name)) << name.toStdString();
  EXPECT_EQ(fake_->callCount("checkForResidualSidecar"), 0)
      << "only the process controller is asked for a leftover engine";
}

TEST_F(ViewModelObjectTest, StartupPreparationRecordsALeftoverEngineOnlyWhenOneIsFound) {
  // Nothing answers on this port, so the leftover has to be found through the PID file and not
  // through a reply from an engine.
  const test::ClosedLoopbackPort closed;
  auto controller = std::make_shared<SidecarProcessController>(
      SharedConstants::sidecarBaseURL(closed.port()), std::nullopt,
      std::make_shared<URLSessionSidecarHTTPClient>());
  AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  // Built here instead of through vm(), because this test needs the real process controller where
  // the fixture supplies the fake.
  AppViewModel model(controller,
                     AppSelectionPreferences(defaults_, [] { return QStringList{"fr-FR"}; }),
                     environment);

  // A plain sleep carrying an engine path in its arguments plays the leftover engine. Its PID must
  // be on file before start-up preparation runs.
  test::TestChild leftover("/bin/sleep", {"/opt/ondara/bin/ondara-sidecar", "60"});
  process_tools::writePIDFile(leftover.pid());
  test::runTask(model.performInitialStartupPreparation());
  const ResidualSidecarInfo found{leftover.pid(), false};
  EXPECT_EQ(model.state().residualSidecarInfo, found);

  // A later check that finds nothing leaves the notice for the user to dismiss.
  QFile::remove(process_tools::pidFilePath());
  test::runTask(model.checkResidualSidecarOnStartup());
  EXPECT_EQ(model.state().residualSidecarInfo, found);
  // Clears the notice that the empty check left in place. With the PID file already removed, the
  // child is expected to keep running.
  model.cleanupResidualSidecar();
  EXPECT_EQ(model.state().residualSidecarInfo, std::nullopt);
  EXPECT_FALSE(leftover.hasExited());
}

TEST_F(ViewModelObjectTest, StartupPreparationTrimsTheDecodedMediaCacheAndDropsUnfinishedDecodes) {
  QDir().mkpath(decodedMediaFolder());
  const auto seed = [](const QString& name, qint64 bytes, int hoursAgo) {
    QFile file(decodedMediaFolder() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(bytes));  // sparse: nothing is written
    // Set after the resize, which would otherwise refresh the modification time and lose the
    // intended age.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo),
                                 QFileDevice::FileModificationTime));
  };
  // With a cap of C the finished files add up to 1.5 C + 1000 bytes. Dropping the oldest, of size
  // C, leaves C / 2 + 1000, which fits, so yesterday's file stays.
  seed("last-week.wav", kDecodedMediaCacheCapBytes, 24 * 7);
  seed("yesterday.wav", kDecodedMediaCacheCapBytes / 2, 24);
  seed("today.wav", 1000, 1);
  // Left by a decode that ended with the previous run.
  seed(partialDecodedMediaName("unfinished"), 1000, 0);

  test::runTask(vm().performInitialStartupPreparation());

  // The unfinished decode is the newest file and tiny, so trimming from the oldest would have
  // spared it; its absence shows that it is removed separately. Sorting by name keeps the
  // comparison independent of directory order.
  EXPECT_EQ(QDir(decodedMediaFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList{"today.wav", "yesterday.wav"}));
}

}  // namespace
}  // namespace ondara::core
