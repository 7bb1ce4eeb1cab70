#pragma once
// The VoxCPM torch-runtime engine: its model id.

namespace ondara::sidecar::adapters {

inline constexpr char VOXCPM_MODEL_ID[] = "voxcpm";

}  // namespace ondara::sidecar::adapters
