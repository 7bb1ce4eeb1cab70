// The staging routes of the factory voice tools on the real engine binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Holds one temporary home and one engine process for a test. The constructor only launches the
// engine; a test calls wait_healthy() before it builds a client, because the port is 0 until then.
struct StagingEngine {
  // A non-empty store_text is put in place before the launch, so the engine meets it as an
  // existing store. With an empty one not even the staging folder is made, which lets a test check
  // whether the engine creates it.
  explicit StagingEngine(bool dev_tools, const std::string& store_text = "") {
    auto env = home.engine_environment();
    env["ONDARA_FACTORY_VOICE_STAGING_DIR"] = staging().string();
    env["ONDARA_FACTORY_VOICE_MANIFEST"] = (home.root() / "manifest" / "manifest.json").string();
    if (dev_tools) env["ONDARA_DEV_TOOLS"] = "1";
    if (!store_text.empty()) {
      fs::create_directories(staging());
      ondara::test::write_text(staging() / "factory-voice-staging.json", store_text);
    }
    // The process is launched last because it receives its environment at that moment; a variable
    // added to env afterwards would not reach it.
    engine = std::make_unique<ondara::test::EngineProcess>(env, home.output_file("engine"));
  }
  fs::path staging() const { return home.root() / "staging"; }
  // Waits until the engine answers /health and learns its port.
  testing::AssertionResult wait_healthy() {
    testing::AssertionResult healthy = engine->wait_healthy();
    port = engine->port();
    return healthy;
  }

  // Declared before the engine so that it is destroyed after it: members go in reverse order, and
  // the process must not outlive the folder it works in.
  ondara::test::TempEngineHome home;
  int port = 0;  // once healthy
  std::unique_ptr<ondara::test::EngineProcess> engine;
};

using ondara::test::parsed_body;

// Keys in extra win over the defaults, so a test can swap one field for a bad value, such as a
// summary of 5, and keep the rest valid.
Json create_body(const std::string& name, const Json& extra = Json::object()) {
  Json body = Json{{"display_name", name},       {"language", "de"},
                   {"reference_text", "Hallo."}, {"design_prompt", "A calm voice."},
                   {"summary", "Calm."},         {"style_tags", Json::array({"calm"})}};
  body.update(extra);
  return body;
}

