/*
 * Feeds JSON bodies to the `from_json` readers of the speech, segment, voice and media request
 * models and checks the record, the rendered JSON or the validation failure that comes back. Most
 * limits sit in tables of rows: `with` derives a body from a small valid one by changing a single
 * key, and `check_rows` passes it to the model under test. Refused bodies go through `refusal`,
 * which checks the shared error envelope and hands back the list of failures. Rendering tests
 * compare key order as well as values, so reordering a model's fields breaks them. The last test
 * is apart from the rest: it builds a record in code and parses no JSON.
 */
#include "ondara_sidecar/speech/schemas.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/repeat_text.hpp"

namespace ondara::sidecar::schemas {
namespace {

using Json = nlohmann::ordered_json;

using test::repeat;

// The body with `key` set (or removed when `value` is "<omit>").
Json with(Json body, const std::string& key, Json value) {
  // The marker is compared as a JSON string, so numbers, nulls and lists never match it. The price
  // is that no test can set a field to the literal text "<omit>". `body` is taken by value, so the
  // shared constants stay unchanged.
  if (value == "<omit>") {
    body.erase(key);
  } else {
    // Replacing a key keeps its place in the ordered object, while a new key goes to the end. Only
    // the top level is reached; a nested field needs its whole parent object passed as the value.
    body[key] = std::move(value);
  }
  return body;
}

// The details of the 422 failure `read` raises for `body`; fails the test when it accepts.
Json refusal(const std::function<void(const Json&)>& read, const Json& body) {
  // Only OndaraError is caught. Another exception type leaves this function and fails the test
  // through gtest, so a reader that leaks a raw JSON library error is noticed.
  try {
    read(body);
  } catch (const OndaraError& error) {
    // These four checks are non-fatal, so the details are still returned and compared by the
    // caller even when the envelope is wrong.
    EXPECT_EQ(error.code(), "invalid_request");
    EXPECT_EQ(error.message(), "Request validation failed.");
    EXPECT_EQ(error.status_code(), 422);
    EXPECT_EQ(error.type(), "invalid_request_error");
    return error.details();
  }
  ADD_FAILURE() << "accepted: " << body.dump();
  // The empty array gives callers a value to compare after a wrongly accepted body; a size check
  // such as the one in `check_rows` then stops before indexing into it.
  return Json::array();
}

// One row: a body and either acceptance (empty type) or the one failure it must give.
struct Row {
  std::string label;
  Json body;
  std::string type;  // empty: accepted
  // Null means the location is not compared. Rows give it where the path itself matters, such as a
  // nested field or a list index, and leave it out where the failure type is enough.
  Json loc = nullptr;
};

// Each refused row must give exactly one failure, so a body that breaks two rules at once does not
// belong here unless the model is meant to report just one of them. The function has to return
// void, because ASSERT_EQ leaves it with a bare return.
template <class Model>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // Without the label a failed check would point at the same line for all rows, with nothing to
    // tell which body caused it.
    SCOPED_TRACE(row.label);
    if (row.type.empty()) {
      // Acceptance means no exception and nothing more. The parsed record is dropped, so defaults
      // and stored values need their own tests.
      EXPECT_NO_THROW(Model::from_json(row.body));
      continue;
    }
    const Json details = refusal([](const Json& body) { Model::from_json(body); }, row.body);
    // Fatal because the next lines read entry 0. A wrong count ends the whole table, so rows after
    // it are not run; the dumped details show what was reported instead.
    ASSERT_EQ(details.size(), 1U) << details.dump();
    EXPECT_EQ(details[0]["type"], row.type);
    if (!row.loc.is_null()) {
      EXPECT_EQ(details[0]["loc"], row.loc);
    }
    // The wording is left open here; the exact texts are pinned by the test on failure texts
    // further down.
    EXPECT_TRUE(details[0]["msg"].is_string());
  }
}

