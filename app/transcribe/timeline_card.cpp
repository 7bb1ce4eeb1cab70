/*
 * Builds the transcript timeline panel: a header with tip, badges and mode switch, a timing
 * filter, column titles, and a body that shows either skeleton rows or the list of segments and
 * silences. User actions go to the model or leave as signals, and a refresh then reads the model
 * back into the widgets. A full refresh rebuilds the item list, row ids and heights, while the
 * lighter section refresh restyles what surrounds the rows. Store changes and width changes are
 * gathered into one refresh on the next turn of the event loop. List position 0 is a marker of no
 * height, so each item sits one place further down in the list than in the items array.
 */
#include "app/transcribe/timeline_card.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Tallest the list may grow, in pixels; a longer transcript scrolls inside the list instead of
// stretching the card.
constexpr int kListMaximumHeight = 430;

// The result is an ElidingLabel behind a QLabel pointer. The time range column title is cast back
// to ElidingLabel, so a change of the type created here would break that cast.
QLabel* timelineKeyLabel(const QString& key, QWidget* parent) {
  return new ElidingLabel(localizedString(key), parent);
}

// One button of the mode switch: an 11-point bold title, white on the accent's gradient when
// selected, in the secondary tone on nothing otherwise.
class TimelineModeButton final : public QAbstractButton {
 public:
  TimelineModeButton(const QString& titleKey, const QString& name, QWidget* parent)
      : QAbstractButton(parent) {
    setObjectName(name);
    setText(localizedString(titleKey));
    // A click does not toggle the button. The card's refresh sets the selection from the model's
    // mode, so the two buttons cannot drift away from it.
    setCheckable(false);
    setFont(kitFont(font(), 11, QFont::Bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
  }

  // Repaints only on a real change, so a refresh can call this each time at no cost.
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
  }
  bool isSelected() const { return selected_; }

  // Text plus 12 at each side and 7 above and below: a title 60 wide and 14 high gives 84 by 28.
  // The fixed size policy makes this the real size, and the header's baseline computation counts
  // on the 7.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * 12, metrics.height() + 2 * 7};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (selected_) {
      const QColor accent = accentColor(AppearanceContext::shared().theme());
      QLinearGradient fill(frame.topLeft(), frame.bottomRight());
      fill.setColorAt(0, accent);
      fill.setColorAt(1, withOpacity(accent, 0.82));
      painter.fillPath(continuousRoundedRect(frame, 10), fill);
    }
    painter.setFont(font());
    // Unselected: the card's secondary text colour (ink 0.70 / 0.66), not the platform's.
    painter.setPen(selected_ ? QColor(Qt::white)
                             : tones::mutedText(AppearanceContext::shared().scheme()));
    painter.drawText(frame.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
  // Uses the same radius of 10 as the painted fill, so the two must change together.
  bool hitButton(const QPoint& pos) const override { return pressInsideRounded(*this, 10, pos); }

 private:
  bool selected_ = false;
};

}  // namespace

// The tool tip flag makes this a window of its own, placed in screen coordinates, while the parent
// still owns and deletes it.
TimelineTipPopover::TimelineTipPopover(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  // The window is rectangular but only the bubble and its arrow are painted; the rest has to stay
  // see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  // Showing the tip must not take the keyboard focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          qOverload<>(&QWidget::update));
}

// Centres the popover under a point in screen coordinates. The size is settled first, because both
// the centring and the screen limits are worked out from the width.
void TimelineTipPopover::showBelow(const QPoint& globalAnchor) {
  adjustSize();
  QPoint topLeft(globalAnchor.x() - width() / 2, globalAnchor.y());
  // Kept on the screen; the arrow still points at the anchor.
  if (const QScreen* screen = QGuiApplication::screenAt(globalAnchor)) {
    const QRect area = screen->availableGeometry();
    // On a screen from 0 to 1919, a popover 418 wide may start at 1502 at most; an anchor at 1900
    // asks for 1691 and gets 1502. The inner max keeps the limits in order when the popover is
    // wider than the screen, where std::clamp would otherwise be undefined; the left edge then
    // wins.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
  }
  move(topLeft);
  // Measured after the clamp, so it holds the anchor's place inside the moved window: 1900 - 1502
  // = 398 in the case above.
  arrowX_ = globalAnchor.x() - topLeft.x();
  show();
  // When the popover is already visible, show() paints nothing new, yet the arrow may have moved.
  update();
}

void TimelineTipPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  // The card below the arrow, half a pixel in so the outline is sharp.
  const QRectF body = QRectF(rect()).adjusted(0.5, arrowHeight + 0.5, -0.5, -0.5);
  QPainterPath outline = continuousRoundedRect(body, cornerRadius);
  // Keeps the whole base of the arrow on the straight part of the top edge, clear of the rounded
  // corners, even when the anchor lies near the popover's end.
  const double tip = std::clamp(double(arrowX_), body.left() + cornerRadius + arrowWidth / 2.0,
                                body.right() - cornerRadius - arrowWidth / 2.0);
  QPainterPath arrow;
  // The base reaches one pixel into the body, so the two shapes overlap and merge instead of
  // merely touching.
  arrow.moveTo(tip - arrowWidth / 2.0, body.top() + 1);
  arrow.lineTo(tip, 0.5);
  arrow.lineTo(tip + arrowWidth / 2.0, body.top() + 1);
  arrow.closeSubpath();
  // One united path gives one outline; stroking the shapes apart would draw a line across the
  // arrow's base.
  outline = outline.united(arrow);
  painter.fillPath(outline, backdropColor(scheme));
  painter.strokePath(outline, QPen(tones::hairline(scheme), 1));
}

