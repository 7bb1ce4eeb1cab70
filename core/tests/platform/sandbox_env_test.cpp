#include "core/platform/sandbox_env.hpp"

#include <gtest/gtest.h>

#include "core/engine_control/launch_plan.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

TEST(SandboxEnvTest, SandboxedBuildsPutTheEngineFoldersUnderTheApplicationDataFolder) {
  const Environment inherited{{"ONDARA_MODEL_CACHE_ROOT", "/elsewhere/cache"},
                              {"ONDARA_RUNTIME_DIR", "/elsewhere/runtime"},
                              {"PATH", "/usr/bin"}};
  const struct {
    const char* home;
    bool sandboxed;
    QString cache;
    QString runtime;
  } cases[] = {
      {"/home/ada", true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada/", true, "/home/ada/.local/share/Ondara/models/hf-cache",
       "/home/ada/.local/share/Ondara/runtime"},
      {"/home/ada", false, "/elsewhere/cache", "/elsewhere/runtime"},
  };
  for (const auto& c : cases) {
    const Environment result = modelCacheRoot(inherited, c.home, c.sandboxed);
    EXPECT_EQ(result.value("ONDARA_MODEL_CACHE_ROOT"), c.cache) << c.home << c.sandboxed;
    EXPECT_EQ(result.value("ONDARA_RUNTIME_DIR"), c.runtime) << c.home << c.sandboxed;
    EXPECT_EQ(result.value("PATH"), "/usr/bin");
    EXPECT_EQ(result.size(), inherited.size());
  }
}

TEST(SandboxEnvTest, LinuxProgramsAreNeverSandboxed) {
  EXPECT_FALSE(readAppSandboxEntitlement());
  EXPECT_FALSE(isAppSandboxed());
  const Environment environment{{"A", "1"}};
  EXPECT_EQ(modelCacheRoot(environment, "/home/ada", isAppSandboxed()), environment);
}

TEST(SandboxEnvTest, TheEngineEnvironmentTakesTheSandboxFoldersOverInheritedAndPlanValues) {
  SidecarLaunchPlan plan;
  plan.environmentOverrides = {{"ONDARA_RUNTIME_DIR", "/plan/runtime"},
                               {"ONDARA_MODEL_CACHE_ROOT", "/plan/cache"}};
  EngineEnvironmentInputs inputs;
  inputs.inherited = {{"ONDARA_MODEL_CACHE_ROOT", "/inherited/cache"}, {"PATH", "/usr/bin"}};
  const QString support = homeFolder() + "/.local/share/Ondara";

  inputs.sandboxed = true;
  Environment environment = makeSidecarEnvironment(plan, inputs);
  EXPECT_EQ(environment.value("ONDARA_MODEL_CACHE_ROOT"), support + "/models/hf-cache");
  EXPECT_EQ(environment.value("ONDARA_RUNTIME_DIR"), support + "/runtime");

  inputs.sandboxed = false;
  environment = makeSidecarEnvironment(plan, inputs);
  EXPECT_EQ(environment.value("ONDARA_MODEL_CACHE_ROOT"), "/plan/cache");
  EXPECT_EQ(environment.value("ONDARA_RUNTIME_DIR"), "/plan/runtime");
}

}  // namespace
}  // namespace ondara::core