// Takes one record from draft to ready to deleted and puts the refused requests in between, so
// that each refusal can be checked against a store holding exactly that record.
TEST(FactoryVoiceStagingRoutes, CreateUpdateDeleteOverHttp) {
  StagingEngine setup(true);
  ASSERT_TRUE(setup.wait_healthy());
  ondara::test::EngineClient client(setup.port, setup.home.token_file());

  auto created = client.post("/dev/factory-voices/staging", create_body("Calm Guide").dump());
  ASSERT_EQ(ondara::test::status_of(created), 200) << (created ? created->body : "");
  const Json record = parsed_body(created);
  const std::string id = record["id"];
  EXPECT_EQ(record["status"], "draft");
  // The code "de" sent in the body is stored as the language name.
  EXPECT_EQ(record["language"], "German");
  EXPECT_EQ(record["object"], "factory_voice_staging_record");

  const auto listed = parsed_body(client.get("/dev/factory-voices/staging"));
  ASSERT_EQ(listed["data"].size(), 1u);
  EXPECT_EQ(listed["data"][0]["id"], id);

  // No generation runs here, so the test places the clip itself, in the folder named after the
  // record's id, where the engine accepts audio paths.
  const fs::path audio = setup.staging() / "audio" / id / "reference.mp3";
  fs::create_directories(audio.parent_path());
  ondara::test::write_text(audio, "ID3");
  auto patched =
      client.patch("/dev/factory-voices/staging/" + id,
                   Json{{"reference_audio_path", audio.string()}, {"summary", "Calmer."}}.dump());
  ASSERT_EQ(ondara::test::status_of(patched), 200) << patched->body;
  // The request sets no status; giving the draft an accepted audio path is what makes it "ready".
  // Three bytes of content are enough for that.
  EXPECT_EQ(parsed_body(patched)["status"], "ready");
  EXPECT_EQ(parsed_body(patched)["summary"], "Calmer.");

  // A path outside the staging audio folder is refused and nothing changes.
  const fs::path outside = setup.home.root() / "precious.txt";
  ondara::test::write_text(outside, "keep");
  auto refused = client.patch("/dev/factory-voices/staging/" + id,
                              Json{{"reference_audio_path", outside.string()}}.dump());
  EXPECT_EQ(ondara::test::status_of(refused), 400);
  EXPECT_EQ(parsed_body(refused)["error"]["code"], "invalid_factory_voice_record");
  // Creation applies the same path rule as the update. The count of one below shows that the
  // refused request left no record behind.
  auto refused_create =
      client.post("/dev/factory-voices/staging",
                  create_body("X", Json{{"reference_audio_path", outside.string()}}).dump());
  EXPECT_EQ(ondara::test::status_of(refused_create), 400);
  EXPECT_EQ(parsed_body(client.get("/dev/factory-voices/staging"))["data"].size(), 1u);

  // Bad bodies.
  auto wrong_kind =
      client.post("/dev/factory-voices/staging", create_body("X", Json{{"summary", 5}}).dump());
  // A field of the wrong JSON type is a malformed request and gives 422, while a well-typed value
  // that breaks a rule of the record gives 400, as the blank name below does.
  EXPECT_EQ(ondara::test::status_of(wrong_kind), 422);
  EXPECT_EQ(parsed_body(wrong_kind)["error"]["code"], "invalid_request");
  auto blank =
      client.post("/dev/factory-voices/staging", create_body(" ", Json{{"summary", ""}}).dump());
  EXPECT_EQ(ondara::test::status_of(blank), 400);
  // A single space counts as blank. The summary is empty too, but the message names only
  // display_name.
  EXPECT_EQ(parsed_body(blank)["error"]["message"],
            "Factory voice field is required: display_name.");
  auto unknown = client.del("/dev/factory-voices/staging/draft-nothing");
  EXPECT_EQ(ondara::test::status_of(unknown), 404);
  EXPECT_EQ(parsed_body(unknown)["error"]["code"], "factory_voice_not_found");
  EXPECT_EQ(parsed_body(unknown)["error"]["suggestion"], "Refresh the Factory Voice Studio list.");

  auto deleted = client.del("/dev/factory-voices/staging/" + id);
  ASSERT_EQ(ondara::test::status_of(deleted), 200);
  EXPECT_EQ(parsed_body(deleted)["id"], id);
  // Deleting a record takes its clip and the folder named after its id. The file outside staging,
  // which the refused requests pointed to, must still hold its text.
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_FALSE(fs::exists(audio.parent_path()));
  EXPECT_EQ(ondara::test::read_text(outside), "keep");
  EXPECT_TRUE(parsed_body(client.get("/dev/factory-voices/staging"))["data"].empty());
  EXPECT_EQ(setup.engine->stop(), 0);
}

