// The speech request of a design generation, and the voice-design routes in process: the job
// route on an application whose inference queue is full, the candidate save's built-in name check.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/voice_sculpt_jobs.hpp"
#include "ondara_sidecar/routes/voices.hpp"
#include "support/design_runs.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The same payload goes through the builder three times with just origin_model_id changed, so any
// difference in the result comes from the model. For "omnivoice" the given 1.2, 0.8 and 1.1 must
// be dropped, while steps 12 and cfg_scale 2.5 still pass through for all three.
TEST(DesignSpeechRequest, OmniVoiceLeavesTheSamplingSettingsUnset) {
  const struct {
    std::string model;
    bool sampling;
  } cases[] = {{"qwen3-tts-voice-design", true}, {"voxcpm", true}, {"omnivoice", false}};
  for (const auto& c : cases) {
    const auto payload =
        schemas::VoiceDesignPreviewRequest::from_json({{"sample_text", "Hello."},
                                                       {"design_text", "Warm."},
                                                       {"origin_model_id", c.model},
                                                       {"temperature", 1.2},
                                                       {"top_p", 0.8},
                                                       {"repetition_penalty", 1.1},
                                                       {"steps", 12},
                                                       {"cfg_scale", 2.5}});
    const adapters::TTSRequest request = detail::_design_tts_request(payload, "German");
    EXPECT_EQ(request.text, "Hello.");
    EXPECT_EQ(request.model, c.model);
    EXPECT_EQ(request.voice, "default");
    EXPECT_EQ(request.response_format, "wav");
    EXPECT_EQ(request.speed, 1.0);
    EXPECT_EQ(request.instructions, "Warm.");
    EXPECT_EQ(request.language, "German");
    // The optional itself is compared, so for "omnivoice" the field must be empty; a default
    // number filled in its place would fail too.
    EXPECT_EQ(request.temperature, c.sampling ? std::optional(1.2) : std::nullopt) << c.model;
    EXPECT_EQ(request.top_p, c.sampling ? std::optional(0.8) : std::nullopt) << c.model;
    EXPECT_EQ(request.repetition_penalty, c.sampling ? std::optional(1.1) : std::nullopt);
    EXPECT_EQ(request.steps, 12);
    EXPECT_EQ(request.cfg_scale, 2.5);
    // A designed voice is described by text alone, so no stored asset or reference audio may be
    // set on the request.
    EXPECT_FALSE(request.voice_asset_id || request.reference_audio_path || request.pace);
  }
  // A save payload without model or sampling fields shows the defaults: temperature 0.9 and
  // repetition penalty 1.05 are filled in, while language, steps and cfg_scale stay empty.
  const auto save = schemas::VoiceDesignSaveRequest::from_json(
      {{"display_name", "A"}, {"sample_text", "Hi."}, {"design_text", "Low."}, {"summary", "S"}});
  const adapters::TTSRequest saved = detail::_design_tts_request(save, std::nullopt);
  EXPECT_EQ(saved.temperature, 0.9);
  EXPECT_EQ(saved.repetition_penalty, 1.05);
  EXPECT_FALSE(saved.language || saved.steps || saved.cfg_scale);
}

