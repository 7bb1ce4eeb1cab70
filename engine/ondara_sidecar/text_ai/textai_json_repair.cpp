/*
 * Gets a JSON value out of a text model's answer, even when it is fenced, wrapped in prose or
 * slightly malformed. parse_json_object strips the fences and tries the strict reader; on a fault
 * it hands the text to parse_jsonish_payload, which builds a list of ever more altered candidates
 * and takes the first that reads. The result then passes through unwrap_analysis_payload and has
 * to be an object. The repair helpers are pure text functions without shared state, so their order
 * in the candidate list alone decides which reading wins.
 */
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_wire.hpp"

namespace ondara::sidecar::textai_json_repair {
namespace {

// ---- repairs ----

std::string left_trimmed(std::string_view text) {
  std::size_t begin = 0;
  bool done = false;
  unicode_text::for_each_code_point(text, [&](char32_t code, std::string_view bytes) {
    // The walk over the code points has no early exit, so this flag turns the rest of it into
    // no-ops. Without it, white space further inside the text would also be added to begin.
    if (done) return;
    if (unicode_text::is_space(code)) {
      begin += bytes.size();
    } else {
      done = true;
    }
  });
  return std::string(text.substr(begin));
}

std::string without_fences(std::string_view raw) {
  std::string cleaned = unicode_text::strip(raw);
  // Fences are looked for at the very start only. An answer with prose before the fence is
  // returned whole, and the container extraction deals with it later.
  if (!cleaned.starts_with("```")) return cleaned;
  std::string_view rest = std::string_view(cleaned).substr(3);
  if (rest.size() >= 4 && unicode_text::lower(rest.substr(0, 4)) == "json") rest.remove_prefix(4);
  std::string opened = left_trimmed(rest);
  // A closing fence is optional, so an answer cut off before it still keeps its content.
  // "```JSON\n{}\n```" becomes "{}" here.
  if (opened.ends_with("```")) {
    opened.resize(opened.size() - 3);
    // The white space before the closing fence goes with it.
    std::string trimmed = unicode_text::strip("x" + opened);
    // Takes the guard letter off again. strip works on both ends, and the x in front shields the
    // start of the text from it.
    opened = trimmed.substr(1);
  }
  return opened;
}

const char* kind_name(const Json& value) {
  if (value.is_string()) return "text";
  // Has to come before is_number, which is true for floats as well.
  if (value.is_number_float()) return "real";
  if (value.is_number()) return "integer";
  if (value.is_boolean()) return "boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "array";
  return "object";
}

// Being noreturn, it may end a function that returns a Json without a return statement after it.
[[noreturn]] void raise_invalid(const std::string& code, const std::string& message,
                                const std::string& suggestion) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

}  // namespace

std::string replace_raw_newlines_inside_json_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  char quote = '\0';
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        out += c;
        escaped = false;
      } else if (c == '\\') {
        out += c;
        escaped = true;
      } else if (c == quote) {
        out += c;
        in_string = false;
      } else if (c == '\n' || c == '\r') {
        // A run of line breaks shrinks to one space, and none is added after an existing one:
        // "a\r\nb" becomes "a b". Breaks outside strings are legal JSON and are kept.
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      in_string = true;
      quote = c;
    }
    out += c;
  }
  return out;
}

