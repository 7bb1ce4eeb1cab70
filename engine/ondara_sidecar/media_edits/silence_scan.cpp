#include "ondara_sidecar/media_edits/silence_scan.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/media_edits/vad_library.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::silence_scan {
namespace detail {
namespace {

constexpr double kFloorDb = -120.0;
constexpr double kSlack = 1e-9;
constexpr std::array<std::int64_t, 4> kVadRates{8000, 16000, 32000, 48000};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "prefix" followed by `number` with at least four digits.
std::string numbered(const std::string& prefix, std::int64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(number));
  return prefix + digits;
}

double level_of(double rms) { return rms <= 1e-9 ? kFloorDb : 20.0 * std::log10(rms); }

Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

bool has_value(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && !object[key].is_null();
}

// The member converted to a real, or `fallback` when it is absent.
double real_or(const Json& object, const char* key, double fallback) {
  return has_value(object, key) ? to_real(object[key]) : fallback;
}

// The member converted to a real (a null fails like any value that is not a number), or
// `fallback` when the key is absent.
double present_real_or(const Json& object, const char* key, double fallback) {
  return object.is_object() && object.contains(key) ? to_real(object[key]) : fallback;
}

std::vector<std::string> texts_of(const Json& object, const char* key) {
  std::vector<std::string> texts;
  if (!has_value(object, key) || !object[key].is_array()) return texts;
  for (const auto& item : object[key]) {
    texts.push_back(item.is_string() ? item.get<std::string>() : py_str(item));
  }
  return texts;
}

bool flag_of(const Json& object, const char* key) {
  return has_value(object, key) && json_text::truthy(object[key]);
}

const Json& member_list(const Json& transcript, const char* key) {
  static const Json empty = Json::array();
  if (!transcript.contains(key)) return empty;
  const Json& list = transcript[key];
  if (!list.is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return list;
}

std::size_t count_true(const Labels& labels) {
  return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), true));
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

double detected_start(const Json& c) { return real_or(c, "raw_start", real_or(c, "start", 0.0)); }
double detected_end(const Json& c) { return real_or(c, "raw_end", real_or(c, "end", 0.0)); }
double offered_start(const Json& c) { return real_or(c, "start", real_or(c, "raw_start", 0.0)); }
double offered_end(const Json& c) { return real_or(c, "end", real_or(c, "raw_end", 0.0)); }

// The padded range of a run, or the run itself when the padding would empty it.
Interval padded_range(double start, double end, double padding, double duration) {
  const double padded_start = std::min(duration, start + padding);
  const double padded_end = std::max(0.0, end - padding);
  if (padded_end <= padded_start) return {start, end};
  return {padded_start, padded_end};
}

std::int64_t frame_ms_of(const Windows& windows) {
  return std::max<std::int64_t>(1, round_to_int((windows[0].end - windows[0].start) * 1000.0));
}

}  // namespace

// ---- numbers ----

std::int64_t round_to_int(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

double to_real(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    const std::string text = support::strip_ascii_space(value.get<std::string>());
    // strtod also reads hexadecimal ("0x1p3"), which a decimal time text never is.
    if (!text.empty() && text.find_first_of("xX") == std::string::npos) {
      char* end = nullptr;
      errno = 0;
      const double parsed = std::strtod(text.c_str(), &end);
      if (end == text.c_str() + text.size()) return parsed;
    }
  }
  throw std::runtime_error("could not convert a timeline value to a number");
}

std::int64_t to_integer(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number)) return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) {
    const std::string text = support::strip_ascii_space(value.get<std::string>());
    std::size_t digits_from = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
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
    throw std::runtime_error("Silence analysis expects PCM16 WAV input.");
  }
  const std::uint64_t channels = header.channels;
  const std::uint64_t available =
      std::min<std::uint64_t>(header.data_present, wav_bytes.size() - header.data_offset);
  const std::uint64_t frames = std::min(header.frame_count, available / (channels * 2));
  const auto* data = reinterpret_cast<const unsigned char*>(wav_bytes.data() + header.data_offset);
  auto value_at = [data](std::uint64_t index) {
    return static_cast<std::int16_t>(data[2 * index] | (data[2 * index + 1] << 8));
  };
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    if (channels == 1) {
      samples[frame] = value_at(frame);
      continue;
    }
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
  const std::string wav = media_intake::normalize_media_file_to_wav(
      resolved.path, media_intake::MediaFileOptions{.fallback_capability = fallback_capability,
                                                    .max_duration_seconds = MAX_ANALYSIS_SECONDS});
  auto [rate, samples] = read_wav_mono_pcm16(wav);
  AnalysisAudio audio;
  audio.source_path = resolved.path;
  audio.source_media_type = resolved.media_type;
  audio.sample_rate = rate;
  audio.duration = rate > 0 ? static_cast<double>(samples.size()) / static_cast<double>(rate) : 0.0;
  audio.samples = std::move(samples);
  return audio;
}

Json signal_metadata(std::int64_t sample_rate, std::int64_t frame_duration_ms,
                     const Json& vad_signal) {
  Json vad = vad_signal;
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
  if (frame.empty()) return kFloorDb;
  double sum = 0.0;
  for (std::int16_t sample : frame) {
    const double normalised = sample / 32768.0;
    sum += normalised * normalised;
  }
  return level_of(std::sqrt(sum / static_cast<double>(frame.size())));
}

std::int64_t frame_size_for(std::int64_t sample_rate, std::int64_t frame_duration_ms) {
  return std::max<std::int64_t>(1, round_to_int(static_cast<double>(sample_rate) *
                                                (static_cast<double>(frame_duration_ms) / 1000.0)));
}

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
  if (frame_size > 65536) return scalar_frame_windows(samples, sample_rate, frame_size);
  const std::size_t n = samples.size();
  const auto size = static_cast<std::size_t>(frame_size);
  const auto rate = static_cast<double>(sample_rate);
  const std::size_t complete = (n / size) * size;
  Windows windows;
  windows.reserve(n / size + 1);
  // Whole windows: a 64-bit integer sum of squares per window, which cannot overflow here.
  for (std::size_t s = 0; s < complete; s += size) {
    std::int64_t squares = 0;
    for (std::size_t i = s; i < s + size; ++i) {
      squares += std::int64_t{samples[i]} * samples[i];
    }
    const double rms =
        std::sqrt(static_cast<double>(squares) / 1073741824.0 / static_cast<double>(size));
    windows.push_back(
        {static_cast<double>(s) / rate, static_cast<double>(s + size) / rate, level_of(rms)});
  }
  if (complete < n) {
    windows.push_back({static_cast<double>(complete) / rate, static_cast<double>(n) / rate,
                       rms_dbfs(samples.subspan(complete))});
  }
  return windows;
}

