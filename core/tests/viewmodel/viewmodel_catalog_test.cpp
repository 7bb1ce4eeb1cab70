// The catalogue refresh of the view model against a scripted engine facade: success and failure
// paths with their app.log events, and the rules that repair remembered selections when a
// catalogue or voice list arrives (written back to a temporary settings file).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_log.hpp"
#include "support/fake_sidecar.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::FakeScript;
using test::FakeSidecar;
using Metadata = RuntimeDiagnosticsLogger::Metadata;

// The variant's status and its download job are independent: a variant can be notDownloaded while
// its job is processing. Without a job status, download stays unset; with one, the job ID is
// "job-" plus the reference, so "qwen-base" gets "job-qwen-base", which the download history test
// compares.
ModelVariant catalogVariant(const QString& ref, ModelStatus status,
                            std::optional<JobStatus> download = std::nullopt) {
  ModelVariant v;
  v.modelRef = ref;
  v.displayName = ref;
  v.status = status;
  if (download) {
    ModelDownloadState state;
    state.jobID = QStringLiteral("job-") + ref;
    state.modelRef = ref;
    state.status = *download;
    v.download = state;
  }
  return v;
}

// Speech and voice conversion models travel in the same list and differ only by task, so a voice
// conversion model must pass ModelLibraryTask::voiceSwap explicitly. The remaining defaults give
// an available speech model without variants.
TTSModelOption catalogModel(const QString& id, ModelStatus status = ModelStatus::available,
                            QList<ModelVariant> variants = {},
                            ModelLibraryTask task = ModelLibraryTask::speech) {
  TTSModelOption m;
  m.id = id;
  m.displayName = id;
  m.status = status;
  m.task = task;
  m.variants = std::move(variants);
  return m;
}

// An empty display name falls back to the ID. This matters where the order of the list is checked,
// because models are then sorted by the ID text.
TranscriptionModelOption catalogTranscription(const QString& id, ModelStatus status,
                                              QString displayName = {},
                                              QList<ModelVariant> variants = {}) {
  TranscriptionModelOption m;
  m.id = id;
  m.displayName = displayName.isEmpty() ? id : displayName;
  m.status = status;
  m.variants = std::move(variants);
  return m;
}

AlignerModelOption aligner(const QString& id) {
  AlignerModelOption m;
  m.id = id;
  m.displayName = id;
  m.status = ModelStatus::available;
  return m;
}

// The preset is tied to one model, and runtimeVoice is the value that shows up as the selected
// voice once the asset is chosen. The callback moves languages out of the parameter, so a second
// run of it would find a moved-from list.
VoiceAsset preset(const QString& id, const QString& modelID, const QString& runtimeVoice,
                  QList<QString> languages = {}) {
  VoiceAsset a =
      test::edited(test::voiceAsset(id, VoiceSourceType::preset), [&](test::VoiceFields& f) {
        f.languages = std::move(languages);
        f.displayName = id;
        f.compatibleModelIDs = {modelID};
        f.runtimeVoiceID = runtimeVoice;
      });
  return a;
}

// A clone gets reference audio and text in place of a runtime voice ID, and no model or language
// is set here. Tests that depend on its language edit the result and set primaryLanguage.
VoiceAsset cloned(const QString& id) {
  VoiceAsset a =
      test::edited(test::voiceAsset(id, VoiceSourceType::cloned), [&](test::VoiceFields& f) {
        f.displayName = id;
        f.referenceAudioPath = QStringLiteral("/voices/") + id + QStringLiteral(".wav");
        f.referenceText = QStringLiteral("Reference words.");
      });
  return a;
}

// Every test works on a view model built on first use over a scripted facade, a manual clock and a
// temporary settings file. Resetting model_ and calling vm() again acts like a restart: the
// settings stay and the state is rebuilt from them. Table tests use this to give each case its own
// remembered selections.
class ViewModelCatalogTest : public ::testing::Test {
 protected:
  ViewModelCatalogTest() : defaults_(home_.file("config/settings.json")) {
    fake_ = std::make_shared<FakeSidecar>(clock_);
  }
  // Members are destroyed in reverse order, so events_, declared last, would go before model_.
  // Resetting the view model here ends it while the event log, the facade, the settings and the
  // clock still exist.
  ~ViewModelCatalogTest() override { model_.reset(); }

  // Construction waits for the first call so that a test can write settings or replace fake_
  // beforehand. Write remembered selections before that call, since the new view model starts from
  // them.
  AppViewModel& vm() {
    if (!model_) {
      AppViewModelEnvironment environment;
      // The environment takes plain pointers to the fixture's members, so the clock and the
      // settings must outlive the view model.
      environment.clock = &clock_;
      environment.defaults = &defaults_;
      // The language callback returns a fixed "en-US", which keeps language defaults independent
      // of the machine that runs the tests.
      model_ = std::make_unique<AppViewModel>(
          fake_, AppSelectionPreferences(defaults_, [] { return QStringList{"en-US"}; }),
          environment);
    }
    return *model_;
  }

  // Runs the refresh to its end and returns whether it succeeded. The defaults make it quiet and
  // leave out the supplemental requests, so a test that checks published errors must pass false
  // for silenceErrors.
  bool refresh(bool silenceErrors = true, bool includeSupplementalData = false) {
    return test::runTask(vm().refreshModels(silenceErrors, includeSupplementalData));
  }

  std::vector<Metadata> eventsNamed(const QString& name) const { return events_.named(name); }

  // Reads the settings store and not the state, which shows that a repaired selection was also
  // written back.
  QString stored(const char* key) const { return defaults_.value(key).toString(); }

  // The declaration order matters: home_ supplies the path for defaults_ in the initialiser list,
  // so it must be constructed first.
  test::CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  std::shared_ptr<FakeSidecar> fake_;
  std::unique_ptr<AppViewModel> model_;
  test::EventLog events_;
};

