#pragma once
// The field look of the styled screens: text fields, search fields, pickers (combo boxes and
// buttons that open a menu, with a drawn chevron) and number fields on a faint fill with a
// hairline, the focus ring in the accent; the pill look for a push button that keeps its type;
// and the slider look. The look follows every appearance and theme change.

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/theme.hpp"

class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace ondara::app {

// The property every widget with one of these looks carries.
inline constexpr char kKitLookProperty[] = "ondaraKitLook";
// The name of the label that draws a kit picker's chevron.
inline constexpr char kKitArrowName[] = "ondaraKitArrow";

// The look of a QLineEdit, QComboBox, QAbstractSpinBox or menu-opening QToolButton. A spin box
// hides its steppers (the keys and the wheel still step); a picker draws a chevron at its end,
// at the weight of its text.
void useKitFieldLook(QWidget& field);
// The kit's chevron at the end of a picker that keeps a look of its own (its style sheet hides
// the stock arrow).
void drawKitPickerArrow(QWidget& picker);
// The colour a kit slider fills its track with, asked again at every appearance or theme change.
using KitSliderTint = std::function<QColor()>;
// A slider drawn as a thin track, filled in `tint` (the accent when empty) up to a round knob.
// A second call replaces the tint.
void useKitSliderLook(QSlider& slider, KitSliderTint tint = {});
// A tint that reads one colour of the shown theme's palette.
KitSliderTint themeTint(QColor AppThemePalette::*member);
// The values of a search field's look; the defaults are the kit's own. Fill and outline are the
// ink at the given opacity in the light and in the dark appearance; the padding is the style
// sheet's, inside the 1-pixel outline.
struct KitSearchFieldLook {
  int radius = 14;
  int paddingVertical = 4;
  int paddingHorizontal = 10;
  double fillLight = 0.045;
  double fillDark = 0.05;
  double outlineLight = 0.14;
  double outlineDark = 0.12;
  // The outline turns the accent on focus and the fill lightens on hover.
  bool respondsToFocus = true;
  // The text's size in points and weight; 0 keeps the field's own font.
  double fontPoints = 0;
  QFont::Weight fontWeight = QFont::Normal;
  // The magnifying glass, in the secondary tone at the weight of the field's text.
  int symbolSize = 14;
};
// The field look with the rounded search outline and a leading magnifying glass. A second call
// replaces the look.
void useKitSearchFieldLook(QLineEdit& field, const KitSearchFieldLook& look = {});
// A new search field with the placeholder `placeholderKey` (looked up).
QLineEdit* makeKitSearchField(const QString& placeholderKey, QWidget* parent,
                              const KitSearchFieldLook& look = {});
// A push button drawn as the pill of `style` (primary, secondary or accentTint). Its text takes
// `fontWeight` (a CSS weight); 0 gives the style's own, bold for primary and medium otherwise.
void useKitButtonLook(QPushButton& button, PillStyle style, int fontWeight = 0);
// Whether `widget` carries one of the kit's looks.
bool hasKitLook(const QWidget& widget);

}  // namespace ondara::app
