// The conversion model's working half: the generation entry, reference conditioning, source
// tokenization (whole or in overlapping segments), chunked decoding with quiet split points,
// the crossfaded merge and the summary lines.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>

#include "ondara_sidecar/adapters/chatterbox_swap.hpp"

namespace ondara::sidecar::adapters::chatterbox_swap {
namespace {

// Lets callers report progress without testing for a callback first: calling an empty
// std::function throws std::bad_function_call, so an absent one is replaced by the sink that does
// nothing.
ProgressCallback sink_of(const ProgressCallback& progress_callback) {
  return progress_callback ? progress_callback : ProgressCallback(&_noop_progress);
}

void write_line(const std::string& line) { write_event_line(line); }

// ".6f", with "nan" for every NaN (printf writes "-nan" for one with its sign bit set).
std::string six_decimals(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The samples as 32-bit floats in order: a token's energy sums.
std::vector<float> prefix_sums(const Waveform& samples) {
  // One entry longer than the input: cumulative[i] is the energy of the first i samples, so the
  // energy of samples [a, b) is cumulative[b] - cumulative[a]. Samples 1, 2, 3 give 0, 1, 5, 14,
  // and [1, 3) holds 14 - 1 = 13.
  std::vector<float> cumulative(samples.size() + 1, 0.0f);
  float running = 0.0f;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float power = samples[i] * samples[i];
    running += power;
    cumulative[i + 1] = running;
  }
  return cumulative;
}

// When the bounds cross, min_token wins: a minimum of 300 and a maximum of 200 give 300.
// std::clamp has undefined behaviour for such bounds.
std::int64_t clamp_target(std::int64_t target, std::int64_t min_token, std::int64_t max_token) {
  return std::max(min_token, std::min(target, max_token));
}

// Copies columns [start, end) of each row. An end before start gives zero columns, but nothing
// here checks the range against tokens.cols, so callers must pass bounds that lie inside the
// matrix.
TokenMatrix slice_columns(const TokenMatrix& tokens, std::int64_t start, std::int64_t end) {
  TokenMatrix out;
  out.rows = tokens.rows;
  out.cols = std::max<std::int64_t>(0, end - start);
  for (std::int64_t r = 0; r < tokens.rows; ++r) {
    // Values are stored row after row, so row r begins at r * cols.
    const auto row = tokens.values.begin() + r * tokens.cols;
    out.values.insert(out.values.end(), row + start, row + start + out.cols);
  }
  return out;
}

}  // namespace

// Takes over the runtime and shares ownership of both components. The other methods dereference
// the two pointers without a test, so neither may be null.
MLXChatterboxSwapModel::MLXChatterboxSwapModel(MLXChatterboxRuntime runtime,
                                               std::shared_ptr<vc::S3Decoder> s3gen,
                                               std::shared_ptr<vc::S3Tokenizer> s3_tokenizer)
    : _runtime(std::move(runtime)),
      _s3gen(std::move(s3gen)),
      _s3_tokenizer(std::move(s3_tokenizer)) {}

// Loads both recordings, turns the reference into a conditioning dictionary, then converts the
// source with it. Progress climbs on one scale through the called methods: 4 and 5 after the
// loads, 6.5 after the reference, 8 after tokenization and 98 at the end. Cancellation is polled
// between steps only, so a cancel takes effect once the runtime call in progress has returned.
Waveform MLXChatterboxSwapModel::generate(const std::string& audio,
                                          const std::string& target_voice_path,
                                          const ProgressCallback& progress_callback,
                                          const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  _raise_if_canceled(cancellation_checker);
  const Waveform source = _load_audio(audio, CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE);
  progress(4.0);
  _raise_if_canceled(cancellation_checker);
  Waveform reference = _load_audio(target_voice_path, CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE);
  constexpr std::size_t kReferenceSamples =
      std::size_t{CHATTERBOX_SWAP_REFERENCE_SECONDS} * CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE;
  // Only the first 10 seconds of the reference are used, 10 * 24000 = 240000 samples; a shorter
  // recording stays as it is.
  if (reference.size() > kReferenceSamples) reference.resize(kReferenceSamples);
  progress(5.0);
  _raise_if_canceled(cancellation_checker);
  // Rejects empty audio before any tokenizer or decoder work, so the steps below can count on at
  // least one sample in each recording.
  if (source.empty() || reference.empty()) {
    throw std::invalid_argument("source and target audio must be non-empty");
  }
  const vc::RefDict reference_dict =
      _build_reference_dict(reference, progress, cancellation_checker);
  _raise_if_canceled(cancellation_checker);
  Waveform converted =
      _convert_source_audio(source, reference_dict, progress, cancellation_checker);
  _raise_if_canceled(cancellation_checker);
  _log_waveform_summary("converted", converted);
  progress(98.0);
  return converted;
}

// Works with the source at two rates: the tokenizer gets the resampled copy, while the 24 kHz
// original is kept for the chunked path, which looks for quiet split points in it.
Waveform MLXChatterboxSwapModel::_convert_source_audio(
    const Waveform& waveform_24k, const vc::RefDict& reference_dict,
    const ProgressCallback& progress_callback, const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  _raise_if_canceled(cancellation_checker);
  // Declared here because _resample_audio returns a reference either to its input or to this
  // buffer; the buffer must live as long as waveform_16k is read.
  Waveform resampled;
  const Waveform& waveform_16k = _resample_audio(
      waveform_24k, CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE, _runtime.s3_sample_rate, resampled);
  progress(7.0);
  _raise_if_canceled(cancellation_checker);
  const TokenMatrix tokens = _tokenize_source_audio(waveform_16k, progress, cancellation_checker);
  _raise_if_canceled(cancellation_checker);
  _log_token_summary("source", tokens);
  progress(8.0);
  // The limit is 30 s * 25 tokens = 750. Passing it does not yet mean several chunks: from 751 to
  // 1050 tokens the chunked path finds no split point and decodes everything as one chunk.
  if (_speech_token_count(tokens) > CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS) {
    return _convert_speech_tokens_in_chunks(tokens, reference_dict, waveform_24k, progress,
                                            cancellation_checker);
  }
  _raise_if_canceled(cancellation_checker);
  return (*_s3gen)(tokens, reference_dict, true);
}

// A matrix without rows counts as zero tokens, whatever its cols field says.
std::int64_t MLXChatterboxSwapModel::_speech_token_count(const TokenMatrix& speech_tokens) {
  return speech_tokens.rows < 1 ? 0 : speech_tokens.cols;
}

// Cuts the tokens at the split points, decodes each piece with the same reference dictionary, so
// that the voice conditioning does not change between pieces, and joins the results with
// crossfades.
Waveform MLXChatterboxSwapModel::_convert_speech_tokens_in_chunks(
    const TokenMatrix& speech_tokens, const vc::RefDict& reference_dict,
    const Waveform& waveform_24k, const ProgressCallback& progress_callback,
    const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  const std::int64_t token_count = _speech_token_count(speech_tokens);
  const std::vector<std::int64_t> split_points =
      _waveform_guided_token_split_points(waveform_24k, token_count);
  // Neighbouring boundaries form half-open ranges, so no token is lost or decoded twice. With 1500
  // tokens and a split at 740, the boundaries 0, 740, 1500 give chunks [0, 740) and [740, 1500).
  std::vector<std::int64_t> boundaries = {0};
  boundaries.insert(boundaries.end(), split_points.begin(), split_points.end());
  boundaries.push_back(token_count);
  const auto total_chunks = static_cast<std::int64_t>(boundaries.size()) - 1;
  write_line("chatterbox_swap.s3gen_chunked tokens=" + std::to_string(token_count) +
             " chunk_tokens=" + std::to_string(CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS) +
             " chunks=" + std::to_string(total_chunks));
  std::vector<Waveform> chunks;
  for (std::int64_t index = 1; index <= total_chunks; ++index) {
    const std::int64_t start = boundaries[static_cast<std::size_t>(index - 1)];
    const std::int64_t end = boundaries[static_cast<std::size_t>(index)];
    _raise_if_canceled(cancellation_checker);
    const TokenMatrix chunk_tokens = slice_columns(speech_tokens, start, end);
    Waveform chunk = (*_s3gen)(chunk_tokens, reference_dict, true);
    _raise_if_canceled(cancellation_checker);
    chunks.push_back(std::move(chunk));
    // Runs after each chunk rather than once at the end. The test is needed because a runtime
    // without a cache leaves this function empty.
    if (_runtime.clear_cache) _runtime.clear_cache();
    // Maps finished chunks onto 8 to 98: the first of two chunks reports 8 + 0.5 * 90 = 53.
    progress(8.0 +
             std::min(1.0, static_cast<double>(index) / static_cast<double>(total_chunks)) * 90.0);
  }
  return _merge_waveform_chunks(chunks);
}

// Walks forward from the last split, aiming 750 tokens ahead and letting the search move each cut
// to a quiet spot. With 2000 tokens and cuts landing exactly on target, the splits are 750 and
// 1500; the remaining 500 tokens form the last chunk.
std::vector<std::int64_t> MLXChatterboxSwapModel::_waveform_guided_token_split_points(
    const Waveform& waveform_24k, std::int64_t token_count) const {
  const std::int64_t min_chunk_tokens =
      std::int64_t{CHATTERBOX_SWAP_S3GEN_MIN_CHUNK_SECONDS} * CHATTERBOX_SWAP_TOKEN_RATE;
  // 750 + 300 = 1050. Splitting only above this sum leaves room for a last chunk of at least 300
  // tokens (12 s); a remainder of 800 stays whole instead of becoming 750 and a scrap of 50.
  const std::int64_t longest = CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS + min_chunk_tokens;
  std::vector<std::int64_t> split_points;
  if (token_count <= longest) return split_points;
  std::int64_t start_token = 0;
  // The energy table covers the whole waveform, so it is built once and reused for each split. A
  // replacement search takes the waveform itself, and then no table is built.
  const bool use_shared_energy = !quietest_token_near_override;
  std::int64_t sample_count = 0;
  std::vector<float> cumulative;
  if (use_shared_energy)
    std::tie(sample_count, cumulative) = _waveform_cumulative_power(waveform_24k);
  while (token_count - start_token > longest) {
    // The bounds keep 300 tokens on either side of the cut. They cannot cross here: the loop
    // condition leaves more than 1050 tokens, so max_token exceeds min_token by more than 450.
    const std::int64_t target_token = start_token + CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS;
    const std::int64_t min_token = start_token + min_chunk_tokens;
    const std::int64_t max_token = token_count - min_chunk_tokens;
    const std::int64_t split_token =
        use_shared_energy ? _quietest_token_from_cumulative(sample_count, cumulative, target_token,
                                                            min_token, max_token)
                          : _quietest_token_near(waveform_24k, target_token, min_token, max_token);
    // Guards against an endless loop and empty chunks when a split makes no headway; the rest then
    // becomes one chunk. The built-in search returns at least min_token, which is past
    // start_token, so only a replacement can get here.
    if (split_token <= start_token) break;
    split_points.push_back(split_token);
    start_token = split_token;
  }
  return split_points;
}

std::int64_t MLXChatterboxSwapModel::_quietest_token_near(const Waveform& waveform_24k,
                                                          std::int64_t target_token,
                                                          std::int64_t min_token,
                                                          std::int64_t max_token) const {
  if (quietest_token_near_override) {
    return quietest_token_near_override(waveform_24k, target_token, min_token, max_token);
  }
  return _default_quietest_token_near(waveform_24k, target_token, min_token, max_token);
}

std::int64_t MLXChatterboxSwapModel::_default_quietest_token_near(const Waveform& waveform_24k,
                                                                  std::int64_t target_token,
                                                                  std::int64_t min_token,
                                                                  std::int64_t max_token) {
  const std::int64_t search_tokens =
      std::int64_t{CHATTERBOX_SWAP_S3GEN_SPLIT_SEARCH_SECONDS} * CHATTERBOX_SWAP_TOKEN_RATE;
  // Tested before the energy table is built, since building it reads the whole waveform.
  // _quietest_token_from_cumulative repeats the test for callers that bring their own table.
  if (std::max(min_token, target_token - search_tokens) >=
      std::min(max_token, target_token + search_tokens)) {
    return clamp_target(target_token, min_token, max_token);
  }
  const auto [sample_count, cumulative] = _waveform_cumulative_power(waveform_24k);
  return _quietest_token_from_cumulative(sample_count, cumulative, target_token, min_token,
                                         max_token);
}

std::pair<std::int64_t, std::vector<float>> MLXChatterboxSwapModel::_waveform_cumulative_power(
    const Waveform& waveform_24k) {
  // An empty waveform gives an empty table, without even the leading zero, so a caller must check
  // the sample count before indexing.
  if (waveform_24k.empty()) return {0, {}};
  return {static_cast<std::int64_t>(waveform_24k.size()), prefix_sums(waveform_24k)};
}

// Slides an 80 ms window (1920 samples) in 20 ms steps (480 samples) over up to 4 s on each side
// of the target and picks the centre with the lowest mean power. For target 750 with wide bounds
// it scans tokens 650 to 850, samples 624000 to 816000, which makes 401 centres. The prefix sums
// make each window one subtraction, whatever its length.
std::int64_t MLXChatterboxSwapModel::_quietest_token_from_cumulative(
    std::int64_t sample_count, const std::vector<float>& cumulative, std::int64_t target_token,
    std::int64_t min_token, std::int64_t max_token) {
  const std::int64_t search_tokens =
      std::int64_t{CHATTERBOX_SWAP_S3GEN_SPLIT_SEARCH_SECONDS} * CHATTERBOX_SWAP_TOKEN_RATE;
  const std::int64_t lower_token = std::max(min_token, target_token - search_tokens);
  const std::int64_t upper_token = std::min(max_token, target_token + search_tokens);
  const std::int64_t clamped = clamp_target(target_token, min_token, max_token);
  // With no room to search or no audio to measure, the cut falls on the target, moved inside the
  // bounds.
  if (lower_token >= upper_token || sample_count == 0) return clamped;
  const auto ms_samples = [](int ms) {
    return static_cast<std::int64_t>(static_cast<double>(CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE) * ms /
                                     1000.0);
  };
  const std::int64_t window_samples =
      std::max<std::int64_t>(1, ms_samples(CHATTERBOX_SWAP_S3GEN_SPLIT_WINDOW_MS));
  const std::int64_t half_window = std::max<std::int64_t>(1, window_samples / 2);
  const std::int64_t step_samples =
      std::max<std::int64_t>(1, ms_samples(CHATTERBOX_SWAP_S3GEN_SPLIT_STEP_MS));
  const std::int64_t lower_sample = _token_to_sample(lower_token);
  // The token count and the waveform length need not agree exactly, so the scan stops at the last
  // sample; this also keeps the table indexes in range. If the audio ends before the search range
  // begins, the clamped target is used.
  const std::int64_t upper_sample = std::min(sample_count, _token_to_sample(upper_token));
  if (lower_sample >= upper_sample) return clamped;
  // Stays the answer when no window scores. A NaN sample makes every later prefix sum NaN, and a
  // NaN score fails both comparisons below.
  std::int64_t best_token = target_token;
  double best_score = std::numeric_limits<double>::infinity();
  double best_distance = std::numeric_limits<double>::infinity();
  const std::int64_t target_sample = _token_to_sample(target_token);
  for (std::int64_t center = lower_sample; center <= upper_sample; center += step_samples) {
    // Windows are cut at the ends of the waveform. Dividing by the real length, not the nominal
    // one, keeps a cut window from looking quieter than it is.
    const std::int64_t start = std::max<std::int64_t>(0, center - half_window);
    const std::int64_t end = std::min(sample_count, center + half_window);
    if (end <= start) continue;
    const double score = static_cast<double>(cumulative[static_cast<std::size_t>(end)] -
                                             cumulative[static_cast<std::size_t>(start)]) /
                         static_cast<double>(end - start);
    const auto distance = static_cast<double>(std::llabs(center - target_sample));
    // Scores within 1e-12 count as equal, and the centre nearer the target wins. In pure digital
    // silence all scores are 0, so the cut lands on the target rather than at the start of the
    // range. At equal distance the earlier centre stays.
    if (score < best_score || (std::abs(score - best_score) < 1e-12 && distance < best_distance)) {
      best_score = score;
      best_distance = distance;
      best_token = _sample_to_token(center);
    }
  }
  // Clamped once more because best_token may still be the raw target, which nothing above has
  // brought inside the bounds.
  return clamp_target(best_token, min_token, max_token);
}

// One token spans 24000 / 25 = 960 output samples, so token 750 starts at sample 720000.
std::int64_t MLXChatterboxSwapModel::_token_to_sample(std::int64_t token) {
  return static_cast<std::int64_t>(
      std::nearbyint(static_cast<double>(token) / CHATTERBOX_SWAP_TOKEN_RATE *
                     CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE));
}

// The inverse of _token_to_sample, rounded to the nearest token: sample 720100 is 750.1 tokens and
// gives 750.
std::int64_t MLXChatterboxSwapModel::_sample_to_token(std::int64_t sample) {
  return static_cast<std::int64_t>(
      std::nearbyint(static_cast<double>(sample) / CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE *
                     CHATTERBOX_SWAP_TOKEN_RATE));
}

// Joins the chunks in two passes: the first fixes each overlap and the final length, the second
// writes into a buffer of that size. Each full seam blends 50 ms (1200 samples) and shortens the
// result by as much: two chunks of 24000 samples give 46800.
Waveform MLXChatterboxSwapModel::_merge_waveform_chunks(const std::vector<Waveform>& chunks) {
  if (chunks.empty()) return {};
  const auto crossfade_samples =
      static_cast<std::size_t>(static_cast<double>(CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE) *
                               CHATTERBOX_SWAP_S3GEN_CROSSFADE_MS / 1000.0);
  if (chunks.size() == 1) return chunks.front();
  std::size_t total_samples = chunks.front().size();
  std::vector<std::size_t> overlaps;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    // The overlap cannot exceed the audio merged so far or the new chunk, so the unsigned
    // subtractions here and in the second pass never wrap. A chunk of 500 samples after a long one
    // is blended in entirely and adds no length.
    const std::size_t overlap = std::min({crossfade_samples, total_samples, chunks[i].size()});
    overlaps.push_back(overlap);
    total_samples += chunks[i].size() - overlap;
  }
  Waveform merged(total_samples);
  std::copy(chunks.front().begin(), chunks.front().end(), merged.begin());
  std::size_t cursor = chunks.front().size();
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const Waveform& segment = chunks[i];
    const std::size_t overlap = overlaps[i - 1];
    // The weights add up to 1, so where both chunks agree the level stays the same. An overlap of
    // one sample needs its own case because the ramp divides by overlap - 1.
    for (std::size_t k = 0; k < overlap; ++k) {
      // Evenly spaced from 1 to 0 (fade-out) and 0 to 1 (fade-in); one value is 1 and 0.
      const float fade_in =
          overlap == 1
              ? 0.0f
              : static_cast<float>(static_cast<double>(k) / static_cast<double>(overlap - 1));
      const float fade_out = overlap == 1 ? 1.0f : 1.0f - fade_in;
      float& target = merged[cursor - overlap + k];
      target = target * fade_out + segment[k] * fade_in;
    }
    // The samples after the overlap are appended unblended. The cursor marks the end of the audio
    // written so far and retraces the running total of the first pass, so it ends at
    // total_samples.
    std::copy(segment.begin() + static_cast<std::ptrdiff_t>(overlap), segment.end(),
              merged.begin() + static_cast<std::ptrdiff_t>(cursor));
    cursor += segment.size() - overlap;
  }
  return merged;
}

