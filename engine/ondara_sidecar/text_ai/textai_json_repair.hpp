#pragma once
// Reads the loosely formed JSON that text models answer with: code fences removed, the strict
// reader first, then repair candidates (raw line breaks inside strings, bare inner quotes, the
// first balanced object or array) each read strictly and then as a relaxed literal (single
// quotes, True/False/None, trailing commas, ...). A ReaderError rules its candidate out; a
// ReaderLimitError ends the repair at once.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondara::sidecar::textai_json_repair {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are a ReaderLimitError.
inline constexpr std::size_t kMaxDepth = 512;

// A syntax or value fault of the text for either reader, with its position in the message.
class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text the readers refuse although its form is sound: nesting beyond kMaxDepth, or an array,
// object or set used as a literal key or set element. No other candidate is tried after it.
class ReaderLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON with NaN, Infinity and -Infinity; integers beyond 64 bits become doubles; a repeated key
// keeps its first place and its last value. Throws ReaderError or ReaderLimitError.
Json read_strict_json(std::string_view text);

// One relaxed literal: the value when it is an object or an array (tuples, sets, byte strings,
// complex numbers and the ellipsis inside it become their literal text; keys that are not texts
// become their literal text), absent for any other kind. Throws ReaderError or ReaderLimitError
// (an unusable key only once the whole text has read without a syntax fault).
std::optional<Json> read_literal(std::string_view text);

struct ObjectOptions {
  std::string invalid_code = "speech_script_llm_invalid_json";
  std::string invalid_shape_message = "Text AI returned an unexpected script analysis shape.";
  std::string invalid_shape_suggestion =
      "Retry with a model that follows JSON instructions, or simplify the script.";
  std::string log_label = "speech_script.analysis";
};

struct PayloadOptions {
  std::string invalid_code = "speech_script_llm_invalid_json";
  std::string invalid_message = "Text AI response was not valid script JSON.";
  std::string invalid_suggestion =
      "Retry with a model that follows JSON instructions, or simplify the script.";
  std::string log_label = "speech_script.analysis";
};

// The answer's JSON object (fences removed, repaired, wrappers unwrapped); OndaraError with the
// options' code otherwise.
Json parse_json_object(std::string_view raw, const ObjectOptions& options = {});
// The first repair candidate that reads as JSON (any kind) or as a literal object or array. A
// ReaderLimitError passes through unchanged, as it does from parse_json_object.
Json parse_jsonish_payload(std::string_view cleaned, const PayloadOptions& options = {});

Json unwrap_analysis_payload(const Json& value);
std::string replace_raw_newlines_inside_json_strings(std::string_view text);
std::string escape_unescaped_quotes_inside_json_strings(std::string_view text);
std::optional<std::string> extract_first_balanced_json_container(std::string_view text, char opener,
                                                                 char closer);
std::optional<std::string> extract_first_balanced_json_object(std::string_view text);
std::optional<std::string> extract_first_balanced_json_array(std::string_view text);
// Trimmed, white-space runs as one space, at most `limit` code points.
std::string log_preview(std::string_view text, std::size_t limit = 700);

}  // namespace ondara::sidecar::textai_json_repair
