/*
 * Pins the helpers that speech requests share, from text previews and adapter lookup to the JSON
 * results of single and segmented generations. Most payload checks compare the dumped text of an
 * ordered JSON value, so key order, null against absent keys and the form of numbers are all part
 * of what is tested. The later tests follow a segmented request through its stages: long text
 * becomes items, each item becomes a request of its own, finished records are counted and placed
 * on a timeline, and the final result may write merged audio and a manifest. Tests that depend on
 * stored settings or artifact files use a fixture that resets this shared state first.
 */
#include "ondara_sidecar/speech/speech_common.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/speech/speech_defaults.hpp"
#include "ondara_sidecar/speech/speech_piece_delivery.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"
#include "support/log_capture.hpp"
#include "support/publication_state.hpp"
#include "support/repeat_text.hpp"

namespace ondara::sidecar::speech_common {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The error type is not set here. The payload test further down shows "invalid_request_error" for
// status 400 and "server_error" for 503 from errors built this way.
OndaraError engine_error(const std::string& code, const std::string& message, int status = 400,
                         bool retryable = false, const std::string& suggestion = "",
                         const std::optional<std::string>& capability = std::nullopt) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.status_code = status;
  args.retryable = retryable;
  args.suggestion = suggestion;
  args.fallback_capability = capability;
  return OndaraError(args);
}

// Expects `call` to raise an OndaraError and returns it.
OndaraError engine_error_of(const std::function<void()>& call) {
  // An exception of another type is not caught here and fails the calling test. When nothing is
  // thrown, the failure is recorded without stopping, because a function that returns a value
  // cannot use ASSERT, and a placeholder error goes back so that the caller's comparisons can
  // still run.
  try {
    call();
  } catch (const OndaraError& error) {
    return error;
  }
  ADD_FAILURE() << "no OndaraError";
  return engine_error("none", "none");
}

using test::repeat;

// Stands in for a real adapter where a test needs just its identity in the map. Generating throws,
// so a lookup that started synthesis would be noticed.
class NamedAdapter : public adapters::TTSAdapter {
 public:
  explicit NamedAdapter(std::string id) : TTSAdapter(std::move(id)) {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("not used");
  }
};

// Helpers of every speech request.

