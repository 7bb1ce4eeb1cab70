/*
 * Checks how preset voices get their sample texts and audio clips, from the plain helpers through
 * the HTTP routes to the adapters that speak under the runtime lock. A recording fake stands in
 * for the text AI and for the speech engines, so a test can assert what was asked as well as what
 * was stored. The fixtures point the manifest variable into a temporary home, and the presets
 * folder is derived from that path, with a voice's text and clip lying side by side under one
 * stem. The environment therefore has to be set before the config is loaded or a path is asked
 * for. Stored results are read back from disk rather than taken from return values alone.
 */
#include "ondara_sidecar/factory_voices/stock_voice_samples.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <tuple>

#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"
#include "support/engine_home.hpp"
#include "support/layered_app.hpp"
#include "support/log_capture.hpp"

namespace samples = ondara::sidecar::stock_voice_samples;
namespace http = ondara::sidecar::http;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A text AI that answers with `reply` and records what it was asked.
struct FakeTextai {
  // The exact value "throw" is a switch that makes the chat function raise; other values are
  // returned as the answer.
  std::string reply;
  bool configured = true;
  // Messages come first and options second in a pair. Both are copied, so they can be inspected
  // after the call has returned.
  std::vector<std::pair<Json, Json>> calls;

  // The lambdas capture this and read the members when called. Changing reply or configured after
  // deps() therefore affects the next call, and the fake must stay at its address for as long as
  // the returned functions are in use.
  samples::TextaiDeps deps() {
    samples::TextaiDeps deps;
    deps.chat = std::make_shared<const ondara::sidecar::textai_shared::ChatFunction>(
        [this](const Json& messages, const Json& options) {
          // Recording comes before the throw, so a failed call still counts as one that was made.
          calls.emplace_back(messages, options);
          if (reply == "throw") throw std::runtime_error("provider down");
          return reply;
        });
    deps.is_configured =
        std::make_shared<const ondara::sidecar::textai_shared::IsConfiguredFunction>(
            [this] { return configured; });
    return deps;
  }
};

TEST(PresetSampleTexts, FallbackTable) {
  std::vector<std::string> keys;
  for (const auto& [key, row] : samples::PRESET_FALLBACK_TEXTS) keys.push_back(key);
  // The keys are compared in iteration order, so the table has to yield them alphabetically as
  // well as hold exactly these languages.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Chinese", "English", "French", "German", "Hindi", "Italian",
                                      "Japanese", "Korean", "Portuguese", "Russian", "Spanish"}));
  EXPECT_EQ(samples::_fallback_preset_text("German"),
            (Json{{"sample_text", "Willkommen. Dies ist eine kurze Vorschau dieser Stimme."},
                  {"sample_text_zh", "欢迎收听这段简短的声音预览。"}}));
  // The lookup is case-sensitive: "german" is treated like a language without a row and gets the
  // English texts. The answer reader below, in contrast, accepts "chinese" in lower case.
  EXPECT_EQ(samples::_fallback_preset_text("german"), samples::_fallback_preset_text("English"));
  EXPECT_EQ(samples::_fallback_preset_text("Swahili"), samples::_fallback_preset_text("English"));
}

