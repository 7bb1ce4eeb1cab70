#pragma once
// Loading a Whisper checkpoint for the Whisper adapter: the runtime's model and the tokenizer
// built from the engine's own tokenizer definitions (assets/whisper_tokenizers beside the
// engine), chosen by the checkpoint's vocabulary size.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model_runtime/recognition.hpp"

namespace ondara::sidecar::adapters {

using WhisperModelPtr = std::shared_ptr<model_runtime::WhisperModel>;

// A tokenizer definition: its total number of tokens and the ids of its added tokens.
class WhisperTokenizer {
 public:
  WhisperTokenizer(std::int64_t size, std::map<std::string, std::int64_t> added,
                   std::optional<std::int64_t> unk_token_id);
  std::int64_t size() const { return size_; }
  // The id of an added token; absent (the unknown token's id when there is one) otherwise.
  std::optional<std::int64_t> convert_tokens_to_ids(const std::string& token) const;
  const std::optional<std::int64_t>& unk_token_id() const { return unk_token_id_; }

 private:
  std::int64_t size_;
  std::map<std::string, std::int64_t> added_;
  std::optional<std::int64_t> unk_token_id_;
};

// The tokenizer a model hands to recognition.
struct CompatibleTokenizer {
  std::shared_ptr<const WhisperTokenizer> hf_tokenizer;
  bool multilingual = true;
  int num_languages = 0;
  std::optional<std::string> language{};
  std::string task = "transcribe";

  // "<|nocaptions|>" first, then "<|nospeech|>"; a token that maps to the unknown id counts as
  // missing. std::invalid_argument "Whisper tokenizer is missing its no-speech token." otherwise.
  std::int64_t no_speech() const;
};

// The definition file for a vocabulary size: "multilingual-99.json.gz" for 51865,
// "multilingual-100.json.gz" for 51866; absent for any other size.
std::optional<std::string> whisper_tokenizer_asset(std::int64_t n_vocab);
// The folder of the definitions: "assets/whisper_tokenizers" beside the engine executable.
std::filesystem::path whisper_tokenizer_assets();

// The tokenizer of a vocabulary size, from a process-wide cache of the 2 most recently used
// (failures are not kept). std::invalid_argument "Unsupported Whisper vocabulary size: <n>" or
// "Bundled Whisper tokenizer does not match checkpoint vocabulary."; a missing file is
// std::filesystem::filesystem_error (no such file); a malformed one std::runtime_error.
std::shared_ptr<const WhisperTokenizer> _load_tokenizer(std::int64_t n_vocab);
// The same, reading the definitions from `assets` (tests).
std::shared_ptr<const WhisperTokenizer> _load_tokenizer(std::int64_t n_vocab,
                                                        const std::filesystem::path& assets);

namespace detail {
// Empties the tokenizer cache (tests only).
void clear_tokenizer_cache();
}  // namespace detail

// A new wrapper around the model's cached tokenizer.
CompatibleTokenizer get_tokenizer(const model_runtime::WhisperModel& model,
                                  std::optional<std::string> language = std::nullopt,
                                  std::string task = "transcribe");

// Loads the checkpoint in `path` (plain errors, never OndaraError): the runtime's load errors,
// then the tokenizer check of get_tokenizer.
WhisperModelPtr load_whisper_model(const std::filesystem::path& path);

}  // namespace ondara::sidecar::adapters
