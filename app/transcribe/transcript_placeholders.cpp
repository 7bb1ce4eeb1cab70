#include "app/transcribe/transcript_placeholders.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr double kCardWidth = 62;
constexpr double kCardHeight = 82;
constexpr double kBarWidth = 1.5;
// 9 between the bars and 11 between the dots: the pitches are those gaps plus a shape's width.
constexpr double kBarPitch = kBarWidth + 9;
constexpr double kDotSize = 4;
constexpr double kDotPitch = kDotSize + 11;
constexpr double kDotShift = 62;
constexpr int kDotCount = 5;
// Between the card and each decoration's bars.
constexpr double kCardGap = 14;

QColor inkColor(double opacity) {
  return withOpacity(adaptiveForegroundColor(AppearanceContext::shared().scheme()), opacity);
}

// The width of one decoration's bars.
double barsWidth() {
  return (TranscriptTokenIllustration::barHeights().size() - 1) * kBarPitch + kBarWidth;
}

}  // namespace

const std::array<double, 11>& TranscriptTokenIllustration::barHeights() {
  static const std::array<double, 11> heights{6, 10, 16, 28, 9, 4, 4, 10, 18, 9, 4};
  return heights;
}

TranscriptTokenIllustration::TranscriptTokenIllustration(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("transcribe.transcript.tokenIllustration"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Wide enough for the dots, which lie beyond the bars' outer edges.
QSize TranscriptTokenIllustration::sizeHint() const {
  return {int(std::ceil(2 * (kCardGap + barsWidth() + kDotShift) + kCardWidth)),
          int(kCardHeight) + 2};
}

// The bars and the card: where the width is short, the outer dots are cut off.
QSize TranscriptTokenIllustration::minimumSizeHint() const {
  return {int(std::ceil(2 * (kCardGap + barsWidth()) + kCardWidth)), int(kCardHeight) + 2};
}

void TranscriptTokenIllustration::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const QRectF card(centre.x() - kCardWidth / 2, centre.y() - kCardHeight / 2, kCardWidth,
                    kCardHeight);
  painter.setPen(QPen(inkColor(0.16), 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(continuousRoundedRect(card, 14));
  QFont serif = font();
  serif.setStyleHint(QFont::Serif);
  serif.setFamily(QStringLiteral("serif"));
  painter.setFont(kitFont(serif, 29, QFont::Light));
  painter.setPen(inkColor(0.92));
  painter.drawText(card.translated(0, 2), Qt::AlignCenter,
                   localizedString(QStringLiteral("transcribe.token.label")));

  // The left bars end 14 before the card's left edge, the right ones (mirrored) start 14 after
  // its right edge. x = 0 is a side's outer bar edge, growing towards the card.
  const double width = barsWidth();
  for (const int side : {-1, 1}) {
    painter.save();
    painter.translate(side < 0 ? card.left() - kCardGap - width : card.right() + kCardGap + width,
                      centre.y());
    if (side > 0) painter.scale(-1, 1);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (const double height : barHeights()) {
      painter.setBrush(inkColor(height > 22 ? 0.34 : 0.18));
      painter.drawPath(capsulePath(QRectF(x, -height / 2, kBarWidth, height)));
      x += kBarPitch;
    }
    // The dots start at the bars' outer edge, moved 62 further out.
    painter.setBrush(inkColor(0.14));
    for (int i = 0; i < kDotCount; ++i) {
      painter.drawPath(
          circlePath(QRectF(i * kDotPitch - kDotShift, -kDotSize / 2, kDotSize, kDotSize)));
    }
    painter.restore();
  }
}

TranscribingIndicator::TranscribingIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("transcribe.transcript.transcribing"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignCenter);

  badge_ = new QWidget(this);
  badge_->setFixedSize(56, 56);
  OndaraAnimatedWaveformGlyph::Style style;
  style.width = 30;
  style.height = 26;
  style.barCount = 5;
  style.barWidth = 3.2;
  style.spacing = 3;
  style.speed = 5.2;
  glyph_ = new OndaraAnimatedWaveformGlyph(style, badge_);
  glyph_->setFixedSize(30, 26);
  glyph_->move(13, 15);
  column->addWidget(badge_, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  titleRow->addStretch();
  title_ = plainTextLabel(localizedString(QStringLiteral("transcribe.transcribing_progress")), this,
                          false);
  // The system font stands for the rounded design (no rounded face ships), here and for the
  // percentage below.
  title_->setFont(kitFont(title_->font(), 16, QFont::Bold));
  titleRow->addWidget(title_);
  // Digits in equal cells, so the percentage does not shift as it counts.
  percent_ = new TabularDigitsLabel(this);
  percent_->setFont(kitFont(percent_->font(), 13, QFont::Bold));
  percent_->hide();
  titleRow->addWidget(percent_);
  titleRow->addStretch();
  texts->addLayout(titleRow);
  note_ =
      plainTextLabel(localizedString(QStringLiteral("transcribe.transcript.refresh_note")), this);
  note_->setFont(kitFont(note_->font(), 12, QFont::Medium));
  note_->setAlignment(Qt::AlignHCenter);
  note_->setMaximumWidth(320);
  texts->addWidget(note_, 0, Qt::AlignHCenter);
  column->addLayout(texts);
  restyle();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          &TranscribingIndicator::restyle);
}

QColor TranscribingIndicator::badgeColor(const QColor& accent, bool dark) {
  return withOpacity(accent, dark ? 0.2 : 0.12);
}

void TranscribingIndicator::setPercent(std::optional<int> percent) {
  percent_->setVisible(percent.has_value());
  if (percent) {
    percent_->setText(formatText(localizedString(QStringLiteral("format.percent_int")),
                                 {std::clamp(*percent, 0, 100)}));
  }
}

void TranscribingIndicator::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

void TranscribingIndicator::restyle() {
  const auto& look = AppearanceContext::shared();
  const QColor accent = accentColor(look.theme());
  setContinuousSurface(*badge_, kCapsuleRadius, badgeColor(accent, !look.isLight()),
                       Qt::transparent);
  glyph_->setStyleSheet(QStringLiteral("background: transparent;"));
  glyph_->setTint(accent);
  setTextColor(*percent_, withOpacity(accent, 0.9));
  setTextColor(*note_, tones::secondaryText(look.scheme()));
}

}  // namespace ondara::app
