// The factory voice studio's view-model actions against a stand-in engine: answers handed back
// unchanged, failures thrown and never shown, the voice list reloaded after the four actions
// that change it, and the studio's use of the shared player.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using test::CannedAnswer;

std::string stagingJSON(const std::string& id, const std::string& status,
                        const std::string& extra = {}) {
  // The extra text is placed right before the closing brace, so a non-empty value has to start
  // with its own comma.
  return R"({"id":")" + id + R"(","status":")" + status +
         R"(","display_name":"Nova","language":"English","reference_text":"Hello",)"
         R"("design_prompt":"calm","style_tags":[])" +
         extra + "}";
}

// An action run to its end in the background: whether it has ended, and whether it ended
// cancelled.
class WatchedAction {
 public:
  // Construction starts the action, which then runs on as the event loop turns.
  explicit WatchedAction(QCoro::Task<void> action) : running_(watch(std::move(action))) {}
  // The running coroutine writes its result through this object's address, so a copy's flags would
  // never change.
  WatchedAction(const WatchedAction&) = delete;
  WatchedAction& operator=(const WatchedAction&) = delete;

  // Both flags are declared before running_ so that they are initialised before the coroutine
  // starts. The other way round, an action that ends at once would have its result overwritten
  // with false.
  bool done = false;
  bool cancelled = false;

 private:
  QCoro::Task<void> watch(QCoro::Task<void> action) {
    try {
      // The task was taken by value, so the coroutine's own frame keeps it alive until it has
      // ended.
      co_await std::move(action);
    } catch (const TaskCancelled&) {
      cancelled = true;
    } catch (...) {
    }
    // Reached on every outcome. An action that fails with another exception therefore ends as done
    // but not cancelled, which the tests tell apart.
    done = true;
  }

  QCoro::Task<void> running_;
};

// The engine's error body; its code and suggestion are expected to come out again as the fields of
// the thrown SidecarUserError.
const std::string kEnvelope =
    R"({"error":{"code":"not_found","message":"No such record.","suggestion":"Reload."}})";

class FactoryVoicesTest : public ::testing::Test {
 protected:
  FactoryVoicesTest() : defaults_(home_.file("config/settings.json")) {
    sidecar_ = std::make_shared<test::FakeSidecar>(playback_.clock);
    // The studio routes go through the real client to the stand-in engine.
    sidecar_->currentURL = engine_.baseURL();
    model_ = std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_),
                                            playback_.environment(defaults_));
    // Gives the shared error display a known content. An action that showed its own failure would
    // replace it, and one that cleared errors on success would remove it.
    model_->applyError(
        SidecarUserError("shown", "Shown before.", QString("Keep it."), std::nullopt),
        SidecarPhase::running);
  }

  // The shared error display is never touched by the studio.
  void expectErrorDisplayUntouched() {
    EXPECT_EQ(vm().state().errorCode, "shown");
    EXPECT_EQ(vm().state().errorMessage, "Shown before.");
  }

  // An empty path stands for a record without reference audio.
  FactoryVoiceStagingRecord recordWithAudio(const QString& path) {
    FactoryVoiceStagingRecord record;
    record.id = QStringLiteral("fv_1");
    record.displayName = QStringLiteral("Nova");
    record.referenceAudioPath = path;
    return record;
  }

  AppViewModel& vm() { return *model_; }
  PlaybackSessionModel& session() { return model_->playbackSession(); }

  // home_ comes before defaults_, which is built from its path, and playback_ before the sidecar
  // and the view model that use it. model_ is last and so is destroyed first.
  test::CoreHome home_;
  test::NullPlayback playback_;
  UserDefaults defaults_;
  test::FakeEngine engine_;
  std::shared_ptr<test::FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

TEST_F(FactoryVoicesTest, AnswersComeBackUnchangedAndFailuresAreThrownUnshown) {
  engine_.answer("GET", "/dev/factory-voices/staging",
                 CannedAnswer(200, R"({"data":[)" + stagingJSON("fv_1", "draft") + "]}"));
  const QList<FactoryVoiceStagingRecord> staged = test::runTask(vm().fetchFactoryVoiceStaging());
  ASSERT_EQ(staged.size(), 1);
  EXPECT_EQ(staged[0].status, "draft");

  engine_.answer("POST", "/dev/factory-voices/plan",
                 CannedAnswer(200, R"({"data":[)" + stagingJSON("fv_2", "draft") +
                                       R"(],"generation_source":"text_ai"})"));
  // The answer is split into the records and where they came from; generation_source has to arrive
  // as the engine wrote it.
  const auto [planned, source] =
      test::runTask(vm().createFactoryVoicePlan({"en"}, 1, QString("omnivoice")));
  EXPECT_EQ(planned.size(), 1);
  EXPECT_EQ(source, "text_ai");

  // A refusal with an error body becomes a SidecarUserError that carries the engine's own code and
  // suggestion.
  engine_.answer("PATCH", "/dev/factory-voices/staging/fv_9", CannedAnswer(404, kEnvelope));
  FactoryVoiceUpdateRequest rename;
  rename.displayName = QStringLiteral("Nova");
  const std::optional<SidecarUserError> missing =
      test::userErrorOf(vm().updateFactoryVoiceStagingRecord("fv_9", rename));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, "not_found");
  EXPECT_EQ(missing->suggestion, "Reload.");
  engine_.answer("POST", "/dev/factory-voices/preset-voices/kokoro:af/generate-audio",
                 CannedAnswer(200, "not json"));
  // The status is 200 but the body is not JSON, so the failure is a decoding error and not a user
  // error.
  EXPECT_THROW(test::runTask(vm().generatePresetVoiceAudioSingle("kokoro:af")), codec::DecodeError);
  expectErrorDisplayUntouched();
  EXPECT_EQ(sidecar_->callCount("fetchVoices"), 0) << "these actions reload nothing";
}

