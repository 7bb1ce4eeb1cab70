// The transcription module's helpers, the Whisper result mapping and loader, and the exclusive
// recognition run, without an engine process.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ondara_sidecar/adapters/whisper_listen.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/inference/runtime_lock.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

namespace fs = std::filesystem;
namespace adapters = ondara::sidecar::adapters;
namespace http = ondara::sidecar::http;
namespace runtime_latch = ondara::sidecar::runtime_latch;
namespace tr = ondara::sidecar::routes::transcription;
using adapters::MLXWhisperAdapter;
using nlohmann::json;
using ondara::sidecar::OndaraError;

// The limit counts the text kept, not the dots, so a cut result can be longer than the limit:
// "abcd..." has seven characters for a limit of 5.
TEST(TextPreviewTest, CollapsesWhiteSpaceAndCutsAtTheLimit) {
  EXPECT_EQ(tr::_text_preview(std::nullopt), std::nullopt);
  EXPECT_EQ(tr::_text_preview("  hello\n\t world  "), "hello world");
  EXPECT_EQ(tr::_text_preview(""), "");
  EXPECT_EQ(tr::_text_preview(" \n "), "");
  EXPECT_EQ(tr::_text_preview("abcd efgh", 5), "abcd...");
  // The default limit is 180, and a text of exactly that length comes back whole.
  const std::string exact(180, 'a');
  EXPECT_EQ(tr::_text_preview(exact), exact);
  // Keeping 180 code points would leave " b" at the end. The expected text has neither the letter
  // nor the blank before it, so no stray blank stands before the dots.
  const std::string longer = std::string(178, 'a') + " bc";  // 181 code points
  EXPECT_EQ(tr::_text_preview(longer), std::string(178, 'a') + "...");
  // Lengths are code points, not bytes. The text has 6 code points in 11 bytes, and a cut after 4
  // bytes would leave only two letters.
  EXPECT_EQ(tr::_text_preview("äöü ßé", 4), "äöü...");
}

// The first four failing rows that are wrong in several ways show the order: media, model, format,
// granularity. A row's expected error belongs to the earliest check it breaks, so moving a check
// changes the code reported.
TEST(TranscriptionValidationTest, ChecksRunInOrderWithExactErrors) {
  const std::set<std::string> models = {"whisper"};
  struct Case {
    std::string audio;
    std::string model, format, granularity;
    // The size of media that is held elsewhere. With an empty `audio` string it decides whether
    // there is any input: 0 is refused like no media at all, 10 is accepted.
    std::optional<std::int64_t> media_size;
    std::string code;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "nothing", "JSON", "word", std::nullopt, "invalid_input", 400,
       "Media input must not be empty."},
      {"x", "nothing", "JSON", "word", std::nullopt, "model_unavailable", 404,
       "Model 'nothing' is not available."},
      {"x", "whisper", "JSON", "word", std::nullopt, "unsupported_response_format", 400,
       "Response format 'JSON' is not supported."},
      {"x", "whisper", "verbose_json", "segment", std::nullopt, "unsupported_response_format", 400,
       "Response format 'verbose_json' is not supported."},
      {"x", "whisper", "json", "word", std::nullopt, "unsupported_timestamp_granularity", 400,
       "Timestamp granularity 'word' is not supported."},
      {"", "whisper", "json", "segment", 0, "invalid_input", 400, "Media input must not be empty."},
  };
  for (const auto& c : cases) {
    try {
      tr::_validate_transcription_request(c.audio, c.model, c.format, c.granularity, models,
                                          c.media_size);
      // Without this line a request that is wrongly accepted would pass the test, since the
      // expectations stand only in the handler.
      ADD_FAILURE() << "accepted " << c.code;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.status_code(), c.status);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
      EXPECT_FALSE(error.retryable());
    }
  }
  // The audio string is empty here, but a media size of 10 is given, so the request passes. It
  // also shows "vtt" and "unit" as accepted values.
  EXPECT_NO_THROW(tr::_validate_transcription_request("", "whisper", "vtt", "unit", models, 10));
}

// The encoded header is preferred, but one that is empty or does not decode counts as absent: the
// plain header is used if there is one, else there is no path. Decoding is strict about padding
// and the result must be UTF-8.
TEST(SourcePathHeaderTest, Base64WinsWhenItDecodes) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"x-ondara-source-path", "/plain/a.wav"}}, "/plain/a.wav"},
      {{{"x-ondara-source-path-b64", "L3RtcC/DpC53YXY="}, {"x-ondara-source-path", "/plain"}},
       "/tmp/\xc3\xa4.wav"},
      {{{"x-ondara-source-path-b64", "not base64!"}, {"x-ondara-source-path", "/plain"}}, "/plain"},
      {{{"x-ondara-source-path-b64", "L3RtcA"}}, std::nullopt},  // padding missing
      {{{"x-ondara-source-path-b64", "/w=="}}, std::nullopt},    // not UTF-8
      {{{"x-ondara-source-path-b64", ""}, {"x-ondara-source-path", "/p"}}, "/p"},
  };
  for (const auto& c : cases) {
    http::Request request;
    for (const auto& [name, value] : c.headers) request.headers.emplace(name, value);
    EXPECT_EQ(tr::_source_media_path_from_request(request), c.expected);
  }
}