// Ids 5, 3, 5 give "length=3 unique=2 min=3 max=5 preview=5,3,5". The set is sorted, so its two
// ends are the minimum and maximum; the preview keeps the original order and stops after 12 ids.
std::string token_summary_line(std::string_view label, const TokenMatrix& tokens) {
  const std::vector<std::int32_t> ids = tokens.first_row();
  std::string line = "chatterbox_swap.tokens label=" + std::string(label) +
                     " length=" + std::to_string(ids.size());
  const std::set<std::int32_t> unique(ids.begin(), ids.end());
  line += " unique=" + std::to_string(unique.size());
  if (ids.empty()) {
    line += " min=na max=na";
  } else {
    line += " min=" + std::to_string(*unique.begin()) + " max=" + std::to_string(*unique.rbegin());
  }
  line += " preview=";
  for (std::size_t i = 0; i < ids.size() && i < 12; ++i) {
    if (i > 0) line += ',';
    line += std::to_string(ids[i]);
  }
  return line;
}

std::string waveform_summary_line(std::string_view label, const Waveform& waveform) {
  std::string line = "chatterbox_swap.waveform label=" + std::string(label);
  const std::size_t n = waveform.size();
  // Returns before the averages below would divide by zero.
  if (n == 0) return line + " samples=0";
  // The sums run in double precision: a running float sum stops taking small squares once it
  // is large, and minutes of audio then read several percent too quiet.
  double squares = 0.0;
  double absolute = 0.0;
  float peak = 0.0f;
  for (const float x : waveform) {
    squares += static_cast<double>(x) * x;
    absolute += std::abs(x);
    // A NaN sample is the peak: a broken decoder output must show in the line.
    peak = std::isnan(x) || std::isnan(peak) ? NAN : std::max(peak, std::abs(x));
  }
  const auto rms = static_cast<float>(std::sqrt(squares / static_cast<double>(n)));
  const auto mean_abs = static_cast<float>(absolute / static_cast<double>(n));
  // Splits the audio into about 50 windows. The division rounds down, so there can be more: 120
  // samples give windows of 2 and 60 of them. Below 50 samples each window is one sample, and the
  // last window may be shorter than the others.
  const std::size_t w = std::max<std::size_t>(1, n / 50);
  std::vector<double> window_rms;
  for (std::size_t start = 0; start < n; start += w) {
    const std::size_t end = std::min(n, start + w);
    double sum = 0.0;
    for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(waveform[i]) * waveform[i];
    window_rms.push_back(
        static_cast<float>(std::sqrt(sum / static_cast<double>(end - start))));
  }
  // Spread of the window levels around their mean, dividing by the window count. It is near 0 for
  // a steady level and grows as loud and quiet stretches alternate; a single window reports 0.
  double stdev = 0.0;
  if (window_rms.size() >= 2) {
    double mean = 0.0;
    for (const double v : window_rms) mean += v;
    mean /= static_cast<double>(window_rms.size());
    double variance = 0.0;
    for (const double v : window_rms) variance += (v - mean) * (v - mean);
    stdev = std::sqrt(variance / static_cast<double>(window_rms.size()));
  }
  return line + " samples=" + std::to_string(n) + " rms=" + six_decimals(rms) +
         " peak=" + six_decimals(peak) + " mean_abs=" + six_decimals(mean_abs) +
         " window_rms_stdev=" + six_decimals(stdev);
}

