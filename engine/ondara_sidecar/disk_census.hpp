#pragma once
// What storage maintenance must know about the engine's folders.

#include <filesystem>
#include <vector>

namespace ondara::sidecar::disk_census {

// The folders artifact clean-up never touches, "~" expanded and links resolved, in this order:
// the factory-voice staging folder, the state folder, the voice-library folder, the runtime
// folder and "audiobooks" beside the state folder. A folder that cannot be resolved is left
// out.
std::vector<std::filesystem::path> _artifact_scan_protected_roots();

}  // namespace ondara::sidecar::disk_census
