/*
 * Checks the path from a script to normalised speakers and blocks: the prompt is built, a chat
 * function answers with JSON text, and the answer is cleaned into stable ids, names and roles. The
 * normalisation tests feed parsed JSON in directly, while the analysis tests pass a fake chat that
 * records its input or throws. Failures are compared through the code, status and message of the
 * resulting OndaraError. The last test goes through the facade, whose configured chat stays in
 * place between calls, so the order of its steps matters.
 */
#include "ondara_sidecar/text_ai/textai_script_split.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "ondara_sidecar/text_ai/textai_facade.hpp"

namespace ondara::sidecar::textai_script_split {
namespace {

using textai_forms::SpeechScriptAnalysisRequest;

// Flattens each speaker to "id|name|role", so one comparison covers content and order. A member
// that is missing or not a string makes get throw, which fails the test.
Json speakers_of(const Json& result) {
  Json out = Json::array();
  for (const Json& speaker : result["speakers"]) {
    out.push_back(speaker["id"].get<std::string>() + "|" +
                  speaker["display_name"].get<std::string>() + "|" +
                  speaker["role_kind"].get<std::string>());
  }
  return out;
}

Json blocks_of(const Json& result) {
  Json out = Json::array();
  for (const Json& block : result["blocks"]) {
    out.push_back(block["id"].get<std::string>() + "|" + block["speaker_id"].get<std::string>() +
                  "|" + block["text"].get<std::string>());
  }
  return out;
}

// Returns an empty text when nothing is raised, which equals none of the expected codes.
// Exceptions of other types pass through and fail the test.
std::string failure_of(const Json& payload) {
  try {
    normalize_speech_script_analysis(payload);
  } catch (const OndaraError& error) {
    return error.code();
  }
  return "";
}

TEST(SpeechScriptNormalisation, SpeakersAndIds) {
  // Positions count skipped entries: the text entry is dropped, yet the blank name after it
  // becomes "Speaker 4". That blank display_name wins over the filled name beside it. A missing
  // role gives character, while an unlisted one such as Co-Host gives unknown. Bob appears in
  // blocks only and is added at the end, once for both spellings.
  const Json result = normalize_speech_script_analysis(Json::parse(R"({
    "speakers": [
      {"name": "Alice"},
      {"name": "小兔子", "role": "character"},
      "not an object",
      {"display_name": "   ", "name": "Ignored"},
      {"name": "Alice", "role": "HOST"},
      {"name": "Narrator", "role": " Guest "},
      {"name": "旁白", "role": "narrator"},
      {"name": "x", "role": "Co-Host"}
    ],
    "blocks": [
      {"speaker": "alice", "text": " one ", "id": "intro"},
      {"speaker": "speaker_2", "text": "two", "id": "intro"},
      {"speaker": "SPEAKER   4", "text": "three"},
      {"text": "   "},
      {"speaker": "Bob", "text": "five", "id": 7},
      {"speaker_name": " bob ", "text": "six"},
      {"text": "seven"}
    ]})"));
  // Names without usable ASCII letters take an id from their position, as speaker_2 and speaker_7
  // do. The second Alice gets the suffix _2 and remains a separate speaker.
  EXPECT_EQ(speakers_of(result),
            (Json{"speaker_alice|Alice|character", "speaker_2|小兔子|character",
                  "speaker_4|Speaker 4|character", "speaker_alice_2|Alice|host",
                  "speaker_narrator|Narrator|guest", "speaker_7|旁白|narrator",
                  "speaker_x|x|unknown", "speaker_bob|Bob|unknown"}));
  // "alice" resolves to the later of the two Alices, and a block may also name a speaker by id.
  // The blank fourth block is dropped but keeps its number, so the sixth is still block_6. The
  // seventh names nobody and goes to the first speaker; its default block_7 was taken by the
  // explicit id 7, hence block_7_2.
  EXPECT_EQ(blocks_of(result),
            (Json{"block_intro|speaker_alice_2|one", "block_intro_2|speaker_2|two",
                  "block_3|speaker_4|three", "block_7|speaker_bob|five", "block_6|speaker_bob|six",
                  "block_7_2|speaker_alice|seven"}));
  // Holds only while the object keeps insertion order; sorted keys would put "blocks" first.
  EXPECT_EQ(result.begin().key(), "schema_version");
  EXPECT_EQ(result["source"], "llm_script_analysis");
}

// NaN and the infinities the strict reader lets in are written as Python writes them.
TEST(SpeechScriptNormalisation, NonFiniteNumbersKeepTheirTextForm) {
  // Built in code because JSON text has no literal for NaN or infinity, so Json::parse could not
  // supply them.
  Json payload = Json::object();
  payload["speakers"] = Json::array({Json{{"name", "Alice"}}});
  payload["blocks"] = Json::array(
      {Json{{"speaker", "alice"}, {"text", std::numeric_limits<double>::quiet_NaN()}},
       Json{{"speaker", "alice"}, {"text", 2.5}, {"id", std::numeric_limits<double>::infinity()}}});
  const Json blocks = blocks_of(normalize_speech_script_analysis(payload));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "block_1|speaker_alice|nan");
  EXPECT_EQ(blocks[1], "block_inf|speaker_alice|2.5");
}

TEST(SpeechScriptNormalisation, DefaultsAndFailures) {
  // With no speakers at all, a narrator is created and receives the block that names nobody.
  const Json result = normalize_speech_script_analysis(
      Json::parse(R"({"speakers": [], "blocks": [{"text": " Hello "}]})"));
  EXPECT_EQ(speakers_of(result), (Json{"speaker_narrator|Narrator|narrator"}));
  EXPECT_EQ(blocks_of(result), (Json{"block_1|speaker_narrator|Hello"}));
  // A lone narrator gets the fixed id speaker_narrator even though 旁白 yields no ASCII id; the
  // position would have given speaker_1.
  const Json narrator = normalize_speech_script_analysis(Json::parse(
      R"({"speakers": [{"name": "旁白", "role": "narrator"}], "blocks": [{"text": "x"}]})"));
  EXPECT_EQ(speakers_of(narrator), (Json{"speaker_narrator|旁白|narrator"}));
  // Blocks that are absent or not an array make the answer invalid. An array whose entries are all
  // unusable, here a blank text and a number, is reported as empty instead.
  EXPECT_EQ(failure_of(Json::parse(R"({"speakers": []})")), "speech_script_llm_invalid_json");
  EXPECT_EQ(failure_of(Json::parse(R"({"speakers": [], "blocks": {}})")),
            "speech_script_llm_invalid_json");
  EXPECT_EQ(failure_of(Json::parse(R"({"speakers": [], "blocks": [{"text": " "}, 3]})")),
            "speech_script_llm_empty_result");
  // Trimming, collapsing inner spaces and lowercasing are what let "SPEAKER   4" find "Speaker 4"
  // in the first test.
  EXPECT_EQ(normalize_speech_script_speaker_name("  Dr.  ALICE Smith "), "dr. alice smith");
}

TEST(SpeechScriptPrompt, LanguageHint) {
  // The script contains single braces on purpose: they must arrive unchanged, while no double
  // brace of a template mark may remain.
  std::string prompt = speech_script_analysis_prompt("Rules:\n{\"x\": 1}", std::nullopt);
  EXPECT_TRUE(
      prompt.starts_with("Language hint: auto\n\nSpeaker display language: the source "
                         "script language\n"));
  EXPECT_TRUE(prompt.ends_with("Script:\nRules:\n{\"x\": 1}"));
  EXPECT_EQ(prompt.find("{{"), std::string::npos);
  prompt = speech_script_analysis_prompt("s", std::string(" ZH-Hans "));
  EXPECT_TRUE(prompt.starts_with("Language hint: ZH-Hans\n\nSpeaker display language: Chinese\n"));
  std::size_t narrators = 0;
  // Moving on by one byte is enough: the next byte lies inside a UTF-8 character, where no match
  // can begin, so nothing is counted twice.
  for (std::size_t at = prompt.find("旁白"); at != std::string::npos;
       at = prompt.find("旁白", at + 1)) {
    ++narrators;
  }
  EXPECT_EQ(narrators, 5u + 2u);  // the five marks and two names in the fixed text
  // Case does not matter, as EN-GB shows, but not every Chinese tag counts as Chinese: zh-TW and
  // the underscore form zh_CN both fall back to the source language.
  for (const auto& [hint, display] :
       std::vector<std::pair<std::string, std::string>>{{"zh-TW", "the source script language"},
                                                        {"ja", "the source script language"},
                                                        {"zh_CN", "the source script language"},
                                                        {"EN-GB", "English"},
                                                        {"cmn", "Chinese"}}) {
    EXPECT_EQ(speech_script_display_language(hint), display) << hint;
  }
}

struct ChatCall {
  Json messages;
  Json options;
};

TEST(SpeechScriptAnalysis, ChatAndItsFailures) {
  std::vector<ChatCall> calls;
  // The answer is captured by value because the parameter is gone when the chat runs; calls is
  // captured by reference so that all fakes fill the same list.
  const auto answering = [&calls](const std::string& answer) {
    return [&calls, answer](const Json& messages, const Json& options) {
      calls.push_back({messages, options});
      return answer;
    };
  };
  // The ideographic space U+3000 is trimmed like an ordinary one, so the recorded prompt must
  // equal the one built from "Hi there".
  const Json result = analyze_speech_script(
      {.text = "  Hi there \u3000", .language = "en"},
      answering(R"({"speakers": [{"name": "A"}], "blocks": [{"speaker": "A", "text": "Hi"}]})"));
  EXPECT_EQ(blocks_of(result), (Json{"block_1|speaker_a|Hi"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].options, (Json{{"max_tokens", 4096}, {"temperature", 0.1}}));
  EXPECT_EQ(calls[0].messages[0]["content"], kSystemMessage);
  EXPECT_EQ(calls[0].messages[1]["content"],
            speech_script_analysis_prompt("Hi there", std::string("en")));

  // The code "none" stands for a call that did not fail, so a missing error shows up as a failed
  // comparison.
  const auto error_of = [](const SpeechScriptAnalysisRequest& request,
                           const textai_shared::ChatFunction& chat) {
    try {
      analyze_speech_script(request, chat);
    } catch (const OndaraError& error) {
      return error;
    }
    return OndaraError({.code = "none"});
  };
  EXPECT_EQ(error_of({.text = " \u3000 "}, answering("{}")).code(), "empty_script");
  // Still 1: a blank script is refused before the chat is asked.
  EXPECT_EQ(calls.size(), 1u);

  // An exception_ptr keeps the thrown type, so one helper serves every failure. The return type
  // must be written out, since a body that only throws would be deduced as void and would not fit
  // ChatFunction.
  const auto failing = [](std::exception_ptr failure) {
    return [failure](const Json&, const Json&) -> std::string { std::rethrow_exception(failure); };
  };
  // This failure carries no status; its message alone selects 400 and the friendlier text. The
  // next one has no status either and becomes a retryable 502, while an explicit 429 is kept.
  OndaraError error =
      error_of({.text = "x"}, failing(std::make_exception_ptr(textai_client::TextaiClientError(
                                  "LLM is not configured. Set API key in Settings."))));
  EXPECT_EQ(error.code(), "speech_script_llm_failed");
  EXPECT_EQ(error.status_code(), 400);
  EXPECT_EQ(error.message(), "Text AI is not configured for the selected provider.");
  error = error_of({.text = "x"}, failing(std::make_exception_ptr(textai_client::TextaiClientError(
                                      "LiteLLM request failed: x"))));
  EXPECT_EQ(error.status_code(), 502);
  EXPECT_TRUE(error.retryable());
  error = error_of({.text = "x"},
                   failing(std::make_exception_ptr(textai_client::TextaiClientError("busy", 429))));
  EXPECT_EQ(error.status_code(), 429);
  // The consent error keeps its own code. Any other engine error, as in the next step, is
  // rewrapped: its message survives, but its 503 becomes a 502 that is not retryable.
  error = error_of({.text = "x"},
                   failing(std::make_exception_ptr(OndaraError(
                       {.code = "external_text_ai_consent_required", .status_code = 403}))));
  EXPECT_EQ(error.code(), "external_text_ai_consent_required");
  error = error_of({.text = "x"},
                   failing(std::make_exception_ptr(OndaraError(
                       {.code = "other", .message = "local broke", .status_code = 503}))));
  EXPECT_EQ(error.code(), "speech_script_llm_failed");
  EXPECT_EQ(error.status_code(), 502);
  EXPECT_FALSE(error.retryable());
  EXPECT_EQ(error.message(), "local broke");
  EXPECT_EQ(error.suggestion(),
            "Check Text AI settings or download the selected local LLM model, then retry.");
  // A bare array of blocks: the narrator and one speaker per name.
  const Json bare = analyze_speech_script(
      {.text = "x"}, answering(R"([{"text": "Once."}, {"speaker": "Bob", "text": "Hi"}])"));
  EXPECT_EQ(speakers_of(bare),
            (Json{"speaker_narrator|Narrator|narrator", "speaker_bob|Bob|unknown"}));
}

// No chat is passed to the calls, so each must look up the configured one when it runs. The second
// answer would still read "first" if the facade had bound its chat once.
TEST(TextaiFacade, TasksCallTheLatestChat) {
  const auto answer = [](const std::string& name) {
    return std::make_shared<const textai_shared::ChatFunction>([name](const Json&, const Json&) {
      return R"({"speakers": [], "blocks": [{"text": ")" + name + R"("}]})";
    });
  };
  textai_facade::configure_dependencies(answer("first"));
  EXPECT_EQ(textai_facade::analyze_speech_script({.text = "x"})["blocks"][0]["text"], "first");
  textai_facade::configure_dependencies(answer("second"));
  EXPECT_EQ(textai_facade::analyze_speech_script({.text = "x"})["blocks"][0]["text"], "second");
  textai_facade::configure_dependencies(nullptr);  // nothing given: nothing changes
  EXPECT_EQ(textai_facade::analyze_speech_script({.text = "x"})["blocks"][0]["text"], "second");
}

}  // namespace
}  // namespace ondara::sidecar::textai_script_split