TimelineSkeletonRow::TimelineSkeletonRow(QWidget* parent)
    : QWidget(parent), redaction_(new QVariantAnimation(this)) {
  // A bar 12 high with 12 of padding above and below, 36 in all.
  setFixedHeight(12 + 2 * 12);
  redaction_->setEasingCurve(easeInOutCurve());
  redaction_->setStartValue(0.0);
  redaction_->setEndValue(0.0);
  connect(redaction_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The animation's value counts only while it runs. At rest the flag decides, so a change made
// without animation is painted correctly too.
double TimelineSkeletonRow::redactedFraction() const {
  return redaction_->state() == QAbstractAnimation::Running ? redaction_->currentValue().toDouble()
                                                            : (redacted_ ? 1.0 : 0.0);
}

// The change eases in and out over 0.18 s.
void TimelineSkeletonRow::setRedacted(bool redacted) {
  if (redacted == redacted_) return;
  // Read before the flag flips and the animation stops. A change reversed at 0.4 then starts from
  // 0.4 rather than jumping to an end value.
  const double from = redactedFraction();
  redacted_ = redacted;
  redaction_->stop();
  const int duration = animationDuration(180);
  // With a duration of zero, or while the row is hidden, nothing is started and the new state
  // shows at the next paint.
  if (duration > 0 && isVisible()) {
    redaction_->setDuration(duration);
    redaction_->setStartValue(from);
    redaction_->setEndValue(redacted ? 1.0 : 0.0);
    redaction_->start();
  }
  // Needed for the path without animation, where no valueChanged arrives to ask for a repaint.
  update();
}

void TimelineSkeletonRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor inkColor = adaptiveForegroundColor(AppearanceContext::shared().scheme());
  paintRoundedSurface(painter, QRectF(rect()), 8, withOpacity(inkColor, 0.018),
                      withOpacity(inkColor, 0.04));
  // Redacted: the bars as one even placeholder tone.
  const QColor barFill = withOpacity(inkColor, 0.08 + 0.06 * redactedFraction());
  // The bars use the same side padding of 12, column widths and spacing as the column header bar,
  // so the placeholder follows the columns of the real list.
  const double top = 12;
  double x = 12;
  // Draws at the current x and then steps past the bar and one column gap, so the order of the
  // calls is the order of the columns.
  const auto bar = [&](double width) {
    painter.fillPath(continuousRoundedRect(QRectF(x, top, width, 12), 5), barFill);
    x += width + TimelineColumns::spacing;
  };
  bar(TimelineColumns::index);
  bar(TimelineColumns::range);
  const double actionsLeft = width() - 12 - TimelineColumns::actions;
  // The text bar takes what is left between the range column and the actions column. On a narrow
  // card that remainder can be negative and is held at zero.
  bar(std::max(0.0, actionsLeft - TimelineColumns::spacing - x));
  // The last bar is placed from the right edge, independent of x: 34 wide, ending 12 before the
  // border.
  painter.fillPath(capsulePath(QRectF(width() - 12 - 34, top, 34, 12)), barFill);
}

// Creates all widgets once; later calls only change their values. The store is kept by reference
// and must outlive the card. The refresh at the end touches nearly every widget, so it has to stay
// behind their creation.
TimelineCard::TimelineCard(TimelineModel& model, TranscribeWorkspaceDraftStore& store,
                           QWidget* parent)
    : QFrame(parent), model_(model), store_(store) {
  setObjectName(QStringLiteral("TimelineCard"));
  // The card draws no surface of its own: its panel does.
  setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  // Header: the title group (title, tip, badge and unit-timing pill), then the mode switch.
  titleGroup_ = new QWidget(this);
  auto* header = new QHBoxLayout(titleGroup_);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(6);
  title_ = timelineKeyLabel(QStringLiteral("transcribe.timeline"), titleGroup_);
  // No rounded face ships with the application: the system font stands for the rounded design.
  title_->setFont(kitFont(title_->font(), 16, QFont::Bold));
  header->addWidget(title_);
  tipButton_ = new QToolButton(this);
  tipButton_->setObjectName(QStringLiteral("transcribe.timeline.tip"));
  tipButton_->setIconSize(QSize(12, 12));
  nameSymbolButton(*tipButton_, localizedString(QStringLiteral("transcribe.timeline.tip")));
  tipButton_->setAutoRaise(true);
  tipButton_->setCursor(Qt::PointingHandCursor);
  // The tip follows the pointer, not a click: the card's event filter turns Enter and Leave on
  // this button into showing and hiding the popover.
  tipButton_->installEventFilter(this);
  header->addWidget(tipButton_);
  tipPopover_ = new TimelineTipPopover(this);
  tipPopover_->setObjectName(QStringLiteral("transcribe.timeline.tipPopover"));
  // The text's maximum width of 390 plus the two side margins of 14.
  tipPopover_->setMaximumWidth(390 + 28);
  auto* tip = new QVBoxLayout(tipPopover_);
  // The top margin leaves room for the arrow, which is painted inside the popover's own rectangle
  // above the body.
  tip->setContentsMargins(14, 14 + TimelineTipPopover::arrowHeight, 14, 14);
  tip->setSpacing(8);
  // The title wraps like the lines below it.
  tipTitle_ = plainTextLabel(localizedString(QStringLiteral("transcribe.timeline.intro.review")),
                             tipPopover_);
  tipTitle_->setFont(kitFont(tipTitle_->font(), 12, QFont::Bold));
  tipTitle_->setMaximumWidth(390);
  tip->addWidget(tipTitle_);
  for (const char* key :
       {"transcribe.timeline.intro.segments_subtitle", "transcribe.timeline.intro.mark_hint",
        "transcribe.timeline.intro.export_note"}) {
    // Tip text wraps; nothing of it is cut.
    auto* line = new QLabel(localizedString(QString::fromLatin1(key)), tipPopover_);
    applyTipTextStyle(*line);
    line->setMaximumWidth(390);
    tipLines_.append(line);
    tip->addWidget(line);
  }
  tipPopover_->hide();

  restoredBadge_ = timelineKeyLabel(QStringLiteral("transcribe.timeline.draft_restored"), this);
  restoredBadge_->setObjectName(QStringLiteral("transcribe.timeline.draftRestored"));
  restoredBadge_->setFont(kitFont(restoredBadge_->font(), 11, QFont::Medium));
  restoredBadge_->setContentsMargins(8, 2, 8, 2);
  restoredBadge_->setToolTip(
      localizedString(QStringLiteral("transcribe.timeline.draft_restored.help")));
  header->addWidget(restoredBadge_);

  unitTimingPill_ = new QFrame(this);
  unitTimingPill_->setObjectName(QStringLiteral("transcribe.timeline.unitTiming"));
  unitTimingPill_->setToolTip(
      localizedString(QStringLiteral("transcribe.timeline.unit_timing_preparing")));
  auto* pill = new QHBoxLayout(unitTimingPill_);
  pill->setContentsMargins(7, 3, 7, 3);
  pill->setSpacing(5);
  // A mini turning ring in the accent.
  PaintedButton::Look ring;
  ring.symbolPoints = 8;
  ring.horizontalPadding = 0;
  ring.verticalPadding = 0;
  ring.fill = Qt::transparent;
  ring.stroke = Qt::transparent;
  unitTimingSpinner_ = new PaintedButton({}, ring, unitTimingPill_);
  unitTimingSpinner_->setObjectName(QStringLiteral("transcribe.timeline.unitTimingSpinner"));
  // The ring stays busy for good; whether it is seen depends on the visibility of the pill around
  // it.
  unitTimingSpinner_->setBusy(true);
  // Built from a button for its look only; the mouse passes through it to the pill.
  unitTimingSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  unitTimingSpinner_->setCursor(Qt::ArrowCursor);
  pill->addWidget(unitTimingSpinner_);
  unitTimingPreparing_ =
      timelineKeyLabel(QStringLiteral("transcribe.timeline.preparing_units"), unitTimingPill_);
  unitTimingPreparing_->setFont(kitFont(unitTimingPreparing_->font(), 10, QFont::DemiBold));
  pill->addWidget(unitTimingPreparing_);
  // Digits in equal cells, so the percentage does not shift as it counts.
  unitTimingPercent_ = new TabularDigitsLabel(unitTimingPill_);
  unitTimingPercent_->setFont(kitFont(unitTimingPercent_->font(), 10, QFont::DemiBold));
  pill->addWidget(unitTimingPercent_);
  header->addWidget(unitTimingPill_);

  // The mode switch sits in a faint rounded shell, its segments 2 points apart.
  modePillShell_ = new QFrame(this);
  modePillShell_->setObjectName(QStringLiteral("transcribe.timeline.modeSwitchPill"));
  auto* shell = new QHBoxLayout(modePillShell_);
  shell->setContentsMargins(2, 2, 2, 2);
  shell->setSpacing(0);
  // The id selector keeps the rule off child frames. The dots of the object name are escaped
  // because a bare dot starts a class selector in a style sheet.
  modePillShell_->setStyleSheet(QStringLiteral(
      "QFrame#transcribe\\.timeline\\.modeSwitchPill { border: 1px solid transparent; }"));
  modePill_ = new QWidget(modePillShell_);
  modePill_->setObjectName(QStringLiteral("transcribe.timeline.modeSwitch"));
  auto* modes = new QHBoxLayout(modePill_);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->setSpacing(2);
  shell->addWidget(modePill_);
  segmentsButton_ =
      new TimelineModeButton(QStringLiteral("transcribe.timeline.mode.segments"),
                             QStringLiteral("transcribe.timeline.mode.segments"), modePill_);
  unitsButton_ =
      new TimelineModeButton(QStringLiteral("transcribe.timeline.mode.units"),
                             QStringLiteral("transcribe.timeline.mode.units"), modePill_);
  modes->addWidget(segmentsButton_);
  modes->addWidget(unitsButton_);
  // The mode changes in the model first, and the refresh then repaints both buttons from it.
  connect(segmentsButton_, &QAbstractButton::clicked, this, [this] {
    model_.selectTimelineMode(QStringLiteral("segment"), true);
    refresh();
  });
  connect(unitsButton_, &QAbstractButton::clicked, this, [this] {
    // Unlike the segment button, this passes on whether timing units exist at the moment of the
    // click.
    model_.selectTimelineMode(QStringLiteral("unit"), model_.hasTranscriptTimingUnits());
    refresh();
  });
  // The title group and the mode switch share their first text baseline.
  auto* headerRow = new QHBoxLayout();
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(6);
  titleColumn_ = new QVBoxLayout();
  titleColumn_->setContentsMargins(0, 0, 0, 0);
  titleColumn_->setSpacing(4);
  titleColumn_->addWidget(titleGroup_);
  // The stretch holds the group at the top of its column, so the column's top margin alone decides
  // how far down it sits. The mode column works the same way.
  titleColumn_->addStretch();
  modeColumn_ = new QVBoxLayout();
  modeColumn_->setContentsMargins(0, 0, 0, 0);
  modeColumn_->setSpacing(0);
  modeColumn_->addWidget(modePillShell_);
  modeColumn_->addStretch();
  headerRow->addLayout(titleColumn_);
  headerRow->addStretch();
  headerRow->addLayout(modeColumn_);
  layout->addLayout(headerRow);

  // The timing filter of the unit view.
  filterRow_ = new QWidget(this);
  filterRow_->setObjectName(QStringLiteral("transcribe.timeline.timingFilter"));
  auto* filter = new QHBoxLayout(filterRow_);
  filter->setContentsMargins(0, 4, 0, 4);
  filter->setSpacing(10);
  // Creates an empty label with its help text; the count, the colour and the visibility come from
  // the section refresh.
  const auto countLabel = [this](const char* helpKey) {
    auto* label = new QLabel(filterRow_);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(label->font(), 11, QFont::Normal));
    label->setToolTip(localizedString(QString::fromLatin1(helpKey)));
    return label;
  };
  modelCount_ = countLabel("transcribe.timing.model_help");
  estimatedCount_ = countLabel("transcribe.timing.estimated_help");
  unknownCount_ = countLabel("transcribe.timing.unknown_help");
  estimatedOnly_ =
      new QCheckBox(localizedString(QStringLiteral("transcribe.timing.filter")), filterRow_);
  estimatedOnly_->setFont(kitFont(estimatedOnly_->font(), 11, QFont::Normal));
  for (QWidget* widget :
       std::initializer_list<QWidget*>{modelCount_, estimatedCount_, unknownCount_, estimatedOnly_})
    filter->addWidget(widget);
  filter->addStretch();
  // Acts only when the box differs from the model, so a value that came from the model does not
  // set off another refresh.
  connect(estimatedOnly_, &QCheckBox::toggled, this, [this](bool only) {
    if (only == model_.showsEstimatedTimingOnly()) return;
    model_.setShowsEstimatedTimingOnly(only);
    refresh();
  });
  layout->addWidget(filterRow_);

  // The column headers: a faint rounded bar, padded 12 by 8, in 11-point semibold.
  columnHeaderBar_ = new QFrame(this);
  columnHeaderBar_->setObjectName(QStringLiteral("transcribe.timeline.columnHeaders"));
  columnHeaderBar_->setStyleSheet(QStringLiteral(
      "QFrame#transcribe\\.timeline\\.columnHeaders { border: 1px solid transparent; }"));
  auto* columns = new QHBoxLayout(columnHeaderBar_);
  columns->setContentsMargins(12, 8, 12, 8);
  columns->setSpacing(TimelineColumns::spacing);
  // Each title is also added to a list, through which the section refresh colours them all again
  // when the appearance changes.
  const auto columnTitle = [this](const char* key) {
    QLabel* label = timelineKeyLabel(QString::fromLatin1(key), columnHeaderBar_);
    label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
    columnTitles_.append(label);
    return label;
  };
  auto* index = columnTitle("transcribe.timeline.column.index");
  index->setFixedWidth(TimelineColumns::index);
  auto* range = columnTitle("transcribe.timeline.column.time_range");
  range->setFixedWidth(TimelineColumns::range);
  // Valid because timelineKeyLabel creates an ElidingLabel.
  static_cast<ElidingLabel*>(range)->setMaximumLineCount(2);
  textColumnTitle_ = columnTitle("transcribe.timeline.column.text");
  auto* actions = columnTitle("transcribe.timeline.column.actions");
  actions->setFixedWidth(TimelineColumns::actions);
  actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  columns->addWidget(index);
  columns->addWidget(range);
  // The one stretching column: index, range and actions have fixed widths, and the text takes the
  // rest.
  columns->addWidget(textColumnTitle_, 1);
  columns->addWidget(actions);
  layout->addWidget(columnHeaderBar_);

  unitViewNote_ = new QFrame(this);
  unitViewNote_->setObjectName(QStringLiteral("transcribe.timeline.unitViewNote"));
  unitViewNote_->setStyleSheet(QStringLiteral(
      "QFrame#transcribe\\.timeline\\.unitViewNote { border: 1px solid transparent; }"));
  auto* note = new QHBoxLayout(unitViewNote_);
  note->setContentsMargins(12, 8, 12, 8);
  note->setSpacing(8);
  unitViewNoteIcon_ = new QLabel(unitViewNote_);
  unitViewNoteIcon_->setContentsMargins(0, 1, 0, 0);
  unitViewNoteIcon_->setAlignment(Qt::AlignTop);
  note->addWidget(unitViewNoteIcon_, 0, Qt::AlignTop);
  // The note wraps on a narrow card.
  unitViewNoteText_ = new QLabel(
      localizedString(QStringLiteral("transcribe.timeline.unit_view_note")), unitViewNote_);
  unitViewNoteText_->setTextFormat(Qt::PlainText);
  unitViewNoteText_->setWordWrap(true);
  unitViewNoteText_->setFont(kitFont(unitViewNoteText_->font(), 11, QFont::Medium));
  note->addWidget(unitViewNoteText_, 1);
  layout->addWidget(unitViewNote_);

  body_ = new QStackedWidget(this);
  placeholder_ = new QWidget(body_);
  placeholder_->setObjectName(QStringLiteral("transcribe.timeline.placeholder"));
  auto* skeleton = new QVBoxLayout(placeholder_);
  skeleton->setContentsMargins(0, 0, 0, 0);
  skeleton->setSpacing(6);
  // No pointers to these rows are kept; the code that needs them looks them up by type under the
  // placeholder.
  for (int i = 0; i < 4; ++i) skeleton->addWidget(new TimelineSkeletonRow(placeholder_));
  skeleton->addStretch();
  list_ = new TimelineListView(body_);
  list_->setMaximumHeight(kListMaximumHeight);
  // Both callbacks receive a list position and read the items array at call time, so that array
  // has to be current whenever the list asks for rows.
  list_->setRowFactory([this](qsizetype i, QWidget* parent) { return makeRow(i, parent); },
                       [this](QWidget* widget, qsizetype i) { updateRow(widget, i); });
  // A row's height follows its text at the list's width.
  list_->viewport()->installEventFilter(this);
  body_->addWidget(placeholder_);
  body_->addWidget(list_);
  layout->addWidget(body_);

  // Translates the scroll ids of the visible rows into segment ids before the model hears of them.
  // The top marker and the silence rows are not in the lookup and drop out here, so only segments
  // can become the anchor.
  connect(list_, &TimelineListView::rowTopsChanged, this, [this] {
    std::map<qint64, double> tops;
    for (const auto& [id, top] : list_->visibleRowTops()) {
      const auto found = rowIDsByScrollID_.find(id);
      if (found != rowIDsByScrollID_.end()) tops.emplace(*found, top);
    }
    model_.updateTimelineVisibleAnchor(tops);
  });
  // One action may change the store several times, so this goes through the gathered refresh
  // rather than a direct one.
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this, &TimelineCard::scheduleRefresh);
  // A new appearance changes colours but not the items, so the rows and their heights are left
  // alone.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          &TimelineCard::refreshSections);
  refresh();
}

