// POST /voices/clones/import on the engine binary: multipart uploads made from spoken
// recordings (espeak-ng, ffmpeg), refusals over HTTP, and imported voices across a restart.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "support/pcm_wav.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kBoundary = "ondara-import-boundary";

// A 16-bit PCM WAV of a 220 Hz tone (or silence) of `seconds`.
std::string tone_wav(double seconds, std::uint32_t rate, std::uint16_t channels,
                     bool silent = false) {
  const auto frames = static_cast<std::uint64_t>(seconds * rate + 0.5);
  std::vector<std::int16_t> samples;
  samples.reserve(frames * channels);
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    const double phase = 2 * 3.141592653589793 * 220.0 * static_cast<double>(frame) / rate;
    const auto sample = silent ? 0 : static_cast<std::int16_t>(8000 * std::sin(phase));
    samples.insert(samples.end(), channels, sample);
  }
  return test::pcm16_wav_bytes(samples, rate, channels);
}

std::string form(const ordered_json& metadata, const std::optional<std::string>& file,
                 const std::string& file_type = "audio/wav") {
  std::string body = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n"
                     "Content-Type: application/json\r\n\r\n" +
                     metadata.dump() + "\r\n";
  if (file) {
    body += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"sample\"\r\n"
            "Content-Type: " +
            file_type + "\r\n\r\n" + *file + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

ordered_json metadata(const std::string& name, const std::string& key) {
  return {{"display_name", name},
          {"reference_text", "Hello there, this is my voice."},
          {"language", "english"},
          {"idempotency_key", key}};
}

std::string run_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

class VoiceImportE2E : public test::SpeechEngineTest {
 protected:
  fs::path library() const { return home_.root() / "voices"; }
  test::Environment extra() const {
    return {{"ONDARA_VOICE_LIBRARY_DIR", library().string()}, {"ONDARA_KOKORO_VOICE", "am_adam"}};
  }
  void start() {
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine(extra());
  }
  std::pair<int, ordered_json> import(const ordered_json& meta,
                                      const std::optional<std::string>& file,
                                      const std::string& file_type = "audio/wav") {
    const auto response = client().post("/voices/clones/import", form(meta, file, file_type),
                                        std::string("multipart/form-data; boundary=") + kBoundary);
    return {test::status_of(response),
            response ? ordered_json::parse(response->body) : ordered_json()};
  }
  ordered_json voice_in_list(const std::string& id) {
    const auto response = client().get("/voices");
    EXPECT_EQ(test::status_of(response), 200);
    const ordered_json list = ordered_json::parse(response->body);
    for (const ordered_json& voice : list.at("data")) {
      if (voice.at("id") == id) return voice;
    }
    return nullptr;
  }
  // A 6 s MP3 of spoken English followed by a quiet tail.
  fs::path spoken_mp3() {
    const fs::path wav = home_.root() / "spoken.wav";
    const fs::path mp3 = home_.root() / "spoken.mp3";
    test::write_text(wav, test::spoken_wav("Hello there, this is my voice."));
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + wav.string() +
                                "' -af apad=whole_dur=6 -t 6 -codec:a libmp3lame '" + mp3.string() +
                                "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return mp3;
  }
};

TEST_F(VoiceImportE2E, ImportsAnMp3AsA24kMonoReference) {
  start();
  auto [status, body] =
      import(metadata("Mara", "mp3-key"), test::read_text(spoken_mp3()), "audio/mpeg");
  ASSERT_EQ(status, 200) << body;
  const std::string id = body.at("id");
  EXPECT_EQ(body.at("primary_language"), "English");
  EXPECT_FALSE(body.contains("reference_audio_path"));
  const double duration = body.at("reference_sample").at("duration");
  EXPECT_GT(duration, 5.9);
  EXPECT_LT(duration, 6.2);
  const fs::path file = library() / "cloned" / "reference-audio" / (id.substr(7) + ".wav");
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(body.at("reference_sample").at("audio_sha256"),
            digest::sha256_hex(test::read_text(file)));
  EXPECT_EQ(run_output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                       "-of default=noprint_wrappers=1 '" +
                       file.string() + "'"),
            "codec_name=pcm_s16le\nsample_rate=24000\nchannels=1\n");
}

TEST_F(VoiceImportE2E, RefusesBadInputWithItsAnswer) {
  start();
  const std::string wav = tone_wav(6, 24000, 1);
  ordered_json unknown = metadata("Ann", "k-unknown");
  unknown["voice"] = "x";
  ordered_json both = metadata("Ann", "k-both");
  both["source_artifact_id"] = "art_x";
  ordered_json automatic = metadata("Ann", "k-auto");
  automatic["language"] = "auto";
  struct Case {
    const char* what;
    ordered_json meta;
    std::optional<std::string> file;
    int status;
    std::string code;
  } cases[] = {
      {"unknown member", unknown, wav, 422, "invalid_request"},
      {"file and artifact", both, wav, 400, "invalid_voice_source"},
      {"auto", automatic, wav, 400, "voice_language_unknown"},
      {"zeros", metadata("Ann", "k-zero"), tone_wav(6, 24000, 1, true), 400, "voice_sample_silent"},
      {"4.99 s", metadata("Ann", "k-short"), tone_wav(4.99, 24000, 1), 400,
       "voice_sample_duration_invalid"},
      {"built-in", metadata(" AM_Adam ", "k-builtin"), wav, 409, "voice_duplicate_name"},
  };
  for (const Case& c : cases) {
    const auto [status, body] = import(c.meta, c.file);
    EXPECT_EQ(status, c.status) << c.what << body;
    EXPECT_EQ(body.at("error").at("code"), c.code) << c.what << body;
  }
  const auto not_a_form = client().post("/voices/clones/import", metadata("Ann", "k").dump());
  EXPECT_EQ(test::status_of(not_a_form), 400);
  EXPECT_EQ(ordered_json::parse(not_a_form->body).at("error").at("code"), "invalid_multipart");
  // Refusals are audited under the capability too.
  auto connection = sqlite::Connection::open(home_.database_file());
  const auto audited = connection
                           .execute(
                               "SELECT capability_id FROM request_audit_logs WHERE path = "
                               "'/voices/clones/import'")
                           .fetchall();
  EXPECT_EQ(audited.size(), std::size(cases) + 1);
  for (const auto& row : audited) EXPECT_EQ(row.optional_text(0), "voice.clone");
  const auto cloned = client().get("/voices?source_type=cloned");
  EXPECT_EQ(ordered_json::parse(cloned->body).at("count"), 0);
  const fs::path folder = library() / "cloned" / "reference-audio";
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(VoiceImportE2E, KeysAndNamesOverHttp) {
  start();
  const std::string stereo = tone_wav(6, 44100, 2);
  auto [status, first] = import(metadata("Ann", "key-1"), stereo);
  ASSERT_EQ(status, 200) << first;
  const fs::path file = library() / "cloned" / "reference-audio" /
                        (first.at("id").get<std::string>().substr(7) + ".wav");
  EXPECT_EQ(test::read_text(file), stereo);
  EXPECT_DOUBLE_EQ(first.at("reference_sample").at("duration").get<double>(), 6.0);

  auto [again_status, again] = import(metadata("Ann", "key-1"), stereo);
  EXPECT_EQ(again_status, 200);
  EXPECT_EQ(again, first);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);

  auto [conflict_status, conflict] = import(metadata("Bea", "key-1"), stereo);
  EXPECT_EQ(conflict_status, 409);
  EXPECT_EQ(conflict.at("error").at("code"), "idempotency_conflict");
  auto [name_status, name] = import(metadata("ann", "key-2"), stereo);
  EXPECT_EQ(name_status, 409);
  EXPECT_EQ(name.at("error").at("message"), "Voice name already exists.");

  // A deleted voice leaves its key spent.
  EXPECT_EQ(test::status_of(client().del("/voices/" + first.at("id").get<std::string>())), 200);
  auto [gone_status, gone] = import(metadata("Ann", "key-1"), stereo);
  EXPECT_EQ(gone_status, 409);
  EXPECT_EQ(gone.at("error").at("code"), "idempotency_result_missing");
}

TEST_F(VoiceImportE2E, ImportedVoicesSurviveARestart) {
  start();
  const std::string sample = tone_wav(6, 24000, 1);
  auto [status, imported] = import(metadata("Kept", "restart-key"), sample);
  ASSERT_EQ(status, 200) << imported;
  const std::string id = imported.at("id");
  const ordered_json listed = voice_in_list(id);
  ASSERT_FALSE(listed.is_null());

  EXPECT_EQ(engine_->stop(SIGTERM), 0) << engine_->output();
  start_engine(extra());
  EXPECT_EQ(voice_in_list(id), listed);
  auto [replay_status, replay] = import(metadata("Kept", "restart-key"), sample);
  EXPECT_EQ(replay_status, 200);
  EXPECT_EQ(replay, imported);

  const ordered_json speech = {{"model", "qwen3-tts"},
                               {"input", "Hello from the harbour."},
                               {"voice_asset_id", id},
                               {"response_format", "wav"}};
  auto spoken = client().post("/v1/audio/speech", speech.dump());
  ASSERT_EQ(test::status_of(spoken), 200) << (spoken ? spoken->body : "");
  EXPECT_EQ(spoken->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(spoken->body.substr(0, 4), "RIFF");

  fs::remove(library() / "cloned" / "reference-audio" / (id.substr(7) + ".wav"));
  spoken = client().post("/v1/audio/speech", speech.dump());
  ASSERT_EQ(test::status_of(spoken), 400);
  EXPECT_EQ(ordered_json::parse(spoken->body).at("error").at("code"),
            "voice_reference_audio_missing");
}

}  // namespace
}  // namespace ondara::sidecar
