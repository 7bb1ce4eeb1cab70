#pragma once
// Audio silence and speech-activity analysis records (filled by the analysis
// operations).

namespace ondara::core {

struct AudioSilenceAnalysisRequestBody {
  bool operator==(const AudioSilenceAnalysisRequestBody&) const = default;
};
struct AudioSpeechActivityAnalysisRequestBody {
  bool operator==(const AudioSpeechActivityAnalysisRequestBody&) const = default;
};
struct AudioSpeechActivityAnalysisResponse {
  bool operator==(const AudioSpeechActivityAnalysisResponse&) const = default;
};

}  // namespace ondara::core
