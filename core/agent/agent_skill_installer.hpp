#pragma once
// The packaged agent skill: where the application keeps it, which version it is, and copying it
// into (and removing it from) an agent tool's skills folder with a local configuration file.
// A new copy is assembled beside the skill folder and moved into place; an earlier copy is moved
// aside first and moved back when the final move fails. Only a folder that is ours (it holds
// "ondara.local.json" or "ondara-skill-version.txt", or SKILL.md has a version line) is ever
// replaced or removed: replacing or removing another one would destroy the user's files.

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/agent/agent_skill_targets.hpp"
#include "core/api/storage_records.hpp"
#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

class OndaraAgentSkillInstallerError : public std::exception {
 public:
  enum class Code {
    agentRuntimeNotFound,
    installDirectoryUnavailable,
    fileOperationFailed,
    bundledSkillNotFound,
  };
  OndaraAgentSkillInstallerError(Code code, QString message,
                                 std::optional<OndaraAgentSkillTarget> target = std::nullopt);
  Code code() const { return code_; }
  // The file system's description of the failure (empty for the other cases).
  const QString& message() const { return message_; }
  const std::optional<OndaraAgentSkillTarget>& target() const { return target_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const OndaraAgentSkillInstallerError& other) const {
    return code_ == other.code_ && message_ == other.message_ && target_ == other.target_;
  }

 private:
  Code code_;
  QString message_;
  std::optional<OndaraAgentSkillTarget> target_;
  std::string text_;
};

// "ondara.local.json" of an installed skill.
struct OndaraAgentSkillLocalConfig {
  QString baseURL;
  QString installedAt;
  QString skillVersion;
  std::optional<qint64> speechLongTextCrossfadeMilliseconds;
  std::optional<qint64> speechLongTextMaxChunkCharacters;
  std::optional<bool> speechLongTextNormalizeAudio;
  std::optional<QString> stateDirectory;

  bool operator==(const OndaraAgentSkillLocalConfig&) const = default;
  // Pretty-printed, keys sorted, "/" written as "\/", a final line feed.
  QByteArray encode() const;
  // Absent when the bytes are no JSON object with the three required texts or a field has the
  // wrong type.
  static std::optional<OndaraAgentSkillLocalConfig> decode(const QByteArray& bytes);
};

struct OndaraAgentSkillInstallStatus {
  OndaraAgentSkillTarget target = OndaraAgentSkillTarget::cursor;
  std::optional<QString> installedVersion;
  QString bundledVersion;

  bool isInstalled() const { return installedVersion.has_value(); }
  bool needsUpdate() const { return installedVersion && *installedVersion != bundledVersion; }
  bool operator==(const OndaraAgentSkillInstallStatus&) const = default;
};

// The file operations an install can fail in; tests replace them.
struct OndaraAgentSkillFileManager {
  // Moves `from` to `to` (both on one file system); the failure's description, or nothing.
  std::function<std::optional<QString>(const QString& from, const QString& to)> moveItem;

  static OndaraAgentSkillFileManager standard();
};

class OndaraAgentSkillInstaller {
 public:
  static constexpr char skillFolderName[] = "ondara";
  static constexpr char localConfigFileName[] = "ondara.local.json";
  static constexpr char versionFileName[] = "ondara-skill-version.txt";
  static constexpr char resourceFolder[] = "AgentSkills/ondara";
  static constexpr char skillFileName[] = "SKILL.md";
  static constexpr char referenceFileName[] = "reference.md";
  static constexpr char versionLinePrefix[] = "ondara-skill-version:";
  static constexpr char fallbackVersion[] = "0.1.0";
  static constexpr char unknownVersion[] = "unknown";
  static constexpr char stagingPrefix[] = ".ondara-skill-staging-";
  static constexpr char backupPrefix[] = ".ondara-skill-backup-";

  // The packaged skill folder of the resource folder `bundle` (a folder path or ":/"), or none.
  static std::optional<QString> bundledSkillDirectory(const QString& bundle);
  // The packaged skill's version; never empty.
  static QString bundledVersion(const QString& bundle);

  static bool isSkillInstalled(const QString& skillDirectory);
  // Whether the folder was written by this installer or is a copy of the packaged skill: it holds
  // the local file, the version file, or a SKILL.md with the version line.
  static bool isOwnSkillDirectory(const QString& skillDirectory);
  static std::optional<QString> installedVersion(const QString& skillDirectory);

  // Never fails.
  static OndaraAgentSkillInstallStatus installStatus(
      OndaraAgentSkillTarget target, const QString& bundle, const QString& homeDirectory,
      const Environment& environment,
      const std::optional<QString>& configurationDirectory = std::nullopt);

  // Throws OndaraAgentSkillInstallerError.
  static void install(
      OndaraAgentSkillTarget target, const QString& baseURL, const QString& bundle,
      const SpeechDefaultsResponse& speechDefaults, const QString& homeDirectory,
      const Environment& environment,
      const std::optional<QString>& configurationDirectory = std::nullopt,
      const OndaraAgentSkillFileManager& fileManager = OndaraAgentSkillFileManager::standard());

  // Removes the target's skill folder when it is an installed skill of ours; throws
  // OndaraAgentSkillInstallerError (fileOperationFailed).
  static void uninstall(OndaraAgentSkillTarget target, const QString& homeDirectory,
                        const Environment& environment,
                        const std::optional<QString>& configurationDirectory = std::nullopt);
};

}  // namespace ondara::core