TEST(PresetSampleTexts, AnswerReader) {
  // Whitespace is dropped in two places: around the JSON document and inside both texts.
  const Json plain = samples::detail::read_preset_text_answer(
      " {\"sample_text\": \" Hi.\\n\", \"sample_text_zh\": \" 你好 \"} ", "English");
  EXPECT_EQ(plain, (Json{{"sample_text", "Hi."}, {"sample_text_zh", "你好"}}));
  // The same answer inside a Markdown fence has to give an identical result, even with blanks
  // after the closing fence.
  EXPECT_EQ(
      samples::detail::read_preset_text_answer(
          "```json\n{\"sample_text\": \"Hi.\", \"sample_text_zh\": \"你好\"}\n```  ", "English"),
      plain);
  // When the voice is Chinese and the zh member is absent, the sample text itself serves as its
  // own Chinese version. For another language the absent member becomes an empty string, as the
  // German case shows.
  EXPECT_EQ(samples::detail::read_preset_text_answer("{\"sample_text\": \"你好\"}", "chinese"),
            (Json{{"sample_text", "你好"}, {"sample_text_zh", "你好"}}));
  EXPECT_EQ(samples::detail::read_preset_text_answer("{\"sample_text\": \"Hi\"}", "German"),
            (Json{{"sample_text", "Hi"}, {"sample_text_zh", ""}}));
  // Members that are no text take their text form; only an absent zh member is empty.
  const std::vector<std::tuple<std::string, std::string, Json>> forms{
      {R"({"sample_text": null, "sample_text_zh": null})", "English",
       Json{{"sample_text", "None"}, {"sample_text_zh", "None"}}},
      {R"({"sample_text": "你好", "sample_text_zh": null})", "Chinese",
       Json{{"sample_text", "你好"}, {"sample_text_zh", "None"}}},
      {R"({"sample_text": null})", "chinese",
       Json{{"sample_text", "None"}, {"sample_text_zh", "None"}}},
      {R"({"sample_text": 12, "sample_text_zh": true})", "English",
       Json{{"sample_text", "12"}, {"sample_text_zh", "True"}}},
  };
  // In the third row the zh member is absent and the language is Chinese, so the text form of the
  // null, "None", is what gets copied into sample_text_zh. The rows with a null zh member show
  // that null is not handled as absent.
  for (const auto& [reply, language, expected] : forms) {
    EXPECT_EQ(samples::detail::read_preset_text_answer(reply, language), expected) << reply;
  }
  // Both replies are valid JSON of the wrong shape: an array, and an object without sample_text.
  // They must end in this fixed message, which the fallback warning repeats further down.
  for (const std::string reply : {"[1]", "{\"text\": 1}"}) {
    try {
      samples::detail::read_preset_text_answer(reply, "English");
      ADD_FAILURE() << reply;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "LLM did not return expected JSON");
    }
  }
  // For text that does not parse, only the fact that it throws is checked; the type and wording
  // are left open.
  EXPECT_THROW(samples::detail::read_preset_text_answer("{oops", "English"), std::exception);
}

TEST(PresetSampleTexts, PromptAndTextAiUse) {
  samples::PresetTextArgs args{"kokoro:af_heart", "Heart", "German", "Female", "kokoro", ""};
  const std::string prompt = samples::detail::preset_text_prompt(args);
  // The match runs unbroken from the voice line to the rules, which proves that an empty
  // description adds no line, not even a blank one.
  EXPECT_NE(
      prompt.find("\n\nVoice: Heart\nLanguage: German\nGender: Female\nModel: kokoro\n\nRules:\n"),
      std::string::npos);
  EXPECT_TRUE(prompt.ends_with("- Return ONLY the JSON, no markdown fences."));
  // A description that is present gets its own line directly after the voice name and before the
  // language.
  args.description = "Bright.";
  EXPECT_NE(
      samples::detail::preset_text_prompt(args).find("Voice: Heart\nVoice Description: Bright.\n"),
      std::string::npos);

  FakeTextai fake{.reply = "{\"sample_text\": \"Guten Tag.\", \"sample_text_zh\": \"你好。\"}",
                  .configured = true,
                  .calls = {}};
  // A usable answer is returned as parsed, without touching the fallback table, although German
  // has a row there.
  EXPECT_EQ(samples::generate_preset_sample_text(fake.deps(), args),
            (Json{{"sample_text", "Guten Tag."}, {"sample_text_zh", "你好。"}}));
  // One generation means one call carrying a single user message.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].first.size(), 1u);
  EXPECT_EQ(fake.calls[0].first[0]["role"], "user");
  EXPECT_EQ(fake.calls[0].second["temperature"], 0.8);
  // A failed reply falls back with one warning naming the failure; an unconfigured text AI
  // falls back silently.
  for (const auto& [reply, configured, warning] :
       std::vector<std::tuple<std::string, bool, std::string>>{
           {"throw", true, "provider down"},
           {"[1]", true, "LLM did not return expected JSON"},
           {"throw", false, ""}}) {
    SCOPED_TRACE(reply);
    // The same fake serves all rounds. Its calls are cleared so that the count below belongs to
    // the current round only.
    fake.reply = reply;
    fake.configured = configured;
    fake.calls.clear();
    const ondara::test::LogCapture log;
    EXPECT_EQ(samples::generate_preset_sample_text(fake.deps(), args),
              samples::_fallback_preset_text("German"));
    // In the last round the reply would raise if the chat function were reached, so zero recorded
    // calls shows that the configured check comes first.
    EXPECT_EQ(fake.calls.size(), configured ? 1u : 0u);
    std::vector<std::string> warnings;
    // Unrelated log lines are filtered out before the comparison. Comparing the whole list then
    // demands exactly one matching warning, or none for the unconfigured case.
    for (const auto& message : log.messages()) {
      if (message.find("preset text") != std::string::npos) warnings.push_back(message);
    }
    EXPECT_EQ(warnings,
              warning.empty()
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{
                        "LLM preset text generation failed, using fallback: " + warning});
  }
}

