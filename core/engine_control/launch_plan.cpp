/*
 * Decides which engine program to start and builds the environment it starts with.
 * makeSidecarLaunchPlan picks a plan from the distribution mode and from what is on disk: a
 * downloaded install, the engine shipped in the bundle, or a checkout. Where a bootstrap or
 * packaged install lacks its engine, the plan runs a program that just fails, and its mode and
 * suggestion say why. makeSidecarEnvironment takes the finished plan, because the plan's mode
 * selects the PATH prefixes and its overrides are laid over the computed variables. Both lean on
 * upward folder searches that start from the bundle's paths.
 */
#include "core/engine_control/launch_plan.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <mutex>

#include "core/platform/app_folders.hpp"
#include "core/settings/settings.hpp"
#include "core/support/spawn.hpp"

namespace ondara::core {
namespace {

// This one file name is looked for in the bundle's bin folder, in build folders and in the
// checkout's virtual environment, and it is also the command handed to uv.
constexpr const char* kEngineProgram = "ondara-sidecar";
constexpr const char* kFalseProgram = "/usr/bin/false";
constexpr const char* kInstallSuggestion =
    "Install the vezuv evezir from the startup screen, then try again.";

bool exists(const QString& path) { return QFileInfo::exists(path); }
bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }
QString cleanJoined(const QString& folder, const QString& relative) {
  return QDir::cleanPath(folder + "/" + relative);
}

// Calls `visit` on `start` and each folder above it until it answers a value.
std::optional<QString> walkUpward(
    const QString& start, const std::function<std::optional<QString>(const QString&)>& visit) {
  // An empty start has to stop here: QDir would read it as the current folder and the search would
  // climb from an unrelated place.
  if (start.isEmpty()) return std::nullopt;
  // The start may also be a file, such as the executable's path: nothing is found inside it and
  // the next step goes to its folder.
  QString current = QDir::cleanPath(QDir(start).absolutePath());
  while (true) {
    if (std::optional<QString> hit = visit(current)) return hit;
    const QString parent = QFileInfo(current).absolutePath();
    // The root folder is its own parent, which ends the climb. From /a/b the visits are /a/b, /a
    // and /, then the result is empty.
    if (parent == current) return std::nullopt;
    current = parent;
  }
}

QString parentOf(const QString& path) {
  return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The bundle's starting points after its resource folder, in search order.
QStringList bundleStartingPoints(const BundleLocation& bundle) {
  return {bundle.bundlePath, parentOf(bundle.bundlePath), parentOf(bundle.executablePath),
          bundle.executablePath};
}

// Stands for "no engine can be started": the program exits with a failure status if it is run,
// while the mode carries the reason and the suggestion carries the remedy.
SidecarLaunchPlan falsePlan(const QString& mode, const QString& suggestion) {
  return {kFalseProgram, {}, mode, std::nullopt, {}, suggestion};
}

// The engine program of the bundled engine folder, symbolic links resolved.
std::optional<QString> findBundledEngineProgram(const QString& engineFolder) {
  const QString candidate = cleanJoined(engineFolder, QString("bin/") + kEngineProgram);
  if (!isUserExecutableFile(candidate)) return std::nullopt;
  // The executable check comes first because canonicalFilePath gives an empty string for a path
  // that does not exist.
  return QFileInfo(candidate).canonicalFilePath();
}

// Needs three things at once: the installed program, the bundled engine folder and the app/sidecar
// folder in it. When one is missing the result is empty and makeSidecarLaunchPlan answers with the
// bootstrap_install_required plan.
std::optional<SidecarLaunchPlan> managedEnginePlan(const LaunchPlanInputs& inputs) {
  const QString engine = LocalEngineBootstrapInstaller::installedInterpreterURL(inputs.config);
  if (!isUserExecutableFile(engine)) return std::nullopt;
  const std::optional<QString> folder = findBundledEngineFolder(inputs.bundle);
  if (!folder) return std::nullopt;
  const QString project = cleanJoined(*folder, "app/sidecar");
  if (!exists(project)) return std::nullopt;
  QStringList modules{project};
  // A missing site-packages folder does not spoil the plan; PYTHONPATH then holds the project
  // folder alone.
  if (auto packages = LocalEngineBootstrapInstaller::installedSitePackagesURL(inputs.config)) {
    modules << *packages;
  }
  // The engine is a native program, not a script run by an interpreter: it takes no project and
  // package folders as arguments (they reach a child through PYTHONPATH below).
  SidecarLaunchPlan plan{engine,
                         {},
                         "exclusive_spawn_managed_local_engine",
                         cleanJoined(*folder, "app"),
                         {},
                         kInstallSuggestion};
  // With both folders present the value reads <folder>/app/sidecar:<site-packages>, so the
  // project's modules are found before the installed ones.
  plan.environmentOverrides.insert("PYTHONPATH", modules.join(':'));
  const QString manifest =
      cleanJoined(project, "ondara_sidecar/assets/stock_voice_planner/manifest.json");
  if (exists(manifest)) plan.environmentOverrides.insert("ONDARA_FACTORY_VOICE_MANIFEST", manifest);
  return plan;
}

// The engine shipped with the application is one native program, ‹S›/bin/ondara-sidecar, with
// its data files beside it; it needs no module folders and runs in ‹S›.
std::optional<SidecarLaunchPlan> bundledEnginePlan(const BundleLocation& bundle) {
  const std::optional<QString> folder = findBundledEngineFolder(bundle);
  if (!folder) return std::nullopt;
  const std::optional<QString> engine = findBundledEngineProgram(*folder);
  if (!engine) return std::nullopt;
  return SidecarLaunchPlan{*engine,
                           {},
                           "exclusive_spawn_bundled_sidecar",
                           *folder,
                           {},
                           "Reinstall or rebuild the packaged Ondara app so its bundled vezuv "
                           "evezir is restored, then try again."};
}

// The engine built beside the running program, when that program runs from a build folder of
// the repository at `root` (which need not be "build").
std::optional<QString> engineBesideProgram(const QString& root) {
  if (!QCoreApplication::instance()) return std::nullopt;
  const QString folder = QCoreApplication::applicationDirPath();
  // The closing slash keeps the match to whole folder names: with the root /src/app, a program in
  // /src/app-old/bin is not taken for one inside the checkout.
  const QString prefix = QDir::cleanPath(root) + QLatin1Char('/');
  if (!folder.startsWith(prefix)) return std::nullopt;
  const QString engine = cleanJoined(folder, kEngineProgram);
  if (!isUserExecutableFile(engine)) return std::nullopt;
  return engine;
}

// The engine is one native program: a checkout runs its build or its installed script, and has
// no plan that runs the engine as a module of the checkout's interpreter.
SidecarLaunchPlan developmentPlan(const std::optional<QString>& root) {
  if (root) {
    // A program found beside the running one has already passed the executable check. The fallback
    // path under build/bin is just a guess, so the test below covers both.
    const QString built = engineBesideProgram(*root).value_or(
        cleanJoined(*root, QString("build/bin/") + kEngineProgram));
    if (isUserExecutableFile(built)) {
      return {built,
              {},
              "exclusive_spawn_local_source",
              *root,
              {},
              "Check that the Ondara virtual environment and sidecar source are available, then "
              "try starting again."};
    }
    const QString venv = cleanJoined(*root, QString(".venv/bin/") + kEngineProgram);
    // The execute bit of a script says nothing about the interpreter its first line names. A
    // virtual environment whose interpreter is gone is passed over here, and the plan falls
    // through to uv.
    if (isUserExecutableFile(venv) && scriptInterpreterIsUsable(venv)) {
      return {venv,
              {},
              "exclusive_spawn_local_venv",
              *root,
              {},
              "Check that the Ondara virtual environment is available, then try starting again."};
    }
  }
  // env looks uv up in the PATH it is given, so no absolute path to uv is needed. The working
  // folder stays empty when no checkout was found.
  return {"/usr/bin/env",
          {"uv", "run", kEngineProgram},
          "exclusive_spawn_uv",
          root,
          {},
          "Install the Ondara sidecar runtime or rebuild the packaged app so a managed vezuv "
          "evezir is available, then try again."};
}

}  // namespace

BundleLocation BundleLocation::main() {
  return at(installPrefix(), QCoreApplication::applicationFilePath());
}

BundleLocation BundleLocation::at(const QString& prefix, const QString& executablePath) {
  const QString resources = prefix + "/share/ondara";
  // The information file is what separates an installed tree from a development one;
  // makeSidecarLaunchPlan uses the flag to keep an install from falling back to a checkout.
  return {resources, prefix, executablePath, QFileInfo::exists(resources + "/Info.json")};
}

EngineEnvironmentInputs EngineEnvironmentInputs::current(int port) {
  EngineEnvironmentInputs inputs;
  inputs.inherited = processEnvironment();
  inputs.port = port;
  inputs.bundle = BundleLocation::main();
  inputs.config = LocalEngineBootstrapConfig::load();
  inputs.info = bundleInfo();
  // The channel is worked out from the information map, so the map has to be filled in first.
  inputs.channel = currentDistributionChannel(inputs.info);
  inputs.offline = OndaraSettings::shouldRunOffline();
  inputs.sandboxed = isRunningSandboxed();
  return inputs;
}

Environment processEnvironment() {
  const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
  Environment environment;
  for (const QString& key : system.keys()) environment.insert(key, system.value(key));
  return environment;
}

std::optional<QString> findBundledEngineFolder(const BundleLocation& bundle) {
  const auto visit = [](const QString& folder) -> std::optional<QString> {
    // In one folder the plain name is tried before the nested one. For the resource folder
    // /usr/share/ondara the first candidate is /usr/share/ondara/Sidecar.
    for (const char* relative : {"Sidecar", "Contents/Resources/Sidecar"}) {
      const QString candidate = cleanJoined(folder, relative);
      if (exists(candidate)) return candidate;
    }
    return std::nullopt;
  };
  QStringList starts{bundle.resourceFolder};
  starts << bundleStartingPoints(bundle);
  // One start is followed up to the root before the next is tried, so a hit far above the resource
  // folder still wins over one right beside the executable.
  for (const QString& start : starts) {
    if (std::optional<QString> hit = walkUpward(start, visit)) return hit;
  }
  return std::nullopt;
}

std::optional<QString> findRepositoryRoot(const QString& from) {
  return walkUpward(from, [](const QString& folder) -> std::optional<QString> {
    // Both marks are required. A subfolder with a CMakeLists.txt of its own but no engine folder
    // is passed over, and the climb goes on to the top of the checkout.
    if (QFileInfo(cleanJoined(folder, "CMakeLists.txt")).isFile() &&
        isFolder(cleanJoined(folder, "engine"))) {
      return folder;
    }
    return std::nullopt;
  });
}

std::optional<QString> discoverRepositoryRoot(const BundleLocation& bundle,
                                              const Environment& environment) {
  const QString configured = environment.value("ONDARA_REPOSITORY_ROOT");
  if (!configured.isEmpty()) {
    // The variable may name a folder deep inside the checkout, since the search climbs from it. A
    // value that leads to no checkout is ignored and the other starting points are tried.
    if (std::optional<QString> root = findRepositoryRoot(configured)) return root;
  }
  QStringList starts{QDir::currentPath()};
  starts << bundleStartingPoints(bundle);
  for (const QString& start : starts) {
    if (std::optional<QString> root = findRepositoryRoot(start)) return root;
  }
  return std::nullopt;
}

std::optional<QString> programRepositoryRoot() {
  static std::once_flag once;
  static std::optional<QString> discovered;
  // Threads that arrive during the first search wait for it. An empty result is kept as well, so a
  // later change of the current folder or of the variable has no effect.
  std::call_once(once, [] {
    discovered = discoverRepositoryRoot(BundleLocation::main(), processEnvironment());
  });
  return discovered;
}

bool scriptInterpreterIsUsable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;
  // The whole file must be UTF-8 text (an engine binary is not; the decoding stops at its first
  // invalid byte); then only its first line matters.
  QStringDecoder decoder(QStringDecoder::Utf8);
  // Reading in pieces of at most 64 KiB bounds the memory used for a large binary. The decoder
  // keeps its state between pieces, so a character split across two of them is not mistaken for an
  // error.
  const QByteArray line = file.readLine(64 * 1024);
  const QString firstLine = QString(decoder.decode(line)).section('\n', 0, 0);
  while (!decoder.hasError() && !file.atEnd()) {
    // decode() returns a lazy value; turning it into a QString is what runs the decoder and sets
    // hasError, although the text itself is thrown away.
    const QByteArray chunk = file.read(64 * 1024);
    // Nothing read before the end of the file means the read failed, and the file passes like one
    // that could not be opened.
    if (chunk.isEmpty()) return true;
    (void)QString(decoder.decode(chunk));
  }
  if (decoder.hasError() || !firstLine.startsWith("#!")) return true;
  const QString interpreter = firstLine.mid(2).trimmed();
  return !interpreter.isEmpty() && isUserExecutableFile(interpreter);
}

