/*
 * Follows the sample text of a preset voice from the prompt through the text AI's answer, or the
 * fallback table, to the stored file and the dev routes that create and list it. The first tests
 * call the functions directly, and the fixture at the end sends requests through an application
 * built on the same functions. FakeTextai takes the place of the text AI throughout. The manifest
 * path set in the environment decides where the texts are stored, so it has to be set before the
 * folder is asked for.
 */
#include "ondara_sidecar/stock_voice_samples.hpp"

#include <gtest/gtest.h>

#include "ondara_sidecar/config.hpp"
#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/voices.hpp"
#include "support/engine_home.hpp"
#include "support/layered_app.hpp"

namespace samples = ondara::sidecar::stock_voice_samples;
namespace http = ondara::sidecar::http;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A text AI that answers with `reply` and records what it was asked.
struct FakeTextai {
  // The value "throw" is a switch: it makes the chat call fail instead of being returned.
  std::string reply;
  bool configured = true;
  std::vector<std::pair<Json, Json>> calls;

  // Both functions hold a pointer to this object, so it must outlive the returned deps. In return,
  // changes to `reply` and `configured` take effect even after the deps were handed out.
  samples::TextaiDeps deps() {
    samples::TextaiDeps deps;
    deps.chat = std::make_shared<const ondara::sidecar::textai_shared::ChatFunction>(
        [this](const Json& messages, const Json& options) {
          // Recorded before the throw, so a failed call is counted too.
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
  // Compares the order as well as the names, so a new language has to be added at its place here
  // too.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Chinese", "English", "French", "German", "Hindi", "Italian",
                                      "Japanese", "Korean", "Portuguese", "Russian", "Spanish"}));
  EXPECT_EQ(samples::_fallback_preset_text("German"),
            (Json{{"sample_text", "Willkommen. Dies ist eine kurze Vorschau dieser Stimme."},
                  {"sample_text_zh", "欢迎收听这段简短的声音预览。"}}));
  // The lookup is case-sensitive: "german" misses the German row and gets the English one, just
  // like a language the table does not have.
  EXPECT_EQ(samples::_fallback_preset_text("german"), samples::_fallback_preset_text("English"));
  EXPECT_EQ(samples::_fallback_preset_text("Swahili"), samples::_fallback_preset_text("English"));
}

TEST(PresetSampleTexts, AnswerReader) {
  // Whitespace is trimmed around the JSON and inside both values. The next check wraps the same
  // answer in a Markdown fence and expects the same result.
  const Json plain = samples::detail::read_preset_text_answer(
      " {\"sample_text\": \" Hi.\\n\", \"sample_text_zh\": \" 你好 \"} ", "English");
  EXPECT_EQ(plain, (Json{{"sample_text", "Hi."}, {"sample_text_zh", "你好"}}));
  EXPECT_EQ(
      samples::detail::read_preset_text_answer(
          "```json\n{\"sample_text\": \"Hi.\", \"sample_text_zh\": \"你好\"}\n```  ", "English"),
      plain);
  // For Chinese, in whatever case it is written here, a missing translation is filled with the
  // text itself. For German it is left empty.
  EXPECT_EQ(samples::detail::read_preset_text_answer("{\"sample_text\": \"你好\"}", "chinese"),
            (Json{{"sample_text", "你好"}, {"sample_text_zh", "你好"}}));
  EXPECT_EQ(samples::detail::read_preset_text_answer("{\"sample_text\": \"Hi\"}", "German"),
            (Json{{"sample_text", "Hi"}, {"sample_text_zh", ""}}));
  // Both replies are valid JSON without the expected content, an array and an object lacking
  // sample_text, and they share one fixed message. Text that does not parse may throw any standard
  // exception.
  for (const std::string reply : {"[1]", "{\"text\": 1}"}) {
    try {
      samples::detail::read_preset_text_answer(reply, "English");
      ADD_FAILURE() << reply;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "LLM did not return expected JSON");
    }
  }
  EXPECT_THROW(samples::detail::read_preset_text_answer("{oops", "English"), std::exception);
}

TEST(PresetSampleTexts, PromptAndTextAiUse) {
  // The last field, the description, is empty. The prompt must then leave out its line altogether,
  // which the next check proves by expecting Language directly below Voice.
  samples::PresetTextArgs args{"kokoro:af_heart", "Heart", "German", "Female", "kokoro", ""};
  const std::string prompt = samples::detail::preset_text_prompt(args);
  EXPECT_NE(
      prompt.find("\n\nVoice: Heart\nLanguage: German\nGender: Female\nModel: kokoro\n\nRules:\n"),
      std::string::npos);
  EXPECT_TRUE(prompt.ends_with("- Return ONLY the JSON, no markdown fences."));
  args.description = "Bright.";
  EXPECT_NE(
      samples::detail::preset_text_prompt(args).find("Voice: Heart\nVoice Description: Bright.\n"),
      std::string::npos);

  FakeTextai fake{.reply = "{\"sample_text\": \"Guten Tag.\", \"sample_text_zh\": \"你好。\"}",
                  .configured = true,
                  .calls = {}};
  EXPECT_EQ(samples::generate_preset_sample_text(fake.deps(), args),
            (Json{{"sample_text", "Guten Tag."}, {"sample_text_zh", "你好。"}}));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].first.size(), 1u);
  EXPECT_EQ(fake.calls[0].first[0]["role"], "user");
  EXPECT_EQ(fake.calls[0].second["temperature"], 0.8);
  // An exception from the chat call must not reach the caller; the fallback row for the language
  // of the voice is returned instead.
  fake.reply = "throw";
  EXPECT_EQ(samples::generate_preset_sample_text(fake.deps(), args),
            samples::_fallback_preset_text("German"));
  fake.configured = false;
  // A failed call and a skipped call give the same fallback text. Only the emptied list shows that
  // an unconfigured text AI is not asked at all.
  fake.calls.clear();
  EXPECT_EQ(samples::generate_preset_sample_text(fake.deps(), args),
            samples::_fallback_preset_text("German"));
  EXPECT_TRUE(fake.calls.empty());
}

