/*
 * Keeps the update state that views read: release information, the last result or error, the time
 * of the last check and the skipped version, partly in memory and partly in the user defaults.
 * With a website installer, checks are handed to it and its state is used; without one, the
 * controller's own checker reads the feed. Such a check runs as a coroutine and ends in
 * finishCheck() or failCheck(), which clear the checking flag and announce the change.
 */
#include "app/settings/app_update_controller.hpp"

#include <QPointer>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;

QString settingKey(const char* name) { return QString::fromLatin1(name); }

std::optional<QString> storedText(const core::UserDefaults& defaults, const char* name) {
  const QVariant value = defaults.value(settingKey(name));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return trimmedNonEmpty(value.toString());
}

// Seconds since 1970 as the settings file keeps them. A JSON number written as a double reads
// back as an integer when it has no fraction, so every number counts; flags and texts do not.
std::optional<QDateTime> storedDate(const core::UserDefaults& defaults, const char* name) {
  const QVariant value = defaults.value(settingKey(name));
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      // Multiplying before the cast keeps the fraction: 1700000000.25 seconds become 1700000000250
      // milliseconds, where casting first would lose the quarter second.
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value.toDouble() * 1000), Qt::UTC);
    default:
      return std::nullopt;
  }
}

bool isStoreBuild(const core::AppReleaseInfo& info) {
  return info.distributionChannel == core::AppDistributionChannel::macAppStore;
}

}  // namespace

bool appReleaseVersionsEqual(const QString& a, const QString& b) {
  const auto versionA = core::AppReleaseVersion::parse(a);
  const auto versionB = core::AppReleaseVersion::parse(b);
  // When either text isn't a version, plain equality decides, so two identical unparsable texts
  // still match.
  if (!versionA || !versionB) return a == b;
  return versionA->isEquivalent(*versionB);
}

QString updateErrorDetailKey(core::AppUpdateCheckError::Kind kind) {
  using Kind = core::AppUpdateCheckError::Kind;
  switch (kind) {
    case Kind::invalidCurrentVersion:
      return QStringLiteral("updates.detail.development_build");
    case Kind::network:
      return QStringLiteral("updates.detail.network_failed");
    case Kind::feedNotConfigured:
      return QStringLiteral("updates.detail.not_configured");
    // These three share the text after the switch, which speaks of an invalid feed.
    case Kind::invalidLatestVersion:
    case Kind::invalidResponse:
    case Kind::decodeFailed:
      break;
  }
  return QStringLiteral("updates.detail.invalid_feed");
}

// Parts missing from the environment fall back to the real bundle, defaults, clock and feed
// session. Members are initialised in the order of their declaration, and checker_ calls
// mainBundle_(), so mainBundle_ has to be declared before it.
AppUpdateController::AppUpdateController(Environment environment, QObject* parent)
    : QObject(parent),
      mainBundle_(environment.mainBundle ? environment.mainBundle
                                         : std::function<core::AppBundle()>(core::AppBundle::main)),
      defaults_(environment.defaults ? *environment.defaults : core::UserDefaults::standard()),
      clock_(environment.clock ? *environment.clock : core::systemClock()),
      checker_(environment.session ? environment.session
                                   : core::UpdateFeedSession(core::fetchFeedWithCurl),
               mainBundle_()) {
  // Must precede recordLaunchedVersion(), which takes the running version from it.
  releaseInfo_ = core::AppReleaseInfo::current(mainBundle_());
  lastCheckedAt_ = storedDate(defaults_, keys::appUpdateLastCheckedAt);
  recordLaunchedVersion();
  attachDriver(environment);
}

AppUpdateController::~AppUpdateController() = default;

void AppUpdateController::recordLaunchedVersion() {
  const std::optional<QString> running = trimmedNonEmpty(releaseInfo_.appVersion);
  if (!running) return;
  const std::optional<QString> previous = storedText(defaults_, keys::appUpdateLastLaunchedVersion);
  // On a first launch there is no previous version and nothing counts as an upgrade. If 1.4.0 was
  // stored and 1.5.0 runs, 1.4.0 is remembered as the origin, and a skip of 1.5.0 is dropped
  // because that version is now installed. Any difference in the text counts, a step back to an
  // older version included.
  if (previous && *previous != *running) {
    upgradedFromVersion_ = previous;
    const std::optional<QString> skipped = skippedVersion();
    if (skipped && appReleaseVersionsEqual(*skipped, *running)) {
      defaults_.remove(settingKey(keys::appUpdateSkippedVersion));
      announceChange();
    }
  }
  // Written last: the previous value must be read before this overwrites it.
  defaults_.setValue(settingKey(keys::appUpdateLastLaunchedVersion), *running);
}

