#include "ondara_sidecar/adapters/kokoro_engine.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/model_places.hpp"
#include "ondara_sidecar/paths.hpp"

namespace ondara::sidecar::adapters {
namespace fs = std::filesystem;
namespace {

// The model's folder: an existing local path, or its cached snapshot as the runtime reads it.
std::optional<fs::path> model_source(const std::string& model) {
  const model_places::ModelSource source =
      model_places::resolve_compatible_cached_model_path(model);
  if (source.label == "model_ref") return std::nullopt;
  return fs::path(source.path);
}

}  // namespace

std::string KokoroConfig::to_text() const {
  return record_text("KokoroConfig", {{"model", quoted_text(model)},
                                      {"voice", quoted_text(voice)},
                                      {"lang_code", quoted_text(lang_code)}});
}

MLXAudioKokoroTTSAdapter::MLXAudioKokoroTTSAdapter(KokoroConfig config)
    : TTSAdapter(KOKORO_MODEL_ID), config_(std::move(config)) {}

TTSResult MLXAudioKokoroTTSAdapter::generate(const TTSRequest&) {
  raise_engine_unavailable("Kokoro speech", "tts.speech");
}

std::set<std::string> kokoro_supported_voices(const std::string& model) {
  std::set<std::string> voices = {"default", "af_heart"};
  const std::optional<fs::path> source = model_source(model);
  if (!source) return voices;
  const fs::path folder = *source / "voices";
  std::error_code missing;
  if (!fs::is_directory(folder, missing)) return voices;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".safetensors") {
      voices.insert(entry.path().stem().string());
    }
  }
  return voices;
}

}  // namespace ondara::sidecar::adapters
