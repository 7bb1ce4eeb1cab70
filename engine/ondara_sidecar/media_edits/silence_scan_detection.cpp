// Silence window detection: the smoothed non-speech labels of voice activity, the candidate
// records, the transcript-gap candidates, the candidates of one frame signal, and the step that
// runs every scan and fuses their candidates.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/silence_scan_detail.hpp"
#include "ondara_sidecar/support/decimal_rounding.hpp"

namespace ondara::sidecar::silence_scan::detail {
namespace {

// Finds silent stretches in audio and returns them as removal candidates together with a
// diagnostics record. Windows cut from the samples get an energy label and, when voice activity
// gives labels, a smoothed non-speech label; transcript gaps, voice activity runs, energy runs and
// embedded units are then scanned over those same windows. The gap and run scans build their
// records through one shared payload function. All the lists then go through fusion and a last
// filter on duration. Label lists have to line up with the windows one to one, and the scans take
// their times in seconds.
Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::size_t count_true(const Labels& labels) {
  return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), true));
}

// Carries the same keys as the record built after real smoothing. The detection step reads its
// smoothing counts with at(), which throws on a missing key, so the two records must change
// together.
Json zero_smoothing() {
  return Json{{"raw_vad_non_speech_windows", 0},
              {"smoothed_non_speech_windows", 0},
              {"speech_interruptions_merged", 0},
              {"short_non_speech_dropped", 0},
              {"energy_override_windows", 0}};
}

// Rounds to the nearest whole frame but never below one: at 30 ms per frame, 100 ms gives 3 frames
// and 10 ms gives 1. A frame duration of zero or less is taken as 1 ms, which avoids dividing by
// zero.
std::int64_t frames_for(double milliseconds, std::int64_t frame_duration_ms) {
  return std::max<std::int64_t>(
      1, round_to_int(milliseconds /
                      static_cast<double>(std::max<std::int64_t>(frame_duration_ms, 1))));
}

}  // namespace

// ---- non-speech labels of voice activity ----

SmoothedLabels smooth_vad_non_speech_labels(const Windows&, const Labels& non_speech,
                                            std::int64_t frame_duration_ms) {
  // An empty list comes back as present but empty labels, which callers can tell apart from the
  // absent labels returned when voice activity gave none.
  if (non_speech.empty()) return {Labels{}, zero_smoothing()};
  Labels labels = non_speech;
  // Speech interruptions are bridged before short islands are dropped, and the order matters. With
  // limits of 2 and 3 frames, two silent windows, one speech window and two more silent ones first
  // join into a run of five, which survives; dropping islands first would erase both halves.
  const std::size_t merged = flip_short_inner_runs(
      labels, false, frames_for(VAD_SPEECH_INTERRUPT_TOLERANCE_MS, frame_duration_ms));
  // Runs that touch the first or last window are left alone, so a short silence at either end of
  // the audio stays. Both counts are of flipped runs, not of windows.
  const std::size_t dropped = flip_short_inner_runs(
      labels, true, frames_for(VAD_MIN_NON_SPEECH_ISLAND_MS, frame_duration_ms));
  Json smoothing{{"raw_vad_non_speech_windows", count_true(non_speech)},
                 {"smoothed_non_speech_windows", count_true(labels)},
                 {"speech_interruptions_merged", merged},
                 {"short_non_speech_dropped", dropped},
                 {"energy_override_windows", 0}};
  return {std::move(labels), std::move(smoothing)};
}

SmoothedLabels vad_non_speech_labels(const Windows& windows, std::int64_t frame_duration_ms,
                                     const Labels* vad_labels) {
  // No voice labels means no labels here either, which tells the caller to use energy labels for
  // the gap check and to skip the voice activity scan.
  if (!vad_labels) return {std::nullopt, zero_smoothing()};
  Labels non_speech(vad_labels->size());
  // The incoming labels mark speech, while the smoothing and the scans work on non-speech, hence
  // the inversion.
  for (std::size_t i = 0; i < non_speech.size(); ++i) non_speech[i] = !(*vad_labels)[i];
  return smooth_vad_non_speech_labels(windows, non_speech, frame_duration_ms);
}

// ---- silence candidate records ----

