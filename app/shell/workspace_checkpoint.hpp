#pragma once
// The workspace checkpoint kept across an update relaunch: the user's unfinished input of the
// speech, voice design, voice clone, voice conversion and transcription workspaces, written to
// "workspace.json" before the update relaunches the application and put back (then deleted) by
// the next launch. Only texts, source file locations, the multi-speaker script and the current
// voice-design draft are kept.

#include <QString>
#include <functional>
#include <stdexcept>

#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// A checkpoint that cannot be written, read or applied.
class WorkspaceCheckpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// <application data>/update-recovery/<application id>/workspace.json
QString updateCheckpointPath();

// Writes the checkpoint of `state` to `path`: the folder is created owner-only (0700), the file
// is replaced atomically and is never readable by others (0600). Throws
// WorkspaceCheckpointError.
void saveWorkspaceForUpdate(const core::SidecarDisplayState& state, const QString& path);

// When a checkpoint exists at `path`: applies it to a copy of `current`, hands the copy to
// `publish` (one assignment) and deletes the file. A checkpoint that cannot be read, decoded or
// applied (format other than 1) throws WorkspaceCheckpointError and stays in place; a failed
// deletion throws after the state was published.
void restoreWorkspaceAfterUpdate(const QString& path, const core::SidecarDisplayState& current,
                                 const std::function<void(core::SidecarDisplayState)>& publish);

}  // namespace ondara::app
