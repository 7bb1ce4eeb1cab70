// The history's lenient readers of stored results, its entries and its page cursor, in process.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "ondara_sidecar/history/history_work.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar::history {
namespace {

namespace fs = std::filesystem;

// Checks in process how loosely typed stored JSON becomes scalar values, artifact payloads,
// history entries and page cursors. Input of the wrong kind is expected to give null, an empty
// optional or a default instead of an exception, so the tests run tables of odd inputs against
// exact results. Some payloads are compared as dumped text, which makes key order part of the
// expectation. This helper encodes cursor text independently of the history's own encoder, so
// expected and malformed cursors do not depend on the code being tested.
std::string base64url(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t left = std::min<std::size_t>(3, text.size() - i);
    for (std::size_t k = 0; k < 3; ++k) {
      // The cast matters where char is signed: a byte such as 0xFF would otherwise sign-extend and
      // overwrite the bytes already shifted into the group. Bytes past the end count as zero.
      group = (group << 8) | (k < left ? static_cast<unsigned char>(text[i + k]) : 0u);
    }
    // A group with n real bytes gives n + 1 characters and pads the rest. The 7 bytes of "1.0|job"
    // leave one byte for the third group, which becomes two characters and "==", 12 characters in
    // all.
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= left ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

TEST(HistoryValues, CoercionsAcceptOneKindAndNeverFail) {
  // Finite and below 2^64, but above the largest signed 64-bit integer (about 9.22e18), so it is a
  // valid float with no integer reading.
  const double huge = 1.8e19;
  // Text is never parsed as a number: "1.5" has only a string reading. A boolean reads as a float
  // but not as an integer, and fractions truncate toward zero, so -2.9 gives -2 and not -3.
  const struct {
    Json input;
    Json as_string;
    Json as_float;
    Json as_int;
  } cases[] = {
      {"", "", nullptr, nullptr},
      {"1.5", "1.5", nullptr, nullptr},
      {12, nullptr, 12.0, 12},
      {true, nullptr, 1.0, nullptr},
      {false, nullptr, 0.0, nullptr},
      {2.9, nullptr, 2.9, 2},
      {-2.9, nullptr, -2.9, -2},
      {huge, nullptr, huge, nullptr},
      {-huge, nullptr, -huge, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr, nullptr},
      {std::numeric_limits<double>::infinity(), nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
      {Json::array({1}), nullptr, nullptr, nullptr},
      {Json::object(), nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_string_value(c.input), c.as_string) << c.input.dump();
    EXPECT_EQ(_float_value(c.input), c.as_float) << c.input.dump();
    EXPECT_EQ(_int_value(c.input), c.as_int) << c.input.dump();
  }
  // Whole seconds carry no fraction; otherwise six digits are written, so 1.5 ends in "01.500000".
  EXPECT_EQ(_timestamp_iso(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(_timestamp_iso(1.5), "1970-01-01T00:00:01.500000+00:00");
}

TEST(HistoryValues, ArtifactPayloadTakesFirstNonEmptySourceAndReadsWavRateOnlyWhenMissing) {
  test::TempEngineHome home;
  const fs::path wav = home.root() / "take.wav";
  test::write_text(wav, test::pcm16_wav_bytes(std::vector<std::int16_t>(200), 44100));
  const fs::path floating = home.root() / "float.wav";
  std::string float_bytes = test::pcm16_wav_bytes(std::vector<std::int16_t>(200), 48000);
  // Offset 20 is the 12-byte RIFF/WAVE header plus the 8-byte header of the fmt chunk. The tag is
  // little-endian, so changing its low byte is enough.
  float_bytes[20] = 3;  // format tag: IEEE float
  test::write_text(floating, float_bytes);
  // The same samples under the 40-byte extensible header, integer PCM as its sub-format.
  const fs::path extensible = home.root() / "wide.wav";
  {
    // The slices below rely on the plain layout: the 16-byte fmt body starts at 20, and the data
    // chunk with its own header starts at 36.
    const std::string plain = test::pcm16_wav_bytes(std::vector<std::int16_t>(200), 96000);
    // Writes the low byte first, as RIFF requires: le(40, 4) gives the bytes 28 00 00 00 in hex.
    const auto le = [](std::uint32_t value, int bytes) {
      std::string out;
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
      return out;
    };
    std::string fmt = plain.substr(20, 16);
    fmt[0] = '\xFE';
    fmt[1] = '\xFF';
    // Adds 2 + 2 + 4 + 2 + 14 bytes to the 16 copied ones, which makes the 40 declared for the
    // chunk. The explicit length 14 is needed because the literal starts with a zero byte, where a
    // plain C string would end.
    fmt += le(22, 2) + le(16, 2) + le(0x4, 4) + le(1, 2) +
           std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    const std::string data = plain.substr(36);
    const std::string body = "WAVE" + std::string("fmt ") + le(40, 4) + fmt + data;
    // The RIFF size counts everything after the size field, "WAVE" included: 52 bytes plus the
    // data chunk.
    test::write_text(extensible, "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);
  }
  // The header reader takes it (durations use it), the history's rate does not.
  EXPECT_EQ(support::read_wav_file_header(extensible).frame_rate, 96000U);
  EXPECT_EQ(_wav_sample_rate(extensible.string()), std::nullopt);
  EXPECT_EQ(_artifact_payload({{"path", extensible.string()}})["sample_rate"], nullptr);

  // Anything but an object gives an empty object, while an empty object gives the full set of
  // keys, each null.
  EXPECT_EQ(_artifact_payload(nullptr), Json::object());
  EXPECT_EQ(_artifact_payload(Json::array()), Json::object());
  EXPECT_EQ(_artifact_payload(Json::object()).dump(),
            R"({"id":null,"path":null,"media_type":null,"size":null,"duration":null,)"
            R"("sample_rate":null,"created_at":null})");
  // A zero does not count as a value: size 0 gives way to size_bytes 1024, and sample_rate 0 makes
  // the reader open the file and take 44100. The keys are shuffled to show that the output order
  // is fixed, and created_at passes through without being parsed as a date.
  const Json payload = _artifact_payload({{"created_at", "yesterday"},
                                          {"size", 0},
                                          {"size_bytes", 1024},
                                          {"mediaType", "audio/wav"},
                                          {"path", wav.string()},
                                          {"sample_rate", 0},
                                          {"id", "art_1"},
                                          {"duration_seconds", 2.5}});
  EXPECT_EQ(payload.dump(), Json({{"id", "art_1"},
                                  {"path", wav.string()},
                                  {"media_type", "audio/wav"},
                                  {"size", 1024},
                                  {"duration", 2.5},
                                  {"sample_rate", 44100},
                                  {"created_at", "yesterday"}})
                                .dump());
  // A usable stored rate wins over the 44100 in the file. The text "24000" on the next check is no
  // number, so there the file decides.
  EXPECT_EQ(_artifact_payload({{"path", wav.string()}, {"sample_rate", 24000}})["sample_rate"],
            24000);
  EXPECT_EQ(_artifact_payload({{"path", wav.string()}, {"sample_rate", "24000"}})["sample_rate"],
            44100);
  // With no other size key to fall back on, a zero size ends as null, not as 0.
  EXPECT_EQ(_artifact_payload({{"size", 0}})["size"], nullptr);
  // A float WAV, a missing file and a directory all read as having no rate, without an exception.
  for (const fs::path& path : {floating, home.root() / "missing.wav", home.root()}) {
    EXPECT_EQ(_wav_sample_rate(path.string()), std::nullopt) << path;
  }
}

TEST(HistoryValues, DisplayNamesAndNormalisedPaths) {
  // Trailing slashes are dropped before the last component is taken, and nothing is resolved, so
  // "/x/../" is named "..". A backslash is an ordinary character. "/" and "." give an empty name,
  // whereas an empty or non-string path gives null.
  const struct {
    Json path;
    Json name;
  } cases[] = {{"/tmp/clips/take 1.wav", "take 1.wav"},
               {"clips/intro/", "intro"},
               {"/a/b/", "b"},
               {"/", ""},
               {".", ""},
               {"a\\b", "a\\b"},
               {"/x/../", ".."},
               {"", nullptr},
               {5, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(_display_name_from_path(c.path), c.name) << c.path.dump();

  test::TempEngineHome home;
  // Points "~" at the temporary home for the length of the test.
  test::ScopedEnvironment env({{"HOME", home.home().string()}});
  fs::create_directories(home.home() / "real");
  fs::create_directory_symlink(home.home() / "real", home.home() / "link");
  // The expected prefix is made canonical too, since the temporary home may itself lie behind a
  // symbolic link.
  const std::string real = fs::canonical(home.home() / "real").string();
  // clip.wav is never created, so links in the existing part of the path must be resolved while
  // the missing last component is kept.
  EXPECT_EQ(_normalized_path("~/link/clip.wav"), real + "/clip.wav");
  for (const Json& value : {Json(nullptr), Json(3), Json(""), Json("   ")}) {
    EXPECT_EQ(_normalized_path(value), std::nullopt) << value.dump();
  }
}

TEST(HistoryValues, CursorRoundTripsExactlyAndAnythingMalformedReadsAsAbsent) {
  // The times are compared exactly. 0.1 + 0.2 needs 17 significant digits and 5e-324 is the
  // smallest positive double, so any rounding in the text would show. The bars in the id show that
  // only the first bar separates time from id.
  for (const double t : {1766203200.123456, 0.1 + 0.2, 1e16, 5e-324, 0.0}) {
    const auto decoded = _decode_history_cursor(_encode_history_cursor(t, "job|with|bars"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, t);
    EXPECT_EQ(decoded->second, "job|with|bars");
  }
  // Times are written with the fewest digits that read back to the same double, without an
  // exponent and without a trailing ".0".
  const struct {
    double time;
    const char* text;
  } written[] = {{1.0, "1"},
                 {2.5, "2.5"},
                 {1766203200.123456, "1766203200.123456"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {1e16, "10000000000000000"},
                 {1e-7, "0.0000001"}};
  for (const auto& w : written) {
    EXPECT_EQ(_encode_history_cursor(w.time, "job_a"), base64url(std::string(w.text) + "|job_a"))
        << w.text;
  }
  // Query parsers drop a value's trailing "=": the cursor still reads.
  const std::string padded = _encode_history_cursor(2.5, "job_45");
  // Makes sure the case tests something: "2.5|job_45" has 10 bytes, one more than three full
  // groups, so its cursor ends in two "=" and the cut at the first one removes both.
  ASSERT_EQ(padded.back(), '=');
  const std::string bare = padded.substr(0, padded.find('='));
  EXPECT_EQ(_decode_history_cursor(bare), (std::pair<double, std::string>{2.5, "job_45"}));

  // Nearly every entry breaks a single rule of an otherwise readable cursor. NaN is refused
  // because it compares false with every time and so marks no position in an ordered list.
  const std::string malformed[] = {
      "",
      "not base64!",
      base64url("1.0|job").substr(0, 5),  // a lone sixth of a byte
      base64url("1.0job"),                // no bar
      base64url("1.0|"),                  // empty id
      base64url("soon|job"),              // time is no number
      base64url(" 1.0|job"),
      base64url("nan|job"),
      base64url("-nan|job"),
      base64url("1.0|\xff\xfe"),  // no UTF-8
      "w6k=",                     // U+00E9 alone: no bar
      base64url("1.0|job").replace(0, 1, "\xc3\xa9"),
  };
  for (const auto& cursor : malformed) {
    EXPECT_EQ(_decode_history_cursor(cursor), std::nullopt) << cursor;
  }
  EXPECT_EQ(_decode_history_cursor(std::nullopt), std::nullopt);

  // An infinite time is a number: a position above or below every entry.
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [text, time] : {std::pair{"inf", inf}, std::pair{"-inf", -inf},
                                   std::pair{"Infinity", inf}}) {
    EXPECT_EQ(_decode_history_cursor(base64url(std::string(text) + "|job")),
              (std::pair<double, std::string>{time, "job"}))
        << text;
  }
}

TEST(HistoryValues, SpeechSourceModeTable) {
  // The speaker rows differ by one pair of braces: with three, items is an array holding an
  // object; with two, items is itself an object and is not searched. An empty speaker_id does not
  // count as a speaker, and array elements that are not objects are passed over.
  const struct {
    Json result;
    const char* mode;
  } cases[] = {
      {{{"execution_mode", "script_blocks"}}, "script"},
      {{{"execution_reason", "chosen: script_blocks layout"}}, "script"},
      {{{"items", {{{"metadata", {{"speaker", "Ann"}}}}}}}, "script"},
      {{{"items", {{{"metadata", {{"speaker_id", ""}}}}}}}, "single"},
      {{{"items", {{"metadata", {{"speaker", "Ann"}}}}}}, "single"},
      {{{"items", {"text", 3}}}, "single"},
      {Json::array(), "single"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_speech_generation_source_mode(c.result), c.mode) << c.result.dump();
  }
}

TEST(HistoryEntries, SpeechEntryFallsBackToItsDefaults) {
  // The numeric request_id is not text, so the job id replaces it. The last two arguments are the
  // created and updated times in seconds.
  const Json bare = history_item("speech_generation", "job_1", {{"request_id", 7}}, 0, 1.5);
  EXPECT_EQ(bare["request_id"], "job_1");
  EXPECT_EQ(bare["created_at"], "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(bare["updated_at"], "1970-01-01T00:00:01.500000+00:00");
  EXPECT_EQ(bare["artifact"], Json::object());
  EXPECT_EQ(bare["items"], Json::array());
  EXPECT_EQ(bare["items_total"], 0);
  EXPECT_EQ(bare["voice_id"], "default");
  EXPECT_EQ(bare["voice_display_name"], "Voice");
  EXPECT_EQ(bare["speed"], 1.0);
  EXPECT_EQ(bare["kind"], "speech_generation");
  EXPECT_EQ(bare["input_text"], nullptr);
  // The key count catches a field added to or dropped from the entry that the checks above do not
  // name.
  EXPECT_EQ(bare.size(), 33u);

  // Each part forces a fallback: an empty primary artifact gives way to the merged one, a zero
  // total to a count, and a zero speed to 1.0. The items mix a bare number, an empty input and a
  // request that is text.
  const Json result = {
      {"primary_artifact", Json::object()},
      {"merged_artifact", {{"id", "art_m"}, {"path", "/nowhere/m.wav"}, {"created_at", "then"}}},
      {"items_total", 0},
      {"items_completed", 0},
      {"items",
       {3,
        {{"request", {{"input", "Hello"}, {"voice", "narrator"}, {"speed", 0}}},
         {"artifact", {{"id", "a"}}}},
        {{"request", {{"input", ""}}}},
        {{"request", "text"}},
        {{"request", {{"input", "World"}}}}}}};
  const Json entry = history_item("speech_generation", "job_2", result, 0, 0);
  EXPECT_EQ(entry["artifact"]["id"], "art_m");
  EXPECT_EQ(entry["created_at"], "then");
  // The bare 3 is dropped and the four objects are counted. The zero in items_completed, in
  // contrast, is kept as it stands.
  EXPECT_EQ(entry["items_total"], 4);
  EXPECT_EQ(entry["items_completed"], 0);
  EXPECT_EQ(entry["input_text"], "Hello\nWorld");
  EXPECT_EQ(entry["voice_id"], "narrator");
  EXPECT_EQ(entry["voice_display_name"], "narrator");
  EXPECT_EQ(entry["speed"], 1.0);
  ASSERT_EQ(entry["items"].size(), 4u);
  for (const auto& item : entry["items"]) EXPECT_EQ(item["artifact"], nullptr);
  // Index 2 here was index 3 in the result, because the leading 3 is gone. A request that is not
  // an object is passed through unchanged.
  EXPECT_EQ(entry["items"][2]["request"], "text");
  // Clearing the artifacts in the entry must not reach back into the caller's result.
  EXPECT_EQ(result["items"][1]["artifact"]["id"], "a");
}

TEST(HistoryEntries, TranscriptionAndOtherBlocks) {
  // Segments of the wrong kind must end as an empty array with a count of 0, and language and
  // model are given only inside the request.
  const Json result = {{"source_media_path", "/tmp/in/interview.mov"},
                       {"segments", Json::object()},
                       {"request", {{"language", "de"}, {"model", "whisper"}}},
                       {"artifact", Json::object()}};
  // The edit's empty request_id makes its job id the fallback, as for a speech entry.
  PersistedJobRecord edit;
  edit.id = "job_edit";
  edit.result =
      Json{{"artifact", {{"id", "art_e"}, {"path", "/nowhere/e.mp4"}}}, {"request_id", ""}};
  const Json entry = history_item("transcription", "job_t", result, 0, 0, &edit, true);
  EXPECT_EQ(entry["source_display_name"], "interview.mov");
  EXPECT_EQ(entry["segments"], Json::array());
  EXPECT_EQ(entry["segment_count"], 0);
  EXPECT_EQ(entry["language"], "de");
  EXPECT_EQ(entry["model_id"], "whisper");
  EXPECT_EQ(entry["has_edit_draft"], true);
  ASSERT_TRUE(entry["edited_media"].is_object());
  EXPECT_EQ(entry["edited_media"]["request_id"], "job_edit");
  EXPECT_EQ(entry["edited_media"].size(), 9u);
  EXPECT_TRUE(_has_history_artifact("transcription", result));
  EXPECT_FALSE(_has_history_artifact("transcription", {{"text", "x"}}));

  // An edit job whose result is not an object leaves edited_media null, not an object full of
  // nulls.
  edit.result = Json::array();
  EXPECT_EQ(history_item("transcription", "job_t", result, 0, 0, &edit)["edited_media"], nullptr);
  const Json other = history_item("media_repair", "job_r", {{"artifact", Json::object()}}, 0, 0);
  EXPECT_EQ(other["target_voice_display_name"], "Voice");
  // An empty artifact object still becomes a payload with its keys, so id is present and null.
  EXPECT_EQ(other["artifact"]["id"], nullptr);
  EXPECT_EQ(other.size(), 17u);
}

}  // namespace
}  // namespace ondara::sidecar::history
