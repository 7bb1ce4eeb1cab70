/*
 * Checks the path from Linux's proc text to the text on a resource chip. Parsing gives counters,
 * two sets of counters give a load, and formatting turns that into a percentage; the chip joins
 * these steps, keeping the last reading as the baseline for the next. Scripted readings replace
 * the host's, so the results do not depend on the machine.
 */
#include "app/ui_kit/resource_monitor.hpp"

#include <gtest/gtest.h>

#include <QLabel>

#include <QLocale>
#include <limits>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

TEST(ResourceMonitor, ReadsProcFiles) {
  const auto sample =
      parseProcStat("cpu  100 5 50 800 20 3 2 1 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n");
  ASSERT_TRUE(sample.has_value());
  // The fields are user, system, idle and nice. System takes in irq, softirq and steal: 50 + 3 + 2
  // + 1 = 56; idle takes in iowait: 800 + 20 = 820. The cpu0 line is not counted.
  EXPECT_EQ(*sample, (CPUSample{100, 56, 820, 5}));
  EXPECT_FALSE(parseProcStat("cpu x y\n").has_value());
  EXPECT_FALSE(parseProcStat("").has_value());

  const auto memory =
      parseProcMeminfo("MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    8388608 kB\n");
  EXPECT_DOUBLE_EQ(*memory.totalGB, 16);
  // Used is total minus MemAvailable, not MemFree: 16777216 - 8388608 kB is 8 GB. Without
  // MemAvailable there is no used value.
  EXPECT_DOUBLE_EQ(*memory.usedGB, 8);
  EXPECT_FALSE(parseProcMeminfo("MemTotal: 5 kB\n").usedGB.has_value());
}

TEST(ResourceMonitor, LoadFromTwoReadings) {
  const CPUSample first{100, 50, 800, 0};
  EXPECT_FALSE(cpuLoad(std::nullopt, first).has_value());
  EXPECT_FALSE(cpuLoad(first, first).has_value());  // no ticks elapsed
  // Busy ticks grow by 30 + 10 = 40 and idle by 60, so the load is 40 of 100.
  EXPECT_DOUBLE_EQ(*cpuLoad(first, CPUSample{130, 60, 860, 0}), 0.4);
  // A counter going back is no load: the new reading is the next baseline.
  EXPECT_FALSE(cpuLoad(first, CPUSample{10, 60, 900, 0}).has_value());
}

TEST(ResourceMonitor, Texts) {
  EXPECT_EQ(cpuLoadText(std::nullopt), QStringLiteral("--"));
  EXPECT_EQ(cpuLoadText(0.996), QStringLiteral("100%"));
  EXPECT_EQ(cpuLoadText(0.004), QStringLiteral("0%"));
  EXPECT_EQ(cpuLoadText(0.125), QStringLiteral("13%"));
  EXPECT_EQ(cpuLoadText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("--"));
  EXPECT_EQ(memoryText(7.26, 16, QLocale(QLocale::English)), QStringLiteral("7.3 / 16 GB"));
  EXPECT_EQ(memoryText(7.26, 16, QLocale(QLocale::German)), QStringLiteral("7,3 / 16 GB"));
  EXPECT_EQ(memoryText(std::nullopt, 16, QLocale(QLocale::English)), QStringLiteral("16 GB"));
}

TEST(ResourceMonitor, ChipsShowNoLoadUntilTheSecondReading) {
  int readings = 0;
  ResourceReadings scripted{
      [&readings]() -> std::optional<CPUSample> {
        ++readings;
        if (readings == 3) return std::nullopt;  // a failed reading
        // User and idle both grow by 100 per reading, so two successive good readings always give
        // 50%.
        return CPUSample{quint64(100 * readings), 0, quint64(100 * readings), 0};
      },
      [] {
        return MemoryReading{7.26, 16.0};
      }};
  // The constructor takes reading 1, which is only a baseline; the first tick takes reading 2 and
  // can show a load.
  SystemResourceChip cpu(SystemResourceChip::Kind::cpu, scripted);
  EXPECT_EQ(cpu.valueText(), QStringLiteral("--"));
  cpu.tick();
  EXPECT_EQ(cpu.valueText(), QStringLiteral("50%"));
  cpu.tick();  // failed: no load and no baseline
  EXPECT_EQ(cpu.valueText(), QStringLiteral("--"));
  // Reading 4 has no baseline after the failed one, so it only becomes the new baseline; reading 5
  // gives a load again.
  cpu.tick();
  EXPECT_EQ(cpu.valueText(), QStringLiteral("--"));
  cpu.tick();
  EXPECT_EQ(cpu.valueText(), QStringLiteral("50%"));

  SystemResourceChip memory(SystemResourceChip::Kind::memory, scripted);
  EXPECT_EQ(memory.valueText(), memoryText(7.26, 16, QLocale::system()));
  // The memory chip shows its symbol; both labels are the same in every language.
  bool hasSymbol = false;
  QStringList labels;
  for (const SystemResourceChip* chip : {&cpu, &memory}) {
    for (const QLabel* label : chip->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull()) hasSymbol = true;
      // Labels with an object name are skipped, which leaves the fixed captions, in the order the
      // chips are visited.
      if (label->objectName().isEmpty() && !label->text().isEmpty()) labels << label->text();
    }
  }
  EXPECT_TRUE(hasSymbol);
  EXPECT_EQ(labels, (QStringList{QStringLiteral("CPU"), QStringLiteral("MEM")}));
}

}  // namespace
}  // namespace ondara::app
