/*
 * Sizes, colours and paints pill-shaped buttons, and lines them up as segments of a mode control.
 * pillLook supplies the measures and pillColors the colours of a style; PillButton combines them
 * with its selected and loading state. contentSize() is the common base of the size hint, the
 * painted symbol, the title and the loading glyph, so these stay aligned. A setter that changes
 * the content therefore has to renew the geometry, and the glyph's place where the glyph may be
 * showing.
 */
#include "app/ui_kit/pill_buttons.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The radii repeat those in pillLook, such as 14 for primary and 8 for icon. Change both together,
// or the hover shape no longer fits the painted pill.
HoverEffectStyle pillHover(PillStyle style) {
  switch (style) {
    case PillStyle::primary:
      return {OndaraHoverShape::rounded(14), 0.04, 0, 1.0, 0};
    case PillStyle::secondary:
      return {OndaraHoverShape::rounded(12), 0.035, 0.1, 1.0, 0};
    case PillStyle::accentTint:
      return {OndaraHoverShape::rounded(8), 0.025, 0, 1.0, 0};
    case PillStyle::segment:
    case PillStyle::toggle:
      return {OndaraHoverShape::rounded(12), 0.025, 0, 1.0, 0};
    case PillStyle::icon:
      return {OndaraHoverShape::rounded(8), 0.025, 0, 1.0, 0};
    case PillStyle::plain:
      return {OndaraHoverShape::rounded(12), 0.025, 0, 1.0, 0};
  }
  return {};
}

// The primary glyph has a fixed white, matching its white title. The others start without a colour
// and are tinted by setLoading before they are shown; a 12-point symbol gives them 18 and 12 as
// their first two measures.
OndaraAnimatedWaveformGlyph::Style pillGlyphStyle(PillStyle style, int symbolSize) {
  if (style == PillStyle::primary) {
    return {withOpacity(Qt::white, 0.9), 20, 18, 5, 2.4, 2.4, 5.2};
  }
  return {QColor(), symbolSize + 6.0, static_cast<double>(symbolSize), 4, 2, 2, 5.8};
}

}  // namespace

// The colours are returned as text, fill, fill end and outline. Equal fills make paintEvent draw a
// flat surface; primary is the style with two different ones. `selected` matters for secondary,
// segment and toggle.
PillColors pillColors(PillStyle style, bool selected, ColorScheme scheme, const QColor& accent) {
  const QColor neutralFill = tones::ink(scheme, 0.045, 0.04);
  switch (style) {
    case PillStyle::primary:
      return {Qt::white, accent, withOpacity(accent, 0.84), Qt::transparent};
    case PillStyle::secondary:
      if (selected) return {accent, neutralFill, neutralFill, withOpacity(accent, 0.34)};
      return {tones::strongText(scheme), neutralFill, neutralFill, tones::hairline(scheme)};
    case PillStyle::accentTint: {
      const QColor fill = withOpacity(accent, 0.12);
      return {accent, fill, fill, Qt::transparent};
    }
    case PillStyle::segment:
      if (selected) return {Qt::white, accent, accent, Qt::transparent};
      return {tones::ink(scheme, 0.7, 0.66), neutralFill, neutralFill, Qt::transparent};
    case PillStyle::icon:
      return {tones::secondaryText(scheme), neutralFill, neutralFill, Qt::transparent};
    case PillStyle::toggle:
      if (selected) return {accent, neutralFill, neutralFill, withOpacity(accent, 0.34)};
      return {tones::ink(scheme, 0.7, 0.66), neutralFill, neutralFill, tones::hairline(scheme)};
    case PillStyle::plain:
      return {tones::strongText(scheme), Qt::transparent, Qt::transparent, Qt::transparent};
  }
  return {};
}

// Both schemes are worked out here, so resolve() merely picks one and a stored tone needs no
// rebuilding when the appearance changes.
PillTone PillTone::ink(double lightOpacity, double darkOpacity) {
  return of(tones::ink(ColorScheme::light, lightOpacity, darkOpacity),
            tones::ink(ColorScheme::dark, lightOpacity, darkOpacity));
}

// An accent tone uses the accent passed in at each call, so it follows a change of theme; the
// fixed colours do not depend on it.
QColor PillTone::resolve(ColorScheme scheme, const QColor& accentColor) const {
  const bool isLight = scheme == ColorScheme::light;
  if (accent) return withOpacity(accentColor, isLight ? lightOpacity : darkOpacity);
  return isLight ? light : dark;
}

