#pragma once
// Factory voice staging: the folder where candidate factory voices are prepared.

#include <filesystem>

namespace ondara::sidecar::stock_voice_base {

// ONDARA_FACTORY_VOICE_STAGING_DIR ("~" expanded) when set and not empty, else the product
// folder's "factory-staging". Never created.
std::filesystem::path factory_voice_staging_root();

}  // namespace ondara::sidecar::stock_voice_base
