#pragma once
// Managed artifact files.

namespace ondara::sidecar::artifacts {

// Prunes each kind of temporary artifact folder under the managed temporary root by its
// retention rule (age, total size, count) when the folder exists.
void prune_managed_temporary_artifacts();

}  // namespace ondara::sidecar::artifacts