// Joins many requests into one refresh: five store changes in one turn of the loop cost a single
// pass. The card is the timer's context object, so a pending call is dropped if the card is
// destroyed.
void TimelineCard::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the refresh, so that a change raised during it can schedule another pass
    // instead of being lost.
    refreshScheduled_ = false;
    refresh();
  });
}

// Measures from the same model values that updateRow later hands to the widget, which keeps the
// reserved height and the shown content in step. The viewport's width must be current when this is
// called.
int TimelineCard::rowHeight(const TimelineDisplayItem& item) const {
  // Rows are children of the viewport, as wide as it and in its font.
  const QWidget* viewport = list_->viewport();
  if (item.isSilence()) {
    return TranscriptTimelineSilenceRow::heightFor(model_.silenceRow(item.suggestion()),
                                                   viewport->width(), viewport->font());
  }
  return TranscriptTimelineRow::heightFor(model_.segmentRow(item.segment()), viewport->width(),
                                          viewport->font());
}

// The rows do not depend on the header values, so only the sections are refreshed, and equal
// values cost nothing.
void TimelineCard::setHeaderValues(const HeaderValues& values) {
  if (values == header_) return;
  header_ = values;
  refreshSections();
}

// The first row speaks for all of them, since the section refresh gives them the same state.
// Without any rows the answer is false.
bool TimelineCard::isPlaceholderRedacted() const {
  const auto rows = placeholder_->findChildren<TimelineSkeletonRow*>();
  return !rows.isEmpty() && rows.first()->isRedacted();
}

