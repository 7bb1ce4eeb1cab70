#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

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