PillLook pillLook(PillStyle style) {
  const HoverEffectStyle hover = pillHover(style);
  // The numbers below follow this parameter order. The four overrides start empty, so colours come
  // from pillColors and the symbol takes the weight of the font until a caller sets them.
  const auto look = [&](double radius, int horizontal, int vertical, int spacing, double points,
                        QFont::Weight weight, int symbolSize) {
    return PillLook{radius,     horizontal, vertical,     spacing,      points,       weight,
                    symbolSize, hover,      std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  };
  switch (style) {
    case PillStyle::primary:
      return look(14, 16, 12, 8, 15, QFont::Bold, 14);
    case PillStyle::secondary:
      return look(12, 13, 10, 8, 13, QFont::Medium, 12);
    case PillStyle::accentTint:
      return look(8, 10, 7, 6, 12, QFont::Bold, 11);
    case PillStyle::segment:
      return look(12, 13, 8, 7, 13, QFont::Bold, 12);
    case PillStyle::icon:
      return look(8, 9, 9, 0, 12, QFont::DemiBold, 12);
    case PillStyle::toggle:
      return look(12, 12, 8, 7, 13, QFont::Bold, 12);
    case PillStyle::plain:
      return look(12, 10, 7, 6, 12, QFont::Bold, 12);
  }
  // Repeats the secondary measures for a value outside the enumerators.
  return look(12, 13, 10, 8, 13, QFont::Medium, 12);
}

PillLook plainPillLook(int verticalPadding, bool compact) {
  PillLook look = pillLook(PillStyle::plain);
  look.verticalPadding = verticalPadding;
  if (compact) {
    // The 12-point symbol centred in its 18-point square: 3 more on every side.
    constexpr int square = 18;
    // (18 - 12) / 2 is 3, so the horizontal padding becomes 10 and a pill with the symbol alone
    // asks for 12 + 2 * 10 = 32 in width.
    const int inset = (square - look.symbolSize) / 2;
    look.horizontalPadding = 7 + inset;
    look.verticalPadding = verticalPadding + inset;
  }
  return look;
}

PillButton::PillButton(PillStyle style, const QString& titleKey, const QString& systemImage,
                       QWidget* parent)
    : PillButton(style, pillLook(style), titleKey, systemImage, parent) {}

PillButton::PillButton(PillStyle style, const PillLook& look, const QString& titleKey,
                       const QString& systemImage, QWidget* parent)
    : HoverTrackingButton(parent),
      style_(style),
      metrics_(look),
      titleKey_(titleKey),
      systemImage_(systemImage) {
  setText(titleKey_.isEmpty() ? QString() : localizedString(titleKey_));
  // The font has to be set before followSymbol(), which draws its trial symbol at the font's
  // weight. Setting it can already reach changeEvent, at a time when there is no glyph.
  setFont(kitFont(font(), metrics_.textPoints, metrics_.weight));
  followSymbol();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, metrics_.hover);
  glyph_ = new OndaraAnimatedWaveformGlyph(pillGlyphStyle(style_, metrics_.symbolSize), this);
  glyph_->setObjectName(QStringLiteral("pillLoadingGlyph"));
  // Hidden explicitly, as a child would otherwise appear together with its parent; setLoading
  // shows it.
  glyph_->hide();
  // The glyph paints itself and needs the new tint handed over, while the pill reads its colours
  // again in paintEvent. The primary glyph keeps its white.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    if (style_ != PillStyle::primary) glyph_->setTint(colors().text);
    update();
  });
}

void PillButton::setTitleKey(const QString& titleKey) {
  if (titleKey == titleKey_) return;
  titleKey_ = titleKey;
  setText(titleKey_.isEmpty() ? QString() : localizedString(titleKey_));
  updateGeometry();
  // A layout may leave the button at its old size, and then no resize event comes to centre the
  // glyph for the new title.
  placeGlyph();
}

void PillButton::setSystemImage(const QString& systemImage) {
  if (systemImage == systemImage_) return;
  systemImage_ = systemImage;
  // Must run before updateGeometry(), because the size hint depends on whether the symbol can be
  // drawn.
  followSymbol();
  updateGeometry();
  update();
}

