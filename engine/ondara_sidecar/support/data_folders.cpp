/*
 * Each root comes from its own environment variable, an empty value counting as unset, or else
 * from a fixed subfolder of the product folder. The two overrides take different routes: the
 * library's goes through paths::expand_user, the staging store's through the local expand_tilde,
 * which rewrites only a leading tilde component.
 */
#include "ondara_sidecar/support/data_folders.hpp"

#include <pwd.h>

#include <string>
#include <vector>

#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::data_folders {
namespace fs = std::filesystem;
namespace {

// A leading "~" or "~user" component as a shell expands it; an unknown user stays as written.
fs::path expand_tilde(const std::string& value) {
  if (value.empty() || value[0] != '~') return value;
  const auto slash = value.find('/');
  // For "~ana/voices" the slash is at 4, so `user` is "ana" and `rest` is "/voices", its slash
  // kept for the join below.
  const std::string user =
      value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? std::string{} : value.substr(slash);
  std::string home;
  if (user.empty()) {
    home = paths::home_dir().string();
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
      return value;
    }
    home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (rest.empty()) return home;
  // Joining a home of "/" would give "//voices", so `rest` stands alone.
  return home == "/" ? fs::path(rest) : fs::path(home + rest);
}

}  // namespace

fs::path voice_library_root() {
  if (auto value = paths::env("ONDARA_VOICE_LIBRARY_DIR"); value && !value->empty()) {
    return paths::expand_user(*value);
  }
  return paths::product_dir() / "voices";
}

fs::path factory_voice_staging_root() {
  if (auto value = paths::env("ONDARA_FACTORY_VOICE_STAGING_DIR"); value && !value->empty()) {
    return expand_tilde(*value);
  }
  return paths::product_dir() / "factory-staging";
}

}  // namespace ondara::sidecar::data_folders
