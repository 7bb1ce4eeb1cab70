/*
 * Checks how a staged record becomes a speech request, and how the engine's answer or failure ends
 * up in that record. The first tests call the request helpers directly with JSON records. The
 * Generation tests create a record through the shelf, pass fake engines keyed by model id to
 * generate_stock_voice_encoding, and read the record back from the store. No real speech model
 * runs; the fakes return fixed bytes or throw a prepared exception.
 */
#include "ondara_sidecar/factory_voices/stock_voice_render.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace render = ondara::sidecar::stock_voice_render;
namespace shelf = ondara::sidecar::stock_voice_shelf;
namespace adapters = ondara::sidecar::adapters;
namespace fs = std::filesystem;
using ondara::sidecar::OndaraError;
using Json = nlohmann::ordered_json;

namespace {

// Answers with fixed bytes, or fails with the given exception; remembers the last request.
class FakeSpeech final : public adapters::TTSAdapter {
 public:
  // A null failure means the engine answers; otherwise every call throws the given exception.
  explicit FakeSpeech(std::string extension = "mp3", std::exception_ptr failure = nullptr)
      : TTSAdapter("fake"), extension_(std::move(extension)), failure_(failure) {}
  adapters::TTSResult generate(const adapters::TTSRequest& request) override {
    // Kept before the possible throw, so a test can tell that the engine was reached even when it
    // fails. The copy is needed because the request is only passed by reference.
    last.emplace(request);
    if (failure_) std::rethrow_exception(failure_);
    // Not real MP3 data, but with the extension "mp3" the bytes are stored as they are, without
    // encoding.
    return {"spoken audio", "audio/mpeg", extension_};
  }
  // Empty as long as the engine has not been asked to speak.
  std::optional<adapters::TTSRequest> last;

 private:
  std::string extension_;
  std::exception_ptr failure_;
};

// Puts the staging folder in a temporary home, where the shelf and the generator both find it
// through the environment.
class Generation : public ::testing::Test {
 protected:
  Generation()
      : env_({{"ONDARA_FACTORY_VOICE_STAGING_DIR", (home_.root() / "staging").string()},
              {"HOME", home_.home().string()}}) {}

  // Makes a record without audio and returns its id. With no engine given, the field is left unset
  // and the record gets qwen3-tts-voice-design, the key used by most tests below.
  std::string create(const std::string& engine = "") {
    shelf::CreateFields f;
    f.display_name = "Ada";
    f.language = "en";
    f.reference_text = "Hello there.";
    f.design_prompt = "A warm voice, british accent";
    f.summary = "Warm.";
    f.gender = "Female";
    if (!engine.empty()) f.engine_model_id = engine;
    return shelf::create_factory_voice_staging_record(f)["id"].get<std::string>();
  }

  // An OndaraError gives its code, another exception "other: " plus its text. The prefix keeps an
  // exception with empty text apart from the empty string, which means nothing was thrown.
  static std::string failure(const std::function<void()>& action) {
    try {
      action();
    } catch (const OndaraError& error) {
      return error.code();
    } catch (const std::exception& error) {
      return std::string("other: ") + error.what();
    }
    return "";
  }

  // Must stay before env_, whose values are built from its paths.
  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
};

}  // namespace

TEST(OmniVoiceInstructions, TagsFromTheRecord) {
  // Tags are trimmed, put in lower case and listed once, gender first. The design prompt is split
  // into parts and searched for valid tags only when no tag field is set: "deep voice" is dropped
  // in the second case, and in the third "elderly" alone keeps whisper and british accent out.
  // Unknown words, nulls and numbers add nothing.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"gender", " Female "},
        {"omnivoice_age_tag", "Young Adult"},
        {"omnivoice_pitch_tag", "low pitch"},
        {"omnivoice_accent_tag", ""},
        {"omnivoice_special_tag", "whisper"}},
       "female, young adult, low pitch, whisper"},
      {{{"gender", "male"}, {"design_prompt", "Elderly, deep voice, British accent"}},
       "male, elderly, british accent"},
      {{{"gender", "male"},
        {"omnivoice_age_tag", "elderly"},
        {"design_prompt", "whisper, british accent"}},
       "male, elderly"},
      {{{"gender", "男"}, {"design_prompt", "男,青年"}}, "男, 青年"},
      {{{"omnivoice_accent_tag", "british accent"}, {"omnivoice_special_tag", "British Accent"}},
       "british accent"},
      {{{"gender", "other"}, {"design_prompt", "warm and calm"}}, ""},
      {{{"gender", nullptr}, {"design_prompt", nullptr}, {"omnivoice_pitch_tag", 5}}, ""},
  };
  for (const auto& [record, expected] : cases) {
    EXPECT_EQ(render::detail::_omnivoice_instruct_tags_for_record(record), expected)
        << record.dump();
  }
  // Fixes the size of the tag list, so adding or losing a tag by accident fails here.
  EXPECT_EQ(render::detail::OMNIVOICE_VALID_INSTRUCT_TAGS.size(), 48u);
}

