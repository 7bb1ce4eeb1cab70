#pragma once
// The console report of Google Benchmark plus each run's wall time per iteration, so a
// benchmark's main can print ratios against its floor once every run is done.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondara::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
          run.real_accumulated_time > 0 && !run.error_occurred) {
        seconds_per_iteration_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Wall seconds per iteration of the benchmark function `name`; absent when it did not run.
  std::optional<double> seconds_per_iteration(const std::string& name) const {
    const auto found = seconds_per_iteration_.find(name);
    if (found == seconds_per_iteration_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, double> seconds_per_iteration_;
};

// Runs the benchmarks the command line selects, then `summary` with their timings.
inline int run_benchmarks(int argc, char** argv,
                          const std::function<void(const TimingReporter&)>& summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace ondara::bench
