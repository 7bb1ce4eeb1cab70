#include "support/engine_view_model.hpp"

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/fake_engine.hpp"

namespace ondara::core::test {

EngineViewModel makeEngineViewModel(const CoreHome& home, const TempCheckout& checkout,
                                    UserDefaults& defaults, AppViewModelEnvironment environment) {
  const int port = freeLoopbackPort();
  UserDefaults::standard().setValue(QStringLiteral("settings.defaultSidecarPort"), port);
  auto controller = std::make_shared<SidecarProcessController>(
      SharedConstants::sidecarBaseURL(port), checkout.root(),
      std::make_shared<URLSessionSidecarHTTPClient>());
  environment.defaults = &defaults;
  environment.bundle = {home.file("bundle"), home.file("bundle/Sidecar/payload"),
                        AppDistributionChannel::website};
  EngineViewModel made;
  made.controller = controller.get();
  made.model =
      std::make_unique<AppViewModel>(controller, AppSelectionPreferences(defaults), environment);
  return made;
}

}  // namespace ondara::core::test