TEST(PresetSampleTexts, KokoroLanguageAndFileNames) {
  // For kokoro the language code is the first character of the voice id in lower case, and the
  // language argument plays no part: "af_heart" gives "a" and "Zf" gives "z". "Éa_x" shows that a
  // character is meant rather than a byte, and an id starting with an underscore yields an empty
  // code. Other models get the language name unchanged.
  EXPECT_EQ(samples::kokoro_lang("kokoro", "af_heart", "English"), "a");
  EXPECT_EQ(samples::kokoro_lang("kokoro", "Zf", "Chinese"), "z");
  EXPECT_EQ(samples::kokoro_lang("kokoro", "Éa_x", "French"), "é");
  EXPECT_EQ(samples::kokoro_lang("kokoro", "_x", "French"), "");
  EXPECT_EQ(samples::kokoro_lang("voxcpm", "af_heart", "English"), "English");
  // Colons become underscores, including one inside the voice part, so the id turns into a plain
  // file name.
  EXPECT_EQ(samples::preset_file_name("kokoro:af:heart", ".txt"), "kokoro_af_heart.txt");
  // Ids that could leave the folder or name no file are refused instead of being cleaned up. The
  // last one is built with an explicit length because a plain literal would end at the embedded
  // NUL.
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "../../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_THROW(samples::preset_file_name(bad, ".txt"), std::invalid_argument);
  }
}

TEST(PresetSampleTexts, StoredTexts) {
  ondara::test::TempEngineHome home;
  ondara::test::ScopedEnvironment env(
      {{"ONDARA_FACTORY_VOICE_MANIFEST", (home.root() / "m" / "manifest.json").string()}});
  // The folder follows from the manifest's location: m/manifest.json gives m/audio/presets.
  // Neither exists yet, and asking for the path creates nothing.
  const fs::path folder = samples::preset_sample_folder();
  EXPECT_EQ(folder, home.root() / "m" / "audio" / "presets");
  // A missing folder reads as "no text", not as an error.
  EXPECT_EQ(samples::read_preset_sample_text("a:b"), std::nullopt);
  const Json data{{"sample_text", "Grüß Gott."}, {"sample_text_zh", "你好"}};
  // The write makes no folder: a missing one, or a file in its place, fails and stays so.
  EXPECT_THROW(samples::_write_preset_text(folder / "a_b.txt", data), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(folder));
  // Only the parent is made, so that a regular file can take the folder's own name for the next
  // check.
  fs::create_directories(folder.parent_path());
  ondara::test::write_text(folder, "not a folder");
  EXPECT_THROW(samples::_write_preset_text(folder / "a_b.txt", data), fs::filesystem_error);
  EXPECT_EQ(ondara::test::read_text(folder), "not a folder");
  // The blocking file has to go first, since a directory cannot be created over it.
  fs::remove(folder);
  fs::create_directories(folder);
  samples::_write_preset_text(folder / "a_b.txt", data);
  // The bytes are fixed: two-space indent, members in insertion order, non-ASCII characters
  // written as they are and no newline at the end.
  EXPECT_EQ(ondara::test::read_text(folder / "a_b.txt"),
            "{\n  \"sample_text\": \"Grüß Gott.\",\n  \"sample_text_zh\": \"你好\"\n}");
  EXPECT_EQ(samples::read_preset_sample_text("a:b"), data);
  const std::vector<std::pair<std::string, std::optional<Json>>> cases{
      {"[1]", std::nullopt},
      {"{\"sample_text\": 1}", std::nullopt},
      {"{oops", std::nullopt},
      {"{\"a\": \"1\", \"b\": \"2\", \"c\": \"3\"}", Json{{"a", "1"}, {"b", "2"}, {"c", "3"}}},
  };
  // An array, a value that is not text and broken JSON all read as absent. The last case is
  // accepted whole because its values are strings; the member names are not checked.
  for (const auto& [text, expected] : cases) {
    ondara::test::write_text(folder / "a_b.txt", text);
    EXPECT_EQ(samples::read_preset_sample_text("a:b"), expected) << text;
  }
  // Bytes that are not UTF-8 are no malformed file: the decoding failure reaches the caller.
  ondara::test::write_text(folder / "a_b.txt", "{\"sample_text\": \"\xff\"}");
  EXPECT_THROW(samples::read_preset_sample_text("a:b"), std::invalid_argument);
}

