#include "core/api/engine_status.hpp"

namespace ondara::core {

HealthResponse HealthResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("status"), value.required<QString>("version")};
}

CapabilityResponse CapabilityResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("id"),          value.optional<QString>("title"),
          value.optional<QString>("description"), value.optional<QString>("endpoint"),
          value.optional<bool>("sync"),           value.optional<QList<QString>>("methods")};
}

CapabilitiesResponse CapabilitiesResponse::fromJson(const codec::Value& value) {
  return {value.required<QString>("service"),
          value.optional<QList<CapabilityResponse>>("capabilities")};
}

}  // namespace ondara::core
