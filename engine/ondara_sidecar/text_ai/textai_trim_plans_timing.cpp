/*
 * Places the text to delete on the media timeline, in seconds. The entry point first spans the
 * plan's segments as a fallback, then keeps the timing units under that span, joins their texts,
 * searches the result for the deleted text and times the occurrences found. Those arrive best
 * first and keep that order, so the first one that can be timed becomes the answer and up to three
 * are listed as candidates. Character positions link the steps: they index the joined text, whose
 * unit ranges lead back to the units and their times.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans_timing.hpp"

#include <algorithm>

namespace ondara::sidecar::textai_trim_plans {
namespace detail {

std::optional<TimingCandidate> _resolve_text_match_candidate(
    const ScoredMatch& match, const std::vector<TrimSegment>& candidate_units,
    const TimingText& combined, const std::string& timestamp_granularity, TextView fallback_text) {
  // The loop below reads combined.unit_ranges and candidate_units by the same index, so `combined`
  // must have been built from this very list.
  const std::size_t original_start = match.original_start;
  const std::size_t original_end = match.original_end;
  std::vector<std::size_t> matched;
  for (std::size_t index = 0; index < candidate_units.size() && index < combined.unit_ranges.size();
       ++index) {
    const auto [unit_start, unit_end] = combined.unit_ranges[index];
    // Both ranges are half-open: a unit that merely touches the match does not count. For a match
    // at [4, 6), a unit at [6, 9) stays out.
    if (unit_end > original_start && unit_start < original_end) matched.push_back(index);
  }
  if (matched.empty()) return std::nullopt;
  TimingCandidate candidate;
  // Clamping the start first keeps substr from throwing and gives std::clamp a lower bound that
  // does not exceed its upper one.
  const std::size_t text_start = std::min(original_start, combined.text.size());
  const std::size_t text_end = std::clamp(original_end, text_start, combined.text.size());
  const TextView actual_text =
      trim(TextView(combined.text).substr(text_start, text_end - text_start));
  candidate.text = Text(actual_text.empty() ? fallback_text : actual_text);
  // The start comes from the first matched unit and the end from the last, so the units have to be
  // in time order.
  const TrimSegment& first = candidate_units[matched.front()];
  const TrimSegment& last = candidate_units[matched.back()];
  candidate.start = first.start;
  candidate.end = last.end;
  // A match across several units, or "unit" granularity, keeps these whole-unit bounds even when
  // it begins inside a word.
  if (timestamp_granularity != "unit" && matched.size() == 1) {
    const auto [unit_start, unit_end] = combined.unit_ranges[matched.front()];
    const std::size_t local_start = original_start > unit_start ? original_start - unit_start : 0;
    // At least one character is always covered, so the cut cannot have zero length.
    const std::size_t local_end =
        std::max(local_start + 1, original_end > unit_start ? original_end - unit_start : 0);
    const auto text_length = static_cast<double>(std::max<std::size_t>(1, unit_end - unit_start));
    // The floor of one millisecond keeps the span positive for a unit whose end is not after its
    // start.
    const double duration = std::max(0.001, first.end - first.start);
    // For a ten-character unit from 10.0 to 12.0 s and a match on its characters [4, 6), the cut
    // runs from 10.8 to 11.2 s.
    candidate.start = first.start + duration * static_cast<double>(local_start) / text_length;
    candidate.end = first.start + duration * static_cast<double>(local_end) / text_length;
  }
  for (const std::size_t index : matched) {
    candidate.matched_unit_ids.push_back(candidate_units[index].id);
  }
  candidate.original_start = original_start;
  candidate.original_end = original_end;
  return candidate;
}

TimingMatch _resolve_transcript_edit_timing(const std::vector<TrimSegment>& resolved_segments,
                                            const std::vector<TrimSegment>& timing_units,
                                            const std::string& timestamp_granularity,
                                            const std::optional<Text>& delete_text,
                                            const std::optional<Text>& context_before,
                                            const std::optional<Text>& context_after) {
  double fallback_start = resolved_segments.empty() ? 0.0 : resolved_segments.front().start;
  double fallback_end = resolved_segments.empty() ? 0.0 : resolved_segments.front().end;
  Text fallback_text;
  for (const TrimSegment& segment : resolved_segments) {
    fallback_start = std::min(fallback_start, segment.start);
    fallback_end = std::max(fallback_end, segment.end);
    const TextView text = trim(segment.text);
    if (text.empty()) continue;
    if (!fallback_text.empty()) fallback_text += U' ';
    fallback_text += text;
  }
  fallback_text = Text(trim(fallback_text));

  std::vector<TrimSegment> candidate_units;
  for (const TrimSegment& unit : timing_units) {
    // Units that only touch the span are left out, and blank ones are dropped because they hold
    // nothing to match.
    if (unit.end > fallback_start && unit.start < fallback_end && !trim(unit.text).empty()) {
      candidate_units.push_back(unit);
    }
  }
  const bool has_delete_text = delete_text && !delete_text->empty();
  TimingMatch fallback;
  fallback.start = fallback_start;
  fallback.end = fallback_end;
  fallback.text = has_delete_text ? *delete_text : fallback_text;
  // Without a text to look for, or without an occurrence, the answer is the whole span with every
  // overlapping unit listed.
  for (const TrimSegment& unit : candidate_units) fallback.matched_unit_ids.push_back(unit.id);
  if (candidate_units.empty() || !has_delete_text) return fallback;

  const TimingText combined = _build_timing_unit_text(candidate_units);
  const std::vector<ScoredMatch> matches = detail::_find_text_matches_with_context(
      combined.normalized_text, *delete_text, context_before, context_after,
      combined.normalized_index_map);
  if (matches.empty()) return fallback;

  std::vector<TimingCandidate> resolved;
  for (const ScoredMatch& match : matches) {
    std::optional<TimingCandidate> candidate = _resolve_text_match_candidate(
        match, candidate_units, combined, timestamp_granularity, *delete_text);
    if (candidate) resolved.push_back(std::move(*candidate));
  }
  if (resolved.empty()) {
    // Occurrences existed but none lay on a unit, so the span is returned without claiming any
    // units.
    fallback.matched_unit_ids.clear();
    return fallback;
  }
  const TimingCandidate& best = resolved.front();
  TimingMatch out;
  out.start = best.start;
  out.end = best.end;
  out.text = best.text;
  out.matched_unit_ids = best.matched_unit_ids;
  // Ambiguity is judged on all occurrences, including those that could not be timed.
  out.ambiguous_match = detail::_transcript_edit_match_is_ambiguous(*delete_text, context_before,
                                                                    context_after, matches);
  for (std::size_t i = 0; i < resolved.size() && i < 3; ++i) {
    out.candidate_spans.push_back(
        {resolved[i].start, resolved[i].end, resolved[i].text, resolved[i].matched_unit_ids});
  }
  return out;
}

}  // namespace detail
}  // namespace ondara::sidecar::textai_trim_plans