// Runs the routes in-process against a temporary home. The text AI starts unconfigured, so
// requests give fallback texts until a test flips the flag.
class PresetTextRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)ondara::test::layers_home();
    // The variables must be in place before load_config and before the routes are registered. The
    // preset id is taken from the loaded config, so the tests do not depend on a fixed voice name.
    env_ = std::make_unique<ondara::test::ScopedEnvironment>(ondara::test::Environment{
        {"ONDARA_DEV_TOOLS", "1"},
        {"ONDARA_FACTORY_VOICE_MANIFEST", (home_.root() / "m" / "manifest.json").string()}});
    config_ = ondara::sidecar::config::load_config();
    preset_id_ = ondara::sidecar::voices::preset_voice_assets(config_)[0]["id"];
    // The config is handed over as a function returning the fixture's member, and the deps read
    // fake_ at call time. A test can thus change fake_ between requests without building the app
    // again.
    app_ = ondara::test::layered_app([this](http::Application& app) {
      ondara::sidecar::routes::register_factory_voice_routes(
          app, [this] { return config_; }, nullptr, fake_.deps());
    });
  }

  // Passes the request straight to the application with its body already attached, so the test
  // needs no listening server.
  http::Response post(const std::string& path, const Json& body) {
    auto request = ondara::test::loopback_request("POST", path);
    request.preread_body = body.dump();
    request.headers.emplace("Content-Type", "application/json");
    return app_->handle(request);
  }

  // A complete, valid body in which only the id varies. A refusal can then be put down to the id
  // and not to another field.
  Json text_body(const std::string& id) const {
    return Json{{"voice_id", id},     {"display_name", "Heart"}, {"language", "German"},
                {"gender", "Female"}, {"model_id", "kokoro"},    {"description", ""}};
  }

  // Spelled out here rather than taken from preset_sample_folder, so the routes are checked
  // against an independent path.
  fs::path presets() const { return home_.root() / "m" / "audio" / "presets"; }

  // Declared before env_, which needs its path. As members are destroyed in reverse order, the
  // environment is restored before the home goes.
  ondara::test::TempEngineHome home_;
  std::unique_ptr<ondara::test::ScopedEnvironment> env_;
  ondara::sidecar::config::SidecarConfig config_;
  std::string preset_id_;
  FakeTextai fake_{.reply = "{\"sample_text\": \"Guten Tag.\", \"sample_text_zh\": \"你好。\"}",
                   .configured = false,
                   .calls = {}};
  // Declared last and so destroyed first, while config_ and fake_, which its handlers refer to,
  // still exist.
  std::unique_ptr<http::Application> app_;
};

TEST_F(PresetTextRoutes, ListedPresetsNameTheModelThatSpeaksThem) {
  const Json listed = samples::list_preset_voice_samples(config_);
  // The rows may arrive bare or under "data". The reference points into listed, so listed has to
  // outlive it.
  const Json& rows = listed.is_array() ? listed : listed["data"];
  std::vector<std::string> models;
  for (const auto& row : rows) models.push_back(row["model_id"]);
  // The order matters beyond this test: the audio tests address the voices by these positions.
  EXPECT_EQ(models, (std::vector<std::string>{"kokoro", "qwen3-tts-custom-voice", "voxcpm"}));
}

TEST_F(PresetTextRoutes, GenerateTextStoresUnderTheKnownPresetOnly) {
  // Builds the expected file stem by the same rule as preset_file_name, colon to underscore.
  std::string stem = preset_id_;
  std::replace(stem.begin(), stem.end(), ':', '_');
  auto response = post("/dev/factory-voices/preset-voices/generate-text", text_body(preset_id_));
  ASSERT_EQ(response.status, 200) << response.body;
  // The German fallback is chosen by the language in the request body, and the same object is
  // returned and stored.
  EXPECT_EQ(ondara::test::json_of(response)["data"], samples::_fallback_preset_text("German"));
  EXPECT_EQ(samples::read_preset_sample_text(preset_id_), samples::_fallback_preset_text("German"));
  // The presets folder did not exist before the request, so the route has to create it; the text
  // writer on its own would fail.
  EXPECT_TRUE(fs::exists(presets() / (stem + ".txt")));

  // With the text AI now available, a second request for the same voice replaces the stored text.
  // The batch route, in contrast, leaves existing texts alone.
  fake_.configured = true;
  response = post("/dev/factory-voices/preset-voices/generate-text", text_body(preset_id_));
  EXPECT_EQ(ondara::test::json_of(response)["data"]["sample_text"], "Guten Tag.");
  EXPECT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(samples::read_preset_sample_text(preset_id_)->at("sample_text"), "Guten Tag.");

  // An id outside the preset list is refused as not found before the text AI is asked, which is
  // why the call count stays at one.
  response = post("/dev/factory-voices/preset-voices/generate-text", text_body("../../x"));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(ondara::test::json_of(response)["error"]["code"], "preset_voice_not_found");
  // From m/audio/presets the id "../../x" would lead to m/x.txt, and a single step up to
  // m/audio/x.txt. Neither file may appear.
  EXPECT_FALSE(fs::exists(home_.root() / "m" / "x.txt"));
  EXPECT_FALSE(fs::exists(home_.root() / "m" / "audio" / "x.txt"));
  EXPECT_EQ(fake_.calls.size(), 1u);

  // A number as voice_id fails the body's validation and gives 422, a different outcome from the
  // 404 for a well-formed but unknown id.
  response = post("/dev/factory-voices/preset-voices/generate-text", Json{{"voice_id", 3}});
  EXPECT_EQ(response.status, 422);
}

