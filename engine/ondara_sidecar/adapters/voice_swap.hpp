#pragma once
// The voice-swap engine contract.

#include <map>
#include <memory>
#include <string>

namespace ondara::sidecar::adapters {

// One voice-swap engine. The application stores instances, compares their concrete types and
// hands them on; engines derive from it.
class VoiceSwapAdapter {
 public:
  virtual ~VoiceSwapAdapter() = default;

 protected:
  VoiceSwapAdapter() = default;
};

// Model id -> adapter.
using VoiceSwapAdapters = std::map<std::string, std::shared_ptr<VoiceSwapAdapter>>;

}  // namespace ondara::sidecar::adapters
