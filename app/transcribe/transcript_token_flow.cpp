// The painted token flow of a timeline row: layout, looks, help and the click and rubber-band
// selection of its tokens.
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/transcribe/logic/transcript_text_run.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

const QColor kTokenRemovalRed = QColor::fromRgbF(0.96f, 0.28f, 0.36f);

// Only untimed whitespace counts as blank; a timed unit whose text is blank still gets the wider
// inset and the outline of an ordinary token.
bool isBlankTimelineToken(const TranscriptTimelineToken& token) {
  return !token.timedUnit && token.text.trimmed().isEmpty();
}

}  // namespace

TranscriptTokenFlow::TranscriptTokenFlow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TranscriptTokenFlow"));
  setCursor(Qt::IBeamCursor);
  setMouseTracking(true);
}

// Replaces the whole state and lays it out at once for the present width; updateGeometry() is
// needed because the height depends on how the new tokens wrap. The press point and the running
// drag are left alone, so new tokens or selections that arrive in the middle of a drag do not end
// it.
void TranscriptTokenFlow::setTokens(const QList<TranscriptTimelineToken>& tokens,
                                    const std::set<qint64>& selectedUnitIDs,
                                    const std::set<QString>& selectedTextTokenIDs, bool isRemoved,
                                    bool areMutationsDisabled) {
  tokens_ = tokens;
  selectedUnitIDs_ = selectedUnitIDs;
  selectedTextTokenIDs_ = selectedTextTokenIDs;
  isRemoved_ = isRemoved;
  areMutationsDisabled_ = areMutationsDisabled;
  relayout();
  updateGeometry();
  update();
}

void TranscriptTokenFlow::setRowHovered(bool hovered) {
  if (hovered == rowHovered_) return;
  rowHovered_ = hovered;
  update();
}

// Covers only the two stored sets: a removed row, whose tokens all read as selected in
// isTokenSelected(), adds nothing here.
std::set<QString> TranscriptTokenFlow::currentSelection() const {
  std::set<QString> selection = selectedTextTokenIDs_;
  for (const QString& id : unitTokenIDs(selectedUnitIDs_)) selection.insert(id);
  return selection;
}

// Removal overrides both sets, which makes paintEvent() strike through the complete row. Otherwise
// a timed token is looked up by its unit id and an untimed one by its token id.
bool TranscriptTokenFlow::isTokenSelected(const TranscriptTimelineToken& token) const {
  if (isRemoved_) return true;
  if (token.timedUnit) return selectedUnitIDs_.count(token.timedUnit->unitID) != 0;
  return selectedTextTokenIDs_.count(token.id) != 0;
}

// Sizes are measured in the same font that paintEvent() sets, or the drawn text would not fit its
// rectangle. With a font height of 15, a timed token of advance 20 takes 26 × 19, and an untimed
// space of advance 4 takes 6 × 17.
QList<QSizeF> timelineTokenSizes(const QList<TranscriptTimelineToken>& tokens, const QFont& font) {
  const QFontMetricsF metrics(timelineTokenFont(font));
  QList<QSizeF> sizes;
  for (const auto& token : tokens) {
    const double insetX = isBlankTimelineToken(token) ? 1 : 3;
    const double insetY = token.timedUnit ? 2 : 1;
    sizes.append(
        QSizeF(metrics.horizontalAdvance(token.text) + 2 * insetX, metrics.height() + 2 * insetY));
  }
  return sizes;
}

QList<QSizeF> TranscriptTokenFlow::tokenSizes() const { return timelineTokenSizes(tokens_, font()); }

// Keeps two views of one layout: rects_ runs parallel to tokens_ for painting and hit-testing,
// while frames_ is keyed by id for the drag selection. Should two tokens share an id, frames_
// holds the later rectangle only. The width is at least 1, so a flow not yet sized can be laid out
// too.
void TranscriptTokenFlow::relayout() {
  rects_ = TranscriptTokenWrapLayout{}.placements(tokenSizes(), std::max(1, width()));
  frames_.clear();
  for (qsizetype i = 0; i < tokens_.size() && i < rects_.size(); ++i) {
    frames_[tokens_[i].id] = rects_[i];
  }
}

// Measures for a width without touching the placed rectangles; rounding up keeps a fractional last
// line from being cut off.
int TranscriptTokenFlow::heightForWidth(int width) const {
  return int(std::ceil(TranscriptTokenWrapLayout{}.sizeThatFits(tokenSizes(), width).height()));
}

QSize TranscriptTokenFlow::sizeHint() const {
  // A flow narrower than 200 is measured at 200, matching the hinted width; a wider one is
  // measured at its real width.
  return {200, heightForWidth(std::max(width(), 200))};
}

