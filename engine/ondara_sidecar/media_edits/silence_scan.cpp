/*
 * Turns a media source into mono 16-bit samples and builds two JSON documents from them, one of
 * silence candidates and one of speech regions. Both entry functions resolve and normalise the
 * source first, then hand the samples, the request's thresholds and an optional transcript to a
 * detector, and wrap its result with the parameters used. The helpers cut the samples into timed
 * level windows and ask a voice detector for speech labels, one for each window, so an index means
 * the same stretch of time in both lists. No state is kept between requests; the spans and
 * pointers passed along refer to locals of the entry function.
 */
#include "ondara_sidecar/media_edits/silence_scan.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/media_edits/vad_library.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::silence_scan {
namespace detail {
namespace {

// Ascending order matters to nearest_vad_sample_rate, which settles ties in favour of the earlier
// entry.
constexpr std::array<std::int64_t, 4> kVadRates{8000, 16000, 32000, 48000};

// Takes an RMS on a scale where full level is 1.0, so 1.0 gives 0 dB and 0.5 about -6.02 dB. The
// guard keeps digital silence from reaching log10(0), which would put minus infinity into later
// comparisons and the JSON.
double level_of(double rms) { return rms <= 1e-9 ? kFloorDb : 20.0 * std::log10(rms); }

}  // namespace

// ---- numbers ----

std::int64_t round_to_int(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// The JSON library does not count booleans as numbers, so they need their own branch. Null, arrays
// and objects fall through to the throw.
double to_real(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    // Surrounding white space is the engine's Unicode white space, as for any number text.
    const std::string text = unicode_text::strip(value.get<std::string>());
    // strtod also reads hexadecimal ("0x1p3"), which a decimal time text never is.
    if (!text.empty() && text.find_first_of("xX") == std::string::npos) {
      char* end = nullptr;
      errno = 0;
      const double parsed = std::strtod(text.c_str(), &end);
      // The whole text must be consumed, so "1.5" gives 1.5 while "1.5s" is refused. strtod also
      // accepts "inf" and "nan", so a result need not be finite; overlapping_window_indices
      // handles such bounds explicitly.
      if (end == text.c_str() + text.size()) return parsed;
    }
  }
  throw std::runtime_error("could not convert a timeline value to a number");
}

// Reals lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2, but text must be digits
// with at most one sign: "+7" gives 7 and "7.0" throws.
std::int64_t to_integer(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // NaN and infinity have no integer value; they skip this return and end at the throw below.
    if (std::isfinite(number)) return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) {
    const std::string text = unicode_text::strip(value.get<std::string>());
    std::size_t digits_from = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Requires at least one digit after the sign, so an empty text or a lone "-" never reaches
    // stoll.
    if (text.size() > digits_from &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from), text.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return std::stoll(text);
    }
  }
  throw std::runtime_error("could not convert a timeline id to an integer");
}

// ---- audio input ----

std::pair<std::int64_t, std::vector<std::int16_t>> read_wav_mono_pcm16(std::string_view wav_bytes) {
  const support::WavHeader header = support::read_wav_header(wav_bytes);
  if (header.sample_width != 2) {
    throw std::invalid_argument("Silence analysis expects PCM16 WAV input.");
  }
  const std::uint64_t channels = header.channels;
  // The header may declare more data than the bytes hold, as in a recording cut short, so the
  // smaller figure bounds all reads below.
  const std::uint64_t available =
      std::min<std::uint64_t>(header.data_present, wav_bytes.size() - header.data_offset);
  // Division drops an incomplete last frame: 10 stereo bytes hold 10 / 4 = 2 whole frames, and the
  // remaining 2 bytes are ignored.
  const std::uint64_t frames = std::min(header.frame_count, available / (channels * 2));
  const auto* data = reinterpret_cast<const unsigned char*>(wav_bytes.data() + header.data_offset);
  // Builds the value from its little-endian bytes, which works whatever the alignment of the data
  // or the byte order of the host. The narrowing cast restores the sign: FF FF is 65535 as an int
  // and becomes -1.
  auto value_at = [data](std::uint64_t index) {
    return static_cast<std::int16_t>(data[2 * index] | (data[2 * index + 1] << 8));
  };
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    if (channels == 1) {
      samples[frame] = value_at(frame);
      continue;
    }
    // Channels are summed in 64 bits before dividing, so loud channels cannot overflow. The mean
    // is cut toward zero: -3 and 0 average to -1.5 and give -1. A mean of 16-bit values always
    // fits 16 bits again.
    std::int64_t sum = 0;
    for (std::uint64_t channel = 0; channel < channels; ++channel) {
      sum += value_at(frame * channels + channel);
    }
    samples[frame] = static_cast<std::int16_t>(
        std::trunc(static_cast<double>(sum) / static_cast<double>(channels)));
  }
  return {static_cast<std::int64_t>(header.frame_rate), std::move(samples)};
}

