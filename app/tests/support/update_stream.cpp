/*
 * Feeds a view model a steady stream of download and speech generation progress while the event
 * loop runs, and tells which controls of a screen did not survive it. A test takes `controlsOf` a
 * widget, calls `run`, and passes the earlier list to `lostControls`. Each step copies the state,
 * changes the copy and sets it whole, so the screen sees an ordinary state change.
 */
#include "support/update_stream.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

namespace ondara::app::test {
namespace {

// The base classes cover the derived widgets: check boxes and tool buttons are abstract buttons,
// sliders and scroll bars are abstract sliders.
bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QAbstractItemView*>(widget);
}

// Through parents across windows too: a popup's list (a combo box's) is a window of its own
// that QWidget::isAncestorOf does not look into.
bool holds(const QWidget& root, const QWidget* widget) {
  // Starts at the widget itself, so `root` holds itself; a null widget is held by nothing.
  for (const QWidget* parent = widget; parent != nullptr; parent = parent->parentWidget()) {
    if (parent == &root) return true;
  }
  return false;
}

// The object name is preferred because a class name alone does not tell two buttons apart.
QString describe(const QWidget* widget) {
  const QString name = widget->objectName();
  return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

}  // namespace

void UpdateStream::stepDownload() {
  core::SidecarDisplayState state = viewModel_.state();
  // A model is added just when the list is empty; otherwise the first existing one receives the
  // download.
  if (state.models.isEmpty()) {
    core::TTSModelOption model;
    model.id = QStringLiteral("stream-model");
    model.displayName = QStringLiteral("Stream Model");
    state.models.push_back(model);
  }
  // Refers into the local copy, so its changes have to be finished before the state is moved into
  // the view model.
  core::TTSModelOption& model = state.models.front();
  core::ModelDownloadState download = model.download.value_or(core::ModelDownloadState{});
  download.jobID = QStringLiteral("job-stream-download");
  download.modelRef = model.id;
  download.status = core::JobStatus::processing;
  download.totalBytes = 400'000'000;
  // Grows by 3,000,000 bytes a step and stops at the total: step 133 reaches 399,000,000 and step
  // 134 is capped at 400,000,000. The status stays at processing even then.
  download.downloadedBytes = std::min<qint64>(download.totalBytes.value_or(0),
                                              download.downloadedBytes.value_or(0) + 3'000'000);
  // Multiplied before dividing and then truncated: the first step is 0.75 percent and gives 0, the
  // second is 1.5 and gives 1.
  download.progress = int(100 * *download.downloadedBytes / *download.totalBytes);
  download.speedBytesPerSecond = 25'000'000;
  model.download = download;
  viewModel_.setState(std::move(state));
  ++downloadChanges_;
}

void UpdateStream::stepGeneration() {
  core::SidecarDisplayState state = viewModel_.state();
  state.isGenerating = true;
  // Found again by its fixed id at each step, so later steps move one entry on instead of queueing
  // new ones.
  auto item = std::find_if(state.speechGenerationQueue.begin(), state.speechGenerationQueue.end(),
                           [](const core::SpeechGenerationQueueItem& entry) {
                             return entry.id == QLatin1String("stream-generation");
                           });
  if (item == state.speechGenerationQueue.end()) {
    core::SpeechGenerationQueueItem entry;
    entry.id = QStringLiteral("stream-generation");
    entry.jobID = QStringLiteral("job-stream-speech");
    entry.status = core::SpeechGenerationQueueStatus::generating;
    entry.request.input = QStringLiteral("A stream of updates while the screen is shown.");
    entry.createdAt = QDateTime::currentDateTimeUtc();
    state.speechGenerationQueue.push_back(entry);
    // Adding an entry can invalidate iterators, so the position is taken anew.
    item = state.speechGenerationQueue.end() - 1;
  }
  // Capped below 1 so that the entry keeps generating: from zero, 24 steps give 0.96 and the next
  // one stays at 0.99.
  item->progress = std::min(0.99, item->progress.value_or(0.0) + 0.04);
  item->updatedAt = QDateTime::currentDateTimeUtc();
  viewModel_.setState(std::move(state));
  ++generationChanges_;
}

// Blocks for `duration` while a nested event loop lets the timers fire and the screen react. The
// timers are local, so both streams end on return. The first changes come after one interval, so a
// run much shorter than 120 ms makes none.
void UpdateStream::run(std::chrono::milliseconds duration) {
  QTimer download;
  download.setInterval(120);
  QObject::connect(&download, &QTimer::timeout, [this] { stepDownload(); });
  QTimer generation;
  generation.setInterval(350);
  QObject::connect(&generation, &QTimer::timeout, [this] { stepGeneration(); });
  download.start();
  generation.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < duration.count()) QTest::qWait(20);
}

namespace {
// Widgets a rebuild handed to deleteLater() are gone, as the event loop would have them.
void runPendingDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

std::vector<Control> controlsOf(QWidget& root) {
  // Without this, widgets already due for deletion would enter the list and later be reported as
  // lost, though the stream did not remove them.
  runPendingDeletions();
  std::vector<Control> controls;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (isControl(widget)) controls.push_back({widget, describe(widget)});
  }
  return controls;
}

QStringList lostControls(const std::vector<Control>& before, QWidget& root) {
  // Deletions are carried out first, so a control that was replaced during the run counts as
  // deleted and not as still present.
  runPendingDeletions();
  QStringList lost;
  for (const Control& control : before) {
    // Asked first because a null widget also fails holds() and would be reported as moved out. A
    // control that is merely hidden is not lost, as it still has `root` above it.
    if (control.widget.isNull()) {
      lost << control.name + QStringLiteral(" (deleted)");
    } else if (!holds(root, control.widget)) {
      lost << control.name + QStringLiteral(" (moved out)");
    }
  }
  return lost;
}

}  // namespace ondara::app::test
