// The factory voice planner's rules: languages, the seed answer, names, scripts, trims and the
// text-AI request shapes, with an in-process chat.

#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace ondara::sidecar::stock_voice_planner {
namespace {

using namespace detail;

// State shared between a test and the chat callbacks. Answers are handed out from the front, and
// each call keeps its messages and its options. The two switches are read at call time, so they
// can be set after the callbacks are built.
struct FakeChat {
  std::deque<std::string> answers;
  std::vector<std::pair<Json, Json>> calls;
  bool configured = true;
  bool fail = false;
};

// Both callbacks hold the shared pointer, so the state lives as long as either side needs it. A
// test may shorten the deadline to make every request late.
PlanTextai textai_of(const std::shared_ptr<FakeChat>& fake,
                     std::chrono::milliseconds deadline = PLAN_DEADLINE) {
  TextaiDeps deps;
  deps.chat = std::make_shared<const textai_shared::ChatFunction>(
      [fake](const Json& messages, const Json& options) {
        // Recorded before the failure switch is looked at, so a failed request still counts as
        // made.
        fake->calls.emplace_back(messages, options);
        if (fake->fail) throw std::runtime_error("provider down");
        // With no answer left the chat replies with an empty text and does not fail. Tests that
        // queue nothing use this to reach the fallback rules after a successful request.
        if (fake->answers.empty()) return std::string();
        std::string answer = fake->answers.front();
        fake->answers.pop_front();
        return answer;
      });
  deps.is_configured = std::make_shared<const textai_shared::IsConfiguredFunction>(
      [fake] { return fake->configured; });
  return PlanTextai(deps, deadline);
}

// Returns the code of an engine error, or an empty text when nothing was thrown. Other exception
// types pass through and fail the test, so an expected code also proves the type of the error.
std::string code_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const OndaraError& error) {
    return error.code();
  }
  return "";
}

// Support is decided per engine by exact name. Hindi is accepted for voxcpm and refused for
// qwen3-tts-voice-design, and lower-case "japanese" is refused there too.
TEST(PlannerLanguages, EngineListsAndValidation) {
  EXPECT_EQ(_supported_factory_voice_languages("omnivoice"), OMNIVOICE_LANGUAGES);
  EXPECT_EQ(_supported_factory_voice_languages("omnivoice").size(), 10u);
  // The factory list is kept apart from the languages the model declares, so a change in one must
  // not be expected to show in the other.
  EXPECT_NE(model_declared_languages("omnivoice"), OMNIVOICE_LANGUAGES);
  EXPECT_EQ(_supported_factory_voice_languages("qwen3-tts-voice-design")[4], "German");
  EXPECT_EQ(_supported_factory_voice_languages("voxcpm").front(), "Arabic");

  const std::vector<std::string> odd{"whatever", "", "x y"};
  // Comparing addresses shows that the caller's own list is returned, not a copy. An engine name
  // that is not known skips the check, so even odd entries pass. The reference is valid just as
  // long as the argument, which is why the list is a named variable.
  EXPECT_EQ(&_validate_factory_voice_languages(odd, "no-such-engine"), &odd);
  const std::vector<std::string> thai{"Thai"};
  EXPECT_EQ(_validate_factory_voice_languages(thai, "voxcpm"), thai);
  EXPECT_EQ(_validate_factory_voice_languages({"Hindi"}, "voxcpm").size(), 1u);
  try {
    // The message lists each unsupported entry in input order and keeps repeats, hence "Thai,
    // Thai". The supported English between them is left out.
    _validate_factory_voice_languages({"Thai", "English", "Thai"}, "omnivoice");
    FAIL() << "accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "factory_voice_language_unsupported");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.message(),
              "Factory Voice Studio engine 'omnivoice' does not support: Thai, Thai.");
    EXPECT_EQ(error.suggestion(),
              "Choose a supported language for the selected engine, or switch to Qwen3-TTS, "
              "VoxCPM 2, or OmniVoice.");
  }
  for (const char* language : {"Hindi", "japanese"}) {
    EXPECT_EQ(
        code_of([&] { _validate_factory_voice_languages({language}, "qwen3-tts-voice-design"); }),
        "factory_voice_language_unsupported")
        << language;
  }
}

// The text AI may wrap its records in different ways. A list passes as it is, even with two items
// where five were asked for, so the count has to be dealt with later.
TEST(PlannerSeedAnswer, PayloadShapes) {
  const Json list = Json::array({1, 2});
  EXPECT_EQ(_coerce_seed_payload(list, 5), list);
  // Each of these keys may hold the list in a wrapping object.
  for (const char* key : {"voices", "voice_sounds", "seeds", "data"}) {
    EXPECT_EQ(_coerce_seed_payload(Json{{key, list}}, 5), list) << key;
  }
  // A wrapping key whose value is not a list is passed over, and the next key is tried.
  EXPECT_EQ(_coerce_seed_payload(Json{{"voices", Json::object()}, {"voice_sounds", list}}, 5),
            list);
  const Json bare{{"display_name", "A"}};
  // A bare record becomes a list of one, but just when one voice was asked for. With two expected,
  // a single object is treated as a wrong answer.
  EXPECT_EQ(_coerce_seed_payload(bare, 1), Json::array({bare}));
  EXPECT_THROW(_coerce_seed_payload(bare, 2), std::invalid_argument);
  EXPECT_THROW(_coerce_seed_payload(Json(3), 1), std::invalid_argument);
  // A JSON string that happens to hold a list is not parsed a second time.
  EXPECT_THROW(_coerce_seed_payload(Json("[]"), 1), std::invalid_argument);
}

TEST(PlannerSeedAnswer, FencesAroundTheJson) {
  // White space around the fences and the "json" tag are removed before parsing. The next case
  // shows a closing fence directly behind the JSON, without a line break.
  EXPECT_EQ(read_seed_answer("  ```json\n[{\"a\": 1}]\n```  ", 2), Json::parse("[{\"a\": 1}]"));
  EXPECT_EQ(read_seed_answer("```\n[1]```", 2), Json::parse("[1]"));
  EXPECT_EQ(read_seed_answer("[1]", 2), Json::parse("[1]"));
  // "jsonl" loses only its "json": the "l" stays and spoils the JSON.
  EXPECT_THROW(read_seed_answer("```jsonl\n[1]\n```", 2), nlohmann::json::parse_error);
  // A fence counts only at the start of the answer. With text before it nothing is removed, and
  // the parser fails on that text.
  EXPECT_THROW(read_seed_answer("Here:\n```json\n[1]\n```", 2), nlohmann::json::parse_error);
}

TEST(PlannerText, CleaningTextAiAnswers) {
  // Here "text" is the tag that is removed after a fence, while "json" and "Markdown" stay as
  // content. The tag is cut as a prefix, so "textual" leaves "ual". Outer white space goes before
  // the quotes do, which is why the spaces inside the quotes survive. Both plain quote kinds are
  // stripped, typographic ones are not.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"```text\nHallo Welt\n\n```", "Hallo Welt"},
      {"```Markdown\nHi\n```", "Markdown\nHi"},
      {"```json\n{}\n```", "json\n{}"},
      {"\"'Name'\"", "Name"},
      {"\" spaced \"", " spaced "},
      {"\u201cTypo\u201d", "\u201cTypo\u201d"},
      {"```", ""},
      {" \u3000 ", ""},
      {"```textual\nx\n```", "ual\nx"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(_clean_textai_facade(input), expected) << input;
  }
}

// Repeats one ideograph of three UTF-8 bytes, so a limit counted in bytes instead of characters
// gives a different length.
std::string ideographs(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\u4e00";
  return text;
}

