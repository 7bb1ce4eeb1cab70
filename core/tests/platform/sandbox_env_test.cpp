/*
 * Checks where the engine's model cache and runtime folders point, with and without a sandbox.
 * Each test passes environment maps in and compares the map that comes out, so the values to be
 * placed are never set in the real process. The exception is XDG_DATA_HOME, which is read from the
 * process itself; a scoped guard therefore has to be alive before the code under test runs.
 * Sandbox folders rank above plan values, and these above inherited ones.
 */
#include "core/platform/sandbox_env.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "core/engine_control/launch_plan.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

// Sets or clears XDG_DATA_HOME for one scope and puts the old value back.
class ScopedDataHome {
 public:
  // A null `value` clears the variable, while "" sets it to empty; the cases below need both. The
  // old state is taken in the initialiser list, before the body changes it.
  explicit ScopedDataHome(const char* value)
      : had_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), old_(qgetenv("XDG_DATA_HOME")) {
    if (value) {
      qputenv("XDG_DATA_HOME", value);
    } else {
      qunsetenv("XDG_DATA_HOME");
    }
  }
  ~ScopedDataHome() {
    if (had_) {
      qputenv("XDG_DATA_HOME", old_);
    } else {
      qunsetenv("XDG_DATA_HOME");
    }
  }

 private:
  // Tells an unset variable from an empty one, since qgetenv gives an empty array for both.
  bool had_;
  QByteArray old_;
};

TEST(SandboxEnvTest, SandboxedBuildsPutTheEngineFoldersUnderTheApplicationDataFolder) {
  // Both engine folders start with values from elsewhere, so a sandboxed run has to replace them
  // and not just fill gaps. PATH is there to show that other variables pass through.
  const Environment inherited{{"ONDARA_MODEL_CACHE_ROOT", "/elsewhere/cache"},
                              {"ONDARA_RUNTIME_DIR", "/elsewhere/runtime"},
                              {"PATH", "/usr/bin"}};
  // An unset, empty or relative dataHome falls back to .local/share under the home folder, and a
  // trailing slash makes no double slash. For example, "/data/ada/" gives
  // "/data/ada/Ondara/runtime". Without the sandbox the inherited values stay as they are.
  const struct {
    const char* home;
    const char* dataHome;
    bool sandboxed;
    QString cache;
    QString runtime;
  } cases[] = {
      {"/home/ada", nullptr, true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada/", nullptr, true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada", "", true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada", "/data/ada/", true, "/data/ada/Ondara/models/hf-cache",
       "/data/ada/Ondara/runtime"},
      {"/home/ada", "relative/data", true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada", "/data/ada", false, "/elsewhere/cache", "/elsewhere/runtime"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.home << " " << (c.dataHome ? c.dataHome : "(unset)") << " " << c.sandboxed);
    const ScopedDataHome dataHome(c.dataHome);
    const Environment result = modelCacheRoot(inherited, c.home, c.sandboxed);
    EXPECT_EQ(result.value("ONDARA_MODEL_CACHE_ROOT"), c.cache);
    EXPECT_EQ(result.value("ONDARA_RUNTIME_DIR"), c.runtime);
    EXPECT_EQ(result.value("PATH"), "/usr/bin");
    // Two values are replaced and none is added, so the count stays at three.
    EXPECT_EQ(result.size(), inherited.size());
  }
}

TEST(SandboxEnvTest, LinuxProgramsAreNeverSandboxed) {
  EXPECT_FALSE(readAppSandboxEntitlement());
  EXPECT_FALSE(isAppSandboxed());
  const Environment environment{{"A", "1"}};
  // With the real answer for this platform passed in, the map must come back unchanged.
  EXPECT_EQ(modelCacheRoot(environment, "/home/ada", isAppSandboxed()), environment);
}

TEST(SandboxEnvTest, TheEngineEnvironmentTakesTheSandboxFoldersOverInheritedAndPlanValues) {
  SidecarLaunchPlan plan;
  // The plan and the inherited map both name a model cache, so each result below shows which
  // source won.
  plan.environmentOverrides = {{"ONDARA_RUNTIME_DIR", "/plan/runtime"},
                               {"ONDARA_MODEL_CACHE_ROOT", "/plan/cache"}};
  EngineEnvironmentInputs inputs;
  inputs.inherited = {{"ONDARA_MODEL_CACHE_ROOT", "/inherited/cache"}, {"PATH", "/usr/bin"}};
  // Must come before appSupportFolder, whose result is built from this variable.
  const ScopedDataHome dataHome("/data/ada");
  const QString support = appSupportFolder();
  ASSERT_EQ(support, "/data/ada/Ondara");

  inputs.sandboxed = true;
  Environment environment = makeSidecarEnvironment(plan, inputs);
  EXPECT_EQ(environment.value("ONDARA_MODEL_CACHE_ROOT"), support + "/models/hf-cache");
  EXPECT_EQ(environment.value("ONDARA_RUNTIME_DIR"), support + "/runtime");

  inputs.sandboxed = false;
  environment = makeSidecarEnvironment(plan, inputs);
  EXPECT_EQ(environment.value("ONDARA_MODEL_CACHE_ROOT"), "/plan/cache");
  EXPECT_EQ(environment.value("ONDARA_RUNTIME_DIR"), "/plan/runtime");

  // With the overrides gone, no map names a runtime folder any more, so the default has to come
  // from the application data folder.
  plan.environmentOverrides.clear();
  EXPECT_EQ(makeSidecarEnvironment(plan, inputs).value("ONDARA_RUNTIME_DIR"), support + "/runtime")
      << "unsandboxed, the same folder comes from the application data folder";
}

}  // namespace
}  // namespace ondara::core
