/*
 * Paints the setup bar's two buttons by hand and gives any widget a drawn opacity. Setters store a
 * plain value, return early when it is unchanged and otherwise ask for a repaint; the paint code
 * then derives symbol, title and positions from the stored state. Clicks go to the callback given
 * at construction. Sizes are repeated between sizeHint(), placeGlyph() and paintEvent(), so a
 * change to one of them has to be carried to the others.
 */
#include "app/transcribe/transcribe_controls.hpp"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

QColor adaptiveContrast() {
  return currentColorScheme() == ColorScheme::dark ? Qt::white : Qt::black;
}

// The title's font for `width`: 13 points, shrinking to no less than 0.82 of that (letters
// drawn a little closer) before the text is cut.
// No rounded face ships with the application: the system font stands for the rounded design
// (here and for the percentage).
QFont fittedTitleFont(const QFont& base, const QString& text, int width) {
  // A title 200 wide in a width of 180 is drawn at 13 × 0.9 = 11.7. For a width of 100 the factor
  // stops at 0.82, the letters close up to 97 %, and the caller elides what still does not fit. An
  // empty text returns early, before the division.
  QFont font = kitFont(base, 13, QFont::Bold);
  const double natural = QFontMetricsF(font).horizontalAdvance(text);
  if (natural <= width || natural <= 0) return font;
  font = kitFont(base, 13 * std::max(0.82, width / natural), QFont::Bold);
  if (QFontMetricsF(font).horizontalAdvance(text) > width) {
    font.setLetterSpacing(QFont::PercentageSpacing, 97);
  }
  return font;
}

}  // namespace

void setDrawnOpacity(QWidget& widget, double opacity) {
  // The widget owns its effect, so setting null or another effect deletes the old one. An effect
  // of a different kind is replaced below 1 and left alone at 1, and drawnOpacity() reads it as 1.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  if (opacity >= 1) {
    if (effect != nullptr) widget.setGraphicsEffect(nullptr);
    return;
  }
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

double drawnOpacity(const QWidget& widget) {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1.0;
}

// -- Source playback button

TranscriptionSourcePlaybackButton::TranscriptionSourcePlaybackButton(std::function<void()> action,
                                                                     QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("transcribe.source.playPause"));
  setAccessibleName(localizedString(QStringLiteral("speech.action.play")));
  setFixedSize(30, 30);
  setFocusPolicy(Qt::NoFocus);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12});
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void TranscriptionSourcePlaybackButton::setPreviewing(bool previewing) {
  if (previewing_ == previewing) return;
  previewing_ = previewing;
  setAccessibleName(localizedString(previewing ? QStringLiteral("speech.action.pause")
                                               : QStringLiteral("speech.action.play")));
  update();
}

QString TranscriptionSourcePlaybackButton::symbolName() const {
  return previewing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

void TranscriptionSourcePlaybackButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The radius of 14 is the one hitButton() tests, so presses match the painted shape.
  paintRoundedSurface(painter, QRectF(rect()), 14, withOpacity(currentAccentColor(), 0.12),
                      Qt::transparent);
  const QPixmap icon = symbolPixmap(symbolName(), 12, currentAccentColor(), QFont::Bold);
  painter.drawPixmap((width() - 12) / 2, (height() - 12) / 2, icon);
}

bool TranscriptionSourcePlaybackButton::hitButton(const QPoint& pos) const {
  return pressInsideRounded(*this, 14, pos);
}

// -- Transcribe button

TranscribeButton::TranscribeButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      glyph_(new OndaraAnimatedWaveformGlyph({Qt::white, 22, 18, 5, 2.4, 2.4, 5.2}, this)) {
  setObjectName(QStringLiteral("transcribe.submit"));
  setFocusPolicy(Qt::NoFocus);
  // Lets presses on the glyph reach the button beneath it.
  glyph_->setAttribute(Qt::WA_TransparentForMouseEvents);
  glyph_->setFixedSize(22, 18);
  setDrawnOpacity(*glyph_, 0.94);
  glyph_->hide();
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.04, 0, 1.0, 0});
  pointingCursor(*this);
  setText(titleText());
  // The same callback runs in both states, so the receiver has to tell a start from a cancel.
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QString TranscribeButton::titleText() const {
  return localizedString(transcribing_ ? QStringLiteral("transcribe.transcribing")
                                       : QStringLiteral("transcribe.action.transcribe"));
}