TEST(PlannerText, CjkAndWordTrims) {
  const std::string stop = "\u3002";
  // The limit of 30 falls inside the second sentence, so the text goes back to the full stop after
  // 25 ideographs. In the next case the stop comes after just 5 of 10, and the text is cut at the
  // limit instead of losing half. Full stops are not counted as ideographs.
  EXPECT_EQ(_trim_cjk_preview_text(ideographs(25) + stop + ideographs(10) + stop, 30),
            ideographs(25) + stop);
  EXPECT_EQ(_trim_cjk_preview_text(ideographs(5) + stop + ideographs(10), 10),
            ideographs(5) + stop + ideographs(5));
  // An ASCII full stop is no sentence end here, so the cut is made at 30 ideographs: 25 before the
  // dot and 5 after it.
  EXPECT_EQ(_trim_cjk_preview_text(ideographs(25) + "." + ideographs(10), 30),
            ideographs(25) + "." + ideographs(5));
  // A limit of zero drops the first ideograph and what follows. The Latin text before it stays and
  // loses its trailing space.
  EXPECT_EQ(_trim_cjk_preview_text("Hi \u4e00\u4e00", 0), "Hi");
  // Text within the limit is returned untouched, trailing spaces included. Trimming is part of
  // cutting.
  EXPECT_EQ(_trim_cjk_preview_text(ideographs(3) + "  ", 3), ideographs(3) + "  ");
  EXPECT_EQ(_trim_cjk_preview_text("", 3), "");
  // A non-ideograph between the last kept and the first dropped ideograph stays, then trims.
  EXPECT_EQ(_trim_cjk_preview_text(ideographs(2) + "a " + ideographs(1), 2), ideographs(2) + "a");

  // A cut text ends as a sentence: a comma, colon or semicolon at the cut gives way to a full
  // stop, and an exclamation mark is kept. An ellipsis does not count as an end, so the last case
  // gets a full stop behind it.
  EXPECT_EQ(_trim_word_preview_text("One two three, four five", 3), "One two three.");
  EXPECT_EQ(_trim_word_preview_text("One two wow! four", 3), "One two wow!");
  EXPECT_EQ(_trim_word_preview_text("One two three: ; four", 3), "One two three.");
  // Words are separated by any white space, but a text within the limit keeps its own spacing.
  EXPECT_EQ(_trim_word_preview_text("a  b\tc", 3), "a  b\tc");
  // Ideographs without spaces are one word, so this trim does not shorten Chinese text. That is
  // the task of the ideograph trim.
  EXPECT_EQ(_trim_word_preview_text(ideographs(80), 1), ideographs(80));
  EXPECT_EQ(_trim_word_preview_text("one two", 0), "");
  EXPECT_EQ(_trim_word_preview_text("one two\u2026 three", 2), "one two\u2026.");
}

TEST(PlannerText, ScriptRangesAndLanguages) {
  // Each range's first and last code point, and its neighbours outside it.
  struct ScriptCase {
    const char* name;
    // A plain function pointer, so one loop can run the five script tests.
    bool (*test)(std::string_view);
    std::vector<std::string> inside, outside;
  };
  // A text is a match if one character lies in the range. The outside strings hold several
  // neighbours at once, and a false result clears all of them together.
  for (const ScriptCase& c : std::vector<ScriptCase>{
           {"cjk", _contains_cjk, {"\u4e00", "\u9fff"}, {"", "\u4dff\ua000\u3400\uf900"}},
           {"kana",
            _contains_hiragana_or_katakana,
            {"\u3040", "\u30fb", "\u30fc"},
            {"", "\u303f\u3100\uff66"}},
           {"hangul", _contains_hangul, {"\uac00", "\ud7af"}, {"", "\uabff", "\ud7b0\u3131"}},
           {"cyrillic", _contains_cyrillic, {"\u0400", "\u04ff"}, {"", "\u03ff", "\u0500"}},
           {"devanagari", _contains_devanagari, {"\u0900", "\u097f"}, {"", "\u08ff", "\u0980"}},
       }) {
    for (const auto& text : c.inside) EXPECT_TRUE(c.test(text)) << c.name << " " << text;
    for (const auto& text : c.outside) EXPECT_FALSE(c.test(text)) << c.name << " " << text;
  }

  struct Case {
    std::string text, language;
    bool matches;
  };
  // The rule differs by language. Korean, Hindi and Russian need a character of their own script,
  // Chinese needs ideographs, and Japanese takes kana or ideographs. For German one Cyrillic
  // letter is enough to refuse the text, while the same mixed text passes as Russian. Dutch and
  // es-ES accept the plain text given here, and white space alone matches nothing.
  const std::vector<Case> cases{
      {"Hello there", "en", true},     {"Hello there", "FR", true},
      {"Hello there", "zh", false},    {"Hello there", "ja", false},
      {"\u4e2d\u6587", "zh", true},    {"\u4e2d\u6587", "ja", true},
      {"\u3072\u3089", "zh", false},   {"\u3072\u3089", "ja", true},
      {"Guten \u0414ag", "de", false}, {"Guten \u0414ag", "ru", true},
      {"anything", "Dutch", true},     {"anything", "es-ES", true},
      {"\uc548\ub155", "ko", true},    {"Hello there", "ko", false},
      {"\u4e2d\u6587", "ko", false},   {"\u0928\u092e\u0938\u094d\u0924\u0947", "hi", true},
      {"Namaste", "hi", false},        {"\u0414\u0430", "hi", false},
      {"Hello there", "ru", false},    {"\u0928\u092e", "ru", false},
      {" \u3000 ", "en", false},       {"  ", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_text_matches_language(c.text, Json(c.language)), c.matches)
        << c.text << " " << c.language;
  }
  // A null language is an error in the record and raises, where a wrong script merely gives false.
  EXPECT_EQ(code_of([] { _text_matches_language("text", Json()); }),
            "invalid_factory_voice_record");
}

TEST(PlannerNames, ChinesePoolAndCleaning) {
  // The fallback name is derived from the seed, so equal seeds give equal names. Other tests rely
  // on this when they call the helper again to get the expected name. A seed without a gender
  // still gets a name.
  EXPECT_EQ(_fallback_chinese_display_name(Json::object()), "科普男声");
  EXPECT_EQ(_fallback_chinese_display_name(Json{{"gender", "Female"}}), "亲切导览");
  const Json seed{{"gender", "Female"}, {"summary", "Calm."}};
  // The copies differ in the Chinese reference alone. The names differ too, so that field takes
  // part in the choice.
  Json other = seed;
  other["reference_text_zh"] = "\u4e01";
  EXPECT_NE(_fallback_chinese_display_name(seed), _fallback_chinese_display_name(other));
  EXPECT_TRUE(_is_productized_chinese_display_name(_fallback_chinese_display_name(other)));

  // The gender is matched by exact case. With lower-case "female" the pool starts with the same
  // name that "Male" gets below, and the names helper returns 48 names for it, twice the 24 of the
  // "Female" pool.
  EXPECT_EQ(_chinese_display_name_pool(Json("female")).front(), "明朗长辈");
  EXPECT_EQ(_fallback_names_for_language("Chinese", "female").size(), 48u);
  EXPECT_EQ(_fallback_names_for_language("Chinese", "Male").front(), "明朗长辈");
  EXPECT_EQ(_fallback_names_for_language("JA").size(), 10u);
  EXPECT_EQ(_fallback_names_for_language("Dutch").front(), "Amelia");

  // Chinese characters alone do not make a product name: "温柔" fails and "新闻" passes. One fitting
  // word is enough, even beside Latin text or behind a personal name.
  for (const auto& [name, productized] :
       std::vector<std::pair<std::string, bool>>{{"", false},
                                                 {"温柔", false},
                                                 {"新闻", true},
                                                 {"Narrator 旁白", true},
                                                 {"Narrator", false},
                                                 {"张伟旁白", true}}) {
    EXPECT_EQ(_is_productized_chinese_display_name(name), productized) << name;
  }
  // Leading numbering, spaces, hyphens, fences and the closing full stop are removed.
  EXPECT_EQ(_clean_factory_display_name("1. 温柔 旁白。"), "温柔旁白");
  EXPECT_EQ(_clean_factory_display_name("新闻-播报"), "新闻播报");
  EXPECT_EQ(_clean_factory_display_name("```\n温柔旁白\n```"), "温柔旁白");
  // Fifteen characters are cut to the first twelve.
  EXPECT_EQ(_clean_factory_display_name("一二三四五六七八九十壹贰叁肆伍"),
            "一二三四五六七八九十壹贰");
  // Full-width digits count as numbering, and the ideographic space is removed like a plain one.
  EXPECT_EQ(_clean_factory_display_name("\uff11\uff12\u3000温柔旁白"), "温柔旁白");
}

