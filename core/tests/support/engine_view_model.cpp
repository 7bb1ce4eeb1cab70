/*
 * Builds a view model over a real engine process and brings it to the point where a test can act.
 * The model is made first around a claimed port, then the engine is started through it, and a
 * voice can be cloned only once that engine runs. The port lives both in the standard settings and
 * in the controller's base URL, so a change of port has to reach both.
 */
#include "support/engine_view_model.hpp"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/engine_port.hpp"
#include "support/run_task.hpp"
#include "support/spoken_media.hpp"

namespace ondara::core::test {

EngineViewModel makeEngineViewModel(const CoreHome& home, const TempCheckout& checkout,
                                    UserDefaults& defaults, AppViewModelEnvironment environment) {
  const int port = claimEnginePort();
  UserDefaults::standard().setValue(QStringLiteral("settings.defaultSidecarPort"), port);
  auto client = std::make_shared<URLSessionSidecarHTTPClient>();
  auto controller = std::make_shared<SidecarProcessController>(
      SharedConstants::sidecarBaseURL(port), checkout.root(), client);
  environment.defaults = &defaults;
  environment.bundle = {home.file("bundle"), home.file("bundle/Sidecar/payload"),
                        AppDistributionChannel::website};
  EngineViewModel made;
  // This pointer does not own the controller. The local shared pointer ends with this function, so
  // the pointer is good only while the model keeps the controller alive.
  made.controller = controller.get();
  made.client = client;
  made.model =
      std::make_unique<AppViewModel>(controller, AppSelectionPreferences(defaults), environment);
  return made;
}

::testing::AssertionResult provisionStandIns() {
  QProcess standIns;
  standIns.start(QFileInfo(QStringLiteral(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins"),
                 {});
  // This is also false when the program could not be started at all, not only when the 60 seconds
  // run out.
  if (!standIns.waitForFinished(60'000)) {
    return ::testing::AssertionFailure() << "ondara-stand-ins did not finish";
  }
  if (standIns.exitCode() != 0) {
    return ::testing::AssertionFailure() << standIns.readAllStandardError().toStdString();
  }
  return ::testing::AssertionSuccess();
}

// The order matters: the new port must be in the settings before the controller reloads its base
// URL from them, and both must be done before the start.
void startAgainOnAClaimedPort(AppViewModel& model, SidecarProcessController& controller) {
  UserDefaults::standard().setValue(QStringLiteral("settings.defaultSidecarPort"),
                                    claimEnginePort());
  controller.reloadBaseURLFromSettings();
  runTask(model.startSidecar());
}

::testing::AssertionResult startEngine(AppViewModel& model, SidecarProcessController& controller,
                                       std::vector<std::unique_ptr<KillAtScopeEnd>>& guards) {
  // The start-up loading ends with the local clean-up of the temporary folder: a test acts only
  // after it, or a busy machine lets it remove the files the test has just made.
  QEventLoop warmup;
  // Connected before the start, because the warm-up may complete while the start task is still
  // running. A quit then has no effect on a loop that has not begun, so the flag is checked again
  // before exec.
  const QMetaObject::Connection done = QObject::connect(
      &model, &AppViewModel::startupWarmupCompletedChanged, &warmup, [&warmup](bool completed) {
        if (completed) warmup.quit();
      });
  runTask(model.startSidecar());
  // The engine takes the port of the settings: a start whose engine could not listen there
  // (another process had bound it first) is made again on a fresh port.
  for (int attempt = 1; attempt < 3 && model.state().phase != SidecarPhase::running &&
                        engineCouldNotListen(controller.baseURL().port());
       ++attempt) {
    // At most two further starts, three in all. A start that failed for another reason, with no
    // listen report for the current port in the log, is not repeated.
    startAgainOnAClaimedPort(model, controller);
  }
  if (model.state().phase == SidecarPhase::running && !model.startupWarmupCompleted()) {
    // Ends the wait after two minutes even if the signal never comes.
    QTimer::singleShot(120'000, &warmup, &QEventLoop::quit);
    warmup.exec();
  }
  QObject::disconnect(done);
  // The guard is added before the checks below, so a process that was launched but never reached
  // the running phase is killed as well.
  if (std::optional<qint32> pid = controller.ownedProcessID()) {
    guards.push_back(std::make_unique<KillAtScopeEnd>(*pid));
  }
  if (model.state().phase != SidecarPhase::running) {
    return ::testing::AssertionFailure()
           << "the engine does not run: " << model.state().errorMessage.value_or("").toStdString();
  }
  if (!runTask(model.refreshModels(false, true))) {
    return ::testing::AssertionFailure() << "the catalogue does not load";
  }
  return ::testing::AssertionSuccess();
}

VoiceAsset saveSpokenVoiceClone(AppViewModel& model, const QString& mediaFolder) {
  VoiceCloneSaveRequest request;
  request.displayName = QStringLiteral("Harbour Keeper");
  request.referenceText =
      QStringLiteral("The harbour was quiet before the storm arrived over the old pier.");
  QDir().mkpath(mediaFolder);
  request.referenceAudioPath = QDir(mediaFolder).filePath(QStringLiteral("reference.wav"));
  // The audio is spoken from the reference text itself, so recording and transcript agree. The
  // folder has to exist before the file is written.
  writeSpokenWav(request.referenceAudioPath, request.referenceText);
  request.summary = QStringLiteral("A calm narrator");
  request.originModelID = QStringLiteral("chatterbox-vc");
  request.originKind = QStringLiteral("recording");
  request.languages = {QStringLiteral("English")};
  const VoiceAsset saved = runTask(model.sidecar()->saveVoiceClone(request));
  // The voices are fetched again after the save, so the model gets the engine's own list rather
  // than just the returned asset.
  model.applyVoiceAssets(runTask(model.sidecar()->fetchVoices()));
  return saved;
}

}  // namespace ondara::core::test