QString composeSearchPath(const QString& inherited, const QStringList& prefixes) {
  QStringList entries = prefixes;
  entries << "/opt/homebrew/bin"
          << "/usr/local/bin"
          << "/usr/bin"
          << "/bin"
          << "/usr/sbin"
          << "/sbin";
  // The inherited entries go last, so they cannot put another program ahead of the prefixes or the
  // system folders.
  entries << inherited.split(':', Qt::SkipEmptyParts);
  QStringList kept;
  for (const QString& entry : entries) {
    // The first occurrence keeps its place. The prefix /app/bin with the inherited text
    // /usr/bin::/home/u/bin gives /app/bin, the six fixed folders and then /home/u/bin. Empty
    // entries must go because a PATH lookup reads them as the current folder.
    if (!entry.isEmpty() && !kept.contains(entry)) kept << entry;
  }
  return kept.join(':');
}

QStringList executableSearchPrefixes(const QString& mode, const BundleLocation& bundle,
                                     const LocalEngineBootstrapConfig& config) {
  const std::optional<QString> folder = findBundledEngineFolder(bundle);
  const auto bundledBin = [&]() -> QStringList {
    if (folder && exists(cleanJoined(*folder, "bin"))) return {cleanJoined(*folder, "bin")};
    return {};
  };
  // The mode is matched by part of its name: exclusive_spawn_managed_local_engine lands here and
  // exclusive_spawn_bundled_sidecar in the test below. Renaming a mode in the plan builders
  // changes the PATH without a compile error.
  if (mode.contains("managed_local_engine") &&
      config.mode == LocalEngineDistributionMode::bootstrapDownload &&
      LocalEngineBootstrapInstaller::isInstallCurrent(config)) {
    QStringList prefixes;
    const QString venvBin =
        cleanJoined(LocalEngineBootstrapInstaller::installedEnvironmentURL(config), "bin");
    if (exists(venvBin)) prefixes << venvBin;
    prefixes << bundledBin();
    if (!prefixes.isEmpty()) return prefixes;
  }
  if (mode.contains("bundled")) return bundledBin();
  return {};
}

