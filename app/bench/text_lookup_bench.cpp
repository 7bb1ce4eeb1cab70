// Text lookup: localizedString of a key in the effective language and of a key that falls back
// to English, beside a plain QHash lookup of the same table (the floor). The tables hold 2,000
// keys, like the application's. Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "engine/bench/bench_timing.hpp"

namespace {

using namespace ondara::app;

constexpr int kKeys = 2000;
constexpr char kFloorRun[] = "BM_PlainHashLookup";
constexpr char kEffectiveRun[] = "BM_LocalizedStringEffectiveLanguage";
constexpr char kFallbackRun[] = "BM_LocalizedStringEnglishFallback";

QString key(int i) { return QStringLiteral("bench.section%1.key%2").arg(i % 40).arg(i); }

// English has every key; German every key but the odd ones.
struct Fixture {
  QTemporaryDir root;
  QHash<QString, QString> german;
  std::optional<TextTables> tables;

  Fixture() {
    QJsonObject en;
    QJsonObject de;
    for (int i = 0; i < kKeys; ++i) {
      en.insert(key(i), QStringLiteral("English text %1").arg(i));
      if (i % 2 == 0) {
        de.insert(key(i), QStringLiteral("Deutscher Text %1").arg(i));
        german.insert(key(i), QStringLiteral("Deutscher Text %1").arg(i));
      }
    }
    write(QStringLiteral("en"), en);
    write(QStringLiteral("de"), de);
    tables.emplace(root.filePath(QStringLiteral("strings")));
  }

  void write(const QString& language, const QJsonObject& table) const {
    QDir().mkpath(root.filePath(QStringLiteral("strings/") + language));
    QFile file(root.filePath(QStringLiteral("strings/") + language + QStringLiteral("/t.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(table).toJson());
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_PlainHashLookup(benchmark::State& state) {
  const auto& table = fixture().german;
  const QString k = key(42);
  for (auto _ : state) benchmark::DoNotOptimize(table.value(k));
}
BENCHMARK(BM_PlainHashLookup);

void BM_LocalizedStringEffectiveLanguage(benchmark::State& state) {
  auto& tables = *fixture().tables;
  const QString k = key(42);
  // The body of localizedString over the fixture's tables.
  for (auto _ : state) benchmark::DoNotOptimize(tables.text(k, languageCode(currentAppLanguage())));
}
BENCHMARK(BM_LocalizedStringEffectiveLanguage);

void BM_LocalizedStringEnglishFallback(benchmark::State& state) {
  auto& tables = *fixture().tables;
  const QString k = key(43);
  // The body of localizedString over the fixture's tables.
  for (auto _ : state) benchmark::DoNotOptimize(tables.text(k, languageCode(currentAppLanguage())));
}
BENCHMARK(BM_LocalizedStringEnglishFallback);

// The whole path over the embedded tables: effective language, table, English.
void BM_LocalizedStringEmbedded(benchmark::State& state) {
  const QString k = QStringLiteral("app.name");
  for (auto _ : state) benchmark::DoNotOptimize(localizedString(k));
}
BENCHMARK(BM_LocalizedStringEmbedded);

}  // namespace

int main(int argc, char** argv) {
  // Settings go to a temporary folder, with German as the chosen language.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  ondara::core::UserDefaults::standard().setValue(
      QString::fromLatin1(ondara::core::OndaraSettingKeys::appLanguage), QStringLiteral("german"));
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto floor = runs.seconds_per_iteration(kFloorRun);
    const auto effective = runs.seconds_per_iteration(kEffectiveRun);
    const auto fallback = runs.seconds_per_iteration(kFallbackRun);
    if (!floor || !effective || !fallback) return;
    std::printf("effective language %.1f ns, English fallback %.1f ns, plain QHash %.1f ns\n",
                *effective * 1e9, *fallback * 1e9, *floor * 1e9);
    std::printf("ratio to the floor: effective %.2f, fallback %.2f (goal: within 2)\n",
                *effective / *floor, *fallback / *floor);
  });
}
