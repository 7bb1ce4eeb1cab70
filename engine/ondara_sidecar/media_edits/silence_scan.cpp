#include "ondara_sidecar/media_edits/silence_scan.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/media_edits/silence_scan_detail.hpp"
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
constexpr std::array<std::int64_t, 4> kVadRates{8000, 16000, 32000, 48000};

double level_of(double rms) { return rms <= 1e-9 ? kFloorDb : 20.0 * std::log10(rms); }

const Json& member_list(const Json& transcript, const char* key) {
  static const Json empty = Json::array();
  if (!transcript.contains(key)) return empty;
  const Json& list = transcript[key];
  if (!list.is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return list;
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
