// The voice conversion screen while a conversion runs, with 200 recent conversions listed: a
// display-state change that moves only the conversion's progress, beside the floor of a change
// that shows nothing new (the same progress reported again) on the same screen. Prints both and
// the ratio (aim: within 2, and under 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "app/bench/offscreen_app.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"

namespace {

using namespace ondara;

// Names of the two registered runs, by which main looks up their timings.
constexpr char kTickRun[] = "BM_ConversionProgressTick";
constexpr char kFloorRun[] = "BM_RepeatedProgressTick";

using bench::IdleEngine;

core::VoiceSwapHistoryEntry historyEntry(int i) {
  core::VoiceSwapHistoryEntry entry;
  // The id carries the full index and stays unique, while the minute below wraps at 60: entries 0
  // and 60 share a creation time but not an id.
  entry.id = QStringLiteral("swap_%1").arg(i);
  entry.createdAt = QStringLiteral("2026-12-19T09:%1:00.000Z").arg(i % 60, 2, 10, QLatin1Char('0'));
  entry.sourceDisplayName = QStringLiteral("take_%1.wav").arg(i);
  entry.targetVoiceDisplayName = QStringLiteral("Alice");
  entry.result.speechModelID = QStringLiteral("chatterbox-vc");
  entry.result.targetVoiceAssetID = QStringLiteral("clone-a");
  return entry;
}

// The screen, active and converting, over 200 history entries.
struct Screen {
  // Declared before the view, which is built on it, so that it is destroyed after the view.
  core::AppViewModel viewModel{std::make_shared<IdleEngine>()};
  std::unique_ptr<app::VoiceSwapWorkspaceView> view;
  double progress = 10;

  Screen() {
    core::SidecarDisplayState state = viewModel.state();
    core::TTSModelOption model;
    model.id = QStringLiteral("chatterbox-vc");
    model.displayName = QStringLiteral("Chatterbox VC");
    model.task = core::ModelLibraryTask::voiceSwap;
    model.status = core::ModelStatus::available;
    state.models = {model};
    // The selected model and voice ids name entries placed in the same state, so the screen can
    // resolve both selections.
    state.selectedVoiceSwapModelID = model.id;
    const core::VoiceAsset voice(
        QStringLiteral("clone-a"), QStringLiteral("Alice"), core::VoiceSourceType::preset,
        QString(), std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        QStringLiteral("ready"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt);
    state.voiceAssets = {voice};
    state.selectedVoiceSwapVoiceAssetID = voice.id();
    state.selectedVoiceSwapAudioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/in.wav"));
    state.selectedVoiceSwapAudioDisplayName = QStringLiteral("in.wav");
    for (int i = 0; i < 200; ++i) state.recentVoiceSwaps.append(historyEntry(i));
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = progress;
    // The full state is in place before the view is created, so the view starts out with the 200
    // entries and the running conversion.
    viewModel.setState(std::move(state));
    view = std::make_unique<app::VoiceSwapWorkspaceView>(viewModel, app::VoiceSwapWorkspaceInputs{},
                                                         app::VoiceSwapWorkspaceServices{});
    view->resize(1200, 800);
    view->show();
    view->setActive(true);
    // Lets the events posted by showing and activating the view run now, so they do not fall into
    // the first timed tick.
    QApplication::processEvents();
  }

  // Steps 10.5, 11 and so on up to 90, then back to 10. Halves are exact in a double, so 90 is
  // reached exactly, and the result always differs from the value before it, which makes each tick
  // a real change.
  double nextProgress() { return progress = progress >= 90 ? 10 : progress + 0.5; }

  void conversionTick() {
    core::SidecarDisplayState state = viewModel.state();
    state.voiceSwapJobProgress = nextProgress();
    viewModel.setState(std::move(state));
  }

  // Copies and sets the whole state just as conversionTick does but leaves the progress as it was,
  // so the difference between the two runs comes from the changed value.
  void repeatedTick() {
    core::SidecarDisplayState state = viewModel.state();
    state.voiceSwapJobProgress = progress;
    viewModel.setState(std::move(state));
  }
};

// Each run gets its own Screen, built outside the timed loop. Events are processed inside the
// loop, so updates that a tick posts count towards that tick.
template <class Tick>
void runTicks(benchmark::State& state, Tick tick) {
  Screen screen;
  for (auto _ : state) {
    tick(screen);
    QApplication::processEvents();
  }
}

void BM_ConversionProgressTick(benchmark::State& state) {
  runTicks(state, [](Screen& screen) { screen.conversionTick(); });
}
BENCHMARK(BM_ConversionProgressTick);

void BM_RepeatedProgressTick(benchmark::State& state) {
  runTicks(state, [](Screen& screen) { screen.repeatedTick(); });
}
BENCHMARK(BM_RepeatedProgressTick);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_offscreen_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto tick = runs.seconds_per_iteration(kTickRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    // Both timings are needed for the ratio.
    if (!tick || !floor) return;
    const double ratio = *tick / *floor;
    const double ms = *tick * 1e3;
    std::printf(
        "conversion progress tick with 200 history rows %.3f ms, the same progress again %.3f "
        "ms, ratio %.2f (aim: within 2, and under 16 ms)\n",
        ms, *floor * 1e3, ratio);
    // Passes only within both limits: over a floor of 1 ms, a tick of 1.8 ms passes and one of 2.5
    // ms fails on the ratio, and a tick of 16 ms or more fails whatever the floor is.
    bench::report_row({"voice conversion progress tick, 200 rows (ms)", ms, *floor * 1e3, ratio,
                       "<= 2x, < 16 ms", ratio <= 2 && ms < 16});
  });
}