bool TimelineCard::eventFilter(QObject* watched, QEvent* event) {
  // The tip button's filter is installed before the list is created, hence the null check. Only a
  // width other than the one last measured matters, because text wraps by width; a change of
  // height alone does not schedule anything.
  if (list_ != nullptr && watched == list_->viewport() && event->type() == QEvent::Resize &&
      list_->viewport()->width() != rowsWidth_) {
    scheduleRefresh();
  }
  if (watched == tipButton_) {
    if (event->type() == QEvent::Enter) setTipHovering(true);
    // Hiding counts as leaving, so the popover does not stay on the screen after its button is
    // gone.
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) setTipHovering(false);
  }
  // The events are only observed; the button and the viewport still receive them.
  return QFrame::eventFilter(watched, event);
}

// The popover's own visibility serves as the hover state. Repeated Enter or Leave events therefore
// do nothing, and the signal goes out once per change, after the popover has been shown or hidden.
void TimelineCard::setTipHovering(bool hovering) {
  if (hovering == tipPopover_->isVisible()) return;
  if (hovering) {
    // Below the icon, centred on it: the tip of its arrow lies on the icon's bottom edge.
    tipPopover_->showBelow(
        tipButton_->mapToGlobal(QPoint(tipButton_->width() / 2, tipButton_->height())));
  } else {
    tipPopover_->hide();
  }
  Q_EMIT tipHoveringChanged(hovering);
}

