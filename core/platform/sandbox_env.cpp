#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

bool isRunningSandboxed() { return false; }

Environment modelCacheRoot(Environment environment, const QString& home, bool sandboxed) {
  if (!sandboxed) return environment;
  const QString support = home + "/.local/share/Ondara";
  environment.insert("ONDARA_MODEL_CACHE_ROOT", support + "/models/hf-cache");
  environment.insert("ONDARA_RUNTIME_DIR", support + "/runtime");
  return environment;
}

}  // namespace ondara::core
