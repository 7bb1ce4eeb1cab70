#pragma once
// The speech-recognition engine contract.

#include <map>
#include <memory>
#include <string>

namespace ondara::sidecar::adapters {

// One speech-recognition engine. The application stores instances, compares their concrete types
// and hands them on; engines derive from it.
class STTAdapter {
 public:
  virtual ~STTAdapter() = default;

 protected:
  STTAdapter() = default;
};

// Model id -> adapter.
using STTAdapters = std::map<std::string, std::shared_ptr<STTAdapter>>;

}  // namespace ondara::sidecar::adapters