TEST(TextPreviewTest, CollapsesWhiteSpaceAndCutsLongTextsBeforeTheLimit) {
  const std::string long_word = repeat("a", 200);
  // Without an explicit limit, texts of up to 180 characters pass whole. A longer one keeps limit
  // - 1 characters, loses white space at the cut and gets three dots, so the preview can be two
  // characters longer than the limit: 181 letters give 179 plus "...". An absent value stays
  // absent, while a blank one becomes an empty string.
  const struct {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {" \t\r\n\u00a0\u3000 ", ""},
      {"  one \t\n two  ", "one two"},
      {repeat("b", 180), repeat("b", 180)},
      {"  " + repeat("b", 180) + "\n", repeat("b", 180)},
      {repeat("b", 181), repeat("b", 179) + "..."},
      // The 179th character is a space: the preview ends with the word before it.
      {repeat("c", 178) + " " + repeat("d", 10), repeat("c", 178) + "..."},
      // Code points, not bytes.
      {repeat("\u00e9", 181), repeat("\u00e9", 179) + "..."},
      {repeat("\u00e9", 180), repeat("\u00e9", 180)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<absent>").substr(0, 20));
    EXPECT_EQ(text_preview(c.value), c.expected);
  }
  // Limit 7 keeps the six characters "alpha ", whose trailing space is dropped before the dots;
  // limit 8 keeps the seven characters "alpha b", cutting inside a word.
  EXPECT_EQ(text_preview(std::string("alpha beta gamma"), 7), "alpha...");
  EXPECT_EQ(text_preview(std::string("alpha beta gamma"), 8), "alpha b...");
}

TEST(ProcessedInputTest, AppliesOnlyTheRequestsOwnCleanup) {
  schemas::SpeechRequest request;
  request.input = "  Two  spaces\n\nand  lines [1] ";
  // Without cleanup options the text comes back byte for byte, with its double spaces, line breaks
  // and "[1]".
  EXPECT_EQ(processed_input(request), request.input);

  request.text_cleanup = schemas::SpeechTextCleanupRequest{};
  // This option is off by default, as the defaults payload test shows, so it is switched on to
  // have the "[1]" removed.
  request.text_cleanup->strip_reference_numbers = true;
  const std::string cleaned = processed_input(request);
  // Comparing with the cleanup function itself leaves its exact output to its own tests. The
  // inequality after it rules out that both calls merely return the input.
  EXPECT_EQ(cleaned, text_cleanup::apply_speech_text_cleanup(request.input, request.text_cleanup));
  EXPECT_NE(cleaned, request.input);
}

TEST(TtsAdapterForModelTest, ReturnsThatAdapterOrRefusesAnInactiveModel) {
  adapters::TTSAdapters adapters;
  const auto kokoro = std::make_shared<NamedAdapter>("kokoro");
  adapters["kokoro"] = kokoro;
  // Compares shared pointers, so the very object that was stored must come back.
  EXPECT_EQ(tts_adapter_for_model(adapters, "kokoro"), kokoro);

  // A model without an entry in the map raises an error rather than falling back to another
  // adapter. The error is marked retryable and has status 503, so a caller can tell it from a bad
  // request.
  const OndaraError error = engine_error_of([&] { tts_adapter_for_model(adapters, "voxcpm"); });
  EXPECT_EQ(error.code(), "speech_model_runtime_unavailable");
  EXPECT_EQ(error.message(), "Speech model 'voxcpm' is not active in the vezuv evezir runtime.");
  EXPECT_EQ(error.type(), "dependency_error");
  EXPECT_EQ(error.status_code(), 503);
  EXPECT_TRUE(error.retryable());
  EXPECT_EQ(error.suggestion(),
            "Refresh the vezuv evezir state and retry. Confirm the bundled MLX runtime is "
            "available, or restart the app.");
  EXPECT_EQ(error.fallback_capability(), "tts.speech");
}

TEST(VoiceDisplayNameTest, FallsBackToTheVoiceWithoutAKnownAsset) {
  test::publication_home();
  // An absent id, an empty one and one that matches no asset all lead to the same fallback, the
  // plain voice name, and none of them raises an error.
  for (const auto& asset_id : {std::optional<std::string>(), std::optional<std::string>(""),
                               std::optional<std::string>("voice_missing")}) {
    schemas::SpeechRequest request;
    request.voice = "af_heart";
    request.voice_asset_id = asset_id;
    EXPECT_EQ(voice_display_name(request), "af_heart");
  }
  const auto assets = voices::build_voice_assets(config::load_config());
  // The fallback checks above have run by now, so a configuration without voice assets skips just
  // the lookup of a real display name.
  if (assets.empty()) GTEST_SKIP() << "no voice asset in this configuration";
  schemas::SpeechRequest request;
  request.voice = "af_heart";
  request.voice_asset_id = assets.front()["id"].get<std::string>();
  EXPECT_EQ(voice_display_name(request), assets.front()["display_name"].get<std::string>());
}

// Result payloads.

schemas::SpeechRequest full_request() {
  // Gives the optional fields values of their own so that a dropped or swapped one shows up in a
  // comparison. The odd spacing of the input keeps it distinct from the processed text. The
  // cleanup options stay unset, and tests that need them add them.
  schemas::SpeechRequest request;
  request.model = "qwen3-tts";
  request.model_ref = "mlx-community/base";
  request.input = " Hello  there ";
  request.voice = "Ryan";
  request.voice_asset_id = "voice_1";
  request.response_format = "mp3";
  request.speed = 1.25;
  request.instructions = "Calm";
  request.language = "en";
  request.temperature = 0.7;
  request.top_p = 0.9;
  request.repetition_penalty = 1.1;
  request.steps = 12;
  request.cfg_scale = 2.0;
  request.pace = 0.5;
  request.exaggeration = 1.0;
  request.skip_history = true;
  request.persist_artifact = false;
  return request;
}

// Unset optional fields are written as null, but the cleanup options are left out altogether when
// unset. The display name and the processed text are passed in by the caller, not worked out here.
// Response format, history and persistence flags are not part of the echo.
TEST(SpeechRequestResultPayloadTest, EchoesTheRequestInFixedOrder) {
  schemas::SpeechRequest bare;
  bare.input = "Hi";
  EXPECT_EQ(speech_request_result_payload(bare, "default", "Hi").dump(),
            R"({"model":"qwen3-tts","model_ref":null,"voice":"default","voice_asset_id":null,)"
            R"("voice_display_name":"default","input":"Hi","processed_input":"Hi",)"
            R"("instructions":null,"speed":1.0,"language":null,"temperature":null,"top_p":null,)"
            R"("repetition_penalty":null,"steps":null,"cfg_scale":null,"pace":null,)"
            R"("exaggeration":null})");

  auto request = full_request();
  // The three values stand for normalize_spacing, fix_abbreviations and strip_reference_numbers in
  // that order, as the expected text below shows.
  request.text_cleanup = schemas::SpeechTextCleanupRequest{false, true, true};
  EXPECT_EQ(speech_request_result_payload(request, "Narrator", "Hello there").dump(),
            R"({"model":"qwen3-tts","model_ref":"mlx-community/base","voice":"Ryan",)"
            R"("voice_asset_id":"voice_1","voice_display_name":"Narrator",)"
            R"("input":" Hello  there ","processed_input":"Hello there","instructions":"Calm",)"
            R"("speed":1.25,"language":"en","temperature":0.7,"top_p":0.9,)"
            R"("repetition_penalty":1.1,"steps":12,"cfg_scale":2.0,"pace":0.5,)"
            R"("exaggeration":1.0,"text_cleanup":{"normalize_spacing":false,)"
            R"("fix_abbreviations":true,"strip_reference_numbers":true}})");
}

TEST(ArtifactResultPayloadTest, DescribesRecordsAndMaps) {
  artifacts::Artifact artifact;
  artifact.id = "art_0123456789abcdef0123456789abcdef";
  artifact.path = "/data/artifacts/a.wav";
  artifact.media_type = "audio/wav";
  artifact.size_bytes = 44;
  artifact.created_at = "2026-01-01T00:00:00+00:00";
  artifact.originating_job_id = "job_1";
  // The record's size_bytes appears under the shorter key "size", unset fields become null, and
  // the originating job id is not passed on.
  const ordered_json described = artifact_result_payload(artifact);
  EXPECT_EQ(described.dump(),
            R"({"id":"art_0123456789abcdef0123456789abcdef","path":"/data/artifacts/a.wav",)"
            R"("media_type":"audio/wav","size":44,"duration":null,"sample_rate":null,)"
            R"("created_at":"2026-01-01T00:00:00+00:00"})");
  // Describing an already described artifact changes nothing, so a map can go through this
  // function more than once on its way into a result.
  EXPECT_EQ(artifact_result_payload(described), described);

  // The short key decides as soon as it is present, even when it holds null: {"size": null,
  // "size_bytes": 10} gives a null size, whereas {"size_bytes": 10} alone gives 10. Unknown keys
  // such as "extra" are dropped and missing ones are filled with null.
  const struct {
    ordered_json map;
    const char* expected;
  } cases[] = {
      {ordered_json::object(),
       R"({"id":null,"path":null,"media_type":null,"size":null,"duration":null,)"
       R"("sample_rate":null,"created_at":null})"},
      {{{"size_bytes", 10}, {"duration_seconds", 1.5}, {"extra", 1}},
       R"({"id":null,"path":null,"media_type":null,"size":10,"duration":1.5,)"
       R"("sample_rate":null,"created_at":null})"},
      {{{"size", 5}, {"size_bytes", 10}, {"duration", 2.0}, {"duration_seconds", 3.0}},
       R"({"id":null,"path":null,"media_type":null,"size":5,"duration":2.0,)"
       R"("sample_rate":null,"created_at":null})"},
      {{{"size", nullptr}, {"size_bytes", 10}, {"path", nullptr}, {"sample_rate", 24000}},
       R"({"id":null,"path":null,"media_type":null,"size":null,"duration":null,)"
       R"("sample_rate":24000,"created_at":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(artifact_result_payload(c.map).dump(), c.expected);
}

// The whole stored result of a one-piece generation, member order included, with and without
// a request id and the history marker.
TEST(SingleGenerationResultTest, DescribesExactlyOneCompletedItem) {
  artifacts::Artifact artifact;
  artifact.id = "art_1";
  artifact.path = "/data/artifacts/a.mp3";
  artifact.media_type = "audio/mpeg";
  artifact.size_bytes = 44;
  artifact.created_at = "2026-01-01T00:00:05+00:00";
  // The same description is expected three times in the result: as the artifact, as the primary
  // artifact and inside the single item.
  const std::string described = artifact_result_payload(artifact).dump();

  // A missing request id is still written, as null. The history marker works the other way round:
  // it is the last key when set and is not written at all when false.
  const struct {
    std::optional<std::string> request_id;
    bool skip_history;
    const char* request_id_json;
    const char* tail;
  } cases[] = {
      {"req_1", false, R"("req_1")", ""},
      {std::nullopt, true, "null", R"(,"_skip_history":true)"},
  };
  for (const auto& c : cases) {
    schemas::SpeechRequest request = full_request();
    request.model = "kokoro";
    request.skip_history = c.skip_history;
    const std::string echo =
        speech_request_result_payload(request, "Narrator", "Hello there").dump();
    // The one item is complete by definition, so both of its times are taken from the creation
    // time of the artifact.
    const std::string item =
        R"({"id":"item_001","status":"completed","progress":100.0,"artifact":)" + described +
        R"(,"error":null,"started_at":"2026-01-01T00:00:05+00:00",)"
        R"("completed_at":"2026-01-01T00:00:05+00:00","request":)" +
        echo + R"(,"output_name":null,"metadata":null})";

    const ordered_json result =
        single_speech_generation_result_payload({.request_id = c.request_id,
                                                 .payload = request,
                                                 .artifact = artifact,
                                                 .voice_display_name = "Narrator",
                                                 .processed = "Hello there"});

    EXPECT_EQ(result.dump(),
              std::string(R"({"request_id":)") + c.request_id_json +
                  R"(,"kind":"speech_generation","artifact":)" + described +
                  R"(,"primary_artifact":)" + described +
                  R"(,"items_total":1,"items_completed":1,"items_failed":0,"items":[)" + item +
                  R"(],"execution_mode":"single","execution_reason":"single_speech_request",)"
                  R"("manifest_artifact":null,"merged_artifact":null,"zip_artifact":null,)"
                  R"("model":"kokoro","request":)" +
                  echo + c.tail + "}");
    // Progress must stay a floating point value, written as 100.0 and not 100.
    EXPECT_TRUE(result["items"][0]["progress"].is_number_float());
  }
}

TEST(PlaybackRangeTest, ClampsAndRoundsToSixDecimals) {
  const struct {
    double start, end;
    const char* expected;
  } cases[] = {
      {1.5, 3.25, R"({"start_seconds":1.5,"end_seconds":3.25,"duration_seconds":1.75})"},
      {2.0, 1.0, R"({"start_seconds":2.0,"end_seconds":1.0,"duration_seconds":0.0})"},
      {-1.0, 2.0, R"({"start_seconds":0.0,"end_seconds":2.0,"duration_seconds":3.0})"},
      {0.0, 1.0 / 3.0,
       R"({"start_seconds":0.0,"end_seconds":0.333333,"duration_seconds":0.333333})"},
      {0.0, 0.0000005, R"({"start_seconds":0.0,"end_seconds":0.0,"duration_seconds":0.0})"},
      {0.0, 2.0000015,
       R"({"start_seconds":0.0,"end_seconds":2.000002,"duration_seconds":2.000002})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech_segment_playback_range_payload(c.start, c.end).dump(), c.expected);
  }
}

TEST(SpeechErrorPayloadTest, EngineErrorsAreCopiedAndOtherFailuresHidden) {
  const auto full =
      std::make_exception_ptr(engine_error("voice_unavailable", "Voice 'x' is not available.", 400,
                                           false, "Pick another voice.", "tts.speech"));
  EXPECT_EQ(
      speech_error_payload(full).dump(),
      R"({"code":"voice_unavailable","message":"Voice 'x' is not available.",)"
      R"("type":"invalid_request_error","retryable":false,"suggestion":"Pick another voice.",)"
      R"("fallback_capability":"tts.speech"})");
  // An empty suggestion and an empty fallback capability are left out of the payload instead of
  // being written as empty strings.
  const auto bare = std::make_exception_ptr(engine_error("c", "m", 503, true, "", ""));
  EXPECT_EQ(speech_error_payload(bare).dump(),
            R"({"code":"c","message":"m","type":"server_error","retryable":true})");

  // The "%s" is a plain marker that the lambda below replaces in a copy of the text, so one
  // template serves for both error codes.
  const std::string hidden =
      R"({"code":"%s","message":"The sidecar hit an unexpected error while streaming.",)"
      R"("type":"api_error","retryable":true,"suggestion":"Check sidecar logs and retry."})";
  const auto with_code = [&](const std::string& code) {
    std::string text = hidden;
    return text.replace(text.find("%s"), 2, code);
  };
  // Two of these carry a file path in their message, which must not reach the payload. The thrown
  // integer covers exceptions that have no message at all because they are not derived from
  // std::exception.
  const std::exception_ptr others[] = {
      std::make_exception_ptr(std::runtime_error("/home/user/secret.db: disk I/O error")),
      std::make_exception_ptr(
          std::system_error(std::make_error_code(std::errc::io_error), "/home/user/secret.db")),
      std::make_exception_ptr(42),
  };
  for (const auto& other : others) {
    EXPECT_EQ(speech_error_payload(other).dump(), with_code("internal_error"));
    EXPECT_EQ(speech_error_payload(other, "speech_stream_failed").dump(),
              with_code("speech_stream_failed"));
  }
  // A null pointer means that nothing failed and becomes JSON null, not an error object.
  EXPECT_TRUE(speech_error_payload(nullptr).is_null());
}

// Auto-segmentation.

class StoredSettingsTest : public ::testing::Test {
 protected:
  // The speech defaults are shared by all tests in the process, so each test starts from the same
  // values: chunks of 200 characters, a 50 ms crossfade and normalization on. The home is set up
  // before the settings are stored.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    store(200, 50, true);
  }
  // Restores the values so that a test that stored others does not affect tests outside this
  // fixture.
  void TearDown() override { store(200, 50, true); }
  static void store(std::int64_t chunk, std::int64_t crossfade, bool normalize) {
    speech_defaults::set_speech_defaults(chunk, crossfade, normalize);
  }
};

using AutoSegmentTest = StoredSettingsTest;

// `count` sentences of 99 characters each ("Sentence 001 ... x.").
std::string sentences(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "Sentence %03d ", i);
    // The head "Sentence 001 " has 13 characters, so 85 letters bring it to 98 and the full stop
    // makes 99. Two sentences with a joining space take 199 characters, which fits a chunk of 200
    // but not one of 100. Several tests below rely on these lengths.
    std::string sentence = head + repeat("x", 98 - static_cast<int>(std::string(head).size()));
    text += (i > 1 ? " " : "") + sentence + ".";
  }
  return text;
}

TEST_F(AutoSegmentTest, OptionsFollowTheStoredSettingsAtEveryCall) {
  const auto defaults = default_auto_segment_options();
  EXPECT_EQ(defaults.max_chunk_characters, 200);
  EXPECT_EQ(defaults.crossfade_ms, 50);
  EXPECT_TRUE(defaults.normalize_audio);
  // The second call must see the new values, so the options may not be cached between calls.
  store(100, 0, false);
  const auto changed = default_auto_segment_options();
  EXPECT_EQ(changed.max_chunk_characters, 100);
  EXPECT_EQ(changed.crossfade_ms, 0);
  EXPECT_FALSE(changed.normalize_audio);
}

TEST_F(AutoSegmentTest, ShortOrBlankTextsStayOneRequest) {
  schemas::SpeechRequest request;
  request.input = "x";
  // The decision depends on the processed text, not on the request's input, which is just "x"
  // here. Two sentences are 199 characters long and still fit the stored chunk size of 200, so
  // even this longest case gives no segment request.
  for (const std::string& processed :
       std::vector<std::string>{"", " \n\t ", "One short sentence.", sentences(2)}) {
    EXPECT_FALSE(build_auto_segment_request(request, processed)) << processed;
  }
}

TEST_F(AutoSegmentTest, LongTextBecomesSegmentsWithRequestLevelSettings) {
  // With 100 characters per chunk, two sentences of 99 cannot share one, so three sentences give
  // exactly three items.
  store(100, 0, false);
  auto request = full_request();
  // The cleanup options are set here to show that they are not carried over. The text handed in is
  // already processed, and keeping the options would clean it a second time.
  request.text_cleanup = schemas::SpeechTextCleanupRequest{};
  const auto built = build_auto_segment_request(request, sentences(3));
  ASSERT_TRUE(built);
  ASSERT_EQ(built->items.size(), 3u);
  const char* ids[] = {"seg_001", "seg_002", "seg_003"};
  // Items carry just an id and their text. Voice, language and instructions stay on the request,
  // where they apply to all items alike.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& item = built->items[i];
    EXPECT_EQ(item.id, ids[i]);
    EXPECT_EQ(item.text.size(), 99u);
    // Searching backwards from position 0 can match just at the start, so this checks the prefix
    // and with it the order of the items.
    EXPECT_EQ(item.text.rfind("Sentence 00" + std::to_string(i + 1), 0), 0u);
    EXPECT_FALSE(item.voice || item.voice_asset_id || item.language || item.instructions);
    EXPECT_FALSE(item.speaker_id || item.output_name);
  }
  EXPECT_EQ(built->model, request.model);
  EXPECT_EQ(built->model_ref, request.model_ref);
  EXPECT_EQ(built->voice, request.voice);
  EXPECT_EQ(built->voice_asset_id, request.voice_asset_id);
  EXPECT_EQ(built->language, request.language);
  EXPECT_EQ(built->instructions, request.instructions);
  EXPECT_EQ(built->response_format, "mp3");
  EXPECT_EQ(built->speed, 1.25);
  EXPECT_EQ(built->steps, 12);
  EXPECT_EQ(built->exaggeration, 1.0);
  EXPECT_TRUE(built->skip_history);
  EXPECT_FALSE(built->text_cleanup);
  // The merged file is to be kept even though the original request has persist_artifact off, while
  // the single segments are not kept.
  EXPECT_TRUE(built->persist_artifact);
  EXPECT_FALSE(built->persist_segment_artifacts);
  EXPECT_FALSE(built->idempotency_key || built->reuse_job_id);
  EXPECT_TRUE(built->regenerate_item_ids.empty());
  // The listener should get one audio file, so merging is on while manifest and archive are off.
  // Crossfade and normalization come from the stored settings, here 0 and false.
  const auto& options = built->export_options;
  EXPECT_TRUE(options.create_merged_audio);
  EXPECT_FALSE(options.create_manifest);
  EXPECT_FALSE(options.create_zip);
  EXPECT_EQ(options.crossfade_ms, 0);
  EXPECT_FALSE(options.normalize_audio);
  // An automatically built request has to pass the same export check as one written by a client.
  EXPECT_NO_THROW(ensure_speech_segments_export_supported(*built));
}

