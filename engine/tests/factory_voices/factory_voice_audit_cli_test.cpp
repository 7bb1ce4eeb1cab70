// The quality audit of the built-in voices through `ondara-sidecar --factory-voice-audit`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace grading = ondara::sidecar::stock_voice_grading;
namespace child_process = ondara::sidecar::child_process;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Checks the coverage, loudness and quality audits of a voice manifest, mostly by running the
// sidecar binary as a child process and comparing its exit status, output and error text. This
// fixture holds the temporary home, builds manifest entries and starts the child; a test writes
// audio files and a manifest first and then calls audit(). ManifestAudits adds a ready set of
// voices with known defects. GradingReport skips the child and calls the grading function directly
// on the same kind of manifest, and the QualityReport tests feed hand-made values to the formatter
// and the scoring helpers. Across the commands, status 0 means a finished audit, 1 an unusable
// input, 2 wrong arguments and 3 a coverage audit that found integrity problems.
class QualityAudit : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.root() / "assets"; }
  fs::path manifest() const { return folder() / "manifest.json"; }

  child_process::ChildResult audit(const std::vector<std::string>& arguments,
                                   const child_process::Environment& extra = {}) {
    child_process::ChildRequest request;
    request.argv = {ONDARA_SIDECAR_BIN, "--factory-voice-audit"};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.environment = child_process::inherited_environment();
    // Points the child's temporary folder into the test's own home; the caller's extra variables
    // are appended after it.
    request.environment.emplace_back("TMPDIR", home_.root().string());
    request.environment.insert(request.environment.end(), extra.begin(), extra.end());
    return child_process::run(request);
  }
  void write_manifest(const Json& voices) {
    ondara::test::write_text(manifest(), Json{{"voices", voices}}.dump());
  }
  // The id doubles as the display name. Gender, style tags and summary are left out, so the
  // coverage audit counts such an entry as incomplete metadata.
  static Json voice(const std::string& id, const std::string& audio,
                    const std::string& language = "English", const std::string& text = "Hello.") {
    return Json{{"id", id},
                {"display_name", id},
                {"primary_language", language},
                {"reference_audio_path", audio},
                {"reference_text", text}};
  }

  ondara::test::TempEngineHome home_;
};

// The same WAV with every sample scaled by `factor`.
std::string scaled_wav(std::string wav, double factor) {
  // Skips the four-byte "data" tag and the four-byte chunk size to reach the first sample. The
  // header stays as it is because the number of samples does not change, and a lone last byte is
  // left alone. The input must be 16-bit PCM with a data chunk.
  for (std::size_t at = wav.find("data") + 8; at + 1 < wav.size(); at += 2) {
    // Samples are little-endian, and the unsigned casts keep a low byte of 0x80 or more from being
    // sign-extended over the high byte. For example, the bytes 18 FC are -1000; a factor of 0.5
    // gives -500, written back as 0C FE.
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) |
                                                  static_cast<unsigned char>(wav[at + 1]) << 8);
    // The factors used in these tests are below 1, so the rounded value stays within 16 bits.
    const auto value = static_cast<std::int16_t>(std::lround(sample * factor));
    wav[at] = static_cast<char>(value & 0xFF);
    wav[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  }
  return wav;
}

// A manifest of an espeak MP3, its copy 20 dB quieter, a missing file and a header-only WAV.
class ManifestAudits : public QualityAudit {
 protected:
  // The loud voice with every optional field filled in.
  static Json complete_voice() {
    // This is the one entry that passes the coverage audit without a metadata or audio problem.
    Json loud = voice("loud", "audio/loud.mp3");
    loud["gender"] = "Female";
    loud["style_tags"] = Json::array({"Warm"});
    loud["summary"] = "A warm voice.";
    return loud;
  }
  void SetUp() override {
    fs::create_directories(folder() / "audio");
    fs::create_directories(home_.root() / "tmp");
    // Speech and encoding are called from the test process, which the TMPDIR that audit() hands to
    // its child does not reach. The folder is created first so that it exists when it is used.
    ondara::test::ScopedEnvironment env({{"TMPDIR", (home_.root() / "tmp").string()}});
    const std::string spoken =
        ondara::test::spoken_wav("The quick brown fox jumps over the lazy dog.");
    ondara::sidecar::stock_voice_encoding::save_stock_voice_encoding(
        folder() / "audio" / "loud.mp3", spoken);
    // A level change in dB is 20 times the logarithm of the amplitude ratio, so -20 dB means
    // multiplying each sample by 0.1.
    ondara::sidecar::stock_voice_encoding::save_stock_voice_encoding(
        folder() / "audio" / "quiet.mp3", scaled_wav(spoken, std::pow(10.0, -20.0 / 20.0)));
    ondara::test::write_text(folder() / "audio" / "empty.wav",
                             ondara::test::pcm16_wav_bytes({}, 24000));
    // The tests rely on this set: two playable voices 20 dB apart, one entry whose file is never
    // written, and one file that exists but holds no samples. The French entry also makes the
    // count of languages two.
    write_manifest(Json::array({complete_voice(), voice("quiet", "audio/quiet.mp3"),
                                voice("missing", "audio/missing.mp3", "French"),
                                voice("empty", "audio/empty.wav")}));
  }
};

}  // namespace

