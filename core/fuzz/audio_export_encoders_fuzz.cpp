// The encoder listing an ffmpeg prints: any text gives a set of names, each one token without
// white space.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/export/audio_export_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString listing =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const QString& name : ondara::core::AudioExportService::parseEncoderListing(listing)) {
    if (name.isEmpty()) std::abort();
    for (QChar character : name) {
      if (character.isSpace()) std::abort();
    }
  }
  return 0;
}