// The input record of a synchronous request, read from staged media with the real ffmpeg.
TEST(ReadTranscriptionInputTest, RecordTakesFormFieldsMediaTypeAndSharesAVideosWav) {
  ondara::test::TempEngineHome home;
  // Temporary files go into the test's own home. It is declared after `home`, so the environment
  // is restored before the folder goes.
  const ondara::test::ScopedEnvironment tmpdir({{"TMPDIR", home.root().string()}});
  ondara::sidecar::scribe_stage::ScribeStage stage(home.root() / "stage");
  // 1600 zero samples at 16000 per second make a tenth of a second of silence.
  const std::string wav = ondara::test::pcm16_wav_bytes(std::vector<std::int16_t>(1600, 0), 16000);
  const fs::path mp4_file = home.root() / "talk.mp4";
  // The MP4 holds only an AAC track with half a second of a 440 Hz tone. It is made with the real
  // tool because the code under test has to decode it.
  const auto made = ondara::sidecar::media_intake::run_media_tool(
      {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=0.5", "-c:a", "aac", mp4_file.string()});
  ASSERT_EQ(made.returncode, 0) << made.stderr_bytes;
  const std::string mp4 = ondara::test::read_text(mp4_file);

  // One request and what should be read from it. The fields up to `media` are input, those after
  // it the expected record, and `extracted` tells whether a WAV had to be made from the media.
  struct Case {
    std::string name;
    std::string content_type;  // of the request
    std::string media_type;    // of the upload: the body's, or the file part's as sent
    std::optional<std::string> filename;
    std::map<std::string, std::string> fields;
    std::string media;
    std::string model;
    std::optional<std::string> language;
    std::string source_media_type;
    std::string source_extension;
    bool extracted;
  };
  // Raw bodies take the default model and the query's language. Form fields come first, with white
  // space trimmed, so " whisper " gives "whisper" and a blank language falls back to the query's
  // "de". The extension follows the file name where there is one: "Talk.MOV" gives "mov" although
  // the media type says MP4.
  const std::vector<Case> cases = {
      {"raw wav", "audio/wav", "audio/wav", std::nullopt, {}, wav, "qwen3-asr", "de", "audio/wav",
       "wav", false},
      {"raw video", "video/mp4; codecs=mp4a", "video/mp4", std::nullopt, {}, mp4, "qwen3-asr",
       "de", "video/mp4", "mp4", true},
      {"form video", "multipart/form-data; boundary=b", "Video/MP4", "Talk.MOV",
       {{"model", " whisper "}, {"language", "  "}}, mp4, "whisper", "de", "video/mp4", "mov",
       true},
      {"form wav", "multipart/form-data; boundary=b", "audio/wav", "a.wav",
       {{"model", "whisper"}, {"language", "en"}}, wav, "whisper", "en", "audio/wav", "wav",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request request;
    request.headers.emplace("content-type", c.content_type);
    request.headers.emplace("x-ondara-source-path", "/Users/a/talk");
    // Each case gets a staged file of its own, given back at the end of the loop body.
    auto source = stage.allocate();
    ondara::test::write_text(source.path, c.media);
    // The size is set by hand because the test writes the file itself; the record is expected to
    // repeat it.
    source.size = static_cast<std::int64_t>(c.media.size());
    const ondara::sidecar::scribe_intake::UploadedTranscription upload{
        source, c.fields, c.media_type, c.filename};
    // The query names no model, which is why the raw cases end with the default one. Its "srt" is
    // expected in all four cases, as no form sets a format.
    const tr::QueryValues query{.response_format = "srt", .language = "de"};

    const auto input = tr::_read_transcription_input(request, query, upload);
    ASSERT_TRUE(input.audio);
    EXPECT_EQ(input.audio->substr(0, 4), "RIFF");
    // This compares pointers, not bytes. For a video both members must share one buffer, so the
    // extracted WAV is not held twice; for a WAV upload the second member is null.
    EXPECT_EQ(input.extracted_audio, c.extracted ? input.audio : nullptr);
    // The source stays the staged upload with its original size, even when `audio` is a WAV
    // extracted from it.
    EXPECT_EQ(input.source_audio.path, source.path);
    EXPECT_EQ(input.source_audio.size, static_cast<std::int64_t>(c.media.size()));
    EXPECT_EQ(input.model, c.model);
    EXPECT_EQ(input.model_ref, std::nullopt);
    EXPECT_EQ(input.response_format, "srt");
    EXPECT_EQ(input.language, c.language);
    EXPECT_EQ(input.timestamp_granularity, "segment");
    EXPECT_EQ(input.source_media_type, c.source_media_type);
    EXPECT_EQ(input.source_extension, c.source_extension);
    EXPECT_EQ(input.source_media_path, "/Users/a/talk");
    source.release();
  }
}

TEST(LogSafeTest, ControlCharactersBecomeEscapes) {
  // Line feed, carriage return and tab get their short escapes, other control bytes two hex
  // digits. Bytes of a UTF-8 letter pass unchanged, so names stay readable and one entry cannot
  // spill over several log lines.
  EXPECT_EQ(tr::_log_safe("a\nb\rc\td\x01\x7f\xc3\xa4"), "a\\nb\\rc\\td\\x01\\x7f\xc3\xa4");
}

TEST(WhisperMappingTest, SegmentsKeepTheirPositionsAndSkipBlankOrNonFinite) {
  // The five entries are, in order, a blank text, a usable segment whose start is text, a bare
  // number, a start that is not finite, and a text with no times. Only those at positions 1 and 4
  // survive.
  const json result = {
      {"segments",
       {{{"text", " "}, {"start", 0}, {"end", 1}},
        {{"text", "Hello."}, {"start", "1.25"}, {"end", 2.0}, {"avg_logprob", -0.25}},
        7,
        {{"text", "Bad"}, {"start", std::numeric_limits<double>::quiet_NaN()}, {"end", 3.0}},
        {{"text", "Later"}}}}};
  const auto segments = MLXWhisperAdapter::_map_segments(result);
  ASSERT_EQ(segments.size(), 2u);
  // The id is the entry's position in the recogniser's list, not in the mapped one, so ids have
  // gaps where entries were left out.
  EXPECT_EQ(segments[0].id, 1);
  EXPECT_EQ(segments[0].text, "Hello.");
  EXPECT_DOUBLE_EQ(segments[0].start, 1.25);
  // The average log probability is passed on as it is, so a segment's confidence can be negative.
  // It is not on the 0 to 1 scale of a word's probability.
  EXPECT_EQ(segments[0].confidence, -0.25);
  EXPECT_EQ(segments[1].id, 4);
  // An absent time reads as 0.0 and keeps the entry. That differs from a time that is null, which
  // fails the mapping.
  EXPECT_DOUBLE_EQ(segments[1].end, 0.0);
  EXPECT_TRUE(MLXWhisperAdapter::_map_segments(json::object()).empty());
  // A time that is no number at all stops the whole mapping instead of dropping one entry.
  EXPECT_THROW(
      MLXWhisperAdapter::_map_segments({{"segments", {{{"text", "x"}, {"start", "soon"}}}}}),
      std::invalid_argument);
}

TEST(WhisperMappingTest, WordsLosePunctuationAndNumberConsecutively) {
  // The seven word objects and one loose string cover the ways a word is dropped: nothing left
  // after its punctuation goes ("..." and the ideographic full stop), a time that is not finite,
  // or an entry that is no object.
  const json result = {
      {"segments",
       {{{"words",
          {{{"word", " Hello,"}, {"start", 0.0}, {"end", 0.5}, {"probability", 0.9}},
           {{"word", " ..."}, {"start", 0.5}, {"end", 0.6}},
           {{"word", " don't"}, {"start", 0.6}, {"end", 0.9}},
           {{"word", " x"}, {"start", std::numeric_limits<double>::infinity()}, {"end", 1.0}},
           "loose"}}},
        {{"words",
          {{{"word", " well-known"}, {"start", 1.0}, {"end", 1.5}},
           {{"word", " it\u2019s"}, {"start", 1.5}, {"end", 1.8}},
           {{"word", " \u3002"}, {"start", 1.8}, {"end", 1.9}}}}}}}};
  const auto units = MLXWhisperAdapter::_map_word_segments(result);
  std::vector<std::string> texts;
  for (const auto& unit : units) texts.push_back(unit.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "dont", "wellknown", "it\u2019s"}));
  // Word ids run 0 to 3 across both segments without gaps, unlike segment ids, which keep the
  // source position.
  for (std::size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(units[i].id, static_cast<std::int64_t>(i));
  EXPECT_EQ(units[0].confidence, 0.9);
  // A word without a probability has no confidence, rather than a confidence of zero.
  EXPECT_EQ(units[1].confidence, std::nullopt);
}

// Time text is read as a decimal number the way Python's float() reads it: white space around
// it, no hexadecimal form, "_" between digits, overflow to inf (a time that is not finite leaves
// the entry out); null and other text fail the mapping.
TEST(WhisperMappingTest, TimeTextIsReadAsADecimalNumber) {
  // A row has three possible outcomes: a value, an entry left out (`expected` absent), or a failed
  // mapping (`fails`). When `fails` is set, `expected` is not looked at.
  struct Case {
    // This is JSON and not a string, so that null and a boolean can be rows as well.
    json start;
    std::optional<double> expected;  // absent: the segment is left out
    bool fails;
  };
  const std::vector<Case> cases = {
      {"1.25", 1.25, false},         {" 2.5\n", 2.5, false},       {"1_0", 10.0, false},
      {"-3", -3.0, false},           {"1E2", 100.0, false},        {"1e400", std::nullopt, false},
      {"inf", std::nullopt, false},  {"nan", std::nullopt, false}, {"0x10", std::nullopt, true},
      {"0x1p3", std::nullopt, true}, {"1__0", std::nullopt, true}, {"_1", std::nullopt, true},
      {"", std::nullopt, true},      {"soon", std::nullopt, true}, {"1.5s", std::nullopt, true},
      {nullptr, std::nullopt, true}, {true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start.dump());
    // The end is a plain finite number above every finite start in the table, so the start alone
    // decides the outcome.
    const json result = {{"segments", {{{"text", "Hi"}, {"start", c.start}, {"end", 1e6}}}}};
    // The same start goes through the word mapping too, because both mappings must read times
    // alike.
    const json words = {
        {"segments", {{{"words", {{{"word", "Hi"}, {"start", c.start}, {"end", 1e6}}}}}}}};
    if (c.fails) {
      EXPECT_THROW(MLXWhisperAdapter::_map_segments(result), std::invalid_argument);
      EXPECT_THROW(MLXWhisperAdapter::_map_word_segments(words), std::invalid_argument);
      continue;
    }
    const auto segments = MLXWhisperAdapter::_map_segments(result);
    const auto units = MLXWhisperAdapter::_map_word_segments(words);
    if (!c.expected) {
      EXPECT_TRUE(segments.empty());
      EXPECT_TRUE(units.empty());
      continue;
    }
    ASSERT_EQ(segments.size(), 1u);
    ASSERT_EQ(units.size(), 1u);
    // Exact comparison is fine here: 1.25, 2.5, 10, -3 and 100 all have exact binary forms.
    EXPECT_EQ(segments[0].start, *c.expected);
    EXPECT_EQ(units[0].start, *c.expected);
  }
}

// A Whisper snapshot folder in a temporary home.
class WhisperLoaderTest : public ::testing::Test {
 protected:
  // Writes a configuration that differs between calls only in its vocabulary size, next to the
  // given bytes as the weights file. The counter gives each call a new folder, so two snapshots
  // with the same vocabulary do not overwrite each other.
  fs::path snapshot(std::int64_t n_vocab, const std::string& weights) {
    const fs::path folder =
        home_.root() / ("whisper-" + std::to_string(n_vocab) + "-" + std::to_string(counter_++));
    fs::create_directories(folder);
    json config = {{"n_mels", 128},      {"n_audio_ctx", 1500},  {"n_audio_state", 1280},
                   {"n_audio_head", 20}, {"n_audio_layer", 32},  {"n_vocab", n_vocab},
                   {"n_text_ctx", 448},  {"n_text_state", 1280}, {"n_text_head", 20},
                   {"n_text_layer", 4}};
    std::ofstream(folder / "config.json") << config.dump();
    // Binary mode and a string with its own length keep zero bytes in the weights as they are.
    std::ofstream(folder / "model.safetensors", std::ios::binary) << weights;
    return folder;
  }
  // Builds a safetensors file: eight bytes with the header's length, lowest byte first, then the
  // JSON header, then the tensor data. A header of 300 bytes, 0x12C, starts with 0x2C, 0x01 and
  // six zero bytes. Nothing checks that `data` fits the header, which lets the tests build broken
  // files.
  static std::string safetensors(const json& header, const std::string& data = {}) {
    const std::string text = header.dump();
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
      bytes[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return bytes + text + data;
  }
  ondara::test::TempEngineHome home_;
  int counter_ = 0;
};

TEST_F(WhisperLoaderTest, VocabularySizesAndAlignmentHeads) {
  // A weights file with metadata and no tensors is enough for these loads, so the results depend
  // on the configuration alone.
  const std::string empty = safetensors({{"__metadata__", json::object()}});
  // One more vocabulary entry means one more language: 51865 gives 99 and 51866 gives 100. The
  // size just below is refused, with the number in the message.
  EXPECT_EQ(adapters::load_whisper_model(snapshot(51865, empty))->num_languages(), 99);
  EXPECT_EQ(adapters::load_whisper_model(snapshot(51866, empty))->num_languages(), 100);
  try {
    adapters::load_whisper_model(snapshot(51864, empty));
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unsupported Whisper vocabulary size: 51864");
  }
  EXPECT_EQ(adapters::load_whisper_model(snapshot(51866, empty))->alignment_heads(), std::nullopt);
  // Four 64-bit integers take 32 bytes. Setting byte 0, 8, 16 and 24, the lowest of each, gives 1,
  // 2, 3 and 4, and the shape 2 by 2 turns them into two pairs.
  std::string heads(32, '\0');
  for (int i = 0; i < 4; ++i) heads[i * 8] = static_cast<char>(i + 1);
  const auto with_heads = adapters::load_whisper_model(snapshot(
      51866, safetensors({{"alignment_heads",
                           {{"dtype", "I64"}, {"shape", {2, 2}}, {"data_offsets", {0, 32}}}}},
                         heads)));
  EXPECT_EQ(with_heads->alignment_heads(), json::parse("[[1,2],[3,4]]"));
}

TEST_F(WhisperLoaderTest, MalformedWeightsFailTheLoad) {
  // In order: no bytes, fewer than the eight length bytes, a length far beyond the file, a header
  // that is an array, a tensor of 16 bytes with no data behind it, a tensor named "speaker.w", and
  // alignment heads stored as floats. The third string is given its length of 8 explicitly.
  const std::vector<std::string> bad = {
      "",
      "short",
      std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + "{}",
      safetensors(json::array()),
      safetensors({{"encoder.w", {{"dtype", "F32"}, {"shape", {4}}, {"data_offsets", {0, 16}}}}}),
      safetensors({{"speaker.w", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}}}},
                  std::string(4, '\0')),
      safetensors(
          {{"alignment_heads", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}}}},
          std::string(4, '\0')),
  };
  for (const auto& weights : bad) {
    // The vocabulary size is one that loads with good weights, so the weights are what fails. The
    // byte count printed on failure tells which row it was.
    EXPECT_THROW(adapters::load_whisper_model(snapshot(51866, weights)),
                 ondara::model_runtime::LoadError)
        << weights.size();
  }
}

