#pragma once
// The settings workspace: a sidebar card with one row per section and the About entry at its
// foot, and a scrolling column with the selected section's header above its page. The section
// follows the shell's selected settings section both ways. The state the pages share lives in
// the SettingsWorkspaceModel this view owns.

#include <QAbstractButton>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <utility>

#include "app/settings/app_update_controller.hpp"
#include "app/settings/settings_workspace_model.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/workspace_page.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::app {

class SettingsPageHeader;
class StorageSheets;

struct SettingsWorkspaceInputs {
  // The application's when absent.
  AppUpdateController* updateController = nullptr;
  std::function<void()> openModelLibrary;
  std::function<void()> openHistory;
  std::function<void()> openVoiceLibrary;
  std::function<void()> openAgentAPI;
};

// The symbol and the title and subtitle keys of a section.
struct SettingsSectionPresentation {
  QString symbol;
  QString titleKey;
  QString subtitleKey;
};
SettingsSectionPresentation settingsSectionPresentation(OndaraSettingsSection section);
// The sections with a sidebar row, in order (the defaults section has none).
const QList<OndaraSettingsSection>& settingsSidebarSections();

class SettingsWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  // With the application's own services.
  SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                        SettingsWorkspaceInputs inputs, QWidget* parent = nullptr);
  // With the given services (they must outlive the view).
  SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                        SettingsWorkspaceInputs inputs, SettingsWorkspaceModel::Services services,
                        QWidget* parent = nullptr);
  ~SettingsWorkspaceView() override;

  SettingsWorkspaceModel& model() const { return *model_; }
  OndaraSettingsSection selectedSection() const;
  void setSelectedSection(OndaraSettingsSection section);

  // The page shown for the selected section, and its header.
  QWidget* currentPage() const { return page_; }
  SettingsPageHeader& header() const { return *header_; }
  QAbstractButton* sidebarRow(OndaraSettingsSection section) const;
  QAbstractButton& aboutEntry() const { return *about_; }
  // The reset confirmation while it is open.
  QDialog* resetConfirmation() const { return resetCard_; }
  StorageSheets& storageSheets() const { return *storageSheets_; }

  // Leaves the model (Text AI edits and drafts, storage figures, the one-time loads) with its
  // services to the next settings view of this view model, as when the content is built anew
  // for another language. Its open cards close; the model is handed over when the view goes.
  void keepStateForNextView();

 private:
  // What a view takes over from the one before it, or builds anew.
  struct Kept {
    std::unique_ptr<SettingsWorkspaceApplicationServices> services;
    std::unique_ptr<SettingsWorkspaceModel> model;
  };
  static Kept takeKeptState(core::AppViewModel& viewModel);
  SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                        SettingsWorkspaceInputs inputs, Kept kept,
                        SettingsWorkspaceModel::Services services, QWidget* parent);
  void showSection();
  QWidget* makePage(OndaraSettingsSection section);
  std::pair<QString, QString> selectedModelTitles();
  void syncResetConfirmation();
  void presentResetConfirmation();

  ShellState& shellState_;
  SettingsWorkspaceInputs inputs_;
  std::unique_ptr<SettingsWorkspaceApplicationServices> ownServices_;
  std::unique_ptr<SettingsWorkspaceModel> model_;
  QMap<OndaraSettingsSection, QAbstractButton*> rows_;
  QAbstractButton* about_ = nullptr;
  QScrollArea* column_ = nullptr;
  SettingsPageHeader* header_ = nullptr;
  QWidget* page_ = nullptr;
  QPointer<QDialog> resetCard_;
  StorageSheets* storageSheets_ = nullptr;
  core::TaskHolder openTask_;
  bool keepsState_ = false;
};

}  // namespace ondara::app
