// The engine's artifact and cache roots: defaults fixed at first use, overrides read at every
// call.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/paths.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;

TEST(EngineRoots, DefaultRootsStayWhereTheyWereWhenTheHomeMoves) {
  const std::vector<std::string> overrides = {"ONDARA_ARTIFACT_DIR", "ONDARA_CACHE_DIR"};
  test::TempEngineHome first;
  fs::path artifacts, cache;
  {
    test::ScopedEnvironment scoped(first.environment(), overrides);
    artifacts = paths::artifact_root();
    cache = paths::cache_root();
  }
  EXPECT_EQ(paths::DEFAULT_ARTIFACT_ROOT(), artifacts);
  EXPECT_EQ(paths::DEFAULT_CACHE_ROOT(), cache);
  test::TempEngineHome second;
  test::ScopedEnvironment scoped(second.environment(), overrides);
  EXPECT_EQ(paths::artifact_root(), artifacts);
  EXPECT_EQ(paths::cache_root(), cache);
  // The overrides are still read at every call.
  test::ScopedEnvironment overridden({{"ONDARA_CACHE_DIR", second.cache_dir().string()}});
  EXPECT_EQ(paths::cache_root(), second.cache_dir());
  EXPECT_EQ(paths::DEFAULT_CACHE_ROOT(), cache);
  // Blanks name an artifact folder as given, while a blank cache value counts as unset.
  test::ScopedEnvironment blanks(
      test::Environment{{"ONDARA_ARTIFACT_DIR", "  "}, {"ONDARA_CACHE_DIR", " \t "}});
  EXPECT_EQ(paths::artifact_root(), fs::path("  "));
  EXPECT_EQ(paths::cache_root(), cache);
}

// The overrides are trimmed of the engine's Unicode white space; a value of only white space
// counts as unset.
TEST(EngineRoots, OverridesAreTrimmedOfUnicodeWhiteSpace) {
  struct Case {
    std::string value;
    std::optional<std::string> read;
  };
  const std::vector<Case> cases = {
      {"\u00a0/srv/cache\u3000", "/srv/cache"},
      {" \t/srv/cache\r\n", "/srv/cache"},
      {"\x1f/srv/a b\u2003", "/srv/a b"},
      {"\u2028\u0085/srv/\u00a0x\u205f", "/srv/\u00a0x"},
      {"/srv/caf\u00e9\u1680", "/srv/caf\u00e9"},
      {"\u00a0", std::nullopt},
      {"\u3000\u2000\u200a\x1c \u202f", std::nullopt},
      {"/srv/\xff", "/srv/\xff"},
      {"\u200b/srv", "\u200b/srv"},  // a zero-width space is no white space
  };
  for (const Case& c : cases) {
    test::ScopedEnvironment scoped(test::Environment{{"ONDARA_CACHE_DIR", c.value}});
    EXPECT_EQ(paths::env_nonblank("ONDARA_CACHE_DIR"), c.read) << c.value;
    if (c.read && c.read->front() == '/') {
      EXPECT_EQ(paths::cache_root(), fs::path(*c.read)) << c.value;
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar
