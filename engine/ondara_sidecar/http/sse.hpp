#pragma once
// Server-sent-event frames: "id: ..." (when an id is given), "event: ...", one "data: ..." line
// of JSON, each ended by a line feed, and an empty line after them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ondara::sidecar::sse {

using EventId = std::variant<std::int64_t, std::string>;

// The frame of one event. A null or empty payload is sent as {}. The JSON keeps the payload's
// member order, ", " and ": " separators and raw UTF-8; a NaN or infinity in the payload is
// refused with json_text::NonFiniteNumber (no frame is made).
std::string sse_event(std::string_view event, const nlohmann::ordered_json& payload = nullptr,
                      const std::optional<EventId>& event_id = std::nullopt);

// ": heartbeat" and the empty line: clients ignore it, and a write to a client that left fails.
std::string sse_heartbeat();

}  // namespace ondara::sidecar::sse
