#pragma once
// The Whisper recognition engine: model id, language normalisation and the adapter, which loads
// its model lazily from the managed cache (or a local folder), keeps it for later calls and lets
// the model residency evict it.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/_whisper_loader.hpp"
#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/languages.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char WHISPER_MODEL_ID[] = "whisper";
// The Whisper language codes, in catalogue order (bound to the catalogue's list, not copied).
inline const std::vector<std::string>& WHISPER_LANGUAGES =
    languages::model_declared_languages(WHISPER_MODEL_ID);

// A Whisper language code for a code or name ("English", "EN", "en" -> "en"); absent for a
// blank, unknown or non-Whisper value.
std::optional<std::string> normalize_whisper_language(const std::optional<std::string>& language);

class MLXWhisperAdapter final : public STTAdapter, public model_keeper::ResidentOwner {
 public:
  explicit MLXWhisperAdapter(std::string model_repo = "mlx-community/whisper-large-v3-turbo");

  const std::string& model_repo() const { return model_repo_; }
  // Inside the span "stt_transcribe" and a residency lease of this adapter.
  TranscriptResult transcribe(const STTRequest& request) override;

  // Loads the model when needed and recognises a WAV file: {"text", "segments", "language"}.
  // The recognition asks `cancellation_checker` every quarter second of audio and stops with
  // OndaraError "job_canceled" (409) once it answers true.
  nlohmann::json _run_transcription(const std::string& audio_path, const std::string& model_path,
                                    const std::optional<std::string>& language = std::nullopt,
                                    bool word_timestamps = false,
                                    const CancellationChecker& cancellation_checker = {});
  // A new temporary file "*.wav" (mode 0600) holding `audio`; its path.
  static std::string _write_temp_wav(const std::string& audio);
  // One record per segment with text; ids are the segments' positions.
  static std::vector<TranscriptSegment> _map_segments(const nlohmann::json& result);
  // One unit per word with text left once punctuation is removed; ids from 0.
  static std::vector<TranscriptSegment> _map_word_segments(const nlohmann::json& result);

  // Model residency.
  std::optional<std::string> id() const override { return std::string(WHISPER_MODEL_ID); }
  sync::PlainLock* own_lock() override { return &lock_; }
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 private:
  TranscriptResult transcribe_now(const STTRequest& request);

  std::string model_repo_;
  sync::PlainLock lock_;           // serialises loading and inference; taken by eviction
  mutable std::mutex slot_mutex_;  // guards the two fields below for the keeper's reads
  WhisperModelPtr model_;          // absent until loaded and after eviction
  // model_'s folder, in the form in which paths compare
  std::optional<std::string> model_path_;
};

}  // namespace ondara::sidecar::adapters
