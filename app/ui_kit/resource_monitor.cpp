/*
 * Samples processor ticks and memory through replaceable reading functions, turns them into
 * snapshots and shows one value of the snapshot on a chip. A processor load needs two samples, so
 * each snapshot keeps its raw counters as the baseline for the next. The chip reads once when
 * built, then on every timer tick while shown; a hide stops the timer and marks the snapshot as
 * stale.
 */
#include "app/ui_kit/resource_monitor.hpp"

#include <unistd.h>

#include <QFile>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// An unreadable file gives empty bytes, which the parsers turn into no sample or an empty reading.
QByteArray readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The decorative sparkline of the processor chip: the same picture whatever the load.
class MiniCPUSparkline final : public QWidget {
 public:
  explicit MiniCPUSparkline(QWidget* parent) : QWidget(parent) { setFixedSize(20, 12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Fractions of the widget's size with y growing downward: 0.82 of the height 12 is 9.84, near
    // the bottom edge.
    static const QPointF points[] = {{0.02, 0.82}, {0.28, 0.82}, {0.46, 0.62},
                                     {0.62, 0.70}, {0.82, 0.18}, {0.96, 0.36}};
    const double w = width();
    const double h = height();
    QPainterPath line;
    line.moveTo(points[0].x() * w, points[0].y() * h);
    for (const auto& point : points) line.lineTo(point.x() * w, point.y() * h);
    QPainterPath area;
    // The filled area follows the same points but is closed along the bottom edge, below the first
    // and last of them.
    area.moveTo(0.02 * w, h);
    for (const auto& point : points) area.lineTo(point.x() * w, point.y() * h);
    area.lineTo(0.96 * w, h);
    area.closeSubpath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor green = system_colors::green();
    green.setAlphaF(0.72f);
    QPen pen(green, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(line, pen);
    green.setAlphaF(0.18f);
    painter.fillPath(area, green);
  }
};

}  // namespace

std::optional<CPUSample> parseProcStat(const QByteArray& text) {
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // The exact match takes the line summed over all processors and passes over "cpu0", "cpu1" and
    // so on.
    if (fields.isEmpty() || fields.first() != "cpu") continue;
    // The name and the first four counters are required; later ones that are absent stay 0.
    if (fields.size() < 5) return std::nullopt;
    quint64 values[8] = {};
    // Columns after the eighth are left out: they hold guest time, which the kernel already counts
    // in user and nice. For example, "cpu 10 2 3 80 5 1 1 0" gives user 10, system 5, idle 85 and
    // nice 2.
    for (int i = 0; i < 8 && i + 1 < fields.size(); ++i) {
      bool ok = false;
      values[i] = fields.at(i + 1).toULongLong(&ok);
      if (!ok) return std::nullopt;
    }
    // user nice system idle iowait irq softirq steal
    return CPUSample{values[0], values[2] + values[5] + values[6] + values[7],
                     values[3] + values[4], values[1]};
  }
  return std::nullopt;
}

MemoryReading parseProcMeminfo(const QByteArray& text) {
  std::optional<quint64> total;
  std::optional<quint64> available;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 2) continue;
    bool ok = false;
    const quint64 kib = fields.at(1).toULongLong(&ok);
    if (!ok) continue;
    if (fields.first() == "MemTotal:") total = kib;
    if (fields.first() == "MemAvailable:") available = kib;
  }
  MemoryReading reading;
  // The file counts in KiB: 16777216 becomes 16.
  if (total) reading.totalGB = static_cast<double>(*total) * 1024.0 / kGiB;
  // The values are unsigned, so an available figure above the total would wrap to a huge number;
  // used then stays empty and the text shows the total alone.
  if (total && available && *available <= *total) {
    reading.usedGB = static_cast<double>(*total - *available) * 1024.0 / kGiB;
  }
  return reading;
}

std::optional<double> cpuLoad(const std::optional<CPUSample>& previous, const CPUSample& current) {
  if (!previous) return std::nullopt;
  // The differences below are unsigned too and hold only if no counter went back.
  if (current.user < previous->user || current.system < previous->system ||
      current.idle < previous->idle || current.nice < previous->nice) {
    return std::nullopt;
  }
  // If user grows by 30, system by 10, nice by 10 and idle by 50, busy is 50 of 100 ticks and the
  // load 0.5.
  const quint64 busy = (current.user - previous->user) + (current.system - previous->system) +
                       (current.nice - previous->nice);
  const quint64 total = busy + (current.idle - previous->idle);
  // Two readings within the same tick have no difference to divide by.
  if (total == 0) return std::nullopt;
  return std::clamp(static_cast<double>(busy) / static_cast<double>(total), 0.0, 1.0);
}

QString cpuLoadText(std::optional<double> load) {
  if (!load || !std::isfinite(*load)) return QStringLiteral("--");
  return percentText(std::clamp(*load, 0.0, 1.0) * 100);
}

QString memoryText(std::optional<double> usedGB, double totalGB, const QLocale& locale) {
  // A total that is not finite reads as "0 GB".
  const double total = std::isfinite(totalGB) ? totalGB : 0;
  const QString totalText = locale.toString(total, 'f', 0) + QStringLiteral(" GB");
  if (!usedGB || !std::isfinite(*usedGB)) return totalText;
  return locale.toString(*usedGB, 'f', 1) + QStringLiteral(" / ") + totalText;
}

