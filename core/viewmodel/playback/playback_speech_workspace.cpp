// Every speech result gets an artifact record with a usable path and media type before it is
// stored, played or exported.
#include "core/viewmodel/playback/playback_speech_workspace.hpp"

namespace ondara::core {

SpeechResult PlaybackSpeechWorkspace::normalizedSpeechResult(const SpeechResult& result) {
  SpeechResult normalized = result;
  if (!normalized.artifact.path) normalized.artifact.path = result.audioURL.toLocalFile();
  if (!normalized.artifact.mediaType) normalized.artifact.mediaType = QStringLiteral("audio/wav");
  normalized.artifact.sampleRate.reset();
  return normalized;
}

}  // namespace ondara::core