// Distance from the top of the header row to the title's baseline. With a group 24 high, a text
// height of 20 and an ascent of 16 it is (24 - 20) / 2 + 16 = 18, plus the margin set by the
// alignment.
int TimelineCard::titleBaseline() const {
  // The title fills the group's height, its text centred in it.
  const QFontMetrics metrics(title_->font());
  return titleColumn_->contentsMargins().top() +
         (titleGroup_->sizeHint().height() - metrics.height()) / 2 + metrics.ascent();
}

// The counterpart of titleBaseline; after alignHeaderBaselines both give the same number. The 2
// and the 7 repeat the shell's margin and the button's padding and must follow them.
int TimelineCard::modeSwitchBaseline() const {
  // The shell's 2-point padding, the label's 7-point padding, then the text.
  return modeColumn_->contentsMargins().top() + 2 + 7 +
         QFontMetrics(segmentsButton_->font()).ascent();
}

// Works from each side's own baseline without its present margin, so repeated calls do not add up.
// With 18 for the title and 20 for the switch, the title column gets a margin of 2 and the switch
// column 0.
void TimelineCard::alignHeaderBaselines() {
  const QFontMetrics title(title_->font());
  const int titleOwn = (titleGroup_->sizeHint().height() - title.height()) / 2 + title.ascent();
  const int modeOwn = 2 + 7 + QFontMetrics(segmentsButton_->font()).ascent();
  // The one whose text sits higher moves down.
  titleColumn_->setContentsMargins(0, std::max(0, modeOwn - titleOwn), 0, 0);
  modeColumn_->setContentsMargins(0, std::max(0, titleOwn - modeOwn), 0, 0);
}

