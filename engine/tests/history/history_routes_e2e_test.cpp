// The operation history over HTTP on the engine binary: paging and its cursor, persisting a
// client-assembled speech generation with its merged audio, the media edits of transcriptions,
// deleting, clearing, purging, and the policy for external callers. Old jobs are seeded through
// the state store before the engine starts; running ones while it runs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using persistence::PersistedArtifactRecord;
using persistence::PersistedJobRecord;

// Runs the engine binary on a temporary home and drives its history routes over HTTP, while a
// second StateStore on the same database file seeds jobs and checks what was stored. Jobs that the
// start of the engine must meet are written before start_speech_engine; others are added while it
// runs. Results are then checked from several sides: the HTTP answer, the job and artifact rows,
// the files on disk and, in places, the engine's log. Job times are in seconds since the epoch,
// and ages are built from kDay.
constexpr double kDay = 86400.0;
constexpr char kSpeechHistory[] = "/v1/history/speech_generations";
// Requests with this header count as the application's own. The last test sends a plain curl user
// agent instead, and its speech jobs stay out of the history until the policy admits them.
const httplib::Headers kApp{{"X-Ondara-Caller", "Ondara App"}};

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

using test::parsed_body;

// Gives an empty string when the body is not an object or has no error member, so a comparison
// with an expected code fails with a readable difference instead of an exception.
std::string code_of(const httplib::Result& result) {
  const ordered_json body = parsed_body(result);
  return body.is_object() && body.contains("error") ? body["error"].value("code", "") : "";
}

std::vector<std::string> ids_of(const ordered_json& page) {
  std::vector<std::string> ids;
  for (const auto& entry : page.at("data")) ids.push_back(entry.at("id"));
  return ids;
}

// The 2400 samples last 0.1 s at the default rate. Another rate changes the header but not the
// number of samples, so a test can tell whether the engine read the rate from the file.
std::string wav_bytes(std::uint32_t rate = 24000) {
  return test::pcm16_wav_bytes(std::vector<std::int16_t>(2400, 100), rate);
}

