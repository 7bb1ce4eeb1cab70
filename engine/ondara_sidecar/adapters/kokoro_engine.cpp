#include "ondara_sidecar/adapters/kokoro_engine.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/catalog.hpp"
#include "ondara_sidecar/paths.hpp"

namespace ondara::sidecar::adapters {
namespace fs = std::filesystem;
namespace {

bool is_local_reference(const std::string& model) {
  return !model.empty() && (model[0] == '/' || model[0] == '~' || model[0] == '.');
}

std::optional<fs::path> hub_snapshot(const std::string& repository) {
  const auto slash = repository.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == repository.size()) return {};
  const fs::path repo_dir =
      catalog::model_cache_root() /
      ("models--" + repository.substr(0, slash) + "--" + repository.substr(slash + 1));
  std::ifstream ref(repo_dir / "refs" / "main");
  std::string commit;
  if (!ref || !std::getline(ref, commit) || commit.empty()) return {};
  return repo_dir / "snapshots" / commit;
}

std::optional<fs::path> model_source(const std::string& model) {
  if (is_local_reference(model)) return paths::expand_user(model);
  return hub_snapshot(model);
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
