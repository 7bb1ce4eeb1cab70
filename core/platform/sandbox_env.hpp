#pragma once
// The sandbox test and the model-cache environment it implies. A Linux build is never sandboxed.

#include <QMap>
#include <QString>

namespace ondara::core {

using Environment = QMap<QString, QString>;

bool isRunningSandboxed();

// The environment unchanged when not sandboxed; otherwise with ONDARA_MODEL_CACHE_ROOT and
// ONDARA_RUNTIME_DIR under the application data folder of `home`.
Environment modelCacheRoot(Environment environment, const QString& home, bool sandboxed);

}  // namespace ondara::core
