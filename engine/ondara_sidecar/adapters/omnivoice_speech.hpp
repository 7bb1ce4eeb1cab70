#pragma once
// The OmniVoice torch-runtime engine: its model id.

namespace ondara::sidecar::adapters {

inline constexpr char OMNIVOICE_MODEL_ID[] = "omnivoice";

}  // namespace ondara::sidecar::adapters