void MLXChatterboxSwapModel::_log_token_summary(std::string_view label,
                                                const TokenMatrix& tokens) const {
  write_line(token_summary_line(label, tokens));
}

void MLXChatterboxSwapModel::_log_waveform_summary(std::string_view label,
                                                   const Waveform& waveform) const {
  write_line(waveform_summary_line(label, waveform));
}

// Tokenizes one waveform in a single call and returns the raw output, lengths included, because
// embed_ref needs them along with the tokens.
vc::TokenizerOutput MLXChatterboxSwapModel::_tokenize_audio(const Waveform& waveform) const {
  vc::MelSpectrogram mel = _runtime.log_mel_spectrogram(waveform);
  // A two-dimensional spectrogram gets its extra dimension before the call. The length list has
  // one entry because each call carries one recording.
  if (mel.dims == 2) mel.expand_dims();
  return (*_s3_tokenizer)(mel, {mel.frames});
}

TokenMatrix MLXChatterboxSwapModel::_tokenize_source_audio(
    const Waveform& waveform_16k, const ProgressCallback& progress_callback,
    const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  if (_should_chunk_source_tokenization(waveform_16k)) {
    write_line(
        "chatterbox_swap.source_tokenizer_chunked samples=" + std::to_string(waveform_16k.size()) +
        " max_samples=" + std::to_string(CHATTERBOX_SWAP_TOKENIZER_MAX_SAMPLES));
    return _tokenize_source_audio_in_segments(waveform_16k, progress, cancellation_checker);
  }
  _raise_if_canceled(cancellation_checker);
  const vc::TokenizerOutput output = _tokenize_audio(waveform_16k);
  _raise_if_canceled(cancellation_checker);
  progress(8.0);
  return _sanitize_source_speech_tokens(output.tokens);
}