TEST(PlannerNames, RoleWordsAndSuffixes) {
  // For other languages the parts of a name stay apart: an underscore becomes a space, and a
  // hyphen is kept because it can belong to a first name.
  EXPECT_EQ(_clean_non_chinese_display_name("2) Amelia_Clara!"), "Amelia Clara");
  EXPECT_EQ(_clean_non_chinese_display_name("Ana-Clara"), "Ana-Clara");
  // The 60 characters come back as 47. The cut leaves neither a piece of the second word nor the
  // space before it.
  EXPECT_EQ(_clean_non_chinese_display_name(std::string(47, 'a') + " bbbbbbbbbbbb"),
            std::string(47, 'a'));

  // Role words are matched whole and in any case, so "Newscaster" is not "News". "News" also
  // counts at the front of a name, while "Voice" counts just at the end and behind another word.
  // Hence "Voice" alone has no suffix.
  for (const auto& [name, has] :
       std::vector<std::pair<std::string, bool>>{{"Amelia Narrator", true},
                                                 {"NEWS Amelia", true},
                                                 {"Amelia-News", true},
                                                 {"Newscaster Amelia", false},
                                                 {"Amelia Voice", true},
                                                 {"Voice", false},
                                                 {"Voice Amelia", false}}) {
    EXPECT_EQ(_has_non_chinese_role_suffix(name), has) << name;
  }
  const auto tags = [](Json value) { return Json{{"style_tags", std::move(value)}}; };
  // The order of the role words decides, not the order of the tags: News wins although Narration
  // stands before it.
  EXPECT_EQ(_role_suffix_for_seed(tags({"Warm", "Narration", "News"})), "News");
  // Tags are compared by exact case, unlike the words in a name. Without a match the suffix is
  // "Voice".
  EXPECT_EQ(_role_suffix_for_seed(tags({"news"})), "Voice");
  // A plain string is read as a single tag. It is not split at commas, so "Guide, Warm" matches
  // nothing.
  EXPECT_EQ(_role_suffix_for_seed(tags("Guide")), "Guide");
  EXPECT_EQ(_role_suffix_for_seed(tags("Guide, Warm")), "Voice");
  EXPECT_EQ(_role_suffix_for_seed(Json::object()), "Voice");

  EXPECT_EQ(_ensure_non_chinese_role_display_name("Amelia", tags({"Education"})), "Amelia Tutor");
  // A name that has a role word keeps it, even if the tags ask for another one.
  EXPECT_EQ(_ensure_non_chinese_role_display_name("Amelia Narrator", tags({"News"})),
            "Amelia Narrator");
  // Cleaning leaves nothing of the dots, so "Voice" stands in for the name and the role is added.
  // Without a role the result is "Voice" once, not twice, as the last case of this group shows.
  EXPECT_EQ(_ensure_non_chinese_role_display_name("...", tags({"Podcast"})), "Voice Podcast");
  // Ensuring twice changes nothing more.
  const std::string once = _ensure_non_chinese_role_display_name("Amelia", Json::object());
  EXPECT_EQ(once, "Amelia Voice");
  EXPECT_EQ(_ensure_non_chinese_role_display_name(once, Json::object()), once);
  EXPECT_EQ(_ensure_non_chinese_role_display_name("", Json::object()), "Voice");

  EXPECT_EQ(code_of([] { _fallback_non_chinese_display_name(Json::object()); }),
            "invalid_factory_voice_record");
  const std::string picked = _fallback_non_chinese_display_name(Json{{"language", "en"}});
  // The last six characters are the space and "Voice", the suffix for a seed without tags. The
  // first name is left open here.
  EXPECT_EQ(picked.substr(picked.size() - 6), " Voice");
}

TEST(PlannerSeeds, GendersBalancedAndStylePairsDistinct) {
  // Totals from 1 to 9 cover even and odd counts. The check is on the balance, which may be off by
  // one for an odd total, and not on the order of the genders.
  for (std::int64_t total = 1; total <= 9; ++total) {
    const auto genders = assign_genders(total);
    ASSERT_EQ(static_cast<std::int64_t>(genders.size()), total);
    const auto female = std::count(genders.begin(), genders.end(), "Female");
    const auto male = std::count(genders.begin(), genders.end(), "Male");
    EXPECT_EQ(female + male, total);
    EXPECT_LE(std::abs(female - male), 1) << total;
  }
  // One more than the 45 distinct pairs of an age tag and a style tag. The 46th repeats the first,
  // so a batch has no double pair until all of them have been used.
  const auto pairs = assign_style_tags(46);
  std::set<std::vector<std::string>> distinct(pairs.begin(), pairs.begin() + 45);
  EXPECT_EQ(distinct.size(), 45u);
  EXPECT_EQ(pairs[45], pairs[0]);
  for (const auto& pair : pairs) {
    // Stops before the next two lines, which index the pair.
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_TRUE(std::count(AGE_TAGS.begin(), AGE_TAGS.end(), pair[0]));
    EXPECT_TRUE(std::count(STYLE_ONLY_TAGS.begin(), STYLE_ONLY_TAGS.end(), pair[1]));
  }
}

TEST(PlannerSeeds, PromptLines) {
  // For a single voice the closing rule asks for one JSON object, while the larger request below
  // asks for an array. This is the case in which the answer reader accepts a bare record.
  const std::string one = seed_system_prompt(1, 1, {}, "qwen3-tts-voice-design");
  EXPECT_EQ(one.substr(0, one.find('\n')),
            "You are a voice asset designer for a desktop audio app called Ondara. Generate "
            "factory voice seed records as a JSON array.");
  EXPECT_TRUE(
      one.ends_with("\n- Generate exactly 1 voices total: 1 per language.\n- Return ONLY "
                    "one JSON object, no markdown fences, no commentary."));
  // With the Chinese name there are 81 names, and the prompt shows the first 80 of them, ending in
  // n79. Non-ASCII characters are written as escapes, so the name is looked for in that form.
  std::vector<std::string> names{"温柔旁白"};
  for (int i = 1; i <= 80; ++i) names.push_back("n" + std::to_string(i));
  const std::string many = seed_system_prompt(4, 2, names, "omnivoice");
  EXPECT_NE(many.find("\n\nAlready used display names (do NOT reuse these): "
                      "[\"\\u6e29\\u67d4\\u65c1\\u767d\", \"n1\""),
            std::string::npos);
  EXPECT_NE(many.find("\"n79\"]"), std::string::npos);
  EXPECT_EQ(many.find("\"n80\""), std::string::npos);
  EXPECT_NE(many.find("\n  Special (optional): whisper\n"), std::string::npos);
  EXPECT_NE(many.find("- Return ONLY the JSON array"), std::string::npos);

  // The total is the number of languages times the count per language. Genders and tag pairs are
  // matched to voices by position, so both lists must follow the same order.
  EXPECT_EQ(
      seed_user_prompt({"English", "Chinese"}, 1, {"Female", "Male"},
                       {{"child", "Warm"}, {"elderly", "Calm"}}),
      "Generate 1 factory voice seeds for each language: English, Chinese. Total: 2 voices.\n\n"
      "Gender assignment (use these exact values):\nVoice 1: Female, Voice 2: Male\n\n"
      "Style tag assignment (use these exact values, 2 tags per voice):\nVoice 1: child, "
      "Warm\nVoice 2: elderly, Calm");
}

// A complete record in an English script with a Chinese version in characters, so normalising it
// needs no further request. Gender and style tags are left out because they come from the
// assignment. Tests spoil one field at a time to reach a certain branch.
Json english_seed(const std::string& name, const std::string& language = "en") {
  return Json{{"display_name", name},
              {"language", language},
              {"reference_text", "Good morning and welcome to the show."},
              {"design_prompt", "A bright female voice."},
              {"summary", "A bright and friendly voice."},
              {"reference_text_zh", "早上好，欢迎收看节目。"}};
}

