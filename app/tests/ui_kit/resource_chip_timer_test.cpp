// A resource chip reads the host only while it is on screen: its timer starts when it is shown and
// stops when it (or its window) is hidden; shown again, it starts over from a new first reading.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include "app/ui_kit/resource_monitor.hpp"

namespace ondara::app {
namespace {

TEST(ResourceChipTimer, RunsOnlyWhileTheChipIsOnScreen) {
  int cpuReadings = 0;
  int memoryReadings = 0;
  const ResourceReadings counted{
      [&cpuReadings]() -> std::optional<CPUSample> {
        ++cpuReadings;
        return CPUSample{quint64(100 * cpuReadings), 0, quint64(100 * cpuReadings), 0};
      },
      [&memoryReadings] {
        ++memoryReadings;
        return MemoryReading{4.0, 16.0};
      }};
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* cpu = new SystemResourceChip(SystemResourceChip::Kind::cpu, counted, &window);
  auto* memory = new SystemResourceChip(SystemResourceChip::Kind::memory, counted, &window);
  layout->addWidget(cpu);
  layout->addWidget(memory);
  EXPECT_FALSE(cpu->isTicking()) << "not yet on screen";
  EXPECT_FALSE(memory->isTicking());

  window.show();
  EXPECT_TRUE(cpu->isTicking());
  EXPECT_TRUE(memory->isTicking());
  cpu->tick();
  EXPECT_EQ(cpu->valueText(), QStringLiteral("50%"));

  // The main window closed: it is only hidden, and so are the chips.
  window.hide();
  EXPECT_FALSE(cpu->isTicking());
  EXPECT_FALSE(memory->isTicking());
  const int cpuBefore = cpuReadings;
  const int memoryBefore = memoryReadings;

  // Back on screen: a new first reading, so no load until the next tick.
  window.show();
  EXPECT_TRUE(cpu->isTicking());
  EXPECT_TRUE(memory->isTicking());
  EXPECT_EQ(cpuReadings, cpuBefore + 2) << "one reading per chip";
  EXPECT_EQ(memoryReadings, memoryBefore + 2);
  EXPECT_EQ(cpu->valueText(), QStringLiteral("--"));

  // A chip hidden on its own (the setting off) stops too.
  memory->hide();
  EXPECT_FALSE(memory->isTicking());
  EXPECT_TRUE(cpu->isTicking());
}

}  // namespace
}  // namespace ondara::app
