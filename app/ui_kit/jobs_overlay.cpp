/*
 * Draws the jobs overlay and keeps it in step with the model. The constructor builds chips, kind
 * menu, table and footer and connects the model's signals, a timer and the appearance to one
 * refresh, which rebuilds the rows from the model and pushes them to the widgets. The choices of
 * filter, kind and running-only are held here, and changing one ends in that same refresh.
 * Transcription progress takes an extra path: followState feeds reported values into a smoothing
 * state, and refresh reads the displayed value from it. The smoothing functions take the time as
 * an argument and touch no widget.
 */
#include "app/ui_kit/jobs_overlay.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_table.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {
namespace {

// How far the smoothed value's target may run ahead of the reported one, and the target itself
// while nothing above 0 is reported. A report of 5 gives 94.3; from 9.7 upward the limit of 99 in
// observeTranscriptionProgress decides instead.
constexpr double kCeilingLead = 89.3;

// NaN compares false with both bounds, so std::clamp would hand it on; it is turned into 0 first.
// Infinities need no such step and end at 0 or 100.
double clampedJobPercent(double value) {
  return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
}

// Plain text keeps markup characters in the text visible as typed. The colour is read once here,
// so a label that must follow the appearance has to be recoloured later, as the overlay's
// followAppearance does.
QLabel* overlayLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent) {
  auto* result = new QLabel(text, parent);
  result->setTextFormat(Qt::PlainText);
  setTextColor(*result, currentStrongText());
  result->setFont(kitFont(result->font(), points, weight));
  return result;
}

// A status chip: the filter's text and its count on a capsule, selected or not.
class JobsFilterChip final : public QPushButton {
 public:
  explicit JobsFilterChip(QWidget* parent) : QPushButton(parent) {
    setFont(kitFont(font(), 12, QFont::DemiBold));
    // No rounded face ships with the application: the system font stands for the rounded design.
    countFont_ = kitFont(font(), 12, QFont::Bold);
  }

  // The button's own text is never set, so the accessible name is composed here, such as "Running
  // 3". The size hint depends on both label and count, hence updateGeometry as well as update:
  // without it a count going from 9 to 10 would be drawn in the old width.
  void setContent(const QString& label, qsizetype count, bool selected) {
    label_ = label;
    count_ = QString::number(count);
    selected_ = selected;
    setAccessibleName(label_ + QLatin1Char(' ') + count_);
    updateGeometry();
    update();
  }

