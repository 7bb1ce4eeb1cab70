/*
 * Two process-wide controllers hold what the About sheet and the update notice show, and announce
 * changes through signals. Each is a function-local static, built on the first call of `shared()`.
 * The result handed to `setLastResult` feeds both the version offered and the page opened.
 */
#include "app/workspaces/app_info_controllers.hpp"

#include <QDesktopServices>

namespace ondara::app {

AboutOndaraController& AboutOndaraController::shared() {
  static AboutOndaraController controller;
  return controller;
}

void AboutOndaraController::setPresented(bool presented) {
  // An unchanged value emits nothing, so a slot that writes the same value back cannot loop.
  if (isPresented_ == presented) return;
  isPresented_ = presented;
  Q_EMIT isPresentedChanged(presented);
}

AppUpdateController& AppUpdateController::shared() {
  static AppUpdateController controller;
  return controller;
}

void AppUpdateController::setLastResult(std::optional<core::AppUpdateCheckResult> result) {
  // Stored before the signal, so slots already read the new result.
  lastResult_ = std::move(result);
  Q_EMIT lastResultChanged();
}

std::optional<QString> AppUpdateController::availableVersion() const {
  if (!lastResult_ || lastResult_->availability != core::AppUpdateAvailability::updateAvailable) {
    return std::nullopt;
  }
  return lastResult_->manifest.latestVersion;
}

QCoro::Task<std::optional<core::AppUpdateCheckResult>>
AppUpdateController::checkAutomaticallyIfDue() {
  co_return std::nullopt;
}

void AppUpdateController::openDownloadPage() const {
  if (!lastResult_) return;
  if (const auto page = lastResult_->effectiveDownloadURL()) QDesktopServices::openUrl(*page);
}

bool appReleaseVersionsEqual(const QString& a, const QString& b) {
  const auto versionA = core::AppReleaseVersion::parse(a);
  const auto versionB = core::AppReleaseVersion::parse(b);
  // One text that does not parse is enough to fall back to exact text comparison.
  if (!versionA || !versionB) return a == b;
  return versionA->isEquivalent(*versionB);
}

}  // namespace ondara::app