AnalysisAudio resolve_analysis_audio(const AudioSource& source,
                                     const std::string& fallback_capability,
                                     bool raw_path_permitted) {
  const media_splice::ResolvedSource resolved = media_splice::_resolve_source_media_from_request(
      schemas::MediaEditSourceRequest{source.artifact_id, source.path, source.media_type},
      raw_path_permitted);
  // Normalised where the file lies, not read whole first: the analysis bounds the audio it holds
  // (MAX_ANALYSIS_SECONDS, refused from the WAV header before any data is read), and a source
  // read whole would already hold a multi-gigabyte recording, and write it out again for ffmpeg,
  // before that check could run. ffmpeg reads the source under its own name, so the resolved
  // media type is no hint to it here; a file that cannot be read still fails with the system's
  // error. The file road sends an empty file to ffmpeg; the analysis refuses it as the byte road
  // refuses empty bytes.
  std::error_code ec;
  // On failure file_size sets ec and returns the largest unsigned value, not 0, so a file whose
  // size cannot be read passes this test and its error comes from the normaliser.
  if (std::filesystem::file_size(resolved.path, ec) == 0 && !ec) {
    throw media_intake::_empty_media_input_error(fallback_capability);
  }
  const std::string wav = media_intake::normalize_media_file_to_wav(
      resolved.path, media_intake::MediaFileOptions{.fallback_capability = fallback_capability,
                                                    .max_duration_seconds = MAX_ANALYSIS_SECONDS});
  auto [rate, samples] = read_wav_mono_pcm16(wav);
  // Must be computed before samples is moved into the result. It is the length of the decoded
  // samples, not the length the header declares; a zero rate gives 0 instead of a division by
  // zero.
  const double duration =
      rate > 0 ? static_cast<double>(samples.size()) / static_cast<double>(rate) : 0.0;
  return AnalysisAudio{.source_path = resolved.path,
                       .source_media_type = resolved.media_type,
                       .sample_rate = rate,
                       .samples = std::move(samples),
                       .duration = duration};
}

Json signal_metadata(std::int64_t sample_rate, std::int64_t frame_duration_ms,
                     const Json& vad_signal) {
  Json vad = vad_signal;
  // A caller without a detector record still gets a full "vad" object, so readers of the metadata
  // need not handle its absence.
  if (vad.is_null() || vad.empty()) {
    vad = Json{{"requested", true},
               {"available", false},
               {"used", false},
               {"reason", "not_evaluated"},
               {"aggressiveness", nullptr}};
  }
  return Json{
      {"energy", {{"used", true}, {"kind", "rms_dbfs"}, {"frame_duration_ms", frame_duration_ms}}},
      {"vad", std::move(vad)},
      {"sample_rate", sample_rate}};
}

// ---- frame windows and levels ----

double rms_dbfs(Samples frame) {
  // Without this return the mean below would divide zero by zero.
  if (frame.empty()) return kFloorDb;
  double sum = 0.0;
  for (std::int16_t sample : frame) {
    // Dividing by 32768 puts samples in [-1, 1), with -32768 landing exactly on -1.
    const double normalised = sample / 32768.0;
    sum += normalised * normalised;
  }
  return level_of(std::sqrt(sum / static_cast<double>(frame.size())));
}

// Example: 8000 Hz at 20 ms gives 160 samples; 11025 Hz at 20 ms gives 220.5, which rounds to the
// even 220. The minimum of 1 keeps loops that step by the frame size moving forward.
std::int64_t frame_size_for(std::int64_t sample_rate, std::int64_t frame_duration_ms) {
  return std::max<std::int64_t>(1, round_to_int(static_cast<double>(sample_rate) *
                                                (static_cast<double>(frame_duration_ms) / 1000.0)));
}