TEST_F(AutoSegmentTest, MoreChunksThanASegmentRequestHoldsFailValidation) {
  store(100, 50, true);
  schemas::SpeechRequest request;
  request.input = "x";
  // Each sentence fills a chunk of its own at this setting, so the count of sentences equals the
  // count of items. 200 items are still accepted; one more is refused with an error instead of
  // being cut off.
  ASSERT_EQ(build_auto_segment_request(request, sentences(200))->items.size(), 200u);
  const OndaraError error =
      engine_error_of([&] { build_auto_segment_request(request, sentences(201)); });
  EXPECT_EQ(error.code(), "invalid_request");
  EXPECT_EQ(error.status_code(), 422);
}

TEST(ExportCheckTest, OnlyAZipArchiveIsRefused) {
  schemas::SpeechSegmentRequest request;
  // Merged audio and manifest are allowed in all four combinations. After the loops both are still
  // on, so the refusal below is caused by the archive flag alone.
  for (const bool merged : {false, true}) {
    for (const bool manifest : {false, true}) {
      request.export_options.create_merged_audio = merged;
      request.export_options.create_manifest = manifest;
      EXPECT_NO_THROW(ensure_speech_segments_export_supported(request));
    }
  }
  request.export_options.create_zip = true;
  const OndaraError error =
      engine_error_of([&] { ensure_speech_segments_export_supported(request); });
  EXPECT_EQ(error.code(), "unsupported_export_option");
  EXPECT_EQ(error.message(), "export.create_zip is not supported yet.");
  EXPECT_EQ(error.type(), "invalid_request_error");
  EXPECT_EQ(error.status_code(), 400);
  EXPECT_FALSE(error.retryable());
  EXPECT_EQ(error.suggestion(),
            "Set export.create_zip to false and use the merged audio or per-segment artifacts.");
  EXPECT_EQ(error.fallback_capability(), "tts.speech_segments");
}