  // A label 50 wide and a capsule 24 wide give 11 + 50 + 6 + 24 + 11 = 102. The base class would
  // measure the button's own text, which is empty.
  QSize sizeHint() const override {
    const QSize capsule = capsuleSize();
    const int width = kPaddingX + fontMetrics().horizontalAdvance(label_) + kSpacing +
                      capsule.width() + kPaddingX;
    const int height = std::max(fontMetrics().height(), capsule.height()) + 2 * kPaddingY;
    return {width, height};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Only the rounded chip takes presses, not its corners.
  bool hitButton(const QPoint& pos) const override {
    // The radius of 10 is the one paintEvent draws, and the hover shape and the shadow layer use
    // it too; a change has to reach all four.
    return insideContinuousRoundedRect(QRectF(rect()), 10, pos);
  }

  void paintEvent(QPaintEvent*) override {
    const bool light = currentColorScheme() == ColorScheme::light;
    const AppThemePalette theme = AppearanceContext::shared().themePalette();
    const QColor ink = adaptiveForegroundColor(currentColorScheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lineWidth = selected_ ? 1.2 : 1.0;
    // A pen is centred on its path, so the card is drawn in by half the line width, 0.6 when
    // selected; otherwise the outer half of the outline would be cut off at the widget's edge.
    const QRectF card =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QBrush fill;
    if (selected_) {
      QLinearGradient gradient(card.topLeft(), card.bottomRight());
      const QColor soft = theme.accentSoft;
      // The palette's soft accent brings its own alpha, which the dark scheme raises. An alpha of
      // 0.8 would come to 1.08, so the result is capped at 1.
      gradient.setColorAt(0,
                          withOpacity(soft, std::min(1.0, soft.alphaF() * (light ? 1.0 : 1.35))));
      gradient.setColorAt(1, withOpacity(theme.accent, light ? 0.16 : 0.22));
      fill = gradient;
    } else {
      fill = light ? withOpacity(Qt::black, 0.045) : withOpacity(ink, 0.04);
    }
    const QColor outline = selected_ ? withOpacity(theme.accent, light ? 0.96 : 1.0)
                                     : withOpacity(light ? QColor(Qt::black) : ink, 0.08 * 0.85);
    painter.setPen(QPen(outline, lineWidth));
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(card, 10));

    const QColor text = selected_ ? theme.accent
                        : light   ? withOpacity(Qt::black, 0.86)
                                  : withOpacity(ink, 0.96);
    const int labelWidth = fontMetrics().horizontalAdvance(label_);
    const QSize capsule = capsuleSize();
    const int contentWidth = labelWidth + kSpacing + capsule.width();
    // Label, gap and capsule are centred as one block. At the hinted width this comes to
    // kPaddingX: (102 - 80) / 2 = 11. If the layout gives more, the extra is split between both
    // sides.
    const int left = (width() - contentWidth) / 2;
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(QRect(left, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label_);
    const QRectF pill(left + labelWidth + kSpacing, (height() - capsule.height()) / 2.0,
                      capsule.width(), capsule.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        withOpacity(theme.accent, selected_ ? (light ? 0.14 : 0.22) : (light ? 0.12 : 0.18)));
    painter.drawPath(continuousRoundedRect(pill, pill.height() / 2));
    painter.setPen(theme.accent);
    painter.setFont(countFont_);
    painter.drawText(pill, Qt::AlignCenter, count_);
  }

 private:
  static constexpr int kPaddingX = 11;
  static constexpr int kPaddingY = 9;
  static constexpr int kSpacing = 6;

  // Measured with the count's bold font, not the widget's font. sizeHint and paintEvent both take
  // the size from here, so the room reserved and the capsule painted agree. A count 8 wide and 15
  // high gives 24 by 21.
  QSize capsuleSize() const {
    const QFontMetrics metrics(countFont_);
    return {metrics.horizontalAdvance(count_) + 2 * 8, metrics.height() + 2 * 3};
  }

  QFont countFont_;
  QString label_;
  QString count_;
  bool selected_ = false;
};

// The kind menu's label: the filter symbol at 12 points and the text 6 beyond it, padded 11 at
// the sides and 9 above and below inside the outline. It is painted here: the style's tool
// button label keeps room of its own around the icon.
class JobsKindMenu final : public QToolButton {
 public:
  // With InstantPopup a press opens the menu at once, so the button needs no click handler of its
  // own.
  explicit JobsKindMenu(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setFont(kitFont(font(), 12, QFont::DemiBold));
  }

  // A text 60 wide gives 11 + 12 + 6 + 60 + 11 = 100. The parts must match the offsets in
  // paintEvent, or the text is cut off at the right.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {kPaddingX + kSymbolSize + kSpacing + metrics.horizontalAdvance(text()) + kPaddingX,
            std::max(metrics.height(), kSymbolSize) + 2 * kPaddingY};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Paints symbol and text only; the fill and outline are given to the button from the overlay
  // through setContinuousSurface. The ink is read at each paint, so it needs no update when the
  // appearance changes.
  void paintEvent(QPaintEvent*) override {
    const QColor ink = currentStrongText();
    QPainter painter(this);
    // The symbol takes the label's 12 semibold.
    painter.drawPixmap(QPointF(kPaddingX, (height() - kSymbolSize) / 2.0),
                       symbolPixmap(QStringLiteral("line.3.horizontal.decrease.circle"),
                                    kSymbolSize, ink, font().weight()));
    const int textLeft = kPaddingX + kSymbolSize + kSpacing;
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }

 private:
  static constexpr int kPaddingX = 11;
  static constexpr int kPaddingY = 9;
  static constexpr int kSymbolSize = 12;
  static constexpr int kSpacing = 6;
};

// The selected chip's accent shadow, painted on a layer under the chips: a chip's own graphics
// effect is its hover shadow. It covers its parent and takes no input.
class ChipShadowLayer final : public QWidget {
 public:
  // The layer lies over the whole parent, so mouse events have to pass through it. No layout
  // manages it: the event filter on the parent is what keeps its size right after this first
  // setGeometry.
  explicit ChipShadowLayer(QWidget& parent) : QWidget(&parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    parent.installEventFilter(this);
    setGeometry(parent.rect());
  }