TEST_F(ManifestAudits, LoudnessListsTheQuietVoice) {
  // A voice without samples ends the audit: no report, the failure's text, status 1.
  for (const char* form : {"--json", "--limit"}) {
    std::vector<std::string> arguments{"loudness", form};
    // --limit takes a value, so this form needs one more argument before the manifest path.
    if (std::string(form) == "--limit") arguments.push_back("3");
    arguments.push_back(manifest().string());
    const auto failed = audit(arguments);
    EXPECT_EQ(failed.exit_status, 1) << form;
    EXPECT_EQ(failed.standard_output, "") << form;
    EXPECT_EQ(failed.standard_error, "Audio has no samples.\n") << form;
  }
  // The entry without samples is dropped. The missing file stays, because the loudness audit
  // counts it as an error and goes on.
  write_manifest(Json::array({complete_voice(), voice("quiet", "audio/quiet.mp3"),
                              voice("missing", "audio/missing.mp3", "French")}));

  const auto run = audit({"loudness", "--json", manifest().string()});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const Json report = Json::parse(run.standard_output);
  EXPECT_EQ(report["manifest_path"], manifest().string());
  EXPECT_EQ(report["voice_count"], 3);
  EXPECT_EQ(report["analyzed_count"], 2);
  EXPECT_EQ(report["error_count"], 1);
  ASSERT_EQ(report["low_voices"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["low_voices"][0]["id"], "quiet");
  // With levels L and L-20 the baseline is their mean, L-10, which puts the quiet voice 10 dB
  // below it. The tolerance leaves room for what MP3 encoding does to the level.
  EXPECT_NEAR(report["low_voices"][0]["below_baseline_db"].get<double>(), 10.0, 0.5);
  std::vector<std::string> order;
  for (const auto& item : report["measurements"]) order.push_back(item["id"]);
  // Measurements keep the manifest order, with the failed voice in its own place.
  EXPECT_EQ(order, (std::vector<std::string>{"loud", "quiet", "missing"}));
  EXPECT_NEAR(report["measurements"][0]["active_rms_dbfs"].get<double>() -
                  report["measurements"][1]["active_rms_dbfs"].get<double>(),
              20.0, 0.5);
  EXPECT_EQ(report["measurements"][2]["status"], "error");
  EXPECT_EQ(report["parameters"]["frame_ms"], 50);
  // The dumped text is compared because 4.0 and 4 are equal as numbers. The default prints as a
  // float, while a whole number given on the command line prints without a fraction, as the 6
  // below shows.
  EXPECT_EQ(report["parameters"]["low_delta_db"].dump(), "4.0");

  // The quiet voice is 10 dB under the baseline and so still below a 6 dB margin. A limit of 0
  // prints none of the low voices but still tells how many were held back.
  const auto text = audit({"loudness", "--limit", "0", "--low-delta-db", "6", "--trim-ratio", "0",
                           manifest().string()});
  ASSERT_EQ(text.exit_status, 0) << text.standard_error;
  // rfind with position 0 can match only at the start, so a result of 0 means that the output
  // begins with this line.
  EXPECT_EQ(
      text.standard_output.rfind("Factory voice loudness: 2/3 analyzed, 1 below threshold\n", 0),
      0u)
      << text.standard_output;
  EXPECT_NE(text.standard_output.find("\nLowest voices:\n  ... 1 more\n\nErrors: 1\n  missing: "),
            std::string::npos)
      << text.standard_output;
  const Json six = Json::parse(
      audit({"loudness", "--json", "--low-delta-db", "6", "--frame-ms", "20", manifest().string()})
          .standard_output);
  EXPECT_EQ(six["parameters"]["low_delta_db"].dump(), "6");
  EXPECT_EQ(six["parameters"]["frame_ms"], 20);
}

TEST_F(ManifestAudits, CoverageFindsTheMissingAudio) {
  const auto run = audit({"coverage", manifest().string()});
  // The report is printed in full, and status 3 tells a calling script that the manifest has an
  // integrity problem.
  EXPECT_EQ(run.exit_status, 3) << run.standard_error;
  EXPECT_EQ(run.standard_output.rfind(
                "Factory voices: 4 voices / 2 languages\nTarget coverage: 55 languages\n", 0),
            0u)
      << run.standard_output;
  // Only the complete voice states a gender; the quiet and the empty one count as unspecified. The
  // file without samples is not listed as missing, since coverage reports one missing file and
  // that is the French entry.
  EXPECT_NE(run.standard_output.find("\n  English: 3 (F=1, M=0, unspecified=2)\n"),
            std::string::npos)
      << run.standard_output;
  // Each entry is printed in the style of a Python dict, with single quotes, so the text form
  // cannot be parsed as JSON.
  EXPECT_NE(run.standard_output.find("\nMissing audio: 1\n  {'id': 'missing', 'display_name': "
                                     "'missing', 'language': 'French', 'reference_audio_path': "
                                     "'audio/missing.mp3'}\n"),
            std::string::npos)
      << run.standard_output;
  // The quiet, missing and empty entries lack the optional fields; the loud one has them all.
  EXPECT_NE(run.standard_output.find("\nIncomplete metadata: 3\n"), std::string::npos);

  const auto json = audit({"coverage", "--json", manifest().string()});
  EXPECT_EQ(json.exit_status, 3);
  const Json report = Json::parse(json.standard_output);
  EXPECT_EQ(report["missing_audio"].size(), 1u);
  EXPECT_EQ(report["target_language_count"], 55);
  // The first 21 characters pin the two-space indent and manifest_path as the first key.
  EXPECT_EQ(json.standard_output.substr(0, 21), "{\n  \"manifest_path\": ");

  // Voices complete and present: no integrity problem, only coverage gaps.
  write_manifest(Json::array({complete_voice()}));
  const auto clean = audit({"coverage", manifest().string()});
  EXPECT_EQ(clean.exit_status, 0) << clean.standard_output;
  // One voice against a target of 30 leaves 29 to add. A gap of this kind is printed but does not
  // change the exit status.
  EXPECT_NE(clean.standard_output.find("\n  English: 1/30 (add 29)\n"), std::string::npos);
}

TEST_F(ManifestAudits, BadArgumentsAndManifests) {
  // Besides bad values, the list holds options that belong to another mode: --asr-provider is
  // refused by loudness and --limit by coverage. It also has a call without a manifest, one with
  // two and one with no mode at all. The first element names its type because the compiler cannot
  // deduce it from bare braces.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"loudness", "--trim-ratio", "0.5", manifest().string()},
        {"loudness", "--limit", "-1", manifest().string()},
        {"loudness", "--frame-ms", "x", manifest().string()},
        {"loudness", "--low-delta-db", "nan", manifest().string()},
        {"loudness", "--asr-provider", "whisper", manifest().string()},
        {"loudness"},
        {"coverage", "--limit", "3", manifest().string()},
        {"coverage", manifest().string(), manifest().string()},
        {}}) {
    const auto run = audit(bad);
    // The last case is an empty list, on which back() must not be called.
    EXPECT_EQ(run.exit_status, 2) << (bad.empty() ? "" : bad.back());
    EXPECT_NE(run.standard_error.find("usage: "), std::string::npos);
    EXPECT_TRUE(run.standard_output.empty());
  }
  // The three manifests fail at different stages: wrong type for voices, a byte that is not UTF-8,
  // and JSON that is cut off. An empty message means that the wording is not fixed, and the test
  // then asks just for some error text. A bad manifest gives status 1, where bad arguments give 2.
  for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"voices": null})", "Factory voice manifest must contain a voices array.\n"},
           {"{\"voices\": [\"\xff\"]}", "Factory voice manifest is not valid UTF-8 text.\n"},
           {"{\"voices\": [", ""}}) {
    ondara::test::write_text(manifest(), bytes);
    for (const char* mode : {"coverage", "loudness"}) {
      const auto run = audit({mode, manifest().string()});
      EXPECT_EQ(run.exit_status, 1) << mode << " " << bytes;
      if (!message.empty()) {
        EXPECT_EQ(run.standard_error, message) << mode;
      }
      EXPECT_FALSE(run.standard_error.empty());
    }
  }
  EXPECT_EQ(audit({"coverage", (folder() / "none.json").string()}).exit_status, 1);
}

