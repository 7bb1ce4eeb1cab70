/*
 * Feeds JSON bodies to the textai_forms request records and checks what they accept, how a refusal
 * is reported and what is written back. `with` and `segments` build bodies that differ from a good
 * base in chosen places, and `check_rows` runs a table of them through a model's from_json. A row
 * expects either a normal return or one OndaraError whose details give the fault's type and its
 * path from `body`. Tests that need the values themselves call from_json and to_json directly. The
 * tests share no state, so their order does not matter.
 */
#include "ondara_sidecar/text_ai/textai_forms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/repeat_text.hpp"

namespace ondara::sidecar::textai_forms {
namespace {

using test::repeat;

// Takes the body by value, so the caller's base stays as it was and can serve the next row. Calls
// can be nested to change two places.
Json with(Json body, const Json::json_pointer& where, Json value) {
  // Indexing by pointer creates a key that is absent, so the same call adds `/timing_units` to a
  // base without it and replaces `/text` in a base that has it.
  body[where] = std::move(value);
  return body;
}

// Gives list items that are good both as segments and as timing units. For a count of 2 the items
// are id 0 from 0 to 1.5 and id 1 from 1 to 2.5.
Json segments(int count) {
  Json list = Json::array();
  for (int index = 0; index < count; ++index) {
    // The start is an integer and the end a fraction, so each use also passes both number kinds to
    // the time fields.
    list.push_back(Json{{"id", index}, {"start", index}, {"end", index + 1.5}, {"text", "hi"}});
  }
  return list;
}

// One row: a body and either acceptance (empty type) or the one failure it must give at `loc`.
struct Row {
  // Shown by SCOPED_TRACE with a failure, and the only thing that tells which row of a table went
  // wrong.
  std::string label;
  Json body;
  std::string type;  // empty: accepted
  // Left null, the place of the failure is not compared; rows that care about it give the full
  // path, with list positions as numbers.
  Json loc = nullptr;
};

// Runs each row through Model::from_json. Returning or throwing OndaraError picks the branch, and
// the row's type says which was wanted. Another kind of exception is not caught here and fails the
// whole test.
template <class Model>
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      Model::from_json(row.body);
      // Reached only when from_json returned, so a row that names a failure type is reported here
      // as wrongly accepted.
      EXPECT_TRUE(row.type.empty()) << "accepted";
    } catch (const OndaraError& error) {
      // An ASSERT returns from this helper, so an unexpected refusal also leaves the rows after it
      // unchecked. The dumped details show what was refused.
      ASSERT_FALSE(row.type.empty()) << error.details().dump();
      EXPECT_EQ(error.status_code(), 422);
      EXPECT_EQ(error.code(), "invalid_request");
      const Json details = error.details();
      // A row's body must give exactly one problem. This also guards the index 0 used below, so a
      // row with two faults cannot be written in these tables.
      ASSERT_EQ(details.size(), 1U) << details.dump();
      EXPECT_EQ(details[0]["type"], row.type);
      if (!row.loc.is_null()) {
        EXPECT_EQ(details[0]["loc"], row.loc);
      }
    }
  }
}

