#pragma once
// What a host hands the voice clone and voice design screens: the new-voice workflow panel or the
// main window. Absent entries are simply not given by that host.

#include <QString>
#include <functional>
#include <optional>

#include "app/shell/shell_state.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::app {

struct VoiceWorkspaceHostActions {
  // The workflow panel's own notice; without it notices go to `showShellNotice`.
  std::function<void(const QString& message, OndaraAppNotice::Style style, double seconds)>
      presentTopNotice;
  // The shell's notice banner (ShellState::showNotice).
  std::function<void(const QString& message, OndaraAppNotice::Style style, double seconds)>
      showShellNotice;
  std::function<void()> openModelLibrary;
  // The workflow panel's nested library, focused on a task (design screen only).
  std::function<void(std::optional<core::ModelLibraryTask> task)> openFocusedModelLibrary;
  // The shell's modal model library (ModalPresentationState::presentModelLibrary), the design
  // screen's fallback without `openFocusedModelLibrary`.
  std::function<void(std::optional<QString> entryID, std::optional<core::ModelLibraryTask> task)>
      presentShellModelLibrary;
  std::function<void()> openJobsAndProgress;
  std::function<void(const QString& voiceID, bool flag)> useVoiceInSpeech;

  // The notice through the panel when it gives one, else through the shell.
  void notify(const QString& message, OndaraAppNotice::Style style, double seconds) const {
    if (presentTopNotice) {
      presentTopNotice(message, style, seconds);
    } else if (showShellNotice) {
      showShellNotice(message, style, seconds);
    }
  }
};

}  // namespace ondara::app