TEST_F(QualityAudit, EmptyManifestReport) {
  write_manifest(Json::array());
  // With no voice to measure, the baseline falls to the floor of -120 dBFS, and the default margin
  // of 5 dB puts the threshold at -125. An empty list is a valid manifest, so the status is 0.
  const auto text = audit({"quality", manifest().string()});
  ASSERT_EQ(text.exit_status, 0) << text.standard_error;
  EXPECT_EQ(text.standard_output,
            "Factory voice QA: 0 voices\n"
            "Status: PASS=0 WARN=0 FAIL=0\n"
            "Baseline active RMS: -120.00 dBFS; low threshold -125.00 dBFS\n"
            "ASR provider: none\n"
            "\n"
            "Top flags:\n"
            "  none\n"
            "\n"
            "Risky voices: 0\n");
  const auto json = audit({"quality", "--json", manifest().string()});
  ASSERT_EQ(json.exit_status, 0);
  const Json report = Json::parse(json.standard_output);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // ordered_json keeps the order in which keys were read, so this comparison fixes the order of
  // the report's keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"manifest_path", "voice_count", "parameters",
                                            "baseline", "low_threshold_dbfs", "status_counts",
                                            "flag_counts", "results"}));
  EXPECT_EQ(report["baseline"].dump(),
            R"({"trimmed_mean_dbfs":-120.0,"median_dbfs":-120.0,"mad_db":0.0})");
  EXPECT_EQ(report["low_threshold_dbfs"], -125.0);
  EXPECT_EQ(report["parameters"]["low_delta_db"].dump(), "5.0");
  // Without an ASR provider the model reference is present as null and not left out.
  EXPECT_TRUE(report["parameters"]["asr_model_ref"].is_null());
  // The JSON output ends with exactly one newline after the closing brace.
  EXPECT_EQ(json.standard_output.substr(json.standard_output.size() - 2), "}\n");
}

