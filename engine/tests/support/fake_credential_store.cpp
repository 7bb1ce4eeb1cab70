/*
 * Answers the credential store calls from a map keyed by (config, provider), with faults a test
 * can switch on between calls. One mutex guards the items and both switches, so a test thread may
 * flip a switch or inspect items while other threads read and write.
 */
#include "support/fake_credential_store.hpp"

namespace ondara::test {
using sidecar::credential_store::CredentialStoreError;
using sidecar::credential_store::ReadResult;
using sidecar::credential_store::ReadState;

ReadResult FakeCredentialStore::read(const std::string& config, const std::string& provider) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Tested before the lookup, so a marked provider reads as unreadable in every configuration,
  // even when it has no item.
  if (unreadable_.count(provider) != 0) return {ReadState::unreadable, ""};
  const auto found = items_.find({config, provider});
  if (found == items_.end()) return {ReadState::absent, ""};
  return {ReadState::present, found->second};
}

void FakeCredentialStore::put(const std::string& config, const std::string& provider,
                              const std::string& secret) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Throws before the map is touched, so the earlier secret survives a refused write. Reads ignore
  // this switch.
  if (locked_) throw CredentialStoreError("collection is locked");
  items_[{config, provider}] = secret;
}

void FakeCredentialStore::remove(const std::string& config, const std::string& provider) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (locked_) throw CredentialStoreError("collection is locked");
  // Erasing a key that is not there does nothing and raises no error.
  items_.erase({config, provider});
}

std::string FakeCredentialStore::secret_of(const std::string& provider) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // The map sorts by configuration first: with items under "a" and "b" for one provider, the
  // secret under "a" is returned.
  for (const auto& [key, secret] : items_) {
    if (key.second == provider) return secret;
  }
  return "";
}

bool FakeCredentialStore::has(const std::string& provider) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [key, secret] : items_) {
    if (key.second == provider) return true;
  }
  return false;
}

std::size_t FakeCredentialStore::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return items_.size();
}

void FakeCredentialStore::set_unreadable(const std::string& provider, bool unreadable) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (unreadable) {
    unreadable_.insert(provider);
  } else {
    unreadable_.erase(provider);
  }
}

void FakeCredentialStore::set_locked(bool locked) {
  std::lock_guard<std::mutex> hold(mutex_);
  locked_ = locked;
}

}  // namespace ondara::test
