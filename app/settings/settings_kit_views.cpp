#include "app/settings/settings_kit_views.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

QLabel* settingsLabel(const QString& text, int points, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(kitFont(QFont(), points, weight));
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
  setFont(kitFont(QFont(), 10, QFont::DemiBold));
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

QLabel* settingsRowTitle(const QString& title, QWidget* parent) {
  return settingsLabel(title, 13, QFont::DemiBold, parent);
}

QVBoxLayout* settingsRowTexts(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(settingsRowTitle(title, parent));
  if (!subtitle.isEmpty()) {
    auto* detail = settingsLabel(subtitle, 11, QFont::Normal, parent);
    detail->setEnabled(false);
    texts->addWidget(detail);
  }
  return texts;
}

QLabel* settingsIconBadge(const QString& symbol, QColor tint, QWidget* parent) {
  auto* badge = new QLabel(parent);
  badge->setFixedSize(30, 30);
  badge->setAlignment(Qt::AlignCenter);
  badge->setProperty("ondara.symbol", symbol);
  tintSettingsIconBadge(*badge, tint);
  return badge;
}

void tintSettingsIconBadge(QLabel& badge, const QColor& tint) {
  badge.setPixmap(symbolPixmap(badge.property("ondara.symbol").toString(), 15, tint));
  badge.setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; }")
                          .arg(styleSheetColor(withAlpha(tint, 0.14))));
}

SettingsToggleRow::SettingsToggleRow(const QString& icon, const QString& title,
                                     const QString& subtitle, QWidget* parent)
    : QWidget(parent),
      icon_(settingsIconBadge(icon, currentAccentColor(), this)),
      toggle_(new OndaraSwitch({}, this)),
      badge_(new SettingsBadge(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(14);
  layout->addWidget(icon_);
  layout->addLayout(settingsRowTexts(title, subtitle, this), 1);
  layout->addWidget(badge_, 0, Qt::AlignVCenter);
  layout->addWidget(toggle_);
  toggle_->setAccessibleName(title);
  connect(toggle_, &OndaraSwitch::toggled, this, &SettingsToggleRow::toggled);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { tintSettingsIconBadge(*icon_, currentAccentColor()); });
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

QPushButton* settingsActionButton(const QString& titleKey, const QString& icon, int width,
                                  QWidget* parent) {
  auto* button = new QPushButton(symbolIcon(icon), localizedString(titleKey), parent);
  button->setFixedWidth(width);
  useKitButtonLook(*button, PillStyle::secondary);
  return button;
}

SettingsInfoPanel::SettingsInfoPanel(const QString& icon, const QString& title,
                                     const QString& message, QWidget* parent)
    : QFrame(parent),
      title_(settingsLabel(title, 15, QFont::Bold, this)),
      message_(settingsLabel(message, 12, QFont::Medium, this)) {
  setObjectName(QStringLiteral("SettingsInfoPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(14);
  auto* badge = settingsIconBadge(icon, currentMutedText(), this);
  layout->addWidget(badge);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  title_->setObjectName(QStringLiteral("SettingsInfoPanelTitle"));
  message_->setObjectName(QStringLiteral("SettingsInfoPanelMessage"));
  message_->setEnabled(false);
  texts->addWidget(title_);
  texts->addWidget(message_);
  layout->addLayout(texts, 1);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [badge] { tintSettingsIconBadge(*badge, currentMutedText()); });
}

void SettingsInfoPanel::setTexts(const QString& title, const QString& message) {
  title_->setText(title);
  message_->setText(message);
}

void SettingsInfoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::WindowText);
  paintRoundedSurface(painter, QRectF(rect()), 14, withOpacity(ink, 0.035), withOpacity(ink, 0.08));
}

QLabel* settingsNoteLabel(QWidget* parent) {
  auto* label = settingsLabel({}, 12, QFont::Normal, parent);
  // A note on what keeps a setting from working: orange, padded 11 points above and below.
  setTextColor(*label, system_colors::orange());
  label->setContentsMargins(0, 11, 0, 11);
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
