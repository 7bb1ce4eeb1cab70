// POST /v1/jobs/audio/voice-conversion on the engine binary: a cloned target voice, stand-in
// conversion snapshots in the model cache, the job followed over HTTP with the token.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/json_keys.hpp"
#include "support/pcm_wav.hpp"
#include "support/raw_http.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Submits conversion jobs to a running engine and follows them through HTTP answers, log lines,
// files on disk and database rows. The fixture writes model snapshots, makes speech with ffmpeg
// and clones a target voice from a pitch-raised copy of it; a test then submits audio or an
// artifact id and polls the job to a final status. Knobs in the snapshots provoke failures and
// slow decodes, and an environment setting turns conversion off where just the route or the job's
// early checks matter. Job status, log lines and file removal may settle at different times, so
// the tests poll for them.
constexpr char kRoute[] = "/v1/jobs/audio/voice-conversion";
constexpr int kRate = 24000;

using test::parsed_body;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The assertion is fatal to this helper alone: a caller goes on after a failed command, though the
// test is marked as failed.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Signed distance from b up to a: a ratio of 1.5874 gives 12 * log2(1.5874), about 8 semitones.
double semitones(double a, double b) { return 12.0 * std::log2(a / b); }

class VoiceSwapE2E : public test::SpeechEngineTest {
 protected:
  void start(const std::map<std::string, std::string>& knobs = {},
             const test::Environment& extra = {}) {
    test::write_voice_swap_snapshots(model_cache(), knobs);
    start_engine(extra);
  }

  // Creates the folder on first use; later calls find it and change nothing.
  fs::path work() const {
    const fs::path folder = home_.root() / "work";
    fs::create_directories(folder);
    return folder;
  }

  // Spoken English at 24 kHz, exactly `seconds` long.
  fs::path speech_wav(const std::string& name, double seconds) {
    const std::vector<std::string> sentences = {
        "The harbour was quiet before the storm arrived.",
        "Boats rocked gently against the old wooden pier.",
        "A lighthouse keeper watched the clouds gather in the west.",
        "Seagulls called to each other above the grey water.",
        "Fishermen hurried to bring their nets ashore."};
    std::vector<std::string> script;
    // Four rounds of five sentences give 20, material for the longest recording asked for here, 45
    // s.
    for (int i = 0; i < 4; ++i) script.insert(script.end(), sentences.begin(), sentences.end());
    const fs::path raw = work() / (name + "-raw.wav");
    test::write_text(raw, test::spoken_sentences_wav(script, 0.4));
    const fs::path out = work() / (name + ".wav");
    // apad fills with silence up to at least this many samples and -t cuts whatever lies beyond,
    // so the length is the same however long the speech came out. For 45 s that is 45 * 24000 =
    // 1080000 samples.
    const auto samples = static_cast<long>(std::lround(seconds * kRate));
    run("ffmpeg -nostdin -v error -y -i '" + raw.string() +
        "' -ar 24000 -ac 1 -af apad=whole_len=" + std::to_string(samples) + " -t " +
        std::to_string(seconds) + " -c:a pcm_s16le '" + out.string() + "'");
    return out;
  }

