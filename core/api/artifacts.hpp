#pragma once
// Artifact records (filled by the artifact operations).

namespace ondara::core {

struct PersistedArtifactDetail {
  bool operator==(const PersistedArtifactDetail&) const = default;
};

}  // namespace ondara::core