TEST(DesignJobRoute, AFullInferenceQueueCreatesNoJob) {
  test::managed_home();
  auto adapter = test::managed_design_adapter();
  test::reset_design_state();
  http::Application app({"test", "0", ""});
  // A capacity of 1 lets a single admission fill the queue, so no real inference has to run.
  auto dispatcher = std::make_shared<model_dispatch::ModelDispatcher>(1);
  app.set_state("model_dispatcher", dispatcher);
  register_voice_design_job_routes(
      app, [] { return config::load_config(); },
      [adapter](const app_providers::OptionalConfig&) {
        // The map shares the adapter object with the test, so a call made through the route would
        // show up in adapter->calls below.
        auto adapters = std::make_shared<adapters::TTSAdapters>();
        adapters->emplace("qwen3-tts-voice-design", adapter);
        return std::shared_ptr<const adapters::TTSAdapters>(adapters);
      },
      [](const app_providers::OptionalConfig&) { return ordered_json::array(); });
  // The admission has to stay in a named local until the request is handled; a discarded temporary
  // would end with this statement and give the place back.
  const auto held = dispatcher->admission();  // the queue's one place

  http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/voices/design";
  request.preread_body =
      ordered_json{{"sample_text", "Hello."}, {"design_text", "Warm."}, {"idempotency_key", "k"}}
          .dump();
  const http::Response response = app.handle(request);
  EXPECT_EQ(response.status, 503) << response.body;
  EXPECT_EQ(ordered_json::parse(response.body)["error"]["code"], "inference_queue_full");
  // The refusal must come before any side effect: no job id is left behind and the adapter is
  // never called.
  EXPECT_TRUE(test::design_job_ids().empty());
  EXPECT_EQ(adapter->calls, 0);
}

// A stored display_name need not be a string, so each case pairs a JSON value with a typed name.
// The matching text is Python style: null is "None" and not "null", and ["a"] is "['a']" with
// single quotes. Case and outer spaces don't count, so " TRUE " matches true, and "üNÏCODE" shows
// that case folding reaches beyond ASCII. A "designed" voice is not built in, so its null name
// blocks nothing.
TEST(DesignCandidateSaveRoute, BuiltInNamesCompareInTheirTextForm) {
  test::managed_home();
  test::reset_design_state();
  const struct {
    const char* source_type;
    // A nullptr here makes an engaged optional holding JSON null, which differs from nullopt: the
    // first reads as "None", the second matches no name.
    std::optional<ordered_json> stored;  // the record's display_name; absent when unset
    std::string name;
    bool duplicate;
  } cases[] = {
      {"preset", nullptr, "None", true},
      {"preset", nullptr, "null", false},
      {"factory", true, " TRUE ", true},
      {"preset", 12, "12", true},
      {"preset", ordered_json::array({"a"}), "['a']", true},
      {"preset", ordered_json::array({"a"}), R"(["a"])", false},
      {"factory", ordered_json{{"a", 1}}, "{'a': 1}", true},
      {"preset", std::nullopt, "None", false},
      {"preset", "Ünïcode", "üNÏCODE", true},
      {"designed", nullptr, "None", false},
  };
  for (const auto& c : cases) {
    ordered_json voice = {{"id", "built-in"}, {"source_type", c.source_type}};
    if (c.stored) voice["display_name"] = *c.stored;
    // Each case needs its own application, because the voice list is captured by the callback when
    // the routes are registered.
    http::Application app({"test", "0", ""});
    register_voice_design_job_routes(
        app, [] { return config::load_config(); },
        [](const app_providers::OptionalConfig&) {
          // An empty adapter map is enough, since both expected outcomes are reached without a
          // speech model.
          return std::make_shared<const adapters::TTSAdapters>();
        },
        [voice](const app_providers::OptionalConfig&) { return ordered_json::array({voice}); });
    http::Request request;
    request.method = "POST";
    request.path = "/voices/designs/candidates/none:1/save";
    request.preread_body = ordered_json{{"display_name", c.name}}.dump();
    const http::Response response = app.handle(request);
    // A name no built-in voice holds goes on to the candidate look-up, which finds none.
    EXPECT_EQ(ordered_json::parse(response.body)["error"]["code"],
              c.duplicate ? "voice_duplicate_name" : "candidate_not_found")
        << voice.dump() << " " << c.name;
    // For example, stored 12 against "12" gives 409, and an absent name against "None" gives 404.
    EXPECT_EQ(response.status, c.duplicate ? 409 : 404) << voice.dump() << " " << c.name;
  }
}

}  // namespace
}  // namespace ondara::sidecar::routes