TEST(PlannerSeeds, AnswerReadingKeepsCompleteSeedsAndPositions) {
  auto fake = std::make_shared<FakeChat>();
  // Five records answer a request for four. The one without a summary is dropped, and the other
  // four are kept in their order.
  Json answer = Json::array();
  answer.push_back(english_seed("Amelia News"));
  Json missing = english_seed("Nora News");
  missing.erase("summary");
  answer.push_back(missing);
  answer.push_back(english_seed("Hans News", "de"));  // not asked for, kept
  answer.push_back(english_seed("Elise News"));
  answer.push_back(english_seed("Extra News"));
  fake->answers.push_back("```json\n" + answer.dump() + "\n```");
  const auto seeds =
      _llm_generate_seeds(textai_of(fake), {"English"}, 4, {}, "qwen3-tts-voice-design");
  ASSERT_EQ(fake->calls.size(), 1u);
  // One request serves the whole batch, with a system and a user message. A count above one would
  // mean that a record needed repair.
  EXPECT_EQ(fake->calls[0].second, (Json{{"temperature", 0.8}}));
  EXPECT_EQ(fake->calls[0].first.size(), 2u);
  ASSERT_EQ(seeds.size(), 4u);
  EXPECT_EQ(seeds[0]["display_name"], "Amelia News");
  // Language codes are stored as names: "en" becomes "English" and "de" becomes "German".
  EXPECT_EQ(seeds[0]["language"], "English");
  EXPECT_EQ(seeds[1]["display_name"], "Hans News");
  EXPECT_EQ(seeds[1]["language"], "German");
  EXPECT_EQ(seeds[2]["display_name"], "Elise News");
  EXPECT_EQ(seeds[3]["display_name"], "Extra News");
  // This record stood at index 4 of the answer, past the four assigned positions, so it gets the
  // default gender and tags. Records keep the assignment of their place in the answer, and
  // dropping one before them does not shift it.
  EXPECT_EQ(seeds[3]["gender"], "Female");
  EXPECT_EQ(seeds[3]["style_tags"], Json::array({"Clear", "Professional"}));
  EXPECT_TRUE(seeds[0]["style_tags"].is_array());
  EXPECT_EQ(seeds[0]["style_tags"].size(), 2u);

  // An engine error found while reading the records keeps its own code. Broken JSON, in the next
  // case, is turned into the general generation failure.
  auto blank = std::make_shared<FakeChat>();
  blank->answers.push_back(Json::array({english_seed("A", "")}).dump());
  EXPECT_EQ(code_of([&] { _generate_seeds_via_llm(textai_of(blank), {"English"}, 2, {}); }),
            "invalid_factory_voice_record");
  auto garbage = std::make_shared<FakeChat>();
  garbage->answers.push_back("no json here");
  EXPECT_EQ(code_of([&] { _generate_seeds_via_llm(textai_of(garbage), {"English"}, 2, {}); }),
            "factory_voice_seed_generation_failed");
  // The configuration is checked before the prompt is sent, so the chat sees no call.
  auto off = std::make_shared<FakeChat>();
  off->configured = false;
  EXPECT_EQ(code_of([&] { _generate_seeds_via_llm(textai_of(off), {"English"}, 2, {}); }),
            "factory_voice_llm_not_configured");
  EXPECT_TRUE(off->calls.empty());
}

// Counts bytes that are not UTF-8 continuation bytes and stops at the start of the first character
// past the count, so no character is split. For "早a" and a count of 1 it stops at byte 3 and
// returns the three bytes of "早". A shorter text is returned whole.
std::string first_code_points(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, end);
}

// Each code point has exactly one byte that is not a continuation byte, so counting those gives
// the length in characters.
std::size_t code_point_count(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Every seed request logs one line for how it ended; a failure is logged before it is raised.
TEST(PlannerSeeds, LogLinesOfTheSeedRequest) {
  // The two switches and the answer set up the chat. The code is what the caller sees, and the
  // line is what the log must hold for the same failure.
  struct Case {
    const char* name;
    bool configured, fail;
    std::string answer, code, line;
  };
  const std::string failed = "factory_voice.seeds.failed engine=qwen3-tts-voice-design ";
  // Exceptions that are not engine errors are logged by type name and text. The line for malformed
  // JSON ends at the opening bracket, because the rest is the parser's own message.
  for (const Case& c : std::vector<Case>{
           {"not configured", false, false, "", "factory_voice_llm_not_configured",
            "factory_voice.seeds.failed reason=llm_not_configured engine=qwen3-tts-voice-design"},
           {"engine error", true, false, Json::array({english_seed("A", "")}).dump(),
            "invalid_factory_voice_record",
            failed + "code=invalid_factory_voice_record message=Factory voice field is required: "
                     "language."},
           {"chat failure", true, true, "", "factory_voice_seed_generation_failed",
            failed + "error=RuntimeError('provider down')"},
           {"wrong shape", true, false, "{}", "factory_voice_seed_generation_failed",
            failed + "error=ValueError('LLM did not return factory voice seed records')"},
           {"malformed", true, false, "no json here", "factory_voice_seed_generation_failed",
            failed + "error=JSONDecodeError("},
       }) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeChat>();
    fake->configured = c.configured;
    fake->fail = c.fail;
    if (!c.answer.empty()) fake->answers.push_back(c.answer);
    ondara::test::LogCapture log;
    EXPECT_EQ(code_of([&] { _generate_seeds_via_llm(textai_of(fake), {"English"}, 2, {}); }),
              c.code);
    std::vector<std::string> seed_lines;
    // Other lines may stand in the log, such as the one for the completed request, so just the
    // lines about the outcome are counted.
    for (const auto& message : log.messages()) {
      if (message.starts_with("factory_voice.seeds.")) seed_lines.push_back(message);
    }
    ASSERT_EQ(seed_lines.size(), 1u);
    EXPECT_TRUE(seed_lines[0].starts_with(c.line)) << seed_lines[0];
    // An open bracket at the end marks an expected prefix. All other lines must match to the last
    // character.
    if (c.line.back() != '(') {
      EXPECT_EQ(seed_lines[0], c.line);
    }
    // The request line reports that the chat answered, whether or not the answer could be used. It
    // is missing when the request failed or was not made.
    EXPECT_EQ(log.contains("factory_voice.llm_seed_request.completed"), c.configured && !c.fail);
  }

  // A kept answer: the request line with the assignment, the answer's length in code points and
  // its first 500 of them, then the generated line with the seeds' genders.
  auto fake = std::make_shared<FakeChat>();
  // The padding adds 600 characters of white space, which the JSON parser accepts. It takes the
  // answer past the 500 characters of the preview and shows that length and preview come from the
  // raw answer, before any trimming.
  const std::string answer =
      Json::array({english_seed("Amelia News"), english_seed("Nora News")}).dump() +
      std::string(400, '\n') + std::string(200, ' ');
  fake->answers.push_back(answer);
  ondara::test::LogCapture log;
  const SeedBatch batch = _generate_seeds_via_llm(textai_of(fake), {"English"}, 2, {});
  EXPECT_EQ(batch.generation_source, "llm");
  ASSERT_EQ(batch.seeds.size(), 2u);
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 2u);
  // The part with changing times is matched by pattern. The length and preview are compared as
  // plain text, since the answer has brackets, quotes and line breaks that a pattern would have to
  // escape.
  const std::string head = messages[0].substr(0, messages[0].find(" length="));
  EXPECT_TRUE(
      std::regex_match(head, std::regex("factory_voice\\.llm_seed_request\\.completed "
                                        "engine=qwen3-tts-voice-design elapsed_ms=[0-9]+ "
                                        "assigned_genders=\\['(Female|Male)', '(Female|Male)'\\] "
                                        "assigned_styles=\\[\\['[^']+', '[^']+'\\], "
                                        "\\['[^']+', '[^']+'\\]\\]")))
      << head;
  EXPECT_EQ(messages[0].substr(head.size()), " length=" + std::to_string(code_point_count(answer)) +
                                                 " preview=" + first_code_points(answer, 500));
  // Taken from the returned seeds, so the logged genders must agree with them in order. The
  // brackets are escaped below because they would start a character class in the pattern.
  const std::string genders = "['" + batch.seeds[0]["gender"].get<std::string>() + "', '" +
                              batch.seeds[1]["gender"].get<std::string>() + "']";
  EXPECT_TRUE(std::regex_match(
      messages[1], std::regex("factory_voice\\.seeds\\.generated source=llm "
                              "engine=qwen3-tts-voice-design elapsed_ms=[0-9]+ total=2 genders=" +
                              std::regex_replace(genders, std::regex("[\\[\\]]"), "\\$&"))))
      << messages[1];
}

