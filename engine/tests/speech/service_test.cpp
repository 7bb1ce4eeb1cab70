/*
 * Exercises the speech service from request validation through request building, generation, job
 * failure recording and the adapter maps made from the configuration. Most tests run a table of
 * cases in a loop, catch the OndaraError a call throws and compare it field by field with a
 * Refusal. RecordingLookup takes the place of the voice library and RecordingAdapter that of an
 * engine; both log their calls, so tests can assert what ran, in which order, and what was never
 * reached. The job tests instead use a real JobManager over managed test state that the fixture
 * resets.
 */
#include "ondara_sidecar/speech/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/adapters/chatterbox_swap.hpp"
#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/adapters/polyglot_speech.hpp"
#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/adapters/qwen3_speak.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"
#include "support/log_capture.hpp"
#include "support/managed_store.hpp"
#include "support/utf8.hpp"

namespace ondara::sidecar::service {
namespace {

using adapters::TTSRequest;
using nlohmann::ordered_json;
using schemas::SpeechRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a request that breaks no rule for an enabled model, so a case sets just the field it is
// about. The voice "default" is listed for kokoro, qwen3-tts-custom-voice and chatterbox-turbo,
// and is also accepted for qwen3-tts, whose voice set is empty.
SpeechRequest speech(std::string model, std::string input = "Hello there.",
                     std::string voice = "default") {
  SpeechRequest request;
  request.model = std::move(model);
  request.input = std::move(input);
  request.voice = std::move(voice);
  return request;
}

// Runs `call` and gives the OndaraError it throws; fails the test when it throws nothing.
struct Refusal {
  // Holds the parts of an OndaraError that differ between refusals. The retryable flag and
  // fallback capability are left out because they are the same throughout, and the helpers check
  // them directly.
  std::string code;
  int status;
  std::string type;
  std::string message;
  // Left empty, the suggestion is not compared; a case does this when it is about the code and
  // message alone.
  std::string suggestion;
};

// Uses EXPECT rather than ASSERT, so one wrong field still lets the others be reported. Every
// refusal passed here must be non-retryable and name "tts.speech" as its fallback, whatever the
// table row says.
void expect_refusal(const OndaraError& error, const Refusal& expected) {
  EXPECT_EQ(error.code(), expected.code);
  EXPECT_EQ(error.status_code(), expected.status);
  EXPECT_EQ(error.type(), expected.type);
  EXPECT_EQ(error.message(), expected.message);
  if (!expected.suggestion.empty()) {
    EXPECT_EQ(error.suggestion(), expected.suggestion);
  }
  EXPECT_FALSE(error.retryable());
  EXPECT_EQ(error.fallback_capability(), "tts.speech");
}

// --- validation -------------------------------------------------------------------------------

const std::set<std::string> kKnownModels = {"kokoro", "qwen3-tts", "qwen3-tts-custom-voice",
                                            "chatterbox-turbo", "omnivoice"};
// omnivoice is a known model without an entry here, which makes it known but not ready and gives a
// 503 instead of a 404. qwen3-tts has an entry with an empty set: it is enabled, takes "default"
// and refuses a named speaker.
const VoicesByModel kVoices = {
    {"kokoro", {"default", "af_heart", "zf_xiaobei"}},
    {"qwen3-tts", {}},
    {"qwen3-tts-custom-voice", {"default", "Ryan", "Vivian"}},
    {"chatterbox-turbo", {"default"}},
};
// Just the exact word "available" lets a variant through. The "installed" entry proves that a
// similar word is still refused, and "org/pending" covers a variant that is registered but not
// downloaded.
const ModelRefsByModel kRefs = {
    {"qwen3-tts",
     {{"org/base", "available"},
      {"org/pending", "not_installed"},
      {"org/listed", "available"},
      {"org/word", "installed"}}},
};

// Turns a throw into a value, so that one table can hold passing and refused requests alike. An
// exception of another type is not caught and fails the test.
std::optional<Refusal> validation_outcome(const SpeechRequest& request) {
  try {
    validate_speech_request(request, kKnownModels, kVoices, kRefs);
  } catch (const OndaraError& error) {
    // These two are checked here because the returned Refusal has no room for them.
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
    return Refusal{error.code(), error.status_code(), error.type(), error.message(),
                   error.suggestion()};
  }
  return std::nullopt;
}

struct ValidationCase {
  std::string name;
  SpeechRequest request;
  std::optional<Refusal> refusal;  // absent: passes
};

// Takes the request by value and returns the changed copy, so a shared base such as `chinese`
// below can serve several cases without one leaking into the next.
SpeechRequest amend(SpeechRequest request, const std::function<void(SpeechRequest&)>& change) {
  change(request);
  return request;
}

// Rows that break two rules at once pin the order of the checks: blank text wins over an unknown
// model, an unregistered variant over a model that is not ready, and both the voice check and the
// Kokoro rule over a bad format. Swapping two checks in the validator shows up here as a different
// error code.
TEST(ValidateSpeechRequest, RefusesInTheFixedOrderWithTheExactErrors) {
  const Refusal blank{"invalid_input", 400, "invalid_request_error",
                      "Input text must not be blank.",
                      "Provide non-empty text in the input field."};
  const Refusal not_ready{
      "model_unavailable", 503, "dependency_error", "Speech model 'omnivoice' is not ready.",
      "Check GET /v1/models, download the model or install its runtime in Model Library, then "
      "choose a ready Speech model."};
  const Refusal unregistered{
      "model_variant_unavailable", 400, "invalid_request_error",
      "Model variant 'org/other' is not registered for 'omnivoice'.",
      "Call GET /v1/models and choose a variant listed for the selected model."};
  const Refusal ryan{"voice_unavailable", 400, "invalid_request_error",
                     "Voice 'Ryan' is not available.",
                     "Call GET /agent/manifest and choose a supported voice for the selected "
                     "model."};
  const Refusal kokoro{"kokoro_language_voice_mismatch", 400, "invalid_request_error",
                       "Kokoro detected Chinese text. Chinese text requires a Chinese output "
                       "language and a Chinese Kokoro preset voice.",
                       "Set language='zh' (or 'Chinese') and choose a Chinese Kokoro preset "
                       "voice such as 'zf_xiaobei'."};
  const Refusal format{"unsupported_response_format", 400, "invalid_request_error",
                       "Response format 'WAV' is not supported.",
                       "Use response_format='wav', 'mp3', 'ogg', 'opus', or 'flac'."};
  // Satisfies the whole Kokoro rule for Chinese text: Chinese characters, language "zh" and a
  // voice starting with "zf_". The cases below spoil one or two parts of it.
  const SpeechRequest chinese = amend(speech("kokoro", "你好，世界", "zf_xiaobei"),
                                      [](SpeechRequest& r) { r.language = "zh"; });

  const std::vector<ValidationCase> cases = {
      {"blank before unknown model", speech("nope", " \n\t "), blank},
      {"blank after cleanup",
       amend(speech("kokoro", ".12"),
             [](SpeechRequest& r) {
               // With reference numbers stripped, ".12" leaves no text, so the blank check has to
               // look at the cleaned text and not at the raw input.
               r.text_cleanup = schemas::SpeechTextCleanupRequest{.strip_reference_numbers = true};
             }),
       blank},
      {"model case matters", speech("Qwen3-TTS"),
       Refusal{"model_unavailable", 404, "invalid_request_error",
               "Model 'Qwen3-TTS' is not available.",
               "Call GET /v1/models and choose an available model id."}},
      {"known but not enabled", speech("omnivoice"), not_ready},
      {"empty model_ref skips the variant check",
       amend(speech("kokoro"), [](SpeechRequest& r) { r.model_ref = ""; }), std::nullopt},
      {"variant before readiness",
       amend(speech("omnivoice"), [](SpeechRequest& r) { r.model_ref = "org/other"; }),
       unregistered},
      {"variant not available",
       amend(speech("qwen3-tts"), [](SpeechRequest& r) { r.model_ref = "org/pending"; }),
       Refusal{"model_variant_unavailable", 400, "invalid_request_error",
               "Model variant 'org/pending' is not available.",
               "Choose an available variant or download the selected model."}},
      {"available variant",
       amend(speech("qwen3-tts"), [](SpeechRequest& r) { r.model_ref = "org/base"; }),
       std::nullopt},
      {"a variant the catalogue lists as available",
       amend(speech("qwen3-tts"), [](SpeechRequest& r) { r.model_ref = "org/listed"; }),
       std::nullopt},
      {"a status word the catalogue never writes",
       amend(speech("qwen3-tts"), [](SpeechRequest& r) { r.model_ref = "org/word"; }),
       Refusal{"model_variant_unavailable", 400, "invalid_request_error",
               "Model variant 'org/word' is not available.",
               "Choose an available variant or download the selected model."}},
      {"base model takes default", speech("qwen3-tts"), std::nullopt},
      {"base model refuses a speaker", speech("qwen3-tts", "Hi", "Ryan"), ryan},
      {"custom voice default", speech("qwen3-tts-custom-voice"), std::nullopt},
      {"voice names are exact", speech("qwen3-tts-custom-voice", "Hi", "ryan"),
       Refusal{"voice_unavailable", 400, "invalid_request_error", "Voice 'ryan' is not available.",
               ""}},
      {"asset request keeps default voice",
       amend(speech("chatterbox-turbo"), [](SpeechRequest& r) { r.voice_asset_id = "missing"; }),
       std::nullopt},
      {"kokoro chinese pairing", chinese, std::nullopt},
      {"kokoro chinese with english voice",
       amend(chinese, [](SpeechRequest& r) { r.voice = "af_heart"; }), kokoro},
      {"other model never meets the kokoro rule",
       amend(speech("chatterbox-turbo", "你好"), [](SpeechRequest& r) { r.language = "en"; }),
       std::nullopt},
      {"format case matters",
       amend(speech("kokoro"), [](SpeechRequest& r) { r.response_format = "WAV"; }), format},
      {"voice before format",
       amend(speech("kokoro", "Hi", "nobody"), [](SpeechRequest& r) { r.response_format = "x"; }),
       Refusal{"voice_unavailable", 400, "invalid_request_error",
               "Voice 'nobody' is not available.", ""}},
      {"kokoro rule before format",
       amend(chinese,
             [](SpeechRequest& r) {
               // The voice breaks the Kokoro rule and the format is wrong as well; the Kokoro
               // refusal must be the one reported.
               r.voice = "af_heart";
               r.response_format = "WAV";
             }),
       kokoro},
      {"every listed format passes",
       amend(speech("kokoro"), [](SpeechRequest& r) { r.response_format = "opus"; }), std::nullopt},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Refusal> outcome = validation_outcome(c.request);
    // This has to be an ASSERT: the lines below dereference both optionals. When the two disagree,
    // the message prints the code received, or "passed" if nothing was thrown.
    ASSERT_EQ(outcome.has_value(), c.refusal.has_value()) << (outcome ? outcome->code : "passed");
    // Both are known to be equally present or absent at this point, so testing one is enough.
    if (!outcome) continue;
    EXPECT_EQ(outcome->code, c.refusal->code);
    EXPECT_EQ(outcome->status, c.refusal->status);
    EXPECT_EQ(outcome->type, c.refusal->type);
    EXPECT_EQ(outcome->message, c.refusal->message);
    if (!c.refusal->suggestion.empty()) {
      EXPECT_EQ(outcome->suggestion, c.refusal->suggestion);
    }
  }
}

// The text has outer spaces and cleanup is switched on, so a validator that wrote its cleaned text
// back into the request would fail the comparison with the copy.
TEST(ValidateSpeechRequest, LeavesTheRequestUnchanged) {
  SpeechRequest request = speech("kokoro", "  Dr. Smith  ");
  request.text_cleanup = schemas::SpeechTextCleanupRequest{};
  const SpeechRequest before = request;
  validate_speech_request(request, kKnownModels, kVoices, kRefs);
  EXPECT_EQ(request, before);
}

// --- language rules ---------------------------------------------------------------------------

TEST(KokoroRule, ChineseTextNeedsChineseLanguageAndVoice) {
  struct Case {
    std::string model, text;
    std::optional<std::string> language;
    std::string voice;
    // When false, the expected code is kokoro_language_voice_mismatch, the one error this rule
    // raises in these cases.
    bool passes;
  };
  // Chinese text needs both a Chinese language and a Chinese voice. "zh", "Chinese" and " zh_CN "
  // count as Chinese but "zh-TW" and a missing language do not, and the voice is matched after
  // trimming and ignoring case. Japanese text that contains Chinese characters passes with "ja" or
  // "Japanese" and a "jf_" or "jm_" voice, where capitals and "ja-JP" are refused. Kana or Latin
  // text is not restricted, nor is a model other than kokoro.
  const std::vector<Case> cases = {
      {"kokoro", "汉字", "zh", "zf_xiaobei", true},
      {"kokoro", "汉字", "Chinese", "  ZF_XIAOBEI ", true},
      {"kokoro", "汉字", " zh_CN ", "zm_yunjian", true},
      {"kokoro", "汉字", "zh", "af_heart", false},
      {"kokoro", "汉字", std::nullopt, "zf_xiaobei", false},
      {"kokoro", "汉字", "zh-TW", "zf_xiaobei", false},
      {"kokoro", "汉字", "en", "zf_xiaobei", false},
      {"kokoro", "日本語です", "ja", "jf_alpha", true},
      {"kokoro", "日本語です", "Japanese", "jm_kumo", true},
      {"kokoro", "日本語です", "ja", "JF_alpha", false},
      {"kokoro", "日本語です", "ja-JP", "jf_alpha", false},
      {"kokoro", "ひらがなカタカナ", "en", "af_heart", true},
      {"kokoro", "plain text", std::nullopt, "af_heart", true},
      {"qwen3-tts", "汉字", "en", "af_heart", true},
  };
  for (const Case& c : cases) {
    // An absent language is shown as "-", which keeps it apart from an empty one in the failure
    // output.
    SCOPED_TRACE(c.text + " / " + c.language.value_or("-") + " / " + c.voice);
    SpeechRequest request = speech(c.model, c.text, c.voice);
    // Assigned directly because the speech() helper has no language parameter, and an absent value
    // must stay absent rather than become an empty string.
    request.language = c.language;
    if (c.passes) {
      EXPECT_NO_THROW(detail::_validate_kokoro_language_voice_compatibility(request, c.text));
    } else {
      EXPECT_EQ(test::raised_error([&] {
                  detail::_validate_kokoro_language_voice_compatibility(request, c.text);
                }).code(),
                "kokoro_language_voice_mismatch");
    }
  }
}

TEST(KokoroRule, ChineseScriptIsExactlyTheFiveRanges) {
  // The values are the first and last code points of each range in turn: 3400 to 4DBF, 4E00 to
  // 9FFF, F900 to FAFF, 20000 to 2EBEF and 30000 to 3134F. An off-by-one at either end of a range
  // fails here.
  for (const char32_t c :
       {0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xF900, 0xFAFF, 0x20000, 0x2EBEF, 0x30000, 0x3134F}) {
    // The leading "a" makes the scan go past a first character that is not Chinese.
    EXPECT_TRUE(detail::_contains_chinese_script("a" + test::utf8(c)))
        << std::hex << static_cast<std::uint32_t>(c);
  }
  // Direct neighbours of the ranges, such as 33FF before 3400 and 4DC0 after 4DBF, together with
  // the marks 3005 and 3007, a Hiragana letter (3042) and a Hangul syllable (AC00). None of them
  // may count as Chinese.
  for (const char32_t c :
       {0x3005, 0x3007, 0x33FF, 0x4DC0, 0xFB00, 0x2EBF0, 0x31350, 0x3042, 0xAC00}) {
    EXPECT_FALSE(detail::_contains_chinese_script(test::utf8(c)))
        << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_FALSE(detail::_contains_chinese_script(""));
  // These are the first two bytes of a three-byte UTF-8 character. The scan has to stop at the end
  // of the string and report no match instead of completing the character.
  EXPECT_FALSE(detail::_contains_chinese_script("\xE4\xB8"));  // cut sequence
}

// Makes a voice whose reference text and audio path are filled in, because RecordingLookup
// dereferences both when it resolves an asset. Tests vary just the languages and the source type.
voices::VoiceAsset asset(std::optional<std::string> primary, std::vector<std::string> languages,
                         std::string source_type = "cloned") {
  return voices::VoiceAsset{.id = "va_1",
                            .display_name = "Ana",
                            .source_type = std::move(source_type),
                            .languages = std::move(languages),
                            .primary_language = std::move(primary),
                            .reference_text = "Hello.",
                            .reference_audio_path = "/voices/ana.wav"};
}

// Repeats are found by language and not by spelling: "French" is dropped because " fr " already
// gave "fr". The second "en" goes as a repeat of the primary, and the empty and blank entries are
// skipped.
TEST(VoiceAssetLanguages, CandidatesArePrimaryFirstTrimmedWithoutRepeats) {
  EXPECT_THAT(
      detail::_voice_asset_language_candidates(asset("en", {"en", " fr ", "", "French", "  "})),
      ElementsAre("en", "fr"));
  EXPECT_THAT(detail::_voice_asset_language_candidates(asset(std::nullopt, {})), IsEmpty());
}

// Two checks run in sequence. First the model must speak the voice's language, which holds even
// when the request says "auto" or names no language; then a requested language must be one the
// voice has.
TEST(VoiceAssetLanguages, ModelAndRequestedLanguageMustFit) {
  struct Case {
    std::string name;
    voices::VoiceAsset voice;
    std::string model;
    std::optional<std::string> language;
    std::string code;  // empty: passes
  };
  const std::string unsupported = "voice_asset_language_unsupported";
  const std::string mismatch = "voice_asset_language_mismatch";
  // A voice without languages passes, as there is nothing to compare, and so does a model that
  // declares none. "Auto", "AUTOMATIC" and a blank value skip the second check, ignoring case, but
  // "auto-x" is treated as a language and refused. "FR" matches the voice's "fr", so that
  // comparison ignores case too.
  const std::vector<Case> cases = {
      {"no languages", asset(std::nullopt, {}), "chatterbox-turbo", "de", ""},
      {"model lacks the language even for auto", asset("fr", {}), "chatterbox-turbo", "auto",
       unsupported},
      {"model lacks the language without a request", asset("fr", {}), "chatterbox-turbo",
       std::nullopt, unsupported},
      {"600+ speaks everything", asset("xx-unknown", {}), "omnivoice", "xx-unknown", ""},
      {"no declared languages speaks everything", asset("fr", {}), "mystery", std::nullopt, ""},
      {"Auto skips the request", asset("en", {"fr"}), "qwen3-tts", "Auto", ""},
      {"AUTOMATIC skips the request", asset("en", {"fr"}), "qwen3-tts", "AUTOMATIC", ""},
      {"blank skips the request", asset("en", {"fr"}), "qwen3-tts", "   ", ""},
      {"auto-something is a language", asset("en", {"fr"}), "qwen3-tts", "auto-x", mismatch},
      {"other language", asset("en", {"fr"}), "qwen3-tts", "de", mismatch},
      {"matched by key in capitals", asset("en", {"fr"}), "qwen3-tts", "FR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechRequest request = speech(c.model);
    request.language = c.language;
    if (c.code.empty()) {
      EXPECT_NO_THROW(detail::_validate_voice_asset_language_for_speech(c.voice, request));
      continue;
    }
    const OndaraError error = test::raised_error(
        [&] { detail::_validate_voice_asset_language_for_speech(c.voice, request); });
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
  }
  // The table compares codes and status; these two calls pin the full wording, including the
  // voice's display name and the language or model inserted into it.
  SpeechRequest german = speech("qwen3-tts");
  german.language = "de";
  expect_refusal(test::raised_error([&] {
                   detail::_validate_voice_asset_language_for_speech(asset("en", {"fr"}), german);
                 }),
                 {mismatch, 400, "invalid_request_error",
                  "Voice 'Ana' does not match the requested Speech language 'de'.",
                  "Set the Speech language to the voice language or choose another voice."});
  expect_refusal(test::raised_error([&] {
                   detail::_validate_voice_asset_language_for_speech(asset("fr", {}),
                                                                     speech("chatterbox-turbo"));
                 }),
                 {unsupported, 400, "invalid_request_error",
                  "Voice 'Ana' is not available for model 'chatterbox-turbo' because the model "
                  "does not support the voice language.",
                  "Choose a Speech model that supports this voice's language."});
}

// --- request building and generation ----------------------------------------------------------

// A voice look-up that records every call and serves the assets it holds.
struct RecordingLookup {
  // Keyed by asset id. An id missing from the map makes the look-up return nothing, which the
  // service reports as voice_not_found.
  std::map<std::string, voices::VoiceAsset> assets;
  std::function<void()> resolve_failure;  // thrown from inside resolve when set
  // Entries read "get <id>" or "resolve <id>" in call order. An empty list proves that the service
  // never touched the voice library.
  std::vector<std::string> calls;

  // Both functions capture `this`, so the RecordingLookup must outlive the VoiceLookup it returns.
  // The tests meet this by keeping it as a local for the whole test.
  VoiceLookup lookup() {
    return {.get_voice_asset_by_id =
                [this](const std::string& id) -> std::optional<voices::VoiceAsset> {
              calls.push_back("get " + id);
              const auto it = assets.find(id);
              if (it == assets.end()) return std::nullopt;
              return it->second;
            },
            .resolve_voice_asset_inputs =
                [this](const voices::VoiceAsset& a) -> std::pair<std::string, std::string> {
              // Recorded before the failure hook runs, so a resolve that throws is still in the
              // log.
              calls.push_back("resolve " + a.id);
              if (resolve_failure) resolve_failure();
              // Dereferences both optionals without a check; assets made by asset() have them set.
              return {*a.reference_audio_path, *a.reference_text};
            }};
  }
};

// A speech adapter that records what it is asked.
class RecordingAdapter final : public adapters::TTSAdapter {
 public:
  // Streaming is off unless asked for, so the same class can play an engine that streams and one
  // that does not.
  explicit RecordingAdapter(bool streams = false) : TTSAdapter("recording"), streams_(streams) {}

  adapters::TTSResult generate(const TTSRequest& request) override {
    requests.push_back(request);
    // Fixed values that the generate test compares, to show that the adapter's result comes back
    // unaltered.
    return {"RIFF", "audio/wav", "wav"};
  }
  bool supports_segments() const override { return true; }
  bool supports_stream() const override { return streams_; }
  // Keeps the list as one entry, so a test can tell a single call with five requests from five
  // calls with one.
  adapters::TTSSegmentResult generate_segments(const std::vector<TTSRequest>& list) override {
    segment_calls.push_back(list);
    return {{}, "native"};
  }
  // Logs the request at the call and not at the first read, then returns a stream that ends at
  // once because its source yields an empty optional.
  support::Stream<adapters::TTSStreamChunk> generate_stream(const TTSRequest& request) override {
    requests.push_back(request);
    return support::make_stream<adapters::TTSStreamChunk>(
        [] { return std::optional<adapters::TTSStreamChunk>(); });
  }

  // Filled by both generate() and generate_stream(), so its size counts the calls of either kind.
  std::vector<TTSRequest> requests;
  // The outer size is the number of calls and each inner list is the batch passed in that call.
  std::vector<std::vector<TTSRequest>> segment_calls;

 private:
  bool streams_;
};

TEST(BuildTtsRequest, CopiesTheRequestAndAlwaysAsksForWav) {
  // Sets the optional fields to distinct values, so one that is dropped or copied into the wrong
  // place breaks the single comparison below.
  SpeechRequest request = speech("qwen3-tts", "Hello   world", "Vivian");
  request.response_format = "mp3";
  request.speed = 1.25;
  request.instructions = "calm";
  request.model_ref = "org/base";
  request.language = " English ";
  request.voice_asset_id = "";
  request.temperature = 0.7;
  request.top_p = 0.9;
  request.repetition_penalty = 1.1;
  request.steps = 12;
  request.cfg_scale = 2.0;
  request.pace = 0.5;
  request.exaggeration = 0.8;
  request.text_cleanup = schemas::SpeechTextCleanupRequest{};
  RecordingLookup lookup;

  const TTSRequest built = detail::_build_tts_request(request, lookup.lookup());

  // Two things differ from the request: the run of three spaces has become one, and "mp3" has
  // become "wav". The language keeps its outer spaces, so trimming is not done at this step.
  EXPECT_EQ(built, TTSRequest("Hello world", "qwen3-tts", "Vivian", "wav", 1.25,
                              {.instructions = "calm",
                               .model_ref = "org/base",
                               .language = " English ",
                               .voice_asset_id = "",
                               .temperature = 0.7,
                               .top_p = 0.9,
                               .repetition_penalty = 1.1,
                               .steps = 12,
                               .cfg_scale = 2.0,
                               .pace = 0.5,
                               .exaggeration = 0.8}));
  // An empty voice_asset_id is copied as it is but counts as no asset, so no look-up is made for
  // it.
  EXPECT_THAT(lookup.calls, IsEmpty());
  const TTSRequest plain = detail::_build_tts_request(speech("kokoro"), lookup.lookup());
  // Without an asset, the three reference fields must be absent and not empty strings.
  EXPECT_FALSE(plain.reference_audio_path || plain.reference_text || plain.voice_clone_prompt);
  EXPECT_THAT(lookup.calls, IsEmpty());
}

// The first row breaks two rules, since "nope" does not exist and kokoro takes no voice assets,
// and the missing asset is reported. The other rows each reach a later check: the model, then the
// source type, then the language.
TEST(BuildTtsRequest, ChecksVoiceAssetsInOrder) {
  RecordingLookup lookup;
  lookup.assets["va_1"] = asset("en", {});
  lookup.assets["va_preset"] = asset("en", {}, "preset");
  lookup.assets["va_fr"] = asset("fr", {});
  const auto request = [](std::string model, std::string id) {
    SpeechRequest r = speech(std::move(model));
    r.voice_asset_id = std::move(id);
    return r;
  };
  struct Case {
    SpeechRequest request;
    Refusal refusal;
    // Each refused case expects a single "get" and no "resolve", so the reference audio is not
    // looked up for a voice that will be turned down.
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {request("kokoro", "nope"),
       {"voice_not_found", 404, "invalid_request_error", "Voice asset 'nope' was not found.",
        "Refresh the Voices library and choose the voice again."},
       {"get nope"}},
      {request("kokoro", "va_1"),
       {"voice_asset_model_incompatible", 400, "invalid_request_error",
        "The selected Speech engine does not support Ondara voice assets.",
        "Switch to Qwen3 TTS, VoxCPM, OmniVoice, or Chatterbox and try again."},
       {"get va_1"}},
      {request("qwen3-tts", "va_preset"),
       {"voice_asset_model_incompatible", 400, "invalid_request_error",
        "Only factory, cloned, or designed voice assets can be used directly in Speech.",
        "Choose a factory voice, cloned voice asset, designed voice, or runtime preset."},
       {"get va_preset"}},
      {request("chatterbox-turbo", "va_fr"),
       {"voice_asset_language_unsupported", 400, "invalid_request_error",
        "Voice 'Ana' is not available for model 'chatterbox-turbo' because the model does not "
        "support the voice language.",
        ""},
       {"get va_fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.message);
    // The look-up is shared by the cases; without this, its log would still hold the entries of
    // the cases before.
    lookup.calls.clear();
    expect_refusal(
        test::raised_error([&] { detail::_build_tts_request(c.request, lookup.lookup()); }),
        c.refusal);
    EXPECT_EQ(lookup.calls, c.calls);
  }

  lookup.calls.clear();
  // The accepted path: omnivoice takes voice assets, the source type is "cloned" and the model
  // speaks English, so the asset is resolved.
  SpeechRequest ok = request("omnivoice", "va_1");
  ok.voice = "default";
  const TTSRequest built = detail::_build_tts_request(ok, lookup.lookup());
  // The pair returned by the resolve function ends up in these two fields, audio path first and
  // transcript second.
  EXPECT_EQ(built.reference_audio_path, "/voices/ana.wav");
  EXPECT_EQ(built.reference_text, "Hello.");
  EXPECT_EQ(built.voice_asset_id, "va_1");
  EXPECT_EQ(built.voice, "default");
  EXPECT_THAT(lookup.calls, ElementsAre("get va_1", "resolve va_1"));
}

// Two kinds of failure while resolving become an OndaraError: std::invalid_argument, and
// std::system_error when its code says the file does not exist. Anything else must come out as it
// was thrown.
TEST(BuildTtsRequest, MapsResolutionFailuresAndKeepsTheCause) {
  RecordingLookup lookup;
  lookup.assets["va_1"] = asset(std::nullopt, {});
  SpeechRequest request = speech("omnivoice");
  request.voice_asset_id = "va_1";

  lookup.resolve_failure = [] {
    throw std::invalid_argument("Voice asset inputs are incomplete.");
  };
  const OndaraError value =
      test::raised_error([&] { detail::_build_tts_request(request, lookup.lookup()); });
  expect_refusal(value, {"voice_asset_runtime_unavailable", 400, "invalid_request_error",
                         "Voice asset inputs are incomplete.",
                         "Make sure the voice still has managed sample audio and transcript."});
  // The original exception travels inside the new error. It is asserted first because
  // std::rethrow_exception must not be given a null pointer.
  ASSERT_TRUE(value.cause());
  EXPECT_THROW(std::rethrow_exception(value.cause()), std::invalid_argument);

  lookup.resolve_failure = [] {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "gone");
  };
  const OndaraError missing =
      test::raised_error([&] { detail::_build_tts_request(request, lookup.lookup()); });
  EXPECT_EQ(missing.code(), "voice_reference_audio_missing");
  EXPECT_EQ(missing.status_code(), 400);
  EXPECT_EQ(missing.suggestion(),
            "Re-import the reference audio into the voice asset and try again.");
  // The expected text is taken from an identical exception, since the wording of what() for a
  // system error depends on the standard library and platform.
  EXPECT_EQ(
      missing.message(),
      std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "gone").what());
  EXPECT_TRUE(missing.cause());

  // The type is again std::system_error but with a different code, which shows that the mapping
  // looks at the error code and not just at the type.
  lookup.resolve_failure = [] {
    throw std::system_error(std::make_error_code(std::errc::permission_denied), "locked");
  };
  EXPECT_THROW(detail::_build_tts_request(request, lookup.lookup()), std::system_error);
  lookup.resolve_failure = [] { throw std::runtime_error("other"); };
  EXPECT_THROW(detail::_build_tts_request(request, lookup.lookup()), std::runtime_error);
}

TEST(GenerateSpeech, HandsTheBuiltRequestToTheAdapterOnce) {
  RecordingAdapter adapter;
  SpeechRequest request = speech("kokoro");
  request.response_format = "flac";
  // No look-up is passed, which is enough for a request without a voice asset.
  const adapters::TTSResult result = generate_speech(adapter, request);
  EXPECT_EQ(result, adapters::TTSResult("RIFF", "audio/wav", "wav"));
  ASSERT_EQ(adapter.requests.size(), 1u);
  // The caller asked for "flac", yet the adapter is asked for "wav".
  EXPECT_EQ(adapter.requests[0].response_format, "wav");

  request.voice_asset_id = "nope";
  RecordingLookup lookup;
  EXPECT_THROW(generate_speech(adapter, request, lookup.lookup()), OndaraError);
  // Still one from the earlier call: a request that cannot be built must not reach the adapter.
  EXPECT_EQ(adapter.requests.size(), 1u);
}

// The requests are all built first and then go to the adapter as one batch, so a bad one in the
// middle cannot leave earlier parts already generated.
TEST(GenerateSpeechSegments, BuildsEveryRequestBeforeOneAdapterCall) {
  RecordingLookup lookup;
  RecordingAdapter adapter;
  std::vector<SpeechRequest> requests;
  for (int i = 1; i <= 5; ++i) requests.push_back(speech("qwen3-tts", "Part " + std::to_string(i)));

  generate_speech_segments(adapter, requests, lookup.lookup());
  ASSERT_EQ(adapter.segment_calls.size(), 1u);
  std::vector<std::string> texts;
  for (const TTSRequest& r : adapter.segment_calls[0]) texts.push_back(r.text);
  EXPECT_THAT(texts, ElementsAre("Part 1", "Part 2", "Part 3", "Part 4", "Part 5"));

  // Breaks the third of five requests. The two before it can be built, and still the adapter's
  // call count must stay at one.
  requests[2].voice_asset_id = "missing";
  EXPECT_EQ(test::raised_error([&] {
              generate_speech_segments(adapter, requests, lookup.lookup());
            }).code(),
            "voice_not_found");
  EXPECT_EQ(adapter.segment_calls.size(), 1u);

  // An empty list is no error and is not short-cut: the adapter gets a second call, with an empty
  // batch.
  generate_speech_segments(adapter, {}, lookup.lookup());
  ASSERT_EQ(adapter.segment_calls.size(), 2u);
  EXPECT_THAT(adapter.segment_calls[1], IsEmpty());
}

// The request is wrong in two ways, with an adapter that cannot stream and an asset that does not
// exist. The streaming refusal must win, and the empty call log proves that it came before the
// look-up.
TEST(GenerateSpeechStream, RefusesANonStreamingAdapterBeforeAnyLookup) {
  RecordingLookup lookup;
  RecordingAdapter plain(false);
  SpeechRequest request = speech("kokoro");
  request.voice_asset_id = "missing";
  expect_refusal(
      test::raised_error([&] { generate_speech_stream(plain, request, lookup.lookup()); }),
      {"streaming_unsupported", 400, "invalid_request_error",
       "Model 'kokoro' does not support streaming preview yet.",
       "Use the standard speech endpoint or choose a Qwen3-TTS speech model."});
  EXPECT_THAT(lookup.calls, IsEmpty());

  RecordingAdapter streaming(true);
  // The same request on a streaming adapter gets as far as the look-up. The error is raised by the
  // call itself, not later when the stream is read.
  EXPECT_EQ(test::raised_error([&] {
              generate_speech_stream(streaming, request, lookup.lookup());
            }).code(),
            "voice_not_found");
  EXPECT_THAT(streaming.requests, IsEmpty());
  request.voice_asset_id.reset();
  auto stream = generate_speech_stream(streaming, request, lookup.lookup());
  // The adapter has been asked although no chunk has been read from the stream yet.
  ASSERT_EQ(streaming.requests.size(), 1u);
  EXPECT_EQ(streaming.requests[0].response_format, "wav");
}

// --- job failure recording --------------------------------------------------------------------

class UpdateJobError : public ::testing::Test {
 protected:
  // Clears state left by earlier tests. GoogleTest constructs the fixture, including its manager
  // member, before it calls SetUp.
  void SetUp() override { test::reset_managed_state(); }

  // Creates a job and moves it to the wanted status in one update. A new job is expected to be
  // queued already, so that status needs no update.
  std::string job_in(const char* status) {
    const jobs::Job job = manager.create_job("tts.speech");
    if (std::string(status) != jobs::JobStatus::QUEUED) {
      manager.update_job(job.id, {.status = std::string(status)});
    }
    return job.id;
  }

  // Returns the keys in stored order, since ordered_json keeps insertion order; ElementsAre can
  // therefore check the order as well as the set of keys.
  std::vector<std::string> error_keys(const std::string& id) {
    std::vector<std::string> keys;
    // The job is copied into a local so that its error object lives as long as the loop that walks
    // over it.
    const jobs::Job job = *manager.get_job(id);
    for (const auto& [key, value] : job.error.items()) keys.push_back(key);
    return keys;
  }

  jobs::JobManager manager{test::managed_store()};
};

// For an exception that is not an OndaraError, the job gets a fixed message while the original
// text goes to the log. The file path in this exception makes the split visible: it must be
// missing from the stored error and present in the log line.
TEST_F(UpdateJobError, NonEngineFailureStoresOnlyTheGenericMessage) {
  test::LogCapture log;
  const std::string id = job_in(jobs::JobStatus::PROCESSING);
  update_job_error(id, std::make_exception_ptr(std::runtime_error("open /home/u/secret.wav")),
                   "internal_error", manager);
  const jobs::Job job = *manager.get_job(id);
  EXPECT_EQ(job.status, jobs::JobStatus::FAILED);
  EXPECT_EQ(job.error, ordered_json({{"code", "internal_error"},
                                     {"message", "Unexpected Ondara service error."},
                                     {"suggestion", "Check sidecar logs."}}));
  EXPECT_EQ(job.error.dump().find("secret"), std::string::npos);
  EXPECT_TRUE(log.contains("job.failed job_id=" + id +
                           " code=internal_error message=open /home/u/secret.wav"));

  // The stored code is the one passed by the caller, and a job that is still queued can be marked
  // as failed too.
  const std::string other = job_in(jobs::JobStatus::QUEUED);
  update_job_error(other, std::make_exception_ptr(std::logic_error("x")),
                   "speech_generation_failed", manager);
  EXPECT_EQ(manager.get_job(other)->error["code"], "speech_generation_failed");

  const std::string unnamed = job_in(jobs::JobStatus::PROCESSING);
  // A null exception pointer is accepted and still fails the job, so a caller with nothing to pass
  // does not leave it processing.
  update_job_error(unnamed, nullptr, "internal_error", manager);
  EXPECT_EQ(manager.get_job(unnamed)->status, jobs::JobStatus::FAILED);
}

TEST_F(UpdateJobError, EngineErrorKeysDependOnDetails) {
  test::LogCapture log;
  // An error without details stores three keys. Its own code is used, and the "internal_error"
  // passed by the caller is ignored.
  const std::string plain = job_in(jobs::JobStatus::PROCESSING);
  update_job_error(plain,
                   std::make_exception_ptr(OndaraError({.code = "voice_not_found",
                                                        .message = "Voice asset 'x' was not found.",
                                                        .status_code = 404,
                                                        .suggestion = "Refresh."})),
                   "internal_error", manager);
  EXPECT_THAT(error_keys(plain), ElementsAre("code", "message", "suggestion"));
  EXPECT_EQ(manager.get_job(plain)->error["code"], "voice_not_found");
  EXPECT_TRUE(
      log.contains("code=voice_not_found message=Voice asset 'x' was not found. "
                   "suggestion=Refresh."));

  // Details are present here, though as an empty array: being set is what counts, not having
  // content. That adds four keys: details, type, retryable and status_code.
  const std::string detailed = job_in(jobs::JobStatus::PROCESSING);
  update_job_error(detailed,
                   std::make_exception_ptr(OndaraError({.code = "invalid_request",
                                                        .message = "Request validation failed.",
                                                        .status_code = 422,
                                                        .details = ordered_json::array()})),
                   "internal_error", manager);
  const jobs::Job job = *manager.get_job(detailed);
  // No suggestion was given, so it is stored as null, while the log line below shows "-". The type
  // was not given either; with status 422 it comes out as invalid_request_error.
  EXPECT_EQ(job.error, ordered_json({{"code", "invalid_request"},
                                     {"message", "Request validation failed."},
                                     {"suggestion", nullptr},
                                     {"details", ordered_json::array()},
                                     {"type", "invalid_request_error"},
                                     {"retryable", false},
                                     {"status_code", 422}}));
  EXPECT_TRUE(log.contains("job.failed job_id=" + detailed +
                           " code=invalid_request message=Request validation failed. "
                           "suggestion=-"));
}

// A failure that arrives after a job has ended must not overwrite the outcome. The two end states
// differ in what is logged.
TEST_F(UpdateJobError, TerminalJobsKeepTheirState) {
  test::LogCapture log;
  const std::string canceled = job_in(jobs::JobStatus::CANCELED);
  const std::exception_ptr engine = std::make_exception_ptr(
      OndaraError({.code = "speech_failed", .message = "No.", .status_code = 500}));
  update_job_error(canceled, engine, "speech_generation_failed", manager);
  EXPECT_EQ(manager.get_job(canceled)->status, jobs::JobStatus::CANCELED);
  EXPECT_TRUE(manager.get_job(canceled)->error.is_null());
  // For a canceled job the log names the code passed by the caller, not the "speech_failed" of the
  // error itself.
  EXPECT_TRUE(log.contains("job.error_ignored_after_cancel job_id=" + canceled +
                           " code=speech_generation_failed"));

  // Goes through processing first and gets a result, so the test can show that a late failure
  // leaves both the status and the result alone.
  const std::string completed = job_in(jobs::JobStatus::PROCESSING);
  manager.update_job(completed, {.status = std::string(jobs::JobStatus::COMPLETED),
                                 .result = ordered_json({{"ok", true}})});
  update_job_error(completed, engine, "internal_error", manager);
  const jobs::Job job = *manager.get_job(completed);
  EXPECT_EQ(job.status, jobs::JobStatus::COMPLETED);
  EXPECT_EQ(job.result, ordered_json({{"ok", true}}));
  // The failure of a completed job is still logged as job.failed, here with the error's own code,
  // although the job is unchanged.
  EXPECT_TRUE(log.contains("job.failed job_id=" + completed + " code=speech_failed"));

  // An unknown job id is tolerated, so recording a failure does not raise a second one.
  EXPECT_NO_THROW(update_job_error("job_missing", engine, "internal_error", manager));
}

// --- adapter assembly and look-ups ------------------------------------------------------------

config::SidecarConfig all_off() {
  // Switches the engines off one by one instead of relying on the defaults, so a test that enables
  // one engine gets a map with just that entry.
  config::SidecarConfig c;
  c.kokoro_enabled = c.chatterbox_turbo_enabled = c.chatterbox_multilingual_enabled = false;
  c.omnivoice_enabled = c.voxcpm_enabled = false;
  c.qwen3_tts_base_enabled = c.qwen3_tts_custom_voice_enabled = false;
  c.qwen3_tts_voice_design_enabled = false;
  c.qwen3_asr_enabled = c.whisper_enabled = c.chatterbox_swap_enabled = false;
  c.onboard_textai_effective_enabled = false;
  return c;
}

// Switches on the same flags that all_off() clears; a flag for a new engine belongs in both. The
// model names are placeholders that the assembly tests read back from the adapters.
config::SidecarConfig all_on() {
  config::SidecarConfig c;
  c.kokoro_enabled = c.chatterbox_turbo_enabled = c.chatterbox_multilingual_enabled = true;
  c.omnivoice_enabled = c.voxcpm_enabled = true;
  c.qwen3_tts_base_enabled = c.qwen3_tts_custom_voice_enabled = true;
  c.qwen3_tts_voice_design_enabled = true;
  c.qwen3_asr_enabled = c.whisper_enabled = c.chatterbox_swap_enabled = true;
  c.onboard_textai_effective_enabled = true;
  // No voice files can be found under this path, so the Kokoro voice set in these tests comes from
  // fixed and configured names alone.
  c.kokoro_model = "/nonexistent/kokoro";
  c.qwen3_tts_model = "org/base";
  c.qwen3_tts_custom_voice_model = "org/custom";
  c.qwen3_tts_voice_design_model = "org/design";
  c.qwen3_tts_voice = "Ryan";
  c.qwen3_tts_lang_code = "auto";
  return c;
}

// Works for any map whose entries unpack into a key and a value, and returns the keys in the map's
// own order, which is what the order checks rely on.
template <class Map>
std::vector<std::string> map_keys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(AdapterAssembly, MapsFollowTheFixedOrder) {
  const config::SidecarConfig on = all_on();
  // ElementsAre compares position as well as content, so reordering the assembly fails here. The
  // voice map below must have the same keys in the same order as this one.
  EXPECT_THAT(
      map_keys(build_tts_adapters(on)),
      ElementsAre("kokoro", "chatterbox-turbo", "chatterbox-multilingual", "omnivoice", "voxcpm",
                  "qwen3-tts", "qwen3-tts-custom-voice", "qwen3-tts-voice-design"));
  EXPECT_THAT(map_keys(build_stt_adapters(on)), ElementsAre("qwen3-asr", "whisper"));
  EXPECT_THAT(map_keys(build_voice_swap_adapters(on)), ElementsAre("chatterbox-vc"));
  EXPECT_THAT(
      map_keys(voices_by_model(on)),
      ElementsAre("kokoro", "chatterbox-turbo", "chatterbox-multilingual", "omnivoice", "voxcpm",
                  "qwen3-tts", "qwen3-tts-custom-voice", "qwen3-tts-voice-design"));
  EXPECT_NE(build_onboard_textai_adapter(on), nullptr);

  const config::SidecarConfig off = all_off();
  EXPECT_TRUE(build_tts_adapters(off).empty());
  EXPECT_TRUE(build_stt_adapters(off).empty());
  EXPECT_TRUE(build_voice_swap_adapters(off).empty());
  EXPECT_TRUE(voices_by_model(off).empty());
  // With nothing enabled the maps are empty, whereas the text adapter, being a single object, is a
  // null pointer.
  EXPECT_EQ(build_onboard_textai_adapter(off), nullptr);
}

// The three Qwen speech models share one adapter class, so each instance has to carry its own
// model, mode and voice settings.
TEST(AdapterAssembly, QwenModelsGetTheirOwnRecordsAndInstances) {
  config::SidecarConfig only_custom = all_off();
  only_custom.qwen3_tts_custom_voice_enabled = true;
  only_custom.qwen3_tts_custom_voice_model = "org/custom";
  only_custom.qwen3_tts_voice = "";
  only_custom.qwen3_tts_lang_code = "zh";
  // Held in a local because the raw pointer taken below points at an adapter owned through this
  // map.
  const adapters::TTSAdapters one = build_tts_adapters(only_custom);
  ASSERT_THAT(map_keys(one), ElementsAre("qwen3-tts-custom-voice"));
  const auto* custom = dynamic_cast<const adapters::MLXAudioQwen3TTSAdapter*>(
      one.at("qwen3-tts-custom-voice").get());
  // The pointer form of dynamic_cast gives null for a different class, so this must stop the test
  // before config() is called.
  ASSERT_NE(custom, nullptr);
  // The empty configured voice is passed on as it is and not replaced by a named one.
  EXPECT_EQ(
      custom->config(),
      (adapters::Qwen3TTSConfig{
          .model = "org/custom", .mode = "custom_voice", .default_voice = "", .lang_code = "zh"}));
  EXPECT_TRUE(custom->supports_stream());

  const adapters::TTSAdapters all = build_tts_adapters(all_on());
  const auto* base =
      dynamic_cast<const adapters::MLXAudioQwen3TTSAdapter*>(all.at("qwen3-tts").get());
  const auto* design = dynamic_cast<const adapters::MLXAudioQwen3TTSAdapter*>(
      all.at("qwen3-tts-voice-design").get());
  ASSERT_TRUE(base && design);
  EXPECT_NE(base, design);
  EXPECT_EQ(design->config().default_voice, "Ryan");
  EXPECT_EQ(design->config().mode, "voice_design");
  EXPECT_EQ(base->config_text(),
            "Qwen3TTSConfig(model='org/base', mode='base', default_voice='Ryan', "
            "lang_code='auto')");
  // Each call builds new adapters. Both maps are alive during the comparison, so different
  // pointers do mean different objects.
  EXPECT_NE(build_tts_adapters(all_on()).at("kokoro"), all.at("kokoro"));
}

TEST(AdapterAssembly, AlignerOnlyWhenAlignmentIsOn) {
  config::SidecarConfig c = all_on();
  c.qwen3_asr_model = "/models/qwen3-asr";
  c.qwen3_aligner_model = "org/aligner";
  // The aligner model is configured but alignment is off, so the adapter must report no aligner at
  // all.
  c.qwen3_alignment_enabled = false;
  const auto off = build_stt_adapters(c);
  const auto* asr = dynamic_cast<const adapters::Qwen3ListenAdapter*>(off.at("qwen3-asr").get());
  ASSERT_NE(asr, nullptr);
  EXPECT_EQ(asr->model_repo(), "/models/qwen3-asr");
  EXPECT_EQ(asr->aligner_model_repo(), std::nullopt);
  // Neither this test nor all_on() sets the window, so this pins the value used when nothing is
  // configured.
  EXPECT_EQ(asr->alignment_window_seconds(), 100.0);

  c.qwen3_alignment_enabled = true;
  const auto on = build_stt_adapters(c);
  // The reference form of dynamic_cast throws std::bad_cast on a wrong class, so no null check is
  // needed here.
  EXPECT_EQ(
      dynamic_cast<const adapters::Qwen3ListenAdapter&>(*on.at("qwen3-asr")).aligner_model_repo(),
      "org/aligner");
}

TEST(AdapterAssembly, UnbuiltEnginesAnswerModelUnavailable) {
  // The engines that run on the model runtime stand-in have suites of their own.
  const std::set<std::string> built = {"qwen3-tts", "qwen3-tts-custom-voice",
                                       "qwen3-tts-voice-design", "chatterbox-turbo",
                                       "chatterbox-multilingual"};
  const adapters::TTSAdapters all = build_tts_adapters(all_on());
  for (const auto& entry : all) {
    const std::string& id = entry.first;
    // Skipping those five leaves kokoro, omnivoice and voxcpm from the eight adapters that
    // all_on() gives.
    if (built.contains(id)) continue;
    SCOPED_TRACE(id);
    // Building the map succeeded for these engines; the refusal comes when speech is requested, as
    // a 503 and not as a crash or an empty result.
    const OndaraError error = test::raised_error(
        [&] { entry.second->generate(TTSRequest("Hi", id, "default", "wav", 1.0)); });
    EXPECT_EQ(error.code(), "model_unavailable");
    EXPECT_EQ(error.status_code(), 503);
    EXPECT_EQ(error.type(), "dependency_error");
  }
}

TEST(VoicesByModel, SetsFollowTheConfiguration) {
  config::SidecarConfig c = all_off();
  c.qwen3_tts_base_enabled = true;
  VoicesByModel voices = voices_by_model(c);
  ASSERT_THAT(map_keys(voices), ElementsAre("qwen3-tts"));
  // The entry exists but is empty, which differs from having no entry: the model is enabled and
  // has no named voices.
  EXPECT_THAT(voices.at("qwen3-tts"), IsEmpty());

  c = all_off();
  c.qwen3_tts_custom_voice_enabled = true;
  c.qwen3_tts_voice = "Ryan";
  // The configured voice joins a fixed list. "Ryan" is already in it, so the set stays at 10,
  // while the unknown "Someone" below raises it to 11.
  EXPECT_EQ(voices_by_model(c).at("qwen3-tts-custom-voice").size(), 10u);
  c.qwen3_tts_voice = "Someone";
  EXPECT_EQ(voices_by_model(c).at("qwen3-tts-custom-voice").size(), 11u);

  c = all_on();
  c.voxcpm_voice = "default";
  c.kokoro_voice = "zz_custom";
  voices = voices_by_model(c);
  EXPECT_EQ(voices.at("voxcpm"), std::set<std::string>{"default"});
  EXPECT_EQ(voices.at("qwen3-tts-voice-design"), std::set<std::string>{"default"});
  // "default" and "af_heart" are there without any voice file, and the configured "zz_custom" is
  // added to them.
  EXPECT_EQ(voices.at("kokoro"), (std::set<std::string>{"default", "af_heart", "zz_custom"}));
}

TEST(VoicesByModel, KokoroListsTheVoiceFilesOfItsModel) {
  test::TempEngineHome home;
  const auto folder = home.root() / "kokoro" / "voices";
  // Creates the voices folder and, inside it, a folder named like a voice file. It must not show
  // up as a voice called "nested".
  std::filesystem::create_directories(folder / "nested.safetensors");
  // A voice is named by its file name without the extension, and notes.txt has to be ignored. The
  // content does not matter here, as each file holds a single "x".
  for (const char* name : {"zf_xiaobei.safetensors", "am_adam.safetensors", "notes.txt"}) {
    std::ofstream(folder / name) << "x";
  }
  config::SidecarConfig c = all_off();
  c.kokoro_enabled = true;
  c.kokoro_model = (home.root() / "kokoro").string();
  // There is no file for this voice, yet it appears in the set, next to the two names found on
  // disk.
  c.kokoro_voice = "af_heart";
  EXPECT_EQ(voices_by_model(c).at("kokoro"),
            (std::set<std::string>{"default", "af_heart", "zf_xiaobei", "am_adam"}));
}

TEST(ModelRefsByModel, ReadsEntriesAndVariantsWithLaterOnesWinning) {
  const ordered_json models = ordered_json::parse(R"([
    {"id": "a", "model_ref": "org/a", "status": "available",
     "variants": [{"model_ref": "org/a", "status": "not_installed"}, "text",
                  {"model_ref": "org/a2", "status": "available"}, {"model_ref": 3, "status": "x"}]},
    {"id": null, "model_ref": "org/n", "status": "available"},
    {"id": 7},
    {"model_ref": "org/none", "status": "available"},
    {"id": "bare"},
    {"id": "v", "status": null, "model_ref": "org/v",
     "variants": [{"model_ref": "org/v1", "status": "available"}]},
    {"id": "dup", "model_ref": "org/first", "status": "available"},
    {"id": "dup", "model_ref": "org/second", "status": "available"}
  ])");
  // For "a", the variant overwrites the entry's own status, so "org/a" ends as not_installed; the
  // text item and the numeric model_ref are skipped. Entries whose id is null, a number or missing
  // are dropped. "bare" keeps an empty map, "v" loses its own reference because its status is null
  // but keeps its variant, and the second "dup" replaces the first entirely, so "org/first" is
  // gone.
  const ModelRefsByModel refs = model_refs_by_model(models);
  EXPECT_EQ(refs, (ModelRefsByModel{
                      {"a", {{"org/a", "not_installed"}, {"org/a2", "available"}}},
                      {"bare", {}},
                      {"v", {{"org/v1", "available"}}},
                      {"dup", {{"org/second", "available"}}},
                  }));
  EXPECT_TRUE(model_refs_by_model(ordered_json::array()).empty());
  // A top-level item that is not an object is an error, unlike a variant that is not an object,
  // which is skipped.
  EXPECT_THROW(model_refs_by_model(ordered_json::array({"not an object"})), std::invalid_argument);
}

// The adapter and voice maps depend on this: assigning to an existing key changes the value but
// not the position, so "b" stays first after it becomes 9.
TEST(OrderedMap, KeepsFirstPlaceOnReplace) {
  support::OrderedMap<std::string, int> map = {{"b", 1}, {"a", 2}};
  map["c"] = 3;
  map.insert_or_assign("b", 9);
  EXPECT_THAT(map_keys(map), ElementsAre("b", "a", "c"));
  EXPECT_EQ(map.at("b"), 9);
  // emplace leaves an existing key alone and reports false, so "a" keeps 2 and does not become 5.
  EXPECT_FALSE(map.emplace("a", 5).second);
  EXPECT_EQ(map.at("a"), 2);
  EXPECT_THROW(map.at("z"), std::out_of_range);
}

}  // namespace
}  // namespace ondara::sidecar::service
