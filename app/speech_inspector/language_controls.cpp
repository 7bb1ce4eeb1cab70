/*
 * Draws and wires the choice of a speech language in two forms: a compact button with a popup
 * list, and a modal grid with a search field. The button turns its source into rows once, at
 * construction; a click on a row goes through the popover to the button's choose, which runs a
 * callback and hides the list. The voice section supplies those callbacks and diverts the value
 * "600+" to the grid. Selection is fixed when a widget is built, so showing another one takes new
 * widgets. Colours are read while painting, and the radius used for hit tests matches the one
 * painted.
 */
#include "app/speech_inspector/language_controls.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

QString interfaceLocaleLanguage() { return interfaceLocaleName(); }

// A tile of the picker: a rounded box tinted and outlined in the accent while selected, neutral
// otherwise, with the kit's faint hover and the pointing hand.
class LanguageTile : public HoverTrackingButton {
 public:
  // The selected state is set here and has no setter. It is mirrored in a dynamic property, so
  // code that knows only QWidget can read it.
  LanguageTile(bool selected, QWidget* parent) : HoverTrackingButton(parent), selected_(selected) {
    setProperty("selected", selected_);
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.025, 0, 1.0, 0});
  }
  bool isSelected() const { return selected_; }

 protected:
  // The radius is the 14 of paintTile and of the hover effect; changing one alone would let clicks
  // land outside the visible shape, or miss inside it.
  bool hitButton(const QPoint& pos) const override { return insideRoundedShape(*this, pos, 14); }

  void paintTile(QPainter& painter) const {
    const QColor accent = currentAccentColor();
    paintRoundedSurface(painter, QRectF(rect()), 14,
                        selected_ ? withOpacity(accent, 0.14) : currentInk(0.035),
                        selected_ ? accent : tones::hairline(currentColorScheme()));
  }
  // `text` in `font` and `color` in `area`, cut with an ellipsis after `lines` lines.
  static int drawLines(QPainter& painter, const QRect& area, const QString& text, const QFont& font,
                       const QColor& color, int lines) {
    // The text is cut before it is measured, so the returned height is that of the lines really
    // drawn and a caller can place something right below them.
    const QString shown = textLimitedToLines(text, font, area.width(), lines);
    painter.setFont(font);
    painter.setPen(color);
    const QRect used =
        painter.boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    return used.height();
  }

 private:
  bool selected_;
};

// A cell of the grid: "#rank" and the flag, the shown name (two lines at most, the accent while
// selected) and the selected badge.
class LanguageCell final : public LanguageTile {
 public:
  // The three strings are prepared once and paintEvent only draws them; an option of rank 3 shows
  // "#3".
  LanguageCell(const OmniVoiceLanguageOption& option, bool selected, QWidget* parent)
      : LanguageTile(selected, parent),
        rank_(QStringLiteral("#") + QString::number(option.rank)),
        flag_(omniVoiceLanguageFlag(option.displayName)),
        name_(omniVoiceLanguageLabel(option.displayName)) {
    // paintEvent draws name_ itself, so the button text is there for code that reads text().
    setText(name_);
    setAccessibleName(name_);
    setMinimumHeight(88);
    // The columns share the width; a long name does not widen its column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // The width is only a nominal value: the Ignored policy set in the constructor lets the grid
  // decide it.
  QSize sizeHint() const override { return {120, 88}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintTile(painter);
    const ColorScheme scheme = currentColorScheme();
    const QColor accent = currentAccentColor();
    const QRect area = rect().adjusted(12, 10, -12, -10);
    painter.setFont(kitFont(font(), 10, QFont::Bold));
    painter.setPen(tones::secondaryText(scheme));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, rank_);
    painter.setFont(kitFont(font(), 20, QFont::Normal));
    painter.setPen(tones::strongText(scheme));
    painter.drawText(area, Qt::AlignRight | Qt::AlignTop, flag_);
    // The name starts 28 below the inset area, at 10 + 28 = 38 in the cell, which leaves the rank
    // and the flag a line of their own.
    const int nameTop = area.top() + 28;
    const int used = drawLines(
        painter, QRect(area.left(), nameTop, area.width(), area.bottom() - nameTop), name_,
        kitFont(font(), 13, QFont::Bold), isSelected() ? accent : tones::strongText(scheme), 2);
    if (isSelected()) {
      // The badge follows the measured name instead of a fixed position: a name 16 high puts it at
      // 38 + 16 + 2 = 56, and a second line pushes it further down.
      painter.setFont(kitFont(font(), 10, QFont::Bold));
      painter.setPen(accent);
      painter.drawText(QRect(area.left(), nameTop + used + 2, area.width(), 16),
                       Qt::AlignLeft | Qt::AlignTop,
                       localizedString(QStringLiteral("voices.status.selected")));
    }
  }

