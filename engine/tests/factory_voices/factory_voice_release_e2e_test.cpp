// Generating, approving, rejecting and publishing factory voices on the real engine binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ondara_sidecar/media/media_intake.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using ondara::test::parsed_body;

// Gives each test its own engine, started with the dev tools on and with the staging folder and
// the manifest both inside the temporary home. The helpers change state through HTTP, while the
// manifest and the clips are checked on disk, so a test sees both what the engine answers and what
// it wrote.
class FactoryVoiceRelease : public ondara::test::SpeechEngineTest {
 protected:
  void SetUp() override {
    // The snapshot has to be in the model cache before the engine starts, because the tests ask
    // for a generation right after creating a draft.
    ondara::test::write_voice_design_snapshot(model_cache());
    start_engine({{"ONDARA_DEV_TOOLS", "1"},
                  {"ONDARA_FACTORY_VOICE_STAGING_DIR", staging().string()},
                  {"ONDARA_FACTORY_VOICE_MANIFEST", manifest().string()}});
  }
  fs::path staging() const { return home_.root() / "staging"; }
  fs::path manifest() const { return home_.root() / "assets" / "manifest.json"; }

  // Keys in extra replace the defaults or are added to them: a language of "../../x" replaces
  // "zh", while engine_model_id becomes a new key. The checks inside are EXPECT because ASSERT
  // needs a function that returns void. A reply without a string id makes the conversion on return
  // throw, which fails the test.
  std::string create(const std::string& name, const Json& extra = Json::object()) {
    Json body{{"display_name", name},
              {"language", "zh"},
              {"reference_text", "你好，欢迎。"},
              {"design_prompt", "A warm, clear voice."},
              {"summary", "Warm."},
              {"gender", "Female"},
              {"style_tags", Json::array({"warm"})}};
    body.update(extra);
    const auto created = client().post("/dev/factory-voices/staging", body.dump());
    // A request that got no response yields an empty result, so it is tested before its body is
    // printed.
    EXPECT_EQ(ondara::test::status_of(created), 200) << (created ? created->body : "");
    return parsed_body(created)["id"];
  }
  httplib::Result post(const std::string& path) { return client().post(path, "{}"); }
  // Fetches the list again on each call, so the caller sees the state after its last request. An
  // unknown id gives a JSON null, and reading a key of that gives null again, so a comparison with
  // a status fails without a crash.
  Json record(const std::string& id) {
    const Json listed = parsed_body(client().get("/dev/factory-voices/staging"));
    for (const auto& item : listed["data"]) {
      if (item["id"] == id) return item;
    }
    return nullptr;
  }
  // Asks the ordinary voice list, not the staging one, to show whether a publication or withdrawal
  // has reached the voices the running engine offers.
  bool listed_voice(const std::string& voice_id) {
    const Json listed = parsed_body(client().get("/voices"));
    for (const auto& voice : listed["data"]) {
      if (voice["id"] == voice_id) return true;
    }
    return false;
  }
  // Parses without exceptions: a broken manifest comes back as a discarded value and does not
  // throw.
  Json manifest_json() { return Json::parse(ondara::test::read_text(manifest()), nullptr, false); }
  static std::string error_code(const httplib::Result& result) {
    return parsed_body(result)["error"].value("code", "");
  }
  // Also used on a voice that is already published; in both cases the record has to end up
  // "ready". Returns the path of the clip in the staging folder.
  std::string generate_ready(const std::string& id) {
    const auto generated = post("/dev/factory-voices/staging/" + id + "/generate");
    EXPECT_EQ(ondara::test::status_of(generated), 200) << (generated ? generated->body : "");
    EXPECT_EQ(parsed_body(generated)["status"], "ready");
    return parsed_body(generated)["reference_audio_path"];
  }
};

}  // namespace

