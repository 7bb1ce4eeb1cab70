// Transcript edit suggestions through the engine binary against a fake OpenAI-compatible
// provider on loopback: one Text AI call per analysis with the exact conversation, grounded
// suggestions on the media timeline, the reply's failures, and the trace lines in the engine log.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"
#include "support/fake_text_provider.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Removing "欢迎大家，嗯，" from the first string gives the second. Removing "，嗯，欢迎大家" would give it too,
// so the first test also pins which of the two equal cuts is chosen.
constexpr const char* kChinese = "大家好，欢迎大家，嗯，欢迎大家来到今天这期视频。";
constexpr const char* kChineseKept = "大家好，欢迎大家来到今天这期视频。";

// Each test gets its own home, engine process and provider. The provider is a plain member, so it
// exists before SetUp asks for its URL, and TearDown stops the engine while provider and home are
// still alive.
class TrimPlansE2E : public testing::Test {
 protected:
  void SetUp() override {
    const std::string base_url = provider_.base_url("/v1");
    // The consent scope is computed from the same base URL that goes into the entry. A literal
    // could not follow the address the fake provider reports at run time, and the two have to
    // agree.
    ordered_json entry{
        {"api_key", "sk-trim-plans"},
        {"base_url", base_url},
        {"model_id", "llama-3"},
        {"sharing_consent_scope", textai_prefs::detail::_sharing_consent_scope(
                                      "openai_compatible", textai_prefs::resolve_external_base_url(
                                                               "openai_compatible", base_url))}};
    const fs::path config = home_.root() / "cfg" / "llm-config.json";
    // The config is written in full before the engine process is started with its path in the
    // environment.
    fs::create_directories(config.parent_path());
    test::write_text(config,
                     ordered_json{{"llm_provider", "external"},
                                  {"external_provider", "openai_compatible"},
                                  {"external_provider_configs", {{"openai_compatible", entry}}}}
                         .dump());
    test::Environment environment = home_.engine_environment();
    environment["ONDARA_TEXTAI_PREFS_PATH"] = config.string();
    engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"));
    // A fatal failure here skips the test body, but googletest still runs TearDown.
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  void TearDown() override {
    // The pointer is null when SetUp threw before the engine was created. Otherwise the exit code
    // is checked after each test, with the engine's output as the failure text.
    if (engine_) {
      EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    }
  }

  // The answer body, and the request id the engine gave the call.
  std::pair<ordered_json, std::string> analyze(const ordered_json& body, int status = 200) {
    // The status is an EXPECT, so a wrong one is reported and the body is still parsed. Without a
    // response the result is a null JSON and an empty id. Parsing into ordered_json keeps the
    // members in the order they were sent, which the key list check below depends on.
    test::EngineClient client(port_, home_.token_file());
    const auto response = client.post("/v1/text/analyze/transcript-edits", body.dump());
    EXPECT_EQ(test::status_of(response), status) << (response ? response->body : "");
    if (!response) return {};
    return {ordered_json::parse(response->body), response->get_header_value("X-Request-ID")};
  }

  // An answer object without "error" yields null here, so the caller's comparison fails rather
  // than this lookup throwing.
  ordered_json error_of(const ordered_json& body, int status) {
    return analyze(body, status).first["error"];
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
  test::FakeTextProvider provider_;
};

ordered_json segment(int id, double start, double end, const std::string& text) {
  return {{"id", id}, {"start", start}, {"end", end}, {"text", text}};
}

TEST_F(TrimPlansE2E, ChineseRestartIsGroundedInItsUnits) {
  // In a plan, "s" names the segments, "r" is the text that stays and "why" becomes the reason.
  // The deletion itself is never sent; the engine has to derive it from "r".
  provider_.script({.content = std::string(R"({"plans": [{"s": [1], "r": ")") + kChineseKept +
                               R"(", "why": "删除中途放弃的重复"}]})"});
  // The four units tile the segment's 0 to 5 s. The cut covers units 11 and 12 whole, so it must
  // run from 1.0 to 2.5.
  const ordered_json body{
      {"text", kChinese},
      {"language", "zh"},
      {"duration_seconds", 5.0},
      {"segments", {segment(1, 0.0, 5.0, kChinese)}},
      {"timing_units",
       {segment(10, 0.0, 1.0, "大家好，"), segment(11, 1.0, 2.0, "欢迎大家，"),
        segment(12, 2.0, 2.5, "嗯，"), segment(13, 2.5, 5.0, "欢迎大家来到今天这期视频。")}}};
  const auto [answer, request_id] = analyze(body);
  EXPECT_EQ(answer["schema_version"], "ondara.transcript_edit_suggestions.v1");
  EXPECT_EQ(answer["source"], "llm_transcript_edit_analysis");
  ASSERT_EQ(answer["suggestions"].size(), 1u);
  const ordered_json& suggestion = answer["suggestions"][0];
  std::vector<std::string> keys;
  // The members are compared in sequence, so a reordered answer fails as well as a renamed or
  // dropped member.
  for (const auto& [key, value] : suggestion.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "kind", "action", "segment_ids", "matched_unit_ids", "ambiguous_match",
                      "candidate_spans", "deletion_candidates", "diagnostics", "start", "end",
                      "text", "delete_text", "context_before", "context_after", "keep_text",
                      "reason", "confidence", "needs_review"}));
  EXPECT_EQ(suggestion["id"], "edit_1");
  EXPECT_EQ(suggestion["needs_review"], false);
  EXPECT_EQ(suggestion["keep_text"], kChineseKept);
  EXPECT_EQ(suggestion["text"], "欢迎大家，嗯，");
  EXPECT_EQ(suggestion["matched_unit_ids"], ordered_json::array({11, 12}));
  EXPECT_EQ(suggestion["start"], 1.0);
  EXPECT_EQ(suggestion["end"], 2.5);
  EXPECT_EQ(suggestion["reason"], "删除中途放弃的重复");
  // The text left after the simulated deletion has to equal what the plan asked to keep.
  EXPECT_EQ(suggestion["deletion_candidates"][0]["after_text"], kChineseKept);

  const auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ordered_json sent = ordered_json::parse(requests[0].body);
  EXPECT_EQ(sent["max_tokens"], 65536);
  EXPECT_EQ(sent["temperature"], 0.1);
  // The expected user message is rebuilt from the same body with the engine's own prompt function.
  // The literal checks on its start and end keep the comparison from resting on that function
  // alone.
  textai_forms::TranscriptEditAnalysisRequest request =
      textai_forms::TranscriptEditAnalysisRequest::from_json(body);
  std::vector<textai_trim_plans::TrimSegment> segments = {
      textai_trim_plans::to_trim_segment(request.segments[0])};
  const std::string user =
      textai_trim_plans::detail::_transcript_edit_deletion_plan_prompt(request, segments);
  EXPECT_TRUE(
      user.starts_with("Language hint: zh\nTranscript duration: 5.00s\n\n"
                       "Timestamp granularity: segment\n\n"));
  EXPECT_TRUE(user.ends_with(std::string("Transcript:\n[1] (0.00s - 5.00s) ") + kChinese));
  // ordered_json compares members in order, so "role" has to precede "content" in the request as
  // sent.
  EXPECT_EQ(sent["messages"],
            (ordered_json::array(
                {{{"role", "system"}, {"content", textai_trim_plans::kDeletionPlanSystemPrompt}},
                 {{"role", "user"}, {"content", user}}})));

  ASSERT_FALSE(request_id.empty());
  // The id from the response header ties the three trace lines to this very call.
  const std::string log = test::read_text(home_.engine_log());
  for (const char* stage : {"llm_raw", "plans", "grounded_suggestions"}) {
    EXPECT_NE(log.find(std::string("transcript_edit.") + stage + " request_id=" + request_id +
                       " payload="),
              std::string::npos)
        << stage;
  }
  // The reply had "s" first, but the logged plan starts with "r": the trace writes keys in
  // alphabetical order.
  EXPECT_NE(log.find(R"(payload={"plans": [{"r": ")" + std::string(kChineseKept)),
            std::string::npos);
}

