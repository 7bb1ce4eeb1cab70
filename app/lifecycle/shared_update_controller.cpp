// The application's update controller, built where the resident controller is: a downloaded
// update awaits the resident controller's relaunch step.

#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/app_update_controller.hpp"

namespace ondara::app {

AppUpdateController& AppUpdateController::shared() {
  static AppUpdateController controller([] {
    Environment environment;
    environment.prepareForUpdateRelaunch = [] {
      return ResidentAppController::shared().prepareForUpdateRelaunch();
    };
    return environment;
  }());
  return controller;
}

}  // namespace ondara::app