TEST_F(FactoryVoiceRelease, GenerateApproveRejectOverHttp) {
  const std::string id = create("李静");
  const std::string audio = generate_ready(id);
  EXPECT_EQ(audio, (staging() / "audio" / id / "reference.mp3").string());
  // ffprobe looks at the stream itself, so a wrong format under an .mp3 name would be noticed.
  // Only three characters are compared because the output ends with a newline; an empty output
  // compares unequal and does not throw.
  const auto probe = ondara::sidecar::media_intake::run_media_tool(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
       audio});
  EXPECT_EQ(probe.stdout_bytes.substr(0, 3), "mp3") << probe.stderr_bytes;

  // This id differs in use from the staging id: it names the manifest entry, the published clip
  // and, behind "factory:", the listed voice. The staging id stays the key of the routes.
  const std::string factory_id = record(id)["factory_voice_id"];
  const auto approved = post("/dev/factory-voices/staging/" + id + "/approve");
  ASSERT_EQ(ondara::test::status_of(approved), 200) << approved->body;
  EXPECT_EQ(parsed_body(approved)["status"], "published");
  EXPECT_EQ(parsed_body(approved)["published_voice_id"], "factory:" + factory_id);

  const std::string text = ondara::test::read_text(manifest());
  EXPECT_NE(text.find("李静"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  const Json entry = manifest_json()["voices"].at(0);
  EXPECT_EQ(entry.size(), 15u);
  // Json is the ordered variant, so the first key here is the first key in the file.
  EXPECT_EQ(entry.begin().key(), "id");
  // The language given as "zh" has become the folder name "Chinese", and the path is relative to
  // the folder that holds the manifest.
  EXPECT_EQ(entry["reference_audio_path"], "audio/Chinese/" + factory_id + ".mp3");
  EXPECT_TRUE(fs::exists(manifest().parent_path() / "audio" / "Chinese" / (factory_id + ".mp3")));
  EXPECT_TRUE(listed_voice("factory:" + factory_id));

  // Approving again keeps the one entry.
  ASSERT_EQ(ondara::test::status_of(post("/dev/factory-voices/staging/" + id + "/approve")), 200);
  EXPECT_EQ(manifest_json()["voices"].size(), 1u);

  // Rejecting a published voice withdraws it: the manifest entry, the copied clip and the listed
  // voice all have to go.
  const auto rejected = post("/dev/factory-voices/staging/" + id + "/reject");
  ASSERT_EQ(ondara::test::status_of(rejected), 200) << rejected->body;
  EXPECT_EQ(parsed_body(rejected)["status"], "rejected");
  EXPECT_TRUE(manifest_json()["voices"].empty());
  EXPECT_FALSE(fs::exists(manifest().parent_path() / "audio" / "Chinese" / (factory_id + ".mp3")));
  EXPECT_FALSE(listed_voice("factory:" + factory_id));

  // Nothing approved: an empty publication.
  EXPECT_EQ(parsed_body(post("/dev/factory-voices/publish")).dump(),
            R"({"object":"stock_voice_release_result","published":[]})");
}

TEST_F(FactoryVoiceRelease, GenerationFailuresLeaveTheRecordFailed) {
  // The model id is not checked when the draft is created; an unknown one shows up only when
  // generating.
  const std::string id = create("Ada", {{"engine_model_id", "no-such-engine"}});
  const auto failed = post("/dev/factory-voices/staging/" + id + "/generate");
  EXPECT_EQ(ondara::test::status_of(failed), 503);
  EXPECT_EQ(error_code(failed), "factory_voice_model_unavailable");
  // The failure is kept on the record as well as in the reply, so a later listing still shows its
  // status and reason.
  EXPECT_EQ(record(id)["status"], "failed");
  EXPECT_EQ(record(id)["error"], "Model 'no-such-engine' is not available.");
  const auto missing = post("/dev/factory-voices/staging/draft-0000/generate");
  EXPECT_EQ(ondara::test::status_of(missing), 404);
  EXPECT_EQ(error_code(missing), "factory_voice_not_found");
}

TEST_F(FactoryVoiceRelease, RegeneratedPublishedVoiceLeavesTheManifestWhenDeleted) {
  const std::string id = create("Bo");
  generate_ready(id);
  ASSERT_EQ(ondara::test::status_of(post("/dev/factory-voices/staging/" + id + "/approve")), 200);
  // Generating again puts the published record back to "ready" but leaves its manifest entry in
  // place. The delete below therefore cannot go by a "published" status alone to decide whether
  // there is an entry to remove.
  generate_ready(id);
  EXPECT_EQ(manifest_json()["voices"].size(), 1u);
  ASSERT_EQ(ondara::test::status_of(client().del("/dev/factory-voices/staging/" + id)), 200);
  EXPECT_TRUE(manifest_json()["voices"].empty());
  EXPECT_TRUE(parsed_body(client().get("/voices"))["data"].is_array());
}

TEST_F(FactoryVoiceRelease, RefusedPublicationsChangeNothing) {
  const std::string id = create("Cy");
  generate_ready(id);
  // Nothing has been published yet, so the test makes the manifest folder itself before writing
  // into it.
  fs::create_directories(manifest().parent_path());
  // The first text does not parse; the second is valid JSON and is refused for its content. Both
  // must give the same error code.
  for (const std::string& bytes : {std::string("{\"voices\": [oops"),
                                   std::string(R"({"schema_version": "2.5", "voices": []})")}) {
    ondara::test::write_text(manifest(), bytes);
    const auto refused = post("/dev/factory-voices/staging/" + id + "/approve");
    EXPECT_EQ(ondara::test::status_of(refused), 400);
    EXPECT_EQ(error_code(refused), "factory_voice_manifest_invalid");
    EXPECT_EQ(ondara::test::read_text(manifest()), bytes);
    // The approval is recorded before the manifest is touched, so a refused publication leaves the
    // record "approved" and not "published". The second pass approves that same record again.
    EXPECT_EQ(record(id)["status"], "approved");
  }
  // The broken manifest goes first, since deleting a record can edit the manifest. The later check
  // that no manifest exists also depends on this.
  fs::remove(manifest());
  ASSERT_EQ(ondara::test::status_of(client().del("/dev/factory-voices/staging/" + id)), 200);

  // A language that leaves the manifest folder.
  const std::string bad_language = create("Di", {{"language", "../../x"}});
  // Generation accepts this language; the refusal comes only when approval builds the manifest
  // path from it.
  generate_ready(bad_language);
  const auto escaped = post("/dev/factory-voices/staging/" + bad_language + "/approve");
  EXPECT_EQ(ondara::test::status_of(escaped), 400) << escaped->body;
  EXPECT_EQ(error_code(escaped), "factory_voice_manifest_path_invalid");
  EXPECT_FALSE(fs::exists(manifest()));
  // From assets/audio, "../../x" climbs to the temporary home, so this is the folder a followed
  // path would have created.
  EXPECT_FALSE(fs::exists(home_.root() / "x"));
  // With this draft gone, the next one created is the only record in the store and so has index 0.
  ASSERT_EQ(ondara::test::status_of(client().del("/dev/factory-voices/staging/" + bad_language)),
            200);

  // An outside path planted in the store file is published from where it points.
  const std::string planted = create("Ed");
  generate_ready(planted);
  const fs::path outside = home_.root() / "secret.mp3";
  ondara::test::write_text(outside, "secret");
  const fs::path store = staging() / "factory-voice-staging.json";
  Json document = Json::parse(ondara::test::read_text(store));
  document["records"][0]["reference_audio_path"] = outside.string();
  ondara::test::write_text(store, document.dump(2));
  const auto outside_taken = post("/dev/factory-voices/staging/" + planted + "/approve");
  ASSERT_EQ(ondara::test::status_of(outside_taken), 200) << outside_taken->body;
  EXPECT_EQ(Json::parse(outside_taken->body)["status"], "published");
  ASSERT_TRUE(fs::exists(manifest()));
  EXPECT_EQ(Json::parse(ondara::test::read_text(manifest()))["voices"].size(), 1u);
}
