#pragma once
// The widgets the settings pages are built from: the page header, the rounded card that holds
// rows, the icon tile, a toggle row with an optional status badge, a link-style button, an
// action button and the information panel.

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/settings/settings_kit.hpp"
#include "app/ui_kit/switch_control.hpp"

namespace ondara::app {

// The title (30 pt, bold) and subtitle (14 pt, medium, secondary) above a settings page.
class SettingsPageHeader final : public QWidget {
  Q_OBJECT

 public:
  SettingsPageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const { return title_->text(); }
  QString subtitle() const { return subtitle_->text(); }

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

// A section: its heading (17 pt, bold) above a card of rows (radius 14, a faint fill and
// outline). Rows go into rows() edge to edge; addRow() pads a hand-built row as the kit's rows.
class SettingsCard final : public QFrame {
  Q_OBJECT

 public:
  explicit SettingsCard(const QString& heading = {}, QWidget* parent = nullptr);
  QVBoxLayout& rows() const { return *rows_; }
  void addRow(QLayout* row);
  // A symbol before the heading and a view at its trailing end (a card with a heading only).
  void setHeadingIcon(const QString& symbol, std::optional<QColor> tint = std::nullopt);
  // The same with a tint read again at each appearance or theme change.
  void setHeadingIcon(const QString& symbol, std::function<QColor()> tint);
  void setTrailing(QWidget* trailing);
  // The card's soft shadow reaches past its edges; a view that holds the card as its last piece
  // draws the shadow instead (`host` contains the card), so that view's edge does not cut it off.
  void castShadowFrom(QWidget& host);

 private:
  QHBoxLayout* heading_ = nullptr;
  QVBoxLayout* rows_;
};

// A status in its tint: a badge (a dot and the text on the tint's faint rounded fill) or a
// toggle row's plain status text.
class SettingsBadge final : public QLabel {
  Q_OBJECT

 public:
  enum class Kind { badge, statusText };
  explicit SettingsBadge(QWidget* parent = nullptr, Kind kind = Kind::badge);
  void setBadge(const QString& text, SettingsBadgeTint tint);
  void setBadge(const QString& text, const QColor& color);
  SettingsBadgeTint tint() const { return tint_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showBadge(const QString& text, const QColor& color);

  bool byTint_ = false;
  Kind kind_;
  SettingsBadgeTint tint_ = SettingsBadgeTint::blue;
  QColor color_;
};

QColor settingsBadgeColor(SettingsBadgeTint tint);

// Runs `apply` now and again at every appearance change while `owner` lives: for colours a
// widget is given rather than reads when it paints.
void followAppearance(QWidget& owner, std::function<void()> apply);
// `label`'s text in the colour `color` gives for the appearance shown, now and after changes.
void setFollowingTextColor(QLabel& label, std::function<QColor()> color);
// The platform's secondary (dimmed) label colour and its label colour, in the appearance shown:
// the secondary and the primary style of the settings texts.
QColor settingsSecondaryText();
QColor settingsLabelText();

// A row's title (13 pt, bold) and, below it when not empty, its subtitle (12 pt, medium,
// secondary).
QLabel* settingsRowTitle(const QString& title, QWidget* parent);
// The same title at `inkOpacity` of the ink.
QLabel* settingsRowTitle(const QString& title, QWidget* parent, double inkOpacity);
QVBoxLayout* settingsRowTexts(const QString& title, const QString& subtitle, QWidget* parent);

// A rounded tile holding `symbol` in `tint` on the tint's faint fill; the symbol's name stays in
// the tile's "ondara.symbol" property, so tintSettingsIconBadge() can colour it again.
QLabel* settingsIconBadge(const QString& symbol, QColor tint, QWidget* parent);
void tintSettingsIconBadge(QLabel& badge, const QColor& tint);

// A row with an icon tile in the theme's accent, a title, a subtitle, an optional badge and a
// switch at its end.
class SettingsToggleRow final : public QWidget {
  Q_OBJECT

 public:
  SettingsToggleRow(const QString& icon, const QString& title, const QString& subtitle,
                    QWidget* parent = nullptr);
  OndaraSwitch& toggle() const { return *toggle_; }
  // Shows the switch's state without reporting it as a user's change.
  void setChecked(bool checked);
  void setBadge(const QString& badge);
  SettingsBadge& badge() const { return *badge_; }

 Q_SIGNALS:
  void toggled(bool checked);

