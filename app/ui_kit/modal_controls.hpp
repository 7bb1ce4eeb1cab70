#pragma once
// The buttons of every dialog, sheet and overlay: the full-width action button, the compact
// action control, the close control and the panel control. Titles are text keys.

#include <QAbstractButton>
#include <QColor>
#include <functional>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

enum class ModalActionRole { primary, secondary, danger };

struct RoleColors {
  QColor text;
  QColor fill;
  QColor outline;
};
// The colours of a role; `accent` is the primary fill (the theme's accent for the action button,
// the system accent for the compact control).
RoleColors modalRoleColors(ModalActionRole role, ColorScheme scheme, const QColor& accent);

// The family's common drawing: a rounded label with a title key, hover tracking and the
// pointing hand. The subclasses choose colours and metrics.
class ModalControlBase : public HoverTrackingButton {
  Q_OBJECT

 public:
  QString titleKey() const { return titleKey_; }
  void setTitleKey(const QString& titleKey);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The opacity of the whole control while disabled (1: a disabled control keeps its look). A
  // caller whose screen fades its disabled control sets it.
  void setDisabledOpacity(double opacity);

 protected:
  struct Metrics {
    double radius = 10;
    int horizontalMargin = 12;
    int verticalMargin = 10;
    int minimumContentHeight = 0;
    // Whether the control takes any width offered to it: the title then spans the whole width,
    // cut with an ellipsis where it is longer, and `horizontalMargin` only widens the size hint.
    bool flexibleWidth = false;
    // Opacity of the whole control while disabled.
    double disabledOpacity = 1.0;
  };
  ModalControlBase(const QString& titleKey, Metrics metrics, std::function<void()> action,
                   QWidget* parent);
  virtual RoleColors colors() const = 0;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString titleKey_;
  Metrics metrics_;
};

class AppModalActionButton final : public ModalControlBase {
  Q_OBJECT

 public:
  AppModalActionButton(const QString& title, ModalActionRole role, std::function<void()> action,
                       QWidget* parent = nullptr);
  ModalActionRole role() const { return role_; }

 protected:
  RoleColors colors() const override;

 private:
  ModalActionRole role_;
};

class AppModalCompactActionControl final : public ModalControlBase {
  Q_OBJECT

 public:
  AppModalCompactActionControl(const QString& title, ModalActionRole role,
                               std::function<void()> action, QWidget* parent = nullptr);

 protected:
  RoleColors colors() const override;

 private:
  ModalActionRole role_;
};

class AppModalPanelControl final : public ModalControlBase {
  Q_OBJECT

 public:
  AppModalPanelControl(const QString& title, std::function<void()> action,
                       QWidget* parent = nullptr);

 protected:
  RoleColors colors() const override;
  // Only the rounded rectangle takes clicks.
  bool hitButton(const QPoint& pos) const override;
};

// The 36 × 36 close control: an "xmark", with fill and outline only while hovered.
class AppModalDismissControl final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit AppModalDismissControl(std::function<void()> action, QWidget* parent = nullptr);
  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Only the rounded rectangle takes clicks.
  bool hitButton(const QPoint& pos) const override;

 private:
  bool hovering_ = false;
};

}  // namespace ondara::app