  // A cloned voice whose reference speaks about 8 semitones above `source`.
  std::string clone_target(const fs::path& source, const std::string& name = "Higher") {
    const fs::path higher = work() / (name + "-ref.wav");
    // asetrate relabels the samples as 1.5874 times faster, which raises pitch and tempo together,
    // and aresample brings the file back to 24 kHz. The output is at most 12 s; a 3 s source gives
    // about 1.9 s.
    run("ffmpeg -nostdin -v error -y -i '" + source.string() +
        "' -t 12 -af asetrate=24000*1.5874,aresample=24000 -ac 1 -c:a pcm_s16le '" +
        higher.string() + "'");
    const ordered_json body = {{"display_name", name},
                               {"reference_text", "The harbour was quiet."},
                               {"reference_audio_path", higher.string()},
                               {"summary", "higher voice"},
                               {"languages", {"English"}}};
    const auto response = client().post("/voices/clones", body.dump());
    // A refused clone is recorded without ending the test, and the id returned is then empty
    // unless the body holds one.
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "no response");
    return parsed_body(response).value("id", "");
  }

  // `query` brings its own "?" or is empty. A job made from a stored artifact is submitted with an
  // empty body.
  httplib::Result submit(const std::string& query, const std::string& body,
                         const std::string& content_type = "audio/wav") {
    return client().post(std::string(kRoute) + query, body, content_type);
  }

  // Returns the job id of a 202 answer, whether the job is new or replayed by its idempotency key;
  // callers compare ids to tell which.
  std::string accepted(const httplib::Result& result) {
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "no response");
    return parsed_body(result).value("id", "");
  }

  ordered_json job(const std::string& id) { return parsed_body(client().get("/v1/jobs/" + id)); }

  // Polls until `done` holds; false after 120 s.
  template <class Condition>
  bool eventually(Condition done) {
    return test::eventually(done, 120);
  }

  // Waits for one of the three final statuses and returns the last state polled. On a timeout it
  // records a failure and still returns that state, so the caller's own checks also run.
  ordered_json finished(const std::string& id) {
    ordered_json state;
    EXPECT_TRUE(eventually([&] {
      state = job(id);
      const std::string status = state.value("status", "");
      return status == "completed" || status == "failed" || status == "canceled";
    })) << state;
    return state;
  }

  // Counts regular files directly in the artifact folder, without descending. A folder not yet
  // created counts as 0, so a count taken before the first job can serve as a baseline.
  std::size_t artifact_files() const {
    std::size_t count = 0;
    const fs::path root = home_.artifact_dir();
    if (!fs::exists(root)) return 0;
    for (const auto& entry : fs::directory_iterator(root)) count += entry.is_regular_file();
    return count;
  }

  // Rows of a state-store table, counted by the sqlite3 tool.
  int rows(const std::string& table) const {
    const fs::path out = home_.root() / "count.txt";
    const std::string command = "sqlite3 '" + (home_.state_dir() / "ondara.sqlite3").string() +
                                "' 'SELECT COUNT(*) FROM " + table + "' > '" + out.string() + "'";
    // std::system hands back just an exit status, so the count travels through a file. -1 keeps a
    // failed query apart from an empty table.
    if (std::system(command.c_str()) != 0) return -1;
    return std::atoi(read_file(out).c_str());
  }

  std::size_t temporary_sources() const {
    std::size_t count = 0;
    const fs::path tmp = home_.root() / "tmp";
    if (!fs::exists(tmp)) return 0;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      // rfind from position 0 can match at the start of the name alone, which makes it a prefix
      // test.
      count += entry.path().filename().string().rfind("ondara-vc-", 0) == 0;
    }
    return count;
  }
};

