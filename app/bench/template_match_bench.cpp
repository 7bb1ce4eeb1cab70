// The voice design template match at a keystroke: an uncached match of a 350-character
// description and script against the 20 templates in the 10 matching languages (their texts
// resolved once), beside a bare loop of the same 400 string comparisons (the floor). Prints both
// and the ratio (aim: within 2).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/voice_design/logic/templates.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara::app;

constexpr char kFloorRun[] = "BM_BareComparisons";
constexpr char kMatchRun[] = "BM_UncachedTemplateMatch";

// Two texts of 350 characters that match no template; a match of each misses the cache of one.
QString typed(QChar letter) { return QString(349, QLatin1Char('x')) + letter; }

QList<TemplateContent> resolved(VoiceTemplateMatcher& matcher) {
  QList<TemplateContent> contents;
  for (const VoiceTemplate& entry : allVoiceTemplates()) {
    for (const QString& language : templateMatchingLanguages()) {
      contents.append(matcher.content(entry, language));
    }
  }
  return contents;
}

void BM_BareComparisons(benchmark::State& state) {
  VoiceTemplateMatcher matcher;
  const QList<TemplateContent> contents = resolved(matcher);
  const QString texts[] = {typed(QLatin1Char('a')), typed(QLatin1Char('b'))};
  int turn = 0;
  for (auto _ : state) {
    const QString& text = texts[turn++ & 1];
    bool found = false;
    for (const TemplateContent& content : contents) {
      found = found || content.prompt == text || content.script == text;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareComparisons);

void BM_UncachedTemplateMatch(benchmark::State& state) {
  VoiceTemplateMatcher matcher(1);
  resolved(matcher);
  const QString texts[] = {typed(QLatin1Char('a')), typed(QLatin1Char('b'))};
  int turn = 0;
  for (auto _ : state) {
    const QString& text = texts[turn++ & 1];
    benchmark::DoNotOptimize(matcher.matchedTemplateID(text, text));
  }
}
BENCHMARK(BM_UncachedTemplateMatch);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    const auto match = runs.seconds_per_iteration(kMatchRun);
    if (!floor || !match) return;
    std::printf("uncached match %.2f us, 400 bare comparisons %.2f us\n", *match * 1e6,
                *floor * 1e6);
    const double ratio = *match / *floor;
    std::printf("ratio to the floor: %.2f (goal: within 2)\n", ratio);
    ondara::bench::report_row({"voice design template match (us)", *match * 1e6, *floor * 1e6,
                               ratio, "<= 2", ratio <= 2});
  });
}
