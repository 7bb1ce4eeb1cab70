#pragma once
// The shell operations the root view hands to its workspaces and overlays. An empty function is
// an absent action.

#include <QString>
#include <functional>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"

namespace ondara::app {

// The speech workspace's mode.
enum class SpeechMode { single, script, audiobook };

struct WorkspaceActions {
  std::function<void()> openModelLibrary;
  std::function<void()> openJobsAndProgress;
  std::function<void(const QString& message, OndaraAppNotice::Style style,
                     std::optional<double> duration)>
      presentNotice;
  std::function<void(const QString& text)> copyToPasteboard;
  std::function<void(SpeechMode mode)> speechModeDidChange;
  std::function<void()> toggleAudiobookSettingsInspector;
  // A voice asset id and a flag the shell does not use.
  std::function<void(const QString& voiceAssetID, bool flag)> useVoiceInSpeech;
  std::function<void(ProductShellModule module)> selectModule;
  std::function<void(OndaraSettingsSection section)> openSettings;
  std::function<void()> openSpeechFromHistory;
  std::function<void()> openVoiceSwapModelLibrary;
  std::function<void(VoiceLibraryEntryContext context)> openVoiceLibrary;
  std::function<void()> openNewVoiceDesign;
  std::function<void()> openNewVoiceClone;
  // Shows the detail card of a model library entry over the window.
  std::function<void(const QString& entryID)> openModelLibraryDetail;
};

}  // namespace ondara::app
