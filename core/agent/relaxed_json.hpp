#pragma once
// JSON as agent tools' configuration files write it: comments, trailing commas, single-quoted
// strings, bare keys, hexadecimal numbers, a leading "+" and ".5"-style decimals.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondara::core::relaxed_json {

class ParseError : public std::runtime_error {
 public:
  enum class Kind { syntax, nonFiniteNumber };
  ParseError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The document in `text` (UTF-8). NaN and Infinity are ParseError::nonFiniteNumber; every other
// fault, invalid UTF-8 and nesting deeper than 512 are ParseError::syntax.
nlohmann::json parse(std::string_view text);

// Indented by two spaces, keys sorted, "/" unescaped, a final line break.
std::string write(const nlohmann::json& document);

}  // namespace ondara::core::relaxed_json
