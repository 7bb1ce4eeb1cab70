// Transcript search: searchMatchRanges over 200,000 characters of accented text beside a
// case-insensitive QString::indexOf loop over the same text (the floor, which ignores accents).
// Prints the ratio at the end.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <cstdio>

#include "app/transcribe/logic/transcript_search.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

// main looks the timings up by these names, so they have to match the benchmark functions below.
constexpr char kFloorRun[] = "BM_CaseInsensitiveIndexOfLoop";
constexpr char kSearchRun[] = "BM_SearchMatchRanges";

// French-like prose with accents, repeated to 200,000 characters.
const QString& accentedText() {
  static const QString text = [] {
    const QString sentence = QStringLiteral(
        u"Le résumé de la réunion évoque l'été, les élèves et le café crème. "
        u"Ça dépend: où êtes-vous allés après la fête? Déjà vu, naïve idée. ");
    QString value;
    while (value.size() < 200000) value += sentence;
    // The loop stops at the first whole sentence past the limit, so the cut brings the text to
    // exactly 200,000 UTF-16 units and may end mid-sentence.
    value.truncate(200000);
    return value;
  }();
  return text;
}

void BM_CaseInsensitiveIndexOfLoop(benchmark::State& state) {
  const QString& text = accentedText();
  // Spelled with its accent, because this loop folds case only and would not find "café" from
  // "cafe".
  const QString query = QStringLiteral("café");
  for (auto _ : state) {
    qsizetype count = 0;
    qsizetype from = 0;
    while (true) {
      const qsizetype found = text.indexOf(query, from, Qt::CaseInsensitive);
      if (found < 0) break;
      ++count;
      // Continues after the whole match, so matches do not overlap and the loop moves on by four
      // characters each time.
      from = found + query.size();
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_CaseInsensitiveIndexOfLoop);

void BM_SearchMatchRanges(benchmark::State& state) {
  const QString& text = accentedText();
  // Differs from the "café" in the text in both case and accent, so a match needs both differences
  // ignored.
  const QString query = QStringLiteral("Cafe");
  const QLocale locale(QLocale::French);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ondara::app::searchMatchRanges(text, query, locale));
  }
}
BENCHMARK(BM_SearchMatchRanges);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    const auto search = runs.seconds_per_iteration(kSearchRun);
    // The ratio needs both timings; if one is absent nothing is printed.
    if (!floor || !search) return;
    std::printf("searchMatchRanges %.3f ms, case-insensitive indexOf loop %.3f ms\n", *search * 1e3,
                *floor * 1e3);
    // The goal is only printed beside the ratio; it is not checked here and no summary row is
    // written.
    std::printf("ratio to the floor: %.2f (goal: at most 5)\n", *search / *floor);
  });
}
