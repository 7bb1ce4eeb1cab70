#pragma once
// The JSON body of an answer to an EngineClient (or any cpp-httplib client) request, and the
// error it holds.

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace ondara::test {

// The body parsed: null when no answer came, a discarded value when the body is not JSON.
inline nlohmann::ordered_json parsed_body(const httplib::Result& result) {
  if (!result) return nlohmann::ordered_json();
  return nlohmann::ordered_json::parse(result->body, nullptr, false);
}

// The body when it is a JSON object; an empty object otherwise.
inline nlohmann::ordered_json body_object(const httplib::Result& result) {
  const nlohmann::ordered_json body = parsed_body(result);
  return body.is_object() ? body : nlohmann::ordered_json::object();
}

// The "error" member of the body object; null when there is none.
inline nlohmann::ordered_json error_body(const httplib::Result& result) {
  return body_object(result).value("error", nlohmann::ordered_json());
}

}  // namespace ondara::test