// The limit is 3000 frames * 160 samples = 480000, or 30 s at 16 kHz. A recording of exactly that
// length is still tokenized whole.
bool MLXChatterboxSwapModel::_should_chunk_source_tokenization(const Waveform& waveform_16k) {
  return waveform_16k.size() > static_cast<std::size_t>(CHATTERBOX_SWAP_TOKENIZER_MAX_SAMPLES);
}

// Tokenizes 30 s segments that start 26 s apart, so neighbours share 4 s, then drops the shared
// part from each later run. A 40 s source (640000 samples) gives [0, 480000) and [416000, 640000):
// at 25 tokens per second 750 and 350 tokens, joined as 750 + 250 = 1000.
TokenMatrix MLXChatterboxSwapModel::_tokenize_source_audio_in_segments(
    const Waveform& waveform_16k, const ProgressCallback& progress_callback,
    const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  const auto total = static_cast<std::int64_t>(waveform_16k.size());
  constexpr std::int64_t length = CHATTERBOX_SWAP_TOKENIZER_MAX_SAMPLES;
  constexpr std::int64_t overlap = CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SAMPLES;
  constexpr std::int64_t step = length - overlap;
  // The expected number of segments, used only to scale progress between 7 and 8. For 640000
  // samples it is 576000 / 416000, rounded up to 2.
  const double expected = std::max(
      1.0, std::ceil(static_cast<double>(std::max<std::int64_t>(total - overlap, 1)) / step));
  std::vector<std::vector<std::int32_t>> runs;
  std::int64_t done = 0;
  for (std::int64_t start = 0; start < total; start += step) {
    _raise_if_canceled(cancellation_checker);
    const std::int64_t end = std::min(start + length, total);
    const Waveform segment(waveform_16k.begin() + start, waveform_16k.begin() + end);
    const TokenMatrix tokens = _tokenize_audio_segment_simple(segment);
    _raise_if_canceled(cancellation_checker);
    ++done;
    progress(7.0 + 1.0 * std::min(static_cast<double>(done) / expected, 1.0));
    runs.push_back(tokens.first_row());
    // Without this stop, a tail already covered could become a segment of its own: with 880000
    // samples the second segment reaches the end, yet the next start, 832000, is still below the
    // total.
    if (end >= total) break;
  }
  constexpr std::size_t drop =
      std::size_t{CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SECONDS} * CHATTERBOX_SWAP_TOKEN_RATE;
  std::vector<std::int32_t> joined;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::vector<std::int32_t>& run = runs[i];
    // The first run is kept whole; later ones lose 4 s * 25 = 100 tokens that the run before
    // already covers. A run of 100 tokens or fewer adds nothing. The runs are already sanitized,
    // so the 100 are counted among the tokens that were kept.
    const std::size_t skip = i == 0 ? 0 : std::min(drop, run.size());
    joined.insert(joined.end(), run.begin() + static_cast<std::ptrdiff_t>(skip), run.end());
  }
  return TokenMatrix::row(std::move(joined));
}