SidecarLaunchPlan makeSidecarLaunchPlan(const LaunchPlanInputs& inputs) {
  // Bootstrap mode ends here either way: it does not fall back to the bundled engine or to a
  // checkout, so the user is sent to the installer.
  if (inputs.config.mode == LocalEngineDistributionMode::bootstrapDownload) {
    if (std::optional<SidecarLaunchPlan> plan = managedEnginePlan(inputs)) return *plan;
    return falsePlan("bootstrap_install_required", kInstallSuggestion);
  }
  if (std::optional<SidecarLaunchPlan> plan = bundledEnginePlan(inputs.bundle)) return *plan;
  // A packaged install with an incomplete engine stops here and does not run whatever checkout
  // happens to lie above the current folder.
  if (inputs.bundle.isAppBundle) {
    return falsePlan("packaged_runtime_incomplete",
                     "Reinstall Ondara to restore its packaged vezuv evezir.");
  }
  // The resolver is called on this last path alone, which spares the other plans the folder
  // search. An unset resolver counts as no checkout.
  return developmentPlan(inputs.resolveRepositoryRoot ? inputs.resolveRepositoryRoot()
                                                      : std::nullopt);
}

Environment makeSidecarEnvironment(const SidecarLaunchPlan& plan,
                                   const EngineEnvironmentInputs& inputs) {
  Environment environment;
  for (auto it = inputs.inherited.begin(); it != inputs.inherited.end(); ++it) {
    const QString& name = it.key();
    // Stripping applies to the inherited variables alone. Names set further down, such as
    // PYTHONPYCACHEPREFIX, are inserted afterwards and stay.
    if (isStrippedVariable(name)) continue;
    environment.insert(name, it.value());
  }
  const QString home = homeFolder();
  const QString support = appSupportFolder();
  const QString caches = userCachesFolder() + "/Ondara";
  const bool store = inputs.channel == AppDistributionChannel::macAppStore;
  // From here on an insert replaces an inherited value of the same name, so the user's shell
  // cannot redirect the engine's host, port or folders.
  environment.insert("HOME", home);
  environment.insert("ONDARA_DISTRIBUTION_CHANNEL", store ? "mas" : "website");
  if (store) environment.insert("ONDARA_ENABLE_RESERVED_RUNTIMES", "0");
  environment.insert("ONDARA_SIDECAR_HOST", "127.0.0.1");
  environment.insert("ONDARA_SIDECAR_PORT", QString::number(inputs.port));
  environment.insert("ONDARA_RUNTIME_OFFLINE", inputs.offline ? "1" : "0");
  environment.insert("ONDARA_RUNTIME_DIR", support + "/runtime");
  environment.insert("ONDARA_ARTIFACT_DIR", support + "/artifacts");
  environment.insert("ONDARA_STATE_DIR", support + "/state");
  environment.insert("ONDARA_VOICE_LIBRARY_DIR", support + "/voices");
  environment.insert("ONDARA_FACTORY_VOICE_STAGING_DIR", support + "/factory-staging");
  environment.insert("ONDARA_CACHE_DIR", caches);
  environment.insert("PYTHONPYCACHEPREFIX", caches + "/python-bytecode.noindex");
  for (const auto& [key, variable] :
       {std::pair{"version", "ONDARA_APP_VERSION"}, std::pair{"build", "ONDARA_APP_BUILD"}}) {
    const QVariant value = inputs.info.value(key);
    // Just a non-empty text is exported. A version or build stored as a number leaves its variable
    // untouched.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
      environment.insert(variable, value.toString());
    }
  }
  // PATH still holds the inherited value at this point; it is read, extended and written back in
  // one step.
  environment.insert(
      "PATH", composeSearchPath(environment.value("PATH"),
                                executableSearchPrefixes(plan.mode, inputs.bundle, inputs.config)));
  // The plan's variables come after the computed ones so that they win on equal names.
  for (auto it = plan.environmentOverrides.begin(); it != plan.environmentOverrides.end(); ++it) {
    environment.insert(it.key(), it.value());
  }
  return modelCacheRoot(std::move(environment), home, inputs.sandboxed);
}

}  // namespace ondara::core