// The contents fix the numbers that the log checks expect: three entries in the speech list, one
// of them for voice conversion, four transcription models, one aligner and one completed download.
// Changing an entry here means changing those expectations too.
ModelCatalog sampleCatalog() {
  ModelCatalog catalog;
  catalog.speechModels = {
      catalogModel("kokoro"),
      catalogModel("qwen3-tts", ModelStatus::available,
                   {catalogVariant("qwen-small", ModelStatus::notDownloaded),
                    catalogVariant("qwen-base", ModelStatus::available, JobStatus::completed)}),
      catalogModel("vc", ModelStatus::available, {catalogVariant("vc-1", ModelStatus::available)},
                   ModelLibraryTask::voiceSwap)};
  // The order is mixed on purpose of the sorting check: neither the position nor the plain name
  // order matches the result expected after a refresh.
  catalog.transcriptionModels = {catalogTranscription("zeta-asr", ModelStatus::available, "Zeta"),
                                 catalogTranscription("whisper", ModelStatus::available),
                                 catalogTranscription("alpha-asr", ModelStatus::available, "alpha"),
                                 catalogTranscription("qwen3-asr", ModelStatus::notDownloaded)};
  catalog.alignerModels = {aligner("aligner-a")};
  return catalog;
}

// -- Refresh ------------------------------------------------------------------------------------

TEST_F(ViewModelCatalogTest, SuccessfulRefreshAppliesEverythingAndLogsCounts) {
  fake_->catalogScript.always(sampleCatalog());
  fake_->voicesScript.always({preset("p1", "kokoro", "af_heart"), cloned("c1")});
  // An error is put on display first, so that the checks below can show which parts of it a
  // successful refresh clears.
  vm().applyError(SidecarUserError(QStringLiteral("earlier"), QStringLiteral("Earlier."),
                                   QStringLiteral("Retry."), std::nullopt),
                  SidecarPhase::running);

  ASSERT_TRUE(refresh(false, true));

  const SidecarDisplayState& state = vm().state();
  EXPECT_TRUE(state.hasLoadedModelCatalog);
  EXPECT_FALSE(state.isRefreshingModelCatalog);
  // The voice conversion model counts here as well, which is why both this size and tts_count are
  // 3 although only two models do speech.
  EXPECT_EQ(state.models.size(), 3);
  EXPECT_EQ(state.voiceAssets.size(), 2);
  EXPECT_EQ(state.alignerModels.size(), 1);
  QStringList order;
  for (const auto& m : state.transcriptionModels) order << m.id;
  // By name alone "alpha" would come first, so the default model and then whisper are placed ahead
  // of the rest. The remaining names compare without regard to case: "alpha" precedes "Zeta",
  // while a comparison by character code would put the capital first.
  EXPECT_EQ(order, (QStringList{"qwen3-asr", "whisper", "alpha-asr", "zeta-asr"}));
  // Neither choice is simply the first entry: kokoro is listed before qwen3-tts, and the variant
  // qwen-small before qwen-base, but qwen-small is not downloaded.
  EXPECT_EQ(state.selectedModelID, QStringLiteral("qwen3-tts"));
  EXPECT_EQ(state.selectedModelVariantRef, QStringLiteral("qwen-base"));
  EXPECT_EQ(state.selectedVoiceSwapModelID, QStringLiteral("vc"));
  EXPECT_EQ(state.selectedTranscriptionModelID, QStringLiteral("qwen3-asr"))
      << "the default model wins even before it is downloaded";
  // A library ID is the task name, a colon and the model ID. Speech, voice conversion and
  // transcription each have a selection at this point, and the library ends up on the
  // transcription model.
  EXPECT_EQ(state.selectedLibraryModelID, QStringLiteral("stt.transcribe:qwen3-asr"));
  EXPECT_EQ(state.recentModelDownloads.size(), 1);
  EXPECT_FALSE(state.errorMessage);
  EXPECT_FALSE(state.suggestion);
  EXPECT_EQ(state.errorCode, QStringLiteral("earlier")) << "only message and suggestion go";
  EXPECT_EQ(stored("ondara.selection.speech.model_id"), QStringLiteral("qwen3-tts"));
  EXPECT_EQ(stored("ondara.selection.transcription.model_id"), QStringLiteral("qwen3-asr"));
  // These two requests belong to the supplemental data, so they run because the second argument of
  // refresh was true. The empty catalogue test leaves it false and expects no install job request.
  EXPECT_EQ(fake_->callCount("fetchRuntimeInstallJobs"), 1);
  EXPECT_EQ(fake_->callCount("fetchSpeechHistory"), 1);

  const auto completed = eventsNamed("sidecar.models.refresh_completed");
  ASSERT_EQ(completed.size(), 1u);
  // The whole map is compared, so an added, missing or renamed field fails the test as surely as a
  // wrong count.
  EXPECT_EQ(completed[0], (Metadata{{"silence_errors", "false"},
                                    {"include_supplemental_data", "true"},
                                    {"tts_count", "3"},
                                    {"stt_count", "4"},
                                    {"aligner_count", "1"},
                                    {"voice_count", "2"},
                                    {"recent_download_count", "1"},
                                    {"terminal_download_count", "1"}}));
}