TEST_F(QualityAudit, VoicesAreFlaggedAndSorted) {
  fs::create_directories(folder() / "audio");
  // Six seconds of zeros at 24000 samples a second: the file can be read, but there is no speech
  // in it.
  ondara::test::write_text(
      folder() / "audio" / "silent.wav",
      ondara::test::pcm16_wav_bytes(std::vector<std::int16_t>(6 * 24000, 0), 24000));
  ondara::test::write_text(folder() / "audio" / "empty.wav",
                           ondara::test::pcm16_wav_bytes({}, 24000));
  // The missing entry fails twice over: its file does not exist, and its text "hello" is in Latin
  // letters although the language is Japanese.
  write_manifest(Json::array({voice("silent", "audio/silent.wav"),
                              voice("missing", "audio/missing.wav", "Japanese", "hello"),
                              voice("empty", "audio/empty.wav")}));
  const auto run = audit({"quality", "--json", "--low-delta-db", "5", manifest().string()});
  // All three voices fail, yet the status is 0: verdicts about voices go into the report and not
  // into the exit status.
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const Json report = Json::parse(run.standard_output);
  EXPECT_EQ(report["parameters"]["low_delta_db"].dump(), "5");
  ASSERT_EQ(report["results"].size(), 3u);
  std::map<std::string, Json> by_id;
  for (const auto& result : report["results"]) by_id[result["id"]] = result;
  // The silent file may collect several flags; the one for speech presence comes last.
  EXPECT_EQ(by_id["silent"]["flags"].back()["code"], "very_low_speech_presence");
  EXPECT_EQ(by_id["empty"]["flags"][0]["code"], "audio_read_error");
  // The quality audit turns a file without samples into a flag on that voice and goes on, where
  // the loudness audit stops with the same text.
  EXPECT_EQ(by_id["empty"]["flags"][0]["message"], "Audio has no samples.");
  EXPECT_EQ(by_id["missing"]["flags"][0]["code"], "audio_read_error");
  EXPECT_EQ(by_id["missing"]["flags"][1]["code"], "reference_script_mismatch");
  // A fail costs 25 points and a warning 8: the read error and the script mismatch leave 100 - 25
  // - 8 = 67.
  EXPECT_EQ(by_id["missing"]["score"], 67);
  // Failing voices, lowest score first.
  EXPECT_EQ(report["results"][0]["id"], "silent");
  // Statuses that did not occur are left out of the counts instead of being listed as 0.
  EXPECT_EQ(report["status_counts"].dump(), R"({"fail":3})");
}

