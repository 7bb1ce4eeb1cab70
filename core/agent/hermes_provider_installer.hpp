#pragma once
// Installs the Hermes speech-provider plug-in by running the packaged script with /bin/bash in
// its own folder: the engine's address and the user's speech and transcription choices on the
// command line, standard input from the null device (a prompt in the script would otherwise
// wait on the application's own input for good), the output split into lines as it arrives,
// and a time limit after which the script is ended.

#include <QString>
#include <QStringList>
#include <chrono>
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
inline constexpr char timedOutSummary[] = "Hermes integration install timed out.";
// A script that never ends would keep the install running for good; ten minutes is far beyond a
// real install, and the script then gets the failure it would have had.
inline constexpr std::chrono::minutes defaultTimeLimit{10};
inline constexpr std::chrono::seconds terminationGrace{5};

// HermesProviderPlugin/installer/install-hermes-provider.sh of the resource folder, when it is
// there.
std::optional<QString> installScript(const QString& resourceFolder);

// `environment` with PATH rebuilt: /usr/local/bin, <home>/.local/bin, /usr/bin, /bin, /usr/sbin,
// /sbin, then the inherited entries, each kept once, empty entries dropped. (Homebrew's
// /opt/homebrew/bin exists only on other systems; on Linux its tools sit in the folders above.)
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

// Lets another thread end an install: cancel() ends the script that runs (SIGTERM to its
// process group, SIGKILL after the grace period) and returns once it is reaped; a run started
// after it fails at once.
class InstallCancellation {
 public:
  void cancel();
  bool isCancelled() const;

 private:
  friend class RunningScript;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  ChildProcess* child_ = nullptr;
  std::chrono::milliseconds grace_{0};
};

struct RunOptions {
  // The script's environment before the PATH rule; the process environment when absent.
  std::optional<Environment> environment;
  QString homeDirectory;  // the user's home when empty
  std::chrono::milliseconds timeLimit = defaultTimeLimit;
  std::chrono::milliseconds grace = terminationGrace;
  // Where the run can be ended early; none when null.
  InstallCancellation* cancellation = nullptr;
};

// Blocks until the script ends; its output lines joined with "\\n" on status 0. Throws
// HermesProviderInstallError (scriptNotFound for a missing script, processFailed for a
// non-zero status, the time limit or a cancellation), or std::system_error with the platform's
// error when /bin/bash cannot be started.
QString runHermesProviderInstaller(
    const QString& scriptPath, const QString& baseURL, const std::optional<QString>& ttsModelID,
    const std::optional<QString>& ttsVariantRef, const std::optional<QString>& ttsLanguage,
    const std::optional<QString>& sttModelID, const std::optional<QString>& sttVariantRef,
    const std::optional<QString>& sttLanguage, const std::optional<QString>& voiceValue,
    const RunOptions& options = {});

}  // namespace hermes_provider
}  // namespace ondara::core
