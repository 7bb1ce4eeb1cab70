// The engine lifecycle of the view model against a scripted facade: start outcomes and
// coalescing, the first-start installer, the loading after a start and its warm-up flag, stop
// and adoption, the owned engine's exit, and the speech-generation settings.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_log.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using test::FakeSidecar;
using Metadata = RuntimeDiagnosticsLogger::Metadata;

// All four fields are filled, so a test can tell whether each of them reached the published state.
const SidecarUserError kEngineError(QStringLiteral("engine_busy"), QStringLiteral("Busy."),
                                    QStringLiteral("Wait."), QStringLiteral("req-err"));

// The models are default-constructed; for these tests only the length of each list counts.
ModelCatalog catalogWith(int speech, int transcription, int aligner) {
  ModelCatalog catalog;
  for (int i = 0; i < speech; ++i) catalog.speechModels.emplaceBack();
  for (int i = 0; i < transcription; ++i) catalog.transcriptionModels.emplaceBack();
  for (int i = 0; i < aligner; ++i) catalog.alignerModels.emplaceBack();
  return catalog;
}

class AppViewModelEngineTest : public ::testing::Test {
 protected:
  AppViewModelEngineTest() : defaults_(home_.file("config/settings.json")) {
    fake_ = std::make_shared<FakeSidecar>(clock_);
  }
  // The view model goes first, while everything it was given still exists. By member order alone
  // events_, declared last, would be destroyed before it.
  ~AppViewModelEngineTest() override { model_.reset(); }

  AppViewModelEnvironment environment() {
    AppViewModelEnvironment environment;
    // The environment takes plain pointers to the fixture's clock and settings, so both must
    // outlive any view model built from it.
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.bundle = {home_.file("bundle"), home_.file("bundle/Sidecar/payload"),
                          AppDistributionChannel::website};
    return environment;
  }

  // Builds the view model on first use, so a test can script the fake, write files or change
  // settings beforehand. Tests that loop over cases reset model_ and replace fake_; the next call
  // then builds a new view model on the new fake.
  AppViewModel& model() {
    if (!model_) {
      model_ =
          std::make_unique<AppViewModel>(fake_, AppSelectionPreferences(defaults_), environment());
    }
    return *model_;
  }

  // Starts and waits for the loading that follows a successful start.
  void startAndLoad() {
    // purgeStaleJobRecords is the last step of a loading, so one more call than before means that
    // the loading has run through. Comparing with the earlier count lets the helper be used more
    // than once on the same fake.
    const int janitorRuns = fake_->callCount("purgeStaleJobRecords");
    QCoro::waitFor(model().startSidecar());
    ASSERT_TRUE(
        test::spinUntil([&] { return fake_->callCount("purgeStaleJobRecords") > janitorRuns; }));
  }

  std::vector<Metadata> eventsNamed(const QString& name) const { return events_.named(name); }

  void writeBootstrapConfig() {
    // With this file in the bundle, a start first runs the installer; without it the install
    // counts as bundled and no installer is involved.
    home_.write("bundle/LocalEngineBootstrap.json",
                R"({"mode":"bootstrap-download","resourceRootRelativePath":"Sidecar",)"
                R"("projectRelativePath":"Sidecar/app","pythonRelativePath":"Sidecar/python",)"
                R"("installRootName":"local-engine","installExtras":[],)"
                R"("installRequirementSpecifiers":["engine"]})");
  }

  test::CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  std::shared_ptr<FakeSidecar> fake_;
  std::unique_ptr<AppViewModel> model_;
  test::EventLog events_;
};

// -- Start --------------------------------------------------------------------------------------