TEST(PresetSampleTexts, KokoroLanguageAndFileNames) {
  // For the kokoro model the result is the first letter of the voice name in lower case, so "Zf"
  // gives "z". Another model gets the language name unchanged.
  EXPECT_EQ(samples::kokoro_lang("kokoro", "af_heart", "English"), "a");
  EXPECT_EQ(samples::kokoro_lang("kokoro", "Zf", "Chinese"), "z");
  EXPECT_EQ(samples::kokoro_lang("voxcpm", "af_heart", "English"), "English");
  EXPECT_EQ(samples::preset_file_name("kokoro:af:heart", ".txt"), "kokoro_af_heart.txt");
  // These names are empty, point to a folder, hold a path separator or contain a NUL character.
  // The last one needs its explicit length, as the literal would otherwise end at "a".
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "../../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_THROW(samples::preset_file_name(bad, ".txt"), std::invalid_argument);
  }
}

TEST(PresetSampleTexts, StoredTexts) {
  ondara::test::TempEngineHome home;
  ondara::test::ScopedEnvironment env(
      {{"ONDARA_FACTORY_VOICE_MANIFEST", (home.root() / "m" / "manifest.json").string()}});
  // The folder is derived from the place of the manifest: m/manifest.json leads to
  // m/audio/presets. It does not exist yet, and reading from it gives no value instead of an
  // error.
  const fs::path folder = samples::preset_sample_folder();
  EXPECT_EQ(folder, home.root() / "m" / "audio" / "presets");
  EXPECT_EQ(samples::read_preset_sample_text("a:b"), std::nullopt);
  fs::create_directories(folder);
  const Json data{{"sample_text", "Grüß Gott."}, {"sample_text_zh", "你好"}};
  // The writer is given the full path, while the reader derives a_b.txt from the id "a:b", so this
  // also checks that the two agree.
  samples::_write_preset_text(folder / "a_b.txt", data);
  EXPECT_EQ(ondara::test::read_text(folder / "a_b.txt"),
            "{\n  \"sample_text\": \"Grüß Gott.\",\n  \"sample_text_zh\": \"你好\"\n}");
  EXPECT_EQ(samples::read_preset_sample_text("a:b"), data);
  // A stored file counts only if it is an object whose values are strings. Broken JSON and invalid
  // UTF-8 are treated like a missing file, while unknown keys are returned as they are.
  const std::vector<std::pair<std::string, std::optional<Json>>> cases{
      {"[1]", std::nullopt},
      {"{\"sample_text\": 1}", std::nullopt},
      {"{oops", std::nullopt},
      {"{\"sample_text\": \"\xff\"}", std::nullopt},
      {"{\"a\": \"1\", \"b\": \"2\", \"c\": \"3\"}", Json{{"a", "1"}, {"b", "2"}, {"c", "3"}}},
  };
  for (const auto& [text, expected] : cases) {
    ondara::test::write_text(folder / "a_b.txt", text);
    EXPECT_EQ(samples::read_preset_sample_text("a:b"), expected) << text;
  }
}

class PresetTextRoutes : public ::testing::Test {
 protected:
  // The environment is set before the configuration is loaded and the routes are registered, so
  // both see the temporary manifest path and the dev tools switch.
  void SetUp() override {
    (void)ondara::test::layers_home();
    env_ = std::make_unique<ondara::test::ScopedEnvironment>(ondara::test::Environment{
        {"ONDARA_DEV_TOOLS", "1"},
        {"ONDARA_FACTORY_VOICE_MANIFEST", (home_.root() / "m" / "manifest.json").string()}});
    config_ = ondara::sidecar::config::load_config();
    // The first preset serves as the known voice, so the tests do not depend on a particular id.
    preset_id_ = ondara::sidecar::voices::preset_voice_assets(config_)[0]["id"];
    app_ = ondara::test::layered_app([this](http::Application& app) {
      ondara::sidecar::routes::register_factory_voice_routes(
          app, [this] { return config_; }, nullptr, fake_.deps());
    });
  }