// Thrown to cover an exception that is not a std::exception and so offers no message to log or
// show.
struct Unnamed {};

// The code and message of an engine error are meant for clients and are used as they are. Other
// failures yield one fixed text, whatever their type or message.
TEST(FallbackReasonTest, NamesTheEngineCodeOrGivesTheGenericOne) {
  const char* generic = "internal_error: Unexpected Ondara service error.";
  const struct {
    std::exception_ptr error;
    const char* expected;
  } cases[] = {
      {std::make_exception_ptr(engine_error("C", "M")), "C: M"},
      {std::make_exception_ptr(std::runtime_error("open /srv/m.bin failed")), generic},
      {std::make_exception_ptr(std::runtime_error("")), generic},
      {std::make_exception_ptr(std::invalid_argument("")), generic},
      {std::make_exception_ptr(Unnamed{}), generic},
  };
  // The capture has to exist before the calls, since the detail that is withheld from the reason
  // is expected in the log.
  const test::LogCapture log;
  for (const auto& c : cases) EXPECT_EQ(native_segments_fallback_reason(c.error), c.expected);
  EXPECT_TRUE(log.contains("open /srv/m.bin failed"));
}

// Segment items.

schemas::SpeechSegmentRequest segment_request() {
  // These are the request-level values that items fall back to. Skipping the history is switched
  // on so that the item test can show that it is not passed down. Items, cleanup options and
  // response format stay at their defaults.
  schemas::SpeechSegmentRequest request;
  request.model = "kokoro";
  request.voice = "af_heart";
  request.voice_asset_id = "voice_request";
  request.language = "en";
  request.instructions = "Warm";
  request.speed = 0.75;
  request.steps = 8;
  request.skip_history = true;
  request.persist_artifact = true;
  return request;
}

// An absent item value falls back to the request. An empty string is treated differently by field:
// an empty voice also falls back to "af_heart", but an empty asset id or empty instructions
// replace the request's value and stay empty. This lets an item switch off the request's voice
// asset.
TEST(SegmentItemPayloadTest, ItemOverridesFollowThePrecedenceRules) {
  auto segments = segment_request();
  const struct {
    std::optional<std::string> voice, asset, language, instructions;
    std::string expected_voice;
    std::optional<std::string> expected_asset, expected_language, expected_instructions;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "af_heart", "voice_request", "en",
       "Warm"},
      {"", "", "fr", "", "af_heart", "", "fr", ""},
      {"bm_lewis", "voice_item", "de", "Fast", "bm_lewis", "voice_item", "de", "Fast"},
  };
  for (const auto& c : cases) {
    schemas::SpeechSegmentItem item;
    item.text = "Item text";
    item.voice = c.voice;
    item.voice_asset_id = c.asset;
    item.language = c.language;
    item.instructions = c.instructions;
    const auto request = speech_segments_item_payload(segments, item);
    EXPECT_EQ(request.input, "Item text");
    EXPECT_EQ(request.voice, c.expected_voice);
    EXPECT_EQ(request.voice_asset_id, c.expected_asset);
    EXPECT_EQ(request.language, c.expected_language);
    EXPECT_EQ(request.instructions, c.expected_instructions);
    EXPECT_EQ(request.model, "kokoro");
    EXPECT_EQ(request.speed, 0.75);
    EXPECT_EQ(request.steps, 8);
    // The request skips the history, yet the item's own request does not carry that flag.
    EXPECT_FALSE(request.skip_history);
    EXPECT_TRUE(request.persist_artifact);
    EXPECT_FALSE(request.text_cleanup);
  }
  segments.text_cleanup = schemas::SpeechTextCleanupRequest{true, false, true};
  schemas::SpeechSegmentItem item;
  item.text = "x";
  // Cleanup options exist at request level and are copied to each item's request unchanged.
  EXPECT_EQ(speech_segments_item_payload(segments, item).text_cleanup, segments.text_cleanup);
  // The combined request is validated again, so an item with instructions of 1001 characters is
  // refused with status 422.
  item.instructions = repeat("i", 1001);
  EXPECT_EQ(engine_error_of([&] { speech_segments_item_payload(segments, item); }).status_code(),
            422);
}

