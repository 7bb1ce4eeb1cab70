#pragma once
// The model references and preset speakers that the configuration and the model registry fall
// back on; the speech adapters name them too.

#include <array>

namespace ondara::sidecar::model_defaults {

// The model references VoxCPM and OmniVoice load when neither the request nor the configuration
// names another.
inline constexpr char DEFAULT_MLX_VOXCPM_MODEL[] = "mlx-community/VoxCPM2-8bit";
inline constexpr char DEFAULT_MLX_OMNIVOICE_MODEL[] = "mlx-community/OmniVoice-bfloat16";

// The preset speakers of the Qwen3-TTS custom voice model.
inline constexpr std::array<const char*, 9> QWEN3_TTS_SPEAKERS = {
    "Vivian", "Serena", "Uncle_Fu", "Dylan", "Eric", "Ryan", "Aiden", "Ono_Anna", "Sohee"};

}  // namespace ondara::sidecar::model_defaults
