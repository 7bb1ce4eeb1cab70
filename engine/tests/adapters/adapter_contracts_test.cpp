// The engine adapter contracts: WAVE measurement, merging of timing origins, the request and
// result records, the optional speech operations, the pull stream behind generate_stream and the
// values of an engine's event line.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/stream.hpp"

namespace ondara::sidecar::adapters {
namespace {

// ---- WAVE files built chunk by chunk ----

std::string le(std::uint64_t value, int bytes) {
  // Lowest byte first, the order RIFF uses for its numbers: le(16000, 4) gives 80 3E 00 00. Bits
  // above the requested byte count are dropped.
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A chunk whose header declares `declared` bytes (default: the data's length), padded to an
// even length when `pad` is set.
std::string riff_chunk(const std::string& id, const std::string& data,
                       std::optional<std::uint32_t> declared = std::nullopt, bool pad = true) {
  // The declared size goes into the header as given, even when it disagrees with the data. The pad
  // byte depends on the real data length and is not counted: "abc" is declared as 3 bytes but
  // takes up 4.
  std::string out = id + le(declared.value_or(static_cast<std::uint32_t>(data.size())), 4) + data;
  if (pad && data.size() % 2 == 1) out.push_back('\0');
  return out;
}

std::string fmt_fields(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits) {
  // Bytes of one frame across all channels, with the sample size rounded up to whole bytes. One
  // channel of 12 bits gives (12 + 7) / 8 = 2 bytes, and two channels of 24 bits give 6.
  const std::uint32_t block = channels * ((bits + 7U) / 8U);
  return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) +
         le(bits, 2);
}

std::string fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::uint16_t tag = 1) {
  return riff_chunk("fmt ", fmt_fields(tag, channels, rate, bits));
}

// The extensible "fmt " chunk (40 bytes) whose sub-format GUID starts with `sub_format`.
std::string extensible_fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t sub_format) {
  // The length must be passed because the literal starts with a zero byte; without it the string
  // would be empty. These 14 bytes complete the 16-byte GUID after the two bytes of `sub_format`.
  const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  // The 16 basic bytes are followed by the extension's size field and its 22 bytes: 2 for the
  // valid bits, 4 for the channel mask and 16 for the GUID. Together that makes 16 + 2 + 22 = 40.
  return riff_chunk("fmt ", fmt_fields(0xFFFE, channels, rate, 16) + le(22, 2) + le(16, 2) +
                                le(0x3F, 4) + le(sub_format, 2) + guid_tail);
}

// Declared and present sizes are separate, so a case can claim a second of audio while holding
// only a few bytes. Unlike riff_chunk, this adds no pad byte.
std::string data_chunk(std::uint32_t declared, std::size_t present) {
  return "data" + le(declared, 4) + std::string(present, '\x01');
}

// A RIFF file of `body` chunks; `declared` overrides the RIFF size.
std::string riff(const std::string& body, std::optional<std::uint32_t> declared = std::nullopt,
                 const std::string& form = "WAVE") {
  // The default size counts the form type's four bytes and the body, but not the eight bytes of
  // "RIFF" and the size field itself.
  return "RIFF" + le(declared.value_or(static_cast<std::uint32_t>(4 + body.size())), 4) + form +
         body;
}

std::string mono16(std::uint32_t data_bytes) {
  return riff(fmt(1, 16000, 16) + data_chunk(data_bytes, data_bytes));
}

// The expected time is the declared data size divided by the frame size, rounded down to whole
// frames, then divided by the rate. Stereo 24 bit: 288000 / 6 = 48000 frames, one second at 48
// kHz. The partial frame case: 32001 / 2 leaves 16000 whole frames, so still exactly one second.
// The bytes really present do not matter.
TEST(WavDurationTest, MeasuresDeclaredFramesOverFrameRate) {
  const struct {
    const char* name;
    std::string audio;
    double seconds;
  } cases[] = {
      {"mono 16 bit, 32000 bytes at 16 kHz", mono16(32000), 1.0},
      {"empty data chunk", mono16(0), 0.0},
      {"stereo 24 bit at 48 kHz", riff(fmt(2, 48000, 24) + data_chunk(288000, 16)), 1.0},
      {"12 bits take two bytes", riff(fmt(1, 8000, 12) + data_chunk(4000, 4)), 0.25},
      {"8 bit", riff(fmt(1, 8000, 8) + data_chunk(2000, 2)), 0.25},
      {"partial frame not counted", riff(fmt(1, 16000, 16) + data_chunk(32001, 2)), 1.0},
      {"truncated data keeps its declared size", riff(fmt(1, 16000, 16) + data_chunk(16000, 10)),
       0.5},
      {"odd LIST chunk skipped with its pad byte",
       riff(fmt(1, 16000, 16) + riff_chunk("LIST", "abc") + data_chunk(32000, 4)), 1.0},
      {"unknown chunk before fmt",
       riff(riff_chunk("junk", "xyzw") + fmt(1, 16000, 16) + data_chunk(32000, 4)), 1.0},
      {"fmt with extension bytes",
       riff(riff_chunk("fmt ", fmt_fields(1, 1, 16000, 16) + le(0, 2)) + data_chunk(16000, 0)),
       0.5},
      {"odd fmt size skips its pad byte",
       riff(riff_chunk("fmt ", fmt_fields(1, 1, 16000, 16) + "x") + data_chunk(16000, 0)), 0.5},
      {"bytes after the RIFF chunk ignored", mono16(32000) + "trailing", 1.0},
      {"extensible header of integer PCM, six channels at 48 kHz",
       riff(extensible_fmt(6, 48000, 1) + data_chunk(576000, 12)), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(wav_duration(c.audio), c.seconds);
  }
}

// A data chunk may promise more than the file holds, as the duration cases show, but another chunk
// that runs past the RIFF chunk is refused. In the last case the RIFF size of 4 + 24 covers the
// form type and the "fmt " chunk (8 + 16 bytes), so the RIFF chunk ends just where the data chunk
// begins.
TEST(WavDurationTest, RejectsWhatIsNotIntegerPcmWave) {
  const std::string pcm = fmt(1, 16000, 16);
  // The MP3 case passes its length of 10 explicitly because its header contains zero bytes, at
  // which a plain literal would be cut off.
  const struct {
    const char* name;
    std::string audio;
  } cases[] = {
      {"empty", ""},
      {"shorter than a chunk header", "RIFF\x04\0\0"},
      {"MP3 bytes", std::string("ID3\x04\0\0\0\0\0\x21", 10) + std::string(64, '\xFF')},
      {"big-endian RIFX", "RIFX" + mono16(32000).substr(4)},
      {"form type not WAVE", riff(pcm + data_chunk(32000, 4), std::nullopt, "AVI ")},
      {"RIFF chunk too short for its form type", "RIFF" + le(2, 4) + "WA"},
      {"floating-point samples (tag 3)", riff(fmt(1, 16000, 32, 3) + data_chunk(64000, 4))},
      {"extensible format tag cut short", riff(fmt(1, 16000, 16, 0xFFFE) + data_chunk(32000, 4))},
      {"extensible header of floating-point samples",
       riff(extensible_fmt(2, 96000, 3) + data_chunk(32000, 4))},
      {"data before fmt", riff(data_chunk(32000, 4) + pcm)},
      {"no data chunk", riff(pcm)},
      {"no fmt chunk", riff(riff_chunk("LIST", "info") + data_chunk(32000, 4))},
      {"fmt too short",
       riff(riff_chunk("fmt ", fmt_fields(1, 1, 16000, 16).substr(0, 12)) + data_chunk(32000, 4))},
      {"fmt without bits per sample",
       riff(riff_chunk("fmt ", fmt_fields(1, 1, 16000, 16).substr(0, 14)) + data_chunk(32000, 4))},
      {"zero bits per sample", riff(fmt(1, 16000, 0) + data_chunk(32000, 4))},
      {"zero channels", riff(fmt(0, 16000, 16) + data_chunk(32000, 4))},
      {"zero frame rate", riff(fmt(1, 0, 16) + data_chunk(32000, 4))},
      {"chunk runs past the RIFF chunk",
       riff(pcm + riff_chunk("LIST", "info", 4000) + data_chunk(32000, 4))},
      {"data beyond the declared RIFF size", riff(pcm + data_chunk(32000, 4), 4 + 24)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error is caught by hand because its fields are compared one by one. An exception of
    // another type is not caught here and fails the test.
    try {
      wav_duration(c.audio);
      // Reached only when a duration was returned. The failure is recorded without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "invalid_audio");
      EXPECT_EQ(error.message(), "Audio input must be a valid supported audio file.");
      EXPECT_EQ(error.type(), "invalid_request_error");
      EXPECT_EQ(error.status_code(), 400);
      EXPECT_FALSE(error.retryable());
      EXPECT_EQ(error.suggestion(), "Use WAV, MP3, M4A, AAC, FLAC, AIFF, or OGG/Opus audio.");
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
      // The reading failure rides along as the cause.
      EXPECT_THROW(std::rethrow_if_nested(error), std::runtime_error);
    }
  }
}

// ---- timing origins ----

TEST(TimingOriginTest, MergesThePartsOfAnItem) {
  constexpr auto model = TimingOrigin::model;
  constexpr auto estimated = TimingOrigin::estimated;
  constexpr auto mixed = TimingOrigin::mixed;
  using Origins = std::vector<std::optional<TimingOrigin>>;
  // Equal parts keep their origin, and model beside estimated becomes mixed. An absent part makes
  // the result absent when it stands alone or beside model, but not beside estimated or mixed:
  // {model, absent} gives absent, while {estimated, absent} gives mixed, since some estimation is
  // already certain.
  const struct {
    Origins parts;
    std::optional<TimingOrigin> merged;
  } cases[] = {
      {{}, std::nullopt},
      {{model, model}, model},
      {{estimated}, estimated},
      {{estimated, estimated}, estimated},
      {{model, estimated}, mixed},
      {{mixed}, mixed},
      {{model, mixed}, mixed},
      {{estimated, std::nullopt}, mixed},
      {{std::nullopt, mixed}, mixed},
      {{model, std::nullopt}, std::nullopt},
      {{std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The trace shows only the number of parts, which several cases share, so a failing case has
    // to be told apart by the values that EXPECT_EQ prints.
    SCOPED_TRACE(testing::PrintToString(c.parts.size()));
    EXPECT_EQ(merge_timing_origins(c.parts), c.merged);
  }
  // The origins can also be written as a braced list in the call itself, without naming a vector
  // of optionals.
  EXPECT_EQ(merge_timing_origins({model, estimated}), mixed);
}

TEST(TimingOriginTest, MergesTheOriginsOfUnitsReadOnce) {
  const std::vector<TranscriptSegment> units = {
      TranscriptSegment(0, 0.0, 0.4, "Hello", {.timing_origin = TimingOrigin::model}),
      TranscriptSegment(1, 0.4, 0.9, "world", {.timing_origin = TimingOrigin::estimated}),
  };
  int reads = 0;
  // The view is lazy and runs the lambda at each dereference. A merge that walked the range twice,
  // or dereferenced a unit again to compare it, would push `reads` above the two units.
  auto origins = units | std::views::transform([&reads](const TranscriptSegment& unit) {
                   ++reads;
                   return unit.timing_origin;
                 });
  EXPECT_EQ(merge_timing_origins(origins), TimingOrigin::mixed);
  EXPECT_EQ(reads, 2);
}

TEST(TimingOriginTest, TextFormIsExactlyOneOfThreeValues) {
  for (const auto origin : {TimingOrigin::model, TimingOrigin::estimated, TimingOrigin::mixed}) {
    EXPECT_EQ(parse_timing_origin(to_string(origin)), origin);
  }
  EXPECT_EQ(to_string(TimingOrigin::estimated), "estimated");
  // Parsing is case-sensitive, and an unknown or empty text gives an absent value instead of a
  // default origin or an exception.
  EXPECT_EQ(parse_timing_origin("Model"), std::nullopt);
  EXPECT_EQ(parse_timing_origin(""), std::nullopt);
  // The JSON form is the same text as to_string gives, not the number behind the enumerator.
  EXPECT_EQ(nlohmann::ordered_json(TimingOrigin::mixed), "mixed");
}

// ---- records ----

static_assert(!std::is_default_constructible_v<TTSRequest>);
// Four strings lack the speed. The assertions of this group leave out required arguments and
// demand that construction does not compile, so a default value added to such a parameter shows up
// here.
static_assert(
    !std::is_constructible_v<TTSRequest, std::string, std::string, std::string, std::string>);
static_assert(!std::is_constructible_v<STTRequest, std::string>);
static_assert(!std::is_constructible_v<TranscriptResult, std::string, double, std::string,
                                       std::vector<TranscriptSegment>>);
static_assert(!std::is_constructible_v<TranscriptSegment, std::int64_t, double, double>);
static_assert(!std::is_constructible_v<VoiceSwapRequest, std::string, std::string, std::string>);
static_assert(!std::is_constructible_v<VoiceSwapResult, std::string, std::string>);
static_assert(!std::is_constructible_v<TTSResult, std::string, std::string>);
// Engines receive records they cannot change.
static_assert(
    !std::is_assignable_v<decltype((std::declval<const TTSRequest&>().text)), std::string>);

// An existing record can be changed neither field by field nor as a whole: a changed record is a
// new one.
template <class Record>
constexpr bool kImmutable =
    !std::is_copy_assignable_v<Record> && !std::is_move_assignable_v<Record>;
// decltype of a member keeps its const, and Field& stands for the member of an existing record.
// The value type must be one that the field could otherwise take; with an unrelated type the check
// would hold without proving that the field is fixed.
template <class Field, class Value>
constexpr bool kFixed = !std::is_assignable_v<Field&, Value>;
// The options types are checked along with the records, because a request can be viewed as its
// options. If that part were assignable, the optional fields could be replaced through such a
// reference.
static_assert(kImmutable<TTSRequest> && kImmutable<TTSRequestOptions> && kImmutable<TTSResult> &&
              kImmutable<TTSStreamChunk> && kImmutable<TTSSegmentResult>);
static_assert(kFixed<decltype(TTSRequest::text), std::string> &&
              kFixed<decltype(TTSRequest::speed), double> &&
              kFixed<decltype(TTSRequest::language), std::string> &&
              kFixed<decltype(TTSRequest::voice_clone_prompt), OpaqueValue> &&
              kFixed<decltype(TTSRequest::steps), std::int64_t>);
static_assert(kFixed<decltype(TTSResult::audio), std::string> &&
              kFixed<decltype(TTSStreamChunk::sample_rate), std::int64_t> &&
              kFixed<decltype(TTSSegmentResult::results), std::vector<TTSResult>>);
static_assert(kImmutable<STTRequest> && kImmutable<STTRequestOptions> &&
              kImmutable<TranscriptSegment> && kImmutable<TranscriptSegmentOptions> &&
              kImmutable<TranscriptResult> && kImmutable<TranscriptResultOptions>);
static_assert(kFixed<decltype(STTRequest::audio), std::string> &&
              kFixed<decltype(STTRequest::timestamp_granularity), std::string> &&
              kFixed<decltype(STTRequest::cancellation_checker), CancellationChecker> &&
              kFixed<decltype(TranscriptSegment::start), double> &&
              kFixed<decltype(TranscriptSegment::timing_origin), TimingOrigin> &&
              kFixed<decltype(TranscriptResult::text), std::string> &&
              kFixed<decltype(TranscriptResult::segments), std::vector<TranscriptSegment>> &&
              kFixed<decltype(TranscriptResult::timing_units), std::vector<TranscriptSegment>>);
static_assert(kImmutable<VoiceSwapRequest> && kImmutable<VoiceSwapRequestOptions> &&
              kImmutable<VoiceSwapResult>);
static_assert(kFixed<decltype(VoiceSwapRequest::source_audio), std::string> &&
              kFixed<decltype(VoiceSwapRequest::progress_callback), ProgressCallback> &&
              kFixed<decltype(VoiceSwapResult::audio), std::string> &&
              kFixed<decltype(VoiceSwapResult::sample_rate), std::int64_t>);

// The common starting point of the comparisons below: all five required fields are set and no
// optional one is.
TTSRequest base_request() { return TTSRequest("Hello.", "kokoro", "af_heart", "wav", 1.0); }

TEST(SpeechRecordTest, RequiredFieldsAloneLeaveEveryOptionalFieldAbsent) {
  const TTSRequest request = base_request();
  EXPECT_EQ(request.text, "Hello.");
  EXPECT_EQ(request.speed, 1.0);
  // Comparing the options part as a whole also covers the optional fields that the single checks
  // below do not name.
  EXPECT_EQ(static_cast<const TTSRequestOptions&>(request), TTSRequestOptions{});
  EXPECT_FALSE(request.instructions);
  EXPECT_FALSE(request.voice_clone_prompt);
  EXPECT_FALSE(request.steps);
  EXPECT_FALSE(request.exaggeration);
}

// The base request with one field replaced, one record per field in field order (required fields
// first).
std::vector<TTSRequest> one_field_changed(const OpaqueValue& prompt) {
  // Repeats the required values of base_request, so that the option passed in is the only
  // difference. If the base request changes, these values must change with it.
  const auto with = [](TTSRequestOptions options) {
    return TTSRequest("Hello.", "kokoro", "af_heart", "wav", 1.0, std::move(options));
  };
  // Several options hold an empty or zero value on purpose: instructions "", temperature 0.0 and
  // steps 0. A present empty value must differ from an absent one, so a comparison that treated
  // absent as zero would fail here.
  return {
      TTSRequest("Other.", "kokoro", "af_heart", "wav", 1.0),
      TTSRequest("Hello.", "qwen3-tts", "af_heart", "wav", 1.0),
      TTSRequest("Hello.", "kokoro", "bf_emma", "wav", 1.0),
      TTSRequest("Hello.", "kokoro", "af_heart", "mp3", 1.0),
      TTSRequest("Hello.", "kokoro", "af_heart", "wav", 1.25),
      with({.instructions = ""}),
      with({.model_ref = "main"}),
      with({.language = "en"}),
      with({.voice_asset_id = "voice_1"}),
      with({.reference_audio_path = "/tmp/ref.wav"}),
      with({.reference_text = "Ref."}),
      with({.voice_clone_prompt = prompt}),
      with({.temperature = 0.0}),
      with({.top_p = 0.9}),
      with({.repetition_penalty = 1.1}),
      with({.steps = 0}),
      with({.cfg_scale = 2.0}),
      with({.pace = 1.0}),
      with({.exaggeration = 0.5}),
  };
}

TEST(SpeechRecordTest, RequestsDifferingInAnyOneFieldAreUnequal) {
  // Both lists share this one prompt. Prompts compare by identity, so a separate prompt for each
  // list would make the twelfth records unequal, although they are expected to match.
  const auto prompt = std::make_shared<const std::any>(std::string("prompt"));
  const std::vector<TTSRequest> changed = one_field_changed(prompt);
  const std::vector<TTSRequest> same = one_field_changed(prompt);
  // Five required and fourteen optional fields. A field added to the record needs a new entry in
  // one_field_changed and a higher count here; the count alone does not notice a field that was
  // left out.
  ASSERT_EQ(changed.size(), 19U);
  const TTSRequest original = base_request();
  for (std::size_t field = 0; field < changed.size(); ++field) {
    SCOPED_TRACE(field + 1);
    EXPECT_NE(changed[field], original);
    EXPECT_EQ(changed[field], same[field]);
    // A copy must carry the changed field along; one that lost it would equal the base request
    // instead.
    EXPECT_EQ(TTSRequest(changed[field]), changed[field]);
  }
  EXPECT_EQ(original, base_request());
}

TEST(SpeechRecordTest, OptionalFieldsAreGivenByName) {
  // Designated initializers have to follow the order in which the options are declared. Those
  // skipped, such as top_p, stay absent.
  const TTSRequest request("Hallo.", "qwen3-tts", "ryan", "wav", 0.9,
                           {.language = "de", .temperature = 0.7, .steps = 12});
  EXPECT_EQ(request.language, "de");
  EXPECT_EQ(request.temperature, 0.7);
  EXPECT_EQ(request.steps, 12);
  EXPECT_FALSE(request.top_p);
}

TEST(SpeechRecordTest, OpaquePromptComparesByIdentityAndKeepsItsType) {
  const auto prompt = std::make_shared<const std::any>(42);
  const TTSRequest a("x", "qwen3-tts", "v", "wav", 1.0, {.voice_clone_prompt = prompt});
  const TTSRequest b("x", "qwen3-tts", "v", "wav", 1.0,
                     {.voice_clone_prompt = std::make_shared<const std::any>(42)});
  // The copy shares the prompt pointer of `a` and is therefore equal. `b` holds the same 42 in
  // another object, which is enough to make it unequal.
  EXPECT_EQ(a, TTSRequest(a));
  EXPECT_NE(a, b);
  EXPECT_EQ(*std::any_cast<int>(a.voice_clone_prompt.get()), 42);
  // The pointer form of std::any_cast returns null for a wrong type, where the reference form
  // would throw.
  EXPECT_EQ(std::any_cast<std::string>(a.voice_clone_prompt.get()), nullptr);
}

TEST(RecognitionRecordTest, RequestDefaultsToSegmentTimingAndNoCallbacks) {
  const STTRequest request("RIFF", "whisper");
  EXPECT_EQ(request.timestamp_granularity, "segment");
  EXPECT_FALSE(request.model_ref);
  EXPECT_FALSE(request.language);
  EXPECT_FALSE(request.cancellation_checker);
  EXPECT_FALSE(request.progress_callback);
  // Calling an absent callback throws just as an empty std::function does, so code that receives a
  // request has to test the callback before calling it.
  EXPECT_THROW(request.cancellation_checker(), std::bad_function_call);
  // Wrapping an empty std::function, or a null function pointer as in the next check, gives an
  // absent callback. Otherwise it would pass the presence test and fail only when called.
  EXPECT_FALSE(ProgressCallback(std::function<void(double)>()));
  EXPECT_EQ(CancellationChecker(static_cast<bool (*)()>(nullptr)), CancellationChecker());
}

TEST(RecognitionRecordTest, CallbacksRunAndCompareByIdentity) {
  std::vector<double> reported;
  // The lambda holds a reference to `reported`, so the vector must outlive every request that
  // carries this callback.
  const ProgressCallback progress = [&reported](double percent) { reported.push_back(percent); };
  const STTRequest request("RIFF", "qwen3-asr",
                           {.timestamp_granularity = "unit",
                            .cancellation_checker = [] { return true; },
                            .progress_callback = progress});
  EXPECT_TRUE(request.cancellation_checker());
  request.progress_callback(50.0);
  EXPECT_EQ(reported, std::vector<double>{50.0});

  const STTRequest copy = request;
  EXPECT_EQ(copy, request);
  // Progress is the same callback object as before, and the checker has the same body but is made
  // anew. The inequality can therefore come only from the checker's identity.
  const STTRequest same_progress_new_checker("RIFF", "qwen3-asr",
                                             {.timestamp_granularity = "unit",
                                              .cancellation_checker = [] { return true; },
                                              .progress_callback = progress});
  EXPECT_NE(same_progress_new_checker, request);
}

TEST(RecognitionRecordTest, ResultTakesAnAbsentLanguageAndKeepsOptionalsApart) {
  const TranscriptResult result("", std::nullopt, 0.0, "whisper", {});
  EXPECT_FALSE(result.language);
  EXPECT_FALSE(result.timing_units);
  EXPECT_FALSE(result.timestamp_source);
  EXPECT_FALSE(result.timestamp_granularity);

  // The inner braces make an empty list and the outer ones the optional that holds it; a single
  // pair would leave the field absent. An empty list and an empty language must both stay distinct
  // from absent ones.
  const TranscriptResult empty_units("", std::nullopt, 0.0, "whisper", {}, {.timing_units = {{}}});
  const TranscriptResult empty_language("", "", 0.0, "whisper", {});
  EXPECT_NE(empty_units, result);
  EXPECT_NE(empty_language, result);

  const TranscriptSegment plain(1, 0.0, 1.5, "Hello");
  EXPECT_FALSE(plain.speaker);
  EXPECT_FALSE(plain.confidence);
  EXPECT_FALSE(plain.timing_origin);
  // A confidence of 0.0 is a value in its own right and must not compare equal to no confidence.
  EXPECT_NE(plain, TranscriptSegment(1, 0.0, 1.5, "Hello", {.confidence = 0.0}));
}

TEST(VoiceSwapRecordTest, RequiredFieldsAloneLeaveTheOtherFourAbsent) {
  const VoiceSwapRequest request("RIFF", "audio/wav", "/voices/a.wav", "chatterbox-vc");
  EXPECT_EQ(static_cast<const VoiceSwapRequestOptions&>(request), VoiceSwapRequestOptions{});
  EXPECT_FALSE(request.progress_callback);
  EXPECT_FALSE(request.cancellation_checker);
}

TEST(VoiceSwapRecordTest, PositionalOptionsPutProgressBeforeCancellation) {
  double progress_seen = -1;
  // Without names, the values fill the fields in declaration order, so this pins the order: two
  // optional fields, then progress, then cancellation. Reordering the fields would break callers
  // that pass options this way.
  const VoiceSwapRequestOptions options{std::nullopt, std::nullopt,
                                        [&progress_seen](double p) { progress_seen = p; },
                                        [] { return true; }};
  options.progress_callback(25.0);
  EXPECT_EQ(progress_seen, 25.0);
  EXPECT_TRUE(options.cancellation_checker());
}

TEST(VoiceSwapRecordTest, SampleRateIsTheOneOptionalResultField) {
  const VoiceSwapResult plain("RIFF", "audio/wav", "wav");
  EXPECT_FALSE(plain.sample_rate);
  EXPECT_NE(plain, VoiceSwapResult("RIFF", "audio/wav", "wav", 24000));
  EXPECT_EQ(plain, VoiceSwapResult("RIFF", "audio/wav", "wav"));
}

// ---- speech adapters ----

class PlainSpeech final : public TTSAdapter {
 public:
  PlainSpeech() : TTSAdapter("plain") {}
  TTSResult generate(const TTSRequest& request) override {
    // Hands the text back as the audio, so a test can see which request arrived without any
    // synthesis.
    return TTSResult(request.text, "audio/wav", "wav");
  }
};

TEST(SpeechAdapterTest, AnAdapterWithGenerateAloneIsComplete) {
  PlainSpeech adapter;
  // The calls go through the base class, as this checks the defaults an engine inherits when it
  // overrides generate alone.
  TTSAdapter& engine = adapter;
  EXPECT_EQ(engine.id(), "plain");
  EXPECT_EQ(engine.generate(base_request()), TTSResult("Hello.", "audio/wav", "wav"));
  EXPECT_FALSE(engine.supports_segments());
  EXPECT_FALSE(engine.supports_stream());
  EXPECT_EQ(engine.config_text(), "None");
  // The optional operations throw std::logic_error when an engine does not provide them, which is
  // why the supports_ checks must come before such a call.
  EXPECT_THROW(engine.generate_segments({base_request()}), std::logic_error);
  EXPECT_THROW(engine.generate_stream(base_request()), std::logic_error);
}

// Streams the request's text one character per chunk and counts closes of its source.
class StreamingSpeech final : public TTSAdapter {
 public:
  StreamingSpeech() : TTSAdapter("streaming") {}
  TTSResult generate(const TTSRequest& request) override {
    return TTSResult(request.text, "audio/wav", "wav");
  }
  bool supports_stream() const override { return true; }
  support::Stream<TTSStreamChunk> generate_stream(const TTSRequest& request) override {
    // The position sits behind a shared pointer because the lambda is not mutable and cannot
    // change a captured counter. Copies of the lambda would also share one position.
    auto at = std::make_shared<std::size_t>(0);
    // The text is copied into the source, so the request may end before the stream. The closing
    // callback holds `this`, however, so the adapter must outlive its streams.
    return support::make_stream<TTSStreamChunk>(
        [text = request.text, at]() -> std::optional<TTSStreamChunk> {
          // An absent chunk marks the end. For "abc", positions 0, 1 and 2 give one character
          // each, and the fourth pull ends the stream.
          if (*at == text.size()) return std::nullopt;
          return TTSStreamChunk(text.substr((*at)++, 1), "audio/pcm;rate=24000", 24000);
        },
        [this] { ++closes; });
  }
  int closes = 0;
};

TEST(SpeechAdapterTest, StreamEndsAfterTheLastChunkAndClosesItsSourceOnce) {
  StreamingSpeech adapter;
  auto stream = adapter.generate_stream(TTSRequest("abc", "qwen3-tts", "v", "wav", 1.0));
  std::string pulled;
  while (auto chunk = stream.next()) {
    EXPECT_EQ(chunk->sample_rate, 24000);
    pulled += chunk->audio;
  }
  EXPECT_EQ(pulled, "abc");
  // Reaching the end has already closed the source, before any explicit close. The later pull and
  // close must not run the callback a second time.
  EXPECT_EQ(adapter.closes, 1);
  EXPECT_TRUE(stream.closed());
  EXPECT_FALSE(stream.next());
  stream.close();
  EXPECT_EQ(adapter.closes, 1);
}

TEST(SpeechAdapterTest, StreamLeftEarlyClosesItsSource) {
  StreamingSpeech adapter;
  const TTSRequest request("abc", "qwen3-tts", "v", "wav", 1.0);
  {
    auto stream = adapter.generate_stream(request);
    ASSERT_TRUE(stream.next());
    stream.close();
    EXPECT_EQ(adapter.closes, 1);
    EXPECT_FALSE(stream.next());
  }
  // The stream was closed by hand and then destroyed at the end of the block; together these count
  // as one close.
  EXPECT_EQ(adapter.closes, 1);
  {
    auto dropped = adapter.generate_stream(request);
    ASSERT_TRUE(dropped.next());
  }
  // No close was called on `dropped`, so the second count comes from its destructor.
  EXPECT_EQ(adapter.closes, 2);
  auto replaced = adapter.generate_stream(request);
  // The assignment closes the stream that `replaced` held before, which raises the count from 2 to
  // 3. The newly assigned stream stays open.
  replaced = adapter.generate_stream(request);
  EXPECT_EQ(adapter.closes, 3);
  // Moving hands the open source over without closing it, so the count stays at 3. `moved` closes
  // it at the end of the test, while the adapter, declared earlier, still exists.
  auto moved = std::move(replaced);
  EXPECT_EQ(adapter.closes, 3);
}

TEST(StreamTest, FailingSourceClosesAndPassesTheFailureOn) {
  int closes = 0;
  auto stream = support::make_stream<int>(
      []() -> std::optional<int> { throw std::runtime_error("decoder failed"); },
      [&closes] { ++closes; });
  EXPECT_THROW(stream.next(), std::runtime_error);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(stream.closed());
  // After a failure the stream counts as ended. Asking the source again would throw once more, so
  // an absent value shows that it is no longer called.
  EXPECT_FALSE(stream.next());
}

// ---- event lines ----

TEST(EventLineTest, EachValueTakesItsTextFormAndTheLineIsTrimmed) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values follow Python's text forms: False and None are capitalised, and doubles use the
  // fewest digits that read back as the same number, so 0.1 + 0.2 shows its rounding error. Whole
  // doubles keep ".0", while 1e16 switches to exponent form.
  EXPECT_EQ(event_line("qwen3_tts", "load_completed",
                       {{"model_ref", "org/m"},
                        {"cached", false},
                        {"duration_ms", 12},
                        {"voice", std::optional<std::string>{}},
                        {"sum", 0.1 + 0.2},
                        {"epsilon", 1e-5},
                        {"whole", 2.0},
                        {"large", 1e16},
                        {"single", 0.5F},
                        {"nan", std::numeric_limits<double>::quiet_NaN()},
                        {"low", -inf}}),
            "qwen3_tts.load_completed model_ref=org/m cached=False duration_ms=12 voice=None "
            "sum=0.30000000000000004 epsilon=1e-05 whole=2.0 large=1e+16 single=0.5 nan=nan "
            "low=-inf");
  // Without values, the line ends after the event name, with no space left behind.
  EXPECT_EQ(event_line("qwen3_tts", "cache_hit", {}), "qwen3_tts.cache_hit");
}

}  // namespace
}  // namespace ondara::sidecar::adapters