// An adapter that records what it was handed.
class RecordingAdapter final : public adapters::STTAdapter {
 public:
  RecordingAdapter() : STTAdapter("recording") {}
  adapters::TranscriptResult transcribe(const adapters::STTRequest& request) override {
    // Counted before the possible throw, so a failing run also counts as a call.
    ++calls;
    seen.emplace(request);
    // Lock and holder are read inside the call because both are gone once the run ends. The tests
    // look at these copies afterwards.
    held_lock = runtime_latch::owns_mlx_runtime_lock();
    holder = runtime_latch::read_holder();
    if (fail) throw std::runtime_error("adapter broke");
    return adapters::TranscriptResult("text", "en", 1.0, request.model, {});
  }
  int calls = 0;
  bool fail = false;
  bool held_lock = false;
  runtime_latch::HolderRecord holder;
  // A copy of the last request, replaced on every call. It stays valid after the request made for
  // the run is gone.
  std::optional<adapters::STTRequest> seen;
};

TEST(ExclusiveRecognitionTest, RequestCopiesCancellationAndLockRelease) {
  RecordingAdapter adapter;
  // The request has a progress callback of its own, so that the test can tell whether the adapter
  // got this request or a changed copy.
  adapters::STTRequest request("RIFF", "recording", {.progress_callback = [](double) {}});
  tr::_transcribe_with_exclusive_stt_runtime(adapter, request, nullptr);
  EXPECT_TRUE(adapter.held_lock);
  // With no checker and no callbacks given, the adapter sees a request equal to the caller's.
  EXPECT_EQ(*adapter.seen, request);
  // The holder: no job and the job mode by default, else the job and mode given.
  const auto holder_is = [&](std::optional<std::string> job_id, const std::string& mode) {
    EXPECT_EQ(adapter.holder.job_id, job_id);
    EXPECT_EQ(adapter.holder.task, "stt.transcribe");
    EXPECT_EQ(adapter.holder.capability_id, "stt.transcribe");
    EXPECT_EQ(adapter.holder.mode, mode);
  };
  holder_is(std::nullopt, "job");
  tr::_transcribe_with_exclusive_stt_runtime(adapter, request, nullptr, {}, {}, "job_s", "sync");
  holder_is("job_s", "sync");
  tr::_transcribe_with_exclusive_stt_runtime(adapter, request, nullptr, {}, {}, "job_j");
  holder_is("job_j", "job");
  EXPECT_EQ(runtime_latch::read_holder().mode, std::nullopt);  // cleared after the run

  // Kept in a variable so that the checker the adapter received can be compared with this one.
  const adapters::CancellationChecker never = [] { return false; };
  int started = 0;
  tr::_transcribe_with_exclusive_stt_runtime(adapter, request, never, [&] { ++started; });
  EXPECT_EQ(started, 1);
  EXPECT_EQ(adapter.seen->cancellation_checker, never);
  // The run was given a checker but no progress callback, and the adapter's copy has none either:
  // the request's own callback is not carried over.
  EXPECT_FALSE(adapter.seen->progress_callback);
  EXPECT_TRUE(request.progress_callback);  // the caller's record is unchanged

  // The count starts again so that the zero below covers the canceled run and the one whose start
  // callback throws.
  adapter.calls = 0;
  try {
    tr::_transcribe_with_exclusive_stt_runtime(
        adapter, request, [] { return true; }, [&] { ++started; }, {}, "job_x", "sync");
    ADD_FAILURE();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), "Transcription was canceled by user request.");
    EXPECT_EQ(error.type(), "invalid_request_error");
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.suggestion(), "Submit the transcription again when you are ready.");
    EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
  }
  EXPECT_EQ(adapter.calls, 0);
  // Still 1 from the earlier run: the cancellation is found before the start callback, so a
  // canceled job is not marked as started.
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(runtime_latch::MLX_RUNTIME_LOCK.try_acquire());  // released after the cancel
  // The probe takes the lock when it succeeds, so it must be given back before the next run.
  runtime_latch::MLX_RUNTIME_LOCK.release();

  // A start callback that raises: its error passes on, the adapter is not called, the lock is
  // released.
  EXPECT_THROW(tr::_transcribe_with_exclusive_stt_runtime(
                   adapter, request, never, [] { throw std::logic_error("start broke"); }),
               std::logic_error);
  EXPECT_EQ(adapter.calls, 0);
  EXPECT_TRUE(runtime_latch::MLX_RUNTIME_LOCK.try_acquire());
  runtime_latch::MLX_RUNTIME_LOCK.release();

  // Set last, because the flag stays on and every later call of this adapter would throw.
  adapter.fail = true;
  EXPECT_THROW(tr::_transcribe_with_exclusive_stt_runtime(adapter, request, nullptr),
               std::runtime_error);
  EXPECT_TRUE(runtime_latch::MLX_RUNTIME_LOCK.try_acquire());  // released after the error
  runtime_latch::MLX_RUNTIME_LOCK.release();
}

