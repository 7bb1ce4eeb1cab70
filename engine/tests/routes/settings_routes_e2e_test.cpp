// The speech-generation settings of the engine binary: defaults, a stored round trip, values
// outside their range and refused bodies.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/store_metadata.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// Drives the settings route of a running engine process over HTTP and checks the same values in
// the engine's database. Each test gets its own temporary home and engine from the fixture, posts
// or plants values, then compares what GET answers with the text held under the three metadata
// keys. The two views can differ: a value out of range is kept as text but answered as its
// default.
const std::string kPath = "/v1/settings/speech-generation";
const std::string kMaxChunkKey = "settings.speech_generation.auto_segment_max_chunk_characters";
const std::string kCrossfadeKey = "settings.speech_generation.auto_segment_crossfade_ms";
const std::string kNormalizeKey = "settings.speech_generation.auto_segment_normalize_audio";

// Builds the whole answer the route should give. ordered_json compares members in order, so this
// order is part of what the tests check.
ordered_json settings(std::int64_t max_chunk, std::int64_t crossfade, bool normalize) {
  return {{"object", "settings.speech_generation"},
          {"auto_segment_max_chunk_characters", max_chunk},
          {"auto_segment_crossfade_ms", crossfade},
          {"auto_segment_normalize_audio", normalize}};
}

// Builds a request body, which differs from the answer by carrying no "object" member.
std::string update(std::int64_t max_chunk, std::int64_t crossfade, bool normalize) {
  return ordered_json{{"auto_segment_max_chunk_characters", max_chunk},
                      {"auto_segment_crossfade_ms", crossfade},
                      {"auto_segment_normalize_audio", normalize}}
      .dump();
}

class SettingsRoutesE2E : public ::testing::Test {
 protected:
  // If the engine never becomes healthy, the fatal assertion skips the test body, but TearDown
  // still runs and stops the process.
  void SetUp() override {
    engine_ = std::make_unique<test::EngineProcess>(home_.engine_environment(),
                                                    home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  void TearDown() override { EXPECT_EQ(engine_->stop(), 0) << engine_->output(); }

  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // A missing response yields null JSON, so the caller's comparison fails instead of dereferencing
  // nothing.
  ordered_json read_settings() {
    const auto response = client().get(kPath);
    EXPECT_EQ(test::status_of(response), 200);
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // Reads the database file directly, past the route's defaults, so nullopt means the key was
  // never written.
  std::optional<std::string> stored(const std::string& key) {
    persistence::StateStore store(home_.database_file());
    return store_metadata::StateStoreMetadata(store).get_metadata(key);
  }

  // Writes text straight to the database while the engine runs, which lets a test plant values
  // that the route's typed body could not carry.
  void store(const std::string& key, const std::string& value) {
    persistence::StateStore state(home_.database_file());
    store_metadata::StateStoreMetadata(state).set_metadata(key, value);
  }

  // Declared before engine_ so that the process object is destroyed first, while its home still
  // exists.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
};

TEST_F(SettingsRoutesE2E, FreshStoreReadsTheDefaults) {
  const auto response = client().get(kPath);
  ASSERT_EQ(test::status_of(response), 200);
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(response->body,
            "{\"object\":\"settings.speech_generation\","
            "\"auto_segment_max_chunk_characters\":200,\"auto_segment_crossfade_ms\":50,"
            "\"auto_segment_normalize_audio\":true}");
  // Reading the defaults must not write them back.
  EXPECT_EQ(stored(kMaxChunkKey), std::nullopt);
}

TEST_F(SettingsRoutesE2E, PostedSettingsAreStoredAndReadBack) {
  const auto response = client().post(kPath, update(500, 120, false));
  ASSERT_EQ(test::status_of(response), 200) << (response ? response->body : "");
  EXPECT_EQ(ordered_json::parse(response->body), settings(500, 120, false));
  EXPECT_EQ(read_settings(), settings(500, 120, false));
  EXPECT_EQ(stored(kMaxChunkKey), "500");
  EXPECT_EQ(stored(kCrossfadeKey), "120");
  EXPECT_EQ(stored(kNormalizeKey), "false");

  // A crossfade of 0 is a valid value and must not be taken for an unset one.
  ASSERT_EQ(test::status_of(client().post(kPath, update(1000, 0, true))), 200);
  EXPECT_EQ(read_settings(), settings(1000, 0, true));
  EXPECT_EQ(stored(kNormalizeKey), "true");
}

TEST_F(SettingsRoutesE2E, ValueOutsideItsRangeIsStoredAndReadsAsItsDefault) {
  ASSERT_EQ(test::status_of(client().post(kPath, update(500, 120, false))), 200);
  // 50 characters and 201 ms are both out of range: the answer falls back to 200 and 50, while the
  // posted flag is kept.
  const auto response = client().post(kPath, update(50, 201, false));
  ASSERT_EQ(test::status_of(response), 200);
  EXPECT_EQ(ordered_json::parse(response->body), settings(200, 50, false));
  EXPECT_EQ(read_settings(), settings(200, 50, false));
  EXPECT_EQ(stored(kMaxChunkKey), "50");
  EXPECT_EQ(stored(kCrossfadeKey), "201");
}

TEST_F(SettingsRoutesE2E, StoredTextsAreReadLeniently) {
  // Spaces are trimmed and case is ignored, so " 300 " reads as 300 and " OFF " as false; -1 is
  // out of range and reads as 50.
  store(kMaxChunkKey, " 300 ");
  store(kCrossfadeKey, "-1");
  store(kNormalizeKey, " OFF ");
  EXPECT_EQ(read_settings(), settings(300, 50, false));
  // Blank text reads as the default true, and "300.0" is not taken as an integer, so it reads as
  // 200.
  store(kNormalizeKey, "  ");
  store(kMaxChunkKey, "300.0");
  EXPECT_EQ(read_settings(), settings(200, 50, true));
}

TEST_F(SettingsRoutesE2E, MalformedBodyIsRefusedAndStoresNothing) {
  // Known values other than the defaults go in first, so that both a partial write and a reset
  // would show afterwards.
  ASSERT_EQ(test::status_of(client().post(kPath, update(500, 120, false))), 200);
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"not JSON", "{\"auto_segment_max_chunk_characters\": "},
      {"empty body", ""},
      {"an array", "[500, 120, false]"},
      {"member missing",
       R"({"auto_segment_max_chunk_characters": 300, "auto_segment_crossfade_ms": 10})"},
      {"number as text", R"({"auto_segment_max_chunk_characters": "300",
          "auto_segment_crossfade_ms": 10, "auto_segment_normalize_audio": true})"},
      {"fraction", R"({"auto_segment_max_chunk_characters": 300.5,
          "auto_segment_crossfade_ms": 10, "auto_segment_normalize_audio": true})"},
      {"flag as number", R"({"auto_segment_max_chunk_characters": 300,
          "auto_segment_crossfade_ms": 10, "auto_segment_normalize_audio": 1})"},
      {"null", R"({"auto_segment_max_chunk_characters": null,
          "auto_segment_crossfade_ms": 10, "auto_segment_normalize_audio": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = client().post(kPath, c.body);
    ASSERT_EQ(test::status_of(response), 422);
    EXPECT_EQ(ordered_json::parse(response->body)["error"]["code"], "invalid_request");
  }
  EXPECT_EQ(read_settings(), settings(500, 120, false));
  // Several refused bodies carry a valid crossfade of 10; finding 120 shows that no member is
  // stored on its own.
  EXPECT_EQ(stored(kCrossfadeKey), "120");
}

}  // namespace
}  // namespace ondara::sidecar
