#pragma once
// The workspace modules of the main window: their order, raw values, text keys, icons and the
// sidebar section that lists them. A module's raw value is its name.

#include <QList>
#include <QString>
#include <optional>

namespace ondara::app {

enum class ProductShellModule {
  speech,
  voiceDesign,
  voiceClone,
  voiceSwap,
  transcribe,
  history,
  models,
  voices,
  agentAPI,
  settings,
  factoryVoiceStudio
};

// The sidebar section that lists a module; `none` for the modules reached otherwise.
enum class SidebarSection { studio, library, system, none };

// Every module, in declaration order.
const QList<ProductShellModule>& allProductShellModules();
// The modules offered as the start-up workspace: the sidebar's sections in order (studio,
// library, system).
const QList<ProductShellModule>& startupWorkspaceModules();
// The module's name ("voiceSwap"), also its identity in lists.
QString rawValue(ProductShellModule module);
// The module named exactly `raw`; none for a name of no module.
std::optional<ProductShellModule> productShellModule(const QString& raw);
// Interface-text keys of the module's title and tip.
QString titleKey(ProductShellModule module);
QString tipKey(ProductShellModule module);
// The symbol the sidebar draws for the module.
QString iconName(ProductShellModule module);
SidebarSection sidebarSection(ProductShellModule module);
// The section's modules, in sidebar order.
QList<ProductShellModule> sidebarModules(SidebarSection section);

// A module hashes like its raw value.
size_t qHash(ProductShellModule module, size_t seed = 0);

}  // namespace ondara::app