TEST_F(FactoryVoicesTest, ListChangingActionsReloadTheVoices) {
  VoiceAsset published = test::managedVoice("factory:nova", VoiceSourceType::factory);
  // A standing answer: every reload gets this list until a failure is queued below.
  sidecar_->voicesScript.always({published});
  engine_.answer("POST", "/dev/factory-voices/staging/fv_1/approve",
                 CannedAnswer(200, stagingJSON("fv_1", "approved")));
  engine_.answer("POST", "/dev/factory-voices/staging/fv_1/reject",
                 CannedAnswer(200, stagingJSON("fv_1", "rejected")));
  engine_.answer("DELETE", "/dev/factory-voices/staging/fv_1",
                 CannedAnswer(200, stagingJSON("fv_1", "rejected")));
  engine_.answer("POST", "/dev/factory-voices/publish",
                 CannedAnswer(200, R"({"published":[)" + stagingJSON("fv_1", "published") + "]}"));

  EXPECT_EQ(test::runTask(vm().approveFactoryVoice("fv_1")).status, "approved");
  EXPECT_EQ(vm().state().voiceAssets, QList<VoiceAsset>{published});
  EXPECT_EQ(test::runTask(vm().rejectFactoryVoice("fv_1")).status, "rejected");
  EXPECT_EQ(test::runTask(vm().deleteFactoryVoiceStagingRecord("fv_1")).id, "fv_1");
  EXPECT_EQ(test::runTask(vm().publishStockVoicePlanner()).published.size(), 1);
  // Approve, reject, delete and publish each fetch the list once, which makes four.
  EXPECT_EQ(sidecar_->callCount("fetchVoices"), 4);

  // The engine approved, but the list did not come: the list's error is the action's.
  const VoiceAsset before = published;
  // The queued failure is served to the next reload ahead of the standing list.
  sidecar_->voicesScript.pushFailure(SidecarUserError(
      "voice_list_failed", "Could not load Ondara voices.", QString("Retry."), std::nullopt));
  const std::optional<SidecarUserError> failed =
      test::userErrorOf(vm().approveFactoryVoice("fv_1"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "voice_list_failed");
  // A failed reload leaves the earlier list in place instead of emptying it.
  EXPECT_EQ(vm().state().voiceAssets, QList<VoiceAsset>{before});
  // The second approval did reach the engine, so the error speaks only of the list and not of a
  // change that was not made.
  EXPECT_EQ(engine_.requestsTo("/dev/factory-voices/staging/fv_1/approve").size(), 2u);

  // A refused action reloads nothing.
  engine_.answer("POST", "/dev/factory-voices/staging/fv_1/reject", CannedAnswer(404, kEnvelope));
  EXPECT_TRUE(test::userErrorOf(vm().rejectFactoryVoice("fv_1")));
  // Four reloads from before and the one that failed make five; the refused reject must not add a
  // sixth.
  EXPECT_EQ(sidecar_->callCount("fetchVoices"), 5);
  expectErrorDisplayUntouched();
}

// Cancelling an action aborts its engine request at once (the engine here never answers; the
// request would otherwise wait out its four minutes), and a list-changing action reloads nothing.
TEST_F(FactoryVoicesTest, ACancelledActionAbortsItsEngineRequest) {
  using Start = std::function<QCoro::Task<void>(AppViewModel&, CancelToken)>;
  const struct {
    const char* name;
    Start start;
  } cases[] = {
      {"staged records",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.fetchFactoryVoiceStaging(cancel);
       }},
      {"preset sample batch",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.generatePresetVoiceSamples(cancel);
       }},
      {"sample text",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.generatePresetSampleText("p1", "Ava", "English", "female", "m", "calm",
                                              cancel);
       }},
      {"approve",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.approveFactoryVoice("fv_1", cancel);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that a connection left from the case before cannot be taken
    // for this one.
    test::SilentServer silent;
    sidecar_->currentURL = silent.baseURL();
    // Taken for each case, since what matters is that this action adds no reload.
    const int reloads = sidecar_->callCount("fetchVoices");
    // The action gets the token by value, and cancelling this one still reaches it because copies
    // share their state.
    const CancelToken cancel;
    const WatchedAction action(c.start(vm(), cancel));
    // Cancelling before the request is out would only show that an action can end early; the
    // connection proves that there is a request to abort.
    ASSERT_TRUE(test::waitForConnection(silent));
    cancel.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return action.done; })) << "the request runs on";
    EXPECT_TRUE(action.cancelled);
    EXPECT_EQ(sidecar_->callCount("fetchVoices"), reloads);
  }
  expectErrorDisplayUntouched();
}

