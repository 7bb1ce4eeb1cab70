#pragma once
// The update block of the General page in website builds: the running version with a status
// badge, the automatic-check switch, and the state of the last check with the actions that fit
// it (check now, download or update, release notes, skip this version). Everything it shows is
// derived from the update controller; it writes the automatic-check and skipped-version settings
// and opens addresses through the action it is given.

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/settings/app_update_controller.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/ui_kit/formatters.hpp"

namespace ondara::app {

enum class AppUpdateStatusTint { blue, red, secondary, green, orange };
QColor appUpdateStatusColor(AppUpdateStatusTint tint);

struct AppUpdatesStatus {
  QString badgeKey;
  QString detail;
  AppUpdateStatusTint tint = AppUpdateStatusTint::secondary;
};
// The badge, detail sentence and tint of the controller's state, the time of the last check
// described relative to `now`.
AppUpdatesStatus appUpdatesStatus(const AppUpdateController& updates, const QDateTime& now);

// The running version and build, each trimmed and missing when empty (see
// appVersionDisplayText).
QString appUpdatesVersionText(const core::AppReleaseInfo& release);

struct AppUpdatesActions {
  bool checkEnabled = false;
  bool showsDownload = false;
  QString downloadTitleKey;
  bool showsNotes = false;
  bool showsSkip = false;
};
AppUpdatesActions appUpdatesActions(const AppUpdateController& updates);

class SettingsAppUpdatesSectionView final : public QWidget {
  Q_OBJECT

 public:
  using OpenURL = std::function<void(const std::optional<QUrl>&)>;
  SettingsAppUpdatesSectionView(AppUpdateController& updates, OpenURL openUpdateURL,
                                QWidget* parent = nullptr);

  QLabel& badge() const { return *badge_; }
  QLabel& versionField() const { return *version_; }
  SettingsToggleRow& automaticCheckRow() const { return *autoCheck_; }
  QLabel& statusDetail() const { return *detail_; }
  QPushButton& checkButton() const { return *check_; }
  QPushButton& downloadButton() const { return *download_; }
  QPushButton& notesButton() const { return *notes_; }
  QPushButton& skipButton() const { return *skip_; }

  void check();
  void download();
  void openNotes();
  void skipVersion();
  void setAutomaticallyChecks(bool on);

 private:
  void refresh();

  AppUpdateController& updates_;
  OpenURL openUpdateURL_;
  SettingsBadge* badge_;
  QLabel* version_;
  SettingsToggleRow* autoCheck_;
  QLabel* statusIcon_;
  QLabel* detail_;
  QPushButton* check_;
  QPushButton* download_;
  QPushButton* notes_;
  QPushButton* skip_;
};

}  // namespace ondara::app