std::pair<std::size_t, std::size_t> overlapping_window_indices(const Windows& windows, double start,
                                                               double end) {
  if (!std::isfinite(start) || !std::isfinite(end)) return {0, windows.size()};
  const auto first = std::partition_point(windows.begin(), windows.end(),
                                          [start](const FrameWindow& w) { return w.end <= start; });
  const auto last = std::partition_point(windows.begin(), windows.end(),
                                         [end](const FrameWindow& w) { return w.start < end; });
  const auto from = static_cast<std::size_t>(first - windows.begin());
  const auto to = static_cast<std::size_t>(last - windows.begin());
  return {from, std::max(from, to)};
}

std::optional<double> peak_db_for_range(const Windows& windows, double start, double end) {
  std::optional<double> peak;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    const FrameWindow& w = windows[i];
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
    if (std::llabs(rate - sample_rate) < std::llabs(best - sample_rate)) best = rate;
  }
  return best;
}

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
    output.reserve(static_cast<std::size_t>((samples.size() - 1) * out_step / in_step + 1));
  }
  std::int64_t phase = -out_step;
  std::int64_t previous = 0;
  std::int64_t current = 0;
  std::size_t next = 0;
  while (true) {
    while (phase < 0) {
      if (next == samples.size()) return output;
      previous = current;
      current = std::int64_t{samples[next++]} * 65536;
      phase += out_step;
    }
    while (phase >= 0) {
      const double mixed = (static_cast<double>(previous) * static_cast<double>(phase) +
                            static_cast<double>(current) * static_cast<double>(out_step - phase)) /
                           static_cast<double>(out_step);
      const auto value = static_cast<std::int64_t>(std::trunc(mixed));
      output.push_back(static_cast<std::int16_t>(value >> 16));
      phase -= in_step;
    }
  }
}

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
  if (frame_duration_ms != 10 && frame_duration_ms != 20 && frame_duration_ms != 30) {
    record["reason"] = "unsupported_frame_duration";
    return result;
  }
  std::int64_t vad_rate = sample_rate;
  std::vector<std::int16_t> resampled;
  Samples vad_samples = samples;
  if (std::find(kVadRates.begin(), kVadRates.end(), sample_rate) == kVadRates.end()) {
    vad_rate = nearest_vad_sample_rate(sample_rate);
    resampled = resample_pcm16_mono(samples, sample_rate, vad_rate);
    vad_samples = resampled;
    record["reason"] = "resampled_from_" + std::to_string(sample_rate);
  }
  vad_library::Detector detector(aggressiveness);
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
    std::fill(padded.begin(), padded.end(), 0);
    std::copy_n(vad_samples.begin() + static_cast<std::ptrdiff_t>(start), length, padded.begin());
    labels.push_back(detector.is_speech(padded.data(), frame, static_cast<int>(vad_rate)));
  }
  if (labels.empty()) {
    if (record["reason"].is_null()) record["reason"] = "empty_audio";
    return result;
  }
  record["used"] = true;
  if (labels.size() == window_count) {
    result.labels = std::move(labels);
    return result;
  }
  const std::size_t count = labels.size();
  Labels remapped(window_count);
  const auto divisor = static_cast<double>(std::max<std::size_t>(window_count, 1));
  for (std::size_t i = 0; i < window_count; ++i) {
    const auto at =
        static_cast<std::size_t>(static_cast<double>(i) * static_cast<double>(count) / divisor);
    remapped[i] = labels[std::min(at, count - 1)];
  }
  result.labels = std::move(remapped);
  return result;
}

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
  runs.push_back({run_start, labels.size(), current});
  return runs;
}

namespace {

Json zero_smoothing() {
  return Json{{"raw_vad_non_speech_windows", 0},
              {"smoothed_non_speech_windows", 0},
              {"speech_interruptions_merged", 0},
              {"short_non_speech_dropped", 0},
              {"energy_override_windows", 0}};
}

std::int64_t frames_for(double milliseconds, std::int64_t frame_duration_ms) {
  return std::max<std::int64_t>(
      1, round_to_int(milliseconds /
                      static_cast<double>(std::max<std::int64_t>(frame_duration_ms, 1))));
}

// Sets every label of each inner run of value `from` whose two neighbours are `!from` and whose
// length is at most `limit` to `!from`; the runs are taken once, before any change.
std::size_t flip_short_inner_runs(Labels& labels, bool from, std::int64_t limit) {
  std::size_t flipped = 0;
  for (const LabelRun& run : label_runs(labels)) {
    if (run.value != from || run.start == 0 || run.end == labels.size()) continue;
    if (labels[run.start - 1] == from || labels[run.end] == from) continue;
    if (static_cast<std::int64_t>(run.end - run.start) > limit) continue;
    std::fill(labels.begin() + static_cast<std::ptrdiff_t>(run.start),
              labels.begin() + static_cast<std::ptrdiff_t>(run.end), !from);
    ++flipped;
  }
  return flipped;
}

}  // namespace

SmoothedLabels smooth_vad_non_speech_labels(const Windows&, const Labels& non_speech,
                                            std::int64_t frame_duration_ms) {
  if (non_speech.empty()) return {Labels{}, zero_smoothing()};
  Labels labels = non_speech;
  const std::size_t merged = flip_short_inner_runs(
      labels, false, frames_for(VAD_SPEECH_INTERRUPT_TOLERANCE_MS, frame_duration_ms));
  const std::size_t dropped = flip_short_inner_runs(
      labels, true, frames_for(VAD_MIN_NON_SPEECH_ISLAND_MS, frame_duration_ms));
  Json smoothing{{"raw_vad_non_speech_windows", count_true(non_speech)},
                 {"smoothed_non_speech_windows", count_true(labels)},
                 {"speech_interruptions_merged", merged},
                 {"short_non_speech_dropped", dropped},
                 {"energy_override_windows", 0}};
  return {std::move(labels), std::move(smoothing)};
}

SmoothedLabels vad_non_speech_labels(const Windows& windows, std::int64_t frame_duration_ms,
                                     const Labels* vad_labels) {
  if (!vad_labels) return {std::nullopt, zero_smoothing()};
  Labels non_speech(vad_labels->size());
  for (std::size_t i = 0; i < non_speech.size(); ++i) non_speech[i] = !(*vad_labels)[i];
  return smooth_vad_non_speech_labels(windows, non_speech, frame_duration_ms);
}

// ---- transcript ties ----