TEST(OmniVoiceInstructions, RequestPerEngine) {
  const Json record{{"reference_text", "Hi."},
                    {"language", "English"},
                    {"design_prompt", "Soft, elderly"},
                    {"gender", "female"}};
  // This engine gets the design prompt word for word; the gender is not added to it.
  const auto voxcpm = render::detail::request_for_record(record, "voxcpm");
  EXPECT_EQ(voxcpm.instructions, "Soft, elderly");
  EXPECT_EQ(voxcpm.text, "Hi.");
  EXPECT_EQ(voxcpm.voice, "default");
  EXPECT_EQ(voxcpm.response_format, "wav");
  EXPECT_EQ(voxcpm.language, "English");
  // Only known tags reach this engine: "Soft" is dropped, "elderly" stays and the gender goes in
  // front.
  EXPECT_EQ(render::detail::request_for_record(record, "omnivoice").instructions,
            "female, elderly");
  const auto qwen = render::detail::request_for_record(record, "qwen3-tts-voice-design");
  ASSERT_TRUE(qwen.instructions);
  // Together with the next check this shows that the prompt is wrapped in further text for this
  // engine, neither replaced nor passed on bare.
  EXPECT_NE(qwen.instructions->find("Soft, elderly"), std::string::npos);
  EXPECT_NE(*qwen.instructions, "Soft, elderly");
  EXPECT_EQ(qwen.model_ref, std::nullopt);
}

TEST_F(Generation, StoresTheAudioAndMarksTheRecordReady) {
  const std::string id = create();
  auto speech = std::make_shared<FakeSpeech>();
  const Json record =
      render::generate_stock_voice_encoding(id, {{"qwen3-tts-voice-design", speech}});
  EXPECT_EQ(record["status"], "ready");
  EXPECT_FALSE(record.contains("error"));
  const fs::path audio = home_.root() / "staging" / "audio" / id / "reference.mp3";
  EXPECT_EQ(record["reference_audio_path"], audio.string());
  EXPECT_EQ(ondara::test::read_text(audio), "spoken audio");
  // Has to be an ASSERT, because the lines below dereference the remembered request.
  ASSERT_TRUE(speech->last);
  EXPECT_EQ(speech->last->model, "qwen3-tts-voice-design");
  EXPECT_EQ(speech->last->text, "Hello there.");
  // The record was created with "en"; the engine receives the full language name.
  EXPECT_EQ(speech->last->language, "English");
  EXPECT_EQ(shelf::get_factory_voice_staging_record(id)["status"], "ready");
}

TEST_F(Generation, FailuresMarkTheRecordFailedAndPassOn) {
  const std::string id = create();
  render::generate_stock_voice_encoding(
      id, {{"qwen3-tts-voice-design", std::make_shared<FakeSpeech>()}});
  // A first success gives the record a path, so the cases below can show that a failure keeps the
  // earlier audio.
  const std::string path = shelf::get_factory_voice_staging_record(id)["reference_audio_path"];

  // code is what the caller gets from failure(); error is the text saved in the record.
  struct Case {
    adapters::TTSAdapters adapters;
    std::string code, error;
  };
  const auto engine_error = std::make_exception_ptr(
      OndaraError({.code = "model_failed", .message = "The engine stopped.", .status_code = 500}));
  // The caller still receives this exception unchanged, but the record stores a general message in
  // place of its text.
  const auto raw_error = std::make_exception_ptr(std::runtime_error("secret /path detail"));
  // In the first case the map holds only another engine, so the lookup fails before anything is
  // spoken. The other two fail inside generate().
  const std::vector<Case> cases = {
      {{{"omnivoice", std::make_shared<FakeSpeech>()}},
       "factory_voice_model_unavailable",
       "Model 'qwen3-tts-voice-design' is not available."},
      {{{"qwen3-tts-voice-design", std::make_shared<FakeSpeech>("mp3", engine_error)}},
       "model_failed",
       "The engine stopped."},
      {{{"qwen3-tts-voice-design", std::make_shared<FakeSpeech>("mp3", raw_error)}},
       "other: secret /path detail",
       "Unexpected Ondara service error."},
  };
  // All cases share one record, so each run after the first starts from "failed", which must not
  // block a new attempt.
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { render::generate_stock_voice_encoding(id, c.adapters); }), c.code);
    const Json stored = shelf::get_factory_voice_staging_record(id);
    EXPECT_EQ(stored["status"], "failed");
    EXPECT_EQ(stored["error"], c.error);
    EXPECT_EQ(stored["reference_audio_path"], path);
  }
  // A later success clears the error.
  const Json again = render::generate_stock_voice_encoding(
      id, {{"qwen3-tts-voice-design", std::make_shared<FakeSpeech>()}});
  EXPECT_EQ(again["status"], "ready");
  EXPECT_FALSE(again.contains("error"));
}