TEST(PlannerSeeds, OmniVoiceTags) {
  auto fake = std::make_shared<FakeChat>();
  // Optional tags are tidied: the text "None" and a null are removed, and the number 3 becomes
  // "3". The age tag is replaced by the first assigned style tag, whatever the answer said.
  Json seed = english_seed("Amelia News");
  seed["omnivoice_accent_tag"] = "None";
  seed["omnivoice_pitch_tag"] = 3;
  seed["omnivoice_special_tag"] = nullptr;
  seed["omnivoice_age_tag"] = "whatever";
  fake->answers.push_back(Json::array({seed}).dump());
  const auto seeds = _llm_generate_seeds(textai_of(fake), {"English"}, 1, {}, "omnivoice");
  ASSERT_EQ(seeds.size(), 1u);
  EXPECT_FALSE(seeds[0].contains("omnivoice_accent_tag"));
  EXPECT_FALSE(seeds[0].contains("omnivoice_special_tag"));
  EXPECT_EQ(seeds[0]["omnivoice_pitch_tag"], "3");
  EXPECT_EQ(seeds[0]["omnivoice_age_tag"], seeds[0]["style_tags"][0]);
}

TEST(PlannerNormalise, TranslationsAndScripts) {
  // A translation still in the wrong script is a miss: the seed keeps nothing.
  auto fake = std::make_shared<FakeChat>();
  // The answer is Russian again, so the English seed still has no usable reference. The result is
  // false, and the old text is left in place with no second request.
  fake->answers.push_back("Доброе утро");
  Json seed = english_seed("Amelia News");
  seed["reference_text"] = "Доброе утро";
  EXPECT_FALSE(_normalize_seed_reference_language(textai_of(fake), seed));
  EXPECT_EQ(seed["reference_text"], "Доброе утро");
  ASSERT_EQ(fake->calls.size(), 1u);
  // Translations are asked for with a low temperature and a length limit, unlike the seed request
  // with its 0.8.
  EXPECT_EQ(fake->calls[0].second, (Json{{"temperature", 0.1}, {"max_tokens", 256}}));
  EXPECT_EQ(fake->calls[0].first[1]["content"],
            "Translate this reference_text into English. Keep the meaning, tone, and approximate "
            "length.\n\nДоброе утро");

  // A Chinese seed already in characters copies its text and asks nothing.
  auto quiet = std::make_shared<FakeChat>();
  Json chinese{{"language", "zh"}, {"reference_text", " 你好世界 "}, {"reference_text_zh", ""}};
  EXPECT_TRUE(_normalize_seed_reference_language(textai_of(quiet), chinese));
  EXPECT_EQ(chinese["reference_text_zh"], "你好世界");
  EXPECT_TRUE(quiet->calls.empty());

  // English text without a Chinese version: one request into Chinese; a Latin answer is left out.
  auto once = std::make_shared<FakeChat>();
  once->answers.push_back("not chinese");
  Json english = english_seed("Amelia News");
  english["reference_text_zh"] = "";
  EXPECT_TRUE(_normalize_seed_reference_language(textai_of(once), english));
  EXPECT_EQ(english["reference_text_zh"], "");
  ASSERT_EQ(once->calls.size(), 1u);
  // The one request is for the Chinese field. That the answer is unusable costs the seed that
  // field but not its place, so the result stays true.
  EXPECT_NE(
      once->calls[0].first[1]["content"].get<std::string>().find("reference_text_zh into Chinese"),
      std::string::npos);

  // The Chinese branch past a reference already in characters, and the empty English texts.
  struct ReferenceCase {
    const char* name;
    Json seed;
    std::vector<std::string> answers;
    bool kept;
    std::string reference, reference_zh;
    std::size_t requests;
  };
  // For a Chinese seed the translation is tried first. If its answer has no characters, an
  // existing Chinese version becomes the reference, and without one the seed is refused unchanged.
  // An English seed with an empty reference is refused without a request, as there is nothing to
  // translate.
  for (const ReferenceCase& c : std::vector<ReferenceCase>{
           {"translated into characters",
            {{"language", "Chinese"}, {"reference_text", "Good morning."}, {"reference_text_zh", ""}},
            {"早上好。"},
            true,
            "早上好。",
            "早上好。",
            1},
           {"the Chinese version takes over",
            {{"language", "zh"}, {"reference_text", "Good morning."}, {"reference_text_zh", "早安"}},
            {"Good day."},
            true,
            "早安",
            "早安",
            1},
           {"no characters anywhere",
            {{"language", "Chinese"}, {"reference_text", "Good morning."}, {"reference_text_zh", ""}},
            {"Good day."},
            false,
            "Good morning.",
            "",
            1},
           {"empty English reference",
            {{"language", "English"}, {"reference_text", ""}, {"reference_text_zh", ""}},
            {},
            false,
            "",
            "",
            0},
           {"English with its Chinese version",
            {{"language", "English"},
             {"reference_text", "Good morning."},
             {"reference_text_zh", "早安"}},
            {},
            true,
            "Good morning.",
            "早安",
            0},
       }) {
    SCOPED_TRACE(c.name);
    auto chat = std::make_shared<FakeChat>();
    for (const auto& answer : c.answers) chat->answers.push_back(answer);
    Json seed = c.seed;
    EXPECT_EQ(_normalize_seed_reference_language(textai_of(chat), seed), c.kept);
    EXPECT_EQ(seed["reference_text"], c.reference);
    EXPECT_EQ(seed["reference_text_zh"], c.reference_zh);
    EXPECT_EQ(chat->calls.size(), c.requests);
  }
  auto silent = std::make_shared<FakeChat>();
  // An empty summary cannot be translated either, so it gives false and makes no request.
  Json no_summary{{"language", "English"}, {"summary", ""}};
  EXPECT_FALSE(_normalize_seed_summary_language(textai_of(silent), no_summary));
  EXPECT_TRUE(silent->calls.empty());

  // Short-reference markers and the length limits.
  Json warm{
      {"language", "zh"}, {"style_tags", {"Warm", "Narrator"}}, {"reference_text", ideographs(70)}};
  // These tags ask for a short reference, which lowers the limit to 60 ideographs. The Chinese
  // version was absent and is filled from the cut text. The plain seed below keeps its 70, being
  // under the ordinary limit of 90.
  _normalize_seed_reference_length(warm);
  EXPECT_EQ(warm["reference_text"], ideographs(60));
  EXPECT_EQ(warm["reference_text_zh"], ideographs(60));
  Json plain{{"language", "zh"}, {"style_tags", {"Bright"}}, {"reference_text", ideographs(70)}};
  _normalize_seed_reference_length(plain);
  EXPECT_EQ(plain["reference_text"], ideographs(70));
  // This step does not take "zh-CN" for Chinese: neither the ideograph limit nor the copy into the
  // Chinese field is applied, and the 100 ideographs count as one word.
  Json cn{{"language", "zh-CN"}, {"reference_text", ideographs(100)}, {"reference_text_zh", "x"}};
  _normalize_seed_reference_length(cn);
  EXPECT_EQ(cn["reference_text"], ideographs(100));
  EXPECT_EQ(cn["reference_text_zh"], "x");
  // No tags are given, so the design prompt alone can ask for a short reference.
  EXPECT_TRUE(_seed_prefers_short_reference(Json{{"design_prompt", "Speaks calmly."}}));

  // The limits by script and by marker; a Chinese version in characters gets the same cut.
  const auto words = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? " word" : "word") + std::to_string(i);
    return text;
  };
  struct LengthCase {
    const char* name;
    Json seed;
    std::string reference, reference_zh;
  };
  // A cut English text gets a full stop, and a text of exactly 55 words is left as it is. The
  // Chinese version of an English seed is not cut, even at 100 ideographs with a marker present.
  // In a Chinese seed both fields are cut to the same limit, so 100 and 120 both become 90, and a
  // version without characters is replaced by the reference.
  for (const LengthCase& c : std::vector<LengthCase>{
           {"English past 55 words",
            {{"language", "en"}, {"reference_text", words(60)}, {"reference_text_zh", "x"}},
            words(55) + ".",
            "x"},
           {"English with a marker past 35 words",
            {{"language", "English"},
             {"design_prompt", "A slow reader."},
             {"reference_text", words(40)},
             {"reference_text_zh", ideographs(100)}},
            words(35) + ".",
            ideographs(100)},
           {"English within 55 words",
            {{"language", "en"}, {"reference_text", words(55)}, {"reference_text_zh", "x"}},
            words(55),
            "x"},
           {"English ideographs are not counted",
            {{"language", "en"}, {"reference_text", ideographs(100)}, {"reference_text_zh", "x"}},
            ideographs(100),
            "x"},
           {"Chinese past 90",
            {{"language", "zh"},
             {"reference_text", ideographs(100)},
             {"reference_text_zh", ideographs(120)}},
            ideographs(90),
            ideographs(90)},
           {"Chinese within 90, a Latin version replaced",
            {{"language", "Chinese"},
             {"reference_text", ideographs(70)},
             {"reference_text_zh", "not characters"}},
            ideographs(70),
            ideographs(70)},
           {"Chinese with slow past 60",
            {{"language", "mandarin"},
             {"design_prompt", "Slow and clear."},
             {"reference_text", ideographs(70)},
             {"reference_text_zh", ideographs(80)}},
            ideographs(60),
            ideographs(60)},
       }) {
    SCOPED_TRACE(c.name);
    Json seed = c.seed;
    _normalize_seed_reference_length(seed);
    EXPECT_EQ(seed["reference_text"], c.reference);
    EXPECT_EQ(seed["reference_text_zh"], c.reference_zh);
  }
}

