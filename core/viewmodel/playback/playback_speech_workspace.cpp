// Every speech result gets an artifact record with a usable path and media type before it is
// stored, played or exported.
#include "core/viewmodel/playback/playback_speech_workspace.hpp"

namespace ondara::core {

SpeechResult PlaybackSpeechWorkspace::normalizedSpeechResult(const SpeechResult& result) {
  ArtifactSnapshot artifact = result.artifact;
  if (!artifact.path) artifact.path = result.audioURL.toLocalFile();
  if (!artifact.mediaType) artifact.mediaType = QStringLiteral("audio/wav");
  artifact.sampleRate.reset();
  return SpeechResult(result.audioURL, result.requestID, result.modelID, result.voiceID,
                      result.generationSpeed, result.speechJobID, std::move(artifact),
                      result.speechSegments);
}

}  // namespace ondara::core
