#include "core/viewmodel/initial_state.hpp"

namespace ondara::core {

SidecarDisplayState initialDisplayState(const QUrl& baseURL) {
  SidecarDisplayState state;
  state.phase = SidecarPhase::stopped;
  state.baseURL = baseURL;
  state.voiceDesignLanguage = QStringLiteral("English");
  state.voiceDesignGender = QStringLiteral("Male");
  state.voiceDesignTemperature = 0.9;
  state.voiceDesignTopP = 1.0;
  state.voiceDesignRepetitionPenalty = 1.05;
  state.voiceDesignOriginModelID = QStringLiteral("qwen3-tts-voice-design");
  state.voiceDesignSteps = 16;
  state.voiceDesignCFGScale = 2.0;
  state.voiceCloneLanguage = QStringLiteral("English");
  state.voiceCloneGender = QStringLiteral("Male");
  state.speed = 1.0;
  state.speechTemperature = 0.8;
  state.speechTopP = 0.9;
  state.speechRepetitionPenalty = 1.1;
  state.speechSteps = 16;
  state.speechCFGScale = 2.0;
  state.speechPace = 0.5;
  state.speechExaggeration = 0.5;
  state.selectedTranscriptionModelID = QStringLiteral("qwen3-asr");
  state.transcriptionTimestampGranularity = QStringLiteral("segment");
  state.hasMoreSpeechHistory = true;
  state.hasMoreTranscriptionHistory = true;
  state.preprocessNormalizeSpacing = true;
  state.preprocessFixAbbreviations = true;
  state.preprocessStripReferenceNumbers = false;
  // No playback progress is kept here: the record's own field list has none, and the player's
  // position is published by playbackDisplay (0 at start), which every playback value reaches; a
  // copy in the state would never move.
  return state;
}

}  // namespace ondara::core