TEST_F(VoiceSwapE2E, ConvertsASpeechRecordingIntoTheTargetVoice) {
  start();
  // 45 s is long enough to make both the source tokenizer and the decoder work in chunks, as the
  // log lines below require.
  const fs::path source = speech_wav("source", 45.0);
  const std::string voice = clone_target(source);
  ASSERT_FALSE(voice.empty());
  const std::string upload = read_file(source);
  const std::string query = "?voice_asset_id=" + voice + "&idempotency_key=first";

  const auto created = submit(query, upload);
  const std::string id = accepted(created);
  const ordered_json record = parsed_body(created);
  EXPECT_EQ(record["task"], "audio.voice_swap");
  EXPECT_EQ(record["status"], "queued");
  EXPECT_EQ(record["progress"], 0);
  EXPECT_TRUE(record["result"].is_null());

  const ordered_json done = finished(id);
  ASSERT_EQ(done["status"], "completed") << done;
  EXPECT_EQ(done["progress"], 100);
  const ordered_json& result = done["result"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  // The keys are compared as a list, so their order in the answer is checked along with their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "text", "language", "duration", "model",
                                            "pipeline", "routing_reason", "timestamp_source",
                                            "timestamp_granularity", "artifact", "source_artifact",
                                            "request"}));
  EXPECT_EQ(result["pipeline"], "waveform_timbre_conversion");
  EXPECT_EQ(result["request"]["transcription_model"], "qwen3-asr");
  EXPECT_EQ(result["request"]["target_voice_display_name"], "Higher");

  const std::string output = read_file(result["artifact"]["path"].get<std::string>());
  // The header reads below index up to byte 43, so a shorter file has to end the test here.
  ASSERT_GT(output.size(), 44u);
  // Little-endian readers for a WAV header of 44 bytes: format tag at 20, channels at 22, sample
  // rate at 24, bits per sample at 34 and data size at 40.
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(output[at]) |
           (static_cast<unsigned char>(output[at + 1]) << 8);
  };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  EXPECT_EQ(u16(20), 1) << "PCM";
  EXPECT_EQ(u16(22), 1) << "mono";
  EXPECT_EQ(u32(24), 24000u);
  EXPECT_EQ(u16(34), 16);
  // 45 s / 40 ms = 1125 tokens, each 960 samples at 24 kHz, which makes 1080000. The crossfade
  // overlaps 1200 samples, leaving 1078800, the number the waveform log line repeats; at 2 bytes
  // each the data size is 2157600.
  EXPECT_EQ(u32(40), (1125u * 960u - 1200u) * 2u) << "1125 tokens of 40 ms, one 50 ms crossfade";

  // The reference file is the one clone_target wrote under its default name. It lies about 8
  // semitones above the source, so an unconverted copy would fail both bounds: too far from the
  // reference and too near the source.
  const double reference_f0 =
      test::median_pitch(test::wav_samples(read_file(work() / "Higher-ref.wav")), kRate);
  const double source_f0 = test::median_pitch(test::wav_samples(upload), kRate);
  const double output_f0 = test::median_pitch(test::wav_samples(output), kRate);
  EXPECT_LT(std::abs(semitones(output_f0, reference_f0)), 2.0)
      << output_f0 << " Hz against the reference's " << reference_f0;
  EXPECT_GE(std::abs(semitones(output_f0, source_f0)), 4.0)
      << output_f0 << " Hz against the source's " << source_f0;
  // The source artifact must hold the uploaded bytes unchanged.
  EXPECT_EQ(read_file(result["source_artifact"]["path"].get<std::string>()), upload);

  const std::string out = engine_->output();
  // The numbers follow from the 45 s source: 720000 samples are 45 s at 16 kHz, above the 480000
  // (30 s) limit, and 1125 tokens split into 750 and 375, hence two chunks.
  const std::vector<std::string> lines = {
      "chatterbox_swap.model.load_started model_ref=mlx-community/chatterbox-vc-fp16 "
      "source=local_cache",
      "chatterbox_swap.model.load_completed",
      "chatterbox_swap.tokens label=reference",
      "chatterbox_swap.reference prompt_token_len=",
      "chatterbox_swap.source_tokenizer_chunked samples=720000 max_samples=480000",
      "chatterbox_swap.tokens label=source length=1125",
      "chatterbox_swap.s3gen_chunked tokens=1125 chunk_tokens=750 chunks=2",
      "chatterbox_swap.waveform label=converted samples=1078800",
      "chatterbox_swap.convert.completed model_ref=mlx-community/chatterbox-vc-fp16"};
  // Each search starts behind the previous match, so a line that is present but out of order fails
  // too.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << out;
    at = found + line.size();
  }
  EXPECT_EQ(temporary_sources(), 0u);

  // The same key and input answer the same job; changed input under the key is refused.
  EXPECT_EQ(accepted(submit(query, upload)), id);
  for (const std::string& changed :
       {query + "&speed=1.5", std::string("?voice_asset_id=other&idempotency_key=first")}) {
    const auto refused = submit(changed, upload);
    EXPECT_EQ(test::status_of(refused), 409) << changed;
    EXPECT_EQ(parsed_body(refused)["error"]["code"], "idempotency_conflict");
  }

  // An earlier result converts again, by artifact id, with a cache hit.
  const std::string again = accepted(submit("?voice_asset_id=" + voice + "&source_artifact_id=" +
                                                result["artifact"]["id"].get<std::string>(),
                                            ""));
  // The artifact id and an empty body take the place of an upload; without a key this is a new
  // job.
  const ordered_json second = finished(again);
  EXPECT_EQ(second["status"], "completed") << second;
  EXPECT_NE(engine_->output().find("chatterbox_swap.model.cache_hit"), std::string::npos);
}

