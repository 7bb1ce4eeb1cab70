/*
 * Paints the waveform and turns pointer drags on the panel around it into seek fractions. The
 * strip holds the input and accent, asks waveformDrawing() for a fresh layout at each paint and
 * only chooses the colours itself. The panel owns the strip as a child widget, places it inside
 * the insets and receives the mouse events. A drag runs from an accepted press through the moves
 * to the release, with dragging_ as the state between them, and leaves through the two callbacks,
 * which may be empty.
 */
#include "app/ui_kit/waveform_strip.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr int kPanelHeight = 42;
constexpr int kLeadingInset = 6;
constexpr int kTrailingInset = 10;
constexpr int kVerticalInset = 7;

QColor bandColor(WaveformBandKind kind, const QColor& accent, bool light) {
  switch (kind) {
    case WaveformBandKind::selected:
      return withOpacity(accent, light ? 0.14 : 0.22);
    case WaveformBandKind::applied:
      // The platform red of the appearance.
      return withOpacity(light ? QColor(255, 59, 48) : QColor(255, 69, 58), light ? 0.10 : 0.16);
    case WaveformBandKind::selectedApplied:
      break;
  }
  // The platform orange of the appearance.
  return withOpacity(light ? QColor(255, 149, 0) : QColor(255, 159, 10), light ? 0.18 : 0.28);
}

QColor barColor(WaveformBarTone tone, const QColor& accent, ColorScheme scheme) {
  switch (tone) {
    case WaveformBarTone::played:
      return accent;
    case WaveformBarTone::streamingBright:
      return withOpacity(accent, 0.95);
    case WaveformBarTone::streamingDim:
      return withOpacity(accent, 0.55);
    case WaveformBarTone::unplayed:
      break;
  }
  // The factor 0.42 dims both ink values alike, to 0.21 and 0.2016, so unplayed bars stay well
  // behind the accent of the played ones.
  return tones::ink(scheme, 0.5 * 0.42, 0.48 * 0.42);
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
  painter.fillPath(continuousRoundedRect(rect, radius), color);
}

}  // namespace

WaveformStrip::WaveformStrip(QWidget* parent)
    : QWidget(parent), accent_(AppearanceContext::shared().themePalette().accent) {
  setObjectName(QStringLiteral("WaveformStrip"));
  // The strip covers most of the panel, so without this attribute it would be the target of
  // presses meant for the panel's scrubbing.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // This only repaints. accent_ was read from the theme once, at construction, and changes through
  // setAccent().
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void WaveformStrip::setInput(WaveformStripInput input) {
  // Equal input causes no repaint, so a caller may pass its whole state on every tick.
  if (input == input_) return;
  input_ = std::move(input);
  update();
}

void WaveformStrip::setAccent(const QColor& accent) {
  if (accent == accent_) return;
  accent_ = accent;
  update();
}

WaveformDrawing WaveformStrip::drawing() const {
  return waveformDrawing(input_, width(), height());
}

void WaveformStrip::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const bool light = scheme == ColorScheme::light;
  const WaveformDrawing plan = drawing();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const WaveformBand& band : plan.bands) {
    fillRounded(painter, band.rect, 4, bandColor(band.kind, accent_, light));
  }
  for (const WaveformBar& bar : plan.bars) {
    fillRounded(painter, bar.rect, 1.5, barColor(bar.tone, accent_, scheme));
  }
  if (plan.playheadX) {
    // The line is centred on playheadX. At progress 0 it spans -1 to 1, and the widget's edge cuts
    // off the left half.
    painter.fillRect(QRectF(*plan.playheadX - 1, 0, 2, height()),
                     tones::ink(scheme, 0.86 * 0.72, 0.96 * 0.72));
  }
}

WaveformPanel::WaveformPanel(QWidget* parent) : QWidget(parent), strip_(new WaveformStrip(this)) {
  setObjectName(QStringLiteral("WaveformPanel"));
  setMinimumWidth(180);
  setFixedHeight(kPanelHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void WaveformPanel::setScrubEnabled(bool enabled) {
  scrubEnabled_ = enabled;
  // Disabling in the middle of a drag drops it without calling onScrubEnded, and enabling again
  // does not resume it: a new press is needed.
  if (!enabled) dragging_ = false;
}

void WaveformPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The strip is narrowed by the insets so that the panel fits its frame; the scrub fraction
  // still runs over the whole width.
  strip_->setGeometry(kLeadingInset, kVerticalInset,
                      std::max(width() - kLeadingInset - kTrailingInset, 0),
                      std::max(height() - 2 * kVerticalInset, 0));
}

void WaveformPanel::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), 12, tones::restFill(scheme), tones::hairline(scheme));
}

void WaveformPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Returning without the base call leaves the event accepted, so a press on a disabled panel
  // stops here, whereas the base handler would ignore it and let the parent have it.
  if (!scrubEnabled_) return;
  // The rounded panel is the hit shape: its cut corners take no press.
  const QPainterPath shape =
      continuousRoundedRect(QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 12);
  if (!shape.contains(event->position())) return QWidget::mousePressEvent(event);
  dragging_ = true;
  reportChange(event->position().x());
}

void WaveformPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !scrubEnabled_) return;
  reportChange(event->position().x());
}

void WaveformPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (!dragging_) return;
  // Cleared before the callback, so code run by onScrubEnded already finds the drag finished.
  dragging_ = false;
  if (scrubEnabled_ && onScrubEnded) onScrubEnded();
}

void WaveformPanel::reportChange(double x) {
  // The panel's width is used, not the strip's. In a panel 400 wide, x = 100 gives 0.25, while the
  // strip, 384 wide, draws that playhead at 6 + 96 = 102.
  if (onScrubChanged) onScrubChanged(waveformScrubFraction(x, width()));
}

}  // namespace ondara::app
