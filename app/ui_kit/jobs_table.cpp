/*
 * Draws the jobs table: a column header above a scroll area that holds one section per status, or
 * an empty state. New rows come in through setSections, which stores them and, depending on
 * sameShape, either writes their values into the existing widgets with fillRow or calls rebuild to
 * make the content anew. rows_ holds the widgets of each row in the order the sections were built,
 * so the two paths must walk the sections alike. Buttons know just a row id and a title; runAction
 * finds the handler in the current sections_. While a button is held down, a rebuild waits for its
 * release.
 */
#include "app/ui_kit/jobs_table.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Shared by the header and the rows, which also use the same side margins of 12 and gap of 20, so
// the columns line up. Together they take 340 + 130 + 290 + 80 + 20 + 220 = 1080, plus 24 for the
// margins; any width beyond that goes to the stretch before the actions.
constexpr int kTaskWidth = 340;
constexpr int kStatusWidth = 130;
constexpr int kProgressWidth = 290;
constexpr int kStartedWidth = 80;
constexpr int kActionsWidth = 220;

using LookColor = std::function<QColor()>;

// Reads the colour scheme at the call. It is handed on as a function, not as a colour, so that a
// change of look can ask for it again.
QColor secondaryText() { return tones::secondaryText(currentColorScheme()); }

QLabel* tableLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent,
                   const QString& objectName = {}, LookColor color = currentStrongText) {
  auto* result = new QLabel(text, parent);
  setLookTextColor(*result, std::move(color));
  // QLabel would otherwise guess the format and could render a text that looks like markup as rich
  // text.
  result->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) result->setObjectName(objectName);
  result->setFont(kitFont(result->font(), points, weight));
  return result;
}

// A one-line label in the kit font, in the secondary text tone of the look shown.
ElidingLabel* secondaryElidingLabel(double points, QWidget* parent) {
  ElidingLabel* label = kitElidingLabel(QString(), points, QFont::Medium, secondaryText(), parent);
  // The label above is made with the colour of this moment; this ties it to the look from here on.
  setLookTextColor(*label, secondaryText);
  return label;
}

// A one-pixel rule in the adaptive foreground at `opacity`, following the look.
QFrame* inkRule(QWidget* parent, double opacity) {
  auto* rule = new QFrame(parent);
  rule->setFixedHeight(1);
  setLookStyleSheet(*rule, [opacity] {
    return QStringLiteral("background:%1;").arg(currentInk(opacity).name(QColor::HexArgb));
  });
  return rule;
}

// A frame whose rounded background and outline follow the appearance.
class RoundedFrame final : public QFrame {
 public:
  RoundedFrame(double radius, double fillOpacity, double strokeOpacity, QWidget* parent)
      : QFrame(parent), radius_(radius), fill_(fillOpacity), stroke_(strokeOpacity) {}

 protected:
  // The ink is looked up at each paint from the stored opacities, so a repaint after a change of
  // look brings the new colours without any other step.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), radius_, currentInk(fill_), currentInk(stroke_));
  }

 private:
  double radius_;
  double fill_;
  double stroke_;
};

using RowViews = JobsTaskTable::RowViews;

// The width of 30 is also subtracted in fillRow when the title is cut; change both together.
QLabel* jobIconTile(QWidget* parent) {
  auto* tile = new QLabel(parent);
  tile->setObjectName(QStringLiteral("jobs.row.tile"));
  tile->setFixedSize(30, 30);
  tile->setAlignment(Qt::AlignCenter);
  return tile;
}