// Each call is one span "transcription_inference" of its job, opened before the runtime lock is
// asked for, so it covers the wait; a refusal under the lock ends it as an error.
TEST(ExclusiveRecognitionTest, TracedFromTheLockWaitOn) {
  ondara::test::TempEngineHome home;
  const fs::path trace = home.root() / "trace.jsonl";
  // Both threads look up the trace setting through the same function. The thread id tells the
  // caller's lookup from one made here.
  const std::thread::id main_thread = std::this_thread::get_id();
  // Atomic because the caller's thread sets it while this thread polls it.
  std::atomic<bool> opened_elsewhere{false};
  // The lookup is shared by the whole process and refers to locals of this test, so it must be
  // taken out before they are destroyed.
  ondara::sidecar::performance::detail::set_environment_lookup(
      [&](std::string_view name) -> std::optional<std::string> {
        if (name != ondara::sidecar::performance::TRACE_ENV) return std::nullopt;
        if (std::this_thread::get_id() != main_thread) opened_elsewhere = true;
        return trace.string();
      });
  // Declared after the locals the lookup uses, so it is destroyed before them. It also runs when
  // an assertion ends the test early.
  struct Restore {
    ~Restore() { ondara::sidecar::performance::detail::set_environment_lookup({}); }
  } restore;

  RecordingAdapter adapter;
  const adapters::STTRequest request("RIFF", "recording");
  // Taken before the thread starts, so the caller has to wait for the lock.
  runtime_latch::MLX_RUNTIME_LOCK.acquire();
  std::thread caller([&] {
    tr::_transcribe_with_exclusive_stt_runtime(adapter, request, nullptr, {}, {}, "job_w", "sync");
  });
  // The caller's span opens while the lock is still held here.
  const bool opened = ondara::test::eventually([&] { return opened_elsewhere.load(); }, 30);
  runtime_latch::MLX_RUNTIME_LOCK.release();
  caller.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(adapter.calls, 1);
  // The checker says canceled at once, so this call gets the lock and is then refused without
  // reaching the adapter.
  EXPECT_THROW(tr::_transcribe_with_exclusive_stt_runtime(
                   adapter, request, [] { return true; }, {}, {}, "job_c", "job"),
               OndaraError);

  std::vector<json> spans;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    json record = json::parse(line);
    // The trace may hold other spans too, so they are picked by name.
    if (record.at("name") == "transcription_inference") spans.push_back(std::move(record));
  }
  ASSERT_EQ(spans.size(), 2U);
  // The first call was joined before the second began, so the order in the file is fixed.
  EXPECT_EQ(spans[0].at("job_id"), "job_w");
  EXPECT_EQ(spans[0].at("status"), "ok");
  EXPECT_EQ(spans[1].at("job_id"), "job_c");
  EXPECT_EQ(spans[1].at("status"), "error");
  EXPECT_EQ(spans[1].at("error_type"), "OndaraError");
}

