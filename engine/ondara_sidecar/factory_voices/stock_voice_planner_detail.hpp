#pragma once
// Small pieces shared by the stock_voice_planner source files: reads of seed values, their text
// forms, and the removal of code fences from text-AI answers; not for other callers.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::stock_voice_planner::detail {

inline const nlohmann::ordered_json& value_of(const nlohmann::ordered_json& seed, const char* key) {
  static const nlohmann::ordered_json none;
  if (!seed.is_object()) return none;
  const auto found = seed.find(key);
  return found == seed.end() ? none : *found;
}

// The value's text form: texts as they are, anything else as Python's str().
inline std::string text_form(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : json_text::py_str(value);
}

// Empty for an absent or empty-like value, else the text form, untrimmed.
inline std::string seed_text(const nlohmann::ordered_json& value) {
  return json_text::truthy(value) ? text_form(value) : std::string();
}

// The style tags as one text: a list's items joined by spaces, anything else as seed_text.
inline std::string style_text(const nlohmann::ordered_json& tags) {
  if (!tags.is_array()) return seed_text(tags);
  std::string text;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) text += ' ';
    text += text_form(tags[i]);
  }
  return text;
}

inline bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Removes one leading "```" (with one of `tags` directly after it, and white space) and one
// trailing "```" with the white space around it.
std::string strip_fence(const std::string& text, const std::vector<std::u32string>& tags);

}  // namespace ondara::sidecar::stock_voice_planner::detail
