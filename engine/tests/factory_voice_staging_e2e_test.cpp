// The staging routes of the factory voice tools on the real engine binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/support.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Starts a real engine process on a free loopback port inside a temporary home and drives its
// staging routes over HTTP. Each test builds this struct, waits until the engine is healthy, sends
// requests with the token from the home, then checks the JSON answers against the files on disk
// and ends with stop(). The environment carries the staging folder and the developer switch, so
// both have to be settled before the process starts. The port and home are declared before the
// engine, so they exist when the constructor body uses them and outlive the process on
// destruction.
struct StagingEngine {
  explicit StagingEngine(bool dev_tools, const std::string& store_text = "") {
    auto env = home.engine_environment(port);
    env["ONDARA_FACTORY_VOICE_STAGING_DIR"] = staging().string();
    env["ONDARA_FACTORY_VOICE_MANIFEST"] = (home.root() / "manifest" / "manifest.json").string();
    if (dev_tools) env["ONDARA_DEV_TOOLS"] = "1";
    // The store has to be on disk before the process starts. Without store text the folder is not
    // created here, which lets the switched-off test check that the engine does not create it
    // either.
    if (!store_text.empty()) {
      fs::create_directories(staging());
      ondara::test::write_text(staging() / "factory-voice-staging.json", store_text);
    }
    engine = std::make_unique<ondara::test::EngineProcess>(env, home.output_file("engine"));
  }
  fs::path staging() const { return home.root() / "staging"; }

  ondara::test::TempEngineHome home;
  int port = ondara::test::free_loopback_port();
  std::unique_ptr<ondara::test::EngineProcess> engine;
};

// A request without a response gives a null Json, and a body that is not JSON gives a discarded
// value, since parsing runs with exceptions off.
Json body_of(const httplib::Result& result) {
  return result ? Json::parse(result->body, nullptr, false) : Json();
}

Json create_body(const std::string& name, const Json& extra = Json::object()) {
  Json body = Json{{"display_name", name},       {"language", "de"},
                   {"reference_text", "Hallo."}, {"design_prompt", "A calm voice."},
                   {"summary", "Calm."},         {"style_tags", Json::array({"calm"})}};
  // Keys in extra replace the defaults, so {"summary", 5} turns a valid body into one with a wrong
  // type, while a new key such as reference_audio_path is added.
  body.update(extra);
  return body;
}