// The engine has made the change and the voice list is on its way: a cancel then aborts the
// list's request too, the action ends cancelled and the list stays as it was.
TEST_F(FactoryVoicesTest, ACancelDuringTheVoiceReloadAbortsItsRequest) {
  using Start = std::function<QCoro::Task<void>(AppViewModel&, CancelToken)>;
  const struct {
    const char* name;
    Start start;
  } cases[] = {
      {"approve",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.approveFactoryVoice("fv_1", cancel);
       }},
      {"reject",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.rejectFactoryVoice("fv_1", cancel);
       }},
      {"delete",
       [](AppViewModel& model, CancelToken cancel) -> QCoro::Task<void> {
         co_await model.deleteFactoryVoiceStagingRecord("fv_1", cancel);
       }},
  };
  // With these scripted answers the action's own step succeeds without the engine. The connection
  // awaited below can then only come from the reload.
  FactoryVoiceStagingRecord answered;
  answered.id = QStringLiteral("fv_1");
  sidecar_->factoryApproveScript.always(answered);
  sidecar_->factoryRejectScript.always(answered);
  sidecar_->factoryDeleteScript.always(answered);
  const QList<VoiceAsset> before{test::managedVoice("factory:old", VoiceSourceType::factory)};
  // A known list to start from, so that a cancelled reload which emptied or replaced it would be
  // seen.
  vm().applyVoiceAssets(before);
  // Takes away any scripted list, so the reload goes out to the server at currentURL, where it
  // stays unanswered until it is cancelled.
  sidecar_->voicesScript = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SilentServer silent;
    sidecar_->currentURL = silent.baseURL();
    const CancelToken cancel;
    const WatchedAction action(c.start(vm(), cancel));
    ASSERT_TRUE(test::waitForConnection(silent)) << "the reload asks the engine";
    cancel.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return action.done; })) << "the reload runs on";
    EXPECT_TRUE(action.cancelled);
    // The change itself went through, but the action ends as cancelled and the old list stays
    // until another reload succeeds.
    EXPECT_EQ(vm().state().voiceAssets, before);
  }
  expectErrorDisplayUntouched();
}

TEST_F(FactoryVoicesTest, SamplesPlayThroughTheSharedPlayerAndCanBeReleased) {
  const QString sample = home_.file("staging/nova.wav");
  QDir().mkpath(home_.file("staging"));
  // Two seconds of real audio, so the sample is still playing when the next call pauses it.
  test::writeToneWav(sample, 2.0, 8000);
  const FactoryVoiceStagingRecord record = recordWithAudio(sample);

  // Without reference audio: nothing plays and nothing reads as playing.
  const FactoryVoiceStagingRecord silent = recordWithAudio(QString());
  vm().playFactoryVoiceStagingSample(silent);
  EXPECT_FALSE(session().currentPlaybackSource());
  EXPECT_FALSE(vm().isPlayingFactoryVoiceSample(silent));

  vm().playFactoryVoiceStagingSample(record);
  EXPECT_TRUE(vm().isPlayingFactoryVoiceSample(record));
  EXPECT_EQ(session().playerTitle(), "Nova");
  // The same call on the sample that is playing pauses it, so the method works as a toggle.
  vm().playFactoryVoiceStagingSample(record);
  EXPECT_FALSE(vm().isPlayingFactoryVoiceSample(record)) << "paused reads false";

  // Another file, or another kind of source, is not released.
  vm().invalidateAudioArtifact(home_.file("staging/other.wav"));
  // The release compares paths: a different file in the same folder leaves the player's source
  // alone.
  EXPECT_EQ(session().currentPlaybackSource(), PlaybackSource::audioArtifact(sample));
  // Releasing the loaded file has to clear everything that refers to it: source, path and
  // duration, and the playing state as well.
  vm().invalidateAudioArtifact(sample);
  EXPECT_FALSE(session().currentPlaybackSource());
  EXPECT_EQ(session().currentPlaybackDuration(), 0.0);
  EXPECT_FALSE(session().currentPlaybackPath());
  EXPECT_NE(session().playbackState(), PlaybackState::playing());
  // With nothing loaded any more, a second release changes nothing, so callers may repeat it.
  vm().invalidateAudioArtifact(sample);
  EXPECT_FALSE(session().currentPlaybackSource());
}

}  // namespace
}  // namespace ondara::core
