// A worker's decoded payload values through the three acceptance rules.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ondara_sidecar/child_parcels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace parcels = ondara::sidecar::child_parcels;
  const auto value = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto each = [](const nlohmann::ordered_json& item) {
    try {
      static_cast<void>(parcels::optional_float(item));
    } catch (const parcels::WorkerValueError&) {
    }
    try {
      static_cast<void>(parcels::optional_int(item));
    } catch (const parcels::WorkerValueError&) {
    }
  };
  each(value);
  try {
    for (const auto& [key, item] : parcels::object_payload(value).items()) each(item);
  } catch (const parcels::WorkerValueError&) {
  }
  return 0;
}