// Whether `b` can be shown in the widgets of `a`: the same rows in the same sections, each with
// the same kind of bar, a subtext or none, and the same buttons.
bool sameShape(const ProgressTaskItem& a, const ProgressTaskItem& b) {
  // Handlers are left out, since std::function objects cannot be compared. A reused button still
  // runs the newest handler, because runAction looks it up at the click.
  const auto sameActions = [](const QList<ProgressTaskAction>& x,
                              const QList<ProgressTaskAction>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
      return l.title == r.title && l.role == r.role && l.isDisabled == r.isDisabled;
    });
  };
  // Compares what taskRow fixes when it builds the widgets: the status sets colours and section,
  // and the others decide which bar, subtext and buttons exist. Values that fillRow writes, such
  // as title, percent and time, may differ. A progress going from 0.2 to 0.3 keeps the row; one
  // that first appears does not.
  return a.id == b.id && a.status == b.status &&
         a.showsIndeterminateProgress == b.showsIndeterminateProgress &&
         a.progress.has_value() == b.progress.has_value() &&
         a.progressSubtext.isEmpty() == b.progressSubtext.isEmpty() &&
         sameActions(a.actions, b.actions);
}

// Position counts: the same rows in another order are another shape, because setSections pairs
// rows with widgets by index.
bool sameShape(const QList<TaskSection>& a, const QList<TaskSection>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first &&
           std::equal(x.second.begin(), x.second.end(), y.second.begin(), y.second.end(),
                      [](const auto& l, const auto& r) { return sameShape(l, r); });
  });
}

// Maps 0 to 1 onto the bar's range of 0 to 1000, cutting the fraction: 0.4567 gives 456. Values
// outside are clamped, so 1.2 gives a full bar.
int barValue(double progress) { return static_cast<int>(std::clamp(progress, 0.0, 1.0) * 1000); }

// Puts the values of `item` into the widgets of its row.
void fillRow(const RowViews& views, const ProgressTaskItem& item) {
  // This function has to write each shown value that sameShape does not compare, or a row kept in
  // place would go on showing the old one.
  views.tile->setPixmap(symbolPixmap(item.leadingIcon, 13, Qt::white, QFont::Bold));
  setContinuousSurface(*views.tile, 12, withOpacity(item.leadingTint, 0.28), Qt::transparent);
  const QString title = localizedString(item.title);
  // The title is a plain label that does not cut itself, so it is cut here to the room beside the
  // tile: 340 - 30 - 9 = 301 pixels.
  views.title->setText(
      views.title->fontMetrics().elidedText(title, Qt::ElideRight, kTaskWidth - 30 - 9));
  views.subtitle->setText(localizedString(item.subtitle));
  views.progressLabel->setText(localizedString(item.progressLabel));
  // A row with an indeterminate bar, or with no progress at all, has no determinate bar to set.
  if (views.bar && item.progress) views.bar->setValue(barValue(*item.progress));
  if (views.subtext) views.subtext->setText(localizedString(item.progressSubtext));
  views.started->setText(localizedString(item.timeText));
}

QWidget* jobActionButton(const ProgressTaskAction& action, std::function<void()> run,
                         QWidget* parent) {
  auto* button = new QPushButton(localizedString(action.title), parent);
  button->setObjectName(QStringLiteral("jobs.action"));
  // Keeps the untranslated key on the widget, where the button can be told by it whatever language
  // its text is in.
  button->setProperty("titleKey", action.title);
  button->setEnabled(!action.isDisabled);
  button->setFont(kitFont(button->font(), 11, QFont::DemiBold));
  const bool danger = action.role == ModalActionRole::danger;
  // The title 9 and 6 in from the outline's edge: the clear 1-pixel border counts.
  setLookStyleSheet(*button, [danger] {
    const QColor text = danger ? system_colors::red() : currentInk(0.86);
    return QStringLiteral("QPushButton{color:%1;background:transparent;"
                          "border:1px solid transparent;padding:5px 8px;}")
        .arg(text.name(QColor::HexArgb));
  });
  // The visible fill and outline come from this surface; the style sheet above leaves both
  // transparent and gives just text colour and padding.
  setContinuousSurface(*button, 10, [danger](const QWidget&) {
    return SurfaceColors{currentInk(0.03),
                         danger ? withOpacity(system_colors::red(), 0.4) : currentInk(0.08)};
  });
  pointingCursor(*button);
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(10), 0.035, 0.1, 1.0, 0.12});
  // With the button as context, the connection ends when a rebuild deletes the button.
  QObject::connect(button, &QPushButton::clicked, button, std::move(run));
  return button;
}