TEST(PlannerNormalise, ChineseNameRepair) {
  auto fake = std::make_shared<FakeChat>();
  // The answer is cleaned before it is judged, so numbering, spaces and the full stop do not cost
  // a usable name.
  fake->answers.push_back("1. 温柔 旁白。");
  const Json seed{{"language", "Chinese"}, {"display_name", "Li Na"}, {"gender", "Female"}};
  EXPECT_EQ(_normalize_seed_display_name(textai_of(fake), seed), "温柔旁白");
  EXPECT_EQ(fake->calls[0].second, (Json{{"temperature", 0.4}, {"max_tokens", 32}}));
  // A failed request does not reach the caller. The name comes from the fixed pool, and it is the
  // same one as with the text AI switched off.
  auto failing = std::make_shared<FakeChat>();
  failing->fail = true;
  EXPECT_EQ(_normalize_seed_display_name(textai_of(failing), seed),
            _fallback_chinese_display_name(seed));
  auto off = std::make_shared<FakeChat>();
  off->configured = false;
  EXPECT_EQ(_normalize_seed_display_name(textai_of(off), seed),
            _fallback_chinese_display_name(seed));
  EXPECT_TRUE(off->calls.empty());
}

TEST(PlannerNormalise, NameRepairRequestAndLogLine) {
  // The full wording is compared, so a change to the prompt has to be made here too.
  const std::string system =
      "Return one short product-style Chinese voice display name in Chinese characters. It should "
      "describe the role, use case, tone, or persona, such as 温柔旁白, 新闻播报, 知识讲解, or "
      "沉稳男声. Do not use personal names, Pinyin, English letters, quotes, numbering, or "
      "explanation.";
  // The gender is trimmed before it goes into the request, and a missing or false value reads as
  // Female. A null in this table stands for leaving the field out.
  for (const auto& [gender, word] : std::vector<std::pair<Json, std::string>>{
           {Json(" Male "), "Male"}, {Json(), "Female"}, {Json(false), "Female"}}) {
    auto fake = std::make_shared<FakeChat>();
    fake->answers.push_back("Li Na");  // no characters: the fixed pool decides
    Json seed{{"language", "zh"}, {"display_name", " Li Na "}};
    if (!gender.is_null()) seed["gender"] = gender;
    ondara::test::LogCapture log;
    EXPECT_EQ(_normalize_seed_display_name(textai_of(fake), seed),
              _fallback_chinese_display_name(seed));
    ASSERT_EQ(fake->calls.size(), 1u) << word;
    // The name to be replaced appears trimmed, although the seed holds it with spaces on both
    // sides.
    EXPECT_EQ(fake->calls[0].first,
              Json::array({Json{{"role", "system"}, {"content", system}},
                           Json{{"role", "user"},
                                {"content", "Create a Chinese display name for a " + word +
                                                " factory voice. The current unsuitable name "
                                                "is: Li Na"}}}));
    // An answer that arrived but is unusable is no failure and leaves no line, unlike the failed
    // request further down.
    EXPECT_TRUE(log.messages().empty()) << word;
  }

  // A product-style name in characters is kept without a request.
  auto quiet = std::make_shared<FakeChat>();
  EXPECT_EQ(_normalize_seed_display_name(
                textai_of(quiet), Json{{"language", "Chinese"}, {"display_name", "温柔旁白"}}),
            "温柔旁白");
  EXPECT_TRUE(quiet->calls.empty());

  // One line for a failing request, none when the text AI is off.
  const Json seed{{"language", "Chinese"}, {"display_name", "Li Na"}};
  auto failing = std::make_shared<FakeChat>();
  failing->fail = true;
  auto off = std::make_shared<FakeChat>();
  off->configured = false;
  // Pairs each chat with the whole log it must produce, so an extra line fails as well as a
  // missing one.
  for (const auto& [chat, lines] :
       std::vector<std::pair<std::shared_ptr<FakeChat>, std::vector<std::string>>>{
           {failing, {"factory_voice.display_name_repair.failed error=provider down"}},
           {off, {}}}) {
    ondara::test::LogCapture log;
    _normalize_seed_display_name(textai_of(chat), seed);
    EXPECT_EQ(log.messages(), lines);
  }
}

TEST(PlannerNormalise, SummaryTranslationAndLogLine) {
  auto fake = std::make_shared<FakeChat>();
  // The quotes around the answer are removed before the text is stored, and the spaces around the
  // source are removed before it is sent.
  fake->answers.push_back("\"A bright voice.\"");
  Json seed{{"language", "en"}, {"summary", " Доброе утро "}};
  ondara::test::LogCapture log;
  EXPECT_TRUE(_normalize_seed_summary_language(textai_of(fake), seed));
  EXPECT_EQ(seed["summary"], "A bright voice.");
  ASSERT_EQ(fake->calls.size(), 1u);
  EXPECT_EQ(fake->calls[0].first,
            Json::array({Json{{"role", "system"},
                              {"content",
                               "You are a precise translation assistant for voice metadata. "
                               "Return only the translated text. Do not explain. Do not add "
                               "quotes."}},
                         Json{{"role", "user"},
                              {"content",
                               "Translate this summary into English. Keep the meaning, tone, and "
                               "approximate length.\n\nДоброе утро"}}}));
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The lengths count characters after cleaning: the Russian source has 11, though more bytes than
  // that, and "A bright voice." has 15 without its quotes.
  EXPECT_TRUE(
      std::regex_match(messages[0], std::regex("factory_voice\\.llm_translation\\.completed "
                                               "field=summary target_language=English "
                                               "elapsed_ms=[0-9]+ input_chars=11 output_chars=15")))
      << messages[0];

  // A source of white space alone asks nothing and logs nothing.
  auto silent = std::make_shared<FakeChat>();
  ondara::test::LogCapture quiet;
  // The ideographic space and the tab count as white space too, so nothing is left to translate.
  EXPECT_EQ(_translate_seed_text(textai_of(silent), " \u3000\t", "English", "summary"), "");
  EXPECT_TRUE(silent->calls.empty());
  EXPECT_TRUE(quiet.messages().empty());
}

