#pragma once
// API keys of the external text-AI providers in the desktop keyring (Secret Service through
// libsecret). Items carry the attributes "provider" and "config" (the configuration file's path),
// so two configurations never share an item. Reads never unlock a collection and nothing ever
// prompts: a locked item reads as unreadable, a write to a locked collection is refused.

#include <memory>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::credential_store {

enum class ReadState { present, absent, unreadable };

struct ReadResult {
  ReadState state = ReadState::absent;
  std::string secret{};  // set when present
};

// A write or removal the keyring refused or could not carry out.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual ReadResult read(const std::string& config, const std::string& provider) = 0;
  // Creates or replaces the item. Throws CredentialStoreError.
  virtual void put(const std::string& config, const std::string& provider,
                   const std::string& secret) = 0;
  // Removes the item when there is one. Throws CredentialStoreError.
  virtual void remove(const std::string& config, const std::string& provider) = 0;
};

// The Secret Service store (schema "org.ondara.TextAI"); its operations are serialised by one
// mutex.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace ondara::sidecar::credential_store