// Brings everything around the rows up to date: visibility, texts, counts and colours. Style
// sheets, palettes and pixmaps hold fixed colours, so they are set again on every call, which is
// how a change of appearance reaches them.
void TimelineCard::refreshSections() {
  const auto& state = model_.displayState();
  const bool hasUnits = model_.hasTranscriptTimingUnits();
  const bool unitView = model_.effectiveMode() == QStringLiteral("unit");
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const bool dark = scheme == ColorScheme::dark;
  const QColor accent = accentColor(AppearanceContext::shared().theme());
  const QColor contrast = adaptiveForegroundColor(scheme);

  restoredBadge_->setVisible(header_.showsDraftRestoredBadge);
  restoredBadge_->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }")
          .arg(styleSheetColor(dark ? withOpacity(contrast, 0.66) : QColor(0, 0, 0, 178))));
  setContinuousSurface(*restoredBadge_, kCapsuleRadius, withOpacity(contrast, dark ? 0.22 : 0.12),
                       Qt::transparent);
  unitTimingPill_->setVisible(state.isPreparingTranscriptTimingUnits);
  setContinuousSurface(*unitTimingPill_, kCapsuleRadius, withOpacity(accent, dark ? 0.12 : 0.08),
                       Qt::transparent);
  // Nothing once the engine stopped reporting progress.
  unitTimingPercent_->setVisible(state.transcriptTimingUnitsProgress.has_value() &&
                                 header_.timingUnitsPercent.has_value());
  // The text is held within 0 to 100, so a reported 130 reads as 100.
  if (header_.timingUnitsPercent) {
    unitTimingPercent_->setText(formatText(localizedString(QStringLiteral("format.percent_int")),
                                           {std::clamp(*header_.timingUnitsPercent, 0, 100)}));
  }
  modePill_->setToolTip(
      hasUnits ? QString()
               : localizedString(QStringLiteral("transcribe.timeline.unit_timing_after")));
  setContinuousSurface(*modePillShell_, 14, withOpacity(contrast, 0.03),
                       withOpacity(contrast, 0.08));
  setContinuousSurface(*columnHeaderBar_, 10, withOpacity(contrast, 0.03),
                       withOpacity(contrast, 0.05));
  // The column titles, the tip symbol and the filter row in the platform's secondary label
  // colour; the mode labels, the unit-timing texts and the note in this card's own secondary
  // text colour, ink 0.70 (light) / 0.66 (dark), which is not the platform's.
  const QColor secondary = tones::secondaryText(scheme);
  const QColor muted = tones::mutedText(scheme);
  for (QLabel* title : columnTitles_) setTextColor(*title, secondary);
  tipButton_->setIcon(
      QIcon(symbolPixmap(QStringLiteral("info.circle"), 12, secondary, QFont::DemiBold)));
  setTextColor(*tipTitle_, tones::labelText(scheme));
  for (QLabel* line : tipLines_) applyTipTextStyle(*line);
  {
    // Changes a copy of the present look, so the sizes and the transparent fill chosen at creation
    // are kept.
    auto look = unitTimingSpinner_->look();
    look.foreground = accent;
    unitTimingSpinner_->setLook(std::move(look));
  }
  setTextColor(*unitTimingPreparing_, muted);
  // Three quarters of the tone's own alpha, which sets the percentage back from the words beside
  // it: 0.70 becomes 0.525.
  setTextColor(*unitTimingPercent_, withOpacity(muted, muted.alphaF() * 0.75));
  setTextColor(*modelCount_, secondary);
  setTextColor(*unknownCount_, secondary);
  // The platform's orange of the appearance shown.
  setTextColor(*estimatedCount_, dark ? QColor(255, 159, 10) : QColor(255, 149, 0));
  {
    QPalette palette = estimatedOnly_->palette();
    // Both text roles are set, so the label has this colour whichever of them the style draws
    // with.
    palette.setColor(QPalette::WindowText, secondary);
    palette.setColor(QPalette::ButtonText, secondary);
    estimatedOnly_->setPalette(palette);
  }
  unitViewNoteIcon_->setPixmap(
      symbolPixmap(QStringLiteral("info.circle"), 12, accent, QFont::DemiBold));
  setTextColor(*unitViewNoteText_, muted);
  // Only dims the button; refresh() is what enables or disables it.
  setDrawnOpacity(*unitsButton_, hasUnits ? 1 : 0.42);

  filterRow_->setVisible(unitView);
  const TimingOriginCounts counts = model_.transcriptTimingOriginCounts();
  // A count of zero hides its label, so only the origins that occur are listed.
  const auto showCount = [](QLabel& label, const char* key, int count) {
    label.setVisible(count >= 1);
    label.setText(formatText(localizedString(QString::fromLatin1(key)), {count}));
  };
  showCount(*modelCount_, "transcribe.timing.model_count", counts.model);
  showCount(*estimatedCount_, "transcribe.timing.estimated_count", counts.estimated);
  showCount(*unknownCount_, "transcribe.timing.unknown_count", counts.other);
  estimatedOnly_->setEnabled(counts.estimated > 0);
  {
    // The box mirrors the model here. Without the blocker, setChecked would emit toggled as if the
    // user had clicked.
    const QSignalBlocker quiet(estimatedOnly_);
    estimatedOnly_->setChecked(model_.showsEstimatedTimingOnly());
  }
  unitViewNote_->setVisible(model_.showsUnitViewNote());
  setContinuousSurface(*unitViewNote_, 8, withOpacity(accent, dark ? 0.12 : 0.08),
                       withOpacity(accent, dark ? 0.22 : 0.16));
  for (auto* row : placeholder_->findChildren<TimelineSkeletonRow*>())
    row->setRedacted(state.isTranscribing);
  // Stays last: the title group's size hint depends on which of the badge and the pill were made
  // visible above.
  alignHeaderBaselines();
}

