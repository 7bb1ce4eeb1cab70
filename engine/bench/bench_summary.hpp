#pragma once
// The summary rows of the benchmarks: figure, ours, floor, ratio, aim, met. Each row is printed
// and, when ONDARA_BENCH_SUMMARY names a file, appended to it as one tab-separated line (the
// bench script collects them into one table).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondara::bench {

struct SummaryRow {
  std::string figure;
  double ours = 0;
  double floor = 0;
  double ratio = 0;
  std::string aim;  // as text, e.g. ">= 0.7"
  bool met = false;
};

// Milliseconds of wall time since `start`.
inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Medians of `rounds` rounds of one `ours()` and one `floor()` run, each round starting with the
// other of the two; the ratio is ours / floor per round.
struct Alternated {
  double ours = 0;
  double floor = 0;
  double ratio = 0;
};

template <class Ours, class Floor>
Alternated alternate(int rounds, Ours&& ours, Floor&& floor) {
  std::vector<double> mine, theirs, ratios;
  for (int round = 0; round < rounds; ++round) {
    double a = 0;
    double b = 0;
    if (round % 2 == 0) {
      a = ours();
      b = floor();
    } else {
      b = floor();
      a = ours();
    }
    mine.push_back(a);
    theirs.push_back(b);
    ratios.push_back(b != 0 ? a / b : 0.0);
  }
  return {median(mine), median(theirs), median(ratios)};
}

// Medians (ms) of `ours` and `floor` timed in `rounds` alternating rounds of `runs` each, every
// round starting with the other of the two, with every run and each round's medians kept;
// `after_round`, when given, runs after each round (untimed). Absent when a run of `ours` fails
// (gives absent).
struct AlternatingMedians {
  double ours = 0;
  double floor = 0;
  std::vector<double> ours_runs;
  std::vector<double> floor_runs;
  std::vector<double> round_ours;
  std::vector<double> round_floor;
};
inline std::optional<AlternatingMedians> alternating_medians(
    int rounds, int runs, const std::function<std::optional<double>()>& ours,
    const std::function<double()>& floor, const std::function<void(int)>& after_round = {}) {
  AlternatingMedians timed;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> ours_round, floor_round;
    for (int half = 0; half < 2; ++half) {
      const bool ours_now = (round + half) % 2 == 0;
      for (int i = 0; i < runs; ++i) {
        if (!ours_now) {
          floor_round.push_back(floor());
          continue;
        }
        const std::optional<double> ms = ours();
        if (!ms) return std::nullopt;
        ours_round.push_back(*ms);
      }
    }
    timed.ours_runs.insert(timed.ours_runs.end(), ours_round.begin(), ours_round.end());
    timed.floor_runs.insert(timed.floor_runs.end(), floor_round.begin(), floor_round.end());
    timed.round_ours.push_back(median(ours_round));
    timed.round_floor.push_back(median(floor_round));
    if (after_round) after_round(round);
  }
  timed.ours = median(timed.ours_runs);
  timed.floor = median(timed.floor_runs);
  return timed;
}

inline std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 || value <= -100 ? "%.0f" : "%.2f", value);
  return text;
}

inline void report_row(const SummaryRow& row) {
  const std::string line = row.figure + "\t" + number_text(row.ours) + "\t" +
                           number_text(row.floor) + "\t" + number_text(row.ratio) + "\t" + row.aim +
                           "\t" + (row.met ? "yes" : "no");
  std::printf("summary: %s\n", line.c_str());
  const char* file = std::getenv("ONDARA_BENCH_SUMMARY");
  if (file == nullptr || *file == '\0') return;
  if (std::FILE* out = std::fopen(file, "ae")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

}  // namespace ondara::bench
