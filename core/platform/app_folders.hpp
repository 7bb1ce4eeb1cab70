#pragma once
// The application's folders on Linux, the same ones the engine uses: XDG defaults, no folder
// created here.

#include <QString>

namespace ondara::core {

QString homeFolder();
// $XDG_DATA_HOME/Ondara (~/.local/share/Ondara): the application data folder.
QString appSupportFolder();
// appSupportFolder()/logs
QString logsFolder();
// appSupportFolder()/artifacts: generated audio and other artifacts.
QString artifactsFolder();
// appSupportFolder()/voices: the voice library.
QString voicesFolder();
// appSupportFolder()/state: the engine's state database and job files.
QString stateFolder();
// appSupportFolder()/runtime: the engine's runtime.
QString runtimeFolder();
// appSupportFolder()/factory-staging: factory voice candidates.
QString factoryStagingFolder();
// The engine's model cache: ONDARA_MODEL_CACHE_ROOT as the engine reads it (trimmed, "~"
// expanded) when not blank, else ~/.ondara/models/hf-cache, the engine's own default.
QString modelCacheFolder();
// userCachesFolder()/Ondara: the application's own caches and temporary files.
QString ondaraCachesFolder();
// $XDG_CACHE_HOME (~/.cache): the user's caches folder (callers add "Ondara/...").
QString userCachesFolder();
// $XDG_CONFIG_HOME/Ondara (~/.config/Ondara): the application's settings.
QString configFolder();
// A leading "~" (alone or before "/") becomes the home folder, "~name" that user's home folder.
QString expandTilde(const QString& path);

}  // namespace ondara::core