// The full pass, in a fixed order: filter reset, sections, items, row ids and heights, then
// scrolling. Scrolling comes last because its target must already be a row of the list.
void TimelineCard::refresh() {
  // A transcript of another artifact starts with every unit listed.
  std::optional<QString> artifactID;
  if (model_.displayState().lastTranscript)
    artifactID = model_.displayState().lastTranscript->artifact.id;
  // Runs before the filter is read by the sections and the items. Going from one artifact to
  // another, or to none, resets the filter; the first transcript shown does not, as there is no
  // earlier id to compare.
  if (shownArtifactID_ && *shownArtifactID_ != artifactID) model_.resetEstimatedTimingFilter();
  shownArtifactID_ = artifactID;
  refreshSections();
  const QString mode = model_.effectiveMode();
  // Any mode other than unit counts as segments, so exactly one button is selected.
  static_cast<TimelineModeButton*>(segmentsButton_)->setSelected(mode != QStringLiteral("unit"));
  static_cast<TimelineModeButton*>(unitsButton_)->setSelected(mode == QStringLiteral("unit"));
  unitsButton_->setEnabled(model_.hasTranscriptTimingUnits());
  textColumnTitle_->setText(localizedString(
      mode == QStringLiteral("unit") ? QStringLiteral("transcribe.token_character")
                                     : QStringLiteral("transcribe.timeline.column.text")));
  // Replaced before the list is given its new rows, because the row callbacks look their content
  // up in this array.
  items_ = model_.timelineDisplayItems();
  if (mode != listMode_) {
    // Another mode is another list: no row widget or scroll position carries over.
    listMode_ = mode;
    list_->setRows({}, {});
  }
  // Two parallel lists, one entry longer than the items: position 0 is the top marker, and item n
  // has its id and height at n + 1.
  QList<QString> ids;
  QList<int> heights;
  ids.reserve(items_.size() + 1);
  // The mode is part of the id, as in "timeline:unit:top", which keeps the markers of the two
  // modes apart.
  ids.append(QStringLiteral("timeline:") + mode + QStringLiteral(":top"));
  heights.append(0);
  rowIDsByScrollID_.clear();
  // Noted before the heights are measured, so the event filter can tell a later width from the one
  // they were made for.
  rowsWidth_ = list_->viewport()->width();
  for (const auto& item : items_) {
    if (item.isSilence()) {
      ids.append(QStringLiteral("timeline:") + mode + QStringLiteral(":silence:") +
                 item.suggestion().id);
    } else {
      ids.append(TimelineModel::timelineRowScrollID(item.segment().id, mode));
      rowIDsByScrollID_.insert(ids.last(), item.segment().id);
    }
    heights.append(rowHeight(item));
  }
  list_->setRows(ids, heights);
  // Without items the skeleton takes the list's place, whether or not a transcription is running.
  body_->setCurrentWidget(items_.isEmpty() ? static_cast<QWidget*>(placeholder_) : list_);
  // The highlight scroll runs on a change of the highlighted rows only; the mode-switch scroll
  // comes after it and wins.
  std::optional<TimelineScrollTarget> highlight;
  // Comparing with the rows last shown keeps an unrelated refresh from pulling the list back after
  // the user has scrolled away. If a mode switch also wants to scroll, the target taken here is
  // dropped.
  if (model_.highlightedTimelineSegmentIDs() != shownHighlight_) {
    shownHighlight_ = model_.highlightedTimelineSegmentIDs();
    highlight = model_.takeHighlightScroll();
  }
  if (model_.hasModeSwitchScroll()) {
    // On the next turn of the loop, once the new mode's rows stand; the id is taken then.
    QTimer::singleShot(0, list_, [this] {
      // Several refreshes may queue this call before the loop turns; one that finds no target left
      // does nothing.
      if (const auto scroll = model_.takeModeSwitchScroll()) {
        list_->scrollTo(scroll->id, TimelineListView::ScrollAnchor::top);
      }
    });
  } else if (highlight) {
    list_->scrollTo(highlight->id, TimelineListView::ScrollAnchor::centre, highlight->animated);
  }
}

