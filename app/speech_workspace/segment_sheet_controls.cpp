/*
 * Builds and paints the small widgets of a segment sheet: texts cut to a number of lines,
 * captioned fields and editors, a pull-down menu, buttons, a stepper and a disclosure header with
 * the room it heads. Menu and stepper report a choice through the callback given at construction,
 * and the stepper also keeps its own value. The disclosure header and the room do not know each
 * other, so the caller has to pass an opened or closed state to both. Sizes are computed from the
 * same paddings and symbol sizes that painting uses, so a changed number in one place has to be
 * followed in the others.
 */
#include "app/speech_workspace/segment_sheet_controls.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>
#include <cmath>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

constexpr QChar kEllipsis(0x2026);

// The lines `text` takes at `width`, wrapped at words as a label wraps it; every line break
// starts a new one, and a word wider than the width counts for the lines it would fill.
int lineCount(const QString& text, const QFont& font, int width) {
  int count = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The default wrap mode breaks only between words, so an overlong word stays on one
      // overflowing line and its width is divided instead: 250 at a width of 100 counts as 3
      // lines. The small subtraction keeps a rounding error on an exactly full line from adding
      // another one.
      lines += std::max(1, static_cast<int>(std::ceil(line.naturalTextWidth() / width - 1e-6)));
    }
    layout.endLayout();
    // An empty paragraph still takes a line, so "a\n\nb" counts as 3.
    count += std::max(1, lines);
  }
  return count;
}

// The first `count` characters of `text` kept, split around the ellipsis as `mode` says.
QString kept(const QString& text, qsizetype count, Qt::TextElideMode mode) {
  // Any mode but the middle one cuts at the end. Trimming drops the space or line break that would
  // otherwise stand before the ellipsis.
  if (mode != Qt::ElideMiddle) return text.left(count).trimmed() + kEllipsis;
  // An odd count gives its extra character to the head: 5 keeps 3 in front and 2 behind. A count
  // of 0 leaves the ellipsis alone.
  const qsizetype head = (count + 1) / 2;
  return text.left(head) + kEllipsis + text.right(count - head);
}

// The upper case is applied to the looked-up text, not to the key, which has to reach the lookup
// unchanged.
QLabel* captionLabel(const QString& titleKey, QWidget* parent) {
  auto* caption = followingTextLabel(localizedString(titleKey).toUpper(), 10, QFont::Bold,
                                     currentSecondaryText, parent);
  caption->setObjectName(QStringLiteral("segmentDetailCaption"));
  return caption;
}

QColor valueColor() { return tones::ink(currentColorScheme(), 0.7, 0.66); }

}  // namespace

// Finds the cut by a binary search over the number of kept characters, measuring each candidate
// with its ellipsis in place. The search relies on more characters not taking fewer lines.
QString lineLimitedText(const QString& text, const QFont& font, int width, int maxLines,
                        Qt::TextElideMode mode) {
  // A label without a layout yet can report a width of 0, and lineCount divides by it.
  width = std::max(1, width);
  if (lineCount(text, font, width) <= maxLines) return text;
  // The most characters that fit with the ellipsis.
  qsizetype low = 0;
  // The full length is a candidate too, because trimming can make it fit: "a\n\n" takes 3 lines,
  // but with a limit of 2 and a cut at the end all 3 characters are kept and shown as "a…".
  qsizetype high = text.size();
  while (low < high) {
    // Rounded up so that the range always shrinks: with low 3 and high 4 it tries 4, while
    // rounding down would try 3 again and again without end.
    const qsizetype middle = (low + high + 1) / 2;
    if (lineCount(kept(text, middle, mode), font, width) <= maxLines) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // low is the largest count found to fit, or 0 when none did, which returns the ellipsis alone
  // even if that is still too tall.
  return kept(text, low, mode);
}

// Starts with the whole text, since the width is not known yet; the first resize shortens it. A
// limit below 1 is raised to 1.
LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, Qt::TextElideMode mode,
                                   QWidget* parent)
    : QLabel(parent), whole_(text), maxLines_(std::max(1, maxLines)), mode_(mode) {
  // Plain text keeps markup in the value from being interpreted, so what is shown is also what
  // lineCount measures.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setText(whole_);
}