TimelineMatch timeline_matches(double start, double end, const Json* transcript) {
  TimelineMatch match;
  if (!transcript || transcript->is_null()) return match;
  auto overlaps = [start, end](const Json& item) {
    if (!item.is_object()) throw std::runtime_error("a timeline item is not an object");
    return present_real_or(item, "end", 0.0) > start && present_real_or(item, "start", 0.0) < end;
  };
  for (const Json& unit : member_list(*transcript, "timing_units")) {
    if (overlaps(unit) && unit.contains("id")) {
      match.matched_unit_ids.push_back(to_integer(unit["id"]));
    }
  }
  const Json& segments = member_list(*transcript, "segments");
  bool any_overlap = false;
  for (const Json& segment : segments) {
    if (!overlaps(segment)) continue;
    any_overlap = true;
    if (segment.contains("id")) match.segment_ids.push_back(to_integer(segment["id"]));
  }
  if (any_overlap) {
    match.timeline_anchor = "segment_overlap";
    return match;
  }
  const Json* previous = nullptr;
  const Json* following = nullptr;
  double previous_end = 0.0;
  double following_start = 0.0;
  for (const Json& segment : segments) {
    const double segment_start = present_real_or(segment, "start", 0.0);
    const double segment_end = present_real_or(segment, "end", 0.0);
    if (segment_end <= start && (!previous || segment_end > previous_end)) {
      previous = &segment;
      previous_end = segment_end;
    }
    if (segment_start >= end && (!following || segment_start < following_start)) {
      following = &segment;
      following_start = segment_start;
    }
  }
  if (previous && previous->contains("id")) {
    match.segment_ids.push_back(to_integer((*previous)["id"]));
  }
  if (following && following->contains("id")) {
    const std::int64_t next_id = to_integer((*following)["id"]);
    if (std::find(match.segment_ids.begin(), match.segment_ids.end(), Json(next_id)) ==
        match.segment_ids.end()) {
      match.segment_ids.push_back(next_id);
    }
  }
  match.timeline_anchor = match.segment_ids.empty() ? "range" : "gap";
  return match;
}

// ---- speech-activity regions ----

bool window_is_speech(std::size_t index, const Labels& energy_labels, const Labels* vad_labels) {
  return vad_labels ? (*vad_labels)[index] : energy_labels[index];
}

Json coalesce_activity_regions(const ActivityParams& p) {
  Json regions = Json::array();
  if (p.windows.empty()) return regions;
  const double minimum_speech = static_cast<double>(p.minimum_speech_ms) / 1000.0;
  const double minimum_gap = static_cast<double>(p.minimum_gap_ms) / 1000.0;
  const double padding = static_cast<double>(p.padding_ms) / 1000.0;
  const double window_span = std::max(p.windows[0].end - p.windows[0].start, 1e-9);

  bool speech = false;
  double run_start = 0.0;
  double run_end = 0.0;
  double peak = kFloorDb;
  std::int64_t energy_votes = 0;
  std::int64_t vad_votes = 0;

  auto open = [&](std::size_t i) {
    speech = window_is_speech(i, p.energy_labels, p.vad_labels);
    run_start = p.windows[i].start;
    run_end = p.windows[i].end;
    peak = p.windows[i].rms_db;
    energy_votes = p.energy_labels[i] ? 1 : 0;
    vad_votes = (p.vad_labels && (*p.vad_labels)[i]) ? 1 : 0;
  };
  auto flush = [&] {
    const double raw = run_end - run_start;
    if (raw + kSlack < (speech ? minimum_speech : minimum_gap)) return;
    double start = speech ? std::max(run_start - padding, 0.0) : std::max(run_start + padding, 0.0);
    double end =
        speech ? std::min(run_end + padding, p.duration) : std::min(run_end - padding, p.duration);
    if (end <= start) {
      start = run_start;
      end = run_end;
    }
    Json signals = Json::array();
    if (energy_votes > 0) signals.push_back("energy");
    if (vad_votes > 0) signals.push_back("vad");
    if (signals.empty()) signals.push_back("energy");
    const TimelineMatch match = timeline_matches(start, end, p.transcript);
    const double counted = p.vad_labels ? 2.0 : 1.0;
    const double windows_in_run =
        static_cast<double>(std::max<std::int64_t>(1, round_to_int(raw / window_span)));
    const double confidence = std::min(
        static_cast<double>(energy_votes + vad_votes) / std::max(windows_in_run * counted, 1.0),
        1.0);
    regions.push_back(Json{{"id", ""},
                           {"kind", speech ? "speech" : "non_speech"},
                           {"start", support::round_half_even(start, 6)},
                           {"end", support::round_half_even(end, 6)},
                           {"raw_start", support::round_half_even(run_start, 6)},
                           {"raw_end", support::round_half_even(run_end, 6)},
                           {"confidence", support::round_half_even(confidence, 4)},
                           {"segment_ids", match.segment_ids},
                           {"matched_unit_ids", match.matched_unit_ids},
                           {"timeline_anchor", match.timeline_anchor},
                           {"peak_db", support::round_half_even(peak, 3)},
                           {"source_signals", std::move(signals)}});
  };

  open(0);
  for (std::size_t i = 1; i < p.windows.size(); ++i) {
    if (window_is_speech(i, p.energy_labels, p.vad_labels) == speech) {
      run_end = p.windows[i].end;
      peak = std::max(peak, p.windows[i].rms_db);
      if (p.energy_labels[i]) ++energy_votes;
      if (p.vad_labels && (*p.vad_labels)[i]) ++vad_votes;
      continue;
    }
    flush();
    open(i);
  }
  flush();
  std::int64_t position = 0;
  for (Json& region : regions) {
    region["id"] = numbered(region["kind"] == "speech" ? "speech_" : "gap_", ++position);
  }
  return regions;
}

std::pair<Json, Json> detect_speech_activity_regions(const SpeechActivityParams& p) {
  if (p.sample_rate <= 0 || p.samples.empty()) {
    return {Json::array(), signal_metadata(p.sample_rate, p.frame_duration_ms)};
  }
  const std::int64_t frame_size = frame_size_for(p.sample_rate, p.frame_duration_ms);
  const Windows windows = frame_windows(p.samples, p.sample_rate, frame_size);
  VadLabels vad = vad_speech_labels(p.samples, p.sample_rate, p.frame_duration_ms, frame_size,
                                    windows.size(), SPEECH_ACTIVITY_VAD_AGGRESSIVENESS);
  Json signals = signal_metadata(p.sample_rate, p.frame_duration_ms, vad.record);
  Labels energy(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) energy[i] = windows[i].rms_db > p.threshold_db;
  Json regions = coalesce_activity_regions({.windows = windows,
                                            .energy_labels = energy,
                                            .vad_labels = vad.labels ? &*vad.labels : nullptr,
                                            .threshold_db = p.threshold_db,
                                            .padding_ms = p.padding_ms,
                                            .minimum_speech_ms = p.minimum_speech_ms,
                                            .minimum_gap_ms = p.minimum_gap_ms,
                                            .transcript = p.transcript,
                                            .duration = p.duration});
  return {std::move(regions), std::move(signals)};
}

// ---- silence candidate records ----

