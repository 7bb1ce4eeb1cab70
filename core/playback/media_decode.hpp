#pragma once
// Media that libsndfile cannot read (compressed audio, video) decoded by ffmpeg into a WAV kept
// in the decoded-media cache, named after the file's path, size and modification time.

#include <QString>
#include <atomic>
#include <optional>

#include "core/playback/decoded_media_cache.hpp"

namespace ondara::core {

// The decoded WAV (made now, or found from an earlier call), in use while the value lives; none
// when ffmpeg is missing or fails, or when `cancelled` is set before the decode completes: the
// ffmpeg child is then ended at once and its partial file removed. A new file trims the cache
// to its cap. Blocking: never on the main thread.
std::optional<DecodedMediaUse> decodedWavForMedia(const QString& path,
                                                  const std::atomic<bool>* cancelled = nullptr);

// The first executable `name` in an absolute folder of PATH.
std::optional<QString> executableOnPath(const QString& name);

}  // namespace ondara::core
