// The speech text chunker and cleanup over any bytes, ill-formed UTF-8 included. The first byte
// picks the chunk limit and the cleanup passes. Every chunk is non-empty, valid UTF-8, trimmed
// and within the limit; the same text and limit give the same chunks.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/speech/speech_chunker.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace {

using namespace ondara::sidecar;

// The number of code points of valid UTF-8, or -1.
long code_points(std::string_view text) {
  long count = 0;
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0) return -1;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  schemas::SpeechTextCleanupRequest options;
  options.normalize_spacing = flags & 1;
  options.fix_abbreviations = flags & 2;
  options.strip_reference_numbers = flags & 4;
  const std::string cleaned = text_cleanup::apply_speech_text_cleanup(text, options);
  ondara::fuzz::check(text_cleanup::apply_speech_text_cleanup(text, std::nullopt) == text,
                      "no options leave the text as it is");

  const int limit = 1 + (flags >> 3) * 8;
  for (const std::string* input : {&text, &cleaned}) {
    const auto chunks = speech_chunker::split_speech_long_text(*input, limit);
    for (const std::string& chunk : chunks) {
      ondara::fuzz::check(!chunk.empty(), "no empty chunk");
      const long length = code_points(chunk);
      ondara::fuzz::check(length >= 0, "chunks are valid UTF-8");
      ondara::fuzz::check(length <= limit, "chunks keep to the limit");
      ondara::fuzz::check(unicode_text::strip(chunk) == chunk, "chunks are trimmed");
    }
    ondara::fuzz::check(speech_chunker::split_speech_long_text(*input, limit) == chunks,
                        "same text, same chunks");
  }
  return 0;
}
