#pragma once
// The folders artifact clean-up never touches; the disk census's sweeps keep out of them too.

#include <filesystem>
#include <vector>

namespace ondara::sidecar::protected_roots {

// The folders artifact clean-up never touches, "~" expanded and links resolved, in this order:
// the factory-voice staging folder, the state folder, the voice-library folder, the runtime
// folder and "audiobooks" beside the state folder. A folder that cannot be resolved is left
// out.
std::vector<std::filesystem::path> artifact_scan_protected_roots();

}  // namespace ondara::sidecar::protected_roots
