// One download-progress change of one variant in the model library sheet: 40 entries listed and
// the detail card of the downloading entry open, from the view model's change to the redrawn row,
// beside the floor of setting the same texts on existing labels. Prints both and the ratio (aim:
// within 3 and under 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "app/model_library/model_detail_overlay.hpp"
#include "app/model_library/model_library_overlay.hpp"
#include "app/tests/support/model_options.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

// Times one download update as it passes from the view model to a row of an open detail card.
// Library sets up the models, the running download and the visible sheet, all outside the timing.
// The first benchmark then raises the byte count and checks that the row was redrawn once per
// change, while the second writes to the labels of an identical row directly. The callback in main
// finds both results by these names, which must match the functions.
constexpr char kChangeRun[] = "BM_ProgressChangeToRedrawnRow";
constexpr char kFloorRun[] = "BM_SettingTheRowTextsOnExistingLabels";

using bench::IdleEngine;

// Only the byte count varies between calls for the same ref; the job and its status stay fixed, so
// an update is purely a change of progress.
core::ModelDownloadState running(const QString& ref, qint64 bytes) {
  return app::test::transferringDownload(ref, QStringLiteral("job_bench"),
                                         core::JobStatus::processing, bytes);
}

struct Library {
  // The order of these members matters. The settings file lies in this folder, the view model is
  // given pointers to the clock and the settings, and the sheet is built on the view model.
  // Destruction runs in reverse, so each goes before what it relies on.
  QTemporaryDir home;
  core::ManualClock clock;
  core::UserDefaults defaults{home.filePath(QStringLiteral("config/settings.json"))};
  std::unique_ptr<core::AppViewModel> viewModel;
  std::unique_ptr<app::ModelLibraryOverlay> sheet;
  QString ref;
  qint64 bytes = 1'000'000;

  Library() {
    clock.setAutoAdvance(false);
    core::AppViewModelEnvironment environment;
    environment.clock = &clock;
    environment.defaults = &defaults;
    viewModel = std::make_unique<core::AppViewModel>(
        std::make_shared<IdleEngine>(), core::AppSelectionPreferences(defaults), environment);
    core::SidecarDisplayState state = viewModel->state();
    for (int i = 0; i < 40; ++i) {
      core::TTSModelOption option;
      option.id = QStringLiteral("model-%1").arg(i);
      // Every fourth model, from index 3 to 39, is a voice swap model: 10 of the 40, with 30 for
      // speech.
      option.task = i % 4 == 3 ? core::ModelLibraryTask::voiceSwap : core::ModelLibraryTask::speech;
      option.displayName = QStringLiteral("Model %1").arg(i);
      option.status = core::ModelStatus::notDownloaded;
      option.languages = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja")};
      // Three variants per model; model-0 gets mlx-community/model-0-4bit, then the same with
      // -8bit and -bf16.
      for (const char* suffix : {"-4bit", "-8bit", "-bf16"}) {
        core::ModelVariant variant;
        variant.modelRef = QStringLiteral("mlx-community/") + option.id + QLatin1String(suffix);
        variant.displayName = option.id + QLatin1String(suffix);
        variant.status = core::ModelStatus::notDownloaded;
        option.variants.append(variant);
      }
      option.activeVariant = option.variants.first().modelRef;
      state.models.append(option);
    }
    // The second variant of the first model, mlx-community/model-0-8bit. It has to be read before
    // the state is moved away on the next line.
    ref = state.models.first().variants.at(1).modelRef;
    viewModel->setState(std::move(state));
    // The download is already running when the sheet is built, so the timed changes update a
    // download in progress and don't start one.
    viewModel->replaceDownloadState(ref, running(ref, bytes));
    // The detail must be that of model-0, because row() searches the open detail for a variant of
    // that model.
    sheet = std::make_unique<app::ModelLibraryOverlay>(
        *viewModel, [] {}, QStringLiteral("tts.speech:model-0"), std::nullopt);
    sheet->resize(960, 860);
    sheet->show();
    QApplication::processEvents();
  }

  // Searches by model reference on each call and holds no pointer between calls. Without a
  // matching row there is nothing to measure, so the program aborts.
  app::ModelVariantRow& row() const {
    for (app::ModelVariantRow* candidate : sheet->detail()->rows()) {
      if (candidate->modelRef() == ref) return *candidate;
    }
    std::abort();
  }
};

void BM_ProgressChangeToRedrawnRow(benchmark::State& state) {
  Library library;
  const int before = library.row().redrawCount();
  std::int64_t changes = 0;
  for (auto _ : state) {
    // Grows on every pass, 1,000,000 to 2,000,000 and so on, so no update repeats the previous
    // one.
    library.bytes += 1'000'000;
    library.viewModel->replaceDownloadState(library.ref, running(library.ref, library.bytes));
    // Replaced widgets go as the event loop would take them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++changes;
  }
  // Nothing here dispatches paint or other queued events, so a redraw counts only if the change
  // itself causes it. Too many redraws fail the check just as too few do.
  if (library.row().redrawCount() - before != changes) {
    state.SkipWithError("the row was not redrawn on every change");
  }
}
BENCHMARK(BM_ProgressChangeToRedrawnRow);

// The floor: the same row's texts set on labels that already exist.
void BM_SettingTheRowTextsOnExistingLabels(benchmark::State& state) {
  Library library;
  const QList<QLabel*> labels = library.row().findChildren<QLabel*>();
  QStringList texts;
  // The texts are saved once, so the loop always starts from the originals and spaces don't pile
  // up.
  for (QLabel* label : labels) texts.append(label->text());
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (qsizetype i = 0; i < labels.size(); ++i) {
      // Odd rounds add a space and even rounds take it away, so each call sets a text that differs
      // from the one shown.
      labels[i]->setText(texts[i] + (round % 2 == 0 ? QString() : QStringLiteral(" ")));
    }
  }
}
BENCHMARK(BM_SettingTheRowTextsOnExistingLabels);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto change = runs.seconds_per_iteration(kChangeRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    if (!change || !floor) return;
    const double ratio = *change / *floor;
    std::printf(
        "model library: one progress change to the redrawn row with 40 entries and the detail "
        "open %.1f us, setting the row's texts on existing labels %.1f us, ratio %.2f (aim: "
        "within 3 and under 16 ms)\n",
        *change * 1e6, *floor * 1e6, ratio);
    // Both limits must hold: 2 ms at a ratio of 4 fails, and so does 20 ms at a ratio of 2.
    bench::report_row({"model library progress change (us)", *change * 1e6, *floor * 1e6, ratio,
                       "<= 3", ratio <= 3 && *change < 0.016});
  });
}
