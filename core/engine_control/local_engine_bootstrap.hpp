#pragma once
// First-start installation of the engine environment: the distribution mode, the status the
// start-up screen shows, the install's bootstrap configuration, the installed layout and the
// installer.
//
// The installed environment is a folder below the application data folder that receives the
// engine payload (the engine program and its data) from the install prefix:
//   runtime/<installRootName>/venv                      the environment
//   runtime/<installRootName>/venv/bin/ondara-sidecar   the installed engine
//   runtime/<installRootName>/install.json              the marker
//   runtime/.install-<installRootName>-<ms>             the staging folder of one run
//   logs/local-engine-bootstrap.log                     the log of the last run

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "core/api/errors.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::core {

enum class LocalEngineDistributionMode { bundled, bootstrapDownload };

// "bundled" or "bootstrap-download".
QString rawValue(LocalEngineDistributionMode mode);
// Absent for any other text.
std::optional<LocalEngineDistributionMode> distributionModeFromRawValue(const QString& raw);

enum class LocalEngineBootstrapPhase {
  notRequired,
  checking,
  preparing,
  installing,
  activating,
  ready,
  failed
};

// The case name ("notRequired", "checking", ...).
QString rawValue(LocalEngineBootstrapPhase phase);

struct LocalEngineBootstrapStatus {
  LocalEngineBootstrapStatus(
      LocalEngineDistributionMode mode = LocalEngineDistributionMode::bundled,
      LocalEngineBootstrapPhase phase = LocalEngineBootstrapPhase::notRequired,
      std::optional<double> progress = std::nullopt,
      std::optional<QString> currentActivity = std::nullopt,
      std::optional<QString> errorCode = std::nullopt,
      std::optional<QString> errorMessage = std::nullopt,
      std::optional<QString> recoverySuggestion = std::nullopt)
      : mode(mode),
        phase(phase),
        progress(progress),
        currentActivity(std::move(currentActivity)),
        errorCode(std::move(errorCode)),
        errorMessage(std::move(errorMessage)),
        recoverySuggestion(std::move(recoverySuggestion)) {}

  LocalEngineDistributionMode mode;
  LocalEngineBootstrapPhase phase;
  // Fraction 0.0 to 1.0 of the current phase's work.
  std::optional<double> progress;
  // A plain sentence or an interface-text key, optionally "key::argument".
  std::optional<QString> currentActivity;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  std::optional<QString> recoverySuggestion;

  bool requiresEngineInstall() const {
    return mode == LocalEngineDistributionMode::bootstrapDownload;
  }
  bool isReady() const {
    return !requiresEngineInstall() || phase == LocalEngineBootstrapPhase::ready;
  }
  bool operator==(const LocalEngineBootstrapStatus& other) const = default;
};

// Where the installer finds what the install ships.
struct LocalEngineBundle {
  // <prefix>/share/ondara: holds LocalEngineBootstrap.json and the engine folders.
  QString resourceFolder;
  // The folder whose entries the requirement specifiers name; they are copied into the
  // environment. The install's engine folder <resourceFolder>/Sidecar/payload by default.
  QString payloadFolder;
  AppDistributionChannel channel = AppDistributionChannel::website;

  // The running install: installPrefix() and its information file.
  static LocalEngineBundle main();
};

struct LocalEngineBootstrapConfig {
  LocalEngineDistributionMode mode = LocalEngineDistributionMode::bundled;
  QString resourceRootRelativePath = "Sidecar";
  QString projectRelativePath = "Sidecar/app";
  QString pythonRelativePath = "Sidecar/python";
  QString installRootName = "local-engine";
  QStringList installExtras;
  // Normalized package names the progress estimate counts; taken as they are.
  std::optional<QStringList> installExpectedPackages;
  // Payload entries to install, in order (names relative to the bundle's payload folder).
  std::optional<QStringList> installRequirementSpecifiers;

  bool operator==(const LocalEngineBootstrapConfig& other) const = default;

  static LocalEngineBootstrapConfig builtInDefault() { return {}; }
  // Absent when a required key is missing, a value has the wrong type or the mode is unknown.
  static std::optional<LocalEngineBootstrapConfig> decode(const QByteArray& json);
  // The same keys; the two optional lists only when present.
  QByteArray encode() const;

  // "LocalEngineBootstrap.json" of the bundle's resource folder; the built-in configuration for a
  // store build, an unreadable file or one that does not decode. Never fails.
  static LocalEngineBootstrapConfig load(
      const LocalEngineBundle& bundle = LocalEngineBundle::main());
};

// install.json; every key may be absent on reading.
struct LocalEngineInstallMarker {
  std::optional<QString> mode;
  std::optional<double> installedAt;
  std::optional<QStringList> extras;
  std::optional<QStringList> requirementSpecifiers;