// Sets access and modification time alike, with no fraction of a second. The ASSERT leaves just
// this helper on failure; the calling test goes on.
void set_mtime(const fs::path& file, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// A file that cannot be read gives -1, which no expected time equals.
std::int64_t mtime_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

// Fixture that adds a direct view of the database, seeding helpers and HTTP shorthands to the
// speech engine fixture. The helpers do not start the engine by themselves, so a test decides what
// exists before the start and what appears afterwards.
class HistoryRoutesE2E : public test::SpeechEngineTest {
 protected:
  // The engine's database as a second process sees it.
  persistence::StateStore& store() {
    // Opened on first use, once the fixture's home is there, and then kept for the rest of the
    // test.
    if (!store_) store_ = std::make_unique<persistence::StateStore>(home_.database_file());
    return *store_;
  }

  void job(const std::string& id, const std::string& task, const std::string& status,
           double created_at, double updated_at, const std::optional<ordered_json>& result) {
    PersistedJobRecord record;
    record.id = id;
    record.task = task;
    record.status = status;
    // Progress follows from the status, 100 for a completed job and 10 for the others, so no test
    // has to pass it. Writing is an upsert: a second call with the same id replaces the record.
    record.progress = status == "completed" ? 100.0 : 10.0;
    record.result = result;
    record.created_at = created_at;
    record.updated_at = updated_at;
    store().upsert_job(record);
  }

  // A registered artifact file in the artifact folder.
  ordered_json artifact(const std::string& id, const std::string& job_id,
                        const std::string& extension = "wav") {
    // The file is named after the artifact id, so tests can work out its path from the id alone,
    // for example art_100.wav for art_100.
    const fs::path path = home_.artifact_dir() / (id + "." + extension);
    fs::create_directories(path.parent_path());
    test::write_text(path, wav_bytes());
    PersistedArtifactRecord row;
    row.id = id;
    row.path = path.string();
    row.media_type = "audio/wav";
    row.size_bytes = static_cast<std::int64_t>(fs::file_size(path));
    row.created_at = "2026-01-01T00:00:00+00:00";
    // Ownership is recorded on the row by job id, and the job need not exist yet. That lets a test
    // create the artifact first and put the returned id and path into the result of the job it
    // saves next.
    row.originating_job_id = job_id;
    store().record_artifact(row);
    return {{"id", id}, {"path", path.string()}};
  }

  void start_speech_engine() {
    // The snapshot has to be in the model cache before the engine starts. Anything that the
    // clean-up at engine start should see must be seeded before this helper is called.
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine();
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a wrong status the body is still parsed and returned, so the caller's own checks run as
  // well.
  ordered_json get_ok(const std::string& path, const httplib::Headers& headers = kApp) {
    const auto result = client().get(path, headers);
    EXPECT_EQ(test::status_of(result), 200) << path << " " << (result ? result->body : "none");
    return parsed_body(result);
  }

  httplib::Result persist(const ordered_json& body) {
    return client().post(kSpeechHistory, body.dump(), "application/json", kApp);
  }

  // The finished job (polled every 50 ms for at most 60 s).
  ordered_json finished(const std::string& id) {
    ordered_json job;
    const bool ended = test::eventually(
        [&] {
          job = parsed_body(client().get("/v1/jobs/" + id, kApp));
          const std::string status = job.is_object() ? job.value("status", "") : "";
          return status == "completed" || status == "failed" || status == "canceled";
        },
        60, std::chrono::milliseconds(50));
    // After a timeout the failure is recorded here and the caller receives a null JSON value
    // instead of the last state that was polled.
    if (ended) return job;
    ADD_FAILURE() << "job " << id << " did not end";
    return {};
  }

  // Expects 202, the answer for a queued job, and returns its id without waiting for the end; pass
  // the id to finished for that. An answer that is no object yields an empty id.
  std::string submit(const std::string& path, const std::string& body,
                     const std::string& content_type, const httplib::Headers& headers) {
    const auto result = client().post(path, body, content_type, headers);
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "none");
    const ordered_json answer = parsed_body(result);
    return answer.is_object() ? answer.value("id", "") : "";
  }

  // The folder in which the application leaves merged audio. Imports from here are copied into the
  // artifact folder, while the home folder itself is refused as a source.
  fs::path temp_dir() const { return home_.cache_dir() / "temp"; }

  std::unique_ptr<persistence::StateStore> store_;
};

TEST_F(HistoryRoutesE2E, PagesFollowCursorsOffsetsAndSourceModes) {
  // Positions whose cursors end in "=", which query parsers drop. job_5 and job_4 share their
  // update time: the greater id comes first.
  const double t0 = 1766000000.25;
  // job_1 to job_3 are one second apart and job_4 and job_5 share t0 + 4, so the expected order is
  // 5, 4, 3, 2, 1.
  const double times[] = {t0 + 1, t0 + 2, t0 + 3, t0 + 4, t0 + 4};
  for (int i = 1; i <= 5; ++i) {
    ordered_json result = {{"primary_artifact", {{"id", "art_" + std::to_string(i)}}}};
    // Even numbers become script entries, so source_mode=script must find job_4 and job_2, and
    // source_mode=single the remaining three.
    if (i % 2 == 0) result["execution_mode"] = "script_blocks";
    job("job_" + std::to_string(i), "tts.speech_generation", "completed", t0, times[i - 1], result);
  }
  // This job and the two after it are five seconds newer than any listed entry. If the skip flag,
  // the failed status or the absent artifact were ignored, they would head the first page and
  // raise the total above 5.
  job("job_skipped", "tts.speech_generation", "completed", t0, t0 + 9,
      ordered_json{{"artifact", ordered_json::object()}, {"_skip_history", true}});
  job("job_failed", "tts.speech_generation", "failed", t0, t0 + 9,
      ordered_json{{"artifact", ordered_json::object()}});
  job("job_no_artifact", "tts.speech_generation", "completed", t0, t0 + 9,
      ordered_json{{"items", ordered_json::array()}});
  // Kept for ever: a history purge at engine start leaves these year-old entries.
  store().set_metadata("settings.storage.history_retention_days", "0");
  start_speech_engine();

  const ordered_json first = get_ok(std::string(kSpeechHistory) + "?limit=2");
  EXPECT_EQ(ids_of(first), (std::vector<std::string>{"job_5", "job_4"}));
  // The total counts the whole filtered list and not the page, so it stays 5 while a page holds
  // two entries.
  EXPECT_EQ(first["total"], 5);
  EXPECT_EQ(first["has_more"], true);
  EXPECT_EQ(first["offset"], 0);
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"object", "data", "limit", "offset", "total",
                                            "has_more", "next_cursor"}));
  const std::string cursor = first["next_cursor"];
  // The cursor goes into the URL without percent-encoding, so its trailing "=" meets the query
  // parser as it is. The first page ended at job_4, whose time equals job_5's; continuing with
  // job_3 shows that the position includes the id. With the time alone, job_4 could be repeated or
  // skipped.
  const ordered_json second = get_ok(std::string(kSpeechHistory) + "?limit=2&cursor=" + cursor);
  EXPECT_EQ(ids_of(second), (std::vector<std::string>{"job_3", "job_2"}));
  EXPECT_EQ(second["has_more"], true);
  const ordered_json third = get_ok(std::string(kSpeechHistory) +
                                    "?limit=2&cursor=" + second["next_cursor"].get<std::string>());
  EXPECT_EQ(ids_of(third), (std::vector<std::string>{"job_1"}));
  EXPECT_EQ(third["has_more"], false);
  // A null next_cursor marks the end, together with has_more being false.
  EXPECT_TRUE(third["next_cursor"].is_null());

  // Offset 4 passes over jobs 5, 4, 3 and 2, which leaves job_1 as the last entry.
  const ordered_json by_offset = get_ok(std::string(kSpeechHistory) + "?limit=2&offset=4");
  EXPECT_EQ(ids_of(by_offset), (std::vector<std::string>{"job_1"}));
  EXPECT_EQ(by_offset["offset"], 4);
  EXPECT_EQ(by_offset["has_more"], false);
  // When both are given the cursor decides: the page equals the second one, and the answer reports
  // offset 0 instead of the 3 that was sent.
  const ordered_json cursor_wins =
      get_ok(std::string(kSpeechHistory) + "?limit=2&offset=3&cursor=" + cursor);
  EXPECT_EQ(ids_of(cursor_wins), ids_of(second));
  EXPECT_EQ(cursor_wins["offset"], 0);
  // The text decodes to "!x", which is no cursor. It is dropped without an error and the offset
  // takes effect again: skipping job_5 gives job_4 and job_3.
  const ordered_json broken = get_ok(std::string(kSpeechHistory) + "?limit=2&offset=1&cursor=%21x");
  EXPECT_EQ(ids_of(broken), (std::vector<std::string>{"job_4", "job_3"}));
  EXPECT_EQ(broken["offset"], 1);
  // Cursors at an infinite time, "inf|job_z" and "-inf|job_z": above every entry, then below.
  const ordered_json above =
      get_ok(std::string(kSpeechHistory) + "?limit=2&offset=1&cursor=aW5mfGpvYl96");
  EXPECT_EQ(ids_of(above), ids_of(first));
  EXPECT_EQ(above["offset"], 0);
  EXPECT_EQ(above["has_more"], true);
  const ordered_json below =
      get_ok(std::string(kSpeechHistory) + "?limit=2&offset=1&cursor=LWluZnxqb2Jfeg==");
  EXPECT_EQ(ids_of(below), std::vector<std::string>{});
  EXPECT_EQ(below["offset"], 0);
  EXPECT_EQ(below["has_more"], false);
  // Even a position beyond the last entry leaves the total at 5, since the cursor limits the page
  // and not the count.
  EXPECT_EQ(below["total"], 5);

  const ordered_json scripts = get_ok(std::string(kSpeechHistory) + "?source_mode=script");
  EXPECT_EQ(ids_of(scripts), (std::vector<std::string>{"job_4", "job_2"}));
  EXPECT_EQ(scripts["total"], 2);
  EXPECT_EQ(get_ok(std::string(kSpeechHistory) + "?source_mode=single")["total"], 3);
  // Task names in the path are trimmed and lowered before they are looked up, so this finds the
  // same five entries as the plural path.
  EXPECT_EQ(get_ok("/v1/history/%20Speech_Generation%20?limit=100")["total"], 5);
  // For GET, "purge" is read as a task name like any other, and an unknown name gives an empty
  // list with status 200. The same holds for the store's own task name in the next check, since
  // the history uses shorter names.
  EXPECT_EQ(get_ok("/v1/history/purge").dump(), R"({"object":"list","data":[]})");
  EXPECT_EQ(get_ok("/v1/history/tts.speech_generation").dump(), R"({"object":"list","data":[]})");

  // The limit runs from 1 to 100, and 100 itself was accepted above. Unlike the task name,
  // source_mode is neither trimmed nor lowered, so "ALL" and " script" are refused.
  for (const char* query : {"limit=0", "limit=101", "limit=two", "offset=-1", "source_mode=ALL",
                            "source_mode=%20script"}) {
    const auto refused = client().get(std::string(kSpeechHistory) + "?" + query, kApp);
    EXPECT_EQ(test::status_of(refused), 422) << query;
    EXPECT_EQ(code_of(refused), "invalid_request") << query;
  }
  // A purge needs a JSON object, and its period must be a number from 0 to 3650. An empty body is
  // refused, while an empty object is valid and means the stored period.
  for (const char* body : {"", "[]", R"({"retention_days":3651})", R"({"retention_days":-1})",
                           R"({"retention_days":"30"})"}) {
    const auto refused = client().post("/v1/history/purge", body, "application/json", kApp);
    EXPECT_EQ(test::status_of(refused), 422) << body;
    EXPECT_EQ(code_of(refused), "invalid_request") << body;
  }
  // The plural path lists entries for GET, but for DELETE it is just an unknown task name. It
  // removes nothing and answers with a count of 0, so the five entries must still be there at the
  // end.
  const auto plural = client().del(kSpeechHistory, kApp);
  EXPECT_EQ(parsed_body(plural).dump(),
            R"({"deleted_count":0,"task":"speech_generations","deleted_ids":[]})");
  const auto unknown = client().del("/v1/history/Nothing/job_1", kApp);
  EXPECT_EQ(parsed_body(unknown).dump(),
            R"({"deleted":false,"deleted_count":0,"task":"nothing","entry_id":"job_1"})");
  // job_1 exists, but as a speech generation. Naming the wrong task must not delete it.
  const auto wrong_task = client().del("/v1/history/voice_swap/job_1", kApp);
  EXPECT_EQ(parsed_body(wrong_task)["deleted"], false);
  EXPECT_EQ(get_ok(std::string(kSpeechHistory))["total"], 5);
}

