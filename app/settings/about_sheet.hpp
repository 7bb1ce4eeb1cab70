#pragma once
// The About sheet: the application's name, what runs (application version and build, the
// engine's version and address, the update status in website builds), one update action, a copy
// of these details as plain text, and the entry to the open-source licences. It reads the update
// controller and the view model's display state anew on every change and changes nothing but the
// clipboard and, through its buttons, the update controller.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/settings/app_update_controller.hpp"

namespace ondara::core {
class AppViewModel;
class DesktopShell;
}  // namespace ondara::core

namespace ondara::app {

class AppModalActionButton;
class ShellState;

// The flag through which the shell shows the About sheet.
class AboutOndaraController final : public QObject {
  Q_OBJECT

 public:
  static AboutOndaraController& shared();

  bool isPresented() const { return isPresented_; }
  void setPresented(bool presented);

 Q_SIGNALS:
  void isPresentedChanged(bool presented);

 private:
  bool isPresented_ = false;
};

// "1.5.0 (142)", the version alone, the "about.status.build_format" text with the build, or the
// "about.status.development" text. Absent values are absent or empty texts.
QString appVersionDisplayText(const std::optional<QString>& version,
                              const std::optional<QString>& build);
// The version text of the information map's values as they are (no trimming).
QString aboutVersionText(const QVariantMap& info);
// The update status row's text, from the controller's state.
QString aboutUpdateStatusText(const AppUpdateController& updates);

struct AboutUpdateAction {
  QString titleKey;
  bool enabled = false;
};
AboutUpdateAction aboutUpdateAction(const AppUpdateController& updates);

// The copied block: "Ondara", then the app version, update status, engine version ("Not
// connected" without one) and endpoint lines.
QString aboutCopyDetailsText(const QString& versionText, const QString& updateStatusText,
                             const std::optional<QString>& engineVersion, const QUrl& endpoint);

class AboutOndaraSheet final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    core::AppViewModel* viewModel = nullptr;
    AppUpdateController* updateController = nullptr;
    // Shows the copy notice.
    ShellState* shellState = nullptr;
    // Opens the download page; the view model's shell when absent.
    core::DesktopShell* desktopShell = nullptr;
    std::function<void()> close;
    // Builds the licences sheet with its close action; the entry is disabled without it.
    std::function<QWidget*(std::function<void()> close)> makeOpenSourceLicensesSheet;
  };

  explicit AboutOndaraSheet(Inputs inputs, QWidget* parent = nullptr);

  // What the rows and buttons show (tests read them).
  QString versionValue() const { return version_->text(); }
  bool showsUpdateStatus() const { return !statusRow_->isHidden(); }
  QString updateStatusValue() const { return status_->text(); }
  QString engineVersionValue() const { return engineVersion_->text(); }
  QString endpointValue() const { return endpoint_->text(); }
  AppModalActionButton* updateButton() const { return update_; }
  AppModalActionButton& copyButton() const { return *copy_; }
  AppModalActionButton& closeButton() const { return *closeButton_; }
  QWidget& licensesEntry() const { return *licenses_; }
  QWidget* openSourceLicensesSheet() const { return licensesSheet_; }

  void performUpdateAction();
  void copyDetails();
  void showOpenSourceLicenses(bool shows);

 private:
  void refresh();

  Inputs inputs_;
  QLabel* version_;
  QWidget* statusRow_;
  QLabel* status_;
  QLabel* engineVersion_;
  QLabel* endpoint_;
  QWidget* licenses_;
  AppModalActionButton* update_ = nullptr;
  AppModalActionButton* copy_;
  AppModalActionButton* closeButton_;
  QPointer<QWidget> licensesSheet_;
};

}  // namespace ondara::app
