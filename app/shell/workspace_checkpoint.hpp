#pragma once
// Where the workspace checkpoint kept across an update relaunch lives; the view model writes and
// reads it (core/viewmodel/history/update_workspace_checkpoint.hpp).

#include <QString>

namespace ondara::app {

// <application data>/update-recovery/<application id>/workspace.json
QString updateCheckpointPath();

}  // namespace ondara::app
