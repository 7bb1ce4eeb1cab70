// An artifact's record and its removal on the engine binary: the record of generated speech,
// ids that name nothing, deletion that leaves finished jobs and history readable, deletion
// refused while something still uses the artifact, and rows whose file is not the engine's.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/pcm_wav.hpp"
#include "support/raw_http.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string header(const httplib::Result& result, const std::string& name) {
  return result ? result->get_header_value(name) : std::string();
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

std::string error_code(const std::string& body) {
  const ordered_json parsed = ordered_json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("error")) return "";
  return parsed["error"].value("code", "");
}

class ArtifactRecordE2E : public test::SpeechEngineTest {
 protected:
  persistence::StateStore& store() {
    if (!store_) store_ = std::make_unique<persistence::StateStore>(home_.database_file());
    return *store_;
  }

  void start_speech_engine() {
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine();
  }

  // Speech saved as an artifact; the answer carries its description in headers.
  httplib::Result speak() {
    const ordered_json body = {{"input", "Hello from the harbour."}, {"response_format", "wav"}};
    auto response = client().post("/v1/audio/speech", body.dump());
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "");
    return response;
  }

  // A registered WAV file at `path` (created unless `write` is false).
  void plant(const std::string& id, const fs::path& path, bool write = true,
             const std::optional<std::string>& job_id = std::nullopt) {
    if (write) {
      fs::create_directories(path.parent_path());
      test::write_text(path, test::pcm16_wav_bytes(std::vector<std::int16_t>(160, 0), 16000));
    }
    persistence::PersistedArtifactRecord row;
    row.id = id;
    row.path = path.string();
    row.media_type = "audio/wav";
    row.size_bytes = write ? static_cast<std::int64_t>(fs::file_size(path)) : 0;
    row.created_at = "2026-01-01T00:00:00+00:00";
    row.originating_job_id = job_id;
    store().record_artifact(row);
  }

  // A job row as the engine's job manager stores it.
  void job(const std::string& id, const std::string& status, const ordered_json& result) {
    persistence::PersistedJobRecord record;
    record.id = id;
    record.task = "tts.speech_generation";
    record.status = status;
    record.progress = 10.0;
    record.result = result;
    record.created_at = timefmt::unix_now();
    record.updated_at = record.created_at;
    store().upsert_job(record);
  }

  void sql(const std::string& statement) {
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute(statement);
  }

  bool has_row(const std::string& id) { return store().get_artifact(id).has_value(); }

  httplib::Result remove(const std::string& id) { return client().del("/v1/artifacts/" + id); }

  test::RawResponse raw(const std::string& method, const std::string& target) {
    return test::raw_exchange(
        port_, test::build_request(method, target,
                                   {{"Host", test::loopback_host(port_)},
                                    {"X-Ondara-Token", client().current_token().value_or("")}}));
  }

  std::unique_ptr<persistence::StateStore> store_;
};

TEST_F(ArtifactRecordE2E, GeneratedSpeechHasItsFullRecord) {
  start_speech_engine();
  const auto spoken = speak();
  const std::string id = header(spoken, "X-Ondara-Artifact-ID");
  const fs::path path = header(spoken, "X-Ondara-Artifact-Path");
  ASSERT_FALSE(id.empty());

  const auto answer = client().get("/v1/artifacts/" + id);
  ASSERT_EQ(test::status_of(answer), 200) << (answer ? answer->body : "");
  const ordered_json record = test::parsed_body(answer);
  EXPECT_EQ(keys_of(record),
            (std::vector<std::string>{"id", "object", "path", "display_name", "media_type", "size",
                                      "duration", "sample_rate", "created_at", "originating_job_id",
                                      "exists"}));
  EXPECT_EQ(record["id"], id);
  EXPECT_EQ(record["object"], "artifact");
  EXPECT_EQ(record["path"], path.string());
  EXPECT_EQ(record["display_name"], path.filename().string());
  EXPECT_EQ(record["media_type"], "audio/wav");
  EXPECT_EQ(record["size"], spoken->body.size());
  EXPECT_NEAR(record["duration"].get<double>(),
              std::stod(header(spoken, "X-Ondara-Artifact-Duration")), 1e-3);
  EXPECT_EQ(record["sample_rate"], 24000);
  EXPECT_EQ(record["created_at"], header(spoken, "X-Ondara-Artifact-Created-At"));
  EXPECT_EQ(record["originating_job_id"], header(spoken, "X-Ondara-Originating-Job-ID"));
  EXPECT_EQ(record["exists"], true);

  // Without its file the row is still shown, and what only the file could tell is left out.
  fs::remove(path);
  const ordered_json gone = test::parsed_body(client().get("/v1/artifacts/" + id));
  EXPECT_EQ(gone["exists"], false);
  EXPECT_FALSE(gone.contains("sample_rate"));
  EXPECT_EQ(gone["size"], spoken->body.size());
  EXPECT_EQ(gone["path"], path.string());
}

