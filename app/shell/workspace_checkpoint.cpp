/*
 * Joins the application support folder, a fixed subfolder and the bundle identifier into the
 * checkpoint path; a missing or empty identifier gives way to a fixed one.
 */
#include "app/shell/workspace_checkpoint.hpp"

#include "core/platform/app_folders.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::app {

QString updateCheckpointPath() {
  QString identifier = core::AppBundle::main().identifier().value_or(QString());
  if (identifier.isEmpty()) identifier = QStringLiteral("local.ondara.dev");
  return core::appSupportFolder() + QStringLiteral("/update-recovery/") + identifier +
         QStringLiteral("/workspace.json");
}

}  // namespace ondara::app
