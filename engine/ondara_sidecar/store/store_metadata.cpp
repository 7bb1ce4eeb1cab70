/*
 * Forwards metadata reads and writes to a state store held by reference, which must outlive the
 * adapter, and copies the string views into owned strings on the way.
 */
#include "ondara_sidecar/store/store_metadata.hpp"

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::store_metadata {

std::optional<std::string> StateStoreMetadata::get_metadata(std::string_view key) {
  return store_.get_metadata(std::string(key));
}

void StateStoreMetadata::set_metadata(std::string_view key, std::string_view value) {
  store_.set_metadata(std::string(key), std::string(value));
}

StateStoreMetadata default_metadata_store() {
  return StateStoreMetadata(persistence::get_default_state_store());
}

}  // namespace ondara::sidecar::store_metadata