void LineLimitedLabel::setWholeText(const QString& text) {
  whole_ = text;
  setText(whole_);
  // Cleared here because shorten() returns early when the new text fits, and would leave the
  // tooltip of the previous text in place.
  setToolTip(QString());
  shorten();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  shorten();
}

// Cuts from whole_ each time, never from the text on show, so a label that grows wider gets its
// characters back.
void LineLimitedLabel::shorten() {
  const QString shown = lineLimitedText(whole_, font(), contentsRect().width(), maxLines_, mode_);
  // Setting a text asks for a new layout, which can resize the label and come back here; stopping
  // on an unchanged text ends that circle.
  if (shown == text()) return;
  setText(shown);
  setToolTip(shown == whole_ ? QString() : whole_);
}

QWidget* segmentDetailField(const QString& titleKey, const QString& value, QWidget* parent) {
  auto* field = new QWidget(parent);
  field->setObjectName(QStringLiteral("segmentDetailField"));
  auto* layout = new QVBoxLayout(field);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(captionLabel(titleKey, field));
  // Cutting in the middle keeps both the start and the end of a long value readable; the tooltip
  // holds the rest.
  auto* shown = new LineLimitedLabel(value, 2, Qt::ElideMiddle, field);
  shown->setObjectName(QStringLiteral("segmentDetailValue"));
  // With the horizontal hint ignored, a long value is shortened to the width its column has
  // instead of pushing the column wider.
  shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  shown->setFont(kitFont(shown->font(), 12, QFont::Medium));
  followTextColor(*shown, valueColor);
  layout->addWidget(shown);
  return field;
}

QWidget* segmentDetailTextBox(const QString& titleKey, const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("segmentDetailTextBox"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(captionLabel(titleKey, box));
  auto* shown = new LineLimitedLabel(text, 5, Qt::ElideRight, box);
  shown->setObjectName(QStringLiteral("segmentDetailText"));
  shown->setFont(kitFont(shown->font(), 12, QFont::Normal));
  // The colour is written into the style sheet as text, so the sheet has to be built again for
  // another appearance. The padding is repeated with it because setting a sheet replaces the
  // previous one whole.
  followAppearance(*shown, [shown] {
    shown->setStyleSheet(
        QStringLiteral("QLabel { color: %1; padding: 9px; }").arg(styleSheetColor(valueColor())));
  });
  setContinuousSurface(*shown, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.035), Qt::transparent};
  });
  shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(shown);
  return box;
}