TEST_F(PresetTextRoutes, BatchSkipsExistingTextsAndListingShowsThem) {
  fs::create_directories(presets());
  std::string stem = preset_id_;
  std::replace(stem.begin(), stem.end(), ':', '_');
  // The stored text has no zh member on purpose: it must still count as existing, and the listing
  // below has to cope with the gap.
  ondara::test::write_text(presets() / (stem + ".txt"), "{\"sample_text\": \"Mine.\"}");
  auto response = post("/dev/factory-voices/preset-voices/generate-texts-batch", Json::object());
  ASSERT_EQ(response.status, 200) << response.body;
  const Json result = ondara::test::json_of(response);
  EXPECT_EQ(result["object"], "preset_text_generation_result");
  ASSERT_EQ(result["skipped"].size(), 1u);
  EXPECT_EQ(result["skipped"][0]["id"], preset_id_);
  EXPECT_EQ(result["skipped"][0]["reason"], "text already exists");
  const auto total = ondara::sidecar::voices::preset_voice_assets(config_).size();
  // One voice is skipped and the rest are generated: with three presets, two new texts.
  EXPECT_EQ(result["generated"].size(), total - 1);
  // Comparing the raw bytes shows that the skipped file was not even rewritten in normal form.
  EXPECT_EQ(ondara::test::read_text(presets() / (stem + ".txt")), "{\"sample_text\": \"Mine.\"}");

  auto request = ondara::test::loopback_request("GET", "/dev/factory-voices/preset-voices");
  const Json listing = ondara::test::json_of(app_->handle(request));
  ASSERT_EQ(listing["data"].size(), total);
  // Index 0 is the voice whose text was written above, because preset_id_ is the first asset. Its
  // absent zh member is listed as an empty string, and the absent clip as false with a null path.
  EXPECT_EQ(listing["data"][0]["sample_text"], "Mine.");
  EXPECT_EQ(listing["data"][0]["sample_text_zh"], "");
  EXPECT_EQ(listing["data"][0]["has_sample_audio"], false);
  EXPECT_TRUE(listing["data"][0]["sample_audio_path"].is_null());

  // Presets carry no gender: the text AI is told they are neutral.
  fs::remove_all(presets());
  fake_.configured = true;
  response = post("/dev/factory-voices/preset-voices/generate-texts-batch", Json::object());
  ASSERT_EQ(response.status, 200) << response.body;
  ASSERT_EQ(fake_.calls.size(), total);
  for (const auto& [messages, options] : fake_.calls) {
    EXPECT_NE(messages[0]["content"].get<std::string>().find("\nGender: Neutral\n"),
              std::string::npos)
        << messages.dump();
  }
}

// A speech engine that answers MP3 bytes (stored as they are) or fails, and records requests.
class RecordingSpeech final : public ondara::sidecar::adapters::TTSAdapter {
 public:
  // The argument picks the outcome: empty succeeds, "ondara" raises an engine error, "value"
  // raises an invalid argument, and other text becomes the message of a runtime error.
  explicit RecordingSpeech(std::string failure = "")
      : TTSAdapter("fake"), failure_(std::move(failure)) {}
  ondara::sidecar::adapters::TTSResult generate(
      const ondara::sidecar::adapters::TTSRequest& request) override {
    // The request and the lock state are noted before a failure is raised, so failed attempts can
    // be counted too.
    requests.push_back(request);
    locked.push_back(ondara::sidecar::runtime_latch::owns_mlx_runtime_lock());
    if (failure_ == "ondara") {
      throw ondara::sidecar::make_ondara_error("model_failed", "The model failed.", 500);
    }
    if (failure_ == "value") throw std::invalid_argument("Factory voice audio must not be empty.");
    if (!failure_.empty()) throw std::runtime_error(failure_);
    // The spoken text is embedded in the audio bytes, so reading the stored clip tells which text
    // was used.
    return {"ID3 " + request.text, "audio/mpeg", "mp3"};
  }
  std::vector<ondara::sidecar::adapters::TTSRequest> requests;
  // Runs parallel to requests: entry i says whether the calling thread held the runtime lock
  // during request i.
  std::vector<bool> locked;

