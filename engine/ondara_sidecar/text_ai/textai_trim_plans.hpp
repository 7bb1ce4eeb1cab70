#pragma once
// Transcript edit suggestions: one Text AI call asks for deletion-only plans over sentence
// windows of the transcript; each usable plan is grounded to exact deletions of its source text,
// timed through the timing units and answered as one reviewable suggestion.

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/text_ai/textai_forms.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans_ranges.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans_text.hpp"

namespace ondara::sidecar::textai_trim_plans {

using Json = nlohmann::ordered_json;

extern const std::string_view kDeletionPlanSystemPrompt;

TrimSegment to_trim_segment(const textai_forms::TranscriptEditAnalysisSegmentRequest& segment);

Json analyze_transcript_edits(const textai_forms::TranscriptEditAnalysisRequest& request,
                              const std::optional<std::string>& request_id,
                              const textai_shared::ChatFunction& chat);
// The same with the chat function installed for this task (textai_shared::task_slots).
Json analyze_transcript_edits(const textai_forms::TranscriptEditAnalysisRequest& request,
                              const std::optional<std::string>& request_id = std::nullopt);

// Private to the transcript-edit module; here so that its tests reach them.
namespace detail {

struct GroundedDeletion {
  double start = 0.0;
  double end = 0.0;
  Text display_text;
  Text display_delete_text;
  std::vector<std::int64_t> matched_unit_ids;
  std::vector<textai_forms::TranscriptEditCandidateSpan> candidate_spans;
  std::vector<std::string> diagnostics;
  int score = 0;
  bool acceptable = false;
  bool requires_review = true;
  bool ambiguous_match = false;
  std::optional<Text> context_before;
  std::optional<Text> context_after;
};

bool _transcript_edit_segment_has_terminal_punctuation(TextView text);
bool _transcript_edit_should_start_new_analysis_window(const std::vector<TrimSegment>& window,
                                                       const TrimSegment& next);
std::vector<std::vector<TrimSegment>> _transcript_edit_analysis_windows(
    const std::vector<TrimSegment>& segments);
// "[12,13] (3.50s - 6.00s) text"
std::string _format_transcript_edit_analysis_window(const std::vector<TrimSegment>& window);
// The user message: hints, instructions and one line per window.
std::string _transcript_edit_deletion_plan_prompt(
    const textai_forms::TranscriptEditAnalysisRequest& request,
    const std::vector<TrimSegment>& segments);

// Absent when the result is not a deletion of the source.
std::optional<GroundedDeletion> _ground_deletion_plan_candidate(
    TextView source_text, TextView result_text, const std::vector<TrimSegment>& resolved_segments,
    const std::vector<TrimSegment>& timing_units, const std::string& timestamp_granularity);

bool _transcript_edit_payload_contains_plans(const Json& payload);
// The response mapping with one suggestion per usable plan; OndaraError when "plans" holds
// something other than a list.
Json _normalize_transcript_edit_plans(const Json& payload,
                                      const std::vector<TrimSegment>& source_segments,
                                      const std::vector<TrimSegment>& timing_units,
                                      const std::string& timestamp_granularity);

// The known ids named by a plan's "s" (one id or a list), each once, in the plan's order.
std::vector<std::int64_t> _normalize_transcript_edit_segment_ids(
    const Json& item, const std::map<std::int64_t, TrimSegment>& segments_by_id);

// The spans' trimmed non-blank texts, joined as summarize_pieces joins them.
Text _summarize_candidate_spans(
    const std::vector<textai_forms::TranscriptEditCandidateSpan>& candidate_spans);

// Texts as they are, anything else as one line of sorted JSON; cut at 12000 characters.
std::string render_debug_payload(const Json& payload);
void _log_transcript_edit_debug(std::string_view stage,
                                const std::optional<std::string>& request_id, const Json& payload);
Json _transcript_edit_plan_debug_payload(const Json& payload);
Json _transcript_edit_grounded_suggestions_debug_payload(const Json& payload);

}  // namespace detail

}  // namespace ondara::sidecar::textai_trim_plans