 private:
  QString rank_;
  QString flag_;
  QString name_;
};

// The automatic entry: the globe, the bold title with the selected badge on its baseline, and the
// description below.
class AutomaticLanguageEntry final : public LanguageTile {
 public:
  // Without a description the entry is a fixed 48 high with a centred title; with one its height
  // depends on the width, and the size policy and hasHeightForWidth both say so to the layout.
  AutomaticLanguageEntry(bool selected, std::optional<QString> description, QWidget* parent)
      : LanguageTile(selected, parent), description_(std::move(description)) {
    setText(localizedString(QStringLiteral("voices.language.automatic")));
    setAccessibleName(text());
    // The description wraps onto as many lines as it needs; the entry grows with it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(description_.has_value());
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return description_.has_value(); }
  // Measures the description at the width paintEvent gives it, and adds what exceeds one line to
  // the base of 64. If one line measures 15 and the wrapped text 45, the result is 64 + 30 = 94.
  int heightForWidth(int width) const override {
    if (!description_) return 48;
    const QFontMetrics metrics(descriptionFont());
    // At a width of 640 the text gets 640 - 56 - 14 = 570. The lower bound of 1 keeps the
    // rectangle valid in a very narrow entry, and the huge height keeps the measurement from being
    // limited vertically.
    const QRect used = metrics.boundingRect(QRect(0, 0, std::max(1, width - kTextLeft - 14), 1 << 20),
                                            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                            *description_);
    // 64 with one line of description.
    return 64 + std::max(0, used.height() - metrics.height());
  }
  // Before the first layout the width may still be 0, so 640 stands in for it; afterwards the hint
  // follows the real width.
  QSize sizeHint() const override {
    return {LanguageTile::sizeHint().width(), heightForWidth(width() > 0 ? width() : 640)};
  }
  // The entry may shrink to any width but not below the height its text needs.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintTile(painter);
    const ColorScheme scheme = currentColorScheme();
    painter.setFont(kitFont(font(), 24, QFont::Normal));
    painter.setPen(tones::strongText(scheme));
    painter.drawText(QRect(14, 0, 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("\U0001F310"));
    const int left = kTextLeft;
    const QFont titleFont = kitFont(font(), 14, QFont::Bold);
    const QFontMetrics titleMetrics(titleFont);
    // With a description the title keeps to the top; alone it is centred, so a title 18 high in a
    // 48 high entry starts at 15.
    const int titleTop = description_ ? 12 : (height() - titleMetrics.height()) / 2;
    painter.setFont(titleFont);
    // Drawing at a point places the baseline there, hence the added ascent. The badge uses the
    // same y, which puts the two font sizes on one baseline.
    painter.drawText(QPoint(left, titleTop + titleMetrics.ascent()), text());
    if (isSelected()) {
      painter.setFont(kitFont(font(), 10, QFont::Bold));
      painter.setPen(currentAccentColor());
      painter.drawText(QPoint(left + titleMetrics.horizontalAdvance(text()) + 8,
                              titleTop + titleMetrics.ascent()),
                       localizedString(QStringLiteral("voices.status.selected")));
    }
    if (description_) {
      // The same left edge, right margin and font as in heightForWidth; if they differed, the text
      // could wrap into more lines than the entry has room for. The line limit is out of reach
      // because the entry grows instead of cutting the text.
      drawLines(painter,
                QRect(left, titleTop + titleMetrics.height() + 4, width() - left - 14,
                      height() - titleTop - titleMetrics.height() - 4),
                *description_, descriptionFont(), tones::secondaryText(scheme),
                std::numeric_limits<int>::max());
    }
  }

 private:
  // Shared by measuring and painting, so the two agree on where the text begins.
  static constexpr int kTextLeft = 56;
  QFont descriptionFont() const { return kitFont(font(), 12, QFont::Medium); }

  std::optional<QString> description_;
};

}  // namespace

