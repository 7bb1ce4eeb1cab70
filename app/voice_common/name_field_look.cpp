#include "app/voice_common/name_field_look.hpp"

#include <QLineEdit>
#include <QObject>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

void useNameFieldLook(QLineEdit& field, int radius) {
  const auto apply = [&field, radius] {
    field.setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; "
                                       "border-radius: %3px; %4 }")
                            .arg(styleSheetColor(withOpacity(currentInk(), 0.04)),
                                 styleSheetColor(withOpacity(currentInk(), 0.08)),
                                 QString::number(radius), QLatin1String(kStyleSheetTextColor)));
  };
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &field, apply);
}

}  // namespace ondara::app