// Measures windows one by one through rms_dbfs, in floating point. It serves frame sizes above the
// limit in frame_windows and follows the same layout, including the shorter last window. The frame
// size must be positive or the loop would not advance.
Windows scalar_frame_windows(Samples samples, std::int64_t sample_rate, std::int64_t frame_size) {
  Windows windows;
  const std::size_t n = samples.size();
  const auto size = static_cast<std::size_t>(frame_size);
  const auto rate = static_cast<double>(sample_rate);
  for (std::size_t s = 0; s < n; s += size) {
    const std::size_t stop = std::min(s + size, n);
    windows.push_back({static_cast<double>(s) / rate, static_cast<double>(stop) / rate,
                       rms_dbfs(samples.subspan(s, stop - s))});
  }
  return windows;
}

Windows frame_windows(Samples samples, std::int64_t sample_rate, std::int64_t frame_size) {
  // At 65536 samples the largest sum of squares is 65536 x 2^30 = 2^46. That is below 2^53, so the
  // integer sum also converts to double without loss.
  if (frame_size > 65536) return scalar_frame_windows(samples, sample_rate, frame_size);
  const std::size_t n = samples.size();
  const auto size = static_cast<std::size_t>(frame_size);
  const auto rate = static_cast<double>(sample_rate);
  // Example: 1000 samples in frames of 320 give complete = 960, so three whole windows and a tail
  // of 40 samples.
  const std::size_t complete = (n / size) * size;
  Windows windows;
  windows.reserve(n / size + 1);
  // Whole windows: a 64-bit integer sum of squares per window, which cannot overflow here.
  for (std::size_t s = 0; s < complete; s += size) {
    std::int64_t squares = 0;
    for (std::size_t i = s; i < s + size; ++i) {
      squares += std::int64_t{samples[i]} * samples[i];
    }
    // 1073741824 is 32768 squared: the scaling rms_dbfs applies to single samples is applied here
    // once to the sum.
    const double rms =
        std::sqrt(static_cast<double>(squares) / 1073741824.0 / static_cast<double>(size));
    windows.push_back(
        {static_cast<double>(s) / rate, static_cast<double>(s + size) / rate, level_of(rms)});
  }
  // The tail keeps its true end time and is averaged over its own length, so it is not made
  // quieter by padding.
  if (complete < n) {
    windows.push_back({static_cast<double>(complete) / rate, static_cast<double>(n) / rate,
                       rms_dbfs(samples.subspan(complete))});
  }
  return windows;
}

// Both binary searches rely on windows being in time order without overlap, as the window builders
// produce them. With 20 ms windows, the range 0.03 to 0.05 s skips window 0, which ends at 0.02,
// and stops before window 3, which starts at 0.06, giving {1, 3}. A window that merely touches a
// bound is left out.
std::pair<std::size_t, std::size_t> overlapping_window_indices(const Windows& windows, double start,
                                                               double end) {
  // NaN would make the search predicates meaningless, so the full index range is returned and the
  // caller has to test the windows itself.
  if (!std::isfinite(start) || !std::isfinite(end)) return {0, windows.size()};
  const auto first = std::partition_point(windows.begin(), windows.end(),
                                          [start](const FrameWindow& w) { return w.end <= start; });
  const auto last = std::partition_point(windows.begin(), windows.end(),
                                         [end](const FrameWindow& w) { return w.start < end; });
  const auto from = static_cast<std::size_t>(first - windows.begin());
  const auto to = static_cast<std::size_t>(last - windows.begin());
  // A reversed range can put the second index before the first; the max turns that into an empty
  // range, so loops over it do nothing.
  return {from, std::max(from, to)};
}

// Returns the loudest window level in the range, or no value when nothing overlaps, which callers
// can tell apart from a measured floor level.
std::optional<double> peak_db_for_range(const Windows& windows, double start, double end) {
  std::optional<double> peak;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    const FrameWindow& w = windows[i];
    // Needed for non-finite bounds, where the index range covers all windows: with start = minus
    // infinity and end = 5, this is what drops windows from 5 s onward.
    if (w.end <= start || w.start >= end) continue;
    if (!peak || w.rms_db > *peak) peak = w.rms_db;
  }
  return peak;
}

// ---- voice activity ----

bool vad_loaded() { return vad_library::available(); }

std::int64_t nearest_vad_sample_rate(std::int64_t sample_rate) {
  std::int64_t best = kVadRates[0];
  for (std::int64_t rate : kVadRates) {
    // The strict comparison keeps the lower rate on a tie: 24000 is 8000 away from both 16000 and
    // 32000 and gives 16000. 44100 gives 48000.
    if (std::llabs(rate - sample_rate) < std::llabs(best - sample_rate)) best = rate;
  }
  return best;
}

