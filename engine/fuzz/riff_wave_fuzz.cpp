// The RIFF/WAVE header reader: any bytes are a header or a WavParseError, and an accepted header
// never points outside the bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

// Reads a header, then tests its fields against the input size and each other before using them to
// fetch the samples. A refused header ends the run early, since its fields mean nothing then.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar::support;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WavHeader header;
  try {
    header = read_wav_header(bytes);
  } catch (const WavParseError&) {
    return 0;
  }
  ondara::fuzz::check(header.channels >= 1 && header.sample_width >= 1, "a usable format");
  ondara::fuzz::check(header.data_offset <= size, "the data starts inside the bytes");
  ondara::fuzz::check(header.data_present <= header.data_size, "present data is declared");
  // With 100 bytes and data starting at 44, at most 56 can be present.
  ondara::fuzz::check(header.data_offset + header.data_present <= size, "present data is there");
  try {
    const auto samples = wav_sample_bytes(bytes, header);
    ondara::fuzz::check(samples.size() == header.frame_count * header.frame_size(),
                        "the samples of every frame");
    // Compares addresses, not contents, so the samples must be a view into the input and not a
    // copy.
    ondara::fuzz::check(samples.data() >= bytes.data() &&
                            samples.data() + samples.size() <= bytes.data() + bytes.size(),
                        "the samples lie inside the bytes");
  } catch (const WavParseError&) {
    // A refusal at this stage is accepted only for a truncated chunk, such as 100 bytes declared
    // and 60 present.
    ondara::fuzz::check(header.data_present < header.data_size, "only a short data chunk fails");
  }
  return 0;
}
