#pragma once
// How ready the selected speech model is in the engine, and why no voice can be chosen for it.

#include <QString>
#include <optional>

#include "core/api/model_catalog.hpp"

namespace ondara::core {

enum class SpeechModelRuntimeReadiness {
  unavailable,
  coldOwnedEngine,
  activeGeneration,
  warm,
  coldExternalEngine
};

struct SpeechVoiceAvailabilityIssue {
  enum class Kind {
    modelUnavailable,
    noVoicesForCurrentLanguage,
    incompatibleWithCurrentModel,
    runtimeAssetsMissing,
    noModel,
    selectedVariantUnavailable,
    noVoicesInLibrary
  };
  Kind kind{Kind::noModel};
  // The model's status, for modelUnavailable only.
  std::optional<ModelStatus> status{};
  // The resolved speech language, for the three language cases only.
  std::optional<QString> language{};

  bool operator==(const SpeechVoiceAvailabilityIssue&) const = default;
};

}  // namespace ondara::core
