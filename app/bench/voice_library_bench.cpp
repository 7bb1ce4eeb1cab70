// The voice library page with 1,000 voices: the render-state build beside a plain stable sort
// plus filter of the same list (the floor, aim within 3), the signature beside the bare hash of
// the same bytes (aim within 1.5), and a redraw that finds its state in the cache.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHashFunctions>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "app/voice_library/logic/voice_library_render_state.hpp"
#include "engine/bench/bench_summary.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara;
using core::VoiceAsset;

// Also the modulus that scrambles the display names, so a new value should share no factor with
// 7919 if the names are to stay distinct.
constexpr int kVoices = 1000;

// Input shared by all the benchmarks here. They only read it, so the order in which they run does
// not change what they measure.
struct Fixture {
  core::SidecarDisplayState state;
  app::VoiceLibrarySources sources;
  app::VoiceLibraryFilters filters;
  app::VoiceLibraryPageSetting page;
  QByteArray signatureBytes;

  Fixture() {
    const QList<QString> tags = {QStringLiteral("Warm"), QStringLiteral("Calm"),
                                 QStringLiteral("Narration")};
    for (int i = 0; i < kVoices; ++i) {
      // Names come in scrambled order to give the sort work: voice 1 is "Voice 919", voice 2 is
      // "Voice 838", and each number from 0 to 999 occurs once. The other fields cycle through a
      // few values, and 1 + i % 28 keeps the day between 01 and 28.
      state.voiceAssets.push_back(VoiceAsset(
          QStringLiteral("voice-%1").arg(i), QStringLiteral("Voice %1").arg((i * 7919) % kVoices),
          static_cast<core::VoiceSourceType>(i % 4), QString(), std::nullopt,
          {QStringLiteral("kokoro")}, {},
          i % 2 ? QStringLiteral("English") : QStringLiteral("Chinese"), std::nullopt, std::nullopt,
          std::nullopt, QStringLiteral("ready"), std::nullopt, std::nullopt,
          QStringLiteral("Reference words of voice %1.").arg(i),
          QStringLiteral("/voices/%1.wav").arg(i), std::nullopt,
          i % 3 ? QStringLiteral("female") : QStringLiteral("male"), {tags[i % 3]},
          QStringLiteral("A voice for stories, number %1.").arg(i), std::nullopt,
          QStringLiteral("2026-12-%1T10:00:00Z").arg(1 + i % 28, 2, 10, QChar('0'))));
    }
    // Points into this same object, so a Fixture must not be copied or moved: the copy's sources
    // would still refer to the first object's state.
    sources.state = &state;
    // The bytes the signature reads, for the bare hash.
    for (const VoiceAsset& voice : state.voiceAssets) {
      // The optional fields are dereferenced unchecked, and first() needs a non-empty list. This
      // holds because the constructor call above fills all of them; a field emptied there has to
      // leave this list too.
      for (const QString& text :
           {voice.id(), voice.displayName(), *voice.primaryLanguage(), *voice.referenceAudioPath(),
            *voice.referenceText(), *voice.gender(), *voice.createdAt(), *voice.summary(),
            voice.styleTags().first(), voice.compatibleModelIDs().first()}) {
        // Appends the raw UTF-16 data, two bytes per character, with no separators between the
        // fields.
        signatureBytes.append(reinterpret_cast<const char*>(text.constData()),
                              text.size() * static_cast<qsizetype>(sizeof(QChar)));
      }
    }
  }
};

Fixture& fixture() {
  // Created on the first call, which each benchmark makes before its loop, so the setup is not
  // timed.
  static Fixture instance;
  return instance;
}

void BM_PlainStableSortAndFilter(benchmark::State& state) {
  const auto& voices = fixture().state.voiceAssets;
  for (auto _ : state) {
    QList<VoiceAsset> kept;
    for (const VoiceAsset& voice : voices) {
      // Every name starts with "Voice", so the filter keeps all 1,000 entries and the sort below
      // runs over the full list.
      if (voice.displayName().contains(QStringLiteral("Voice"), Qt::CaseInsensitive)) {
        kept.push_back(voice);
      }
    }
    // Names compare as text, so "Voice 10" comes before "Voice 9".
    std::stable_sort(kept.begin(), kept.end(), [](const VoiceAsset& a, const VoiceAsset& b) {
      return a.displayName().compare(b.displayName(), Qt::CaseInsensitive) < 0;
    });
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_PlainStableSortAndFilter);

void BM_RenderStateBuild(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::buildVoiceLibraryRenderState(f.page, f.filters, f.sources));
  }
}
BENCHMARK(BM_RenderStateBuild);

void BM_BareHash(benchmark::State& state) {
  const QByteArray& bytes = fixture().signatureBytes;
  for (auto _ : state) {
    // The seed is fixed at 0, so each pass does the same work on the same bytes.
    benchmark::DoNotOptimize(qHashBits(bytes.constData(), static_cast<size_t>(bytes.size()), 0));
  }
}
BENCHMARK(BM_BareHash);

void BM_Signature(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::voiceLibraryRenderStateSignature(f.page, f.filters, f.state));
  }
}
BENCHMARK(BM_Signature);

// A redraw for a reason outside the signature: one signature and a cache hit.
void BM_CacheHitRedraw(benchmark::State& state) {
  auto& f = fixture();
  app::VoiceLibraryRenderCache cache;
  // Stored once before the loop under the signature of the same page, filters and state that the
  // loop looks up. Since none of these change, the lookups find the entry.
  cache.store(app::buildVoiceLibraryRenderState(f.page, f.filters, f.sources),
              app::voiceLibraryRenderStateSignature(f.page, f.filters, f.state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cache.lookup(app::voiceLibraryRenderStateSignature(f.page, f.filters, f.state)));
  }
}
BENCHMARK(BM_CacheHitRedraw);

}  // namespace

int main(int argc, char** argv) {
  // The variable is set before the application object exists, so settings looked up through it
  // land in an empty temporary folder and not in the user's own. Declared first, the folder is
  // removed last.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  return bench::run_benchmarks(argc, argv, [](const bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration("BM_PlainStableSortAndFilter");
    const auto build = runs.seconds_per_iteration("BM_RenderStateBuild");
    const auto bare = runs.seconds_per_iteration("BM_BareHash");
    const auto signature = runs.seconds_per_iteration("BM_Signature");
    const auto hit = runs.seconds_per_iteration("BM_CacheHitRedraw");
    // All five timings are needed; a run that leaves one out prints no figures.
    if (!floor || !build || !bare || !signature || !hit) return;
    std::printf("render state %.2f ms, plain sort and filter %.2f ms: %.2f (aim within 3)\n",
                *build * 1e3, *floor * 1e3, *build / *floor);
    std::printf("signature %.1f us, bare hash %.1f us: %.2f (aim within 1.5)\n", *signature * 1e6,
                *bare * 1e6, *signature / *bare);
    std::printf("cache-hit redraw %.1f us\n", *hit * 1e6);
    const double ratio = *signature / *bare;
    // Only the signature gets a summary row, and the render-state ratio is just printed above. A
    // signature of 30 us over a bare hash of 24 us gives 1.25 and passes.
    bench::report_row({"voice library render-state signature (us)", *signature * 1e6, *bare * 1e6,
                       ratio, "<= 1.5", ratio <= 1.5});
  });
}
