/*
 * Feeds small JSON manifests to parse_manifest_entries and load_manifest_entries and checks which
 * voices come back, in which order and with which fields. The texts are built from kVoice, an
 * entry with untidy values, or from voice(), which makes a minimal valid entry that a test can
 * then spoil. Failures pass through invalid_argument_text, which turns the kind of exception into
 * a short string so that one table can compare them all. The last test reads a manifest from disk
 * and expects std::system_error for a path that cannot be opened.
 */
#include "ondara_sidecar/stock_voice_spread.hpp"

#include <gtest/gtest.h>

#include <system_error>
#include <unordered_set>

#include "support/engine_home.hpp"

namespace spread = ondara::sidecar::stock_voice_spread;
namespace fs = std::filesystem;
using spread::VoiceEntry;

namespace {

// The padded id comes back as v1 and the blank gender as no value. Of the six tags Warm, Warm and
// warm remain: trimmed, but neither merged nor folded in case.
const char* const kVoice =
    R"({"id": " v1 ", "display_name": "  Ada  ", "primary_language": "English",
        "reference_audio_path": "audio/English/v1.mp3", "reference_text": "Hello.",
        "gender": "  ", "style_tags": [" Warm ", "", 3, null, "Warm", "warm"]})";

// Neither argument is escaped, and extra must begin with a comma. It goes last, so a key repeated
// there replaces the default: the JSON reader keeps the later of two equal keys.
std::string voice(const std::string& id, const std::string& extra = "") {
  return R"({"id": ")" + id +
         R"(", "display_name": "N", "primary_language": "English",
            "reference_audio_path": "a.mp3", "reference_text": "T")" +
         extra + "}";
}

std::string invalid_argument_text(const std::string& bytes) {
  try {
    spread::parse_manifest_entries(bytes);
  } catch (const spread::ManifestDecodeError&) {
    // Caught ahead of std::invalid_argument so that a decoding failure keeps its own label
    // whatever its base class.
    return "decode";
  } catch (const std::invalid_argument& error) {
    return error.what();
  } catch (const nlohmann::json::parse_error&) {
    return "parse";
  }
  // An empty text means that parsing succeeded.
  return "";
}

}  // namespace

TEST(StockVoiceSpread, ReadsAndTrimsOneVoice) {
  const auto entries = spread::parse_manifest_entries(std::string(R"({"voices": [)") + kVoice + "]}");
  ASSERT_EQ(entries.size(), 1u);
  const VoiceEntry expected{"v1",    "Ada", "English", std::nullopt, "audio/English/v1.mp3",
                            "Hello.", {"Warm", "Warm", "warm"}, std::nullopt};
  EXPECT_EQ(entries[0], expected);
  // A bare array gives the same list.
  EXPECT_EQ(spread::parse_manifest_entries(std::string("[") + kVoice + "]"), entries);
}

TEST(StockVoiceSpread, SkipsUnusableVoicesAndKeepsOrder) {
  const std::string text =
      "[" + voice("a") + R"(, "x", 4, [1], )" + R"({"id": 7, "display_name": "N",
        "primary_language": "E", "reference_audio_path": "p", "reference_text": "t"}, )" +
      voice("b", R"(, "reference_text": "   ")") + ", " +
      R"({"id": "c", "display_name": "N", "language": "English",
          "reference_audio_path": "p", "reference_text": "t"}, )" +
      voice("d", R"(, "style_tags": "Warm, Calm", "summary": " s ", "gender": "Female")") + ", " +
      voice("a") + "]";
  const auto entries = spread::parse_manifest_entries(text);
  // Left are a, d and the second a; b has a blank reference text and c lacks primary_language.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[1].id, "d");
  EXPECT_TRUE(entries[1].style_tags.empty());
  EXPECT_EQ(entries[1].summary, "s");
  EXPECT_EQ(entries[1].gender, "Female");
  EXPECT_EQ(entries[2], entries[0]);
  // The repeated a must hash and compare as the first, so three entries leave two.
  std::unordered_set<VoiceEntry, spread::VoiceEntryHash> distinct(entries.begin(), entries.end());
  EXPECT_EQ(distinct.size(), 2u);
}

TEST(StockVoiceSpread, FailuresKeepTheirKind) {
  const std::string no_list = spread::VOICES_ARRAY_MESSAGE;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"voices": []})", ""},
      {R"({})", no_list},
      {R"({"voices": null})", no_list},
      {R"({"voices": {}})", no_list},
      {R"({"voices": "x"})", no_list},
      {R"(3)", no_list},
      {R"("voices")", no_list},
      {"{\"voices\": [", "parse"},
      {"", "parse"},
      {"{\"voices\": [\"\xff\"]}", "decode"},
      {"\xEF\xBB\xBF[]", "parse"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(invalid_argument_text(bytes), expected) << bytes;
  }
}

TEST(StockVoiceSpread, ReadsTheFileAsItIsNamed) {
  ondara::test::TempEngineHome home;
  const fs::path manifest = home.root() / "m.json";
  ondara::test::write_text(manifest, "[" + voice("z") + "]");
  EXPECT_EQ(spread::load_manifest_entries(manifest).at(0).id, "z");
  EXPECT_THROW(spread::load_manifest_entries(home.root() / "missing.json"), std::system_error);
  // "~" is not expanded.
  EXPECT_THROW(spread::load_manifest_entries("~/m.json"), std::system_error);
}