// Ids and times sent as text (or ids as whole floats) are read as their numbers.
TEST_F(TrimPlansE2E, NumbersSentAsTextAreReadAsNumbers) {
  provider_.script({.content = std::string(R"({"plans": [{"s": [1], "r": ")") + kChineseKept +
                               R"(", "why": "x"}]})"});
  // The id parameter is JSON so that one helper can send a string, a padded string, an integer or
  // a whole float.
  auto unit = [](ordered_json id, const char* start, const char* end, const std::string& text) {
    return ordered_json{{"id", std::move(id)}, {"start", start}, {"end", end}, {"text", text}};
  };
  const ordered_json body{
      {"text", kChinese},
      {"duration_seconds", "5"},
      {"segments", {unit("1", "0", "5.0", kChinese)}},
      {"timing_units",
       {unit(10.0, "0", "1", "大家好，"), unit(" 11 ", "1", "2", "欢迎大家，"),
        unit("12", "2", "2.5", "嗯，"), unit(13, "2.5", "5", "欢迎大家来到今天这期视频。")}}};
  const auto [answer, request_id] = analyze(body);
  ASSERT_EQ(answer["suggestions"].size(), 1u) << answer.dump();
  const ordered_json& suggestion = answer["suggestions"][0];
  // An id left as the string "1" would not equal the integer 1, so this checks the conversion in
  // the answer too.
  EXPECT_EQ(suggestion["segment_ids"], ordered_json::array({1}));
  EXPECT_EQ(suggestion["matched_unit_ids"], ordered_json::array({11, 12}));
  EXPECT_EQ(suggestion["start"], 1.0);
  EXPECT_EQ(suggestion["end"], 2.5);
}