// `runAction(rowID, title)` runs an action of the table's current rows.
using ActionRunner = std::function<void(const QString&, const QString&)>;

// Builds the widgets of one row and notes in `views` those that later updates write to. They
// belong to the row, so `views` is valid only as long as the row's widgets exist.
QWidget* taskRow(const ProgressTaskItem& item, bool last, const ActionRunner& runAction,
                 QWidget* parent, RowViews& views) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("jobs.row"));
  row->setProperty("rowID", item.id);
  auto* outer = new QVBoxLayout(row);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* cells = new QHBoxLayout();
  cells->setContentsMargins(12, 9, 12, 9);
  cells->setSpacing(0);

  auto* task = new QWidget(row);
  task->setFixedWidth(kTaskWidth);
  auto* taskRowLayout = new QHBoxLayout(task);
  taskRowLayout->setContentsMargins(0, 0, 0, 0);
  taskRowLayout->setSpacing(9);
  views.tile = jobIconTile(task);
  taskRowLayout->addWidget(views.tile);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  views.title = tableLabel(QString(), 13, QFont::DemiBold, task, QStringLiteral("jobs.row.title"));
  titles->addWidget(views.title);
  views.subtitle = secondaryElidingLabel(11, task);
  views.subtitle->setObjectName(QStringLiteral("jobs.row.subtitle"));
  titles->addWidget(views.subtitle);
  taskRowLayout->addLayout(titles, 1);
  // Both stacks keep their own spacing and sit centred in the row.
  taskRowLayout->setAlignment(titles, Qt::AlignVCenter);
  cells->addWidget(task);

  // Copied into the colour function, which runs again on a change of look. It cannot go stale, as
  // a row that changes status is built anew.
  const ProgressTaskStatus state = item.status;
  const LookColor colour = [state] { return statusColor(state); };
  auto* status = new QWidget(row);
  status->setFixedWidth(kStatusWidth);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(6);
  // A 7-point circle.
  auto* dot = new QLabel(status);
  dot->setFixedSize(7, 7);
  followLook(*dot, [dot, colour] {
    // The circle is drawn in device pixels to stay sharp: at a ratio of 2 the pixmap is 14 by 14,
    // while the painter still works in a 7 by 7 square.
    const qreal ratio = dot->devicePixelRatioF();
    QPixmap circle(QSize(7, 7) * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(circlePath(QRectF(0, 0, 7, 7)), colour());
    // Painting has to end before the pixmap is handed to the label, which shares its data.
    painter.end();
    dot->setPixmap(circle);
  });
  statusLayout->addWidget(dot);
  // One line, cut where a language's word does not fit the column.
  auto* statusText = kitElidingLabel(localizedString(statusTextKey(item.status)), 11,
                                     QFont::DemiBold, colour(), status);
  setLookTextColor(*statusText, colour);
  statusText->setObjectName(QStringLiteral("jobs.row.status"));
  statusLayout->addWidget(statusText, 1);
  cells->addWidget(status);

  auto* progress = new QWidget(row);
  progress->setFixedWidth(kProgressWidth);
  auto* progressLayout = new QVBoxLayout(progress);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->setSpacing(4);
  progressLayout->setAlignment(Qt::AlignVCenter);
  views.progressLabel =
      tableLabel(QString(), 12, QFont::DemiBold, progress, QStringLiteral("jobs.row.progressLabel"));
  progressLayout->addWidget(views.progressLabel);
  // The indeterminate bar wins when a row also carries a progress value. It animates by itself and
  // takes no value, so it is not noted in `views`; a row with neither gets just its label.
  if (item.showsIndeterminateProgress) {
    const auto track = [colour] {
      return withOpacity(colour(), currentColorScheme() == ColorScheme::dark ? 0.18 : 0.12);
    };
    auto* bar = new IndeterminateLinearBar(colour(), track(), 10, 0.34, 1.2, progress);
    followLook(*bar, [bar, colour, track] { bar->setColors(colour(), track()); });
    bar->setObjectName(QStringLiteral("jobs.row.indeterminate"));
    bar->setFixedWidth(kProgressWidth);
    progressLayout->addWidget(bar);
  } else if (item.progress) {
    auto* bar = new QProgressBar(progress);
    views.bar = bar;
    bar->setObjectName(QStringLiteral("jobs.row.bar"));
    // Must match the scale of barValue.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setFixedWidth(kProgressWidth);
    // Radius 3 on a 6-high bar: a capsule, the shape continuous corners give at that radius.
    setLookStyleSheet(*bar, [colour] {
      const QColor tint = colour();
      return QStringLiteral("QProgressBar{background:%1;border:none;border-radius:3px;}"
                            "QProgressBar::chunk{background:%2;border-radius:3px;}")
          .arg(withOpacity(tint, 0.18).name(QColor::HexArgb), tint.name());
    });
    progressLayout->addWidget(bar);
  }
  // Without a subtext no label is made, so the row takes no empty line. A subtext that appears or
  // goes away changes the shape and leads to a rebuild.
  if (!item.progressSubtext.isEmpty()) {
    auto* subtext = secondaryElidingLabel(10, progress);
    // One line: a long text first shrinks down to 0.82 of its size, then is cut.
    subtext->setMinimumScale(0.82);
    views.subtext = subtext;
    views.subtext->setObjectName(QStringLiteral("jobs.row.subtext"));
    views.subtext->setMaximumWidth(kProgressWidth);
    progressLayout->addWidget(views.subtext);
  }
  cells->addWidget(progress);

  views.started = tableLabel(QString(), 11, QFont::Medium, row, QStringLiteral("jobs.row.started"),
                             secondaryText);
  views.started->setFixedWidth(kStartedWidth);
  cells->addWidget(views.started);
  // The same gap and stretch as in the header; without them the actions would not stand under
  // their title.
  cells->addSpacing(20);
  cells->addStretch(1);

  auto* actions = new QWidget(row);
  actions->setFixedWidth(kActionsWidth);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(7);
  actionsLayout->addStretch(1);
  // Each button captures the row id and the action's title, not the handler, since the handler
  // seen here may be replaced by later updates in place. Within a row the titles should differ, as
  // they are what runAction tells actions apart by.
  for (const auto& action : item.actions) {
    actionsLayout->addWidget(jobActionButton(
        action, [runAction, id = item.id, title = action.title] { runAction(id, title); },
        actions));
  }
  cells->addWidget(actions);
  outer->addLayout(cells);

  // The last row has the panel's edge below it and needs no rule.
  if (!last) {
    QFrame* divider = inkRule(row, 0.04);
    divider->setObjectName(QStringLiteral("jobs.row.divider"));
    outer->addWidget(divider);
  }
  // The labels above start empty and get their texts here, through the same function as later
  // updates, so a new row and an updated one show the same.
  fillRow(views, item);
  return row;
}

