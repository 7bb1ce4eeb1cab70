#pragma once
// Speech requests and results (filled by the speech operations).

namespace ondara::core {

struct SpeechGenerationRequest {
  bool operator==(const SpeechGenerationRequest&) const = default;
};
struct SpeechSegmentsRequest {
  bool operator==(const SpeechSegmentsRequest&) const = default;
};
struct SpeechResult {
  bool operator==(const SpeechResult&) const = default;
};
struct SpeechSegmentResult {
  bool operator==(const SpeechSegmentResult&) const = default;
};

}  // namespace ondara::core
