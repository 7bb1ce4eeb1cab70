#pragma once
// Factory voice clips are stored as MP3 (96 kb/s, first audio stream, no metadata) and read back
// as mono 16-bit samples for measurement.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::sidecar::stock_voice_encoding {

// Stores `audio` (any format the media intake decodes; "mp3" bytes as they are) at
// `destination`, which must end in ".mp3". std::invalid_argument for a wrong destination or
// empty MP3 bytes; OndaraError "factory_audio_encoder_unavailable" (503) without ffmpeg,
// "invalid_media" for undecodable input, "factory_audio_encoding_failed" (500) when the encoder
// fails.
void save_stock_voice_encoding(const std::filesystem::path& destination, std::string audio,
                               std::string_view source_extension = "wav");

// (sample rate, mono samples). std::invalid_argument for empty or undecodable audio and other
// than 16-bit samples; support::WavParseError for a malformed or cut-off WAV; std::system_error
// for a file that cannot be read.
std::pair<int, std::vector<std::int16_t>> read_factory_voice_pcm(const std::filesystem::path& path);

}  // namespace ondara::sidecar::stock_voice_encoding