std::optional<Json> silence_candidate_payload(const CandidateArgs& a) {
  // An empty or reversed range gives no record, so callers must test the result before using it.
  if (a.end <= a.start) return std::nullopt;
  // Measured before the edges are rounded to six places; 1.25 to 1.75 is labelled "500 ms
  // silence".
  const std::int64_t milliseconds = round_to_int((a.end - a.start) * 1000.0);
  const std::string label = std::to_string(milliseconds) + " ms silence";
  // The transcript is matched on the padded range. For a raw run of 2.0 to 3.0 trimmed to 2.1 to
  // 2.9, a unit ending at 2.05 is not listed, although it reaches into the raw run.
  const TimelineMatch match = timeline_matches(a.start, a.end, a.transcript);
  const double start = support::round_half_even(a.start, 6);
  const double end = support::round_half_even(a.end, 6);
  Json span{{"start", start},
            {"end", end},
            {"text", label},
            {"matched_unit_ids", match.matched_unit_ids}};
  Json deletion{{"start", start},
                {"end", end},
                {"text", label},
                {"delete_text", label},
                {"matched_unit_ids", match.matched_unit_ids},
                {"diagnostics", Json::array()},
                {"acceptable", true},
                {"selected", true},
                {"score", 1.0},
                {"result_text", nullptr}};
  Json diagnostics = Json::array();
  // This anchor means that no segment overlaps the range but at least one neighbouring segment has
  // an id.
  if (match.timeline_anchor == "gap") diagnostics.push_back("timeline_gap");
  // A reason that is absent or empty is replaced by a text built from the length.
  const std::string reason = a.reason && !a.reason->empty()
                                 ? *a.reason
                                 : "Low audio energy for " + std::to_string(milliseconds) + " ms";
  // The start and end fields hold the range to remove, while raw_start and raw_end keep the
  // detected run. Overlap tests read the raw pair first, so dropping it would make them compare
  // trimmed ranges.
  return Json{
      {"id", numbered("silence_", a.index)},
      {"kind", "silence"},
      {"action", "remove"},
      {"segment_ids", match.segment_ids},
      {"matched_unit_ids", match.matched_unit_ids},
      {"ambiguous_match", false},
      {"candidate_spans", Json::array({std::move(span)})},
      {"deletion_candidates", Json::array({std::move(deletion)})},
      {"diagnostics", std::move(diagnostics)},
      {"start", start},
      {"end", end},
      {"text", label},
      {"delete_text", label},
      {"context_before", nullptr},
      {"context_after", nullptr},
      {"keep_text", nullptr},
      {"reason", reason},
      {"confidence", 1.0},
      {"needs_review", false},
      {"timeline_anchor", match.timeline_anchor},
      {"source_signals", a.source_signals},
      {"raw_start", support::round_half_even(a.raw_start, 6)},
      {"raw_end", support::round_half_even(a.raw_end, 6)},
      {"peak_db", a.peak_db ? Json(support::round_half_even(*a.peak_db, 3)) : Json(nullptr)}};
}

bool overlaps_existing_candidate(double start, double end,
                                 const std::vector<const Candidates*>& candidate_groups) {
  for (const Candidates* group : candidate_groups) {
    for (const Json& candidate : *group) {
      const double overlap =
          std::min(end, detected_end(candidate)) - std::max(start, detected_start(candidate));
      if (overlap > 0) return true;
    }
  }
  return false;
}

std::string format_optional_float(std::optional<double> value) {
  return value ? fixed(*value, 1) : "none";
}

// ---- transcript gaps ----

std::vector<Interval> _sorted_timeline_intervals(const Json& raw_items) {
  // Anything that is not a list gives no intervals, and items that are not objects are skipped,
  // while the timeline matching throws on both. Items with no positive length are dropped too,
  // among them one that starts at zero or later and has no end.
  std::vector<Interval> intervals;
  if (!raw_items.is_array()) return intervals;
  for (const Json& item : raw_items) {
    if (!item.is_object()) continue;
    const double start = present_real_or(item, "start", 0.0);
    const double end = present_real_or(item, "end", 0.0);
    if (end <= start) continue;
    intervals.emplace_back(start, end);
  }
  // Ordered by start, then by end, because the gap scan compares each interval with the next one
  // in the list.
  std::stable_sort(intervals.begin(), intervals.end());
  return intervals;
}

