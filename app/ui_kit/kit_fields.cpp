#include "app/ui_kit/kit_fields.hpp"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr char kButtonStyleProperty[] = "ondaraKitButtonStyle";
constexpr char kButtonWeightProperty[] = "ondaraKitButtonWeight";
constexpr char kSliderProperty[] = "ondaraKitSlider";
constexpr int kArrowSize = 10;
// The width at a picker's end that holds its chevron.
constexpr int kArrowBox = 24;

constexpr int kFieldRadius = 8;

// The fill and outline of a field: the hover fill under the pointer, the accent outline while
// it has the focus (when `respondsToFocus`).
SurfaceColors fieldColors(const QWidget& field, double fillLight, double fillDark,
                          double outlineLight, double outlineDark, bool respondsToFocus) {
  const ColorScheme scheme = currentColorScheme();
  const bool hovered = respondsToFocus && field.isEnabled() && field.underMouse();
  const bool focused = respondsToFocus && field.hasFocus();
  return {hovered ? tones::hoverFill(scheme) : tones::ink(scheme, fillLight, fillDark),
          focused ? currentAccentColor() : tones::ink(scheme, outlineLight, outlineDark)};
}

// The fill and outline are drawn as a continuous-corner surface: the sheet keeps the text, the
// padding and a clear 1-pixel border.
QString fieldStyleSheet(ColorScheme scheme, const QColor& accent) {
  return QStringLiteral(
             "QLineEdit, QComboBox, QAbstractSpinBox, QToolButton { background: transparent; %1 "
             "border: 1px solid transparent; padding: 4px 10px; min-height: 20px; "
             "selection-background-color: %2; selection-color: white; }"
             "QLineEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled, "
             "QToolButton:disabled { color: %3; }"
             "QComboBox { padding-right: 24px; }"
             "QComboBox::drop-down { border: none; width: 24px; }"
             "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"
             "QToolButton { padding-right: 22px; }"
             "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }")
      .arg(QLatin1String(kStyleSheetTextColor), styleSheetColor(accent),
           styleSheetColor(tones::mutedText(scheme)));
}

QString searchStyleSheet(const KitSearchFieldLook& look, ColorScheme scheme, const QColor& accent) {
  const QString sheet =
      QStringLiteral(
          "QLineEdit { background: transparent; %1 border: 1px solid transparent; "
          "padding: %2px %3px; min-height: 20px; selection-background-color: %4; "
          "selection-color: white; }"
          "QLineEdit:disabled { color: %5; }")
          .arg(QLatin1String(kStyleSheetTextColor))
          .arg(look.paddingVertical)
          .arg(look.paddingHorizontal)
          .arg(styleSheetColor(accent), styleSheetColor(tones::mutedText(scheme)));
  // The field's own rules would reach the magnifier's button inside it too: its padding and
  // minimum height made it taller than the field, so the magnifier sat low.
  return sheet + QStringLiteral(
                     "QLineEdit QToolButton, QLineEdit QToolButton:hover, "
                     "QLineEdit QToolButton:focus { background: transparent; border: none; "
                     "padding: 0px; min-height: 0px; }");
}

constexpr char kSearchLookName[] = "ondaraKitSearchLook";

// Holds a search field's look and gives it to the field now and at every appearance change.
class SearchLook final : public QObject {
 public:
  explicit SearchLook(QLineEdit& field) : QObject(&field), field_(field) {
    setObjectName(QLatin1String(kSearchLookName));
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { apply(); });
    field.installEventFilter(this);
  }

  // The magnifier takes the weight of the field's text.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FontChange) drawSymbol();
    return false;
  }

  void setLook(const KitSearchFieldLook& look) {
    look_ = look;
    if (look.fontPoints > 0)
      field_.setFont(kitFont(field_.font(), look.fontPoints, look.fontWeight));
    apply();
  }

  void apply() {
    const ColorScheme scheme = currentColorScheme();
    field_.setStyleSheet(searchStyleSheet(look_, scheme, currentAccentColor()));
    setContinuousSurface(field_, look_.radius, [look = look_](const QWidget& field) {
      return fieldColors(field, look.fillLight, look.fillDark, look.outlineLight,
                         look.outlineDark, look.respondsToFocus);
    });
    drawSymbol();
  }

  void drawSymbol() {
    const QList<QAction*> actions = field_.actions();
    if (actions.isEmpty()) return;
    actions.front()->setIcon(
        QIcon(symbolPixmap(QStringLiteral("magnifyingglass"), look_.symbolSize,
                           tones::mutedText(currentColorScheme()), field_.font().weight())));
  }

 private:
  QLineEdit& field_;
  KitSearchFieldLook look_;
};

// The look a search field holds, or null.
SearchLook* searchLookOf(const QWidget& widget) {
  for (QObject* child : widget.children()) {
    if (child->objectName() == QLatin1String(kSearchLookName))
      return dynamic_cast<SearchLook*>(child);
  }
  return nullptr;
}