TEST_F(AppViewModelEngineTest, StartOutcomesPublishTheirPhase) {
  struct Case {
    const char* name;
    SidecarStartResult result;
    SidecarPhase phase;
    bool warmKeysKept;
    const char* event;
    // A null mode marks the case where the start fails, and selects the second group of checks
    // below.
    const char* mode;
  };
  const Case cases[] = {
      {"launched", SidecarStartResult::started(FakeSidecar::health("2.0", std::nullopt)),
       SidecarPhase::running, false, "sidecar.start.connected", "launched"},
      {"adopted", SidecarStartResult::connectedExternal(FakeSidecar::health("2.0", "req-7")),
       SidecarPhase::connectedExternal, true, "sidecar.start.connected", "external"},
      {"failed", SidecarStartResult::failed(kEngineError), SidecarPhase::unavailable, true,
       "sidecar.start.failed_ui", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = std::make_shared<FakeSidecar>(clock_);
    model_.reset();
    // Cleared after the old view model is gone, so only events of this case are counted.
    events_.clear();
    fake_->startScript.pushValue(c.result);
    // Leaves traces of an earlier session: a warm model, an active model and an error. Starting
    // from empty values, the checks below could not tell cleared from never set.
    model().warmedSpeechModelKeys = {QStringLiteral("qwen3")};
    model().activeSpeechModelKey = QStringLiteral("qwen3");
    model().applyError(
        SidecarUserError(QStringLiteral("old"), QStringLiteral("Old."), std::nullopt, std::nullopt),
        SidecarPhase::stopped);

    QCoro::waitFor(model().startSidecar());

    const SidecarDisplayState& state = model().state();
    EXPECT_EQ(state.phase, c.phase);
    EXPECT_FALSE(model().isStartingSidecar());
    // A newly launched engine has no model loaded, so the warm keys are dropped. An adopted engine
    // has been running already and keeps them, and a failed start does not touch them.
    EXPECT_EQ(model().warmedSpeechModelKeys.empty(), !c.warmKeysKept);
    ASSERT_EQ(eventsNamed(c.event).size(), 1u);
    // Copied, because eventsNamed returns a temporary vector and a reference into it would dangle.
    const Metadata metadata = eventsNamed(c.event).front();
    if (c.mode) {
      EXPECT_FALSE(model().activeSpeechModelKey);
      EXPECT_EQ(state.version, QStringLiteral("2.0"));
      EXPECT_EQ(state.requestID, c.result.health()->requestID);
      EXPECT_FALSE(state.errorCode);
      EXPECT_FALSE(state.errorPresentationID);
      EXPECT_EQ(metadata.value("mode"), c.mode);
      EXPECT_EQ(metadata.value("version"), "2.0");
      // The log writes "-" where the health answer has no request ID, as in the launched case; the
      // adopted case logs "req-7".
      EXPECT_EQ(metadata.value("request_id"), c.result.health()->requestID.value_or("-"));
    } else {
      EXPECT_EQ(state.errorCode, kEngineError.code);
      EXPECT_EQ(state.errorMessage, kEngineError.message);
      EXPECT_EQ(state.suggestion, kEngineError.suggestion);
      EXPECT_EQ(state.requestID, kEngineError.requestID);
      EXPECT_TRUE(state.errorPresentationID);
      EXPECT_EQ(metadata.value("code"), kEngineError.code);
      EXPECT_EQ(metadata.value("message"), kEngineError.message);
      // A failed start begins no loading: it would have been queued on this thread by now.
      test::drainEvents();
      // fetchSpeechDefaults is the first call of a loading, so its absence shows that none began.
      EXPECT_EQ(fake_->callCount("fetchSpeechDefaults"), 0);
    }
  }
}

TEST_F(AppViewModelEngineTest, SecondStartDuringAStartIsCoalesced) {
  // The delay keeps the first start open long enough for the second call to arrive during it.
  fake_->startScript.pushValue(SidecarStartResult::started(FakeSidecar::health()), 50ms);
  // Not awaited here: the coroutine runs up to its first suspension, which is why the starting
  // flag is already set on the next line.
  auto first = model().startSidecar();
  EXPECT_TRUE(model().isStartingSidecar());
  auto second = model().startSidecar();
  EXPECT_TRUE(second.isReady()) << "the second caller does not wait for the running start";
  QCoro::waitFor(first);

  EXPECT_EQ(fake_->callCount("start"), 1);
  ASSERT_EQ(eventsNamed("sidecar.start.coalesced").size(), 1u);
  EXPECT_EQ(eventsNamed("sidecar.start.coalesced").front().value("base_url"), "http://127.0.0.1:1");
  EXPECT_EQ(model().state().phase, SidecarPhase::running);
  EXPECT_FALSE(model().isStartingSidecar());
}

TEST_F(AppViewModelEngineTest, InstallerFailureMarksStatusFailedAndEngineUnavailable) {
  struct Case {
    const char* name;
    // Prepares the install so that the installer fails.
    std::function<void(test::CoreHome&)> arrange;
    const char* code;
    bool engineError;
  };
  const Case cases[] = {
      // No engine project in the bundle: the installer's own error passes unchanged.
      {"engine error", [](test::CoreHome&) {}, "local_engine_bootstrap_missing", true},
      // A file where the logs folder belongs: a plain failure becomes the generic error.
      {"plain failure",
       [](test::CoreHome& home) {
         // The project file and the engine program let the installer get past the check that fails
         // in the first case. The plain file named "logs" then stands where a folder is needed.
         home.write("bundle/Sidecar/app/pyproject.toml", "");
         home.write("bundle/Sidecar/payload/bin/ondara-sidecar", "");
         home.write(".local/share/Ondara/logs", "not a folder");
       },
       "local_engine_bootstrap_failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the view model and the fake are new in each case. The home is shared, so files from an
    // earlier case stay; the first case adds none beyond the config.
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    writeBootstrapConfig();
    c.arrange(home_);

    QCoro::waitFor(model().startSidecar());

    const LocalEngineBootstrapStatus& status = model().localEngineBootstrapStatus();
    EXPECT_EQ(status.mode, LocalEngineDistributionMode::bootstrapDownload);
    EXPECT_EQ(status.phase, LocalEngineBootstrapPhase::failed);
    EXPECT_EQ(status.errorCode, QString::fromLatin1(c.code));
    EXPECT_FALSE(status.progress);
    EXPECT_FALSE(status.currentActivity);
    const SidecarDisplayState& state = model().state();
    EXPECT_EQ(state.phase, SidecarPhase::unavailable);
    // The same error is published twice, in the installer status and in the general state, and the
    // two must agree field by field.
    EXPECT_EQ(state.errorCode, status.errorCode);
    EXPECT_EQ(state.errorMessage, status.errorMessage);
    EXPECT_EQ(state.suggestion, status.recoverySuggestion);
    ASSERT_TRUE(state.errorMessage);
    EXPECT_FALSE(state.errorMessage->isEmpty());
    if (!c.engineError) {
      EXPECT_EQ(state.suggestion, QStringLiteral("Retry the vezuv evezir installation. If the "
                                                 "issue persists, inspect Diagnostics Logs."));
    }
    EXPECT_FALSE(model().isStartingSidecar());
    EXPECT_EQ(fake_->callCount("start"), 0) << "the engine is not started";
  }
}

TEST_F(AppViewModelEngineTest, RetryAfterInstallerFailureShowsAFreshAttempt) {
  writeBootstrapConfig();
  // No engine project was written, so this first attempt fails and leaves an error in the status
  // for the retry to clear.
  QCoro::waitFor(model().startSidecar());
  ASSERT_EQ(model().localEngineBootstrapStatus().phase, LocalEngineBootstrapPhase::failed);

  std::vector<LocalEngineBootstrapStatus> statuses;
  // Connected only after the first failure, so the first status collected belongs to the second
  // attempt.
  QObject::connect(&model(), &AppViewModel::localEngineBootstrapStatusChanged,
                   [&](const LocalEngineBootstrapStatus& status) { statuses.push_back(status); });
  QCoro::waitFor(model().startSidecar());

  ASSERT_FALSE(statuses.empty());
  // Only mode and phase are set. Comparing whole values therefore also demands that the old error
  // code, message and suggestion are gone when the retry begins.
  LocalEngineBootstrapStatus fresh;
  fresh.mode = LocalEngineDistributionMode::bootstrapDownload;
  fresh.phase = LocalEngineBootstrapPhase::checking;
  EXPECT_EQ(statuses.front(), fresh);
}

TEST_F(AppViewModelEngineTest, BundledInstallNeedsNoInstaller) {
  QCoro::waitFor(model().startSidecar());
  LocalEngineBootstrapStatus notRequired;
  // A default-constructed status is the one that stands for "no installer needed".
  EXPECT_EQ(model().localEngineBootstrapStatus(), notRequired);
  EXPECT_EQ(model().state().phase, SidecarPhase::running);
}

// -- Loading after a start ------------------------------------------------------------------------

TEST_F(AppViewModelEngineTest, LoadingAfterAStartRunsItsStepsInOrder) {
  // At least one model is required, since an empty catalogue skips the install jobs and the
  // histories.
  fake_->catalogScript.always(catalogWith(1, 0, 0));
  startAndLoad();

  // fetchDiskKeepRules stands here twice on purpose: once near the beginning, and again right
  // before the purges that depend on the rules. The list is compared exactly, so an extra, missing
  // or swapped call fails the test.
  const QStringList expected = {
      "start",
      "fetchSpeechDefaults",
      "fetchDiskKeepRules",
      "fetchAllModels",
      "fetchVoices",
      "fetchRuntimeInstallJobs",
      "fetchSpeechHistory",
      "fetchTranscriptionHistory",
      "fetchVoiceSwapHistory",
      "fetchRequestAudits",
      "fetchDiskKeepRules",
      "purgeAuditLogs",
      "purgeHistory",
      "purgeStaleJobRecords",
  };
  EXPECT_EQ(fake_->calls, expected);
  EXPECT_EQ(model().speechDefaults(), (SpeechDefaultsResponse{200, 50, true}));
  // The purge time is stored as seconds since the epoch, taken from the scripted clock rather than
  // the real one, which is what makes an exact comparison possible.
  EXPECT_EQ(defaults_.value("storage.lastAuditPurgeAt").toDouble(),
            clock_.wallNow().toMSecsSinceEpoch() / 1000.0);
  for (const QUrl& url : fake_->explicitBaseURLs) EXPECT_EQ(url, fake_->currentURL);
}

TEST_F(AppViewModelEngineTest, RetentionRulesBelowOneDaySkipThePurges) {
  // Zero days for both rules. The purges of audit logs and history are skipped, while the stale
  // job cleanup still runs, since startAndLoad waits for it.
  fake_->diskKeepRulesScript.always({0, 0});
  startAndLoad();
  EXPECT_EQ(fake_->callCount("purgeAuditLogs"), 0);
  EXPECT_EQ(fake_->callCount("purgeHistory"), 0);
  // The time is stored only with a purge, so a skipped one leaves no trace of having run.
  EXPECT_FALSE(defaults_.contains("storage.lastAuditPurgeAt"));
}

TEST_F(AppViewModelEngineTest, WarmupOutcomeFollowsTheCatalogue) {
  struct Case {
    const char* name;
    std::optional<ModelCatalog> earlierCatalogue;  // loaded by a first start
    bool refreshFails;
    ModelCatalog catalogue;
    bool warmedUp;
    bool catalogueError;
    bool loadsInstallsAndHistory;
    const char* ttsCount;
  };
  // Three results follow from two facts. The warm-up counts as done if the refresh worked, even
  // with empty lists, or if lists from before are still there. An error appears only when the
  // refresh failed with nothing loaded. Install jobs and histories are fetched when any list has a
  // model, aligners included.
  const Case cases[] = {
      {"empty catalogue loaded", std::nullopt, false, {}, true, false, false, "0"},
      {"models loaded", std::nullopt, false, catalogWith(2, 1, 1), true, false, true, "2"},
      {"only aligners loaded", std::nullopt, false, catalogWith(0, 0, 1), true, false, true, "0"},
      {"refresh failed, nothing loaded", std::nullopt, true, {}, false, true, false, "0"},
      {"refresh failed, earlier lists kept",
       catalogWith(3, 0, 0),
       true,
       {},
       true,
       false,
       true,
       "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    if (c.earlierCatalogue) {
      // Queued for one answer only, so the second loading falls through to what is scripted after
      // it.
      fake_->catalogScript.pushValue(*c.earlierCatalogue);
      startAndLoad();
    }
    if (c.refreshFails) {
      fake_->catalogScript.alwaysFail(kEngineError);
    } else {
      fake_->catalogScript.always(c.catalogue);
    }
    // Forgets the first loading, so the counts below cover the second one alone.
    fake_->calls.clear();
    events_.clear();

    startAndLoad();

    EXPECT_EQ(model().startupWarmupCompleted(), c.warmedUp);
    // The comparison gives a bool: exactly one call is expected in the cases that load these
    // lists, and any other count in the rest.
    EXPECT_EQ(fake_->callCount("fetchRuntimeInstallJobs") == 1, c.loadsInstallsAndHistory);
    EXPECT_EQ(fake_->callCount("fetchSpeechHistory") == 1, c.loadsInstallsAndHistory);
    EXPECT_EQ(fake_->callCount("purgeStaleJobRecords"), 1) << "maintenance always runs";
    const SidecarDisplayState& state = model().state();
    if (c.catalogueError) {
      EXPECT_EQ(state.phase, SidecarPhase::unavailable);
      EXPECT_EQ(state.errorCode, QStringLiteral("startup_catalog_load_failed"));
      EXPECT_EQ(state.errorMessage,
                QStringLiteral("Ondara could not finish loading the local model and voice "
                               "catalog."));
    } else {
      EXPECT_EQ(state.phase, SidecarPhase::running);
      EXPECT_FALSE(state.errorCode);
    }
    const auto warmups = eventsNamed("sidecar.startup_warmup.completed");
    ASSERT_EQ(warmups.size(), 1u);
    EXPECT_EQ(warmups.front().value("ready_for_workspace"), c.warmedUp ? "true" : "false");
    // The event counts speech models only, so the case with a single aligner reports "0" although
    // its catalogue is not empty.
    EXPECT_EQ(warmups.front().value("tts_count"), c.ttsCount);
    EXPECT_EQ(warmups.front().value("has_loaded_model_catalog"),
              state.hasLoadedModelCatalog ? "true" : "false");
  }
}

TEST_F(AppViewModelEngineTest, AnOverlappedLoadingDoesNotPublishItsOutcomeLast) {
  // The first loading's catalogue answers late and fine; the second start's fails at once.
  fake_->catalogScript.pushValue(catalogWith(1, 0, 0), 500ms);
  fake_->catalogScript.pushFailure(kEngineError);
  // With time standing still, the first loading hangs in its catalogue request until the clock is
  // moved by hand.
  clock_.setAutoAdvance(false);
  QCoro::waitFor(model().startSidecar());
  // The first loading must have taken the slow answer before the second start, or the two scripted
  // answers would go to the wrong loadings.
  ASSERT_TRUE(test::spinUntil([&] { return fake_->callCount("fetchAllModels") == 1; }));

  QCoro::waitFor(model().startSidecar());
  ASSERT_TRUE(test::spinUntil([&] { return fake_->callCount("purgeStaleJobRecords") == 1; }));
  EXPECT_FALSE(model().startupWarmupCompleted());
  EXPECT_EQ(model().state().errorCode, QStringLiteral("startup_catalog_load_failed"));

  // Lets the older loading go on. It still runs to its last step, which makes the count 2, but its
  // good catalogue may not replace the newer outcome.
  clock_.advance(500ms);
  ASSERT_TRUE(test::spinUntil([&] { return fake_->callCount("purgeStaleJobRecords") == 2; }));
  EXPECT_FALSE(model().startupWarmupCompleted()) << "the older loading must not win";
  // The single event is that of the second loading; the overtaken one reports nothing.
  EXPECT_EQ(eventsNamed("sidecar.startup_warmup.completed").size(), 1u);
}

TEST_F(AppViewModelEngineTest, ALoadingEndsQuietlyWhenTheViewModelIsGone) {
  fake_->catalogScript.pushValue(catalogWith(1, 0, 0), 100ms);
  clock_.setAutoAdvance(false);
  QCoro::waitFor(model().startSidecar());
  ASSERT_TRUE(test::spinUntil([&] { return fake_->callCount("fetchAllModels") == 1; }));
  // Destroys the view model while its loading is suspended in the catalogue request. The fixture
  // still holds the fake, so the pending answer can arrive afterwards.
  model_.reset();
  clock_.advance(100ms);
  // The woken loading goes on, if at all, on this thread.
  test::drainEvents();
  // This is the step that would follow the catalogue, so no call means that the loading stopped
  // right after waking.
  EXPECT_EQ(fake_->callCount("fetchRuntimeInstallJobs"), 0);
  EXPECT_TRUE(eventsNamed("sidecar.startup_warmup.completed").empty());
}

// -- Stop, adoption and health
// ---------------------------------------------------------------------

TEST_F(AppViewModelEngineTest, StopLeavesAnAdoptedEngineRunningUnlessAsked) {
  struct Case {
    const char* name;
    SidecarStartResult start;
    bool stopConnectedService;
    int stops;
  };
  // The flag matters only for an adopted engine. A launched one is stopped even when it is false.
  const Case cases[] = {
      {"adopted, keep", SidecarStartResult::connectedExternal(FakeSidecar::health()), false, 0},
      {"adopted, stop", SidecarStartResult::connectedExternal(FakeSidecar::health()), true, 1},
      {"launched", SidecarStartResult::started(FakeSidecar::health()), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    fake_->startScript.always(c.start);
    startAndLoad();
    model().warmedSpeechModelKeys = {QStringLiteral("qwen3")};
    // Sets an error without changing the phase, so the view model still treats the engine as
    // adopted or launched when the stop comes.
    model().applyError(kEngineError, model().state().phase);

    QCoro::waitFor(model().stopSidecar(c.stopConnectedService));

    EXPECT_EQ(fake_->callCount("stop"), c.stops);
    const SidecarDisplayState& state = model().state();
    // The application shows "stopped" in each case, even where the adopted engine was left
    // running.
    EXPECT_EQ(state.phase, SidecarPhase::stopped);
    EXPECT_FALSE(state.version);
    EXPECT_FALSE(state.requestID);
    EXPECT_FALSE(state.errorMessage);
    EXPECT_FALSE(state.suggestion);
    EXPECT_EQ(state.errorCode, kEngineError.code) << "the error code survives a stop";
    EXPECT_TRUE(model().warmedSpeechModelKeys.empty());
  }
}

TEST_F(AppViewModelEngineTest, AFailedHealthCheckEndsTheAdoption) {
  fake_->startScript.always(SidecarStartResult::connectedExternal(FakeSidecar::health()));
  startAndLoad();
  // Two answers are queued: the first check fails and the second succeeds. The third check finds
  // the queue empty and gets the fake's standard healthy answer.
  fake_->healthScript.pushFailure(kEngineError);
  fake_->healthScript.pushValue(FakeSidecar::health("3.0"));

  QCoro::waitFor(model().refreshHealth());
  EXPECT_EQ(model().state().phase, SidecarPhase::unavailable);
  EXPECT_EQ(model().state().errorCode, kEngineError.code);

  QCoro::waitFor(model().refreshHealth());
  // The phase becomes running, not connectedExternal: after the failure the view model no longer
  // remembers that the engine was adopted.
  EXPECT_EQ(model().state().phase, SidecarPhase::running);
  EXPECT_EQ(model().state().version, QStringLiteral("3.0"));
  EXPECT_FALSE(model().state().errorCode);

  QCoro::waitFor(model().refreshHealth());
  EXPECT_EQ(model().state().phase, SidecarPhase::running) << "a healthy answer keeps running";
}

TEST_F(AppViewModelEngineTest, StopAfterAFailureWhileAdoptedEndsTheEngine) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>(AppViewModel&)> stop;
  };
  // Neither way asks for a connected service to be stopped. The stop reaches the engine because
  // the failed check before it has ended the adoption.
  const Case cases[] = {
      {"stop", [](AppViewModel& m) { return m.stopSidecar(false); }},
      {"restart", [](AppViewModel& m) { return m.restartSidecarWithCurrentSettings(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    fake_->startScript.always(SidecarStartResult::connectedExternal(FakeSidecar::health()));
    startAndLoad();
    fake_->healthScript.pushFailure(kEngineError);
    QCoro::waitFor(model().refreshHealth());
    ASSERT_EQ(model().state().phase, SidecarPhase::unavailable);

    QCoro::waitFor(c.stop(model()));
    EXPECT_EQ(fake_->callCount("stop"), 1);
  }
}

TEST_F(AppViewModelEngineTest, HealthRefreshPublishesFailuresByKind) {
  struct Case {
    const char* name;
    std::function<void(FakeSidecar&)> script;
    std::optional<QString> code;
    SidecarPhase phase;
  };
  // An engine error keeps its own code and any other exception gets the generic one. A cancelled
  // check is no failure: it publishes nothing, so the phase stays at its initial value, stopped.
  const Case cases[] = {
      {"healthy", [](FakeSidecar&) {}, std::nullopt, SidecarPhase::running},
      {"engine error", [](FakeSidecar& f) { f.healthScript.pushFailure(kEngineError); },
       kEngineError.code, SidecarPhase::unavailable},
      {"other failure",
       [](FakeSidecar& f) { f.healthScript.pushFailure(std::runtime_error("socket")); },
       QStringLiteral("health_check_failed"), SidecarPhase::unavailable},
      {"cancelled", [](FakeSidecar& f) { f.healthScript.pushFailure(TaskCancelled()); },
       std::nullopt, SidecarPhase::stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    c.script(*fake_);
    QCoro::waitFor(model().refreshHealth());
    EXPECT_EQ(model().state().phase, c.phase);
    EXPECT_EQ(model().state().errorCode, c.code);
  }
}

TEST_F(AppViewModelEngineTest, TakeOverStopsTheEngineAndStartsAnew) {
  // Only the first start is scripted as an adoption. The second gets the fake's standard answer, a
  // launched engine, which is why the phase ends as running.
  fake_->startScript.pushValue(SidecarStartResult::connectedExternal(FakeSidecar::health()));
  startAndLoad();
  fake_->calls.clear();
  QCoro::waitFor(model().takeOverAndRestartSidecarWithCurrentSettings());
  ASSERT_GE(fake_->calls.size(), 2);
  // Only the first two calls are compared, because the loading after the new start may already
  // have added others.
  EXPECT_EQ(fake_->calls.mid(0, 2), (QStringList{"stop", "start"}));
  EXPECT_EQ(model().state().phase, SidecarPhase::running);
}

// -- The owned engine's exit
// -----------------------------------------------------------------------

TEST_F(AppViewModelEngineTest, OwnedEngineExitIsPublishedWithItsCause) {
  struct Case {
    SidecarTerminationReason reason;
    qint32 status;
    const char* message;
  };
  const Case cases[] = {
      {SidecarTerminationReason::exit, 1, "The vezuv evezir exited with status 1."},
      {SidecarTerminationReason::uncaughtSignal, 9, "The vezuv evezir was killed by a signal (9)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    startAndLoad();
    // Set after the loading, so that the health check made in answer to the exit fails and cannot
    // bring the running phase back.
    fake_->healthScript.alwaysFail(kEngineError);

    // The exit is published before this call returns; the health check that follows it runs later
    // and is waited for below.
    model().handleOwnedSidecarExit(4242, c.reason, c.status);

    const SidecarDisplayState& state = model().state();
    EXPECT_EQ(state.phase, SidecarPhase::exited);
    EXPECT_EQ(state.errorCode, QStringLiteral("sidecar_exited"));
    EXPECT_EQ(state.errorMessage, QString::fromLatin1(c.message));
    EXPECT_EQ(state.suggestion,
              QStringLiteral("Restart the vezuv evezir from the status area, then retry."));
    EXPECT_FALSE(state.requestID);
    ASSERT_TRUE(test::spinUntil([&] { return fake_->callCount("checkHealth") == 1; }));
    // The fake answers at once: the re-check's end is already queued.
    test::drainEvents();
    EXPECT_EQ(model().state().phase, SidecarPhase::exited) << "a failed re-check changes nothing";
  }
}

TEST_F(AppViewModelEngineTest, ExitReportOutsideRunningChangesNothing) {
  for (const auto& start : {SidecarStartResult::connectedExternal(FakeSidecar::health()),
                            SidecarStartResult::failed(kEngineError)}) {
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    fake_->startScript.always(start);
    QCoro::waitFor(model().startSidecar());
    // A copy, not a reference, since the report below could change the live state. No event loop
    // runs until the comparison, so the loading queued by the adopted start cannot interfere.
    const SidecarDisplayState before = model().state();
    model().handleOwnedSidecarExit(1, SidecarTerminationReason::exit, 1);
    EXPECT_EQ(model().state(), before);
  }
  // The last case has no start at all: a report that arrives in the initial state is ignored as
  // well.
  model_.reset();
  fake_ = std::make_shared<FakeSidecar>(clock_);
  const SidecarDisplayState stopped = model().state();
  model().handleOwnedSidecarExit(1, SidecarTerminationReason::exit, 1);
  EXPECT_EQ(model().state(), stopped);
}

TEST_F(AppViewModelEngineTest, AnEngineAnsweringAfterTheExitIsShownRunning) {
  startAndLoad();
  // A loading makes no health check, so this answer is still waiting when the exit triggers one.
  fake_->healthScript.pushValue(FakeSidecar::health("9.9", "req-other"));
  model().handleOwnedSidecarExit(1, SidecarTerminationReason::uncaughtSignal, 9);
  ASSERT_TRUE(test::spinUntil([&] { return model().state().phase != SidecarPhase::exited; }));
  EXPECT_EQ(model().state().phase, SidecarPhase::running);
  EXPECT_EQ(model().state().version, QStringLiteral("9.9"));
  EXPECT_EQ(model().state().requestID, QStringLiteral("req-other"));
  EXPECT_FALSE(model().state().errorCode);

  // The engine that answered counts as running and not as adopted, so a plain stop is passed on to
  // it.
  QCoro::waitFor(model().stopSidecar(false));
  EXPECT_EQ(fake_->callCount("stop"), 1) << "a running engine is stopped";
}

TEST_F(AppViewModelEngineTest, ControllerExitCallbackReachesTheViewModelOnlyWhileItLives) {
  // A real controller instead of the fake, because the subject is the callback that the view model
  // installs on it when it is built.
  auto controller = std::make_shared<SidecarProcessController>(
      QUrl("http://127.0.0.1:1"), std::nullopt, std::make_shared<URLSessionSidecarHTTPClient>());
  auto model =
      std::make_unique<AppViewModel>(controller, AppSelectionPreferences(defaults_), environment());
  ASSERT_TRUE(controller->onOwnedSidecarExit);
  // Puts the view model into the running phase without starting a process; in any other phase the
  // exit report would be ignored.
  model->applyHealthyState(FakeSidecar::health(), SidecarPhase::running);

  controller->onOwnedSidecarExit(77, SidecarTerminationReason::exit, 3);
  EXPECT_EQ(model->state().phase, SidecarPhase::running) << "delivered as later main-loop work";
  ASSERT_TRUE(test::spinUntil([&] { return model->state().phase == SidecarPhase::exited; }));
  EXPECT_EQ(model->state().errorMessage, QStringLiteral("The vezuv evezir exited with status 3."));

  model.reset();
  // The controller outlives the view model and still holds the callback, so calling it now must
  // not reach the destroyed object.
  controller->onOwnedSidecarExit(77, SidecarTerminationReason::exit, 3);
  // The report queued for the gone view model is delivered to no one.
  test::drainEvents();
}

TEST_F(AppViewModelEngineTest, ApplicationExitEndsTheTrackedEngineWhenTheSettingsSaySo) {
  struct Case {
    const char* name;
    std::optional<bool> stopOnQuit;
    bool terminated;
  };
  const Case cases[] = {{"setting absent", std::nullopt, true},
                        {"setting on", true, true},
                        {"setting off", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stopOnQuit) {
      defaults_.setValue("settings.stopSidecarOnQuit", *c.stopOnQuit);
    } else {
      // The settings are shared by all cases, so the absent case removes the key explicitly.
      defaults_.remove("settings.stopSidecarOnQuit");
    }
    auto controller = std::make_shared<SidecarProcessController>(
        QUrl("http://127.0.0.1:1"), std::nullopt, std::make_shared<URLSessionSidecarHTTPClient>());
    // Local to the loop, so this view model and its quit handling are gone before the next case
    // raises the signal again.
    AppViewModel model(controller, AppSelectionPreferences(defaults_), environment());
    events_.clear();
    // Raises the signal by name without quitting the test program. The direct connection runs the
    // handlers before the call returns, so their events can be counted at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    // No process was ever launched, so an attempt to end one logs that nothing is tracked. That
    // event is the sign that the attempt was made.
    EXPECT_EQ(eventsNamed("sidecar.terminate_sync.no_tracked_process").size(),
              c.terminated ? 1u : 0u);
  }
}

// -- Speech-generation settings and languages
// ------------------------------------------------------

TEST_F(AppViewModelEngineTest, SpeechDefaultsReadKeepsTheOldValueOnFailure) {
  struct Case {
    const char* name;
    std::function<void(FakeSidecar&)> fail;
    std::optional<QString> code;
  };
  const Case cases[] = {
      {"engine error", [](FakeSidecar& f) { f.speechDefaultsScript.pushFailure(kEngineError); },
       kEngineError.code},
      {"other failure",
       [](FakeSidecar& f) { f.speechDefaultsScript.pushFailure(std::runtime_error("x")); },
       QStringLiteral("speech_defaults_fetch_failed")},
      {"cancelled", [](FakeSidecar& f) { f.speechDefaultsScript.pushFailure(TaskCancelled()); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.reset();
    fake_ = std::make_shared<FakeSidecar>(clock_);
    // These values differ from the fake's standard answer of 200, 50 and true, so falling back to
    // defaults would not pass for keeping the old value.
    fake_->speechDefaultsScript.pushValue({300, 20, false});
    ASSERT_TRUE(QCoro::waitFor(model().fetchSpeechDefaults()));
    // A known phase without an error, so that both keeping the phase and setting the code can be
    // seen after the failed read.
    model().applyHealthyState(FakeSidecar::health(), SidecarPhase::running);
    c.fail(*fake_);

    EXPECT_FALSE(QCoro::waitFor(model().fetchSpeechDefaults()));

    EXPECT_EQ(model().speechDefaults(), (SpeechDefaultsResponse{300, 20, false}));
    EXPECT_EQ(model().state().phase, SidecarPhase::running) << "the current phase is kept";
    EXPECT_EQ(model().state().errorCode, c.code);
  }
}

TEST_F(AppViewModelEngineTest, SpeechDefaultsUpdateStoresTheEngineAnswer) {
  fake_->speechDefaultsUpdateScript.pushValue({4000, 0, true});
  const auto answer = QCoro::waitFor(model().updateSpeechDefaults(5000, -3, true));
  // The request goes out as given, with 5000 and -3 unchanged. Limiting the values is left to the
  // engine, and its answer, 4000 and 0, is what the view model stores.
  EXPECT_EQ(fake_->lastSpeechDefaultsUpdate, (SpeechDefaultsUpdateRequest{5000, -3, true}));
  EXPECT_EQ(answer, (SpeechDefaultsResponse{4000, 0, true}));
  EXPECT_EQ(model().speechDefaults(), answer);

  fake_->speechDefaultsUpdateScript.pushFailure(std::runtime_error("x"));
  EXPECT_FALSE(QCoro::waitFor(model().updateSpeechDefaults(1, 1, false)));
  // After a failed update the last confirmed answer stays, not the values that were asked for.
  EXPECT_EQ(model().speechDefaults(), answer);
  EXPECT_EQ(model().state().errorCode, QStringLiteral("speech_defaults_update_failed"));
}

TEST_F(AppViewModelEngineTest, LanguageDefaultsFollowTheInterfaceUnlessRemembered) {
  // A stored key is what makes a language count as remembered. Only voice cloning and
  // transcription have one here, so the other languages follow the interface.
  defaults_.setValue("ondara.selection.voice_clone.language", "Japanese");
  defaults_.setValue("ondara.selection.transcription.language", "ja");
  // Builds the view model before the interface language changes, so the new defaults can only come
  // from the refresh.
  model();
  defaults_.setValue("settings.appLanguage", "simplifiedChinese");
  model().refreshWorkspaceLanguageDefaults();

  const SidecarDisplayState& state = model().state();
  EXPECT_EQ(state.voiceDesignLanguage, QStringLiteral("Chinese"));
  EXPECT_EQ(state.voiceSwapSpeechLanguage, QStringLiteral("Chinese"));
  // Transcription fields hold language codes such as "zh", while speech fields hold names such as
  // "Chinese".
  EXPECT_EQ(state.voiceSwapTranscriptionLanguage, QStringLiteral("zh"));
  EXPECT_NE(state.voiceCloneLanguage, QStringLiteral("Chinese")) << "a remembered pick stays";
  EXPECT_NE(state.transcriptionLanguage, QStringLiteral("zh"));
}

TEST_F(AppViewModelEngineTest, CancelExportCancelsTheRunningExport) {
  // Keeps the body suspended in its sleep, so the cancellation arrives while the export is
  // running.
  clock_.setAutoAdvance(false);
  bool finished = false;
  auto body = [&](CancelToken token) -> QCoro::Task<void> {
    auto sleep = clock_.sleep(10ms);
    co_await sleep;
    // Cancelling does not interrupt the body by itself. It takes effect here, once the sleep is
    // over, and keeps the next line from being reached.
    token.check();
    finished = true;
  };
  model().exportTask.start(body);
  model().cancelExport();
  clock_.advance(10ms);
  test::drainEvents();
  EXPECT_FALSE(finished);
  EXPECT_FALSE(model().exportTask.isRunning());
  // Cancelling again with no export running must do nothing.
  model().cancelExport();
}

}  // namespace
}  // namespace ondara::core
