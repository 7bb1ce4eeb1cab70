#pragma once
// Text-AI configuration, connection test, speech-script analysis, transcript edit
// suggestion and voice-name suggestion records (filled by the text-AI operations).

namespace ondara::core {

struct TextaiPrefsResponse {
  bool operator==(const TextaiPrefsResponse&) const = default;
};
struct LLMTestResponse {
  bool operator==(const LLMTestResponse&) const = default;
};
struct SpeechScriptAnalysisResponse {
  bool operator==(const SpeechScriptAnalysisResponse&) const = default;
};
struct TranscriptEditSuggestionResponse {
  bool operator==(const TranscriptEditSuggestionResponse&) const = default;
};
struct VoiceNameSuggestionRequest {
  bool operator==(const VoiceNameSuggestionRequest&) const = default;
};
struct VoiceNameSuggestionResponse {
  bool operator==(const VoiceNameSuggestionResponse&) const = default;
};

}  // namespace ondara::core
