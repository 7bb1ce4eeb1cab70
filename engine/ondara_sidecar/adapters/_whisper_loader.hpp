#pragma once
// Loading a Whisper checkpoint for the Whisper adapter: the runtime's model, its vocabulary
// size checked against the tokenizer definitions the engine ships for.

#include <filesystem>
#include <memory>
#include <optional>

#include "model_runtime/recognition.hpp"

namespace ondara::sidecar::adapters {

using WhisperModelPtr = std::shared_ptr<model_runtime::WhisperModel>;

// The tokenizer definition for a vocabulary size: "multilingual-99.json.gz" for 51865,
// "multilingual-100.json.gz" for 51866; absent for any other size.
std::optional<std::string> whisper_tokenizer_asset(std::int64_t n_vocab);

// Loads the checkpoint in `path` (plain errors, never OndaraError): the runtime's load errors,
// or std::invalid_argument "Unsupported Whisper vocabulary size: <n>" for a size no tokenizer
// definition covers.
WhisperModelPtr load_whisper_model(const std::filesystem::path& path);

}  // namespace ondara::sidecar::adapters
