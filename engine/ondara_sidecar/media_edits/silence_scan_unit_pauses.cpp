// Pauses inside long timed units: the non-speech evidence within a time range (merged
// interruptions, the longest run, supporting signals, relative energy) and the unit scan.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/silence_scan_detail.hpp"

namespace ondara::sidecar::silence_scan::detail {

// ---- non-speech evidence within a range ----

Labels _merge_short_speech_interruptions(const Labels& labels, double frame_duration_ms,
                                         double tolerance_ms) {
  if (labels.empty()) return {};
  // Works on a copy, so the caller's labels stay as they were.
  Labels smoothed = labels;
  // Turns the tolerance from milliseconds into a number of windows, at least one: 100 ms over 30
  // ms windows gives 3. The inner maximum keeps a zero frame length from dividing by zero.
  const std::int64_t tolerance =
      std::max<std::int64_t>(1, round_to_int(tolerance_ms / std::max(1.0, frame_duration_ms)));
  flip_short_inner_runs(smoothed, false, tolerance);
  return smoothed;
}

std::optional<Interval> _longest_non_speech_run_within_range(const Windows& windows,
                                                             const Labels& labels, double start,
                                                             double end) {
  // Stays empty when no window in the range is labelled. Labels must match the windows index by
  // index; a list that is too short makes at() throw.
  std::optional<Interval> longest;
  bool open = false;
  double open_start = 0.0;
  double open_end = 0.0;
  // Ends the current run and keeps it if it beats the best so far. The comparison is strict, so
  // the earlier of two equal runs wins; with no run open the call changes nothing.
  auto close = [&] {
    if (open && (!longest || open_end - open_start > longest->second - longest->first)) {
      longest = Interval{open_start, open_end};
    }
    open = false;
    open_end = 0.0;
  };
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    // Windows are clipped to the range, so a labelled window at 1.0-1.1 adds only 0.05 s to a
    // range that starts at 1.05.
    const double overlap_start = std::max(start, windows[i].start);
    const double overlap_end = std::min(end, windows[i].end);
    if (overlap_end <= overlap_start) {
      close();
      continue;
    }
    // A run grows by window index: its end moves to each further labelled window while its start
    // stays where it opened.
    if (labels.at(i)) {
      if (!open) {
        open = true;
        open_start = overlap_start;
      }
      open_end = overlap_end;
    } else {
      close();
    }
  }
  // A run that reaches the end of the range is recorded only by this call.
  close();
  return longest;
}

// Names the detectors that marked at least one window in the range. A null VAD list means that
// detector did not take part.
std::vector<std::string> _signals_supporting_range(const Windows& windows, double start, double end,
                                                   const Labels* vad_non_speech_labels,
                                                   const Labels& energy_non_speech_labels) {
  bool vad = false;
  bool energy = false;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    if (!(windows[i].end > start && windows[i].start < end)) continue;
    if (vad_non_speech_labels && (*vad_non_speech_labels).at(i)) vad = true;
    if (energy_non_speech_labels.at(i)) energy = true;
  }
  std::vector<std::string> signals;
  if (vad) signals.emplace_back("vad");
  if (energy) signals.emplace_back("energy");
  // The list is never returned empty: a range that neither detector marked is attributed to
  // energy.
  if (signals.empty()) signals.emplace_back("energy");
  return signals;
}

// Nearest-rank percentile without interpolation; the values must already be in ascending order.
// With 11 values a ratio of 0.2 picks index 2, and clamping the ratio keeps the index within
// bounds.
double _percentile(const std::vector<double>& sorted_values, double ratio) {
  if (sorted_values.empty()) return 0.0;
  if (sorted_values.size() == 1) return sorted_values[0];
  const double clamped = std::min(1.0, std::max(0.0, ratio));
  const auto index = round_to_int(static_cast<double>(sorted_values.size() - 1) * clamped);
  return sorted_values[static_cast<std::size_t>(index)];
}

