#include "app/speech_workspace/speech_pill.hpp"

namespace ondara::app {

PillButton* namedPill(PillStyle style, const QString& key, const QString& symbol,
                      const QString& name, QWidget* parent) {
  auto* result = new PillButton(style, key, symbol, parent);
  result->setObjectName(name);
  return result;
}

}  // namespace ondara::app
