#pragma once
// The window chrome around the workspaces: the module sidebar and the player bar (their own
// headers), the notice banner and the alert sheet.

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/sidebar.hpp"

namespace ondara::app {

// One notice as a compact floating card: the style's symbol, the message (at most three lines
// of at most 440 points) and a close button. It neither places nor times itself.
class OndaraAppNoticeBanner final : public QFrame {
  Q_OBJECT

 public:
  OndaraAppNoticeBanner(const OndaraAppNotice& notice, std::function<void()> dismiss,
                        QWidget* parent = nullptr);

  const OndaraAppNotice& notice() const { return notice_; }
  QString message() const { return message_->text(); }
  QAbstractButton* closeButton() const { return close_; }
  QColor borderColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();

  OndaraAppNotice notice_;
  QLabel* symbol_;
  QLabel* message_;
  QAbstractButton* close_;
};

// An app-wide alert as a sheet, 440 wide: the style's symbol, the title, the message, the
// suggestion resolved by code, a close control, the primary action's button and Close. It
// cannot be closed with Escape, only through its own controls.
class OndaraAppAlertSheet final : public QDialog {
  Q_OBJECT

 public:
  OndaraAppAlertSheet(const OndaraAppAlert& alert, std::function<void()> onPrimaryAction,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

  const OndaraAppAlert& alert() const { return alert_; }
  QString titleText() const { return title_->text(); }
  QString messageText() const { return message_->text(); }
  // Empty when no suggestion line is shown.
  QString suggestionText() const { return suggestion_ ? suggestion_->text() : QString(); }
  QString primaryActionText() const;
  QColor borderColor() const;
  void triggerPrimaryAction();
  void triggerDismiss();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();

  OndaraAppAlert alert_;
  std::function<void()> onPrimaryAction_;
  std::function<void()> dismiss_;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* message_;
  QLabel* suggestion_ = nullptr;
  QAbstractButton* primary_ = nullptr;
};

}  // namespace ondara::app