// The module search path holds only `entries` while it lives; the old entries come back after.
class SearchPathOnly {
 public:
  // The old entries are copied before the path is touched. Removing them and then inserting the
  // new ones leaves exactly `entries`.
  explicit SearchPathOnly(const std::vector<std::string>& entries)
      : saved_(ondara::sidecar::runtime_features::module_search_path().entries()) {
    auto& path = ondara::sidecar::runtime_features::module_search_path();
    path.remove_entries({saved_.begin(), saved_.end()});
    path.insert_front(entries);
  }
  ~SearchPathOnly() {
    auto& path = ondara::sidecar::runtime_features::module_search_path();
    // Whatever is on the path now is removed, including entries added by other code in the
    // meantime, and then the saved ones return in their old order.
    const auto now = path.entries();
    path.remove_entries({now.begin(), now.end()});
    path.insert_front(saved_);
  }
  // A copy would restore the path a second time, possibly after other code had changed it.
  SearchPathOnly(const SearchPathOnly&) = delete;
  SearchPathOnly& operator=(const SearchPathOnly&) = delete;

 private:
  std::vector<std::string> saved_;
};

TEST(WhisperRecognitionTest, AMissingRuntimePackageIsTheFirstFailure) {
  ondara::test::TempEngineHome home;
  const fs::path modules = home.root() / "site-packages";
  // An empty folder with the package's name is enough to count as installed; nothing is imported
  // from it.
  fs::create_directories(modules / "mlx_audio");
  const fs::path no_model = home.root() / "no-model";
  MLXWhisperAdapter adapter("mlx-community/whisper-tiny");
  {
    // The one entry on the path is a folder that was not created, so no package can be found. The
    // inner block ends this before the second path is set.
    const SearchPathOnly none({(home.root() / "empty").string()});
    try {
      // The audio file and the model do not exist either. That the package is reported shows it is
      // looked for first.
      adapter._run_transcription("/no/such.wav", no_model.string());
      ADD_FAILURE() << "no error raised";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "dependency_unavailable");
      EXPECT_EQ(error.message(), "Bundled mlx-audio dependencies are not installed.");
      EXPECT_EQ(error.type(), "dependency_error");
      EXPECT_EQ(error.status_code(), 503);
      EXPECT_FALSE(error.retryable());
      EXPECT_EQ(error.suggestion(),
                "Install the shared MLX dependency group (bash scripts/run.sh --profile dev).");
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
    }
  }
  // With the package there, the call goes on to the model and fails there instead.
  const SearchPathOnly present({modules.string()});
  try {
    adapter._run_transcription("/no/such.wav", no_model.string());
    ADD_FAILURE() << "no error raised";
  } catch (const OndaraError& error) {
    // Only the change of error matters: with the package found, the call gets past that check and
    // fails on something later.
    EXPECT_NE(error.code(), "dependency_unavailable");
  }
}

