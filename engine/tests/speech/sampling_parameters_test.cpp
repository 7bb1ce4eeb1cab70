/*
 * Checks how sampling settings are read from a request body, held to their bounds, written back
 * and copied to and from request records. A rule table drives both directions: reading fills a
 * record and collects problems in a JSON array, and writing renders the settings in table order.
 * The speech and voice design tables differ in bounds, in fallbacks, in how they treat null and in
 * which settings they list. The later tests send the same settings through the request types, so
 * that schemas and tables stay in step.
 */
#include "ondara_sidecar/speech/sampling_parameters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::sampling_parameters {
namespace {

using Json = nlohmann::ordered_json;

// Marks an absent setting in the positional SamplingParameters lists below, whose order is that of
// `kSettingKeys`.
constexpr std::nullopt_t none = std::nullopt;

// The order matters: it is the order in which settings are written, and the tests compare key
// lists against it.
const std::vector<std::string> kSettingKeys = {
    "temperature", "top_p", "repetition_penalty", "steps", "cfg_scale", "pace", "exaggeration"};

struct Read {
  SamplingParameters values;
  Json problems = Json::array();
};

// `start` is what the record holds before the read, so a test can see which settings are left
// untouched. The "body" prefix becomes the first element of each problem's location, as in
// ["body", "steps"].
Read read_body(const Json& body, SettingRules rules, SamplingParameters start = {}) {
  Read out;
  out.values = start;
  field_reader::FieldReader reader(body, Json::array({"body"}), out.problems);
  read(reader, rules, out.values);
  return out;
}

// An ordered_json keeps insertion order, so comparing these lists checks the order of the keys and
// not just their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The keys of `object` that name a setting, in the object's order.
std::vector<std::string> setting_keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& key : keys_of(object)) {
    if (std::find(kSettingKeys.begin(), kSettingKeys.end(), key) != kSettingKeys.end()) {
      keys.push_back(key);
    }
  }
  return keys;
}

TEST(SamplingParameters, SpeechSettingsRoundTripInOrderAndAbsentOnesWriteNull) {
  // The settings are shuffled and mixed with an unrelated key. Reading goes by name, so the order
  // has no effect and the extra key is no problem.
  const Json body = {
      {"exaggeration", 0.5}, {"pace", 0.25},       {"cfg_scale", 2.5},          {"steps", 12},
      {"top_p", 0.8},        {"temperature", 0.7}, {"repetition_penalty", 1.2}, {"other", 1}};
  const Read got = read_body(body, kSpeechSettings);
  ASSERT_TRUE(got.problems.empty()) << got.problems.dump();
  EXPECT_EQ(got.values, (SamplingParameters{0.7, 0.8, 1.2, 12, 2.5, 0.25, 0.5}));
  Json written = Json::object();
  write(written, got.values, kSpeechSettings);
  // Compared as text, so the table order and the number forms are both fixed: steps is written as
  // 12, not 12.0.
  EXPECT_EQ(written.dump(), R"({"temperature":0.7,"top_p":0.8,"repetition_penalty":1.2,"steps":12,)"
                            R"("cfg_scale":2.5,"pace":0.25,"exaggeration":0.5})");
  EXPECT_EQ(read_body(written, kSpeechSettings).values, got.values);

  const Read empty = read_body(Json::object(), kSpeechSettings);
  EXPECT_TRUE(empty.problems.empty());
  EXPECT_EQ(empty.values, SamplingParameters{});
  // Writing appends to an object that already has content, so "first" must keep its place ahead of
  // the settings.
  Json nulls = {{"first", 1}};
  write(nulls, empty.values, kSpeechSettings);
  EXPECT_EQ(keys_of(nulls),
            (std::vector<std::string>{"first", "temperature", "top_p", "repetition_penalty",
                                      "steps", "cfg_scale", "pace", "exaggeration"}));
  for (const auto& key : kSettingKeys) EXPECT_TRUE(nulls[key].is_null()) << key;
  // For speech, an explicit null means the same as leaving the setting out.
  EXPECT_TRUE(read_body({{"temperature", nullptr}}, kSpeechSettings).problems.empty());
}