QWidget* jobsEmptyState(QWidget* parent) {
  auto* empty = new QWidget(parent);
  empty->setObjectName(QStringLiteral("jobs.empty"));
  empty->setMinimumHeight(260);
  // The block is padded 36 at the top, and the padded stack is centred in its 260.
  auto* stack = new QVBoxLayout(empty);
  stack->setContentsMargins(0, 36, 0, 0);
  stack->setSpacing(12);
  stack->setAlignment(Qt::AlignCenter);
  const auto accent = [] { return AppearanceContext::shared().themePalette().accent; };
  auto* circle = new QLabel(empty);
  circle->setFixedSize(54, 54);
  circle->setAlignment(Qt::AlignCenter);
  // The symbol is a pixmap with its colour drawn in, so it has to be made again when the accent
  // changes.
  followLook(*circle, [circle, accent] {
    circle->setPixmap(symbolPixmap(QStringLiteral("tray"), 20, accent(), QFont::DemiBold));
  });
  // A circle: a capsule of a square.
  setContinuousSurface(*circle, kCapsuleRadius, [accent](const QWidget&) {
    return SurfaceColors{
        withOpacity(accent(), currentColorScheme() == ColorScheme::light ? 0.12 : 0.18),
        Qt::transparent};
  });
  stack->addWidget(circle, 0, Qt::AlignHCenter);
  // No rounded face ships with the application: the system font stands for the rounded design.
  auto* title = tableLabel(localizedString(QStringLiteral("jobs.empty.title")), 16, QFont::Bold,
                           empty, QStringLiteral("jobs.empty.title"));
  stack->addWidget(title, 0, Qt::AlignHCenter);
  auto* hint = tableLabel(localizedString(QStringLiteral("jobs.empty.hint")), 13, QFont::Medium,
                          empty, QStringLiteral("jobs.empty.hint"), secondaryText);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignHCenter);
  hint->setMaximumWidth(680);
  stack->addWidget(hint, 0, Qt::AlignHCenter);
  return empty;
}

}  // namespace