TEST_F(QualityAudit, FailuresAndUsageErrors) {
  const auto missing = audit({"quality", manifest().string()});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_FALSE(missing.standard_error.empty());
  ondara::test::write_text(manifest(), R"({"voices": {}})");
  const auto no_list = audit({"quality", manifest().string()});
  EXPECT_EQ(no_list.exit_status, 1);
  EXPECT_EQ(no_list.standard_error, "Factory voice manifest must contain a voices array.\n");
  // A valid manifest replaces the broken one, so the arguments alone can cause the failures below.
  write_manifest(Json::array());
  // The trim ratio must be at least 0 and below 0.5. Counts must be whole numbers, so "2.0" is
  // refused for --limit, and the margin must be finite. An unknown mode and an unknown option end
  // the same way.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"quality", "--trim-ratio", "0.5", manifest().string()},
        {"quality", "--trim-ratio", "-0.1", manifest().string()},
        {"quality", "--limit", "-1", manifest().string()},
        {"quality", "--frame-ms", "-5", manifest().string()},
        {"quality", "--low-delta-db", "inf", manifest().string()},
        {"quality", "--limit", "2.0", manifest().string()},
        {"quality"},
        {"volume", manifest().string()},
        {"quality", "--bogus", manifest().string()}}) {
    // None of these lists is empty, so back() can be used without a check.
    EXPECT_EQ(audit(bad).exit_status, 2) << bad.back();
  }
}

TEST_F(QualityAudit, RecognitionThroughTheWorker) {
  const fs::path cache = home_.root() / "model-cache";
  ondara::test::write_whisper_snapshot(cache);
  fs::create_directories(folder() / "audio");
  const std::string sentence = "Hello world. Open the door and turn on the light.";
  ondara::test::write_text(folder() / "audio" / "en.wav", ondara::test::spoken_wav(sentence));
  // Both entries point at the same English recording, so they differ in language and reference
  // text and not in sound.
  write_manifest(Json::array({voice("english", "audio/en.wav", "English", sentence),
                              voice("german", "audio/en.wav", "German", "Hallo Welt.")}));
  // The model is looked up in the cache folder prepared above, which reaches the child through its
  // environment.
  const auto run = audit({"quality", "--json", "--asr-provider", "whisper", manifest().string()},
                         {{"ONDARA_MODEL_CACHE_ROOT", cache.string()}});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const Json report = Json::parse(run.standard_output);
  std::map<std::string, Json> by_id;
  for (const auto& result : report["results"]) by_id[result["id"]] = result;
  const Json& english = by_id["english"]["checks"]["asr"];
  EXPECT_EQ(english["status"], "ok") << english;
  EXPECT_EQ(english["language"], "en");
  EXPECT_EQ(english["text_match"]["unit"], "word");
  // The recogniser hears part of the sentence; the comparison counts the shared words.
  EXPECT_GT(english["text_match"]["similarity"].get<double>(), 0.0) << english;
  // Repeated words count each time: "the" occurs twice among the ten words of the sentence.
  EXPECT_EQ(english["text_match"]["reference_units"], 10);
  int heard = 0;
  for (const char* word : {"hello", "world", "open", "door", "turn", "light"}) {
    heard += english["text"].get<std::string>().find(word) != std::string::npos;
  }
  // Two of the six words are enough, because the exact transcript depends on the recogniser and
  // the synthetic voice.
  EXPECT_GE(heard, 2) << english;
  const Json& german = by_id["german"]["checks"]["asr"];
  // A voice that cannot be recognised is marked as skipped, with one flag whose message repeats
  // the reason, and the audit still succeeds.
  EXPECT_EQ(german["status"], "skipped") << german;
  ASSERT_EQ(german["flags"].size(), 1u) << german;
  EXPECT_EQ(german["flags"][0]["code"], "asr_unavailable");
  EXPECT_EQ(german["flags"][0]["message"], german["reason"]);
  EXPECT_EQ(report["parameters"]["asr_provider"], "whisper");
}