// A row whose file is not a plain file inside the managed folders has no file to show.
TEST_F(ArtifactRecordE2E, OnlyManagedRegularFilesExist) {
  const fs::path outside = home_.root() / "outside" / "voice.wav";
  plant("art_outside", outside);
  plant("art_folder", home_.artifact_dir() / "folder.wav", false);
  fs::create_directories(home_.artifact_dir() / "folder.wav");
  plant("art_temp", home_.cache_dir() / "temp" / "tmp-audio-1.wav");
  start_speech_engine();

  struct Case {
    const char* id;
    bool exists;
  };
  for (const Case& c :
       {Case{"art_outside", false}, Case{"art_folder", false}, Case{"art_temp", true}}) {
    const ordered_json record =
        test::parsed_body(client().get(std::string("/v1/artifacts/") + c.id));
    EXPECT_EQ(record.value("exists", !c.exists), c.exists) << c.id;
    EXPECT_EQ(record.contains("sample_rate"), c.exists) << c.id;
    EXPECT_FALSE(record.contains("originating_job_id")) << c.id;
  }
}

// Ids that name no row: the record and the content answer alike, each with its own code; ids
// that split into more path segments reach neither route.
TEST_F(ArtifactRecordE2E, IdsThatNameNothingAreNotFound) {
  start_speech_engine();
  struct Case {
    std::string label;
    std::string encoded;
    std::string record_code;
    std::string content_code;
  };
  const std::string absent = "artifact_not_found";
  const std::string unavailable = "artifact_delivery_unavailable";
  const std::vector<Case> cases = {
      {"unknown", "art_0123456789abcdef0123456789abcdef", absent, unavailable},
      {"dot-dot", "..", absent, unavailable},
      {"blank", "%20", absent, unavailable},
      {"nul", "%00", absent, unavailable},
      {"not UTF-8", "%FF%FE", absent, unavailable},
      {"quote", "art_%27%22", absent, unavailable},
      {"long", std::string(2000, 'a'), absent, unavailable},
      {"encoded slash", "art_a%2Fb", "not_found", "not_found"},
  };
  for (const Case& c : cases) {
    const auto record = raw("GET", "/v1/artifacts/" + c.encoded);
    const auto content = raw("GET", "/v1/artifacts/" + c.encoded + "/content");
    EXPECT_EQ(record.status, 404) << c.label;
    EXPECT_EQ(content.status, 404) << c.label;
    EXPECT_EQ(error_code(record.body), c.record_code) << c.label << " " << record.body;
    EXPECT_EQ(error_code(content.body), c.content_code) << c.label << " " << content.body;
  }
  const ordered_json unknown =
      ordered_json::parse(raw("GET", "/v1/artifacts/art_missing").body)["error"];
  EXPECT_EQ(unknown["message"], "Artifact 'art_missing' was not found.");
  EXPECT_EQ(unknown["suggestion"],
            "Regenerate the artifact or refresh operation history and try again.");
}