TEST(SegmentDefaultsPayloadTest, FifteenKeysThenTheCleanupOptions) {
  auto segments = segment_request();
  // The closing brace is left off so that both checks can share this text, once ended directly and
  // once followed by the cleanup options.
  const std::string expected =
      R"({"model":"kokoro","model_ref":null,"voice":"af_heart","voice_asset_id":"voice_request",)"
      R"("language":"en","instructions":"Warm","response_format":"wav","speed":0.75,)"
      R"("temperature":null,"top_p":null,"repetition_penalty":null,"steps":8,"cfg_scale":null,)"
      R"("pace":null,"exaggeration":null)";
  EXPECT_EQ(speech_segments_defaults_payload(segments).dump(), expected + "}");
  // A default-constructed options object is written with its default values: spacing and
  // abbreviations on, reference numbers off.
  segments.text_cleanup = schemas::SpeechTextCleanupRequest{};
  EXPECT_EQ(speech_segments_defaults_payload(segments).dump(),
            expected + R"(,"text_cleanup":{"normalize_spacing":true,"fix_abbreviations":true,)"
                       R"("strip_reference_numbers":false}})");
}

// The item's own fields are recorded as given, with null where it set nothing, and "effective"
// holds what was really used after the fallback. Here the voice is null but effectively
// "af_heart", while the empty asset id overrides the request and appears as "" in both places. The
// entry takes its id from the argument, since the item has none.
TEST(SegmentManifestEntryTest, KeepsTheItemsOwnValuesBesideTheEffectiveOnes) {
  schemas::SpeechSegmentItem item;
  item.speaker_id = "narrator";
  item.text = "Line";
  item.voice_asset_id = "";
  item.output_name = "line.wav";
  item.metadata = {{"scene", 3}};
  EXPECT_EQ(speech_segments_item_manifest_payload(segment_request(), item, "item_004").dump(),
            R"({"id":"item_004","speaker_id":"narrator","text":"Line","voice":null,)"
            R"("voice_asset_id":"","language":null,"instructions":null,"output_name":"line.wav",)"
            R"("metadata":{"scene":3},"effective":{"voice":"af_heart","voice_asset_id":"",)"
            R"("language":"en","instructions":"Warm"}})");
}

// A status counts when it matches exactly, so "Completed" and a missing status fall into neither
// count. All items are considered failed when at least one failed and none completed; other states
// do not prevent this, as the third row shows. An empty list is not a failure.
TEST(SegmentCountersTest, CountExactStatusesOnly) {
  const ordered_json completed{{"status", "completed"}};
  const ordered_json failed{{"status", "failed"}};
  const ordered_json other{{"status", "Completed"}};
  const ordered_json none = ordered_json::object();
  const struct {
    std::vector<ordered_json> items;
    std::int64_t completed, failed;
    bool all_failed;
  } cases[] = {
      {{}, 0, 0, false},
      {{completed, failed, failed}, 1, 2, false},
      {{failed, other, none}, 0, 1, true},
      {{other, none}, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_segment_items(c.items, "completed"), c.completed);
    EXPECT_EQ(count_segment_items(c.items, "failed"), c.failed);
    EXPECT_EQ(segment_items_all_failed(c.items), c.all_failed);
  }
}

TEST(SegmentCountersTest, AllFailedErrorNamesTheItemCount) {
  // The number of items is passed in and shows up in the message; the error itself does not look
  // at any records.
  const OndaraError error = speech_segments_all_failed_error(3);
  EXPECT_EQ(error.code(), "speech_segments_all_items_failed");
  EXPECT_EQ(error.message(), "All 3 speech segments failed to generate.");
  EXPECT_EQ(error.type(), "server_error");
  EXPECT_EQ(error.status_code(), 500);
  EXPECT_TRUE(error.retryable());
  EXPECT_EQ(error.suggestion(),
            "Retry the generation, shorten the segment text, or switch to another TTS model.");
  EXPECT_EQ(error.fallback_capability(), "tts.speech_segments");
}

// The order is the artifact's duration, its duration_seconds, then segment_duration_seconds in the
// metadata. Null and text values are passed over, so "2.0" leads on to the metadata. Zero is a
// valid answer and differs from having none, and a boolean true counts as 1.0.
TEST(SegmentDurationTest, TakesTheFirstNumberOfArtifactThenMetadata) {
  const struct {
    ordered_json record;
    std::optional<double> expected;
  } cases[] = {
      {{{"artifact", {{"duration", 2.5}, {"duration_seconds", 3.0}}}}, 2.5},
      {{{"artifact", {{"duration", nullptr}, {"duration_seconds", 3}}}}, 3.0},
      {{{"artifact", nullptr}, {"metadata", {{"segment_duration_seconds", 1.25}}}}, 1.25},
      {{{"artifact", {{"duration", "2.0"}}}, {"metadata", {{"segment_duration_seconds", 0}}}}, 0.0},
      {{{"artifact", {{"duration", true}}}}, 1.0},
      {{{"artifact", {{"duration", "12"}}}, {"metadata", {{"segment_duration_seconds", "3"}}}},
       std::nullopt},
      {ordered_json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segment_item_duration_seconds(c.record), c.expected) << c.record.dump();
  }
}

// Segment timeline.

ordered_json timed(const ordered_json& id, double duration, const char* status = "completed") {
  // The smallest record that the timeline can place. The id is a JSON value and not a string so
  // that tests can also pass null.
  return {{"id", id}, {"status", status}, {"artifact", {{"duration", duration}}}};
}

std::string ranges(const std::map<std::string, ordered_json>& timeline) {
  std::string text;
  // The map iterates in order of ids, not of time. The ids in the cases are chosen so that both
  // orders agree.
  for (const auto& [id, range] : timeline) {
    text += id + "=" + json_text::format_double(range["start_seconds"].get<double>()) + "-" +
            json_text::format_double(range["end_seconds"].get<double>()) + " ";
  }
  return text;
}

