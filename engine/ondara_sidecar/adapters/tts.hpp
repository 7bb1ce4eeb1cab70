#pragma once
// The speech-synthesis engine contract.

#include <map>
#include <memory>
#include <string>

namespace ondara::sidecar::adapters {

// One speech-synthesis engine. The application stores instances, compares their concrete types and
// hands them on; engines derive from it.
class TTSAdapter {
 public:
  virtual ~TTSAdapter() = default;

 protected:
  TTSAdapter() = default;
};

// Model id -> adapter.
using TTSAdapters = std::map<std::string, std::shared_ptr<TTSAdapter>>;

}  // namespace ondara::sidecar::adapters