JobsTaskTable::JobsTaskTable(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("JobsTaskTable"));
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("jobs.header"));
  auto* columns = new QHBoxLayout(header);
  columns->setContentsMargins(12, 9, 12, 9);
  columns->setSpacing(0);
  // Adds one title of fixed width; the calls below must keep the order in which taskRow adds its
  // cells.
  const auto column = [&](const char* key, int width, Qt::Alignment alignment) {
    auto* text = tableLabel(localizedString(QString::fromLatin1(key)), 13, QFont::DemiBold, header,
                            {}, secondaryText);
    text->setFixedWidth(width);
    text->setAlignment(alignment | Qt::AlignVCenter);
    columns->addWidget(text);
  };
  column("jobs.column.task", kTaskWidth, Qt::AlignLeft);
  column("jobs.column.status", kStatusWidth, Qt::AlignLeft);
  column("jobs.column.progress", kProgressWidth, Qt::AlignLeft);
  column("jobs.column.started", kStartedWidth, Qt::AlignLeft);
  columns->addSpacing(20);
  columns->addStretch(1);
  column("jobs.column.actions", kActionsWidth, Qt::AlignRight);
  // The header stands outside the scroll area and stays in view while the rows scroll.
  stack->addWidget(header);
  stack->addWidget(inkRule(this, 0.06));

  scroll_ = new QScrollArea(this);
  // The content takes the width of the viewport, which lets the stretch in each row push the
  // actions to the right edge.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hidden, but the bar still holds the scroll position, which rebuild reads and restores.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The dot in the object name is escaped, as in a selector a bare dot would start a class name.
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea{background:transparent;}QWidget#jobs\\.content{background:transparent;}"));
  scroll_->viewport()->setAutoFillBackground(false);
  stack->addWidget(scroll_, 1);
  // Every row follows the look in place, so a change of look keeps the rows and the scroll.
  rebuild();
}

// The overlay hands in its rows at every tick (every 0.25 s while a transcription runs): rows of
// the same shape keep their widgets and take the new values, so the table keeps its scroll
// position, a hovered button its hover and a press its click.
void JobsTaskTable::setSections(const QList<TaskSection>& sections) {
  // Must be worked out before sections_ is overwritten. While a rebuild is pending the widgets are
  // older than sections_, so an equal shape would prove nothing about them, and the rebuild is
  // tried again instead.
  const bool inPlace = !rebuildPending_ && sameShape(sections, sections_);
  sections_ = sections;
  if (!inPlace) return rebuild();
  // Runs on across the sections: with sections of 2 and 3 rows, the first row of the second
  // section is rows_ entry 2, just as rebuild appended it.
  qsizetype index = 0;
  for (const auto& [status, rows] : sections_) {
    for (const auto& row : rows) fillRow(rows_.at(index++), row);
  }
}

// Searches the current rows, not those the button was drawn from. During a delayed rebuild a click
// can name a row or action that is gone or now disabled; then nothing is found and nothing runs.
void JobsTaskTable::runAction(const QString& rowID, const QString& title) const {
  for (const auto& [status, rows] : sections_) {
    for (const auto& row : rows) {
      if (row.id != rowID) continue;
      for (const auto& action : row.actions) {
        if (action.title == title && !action.isDisabled && action.handler) {
          // The handler may hand the table new rows.
          const std::function<void()> handler = action.handler;
          handler();
          // Leaves at once: if the handler replaced the rows, the loop variables refer to items
          // that no longer exist.
          return;
        }
      }
    }
  }
}