void AppUpdateController::attachDriver(const Environment& environment) {
  websiteInstaller_ = WebsiteUpdateDriver::configureUpdater(mainBundle_().info, defaults_,
                                                            environment.updaterBackend);
  // Without an installer the callbacks below aren't needed, and checks go through the feed.
  if (!websiteInstaller_) return;
  // Guards the callback, so that a call after the controller's destruction does nothing.
  QPointer<AppUpdateController> self(this);
  websiteInstaller_->onChange = [self] {
    if (self) self->announceChange();
  };
  websiteInstaller_->prepareForRelaunch =
      [prepare = environment.prepareForUpdateRelaunch]() -> QCoro::Task<bool> {
    // Without a preparation handler the answer is false.
    if (!prepare) co_return false;
    auto preparation = prepare();
    co_return co_await preparation;
  };
  if (auto* backend = websiteInstaller_->backend()) {
    backend->setAutomaticallyChecksForUpdates(websiteInstaller_->automaticallyChecksForUpdates());
  }
}

std::optional<QString> AppUpdateController::availableVersion() const {
  // A version the installer has found takes precedence over the last feed result.
  if (websiteInstaller_ && websiteInstaller_->availableVersion()) {
    return websiteInstaller_->availableVersion();
  }
  if (!lastResult_) return std::nullopt;
  return lastResult_->manifest.latestVersion;
}

bool AppUpdateController::hasDownloadableUpdate() const {
  // For the installer a known version is enough, as it needs no address from the feed. The feed
  // path below also demands a download address, which performUpdateAction() relies on.
  if (websiteInstaller_ && websiteInstaller_->availableVersion()) return true;
  if (!lastResult_) return false;
  const auto availability = lastResult_->availability;
  return (availability == core::AppUpdateAvailability::updateAvailable ||
          availability == core::AppUpdateAvailability::currentVersionUnsupported) &&
         downloadURL().has_value();
}

std::optional<QUrl> AppUpdateController::downloadURL() const {
  if (!lastResult_) return std::nullopt;
  return lastResult_->effectiveDownloadURL();
}

std::optional<QUrl> AppUpdateController::releaseNotesURL() const {
  if (!lastResult_) return std::nullopt;
  return lastResult_->manifest.releaseNotesURL;
}

bool AppUpdateController::canCheckForUpdates() const {
  if (websiteInstaller_) {
    const auto* backend = websiteInstaller_->backend();
    if (backend && backend->canCheckForUpdates()) return true;
    // A pending install keeps the action available even while the backend can't start a check.
    return websiteInstaller_->hasPendingInstall();
  }
  if (isStoreBuild(releaseInfo_)) return false;
  return releaseInfo_.version().has_value();
}

bool AppUpdateController::isConfigured() const {
  return websiteInstaller_ != nullptr || releaseInfo_.feedURL.has_value();
}

bool AppUpdateController::isDevelopmentBuild() const { return !releaseInfo_.version(); }

std::optional<QString> AppUpdateController::skippedVersion() const {
  return storedText(defaults_, keys::appUpdateSkippedVersion);
}

