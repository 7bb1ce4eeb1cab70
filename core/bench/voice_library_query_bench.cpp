// The voice library query over 2,000 voices (a search text, the recent order) beside the floor:
// the same names sorted by the same ICU collator. Aim: the query within 3 times the floor.
#include <benchmark/benchmark.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using ondara::core::VoiceAsset;
using ondara::core::VoiceLibraryQuery;

constexpr int kVoices = 2000;
constexpr const char* kQuery = "BM_VoiceLibraryQuery";
constexpr const char* kFloor = "BM_CollatorNameSort";

// Built on the first call and the same on every run, since each field is derived from the index.
// Later calls return a QList that shares the same data, so both benchmarks work on the same
// voices.
QList<VoiceAsset> voices() {
  static const QList<VoiceAsset> made = [] {
    const QList<QString> languages{"en", "zh", "ja", "de", "fr"};
    const QList<QString> tags{"Warm", "Calm", "Narration", "young adult", "Deep"};
    QList<VoiceAsset> list;
    for (int index = 0; index < kVoices; ++index) {
      std::optional<QString> createdAt;
      // Every fifth voice has no creation date, so the recent order also has to place 400 undated
      // voices.
      if (index % 5 != 0) {
        // Days stop at 28 so that the date exists in every month. Index 13 gives month 02 and day
        // 14. The pairs repeat every 84 voices, so the sort also meets equal dates.
        createdAt = QStringLiteral("2026-%1-%2T10:00:00Z")
                        .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + index % 28, 2, 10, QLatin1Char('0'));
      }
      // 7919 shares no factor with 2,000, so the multiplication gives every number from 0 to 1,999
      // exactly once, in scattered order: index 1 becomes "Voice 1919 Bruno". The names are
      // therefore unique and not already sorted.
      list.append(VoiceAsset(
          QStringLiteral("cloned:%1").arg(index),
          QStringLiteral("Voice %1 %2")
              .arg((index * 7919) % kVoices)
              .arg(index % 3 == 0 ? QStringLiteral("Ava") : QStringLiteral("Bruno")),
          index % 4 == 0 ? ondara::core::VoiceSourceType::preset
                         : ondara::core::VoiceSourceType::cloned,
          QString(), std::nullopt, {}, {languages[index % languages.size()]}, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, QStringLiteral("ready"), std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          index % 2 == 0 ? QStringLiteral("Female") : QStringLiteral("Male"),
          {tags[index % tags.size()], tags[(index + 2) % tags.size()]}, std::nullopt, std::nullopt,
          createdAt));
    }
    return list;
  }();
  return made;
}

// The query is filled before the loop, so only result() is timed.
void BM_VoiceLibraryQuery(benchmark::State& state) {
  VoiceLibraryQuery query;
  query.sourceVoices = voices();
  query.searchText = QStringLiteral("O");  // every name holds it
  query.sortOption = ondara::core::VoiceLibrarySortOption::recent;
  for (auto _ : state) {
    auto result = query.result();
    benchmark::DoNotOptimize(result.visibleVoices.data());
  }
}
BENCHMARK(BM_VoiceLibraryQuery)->Unit(benchmark::kMillisecond);

// The names are collected before the loop; the timed part is the copy, the making of the
// comparator and the sort.
void BM_CollatorNameSort(benchmark::State& state) {
  QList<QString> names;
  for (const VoiceAsset& voice : voices()) names.append(voice.displayName());
  for (auto _ : state) {
    // Starts each pass from the unsorted names. The copy shares its data until begin() detaches
    // it, so the real copying happens within the timed loop and the original order survives.
    QList<QString> sorted = names;
    const auto order = ondara::core::detail::localizedCaseInsensitiveOrder();
    std::stable_sort(sorted.begin(), sorted.end(), order);
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_CollatorNameSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto query = runs.seconds_per_iteration(kQuery);
    const auto floor = runs.seconds_per_iteration(kFloor);
    // A ratio needs both times, and a benchmark filter may have left one out.
    if (!query || !floor) {
      std::printf("no query or floor time: no ratio\n");
      return;
    }
    const double ratio = *query / *floor;
    // Times arrive in seconds and are shown in milliseconds; the ratio is taken from the unscaled
    // values.
    ondara::bench::report_row({"voice library query over 2,000 voices (ms)", *query * 1000,
                               *floor * 1000, ratio, "<= 3", ratio <= 3});
  });
}