void JobsTaskTable::rebuildIfPending() {
  // The queued call can arrive after a later setSections has already rebuilt the table; the flag
  // keeps it from doing so twice.
  if (rebuildPending_) rebuild();
}

bool JobsTaskTable::showsEmptyState() const {
  // Asks the widgets, not sections_, so during a delayed rebuild it tells what is still on show.
  return scroll_->widget() && scroll_->widget()->findChild<QWidget*>(QStringLiteral("jobs.empty"));
}

void JobsTaskTable::rebuild() {
  if (QWidget* shown = scroll_->widget()) {
    // Deleting a button that is held down would lose its click, so one pressed button is enough to
    // put the whole rebuild off.
    for (auto* button : shown->findChildren<QAbstractButton*>(QStringLiteral("jobs.action"))) {
      if (!button->isDown()) continue;
      // Further updates may come while the button is held; connecting on the first alone keeps the
      // release from queuing several rebuilds.
      if (!rebuildPending_) {
        // After the click that the release brings: the button still exists when it is sent.
        connect(
            button, &QAbstractButton::released, this,
            [this] {
              QMetaObject::invokeMethod(
                  this, [this] { rebuildIfPending(); }, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
      }
      rebuildPending_ = true;
      // The old widgets and rows_ stay as they are, while sections_ already holds the new rows.
      return;
    }
  }
  rebuildPending_ = false;
  // These entries point into the content that setWidget deletes below; they are filled again along
  // with the new rows.
  rows_.clear();
  // Read before the content is replaced, as the new one brings its own scroll range.
  const int scrolled = scroll_->verticalScrollBar()->value();
  const ActionRunner run = [this](const QString& rowID, const QString& title) {
    runAction(rowID, title);
  };
  // Made without a parent; setWidget below gives it to the scroll area, which also deletes the
  // previous content.
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("jobs.content"));
  content->setAutoFillBackground(false);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 12, 0, 0);
  stack->setSpacing(14);
  if (sections_.isEmpty()) {
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(jobsEmptyState(content));
  }
  for (const auto& [status, rows] : sections_) {
    auto* section = new QWidget(content);
    section->setObjectName(QStringLiteral("jobs.section.") + rawValue(status));
    auto* sectionStack = new QVBoxLayout(section);
    sectionStack->setContentsMargins(0, 0, 0, 0);
    sectionStack->setSpacing(8);
    // The count in this header is written once and not touched by updates in place. It stays right
    // because sameShape requires the same number of rows.
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* symbol = new QLabel(section);
    followLook(*symbol, [symbol, shown = status] {
      symbol->setPixmap(
          symbolPixmap(sectionSymbol(shown), 12, statusColor(shown), QFont::DemiBold));
    });
    header->addWidget(symbol);
    // No rounded face ships with the application: the system font stands for the rounded design.
    header->addWidget(tableLabel(localizedString(statusTextKey(status)) + QStringLiteral(" (") +
                                     QString::number(rows.size()) + QLatin1Char(')'),
                                 13, QFont::Bold, section, QStringLiteral("jobs.section.header")));
    header->addStretch(1);
    sectionStack->addLayout(header);
    auto* panel = new RoundedFrame(14, 0.03, 0.06, section);
    auto* panelRows = new QVBoxLayout(panel);
    panelRows->setContentsMargins(0, 0, 0, 0);
    panelRows->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
      RowViews views;
      panelRows->addWidget(taskRow(rows.at(i), i + 1 == rows.size(), run, panel, views));
      // Appended section by section and row by row, the order in which setSections counts its
      // index.
      rows_.push_back(views);
    }
    sectionStack->addWidget(panel);
    stack->addWidget(section);
  }
  stack->addStretch(1);
  scroll_->setWidget(content);
  // Lays the content out now, so that its height is known before the position is restored. A
  // scroll bar clamps what it is given, so if the new table is shorter the view ends at its
  // bottom.
  content->layout()->activate();
  scroll_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace ondara::app
