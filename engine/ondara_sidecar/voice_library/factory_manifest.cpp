/*
 * Reads the factory voice manifest into a list of voice entries and supplies a hash for those
 * entries. The bytes are checked as UTF-8 and parsed, and each voice object is then reduced to
 * trimmed text fields. Faults in the document as a whole raise an exception, whereas a faulty
 * voice is skipped so the others still load.
 */
#include "ondara_sidecar/voice_library/factory_manifest.hpp"

#include <functional>

#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_spread {

using Json = nlohmann::ordered_json;

namespace {

// The new seed depends on the old one, so the order of calls matters: the same texts in another
// order generally give another hash.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Absent text mixes in a fixed value instead of being skipped, so each optional field still takes
// its own step in the sequence.
void mix_text(std::size_t& seed, const std::optional<std::string>& text) {
  mix(seed, text ? std::hash<std::string>{}(*text) : 0x51ed27ULL);
}

// The member `key` of an object; null when it has none.
const Json& member(const Json& object, const char* key) {
  // Static, so the returned reference stays valid when the key is missing. Otherwise the reference
  // points into `object`, which must outlive it.
  static const Json null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

}  // namespace

std::size_t VoiceEntryHash::operator()(const VoiceEntry& entry) const {
  std::size_t seed = 0;
  for (const auto* text : {&entry.id, &entry.display_name, &entry.language,
                           &entry.reference_audio_path, &entry.reference_text}) {
    mix(seed, std::hash<std::string>{}(*text));
  }
  mix_text(seed, entry.gender);
  mix_text(seed, entry.summary);
  // The tag count goes in before the tags themselves, and the tags are mixed in list order, so
  // reordered tags generally hash differently.
  mix(seed, entry.style_tags.size());
  for (const auto& tag : entry.style_tags) mix(seed, std::hash<std::string>{}(tag));
  return seed;
}

// " Ann " gives "Ann"; blank text, numbers and null all give nothing, so callers need a single
// test for "no usable text".
std::optional<std::string> _string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = unicode_text::strip(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// Unusable elements are dropped and the order is kept: ["warm", " ", 3, " calm "] gives "warm" and
// "calm". Anything but an array gives an empty list.
std::vector<std::string> _string_list(const Json& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  for (const auto& element : value) {
    if (auto text = _string(element)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::vector<VoiceEntry> parse_manifest_entries(const std::string& bytes) {
  if (!unicode_text::is_valid_utf8(bytes)) {
    throw ManifestDecodeError("Factory voice manifest is not valid UTF-8 text.");
  }
  // The parser would skip a byte order mark; JSON text must not begin with one.
  const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  // The added space moves the mark away from the start, where the parser would accept it, so
  // parsing fails instead.
  const Json root = Json::parse(marked ? " " + bytes : bytes);
  // Both forms are accepted: a bare array, or an object with a "voices" array. An object without
  // that member yields null and is refused by the next check.
  const Json& candidate = root.is_object() ? member(root, "voices") : root;
  if (!candidate.is_array()) throw std::invalid_argument(VOICES_ARRAY_MESSAGE);
  std::vector<VoiceEntry> entries;
  for (const auto& voice : candidate) {
    if (!voice.is_object()) continue;
    auto id = _string(member(voice, "id"));
    auto display_name = _string(member(voice, "display_name"));
    auto language = _string(member(voice, "primary_language"));
    auto audio = _string(member(voice, "reference_audio_path"));
    auto reference_text = _string(member(voice, "reference_text"));
    // These five fields are required; gender, tags and summary may be missing. Entries with
    // repeated ids are all kept.
    if (!id || !display_name || !language || !audio || !reference_text) continue;
    entries.push_back(
        VoiceEntry{std::move(*id), std::move(*display_name), std::move(*language),
                   _string(member(voice, "gender")), std::move(*audio), std::move(*reference_text),
                   _string_list(member(voice, "style_tags")), _string(member(voice, "summary"))});
  }
  return entries;
}

std::vector<VoiceEntry> load_manifest_entries(const std::filesystem::path& manifest_path) {
  return parse_manifest_entries(files::read_file(manifest_path));
}

}  // namespace ondara::sidecar::stock_voice_spread
