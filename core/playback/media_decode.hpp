#pragma once
// Media that libsndfile cannot read (compressed audio, video) decoded by ffmpeg into a WAV kept
// in the caches folder, named after the file's path, size and modification time.

#include <QString>
#include <optional>

namespace ondara::core {

// The decoded WAV's path (made now, or found from an earlier call), or none when ffmpeg is
// missing or fails. Blocking: never on the main thread.
std::optional<QString> decodedWavForMedia(const QString& path);

// The first executable `name` in an absolute folder of PATH.
std::optional<QString> executableOnPath(const QString& name);

}  // namespace ondara::core
