/*
 * Checks how speech recognition results are turned into a grading record, from comparing texts to
 * handling a worker process that fails. Text tests pass ready outcomes to asr_check_from_outcome
 * and look at the flags. Process tests run small shell scripts in place of the worker, so
 * run_worker_command meets real exits, output and time limits without a speech model. Each failure
 * becomes a JSON record with a reason, which asr_check_from_failure then turns into a skipped
 * check.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"
#include "support/engine_home.hpp"

namespace grading = ondara::sidecar::stock_voice_grading;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The long default limit keeps a slow machine from turning an ordinary failure into a timeout.
// Tests of the time limit pass a short one.
Json run_script(const std::string& script,
                std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  return grading::run_worker_command({"/bin/sh", "-c", script}, "", deadline);
}

std::size_t unicode_length(const std::string& text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
  // once: "é" has two bytes and adds one.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

TEST(RecognitionCheck, TextMatchCases) {
  struct Case {
    std::string reference, transcript;
    double similarity;
    std::size_t distance, reference_units, transcript_units;
    std::string unit;
  };
  for (const Case& c : std::vector<Case>{
           {"Hello world", "hello world.", 1.0, 0, 2, 2, "word"},
           {"Good morning everyone", "Good morning", 0.667, 1, 3, 2, "word"},
           {"こんにちは", "こんにちわ", 0.8, 1, 5, 5, "char"},
           {"", "", 1.0, 0, 0, 0, "char"},
           {"Hello", "Hello there", 0.0, 5, 5, 2, "word"},
           {"Hello world", "", 0.0, 2, 2, 0, "word"},
       }) {
    const Json match = grading::_text_match(c.reference, c.transcript);
    // Similarity is one minus the distance divided by the reference units, to three places: one
    // word missing of three gives 0.667, and one character changed of five gives 0.8. Two empty
    // texts count as equal, which avoids a division by zero.
    EXPECT_EQ(match["similarity"].get<double>(), c.similarity) << c.reference;
    EXPECT_EQ(match["distance"], c.distance) << c.reference;
    EXPECT_EQ(match["reference_units"], c.reference_units) << c.reference;
    EXPECT_EQ(match["transcript_units"], c.transcript_units) << c.reference;
    EXPECT_EQ(match["unit"], c.unit) << c.reference;
  }
  // Combining marks are not word characters, so they end a unit and are dropped. That is why the
  // Hindi word falls into two pieces.
  EXPECT_EQ(grading::_text_units({"Namaste नमस्ते"}),
            (std::vector<std::string>{"namaste", "नमस", "त"}));
  // A straight apostrophe stays inside its word, while the typographic one splits it.
  EXPECT_EQ(grading::_text_units({"It's  a test’s"}),
            (std::vector<std::string>{"it's", "a", "test", "s"}));
  EXPECT_EQ(grading::_levenshtein({}, {"a", "b"}), 2u);
  EXPECT_EQ(grading::_levenshtein({"k", "i", "t"}, {"s", "i", "t", "s"}), 2u);
}

TEST(RecognitionCheck, SimilarityThresholdsRaiseFlags) {
  // 20 reference words; the transcript changes `changed` of them.
  const auto words = [](int changed) {
    std::string text;
    for (int i = 0; i < 20; ++i)
      text += (i ? " w" : "w") + std::to_string(i < changed ? 100 + i : i);
    return text;
  };
  const grading::VoiceEntry entry{"v", "V", "English", {}, "a.wav", words(0), {}, {}};
  for (const auto& [changed, expected] : std::vector<std::pair<int, std::vector<std::string>>>{
           {7, {}}, {11, {"asr_text_low_similarity"}}, {12, {"asr_text_mismatch"}}}) {
    const Json check = grading::asr_check_from_outcome(
        entry, Json{{"status", "ok"}, {"language", "en"}, {"text", words(changed)}});
    std::vector<std::string> codes;
    for (const auto& flag : check["flags"]) codes.push_back(flag["code"]);
    EXPECT_EQ(codes, expected) << changed;
  }
  const grading::VoiceEntry japanese{"j", "J", "Japanese", {}, "a.wav", "こんにちは", {}, {}};
  const Json check = grading::asr_check_from_outcome(
      japanese, Json{{"status", "ok"}, {"language", "EN"}, {"text", "  "}});
  std::vector<std::string> codes;
  for (const auto& flag : check["flags"]) codes.push_back(flag["code"]);
  // The flags come in a fixed order: language, script, text. A transcript of blanks is trimmed to
  // nothing and still raises the last two.
  EXPECT_EQ(codes, (std::vector<std::string>{"asr_language_mismatch", "asr_script_mismatch",
                                             "asr_text_mismatch"}));
  EXPECT_EQ(check["flags"][0]["message"], "Expected ja, ASR detected EN.");
  EXPECT_EQ(check["expected_language"], "ja");
  EXPECT_EQ(check["text"], "");
}

TEST(RecognitionCheck, ProvidersThatRunNothing) {
  const grading::VoiceEntry entry{"v", "V", "English", {}, "missing.wav", "Hi.", {}, {}};
  // Neither path exists, so these results also show that the provider is decided before the audio
  // is needed.
  EXPECT_EQ(grading::_run_asr_check(entry, "/nowhere", "none", std::nullopt).dump(),
            R"({"status":"skipped","reason":"asr_not_requested","flags":[]})");
  const Json other = grading::_run_asr_check(entry, "/nowhere", "Whisper", std::nullopt);
  EXPECT_EQ(other["reason"], "unsupported_asr_provider:Whisper");
  EXPECT_EQ(other["flags"][0]["message"], "Unsupported ASR provider: Whisper");
  // An empty reference text adds no argument at all; a given one comes last.
  EXPECT_EQ(grading::whisper_worker_arguments("/a.wav", "English", std::string("")),
            (std::vector<std::string>{"--audio", "/a.wav", "--language", "English"}));
  EXPECT_EQ(grading::whisper_worker_arguments("/a.wav", "English", std::string("ref")).back(),
            "ref");
}

TEST(RecognitionCheck, WorkerPastTheLimitIsKilledWithoutAStopRequest) {
  // A worker that would answer a stop request keeps running past the limit; it must get none.
  ondara::test::TempEngineHome home;
  const fs::path ready = home.root() / "ready";
  const fs::path asked = home.root() / "asked";
  // The trap is set before the ready file is written, so that file proves a stop request would
  // have been noticed. The short sleeps matter too, because a shell runs a trap only after its
  // foreground command has ended.
  const Json outcome = run_script("trap 'echo asked > \"" + asked.string() + "\"' TERM; echo ready > '" +
                                      ready.string() + "'; while :; do sleep 0.05; done",
                                  std::chrono::milliseconds(1000));
  EXPECT_EQ(outcome["reason"], "asr_timeout");
  ASSERT_TRUE(fs::exists(ready)) << "the worker started before the limit";
  EXPECT_FALSE(fs::exists(asked)) << "the worker got a stop request instead of a kill";
}

TEST(RecognitionCheck, WorkerFailuresBecomeRecords) {
  ondara::test::TempEngineHome home;
  const fs::path pid_file = home.root() / "pid";
  // exec replaces the shell with sleep under the same process id, so the file names the process
  // that has to be killed.
  const Json timed_out = run_script("echo $$ > '" + pid_file.string() + "'; exec sleep 60",
                                    std::chrono::milliseconds(1000));
  EXPECT_EQ(timed_out.dump(),
            R"({"status":"error","reason":"asr_timeout","message":"ASR worker timed out."})");
  if (fs::exists(pid_file)) {
    // Signal 0 delivers nothing and only tests whether the process exists. An ended child that was
    // never waited for would still be found, so this also checks that the worker was reaped.
    EXPECT_NE(::kill(std::stoi(ondara::test::read_text(pid_file)), 0), 0) << "the worker is gone";
  }

  const Json failed = run_script("echo 'Traceback: boom  ' >&2; exit 1");
  EXPECT_EQ(failed.dump(),
            R"({"status":"error","reason":"asr_worker_failed","message":"Traceback: boom"})");
  // printf repeats its format for each of the 3000 arguments and prints none of them, which gives
  // 3000 letters in 6000 bytes. The limit of 2000 counts characters, so no letter is cut in half.
  const Json long_trace = run_script("printf 'é%.0s' $(seq 3000) >&2; exit 1");
  EXPECT_EQ(unicode_length(long_trace["message"].get<std::string>()), 2000u);
  EXPECT_EQ(run_script("true").dump(),
            R"({"status":"error","reason":"asr_worker_invalid_json","message":""})");
  // The byte 377 (octal) is not valid UTF-8 and becomes U+FFFD. Left as it was, it would make dump
  // throw.
  EXPECT_EQ(run_script("printf '\\377{'").dump(),
            "{\"status\":\"error\",\"reason\":\"asr_worker_invalid_json\",\"message\":"
            "\"\xEF\xBF\xBD{\"}");
  // Valid JSON that is not an object gets a reason of its own and no message.
  EXPECT_EQ(run_script("echo '[1, 2]'").dump(),
            R"({"status":"error","reason":"asr_worker_invalid_payload"})");
  EXPECT_EQ(
      run_script(
          R"(echo '{"status": "error", "reason": "asr_unavailable", "message": "No model."}')")
          .dump(),
      R"({"status":"error","reason":"asr_unavailable","message":"No model."})");
  // An answer longer than a mebibyte is read whole.
  const Json long_answer = run_script(
      R"(printf '{"text": "'; head -c 1200000 /dev/zero | tr '\000' a; printf '"}')");
  // An error record has no "text", and reading a missing key of a const object is undefined, so
  // the test must stop here.
  ASSERT_TRUE(long_answer.contains("text")) << long_answer.dump().substr(0, 200);
  EXPECT_EQ(long_answer["text"].get<std::string>(), std::string(1200000, 'a'));
}

TEST(RecognitionCheck, FailedWorkerSkipsTheCheck) {
  const auto skipped = [](const std::string& reason, const std::string& message) {
    // The specific reason appears twice, in the record and as the flag's message, while the flag's
    // code stays asr_unavailable for every kind of failure.
    return Json{{"status", "skipped"},
                {"reason", reason},
                {"message", message},
                {"flags", Json::array({grading::_flag("warn", "asr_unavailable", reason)})}}
        .dump();
  };
  const std::vector<std::pair<Json, std::string>> cases = {
      {grading::worker_outcome(true, -1, "", ""), skipped("asr_timeout", "ASR worker timed out.")},
      {grading::worker_outcome(false, 1, "out", " boom \n"), skipped("asr_worker_failed", "boom")},
      {grading::worker_outcome(false, 0, "{", ""), skipped("asr_worker_invalid_json", "{")},
      {grading::worker_outcome(false, 0, "[1, 2]", ""),
       skipped("asr_worker_invalid_payload", "")},
      {grading::worker_outcome(false, 0, R"({"status": "error", "reason": "asr_unavailable"})", ""),
       skipped("asr_unavailable", "")},
      {grading::worker_outcome(
           false, 0, R"({"status": "error", "reason": "model_missing", "message": "No model."})",
           ""),
       skipped("model_missing", "No model.")},
  };
  for (const auto& [outcome, expected] : cases) {
    EXPECT_EQ(grading::asr_check_from_failure(outcome).dump(), expected) << outcome.dump();
  }
}
