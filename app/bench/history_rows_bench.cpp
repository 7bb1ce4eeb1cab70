// The history screen while a download's progress ticks: a display-state change that moves only
// that progress, with 20 speech rows on show, beside the floor of comparing the screen's inputs
// once (the same change with no rows). Prints both and the ratio (aim: within 2, no row rebuilt).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "app/history/history_workspace_view.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

// Both benchmarks go through runTicks, which builds a Screen and then repeats two steps under the
// timer: tick() hands the view model a changed copy of its state, and processEvents() lets the
// view do whatever work that queued. Once the runs are over, the callback in main finds the two
// timings by name and reports their quotient. These strings must therefore match the registered
// function names exactly, or the lookup yields nothing and no result is printed.
constexpr char kFullRun[] = "BM_DownloadTickWithTwentySpeechRows";
constexpr char kFloorRun[] = "BM_DownloadTickWithNoRows";

using bench::IdleEngine;

// The index keeps the ids and paths distinct: 3 gives history_3, art_3 and /tmp/history_3.wav. The
// path is only text here, as no audio file is written for it.
core::SpeechHistoryEntry historyEntry(int i) {
  core::SpeechHistoryEntry entry;
  entry.id = QStringLiteral("history_%1").arg(i);
  entry.inputText = QStringLiteral("History text number %1").arg(i);
  entry.modelID = QStringLiteral("kokoro");
  entry.voiceDisplayName = QStringLiteral("Heart");
  entry.artifact.id = QStringLiteral("art_%1").arg(i);
  entry.artifact.path = QStringLiteral("/tmp/history_%1.wav").arg(i);
  entry.artifact.durationSeconds = 3.5;
  entry.artifact.sampleRate = 24000;
  entry.createdAt = QStringLiteral("2026-01-01T10:00:00Z");
  return entry;
}

struct Screen {
  // Declared before the view so that it is destroyed after it; the view is built on this object.
  core::AppViewModel viewModel{std::make_shared<IdleEngine>()};
  std::unique_ptr<app::HistoryWorkspaceView> view;
  double progress = 0;

  explicit Screen(int rows) {
    core::SidecarDisplayState state = viewModel.state();
    for (int i = 0; i < rows; ++i) state.recentSpeechHistory.append(historyEntry(i));
    state.hasMoreSpeechHistory = false;
    // Needed even with zero rows, because tick() writes to element 0 of this list.
    core::ModelDownloadHistoryEntry download;
    download.id = QStringLiteral("download_1");
    state.recentModelDownloads.append(download);
    viewModel.setState(std::move(state));
    view = std::make_unique<app::HistoryWorkspaceView>(viewModel, app::HistoryWorkspaceInputs{});
    view->resize(1200, 900);
    view->show();
    // Handles the events left by showing the window now, so that they don't count towards the
    // first timed iteration.
    QApplication::processEvents();
  }

  // One change of the display state: the download's progress moves on.
  void tick() {
    // Each tick gives a value different from the last, so no state change is empty: 0.5 becomes
    // 0.51, and anything from 0.9 up goes back to 0.1.
    progress = progress >= 0.9 ? 0.1 : progress + 0.01;
    core::SidecarDisplayState state = viewModel.state();
    state.recentModelDownloads[0].progress = progress;
    viewModel.setState(std::move(state));
  }
};

void runTicks(benchmark::State& state, int rows) {
  Screen screen(rows);
  // Read after the screen is built, so the rows' first construction is left out of the counter.
  const int builds = screen.view->rowBuildCount();
  for (auto _ : state) {
    screen.tick();
    QApplication::processEvents();
  }
  // A total over all iterations, not a rate; 0 means that no tick rebuilt a row.
  state.counters["rebuilds"] = screen.view->rowBuildCount() - builds;
}

void BM_DownloadTickWithTwentySpeechRows(benchmark::State& state) { runTicks(state, 20); }
BENCHMARK(BM_DownloadTickWithTwentySpeechRows);

void BM_DownloadTickWithNoRows(benchmark::State& state) { runTicks(state, 0); }
BENCHMARK(BM_DownloadTickWithNoRows);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  // Must precede QApplication, which picks its platform plugin when constructed. A platform
  // already named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto full = runs.seconds_per_iteration(kFullRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    // A benchmark filter on the command line can leave either timing out, and then there is no
    // ratio to report.
    if (!full || !floor) return;
    const double ratio = *full / *floor;
    std::printf(
        "download tick: 20 speech rows %.1f us, no rows %.1f us, ratio %.2f (aim: within 2)\n",
        *full * 1e6, *floor * 1e6, ratio);
    bench::report_row(
        {"history rows download tick (us)", *full * 1e6, *floor * 1e6, ratio, "<= 2", ratio <= 2});
  });
}