TEST_F(HistoryRoutesE2E, PersistImportsOnlyManagedAudioAndReplacesByJobId) {
  start_speech_engine();
  fs::create_directories(temp_dir());

  // An empty object makes a new local entry with the defaults.
  const auto bare = persist(ordered_json::object());
  ASSERT_EQ(test::status_of(bare), 200) << bare->body;
  const ordered_json entry = parsed_body(bare);
  const std::string local_id = entry["id"];
  EXPECT_EQ(local_id.rfind("local_speech_", 0), 0u) << local_id;
  // The prefix local_speech_ has 13 characters and is followed by 16 more that make the id unique.
  EXPECT_EQ(local_id.size(), 13u + 16u);
  EXPECT_EQ(entry["request_id"], local_id);
  EXPECT_EQ(entry["items_total"], 0);
  EXPECT_EQ(entry["execution_mode"], "local_reuse");
  EXPECT_TRUE(entry["execution_reason"].is_null());
  EXPECT_EQ(entry["artifact"], ordered_json::object());
  EXPECT_EQ(entry["history_task"], "speech_generation");
  // Nested past the engine's bound of 512: once just past it, once deep enough to overflow the
  // stack of a copy.
  const auto nested = [](std::size_t depth) {
    // Three levels come from the outer object, the items array and the object in it, so depth - 3
    // arrays fill the rest. nested(513) therefore has 510 arrays and lies one level past the
    // bound.
    return R"({"items":[{"a":)" + std::string(depth - 3, '[') + std::string(depth - 3, ']') +
           "}]}";
  };
  for (const std::string& body :
       {std::string(), std::string("[]"), std::string("null"), std::string("{broken"),
        nested(513), nested(60000)}) {
    // Keeps failure messages short, as the deepest body is far longer than 100,000 characters.
    const std::string shown = body.substr(0, 40);
    const auto refused = client().post(kSpeechHistory, body, "application/json", kApp);
    EXPECT_EQ(test::status_of(refused), 400) << shown;
    EXPECT_EQ(code_of(refused), "history_invalid_payload") << shown;
  }

  // The application's merged audio in the temporary folder is copied with its time kept.
  const fs::path merged = temp_dir() / "speech-merged.wav";
  // The request does not mention a sample rate, so the 44100 in the answer must have been read
  // from the file. It also differs from the 24000 that the model snapshot uses.
  const std::string audio = wav_bytes(44100);
  test::write_text(merged, audio);
  // Has to follow the write, which would set the time to now. 1766000000 is 2025-12-17T19:33:20
  // UTC, the created_at expected in the answer and in the manifest.
  set_mtime(merged, 1766000000);
  const ordered_json items = {{{"id", "s1"}, {"status", "completed"}, {"text", "caf\u00e9"}},
                              "loose",
                              {{"id", "s2"}, {"status", "failed"}, {"artifact", {{"id", "x"}}}}};
  const auto stored =
      persist({{"job_id", "job_seg"},
               {"items", items},
               {"merged_artifact",
                {{"id", "art_merged_1"}, {"path", merged.string()}, {"mediaType", "audio/wav"}}}});
  ASSERT_EQ(test::status_of(stored), 200) << stored->body;
  const ordered_json seg = parsed_body(stored);
  const fs::path copy = home_.artifact_dir() / "art_merged_1.wav";
  EXPECT_EQ(seg["artifact"]["path"], copy.string());
  EXPECT_EQ(seg["artifact"]["sample_rate"], 44100);
  EXPECT_EQ(seg["created_at"], "2025-12-17T19:33:20+00:00");
  // The loose string is not counted: the two objects give a total of 2, one completed and one
  // failed.
  EXPECT_EQ(seg["items_total"], 2);
  EXPECT_EQ(seg["items_completed"], 1);
  EXPECT_EQ(seg["items_failed"], 1);
  EXPECT_EQ(mtime_of(copy), 1766000000);
  const auto served = client().get("/v1/artifacts/art_merged_1/content", kApp);
  ASSERT_EQ(test::status_of(served), 200);
  EXPECT_EQ(served->body, audio);

  const fs::path manifest_path = seg["manifest_artifact"]["path"].get<std::string>();
  const std::string size = std::to_string(audio.size());
  // The manifest is compared byte for byte. Members are sorted by name, so "artifact" comes before
  // "id" although it was sent last; the indent is two spaces, non-ASCII text is escaped, and no
  // newline follows the last brace. Unlike the counts, the items here include the loose string.
  const std::string expected_manifest =
      "{\n"
      "  \"execution\": {\n"
      "    \"mode\": \"local_reuse\",\n"
      "    \"reason\": null\n"
      "  },\n"
      "  \"export\": {\n"
      "    \"create_merged_audio\": true,\n"
      "    \"merged_artifact\": {\n"
      "      \"created_at\": \"2025-12-17T19:33:20+00:00\",\n"
      "      \"duration_seconds\": null,\n"
      "      \"id\": \"art_merged_1\",\n"
      "      \"media_type\": \"audio/wav\",\n"
      "      \"path\": \"" +
      copy.string() +
      "\",\n"
      "      \"size_bytes\": " +
      size +
      "\n"
      "    }\n"
      "  },\n"
      "  \"items\": [\n"
      "    {\n"
      "      \"id\": \"s1\",\n"
      "      \"status\": \"completed\",\n"
      "      \"text\": \"caf\\u00e9\"\n"
      "    },\n"
      "    \"loose\",\n"
      "    {\n"
      "      \"artifact\": {\n"
      "        \"id\": \"x\"\n"
      "      },\n"
      "      \"id\": \"s2\",\n"
      "      \"status\": \"failed\"\n"
      "    }\n"
      "  ],\n"
      "  \"job_id\": \"job_seg\",\n"
      "  \"kind\": \"speech_segments\",\n"
      "  \"request_id\": \"job_seg\",\n"
      "  \"schema_version\": \"ondara.speech_segments.v1\"\n"
      "}";
  EXPECT_EQ(test::read_text(manifest_path), expected_manifest);

  // A file elsewhere, or a link to it in the temporary folder, is neither copied nor served.
  const fs::path secret = home_.home() / "secret.wav";
  test::write_text(secret, "private bytes");
  fs::create_symlink(secret, temp_dir() / "link.wav");
  for (const auto& [id, path] :
       {std::pair{"art_home", secret}, std::pair{"art_link", temp_dir() / "link.wav"}}) {
    // The import is refused but the request succeeds: the entry is stored and keeps the path the
    // client sent. What must not happen is a copy in the artifact folder or content under that id,
    // so the route answers 404 and the reason goes to the log.
    const auto refused = persist({{"merged_artifact", {{"id", id}, {"path", path.string()}}}});
    ASSERT_EQ(test::status_of(refused), 200) << refused->body;
    EXPECT_EQ(parsed_body(refused)["merged_artifact"]["path"], path.string());
    EXPECT_EQ(test::status_of(client().get(std::string("/v1/artifacts/") + id + "/content", kApp)),
              404);
    EXPECT_FALSE(fs::exists(home_.artifact_dir() / (std::string(id) + ".wav")));
    EXPECT_NE(
        engine_log().find(std::string("history.import_artifact.source_refused artifact_id=") + id),
        std::string::npos);
  }

  // A file that already has the copy's name stays as it is.
  const fs::path taken = home_.artifact_dir() / "art_taken.wav";
  test::write_text(taken, "precious");
  const fs::path other = temp_dir() / "other.wav";
  test::write_text(other, audio);
  const auto clobber =
      persist({{"merged_artifact", {{"id", "art_taken"}, {"path", other.string()}}}});
  ASSERT_EQ(test::status_of(clobber), 200) << clobber->body;
  EXPECT_EQ(test::read_text(taken), "precious");
  // The copy failed, so the id must not be registered either. Otherwise the route would serve the
  // older file's bytes under the new entry's artifact.
  EXPECT_EQ(test::status_of(client().get("/v1/artifacts/art_taken/content", kApp)), 404);
  EXPECT_NE(engine_log().find("history.import_artifact.copy_failed artifact_id=art_taken"),
            std::string::npos);

  // Refusals come before anything is written.
  job("job_stt", "stt.transcribe", "completed", 1, 1, ordered_json{{"text", "x"}});
  job("job_busy", "tts.speech_generation", "processing", 1, 1, std::nullopt);
  // Each row fails for one reason: a job of another task, a speech job still running, an id that
  // is no plain file name, or an id already registered for a different file. The NUL case passes
  // an explicit length of 5, because the literal alone would end at the NUL.
  const struct {
    ordered_json body;
    int status;
    const char* code;
  } refusals[] = {
      {{{"job_id", "job_stt"}}, 409, "history_job_task_mismatch"},
      {{{"job_id", "job_busy"}}, 409, "history_entry_active"},
      {{{"job_id", "job_new1"}, {"merged_artifact", {{"id", "   "}, {"path", other.string()}}}},
       400,
       "history_invalid_artifact_id"},
      {{{"job_id", "job_new2"}, {"merged_artifact", {{"id", "../x"}, {"path", other.string()}}}},
       400,
       "history_invalid_artifact_id"},
      {{{"job_id", "job_new3"}, {"merged_artifact", {{"id", ".hidden"}, {"path", other.string()}}}},
       400,
       "history_invalid_artifact_id"},
      {{{"job_id", "job_new4"},
        {"merged_artifact", {{"id", std::string("art\0x", 5)}, {"path", other.string()}}}},
       400,
       "history_invalid_artifact_id"},
      {{{"job_id", "job_new5"},
        {"merged_artifact", {{"id", "art_merged_1"}, {"path", other.string()}}}},
       409,
       "history_artifact_id_conflict"},
  };
  for (const auto& refusal : refusals) {
    const auto result = persist(refusal.body);
    EXPECT_EQ(test::status_of(result), refusal.status) << refusal.body.dump();
    EXPECT_EQ(code_of(result), refusal.code) << refusal.body.dump();
    const std::string job_id = refusal.body["job_id"];
    // The job_new ids exist just in these requests, so a stored record would mean that something
    // was written before the refusal. job_stt and job_busy were seeded and stay in the store.
    if (job_id.rfind("job_new", 0) == 0) {
      EXPECT_FALSE(store().get_job(job_id)) << job_id;
    }
  }
  // A running job will end, so this conflict is marked as worth trying again.
  EXPECT_EQ(parsed_body(persist({{"job_id", "job_busy"}}))["error"]["retryable"], true);

  // Replacing by job id keeps the creation time and drops what only the old result named.
  const double created = store().get_job("job_seg")->created_at;
  const fs::path next = temp_dir() / "speech-merged-2.wav";
  test::write_text(next, audio);
  const auto replaced =
      persist({{"job_id", "job_seg"},
               {"items", items},
               {"merged_artifact", {{"id", "art_merged_2"}, {"path", next.string()}}}});
  ASSERT_EQ(test::status_of(replaced), 200) << replaced->body;
  EXPECT_EQ(store().get_job("job_seg")->created_at, created);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(manifest_path));
  EXPECT_FALSE(store().get_artifact("art_merged_1"));
  EXPECT_TRUE(fs::exists(home_.artifact_dir() / "art_merged_2.wav"));
  // Two references go, the old merged audio and the old manifest, each counted by id and by path.
  // Two stay, their successors. Were the new result not taken into account, files it shares with
  // the old one could be removed as well.
  EXPECT_NE(engine_log().find("history.persist_speech_generation.replaced_artifacts deleted_ids=2 "
                              "deleted_paths=2 kept_ids=2 kept_paths=2"),
            std::string::npos)
      << engine_log();
  // The entry without merged audio has no main artifact, so it is stored but not listed.
  const ordered_json listed = get_ok(std::string(kSpeechHistory) + "?limit=100");
  // The four are job_seg and the entries for art_home, art_link and art_taken, which keep a merged
  // artifact although their import failed. The first entry, without audio, is looked up by id
  // below.
  EXPECT_EQ(listed["total"], 4);
  EXPECT_TRUE(store().get_job(local_id));
  // The replacement gave job_seg a new update time, so it moves to the top although its creation
  // time is the old one.
  EXPECT_EQ(listed["data"][0]["id"], "job_seg");
}

