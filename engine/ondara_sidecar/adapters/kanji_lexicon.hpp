#pragma once
// The Japanese pronunciation dictionary Kokoro reads Japanese with: ONDARA_KANJI_LEXICON_DIR,
// else the "unidic_lite" package's archive verified and expanded once into
// <cache>/language-assets/unidic-lite/<archive digest>/ under an exclusive file lock, else the
// package's own "dicdir". The chosen folder becomes the runtime's dictionary setting; no
// environment is written.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::adapters {

// A dictionary that fails a check: its message says which.
class LexiconValidationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dictionary folder in use, prepared now. Every expected failure is OndaraError
// "kanji_lexicon_unavailable" (503) with the failure as its cause.
std::filesystem::path prepare_kanji_lexicon();

namespace detail {

// <cache root>/language-assets/unidic-lite.
std::filesystem::path cache_folder();
// The verified digest folder of the package's archive, expanded now when needed.
std::filesystem::path _expand(const std::filesystem::path& package);
// Whether `path` is a published, intact expansion of the manifest's archive; never fails for a
// missing file or key.
bool _valid_cache(const std::filesystem::path& path, const nlohmann::ordered_json& manifest);
// Lower-case hexadecimal SHA-256 of a file.
std::string _digest(const std::filesystem::path& file);
// The number of files _digest() hashed in this process.
std::int64_t digests_computed();

}  // namespace detail
}  // namespace ondara::sidecar::adapters
