#pragma once
// The application's settings: the standard user defaults with their key table and registered
// defaults (user_defaults.hpp), their registration and the typed readers the core uses.

#include <QUrl>

#include "core/settings/user_defaults.hpp"

namespace ondara::core {

namespace OndaraSettings {

// Registers defaults() in `target`, then starts the login helper's preference mirror.
void registerDefaults(UserDefaults& target = UserDefaults::standard());

// "settings.defaultSidecarPort" when it lies in 1024 to 65535, else 19280.
int defaultPort(const UserDefaults& defaults = UserDefaults::standard());
// The engine's base URL for defaultPort().
QUrl baseURL(const UserDefaults& defaults = UserDefaults::standard());
// The chunk size: below 100 gives 200, above 1000 gives 1000.
int speechLongTextMaxChunkCharacters(const UserDefaults& defaults = UserDefaults::standard());
// The crossfade: 0 to 200, else 50.
int speechLongTextCrossfadeMilliseconds(const UserDefaults& defaults = UserDefaults::standard());

// True without a value, else the value read as a flag.
bool shouldStopSidecarOnQuit(const UserDefaults& defaults = UserDefaults::standard());
bool shouldAutoplayGeneratedAudio(const UserDefaults& defaults = UserDefaults::standard());
// The value when it is a flag; true for nothing or any other kind.
bool shouldRunOffline(const UserDefaults& defaults = UserDefaults::standard());
bool shouldNormalizeLongTextAudio(const UserDefaults& defaults = UserDefaults::standard());
// The value when it is a flag; false for nothing or any other kind.
bool shouldHideWindowOnClose(const UserDefaults& defaults = UserDefaults::standard());

}  // namespace OndaraSettings

}  // namespace ondara::core