// The row keeps its own copy of the model, and paintEvent takes the selection and the flag from
// that copy.
SpeechLanguagePickerRow::SpeechLanguagePickerRow(const SpeechLanguagePickerRowModel& row,
                                                 QWidget* parent)
    : HoverTrackingButton(parent), row_(row) {
  setObjectName(QStringLiteral("SpeechLanguagePickerRow"));
  setText(voiceLanguageLabel(row_.title));
  setAccessibleName(text());
  setCheckable(true);
  // Gives the button the model's selection as its checked state; the painting goes by
  // row_.isSelected.
  setChecked(row_.isSelected);
  setFixedHeight(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A row without a raw value, the automatic one, shows an empty string here. Choosing a row goes
  // by the model's optional, not by this property.
  setProperty("rawValue", row_.rawValue.value_or(QString()));
  pointingCursor(*this);
}

QSize SpeechLanguagePickerRow::sizeHint() const { return {200, 36}; }

bool SpeechLanguagePickerRow::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, 8);
}

void SpeechLanguagePickerRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = currentColorScheme();
  const QColor accent = currentAccentColor();
  const bool hovered = isHovered() && isEnabled();
  // Stays empty for a plain row, which then shows the popover behind it. Hover is tested first, so
  // a selected row under the pointer gets the full accent and not the light tint.
  std::optional<QColor> fill;
  if (hovered) {
    fill = accent;
  } else if (row_.isSelected) {
    fill = scheme == ColorScheme::light ? withOpacity(accent, 0.12) : withOpacity(Qt::white, 0.08);
  }
  if (fill) painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), *fill);
  // White keeps the text readable on the accent fill; the checkmark switches with it, since an
  // accent checkmark would vanish there.
  const QColor ink = hovered ? QColor(Qt::white) : tones::strongText(scheme);
  constexpr int checkColumn = 20;
  constexpr int flagColumn = 26;
  constexpr int left = 8;
  if (row_.isSelected) {
    // The 11 wide mark is centred in its 20 wide column: 8 + (20 - 11) / 2 gives x = 12 in whole
    // numbers. The column is kept free in unselected rows too, so the names line up.
    painter.drawPixmap(
        left + (checkColumn - 11) / 2, (height() - 11) / 2,
        symbolPixmap(QStringLiteral("checkmark"), 11, hovered ? ink : accent, QFont::Normal));
  }
  const QRect flagArea(left + checkColumn, 0, flagColumn, height());
  if (row_.flag) {
    painter.setPen(ink);
    painter.drawText(flagArea, Qt::AlignVCenter | Qt::AlignLeft, *row_.flag);
  } else {
    painter.drawPixmap(flagArea.left(), (height() - 13) / 2,
                       symbolPixmap(QStringLiteral("sparkles"), 13, ink, QFont::Normal));
  }
  // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
  // the + 1. The flag area runs from 28 to 53 and the name starts at 54.
  const int textLeft = flagArea.right() + 1;
  // A row 212 wide leaves 212 - 54 - 10 = 148 for the name. The lower bound of 0 avoids a negative
  // width in a very narrow row.
  const int room = std::max(0, width() - textLeft - 10);
  painter.setPen(ink);
  painter.drawText(QRect(textLeft, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, room));
}