TEST(QualityReport, TwelveLineExample) {
  const auto result = [](const std::string& id, const std::string& language,
                         const std::string& status, int score, const std::string& flag) {
    Json flags = Json::array();
    if (!flag.empty()) flags.push_back(grading::_flag(status, flag, "m"));
    return Json{{"id", id},
                {"display_name", std::string(1, id[0] - 32) + id.substr(1)},
                {"language", language},
                {"score", score},
                {"status", status},
                {"flags", flags}};
  };
  // The counts are given out of order on purpose of the check: the status line prints pass, warn,
  // fail whatever the order of the keys, and the two flags with equal counts are sorted by code,
  // which puts clipping first.
  Json report{{"voice_count", 3},
              {"parameters", {{"asr_provider", "none"}}},
              {"baseline", {{"trimmed_mean_dbfs", -21.374}}},
              {"low_threshold_dbfs", -26.374},
              {"status_counts", {{"fail", 1}, {"warn", 1}, {"pass", 1}}},
              {"flag_counts", {{"long_leading_silence", 1}, {"clipping", 1}}},
              {"results", Json::array({result("aster", "en", "fail", 75, "clipping"),
                                       result("birch", "de", "warn", 92, "long_leading_silence"),
                                       result("cedar", "de", "pass", 100, "")})}};
  // The passing voice is not among the risky ones, levels are rounded to two decimals, and the
  // text has no newline at its end.
  const std::string expected =
      "Factory voice QA: 3 voices\n"
      "Status: PASS=1 WARN=1 FAIL=1\n"
      "Baseline active RMS: -21.37 dBFS; low threshold -26.37 dBFS\n"
      "ASR provider: none\n"
      "\n"
      "Top flags:\n"
      "  clipping: 1\n"
      "  long_leading_silence: 1\n"
      "\n"
      "Risky voices: 2\n"
      "  [FAIL] Aster (en) id=aster score=75 flags=clipping\n"
      "  [WARN] Birch (de) id=birch score=92 flags=long_leading_silence";
  EXPECT_EQ(grading::format_quality_report(report), expected);
  const std::string one = grading::format_quality_report(report, 1);
  // rfind finds the last line break, so this compares the last line alone: one voice is shown and
  // one is left over.
  EXPECT_EQ(one.substr(one.rfind('\n') + 1), "  ... 1 more");
  // A limit of zero or below shows no voice, but the heading still gives the full number of risky
  // ones.
  for (const std::int64_t none : {0, -3}) {
    const std::string text = grading::format_quality_report(report, none);
    EXPECT_EQ(text.substr(text.find("Risky voices:")), "Risky voices: 2\n  ... 2 more") << none;
  }
  // A report without the expected keys throws instead of printing a partial text.
  EXPECT_THROW(grading::format_quality_report(Json::object()), std::exception);

  // Thirteen codes: the most frequent first, then by code, twelve lines at most.
  Json counts = Json::object();
  // The codes run from c10 to c22, and the last one gets the count 5 so that it has to move to the
  // front.
  for (int i = 0; i < 13; ++i) counts["c" + std::to_string(10 + i)] = i == 12 ? 5 : 1;
  report["flag_counts"] = counts;
  // After c22 there is room for eleven codes, c10 to c20, so c21 drops out. The blank line
  // straight after them in the search text proves that nothing follows.
  std::string top = "  c22: 5\n";
  for (int i = 0; i < 11; ++i) top += "  c" + std::to_string(10 + i) + ": 1\n";
  const std::string many = grading::format_quality_report(report);
  EXPECT_NE(many.find("\nTop flags:\n" + top + "\nRisky voices: 2\n"), std::string::npos)
      << many;
}

