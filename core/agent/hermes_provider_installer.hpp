#pragma once
// Installs the Hermes speech-provider plug-in by running the packaged script with /bin/bash in
// its own folder: the engine's address and the user's speech and transcription choices on the
// command line, standard input from the null device (a prompt in the script would otherwise
// wait on the application's own input for good) and the output split into lines as it arrives.
// Nothing ends the script: the run lasts until it ends, or until the caller stops waiting.

#include <QString>
#include <QStringList>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

// The user's choices; an empty text means nothing was chosen.
struct HermesProviderInstallDraft {
  QString ttsModelID;
  QString ttsVariantRef;
  QString language;
  QString voiceValue;
  QString sttModelID;
  QString sttVariantRef;
  QString sttLanguage;

  bool operator==(const HermesProviderInstallDraft&) const = default;
};

class HermesProviderInstallError : public std::exception {
 public:
  enum class Code { processFailed, scriptNotFound };
  HermesProviderInstallError(Code code, int status = 0, QString summary = QString());
  Code code() const { return code_; }
  int status() const { return status_; }
  const QString& summary() const { return summary_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Code code_;
  int status_;
  QString summary_;
  std::string text_;
};

namespace hermes_provider {

inline constexpr char failedSummary[] = "Hermes integration install failed.";

// HermesProviderPlugin/installer/install-hermes-provider.sh of the resource folder, when it is
// there.
std::optional<QString> installScript(const QString& resourceFolder);

// `environment` with PATH rebuilt: /opt/homebrew/bin, /usr/local/bin, <home>/.local/bin,
// /usr/bin, /bin, /usr/sbin, /sbin, then the inherited entries, each kept once, empty entries
// dropped. The script gets every other variable unchanged, none added.
Environment hermesInstallerEnvironment(const Environment& environment,
                                       const QString& homeDirectory);

// The script's arguments after its path.
QStringList installerArguments(const QString& baseURL, const std::optional<QString>& ttsModelID,
                               const std::optional<QString>& ttsVariantRef,
                               const std::optional<QString>& ttsLanguage,
                               const std::optional<QString>& sttModelID,
                               const std::optional<QString>& sttVariantRef,
                               const std::optional<QString>& sttLanguage,
                               const std::optional<QString>& voiceValue);

}  // namespace hermes_provider

class ChildProcess;

namespace hermes_provider {

// Lets another thread stop waiting for an install without ending it: detach() lets the script
// that runs go on by itself to its end (its output read to nowhere) and makes its run return at
// once; a run started after it starts no script.
class InstallDetachment {
 public:
  void detach();
  bool isDetached() const;

 private:
  friend class RunningScript;
  mutable std::mutex mutex_;
  bool detached_ = false;
  ChildProcess* child_ = nullptr;
};

struct RunOptions {
  // The script's environment before the PATH rule; the process environment when absent.
  std::optional<Environment> environment;
  QString homeDirectory;  // the user's home when empty
  // Where the caller can stop waiting; none when null.
  InstallDetachment* detachment = nullptr;
};

// Blocks until the script ends; its output lines joined with "\\n" on status 0. Throws
// HermesProviderInstallError (scriptNotFound for a missing script, processFailed for a
// non-zero status, or with status -1 for a detached run), or std::system_error with the
// platform's error when /bin/bash cannot be started.
QString runHermesProviderInstaller(
    const QString& scriptPath, const QString& baseURL, const std::optional<QString>& ttsModelID,
    const std::optional<QString>& ttsVariantRef, const std::optional<QString>& ttsLanguage,
    const std::optional<QString>& sttModelID, const std::optional<QString>& sttVariantRef,
    const std::optional<QString>& sttLanguage, const std::optional<QString>& voiceValue,
    const RunOptions& options = {});

}  // namespace hermes_provider
}  // namespace ondara::core