// The selection is read only while the entries are built, and picking an entry changes neither the
// check nor the label. If no option has the selected value, no entry is checked.
SegmentSheetMenu::SegmentSheetMenu(QList<Option> options, const QString& selection,
                                   const QString& label,
                                   std::function<void(const QString&)> onSelect, QWidget* parent)
    : HoverTrackingButton(parent), label_(label), menu_(new QMenu(this)) {
  setAccessibleName(label);
  setFont(kitFont(font(), 12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(8));
  for (const auto& [value, title] : options) {
    auto* item = new QWidgetAction(menu_);
    // The title as it stands: an "&" in it is no mnemonic.
    item->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setProperty("value", value);
    // The current value's item carries the check; the menu itself never writes the value.
    const bool checked = value == selection;
    if (checked) item->setProperty("symbol", QStringLiteral("checkmark"));
    auto* entry = new CheckedMenuEntry(*item, title, checked, QFont::Normal, *menu_);
    entry->setObjectName(QStringLiteral("segmentSheetMenuEntry"));
    item->setDefaultWidget(entry);
    menu_->addAction(item);
    // Each action holds its own copy of the callback and value, since the loop variables are gone
    // when it fires. Picking the entry already checked reports its value as well.
    connect(item, &QAction::triggered, this, [onSelect, value] {
      if (onSelect) onSelect(value);
    });
  }
  // Opens at the button's lower left corner. popup() returns at once, so the choice arrives later
  // through the entry's action.
  connect(this, &QAbstractButton::clicked, this,
          [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
}

namespace {
// The label and the chevron are 8 apart from the flexible space between them, itself at least 8.
constexpr int kMenuLabelGap = 8 + 8 + 8;
}  // namespace

// What is left for the label after both side paddings, the chevron and the gap: with a chevron of
// 10, a width of 260 leaves 260 - 11 - 11 - 10 - 24 = 204.
QRect SegmentSheetMenu::labelRect() const {
  const int chevron = designPixelSize(10);
  return rect().adjusted(11, 0, -(11 + chevron + kMenuLabelGap), 0);
}

QString SegmentSheetMenu::shownLabel() const {
  return fontMetrics().elidedText(label_, Qt::ElideMiddle, std::max(0, labelRect().width()));
}

// Adds up the same parts that labelRect() takes away, so at the hinted width the label is shown
// uncut.
QSize SegmentSheetMenu::sizeHint() const {
  const int content =
      11 + fontMetrics().horizontalAdvance(label_) + kMenuLabelGap + designPixelSize(10) + 11;
  return {std::max(260, content), fontMetrics().height() + 16};
}

// Does not depend on the label: a long one may be squeezed down to 260 and is then elided in the
// middle.
QSize SegmentSheetMenu::minimumSizeHint() const { return {260, fontMetrics().height() + 16}; }

// Clicks in the cut-off corners are not taken. The radius of 8 is the one used for painting and
// for the hover effect.
bool SegmentSheetMenu::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, 8);
}

void SegmentSheetMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call, so surface, label and chevron fade together.
  if (!isEnabled()) painter.setOpacity(0.45);
  paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.045), Qt::transparent);
  painter.setPen(tones::ink(currentColorScheme(), 0.86, 0.96));
  painter.drawText(labelRect(), Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
  const int side = designPixelSize(10);
  const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.up.chevron.down"), side,
                                      currentSecondaryText(), QFont::Bold);
  painter.drawPixmap(QPoint(width() - 11 - side, (height() - side) / 2), chevron);
}

// Takes an editor made by the caller and moves it into the surface, so it is then deleted together
// with the returned field.
QWidget* segmentSheetTextEditor(const QString& titleKey, QPlainTextEdit* editor, int minHeight,
                                QWidget* parent) {
  auto* field = new QWidget(parent);
  field->setObjectName(QStringLiteral("segmentEditorField"));
  auto* layout = new QVBoxLayout(field);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* caption =
      followingTextLabel(localizedString(titleKey), 12, QFont::Bold, currentSecondaryText, field);
  caption->setObjectName(QStringLiteral("segmentEditorCaption"));
  layout->addWidget(caption);
  auto* surface = new QFrame(field);
  surface->setObjectName(QStringLiteral("segmentEditorSurface"));
  setContinuousSurface(*surface, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.035), Qt::transparent};
  });
  auto* inner = new QVBoxLayout(surface);
  inner->setContentsMargins(8, 8, 8, 8);
  editor->setParent(surface);
  editor->setFrameShape(QFrame::NoFrame);
  // Viewport and style sheet both have to let the background through, or the editor would cover
  // the rounded surface behind it.
  editor->viewport()->setAutoFillBackground(false);
  editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  // The editor itself is at least minHeight tall; the surface pads it by 8 all round.
  editor->setMinimumHeight(minHeight);
  inner->addWidget(editor);
  layout->addWidget(surface);
  return field;
}

