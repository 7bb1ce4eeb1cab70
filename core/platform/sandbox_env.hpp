#pragma once
// Whether the application runs inside an app sandbox, and the engine folders a sandbox implies.

#include <QMap>
#include <QString>

namespace ondara::core {

using Environment = QMap<QString, QString>;

// Whether the running program carries an app-sandbox entitlement. Linux programs carry no
// entitlements, so this is false.
bool readAppSandboxEntitlement();
// readAppSandboxEntitlement(), read once per process.
bool isAppSandboxed();
// The same as isAppSandboxed().
bool isRunningSandboxed();

// The environment unchanged when not sandboxed; otherwise with ONDARA_MODEL_CACHE_ROOT
// (<support>/models/hf-cache) and ONDARA_RUNTIME_DIR (<support>/runtime) set, replacing any
// earlier value, where <support> is the application data folder: $XDG_DATA_HOME/Ondara when
// that variable holds an absolute path, else home/.local/share/Ondara. Creates nothing.
Environment modelCacheRoot(Environment environment, const QString& home, bool sandboxed);

}  // namespace ondara::core
