/*
 * Picks the skill's folder by asking the installer about each candidate in turn, so a usable copy
 * on disk wins over the embedded one.
 */
#include "app/agent/agent_skill_bundle.hpp"

#include "core/agent/agent_skill_installer.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::app {

QStringList agentSkillResourceBundleCandidates() {
  return {core::installPrefix() + QStringLiteral("/share/ondara"), QStringLiteral(":/")};
}

QString agentSkillResourceBundle() {
  for (const QString& candidate : agentSkillResourceBundleCandidates()) {
    if (core::OndaraAgentSkillInstaller::bundledSkillDirectory(candidate)) return candidate;
  }
  return QStringLiteral(":/");
}

}  // namespace ondara::app
