/*
 * Gives routes uniform access to a request's headers, query, path parameters and body. Header
 * look-ups rest on a case-folding comparator, and the body is drained once from whichever source
 * is set and then cached, because the transport's reader hands its bytes over only once. JSON
 * parsing starts from that cached text and checks its nesting before building any value; a refusal
 * is thrown as a ValidationError.
 */
#include "ondara_sidecar/http/request.hpp"

#include <algorithm>
#include <cctype>

#include "ondara_sidecar/http/http_errors.hpp"

namespace ondara::sidecar::http {
namespace {

// Deeper request bodies are refused: copying or writing a value nests as deep as the value.
constexpr std::size_t kMaxJsonNesting = 512;

// The deepest nesting of arrays and objects in a JSON text, strings skipped.
std::size_t nesting_depth(std::string_view text) {
  // `[{"a":"]["}]` gives 2: the brackets inside the string are not counted. The scan is a flat
  // loop, so deep input costs no stack.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

ValidationError json_decode_error() {
  nlohmann::ordered_json problem;
  problem["loc"] = nlohmann::ordered_json::array({"body"});
  problem["msg"] = "JSON decode error";
  problem["type"] = "json_invalid";
  return ValidationError(nlohmann::ordered_json::array({problem}));
}

template <class Map>
auto find_key(const Map& map, std::string_view name) {
  // Only a transparent comparator can look up a string_view directly; the other maps need a
  // temporary string.
  if constexpr (requires { typename Map::key_compare::is_transparent; }) {
    return map.find(name);
  } else {
    return map.find(std::string(name));
  }
}

template <class Map>
std::optional<std::string> first_value(const Map& map, std::string_view name) {
  auto it = find_key(map, name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  // Header names are ASCII: fold A-Z only, without the locale's tolower per character.
  const auto fold = [](char c) -> unsigned char {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = fold(a[i]);
    const unsigned char y = fold(b[i]);
    if (x != y) return x < y;
  }
  // Equal up to the shorter length, the shorter name sorts first: "Accept" before
  // "accept-encoding", while "Host" and "HOST" are equivalent.
  return a.size() < b.size();
}

std::optional<std::string> Request::header(std::string_view name) const {
  return first_value(headers, name);
}

std::vector<std::string> Request::header_values(std::string_view name) const {
  std::vector<std::string> values;
  auto [first, last] = headers.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

std::optional<std::string> Request::query_param(std::string_view name) const {
  return first_value(query, name);
}

std::string Request::path_param(std::string_view name) const {
  return first_value(path_params, name).value_or(std::string());
}

const std::string& Request::body() {
  // The body source takes precedence over the raw reader, and the pre-read bytes serve only when
  // neither is set.
  if (body_cache_) return *body_cache_;
  std::string whole;
  if (body_source) {
    while (auto piece = body_source->next_piece()) whole += *piece;
  } else if (raw_body) {
    raw_body([&whole](const char* data, std::size_t size) {
      whole.append(data, size);
      return true;
    });
  } else {
    whole = preread_body;
  }
  body_cache_ = std::move(whole);
  return *body_cache_;
}

nlohmann::ordered_json Request::json_body() {
  const std::string& text = body();
  // Depth 512 still passes and 513 is refused, before the parser builds a value.
  if (nesting_depth(text) > kMaxJsonNesting) throw json_decode_error();
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception&) {
    // A syntax error, and also a number too large for a double ("1e400").
    throw json_decode_error();
  }
}

}  // namespace ondara::sidecar::http
