/*
 * Exercises voice-name suggestion with a scripted chat in place of a language model. The helpers
 * come first: cleaning one name, folding exclusions, parsing a reply, building the prompt.
 * suggest_voice_name then joins them: it asks the configuration check, sends the prompt through
 * the chat, parses the reply against the exclusions and keeps at most three names, or answers with
 * the fallback. The last test goes through the facade, whose dependencies stay installed between
 * calls.
 */
#include "ondara_sidecar/text_ai/textai_voice_titles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "ondara_sidecar/text_ai/textai_facade.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_voice_titles {
namespace {

using textai_forms::VoiceNameSuggestionRequest;
using Names = std::vector<std::string>;

// One leading list mark is removed, so "1. 2. Nova" keeps its second number, and "1:" is no list
// mark at all. Outer quotes, blanks and full stops go; an apostrophe inside a word stays. Five
// Latin words are cut to four, while five Chinese characters parted by spaces are kept.
TEST(TextaiVoiceTitles, CleaningRule) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Names are cut at 48 characters. The row of 47 b's plus " cdef" is 52 long: the cut leaves the
  // space as character 48, and trimming it gives 47.
  const std::string letters60(60, 'a');
  for (const Case& c : std::vector<Case>{
           {"1. Aurora Vale.", "Aurora Vale"},
           {"2) Mira", "Mira"},
           {"- Nova", "Nova"},
           {"1. 2. Nova", "2. Nova"},
           {"1. /Nova", "/Nova"},
           {"1: Nova", "1: Nova"},
           {"2024", "2024"},
           {"1.", "1"},
           {"١٢) Layla", "Layla"},  // Arabic-Indic digits are decimal digits
           {"...", ""},
           {"    ", ""},
           {"\"Nova\"", "Nova"},
           {"'`Nova`'", "Nova"},
           {"O'Neil", "O'Neil"},
           {"Aurora   Vale", "Aurora Vale"},
           {"Aurora\tVale", "Aurora Vale"},
           {"Anna Maria Sofia Luisa Carmen", "Anna Maria Sofia Luisa"},
           {"清 妍 若 溪 沐", "清 妍 若 溪 沐"},
           {letters60, std::string(48, 'a')},
           {std::string(47, 'b') + " cdef", std::string(47, 'b')},
           {"  Mira.  ", "Mira"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_voice_name(c.name), c.expected);
  }
}

// Repeats are found by full case folding, not by lower-casing: "Straße" and "STRASSE" both fold to
// "strasse". The first spelling is kept, and entries with nothing left, such as "...", are
// dropped.
TEST(TextaiVoiceTitles, ExclusionsFoldCase) {
  EXPECT_EQ(normalized_excluded_voice_names({"Nova", "nova ", "NOVA", "", "..."}), Names{"Nova"});
  EXPECT_EQ(normalized_excluded_voice_names({"Straße", "STRASSE", "Mira"}),
            (Names{"Straße", "Mira"}));
}

// A reply may be an object or a bare array, with prose or a code fence around it. Text without a
// list, or a lone number, gives no names rather than an error.
TEST(TextaiVoiceTitles, ReadingTheReply) {
  struct Case {
    std::string label;
    std::string reply;
    Names excluded;
    Names expected;
  };
  // "names" is tried before "suggestions", and an empty member, be it a list, null or {}, is
  // passed over. A text in "names" is not empty, so it ends the search with no result although
  // "suggestions" holds a list. The parser has no limit of three; five names come back as five.
  for (const Case& c : std::vector<Case>{
           {"object", R"({"names": ["Nova", "Mira"]})", {}, {"Nova", "Mira"}},
           {"array in prose", "Sure! [\"Nova\", \"1. Mira\"] enjoy", {}, {"Nova", "Mira"}},
           {"fenced", "```json\n{\"names\": [\"Nova\"]}\n```", {}, {"Nova"}},
           {"empty names, suggestions", R"({"names": [], "suggestions": ["Iris"]})", {}, {"Iris"}},
           {"names a text", R"({"names": "Nova", "suggestions": ["Iris"]})", {}, {}},
           {"data", R"({"data": ["Lark"]})", {}, {"Lark"}},
           {"repeats", R"(["Nova", "NOVA", "nova"])", {}, {"Nova"}},
           {"excluded by fold", R"(["STRASSE", "Mira"])", {"Straße"}, {"Mira"}},
           // 2.5 reads "2.5", whose "2." is taken for list numbering.
           {"other kinds", R"([7, true, null, 2.5])", {}, {"7", "True", "None", "5"}},
           {"more than three", R"(["A", "B", "C", "D", "E"])", {}, {"A", "B", "C", "D", "E"}},
           {"empty members skipped",
            R"({"names": null, "suggestions": {}, "data": ["Lark"]})",
            {},
            {"Lark"}},
           {"no known member", R"({"other": ["Nova"]})", {}, {}},
           {"relaxed literal", "['Nova', 'Mira']", {}, {"Nova", "Mira"}},
           {"only blanks", R"({"names": ["  ", "...", ""]})", {}, {}},
           // Exclusions are folded as received, not cleaned.
           {"exclusion not cleaned", R"(["Nova"])", {"Nova."}, {"Nova"}},
           {"nested kept as text", R"([["a", 1]])", {}, {"['a', 1]"}},
           {"plain lines", "Nova\nMira\nIris", {}, {}},
           {"a number", "42", {}, {}},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_voice_name_suggestions(c.reply, c.excluded), c.expected);
  }
}

// The prompt is a fixed head, one seed drawn at random and a tail built from the request, so the
// ends are compared exactly and the middle is looked up in the seed table.
TEST(TextaiVoiceTitles, PromptByteForByte) {
  // Outer blanks are trimmed, the blank gender reads "unspecified", the empty sample reads "none"
  // and the empty tag is dropped. The line break inside the instructions survives into the tail.
  VoiceNameSuggestionRequest request{.instructions = " warm\nlow ",
                                     .sample_text = "",
                                     .language = "Chinese ",
                                     .gender = "  ",
                                     .style_tags = {"  warm ", "", "calm"}};
  // The prompt prints the exclusions it is given and adds none: with an empty list it says "[]"
  // below. The fallback name is added earlier, by suggest_voice_name.
  const std::string prompt = voice_name_suggestion_prompt(request, {"Nova", "Designed Voice"});
  const std::string head =
      "Suggest 3 distinctive, creative names for a reusable AI voice asset. Return person names.\n"
      "Rules:\n"
      "- Names should feel unique and memorable, like pen names or stage names, not common real "
      "names.\n"
      "- Match the voice language. For Chinese, use Chinese given names. For Japanese, use "
      "Japanese names.\n"
      "- Match the gender when specified.\n"
      "- Avoid overly common names (e.g. 李明, 张伟, 王芳, John, Mary).\n"
      "- Draw inspiration from the imagery or mood of the creative seed, but the result must be a "
      "person name, not a description.\n"
      "- Use 1 to 2 words. Prefer evocative given names over full names.\n"
      "- Do not include titles, roles, traits, quotation marks, numbering, emoji, file "
      "extensions, or punctuation.\n"
      "- Do not return any excluded name.\n"
      "- Do not summarize the sample script or mention story events.\n"
      "- Return JSON only in this shape: {\"names\": [\"清妍\", \"若溪\", \"沐阳\"]}\n"
      "\n"
      "Creative seed: ";
  const std::string tail =
      "\nExcluded names: [\"Nova\", \"Designed Voice\"]\nVoice language: Chinese\nGender: "
      "unspecified\nStyle tags: warm, calm\nVoice description: warm\nlow\nSample script for "
      "context only: none";
  // Both checks stop the test on failure, because the unsigned length given to substr below is
  // right only when head and tail are both present.
  ASSERT_TRUE(prompt.starts_with(head)) << prompt;
  ASSERT_TRUE(prompt.ends_with(tail)) << prompt;
  const std::string seed = prompt.substr(head.size(), prompt.size() - head.size() - tail.size());
  const auto& zh = creative_seeds("chinese");
  EXPECT_EQ(zh.size(), 40U);
  EXPECT_NE(std::find(zh.begin(), zh.end(), seed), zh.end()) << seed;

  // Addresses are compared, so both names must reach the same table object, not equal copies. This
  // table has 32 seeds and is not the one of 40 that "chinese" reaches.
  EXPECT_EQ(&creative_seeds("zh-CN"), &creative_seeds("Mandarin"));
  EXPECT_EQ(creative_seeds("zh-CN").size(), 32U);
  EXPECT_EQ(&creative_seeds("粤语"), &zh);
  const std::string plain = voice_name_suggestion_prompt({}, {});
  EXPECT_TRUE(plain.ends_with(
      "\nExcluded names: []\nVoice language: auto\nGender: unspecified\nStyle tags: none\nVoice "
      "description: none\nSample script for context only: none"));
  EXPECT_NE(kSystemPrompt.find("creative names \u2014 like pen names or stage names \u2014 that"),
            std::string_view::npos);
}

// Every seed of the chosen table can be drawn (3000 draws miss one of 32 with odds below 1e-40).
TEST(TextaiVoiceTitles, EverySeedCanBeDrawn) {
  const std::string head_end = "Creative seed: ";
  std::set<std::string> drawn;
  for (int draw = 0; draw < 3000; ++draw) {
    const std::string prompt = voice_name_suggestion_prompt({.language = "en"}, {});
    const std::size_t begin = prompt.find(head_end) + head_end.size();
    drawn.insert(prompt.substr(begin, prompt.find('\n', begin) - begin));
  }
  const auto& seeds = creative_seeds("en");
  // Equality works both ways: a seed never drawn fails, and so does a drawn text that is not in
  // the table.
  EXPECT_EQ(drawn, std::set<std::string>(seeds.begin(), seeds.end()));
}

// A chat that records its calls and answers `reply` (or throws when `failure` is set).
struct FakeChat {
  std::string reply;
  bool failure = false;
  std::vector<std::pair<Json, Json>> calls{};

