#pragma once
// Fixture model snapshots for the speech suites: folders laid out in the model cache as the hub
// client lays them, holding a config the model-runtime stand-in reads (family, sample rate and
// its fault knobs such as "fail_marker" or "generate_delay_ms").

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/engine_client.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"

namespace ondara::test {

// A sentence of about 70 characters and a space: with a chunk limit of 100, each one of a text
// of several becomes a chunk of its own.
inline const std::string kChunkSentence =
    "The quiet harbour lights were glowing softly over the calm water. ";

// The repository of the default Kokoro model.
inline constexpr const char* kKokoroRepo = "mlx-community/Kokoro-82M-bf16";

// The repository of the default Qwen3-TTS base model.
inline constexpr const char* kQwen3BaseRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// A snapshot folder of `repo` ("owner/name") under `cache`, whose config.json is `config`;
// returns the snapshot folder.
std::filesystem::path write_snapshot(const std::filesystem::path& cache, const std::string& repo,
                                     const nlohmann::ordered_json& config);

// The repository of the default Qwen3-TTS voice-design model.
inline constexpr const char* kQwen3VoiceDesignRepo =
    "mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit";

// A Qwen3-TTS voice-design snapshot of that repository under `cache` (24 kHz), with the
// stand-in's knobs of `extra` ("generate_delay_ms", "fail_marker", ...). Returns its folder.
std::filesystem::path write_voice_design_snapshot(const std::filesystem::path& cache,
                                                  const nlohmann::ordered_json& extra = {});

// The repository of the default Whisper model.
inline constexpr const char* kWhisperRepo = "mlx-community/whisper-large-v3-turbo";

// A Whisper snapshot of `repo` under `cache` (use a repository of "owner/name", or a plain
// folder when `cache` is empty and `repo` is the folder's path): config.json with the dimensions
// of whisper-large-v3-turbo plus `extra` (knobs such as "generate_delay_ms"), and a weight file
// holding no tensors. Returns the snapshot folder.
std::filesystem::path write_whisper_snapshot(const std::filesystem::path& cache,
                                             const std::string& repo = kWhisperRepo,
                                             const nlohmann::ordered_json& extra = {});

// The repositories of the default voice-conversion model and of its speech tokenizer.
inline constexpr const char* kVoiceSwapRepo = "mlx-community/chatterbox-vc-fp16";
inline constexpr const char* kS3TokenizerRepo = "mlx-community/S3TokenizerV2";

// The voice-conversion snapshots under `cache`: `repo` with "s3gen.safetensors" (one tensor under
// the "s3gen." prefix; `knobs` as its metadata, such as {"decode_delay_ms", "2000"}) and the
// tokenizer repository with "model.safetensors" and "config.json". Returns the decoder's
// snapshot folder.
std::filesystem::path write_voice_swap_snapshots(
    const std::filesystem::path& cache, const std::map<std::string, std::string>& knobs = {},
    const std::string& repo = kVoiceSwapRepo);

// Runs the stand-in provisioning tool (beside the engine binary) with `home`'s environment plus
// `extra`; its exit status (-1 when it did not run or end normally).
int run_stand_ins(const TempEngineHome& home, Environment extra = {});

// A suite that runs the engine binary on a port it picks itself (port_ once started) with its
// folders in a temporary home and the model cache beside them; the engine is stopped (and must
// exit 0) at the end of each test.
class SpeechEngineTest : public ::testing::Test {
 protected:
  std::filesystem::path model_cache() const { return home_.root() / "model-cache"; }
  // Starts the engine with `extra` added to its environment; call after writing snapshots.
  void start_engine(const Environment& extra = {});
  void TearDown() override;
  EngineClient client() const { return EngineClient(port_, home_.token_file()); }
  std::string engine_log() const;

  TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<EngineProcess> engine_;
};

}  // namespace ondara::test

// The suites inside ondara::sidecar reach the support code as test::...; a namespace of that
// name there would hide ondara::test, so it is only another name for it.
namespace ondara::sidecar {
namespace test = ::ondara::test;
}  // namespace ondara::sidecar