// Each failure a job meets is recorded on it with the Parts' code, and its source artifact goes.
TEST_F(VoiceSwapE2E, FailedJobsCarryTheirErrorAndKeepNoSource) {
  start();
  struct Fault {
    std::string repo;
    std::map<std::string, std::string> knobs;
    std::string code;
    int status;
    bool retryable;
  };
  // Each fault has its own model reference and snapshot, so one engine can meet all four in turn,
  // chosen per job by conversion_model_ref.
  const std::vector<Fault> faults = {
      {"fixture/vc-oom", {{"out_of_memory", "true"}}, "insufficient_memory", 503, false},
      {"fixture/vc-metal", {{"metal_unavailable", "true"}}, "metal_unavailable", 503, true},
      {"fixture/vc-broken", {{"load_failure", "true"}}, "model_load_failed", 503, true},
      {"fixture/vc-list", {{"embed_ref_not_object", "true"}}, "voice_swap_failed", 500, true},
  };
  for (const Fault& fault : faults)
    test::write_voice_swap_snapshots(model_cache(), fault.knobs, fault.repo);
  const fs::path source = speech_wav("short", 3.0);
  const std::string voice = clone_target(source);
  const std::string upload = read_file(source);
  // Counted after the voice is cloned, so that the jobs alone account for a difference at the end.
  const std::size_t files_before = artifact_files();

  // Submits the same upload with `query`, requires the job to fail and returns a copy of its
  // error. The submission itself must still be accepted with 202: these faults belong to the job,
  // not to the route.
  const auto failed_with = [&](const std::string& query) {
    const ordered_json state = finished(accepted(submit(query, upload)));
    EXPECT_EQ(state["status"], "failed") << query << state;
    return state["error"];
  };
  for (const Fault& fault : faults) {
    const ordered_json error =
        failed_with("?voice_asset_id=" + voice + "&conversion_model_ref=" + fault.repo);
    EXPECT_EQ(error["code"], fault.code) << fault.repo << error;
  }
  ordered_json error = failed_with("?voice_asset_id=cloned:nobody");
  EXPECT_EQ(error["code"], "voice_not_found");
  EXPECT_EQ(error["message"], "Voice asset 'cloned:nobody' was not found.");
  // With no query at all, no target voice is named.
  error = failed_with("");
  EXPECT_EQ(error["code"], "voice_swap_target_required");
  error = failed_with("?voice_asset_id=" + voice + "&conversion_model=elsewhere");
  EXPECT_EQ(error["code"], "voice_swap_model_unavailable");
  EXPECT_EQ(error["message"], "Chatterbox is not currently available for Voice Conversion.");

  // Deletes the reference file at the path the engine lists, not the one clone_target wrote. The
  // voice stays registered, so the error is about its audio and not voice_not_found. This comes
  // last because the voice cannot be used afterwards.
  const ordered_json stored = parsed_body(client().get("/voices"));
  for (const auto& item : stored["data"]) {
    if (item["id"] == voice) fs::remove(item["reference_audio_path"].get<std::string>());
  }
  error = failed_with("?voice_asset_id=" + voice);
  EXPECT_EQ(error["code"], "voice_swap_reference_audio_missing") << error;
  EXPECT_EQ(error["message"],
            "The selected voice asset's managed reference audio file is missing.");
  // A job is stored as failed before its unpublished source artifact is removed: the removal is
  // waited for, not assumed.
  EXPECT_TRUE(eventually([&] { return artifact_files() == files_before; }))
      << "a source artifact remains: " << artifact_files() << " files, " << files_before
      << " before";
  EXPECT_EQ(temporary_sources(), 0u);
}