TEST(QualityReport, ScriptCheckAndVerdict) {
  // The ratio is the number of expected characters over all counted ones, to three decimals:
  // "Привет, world" has 6 Cyrillic and 5 Latin letters, so 6/11 gives 0.545. Digits, spaces and
  // punctuation are not counted, and a text of nothing else gets 0.0 and a warning. Combining
  // signs do count, which makes six characters of the Hindi word. Language names are
  // case-sensitive: "japanese" is skipped.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"こんにちは世界", "Japanese",
       R"({"status":"ok","expected_scripts":["Han","Hiragana","Katakana"],"matched_ratio":1.0,)"
       R"("script_counts":{"Hiragana":5,"Han":2}})"},
      {"Привет, world", "Russian",
       R"({"status":"warn","expected_scripts":["Cyrillic"],"matched_ratio":0.545,)"
       R"("script_counts":{"Cyrillic":6,"Latin":5}})"},
      {"नमस्ते", "Hindi",
       R"({"status":"ok","expected_scripts":["Devanagari"],"matched_ratio":1.0,)"
       R"("script_counts":{"Devanagari":6}})"},
      {"12, 34!", "Japanese",
       R"({"status":"warn","expected_scripts":["Han","Hiragana","Katakana"],"matched_ratio":0.0,)"
       R"("script_counts":{}})"},
      {"Café", "Russian",
       R"({"status":"warn","expected_scripts":["Cyrillic"],"matched_ratio":0.0,)"
       R"("script_counts":{"Latin":3,"Other":1}})"},
      {"anything", "japanese", R"({"status":"skipped","reason":"no_distinctive_script"})"},
      {"Zdravo", "Serbian",
       R"({"status":"ok","expected_scripts":["Cyrillic","Latin"],"matched_ratio":1.0,)"
       R"("script_counts":{"Latin":6}})"},
  };
  for (const auto& [text, language, expected] : cases) {
    // Comparing the dumped text also fixes the order of the keys and of the scripts, which are
    // counted in order of first occurrence.
    EXPECT_EQ(grading::_script_check(text, language).dump(), expected) << text;
  }
  // "Latin" covers plain ASCII letters here: an accented letter falls under "Other", as do digits,
  // the ideographic full stop and a single Korean letter. The long vowel mark counts as Katakana.
  for (const auto& [character, script] :
       std::vector<std::pair<std::string, std::string>>{{"A", "Latin"},
                                                        {"5", "Other"},
                                                        {"é", "Other"},
                                                        {"中", "Han"},
                                                        {"。", "Other"},
                                                        {"ー", "Katakana"},
                                                        {"ㄱ", "Other"},
                                                        {"ह", "Devanagari"}}) {
    EXPECT_EQ(grading::_char_script(character), script) << character;
  }
  // The function takes exactly one character and throws on two.
  EXPECT_THROW(grading::_char_script("ab"), std::invalid_argument);
  // 11 of 20 counted characters expected: exactly 0.55 is ok.
  EXPECT_EQ(grading::_script_check("ПриветПривеabcdefghi", "Russian")["status"], "ok");

  const auto flags = [](int fails, int warns) {
    Json list = Json::array();
    for (int i = 0; i < fails; ++i) list.push_back(grading::_flag("fail", "f", "m"));
    for (int i = 0; i < warns; ++i) list.push_back(grading::_flag("warn", "w", "m"));
    return list;
  };
  // The score is 100 - 25 per fail - 8 per warning and stops at 0: twelve warnings leave 4, and
  // thirteen would give -4 but score 0. The status follows the flags and not the score, so
  // warnings alone stay "warn" even at 0, while a single fail gives "fail" at 75.
  for (const auto& [fails, warns, score, status] :
       std::vector<std::tuple<int, int, int, std::string>>{{0, 0, 100, "pass"},
                                                           {0, 1, 92, "warn"},
                                                           {1, 0, 75, "fail"},
                                                           {1, 1, 67, "fail"},
                                                           {1, 2, 59, "fail"},
                                                           {0, 12, 4, "warn"},
                                                           {0, 13, 0, "warn"},
                                                           {5, 0, 0, "fail"}}) {
    EXPECT_EQ(grading::_score(flags(fails, warns)), score);
    EXPECT_EQ(grading::_status(flags(fails, warns)), status);
  }
  // Chinese also accepts "yue", the code for Cantonese. Case is ignored, but a region suffix or a
  // trailing space is not stripped and prevents a match.
  EXPECT_TRUE(grading::_language_code_matches("ZH", "yue"));
  EXPECT_TRUE(grading::_language_code_matches("EN", "en"));
  EXPECT_FALSE(grading::_language_code_matches("en-US", "en"));
  EXPECT_FALSE(grading::_language_code_matches("en ", "en"));
}

namespace {

// Voices over one spoken WAV (long enough to pass every shape check) and its scaled copies.
class GradingReport : public QualityAudit {
 protected:
  void SetUp() override {
    fs::create_directories(folder() / "audio");
    const std::string spoken = ondara::test::spoken_wav(
        "Good morning and welcome to the show. Today we talk about the weather and the news.");
    // The files stay uncompressed WAV, so the levels differ by the scale factors apart from
    // rounding: half is about 6.02 dB and a quarter about 12.04 dB below the full voice.
    ondara::test::write_text(folder() / "audio" / "full.wav", spoken);
    ondara::test::write_text(folder() / "audio" / "half.wav", scaled_wav(spoken, 0.5));
    ondara::test::write_text(folder() / "audio" / "quarter.wav", scaled_wav(spoken, 0.25));
  }
  // Writes the manifest anew on each call, so a test can audit several sets of voices in a row,
  // and returns the report as JSON without going through the text output.
  Json report(const Json& voices, const grading::AuditOptions& options = {}) {
    write_manifest(voices);
    return grading::audit_stock_voice_grading(manifest(), options);
  }
  static std::vector<std::string> ids_of(const Json& report) {
    std::vector<std::string> ids;
    for (const auto& result : report["results"]) ids.push_back(result["id"]);
    return ids;
  }
  static bool flagged(const Json& result, const std::string& code) {
    for (const auto& flag : result["flags"]) {
      if (flag["code"] == code) return true;
    }
    return false;
  }
};

// "low_loudness" needs a level strictly below the unrounded threshold; an unmeasured voice adds
// nothing to the baseline and is never flagged.
TEST_F(GradingReport, LowLoudnessIsStrictlyBelowTheThreshold) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // voice i is "v<i>"
    // Kept as Json so that a case can pass a whole number or a float, as the command line does.
    Json low_delta_db;
    std::vector<std::string> flagged;
  };
  // With the full voice at L, two full and one half average L-2.01. With no margin the half voice
  // at L-6.02 is below that; a 5 dB margin moves the threshold to L-7.01 and clears it. With a
  // quarter voice the mean is L-4.01 and the threshold L-9.01, so L-12.04 is flagged. Equal voices
  // sit exactly on the threshold and are not flagged.
  for (const Case& c : std::vector<Case>{
           {"equal voices lie at the threshold", {"full", "full"}, 0, {}},
           {"below the mean with no margin", {"full", "full", "half"}, 0, {"v2"}},
           {"6 dB below, within the default margin", {"full", "full", "half"}, 5.0, {}},
           {"12 dB below the default margin", {"full", "full", "quarter"}, 5.0, {"v2"}},
           {"an unread voice counts nothing", {"full", "missing"}, 0, {}},
       }) {
    SCOPED_TRACE(c.name);
    Json voices = Json::array();
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // "missing" has no file in SetUp, so that voice gets a read error and no level.
      voices.push_back(voice("v" + std::to_string(i), "audio/" + c.files[i] + ".wav"));
    }
    grading::AuditOptions options;
    options.low_delta_db = c.low_delta_db;
    const Json audited = report(voices, options);
    std::vector<std::string> low;
    for (const auto& result : audited["results"]) {
      if (flagged(result, "low_loudness")) low.push_back(result["id"]);
    }
    EXPECT_EQ(low, c.flagged) << audited.dump();
  }
}

