// Silence candidate fusion: clusters of overlapping candidates from every scan merged into one
// record each, renumbered, and the filter of candidates shorter than the minimum.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/silence_scan_detail.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {

// Falls back from "start" to "raw_start" and then to 0.0, so the filter below can measure a
// candidate that carries just one kind of bounds.
double offered_start(const Json& c) { return real_or(c, "start", real_or(c, "raw_start", 0.0)); }
double offered_end(const Json& c) { return real_or(c, "end", real_or(c, "raw_end", 0.0)); }

}  // namespace

// ---- fusion ----

std::string fused_candidate_reason(const std::vector<std::string>& signals,
                                   std::int64_t duration_ms, bool needs_review,
                                   const std::vector<std::string>& diagnostics) {
  const std::string duration = std::to_string(duration_ms);
  const bool gap = contains(signals, "transcript_gap");
  const bool vad = contains(signals, "vad");
  const bool energy = contains(signals, "energy");
  // True for a list of exactly one signal. The merge below passes a list built from a set, so ten
  // "vad" members still count as one signal here.
  auto only = [&signals](const char* name) { return signals.size() == 1 && signals[0] == name; };
  // Tested before the signals: one embedded-unit member in a cluster sets the wording, whatever
  // other scans agreed with it.
  if (contains(diagnostics, "embedded_unit_scan")) {
    if (needs_review) {
      return "A long timed unit contains a likely internal pause (" + duration +
             " ms), below the current minimum silence threshold.";
    }
    return "A long timed unit contains an internal non-speech region.";
  }
  if (only("energy")) return "Low audio energy detected.";
  if (only("vad")) return "VAD detected a non-speech region.";
  if (only("transcript_gap")) {
    return needs_review
               ? "Transcript timing gap with weak audio support for " + duration + " ms"
               : "Transcript timing gap confirmed by transcript alignment for " + duration + " ms";
  }
  // The three-signal test has to stay ahead of the pairs, because each pair below also holds when
  // all three signals are present.
  if (vad && energy && gap) return "Transcript timing gap confirmed by VAD and low audio energy.";
  if (vad && energy) return "VAD and low audio energy both indicate a non-speech region.";
  if (gap && vad) return "Transcript timing gap confirmed by VAD.";
  if (gap && energy) return "Transcript timing gap confirmed by low audio energy.";
  return "Multiple signals indicate a non-speech region.";
}

// Folds one cluster into a single record: signals, diagnostics and the review flag are united over
// all members, while the time range comes from the strongest kind of member alone. The cluster
// must not be empty, as range[0] is read unconditionally.
std::optional<Json> merge_silence_candidate_cluster(const Candidates& cluster,
                                                    const Windows& windows, double threshold_db,
                                                    const Json* transcript, std::int64_t index) {
  // Sets drop duplicates and leave the names sorted, so the record does not depend on the order of
  // the members.
  std::set<std::string> signal_set;
  std::set<std::string> diagnostic_set;
  bool needs_review = false;
  Candidates gap_members;
  Candidates audio_members;
  for (const Json& member : cluster) {
    const std::vector<std::string> signals = texts_of(member, "source_signals");
    signal_set.insert(signals.begin(), signals.end());
    const std::vector<std::string> diagnostics = texts_of(member, "diagnostics");
    diagnostic_set.insert(diagnostics.begin(), diagnostics.end());
    // One flagged member is enough to flag the whole record.
    needs_review = needs_review || flag_of(member, "needs_review");
    if (contains(signals, "transcript_gap")) gap_members.push_back(member);
    if (contains(signals, "vad") || contains(signals, "energy")) audio_members.push_back(member);
  }
  // Transcript gaps decide the range if there are any, then audio members, then the whole cluster.
  // With a gap at 1.0-2.0 and a VAD candidate at 0.8-2.3 the raw range stays 1.0-2.0; the VAD
  // member adds its signal but does not widen it.
  const Candidates& range = !gap_members.empty()     ? gap_members
                            : !audio_members.empty() ? audio_members
                                                     : cluster;
  double raw_start = detected_start(range[0]);
  double raw_end = detected_end(range[0]);
  for (const Json& member : range) {
    raw_start = std::min(raw_start, detected_start(member));
    raw_end = std::max(raw_end, detected_end(member));
  }
  // A member without "start" or "end" is given the merged raw bound, not its own, so the offered
  // range is computed after the raw loop has finished.
  double start = real_or(range[0], "start", raw_start);
  double end = real_or(range[0], "end", raw_end);
  for (const Json& member : range) {
    start = std::min(start, real_or(member, "start", raw_start));
    end = std::max(end, real_or(member, "end", raw_end));
  }
  const std::vector<std::string> signals(signal_set.begin(), signal_set.end());
  const std::vector<std::string> diagnostics(diagnostic_set.begin(), diagnostic_set.end());
  const std::optional<double> peak = peak_db_for_range(windows, raw_start, raw_end);
  const bool has_gap = contains(signals, "transcript_gap");
  const bool has_audio = contains(signals, "vad") || contains(signals, "energy");
  // Counts kinds of signal, not members: three VAD candidates and one gap give 2.
  const std::int64_t support_count = (has_gap ? 1 : 0) + (contains(signals, "vad") ? 1 : 0) +
                                     (contains(signals, "energy") ? 1 : 0);
  // A single audio signal keeps 0.85. Two or more kinds give 1.0 even when the record needs
  // review; the flag lowers the value, to 0.6, only for a gap that stands alone.
  double confidence = 0.85;
  if (support_count >= 2) {
    confidence = 1.0;
  } else if (has_gap) {
    confidence = needs_review ? 0.6 : 0.85;
  }
  // Measured on the offered bounds rather than the raw ones: 1.25 to 2.0 gives 750.
  const std::int64_t duration_ms = round_to_int((end - start) * 1000.0);
  std::optional<Json> record = silence_candidate_payload(
      {.start = start,
       .end = end,
       .raw_start = raw_start,
       .raw_end = raw_end,
       .peak_db = peak,
       .transcript = transcript,
       .index = index,
       .reason = fused_candidate_reason(signals, duration_ms, needs_review, diagnostics),
       .source_signals = signals});
  if (!record) return std::nullopt;
  Json& fused = *record;
  fused["needs_review"] = needs_review;
  // Replaces the record's diagnostics with the united list, so this must come before the ratio
  // entry is appended below.
  fused["diagnostics"] = diagnostics;
  fused["confidence"] = support::round_half_even(confidence, 4);
  fused["support_count"] = support_count;
  fused["analysis_mode"] = "parallel_fusion";
  fused["audio_supported"] = has_audio;
  fused["peak_db"] = peak ? Json(support::round_half_even(*peak, 3)) : Json(nullptr);
  // The ratio is recorded only for a gap that at least one audio signal backs, and it is measured
  // over the raw range.
  if (has_gap && support_count >= 2) {
    const Json support = _gap_audio_support(windows, nullptr, threshold_db, raw_start, raw_end);
    fused["diagnostics"].push_back("audio_support_ratio:" +
                                   fixed(support["non_speech_ratio"].get<double>(), 2));
  }
  return record;
}