void TranscriptTokenFlow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void TranscriptTokenFlow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(timelineTokenFont(font()));
  const bool light = currentSchemeIsLight();
  for (qsizetype i = 0; i < tokens_.size() && i < rects_.size(); ++i) {
    const auto& token = tokens_[i];
    // Half a unit inwards on each side keeps the 1-wide outline inside the token's rectangle.
    const QRectF rect = rects_[i].adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = isTokenSelected(token);
    QColor fill;
    QColor outline;
    if (selected) {
      fill = withAlpha(kTokenRemovalRed, light ? 0.16 : 0.26);
      outline = withAlpha(kTokenRemovalRed, light ? 0.38 : 0.62);
    } else if (!isBlankTimelineToken(token)) {
      fill = currentInk(rowHovered_ ? 0.04 : 0.018);
      outline = currentInk(rowHovered_ ? 0.08 : 0.03);
    } else {
      // Blank tokens have no outline, and their faint fill is there only while the row is hovered.
      fill = currentInk(rowHovered_ ? 0.025 : 0);
      outline = Qt::transparent;
    }
    painter.setBrush(fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(continuousRoundedRect(rect, 5));
    const QColor text = selected || token.timedUnit ? review_look::primaryText()
                                                    : review_look::secondaryText();
    painter.setPen(text);
    painter.drawText(rects_[i], Qt::AlignCenter, token.text);
    if (selected) {
      const QFontMetricsF metrics(painter.font());
      const double width = metrics.horizontalAdvance(token.text);
      // The strike line spans the text alone, not the insets: text 20 wide centred at x = 50 is
      // struck from 40 to 60.
      const double y = rects_[i].center().y() + 0.5;
      const double x = rects_[i].center().x() - width / 2;
      painter.setPen(QPen(kTokenRemovalRed, 1));
      painter.drawLine(QPointF(x, y), QPointF(x + width, y));
    }
  }
}

std::optional<QString> TranscriptTokenFlow::tokenAt(QPointF point) const {
  for (qsizetype i = 0; i < tokens_.size() && i < rects_.size(); ++i) {
    if (rects_[i].contains(point)) return tokens_[i].id;
  }
  return std::nullopt;
}

QString TranscriptTokenFlow::helpText(QPointF point) const {
  for (qsizetype i = 0; i < tokens_.size() && i < rects_.size(); ++i) {
    if (!rects_[i].contains(point)) continue;
    // An untimed token gives an empty text, which hides any help still showing.
    if (!tokens_[i].timedUnit) return {};
    return localizedString(timelineTimingHelpKey(tokens_[i].timingOrigin));
  }
  return {};
}

// The help answers here, so that the row's own help stays over its time column.
bool TranscriptTokenFlow::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  showTimelineHelp(*this, *help, helpText(help->pos()));
  return true;
}

void TranscriptTokenFlow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressPoint_ = event->position();
  dragging_ = false;
  // Accepting the press keeps it from the row beneath; whether it becomes a click or a drag is
  // settled by the later move and release.
  event->accept();
}

void TranscriptTokenFlow::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking also delivers moves without a button down; those go on to the base class.
  if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const QPointF delta = event->position() - *pressPoint_;
  // The threshold applies only until the drag begins: a move of (2, 2) is about 2.83 and still a
  // click, (3, 0) starts a drag, and coming back closer afterwards does not undo it.
  if (!dragging_ && std::hypot(delta.x(), delta.y()) < kTimelineDragMinimum) return;
  // Set before the check below, so that dragging over a removed or locked row is not taken for a
  // click on release.
  dragging_ = true;
  if (areMutationsDisabled_ || isRemoved_) return;
  // The row is selected before the first step goes out; the frames and the selection are read
  // after that call, so they include whatever it changed.
  if (!drag_.isActive()) callAction(actions_.onSelect);
  const auto step = drag_.update(*pressPoint_, event->position(), frames_, currentSelection());
  if (step) callAction(actions_.onApplyTokenSelection, step->select, step->deselect);
}

void TranscriptTokenFlow::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressPoint_) return QWidget::mouseReleaseEvent(event);
  const bool wasDrag = dragging_;
  const QPointF point = *pressPoint_;
  // The gesture's state is cleared before any action runs, since an action may lead back into this
  // widget. The hit test uses the press point, so a slight slip before release still toggles the
  // token first pressed.
  pressPoint_.reset();
  dragging_ = false;
  drag_.end();
  if (wasDrag) return;
  // A click: the token under the pointer toggles; elsewhere the row is selected.
  if (const auto token = tokenAt(point)) {
    // With mutations disabled, a click on a token does nothing at all; it does not fall back to
    // selecting the row.
    if (!areMutationsDisabled_) callAction(actions_.onToggleToken, *token);
  } else {
    callAction(actions_.onSelect);
  }
}

}  // namespace ondara::app
