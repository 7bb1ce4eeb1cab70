#include "app/ui_kit/jobs_table.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr int kTaskWidth = 340;
constexpr int kStatusWidth = 130;
constexpr int kProgressWidth = 290;
constexpr int kStartedWidth = 80;
constexpr int kActionsWidth = 220;
// The progress bars end this far before the started column, the least gap the table keeps
// between columns, so a full bar does not run into the time.
constexpr int kBarGap = 20;

QLabel* tableLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent,
                   const QString& objectName = {}) {
  auto* result = new QLabel(text, parent);
  setTextColor(*result, currentStrongText());
  result->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) result->setObjectName(objectName);
  result->setFont(kitFont(result->font(), points, weight));
  return result;
}

QLabel* secondary(QLabel* label) {
  setTextColor(*label, currentMutedText());
  return label;
}

// A frame whose rounded background and outline follow the appearance.
class RoundedFrame final : public QFrame {
 public:
  RoundedFrame(double radius, double fillOpacity, double strokeOpacity, QWidget* parent)
      : QFrame(parent), radius_(radius), fill_(fillOpacity), stroke_(strokeOpacity) {}

 protected:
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

QWidget* jobIconTile(const ProgressTaskItem& item, QWidget* parent) {
  auto* tile = new QLabel(parent);
  tile->setFixedSize(30, 30);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(symbolPixmap(item.leadingIcon, 13, Qt::white));
  const QColor fill = withOpacity(item.leadingTint, 0.28);
  tile->setStyleSheet(
      QStringLiteral("background:%1;border-radius:12px;").arg(fill.name(QColor::HexArgb)));
  return tile;
}

// Whether two rows show alike: every field but the actions' handlers.
bool showAlike(const ProgressTaskItem& a, const ProgressTaskItem& b) {
  const auto sameActions = [](const QList<ProgressTaskAction>& x,
                              const QList<ProgressTaskAction>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
      return l.title == r.title && l.role == r.role && l.isDisabled == r.isDisabled;
    });
  };
  return a.id == b.id && a.kind == b.kind && a.title == b.title && a.subtitle == b.subtitle &&
         a.status == b.status && a.progress == b.progress &&
         a.showsIndeterminateProgress == b.showsIndeterminateProgress &&
         a.progressLabel == b.progressLabel && a.progressSubtext == b.progressSubtext &&
         a.timeText == b.timeText && a.leadingIcon == b.leadingIcon &&
         a.leadingTint == b.leadingTint && sameActions(a.actions, b.actions);
}

bool showAlike(const QList<TaskSection>& a, const QList<TaskSection>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first &&
           std::equal(x.second.begin(), x.second.end(), y.second.begin(), y.second.end(),
                      [](const auto& l, const auto& r) { return showAlike(l, r); });
  });
}

QWidget* jobActionButton(const ProgressTaskAction& action, std::function<void()> run,
                         QWidget* parent) {
  auto* button = new QPushButton(localizedString(action.title), parent);
  button->setObjectName(QStringLiteral("jobs.action"));
  button->setProperty("titleKey", action.title);
  button->setEnabled(!action.isDisabled);
  button->setFont(kitFont(button->font(), 11, QFont::DemiBold));
  const bool danger = action.role == ModalActionRole::danger;
  const QColor text = danger ? system_colors::red() : currentInk(0.86);
  const QColor outline = danger ? withOpacity(system_colors::red(), 0.4) : currentInk(0.08);
  button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;"
                                       "border-radius:10px;padding:6px 9px;}")
                            .arg(text.name(QColor::HexArgb), currentInk(0.03).name(QColor::HexArgb),
                                 outline.name(QColor::HexArgb)));
  pointingCursor(*button);
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(10), 0.035, 0.1, 1.0, 0.12});
  QObject::connect(button, &QPushButton::clicked, button, std::move(run));
  return button;
}

// `runAction(rowID, title)` runs an action of the table's current rows.
using ActionRunner = std::function<void(const QString&, const QString&)>;