// A job cancelled during its slow decode stops once that decoder call is over; while two runners
// are past their start a third waits queued.
TEST_F(VoiceSwapE2E, CancelsDuringDecodeAndQueuesBeyondTwoRunners) {
  // A 3 s decode leaves time to see the jobs side by side and to cancel one in the middle.
  start({{"decode_delay_ms", "3000"}});
  const fs::path source = speech_wav("short", 3.0);
  const std::string voice = clone_target(source);
  const std::string upload = read_file(source);
  const std::size_t files_before = artifact_files();
  // No idempotency key, so three identical submissions make three jobs.
  const std::string query = "?voice_asset_id=" + voice;
  const std::string first = accepted(submit(query, upload));
  const std::string second = accepted(submit(query, upload));
  const std::string third = accepted(submit(query, upload));

  // The runtime's holder is decoding once its source tokens are summarised.
  std::string holder;
  // Either of the first two jobs may get the runtime first, so the test records which one did.
  // active_job_id may not be a string while nothing is active; holder is then empty and matches
  // neither job.
  ASSERT_TRUE(eventually([&] {
    const ordered_json active = parsed_body(client().get("/health"))["runtime"]["active_job_id"];
    holder = active.is_string() ? active.get<std::string>() : "";
    return (holder == first || holder == second) &&
           engine_->output().find("chatterbox_swap.tokens label=source") != std::string::npos;
  }));
  EXPECT_EQ(job(third)["status"], "queued");
  EXPECT_EQ(job(third)["progress"], 0);
  int named = 0;  // the kernel keeps the first 15 characters of "voice-conversion-<job id>"
  // Linux lists a process's threads under /proc/<pid>/task, and each comm file ends in a newline.
  // The cut leaves "voice-conversio" with no part of the job id, so the threads can be counted but
  // not told apart.
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(engine_->pid()) + "/task")) {
    named += read_file(task.path() / "comm") == "voice-conversio\n";
  }
  // The count includes the third job, whose thread exists although its status is still queued.
  EXPECT_EQ(named, 3) << "one thread per job";
  ASSERT_EQ(test::status_of(client().post("/v1/jobs/" + holder + "/cancel", "")), 200);
  const ordered_json canceled = finished(holder);
  EXPECT_EQ(canceled["status"], "canceled");
  EXPECT_TRUE(canceled["result"].is_null());
  // The cancelled job also logs job.failed. That line is awaited separately, since the status
  // alone does not show that the job's thread has reached this point.
  ASSERT_TRUE(eventually([&] {
    return engine_log().find("voice_swap.job.failed job_id=" + holder) != std::string::npos;
  })) << engine_log();
  // The other two are cancelled as well, so that no job is left to write files when the folder is
  // counted.
  for (const std::string& id : {first, second, third}) {
    if (id == holder) continue;
    ASSERT_EQ(test::status_of(client().post("/v1/jobs/" + id + "/cancel", "")), 200);
    EXPECT_EQ(finished(id)["status"], "canceled");
  }
  // Polled because files may still be removed after a job already reads as canceled.
  ASSERT_TRUE(eventually([&] { return artifact_files() == files_before; }))
      << "no output or source artifact remains";
}

