#pragma once
// Submission fingerprints: a repeated submission is the same one exactly when its canonical
// JSON text is the same.

#include <nlohmann/json.hpp>
#include <string>

namespace ondara::sidecar::repeat_guard {

// Lower-case hexadecimal SHA-256 of the payload's canonical text (json_text::canonical(): keys
// sorted at every depth, ", " and ": ", non-ASCII as itself, 1 and 1.0 distinct) as UTF-8.
// A NaN or an infinity raises json_text::NonFiniteNumber; text that is not valid UTF-8 raises
// std::invalid_argument.
std::string request_fingerprint(const nlohmann::ordered_json& payload);
std::string request_fingerprint(const nlohmann::json& payload);

}  // namespace ondara::sidecar::repeat_guard