  // Hands the request straight to the application with its body already read, so no server or
  // socket is needed.
  http::Response post(const std::string& path, const Json& body) {
    auto request = ondara::test::loopback_request("POST", path);
    request.preread_body = body.dump();
    request.headers.emplace("Content-Type", "application/json");
    return app_->handle(request);
  }

  Json text_body(const std::string& id) const {
    return Json{{"voice_id", id},     {"display_name", "Heart"}, {"language", "German"},
                {"gender", "Female"}, {"model_id", "kokoro"},    {"description", ""}};
  }

  fs::path presets() const { return home_.root() / "m" / "audio" / "presets"; }

  ondara::test::TempEngineHome home_;
  std::unique_ptr<ondara::test::ScopedEnvironment> env_;
  ondara::sidecar::config::SidecarConfig config_;
  std::string preset_id_;
  FakeTextai fake_{.reply = "{\"sample_text\": \"Guten Tag.\", \"sample_text_zh\": \"你好。\"}",
                   .configured = false,
                   .calls = {}};
  // Declared last and so destroyed first: its handlers use config_ and fake_, which must still
  // exist at that time.
  std::unique_ptr<http::Application> app_;
};

TEST_F(PresetTextRoutes, GenerateTextStoresUnderTheKnownPresetOnly) {
  // Repeats the colon replacement of the file naming, to find the stored file without calling the
  // function that named it.
  std::string stem = preset_id_;
  std::replace(stem.begin(), stem.end(), ':', '_');
  // The text AI is not configured yet, so the fallback text is returned, and it is stored like a
  // generated one.
  auto response = post("/dev/factory-voices/preset-voices/generate-text", text_body(preset_id_));
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(ondara::test::json_of(response)["data"], samples::_fallback_preset_text("German"));
  EXPECT_EQ(samples::read_preset_sample_text(preset_id_), samples::_fallback_preset_text("German"));
  EXPECT_TRUE(fs::exists(presets() / (stem + ".txt")));

  fake_.configured = true;
  // Asking again for the same voice replaces the stored text. This differs from the batch route,
  // which leaves existing texts alone.
  response = post("/dev/factory-voices/preset-voices/generate-text", text_body(preset_id_));
  EXPECT_EQ(ondara::test::json_of(response)["data"]["sample_text"], "Guten Tag.");
  EXPECT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(samples::read_preset_sample_text(preset_id_)->at("sample_text"), "Guten Tag.");

  // An id that is not a known preset is turned down before the text AI is asked, so the call count
  // stays at 1.
  response = post("/dev/factory-voices/preset-voices/generate-text", text_body("../../x"));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(ondara::test::json_of(response)["error"]["code"], "preset_voice_not_found");
  // Starting from m/audio/presets, "../../x" would end up at m/x.txt and a single step up at
  // m/audio/x.txt, so both places are checked.
  EXPECT_FALSE(fs::exists(home_.root() / "m" / "x.txt"));
  EXPECT_FALSE(fs::exists(home_.root() / "m" / "audio" / "x.txt"));
  EXPECT_EQ(fake_.calls.size(), 1u);

  response = post("/dev/factory-voices/preset-voices/generate-text", Json{{"voice_id", 3}});
  EXPECT_EQ(response.status, 422);
}

TEST_F(PresetTextRoutes, BatchSkipsExistingTextsAndListingShowsThem) {
  fs::create_directories(presets());
  std::string stem = preset_id_;
  std::replace(stem.begin(), stem.end(), ':', '_');
  // Stored without a translation, to show that the batch keeps an incomplete text as well and that
  // the listing copes with it.
  ondara::test::write_text(presets() / (stem + ".txt"), "{\"sample_text\": \"Mine.\"}");
  auto response = post("/dev/factory-voices/preset-voices/generate-texts-batch", Json::object());
  ASSERT_EQ(response.status, 200) << response.body;
  const Json result = ondara::test::json_of(response);
  EXPECT_EQ(result["object"], "preset_text_generation_result");
  ASSERT_EQ(result["skipped"].size(), 1u);
  EXPECT_EQ(result["skipped"][0]["id"], preset_id_);
  EXPECT_EQ(result["skipped"][0]["reason"], "text already exists");
  const auto total = ondara::sidecar::voices::preset_voice_assets(config_).size();
  // Every preset but the prepared one gets a text, although the text AI is not configured.
  EXPECT_EQ(result["generated"].size(), total - 1);
  // Compared as raw text, so even rewriting the same content in another layout would be noticed.
  EXPECT_EQ(ondara::test::read_text(presets() / (stem + ".txt")), "{\"sample_text\": \"Mine.\"}");

  auto request = ondara::test::loopback_request("GET", "/dev/factory-voices/preset-voices");
  const Json listing = ondara::test::json_of(app_->handle(request));
  ASSERT_EQ(listing["data"].size(), total);
  EXPECT_EQ(listing["data"][0]["sample_text"], "Mine.");
  // The key missing from the file is listed as an empty string, while the path of the missing
  // audio is null.
  EXPECT_EQ(listing["data"][0]["sample_text_zh"], "");
  EXPECT_EQ(listing["data"][0]["has_sample_audio"], false);
  EXPECT_TRUE(listing["data"][0]["sample_audio_path"].is_null());
}

}  // namespace