TEST_F(TrimPlansE2E, OnlyUsablePlansBecomeSuggestions) {
  // Segment 14 is blank, and segment 13 ends in a full stop, which closes the first window.
  const ordered_json body{
      {"text", "so um I think. we we went home"},
      {"segments",
       {segment(12, 3.5, 4.25, "so um"), segment(13, 4.3, 6.0, "I think."),
        segment(14, 6.1, 7.0, "  "), segment(15, 7.0, 8.0, "we we went home")}}};
  // The first plan adds "truly", which no deletion can produce, and the second cites ids that the
  // transcript lacks. Only the third can be grounded.
  provider_.script({.content = R"({"plans": [
      {"s": [12, 13], "r": "so I think truly.", "why": "adds a word"},
      {"s": [41, 42], "r": "so I think."},
      {"s": [12, 13], "r": "so I think.", "why": "filler"}]})"});
  const auto [answer, request_id] = analyze(body);
  ASSERT_EQ(answer["suggestions"].size(), 1u);
  // The number is the plan's place in the reply, not its place among the survivors, so skipped
  // plans leave gaps.
  EXPECT_EQ(answer["suggestions"][0]["id"], "edit_3");
  EXPECT_EQ(answer["suggestions"][0]["segment_ids"], ordered_json::array({12, 13}));
  EXPECT_EQ(answer["suggestions"][0]["text"], "um");
  const std::string user =
      ordered_json::parse(provider_.requests().back().body)["messages"][1]["content"];
  EXPECT_TRUE(
      user.starts_with("Language hint: auto\nTranscript duration: unknown\n\n"
                       "Timestamp granularity: segment\n\n"));
  // A window line carries the joined ids and runs from the first start to the last end. Blank
  // segment 14 leaves no trace, not even its id.
  EXPECT_TRUE(
      user.ends_with("Transcript:\n[12,13] (3.50s - 6.00s) so um I think.\n"
                     "[15] (7.00s - 8.00s) we we went home"))
      << user;

  // A fenced reply is accepted, and so is a plan without "why".
  provider_.script(
      {.content = "```json\n{\"plans\": [{\"s\": [15], \"r\": \"we went home\"}]}\n```"});
  EXPECT_EQ(analyze(body).first["suggestions"][0]["id"], "edit_1");

  provider_.script({.content = "Sorry, I cannot help with that."});
  ordered_json error = error_of(body, 400);
  EXPECT_EQ(error["code"], "transcript_edit_llm_invalid_json");
  EXPECT_EQ(error["message"], "Text AI response was not valid JSON.");

  // This reply is valid JSON, so the code stays the same as for prose but the message names the
  // plans.
  provider_.script({.content = R"({"plans": {"s": [12]}})"});
  error = error_of(body, 400);
  EXPECT_EQ(error["code"], "transcript_edit_llm_invalid_json");
  EXPECT_EQ(error["message"], "Text AI transcript edit analysis is missing plans.");
  EXPECT_EQ(error["suggestion"],
            "Retry with a model that follows the transcript cleanup plan schema.");

  // The provider's 500 reaches the client as a 502 marked retryable.
  provider_.script({.status = 500, .body = R"({"error":{"message":"upstream broke"}})"});
  error = error_of(body, 502);
  EXPECT_EQ(error["code"], "transcript_edit_llm_failed");
  EXPECT_EQ(error["retryable"], true);
  EXPECT_EQ(error["suggestion"], "Check Text AI settings, then retry.");
  // Five analyses have run so far: three plans, fenced, prose, object and 500. Five requests mean
  // that the failed call was not repeated.
  EXPECT_EQ(provider_.requests().size(), 5u);

  // Refused before any Text AI call.
  EXPECT_EQ(error_of({{"text", " \n "}, {"segments", {segment(1, 0, 1, "hi")}}}, 400)["code"],
            "empty_transcript");
  EXPECT_EQ(error_of({{"text", "hi"}, {"segments", {segment(1, 0, 1, " ")}}}, 400)["code"],
            "empty_transcript_segments");
  EXPECT_EQ(provider_.requests().size(), 5u);
}

}  // namespace
}  // namespace ondara::sidecar