QWidget* taskRow(const ProgressTaskItem& item, bool last, const ActionRunner& runAction,
                 QWidget* parent) {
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
  taskRowLayout->addWidget(jobIconTile(item, task));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title = tableLabel(QString(), 13, QFont::DemiBold, task, QStringLiteral("jobs.row.title"));
  title->setText(title->fontMetrics().elidedText(localizedString(item.title), Qt::ElideRight,
                                                 kTaskWidth - 30 - 9));
  title->setToolTip(localizedString(item.title).toHtmlEscaped());
  titles->addWidget(title);
  auto* subtitle =
      kitElidingLabel(localizedString(item.subtitle), 11, QFont::Medium, currentMutedText(), task);
  subtitle->setObjectName(QStringLiteral("jobs.row.subtitle"));
  titles->addWidget(subtitle);
  taskRowLayout->addLayout(titles, 1);
  cells->addWidget(task);

  const QColor colour = statusColor(item.status);
  auto* status = new QWidget(row);
  status->setFixedWidth(kStatusWidth);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(6);
  // A 7-point circle.
  auto* dot = new QLabel(status);
  dot->setFixedSize(7, 7);
  {
    const qreal ratio = dot->devicePixelRatioF();
    QPixmap circle(QSize(7, 7) * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    painter.end();
    dot->setPixmap(circle);
  }
  statusLayout->addWidget(dot);
  auto* statusText = tableLabel(localizedString(statusTextKey(item.status)), 11, QFont::DemiBold,
                                status, QStringLiteral("jobs.row.status"));
  setTextColor(*statusText, colour);
  // A status longer than the column goes onto a second line.
  statusText->setWordWrap(true);
  statusLayout->addWidget(statusText, 1);
  cells->addWidget(status);

  auto* progress = new QWidget(row);
  progress->setFixedWidth(kProgressWidth);
  auto* progressLayout = new QVBoxLayout(progress);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->setSpacing(4);
  progressLayout->addWidget(tableLabel(localizedString(item.progressLabel), 12, QFont::DemiBold,
                                       progress, QStringLiteral("jobs.row.progressLabel")));
  if (item.showsIndeterminateProgress) {
    const double track = currentColorScheme() == ColorScheme::dark ? 0.18 : 0.12;
    auto* bar =
        new IndeterminateLinearBar(colour, withOpacity(colour, track), 10, 0.34, 1.2, progress);
    bar->setObjectName(QStringLiteral("jobs.row.indeterminate"));
    bar->setFixedWidth(kProgressWidth - kBarGap);
    progressLayout->addWidget(bar);
  } else if (item.progress) {
    auto* bar = new QProgressBar(progress);
    bar->setObjectName(QStringLiteral("jobs.row.bar"));
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::clamp(*item.progress, 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setFixedWidth(kProgressWidth - kBarGap);
    bar->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:3px;}"
                                      "QProgressBar::chunk{background:%2;border-radius:3px;}")
                           .arg(withOpacity(colour, 0.18).name(QColor::HexArgb), colour.name()));
    progressLayout->addWidget(bar);
  }
  if (!item.progressSubtext.isEmpty()) {
    // One line: a long text first shrinks down to 0.82 of its size, then is cut.
    const QString text = localizedString(item.progressSubtext);
    auto* subtext = kitElidingLabel(text, 10, QFont::Medium, currentMutedText(), progress);
    subtext->setObjectName(QStringLiteral("jobs.row.subtext"));
    const int natural = subtext->fontMetrics().horizontalAdvance(text);
    if (natural > kProgressWidth) {
      const double scale = std::max(0.82, double(kProgressWidth) / natural);
      subtext->setFont(kitFont(subtext->font(), 10 * scale, QFont::Medium));
    }
    subtext->setMaximumWidth(kProgressWidth);
    progressLayout->addWidget(subtext);
  }
  cells->addWidget(progress);

  auto* started = secondary(tableLabel(localizedString(item.timeText), 11, QFont::Medium, row,
                                       QStringLiteral("jobs.row.started")));
  started->setFixedWidth(kStartedWidth);
  cells->addWidget(started);
  cells->addSpacing(20);
  cells->addStretch(1);

  auto* actions = new QWidget(row);
  actions->setFixedWidth(kActionsWidth);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(7);
  actionsLayout->addStretch(1);
  for (const auto& action : item.actions) {
    actionsLayout->addWidget(jobActionButton(
        action, [runAction, id = item.id, title = action.title] { runAction(id, title); },
        actions));
  }
  cells->addWidget(actions);
  outer->addLayout(cells);

  if (!last) {
    auto* divider = new QFrame(row);
    divider->setObjectName(QStringLiteral("jobs.row.divider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background:%1;").arg(currentInk(0.04).name(QColor::HexArgb)));
    outer->addWidget(divider);
  }
  return row;
}

