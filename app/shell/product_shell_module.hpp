#pragma once
// The workspace modules of the main window, in sidebar order. A module's raw value is its name.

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

// Every module, in declaration order.
const QList<ProductShellModule>& allProductShellModules();
// The module's name ("voiceSwap").
QString rawValue(ProductShellModule module);
// The module named `raw`; none for a name of no module.
std::optional<ProductShellModule> productShellModule(const QString& raw);
// Interface-text keys of the module's title and tip ("shell.module.<name>.title" / ".tip").
QString titleKey(ProductShellModule module);
QString tipKey(ProductShellModule module);

}  // namespace ondara::app
