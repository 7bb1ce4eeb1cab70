// GET /voices of the engine binary (the built-in voice catalogue, its filters, the slim view and
// the refused view), and the list filters and slim view over user voices.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "support/json_keys.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

using test::keys_of;

// Gathers the ids into a set, so the comparisons ignore list order and a repeated id collapses
// into one. A reply without "data", or a voice without "id", makes at() throw and fails the test.
std::set<std::string> ids_of(const ordered_json& list) {
  std::set<std::string> ids;
  for (const ordered_json& voice : list.at("data")) ids.insert(voice.at("id").get<std::string>());
  return ids;
}

// Ids have the form model:voice. "am_adam" and "Ryan" repeat the values SetUpTestSuite puts in the
// environment, so change them together; "voxcpm:default" is expected without any variable being
// set here.
const std::set<std::string> kAllIds = {"kokoro:am_adam", "qwen3-tts-custom-voice:Ryan",
                                       "voxcpm:default"};

// All tests of the suite share one engine process. They only send GET requests, so none depends on
// what another did before it.
class VoicesRoute : public ::testing::Test {
 protected:
  // Runs once, before the first test. A failed ASSERT returns from here with port_ still 0, while
  // engine_ is already set, so TearDownTestSuite still stops the process.
  static void SetUpTestSuite() {
    home_ = std::make_unique<test::TempEngineHome>();
    test::Environment environment = home_->engine_environment();
    // The environment is handed over when EngineProcess is constructed, so both voices must be in
    // the map before that.
    environment["ONDARA_KOKORO_VOICE"] = "am_adam";
    environment["ONDARA_QWEN3_TTS_VOICE"] = "Ryan";
    engine_ = std::make_unique<test::EngineProcess>(environment, home_->output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  // Expects exit code 0 from stop() and prints the engine's output otherwise. The null check
  // covers a setup that ended before the process object existed.
  static void TearDownTestSuite() {
    if (engine_) {
      EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    }
    // The engine goes before the home, because its environment and output file come from that
    // home.
    engine_.reset();
    home_.reset();
  }

  // Fetches /voices with the token and returns the parsed body. A wrong status is recorded but
  // does not stop the test, and the body is still returned. With no response at all the result is
  // a null value, on which a later at() throws.
  static ordered_json list(const std::string& query, int expected_status = 200) {
    auto response = test::EngineClient(port_, home_->token_file()).get("/voices" + query);
    EXPECT_EQ(test::status_of(response), expected_status) << query;
    if (!response) return ordered_json();
    // An exact comparison: a charset suffix would fail it. It applies to the 422 replies as well.
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    return ordered_json::parse(response->body);
  }

  // Static because googletest builds a new fixture object for each test, while the engine has to
  // outlive them all.
  static inline std::unique_ptr<test::TempEngineHome> home_;
  static inline int port_ = 0;
  static inline std::unique_ptr<test::EngineProcess> engine_;
};

TEST_F(VoicesRoute, ListsTheConfiguredPresetVoicesInFullForm) {
  const ordered_json body = list("");
  // keys_of yields a vector, so the order of the members is checked along with their names.
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"object", "data", "count"}));
  EXPECT_EQ(body.at("object"), "list");
  EXPECT_EQ(body.at("count"), body.at("data").size());
  EXPECT_EQ(ids_of(body), kAllIds);
  for (const ordered_json& voice : body.at("data")) {
    EXPECT_EQ(keys_of(voice), (std::vector<std::string>{
                                  "id", "object", "display_name", "source_type", "kind", "status",
                                  "languages", "compatible_model_ids", "runtime_voice_id"}))
        << voice.dump();
    EXPECT_EQ(voice.at("object"), "voice");
    EXPECT_EQ(voice.at("source_type"), "preset");
    EXPECT_EQ(voice.at("status"), "ready");
    EXPECT_TRUE(voice.at("kind").is_string() && !voice.at("kind").get<std::string>().empty());
    EXPECT_TRUE(voice.at("languages").is_array());
    const std::string id = voice.at("id").get<std::string>();
    // Splits at the first colon: "qwen3-tts-custom-voice:Ryan" gives the model
    // "qwen3-tts-custom-voice" and the runtime voice "Ryan", which is also the display name
    // expected below.
    const std::string model = id.substr(0, id.find(':'));
    const std::string runtime = id.substr(id.find(':') + 1);
    EXPECT_EQ(voice.at("compatible_model_ids"), ordered_json::array({model}));
    EXPECT_EQ(voice.at("runtime_voice_id"), runtime);
    EXPECT_EQ(voice.at("display_name"), runtime);
  }
}