QWidget* jobsEmptyState(QWidget* parent) {
  auto* empty = new QWidget(parent);
  empty->setObjectName(QStringLiteral("jobs.empty"));
  empty->setMinimumHeight(260);
  auto* stack = new QVBoxLayout(empty);
  stack->setContentsMargins(0, 36, 0, 0);
  stack->setSpacing(12);
  stack->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  auto* circle = new QLabel(empty);
  circle->setFixedSize(54, 54);
  circle->setAlignment(Qt::AlignCenter);
  circle->setPixmap(symbolPixmap(QStringLiteral("tray"), 20, accent));
  circle->setStyleSheet(
      QStringLiteral("background:%1;border-radius:27px;")
          .arg(withOpacity(accent, currentColorScheme() == ColorScheme::light ? 0.12 : 0.18)
                   .name(QColor::HexArgb)));
  stack->addWidget(circle, 0, Qt::AlignHCenter);
  auto* title = tableLabel(localizedString(QStringLiteral("jobs.empty.title")), 16, QFont::Bold,
                           empty, QStringLiteral("jobs.empty.title"));
  stack->addWidget(title, 0, Qt::AlignHCenter);
  auto* hint = secondary(tableLabel(localizedString(QStringLiteral("jobs.empty.hint")), 13,
                                    QFont::Medium, empty, QStringLiteral("jobs.empty.hint")));
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignHCenter);
  hint->setMaximumWidth(680);
  stack->addWidget(hint, 0, Qt::AlignHCenter);
  stack->addStretch(1);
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
  const auto column = [&](const char* key, int width, Qt::Alignment alignment) {
    auto* text = secondary(
        tableLabel(localizedString(QString::fromLatin1(key)), 13, QFont::DemiBold, header));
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
  stack->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background:%1;").arg(currentInk(0.06).name(QColor::HexArgb)));
  stack->addWidget(divider);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea{background:transparent;}QWidget#jobs\\.content{background:transparent;}"));
  scroll_->viewport()->setAutoFillBackground(false);
  stack->addWidget(scroll_, 1);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { rebuild(); });
  rebuild();
}

// The overlay hands in its rows at every tick (every 0.25 s while a transcription runs): rows
// that show alike keep their widgets, so the table keeps its scroll position and a click.
void JobsTaskTable::setSections(const QList<TaskSection>& sections) {
  const bool alike = showAlike(sections, sections_);
  sections_ = sections;
  if (!alike) rebuild();
}

void JobsTaskTable::runAction(const QString& rowID, const QString& title) const {
  for (const auto& [status, rows] : sections_) {
    for (const auto& row : rows) {
      if (row.id != rowID) continue;
      for (const auto& action : row.actions) {
        if (action.title == title && !action.isDisabled && action.handler) {
          // The handler may hand the table new rows.
          const std::function<void()> handler = action.handler;
          handler();
          return;
        }
      }
    }
  }
}

void JobsTaskTable::rebuildIfPending() {
  if (rebuildPending_) rebuild();
}

bool JobsTaskTable::showsEmptyState() const {
  return scroll_->widget() && scroll_->widget()->findChild<QWidget*>(QStringLiteral("jobs.empty"));
}

void JobsTaskTable::rebuild() {
  if (QWidget* shown = scroll_->widget()) {
    for (auto* button : shown->findChildren<QAbstractButton*>(QStringLiteral("jobs.action"))) {
      if (!button->isDown()) continue;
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
      return;
    }
  }
  rebuildPending_ = false;
  const int scrolled = scroll_->verticalScrollBar()->value();
  const ActionRunner run = [this](const QString& rowID, const QString& title) {
    runAction(rowID, title);
  };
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
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* symbol = new QLabel(section);
    symbol->setPixmap(symbolPixmap(sectionSymbol(status), 12, statusColor(status)));
    header->addWidget(symbol);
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
      panelRows->addWidget(taskRow(rows.at(i), i + 1 == rows.size(), run, panel));
    }
    sectionStack->addWidget(panel);
    stack->addWidget(section);
  }
  stack->addStretch(1);
  scroll_->setWidget(content);
  content->layout()->activate();
  scroll_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace ondara::app