// Selection changes colours but not measures, so a repaint is enough and the layout is left alone.
void PillButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (style_ != PillStyle::primary) glyph_->setTint(colors().text);
  update();
}

// The glyph takes the symbol's place and usually differs in width, so the size hint, the glyph's
// position and the painting are all renewed. The tint is set first, so the glyph does not appear
// in an old colour.
void PillButton::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  if (style_ != PillStyle::primary) glyph_->setTint(colors().text);
  glyph_->setVisible(loading_);
  updateGeometry();
  placeGlyph();
  update();
}

// A lower bound for the size hint only: wider content still asks for its full width.
void PillButton::setMinimumPillWidth(int width) {
  minimumWidth_ = width;
  updateGeometry();
}

void PillButton::setFillsWidth(bool fills) {
  setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A selected pill uses selectedTones if given, otherwise the general tones, and without either the
// colours of its style. Given tones always make a flat fill and leave accentFillOpacity out of
// account.
PillColors PillButton::colors() const {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const QColor accent = currentAccentColor();
  const std::optional<PillTones>& given =
      selected_ && metrics_.selectedTones ? metrics_.selectedTones : metrics_.tones;
  if (given) {
    const QColor fill = given->fill.resolve(scheme, accent);
    return {given->text.resolve(scheme, accent), fill, fill,
            given->outline.resolve(scheme, accent)};
  }
  PillColors look = pillColors(style_, selected_, scheme, accent);
  if (metrics_.accentFillOpacity) {
    look.fill = withOpacity(currentAccentColor(), *metrics_.accentFillOpacity);
    look.fillEnd = look.fill;
  }
  return look;
}

// While loading, the glyph's size stands in for the symbol's, even on a pill without a symbol. The
// gap counts only between two parts: a 12-wide symbol, a spacing of 8 and a title of 60 make 80,
// the title alone 60.
QSize PillButton::contentSize() const {
  const QFontMetrics fm(font());
  const bool hasSymbol = loading_ || symbolDrawable_;
  const int symbolWidth = loading_ ? glyph_->width() : (hasSymbol ? metrics_.symbolSize : 0);
  const int symbolHeight = loading_ ? glyph_->height() : metrics_.symbolSize;
  // Without a title, the symbol alone gives the size.
  if (text().isEmpty() && hasSymbol) return {symbolWidth, symbolHeight};
  const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
  const int gap = hasSymbol && textWidth > 0 ? metrics_.spacing : 0;
  return {symbolWidth + gap + textWidth, std::max(fm.height(), hasSymbol ? symbolHeight : 0)};
}

// For a primary pill with a symbol and a title 60 wide this gives 14 + 8 + 60 + 2 * 16 = 114,
// unless the minimum width is larger.
QSize PillButton::sizeHint() const {
  const QSize content = contentSize();
  return {std::max(minimumWidth_, content.width() + 2 * metrics_.horizontalPadding),
          content.height() + 2 * metrics_.verticalPadding};
}

// A trial drawing in white tells whether the symbol exists; its pixels are discarded. Emptying the
// cached symbol makes the next paint draw it in the right tint.
void PillButton::followSymbol() {
  // A symbol without any drawing takes no room.
  symbolDrawable_ =
      !systemImage_.isEmpty() &&
      !symbolPixmap(systemImage_, metrics_.symbolSize, Qt::white, symbolWeight()).isNull();
  shownSymbol_ = {};
  shownSymbolTint_ = {};
}

// Uses the same centring as paintEvent and titleRect(), so the glyph fills exactly the room the
// title leaves for it.
void PillButton::placeGlyph() {
  if (!glyph_) return;  // still being built
  const QSize content = contentSize();
  const int left = (width() - content.width()) / 2;
  glyph_->move(left, (height() - glyph_->height()) / 2);
}

void PillButton::resizeEvent(QResizeEvent* event) {
  HoverTrackingButton::resizeEvent(event);
  placeGlyph();
}

void PillButton::changeEvent(QEvent* event) {
  HoverTrackingButton::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The symbol follows the title's weight.
    shownSymbol_ = {};
    placeGlyph();
  }
}

QFont::Weight PillButton::symbolWeight() const {
  return metrics_.symbolWeight.value_or(font().weight());
}

// Tested with the painted radius, so a click in a cut-off corner does not press the pill.
bool PillButton::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), metrics_.radius, pos);
}