TEST(SegmentTimelineTest, PlacesCompletedItemsWithTheCrossfadeLead) {
  // Each item starts at the end of the previous one less the crossfade: 2.0 - 0.05 = 1.95 for the
  // second item, which then ends at 4.95. A negative crossfade acts like zero. When the first item
  // lasts just 0.03 s, the lead shrinks to 0.03 and the second starts at 0.0; when the second
  // lasts 0.02 s, it starts at 0.98.
  const struct {
    std::vector<ordered_json> records;
    std::int64_t crossfade_ms;
    const char* expected;
  } cases[] = {
      {{timed("a", 2.0), timed("b", 3.0)}, 50, "a=0.0-2.0 b=1.95-4.95 "},
      {{timed("a", 2.0), timed("b", 3.0)}, 0, "a=0.0-2.0 b=2.0-5.0 "},
      {{timed("a", 2.0), timed("b", 3.0)}, -20, "a=0.0-2.0 b=2.0-5.0 "},
      // The lead is limited by the length placed so far and by the item itself.
      {{timed("a", 0.03), timed("b", 1.0)}, 50, "a=0.0-0.03 b=0.0-1.0 "},
      {{timed("a", 1.0), timed("b", 0.02)}, 50, "a=0.0-1.0 b=0.98-1.0 "},
      // Skipped items take no time.
      {{timed("a", 1.0),
        timed("f", 5.0, "failed"),
        timed("z", 0.0),
        timed("n", -1.0),
        timed(nullptr, 4.0),
        timed("", 4.0),
        {{"id", "m"}, {"status", "completed"}},
        timed("b", 1.0)},
       0,
       "a=0.0-1.0 b=1.0-2.0 "},
      // A later item of the same id replaces the earlier range.
      {{timed("a", 1.0), timed("a", 2.0)}, 0, "a=1.0-3.0 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ranges(build_segment_timeline(c.records, c.crossfade_ms)), c.expected);
  }
}

TEST(SegmentTimelineTest, ResultItemsGetTheirRangeAndOptionallyLoseArtifacts) {
  // Two records share an id on purpose. The first occupies 0.0 to 1.0 and the second 1.0 to 3.0,
  // but ranges are looked up by id, so both items end up with the later one.
  const std::vector<ordered_json> records{timed("a", 1.0), timed("a", 2.0),
                                          timed("f", 1.0, "failed")};
  const auto with = speech_segments_result_items_with_timeline(records, 0, true);
  const auto without = speech_segments_result_items_with_timeline(records, 0, false);
  ASSERT_EQ(with.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(with[i]["playback_range"].dump(),
              R"({"start_seconds":1.0,"end_seconds":3.0,"duration_seconds":2.0})");
    EXPECT_EQ(with[i]["artifact"], records[i]["artifact"]);
    EXPECT_TRUE(without[i]["artifact"].is_null());
  }
  // An item that was not placed on the timeline still gets the key, with null as its value.
  EXPECT_TRUE(with[2]["playback_range"].is_null());
  // The range is appended as the last key, which matters because the order is part of the stored
  // result.
  EXPECT_EQ(with[0].back(), with[0]["playback_range"]);
  // The function works on copies; the caller's records stay as they were.
  EXPECT_FALSE(records[0].contains("playback_range"));
}

// Segment results.

class SegmentResultTest : public StoredSettingsTest {
 protected:
  // Fills in the arguments that these tests have in common. No list for deferred files is given,
  // so files are registered at once, and the fixed execution mode and reason reappear in the
  // manifest that is compared byte for byte below.
  ordered_json build(const schemas::SpeechSegmentRequest& payload,
                     const std::vector<ordered_json>& records, bool persist = true,
                     const std::map<std::string, std::string>* audio = nullptr) {
    return build_speech_segments_result_payload({
        .job_id = "job_1",
        .request_id = "req_1",
        .payload = payload,
        .item_results = records,
        .execution_mode = "serial_fallback",
        .execution_reason = "adapter_native_segments_unavailable",
        .persist_artifact = persist,
        .item_audio = audio,
    });
  }

  // The items have text but no id, so they are known by position, as "item_001" and so on. Export
  // options keep their defaults, which ask for a manifest but no merged audio.
  static schemas::SpeechSegmentRequest items_request(int count) {
    schemas::SpeechSegmentRequest request;
    for (int i = 0; i < count; ++i) {
      schemas::SpeechSegmentItem item;
      item.text = "Item " + std::to_string(i + 1);
      request.items.push_back(item);
    }
    return request;
  }
};

TEST_F(SegmentResultTest, ItemResultHoldsElevenKeysAndACopiedRequest) {
  auto segments = segment_request();
  schemas::SpeechSegmentItem item;
  item.speaker_id = "narrator";
  item.text = "  Hello ";
  item.output_name = "hello.wav";
  item.metadata = {{"take", 1}};
  const auto request = speech_segments_item_payload(segments, item);
  // The item has failed, yet its progress is 100.0, because progress tells how far the work went
  // and not whether it succeeded. The artifact map passes through the common description, which
  // renames size_bytes to size, and the path in the exception message is replaced by the general
  // text. The asset id "voice_request" leads to the plain voice as display name.
  const ordered_json record = speech_segments_item_result_payload({
      .item = item,
      .item_payload = request,
      .item_id = "item_001",
      .status = "failed",
      .artifact = {{"id", "art_1"}, {"size_bytes", 9}, {"path", "/x.wav"}},
      .error = std::make_exception_ptr(std::runtime_error("/private/path")),
      .started_at = "2026-01-01T00:00:00+00:00",
      .completed_at = std::nullopt,
  });
  EXPECT_EQ(
      record.dump(),
      R"({"id":"item_001","speaker_id":"narrator","status":"failed","progress":100.0,)"
      R"("artifact":{"id":"art_1","path":"/x.wav","media_type":null,"size":9,"duration":null,)"
      R"("sample_rate":null,"created_at":null},"error":{"code":"internal_error",)"
      R"("message":"The sidecar hit an unexpected error while streaming.","type":"api_error",)"
      R"("retryable":true,"suggestion":"Check sidecar logs and retry."},)"
      R"("started_at":"2026-01-01T00:00:00+00:00","completed_at":null,)"
      R"("request":{"model":"kokoro","model_ref":null,"voice":"af_heart",)"
      R"("voice_asset_id":"voice_request","voice_display_name":"af_heart","input":"  Hello ",)"
      R"("processed_input":"  Hello ","instructions":"Warm","speed":0.75,"language":"en",)"
      R"("temperature":null,"top_p":null,"repetition_penalty":null,"steps":8,"cfg_scale":null,)"
      R"("pace":null,"exaggeration":null},"output_name":"hello.wav","metadata":{"take":1}})");
}

TEST_F(SegmentResultTest, CountsAndKeysWithoutStoredFiles) {
  auto request = items_request(3);
  request.export_options.create_merged_audio = true;
  // Just the boolean true marks an item as reused; the number 1 and the text "true" do not, so the
  // count is one. The queued item is part of the total but neither completed nor failed.
  const std::vector<ordered_json> records{
      {{"id", "item_001"}, {"status", "completed"}, {"reused", true}},
      {{"id", "item_002"}, {"status", "failed"}, {"reused", 1}},
      {{"id", "item_003"}, {"status", "queued"}, {"reused", "true"}},
  };
  for (const bool skip_history : {false, true}) {
    request.skip_history = skip_history;
    test::LogCapture log;
    // Without persistence neither audio nor manifest is written, although the request asks for
    // both, and no summary is logged.
    const ordered_json result = build(request, records, false);
    EXPECT_EQ(log.messages().size(), 0u);
    std::string head =
        R"({"request_id":"req_1","kind":"speech_generation","primary_artifact":null,)"
        R"("artifact":null,"items_total":3,"items_completed":1,"items_failed":1,)"
        R"("items_reused":1,"delivery_ready":false,)"
        R"("segment_artifacts_persistent":false,"items":)";
    EXPECT_EQ(result.dump().substr(0, head.size()), head);
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    // The tail is one key longer when the history is skipped, which pins the marker to the very
    // end and shows that it is missing otherwise.
    std::vector<std::string> tail(keys.end() - (skip_history ? 7 : 6), keys.end());
    std::vector<std::string> expected{
        "items",           "execution_mode", "execution_reason", "manifest_artifact",
        "merged_artifact", "zip_artifact"};
    if (skip_history) expected.push_back("_skip_history");
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(result["manifest_artifact"].is_null());
    EXPECT_TRUE(result["zip_artifact"].is_null());
    EXPECT_EQ(result["items"].size(), 3u);
  }
  EXPECT_TRUE(test::files_below(test::publication_home().artifact_dir()).empty());
}

// The builder expects exactly one record per item. One record too few or one too many is treated
// as an internal fault and raises an error before any file is written.
TEST_F(SegmentResultTest, RecordsThatDoNotMatchTheItemsAreAnInternalError) {
  const auto request = items_request(2);
  const std::vector<ordered_json> one{{{"id", "item_001"}, {"status", "completed"}}};
  const std::vector<ordered_json> three(3, one[0]);
  const fs::path trace = test::publication_home().root() / "finalize-trace.jsonl";
  // The spans are counted exactly at the end, so lines left from an earlier run would spoil the
  // result.
  fs::remove(trace);
  // Redirects the performance trace to a file of this test without touching the real environment.
  // The path is captured by value because the lookup is stored and called later. Other variable
  // names read as unset.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace.string();
      });
  for (const auto* records : {&one, &three}) {
    const OndaraError error = engine_error_of([&] { build(request, *records); });
    EXPECT_EQ(error.code(), "internal_error");
    EXPECT_EQ(error.status_code(), 500);
    EXPECT_EQ(error.message(), "Unexpected Ondara service error.");
  }
  // The lookup is global, so it is cleared once the calls are done and before the trace is read;
  // otherwise later tests would go on writing to this file.
  performance::detail::set_environment_lookup({});
  EXPECT_TRUE(test::files_below(test::publication_home().artifact_dir()).empty());

  // Each failed call leaves a "finalize" span of its job naming the failure's own type.
  std::vector<std::string> spans;
  std::ifstream in(trace);
  // The trace holds one JSON object per line. Spans of other names may appear in it and are
  // skipped.
  for (std::string line; std::getline(in, line);) {
    const auto record = ordered_json::parse(line);
    if (record.at("name") != "finalize") continue;
    spans.push_back(record.at("job_id").get<std::string>() + " " +
                    record.at("status").get<std::string>() + " " +
                    record.at("error_type").get<std::string>());
  }
  // Closed before removal, since some platforms refuse to delete an open file.
  in.close();
  fs::remove(trace);
  EXPECT_EQ(spans, std::vector<std::string>(2, "job_1 error OndaraError"));
}