// Linear interpolation driven by an integer phase, so no timing error builds up over a long
// recording. Going from 4000 to 8000 Hz has steps 1 and 2: samples a, b yield a, their midpoint,
// b. No low-pass filter is applied. Equal or non-positive rates return a plain copy.
std::vector<std::int16_t> resample_pcm16_mono(Samples samples, std::int64_t from_rate,
                                              std::int64_t to_rate) {
  if (from_rate <= 0 || to_rate <= 0 || from_rate == to_rate) {
    return {samples.begin(), samples.end()};
  }
  const std::int64_t divisor = std::gcd(from_rate, to_rate);
  const std::int64_t in_step = from_rate / divisor;
  const std::int64_t out_step = to_rate / divisor;
  std::vector<std::int16_t> output;
  if (!samples.empty()) {
    // Output length for n inputs: two samples with steps 1 and 2 give 1 x 2 / 1 + 1 = 3. The empty
    // case is kept apart because size() - 1 would wrap around.
    output.reserve(static_cast<std::size_t>((samples.size() - 1) * out_step / in_step + 1));
  }
  // Starting one output step below zero forces the first sample to be read before anything is
  // written, and leaves phase at 0, so the first output equals the first input.
  std::int64_t phase = -out_step;
  std::int64_t previous = 0;
  std::int64_t current = 0;
  std::size_t next = 0;
  while (true) {
    // Reads input until the next output instant lies between previous and current. When
    // downsampling, several samples may pass here without any output. Running out of input is the
    // only way out of the outer loop.
    while (phase < 0) {
      if (next == samples.size()) return output;
      previous = current;
      // The factor 65536 leaves 16 fractional bits for the interpolation; the shift by 16 below
      // removes them again, rounding down.
      current = std::int64_t{samples[next++]} * 65536;
      phase += out_step;
    }
    while (phase >= 0) {
      // phase is the distance back from current in units of out_step: 0 yields current alone, and
      // larger values weigh previous more.
      const double mixed = (static_cast<double>(previous) * static_cast<double>(phase) +
                            static_cast<double>(current) * static_cast<double>(out_step - phase)) /
                           static_cast<double>(out_step);
      const auto value = static_cast<std::int64_t>(std::trunc(mixed));
      output.push_back(static_cast<std::int16_t>(value >> 16));
      phase -= in_step;
    }
  }
}

// Labels are returned only when the detector really ran; otherwise they stay unset and the
// record's reason says why. A reason may also accompany a successful run, when the audio was
// resampled, so "used" is the member to test.
VadLabels vad_speech_labels(Samples samples, std::int64_t sample_rate,
                            std::int64_t frame_duration_ms, std::int64_t /*frame_size*/,
                            std::size_t window_count, int aggressiveness) {
  const bool available = vad_loaded();
  VadLabels result;
  result.record = Json{{"requested", true},
                       {"available", available},
                       {"used", false},
                       {"backend", available ? Json("webrtcvad") : Json(nullptr)},
                       {"aggressiveness", aggressiveness},
                       {"reason", nullptr}};
  Json& record = result.record;
  if (!available) {
    record["reason"] = "dependency_missing";
    return result;
  }
  // The WebRTC detector accepts only frames of 10, 20 or 30 ms.
  if (frame_duration_ms != 10 && frame_duration_ms != 20 && frame_duration_ms != 30) {
    record["reason"] = "unsupported_frame_duration";
    return result;
  }
  std::int64_t vad_rate = sample_rate;
  // Declared outside the branch below because vad_samples becomes a view of it and is read until
  // the labels are done.
  std::vector<std::int16_t> resampled;
  Samples vad_samples = samples;
  if (std::find(kVadRates.begin(), kVadRates.end(), sample_rate) == kVadRates.end()) {
    vad_rate = nearest_vad_sample_rate(sample_rate);
    resampled = resample_pcm16_mono(samples, sample_rate, vad_rate);
    vad_samples = resampled;
    record["reason"] = "resampled_from_" + std::to_string(sample_rate);
  }
  // One detector serves the whole recording: WebRTC voice detection adapts to the signal as it
  // goes, so frames must be fed in time order.
  vad_library::Detector detector(aggressiveness);
  // Sized at the detector's rate, which may differ from the rate of the energy windows. The
  // detector needs exactly this many samples for a frame.
  const auto frame = static_cast<std::size_t>(frame_size_for(vad_rate, frame_duration_ms));
  Labels labels;
  labels.reserve(vad_samples.size() / frame + 1);
  std::vector<std::int16_t> padded(frame, 0);
  for (std::size_t start = 0; start < vad_samples.size(); start += frame) {
    const std::size_t length = std::min(frame, vad_samples.size() - start);
    if (length == frame) {
      labels.push_back(
          detector.is_speech(vad_samples.data() + start, frame, static_cast<int>(vad_rate)));
      continue;
    }
    // Only the last frame can be short. It is filled up with zeros, so the remaining audio still
    // gets a label.
    std::fill(padded.begin(), padded.end(), 0);
    std::copy_n(vad_samples.begin() + static_cast<std::ptrdiff_t>(start), length, padded.begin());
    labels.push_back(detector.is_speech(padded.data(), frame, static_cast<int>(vad_rate)));
  }
  if (labels.empty()) {
    if (record["reason"].is_null()) record["reason"] = "empty_audio";
    return result;
  }
  record["used"] = true;
  // Equal counts mean label i already belongs to window i. Rounded frame sizes can break this: 100
  // s at 11025 Hz in 20 ms frames makes 5012 windows of 220 samples, but 5000 labels after
  // resampling to 8000 Hz.
  if (labels.size() == window_count) {
    result.labels = std::move(labels);
    return result;
  }
  const std::size_t count = labels.size();
  Labels remapped(window_count);
  const auto divisor = static_cast<double>(std::max<std::size_t>(window_count, 1));
  // Stretches the labels over the windows in proportion. With 5012 windows and 5000 labels, window
  // 2506 takes label 2500. The min keeps the index inside the labels whatever the floating-point
  // rounding does.
  for (std::size_t i = 0; i < window_count; ++i) {
    const auto at =
        static_cast<std::size_t>(static_cast<double>(i) * static_cast<double>(count) / divisor);
    remapped[i] = labels[std::min(at, count - 1)];
  }
  result.labels = std::move(remapped);
  return result;
}

