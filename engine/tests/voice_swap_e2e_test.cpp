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

#include "support/pcm_wav.hpp"
#include "support/raw_http.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr char kRoute[] = "/v1/jobs/audio/voice-conversion";
// Sample rate of the test recordings. The ffmpeg commands below spell out 24000 themselves, so a
// new rate has to be changed there too.
constexpr int kRate = 24000;

// Never throws by itself: no response gives null and malformed JSON a discarded value. Calling
// value() on either does throw, which fails the test.
ordered_json body_of(const httplib::Result& result) {
  if (!result) return {};
  return ordered_json::parse(result->body, nullptr, false);
}

// A file that cannot be opened reads as an empty string, so callers check the size or compare the
// contents.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Has to return void because ASSERT_EQ does a plain return. That return leaves only this function:
// the test is marked as failed, but the calling helper goes on.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Signed distance from b up to a, 12 to the octave: a ratio of 1.5874 gives about 8. Both pitches
// must be above zero.
double semitones(double a, double b) { return 12.0 * std::log2(a / b); }

class VoiceSwapE2E : public test::SpeechEngineTest {
 protected:
  // Call this first in a test, since the other helpers need a running engine. The snapshots are
  // written to the model cache before the engine starts, so they are there when it looks for a
  // model.
  void start(const std::map<std::string, std::string>& knobs = {},
             const test::Environment& extra = {}) {
    test::write_voice_swap_snapshots(model_cache(), knobs);
    start_engine(extra);
  }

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
    // Four rounds of the five sentences make a script of 20.
    for (int i = 0; i < 4; ++i) script.insert(script.end(), sentences.begin(), sentences.end());
    const fs::path raw = work() / (name + "-raw.wav");
    test::write_text(raw, test::spoken_sentences_wav(script, 0.4));
    const fs::path out = work() / (name + ".wav");
    // The padding length is in samples: 45 s become 1,080,000. apad fills a short recording with
    // silence up to that length and -t cuts a long one, so together they fix the duration from
    // both sides.
    const auto samples = static_cast<long>(std::lround(seconds * kRate));
    run("ffmpeg -nostdin -v error -y -i '" + raw.string() +
        "' -ar 24000 -ac 1 -af apad=whole_len=" + std::to_string(samples) + " -t " +
        std::to_string(seconds) + " -c:a pcm_s16le '" + out.string() + "'");
    return out;
  }

  // A cloned voice whose reference speaks about 8 semitones above `source`.
  std::string clone_target(const fs::path& source, const std::string& name = "Higher") {
    const fs::path higher = work() / (name + "-ref.wav");
    // asetrate relabels the 24 kHz samples as about 38,098 Hz, which raises the pitch by 8
    // semitones and shortens the speech; aresample then returns to 24 kHz. Placed after the input,
    // -t limits the output, so 12 s of reference use up about 19 s of source.
    run("ffmpeg -nostdin -v error -y -i '" + source.string() +
        "' -t 12 -af asetrate=24000*1.5874,aresample=24000 -ac 1 -c:a pcm_s16le '" +
        higher.string() + "'");
    const ordered_json body = {{"display_name", name},
                               {"reference_text", "The harbour was quiet."},
                               {"reference_audio_path", higher.string()},
                               {"summary", "higher voice"},
                               {"languages", {"English"}}};
    const auto response = client().post("/voices/clones", body.dump());
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "no response");
    return body_of(response).value("id", "");
  }

  // The query carries its own leading "?". The body is the recording itself, or empty when the
  // query names a source artifact.
  httplib::Result submit(const std::string& query, const std::string& body,
                         const std::string& content_type = "audio/wav") {
    return client().post(std::string(kRoute) + query, body, content_type);
  }

  // Expects 202 and returns the job id. A wrong status does not stop the test, and a JSON object
  // without an id yields an empty string.
  std::string accepted(const httplib::Result& result) {
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "no response");
    return body_of(result).value("id", "");
  }

  ordered_json job(const std::string& id) { return body_of(client().get("/v1/jobs/" + id)); }

  // Polls until `done` holds; false after about 120 s.
  template <class Condition>
  bool eventually(Condition done) {
    // 6000 rounds of 20 ms make the 120 s. Time spent inside the condition is added to that, so a
    // condition that sends a request each round waits longer.
    for (int round = 0; round < 6000; ++round) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Polls until the job reaches one of its three final states and returns the last state read. The
  // lambda writes to the outer variable, so after a timeout the failure message and the caller
  // both see the latest poll. Callers still have to check which final state it was.
  ordered_json finished(const std::string& id) {
    ordered_json state;
    EXPECT_TRUE(eventually([&] {
      state = job(id);
      const std::string status = state.value("status", "");
      return status == "completed" || status == "failed" || status == "canceled";
    })) << state;
    return state;
  }

  std::size_t artifact_files() const {
    std::size_t count = 0;
    const fs::path root = home_.artifact_dir();
    if (!fs::exists(root)) return 0;
    for (const auto& entry : fs::directory_iterator(root)) count += entry.is_regular_file();
    return count;
  }

  // Counts the entries in the home's tmp folder whose names start with "ondara-vc-"; a missing
  // folder counts as none.
  std::size_t temporary_sources() const {
    std::size_t count = 0;
    const fs::path tmp = home_.root() / "tmp";
    if (!fs::exists(tmp)) return 0;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      // rfind with position 0 can match only at the start of the name, which makes it a prefix
      // test. The bool adds 0 or 1.
      count += entry.path().filename().string().rfind("ondara-vc-", 0) == 0;
    }
    return count;
  }
};

