#pragma once
// Media coming into and going out of the engine: the accepted transcription input types, and
// output transcoding of generated WAV audio.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::media_intake {

// The sixteen audio and four video media types accepted as transcription input.
std::set<std::string> supported_transcription_input_media_types();

// The file extension (without a dot) for stored input media: the lower-cased suffix of
// `filename` when it has one, else the extension of the content type (its text before the first
// ";", trimmed and lower-cased), "bin" for a type without one.
std::string source_extension_for_media_input(const std::optional<std::string>& content_type,
                                             const std::optional<std::string>& filename = {});

struct TranscodedAudio {
  std::string data;
  std::string media_type;
  std::string extension;  // the normalised format name
};

// "wav", "mp3", "ogg", "opus", "flac", in that order.
std::vector<std::string> supported_audio_output_formats();
// The media type of the normalised format; "application/octet-stream" for any other name.
std::string audio_output_media_type(std::string_view output_format);

// Converts WAV bytes to `output_format` (trimmed, lower-cased, leading dots dropped). "wav"
// returns the input unchanged without looking at it; the other formats are encoded by ffmpeg.
// OndaraError "unsupported_response_format" (400) for a format outside the table and
// "audio_output_conversion_failed" (500) when the encoder fails or yields nothing; both carry
// `fallback_capability`.
TranscodedAudio transcode_wav_bytes(std::string_view wav_bytes, std::string_view output_format,
                                    const std::optional<std::string>& fallback_capability = {});

}  // namespace ondara::sidecar::media_intake
