#include "ondara_sidecar/adapters/stt.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "ondara_sidecar/errors.hpp"

namespace ondara::sidecar::adapters {
namespace {

constexpr unsigned kSeenModel = 1U << 0;
constexpr unsigned kSeenEstimated = 1U << 1;
constexpr unsigned kSeenMixed = 1U << 2;
constexpr unsigned kSeenAbsent = 1U << 3;

unsigned seen_bit(const std::optional<TimingOrigin>& origin) {
  if (!origin) return kSeenAbsent;
  switch (*origin) {
    case TimingOrigin::model:
      return kSeenModel;
    case TimingOrigin::estimated:
      return kSeenEstimated;
    case TimingOrigin::mixed:
      return kSeenMixed;
  }
  return kSeenAbsent;
}

// Why a byte string is not a WAVE file this reader accepts.
class WaveReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint16_t kPcmFormatTag = 1;

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

struct PcmFormat {
  std::uint32_t frame_rate = 0;
  std::uint64_t frame_size = 0;
};

// `fields` is the chunk's data as far as it is present.
PcmFormat read_fmt_chunk(std::string_view fields) {
  if (fields.size() < 14) throw WaveReadError("fmt chunk too short");
  if (read_u16(fields, 0) != kPcmFormatTag) throw WaveReadError("format tag is not PCM");
  if (fields.size() < 16) throw WaveReadError("fmt chunk too short");
  const std::uint16_t channels = read_u16(fields, 2);
  const std::uint32_t frame_rate = read_u32(fields, 4);
  const std::uint32_t bytes_per_sample = (read_u16(fields, 14) + 7U) / 8U;
  if (bytes_per_sample == 0) throw WaveReadError("zero bytes per sample");
  if (channels == 0) throw WaveReadError("zero channels");
  if (frame_rate == 0) throw WaveReadError("zero frame rate");
  return PcmFormat{frame_rate, std::uint64_t{channels} * bytes_per_sample};
}

// Where reading the RIFF chunk's sub-chunks stops: its declared end, or the end of the bytes
// when fewer are present.
std::size_t wave_form_end(std::string_view audio) {
  if (audio.size() < kChunkHeaderSize) throw WaveReadError("shorter than a chunk header");
  if (audio.substr(0, 4) != "RIFF") throw WaveReadError("not a RIFF file");
  const std::uint64_t declared_end = kChunkHeaderSize + std::uint64_t{read_u32(audio, 4)};
  const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(declared_end, audio.size()));
  if (end < kChunkHeaderSize + 4 || audio.substr(8, 4) != "WAVE") {
    throw WaveReadError("form type is not WAVE");
  }
  return end;
}

double read_wave_duration(std::string_view audio) {
  const std::size_t end = wave_form_end(audio);
  std::optional<PcmFormat> format;
  for (std::size_t at = kChunkHeaderSize + 4; end - at >= kChunkHeaderSize;) {
    const std::string_view id = audio.substr(at, 4);
    const std::uint64_t size = read_u32(audio, at + 4);
    const std::size_t data = at + kChunkHeaderSize;
    if (id == "data") {
      // The declared size counts, however many bytes follow.
      if (!format) throw WaveReadError("data chunk before fmt chunk");
      const auto frames = static_cast<double>(size / format->frame_size);
      return frames / static_cast<double>(format->frame_rate);
    }
    if (id == "fmt ") {
      format = read_fmt_chunk(audio.substr(data, std::min<std::uint64_t>(size, end - data)));
    }
    if (size > end - data) throw WaveReadError("chunk runs past the RIFF chunk");
    at = data + static_cast<std::size_t>(size) + static_cast<std::size_t>(size & 1U);
    if (at > end) break;
  }
  throw WaveReadError(format ? "no data chunk" : "no fmt chunk");
}

}  // namespace

std::string_view to_string(TimingOrigin origin) {
  switch (origin) {
    case TimingOrigin::model:
      return "model";
    case TimingOrigin::estimated:
      return "estimated";
    case TimingOrigin::mixed:
      return "mixed";
  }
  return "mixed";
}

std::optional<TimingOrigin> parse_timing_origin(std::string_view text) {
  for (const auto origin : {TimingOrigin::model, TimingOrigin::estimated, TimingOrigin::mixed}) {
    if (text == to_string(origin)) return origin;
  }
  return std::nullopt;
}

namespace detail {

void TimingOriginSet::add(const std::optional<TimingOrigin>& origin) { seen_ |= seen_bit(origin); }

std::optional<TimingOrigin> TimingOriginSet::merged() const {
  if (seen_ == kSeenModel) return TimingOrigin::model;
  if (seen_ == kSeenEstimated) return TimingOrigin::estimated;
  if ((seen_ & (kSeenEstimated | kSeenMixed)) != 0) return TimingOrigin::mixed;
  return std::nullopt;
}

}  // namespace detail

double wav_duration(std::string_view audio) {
  try {
    return read_wave_duration(audio);
  } catch (const WaveReadError&) {
    std::throw_with_nested(OndaraError(OndaraErrorArgs{
        .code = "invalid_audio",
        .message = "Audio input must be a valid supported audio file.",
        .type = "invalid_request_error",
        .status_code = 400,
        .retryable = false,
        .suggestion = "Use WAV, MP3, M4A, AAC, FLAC, AIFF, or OGG/Opus audio.",
        .fallback_capability = "stt.transcribe",
        .details = nullptr,
    }));
  }
}

}  // namespace ondara::sidecar::adapters
