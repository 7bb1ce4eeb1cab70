#pragma once
// The main of a screen benchmark: a throw-away settings home, the offscreen platform unless one
// is named, one QApplication, then the benchmarks and `summary` with their timings.

#include <QApplication>
#include <QTemporaryDir>
#include <functional>

#include "engine/bench/bench_timing.hpp"

namespace ondara::bench {

inline int run_offscreen_benchmarks(int argc, char** argv,
                                    const std::function<void(const TimingReporter&)>& summary) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return run_benchmarks(argc, argv, summary);
}

}  // namespace ondara::bench
