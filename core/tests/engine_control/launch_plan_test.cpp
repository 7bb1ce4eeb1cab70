// Launch plans and the engine environment, built against real folder trees.
#include "core/engine_control/launch_plan.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/core_home.hpp"
#include "support/process_control_support.hpp"

namespace ondara::core {
namespace {

using test::CoreHome;

// Creates the parent folders and replaces any earlier content, so a test can write the same path
// again with another text. It is void because ASSERT_TRUE returns without a value.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
  file.close();
  // Adds the owner's execute bit to the permissions the file already has, keeping its read and
  // write bits.
  if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A fake install prefix: <tmp>/share/ondara is the resource folder.
struct Install {
  // The folder is deleted together with this object, so an Install must stay alive as long as a
  // test looks at files under it.
  QTemporaryDir dir;
  QString engineFolder() const { return dir.filePath("share/ondara/Sidecar"); }
  // Only paths are formed here. bin/Ondara is never created, so the plans must come from the
  // location and the flag, not from a program that is really there.
  BundleLocation bundle(bool appBundle = false) const {
    return {dir.filePath("share/ondara"), dir.path(), dir.filePath("bin/Ondara"), appBundle};
  }
  void addBundledEngine() const {
    // A copy of /bin/true is enough: the plan needs an executable file at this path, and these
    // tests build plans without starting it.
    test::copyExecutable("/bin/true", engineFolder() + "/bin", "ondara-sidecar");
  }
};

LaunchPlanInputs inputsFor(const BundleLocation& bundle, LocalEngineBootstrapConfig config = {},
                           std::optional<QString> root = std::nullopt) {
  // The root is captured by value, so the callable stays valid after this function returns. The
  // default, nullopt, means that no checkout was found.
  return {bundle, std::move(config), [root] { return root; }};
}

LocalEngineBootstrapConfig bootstrapConfig() {
  LocalEngineBootstrapConfig config;
  config.mode = LocalEngineDistributionMode::bootstrapDownload;
  return config;
}

TEST(SearchPath, PutsPrefixesAndFixedFoldersFirstAndKeepsEachOnce) {
  // First case: /usr/bin is already among the fixed folders and the empty entry between the two
  // colons is dropped, so only /home/u/bin is appended. Third case: the prefix /usr/bin moves to
  // the front and is left out of its fixed place, while /sbin, the second /home/u/bin and the
  // trailing colon add nothing.
  const QString fixed = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  const struct {
    const char* inherited;
    QStringList prefixes;
    QString expected;
  } cases[] = {
      {"/usr/bin::/home/u/bin", {}, fixed + ":/home/u/bin"},
      {"", {"/p/bin", "/p/bin"}, "/p/bin:" + fixed},
      {"/home/u/bin:/sbin:/home/u/bin:",
       {"/usr/bin"},
       "/usr/bin:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin:/home/u/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composeSearchPath(c.inherited, c.prefixes), c.expected) << c.inherited;
  }
}

TEST(EngineEnvironment, StripsInterpreterAndLoaderVariablesAndSetsTheFolderTable) {
  CoreHome home;
  EngineEnvironmentInputs inputs;
  // The Python and loader variables must disappear, but FOO and the ONDARA entries pass through.
  // PYTHONPATH is also set by the plan below, which shows that the stripping comes before the
  // plan's overrides.
  inputs.inherited = {{"PATH", "/usr/bin::/home/u/bin"},
                      {"PYTHONPATH", "/evil"},
                      {"PYTHONHOME", "/evil"},
                      {"PYTHONSAFEPATH", "1"},
                      {"DYLD_INSERT_LIBRARIES", "/evil.dylib"},
                      {"LD_PRELOAD", "/evil.so"},
                      {"LD_LIBRARY_PATH", "/evil"},
                      {"FOO", "bar"},
                      {"ONDARA_ENABLE_RESERVED_RUNTIMES", "1"},
                      {"ONDARA_APP_VERSION", "inherited"}};
  inputs.port = 23456;
  // Neither entry is usable: the version is a number rather than text and the build is empty. So
  // the inherited ONDARA_APP_VERSION stays as it was, and no ONDARA_APP_BUILD appears in the
  // expected table.
  inputs.info = {{"version", 5}, {"build", ""}};
  Install install;
  inputs.bundle = install.bundle();
  SidecarLaunchPlan plan{"/x/ondara-sidecar",
                         {},
                         "exclusive_spawn_local_source",
                         std::nullopt,
                         {{"PYTHONPATH", "/plan/path"}},
                         ""};

  const Environment environment = makeSidecarEnvironment(plan, inputs);
  // The inputs carry no home folder, so these paths hold only because CoreHome redirects the home
  // of this process.
  const QString support = home.file(".local/share/Ondara");
  const QString caches = home.file(".cache/Ondara");
  const Environment expected = {
      {"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/home/u/bin"},
      {"FOO", "bar"},
      {"ONDARA_ENABLE_RESERVED_RUNTIMES", "1"},
      {"ONDARA_APP_VERSION", "inherited"},
      {"HOME", home.path()},
      {"ONDARA_DISTRIBUTION_CHANNEL", "website"},
      {"ONDARA_SIDECAR_HOST", "127.0.0.1"},
      {"ONDARA_SIDECAR_PORT", "23456"},
      {"ONDARA_RUNTIME_OFFLINE", "1"},
      {"ONDARA_RUNTIME_DIR", support + "/runtime"},
      {"ONDARA_ARTIFACT_DIR", support + "/artifacts"},
      {"ONDARA_STATE_DIR", support + "/state"},
      {"ONDARA_VOICE_LIBRARY_DIR", support + "/voices"},
      {"ONDARA_FACTORY_VOICE_STAGING_DIR", support + "/factory-staging"},
      {"ONDARA_CACHE_DIR", caches},
      {"PYTHONPYCACHEPREFIX", caches + "/python-bytecode.noindex"},
      {"PYTHONPATH", "/plan/path"},
  };
  // The whole table is compared, so a variable that leaks through fails the test just as a missing
  // one does.
  EXPECT_EQ(environment, expected);
}

TEST(EngineEnvironment, StoreChannelSettingsAndVersionEntries) {
  CoreHome home;
  EngineEnvironmentInputs inputs;
  // The inherited "1" survives in the website channel, as the test above shows, but the store
  // channel must overwrite it with "0".
  inputs.inherited = {{"ONDARA_ENABLE_RESERVED_RUNTIMES", "1"}};
  inputs.channel = AppDistributionChannel::macAppStore;
  inputs.offline = false;
  inputs.info = {{"version", "1.2.3"}, {"build", "45"}};
  Install install;
  inputs.bundle = install.bundle();
  const Environment environment = makeSidecarEnvironment({}, inputs);
  EXPECT_EQ(environment.value("ONDARA_DISTRIBUTION_CHANNEL"), "mas");
  EXPECT_EQ(environment.value("ONDARA_ENABLE_RESERVED_RUNTIMES"), "0");
  EXPECT_EQ(environment.value("ONDARA_RUNTIME_OFFLINE"), "0");
  EXPECT_EQ(environment.value("ONDARA_APP_VERSION"), "1.2.3");
  EXPECT_EQ(environment.value("ONDARA_APP_BUILD"), "45");
  // No port was set in the inputs, so this is the default one.
  EXPECT_EQ(environment.value("ONDARA_SIDECAR_PORT"), "19280");
}

TEST(LaunchPlan, DevelopmentCheckoutRunsItsBuiltEngineWithoutArguments) {
  test::TempCheckout checkout(ONDARA_SIDECAR_BIN);
  Install install;
  const SidecarLaunchPlan plan =
      makeSidecarLaunchPlan(inputsFor(install.bundle(), {}, checkout.root()));
  EXPECT_EQ(plan.mode, "exclusive_spawn_local_source");
  // The engine built in the checkout is run directly, with the checkout as working folder and
  // nothing added to the environment.
  EXPECT_EQ(plan.executableURL, checkout.root() + "/build/bin/ondara-sidecar");
  EXPECT_TRUE(plan.arguments.isEmpty());
  EXPECT_EQ(plan.workingDirectoryURL, checkout.root());
  EXPECT_TRUE(plan.environmentOverrides.isEmpty());
}

TEST(LaunchPlan, VenvLauncherNeedsAUsableScriptInterpreter) {
  QTemporaryDir root;
  // This checkout has no build/bin/ondara-sidecar, so the choice passes on to the launcher under
  // .venv.
  writeFile(root.filePath("CMakeLists.txt"), "project(Ondara)\n");
  QDir().mkpath(root.filePath("engine"));
  const QString launcher = root.filePath(".venv/bin/ondara-sidecar");
  Install install;

  writeFile(launcher, "#!/bin/sh\nexit 0\n", true);
  SidecarLaunchPlan plan = makeSidecarLaunchPlan(inputsFor(install.bundle(), {}, root.path()));
  EXPECT_EQ(plan.mode, "exclusive_spawn_local_venv");
  EXPECT_EQ(plan.executableURL, launcher);
  EXPECT_EQ(plan.workingDirectoryURL, root.path());

  // The text after "#!" must as a whole name an executable file, and "/bin/sh -e" does not. The
  // launcher is still there and executable, yet it is passed over and the plan falls back to uv,
  // started through /usr/bin/env so that it is looked up on the search path.
  writeFile(launcher, "#!/bin/sh -e\nexit 0\n", true);
  plan = makeSidecarLaunchPlan(inputsFor(install.bundle(), {}, root.path()));
  EXPECT_EQ(plan.mode, "exclusive_spawn_uv");
  EXPECT_EQ(plan.executableURL, "/usr/bin/env");
  EXPECT_EQ(plan.arguments, QStringList({"uv", "run", "ondara-sidecar"}));
  EXPECT_EQ(plan.workingDirectoryURL, root.path());
}

TEST(LaunchPlan, WithoutAnyEngineFallsToUvWithoutWorkingFolder) {
  Install install;
  const SidecarLaunchPlan plan = makeSidecarLaunchPlan(inputsFor(install.bundle()));
  EXPECT_EQ(plan.mode, "exclusive_spawn_uv");
  // Without a checkout there is no folder to run in, so the field stays unset instead of holding
  // an empty path.
  EXPECT_EQ(plan.workingDirectoryURL, std::nullopt);
  EXPECT_EQ(plan.recoverySuggestion,
            "Install the Ondara sidecar runtime or rebuild the packaged app so a managed vezuv "
            "evezir is available, then try again.");
}

TEST(LaunchPlan, BootstrapBuildWithoutInstalledEngineRunsFalse) {
  // Although the variable is not used again, it keeps the test off the real home folder, where an
  // installed engine would change the plan.
  CoreHome home;
  Install install;
  install.addBundledEngine();
  // Both a bundled engine and a checkout are on offer, and the bootstrap mode must use neither.
  test::TempCheckout checkout(ONDARA_SIDECAR_BIN);
  const SidecarLaunchPlan plan =
      makeSidecarLaunchPlan(inputsFor(install.bundle(), bootstrapConfig(), checkout.root()));
  // /usr/bin/false stands in as a program that exists but ends with a failure if it is started;
  // the mode and the suggestion carry the real message. Comparing the whole plan also proves that
  // no arguments, folder or variables slip in.
  const SidecarLaunchPlan expected{"/usr/bin/false",
                                   {},
                                   "bootstrap_install_required",
                                   std::nullopt,
                                   {},
                                   "Install the vezuv evezir from the startup screen, then try "
                                   "again."};
  EXPECT_EQ(plan, expected);
}

TEST(LaunchPlan, BootstrapBuildRunsTheInstalledEngine) {
  CoreHome home;
  Install install;
  QDir().mkpath(install.engineFolder() + "/app/sidecar");
  // The managed engine lies under the user's data folder, while its Python sources stay in the
  // application's resource folder. The plan joins the two: the program comes from here, PYTHONPATH
  // and the working folder from the installation.
  const QString engine = test::copyExecutable(
      "/bin/true", home.file(".local/share/Ondara/runtime/local-engine/venv/bin"),
      "ondara-sidecar");
  const QString project = install.engineFolder() + "/app/sidecar";

  SidecarLaunchPlan plan = makeSidecarLaunchPlan(inputsFor(install.bundle(), bootstrapConfig()));
  EXPECT_EQ(plan.mode, "exclusive_spawn_managed_local_engine");
  EXPECT_EQ(plan.executableURL, engine);
  EXPECT_TRUE(plan.arguments.isEmpty());
  EXPECT_EQ(plan.workingDirectoryURL, install.engineFolder() + "/app");
  EXPECT_EQ(plan.environmentOverrides, Environment({{"PYTHONPATH", project}}));

  // The exact comparison above showed PYTHONPATH as the only override while this file was absent.
  // Once the file exists, a new plan names it in a second variable.
  const QString manifest = project + "/ondara_sidecar/assets/stock_voice_planner/manifest.json";
  writeFile(manifest, "{}");
  plan = makeSidecarLaunchPlan(inputsFor(install.bundle(), bootstrapConfig()));
  EXPECT_EQ(plan.environmentOverrides.value("ONDARA_FACTORY_VOICE_MANIFEST"), manifest);
}

TEST(LaunchPlan, BundledEngineIsItsNativeProgram) {
  Install install;
  install.addBundledEngine();
  const QString folder = install.engineFolder();
  // As long as the engine is present, the app bundle flag makes no difference. It matters only
  // after the removal below.
  for (const bool appBundle : {true, false}) {
    SCOPED_TRACE(appBundle);
    const SidecarLaunchPlan plan = makeSidecarLaunchPlan(inputsFor(install.bundle(appBundle)));
    EXPECT_EQ(plan.mode, "exclusive_spawn_bundled_sidecar");
    // The plan holds the path with symbolic links resolved, while the working folder is kept as
    // given. canonicalFilePath() returns an empty string for a file that does not exist, so the
    // expected value has to be taken before the engine is removed.
    EXPECT_EQ(plan.executableURL, QFileInfo(folder + "/bin/ondara-sidecar").canonicalFilePath());
    EXPECT_EQ(plan.workingDirectoryURL, folder);
    EXPECT_TRUE(plan.environmentOverrides.isEmpty());
    EXPECT_EQ(executableSearchPrefixes(plan.mode, install.bundle(appBundle), {}),
              QStringList{folder + "/bin"});
  }

  // With the engine gone, a packaged application reports an incomplete installation and does not
  // look for another engine, whereas an unpackaged one goes on to uv.
  QFile::remove(folder + "/bin/ondara-sidecar");
  SidecarLaunchPlan plan = makeSidecarLaunchPlan(inputsFor(install.bundle(true)));
  EXPECT_EQ(plan.mode, "packaged_runtime_incomplete");
  EXPECT_EQ(plan.executableURL, "/usr/bin/false");
  EXPECT_EQ(plan.recoverySuggestion, "Reinstall Ondara to restore its packaged vezuv evezir.");

  plan = makeSidecarLaunchPlan(inputsFor(install.bundle(false)));
  EXPECT_EQ(plan.mode, "exclusive_spawn_uv");
}

TEST(EngineFolder, FoundFromAProgramNestedInsideTheBundle) {
  QTemporaryDir bundle;
  QDir().mkpath(bundle.filePath("Contents/Resources/Sidecar"));
  // The helper folder is never created. The search climbs along the path from
  // Contents/Library/LoginItems/Helper until it reaches the Contents folder that holds
  // Resources/Sidecar.
  const QString helper = bundle.filePath("Contents/Library/LoginItems/Helper");
  const BundleLocation location{"", helper, helper + "/Contents/MacOS/helper", false};
  EXPECT_EQ(findBundledEngineFolder(location), bundle.filePath("Contents/Resources/Sidecar"));
}

TEST(RepositoryRoot, ClimbsFromInsideTheCheckout) {
  test::TempCheckout checkout(ONDARA_SIDECAR_BIN);
  QDir().mkpath(checkout.root() + "/engine/ondara_sidecar");
  // The start lies two levels below the root, and the result must be the root itself, not the
  // folder where the climb began.
  EXPECT_EQ(findRepositoryRoot(checkout.root() + "/engine/ondara_sidecar"), checkout.root());
  Install install;
  // The variable may name a folder inside the checkout: it is a starting point for the same climb,
  // not the final answer.
  EXPECT_EQ(discoverRepositoryRoot(install.bundle(),
                                   {{"ONDARA_REPOSITORY_ROOT", checkout.root() + "/engine"}}),
            checkout.root());

  QTemporaryDir plain;
  // A CMakeLists.txt alone does not make a folder a checkout.
  writeFile(plain.filePath("CMakeLists.txt"), "project(Other)\n");
  EXPECT_EQ(findRepositoryRoot(plain.path()), std::nullopt);
}

// Run by the test below only, as a copy of this program outside any checkout, from a folder in
// which a checkout appears after the first search.
TEST(RepositoryRoot, DISABLED_ProgramSearchFromOutsideACheckout) {
  // Not the checkout this program's engine tests configure.
  qunsetenv("ONDARA_REPOSITORY_ROOT");
  // This must be the first call, made before the files below exist, because its empty result is
  // the one the program keeps.
  ASSERT_EQ(programRepositoryRoot(), std::nullopt);
  writeFile(QDir::current().filePath("CMakeLists.txt"), "project(Ondara)\n");
  ASSERT_TRUE(QDir::current().mkpath("engine"));
  // A direct search looks again and succeeds, which proves that the empty result on the last line
  // comes from the stored answer and not from a badly built folder.
  ASSERT_EQ(discoverRepositoryRoot(BundleLocation::main(), processEnvironment()),
            QDir::currentPath())
      << "a new search finds the checkout";
  EXPECT_EQ(programRepositoryRoot(), std::nullopt) << "the program searched once";
}

// The stored result lasts for the whole process, and this program itself may have searched
// already. The check therefore runs in a fresh process, from a copy of this program that lies
// outside any checkout.
TEST(RepositoryRoot, TheProgramSearchesOnceAndKeepsAnEmptyResult) {
  QTemporaryDir outside;
  // If the temporary folder itself lay in a checkout, the child's first search would find it and
  // the check would mean nothing.
  if (findRepositoryRoot(outside.path())) GTEST_SKIP() << "the temporary folder lies in a checkout";
  const QString program =
      test::copyExecutable(QCoreApplication::applicationFilePath(), outside.filePath("bin"), "probe");
  // The child starts in this folder, so it must exist beforehand. The child later turns it into a
  // checkout, and it goes away with the temporary folder.
  ASSERT_TRUE(QDir().mkpath(outside.filePath("work")));
  QProcess child;
  child.setWorkingDirectory(outside.filePath("work"));
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter names the one test to run. GoogleTest skips tests whose name starts with DISABLED_
  // unless the second flag is given.
  child.start(program, {"--gtest_filter=RepositoryRoot.DISABLED_ProgramSearchFromOutsideACheckout",
                        "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(120'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The exit code is not enough: a GoogleTest run whose filter matches no test can also end with
  // 0. This line makes sure that the one test really ran, for instance after it has been renamed
  // without changing the filter.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(ScriptInterpreter, FirstLineMustNameAnExecutableFile) {
  QTemporaryDir dir;
  // False means a script whose interpreter cannot be run: no name after "#!", a missing file, a
  // name with an argument attached, or a folder such as /etc. Blanks around the name are ignored,
  // and a file without "#!" counts as usable.
  const struct {
    const char* content;
    bool usable;
  } cases[] = {
      {"#!/bin/sh\necho\n", true},
      {"#!  /bin/sh  \n", true},
      {"echo hi\n", true},
      {"#!\n", false},
      {"#!/nonexistent/sh\n", false},
      {"#!/bin/sh -e\n", false},
      {"#!/etc\n", false},
      // Not UTF-8 text after a valid first line: the file is no script.
      {"#!/nonexistent/sh\n\xff\xfe binary\n", true},
  };
  const QString path = dir.filePath("launcher");
  for (const auto& c : cases) {
    // Each round overwrites the same file, so a case never sees the content of the one before.
    writeFile(path, c.content, true);
    EXPECT_EQ(scriptInterpreterIsUsable(path), c.usable) << c.content;
  }
  // A missing file also gives true, so this answer does not prove that a launcher exists; a caller
  // has to check that separately.
  EXPECT_TRUE(scriptInterpreterIsUsable(dir.filePath("missing")));
  // A native program is no script, so there is no interpreter to object to.
  EXPECT_TRUE(scriptInterpreterIsUsable(ONDARA_SIDECAR_BIN));
}

}  // namespace
}  // namespace ondara::core
