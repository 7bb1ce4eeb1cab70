/*
 * Tests, within the test process, the helpers that turn raw JSON and environment values into the
 * settings and fields of factory voices. Most tests loop over a table of inputs and expected
 * results, so a new rule usually means a new row. Environment variables belong to the whole
 * process, so each row that needs one holds a scoped override that ends with the row. Bad required
 * values arrive as OndaraError, whose code and message are compared exactly. The sizes of the
 * status, tag, alias and language tables are fixed here too, so extending one means changing its
 * number.
 */
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <regex>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/engine_home.hpp"

namespace base = ondara::sidecar::stock_voice_base;
namespace detail = ondara::sidecar::stock_voice_base::detail;
using ondara::sidecar::OndaraError;
using Json = nlohmann::ordered_json;

namespace {

TEST(StockVoiceBase, DevToolsSwitch) {
  // The value is trimmed and compared without regard to case. 1, on, true and yes switch the tools
  // on; near misses such as "y", "enabled" and "2" do not.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases{
      {std::nullopt, false}, {"", false},      {"0", false},       {"false", false},
      {"2", false},          {"y", false},     {"enabled", false}, {"1", true},
      {" on ", true},        {" TRUE ", true}, {"Yes", true},      {"\t1\n", true}};
  for (const auto& [value, expected] : cases) {
    // Declared outside the branches so that the override is still in force when the switch is read
    // below, and is undone at the end of the pass.
    std::unique_ptr<ondara::test::ScopedEnvironment> env;
    if (value) {
      env = std::make_unique<ondara::test::ScopedEnvironment>(
          ondara::test::Environment{{"ONDARA_DEV_TOOLS", *value}});
    } else {
      // An unset variable is a case of its own beside the empty one, so it has to be removed and
      // not set to "".
      env = std::make_unique<ondara::test::ScopedEnvironment>(
          ondara::test::Environment{}, std::vector<std::string>{"ONDARA_DEV_TOOLS"});
    }
    EXPECT_EQ(base::dev_tools_enabled(), expected) << value.value_or("<unset>");
  }
}

TEST(StockVoiceBase, StagingRoot) {
  ondara::test::TempEngineHome home;
  ondara::test::ScopedEnvironment env(home.environment());
  const std::string home_dir = home.home().string();
  std::string user_home;
  std::string user_name;
  // The account's real home is needed for the "~name" form further down. The lookup can return
  // null, and then that last check is skipped.
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name && pw->pw_dir) {
    user_name = pw->pw_name;
    user_home = pw->pw_dir;
  }
  // Built under the temporary environment, because product_dir() is called here for the expected
  // values. An empty value counts as unset, a relative path stays relative, spaces are kept,
  // unlike in the switch above, and "~" with an unknown account name is returned unchanged.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, (ondara::sidecar::paths::product_dir() / "factory-staging").string()},
      {"", (ondara::sidecar::paths::product_dir() / "factory-staging").string()},
      {"~", home_dir},
      {"~/stage", home_dir + "/stage"},
      {"relative/stage", "relative/stage"},
      {" /tmp/x ", " /tmp/x "},
      {"~no-such-user-w8q/x", "~no-such-user-w8q/x"},
  };
  for (const auto& [value, expected] : cases) {
    std::unique_ptr<ondara::test::ScopedEnvironment> inner;
    if (value) {
      inner = std::make_unique<ondara::test::ScopedEnvironment>(
          ondara::test::Environment{{"ONDARA_FACTORY_VOICE_STAGING_DIR", *value}});
    } else {
      inner = std::make_unique<ondara::test::ScopedEnvironment>(
          ondara::test::Environment{},
          std::vector<std::string>{"ONDARA_FACTORY_VOICE_STAGING_DIR"});
    }
    EXPECT_EQ(base::factory_voice_staging_root().string(), expected) << value.value_or("<unset>");
  }
  // The overrides of the loop are gone by now, so the default folder has to come back.
  EXPECT_TRUE(base::factory_voice_staging_root().string().ends_with("factory-staging"));
  if (!user_name.empty()) {
    ondara::test::ScopedEnvironment inner(
        {{"ONDARA_FACTORY_VOICE_STAGING_DIR", "~" + user_name + "/stage"}});
    // A named account resolves to the home in the password database, whereas a bare "~" gave the
    // temporary home above.
    EXPECT_EQ(base::factory_voice_staging_root(), std::filesystem::path(user_home) / "stage");
  }
}

TEST(StockVoiceBase, Statuses) {
  EXPECT_EQ(base::FACTORY_VOICE_STATUSES.size(), 7u);
  EXPECT_TRUE(base::FACTORY_VOICE_STATUSES.count("ready"));
  // The lookup is exact, so a status in another case is not a status.
  EXPECT_FALSE(base::FACTORY_VOICE_STATUSES.count("Ready"));
  EXPECT_FALSE(base::FACTORY_VOICE_STATUSES.count("archived"));
}