TEST_F(VoiceSwapE2E, ConvertsASpeechRecordingIntoTheTargetVoice) {
  start();
  // At 45 s the recording exceeds both chunk limits in the log lines below, 480000 samples and 750
  // tokens, so tokenizing and synthesis each take their chunked path.
  const fs::path source = speech_wav("source", 45.0);
  const std::string voice = clone_target(source);
  ASSERT_FALSE(voice.empty());
  const std::string upload = read_file(source);
  const std::string query = "?voice_asset_id=" + voice + "&idempotency_key=first";

  const auto created = submit(query, upload);
  const std::string id = accepted(created);
  // Taken from the reply to the submission, not from a later GET, so "queued" and 0 hold however
  // far the job has got by now.
  const ordered_json record = body_of(created);
  EXPECT_EQ(record["task"], "audio.voice_swap");
  EXPECT_EQ(record["status"], "queued");
  EXPECT_EQ(record["progress"], 0);
  EXPECT_TRUE(record["result"].is_null());

  const ordered_json done = finished(id);
  // Stops here unless the job completed, because the checks below read members of the result.
  ASSERT_EQ(done["status"], "completed") << done;
  EXPECT_EQ(done["progress"], 100);
  const ordered_json& result = done["result"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "text", "language", "duration", "model",
                                            "pipeline", "routing_reason", "timestamp_source",
                                            "timestamp_granularity", "artifact", "source_artifact",
                                            "request"}));
  EXPECT_EQ(result["pipeline"], "waveform_timbre_conversion");
  EXPECT_EQ(result["request"]["transcription_model"], "qwen3-asr");
  EXPECT_EQ(result["request"]["target_voice_display_name"], "Higher");

  const std::string output = read_file(result["artifact"]["path"].get<std::string>());
  // The header fields read below lie in the first 44 bytes, so this also keeps those reads within
  // the string and demands some audio after them.
  ASSERT_GT(output.size(), 44u);
  // Reads a little-endian 16-bit value: the bytes C0 5D give 0x5DC0, or 24000. The casts to
  // unsigned char keep bytes from 0x80 upwards from turning negative.
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(output[at]) |
           (static_cast<unsigned char>(output[at + 1]) << 8);
  };
  // Joins two 16-bit halves, low half first. Widening to uint32_t before the shift keeps a large
  // high half out of the sign bit of an int.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  EXPECT_EQ(u16(20), 1) << "PCM";
  EXPECT_EQ(u16(22), 1) << "mono";
  EXPECT_EQ(u32(24), 24000u);
  EXPECT_EQ(u16(34), 16);
  // A token covers 960 samples at 24 kHz and the crossfade of the two chunks takes away 1200:
  // 1,080,000 - 1200 = 1,078,800 samples, or 2,157,600 bytes. The log line for the converted
  // waveform must show the same sample count.
  EXPECT_EQ(u32(40), (1125u * 960u - 1200u) * 2u) << "1125 tokens of 40 ms, one 50 ms crossfade";

  // The file name comes from clone_target, which appends "-ref.wav" to its default name "Higher".
  const double reference_f0 =
      test::median_pitch(test::wav_samples(read_file(work() / "Higher-ref.wav")), kRate);
  const double source_f0 = test::median_pitch(test::wav_samples(upload), kRate);
  const double output_f0 = test::median_pitch(test::wav_samples(output), kRate);
  EXPECT_LT(std::abs(semitones(output_f0, reference_f0)), 2.0)
      << output_f0 << " Hz against the reference's " << reference_f0;
  // The reference lies about 8 semitones above the source, so an output within 2 of the reference
  // is still about 6 away from the source. Audio passed through unchanged would fail both checks.
  EXPECT_GE(std::abs(semitones(output_f0, source_f0)), 4.0)
      << output_f0 << " Hz against the source's " << source_f0;
  // The stored source must equal the upload byte for byte.
  EXPECT_EQ(read_file(result["source_artifact"]["path"].get<std::string>()), upload);

  const std::string out = engine_->output();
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
  // Each search begins where the last match ended, so the fragments must appear in this order,
  // with any other output allowed between them.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << out;
    at = found + line.size();
  }
  EXPECT_EQ(temporary_sources(), 0u);

  // The same key and input answer the same job; changed input under the key is refused.
  EXPECT_EQ(accepted(submit(query, upload)), id);
  // One variant adds a parameter and the other names a different voice, both with the same audio
  // and key. The second must also end in 409, so the conflict takes precedence over any complaint
  // about the voice "other".
  for (const std::string& changed :
       {query + "&speed=1.5", std::string("?voice_asset_id=other&idempotency_key=first")}) {
    const auto refused = submit(changed, upload);
    EXPECT_EQ(test::status_of(refused), 409) << changed;
    EXPECT_EQ(body_of(refused)["error"]["code"], "idempotency_conflict");
  }

  // An earlier result converts again, by artifact id, with a cache hit.
  const std::string again = accepted(submit("?voice_asset_id=" + voice + "&source_artifact_id=" +
                                                result["artifact"]["id"].get<std::string>(),
                                            ""));
  // This submission has no idempotency key and an empty body; its audio is the first job's
  // converted artifact.
  const ordered_json second = finished(again);
  EXPECT_EQ(second["status"], "completed") << second;
  // The same engine process served the first job, so the model is already loaded and the second
  // conversion should report a cache hit.
  EXPECT_NE(engine_->output().find("chatterbox_swap.model.cache_hit"), std::string::npos);
}

}  // namespace
}  // namespace ondara::sidecar