std::vector<Interval> _transcript_gap_intervals(const Json& transcript) {
  static const Json empty = Json::array();
  auto items = [&transcript](const char* key) -> const Json& {
    return transcript.contains(key) ? transcript[key] : empty;
  };
  std::vector<Interval> units = _sorted_timeline_intervals(items("timing_units"));
  // A gap needs an interval on each side, so fewer than two usable timing units send the search to
  // the coarser segments.
  if (units.size() >= 2) return units;
  return _sorted_timeline_intervals(items("segments"));
}

// Measures how well the audio agrees with a transcript gap. Three separate tests are made, on the
// share of silent windows, the longest silent stretch and the peak level, and passing one of them
// is enough.
Json _gap_audio_support(const Windows& windows, const Labels* non_speech_labels,
                        double threshold_db, double start, double end) {
  std::vector<std::size_t> indexes;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    // Strict comparisons leave out windows that only touch an edge of the gap, so sound right
    // beside it does not count against it.
    if (windows[i].end > start && windows[i].start < end) indexes.push_back(i);
  }
  // With no window in the gap nothing can back it, and returning here also keeps the ratio below
  // from dividing by zero.
  if (indexes.empty()) {
    return Json{{"supported", false},
                {"non_speech_ratio", 0.0},
                {"longest_non_speech_ms", 0},
                {"peak_db", nullptr},
                {"energy_supported", false}};
  }
  std::size_t non_speech = 0;
  std::size_t run = 0;
  std::size_t longest = 0;
  for (std::size_t i : indexes) {
    // Uses the given labels when there are any and the energy threshold otherwise. The at() call
    // throws if the label list is shorter than the window list.
    const bool label =
        non_speech_labels ? bool((*non_speech_labels).at(i)) : windows[i].rms_db <= threshold_db;
    if (label) {
      ++non_speech;
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  const double ratio = static_cast<double>(non_speech) / static_cast<double>(indexes.size());
  // Frames become time by the length of the first window, so seven silent windows of 20 ms give
  // 140 ms.
  const std::int64_t longest_ms = static_cast<std::int64_t>(longest) * frame_ms_of(windows);
  const std::optional<double> peak = peak_db_for_range(windows, start, end);
  // A range without a peak value counts as not supported by energy.
  const bool energy_supported = peak && *peak <= threshold_db;
  const bool supported = ratio >= TRANSCRIPT_GAP_MIN_NON_SPEECH_RATIO ||
                         longest_ms >= TRANSCRIPT_GAP_MIN_LONGEST_NON_SPEECH_MS || energy_supported;
  return Json{{"supported", supported},
              {"non_speech_ratio", ratio},
              {"longest_non_speech_ms", longest_ms},
              {"peak_db", optional_number(peak)},
              {"energy_supported", energy_supported}};
}

// Walks neighbouring timeline intervals and turns each long enough space between them into a
// candidate. The audio check does not decide whether a candidate is made; it can only lead to the
// review flag with its diagnostic and the wording of the reason.
std::pair<Candidates, Json> _transcript_gap_candidates(const GapParams& p) {
  Json diagnostics{{"forced_gap_candidates", 0}, {"rejected_gap_details", Json::array()}};
  Candidates candidates;
  if (!p.transcript || p.transcript->is_null()) return {candidates, diagnostics};
  const std::vector<Interval> intervals = _transcript_gap_intervals(*p.transcript);
  if (intervals.size() < 2) return {candidates, diagnostics};
  std::int64_t forced = 0;
  for (std::size_t i = 0; i + 1 < intervals.size(); ++i) {
    // Clamped to the audio, so an interval that runs past the end cannot open a gap there.
    // Overlapping intervals give a negative length, which fails a minimum of zero or more.
    const double gap_start = std::max(0.0, intervals[i].second);
    const double gap_end = std::min(p.duration, intervals[i + 1].first);
    if ((gap_end - gap_start) + kSlack < p.minimum_duration) continue;
    // Tested against the caller's candidates and those already made in this loop, so one stretch
    // is not reported twice.
    if (overlaps_existing_candidate(gap_start, gap_end, {&p.existing_candidates, &candidates})) {
      continue;
    }
    const std::int64_t gap_ms = round_to_int((gap_end - gap_start) * 1000.0);
    const Json support =
        _gap_audio_support(p.windows, p.non_speech_labels, p.threshold_db, gap_start, gap_end);
    bool forced_review = false;
    // Review is forced only when voice activity gave labels and the audio still does not back the
    // gap. The gap must also reach the larger of the requested minimum and the fixed limit, so a
    // low minimum does not flag short gaps.
    if (p.vad_labels && !support["supported"].get<bool>()) {
      forced_review = gap_ms >= std::max<std::int64_t>(round_to_int(p.minimum_duration * 1000.0),
                                                       TRANSCRIPT_GAP_FORCE_REVIEW_MIN_DURATION_MS);
    }
    // The padding trims both ends inward, leaving a margin beside the neighbouring words; a gap
    // too short for that keeps its full range.
    const auto [padded_start, padded_end] = padded_range(gap_start, gap_end, p.padding, p.duration);
    const std::string padded_ms =
        std::to_string(round_to_int((padded_end - padded_start) * 1000.0));
    // Numbering goes on from the existing candidates: with three of those and one gap found so
    // far, the next id is silence_0005.
    std::optional<Json> candidate = silence_candidate_payload(
        {.start = padded_start,
         .end = padded_end,
         .raw_start = gap_start,
         .raw_end = gap_end,
         .peak_db = peak_db_for_range(p.windows, gap_start, gap_end),
         .transcript = p.transcript,
         .index = static_cast<std::int64_t>(p.existing_candidates.size() + candidates.size() + 1),
         .reason = forced_review
                       ? "Transcript timing gap with weak audio support for " + padded_ms + " ms"
                       : "Transcript timing gap confirmed by transcript alignment for " +
                             padded_ms + " ms",
         .source_signals = {"transcript_gap"}});
    // With a minimum of zero, two touching intervals get this far with an empty gap, and the
    // payload refuses it.
    if (!candidate) continue;
    if (forced_review) {
      (*candidate)["needs_review"] = true;
      (*candidate)["diagnostics"].push_back("weak_audio_support");
      ++forced;
    }
    candidates.push_back(std::move(*candidate));
  }
  diagnostics["forced_gap_candidates"] = forced;
  return {candidates, diagnostics};
}

// ---- signal runs ----

std::string signal_reason(std::string_view source_signal) {
  if (source_signal == "vad") return "VAD detected a non-speech region.";
  if (source_signal == "energy") return "Low audio energy detected.";
  return "Detected a likely silence region.";
}

// Joins neighbouring windows labelled silent into runs in one pass. The optional start doubles as
// the flag for an open run, and closing a run either makes a candidate or notes why it was
// discarded.
std::pair<Candidates, std::vector<std::string>> signal_silence_candidates(const SignalParams& p) {
  Candidates candidates;
  std::vector<std::string> discarded;
  std::optional<double> current_start;
  double current_end = 0.0;
  double current_peak = p.threshold_db;
  const std::string reason = signal_reason(p.source_signal);
  auto flush = [&] {
    // Closing with no run open does nothing, so the loop can call this for every window that is
    // not silent.
    if (!current_start) return;
    const double raw = current_end - *current_start;
    if (raw + kSlack < p.minimum_duration) {
      // A dropped run leaves a line such as energy:1.200-1.260:too_short:0.060s, with the raw
      // edges and length in seconds.
      discarded.push_back(p.source_signal + ":" + fixed(*current_start, 3) + "-" +
                          fixed(current_end, 3) + ":too_short:" + fixed(raw, 3) + "s");
    } else {
      const auto [start, end] = padded_range(*current_start, current_end, p.padding, p.duration);
      // The index starts at one in every call, so ids are unique only within one returned list;
      // the voice activity and energy lists can both hold silence_0001.
      std::optional<Json> candidate =
          silence_candidate_payload({.start = start,
                                     .end = end,
                                     .raw_start = *current_start,
                                     .raw_end = current_end,
                                     .peak_db = current_peak,
                                     .transcript = p.transcript,
                                     .index = static_cast<std::int64_t>(candidates.size() + 1),
                                     .reason = reason,
                                     .source_signals = {p.source_signal}});
      if (candidate) candidates.push_back(std::move(*candidate));
    }
    // Without this reset, the next window that is not silent would close the same run again and
    // add a duplicate.
    current_start.reset();
    current_end = 0.0;
    current_peak = p.threshold_db;
  };
  for (std::size_t i = 0; i < p.windows.size(); ++i) {
    const FrameWindow& window = p.windows[i];
    if (p.source_labels.at(i)) {
      if (!current_start) {
        current_start = window.start;
        // The peak starts from the window's own level. Left at the threshold, a run of -60 dB
        // windows under a -40 dB threshold would report -40.
        current_peak = window.rms_db;
      }
      current_end = window.end;
      current_peak = std::max(current_peak, window.rms_db);
    } else {
      flush();
    }
  }
  // Silence that lasts to the end of the audio is closed here, since no later window ends it.
  flush();
  return {candidates, discarded};
}

// ---- silence detection ----

namespace {

// Has the same keys as the full diagnostics record, so a reader need not treat empty audio as a
// special case. Whether voice activity is available is still reported, though it was not used.
Json empty_audio_diagnostics() {
  const bool available = vad_loaded();
  return Json{
      {"vad_available", available},
      {"vad_used", false},
      {"vad_reason", "empty_audio"},
      {"vad_backend", available ? Json("webrtcvad") : Json(nullptr)},
      {"fallback_mode", "energy"},
      {"candidate_count", 0},
      {"direct_window_candidates", 0},
      {"vad_window_candidates", 0},
      {"energy_window_candidates", 0},
      {"transcript_gap_candidates", 0},
      {"forced_gap_candidates", 0},
      {"vad_aggressiveness", available ? Json(SILENCE_REVIEW_VAD_AGGRESSIVENESS) : Json(nullptr)},
      {"raw_vad_non_speech_windows", 0},
      {"smoothed_non_speech_windows", 0},
      {"speech_interruptions_merged", 0},
      {"short_non_speech_dropped", 0},
      {"energy_override_windows", 0},
      {"candidate_details", Json::array()},
      {"discarded_runs", Json::array()},
      {"rejected_gap_details", Json::array()}};
}

// The presence check matters because indexing a const record with a missing key is not allowed;
// null keeps the key in the diagnostics.
Json member_or_null(const Json& record, const char* key) {
  return record.contains(key) ? record[key] : Json(nullptr);
}

}  // namespace

// Runs every scan on one shared set of windows, then fuses and filters what they found. The window
// and label lists are locals that the scans receive by reference or pointer, so they must stay
// alive and unchanged until fusion is done.
std::pair<Candidates, Json> detect_silence_windows(const SilenceParams& p) {
  if (p.sample_rate <= 0 || p.samples.empty()) return {Candidates{}, empty_audio_diagnostics()};
  const std::int64_t frame_size = frame_size_for(p.sample_rate, p.frame_duration_ms);
  const double minimum_duration = static_cast<double>(p.minimum_duration_ms) / 1000.0;
  const double padding = static_cast<double>(p.padding_ms) / 1000.0;
  const Windows windows = frame_windows(p.samples, p.sample_rate, frame_size);
  const VadLabels vad = vad_speech_labels(p.samples, p.sample_rate, p.frame_duration_ms, frame_size,
                                          windows.size(), SILENCE_REVIEW_VAD_AGGRESSIVENESS);
  const Labels* vad_labels = vad.labels ? &*vad.labels : nullptr;
  Labels energy(windows.size());
  // A window exactly at the threshold counts as silent, as it does in the gap check.
  for (std::size_t i = 0; i < windows.size(); ++i) energy[i] = windows[i].rms_db <= p.threshold_db;
  const SmoothedLabels smoothed = vad_non_speech_labels(windows, p.frame_duration_ms, vad_labels);
  const Labels* vad_non_speech = smoothed.labels ? &*smoothed.labels : nullptr;

  Json discarded_runs = Json::array();
  // The gap scan gets an empty list of existing candidates, so gaps are reported even where a
  // signal scan finds the same silence; such overlaps are left to the fusion step.
  const Candidates none;
  auto [gap_candidates, gap_diagnostics] =
      _transcript_gap_candidates({.transcript = p.transcript,
                                  .duration = p.duration,
                                  .minimum_duration = minimum_duration,
                                  .padding = padding,
                                  .threshold_db = p.threshold_db,
                                  .windows = windows,
                                  .non_speech_labels = vad_non_speech ? vad_non_speech : &energy,
                                  .vad_labels = vad_labels,
                                  .existing_candidates = none});
  // Runs one signal scan and appends its discarded runs to the shared list, so the order of the
  // calls below sets the order in the diagnostics: voice activity, then energy.
  auto signal = [&](const char* name, const Labels& labels) {
    auto [found, discarded] = signal_silence_candidates({.source_signal = name,
                                                         .source_labels = labels,
                                                         .windows = windows,
                                                         .duration = p.duration,
                                                         .minimum_duration = minimum_duration,
                                                         .padding = padding,
                                                         .threshold_db = p.threshold_db,
                                                         .transcript = p.transcript});
    for (auto& line : discarded) discarded_runs.push_back(std::move(line));
    // A structured binding is not moved implicitly on return, so without the explicit move the
    // list would be copied.
    return std::move(found);
  };
  Candidates vad_candidates;
  // Without voice labels this list stays empty, while the energy scan runs either way.
  if (vad_non_speech) vad_candidates = signal("vad", *vad_non_speech);
  const Candidates energy_candidates = signal("energy", energy);
  const Candidates unit_candidates =
      embedded_unit_silence_candidates({.transcript = p.transcript,
                                        .windows = windows,
                                        .vad_non_speech_labels = vad_non_speech,
                                        .energy_non_speech_labels = energy,
                                        .minimum_duration_ms = p.minimum_duration_ms,
                                        .padding = padding,
                                        .duration = p.duration});
  const Candidates fused = fuse_silence_candidates({.transcript_gap_candidates = gap_candidates,
                                                    .vad_candidates = vad_candidates,
                                                    .energy_candidates = energy_candidates,
                                                    .embedded_unit_candidates = unit_candidates,
                                                    .windows = windows,
                                                    .threshold_db = p.threshold_db,
                                                    .transcript = p.transcript});
  // The minimum is applied again to the fused list, whose ranges need not be those the separate
  // scans checked.
  Candidates candidates = filter_short_silence_candidates(fused, minimum_duration);

  Json details = Json::array();
  // Builds one line per final candidate from its signals, range and reason, for example
  // vad+energy:1.200-1.800: followed by the reason text. The range is the one to remove, not the
  // raw run.
  for (const Json& candidate : candidates) {
    std::string joined;
    for (const std::string& name : texts_of(candidate, "source_signals")) {
      joined += (joined.empty() ? "" : "+") + name;
    }
    if (joined.empty()) joined = "unknown";
    details.push_back(joined + ":" + fixed(to_real(candidate["start"]), 3) + "-" +
                      fixed(to_real(candidate["end"]), 3) + ":" + py_str(candidate["reason"]));
  }
  const Json& record = vad.record;
  const Json& smoothing = smoothed.smoothing;
  // The counts per scan are taken before fusion and so can add up to more than candidate_count.
  // Embedded units count as energy: two voice, three energy and one unit candidate give 6 direct,
  // 2 voice and 4 energy. The record must be built before the candidates are moved out in the
  // return.
  Json diagnostics{{"vad_available", flag_of(record, "available")},
                   {"vad_used", flag_of(record, "used")},
                   {"vad_reason", member_or_null(record, "reason")},
                   {"vad_backend", member_or_null(record, "backend")},
                   {"fallback_mode", "parallel_fusion"},
                   {"candidate_count", candidates.size()},
                   {"direct_window_candidates",
                    vad_candidates.size() + energy_candidates.size() + unit_candidates.size()},
                   {"vad_window_candidates", vad_candidates.size()},
                   {"energy_window_candidates", energy_candidates.size() + unit_candidates.size()},
                   {"transcript_gap_candidates", gap_candidates.size()},
                   {"forced_gap_candidates", gap_diagnostics["forced_gap_candidates"]},
                   {"vad_aggressiveness", member_or_null(record, "aggressiveness")},
                   {"raw_vad_non_speech_windows", smoothing.at("raw_vad_non_speech_windows")},
                   {"smoothed_non_speech_windows", smoothing.at("smoothed_non_speech_windows")},
                   {"speech_interruptions_merged", smoothing.at("speech_interruptions_merged")},
                   {"short_non_speech_dropped", smoothing.at("short_non_speech_dropped")},
                   {"energy_override_windows", count_true(energy)},
                   {"candidate_details", std::move(details)},
                   {"discarded_runs", std::move(discarded_runs)},
                   {"rejected_gap_details", gap_diagnostics["rejected_gap_details"]}};
  return {std::move(candidates), std::move(diagnostics)};
}

}  // namespace ondara::sidecar::silence_scan::detail