std::optional<Json> silence_candidate_payload(const CandidateArgs& a) {
  if (a.end <= a.start) return std::nullopt;
  const std::int64_t milliseconds = round_to_int((a.end - a.start) * 1000.0);
  const std::string label = std::to_string(milliseconds) + " ms silence";
  const TimelineMatch match = timeline_matches(a.start, a.end, a.transcript);
  const double start = support::round_half_even(a.start, 6);
  const double end = support::round_half_even(a.end, 6);
  Json span{{"start", start},
            {"end", end},
            {"text", label},
            {"matched_unit_ids", match.matched_unit_ids}};
  Json deletion{{"start", start},
                {"end", end},
                {"text", label},
                {"delete_text", label},
                {"matched_unit_ids", match.matched_unit_ids},
                {"diagnostics", Json::array()},
                {"acceptable", true},
                {"selected", true},
                {"score", 1.0},
                {"result_text", nullptr}};
  Json diagnostics = Json::array();
  if (match.timeline_anchor == "gap") diagnostics.push_back("timeline_gap");
  const std::string reason = a.reason && !a.reason->empty()
                                 ? *a.reason
                                 : "Low audio energy for " + std::to_string(milliseconds) + " ms";
  return Json{
      {"id", numbered("silence_", a.index)},
      {"kind", "silence"},
      {"action", "remove"},
      {"segment_ids", match.segment_ids},
      {"matched_unit_ids", match.matched_unit_ids},
      {"ambiguous_match", false},
      {"candidate_spans", Json::array({std::move(span)})},
      {"deletion_candidates", Json::array({std::move(deletion)})},
      {"diagnostics", std::move(diagnostics)},
      {"start", start},
      {"end", end},
      {"text", label},
      {"delete_text", label},
      {"context_before", nullptr},
      {"context_after", nullptr},
      {"keep_text", nullptr},
      {"reason", reason},
      {"confidence", 1.0},
      {"needs_review", false},
      {"timeline_anchor", match.timeline_anchor},
      {"source_signals", a.source_signals},
      {"raw_start", support::round_half_even(a.raw_start, 6)},
      {"raw_end", support::round_half_even(a.raw_end, 6)},
      {"peak_db", a.peak_db ? Json(support::round_half_even(*a.peak_db, 3)) : Json(nullptr)}};
}

bool overlaps_existing_candidate(double start, double end,
                                 const std::vector<const Candidates*>& candidate_groups) {
  for (const Candidates* group : candidate_groups) {
    for (const Json& candidate : *group) {
      const double overlap =
          std::min(end, detected_end(candidate)) - std::max(start, detected_start(candidate));
      if (overlap > 0) return true;
    }
  }
  return false;
}

std::string format_optional_float(std::optional<double> value) {
  return value ? fixed(*value, 1) : "none";
}

// ---- transcript gaps ----

std::vector<Interval> sorted_timeline_intervals(const Json& raw_items) {
  std::vector<Interval> intervals;
  if (!raw_items.is_array()) return intervals;
  for (const Json& item : raw_items) {
    if (!item.is_object()) continue;
    const double start = present_real_or(item, "start", 0.0);
    const double end = present_real_or(item, "end", 0.0);
    if (end <= start) continue;
    intervals.emplace_back(start, end);
  }
  std::stable_sort(intervals.begin(), intervals.end());
  return intervals;
}

std::vector<Interval> transcript_gap_intervals(const Json& transcript) {
  static const Json empty = Json::array();
  auto items = [&transcript](const char* key) -> const Json& {
    return transcript.contains(key) ? transcript[key] : empty;
  };
  std::vector<Interval> units = sorted_timeline_intervals(items("timing_units"));
  if (units.size() >= 2) return units;
  return sorted_timeline_intervals(items("segments"));
}

Json gap_audio_support(const Windows& windows, const Labels* non_speech_labels, double threshold_db,
                       double start, double end) {
  std::vector<std::size_t> indexes;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    if (windows[i].end > start && windows[i].start < end) indexes.push_back(i);
  }
  if (indexes.empty()) {
    return Json{{"supported", false},
                {"non_speech_ratio", 0.0},
                {"longest_non_speech_ms", 0},
                {"peak_db", nullptr},
                {"energy_supported", false}};
  }
  std::size_t non_speech = 0;
  std::size_t run = 0;
  std::size_t longest = 0;
  for (std::size_t i : indexes) {
    const bool label =
        non_speech_labels ? bool((*non_speech_labels).at(i)) : windows[i].rms_db <= threshold_db;
    if (label) {
      ++non_speech;
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  const double ratio = static_cast<double>(non_speech) / static_cast<double>(indexes.size());
  const std::int64_t longest_ms = static_cast<std::int64_t>(longest) * frame_ms_of(windows);
  const std::optional<double> peak = peak_db_for_range(windows, start, end);
  const bool energy_supported = peak && *peak <= threshold_db;
  const bool supported = ratio >= TRANSCRIPT_GAP_MIN_NON_SPEECH_RATIO ||
                         longest_ms >= TRANSCRIPT_GAP_MIN_LONGEST_NON_SPEECH_MS || energy_supported;
  return Json{{"supported", supported},
              {"non_speech_ratio", ratio},
              {"longest_non_speech_ms", longest_ms},
              {"peak_db", optional_number(peak)},
              {"energy_supported", energy_supported}};
}

std::pair<Candidates, Json> transcript_gap_candidates(const GapParams& p) {
  Json diagnostics{{"forced_gap_candidates", 0}, {"rejected_gap_details", Json::array()}};
  Candidates candidates;
  if (!p.transcript || p.transcript->is_null()) return {candidates, diagnostics};
  const std::vector<Interval> intervals = transcript_gap_intervals(*p.transcript);
  if (intervals.size() < 2) return {candidates, diagnostics};
  std::int64_t forced = 0;
  for (std::size_t i = 0; i + 1 < intervals.size(); ++i) {
    const double gap_start = std::max(0.0, intervals[i].second);
    const double gap_end = std::min(p.duration, intervals[i + 1].first);
    if ((gap_end - gap_start) + kSlack < p.minimum_duration) continue;
    if (overlaps_existing_candidate(gap_start, gap_end, {&p.existing_candidates, &candidates})) {
      continue;
    }
    const std::int64_t gap_ms = round_to_int((gap_end - gap_start) * 1000.0);
    const Json support =
        gap_audio_support(p.windows, p.non_speech_labels, p.threshold_db, gap_start, gap_end);
    bool forced_review = false;
    if (p.vad_labels && !support["supported"].get<bool>()) {
      forced_review = gap_ms >= std::max<std::int64_t>(round_to_int(p.minimum_duration * 1000.0),
                                                       TRANSCRIPT_GAP_FORCE_REVIEW_MIN_DURATION_MS);
    }
    const auto [padded_start, padded_end] = padded_range(gap_start, gap_end, p.padding, p.duration);
    const std::string padded_ms =
        std::to_string(round_to_int((padded_end - padded_start) * 1000.0));
    std::optional<Json> candidate = silence_candidate_payload(
        {.start = padded_start,
         .end = padded_end,
         .raw_start = gap_start,
         .raw_end = gap_end,
         .peak_db = peak_db_for_range(p.windows, gap_start, gap_end),
         .transcript = p.transcript,
         .index = static_cast<std::int64_t>(p.existing_candidates.size() + candidates.size() + 1),
         .reason = forced_review
                       ? "Transcript timing gap with weak audio support for " + padded_ms + " ms"
                       : "Transcript timing gap confirmed by transcript alignment for " +
                             padded_ms + " ms",
         .source_signals = {"transcript_gap"}});
    if (!candidate) continue;
    if (forced_review) {
      (*candidate)["needs_review"] = true;
      (*candidate)["diagnostics"].push_back("weak_audio_support");
      ++forced;
    }
    candidates.push_back(std::move(*candidate));
  }
  diagnostics["forced_gap_candidates"] = forced;
  return {candidates, diagnostics};
}

// ---- signal runs ----

std::string signal_reason(std::string_view source_signal) {
  if (source_signal == "vad") return "VAD detected a non-speech region.";
  if (source_signal == "energy") return "Low audio energy detected.";
  return "Detected a likely silence region.";
}

std::pair<Candidates, std::vector<std::string>> signal_silence_candidates(const SignalParams& p) {
  Candidates candidates;
  std::vector<std::string> discarded;
  std::optional<double> current_start;
  double current_end = 0.0;
  double current_peak = p.threshold_db;
  const std::string reason = signal_reason(p.source_signal);
  auto flush = [&] {
    if (!current_start) return;
    const double raw = current_end - *current_start;
    if (raw + kSlack < p.minimum_duration) {
      discarded.push_back(p.source_signal + ":" + fixed(*current_start, 3) + "-" +
                          fixed(current_end, 3) + ":too_short:" + fixed(raw, 3) + "s");
    } else {
      const auto [start, end] = padded_range(*current_start, current_end, p.padding, p.duration);
      std::optional<Json> candidate =
          silence_candidate_payload({.start = start,
                                     .end = end,
                                     .raw_start = *current_start,
                                     .raw_end = current_end,
                                     .peak_db = current_peak,
                                     .transcript = p.transcript,
                                     .index = static_cast<std::int64_t>(candidates.size() + 1),
                                     .reason = reason,
                                     .source_signals = {p.source_signal}});
      if (candidate) candidates.push_back(std::move(*candidate));
    }
    current_start.reset();
    current_end = 0.0;
    current_peak = p.threshold_db;
  };
  for (std::size_t i = 0; i < p.windows.size(); ++i) {
    const FrameWindow& window = p.windows[i];
    if (p.source_labels.at(i)) {
      if (!current_start) {
        current_start = window.start;
        current_peak = window.rms_db;
      }
      current_end = window.end;
      current_peak = std::max(current_peak, window.rms_db);
    } else {
      flush();
    }
  }
  flush();
  return {candidates, discarded};
}

// ---- non-speech evidence within a range ----

Labels merge_short_speech_interruptions(const Labels& labels, double frame_duration_ms,
                                        double tolerance_ms) {
  if (labels.empty()) return {};
  Labels smoothed = labels;
  const std::int64_t tolerance =
      std::max<std::int64_t>(1, round_to_int(tolerance_ms / std::max(1.0, frame_duration_ms)));
  flip_short_inner_runs(smoothed, false, tolerance);
  return smoothed;
}

std::optional<Interval> longest_non_speech_run_within_range(const Windows& windows,
                                                            const Labels& labels, double start,
                                                            double end) {
  std::optional<Interval> longest;
  bool open = false;
  double open_start = 0.0;
  double open_end = 0.0;
  auto close = [&] {
    if (open && (!longest || open_end - open_start > longest->second - longest->first)) {
      longest = Interval{open_start, open_end};
    }
    open = false;
    open_end = 0.0;
  };
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    const double overlap_start = std::max(start, windows[i].start);
    const double overlap_end = std::min(end, windows[i].end);
    if (overlap_end <= overlap_start) {
      close();
      continue;
    }
    if (labels.at(i)) {
      if (!open) {
        open = true;
        open_start = overlap_start;
      }
      open_end = overlap_end;
    } else {
      close();
    }
  }
  close();
  return longest;
}

