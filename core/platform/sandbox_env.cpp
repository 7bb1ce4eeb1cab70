/*
 * Points the engine's model cache and runtime at the application data folder for a sandboxed
 * program. modelCacheRoot() takes the sandbox answer as an argument and does not ask
 * isAppSandboxed() itself.
 */
#include "core/platform/sandbox_env.hpp"

#include <QDir>
#include <cstdlib>

namespace ondara::core {

bool readAppSandboxEntitlement() { return false; }

bool isAppSandboxed() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const bool sandboxed = readAppSandboxEntitlement();
  return sandboxed;
}

bool isRunningSandboxed() { return isAppSandboxed(); }

namespace {

// The application data folder of `home`, found as appSupportFolder() finds it: an absolute
// $XDG_DATA_HOME, else home/.local/share.
QString supportFolder(const QString& home) {
  const QString data = QString::fromLocal8Bit(std::getenv("XDG_DATA_HOME"));
  const QString base =
      !data.isEmpty() && QDir::isAbsolutePath(data) ? data : home + "/.local/share";
  return QDir::cleanPath(base + "/Ondara");
}

}  // namespace

Environment modelCacheRoot(Environment environment, const QString& home, bool sandboxed) {
  if (!sandboxed) return environment;
  const QString support = supportFolder(home);
  environment.insert("ONDARA_MODEL_CACHE_ROOT", support + "/models/hf-cache");
  environment.insert("ONDARA_RUNTIME_DIR", support + "/runtime");
  return environment;
}

}  // namespace ondara::core
