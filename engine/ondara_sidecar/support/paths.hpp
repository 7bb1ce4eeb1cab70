#pragma once
// The engine's folders on Linux. Every ONDARA_* override wins; the defaults follow XDG.
// Nothing here creates a folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondara::sidecar::paths {

// The variable's value when it is present (even empty), else absent.
std::optional<std::string> env(const char* name);
// The variable's value trimmed of white space (unicode_text::strip) when that is non-empty,
// else absent.
std::optional<std::string> env_nonblank(const char* name);

std::filesystem::path home_dir();
// A leading "~" (alone or before "/") becomes the home folder, and a leading "~name" that
// account's home folder; an unknown account leaves the path as it is.
std::filesystem::path expand_user(const std::string& path);
// The home folder of the account `name`, when there is one.
std::optional<std::string> home_of_user(const std::string& name);

std::filesystem::path product_dir();     // $XDG_DATA_HOME/Ondara (~/.local/share/Ondara)
std::filesystem::path log_dir();         // product_dir()/logs
std::filesystem::path legacy_log_dir();  // product_dir()/runtime/logs
std::filesystem::path state_root();      // ONDARA_STATE_DIR, else product_dir()/state
// The default roots, fixed at their first use: product_dir()/artifacts and
// $XDG_CACHE_HOME/Ondara.
const std::filesystem::path& DEFAULT_ARTIFACT_ROOT();
const std::filesystem::path& DEFAULT_CACHE_ROOT();
// ONDARA_ARTIFACT_DIR when non-empty (untrimmed), else DEFAULT_ARTIFACT_ROOT().
std::filesystem::path artifact_root();
std::filesystem::path cache_root();      // ONDARA_CACHE_DIR, else DEFAULT_CACHE_ROOT()
std::filesystem::path config_dir();      // $XDG_CONFIG_HOME/Ondara (~/.config/Ondara)
// The four XDG base folders (data, config, cache, state), each the variable when it holds an
// absolute path, else its default below the home folder.
std::vector<std::filesystem::path> xdg_base_dirs();

// The folder that holds the running executable (links resolved), also once the executable's
// file has been replaced while it runs; the engine's data files lie in "assets" there.
std::filesystem::path executable_dir();
// The engine binary's real path: the running executable when it is "ondara-sidecar", else the
// "ondara-sidecar" beside it (test programs live in the same folder).
std::filesystem::path sidecar_executable();

}  // namespace ondara::sidecar::paths
