// One tick of the download projection: two running downloads projected into a catalogue of 60
// options (40 speech-side, 12 transcription, 8 aligner, three variants each), beside the floor
// of copying those three lists once. Prints both and the ratio (aim: within 2).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/bench/idle_engine.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;
using namespace std::chrono_literals;

// Builds a view model over a generated catalogue, starts two downloads on it and times how long
// one manual clock step takes. The floor benchmark builds the same catalogue through the same
// fixture, so both runs work on lists of equal size and content. A count of state changes proves
// afterwards that the timed steps did the work. The two names must equal the registered function
// names, because main finds the times by them.
constexpr char kProjectionRun[] = "BM_ProjectionTickOfTwoDownloads";
constexpr char kFloorRun[] = "BM_CopyOfTheThreeCatalogueLists";
constexpr auto kTick = 120ms;

using bench::IdleEngine;

// Makes three variants whose order callers rely on: index 0 is 4bit, 1 is 8bit and 2 is bf16. For
// speech-5, index 1 has the reference mlx-community/speech-5-8bit.
QList<core::ModelVariant> variantsOf(const QString& id) {
  QList<core::ModelVariant> variants;
  for (const char* suffix : {"-4bit", "-8bit", "-bf16"}) {
    core::ModelVariant variant;
    variant.modelRef = QStringLiteral("mlx-community/") + id + QLatin1String(suffix);
    variant.displayName = id + QLatin1String(suffix);
    variant.status = core::ModelStatus::available;
    variant.localPath = QStringLiteral("/cache/") + variant.modelRef;
    variant.localSizeBytes = 1'000'000'000;
    variants.append(variant);
  }
  return variants;
}

template <typename Option>
Option optionOf(const QString& id) {
  Option option;
  option.id = id;
  option.displayName = QStringLiteral("Model ") + id;
  option.status = core::ModelStatus::available;
  option.backend = QStringLiteral("mlx");
  option.languages = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja")};
  option.variants = variantsOf(id);
  // The first variant becomes the active one, so variantsOf must not return an empty list. The
  // option's own reference follows it and ends in -4bit.
  option.activeVariant = option.variants.first().modelRef;
  option.modelRef = option.activeVariant;
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("runtime.") + id;
  runtime.title = QStringLiteral("Runtime of ") + id;
  option.runtimeManagement = runtime;
  return option;
}

// Starts from a copy of the given state and replaces just the three model lists, so the other
// fields keep the values the view model set up.
core::SidecarDisplayState catalogue(const core::SidecarDisplayState& base) {
  core::SidecarDisplayState state = base;
  state.models.clear();
  state.transcriptionModels.clear();
  state.alignerModels.clear();
  for (int i = 0; i < 40; ++i) {
    auto option = optionOf<core::TTSModelOption>(QStringLiteral("speech-%1").arg(i));
    // Every fourth option, at 3, 7 and so on up to 39, is a voice swap: ten of them beside thirty
    // speech options.
    option.task = i % 4 == 3 ? core::ModelLibraryTask::voiceSwap : core::ModelLibraryTask::speech;
    option.capabilityTags = {QStringLiteral("speech"), QStringLiteral("voice_clone")};
    option.voices = {QStringLiteral("ryan"), QStringLiteral("serena")};
    state.models.append(option);
  }
  for (int i = 0; i < 12; ++i) {
    state.transcriptionModels.append(
        optionOf<core::TranscriptionModelOption>(QStringLiteral("stt-%1").arg(i)));
  }
  for (int i = 0; i < 8; ++i) {
    state.alignerModels.append(
        optionOf<core::AlignerModelOption>(QStringLiteral("align-%1").arg(i)));
  }
  return state;
}

// The reference must be that of a variant in the catalogue, and the job number must differ between
// downloads so that they stay two separate jobs.
core::ModelDownloadState running(const QString& ref, int job) {
  core::ModelDownloadState state;
  state.jobID = QStringLiteral("job_%1").arg(job);
  state.modelRef = ref;
  state.status = core::JobStatus::processing;
  state.progress = 1;
  state.downloadedBytes = 1'000'000;
  // Far beyond what the run reaches, so every tick moves the bytes on.
  state.totalBytes = 1'000'000'000'000'000;
  // At this speed a 120 ms tick is worth 6,000,000 bytes, so the total above is over 160 million
  // ticks away.
  state.speedBytesPerSecond = 50'000'000;
  return state;
}

