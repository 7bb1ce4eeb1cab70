#pragma once
// Optional cleanup of speech input text: spacing, reference markers and the dots of dotted
// capital abbreviations.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/speech/schemas.hpp"

namespace ondara::sidecar::text_cleanup {

// The text after the passes the options switch on; absent options leave it unchanged.
// Safe to call from any thread.
std::string apply_speech_text_cleanup(
    const std::string& text, const std::optional<schemas::SpeechTextCleanupRequest>& options);

// {"normalize_spacing", "fix_abbreviations", "strip_reference_numbers"} of the options, or
// absent for absent options.
std::optional<nlohmann::ordered_json> speech_text_cleanup_dict(
    const std::optional<schemas::SpeechTextCleanupRequest>& options);

}  // namespace ondara::sidecar::text_cleanup