// Copies the four lists together, sweeps them in time order into clusters, merges each cluster,
// then sorts and numbers the results.
Candidates fuse_silence_candidates(const FusionInputs& in) {
  Candidates raw;
  for (const Candidates* list : {&in.transcript_gap_candidates, &in.vad_candidates,
                                 &in.energy_candidates, &in.embedded_unit_candidates}) {
    raw.insert(raw.end(), list->begin(), list->end());
  }
  if (raw.empty()) return {};
  const double tolerance = SILENCE_FUSION_OVERLAP_TOLERANCE_MS / 1000.0;
  // The pointers refer to elements of raw, which must therefore not grow or be reordered from here
  // on.
  std::vector<std::pair<Interval, const Json*>> sorted;
  sorted.reserve(raw.size());
  for (const Json& candidate : raw) {
    sorted.push_back({{detected_start(candidate), detected_end(candidate)}, &candidate});
  }
  // The sweep below relies on ascending starts. Being stable, the sort leaves equal ranges in the
  // order the lists were joined, gaps first.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Candidates> clusters;
  double cluster_end = 0.0;
  for (const auto& [range, candidate] : sorted) {
    // A new cluster opens only when the start lies beyond the furthest end so far plus the
    // tolerance; a distance equal to the tolerance still joins.
    if (clusters.empty() || range.first > cluster_end + tolerance) {
      clusters.push_back({*candidate});
      cluster_end = range.second;
    } else {
      clusters.back().push_back(*candidate);
      // The maximum matters when a candidate lies inside an earlier one: after 0-5 and 1-2 the end
      // stays 5, so 4-6 joins the same cluster.
      cluster_end = std::max(cluster_end, range.second);
    }
  }
  Candidates fused;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    std::optional<Json> merged = merge_silence_candidate_cluster(
        clusters[i], in.windows, in.threshold_db, in.transcript, static_cast<std::int64_t>(i + 1));
    if (merged) fused.push_back(std::move(*merged));
  }
  // Clusters were formed by detected bounds, but the list is ordered by offered bounds, which can
  // fall in a different order.
  std::stable_sort(fused.begin(), fused.end(), [](const Json& a, const Json& b) {
    return Interval{to_real(a["start"]), to_real(a["end"])} <
           Interval{to_real(b["start"]), to_real(b["end"])};
  });
  // Numbered last, so that clusters dropped by the merge leave no holes and the ids follow the
  // final order.
  for (std::size_t i = 0; i < fused.size(); ++i) {
    fused[i]["id"] = numbered("silence_", static_cast<std::int64_t>(i + 1));
  }
  return fused;
}

// The minimum is in seconds, like the bounds; zero or less switches the filter off.
Candidates filter_short_silence_candidates(const Candidates& candidates, double minimum_duration) {
  if (minimum_duration <= 0) return candidates;
  Candidates kept;
  for (const Json& candidate : candidates) {
    // The slack absorbs floating-point error: 0.3 - 0.1 comes out just under 0.2 in doubles and
    // would otherwise miss a minimum of 0.2.
    if ((offered_end(candidate) - offered_start(candidate)) + kSlack >= minimum_duration) {
      kept.push_back(candidate);
    }
  }
  return kept;
}

}  // namespace ondara::sidecar::silence_scan::detail
