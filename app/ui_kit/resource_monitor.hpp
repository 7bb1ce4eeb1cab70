#pragma once
// The processor and memory chips of the top bar: readings of the whole computer from /proc
// every 3 seconds, shown as "NN%" and "x.y / N GB". The parsing and the texts are plain
// functions; SystemResourceChip is the widget. Linux has no Mach host statistics (platform
// limit): /proc/stat gives the tick counters and /proc/meminfo the memory in use (MemTotal less
// MemAvailable, the kernel's own measure of what applications cannot get back).

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace ondara::app {

// Processor ticks summed over all processors since boot. iowait counts as idle; irq, softirq
// and steal count as busy (system).
struct CPUSample {
  quint64 user = 0;
  quint64 system = 0;
  quint64 idle = 0;
  quint64 nice = 0;

  bool operator==(const CPUSample&) const = default;
};

struct SystemResourceSnapshot {
  std::optional<double> cpuLoad;
  std::optional<CPUSample> cpuSample;
  std::optional<double> usedMemoryGB;
  double totalMemoryGB = 0;
};

// The first "cpu" line of /proc/stat; none when it is missing or malformed.
std::optional<CPUSample> parseProcStat(const QByteArray& text);
// (used, total) in units of 2^30 bytes from /proc/meminfo: used = MemTotal − MemAvailable.
struct MemoryReading {
  std::optional<double> usedGB;
  std::optional<double> totalGB;
};
MemoryReading parseProcMeminfo(const QByteArray& text);

// Busy share between two readings; none without a previous reading, without elapsed ticks, or
// when a counter went back (a wrap or a reset: the new reading becomes the next baseline).
std::optional<double> cpuLoad(const std::optional<CPUSample>& previous, const CPUSample& current);

// "--" or the load as a whole percent ("37%").
QString cpuLoadText(std::optional<double> load);
// "7.3 / 16 GB" (or "16 GB" without a used figure) in `locale`'s number style.
QString memoryText(std::optional<double> usedGB, double totalGB, const QLocale& locale);

// Where the readings come from; tests replace them.
struct ResourceReadings {
  std::function<std::optional<CPUSample>()> cpu;
  std::function<MemoryReading()> memory;

  // /proc/stat and /proc/meminfo.
  static ResourceReadings host();
};

// The next snapshot after a tick.
SystemResourceSnapshot nextSnapshot(const SystemResourceSnapshot& previous,
                                    const ResourceReadings& readings);
// The snapshot of a chip that was just shown: no load yet.
SystemResourceSnapshot initialSnapshot(const ResourceReadings& readings);

class SystemResourceChip final : public QFrame {
  Q_OBJECT

 public:
  enum class Kind { cpu, memory };

  explicit SystemResourceChip(Kind kind, ResourceReadings readings = ResourceReadings::host(),
                              QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  QString valueText() const { return value_->text(); }
  const SystemResourceSnapshot& snapshot() const { return snapshot_; }
  // One timer tick (the timer calls it every 3 seconds while the chip is on screen).
  void tick();
  bool isTicking() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The timer runs while the chip is shown; shown again, it starts from a new initial snapshot.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showSnapshot();
  void followAppearance();

  Kind kind_;
  ResourceReadings readings_;
  SystemResourceSnapshot snapshot_;
  QLabel* label_;
  QLabel* value_;
  QLabel* symbol_ = nullptr;
  QTimer timer_;
  // The snapshot dates from before the chip was last hidden.
  bool stale_ = false;
};

}  // namespace ondara::app