// Refusals of the route, in its order, create nothing; a disabled conversion fails the job.
TEST_F(VoiceSwapE2E, RefusesBadSubmissionsAndCreatesNothing) {
  // Conversion is off because the refusals need no model, and so that the last job below fails on
  // that setting.
  start({}, {{"ONDARA_CHATTERBOX_SWAP_ENABLED", "0"}});
  const std::string audio = test::spoken_wav("Hello there.");
  struct Refusal {
    std::string query;
    std::string body;
    int status;
    std::string code;
    std::string message;
  };
  // Some rows break two rules to fix which is checked first: a blank key wins over two sources,
  // and two sources are refused before art_x is looked up. A key of two spaces gets 400 while an
  // empty one gets 422, so they are refused by different checks. An artifact id of one space
  // counts as no source.
  const std::vector<Refusal> refusals = {
      {"?idempotency_key=%20%20&source_artifact_id=art_x", audio, 400, "invalid_idempotency_key",
       "Use a nonempty key."},
      {"?source_artifact_id=art_x", audio, 400, "invalid_request",
       "Voice Conversion accepts either a raw audio body or source_artifact_id, not both."},
      {"?source_artifact_id=%20", "", 400, "invalid_audio",
       "Voice Conversion requires source audio bytes or source_artifact_id."},
      {"?source_artifact_id=art_00000000000000000000000000000000&idempotency_key=k", "", 404,
       "artifact_not_found", "Artifact 'art_00000000000000000000000000000000' was not found."},
      {"?idempotency_key=", audio, 422, "invalid_request", "Request validation failed."},
      {"?idempotency_key=" + std::string(129, 'k'), audio, 422, "invalid_request",
       "Request validation failed."},
      {"?speed=0.3", audio, 422, "invalid_request", "Request validation failed."},
      {"?speed=2.5", audio, 422, "invalid_request", "Request validation failed."},
      {"?speed=fast", audio, 422, "invalid_request", "Request validation failed."},
  };
  for (const Refusal& refusal : refusals) {
    const auto response = submit(refusal.query, refusal.body);
    EXPECT_EQ(test::status_of(response), refusal.status) << refusal.query;
    const ordered_json error = parsed_body(response)["error"];
    EXPECT_EQ(error["code"], refusal.code) << refusal.query;
    EXPECT_EQ(error["message"], refusal.message) << refusal.query;
  }
  // A raw connection can declare a length it does not send. 268435457 is 256 MiB plus one byte,
  // and the body is just "RIFF", so the 413 has to rest on the header alone.
  test::RawConnection connection(port_);
  const test::RawResponse too_large = connection.exchange(
      test::build_request("POST", kRoute,
                          {{"Host", test::loopback_host(port_)},
                           {"X-Ondara-Token", client().current_token().value_or("")},
                           {"Content-Type", "audio/wav"},
                           {"Content-Length", std::to_string(268435457)}},
                          "RIFF"));
  EXPECT_EQ(too_large.status, 413);
  // rows gives -1 when the query fails, so 0 also shows that the table exists and is empty.
  EXPECT_EQ(rows("jobs"), 0);
  EXPECT_EQ(rows("job_submission_receipts"), 0);

  // A key of 128 characters is accepted; the disabled conversion fails the job itself.
  const std::string key(128, 'k');
  const std::string id = accepted(submit("?voice_asset_id=cloned:x&idempotency_key=" + key, audio));
  // The missing voice is reported although conversion is off, so the voice is looked up before the
  // model's availability. The clone further down gets past that lookup and meets the disabled
  // model.
  EXPECT_EQ(finished(id)["error"]["code"], "voice_not_found");
  // The media type is the header's text before ";", trimmed, its case kept.
  const std::string typed = accepted(submit("?idempotency_key=typed", audio, "Audio/WAV; rate=1"));
  EXPECT_EQ(accepted(submit("?idempotency_key=typed", audio, " Audio/WAV ")), typed);
  // The media type is part of what a key is compared on: the same audio sent as "audio/wav"
  // instead of "Audio/WAV" is a conflict.
  EXPECT_EQ(parsed_body(submit("?idempotency_key=typed", audio, "audio/wav"))["error"]["code"],
            "idempotency_conflict");
  const fs::path target = work() / "target.wav";
  test::write_text(target, audio);
  const ordered_json clone = {{"display_name", "Plain"},
                              {"reference_text", "Hello there."},
                              {"reference_audio_path", target.string()},
                              {"summary", "plain"}};
  const std::string voice =
      parsed_body(client().post("/voices/clones", clone.dump())).value("id", "");
  const ordered_json disabled = finished(accepted(submit("?voice_asset_id=" + voice, audio)));
  EXPECT_EQ(disabled["error"]["code"], "voice_swap_model_unavailable") << disabled;
}