TEST(SamplingParameters, VoiceDesignSettingsTakeFallbacksAndRefuseNull) {
  const Read omitted = read_body(Json::object(), kVoiceDesignSettings);
  EXPECT_TRUE(omitted.problems.empty());
  // Three settings have fallbacks. Steps and cfg_scale have none and stay absent, while pace and
  // exaggeration are not in this table at all, so the text below ends at cfg_scale.
  EXPECT_EQ(omitted.values, (SamplingParameters{0.9, 1.0, 1.05, none, none, none, none}));
  Json written = Json::object();
  write(written, omitted.values, kVoiceDesignSettings);
  EXPECT_EQ(written.dump(),
            R"({"temperature":0.9,"top_p":1.0,"repetition_penalty":1.05,"steps":null,)"
            R"("cfg_scale":null})");

  // The settings with a fallback may be left out but not set to null: an empty body gives
  // temperature 0.9, while a null temperature is a float_type problem.
  for (const char* key : {"temperature", "top_p", "repetition_penalty"}) {
    const Read null = read_body({{key, nullptr}}, kVoiceDesignSettings);
    ASSERT_EQ(null.problems.size(), 1U) << key;
    EXPECT_EQ(null.problems[0]["type"], "float_type") << key;
    EXPECT_EQ(null.problems[0]["loc"], Json({"body", key}));
  }
  // Steps and cfg_scale have no fallback, so null is a valid way to leave them absent.
  EXPECT_TRUE(read_body({{"steps", nullptr}, {"cfg_scale", nullptr}}, kVoiceDesignSettings)
                  .problems.empty());
}

TEST(SamplingParameters, ReadsOnlyTheListedSettingsAndKeepsTheOthers) {
  const SamplingParameters start{none, none, none, none, none, 0.5, 1.5};
  // The count cuts the table off after cfg_scale, so pace and exaggeration are no longer listed.
  const SettingRules first_five{kSpeechSettings, 5};
  // Temperature goes from absent to 1.0. Pace keeps its 0.5 despite the 0.1 in the body, and the
  // exaggeration of 9.0, far above the limit of 2.0, raises no problem because it is never looked
  // at.
  const Read got =
      read_body({{"temperature", 1.0}, {"pace", 0.1}, {"exaggeration", 9.0}}, first_five, start);
  EXPECT_TRUE(got.problems.empty()) << got.problems.dump();
  EXPECT_EQ(got.values, (SamplingParameters{1.0, none, none, none, none, 0.5, 1.5}));
}

