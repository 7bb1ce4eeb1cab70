#pragma once
// The module sidebar, the left column of the main window: the product mark and name, the
// studio, library and system sections of module buttons, and a toggle that collapses the column
// to an icon rail (78 points) or expands it again (180 points), animated over 0.18 s. A module
// button selects its module as soon as it is pressed. The selected module and the collapsed
// flag belong to the shell state; the sidebar keeps only hover and press looks.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <functional>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/theme.hpp"

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace ondara::app {

class OndaraBrandIcon;

// The look a module button takes, tested in this order.
enum class SidebarButtonState { active, pressed, hovered, idle };
SidebarButtonState sidebarButtonState(bool isActive, bool isPressed, bool isHovered);
// White when active or pressed, strong text when hovered, subdued otherwise.
QColor sidebarButtonForeground(SidebarButtonState state, ColorScheme scheme);
// The colours of the active fill's gradient: palette positions 2 and 3.
std::pair<QColor, QColor> sidebarButtonGradient(const AppThemePalette& palette);

// One module button. A press selects at once (once per press); moving more than 14 points
// ends the pressed look; the release does nothing more. `expansion` runs from 0 (collapsed:
// the icon centred, no title) to 1 (expanded).
class SidebarModuleButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SidebarModuleButton(ProductShellModule module, std::function<void()> action,
                      QWidget* parent = nullptr);

  ProductShellModule module() const { return module_; }
  bool isActive() const { return isActive_; }
  void setActive(bool active);
  bool isPressed() const { return isPressed_; }
  SidebarButtonState state() const;
  void setExpansion(double expansion);
  // The title as drawn: at 13 points, shrunk down to 0.8 of that and tightened where the column
  // is too narrow for it, then cut with an ellipsis; empty on the rail.
  QString shownTitle() const;
  QFont titleFont() const;
  // The font the title is drawn in at the present width.
  QFont shownTitleFont() const;

  QSize sizeHint() const override { return {54, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  double iconFrameX() const;
  double titleX() const;
  double titleRight() const;
  void endPress();
  void setPressed(bool pressed);

  ProductShellModule module_;
  std::function<void()> action_;
  bool isActive_ = false;
  bool isPressed_ = false;
  bool didTriggerCurrentPress_ = false;
  QPointF pressOrigin_;
  double expansion_ = 1;
  double scale_ = 1;
  QVariantAnimation* scaleAnimation_;
};

class ProductSidebarView final : public QFrame {
  Q_OBJECT

 public:
  explicit ProductSidebarView(ShellState& shellState, QWidget* parent = nullptr);

  // Selects `module` in the shell state and commits the selection.
  void choose(ProductShellModule module);

  // The button of a module with a sidebar section; null for the others.
  SidebarModuleButton* moduleButton(ProductShellModule module) const;
  QAbstractButton& collapseToggle() const { return *toggle_; }
  // "chevron.right" while collapsed, "chevron.left" while expanded.
  QString toggleSymbolName() const;
  // The localised section titles, in order.
  QStringList sectionTitles() const;
  // 0 collapsed, 1 expanded, in between while the column animates.
  double expansion() const { return expansion_; }
  // Ends a running collapse animation at its end.
  void finishTransition();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followSelection();
  void followCollapsed(bool animated);
  void applyExpansion(double expansion);
  void followAppearance();

  ShellState& shellState_;
  QWidget* header_;
  OndaraBrandIcon* brand_;
  QScrollArea* scroll_;
  QVBoxLayout* sections_;
  QList<QWidget*> sectionTitles_;
  QHash<ProductShellModule, SidebarModuleButton*> buttons_;
  QAbstractButton* toggle_;
  QVariantAnimation* animation_;
  double expansion_ = 1;
};

}  // namespace ondara::app