// Uses the tokenizer's quantize_simple where it has one, else its ordinary call, then cuts the
// result to the reported length before sanitizing it.
TokenMatrix MLXChatterboxSwapModel::_tokenize_audio_segment_simple(const Waveform& waveform) const {
  vc::MelSpectrogram mel = _runtime.log_mel_spectrogram(waveform);
  if (mel.dims == 2) mel.expand_dims();
  const std::vector<std::int64_t> lengths = {mel.frames};
  const vc::TokenizerOutput output = _s3_tokenizer->has_quantize_simple()
                                         ? _s3_tokenizer->quantize_simple(mel, lengths)
                                         : (*_s3_tokenizer)(mel, lengths);
  // Calling front() on an empty vector is undefined, so missing lengths end the conversion with an
  // error.
  if (output.token_lengths.empty()) {
    throw std::runtime_error("Chatterbox tokenizer returned no token lengths.");
  }
  // Clamped so that the cut never reads outside the tokens: a length past the last column
  // keeps every column, a negative one none.
  const std::int64_t n =
      std::clamp<std::int64_t>(output.token_lengths.front(), 0, output.tokens.cols);
  return _sanitize_source_speech_tokens(slice_columns(output.tokens, 0, n));
}

// The order matters: the markers are themselves outside the vocabulary, so filtering first would
// remove them and the tokens around the marked span could no longer be told apart.
TokenMatrix MLXChatterboxSwapModel::_sanitize_source_speech_tokens(
    const TokenMatrix& tokens) const {
  return TokenMatrix::row(_filter_vocab(_drop_invalid_tokens(tokens)));
}

