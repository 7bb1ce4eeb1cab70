// POST /v1/audio/speech on the engine binary, over fixture model snapshots in a temporary home.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/job_markers.hpp"
#include "support/pcm_wav.hpp"
#include "support/raw_http.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::write_snapshot;

constexpr const char* kBaseRepo = test::kQwen3BaseRepo;
using test::kChunkSentence;
using test::median_pitch;
using test::wav_samples;

// A request that got no response yields an empty string, as does a response without the header, so
// a comparison with the expected value fails with a message instead of dereferencing a missing
// response.
std::string header(const httplib::Result& result, const std::string& name) {
  return result ? result->get_header_value(name) : std::string();
}

// Drives a real engine process over HTTP and checks its answers against the database file, the log
// and the artifact files it leaves. Tests write any extra model snapshots first, call start(),
// then send requests with speak(). Job, artifact and history checks follow once the response, or
// the stored job status, shows that the work has ended.
class SpeechRoutesE2E : public test::SpeechEngineTest {
 protected:
  // The snapshot is written before the engine starts. With with_snapshot false, base_config is
  // ignored, which is why a caller may pass an empty one.
  void start(const ordered_json& base_config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}},
             bool with_snapshot = true) {
    if (with_snapshot) write_snapshot(model_cache(), kBaseRepo, base_config);
    start_engine();
  }

  // The body is taken by value so the default sentence can be filled in. speak({}) passes a null
  // JSON value, which turns into an object when "input" is assigned, so it sends the default
  // sentence and leaves every other field to the engine.
  httplib::Result speak(ordered_json body) {
    if (!body.contains("input")) body["input"] = "Hello from the harbour.";
    return client().post("/v1/audio/speech", body.dump());
  }

  // Reads the job as the API presents it; stored_jobs() reads the database instead, and the two
  // can differ because the API drops internal fields.
  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(test::status_of(response), 200) << id;
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // Opens the engine's database file directly while the engine may still be running, so each call
  // sees the rows as they stand then. This also finds jobs whose id no response gave to the test.
  std::vector<persistence::PersistedJobRecord> stored_jobs() {
    persistence::StateStore store(home_.database_file());
    std::vector<persistence::PersistedJobRecord> jobs;
    for (const auto& record : store.load_jobs()) jobs.push_back(record);
    return jobs;
  }

  std::int64_t artifact_rows() {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection.execute("SELECT COUNT(*) FROM artifacts").fetchone()->integer(0);
  }

  // Changes the engine's own settings, so the limit holds for the requests that follow, not just
  // the next one. The ASSERT needs a void function and ends only this helper on failure; the
  // calling test carries on.
  void store_chunk_limit(int characters) {
    const ordered_json settings = {{"auto_segment_max_chunk_characters", characters},
                                   {"auto_segment_crossfade_ms", 0},
                                   {"auto_segment_normalize_audio", false}};
    ASSERT_EQ(test::status_of(client().post("/v1/settings/speech-generation", settings.dump())),
              200);
  }

  ordered_json runtime_state() {
    const auto response = client().get("/health");
    return response ? ordered_json::parse(response->body).value("runtime", ordered_json())
                    : ordered_json();
  }

  std::int64_t artifact_rows_of(const std::string& job_id) {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection
        .execute("SELECT COUNT(*) FROM artifacts WHERE originating_job_id = ?", {job_id})
        .fetchone()
        ->integer(0);
  }

  bool runtime_busy() { return runtime_state().value("mlx_busy", false); }

  // A speech request from the app on a connection of its own, left for the test to close.
  std::unique_ptr<test::RawConnection> send_speech(const ordered_json& body) {
    // A raw connection lets the test go on, and hang up, once the request is sent; client().post()
    // returns only when the request is over.
    auto connection = std::make_unique<test::RawConnection>(port_);
    const std::string text = body.dump();
    // Content-Length is the byte size of the dumped JSON, so the text must be dumped once and the
    // same string sent. The token is dereferenced, so the client must already hold one.
    const test::HeaderList headers = {{"Host", test::loopback_host(port_)},
                                      {"X-Ondara-Token", *client().current_token()},
                                      {"X-Ondara-Caller", kAppCaller},
                                      {"Content-Type", "application/json"},
                                      {"Content-Length", std::to_string(text.size())}};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(connection->send(test::build_request("POST", "/v1/audio/speech", headers, text)));
    return connection;
  }

  // Asks with the same caller name that send_speech() uses, and returns the raw body so that a
  // test can simply search it for a job id.
  std::string speech_history() {
    const auto response = client().get("/v1/history/speech_generations",
                                       httplib::Headers{{"X-Ondara-Caller", kAppCaller}});
    EXPECT_EQ(test::status_of(response), 200);
    return response ? response->body : std::string();
  }

  static constexpr const char* kAppCaller = "Ondara App";

  // Waits until /health reports the runtime held; false when the request ended first.
  bool wait_runtime_busy(std::future<httplib::Result>& request) {
    bool busy = false;
    test::eventually(
        [&] {
          if (request.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
            return true;
          }
          // The single equals sign is intended: it stores the reading for the return below and
          // ends the poll when true.
          return busy = runtime_state().value("mlx_busy", false);
        },
        60, std::chrono::milliseconds(0));
    return busy;
  }
};

