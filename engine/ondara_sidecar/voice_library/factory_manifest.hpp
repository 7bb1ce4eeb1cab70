#pragma once
// The built-in voice manifest as the library and the audits read it: one immutable entry per
// usable voice.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondara::sidecar::stock_voice_spread {

struct VoiceEntry {
  std::string id;
  std::string display_name;
  std::string language;
  std::optional<std::string> gender;
  std::string reference_audio_path;
  std::string reference_text;
  std::vector<std::string> style_tags;
  std::optional<std::string> summary;

  bool operator==(const VoiceEntry&) const = default;
};

struct VoiceEntryHash {
  std::size_t operator()(const VoiceEntry& entry) const;
};

// Manifest bytes that are not well-formed UTF-8 (a value error, like the other plain failures).
class ManifestDecodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr char VOICES_ARRAY_MESSAGE[] =
    "Factory voice manifest must contain a voices array.";

// The usable voices of the manifest in file order. std::system_error when the file cannot be
// read, ManifestDecodeError for bytes that are not UTF-8, nlohmann::json::parse_error for text
// that is not JSON, std::invalid_argument VOICES_ARRAY_MESSAGE without a voice list.
std::vector<VoiceEntry> load_manifest_entries(const std::filesystem::path& manifest_path);
// The same over the file's bytes.
std::vector<VoiceEntry> parse_manifest_entries(const std::string& bytes);

// A JSON text trimmed of white space; absent for any other value or an empty result.
std::optional<std::string> _string(const nlohmann::ordered_json& value);
// The present texts of a JSON array in order; empty for any other value.
std::vector<std::string> _string_list(const nlohmann::ordered_json& value);

}  // namespace ondara::sidecar::stock_voice_spread
