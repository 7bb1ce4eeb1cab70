#pragma once
// The one RIFF/WAVE header reader of the engine: integer PCM only (format tag 1, or the
// extensible tag with an integer PCM sub-format), every chunk size checked against the bytes
// present and the RIFF chunk's declared size.
//
// Accepted: a "RIFF" chunk of form type "WAVE" whose "fmt " chunk (PCM, at least one channel,
// a non-zero sample width) comes before the "data" chunk. Other chunks are skipped with their
// pad byte. The "data" chunk's declared size gives the frame count, however many sample bytes
// follow; `wav_sample_bytes` insists on them. A frame rate of 0 is reported, not refused: each
// caller decides what it means. `format_tag` keeps which of the two PCM headers the file has,
// for a caller that takes tag 1 alone (the history's sample rate); durations take both.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondara::sidecar::support {

// Bytes that are no WAVE file this reader accepts. Not an OndaraError: callers map it.
class WavParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WavHeader {
  std::uint16_t format_tag = 0;       // as written: 1, or 0xFFFE with integer PCM inside
  std::uint16_t channels = 0;         // at least 1
  std::uint32_t frame_rate = 0;       // frames per second; may be 0
  std::uint16_t bits_per_sample = 0;  // as declared
  std::uint32_t sample_width = 0;     // bytes per sample: bits rounded up, at least 1
  std::uint64_t frame_count = 0;      // declared data size / frame size, rounded down
  std::uint64_t data_offset = 0;      // where the sample bytes start
  std::uint32_t data_size = 0;        // the data chunk's declared size
  std::uint64_t data_present = 0;     // data bytes present inside the RIFF chunk (<= data_size)

  std::uint64_t frame_size() const { return std::uint64_t{channels} * sample_width; }
};

// WavParseError for anything not accepted.
WavHeader read_wav_header(std::string_view bytes);

// Reads only the header of the file. WavParseError as above (also for a file that is no regular
// file); std::system_error when the file cannot be opened or read.
WavHeader read_wav_file_header(const std::filesystem::path& path);

// The sample bytes of all `header.frame_count` frames of `bytes` (whose header it is).
// WavParseError when the data chunk holds fewer bytes than its size declares.
std::string_view wav_sample_bytes(std::string_view bytes, const WavHeader& header);

// Frames divided by the frame rate (0.0 for a rate of 0); WavParseError for bytes that are no
// WAV.
double wav_duration_seconds(std::string_view bytes);

// ---- Streaming writer ----

// The header a streamed file ends with, 80 bytes before the sample bytes: "RIFF", a 28-byte
// "JUNK" chunk, "fmt " (integer PCM) and the "data" chunk's head. When the RIFF size would pass
// the 32-bit limit the file is RF64 instead: "RF64", the "JUNK" place holds a "ds64" chunk with
// the 64-bit RIFF and data sizes and the frame count, and both 32-bit sizes read 0xFFFFFFFF.
inline constexpr std::size_t WAV_STREAM_HEADER_SIZE = 80;
std::string wav_stream_header(std::uint16_t channels, std::uint32_t sample_width,
                              std::uint32_t frame_rate, std::uint64_t data_bytes);

// Writes a PCM WAVE file in one pass without holding its audio: a place-holder header, the
// sample bytes as they come, then at close the pad byte and the real header. Failures are
// std::system_error. A writer dropped before close() leaves an unfinished file for its owner to
// remove.
class WavStreamWriter {
 public:
  WavStreamWriter(const std::filesystem::path& path, std::uint16_t channels,
                  std::uint32_t sample_width, std::uint32_t frame_rate);
  ~WavStreamWriter();
  WavStreamWriter(const WavStreamWriter&) = delete;
  WavStreamWriter& operator=(const WavStreamWriter&) = delete;

  void write(std::string_view sample_bytes);
  void close();
  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint16_t channels_;
  std::uint32_t sample_width_;
  std::uint32_t frame_rate_;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace ondara::sidecar::support