TEST_F(SpeechRoutesE2E, AnswersEveryFormatWithItsHeaders) {
  start();
  struct Case {
    const char* format;
    const char* content_type;
    const char* extension;
  };
  for (const Case& c : {Case{"wav", "audio/wav", ".wav"}, Case{"mp3", "audio/mpeg", ".mp3"},
                        Case{"opus", "audio/ogg", ".opus"}}) {
    const auto response = speak({{"response_format", c.format}, {"voice", "default"}});
    ASSERT_EQ(test::status_of(response), 200)
        << c.format << " " << (response ? response->body : "");
    EXPECT_EQ(header(response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(response, "Content-Disposition"),
              std::string("inline; filename=\"ondara-speech") + c.extension + "\"");
    EXPECT_EQ(header(response, "X-Ondara-Model"), "qwen3-tts");
    EXPECT_EQ(header(response, "X-Ondara-Voice"), "default");
    EXPECT_EQ(header(response, "X-Ondara-Artifact-Media-Type"), c.content_type);
    // The header must give the byte count of the encoded audio in this very response, whichever
    // format was asked for.
    EXPECT_EQ(header(response, "X-Ondara-Artifact-Size"), std::to_string(response->body.size()));
    EXPECT_FALSE(header(response, "X-Ondara-Artifact-Duration").empty());
    // get_header_value() returns one value even if the header was sent twice, so a duplicate shows
    // up only in the count.
    EXPECT_EQ(response->get_header_value_count("X-Ondara-Originating-Job-ID"), 1u);
    const std::string job_id = header(response, "X-Ondara-Originating-Job-ID");
    const ordered_json stored = job(job_id);
    EXPECT_EQ(stored["status"], "completed");
    EXPECT_EQ(stored["progress"], 100.0);
    EXPECT_EQ(stored["result"]["kind"], "speech_generation");
    EXPECT_EQ(stored["result"]["items"][0]["id"], "item_001");
    EXPECT_EQ(stored["result"]["artifact"]["id"], header(response, "X-Ondara-Artifact-ID"));
    EXPECT_TRUE(fs::exists(header(response, "X-Ondara-Artifact-Path")));
  }
  // One row for each of the three formats. The check has to come before the next speak(), which
  // would add a fourth.
  EXPECT_EQ(artifact_rows(), 3);
  const auto wav = speak({});
  ASSERT_EQ(test::status_of(wav), 200);
  EXPECT_EQ(wav->body.substr(0, 4), "RIFF");
  EXPECT_EQ(header(wav, "X-Ondara-Artifact-Sample-Rate"), "24000");
  // The 23 is the length of the default sentence in speak(), "Hello from the harbour.", counting
  // spaces and the full stop; changing that sentence means changing this number.
  EXPECT_NE(test::read_text(home_.engine_log())
                .find("speech.sync.started model=qwen3-tts "
                      "model_ref=- voice=default input_chars=23"),
            std::string::npos);
}

TEST_F(SpeechRoutesE2E, UnkeptOutputIsATemporaryFileWithoutRow) {
  start();
  const auto response = speak({{"persist_artifact", false}});

  ASSERT_EQ(test::status_of(response), 200);
  EXPECT_EQ(artifact_rows(), 0);
  // The audio is still written to disk and its path reported; only the artifact row is left out.
  const fs::path path = header(response, "X-Ondara-Artifact-Path");
  EXPECT_TRUE(path.filename().string().starts_with("speech-temp"));
  EXPECT_TRUE(fs::exists(path));
  const std::string job_id = header(response, "X-Ondara-Originating-Job-ID");
  const ordered_json stored = job(job_id);
  EXPECT_EQ(stored["status"], "completed");
  // The marker is kept in the stored result but stripped from the job that the API returns, so the
  // database has to be read to see it.
  EXPECT_FALSE(stored["result"].contains("_skip_history"));
  EXPECT_EQ(test::stored_result(home_.database_file(), job_id)["_skip_history"], true);
}

TEST_F(SpeechRoutesE2E, LongInputIsGeneratedInChunksAndMerged) {
  start();
  store_chunk_limit(100);
  const auto response = speak({{"input", kChunkSentence + kChunkSentence + kChunkSentence}});

  ASSERT_EQ(test::status_of(response), 200) << (response ? response->body : "");
  const ordered_json stored = job(header(response, "X-Ondara-Originating-Job-ID"));
  EXPECT_EQ(stored["status"], "completed");
  EXPECT_EQ(stored["result"]["execution_mode"], "auto_segmented");
  // With a limit of 100 characters, the three copies of the sentence are expected to become three
  // items.
  EXPECT_EQ(stored["result"]["items_completed"], 3);
  // The response carries the merged audio, so its artifact id must be that of the merged file and
  // not of a single chunk.
  EXPECT_EQ(stored["result"]["merged_artifact"]["id"], header(response, "X-Ondara-Artifact-ID"));
  EXPECT_EQ(response->body.substr(0, 4), "RIFF");
}

TEST_F(SpeechRoutesE2E, RefusalsLeaveNoJob) {
  start();
  store_chunk_limit(100);
  // Whole sentences are added while the total stays within 20000 characters. At 100 characters a
  // chunk, 200 completely full chunks would hold that much, so the count passes 200 only because
  // chunks end at less than the limit.
  std::string many_chunks;
  while (many_chunks.size() + kChunkSentence.size() <= 20000) many_chunks += kChunkSentence;
  struct Case {
    const char* name;
    ordered_json body;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"more than 200 chunks", {{"input", many_chunks}}, 422, "invalid_request"},
      {"unknown model", {{"model", "nope"}}, 404, "model_unavailable"},
      {"unsupported format", {{"response_format", "aac"}}, 400, "unsupported_response_format"},
  };
  for (const Case& c : cases) {
    const auto response = speak(c.body);
    EXPECT_EQ(test::status_of(response), c.status) << c.name;
    EXPECT_EQ(test::error_body(response)["code"], c.code) << c.name;
  }
  // Checked after all the cases: these requests are turned down before a job is recorded, unlike
  // the failures in the two tests that expect a failed job.
  EXPECT_TRUE(stored_jobs().empty());
}