// Keeps what lies between the first start marker (id vocab) and the first end marker (id vocab +
// 1). With a vocabulary of 100, the ids 7, 100, 5, 6, 101, 9 give 5, 6.
std::vector<std::int32_t> MLXChatterboxSwapModel::_drop_invalid_tokens(
    const TokenMatrix& tokens) const {
  const std::int64_t vocab = _runtime.speech_vocab_size;
  // The whole array, flattened: a (1, N) matrix gives its N tokens.
  const std::vector<std::int32_t>& flat = tokens.values;
  const auto start_marker = std::find(flat.begin(), flat.end(), vocab);
  const auto end_marker = std::find(flat.begin(), flat.end(), vocab + 1);
  // A missing start marker means from the beginning. A missing end marker leaves end at the array
  // size, so without markers every token is kept. An end marker ahead of the start marker gives an
  // empty result.
  const std::ptrdiff_t start = start_marker == flat.end() ? 0 : (start_marker - flat.begin()) + 1;
  const std::ptrdiff_t end = end_marker - flat.begin();
  if (end <= start) return {};
  return {flat.begin() + start, flat.begin() + end};
}

std::vector<std::int32_t> MLXChatterboxSwapModel::_filter_vocab(
    const std::vector<std::int32_t>& tokens) const {
  std::vector<std::int32_t> kept;
  kept.reserve(tokens.size());
  for (const std::int32_t token : tokens) {
    if (token < _runtime.speech_vocab_size) kept.push_back(token);
  }
  return kept;
}