// Splits the labels into half-open runs that cover all indices without gaps and alternate in
// value: {0,0,1,1,1,0} gives [0,2) false, [2,5) true, [5,6) false.
std::vector<LabelRun> label_runs(const Labels& labels) {
  std::vector<LabelRun> runs;
  if (labels.empty()) return runs;
  std::size_t run_start = 0;
  bool current = labels[0];
  for (std::size_t i = 1; i < labels.size(); ++i) {
    if (labels[i] != current) {
      runs.push_back({run_start, i, current});
      run_start = i;
      current = labels[i];
    }
  }
  // The loop closes a run only on a change of value, so the last one is still open here.
  runs.push_back({run_start, labels.size(), current});
  return runs;
}

}  // namespace detail

// ---- entries ----

namespace {

using detail::py_str;

Json source_media_json(const detail::AnalysisAudio& audio) {
  return Json{{"path", audio.source_path.string()},
              {"media_type", audio.source_media_type},
              {"duration", support::round_half_even(audio.duration, 6)}};
}

// An absent transcript becomes JSON null, which the entry functions turn into a null pointer for
// the detectors. They keep the returned object in a local, since the detectors receive only its
// address.
Json plain_transcript(const std::optional<schemas::MediaEditTranscriptRequest>& transcript) {
  return transcript ? transcript->to_json() : Json(nullptr);
}

detail::AudioSource source_of(const schemas::MediaEditSourceRequest& source) {
  return {source.artifact_id, source.path, source.media_type};
}

std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

}  // namespace