TEST(PlannerCollisions, ReplacementAndFallbacks) {
  auto fake = std::make_shared<FakeChat>();
  // The line break goes first and then the quotes. As the next case shows, spaces inside the
  // quotes are not trimmed and become part of the name.
  fake->answers.push_back("\"Nora Guide\"\n");
  EXPECT_EQ(
      _replace_colliding_name(textai_of(fake), "Amelia News", "English", "Female", {"Amelia News"}),
      "Nora Guide");
  ASSERT_EQ(fake->calls.size(), 1u);
  // This request has a single message, without a system message before it, and the highest
  // temperature of the requests tested here.
  EXPECT_EQ(fake->calls[0].first.size(), 1u);
  EXPECT_EQ(fake->calls[0].second, (Json{{"temperature", 0.9}}));
  auto spaced = std::make_shared<FakeChat>();
  spaced->answers.push_back("\" Nora \"");
  EXPECT_EQ(_replace_colliding_name(textai_of(spaced), "A", "English", "Female", {"A"}), " Nora ");

  auto off = std::make_shared<FakeChat>();
  off->configured = false;
  // Numbering starts at 2 and goes on to the first free number. With "Amelia News2" taken the
  // result ends in 3.
  EXPECT_EQ(_replace_colliding_name(textai_of(off), "Amelia News", "English", "Female",
                                    {"Amelia News", "Amelia News2"}),
            "Amelia News3");
  // Chinese names are not numbered while the pool has a free one. The taken "青春女声" is skipped and
  // the next name in the pool is used.
  EXPECT_EQ(_replace_colliding_name(textai_of(off), "温柔旁白", "Chinese", "Female",
                                    {"温柔旁白", "青春女声"}),
            "清澈少女");
  // An answer that is itself taken is discarded. There is no second request, and the numbering
  // rule decides at once.
  auto taken_answer = std::make_shared<FakeChat>();
  taken_answer->answers.push_back("Amelia News");
  EXPECT_EQ(_replace_colliding_name(textai_of(taken_answer), "Amelia News", "English", "Female",
                                    {"Amelia News"}),
            "Amelia News2");
  EXPECT_EQ(taken_answer->calls.size(), 1u);
}

TEST(PlannerCollisions, RequestTextAndPoolExhaustion) {
  const std::string head = "\n\nReturn ONLY the name, nothing else. ";
  const std::string chinese_hint =
      "For Chinese, use a short product-style voice name in Chinese characters, such as "
      "温柔旁白 or 新闻播报. Do not use a personal name.";
  const std::string other_hint =
      "For non-Chinese languages, use a human first name plus a short role/use suffix, such as "
      "News, Tutor, Story, Podcast, Guide, or Documentary. ";
  // The Chinese hint reads the lower-cased text, the other one the canonical language; an empty
  // answer leaves the choice to the fixed rules, which take "zh" for Chinese.
  const std::string pool_name = _chinese_display_name_pool(Json("Male")).front();
  struct HintCase {
    // The hint expected behind the fixed part of the prompt, and the name chosen when the chat
    // gives no usable answer.
    std::string language, hints, fallback;
  };
  for (const HintCase& c :
       std::vector<HintCase>{{"Chinese", chinese_hint, pool_name},
                             {"English", other_hint, "X2"},
                             {"Japanese", other_hint + "Use Romaji for Japanese names.", "X2"},
                             {"zh", "", pool_name}}) {
    auto fake = std::make_shared<FakeChat>();
    EXPECT_EQ(_replace_colliding_name(textai_of(fake), "X", c.language, "Male", {"X"}), c.fallback)
        << c.language;
    ASSERT_EQ(fake->calls.size(), 1u) << c.language;
    // The text after the fixed sentence is compared whole, so a missing hint and an extra one both
    // show.
    const std::string prompt = fake->calls[0].first[0]["content"];
    EXPECT_EQ(prompt.substr(prompt.find(head) + head.size()), c.hints) << c.language;
  }

  // Only the first 50 taken names are shown, non-ASCII as escapes; all of them are avoided.
  std::vector<std::string> taken;
  // Name10 to Name60 are 51 names, and the Chinese one makes 52. The list in the prompt ends at
  // Name59, so Name60 is a name the model could not know was taken. It is still refused, and the
  // fallback appends a 2 to "Name10", giving "Name102".
  for (int i = 10; i < 61; ++i) taken.push_back("Name" + std::to_string(i));
  taken.push_back("温柔旁白");
  auto fake = std::make_shared<FakeChat>();
  fake->answers.push_back("Name60");
  EXPECT_EQ(_replace_colliding_name(textai_of(fake), "Name10", "English", "Female", taken),
            "Name102");
  // Builds the 50 shown names as a JSON list with a comma and a space between the items.
  std::string shown;
  for (int i = 10; i < 60; ++i)
    shown += (i > 10 ? ", \"Name" : "\"Name") + std::to_string(i) + "\"";
  EXPECT_EQ(fake->calls[0].first[0]["content"],
            "I need a unique display name for a English Female voice persona. The name 'Name10' "
            "is already taken.\n\nAlready used names (do NOT pick any of these): [" +
                shown + "]" + head + other_hint);
  auto escaped = std::make_shared<FakeChat>();
  _replace_colliding_name(textai_of(escaped), "温柔旁白", "Chinese", "Female", {"温柔旁白"});
  EXPECT_NE(escaped->calls[0].first[0]["content"].get<std::string>().find(
                R"(["\u6e29\u67d4\u65c1\u767d"])"),
            std::string::npos);

  // Every pool name taken: the colliding name with the next free number.
  auto off = std::make_shared<FakeChat>();
  off->configured = false;
  // Fills the taken list with the whole Female pool, so no pool name is free. The colliding name
  // and its number 2 are taken as well, which leaves 3.
  std::vector<std::string> full = _chinese_display_name_pool(Json("Female"));
  ASSERT_EQ(full.size(), 24u);
  full.push_back("温柔旁白");
  full.push_back("温柔旁白2");
  // Puts the appended names in order before the call. The other lists of taken names in these
  // tests are passed in ascending order too.
  std::sort(full.begin(), full.end());
  EXPECT_EQ(_replace_colliding_name(textai_of(off), "温柔旁白", "Chinese", "Female", full),
            "温柔旁白3");
}

// A failing request falls back without a word; an empty language fails whatever the text AI.
TEST(PlannerCollisions, FailuresFallBackQuietly) {
  const std::string pool_name = _chinese_display_name_pool(Json("Female")).front();
  // The fallback depends on the language and not on how the request ended: numbering for English,
  // the pool for "Chinese" and for its code "zh".
  for (const auto& [language, expected] : std::vector<std::pair<std::string, std::string>>{
           {"English", "Amelia News2"}, {"Chinese", pool_name}, {"zh", pool_name}}) {
    auto failing = std::make_shared<FakeChat>();
    failing->fail = true;
    ondara::test::LogCapture log;
    EXPECT_EQ(_replace_colliding_name(textai_of(failing), "Amelia News", language, "Female",
                                      {"Amelia News"}),
              expected)
        << language;
    EXPECT_EQ(failing->calls.size(), 1u) << language;
    EXPECT_TRUE(log.messages().empty()) << language;
  }
  // The queued answer would be a good name, yet the call fails with the text AI on or off. The
  // language is checked before a request is made, so no call is recorded.
  for (const bool configured : {true, false}) {
    auto fake = std::make_shared<FakeChat>();
    fake->configured = configured;
    fake->answers.push_back("Nora Guide");
    EXPECT_EQ(code_of([&] { _replace_colliding_name(textai_of(fake), "A", "", "Female", {"A"}); }),
              "invalid_factory_voice_record")
        << configured;
    EXPECT_TRUE(fake->calls.empty());
  }
}

TEST(PlannerDeadline, NoFallbackSwallowsIt) {
  auto fake = std::make_shared<FakeChat>();
  // A deadline of zero milliseconds has passed by the first check. The functions below turn an
  // ordinary failed request into a fallback, but they must let this exception through, or a late
  // plan would go on working.
  const PlanTextai late = textai_of(fake, std::chrono::milliseconds(0));
  EXPECT_THROW(_replace_colliding_name(late, "A", "English", "Female", {"A"}),
               PlanDeadlineExceeded);
  const Json seed{{"language", "Chinese"}, {"display_name", "Li Na"}};
  EXPECT_THROW(_normalize_seed_display_name(late, seed), PlanDeadlineExceeded);
  Json english = english_seed("A");
  // The Russian text forces a translation. Without it the seed would be complete and the deadline
  // would not be looked at.
  english["reference_text"] = "Доброе утро";
  EXPECT_THROW(_normalize_seed_reference_language(late, english), PlanDeadlineExceeded);
  // The deadline is checked before the chat is called, so a late plan sends nothing.
  EXPECT_TRUE(fake->calls.empty());
  try {
    late.check_deadline();
  } catch (const OndaraError& error) {
    // Caught as an engine error, the deadline looks like any other failed generation: the same
    // code, status 502 and marked as retryable.
    EXPECT_EQ(error.code(), "factory_voice_seed_generation_failed");
    EXPECT_EQ(error.status_code(), 502);
    EXPECT_TRUE(error.retryable());
  }
}