// Member order matters: the settings path comes from home, and the view model is given pointers to
// the clock and the defaults. Members are destroyed in reverse, so the view model goes before all
// three.
struct Library {
  QTemporaryDir home;
  core::ManualClock clock;
  core::UserDefaults defaults{home.filePath(QStringLiteral("config/settings.json"))};
  std::unique_ptr<core::AppViewModel> viewModel;
  int published = 0;

  Library() {
    clock.setAutoAdvance(false);
    core::AppViewModelEnvironment environment;
    environment.clock = &clock;
    environment.defaults = &defaults;
    viewModel = std::make_unique<core::AppViewModel>(
        std::make_shared<IdleEngine>(), core::AppSelectionPreferences(defaults), environment);
    viewModel->setState(catalogue(viewModel->state()));
    // Connected after the catalogue is set, so publishing the catalogue is not counted. The slot
    // captures this, so the fixture must stay at one address.
    QObject::connect(viewModel.get(), &core::AppViewModel::stateChanged, [this] { ++published; });
  }
};

// Each iteration moves the clock one ticker period on; the ticker projects both downloads.
void BM_ProjectionTickOfTwoDownloads(benchmark::State& state) {
  Library library;
  core::AppViewModel& vm = *library.viewModel;
  // Picks mlx-community/speech-5-8bit from the speech list; the second download takes
  // mlx-community/stt-7-bf16, so a tick has to reach two different lists.
  vm.applyModelDownloadResponse(running(vm.state().models.at(5).variants.at(1).modelRef, 1));
  vm.applyModelDownloadResponse(
      running(vm.state().transcriptionModels.at(7).variants.at(2).modelRef, 2));
  // Drops any changes published while the downloads were being applied, leaving just those of the
  // timed loop.
  library.published = 0;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    library.clock.advance(kTick);
    ++ticks;
  }
  // Each tick must publish once per download, so 1,000 iterations need exactly 2,000 changes.
  // Fewer or more marks the run as failed, which keeps a tick that did nothing from passing as a
  // fast one.
  if (library.published != 2 * ticks) {
    state.SkipWithError("the ticker did not project both downloads on every tick");
  }
}
BENCHMARK(BM_ProjectionTickOfTwoDownloads);

void BM_CopyOfTheThreeCatalogueLists(benchmark::State& state) {
  Library library;
  const core::SidecarDisplayState& published = library.viewModel->state();
  for (auto _ : state) {
    // Building from iterators copies every option. Plain assignment of a QList would just share
    // its data and raise a reference count, which is far too cheap to serve as a floor.
    QList<core::TTSModelOption> models(published.models.cbegin(), published.models.cend());
    QList<core::TranscriptionModelOption> transcription(published.transcriptionModels.cbegin(),
                                                        published.transcriptionModels.cend());
    QList<core::AlignerModelOption> aligners(published.alignerModels.cbegin(),
                                             published.alignerModels.cend());
    benchmark::DoNotOptimize(models);
    benchmark::DoNotOptimize(transcription);
    benchmark::DoNotOptimize(aligners);
  }
}
BENCHMARK(BM_CopyOfTheThreeCatalogueLists);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // Set before the application object and any view model exist, so that configuration, data and
  // cache paths looked up later fall inside the temporary folder.
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  QCoreApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto projection = runs.seconds_per_iteration(kProjectionRun);
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    // The ratio needs both times; if either is absent, the summary is skipped.
    if (!projection || !floor) return;
    const double ratio = *projection / *floor;
    std::printf(
        "download projection: one tick of two downloads over 60 options %.2f us, copying the "
        "three lists once %.2f us, ratio %.2f (aim: within 2)\n",
        *projection * 1e6, *floor * 1e6, ratio);
    bench::report_row({"download projection tick (us)", *projection * 1e6, *floor * 1e6, ratio,
                       "<= 2", ratio <= 2});
  });
}
