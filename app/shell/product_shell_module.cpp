#include "app/shell/product_shell_module.hpp"

#include <array>
#include <utility>

namespace ondara::app {
namespace {

constexpr std::array<std::pair<ProductShellModule, const char*>, 11> kNames{{
    {ProductShellModule::speech, "speech"},
    {ProductShellModule::voiceDesign, "voiceDesign"},
    {ProductShellModule::voiceClone, "voiceClone"},
    {ProductShellModule::voiceSwap, "voiceSwap"},
    {ProductShellModule::transcribe, "transcribe"},
    {ProductShellModule::history, "history"},
    {ProductShellModule::models, "models"},
    {ProductShellModule::voices, "voices"},
    {ProductShellModule::agentAPI, "agentAPI"},
    {ProductShellModule::settings, "settings"},
    {ProductShellModule::factoryVoiceStudio, "factoryVoiceStudio"},
}};

}  // namespace

const QList<ProductShellModule>& allProductShellModules() {
  static const QList<ProductShellModule> modules = [] {
    QList<ProductShellModule> all;
    for (const auto& [module, name] : kNames) all.push_back(module);
    return all;
  }();
  return modules;
}

QString rawValue(ProductShellModule module) {
  for (const auto& [candidate, name] : kNames) {
    if (candidate == module) return QString::fromLatin1(name);
  }
  return QStringLiteral("speech");
}

std::optional<ProductShellModule> productShellModule(const QString& raw) {
  for (const auto& [module, name] : kNames) {
    if (raw == QLatin1String(name)) return module;
  }
  return std::nullopt;
}

QString titleKey(ProductShellModule module) {
  return QStringLiteral("shell.module.%1.title").arg(rawValue(module));
}

QString tipKey(ProductShellModule module) {
  return QStringLiteral("shell.module.%1.tip").arg(rawValue(module));
}

}  // namespace ondara::app
