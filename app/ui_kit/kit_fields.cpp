#include "app/ui_kit/kit_fields.hpp"

#include <QAbstractSpinBox>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr char kSearchProperty[] = "ondaraKitSearch";
constexpr char kButtonStyleProperty[] = "ondaraKitButtonStyle";

QString fieldStyleSheet(ColorScheme scheme, const QColor& accent, int radius) {
  return QStringLiteral(
             "QLineEdit, QComboBox, QAbstractSpinBox, QToolButton { background: %1; %2 "
             "border: 1px solid %3; border-radius: %4px; padding: 4px 10px; min-height: 20px; "
             "selection-background-color: %5; selection-color: white; }"
             "QLineEdit:hover, QComboBox:hover, QAbstractSpinBox:hover, QToolButton:hover "
             "{ background: %6; }"
             "QLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus, QToolButton:focus "
             "{ border: 1px solid %5; }"
             "QLineEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled, "
             "QToolButton:disabled { color: %7; }"
             "QComboBox { padding-right: 24px; }"
             "QToolButton { padding-right: 22px; }"
             "QToolButton::menu-indicator { subcontrol-origin: padding; "
             "subcontrol-position: center right; right: 6px; }")
      .arg(styleSheetColor(tones::ink(scheme, 0.045, 0.05)),
           QLatin1String(kStyleSheetTextColor), styleSheetColor(tones::ink(scheme, 0.14, 0.12)))
      .arg(radius)
      .arg(styleSheetColor(accent), styleSheetColor(tones::hoverFill(scheme)),
           styleSheetColor(tones::mutedText(scheme)));
}

QString buttonStyleSheet(PillStyle style, ColorScheme scheme, const QColor& accent) {
  const PillColors rest = pillColors(style, false, scheme, accent);
  const bool primary = style == PillStyle::primary;
  const QColor hoverFill = primary ? rest.fill.lighter(108) : tones::ink(scheme, 0.08, 0.08);
  return QStringLiteral(
             "QPushButton { background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, "
             "stop: 0 %1, stop: 1 %2); color: %3; border: 1px solid %4; border-radius: 12px; "
             "padding: 6px 14px; font-weight: %5; }"
             "QPushButton:hover { background: %6; }"
             "QPushButton:focus { border: 1px solid %7; }"
             "QPushButton:disabled { background: %8; color: %9; border-color: %10; }")
      .arg(styleSheetColor(rest.fill), styleSheetColor(rest.fillEnd), styleSheetColor(rest.text),
           styleSheetColor(rest.outline.alpha() == 0 ? rest.fill : rest.outline),
           QString::number(primary ? 700 : 500), styleSheetColor(hoverFill),
           styleSheetColor(primary ? accent.lighter(130) : accent),
           styleSheetColor(tones::restFill(scheme)), styleSheetColor(tones::mutedText(scheme)),
           styleSheetColor(tones::hairline(scheme)));
}

void restyle(QWidget& widget) {
  const ColorScheme scheme = currentColorScheme();
  const QColor accent = currentAccentColor();
  const QVariant buttonStyle = widget.property(kButtonStyleProperty);
  if (buttonStyle.isValid()) {
    widget.setStyleSheet(buttonStyleSheet(static_cast<PillStyle>(buttonStyle.toInt()), scheme,
                                          accent));
    return;
  }
  const bool search = widget.property(kSearchProperty).toBool();
  widget.setStyleSheet(fieldStyleSheet(scheme, accent, search ? 14 : 8));
  if (search) {
    auto& edit = static_cast<QLineEdit&>(widget);
    const QList<QAction*> actions = edit.actions();
    if (!actions.isEmpty()) {
      actions.front()->setIcon(QIcon(symbolPixmap(QStringLiteral("magnifyingglass"), 14,
                                                  tones::mutedText(scheme))));
    }
  }
}

// Gives `widget` its look now and again at every appearance change.
void follow(QWidget& widget) {
  const bool followed = widget.property(kKitLookProperty).toBool();
  widget.setProperty(kKitLookProperty, true);
  restyle(widget);
  if (followed) return;
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget,
                   [target = &widget] { restyle(*target); });
}

}  // namespace

void useKitFieldLook(QWidget& field) {
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(&field)) {
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
  }
  if (auto* tool = qobject_cast<QToolButton*>(&field)) tool->setCursor(Qt::PointingHandCursor);
  follow(field);
}

void useKitSearchFieldLook(QLineEdit& field) {
  if (!field.property(kSearchProperty).toBool()) {
    field.setProperty(kSearchProperty, true);
    field.addAction(QIcon(), QLineEdit::LeadingPosition);
  }
  follow(field);
}

QLineEdit* makeKitSearchField(const QString& placeholderKey, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(localizedString(placeholderKey));
  useKitSearchFieldLook(*field);
  return field;
}

void useKitButtonLook(QPushButton& button, PillStyle style) {
  button.setProperty(kButtonStyleProperty, static_cast<int>(style));
  button.setFlat(false);
  button.setCursor(Qt::PointingHandCursor);
  follow(button);
}

bool hasKitLook(const QWidget& widget) { return widget.property(kKitLookProperty).toBool(); }

}  // namespace ondara::app