TEST_F(HistoryRoutesE2E, PersistCountsWhatTheClientLeavesOutAndReplacesFinishedSpeechJobs) {
  start_speech_engine();
  // Two objects of each status kind plus one loose element: only objects are counted.
  const ordered_json items = {{{"id", "a"}, {"status", "completed"}},
                              {{"id", "b"}, {"status", "failed"}},
                              {{"id", "c"}, {"status", "queued"}},
                              {{"id", "d"}, {"status", nullptr}},
                              {{"id", "e"}},
                              "loose"};
  // Counts apply one by one, and 0 is treated as left out, so three zeros give the counted 5, 1
  // and 2. Fractions are cut toward zero: 2.9 becomes 2 and -2.9 becomes -2. Booleans and text are
  // not numbers here and fall back, so true gives 5 and not 1. Negative numbers are kept as sent.
  const struct {
    ordered_json counts;
    std::int64_t total, completed, failed;
  } cases[] = {
      {ordered_json::object(), 5, 1, 2},
      {{{"items_total", 0}, {"items_completed", 0}, {"items_failed", 0}}, 5, 1, 2},
      {{{"items_total", 7}}, 7, 1, 2},
      {{{"items_total", 2.9}, {"items_failed", -2.9}}, 2, 1, -2},
      {{{"items_total", true}, {"items_failed", false}}, 5, 1, 2},
      {{{"items_total", "9"}, {"items_completed", -3}}, 5, -3, 2},
  };
  for (const auto& c : cases) {
    // The counts object is the start of the body, so a case with an empty object sends nothing but
    // the items.
    ordered_json body = c.counts;
    body["items"] = items;
    const auto result = persist(body);
    ASSERT_EQ(test::status_of(result), 200) << result->body;
    const ordered_json entry = parsed_body(result);
    const auto stored = store().get_job(entry["id"].get<std::string>());
    ASSERT_TRUE(stored && stored->result) << c.counts.dump();
    const ordered_json& saved = *stored->result;
    EXPECT_EQ(saved["items_total"], c.total) << c.counts.dump();
    EXPECT_EQ(saved["items_completed"], c.completed) << c.counts.dump();
    EXPECT_EQ(saved["items_failed"], c.failed) << c.counts.dump();
    // The stored result holds the five objects and drops the loose string.
    EXPECT_EQ(saved["items"].size(), 5u);
    EXPECT_EQ(entry["items_total"], c.total) << c.counts.dump();
  }

  // A job id that is no text makes a new id; one that names no job is used as given.
  const ordered_json numbered = parsed_body(persist({{"job_id", 42}}));
  EXPECT_EQ(numbered["id"].get<std::string>().rfind("local_speech_", 0), 0u) << numbered.dump();
  EXPECT_EQ(parsed_body(persist({{"job_id", "job_fresh"}}))["id"], "job_fresh");
  EXPECT_TRUE(store().get_job("job_fresh"));

  // A failed or cancelled speech generation, with or without an object result, is replaced by a
  // completed one that keeps its creation time.
  job("job_failed", "tts.speech_generation", "failed", 1000, 1000, ordered_json{{"text", "x"}});
  job("job_canceled", "tts.speech_generation", "canceled", 2000, 2000, std::nullopt);
  // The seeded times of 1000 and 2000 seconds lie far in the past. Equal creation times show that
  // the old record was taken over, and a later update time shows that the entry was written anew.
  for (const auto& [id, created] :
       {std::pair{"job_failed", 1000.0}, std::pair{"job_canceled", 2000.0}}) {
    const auto result = persist({{"job_id", id}});
    ASSERT_EQ(test::status_of(result), 200) << id << " " << result->body;
    const auto stored = store().get_job(id);
    ASSERT_TRUE(stored) << id;
    EXPECT_EQ(stored->status, "completed") << id;
    EXPECT_EQ(stored->progress, 100.0) << id;
    EXPECT_EQ(stored->created_at, created) << id;
    EXPECT_GT(stored->updated_at, created) << id;
    EXPECT_EQ(parsed_body(result)["id"], id);
  }
}