// The failures of a transcription before and while its model loads: unreadable audio first, then
// a model that is not there (named as requested, no temporary file written), then a folder the
// load finds no model in (named by the adapter's own repository); the temporary WAV is gone
// after each.
TEST(WhisperRecognitionTest, FailuresBeforeAndDuringTheLoadInTheirOrder) {
  ondara::test::TempEngineHome home;
  // A folder used for nothing but temporary files, so that being empty proves the WAV was removed.
  const fs::path temporary = home.root() / "tmp";
  fs::create_directories(temporary);
  fs::create_directories(home.root() / "site-packages" / "mlx_audio");
  const fs::path empty_model = home.root() / "empty-model";
  fs::create_directories(empty_model);
  const SearchPathOnly modules({(home.root() / "site-packages").string()});
  const ondara::test::ScopedEnvironment tmpdir({{"TMPDIR", temporary.string()}});
  // The configured name differs from every reference in the table, so a message shows which of the
  // two was used.
  const auto adapter = std::make_shared<MLXWhisperAdapter>("mlx-community/whisper-configured");
  const std::string wav = ondara::test::pcm16_wav_bytes(std::vector<std::int16_t>(1600, 0), 16000);
  struct Case {
    const char* label;
    std::string audio;
    std::optional<std::string> model_ref;
    std::string code;
    int status;
    std::string message;
    // Only the failed load wraps an earlier error; the other failures are found by checks before
    // it.
    bool has_cause;
  };
  // The first row is wrong in both audio and model, which fixes their order. An empty reference
  // counts as none given. In the last row the folder exists, so the reference is accepted and the
  // failure comes later, with a message that lacks "locally".
  const std::vector<Case> cases = {
      {"not a WAV, model missing too", "nope", "no-such/whisper", "invalid_audio", 400,
       "Audio input must be a valid supported audio file.", false},
      {"a reference that is nowhere", wav, "no-such/whisper", "model_unavailable", 503,
       "Whisper model 'no-such/whisper' is not available locally.", false},
      {"an empty reference takes the configured one", wav, "", "model_unavailable", 503,
       "Whisper model 'mlx-community/whisper-configured' is not available locally.", false},
      {"a folder without a model", wav, empty_model.string(), "model_unavailable", 503,
       "Whisper model 'mlx-community/whisper-configured' is not available.", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    try {
      adapter->transcribe(adapters::STTRequest(row.audio, "whisper", {.model_ref = row.model_ref}));
      ADD_FAILURE() << "no error raised";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), row.code);
      EXPECT_EQ(error.status_code(), row.status);
      EXPECT_EQ(error.message(), row.message);
      EXPECT_FALSE(error.retryable());
      EXPECT_EQ(error.cause() != nullptr, row.has_cause);
    }
    // Checked after every row, because one file left behind would hide which failure left it.
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

// A Whisper adapter recognising with stand-in snapshots in plain folders of a temporary home, the
// runtime package present and temporary files in a folder of their own.
class WhisperStandInTest : public ::testing::Test {
 protected:
  // The body runs after the members are set up, so the search path and TMPDIR already name these
  // folders before they exist. Nothing may use them earlier.
  WhisperStandInTest() {
    fs::create_directories(home_.root() / "site-packages" / "mlx_audio");
    fs::create_directories(temporary());
  }
  fs::path temporary() const { return home_.root() / "tmp"; }
  // Writes a model folder under the given name. The knobs change how that model behaves; with none
  // it recognises normally.
  fs::path snapshot(const std::string& name,
                    const nlohmann::ordered_json& knobs = nlohmann::ordered_json::object()) {
    return ondara::test::write_whisper_snapshot({}, (home_.root() / name).string(), knobs);
  }
  // The folder goes in as the model reference and the language is fixed to English. Tests that
  // need another language build the request themselves.
  adapters::TranscriptResult transcribe(const fs::path& model, const std::string& audio,
                                        const std::string& granularity = "segment") {
    return adapter_->transcribe(adapters::STTRequest(
        audio, "whisper",
        {.model_ref = model.string(), .language = "en", .timestamp_granularity = granularity}));
  }
  // Asks for the model slot with an empty key; anything but null means that the adapter holds a
  // model, whichever folder it came from.
  bool holds_model() const {
    return adapter_->slot_model(
               {.name = ondara::sidecar::model_keeper::kModelSlot, .model_key = ""}) != nullptr;
  }
  // The spoken sentence, recognised into several words.
  static const std::string& speech() {
    static const std::string bytes =
        ondara::test::spoken_wav("Open the door and turn on the light.");
    return bytes;
  }
  // A second of a quiet room (faint noise): nothing to recognise.
  static const std::string& quiet() {
    // The generator starts from a fixed number and its unsigned arithmetic wraps in a defined way,
    // so the samples are the same in every run. 16000 of them make the one second.
    static const std::string bytes = [] {
      std::vector<std::int16_t> samples(16000);
      std::uint32_t noise = 12345;
      for (auto& sample : samples) {
        noise = noise * 1103515245u + 12345u;
        // The remainder is 0 to 60, so samples lie between -30 and 30. The inner cast to int comes
        // before the subtraction, which would otherwise wrap around for values under 30.
        sample = static_cast<std::int16_t>(static_cast<int>((noise >> 16) % 61) - 30);
      }
      return ondara::test::pcm16_wav_bytes(samples, 16000);
    }();
    return bytes;
  }

  // Must stay the first member: the search path and the temporary folder below are built from its
  // root, and it has to outlive both.
  ondara::test::TempEngineHome home_;
  const SearchPathOnly modules_{{(home_.root() / "site-packages").string()}};
  const ondara::test::ScopedEnvironment tmpdir_{{{"TMPDIR", temporary().string()}}};
  const std::shared_ptr<MLXWhisperAdapter> adapter_ =
      std::make_shared<MLXWhisperAdapter>("mlx-community/whisper-configured");
};

// "unit" with recognised words gives the words as both the segments and the timing units; any
// other granularity, or "unit" with no word, gives the segments alone.
TEST_F(WhisperStandInTest, UnitTimingGivesTheWordsElseTheSegments) {
  const fs::path model = snapshot("whisper-a");
  struct Case {
    const char* granularity;
    // A reference to one of the static recordings, so the audio is not copied into the table.
    const std::string& audio;
    // The granularity the result claims, which differs from the one asked for when units could not
    // be given.
    std::string reported;
    bool heard;
  };
  // "UNIT" gives segments because the value is matched with its case. The quiet room shows the
  // fallback: units were asked for, no word was heard, and the result says "segment".
  const std::vector<Case> cases = {
      {"unit", speech(), "unit", true},
      {"segment", speech(), "segment", true},
      {"UNIT", speech(), "segment", true},
      {"unit", quiet(), "segment", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.granularity) + (c.heard ? " speech" : " quiet"));
    const auto result = transcribe(model, c.audio, c.granularity);
    EXPECT_EQ(result.timestamp_granularity, c.reported);
    EXPECT_EQ(result.timestamp_source, "adapter");
    EXPECT_EQ(result.model, "whisper");
    EXPECT_EQ(result.language, "en");
    EXPECT_EQ(result.segments.empty(), !c.heard) << result.text;
    if (c.reported == "segment") {
      EXPECT_EQ(result.timing_units, std::nullopt);
      continue;
    }
    ASSERT_TRUE(result.timing_units);
    EXPECT_EQ(*result.timing_units, result.segments);
    // The sentence has eight words. Asking for only three leaves room for recognition differences
    // while still ruling out one segment for the whole sentence.
    ASSERT_GE(result.segments.size(), 3u) << result.text;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
      const auto& unit = result.segments[i];
      EXPECT_EQ(unit.id, static_cast<std::int64_t>(i));
      // No blank inside a text shows that each entry is a single word and not a phrase.
      EXPECT_EQ(unit.text.find(' '), std::string::npos) << unit.text;
      EXPECT_LE(unit.start, unit.end);
      EXPECT_EQ(unit.timing_origin, std::nullopt);
    }
  }
  EXPECT_TRUE(fs::is_empty(temporary()));
}