// Judges the windows of a range against the loudness of their own surroundings instead of a fixed
// threshold, which can find a pause over a loud background. Gives nothing when the range has fewer
// than three windows or the levels differ too little.
std::optional<RelativeEnergy> _relative_energy_non_speech_labels_within_range(
    const Windows& windows, double start, double end, double frame_duration_ms,
    double interrupt_tolerance_ms) {
  auto overlapping = [&windows](double from, double to) {
    std::vector<std::size_t> indexes;
    const auto [first, last] = overlapping_window_indices(windows, from, to);
    for (std::size_t i = first; i < last; ++i) {
      if (windows[i].end > from && windows[i].start < to) indexes.push_back(i);
    }
    return indexes;
  };
  const std::vector<std::size_t> relevant = overlapping(start, end);
  if (relevant.size() <= 2) return std::nullopt;
  const double context = SUSPICIOUS_UNIT_RELATIVE_CONTEXT_MS / 1000.0;
  // The statistics look beyond the range on both sides, so that a range which is mostly pause is
  // still compared with nearby speech.
  const double stats_start = std::max(0.0, start - context);
  const double stats_end = end + context;
  std::vector<std::size_t> stats = overlapping(stats_start, stats_end);
  if (stats.size() < relevant.size()) stats = relevant;
  std::vector<double> values;
  values.reserve(stats.size());
  for (std::size_t i : stats) values.push_back(windows[i].rms_db);
  std::sort(values.begin(), values.end());
  const double p20 = _percentile(values, 0.2);
  const double p50 = _percentile(values, 0.5);
  const double p95 = _percentile(values, 0.95);
  const double dynamic_range = p95 - p20;
  const double peak_offset = p95 - p50;
  // Both spreads must be large enough: p95 against p20 shows that loud and quiet parts exist, p95
  // against p50 that the loud part stands clear of the middle level.
  if (dynamic_range < SUSPICIOUS_UNIT_RELATIVE_MIN_DYNAMIC_RANGE_DB) return std::nullopt;
  if (peak_offset < SUSPICIOUS_UNIT_RELATIVE_MIN_PEAK_OFFSET_DB) return std::nullopt;
  // Takes the lower of a level above the median and a level below the peak, then raises it to at
  // least the floor headroom above p20. The floor is applied last and wins when the limits
  // conflict.
  double threshold = std::min(p50 + SUSPICIOUS_UNIT_RELATIVE_MEDIAN_OFFSET_DB,
                              p95 - SUSPICIOUS_UNIT_RELATIVE_PEAK_HEADROOM_DB);
  threshold = std::max(threshold, p20 + SUSPICIOUS_UNIT_RELATIVE_FLOOR_HEADROOM_DB);
  // Sized for all windows, so the labels share their indexes; windows outside the range start as
  // false even if they are quiet.
  Labels labels(windows.size(), false);
  for (std::size_t i : relevant) labels[i] = windows[i].rms_db <= threshold;
  RelativeEnergy result;
  result.labels =
      _merge_short_speech_interruptions(labels, frame_duration_ms, interrupt_tolerance_ms);
  result.threshold_db = threshold;
  result.dynamic_range_db = dynamic_range;
  result.peak_offset_db = peak_offset;
  result.stats_start = stats_start;
  result.stats_end = stats_end;
  return result;
}

// ---- long timed units ----

std::size_t normalized_unit_text_token_count(std::string_view text) {
  // Compiled once, on the first call, and shared afterwards; each call makes its own matcher,
  // which holds the state of the search.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    // A token is a Latin word with an optional apostrophe part, a number with an optional decimal
    // part, or one single CJK, kana or Hangul character. "don't pay 3.5" counts 3, and two Chinese
    // characters count 2.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("[A-Za-z]+(?:'[A-Za-z]+)?|\\d+(?:[.,]\\d+)?|"
                                     "[\\x{4e00}-\\x{9fff}\\x{3040}-\\x{30ff}\\x{ac00}-\\x{d7af}]"),
        0, parse_error, status));
    if (U_FAILURE(status)) throw std::logic_error("token pattern does not compile");
    return compiled;
  }();
  // Kept in a named variable because an ICU matcher refers to its input instead of copying it, so
  // the text has to outlive the search.
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  if (U_FAILURE(status)) throw std::runtime_error("token matcher failed");
  std::size_t count = 0;
  while (matcher->find(status) && U_SUCCESS(status)) ++count;
  return count;
}

