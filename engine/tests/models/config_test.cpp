// The kept configuration against a fresh read, across changes of the environment.

#include "ondara_sidecar/models/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>

namespace ondara::sidecar::config {
namespace {

TEST(KeptConfig, FollowsEveryChangeOfItsVariablesAndOnlyThose) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool same_object;  // the kept object of the step before is handed out again
  };
  // The steps build on each other: each acts on the environment left by the one before and is
  // compared with the object kept then. Reordering them changes the expected flags. Blanking the
  // switch, for instance, counts as a change because it was "off" before.
  const Step steps[] = {
      {"voice set", [] { ::setenv("ONDARA_KOKORO_VOICE", "bf_emma", 1); }, false},
      {"nothing changed", [] {}, true},
      {"voice changed in place", [] { ::setenv("ONDARA_KOKORO_VOICE", "bf_alice", 1); }, false},
      {"switch turned off", [] { ::setenv("ONDARA_WHISPER_ENABLED", "off", 1); }, false},
      {"variable outside the configuration", [] { ::setenv("UNRELATED_VARIABLE", "1", 1); }, true},
      {"switch blanked", [] { ::setenv("ONDARA_WHISPER_ENABLED", "  ", 1); }, false},
      {"voice unset", [] { ::unsetenv("ONDARA_KOKORO_VOICE"); }, false},
      {"switch unset", [] { ::unsetenv("ONDARA_WHISPER_ENABLED"); }, false},
  };
  ::unsetenv("ONDARA_KOKORO_VOICE");
  ::unsetenv("ONDARA_WHISPER_ENABLED");
  // Read after both variables are unset, so a value inherited from the shell can't turn the first
  // step into no change.
  std::shared_ptr<const SidecarConfig> before = kept_config();
  for (const Step& step : steps) {
    step.act();
    const std::shared_ptr<const SidecarConfig> kept = kept_config();
    ASSERT_NE(kept, nullptr) << step.what;
    // Compares contents with a fresh read, which catches a stale object.
    EXPECT_EQ(*kept, load_config()) << step.what;
    // Compares pointers, not contents. Holding the earlier object in `before` keeps its address
    // from being reused by a new one, which would look like the same object.
    EXPECT_EQ(kept == before, step.same_object) << step.what;
    before = kept;
  }
  ::unsetenv("UNRELATED_VARIABLE");
}

}  // namespace
}  // namespace ondara::sidecar::config
