/*
 * Turns WAV byte strings into typed samples and back, and joins several of them into one. Reading
 * checks the header first, then decodes the bytes into a variant whose active vector also records
 * the sample width; scaling and blending dispatch on that variant. Merging takes each later
 * segment through reading, a format comparison, optional peak scaling and a crossfade into one
 * growing buffer, which is encoded once at the end.
 */
#include "ondara_sidecar/support/speech_wav.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::speech_wav {
namespace {

constexpr std::uint64_t kMaxField = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxFrames = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kHeaderTail = 36;  // header bytes after the RIFF size field, less 8

OndaraError merge_error(std::string code, std::string message, std::string suggestion) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.suggestion = std::move(suggestion);
  return OndaraError(std::move(args));
}

OndaraError unsupported_width(int sample_width) {
  return merge_error("speech_segments_merge_unsupported_wav",
                     "Cannot merge " + std::to_string(sample_width * 8) + "-bit WAV segments yet.",
                     "Generate WAV output with 16-bit or 32-bit PCM audio.");
}

PcmSamples::Elements empty_elements(int sample_width) {
  if (sample_width == 2) return std::vector<std::int16_t>{};
  if (sample_width == 4) return std::vector<std::int32_t>{};
  throw std::invalid_argument("PCM sample width must be 2 or 4 bytes");
}

// Writes the low `width` bytes, lowest first: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
void put_le(std::string& out, std::uint64_t value, int width) {
  if (value > kMaxField) throw std::length_error("WAV header field out of range");
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

// The canonical header for `data_size` sample bytes, with room reserved for them behind it.
std::string wav_header(std::uint64_t channels, std::uint64_t sample_width, std::uint64_t frame_rate,
                       std::uint64_t data_size) {
  std::string out;
  out.reserve(kHeaderTail + 8 + data_size);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte chunk head: 4 bytes of form type, 24 of fmt chunk and
  // 8 of data head make 36. A data_size above 4294967259 pushes the sum past 32 bits, and put_le
  // throws.
  put_le(out, kHeaderTail + data_size, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, channels, 2);
  put_le(out, frame_rate, 4);
  put_le(out, channels * frame_rate * sample_width, 4);
  put_le(out, channels * sample_width, 2);
  put_le(out, sample_width * 8, 2);
  out += "data";
  put_le(out, data_size, 4);
  return out;
}

std::string wav_bytes(std::uint64_t channels, std::uint64_t sample_width, std::uint64_t frame_rate,
                      std::string_view samples) {
  std::string out = wav_header(channels, sample_width, frame_rate, samples.size());
  out.append(samples);
  return out;
}

std::uint64_t checked_pcm16_rate(std::int64_t sample_rate) {
  if (sample_rate < 1 || static_cast<std::uint64_t>(sample_rate) > kMaxField) {
    throw std::invalid_argument("sample rate must be a positive 32-bit frame rate");
  }
  return static_cast<std::uint64_t>(sample_rate);
}

template <typename T>
std::int64_t peak_of(const std::vector<T>& values) {
  std::int64_t peak = 0;
  // Widened before abs because the lowest sample has no positive counterpart in its own type:
  // -32768 gives 32768. An empty vector leaves the peak at 0.
  for (const T value : values) peak = std::max(peak, std::abs(static_cast<std::int64_t>(value)));
  return peak;
}

// `peak` must not be 0, which normalize_pcm rules out before calling. Quiet audio is raised just
// as loud audio is lowered: with 16-bit samples and a peak of 16384 the gain is 31128.65 / 16384,
// about 1.9, so 16384 becomes 31128 and -8192 becomes -15564.
template <typename T>
std::vector<T> scaled(const std::vector<T>& values, std::int64_t peak) {
  const double full = static_cast<double>(std::numeric_limits<T>::max());
  const double gain = (full * 0.95) / static_cast<double>(peak);
  std::vector<T> out;
  out.reserve(values.size());
  for (const T value : values) {
    const double level = std::clamp(static_cast<double>(value) * gain, -full - 1.0, full);
    out.push_back(static_cast<T>(std::trunc(level)));
  }
  return out;
}

// Blends the tail of `merged` with the head of `entry` in place, then appends the rest of `entry`.
// Neither vector may hold fewer samples than the overlap, or the subtraction for `start` wraps
// round; overlap_frames_of provides that bound.
template <typename T>
void crossfade_append(std::vector<T>& merged, const std::vector<T>& entry,
                      std::uint64_t overlap_frames, std::uint64_t channels) {
  const std::size_t overlap = static_cast<std::size_t>(overlap_frames * channels);
  const std::size_t start = merged.size() - overlap;
  for (std::size_t j = 0; j < overlap; ++j) {
    // Dividing j by the channel count gives all samples of one frame the same weight. Adding 1
    // above and below keeps the weight strictly between 0 and 1: three frames get 0.25, 0.5 and
    // 0.75, so 1000 fading into 2000 starts at 1250.
    const double alpha =
        static_cast<double>(j / channels + 1) / static_cast<double>(overlap_frames + 1);
    const double mixed = static_cast<double>(merged[start + j]) * (1.0 - alpha) +
                         static_cast<double>(entry[j]) * alpha;
    merged[start + j] = static_cast<T>(std::trunc(mixed));
  }
  merged.insert(merged.end(), entry.begin() + static_cast<std::ptrdiff_t>(overlap), entry.end());
}

// Converts milliseconds to frames, then limits them to the whole frames each side holds: 50 ms at
// 24000 Hz asks for 1200, but an entry of 800 frames gets 800 and is blended in completely.
// `merged_size` covers everything joined so far, not just the previous segment. The channel count
// must not be 0.
std::uint64_t overlap_frames_of(const WavParams& first, std::int64_t crossfade_ms,
                                std::size_t merged_size, std::size_t entry_size) {
  const auto channels = static_cast<std::uint64_t>(first.nchannels);
  const auto rate = static_cast<std::uint64_t>(first.framerate);
  const auto milliseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(crossfade_ms, 0));
  // Tests by division whether the product would overflow; if so, the largest value stands in and
  // the minimum below cuts it down.
  const std::uint64_t wanted = milliseconds != 0 && rate > kMaxFrames / milliseconds
                                   ? kMaxFrames
                                   : rate * milliseconds / 1000U;
  return std::min({wanted, merged_size / channels, entry_size / channels});
}

