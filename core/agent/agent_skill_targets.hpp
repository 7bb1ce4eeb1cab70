#pragma once
// The agent tools the application installs its skill into and registers its MCP server with:
// their names, skills folders and whether each is present on this computer.

#include <QList>
#include <QString>
#include <optional>

#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

enum class OndaraAgentSkillTarget {
  cursor,
  claudeCode,
  codex,
  openCode,
  openClaw,
  hermesAgent,
  pi,
  sharedAgents,
};

namespace agent_targets {

const QList<OndaraAgentSkillTarget>& allCases();
const QList<OndaraAgentSkillTarget>& installDisplayOrder();
const QList<OndaraAgentSkillTarget>& sharedInstallTargets();
const QList<OndaraAgentSkillTarget>& primaryInstallTargets();
const QList<OndaraAgentSkillTarget>& codingInstallTargets();
const QList<OndaraAgentSkillTarget>& sharedSkillsConsumers();

QString rawValue(OndaraAgentSkillTarget target);
// The target whose raw value is exactly `raw`.
std::optional<OndaraAgentSkillTarget> fromRawValue(const QString& raw);
QString displayName(OndaraAgentSkillTarget target);
QString logoResourceBasename(OndaraAgentSkillTarget target);
QString logoResourceExtension(OndaraAgentSkillTarget target);
QString skillsRootDirectoryName(OndaraAgentSkillTarget target);
std::optional<QString> skillsPathNote(OndaraAgentSkillTarget target);

// Whether a granted configuration folder replaces the target's own folder (Cursor and Hermes).
bool supportsConfigurationDirectory(OndaraAgentSkillTarget target);

// The target's skills folder (it need not exist). `configurationDirectory` counts only where
// supportsConfigurationDirectory() holds. A "~" in CODEX_HOME is the current user's own home.
QString skillsRootDirectory(OndaraAgentSkillTarget target, const QString& homeDirectory,
                            const Environment& environment,
                            const std::optional<QString>& configurationDirectory = std::nullopt);
// The skills folder with the skill's own folder "ondara".
QString destinationDirectory(OndaraAgentSkillTarget target, const QString& homeDirectory,
                             const Environment& environment,
                             const std::optional<QString>& configurationDirectory = std::nullopt);

// Whether the agent tool looks installed: its desktop entry, its command in /usr/local/bin,
// ~/.local/bin or the environment's PATH, or a non-empty folder of its own. The desktop entries,
// ~/.local/bin and a "~" in CODEX_HOME are the current user's own home's; the tools' folders
// are in `homeDirectory`.
bool isRuntimeInstalled(OndaraAgentSkillTarget target, const QString& homeDirectory,
                        const Environment& environment,
                        const std::optional<QString>& configurationDirectory = std::nullopt,
                        bool includeApplicationBundleChecks = true);

}  // namespace agent_targets
}  // namespace ondara::core
