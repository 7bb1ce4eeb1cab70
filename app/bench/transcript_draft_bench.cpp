// One token edit on a 2,000-segment, 20,000-unit transcript with 5,000 units marked, then the
// media edit operations, the edited segments and the timeline's display items, beside a
// std::sort of the 20,000 units by (start, end) (the floor). Prints the ratio at the end and its
// summary row; the aim is at most 20x the floor and under 16 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/transcribe/logic/timeline_model.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;

// Names under which the two benchmarks below are registered. main finds the timings by these
// strings, so renaming a benchmark function means changing its string too.
constexpr char kFloorRun[] = "BM_SortUnits";
constexpr char kEditRun[] = "BM_TokenEditThenExports";

// Segments and timing units share one type, so this helper builds both; fields not set here keep
// their defaults.
core::TranscriptSegment timed(qint64 id, double start, double end, const QString& text) {
  core::TranscriptSegment value;
  value.id = id;
  value.start = start;
  value.end = end;
  value.text = text;
  return value;
}

// 2,000 segments of ten one-word units each.
const core::TranscriptResult& transcript() {
  // Built once, on the first call. Both callers reach it before their timed loop starts, so
  // building the text is not part of a measurement.
  static const core::TranscriptResult value = [] {
    core::TranscriptResult result;
    QList<core::TranscriptSegment> units;
    for (int s = 0; s < 2000; ++s) {
      QStringList words;
      for (int u = 0; u < 10; ++u) {
        const QString word = QStringLiteral("w%1x%2").arg(s).arg(u);
        words.append(word);
        // Unit ids run without gaps from 0 to 19,999, and id / 10 gives the segment. For s = 3, u
        // = 4 the id is 34 and the unit lasts from 10.2 to 10.45 s, which leaves 0.05 s before the
        // next one.
        units.append(timed(s * 10 + u, s * 3.0 + u * 0.3, s * 3.0 + u * 0.3 + 0.25, word));
      }
      result.segments.append(timed(s, s * 3.0, s * 3.0 + 3.0, words.join(u' ')));
    }
    result.timingUnits = units;
    result.modelID = QStringLiteral("m");
    result.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/tmp/bench.wav"));
    return result;
  }();
  return value;
}

// The transcript bound to a draft with every fourth unit marked.
struct EditedDraft {
  // The transcript goes into the display state before the sync, which binds the draft to the
  // current transcript, and the marks are set on the draft once it is bound.
  EditedDraft() {
    display.lastTranscript = transcript();
    model.syncWorkspaceWithCurrentTranscript();
    app::IDSet marked;
    // Marks ids 0, 4, 8 and so on up to 19,996, which makes 5,000.
    for (int i = 0; i < 20000; i += 4) marked.insert(i);
    store.setMediaRemovalUnitIDs(marked);
  }
  app::TranscribeWorkspaceDraftStore store;
  app::TimelineViewState view;
  core::SidecarDisplayState display;
  // Declared last because members are initialised in order: the store, view and display handed to
  // the model already exist at this point.
  app::TimelineModel model{store, view, display};
};

void BM_SortUnits(benchmark::State& state) {
  const auto& units = *transcript().timingUnits;
  for (auto _ : state) {
    // Each iteration copies the units in reverse, so the sort starts from descending order and not
    // from its own earlier result. The copy is part of the measured time.
    std::vector<core::TranscriptSegment> sorted(units.rbegin(), units.rend());
    std::sort(sorted.begin(), sorted.end(), [](const auto& l, const auto& r) {
      return l.start != r.start ? l.start < r.start : l.end < r.end;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_SortUnits)->Unit(benchmark::kMillisecond);

void BM_TokenEditThenExports(benchmark::State& state) {
  EditedDraft draft;
  auto& store = draft.store;
  auto& display = draft.display;
  auto& model = draft.model;
  qint64 unit = 1;
  for (auto _ : state) {
    model.toggleTimelineToken(QStringLiteral("unit:%1").arg(unit), unit / 10);
    // Taken after the toggle, so both exports work on the edit just made and the cost of the
    // snapshot counts towards the run.
    const auto snapshot = store.draftSnapshot();
    benchmark::DoNotOptimize(
        app::TranscriptDraftExportBuilder::mediaEditOperations(display.lastTranscript, snapshot));
    benchmark::DoNotOptimize(
        app::TranscriptDraftExportBuilder::editedSegments(display.lastTranscript, snapshot));
    benchmark::DoNotOptimize(model.timelineDisplayItems());
    // 7919 and 20,000 share no factor, so the walk 1, 7920, 15839, 3758 and so on touches all
    // units before it repeats. The edits are thus spread over the transcript and do not stay in
    // one segment.
    unit = (unit + 7919) % 20000;
  }
}
BENCHMARK(BM_TokenEditThenExports)->Unit(benchmark::kMillisecond);

// The three parts on their own, to see where the time goes.
void BM_Parts(benchmark::State& state) {
  EditedDraft draft;
  auto& store = draft.store;
  auto& display = draft.display;
  auto& model = draft.model;
  // One snapshot serves the whole run, so cases 1 and 2 time the exports alone over a draft that
  // does not change.
  const auto snapshot = store.draftSnapshot();
  qint64 unit = 1;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        model.toggleTimelineToken(QStringLiteral("unit:%1").arg(unit), unit / 10);
        unit = (unit + 7919) % 20000;
        break;
      case 1:
        benchmark::DoNotOptimize(app::TranscriptDraftExportBuilder::mediaEditOperations(
            display.lastTranscript, snapshot));
        break;
      case 2:
        benchmark::DoNotOptimize(
            app::TranscriptDraftExportBuilder::editedSegments(display.lastTranscript, snapshot));
        break;
      default:
        benchmark::DoNotOptimize(model.timelineDisplayItems());
    }
  }
}
// The argument selects the part: 0 the token toggle, 1 the media edit operations, 2 the edited
// segments, 3 the display items.
BENCHMARK(BM_Parts)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    const auto edit = runs.seconds_per_iteration(kEditRun);
    // Without both timings there is no ratio, so neither the lines nor the summary row are
    // written.
    if (!floor || !edit) return;
    std::printf("token edit + exports %.3f ms, sort of the units %.3f ms\n", *edit * 1e3,
                *floor * 1e3);
    const double ratio = *edit / *floor;
    std::printf("ratio to the floor: %.2f (goal: at most 20, and under 16 ms)\n", ratio);
    // Both limits must hold. With a 2 ms sort, an edit of 12 ms passes at ratio 6, while 17 ms
    // fails on time although its ratio is only 8.5.
    bench::report_row({"transcript token edit + exports, 2000 segments (ms)", *edit * 1e3,
                       *floor * 1e3, ratio, "<= 20x, < 16 ms", ratio <= 20 && *edit * 1e3 < 16});
  });
}