TEST_F(SegmentResultTest, ManifestBytesAreSortedIndentedAscii) {
  auto request = segment_request();
  // Clearing these fields makes null values appear both in the defaults and in the effective
  // values of the items.
  request.voice_asset_id.reset();
  request.instructions.reset();
  request.steps.reset();
  request.speed = 1.0;
  request.skip_history = false;
  schemas::SpeechSegmentItem first;
  first.id = "intro";
  first.text = "Caf\u00e9 \u2615 \U0001F600\x7f";
  // The keys are out of order at both levels to show that sorting reaches into nested metadata.
  // The small number must come out as 1e-05, and the empty list and object stay on one line.
  first.metadata = ordered_json::parse(R"({"b": 1, "a": {"z": 0.00001, "y": [], "x": {}}})");
  // This item has no id, so the manifest names it "item_002" after its position, and the record
  // below has to use the same id to be matched.
  schemas::SpeechSegmentItem second;
  second.speaker_id = "narrator";
  second.text = "Two";
  second.voice = "bm_lewis";
  request.items = {first, second};
  const std::vector<ordered_json> records{
      {{"id", "intro"},
       {"status", "completed"},
       {"artifact", {{"id", "art_1"}, {"path", "/gone/1.wav"}, {"duration", 2.0}}}},
      {{"id", "item_002"}, {"status", "failed"}, {"artifact", nullptr}},
  };

  const ordered_json result = build(request, records);

  const ordered_json& manifest = result["manifest_artifact"];
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest["media_type"], "application/vnd.ondara.speech-segments+json");
  // The manifest is not just a file: it has a row in the artifact store that leads back to the
  // job.
  EXPECT_TRUE(test::has_artifact_row(manifest["id"]));
  const fs::path path = manifest["path"].get<std::string>();
  EXPECT_EQ(path.extension(), ".json");
  EXPECT_EQ(persistence::get_default_state_store().get_artifact(manifest["id"])->originating_job_id,
            "job_1");
  // Compares the whole file, so indentation, key order and the missing line break at the end are
  // all fixed.
  EXPECT_EQ(files::read_file(path), R"({
  "defaults": {
    "cfg_scale": null,
    "exaggeration": null,
    "instructions": null,
    "language": "en",
    "model": "kokoro",
    "model_ref": null,
    "pace": null,
    "repetition_penalty": null,
    "response_format": "wav",
    "speed": 1.0,
    "steps": null,
    "temperature": null,
    "top_p": null,
    "voice": "af_heart",
    "voice_asset_id": null
  },
  "execution": {
    "mode": "serial_fallback",
    "reason": "adapter_native_segments_unavailable"
  },
  "export": {
    "create_merged_audio": false,
    "crossfade_ms": 50,
    "merged_artifact": null,
    "normalize_audio": true
  },
  "items": [
    {
      "effective": {
        "instructions": null,
        "language": "en",
        "voice": "af_heart",
        "voice_asset_id": null
      },
      "id": "intro",
      "instructions": null,
      "language": null,
      "metadata": {
        "a": {
          "x": {},
          "y": [],
          "z": 1e-05
        },
        "b": 1
      },
      "output_name": null,
      "result": {
        "artifact": null,
        "id": "intro",
        "playback_range": {
          "duration_seconds": 2.0,
          "end_seconds": 2.0,
          "start_seconds": 0.0
        },
        "status": "completed"
      },
      "speaker_id": null,
      "text": "Caf\u00e9 \u2615 \ud83d\ude00\u007f",
      "voice": null,
      "voice_asset_id": null
    },
    {
      "effective": {
        "instructions": null,
        "language": "en",
        "voice": "bm_lewis",
        "voice_asset_id": null
      },
      "id": "item_002",
      "instructions": null,
      "language": null,
      "metadata": {},
      "output_name": null,
      "result": {
        "artifact": null,
        "id": "item_002",
        "playback_range": null,
        "status": "failed"
      },
      "speaker_id": "narrator",
      "text": "Two",
      "voice": "bm_lewis",
      "voice_asset_id": null
    }
  ],
  "job_id": "job_1",
  "kind": "speech_segments",
  "request_id": "req_1",
  "schema_version": "ondara.speech_segments.v1"
})");
  // The returned items keep their artifacts; the manifest's do not (segments not kept).
  EXPECT_EQ(result["items"][0]["artifact"], records[0]["artifact"]);
  EXPECT_TRUE(result["merged_artifact"].is_null());
}