// Tokenizes the reference at the tokenizer's rate, then passes those tokens to the decoder's
// embed_ref with the 24 kHz waveform. Both must come from the same clip. generate has cut it to 10
// s, well under the tokenizer's 30 s limit, so no segments are needed.
vc::RefDict MLXChatterboxSwapModel::_build_reference_dict(
    const Waveform& waveform_24k, const ProgressCallback& progress_callback,
    const CancellationChecker& cancellation_checker) {
  const ProgressCallback progress = sink_of(progress_callback);
  _raise_if_canceled(cancellation_checker);
  Waveform resampled;
  const Waveform& waveform_16k = _resample_audio(
      waveform_24k, CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE, _runtime.s3_sample_rate, resampled);
  progress(5.5);
  _raise_if_canceled(cancellation_checker);
  const vc::TokenizerOutput reference = _tokenize_audio(waveform_16k);
  _raise_if_canceled(cancellation_checker);
  _log_token_summary("reference", reference.tokens);
  progress(6.0);
  vc::EmbedResult embedded = _s3gen->embed_ref(waveform_24k, CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE,
                                               reference.tokens, reference.token_lengths);
  // get_if gives null when the decoder returned another alternative, which becomes an error here.
  // The pointer refers into `embedded` and is valid only as long as that lives.
  auto* dict = std::get_if<vc::RefDict>(&embedded);
  if (!dict) throw std::invalid_argument("Chatterbox reference embedding must return an object.");
  _raise_if_canceled(cancellation_checker);
  progress(6.5);
  // An entry with fewer than two dimensions also prints "na": a diagnostic line must not fail
  // the conversion or read past the shape.
  const auto second_dim = [&](const char* name) -> std::string {
    const auto it = dict->find(name);
    if (it == dict->end() || it->second.shape.size() < 2) return "na";
    return std::to_string(it->second.shape[1]);
  };
  write_line("chatterbox_swap.reference prompt_token_len=" + second_dim("prompt_token") +
             " prompt_feat_len=" + second_dim("prompt_feat"));
  // The explicit move is needed because *dict is not a local variable by name; a plain return
  // would copy the whole dictionary. It must come after the diagnostic line, which still reads the
  // entries.
  return std::move(*dict);
}

}  // namespace ondara::sidecar::adapters::chatterbox_swap
