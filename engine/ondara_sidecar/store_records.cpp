/*
 * Holds job records in insertion order with lookup by id, and converts between optional JSON
 * values and the text stored in columns.
 */
#include "ondara_sidecar/store_records.hpp"

#include "ondara_sidecar/json_text.hpp"

namespace ondara::sidecar::persistence {

void JobMap::insert(PersistedJobRecord record) {
  // The index holds positions in records_. Inserting a, b, then a again overwrites position 0 and
  // leaves b at 1, so a replaced record keeps its place.
  const auto [found, inserted] = index_.try_emplace(record.id, records_.size());
  if (inserted) {
    records_.push_back(std::move(record));
  } else {
    records_[found->second] = std::move(record);
  }
}

const PersistedJobRecord* JobMap::find(const std::string& id) const {
  const auto found = index_.find(id);
  return found == index_.end() ? nullptr : &records_[found->second];
}

std::optional<std::string> json_dump(const std::optional<nlohmann::ordered_json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return json_text::dumps(*value, options);
}

std::optional<nlohmann::ordered_json> json_load(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which the object test rejects
  // just as it does "[1]" or "null".
  auto value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace ondara::sidecar::persistence