Json analyze_silence_candidates(const schemas::AudioSilenceAnalysisRequest& request,
                                bool raw_path_permitted) {
  const detail::AnalysisAudio audio = detail::resolve_analysis_audio(
      source_of(request.source_media), "audio.analyze.silence", raw_path_permitted);
  const Json transcript = plain_transcript(request.transcript);
  // The parameters view audio and transcript without owning them, so both locals must outlive this
  // call.
  auto [candidates, diagnostics] =
      detail::detect_silence_windows({.samples = audio.samples,
                                      .sample_rate = audio.sample_rate,
                                      .threshold_db = request.threshold_db,
                                      .frame_duration_ms = request.frame_duration_ms,
                                      .minimum_duration_ms = request.minimum_duration_ms,
                                      .padding_ms = request.padding_ms,
                                      .transcript = transcript.is_null() ? nullptr : &transcript,
                                      .duration = audio.duration});
  std::string line =
      "audio_silence_analysis.completed sample_rate=" + std::to_string(audio.sample_rate);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " duration_seconds=%.3f", audio.duration);
  line += numbers;
  line += " frame_duration_ms=" + std::to_string(request.frame_duration_ms);
  std::snprintf(numbers, sizeof numbers, " threshold_db=%.1f", request.threshold_db);
  line += numbers;
  line += " minimum_duration_ms=" + std::to_string(request.minimum_duration_ms);
  line += " padding_ms=" + std::to_string(request.padding_ms);
  line += " source_media_type=" + audio.source_media_type;
  // The order here is the order in the log line. at() throws for an absent key, so
  // detect_silence_windows has to supply all of these on each path, also when nothing was found.
  for (const char* key :
       {"vad_available", "vad_used", "vad_reason", "vad_backend", "vad_aggressiveness",
        "fallback_mode", "candidate_count", "direct_window_candidates", "vad_window_candidates",
        "energy_window_candidates", "transcript_gap_candidates", "forced_gap_candidates",
        "raw_vad_non_speech_windows", "smoothed_non_speech_windows", "speech_interruptions_merged",
        "short_non_speech_dropped", "energy_override_windows"}) {
    line += std::string(" ") + key + "=" + py_str(diagnostics.at(key));
  }
  auto logger = log::get();
  // The text goes in as an argument, not as the format string, so braces inside a logged value are
  // not read as placeholders.
  logger->info("{}", line);
  logger->debug(
      "audio_silence_analysis.completed_detail candidate_details={} discarded_runs={} "
      "rejected_gap_details={}",
      py_str(diagnostics.at("candidate_details")), py_str(diagnostics.at("discarded_runs")),
      py_str(diagnostics.at("rejected_gap_details")));

  const std::size_t count = candidates.size();
  Json suggestions = Json::array();
  // Leaves the records in candidates moved-from; only suggestions may be read after this.
  for (Json& candidate : candidates) suggestions.push_back(std::move(candidate));
  return Json{{"schema_version", SILENCE_CANDIDATES_SCHEMA_VERSION},
              {"source", "audio_silence_detection"},
              {"summary", "Detected " + std::to_string(count) +
                              " reviewable long silence candidate" + plural(count) + "."},
              {"parameters",
               {{"threshold_db", request.threshold_db},
                {"minimum_duration_ms", request.minimum_duration_ms},
                {"padding_ms", request.padding_ms},
                {"frame_duration_ms", request.frame_duration_ms}}},
              {"source_media", source_media_json(audio)},
              {"suggestions", std::move(suggestions)}};
}

Json analyze_speech_activity(const schemas::AudioSpeechActivityAnalysisRequest& request,
                             bool raw_path_permitted) {
  const detail::AnalysisAudio audio = detail::resolve_analysis_audio(
      source_of(request.source_media), "audio.analyze.speech_activity", raw_path_permitted);
  const Json transcript = plain_transcript(request.transcript);
  auto [regions, signals] = detail::detect_speech_activity_regions(
      {.samples = audio.samples,
       .sample_rate = audio.sample_rate,
       .threshold_db = request.threshold_db,
       .frame_duration_ms = request.frame_duration_ms,
       .padding_ms = request.padding_ms,
       .minimum_speech_ms = request.minimum_speech_ms,
       .minimum_gap_ms = request.minimum_gap_ms,
       .transcript = transcript.is_null() ? nullptr : &transcript,
       .duration = audio.duration});
  std::size_t speech = 0;
  // Any kind other than "speech" counts as a gap. Five regions with three of speech read "Detected
  // 3 speech regions and 2 non-speech gaps." The count has to come before regions is moved into
  // the document.
  for (const Json& region : regions) speech += region["kind"] == "speech" ? 1 : 0;
  const std::size_t gaps = regions.size() - speech;
  return Json{
      {"schema_version", SPEECH_ACTIVITY_SCHEMA_VERSION},
      {"source", "audio_speech_activity_detection"},
      {"summary", "Detected " + std::to_string(speech) + " speech region" + plural(speech) +
                      " and " + std::to_string(gaps) + " non-speech gap" + plural(gaps) + "."},
      {"parameters",
       {{"threshold_db", request.threshold_db},
        {"frame_duration_ms", request.frame_duration_ms},
        {"padding_ms", request.padding_ms},
        {"minimum_speech_ms", request.minimum_speech_ms},
        {"minimum_gap_ms", request.minimum_gap_ms}}},
      {"source_media", source_media_json(audio)},
      {"signals", std::move(signals)},
      {"regions", std::move(regions)}};
}

}  // namespace ondara::sidecar::silence_scan
