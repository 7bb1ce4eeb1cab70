// OmniVoice voice descriptions: the vocabulary, the normalised form and both refusals.

#include "ondara_sidecar/adapters/omnivoice_cues.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters::omnivoice_cues {
namespace {

// The text to be spoken helps choose the language of the labels; these are the plain English and
// the plain Chinese case.
constexpr char kEnglish[] = "Hello there.";
constexpr char kChinese[] = "你好";

TEST(OmniVoiceCues, VocabularyHoldsSixCategoriesInOrderWithUniqueLabels) {
  const auto& groups = attribute_groups();
  // Stops the test on a wrong count, since the loop below indexes two arrays of exactly six
  // entries.
  ASSERT_EQ(groups.size(), 6u);
  const char* names[] = {"gender", "age", "pitch", "style", "accent", "dialect"};
  const std::size_t sizes[] = {2, 5, 5, 1, 10, 12};
  std::set<std::string> labels;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].first, names[i]);
    EXPECT_EQ(groups[i].second.size(), sizes[i]);
    for (const auto& [english, chinese] : groups[i].second) {
      labels.insert(english);
      // Accents and dialects use one label for both languages. Inserting it once keeps the set a
      // true count of distinct labels.
      if (chinese != english) labels.insert(chinese);
      entries += 1;
    }
  }
  EXPECT_EQ(groups[4].second.front().first, "american accent");
  EXPECT_EQ(groups[4].second.front().second, "american accent");
  EXPECT_EQ(groups[5].second.back().first, "东北话");
  // Every entry but accents and dialects has two labels; none repeats.
  EXPECT_EQ(labels.size(), entries + 2 + 5 + 5 + 1);
}

TEST(OmniVoiceCues, NormalisesToOneLabelPerCategoryInTheChosenLanguage) {
  // A blank value gives the text "None". Otherwise one Chinese character in the spoken text is
  // enough for Chinese labels, but an accent forces English and a dialect forces Chinese whatever
  // the text. The last two rows show that kana alone does not count as Chinese, while "日本語" does.
  // Input order is kept, and empty pieces between commas are dropped.
  const struct {
    std::optional<std::string> value;
    const char* text;
    const char* expected;
  } cases[] = {
      {std::nullopt, kEnglish, "None"},
      {"", kEnglish, "None"},
      {" \t\u3000 ", kEnglish, "None"},
      {"Male, LOW PITCH", kEnglish, "male, low pitch"},
      {"Male, LOW PITCH", "说 hello", "男，低音调"},
      {"男，中年", kEnglish, "male, middle-aged"},
      {"low pitch, female", kEnglish, "low pitch, female"},
      {"female, british accent", kChinese, "female, british accent"},
      {"四川话, female", kEnglish, "四川话，女"},
      {"male,", kEnglish, "male"},
      {"male,,low pitch", kEnglish, "male, low pitch"},
      {"\u3000whisper\u3000，young adult ", kEnglish, "whisper, young adult"},
      {"female", "こんにちは", "female"},
      {"female", "日本語", "女"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<absent>") + " / " + c.text);
    EXPECT_EQ(normalize_instructions(c.value, c.text), c.expected);
  }
}

TEST(OmniVoiceCues, RefusesPiecesOutsideTheGrammarWithFailureAOrB) {
  // failure_a marks a piece that is not an exact label, or a second one of the same category:
  // "male, 男" names gender twice across languages. The other refusal covers input with no piece at
  // all and an accent joined with a dialect. "None" is refused here although it is the output for
  // a blank value.
  const struct {
    const char* value;
    bool failure_a;
  } cases[] = {
      {"None", true},
      {"male, female", true},
      {"male, male", true},
      {"male, 男", true},
      {"american", true},
      {"middle aged", true},
      {"young  adult", true},
      {"male、low pitch", true},
      {"ｍａｌｅ", true},
      {"a deep warm voice", true},
      {"male; low pitch", true},
      {", ，", false},
      {"american accent, 四川话", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      normalize_instructions(std::string(c.value), kEnglish);
      ADD_FAILURE() << "accepted";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "omnivoice_cues_unsupported");
      EXPECT_EQ(error.type(), "invalid_request_error");
      EXPECT_EQ(error.status_code(), 400);
      EXPECT_FALSE(error.retryable());
      if (c.failure_a) {
        EXPECT_EQ(error.message(),
                  "OmniVoice requires one supported comma-separated attribute per category.");
        EXPECT_EQ(
            error.suggestion(),
            "Use attributes such as 'male, middle-aged, low pitch' or '男，中年，低音调'. Use "
            "qwen3-tts-voice-design for a free-form voice description.");
        // Only the first refusal offers voice design, where a free description such as "a deep
        // warm voice" has a place.
        EXPECT_EQ(error.fallback_capability(), "tts.voice_design");
      } else {
        EXPECT_EQ(
            error.message(),
            "Provide voice attributes; do not combine an English accent and Chinese dialect.");
        EXPECT_EQ(error.suggestion(),
                  "Use one gender/age/pitch/style/accent/dialect attribute per category.");
        EXPECT_FALSE(error.fallback_capability().has_value());
      }
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters::omnivoice_cues
