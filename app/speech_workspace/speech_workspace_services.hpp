#pragma once
// The view-model operations the speech workspace calls, gathered in one table so the screen's
// panels share one road to the view model and tests can watch the calls.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

#include "core/support/cancel.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

struct SpeechWorkspaceServices {
  std::function<void(const QString&)> setInputText;
  std::function<void(const QString&)> setSpeechInstructions;
  std::function<void()> submitCurrentSpeechGenerationToQueue;
  // The selected speech model and variant can generate now.
  std::function<bool()> selectedModelIsAvailable;
  std::function<bool()> selectedModelSupportsInstructions;

  std::function<void(const core::SpeechResult&)> playSpeechGeneration;
  std::function<void()> pausePlayback;
  // The shared player plays this generation now.
  std::function<bool(const core::SpeechResult&)> isPlayingSpeechGeneration;
  std::function<bool(const core::SpeechSegmentResultItem&, const core::SpeechSegmentResult&)>
      isPlayingSpeechSegment;
  std::function<void(const core::SpeechSegmentResultItem&, const core::SpeechSegmentResult&,
                     const QString& title)>
      playSpeechSegment;
  std::function<void(const QString& path, const QString& title, bool loadsWaveform)>
      toggleAudioArtifact;
  std::function<bool(const QString& path)> isPlayingAudioArtifact;
  std::function<void()> exportCurrentAudio;
  std::function<void()> clearCurrentSpeech;
  std::function<QCoro::Task<void>()> cancelSpeechGeneration;
  std::function<QCoro::Task<void>()> cancelSpeechSegmentsGeneration;

  // Segment regeneration.
  std::function<bool(const QString& modelID, const std::optional<QString>& modelRef)>
      shouldUseDirectSpeechGeneration;
  // One generation without history and without keeping the artifact, no streamed preview.
  std::function<QCoro::Task<core::SpeechResult>(core::SpeechGenerationRequestSnapshot request,
                                                core::SpeechTextCleanupBody textCleanup,
                                                bool preferDirect, core::CancelToken token)>
      generateSegmentRegeneration;
  std::function<QCoro::Task<std::optional<core::SpeechSegmentResult>>(
      std::optional<core::SpeechSegmentResult> segments, QString segmentID,
      core::SpeechResult result, core::SpeechSegmentItemRequestSnapshot request)>
      replaceSpeechSegment;
  std::function<QCoro::Task<std::optional<core::SpeechSegmentResult>>(
      core::SpeechSegmentResult segments)>
      persistSpeechSegmentReplacement;

  // The table over the view model's own operations.
  static SpeechWorkspaceServices of(core::AppViewModel& viewModel);
};

}  // namespace ondara::app
