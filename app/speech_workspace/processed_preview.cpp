/*
 * Draws and positions the preview of the processed text over the bottom of the composer's editor.
 * The pill and the panel are separate widgets that paint their own translucent surface under child
 * labels, with colours read from the current scheme at each paint. The placement object watches
 * the editor and both widgets through an event filter and sets their geometry by hand, since no
 * layout holds them. The panel is larger than it looks: its clear shadow margin counts in its size
 * hint, and place() has to offset it.
 */
#include "app/speech_workspace/processed_preview.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// One key serves the pill's accessible name, its visible title and the panel's title, so the three
// stay the same text.
constexpr char kTitleKey[] = "speech.composer.processed_preview";

// The thin material under the pill and the panel: the window backdrop, slightly see-through.
QColor materialFill() { return withAlpha(backdropColor(currentColorScheme()), 0.86); }

QColor lightBorder(double darkOpacity, double lightOpacity) {
  return withAlpha(Qt::white, currentSchemeIsLight() ? lightOpacity : darkOpacity);
}

}  // namespace

ProcessedPreviewPill::ProcessedPreviewPill(QWidget* parent) : HoverTrackingButton(parent) {
  setAccessibleName(localizedString(kTitleKey));
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::capsule(), 0.03, 0, 1.0, 0});
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(6);
  const int side = designPixelSize(12);
  row->addWidget(followingSymbolMark(QStringLiteral("wand.and.stars"), side, QFont::Normal,
                                     currentAccentColor, this));
  auto* title =
      followingTextLabel(localizedString(kTitleKey), 12, QFont::DemiBold, currentAccentColor, this);
  title->setObjectName(QStringLiteral("speechProcessedPreviewPillTitle"));
  row->addWidget(title);
  row->addWidget(followingSymbolMark(QStringLiteral("chevron.up"), side, QFont::Normal,
                                     currentAccentColor, this));
  // Lets mouse events pass through the marks and the title to the button, so hitButton decides on
  // the whole capsule. The loop must follow the last addWidget, because findChildren sees only
  // children that already exist.
  for (QWidget* child : findChildren<QWidget*>()) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

// The hint comes from the row set up in the constructor, so place() gives the pill the width of
// its symbols and title.
QSize ProcessedPreviewPill::sizeHint() const { return layout()->sizeHint(); }

bool ProcessedPreviewPill::hitButton(const QPoint& pos) const {
  return insideCapsuleShape(*this, pos);
}

void ProcessedPreviewPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(rect());
  // A corner radius of half the height makes the rectangle a capsule, the same shape that
  // hitButton tests.
  paintRoundedSurface(painter, area, area.height() / 2, materialFill(), lightBorder(0.08, 0.22));
}

