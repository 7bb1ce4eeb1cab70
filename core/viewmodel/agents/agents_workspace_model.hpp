#pragma once
// The agent capability manifest; one part of the
// application view model (app_view_model.hpp).

#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

class AgentsWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Request audits and agent manifest (core/viewmodel/agents/request_audits.cpp) --
  QCoro::Task<QString> fetchAgentManifestSlimJSON();
  // The capability list, raw text and snippet values; all cleared on a failure.
  QCoro::Task<void> refreshAgentCapabilityManifest(bool silenceErrors);
};

}  // namespace ondara::core
