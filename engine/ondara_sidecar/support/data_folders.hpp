#pragma once
// The folders of the voice library and of the factory-voice staging store. The voice library,
// the factory voices and the artifact clean-up, which must never touch them, all ask here.

#include <filesystem>

namespace ondara::sidecar::data_folders {

// ONDARA_VOICE_LIBRARY_DIR ("~" expanded) when set and not empty, else the product folder's
// "voices"; read on every call, never created.
std::filesystem::path voice_library_root();

// ONDARA_FACTORY_VOICE_STAGING_DIR untouched (only a leading "~" or "~user" expanded) when set
// and not empty, else the product folder's "factory-staging". Read at every call; never created.
std::filesystem::path factory_voice_staging_root();

}  // namespace ondara::sidecar::data_folders
