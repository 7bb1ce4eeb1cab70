#pragma once
// The widgets the settings pages are built from: the page header, the rounded card that holds
// rows, the icon tile, a toggle row with an optional status badge, a link-style button, an
// action button and the information panel.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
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
  void setTrailing(QWidget* trailing);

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
  Kind kind_;
  SettingsBadgeTint tint_ = SettingsBadgeTint::blue;
  QColor color_;
};

QColor settingsBadgeColor(SettingsBadgeTint tint);

// A row's title (13 pt, bold) and, below it when not empty, its subtitle (12 pt, medium,
// secondary).
QLabel* settingsRowTitle(const QString& title, QWidget* parent);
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

// A flat accent-coloured button taking a localisation key (or a text) as its title.
class SettingsLinkButton final : public QPushButton {
  Q_OBJECT

 public:
  SettingsLinkButton(const QString& titleKey, const QString& icon, QWidget* parent = nullptr);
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
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  SettingsActionRole role_;
};

// An action button `width` wide.
SettingsActionButton* settingsActionButton(const QString& titleKey, const QString& icon,
                                           int width, QWidget* parent,
                                           SettingsActionRole role = SettingsActionRole::secondary);

// An information panel: an icon tile in the secondary colour beside a title and a message.
class SettingsInfoPanel final : public QFrame {
  Q_OBJECT

 public:
  SettingsInfoPanel(const QString& icon, const QString& title, const QString& message,
                    QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& message);
  QLabel& title() const { return *title_; }
  QLabel& message() const { return *message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* message_;
};

// The orange note of a login item that cannot be used or failed; hidden while empty.
QLabel* settingsNoteLabel(QWidget* parent);

// A full-width line 1 point high in the adaptive foreground at `opacity` (0.07 between a
// card's rows).
QWidget* settingsDivider(QWidget* parent, double opacity = 0.07);

// `value` on one line (13 pt, bold, monospaced, cut in the middle) with an optional symbol at
// the end, on a faint rounded field; it can be selected but not edited.
QWidget* settingsReadonlyField(const QString& value, const QString& icon, QWidget* parent);

// A login-item switch and its note: the switch is off limits while the item is unavailable; the
// note shows the last error, else the reason, and hides while there is neither.
void showLoginItemState(SettingsToggleRow& row, QLabel& note, const std::optional<QString>& error,
                        const std::optional<QString>& unavailable);

}  // namespace ondara::app