TEST(SamplingParameters, EveryBoundGivesItsMessage) {
  struct Case {
    const char* label;
    SettingRules rules;
    const char* key;
    Json value;
    std::string type;  // empty: accepted
    std::string msg;
  };
  // The bound is appended in the setting's own number form, so steps gives "4" while the others
  // give forms such as "1.0".
  const std::string ge = "Input should be greater than or equal to ";
  const std::string le = "Input should be less than or equal to ";
  // Refused numbers lie just past their bound, apart from the fractional steps. The bounds
  // themselves are allowed: temperature 0.1 passes and 0.09 does not. Design has tighter bounds
  // for some settings, so its temperature is already refused at 0.59, a value speech accepts.
  const std::vector<Case> cases = {
      {"temperature low", kSpeechSettings, "temperature", 0.09, "greater_than_equal", ge + "0.1"},
      {"temperature high", kSpeechSettings, "temperature", 1.51, "less_than_equal", le + "1.5"},
      {"temperature edge", kSpeechSettings, "temperature", 0.1, "", ""},
      {"top_p low", kSpeechSettings, "top_p", 0.09, "greater_than_equal", ge + "0.1"},
      {"top_p high", kSpeechSettings, "top_p", 1.01, "less_than_equal", le + "1.0"},
      {"penalty low", kSpeechSettings, "repetition_penalty", 0.99, "greater_than_equal",
       ge + "1.0"},
      {"penalty high", kSpeechSettings, "repetition_penalty", 2.01, "less_than_equal", le + "2.0"},
      {"steps low", kSpeechSettings, "steps", 3, "greater_than_equal", ge + "4"},
      {"steps high", kSpeechSettings, "steps", 65, "less_than_equal", le + "64"},
      {"steps fraction", kSpeechSettings, "steps", 10.5, "int_type",
       "Input should be a valid integer"},
      {"cfg_scale low", kSpeechSettings, "cfg_scale", -0.01, "greater_than_equal", ge + "0.0"},
      {"cfg_scale high", kSpeechSettings, "cfg_scale", 4.01, "less_than_equal", le + "4.0"},
      {"pace low", kSpeechSettings, "pace", -0.01, "greater_than_equal", ge + "0.0"},
      {"pace high", kSpeechSettings, "pace", 1.01, "less_than_equal", le + "1.0"},
      {"exaggeration low", kSpeechSettings, "exaggeration", 0.24, "greater_than_equal",
       ge + "0.25"},
      {"exaggeration high", kSpeechSettings, "exaggeration", 2.01, "less_than_equal", le + "2.0"},
      {"pace text", kSpeechSettings, "pace", "x", "float_type", "Input should be a valid number"},
      {"design temperature low", kVoiceDesignSettings, "temperature", 0.59, "greater_than_equal",
       ge + "0.6"},
      {"design temperature high", kVoiceDesignSettings, "temperature", 1.31, "less_than_equal",
       le + "1.3"},
      {"design top_p low", kVoiceDesignSettings, "top_p", 0.69, "greater_than_equal", ge + "0.7"},
      {"design top_p high", kVoiceDesignSettings, "top_p", 1.01, "less_than_equal", le + "1.0"},
      {"design penalty low", kVoiceDesignSettings, "repetition_penalty", 0.99, "greater_than_equal",
       ge + "1.0"},
      {"design penalty high", kVoiceDesignSettings, "repetition_penalty", 1.31, "less_than_equal",
       le + "1.3"},
      {"design steps low", kVoiceDesignSettings, "steps", 3, "greater_than_equal", ge + "4"},
      {"design steps high", kVoiceDesignSettings, "steps", 65, "less_than_equal", le + "64"},
      {"design cfg_scale high", kVoiceDesignSettings, "cfg_scale", 4.01, "less_than_equal",
       le + "4.0"},
      {"design pace is not read", kVoiceDesignSettings, "pace", 99.0, "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // The body holds a single key, so the other settings are absent or take their fallback, and a
    // reported problem can only come from the value under test.
    const Read got = read_body({{row.key, row.value}}, row.rules);
    if (row.type.empty()) {
      EXPECT_TRUE(got.problems.empty()) << got.problems.dump();
      continue;
    }
    // Must stop here if the count is wrong, since the checks below read the first problem.
    // Stopping ends the whole test, so the remaining rows are not run.
    ASSERT_EQ(got.problems.size(), 1U) << got.problems.dump();
    EXPECT_EQ(got.problems[0]["loc"], Json({"body", row.key}));
    EXPECT_EQ(got.problems[0]["type"], row.type);
    EXPECT_EQ(got.problems[0]["msg"], row.msg);
  }
}

// Each request's settings, read from a body and rendered again: the rendered settings keep the
// request's order (and the fields between them), and the record reads back equal.
TEST(SamplingParameters, EachRequestRendersItsSettingsInItsOwnOrder) {
  // Written in table order, because the keys of this object also serve as the expected order of
  // the rendered settings.
  const Json settings = {{"temperature", 0.7}, {"top_p", 0.8},     {"repetition_penalty", 1.2},
                         {"steps", 12},        {"cfg_scale", 2.5}, {"pace", 0.25},
                         {"exaggeration", 0.5}};
  const Json design = {{"temperature", 0.7},
                       {"top_p", 0.8},
                       {"repetition_penalty", 1.2},
                       {"steps", 12},
                       {"cfg_scale", 2.5}};
  // The body is taken by value, so the shared settings object is not changed. The settings land
  // after the request's own fields, which shows that the rendered order comes from the request
  // type and not from the input.
  const auto merged = [](Json body, const Json& extra) {
    for (const auto& [key, value] : extra.items()) body[key] = value;
    return body;
  };
  const Json item = Json::array({{{"text", "line"}}});
  const Json source = {{"path", "/tmp/a.wav"}};
  // `settings` is what must come back out, while `body` adds the fields the request needs. The
  // last member lists the fields rendered between cfg_scale and pace; only the two speech requests
  // have such fields.
  struct Case {
    const char* label;
    std::function<Json(const Json&)> round;  // from_json then to_json
    Json body;
    Json settings;
    std::vector<std::string> between_cfg_scale_and_pace;
  };
  const std::vector<Case> cases = {
      {"speech",
       [](const Json& b) { return schemas::SpeechRequest::from_json(b).to_json(); },
       merged({{"input", "hello"}}, settings),
       settings,
       {"skip_history", "persist_artifact"}},
      {"speech stream",
       [](const Json& b) { return schemas::SpeechStreamRequest::from_json(b).to_json(); },
       merged({{"input", "hello"}}, settings),
       settings,
       {"skip_history", "persist_artifact"}},
      {"segments",
       [](const Json& b) { return schemas::SpeechSegmentRequest::from_json(b).to_json(); },
       merged({{"items", item}}, settings),
       settings,
       {}},
      {"segments stream",
       [](const Json& b) { return schemas::SpeechSegmentStreamRequest::from_json(b).to_json(); },
       merged({{"items", item}}, settings),
       settings,
       {}},
      {"repair",
       [](const Json& b) { return schemas::MediaRepairSynthesisRequest::from_json(b).to_json(); },
       merged({{"source_media", source},
               {"window_start", 0.0},
               {"window_end", 1.0},
               {"target_text", "x"}},
              settings),
       settings,
       {}},
      {"design preview",
       [](const Json& b) { return schemas::VoiceDesignPreviewRequest::from_json(b).to_json(); },
       merged({{"sample_text", "s"}, {"design_text", "d"}}, design),
       design,
       {}},
      {"design job",
       [](const Json& b) { return schemas::VoiceDesignJobRequest::from_json(b).to_json(); },
       merged({{"sample_text", "s"}, {"design_text", "d"}, {"idempotency_key", "k"}}, design),
       design,
       {}},
      {"design save",
       [](const Json& b) { return schemas::VoiceDesignSaveRequest::from_json(b).to_json(); },
       merged({{"display_name", "n"}, {"sample_text", "s"}, {"design_text", "d"}, {"summary", "m"}},
              design),
       design,
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    const Json rendered = row.round(row.body);
    // The request's other fields are filtered out first, so this checks only the relative order of
    // the settings and that none is missing or added.
    EXPECT_EQ(setting_keys_of(rendered), keys_of(row.settings));
    for (const auto& [key, value] : row.settings.items()) EXPECT_EQ(rendered[key], value) << key;
    // Rendering the rendered form again must change nothing, so what the first pass wrote,
    // defaults included, is also accepted as input.
    EXPECT_EQ(row.round(rendered), rendered);
    // Design requests have no pace, so there is no gap to look at.
    if (!row.settings.contains("pace")) continue;
    const std::vector<std::string> keys = keys_of(rendered);
    const auto cfg = std::find(keys.begin(), keys.end(), "cfg_scale");
    const auto pace = std::find(keys.begin(), keys.end(), "pace");
    // Guards the range below: starting one past cfg_scale is valid only if pace lies behind it.
    ASSERT_LT(cfg, pace);
    EXPECT_EQ(std::vector<std::string>(cfg + 1, pace), row.between_cfg_scale_and_pace);
  }
}

TEST(SamplingParameters, RequestMembersCopyBothWays) {
  schemas::VoiceDesignPreviewRequest design;
  design.steps = 8;
  // A new design request already carries the fallbacks 0.9, 1.0 and 1.05. It has no pace or
  // exaggeration, so those come out absent.
  EXPECT_EQ(of(design), (SamplingParameters{0.9, 1.0, 1.05, 8, none, none, none}));
  // A member that always holds a value keeps it where the setting is absent.
  assign(design, SamplingParameters{none, 0.75, none, none, none, 0.5, none});
  // Temperature was absent in the assigned record and keeps 0.9, while top_p takes the given 0.75.
  // Steps can be empty, so the absent value clears the earlier 8. The pace of 0.5 has no member to
  // go to and is dropped.
  EXPECT_EQ(design.temperature, 0.9);
  EXPECT_EQ(design.top_p, 0.75);
  EXPECT_FALSE(design.steps);

  schemas::SpeechRequest speech;
  const SamplingParameters all{0.7, 0.8, 1.2, 12, 2.5, 0.25, 0.5};
  assign(speech, all);
  EXPECT_EQ(speech.exaggeration, 0.5);
  EXPECT_EQ(of(speech), all);
  // The speech settings can all be empty, so assigning an empty record clears every one of them
  // and does not keep the old values.
  assign(speech, SamplingParameters{});
  EXPECT_EQ(of(speech), SamplingParameters{});
}

}  // namespace
}  // namespace ondara::sidecar::sampling_parameters