// The audit summary: the query as received, the source's size in bytes for a body and for an
// artifact alike, and the job id only when the submission made the job.
TEST_F(VoiceSwapE2E, AuditSummaryHoldsTheSourceSizeAndANewJobsId) {
  start({}, {{"ONDARA_CHATTERBOX_SWAP_ENABLED", "0"}});
  const std::string audio = test::spoken_wav("Hello there.");
  const std::string query = "?voice_asset_id=cloned:x&speed=1.5&idempotency_key=audited";
  const std::string made = accepted(submit(query, audio));
  EXPECT_EQ(accepted(submit(query, audio)), made);
  // The same audio is imported, so the job made from the artifact must report the same audio_bytes
  // as the uploads.
  const auto imported = client().post("/v1/artifacts/import", audio, "audio/wav");
  ASSERT_EQ(test::status_of(imported), 200) << (imported ? imported->body : "");
  const std::string artifact = parsed_body(imported)["id"].get<std::string>();
  // The %20 puts a space before the id. The route still finds the artifact, while the summary must
  // show the space.
  const std::string by_artifact = accepted(submit("?source_artifact_id=%20" + artifact, ""));

  std::vector<ordered_json> summaries;
  // Polled because a log row may appear after its response. Each round opens a new connection and
  // clears the list, so rows from an earlier round are not counted twice.
  ASSERT_TRUE(eventually([&] {
    auto connection = sqlite::Connection::open(home_.database_file());
    // Ordering by started_at matches the rows to the submissions: 0 is the new job, 1 its replay,
    // 2 the job from the artifact. The import has another path and is filtered out.
    const auto found = connection
                           .execute(
                               "SELECT capability_id, input_summary_json FROM request_audit_logs "
                               "WHERE path = '/v1/jobs/audio/voice-conversion' ORDER BY started_at")
                           .fetchall();
    summaries.clear();
    for (const auto& row : found) {
      EXPECT_EQ(row.optional_text(0), "audio.voice_swap");
      summaries.push_back(ordered_json::parse(row.text(1)));
    }
    return summaries.size() == 3;
  }));
  // Names that were not sent, such as "voice", are listed all the same, while speed and
  // idempotency_key are absent although the first query carries both.
  const std::vector<std::string> named = {"mode",
                                          "source_artifact_id",
                                          "model",
                                          "model_ref",
                                          "voice",
                                          "voice_asset_id",
                                          "conversion_model",
                                          "conversion_model_ref",
                                          "transcription_model",
                                          "transcription_language",
                                          "source_display_name",
                                          "audio_bytes"};
  auto with_job = named;
  with_job.push_back("job_id");
  EXPECT_EQ(test::keys_of(summaries[0]), with_job);
  EXPECT_EQ(summaries[0]["mode"], "async");
  EXPECT_EQ(summaries[0]["voice_asset_id"], "cloned:x");
  EXPECT_EQ(summaries[0]["audio_bytes"], audio.size());
  EXPECT_EQ(summaries[0]["job_id"], made);
  EXPECT_EQ(test::keys_of(summaries[1]), named) << "a replay names no job";
  EXPECT_EQ(summaries[1]["audio_bytes"], audio.size());
  EXPECT_EQ(test::keys_of(summaries[2]), with_job);
  EXPECT_EQ(summaries[2]["source_artifact_id"], " " + artifact);
  EXPECT_EQ(summaries[2]["audio_bytes"], audio.size());
  EXPECT_EQ(summaries[2]["job_id"], by_artifact);
}