// Decides by what follows whether a double quote ends its string. In {"a": "say "hi" now"} the
// quotes before h and after hi are followed by letters and get a backslash; the last one is
// followed by } and closes. Text without such inner quotes comes back unchanged, which the caller
// relies on to skip a candidate.
std::string escape_unescaped_quotes_inside_json_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (!in_string) {
      out += c;
      if (c == '"') {
        in_string = true;
        escaped = false;
      }
    } else if (escaped) {
      out += c;
      escaped = false;
    } else if (c == '\\') {
      out += c;
      escaped = true;
    } else if (c == '"') {
      std::size_t next = index + 1;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' ||
                                    text[next] == '\n')) {
        ++next;
      }
      // At the end of the text there is no following character, so a quote there counts as inner
      // and is escaped.
      const char next_char = next < text.size() ? text[next] : '\0';
      if (next_char == ':' || next_char == ',' || next_char == '}' || next_char == ']') {
        out += c;
        in_string = false;
      } else {
        out += "\\\"";
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts from the first opener to its matching closer, so "Sure: {"a": "}"} ok" gives {"a": "}"};
// the brace inside the string is not counted. One bracket kind is tracked, and the result is
// absent if the depth never returns to zero.
std::optional<std::string> extract_first_balanced_json_container(std::string_view text, char opener,
                                                                 char closer) {
  const std::size_t start = text.find(opener);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  char quote = '\0';
  for (std::size_t index = start; index < text.size(); ++index) {
    const char c = text[index];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        in_string = false;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      in_string = true;
      quote = c;
    } else if (c == opener) {
      ++depth;
    } else if (c == closer) {
      // Cannot wrap below zero: the scan starts on an opener, and the function returns as soon as
      // the depth is back at 0.
      --depth;
      if (depth == 0) return std::string(text.substr(start, index - start + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_first_balanced_json_object(std::string_view text) {
  return extract_first_balanced_json_container(text, '{', '}');
}

std::optional<std::string> extract_first_balanced_json_array(std::string_view text) {
  return extract_first_balanced_json_container(text, '[', ']');
}

std::string log_preview(std::string_view text, std::size_t limit) {
  const std::string trimmed = unicode_text::strip(text);
  std::string collapsed;
  collapsed.reserve(trimmed.size());
  bool in_space = false;
  unicode_text::for_each_code_point(trimmed, [&](char32_t code, std::string_view bytes) {
    if (unicode_text::is_space(code)) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed.append(bytes);
      in_space = false;
    }
  });
  // Cut by code points and after the collapsing, so no character is split and white space does not
  // use up the limit.
  return unicode_text::truncate_code_points(collapsed, limit);
}

// Brings the known answer shapes to one object. A bare array is taken as the blocks with no
// speakers, and an object that already has both arrays is final. Otherwise the wrapper keys are
// followed recursively: {"result": {"data": [1]}} ends as {"speakers": [], "blocks": [1]}. An
// object with none of these keys is returned as it is.
Json unwrap_analysis_payload(const Json& value) {
  if (value.is_array()) return Json{{"speakers", Json::array()}, {"blocks", value}};
  if (!value.is_object()) return value;
  const auto speakers = value.find("speakers");
  const auto blocks = value.find("blocks");
  if (speakers != value.end() && speakers->is_array() && blocks != value.end() &&
      blocks->is_array()) {
    return value;
  }
  // The order is a priority: if an object has both "result" and "data" as containers, "result" is
  // followed wherever it stands in the text.
  static constexpr const char* kOrder[] = {"analysis", "result",        "data",
                                           "script",   "speech_script", "speechScript"};
  for (const char* key : kOrder) {
    const auto member = value.find(key);
    if (member == value.end() || !(member->is_object() || member->is_array())) continue;
    Json unwrapped = unwrap_analysis_payload(*member);
    if (unwrapped.is_object()) return unwrapped;
  }
  return value;
}

Json parse_jsonish_payload(std::string_view cleaned_input, const PayloadOptions& options) {
  const std::string cleaned = textai_wire::to_valid_utf8(cleaned_input);
  std::vector<std::string> candidates;
  // Skips duplicates, so that a repair that changed nothing does not cost two more reads.
  const auto add = [&candidates](const std::string& candidate) {
    for (const std::string& existing : candidates) {
      if (existing == candidate) return false;
    }
    candidates.push_back(candidate);
    return true;
  };
  const auto contains = [&candidates](const std::string& candidate) {
    for (const std::string& existing : candidates) {
      if (existing == candidate) return true;
    }
    return false;
  };
  // The least altered text goes first, because a repair may change the content of strings in a
  // text that was readable without it.
  add(cleaned);
  add(replace_raw_newlines_inside_json_strings(cleaned));
  const std::string repaired_quotes = escape_unescaped_quotes_inside_json_strings(cleaned);
  if (repaired_quotes != cleaned) {
    add(repaired_quotes);
    add(replace_raw_newlines_inside_json_strings(repaired_quotes));
  }
  for (const auto& extracted :
       {extract_first_balanced_json_object(cleaned), extract_first_balanced_json_array(cleaned)}) {
    // When the whole text is the container, the extraction equals a candidate already listed, and
    // its repairs are listed too.
    if (!extracted || contains(*extracted)) continue;
    add(*extracted);
    add(replace_raw_newlines_inside_json_strings(*extracted));
    const std::string quotes = escape_unescaped_quotes_inside_json_strings(*extracted);
    if (!contains(quotes)) {
      add(quotes);
      add(replace_raw_newlines_inside_json_strings(quotes));
    }
  }
  std::string last_error;
  for (const std::string& candidate : candidates) {
    try {
      return read_strict_json(candidate);
    } catch (const ReaderError& error) {
      // Holds the fault of the latest failed read, so the position in the log may refer to a
      // repaired candidate and not to the preview beside it.
      last_error = error.what();
    }
    try {
      // An absent value means the literal was a plain scalar; the loop then moves on with the
      // strict reader's error still in place.
      if (std::optional<Json> value = read_literal(candidate)) return std::move(*value);
    } catch (const ReaderError& error) {
      last_error = error.what();
    }
  }
  log::get()->warn("{}.invalid_json error={} preview={}", options.log_label, last_error,
                   log_preview(cleaned));
  raise_invalid(options.invalid_code, options.invalid_message, options.invalid_suggestion);
}

Json parse_json_object(std::string_view raw_input, const ObjectOptions& options) {
  const std::string raw = textai_wire::to_valid_utf8(raw_input);
  const std::string cleaned = without_fences(raw);
  Json value;
  try {
    value = read_strict_json(cleaned);
  } catch (const ReaderError&) {
    // The shape suggestion serves for syntax faults too, as ObjectOptions has just one. The first
    // candidate is this same text again, which now also gets its turn as a relaxed literal.
    value = parse_jsonish_payload(
        cleaned, PayloadOptions{.invalid_code = options.invalid_code,
                                .invalid_message = "Text AI response was not valid JSON.",
                                .invalid_suggestion = options.invalid_shape_suggestion,
                                .log_label = options.log_label});
  }
  Json unwrapped = unwrap_analysis_payload(value);
  // Arrays have become objects by now, so what fails here is a scalar, such as an answer that is
  // just a quoted sentence.
  if (unwrapped.is_object()) return unwrapped;
  log::get()->warn("{}.invalid_shape type={} preview={}", options.log_label, kind_name(unwrapped),
                   log_preview(raw));
  raise_invalid(options.invalid_code, options.invalid_shape_message,
                options.invalid_shape_suggestion);
}

}  // namespace ondara::sidecar::textai_json_repair