TEST_F(HistoryRoutesE2E, AnImportedArtifactTakesTheClientsMetadataOrReadsTheFile) {
  start_speech_engine();
  fs::create_directories(temp_dir());
  const std::string audio = wav_bytes(22050);
  const auto size = static_cast<std::int64_t>(audio.size());
  // Each case leaves out or varies other members. A size or duration of 0 counts as absent, so the
  // size comes from the file and the duration stays empty. Both spellings, mediaType and
  // media_type, are accepted. Values that are given are not checked: size_bytes 7 is stored
  // although the file is larger, and created_at may be any text.
  const struct {
    const char* id;
    ordered_json given;  // members beside id and path
    const char* media_type;
    std::int64_t size_bytes;
    std::optional<double> duration;
    const char* created_at;  // null: the file's time
  } cases[] = {
      {"art_m1", {{"size", 0}, {"duration", 0}}, "application/octet-stream", size, std::nullopt,
       nullptr},
      {"art_m2", {{"duration_seconds", 2.5}, {"mediaType", "audio/wav"}}, "audio/wav", size, 2.5,
       nullptr},
      {"art_m3",
       {{"size_bytes", 7}, {"media_type", "audio/x-wav"}, {"created_at", "when it was made"}},
       "audio/x-wav", 7, std::nullopt, "when it was made"},
  };
  for (const auto& c : cases) {
    // The name has no extension, so each copy is expected as the id plus .wav, whatever media type
    // was stored. Without a media type the row says application/octet-stream; the name of the copy
    // does not set it.
    const fs::path source = temp_dir() / (std::string(c.id) + "-take");
    test::write_text(source, audio);
    set_mtime(source, 1766000000);
    ordered_json merged = c.given;
    merged["id"] = c.id;
    merged["path"] = source.string();
    const auto result = persist({{"merged_artifact", merged}});
    ASSERT_EQ(test::status_of(result), 200) << result->body;
    const auto row = store().get_artifact(c.id);
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->path, (home_.artifact_dir() / (std::string(c.id) + ".wav")).string()) << c.id;
    EXPECT_EQ(row->media_type, c.media_type) << c.id;
    EXPECT_EQ(row->size_bytes, c.size_bytes) << c.id;
    EXPECT_EQ(row->duration_seconds, c.duration) << c.id;
    // When the client sends no creation time, the source's modification time is written as UTC
    // text.
    EXPECT_EQ(row->created_at, c.created_at ? c.created_at : "2025-12-17T19:33:20+00:00") << c.id;
  }
}

TEST_F(HistoryRoutesE2E, ACopiedImportKeepsTheSourcesLastExtensionOrTakesWav) {
  start_speech_engine();
  // The extension is what follows the last full stop, so mix.v2.flac gives .flac. A name that
  // begins with its single full stop or ends in one has no extension and takes .wav, as does a
  // name without any.
  const struct {
    const char* id;
    const char* source;
    const char* copy;
  } cases[] = {
      {"art_x1", "clip.mp3", "art_x1.mp3"},
      {"art_x2", "take", "art_x2.wav"},
      {"art_x3", ".hidden", "art_x3.wav"},
      {"art_x4", "take.", "art_x4.wav"},
      {"art_x5", "mix.v2.flac", "art_x5.flac"},  // the last full stop
  };
  for (const auto& c : cases) {
    const fs::path source = temp_dir() / c.id / c.source;
    // The id is appended to the audio, so each case has its own bytes and a copy of the wrong
    // source would be noticed.
    const std::string audio = wav_bytes(8000) + c.id;
    test::write_text(source, audio);
    const fs::path copy = home_.artifact_dir() / c.copy;
    const auto result = persist({{"merged_artifact", {{"id", c.id}, {"path", source.string()}}}});
    ASSERT_EQ(test::status_of(result), 200) << c.source << " " << result->body;
    EXPECT_EQ(parsed_body(result)["merged_artifact"]["path"], copy.string()) << c.source;
    EXPECT_EQ(test::read_text(copy), audio) << c.source;
    const auto row = store().get_artifact(c.id);
    ASSERT_TRUE(row) << c.source;
    EXPECT_EQ(row->path, copy.string()) << c.source;
  }
}