SegmentSheetButton::SegmentSheetButton(Style style, const QString& titleKey,
                                       const QString& systemImage, QWidget* parent)
    : HoverTrackingButton(parent), style_(style) {
  // The muted style counts as primary here and in metrics(), so both share font and size and
  // differ only in colour.
  const bool primary = style_ != Style::secondary;
  setFont(kitFont(font(), primary ? 13 : 12, primary ? QFont::Bold : QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(metrics().radius));
  repaintOnLookChange(*this);
  setLabel(titleKey, systemImage);
}

// Can be called again to change a button in use. The size policy is fixed, so the layout has to be
// told that the hint has changed with the text.
void SegmentSheetButton::setLabel(const QString& titleKey, const QString& systemImage) {
  systemImage_ = systemImage;
  setProperty("symbol", systemImage);
  setText(localizedString(titleKey));
  setAccessibleName(text());
  updateGeometry();
  update();
}

// Size hint, click area, hover effect and painting all take their measures from here, which keeps
// them in agreement.
SegmentSheetButton::Metrics SegmentSheetButton::metrics() const {
  if (style_ == Style::secondary) return {6, 11, QMargins(10, 7, 10, 7), 8};
  return {7, 12, QMargins(15, 10, 15, 10), 10};
}

QColor SegmentSheetButton::fill() const {
  switch (style_) {
    case Style::primary:
      return currentAccentColor();
    case Style::mutedPrimary:
      return tones::ink(currentColorScheme(), 0.045, 0.04);
    case Style::secondary:
      // Leaves the switch for the shared return below it, which also covers the end of the
      // function.
      break;
  }
  return currentInk(0.04);
}

QColor SegmentSheetButton::textColor() const {
  if (style_ == Style::primary) return Qt::white;
  return tones::ink(currentColorScheme(), 0.7, 0.66);
}

QSize SegmentSheetButton::sizeHint() const {
  const Metrics m = metrics();
  // Without a symbol its spacing goes too, but the height below still reserves the symbol's size,
  // so buttons with and without one are equally tall.
  const int symbol = systemImage_.isEmpty() ? 0 : designPixelSize(m.symbolSize) + m.spacing;
  const QFontMetrics fm(font());
  return {
      m.padding.left() + symbol + fm.horizontalAdvance(text()) + m.padding.right(),
      m.padding.top() + std::max(fm.height(), designPixelSize(m.symbolSize)) + m.padding.bottom()};
}

bool SegmentSheetButton::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, metrics().radius);
}

void SegmentSheetButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const Metrics m = metrics();
  paintRoundedSurface(painter, QRectF(rect()), m.radius, fill(), Qt::transparent);
  const QRect content = rect().marginsRemoved(m.padding);
  int x = content.left();
  if (!systemImage_.isEmpty()) {
    const int side = designPixelSize(m.symbolSize);
    painter.drawPixmap(QPoint(x, content.top() + (content.height() - side) / 2),
                       symbolPixmap(systemImage_, side, textColor(), QFont::DemiBold));
    x += side + m.spacing;
  }
  painter.setPen(textColor());
  // QRect::right() is left + width - 1, hence the added 1: a content from 15 with a width of 100
  // ends at 114, and 114 - 15 + 1 gives 100 again.
  painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Takes over the panel and shows a share of its height, openness_, that runs from 0 for closed to
// 1 for open.
SegmentDisclosureRoom::SegmentDisclosureRoom(QWidget* panel, int gap, bool open, QWidget* parent)
    : QWidget(parent), panel_(panel), gap_(gap), open_(open), openness_(open ? 1 : 0) {
  setObjectName(QStringLiteral("segmentDisclosureRoom"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  panel_->setParent(this);
  // Has to follow setParent(), which hides a widget.
  panel_->setVisible(open);
  setVisible(open);
  animation_ = new QVariantAnimation(this);
  animation_->setObjectName(QStringLiteral("segmentDisclosureOpening"));
  animation_->setEasingCurve(easeInOutCurve());
  markKitAnimation(*animation_);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) {
            // Setting the start and end values of a stopped animation reports a value too.
            if (animation_->state() == QAbstractAnimation::Running) setOpenness(value.toDouble());
          });
}

