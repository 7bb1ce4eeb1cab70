/*
 * Checks how the stored speech generation settings are read, defaulted and written. The first
 * tests call the detail normalizers on raw text, where an empty optional means that the text gives
 * no usable value. The fixture tests go through a real database file: texts are stored, read back
 * through speech_defaults_payload, which puts a default in place of a refused text, and compared
 * with the raw rows. The last test swaps the database for an in-memory store that throws, to pin
 * down what remains after a write fails halfway.
 */
#include "ondara_sidecar/speech/speech_defaults.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::speech_defaults {
namespace {

using nlohmann::ordered_json;
using Text = std::optional<std::string>;

const std::string kMaxChunkKey(SPEECH_GENERATION_MAX_CHUNK_CHARACTERS_KEY);
const std::string kCrossfadeKey(SPEECH_GENERATION_CROSSFADE_MS_KEY);
const std::string kNormalizeKey(SPEECH_GENERATION_NORMALIZE_AUDIO_KEY);

// Both range ends are inclusive, and one step outside gives nullopt, not a clamped number.
// Surrounding whitespace, one sign and leading zeros are accepted, so "\t0300\n" reads as 300,
// while a fraction, an exponent or a space after the sign is refused. The twenty-digit entry does
// not fit 64 bits and must come out as nullopt instead of wrapping or throwing.
TEST(SpeechDefaultsNormalizersTest, ReadNumbersInsideTheirRanges) {
  const std::pair<Text, std::optional<std::int64_t>> max_chunk[] = {
      {"100", 100},
      {"1000", 1000},
      {"99", std::nullopt},
      {"1001", std::nullopt},
      {" 300 ", 300},
      {"+300", 300},
      {"\t0300\n", 300},
      {"300.0", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"3e2", std::nullopt},
      {"+-300", std::nullopt},
      {"- 300", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [stored, expected] : max_chunk) {
    EXPECT_EQ(detail::_normalize_max_chunk_characters(stored), expected)
        << stored.value_or("<absent>");
  }
  // "-0" passes because the number is checked, not the sign. The last entry starts with a no-break
  // space: the escape takes exactly four hex digits, so the 7 after it is the value, and trimming
  // has to cover more than ASCII blanks.
  const std::pair<Text, std::optional<std::int64_t>> crossfade[] = {
      {"0", 0},  {"200", 200},    {"201", std::nullopt}, {"-1", std::nullopt},
      {"-0", 0}, {"\u00a07 ", 7},
  };
  for (const auto& [stored, expected] : crossfade) {
    EXPECT_EQ(detail::_normalize_crossfade_ms(stored), expected) << stored.value_or("<absent>");
  }
}

// Case and surrounding whitespace do not matter. An unknown word such as "maybe" reads as false,
// not as missing, while blank text counts as missing and so leaves room for the default.
TEST(SpeechDefaultsNormalizersTest, ReadFlagsFromTheirText) {
  const std::pair<Text, std::optional<bool>> cases[] = {
      {"Yes", true},
      {" ON ", true},
      {"1", true},
      {"TRUE", true},
      {"0", false},
      {"off", false},
      {"no", false},
      {"maybe", false},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(detail::_normalize_bool(stored), expected) << stored.value_or("<absent>");
  }
}

class SpeechDefaultsStoreTest : public ::testing::Test {
 protected:
  // Compact dumping of an ordered_json makes the order of the members part of what a test
  // compares.
  std::string payload_text() {
    return json_text::dumps(ordered_json(speech_defaults_payload(metadata_)), json_text::compact());
  }
  // Every metadata row, read with a connection of its own.
  std::map<std::string, std::string> stored_rows() {
    // Another connection sees committed rows, so the map shows what reached the file and not what
    // store_ may hold in memory.
    auto connection = sqlite::Connection::open(home_.database_file());
    std::map<std::string, std::string> rows;
    for (const auto& row : connection.execute("SELECT key, value FROM metadata").fetchall()) {
      rows[row.text("key")] = row.text("value");
    }
    return rows;
  }

  // The declaration order is needed: store_ is built from home_ and metadata_ from store_, and
  // destruction runs the other way round.
  test::TempEngineHome home_;
  persistence::StateStore store_{home_.database_file()};
  store_metadata::StateStoreMetadata metadata_{store_};
};

TEST_F(SpeechDefaultsStoreTest, FreshStoreReadsTheDefaults) {
  EXPECT_EQ(payload_text(),
            R"({"object":"settings.speech_generation","auto_segment_max_chunk_characters":200,)"
            R"("auto_segment_crossfade_ms":50,"auto_segment_normalize_audio":true})");
}

// The fallback works per key: "201" is out of range and gives the default 50 while its two
// neighbours keep their stored values. The second half shows that "0" is a real value, not a
// missing one, and that a blank flag returns to true.
TEST_F(SpeechDefaultsStoreTest, StoredTextsReadThroughTheNormalizers) {
  metadata_.set_metadata(kMaxChunkKey, " 300 ");
  metadata_.set_metadata(kCrossfadeKey, "201");
  metadata_.set_metadata(kNormalizeKey, "off");
  EXPECT_EQ(speech_defaults_payload(metadata_), (SpeechDefaults{300, 50, false}));
  metadata_.set_metadata(kCrossfadeKey, "0");
  metadata_.set_metadata(kNormalizeKey, "   ");
  EXPECT_EQ(speech_defaults_payload(metadata_), (SpeechDefaults{300, 0, true}));
}

// Every value must be given: a write that left one out would store 0 or "false" as the user's.
template <class... Values>
concept Writable = requires(Values... values, store_metadata::MetadataStore& store) {
  set_speech_defaults(values..., store);
};
// Checked at compile time. An overload that accepted two numbers and the store would break the
// second assertion.
static_assert(Writable<std::int64_t, std::int64_t, bool>);
static_assert(!Writable<std::int64_t, std::int64_t>);

// The returned value is what a later read gives, not an echo of the arguments: 50 is stored as
// "50", but lies under the minimum of 100, so the result shows 200.
TEST_F(SpeechDefaultsStoreTest, WritesStoreTextsWithoutRangeCheck) {
  const auto low = set_speech_defaults(50, 120, false, metadata_);
  EXPECT_EQ(low, (SpeechDefaults{200, 120, false}));
  EXPECT_EQ(stored_rows(),
            (std::map<std::string, std::string>{
                {kMaxChunkKey, "50"}, {kCrossfadeKey, "120"}, {kNormalizeKey, "false"}}));

  // The second call replaces the three rows. Here -1 is kept as text while the result falls back
  // to 50.
  const auto kept = set_speech_defaults(500, -1, true, metadata_);
  EXPECT_EQ(kept, (SpeechDefaults{500, 50, true}));
  EXPECT_EQ(stored_rows(),
            (std::map<std::string, std::string>{
                {kMaxChunkKey, "500"}, {kCrossfadeKey, "-1"}, {kNormalizeKey, "true"}}));
  // A second store object on the same file sees the entries.
  persistence::StateStore reopened(home_.database_file());
  store_metadata::StateStoreMetadata reread(reopened);
  EXPECT_EQ(speech_defaults_payload(reread), kept);
}

// A body is checked for its members and their types, not for ranges, so 50 still reaches the
// store. The unknown member is ignored.
TEST_F(SpeechDefaultsStoreTest, BodyWithTheThreeMembersIsStored) {
  const auto body = ordered_json::parse(
      R"({"auto_segment_max_chunk_characters": 50, "auto_segment_crossfade_ms": 0,)"
      R"( "auto_segment_normalize_audio": false, "unknown": [1]})");
  EXPECT_EQ(set_speech_defaults(body, metadata_), (SpeechDefaults{200, 0, false}));
  EXPECT_EQ(stored_rows().at(kMaxChunkKey), "50");
}

TEST_F(SpeechDefaultsStoreTest, MalformedBodiesAreRefusedBeforeAnyWrite) {
  const ordered_json valid = {{"auto_segment_max_chunk_characters", 300},
                              {"auto_segment_crossfade_ms", 40},
                              {"auto_segment_normalize_audio", true}};
  // Changes one member of a copy of the valid body, so each such case has a single fault and must
  // report exactly one problem.
  const auto with = [&](const char* member, ordered_json value) {
    auto body = valid;
    body[member] = std::move(value);
    return body;
  };
  auto missing = valid;
  missing.erase("auto_segment_crossfade_ms");
  // Nothing is coerced: numeric text, a fraction, and a boolean in place of a number or the
  // reverse are refused. 18446744073709551615 is a JSON integer but exceeds a signed 64-bit value.
  // A body that is no object is located at "body" alone; a bad or missing member adds its name.
  const std::pair<ordered_json, ordered_json> cases[] = {
      {ordered_json::array(), ordered_json::array({"body"})},
      {"text", ordered_json::array({"body"})},
      {nullptr, ordered_json::array({"body"})},
      {missing, ordered_json::array({"body", "auto_segment_crossfade_ms"})},
      {with("auto_segment_max_chunk_characters", "300"),
       ordered_json::array({"body", "auto_segment_max_chunk_characters"})},
      {with("auto_segment_max_chunk_characters", 300.5),
       ordered_json::array({"body", "auto_segment_max_chunk_characters"})},
      {with("auto_segment_max_chunk_characters", 18446744073709551615ull),
       ordered_json::array({"body", "auto_segment_max_chunk_characters"})},
      {with("auto_segment_crossfade_ms", true),
       ordered_json::array({"body", "auto_segment_crossfade_ms"})},
      {with("auto_segment_crossfade_ms", nullptr),
       ordered_json::array({"body", "auto_segment_crossfade_ms"})},
      {with("auto_segment_normalize_audio", 1),
       ordered_json::array({"body", "auto_segment_normalize_audio"})},
      {with("auto_segment_normalize_audio", "true"),
       ordered_json::array({"body", "auto_segment_normalize_audio"})},
  };
  for (const auto& [body, location] : cases) {
    SCOPED_TRACE(body.dump());
    try {
      set_speech_defaults(body, metadata_);
      // Non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const http::ValidationError& error) {
      ASSERT_EQ(error.problems().size(), 1u);
      EXPECT_EQ(error.problems()[0]["loc"], location);
    }
  }
  // Several bodies carry two valid members, so finding no key at all shows that checking ends
  // before the first write.
  for (const auto& key : {kMaxChunkKey, kCrossfadeKey, kNormalizeKey}) {
    EXPECT_EQ(metadata_.get_metadata(key), std::nullopt) << key;
  }
}

// Fails its n-th write.
class FailingMetadata final : public store_metadata::MetadataStore {
 public:
  explicit FailingMetadata(int failing_write) : failing_write_(failing_write) {}
  std::optional<std::string> get_metadata(std::string_view key) override {
    auto it = entries.find(std::string(key));
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  void set_metadata(std::string_view key, std::string_view value) override {
    // The count rises before the comparison and the throw comes before the assignment, so the
    // failing write leaves entries as they were.
    if (++writes_ == failing_write_) throw std::runtime_error("disk I/O error");
    entries[std::string(key)] = value;
  }
  std::map<std::string, std::string> entries;

 private:
  int failing_write_;
  int writes_ = 0;
};

// With 2 as the failing write, the first stores "400" and the second throws. The single remaining
// entry shows that the chunk size is written first, that nothing is rolled back and that the third
// write is not tried.
TEST(SpeechDefaultsFailureTest, AFailedWriteKeepsTheEarlierOnesAndPassesOn) {
  FailingMetadata metadata(2);
  EXPECT_THROW(set_speech_defaults(400, 10, false, metadata), std::runtime_error);
  EXPECT_EQ(metadata.entries, (std::map<std::string, std::string>{{kMaxChunkKey, "400"}}));
}

}  // namespace
}  // namespace ondara::sidecar::speech_defaults
