#pragma once
// One vocabulary for languages across the engine families: language keys, the language table
// (display names and canonical codes), matching, the languages each model family declares, the
// OmniVoice language catalogue and the per-family language resolvers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ondara::sidecar::languages {

// Trimmed, "_" replaced by "-", lower-cased; absent for absent, empty or blank text.
std::optional<std::string> normalize_language_key(const std::optional<std::string>& language);
// The English name from the language table, else the trimmed input; "" when there is no key.
std::string language_display_name(const std::optional<std::string>& language);
// The table's canonical code, else the key itself; absent when there is no key.
std::optional<std::string> language_canonical_code(const std::optional<std::string>& language);
// Equal keys or equal display names; an absent key never matches.
bool language_matches(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs);
// The languages without repeats (by language_matches), each in its first form, in order.
std::vector<std::string> unique_languages(const std::vector<std::string>& languages);
// The languages a model family declares (display names or codes); empty for an unknown id.
const std::vector<std::string>& model_declared_languages(std::string_view model_id);

// One row of the OmniVoice language catalogue.
struct OmniVoiceLanguage {
  std::string language_id;
  std::string display_name;
  std::string iso6393;  // may be empty
  double train_data_duration_hours = 0.0;

  bool operator==(const OmniVoiceLanguage&) const = default;
};

// Loads the catalogue that search and resolution use (once per process). The engine calls it
// before serving, so a missing or broken catalogue file stops the start; it throws the file,
// decoding or number error.
void load_omnivoice_catalogue();

// The catalogue file read anew, rows in file order.
std::vector<OmniVoiceLanguage> omnivoice_language_options();
// Rows of the loaded catalogue whose id, name or ISO 639-3 code (lower-cased) contains the
// trimmed, lower-cased query; the whole catalogue for an absent or blank query.
std::vector<OmniVoiceLanguage> search_omnivoice_language_options(
    const std::optional<std::string>& query = std::nullopt);
// The OmniVoice id for a language; absent for no explicit language ("auto", "600+", blank).
// A language the catalogue lacks passes through trimmed.
std::optional<std::string> resolve_omnivoice_language_id(
    const std::optional<std::string>& language);
// One display name for a voice's language: the language table's, else the catalogue's.
std::optional<std::string> canonical_voice_language(const std::string& language);

// Per-family resolvers. `default_language` comes back exactly as given.
std::string resolve_qwen3_language(const std::optional<std::string>& language,
                                   const std::string& default_language);
std::string resolve_chatterbox_language_code(const std::optional<std::string>& language,
                                             const std::string& default_language);
std::string resolve_kokoro_language_code(const std::optional<std::string>& language,
                                         const std::string& default_language);
std::optional<std::string> resolve_whisper_language_code(
    const std::optional<std::string>& language);

namespace detail {

// The catalogue rows of a file in the catalogue's tab-separated format.
std::vector<OmniVoiceLanguage> read_omnivoice_catalogue(const std::filesystem::path& file);

// A loaded catalogue with its look-up maps (keys lower-cased; a later row replaces an earlier
// one with the same key).
class OmniVoiceCatalogue {
 public:
  explicit OmniVoiceCatalogue(std::vector<OmniVoiceLanguage> rows);

  const std::vector<OmniVoiceLanguage>& rows() const { return rows_; }
  std::vector<OmniVoiceLanguage> search(const std::optional<std::string>& query) const;
  std::optional<std::string> resolve(const std::optional<std::string>& language) const;
  std::optional<std::string> canonical_voice_language(const std::string& language) const;

 private:
  using Index = std::unordered_map<std::string, std::size_t>;
  struct Keys {
    std::string id;
    std::string name;
    std::string iso6393;
  };
  const OmniVoiceLanguage* find(const Index& index, const std::string& key) const;

  std::vector<OmniVoiceLanguage> rows_;
  std::vector<Keys> keys_;  // each row's fields lower-cased
  Index by_id_;
  Index by_name_;
  Index by_iso6393_;
};

}  // namespace detail
}  // namespace ondara::sidecar::languages
