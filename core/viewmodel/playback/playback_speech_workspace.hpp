#pragma once
// What playback and the exports ask of the speech workspace, and the normalised form of a
// speech result they play and export. The speech part implements it;
// playback reaches it through viewModelPart<PlaybackSpeechWorkspace>.

#include <QString>

#include "core/api/speech_requests.hpp"

namespace ondara::core {

class PlaybackSpeechWorkspace {
 public:
  // The artifact gets the audio file's path and "audio/wav" when it has none; no sample rate.
  static SpeechResult normalizedSpeechResult(const SpeechResult& result);
  // The catalogue entry (any task) has the speed control mode "postprocess_tempo".
  virtual bool shouldUseAppPostProcessedTempo(const QString& modelID) const = 0;
  virtual void finalizePendingSpeechScriptDraftArtifactsIfNeeded() = 0;

 protected:
  ~PlaybackSpeechWorkspace() = default;
};

}  // namespace ondara::core