// nframes is not compared, since segments may differ in length.
bool same_format(const WavParams& a, const WavParams& b) {
  return a.nchannels == b.nchannels && a.sampwidth == b.sampwidth && a.framerate == b.framerate &&
         a.comptype == b.comptype;
}

void append_entry(PcmSamples& merged, const PcmSamples& entry, const WavParams& first,
                  std::int64_t crossfade_ms) {
  const std::uint64_t overlap = overlap_frames_of(first, crossfade_ms, merged.size(), entry.size());
  std::visit(
      [&](auto& into, const auto& from) {
        // Visiting two variants instantiates all four type pairs, but crossfade_append accepts
        // only equal ones. merge_pcm_segments compares the sample widths first, so a mixed pair
        // does not reach this point.
        if constexpr (std::is_same_v<std::decay_t<decltype(into)>, std::decay_t<decltype(from)>>) {
          crossfade_append(into, from, overlap, static_cast<std::uint64_t>(first.nchannels));
        }
      },
      merged.elements(), entry.elements());
}

}  // namespace

PcmSamples::PcmSamples(int sample_width) : elements_(empty_elements(sample_width)) {}

PcmSamples::PcmSamples(int sample_width, const std::vector<std::int32_t>& values)
    : PcmSamples(sample_width) {
  std::visit(
      [&](auto& out) {
        using T = typename std::decay_t<decltype(out)>::value_type;
        for (const std::int32_t value : values) {
          // Refuses a value that the cast would change: 40000 fits 32 bits but not 16.
          if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
            throw std::out_of_range("PCM sample out of range for its width");
          }
          out.push_back(static_cast<T>(value));
        }
      },
      elements_);
}

PcmSamples PcmSamples::from_bytes(int sample_width, std::string_view bytes) {
  PcmSamples samples(sample_width);
  std::visit(
      [&](auto& out) {
        using T = typename std::decay_t<decltype(out)>::value_type;
        using U = std::make_unsigned_t<T>;
        out.reserve(bytes.size() / sizeof(T));
        for (std::size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
          U value = 0;
          for (std::size_t i = 0; i < sizeof(T); ++i) {
            // Going through unsigned char stops a byte of 0x80 or more from being sign-extended
            // into the higher bits. The bytes FE FF build 0xFFFE, which becomes the 16-bit sample
            // -2.
            value = static_cast<U>(
                value | (static_cast<U>(static_cast<unsigned char>(bytes[at + i])) << (8 * i)));
          }
          out.push_back(static_cast<T>(value));
        }
      },
      samples.elements_);
  return samples;
}

