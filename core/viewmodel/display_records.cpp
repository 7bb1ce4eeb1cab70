#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

bool SpeechGenerationQueueItem::submissionNeedsConfirmation() const {
  return status == SpeechGenerationQueueStatus::failed &&
         displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks &&
         errorCode == QStringLiteral("speech_job_submission_unknown") && !jobID &&
         pendingScriptSubmission && pendingScriptSubmission->idempotencyKey;
}

bool SpeechGenerationQueueItem::canRetry() const {
  if (status == SpeechGenerationQueueStatus::failed) return true;
  return status == SpeechGenerationQueueStatus::completed &&
         displayMode == SpeechGenerationQueueDisplayMode::scriptBlocks && speechSegments &&
         speechSegments->itemsFailed > 0;
}

const AgentManifestSnippetContext& AgentManifestSnippetContext::productDefaults() {
  static const AgentManifestSnippetContext defaults{
      .speechPath = QStringLiteral("/v1/audio/speech"),
      .speechModel = QStringLiteral("kokoro"),
      .speechVoice = QStringLiteral("af_heart"),
      .speechResponseFormat = QStringLiteral("wav"),
      .speechSampleText = QStringLiteral("Hello from Ondara"),
      .transcribePath = QStringLiteral("/v1/audio/transcriptions"),
      .transcribeModel = QStringLiteral("qwen3-asr"),
      .transcribeResponseFormat = QStringLiteral("json"),
      .voiceSwapPath = QStringLiteral("/v1/jobs/audio/voice-conversion"),
      .voiceSwapModel = QStringLiteral("chatterbox-vc"),
  };
  return defaults;
}

}  // namespace ondara::core
