// Speech-activity regions: the windows joined into speech and non-speech regions by energy and
// voice activity, and the ties of a time range to the transcript's units and segments.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/silence_scan_detail.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {

// Turns audio samples into speech and non-speech regions and links each one to the transcript. The
// detector cuts the samples into windows, labels them by energy and, when voice activity gives
// labels, by those too, then hands both lists to a single pass that grows a run while the deciding
// label holds and emits it when the label flips. Each emitted region is matched to the transcript
// by its padded range, and ids are filled in once the pass is over.
const Json& member_list(const Json& transcript, const char* key) {
  static const Json empty = Json::array();
  if (!transcript.contains(key)) return empty;
  const Json& list = transcript[key];
  if (!list.is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return list;
}

}  // namespace

// ---- transcript ties ----

TimelineMatch timeline_matches(double start, double end, const Json* transcript) {
  TimelineMatch match;
  if (!transcript || transcript->is_null()) return match;
  auto overlaps = [start, end](const Json& item) {
    if (!item.is_object()) throw std::runtime_error("a timeline item is not an object");
    // Both tests are strict, so an item that only touches the range is not matched: a unit ending
    // at 2.0 misses the range 2.0 to 3.0. A missing end reads as 0.0 and so overlaps no range that
    // starts at zero or later.
    return present_real_or(item, "end", 0.0) > start && present_real_or(item, "start", 0.0) < end;
  };
  for (const Json& unit : member_list(*transcript, "timing_units")) {
    if (overlaps(unit) && unit.contains("id")) {
      match.matched_unit_ids.push_back(to_integer(unit["id"]));
    }
  }
  const Json& segments = member_list(*transcript, "segments");
  bool any_overlap = false;
  for (const Json& segment : segments) {
    if (!overlaps(segment)) continue;
    // Set before the id check, so an overlapping segment without an id still fixes the anchor as
    // an overlap and stops the search for neighbours.
    any_overlap = true;
    if (segment.contains("id")) match.segment_ids.push_back(to_integer(segment["id"]));
  }
  if (any_overlap) {
    match.timeline_anchor = "segment_overlap";
    return match;
  }
  const Json* previous = nullptr;
  const Json* following = nullptr;
  double previous_end = 0.0;
  double following_start = 0.0;
  // Looks for the nearest segment on each side without relying on list order: for the range 4 to
  // 5, segments ending at 1 and 3.5 leave the one ending at 3.5. On a tie the first listed stays.
  for (const Json& segment : segments) {
    const double segment_start = present_real_or(segment, "start", 0.0);
    const double segment_end = present_real_or(segment, "end", 0.0);
    if (segment_end <= start && (!previous || segment_end > previous_end)) {
      previous = &segment;
      previous_end = segment_end;
    }
    if (segment_start >= end && (!following || segment_start < following_start)) {
      following = &segment;
      following_start = segment_start;
    }
  }
  if (previous && previous->contains("id")) {
    match.segment_ids.push_back(to_integer((*previous)["id"]));
  }
  if (following && following->contains("id")) {
    const std::int64_t next_id = to_integer((*following)["id"]);
    // The two neighbours can carry the same id, which is then listed once.
    if (std::find(match.segment_ids.begin(), match.segment_ids.end(), Json(next_id)) ==
        match.segment_ids.end()) {
      match.segment_ids.push_back(next_id);
    }
  }
  // One neighbour with an id is enough for "gap", so a range before the first or after the last
  // segment gets it too.
  match.timeline_anchor = match.segment_ids.empty() ? "range" : "gap";
  return match;
}

// ---- speech-activity regions ----

bool _window_is_speech(std::size_t index, const Labels& energy_labels, const Labels* vad_labels) {
  // Voice activity labels, when given, decide alone; energy then only adds votes and a signal
  // name.
  return vad_labels ? (*vad_labels)[index] : energy_labels[index];
}

