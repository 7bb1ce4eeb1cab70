#pragma once
// The engine's one JSON text writer. It follows the rules of the engine's wire and storage
// formats: ", " and ": " separators (or any other pair), keys in insertion order or sorted by
// code point, non-ASCII as itself or as lower-case \uXXXX escapes (surrogate pairs above the
// BMP), NaN and infinities refused or written as NaN/Infinity, and doubles in their shortest
// round-trip form that keeps a fraction (1.0) and switches to exponent form below 1e-4 and from
// 1e16 (1e-05, 1e+16).

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::json_text {

struct Options {
  bool sort_keys = false;
  bool ensure_ascii = true;
  bool allow_nan = true;              // false: NaN/Infinity raise NonFiniteNumber
  std::optional<int> indent;          // spaces per level; absent: one line
  std::string item_separator = ", ";  // with an indent the item separator loses trailing blanks
  std::string key_separator = ": ";
};

// Raised when a NaN or an infinity meets allow_nan = false.
class NonFiniteNumber : public std::domain_error {
 public:
  NonFiniteNumber() : std::domain_error("Out of range float values are not JSON compliant") {}
};

// Sorted keys, non-ASCII kept, NaN refused, ", " and ": ": the canonical submission text.
Options canonical();
// Insertion order, non-ASCII kept, NaN refused, "," and ":": HTTP response bodies.
Options compact();

std::string dumps(const nlohmann::ordered_json& value, const Options& options = {});
std::string dumps(const nlohmann::json& value, const Options& options = {});

// One double in the shortest round-trip text described above ("1.0", "1e-05", "1e+16").
// NaN and infinities give "NaN", "Infinity", "-Infinity".
std::string format_double(double value);

// A JSON string literal with the quotes, escaped as described above.
std::string quote(const std::string& text, bool ensure_ascii);

// A value as Python's str() writes it: texts as they are, True/False/None, integers in decimal,
// floats by format_double ("nan", "inf" and "-inf" for the non-finite), lists and objects as
// Python literals whose texts are quoted as repr() quotes them.
std::string py_str(const nlohmann::ordered_json& value);

// The value's truth as the stored documents mean it: null, false, 0, "", [] and {} are false.
bool truthy(const nlohmann::ordered_json& value);

}  // namespace ondara::sidecar::json_text
