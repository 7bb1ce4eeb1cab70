#pragma once
// The application's one source of truth about updates of itself: how this build finds updates
// (not at all in app-store builds, through the website update driver when the build carries one,
// else by reading the release feed), the outcome of the last check, when the last successful
// check ended, the skipped version and the version that ran before this launch. Screens read its
// state and call its operations; it announces every change through changed(). Main thread only.
// Nothing here downloads or runs code: a feed result names the page to open.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings/website_update_driver.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "core/update/update_checker.hpp"

namespace ondara::app {

// Two version texts name the same release: both parse as release versions and neither is lower
// ("1.2" and "1.2.0"); otherwise the texts are equal.
bool appReleaseVersionsEqual(const QString& a, const QString& b);

// What the controller works with; an empty member takes the application's own.
struct AppUpdateEnvironment {
  // One GET of the feed (libcurl).
  core::UpdateFeedSession session;
  // The running program's information map, read anew where the controller re-reads it.
  std::function<core::AppBundle()> mainBundle;
  core::UserDefaults* defaults = nullptr;
  core::Clock* clock = nullptr;
  // The update framework behind a website driver; this platform has none, so no driver.
  WebsiteUpdateDriver::BackendFactory updaterBackend;
  // Awaited before a downloaded update relaunches the application (the resident controller's).
  std::function<QCoro::Task<bool>()> prepareForUpdateRelaunch;
};

// The detail key of a failed feed check ("updates.detail.network_failed", ...).
QString updateErrorDetailKey(core::AppUpdateCheckError::Kind kind);

class AppUpdateController final : public QObject {
  Q_OBJECT

 public:
  using Environment = AppUpdateEnvironment;

  explicit AppUpdateController(Environment environment = {}, QObject* parent = nullptr);
  ~AppUpdateController() override;

  // The instance of the application, created on first use (defined in lifecycle/, beside the
  // resident controller whose relaunch step it awaits).
  static AppUpdateController& shared();

  static constexpr double kAutomaticCheckInterval = 43200;  // seconds

  const core::AppReleaseInfo& releaseInfo() const { return releaseInfo_; }
  const std::optional<core::AppUpdateCheckResult>& lastResult() const { return lastResult_; }
  const std::optional<core::AppUpdateCheckError>& lastError() const { return lastError_; }
  bool isChecking() const { return isChecking_; }
  const std::optional<QDateTime>& lastCheckedAt() const { return lastCheckedAt_; }
  const std::optional<QString>& upgradedFromVersion() const { return upgradedFromVersion_; }
  WebsiteUpdateDriver* websiteInstaller() const { return websiteInstaller_.get(); }
  core::UserDefaults& defaults() const { return defaults_; }
  core::Clock& clock() const { return clock_; }
  // The running program's information map.
  QVariantMap bundleInfo() const { return mainBundle_().info; }

  // -- Derived values, computed on every read --
  std::optional<QString> availableVersion() const;
  bool hasDownloadableUpdate() const;
  std::optional<QUrl> downloadURL() const;
  bool hasReleaseNotes() const { return releaseNotesURL().has_value(); }
  std::optional<QUrl> releaseNotesURL() const;
  bool canCheckForUpdates() const;
  // A driver exists, or the build names a release feed.
  bool isConfigured() const;
  bool isDevelopmentBuild() const;
  // "settings.appUpdateSkippedVersion" trimmed; none when missing or empty.
  std::optional<QString> skippedVersion() const;
  // "settings.appUpdateAutomaticallyCheck"; true when missing or not a flag.
  bool automaticallyChecksForUpdates() const;
  // The text of the driver's state; none without a driver.
  std::optional<QString> websiteStatusDetail() const;

  // -- Operations --
  // Every check a person asks for passes true; the automatic one false. A feed check publishes
  // its outcome; with a driver the framework checks and nothing is returned.
  QCoro::Task<std::optional<core::AppUpdateCheckResult>> checkForUpdates(bool userInitiated);
  // The start-up check: at most one every 12 hours while automatic checks are on. A last check
  // stamped in the future counts as due: a clock that was wrong, then corrected, must not stop
  // the checks silently until that date.
  QCoro::Task<std::optional<core::AppUpdateCheckResult>> checkAutomaticallyIfDue();
  // Tells the observers that something they read changed (the switch, the skipped version).
  void announceChange() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  void recordLaunchedVersion();
  void attachDriver(const Environment& environment);
  void finishCheck(const core::AppUpdateCheckResult& result, bool userInitiated);
  void failCheck(core::AppUpdateCheckError error, bool userInitiated);

  std::function<core::AppBundle()> mainBundle_;
  core::UserDefaults& defaults_;
  core::Clock& clock_;
  core::AppUpdateChecker checker_;
  core::AppReleaseInfo releaseInfo_;
  std::optional<core::AppUpdateCheckResult> lastResult_;
  std::optional<core::AppUpdateCheckError> lastError_;
  bool isChecking_ = false;
  std::optional<QDateTime> lastCheckedAt_;
  std::optional<QString> upgradedFromVersion_;
  std::unique_ptr<WebsiteUpdateDriver> websiteInstaller_;
};

}  // namespace ondara::app