// Both label lists are indexed in step with the windows and without a bounds check, so they must
// be as long. A run below its minimum is dropped, not merged into its neighbours, so two speech
// regions can follow each other in the result.
Json _coalesce_activity_regions(const ActivityParams& p) {
  Json regions = Json::array();
  if (p.windows.empty()) return regions;
  const double minimum_speech = static_cast<double>(p.minimum_speech_ms) / 1000.0;
  const double minimum_gap = static_cast<double>(p.minimum_gap_ms) / 1000.0;
  const double padding = static_cast<double>(p.padding_ms) / 1000.0;
  // The first window stands for the length of them all; the tiny floor keeps the later division
  // away from zero.
  const double window_span = std::max(p.windows[0].end - p.windows[0].start, 1e-9);

  bool speech = false;
  double run_start = 0.0;
  double run_end = 0.0;
  double peak = kFloorDb;
  std::int64_t energy_votes = 0;
  std::int64_t vad_votes = 0;

  auto open = [&](std::size_t i) {
    speech = _window_is_speech(i, p.energy_labels, p.vad_labels);
    run_start = p.windows[i].start;
    run_end = p.windows[i].end;
    peak = p.windows[i].rms_db;
    energy_votes = p.energy_labels[i] ? 1 : 0;
    vad_votes = (p.vad_labels && (*p.vad_labels)[i]) ? 1 : 0;
  };
  auto flush = [&] {
    const double raw = run_end - run_start;
    // The slack keeps a run of exactly the minimum length, as 0.3 - 0.1 comes out just under 0.2
    // in floating point.
    if (raw + kSlack < (speech ? minimum_speech : minimum_gap)) return;
    // Speech grows by the padding and non-speech shrinks by it, so a shared edge moves as one:
    // with 0.1 s, speech ending and a gap starting at 2.0 both move to 2.1.
    double start = speech ? std::max(run_start - padding, 0.0) : std::max(run_start + padding, 0.0);
    double end =
        speech ? std::min(run_end + padding, p.duration) : std::min(run_end - padding, p.duration);
    // Padding of 0.1 s would turn a gap of 0.15 s inside out, so such a run keeps its own edges.
    if (end <= start) {
      start = run_start;
      end = run_end;
    }
    Json signals = Json::array();
    if (energy_votes > 0) signals.push_back("energy");
    if (vad_votes > 0) signals.push_back("vad");
    if (signals.empty()) signals.push_back("energy");
    const TimelineMatch match = timeline_matches(start, end, p.transcript);
    const double counted = p.vad_labels ? 2.0 : 1.0;
    const double windows_in_run =
        static_cast<double>(std::max<std::int64_t>(1, round_to_int(raw / window_span)));
    // Votes count windows heard as speech, out of one possible vote per window and signal: ten
    // windows with ten voice votes and five energy votes give 15 / 20 = 0.75. The cap covers a
    // window count that was rounded down.
    const double confidence = std::min(
        static_cast<double>(energy_votes + vad_votes) / std::max(windows_in_run * counted, 1.0),
        1.0);
    regions.push_back(Json{{"id", ""},
                           {"kind", speech ? "speech" : "non_speech"},
                           {"start", support::round_half_even(start, 6)},
                           {"end", support::round_half_even(end, 6)},
                           {"raw_start", support::round_half_even(run_start, 6)},
                           {"raw_end", support::round_half_even(run_end, 6)},
                           {"confidence", support::round_half_even(confidence, 4)},
                           {"segment_ids", match.segment_ids},
                           {"matched_unit_ids", match.matched_unit_ids},
                           {"timeline_anchor", match.timeline_anchor},
                           {"peak_db", support::round_half_even(peak, 3)},
                           {"source_signals", std::move(signals)}});
  };

  open(0);
  for (std::size_t i = 1; i < p.windows.size(); ++i) {
    if (_window_is_speech(i, p.energy_labels, p.vad_labels) == speech) {
      run_end = p.windows[i].end;
      peak = std::max(peak, p.windows[i].rms_db);
      if (p.energy_labels[i]) ++energy_votes;
      if (p.vad_labels && (*p.vad_labels)[i]) ++vad_votes;
      continue;
    }
    flush();
    open(i);
  }
  // The last run has no label change after it, so it must be closed here.
  flush();
  std::int64_t position = 0;
  // One counter serves both kinds, giving speech_0001, gap_0002, speech_0003. Numbering after the
  // pass leaves no holes for dropped runs.
  for (Json& region : regions) {
    region["id"] = numbered(region["kind"] == "speech" ? "speech_" : "gap_", ++position);
  }
  return regions;
}

std::pair<Json, Json> detect_speech_activity_regions(const SpeechActivityParams& p) {
  if (p.sample_rate <= 0 || p.samples.empty()) {
    return {Json::array(), signal_metadata(p.sample_rate, p.frame_duration_ms)};
  }
  const std::int64_t frame_size = frame_size_for(p.sample_rate, p.frame_duration_ms);
  const Windows windows = frame_windows(p.samples, p.sample_rate, frame_size);
  VadLabels vad = vad_speech_labels(p.samples, p.sample_rate, p.frame_duration_ms, frame_size,
                                    windows.size(), SPEECH_ACTIVITY_VAD_AGGRESSIVENESS);
  Json signals = signal_metadata(p.sample_rate, p.frame_duration_ms, vad.record);
  Labels energy(windows.size());
  // A window exactly at the threshold is not speech, which matches the silence scan, where it
  // counts as silent.
  for (std::size_t i = 0; i < windows.size(); ++i) energy[i] = windows[i].rms_db > p.threshold_db;
  Json regions = _coalesce_activity_regions({.windows = windows,
                                             .energy_labels = energy,
                                             .vad_labels = vad.labels ? &*vad.labels : nullptr,
                                             .threshold_db = p.threshold_db,
                                             .padding_ms = p.padding_ms,
                                             .minimum_speech_ms = p.minimum_speech_ms,
                                             .minimum_gap_ms = p.minimum_gap_ms,
                                             .transcript = p.transcript,
                                             .duration = p.duration});
  return {std::move(regions), std::move(signals)};
}

}  // namespace ondara::sidecar::silence_scan::detail
