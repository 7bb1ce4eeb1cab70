// The voice design screen's symbols: its first paint (built, laid out and drawn once, as when the
// screen opens) and a theme switch (dark to light or back, every view following it and the
// screen drawn again), each beside the floor of drawing the built screen once more; and every
// symbol of the table asked for at two sizes in the text tone, as a screen full of them does.
// Prints the figures and their ratios.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "app/bench/offscreen_app.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

constexpr char kFirstPaintRun[] = "BM_FirstPaint";
constexpr char kThemeSwitchRun[] = "BM_ThemeSwitch";
constexpr char kRepaintRun[] = "BM_Repaint";
constexpr char kEverySymbolRun[] = "BM_EverySymbol";

struct Screen {
  core::AppViewModel viewModel{std::make_shared<bench::IdleEngine>()};
  std::unique_ptr<app::VoiceDesignWorkspaceView> view;

  Screen() {
    view = std::make_unique<app::VoiceDesignWorkspaceView>(viewModel,
                                                           app::VoiceWorkspaceHostActions{});
    view->resize(1280, 860);
    view->show();
    QApplication::processEvents();
  }
  QPixmap paint() const { return view->grab(); }
};

void setAppearance(app::AppAppearanceMode mode) {
  core::UserDefaults::standard().setValue(
      QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode), rawValue(mode));
  QApplication::processEvents();
}

void BM_FirstPaint(benchmark::State& state) {
  setAppearance(app::AppAppearanceMode::dark);
  for (auto _ : state) {
    Screen screen;
    benchmark::DoNotOptimize(screen.paint());
  }
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_ThemeSwitch(benchmark::State& state) {
  setAppearance(app::AppAppearanceMode::dark);
  Screen screen;
  bool light = false;
  for (auto _ : state) {
    light = !light;
    setAppearance(light ? app::AppAppearanceMode::light : app::AppAppearanceMode::dark);
    benchmark::DoNotOptimize(screen.paint());
  }
  setAppearance(app::AppAppearanceMode::dark);
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);

void BM_Repaint(benchmark::State& state) {
  setAppearance(app::AppAppearanceMode::dark);
  Screen screen;
  for (auto _ : state) benchmark::DoNotOptimize(screen.paint());
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

void BM_EverySymbol(benchmark::State& state) {
  const QStringList names = app::symbolNames();
  const QColor tint = app::currentStrongText();
  for (auto _ : state) {
    for (const QString& name : names) {
      benchmark::DoNotOptimize(app::symbolPixmap(name, 16, tint, QFont::Normal));
      benchmark::DoNotOptimize(app::symbolPixmap(name, 24, tint, QFont::Bold));
    }
  }
  state.counters["symbols"] = static_cast<double>(names.size());
}
BENCHMARK(BM_EverySymbol)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_offscreen_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto first = runs.seconds_per_iteration(kFirstPaintRun);
    const auto theme = runs.seconds_per_iteration(kThemeSwitchRun);
    const auto repaint = runs.seconds_per_iteration(kRepaintRun);
    const auto symbols = runs.seconds_per_iteration(kEverySymbolRun);
    if (!first || !theme || !repaint || !symbols) return;
    std::printf(
        "voice design: first paint %.2f ms, theme switch %.2f ms, repaint %.2f ms; every symbol at "
        "two sizes %.3f ms\n",
        *first * 1e3, *theme * 1e3, *repaint * 1e3, *symbols * 1e3);
    const double firstRatio = *first / *repaint;
    const double themeRatio = *theme / *repaint;
    bench::report_row({"voice design first paint (ms)", *first * 1e3, *repaint * 1e3, firstRatio,
                       "< 100 ms", *first < 0.1});
    bench::report_row({"voice design theme switch (ms)", *theme * 1e3, *repaint * 1e3, themeRatio,
                       "< 100 ms", *theme < 0.1});
  });
}
