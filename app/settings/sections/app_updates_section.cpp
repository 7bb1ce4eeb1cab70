/*
 * Turns the state of an AppUpdateController into a badge, a sentence, a tint and a set of visible
 * buttons, and shows them in a settings card. Two free functions, appUpdatesStatus and
 * appUpdatesActions, derive the display values, and refresh copies them into the widgets. The view
 * keeps no update state of its own: clicks call the controller or write its settings, and the
 * controller's changed signal leads back to refresh. When the controller has a website installer,
 * badge and detail come from that driver; otherwise they come from the last feed result or error.
 * The controller is held by reference and has to outlive the view.
 */
#include "app/settings/sections/app_updates_section.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using Availability = core::AppUpdateAvailability;
using Driver = WebsiteUpdateDriver;

// Dereferences websiteInstaller() unchecked, so it may be called only when there is one;
// appUpdatesStatus tests that first.
AppUpdatesStatus driverStatus(const AppUpdateController& updates) {
  const Driver::State& state = updates.websiteInstaller()->state();
  // Stands for every driver state not tested below.
  QString badge = QStringLiteral("updates.badge.ready");
  if (std::holds_alternative<Driver::Available>(state)) {
    badge = QStringLiteral("updates.badge.available");
  } else if (std::holds_alternative<Driver::Failed>(state)) {
    badge = QStringLiteral("updates.badge.failed");
  } else if (std::holds_alternative<Driver::UpToDate>(state)) {
    badge = QStringLiteral("updates.badge.up_to_date");
  } else if (std::holds_alternative<Driver::Checking>(state)) {
    badge = QStringLiteral("updates.badge.checking");
  }
  // The tint here is a placeholder that appUpdatesStatus overwrites. A driver without a status
  // detail gives an empty sentence.
  return {badge, updates.websiteStatusDetail().value_or(QString()), AppUpdateStatusTint::secondary};
}

// The tint follows the controller alone, also with a driver.
AppUpdateStatusTint controllerTint(const AppUpdateController& updates) {
  // A running check wins over an earlier result or error, so a recheck after a failure turns from
  // red to blue.
  if (updates.isChecking()) return AppUpdateStatusTint::blue;
  const auto& result = updates.lastResult();
  if (!result) {
    // Without a result, red needs a configured release build that holds an error; a development
    // build or an unconfigured controller stays secondary even with one. Once there is a result,
    // the last error no longer affects the tint.
    const bool failed =
        !updates.isDevelopmentBuild() && updates.isConfigured() && updates.lastError();
    return failed ? AppUpdateStatusTint::red : AppUpdateStatusTint::secondary;
  }
  switch (result->availability) {
    case Availability::upToDate:
      return AppUpdateStatusTint::green;
    case Availability::updateAvailable:
      return AppUpdateStatusTint::orange;
    case Availability::currentVersionUnsupported:
      break;
  }
  // Reached by an unsupported current version, which shares red with a failed check.
  return AppUpdateStatusTint::red;
}

// Leaves the text unchanged when no check time is known; otherwise adds one space and the relative
// time, measured against the caller's now.
QString appendingLastChecked(const AppUpdateController& updates, const QString& text,
                             const QDateTime& now) {
  const auto& checked = updates.lastCheckedAt();
  if (!checked) return text;
  return text + QLatin1Char(' ') +
         localizedFormat(QStringLiteral("updates.detail.last_checked"),
                         systemRelativeDateTimeText(*checked, now));
}

// False when either version is missing. The two are compared as release versions by
// appReleaseVersionsEqual, and not as plain strings. After skipping 2.4, an available 2.5 does not
// match, so the update is offered again.
bool skippedIsAvailable(const AppUpdateController& updates) {
  const auto skipped = updates.skippedVersion();
  const auto available = updates.availableVersion();
  return skipped && available && appReleaseVersionsEqual(*skipped, *available);
}