// Builds the whole list up front; the rows are not changed afterwards. As a Qt::Popup it is a
// window of its own and closes on a press outside, while the parent stays the control that
// mousePressEvent looks for.
SpeechLanguagePickerPopover::SpeechLanguagePickerPopover(
    const QList<SpeechLanguagePickerRowModel>& rows,
    std::function<void(const SpeechLanguagePickerRowModel&)> choose, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("SpeechLanguagePickerPopover"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* frame = new QVBoxLayout(this);
  // The top margin adds the arrow's height, so the rows start below the card's edge and not under
  // the arrow.
  frame->setContentsMargins(6, 6 + kArrow, 6, 6);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget(scroll);
  list->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The handlers of all rows share one copy of the callback instead of each storing its own.
  auto shared =
      std::make_shared<std::function<void(const SpeechLanguagePickerRowModel&)>>(std::move(choose));
  for (const SpeechLanguagePickerRowModel& model : rows) {
    auto* row = new SpeechLanguagePickerRow(model, list);
    // The model is captured by value because `rows` belongs to the caller and may be gone by the
    // time of a click. An empty callback makes the click do nothing.
    connect(row, &QAbstractButton::clicked, this, [shared, model] {
      if (*shared) (*shared)(model);
    });
    rows_.append(row);
    column->addWidget(row);
    if (!model.rawValue) {
      // The automatic row stands apart from the languages by a rule inset from both ends.
      auto* rule = new QWidget(list);
      auto* inset = new QHBoxLayout(rule);
      inset->setContentsMargins(10, 4, 10, 4);
      inset->addWidget(hairlineRule(rule));
      column->addWidget(rule);
    }
  }
  // Takes up spare height at the bottom, so a short list keeps its rows together at the top.
  column->addStretch(1);
  scroll->setWidget(list);
  frame->addWidget(scroll);
  // The extra 12 is the 6 above and the 6 below the list. Ten rows without a rule give 360 + 12 +
  // 7 = 379; forty would need 1459, so the height stops at 620 and the column scrolls.
  const int height = std::min(620, list->sizeHint().height() + 12 + kArrow);
  setFixedSize(224, std::max(24, height));
}

// May be called before the popover is shown: the column is stored in screen coordinates and turned
// into a local one by arrowX when painting.
void SpeechLanguagePickerPopover::setArrowTarget(int globalX) {
  arrowTarget_ = globalX;
  update();
}

void SpeechLanguagePickerPopover::mousePressEvent(QMouseEvent* event) {
  // A press on the control that opened the popover only closes it: the press is not handed on to
  // the control, whose click would open it again.
  if (QWidget* owner = parentWidget(); owner && !rect().contains(event->position().toPoint())) {
    if (owner->rect().contains(owner->mapFromGlobal(event->globalPosition().toPoint()))) {
      // The attribute stays set after this press, so showPicker clears it before the next opening.
      setAttribute(Qt::WA_NoMouseReplay);
    }
  }
  // The base handler closes the popup on a press outside, so the attribute must be set before this
  // call to have an effect on it.
  QFrame::mousePressEvent(event);
}

// Without a target the arrow sits in the middle. Otherwise it is worked out from the popover's
// current position and kept 20 from either side: with the left edge at 1000, a target of 1112
// gives 112, while 1010 gives 10, raised to 20.
int SpeechLanguagePickerPopover::arrowX() const {
  if (!arrowTarget_) return width() / 2;
  return std::clamp(*arrowTarget_ - mapToGlobal(QPoint(0, 0)).x(), 20, width() - 20);
}

void SpeechLanguagePickerPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool light = currentColorScheme() == ColorScheme::light;
  // The card sits inside the translucent margin under its arrow; a soft shadow fades out below
  // and around it.
  const QRectF card = QRectF(rect()).adjusted(3.5, 2.5 + kArrow, -3.5, -4.5);
  QPainterPath shape = continuousRoundedRect(card, 12);
  QPainterPath arrow;
  const int tip = arrowX();
  // The base lies 1 below the card's top edge, so the two shapes overlap and unite into one
  // outline; otherwise the border would run between the arrow and the card.
  arrow.moveTo(tip - kArrow - 1, card.top() + 1);
  arrow.lineTo(tip, card.top() - kArrow);
  arrow.lineTo(tip + kArrow + 1, card.top() + 1);
  arrow.closeSubpath();
  shape = shape.united(arrow);
  painter.setPen(Qt::NoPen);
  // The shadow is three translucent shapes laid over each other. In the light scheme their
  // opacities are 0.0125, about 0.017 and 0.025 from the outermost inwards, and the overlap makes
  // it darkest next to the card. They come before the card, which covers their middle.
  for (int ring = 3; ring >= 1; --ring) {
    painter.setBrush(withOpacity(Qt::black, (light ? 0.05 : 0.16) / (ring + 1)));
    painter.drawPath(
        continuousRoundedRect(card.adjusted(-ring, -ring + 1, ring, ring + 1), 12 + ring));
  }
  // Starts at the arrow's tip instead of the card's top, so the shading runs through both without
  // a step.
  QLinearGradient gradient(0, card.top() - kArrow, 0, card.bottom());
  gradient.setColorAt(0, light ? QColor(252, 252, 253) : QColor(44, 46, 52));
  gradient.setColorAt(1, light ? QColor(243, 244, 246) : QColor(32, 34, 39));
  painter.setBrush(gradient);
  // The pen was off for the shadow, whose rings would otherwise each get an outline.
  painter.setPen(QPen(tones::hairline(currentColorScheme()), 1));
  painter.drawPath(shape);
}

