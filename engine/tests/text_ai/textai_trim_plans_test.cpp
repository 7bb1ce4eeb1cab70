/*
 * Checks in-process how transcript segments become deletion suggestions, one step at a time and
 * then as a whole. Segments are grouped into windows and written into a prompt; the reply's plans
 * are resolved to known segments, compared with their text and placed on timing units, which gives
 * the suggestion JSON. The later tests run the full analysis with a lambda standing in for the
 * chat call, so the messages, options, call count and error mapping can be observed. Log checks
 * need a LogCapture that is alive before the call under test.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_trim_plans {
namespace {

using textai_forms::TranscriptEditAnalysisRequest;
using textai_forms::TranscriptEditAnalysisSegmentRequest;

// Text is decoded from UTF-8 because lengths and positions in this module count characters, not
// bytes.
TrimSegment seg(std::int64_t id, double start, double end, std::string_view text) {
  return {id, start, end, decode(text)};
}
Text u32(std::string_view utf8) { return decode(utf8); }

// Reducing windows to ids shows both where a break falls and which segments were dropped, since a
// dropped segment's id appears in no window.
std::vector<std::vector<std::int64_t>> window_ids(const std::vector<TrimSegment>& segments) {
  std::vector<std::vector<std::int64_t>> out;
  for (const auto& window : detail::_transcript_edit_analysis_windows(segments)) {
    out.emplace_back();
    for (const TrimSegment& segment : window) out.back().push_back(segment.id);
  }
  return out;
}

using Windows = std::vector<std::vector<std::int64_t>>;

// Each limit is tested on both sides: the value itself stays in the window and the next step past
// it breaks.
TEST(TrimPlansWindows, BreakOnPunctuationPausesSpanAndLength) {
  struct Case {
    const char* name;
    std::vector<TrimSegment> segments;
    Windows windows;
  };
  // Joining Latin texts adds a space that counts towards the length: 90 + 1 + 89 = 180 stays
  // together, while 90 + 1 + 90 = 181 breaks.
  const std::string a90(90, 'a');
  const std::string b89(89, 'b');
  const std::string b90(90, 'b');
  // Split as 100 + 80 this fills the limit of 180 exactly. The pair stays together only because no
  // space is counted between ideographs; with one it would be 181.
  const std::u32string cjk180(180, U'好');
  // The gap runs from one end to the next start, 2.5 - 1 = 1.5, and an overlap makes it negative,
  // which never breaks. The span runs from the window's start, 40.0 - 10 = 30. Only the last
  // character is looked at for a stop, so a closing quote after the full stop keeps the window
  // open. A segment that exceeds the limits alone is kept whole, and blank ones vanish without
  // breaking their neighbours apart.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"blank only", {seg(1, 0, 1, " "), seg(2, 1, 2, "")}, {}},
      {"question closes", {seg(1, 0, 1, "Why?"), seg(2, 1.1, 2, "Because")}, {{1}, {2}}},
      {"ellipsis stays", {seg(1, 0, 1, "Well…"), seg(2, 1.1, 2, "yes")}, {{1, 2}}},
      {"ideographic comma stays", {seg(1, 0, 1, "好、"), seg(2, 1.1, 2, "对")}, {{1, 2}}},
      {"quote after stop stays", {seg(1, 0, 1, "He said \"no.\""), seg(2, 1, 2, "ok")}, {{1, 2}}},
      {"gap of 1.5 stays", {seg(1, 0, 1, "a"), seg(2, 2.5, 3, "b")}, {{1, 2}}},
      {"gap of 1.51 breaks", {seg(1, 0, 1, "a"), seg(2, 2.51, 3, "b")}, {{1}, {2}}},
      {"span of 30 stays", {seg(1, 10, 11, "a"), seg(2, 11, 40.0, "b")}, {{1, 2}}},
      {"span past 30 breaks", {seg(1, 10, 11, "a"), seg(2, 11, 40.01, "b")}, {{1}, {2}}},
      {"180 characters stay", {seg(1, 0, 1, a90), seg(2, 1, 2, b89)}, {{1, 2}}},
      {"181 characters break", {seg(1, 0, 1, a90), seg(2, 1, 2, b90)}, {{1}, {2}}},
      {"180 ideographs stay",
       {seg(1, 0, 1, encode(cjk180.substr(0, 100))), seg(2, 1, 2, encode(cjk180.substr(0, 80)))},
       {{1, 2}}},
      {"long single segment",
       {seg(1, 0, 40, std::string(300, 'x')), seg(2, 40, 41, "y")},
       {{1}, {2}}},
      {"blank between", {seg(1, 0, 1, "a"), seg(2, 1, 1.2, "  "), seg(3, 1.2, 2, "b")}, {{1, 3}}},
      {"overlap stays", {seg(1, 0, 5, "a"), seg(2, 1, 2, "b")}, {{1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(window_ids(c.segments), c.windows) << c.name;

  EXPECT_EQ(detail::_format_transcript_edit_analysis_window(
                {seg(12, 3.5, 4.25, "so um"), seg(13, 4.3, 6.0, "I think")}),
            "[12,13] (3.50s - 6.00s) so um I think");
  // The text is trimmed and times are rounded to two decimals.
  EXPECT_EQ(detail::_format_transcript_edit_analysis_window({seg(7, 0, 1.234, " so we start ")}),
            "[7] (0.00s - 1.23s) so we start");
  // Ids and texts keep the given order, but the times are the smallest start and the largest end,
  // here 1 and 9, so the range is right even for unsorted segments.
  EXPECT_EQ(detail::_format_transcript_edit_analysis_window({seg(2, 5, 9, "b"), seg(1, 1, 3, "a")}),
            "[2,1] (1.00s - 9.00s) b a");
}

// Checks the parts of the user message that vary with the request, and holds the size of the fixed
// instructions around them.
TEST(TrimPlansPrompt, HintsInstructionsAndWindowLines) {
  const std::vector<TrimSegment> segments = {seg(12, 3.5, 4.25, "so um"),
                                             seg(13, 4.3, 6.0, "I think.")};
  const std::string lines = "[12,13] (3.50s - 6.00s) so um I think.";
  struct Case {
    std::optional<std::string> language;
    std::optional<double> duration;
    std::optional<std::string> granularity;
    std::string language_hint, duration_hint, granularity_hint;
  };
  // Absent and blank hints fall back alike, but a duration of 0.0 is a value and is printed, not
  // "unknown". 1.005 prints as 1.00 because the nearest double lies slightly below it.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "auto", "unknown", "segment"},
      {"   ", 0.0, "", "auto", "0.00s", "segment"},
      {" zh ", 93.456, "unit", "zh", "93.46s", "unit"},
      {"", 1.005, "  ", "auto", "1.00s", "segment"},
  };
  for (const Case& c : cases) {
    TranscriptEditAnalysisRequest request;
    request.text = "so um I think.";
    request.language = c.language;
    request.duration_seconds = c.duration;
    request.timestamp_granularity = c.granularity;
    const std::string prompt = detail::_transcript_edit_deletion_plan_prompt(request, segments);
    const std::string head = "Language hint: " + c.language_hint +
                             "\nTranscript duration: " + c.duration_hint +
                             "\n\nTimestamp granularity: " + c.granularity_hint +
                             "\n\nReview these timestamped semantic analysis windows";
    EXPECT_EQ(prompt.substr(0, head.size()), head);
    EXPECT_TRUE(prompt.ends_with("\nTranscript:\n" + lines)) << prompt;
    // Byte sizes can be summed here because these strings are pure ASCII, where one byte is one
    // character.
    const std::size_t variable =
        c.language_hint.size() + c.duration_hint.size() + c.granularity_hint.size() + lines.size();
    // What remains after the variable parts is the fixed instruction text. An edit that changes
    // its length changes this number, so the two have to be updated together.
    EXPECT_EQ(decode(prompt).size() - variable, 2003u);
    // The system prompt travels as a message of its own and must not be repeated in the user
    // message.
    EXPECT_EQ(prompt.find(kDeletionPlanSystemPrompt), std::string::npos);
  }
}

TEST(TrimPlansSegmentIds, LenientIdsOfKnownSegments) {
  std::map<std::int64_t, TrimSegment> known;
  // 14 is known so that a misreading of "-14" or "1_4" as 14 would show up in the result.
  for (const std::int64_t id : {12, 13, 14, 99}) known[id] = seg(id, 0, 1, "x");
  struct Case {
    Json item;
    std::vector<std::int64_t> ids;
  };
  // A bare number counts as a list of one. Repeats are dropped at their second appearance and the
  // order of the reply is kept. 15.5, true and null are not ids, while " 12 " and "+13" are read
  // as 12 and 13. Values beyond the signed 64-bit range, such as 1e300, are skipped rather than
  // converted, and ids outside the known map are ignored.
  const std::vector<Case> cases = {
      {Json::object(), {}},
      {Json{{"s", nullptr}}, {}},
      {Json{{"s", 12}}, {12}},
      {Json::parse(R"({"s": [12, "13", 14.0, 15.5, true, "x", null, 12, 99]})"), {12, 13, 14, 99}},
      {Json::parse(R"({"s": ["12.0", "12abc", "twelve", " 12 ", "+13", "-14", "1_4"]})"), {12, 13}},
      {Json::parse(R"({"s": [7, 8]})"), {}},
      {Json::parse(R"({"s": [1e300, 18446744073709551615, -12]})"), {}},
      {Json::parse(R"({"s": {"a": 12}})"), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::_normalize_transcript_edit_segment_ids(c.item, known), c.ids) << c.item;
}

// A transcript of two Latin segments and one Chinese one, timed per word.
struct Transcript {
  // Id 3 is used twice on purpose of the tests below: a lookup by id finds the later one, "late".
  std::vector<TrimSegment> segments = {
      seg(1, 0.0, 2.0, "so um I think"), seg(2, 2.0, 4.0, "we we went home"),
      seg(3, 4.0, 9.0, "大家好，欢迎大家，嗯，欢迎大家来到今天这期视频。"),
      seg(3, 9.0, 10.0, "late")};
  // Units have their own ids, apart from those of the segments. They cover 0 to 9 s without gaps,
  // so nothing lies under "late" at 9 to 10 s.
  std::vector<TrimSegment> units = {
      seg(10, 0.0, 0.5, "so"),       seg(11, 0.5, 1.0, "um"),
      seg(12, 1.0, 1.5, "I"),        seg(13, 1.5, 2.0, "think"),
      seg(14, 2.0, 2.5, "we"),       seg(15, 2.5, 3.0, "we"),
      seg(16, 3.0, 3.5, "went"),     seg(17, 3.5, 4.0, "home"),
      seg(20, 4.0, 5.0, "大家好，"), seg(21, 5.0, 6.0, "欢迎大家，"),
      seg(22, 6.0, 6.5, "嗯，"),     seg(23, 6.5, 9.0, "欢迎大家来到今天这期视频。")};

  // The granularity is fixed to "segment"; other values are covered by the last test.
  Json normalize(const Json& payload) const {
    return detail::_normalize_transcript_edit_plans(payload, segments, units, "segment");
  }
};

std::vector<std::string> ids_of(const Json& response) {
  std::vector<std::string> ids;
  for (const Json& suggestion : response["suggestions"]) ids.push_back(suggestion["id"]);
  return ids;
}

// Runs ten items through one reply, so that skipped and accepted plans share the same numbering.
TEST(TrimPlansNormalisation, UsablePlansBecomeSuggestions) {
  const Transcript transcript;
  // Skipped in turn: the 7 that is no object, the unknown id 99, the text that equals its segment
  // once trimmed, the plan without "r", the blank "r", the one that adds "we", and "late", which
  // again deletes nothing. The second, eighth and ninth remain.
  const Json response = transcript.normalize(Json::parse(R"({"plans": [
      7,
      {"s": [1], "r": "so I think", "why": "  filler  "},
      {"s": [99], "r": "x"},
      {"s": [1], "r": " so um I think "},
      {"s": [1]},
      {"s": [1], "r": "   "},
      {"s": [1], "r": "so I think we", "why": "adds a word"},
      {"s": [1], "r": "so I think", "why": 7},
      {"s": [1], "r": "so I think", "why": "   "},
      {"s": [3], "r": "late"}
  ]})"));
  EXPECT_EQ(ids_of(response), (std::vector<std::string>{"edit_2", "edit_8", "edit_9"}));
  const Json& first = response["suggestions"][0];
  EXPECT_EQ(first["kind"], "other");
  EXPECT_EQ(first["action"], "remove");
  EXPECT_EQ(first["segment_ids"], Json::array({1}));
  // "um" fills unit 11 completely, so the suggestion takes that unit's 0.5 to 1.0 s.
  EXPECT_EQ(first["matched_unit_ids"], Json::array({11}));
  EXPECT_EQ(first["text"], "um");
  EXPECT_EQ(first["delete_text"], "um");
  EXPECT_EQ(first["context_before"], "so");
  EXPECT_EQ(first["context_after"], "I think");
  EXPECT_EQ(first["keep_text"], "so I think");
  EXPECT_EQ(first["reason"], "filler");
  EXPECT_EQ(first["confidence"], nullptr);
  EXPECT_EQ(first["needs_review"], false);
  EXPECT_DOUBLE_EQ(first["start"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(first["end"].get<double>(), 1.0);
  ASSERT_EQ(first["deletion_candidates"].size(), 1u);
  // The deletion is listed again as the one candidate, and it must agree with the suggestion on
  // the kept text and the spans.
  const Json& candidate = first["deletion_candidates"][0];
  EXPECT_EQ(candidate["selected"], true);
  EXPECT_EQ(candidate["acceptable"], true);
  EXPECT_EQ(candidate["score"], 100);
  EXPECT_EQ(candidate["after_text"], first["keep_text"]);
  EXPECT_EQ(candidate["spans"], first["candidate_spans"]);
  // A "why" that is not a string is turned into text, and a blank one gets the default sentence.
  EXPECT_EQ(response["suggestions"][1]["reason"], "7");
  EXPECT_EQ(response["suggestions"][2]["reason"], "Potential cleanup candidate.");
  // Equal plans give equal suggestions under their own ids.
  Json second = response["suggestions"][1];
  second["id"] = "edit_2";
  second["reason"] = "filler";
  EXPECT_EQ(second, first);
}

// Covers cuts that could be placed in more than one way, cuts inside a word and a plan that spans
// two segments.
TEST(TrimPlansNormalisation, RepeatsRestartsAndAmbiguity) {
  const Transcript transcript;
  // The second plan gives its id as text and drops one letter of "late", which shows that the
  // comparison works on characters. The third joins segments 1 and 2 with a space and makes two
  // separate cuts.
  const Json response = transcript.normalize(Json::parse(R"({"plans": [
      {"s": [2], "r": "we went home"},
      {"s": ["3"], "r": "lat"},
      {"s": [1, 2], "r": "so I think we went home"}
  ]})"));
  ASSERT_EQ(ids_of(response), (std::vector<std::string>{"edit_1", "edit_2", "edit_3"}));
  // "we we": the second "we" goes, found in its own unit by the anchors; what is left, "we"
  // before "went", still reads as a repeat.
  const Json& repeat = response["suggestions"][0];
  EXPECT_EQ(repeat["text"], "we");
  // Being flagged for review does not imply ambiguity: the place is certain here, and the
  // diagnostic alone asks for the review.
  EXPECT_EQ(repeat["ambiguous_match"], false);
  EXPECT_EQ(repeat["diagnostics"], Json::array({"adjacent_repeat_after_delete"}));
  EXPECT_EQ(repeat["needs_review"], true);
  EXPECT_DOUBLE_EQ(repeat["start"].get<double>(), 2.5);
  EXPECT_EQ(repeat["context_before"], "we");
  EXPECT_EQ(repeat["context_after"], "went home");

  // The later segment with id 3 replaced the earlier one; no unit lies under it.
  const Json& restart = response["suggestions"][1];
  EXPECT_EQ(restart["text"], "e");
  EXPECT_EQ(restart["matched_unit_ids"], Json::array());
  EXPECT_EQ(restart["segment_ids"], Json::array({3}));
  // "e" is the fourth letter of "late", yet the start is 9.0 and not 9.75: without a unit the span
  // starts where its segment does.
  EXPECT_DOUBLE_EQ(restart["start"].get<double>(), 9.0);

  const Json& two = response["suggestions"][2];
  // Separate cuts are joined with " + " in the display text, while each keeps its own entry in the
  // spans.
  EXPECT_EQ(two["text"], "um + we");
  ASSERT_EQ(two["candidate_spans"].size(), 2u);
  EXPECT_EQ(two["context_before"], "so");
  // The context is cut by length, so it may end inside a word.
  EXPECT_EQ(two["context_after"], "I think we w");
  // From the start of "um" in its unit to the end of the second "we".
  EXPECT_DOUBLE_EQ(two["start"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(two["end"].get<double>(), 3.0);
  // Only units that a cut touches are listed. Units 12 to 14 lie inside the time range but are not
  // deleted, so the range must not be read as one continuous cut.
  EXPECT_EQ(two["matched_unit_ids"], Json::array({11, 15}));
}

TEST(TrimPlansGrounding, OneOutcomeOverAllRanges) {
  // One coarse unit under both deletions: listed once in the outcome, in each span's own list.
  const std::vector<TrimSegment> segment = {seg(1, 0.0, 4.0, "so um I uh think")};
  const std::vector<TrimSegment> coarse = {seg(7, 0.0, 4.0, "so um I uh think")};
  // The arguments are the original text, the text to keep, the cited segments, the timing units
  // and the granularity. The result is optional, hence the ASSERT before it is used.
  const std::optional<detail::GroundedDeletion> shared = detail::_ground_deletion_plan_candidate(
      u32("so um I uh think"), u32("so I think"), segment, coarse, "segment");
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->candidate_spans.size(), 2u);
  const auto& first = shared->candidate_spans[0];
  const auto& second = shared->candidate_spans[1];
  EXPECT_EQ(first.text, "um");
  EXPECT_EQ(second.text, "uh");
  EXPECT_EQ(first.matched_unit_ids, std::vector<std::int64_t>{7});
  EXPECT_EQ(second.matched_unit_ids, std::vector<std::int64_t>{7});
  EXPECT_EQ(shared->matched_unit_ids, std::vector<std::int64_t>{7});
  // Placed by character inside the unit: the outcome runs from the first span's start to the
  // second span's end.
  EXPECT_LT(first.end, second.start);
  // The text has 16 characters over 4 s. "um" is characters 3 to 5, about 0.75 to 1.25 s, and "uh"
  // is 8 to 10, about 2.0 to 2.5 s.
  EXPECT_DOUBLE_EQ(shared->start, first.start);
  EXPECT_DOUBLE_EQ(shared->end, second.end);
  EXPECT_EQ(shared->display_text, u32("um + uh"));
  EXPECT_EQ(shared->context_before, u32("so"));
  // The context comes from the original text after the first cut, so it still holds "uh", which
  // the second cut removes.
  EXPECT_EQ(shared->context_after, u32("I uh think"));
  EXPECT_TRUE(shared->acceptable);
  EXPECT_FALSE(shared->requires_review);

  // The same words twice under the segment, both framed alike: the clean simulation does not
  // make the deletion acceptable.
  const std::vector<TrimSegment> twice = {seg(1, 0.0, 0.5, "so"), seg(2, 0.5, 1.0, "um"),
                                          seg(3, 1.0, 1.5, "I"),  seg(4, 1.5, 2.0, "think"),
                                          seg(5, 2.0, 2.5, "so"), seg(6, 2.5, 3.0, "um"),
                                          seg(7, 3.0, 3.5, "I"),  seg(8, 3.5, 4.0, "think")};
  // One segment says the phrase once, but its units say it twice, so the words around "um" fit
  // units 2 and 6 equally well.
  const std::vector<TrimSegment> plain = {seg(1, 0.0, 4.0, "so um I think")};
  const std::optional<detail::GroundedDeletion> ambiguous = detail::_ground_deletion_plan_candidate(
      u32("so um I think"), u32("so I think"), plain, twice, "segment");
  ASSERT_TRUE(ambiguous);
  EXPECT_TRUE(ambiguous->ambiguous_match);
  // The score and the diagnostics judge the text that is left, which is clean. Ambiguity is judged
  // apart from them, so a score of 100 alone must not be taken as acceptance.
  EXPECT_EQ(ambiguous->score, 100);
  EXPECT_TRUE(ambiguous->diagnostics.empty());
  EXPECT_FALSE(ambiguous->acceptable);
  EXPECT_TRUE(ambiguous->requires_review);
  // Of two equal matches the earlier one is reported.
  EXPECT_EQ(ambiguous->matched_unit_ids, std::vector<std::int64_t>{2});

  // The same input through the normalisation: an ambiguous deletion is still suggested, but marked
  // for review.
  const Json response = detail::_normalize_transcript_edit_plans(
      Json::parse(R"({"plans": [{"s": [1], "r": "so I think"}]})"), plain, twice, "segment");
  ASSERT_EQ(response["suggestions"].size(), 1u);
  const Json& suggestion = response["suggestions"][0];
  EXPECT_EQ(suggestion["ambiguous_match"], true);
  EXPECT_EQ(suggestion["needs_review"], true);
  EXPECT_EQ(suggestion["deletion_candidates"][0]["acceptable"], false);
  EXPECT_EQ(suggestion["deletion_candidates"][0]["score"], 100);
}

TEST(TrimPlansSummaries, CandidateSpansByTheirTexts) {
  // Only the text of each span is filled in, as the summary is expected to follow from the texts
  // alone.
  const auto summary = [](std::vector<std::string> texts) {
    std::vector<textai_forms::TranscriptEditCandidateSpan> spans;
    for (std::string& text : texts) {
      textai_forms::TranscriptEditCandidateSpan span;
      span.text = std::move(text);
      spans.push_back(std::move(span));
    }
    return encode(detail::_summarize_candidate_spans(spans));
  };
  EXPECT_EQ(summary({}), "");
  // Blank texts are ignored, so spans without text give an empty summary and no stray " + ".
  EXPECT_EQ(summary({" ", ""}), "");
  EXPECT_EQ(summary({" um ", "", "we"}), "um + we");
  // Two texts are shown and the rest are counted: 4 - 2 = 2.
  EXPECT_EQ(summary({"a", "b", "c", "d"}), "a + b + 2 more");
}

TEST(TrimPlansNormalisation, ChineseRestartLiesInItsUnits) {
  Transcript transcript;
  // Dropping the last segment leaves the Chinese one as the only holder of id 3. Otherwise the
  // plan would be compared with "late".
  transcript.segments.pop_back();
  const Json response = transcript.normalize(Json::parse(
      R"({"plans": [{"s": [3], "r": "大家好，欢迎大家来到今天这期视频。", "why": "重复"}]})"));
  ASSERT_EQ(response["suggestions"].size(), 1u);
  const Json& suggestion = response["suggestions"][0];
  EXPECT_EQ(suggestion["text"], "欢迎大家，嗯，");
  EXPECT_EQ(suggestion["needs_review"], false);
  EXPECT_EQ(suggestion["keep_text"], "大家好，欢迎大家来到今天这期视频。");
  // The cut fills units 21 and 22, so the times are their outer edges, 5.0 and 6.5.
  EXPECT_EQ(suggestion["matched_unit_ids"], Json::array({21, 22}));
  EXPECT_DOUBLE_EQ(suggestion["start"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(suggestion["end"].get<double>(), 6.5);
}

// Tells an empty "plans" from a malformed one, for the normalisation and for the stricter check
// that looks for a plans list.
TEST(TrimPlansNormalisation, PlansMemberShapes) {
  const Transcript transcript;
  // Null, false, 0, an empty object and an absent member all count as no plans and give an empty
  // answer, not an error.
  for (const char* body : {R"({"plans": []})", R"({"plans": null})", R"({})", R"({"plans": false})",
                           R"({"plans": {}})", R"({"plans": 0})"}) {
    EXPECT_EQ(transcript.normalize(Json::parse(body)),
              (Json{{"schema_version", "ondara.transcript_edit_suggestions.v1"},
                    {"source", "llm_transcript_edit_analysis"},
                    {"suggestions", Json::array()}}))
        << body;
  }
  // A value that holds something but is no list is refused, so a malformed reply is not mistaken
  // for a transcript without edits.
  for (const char* body : {R"({"plans": {"s": 1}})", R"({"plans": "x"})", R"({"plans": true})"}) {
    try {
      transcript.normalize(Json::parse(body));
      // Reached only when nothing was thrown; without it a silent success would pass.
      ADD_FAILURE() << body;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "transcript_edit_llm_invalid_json");
      EXPECT_EQ(error.message(), "Text AI transcript edit analysis is missing plans.");
    }
  }
  // Here only a list counts. An absent or null member passes the normalisation above but fails
  // this check, which fits the full analysis refusing a reply without plans.
  EXPECT_TRUE(detail::_transcript_edit_payload_contains_plans(Json::parse(R"({"plans": []})")));
  for (const char* body : {R"({})", R"({"plans": null})", R"({"plans": {}})", R"({"plans": 1})"}) {
    EXPECT_FALSE(detail::_transcript_edit_payload_contains_plans(Json::parse(body))) << body;
  }
}

// The length limit applies per plan, so one overlong plan must not discard the rest of the reply.
TEST(TrimPlansNormalisation, OverlongPlansAreSkippedWithAWarning) {
  std::vector<TrimSegment> segments;
  Json all = Json::array();
  for (int id = 1; id <= 5; ++id) {
    // Each text has 900 + 3 = 903 characters. Five of them joined by four spaces make 5 * 903 + 4
    // = 4519, the number in the warning.
    segments.push_back(seg(id, id, id + 1, std::string(900, 'a') + " um"));
    all.push_back(id);
  }
  test::LogCapture log;
  // The first plan cites all five segments and is skipped. The second cites one, at 903
  // characters, and goes through. The same list serves as segments and as timing units.
  const Json response = detail::_normalize_transcript_edit_plans(
      Json{{"plans",
            {{{"s", all}, {"r", "a"}}, {{"s", Json::array({1})}, {"r", std::string(900, 'a')}}}}},
      segments, segments, "segment");
  EXPECT_EQ(ids_of(response), std::vector<std::string>{"edit_2"});
  // The index counts from 1, like the suggestion ids.
  EXPECT_TRUE(log.contains("transcript_edit.plan_too_long index=1 chars=4519"));
}

TEST(TrimPlansDebugLog, RendersCutsAndDigests) {
  // A string payload is logged as it is, without quotes or escapes. Other JSON is written with
  // sorted keys and unescaped Chinese.
  EXPECT_EQ(detail::render_debug_payload(Json("line one\n\"two\"")), "line one\n\"two\"");
  EXPECT_EQ(detail::render_debug_payload(Json{{"b", "大家"}, {"a", {1, 2}}}),
            R"({"a": [1, 2], "b": "大家"})");
  // 12000 characters pass uncut, and one more replaces everything past the limit with the marker.
  const std::string at_limit(12000, 'x');
  EXPECT_EQ(detail::render_debug_payload(Json(at_limit)), at_limit);
  EXPECT_EQ(detail::render_debug_payload(Json(at_limit + "好")), at_limit + "...<truncated>");
  // Each ideograph takes three bytes in UTF-8, so a cut by bytes would leave far fewer characters.
  // The expected size is 12000 kept plus the 14 of the marker.
  std::string cjk;
  for (int i = 0; i < 12001; ++i) cjk += "好";
  EXPECT_EQ(decode(detail::render_debug_payload(Json(cjk))).size(), 12000u + 14u);

  // Eleven items go in and seven come out: the digest is capped, the string is dropped, and only
  // "s", "r" and "why" are copied, with null for an absent "why".
  Json plans = Json::array({"not a plan"});
  for (int i = 0; i < 10; ++i)
    plans.push_back({{"s", Json::array({i})}, {"r", "x"}, {"extra", true}});
  const Json digest = detail::_transcript_edit_plan_debug_payload(Json{{"plans", plans}});
  ASSERT_EQ(digest["plans"].size(), 7u);
  EXPECT_EQ(digest["plans"][0], (Json{{"s", Json::array({0})}, {"r", "x"}, {"why", nullptr}}));
  EXPECT_EQ(detail::_transcript_edit_plan_debug_payload(Json::object()),
            (Json{{"plans", Json::array()}}));
  // A "plans" object is digested as an empty list, so tracing a malformed reply does not throw
  // before the real error is raised.
  EXPECT_EQ(detail::_transcript_edit_plan_debug_payload(Json{{"plans", {{"s", 1}}}}),
            (Json{{"plans", Json::array()}}));

  // Six candidates are cut to four. The 5 beside the suggestion is dropped because it is no
  // object, and absent members are written as null.
  Json candidates = Json::array();
  for (int i = 0; i < 6; ++i) candidates.push_back({{"delete_text", std::to_string(i)}});
  const Json suggestions = detail::_transcript_edit_grounded_suggestions_debug_payload(
      Json{{"suggestions", {{{"id", "edit_1"}, {"deletion_candidates", candidates}}, 5}}});
  ASSERT_EQ(suggestions["suggestions"].size(), 1u);
  const Json& entry = suggestions["suggestions"][0];
  EXPECT_EQ(entry["kind"], nullptr);
  ASSERT_EQ(entry["deletion_candidates"].size(), 4u);
  EXPECT_EQ(entry["deletion_candidates"][3], (Json{{"delete_text", "3"},
                                                   {"after_text", nullptr},
                                                   {"acceptable", nullptr},
                                                   {"diagnostics", nullptr},
                                                   {"spans", nullptr}}));

  test::LogCapture log;
  // An absent id and an empty one are both logged as "-", which keeps the field in place for a
  // search by request id.
  detail::_log_transcript_edit_debug("plans", std::nullopt, Json{{"plans", Json::array()}});
  detail::_log_transcript_edit_debug("llm_raw", std::string(), Json("raw"));
  detail::_log_transcript_edit_debug("llm_raw", std::string("req_1"), Json("raw"));
  EXPECT_TRUE(log.contains(R"(transcript_edit.plans request_id=- payload={"plans": []})"));
  EXPECT_TRUE(log.contains("transcript_edit.llm_raw request_id=- payload=raw"));
  EXPECT_TRUE(log.contains("transcript_edit.llm_raw request_id=req_1 payload=raw"));
}

// Segment i gets id i + 1 and lasts from second i to i + 1. Units, language, duration and
// granularity stay unset, so the fallbacks apply unless a test fills them in.
TranscriptEditAnalysisRequest request_of(const std::string& text,
                                         const std::vector<std::string>& segment_texts) {
  TranscriptEditAnalysisRequest request;
  request.text = text;
  for (std::size_t i = 0; i < segment_texts.size(); ++i) {
    request.segments.push_back(
        TranscriptEditAnalysisSegmentRequest{.id = static_cast<std::int64_t>(i + 1),
                                             .start = static_cast<double>(i),
                                             .end = static_cast<double>(i + 1),
                                             .text = segment_texts[i]});
  }
  return request;
}

// Runs the whole analysis without a network, and checks which failures happen before the chat call
// and which after it.
TEST(TrimPlansAnalysis, OneChatCallAndItsFailures) {
  std::vector<std::pair<Json, Json>> calls;
  std::string answer;
  // The lambda reads the current value of "answer" at each call. It records the call before it may
  // throw, so failed calls are counted too.
  const textai_shared::ChatFunction chat = [&](const Json& messages, const Json& options) {
    calls.emplace_back(messages, options);
    if (answer == "fail") throw textai_client::TextaiClientError("provider broke", 503);
    if (answer == "boom") throw std::runtime_error("socket closed");
    return answer;
  };
  // Only OndaraError is turned into text. Any other exception escapes and fails the test, so a raw
  // error from the chat call cannot pass unnoticed.
  const auto code_of = [&](const TranscriptEditAnalysisRequest& request) -> std::string {
    try {
      analyze_transcript_edits(request, std::nullopt, chat);
    } catch (const OndaraError& error) {
      return error.code() + "|" + std::to_string(error.status_code()) + "|" + error.message();
    }
    return "ok";
  };
  EXPECT_EQ(code_of(request_of(" \n ", {"so um I think"})),
            "empty_transcript|400|Transcript text must not be blank.");
  EXPECT_EQ(code_of(request_of("text", {" ", ""})),
            "empty_transcript_segments|400|Transcript edit analysis requires at least one "
            "non-empty segment.");
  // Both refusals have to come before the chat call, so a blank transcript costs no request.
  EXPECT_TRUE(calls.empty());
  for (const auto& refused : {request_of(" \n ", {"so um I think"}), request_of("text", {" "})}) {
    try {
      analyze_transcript_edits(refused, std::nullopt, chat);
      ADD_FAILURE() << refused.text;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.suggestion(), "Transcribe media first, then analyze edit suggestions.");
    }
  }

  const TranscriptEditAnalysisRequest request = request_of("so um I think", {"so um I think", " "});
  // A client error keeps its own status and message, 503 here. Any other exception becomes a 502
  // with a general message, so "socket closed" does not reach the caller. "[1, 2]" parses as JSON
  // but holds no plans, so it gets the message about plans, not the one about invalid JSON.
  const struct {
    std::string answer, outcome;
  } cases[] = {
      {"fail", "transcript_edit_llm_failed|503|provider broke"},
      {"boom", "transcript_edit_llm_failed|502|Text AI request failed."},
      {"I cannot help.",
       "transcript_edit_llm_invalid_json|400|Text AI response was not valid JSON."},
      {"[1, 2]",
       "transcript_edit_llm_invalid_json|400|Text AI transcript edit analysis is missing "
       "plans."},
      {R"({"plans": {"s": 1}})",
       "transcript_edit_llm_invalid_json|400|Text AI transcript edit analysis is missing plans."},
      {R"({"note": "none"})",
       "transcript_edit_llm_invalid_json|400|Text AI transcript edit analysis is missing plans."},
      {"```json\n{\"plans\": [{\"s\": [1], \"r\": \"so I think\"}]}\n```", "ok"},
      {R"({"plans": []})", "ok"},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_EQ(code_of(request), c.outcome) << c.answer;
  }
  // One call for each case, so neither a failed call nor an unreadable reply is tried again.
  ASSERT_EQ(calls.size(), std::size(cases));
  const auto& [messages, options] = calls.back();
  EXPECT_EQ(options, (Json{{"max_tokens", 65536},
                           {"temperature", 0.1},
                           {"disable_thinking", true},
                           {"timeout", 600}}));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (Json{{"role", "system"}, {"content", kDeletionPlanSystemPrompt}}));
  EXPECT_EQ(messages[1]["role"], "user");
  // The request's second segment is blank, so the transcript ends with the line of the first.
  EXPECT_TRUE(messages[1]["content"].get<std::string>().ends_with(
      "Transcript:\n[1] (0.00s - 1.00s) so um I think"));

  test::LogCapture log;
  answer = R"({"plans": [{"s": [1], "r": "so I think", "why": "填充词"}]})";
  const Json result = analyze_transcript_edits(request, std::string("req_7"), chat);
  ASSERT_EQ(result["suggestions"].size(), 1u);
  // The raw reply is logged unchanged with "s" first. The parsed plans in the next check have
  // their keys sorted, so the two lines differ in order.
  EXPECT_TRUE(log.contains("transcript_edit.llm_raw request_id=req_7 payload=" + answer));
  EXPECT_TRUE(log.contains(
      R"(transcript_edit.plans request_id=req_7 payload={"plans": [{"r": "so I think", "s": [1], "why": "填充词"}]})"));
  // Only the start of the line is compared, so later members of the entry are not pinned here.
  EXPECT_TRUE(log.contains(
      "transcript_edit.grounded_suggestions request_id=req_7 payload="
      R"({"suggestions": [{"delete_text": "um", "deletion_candidates": [{"acceptable": true, )"));
}

// Without timing units the segments time the deletion; the granularity reaches the timing as
// given, and only an exact "unit" keeps a unit's own boundaries.
TEST(TrimPlansAnalysis, TimingUnitsAndGranularityFallBacks) {
  // The reply is the same for each case, so differences in the result come from the units and the
  // granularity alone.
  const textai_shared::ChatFunction chat = [](const Json&, const Json&) {
    return std::string(R"({"plans": [{"s": [1], "r": "so I think"}]})");
  };
  // Four words of a quarter second each: "um" is a whole unit, so its own edges, 0.25 and 0.5,
  // time the cut.
  const std::vector<TranscriptEditAnalysisSegmentRequest> words = {
      {.id = 10, .start = 0.0, .end = 0.25, .text = "so"},
      {.id = 11, .start = 0.25, .end = 0.5, .text = "um"},
      {.id = 12, .start = 0.5, .end = 0.75, .text = "I"},
      {.id = 13, .start = 0.75, .end = 1.0, .text = "think"}};
  using Units = std::optional<std::vector<TranscriptEditAnalysisSegmentRequest>>;
  // "um" is characters 3 to 5 of the 13 of segment 1, which runs from 0 to 1 s.
  const double um_start = 3.0 / 13;
  const double um_end = 5.0 / 13;
  // An empty list of units acts like none, and the segment itself becomes unit 1. With "unit" its
  // boundaries are kept, so the cut grows to the full 0 to 1 s. " unit " with spaces is not the
  // same value, so the cut is placed by character.
  const struct {
    const char* name;
    Units units;
    std::optional<std::string> granularity;
    std::int64_t unit_id;
    double start, end;
  } cases[] = {
      {"no units, no granularity", std::nullopt, std::nullopt, 1, um_start, um_end},
      {"empty units, empty granularity", Units(std::in_place), "", 1, um_start, um_end},
      {"no units, unit granularity", std::nullopt, "unit", 1, 0.0, 1.0},
      {"granularity passed untrimmed", std::nullopt, " unit ", 1, um_start, um_end},
      {"word units", words, std::nullopt, 11, 0.25, 0.5},
  };
  for (const auto& c : cases) {
    TranscriptEditAnalysisRequest request = request_of("so um I think", {"so um I think"});
    request.timing_units = c.units;
    request.timestamp_granularity = c.granularity;
    const Json result = analyze_transcript_edits(request, std::nullopt, chat);
    ASSERT_EQ(result["suggestions"].size(), 1u) << c.name;
    const Json& suggestion = result["suggestions"][0];
    EXPECT_EQ(suggestion["matched_unit_ids"], Json::array({c.unit_id})) << c.name;
    EXPECT_DOUBLE_EQ(suggestion["start"].get<double>(), c.start) << c.name;
    EXPECT_DOUBLE_EQ(suggestion["end"].get<double>(), c.end) << c.name;
  }
}

}  // namespace
}  // namespace ondara::sidecar::textai_trim_plans
