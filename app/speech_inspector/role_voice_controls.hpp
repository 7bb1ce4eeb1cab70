#pragma once
// The controls of a script role's row in the inspector: the name field, the voice button, the
// square preview and delete buttons, the warning line (also under a generation with failed
// segments) and the add-role button.

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "app/ui_kit/hover.hpp"

namespace ondara::app {

// A borderless one-line field on a faint rounded fill.
QLineEdit* makeRoleNameField(const QString& text, QWidget* parent);

// The role's voice: its name (orange while the voice cannot be used) and an up-down chevron on a
// faint rounded fill, outlined in orange while the voice cannot be used.
class RoleVoiceButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  RoleVoiceButton(const QString& title, bool unusable, std::function<void()> action,
                  QWidget* parent = nullptr);
  bool isUnusable() const { return unusable_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool unusable_;
};

// A 28-point square button with one symbol: white on the accent (`accented`), else in the
// secondary colour on a faint fill; faint while disabled.
class RoleSymbolButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  RoleSymbolButton(const QString& symbol, bool accented, const QString& toolTip,
                   std::function<void()> action, QWidget* parent = nullptr);
  QString symbolName() const { return symbol_; }
  bool isAccented() const { return accented_ && isEnabled(); }

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool accented_;
};

// A warning line: the triangle and the message, small semibold orange, at most two lines.
enum class WarningGlyph { firstLine, centred };
QWidget* makeWarningLine(const QString& message, QWidget* parent,
                         WarningGlyph glyph = WarningGlyph::firstLine);

// The full-width add-role button: a plus and the title, bold in the accent, on the accent's
// faint fill.
class AddRoleButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  AddRoleButton(std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
};

// The accent the role controls are drawn in: the application's (not the theme's).
QColor roleAccentColor();

}  // namespace ondara::app
