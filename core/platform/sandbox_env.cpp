#include "core/platform/sandbox_env.hpp"

#include <QDir>

namespace ondara::core {

bool readAppSandboxEntitlement() { return false; }

bool isAppSandboxed() {
  static const bool sandboxed = readAppSandboxEntitlement();
  return sandboxed;
}

bool isRunningSandboxed() { return isAppSandboxed(); }

Environment modelCacheRoot(Environment environment, const QString& home, bool sandboxed) {
  if (!sandboxed) return environment;
  const QString support = QDir::cleanPath(home + "/.local/share/Ondara");
  environment.insert("ONDARA_MODEL_CACHE_ROOT", support + "/models/hf-cache");
  environment.insert("ONDARA_RUNTIME_DIR", support + "/runtime");
  return environment;
}

}  // namespace ondara::core