// A key replays its job before the route reads the artifact, so a deleted artifact still
// replays; a deleted job does not; submissions without a key never replay.
TEST_F(VoiceSwapE2E, ReplaysAKeyBeforeReadingTheArtifact) {
  start({}, {{"ONDARA_CHATTERBOX_SWAP_ENABLED", "0"}});
  const std::string audio = test::spoken_wav("Hello there.");
  const auto imported = client().post("/v1/artifacts/import", audio, "audio/wav");
  ASSERT_EQ(test::status_of(imported), 200) << (imported ? imported->body : "");
  const std::string artifact = parsed_body(imported)["id"].get<std::string>();
  const std::string query =
      "?voice_asset_id=cloned:x&idempotency_key=replayed&source_artifact_id=" + artifact;
  const std::string made = accepted(submit(query, ""));
  // Waits for the job to end before its artifact is deleted, so the deletion cannot change how the
  // job ends.
  EXPECT_EQ(finished(made)["error"]["code"], "voice_not_found");
  ASSERT_EQ(test::status_of(client().del("/v1/artifacts/" + artifact)), 200);
  // Confirms that the artifact is really gone; otherwise the replay below would prove nothing.
  ASSERT_EQ(test::status_of(client().get("/v1/artifacts/" + artifact)), 404);
  EXPECT_EQ(accepted(submit(query, "")), made);

  // Removes the job row behind the engine's back. The key is still remembered, so the route
  // answers 409 and does not start a second job under it.
  sqlite::Connection::open(home_.database_file())
      .execute("DELETE FROM jobs WHERE id = ?", {made});
  const auto missing = submit(query, "");
  EXPECT_EQ(test::status_of(missing), 409);
  EXPECT_EQ(parsed_body(missing)["error"]["code"], "idempotency_result_missing");

  const std::string first = accepted(submit("?voice_asset_id=cloned:x", audio));
  const std::string second = accepted(submit("?voice_asset_id=cloned:x", audio));
  EXPECT_NE(first, second);
  // Two ids could also differ because one is empty, so the first is checked by itself.
  EXPECT_FALSE(first.empty());
}

// The provisioning tool gives the conversion model and its tokenizer stand-in snapshots, never
// over a folder that exists, and the engine converts with them.
TEST_F(VoiceSwapE2E, StandInSnapshotsLetTheEngineConvert) {
  // Points the tool at the cache folder the engine will read.
  const test::Environment cache = {{"ONDARA_MODEL_CACHE_ROOT", model_cache().string()}};
  ASSERT_EQ(test::run_stand_ins(home_, cache), 0);
  const fs::path decoder =
      model_cache() / "models--mlx-community--chatterbox-vc-fp16" / "snapshots" / "stand-in";
  const fs::path tokenizer =
      model_cache() / "models--mlx-community--S3TokenizerV2" / "snapshots" / "stand-in";
  EXPECT_TRUE(fs::is_regular_file(decoder / "s3gen.safetensors"));
  EXPECT_TRUE(fs::is_regular_file(tokenizer / "model.safetensors"));
  EXPECT_TRUE(fs::is_regular_file(tokenizer / "config.json"));
  // Marks the file so that a second run that overwrote it would show.
  test::write_text(tokenizer / "config.json", "{\"kept\": true}");
  ASSERT_EQ(test::run_stand_ins(home_, cache), 0);
  EXPECT_EQ(read_file(tokenizer / "config.json"), "{\"kept\": true}");

  // Calls start_engine directly, since start would write the fixture's own snapshots and hide what
  // the tool provided. The conversion therefore runs with the marked config.json still in place.
  start_engine();
  const fs::path source = speech_wav("short", 3.0);
  const std::string voice = clone_target(source);
  const ordered_json done =
      finished(accepted(submit("?voice_asset_id=" + voice, read_file(source))));
  EXPECT_EQ(done["status"], "completed") << done;
}

}  // namespace
}  // namespace ondara::sidecar
