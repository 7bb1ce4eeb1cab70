#include "ondara_sidecar/adapters/_whisper_loader.hpp"

#include <stdexcept>
#include <string>

namespace ondara::sidecar::adapters {

std::optional<std::string> whisper_tokenizer_asset(std::int64_t n_vocab) {
  if (n_vocab == 51865) return "multilingual-99.json.gz";
  if (n_vocab == 51866) return "multilingual-100.json.gz";
  return std::nullopt;
}

WhisperModelPtr load_whisper_model(const std::filesystem::path& path) {
  auto model = model_runtime::load_whisper(path);
  if (!whisper_tokenizer_asset(model->dims().n_vocab)) {
    throw std::invalid_argument("Unsupported Whisper vocabulary size: " +
                                std::to_string(model->dims().n_vocab));
  }
  return model;
}

}  // namespace ondara::sidecar::adapters