// Calls naming the folder the model came from reuse it (the second one finds its files gone and
// still succeeds), however the path is spelled; a call naming another folder drops the model
// first, so a load that fails there leaves the adapter with none. The load span says which calls
// were hits.
TEST_F(WhisperStandInTest, ModelIsKeptForItsFolderAndDroppedForAnother) {
  const fs::path first = snapshot("whisper-first");
  const fs::path second = snapshot("whisper-second");
  const fs::path first_with_slash = first.string() + "/";
  // Gives a path such as "/home//./whisper-first/.", which names the same folder but is a
  // different string, so comparing the text alone would miss the hit.
  const fs::path first_spelled_out =
      first.parent_path().string() + "//./" + first.filename().string() + "/.";
  const std::string trace = (home_.root() / "trace.jsonl").string();
  namespace performance = ondara::sidecar::performance;
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace;
      });
  struct Untraced {  // the process environment again, however the test ends
    ~Untraced() { ondara::sidecar::performance::detail::set_environment_lookup({}); }
  } untraced;
  // `model` refers to the paths above, so these must outlive the table. `holds_model_after` is
  // checked even when the call fails.
  struct Step {
    const char* label;
    const fs::path& model;
    bool succeeds;
    bool holds_model_after;
    // Deleting the configuration makes a later load from that folder fail, so a call that still
    // succeeds must have used the model in memory.
    bool remove_config_after;  // of the folder named
  };
  // In the sixth step the second model is dropped before the first is loaded, and that load fails
  // because its configuration is gone. The adapter is left with nothing, so the seventh step has
  // to load the second folder again although its files never changed.
  const std::vector<Step> steps = {
      {"first load", first, true, true, true},
      {"same folder, files gone: a hit", first, true, true, false},
      {"same folder with a trailing slash: a hit", first_with_slash, true, true, false},
      {"same folder with doubled slashes and dots: a hit", first_spelled_out, true, true, false},
      {"another folder", second, true, true, false},
      {"the first again: reloaded, and its files are gone", first, false, false, false},
      {"the second again: loaded anew", second, true, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    try {
      // The quiet recording is enough, since only the loading is of interest and not the text.
      transcribe(step.model, quiet());
      EXPECT_TRUE(step.succeeds);
    } catch (const OndaraError& error) {
      EXPECT_FALSE(step.succeeds) << error.code();
      EXPECT_EQ(error.code(), "model_unavailable");
      EXPECT_EQ(error.message(),
                "Whisper model 'mlx-community/whisper-configured' is not available.");
    }
    EXPECT_EQ(holds_model(), step.holds_model_after);
    // Done after the checks, so it affects only the steps that follow.
    if (step.remove_config_after) fs::remove(step.model / "config.json");
  }
  std::ifstream in(trace);
  std::vector<bool> hits;
  for (std::string line; std::getline(in, line);) {
    const auto record = json::parse(line);
    if (record["name"] == "stt_model_load") hits.push_back(record["attributes"]["cache_hit"]);
  }
  // One entry for each of the seven steps. The failed load writes a span as well, marked as no
  // hit.
  EXPECT_EQ(hits, (std::vector<bool>{false, true, true, true, false, false, false}));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

// Failures of the recognition itself, with the model loaded: each gets its own error, the model
// stays loaded and the temporary WAV is gone.
TEST_F(WhisperStandInTest, RecognitionFailuresAreTranslated) {
  // `knobs` shape the model and `language` the request; a case uses one of them to bring about its
  // failure, and the remaining fields are the expected error.
  struct Case {
    const char* label;
    nlohmann::ordered_json knobs;
    std::optional<std::string> language;
    std::string code;
    std::string message;
    std::string type;
    int status;
    bool retryable;
    std::string suggestion;
  };
  // The two differ in what the caller may do: running out of memory is not retryable and gives
  // 503, while a failed recognition is retryable and gives 500.
  const std::vector<Case> cases = {
      {"out of memory",
       {{"out_of_memory", true}},
       "en",
       "insufficient_memory",
       "Not enough memory to run Whisper transcription.",
       "dependency_error",
       503,
       false,
       "Use a smaller Whisper model (e.g. whisper-tiny), or close other memory-intensive "
       "applications."},
      {"a language the stand-in cannot hear", nlohmann::ordered_json::object(), "fr",
       "transcription_failed", "Whisper transcription failed.", "server_error", 500, true,
       "Retry with a shorter audio file or inspect sidecar logs."},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own folder, so the second one loads a model with its own knobs instead of
    // reusing the first.
    const fs::path model = snapshot("whisper-" + std::to_string(folder++), c.knobs);
    try {
      adapter_->transcribe(adapters::STTRequest(
          quiet(), "whisper", {.model_ref = model.string(), .language = c.language}));
      ADD_FAILURE() << "no error raised";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.type(), c.type);
      EXPECT_EQ(error.status_code(), c.status);
      EXPECT_EQ(error.retryable(), c.retryable);
      EXPECT_EQ(error.suggestion(), c.suggestion);
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
      // The original error stays attached, since the public message does not tell what went wrong.
      EXPECT_NE(error.cause(), nullptr);
    }
    // A failed recognition must not cost the next call a new load, unlike a failed load, which
    // leaves no model.
    EXPECT_TRUE(holds_model());
    EXPECT_TRUE(fs::is_empty(temporary()));
  }
}

