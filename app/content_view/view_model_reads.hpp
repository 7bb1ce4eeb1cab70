#pragma once
// The view-model actions the window starts.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// The view-model operations the window starts, as functions so that tests can watch them.
struct ViewModelActions {
  std::function<void()> openDiagnosticsLogs;
  std::function<QCoro::Task<void>(QString voiceAssetID)> useVoiceAssetInSpeechAutomatically;
  std::function<bool()> hasVoiceDesignDraftContent;
  std::function<void()> resetVoiceDesignDraftState;
  std::function<void(std::optional<QString> language)> prepareVoiceDesignForTargetLanguage;
  std::function<void(std::optional<QString> language)> prepareVoiceCloneForTargetLanguage;
  std::function<std::optional<QString>()> resolvedCurrentModeSpeechLanguage;
  std::function<QCoro::Task<void>(QString capabilityID)> installRuntimeCapability;
  std::function<QCoro::Task<void>()> stopVoiceCloneRecording;
  std::function<void(QString voiceAssetID)> selectVoiceSwapVoiceAsset;
  std::function<void(QString speakerID, QString voiceAssetID)> setSpeechScriptSpeakerVoiceAsset;
  std::function<QCoro::Task<void>()> runScheduledAuditRetentionIfDue;
  // Whether a runtime install of the capability is queued, running or paused.
  std::function<bool(const QString& capabilityID)> isRuntimeInstallRunning;

  // The actions over `viewModel`, each its operation of the same name; the logs folder opens in
  // the file browser. A voice-clone language is one of the OmniVoice catalogue, and the current
  // speech language is the selected model's for the mode shown. Once the view model is gone each
  // action does nothing and reads false or none.
  static ViewModelActions of(core::AppViewModel& viewModel);
};

}  // namespace ondara::app