TEST(StockVoiceBase, RequiredAndOptionalText) {
  // Blank covers more than empty text: null, false, zero, empty containers and whitespace
  // including the ideographic space U+3000 are all treated as missing.
  for (const Json& blank : {Json(nullptr), Json(""), Json("  \t\u3000"), Json(false), Json(0),
                            Json(0.0), Json::array(), Json::object()}) {
    try {
      detail::_normalize_required_text(blank, "display_name");
      // Without this line a call that does not throw would pass unnoticed.
      ADD_FAILURE() << blank.dump();
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "invalid_factory_voice_record");
      EXPECT_EQ(error.message(), "Factory voice field is required: display_name.");
      EXPECT_EQ(error.status_code(), 400);
      EXPECT_FALSE(error.retryable());
    }
    // The optional helper treats the same values as absent and does not throw.
    EXPECT_EQ(detail::_normalize_optional_text(blank), std::nullopt) << blank.dump();
  }
  // Other JSON types become text, with true written as "True". Trimming also removes the no-break
  // space, U+0085 and the control characters 0x1c and 0x1f. That literal is split in two because
  // "\x1ca" would be read as one longer hex escape.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json("  Warm Voice \n"), "Warm Voice"},
      {Json(12), "12"},
      {Json(true), "True"},
      {Json("\u00a0x\u0085"), "x"},
      {Json("\x1c"
            "a b\x1f"),
       "a b"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(detail::_normalize_required_text(value, "f"), expected);
    EXPECT_EQ(detail::_normalize_optional_text(value), expected);
  }
}

TEST(StockVoiceBase, FactoryVoiceIds) {
  // The name is lowercased and runs of other characters become one hyphen, with none left at the
  // ends, so "Café Voice!" gives "caf-voice". If nothing usable remains, "voice-" and eight hex
  // digits take its place. The last six hex digits vary, hence the patterns.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Warm Narrator", "^warm-narrator-[0-9a-f]{6}$"},
      {"Café Voice", "^caf-voice-[0-9a-f]{6}$"},
      {"Café Voice!", "^caf-voice-[0-9a-f]{6}$"},
      {"--A--", "^a-[0-9a-f]{6}$"},
      {"!!!", "^voice-[0-9a-f]{8}-[0-9a-f]{6}$"},
      {"温暖的声音", "^voice-[0-9a-f]{8}-[0-9a-f]{6}$"},
      {"", "^voice-[0-9a-f]{8}-[0-9a-f]{6}$"},
  };
  for (const auto& [name, pattern] : cases) {
    EXPECT_TRUE(std::regex_match(detail::_unique_factory_voice_id(name), std::regex(pattern)))
        << name;
  }
  // Two voices may share a display name, so the id must differ from call to call.
  EXPECT_NE(detail::_unique_factory_voice_id("Same"), detail::_unique_factory_voice_id("Same"));
}