// A store that cannot be parsed must neither stop the engine nor be lost: the list starts empty,
// new records go into a fresh file and the old bytes stay beside it.
TEST(FactoryVoiceStagingRoutes, CorruptedStoreIsKeptAside) {
  StagingEngine setup(true, "{\"records\": [oops");
  ASSERT_TRUE(setup.wait_healthy());
  ondara::test::EngineClient client(setup.port, setup.home.token_file());
  EXPECT_TRUE(parsed_body(client.get("/dev/factory-voices/staging"))["data"].empty());
  auto created = client.post("/dev/factory-voices/staging", create_body("New").dump());
  ASSERT_EQ(ondara::test::status_of(created), 200);
  // This parse throws on bad JSON, so reaching the next line already shows that the broken store
  // was replaced by a readable one under the same name.
  const Json file =
      Json::parse(ondara::test::read_text(setup.staging() / "factory-voice-staging.json"));
  ASSERT_EQ(file["records"].size(), 1u);
  EXPECT_EQ(file["records"][0]["id"], parsed_body(created)["id"]);
  // The name of the kept file has a part after the prefix that the test cannot know, so the folder
  // is searched for it.
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(setup.staging())) {
    if (entry.path().filename().string().starts_with("factory-voice-staging.unreadable-")) {
      // The bytes have to match exactly; a repaired or shortened copy would not do.
      kept = ondara::test::read_text(entry.path()) == "{\"records\": [oops";
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(setup.engine->stop(), 0);
  // Read after the engine has stopped, so that no later line can be missed.
  const std::string log = ondara::test::read_text(setup.home.engine_log());
  // The store operations log nothing, this one included.
  EXPECT_EQ(log.find("factory_voice.staging"), std::string::npos) << log;
}

TEST(FactoryVoiceStagingRoutes, SwitchedOffAnswersNotFound) {
  StagingEngine setup(false);
  ASSERT_TRUE(setup.wait_healthy());
  ondara::test::EngineClient client(setup.port, setup.home.token_file());
  // httplib results can be moved but not copied, so an initializer list cannot fill the vector.
  // The lambda pushes them one by one and still lets the finished vector be const.
  const std::vector<httplib::Result> answers = [&] {
    std::vector<httplib::Result> results;
    results.push_back(client.get("/dev/factory-voices/staging"));
    results.push_back(client.post("/dev/factory-voices/staging", create_body("A").dump()));
    results.push_back(client.patch("/dev/factory-voices/staging/draft-x", "{}"));
    results.push_back(client.del("/dev/factory-voices/staging/draft-x"));
    return results;
  }();
  for (const auto& answer : answers) {
    EXPECT_EQ(ondara::test::status_of(answer), 404);
    // The code is the general "not_found" and not "factory_voice_not_found", which tells a route
    // that is switched off from a route that does not know the id.
    EXPECT_EQ(parsed_body(answer)["error"]["code"], "not_found");
  }
  // The POST above carried a valid body, so a route that still worked would have created this
  // folder.
  EXPECT_FALSE(fs::exists(setup.staging()));
  EXPECT_EQ(setup.engine->stop(), 0);
}

// Preview audio of the preset voices on the real engine with a stand-in Kokoro snapshot.
class PresetAudioRoutes : public ondara::test::SpeechEngineTest {
 protected:
  // Called by the test itself. The snapshot and its voice file are written before the engine
  // starts, so the af_heart preset has its model and voice in the cache from the beginning.
  void start() {
    const fs::path snapshot =
        ondara::test::write_snapshot(model_cache(), "mlx-community/Kokoro-82M-bf16",
                                     {{"family", "kokoro"},
                                      {"sample_rate", 24000},
                                      {"repo_id", "mlx-community/Kokoro-82M-bf16"}});
    ondara::test::write_text(snapshot / "voices" / "af_heart.safetensors", "voice");
    start_engine(
        {{"ONDARA_DEV_TOOLS", "1"},
         {"ONDARA_FACTORY_VOICE_MANIFEST", (home_.root() / "m" / "manifest.json").string()}});
  }
  // Asks the engine each time, so has_sample_audio and sample_audio_path show the state after the
  // last request.
  Json presets() { return parsed_body(client().get("/dev/factory-voices/preset-voices"))["data"]; }
  // The output goes through a file because std::system returns only the exit status. A failing
  // ffprobe gives an empty string, in which the caller's search then finds nothing. The path
  // stands in single quotes in the command and so must not contain one.
  std::string probe(const std::string& path) {
    const std::string out = (home_.root() / "probe.txt").string();
    const std::string command =
        "ffprobe -v error -show_entries format=format_name -of "
        "default=noprint_wrappers=1 '" +
        path + "' > '" + out + "'";
    return std::system(command.c_str()) == 0 ? ondara::test::read_text(out) : "";
  }
};

TEST_F(PresetAudioRoutes, KokoroPresetGetsAnMp3FromItsStoredText) {
  start();
  // The this-> is needed: inside its own initializer the plain name would already mean the new
  // variable.
  auto client = this->client();
  const Json listed = presets();
  ASSERT_FALSE(listed.empty());
  // The id comes from the engine's list and the checks below use index 0 again, so the test relies
  // on this preset staying first.
  const std::string kokoro = listed[0]["id"];
  ASSERT_EQ(listed[0]["runtime_voice_id"], "af_heart");
  EXPECT_EQ(listed[0]["has_sample_audio"], false);

  // Audio needs a text stored earlier, so asking for it first is refused with 400. An id that
  // matches no preset gives 404 instead.
  auto refused = client.post("/dev/factory-voices/preset-voices/" + kokoro + "/generate-audio", "");
  EXPECT_EQ(ondara::test::status_of(refused), 400);
  EXPECT_EQ(parsed_body(refused)["error"]["code"], "preset_voice_no_text");
  auto unknown = client.post("/dev/factory-voices/preset-voices/nobody/generate-audio", "");
  EXPECT_EQ(ondara::test::status_of(unknown), 404);
  EXPECT_EQ(parsed_body(unknown)["error"]["code"], "preset_voice_not_found");

  // The text is kept by the engine under voice_id: the audio request that follows sends an empty
  // body and still succeeds. An empty description is accepted.
  auto text =
      client.post("/dev/factory-voices/preset-voices/generate-text", Json{{"voice_id", kokoro},
                                                                          {"display_name", "Heart"},
                                                                          {"language", "English"},
                                                                          {"gender", "Female"},
                                                                          {"model_id", "kokoro"},
                                                                          {"description", ""}}
                                                                         .dump());
  ASSERT_EQ(ondara::test::status_of(text), 200) << (text ? text->body : "");
  auto made = client.post("/dev/factory-voices/preset-voices/" + kokoro + "/generate-audio", "");
  ASSERT_EQ(ondara::test::status_of(made), 200) << (made ? made->body : "");
  const Json result = parsed_body(made);
  EXPECT_EQ(result["object"], "preset_audio_generation_result");
  EXPECT_EQ(result["voice_id"], kokoro);
  const std::string path = result["path"];
  EXPECT_NE(probe(path).find("format_name=mp3"), std::string::npos) << path;
  // The new clip has to show up in the preset list as well, with the same path that the generation
  // returned.
  EXPECT_EQ(presets()[0]["has_sample_audio"], true);
  EXPECT_EQ(presets()[0]["sample_audio_path"], path);

  // The all-voices pass keeps the existing clip and reports every other preset.
  const std::string before = ondara::test::read_text(path);
  auto all = client.post("/dev/factory-voices/generate-preset-samples", "");
  ASSERT_EQ(ondara::test::status_of(all), 200) << (all ? all->body : "");
  const Json pass = parsed_body(all);
  EXPECT_EQ(pass["object"], "preset_sample_generation_result");
  // Ordered JSON objects compare key by key in sequence, so this fixes the order of the three
  // fields as well as their values.
  EXPECT_EQ(pass["skipped"][0], (Json{{"id", kokoro},
                                      {"display_name", listed[0]["display_name"]},
                                      {"reason", "already exists"}}));
  // Adding up the three lists shows that no preset was dropped silently, without fixing how many
  // of them can be generated in this setup.
  EXPECT_EQ(pass["generated"].size() + pass["skipped"].size() + pass["failed"].size(),
            listed.size())
      << pass.dump();
  // Failures are allowed for the other presets, but each must say why.
  for (const auto& failure : pass["failed"])
    EXPECT_FALSE(failure["error"].get<std::string>().empty());
  // The bytes are unchanged, so "already exists" really meant that the clip was left alone.
  EXPECT_EQ(ondara::test::read_text(path), before);
}

}  // namespace
