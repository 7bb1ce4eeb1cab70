#include "app/agent_api_status_view/agent_api_view_parts.hpp"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app::agent_api_view {

namespace targets = core::agent_targets;

namespace {

QColor toneColor(Tone tone, ColorScheme scheme) {
  switch (tone) {
    case Tone::secondary:
      return tones::secondaryText(scheme);
    case Tone::tertiary:
      return tones::ink(scheme, 0.26, 0.25);
    case Tone::primary:
      break;
  }
  return tones::strongText(scheme);
}

}  // namespace

QLabel* apiLabel(const QString& text, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent) {
  auto* item = new QLabel(text, parent);
  // Versions and installer details come from outside the application: never read as markup.
  item->setTextFormat(Qt::PlainText);
  item->setWordWrap(true);
  item->setFont(kitFont(item->font(), pointSize, weight));
  if (tone != Tone::primary) {
    // The kit's secondary or tertiary tone, following the colour scheme.
    const auto tint = [item, tone] {
      setTextColor(*item, toneColor(tone, AppearanceContext::shared().scheme()));
    };
    tint();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, item, tint);
  }
  return item;
}

QLabel* keyLabel(const QString& key, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent) {
  auto* item = apiLabel(localizedString(key), pointSize, weight, tone, parent);
  item->setProperty("textKey", key);
  return item;
}

AgentAPICompactButton* compactButton(const QString& key, const QString& symbol, QWidget* parent) {
  auto* button = new AgentAPICompactButton(key, symbol, {}, parent);
  button->setProperty("textKey", key);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

namespace {

// A card drawn as a rounded rectangle of the contrast colour: filled at 2.5 %, stroked at 8 %.
class ContrastCard final : public QFrame {
 public:
  ContrastCard(const QString& name, double radius) : radius_(radius) { setObjectName(name); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    paintRoundedSurface(painter, QRectF(rect()), radius_, agentAPIContrast(scheme, 0.025),
                        agentAPIContrast(scheme, 0.08));
  }

 private:
  double radius_;
};

}  // namespace

QFrame* card(const QString& name, QWidget* parent) {
  auto* frame = new ContrastCard(name, 14);
  if (parent) frame->setParent(parent);
  return frame;
}

// Runs `apply` now and again at each change of the appearance or accent while `owner` lives.
void followLook(QObject* owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, owner,
                   std::move(apply));
}

QWidget* statusLabel(std::function<QString()> text, std::function<QColor()> color, int dotSize,
                     int points, QFont::Weight weight, QWidget* parent,
                     std::function<void()>* apply) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dotSize == 5 ? 4 : 6);
  auto* dot = new ColorDot(color(), dotSize, holder);
  row->addWidget(dot, 0, Qt::AlignVCenter);
  auto* label = new QLabel(text(), holder);
  label->setObjectName(QStringLiteral("agentStatusText"));
  label->setFont(kitFont(label->font(), points, weight));
  std::function<void()> show = [dot, label, text = std::move(text), color = std::move(color)] {
    const QColor now = color();
    dot->setColor(now);
    setTextColor(*label, now);
    label->setText(text());
  };
  if (apply) *apply = show;
  followLook(holder, std::move(show));
  row->addWidget(label);
  return holder;
}

// A button in the accent's prominent look: the symbol and `key`'s text, 13 pt semibold (the
// symbol too), 14 by 6 inside.
QPushButton* prominentButton(const QString& key, const QString& symbol, QWidget* parent) {
  auto* button = new QPushButton(QIcon(symbolPixmap(symbol, 13, Qt::white, QFont::DemiBold)),
                                 localizedString(key), parent);
  button->setProperty("textKey", key);
  button->setFont(kitFont(button->font(), 13, QFont::DemiBold));
  useKitButtonLook(*button, PillStyle::primary, 600);
  button->setIconSize(QSize(13, 13));
  return button;
}

// A control that is not available: disabled and drawn at 0.45.
void setDimmed(AgentAPIButtonBase& button, bool dimmed) {
  button.setDrawnOpacity(dimmed ? 0.45 : 1.0);
  button.setEnabled(!dimmed);
}

// The dark colours follow the window's appearance.
bool isDarkScheme() { return !AppearanceContext::shared().isLight(); }

// Replaces the clipboard's contents with the plain text.
void writeClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

QString objectKey(const char* prefix, AgentTarget target) {
  return QString::fromLatin1(prefix) + QLatin1Char('.') + targets::rawValue(target);
}

}  // namespace ondara::app::agent_api_view
