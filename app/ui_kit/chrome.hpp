#pragma once
// The window chrome around the workspaces: the module sidebar, the player bar, the notice banner
// and the alert sheet.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "app/shell/shell_state.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// The module list; choosing a row selects the module (and commits the selection).
class ProductSidebarView final : public QFrame {
  Q_OBJECT

 public:
  explicit ProductSidebarView(ShellState& shellState, QWidget* parent = nullptr);

  void choose(ProductShellModule module);

 private:
  void follow();

  ShellState& shellState_;
  QListWidget* list_;
  QPushButton* collapse_;
};

class PlayerBarView final : public QFrame {
  Q_OBJECT

 public:
  PlayerBarView(core::AppViewModel& viewModel, std::function<void()> openJobsAndProgress,
                QWidget* parent = nullptr);
};

class OndaraAppNoticeBanner final : public QFrame {
  Q_OBJECT

 public:
  OndaraAppNoticeBanner(const OndaraAppNotice& notice, std::function<void()> dismiss,
                        QWidget* parent = nullptr);

  QString message() const { return message_->text(); }

 private:
  QLabel* message_;
};

// An app-wide alert as a sheet: its texts, a close control and the primary action's button. It
// cannot be closed with Escape.
class OndaraAppAlertSheet final : public QDialog {
  Q_OBJECT

 public:
  OndaraAppAlertSheet(const OndaraAppAlert& alert, std::function<void()> onPrimaryAction,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

  const OndaraAppAlert& alert() const { return alert_; }
  QString primaryActionText() const;
  void triggerPrimaryAction();
  void triggerDismiss();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  OndaraAppAlert alert_;
  std::function<void()> onPrimaryAction_;
  std::function<void()> dismiss_;
  QPushButton* primary_ = nullptr;
};

}  // namespace ondara::app