constexpr int kButtonRadius = 12;

// A left-to-right gradient from `from` to `to` across whatever it fills.
QBrush horizontalGradient(const QColor& from, const QColor& to) {
  QLinearGradient gradient(0, 0, 1, 0);
  gradient.setCoordinateMode(QGradient::ObjectMode);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// The fill and outline of a kit button in its present state: checked in the style's selected
// colours, disabled on the rest fill, else the hover fill under the pointer and the focus
// outline while it has the focus.
SurfaceColors buttonColors(const QAbstractButton& button, PillStyle style) {
  const ColorScheme scheme = currentColorScheme();
  const QColor accent = currentAccentColor();
  const auto outline = [](const PillColors& colors) {
    return colors.outline.alpha() == 0 ? colors.fill : colors.outline;
  };
  if (button.isChecked()) {
    const PillColors selected = pillColors(style, true, scheme, accent);
    return {horizontalGradient(selected.fill, selected.fillEnd), outline(selected)};
  }
  if (!button.isEnabled()) return {tones::restFill(scheme), tones::hairline(scheme)};
  const PillColors rest = pillColors(style, false, scheme, accent);
  const bool primary = style == PillStyle::primary;
  const QBrush fill =
      button.underMouse()
          ? QBrush(primary ? rest.fill.lighter(108) : tones::ink(scheme, 0.08, 0.08))
          : horizontalGradient(rest.fill, rest.fillEnd);
  const QColor stroke =
      button.hasFocus() ? (primary ? accent.lighter(130) : accent) : outline(rest);
  return {fill, stroke};
}

QString buttonStyleSheet(PillStyle style, int fontWeight, ColorScheme scheme,
                         const QColor& accent) {
  const PillColors rest = pillColors(style, false, scheme, accent);
  const PillColors selected = pillColors(style, true, scheme, accent);
  const bool primary = style == PillStyle::primary;
  // The fill and outline are a continuous-corner surface (buttonColors); the sheet keeps the
  // text, the padding and a clear 1-pixel border.
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1px solid transparent; "
             "padding: 6px 14px; font-weight: %2; }"
             "QPushButton:disabled { color: %3; }"
             "QPushButton:checked { color: %4; }")
      .arg(styleSheetColor(rest.text),
           QString::number(fontWeight > 0 ? fontWeight
                           : primary      ? 700
                                          : 500),
           styleSheetColor(tones::mutedText(scheme)), styleSheetColor(selected.text));
}

constexpr char kSliderTintName[] = "ondaraKitSliderTint";

// The tint a slider was given, kept on the slider.
class SliderTint final : public QObject {
 public:
  SliderTint(QSlider& slider, KitSliderTint tint) : QObject(&slider), tint_(std::move(tint)) {
    setObjectName(QLatin1String(kSliderTintName));
  }
  QColor color() const { return tint_(); }
  void set(KitSliderTint tint) { tint_ = std::move(tint); }

 private:
  KitSliderTint tint_;
};

SliderTint* sliderTintOf(const QWidget& widget) {
  for (QObject* child : widget.children()) {
    if (child->objectName() == QLatin1String(kSliderTintName))
      return dynamic_cast<SliderTint*>(child);
  }
  return nullptr;
}

// The groove (4 high, radius 2) and the knob are a capsule and a circle, the shapes continuous
// corners give at those radii, so the style's own drawing stays.
QString sliderStyleSheet(ColorScheme scheme, const QColor& accent) {
  return QStringLiteral(
             "QSlider { background: transparent; min-height: 18px; }"
             "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
             "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
             "QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: %1; }"
             "QSlider::handle:horizontal { width: 14px; height: 14px; margin: -6px 0; "
             "border-radius: 8px; background: %3; border: 1px solid %4; }"
             "QSlider::handle:horizontal:hover { border: 1px solid %2; }"
             "QSlider::sub-page:horizontal:disabled { background: %5; }"
             "QSlider::handle:horizontal:disabled { background: %6; }")
      .arg(styleSheetColor(tones::ink(scheme, 0.12, 0.16)), styleSheetColor(accent),
           styleSheetColor(QColor(Qt::white)), styleSheetColor(tones::ink(scheme, 0.22, 0.3)),
           styleSheetColor(tones::ink(scheme, 0.24, 0.28)),
           styleSheetColor(tones::ink(scheme, 0.06, 0.3)));
}

// Whether `widget` is a picker: a combo box, or a tool button that opens a menu.
bool isPicker(const QWidget& widget) {
  if (qobject_cast<const QComboBox*>(&widget)) return true;
  const auto* tool = qobject_cast<const QToolButton*>(&widget);
  return tool && (tool->menu() || tool->popupMode() == QToolButton::InstantPopup);
}