TEST_F(VoicesRoute, ExplicitFullViewEqualsTheDefault) { EXPECT_EQ(list("?view=full"), list("")); }

TEST_F(VoicesRoute, SlimViewMarksTheListAndKeepsTheVoices) {
  const ordered_json full = list("");
  const ordered_json slim = list("?view=slim");
  EXPECT_EQ(keys_of(slim), (std::vector<std::string>{"object", "data", "count", "list_view"}));
  EXPECT_EQ(slim.at("list_view"), "slim");
  // The built-in voices carry none of the members the slim view leaves out.
  EXPECT_EQ(slim.at("data"), full.at("data"));
}

// Each case pairs a query with the ids that remain and the "filters" member the reply must echo.
TEST_F(VoicesRoute, FiltersNarrowTheListAndAreEchoed) {
  struct Case {
    std::string query;
    std::set<std::string> ids;
    ordered_json filters;  // null: no "filters" member
  };
  // "%20Cloned%20,DESIGNED" decodes to " Cloned ,DESIGNED" and is echoed trimmed and lower-cased.
  // Repeated source_type parameters are merged. Unknown or empty source types leave no filter, so
  // the full list comes back without an echo. Status is different: "Ready" does not match "ready",
  // and an empty status is a real filter that no built-in voice passes.
  const std::vector<Case> cases = {
      {"?source_type=preset", kAllIds, {{"source_type", {"preset"}}}},
      {"?source_type=%20Cloned%20,DESIGNED", {}, {{"source_type", {"cloned", "designed"}}}},
      {"?source_type=designed&source_type=PRESET",
       kAllIds,
       {{"source_type", {"designed", "preset"}}}},
      {"?source_type=bogus", kAllIds, nullptr},
      {"?source_type=", kAllIds, nullptr},
      {"?status=ready", kAllIds, {{"status", "ready"}}},
      {"?status=Ready", {}, {{"status", "Ready"}}},
      {"?gender=Female", {}, {{"gender", "Female"}}},
      {"?primary_language=English", {}, {{"primary_language", "English"}}},
      {"?status=&source_type=preset", {}, {{"source_type", {"preset"}}, {"status", ""}}},
      {"?view=slim&status=ready&source_type=preset",
       kAllIds,
       {{"source_type", {"preset"}}, {"status", "ready"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ordered_json body = list(c.query);
    EXPECT_EQ(ids_of(body), c.ids);
    // ids_of hides duplicates, so comparing the count with the size of the expected set is what
    // would reveal a voice listed twice.
    EXPECT_EQ(body.at("count"), c.ids.size());
    if (c.filters.is_null()) {
      EXPECT_FALSE(body.contains("filters"));
    } else {
      EXPECT_EQ(body.at("filters"), c.filters);
      // The echo has a fixed order: "?status=&source_type=preset" must still come back with
      // source_type first. The view is not echoed among the filters.
      EXPECT_EQ(keys_of(body.at("filters")), keys_of(c.filters));
    }
  }
}

TEST_F(VoicesRoute, RefusesAnUnknownViewAsAValidationFailure) {
  // "FULL" shows that the view is matched with its case, and the empty string that an empty view
  // is refused and not taken as the default.
  for (const std::string view : {"compact", "FULL", ""}) {
    SCOPED_TRACE(view);
    const ordered_json body = list("?view=" + view, 422);
    const ordered_json& error = body.at("error");
    EXPECT_EQ(error.at("code"), "invalid_request");
    EXPECT_EQ(error.at("type"), "invalid_request_error");
    ASSERT_TRUE(error.contains("details")) << body.dump();
    // Must be an ASSERT: operator[] on a const array does no bounds check, so [0] below relies on
    // this size.
    ASSERT_EQ(error.at("details").size(), 1u);
    EXPECT_EQ(error.at("details")[0].at("loc"), ordered_json::array({"query", "view"}));
    EXPECT_EQ(error.at("details")[0].at("input"), view);
  }
}

TEST_F(VoicesRoute, RequiresTheToken) {
  // The client is given no token here, and the expected answer is 403, not 401.
  auto response = test::EngineClient(port_, std::nullopt).get("/voices");
  EXPECT_EQ(test::status_of(response), 403);
}

// User voices, which the list filters and slims the same way.
ordered_json designed_voice() {
  // Returns a fresh copy on each call, so a test can compare against an unmodified one. The
  // capital in "Designed" lets the filter test show that source types match regardless of case.
  return {{"id", "designed:0123456789abcdef0123456789abcdef"},
          {"object", "voice"},
          {"display_name", "Narrator"},
          {"source_type", "Designed"},
          {"kind", "designed_voice_recipe"},
          {"status", "ready"},
          {"languages", {"English"}},
          {"primary_language", "English"},
          {"origin_model_id", "qwen3-tts-voice-design"},
          {"preview_text", "Hello."},
          {"design_text", "A calm voice."},
          {"sample_text", "Hello there."},
          {"reference_text", "Hello there."},
          {"reference_audio_path", "/tmp/ref.wav"},
          {"source_audio_note", ""},
          {"gender", "Female"},
          {"style_tags", {"calm"}},
          {"summary", ""},
          {"created_at", "2026-01-01T00:00:00Z"}};
}

TEST(VoiceListHelpers, SlimViewDropsReferencesAndScriptsInOrder) {
  const ordered_json voice = designed_voice();
  const ordered_json slim = voice_kinds::slim_voice_dict(voice);
  // Of the 19 members 12 remain, in their original order. The texts, the reference path, the audio
  // note and the creation time are dropped.
  EXPECT_EQ(keys_of(slim),
            (std::vector<std::string>{"id", "object", "display_name", "source_type", "kind",
                                      "status", "languages", "primary_language", "origin_model_id",
                                      "gender", "style_tags", "summary"}));
  // An empty summary stays in the slim view; being empty is no reason to leave a member out.
  EXPECT_EQ(slim.at("summary"), "");
  EXPECT_EQ(voice, designed_voice());
}

TEST(VoiceListHelpers, SourceTypesAreNormalisedAndUnknownWordsIgnored) {
  using voice_kinds::normalize_voice_list_source_types;
  using Types = std::set<std::string>;
  // Commas split within one element and the elements are then merged, so both ways of passing
  // several types end in one set.
  EXPECT_EQ(normalize_voice_list_source_types({"Cloned, designed", "preset"}),
            (Types{"cloned", "designed", "preset"}));
  EXPECT_EQ(normalize_voice_list_source_types({" Cloned , DESIGNED "}),
            (Types{"cloned", "designed"}));
  // No usable word gives nullopt, not an empty set. The difference matters to filter_voice_assets:
  // nullopt keeps every voice, an empty set keeps none.
  EXPECT_EQ(normalize_voice_list_source_types({"bogus"}), std::nullopt);
  EXPECT_EQ(normalize_voice_list_source_types({}), std::nullopt);
  // The empty pieces between the commas are skipped, leaving only "factory".
  EXPECT_EQ(normalize_voice_list_source_types({",,factory,"}), (Types{"factory"}));
}

TEST(VoiceListHelpers, FiltersCompareSourceTypeCaselessAndOthersExactly) {
  using voice_kinds::filter_voice_assets;
  using voice_kinds::VoiceListFilters;
  // Has neither status, gender nor primary_language, which shows how the filters treat absent
  // members.
  ordered_json bare = {{"id", "bare"}, {"source_type", ""}};
  const ordered_json assets = ordered_json::array({designed_voice(), bare});
  const auto ids = [&](const VoiceListFilters& filters) {
    std::set<std::string> kept;
    for (const auto& voice : filter_voice_assets(assets, filters)) kept.insert(voice.at("id"));
    return kept;
  };
  const std::string designed = designed_voice().at("id");
  EXPECT_EQ(ids({.source_types = std::set<std::string>{"designed"}}),
            std::set<std::string>{designed});
  // A set that is present but empty matches nothing, not even the voice whose source_type is the
  // empty string.
  EXPECT_EQ(ids({.source_types = std::set<std::string>{}}), std::set<std::string>{});
  EXPECT_EQ(ids({}), (std::set<std::string>{designed, "bare"}));
  EXPECT_EQ(ids({.primary_language = "English"}), std::set<std::string>{designed});
  EXPECT_EQ(ids({.primary_language = "english"}), std::set<std::string>{});
  // Designated initialisers must follow the declaration order of the fields in VoiceListFilters,
  // so gender comes before status.
  EXPECT_EQ(ids({.gender = "Female", .status = "ready"}), std::set<std::string>{designed});
  // A missing status compares as an empty string, so "bare" is kept and the "ready" voice is not.
  EXPECT_EQ(ids({.status = ""}), std::set<std::string>{"bare"});
}

}  // namespace
}  // namespace ondara::sidecar