// A call during a running slide turns it round from where it stands: stopped at 0.4 while opening,
// it closes from 0.4 to 0 over the full given time. A duration of 0 or less jumps to the end.
void SegmentDisclosureRoom::setOpen(bool open, int milliseconds) {
  if (open == open_) return;
  open_ = open;
  animation_->stop();
  // The room has to be visible before the panel slides in, as a child of a hidden widget is not
  // shown. On closing, setOpenness() hides it once the height is gone.
  if (open) show();
  setVisibleSliding(*panel_, open, milliseconds, SlideEdge::none);
  const double target = open ? 1 : 0;
  if (milliseconds <= 0) {
    setOpenness(target);
    return;
  }
  animation_->setDuration(milliseconds);
  animation_->setStartValue(openness_);
  animation_->setEndValue(target);
  animation_->start();
}

void SegmentDisclosureRoom::setOpenness(double openness) {
  openness_ = openness;
  // open_ keeps the room visible at an openness of 0 when opening starts; the second test keeps it
  // visible while it closes.
  setVisible(open_ || openness_ > 0);
  updateGeometry();
}

// The height of gap and panel when fully open. A panel whose height does not follow its width, or
// that answers with a negative one, is measured by its size hint, and its minimum height is kept
// in either case.
int SegmentDisclosureRoom::fullHeight(int width) const {
  int height = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : -1;
  if (height < 0) height = panel_->sizeHint().height();
  return gap_ + std::max(height, panel_->minimumSizeHint().height());
}

int SegmentDisclosureRoom::heightForWidth(int width) const {
  // The gap shrinks along with the panel, so a closed room takes no height: gap 8 and panel 200
  // give 208 open, 52 at an openness of 0.25 and 0 closed.
  return static_cast<int>(std::round(fullHeight(width) * openness_));
}

QSize SegmentDisclosureRoom::sizeHint() const {
  const int width = panel_->sizeHint().width();
  return {width, heightForWidth(width)};
}

// Scaled by the openness as well; a minimum at full height would keep the layout from closing the
// room.
QSize SegmentDisclosureRoom::minimumSizeHint() const {
  const int width = panel_->minimumSizeHint().width();
  return {width, heightForWidth(width)};
}

bool SegmentDisclosureRoom::event(QEvent* event) {
  // The panel lies in no layout: a change of its size reaches the room as a layout request.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    placePanel();
  }
  return QWidget::event(event);
}

void SegmentDisclosureRoom::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePanel();
}

// The panel keeps its full height while the room is lower, so the room's edge clips it and its
// content is uncovered from the top rather than squeezed.
void SegmentDisclosureRoom::placePanel() {
  panel_->setGeometry(0, gap_, width(), fullHeight(width()) - gap_);
}

SegmentDisclosureHeader::SegmentDisclosureHeader(const QString& titleKey, const QString& count,
                                                 QWidget* parent)
    : HoverTrackingButton(parent), count_(count) {
  setText(localizedString(titleKey));
  setAccessibleName(text());
  setFont(kitFont(font(), 12, QFont::Bold));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setProperty("symbol", QStringLiteral("chevron.right"));
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(8));
}

// Changes only the chevron. The symbol property is what paintEvent() draws from, so it has to be
// set together with expanded_.
void SegmentDisclosureHeader::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  setProperty("symbol",
              expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
  update();
}

QSize SegmentDisclosureHeader::sizeHint() const {
  const QFont countFont = kitFont(font(), 11, QFont::DemiBold);
  // Leaves 16 between title and count where painting needs 8. With a chevron of 10, a title of 60
  // and a count of 12 the hint is 130, and the title then gets 68.
  const int width = 12 + designPixelSize(10) + 8 + fontMetrics().horizontalAdvance(text()) + 16 +
                    QFontMetrics(countFont).horizontalAdvance(count_) + 12;
  return {width, fontMetrics().height() + 20};
}

bool SegmentDisclosureHeader::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, 8);
}

void SegmentDisclosureHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 8, tones::restFill(currentColorScheme()),
                      Qt::transparent);
  const QRect content = rect().adjusted(12, 10, -12, -10);
  const int side = designPixelSize(10);
  const QColor strong = tones::strongText(currentColorScheme());
  painter.drawPixmap(content.left(), content.top() + (content.height() - side) / 2,
                     symbolPixmap(property("symbol").toString(), side, strong, QFont::Bold));
  const QFont countFont = kitFont(font(), 11, QFont::DemiBold);
  const int countWidth = QFontMetrics(countFont).horizontalAdvance(count_);
  // The count's width is taken off first, so in a narrow header the title is elided and the count
  // stays whole.
  const QRect title(content.left() + side + 8, content.top(),
                    content.width() - side - 8 - countWidth - 8, content.height());
  painter.setPen(strong);
  painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, title.width())));
  painter.setFont(countFont);
  painter.setPen(currentSecondaryText());
  painter.drawText(content, Qt::AlignVCenter | Qt::AlignRight, count_);
}

// The upper bound is raised to the lower one if it is smaller, because std::clamp requires ordered
// bounds. The value is taken as given and comes into range with the first step.
SegmentSheetStepper::SegmentSheetStepper(int minimum, int maximum, int value,
                                         std::function<void(int)> changed, QWidget* parent)
    : HoverTrackingButton(parent),
      minimum_(minimum),
      maximum_(std::max(minimum, maximum)),
      value_(value),
      changed_(std::move(changed)) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
}

void SegmentSheetStepper::stepBy(int delta) {
  if (!isEnabled()) return;
  const int next = std::clamp(value_ + delta, minimum_, maximum_);
  // A step at the end of the range changes nothing and is not reported.
  if (next == value_) return;
  value_ = next;
  update();
  // Called last, so the new value is already stored when the receiver runs.
  if (changed_) changed_(value_);
}

// Steps on the press, upwards in the upper half: at a height of 24, y = 5 adds 1 and y = 12 takes
// 1 away. The press is not passed on, so the base button is never held down and its release makes
// no click.
void SegmentSheetStepper::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return HoverTrackingButton::mousePressEvent(event);
  stepBy(event->position().y() < height() / 2.0 ? 1 : -1);
  event->accept();
}

// Up and down are used up here, since a button would otherwise move the focus with them; other
// keys keep their usual effect.
void SegmentSheetStepper::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) return stepBy(1);
  if (event->key() == Qt::Key_Down) return stepBy(-1);
  HoverTrackingButton::keyPressEvent(event);
}

void SegmentSheetStepper::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = currentColorScheme();
  // The inset of half a pixel puts the middle of a one pixel outline on a pixel row, which keeps
  // it sharp and inside the widget.
  paintRoundedSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5,
                      tones::ink(scheme, 0.045, 0.04), tones::hairline(scheme));
  const QColor ink = tones::ink(scheme, 0.7, 0.66);
  const int half = height() / 2;
  const auto arrow = [&](const QString& symbol, int top, bool active) {
    // Set anew for each arrow because the painter keeps its opacity; the arrow that cannot move
    // the value any further is dimmed.
    painter.setOpacity(isEnabled() && active ? 1.0 : 0.35);
    const QPixmap mark = symbolPixmap(symbol, 8, ink, QFont::Normal);
    // Centres the mark of 8 in its half: at a height of 24 the halves are 12, and the marks start
    // at 2 and 14.
    painter.drawPixmap(QRect((width() - 8) / 2, top + (half - 8) / 2, 8, 8), mark);
  };
  arrow(QStringLiteral("chevron.up"), 0, value_ < maximum_);
  arrow(QStringLiteral("chevron.down"), half, value_ > minimum_);
}

SegmentSheetButton* sheetButton(SegmentSheetButton::Style style, const char* key,
                                const char* symbol, const QString& name, QWidget* parent) {
  auto* button =
      new SegmentSheetButton(style, QString::fromLatin1(key), QString::fromLatin1(symbol), parent);
  button->setObjectName(name);
  return button;
}

// The ink is worked out at the time of the call, so the style has to be requested again after a
// change of the colour scheme.
PanelStyle faintFillStyle(double ink) {
  PanelStyle look{.cornerRadius = 8,
                  .fill = currentInk(ink),
                  .strokeOpacity = 0,
                  .shadowOpacity = std::nullopt,
                  .shadowRadius = 0,
                  .shadowYOffset = 0};
  return look;
}

}  // namespace ondara::app