TEST(FactoryVoiceStagingRoutes, CreateUpdateDeleteOverHttp) {
  StagingEngine setup(true);
  ASSERT_TRUE(setup.engine->wait_healthy(setup.port));
  ondara::test::EngineClient client(setup.port, setup.home.token_file());

  auto created = client.post("/dev/factory-voices/staging", create_body("Calm Guide").dump());
  ASSERT_EQ(ondara::test::status_of(created), 200) << (created ? created->body : "");
  const Json record = body_of(created);
  const std::string id = record["id"];
  // No reference audio was posted, so the record is a draft; the patch below that names an
  // existing audio file makes it ready.
  EXPECT_EQ(record["status"], "draft");
  // The body sent the code "de"; the record answers with the language name.
  EXPECT_EQ(record["language"], "German");
  EXPECT_EQ(record["object"], "factory_voice_staging_record");

  const auto listed = body_of(client.get("/dev/factory-voices/staging"));
  ASSERT_EQ(listed["data"].size(), 1u);
  EXPECT_EQ(listed["data"][0]["id"], id);

  // The audio lies in a folder named after the record id, so it can be written only once the
  // create call has returned that id.
  const fs::path audio = setup.staging() / "audio" / id / "reference.mp3";
  fs::create_directories(audio.parent_path());
  ondara::test::write_text(audio, "ID3");
  auto patched =
      client.patch("/dev/factory-voices/staging/" + id,
                   Json{{"reference_audio_path", audio.string()}, {"summary", "Calmer."}}.dump());
  ASSERT_EQ(ondara::test::status_of(patched), 200) << patched->body;
  EXPECT_EQ(body_of(patched)["status"], "ready");
  EXPECT_EQ(body_of(patched)["summary"], "Calmer.");

  // A path outside the staging audio folder is refused and nothing changes.
  const fs::path outside = setup.home.root() / "precious.txt";
  ondara::test::write_text(outside, "keep");
  auto refused = client.patch("/dev/factory-voices/staging/" + id,
                              Json{{"reference_audio_path", outside.string()}}.dump());
  // The path is a well-formed string with a refused value, hence 400; a value of the wrong JSON
  // type gets 422 further down.
  EXPECT_EQ(ondara::test::status_of(refused), 400);
  EXPECT_EQ(body_of(refused)["error"]["code"], "invalid_factory_voice_record");
  auto refused_create =
      client.post("/dev/factory-voices/staging",
                  create_body("X", Json{{"reference_audio_path", outside.string()}}).dump());
  EXPECT_EQ(ondara::test::status_of(refused_create), 400);
  // Still one record: the refused create left nothing behind in the store.
  EXPECT_EQ(body_of(client.get("/dev/factory-voices/staging"))["data"].size(), 1u);

  // Bad bodies.
  auto wrong_kind =
      client.post("/dev/factory-voices/staging", create_body("X", Json{{"summary", 5}}).dump());
  EXPECT_EQ(ondara::test::status_of(wrong_kind), 422);
  EXPECT_EQ(body_of(wrong_kind)["error"]["code"], "invalid_request");
  // A single space counts as blank. The summary is empty as well, yet the message names
  // display_name alone.
  auto blank =
      client.post("/dev/factory-voices/staging", create_body(" ", Json{{"summary", ""}}).dump());
  EXPECT_EQ(ondara::test::status_of(blank), 400);
  EXPECT_EQ(body_of(blank)["error"]["message"], "Factory voice field is required: display_name.");
  auto unknown = client.del("/dev/factory-voices/staging/draft-nothing");
  EXPECT_EQ(ondara::test::status_of(unknown), 404);
  EXPECT_EQ(body_of(unknown)["error"]["code"], "factory_voice_not_found");
  EXPECT_EQ(body_of(unknown)["error"]["suggestion"], "Refresh the Factory Voice Studio list.");

  auto deleted = client.del("/dev/factory-voices/staging/" + id);
  ASSERT_EQ(ondara::test::status_of(deleted), 200);
  EXPECT_EQ(body_of(deleted)["id"], id);
  // Deleting the record removes its audio file and the folder named after the id, while the file
  // outside the staging folder keeps its text.
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_FALSE(fs::exists(audio.parent_path()));
  EXPECT_EQ(ondara::test::read_text(outside), "keep");
  EXPECT_TRUE(body_of(client.get("/dev/factory-voices/staging"))["data"].empty());
  EXPECT_EQ(setup.engine->stop(), 0);
}

TEST(FactoryVoiceStagingRoutes, CorruptedStoreIsKeptAside) {
  StagingEngine setup(true, "{\"records\": [oops");
  ASSERT_TRUE(setup.engine->wait_healthy(setup.port));
  ondara::test::EngineClient client(setup.port, setup.home.token_file());
  EXPECT_TRUE(body_of(client.get("/dev/factory-voices/staging"))["data"].empty());
  auto created = client.post("/dev/factory-voices/staging", create_body("New").dump());
  ASSERT_EQ(ondara::test::status_of(created), 200);
  // The store is read while the engine is still running, so the new record must be on disk by the
  // time the create call has answered.
  const Json file =
      Json::parse(ondara::test::read_text(setup.staging() / "factory-voice-staging.json"));
  ASSERT_EQ(file["records"].size(), 1u);
  EXPECT_EQ(file["records"][0]["id"], body_of(created)["id"]);
  bool kept = false;
  // The rest of the file name after the prefix is not fixed, so the folder is searched; comparing
  // the bytes shows that the damaged text was kept unchanged.
  for (const auto& entry : fs::directory_iterator(setup.staging())) {
    if (entry.path().filename().string().starts_with("factory-voice-staging.unreadable-")) {
      kept = ondara::test::read_text(entry.path()) == "{\"records\": [oops";
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(setup.engine->stop(), 0);
  // The log is read after stop(), when the engine has finished writing to it.
  const std::string log = ondara::test::read_text(setup.home.engine_log());
  EXPECT_NE(log.find("factory_voice.staging.unreadable path="), std::string::npos) << log;
}

TEST(FactoryVoiceStagingRoutes, SwitchedOffAnswersNotFound) {
  StagingEngine setup(false);
  ASSERT_TRUE(setup.engine->wait_healthy(setup.port));
  ondara::test::EngineClient client(setup.port, setup.home.token_file());
  // An httplib::Result can be moved but not copied, so the answers are pushed one by one instead
  // of being listed in an initializer.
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
    // The code is the general not_found, not the factory_voice_not_found that the enabled route
    // gives for an unknown id.
    EXPECT_EQ(body_of(answer)["error"]["code"], "not_found");
  }
  EXPECT_FALSE(fs::exists(setup.staging()));
  EXPECT_EQ(setup.engine->stop(), 0);
}

}  // namespace