SpeechLanguageControlLabel::SpeechLanguageControlLabel(QString title, std::optional<QString> flag,
                                                       QWidget* parent)
    : QWidget(parent), title_(std::move(title)), flag_(std::move(flag)) {
  setObjectName(QStringLiteral("SpeechLanguageControlLabel"));
  setFont(kitFont(font(), 12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The colours are looked up in paintEvent, so a repaint is enough to follow a change of look.
  repaintOnLookChange(*this);
}

QString SpeechLanguageControlLabel::text() const {
  return (flag_ ? *flag_ + QLatin1Char(' ') : QString()) + title_;
}

// Left padding, text, gap, chevron and right padding. The width is rounded up and given 1 more, so
// rounding does not cut a title that fits: a text of 60.3 becomes 62 and the label 8 + 62 + 6 + 9
// + 8 = 93 wide.
QSize SpeechLanguageControlLabel::sizeHint() const {
  const int title =
      static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  return {8 + title + 6 + 9 + 8, 26};
}

void SpeechLanguageControlLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = currentColorScheme();
  paintRoundedSurface(painter, QRectF(rect()), 7, tones::hoverFill(scheme),
                      tones::hairline(scheme));
  constexpr int chevron = 9;
  // The reverse of sizeHint: at 93 wide, 93 - 31 = 62 remain for the text. The two sums must be
  // changed together, or the title is elided at its preferred size.
  const int room = std::max(0, width() - 8 - 6 - chevron - 8);
  painter.setPen(tones::strongText(scheme));
  painter.drawText(QRect(8, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, room));
  painter.drawPixmap(width() - 8 - chevron, (height() - chevron) / 2,
                     symbolPixmap(QStringLiteral("chevron.up.chevron.down"), chevron,
                                  tones::secondaryText(scheme), QFont::Normal));
}

// Title, flag and rows are all derived from the source here, once. The source is moved into the
// member first, and everything below reads source_, not the emptied parameter.
SpeechSelectorLanguageControl::SpeechSelectorLanguageControl(SpeechLanguageControlSource source,
                                                             QWidget* parent)
    : QToolButton(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("SpeechSelectorLanguageControl"));
  shown_ = speechLanguageControlTitle(source_.selectedLanguage, source_.isOmniVoiceModel);
  label_ = new SpeechLanguageControlLabel(shown_.title, shown_.flag, this);
  // The label covers the whole button; without this it would receive the presses and the button
  // would not be clicked.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setText(label_->text());
  setAccessibleName(shown_.title);
  setFont(label_->font());
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  // Made now but shown only by showPicker. This control is its parent, which ties their lifetimes
  // together and lets the popover recognise a press on its opener.
  picker_ = new SpeechLanguagePickerPopover(
      speechLanguagePickerRows(source_.options, source_.selectedLanguage,
                               source_.allowsAutoSelection),
      [this](const SpeechLanguagePickerRowModel& row) { choose(row); }, this);
  connect(this, &QToolButton::clicked, this, &SpeechSelectorLanguageControl::showPicker);
}

// A row without a raw value means automatic; any other hands on its value. A missing callback is
// skipped and the list still closes.
void SpeechSelectorLanguageControl::choose(const SpeechLanguagePickerRowModel& row) {
  if (!row.rawValue) {
    if (source_.selectAuto) source_.selectAuto();
  } else if (source_.selectLanguage) {
    source_.selectLanguage(*row.rawValue);
  }
  picker_->hide();
}

QSize SpeechSelectorLanguageControl::sizeHint() const { return label_->sizeHint(); }

// The label draws the whole face.
void SpeechSelectorLanguageControl::paintEvent(QPaintEvent*) {}

void SpeechSelectorLanguageControl::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  // No layout manages the label, so it has to follow the button's size by hand.
  label_->setGeometry(rect());
}

// The 7 is the corner radius the label paints.
bool SpeechSelectorLanguageControl::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, 7);
}