// Relies on the order of the alternatives in Elements: index 0 must stay the 16-bit vector.
int PcmSamples::sample_width() const { return elements_.index() == 0 ? 2 : 4; }

std::size_t PcmSamples::size() const {
  return std::visit([](const auto& values) { return values.size(); }, elements_);
}

std::int32_t PcmSamples::operator[](std::size_t index) const {
  return std::visit([index](const auto& values) { return std::int32_t{values.at(index)}; },
                    elements_);
}

std::string PcmSamples::bytes() const {
  return std::visit(
      [](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        using U = std::make_unsigned_t<T>;
        std::string out;
        out.reserve(values.size() * sizeof(T));
        for (const T value : values) {
          // Shifting an unsigned copy puts the lowest byte first on any host, so from_bytes reads
          // back the same samples.
          const auto bits = static_cast<U>(value);
          for (std::size_t i = 0; i < sizeof(T); ++i) {
            out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFFU));
          }
        }
        return out;
      },
      elements_);
}

PcmWav read_pcm_wav(std::string_view audio) {
  const support::WavHeader header = support::read_wav_header(audio);
  WavParams params;
  params.nchannels = header.channels;
  params.sampwidth = static_cast<int>(header.sample_width);
  params.framerate = header.frame_rate;
  params.nframes = static_cast<std::int64_t>(header.frame_count);
  // Checked before decoding, so an unsupported width gives the engine's error and not the
  // std::invalid_argument of PcmSamples.
  if (params.sampwidth != 2 && params.sampwidth != 4) throw unsupported_width(params.sampwidth);
  PcmSamples samples =
      PcmSamples::from_bytes(params.sampwidth, support::wav_sample_bytes(audio, header));
  return PcmWav{std::move(params), std::move(samples)};
}

std::string encode_pcm_wav(std::uint64_t channels, std::uint64_t sample_width,
                           std::uint64_t frame_rate, std::string_view samples) {
  return wav_bytes(channels, sample_width, frame_rate, samples);
}

std::string encode_pcm16_wav(std::string_view audio, std::int64_t sample_rate) {
  return wav_bytes(1, 2, checked_pcm16_rate(sample_rate), audio);
}

std::string pcm16_wav_header(std::size_t data_size, std::int64_t sample_rate) {
  return wav_header(1, 2, checked_pcm16_rate(sample_rate), data_size);
}

PcmSamples normalize_pcm(PcmSamples samples) {
  const std::int64_t peak =
      std::visit([](const auto& values) { return peak_of(values); }, samples.elements());
  // Covers silence and empty input, for which the gain would divide by zero.
  if (peak == 0) return samples;
  PcmSamples out(samples.sample_width());
  std::visit([&](const auto& values) { out.elements() = scaled(values, peak); },
             samples.elements());
  return out;
}

std::string merge_pcm_segments(const std::vector<std::string>& audio_segments,
                               std::int64_t crossfade_ms, bool normalize_audio) {
  if (audio_segments.empty()) {
    throw merge_error("speech_segments_merge_no_audio",
                      "No completed speech segments are available to merge.",
                      "Generate at least one completed segment before merging.");
  }
  PcmWav first = read_pcm_wav(audio_segments.front());
  PcmSamples merged =
      normalize_audio ? normalize_pcm(std::move(first.samples)) : std::move(first.samples);
  for (std::size_t i = 1; i < audio_segments.size(); ++i) {
    PcmWav entry = read_pcm_wav(audio_segments[i]);
    if (!same_format(entry.params, first.params)) {
      throw merge_error("speech_segments_merge_incompatible_audio",
                        "Speech segments have incompatible WAV formats and cannot be merged.",
                        "Use one model and one response format for the full long-text generation.");
    }
    const PcmSamples samples =
        normalize_audio ? normalize_pcm(std::move(entry.samples)) : std::move(entry.samples);
    // Two segments of 48000 frames at 24000 Hz with a 100 ms crossfade share 2400 frames and give
    // 93600.
    append_entry(merged, samples, first.params, crossfade_ms);
  }
  // The data size comes from the merged bytes, not from first.params.nframes, which still counts
  // the first segment alone.
  return wav_bytes(static_cast<std::uint64_t>(first.params.nchannels),
                   static_cast<std::uint64_t>(first.params.sampwidth),
                   static_cast<std::uint64_t>(first.params.framerate), merged.bytes());
}

}  // namespace ondara::sidecar::speech_wav