bool AppUpdateController::automaticallyChecksForUpdates() const {
  const QVariant value = defaults_.value(settingKey(keys::appUpdateAutomaticallyCheck));
  // A missing setting, or one that isn't a flag, counts as switched on.
  return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

std::optional<QString> AppUpdateController::websiteStatusDetail() const {
  // No value tells the caller to describe the controller's own check instead.
  if (!websiteInstaller_) return std::nullopt;
  using Driver = WebsiteUpdateDriver;
  const Driver::State& state = websiteInstaller_->state();
  if (const auto* available = std::get_if<Driver::Available>(&state)) {
    return localizedFormat(QStringLiteral("updates.detail.available"), available->version);
  }
  if (std::holds_alternative<Driver::Failed>(state)) {
    return localizedString(QStringLiteral("updates.detail.failed_generic"));
  }
  if (std::holds_alternative<Driver::UpToDate>(state)) {
    return localizedString(QStringLiteral("updates.detail.up_to_date"));
  }
  if (std::holds_alternative<Driver::Checking>(state)) {
    return localizedString(QStringLiteral("updates.detail.checking"));
  }
  return localizedString(QStringLiteral("updates.detail.ready"));
}

QCoro::Task<std::optional<core::AppUpdateCheckResult>> AppUpdateController::checkForUpdates(
    bool userInitiated) {
  if (isStoreBuild(releaseInfo_)) co_return std::nullopt;
  // The installer reports through its onChange callback, so there is no result to return here.
  if (websiteInstaller_) {
    websiteInstaller_->checkForUpdates();
    co_return std::nullopt;
  }
  // A call during a running check starts no second one; it returns the result known so far, which
  // may be empty.
  if (isChecking_) co_return lastResult_;

  releaseInfo_ = core::AppReleaseInfo::current(mainBundle_());
  // Set before the first suspension, so that a call arriving in between sees it.
  isChecking_ = true;
  announceChange();
  const std::optional<QUrl> feedURL = releaseInfo_.feedURL;
  const core::AppReleaseInfo currentRelease = core::AppReleaseInfo::current(mainBundle_());
  QPointer<AppUpdateController> self(this);
  std::optional<core::AppUpdateCheckResult> result;
  std::optional<core::AppUpdateCheckError> error;
  try {
    auto check = checker_.checkForUpdates(currentRelease, feedURL);
    result = co_await check;
  } catch (const core::AppUpdateCheckError& thrown) {
    error = thrown;
  } catch (const std::exception& thrown) {
    // Failures of other types are reported as network errors, so no exception leaves the coroutine
    // from the check and the checking flag can't stay set.
    error = core::AppUpdateCheckError(core::AppUpdateCheckError::Kind::network,
                                      QString::fromUtf8(thrown.what()));
  } catch (...) {
    error = core::AppUpdateCheckError(core::AppUpdateCheckError::Kind::network, QString());
  }
  // The controller may have been destroyed while the check was suspended, so no member may be
  // touched before this test.
  if (!self) co_return std::nullopt;
  if (error) {
    failCheck(*error, userInitiated);
    co_return std::nullopt;
  }
  finishCheck(*result, userInitiated);
  co_return result;
}

void AppUpdateController::finishCheck(const core::AppUpdateCheckResult& result,
                                      bool userInitiated) {
  lastResult_ = result;
  lastError_.reset();
  const QDateTime now = clock_.wallNow();
  lastCheckedAt_ = now;
  // Stored in seconds, the unit storedDate() reads back: 1700000000250 milliseconds become
  // 1700000000.25.
  defaults_.setValue(settingKey(keys::appUpdateLastCheckedAt), now.toMSecsSinceEpoch() / 1000.0);
  const std::optional<QString> skipped = skippedVersion();
  // A user who asks and is offered the skipped version again loses the skip; an automatic check
  // leaves it in place.
  if (userInitiated && skipped &&
      appReleaseVersionsEqual(*skipped, result.manifest.latestVersion)) {
    defaults_.remove(settingKey(keys::appUpdateSkippedVersion));
  }
  // Cleared before the announcement, so that listeners read the finished state.
  isChecking_ = false;
  announceChange();
}

void AppUpdateController::failCheck(core::AppUpdateCheckError error, bool userInitiated) {
  lastError_ = std::move(error);
  // A failed automatic check keeps the earlier result. The time of the last check isn't touched in
  // either case, so a failure doesn't postpone the next automatic check.
  if (userInitiated) lastResult_.reset();
  isChecking_ = false;
  announceChange();
}

QCoro::Task<std::optional<core::AppUpdateCheckResult>>
AppUpdateController::checkAutomaticallyIfDue() {
  if (isStoreBuild(releaseInfo_) || websiteInstaller_) co_return std::nullopt;
  if (!automaticallyChecksForUpdates() || !isConfigured()) co_return lastResult_;
  // Without a stored time the check is due at once.
  if (lastCheckedAt_) {
    // A stamp ahead of the clock was written while the clock was wrong and has since been put
    // right. Waiting 12 hours past it would silently stop the automatic checks for as long as the
    // stamp is ahead (years, for a far-off date), which is a fault: such a stamp counts as due,
    // and the check it starts writes the present time over it.
    const double elapsed = lastCheckedAt_->msecsTo(clock_.wallNow()) / 1000.0;
    // An elapsed time equal to the interval already counts as due.
    if (elapsed >= 0 && elapsed < kAutomaticCheckInterval) co_return lastResult_;
  }
  // Passing false marks the check as automatic, which spares the skipped version and, on failure,
  // the last result.
  auto check = checkForUpdates(false);
  co_return co_await check;
}

}  // namespace ondara::app