std::vector<std::string> signals_supporting_range(const Windows& windows, double start, double end,
                                                  const Labels* vad_non_speech_labels,
                                                  const Labels& energy_non_speech_labels) {
  bool vad = false;
  bool energy = false;
  const auto [first, last] = overlapping_window_indices(windows, start, end);
  for (std::size_t i = first; i < last; ++i) {
    if (!(windows[i].end > start && windows[i].start < end)) continue;
    if (vad_non_speech_labels && (*vad_non_speech_labels).at(i)) vad = true;
    if (energy_non_speech_labels.at(i)) energy = true;
  }
  std::vector<std::string> signals;
  if (vad) signals.emplace_back("vad");
  if (energy) signals.emplace_back("energy");
  if (signals.empty()) signals.emplace_back("energy");
  return signals;
}

double percentile(const std::vector<double>& sorted_values, double ratio) {
  if (sorted_values.empty()) return 0.0;
  if (sorted_values.size() == 1) return sorted_values[0];
  const double clamped = std::min(1.0, std::max(0.0, ratio));
  const auto index = round_to_int(static_cast<double>(sorted_values.size() - 1) * clamped);
  return sorted_values[static_cast<std::size_t>(index)];
}

std::optional<RelativeEnergy> relative_energy_non_speech_labels_within_range(
    const Windows& windows, double start, double end, double frame_duration_ms,
    double interrupt_tolerance_ms) {
  auto overlapping = [&windows](double from, double to) {
    std::vector<std::size_t> indexes;
    const auto [first, last] = overlapping_window_indices(windows, from, to);
    for (std::size_t i = first; i < last; ++i) {
      if (windows[i].end > from && windows[i].start < to) indexes.push_back(i);
    }
    return indexes;
  };
  const std::vector<std::size_t> relevant = overlapping(start, end);
  if (relevant.size() <= 2) return std::nullopt;
  const double context = SUSPICIOUS_UNIT_RELATIVE_CONTEXT_MS / 1000.0;
  const double stats_start = std::max(0.0, start - context);
  const double stats_end = end + context;
  std::vector<std::size_t> stats = overlapping(stats_start, stats_end);
  if (stats.size() < relevant.size()) stats = relevant;
  std::vector<double> values;
  values.reserve(stats.size());
  for (std::size_t i : stats) values.push_back(windows[i].rms_db);
  std::sort(values.begin(), values.end());
  const double p20 = percentile(values, 0.2);
  const double p50 = percentile(values, 0.5);
  const double p95 = percentile(values, 0.95);
  const double dynamic_range = p95 - p20;
  const double peak_offset = p95 - p50;
  if (dynamic_range < SUSPICIOUS_UNIT_RELATIVE_MIN_DYNAMIC_RANGE_DB) return std::nullopt;
  if (peak_offset < SUSPICIOUS_UNIT_RELATIVE_MIN_PEAK_OFFSET_DB) return std::nullopt;
  double threshold = std::min(p50 + SUSPICIOUS_UNIT_RELATIVE_MEDIAN_OFFSET_DB,
                              p95 - SUSPICIOUS_UNIT_RELATIVE_PEAK_HEADROOM_DB);
  threshold = std::max(threshold, p20 + SUSPICIOUS_UNIT_RELATIVE_FLOOR_HEADROOM_DB);
  Labels labels(windows.size(), false);
  for (std::size_t i : relevant) labels[i] = windows[i].rms_db <= threshold;
  RelativeEnergy result;
  result.labels =
      merge_short_speech_interruptions(labels, frame_duration_ms, interrupt_tolerance_ms);
  result.threshold_db = threshold;
  result.dynamic_range_db = dynamic_range;
  result.peak_offset_db = peak_offset;
  result.stats_start = stats_start;
  result.stats_end = stats_end;
  return result;
}