  // The function holds this object's address and reads reply and failure when called, so the
  // FakeChat must stay in place and outlive it.
  textai_shared::ChatFunction function() {
    return [this](const Json& messages, const Json& options) {
      // Recorded before the throw, so a failed call counts too.
      calls.emplace_back(messages, options);
      if (failure) throw textai_client::TextaiClientError("provider down", 503);
      return reply;
    };
  }
};

textai_shared::IsConfiguredFunction configured(bool value) {
  return [value] { return value; };
}

// A missing configuration, a chat that throws, an unreadable reply and a reply of excluded names
// all end in the fallback, not in an exception. The call count tells whether the flow stopped
// before the chat (0) or after it (1).
TEST(TextaiVoiceTitles, SuggestionFlow) {
  struct Case {
    std::string label;
    VoiceNameSuggestionRequest request;
    bool is_configured;
    std::string reply;
    bool failure;
    std::string source;
    Names names;
    std::size_t chat_calls;
  };
  // Five names are cut to the first three in reply order. In "only excluded" the fallback "Mira"
  // counts as excluded too, so "mira" is dropped along with "NOVA" and nothing from the model is
  // left.
  for (const Case& c : std::vector<Case>{
           {"not configured", {}, false, "", false, "fallback", {"Designed Voice"}, 0},
           {"empty fallback",
            {.fallback_name = ""},
            false,
            "",
            false,
            "fallback",
            {"Designed Voice"},
            0},
           {"trimmed fallback",
            {.fallback_name = "  Mira.  "},
            false,
            "",
            false,
            "fallback",
            {"Mira"},
            0},
           // A fallback that cleans to nothing is not replaced by the default.
           {"blank fallback", {.fallback_name = "   "}, false, "", false, "fallback", {""}, 0},
           {"five names",
            {},
            true,
            R"({"names": ["Aurora", "Ember", "Iris", "Lark", "Sage"]})",
            false,
            "llm",
            {"Aurora", "Ember", "Iris"},
            1},
           {"only excluded",
            {.fallback_name = "Mira", .excluded_names = {"Nova"}},
            true,
            R"(["mira", "NOVA"])",
            false,
            "fallback",
            {"Mira"},
            1},
           {"provider down", {}, true, "", true, "fallback", {"Designed Voice"}, 1},
           {"not JSON", {}, true, "Nova, Mira", false, "fallback", {"Designed Voice"}, 1},
       }) {
    SCOPED_TRACE(c.label);
    FakeChat chat{.reply = c.reply, .failure = c.failure};
    test::LogCapture log;
    const Json answer = suggest_voice_name(c.request, chat.function(), configured(c.is_configured));
    EXPECT_EQ(answer, (Json{{"schema_version", "ondara.voice_name_suggestions.v1"},
                            {"source", c.source},
                            {"names", c.names}}));
    EXPECT_EQ(chat.calls.size(), c.chat_calls);
    const auto lines = log.messages();
    // The failure line is expected once for a chat that throws; an unreadable reply falls back
    // without it.
    const auto failed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("voice_name.suggestion.failed error=");
    });
    EXPECT_EQ(failed, c.failure ? 1 : 0);
    if (c.failure) {
      EXPECT_TRUE(log.contains("voice_name.suggestion.failed error=provider down"));
    }
  }
}

