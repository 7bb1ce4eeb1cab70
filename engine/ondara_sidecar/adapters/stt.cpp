#include "ondara_sidecar/adapters/stt.hpp"

#include <exception>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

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

// The duration of a WAVE header; a frame rate of 0 gives no duration. The extensible header
// with an integer PCM sub-format counts as integer PCM: the media normalizer hands a 16-bit
// recording of more than two channels or above 48 kHz over as it is, in that header, and
// refusing it would fail every such recording as invalid audio.
double read_wave_duration(std::string_view audio) {
  const support::WavHeader header = support::read_wav_header(audio);
  if (header.frame_rate == 0) throw support::WavParseError("zero frame rate");
  return static_cast<double>(header.frame_count) / static_cast<double>(header.frame_rate);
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
  } catch (const support::WavParseError&) {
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
