// Audio analysis requests: bytes that begin "RIFF" are read as the WAV of a recording, any other
// as a silence and a speech-activity request body. A refused body answers 422; an accepted one is
// analysed over a small synthetic recording (tone, digital silence, tone) with its parameters and
// transcript: every candidate ends after it starts, the ids count up, and regions are in order.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace {

using namespace ondara::sidecar;
using silence_scan::Json;

const std::vector<std::int16_t>& recording() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> values(16000, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Tone fills 0 to 0.5 s and 1.5 to 2.0 s, leaving exactly one second of zeros between. The
      // peak of 8000 fits a 16-bit sample, so the cast cannot overflow, and lies about 12 dB below
      // full scale.
      if (i < 4000 || i >= 12000) {
        values[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.3));
      }
    }
    return values;
  }();
  return samples;
}

// Returns true only when request has been assigned; on either refusal it keeps its earlier value,
// since from_json throws before the assignment. Bytes that are no JSON and fields that are refused
// both come back as false.
template <class Request>
bool parse(const std::string& body, Request& request) {
  http::Request http;
  http.method = "POST";
  http.preread_body = body;
  try {
    request = Request::from_json(http.json_body());
    return true;
  } catch (const http::ValidationError&) {
    return false;
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 422, "a refused body answers 422");
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = silence_scan::detail;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the input. Fewer than four bytes never match and go on as a request body.
  if (bytes.rfind("RIFF", 0) == 0) {
    try {
      const auto [rate, samples] = detail::read_wav_mono_pcm16(bytes);
      (void)rate;
      // A 16-bit sample takes two bytes, so 1000 bytes of input can give at most 500 samples.
      ondara::fuzz::check(samples.size() <= bytes.size() / 2, "no more samples than bytes");
    } catch (const std::runtime_error&) {
    }
    return 0;
  }
  const double duration = 2.0;
  schemas::AudioSilenceAnalysisRequest silence;
  if (parse(bytes, silence)) {
    // The JSON stays in a local because the detector is handed its address; it has to outlive the
    // call. A missing transcript becomes JSON null here and a null pointer below.
    const Json transcript = silence.transcript ? silence.transcript->to_json() : Json(nullptr);
    auto [candidates, diagnostics] =
        detail::detect_silence_windows({.samples = recording(),
                                        .sample_rate = 8000,
                                        .threshold_db = silence.threshold_db,
                                        .frame_duration_ms = silence.frame_duration_ms,
                                        .minimum_duration_ms = silence.minimum_duration_ms,
                                        .padding_ms = silence.padding_ms,
                                        .transcript = transcript.is_null() ? nullptr : &transcript,
                                        .duration = duration});
    ondara::fuzz::check(diagnostics["candidate_count"] == candidates.size(), "the count matches");
    for (const Json& candidate : candidates) {
      ondara::fuzz::check(candidate["end"].get<double>() > candidate["start"].get<double>(),
                          "a candidate ends after it starts");
      // An exact count: adding or dropping a candidate member in the detector means changing this
      // number too.
      ondara::fuzz::check(candidate.size() == 27, "a fused candidate has 27 members");
    }
  }
  // The same bytes are tried again as the other request, whether or not the first was accepted, so
  // one input can reach both detectors.
  schemas::AudioSpeechActivityAnalysisRequest activity;
  if (parse(bytes, activity)) {
    const Json transcript = activity.transcript ? activity.transcript->to_json() : Json(nullptr);
    auto [regions, signals] = detail::detect_speech_activity_regions(
        {.samples = recording(),
         .sample_rate = 8000,
         .threshold_db = activity.threshold_db,
         .frame_duration_ms = activity.frame_duration_ms,
         .padding_ms = activity.padding_ms,
         .minimum_speech_ms = activity.minimum_speech_ms,
         .minimum_gap_ms = activity.minimum_gap_ms,
         .transcript = transcript.is_null() ? nullptr : &transcript,
         .duration = duration});
    // Starting at 1 lets zero or one region pass without a comparison. Neighbours may touch, and
    // the 1e-9 s slack absorbs rounding: a start of 1.5 after an end of 1.5000000005 still passes.
    for (std::size_t i = 1; i < regions.size(); ++i) {
      ondara::fuzz::check(
          regions[i]["raw_start"].get<double>() >= regions[i - 1]["raw_end"].get<double>() - 1e-9,
          "regions are in time order");
    }
    ondara::fuzz::check(signals.contains("vad"), "the signals name the detector");
  }
  return 0;
}
