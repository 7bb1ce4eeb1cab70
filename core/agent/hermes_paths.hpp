#pragma once
// Where the Hermes agent keeps its configuration, skills and plug-ins.

#include <QString>

#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

struct OndaraHermesPaths {
  // `HERMES_HOME` (trimmed; "~" and "~/..." taken from `userHome`) when set and not blank, else
  // ".hermes" in `userHome`. Reads nothing on disk.
  static QString homeDirectory(const QString& userHome, const Environment& environment);
};

// "~" → `home`, "~/rest" → `home`/rest; any other text is returned as it is.
QString expandTilde(const QString& path, const QString& home);

}  // namespace ondara::core