// Records edited by hand: no engine speaks with the default one, a missing text fails naming
// its field, and a failure without text leaves no error behind.
TEST_F(Generation, HandEditedRecords) {
  const fs::path store = home_.root() / "staging" / "factory-voice-staging.json";
  // Changes the store file directly, which allows records that the shelf's own create call might
  // not produce.
  const auto edit = [&](const std::string& id, const std::function<void(Json&)>& change) {
    Json file = Json::parse(ondara::test::read_text(store));
    for (auto& record : file["records"]) {
      if (record["id"] == id) change(record);
    }
    ondara::test::write_text(store, file.dump());
  };
  for (const auto& change : std::vector<std::function<void(Json&)>>{
           [](Json& record) { record["engine_model_id"] = ""; },
           [](Json& record) { record.erase("engine_model_id"); }}) {
    // Created for voxcpm and then stripped of that choice. With both engines on offer, only the
    // fallback to the default explains why qwen is the one that speaks.
    const std::string id = create("voxcpm");
    edit(id, change);
    auto qwen = std::make_shared<FakeSpeech>();
    auto voxcpm = std::make_shared<FakeSpeech>();
    EXPECT_EQ(render::generate_stock_voice_encoding(
                  id, {{"qwen3-tts-voice-design", qwen}, {"voxcpm", voxcpm}})["status"],
              "ready");
    EXPECT_TRUE(qwen->last.has_value());
    EXPECT_FALSE(voxcpm->last.has_value());
  }
  for (const char* field : {"design_prompt", "reference_text"}) {
    const std::string id = create();
    edit(id, [&](Json& record) { record.erase(field); });
    auto speech = std::make_shared<FakeSpeech>();
    EXPECT_EQ(failure([&] {
                render::generate_stock_voice_encoding(id, {{"qwen3-tts-voice-design", speech}});
              }),
              "invalid_factory_voice_record");
    const Json stored = shelf::get_factory_voice_staging_record(id);
    EXPECT_EQ(stored["status"], "failed");
    EXPECT_EQ(stored["error"], std::string("Factory voice field is required: ") + field + ".");
    // The required fields are checked before the engine is called, so it never sees an incomplete
    // request.
    EXPECT_FALSE(speech->last.has_value());
  }
  const std::string id = create();
  const auto silent = std::make_exception_ptr(std::invalid_argument(""));
  EXPECT_EQ(failure([&] {
              render::generate_stock_voice_encoding(
                  id, {{"qwen3-tts-voice-design", std::make_shared<FakeSpeech>("mp3", silent)}});
            }),
            "other: ");
  const Json stored = shelf::get_factory_voice_staging_record(id);
  EXPECT_EQ(stored["status"], "failed");
  // The status alone reports the failure: an empty message leaves the key out entirely and does
  // not store an empty string.
  EXPECT_FALSE(stored.contains("error")) << stored.dump();
}

TEST_F(Generation, UnknownRecordChangesNothing) {
  // The adapter map is empty too, so this code also shows that the record is looked up before the
  // engine; otherwise the error would be factory_voice_model_unavailable.
  EXPECT_EQ(failure([] { render::generate_stock_voice_encoding("draft-00", {}); }),
            "factory_voice_not_found");
}

TEST_F(Generation, WavAnswerIsEncodedToMp3) {
  // Temporary files made under TMPDIR now land in the test's own folder.
  ondara::test::ScopedEnvironment tmp({{"TMPDIR", home_.root().string()}});
  const std::string id = create("omnivoice");
  std::vector<std::int16_t> samples;
  // One second of sound at 24000 samples per second: a sawtooth rising from 0 to 9900, well within
  // 16 bits.
  for (int i = 0; i < 24000; ++i) samples.push_back(static_cast<std::int16_t>((i % 100) * 100));
  class WavSpeech final : public adapters::TTSAdapter {
   public:
    explicit WavSpeech(std::string wav) : TTSAdapter("wav"), wav_(std::move(wav)) {}
    adapters::TTSResult generate(const adapters::TTSRequest&) override {
      // The extension is empty, so the format has to be recognised from the media type or the
      // bytes.
      return {wav_, "audio/wav", ""};
    }
    std::string wav_;
  };
  const Json record = render::generate_stock_voice_encoding(
      id,
      {{"omnivoice", std::make_shared<WavSpeech>(ondara::test::pcm16_wav_bytes(samples, 24000))}});
  const std::string bytes =
      ondara::test::read_text(record["reference_audio_path"].get<std::string>());
  ASSERT_GT(bytes.size(), 3u);
  // An MP3 starts either with an ID3 tag or with a frame whose first byte is 0xFF. The cast
  // matters because a signed char would hold -1 and never equal 0xFF.
  EXPECT_TRUE(bytes.rfind("ID3", 0) == 0 || static_cast<unsigned char>(bytes[0]) == 0xFF);
}