ProcessedPreviewPanel::ProcessedPreviewPanel(QWidget* parent) : QFrame(parent) {
  // The surface sits inside a clear margin that holds its shadow (the fades replace any
  // graphics effect, so the shadow is painted).
  auto* column = new QVBoxLayout(this);
  // With a shadow margin of 16 the content starts 28 from the widget's sides and 26 from its top
  // and bottom, which is 12 and 10 inside the drawn surface.
  column->setContentsMargins(kShadowMargin + 12, kShadowMargin + 10, kShadowMargin + 12,
                             kShadowMargin + 10);
  column->setSpacing(8);
  header_ = new QHBoxLayout();
  QHBoxLayout* header = header_;
  header->setSpacing(8);
  header->addWidget(followingSymbolMark(QStringLiteral("wand.and.stars"), designPixelSize(12),
                                        QFont::Normal, currentAccentColor, this));
  auto* title =
      followingTextLabel(localizedString(kTitleKey), 12, QFont::DemiBold, currentStrongText, this);
  title->setObjectName(QStringLiteral("speechProcessedPreviewTitle"));
  header->addWidget(title);
  header->addStretch(1);
  auto* note = followingTextLabel(localizedString("speech.composer.processed_note"), 11,
                                  QFont::Normal, currentSecondaryText, this);
  note->setObjectName(QStringLiteral("speechProcessedPreviewNote"));
  header->addWidget(note);
  column->addLayout(header);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("speechProcessedPreviewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Caps the body's height so that a long text scrolls instead of making the panel grow up over
  // the editor.
  scroll->setMaximumHeight(42);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  text_ = followingTextLabel(QString(), 13, QFont::Normal, currentMutedText, scroll, true);
  text_->setObjectName(QStringLiteral("speechProcessedPreviewText"));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scroll->setWidget(text_);
  // The panel's own surface shows through the body (setWidget fills it).
  text_->setAutoFillBackground(false);
  column->addWidget(scroll);
}

void ProcessedPreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF surface =
      QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  // A soft shadow of radius 10, 6 below: rings fading outwards.
  const double strength = currentSchemeIsLight() ? 0.08 : 0.18;
  painter.setPen(Qt::NoPen);
  constexpr int kRings = 10;
  for (int ring = kRings; ring >= 1; --ring) {
    const double spread = ring;
    // The rings are filled shapes painted from the largest inwards, so their alphas add up towards
    // the surface. In a dark scheme ring 10 has 0.18 × 0.2 × 0.1 = 0.0036 and ring 1 has 0.036.
    // The largest ring reaches 10 + 6 = 16 below the surface, exactly kShadowMargin; a wider
    // spread or offset would be cut off by the widget's edge.
    const double alpha = strength * 2.0 / kRings * (1.0 - double(ring - 1) / kRings);
    painter.setBrush(withAlpha(Qt::black, alpha));
    painter.drawPath(continuousRoundedRect(
        surface.translated(0, 6).adjusted(-spread, -spread, spread, spread), 8 + spread));
  }
  paintRoundedSurface(painter, surface, 8, materialFill(), lightBorder(0.08, 0.24));
}

// The editor owns this object as its QObject parent. The pill and the panel may be destroyed
// earlier; their QPointers then become null and place() does nothing.
ProcessedPreviewPlacement::ProcessedPreviewPlacement(QWidget& editor, QWidget& pill, QWidget& panel)
    : QObject(&editor), editor_(&editor), pill_(&pill), panel_(&panel) {
  editor.installEventFilter(this);
  pill.installEventFilter(this);
  panel.installEventFilter(this);
}

// Resize and move count for the editor alone, because place() itself moves and resizes the other
// two and would otherwise call itself again. Their show and layout requests do count, since those
// can follow a new size hint. Events are passed on, not consumed.
bool ProcessedPreviewPlacement::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
      if (watched == editor_) place();
      break;
    case QEvent::Show:
    case QEvent::LayoutRequest:
      if (watched != editor_) place();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void ProcessedPreviewPlacement::place() {
  if (!editor_ || !pill_ || !panel_) return;
  // Over the bottom edge of the editor, or of the editor's area when that area is their parent.
  const QRect editor =
      editor_ == pill_->parentWidget() ? editor_->rect() : editor_->geometry();
  // For an editor 600 wide and 300 high at the origin, room is 600 - 28 = 572 and bottom is 300 -
  // 14 = 286. The + 1 is needed because QRect::bottom() is the last row inside the rectangle.
  const int room = std::max(0, editor.width() - 2 * kProcessedPreviewInset);
  const int bottom = editor.bottom() + 1 - kProcessedPreviewInset;
  const QSize pillSize(std::min(pill_->sizeHint().width(), room), pill_->sizeHint().height());
  pill_->setGeometry(editor.left() + (editor.width() - pillSize.width()) / 2,
                     bottom - pillSize.height(), pillSize.width(), pillSize.height());
  // The panel's clear shadow margin lies outside the inset.
  const int margin = ProcessedPreviewPanel::kShadowMargin;
  const int panelHeight = panel_->sizeHint().height();
  // In the same example the widget starts at 14 - 16 = -2 and is 572 + 32 = 604 wide, so its drawn
  // surface runs from 14 to 586. Adding the margin to bottom likewise puts the surface's lower
  // edge, not the widget's, at 286.
  panel_->setGeometry(editor.left() + kProcessedPreviewInset - margin,
                      bottom + margin - panelHeight, room + 2 * margin, panelHeight);
  // Raised in this order, the panel covers the pill where they overlap, and both stay above the
  // editor.
  pill_->raise();
  panel_->raise();
}

}  // namespace ondara::app