TEST_F(HistoryRoutesE2E, AnImportReusesItsRegistrationAndTakesManagedFilesWhereTheyLie) {
  start_speech_engine();
  fs::create_directories(temp_dir());
  const double now = now_seconds();
  const ordered_json owned = artifact("art_reg", "job_owner");
  job("job_owner", "tts.speech_generation", "completed", now, now,
      ordered_json{{"primary_artifact", owned}});
  // A second way into the artifact folder from the home folder. Paths through it name the same
  // files with another spelling, which tells a comparison of files from a comparison of texts.
  fs::create_directory_symlink(home_.artifact_dir(), home_.home() / "linked");
  // Reads the merged artifact from the stored job and not from the HTTP answer; a missing job or
  // result gives null.
  const auto merged_of = [this](const std::string& job_id) {
    const auto record = store().get_job(job_id);
    return record && record->result ? record->result->value("merged_artifact", ordered_json())
                                    : ordered_json();
  };
  // Numbers the job ids so that each import makes a new entry and does not replace the one before.
  // The check of the owning job further down uses the same counter.
  int sent = 0;
  const auto import = [&](const ordered_json& merged) {
    const std::string job_id = "job_import_" + std::to_string(++sent);
    const auto result = persist({{"job_id", job_id}, {"merged_artifact", merged}});
    EXPECT_EQ(test::status_of(result), 200) << merged.dump() << " " << result->body;
    return merged_of(job_id);
  };

  // The registered file named another way: the registration as it is, whatever the client says.
  const ordered_json registered = {{"id", "art_reg"},
                                   {"path", owned["path"]},
                                   {"media_type", "audio/wav"},
                                   {"size_bytes", fs::file_size(owned["path"].get<std::string>())},
                                   {"duration_seconds", nullptr},
                                   {"created_at", "2026-01-01T00:00:00+00:00"}};
  // Three spellings of one file: "~" stands for the engine's home, the link leads to the artifact
  // folder, and the last one climbs out of the home and contains an empty and a "." part. All
  // three must be recognised as the registered file.
  const std::string renamed[] = {"~/linked/art_reg.wav",
                                 (home_.home() / "linked" / "art_reg.wav").string(),
                                 "~/../artifacts//./art_reg.wav"};
  // The client's media type, size and creation time contradict the registration on purpose. The
  // stored member must equal the registered values, and being compared as text, also their order.
  for (const std::string& path : renamed) {
    EXPECT_EQ(import({{"id", "art_reg"},
                      {"path", path},
                      {"media_type", "audio/x-other"},
                      {"size", 3},
                      {"created_at", "just now"}})
                  .dump(),
              registered.dump())
        << path;
  }
  const auto row = store().get_artifact("art_reg");
  ASSERT_TRUE(row);
  // Reuse must not move ownership to the importing job. If it did, removing that later entry could
  // take a file that belongs to job_owner.
  EXPECT_EQ(row->originating_job_id, "job_owner");
  EXPECT_EQ(row->media_type, "audio/wav");

  // A file already in the artifact folder, at any depth, is registered where it lies.
  test::write_text(home_.artifact_dir() / "sub" / "deeper" / "take.wav", wav_bytes());
  test::write_text(home_.artifact_dir() / "loose.flac", wav_bytes());
  // The stored path has "~" expanded and the empty and "." parts removed, but the link is not
  // resolved: loose.flac is kept under home/linked. The lookup by path depends on this spelling.
  const struct {
    const char* id;
    std::string path;
    std::string stored;
  } in_place[] = {
      {"art_deep", (home_.artifact_dir() / "sub" / "deeper" / "take.wav").string(),
       (home_.artifact_dir() / "sub" / "deeper" / "take.wav").string()},
      {"art_loose", "~/linked//./loose.flac", (home_.home() / "linked" / "loose.flac").string()},
  };
  for (const auto& c : in_place) {
    EXPECT_EQ(import({{"id", c.id}, {"path", c.path}})["path"], c.stored) << c.id;
    const auto placed = store().get_artifact(c.id);
    ASSERT_TRUE(placed) << c.id;
    EXPECT_EQ(placed->path, c.stored) << c.id;
    // A file that had no row before becomes the importing job's own, in contrast to art_reg above.
    EXPECT_EQ(placed->originating_job_id, "job_import_" + std::to_string(sent)) << c.id;
    // No second copy under the artifact id may appear, neither with the default extension nor with
    // the file's own.
    EXPECT_FALSE(fs::exists(home_.artifact_dir() / (std::string(c.id) + ".wav"))) << c.id;
    EXPECT_FALSE(fs::exists(home_.artifact_dir() / (std::string(c.id) + ".flac"))) << c.id;
  }

  // Any id without a slash, a leading full stop or NUL is a file name: blanks, backslashes and
  // control characters included.
  for (const std::string id :
       {"art with blanks", "art\\back", "art\ttab", "art\nline", "art\x7f"}) {
    const fs::path source = temp_dir() / "take.wav";
    test::write_text(source, wav_bytes());
    const fs::path copy = home_.artifact_dir() / (id + ".wav");
    EXPECT_EQ(import({{"id", id}, {"path", source.string()}})["path"], copy.string())
        << ordered_json(id).dump();
    EXPECT_TRUE(fs::is_regular_file(copy)) << ordered_json(id).dump();
    const auto copied = store().get_artifact(id);
    EXPECT_TRUE(copied && copied->path == copy.string()) << ordered_json(id).dump();
  }
}

TEST_F(HistoryRoutesE2E, TranscriptionEntriesShowTheirEditAndDeletionTakesOnlyTheirOwn) {
  // The whisper snapshot joins the speech snapshot in the cache before the engine starts, because
  // this test runs a real transcription.
  test::write_whisper_snapshot(model_cache(), test::kWhisperRepo);
  start_speech_engine();
  const std::string a =
      submit("/v1/jobs/audio/transcriptions?model=whisper",
             test::spoken_wav("Open the door and turn on the light."), "audio/wav", kApp);
  const ordered_json done = finished(a);
  ASSERT_EQ(done.value("status", ""), "completed") << done.dump();
  const ordered_json source = done["result"]["source_artifact"];
  const std::string source_id = source["id"];
  const auto draft = client().put(
      "/v1/transcription-drafts/" + a,
      ordered_json{{"expected_revision", 0}, {"schema_version", 1}, {"payload", {{"cut", 1}}}}
          .dump(),
      "application/json", kApp);
  ASSERT_EQ(test::status_of(draft), 200) << draft->body;
  // The edit names the transcription and its recording. Both links matter below: the name ties it
  // to the first transcription, the recording to others made from the same source.
  const std::string edit = submit("/v1/jobs/media/apply-edits",
                                  ordered_json{{"source_media", {{"artifact_id", source_id}}},
                                               {"operations", {{{"start", 0.2}, {"end", 0.5}}}},
                                               {"transcription_job_id", a}}
                                      .dump(),
                                  "application/json", kApp);
  const ordered_json edited = finished(edit);
  ASSERT_EQ(edited.value("status", ""), "completed") << edited.dump();
  const fs::path edit_output = edited["result"]["artifact"]["path"].get<std::string>();

  // An edit that names another transcription still belongs to one of the same recording.
  const double now = now_seconds();
  job("job_c", "stt.transcribe", "completed", now - 60, now - 60,
      ordered_json{
          {"text", "c"}, {"source_artifact", source}, {"artifact", ordered_json::object()}});
  // Guards the loop: if job_c were not listed at all, the check inside it would be passed over
  // without a failure.
  bool seen = false;
  const ordered_json with_c = get_ok("/v1/history/transcription");
  for (const auto& entry : with_c["data"]) {
    if (entry["id"] != "job_c") continue;
    seen = true;
    EXPECT_EQ(entry["edited_media"]["id"], edit) << entry.dump();
  }
  EXPECT_TRUE(seen) << with_c.dump();
  // Removed again because it names the same recording and would otherwise add a third entry to the
  // counts that follow.
  store().delete_jobs({"job_c"});

  // A second transcription of the same recording, with a later edit that only names it.
  job("job_b", "stt.transcribe", "completed", now - 50, now - 50,
      ordered_json{
          {"text", "b"}, {"source_artifact", source}, {"artifact", ordered_json::object()}});
  const ordered_json b_output = artifact("art_b_edit", "job_b_edit");
  // The update time lies 40 seconds ahead, which makes this edit later than the real one. It has
  // no source, so nothing but the name job_b links it.
  job("job_b_edit", "media.apply_edits", "completed", now - 40, now + 40,
      ordered_json{{"transcription_job_id", "job_b"}, {"artifact", b_output}});

  const ordered_json page = get_ok("/v1/history/transcription");
  ASSERT_EQ(page["total"], 2) << page.dump();
  // The first transcription keeps its own edit although job_b_edit is newer, since that one
  // neither names it nor gives a recording. job_b is linked to both, to the real edit through the
  // shared recording, and shows the later one.
  for (const auto& entry : page["data"]) {
    if (entry["id"] == a) {
      EXPECT_EQ(entry["has_edit_draft"], true);
      ASSERT_TRUE(entry["edited_media"].is_object()) << entry.dump();
      EXPECT_EQ(entry["edited_media"]["id"], edit);
      EXPECT_EQ(entry["edited_media"]["artifact"]["path"], edit_output.string());
    } else {
      EXPECT_EQ(entry["id"], "job_b");
      EXPECT_EQ(entry["has_edit_draft"], false);
      EXPECT_EQ(entry["edited_media"]["id"], "job_b_edit") << entry.dump();
    }
  }

  // Running jobs refuse deletion and clearing; nothing changes.
  job("job_queued", "media.repair_synthesis", "queued", now, now, std::nullopt);
  const auto refused_clear = client().del("/v1/history/transcription", kApp);
  EXPECT_EQ(test::status_of(refused_clear), 409);
  EXPECT_EQ(code_of(refused_clear), "generated_job_active");
  EXPECT_EQ(parsed_body(refused_clear)["error"]["retryable"], true);
  job("job_running", "media.apply_edits", "processing", now, now, std::nullopt);
  // Deleting one running entry uses another code than clearing, and its message quotes the status
  // it found.
  const auto refused_delete = client().del("/v1/history/media_edit/job_running", kApp);
  EXPECT_EQ(test::status_of(refused_delete), 409);
  EXPECT_EQ(code_of(refused_delete), "history_entry_active");
  EXPECT_NE(parsed_body(refused_delete)["error"]["message"].get<std::string>().find("'processing'"),
            std::string::npos);
  store().delete_jobs({"job_queued", "job_running"});
  EXPECT_EQ(get_ok("/v1/history/transcription")["total"], 2);

  // Deleting the first takes its edit, the files only they kept and its draft.
  const auto deleted = client().del("/v1/history/Transcription/" + a, kApp);
  EXPECT_EQ(
      parsed_body(deleted).dump(),
      ordered_json(
          {{"deleted", true}, {"deleted_count", 2}, {"task", "transcription"}, {"entry_id", a}})
          .dump());
  EXPECT_FALSE(store().get_job(edit));
  EXPECT_FALSE(fs::exists(edit_output));
  EXPECT_EQ(test::status_of(client().get("/v1/transcription-drafts/" + a, kApp)), 404);
  // The edit of the other transcription must survive, because it names job_b and not the entry
  // that was deleted.
  EXPECT_TRUE(store().get_job("job_b_edit"));
  EXPECT_TRUE(fs::exists(b_output["path"].get<std::string>()));
  EXPECT_TRUE(fs::exists(source["path"].get<std::string>())) << "the other transcription names it";

  const ordered_json cleared = parsed_body(client().del("/v1/history/transcription", kApp));
  // What is left is job_b and job_b_edit, so clearing takes the linked edit along and lists both
  // ids.
  EXPECT_EQ(cleared["deleted_count"], 2) << cleared.dump();
  EXPECT_EQ(cleared["deleted_ids"].size(), 2u);
  EXPECT_FALSE(fs::exists(b_output["path"].get<std::string>()));
  EXPECT_EQ(get_ok("/v1/history/transcription")["total"], 0);
}