// The order of the tests decides what is shown: a running check hides everything else, then a
// missing result is explained, and last the availability of the result is read. Each return leaves
// the tint as {}, which is blue, the first enumerator, and not the secondary default of the
// struct; appUpdatesStatus replaces it.
AppUpdatesStatus feedStatus(const AppUpdateController& updates, const QDateTime& now) {
  if (updates.isChecking()) {
    return {
        QStringLiteral("updates.badge.checking"), localizedString("updates.detail.checking"), {}};
  }
  const auto& result = updates.lastResult();
  const auto& error = updates.lastError();
  if (!result) {
    // Comes before the configuration and error tests, so a development build without a result
    // shows neither of those.
    if (updates.isDevelopmentBuild()) {
      return {QStringLiteral("updates.badge.development"),
              localizedString("updates.detail.development_build"),
              {}};
    }
    // Badge and detail rank the two conditions differently: the badge looks at the configuration
    // first, the detail at the error first. An unconfigured controller that holds an error
    // therefore shows the not_configured badge above the sentence for that error.
    const QString badge = !updates.isConfigured() ? QStringLiteral("updates.badge.not_configured")
                          : error                 ? QStringLiteral("updates.badge.failed")
                                                  : QStringLiteral("updates.badge.ready");
    QString detail;
    if (error) {
      detail = localizedString(updateErrorDetailKey(error->kind()));
    } else {
      detail = updates.isConfigured() ? localizedString("updates.detail.ready")
                                      : localizedString("updates.detail.not_configured");
    }
    return {badge, detail, {}};
  }
  // The result is present from here on, since the branch above returns in each of its cases.
  const QString latest = result->manifest.latestVersion;
  switch (result->availability) {
    case Availability::upToDate:
      return {QStringLiteral("updates.badge.up_to_date"),
              appendingLastChecked(updates, localizedString("updates.detail.up_to_date"), now),
              {}};
    // A skipped version keeps its available badge; its sentence ends with the skipped note in
    // place of the last check time.
    case Availability::updateAvailable: {
      const QString sentence = localizedFormat(QStringLiteral("updates.detail.available"), latest);
      return {QStringLiteral("updates.badge.available"),
              skippedIsAvailable(updates)
                  ? sentence + QLatin1Char(' ') + localizedString("updates.detail.skipped")
                  : appendingLastChecked(updates, sentence, now),
              {}};
    }
    case Availability::currentVersionUnsupported:
      break;
  }
  // An unsupported current version leaves the switch and ends here: the required sentence names
  // the latest version and carries no check time.
  return {QStringLiteral("updates.badge.required"),
          localizedFormat(QStringLiteral("updates.detail.required"), latest),
          {}};
}

// Key and icon name are read as Latin-1, so both have to stay within it. The primary button is
// also made the default one, which Enter presses when the view sits in a dialog.
QPushButton* updateActionButton(const char* titleKey, const char* icon, int width, bool primary,
                                QWidget* parent) {
  auto* button =
      settingsActionButton(QString::fromLatin1(titleKey), QString::fromLatin1(icon), width, parent,
                           primary ? SettingsActionRole::primary : SettingsActionRole::secondary);
  button->setDefault(primary);
  return button;
}

}  // namespace

// Secondary leaves the switch and takes the secondary text colour. The result is a fixed colour
// for the appearance of the moment, so callers have to ask again when the appearance changes.
QColor appUpdateStatusColor(AppUpdateStatusTint tint) {
  switch (tint) {
    case AppUpdateStatusTint::blue:
      return settingsBadgeColor(SettingsBadgeTint::blue);
    case AppUpdateStatusTint::green:
      return settingsBadgeColor(SettingsBadgeTint::green);
    case AppUpdateStatusTint::orange:
      return settingsBadgeColor(SettingsBadgeTint::orange);
    case AppUpdateStatusTint::red:
      return system_colors::red();
    case AppUpdateStatusTint::secondary:
      break;
  }
  return settingsSecondaryText();
}

// Badge and detail come from one source, the tint from controllerTint in both cases. With a driver
// in its Available state and a controller that has no result and no check running, the badge reads
// available in the secondary tint.
AppUpdatesStatus appUpdatesStatus(const AppUpdateController& updates, const QDateTime& now) {
  AppUpdatesStatus status =
      updates.websiteInstaller() ? driverStatus(updates) : feedStatus(updates, now);
  status.tint = controllerTint(updates);
  return status;
}

QString appUpdatesVersionText(const core::AppReleaseInfo& release) {
  return appVersionDisplayText(trimmedNonEmpty(release.appVersion),
                               trimmedNonEmpty(release.buildNumber));
}