// A gzip-compressed tokenizer definition with `vocabulary` plain tokens and the added tokens.
void write_definition(const fs::path& file, int vocabulary,
                      const std::vector<std::string>& added_tokens) {
  json vocab = json::object();
  for (int i = 0; i < vocabulary; ++i) vocab["t" + std::to_string(i)] = i;
  json added = json::array();
  for (std::size_t i = 0; i < added_tokens.size(); ++i) {
    added.push_back({{"id", vocabulary + static_cast<int>(i)}, {"content", added_tokens[i]}});
  }
  const std::string text = json({{"added_tokens", added}, {"model", {{"vocab", vocab}}}}).dump();
  gzFile out = gzopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  // Closing writes out what is still buffered, so the file must be closed before it is loaded.
  gzclose(out);
}

TEST(WhisperTokenizerTest, NoSpeechTokenOrderAndUnknownId) {
  using adapters::CompatibleTokenizer;
  using adapters::WhisperTokenizer;
  const auto both = std::make_shared<WhisperTokenizer>(
      10, std::map<std::string, std::int64_t>{{"<|nospeech|>", 7}, {"<|nocaptions|>", 8}},
      std::nullopt);
  // With both names present the older "<|nocaptions|>" wins, so the answer is 8 and not 7. The
  // other name is used only when this one does not resolve.
  EXPECT_EQ(CompatibleTokenizer{.hf_tokenizer = both}.no_speech(), 8);
  const auto only_new = std::make_shared<WhisperTokenizer>(
      10, std::map<std::string, std::int64_t>{{"<|nospeech|>", 7}}, 3);
  EXPECT_EQ(CompatibleTokenizer{.hf_tokenizer = only_new}.no_speech(), 7);
  // A token that resolves to the unknown id counts as missing.
  const auto unknown = std::make_shared<WhisperTokenizer>(
      10, std::map<std::string, std::int64_t>{{"<|nocaptions|>", 3}}, 3);
  try {
    (void)CompatibleTokenizer{.hf_tokenizer = unknown}.no_speech();
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Whisper tokenizer is missing its no-speech token.");
  }
}

TEST(WhisperTokenizerTest, BundledDefinitionsMatchTheirSizesAndAreCachedOnce) {
  // The cache lives for the whole process. Clearing it makes the first loads below real ones,
  // whatever tests ran before.
  adapters::detail::clear_tokenizer_cache();
  const auto large = adapters::_load_tokenizer(51866);
  EXPECT_EQ(large->size(), 51866);
  // The larger vocabulary names its token "<|nospeech|>" and the older one "<|nocaptions|>", which
  // is why the lookup has to know both.
  EXPECT_EQ((adapters::CompatibleTokenizer{.hf_tokenizer = large}.no_speech()),
            *large->convert_tokens_to_ids("<|nospeech|>"));
  const auto older = adapters::_load_tokenizer(51865);
  EXPECT_EQ(older->size(), 51865);
  EXPECT_TRUE(older->convert_tokens_to_ids("<|nocaptions|>"));
  // Compares pointers: a second request must return the very same object, and loading the other
  // size must not have pushed it out.
  EXPECT_EQ(adapters::_load_tokenizer(51866), large);  // both stay cached
  EXPECT_EQ(adapters::_load_tokenizer(51865), older);
}

TEST(WhisperTokenizerTest, ADefinitionOfAnotherSizeIsRefusedAndNotKept) {
  adapters::detail::clear_tokenizer_cache();
  ondara::test::TempEngineHome home;
  // The file carries the name looked up for a vocabulary of 51865, the one with 99 languages, but
  // its tokens add up to only 51862.
  write_definition(home.root() / "multilingual-99.json.gz", 51860,
                   {"<|endoftext|>", "<|nocaptions|>"});
  try {
    adapters::_load_tokenizer(51865, home.root());
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Bundled Whisper tokenizer does not match checkpoint vocabulary.");
  }
  // A folder without a definition gives a file system error, distinct from the size error above.
  EXPECT_THROW(adapters::_load_tokenizer(51865, home.root() / "missing"),
               std::filesystem::filesystem_error);
  // Without a folder the bundled definition is used. The same size was refused a moment ago, so a
  // remembered failure would show here.
  EXPECT_EQ(adapters::_load_tokenizer(51865)->size(), 51865);  // the failure was not cached
}

}  // namespace
