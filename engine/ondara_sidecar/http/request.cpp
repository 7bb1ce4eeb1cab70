#include "ondara_sidecar/http/request.hpp"

#include <algorithm>
#include <cctype>

#include "ondara_sidecar/http/response.hpp"

namespace ondara::sidecar::http {
namespace {

// Deeper request bodies are refused: copying or writing a value nests as deep as the value.
constexpr std::size_t kMaxJsonNesting = 512;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The deepest nesting of arrays and objects in a JSON text, strings skipped.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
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
std::optional<std::string> first_value(const Map& map, std::string_view name) {
  auto it = map.find(std::string(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

std::optional<std::string> Request::header(std::string_view name) const {
  return first_value(headers, name);
}

std::vector<std::string> Request::header_values(std::string_view name) const {
  std::vector<std::string> values;
  auto [first, last] = headers.equal_range(std::string(name));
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
  if (nesting_depth(text) > kMaxJsonNesting) throw json_decode_error();
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception&) {
    // A syntax error, and also a number too large for a double ("1e400").
    throw json_decode_error();
  }
}

}  // namespace ondara::sidecar::http
