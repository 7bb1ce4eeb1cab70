#pragma once
// The model library's use of a variant: the view-model selections that make it the model and
// variant of its entry's task.

#include <QString>

#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// Runs the task's selections in order; the local text-AI variant is chosen by a task that is not
// awaited.
void useLibraryVariant(core::AppViewModel& viewModel, const core::ModelLibraryEntry& entry,
                       const QString& modelRef);

}  // namespace ondara::app