// A picker's chevron, at the weight of the picker's text.
QPixmap pickerChevron(const QWidget& picker, ColorScheme scheme) {
  return symbolPixmap(QStringLiteral("chevron.down"), kArrowSize, tones::mutedText(scheme),
                      picker.font().weight());
}

// Keeps a picker's chevron at its end, centred in the box the style sheet leaves for it, and at
// the weight of the picker's text.
class ArrowPlacement final : public QObject {
 public:
  ArrowPlacement(QWidget& picker, QLabel& arrow) : QObject(&picker), arrow_(arrow) {
    picker.installEventFilter(this);
    place(picker);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto& picker = *static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Resize) place(picker);
    if (event->type() == QEvent::FontChange)
      arrow_.setPixmap(pickerChevron(picker, currentColorScheme()));
    return false;
  }

 private:
  void place(const QWidget& picker) {
    arrow_.setGeometry(picker.width() - kArrowBox, 0, kArrowBox, picker.height());
  }

  QLabel& arrow_;
};

void drawArrow(QWidget& picker, ColorScheme scheme) {
  auto* arrow = picker.findChild<QLabel*>(QLatin1String(kKitArrowName), Qt::FindDirectChildrenOnly);
  if (!arrow) {
    arrow = new QLabel(&picker);
    arrow->setObjectName(QLatin1String(kKitArrowName));
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    new ArrowPlacement(picker, *arrow);
    arrow->show();
  }
  arrow->setPixmap(pickerChevron(picker, scheme));
}

void restyle(QWidget& widget) {
  const ColorScheme scheme = currentColorScheme();
  const QColor accent = currentAccentColor();
  if (widget.property(kSliderProperty).toBool()) {
    const SliderTint* tint = sliderTintOf(widget);
    widget.setStyleSheet(sliderStyleSheet(scheme, tint ? tint->color() : accent));
    return;
  }
  const QVariant buttonStyle = widget.property(kButtonStyleProperty);
  if (buttonStyle.isValid()) {
    const auto style = static_cast<PillStyle>(buttonStyle.toInt());
    widget.setStyleSheet(
        buttonStyleSheet(style, widget.property(kButtonWeightProperty).toInt(), scheme, accent));
    setContinuousSurface(widget, kButtonRadius, [style](const QWidget& button) {
      return buttonColors(static_cast<const QAbstractButton&>(button), style);
    });
    return;
  }
  if (SearchLook* search = searchLookOf(widget)) {
    search->apply();
    return;
  }
  widget.setStyleSheet(fieldStyleSheet(scheme, accent));
  setContinuousSurface(widget, kFieldRadius, [](const QWidget& field) {
    return fieldColors(field, 0.045, 0.05, 0.14, 0.12, true);
  });
  if (isPicker(widget)) drawArrow(widget, scheme);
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

void useKitSearchFieldLook(QLineEdit& field, const KitSearchFieldLook& look) {
  SearchLook* holder = searchLookOf(field);
  if (!holder) {
    field.addAction(QIcon(), QLineEdit::LeadingPosition);
    holder = new SearchLook(field);
  }
  field.setProperty(kKitLookProperty, true);
  holder->setLook(look);
}

QLineEdit* makeKitSearchField(const QString& placeholderKey, QWidget* parent,
                              const KitSearchFieldLook& look) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(localizedString(placeholderKey));
  useKitSearchFieldLook(*field, look);
  return field;
}

void useKitButtonLook(QPushButton& button, PillStyle style, int fontWeight) {
  button.setProperty(kButtonStyleProperty, static_cast<int>(style));
  button.setProperty(kButtonWeightProperty, fontWeight);
  button.setFlat(false);
  button.setCursor(Qt::PointingHandCursor);
  follow(button);
}

void drawKitPickerArrow(QWidget& picker) {
  const bool drawn = picker.findChild<QLabel*>(QLatin1String(kKitArrowName),
                                               Qt::FindDirectChildrenOnly) != nullptr;
  drawArrow(picker, currentColorScheme());
  if (drawn) return;
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &picker,
                   [target = &picker] { drawArrow(*target, currentColorScheme()); });
}

void useKitSliderLook(QSlider& slider, KitSliderTint tint) {
  slider.setProperty(kSliderProperty, true);
  SliderTint* given = sliderTintOf(slider);
  if (tint && given) {
    given->set(std::move(tint));
  } else if (tint) {
    new SliderTint(slider, std::move(tint));
  } else {
    delete given;
  }
  slider.setCursor(Qt::PointingHandCursor);
  follow(slider);
}

KitSliderTint themeTint(QColor AppThemePalette::*member) {
  return [member] { return AppearanceContext::shared().themePalette().*member; };
}

bool hasKitLook(const QWidget& widget) { return widget.property(kKitLookProperty).toBool(); }

}  // namespace ondara::app
