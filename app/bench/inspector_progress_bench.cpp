// The generations tab following a running item's progress: a display-state change that moves
// only that item's progress, with 20 queue items and 240 loaded history entries, beside the
// floor of the same change with that one row alone. Prints both and the ratio (aim: within 3).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "app/shell/modal_state.hpp"
#include "app/workspaces/workspaces.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

// Measures how the cost of one progress change depends on the rows around it. Each benchmark
// builds a Panel of its own size outside the timed loop, then alternates tick(), which replaces
// the view model's state, with processEvents(), which lets the view react. The callback in main
// looks the timings up by these names, so they must stay equal to the function names below.
constexpr char kFullRun[] = "BM_ProgressTickWithFullTimeline";
constexpr char kFloorRun[] = "BM_ProgressTickWithTheRowAlone";

using bench::IdleEngine;

// Only a running item carries a progress value; the others are failed and have none. The error
// text is set on both kinds.
core::SpeechGenerationQueueItem queueItem(int i, bool running) {
  core::SpeechGenerationQueueItem item;
  item.id = QStringLiteral("queue_%1").arg(i);
  item.status = running ? core::SpeechGenerationQueueStatus::generating
                        : core::SpeechGenerationQueueStatus::failed;
  item.request.input = QStringLiteral("Queued text number %1").arg(i);
  item.request.modelID = QStringLiteral("kokoro");
  item.request.voiceDisplayName = QStringLiteral("Heart");
  item.errorMessage = QStringLiteral("Failed.");
  item.progress = running ? std::optional<double>(10) : std::nullopt;
  // Items are created one second apart, so item 3 is three seconds later than item 0 and no two
  // share a time.
  item.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i * 1000, Qt::UTC);
  item.updatedAt = item.createdAt;
  return item;
}

core::SpeechHistoryEntry historyEntry(int i) {
  core::SpeechHistoryEntry entry;
  entry.id = QStringLiteral("history_%1").arg(i);
  entry.inputText = QStringLiteral("History text number %1").arg(i);
  entry.modelID = QStringLiteral("kokoro");
  entry.voiceDisplayName = QStringLiteral("Heart");
  entry.artifact.id = QStringLiteral("art_%1").arg(i);
  entry.artifact.path = QStringLiteral("/tmp/history_%1.wav").arg(i);
  entry.createdAt = QStringLiteral("2026-01-01T10:00:00Z");
  return entry;
}

// A panel on its generations tab over a state with `queueSize` items (the first one running)
// and `historySize` history entries.
struct Panel {
  // The view is built on this object and on the modal state, so both are declared ahead of it and
  // outlive it on destruction.
  core::AppViewModel viewModel{std::make_shared<IdleEngine>()};
  app::ModalPresentationState modal;
  std::unique_ptr<app::InspectorView> view;
  double progress = 10;

  // The queue needs at least one item, since tick() changes element 0, which is also the only one
  // made as running.
  Panel(int queueSize, int historySize) {
    core::SidecarDisplayState state = viewModel.state();
    for (int i = 0; i < queueSize; ++i) state.speechGenerationQueue.append(queueItem(i, i == 0));
    for (int i = 0; i < historySize; ++i) state.recentSpeechHistory.append(historyEntry(i));
    state.hasMoreSpeechHistory = false;
    // The state is in place before the view exists, so the view is built over the full lists and
    // their arrival is not timed.
    viewModel.setState(std::move(state));
    app::InspectorView::Inputs inputs;
    view = std::make_unique<app::InspectorView>(viewModel, modal, std::move(inputs));
    // Set before the tab is chosen, so the flag already holds when the generations tab is
    // selected.
    view->setHasRequestedSpeechHistoryForGenerationsTab(true);
    view->setSpeechInspectorTab(app::InspectorView::SpeechInspectorTab::generations);
    view->resize(380, 900);
    view->show();
    // Clears the events from showing the panel before the timer starts.
    QApplication::processEvents();
  }

  // One change of the display state: the running item's progress moves on.
  void tick() {
    // Moves from 10 to 90 in steps of 0.5 and then returns to 10, so two ticks in a row never
    // carry the same value.
    progress = progress >= 90 ? 10 : progress + 0.5;
    core::SidecarDisplayState state = viewModel.state();
    state.speechGenerationQueue[0].progress = progress;
    viewModel.setState(std::move(state));
  }
};

void runTicks(benchmark::State& state, int queueSize, int historySize) {
  Panel panel(queueSize, historySize);
  for (auto _ : state) {
    panel.tick();
    QApplication::processEvents();
  }
}

void BM_ProgressTickWithFullTimeline(benchmark::State& state) { runTicks(state, 20, 240); }
BENCHMARK(BM_ProgressTickWithFullTimeline);

// One queue item and no history: the single item has index 0, so it is the running one that tick()
// updates.
void BM_ProgressTickWithTheRowAlone(benchmark::State& state) { runTicks(state, 1, 0); }
BENCHMARK(BM_ProgressTickWithTheRowAlone);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // The settings and data folders are redirected before the application and any view model exist.
  // The temporary folder is declared first, so it is removed last.
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto full = runs.seconds_per_iteration(kFullRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    // If a filter skipped one of the two runs, there is nothing to divide.
    if (!full || !floor) return;
    const double ratio = *full / *floor;
    std::printf(
        "progress tick: 20 queue items and 240 history entries %.1f us, the row alone %.1f us, "
        "ratio %.2f (aim: within 3)\n",
        *full * 1e6, *floor * 1e6, ratio);
    // Seconds become microseconds for display, while the ratio has no unit: 60 us over 30 us gives
    // 2, which meets the limit of 3.
    bench::report_row(
        {"inspector progress tick (us)", *full * 1e6, *floor * 1e6, ratio, "<= 3", ratio <= 3});
  });
}