// ---- long timed units ----

std::size_t normalized_unit_text_token_count(std::string_view text) {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("[A-Za-z]+(?:'[A-Za-z]+)?|\\d+(?:[.,]\\d+)?|"
                                     "[\\x{4e00}-\\x{9fff}\\x{3040}-\\x{30ff}\\x{ac00}-\\x{d7af}]"),
        0, parse_error, status));
    if (U_FAILURE(status)) throw std::logic_error("token pattern does not compile");
    return compiled;
  }();
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  if (U_FAILURE(status)) throw std::runtime_error("token matcher failed");
  std::size_t count = 0;
  while (matcher->find(status) && U_SUCCESS(status)) ++count;
  return count;
}

Candidates embedded_unit_silence_candidates(const EmbeddedUnitParams& p) {
  Candidates candidates;
  if (!p.transcript || p.transcript->is_null() || p.windows.empty()) return candidates;
  if (!p.transcript->contains("timing_units")) return candidates;
  const Json& units = (*p.transcript)["timing_units"];
  if (!units.is_array()) return candidates;

  const auto frame_ms = static_cast<double>(frame_ms_of(p.windows));
  Labels combined(p.windows.size());
  for (std::size_t i = 0; i < combined.size(); ++i) {
    combined[i] = p.energy_non_speech_labels.at(i) ||
                  (p.vad_non_speech_labels && (*p.vad_non_speech_labels).at(i));
  }
  const Labels smoothed =
      merge_short_speech_interruptions(combined, frame_ms, SUSPICIOUS_UNIT_INTERRUPT_TOLERANCE_MS);
  const std::int64_t minimum_unit_ms = std::max<std::int64_t>(
      SUSPICIOUS_UNIT_MIN_DURATION_MS, p.minimum_duration_ms + SUSPICIOUS_UNIT_MIN_RUN_MS);
  const std::int64_t minimum_run_ms = std::max<std::int64_t>(
      SUSPICIOUS_UNIT_MIN_RUN_MS, round_to_int(static_cast<double>(p.minimum_duration_ms) * 0.6));
  const double context = SUSPICIOUS_UNIT_RELATIVE_CONTEXT_MS / 1000.0;

  for (const Json& unit : units) {
    if (!unit.is_object()) continue;
    const double unit_start = present_real_or(unit, "start", 0.0);
    const double unit_end = present_real_or(unit, "end", 0.0);
    std::string unit_text;
    if (has_value(unit, "text")) {
      unit_text = unit["text"].is_string() ? unit["text"].get<std::string>() : py_str(unit["text"]);
    }
    const std::int64_t unit_ms = round_to_int((unit_end - unit_start) * 1000.0);
    if (unit_end <= unit_start || unit_ms < minimum_unit_ms) continue;
    if (normalized_unit_text_token_count(unit_text) > SUSPICIOUS_UNIT_MAX_TEXT_TOKENS) continue;

    const std::optional<Interval> longest_run =
        longest_non_speech_run_within_range(p.windows, smoothed, unit_start, unit_end);
    const auto [first, last] = overlapping_window_indices(
        p.windows, std::max(0.0, unit_start - context), unit_end + context);
    const Windows nearby(p.windows.begin() + static_cast<std::ptrdiff_t>(first),
                         p.windows.begin() + static_cast<std::ptrdiff_t>(last));
    const std::optional<RelativeEnergy> relative = relative_energy_non_speech_labels_within_range(
        nearby, unit_start, unit_end, frame_ms, SUSPICIOUS_UNIT_INTERRUPT_TOLERANCE_MS);
    std::optional<Interval> relative_run;
    if (relative) {
      relative_run =
          longest_non_speech_run_within_range(nearby, relative->labels, unit_start, unit_end);
    }
    auto length = [](const Interval& run) { return run.second - run.first; };
    const bool use_relative =
        relative_run && (!longest_run || length(*relative_run) - length(*longest_run) > 0.08);
    const std::optional<Interval> chosen = use_relative ? relative_run : longest_run;
    if (!chosen) continue;
    const auto [run_start, run_end] = *chosen;
    const std::int64_t run_ms = round_to_int((run_end - run_start) * 1000.0);
    if (run_ms < minimum_run_ms) continue;
    const auto [padded_start, padded_end] = padded_range(run_start, run_end, p.padding, p.duration);
    std::vector<std::string> signals = signals_supporting_range(
        p.windows, run_start, run_end, p.vad_non_speech_labels, p.energy_non_speech_labels);
    if (use_relative && !contains(signals, "energy")) signals.emplace_back("energy");
    const std::string reason =
        run_ms >= p.minimum_duration_ms
            ? std::string("A long timed unit contains an internal non-speech region.")
            : "A long timed unit contains a likely internal pause (" + std::to_string(run_ms) +
                  " ms), below the current minimum silence threshold.";
    std::optional<Json> candidate =
        silence_candidate_payload({.start = padded_start,
                                   .end = padded_end,
                                   .raw_start = run_start,
                                   .raw_end = run_end,
                                   .peak_db = peak_db_for_range(p.windows, run_start, run_end),
                                   .transcript = p.transcript,
                                   .index = static_cast<std::int64_t>(candidates.size() + 1),
                                   .reason = reason,
                                   .source_signals = signals});
    if (!candidate) continue;
    Json& diagnostics = (*candidate)["diagnostics"];
    diagnostics.push_back("embedded_unit_scan");
    diagnostics.push_back("unit_span:" + fixed(unit_start, 3) + "-" + fixed(unit_end, 3));
    if (use_relative && relative) {
      diagnostics.push_back("relative_energy_scan");
      diagnostics.push_back("relative_energy_threshold_db:" + fixed(relative->threshold_db, 2));
      diagnostics.push_back("relative_energy_dynamic_range_db:" +
                            fixed(relative->dynamic_range_db, 2));
    }
    if (run_ms < p.minimum_duration_ms) (*candidate)["needs_review"] = true;
    candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

// ---- fusion ----

std::string fused_candidate_reason(const std::vector<std::string>& signals,
                                   std::int64_t duration_ms, bool needs_review,
                                   const std::vector<std::string>& diagnostics) {
  const std::string duration = std::to_string(duration_ms);
  const bool gap = contains(signals, "transcript_gap");
  const bool vad = contains(signals, "vad");
  const bool energy = contains(signals, "energy");
  auto only = [&signals](const char* name) { return signals.size() == 1 && signals[0] == name; };
  if (contains(diagnostics, "embedded_unit_scan")) {
    if (needs_review) {
      return "A long timed unit contains a likely internal pause (" + duration +
             " ms), below the current minimum silence threshold.";
    }
    return "A long timed unit contains an internal non-speech region.";
  }
  if (only("energy")) return "Low audio energy detected.";
  if (only("vad")) return "VAD detected a non-speech region.";
  if (only("transcript_gap")) {
    return needs_review
               ? "Transcript timing gap with weak audio support for " + duration + " ms"
               : "Transcript timing gap confirmed by transcript alignment for " + duration + " ms";
  }
  if (vad && energy && gap) return "Transcript timing gap confirmed by VAD and low audio energy.";
  if (vad && energy) return "VAD and low audio energy both indicate a non-speech region.";
  if (gap && vad) return "Transcript timing gap confirmed by VAD.";
  if (gap && energy) return "Transcript timing gap confirmed by low audio energy.";
  return "Multiple signals indicate a non-speech region.";
}

std::optional<Json> merge_silence_candidate_cluster(const Candidates& cluster,
                                                    const Windows& windows, double threshold_db,
                                                    const Json* transcript, std::int64_t index) {
  std::set<std::string> signal_set;
  std::set<std::string> diagnostic_set;
  bool needs_review = false;
  Candidates gap_members;
  Candidates audio_members;
  for (const Json& member : cluster) {
    const std::vector<std::string> signals = texts_of(member, "source_signals");
    signal_set.insert(signals.begin(), signals.end());
    const std::vector<std::string> diagnostics = texts_of(member, "diagnostics");
    diagnostic_set.insert(diagnostics.begin(), diagnostics.end());
    needs_review = needs_review || flag_of(member, "needs_review");
    if (contains(signals, "transcript_gap")) gap_members.push_back(member);
    if (contains(signals, "vad") || contains(signals, "energy")) audio_members.push_back(member);
  }
  const Candidates& range = !gap_members.empty()     ? gap_members
                            : !audio_members.empty() ? audio_members
                                                     : cluster;
  double raw_start = detected_start(range[0]);
  double raw_end = detected_end(range[0]);
  for (const Json& member : range) {
    raw_start = std::min(raw_start, detected_start(member));
    raw_end = std::max(raw_end, detected_end(member));
  }
  double start = real_or(range[0], "start", raw_start);
  double end = real_or(range[0], "end", raw_end);
  for (const Json& member : range) {
    start = std::min(start, real_or(member, "start", raw_start));
    end = std::max(end, real_or(member, "end", raw_end));
  }
  const std::vector<std::string> signals(signal_set.begin(), signal_set.end());
  const std::vector<std::string> diagnostics(diagnostic_set.begin(), diagnostic_set.end());
  const std::optional<double> peak = peak_db_for_range(windows, raw_start, raw_end);
  const bool has_gap = contains(signals, "transcript_gap");
  const bool has_audio = contains(signals, "vad") || contains(signals, "energy");
  const std::int64_t support_count = (has_gap ? 1 : 0) + (contains(signals, "vad") ? 1 : 0) +
                                     (contains(signals, "energy") ? 1 : 0);
  double confidence = 0.85;
  if (support_count >= 2) {
    confidence = 1.0;
  } else if (has_gap) {
    confidence = needs_review ? 0.6 : 0.85;
  }
  const std::int64_t duration_ms = round_to_int((end - start) * 1000.0);
  std::optional<Json> record = silence_candidate_payload(
      {.start = start,
       .end = end,
       .raw_start = raw_start,
       .raw_end = raw_end,
       .peak_db = peak,
       .transcript = transcript,
       .index = index,
       .reason = fused_candidate_reason(signals, duration_ms, needs_review, diagnostics),
       .source_signals = signals});
  if (!record) return std::nullopt;
  Json& fused = *record;
  fused["needs_review"] = needs_review;
  fused["diagnostics"] = diagnostics;
  fused["confidence"] = support::round_half_even(confidence, 4);
  fused["support_count"] = support_count;
  fused["analysis_mode"] = "parallel_fusion";
  fused["audio_supported"] = has_audio;
  fused["peak_db"] = peak ? Json(support::round_half_even(*peak, 3)) : Json(nullptr);
  if (has_gap && support_count >= 2) {
    const Json support = gap_audio_support(windows, nullptr, threshold_db, raw_start, raw_end);
    fused["diagnostics"].push_back("audio_support_ratio:" +
                                   fixed(support["non_speech_ratio"].get<double>(), 2));
  }
  return record;
}

Candidates fuse_silence_candidates(const FusionInputs& in) {
  Candidates raw;
  for (const Candidates* list : {&in.transcript_gap_candidates, &in.vad_candidates,
                                 &in.energy_candidates, &in.embedded_unit_candidates}) {
    raw.insert(raw.end(), list->begin(), list->end());
  }
  if (raw.empty()) return {};
  const double tolerance = SILENCE_FUSION_OVERLAP_TOLERANCE_MS / 1000.0;
  std::vector<std::pair<Interval, const Json*>> sorted;
  sorted.reserve(raw.size());
  for (const Json& candidate : raw) {
    sorted.push_back({{detected_start(candidate), detected_end(candidate)}, &candidate});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Candidates> clusters;
  double cluster_end = 0.0;
  for (const auto& [range, candidate] : sorted) {
    if (clusters.empty() || range.first > cluster_end + tolerance) {
      clusters.push_back({*candidate});
      cluster_end = range.second;
    } else {
      clusters.back().push_back(*candidate);
      cluster_end = std::max(cluster_end, range.second);
    }
  }
  Candidates fused;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    std::optional<Json> merged = merge_silence_candidate_cluster(
        clusters[i], in.windows, in.threshold_db, in.transcript, static_cast<std::int64_t>(i + 1));
    if (merged) fused.push_back(std::move(*merged));
  }
  std::stable_sort(fused.begin(), fused.end(), [](const Json& a, const Json& b) {
    return Interval{to_real(a["start"]), to_real(a["end"])} <
           Interval{to_real(b["start"]), to_real(b["end"])};
  });
  for (std::size_t i = 0; i < fused.size(); ++i) {
    fused[i]["id"] = numbered("silence_", static_cast<std::int64_t>(i + 1));
  }
  return fused;
}

Candidates filter_short_silence_candidates(const Candidates& candidates, double minimum_duration) {
  if (minimum_duration <= 0) return candidates;
  Candidates kept;
  for (const Json& candidate : candidates) {
    if ((offered_end(candidate) - offered_start(candidate)) + kSlack >= minimum_duration) {
      kept.push_back(candidate);
    }
  }
  return kept;
}

// ---- silence detection ----

namespace {

Json empty_audio_diagnostics() {
  const bool available = vad_loaded();
  return Json{
      {"vad_available", available},
      {"vad_used", false},
      {"vad_reason", "empty_audio"},
      {"vad_backend", available ? Json("webrtcvad") : Json(nullptr)},
      {"fallback_mode", "energy"},
      {"candidate_count", 0},
      {"direct_window_candidates", 0},
      {"vad_window_candidates", 0},
      {"energy_window_candidates", 0},
      {"transcript_gap_candidates", 0},
      {"forced_gap_candidates", 0},
      {"vad_aggressiveness", available ? Json(SILENCE_REVIEW_VAD_AGGRESSIVENESS) : Json(nullptr)},
      {"raw_vad_non_speech_windows", 0},
      {"smoothed_non_speech_windows", 0},
      {"speech_interruptions_merged", 0},
      {"short_non_speech_dropped", 0},
      {"energy_override_windows", 0},
      {"candidate_details", Json::array()},
      {"discarded_runs", Json::array()},
      {"rejected_gap_details", Json::array()}};
}

Json member_or_null(const Json& record, const char* key) {
  return record.contains(key) ? record[key] : Json(nullptr);
}

}  // namespace

std::pair<Candidates, Json> detect_silence_windows(const SilenceParams& p) {
  if (p.sample_rate <= 0 || p.samples.empty()) return {Candidates{}, empty_audio_diagnostics()};
  const std::int64_t frame_size = frame_size_for(p.sample_rate, p.frame_duration_ms);
  const double minimum_duration = static_cast<double>(p.minimum_duration_ms) / 1000.0;
  const double padding = static_cast<double>(p.padding_ms) / 1000.0;
  const Windows windows = frame_windows(p.samples, p.sample_rate, frame_size);
  const VadLabels vad = vad_speech_labels(p.samples, p.sample_rate, p.frame_duration_ms, frame_size,
                                          windows.size(), SILENCE_REVIEW_VAD_AGGRESSIVENESS);
  const Labels* vad_labels = vad.labels ? &*vad.labels : nullptr;
  Labels energy(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) energy[i] = windows[i].rms_db <= p.threshold_db;
  const SmoothedLabels smoothed = vad_non_speech_labels(windows, p.frame_duration_ms, vad_labels);
  const Labels* vad_non_speech = smoothed.labels ? &*smoothed.labels : nullptr;

  Json discarded_runs = Json::array();
  const Candidates none;
  auto [gap_candidates, gap_diagnostics] =
      transcript_gap_candidates({.transcript = p.transcript,
                                 .duration = p.duration,
                                 .minimum_duration = minimum_duration,
                                 .padding = padding,
                                 .threshold_db = p.threshold_db,
                                 .windows = windows,
                                 .non_speech_labels = vad_non_speech ? vad_non_speech : &energy,
                                 .vad_labels = vad_labels,
                                 .existing_candidates = none});
  auto signal = [&](const char* name, const Labels& labels) {
    auto [found, discarded] = signal_silence_candidates({.source_signal = name,
                                                         .source_labels = labels,
                                                         .windows = windows,
                                                         .duration = p.duration,
                                                         .minimum_duration = minimum_duration,
                                                         .padding = padding,
                                                         .threshold_db = p.threshold_db,
                                                         .transcript = p.transcript});
    for (auto& line : discarded) discarded_runs.push_back(std::move(line));
    return std::move(found);
  };
  Candidates vad_candidates;
  if (vad_non_speech) vad_candidates = signal("vad", *vad_non_speech);
  const Candidates energy_candidates = signal("energy", energy);
  const Candidates unit_candidates =
      embedded_unit_silence_candidates({.transcript = p.transcript,
                                        .windows = windows,
                                        .vad_non_speech_labels = vad_non_speech,
                                        .energy_non_speech_labels = energy,
                                        .minimum_duration_ms = p.minimum_duration_ms,
                                        .padding = padding,
                                        .duration = p.duration});
  const Candidates fused = fuse_silence_candidates({.transcript_gap_candidates = gap_candidates,
                                                    .vad_candidates = vad_candidates,
                                                    .energy_candidates = energy_candidates,
                                                    .embedded_unit_candidates = unit_candidates,
                                                    .windows = windows,
                                                    .threshold_db = p.threshold_db,
                                                    .transcript = p.transcript});
  Candidates candidates = filter_short_silence_candidates(fused, minimum_duration);

  Json details = Json::array();
  for (const Json& candidate : candidates) {
    std::string joined;
    for (const std::string& name : texts_of(candidate, "source_signals")) {
      joined += (joined.empty() ? "" : "+") + name;
    }
    if (joined.empty()) joined = "unknown";
    details.push_back(joined + ":" + fixed(to_real(candidate["start"]), 3) + "-" +
                      fixed(to_real(candidate["end"]), 3) + ":" + py_str(candidate["reason"]));
  }
  const Json& record = vad.record;
  const Json& smoothing = smoothed.smoothing;
  Json diagnostics{{"vad_available", flag_of(record, "available")},
                   {"vad_used", flag_of(record, "used")},
                   {"vad_reason", member_or_null(record, "reason")},
                   {"vad_backend", member_or_null(record, "backend")},
                   {"fallback_mode", "parallel_fusion"},
                   {"candidate_count", candidates.size()},
                   {"direct_window_candidates",
                    vad_candidates.size() + energy_candidates.size() + unit_candidates.size()},
                   {"vad_window_candidates", vad_candidates.size()},
                   {"energy_window_candidates", energy_candidates.size() + unit_candidates.size()},
                   {"transcript_gap_candidates", gap_candidates.size()},
                   {"forced_gap_candidates", gap_diagnostics["forced_gap_candidates"]},
                   {"vad_aggressiveness", member_or_null(record, "aggressiveness")},
                   {"raw_vad_non_speech_windows", smoothing.at("raw_vad_non_speech_windows")},
                   {"smoothed_non_speech_windows", smoothing.at("smoothed_non_speech_windows")},
                   {"speech_interruptions_merged", smoothing.at("speech_interruptions_merged")},
                   {"short_non_speech_dropped", smoothing.at("short_non_speech_dropped")},
                   {"energy_override_windows", count_true(energy)},
                   {"candidate_details", std::move(details)},
                   {"discarded_runs", std::move(discarded_runs)},
                   {"rejected_gap_details", gap_diagnostics["rejected_gap_details"]}};
  return {std::move(candidates), std::move(diagnostics)};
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
  for (const char* key :
       {"vad_available", "vad_used", "vad_reason", "vad_backend", "vad_aggressiveness",
        "fallback_mode", "candidate_count", "direct_window_candidates", "vad_window_candidates",
        "energy_window_candidates", "transcript_gap_candidates", "forced_gap_candidates",
        "raw_vad_non_speech_windows", "smoothed_non_speech_windows", "speech_interruptions_merged",
        "short_non_speech_dropped", "energy_override_windows"}) {
    line += std::string(" ") + key + "=" + py_str(diagnostics.at(key));
  }
  auto logger = log::get();
  logger->info("{}", line);
  logger->debug(
      "audio_silence_analysis.completed_detail candidate_details={} discarded_runs={} "
      "rejected_gap_details={}",
      py_str(diagnostics.at("candidate_details")), py_str(diagnostics.at("discarded_runs")),
      py_str(diagnostics.at("rejected_gap_details")));

  const std::size_t count = candidates.size();
  Json suggestions = Json::array();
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
