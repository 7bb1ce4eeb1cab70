#pragma once
// Catalogue entries for the model library's tests.

#include <QString>

#include "core/api/model_catalog.hpp"

namespace ondara::app::test {

// An available model of `task` without variants, named by its id.
inline core::TTSModelOption taskOption(const char* id, core::ModelLibraryTask task) {
  core::TTSModelOption model;
  model.id = QString::fromLatin1(id);
  model.task = task;
  model.displayName = model.id;
  model.status = core::ModelStatus::available;
  return model;
}

}  // namespace ondara::app::test