// Looks for units that last long but hold few words, and offers the longest pause inside each. Two
// measures compete per unit: the labels from the whole scan and a threshold relative to the unit's
// surroundings.
Candidates embedded_unit_silence_candidates(const EmbeddedUnitParams& p) {
  Candidates candidates;
  if (!p.transcript || p.transcript->is_null() || p.windows.empty()) return candidates;
  if (!p.transcript->contains("timing_units")) return candidates;
  const Json& units = (*p.transcript)["timing_units"];
  if (!units.is_array()) return candidates;

  const auto frame_ms = static_cast<double>(frame_ms_of(p.windows));
  // A window counts as non-speech when either detector says so.
  Labels combined(p.windows.size());
  for (std::size_t i = 0; i < combined.size(); ++i) {
    combined[i] = p.energy_non_speech_labels.at(i) ||
                  (p.vad_non_speech_labels && (*p.vad_non_speech_labels).at(i));
  }
  const Labels smoothed =
      _merge_short_speech_interruptions(combined, frame_ms, SUSPICIOUS_UNIT_INTERRUPT_TOLERANCE_MS);
  // A unit has to be long enough to hold the minimum silence plus the shortest run of interest.
  const std::int64_t minimum_unit_ms = std::max<std::int64_t>(
      SUSPICIOUS_UNIT_MIN_DURATION_MS, p.minimum_duration_ms + SUSPICIOUS_UNIT_MIN_RUN_MS);
  // Runs down to 60% of the minimum silence are accepted, unless the fixed lower limit is higher:
  // a minimum of 500 ms gives 300 ms before that limit is applied.
  const std::int64_t minimum_run_ms = std::max<std::int64_t>(
      SUSPICIOUS_UNIT_MIN_RUN_MS, round_to_int(static_cast<double>(p.minimum_duration_ms) * 0.6));
  const double context = SUSPICIOUS_UNIT_RELATIVE_CONTEXT_MS / 1000.0;

  for (const Json& unit : units) {
    if (!unit.is_object()) continue;
    const double unit_start = present_real_or(unit, "start", 0.0);
    const double unit_end = present_real_or(unit, "end", 0.0);
    std::string unit_text;
    if (has_value(unit, "text")) {
      unit_text = unit["text"].is_string() ? unit["text"].get<std::string>() : py_str(unit["text"]);
    }
    const std::int64_t unit_ms = round_to_int((unit_end - unit_start) * 1000.0);
    // Also skips units without times, since both bounds then read as 0.0.
    if (unit_end <= unit_start || unit_ms < minimum_unit_ms) continue;
    if (normalized_unit_text_token_count(unit_text) > SUSPICIOUS_UNIT_MAX_TEXT_TOKENS) continue;

    const std::optional<Interval> longest_run =
        _longest_non_speech_run_within_range(p.windows, smoothed, unit_start, unit_end);
    const auto [first, last] = overlapping_window_indices(
        p.windows, std::max(0.0, unit_start - context), unit_end + context);
    // A copy of the windows around the unit. The relative labels are indexed by this copy, so they
    // may only be used together with nearby, never with p.windows.
    const Windows nearby(p.windows.begin() + static_cast<std::ptrdiff_t>(first),
                         p.windows.begin() + static_cast<std::ptrdiff_t>(last));
    const std::optional<RelativeEnergy> relative = _relative_energy_non_speech_labels_within_range(
        nearby, unit_start, unit_end, frame_ms, SUSPICIOUS_UNIT_INTERRUPT_TOLERANCE_MS);
    std::optional<Interval> relative_run;
    if (relative) {
      relative_run =
          _longest_non_speech_run_within_range(nearby, relative->labels, unit_start, unit_end);
    }
    auto length = [](const Interval& run) { return run.second - run.first; };
    // The relative run replaces the other one only if it is more than 0.08 s longer: 0.55 s
    // against 0.50 s changes nothing, 0.60 s wins. It is also used when there is no other run.
    const bool use_relative =
        relative_run && (!longest_run || length(*relative_run) - length(*longest_run) > 0.08);
    const std::optional<Interval> chosen = use_relative ? relative_run : longest_run;
    if (!chosen) continue;
    const auto [run_start, run_end] = *chosen;
    const std::int64_t run_ms = round_to_int((run_end - run_start) * 1000.0);
    if (run_ms < minimum_run_ms) continue;
    // Padding shapes only the offered range; the length test, the signals and the peak use the
    // unpadded run.
    const auto [padded_start, padded_end] = padded_range(run_start, run_end, p.padding, p.duration);
    std::vector<std::string> signals = _signals_supporting_range(
        p.windows, run_start, run_end, p.vad_non_speech_labels, p.energy_non_speech_labels);
    // A relative run is energy evidence in itself, even where the fixed energy labels marked
    // nothing, so {"vad"} becomes {"vad", "energy"}.
    if (use_relative && !contains(signals, "energy")) signals.emplace_back("energy");
    // A run shorter than the minimum silence is worded as likely only, and the same comparison
    // flags it for review further down.
    const std::string reason =
        run_ms >= p.minimum_duration_ms
            ? std::string("A long timed unit contains an internal non-speech region.")
            : "A long timed unit contains a likely internal pause (" + std::to_string(run_ms) +
                  " ms), below the current minimum silence threshold.";
    std::optional<Json> candidate =
        silence_candidate_payload({.start = padded_start,
                                   .end = padded_end,
                                   .raw_start = run_start,
                                   .raw_end = run_end,
                                   .peak_db = peak_db_for_range(p.windows, run_start, run_end),
                                   .transcript = p.transcript,
                                   .index = static_cast<std::int64_t>(candidates.size() + 1),
                                   .reason = reason,
                                   .source_signals = signals});
    // The index comes from the size of the list, so a skipped candidate uses up no number.
    if (!candidate) continue;
    Json& diagnostics = (*candidate)["diagnostics"];
    // fused_candidate_reason looks for this exact text to choose its wording, so the two must
    // change together.
    diagnostics.push_back("embedded_unit_scan");
    diagnostics.push_back("unit_span:" + fixed(unit_start, 3) + "-" + fixed(unit_end, 3));
    if (use_relative && relative) {
      diagnostics.push_back("relative_energy_scan");
      diagnostics.push_back("relative_energy_threshold_db:" + fixed(relative->threshold_db, 2));
      diagnostics.push_back("relative_energy_dynamic_range_db:" +
                            fixed(relative->dynamic_range_db, 2));
    }
    if (run_ms < p.minimum_duration_ms) (*candidate)["needs_review"] = true;
    candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

}  // namespace ondara::sidecar::silence_scan::detail
