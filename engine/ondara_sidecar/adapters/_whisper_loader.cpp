/*
 * Builds a tokenizer summary by unpacking a gzip JSON definition, counting its distinct tokens and
 * keeping the ids of the added ones. _load_tokenizer goes from vocabulary size to file name to
 * parsed definition, and shares the result through a small cache under a mutex. load_whisper_model
 * runs the same path right after loading the model, so a checkpoint without a matching definition
 * fails there and not at recognition.
 */
#include "ondara_sidecar/adapters/_whisper_loader.hpp"

#include <zlib.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;

// 64 MiB of unpacked text. Reading stops at the first chunk that passes it, so a small file that
// unpacks to a huge one cannot fill memory.
constexpr std::size_t kMaxDefinitionBytes = 64u << 20;
constexpr std::size_t kCacheSize = 2;

std::string read_gzip(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    throw fs::filesystem_error("cannot open the Whisper tokenizer", file,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  gzFile in = gzopen(file.c_str(), "rbe");
  if (in == nullptr) throw std::runtime_error("cannot open " + file.string());
  std::string text;
  char buffer[65536];
  int got = 0;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxDefinitionBytes) break;
  }
  // gzread gives -1 on an error, but a file cut off mid-stream can end with 0 and show only in
  // gzerror. The code has to be read before gzclose, which frees the stream's state.
  int code = Z_OK;
  gzerror(in, &code);
  gzclose(in);
  if (got < 0 || code != Z_OK) throw std::runtime_error("not gzip data: " + file.string());
  if (text.size() > kMaxDefinitionBytes) throw std::runtime_error("too large: " + file.string());
  return text;
}

WhisperTokenizer parse_definition(const std::string& text) {
  // With exceptions turned off, bad JSON gives a discarded value, which fails the is_object test
  // below like any other wrong shape.
  const auto definition = nlohmann::json::parse(text, nullptr, false);
  if (!definition.is_object() || !definition.contains("model") ||
      !definition["model"].is_object() || !definition["model"].contains("vocab") ||
      !definition["model"]["vocab"].is_object()) {
    throw std::runtime_error("not a tokenizer definition");
  }
  std::map<std::string, std::int64_t> ids;
  for (const auto& [token, id] : definition["model"]["vocab"].items()) {
    if (!id.is_number_integer()) throw std::runtime_error("a vocabulary id is not an integer");
    ids[token] = id.get<std::int64_t>();
  }
  std::map<std::string, std::int64_t> added;
  for (const auto& entry : definition.value("added_tokens", nlohmann::json::array())) {
    if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string() ||
        !entry.contains("id") || !entry["id"].is_number_integer()) {
      throw std::runtime_error("an added token is malformed");
    }
    added[entry["content"].get<std::string>()] = entry["id"].get<std::int64_t>();
    // Added tokens go into `ids` too, so that its size counts distinct texts: three vocabulary
    // entries and two added tokens, one of them already in the vocabulary, make four.
    ids[entry["content"].get<std::string>()] = entry["id"].get<std::int64_t>();
  }
  std::optional<std::int64_t> unk;
  if (const auto& name = definition["model"].value("unk_token", nlohmann::json());
      name.is_string()) {
    // Looked up after the added tokens are merged, since the unknown token may be defined in
    // either place. A name found in neither leaves the id absent.
    if (const auto it = ids.find(name.get<std::string>()); it != ids.end()) unk = it->second;
  }
  return WhisperTokenizer(static_cast<std::int64_t>(ids.size()), std::move(added), unk);
}

struct TokenizerCache {
  std::mutex mutex;
  std::list<std::pair<std::int64_t, std::shared_ptr<const WhisperTokenizer>>> entries;  // MRU first
};

TokenizerCache& cache() {
  static TokenizerCache instance;
  return instance;
}

}  // namespace

WhisperTokenizer::WhisperTokenizer(std::int64_t size, std::map<std::string, std::int64_t> added,
                                   std::optional<std::int64_t> unk_token_id)
    : size_(size), added_(std::move(added)), unk_token_id_(unk_token_id) {}