// Returns the names as an array in the object's own order. Comparing two such arrays therefore
// checks order too, which a comparison by lookup would not.
Json keys_in(const Json& object) {
  Json keys = Json::array();
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The entries carry no `id`, so the segment model generates one for each and a list of any length
// passes the uniqueness check. The default text is nonempty, which keeps the text check quiet
// while the list length is tested.
Json items(int count, const std::string& text = "line") {
  Json list = Json::array();
  for (int index = 0; index < count; ++index) list.push_back({{"text", text}});
  return list;
}

// ---- speech ----

const Json kSpeech = {{"input", "hello"}};

TEST(SpeechRequestModel, InputOnlyGivesDefaultsAndRendersEveryFieldInOrder) {
  const auto request = SpeechRequest::from_json(kSpeech);
  EXPECT_EQ(request.model, "qwen3-tts");
  EXPECT_EQ(request.voice, "default");
  EXPECT_EQ(request.response_format, "wav");
  EXPECT_EQ(request.speed, 1.0);
  EXPECT_FALSE(request.skip_history);
  EXPECT_TRUE(request.persist_artifact);
  // The optionals are tested for presence, not for content: one that held 0 or an empty string
  // would count as set and fail here.
  EXPECT_FALSE(request.model_ref || request.voice_asset_id || request.instructions ||
               request.language || request.temperature || request.top_p ||
               request.repetition_penalty || request.steps || request.cfg_scale || request.pace ||
               request.exaggeration || request.text_cleanup);
  // A full text comparison pins three things together: the field order, that unset optionals are
  // written as null instead of being left out, and that `speed` keeps its decimal point as 1.0.
  EXPECT_EQ(request.to_json().dump(),
            R"({"model":"qwen3-tts","model_ref":null,"input":"hello","voice":"default",)"
            R"("voice_asset_id":null,"response_format":"wav","speed":1.0,"instructions":null,)"
            R"("language":null,"temperature":null,"top_p":null,"repetition_penalty":null,)"
            R"("steps":null,"cfg_scale":null,"skip_history":false,"persist_artifact":true,)"
            R"("pace":null,"exaggeration":null,"text_cleanup":null})");
  // The names passed to `to_json` are left out of the output. The full record has 19 fields, so
  // leaving out two gives 17.
  EXPECT_EQ(request.to_json({"persist_artifact", "skip_history"}).size(), 17U);
  EXPECT_FALSE(request.to_json({"persist_artifact"}).contains("persist_artifact"));
}

// Pairs of rows sit on both sides of a limit: `speed` takes 0.5 and refuses 0.49, `steps` takes 64
// and refuses 65. When a limit is changed, both rows of the pair have to move with it.
TEST(SpeechRequestModel, FieldBoundariesAndTypes) {
  const Json s = kSpeech;
  // Text length counts code points, not bytes: 20000 "é" take 40000 bytes and 20000 "😀" take
  // 80000, and both pass. Types are strict. `speed` accepts the integer 2, but `steps` refuses
  // 10.0 although it is whole, and 18446744073709551615 gives int_type, not less_than_equal. Null
  // passes for `temperature` and `model_ref`, which may be unset, but not for `speed` or `model`,
  // which have a default value.
  check_rows<SpeechRequest>({
      {"empty input", with(s, "input", ""), "string_too_short", {"body", "input"}},
      {"missing input", with(s, "input", "<omit>"), "missing", {"body", "input"}},
      {"null input", with(s, "input", nullptr), "string_type"},
      {"one space", with(s, "input", " "), ""},
      {"20000 ascii", with(s, "input", repeat("a", 20000)), ""},
      {"20001 ascii", with(s, "input", repeat("a", 20001)), "string_too_long"},
      {"20000 two-byte", with(s, "input", repeat("é", 20000)), ""},
      {"20000 four-byte", with(s, "input", repeat("😀", 20000)), ""},
      {"20001 four-byte", with(s, "input", repeat("😀", 20001)), "string_too_long"},
      {"input number", with(s, "input", 5), "string_type"},
      {"speed 0.5", with(s, "speed", 0.5), ""},
      {"speed 2", with(s, "speed", 2), ""},
      {"speed 0.49", with(s, "speed", 0.49), "greater_than_equal", {"body", "speed"}},
      {"speed 2.01", with(s, "speed", 2.01), "less_than_equal"},
      {"speed null", with(s, "speed", nullptr), "float_type"},
      {"speed text", with(s, "speed", "1.0"), "float_type"},
      {"temperature null", with(s, "temperature", nullptr), ""},
      {"temperature 1.5", with(s, "temperature", 1.5), ""},
      {"temperature 1.51", with(s, "temperature", 1.51), "less_than_equal"},
      {"top_p 0.09", with(s, "top_p", 0.09), "greater_than_equal"},
      {"repetition_penalty 2.0", with(s, "repetition_penalty", 2.0), ""},
      {"repetition_penalty 0.99", with(s, "repetition_penalty", 0.99), "greater_than_equal"},
      {"steps 4", with(s, "steps", 4), ""},
      {"steps 64", with(s, "steps", 64), ""},
      {"steps 3", with(s, "steps", 3), "greater_than_equal"},
      {"steps 65", with(s, "steps", 65), "less_than_equal"},
      {"steps 10.5", with(s, "steps", 10.5), "int_type"},
      {"steps 10.0", with(s, "steps", 10.0), "int_type"},
      {"steps true", with(s, "steps", true), "int_type"},
      {"steps huge", with(s, "steps", 18446744073709551615ULL), "int_type"},
      {"cfg_scale 0", with(s, "cfg_scale", 0.0), ""},
      {"cfg_scale 4", with(s, "cfg_scale", 4.0), ""},
      {"cfg_scale 4.01", with(s, "cfg_scale", 4.01), "less_than_equal"},
      {"pace 1", with(s, "pace", 1.0), ""},
      {"pace -0.01", with(s, "pace", -0.01), "greater_than_equal"},
      {"exaggeration 0.25", with(s, "exaggeration", 0.25), ""},
      {"exaggeration 0.24", with(s, "exaggeration", 0.24), "greater_than_equal"},
      {"instructions 1000", with(s, "instructions", repeat("ü", 1000)), ""},
      {"instructions 1001", with(s, "instructions", repeat("ü", 1001)), "string_too_long"},
      {"instructions empty", with(s, "instructions", ""), ""},
      {"skip_history 1", with(s, "skip_history", 1), "bool_type"},
      {"persist_artifact text", with(s, "persist_artifact", "true"), "bool_type"},
      {"persist_artifact null", with(s, "persist_artifact", nullptr), "bool_type"},
      {"model null", with(s, "model", nullptr), "string_type", {"body", "model"}},
      {"model_ref null", with(s, "model_ref", nullptr), ""},
      {"any model text", with(s, "model", "no-such-model"), ""},
      {"body array", Json::array({kSpeech}), "model_type", {"body"}},
      {"body text", Json("input"), "model_type", {"body"}},
  });
}

// One body with four failures shows that reading goes on after the first. The order follows the
// model's fields, not the body: `input` is absent from the body and still comes first, and the
// nested cleanup failure comes last.
TEST(SpeechRequestModel, CollectsEveryFieldFailureInFieldOrder) {
  const Json body = {{"speed", 3.0}, {"steps", 3}, {"text_cleanup", {{"fix_abbreviations", 0}}}};
  const Json details = refusal([](const Json& b) { SpeechRequest::from_json(b); }, body);
  ASSERT_EQ(details.size(), 4U) << details.dump();
  EXPECT_EQ(details[0],
            Json({{"loc", {"body", "input"}}, {"msg", "Field required"}, {"type", "missing"}}));
  EXPECT_EQ(details[1]["loc"], Json({"body", "speed"}));
  // The bound is printed in the type of its field: 2.0 for the floating point `speed`, 4 for the
  // integer `steps` on the next line.
  EXPECT_EQ(details[1]["msg"], "Input should be less than or equal to 2.0");
  EXPECT_EQ(details[2]["msg"], "Input should be greater than or equal to 4");
  // A nested failure is not wrapped in one for its parent. It joins the same flat list, with the
  // parent's name added to the path.
  EXPECT_EQ(details[3]["loc"], Json({"body", "text_cleanup", "fix_abbreviations"}));
  EXPECT_EQ(details[3]["msg"], "Input should be a valid boolean");
}

// Clients may see these texts, so they are compared word for word. Each body breaks one rule,
// which lets the size check demand a single failure before the text is read.
TEST(SpeechRequestModel, FailureTextsFollowOneScheme) {
  const std::vector<std::pair<Json, std::string>> rows = {
      {with(kSpeech, "input", 1), "Input should be a valid string"},
      {with(kSpeech, "input", ""), "String should have at least 1 character"},
      {with(kSpeech, "instructions", repeat("i", 1001)),
       "String should have at most 1000 characters"},
      {with(kSpeech, "speed", 0.1), "Input should be greater than or equal to 0.5"},
      {with(kSpeech, "steps", 1.0), "Input should be a valid integer"},
      {with(kSpeech, "pace", "x"), "Input should be a valid number"},
      {with(kSpeech, "skip_history", "no"), "Input should be a valid boolean"},
      {with(kSpeech, "text_cleanup", 1), "Input should be a valid object"},
  };
  for (const auto& [body, msg] : rows) {
    const Json details = refusal([](const Json& b) { SpeechRequest::from_json(b); }, body);
    ASSERT_EQ(details.size(), 1U);
    EXPECT_EQ(details[0]["msg"], msg);
  }
  const Json too_many =
      refusal([](const Json& b) { SpeechSegmentRequest::from_json(b); }, {{"items", items(201)}});
  // The list message names the actual length as well as the limit, unlike the string messages
  // above, which give the limit alone.
  EXPECT_EQ(too_many[0]["msg"], "List should have at most 200 items after validation, not 201");
  const Json literal =
      refusal([](const Json& b) { MediaEditTranscriptSegmentRequest::from_json(b); },
              {{"id", 1}, {"start", 0}, {"end", 1}, {"timing_origin", "word"}});
  // A closed set of words is spelled out in the message, so adding or renaming a timing origin
  // changes this text too.
  EXPECT_EQ(literal[0]["msg"], "Input should be 'model', 'estimated' or 'mixed'");
}

TEST(SpeechRequestModel, UnknownKeysAreDropped) {
  // The misspelt `sped` holds 9, far above the limit of 2.0 for `speed`. It passes because an
  // undeclared key is never matched to a field, so a client's typing error shows up as a default
  // value and not as a failure.
  const auto request =
      SpeechRequest::from_json({{"input", "x"}, {"sped", 9}, {"text_cleanup", {{"extra", true}}}});
  const Json rendered = request.to_json();
  EXPECT_FALSE(rendered.contains("sped"));
  // Dropping works at the nested level as well: `extra` is gone, and the three declared cleanup
  // fields are rendered although none of them was sent.
  EXPECT_EQ(keys_in(rendered["text_cleanup"]),
            Json({"normalize_spacing", "fix_abbreviations", "strip_reference_numbers"}));
}

// Three inputs, two meanings: leaving the key out or sending null gives no cleanup record, while
// an empty object gives a record filled with its own defaults. Code that treats `{}` like null
// would turn off two cleanups that are on by default. An empty list is refused and not read as an
// empty object.
TEST(SpeechRequestModel, TextCleanupNullOmittedOrEmpty) {
  EXPECT_FALSE(SpeechRequest::from_json(kSpeech).text_cleanup);
  EXPECT_FALSE(SpeechRequest::from_json(with(kSpeech, "text_cleanup", nullptr)).text_cleanup);
  const auto cleanup =
      SpeechRequest::from_json(with(kSpeech, "text_cleanup", Json::object())).text_cleanup;
  // Fatal, since the lines below dereference the optional.
  ASSERT_TRUE(cleanup);
  EXPECT_TRUE(cleanup->normalize_spacing);
  EXPECT_TRUE(cleanup->fix_abbreviations);
  EXPECT_FALSE(cleanup->strip_reference_numbers);
  check_rows<SpeechRequest>({
      {"cleanup list",
       with(kSpeech, "text_cleanup", Json::array()),
       "model_type",
       {"body", "text_cleanup"}},
  });
}

// Rendering writes unset optionals as null, so the equality also proves that the reader takes null
// for each of them and turns it back into unset. A field that rendered null but refused it would
// break stored or forwarded requests.
TEST(SpeechRequestModel, RoundTripsAndRechecksCodeBuiltRecords) {
  const Json body = {{"input", "héllo"},
                     {"model", "kokoro"},
                     {"steps", 8},
                     {"temperature", 0.7},
                     {"text_cleanup", {{"strip_reference_numbers", true}}}};
  const auto request = SpeechRequest::from_json(body);
  EXPECT_EQ(SpeechRequest::from_json(request.to_json()), request);
  // On a record within the limits `validated` gives back an equal one, so it can be put around a
  // value without changing it.
  EXPECT_EQ(validated(request), request);
  // Filling the members directly bypasses `from_json`, so no limit has been applied yet.
  // `validated` is what raises the failure for the empty `input`.
  SpeechRequest built;
  built.input = "";
  EXPECT_THROW(validated(built), OndaraError);
}

TEST(SpeechStreamRequestModel, AddsStreamFlagsAfterTheSpeechFields) {
  const auto request = SpeechStreamRequest::from_json(kSpeech);
  EXPECT_TRUE(request.stream);
  EXPECT_FALSE(request.preview_only);
  const Json keys = keys_in(request.to_json());
  // The 19 speech fields come first, at positions 0 to 18, so the two flags land at 19 and 20.
  // Adding a speech field shifts all three numbers here.
  EXPECT_EQ(keys.size(), 21U);
  EXPECT_EQ(keys[19], "stream");
  EXPECT_EQ(keys[20], "preview_only");
  // The last row shows that the speech limits still apply in the stream model, and the null row
  // that `stream` may be left out but not set to null.
  check_rows<SpeechStreamRequest>({
      {"preview_only true", with(kSpeech, "preview_only", true), ""},
      {"stream null", with(kSpeech, "stream", nullptr), "bool_type", {"body", "stream"}},
      {"speed still checked", with(kSpeech, "speed", 0.1), "greater_than_equal"},
  });
}

// ---- segments ----

const Json kSegments = {{"items", items(1)}};

// Replaces the whole list; the single default entry of `kSegments` is not kept. Callers pass a
// JSON array, or a deliberately wrong value.
Json segments_with_items(Json item_list) { return with(kSegments, "items", std::move(item_list)); }

TEST(SpeechSegmentRequestModel, DefaultsAndRenderedOrder) {
  const auto request = SpeechSegmentRequest::from_json(kSegments);
  EXPECT_TRUE(request.export_options.create_manifest);
  EXPECT_FALSE(request.export_options.create_merged_audio);
  EXPECT_FALSE(request.export_options.create_zip);
  EXPECT_EQ(request.export_options.crossfade_ms, 50);
  EXPECT_TRUE(request.export_options.normalize_audio);
  EXPECT_TRUE(request.regenerate_item_ids.empty());
  // Unset metadata is an empty object and not null, which is why it renders as `{}` below while
  // the other unset item fields render as null.
  EXPECT_TRUE(request.items[0].metadata.is_object() && request.items[0].metadata.empty());
  const Json rendered = request.to_json();
  // The order is not that of the single speech request: `language` and `instructions` come before
  // `response_format`, and the two nested parts, `items` and `export`, close the list. The member
  // is called `export_options` in code but `export` in JSON, since `export` is a C++ keyword.
  EXPECT_EQ(keys_in(rendered), Json({"model",
                                     "model_ref",
                                     "voice",
                                     "voice_asset_id",
                                     "language",
                                     "instructions",
                                     "response_format",
                                     "speed",
                                     "temperature",
                                     "top_p",
                                     "repetition_penalty",
                                     "steps",
                                     "cfg_scale",
                                     "pace",
                                     "exaggeration",
                                     "skip_history",
                                     "persist_artifact",
                                     "persist_segment_artifacts",
                                     "idempotency_key",
                                     "reuse_job_id",
                                     "regenerate_item_ids",
                                     "text_cleanup",
                                     "items",
                                     "export"}));
  EXPECT_EQ(rendered["items"][0].dump(),
            R"({"id":null,"speaker_id":null,"text":"line","voice":null,"voice_asset_id":null,)"
            R"("language":null,"instructions":null,"output_name":null,"metadata":{}})");
  EXPECT_EQ(rendered["export"].dump(),
            R"({"create_manifest":true,"create_merged_audio":false,"create_zip":false,)"
            R"("crossfade_ms":50,"normalize_audio":true})");
  EXPECT_EQ(SpeechSegmentRequest::from_json(rendered), request);
}

TEST(SpeechSegmentRequestModel, FieldBoundaries) {
  const Json s = kSegments;
  // Puts the item under test second, after a plain one, so the expected path holds index 1. An
  // index stuck at 0 would otherwise go unnoticed. `text` is written after the caller's fields, so
  // rows name just the field they test.
  const auto item = [](Json fields) {
    fields["text"] = "line";
    return segments_with_items(Json::array({Json{{"text", "first"}}, fields}));
  };
  // The list limits are 1 to 200 entries for `items`. Limits on ids also count characters: 80 "я"
  // pass although they take 160 bytes. `export` may be left out but not null. The row with 201
  // regenerate entries would break the reference rule too, since "x" names no item, yet it reports
  // the length alone.
  check_rows<SpeechSegmentRequest>({
      {"no items", with(s, "items", "<omit>"), "missing", {"body", "items"}},
      {"empty items", with(s, "items", Json::array()), "too_short", {"body", "items"}},
      {"items object", with(s, "items", Json::object()), "list_type"},
      {"200 items", segments_with_items(items(200)), ""},
      {"201 items", segments_with_items(items(201)), "too_long"},
      {"item not object", segments_with_items({1}), "model_type", {"body", "items", 0}},
      {"item empty text",
       segments_with_items(items(1, "")),
       "string_too_short",
       {"body", "items", 0, "text"}},
      {"item text 20000 non-ascii", segments_with_items(items(1, repeat("ß", 20000))), ""},
      {"item id empty", item({{"id", ""}}), "string_too_short", {"body", "items", 1, "id"}},
      {"item id 80", item({{"id", repeat("я", 80)}}), ""},
      {"item id 81", item({{"id", repeat("я", 81)}}), "string_too_long"},
      {"speaker_id empty", item({{"speaker_id", ""}}), "string_too_short"},
      {"speaker_id 81", item({{"speaker_id", repeat("x", 81)}}), "string_too_long"},
      {"output_name 120", item({{"output_name", repeat("x", 120)}}), ""},
      {"output_name 121", item({{"output_name", repeat("x", 121)}}), "string_too_long"},
      {"metadata list", item({{"metadata", Json::array()}}), "dict_type"},
      {"metadata any values", item({{"metadata", {{"n", {1, 2}}, {"k", nullptr}}}}), ""},
      {"crossfade 0", with(s, "export", {{"crossfade_ms", 0}}), ""},
      {"crossfade 200", with(s, "export", {{"crossfade_ms", 200}}), ""},
      {"crossfade 201",
       with(s, "export", {{"crossfade_ms", 201}}),
       "less_than_equal",
       {"body", "export", "crossfade_ms"}},
      {"export null", with(s, "export", nullptr), "model_type", {"body", "export"}},
      {"idempotency_key empty", with(s, "idempotency_key", ""), "string_too_short"},
      {"idempotency_key 128", with(s, "idempotency_key", repeat("k", 128)), ""},
      {"idempotency_key 129", with(s, "idempotency_key", repeat("k", 129)), "string_too_long"},
      {"reuse_job_id 120", with(s, "reuse_job_id", repeat("j", 120)), ""},
      {"reuse_job_id 121", with(s, "reuse_job_id", repeat("j", 121)), "string_too_long"},
      {"regenerate entry not text",
       with(s, "regenerate_item_ids", {3}),
       "string_type",
       {"body", "regenerate_item_ids", 0}},
      {"regenerate 201", with(s, "regenerate_item_ids", Json(std::vector<std::string>(201, "x"))),
       "too_long"},
      {"speed 3", with(s, "speed", 3.0), "less_than_equal"},
  });
}

// These rules compare several fields with each other, so they run on the whole body once its
// fields have passed. Their failures carry the bare path "body" and the type value_error, and a
// single one is reported even when two rules are broken.
TEST(SpeechSegmentRequestModel, ItemIdCheckRunsInOrderAfterFieldChecks) {
  const Json no_id = {{"text", "a"}};
  const auto named = [](const std::string& id) { return Json{{"text", "a"}, {"id", id}}; };
  // The first item has no id and is therefore counted as "item_001", which the second one claims
  // explicitly. Checking the given ids alone would miss this clash.
  const Json dup = segments_with_items({no_id, named("item_001")});
  struct CheckRow {
    std::string label;
    Json body;
    std::string message;  // empty: accepted
  };
  // Ids are compared with case, so "A" and "a" may stand together. A generated id can be named for
  // regeneration, and naming it twice is fine. `kSegments` has one item, so "item_002" refers to
  // nothing. `persist_segment_artifacts` alone passes because `persist_artifact` defaults to true.
  // The last row breaks uniqueness and the reference rule together and expects the uniqueness
  // message, which fixes the order of the two checks.
  const std::vector<CheckRow> rows = {
      {"two generated ids", segments_with_items({no_id, no_id}), ""},
      {"explicit id equals generated", dup, "Segment ids must be unique, including generated ids"},
      {"same explicit id", segments_with_items({named("a"), named("a")}),
       "Segment ids must be unique, including generated ids"},
      {"case differs", segments_with_items({named("A"), named("a")}), ""},
      {"regenerate generated id",
       with(segments_with_items(Json::array({no_id})), "regenerate_item_ids",
            {"item_001", "item_001"}),
       ""},
      {"regenerate unknown id", with(kSegments, "regenerate_item_ids", {"item_002"}),
       "regenerate_item_ids must reference requested items"},
      {"segment artifacts without artifact",
       with(with(kSegments, "persist_segment_artifacts", true), "persist_artifact", false),
       "persist_segment_artifacts requires persist_artifact"},
      {"segment artifacts with default artifact",
       with(kSegments, "persist_segment_artifacts", true), ""},
      {"duplicates before bad regenerate", with(dup, "regenerate_item_ids", {"nope"}),
       "Segment ids must be unique, including generated ids"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Both models must give the same answer for a body, so each row runs twice. The trace holds
    // the row's label but not which of the two was running.
    for (const bool streamed : {false, true}) {
      const auto read = [streamed](const Json& body) {
        if (streamed) {
          SpeechSegmentStreamRequest::from_json(body);
        } else {
          SpeechSegmentRequest::from_json(body);
        }
      };
      if (row.message.empty()) {
        EXPECT_NO_THROW(read(row.body));
        continue;
      }
      const Json details = refusal(read, row.body);
      // The whole list is compared, so an additional failure or a path more precise than "body"
      // would fail as well.
      EXPECT_EQ(details,
                Json::array({{{"loc", {"body"}}, {"msg", row.message}, {"type", "value_error"}}}));
    }
  }
  // A field failure keeps the model check from running.
  check_rows<SpeechSegmentRequest>({
      {"duplicates and speed 3", with(dup, "speed", 3.0), "less_than_equal"},
      {"regenerate 201 unknown",
       with(kSegments, "regenerate_item_ids", Json(std::vector<std::string>(201, "zzz"))),
       "too_long"},
  });
}

// The generated number is the zero-based position plus one, padded to three digits: 0 gives
// item_001 and 41 gives item_042. The padding is a minimum width and not a cut, so 1233 gives
// item_1234.
TEST(SpeechSegmentRequestModel, EffectiveItemIds) {
  SpeechSegmentItem item;
  EXPECT_EQ(effective_item_id(item, 0), "item_001");
  EXPECT_EQ(effective_item_id(item, 41), "item_042");
  EXPECT_EQ(effective_item_id(item, 199), "item_200");
  EXPECT_EQ(effective_item_id(item, 1233), "item_1234");
  item.id = "";
  // An empty id counts as absent and falls back to the position: index 2 gives item_003. Parsed
  // requests do not get this far, as `from_json` refuses an empty id, but an item built in code
  // can.
  EXPECT_EQ(effective_item_id(item, 2), "item_003");
  item.id = "intro";
  EXPECT_EQ(effective_item_id(item, 2), "intro");
}

TEST(SpeechSegmentStreamRequestModel, AddsStreamFlags) {
  const auto request = SpeechSegmentStreamRequest::from_json(kSegments);
  EXPECT_TRUE(request.stream);
  EXPECT_FALSE(request.preview_only);
  const Json keys = keys_in(request.to_json());
  // Third from the end, because `stream` and `preview_only` follow. Counting from the back keeps
  // this valid when segment fields are added before `export`.
  EXPECT_EQ(keys[keys.size() - 3], "export");
  EXPECT_EQ(keys.back(), "preview_only");
}

// ---- voices ----

const Json kPreview = {{"sample_text", "Hello there."}, {"design_text", "A calm voice."}};

// The sampling ranges are narrower than for speech: `temperature` runs from 0.6 to 1.3 here,
// against an upper limit of 1.5 there. These fields also have fixed defaults in place of an unset
// state, so a null `temperature` is refused here and accepted in a speech request.
TEST(VoiceDesignModels, PreviewDefaultsAndBoundaries) {
  const auto preview = VoiceDesignPreviewRequest::from_json(kPreview);
  EXPECT_EQ(preview.origin_model_id, "qwen3-tts-voice-design");
  EXPECT_EQ(preview.temperature, 0.9);
  EXPECT_EQ(preview.top_p, 1.0);
  EXPECT_EQ(preview.repetition_penalty, 1.05);
  EXPECT_FALSE(preview.language || preview.steps || preview.cfg_scale);
  const Json p = kPreview;
  // The blank `design_text` row passes on purpose: a preview checks length alone, and whitespace
  // has length. The job request below is the one that refuses it.
  check_rows<VoiceDesignPreviewRequest>({
      {"temperature 0.6", with(p, "temperature", 0.6), ""},
      {"temperature 1.3", with(p, "temperature", 1.3), ""},
      {"temperature 0.59", with(p, "temperature", 0.59), "greater_than_equal"},
      {"temperature 1.31", with(p, "temperature", 1.31), "less_than_equal"},
      {"temperature null", with(p, "temperature", nullptr), "float_type"},
      {"top_p 0.7", with(p, "top_p", 0.7), ""},
      {"top_p 0.69", with(p, "top_p", 0.69), "greater_than_equal"},
      {"top_p 1.01", with(p, "top_p", 1.01), "less_than_equal"},
      {"repetition_penalty 1.0", with(p, "repetition_penalty", 1.0), ""},
      {"repetition_penalty 1.31", with(p, "repetition_penalty", 1.31), "less_than_equal"},
      {"design_text 1000", with(p, "design_text", repeat("ñ", 1000)), ""},
      {"design_text 1001", with(p, "design_text", repeat("ñ", 1001)), "string_too_long"},
      {"sample_text 20000", with(p, "sample_text", repeat("字", 20000)), ""},
      {"sample_text 20001", with(p, "sample_text", repeat("字", 20001)), "string_too_long"},
      {"language 32", with(p, "language", repeat("l", 32)), ""},
      {"language 33", with(p, "language", repeat("l", 33)), "string_too_long"},
      {"blank design text", with(p, "design_text", " \t\n"), ""},
      {"missing sample", with(p, "sample_text", "<omit>"), "missing"},
  });
}

TEST(VoiceDesignModels, JobRequestFieldsAndBlankTextCheck) {
  const Json job = with(kPreview, "idempotency_key", "key-1");
  const auto request = VoiceDesignJobRequest::from_json(job);
  EXPECT_EQ(request.candidate_count, 1);
  // The key is the last field rendered, behind those of the preview.
  EXPECT_EQ(keys_in(request.to_json()).back(), "idempotency_key");
  check_rows<VoiceDesignJobRequest>({
      {"3 candidates", with(job, "candidate_count", 3), ""},
      {"0 candidates", with(job, "candidate_count", 0), "greater_than_equal"},
      {"4 candidates", with(job, "candidate_count", 4), "less_than_equal"},
      {"no key", with(job, "idempotency_key", "<omit>"), "missing"},
      {"empty key", with(job, "idempotency_key", ""), "string_too_short"},
      {"key 129", with(job, "idempotency_key", repeat("k", 129)), "string_too_long"},
  });
  // One message covers all three fields and the path is just "body", so the failure does not tell
  // which field was blank. The trace below names it for whoever reads the test output.
  const std::string message = "Description, sample text and idempotency key must be nonempty";
  for (const char* key : {"design_text", "sample_text", "idempotency_key"}) {
    // Blank includes Unicode spaces: the third text is a no-break space and an ideographic space,
    // both several bytes long in UTF-8. A check that looks at single ASCII bytes would take it for
    // real text.
    for (const char* blank : {" ", "\t\n", "\u00a0\u3000"}) {
      SCOPED_TRACE(std::string(key) + " blank");
      const Json details = refusal([](const Json& b) { VoiceDesignJobRequest::from_json(b); },
                                   with(job, key, blank));
      EXPECT_EQ(details,
                Json::array({{{"loc", {"body"}}, {"msg", message}, {"type", "value_error"}}}));
    }
  }
  // Outer spaces are looked past when testing for blankness but are kept in the record, so the
  // text is passed on as the client wrote it.
  const auto padded = VoiceDesignJobRequest::from_json(with(job, "design_text", "  calm  "));
  EXPECT_EQ(padded.design_text, "  calm  ");
  // A field failure keeps the blank check from running.
  check_rows<VoiceDesignJobRequest>({
      {"blank and bad count", with(with(job, "design_text", " "), "candidate_count", 9),
       "less_than_equal"},
  });
}

// Four related models that differ in what they require. Saving a design needs a `summary`; saving
// a candidate may omit it or send null, but an empty one is still refused, so absent and empty are
// not the same there.
TEST(VoiceLibraryModels, SaveCandidateCloneAndUpdate) {
  const Json design = {{"display_name", "Calm"},
                       {"sample_text", "Hi."},
                       {"design_text", "Calm."},
                       {"summary", "A calm voice."}};
  EXPECT_EQ(VoiceDesignSaveRequest::from_json(design).origin_model_id, "qwen3-tts-voice-design");
  // Eight empty strings pass and nine entries fail: the limit is on the number of tags, and the
  // tags themselves may be empty.
  const Json eight = Json(std::vector<std::string>(8, ""));
  const Json nine = Json(std::vector<std::string>(9, "t"));
  check_rows<VoiceDesignSaveRequest>({
      {"no summary", with(design, "summary", "<omit>"), "missing"},
      {"display_name 81", with(design, "display_name", repeat("n", 81)), "string_too_long"},
      {"8 empty tags", with(design, "style_tags", eight), ""},
      {"9 tags", with(design, "style_tags", nine), "too_long"},
      {"9 languages", with(design, "languages", nine), "too_long"},
      {"tags null", with(design, "style_tags", nullptr), "list_type"},
      {"gender 24", with(design, "gender", repeat("g", 24)), ""},
      {"gender 25", with(design, "gender", repeat("g", 25)), "string_too_long"},
      {"preview path 1025", with(design, "preview_audio_path", repeat("p", 1025)),
       "string_too_long"},
  });
  const Json candidate = {{"display_name", "Calm"}};
  check_rows<VoiceDesignCandidateSaveRequest>({
      {"summary omitted", candidate, ""},
      {"summary null", with(candidate, "summary", nullptr), ""},
      {"summary empty", with(candidate, "summary", ""), "string_too_short"},
      {"summary 281", with(candidate, "summary", repeat("s", 281)), "string_too_long"},
  });
  const Json clone = {{"display_name", "Me"},
                      {"reference_text", "Words."},
                      {"reference_audio_path", "/tmp/me.wav"},
                      {"summary", "My voice."}};
  // The reference path is a plain string to the model. It is checked for a length of 1 to 1024 and
  // not for existence, so no such file is needed to run the test.
  const auto cloned = VoiceCloneSaveRequest::from_json(clone);
  EXPECT_EQ(cloned.origin_model_id, "qwen3-tts");
  EXPECT_EQ(cloned.origin_kind, "voice_clone");
  EXPECT_TRUE(cloned.style_tags.empty() && cloned.languages.empty());
  check_rows<VoiceCloneSaveRequest>({
      {"empty path", with(clone, "reference_audio_path", ""), "string_too_short"},
      {"path 1024", with(clone, "reference_audio_path", repeat("p", 1024)), ""},
      {"path 1025", with(clone, "reference_audio_path", repeat("p", 1025)), "string_too_long"},
      {"empty note", with(clone, "source_audio_note", ""), ""},
      {"origin_kind 41", with(clone, "origin_kind", repeat("o", 41)), "string_too_long"},
  });
  // An update may leave out every field, and an empty object is a valid request that sets nothing.
  const auto empty_update = VoiceAssetUpdateRequest::from_json(Json::object());
  EXPECT_FALSE(empty_update.display_name || empty_update.gender || empty_update.style_tags ||
               empty_update.language);
  // An empty list differs from no list: here the optional is set and holds zero tags, so the
  // caller can tell "remove the tags" from "leave them alone". Rendering keeps the difference, as
  // `[]` against null.
  const auto cleared = VoiceAssetUpdateRequest::from_json({{"style_tags", Json::array()}});
  ASSERT_TRUE(cleared.style_tags);
  EXPECT_TRUE(cleared.style_tags->empty());
  EXPECT_EQ(cleared.to_json().dump(),
            R"({"display_name":null,"gender":null,"style_tags":[],"language":null})");
  check_rows<VoiceAssetUpdateRequest>({
      {"empty display_name", {{"display_name", ""}}, "string_too_short"},
      {"language 40", {{"language", repeat("l", 40)}}, ""},
      {"language 41", {{"language", repeat("l", 41)}}, "string_too_long"},
      {"style_tags null", {{"style_tags", nullptr}}, ""},
      {"style_tags 9", {{"style_tags", nine}}, "too_long"},
      {"undeclared member", {{"displayName", "Ann"}}, ""},
  });
  // The camel case key is dropped like other undeclared ones, so the request is accepted while
  // `display_name` stays unset. The rendered text equals that of an empty update.
  const auto undeclared = VoiceAssetUpdateRequest::from_json({{"displayName", "Ann"}});
  EXPECT_FALSE(undeclared.display_name);
  EXPECT_EQ(undeclared.to_json().dump(),
            R"({"display_name":null,"gender":null,"style_tags":null,"language":null})");
}

// ---- media ----

const Json kEdits = {{"source_media", Json::object()},
                     {"operations", {{{"start", 0}, {"end", 1}}}}};

// Changes one key of the single operation. "<omit>" works here too: the inner `with` sees the
// marker and removes the key from the operation, while the outer one receives an array and simply
// sets it.
Json operation_with(const std::string& key, Json value) {
  return with(kEdits, "operations",
              Json::array({with({{"start", 0}, {"end", 1}}, key, std::move(value))}));
}

TEST(MediaEditModels, MinimalApplyEditsGetsDefaults) {
  const auto request = MediaApplyEditsRequest::from_json(kEdits);
  // An empty `source_media` object is accepted with neither an artifact id nor a path, so code
  // that uses the request must handle both being unset.
  EXPECT_FALSE(request.source_media.artifact_id || request.source_media.path);
  const auto& operation = request.operations.at(0);
  EXPECT_EQ(operation.kind, "remove");
  EXPECT_EQ(operation.source, "transcript_edit");
  EXPECT_EQ(operation.padding_before_ms, 0);
  EXPECT_EQ(operation.padding_after_ms, 0);
  EXPECT_TRUE(operation.unit_ids.empty() && operation.segment_ids.empty());
  EXPECT_EQ(request.output.mode, "accurate");
  EXPECT_FALSE(request.output.include_subtitles);
  // The integers 0 and 1 from the body come out as 0.0 and 1.0, because times are stored as
  // floating point, while the paddings stay whole. Unset `transcript` renders as null, but
  // `output` is filled in with its defaults.
  EXPECT_EQ(request.to_json().dump(),
            R"({"source_media":{"artifact_id":null,"path":null,"media_type":null},)"
            R"("operations":[{"id":null,"kind":"remove","source":"transcript_edit",)"
            R"("start":0.0,"end":1.0,"text":null,"unit_ids":[],"segment_ids":[],)"
            R"("padding_before_ms":0,"padding_after_ms":0,"replacement_media":null}],)"
            R"("transcript":null,"edited_transcript":null,)"
            R"("output":{"mode":"accurate","include_subtitles":false},)"
            R"("transcription_job_id":null})");
}

// Failures deep in the tree carry the full path with list indexes: for the ids 1 and 2.5 the path
// ends in index 1, the entry that is not an integer. An operation whose end lies before its start
// passes, so this model gives no promise about their order and later steps cannot rely on it.
TEST(MediaEditModels, FieldBoundaries) {
  const Json op = {{"start", 0}, {"end", 1}};
  const Json segment = {{"id", 1}, {"start", 0.5}, {"end", 0.9}};
  // Wraps the given fields as the one segment of a transcript, so its failures sit under
  // "transcript", "segments", 0.
  const auto transcript_with = [&](Json fields) {
    return with(kEdits, "transcript", {{"segments", {fields}}});
  };
  check_rows<MediaApplyEditsRequest>({
      {"no source", with(kEdits, "source_media", "<omit>"), "missing"},
      {"no operations", with(kEdits, "operations", "<omit>"), "missing"},
      {"empty operations", with(kEdits, "operations", Json::array()), "too_short"},
      {"2000 operations", with(kEdits, "operations", Json(std::vector<Json>(2000, op))), ""},
      {"2001 operations", with(kEdits, "operations", Json(std::vector<Json>(2001, op))),
       "too_long"},
      {"empty artifact_id",
       with(kEdits, "source_media", {{"artifact_id", ""}}),
       "string_too_short",
       {"body", "source_media", "artifact_id"}},
      {"artifact_id 120", with(kEdits, "source_media", {{"artifact_id", repeat("a", 120)}}), ""},
      {"artifact_id 121", with(kEdits, "source_media", {{"artifact_id", repeat("a", 121)}}),
       "string_too_long"},
      {"path 4096", with(kEdits, "source_media", {{"path", repeat("p", 4096)}}), ""},
      {"end before start", with(kEdits, "operations", {{{"start", 5}, {"end", 1}}}), ""},
      {"negative start",
       operation_with("start", -0.1),
       "greater_than_equal",
       {"body", "operations", 0, "start"}},
      {"missing end", operation_with("end", "<omit>"), "missing"},
      {"padding 2000", operation_with("padding_before_ms", 2000), ""},
      {"padding 2001", operation_with("padding_before_ms", 2001), "less_than_equal"},
      {"unit_ids 1001", operation_with("unit_ids", Json(std::vector<int>(1001, 1))), "too_long"},
      {"unit id float",
       operation_with("segment_ids", {1, 2.5}),
       "int_type",
       {"body", "operations", 0, "segment_ids", 1}},
      {"kind 41", operation_with("kind", repeat("k", 41)), "string_too_long"},
      {"replacement media bad",
       operation_with("replacement_media", {{"path", ""}}),
       "string_too_short",
       {"body", "operations", 0, "replacement_media", "path"}},
      {"segment ok", transcript_with(segment), ""},
      {"segment without id",
       transcript_with(with(segment, "id", "<omit>")),
       "missing",
       {"body", "transcript", "segments", 0, "id"}},
      {"segment timing word", transcript_with(with(segment, "timing_origin", "word")),
       "literal_error"},
      {"segment timing mixed", transcript_with(with(segment, "timing_origin", "mixed")), ""},
      {"negative duration", with(kEdits, "transcript", {{"duration", -1}}), "greater_than_equal"},
      {"output mode 41", with(kEdits, "output", {{"mode", repeat("m", 41)}}), "string_too_long"},
  });
  const auto parsed = MediaApplyEditsRequest::from_json(
      transcript_with(with(segment, "timing_origin", "estimated")));
  // The word becomes an enum value on reading and turns back into the same word on rendering, so
  // both directions of the mapping have to be extended together.
  EXPECT_EQ(parsed.transcript->segments.at(0).timing_origin, adapters::TimingOrigin::estimated);
  EXPECT_EQ(parsed.to_json()["transcript"]["segments"][0]["timing_origin"], "estimated");
}

// The two analyses share field names but not values: padding defaults to 200 ms for silence and
// 120 ms for speech activity. The frame limits differ as well, since 100 ms is accepted for
// silence and 31 ms is already too long for speech activity.
TEST(AudioAnalysisModels, DefaultsAndBoundaries) {
  const Json source = {{"source_media", {{"artifact_id", "art_1"}}}};
  const auto silence = AudioSilenceAnalysisRequest::from_json(source);
  EXPECT_EQ(silence.threshold_db, -42.0);
  EXPECT_EQ(silence.minimum_duration_ms, 2000);
  EXPECT_EQ(silence.padding_ms, 200);
  EXPECT_EQ(silence.frame_duration_ms, 20);
  const auto activity = AudioSpeechActivityAnalysisRequest::from_json(source);
  EXPECT_EQ(activity.frame_duration_ms, 30);
  EXPECT_EQ(activity.padding_ms, 120);
  EXPECT_EQ(activity.minimum_speech_ms, 150);
  EXPECT_EQ(activity.minimum_gap_ms, 200);
  EXPECT_EQ(keys_in(activity.to_json()),
            Json({"source_media", "transcript", "threshold_db", "frame_duration_ms", "padding_ms",
                  "minimum_speech_ms", "minimum_gap_ms"}));
  // The threshold may be given as a whole number such as -120, but 0.5 is above its upper limit.
  check_rows<AudioSilenceAnalysisRequest>({
      {"no source", Json::object(), "missing"},
      {"threshold 0.5", with(source, "threshold_db", 0.5), "less_than_equal"},
      {"threshold -120", with(source, "threshold_db", -120), ""},
      {"frame 100", with(source, "frame_duration_ms", 100), ""},
      {"minimum 99", with(source, "minimum_duration_ms", 99), "greater_than_equal"},
  });
  check_rows<AudioSpeechActivityAnalysisRequest>({
      {"frame 31", with(source, "frame_duration_ms", 31), "less_than_equal"},
      {"frame 10", with(source, "frame_duration_ms", 10), ""},
      {"gap 29", with(source, "minimum_gap_ms", 29), "greater_than_equal"},
      {"speech 5001", with(source, "minimum_speech_ms", 5001), "less_than_equal"},
  });
}

// The text limit is that of a speech `input`, 20000 characters, and the `speed` and `steps` rows
// repeat values from the speech table. A change to those ranges has to be made here as well if the
// two are to stay equal.
TEST(MediaRepairModel, DefaultsAndBoundaries) {
  const Json repair = {{"source_media", Json::object()},
                       {"window_start", 1.0},
                       {"window_end", 2.0},
                       {"target_text", "fixed words"}};
  const auto request = MediaRepairSynthesisRequest::from_json(repair);
  EXPECT_EQ(request.model, "qwen3-tts");
  EXPECT_EQ(request.voice, "default");
  EXPECT_TRUE(request.persist_artifact);
  EXPECT_EQ(keys_in(request.to_json()).back(), "persist_artifact");
  check_rows<MediaRepairSynthesisRequest>({
      {"empty text", with(repair, "target_text", ""), "string_too_short"},
      {"text 20000", with(repair, "target_text", repeat("ö", 20000)), ""},
      {"text 20001", with(repair, "target_text", repeat("ö", 20001)), "string_too_long"},
      {"speed 0.49", with(repair, "speed", 0.49), "greater_than_equal"},
      {"steps 3", with(repair, "steps", 3), "greater_than_equal"},
      {"steps 64", with(repair, "steps", 64), ""},
      {"negative reference", with(repair, "reference_start", -1), "greater_than_equal"},
      {"no window end", with(repair, "window_end", "<omit>"), "missing"},
      {"unknown key", with(repair, "bogus", 1), ""},
  });
}

TEST(TranscriptionInputRecord, KeepsTheGivenValuesAndDefaultsTheLastThree) {
  // Once built, an input cannot be overwritten by another one, neither by copy nor by move. Code
  // that needs different values has to construct a new record.
  static_assert(!std::is_copy_assignable_v<TranscriptionInput>);
  static_assert(!std::is_move_assignable_v<TranscriptionInput>);
  // Declared before the stage because the stage's directory lies inside it: locals are destroyed
  // in reverse order, so the stage goes first and the home last.
  test::TempEngineHome home;
  scribe_stage::ScribeStage stage(home.root() / "stage");
  const scribe_stage::StagedMedia media = stage.allocate();
  const auto wav = std::make_shared<const std::string>("RIFF");
  // The designated initializers stop before the last three members, which then take the defaults
  // checked below. Their order must follow the declaration, as C++ requires.
  const TranscriptionInput input{.audio = wav,
                                 .source_audio = media,
                                 .extracted_audio = nullptr,
                                 .model = "whisper",
                                 .model_ref = std::nullopt,
                                 .response_format = "json",
                                 .language = "en",
                                 .timestamp_granularity = "segment"};
  // Compares the shared pointers, not the text, so it passes only if the record holds the very
  // same audio buffer and not a copy of it.
  EXPECT_EQ(input.audio, wav);
  EXPECT_EQ(input.source_audio.path, media.path);
  EXPECT_EQ(input.language, "en");
  EXPECT_EQ(input.source_media_type, "audio/wav");
  EXPECT_EQ(input.source_extension, "wav");
  EXPECT_EQ(input.source_media_path, std::nullopt);
  // Comes after the path comparison, as the last use of the staged entry.
  media.release();
}

}  // namespace
}  // namespace ondara::sidecar::schemas
