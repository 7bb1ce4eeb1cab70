#pragma once
// Speech recognition in the model runtime: the "whisper" family. The checkpoint's dimensions and
// weights are read and checked for real; the audio is recognised by PocketSphinx with its US
// English model, so only English is understood.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime {

// The dimensions a Whisper checkpoint's config.json declares.
struct WhisperDimensions {
  std::int64_t n_mels = 0;
  std::int64_t n_audio_ctx = 0;
  std::int64_t n_audio_state = 0;
  std::int64_t n_audio_head = 0;
  std::int64_t n_audio_layer = 0;
  std::int64_t n_vocab = 0;
  std::int64_t n_text_ctx = 0;
  std::int64_t n_text_state = 0;
  std::int64_t n_text_head = 0;
  std::int64_t n_text_layer = 0;
};

// The named options of one recognition.
struct RecognitionOptions {
  bool word_timestamps = false;
  std::optional<bool> verbose{};          // absent or false: nothing is printed
  std::optional<std::string> language{};  // absent: detected (always English here)
  StopCheck stop{};                       // asked through the call (GenerationCanceled)
};

namespace detail {
class SphinxDecoder;
}

// A loaded Whisper model. generate() may be called from several threads; the calls share one
// decoder and run one at a time.
class WhisperModel {
 public:
  WhisperModel(std::filesystem::path folder, nlohmann::json config, WhisperDimensions dims,
               std::int64_t weight_bytes, std::optional<nlohmann::json> alignment_heads);
  ~WhisperModel();
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  const WhisperDimensions& dims() const { return dims_; }
  const std::filesystem::path& folder() const;
  bool is_multilingual() const { return dims_.n_vocab >= 51865; }
  int num_languages() const {
    return static_cast<int>(dims_.n_vocab - 51765 - (is_multilingual() ? 1 : 0));
  }
  // The "alignment_heads" entry of the weights as nested lists; absent when it had none.
  const std::optional<nlohmann::json>& alignment_heads() const { return alignment_heads_; }

  // Recognises a 16-bit PCM or float WAV file: {"text", "segments", "language"}, each segment
  // {"id", "start", "end", "text", "avg_logprob", "no_speech_prob", "words"} with the words
  // {"word", "start", "end", "probability"} when word_timestamps is set. A language other than
  // English fails with GenerationError "The stand-in runtime recognises English only."; the
  // config knobs "generate_delay_ms" and "out_of_memory" slow or fail every call. The options'
  // stop check is asked during the delay and every quarter second of audio decoded.
  nlohmann::json generate(const std::string& audio_path, const RecognitionOptions& options);

 private:
  std::shared_ptr<LoadedModel> loaded_;
  nlohmann::json config_;
  WhisperDimensions dims_;
  std::optional<nlohmann::json> alignment_heads_;
  std::mutex decoder_mutex_;
  std::unique_ptr<detail::SphinxDecoder> decoder_;
};

// Loads a Whisper snapshot: config.json with the ten positive integer dimensions and a
// safetensors weight file ("weights", default "model.safetensors") whose header is read within
// bounds and whose tensor names must all belong to a Whisper encoder or decoder. Throws
// FileNotFoundError (no folder, config.json or weight file) or LoadError (anything malformed).
std::shared_ptr<WhisperModel> load_whisper(const std::filesystem::path& folder);

namespace detail {
// The tensor names of a safetensors file's header, checked within bounds; "alignment_heads"
// comes back apart (its nested-list value is read from the data when present and small).
struct SafetensorsIndex {
  std::int64_t file_size = 0;
  std::vector<std::string> names;
  std::optional<nlohmann::json> alignment_heads;
};
SafetensorsIndex read_safetensors_index(const std::filesystem::path& file);
}  // namespace detail

}  // namespace ondara::model_runtime