TEST_F(SpeechRoutesE2E, MissingModelFailsTheJobWith503) {
  start({}, false);
  const auto response = speak({});

  EXPECT_EQ(test::status_of(response), 503) << (response ? response->body : "");
  const auto jobs = stored_jobs();
  // Fatal, because front() on an empty list is undefined behaviour.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.front().status, "failed");
  EXPECT_EQ(jobs.front().error->at("code"), test::error_body(response)["code"]);
}

TEST_F(SpeechRoutesE2E, HeldRuntimeRefusesAndCancelEndsTheJob) {
  // The delay and the three chunks keep the runtime held long enough to read its state, send a
  // second request and cancel the first.
  start({{"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 1500}});
  store_chunk_limit(100);
  // speak() blocks until the answer arrives, so it runs on its own thread. If an assertion ends
  // the test early, the destructor of this future waits for the request, so the fixture is still
  // alive while the thread uses it.
  auto slow = std::async(std::launch::async, [this] {
    return speak({{"input", kChunkSentence + kChunkSentence + kChunkSentence}});
  });
  ASSERT_TRUE(wait_runtime_busy(slow));
  // The lock is taken a moment before its holder is recorded: the holder's job is awaited too.
  std::string job_id;
  ASSERT_TRUE(test::eventually([&] {
    // The id may be absent or null while the runtime is already busy; only a string counts as the
    // holder.
    const ordered_json holder = runtime_state().value("active_job_id", ordered_json());
    if (holder.is_string()) job_id = holder.get<std::string>();
    return !job_id.empty();
  }));
  EXPECT_EQ(job(job_id)["status"], "processing");

  const auto refused = speak({});
  EXPECT_EQ(test::status_of(refused), 409);
  // Both the refused and the canceled request answer 409, so only the code tells them apart.
  EXPECT_EQ(test::error_body(refused)["code"], "runtime_busy");

  EXPECT_EQ(test::status_of(client().post("/v1/jobs/" + job_id + "/cancel", "")), 200);
  // Waits for the first request to return, so the job is read below only after its cancellation
  // has been answered.
  const auto canceled = slow.get();
  EXPECT_EQ(test::status_of(canceled), 409);
  EXPECT_EQ(test::error_body(canceled)["code"], "job_canceled");
  EXPECT_EQ(job(job_id)["status"], "canceled");
  // Only the canceled job is stored; the request refused as busy left no record.
  EXPECT_EQ(stored_jobs().size(), 1u);
}

// Nothing cancels the work when the client leaves: the job completes and keeps its output.
TEST_F(SpeechRoutesE2E, ClientThatLeavesStillCompletesAndKeepsItsOutput) {
  start({{"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 400}});
  store_chunk_limit(100);
  struct Case {
    const char* name;
    std::string input;
  };
  for (const Case& c : {Case{"one chunk", kChunkSentence},
                        Case{"many chunks", kChunkSentence + kChunkSentence + kChunkSentence}}) {
    SCOPED_TRACE(c.name);
    // The connection is closed without reading the response, so the job id is unknown. Ids present
    // beforehand are remembered, and the job that is not among them is the new one; in the second
    // case the set already holds the job of the first.
    std::set<std::string> known;
    for (const auto& record : stored_jobs()) known.insert(record.id);
    auto connection = send_speech({{"input", c.input}});
    // Ensures that the client leaves while the work is running, not before the engine has picked
    // the request up.
    ASSERT_TRUE(test::eventually([&] { return runtime_busy(); }));
    connection->close();

    std::optional<persistence::PersistedJobRecord> left;
    // Each poll reads the jobs again and overwrites left with the fresh record, so its status
    // moves forward until it is completed.
    ASSERT_TRUE(test::eventually(
        [&] {
          for (const auto& record : stored_jobs()) {
            if (!known.contains(record.id)) left = record;
          }
          return left && left->status == "completed";
        },
        60));
    // At least one, because a chunked job may keep more than its merged output.
    EXPECT_GE(artifact_rows_of(left->id), 1);
    EXPECT_NE(speech_history().find(left->id), std::string::npos);
  }
}

TEST_F(SpeechRoutesE2E, PresetSpeakersSoundDifferent) {
  write_snapshot(model_cache(), "mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit",
                 {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  start();
  std::vector<double> pitches;
  for (const char* speaker : {"Vivian", "Ryan"}) {
    const auto response = speak({{"model", "qwen3-tts-custom-voice"}, {"voice", speaker}});
    ASSERT_EQ(test::status_of(response), 200) << speaker << " " << (response ? response->body : "");
    // The rate given here has to match the sample_rate in the snapshot, or the pitches would be
    // scaled wrongly.
    pitches.push_back(median_pitch(wav_samples(response->body), 24000));
  }
  // Both pitches must be positive for the ratio below to mean anything and to avoid dividing by
  // zero.
  ASSERT_GT(pitches[0], 0.0);
  ASSERT_GT(pitches[1], 0.0);
  // The gap is measured against the higher pitch: 200 Hz and 180 Hz give 20 / 200 = 0.10 and pass,
  // while 200 Hz and 192 Hz give 0.04 and fail.
  EXPECT_GT(std::abs(pitches[0] - pitches[1]) / std::max(pitches[0], pitches[1]), 0.05)
      << pitches[0] << " Hz vs " << pitches[1] << " Hz";
}

TEST_F(SpeechRoutesE2E, ChatterboxSpeaksAndLogsOnStandardOutput) {
  write_snapshot(model_cache(), "mlx-community/chatterbox-turbo-fp16",
                 {{"family", "chatterbox"}, {"sample_rate", 24000}});
  start();
  const auto response = speak({{"model", "chatterbox-turbo"}});

  ASSERT_EQ(test::status_of(response), 200) << (response ? response->body : "");
  EXPECT_EQ(response->body.substr(0, 4), "RIFF");
  EXPECT_EQ(header(response, "X-Ondara-Model"), "chatterbox-turbo");
  // Searches the output captured from the process, not the engine log file that the format test
  // reads.
  EXPECT_NE(engine_->output().find("chatterbox_turbo.generate.completed"), std::string::npos)
      << engine_->output();
}

TEST_F(SpeechRoutesE2E, ChatterboxRefusalsFailTheirJob) {
  // No chatterbox snapshot is written here, yet the expected answer is 400 and not the 503 of a
  // missing model: the request is judged on its fields first.
  start();
  struct Case {
    ordered_json body;
    const char* code;
  };
  const std::vector<Case> cases = {
      {{{"model", "chatterbox-turbo"}, {"language", "de"}}, "unsupported_language"},
      {{{"model", "chatterbox-turbo"}, {"instructions", "Whisper it."}},
       "instructions_unsupported"},
  };
  for (const Case& c : cases) {
    const auto response = speak(c.body);
    EXPECT_EQ(test::status_of(response), 400) << c.code << (response ? response->body : "");
    EXPECT_EQ(test::error_body(response)["code"], c.code);
  }
  const auto jobs = stored_jobs();
  // Each refusal leaves one failed job, so these checks run after a job has been recorded.
  ASSERT_EQ(jobs.size(), cases.size());
  for (const auto& stored : jobs) EXPECT_EQ(stored.status, "failed");
}

// An engine whose program file is replaced while it runs (an update, a rebuild) still finds its
// data files in the program's folder and speaks.
TEST_F(SpeechRoutesE2E, AnEngineWhoseProgramFileWasReplacedStillSpeaks) {
  // start() is not used because the engine has to run from a copy that the test can replace; the
  // snapshot, environment, process and port are therefore set up by hand.
  write_snapshot(model_cache(), kBaseRepo, {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  const fs::path built = ONDARA_SIDECAR_BIN;
  const fs::path bin = home_.root() / "bin";
  const fs::path program = bin / "ondara-sidecar";
  fs::create_directories(bin);
  fs::copy_file(built, program);
  // The data files are reached through a link beside the copied program, so the engine finds them
  // only by looking in that folder.
  fs::create_directory_symlink(built.parent_path() / "assets", bin / "assets");
  test::Environment environment = home_.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = model_cache().string();
  engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"),
                                                  program.string());
  ASSERT_TRUE(engine_->wait_healthy()) << engine_->output();
  port_ = engine_->port();
  // The new program is written beside the old one and renamed over it.
  fs::copy_file(built, bin / "ondara-sidecar.new");
  // Renaming within one folder swaps the directory entry while the running process keeps the old
  // file open. Copying straight onto the existing program would fail, since copy_file without
  // options refuses an existing target.
  fs::rename(bin / "ondara-sidecar.new", program);
  // The first speech request comes only after the swap, so whatever it needs from the data folder
  // is looked up with the original program file already gone.
  const auto wav = speak({});
  ASSERT_EQ(test::status_of(wav), 200) << (wav ? wav->body : "");
  EXPECT_EQ(wav->body.substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace ondara::sidecar