void SpeechSelectorLanguageControl::showPicker() {
  // Below the control, its middle under the control's middle, kept on the screen; the arrow's
  // tip stays on the control's bottom edge.
  QPoint at = mapToGlobal(QPoint(width() / 2 - picker_->width() / 2, height()));
  // Taken from the control and not from the popover, so the arrow still points at the control when
  // the popover is shifted. A control 100 wide at x = 2 wants the popover at 2 + 50 - 112 = -60;
  // on a screen starting at 0 it moves to 0 and the arrow goes to 52.
  const int middle = mapToGlobal(QPoint(width() / 2, 0)).x();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // std::clamp needs a lower bound no greater than the upper one; the inner maximum ensures that
    // on a screen narrower than the popover.
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - picker_->width())));
  }
  // The popover itself (not a frame a platform may add) starts at the control's bottom edge.
  picker_->setGeometry(QRect(at, picker_->size()));
  picker_->setArrowTarget(middle);
  // Clears what an earlier press on the control left behind, so a press elsewhere is again handed
  // on in Qt's usual way.
  picker_->setAttribute(Qt::WA_NoMouseReplay, false);
  picker_->show();
}

// Builds heading, search field, optional automatic entry, optional section line, grid and empty
// box from top to bottom. The optional parts are decided here and are not touched by a search.
LanguagePickerOverlay::LanguagePickerOverlay(LanguagePickerOverlayInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("LanguagePickerOverlay"));
  useSheetFrame(*this);
  resize(760, 620);
  setMaximumSize(1040, 760);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(1040, 760, this);
  card->setObjectName(QStringLiteral("languagePickerCard"));
  outer->addWidget(card);
  // The cast is not checked at run time: it relies on the card's layout being a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  // The content keeps to the card's top and spans its width (the grid and the empty box alike).
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  auto* heading = new QHBoxLayout();
  QLabel* title = plainTextLabel(inputs_.title, this, false);
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  heading->addWidget(title);
  heading->addStretch(1);
  auto* dismiss = new AppModalDismissControl(
      [this] {
        if (inputs_.close) inputs_.close();
      },
      this);
  dismiss->setObjectName(QStringLiteral("pickerDismiss"));
  heading->addSpacing(20);
  heading->addWidget(dismiss);
  column->addLayout(heading);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("languageSearch"));
  search_->setPlaceholderText(localizedString(QStringLiteral("voices.search")));
  useKitSearchFieldLook(*search_);
  // rebuildGrid uses the grid and the empty box, which are created further down, so the search
  // text must not be changed before the end of this constructor.
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuildGrid(); });
  column->addWidget(search_);
  if (inputs_.allowsAutomaticSelection) {
    // This comparison is exact, including case, so the selected value must be passed in the same
    // spelling as automaticSelectionValue.
    const bool selected = inputs_.selectedLanguage == inputs_.automaticSelectionValue;
    auto* automatic = new AutomaticLanguageEntry(selected, inputs_.automaticDescription, this);
    automatic->setObjectName(QStringLiteral("automaticLanguage"));
    connect(automatic, &QAbstractButton::clicked, this,
            [this] { choose(inputs_.automaticSelectionValue); });
    column->addWidget(automatic);
  }
  if (inputs_.sectionTitle) {
    auto* section = new QHBoxLayout();
    section->setSpacing(8);
    QLabel* sectionTitle = plainTextLabel(*inputs_.sectionTitle, this, false);
    sectionTitle->setObjectName(QStringLiteral("sectionTitle"));
    sectionTitle->setFont(kitFont(sectionTitle->font(), 14, QFont::Bold));
    section->addWidget(sectionTitle);
    // Counts the full list, not the matches, and so stays the same during a search.
    QLabel* count = plainTextLabel(QString::number(inputs_.options.size()), this, false);
    count->setObjectName(QStringLiteral("sectionCount"));
    followTextColor(*count, [] { return tones::secondaryText(currentColorScheme()); });
    section->addWidget(count);
    section->addStretch(1);
    column->addLayout(section);
  }
  auto* scroll = new QScrollArea(this);
  gridScroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(520);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_ = new QWidget(scroll);
  gridLayout_ = new QGridLayout(grid_);
  // The cells span the list's width, in line with the search field and the automatic entry.
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  gridLayout_->setSpacing(inputs_.gridSpacing);
  gridLayout_->setAlignment(Qt::AlignTop);
  // Four equal columns whatever the number of cells: an empty column keeps its share.
  for (int column = 0; column < 4; ++column) gridLayout_->setColumnStretch(column, 1);
  scroll->setWidget(grid_);
  // The card shows through the list.
  scroll->viewport()->setAutoFillBackground(false);
  grid_->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  empty_ = new QFrame(this);
  empty_->setObjectName(QStringLiteral("emptyState"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(16, 16, 16, 16);
  emptyColumn->setSpacing(4);
  QLabel* emptyTitle = plainTextLabel(
      localizedString(QStringLiteral("omnivoice.language_picker.empty_title")), empty_);
  emptyTitle->setFont(kitFont(emptyTitle->font(), 14, QFont::Bold));
  emptyColumn->addWidget(emptyTitle);
  QLabel* emptyDescription = plainTextLabel(
      localizedString(QStringLiteral("omnivoice.language_picker.empty_description")), empty_);
  followTextColor(*emptyDescription, [] { return tones::secondaryText(currentColorScheme()); });
  emptyColumn->addWidget(emptyDescription);
  // The selector names this one object because QLabel is itself a QFrame: a bare QFrame rule would
  // reach the labels inside as well. The border is transparent, and the visible outline comes from
  // the surface set below.
  followAppearance(*empty_, [empty = empty_] {
    empty->setStyleSheet(QStringLiteral("QFrame#emptyState { border: 1px solid transparent; }"));
  });
  setContinuousSurface(*empty_, 14, [](const QWidget&) {
    return SurfaceColors{currentInk(0.035), tones::hairline(currentColorScheme())};
  });
  column->addWidget(empty_);
  // The content keeps to the top: what the grid leaves below its height limit stays empty.
  column->addStretch(0);
  // Fills the grid for the first time; it has to come after grid, scroll area, search field and
  // empty box exist.
  rebuildGrid();
}

// Works from the complete option list each time, so deleting characters brings languages back. The
// interface locale is passed along for the matching.
QList<OmniVoiceLanguageOption> LanguagePickerOverlay::filteredOptions() const {
  return filteredLanguageOptions(inputs_.options, search_->text(),
                                 QLocale(interfaceLocaleLanguage()));
}

// Follows the layout's order, which is the order rebuildGrid added the cells in: row by row, left
// to right. The result is a snapshot, since the next change of the search text builds new cells.
QList<QAbstractButton*> LanguagePickerOverlay::cells() const {
  QList<QAbstractButton*> buttons;
  for (int i = 0; i < gridLayout_->count(); ++i) {
    if (auto* button = qobject_cast<QAbstractButton*>(gridLayout_->itemAt(i)->widget())) {
      buttons.append(button);
    }
  }
  return buttons;
}

void LanguagePickerOverlay::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A reopened overlay starts with the full list. Clearing rebuilds the grid through textChanged
  // only if there was text; an already empty field leaves the cells as they are.
  search_->clear();
  search_->setFocus();
}

