#pragma once
// An in-memory credential store for unit tests: items by (config, provider), a switch that
// makes one provider's item unreadable, and a switch that refuses every write.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ondara_sidecar/text_ai/credential_store.hpp"

namespace ondara::test {

class FakeCredentialStore : public sidecar::credential_store::CredentialStore {
 public:
  sidecar::credential_store::ReadResult read(const std::string& config,
                                             const std::string& provider) override;
  void put(const std::string& config, const std::string& provider,
           const std::string& secret) override;
  void remove(const std::string& config, const std::string& provider) override;

  // The secret of a provider's item in any configuration, empty when there is none.
  std::string secret_of(const std::string& provider) const;
  bool has(const std::string& provider) const;
  std::size_t size() const;
  void set_unreadable(const std::string& provider, bool unreadable = true);
  void set_locked(bool locked = true);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::set<std::string> unreadable_;
  bool locked_ = false;
};

}  // namespace ondara::test