  // Runs on every refresh, mostly with the same chip, so the filter is moved only when the chip
  // changes. The old chip must lose its filter before the pointer is overwritten. The pointer is a
  // QPointer and turns null if the chip is destroyed.
  void setSelected(QPushButton* chip) {
    if (selected_ != chip && selected_) selected_->removeEventFilter(this);
    if (chip && selected_ != chip) chip->installEventFilter(this);
    selected_ = chip;
    update();
  }

 protected:
  // Selecting another chip or changing a count can shift the chips along the row, so the shadow is
  // repainted when its chip moves, resizes, shows or hides. The event is only observed: the base
  // result lets it go on to the watched widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (watched == selected_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
      update();
    }
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent*) override {
    if (!selected_ || !selected_->isVisible()) return;
    const bool light = currentColorScheme() == ColorScheme::light;
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    // The layer starts at the parent's origin, so the parent's coordinates are also the layer's.
    // mapTo requires the parent to be an ancestor of the chip, which holds once the layouts have
    // placed the chips on the card.
    const QRectF chip(selected_->mapTo(parentWidget(), QPoint(0, 0)), selected_->size());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Accent at 0.18 (dark 0.24), radius 8, 4 points down.
    paintSoftShadow(
        painter, chip.adjusted(-20, -20, 20, 24),
        [chip](QPainter& shape) {
          shape.setPen(Qt::NoPen);
          shape.setBrush(Qt::black);
          shape.drawPath(continuousRoundedRect(chip, 10));
        },
        withOpacity(accent, light ? 0.18 : 0.24), 8, QPointF(0, 4));
  }

 private:
  QPointer<QPushButton> selected_;
};

}  // namespace

// Begins a new job. Anchor and target are equal, so the target leads the anchor only after
// observeTranscriptionProgress accepts a report. No progress counts as 0; a start at 30 sets all
// three values to 30.
ProgressSmoothingState resetTranscriptionSmoothing(std::optional<double> progress,
                                                   const QDateTime& now) {
  const double value = clampedJobPercent(progress.value_or(0));
  ProgressSmoothingState state(now);
  state.anchorValue = value;
  state.targetValue = value;
  state.lastObservedRealProgress = value;
  return state;
}

// Accepts a report only if it is more than 0.5 above the last accepted one, or is 100 or more.
// After 20, a report of 20.4 changes nothing, but 20.6 moves the anchor. Small steps therefore add
// up instead of being lost, and a falling value is ignored.
void observeTranscriptionProgress(ProgressSmoothingState& state, double progress,
                                  const QDateTime& now) {
  const double real = clampedJobPercent(progress);
  const double ceiling = real > 0 ? std::min(real + kCeilingLead, 99.0) : kCeilingLead;
  if (real > 0 && (real >= 100 || real > state.lastObservedRealProgress + 0.5)) {
    state.anchorDate = now;
    state.anchorValue = real;
    // The ceiling stops at 99, below a report of 99.5 or 100; taking the larger keeps the target
    // from falling under the anchor.
    state.targetValue = std::clamp(std::max(real, ceiling), 0.0, 100.0);
    state.lastObservedRealProgress = real;
  } else if (real == 0 && state.lastObservedRealProgress == 0 && state.anchorValue == 0 &&
             state.targetValue == 0) {
    // Reached only while the state is still entirely zero. It raises the target, so a second
    // report of 0 no longer matches and does not restart the clock.
    state.anchorDate = now;
    state.startedAt = now;
    state.anchorValue = 0;
    state.targetValue = kCeilingLead;
    state.lastObservedRealProgress = 0;
  }
}

