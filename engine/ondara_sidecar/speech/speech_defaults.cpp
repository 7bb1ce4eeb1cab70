/*
 * Keeps three speech segmentation settings as text entries in a metadata store and turns them back
 * into typed values. A read fetches each entry, normalises it on its own and falls back to that
 * setting's default when the text is absent, malformed or out of range. A write stores all three
 * as text and then goes through the same read path, so the caller gets what a later read would
 * give. Request bodies pass a strict type check before the write, while stored text is read
 * leniently.
 */
#include "ondara_sidecar/speech/speech_defaults.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::speech_defaults {
namespace {

// Lower case, because _normalize_bool lower-cases the text before it searches here.
constexpr std::array<std::string_view, 4> TRUE_VALUES = {"1", "true", "yes", "on"};

// A whole decimal number, optionally signed, with surrounding white space.
std::optional<std::int64_t> parse_integer(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // The stripped copy must stay alive as long as `digits`, which is a view into it.
  const std::string text = unicode_text::strip(*value);
  std::string_view digits = text;
  // from_chars reads a "-" but no "+".
  if (digits.starts_with('+')) {
    // Once the plus is dropped, a following minus has to be refused by hand: "+-5" would otherwise
    // be read as -5.
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Both checks are needed. "50ms" parses as 50 but stops at the "m", so the end does not match;
  // empty text and numbers beyond 64 bits set the error instead.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Both bounds are inclusive. An absent number stays absent, so this can wrap parse_integer
// directly.
std::optional<std::int64_t> within(std::optional<std::int64_t> number, std::int64_t low,
                                   std::int64_t high) {
  if (!number || *number < low || *number > high) return std::nullopt;
  return number;
}

// One entry of the validation error's list. The location arrives as a JSON array such as ["body",
// "auto_segment_crossfade_ms"].
nlohmann::ordered_json problem(nlohmann::ordered_json location, const char* message,
                               const char* type) {
  return {{"loc", std::move(location)}, {"msg", message}, {"type", type}};
}

// The JSON library keeps large positive numbers as unsigned and also counts them as integers.
// 9223372036854775808, one above the signed maximum, would turn negative when read as int64_t, so
// it has to be caught before the conversion.
bool too_large(const nlohmann::ordered_json& number) {
  return number.is_number_unsigned() &&
         number.get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// The member `name` of the body as an integer, or a problem added to `problems`.
std::int64_t integer_member(const nlohmann::ordered_json& body, const char* name,
                            nlohmann::ordered_json& problems) {
  const auto member = body.find(name);
  if (member == body.end()) {
    problems.push_back(problem({"body", name}, "Field required", "missing"));
  } else if (member->is_number_integer() && !too_large(*member)) {
    return member->get<std::int64_t>();
  } else {
    // Reached by strings, null, booleans, numbers that are too large and also by 50.0, which the
    // JSON library holds as a floating-point number.
    problems.push_back(problem({"body", name}, "Input should be a valid integer", "int_type"));
  }
  // A filler value. A problem has been recorded on this path, so values_from_body throws before
  // the zero can be used.
  return 0;
}

// Takes JSON true or false alone; 1 and "true" are problems here although _normalize_bool accepts
// them as stored text.
bool boolean_member(const nlohmann::ordered_json& body, const char* name,
                    nlohmann::ordered_json& problems) {
  const auto member = body.find(name);
  if (member == body.end()) {
    problems.push_back(problem({"body", name}, "Field required", "missing"));
  } else if (member->is_boolean()) {
    return member->get<bool>();
  } else {
    problems.push_back(problem({"body", name}, "Input should be a valid boolean", "bool_type"));
  }
  return false;
}

// The three values of a request body.
struct BodyValues {
  std::int64_t max_chunk_characters;
  std::int64_t crossfade_ms;
  bool normalize_audio;
};

// A body that is not an object fails at once, as there are no members to look at. Otherwise the
// problems of all three members are gathered before throwing, so one answer reports them together.
BodyValues values_from_body(const nlohmann::ordered_json& body) {
  if (!body.is_object()) {
    throw http::ValidationError(nlohmann::ordered_json::array(
        {problem({"body"}, "Input should be a valid object", "model_attributes_type")}));
  }
  auto problems = nlohmann::ordered_json::array();
  // Braced initialisers run in the order written, so the problems are listed in member order.
  const BodyValues values{
      .max_chunk_characters = integer_member(body, "auto_segment_max_chunk_characters", problems),
      .crossfade_ms = integer_member(body, "auto_segment_crossfade_ms", problems),
      .normalize_audio = boolean_member(body, "auto_segment_normalize_audio", problems),
  };
  if (!problems.empty()) throw http::ValidationError(std::move(problems));
  return values;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const SpeechDefaults& defaults) {
  json = nlohmann::ordered_json{
      {"object", "settings.speech_generation"},
      {"auto_segment_max_chunk_characters", defaults.auto_segment_max_chunk_characters},
      {"auto_segment_crossfade_ms", defaults.auto_segment_crossfade_ms},
      {"auto_segment_normalize_audio", defaults.auto_segment_normalize_audio},
  };
}

SpeechDefaults speech_defaults_payload() {
  auto store = store_metadata::default_metadata_store();
  return speech_defaults_payload(store);
}

SpeechDefaults speech_defaults_payload(store_metadata::MetadataStore& store) {
  // Each entry falls back separately: a stored "5000", "80" and no third entry give the default
  // chunk size, 80 and true.
  const auto max_chunk = detail::_normalize_max_chunk_characters(
      store.get_metadata(SPEECH_GENERATION_MAX_CHUNK_CHARACTERS_KEY));
  const auto crossfade =
      detail::_normalize_crossfade_ms(store.get_metadata(SPEECH_GENERATION_CROSSFADE_MS_KEY));
  const auto normalize =
      detail::_normalize_bool(store.get_metadata(SPEECH_GENERATION_NORMALIZE_AUDIO_KEY));
  return SpeechDefaults{
      .auto_segment_max_chunk_characters =
          max_chunk.value_or(DEFAULT_AUTO_SEGMENT_MAX_CHUNK_CHARACTERS),
      .auto_segment_crossfade_ms = crossfade.value_or(DEFAULT_AUTO_SEGMENT_CROSSFADE_MS),
      .auto_segment_normalize_audio = normalize.value_or(DEFAULT_AUTO_SEGMENT_NORMALIZE_AUDIO),
  };
}

SpeechDefaults set_speech_defaults(std::int64_t auto_segment_max_chunk_characters,
                                   std::int64_t auto_segment_crossfade_ms,
                                   bool auto_segment_normalize_audio) {
  auto store = store_metadata::default_metadata_store();
  return set_speech_defaults(auto_segment_max_chunk_characters, auto_segment_crossfade_ms,
                             auto_segment_normalize_audio, store);
}

SpeechDefaults set_speech_defaults(std::int64_t auto_segment_max_chunk_characters,
                                   std::int64_t auto_segment_crossfade_ms,
                                   bool auto_segment_normalize_audio,
                                   store_metadata::MetadataStore& store) {
  store.set_metadata(SPEECH_GENERATION_MAX_CHUNK_CHARACTERS_KEY,
                     std::to_string(auto_segment_max_chunk_characters));
  store.set_metadata(SPEECH_GENERATION_CROSSFADE_MS_KEY, std::to_string(auto_segment_crossfade_ms));
  // "false" is written out because empty text would read back as absent, and so as the default
  // true.
  store.set_metadata(SPEECH_GENERATION_NORMALIZE_AUDIO_KEY,
                     auto_segment_normalize_audio ? "true" : "false");
  // Reading back shows the effective settings: a crossfade of 250 is stored as "250" but returned
  // as 50.
  return speech_defaults_payload(store);
}

SpeechDefaults set_speech_defaults(const nlohmann::ordered_json& body) {
  // The whole body is checked before the first write, so a refused body leaves the stored entries
  // as they were.
  const BodyValues values = values_from_body(body);
  return set_speech_defaults(values.max_chunk_characters, values.crossfade_ms,
                             values.normalize_audio);
}

SpeechDefaults set_speech_defaults(const nlohmann::ordered_json& body,
                                   store_metadata::MetadataStore& store) {
  const BodyValues values = values_from_body(body);
  return set_speech_defaults(values.max_chunk_characters, values.crossfade_ms,
                             values.normalize_audio, store);
}

namespace detail {

std::optional<std::int64_t> _normalize_max_chunk_characters(
    const std::optional<std::string>& value) {
  return within(parse_integer(value), 100, 1000);
}

std::optional<std::int64_t> _normalize_crossfade_ms(const std::optional<std::string>& value) {
  // Zero is inside the range, so a stored "0" stays 0 and does not become the default of 50.
  return within(parse_integer(value), 0, 200);
}

std::optional<bool> _normalize_bool(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string text = unicode_text::lower(unicode_text::strip(*value));
  // Text of white space alone also ends here and leads to the default; without this check it would
  // count as false.
  if (text.empty()) return std::nullopt;
  return std::find(TRUE_VALUES.begin(), TRUE_VALUES.end(), text) != TRUE_VALUES.end();
}

}  // namespace detail
}  // namespace ondara::sidecar::speech_defaults
