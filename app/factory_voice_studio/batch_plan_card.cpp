/*
 * Builds the batch-plan card once and afterwards brings it in line with the view's state in place.
 * A tick, a step or an engine choice goes to a setter of the view, which changes the state and
 * calls syncBatchPlanCard; that finds the controls again by object name and writes the state into
 * them. Writing back must not count as a new input, so the stepper has a quiet setter and the
 * check boxes are set with their signals blocked. The object names are therefore a contract
 * between building and syncing.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/factory_voice_studio/studio_pieces.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

namespace {

// Serves as the visible title and as the stepper's accessible name, since the stepper itself shows
// no number.
QString countTitle(int count) {
  return localizedFormat(QStringLiteral("factory_studio.stepper.per_language"), count);
}

// The count's stepper: an up and a down arrow, one above the other, stepping 1...24 by 1 under
// the pointer, the Up and Down keys and the wheel. It shows no number; the title beside it
// states the count. Qt has no stepper control apart from a spin box's arrows, which the stock
// style draws, so this one draws the kit's field surface and symbols.
class CountStepper final : public HoverTrackingButton {
 public:
  // The view's setPlanCount clamps to the same 1...24. The two ranges have to change together, or
  // an arrow would dim at one limit while the state stops at another.
  static constexpr int kMinimum = 1;
  static constexpr int kMaximum = 24;

  // A value out of range starts at the nearest limit without a report: 30 becomes 24 and `changed`
  // is not called.
  CountStepper(int value, std::function<void(int)> changed, QWidget* parent)
      : HoverTrackingButton(parent),
        value_(std::clamp(value, kMinimum, kMaximum)),
        changed_(std::move(changed)) {
    // Strong focus comes by Tab or click, which the Up and Down keys depend on; turning the wheel
    // over the stepper steps it without moving the focus there.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnLookChange(*this);
  }

  // Shows `value` without reporting it.
  void setValue(int value) {
    value = std::clamp(value, kMinimum, kMaximum);
    // This return ends the round trip of a step: stepBy stores the value and reports it, the view
    // syncs the card, and the same value arrives here with nothing left to do.
    if (value == value_) return;
    value_ = value;
    update();
  }

  QSize sizeHint() const override { return {18, 24}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const QColor fill = isHovered() && isEnabled() ? tones::hoverFill(scheme)
                                                   : tones::ink(scheme, 0.045, 0.05);
    const QColor outline = hasFocus() ? currentAccentColor() : tones::ink(scheme, 0.14, 0.12);
    paintRoundedSurface(painter, QRectF(rect()), 5, fill, outline);
    const QColor ink = studioPrimaryText();
    // At the hinted 18 by 24 points each arrow has a half 12 high. The 9-point symbol then sits at
    // x = (18 - 9) / 2 = 4, with its top at 1 in the upper half and at 12 + 1 = 13 in the lower
    // one.
    const int half = height() / 2;
    constexpr int side = 9;
    const auto arrow = [&](const QString& symbol, int top, bool active) {
      painter.setOpacity(isEnabled() && active ? 1.0 : 0.35);
      painter.drawPixmap(QRect((width() - side) / 2, top + (half - side) / 2, side, side),
                         symbolPixmap(symbol, side, ink, QFont::DemiBold));
    };
    // An arrow dims when its direction has no step left: the upper one at 24, the lower one at 1.
    // A disabled stepper dims both.
    arrow(QStringLiteral("chevron.up"), 0, value_ < kMaximum);
    arrow(QStringLiteral("chevron.down"), half, value_ > kMinimum);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return HoverTrackingButton::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // The halves split where the arrows are drawn. At a height of 24, a press at y = 11.5 steps up
    // and one at y = 12 steps down.
    stepBy(event->position().y() < height() / 2.0 ? 1 : -1);
    event->accept();
  }
  // The left press is handled above without the base class, so the release is kept from it as
  // well; the step has already been made on the press.
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Up) return stepBy(1);
    if (event->key() == Qt::Key_Down) return stepBy(-1);
    HoverTrackingButton::keyPressEvent(event);
  }

  // One step per notch; a touchpad's small deltas add up to a notch.
  void wheelEvent(QWheelEvent* event) override {
    wheelRemainder_ += event->angleDelta().y();
    // Integer division drops the fraction towards zero, so both directions behave alike. With 120
    // units to a notch, three deltas of 50 add up to 150, which gives one step and leaves 30 for
    // the next event; three of -50 give one step down and leave -30.
    const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) stepBy(steps);
    event->accept();
  }

 private:
  void stepBy(int delta) {
    if (!isEnabled()) return;
    // Several notches at once stop at the limit: from 23, a delta of 3 gives 24. When the value is
    // already at the limit nothing is reported.
    const int next = std::clamp(value_ + delta, kMinimum, kMaximum);
    if (next == value_) return;
    // The value is stored before the report, because the callback leads back into setValue through
    // the card's sync. Reported first, the old value would still be here when the new one comes
    // back.
    value_ = next;
    update();
    if (changed_) changed_(value_);
  }

  int value_;
  int wheelRemainder_ = 0;
  std::function<void(int)> changed_;
};

// The language grid for the engine's list: one check box per name, two columns.
void fillLanguageGrid(FactoryVoiceStudioView& view, QScrollArea& scroll) {
  const FactoryVoiceStudioState& state = view.state();
  const QList<QString>& languages = designLanguages(engineModelID(state.planEngine));
  // Ten names fill five rows of two; from the eleventh on the list may scroll.
  scroll.setVerticalScrollBarPolicy(languages.size() > 10 ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
  auto* grid = new QWidget(&scroll);
  grid->setObjectName(QStringLiteral("planLanguageGrid"));
  // The list the grid was built from, in its order. syncBatchPlanCard compares it with the current
  // engine's list to decide between setting ticks and building a new grid.
  grid->setProperty("languages", QStringList(languages.begin(), languages.end()));
  grid->setAutoFillBackground(false);
  auto* cells = new QGridLayout(grid);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setHorizontalSpacing(8);
  cells->setVerticalSpacing(6);
  // Two columns of one width (at least 10), so a name has the same room on either side.
  for (const int column : {0, 1}) {
    cells->setColumnStretch(column, 1);
    cells->setColumnMinimumWidth(column, 10);
  }
  for (qsizetype i = 0; i < languages.size(); ++i) {
    const QString name = languages[i];
    auto* toggle = new QCheckBox(studioLanguageLabel(name), grid);
    // The engine's own name follows the prefix, not the label shown. The sync cuts the prefix off
    // again to learn which language a box stands for.
    toggle->setObjectName(QStringLiteral("planLanguage_") + name);
    toggle->setFont(kitFont(toggle->font(), 11, QFont::DemiBold));
    // Set before the connection below, so the initial ticks are not reported to the view as input.
    toggle->setChecked(state.planLanguages.contains(name));
    QObject::connect(toggle, &QCheckBox::toggled, &view,
                     [&view, name](bool on) { view.setPlanLanguage(name, on); });
    // Fills row by row: index 0 goes left and 1 right in row 0, and index 5 goes to row 2 on the
    // right.
    cells->addWidget(toggle, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  // The earlier grid goes with its offset: another engine's list starts at its top.
  delete scroll.takeWidget();
  // The scroll area owns the grid from here on, which is why the next call can take it out and
  // delete it.
  scroll.setWidget(grid);
}

}  // namespace

// The card keeps no reference to its controls. It belongs to `parent` and is thrown away whole
// when the sidebar is built again, while the view, which the callbacks capture, has to outlive it.
QWidget* makeBatchPlanCard(FactoryVoiceStudioView& view, QWidget* parent) {
  const FactoryVoiceStudioState& state = view.state();
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("batchPlanCard"));
  // The colours of the appearance shown: a new one builds the card again.
  setContinuousSurface(*card, 14, withOpacity(adaptiveForegroundColor(scheme), 0.04),
                       Qt::transparent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);

  auto* title =
      plainTextLabel(localizedString(QStringLiteral("factory_studio.section.batch_plan")), card);
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  setStudioTextColor(*title, studioPrimaryText());
  column->addWidget(title);

  const auto& engineList = allFactoryVoiceEngines();
  QList<std::pair<QString, QString>> engineSegments;
  // Stays -1, no segment chosen, if the planned engine is not in the list. The segment index
  // equals the engine's place in the list, and both the click handler and the sync rely on that.
  int chosenEngine = -1;
  for (const FactoryVoiceEngine engine : engineList) {
    if (engine == state.planEngine) chosenEngine = static_cast<int>(engineSegments.size());
    engineSegments.append(
        {engineLabelKey(engine), QStringLiteral("planEngine_") + engineModelID(engine)});
  }
  auto* engines = makeStudioSegments(engineSegments, chosenEngine, card);
  engines->setObjectName(QStringLiteral("planEngines"));
  QObject::connect(engines, &SegmentedModeControl::segmentClicked, &view,
                   [&view, &engineList](int index) { view.setPlanEngine(engineList.at(index)); });
  column->addWidget(engines);

  auto* scroll = new QScrollArea(card);
  scroll->setObjectName(QStringLiteral("planLanguageScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the grid take the viewport's width, so its two stretching columns share the room and no
  // sideways scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setMaximumHeight(248);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  fillLanguageGrid(view, *scroll);
  column->addWidget(scroll);

  auto* stepperRow = new QHBoxLayout();
  stepperRow->setContentsMargins(0, 0, 0, 0);
  stepperRow->setSpacing(8);
  auto* stepperTitle = plainTextLabel(countTitle(state.planCount), card, false);
  stepperTitle->setObjectName(QStringLiteral("planCountTitle"));
  stepperTitle->setFont(kitFont(stepperTitle->font(), 12, QFont::DemiBold));
  setStudioTextColor(*stepperTitle, studioPrimaryText());
  // Reports to the view alone. The title beside it changes when setPlanCount syncs the card.
  auto* stepper = new CountStepper(
      state.planCount, [&view](int count) { view.setPlanCount(count); }, card);
  stepper->setObjectName(QStringLiteral("planCount"));
  stepper->setAccessibleName(stepperTitle->text());
  stepperRow->addWidget(stepperTitle, 1);
  stepperRow->addWidget(stepper);
  column->addLayout(stepperRow);

  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(8);
  // Shown while busy.
  actions->addWidget(makeBusyIndicator(card));
  PillButton* generate = makeStudioButton(QStringLiteral("sparkles"),
                                          QStringLiteral("factory_studio.action.generate_drafts"),
                                          QStringLiteral("generateDraftsButton"), card, true);
  generate->setFillsWidth(true);
  QObject::connect(generate, &QAbstractButton::clicked, &view,
                   [&view] { view.startGenerateDrafts(); });
  actions->addWidget(generate, 1);
  column->addLayout(actions);

  // Shown while there is a message.
  auto* error = plainTextLabel(QString(), card);
  error->setObjectName(QStringLiteral("planError"));
  error->setFont(kitFont(error->font(), 11, QFont::DemiBold));
  setStudioTextColor(*error, studioColor(StudioColor::red));
  column->addWidget(error);
  // The first sync sets what the building above leaves open: whether the busy indicator and the
  // error show and whether the generate button is enabled.
  syncBatchPlanCard(view, card);
  return card;
}

// `root` may be any widget above the card. When the sidebar shows the preset voices there is no
// card under it, the lookups find nothing, and the call has no effect.
void syncBatchPlanCard(FactoryVoiceStudioView& view, QWidget* root) {
  if (!root) return;
  const FactoryVoiceStudioState& state = view.state();
  if (auto* engines = root->findChild<SegmentedModeControl*>(QStringLiteral("planEngines"))) {
    const auto& all = allFactoryVoiceEngines();
    engines->setSelectedIndex(static_cast<int>(
        std::find(all.begin(), all.end(), state.planEngine) - all.begin()));
  }
  if (auto* scroll = root->findChild<QScrollArea*>(QStringLiteral("planLanguageScroll"))) {
    const QList<QString>& languages = designLanguages(engineModelID(state.planEngine));
    QWidget* grid = scroll->widget();
    // A tick or a step leaves the engine's list as it was, so the boxes stay and keep focus and
    // scroll offset. Only a different list, or a missing grid, leads to a new one.
    if (!grid ||
        grid->property("languages").toStringList() != QStringList(languages.begin(), languages.end())) {
      fillLanguageGrid(view, *scroll);
    } else {
      for (QCheckBox* toggle : grid->findChildren<QCheckBox*>()) {
        // Without the blocker, setChecked would emit toggled, which calls setPlanLanguage and from
        // there this function again in the middle of the loop.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(state.planLanguages.contains(
            toggle->objectName().mid(QStringLiteral("planLanguage_").size())));
      }
    }
  }
  if (auto* generate = root->findChild<PillButton*>(QStringLiteral("generateDraftsButton"))) {
    // An empty plan would make no engine call at all, and a second run must not start while a load
    // or a run holds the busy flag.
    generate->setEnabled(!state.isBatchBusy && !state.planLanguages.isEmpty());
  }
  if (auto* title = root->findChild<QLabel*>(QStringLiteral("planCountTitle"))) {
    title->setText(countTitle(state.planCount));
  }
  // CountStepper declares no Q_OBJECT, so findChild cannot tell its type. It is looked up by name
  // as a plain widget and then cast.
  if (auto* stepper =
          dynamic_cast<CountStepper*>(root->findChild<QWidget*>(QStringLiteral("planCount")))) {
    stepper->setValue(state.planCount);
    stepper->setAccessibleName(countTitle(state.planCount));
  }
  if (auto* busy = root->findChild<QWidget*>(QStringLiteral("busyIndicator"))) {
    busy->setVisible(state.isBatchBusy);
  }
  if (auto* error = root->findChild<QLabel*>(QStringLiteral("planError"))) {
    error->setText(state.planErrorMessage.value_or(QString()));
    error->setVisible(state.planErrorMessage.has_value());
  }
}

}  // namespace ondara::app