 private:
  QLabel* icon_;
  OndaraSwitch* toggle_;
  SettingsBadge* badge_;
};

// A flat accent-coloured button taking a localisation key (or a text) as its title: the symbol
// (11 pt semibold) when given, the title (12 pt semibold) and, with `showsChevron`, a
// "chevron.right" (9 pt bold), 5 points apart. Drawn at 0.55 while disabled.
class SettingsLinkButton final : public QPushButton {
  Q_OBJECT

 public:
  SettingsLinkButton(const QString& titleKey, const QString& icon, QWidget* parent = nullptr,
                     bool showsChevron = false);
  bool showsChevron() const { return showsChevron_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  bool showsChevron_;
};

enum class SettingsActionRole { primary, secondary, destructive };

// A chromeless button with a symbol and a title (a localisation key or a text) on a rounded
// fill coloured by its role.
class SettingsActionButton final : public QPushButton {
  Q_OBJECT

 public:
  SettingsActionButton(const QString& titleKey, const QString& symbol, SettingsActionRole role,
                       QWidget* parent = nullptr);
  void setSymbol(const QString& symbol);
  SettingsActionRole role() const { return role_; }
  QSize sizeHint() const override;

 protected:
  // Presses land on the rounded fill only, not in its cut-off corners.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  SettingsActionRole role_;
};

// The action button's title font for `title` in `width`: `font` when the title fits, else
// shrunk as far as it needs, but no further than 0.8 of its size (the title is then cut).
QFont fittedActionTitleFont(const QFont& font, const QString& title, int width);

// An action button `width` wide.
SettingsActionButton* settingsActionButton(const QString& titleKey, const QString& icon, int width,
                                           QWidget* parent,
                                           SettingsActionRole role = SettingsActionRole::secondary);

// An information panel: an icon tile in the secondary colour beside a title and a message, and
// at its end, when both an action title and an action are given, a 140-point secondary action
// button with "arrow.right".
class SettingsInfoPanel final : public QFrame {
  Q_OBJECT

 public:
  SettingsInfoPanel(const QString& icon, const QString& title, const QString& message,
                    QWidget* parent = nullptr, const QString& actionTitle = {},
                    std::function<void()> action = {});
  void setTexts(const QString& title, const QString& message);
  QLabel& title() const { return *title_; }
  QLabel& message() const { return *message_; }
  SettingsActionButton* actionButton() const { return action_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* message_;
  SettingsActionButton* action_ = nullptr;
};

// A drop-down of labelled values on a faint rounded field (radius 12): the chosen label
// (14 pt, semibold) and an up-down chevron; the menu marks the chosen entry with a check. With no
// entry chosen the label is empty.
class SettingsPicker final : public QComboBox {
  Q_OBJECT

 public:
  explicit SettingsPicker(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Up and down arrows that step an integer between its bounds, one step a click, holding no text
// of their own: the value is shown beside them.
class SettingsStepper final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsStepper(QWidget* parent = nullptr);
  void setRange(int minimum, int maximum);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int value() const { return value_; }
  // Shows `value` as it is, also outside the bounds, without reporting it.
  void setValue(int value);
  void stepUp() { step(1); }
  void stepDown() { step(-1); }
  QAbstractButton& upButton() const { return *up_; }
  QAbstractButton& downButton() const { return *down_; }

 Q_SIGNALS:
  void valueChanged(int value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void step(int by);

  int minimum_ = 0;
  int maximum_ = 99;
  int value_ = 0;
  QAbstractButton* up_;
  QAbstractButton* down_;
};

// The orange note of a login item that failed: the "exclamationmark.triangle" symbol and the
// text (12 pt), padded 11 points above and below, hidden while empty. A page lays out the note's
// holder, its parent widget.
QLabel* settingsNoteLabel(QWidget* parent);
// A full-width line 1 point high in the adaptive foreground at `opacity` (0.07 between a
// card's rows).
QWidget* settingsDivider(QWidget* parent, double opacity = 0.07);

// `value` on one line (13 pt, bold, monospaced, cut in the middle) with an optional symbol at
// the end, on a faint rounded field; it can be selected but not edited.
QWidget* settingsReadonlyField(const QString& value, const QString& icon, QWidget* parent);

// The note of a login item: the last error while there is one, else nothing (hidden).
void showLoginItemState(QLabel& note, const std::optional<QString>& error);

}  // namespace ondara::app