// A refresh records every variant whose download ended, named "model variant" and dated by its
// update time, else its start time, else the clock.
TEST_F(ViewModelCatalogTest, RefreshRecordsEndedVariantDownloadsByNameAndTime) {
  // Every variant gets the same error fields whatever its status, so the test can also see that
  // the history copies them for a completed download.
  const auto ended = [](const char* ref, const char* name, JobStatus status,
                        std::optional<double> startedAt, std::optional<double> updatedAt) {
    ModelVariant v = catalogVariant(QString::fromLatin1(ref), ModelStatus::notDownloaded, status);
    v.displayName = QString::fromLatin1(name);
    // catalogVariant was given a job status, so download is set and may be dereferenced.
    v.download->startedAt = startedAt;
    v.download->updatedAt = updatedAt;
    v.download->errorCode = QStringLiteral("network");
    v.download->errorMessage = QStringLiteral("The connection dropped.");
    return v;
  };
  // Base has only a start time, which serves as its end as well. Large has an update 600 seconds
  // after its start and ends then. Tiny has neither and takes the clock's time. Small is paused
  // and must be left out, so four variants give three entries.
  TTSModelOption qwen = catalogModel(
      "qwen3-tts", ModelStatus::available,
      {ended("qwen-base", "Base", JobStatus::failed, 1'700'000'000.0, std::nullopt),
       ended("qwen-small", "Small", JobStatus::paused, 1'700'000'000.0, std::nullopt),
       ended("qwen-large", "Large", JobStatus::canceled, 1'700'000'000.0, 1'700'000'600.0),
       ended("qwen-tiny", "Tiny", JobStatus::completed, std::nullopt, std::nullopt)});
  qwen.displayName = QStringLiteral("Qwen3 TTS");
  ModelCatalog catalog;
  catalog.speechModels = {qwen};
  fake_->catalogScript.always(catalog);

  ASSERT_TRUE(refresh());

  const QList<ModelDownloadHistoryEntry>& recent = vm().state().recentModelDownloads;
  // This has to stop the test on a mismatch, because the loop below uses the size of recent to
  // index expected, which has three elements.
  ASSERT_EQ(recent.size(), 3) << "a paused download has not ended";
  const auto at = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); };
  struct Expected {
    const char* ref;
    const char* displayName;
    JobStatus status;
    std::optional<QDateTime> startedAt;
    QDateTime completedAt;
  };
  const Expected expected[] = {
      {"qwen-base", "Qwen3 TTS Base", JobStatus::failed, at(1'700'000'000), at(1'700'000'000)},
      {"qwen-large", "Qwen3 TTS Large", JobStatus::canceled, at(1'700'000'000), at(1'700'000'600)},
      {"qwen-tiny", "Qwen3 TTS Tiny", JobStatus::completed, std::nullopt, clock_.wallNow()},
  };
  // Entries are compared by position, so the order is part of the expectation: that of the
  // variants in the catalogue, without the paused one.
  for (qsizetype i = 0; i < recent.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.ref);
    EXPECT_EQ(recent[i].modelRef, QString::fromLatin1(e.ref));
    EXPECT_EQ(recent[i].id, QStringLiteral("job-") + QString::fromLatin1(e.ref));
    EXPECT_EQ(recent[i].displayName, QString::fromLatin1(e.displayName));
    EXPECT_EQ(recent[i].task, ModelLibraryTask::speech);
    EXPECT_EQ(recent[i].status, e.status);
    EXPECT_EQ(recent[i].startedAt, e.startedAt);
    EXPECT_EQ(recent[i].completedAt, e.completedAt);
    EXPECT_EQ(recent[i].errorCode, QStringLiteral("network"));
    EXPECT_EQ(recent[i].errorMessage, QStringLiteral("The connection dropped."));
  }
}