std::optional<std::int64_t> WhisperTokenizer::convert_tokens_to_ids(
    const std::string& token) const {
  // Only added tokens are kept by text, so an ordinary vocabulary token also ends at the unknown
  // id.
  const auto it = added_.find(token);
  if (it != added_.end()) return it->second;
  return unk_token_id_;
}

std::int64_t CompatibleTokenizer::no_speech() const {
  for (const char* token : {"<|nocaptions|>", "<|nospeech|>"}) {
    const auto id = hf_tokenizer->convert_tokens_to_ids(token);
    // An unknown token comes back as the unknown id, not as absent, so both cases must be ruled
    // out before the id is used.
    if (id && id != hf_tokenizer->unk_token_id()) return *id;
  }
  throw std::invalid_argument("Whisper tokenizer is missing its no-speech token.");
}

std::optional<std::string> whisper_tokenizer_asset(std::int64_t n_vocab) {
  if (n_vocab == 51865) return "multilingual-99.json.gz";
  if (n_vocab == 51866) return "multilingual-100.json.gz";
  return std::nullopt;
}

fs::path whisper_tokenizer_assets() {
  return paths::executable_dir() / "assets" / "whisper_tokenizers";
}

std::shared_ptr<const WhisperTokenizer> _load_tokenizer(std::int64_t n_vocab) {
  return _load_tokenizer(n_vocab, whisper_tokenizer_assets());
}

std::shared_ptr<const WhisperTokenizer> _load_tokenizer(std::int64_t n_vocab,
                                                        const fs::path& assets) {
  auto& shared = cache();
  {
    std::lock_guard guard(shared.mutex);
    for (auto it = shared.entries.begin(); it != shared.entries.end(); ++it) {
      if (it->first == n_vocab) {
        // splice moves the node without copying it, so `it` stays valid for the return.
        shared.entries.splice(shared.entries.begin(), shared.entries, it);
        return it->second;
      }
    }
  }
  const auto asset = whisper_tokenizer_asset(n_vocab);
  if (!asset) {
    throw std::invalid_argument("Unsupported Whisper vocabulary size: " + std::to_string(n_vocab));
  }
  // Read and parsed with the mutex free, so a slow load does not hold up look-ups of a tokenizer
  // already cached.
  auto tokenizer =
      std::make_shared<const WhisperTokenizer>(parse_definition(read_gzip(assets / *asset)));
  // Checked before the cache is touched, so a definition of the wrong size is never kept.
  if (tokenizer->size() != n_vocab) {
    throw std::invalid_argument("Bundled Whisper tokenizer does not match checkpoint vocabulary.");
  }
  std::lock_guard guard(shared.mutex);
  for (const auto& [size, cached] : shared.entries) {
    if (size == n_vocab) return cached;  // another thread built it meanwhile
  }
  shared.entries.emplace_front(n_vocab, tokenizer);
  // The least recently used entry is at the back. Callers still holding that tokenizer keep it
  // alive through their shared_ptr.
  if (shared.entries.size() > kCacheSize) shared.entries.pop_back();
  return tokenizer;
}

namespace detail {
void clear_tokenizer_cache() {
  std::lock_guard guard(cache().mutex);
  cache().entries.clear();
}
}  // namespace detail

CompatibleTokenizer get_tokenizer(const model_runtime::WhisperModel& model,
                                  std::optional<std::string> language, std::string task) {
  return {.hf_tokenizer = _load_tokenizer(model.dims().n_vocab),
          .multilingual = model.is_multilingual(),
          .num_languages = model.num_languages(),
          .language = std::move(language),
          .task = std::move(task)};
}

WhisperModelPtr load_whisper_model(const fs::path& path) {
  auto model = model_runtime::load_whisper(path);
  // The wrapper is dropped: the call is made for its exceptions, and it leaves the tokenizer in
  // the cache for later calls.
  get_tokenizer(*model);
  return model;
}

}  // namespace ondara::sidecar::adapters
