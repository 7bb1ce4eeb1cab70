#include "app/voice_common/name_field_look.hpp"

#include <QLineEdit>
#include <QObject>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

void useNameFieldLook(QLineEdit& field, int radius) {
  // The box is the kit's surface, its colours read at each paint; the style sheet keeps the text.
  setContinuousSurface(field, radius, [](const QWidget&) {
    return SurfaceColors{withOpacity(currentInk(), 0.04), withOpacity(currentInk(), 0.08)};
  });
  // Set again at each change, so the text takes the palette of the new look.
  const auto apply = [&field] {
    field.setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: 1px solid transparent; %1 }")
            .arg(QLatin1String(kStyleSheetTextColor)));
  };
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &field, apply);
}

}  // namespace ondara::app
