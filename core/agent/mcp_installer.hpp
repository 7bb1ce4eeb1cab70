#pragma once
// Registers the engine's MCP server as the entry "ondara" in agent tools' configurations, reports
// whether it is there and current, and removes it. Files of other programs are changed only under
// one process-wide lock, only for an entry recognised as this installer's, only when the file did
// not change meanwhile, after a private backup copy beside it, atomically and owner-only.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/agent/agent_skill_targets.hpp"
#include "core/agent/mcp_installer_error.hpp"
#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

enum class OndaraMCPInstallStatus { notInstalled, installed, needsUpdate, conflict, unavailable };

class OndaraMCPInstaller {
 public:
  using Json = nlohmann::json;

  OndaraMCPInstaller(QString homeDirectory, Environment environment,
                     std::optional<QString> configurationDirectory = std::nullopt);

  const QString& homeDirectory() const { return homeDirectory_; }
  const Environment& environment() const { return environment_; }
  const std::optional<QString>& configurationDirectory() const { return configurationDirectory_; }

  // Every target but pi and sharedAgents.
  static bool supports(OndaraAgentSkillTarget target);
  // The target's configuration file; nothing is read.
  QString configURL(OndaraAgentSkillTarget target) const;
  // Never throws: every failure is `unavailable`.
  OndaraMCPInstallStatus status(OndaraAgentSkillTarget target, const QString& launcher,
                                const QString& baseURL) const noexcept;
  // The backup copy of the previous file; none when nothing was written or there was no file.
  std::optional<QString> install(OndaraAgentSkillTarget target, const QString& launcher,
                                 const QString& baseURL) const;
  std::optional<QString> uninstall(OndaraAgentSkillTarget target) const;

  static Json expectedEntry(OndaraAgentSkillTarget target, const QString& launcher,
                            const QString& baseURL);
  static bool isOwnedEntry(const Json& entry);

  // How long one run of the Codex program may take (15 s).
  void setCommandTimeLimit(std::chrono::milliseconds limit) { commandTimeLimit_ = limit; }
  // Runs after the first read of a change and before its change check (tests change files here).
  void setBeforeCommit(std::function<void()> hook) { beforeCommit_ = std::move(hook); }

 private:
  struct Reading {
    QString file;                     // the real file behind any link
    std::optional<QByteArray> bytes;  // none when it does not exist
    std::optional<Json> entry;
  };

  QString environmentFolder(const QString& variable, const QString& defaultComponent) const;
  QString codexFolder() const;
  Reading read(OndaraAgentSkillTarget target) const;
  std::optional<Json> entryIn(OndaraAgentSkillTarget target,
                              const std::optional<QByteArray>& bytes) const;
  std::optional<QString> writeEntry(OndaraAgentSkillTarget target,
                                    const std::optional<Json>& entry) const;
  std::optional<QString> commit(const Reading& reading, const QByteArray& bytes) const;
  void checkUnchanged(const Reading& reading) const;
  std::optional<QString> backUp(const Reading& reading) const;

  // Codex through its own command-line program.
  std::optional<Json> codexEntry() const;
  QByteArray runCodex(const QStringList& arguments) const;
  std::optional<QString> writeCodexEntry(const Reading& reading,
                                         const std::optional<Json>& entry) const;

  QString homeDirectory_;
  Environment environment_;
  std::optional<QString> configurationDirectory_;
  std::chrono::milliseconds commandTimeLimit_{15000};
  std::function<void()> beforeCommit_;
};

}  // namespace ondara::core
