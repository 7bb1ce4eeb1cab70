#include "app/speech_workspace/speech_pill.hpp"

#include <QLabel>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

PillButton* namedPill(PillStyle style, const QString& key, const QString& symbol,
                      const QString& name, QWidget* parent) {
  auto* result = new PillButton(style, key, symbol, parent);
  result->setObjectName(name);
  return result;
}

void followAppearance(QObject& owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &owner,
                   std::move(apply));
}

void followTextColor(QLabel& label, std::function<QColor()> color) {
  followAppearance(label, [&label, color = std::move(color)] { setTextColor(label, color()); });
}

QLabel* followingSymbolMark(const QString& symbol, int size, std::function<QColor()> tint,
                            QWidget* parent) {
  QLabel* mark = symbolMark(symbol, size, tint(), parent);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, mark,
                   [mark, symbol, size, tint = std::move(tint)] {
                     mark->setPixmap(symbolPixmap(symbol, size, tint()));
                   });
  return mark;
}

QLabel* followingTextLabel(const QString& text, double points, QFont::Weight weight,
                           std::function<QColor()> color, QWidget* parent, bool wraps) {
  QLabel* label = kitTextLabel(text, points, weight, color(), parent, wraps);
  followTextColor(*label, std::move(color));
  return label;
}

QString appearanceKey() {
  const AppearanceContext& context = AppearanceContext::shared();
  return QString::number(static_cast<int>(context.theme())) + QLatin1Char('/') +
         QString::number(static_cast<int>(context.scheme()));
}

}  // namespace ondara::app
