// Client bytes that reach the media intake before any tool: the WAV checks over an upload, and
// the extension rule over a declared content type and file name (the input split at its first
// line feed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ondara_sidecar/media/media_intake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace media_intake = ondara::sidecar::media_intake;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = media_intake::is_valid_wav_bytes(input);
  const auto params = media_intake::_pcm16_wav_params(input);
  if (params && (!valid || params->sampwidth != 2)) __builtin_trap();
  const std::size_t split = input.find('\n');
  const std::string content_type(input.substr(0, split));
  const std::string filename(split == std::string_view::npos ? "" : input.substr(split + 1));
  const std::string extension =
      media_intake::source_extension_for_media_input(content_type, filename);
  if (extension.empty() || extension.size() > 10) __builtin_trap();
  return 0;
}