// The skip action needs an available update that is not skipped yet. A required update never
// offers it, because its availability is currentVersionUnsupported. The download title changes
// with the driver, as does what download() does.
AppUpdatesActions appUpdatesActions(const AppUpdateController& updates) {
  AppUpdatesActions actions;
  actions.checkEnabled = updates.canCheckForUpdates();
  actions.showsDownload = updates.hasDownloadableUpdate();
  actions.downloadTitleKey = updates.websiteInstaller() ? QStringLiteral("updates.action.update")
                                                        : QStringLiteral("updates.action.download");
  actions.showsNotes = updates.hasReleaseNotes();
  const auto& result = updates.lastResult();
  actions.showsSkip = result && result->availability == Availability::updateAvailable &&
                      !skippedIsAvailable(updates);
  return actions;
}

SettingsAppUpdatesSectionView::SettingsAppUpdatesSectionView(AppUpdateController& updates,
                                                             OpenURL openUpdateURL, QWidget* parent)
    : QWidget(parent), updates_(updates), openUpdateURL_(std::move(openUpdateURL)) {
  setObjectName(QStringLiteral("SettingsAppUpdatesSectionView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new SettingsCard(localizedString("settings.general.updates.title"), this);
  card->setHeadingIcon(QStringLiteral("arrow.triangle.2.circlepath"));
  outer->addWidget(card);
  card->castShadowFrom(*this);
  auto& rows = card->rows();
  // The rows touch, parted by dividers.
  rows.setSpacing(0);

  auto* versionRow = new QHBoxLayout();
  versionRow->setContentsMargins(0, 11, 0, 11);
  versionRow->setSpacing(14);
  auto* shippingBox = settingsIconBadge(QStringLiteral("shippingbox"),
                                        appUpdateStatusColor(AppUpdateStatusTint::blue), card);
  // The badge was given a resolved colour, so it has to be tinted again with each appearance. The
  // status icon needs no such follower, because refresh tints it.
  followAppearance(*shippingBox, [shippingBox] {
    tintSettingsIconBadge(*shippingBox, appUpdateStatusColor(AppUpdateStatusTint::blue));
  });
  versionRow->addWidget(shippingBox);
  versionRow->addLayout(
      settingsRowTexts(localizedString("settings.general.updates.current_version"),
                       localizedString("settings.general.updates.current_version.desc"), card),
      1);
  badge_ = new SettingsBadge(card, SettingsBadge::Kind::statusText);
  badge_->setObjectName(QStringLiteral("AppUpdatesBadge"));
  // The version on the kit's read-only field, 10 beside the badge.
  QWidget* versionField = settingsReadonlyField(QString(), QStringLiteral("number"), card);
  versionField->setFixedWidth(220);
  // The label inside the kit field is found by its object name, so the lookup has to come before
  // the rename below. The kit has to keep that name: findChild returns null for an unknown one,
  // and the next line dereferences it.
  version_ = versionField->findChild<QLabel*>(QStringLiteral("SettingsReadonlyValue"));
  version_->setObjectName(QStringLiteral("AppUpdatesVersion"));
  auto* versionStatus = new QHBoxLayout();
  versionStatus->setSpacing(10);
  versionStatus->addWidget(badge_);
  versionStatus->addWidget(versionField);
  versionRow->addLayout(versionStatus);
  rows.addLayout(versionRow);
  rows.addWidget(settingsDivider(card));

  autoCheck_ = new SettingsToggleRow(
      QStringLiteral("bell.badge"), localizedString("settings.general.updates.auto_check"),
      localizedString("settings.general.updates.auto_check.desc"), card);
  connect(autoCheck_, &SettingsToggleRow::toggled, this,
          [this](bool on) { setAutomaticallyChecks(on); });
  rows.addWidget(autoCheck_);
  rows.addWidget(settingsDivider(card));

  auto* statusRow = new QHBoxLayout();
  statusRow->setContentsMargins(0, 11, 0, 11);
  statusRow->setSpacing(14);
  // The {} argument is blue, the first enumerator; it lasts until refresh at the end of the
  // constructor sets the real tint.
  statusIcon_ =
      settingsIconBadge(QStringLiteral("arrow.down.circle"), appUpdateStatusColor({}), card);
  statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
  auto* statusColumn = new QVBoxLayout();
  statusColumn->setSpacing(8);
  auto* statusTitle = settingsRowTitle(localizedString("settings.general.updates.status"), card);
  detail_ = plainTextLabel(QString(), card);
  detail_->setObjectName(QStringLiteral("AppUpdatesDetail"));
  detail_->setFont(kitFont(detail_->font(), 12, QFont::Medium));
  setFollowingTextColor(*detail_, settingsSecondaryText);
  statusColumn->addWidget(statusTitle);
  statusColumn->addWidget(detail_);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  check_ = updateActionButton("updates.action.check_now", "arrow.clockwise", 164, false, card);
  // This title is provisional: refresh sets it to the download or the update wording.
  download_ = updateActionButton("updates.action.download", "arrow.down.circle", 172, true, card);
  notes_ = updateActionButton("updates.action.release_notes", "doc.text", 180, false, card);
  skip_ = new SettingsLinkButton(QStringLiteral("updates.action.skip_version"),
                                 QStringLiteral("forward.end.alt"), card);
  connect(check_, &QPushButton::clicked, this, [this] { check(); });
  connect(download_, &QPushButton::clicked, this, [this] { download(); });
  connect(notes_, &QPushButton::clicked, this, [this] { openNotes(); });
  connect(skip_, &QPushButton::clicked, this, [this] { skipVersion(); });
  for (QPushButton* button : {check_, download_, notes_, static_cast<QPushButton*>(skip_)}) {
    buttons->addWidget(button);
  }
  // Takes the spare width, so the buttons stay together at the leading side. Hidden buttons take
  // no room in the layout, and the visible ones close up.
  buttons->addStretch(1);
  statusColumn->addLayout(buttons);
  statusRow->addLayout(statusColumn, 1);
  rows.addLayout(statusRow);

  connect(&updates_, &AppUpdateController::changed, this, [this] { refresh(); });
  // The tints are the standard colours of the appearance shown.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // Has to stay last: refresh dereferences the badge, labels, toggle row and buttons, which must
  // all exist by then. It also fills the texts created empty above.
  refresh();
}

// Rewrites every changing part from the controller, whichever part changed. It runs on the two
// changed signals and at construction, with no timer, so a relative check time stays as written
// until the next one.
void SettingsAppUpdatesSectionView::refresh() {
  const AppUpdatesStatus status = appUpdatesStatus(updates_, updates_.clock().wallNow());
  const QColor tint = appUpdateStatusColor(status.tint);
  badge_->setBadge(localizedString(status.badgeKey), tint);
  version_->setText(appUpdatesVersionText(updates_.releaseInfo()));
  autoCheck_->setChecked(updates_.automaticallyChecksForUpdates());
  tintSettingsIconBadge(*statusIcon_, tint);
  detail_->setText(status.detail);
  const AppUpdatesActions actions = appUpdatesActions(updates_);
  check_->setEnabled(actions.checkEnabled);
  download_->setText(localizedString(actions.downloadTitleKey));
  download_->setVisible(actions.showsDownload);
  notes_->setVisible(actions.showsNotes);
  skip_->setVisible(actions.showsSkip);
}

// The result is dropped here because the view reads the outcome from the controller in refresh.
void SettingsAppUpdatesSectionView::check() {
  // Not tied to the view: the check publishes its outcome even when the page has closed.
  QCoro::connect(updates_.checkForUpdates(true), &updates_,
                 [](const std::optional<core::AppUpdateCheckResult>&) {});
}

// With a website installer the button starts a check and opens no address. Otherwise the optional
// download address is handed on as it is, so the action has to cope with a missing one. The test
// guards against an empty std::function, which would throw when called.
void SettingsAppUpdatesSectionView::download() {
  if (updates_.websiteInstaller()) return check();
  if (openUpdateURL_) openUpdateURL_(updates_.downloadURL());
}

void SettingsAppUpdatesSectionView::openNotes() {
  if (openUpdateURL_) openUpdateURL_(updates_.releaseNotesURL());
}

// Does nothing when no version is available. The setting is written before the change is
// announced, so that a listener reading it then finds the new value.
void SettingsAppUpdatesSectionView::skipVersion() {
  const auto available = updates_.availableVersion();
  if (!available) return;
  updates_.defaults().setValue(
      QString::fromLatin1(core::OndaraSettingKeys::appUpdateSkippedVersion), *available);
  updates_.announceChange();
}

// The choice goes to two places, the stored setting and, when there is one, the driver, which has
// a switch of its own. Both are set before the change is announced, so listeners do not meet them
// in disagreement.
void SettingsAppUpdatesSectionView::setAutomaticallyChecks(bool on) {
  updates_.defaults().setValue(
      QString::fromLatin1(core::OndaraSettingKeys::appUpdateAutomaticallyCheck), on);
  if (auto* driver = updates_.websiteInstaller()) driver->setAutomaticallyChecksForUpdates(on);
  updates_.announceChange();
}

}  // namespace ondara::app
