/*
 * Gives both audit screens their shared tones and small widgets by handing the kit a function
 * instead of a finished colour, so a change of the look computes the colour anew. The widgets
 * belong to the parent passed in.
 */
#include "app/audit/audit_look.hpp"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

QColor auditTertiaryInk() { return tones::ink(currentColorScheme(), 0.26, 0.25); }

QColor auditSecondaryInk() { return tones::secondaryText(currentColorScheme()); }

void useSecondaryInk(QWidget& label) { setLookTextColor(label, auditSecondaryInk); }

QFrame* auditDivider(QWidget* parent, double opacity, const QString& objectName) {
  auto* divider = new QFrame(parent);
  divider->setObjectName(objectName);
  divider->setFixedHeight(1);
  // Only `opacity` is captured; the scheme is looked up inside the function, so a divider made
  // under one appearance takes the other's hairline after a switch.
  setLookStyleSheet(*divider, [opacity] {
    return QStringLiteral("QFrame { background: %1; border: none; }")
        .arg(styleSheetColor(withOpacity(tones::hairline(currentColorScheme()), opacity)));
  });
  return divider;
}

QLabel* auditSymbol(const QString& symbol, int size, std::function<QColor()> tint,
                    QFont::Weight weight, QWidget* parent) {
  return overlay::symbolLabel(symbol, size, std::move(tint), parent, weight);
}

void makePlainButton(QPushButton& button) {
  setContinuousSurface(button, 0, Qt::transparent, Qt::transparent);
}

}  // namespace ondara::app