TEST(StockVoiceBase, SafeExtension) {
  // Only ASCII letters and digits survive, in lower case: "tar.gz" becomes "targz", and "w/../av"
  // loses its dots and slashes and becomes "wav". When nothing is left the answer is "wav".
  const std::vector<std::pair<std::string, std::string>> cases{
      {".MP3", "mp3"}, {"tar.gz", "targz"}, {"", "wav"},
      {"...", "wav"},  {"w/../av", "wav"},  {"é", "wav"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(detail::_safe_extension(value), expected);
}

TEST(StockVoiceBase, Timestamps) {
  using namespace std::chrono;
  const system_clock::time_point whole{seconds(1700000000)};
  // The fraction appears only when it is not zero, and then with six digits: five microseconds
  // give ".000005".
  EXPECT_EQ(detail::_timestamp_text(whole), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(detail::_timestamp_text(whole + microseconds(5)), "2023-11-14T22:13:20.000005+00:00");
  EXPECT_EQ(detail::_timestamp_text(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  // The fraction is optional in the pattern because the clock may happen to stand on a whole
  // second.
  EXPECT_TRUE(std::regex_match(detail::_now(),
                               std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00$)")));
}

TEST(StockVoiceBase, StyleTags) {
  EXPECT_EQ(detail::CANONICAL_STYLE_TAGS.size(), 24u);
  EXPECT_EQ(detail::STYLE_TAG_ALIASES.size(), 92u);
  // Canonical tags must map to themselves, so that a tag which has been through the helper once
  // can go through it again unchanged.
  for (const auto& tag : detail::CANONICAL_STYLE_TAGS) {
    EXPECT_EQ(detail::_canonical_style_tag(tag), tag);
  }
  // Case, outer spaces and the choice of hyphen or underscore do not matter, but a doubled inner
  // space does: "young  adult" finds nothing while "young_adult" does. Aliases lead to a canonical
  // tag, such as "meditation" to "Soft". A number is no tag.
  const std::vector<std::pair<Json, std::optional<std::string>>> cases{
      {Json(nullptr), std::nullopt},
      {Json(""), std::nullopt},
      {Json("   "), std::nullopt},
      {Json("WARM"), "Warm"},
      {Json("Warm "), "Warm"},
      {Json("温暖"), "Warm"},
      {Json("Middle_Aged"), "middle-aged"},
      {Json("middle-aged"), "middle-aged"},
      {Json("Story-Teller"), "Story Teller"},
      {Json("young  adult"), std::nullopt},
      {Json("happy"), std::nullopt},
      {Json(5), std::nullopt},
      {Json("meditation"), "Soft"},
      {Json("CINEMATIC"), "Expressive"},
      {Json("teen"), "teenager"},
      {Json("older"), "elderly"},
      {Json("young_adult"), "young adult"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(detail::_canonical_style_tag(value), expected) << value.dump();
  }

  using Tags = std::vector<std::string>;
  // A value that is not an array gives no tags; a lone string is not taken as a list of one.
  EXPECT_EQ(detail::_normalize_tags(Json("warm")), Tags{});
  EXPECT_EQ(detail::_normalize_tags(Json::object()), Tags{});
  // Duplicates are judged after mapping, so four different spellings collapse into one "Warm".
  EXPECT_EQ(detail::_normalize_tags(Json::array({"warm", "Warm", "温暖", "gentle"})), Tags{"Warm"});
  // Unknown tags are dropped without using up a place: "happy", "x" and "y" vanish and the known
  // ones keep their order. "Soft" is the eighth result, and the tags after it do not appear.
  EXPECT_EQ(
      detail::_normalize_tags(Json::array({"happy", "warm", "x", "calm", "bright", "clear", "news",
                                           "podcast", "deep", "soft", "y", "child", "mature"})),
      (Tags{"Warm", "Calm", "Bright", "Clear", "News", "Podcast", "Deep", "Soft"}));

  // When no tag survives, this helper falls back to a fixed pair, so its result is not empty.
  EXPECT_EQ(detail::_clamp_to_canonical_style_tags({}), (Tags{"Clear", "Professional"}));
  EXPECT_EQ(detail::_clamp_to_canonical_style_tags({Json("happy"), Json(3)}),
            (Tags{"Clear", "Professional"}));
  // Unlike _normalize_tags, the clamp keeps duplicates.
  EXPECT_EQ(detail::_clamp_to_canonical_style_tags({Json("warm"), Json("Warm")}),
            (Tags{"Warm", "Warm"}));
}

TEST(StockVoiceBase, Languages) {
  EXPECT_EQ(detail::FACTORY_LANGUAGE_NAMES.size(), 21u);
  // Codes match whatever their case and separator, so "en_US" and "en-GB" both give "English". A
  // value the table does not know is kept as written: "pt-BR" stays, and so does "english", since
  // full names are not recased.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json("EN"), "English"},      {Json("en_US"), "English"},      {Json("en-GB"), "English"},
      {Json("zh_CN"), "Chinese"},   {Json("ZH-Hant"), "Chinese"},    {Json("中文"), "Chinese"},
      {Json("zh_hans"), "Chinese"}, {Json(" JP "), "Japanese"},      {Json("English"), "English"},
      {Json("english"), "english"}, {Json("pt-BR"), "pt-BR"},        {Json("es-ES"), "es-ES"},
      {Json("fil"), "fil"},         {Json("Cantonese"), "Cantonese"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(detail::_canonical_factory_language(value), expected) << value.dump();
  }
  try {
    // A blank language is not passed through like an unknown one; it counts as a missing required
    // field.
    detail::_canonical_factory_language(Json("   "));
    ADD_FAILURE();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.message(), "Factory voice field is required: language.");
  }
}

TEST(StockVoiceBase, VoiceDesignInstructions) {
  EXPECT_EQ(detail::_qwen3_voice_design_gender_rule(Json("Female")), detail::QWEN3_FEMALE_RULE);
  EXPECT_EQ(detail::_qwen3_voice_design_gender_rule(Json(" MALE ")), detail::QWEN3_MALE_RULE);
  EXPECT_EQ(detail::_qwen3_voice_design_gender_rule(Json("male")), detail::QWEN3_MALE_RULE);
  // Anything but male or female, a number or a short form included, adds no rule at all.
  for (const Json& other : {Json(nullptr), Json(""), Json("other"), Json(1), Json("m")}) {
    EXPECT_EQ(detail::_qwen3_voice_design_gender_rule(other), "") << other.dump();
  }
  // A blank prompt leaves the completion rule alone, without empty lines in front of it.
  EXPECT_EQ(detail::_qwen3_voice_design_generation_instructions(" \n "),
            detail::QWEN3_COMPLETION_RULE);
  // The order is fixed: the trimmed prompt, an empty line, the gender rule, then the completion
  // rule on the next line.
  EXPECT_EQ(
      detail::_qwen3_voice_design_generation_instructions("  A calm voice.\n", Json("female")),
      "A calm voice.\n\n" + detail::QWEN3_FEMALE_RULE + "\n" + detail::QWEN3_COMPLETION_RULE);
  // The wording is compared in full, so that an edit to the instruction has to be made here on
  // purpose as well.
  EXPECT_EQ(detail::QWEN3_COMPLETION_RULE,
            "Read the full reference text exactly from beginning to end. Do not stop early, omit "
            "the ending, repeat earlier phrases, or add long silences. Keep pauses natural and "
            "moderate even for slow voices.");
}

}  // namespace