TEST(TextaiVoiceTitles, ChatCallCarriesMessagesAndTwoOptions) {
  FakeChat chat{.reply = R"(["Nova"])"};
  // The two spellings fold to one entry and the default fallback name follows it, which gives the
  // list searched for below.
  const VoiceNameSuggestionRequest request{.excluded_names = {"Nova", "nova "}};
  suggest_voice_name(request, chat.function(), configured(true));
  ASSERT_EQ(chat.calls.size(), 1U);
  const auto& [messages, options] = chat.calls[0];
  EXPECT_EQ(options, (Json{{"max_tokens", 160}, {"temperature", 0.8}}));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0], (Json{{"role", "system"}, {"content", std::string(kSystemPrompt)}}));
  EXPECT_EQ(messages[1]["role"], "user");
  EXPECT_NE(messages[1]["content"].get<std::string>().find(
                "\nExcluded names: [\"Nova\", \"Designed Voice\"]\n"),
            std::string::npos);
}

// A null or omitted dependency leaves the installed one in place. The name or source in each
// answer shows which chat and check were in use.
TEST(TextaiVoiceTitles, FacadeReplacesDependencies) {
  FakeChat first{.reply = R"(["Iris"])"};
  FakeChat second{.reply = R"(["Lark"])"};
  auto yes = std::make_shared<const textai_shared::IsConfiguredFunction>(configured(true));
  auto no = std::make_shared<const textai_shared::IsConfiguredFunction>(configured(false));
  textai_facade::configure_dependencies(
      std::make_shared<const textai_shared::ChatFunction>(first.function()), yes);
  // Braces make this a JSON array of one string, not a string.
  EXPECT_EQ(textai_facade::suggest_voice_name({})["names"], Json{"Iris"});
  // Only the chat replaced: the check stays.
  textai_facade::configure_dependencies(
      std::make_shared<const textai_shared::ChatFunction>(second.function()));
  EXPECT_EQ(textai_facade::suggest_voice_name({})["names"], Json{"Lark"});
  // Only the check replaced; nothing given changes nothing.
  textai_facade::configure_dependencies(nullptr, no);
  // A call without arguments must not restore defaults: the negative check still decides the next
  // answer.
  textai_facade::configure_dependencies();
  EXPECT_EQ(textai_facade::suggest_voice_name({})["source"], "fallback");
  // The third suggestion stopped at the check, so neither chat was called again.
  EXPECT_EQ(first.calls.size(), 1U);
  EXPECT_EQ(second.calls.size(), 1U);
  // The same chat was installed for the other two tasks.
  EXPECT_EQ(textai_shared::task_slots().trim_plans_chat.load(),
            textai_shared::task_slots().voice_titles_chat.load());
  EXPECT_EQ(textai_shared::task_slots().script_split_chat.load(),
            textai_shared::task_slots().voice_titles_chat.load());
}

}  // namespace
}  // namespace ondara::sidecar::textai_voice_titles