 private:
  std::string failure_;
};

// Calls the audio functions directly, without an application. ids_ and models_ are filled
// together, so one index names a voice and its model: 0 is kokoro, 1 is qwen3-tts-custom-voice and
// 2 is voxcpm.
class PresetAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)ondara::test::layers_home();
    env_ = std::make_unique<ondara::test::ScopedEnvironment>(ondara::test::Environment{
        {"ONDARA_FACTORY_VOICE_MANIFEST", (home_.root() / "m" / "manifest.json").string()}});
    config_ = ondara::sidecar::config::load_config();
    for (const auto& record : ondara::sidecar::voices::preset_voice_assets(config_)) {
      ids_.push_back(record["id"]);
      // Only the first compatible model is kept, and the tests expect that one to speak the voice.
      models_.push_back(record["compatible_model_ids"][0]);
    }
  }
  // Gives the clip's expected path. Calling replace_extension(".txt") on the result gives the text
  // stored beside it.
  fs::path mp3(const std::string& id) const {
    std::string stem = id;
    std::replace(stem.begin(), stem.end(), ':', '_');
    return home_.root() / "m" / "audio" / "presets" / (stem + ".mp3");
  }

  ondara::test::TempEngineHome home_;
  std::unique_ptr<ondara::test::ScopedEnvironment> env_;
  ondara::sidecar::config::SidecarConfig config_;
  std::vector<std::string> ids_, models_;
};

TEST_F(PresetAudio, AllVoicesPassSpeaksFallbackSkipsAndGoesOnAfterFailures) {
  // Guards the positions used below; if the presets were reordered, the test would stop here
  // instead of failing in confusing places.
  ASSERT_EQ(models_, (std::vector<std::string>{"kokoro", "qwen3-tts-custom-voice", "voxcpm"}));
  auto kokoro = std::make_shared<RecordingSpeech>();
  // An ordinary runtime error: its text must not reach the result, which carries a fixed sentence
  // in its place.
  auto voxcpm = std::make_shared<RecordingSpeech>("secret /path detail");
  ondara::sidecar::adapters::TTSAdapters adapters;
  // There is no adapter for the second voice, so the three voices cover the three outcomes:
  // spoken, skipped and failed.
  adapters.insert_or_assign("voxcpm", voxcpm);
  adapters.insert_or_assign("kokoro", kokoro);
  fs::create_directories(mp3(ids_[0]).parent_path());
  // A stored text is present, yet the pass speaks the English fallback. The request text asserted
  // below would be "Mine." otherwise.
  ondara::test::write_text(mp3(ids_[0]).replace_extension(".txt"), "{\"sample_text\": \"Mine.\"}");

  Json result = samples::generate_preset_voice_samples(adapters, config_);
  EXPECT_EQ(result["object"], "preset_sample_generation_result");
  ASSERT_EQ(result["generated"].size(), 1u) << result.dump();
  EXPECT_EQ(result["generated"][0]["id"], ids_[0]);
  EXPECT_EQ(result["generated"][0]["path"], mp3(ids_[0]).string());
  ASSERT_EQ(kokoro->requests.size(), 1u);
  const auto& request = kokoro->requests[0];
  EXPECT_EQ(request.text, samples::_fallback_preset_text("English")["sample_text"]);
  EXPECT_EQ(request.voice, config_.kokoro_voice);
  EXPECT_EQ(request.language, samples::kokoro_lang("kokoro", config_.kokoro_voice, ""));
  // The pass asks for WAV although the clip is stored as .mp3. The fake answers with MP3 data, and
  // that is written unconverted.
  EXPECT_EQ(request.response_format, "wav");
  EXPECT_EQ(ondara::test::read_text(mp3(ids_[0])), "ID3 " + request.text);
  EXPECT_EQ(result["skipped"],
            (Json::array({Json{{"id", ids_[1]},
                               {"display_name", config_.qwen3_tts_voice},
                               {"reason", "model qwen3-tts-custom-voice unavailable"}}})));
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(result["failed"][0]["id"], ids_[2]);
  EXPECT_EQ(result["failed"][0]["error"], "Preset audio generation failed.");
  ASSERT_EQ(voxcpm->requests.size(), 1u);
  // A model other than kokoro receives the language name itself, not a one-letter code.
  EXPECT_EQ(voxcpm->requests[0].language, "English");

  // A second pass keeps the existing clip; an engine error's message is shown as it is.
  ondara::test::write_text(mp3(ids_[0]), "old");
  adapters.insert_or_assign("voxcpm", std::make_shared<RecordingSpeech>("ondara"));
  result = samples::generate_preset_voice_samples(adapters, config_);
  EXPECT_TRUE(result["generated"].empty());
  EXPECT_EQ(result["skipped"][0]["reason"], "already exists");
  EXPECT_EQ(result["failed"][0]["error"], "The model failed.");
  // A value error's fixed text is shown too.
  adapters.insert_or_assign("voxcpm", std::make_shared<RecordingSpeech>("value"));
  result = samples::generate_preset_voice_samples(adapters, config_);
  EXPECT_EQ(result["failed"][0]["error"], "Factory voice audio must not be empty.");
  EXPECT_EQ(ondara::test::read_text(mp3(ids_[0])), "old");
  // Still the single request from the first pass: an existing clip is skipped before its model is
  // asked.
  EXPECT_EQ(kokoro->requests.size(), 1u);
}

TEST_F(PresetAudio, OneVoiceRefusalsThenStoredTextReplacesTheClip) {
  auto kokoro = std::make_shared<RecordingSpeech>();
  ondara::sidecar::adapters::TTSAdapters adapters;
  adapters.insert_or_assign("kokoro", kokoro);
  // Flattens a refusal into "status code message", so one comparison covers all three parts.
  // "none" means that the call succeeded.
  const auto code_of = [&](const std::string& id, const ondara::sidecar::adapters::TTSAdapters& a) {
    try {
      samples::generate_preset_voice_audio_single(id, a, config_);
    } catch (const ondara::sidecar::OndaraError& error) {
      return std::to_string(error.status_code()) + " " + error.code() + " " + error.message();
    }
    return std::string("none");
  };
  EXPECT_EQ(code_of("nobody", adapters),
            "404 preset_voice_not_found Preset voice 'nobody' not found.");
  // Unlike the pass over all voices, the single voice has no fallback text and insists on a stored
  // one.
  EXPECT_EQ(code_of(ids_[0], adapters), "400 preset_voice_no_text Preset voice '" + ids_[0] +
                                            "' has no sample text. Generate text first.");
  fs::create_directories(mp3(ids_[0]).parent_path());
  ondara::test::write_text(mp3(ids_[0]).replace_extension(".txt"), "{\"sample_text\": \"\"}");
  // An empty stored text counts as none. The first 24 characters are exactly the status and the
  // code, "400 preset_voice_no_text".
  EXPECT_EQ(code_of(ids_[0], adapters).substr(0, 24), "400 preset_voice_no_text");
  ondara::test::write_text(mp3(ids_[0]).replace_extension(".txt"), "{\"sample_text\": \"Mine.\"}");
  // With a usable text in place, an empty adapter map brings out the refusal for the model.
  EXPECT_EQ(code_of(ids_[0], {}),
            "503 preset_voice_model_unavailable Model 'kokoro' is not available.");
  // The refusals above must leave no trace: no clip written and no model asked.
  EXPECT_FALSE(fs::exists(mp3(ids_[0])));
  EXPECT_TRUE(kokoro->requests.empty());

  // An existing clip is replaced here, while the pass over all voices would have kept it.
  ondara::test::write_text(mp3(ids_[0]), "old");
  const Json result = samples::generate_preset_voice_audio_single(ids_[0], adapters, config_);
  EXPECT_EQ(result, (Json{{"object", "preset_audio_generation_result"},
                          {"voice_id", ids_[0]},
                          {"display_name", config_.kokoro_voice},
                          {"path", mp3(ids_[0]).string()}}));
  EXPECT_EQ(ondara::test::read_text(mp3(ids_[0])), "ID3 Mine.");
  ASSERT_EQ(kokoro->requests.size(), 1u);
  EXPECT_EQ(kokoro->requests[0].language, samples::kokoro_lang("kokoro", config_.kokoro_voice, ""));
}

