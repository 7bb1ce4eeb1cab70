#pragma once
// The stored defaults of automatic speech segmentation: the largest chunk in characters, the
// crossfade between chunks and whether the joined audio is normalised. Every read turns what is
// stored into a complete, valid settings object.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/speech/speech_chunker.hpp"
#include "ondara_sidecar/store/store_metadata.hpp"

namespace ondara::sidecar::speech_defaults {

inline constexpr std::string_view SPEECH_GENERATION_MAX_CHUNK_CHARACTERS_KEY =
    "settings.speech_generation.auto_segment_max_chunk_characters";
inline constexpr std::string_view SPEECH_GENERATION_CROSSFADE_MS_KEY =
    "settings.speech_generation.auto_segment_crossfade_ms";
inline constexpr std::string_view SPEECH_GENERATION_NORMALIZE_AUDIO_KEY =
    "settings.speech_generation.auto_segment_normalize_audio";

inline constexpr std::int64_t DEFAULT_AUTO_SEGMENT_MAX_CHUNK_CHARACTERS =
    speech_chunker::SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS;
inline constexpr std::int64_t DEFAULT_AUTO_SEGMENT_CROSSFADE_MS = 50;
inline constexpr bool DEFAULT_AUTO_SEGMENT_NORMALIZE_AUDIO = true;

// The settings as read. As JSON: {"object": "settings.speech_generation", then the three
// members under their own names}.
struct SpeechDefaults {
  std::int64_t auto_segment_max_chunk_characters = DEFAULT_AUTO_SEGMENT_MAX_CHUNK_CHARACTERS;
  std::int64_t auto_segment_crossfade_ms = DEFAULT_AUTO_SEGMENT_CROSSFADE_MS;
  bool auto_segment_normalize_audio = DEFAULT_AUTO_SEGMENT_NORMALIZE_AUDIO;

  bool operator==(const SpeechDefaults&) const = default;
};
void to_json(nlohmann::ordered_json& json, const SpeechDefaults& defaults);

// Reads the three entries of the process's store (or of `store`).
SpeechDefaults speech_defaults_payload();
SpeechDefaults speech_defaults_payload(store_metadata::MetadataStore& store);

// Stores the three entries (three separate writes, in this order) and returns the settings read
// back. No range check: a value outside its range is stored and reads back as its default.
SpeechDefaults set_speech_defaults(std::int64_t auto_segment_max_chunk_characters,
                                   std::int64_t auto_segment_crossfade_ms,
                                   bool auto_segment_normalize_audio);
SpeechDefaults set_speech_defaults(std::int64_t auto_segment_max_chunk_characters,
                                   std::int64_t auto_segment_crossfade_ms,
                                   bool auto_segment_normalize_audio,
                                   store_metadata::MetadataStore& store);
// The same for a request body: a JSON object with the three members, two integers and a
// boolean (other members are ignored). Anything else raises http::ValidationError (answered as
// 422 "invalid_request").
SpeechDefaults set_speech_defaults(const nlohmann::ordered_json& body);
SpeechDefaults set_speech_defaults(const nlohmann::ordered_json& body,
                                   store_metadata::MetadataStore& store);

namespace detail {

// A stored text read as a whole decimal integer (sign and surrounding white space allowed)
// inside 100..1000 (or 0..200); absent otherwise.
std::optional<std::int64_t> _normalize_max_chunk_characters(
    const std::optional<std::string>& value);
std::optional<std::int64_t> _normalize_crossfade_ms(const std::optional<std::string>& value);
// A stored text trimmed and lower-cased: "1", "true", "yes", "on" are true, any other non-empty
// text false; empty or absent gives absent.
std::optional<bool> _normalize_bool(const std::optional<std::string>& value);

}  // namespace detail
}  // namespace ondara::sidecar::speech_defaults