// Deleting generated speech removes its file and row; its finished job and history entry still
// read as before, only the file is gone.
TEST_F(ArtifactRecordE2E, DeletingLeavesFinishedJobsAndHistoryReadable) {
  start_speech_engine();
  const auto spoken = speak();
  const std::string id = header(spoken, "X-Ondara-Artifact-ID");
  const std::string job_id = header(spoken, "X-Ondara-Originating-Job-ID");
  const fs::path path = header(spoken, "X-Ondara-Artifact-Path");
  const httplib::Headers app{{"X-Ondara-Caller", "Ondara App"}};
  const ordered_json job_before = test::parsed_body(client().get("/v1/jobs/" + job_id));
  const ordered_json history_before =
      test::parsed_body(client().get("/v1/history/speech_generations", app));
  ASSERT_EQ(job_before["result"]["artifact"]["id"], id);

  // Without the engine's key nothing is read or removed.
  for (const char* method : {"GET", "DELETE"}) {
    const auto refused = test::raw_exchange(
        port_,
        test::build_request(method, "/v1/artifacts/" + id,
                            {{"Host", test::loopback_host(port_)}, {"X-Ondara-Token", "wrong"}}));
    EXPECT_EQ(refused.status, 403) << method;
    EXPECT_EQ(error_code(refused.body), "local_key_required") << method;
  }
  ASSERT_TRUE(fs::exists(path));

  const auto deleted = remove(id);
  ASSERT_EQ(test::status_of(deleted), 200) << (deleted ? deleted->body : "");
  EXPECT_EQ(test::parsed_body(deleted),
            (ordered_json{{"id", id}, {"object", "artifact"}, {"deleted", true}}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(has_row(id));

  const auto again = remove(id);
  EXPECT_EQ(test::status_of(again), 404);
  EXPECT_EQ(test::error_body(again).value("code", ""), "artifact_not_found");
  EXPECT_EQ(test::status_of(client().get("/v1/artifacts/" + id)), 404);
  EXPECT_EQ(test::status_of(client().get("/v1/artifacts/" + id + "/content")), 404);

  const auto job_after = client().get("/v1/jobs/" + job_id);
  ASSERT_EQ(test::status_of(job_after), 200);
  EXPECT_EQ(test::parsed_body(job_after), job_before);
  const auto history_after = client().get("/v1/history/speech_generations", app);
  ASSERT_EQ(test::status_of(history_after), 200);
  EXPECT_EQ(test::parsed_body(history_after)["data"], history_before["data"]);
}

// Whatever still uses an artifact keeps it: the refusal names the holder and nothing goes.
TEST_F(ArtifactRecordE2E, ArtifactsInUseAreRefusedNamingTheirHolder) {
  const fs::path root = home_.artifact_dir();
  struct Holder {
    std::string artifact;
    std::string holder;
  };
  const std::vector<Holder> holders = {
      {"art_produced", "job 'job_running'"}, {"art_read", "job 'job_reading'"},
      {"art_voice", "voice 'voice_1'"},      {"art_take", "audiobook 'book_1'"},
      {"art_export", "audiobook 'book_2'"},  {"art_desktop", "audiobook 'book_desk'"},
      {"art_line", "dialogue 'dlg_1'"},      {"art_shared", "voice 'voice_1'"},
  };
  for (const auto& h : holders) plant(h.artifact, root / (h.artifact + ".wav"));
  // A second row of the voice's file is held through the file.
  plant("art_shared", root / "art_voice.wav", false);
  store().upsert_voice_asset("voice_1", "cloned",
                             {{"id", "voice_1"},
                              {"source_type", "cloned"},
                              {"display_name", "Voice"},
                              {"reference_audio_path", (root / "art_voice.wav").string()}},
                             timefmt::iso_utc_now(), timefmt::iso_utc_now());
  fs::create_directories(home_.root() / "audiobooks");
  test::write_text(home_.root() / "audiobooks" / "projects.json",
                   R"([{"id": "book_desk", "chapters": [{"artifact": {"id": "art_desktop"}}]}])");
  // A finished job naming an artifact holds nothing.
  plant("art_done", root / "art_done.wav", true, "job_done");
  start_speech_engine();
  // Jobs left active by an earlier run are failed at start-up: these are seeded while it runs.
  job("job_running", "processing", nullptr);
  job("job_reading", "queued", {{"_artifact_dependencies", {{{"id", "art_read"}}}}});
  job("job_done", "completed", {{"artifact", {{"id", "art_done"}}}});
  sql("UPDATE artifacts SET originating_job_id='job_running' WHERE id='art_produced'");
  sql("INSERT INTO audiobook_generations (id, project_id, artifact_id) VALUES "
      "('gen_1', 'book_1', 'art_take')");
  sql("INSERT INTO audiobook_exports (id, project_id, audio_artifact_id) VALUES "
      "('exp_1', 'book_2', 'art_export')");
  sql("INSERT INTO dialogue_takes (id, project_id, artifact_id) VALUES "
      "('take_1', 'dlg_1', 'art_line')");

  for (const auto& h : holders) {
    const auto refused = remove(h.artifact);
    EXPECT_EQ(test::status_of(refused), 409) << h.artifact;
    const ordered_json error = test::error_body(refused);
    EXPECT_EQ(error.value("code", ""), "artifact_in_use") << h.artifact;
    EXPECT_EQ(error.value("message", ""),
              "Artifact '" + h.artifact + "' is still used by " + h.holder + ".");
    EXPECT_TRUE(has_row(h.artifact)) << h.artifact;
  }
  for (const auto& h : holders) {
    if (h.artifact == "art_shared") continue;
    EXPECT_TRUE(fs::exists(root / (h.artifact + ".wav"))) << h.artifact;
  }
  EXPECT_EQ(test::status_of(remove("art_done")), 200);
  EXPECT_FALSE(fs::exists(root / "art_done.wav"));
}

// A row whose file lies outside the managed folders goes; the file is never touched, nor what
// a link inside the folder points to. A file in a folder the engine protects stays, and so does
// its row: the refusal says nothing was removed.
TEST_F(ArtifactRecordE2E, FilesTheEngineMayNotRemoveStay) {
  const fs::path outside = home_.root() / "outside" / "keep.wav";
  plant("art_outside", outside);
  fs::create_directories(home_.artifact_dir());
  fs::create_symlink(outside, home_.artifact_dir() / "link.wav");
  plant("art_link", home_.artifact_dir() / "link.wav", false);
  const fs::path staging = home_.artifact_dir() / "staging";
  plant("art_staged", staging / "voice.wav");
  start_engine({{"ONDARA_FACTORY_VOICE_STAGING_DIR", staging.string()}});
  const std::string bytes = test::read_text(outside);

  for (const char* id : {"art_outside", "art_link"}) {
    EXPECT_EQ(test::status_of(remove(id)), 200) << id;
    EXPECT_FALSE(has_row(id)) << id;
  }
  EXPECT_EQ(test::read_text(outside), bytes);

  const auto kept = remove("art_staged");
  EXPECT_EQ(test::status_of(kept), 409);
  EXPECT_EQ(test::error_body(kept).value("code", ""), "artifact_not_removed");
  EXPECT_TRUE(has_row("art_staged"));
  EXPECT_TRUE(fs::exists(staging / "voice.wav"));
}

}  // namespace
}  // namespace ondara::sidecar
