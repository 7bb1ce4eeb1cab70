#include "ondara_sidecar/support/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::paths {
namespace fs = std::filesystem;
namespace {

// An XDG base folder: the variable when it holds an absolute path, else home/`fallback`.
fs::path xdg_base(const char* variable, const char* fallback) {
  if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/') return *value;
  return home_dir() / fallback;
}

// The variable's folder, else the fallback (built only when needed).
template <typename Fallback>
fs::path override_or(const char* variable, Fallback&& fallback) {
  if (auto value = env_nonblank(variable)) return expand_user(*value);
  return fallback();
}

}  // namespace

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_nonblank(const char* name) {
  auto value = env(name);
  if (!value) return std::nullopt;
  auto trimmed = unicode_text::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

fs::path home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::optional<std::string> home_of_user(const std::string& name) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

fs::path expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  // "~", "~/...", "~name" or "~name/...": the home folder, without a trailing separator, joined
  // as text with the rest.
  const auto slash = path.find('/');
  const std::string name = path.substr(1, slash == std::string::npos ? slash : slash - 1);
  auto home = name.empty() ? std::optional<std::string>(home_dir().string()) : home_of_user(name);
  if (!home) return path;
  while (!home->empty() && home->back() == '/') home->pop_back();
  const std::string expanded = *home + (slash == std::string::npos ? "" : path.substr(slash));
  return expanded.empty() ? fs::path("/") : fs::path(expanded);
}

fs::path product_dir() { return xdg_base("XDG_DATA_HOME", ".local/share") / "Ondara"; }
fs::path log_dir() { return product_dir() / "logs"; }
fs::path legacy_log_dir() { return product_dir() / "runtime" / "logs"; }
fs::path state_root() {
  return override_or("ONDARA_STATE_DIR", [] { return product_dir() / "state"; });
}
// The two default roots are fixed at their first use: a later change of the home folder does not
// move them (the overrides are still read at every call). A C++ program has no module load of
// its own; the first use stands for it, so a program that points HOME at a folder of its own
// before any engine work gets its defaults there.
// Unlike the other overrides, any non-empty artifact value is taken as given (blanks kept).
const fs::path& DEFAULT_ARTIFACT_ROOT() {
  static const fs::path root = product_dir() / "artifacts";
  return root;
}
const fs::path& DEFAULT_CACHE_ROOT() {
  static const fs::path root = xdg_base("XDG_CACHE_HOME", ".cache") / "Ondara";
  return root;
}
fs::path artifact_root() {
  if (auto value = env("ONDARA_ARTIFACT_DIR"); value && !value->empty()) {
    return expand_user(*value);
  }
  return DEFAULT_ARTIFACT_ROOT();
}
fs::path cache_root() {
  return override_or("ONDARA_CACHE_DIR", [] { return DEFAULT_CACHE_ROOT(); });
}
fs::path config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config") / "Ondara"; }

std::vector<fs::path> xdg_base_dirs() {
  return {xdg_base("XDG_DATA_HOME", ".local/share"), xdg_base("XDG_CONFIG_HOME", ".config"),
          xdg_base("XDG_CACHE_HOME", ".cache"), xdg_base("XDG_STATE_HOME", ".local/state")};
}

namespace {

// The path the running program was started from. Once its file is replaced (an update or a
// rebuild while it runs) the link reads "<path> (deleted)": the path is still the program's
// place, and its folder still holds the data files.
fs::path running_executable() {
  fs::path self = fs::read_symlink("/proc/self/exe");
  constexpr std::string_view kReplaced = " (deleted)";
  std::error_code ec;
  if (self.native().ends_with(kReplaced) && !fs::exists(self, ec)) {
    self = self.native().substr(0, self.native().size() - kReplaced.size());
  }
  const fs::path real = fs::weakly_canonical(self, ec);
  return ec ? self : real;
}

}  // namespace

// The running executable does not move: its folder is resolved once.
fs::path executable_dir() {
  static const fs::path folder = running_executable().parent_path();
  return folder;
}

fs::path sidecar_executable() {
  const fs::path self = running_executable();
  if (self.filename() == "ondara-sidecar") return self;
  std::error_code ignored;
  const fs::path sibling = self.parent_path() / "ondara-sidecar";
  const fs::path real = fs::canonical(sibling, ignored);
  return real.empty() ? sibling : real;
}

}  // namespace ondara::sidecar::paths
