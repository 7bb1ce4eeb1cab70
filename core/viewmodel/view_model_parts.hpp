#pragma once
// One workspace part of the application view model, for code that holds the whole view model by
// name only: a screen takes the view model and keeps references to the parts it shows, including
// only their headers. Defined for every part in composition/app_view_model.cpp.

namespace ondara::core {

class AppViewModel;

template <typename Part>
Part& viewModelPart(AppViewModel& viewModel);
template <typename Part>
const Part& viewModelPart(const AppViewModel& viewModel);

}  // namespace ondara::core