void PillButton::paintEvent(QPaintEvent*) {
  const PillColors look = colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fades what this painter draws; the loading glyph is a widget of its own and is not affected.
  if (!isEnabled()) painter.setOpacity(0.5);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (look.fill != look.fillEnd) {
    // The primary pill: the accent running out to the right.
    const QPainterPath shape = continuousRoundedRect(frame, metrics_.radius);
    QLinearGradient gradient(frame.topLeft(), frame.topRight());
    gradient.setColorAt(0, look.fill);
    gradient.setColorAt(1, look.fillEnd);
    painter.fillPath(shape, gradient);
  } else {
    paintRoundedSurface(painter, QRectF(rect()), metrics_.radius, look.fill, look.outline);
  }

  const QSize content = contentSize();
  const int x = (width() - content.width()) / 2;
  if (!loading_ && symbolDrawable_) {
    // The symbol is drawn again only when its tint has changed or when followSymbol() or a font
    // change has emptied the cache.
    if (shownSymbol_.isNull() || shownSymbolTint_ != look.text) {
      shownSymbol_ = symbolPixmap(systemImage_, metrics_.symbolSize, look.text, symbolWeight());
      shownSymbolTint_ = look.text;
    }
    if (!shownSymbol_.isNull()) {
      painter.drawPixmap(
          QRect(x, (height() - metrics_.symbolSize) / 2, metrics_.symbolSize, metrics_.symbolSize),
          shownSymbol_);
    }
  }
  if (!text().isEmpty()) {
    painter.setPen(look.text);
    painter.setFont(font());
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
  }
}

// Starts where the symbol or glyph and its gap end, and keeps half the padding free on the right.
// In the 114-wide primary pill with a 60-wide title, x is 16 + 14 + 8 = 38 and the room 114 - 38 -
// 8 = 68. Such a pill can shrink to 98 before its title is elided.
QRect PillButton::titleRect() const {
  int x = (width() - contentSize().width()) / 2;
  if (loading_) {
    x += glyph_->width() + (text().isEmpty() ? 0 : metrics_.spacing);
  } else if (symbolDrawable_) {
    x += metrics_.symbolSize + (text().isEmpty() ? 0 : metrics_.spacing);
  }
  return {x, 0, width() - x - metrics_.horizontalPadding / 2, height()};
}

QString PillButton::shownTitle() const {
  // A very narrow pill would give a negative width, which is taken as no room.
  const int room = std::max(0, titleRect().width());
  const QFontMetrics metrics(font());
  if (metrics.horizontalAdvance(text()) <= room) return text();
  return metrics.elidedText(text(), Qt::ElideRight, room);
}

// A tool tip set by the owner wins; otherwise the full title is offered, but only while it is cut
// short.
QString PillButton::effectiveToolTip() const {
  if (!toolTip().isEmpty()) return toolTip();
  return isTitleElided() ? text() : QString();
}

bool PillButton::event(QEvent* event) {
  // The title is checked for elision only on tool tip events, as && stops before it for the many
  // other events that pass through here.
  if (answerElidedToolTip(*this, event, event->type() == QEvent::ToolTip && isTitleElided(),
                          text())) {
    return true;
  }
  return HoverTrackingButton::event(event);
}

SegmentedModeControl::SegmentedModeControl(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
}

PillButton* SegmentedModeControl::addSegment(const QString& titleKey, const QString& systemImage,
                                             const QString& objectName,
                                             std::optional<QFont::Weight> symbolWeight) {
  PillLook look = pillLook(PillStyle::segment);
  look.symbolWeight = symbolWeight;
  auto* segment = new PillButton(PillStyle::segment, look, titleKey, systemImage, this);
  segment->setObjectName(objectName);
  // Taken before the append, so it equals the segment's position in segments_, which the click
  // handler reports.
  const int index = static_cast<int>(segments_.size());
  // A click only reports the index. The highlight does not move until setSelectedIndex is called.
  connect(segment, &QAbstractButton::clicked, this,
          [this, index] { Q_EMIT segmentClicked(index); });
  segments_.append(segment);
  layout()->addWidget(segment);
  return segment;
}

// An index outside the range, such as -1, leaves no segment selected. A segment added later is not
// marked until this is called again.
void SegmentedModeControl::setSelectedIndex(int index) {
  selected_ = index;
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setSelected(i == index);
}

}  // namespace ondara::app
