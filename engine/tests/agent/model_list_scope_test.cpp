// One request's model list: inside a ModelListScope the catalogue is built once per
// configuration on that thread, and built anew outside it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::catalog {
namespace {
using nlohmann::ordered_json;

TEST(ModelListScope, LookUpsInsideShareOneListPerConfigurationAndLaterCallsBuildAnew) {
  test::process_home();  // the catalogue reads the engine's folders
  const config::SidecarConfig config = config::load_config();
  config::SidecarConfig other = config;
  other.kokoro_voice += "-other";
  std::shared_ptr<const ordered_json> kept;
  std::shared_ptr<const ordered_json> kept_other;
  {
    const ModelListScope scope;
    kept = shared_models(config);
    EXPECT_EQ(shared_models(config), kept);
    {
      const ModelListScope inner;  // ignored: the outer scope's list stays in use
      EXPECT_EQ(shared_models(config), kept);
    }
    EXPECT_EQ(shared_models(config), kept);
    kept_other = shared_models(other);
    EXPECT_NE(kept_other, kept);
    EXPECT_EQ(shared_models(other), kept_other);
    EXPECT_EQ(*kept, build_models(config));
    // Another thread's look-ups are not the request's.
    std::shared_ptr<const ordered_json> elsewhere;
    std::thread([&] { elsewhere = shared_models(config); }).join();
    EXPECT_NE(elsewhere, kept);
  }
  EXPECT_NE(shared_models(config), kept);
  EXPECT_NE(shared_models(other), kept_other);
}

}  // namespace
}  // namespace ondara::sidecar::catalog