// A preset without a runtime voice id: the pass skips it, the single voice is refused, and its
// model is never asked.
TEST_F(PresetAudio, VoiceWithoutRuntimeIdIsSkippedOrRefused) {
  // The preset id is built from this setting, so it becomes "voxcpm:". ids_ was filled during
  // SetUp and still holds the earlier id, which is why the id is written out below.
  config_.voxcpm_voice = "";
  auto voxcpm = std::make_shared<RecordingSpeech>();
  ondara::sidecar::adapters::TTSAdapters adapters;
  adapters.insert_or_assign("voxcpm", voxcpm);
  const Json result = samples::generate_preset_voice_samples(adapters, config_);
  // The first two voices are skipped for lack of an adapter, which puts the voice without a
  // runtime id at index 2.
  ASSERT_EQ(result["skipped"].size(), 3u) << result.dump();
  EXPECT_EQ(result["skipped"][2],
            (Json{{"id", "voxcpm:"}, {"display_name", ""}, {"reason", "no runtime_voice_id"}}));
  try {
    // No text is stored for this voice either, so the code expected below also shows that the
    // runtime id is checked before the text.
    samples::generate_preset_voice_audio_single("voxcpm:", adapters, config_);
    ADD_FAILURE() << "spoken without a runtime voice id";
  } catch (const ondara::sidecar::OndaraError& error) {
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.code(), "preset_voice_no_runtime");
    EXPECT_EQ(error.message(), "Preset voice 'voxcpm:' has no runtime_voice_id.");
  }
  EXPECT_TRUE(voxcpm->requests.empty());
}

TEST_F(PresetAudio, RouteAdaptersSpeakInsideTheRuntimeLock) {
  auto kokoro = std::make_shared<RecordingSpeech>();
  ondara::sidecar::adapters::TTSAdapters adapters;
  adapters.insert_or_assign("kokoro", kokoro);
  // An entry without an adapter is dropped from the wrapped map instead of being wrapped.
  adapters.insert_or_assign("none", nullptr);
  const auto locked = ondara::sidecar::routes::runtime_locked_adapters(adapters);
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked.begin()->first, "kokoro");
  // The wrapper reports the id of the adapter inside it, "fake", which differs from the map key.
  EXPECT_EQ(locked.begin()->second->id(), "fake");
  const auto result = locked.begin()->second->generate(
      ondara::sidecar::adapters::TTSRequest("Hi.", "kokoro", "af_heart", "wav", 1.0));
  EXPECT_EQ(result.audio, "ID3 Hi.");
  // The wrapped adapter saw the lock held by its own thread while generating; the check after it
  // shows that the lock is released once generate returns.
  EXPECT_EQ(kokoro->locked, std::vector<bool>{true});
  EXPECT_FALSE(ondara::sidecar::runtime_latch::owns_mlx_runtime_lock());
}

// A speaker whose generate notes whether the other holder had finished.
class NotingSpeech final : public ondara::sidecar::adapters::TTSAdapter {
 public:
  // Keeps a reference to the flag, so the flag has to outlive the speaker.
  explicit NotingSpeech(const std::atomic<bool>& other_done)
      : TTSAdapter("noting"), other_done_(other_done) {}
  ondara::sidecar::adapters::TTSResult generate(
      const ondara::sidecar::adapters::TTSRequest&) override {
    saw_other_done = other_done_.load();
    return {"ID3", "audio/mpeg", "mp3"};
  }
  // A plain bool is enough: it is written on the speaking thread and read only after that thread's
  // future has been collected.
  bool saw_other_done = false;

 private:
  const std::atomic<bool>& other_done_;
};

TEST_F(PresetAudio, RouteAdaptersWaitForABusyRuntime) {
  namespace latch = ondara::sidecar::runtime_latch;
  std::atomic<bool> holder_done{false};
  // entered reports that the holder is inside the lock, and release lets it finish. Together they
  // fix the order of events without sleeping.
  std::promise<void> entered, release;
  auto holder = std::async(std::launch::async, [&] {
    latch::mlx_runtime_execution({.task = "tts.speech", .mode = "sync"}, [&] {
      entered.set_value();
      release.get_future().wait();
      // Set while the lock is still held, so a speaker that waited its turn must find it true.
      holder_done = true;
    });
  });
  // Without this wait the speaker could take the lock first and would then see the flag still
  // false.
  entered.get_future().wait();
  auto speaker = std::make_shared<NotingSpeech>(holder_done);
  ondara::sidecar::adapters::TTSAdapters adapters;
  adapters.insert_or_assign("kokoro", speaker);
  const auto locked = ondara::sidecar::routes::runtime_locked_adapters(adapters);
  auto speaking = std::async(std::launch::async, [&] {
    return locked.begin()->second->generate(
        ondara::sidecar::adapters::TTSRequest("Hi.", "kokoro", "af_heart", "wav", 1.0));
  });
  release.set_value();
  holder.get();
  // Collecting the result first makes reading saw_other_done on this thread well ordered.
  EXPECT_EQ(speaking.get().audio, "ID3");
  EXPECT_TRUE(speaker->saw_other_done);
}

}  // namespace
