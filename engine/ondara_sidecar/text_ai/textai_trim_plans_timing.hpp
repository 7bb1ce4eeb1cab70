#pragma once
// Placing a deleted text on the media timeline through the timing units under a plan's
// segments, with the segments' own span as the fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_trim_plans_text.hpp"

namespace ondara::sidecar::textai_trim_plans {

// Private to the transcript-edit module; here so that its tests reach them.
namespace detail {

struct TimingSpan {
  double start = 0.0;
  double end = 0.0;
  Text text;
  std::vector<std::int64_t> matched_unit_ids;
};

struct TimingMatch {
  double start = 0.0;
  double end = 0.0;
  Text text;
  std::vector<std::int64_t> matched_unit_ids;
  bool ambiguous_match = false;
  std::vector<TimingSpan> candidate_spans;  // at most three, the best first
};

struct TimingCandidate {
  double start = 0.0;
  double end = 0.0;
  Text text;
  std::vector<std::int64_t> matched_unit_ids;
  std::size_t original_start = 0;
  std::size_t original_end = 0;
};

// The timed candidate of one occurrence; absent when no unit lies under it. Inside a single
// unit the cut is placed by character proportion unless the granularity is "unit".
std::optional<TimingCandidate> _resolve_text_match_candidate(
    const ScoredMatch& match, const std::vector<TrimSegment>& candidate_units,
    const TimingText& combined, const std::string& timestamp_granularity, TextView fallback_text);

// `resolved_segments` is not empty.
TimingMatch _resolve_transcript_edit_timing(const std::vector<TrimSegment>& resolved_segments,
                                            const std::vector<TrimSegment>& timing_units,
                                            const std::string& timestamp_granularity,
                                            const std::optional<Text>& delete_text,
                                            const std::optional<Text>& context_before,
                                            const std::optional<Text>& context_after);

}  // namespace detail

}  // namespace ondara::sidecar::textai_trim_plans
