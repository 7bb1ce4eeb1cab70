/*
 * Supplies building blocks for the studio's panels: a scroll column, cards, a grid of info cells
 * that reflows with its width, buttons, feedback and an action bar. New widgets get the given
 * parent, which owns them in Qt's way. An action bar is filled in order: makeStudioActionBar, then
 * add for each button, then finish, which puts the free space and the feedback after them.
 */
#include "app/factory_voice_studio/studio_pieces.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/factory_voice_studio/staged_voice_row.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

DetailScroll makeDetailScroll(const QString& name, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The content is a child of the area but not yet its widget; setWidget is left to the caller,
  // who gets both back.
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 120);
  column->setSpacing(18);
  return {scroll, content, column};
}

QWidget* makeStudioCard(QWidget* parent, const QString& name) {
  auto* card = new QFrame(parent);
  card->setObjectName(name);
  // The colours of the appearance shown: a new one builds the studio's parts again.
  setContinuousSurface(*card, 14, studioContrast(0.04), Qt::transparent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  return card;
}

QWidget* makeInfoCell(const QString& labelKey, const QString& value, QWidget* parent) {
  auto* cell = new QFrame(parent);
  cell->setObjectName(QStringLiteral("infoCell"));
  cell->setProperty("labelKey", labelKey);
  // The same 170 that AdaptiveInfoGrid counts with as kMinimumWidth; change both together.
  cell->setMinimumWidth(170);
  setContinuousSurface(*cell, 14, studioContrast(0.04), Qt::transparent);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(4);
  column->addWidget(studioLabel(localizedString(labelKey), cell, 11, QFont::Bold,
                                studioColor(StudioColor::secondary)));
  const QString shown =
      value.isEmpty() ? localizedString(QStringLiteral("factory_studio.label.none")) : value;
  // The value wraps to at most two lines, then ends with an ellipsis.
  auto* valueLabel = new ElidingLabel(shown, cell);
  valueLabel->setObjectName(QStringLiteral("infoValue"));
  valueLabel->setFont(kitFont(valueLabel->font(), 13, QFont::DemiBold));
  setStudioTextColor(*valueLabel, studioPrimaryText());
  valueLabel->setMaximumLineCount(2);
  column->addWidget(valueLabel);
  return cell;
}

namespace {

// Cells at least 170 wide, as many to a row as the width holds, 12 apart.
class AdaptiveInfoGrid final : public QWidget {
 public:
  AdaptiveInfoGrid(const QList<QWidget*>& cells, QWidget* parent)
      : QWidget(parent), cells_(cells), grid_(new QGridLayout(this)) {
    setObjectName(QStringLiteral("infoGrid"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(kSpacing);
    // The width decides the columns, so the cells of one row never hold the grid wide.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    // columns_ is still 0 here, so this call is not skipped and the cells are in the layout before
    // the first resize.
    place(1);
  }

  // One cell's width whatever the number of columns, so the grid can be narrowed again after it
  // has spread to several. The height is that of the current arrangement.
  QSize minimumSizeHint() const override {
    return {kMinimumWidth, grid_->minimumSize().height()};
  }
  QSize sizeHint() const override { return {kMinimumWidth, grid_->sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // n cells need n * 170 + (n - 1) * 12, so n is at most (width + 12) / 182. At 534 wide this is
    // 546 / 182 = 3 columns, at 533 it is 2; below 170 the division gives 0 and max keeps one
    // column.
    place(std::max(1, (width() + kSpacing) / (kMinimumWidth + kSpacing)));
  }

 private:
  static constexpr int kMinimumWidth = 170;
  static constexpr int kSpacing = 12;

  void place(int columns) {
    if (columns == columns_) return;
    for (QWidget* cell : cells_) grid_->removeWidget(cell);
    // A QGridLayout's column count does not shrink, so after going from 3 columns to 2 the third
    // would keep its stretch and hold part of the width empty.
    for (int i = 0; i < grid_->columnCount(); ++i) grid_->setColumnStretch(i, 0);
    for (qsizetype i = 0; i < cells_.size(); ++i) {
      // With 3 columns, the cell at index 4 goes to row 1, column 1.
      grid_->addWidget(cells_[i], static_cast<int>(i / columns), static_cast<int>(i % columns));
    }
    for (int i = 0; i < columns; ++i) grid_->setColumnStretch(i, 1);
    columns_ = columns;
  }

  // Plain pointers to cells that become the grid's children when placed; a cell must not be
  // deleted on its own while the grid can still place it.
  QList<QWidget*> cells_;
  QGridLayout* grid_;
  int columns_ = 0;
};

}  // namespace

void useMonospacedFont(QLabel& label) {
  QFont mono = label.font();
  // The hint lets Qt choose a fixed-width font where no family is called "monospace"; size and
  // weight stay the label's.
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily(QStringLiteral("monospace"));
  label.setFont(mono);
}

QWidget* makeInfoGrid(const QList<QWidget*>& cells, QWidget* parent) {
  return new AdaptiveInfoGrid(cells, parent);
}

PillButton* makeStudioButton(const QString& symbol, const QString& textKey, const QString& name,
                             QWidget* parent, bool primary) {
  auto* button =
      new PillButton(primary ? PillStyle::primary : PillStyle::secondary, textKey, symbol, parent);
  button->setObjectName(name);
  button->setProperty("textKey", textKey);
  button->setProperty("symbol", symbol);
  return button;
}

void replaceInColumn(QWidget& old, QWidget* fresh) {
  QWidget* holder = old.parentWidget();
  auto* column = holder ? qobject_cast<QBoxLayout*>(holder->layout()) : nullptr;
  const int index = column ? column->indexOf(&old) : -1;
  // Reached when `old` has no parent, its parent has no box layout, or that layout does not hold
  // it. `fresh` is deleted then, so a caller may use it afterwards only if the swap is certain.
  if (index < 0) {
    delete fresh;
    return;
  }
  column->insertWidget(index, fresh);
  column->removeWidget(&old);
  old.hide();
  // Deferred, so the swap can run from a signal of `old` or of one of its children; hiding it
  // first keeps it from showing beside `fresh`.
  old.deleteLater();
}

QWidget* makeFeedbackLabel(const ItemFeedback& feedback, QWidget* parent) {
  // Beside the wider pills a long message elides, whole in its tooltip.
  auto* label = new ElidingLabel(feedback.message, parent);
  label->setObjectName(QStringLiteral("itemFeedback"));
  label->setProperty("isError", feedback.isError);
  label->setFont(kitFont(label->font(), 11, QFont::Medium));
  setStudioTextColor(*label, studioColor(feedback.isError ? StudioColor::red : StudioColor::green));
  return label;
}

QWidget* makeBusyIndicator(QWidget* parent) {
  // The small spinner: 16 points across, in the secondary text colour.
  auto* busy = new ProgressArc(16, QColor(), parent);
  busy->setObjectName(QStringLiteral("busyIndicator"));
  busy->setFixedSize(16, 16);
  return busy;
}

SegmentedModeControl* makeStudioSegments(const QList<std::pair<QString, QString>>& segments,
                                         int selected, QWidget* parent) {
  auto* control = new SegmentedModeControl(parent);
  for (const auto& [titleKey, name] : segments)
    control->addSegment(titleKey, QString(), name)->setFillsWidth(true);
  control->setSelectedIndex(selected);
  return control;
}

StudioActionBar makeStudioActionBar(const QString& name, bool busy, QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(name);
  // The selector is the bar's own object name, so the background and the border do not spread to
  // the widgets inside.
  bar->setStyleSheet(QStringLiteral("#%1 { background: palette(window); border-top: 1px solid %2; }")
                         .arg(name, styleSheetColor(tones::hairline(
                                        AppearanceContext::shared().scheme()))));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 12, 20, 12);
  row->setSpacing(12);
  if (busy) row->addWidget(makeBusyIndicator(bar));
  return {bar, row};
}

PillButton* StudioActionBar::add(const QString& symbol, const QString& textKey, const QString& name,
                                 bool enabled, std::function<void()> action) {
  PillButton* button = makeStudioButton(symbol, textKey, name, bar);
  button->setEnabled(enabled);
  // With the bar as context object, the connection ends when the bar is deleted.
  QObject::connect(button, &QAbstractButton::clicked, bar, std::move(action));
  row->addWidget(button);
  return button;
}

// Call this last: a button added later would land beyond the free space, at the feedback's end.
// Without feedback for `itemID` the row just ends in that space.
QWidget* StudioActionBar::finish(const FeedbackBoard& feedback, const QString& itemID) {
  // The flexible spacer keeps the row's 12 on both sides of it: a spacer takes no spacing of its
  // own, so it gives the row's spacing once more.
  row->addStretch(1);
  row->addSpacing(12);
  if (const ItemFeedback* entry = feedback.find(itemID)) {
    row->addWidget(makeFeedbackLabel(*entry, bar));
  }
  return bar;
}

}  // namespace ondara::app