// Lists the keys in the order the object iterates them, so comparing with a written list checks
// the order as well as the names.
Json keys_of(const Json& object) {
  Json keys = Json::array();
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Limits are tested in pairs, the last accepted size and the first refused one, so a bound that
// moves by one breaks a row.
TEST(TextaiForms, TranscriptEditRequestBounds) {
  // The smallest accepted body: text and at least one segment. The other fields may be left out.
  const Json base{{"text", "hi"}, {"segments", segments(1)}};
  using P = Json::json_pointer;
  // Lengths count characters, not bytes: 40000 times "é" is 80000 bytes in UTF-8 and still passes.
  // Blank text passes too, since nothing is trimmed before the length check. An empty
  // `timing_units` list is fine while an empty `segments` list is not. Start and end are not
  // compared with each other: start 5 with end -1 is accepted.
  check_rows<TranscriptEditAnalysisRequest>({
      {"minimal", base, ""},
      {"one space text", with(base, P("/text"), " "), ""},
      {"empty text", with(base, P("/text"), ""), "string_too_short", {"body", "text"}},
      {"40000 text", with(base, P("/text"), repeat("é", 40000)), ""},
      {"40001 text", with(base, P("/text"), repeat("é", 40001)), "string_too_long"},
      {"no segments", with(base, P("/segments"), Json::array()), "too_short"},
      {"4000 segments", with(base, P("/segments"), segments(4000)), ""},
      {"4001 segments", with(base, P("/segments"), segments(4001)), "too_long"},
      {"segments missing", Json{{"text", "hi"}}, "missing", {"body", "segments"}},
      {"12000 units", with(base, P("/timing_units"), segments(12000)), ""},
      {"12001 units", with(base, P("/timing_units"), segments(12001)), "too_long"},
      {"empty units", with(base, P("/timing_units"), Json::array()), ""},
      {"null units", with(base, P("/timing_units"), nullptr), ""},
      {"segment text empty",
       with(base, P("/segments/0/text"), ""),
       "string_too_short",
       {"body", "segments", 0, "text"}},
      {"segment text blank", with(base, P("/segments/0/text"), "  "), ""},
      {"segment text 4000", with(base, P("/segments/0/text"), repeat("字", 4000)), ""},
      {"segment text 4001", with(base, P("/segments/0/text"), repeat("字", 4001)),
       "string_too_long"},
      {"unit text empty",
       with(with(base, P("/timing_units"), segments(2)), P("/timing_units/1/text"), ""),
       "string_too_short",
       {"body", "timing_units", 1, "text"}},
      {"unit text 4001",
       with(with(base, P("/timing_units"), segments(1)), P("/timing_units/0/text"),
            repeat("a", 4001)),
       "string_too_long"},
      {"segment id float", with(base, P("/segments/0/id"), 1.5), "int_from_float"},
      {"segment start integer", with(base, P("/segments/0/start"), 3), ""},
      {"start after end, negative",
       with(with(base, P("/segments/0/start"), 5), P("/segments/0/end"), -1), ""},
      {"segment start missing",
       Json{{"text", "hi"}, {"segments", {{{"id", 1}, {"end", 1}, {"text", "a"}}}}},
       "missing",
       {"body", "segments", 0, "start"}},
      {"duration 0", with(base, P("/duration_seconds"), 0), ""},
      {"duration null", with(base, P("/duration_seconds"), nullptr), ""},
      {"duration -0.5", with(base, P("/duration_seconds"), -0.5), "greater_than_equal"},
      {"language null", with(base, P("/language"), nullptr), ""},
      {"speaker inside a segment", with(base, P("/segments/0/speaker"), "Ann"), ""},
      {"not an object", Json::array(), "model_type"},
  });
}

// The records convert leniently: an integer field takes an integral float or a whole-number
// text, a number field a numeric text; what does not convert is refused with its own type.
TEST(TextaiForms, TranscriptEditNumbersConvertLeniently) {
  // The inputs are Json so that one column can hold integers, floats, texts and null; the wanted
  // values have the types of the record's fields.
  struct Case {
    Json id, start, end, duration;
    std::int64_t want_id;
    double want_start, want_end;
    // Empty stands for a duration sent as null, which has to stay distinct from a duration of 0.
    std::optional<double> want_duration;
  };
  for (const Case& c : std::vector<Case>{
           {3, 0, 1, nullptr, 3, 0.0, 1.0, std::nullopt},
           {3.0, "1.5", " 2 ", "10", 3, 1.5, 2.0, 10.0},
           {"3", "+0.25", "1e1", "\u00a02.5\u3000", 3, 0.25, 10.0, 2.5},
           {" -7\t", "-1", ".5", "0", -7, -1.0, 0.5, 0.0},
           {-2.0, 4, "5.", 0.5, -2, 4.0, 5.0, 0.5},
       }) {
    const Json body{
        {"text", "hi"},
        {"duration_seconds", c.duration},
        {"segments", {{{"id", c.id}, {"start", c.start}, {"end", c.end}, {"text", "a"}}}}};
    // The rows have no label, so the body itself identifies the failing one.
    SCOPED_TRACE(body.dump());
    const auto request = TranscriptEditAnalysisRequest::from_json(body);
    // Must stop the test on failure, because the next lines index the first segment.
    ASSERT_EQ(request.segments.size(), 1U);
    EXPECT_EQ(request.segments[0].id, c.want_id);
    // Exact comparison of doubles works here because the chosen fractions, such as 0.25 and 1.5,
    // have exact binary forms.
    EXPECT_EQ(request.segments[0].start, c.want_start);
    EXPECT_EQ(request.segments[0].end, c.want_end);
    // Compares optionals: null must give an empty one, while the text "0" must give one that holds
    // 0.0.
    EXPECT_EQ(request.duration_seconds, c.want_duration);
  }
  using P = Json::json_pointer;
  const Json base{{"text", "hi"}, {"segments", segments(1)}};
  // The type tells two failures apart: a text that cannot be read gives a `_parsing` type, and a
  // kind that is not converted, such as a boolean, gives a `_type` one. 9223372036854775808 is one
  // above the largest int64 and is refused, not wrapped. "nan", "inf" and hexadecimal are refused
  // although C's strtod would take them. The text "-0.5" does convert and then fails the lower
  // bound, so the bound applies to the converted value.
  check_rows<TranscriptEditAnalysisRequest>({
      {"id a word", with(base, P("/segments/0/id"), "three"), "int_parsing"},
      {"id with two signs", with(base, P("/segments/0/id"), "+-3"), "int_parsing"},
      {"id hexadecimal", with(base, P("/segments/0/id"), "0x10"), "int_parsing"},
      {"id beyond int64", with(base, P("/segments/0/id"), "9223372036854775808"), "int_parsing"},
      {"id a boolean", with(base, P("/segments/0/id"), true), "int_type"},
      {"start hexadecimal", with(base, P("/segments/0/start"), "0x10"), "float_parsing"},
      {"start not a number", with(base, P("/segments/0/start"), "nan"), "float_parsing"},
      {"start infinite", with(base, P("/segments/0/start"), "inf"), "float_parsing"},
      {"start blank", with(base, P("/segments/0/start"), " "), "float_parsing"},
      {"start a boolean", with(base, P("/segments/0/start"), false), "float_type"},
      {"duration text below 0", with(base, P("/duration_seconds"), "-0.5"), "greater_than_equal"},
  });
}

// Undeclared keys are ignored at both levels, `extra` in the body and `speaker` in the segment,
// and do not come back when the record is written.
TEST(TextaiForms, TranscriptEditRequestReadsAndDrops) {
  const Json body{
      {"text", "hello"},
      {"segments",
       {{{"id", 7}, {"start", 1}, {"end", 2.5}, {"text", "hello"}, {"speaker", "Ann"}}}},
      {"extra", true}};
  const auto request = TranscriptEditAnalysisRequest::from_json(body);
  // Optional fields absent from the body are empty after reading, and to_json writes them as null
  // instead of leaving them out.
  EXPECT_FALSE(request.language);
  EXPECT_FALSE(request.duration_seconds);
  EXPECT_FALSE(request.timestamp_granularity);
  EXPECT_FALSE(request.timing_units);
  ASSERT_EQ(request.segments.size(), 1U);
  // The integer start 1 is held as a double, which is why the written text below has 1.0 while the
  // id stays 7.
  EXPECT_EQ(request.segments[0], (TranscriptEditAnalysisSegmentRequest{
                                     .id = 7, .start = 1.0, .end = 2.5, .text = "hello"}));
  // Written out: every declared key in order, nothing undeclared.
  EXPECT_EQ(
      request.to_json().dump(),
      R"({"text":"hello","language":null,"duration_seconds":null,"timestamp_granularity":null,)"
      R"("segments":[{"id":7,"start":1.0,"end":2.5,"text":"hello"}],"timing_units":null})");
}

// Answers are written with their full set of keys even when most fields were not set, so a reader
// of the JSON can rely on each key being there.
TEST(TextaiForms, TranscriptEditAnswersWriteEveryFieldInOrder) {
  // Only these five fields are set; the values checked after the key list are therefore the
  // record's defaults.
  TranscriptEditSuggestion suggestion{
      .id = "edit_1", .start = 1.0, .end = 2.0, .text = "um", .reason = "filler"};
  const Json written = suggestion.to_json();
  // The order matters here: moving a field in to_json fails this check even when no value changes.
  EXPECT_EQ(keys_of(written),
            (Json{"id", "kind", "action", "segment_ids", "matched_unit_ids", "ambiguous_match",
                  "candidate_spans", "deletion_candidates", "diagnostics", "start", "end", "text",
                  "delete_text", "context_before", "context_after", "keep_text", "reason",
                  "confidence", "needs_review"}));
  EXPECT_EQ(written["kind"], "other");
  EXPECT_EQ(written["action"], "remove");
  // An unset list is written as [], whereas the unset `delete_text` and `confidence` below are
  // written as null.
  EXPECT_EQ(written["segment_ids"], Json::array());
  EXPECT_EQ(written["ambiguous_match"], false);
  EXPECT_TRUE(written["delete_text"].is_null());
  EXPECT_TRUE(written["confidence"].is_null());
  EXPECT_EQ(written["needs_review"], true);

  // The times are given as integers and the nested span leaves out its unit ids, to show how both
  // come out in the span text checked below.
  TranscriptEditDeletionCandidate candidate{.delete_text = "um",
                                            .start = 1,
                                            .end = 2,
                                            .text = "um",
                                            .spans = {{.start = 1, .end = 2, .text = "um"}},
                                            .score = 94};
  EXPECT_EQ(keys_of(candidate.to_json()),
            (Json{"delete_text", "start", "end", "text", "matched_unit_ids", "spans", "diagnostics",
                  "score", "selected", "acceptable", "after_text"}));
  // Compares the dumped text, not the Json value, because 1 and 1.0 are equal as Json numbers and
  // only the text shows that times are written as 1.0.
  EXPECT_EQ(candidate.to_json()["spans"][0].dump(),
            R"({"start":1.0,"end":2.0,"text":"um","matched_unit_ids":[]})");

  // The schema version and source come from the record's own defaults, so an empty answer still
  // identifies itself.
  EXPECT_EQ(TranscriptEditAnalysisResponse{}.to_json().dump(),
            R"({"schema_version":"ondara.transcript_edit_suggestions.v1",)"
            R"("source":"llm_transcript_edit_analysis","suggestions":[]})");
}

// No field is required here, so `{}` is a good body. Leaving a field out differs from sending
// null: `fallback_name` takes null, but `instructions` and `style_tags` refuse it although both
// may be absent.
TEST(TextaiForms, VoiceNameRequestBoundsAndDefaults) {
  using P = Json::json_pointer;
  const Json empty = Json::object();
  // List limits count the entries, and equal entries all count: the twelve tags are twelve times
  // "x".
  check_rows<VoiceNameSuggestionRequest>({
      {"empty object", empty, ""},
      {"2000 instructions", with(empty, P("/instructions"), repeat("é", 2000)), ""},
      {"2001 instructions", with(empty, P("/instructions"), repeat("é", 2001)), "string_too_long"},
      {"1000 sample", with(empty, P("/sample_text"), repeat("a", 1000)), ""},
      {"1001 sample", with(empty, P("/sample_text"), repeat("a", 1001)), "string_too_long"},
      {"12 tags", with(empty, P("/style_tags"), Json(std::vector<std::string>(12, "x"))), ""},
      {"13 tags", with(empty, P("/style_tags"), Json(std::vector<std::string>(13, "x"))),
       "too_long"},
      {"20 names", with(empty, P("/excluded_names"), Json(std::vector<std::string>(20, "x"))), ""},
      {"21 names", with(empty, P("/excluded_names"), Json(std::vector<std::string>(21, "x"))),
       "too_long"},
      {"instructions null", with(empty, P("/instructions"), nullptr), "string_type"},
      {"style_tags null", with(empty, P("/style_tags"), nullptr), "list_type"},
      {"fallback null", with(empty, P("/fallback_name"), nullptr), ""},
  });
  const auto request = VoiceNameSuggestionRequest::from_json(empty);
  // Reading `{}` and default construction must agree, so a default changed in only one of the two
  // paths is caught here.
  EXPECT_EQ(request, VoiceNameSuggestionRequest{});
  EXPECT_EQ(request.to_json().dump(),
            R"({"instructions":"","sample_text":"","language":null,"gender":null,)"
            R"("style_tags":[],"fallback_name":null,"excluded_names":[]})");
  // Checked at compile time: the response cannot be built empty, from a source alone or from names
  // alone. Giving the constructor a default argument that allows one of these stops the build.
  static_assert(!std::is_default_constructible_v<VoiceNameSuggestionResponse>);
  static_assert(!std::is_constructible_v<VoiceNameSuggestionResponse, std::string>);
  static_assert(!std::is_constructible_v<VoiceNameSuggestionResponse, std::vector<std::string>>);
  // The caller supplies the source and the names; the schema version in the written text is filled
  // in by the record.
  const VoiceNameSuggestionResponse answer("llm", {"Nova"});
  EXPECT_EQ(answer.to_json().dump(),
            R"({"schema_version":"ondara.voice_name_suggestions.v1","source":"llm",)"
            R"("names":["Nova"]})");
}

// Covers the consent field, which takes only true, false or null, and the defaults that fill in an
// empty preferences body.
TEST(TextaiForms, PrefsRequestStrictBooleansAndComputedModel) {
  using P = Json::json_pointer;
  const Json empty = Json::object();
  // The consent rows for 1, 0, "true" and "yes" expect `bool_type`, the type given for a wrong
  // kind, so no conversion is tried. An unknown key such as `temperature` is ignored, so a client
  // that still sends it is not refused.
  check_rows<TextaiPrefsRequest>({
      {"empty object", empty, ""},
      {"consent true", with(empty, P("/external_sharing_consent"), true), ""},
      {"consent false", with(empty, P("/external_sharing_consent"), false), ""},
      {"consent null", with(empty, P("/external_sharing_consent"), nullptr), ""},
      {"consent 1", with(empty, P("/external_sharing_consent"), 1), "bool_type"},
      {"consent 0", with(empty, P("/external_sharing_consent"), 0), "bool_type"},
      {"consent 'true'", with(empty, P("/external_sharing_consent"), "true"), "bool_type"},
      {"consent 'yes'", with(empty, P("/external_sharing_consent"), "yes"), "bool_type"},
      {"api_key null", with(empty, P("/api_key"), nullptr), "string_type"},
      {"model_id null", with(empty, P("/model_id"), nullptr), "string_type"},
      {"older client key", with(empty, P("/temperature"), 0.3), ""},
  });
  // These are the values used when a client sends nothing, so changing a default in the record
  // needs a change here too.
  const auto defaults = TextaiPrefsRequest::from_json(empty);
  EXPECT_EQ(defaults.api_key, "");
  EXPECT_FALSE(defaults.clear_api_key);
  EXPECT_EQ(defaults.base_url, "https://api.openai.com/v1");
  EXPECT_EQ(defaults.model_id, "gpt-5.5");
  EXPECT_EQ(defaults.llm_provider, "external");
  EXPECT_EQ(defaults.external_provider, "openai");
  EXPECT_EQ(defaults.onboard_textai_variant, "mlx-community/Qwen3.5-2B-MLX-4bit");
  // Consent is an optional; with no value sent it stays empty, which is not the same as a sent
  // false.
  EXPECT_FALSE(defaults.external_sharing_consent);
  // The field's default and the lookup for "openai" must give the same address, which ties the two
  // places together.
  EXPECT_EQ(defaults.base_url, textai_prefs::default_external_base_url("openai"));
  // Naming another provider does not change the other defaults: with "anthropic" and nothing else,
  // the model and base URL are still the ones an empty body gets.
  const auto anthropic = TextaiPrefsRequest::from_json(Json{{"external_provider", "anthropic"}});
  EXPECT_EQ(anthropic.model_id, "gpt-5.5");
  EXPECT_EQ(anthropic.base_url, "https://api.openai.com/v1");
  EXPECT_EQ(LLMTestRequest::from_json(empty).language, "en");
}

// Checks the text limits of the request, then the layout of a filled response.
TEST(TextaiForms, SpeechScriptRecords) {
  using P = Json::json_pointer;
  const Json base{{"text", "hi"}};
  // The limit again counts characters: 20000 times "字" is 60000 bytes in UTF-8 and passes. Three
  // blanks pass as well, since only an empty text is too short.
  check_rows<SpeechScriptAnalysisRequest>({
      {"only text", base, ""},
      {"empty text", with(base, P("/text"), ""), "string_too_short"},
      {"20000", with(base, P("/text"), repeat("字", 20000)), ""},
      {"20001", with(base, P("/text"), repeat("字", 20001)), "string_too_long"},
      {"blank", with(base, P("/text"), "   "), ""},
      {"language null", with(base, P("/language"), nullptr), ""},
  });
  // Starts from the defaults, so schema version and source are already set and only the two lists
  // are filled.
  SpeechScriptAnalysisResponse answer;
  answer.speakers = {{.id = "speaker_1", .display_name = "A"},
                     {.id = "speaker_2", .display_name = "B"}};
  // The first and third block name the same speaker; they must remain separate blocks, which the
  // size of 3 below confirms.
  answer.blocks = {{.id = "block_1", .speaker_id = "speaker_1", .text = "x"},
                   {.id = "block_2", .speaker_id = "speaker_2", .text = "y"},
                   {.id = "block_3", .speaker_id = "speaker_1", .text = "z"}};
  const Json written = answer.to_json();
  EXPECT_EQ(keys_of(written), (Json{"schema_version", "source", "speakers", "blocks"}));
  // The role kind was not set above, so this is the speaker record's default.
  EXPECT_EQ(written["speakers"][0]["role_kind"], "character");
  EXPECT_EQ(written["blocks"].size(), 3U);
}

// Values of the wrong kind, at any depth, are refused at their own place.
TEST(TextaiForms, WrongKindsAreRefusedWhereTheyStand) {
  using P = Json::json_pointer;
  // Two segments, so that a fault placed at index 1 shows that the reported position is the item's
  // own and not simply 0.
  const Json transcript{{"text", "hi"}, {"segments", segments(2)}};
  // The path starts at "body" and goes down by key and list position: a number in place of the
  // second segment gives ["body", "segments", 1], and a bad id in the first gives ["body",
  // "segments", 0, "id"]. An item that is not an object is reported once, at the item, and not
  // once for each field it lacks. Null in a required field is a wrong kind, while an absent one is
  // `missing`.
  check_rows<TranscriptEditAnalysisRequest>({
      {"text a number", with(transcript, P("/text"), 5), "string_type", {"body", "text"}},
      {"text null", with(transcript, P("/text"), nullptr), "string_type", {"body", "text"}},
      {"text missing", Json{{"segments", segments(1)}}, "missing", {"body", "text"}},
      {"language a number",
       with(transcript, P("/language"), 5),
       "string_type",
       {"body", "language"}},
      {"duration a word",
       with(transcript, P("/duration_seconds"), "soon"),
       "float_parsing",
       {"body", "duration_seconds"}},
      {"duration a list",
       with(transcript, P("/duration_seconds"), Json::array()),
       "float_type",
       {"body", "duration_seconds"}},
      {"granularity a list",
       with(transcript, P("/timestamp_granularity"), Json::array()),
       "string_type",
       {"body", "timestamp_granularity"}},
      {"segments an object",
       with(transcript, P("/segments"), Json::object()),
       "list_type",
       {"body", "segments"}},
      {"segments null",
       with(transcript, P("/segments"), nullptr),
       "list_type",
       {"body", "segments"}},
      {"segment a number",
       with(transcript, P("/segments/1"), 5),
       "model_type",
       {"body", "segments", 1}},
      {"segment id a decimal text",
       with(transcript, P("/segments/0/id"), "1.5"),
       "int_parsing",
       {"body", "segments", 0, "id"}},
      {"segment id an object",
       with(transcript, P("/segments/0/id"), Json::object()),
       "int_type",
       {"body", "segments", 0, "id"}},
      {"segment end a boolean",
       with(transcript, P("/segments/0/end"), true),
       "float_type",
       {"body", "segments", 0, "end"}},
      {"units an object",
       with(transcript, P("/timing_units"), Json::object()),
       "list_type",
       {"body", "timing_units"}},
      {"unit text missing",
       with(transcript, P("/timing_units"),
            Json::array({Json{{"id", 1}, {"start", 0}, {"end", 1}}})),
       "missing",
       {"body", "timing_units", 0, "text"}},
  });
  const Json empty = Json::object();
  // A body that is not an object has no key to point to, so its path is just ["body"]. A single
  // text is not turned into a list of one: "Nova" for `excluded_names` is refused.
  check_rows<VoiceNameSuggestionRequest>({
      {"tag a number",
       with(empty, P("/style_tags"), Json::array({"warm", 1})),
       "string_type",
       {"body", "style_tags", 1}},
      {"names a text",
       with(empty, P("/excluded_names"), "Nova"),
       "list_type",
       {"body", "excluded_names"}},
      {"gender a number", with(empty, P("/gender"), 3), "string_type", {"body", "gender"}},
      {"fallback a list",
       with(empty, P("/fallback_name"), Json::array()),
       "string_type",
       {"body", "fallback_name"}},
      {"sample null",
       with(empty, P("/sample_text"), nullptr),
       "string_type",
       {"body", "sample_text"}},
      {"not an object", Json("Nova"), "model_type", {"body"}},
  });
  // For `clear_api_key`, 2 and "maybe" are of a kind that can convert but have no boolean meaning,
  // so they give `bool_parsing`. A list or null cannot convert at all and gives `bool_type`.
  check_rows<TextaiPrefsRequest>({
      {"base_url null", with(empty, P("/base_url"), nullptr), "string_type", {"body", "base_url"}},
      {"clear_api_key 2",
       with(empty, P("/clear_api_key"), 2),
       "bool_parsing",
       {"body", "clear_api_key"}},
      {"clear_api_key 'maybe'",
       with(empty, P("/clear_api_key"), "maybe"),
       "bool_parsing",
       {"body", "clear_api_key"}},
      {"clear_api_key a list",
       with(empty, P("/clear_api_key"), Json::array({true})),
       "bool_type",
       {"body", "clear_api_key"}},
      {"clear_api_key null",
       with(empty, P("/clear_api_key"), nullptr),
       "bool_type",
       {"body", "clear_api_key"}},
      {"provider a number",
       with(empty, P("/external_provider"), 2),
       "string_type",
       {"body", "external_provider"}},
  });
  // The language here is a plain text with a default, so null is refused; the transcript and
  // speech script requests accept null for theirs.
  check_rows<LLMTestRequest>({
      {"language null", with(empty, P("/language"), nullptr), "string_type", {"body", "language"}},
      {"language zh", with(empty, P("/language"), "zh"), ""},
  });
  // An absent text and a null text are told apart by type, though both are reported at the same
  // path.
  check_rows<SpeechScriptAnalysisRequest>({
      {"text missing", empty, "missing", {"body", "text"}},
      {"text null", Json{{"text", nullptr}}, "string_type", {"body", "text"}},
      {"language a boolean",
       Json{{"text", "x"}, {"language", false}},
       "string_type",
       {"body", "language"}},
  });
}

// Only the sharing consent is strict: clearing the key takes the lenient forms of a boolean.
TEST(TextaiForms, ClearApiKeyTakesTheLenientFormsOfABoolean) {
  struct Case {
    Json value;
    bool cleared;
  };
  // Numbers count by value, so 1 and 1.0 both mean true, and words are matched without regard to
  // case, as "YES" and "Off" show. The refused counterparts, such as 2 and "maybe", are in the
  // test above.
  const std::vector<Case> cases = {
      {true, true},  {false, false},   {1, true},      {0, false},   {1.0, true}, {"yes", true},
      {"YES", true}, {"true", true},   {"True", true}, {"on", true}, {"y", true}, {"1", true},
      {"no", false}, {"false", false}, {"Off", false}, {"0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto request = TextaiPrefsRequest::from_json(Json{{"clear_api_key", c.value}});
    EXPECT_EQ(request.clear_api_key, c.cleared);
    // The flag must also survive the step from the request to the record that save_request
    // returns.
    EXPECT_EQ(request.save_request().clear_api_key, c.cleared);
  }
}

// One refusal lists every problem of the body, in reading order; nothing is read half.
TEST(TextaiForms, EveryProblemOfABodyIsListed) {
  // Four faults in one body: an empty text, an empty segment text, a negative duration and a
  // timing unit that is not an object. The duration stands after the segments here on purpose,
  // because the expected list has it before them.
  const Json body{{"text", ""},
                  {"segments", {{{"id", 1}, {"start", 0}, {"end", 1}, {"text", ""}}}},
                  {"duration_seconds", -1},
                  {"timing_units", Json::array({5})}};
  try {
    TranscriptEditAnalysisRequest::from_json(body);
    // Without this the test would pass silently if the body were accepted.
    ADD_FAILURE() << "accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.status_code(), 422);
    Json places = Json::array();
    for (const Json& problem : error.details()) places.push_back(problem["loc"]);
    // The order is that of the record's declared fields, the same as in to_json, not that of the
    // keys in the body. The paths of three and four parts also keep the outer braces an array: a
    // brace list made only of two-part arrays that start with a text would become a Json object.
    EXPECT_EQ(places, (Json{Json{"body", "text"}, Json{"body", "duration_seconds"},
                            Json{"body", "segments", 0, "text"}, Json{"body", "timing_units", 0}}));
  }
}

// Records built apart never share a default list, and a written record reads back the same.
TEST(TextaiForms, FreshDefaultsAndRoundTrips) {
  // Not const, unlike the second record, because its lists are changed below to see whether the
  // change shows up in the other.
  VoiceNameSuggestionRequest first = VoiceNameSuggestionRequest::from_json(Json::object());
  const VoiceNameSuggestionRequest second = VoiceNameSuggestionRequest::from_json(Json::object());
  first.style_tags.push_back("warm");
  first.excluded_names.push_back("Nova");
  EXPECT_TRUE(second.style_tags.empty());
  EXPECT_TRUE(second.excluded_names.empty());
  // The unset optionals are written as null, so this also needs from_json to take null for them.
  EXPECT_EQ(VoiceNameSuggestionRequest::from_json(first.to_json()), first);

  // Sets each field of the request, so the round trip below covers the filled optionals too.
  const Json body{{"text", "大家好"},        {"language", "zh"},
                  {"duration_seconds", 12},  {"timestamp_granularity", "unit"},
                  {"segments", segments(2)}, {"timing_units", segments(3)}};
  const auto request = TranscriptEditAnalysisRequest::from_json(body);
  // Sent as the integer 12 and held as a double, which is also what the written record gives back.
  EXPECT_EQ(request.duration_seconds, 12.0);
  // Has to stop the test on failure, since the next line dereferences the optional.
  ASSERT_TRUE(request.timing_units);
  EXPECT_EQ(request.timing_units->size(), 3U);
  EXPECT_EQ(TranscriptEditAnalysisRequest::from_json(request.to_json()), request);
  EXPECT_EQ(LLMTestRequest::from_json(LLMTestRequest{.language = "zh"}.to_json()).language, "zh");
}

}  // namespace
}  // namespace ondara::sidecar::textai_forms
