#include "ondara_sidecar/http/sse.hpp"

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::sse {
namespace {

// Non-finite numbers are refused rather than written as NaN or Infinity: the app's engine client
// parses each data line as strict JSON and fails on such a frame, while a refused frame lets the
// stream end with an "error" frame the app can read.
json_text::Options data_options() {
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return options;
}

std::string id_text(const EventId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) return std::to_string(*number);
  return std::get<std::string>(id);
}

}  // namespace

std::string sse_event(std::string_view event, const nlohmann::ordered_json& payload,
                      const std::optional<EventId>& event_id) {
  const std::string data = payload.empty() ? "{}" : json_text::dumps(payload, data_options());
  std::string frame;
  if (event_id) frame += "id: " + id_text(*event_id) + "\n";
  frame += "event: ";
  frame += event;
  frame += "\ndata: " + data + "\n\n";
  return frame;
}

std::string sse_heartbeat() { return ": heartbeat\n\n"; }

}  // namespace ondara::sidecar::sse
