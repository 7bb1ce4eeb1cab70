/*
 * Assembles answers for routes: the static builders fill the status, the body or stream producer,
 * and the content type through set_header, which keeps one value per name.
 */
#include "ondara_sidecar/http/response.hpp"

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::http {

void Response::set_header(const std::string& name, const std::string& value) {
  // Erasing by name drops every entry that differs only in case, so "content-type" replaces
  // "Content-Type".
  headers.erase(name);
  headers.emplace(name, value);
}

std::optional<std::string> Response::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

bool Response::is_event_stream() const {
  auto content_type = header("content-type");
  // A prefix test, so parameters such as "; charset=utf-8" may follow.
  return content_type && content_type->starts_with("text/event-stream");
}

Response Response::json(const nlohmann::ordered_json& body, int status) {
  return text(json_text::dumps(body, json_text::compact()), "application/json", status);
}

Response Response::text(std::string body, std::string content_type, int status) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  response.set_header("Content-Type", content_type);
  return response;
}

Response Response::event_stream(std::function<bool(StreamSink&)> producer, int status) {
  Response response;
  response.status = status;
  // Only stored here; the producer writes nothing until it is called later.
  response.stream = std::move(producer);
  response.set_header("Content-Type", "text/event-stream");
  return response;
}

}  // namespace ondara::sidecar::http
