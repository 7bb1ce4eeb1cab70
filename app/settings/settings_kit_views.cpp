#include "app/settings/settings_kit_views.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

QFont settingsFont(int points, QFont::Weight weight) {
  QFont font;
  font.setPointSize(points);
  font.setWeight(weight);
  return font;
}

QLabel* settingsLabel(const QString& text, int points, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(settingsFont(points, weight));
  return label;
}

}  // namespace

SettingsPageHeader::SettingsPageHeader(const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : QWidget(parent),
      title_(settingsLabel(title, 22, QFont::Bold, this)),
      subtitle_(settingsLabel(subtitle, 13, QFont::Normal, this)) {
  setObjectName(QStringLiteral("SettingsPageHeader"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  subtitle_->setEnabled(false);
  layout->addWidget(title_);
  layout->addWidget(subtitle_);
}

SettingsCard::SettingsCard(const QString& heading, QWidget* parent) : QFrame(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 12, 14, 12);
  outer->setSpacing(10);
  if (!heading.isEmpty()) {
    auto* label = settingsLabel(heading, 13, QFont::DemiBold, this);
    label->setObjectName(QStringLiteral("SettingsCardHeading"));
    outer->addWidget(label);
  }
  rows_ = new QVBoxLayout();
  rows_->setSpacing(10);
  outer->addLayout(rows_);
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor contrast = palette().color(QPalette::WindowText);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  QColor fill = contrast;
  fill.setAlphaF(0.035);
  painter.fillPath(shape, fill);
  QColor stroke = contrast;
  stroke.setAlphaF(0.08);
  painter.setPen(QPen(stroke, 1));
  painter.drawPath(shape);
}

QColor settingsBadgeColor(SettingsBadgeTint tint) {
  switch (tint) {
    case SettingsBadgeTint::green:
      return QColor(52, 199, 89);
    case SettingsBadgeTint::orange:
      return QColor(255, 149, 0);
    case SettingsBadgeTint::accent:
      return accentColor(currentAppTheme());
    case SettingsBadgeTint::blue:
      break;
  }
  return QColor(0, 122, 255);
}

SettingsBadge::SettingsBadge(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFont(settingsFont(10, QFont::DemiBold));
  hide();
}

void SettingsBadge::setBadge(const QString& text, SettingsBadgeTint tint) {
  tint_ = tint;
  setText(text);
  const QColor color = settingsBadgeColor(tint);
  setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 6px;"
                               " padding: 1px 6px; }")
                    .arg(color.name()));
  setVisible(!text.isEmpty());
}

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), toggle_(new QCheckBox(this)), badge_(new SettingsBadge(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(settingsLabel(title, 13, QFont::DemiBold, this));
  if (!subtitle.isEmpty()) {
    auto* detail = settingsLabel(subtitle, 11, QFont::Normal, this);
    detail->setEnabled(false);
    texts->addWidget(detail);
  }
  layout->addLayout(texts, 1);
  layout->addWidget(badge_);
  layout->addWidget(toggle_);
  toggle_->setAccessibleName(title);
  connect(toggle_, &QCheckBox::toggled, this, &SettingsToggleRow::toggled);
}

void SettingsToggleRow::setChecked(bool checked) {
  const QSignalBlocker blocker(toggle_);
  toggle_->setChecked(checked);
}

void SettingsToggleRow::setBadge(const QString& badge) {
  badge_->setBadge(badge, settingsToggleBadgeTint(badge));
}

SettingsLinkButton::SettingsLinkButton(const QString& titleKey, const QString& icon,
                                       QWidget* parent)
    : QPushButton(localizedString(titleKey), parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  if (!icon.isEmpty()) setIcon(symbolIcon(icon));
  setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; }")
                    .arg(accentColor(currentAppTheme()).name()));
}

QLabel* settingsNoteLabel(QWidget* parent) {
  auto* label = settingsLabel({}, 11, QFont::Normal, parent);
  label->hide();
  return label;
}

void showLoginItemState(SettingsToggleRow& row, QLabel& note, const std::optional<QString>& error,
                        const std::optional<QString>& unavailable) {
  row.toggle().setEnabled(!unavailable.has_value());
  const QString text = error ? *error : unavailable.value_or(QString());
  note.setText(text);
  note.setVisible(!text.isEmpty());
}

}  // namespace ondara::app
