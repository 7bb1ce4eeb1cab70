#pragma once
// The header of every workspace: the workspace title with an information symbol whose hover
// popover explains the workspace, and the accessory bar of the window's global controls (the
// resource chips, the engine status menu and the buttons of the model library and the jobs
// overlay, the latter with a badge counting the work that needs attention).

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/ui_kit/jobs_assembly.hpp"
#include "app/ui_kit/resource_monitor.hpp"

namespace ondara::core {
class AppViewModel;
class UserDefaults;
}  // namespace ondara::core

class QVariantAnimation;

namespace ondara::app {

class LocalEngineStatusMenu;

// The tasks in progress plus the failed or canceled installs and downloads still listed; each
// task once.
int jobsProgressCount(const JobsViewModelReads& reads);
// The badge's text: the number, or "99+" from 100 on; none below 1.
std::optional<QString> headerBadgeText(std::optional<int> badge);
// The badge's least width: 14 points below 10, else 18.
int headerBadgeMinimumWidth(int badge);

// A square icon button of the top bar, with an optional count badge.
class HeaderIconButton final : public QAbstractButton {
  Q_OBJECT

 public:
  HeaderIconButton(QString systemName, QString title, std::optional<int> badge,
                   std::function<void()> action, QWidget* parent = nullptr);

  void setSymbol(const QString& systemName);
  void setBadge(std::optional<int> badge);
  const QString& systemName() const { return systemName_; }
  std::optional<QString> badgeText() const { return headerBadgeText(badge_); }
  // The 34-point rounded square; the badge lies inside it, over the symbol's top-trailing corner.
  QSize sizeHint() const override { return {34, 34}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Only the rounded square takes clicks, not its corners.
  bool hitButton(const QPoint& pos) const override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void followPointer(bool inside);

  QString systemName_;
  QString title_;
  std::optional<int> badge_;
  bool hovered_ = false;
  double hoverAmount_ = 0;
  QVariantAnimation* hoverAnimation_ = nullptr;
};

class WorkspaceAccessoryBar final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> openModelLibrary;
    std::function<void()> openJobsAndProgress;
    std::function<void()> openLocalEngineSettings;
  };

  WorkspaceAccessoryBar(core::AppViewModel& viewModel, core::UserDefaults& defaults,
                        Actions actions, QWidget* parent = nullptr);

  LocalEngineStatusMenu& statusMenu() const { return *statusMenu_; }
  HeaderIconButton& jobsButton() const { return *jobs_; }
  HeaderIconButton& modelLibraryButton() const { return *models_; }
  // The chips while the resource monitor setting is on.
  bool showsResourceChips() const { return cpu_ != nullptr; }
  // Puts `widget` first in the row, before the chips (the window's update button).
  void setLeadingAccessory(QWidget* widget);

 private:
  void follow();
  void followResourceSetting();

  core::AppViewModel& viewModel_;
  core::UserDefaults& defaults_;
  Actions actions_;
  QPointer<QWidget> leading_;
  QPointer<SystemResourceChip> cpu_;
  QPointer<SystemResourceChip> memory_;
  LocalEngineStatusMenu* statusMenu_;
  HeaderIconButton* models_;
  HeaderIconButton* jobs_;
};

class WorkspaceTopBar final : public QFrame {
  Q_OBJECT

 public:
  using Actions = WorkspaceAccessoryBar::Actions;

  WorkspaceTopBar(core::AppViewModel& viewModel, core::UserDefaults& defaults, Actions actions,
                  QWidget* parent = nullptr);

  // The title (shown unchanged) and the tips text (shown through the text lookup).
  void setTexts(const QString& title, const QString& tipsText);
  QString title() const { return title_->text(); }
  QString tipsText() const { return tipsText_; }
  WorkspaceAccessoryBar& accessoryBar() const { return *accessory_; }
  // The pointer rests on the information symbol (the tips popover follows it).
  void setTipsHovering(bool hovering);
  void followAppearance();
  bool isTipsHovering() const { return tipsHovering_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* title_;
  QLabel* info_;
  QString tipsText_;
  bool tipsHovering_ = false;
  QPointer<QFrame> tips_;
  WorkspaceAccessoryBar* accessory_;
};

}  // namespace ondara::app
