#pragma once
// The sheets of the storage page: the three clean-up confirmations (480 x 320 cards) and the
// audit centre (980 x 760), each open exactly while its flag or query in StorageActions is set.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "app/settings/storage_actions.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {
class AppViewModel;
class AppViewModelBase;
}  // namespace ondara::core

namespace ondara::app {

class ShellState;

class StorageSheets final : public QObject {
  Q_OBJECT

 public:
  // The audit centre reports through the shell state's notice, as on the history page.
  StorageSheets(StorageActions& actions, core::AppViewModel& viewModel, ShellState& shellState,
                QWidget& host);
  ~StorageSheets() override;

  QDialog* confirmation(StorageActions::Confirmation which) const;
  QDialog* auditCenter() const { return auditCenter_; }
  // Opens or closes the sheets to match the actions' state.
  void sync();

 private:
  QPointer<QDialog>& slot(StorageActions::Confirmation which);
  QDialog* makeConfirmation(StorageActions::Confirmation which);
  void syncAuditCenter();

  StorageActions& actions_;
  core::ViewModelPointer<core::AppViewModelBase> viewModel_;
  ShellState& shellState_;
  QWidget& host_;
  QPointer<QDialog> clearTemporary_;
  QPointer<QDialog> clearUnreferenced_;
  QPointer<QDialog> clearLocalData_;
  QPointer<QDialog> auditCenter_;
  std::optional<AuditCenterQuery> shownQuery_;
};

}  // namespace ondara::app