TEST_F(HistoryRoutesE2E, PurgeRemovesOnlyEntriesCreatedBeforeTheRetention) {
  const double now = now_seconds();
  // The ages lie on both sides of the periods used below: 90 days takes job_100, 30 takes job_31,
  // 20 takes job_29, and job_10 outlives every purge. Each job owns one file, so the artifact
  // counts can be worked out.
  for (const int days : {100, 31, 29, 10}) {
    const std::string id = "job_" + std::to_string(days);
    job(id, "tts.speech_generation", "completed", now - days * kDay, now - days * kDay,
        ordered_json{{"primary_artifact", artifact("art_" + std::to_string(days), id)}});
  }
  // Created long ago, changed just now: the stale-job clean-up at engine start keeps them.
  job("job_old_failed", "stt.transcribe", "failed", now - 200 * kDay, now,
      ordered_json{{"artifact", ordered_json::object()}});
  job("job_old_skipped", "tts.speech_generation", "completed", now - 200 * kDay, now,
      ordered_json{{"artifact", ordered_json::object()}, {"_skip_history", true}});
  // A stored period longer than every seeded age: a history purge at engine start keeps all.
  store().set_metadata("settings.storage.history_retention_days", "3650");
  start_speech_engine();

  const auto purge = [this](const std::string& body) {
    const auto result = client().post("/v1/history/purge", body, "application/json", kApp);
    EXPECT_EQ(test::status_of(result), 200) << body << " " << (result ? result->body : "none");
    return parsed_body(result);
  };
  // A period of 0 means keep for ever, so nothing goes, not even job_100. The whole text is
  // compared, which fixes the members and their order.
  EXPECT_EQ(purge(R"({"retention_days":0})").dump(),
            R"({"object":"history.purge_result","retention_days":0,"deleted_jobs":0,)"
            R"("deleted_artifacts":0,"speech_generation":0,"transcription":0,"voice_swap":0,)"
            R"("media_edit":0,"media_repair":0})");
  const ordered_json by_stored = purge("{}");
  EXPECT_EQ(by_stored["retention_days"], 3650);
  EXPECT_EQ(by_stored["deleted_jobs"], 0);
  EXPECT_TRUE(store().get_job("job_100"));
  // A stored text that is no day count reads as the default.
  store().set_metadata("settings.storage.history_retention_days", "ninety");
  const ordered_json by_default = purge("{}");
  // The setting "ninety" gives the default of 90 days, and of the listed jobs just the one of 100
  // days is older.
  EXPECT_EQ(by_default["retention_days"], 90);
  EXPECT_EQ(by_default["deleted_jobs"], 1);
  // One file counts twice, once by its artifact id and once by its path.
  EXPECT_EQ(by_default["deleted_artifacts"], 2);
  EXPECT_EQ(by_default["speech_generation"], 1);
  EXPECT_FALSE(fs::exists(home_.artifact_dir() / "art_100.wav"));

  // A period in the body beats the stored one, which still reads "ninety", and the unknown member
  // is ignored. job_31 is one day over the limit and job_29 one day under it.
  const ordered_json thirty = purge(R"({"retention_days":30,"other":1})");
  EXPECT_EQ(thirty["deleted_jobs"], 1);
  EXPECT_FALSE(store().get_job("job_31"));
  EXPECT_TRUE(store().get_job("job_29"));

  // A null in the body means the same as leaving the member out: the stored 20 applies and takes
  // job_29.
  store().set_metadata("settings.storage.history_retention_days", "20");
  const ordered_json stored = purge(R"({"retention_days":null})");
  EXPECT_EQ(stored["retention_days"], 20);
  EXPECT_EQ(stored["deleted_jobs"], 1);
  EXPECT_FALSE(store().get_job("job_29"));
  // The failed job and the skipped one are 200 days old but are no history entries, so the
  // retention does not reach them.
  for (const char* kept : {"job_10", "job_old_failed", "job_old_skipped"}) {
    EXPECT_TRUE(store().get_job(kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(home_.artifact_dir() / "art_10.wav"));
}

// An expired transcription takes its finished media jobs of any age; each job is taken and
// counted once, a task outside the history stays, and a file a remaining job names stays.
TEST_F(HistoryRoutesE2E, PurgeTakesTheMediaJobsOfExpiredTranscriptionsOnce) {
  const double now = now_seconds();
  const double old = now - 100 * kDay;
  const double fresh = now - kDay;
  // Makes a media job that names job_t. Just a completed one gets an artifact, so repair_failed
  // adds a job to the counts below but no file.
  const auto edit = [&](const std::string& id, const char* task, const char* status,
                        double created) {
    ordered_json result = {{"transcription_job_id", "job_t"}};
    if (std::string(status) == "completed") result["artifact"] = artifact("art_" + id, id);
    job(id, task, status, created, created, result);
  };
  // Store order: an expired edit the walk reaches by itself first, then the transcription.
  edit("edit_before", "media.apply_edits", "completed", old);
  job("job_t", "stt.transcribe", "completed", old, old,
      ordered_json{{"text", "t"}, {"artifact", artifact("art_t", "job_t")}});
  // One day old and far inside the 30 days; it can go only because its transcription goes.
  edit("edit_fresh", "media.apply_edits", "completed", fresh);
  edit("repair_failed", "media.repair_synthesis", "failed", fresh);
  edit("edit_after", "media.apply_edits", "completed", old);
  // Expired and with an artifact, but tts.speech is not a history task, so the job and its file
  // must both stay.
  const ordered_json tts = artifact("art_tts", "job_tts");
  job("job_tts", "tts.speech", "completed", old, old,
      ordered_json{{"primary_artifact", tts}, {"artifact", tts}});
  // The row belongs to the expired job, while the newer job names the same artifact in its result.
  // The reference has to outweigh the ownership, or job_speech_new would lose its audio.
  const ordered_json shared = artifact("art_shared", "job_speech_old");
  job("job_speech_old", "tts.speech_generation", "completed", old, old,
      ordered_json{{"primary_artifact", shared}});
  job("job_speech_new", "tts.speech_generation", "completed", fresh, fresh,
      ordered_json{{"primary_artifact", shared}});
  // Created before the retention and completed, yet no history entry: no main artifact, or an
  // empty or null result. Changed just now, so the stale-job clean-up at engine start keeps them.
  const std::pair<const char*, std::optional<ordered_json>> entryless[] = {
      {"job_t_text", ordered_json{{"text", "x"}}},
      {"job_t_empty", ordered_json::object()},
      {"job_t_null", std::nullopt},
  };
  for (const auto& [id, result] : entryless) {
    job(id, "stt.transcribe", "completed", old, now, result);
  }
  job("job_speech_bare", "tts.speech_generation", "completed", old, now,
      ordered_json{{"items", ordered_json::array()}});
  // Edit drafts: the purged transcription's goes with it, a remaining one's stays.
  for (const char* id : {"job_t", "job_t_text"}) {
    store().save_transcript_edit_draft({.transcription_job_id = std::string(id),
                                        .expected_revision = std::int64_t{0},
                                        .schema_version = std::int64_t{1},
                                        .payload = ordered_json{{"cut", 1}}});
  }
  // Longer than the age of every seeded job, so a purge at engine start leaves the scene as it was
  // built.
  store().set_metadata("settings.storage.history_retention_days", "3650");
  start_speech_engine();

  // A purge that deletes nothing keeps every draft.
  const auto none =
      client().post("/v1/history/purge", R"({"retention_days":3650})", "application/json", kApp);
  ASSERT_EQ(test::status_of(none), 200) << (none ? none->body : "none");
  EXPECT_EQ(parsed_body(none)["deleted_jobs"], 0);
  EXPECT_TRUE(store().load_transcript_edit_draft("job_t"));

  const auto purged =
      client().post("/v1/history/purge", R"({"retention_days":30})", "application/json", kApp);
  ASSERT_EQ(test::status_of(purged), 200) << (purged ? purged->body : "none");
  // Six jobs go: job_t, three edits, the failed repair and job_speech_old. The eight artifacts are
  // the files of job_t and of the three edits, each counted by id and by path; art_shared is not
  // among them. edit_before and edit_after are expired themselves and also linked to job_t, so
  // counting them twice would give more than 3 edits.
  EXPECT_EQ(parsed_body(purged).dump(),
            R"({"object":"history.purge_result","retention_days":30,"deleted_jobs":6,)"
            R"("deleted_artifacts":8,"speech_generation":1,"transcription":1,"voice_swap":0,)"
            R"("media_edit":3,"media_repair":1})");
  for (const char* gone :
       {"job_t", "edit_before", "edit_fresh", "repair_failed", "edit_after", "job_speech_old"}) {
    EXPECT_FALSE(store().get_job(gone)) << gone;
  }
  for (const char* gone : {"art_t", "art_edit_before", "art_edit_fresh", "art_edit_after"}) {
    EXPECT_FALSE(fs::exists(home_.artifact_dir() / (std::string(gone) + ".wav"))) << gone;
    EXPECT_FALSE(store().get_artifact(gone)) << gone;
  }
  for (const char* kept : {"job_tts", "job_speech_new", "job_t_text", "job_t_empty", "job_t_null",
                           "job_speech_bare"}) {
    EXPECT_TRUE(store().get_job(kept)) << kept;
  }
  for (const char* kept : {"art_tts", "art_shared"}) {
    EXPECT_TRUE(fs::exists(home_.artifact_dir() / (std::string(kept) + ".wav"))) << kept;
    EXPECT_TRUE(store().get_artifact(kept)) << kept;
  }
  EXPECT_FALSE(store().load_transcript_edit_draft("job_t"));
  EXPECT_TRUE(store().load_transcript_edit_draft("job_t_text"));
}

TEST_F(HistoryRoutesE2E, ExternalCallersStayOutUntilTheSwitchIsOn) {
  start_speech_engine();
  // A user agent of another program and no caller header make this an external request.
  const httplib::Headers curl{{"User-Agent", "curl/8.5.0"}};
  // Waits until the job has completed before returning, because unfinished jobs are not listed and
  // a check made too early could pass for the wrong reason.
  const auto speak = [this](const ordered_json& body, const httplib::Headers& headers) {
    const std::string id =
        submit("/v1/jobs/audio/speech", body.dump(), "application/json", headers);
    EXPECT_EQ(finished(id).value("status", ""), "completed") << id;
    return id;
  };
  const std::string from_script = speak({{"input", "From a script."}}, curl);
  const std::string from_app = speak({{"input", "From the app."}}, kApp);
  const std::string skipped = speak({{"input", "Not kept."}, {"skip_history", true}}, kApp);
  // The script's job is left out for its caller and the third one for its skip_history flag.
  EXPECT_EQ(ids_of(get_ok(kSpeechHistory)), (std::vector<std::string>{from_app}));

  const auto policy =
      client().post("/v1/storage/history-policy", R"({"include_external_requests":true})",
                    "application/json", kApp);
  EXPECT_EQ(parsed_body(policy).dump(),
            R"({"object":"storage.history_rules","include_external_requests":true})");
  // The switch is kept as text in the store's metadata, where it can be read back independently of
  // the answer.
  EXPECT_EQ(store().get_metadata("history.include_external_requests"), "true");
  const std::string admitted = speak({{"input", "Now kept."}}, curl);
  const std::string still_skipped = speak({{"input", "Never."}, {"skip_history", true}}, curl);
  // The switch applies to jobs submitted after it was turned on: the first script request stays
  // out, and the new one comes first as the latest. skip_history still wins over the policy, so
  // still_skipped does not appear.
  EXPECT_EQ(ids_of(get_ok(kSpeechHistory)), (std::vector<std::string>{admitted, from_app}));
}

}  // namespace
}  // namespace ondara::sidecar