// Replaces the cells altogether instead of hiding those that do not match, so the matches close up
// without gaps.
void LanguagePickerOverlay::rebuildGrid() {
  clearLayout(*gridLayout_);
  const QList<OmniVoiceLanguageOption> options = filteredOptions();
  int index = 0;
  for (const OmniVoiceLanguageOption& option : options) {
    // Letter case is ignored here, so a stored "english" still marks "English".
    const bool selected =
        option.displayName.compare(inputs_.selectedLanguage, Qt::CaseInsensitive) == 0;
    auto* cell = new LanguageCell(option, selected, grid_);
    cell->setObjectName(QStringLiteral("languageCell"));
    cell->setProperty("language", option.displayName);
    // The name is copied into the handler because `options` ends with this method.
    connect(cell, &QAbstractButton::clicked, this,
            [this, value = option.displayName] { choose(value); });
    // Fills rows of four: index 5 lands in row 1, column 1, both counted from 0.
    gridLayout_->addWidget(cell, index / 4, index % 4);
    ++index;
  }
  // Without a match the empty-state box takes the grid's place.
  gridScroll_->setVisible(!options.isEmpty());
  empty_->setVisible(options.isEmpty());
}

// Shared by the cells and the automatic entry. Closing comes last because it may lead to the
// overlay's deletion, as it does when showOmniVoicePicker opened it; nothing after it should use
// the members.
void LanguagePickerOverlay::choose(const QString& value) {
  if (inputs_.onSelect) inputs_.onSelect(value);
  if (inputs_.close) inputs_.close();
}

