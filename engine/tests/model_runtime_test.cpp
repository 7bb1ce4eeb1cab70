// The model runtime's snapshot loading and its memory counters.

#include "model_runtime/model_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/engine_home.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the file has its full size on
// disk before a load looks at it.
void write_bytes(const fs::path& file, std::size_t count) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(count, 'w');
}

class ModelRuntimeTest : public ::testing::Test {
 protected:
  // The counters belong to the process, not to a model. Clearing first keeps bytes cached by an
  // earlier test out of this one.
  void SetUp() override { clear_cache(); }

  fs::path folder(const std::string& name) { return home_.root() / name; }

  test::TempEngineHome home_;
};

TEST_F(ModelRuntimeTest, LoadedModelsCountTheirWeightsUntilDroppedThenTheCacheUntilCleared) {
  const fs::path model = folder("model");
  test::write_text(model / "config.json", R"({"sample_rate": 24000})");
  write_bytes(model / "model.safetensors", 1000);
  write_bytes(model / "speech_tokenizer" / "tokenizer.safetensors", 24);
  write_bytes(model / "README.md", 5000);  // not a weight file
  // Later checks are relative to these starting values, so memory already counted elsewhere
  // doesn't matter.
  const std::int64_t active = get_active_memory();
  const std::int64_t cache = get_cache_memory();

  auto first = load_model(model);
  EXPECT_TRUE(is_loaded());
  // 1000 + 24 = 1024: weights in a subfolder count, the 5000 bytes of the README don't.
  EXPECT_EQ(first->weight_bytes(), 1024);
  EXPECT_EQ(first->config()["sample_rate"], 24000);
  auto second = load_model(model);
  // Loading the same folder again makes a second model with its own count, 2 * 1024 = 2048,
  // instead of sharing the first.
  EXPECT_EQ(get_active_memory(), active + 2048);
  // A lower bound, since the peak may have been set higher before this test.
  EXPECT_GE(get_peak_memory(), active + 2048);

  auto shared = first;
  first.reset();
  EXPECT_EQ(get_active_memory(), active + 2048);  // still referenced
  // The last reference goes here, and the 1024 bytes move from active memory to the cache.
  shared.reset();
  EXPECT_EQ(get_active_memory(), active + 1024);
  EXPECT_EQ(get_cache_memory(), cache + 1024);
  second.reset();
  EXPECT_EQ(get_cache_memory(), cache + 2048);
  // Dropping models doesn't lower the peak.
  EXPECT_GE(get_peak_memory(), active + 2048);

  clear_cache();
  EXPECT_EQ(get_cache_memory(), 0);
  EXPECT_EQ(get_active_memory(), active);
}

TEST_F(ModelRuntimeTest, RefusesSnapshotsThatCannotBeLoaded) {
  // One part is wrong per row: the first three have a weight file but no usable config object, the
  // last has a valid config and no weights.
  const struct {
    const char* name;
    const char* config;  // null: no config.json
    bool weights;
  } cases[] = {
      {"no-config", nullptr, true},
      {"broken-config", "{\"sample_rate\": ", true},
      {"config-not-object", "[1, 2]", true},
      {"no-weights", "{}", false},
  };
  const std::int64_t active = get_active_memory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = folder(c.name);
    fs::create_directories(model);
    if (c.config) test::write_text(model / "config.json", c.config);
    if (c.weights) write_bytes(model / "weights.npz", 10);
    EXPECT_THROW(load_model(model), LoadError);
  }
  EXPECT_THROW(load_model(folder("missing")), LoadError);
  // A refused load must leave nothing counted as active.
  EXPECT_EQ(get_active_memory(), active);
}

}  // namespace
}  // namespace ondara::model_runtime
