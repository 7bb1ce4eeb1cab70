/*
 * Works out the staging folder on each call and keeps no result; an empty override counts as
 * unset.
 */
#include "ondara_sidecar/stock_voice_base.hpp"

#include "ondara_sidecar/paths.hpp"

namespace ondara::sidecar::stock_voice_base {

std::filesystem::path factory_voice_staging_root() {
  if (auto value = paths::env("ONDARA_FACTORY_VOICE_STAGING_DIR"); value && !value->empty()) {
    return paths::expand_user(*value);
  }
  return paths::product_dir() / "factory-staging";
}

}  // namespace ondara::sidecar::stock_voice_base