  static std::optional<LocalEngineInstallMarker> decode(const QByteArray& json);
  // Pretty-printed with sorted keys, each present key only.
  QByteArray encode() const;
  // Same mode, same extras and same specifiers in the same order (absent lists count as empty);
  // installedAt is not compared.
  bool matches(const LocalEngineBootstrapConfig& config) const;
};

class LocalEngineBootstrapInstaller {
 public:
  using StatusHandler = std::function<void(const LocalEngineBootstrapStatus&)>;
  using LineHandler = std::function<void(const QString& line)>;
  using Environment = QMap<QString, QString>;

  explicit LocalEngineBootstrapInstaller(
      double activateProgress = 1.0, double progressPublishThreshold = 0.003,
      std::chrono::milliseconds progressPublishInterval = std::chrono::milliseconds(200),
      LocalEngineBundle bundle = LocalEngineBundle::main());
  ~LocalEngineBootstrapInstaller();
  LocalEngineBootstrapInstaller(const LocalEngineBootstrapInstaller&) = delete;
  LocalEngineBootstrapInstaller& operator=(const LocalEngineBootstrapInstaller&) = delete;

  const LocalEngineBundle& bundle() const { return bundle_; }

  // One installation run: checking, then ready when current, else preparing, installing,
  // activating, ready, or failed. Statuses reach `onStatus` on the main thread in order; an output
  // status that arrives after a later phase began is dropped. Throws SidecarUserError, except
  // that a log file or staging folder that cannot be created is thrown as it comes. The blocking
  // work runs on a worker thread; the run cannot be cancelled.
  QCoro::Task<void> ensureInstalled(LocalEngineBootstrapConfig config, bool isMacAppStoreBuild,
                                    StatusHandler onStatus = {});

  // The installed layout, below applicationSupportRoot(). Nothing is checked for existence.
  static QString applicationSupportRoot();
  static QString runtimeFolder();
  static QString installRootURL(const LocalEngineBootstrapConfig& config);
  static QString installedEnvironmentURL(const LocalEngineBootstrapConfig& config);
  // The installed engine program: runtime/<installRootName>/venv/bin/ondara-sidecar.
  static QString installedInterpreterURL(const LocalEngineBootstrapConfig& config);
  static QString installMarkerURL(const LocalEngineBootstrapConfig& config);
  // The first "site-packages" folder below venv/lib; absent when none.
  static std::optional<QString> installedSitePackagesURL(const LocalEngineBootstrapConfig& config);
  static QString logFileURL();
  // The installed engine is an executable file and the marker matches the configuration.
  static bool isInstallCurrent(const LocalEngineBootstrapConfig& config);

  // <resourceFolder>/<projectRelativePath>; absent without a resource folder.
  std::optional<QString> bundledProjectURL(const LocalEngineBootstrapConfig& config) const;

  // Runs `command` (executable path first) in `workingDirectory`, with the application's
  // environment less PYTHON*, DYLD_* and LD_* and then `environment`; blocks until it exits. Every
  // trimmed, non-empty, valid UTF-8 output line is logged ("[stdout] " / "[stderr] ") and passed
  // to `onLine`. A non-zero exit throws "local_engine_bootstrap_install_failed".
  static void runLoggedCommand(const QStringList& command, const QString& workingDirectory,
                               const Environment& environment, const QString& logPath,
                               const LineHandler& onLine = {});
  static void appendLogLine(const QString& line, const QString& logPath);
  static void prepareLogFile(const QString& logPath);
  static void removeStaleStagingDirectories(const QString& runtimeFolder,
                                            const LocalEngineBootstrapConfig& config);
  // A SidecarUserError unchanged; anything else "local_engine_bootstrap_failed".
  static SidecarUserError bootstrapUserError(std::exception_ptr error);

 private:
  struct Run;
  // Steps from the environment command to activation; every failure leaves by exception.
  QCoro::Task<void> installInto(Run& run, QString project, QString logPath);
  // Moves the staging environment and a new marker into place as the live root.
  static void activate(const Run& run);

  double activateProgress_;
  double progressPublishThreshold_;
  std::chrono::milliseconds progressPublishInterval_;
  LocalEngineBundle bundle_;
};

namespace detail {

// The publication decision for command output lines: publish when the activity changed, or when
// the progress rose by more than the threshold and the interval has passed since the last one.
class OutputPublicationGate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Publication {
    double progress;
    std::optional<QString> activity;
  };

  OutputPublicationGate(double threshold, std::chrono::milliseconds interval)
      : threshold_(threshold), interval_(interval) {}

  std::optional<Publication> admit(double candidateProgress, const std::optional<QString>& activity,
                                   TimePoint now);

 private:
  double threshold_;
  std::chrono::milliseconds interval_;
  QString lastActivity_;
  double lastProgress_ = -1.0;
  std::optional<TimePoint> lastPublication_;
};

}  // namespace detail

}  // namespace ondara::core
