#pragma once
// The speech-recognition engine contract: the request and result records every recognition
// engine takes and gives, where a time came from, and the WAVE measurement the engines share.
//
// Records are immutable values: every field is const, so a changed record is a new one built
// with fields replaced, and an engine receives them as const references. Required fields are
// constructor arguments; the optional ones come in an options aggregate that names them
// (`STTRequest(audio, "m", {.language = "en"})`). An absent value is distinct from an empty text,
// an empty list or zero.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/callbacks.hpp"
#include "ondara_sidecar/support/ordered_map.hpp"

namespace ondara::sidecar::adapters {

// The optional fields of STTRequest, in field order.
struct STTRequestOptions {
  const std::optional<std::string> model_ref{};  // absent: the model's default variant
  const std::optional<std::string> language{};   // absent: the engine detects it
  // "segment" (segment times only) or "unit" (also the times of words or characters).
  const std::string timestamp_granularity = "segment";
  const CancellationChecker cancellation_checker{};
  const ProgressCallback progress_callback{};

  bool operator==(const STTRequestOptions&) const = default;
};

// One transcription request.
struct STTRequest : STTRequestOptions {
  const std::string audio;  // the complete bytes of a WAVE file
  const std::string model;

  STTRequest(std::string audio, std::string model, STTRequestOptions options = {})
      : STTRequestOptions(std::move(options)), audio(std::move(audio)), model(std::move(model)) {}

  bool operator==(const STTRequest&) const = default;
};

// Where a time came from. As text: "model" (the recognition model or its aligner), "estimated"
// (computed by the engine) or "mixed" (parts with different origins).
enum class TimingOrigin { model, estimated, mixed };

std::string_view to_string(TimingOrigin origin);
// The origin a text names exactly; absent for any other text.
std::optional<TimingOrigin> parse_timing_origin(std::string_view text);

template <class BasicJson>
void to_json(BasicJson& json, TimingOrigin origin) {
  json = std::string(to_string(origin));
}

// The optional fields of TranscriptSegment, in field order.
struct TranscriptSegmentOptions {
  const std::optional<std::string> speaker{};
  const std::optional<double> confidence{};
  const std::optional<TimingOrigin> timing_origin{};  // absent when the engine does not say

  bool operator==(const TranscriptSegmentOptions&) const = default;
};

// One timed piece of a transcript; also one timing unit (word or character). Times are seconds
// from the start of the audio.
struct TranscriptSegment : TranscriptSegmentOptions {
  const std::int64_t id;
  const double start;
  const double end;
  const std::string text;

  TranscriptSegment(std::int64_t id, double start, double end, std::string text,
                    TranscriptSegmentOptions options = {})
      : TranscriptSegmentOptions(std::move(options)),
        id(id),
        start(start),
        end(end),
        text(std::move(text)) {}

  bool operator==(const TranscriptSegment&) const = default;
};

namespace detail {

// The set of distinct origins seen, an absent one counting as a value of its own.
class TimingOriginSet {
 public:
  void add(const std::optional<TimingOrigin>& origin);
  // {"model"} -> "model"; {"estimated"} -> "estimated"; any set holding "estimated" or "mixed"
  // -> "mixed"; anything else (empty, absent entries with "model") -> absent.
  std::optional<TimingOrigin> merged() const;

 private:
  unsigned seen_ = 0;
};

}  // namespace detail

template <class Origins>
concept TimingOriginRange = std::ranges::input_range<Origins> &&
    std::convertible_to<std::ranges::range_reference_t<Origins>, std::optional<TimingOrigin>>;

// The origin of an item from the origins of its parts; the input is read once.
template <TimingOriginRange Origins>
std::optional<TimingOrigin> merge_timing_origins(Origins&& origins) {
  detail::TimingOriginSet set;
  for (auto&& origin : origins) set.add(origin);
  return set.merged();
}

inline std::optional<TimingOrigin> merge_timing_origins(
    std::initializer_list<std::optional<TimingOrigin>> origins) {
  detail::TimingOriginSet set;
  for (const auto& origin : origins) set.add(origin);
  return set.merged();
}

// The optional fields of TranscriptResult, in field order.
struct TranscriptResultOptions {
  const std::optional<std::vector<TranscriptSegment>> timing_units{};
  const std::optional<std::string> timestamp_source{};
  // "segment" or "unit" as the engine reports it; absent when it does not say.
  const std::optional<std::string> timestamp_granularity{};

  bool operator==(const TranscriptResultOptions&) const = default;
};

// The outcome of one transcription. `language` must be given, absent or not.
struct TranscriptResult : TranscriptResultOptions {
  const std::string text;
  const std::optional<std::string> language;
  const double duration;  // seconds
  const std::string model;
  const std::vector<TranscriptSegment> segments;  // in time order

  TranscriptResult(std::string text, std::optional<std::string> language, double duration,
                   std::string model, std::vector<TranscriptSegment> segments,
                   TranscriptResultOptions options = {})
      : TranscriptResultOptions(std::move(options)),
        text(std::move(text)),
        language(std::move(language)),
        duration(duration),
        model(std::move(model)),
        segments(std::move(segments)) {}

  bool operator==(const TranscriptResult&) const = default;
};

// One speech-recognition engine.
class STTAdapter {
 public:
  virtual ~STTAdapter() = default;
  STTAdapter(const STTAdapter&) = delete;
  STTAdapter& operator=(const STTAdapter&) = delete;

  // The engine's identifier.
  const std::string& id() const { return id_; }

  // Transcribes the whole audio; blocks until done. Reports progress and honours cancellation
  // through the request's callbacks where the engine supports them. Failures are OndaraError.
  virtual TranscriptResult transcribe(const STTRequest& request) = 0;

 protected:
  explicit STTAdapter(std::string id) : id_(std::move(id)) {}

 private:
  std::string id_;
};

// Model id -> adapter, in the order the entries were stored.
using STTAdapters = support::OrderedMap<std::string, std::shared_ptr<STTAdapter>>;

// The duration in seconds of a RIFF WAVE file of integer PCM given as bytes. Every rejection is
// OndaraError "invalid_audio" (400) with the reading failure nested as its cause.
double wav_duration(std::string_view audio);

}  // namespace ondara::sidecar::adapters
