#pragma once
// The window's large overlays, each in a module of its own: the new-voice workflow, the model
// library, the voice library and jobs.

#include "app/model_library/model_library_overlay.hpp"
#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/shell/modal_state.hpp"
#include "app/ui_kit/jobs_overlay.hpp"
#include "app/voice_library/voice_library_overlay.hpp"
#include "core/api/model_catalog.hpp"
