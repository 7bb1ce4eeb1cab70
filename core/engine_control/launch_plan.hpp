#pragma once
// How the controller launches an engine: the launch plan (program, arguments, working folder,
// extra variables, mode name, recovery suggestion) and the engine's complete environment.
//
// The install prefix stands in for the application bundle: its resource folder is
// <prefix>/share/ondara, the bundled engine folder is <prefix>/share/ondara/Sidecar, and the
// program runs from an installed bundle when <prefix>/share/ondara/Info.json exists. A
// development checkout is the folder holding the top-level CMakeLists.txt and engine/.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "core/engine_control/local_engine_bootstrap.hpp"
#include "core/platform/sandbox_env.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::core {

struct SidecarLaunchPlan {
  QString executableURL;
  QStringList arguments;
  QString mode;
  std::optional<QString> workingDirectoryURL;
  Environment environmentOverrides;
  QString recoverySuggestion;

  bool operator==(const SidecarLaunchPlan&) const = default;
};

// Where the running program lies.
struct BundleLocation {
  QString resourceFolder;
  QString bundlePath;
  QString executablePath;
  bool isAppBundle = false;

  // installPrefix(), its resource folder and the running executable.
  static BundleLocation main();
  // The tree under `prefix` running `executablePath`; an app bundle when it holds the install's
  // information file.
  static BundleLocation at(const QString& prefix, const QString& executablePath);
};

struct LaunchPlanInputs {
  BundleLocation bundle;
  LocalEngineBootstrapConfig config;
  // The controller's repository root, discovered when first needed.
  std::function<std::optional<QString>()> resolveRepositoryRoot;
};

struct EngineEnvironmentInputs {
  // The application's own environment.
  Environment inherited;
  // The port of the controller's base URL.
  int port = 19280;
  BundleLocation bundle;
  LocalEngineBootstrapConfig config;
  AppDistributionChannel channel = AppDistributionChannel::website;
  // The information map of the install (version, build).
  QVariantMap info;
  bool offline = true;
  bool sandboxed = false;

  // The running program's environment, settings and install.
  static EngineEnvironmentInputs current(int port);
};

SidecarLaunchPlan makeSidecarLaunchPlan(const LaunchPlanInputs& inputs);
// The whole environment of the engine process.
Environment makeSidecarEnvironment(const SidecarLaunchPlan& plan,
                                   const EngineEnvironmentInputs& inputs);

// The process environment as a map.
Environment processEnvironment();

// The bundled engine folder: "Sidecar" or "Contents/Resources/Sidecar" in a folder at or above
// one of the bundle's starting points.
std::optional<QString> findBundledEngineFolder(const BundleLocation& bundle);
// The checkout at or above `from`.
std::optional<QString> findRepositoryRoot(const QString& from);
// ONDARA_REPOSITORY_ROOT of `environment` first, then the current folder and the bundle's
// starting points. Searches every time.
std::optional<QString> discoverRepositoryRoot(const BundleLocation& bundle,
                                              const Environment& environment);
// discoverRepositoryRoot of the running program, searched once per program.
std::optional<QString> programRepositoryRoot();
// A "#!" first line must name an executable file; unreadable or other files pass.
bool scriptInterpreterIsUsable(const QString& path);

// The prefixes of `mode`, then the fixed system folders, then the inherited entries; each kept
// once, empty entries dropped.
QString composeSearchPath(const QString& inherited, const QStringList& prefixes);
QStringList executableSearchPrefixes(const QString& mode, const BundleLocation& bundle,
                                     const LocalEngineBootstrapConfig& config);

}  // namespace ondara::core
