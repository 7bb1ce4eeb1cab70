#include "support/engine_view_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/run_task.hpp"

namespace ondara::core::test {

EngineViewModel::EngineViewModel(CoreHome& home, AudioOutput* audioOutput)
    : defaults_(home.file("config/settings.json")), checkout_(ONDARA_SIDECAR_BIN) {
  home.setEnv("ONDARA_MODEL_CACHE_ROOT", home.file("model-cache"));
  const int port = freeLoopbackPort();
  UserDefaults::standard().setValue(QStringLiteral("settings.defaultSidecarPort"), port);
  auto controller = std::make_shared<SidecarProcessController>(
      SharedConstants::sidecarBaseURL(port), checkout_.root(),
      std::make_shared<URLSessionSidecarHTTPClient>());
  controller_ = controller.get();
  AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  environment.audioOutput = audioOutput;
  environment.bundle = {home.file("bundle"), home.file("bundle/Sidecar/payload"),
                        AppDistributionChannel::website};
  model_ =
      std::make_unique<AppViewModel>(controller, AppSelectionPreferences(defaults_), environment);
}

EngineViewModel::~EngineViewModel() {
  if (idle) spinUntil(idle);
  runTask(model_->stopSidecar(false));
}

bool EngineViewModel::provisionStandIns() {
  QProcess standIns;
  standIns.start(QFileInfo(QStringLiteral(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins"),
                 {});
  return standIns.waitForFinished(60'000) && standIns.exitStatus() == QProcess::NormalExit &&
         standIns.exitCode() == 0;
}

bool EngineViewModel::start() {
  runTask(model_->startSidecar());
  if (model_->state().phase != SidecarPhase::running) return false;
  guardOwnedProcess();
  return runTask(model_->refreshModels(false, true));
}

void EngineViewModel::guardOwnedProcess() {
  if (std::optional<qint32> pid = controller_->ownedProcessID()) {
    guards_.push_back(std::make_unique<KillAtScopeEnd>(*pid));
  }
}

}  // namespace ondara::core::test