void TranscribeButton::setTranscribing(bool transcribing) {
  if (transcribing_ == transcribing) return;
  transcribing_ = transcribing;
  glyph_->setVisible(transcribing);
  setText(titleText());
  placeGlyph();
  // sizeHint() depends on the state, so the layout has to ask again.
  updateGeometry();
  update();
}

QSize TranscribeButton::sizeHint() const {
  const int title = QFontMetrics(kitFont(font(), 13, QFont::Bold)).height();
  int label = std::max(13, title);
  if (transcribing_) {
    const QFont small = kitFont(font(), 11, QFont::Bold);
    // The tallest of glyph (18), title, percentage and cancel mark (14) counts. With a title 16
    // high and a percentage no higher than 18, the button is 16 + 18 = 34 high when idle and 18 +
    // 18 = 36 while transcribing.
    label = std::max({18, title, QFontMetrics(small).height(), 14});
  }
  return {320, label + 2 * 9};
}

void TranscribeButton::setPercentText(std::optional<QString> text) {
  if (percentText_ == text) return;
  percentText_ = std::move(text);
  update();
}

void TranscribeButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  placeGlyph();
}

bool TranscribeButton::hitButton(const QPoint& pos) const {
  return pressInsideRounded(*this, 14, pos);
}

// The 12 is paintEvent()'s side padding while transcribing, and the title there starts after the
// glyph's width of 22; the three must agree.
void TranscribeButton::placeGlyph() { glyph_->move(12, (height() - 18) / 2); }

void TranscribeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tint = currentAccentColor();
  QLinearGradient gradient(rect().topLeft(), rect().topRight());
  gradient.setColorAt(0, tint);
  gradient.setColorAt(1, withOpacity(tint, transcribing_ ? 0.78 : 0.84));
  painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), gradient);

  const int horizontal = transcribing_ ? 12 : 16;
  const int spacing = transcribing_ ? 7 : 10;
  painter.setPen(Qt::white);
  if (!transcribing_) {
    // Icon and title centred together.
    const int iconSize = 13;
    const QFont title =
        fittedTitleFont(font(), text(), width() - 2 * horizontal - iconSize - spacing);
    const QFontMetrics titleMetrics(title);
    const int textWidth = titleMetrics.horizontalAdvance(text());
    const int total = iconSize + spacing + textWidth;
    // Icon and title are centred by the uncut text width. When that is too wide, they start at the
    // padding and the title is elided.
    int x = std::max(horizontal, (width() - total) / 2);
    painter.drawPixmap(x, (height() - iconSize) / 2,
                       symbolPixmap(QStringLiteral("waveform"), iconSize, Qt::white, QFont::Bold));
    x += iconSize + spacing;
    painter.setFont(title);
    const QRect textRect(x, 0, width() - x - horizontal, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textRect.width()));
    return;
  }
  // Glyph, title, percentage, then the cancel mark at the trailing end.
  int x = horizontal + 22 + spacing;
  const int markSize = 14;
  const int markX = width() - horizontal - markSize;
  // In a button 320 wide the mark sits at 294 and the title starts at 41, which leaves it 294 - 41
  // - 4 = 249.
  const QFont title = fittedTitleFont(font(), text(), markX - x - 4);
  const QFontMetrics titleMetrics(title);
  painter.setFont(title);
  const int titleWidth = std::min(titleMetrics.horizontalAdvance(text()), markX - x - 4);
  painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(text(), Qt::ElideRight, titleWidth));
  x += titleWidth + spacing;
  if (percentText_) {
    // Digits in equal cells, so the percentage does not shift as it counts.
    const QFont small = kitFont(font(), 11, QFont::Bold);
    const QFontMetricsF smallMetrics(small);
    painter.save();
    // The title has priority over the percentage, which gets what is left before the mark. A title
    // that fills its room leaves a clip width of 0, and no digits show.
    painter.setClipRect(QRect(x, 0, std::max(0, markX - x - 4), height()));
    painter.setFont(small);
    painter.setPen(withOpacity(adaptiveContrast(), 0.82));
    // The point is the text's baseline, hence the ascent added to the centred top.
    drawTabularDigitsText(
        painter, QPointF(x, (height() - smallMetrics.height()) / 2.0 + smallMetrics.ascent()),
        *percentText_);
    painter.restore();
  }
  // The mark is only painted: a press on it is a press on the whole button.
  painter.drawPixmap(markX, (height() - markSize) / 2,
                     symbolPixmap(QStringLiteral("xmark.circle.fill"), markSize,
                                  withOpacity(adaptiveContrast(), 0.92), QFont::Bold));
}

}  // namespace ondara::app
