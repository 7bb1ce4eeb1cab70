// A worker's decoded payload values through the three acceptance rules.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ondara_sidecar/runtimes/child_parcels.hpp"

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
    // The payload outlives the loop: items() of a temporary would refer to a destroyed value.
    const auto payload = parcels::object_payload(value);
    for (const auto& [key, item] : payload.items()) each(item);
  } catch (const parcels::WorkerValueError&) {
  }
  return 0;
}
