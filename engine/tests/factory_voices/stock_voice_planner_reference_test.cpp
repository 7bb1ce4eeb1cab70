// A seed whose reference text is in the wrong script: the translation into the seed's language
// becomes the reference, and the Chinese version is made from that translation.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"

namespace ondara::sidecar::stock_voice_planner {
namespace {

using namespace detail;

// Answers in order; a missing answer fails the request as a provider error would.
struct ScriptedChat {
  // An empty optional in the queue lets a chosen request fail after earlier ones have succeeded. A
  // request beyond the end of the queue fails too, so an unexpected extra request does not pass
  // unnoticed.
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> user_texts;
};

// The callback shares ownership of the chat, so the state outlives the PlanTextai it is built into
// and the test can read the recorded texts afterwards.
PlanTextai scripted_textai(const std::shared_ptr<ScriptedChat>& chat) {
  TextaiDeps deps;
  deps.chat = std::make_shared<const textai_shared::ChatFunction>(
      [chat](const Json& messages, const Json&) {
        // Recorded before the answer is looked up, so a failing request is listed too. Index 1 is
        // the user message that follows the system message, and at() throws if it is absent.
        chat->user_texts.push_back(messages.at(1).at("content").get<std::string>());
        std::optional<std::string> answer;
        if (!chat->answers.empty()) {
          answer = chat->answers.front();
          chat->answers.pop_front();
        }
        if (!answer) throw std::runtime_error("provider down");
        return *answer;
      });
  deps.is_configured =
      std::make_shared<const textai_shared::IsConfiguredFunction>([] { return true; });
  return PlanTextai(deps);
}

// The exact text of a translation request. The source goes at the end, which lets the tests tell
// what a request was made from.
std::string translation_request(const std::string& field, const std::string& target,
                                const std::string& source) {
  return "Translate this " + field + " into " + target +
         ". Keep the meaning, tone, and approximate length.\n\n" + source;
}

TEST(PlannerReferenceTranslation, TheTranslationBecomesTheReferenceAndTheChineseSource) {
  const std::string russian = "Доброе утро и добро пожаловать.";
  const std::string english = "Good morning and welcome.";
  // The second request carries the English translation and not the Russian text, so the order of
  // the two steps is fixed here: the reference must be replaced before the Chinese version is
  // asked for.
  const std::vector<std::string> both_requests{
      translation_request("reference_text", "English", russian),
      translation_request("reference_text_zh", "Chinese", english)};
  struct Case {
    const char* name;
    Json reference_zh;
    std::vector<std::optional<std::string>> answers;
    std::string stored_zh;
    std::vector<std::string> requests;
  };
  // A Chinese answer in Latin letters is dropped without failing the seed, so the field stays
  // empty and the result is still true. When the seed already has a version in characters, the
  // second request is not made.
  for (const Case& c : std::vector<Case>{
           {"Chinese version made from the translation",
            "",
            {english, "早上好，欢迎。"},
            "早上好，欢迎。",
            both_requests},
           {"a Chinese answer without characters is left out",
            "",
            {english, "Good morning."},
            "",
            both_requests},
           {"a Chinese version in characters asks no more",
            "早安",
            {english},
            "早安",
            {translation_request("reference_text", "English", russian)}},
       }) {
    SCOPED_TRACE(c.name);
    auto chat = std::make_shared<ScriptedChat>();
    chat->answers.assign(c.answers.begin(), c.answers.end());
    // The reference is padded with spaces, while the expected request holds the trimmed text.
    Json seed{{"language", "en"},
              {"reference_text", " " + russian + " "},
              {"reference_text_zh", c.reference_zh}};
    EXPECT_TRUE(_normalize_seed_reference_language(scripted_textai(chat), seed));
    EXPECT_EQ(seed["reference_text"], english);
    EXPECT_EQ(seed["reference_text_zh"], c.stored_zh);
    // Comparing whole lists checks the number and order of requests as well as their wording.
    EXPECT_EQ(chat->user_texts, c.requests);
  }
}

// The Chinese request failing passes through, and the new reference stays in the seed.
TEST(PlannerReferenceTranslation, AFailedChineseRequestKeepsTheNewReference) {
  auto chat = std::make_shared<ScriptedChat>();
  // The first request is answered and the second fails. The seed is changed in place between the
  // two, so a caller that catches the exception holds a seed with the new reference and no Chinese
  // version.
  chat->answers = {std::string("Good morning."), std::nullopt};
  Json seed{{"language", "English"}, {"reference_text", "Доброе утро."}, {"reference_text_zh", ""}};
  EXPECT_THROW(_normalize_seed_reference_language(scripted_textai(chat), seed), std::runtime_error);
  EXPECT_EQ(seed["reference_text"], "Good morning.");
  EXPECT_EQ(seed["reference_text_zh"], "");
  EXPECT_EQ(chat->user_texts,
            (std::vector<std::string>{
                translation_request("reference_text", "English", "Доброе утро."),
                translation_request("reference_text_zh", "Chinese", "Good morning.")}));
}

}  // namespace
}  // namespace ondara::sidecar::stock_voice_planner