LanguagePickerOverlay* makeOmniVoiceLanguagePickerOverlay(
    const QString& selectedLanguage, std::function<void(const QString&)> onSelect,
    std::function<void()> close, QWidget* parent) {
  LanguagePickerOverlayInputs inputs;
  inputs.title = localizedString(QStringLiteral("voice_design.model.omnivoice")) +
                 QLatin1Char(' ') +
                 localizedString(QStringLiteral("model_library.label.languages"));
  inputs.selectedLanguage = selectedLanguage;
  inputs.onSelect = std::move(onSelect);
  inputs.close = std::move(close);
  inputs.options = OmniVoiceLanguages::shared().catalog();
  inputs.sectionTitle =
      localizedString(QStringLiteral("omnivoice.language_picker.other_languages"));
  inputs.allowsAutomaticSelection = true;
  inputs.automaticDescription =
      localizedString(QStringLiteral("omnivoice.language_picker.automatic_description"));
  // This marker stands for no fixed language. showOmniVoicePicker passes the same text when
  // nothing is selected and turns it back into an empty optional on a choice, so the spelling must
  // agree in all of these places.
  inputs.automaticSelectionValue = QStringLiteral("Auto");
  inputs.gridSpacing = 12;
  return new LanguagePickerOverlay(std::move(inputs), parent);
}

// Keeps the selection and the callback for the grid picker, and gives the header control a source
// whose callbacks lead back here.
SpeechVoiceSelectionSection::SpeechVoiceSelectionSection(
    const QString& title, int spacing, const std::optional<QString>& modelID,
    const QList<QString>& languages, const std::optional<QString>& selectedLanguage,
    std::function<void(const std::optional<QString>&)> selectLanguage, QWidget* parent)
    : SpeechSectionCard(QStringLiteral("person.wave.2"), title, parent),
      selectedLanguage_(selectedLanguage),
      selectLanguage_(std::move(selectLanguage)) {
  setObjectName(QStringLiteral("SpeechVoiceSelectionSection"));
  body().setSpacing(spacing);
  // An absent model compares unequal, so it counts as not OmniVoice; the options then stay empty
  // as well and the control's list has no languages from a model.
  const bool isOmniVoice = modelID == QStringLiteral("omnivoice");
  SpeechLanguageControlSource source;
  if (modelID)
    source.options = speechLanguageMenuOptions(*modelID, languages, selectedLanguage, isOmniVoice);
  source.selectedLanguage = selectedLanguage;
  source.allowsAutoSelection = isOmniVoice;
  source.isOmniVoiceModel = isOmniVoice;
  // An empty optional is how this section reports the automatic choice.
  source.selectAuto = [this] {
    if (selectLanguage_) selectLanguage_(std::nullopt);
  };
  // For OmniVoice the trimmed value "600+" is a command and not a language: it opens the grid and
  // reports no selection. Any other value, and "600+" under another model, is passed on as it is.
  source.selectLanguage = [this, isOmniVoice](const QString& value) {
    if (isOmniVoice && core::text::trimmedWhitespaceAndNewlines(value) == QLatin1String("600+")) {
      showOmniVoicePicker();
      return;
    }
    if (selectLanguage_) selectLanguage_(value);
  };
  control_ = new SpeechSelectorLanguageControl(std::move(source));
  setHeaderAction(control_);
}

void SpeechVoiceSelectionSection::showOmniVoicePicker() {
  // The QPointer becomes null once the dialog is destroyed, so a second call does nothing while
  // the picker exists and opens a new one afterwards.
  if (picker_) return;
  // A copy for the dialog's callback, which must work without this section.
  auto select = selectLanguage_;
  // The picker outlives this section when the inspector redraws while it is open: it closes
  // through a pointer to itself, never through the section.
  auto dialog = std::make_shared<QPointer<LanguagePickerOverlay>>();
  // The parent is the window and not this section, so destroying the section does not take an open
  // picker with it. A language reaches the callback under its display name, "Auto" as an empty
  // optional.
  picker_ = makeOmniVoiceLanguagePickerOverlay(
      selectedLanguage_.value_or(QStringLiteral("Auto")),
      [select](const QString& value) {
        if (!select) return;
        select(value == QLatin1String("Auto") ? std::nullopt : std::optional<QString>(value));
      },
      [dialog] {
        if (*dialog) (*dialog)->close();
      },
      window());
  *dialog = picker_;
  // Replaces the overlay's own maximum of 1040 by 760, so here it cannot be resized.
  picker_->setFixedSize(760, 620);
  // Deletion on close is what resets picker_ and allows the next opening.
  picker_->setAttribute(Qt::WA_DeleteOnClose);
  // Returns at once instead of waiting for the dialog, so the choice arrives later through the
  // callbacks.
  picker_->open();
}

}  // namespace ondara::app