// Smoothing applies only once a value above 0 has been reported; before that, and when nothing is
// being transcribed, the result is 0. The state is only read, so repeated timer calls do not alter
// it.
double transcriptionDisplayedProgress(const ProgressSmoothingState& state, bool isTranscribing,
                                      std::optional<double> progress, const QDateTime& now) {
  if (!isTranscribing) return 0;
  const double real = clampedJobPercent(progress.value_or(0));
  if (real == 0) return 0;
  return state.displayedProgress(real, now, 4);
}

// The order matters: refresh writes to the chips, shadow layer, kind menu, footer and table, so
// its first call comes last, after all of them exist.
JobsAndProgressOverlay::JobsAndProgressOverlay(core::AppViewModel& viewModel,
                                               std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      modelLibrary_(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      close_(std::move(close)),
      actions_(JobsActions::of(viewModel)) {
  setObjectName(QStringLiteral("JobsAndProgressOverlay"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(1240, QWIDGETSIZE_MAX, this);
  outer->addWidget(card);
  auto* stack = new QVBoxLayout();
  card->layout()->setAlignment(Qt::Alignment());
  // Relies on the card's layout being a QBoxLayout, since a plain QLayout has no addLayout.
  static_cast<QBoxLayout*>(card->layout())->addLayout(stack);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(14);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  // No rounded face ships with the application: the system font stands for the rounded design.
  auto* title =
      overlayLabel(localizedString(QStringLiteral("common.jobs_progress")), 22, QFont::Bold, this);
  titles->addWidget(title);
  auto* subtitle =
      overlayLabel(localizedString(QStringLiteral("common.manage_all_tasks_including_downloads")),
                   13, QFont::Medium, this);
  subtitle->setObjectName(QStringLiteral("jobs.subtitle"));
  titles->addWidget(subtitle);
  header->addLayout(titles);
  header->addStretch(1);
  auto* dismiss = new AppModalDismissControl([this] { closeOverlay(); }, this);
  dismiss->setObjectName(QStringLiteral("jobs.close"));
  header->addWidget(dismiss, 0, Qt::AlignTop);
  stack->addLayout(header);

  auto* filters = new QHBoxLayout();
  filters->setSpacing(8);
  // Under the chips, which the layout puts on the card after it.
  chipShadow_ = new ChipShadowLayer(*card);
  for (const auto filter : allJobVisibilityFilters()) {
    auto* chip = new JobsFilterChip(this);
    chip->setObjectName(QStringLiteral("jobs.chip.") + rawValue(filter));
    pointingCursor(*chip);
    OndaraHoverEffect::apply(*chip, {OndaraHoverShape::rounded(10), 0.03, 0.1, 1.0, 0.12});
    connect(chip, &QPushButton::clicked, this, [this, filter] { setSelectedFilter(filter); });
    // The chips stand in the order of allJobVisibilityFilters(), and refresh pairs the two lists
    // by index.
    chips_.push_back(chip);
    filters->addWidget(chip);
  }
  kindMenu_ = new JobsKindMenu(this);
  kindMenu_->setObjectName(QStringLiteral("jobs.kindMenu"));
  auto* menu = new QMenu(kindMenu_);
  for (const auto kind : allJobKindFilters()) {
    menu->addAction(localizedString(menuTextKey(kind)), this,
                    [this, kind] { setSelectedKind(kind); });
  }
  kindMenu_->setMenu(menu);
  pointingCursor(*kindMenu_);
  OndaraHoverEffect::apply(*kindMenu_, {OndaraHoverShape::rounded(10), 0.035, 0.1, 1.0, 0.12});
  filters->addWidget(kindMenu_);
  filters->addStretch(1);
  auto* clear = new AppModalPanelControl(
      QStringLiteral("jobs.action.clear_completed"), [this] { clearCompleted(); }, this);
  clear->setObjectName(QStringLiteral("jobs.clearCompleted"));
  filters->addWidget(clear);
  stack->addLayout(filters);

  table_ = new JobsTaskTable(this);
  stack->addWidget(table_, 1);

  auto* footer = new QHBoxLayout();
  footer_ = overlayLabel(QString(), 14, QFont::Medium, this);
  footer_->setObjectName(QStringLiteral("jobs.footer"));
  footer->addWidget(footer_);
  footer->addStretch(1);
  runningOnly_ = new QCheckBox(localizedString(QStringLiteral("common.show_running_only")), this);
  pointingCursor(*runningOnly_);
  runningOnly_->setObjectName(QStringLiteral("jobs.runningOnly"));
  connect(runningOnly_, &QAbstractButton::toggled, this,
          [this](bool on) { setShowRunningOnly(on); });
  footer->addWidget(runningOnly_);
  stack->addLayout(footer);

  // Records the present state as already seen. Without this, a job under way when the overlay
  // opens would look like a new start at the next state change and reset the smoothing.
  const auto& state = modelLibrary_.state();
  wasTranscribing_ = state.isTranscribing;
  lastTranscriptionProgress_ = state.transcriptionJobProgress.value_or(0);
  connect(&modelLibrary_, &core::AppViewModelBase::stateChanged, this, [this] { followState(); });
  connect(&modelLibrary_, &core::AppViewModelBase::dismissedJobsProgressTasksChanged, this,
          [this] { refresh(); });
  // The timer is not started here; refresh sets its interval and starts it.
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  // Header, subtitle, footer and kind menu take the colours of the appearance shown now.
  const auto followAppearance = [this, title, subtitle] {
    // The captured labels are children of the overlay, and the connection below has the overlay as
    // its context, so the lambda is not called after they are gone.
    const QColor strong = currentStrongText();
    setTextColor(*title, strong);
    setTextColor(*subtitle, tones::secondaryText(currentColorScheme()));
    setTextColor(*footer_, strong);
    const QColor inkColor = adaptiveForegroundColor(currentColorScheme());
    setContinuousSurface(*kindMenu_, 10, withOpacity(inkColor, 0.03), withOpacity(inkColor, 0.08));
  };
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this, followAppearance] {
            // The refresh also repaints the chips, because setContent ends in an update, and
            // builds the rows anew.
            followAppearance();
            refresh();
          });
  // Needed once at the start too: the subtitle's secondary tone and the kind menu's surface are
  // set nowhere else.
  followAppearance();
  refresh();
}

// A start is handled before the progress, so that a first value arriving together with it is
// observed on the fresh state and not wiped by the reset. For a job that starts at 0 and then
// reports 12, the reset leaves all values at 0, and the report sets the anchor to 12 and the
// target to 99. One time serves the reset, the observation and the refresh.
void JobsAndProgressOverlay::followState() {
  const auto& state = modelLibrary_.state();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (state.isTranscribing && !wasTranscribing_) {
    smoothing_ = resetTranscriptionSmoothing(state.transcriptionJobProgress, now);
  }
  wasTranscribing_ = state.isTranscribing;
  const double progress = state.transcriptionJobProgress.value_or(0);
  // The model's state changes for other reasons too; only a changed progress value is passed on.
  if (progress != lastTranscriptionProgress_) {
    lastTranscriptionProgress_ = progress;
    observeTranscriptionProgress(smoothing_, progress, now);
  }
  refresh(now);
}

void JobsAndProgressOverlay::refresh(const QDateTime& now) {
  const auto& state = modelLibrary_.state();
  // Four updates a second let the smoothed progress move between reports; otherwise the rows are
  // rebuilt every 30 seconds. Setting the interval of a running QTimer restarts it, so the wait
  // counts from the latest refresh.
  timer_.setInterval(state.isTranscribing ? 250 : 30000);
  if (!timer_.isActive()) timer_.start();
  const double transcription = transcriptionDisplayedProgress(smoothing_, state.isTranscribing,
                                                              state.transcriptionJobProgress, now);
  // All rows are kept beside the visible ones: the chips count the full list, so their numbers do
  // not change with the selection, while footer and table show the filtered list. Both lists must
  // be filled before the lines below read them.
  allRows_ = allTaskItems(JobsViewModelReads::of(viewModel_), actions_, transcription, now);
  visibleRows_ = visibleTaskItems(allRows_, selectedFilter_, selectedKind_, showRunningOnly_);
  for (qsizetype i = 0; i < chips_.size(); ++i) {
    const auto filter = allJobVisibilityFilters().at(i);
    static_cast<JobsFilterChip*>(chips_[i])->setContent(localizedString(chipTextKey(filter)),
                                                        visibilityCount(filter, allRows_),
                                                        filter == selectedFilter_);
    if (filter == selectedFilter_)
      static_cast<ChipShadowLayer*>(chipShadow_)->setSelected(chips_[i]);
  }
  // With no kind chosen the button shows the general filter label, not the menu's entry for all
  // kinds.
  kindMenu_->setText(localizedString(selectedKind_ == JobKindFilter::all
                                         ? QStringLiteral("jobs.filter.label")
                                         : menuTextKey(selectedKind_)));
  footer_->setText(footerText());
  table_->setSections(taskSections(visibleRows_));
}

QString JobsAndProgressOverlay::chipText(JobVisibilityFilter filter) const {
  return localizedString(chipTextKey(filter)) + QStringLiteral("  ") +
         QString::number(visibilityCount(filter, allRows_));
}

// Counts the rows left after filter, kind and running-only, so it can be lower than the chips'
// numbers.
QString JobsAndProgressOverlay::footerText() const {
  // The count goes through the language's plural format rather than before a fixed text: a
  // fixed "<n> <text>" reads "1 jobs" and puts the number where some languages cannot have it.
  return localizedCountFormat(QStringLiteral("common.jobs_in_total"), visibleRows_.size());
}

void JobsAndProgressOverlay::setSelectedFilter(JobVisibilityFilter filter) {
  selectedFilter_ = filter;
  refresh();
}

void JobsAndProgressOverlay::setSelectedKind(JobKindFilter kind) {
  selectedKind_ = kind;
  refresh();
}

// Serves both the checkbox and direct calls. On a direct call, setChecked emits toggled, which
// enters this method again; the box then already matches, so it goes no deeper. After a click the
// box matches from the outset.
void JobsAndProgressOverlay::setShowRunningOnly(bool runningOnly) {
  if (runningOnly_->isChecked() != runningOnly) runningOnly_->setChecked(runningOnly);
  showRunningOnly_ = runningOnly;
  refresh();
}

void JobsAndProgressOverlay::closeOverlay() {
  // Calling an empty std::function throws, so an overlay built without a close handler ignores the
  // request.
  if (close_) close_();
}

void JobsAndProgressOverlay::clearCompleted() {
  // The task is started at once by the trailing call. The rows are not refreshed here; that is
  // left to the model signals connected in the constructor.
  startingTask([model = core::ViewModelPointer(&modelLibrary_)] {
    // The pointer is tested when the lambda runs. Both branches must yield a QCoro task, so a
    // model that is gone gets an empty coroutine that finishes immediately.
    return model ? model->clearCompletedProgressTasks()
                 : []() -> QCoro::Task<void> { co_return; }();
  })();
}

}  // namespace ondara::app