// The limit keeps the first entries in manifest order (none at 0 or below, all above the count),
// after the manifest has been read whole.
TEST_F(GradingReport, LimitKeepsTheFirstEntries) {
  const Json voices = Json::array(
      {voice("a", "audio/full.wav"), voice("b", "audio/full.wav"), voice("c", "audio/full.wav")});
  using Ids = std::vector<std::string>;
  for (const auto& [limit, ids] :
       std::vector<std::pair<std::optional<std::int64_t>, Ids>>{{std::nullopt, {"a", "b", "c"}},
                                                                {0, {}},
                                                                {-2, {}},
                                                                {2, {"a", "b"}},
                                                                {10, {"a", "b", "c"}}}) {
    SCOPED_TRACE(limit ? std::to_string(*limit) : "none");
    grading::AuditOptions options;
    options.limit = limit;
    const Json audited = report(voices, options);
    EXPECT_EQ(ids_of(audited), ids);
    // voice_count is the number of voices left after the limit, not the number in the manifest.
    EXPECT_EQ(audited["voice_count"], ids.size());
    EXPECT_FALSE(audited["parameters"].contains("limit"));
  }
  // With a limit of 0 no entry would be audited, yet a manifest whose voices value is not an array
  // still throws.
  ondara::test::write_text(manifest(), R"({"voices": {}})");
  grading::AuditOptions none;
  none.limit = 0;
  EXPECT_THROW(grading::audit_stock_voice_grading(manifest(), none), std::exception);
}

// Failing voices first, then the others by score, language and display name; both counts keep
// the order in which their keys first occur in the manifest.
TEST_F(GradingReport, ResultsSortWhileCountsFollowTheManifest) {
  const auto named = [](const std::string& name, const std::string& file,
                        const std::string& language) {
    // The text is in Latin letters, so an entry declared as Russian gets a script warning and one
    // declared as English does not.
    Json entry = voice(name, "audio/" + file + ".wav", language, "Good morning.");
    entry["display_name"] = name;
    return entry;
  };
  const Json audited = report(Json::array({named("Zora", "full", "Russian"),      // warn 92
                                           named("Pia", "full", "English"),       // pass 100
                                           named("Anna", "full", "Russian"),      // warn 92
                                           named("Mia", "missing", "English"),    // fail 75
                                           named("Bob", "missing", "German")}));  // fail 75
  // Mia comes before Bob although both score 75, because English sorts before German and language
  // is compared before the name. Anna and Zora agree in score and language, so the name decides.
  EXPECT_EQ(ids_of(audited), (std::vector<std::string>{"Mia", "Bob", "Anna", "Zora", "Pia"}));
  std::vector<std::pair<std::string, int>> scores;
  for (const auto& result : audited["results"])
    scores.emplace_back(result["status"], result["score"]);
  EXPECT_EQ(scores, (std::vector<std::pair<std::string, int>>{
                        {"fail", 75}, {"fail", 75}, {"warn", 92}, {"warn", 92}, {"pass", 100}}));
  // Zora, Pia and Mia are the first voices with their status, which gives warn, pass, fail even
  // though the results start with the failing ones.
  EXPECT_EQ(audited["status_counts"].dump(), R"({"warn":2,"pass":1,"fail":2})");
  EXPECT_EQ(audited["flag_counts"].dump(),
            R"({"reference_script_mismatch":2,"audio_read_error":2})");
}

}  // namespace