TEST_F(SegmentResultTest, ManifestListsUnnamedItemsByPositionAndKeptArtifacts) {
  auto request = items_request(12);
  // Keeping the segments makes the manifest list their artifacts; in the test before this one they
  // are null.
  request.persist_segment_artifacts = true;
  std::vector<ordered_json> records;
  for (int i = 1; i <= 12; ++i) {
    // Just the last record carries the id that its position would give, so the manifest entry
    // finds its artifact and range by that id. The other records still take up time.
    records.push_back({{"id", i == 12 ? "item_012" : "x" + std::to_string(i)},
                       {"status", "completed"},
                       {"artifact", {{"id", "art_" + std::to_string(i)}, {"duration", 1.0}}}});
  }
  const ordered_json result = build(request, records);
  const auto manifest =
      ordered_json::parse(files::read_file(result["manifest_artifact"]["path"].get<std::string>()));
  EXPECT_EQ(manifest["items"][11]["id"], "item_012");
  EXPECT_EQ(manifest["items"][11]["result"]["artifact"]["id"], "art_12");
  // Each of the eleven items before it lasts 1 s and overlaps the next by 50 ms, so the twelfth
  // starts at 11 × 0.95 = 10.45.
  EXPECT_EQ(manifest["items"][11]["result"]["playback_range"]["start_seconds"], 10.45);
}

TEST_F(SegmentResultTest, MergesCompletedAudioFromMemoryOrFileAndReportsMissingFiles) {
  auto request = items_request(4);
  request.export_options.create_merged_audio = true;
  request.export_options.create_manifest = false;
  const fs::path on_disk = test::publication_home().root() / "segment_b.wav";
  files::atomic_write(on_disk, test::pcm_wav(2400, 24000));
  const fs::path gone = test::publication_home().root() / "segment_gone.wav";
  // Audio held in memory is preferred over the path in the record, which is why the first record
  // can name a file that does not exist.
  const std::map<std::string, std::string> audio{{"a", test::pcm_wav(2400, 24000)}};
  // The four records cover audio in memory, audio on disk, a completed item whose file is gone,
  // and a failed item whose file exists but must not be merged.
  const std::vector<ordered_json> records{
      {{"id", "a"}, {"status", "completed"}, {"artifact", {{"path", "/not/read.wav"}}}},
      {{"id", "b"}, {"status", "completed"}, {"artifact", {{"path", on_disk.string()}}}},
      {{"id", "c"}, {"status", "completed"}, {"artifact", {{"path", gone.string()}}}},
      {{"id", "d"}, {"status", "failed"}, {"artifact", {{"path", on_disk.string()}}}},
  };
  // Created before the build so that both of its log lines are caught.
  test::LogCapture log;

  const ordered_json result = build(request, records, true, &audio);

  const ordered_json& merged = result["merged_artifact"];
  ASSERT_TRUE(merged.is_object());
  // When audio was merged, it is also the main artifact of the result under both older and newer
  // key.
  EXPECT_EQ(result["primary_artifact"], merged);
  EXPECT_EQ(result["artifact"], merged);
  EXPECT_EQ(merged["media_type"], "audio/wav");
  EXPECT_TRUE(test::has_artifact_row(merged["id"]));
  // 2400 + 2400 frames less the 50 ms (1200 frame) crossfade.
  EXPECT_EQ(merged["duration"], 0.15);
  const std::string wav = files::read_file(merged["path"].get<std::string>());
  // An offset of 44 means that the samples follow directly after the plain RIFF header, with no
  // extra chunks in between.
  EXPECT_EQ(support::read_wav_header(wav).data_offset, 44u);
  EXPECT_TRUE(result["manifest_artifact"].is_null());
  EXPECT_TRUE(
      log.contains("speech_segments.build_result job_id=job_1 total=4 "
                   "completed_segments=2 merged_created=yes merged_path=" +
                   merged["path"].get<std::string>() + " missing_segment_paths=1"));
  EXPECT_TRUE(
      log.contains("speech_segments.build_result.missing_inputs job_id=job_1 "
                   "missing_paths=[\"" +
                   gone.string() + "\"]"));
}

TEST_F(SegmentResultTest, DeferredFilesAreListedInsteadOfRegistered) {
  auto request = items_request(1);
  request.export_options.create_merged_audio = true;
  // The audio comes from memory, so the record's artifact can be an empty object without a path.
  const std::map<std::string, std::string> audio{{"a", test::pcm_wav(240, 24000)}};
  const std::vector<ordered_json> records{
      {{"id", "a"}, {"status", "completed"}, {"artifact", ordered_json::object()}}};
  // With this list given, the builder writes the files but leaves their registration to the
  // caller, who can then decide when they become visible in the store.
  speech_piece_delivery::PreparedArtifacts prepared;

  const ordered_json result = build_speech_segments_result_payload({
      .job_id = "job_2",
      .request_id = std::nullopt,
      .payload = request,
      .item_results = records,
      .execution_mode = "native_segments",
      .execution_reason = "",
      .persist_artifact = true,
      .item_audio = &audio,
      .deferred = &prepared,
  });

  // The merged audio is prepared first and the manifest second. The result already refers to both
  // by id, so the caller must register exactly these entries for the references to resolve.
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(result["merged_artifact"]["id"], prepared[0].id);
  EXPECT_EQ(result["manifest_artifact"]["id"], prepared[1].id);
  for (const auto& artifact : prepared) {
    EXPECT_TRUE(fs::exists(artifact.path));
    EXPECT_FALSE(test::has_artifact_row(artifact.id));
    EXPECT_EQ(artifact.originating_job_id, "job_2");
  }
  // 240 frames at 24000 per second last 0.01 s.
  EXPECT_EQ(prepared[0].duration_seconds, 0.01);
  // This test never registers the files, so it hands them over to be discarded instead of leaving
  // them behind.
  speech_piece_delivery::discard_unregistered(prepared);
}

TEST_F(SegmentResultTest, NoCompletedAudioMergesNothing) {
  auto request = items_request(1);
  request.export_options.create_merged_audio = true;
  request.export_options.create_manifest = false;
  // The only item has failed, so there is nothing to merge although merging was asked for.
  const std::vector<ordered_json> records{{{"id", "a"}, {"status", "failed"}}};
  test::LogCapture log;
  const ordered_json result = build(request, records);
  EXPECT_TRUE(result["merged_artifact"].is_null());
  // Unlike a build without persistence, this one still logs its summary, with "-" in place of a
  // path. Nothing counts as missing, because a failed item is not expected to have audio.
  EXPECT_TRUE(
      log.contains("speech_segments.build_result job_id=job_1 total=1 "
                   "completed_segments=0 merged_created=no merged_path=- "
                   "missing_segment_paths=0"));
  EXPECT_TRUE(test::files_below(test::publication_home().artifact_dir()).empty());
}

}  // namespace
}  // namespace ondara::sidecar::speech_common
