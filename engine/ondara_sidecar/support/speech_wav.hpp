#pragma once
// PCM WAV audio of the speech routes held as byte strings: reading into samples, writing the
// canonical 44-byte header, peak normalisation and merging segments with a linear crossfade.
// Bytes that are no WAV of the accepted form fail with support::WavParseError (not an engine
// error); the merge's own refusals are OndaraError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::sidecar::speech_wav {

struct WavParams {
  int nchannels = 1;
  int sampwidth = 2;  // bytes per sample
  std::int64_t framerate = 0;
  std::int64_t nframes = 0;
  std::string comptype = "NONE";
};

// Interleaved samples of 16-bit (sample width 2) or 32-bit (sample width 4) elements.
class PcmSamples {
 public:
  // std::invalid_argument for a width other than 2 or 4.
  explicit PcmSamples(int sample_width);
  PcmSamples(int sample_width, const std::vector<std::int32_t>& values);
  // Little-endian sample bytes; a trailing partial sample is ignored.
  static PcmSamples from_bytes(int sample_width, std::string_view bytes);

  int sample_width() const;
  std::size_t size() const;
  std::int32_t operator[](std::size_t index) const;
  std::string bytes() const;

  using Elements = std::variant<std::vector<std::int16_t>, std::vector<std::int32_t>>;
  Elements& elements() { return elements_; }
  const Elements& elements() const { return elements_; }

 private:
  Elements elements_;
};

struct PcmWav {
  WavParams params;
  PcmSamples samples;
};

// OndaraError "speech_segments_merge_unsupported_wav" for a sample width other than 2 or 4;
// WavParseError for bytes that are no WAV or whose data chunk is cut short.
PcmWav read_pcm_wav(std::string_view audio);

// Sample bytes of any PCM layout (taken as they are) behind the canonical 44-byte header.
std::string encode_pcm_wav(std::uint64_t channels, std::uint64_t sample_width,
                           std::uint64_t frame_rate, std::string_view samples);

// Mono 16-bit PCM bytes (taken as they are) behind the canonical header.
std::string encode_pcm16_wav(std::string_view audio, std::int64_t sample_rate);
// The canonical header of a mono 16-bit PCM WAV with `data_size` sample bytes, its capacity
// reserved for them, so that they can be written behind it without a copy.
std::string pcm16_wav_header(std::size_t data_size, std::int64_t sample_rate);

// Peak-normalised to 95 % of full scale; the input itself when its peak is 0.
PcmSamples normalize_pcm(PcmSamples samples);

// One canonical WAV of all entries in order, each later entry crossfaded linearly into what
// precedes it over up to `crossfade_ms` (0 or less: joined end to end), each entry normalised by
// its own peak when `normalize_audio`. Both are required. OndaraError
// "speech_segments_merge_no_audio" for no entries, "speech_segments_merge_incompatible_audio"
// when an entry's format differs from the first's.
std::string merge_pcm_segments(const std::vector<std::string>& audio_segments,
                               std::int64_t crossfade_ms, bool normalize_audio);

}  // namespace ondara::sidecar::speech_wav
