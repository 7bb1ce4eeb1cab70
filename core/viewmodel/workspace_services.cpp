#include "core/viewmodel/workspace_services.hpp"

namespace ondara::core {

QCoro::Task<bool> AudiobookWorkspaceModel::save() { co_return true; }

}  // namespace ondara::core