ResourceReadings ResourceReadings::host() {
  // Both functions read their file anew on each call and keep nothing between calls.
  return {[] { return parseProcStat(readWhole(QStringLiteral("/proc/stat"))); },
          [] {
            MemoryReading reading = parseProcMeminfo(readWhole(QStringLiteral("/proc/meminfo")));
            // The physical memory, known also when /proc/meminfo cannot be read.
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long pageSize = sysconf(_SC_PAGESIZE);
            if (pages > 0 && pageSize > 0) {
              reading.totalGB = static_cast<double>(pages) * static_cast<double>(pageSize) / kGiB;
            }
            return reading;
          }};
}

SystemResourceSnapshot initialSnapshot(const ResourceReadings& readings) {
  SystemResourceSnapshot snapshot;
  // Calling an empty std::function throws, so a source that was not set counts as one without a
  // reading.
  snapshot.cpuSample = readings.cpu ? readings.cpu() : std::nullopt;
  const MemoryReading memory = readings.memory ? readings.memory() : MemoryReading{};
  snapshot.usedMemoryGB = memory.usedGB;
  snapshot.totalMemoryGB = memory.totalGB.value_or(0);
  return snapshot;
}

SystemResourceSnapshot nextSnapshot(const SystemResourceSnapshot& previous,
                                    const ResourceReadings& readings) {
  // Starts without a load, which is filled in only when both samples exist. A failed reading is
  // stored as no sample, so the tick after it has no load either.
  SystemResourceSnapshot next = initialSnapshot(readings);
  if (next.cpuSample) next.cpuLoad = cpuLoad(previous.cpuSample, *next.cpuSample);
  return next;
}

SystemResourceChip::SystemResourceChip(Kind kind, ResourceReadings readings, QWidget* parent)
    : QFrame(parent), kind_(kind), readings_(std::move(readings)) {
  setObjectName(kind == Kind::cpu ? QStringLiteral("resourceChip.cpu")
                                  : QStringLiteral("resourceChip.memory"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 5, 8, 5);
  row->setSpacing(6);
  // The labels stay as they are in every language.
  label_ = new QLabel(kind == Kind::cpu ? QStringLiteral("CPU") : QStringLiteral("MEM"), this);
  label_->setTextFormat(Qt::PlainText);
  row->addWidget(label_);
  if (kind == Kind::cpu) {
    row->addWidget(new MiniCPUSparkline(this));
  } else {
    symbol_ = new QLabel(this);
    row->addWidget(symbol_);
  }
  // Digits in equal cells, so the chip keeps its width as the value changes.
  value_ = new TabularDigitsLabel(this);
  value_->setObjectName(QStringLiteral("resourceChip.value"));
  row->addWidget(value_);
  setFont(kitFont(font(), 9, QFont::DemiBold));
  // Its ideal width, free in height.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  // With the chip as context, the connection ends when the chip is destroyed.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  // Needs the labels and, on the memory chip, the symbol to exist already.
  followAppearance();
  // The first snapshot has no load, so a processor chip reads "--" until its first tick, 3 seconds
  // after it is shown.
  snapshot_ = initialSnapshot(readings_);
  showSnapshot();
  timer_.setInterval(3000);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void SystemResourceChip::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Starting a running QTimer again would restart its interval and delay the next tick.
  if (timer_.isActive()) return;
  // Without a new baseline the first load after a long hide would be the average over all the
  // hidden time.
  if (stale_) {
    snapshot_ = initialSnapshot(readings_);
    showSnapshot();
    stale_ = false;
  }
  timer_.start();
}

void SystemResourceChip::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  timer_.stop();
  // Set here rather than when showing, so the first show still uses the snapshot taken by the
  // constructor.
  stale_ = true;
}

void SystemResourceChip::followAppearance() {
  const ColorScheme scheme = currentColorScheme();
  for (QLabel* label : {label_, value_}) setTextColor(*label, tones::mutedText(scheme));
  // Null on the processor chip, which has the sparkline instead.
  if (symbol_) {
    symbol_->setPixmap(
        symbolPixmap(QStringLiteral("memorychip"), 10, tones::secondaryText(scheme), QFont::DemiBold));
  }
  update();
}

void SystemResourceChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 12, tones::restFill(currentColorScheme()),
                      tones::hairline(currentColorScheme()));
}

void SystemResourceChip::tick() {
  // The old snapshot supplies the baseline and is then replaced, so each load covers just the time
  // since the previous reading.
  snapshot_ = nextSnapshot(snapshot_, readings_);
  showSnapshot();
}

void SystemResourceChip::showSnapshot() {
  // Memory figures follow the system's number style, whatever the interface language.
  value_->setText(kind_ == Kind::cpu ? cpuLoadText(snapshot_.cpuLoad)
                                     : memoryText(snapshot_.usedMemoryGB, snapshot_.totalMemoryGB,
                                                  QLocale::system()));
}

}  // namespace ondara::app
