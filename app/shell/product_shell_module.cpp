/*
 * Answers what the window needs to know about a workspace module from one constant table, so that
 * names, text keys, icons and sections each have a single source. Lookups by module index the
 * table directly, while the lookup by name scans it. The sidebar order is not in the table but in
 * three separate lists, which together also form the start-up choices. Nothing here changes after
 * initialization.
 */
#include "app/shell/product_shell_module.hpp"

#include <QHash>
#include <array>

namespace ondara::app {
namespace {

// The strings must stay Latin-1 literals, because the accessors convert them with fromLatin1 and
// the pointers own nothing.
struct ModuleFacts {
  ProductShellModule module;
  const char* raw;
  const char* titleKey;
  const char* tipKey;
  const char* icon;
  SidebarSection section;
};

// Rows must follow the enum's declaration order, because facts() uses the enum value as the index:
// voiceSwap has value 3, so it must be row 3. A row out of place would give one module the texts
// of another.
constexpr std::array<ModuleFacts, 11> kModules{{
    {ProductShellModule::speech, "speech", "shell.speech.title", "shell.speech.tip", "waveform",
     SidebarSection::studio},
    {ProductShellModule::voiceDesign, "voiceDesign", "shell.module.voice_design.title",
     "shell.module.voice_design.tip", "sparkles", SidebarSection::none},
    {ProductShellModule::voiceClone, "voiceClone", "shell.module.voice_clone.title",
     "shell.module.voice_clone.tip", "person.crop.circle.badge.plus", SidebarSection::none},
    {ProductShellModule::voiceSwap, "voiceSwap", "shell.module.voice_swap.title",
     "shell.module.voice_swap.tip", "arrow.left.arrow.right", SidebarSection::studio},
    {ProductShellModule::transcribe, "transcribe", "shell.transcribe.title", "shell.transcribe.tip",
     "text.badge.checkmark", SidebarSection::studio},
    {ProductShellModule::history, "history", "shell.history.title", "shell.history.tip",
     "clock.arrow.circlepath", SidebarSection::library},
    {ProductShellModule::models, "models", "shell.module.models.title", "shell.module.models.tip",
     "shippingbox", SidebarSection::library},
    {ProductShellModule::voices, "voices", "shell.voices.title", "shell.voices.tip",
     "person.wave.2", SidebarSection::library},
    {ProductShellModule::agentAPI, "agentAPI", "shell.module.agent_connect.title",
     "shell.module.agent_connect.tip", "link.badge.plus", SidebarSection::system},
    {ProductShellModule::settings, "settings", "shell.module.settings.title",
     "shell.module.settings.tip", "gearshape", SidebarSection::system},
    {ProductShellModule::factoryVoiceStudio, "factoryVoiceStudio",
     "shell.module.factory_studio.title", "shell.module.factory_studio.tip", "hammer",
     SidebarSection::none},
}};

// Sidebar order inside each section.
const QList<ProductShellModule> kStudio{ProductShellModule::speech, ProductShellModule::transcribe,
                                        ProductShellModule::voiceSwap};
// This order is independent of the table's, where history comes first and voices last.
const QList<ProductShellModule> kLibrary{ProductShellModule::voices, ProductShellModule::models,
                                         ProductShellModule::history};
const QList<ProductShellModule> kSystem{ProductShellModule::agentAPI, ProductShellModule::settings};

// A value outside the enum makes at() throw std::out_of_range instead of reading past the table.
const ModuleFacts& facts(ProductShellModule module) {
  return kModules.at(static_cast<size_t>(module));
}

}  // namespace

const QList<ProductShellModule>& allProductShellModules() {
  static const QList<ProductShellModule> modules = [] {
    QList<ProductShellModule> all;
    for (const auto& entry : kModules) all.push_back(entry.module);
    return all;
  }();
  return modules;
}

const QList<ProductShellModule>& startupWorkspaceModules() {
  // 3 + 3 + 2 modules; the three whose section is `none` are left out.
  static const QList<ProductShellModule> modules = kStudio + kLibrary + kSystem;
  return modules;
}

QString rawValue(ProductShellModule module) { return QString::fromLatin1(facts(module).raw); }

// The comparison is case-sensitive and untrimmed, so "voiceswap" finds nothing.
std::optional<ProductShellModule> productShellModule(const QString& raw) {
  for (const auto& entry : kModules) {
    if (raw == QLatin1String(entry.raw)) return entry.module;
  }
  return std::nullopt;
}

QString titleKey(ProductShellModule module) { return QString::fromLatin1(facts(module).titleKey); }

QString tipKey(ProductShellModule module) { return QString::fromLatin1(facts(module).tipKey); }

QString iconName(ProductShellModule module) { return QString::fromLatin1(facts(module).icon); }

SidebarSection sidebarSection(ProductShellModule module) { return facts(module).section; }

// A section set in the table does not list a module by itself: the named sections return the fixed
// lists, so both must change together. Only `none` is collected from the table, in its row order.
QList<ProductShellModule> sidebarModules(SidebarSection section) {
  switch (section) {
    case SidebarSection::studio:
      return kStudio;
    case SidebarSection::library:
      return kLibrary;
    case SidebarSection::system:
      return kSystem;
    case SidebarSection::none:
      break;
  }
  QList<ProductShellModule> rest;
  for (const auto& entry : kModules) {
    if (entry.section == SidebarSection::none) rest.push_back(entry.module);
  }
  return rest;
}

// The leading :: selects Qt's overload for QString rather than this function.
size_t qHash(ProductShellModule module, size_t seed) { return ::qHash(rawValue(module), seed); }

}  // namespace ondara::app