TEST(PlannerFallbackSeeds, RotationsAndForms) {
  // One index picks the first name, the tag pair and the reference text together. The name then
  // gets the role word that belongs to the tags, here Narrator for Narration.
  const Json english = _fallback_seed_for_index("English", 0, {});
  EXPECT_EQ(english["display_name"], "Amelia Narrator");
  EXPECT_EQ(english["style_tags"], Json::array({"Warm", "Narration"}));
  EXPECT_EQ(english["reference_text"], _fallback_texts_for_language("English")[0]);
  EXPECT_EQ(english["reference_text_zh"], "");
  EXPECT_EQ(english["summary"], "English female voice with a warm, narration delivery.");
  EXPECT_EQ(english["design_prompt"],
            "Create Amelia Narrator, a English female factory voice. The delivery should be warm, "
            "narration, studio-clean, steady in pacing, and suitable for product narration.");
  for (const auto& [key, value] : english.items())
    EXPECT_FALSE(key.starts_with("omnivoice_")) << key;

  // For this engine the design prompt is a list of tags instead of sentences, and the same tags
  // are stored in their own fields. The gender is passed in here, so the first word is fixed.
  const Json omni = _fallback_seed_for_index("English", 0, {}, "omnivoice", "Male");
  EXPECT_EQ(omni["design_prompt"], "male, young adult, moderate pitch, american accent");
  EXPECT_EQ(omni["omnivoice_age_tag"], "young adult");
  EXPECT_EQ(omni["omnivoice_accent_tag"], "american accent");
  const std::vector<std::string> accents{"american accent", "australian accent", "british accent",
                                         "american accent"};
  // The indices 0, 5, 10 and 15 carry an accent, and the three English accents repeat from 15 on.
  // Index 1 below has no accent field at all.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(_fallback_seed_for_index("English", 5 * i, {}, "omnivoice")["omnivoice_accent_tag"],
              accents[i]);
  }
  EXPECT_FALSE(
      _fallback_seed_for_index("English", 1, {}, "omnivoice").contains("omnivoice_accent_tag"));
  // Chinese has values of its own for this field, and Japanese, in the next case, has none even at
  // index 0.
  EXPECT_EQ(_fallback_seed_for_index("Chinese", 5, {}, "omnivoice")["omnivoice_accent_tag"],
            "河南话");
  EXPECT_FALSE(
      _fallback_seed_for_index("Japanese", 0, {}, "omnivoice").contains("omnivoice_accent_tag"));

  // The used name is the bare first name, without a role word. It moves the seed on to index 1 as
  // a whole, so the tags and the reference text change along with the name.
  const Json skipped = _fallback_seed_for_index("English", 0, {"Amelia"});
  EXPECT_EQ(skipped["display_name"], "Nora Voice");
  EXPECT_EQ(skipped["style_tags"], Json::array({"Clear", "Professional"}));
  EXPECT_EQ(skipped["reference_text"], _fallback_texts_for_language("English")[1]);
  const auto defaults = _fallback_names_for_language("English");
  const std::set<std::string> all(defaults.begin(), defaults.end());
  // With every default name in use the search cannot find a free one. Index 12 comes back to
  // Amelia, and the number 13 makes the name unique.
  EXPECT_EQ(_fallback_seed_for_index("English", 12, all)["display_name"], "Amelia13 Narrator");

  const Json chinese =
      _fallback_seed_for_index("Chinese", 0, {}, "qwen3-tts-voice-design", "Female");
  EXPECT_EQ(chinese["display_name"], "温柔旁白");
  EXPECT_EQ(chinese["reference_text_zh"], chinese["reference_text"]);
  // Here the code "zh" is not treated like "Chinese": the Chinese version stays empty and no
  // accent is set. The text helper below does accept a code, in upper case and with a region.
  const Json zh = _fallback_seed_for_index("zh", 0, {}, "omnivoice", "Female");
  EXPECT_EQ(zh["reference_text_zh"], "");
  EXPECT_FALSE(zh.contains("omnivoice_accent_tag"));
  EXPECT_EQ(_fallback_texts_for_language("ZH-CN").size(), 6u);

  // Three seeds for each of two languages make six, half of them Female. The three used names
  // match no fallback name, but their number moves the start, so the first seed is Rowan and not
  // Amelia.
  const auto batch = _fallback_generate_seeds({"English", "Chinese"}, 3, {"a", "b", "c"});
  ASSERT_EQ(batch.size(), 6u);
  EXPECT_TRUE(batch[0]["display_name"].get<std::string>().starts_with("Rowan"));
  EXPECT_EQ(std::count_if(batch.begin(), batch.end(),
                          [](const Json& s) { return s["gender"] == "Female"; }),
            3);
  std::set<std::string> names;
  // Thirteen seeds go past index 12, so the names must stay distinct after the list has started
  // again.
  for (const auto& seed : _fallback_generate_seeds({"English"}, 13, {})) {
    EXPECT_TRUE(names.insert(seed["display_name"].get<std::string>()).second)
        << seed["display_name"];
  }
  EXPECT_TRUE(_fallback_generate_seeds({"English"}, 0, {}).empty());
}

// A batch logs its engine, total and genders in seed order; an odd total is half Female, half
// Male and one of either.
TEST(PlannerFallbackSeeds, BatchGendersAndTheirLogLine) {
  // The rows give an odd total of 3, an even total of 4 from two languages, and an empty batch.
  const struct {
    std::vector<std::string> languages;
    std::int64_t count;
    std::string engine;
  } cases[] = {
      {{"Chinese"}, 3, "qwen3-tts-voice-design"},
      {{"English", "Japanese"}, 2, "omnivoice"},
      {{"English"}, 0, "qwen3-tts-voice-design"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + std::to_string(c.count));
    const std::int64_t total = c.count * static_cast<std::int64_t>(c.languages.size());
    std::set<std::int64_t> female_counts;
    // The gender of the odd seed is drawn at random, so one run cannot show both outcomes. If both
    // are equally likely, 64 runs miss one of them with a chance of 2 in 2^64.
    for (int run = 0; run < 64; ++run) {
      // Created anew for each run, so the log holds the lines of one batch.
      ondara::test::LogCapture log;
      // The first branch leaves the engine out, which checks the default argument through the
      // engine name in the log line.
      const auto seeds = c.engine == "qwen3-tts-voice-design"
                             ? _fallback_generate_seeds(c.languages, c.count, {})
                             : _fallback_generate_seeds(c.languages, c.count, {}, c.engine);
      ASSERT_EQ(static_cast<std::int64_t>(seeds.size()), total);
      std::string listed;
      std::int64_t female = 0;
      for (const auto& seed : seeds) {
        const std::string gender = seed["gender"];
        ASSERT_TRUE(gender == "Female" || gender == "Male") << gender;
        female += gender == "Female";
        listed += (listed.empty() ? "'" : ", '") + gender + "'";
      }
      // Integer division gives the guaranteed half: for a total of 3, at least one of each gender,
      // and for 4 exactly two.
      EXPECT_GE(female, total / 2);
      EXPECT_GE(total - female, total / 2);
      female_counts.insert(female);
      // The whole log is compared, so a batch writes one line and no more. An empty batch writes
      // it too, with total=0 and an empty list.
      EXPECT_EQ(log.messages(),
                std::vector<std::string>{"factory_voice.seeds.fallback engine=" + c.engine +
                                         " total=" + std::to_string(total) + " genders=[" + listed +
                                         "]"});
    }
    // The odd one out is either gender.
    EXPECT_EQ(female_counts.size(), total % 2 == 1 ? 2u : 1u);
  }
}

}  // namespace
}  // namespace ondara::sidecar::stock_voice_planner