TEST_F(ViewModelCatalogTest, EmptyCatalogueStillCountsAsLoaded) {
  // Nothing is scripted, so the refresh works on the fake's own default answer, which the zero
  // count below shows to be empty.
  ASSERT_TRUE(refresh());
  // The flag tells that a catalogue was read, not that it holds models; an empty answer sets it
  // too.
  EXPECT_TRUE(vm().state().hasLoadedModelCatalog);
  EXPECT_EQ(vm().state().selectedModelID, QString());
  EXPECT_EQ(vm().state().selectedLibraryModelID, QString());
  const auto completed = eventsNamed("sidecar.models.refresh_completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].value("tts_count"), QStringLiteral("0"));
  EXPECT_EQ(completed[0].value("include_supplemental_data"), QStringLiteral("false"));
  EXPECT_EQ(fake_->callCount("fetchRuntimeInstallJobs"), 0);
}

TEST_F(ViewModelCatalogTest, FailedRefreshKeepsTheLastCatalogueAndReportsPerKind) {
  const SidecarUserError engine(QStringLiteral("runtime_busy"), QStringLiteral("Busy."),
                                QStringLiteral("Wait."), QStringLiteral("req-9"));
  // Compared with the error above it has no request ID, which must appear in the log as "-" and
  // not as an absent field.
  const SidecarUserError noRequestID(QStringLiteral("runtime_busy"), QStringLiteral("Busy."),
                                     std::nullopt, std::nullopt);
  // Each case queues one failure in either script. An unset logged means that no failure event may
  // appear, and an unset publishedCode means that the error code already on display must stay.
  struct Case {
    const char* name;
    bool voicesFail;
    std::function<void(FakeScript<ModelCatalog>&, FakeScript<QList<VoiceAsset>>&)> fail;
    bool silence;
    std::optional<Metadata> logged;
    std::optional<QString> publishedCode;
  };
  // The suggestion "Wait." is not part of the event, and since the maps are compared whole,
  // logging it would fail the cases that use this value.
  const Metadata engineLogged{
      {"code", "runtime_busy"}, {"message", "Busy."}, {"request_id", "req-9"}};
  // The silence flag governs only what is published: the first two cases log the same event, but
  // only the first shows the error. A cancellation does neither, even when errors are shown. For
  // other exceptions the two codes differ: the log has unexpected_error with the exception text,
  // the state has model_list_failed.
  const Case cases[] = {
      {"engine error, shown", false, [&](auto& models, auto&) { models.pushFailure(engine); },
       false, engineLogged, QStringLiteral("runtime_busy")},
      {"engine error, quiet", false, [&](auto& models, auto&) { models.pushFailure(engine); }, true,
       engineLogged, std::nullopt},
      {"voices fail after models", true, [&](auto&, auto& voices) { voices.pushFailure(engine); },
       false, engineLogged, QStringLiteral("runtime_busy")},
      {"no request id", false, [&](auto& models, auto&) { models.pushFailure(noRequestID); }, true,
       Metadata{{"code", "runtime_busy"}, {"message", "Busy."}, {"request_id", "-"}}, std::nullopt},
      {"cancelled", false, [](auto& models, auto&) { models.pushFailure(TaskCancelled()); }, false,
       std::nullopt, std::nullopt},
      {"other error", false,
       [](auto& models, auto&) { models.pushFailure(std::runtime_error("bad json")); }, false,
       Metadata{{"code", "unexpected_error"}, {"message", "bad json"}},
       QStringLiteral("model_list_failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call counts belong to the fake, so each case needs a new one to start at zero. The view
    // model must be dropped as well, because it was built with the previous fake and vm() would
    // otherwise go on returning it.
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    fake_->catalogScript.pushValue(sampleCatalog());
    fake_->voicesScript.pushValue({cloned("c1")});
    // One successful refresh comes first, so there is a catalogue to lose. It also accounts for
    // the first fetchVoices call counted below.
    ASSERT_TRUE(refresh());
    const SidecarDisplayState loaded = vm().state();
    vm().applyError(SidecarUserError(QStringLiteral("shown"), QStringLiteral("Shown."),
                                     QStringLiteral("Do."), std::nullopt),
                    SidecarPhase::running);
    // Later catalogue requests answer with an empty catalogue unless the case queues a failure.
    // When only the voices fail, the models were read as empty, so a view model that applied them
    // before the voices arrived would lose its list and fail the comparison below.
    fake_->catalogScript.always(ModelCatalog{});
    c.fail(fake_->catalogScript, fake_->voicesScript);
    // Drops the events of the successful first refresh, whose completion would break the check
    // that no refresh_completed was logged.
    events_.clear();

    EXPECT_FALSE(refresh(c.silence));

    const SidecarDisplayState& state = vm().state();
    EXPECT_EQ(state.models, loaded.models) << "nothing of the catalogue changes";
    EXPECT_EQ(state.voiceAssets, loaded.voiceAssets);
    EXPECT_EQ(state.selectedModelID, loaded.selectedModelID);
    EXPECT_TRUE(state.hasLoadedModelCatalog);
    EXPECT_FALSE(state.isRefreshingModelCatalog);
    // The first refresh made one call. A second one happens only when the models were read
    // successfully and the voices failed after them.
    EXPECT_EQ(fake_->callCount("fetchVoices"), c.voicesFail ? 2 : 1)
        << "voices are not fetched after the models failed";
    const auto failed = eventsNamed("sidecar.models.refresh_failed");
    ASSERT_EQ(failed.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(failed[0], *c.logged);
    }
    EXPECT_TRUE(eventsNamed("sidecar.models.refresh_completed").empty());
    if (c.publishedCode) {
      EXPECT_EQ(state.errorCode, c.publishedCode);
      EXPECT_TRUE(state.errorMessage);
      // A published refresh failure changes the error fields but leaves the engine's phase as it
      // was.
      EXPECT_EQ(state.phase, SidecarPhase::running);
    } else if (c.silence) {
      // The code alone cannot tell a quiet failure from a cancellation, since "shown" stays in
      // both; the message does, being cleared by the first and kept by the second.
      EXPECT_EQ(state.errorCode, QStringLiteral("shown"));
      EXPECT_FALSE(state.errorMessage) << "a quiet failure clears message and suggestion";
      EXPECT_FALSE(state.suggestion);
    } else {
      EXPECT_EQ(state.errorCode, QStringLiteral("shown"));
      EXPECT_EQ(state.errorMessage, QStringLiteral("Shown.")) << "a cancellation touches nothing";
    }
  }
}

TEST_F(ViewModelCatalogTest, AnActiveDownloadMakesTheRefreshQuiet) {
  ModelCatalog downloading;
  // The processing job is what makes the download active; the variant's own status is still
  // notDownloaded.
  downloading.speechModels = {catalogModel(
      "qwen3-tts", ModelStatus::notDownloaded,
      {catalogVariant("qwen-base", ModelStatus::notDownloaded, JobStatus::processing)})};
  fake_->catalogScript.pushValue(downloading);
  // The first refresh has to put the running download into the state, because the next one is
  // expected to be quiet on account of it.
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(vm().hasActiveModelDownloads());

  fake_->catalogScript.pushValue(downloading);
  events_.clear();
  ASSERT_TRUE(refresh(false));
  // The event records the effective setting and not the argument: refresh was called with false,
  // and the log says true.
  EXPECT_EQ(eventsNamed("sidecar.models.refresh_completed").at(0).value("silence_errors"),
            QStringLiteral("true"));

  fake_->catalogScript.pushFailure(SidecarUserError(
      QStringLiteral("runtime_busy"), QStringLiteral("Busy."), std::nullopt, std::nullopt));
  EXPECT_FALSE(refresh(false));
  EXPECT_FALSE(vm().state().errorCode) << "nothing is published while a download runs";
}

TEST_F(ViewModelCatalogTest, AnOlderRefreshFinishingLastDoesNotOverwriteANewerCatalogue) {
  ModelCatalog older;
  older.speechModels = {catalogModel("old-model"), catalogModel("older-model")};
  ModelCatalog newer;
  newer.speechModels = {catalogModel("new-model")};
  // With automatic advance off, the answer delayed by 500 ms stays pending until the test moves
  // the clock, which lets the second refresh finish in between.
  clock_.setAutoAdvance(false);
  events_.clear();
  // Answers are taken in the order they were queued. The refresh started first gets the delayed
  // older list, and the second gets the newer one at once.
  fake_->catalogScript.pushValue(older, std::chrono::milliseconds(500));
  fake_->catalogScript.pushValue(newer);

  auto first = vm().refreshModels(true, false);
  auto second = vm().refreshModels(true, false);
  EXPECT_TRUE(test::runTask(std::move(second)));
  // The flag covers all running refreshes, so the end of one must not clear it while another is
  // pending.
  EXPECT_TRUE(vm().state().isRefreshingModelCatalog) << "the first refresh still runs";
  clock_.advance(std::chrono::milliseconds(500));
  // The overtaken refresh still reports success, although its list is not applied.
  EXPECT_TRUE(test::runTask(std::move(first)));

  // The start of a refresh decides, not its end: the older answer arrives last and its two models
  // must not replace the single new one.
  ASSERT_EQ(vm().state().models.size(), 1);
  EXPECT_EQ(vm().state().models.front().id, QStringLiteral("new-model"));
  EXPECT_FALSE(vm().state().isRefreshingModelCatalog);
  // Both logs count the catalogue shown, not the older lists left unapplied.
  const auto completed = eventsNamed("sidecar.models.refresh_completed");
  ASSERT_EQ(completed.size(), 2);
  for (const auto& event : completed) EXPECT_EQ(event.value("tts_count"), QStringLiteral("1"));
}

TEST_F(ViewModelCatalogTest, WarmupCompletionIsPublishedAndLogged) {
  fake_->catalogScript.always(sampleCatalog());
  // The warmup event reports the catalogue held at that moment, so the refresh must come first for
  // the flag to be true and the counts to be 3, 4 and 1.
  ASSERT_TRUE(refresh());
  bool published = false;
  // The signal has to be emitted before the setter returns, because published is checked straight
  // after it.
  QObject::connect(&vm(), &AppViewModel::startupWarmupCompletedChanged,
                   [&](bool ready) { published = ready; });
  vm().setStartupWarmupCompleted(true);
  EXPECT_TRUE(published);
  EXPECT_TRUE(vm().startupWarmupCompleted());
  const auto warmup = eventsNamed("sidecar.startup_warmup.completed");
  ASSERT_EQ(warmup.size(), 1u);
  EXPECT_EQ(warmup[0], (Metadata{{"ready_for_workspace", "true"},
                                 {"has_loaded_model_catalog", "true"},
                                 {"tts_count", "3"},
                                 {"stt_count", "4"},
                                 {"aligner_count", "1"}}));
}

// -- Speech-side selection repair
// ------------------------------------------------------------------

TEST_F(ViewModelCatalogTest, RememberedSpeechSelectionsAreRepaired) {
  // The remembered fields describe the situation before the models arrive, the last three the
  // expected result. An unset variantRef also requires that the key is gone from the settings.
  struct Case {
    const char* name;
    const char* rememberedModel;
    std::optional<QString> rememberedVariant;
    const char* rememberedLibrary;
    QList<TTSModelOption> models;
    const char* model;
    std::optional<QString> variantRef;
    const char* library;
  };
  // Only a-1 is available, so it is the replacement in every case that stays on model "a", whether
  // a-2 was remembered or a reference that no longer exists.
  const QList<ModelVariant> twoVariants{catalogVariant("a-1", ModelStatus::available),
                                        catalogVariant("a-2", ModelStatus::notDownloaded)};
  // Some cases differ in one point. With a-2 remembered, the status of "a" decides: notDownloaded
  // gives way to kokoro, available keeps "a" and moves to a-1. With whisper in the library, the
  // variant decides: a valid a-1 leaves the library alone, while replacing a-9 by a-1 moves it to
  // "tts.speech:a".
  const Case cases[] = {
      {"model gone",
       "gone",
       std::nullopt,
       "",
       {catalogModel("kokoro"), catalogModel("qwen3-tts")},
       "qwen3-tts",
       std::nullopt,
       "tts.speech:qwen3-tts"},
      {"variant not downloaded, another model ready",
       "a",
       QStringLiteral("a-2"),
       "",
       {catalogModel("a", ModelStatus::notDownloaded, twoVariants), catalogModel("kokoro")},
       "kokoro",
       std::nullopt,
       "tts.speech:kokoro"},
      {"the best may be the same model",
       "a",
       QStringLiteral("a-2"),
       "",
       {catalogModel("a", ModelStatus::available, twoVariants), catalogModel("kokoro")},
       "a",
       QStringLiteral("a-1"),
       "tts.speech:a"},
      {"nothing ready keeps the model",
       "a",
       QStringLiteral("a-2"),
       "",
       {catalogModel("a", ModelStatus::notDownloaded, twoVariants),
        catalogModel("kokoro", ModelStatus::notInstalled)},
       "a",
       QStringLiteral("a-1"),
       "tts.speech:a"},
      {"available variant kept with the library",
       "a",
       QStringLiteral("a-1"),
       "stt.transcribe:whisper",
       {catalogModel("a", ModelStatus::available, twoVariants)},
       "a",
       QStringLiteral("a-1"),
       "stt.transcribe:whisper"},
      {"vanished variant replaced, library follows",
       "a",
       QStringLiteral("a-9"),
       "stt.transcribe:whisper",
       {catalogModel("a", ModelStatus::available, twoVariants)},
       "a",
       QStringLiteral("a-1"),
       "tts.speech:a"},
      {"available variant kept, an empty library gets the speech entry",
       "a",
       QStringLiteral("a-1"),
       "",
       {catalogModel("a", ModelStatus::available, twoVariants)},
       "a",
       QStringLiteral("a-1"),
       "tts.speech:a"},
      {"empty catalogue", "a", QStringLiteral("a-1"), "", {}, "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old view model goes before the settings are written, and the next vm() call builds one
    // that starts from this case's values.
    model_.reset();
    defaults_.setValue("ondara.selection.speech.model_id", QString::fromLatin1(c.rememberedModel));
    if (c.rememberedVariant) {
      defaults_.setValue("ondara.selection.speech.model_variant_ref", *c.rememberedVariant);
    } else {
      defaults_.remove("ondara.selection.speech.model_variant_ref");
    }
    // The settings file outlives each case, so a whisper selection from an earlier one could still
    // be there. The empty list clears it before the library choice is prepared.
    vm().applyTranscriptionModels({});
    // An empty string stands for no library choice; only then is the step skipped.
    if (*c.rememberedLibrary) {
      const QString library = QString::fromLatin1(c.rememberedLibrary);
      // A library choice of another kind, as the model library leaves it.
      vm().applyTranscriptionModels({catalogTranscription("whisper", ModelStatus::available)});
      // The library choice is a side effect of applying the transcription list, so this confirms
      // the starting point before the repair is tested.
      ASSERT_EQ(vm().state().selectedLibraryModelID, library);
    }

    vm().applyModels(c.models);

    const SidecarDisplayState& state = vm().state();
    EXPECT_EQ(state.selectedModelID, QLatin1String(c.model));
    EXPECT_EQ(state.selectedModelVariantRef, c.variantRef);
    EXPECT_EQ(state.selectedLibraryModelID, QLatin1String(c.library));
    EXPECT_EQ(stored("ondara.selection.speech.model_id"), QLatin1String(c.model));
    // A selection without a variant must remove the key, not store an empty string under it.
    EXPECT_EQ(defaults_.contains("ondara.selection.speech.model_variant_ref"),
              c.variantRef.has_value());
  }
}

TEST_F(ViewModelCatalogTest, VoiceConversionVariantStaysWhileTheModelListsIt) {
  defaults_.setValue("ondara.selection.voice_swap.model_id", "vc");
  defaults_.setValue("ondara.selection.voice_swap.model_variant_ref", "vc-2");
  // The remembered vc-2 is not downloaded and vc-1 is available, yet vc-2 must stay. The speech
  // and transcription sides differ here: they exchange such a variant for an available one.
  const auto vc = catalogModel("vc", ModelStatus::available,
                               {catalogVariant("vc-1", ModelStatus::available),
                                catalogVariant("vc-2", ModelStatus::notDownloaded)},
                               ModelLibraryTask::voiceSwap);
  vm().applyModels({vc});
  EXPECT_EQ(vm().state().selectedVoiceSwapModelVariantRef, QStringLiteral("vc-2"));
  EXPECT_EQ(vm().state().selectedLibraryModelID, QStringLiteral("audio.voice_swap:vc"));

  auto renamed = vc;
  // Now vc-2 is no longer listed, so a replacement is needed. It is vc-4, because vc-3 comes first
  // but is not available.
  renamed.variants = {catalogVariant("vc-3", ModelStatus::notDownloaded),
                      catalogVariant("vc-4", ModelStatus::available)};
  vm().applyModels({renamed});
  EXPECT_EQ(vm().state().selectedVoiceSwapModelVariantRef, QStringLiteral("vc-4"));

  // Without a voice conversion model the selection is cleared in the state, and its key disappears
  // from the settings.
  vm().applyModels({});
  EXPECT_EQ(vm().state().selectedVoiceSwapModelID, QString());
  EXPECT_FALSE(vm().state().selectedVoiceSwapModelVariantRef);
  EXPECT_FALSE(defaults_.contains("ondara.selection.voice_swap.model_id"));
}

TEST_F(ViewModelCatalogTest, VoiceConversionTakesOnlyAnEmptyOrVoiceConversionLibrarySelection) {
  struct Case {
    const char* library;
    const char* expected;
  };
  // The second and third entries have the same prefix but differ in outcome: vc2 is in the applied
  // list and gives way to the remembered vc1, while "gone" is not and is left alone. The prefix by
  // itself does not decide.
  const Case cases[] = {
      {"", "audio.voice_swap:vc1"},
      {"audio.voice_swap:vc2", "audio.voice_swap:vc1"},
      // Not a model of this catalogue: a choice of another kind.
      {"audio.voice_swap:gone", "audio.voice_swap:gone"},
      {"stt.transcribe:whisper", "stt.transcribe:whisper"},
  };
  // The remembered vc1 is listed second, so its selection cannot come from simply taking the first
  // model.
  const QList<TTSModelOption> models{
      catalogModel("vc2", ModelStatus::available, {}, ModelLibraryTask::voiceSwap),
      catalogModel("vc1", ModelStatus::available, {}, ModelLibraryTask::voiceSwap)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    model_.reset();
    defaults_.setValue("ondara.selection.voice_swap.model_id", "vc1");
    // The state is copied, changed in one field and set again, which plants a library ID without
    // any list being applied and leaves the other fields as they were.
    SidecarDisplayState state = vm().state();
    state.selectedLibraryModelID = QString::fromLatin1(c.library);
    vm().setState(state);

    vm().applyModels(models);

    EXPECT_EQ(vm().state().selectedVoiceSwapModelID, QStringLiteral("vc1"));
    EXPECT_EQ(vm().state().selectedLibraryModelID, QLatin1String(c.expected));
  }
}

TEST_F(ViewModelCatalogTest, SpeechLanguageIsResolvedPerModel) {
  struct Case {
    const char* name;
    TTSModelOption model;
    std::optional<QString> stored;
    QString voiceID;
    std::optional<QString> language;
    // Primary language of a selected cloned voice; none selects no voice asset.
    std::optional<QString> assetLanguage = std::nullopt;
  };
  auto withLanguages = [](TTSModelOption m, QList<QString> languages) {
    m.languages = std::move(languages);
    return m;
  };
  // The German case shows that the fallback is not the first language: Chinese is listed first,
  // yet English is expected. In the last case the voice zf_xiaoyi alone would give Chinese, as the
  // earlier kokoro case does, but the asset's "auto" comes first and leaves the language unset.
  const Case cases[] = {
      {"omnivoice clears 600+",
       withLanguages(catalogModel("omnivoice"), {"auto", "600+"}),
       QStringLiteral(" 600+ "),
       {},
       std::nullopt},
      {"omnivoice takes no fallback",
       withLanguages(catalogModel("omnivoice"), {"French", "English"}),
       std::nullopt,
       {},
       std::nullopt},
      {"stored language canonicalised",
       withLanguages(catalogModel("qwen3-tts"), {"English", "Chinese"}),
       QStringLiteral("english"),
       {},
       QStringLiteral("English")},
      {"kokoro Chinese voice", withLanguages(catalogModel("kokoro"), {"English", "Chinese"}),
       std::nullopt, QStringLiteral("zf_xiaoyi"), QStringLiteral("Chinese")},
      {"kokoro English voice", withLanguages(catalogModel("kokoro"), {"Chinese", "English"}),
       std::nullopt, QStringLiteral("am_adam"), QStringLiteral("English")},
      {"kokoro other voice: first explicit language",
       withLanguages(catalogModel("kokoro"), {"ja", "en"}), std::nullopt,
       QStringLiteral("jf_alpha"), QStringLiteral("English")},
      {"voice asset language canonicalised",
       withLanguages(catalogModel("qwen3-tts"), {"English", "Chinese"}),
       std::nullopt,
       {},
       QStringLiteral("Chinese"),
       QStringLiteral("zh")},
      {"voice asset language not offered: the model's default",
       withLanguages(catalogModel("qwen3-tts"), {"Chinese", "English"}),
       std::nullopt,
       {},
       QStringLiteral("English"),
       QStringLiteral("German")},
      {"voice asset language auto: none, no first explicit language",
       withLanguages(catalogModel("qwen3-tts"), {"English", "Chinese"}),
       std::nullopt,
       {},
       std::nullopt,
       QStringLiteral("auto")},
      {"kokoro voice asset language decides over the voice prefix",
       withLanguages(catalogModel("kokoro"), {"English", "Chinese"}), std::nullopt,
       QStringLiteral("zf_xiaoyi"), std::nullopt, QStringLiteral("auto")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    // Each setting is either written or removed, because values of the previous case would
    // otherwise still be in the file.
    if (c.stored) {
      defaults_.setValue("ondara.selection.speech.language", *c.stored);
    } else {
      defaults_.remove("ondara.selection.speech.language");
    }
    defaults_.setValue("ondara.selection.speech.model_id", c.model.id);
    defaults_.setValue("ondara.selection.speech.voice_id", c.voiceID);
    if (c.assetLanguage) {
      defaults_.setValue("ondara.selection.speech.voice_asset_id", "c1");
      VoiceAsset asset = test::edited(cloned(QStringLiteral("c1")), [&](test::VoiceFields& f) {
        f.primaryLanguage = c.assetLanguage;
      });
      // This is the first vm() call in the cases with an asset, so all settings above must already
      // be written. Setting the state directly places the asset without applyVoiceAssets, which
      // would run a selection of its own before the models are known.
      SidecarDisplayState state = vm().state();
      state.voiceAssets = {asset};
      vm().setState(state);
    } else {
      defaults_.remove("ondara.selection.speech.voice_asset_id");
    }
    vm().applyModels({c.model});
    EXPECT_EQ(vm().state().speechLanguage, c.language);
    // When no language results, the stored value has to go too; the case with " 600+ " checks that
    // an existing entry is removed.
    EXPECT_EQ(defaults_.contains("ondara.selection.speech.language"), c.language.has_value());
  }
}

TEST_F(ViewModelCatalogTest, ScriptLanguageIsResolvedOnItsOwnAndTheModeLanguageByTheMode) {
  TTSModelOption qwen = catalogModel("qwen3-tts");
  qwen.languages = {"English", "Chinese", "French"};
  defaults_.setValue("ondara.selection.speech.model_id", "qwen3-tts");
  // Both languages are stored in lower case and must come back in the model's spelling, each from
  // its own key: "french" as "French" and "chinese" as "Chinese".
  defaults_.setValue("ondara.selection.speech.language", "french");
  defaults_.setValue("ondara.selection.speech.script_language", "chinese");

  vm().applyModels({qwen});
  EXPECT_EQ(vm().state().speechLanguage, QStringLiteral("French"));
  EXPECT_EQ(vm().state().speechScriptLanguage, QStringLiteral("Chinese"));

  // In multi-block mode the workspace's language is the script's.
  SidecarDisplayState state = vm().state();
  state.speechScriptIsMultiBlockMode = true;
  vm().setState(state);
  vm().applyModels({qwen});
  EXPECT_EQ(vm().state().speechLanguage, QStringLiteral("Chinese"));
  EXPECT_EQ(vm().state().speechScriptLanguage, QStringLiteral("Chinese"));
  // The change is also written back, so the French remembered for the single-block workspace is
  // replaced in the settings.
  EXPECT_EQ(stored("ondara.selection.speech.language"), QStringLiteral("Chinese"));
}

TEST_F(ViewModelCatalogTest, SpeechVoiceFollowsTheSelectableAssets) {
  // An empty asset means that none is selected. The voice then depends on the model: the first
  // listed one if the model lists voices, "default" for qwen3-tts, and otherwise the remembered
  // voice, as with piper without a list.
  struct Case {
    const char* name;
    TTSModelOption model;
    QList<VoiceAsset> assets;
    QString rememberedVoice;
    QString rememberedAsset;
    QString voice;
    QString asset;
  };
  auto withVoices = [](TTSModelOption m, QList<QString> voices) {
    m.voices = std::move(voices);
    return m;
  };
  // Qwen3-TTS declares its own languages, so its workspace language is English.
  VoiceAsset englishClone = test::edited(
      cloned("c1"), [&](test::VoiceFields& f) { f.primaryLanguage = QStringLiteral("English"); });
  // In the first case the remembered voice leads to the asset p2. The second adds a remembered
  // asset p1, which wins and changes the voice to af_heart. In the third, zm_other belongs to no
  // preset but marks the language as Chinese, so the English p1 drops out and p2 brings its own
  // voice zm_yunxi.
  const Case cases[] = {
      {"preset asset gives its runtime voice",
       catalogModel("kokoro"),
       {preset("p1", "kokoro", "af_heart", {"en"}), preset("p2", "kokoro", "zf_xiaoyi", {"zh"})},
       "zf_xiaoyi",
       "",
       "zf_xiaoyi",
       "p2"},
      {"remembered asset wins",
       catalogModel("kokoro"),
       {preset("p1", "kokoro", "af_heart", {"en"}), preset("p2", "kokoro", "zf_xiaoyi", {"zh"})},
       "zf_xiaoyi",
       "p1",
       "af_heart",
       "p1"},
      {"voice language filters the presets",
       catalogModel("kokoro"),
       {preset("p1", "kokoro", "af_heart", {"en"}), preset("p2", "kokoro", "zm_yunxi", {"zh"})},
       "zm_other",
       "",
       "zm_yunxi",
       "p2"},
      {"cloned asset speaks as default",
       catalogModel("qwen3-tts"),
       {englishClone},
       "x",
       "",
       "default",
       "c1"},
      {"no candidate, built-in model",
       catalogModel("qwen3-tts"),
       {preset("p1", "kokoro", "af")},
       "x",
       "gone",
       "default",
       ""},
      {"no candidate, other model keeps its voice",
       catalogModel("piper"),
       {preset("p1", "kokoro", "af")},
       "x",
       "gone",
       "x",
       ""},
      {"no candidate, listed voices",
       withVoices(catalogModel("piper"), {"v1", "v2"}),
       {preset("p1", "kokoro", "af")},
       "x",
       "",
       "v1",
       ""},
      {"no assets: first listed voice",
       withVoices(catalogModel("piper"), {"v1", "v2"}),
       {},
       "",
       "",
       "v1",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    defaults_.setValue("ondara.selection.speech.model_id", c.model.id);
    defaults_.setValue("ondara.selection.speech.voice_id", c.rememberedVoice);
    defaults_.setValue("ondara.selection.speech.voice_asset_id", c.rememberedAsset);
    // Without this, a language stored by an earlier case would be used in place of the one that
    // follows from this case's voice or model.
    defaults_.remove("ondara.selection.speech.language");
    // The voices go in first, so the selection made when the model list arrives already has both
    // to work with. All settings are written before this call, which builds the view model.
    vm().applyVoiceAssets(c.assets);
    vm().applyModels({c.model});
    EXPECT_EQ(vm().state().selectedVoiceID, c.voice);
    EXPECT_EQ(vm().state().selectedVoiceAssetID, c.asset);
  }
}

TEST_F(ViewModelCatalogTest, NewVoiceListEmptiesTheSelectableCache) {
  vm().applyModels({catalogModel("kokoro")});
  vm().applyVoiceAssets({preset("p1", "kokoro", "af_heart")});
  // The revision and the key are taken before the second voice list, so the checks below compare
  // against the old cache contents.
  const qint64 revision = vm().speechSelectableVoiceAssetsCache.revision();
  // Kokoro declares its languages, so its current language is English.
  const auto key = vm().speechSelectableVoiceAssetsCache.key("kokoro", QStringLiteral("English"));
  // The entry is already there without an explicit lookup by the test: applying the voices
  // computed the selectable assets for kokoro and English.
  EXPECT_TRUE(vm().speechSelectableVoiceAssetsCache.find(key));

  vm().applyVoiceAssets({preset("p2", "kokoro", "af_bella", {"en"})});
  EXPECT_NE(vm().speechSelectableVoiceAssetsCache.revision(), revision);
  // A leftover entry would still offer p1, which is no longer in the voice list.
  EXPECT_FALSE(vm().speechSelectableVoiceAssetsCache.find(key));
  EXPECT_EQ(vm().state().selectedVoiceAssetID, QStringLiteral("p2"));

  vm().applyModels({catalogModel("kokoro")});
  // The expected difference of one comes from the second voice list alone; applying the models
  // again must not add to it.
  EXPECT_EQ(vm().speechSelectableVoiceAssetsCache.revision(), revision + 1)
      << "a model list keeps the revision";
}

// -- Transcription and library
// ---------------------------------------------------------------------

TEST_F(ViewModelCatalogTest, TranscriptionSelectionIsRepaired) {
  struct Case {
    const char* name;
    const char* remembered;
    QList<TranscriptionModelOption> models;
    const char* expected;
  };
  // Adding qwen3-asr to the first case changes the result from whisper to the default, although it
  // is not downloaded. The third case shows the limit: while no model is available, the remembered
  // whisper stays, even with the default in the list. An unknown model has nothing to keep, so the
  // default replaces it.
  const Case cases[] = {
      {"not installed replaced by an available one",
       "other",
       {catalogTranscription("other", ModelStatus::notInstalled),
        catalogTranscription("whisper", ModelStatus::available)},
       "whisper"},
      {"the default wins even when not downloaded",
       "other",
       {catalogTranscription("other", ModelStatus::notInstalled),
        catalogTranscription("whisper", ModelStatus::available),
        catalogTranscription("qwen3-asr", ModelStatus::notDownloaded)},
       "qwen3-asr"},
      {"none available keeps it",
       "whisper",
       {catalogTranscription("qwen3-asr", ModelStatus::notDownloaded),
        catalogTranscription("whisper", ModelStatus::notInstalled)},
       "whisper"},
      {"unknown replaced by the best",
       "gone",
       {catalogTranscription("other", ModelStatus::available),
        catalogTranscription("qwen3-asr", ModelStatus::notDownloaded)},
       "qwen3-asr"},
      {"empty list", "whisper", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    defaults_.setValue("ondara.selection.transcription.model_id",
                       QString::fromLatin1(c.remembered));
    vm().applyTranscriptionModels(c.models);
    EXPECT_EQ(vm().state().selectedTranscriptionModelID, QLatin1String(c.expected));
    // With no model selected the library must be empty too, and not the bare prefix
    // "stt.transcribe:".
    EXPECT_EQ(
        vm().state().selectedLibraryModelID,
        *c.expected ? QStringLiteral("stt.transcribe:") + QLatin1String(c.expected) : QString());
  }
}

TEST_F(ViewModelCatalogTest, TranscriptionVariantPrefersAnAvailableOne) {
  defaults_.setValue("ondara.selection.transcription.model_id", "whisper");
  defaults_.setValue("ondara.selection.transcription.model_variant_ref", "w-large");
  // The remembered w-large is still listed, but it is not downloaded while w-small is available,
  // so being listed is not enough to keep it.
  auto whisper = catalogTranscription("whisper", ModelStatus::available, {},
                                      {catalogVariant("w-large", ModelStatus::notDownloaded),
                                       catalogVariant("w-small", ModelStatus::available)});
  vm().applyTranscriptionModels({whisper});
  EXPECT_EQ(vm().state().selectedTranscriptionModelVariantRef, QStringLiteral("w-small"));
  EXPECT_EQ(stored("ondara.selection.transcription.model_variant_ref"), QStringLiteral("w-small"));
}

TEST_F(ViewModelCatalogTest, TranscriptionVariantStaysWhileReadyAndGoesWithTheModel) {
  defaults_.setValue("ondara.selection.transcription.model_id", "whisper");
  defaults_.setValue("ondara.selection.transcription.model_variant_ref", "w-large");
  // Both variants are available and w-small is listed first, so keeping w-large shows that the
  // remembered choice goes before the order of the list.
  auto whisper = catalogTranscription("whisper", ModelStatus::available, {},
                                      {catalogVariant("w-small", ModelStatus::available),
                                       catalogVariant("w-large", ModelStatus::available)});
  vm().applyTranscriptionModels({whisper});
  EXPECT_EQ(vm().state().selectedTranscriptionModelVariantRef, QStringLiteral("w-large"));
  EXPECT_EQ(vm().state().selectedLibraryModelID, QStringLiteral("stt.transcribe:whisper"));

  // Without a transcription model the library choice is left to the other sides.
  SidecarDisplayState state = vm().state();
  // Kokoro is in no applied list here. The library ID must still survive, because the
  // transcription side does not touch a choice that is not its own.
  state.selectedLibraryModelID = QStringLiteral("tts.speech:kokoro");
  vm().setState(state);
  vm().applyTranscriptionModels({});
  EXPECT_FALSE(vm().state().selectedTranscriptionModelVariantRef);
  EXPECT_EQ(vm().state().selectedLibraryModelID, QStringLiteral("tts.speech:kokoro"));
  EXPECT_FALSE(defaults_.contains("ondara.selection.transcription.model_variant_ref"));
}

TEST_F(ViewModelCatalogTest, LibrarySelectionFallsBackInOrder) {
  // With nothing loaded there is no model to fall back to, and the call must leave the selection
  // empty.
  vm().normalizeLibrarySelection();
  EXPECT_EQ(vm().state().selectedLibraryModelID, QString());

  // The three lists are speech, transcription and aligner models, in that order. With only
  // aligners present, the library falls back to the first of them.
  fake_->catalogScript.pushValue(ModelCatalog{{}, {}, {aligner("first"), aligner("second")}});
  ASSERT_TRUE(refresh());
  EXPECT_EQ(vm().state().selectedLibraryModelID, QStringLiteral("stt.align:first"));

  // The aligner "first" is still listed, so its entry would remain valid, but the arriving speech
  // model takes over the library selection.
  fake_->catalogScript.pushValue(ModelCatalog{{catalogModel("kokoro")}, {}, {aligner("first")}});
  ASSERT_TRUE(refresh());
  EXPECT_EQ(vm().state().selectedLibraryModelID, QStringLiteral("tts.speech:kokoro"));
}

}  // namespace
}  // namespace ondara::core
