#pragma once
// The metadata entries seen through an interface, so their users can be tested with a fake;
// the state store's own operations do the work.

#include <optional>
#include <string>
#include <string_view>

namespace ondara::sidecar::persistence {
class StateStore;
}

namespace ondara::sidecar::store_metadata {

// Reads and writes metadata entries; each call is one store operation.
class MetadataStore {
 public:
  virtual ~MetadataStore() = default;
  // The stored value, or absent when the key has no entry.
  virtual std::optional<std::string> get_metadata(std::string_view key) = 0;
  // Stores the entry, replacing an earlier value of the key.
  virtual void set_metadata(std::string_view key, std::string_view value) = 0;
};

// The metadata entries of a state store (the table is created on first use). Database errors
// pass on unchanged.
class StateStoreMetadata final : public MetadataStore {
 public:
  explicit StateStoreMetadata(persistence::StateStore& store) : store_(store) {}

  std::optional<std::string> get_metadata(std::string_view key) override;
  void set_metadata(std::string_view key, std::string_view value) override;

 private:
  persistence::StateStore& store_;
};

// The metadata of the process's state store.
StateStoreMetadata default_metadata_store();

}  // namespace ondara::sidecar::store_metadata
