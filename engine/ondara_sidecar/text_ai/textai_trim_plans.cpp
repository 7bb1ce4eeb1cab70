/*
 * Turns a transcript into reviewable deletion suggestions with a single chat call.
 * analyze_transcript_edits drops blank segments, joins the rest into sentence windows for the
 * prompt, parses the reply as JSON and hands its plans to _normalize_transcript_edit_plans. There
 * a plan's segment ids are resolved back to source text, and _ground_deletion_plan_candidate
 * compares that text with the model's result to obtain deletion ranges, times and diagnostics. A
 * plan that fails on its own is skipped, while an empty transcript, a failed call or a reply
 * without a plan list ends the whole analysis with an error.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_set>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans_timing.hpp"

namespace ondara::sidecar::textai_trim_plans {

const std::string_view kDeletionPlanSystemPrompt =
    "You are Ondara's transcript editor for spoken-video cleanup. Review timestamped transcript "
    "segments and propose conservative deletion-only cleanup plans that make the spoken sentence "
    "sound more natural and fluent. Return strict JSON only.";

namespace {

constexpr int TRANSCRIPT_EDIT_LLM_TIMEOUT = 600;
// Measured on the joined surface text of a window, separators included, not on the sum of its
// segment texts. A single segment longer than this still gets a window of its own.
constexpr std::size_t ANALYSIS_WINDOW_MAX_CHARS = 180;
constexpr double ANALYSIS_WINDOW_MAX_DURATION_SECONDS = 30.0;
constexpr double ANALYSIS_WINDOW_MAX_GAP_SECONDS = 1.5;
// Counted in code points, not bytes, so Chinese and English payloads are cut at the same number of
// characters.
constexpr std::size_t TRANSCRIPT_EDIT_DEBUG_LOG_MAX_CHARS = 12000;
// A plan over more source text than one segment may hold is not compared at all: the
// longest-block comparison costs the square of the text and more, and one plan over a whole
// 40,000-character transcript held the analysis for 80 s of CPU, past every client's wait.
constexpr std::size_t kPlanMaxSourceChars = 4000;

using textai_forms::TranscriptEditAnalysisRequest;
using textai_forms::TranscriptEditCandidateSpan;
using textai_forms::TranscriptEditDeletionCandidate;
using textai_forms::TranscriptEditSuggestion;

// The keys named here are a contract with the parsing code: "plans", "s", "r" and "why" are read
// back by _normalize_transcript_edit_plans and its helpers, so a renamed key has to change in both
// places. The text opens with a blank line to part it from the hints and ends with the transcript
// heading, directly under which the window lines are appended.
constexpr std::string_view kInstructions =
    "\n\n"
    R"PROMPT(Review these timestamped semantic analysis windows and return conservative deletion-only cleanup plans for spoken-video cleanup.

Each transcript line may join nearby original timeline segments into a fuller spoken sentence. The bracketed values are the original source segment ids; use only those original integer ids.

Goal:
- keep the spoken meaning
- improve natural fluency
- use deletion only: no rewriting, paraphrasing, reordering, or insertion
- prefer one conservative sentence-level edit over many tiny deletions

Return JSON only in this shape:
{
  "plans": [
    {
      "s": [12, 13],
      "r": "这个功能特别好用",
      "why": "Delete the abandoned false start and keep the cleaner continuation."
    }
  ]
}

Rules:
- Use only original source segment ids that appear inside the transcript line brackets.
- s is the list of original source segment ids for the sentence window you are editing.
- r is the full sentence-level result after deletions are applied.
- why must be one short reason in the same language as the transcript.
- Return exactly one plan for a sentence window only when cleanup is clearly beneficial; otherwise omit that window.
- r must be obtainable by deleting text from the source once or multiple times. No inserted words, no paraphrasing, no rewriting.
- Prefer conservative plans. If the source is already natural enough, omit that sentence window.
- Do not return alternate versions for the same sentence window.
- Distinguish accidental restart from meaningful emphasis. Keep emphasis when deleting it would flatten the intended speech.
- Do not remove useful content, arguments, examples, or clarifications.
- Do not invent timestamps or text that does not appear in the source window.
- r and why must be single-line JSON strings.

Example:
Source: "大家好，欢迎大家，嗯，欢迎大家来到今天这期视频。"
Good result_text: "大家好，欢迎大家来到今天这期视频。"
Reason: remove the abandoned partial attempt and keep the fuller restart.

Transcript:
)PROMPT";

constexpr const char* kRetryPlanSchema =
    "Retry with a model that follows the transcript cleanup plan schema.";
constexpr const char* kTranscribeFirst = "Transcribe media first, then analyze edit suggestions.";

[[noreturn]] void raise_plain(const char* code, const char* message, const char* suggestion) {
  throw OndaraError({.code = code, .message = message, .suggestion = suggestion});
}

// Shared by analyze_transcript_edits and _normalize_transcript_edit_plans, so that a reply without
// a plan list gives the same code and message whichever of the two notices it.
[[noreturn]] void raise_missing_plans() {
  raise_plain("transcript_edit_llm_invalid_json",
              "Text AI transcript edit analysis is missing plans.", kRetryPlanSchema);
}

// Backslash and single quote get a backslash in front, and a newline becomes the two characters
// \n, which keeps a multi-line error message on one log line. For example, it's becomes 'it\'s'.
std::string python_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Returns a pointer into the object, valid only while that object lives unchanged. A value that is
// not an object gives nullptr just like a missing key, so callers can pass unchecked model output.
// A key that is present with a JSON null gives a non-null pointer to that null.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Unlike member, this copies the value and makes a missing key and an explicit null look the same,
// which is enough for the debug payloads.
Json member_or_null(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr ? *value : Json();
}

// Rethrows the stored exception to learn its type. Handlers are tried from top to bottom, so
// std::exception has to stay below the specific types, or it would catch them first and label them
// all RuntimeError.
std::string error_repr(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError& error) {
    return "OndaraError(" + python_quote(error.message()) + ")";
  } catch (const nlohmann::json::type_error& error) {
    return "TypeError(" + python_quote(error.what()) + ")";
  } catch (const std::out_of_range& error) {
    return "IndexError(" + python_quote(error.what()) + ")";
  } catch (const std::invalid_argument& error) {
    return "ValueError(" + python_quote(error.what()) + ")";
  } catch (const std::bad_alloc& error) {
    return "MemoryError(" + python_quote(error.what()) + ")";
  } catch (const std::exception& error) {
    return "RuntimeError(" + python_quote(error.what()) + ")";
  } catch (...) {
    return "Exception('unknown error')";
  }
}

// Accepts surrounding whitespace, at most one sign and then ASCII digits: " +12 " gives 12 and
// "-7" gives -7, while "", "+", "+-5" and "1.0" give nothing.
std::optional<std::int64_t> parse_integer_text(std::string_view raw) {
  const std::string text = unicode_text::strip(raw);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // std::from_chars takes a leading minus but no plus, hence the sign is stripped above and only a
  // minus is put back. Converting with the minus attached also lets the smallest int64 value
  // through, whose magnitude alone would overflow.
  const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  // A number outside the int64 range is reported through the error code and becomes "no id"
  // instead of a wrapped value.
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) {
    return std::nullopt;
  }
  return value;
}

// Model output may spell an id as 12, 12.0 or "12", and all three give 12. Fractions such as 12.5,
// booleans, nulls, lists and objects give nothing.
std::optional<std::int64_t> segment_id_of(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  // Has to come before the is_number_integer test, which is also true for unsigned values: a
  // number above the int64 maximum would otherwise be converted without the range check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^63 is the first double past the int64 range.
    if (!std::isfinite(number) || std::floor(number) != number ||
        number < -9.223372036854775808e18 || number >= 9.223372036854775808e18) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) return parse_integer_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::string format_seconds(double seconds) { return fmt::format("{:.2f}", seconds); }

// The fallback covers an absent value, an empty one and one that is blank after stripping, so the
// prompt does not show an empty hint.
std::string hint(const std::optional<std::string>& value, const char* fallback) {
  const std::string text = value && !value->empty() ? unicode_text::strip(*value) : fallback;
  return text.empty() ? fallback : text;
}

// The length of the segments' surface text, counted without building it.
std::size_t surface_length(const std::vector<std::int64_t>& ids,
                           const std::map<std::int64_t, TrimSegment>& segments_by_id) {
  // A separator is counted between non-blank texts unless enough of the segments contain a CJK
  // character. The threshold is half the number of ids, rounded down, but at least 1. With four
  // non-blank segments it is 2: one CJK segment still means three separators, two CJK segments
  // mean none. The ids must exist in the map, since at() throws otherwise;
  // _normalize_transcript_edit_segment_ids has already filtered them.
  std::size_t total = 0;
  std::size_t texts = 0;
  std::size_t cjk_units = 0;
  for (const std::int64_t id : ids) {
    const TextView text = trim(segments_by_id.at(id).text);
    if (std::any_of(text.begin(), text.end(), detail::_is_cjk_character)) ++cjk_units;
    if (text.empty()) continue;
    total += text.size();
    ++texts;
  }
  const bool spaced = ids.empty() || cjk_units < std::max<std::size_t>(1, ids.size() / 2);
  return total + (spaced && texts > 1 ? texts - 1 : 0);
}

// The units whose time overlaps the segments' span, in order: the only ones the timing of a
// plan's deletions looks at.
std::vector<TrimSegment> units_under(const std::vector<TrimSegment>& segments,
                                     const std::vector<TrimSegment>& units) {
  // The segments must not be empty, because front() is read at once. The span runs from the
  // earliest start to the latest end, so it also covers the time between segments that are not
  // neighbours, and units lying there are kept too.
  double start = segments.front().start;
  double end = segments.front().end;
  for (const TrimSegment& segment : segments) {
    start = std::min(start, segment.start);
    end = std::max(end, segment.end);
  }
  std::vector<TrimSegment> under;
  for (const TrimSegment& unit : units) {
    // Both comparisons are strict, so a unit that merely touches the span is left out. For a span
    // of 3.5 to 6.0, a unit from 3.2 to 3.5 is dropped and one from 5.9 to 6.4 is kept.
    if (unit.end > start && unit.start < end) under.push_back(unit);
  }
  return under;
}

std::optional<std::string> encode_optional(const std::optional<Text>& text) {
  return text ? std::optional<std::string>(encode(*text)) : std::nullopt;
}

}  // namespace

// The braces fill TrimSegment by position, so the order id, start, end, text matters. Text is
// decoded here once, and the window sizes and deletion offsets later on are counted in decoded
// characters.
TrimSegment to_trim_segment(const textai_forms::TranscriptEditAnalysisSegmentRequest& segment) {
  return {segment.id, segment.start, segment.end, decode(segment.text)};
}

namespace detail {

// Looks at the last character after trimming and nothing else. A full stop followed by a closing
// quote therefore does not count as the end of a sentence, while trailing spaces do no harm.
bool _transcript_edit_segment_has_terminal_punctuation(TextView text) {
  const TextView trimmed = trim(text);
  if (trimmed.empty()) return false;
  return TextView(U".?!\u3002\uFF1F\uFF01").find(trimmed.back()) != TextView::npos;
}

// An empty window accepts whatever comes next, so even an oversized segment finds a place. The
// limits are strict: a gap of exactly 1.5 seconds still joins. A window starting at 0.0 refuses a
// segment that ends at 31.0, as 31.0 exceeds 30.0. The text length comes last because it needs a
// joined copy of the window.
bool _transcript_edit_should_start_new_analysis_window(const std::vector<TrimSegment>& window,
                                                       const TrimSegment& next) {
  if (window.empty()) return false;
  const TrimSegment& first = window.front();
  const TrimSegment& last = window.back();
  if (_transcript_edit_segment_has_terminal_punctuation(last.text)) return true;
  if (next.start - last.end > ANALYSIS_WINDOW_MAX_GAP_SECONDS) return true;
  if (next.end - first.start > ANALYSIS_WINDOW_MAX_DURATION_SECONDS) return true;
  // The candidate window is joined in full rather than adding up lengths, because joining may put
  // separators between the texts.
  std::vector<TrimSegment> grown = window;
  grown.push_back(next);
  return detail::_transcript_edit_source_surface_text(grown).size() > ANALYSIS_WINDOW_MAX_CHARS;
}

// One greedy pass in input order: a segment goes into the current window or opens the next, and no
// window is revisited. Blank segments are skipped, so their ids do not show up in the prompt, and
// the gap is measured between the non-blank neighbours.
std::vector<std::vector<TrimSegment>> _transcript_edit_analysis_windows(
    const std::vector<TrimSegment>& segments) {
  std::vector<std::vector<TrimSegment>> windows;
  std::vector<TrimSegment> current;
  for (const TrimSegment& segment : segments) {
    if (trim(segment.text).empty()) continue;
    if (!current.empty() && _transcript_edit_should_start_new_analysis_window(current, segment)) {
      windows.push_back(std::move(current));
      // A moved-from vector is valid but its content is unspecified; clear() makes it certainly
      // empty before the next segment is added.
      current.clear();
    }
    current.push_back(segment);
  }
  // The loop stores a window only when a later segment opens a new one, so the last window has to
  // be added here.
  if (!current.empty()) windows.push_back(std::move(current));
  return windows;
}

std::string _format_transcript_edit_analysis_window(const std::vector<TrimSegment>& window) {
  std::string ids;
  double start = window.empty() ? 0.0 : window.front().start;
  double end = window.empty() ? 0.0 : window.front().end;
  for (const TrimSegment& segment : window) {
    ids += (ids.empty() ? "" : ",") + std::to_string(segment.id);
    // Taking the minimum and maximum keeps the printed range right even if the segments are not in
    // time order. An empty window prints 0.00s for both ends.
    start = std::min(start, segment.start);
    end = std::max(end, segment.end);
  }
  return "[" + ids + "] (" + format_seconds(start) + "s - " + format_seconds(end) + "s) " +
         encode(detail::_transcript_edit_source_surface_text(window));
}

std::string _transcript_edit_deletion_plan_prompt(const TranscriptEditAnalysisRequest& request,
                                                  const std::vector<TrimSegment>& segments) {
  const std::string language = hint(request.language, "auto");
  std::string lines;
  for (const std::vector<TrimSegment>& window : _transcript_edit_analysis_windows(segments)) {
    if (!lines.empty()) lines += '\n';
    lines += _format_transcript_edit_analysis_window(window);
  }
  const std::string duration =
      request.duration_seconds ? format_seconds(*request.duration_seconds) + "s" : "unknown";
  const std::string granularity = hint(request.timestamp_granularity, "segment");
  std::string prompt = "Language hint: " + language;
  prompt += "\nTranscript duration: " + duration;
  prompt += "\n\nTimestamp granularity: " + granularity;
  prompt += kInstructions;
  // The lines must directly follow the instructions, which end with the transcript heading.
  prompt += lines;
  return prompt;
}

// A missing or null "s" gives an empty list, on which the caller skips the plan. With 12 and 13
// known, [13, "12", 13, 99] gives 13, 12: the string is converted, the repeat dropped and the
// unknown 99 ignored. The order matters, since the caller joins the source text in it.
std::vector<std::int64_t> _normalize_transcript_edit_segment_ids(
    const Json& item, const std::map<std::int64_t, TrimSegment>& segments_by_id) {
  const Json* raw = member(item, "s");
  if (raw == nullptr || raw->is_null()) return {};
  std::vector<std::int64_t> normalized;
  std::unordered_set<std::int64_t> seen;
  const auto add = [&](const Json& value) {
    const std::optional<std::int64_t> id = segment_id_of(value);
    if (!id || !segments_by_id.contains(*id)) return;
    if (seen.insert(*id).second) normalized.push_back(*id);
  };
  if (raw->is_array()) {
    for (const Json& value : *raw) add(value);
  } else {
    add(*raw);
  }
  return normalized;
}

Text _summarize_candidate_spans(const std::vector<TranscriptEditCandidateSpan>& candidate_spans) {
  std::vector<Text> texts;
  texts.reserve(candidate_spans.size());
  for (const TranscriptEditCandidateSpan& span : candidate_spans)
    texts.push_back(decode(span.text));
  return summarize_pieces(texts);
}

// Each range is a half-open pair of offsets into source_text and is timed on its own; the results
// are then merged into one suggestion. Besides a result that cannot be reached by deleting, one
// that deletes nothing also gives no value.
std::optional<GroundedDeletion> _ground_deletion_plan_candidate(
    TextView source_text, TextView result_text, const std::vector<TrimSegment>& resolved_segments,
    const std::vector<TrimSegment>& timing_units, const std::string& timestamp_granularity) {
  const std::optional<RangeList> deletion_ranges =
      _derive_deletion_ranges_from_result_text(source_text, result_text);
  if (!deletion_ranges || deletion_ranges->empty()) return std::nullopt;
  GroundedDeletion grounded;
  for (const Range& range : *deletion_ranges) {
    const TextView delete_text = source_text.substr(range.start, range.end - range.start);
    const detail::ContextAnchors anchors =
        detail::_deletion_context_anchors(source_text, range.start, range.end);
    const TimingMatch timing =
        _resolve_transcript_edit_timing(resolved_segments, timing_units, timestamp_granularity,
                                        Text(delete_text), anchors.before, anchors.after);
    for (const std::int64_t id : timing.matched_unit_ids) {
      // Two deletions can fall on the same unit. The linear search keeps ids unique while
      // preserving the order in which they were first matched, which a set would lose.
      if (std::find(grounded.matched_unit_ids.begin(), grounded.matched_unit_ids.end(), id) ==
          grounded.matched_unit_ids.end()) {
        grounded.matched_unit_ids.push_back(id);
      }
    }
    if (timing.ambiguous_match) grounded.ambiguous_match = true;
    // The diagnostics judge a deletion by what stands before and after it, so the source is split
    // around the range: for range 4 to 6, the first 4 characters and everything from offset 6.
    for (const std::string& code : _delete_text_candidate_diagnostics(
             source_text.substr(0, range.start), source_text.substr(range.end), delete_text)) {
      add_unique(grounded.diagnostics, code);
    }
    grounded.candidate_spans.push_back(
        TranscriptEditCandidateSpan{.start = timing.start,
                                    .end = timing.end,
                                    .text = encode(detail::_display_delete_surface(delete_text)),
                                    .matched_unit_ids = timing.matched_unit_ids});
  }
  // The ranges are also scored together as one edit, because single deletions say little about how
  // the whole remaining sentence reads.
  const PlanSimulation simulated =
      _simulate_sentence_plan_candidate(source_text, *deletion_ranges, result_text);
  for (const std::string& code : simulated.diagnostics) add_unique(grounded.diagnostics, code);
  Text summary = detail::_summarize_candidate_spans(grounded.candidate_spans);
  // Falls back to the raw ranges when the spans' display texts yield no summary, for example when
  // they are all blank.
  if (summary.empty()) summary = detail::_summarize_deletion_ranges(source_text, *deletion_ranges);
  const Range& first = deletion_ranges->front();
  const detail::ContextAnchors anchors =
      detail::_deletion_context_anchors(source_text, first.start, first.end);
  // front() is valid because the ranges are not empty and the loop added one span for each. The
  // result is the envelope of the spans: deletions at 3.5 to 4.0 and 5.0 to 5.4 give 3.5 to 5.4,
  // which includes the kept speech between them. The exact cuts are in candidate_spans.
  grounded.start = grounded.candidate_spans.front().start;
  grounded.end = grounded.candidate_spans.front().end;
  for (const TranscriptEditCandidateSpan& span : grounded.candidate_spans) {
    grounded.start = std::min(grounded.start, span.start);
    grounded.end = std::max(grounded.end, span.end);
  }
  grounded.display_text = summary;
  grounded.display_delete_text = summary;
  grounded.score = simulated.score;
  // An ambiguous time match overrides a good score: the wording may be fine, but which occurrence
  // to cut is not settled, so the plan is not acceptable and goes to review.
  grounded.acceptable = simulated.acceptable && !grounded.ambiguous_match;
  grounded.requires_review = simulated.requires_review || grounded.ambiguous_match;
  // The anchors belong to the first deletion only, even when the plan has several.
  grounded.context_before = anchors.before;
  grounded.context_after = anchors.after;
  return grounded;
}

bool _transcript_edit_payload_contains_plans(const Json& payload) {
  const Json* plans = member(payload, "plans");
  return plans != nullptr && plans->is_array();
}

Json _normalize_transcript_edit_plans(const Json& payload,
                                      const std::vector<TrimSegment>& source_segments,
                                      const std::vector<TrimSegment>& timing_units,
                                      const std::string& timestamp_granularity) {
  const Json* given = member(payload, "plans");
  // Kept static so that raw_plans can refer either to the payload's own list or to this empty one
  // without copying. A missing or null "plans" thus gives a response with no suggestions, while a
  // truthy value of another type raises.
  static const Json kNoPlans = Json::array();
  const Json& raw_plans = given != nullptr && json_text::truthy(*given) ? *given : kNoPlans;
  if (!raw_plans.is_array()) raise_missing_plans();
  std::map<std::int64_t, TrimSegment> segments_by_id;
  // If two segments share an id, the later one replaces the earlier.
  for (const TrimSegment& segment : source_segments) segments_by_id[segment.id] = segment;

  textai_forms::TranscriptEditAnalysisResponse response;
  std::set<std::string> seen_ids;
  std::size_t sentence_index = 0;
  for (const Json& plan : raw_plans) {
    // Advanced before any plan can be skipped, so it stays the 1-based position in the model's
    // list. If the first two plans are dropped, the third still asks for the id edit_3 and is
    // logged as index 3.
    ++sentence_index;
    if (!plan.is_object()) continue;
    // The try block sits inside the loop so that one malformed plan costs one suggestion, not the
    // answer. A suggestion is added to the response as the last step, so a failure leaves no
    // half-filled entry behind.
    try {
      const std::vector<std::int64_t> segment_ids =
          detail::_normalize_transcript_edit_segment_ids(plan, segments_by_id);
      if (segment_ids.empty()) continue;
      const std::size_t source_chars = surface_length(segment_ids, segments_by_id);
      // Checked before the text is joined and compared, as the comparison is the costly part.
      // Exactly 4000 characters still pass. The warning holds the index and the length, not the
      // text.
      if (source_chars > kPlanMaxSourceChars) {
        log::get()->warn("transcript_edit.plan_too_long index={} chars={}", sentence_index,
                         source_chars);
        continue;
      }
      std::vector<TrimSegment> resolved;
      for (const std::int64_t id : segment_ids) resolved.push_back(segments_by_id.at(id));
      const Text source_text = detail::_transcript_edit_source_surface_text(resolved);
      if (source_text.empty()) continue;
      const Json* raw_result = member(plan, "r");
      const std::optional<std::string> result =
          raw_result != nullptr ? textai_shared::optional_clean_string(*raw_result) : std::nullopt;
      if (!result) continue;
      const Text result_text = decode(*result);
      // An unchanged result means there is nothing to delete, so the comparison and timing are
      // spared.
      if (result_text == source_text) continue;
      std::optional<GroundedDeletion> grounded = _ground_deletion_plan_candidate(
          source_text, result_text, resolved, units_under(resolved, timing_units),
          timestamp_granularity);
      if (!grounded) continue;

      const Json* why = member(plan, "why");
      // A reason that is not a string is rendered as text. One that is missing, falsy or blank
      // after stripping is replaced by the default sentence below.
      std::string reason = why != nullptr && json_text::truthy(*why)
                               ? unicode_text::strip(json_text::py_str(*why))
                               : "";
      if (reason.empty()) reason = "Potential cleanup candidate.";
      const std::string display_text = encode(grounded->display_text);
      const std::string display_delete_text = encode(grounded->display_delete_text);

      TranscriptEditDeletionCandidate candidate;
      candidate.delete_text = display_delete_text;
      candidate.start = grounded->start;
      candidate.end = grounded->end;
      candidate.text = display_text;
      // Ids, spans and diagnostics are copied into the candidate because the suggestion below
      // takes the originals by move. The candidate therefore has to be filled first; the other way
      // round it would read moved-from vectors.
      candidate.matched_unit_ids = grounded->matched_unit_ids;
      candidate.spans = grounded->candidate_spans;
      candidate.diagnostics = grounded->diagnostics;
      candidate.score = grounded->score;
      // Set whatever the score says; acceptable carries the verdict separately.
      candidate.selected = true;
      candidate.acceptable = grounded->acceptable;
      candidate.after_text = *result;

      const std::string fallback_id = "edit_" + std::to_string(sentence_index);
      TranscriptEditSuggestion suggestion;
      // The ids handed out so far are passed in, and the new one is recorded right after, so that
      // the next call knows it is taken.
      suggestion.id = textai_shared::normalize_id(fallback_id, fallback_id, seen_ids, "edit");
      seen_ids.insert(suggestion.id);
      suggestion.segment_ids = segment_ids;
      suggestion.matched_unit_ids = std::move(grounded->matched_unit_ids);
      suggestion.ambiguous_match = grounded->ambiguous_match;
      suggestion.candidate_spans = std::move(grounded->candidate_spans);
      suggestion.deletion_candidates.push_back(std::move(candidate));
      suggestion.diagnostics = std::move(grounded->diagnostics);
      suggestion.start = grounded->start;
      suggestion.end = grounded->end;
      suggestion.text = display_text;
      suggestion.delete_text = display_delete_text;
      suggestion.context_before = encode_optional(grounded->context_before);
      suggestion.context_after = encode_optional(grounded->context_after);
      suggestion.keep_text = *result;
      suggestion.reason = std::move(reason);
      suggestion.confidence = std::nullopt;
      suggestion.needs_review = grounded->requires_review || grounded->ambiguous_match;
      response.suggestions.push_back(std::move(suggestion));
    } catch (...) {
      log::get()->warn("transcript_edit.plan_grounding_failed index={} error={}", sentence_index,
                       error_repr(std::current_exception()));
    }
  }
  return response.to_json();
}

std::string render_debug_payload(const Json& payload) {
  std::string rendered;
  if (payload.is_string()) {
    rendered = payload.get<std::string>();
  } else {
    try {
      json_text::Options options;
      options.sort_keys = true;
      options.ensure_ascii = false;
      rendered = json_text::dumps(payload, options);
    } catch (const std::exception&) {
      // Reached when the sorted rendering throws. The replace handler puts a substitute character
      // in place of invalid UTF-8 instead of throwing, so logging does not abort the analysis.
      // Keys then keep their insertion order.
      rendered = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  std::size_t length = 0;
  unicode_text::for_each_code_point(rendered, [&length](char32_t, std::string_view) { ++length; });
  // The marker is added after the cut, so a shortened payload has 12000 characters plus the 14 of
  // the marker. Cutting at code points avoids splitting a multi-byte character.
  if (length > TRANSCRIPT_EDIT_DEBUG_LOG_MAX_CHARS) {
    rendered = unicode_text::truncate_code_points(rendered, TRANSCRIPT_EDIT_DEBUG_LOG_MAX_CHARS) +
               "...<truncated>";
  }
  return rendered;
}

void _log_transcript_edit_debug(std::string_view stage,
                                const std::optional<std::string>& request_id, const Json& payload) {
  // An absent or empty request id is logged as "-", which keeps the field filled. The payload is
  // an argument, not part of the format string, so braces in its JSON are not taken for
  // placeholders.
  log::get()->info("transcript_edit.{} request_id={} payload={}", stage,
                   request_id && !request_id->empty() ? *request_id : "-",
                   render_debug_payload(payload));
}

Json _transcript_edit_plan_debug_payload(const Json& payload) {
  Json debug_plans = Json::array();
  const Json* plans = member(payload, "plans");
  if (plans != nullptr && plans->is_array()) {
    // The limit applies to positions in the list, so entries that are not objects use up some of
    // the 8 and are left out. This runs on the reply before its shape is checked, hence the type
    // tests; without a plan list the result is an empty one.
    for (std::size_t i = 0; i < plans->size() && i < 8; ++i) {
      const Json& plan = (*plans)[i];
      if (!plan.is_object()) continue;
      debug_plans.push_back(Json{{"s", member_or_null(plan, "s")},
                                 {"r", member_or_null(plan, "r")},
                                 {"why", member_or_null(plan, "why")}});
    }
  }
  return Json{{"plans", std::move(debug_plans)}};
}

// Copies a fixed choice of keys from at most 8 suggestions with at most 4 candidates each, which
// bounds the entry count in the log. Keys that are absent show up as null.
Json _transcript_edit_grounded_suggestions_debug_payload(const Json& payload) {
  Json debug_suggestions = Json::array();
  const Json* suggestions = member(payload, "suggestions");
  if (suggestions != nullptr && suggestions->is_array()) {
    for (std::size_t i = 0; i < suggestions->size() && i < 8; ++i) {
      const Json& suggestion = (*suggestions)[i];
      if (!suggestion.is_object()) continue;
      Json debug_candidates = Json::array();
      const Json* candidates = member(suggestion, "deletion_candidates");
      if (candidates != nullptr && candidates->is_array()) {
        for (std::size_t j = 0; j < candidates->size() && j < 4; ++j) {
          const Json& candidate = (*candidates)[j];
          if (!candidate.is_object()) continue;
          Json entry = Json::object();
          for (const char* key :
               {"delete_text", "after_text", "acceptable", "diagnostics", "spans"}) {
            entry[key] = member_or_null(candidate, key);
          }
          debug_candidates.push_back(std::move(entry));
        }
      }
      Json entry = Json::object();
      for (const char* key :
           {"id", "kind", "text", "delete_text", "matched_unit_ids", "diagnostics"}) {
        entry[key] = member_or_null(suggestion, key);
      }
      entry["deletion_candidates"] = std::move(debug_candidates);
      debug_suggestions.push_back(std::move(entry));
    }
  }
  return Json{{"suggestions", std::move(debug_suggestions)}};
}

}  // namespace detail

Json analyze_transcript_edits(const TranscriptEditAnalysisRequest& request,
                              const std::optional<std::string>& request_id,
                              const textai_shared::ChatFunction& chat) {
  // Both emptiness checks run before the chat call, so an unusable request does not reach the
  // model. request.text is used for this check alone; the prompt is built from the segments.
  if (unicode_text::strip(request.text).empty()) {
    raise_plain("empty_transcript", "Transcript text must not be blank.", kTranscribeFirst);
  }
  std::vector<TrimSegment> segments;
  for (const auto& segment : request.segments) {
    TrimSegment decoded = to_trim_segment(segment);
    // The filtered list feeds both the prompt and the id lookup, so a plan naming a blank segment
    // refers to an unknown id, which is then ignored.
    if (!trim(decoded.text).empty()) segments.push_back(std::move(decoded));
  }
  if (segments.empty()) {
    raise_plain("empty_transcript_segments",
                "Transcript edit analysis requires at least one non-empty segment.",
                kTranscribeFirst);
  }
  const Json messages = Json::array(
      {Json{{"role", "system"}, {"content", kDeletionPlanSystemPrompt}},
       Json{{"role", "user"},
            {"content", detail::_transcript_edit_deletion_plan_prompt(request, segments)}}});
  std::string reply;
  try {
    // Thrown inside the try block on purpose: a missing chat function takes the same route as a
    // failed call and reaches raise_text_ai_error with the same code and hint.
    if (!chat) throw std::logic_error("No text AI chat is configured.");
    reply = chat(messages, Json{{"max_tokens", 65536},
                                {"temperature", 0.1},
                                {"disable_thinking", true},
                                {"timeout", TRANSCRIPT_EDIT_LLM_TIMEOUT}});
  } catch (...) {
    textai_shared::raise_text_ai_error(std::current_exception(), "transcript_edit_llm_failed",
                                       "Check Text AI settings, then retry.");
  }
  // Logged before parsing, so the raw reply is on record even when parse_json_object throws.
  detail::_log_transcript_edit_debug("llm_raw", request_id, Json(reply));
  const Json payload = textai_json_repair::parse_json_object(
      reply,
      textai_json_repair::ObjectOptions{
          .invalid_code = "transcript_edit_llm_invalid_json",
          .invalid_shape_message = "Text AI returned an unexpected transcript edit analysis shape.",
          .log_label = "transcript_edit.analysis"});
  detail::_log_transcript_edit_debug("plans", request_id,
                                     detail::_transcript_edit_plan_debug_payload(payload));
  // Stricter than _normalize_transcript_edit_plans, which reads a missing "plans" as no
  // suggestions. Here its absence is an error, whereas an empty list is a valid answer meaning
  // that no cleanup is needed.
  if (!detail::_transcript_edit_payload_contains_plans(payload)) raise_missing_plans();

  std::vector<TrimSegment> timing_units;
  if (request.timing_units && !request.timing_units->empty()) {
    for (const auto& unit : *request.timing_units) timing_units.push_back(to_trim_segment(unit));
  } else {
    // Without separate timing units, the segments serve as their own units, so a deletion can be
    // matched no finer than a segment entry. They are copied because they are still needed as the
    // source below.
    timing_units = segments;
  }
  const std::string granularity =
      request.timestamp_granularity && !request.timestamp_granularity->empty()
          ? *request.timestamp_granularity
          : "segment";
  Json result =
      detail::_normalize_transcript_edit_plans(payload, segments, timing_units, granularity);
  detail::_log_transcript_edit_debug(
      "grounded_suggestions", request_id,
      detail::_transcript_edit_grounded_suggestions_debug_payload(result));
  return result;
}

Json analyze_transcript_edits(const TranscriptEditAnalysisRequest& request,
                              const std::optional<std::string>& request_id) {
  // The local shared_ptr keeps the function alive for the whole call, even if the slot is given
  // another one meanwhile. With nothing installed, an empty ChatFunction is passed on and the
  // other overload reports the error.
  const std::shared_ptr<const textai_shared::ChatFunction> chat =
      textai_shared::task_slots().trim_plans_chat.load();
  return analyze_transcript_edits(request, request_id,
                                  chat ? *chat : textai_shared::ChatFunction{});
}

}  // namespace ondara::sidecar::textai_trim_plans