// Creates the widget for a list position, with the given parent as its owner. Position 3 shows
// items_[2], and the item's kind decides the class.
QWidget* TimelineCard::makeRow(qsizetype index, QWidget* parent) {
  if (index == 0) return new QWidget(parent);  // the top marker
  QWidget* widget = items_[index - 1].isSilence()
                        ? static_cast<QWidget*>(new TranscriptTimelineSilenceRow(parent))
                        : new TranscriptTimelineRow(int(index), parent);
  // New and reused widgets are filled by the same code, so they cannot differ.
  updateRow(widget, index);
  return widget;
}

// Fills a row from the item now at its position and replaces its callbacks. A widget of the wrong
// kind for the item is left as it is.
void TimelineCard::updateRow(QWidget* widget, qsizetype index) {
  // The marker has nothing to fill, and the upper bound covers a list that still holds more rows
  // than there are items. With 5 items, positions 1 to 5 pass.
  if (index == 0 || index > items_.size()) return;
  // A copy, because refresh() replaces the array; the callbacks below likewise capture their
  // segment or suggestion by value.
  const TimelineDisplayItem item = items_[index - 1];
  if (auto* silence = qobject_cast<TranscriptTimelineSilenceRow*>(widget)) {
    if (!item.isSilence()) return;
    const auto suggestion = item.suggestion();
    // Selecting and marking change what the card shows and refresh it at once; playing and
    // previewing do not.
    silence->setActions({[this, suggestion] {
                           model_.selectSilenceRow(suggestion);
                           refresh();
                         },
                         [this, suggestion] { model_.playSilenceOriginal(suggestion); },
                         [this, suggestion] { model_.previewSilenceCut(suggestion); },
                         [this, suggestion] {
                           model_.toggleSilenceMarked(suggestion);
                           refresh();
                         }});
    silence->setValue(model_.silenceRow(suggestion));
    return;
  }
  auto* row = qobject_cast<TranscriptTimelineRow*>(widget);
  if (!row || item.isSilence()) return;
  const auto segment = item.segment();
  const TimelineRowValue value = model_.segmentRow(segment);
  // The token callbacks address this id from the row's value, not the id of the row's own segment.
  const qint64 tokenSegment = value.tokenSegmentID;
  // The clear action passes on the draft as it stood when the row was last filled.
  const auto clip = value.clipDraft;
  TranscriptTimelineRow::Actions actions;
  actions.onPlay = [this, segment] { model_.playTimelineRow(segment); };
  actions.onToggleRemoved = [this, segment] { model_.toggleTimelineRowRemoved(segment.id); };
  // The card does not edit clips itself; it passes the request on by signal.
  actions.onModify = [this, segment] { Q_EMIT clipModificationRequested(segment.id); };
  actions.onClear = [this, segment, clip] { model_.clearTimelineRow(segment.id, clip); };
  // A regenerate or re-record draft previews its own audio; every other row its cut.
  actions.onPreviewModification = [this, segment] {
    // Looked up when pressed, not when the row is filled, so the draft used is the current one. A
    // draft in text mode has no audio path here and falls through to the cut preview.
    const auto& drafts = store_.clipModificationDrafts();
    const auto draft = drafts.find(segment.id);
    if (draft != drafts.end() && draft->second.mode != TranscriptClipModificationMode::text) {
      Q_EMIT clipModificationPreviewRequested(segment, draft->second);
    } else {
      model_.previewRowCut(segment);
    }
  };
  actions.onSelect = [this, segment] {
    model_.selectTimelineRow(segment);
    refresh();
  };
  // Moving the focus into a row selects it just as a click does.
  actions.onFocus = actions.onSelect;
  actions.readText = [this, segment] { return model_.timelineRowText(segment); };
  // The editor's row grows with its text: the heights follow on the next refresh.
  actions.writeText = [this, segment](const QString& text) {
    // The text reaches the model at once, but the refresh is put off, so the editor's callback
    // returns before any row is updated.
    model_.setTimelineRowText(segment, text);
    scheduleRefresh();
  };
  actions.onToggleToken = [this, tokenSegment](const QString& token) {
    model_.toggleTimelineToken(token, tokenSegment);
  };
  // Both sets go to the model in one call, so a drag over several tokens is a single change there.
  actions.onApplyTokenSelection = [this, tokenSegment](const std::set<QString>& select,
                                                       const std::set<QString>& deselect) {
    model_.applyTimelineTokenSelection(select, deselect, tokenSegment);
  };
  row->setActions(std::move(actions));
  // The number is the list position, so silence rows count as well: a segment at items_[2] gets 3
  // even if a silence stands before it.
  row->setValue(value, int(index));
}

}  // namespace ondara::app
