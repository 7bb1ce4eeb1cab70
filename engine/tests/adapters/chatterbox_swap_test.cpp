// The Chatterbox voice-conversion engine on a fake runtime: tokenization, sanitising, split
// planning, merges, diagnostic lines, resampling, loading and the adapter's conversion.

#include "ondara_sidecar/adapters/chatterbox_swap.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "support/engine_home.hpp"
#include "support/pcm_wav.hpp"
#include "support/small_disk.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace vc = model_runtime::chatterbox_vc;
using chatterbox_swap::MLXChatterboxRuntime;
using chatterbox_swap::MLXChatterboxSwapModel;
using chatterbox_swap::TokenMatrix;
using chatterbox_swap::Waveform;

// Fake tokens are taken modulo this, so they stay below the vocabulary size and pass the
// sanitizer's vocabulary filter. The values from 1000 up are left for the tests that feed markers
// and out-of-range tokens by hand.
constexpr std::int64_t kVocab = 1000;

// One token per 640 samples; each call's tokens count on from call * 100000.
class FakeTokenizer final : public vc::S3Tokenizer {
 public:
  vc::TokenizerOutput operator()(const vc::MelSpectrogram& mel,
                                 const std::vector<std::int64_t>& lengths) override {
    // Only the first length is recorded, since each call here carries one recording. The tests
    // compare this list to see how a source was cut into segments.
    frames.push_back(lengths.at(0));
    EXPECT_EQ(mel.dims, 3);
    std::vector<std::int32_t> tokens;
    // Without a fixed count, four mel frames make one token, rounded up: 3000 frames give 750
    // tokens and 401 frames give 101.
    for (std::int64_t t = 0; t < count.value_or((lengths[0] + 3) / 4); ++t) {
      tokens.push_back(static_cast<std::int32_t>(calls * 100000 + t) % kVocab);
    }
    ++calls;
    // The hook runs after the call is counted but before the tokens go back, so a cancel raised in
    // it lands while the tokenizer is working and can only be noticed by the caller's next check.
    if (during) during();
    // The reported length normally equals the number of tokens. Setting lengths_answer lets the
    // two disagree, which is how the tests reach the trimming and the missing-length error.
    return {TokenMatrix::row(tokens),
            lengths_answer.value_or(std::vector{static_cast<std::int64_t>(tokens.size())})};
  }
  bool has_quantize_simple() const override { return quantize; }
  bool has_sanitize() const override { return bool(sanitizer); }
  // Calling this while no sanitizer is set would throw std::bad_function_call, so callers have to
  // ask has_sanitize first.
  vc::Weights sanitize(vc::Weights weights) const override { return sanitizer(std::move(weights)); }

  bool quantize = true;
  std::function<vc::Weights(vc::Weights)> sanitizer;  // offered only when set
  std::optional<std::vector<std::int64_t>> lengths_answer;  // in place of the token count
  std::optional<std::int64_t> count;                        // tokens per call, in place of frames/4
  std::function<void()> during;
  int calls = 0;
  std::vector<std::int64_t> frames;
};

// 960 samples of 0.1 a token; counts its calls. `during` runs inside each call (given its
// number from 1), and a call given a stop check asks it after that, as the runtime's does.
class FakeDecoder final : public vc::S3Decoder {
 public:
  vc::EmbedResult embed_ref(const Waveform& ref_wav, int, const TokenMatrix& tokens,
                            const std::vector<std::int64_t>&) override {
    // The size is noted before an answer is chosen, so a reference whose answer is later rejected
    // still shows up as embedded.
    reference_samples.push_back(ref_wav.size());
    // The list answer takes precedence over a dictionary answer. With neither set, the dictionary
    // holds just a prompt_token entry whose second dimension is the reference's token count, so
    // prompt_feat is reported as "na".
    if (list_answer) return std::vector<vc::RefEntry>{};
    if (dict_answer) return *dict_answer;
    return vc::RefDict{{"prompt_token", {{1, tokens.cols}, {}}}};
  }
  Waveform operator()(const TokenMatrix& tokens, const vc::RefDict& ref_dict,
                      bool finalize) override {
    // This form passes an empty stop check, so a call made through it has nothing to ask and is
    // recorded as a finished decode.
    return decode(tokens, ref_dict, finalize, {});
  }
  Waveform decode(const TokenMatrix& tokens, const vc::RefDict&, bool finalize,
                  const model_runtime::StopCheck& stop) override {
    // Every chunk has to be decoded as a final one, including those with more chunks after them.
    EXPECT_TRUE(finalize);
    // The call number comes from the finished calls, so it is one more than the entries recorded
    // so far. The hook therefore has to run before the push below.
    if (during) during(static_cast<int>(chunk_tokens.size()) + 1);
    model_runtime::detail::stop_if_asked(stop);
    // The entry is added after the stop check and before the out-of-memory error: a decode that is
    // stopped leaves no trace, while one that runs out of memory does.
    chunk_tokens.push_back(tokens.cols);
    if (out_of_memory) throw model_runtime::OutOfMemoryError("out of memory");
    return Waveform(static_cast<std::size_t>(tokens.cols) * 960, 0.1f);
  }
  bool has_sanitize() const override { return bool(sanitizer); }
  vc::Weights sanitize(vc::Weights weights) const override { return sanitizer(std::move(weights)); }

  std::function<vc::Weights(vc::Weights)> sanitizer;  // offered only when set
  bool list_answer = false;
  std::optional<vc::RefDict> dict_answer;
  std::vector<std::size_t> reference_samples;  // of each embed_ref call
  bool out_of_memory = false;
  std::function<void(int)> during;
  std::vector<std::int64_t> chunk_tokens;
};

// Bundles the fake parts with the records they leave. Each model built from one Fake shares its
// tokenizer and decoder, so calls, frames and chunk sizes add up across models. The runtime's
// lambdas hold a pointer to the Fake, which therefore has to outlive every runtime and model made
// from it.
struct Fake {
  std::shared_ptr<FakeTokenizer> tokenizer = std::make_shared<FakeTokenizer>();
  std::shared_ptr<FakeDecoder> decoder = std::make_shared<FakeDecoder>();
  std::map<std::string, chatterbox_swap::SoundFileData> files;
  std::vector<std::pair<int, int>> poly_calls;
  bool soxr_fails = false;
  int clear_cache_calls = 0;

  MLXChatterboxRuntime runtime() {
    // The real runtime is the starting point and only some members are replaced, so whatever is
    // not overridden here, such as the resampling arithmetic, is the production code.
    MLXChatterboxRuntime r = chatterbox_swap::_import_mlx_chatterbox_swap_runtime();
    r.speech_vocab_size = kVocab;
    // A path that the test did not register makes at() throw std::out_of_range.
    r.read_audio = [this](const std::string& path) { return files.at(path); };
    r.clear_cache = [this] { ++clear_cache_calls; };
    // The stock function is copied out before the member is replaced. Reading the member from
    // inside the new lambda would make it call itself without end.
    const auto stock_soxr = r.soxr_resample;
    r.soxr_resample = [this, stock_soxr](const Waveform& w, int from, int to) {
      if (soxr_fails) throw std::runtime_error("soxr failed");
      return stock_soxr(w, from, to);
    };
    const auto stock_poly = r.resample_poly;
    // Records the reduced up and down factors and still does the real filtering, so a test can
    // check both that the fallback ran and what it produced.
    r.resample_poly = [this, stock_poly](const Waveform& w, int up, int down) {
      poly_calls.emplace_back(up, down);
      return stock_poly(w, up, down);
    };
    return r;
  }
  std::shared_ptr<MLXChatterboxSwapModel> model() {
    return std::make_shared<MLXChatterboxSwapModel>(runtime(), decoder, tokenizer);
  }
};

// Runs the body and returns what it printed. An exception leaving the body would skip the final
// call and leave the capture open, so bodies that expect an error catch it themselves.
std::string captured(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

// The callback keeps a reference to the vector, which has to outlive every request or model call
// that uses the callback.
ProgressCallback recorder(std::vector<double>& values) {
  return ProgressCallback([&values](double v) { values.push_back(v); });
}

// An empty string means that nothing was thrown. Exceptions other than OndaraError pass through
// and fail the test, so a wrong error type cannot be mistaken for success.
std::string error_code(const std::function<void()>& body) {
  try {
    body();
  } catch (const OndaraError& error) {
    return error.code();
  }
  return "";
}

TEST(ChatterboxSwapSettings, DerivedSettingsAndTheCancellationCheck) {
  // These settings have to agree with each other. At 640 samples a token, 480000 samples are 750
  // tokens, so one full tokenizer segment fills one decoder chunk, and the 64000-sample overlap is
  // 100 tokens.
  EXPECT_EQ(CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS, 750);
  EXPECT_EQ(CHATTERBOX_SWAP_TOKENIZER_MAX_SAMPLES, 480000);
  EXPECT_EQ(CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SAMPLES, 64000);
  // An empty checker counts as "not canceled", which lets callers pass no checker at all.
  EXPECT_NO_THROW(_raise_if_canceled({}));
  EXPECT_NO_THROW(_raise_if_canceled([] { return false; }));
  try {
    _raise_if_canceled([] { return true; });
    FAIL();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.status_code(), 499);
    // A canceled job must not be marked retryable, or a client could start again the work that the
    // user stopped.
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.message(), "Voice Conversion was canceled by user request.");
  }
}

// Tokens `from` to `to` (not included) of the given tokenizer call, as FakeTokenizer numbers them.
std::vector<std::int32_t> call_tokens(int call, int from, int to) {
  std::vector<std::int32_t> tokens;
  // This has to stay the same formula as in FakeTokenizer, otherwise the expected tokens drift
  // from the ones produced.
  for (int t = from; t < to; ++t) tokens.push_back((call * 100000 + t) % kVocab);
  return tokens;
}

std::vector<std::int32_t> joined(std::vector<std::vector<std::int32_t>> runs) {
  std::vector<std::int32_t> all;
  for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

// A segment starts 416000 samples after the one before it, that is 480000 less the overlap of
// 64000. For 960000 samples the starts are 0, 416000 and 832000, and the last segment has 128000
// samples, or 800 frames at 160 samples each.
TEST(ChatterboxSwapTokenization, LongSourcesGoInOverlappingSegments) {
  struct Case {
    std::size_t samples;
    std::optional<std::int64_t> count;  // tokens of every call, in place of frames/4
    std::vector<std::int64_t> frames;   // mel frames of each tokenizer call
    bool line;
    std::vector<std::int32_t> tokens;
  };
  // One sample over the limit is enough for a second segment. It runs from 416000 to 480001, so
  // 64001 samples round up to 401 frames and 101 tokens. The first 100 repeat the overlap, which
  // leaves a single new token.
  const std::vector<Case> cases = {
      {480000, {}, {3000}, false, call_tokens(0, 0, 750)},
      // 750 tokens of the first run, then each later run after its first 100.
      {480001, {}, {3000, 401}, true, joined({call_tokens(0, 0, 750), call_tokens(1, 100, 101)})},
      {960000,
       {},
       {3000, 3000, 800},
       true,
       joined({call_tokens(0, 0, 750), call_tokens(1, 100, 750), call_tokens(2, 100, 200)})},
      // A later run of 100 tokens or fewer adds nothing.
      {480001, 100, {3000, 401}, true, call_tokens(0, 0, 100)},
      {960000, 80, {3000, 3000, 800}, true, call_tokens(0, 0, 80)},
  };
  for (const Case& c : cases) {
    Fake fake;
    // A fixed count breaks the link between audio length and tokens, which is the way to get later
    // runs that are no longer than the 100 tokens to be dropped.
    fake.tokenizer->count = c.count;
    const auto model = fake.model();
    std::vector<double> progress;
    TokenMatrix tokens;
    const std::string out = captured([&] {
      tokens = model->_tokenize_source_audio(Waveform(c.samples, 0.0f), recorder(progress));
    });
    EXPECT_EQ(fake.tokenizer->frames, c.frames) << c.samples;
    // The diagnostic line has to appear exactly when the source is split, so both its presence and
    // its absence are compared.
    EXPECT_EQ(out.find("chatterbox_swap.source_tokenizer_chunked samples=" +
                       std::to_string(c.samples) + " max_samples=480000") != std::string::npos,
              c.line)
        << out;
    EXPECT_EQ(tokens.rows, 1) << c.samples;
    EXPECT_EQ(tokens.first_row(), c.tokens) << c.samples << " " << c.count.value_or(-1);
    // Three segments share the step from 7 to 8 equally, and each one reports after it is done: 7
    // 1/3, 7 2/3 and then 8.
    if (c.samples == 960000) {
      ASSERT_EQ(progress.size(), 3u);
      EXPECT_NEAR(progress[0], 7.0 + 1.0 / 3.0, 1e-9);
      EXPECT_NEAR(progress[1], 7.0 + 2.0 / 3.0, 1e-9);
      EXPECT_DOUBLE_EQ(progress[2], 8.0);
    }
  }
}

TEST(ChatterboxSwapTokenization, MarkersCutTheSpanAndTheVocabularyFilterKeepsNegatives) {
  Fake fake;
  const auto model = fake.model();
  const std::int32_t v = kVocab;
  struct Case {
    std::vector<std::int32_t> tokens;
    std::vector<std::int32_t> kept;
  };
  // The value v opens the span and v + 1 closes it. In the first case the span starts after the
  // first v, not the second, or 1 and 999 would be lost. Inside it 1000 and 1007 are dropped for
  // lying outside the vocabulary, while -4 stays because only the upper bound is checked. In the
  // second case the closing marker stands before the opening one, so nothing is left. Without
  // markers the whole row is filtered.
  const std::vector<Case> cases = {
      {{9, 9, 9, v, 1, v - 1, v, -4, v + 7, 2, v + 1, 3}, {1, v - 1, -4, 2}},
      {{5, v + 1, 6, v, 7}, {}},
      {{4, 5, v + 2}, {4, 5}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model->_sanitize_source_speech_tokens(TokenMatrix::row(c.tokens)).first_row(),
              c.kept);
  }
}

TEST(ChatterboxSwapTokenization, ASegmentKeepsTheColumnsItsFirstTokenLengthCounts) {
  struct Case {
    std::vector<std::int64_t> lengths;
    std::vector<std::int32_t> kept;
  };
  // Only the first length counts, so the 9 is ignored. Zero and negative lengths keep nothing, and
  // 40 is limited to the 10 columns that exist.
  const std::vector<Case> cases = {
      {{3, 9}, {0, 1, 2}},
      {{0}, {}},
      {{-2}, {}},
      {{40}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.tokenizer->count = 10;
    fake.tokenizer->lengths_answer = c.lengths;
    const auto model = fake.model();
    EXPECT_EQ(model->_tokenize_audio_segment_simple(Waveform(6400, 0.0f)).first_row(), c.kept)
        << c.lengths.front();
  }
  Fake fake;
  // An empty list is not the same as an unset answer: unset would report the token count, while
  // this reports no length at all, and there is then no first length to trim by.
  fake.tokenizer->lengths_answer = std::vector<std::int64_t>{};
  try {
    fake.model()->_tokenize_audio_segment_simple(Waveform(6400, 0.0f));
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Chatterbox tokenizer returned no token lengths.");
  }
}

TEST(ChatterboxSwapConditioning, TheReferenceLineGivesTheSecondDimensionOrNa) {
  struct Case {
    vc::RefDict dict;
    std::string line;
  };
  // The length is the second dimension of a shape, so {1, 28, 80} reads as 28. A missing entry, a
  // shape with one dimension and a shape with none all give "na" instead of an error.
  const std::vector<Case> cases = {
      {{{"prompt_token", {{1, 7}, {}}}, {"prompt_feat", {{1, 28, 80}, {}}}},
       "prompt_token_len=7 prompt_feat_len=28"},
      {{{"prompt_feat", {{2, 5}, {}}}}, "prompt_token_len=na prompt_feat_len=5"},
      {{{"prompt_token", {{7}, {}}}, {"prompt_feat", {{}, {}}}},
       "prompt_token_len=na prompt_feat_len=na"},
      {{}, "prompt_token_len=na prompt_feat_len=na"},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.decoder->dict_answer = c.dict;
    const auto model = fake.model();
    vc::RefDict returned;
    const std::string out =
        captured([&] { returned = model->_build_reference_dict(Waveform(24000, 0.1f)); });
    EXPECT_NE(out.find("chatterbox_swap.reference " + c.line + "\n"), std::string::npos) << out;
    // The dictionary comes back with all its entries, also those whose length could not be read.
    EXPECT_EQ(returned.size(), c.dict.size());
  }
}

TEST(ChatterboxSwapConditioning, TheReferenceIsCutToTenSecondsAndEmptyAudioIsRefused) {
  struct Case {
    std::size_t source;
    std::size_t reference;
    std::vector<std::size_t> embedded;  // samples given to embed_ref; none when refused
  };
  // Ten seconds at 24000 samples a second are 240000 samples. A longer reference is cut to that,
  // one of exactly that length is untouched, and a shorter one is not padded.
  const std::vector<Case> cases = {
      {24000, 300000, {240000}},
      {24000, 240000, {240000}},
      {24000, 1000, {1000}},
      {0, 48000, {}},
      {24000, 0, {}},
  };
  for (const Case& c : cases) {
    Fake fake;
    fake.files["source.wav"] = {Waveform(c.source, 0.2f), 1, 24000};
    fake.files["target.wav"] = {Waveform(c.reference, 0.1f), 1, 24000};
    const auto model = fake.model();
    std::vector<double> progress;
    std::string refused;
    // The exception is caught inside the captured body so that the output capture is closed in the
    // refused cases too.
    captured([&] {
      try {
        model->generate("source.wav", "target.wav", recorder(progress));
      } catch (const std::invalid_argument& error) {
        refused = error.what();
      }
    });
    EXPECT_EQ(fake.decoder->reference_samples, c.embedded) << c.source << " " << c.reference;
    if (c.embedded.empty()) {
      EXPECT_EQ(refused, "source and target audio must be non-empty");
      // The refusal comes after the reports of 4 and 5 and before any tokenizer or decoder work,
      // whichever of the two recordings is empty.
      EXPECT_EQ(progress, (std::vector<double>{4.0, 5.0}));
      EXPECT_EQ(fake.tokenizer->calls, 0);
    } else {
      EXPECT_EQ(refused, "");
    }
  }
}

TEST(ChatterboxSwapConditioning, AListAnswerOrACancelDuringTokenizationStopsTheConditioning) {
  {
    Fake fake;
    // A list is a legal return type of embed_ref but cannot serve as a reference dictionary, so it
    // is turned into an error after the embedding has run, which is why 6.0 is already reported.
    fake.decoder->list_answer = true;
    std::vector<double> progress;
    std::string message;
    captured([&] {
      try {
        fake.model()->_build_reference_dict(Waveform(24000, 0.1f), recorder(progress));
      } catch (const std::invalid_argument& error) {
        message = error.what();
      }
    });
    EXPECT_EQ(message, "Chatterbox reference embedding must return an object.");
    EXPECT_EQ(progress, (std::vector<double>{5.5, 6.0}));
  }
  {
    Fake fake;
    bool stop = false;
    // The cancel arrives while the tokenizer runs. That call is finished, and the check after it
    // ends the job before the reference is embedded, so neither the 6.0 report nor the reference
    // token line appears.
    fake.tokenizer->during = [&] { stop = true; };
    std::vector<double> progress;
    const std::string out = captured([&] {
      EXPECT_EQ(error_code([&] {
                  fake.model()->_build_reference_dict(Waveform(24000, 0.1f), recorder(progress),
                                                      [&] { return stop; });
                }),
                "job_canceled");
    });
    EXPECT_EQ(fake.tokenizer->calls, 1);
    EXPECT_TRUE(fake.decoder->reference_samples.empty());
    EXPECT_EQ(progress, (std::vector<double>{5.5}));
    EXPECT_EQ(out.find("label=reference"), std::string::npos) << out;
  }
}

TEST(ChatterboxSwapChunks, UpTo750TokensAreDecodedInOnePass) {
  struct Case {
    std::int64_t tokens;
    bool chunked;
  };
  // With 751 tokens the chunked path is taken although planning then yields a single chunk. The
  // path can be told apart by its diagnostic line, its cache clearing and its final report of 98.
  // With no tokens at all the decoder is still called once.
  for (const Case c : {Case{750, false}, Case{751, true}, Case{0, false}}) {
    Fake fake;
    fake.tokenizer->count = c.tokens;
    const auto model = fake.model();
    std::vector<double> progress;
    const std::string out = captured([&] {
      model->_convert_source_audio(Waveform(24000, 0.1f), {}, recorder(progress));
    });
    EXPECT_EQ(fake.decoder->chunk_tokens, std::vector<std::int64_t>{c.tokens});
    EXPECT_EQ(out.find("chatterbox_swap.s3gen_chunked tokens=") != std::string::npos, c.chunked)
        << out;
    EXPECT_EQ(fake.clear_cache_calls, c.chunked ? 1 : 0) << c.tokens;
    // The single pass ends at 8 because it does not report the decoding itself; the chunked path
    // carries the progress on to 98.
    EXPECT_EQ(progress.back(), c.chunked ? 98.0 : 8.0) << c.tokens;
  }
}

TEST(ChatterboxSwapChunks, SplitPlanningFollowsTheQuietestWindows) {
  Fake fake;
  const auto model = fake.model();
  // A split is made only when more than 1050 tokens remain, so both counts stay one chunk: 750 for
  // a chunk plus 300 that are not worth a decode of their own.
  for (const std::int64_t n : {751, 1050}) {
    // Both rounds use the same decoder, so its record has to be emptied or the second comparison
    // would also see the first round's chunk.
    fake.decoder->chunk_tokens.clear();
    std::vector<double> progress;
    Waveform out;
    const std::string line = captured([&] {
      out =
          model->_convert_speech_tokens_in_chunks(TokenMatrix::row(std::vector<std::int32_t>(n, 1)),
                                                  {}, Waveform(n * 960, 0.2f), recorder(progress));
    });
    EXPECT_NE(line.find("chatterbox_swap.s3gen_chunked tokens=" + std::to_string(n) +
                        " chunk_tokens=750 chunks=1"),
              std::string::npos);
    EXPECT_EQ(fake.decoder->chunk_tokens, std::vector<std::int64_t>{n});
    EXPECT_EQ(progress, std::vector<double>{98.0});
    EXPECT_EQ(out.size(), static_cast<std::size_t>(n * 960));
  }
  // One token more than the limit gives the first real split. The sine has no silent part, so the
  // exact point is left open and only its range is checked.
  Waveform loud(1051 * 960);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<float>(std::sin(i * 0.05));
  const auto split = model->_waveform_guided_token_split_points(loud, 1051);
  ASSERT_EQ(split.size(), 1u);
  // The range reaches 100 tokens back from the target of 750, and forward only to 751, because
  // 1051 - 751 leaves exactly 300 tokens for the rest.
  EXPECT_GE(split[0], 650);
  EXPECT_LE(split[0], 751);
  // A quiet stretch draws the split to its silent window nearest the target (token 750).
  for (std::size_t i = 699 * 960; i < 702 * 960; ++i) loud[i] = 0.0f;
  // The silence covers tokens 699 to 701. The target lies to its right, so the last fully silent
  // window wins, and its centre is one token in from the edge at 702, giving 701.
  EXPECT_EQ(model->_waveform_guided_token_split_points(loud, 1051), std::vector<std::int64_t>{701});
  // When everything is equally quiet the split stays on the target. The 1050 tokens left after 750
  // then need no further split.
  EXPECT_EQ(model->_waveform_guided_token_split_points(Waveform(1800 * 960, 0.0f), 1800),
            std::vector<std::int64_t>{750});
  // Without a waveform the targets themselves are used: 750, then 1500, since 1250 tokens were
  // still left after the first. The remaining 500 end the planning.
  EXPECT_EQ(model->_waveform_guided_token_split_points({}, 2000),
            (std::vector<std::int64_t>{750, 1500}));
  // The override returns 0 for the first target, which is no further than the start. Planning has
  // to give up at such a point, because accepting it would make an empty chunk and no headway.
  model->quietest_token_near_override = [](const Waveform&, std::int64_t target, std::int64_t,
                                           std::int64_t) { return target - 750; };
  EXPECT_TRUE(model->_waveform_guided_token_split_points(loud, 2000).empty());
}

TEST(ChatterboxSwapChunks, EveryChunkIsDecodedWholeAndACancelStopsBeforeTheNext) {
  // Without a waveform the splits fall on every 750th token: chunks of 750, 750 and 500.
  const TokenMatrix tokens = TokenMatrix::row(std::vector<std::int32_t>(2000, 1));
  {
    Fake fake;
    std::vector<double> progress;
    Waveform out;
    captured([&] {
      out = fake.model()->_convert_speech_tokens_in_chunks(tokens, {}, {}, recorder(progress));
    });
    EXPECT_EQ(fake.decoder->chunk_tokens, (std::vector<std::int64_t>{750, 750, 500}));
    // The step from 8 to 98 is shared by number of chunks, not by tokens: three chunks give 30
    // each, although the last one is shorter.
    EXPECT_EQ(progress, (std::vector<double>{38.0, 68.0, 98.0}));
    // The cache is cleared after each chunk, the last one included, so memory from one decode is
    // not carried into the next.
    EXPECT_EQ(fake.clear_cache_calls, 3);
    // Each of the two joins overlaps its neighbours by 1200 samples, so the result is shorter than
    // the sum of the chunks by twice that amount.
    EXPECT_EQ(out.size(), std::size_t{2000 * 960 - 2 * 1200});
  }
  // A cancel lets the decoder call it meets run to its end; the check after that call (or
  // before the next one) stops the conversion with nothing merged.
  struct Case {
    const char* name;
    int cancel_in_call;      // 0: none
    int cancel_at_progress;  // 0: none
    std::vector<std::int64_t> decoded;
    std::vector<double> progress;
  };
  // In the first case the second chunk is decoded, as its entry shows, but never reported. In the
  // last case the progress callback itself raises the cancel, and it is noticed before the second
  // decode starts.
  const std::vector<Case> cases = {
      {"during the second call", 2, 0, {750, 750}, {38.0}},
      {"during the last call", 3, 0, {750, 750, 500}, {38.0, 68.0}},
      {"after the first chunk", 0, 1, {750}, {38.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    bool canceled = false;
    // Once set, the flag stays set. A zero in the case never matches, because calls are numbered
    // from 1 and the progress list already holds a value when it is counted.
    fake.decoder->during = [&](int call) { canceled = canceled || call == c.cancel_in_call; };
    std::vector<double> progress;
    const ProgressCallback report = [&](double value) {
      progress.push_back(value);
      canceled = canceled || static_cast<int>(progress.size()) == c.cancel_at_progress;
    };
    std::string code;
    captured([&] {
      code = error_code([&] {
        fake.model()->_convert_speech_tokens_in_chunks(tokens, {}, {}, report,
                                                       [&] { return canceled; });
      });
    });
    EXPECT_EQ(code, "job_canceled");
    EXPECT_EQ(fake.decoder->chunk_tokens, c.decoded);
    EXPECT_EQ(progress, c.progress);
    // Clearing and reporting go together: a chunk whose following check finds a cancel does
    // neither.
    EXPECT_EQ(fake.clear_cache_calls, static_cast<int>(c.progress.size()));
  }
  // One pass: a cancel during the call lets it finish; the caller's next check stops the job.
  Fake fake;
  bool canceled = false;
  // The flag is raised inside the only decoder call. The audio is still returned in full, so
  // whoever calls this has to check for a cancel before using it.
  fake.decoder->during = [&](int) { canceled = true; };
  Waveform out;
  captured([&] {
    out = fake.model()->_convert_source_audio(Waveform(24000, 0.1f), {}, {},
                                              [&] { return canceled; });
  });
  ASSERT_EQ(fake.decoder->chunk_tokens.size(), 1u);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(fake.decoder->chunk_tokens[0]) * 960);
}

TEST(ChatterboxSwapChunks, OfTwoEquallyQuietWindowsEquallyNearTheTargetTheEarlierWins) {
  Fake fake;
  const auto model = fake.model();
  // Silent windows centred 26 880 samples (28 tokens) either side of token 750's first sample.
  Waveform loud(2000 * 960, 1.0f);
  // Each stretch is three tokens long. The windows nearest the target are centred on 722 and 778,
  // both 28 tokens away from 750, so neither level nor distance can decide between them.
  std::fill(loud.begin() + 720 * 960, loud.begin() + 723 * 960, 0.0f);
  std::fill(loud.begin() + 777 * 960, loud.begin() + 780 * 960, 0.0f);
  // The last two arguments bound the search: 300 tokens are kept before the split and, with 2000
  // in all, 300 after it.
  EXPECT_EQ(model->_quietest_token_near(loud, 750, 300, 1700), 722);
  // Without the earlier stretch the later one is found.
  std::fill(loud.begin() + 720 * 960, loud.begin() + 723 * 960, 1.0f);
  EXPECT_EQ(model->_quietest_token_near(loud, 750, 300, 1700), 778);
}

TEST(ChatterboxSwapChunks, TokenAndSamplePositionsRoundHalvesToEven) {
  using M = MLXChatterboxSwapModel;
  EXPECT_EQ(M::_token_to_sample(1), 960);
  // The halves are 0.5, 1.5, 2.5 and 3.5 tokens, and they go to 0, 2, 2 and 4. Ordinary rounding
  // away from zero would give 1 and 3 for the first and third, and could move a split by one
  // token.
  EXPECT_EQ(M::_sample_to_token(480), 0);
  EXPECT_EQ(M::_sample_to_token(1440), 2);
  EXPECT_EQ(M::_sample_to_token(2400), 2);
  EXPECT_EQ(M::_sample_to_token(3360), 4);
}

TEST(ChatterboxSwapChunks, MergesCrossfadeOverTheMergedTail) {
  using M = MLXChatterboxSwapModel;
  EXPECT_TRUE(M::_merge_waveform_chunks({}).empty());
  const Waveform single = {0.1f, 0.2f};
  EXPECT_EQ(M::_merge_waveform_chunks({single}), single);
  // The two ramps have different values at every position, so a shifted overlap or swapped weights
  // would show up in the comparisons below.
  Waveform a(24000), b(24000);
  for (int i = 0; i < 24000; ++i) {
    a[i] = static_cast<float>(i) / 24000.0f;
    b[i] = -static_cast<float>(i) / 24000.0f - 1.0f;
  }
  const Waveform merged = M::_merge_waveform_chunks({a, b});
  // The overlap is 1200 samples: 24000 + 24000 - 1200 = 46800, and the blend starts at 24000 -
  // 1200 = 22800.
  ASSERT_EQ(merged.size(), 46800u);
  EXPECT_EQ(merged[22799], a[22799]);
  EXPECT_FLOAT_EQ(merged[22800], a[22800]);
  // The weights run from 0 to 1 in 1199 steps, so both ends are reached exactly: the first blended
  // sample is all from the earlier chunk and the last all from the later one.
  EXPECT_FLOAT_EQ(merged[23999], b[1199]);
  const int i = 600;
  EXPECT_NEAR(merged[22800 + i], a[22800 + i] * (1.0 - i / 1199.0) + b[i] * (i / 1199.0), 1e-6);
  EXPECT_EQ(merged[24000], b[1200]);
  EXPECT_EQ(merged[46799], b[23999]);
  // The second chunk blends into the first chunk's last 500 samples; the third crossfade reaches
  // back 700 samples further, into the first chunk itself.
  const Waveform three =
      M::_merge_waveform_chunks({Waveform(2000, 1.0f), Waveform(500), Waveform(3000, 0.5f)});
  // The overlap is limited by the shorter side. The 500-sample chunk disappears completely into
  // the first, leaving 2000 samples, and the third adds 3000 - 1200 = 1800 more, with its blend
  // starting at 800.
  ASSERT_EQ(three.size(), 3800u);
  EXPECT_EQ(three[799], 1.0f);
  EXPECT_NEAR(three[1000], (1.0 - 200 / 1199.0) + 0.5 * (200 / 1199.0), 1e-6);
  EXPECT_NEAR(three[1500], (1.0 - 700 / 1199.0) + 0.5 * (700 / 1199.0), 1e-6);
  // Two fades meet here. Sample 1750 is 250 into the fade to silence that began at 1500, and 950
  // into the fade that began at 800, so the first chunk's value is weighted down twice.
  EXPECT_NEAR(three[1750], (1.0 - 250 / 499.0) * (1.0 - 950 / 1199.0) + 0.5 * (950 / 1199.0), 1e-6);
  EXPECT_FLOAT_EQ(three[1999], 0.5f);
  EXPECT_EQ(three[2000], 0.5f);
  // With one sample of overlap the ramp has a single weight, which is 0, so the earlier chunk's
  // sample is kept and the later one vanishes.
  EXPECT_EQ(M::_merge_waveform_chunks({Waveform{0.5f}, Waveform{0.25f}}), Waveform{0.5f});
  EXPECT_EQ(M::_merge_waveform_chunks({Waveform{0.5f, 0.5f}, Waveform{}}).size(), 2u);
}

TEST(ChatterboxSwapDiagnostics, SummaryLines) {
  using chatterbox_swap::token_summary_line;
  using chatterbox_swap::waveform_summary_line;
  EXPECT_EQ(token_summary_line("source", TokenMatrix::row({3, 3, 7, 1, 9})),
            "chatterbox_swap.tokens label=source length=5 unique=4 min=1 max=9 preview=3,3,7,1,9");
  // Only the first row is summarised; 4, 5 and 6 count neither in the length nor in the maximum.
  EXPECT_EQ(
      token_summary_line("x", TokenMatrix{.rows = 2, .cols = 3, .values = {1, 2, 3, 4, 5, 6}}),
      "chatterbox_swap.tokens label=x length=3 unique=3 min=1 max=3 preview=1,2,3");
  // An empty row has no minimum or maximum, so both are printed as "na" and the preview is left
  // blank.
  EXPECT_EQ(token_summary_line("e", TokenMatrix{}),
            "chatterbox_swap.tokens label=e length=0 unique=0 min=na max=na preview=");
  std::vector<std::int32_t> thirty(30);
  std::iota(thirty.begin(), thirty.end(), -5);
  // The preview stops after twelve tokens, here -5 to 6, while the length and the extremes cover
  // all thirty.
  EXPECT_EQ(token_summary_line("s", TokenMatrix::row(thirty)),
            "chatterbox_swap.tokens label=s length=30 unique=30 min=-5 max=24 "
            "preview=-5,-4,-3,-2,-1,0,1,2,3,4,5,6");
  // Without samples the line ends after the count, since no mean could be formed.
  EXPECT_EQ(waveform_summary_line("converted", {}),
            "chatterbox_swap.waveform label=converted samples=0");
  EXPECT_EQ(waveform_summary_line("converted", {0.5f}),
            "chatterbox_swap.waveform label=converted samples=1 rms=0.500000 peak=0.500000 "
            "mean_abs=0.500000 window_rms_stdev=0.000000");
  // Negative samples show that the peak is taken from absolute values.
  EXPECT_EQ(waveform_summary_line("c", Waveform(100, -0.25f)),
            "chatterbox_swap.waveform label=c samples=100 rms=0.250000 peak=0.250000 "
            "mean_abs=0.250000 window_rms_stdev=0.000000");
  // One bad sample makes every statistic "nan". The NaN is negative on purpose: its sign must not
  // reach the text, where it could read "-nan".
  EXPECT_EQ(waveform_summary_line("bad", {0.5f, -std::numeric_limits<float>::quiet_NaN()}),
            "chatterbox_swap.waveform label=bad samples=2 rms=nan peak=nan mean_abs=nan "
            "window_rms_stdev=nan");
  // Windows of max(1, n / 50) samples, and the spread of their levels over all windows (not
  // one fewer): 1, 0, 1, 0, ... has level-free windows of 2 at 100 samples, not below.
  auto alternating = [](std::size_t n) {
    Waveform wave(n, 0.0f);
    for (std::size_t i = 0; i < n; i += 2) wave[i] = 1.0f;
    return wave;
  };
  // At 100 samples a window holds 2, so 25 windows have level 1 and 25 have level 0. Their spread
  // over all 50 windows is exactly 0.5; dividing by one fewer would give about 0.505.
  Waveform halves(100, 0.0f);
  std::fill(halves.begin(), halves.begin() + 50, 1.0f);
  struct Case {
    Waveform wave;
    const char* line;
  };
  // With 99 or 49 samples a window is a single sample, because 99 / 50 is 1 and 49 / 50 is 0,
  // raised to 1. The alternation then shows up as spread, which it does not at 100, where each
  // window holds one 1 and one 0.
  for (const Case& c :
       {Case{alternating(100),
             "samples=100 rms=0.707107 peak=1.000000 mean_abs=0.500000 window_rms_stdev=0.000000"},
        Case{alternating(99),
             "samples=99 rms=0.710669 peak=1.000000 mean_abs=0.505050 window_rms_stdev=0.499974"},
        Case{alternating(49),
             "samples=49 rms=0.714286 peak=1.000000 mean_abs=0.510204 window_rms_stdev=0.499896"},
        Case{halves,
             "samples=100 rms=0.707107 peak=1.000000 mean_abs=0.500000 "
             "window_rms_stdev=0.500000"}}) {
    EXPECT_EQ(waveform_summary_line("w", c.wave),
              std::string("chatterbox_swap.waveform label=w ") + c.line);
  }
  // Two minutes at 24 kHz: the statistics of a constant stay that constant.
  EXPECT_EQ(waveform_summary_line("long", Waveform(std::size_t{24000} * 120, 0.3f)),
            "chatterbox_swap.waveform label=long samples=2880000 rms=0.300000 peak=0.300000 "
            "mean_abs=0.300000 window_rms_stdev=0.000000");
}

TEST(ChatterboxSwapAudio, ResamplingFallsBackToThePolyphaseFilter) {
  Fake fake;
  fake.soxr_fails = true;
  const auto model = fake.model();
  const Waveform dc(44100, 0.5f);
  const Waveform out = model->_resample_numpy_audio(dc, 44100, 24000);
  // The factors are the two rates divided by their greatest common divisor: 24000 and 44100 share
  // 300, which leaves 80 and 147. For 22050 the divisor is 150, which leaves 160 and 147.
  EXPECT_EQ(fake.poly_calls, (std::vector<std::pair<int, int>>{{80, 147}}));
  EXPECT_EQ(out.size(), 24000u);
  for (const float s : out) ASSERT_NEAR(s, 0.5f, 1e-3) << "edges extended, unity gain";
  model->_resample_numpy_audio(Waveform(100), 22050, 24000);
  EXPECT_EQ(fake.poly_calls.back(), (std::pair<int, int>{160, 147}));
  // A 440 Hz tone keeps its pitch.
  Waveform tone(44100);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 44100.0));
  }
  const Waveform shifted = chatterbox_swap::polyphase_resample(tone, 80, 147);
  ASSERT_EQ(shifted.size(), 24000u);
  int crossings = 0;
  for (std::size_t k = 1; k < shifted.size(); ++k)
    crossings += (shifted[k - 1] < 0) != (shifted[k] < 0);
  // One second of 440 Hz crosses zero twice per period, hence about 880 sign changes. The
  // tolerance allows for the filter's behaviour at the two ends.
  EXPECT_NEAR(crossings, 880, 4);
  Fake stock;
  const Waveform same(10, 0.3f);
  Waveform resampled;
  // Audio already at the rate comes back as the same object, not a copy.
  EXPECT_EQ(&stock.model()->_resample_audio(same, 24000, 24000, resampled), &same);
  EXPECT_TRUE(resampled.empty());
  EXPECT_TRUE(stock.poly_calls.empty());
  // The result is a reference either to the input or to the buffer passed last, so both have to
  // stay alive for as long as it is used.
  const Waveform& converted = stock.model()->_resample_audio(same, 24000, 16000, resampled);
  EXPECT_EQ(&converted, &resampled);
  EXPECT_FALSE(converted.empty());
}

TEST(ChatterboxSwapAudio, LoadsRecordingsAsTheMeanOfTheirChannels) {
  Fake fake;
  fake.files["stereo"] = {{0.2f, 0.4f, -1.0f, 1.0f}, 2, 24000};
  // Samples are interleaved by channel: the pairs 0.2, 0.4 and -1, 1 average to 0.3 and 0.
  EXPECT_EQ(fake.model()->_load_audio("stereo", 24000), (Waveform{0.3f, 0.0f}));
  const std::string wav = chatterbox_swap::_encode_waveform_to_wav({0.0f, 0.5f}, 24000);
  // A 44-byte header and two samples of two bytes each make 48 bytes.
  ASSERT_EQ(wav.size(), 48u);
  EXPECT_EQ(static_cast<unsigned char>(wav[22]), 1);  // one channel
  // The low two bytes of the byte rate are read here, least significant first. At 24000 samples of
  // two bytes it is 48000, which still fits in 16 bits.
  EXPECT_EQ(static_cast<unsigned char>(wav[28]) | (static_cast<unsigned char>(wav[29]) << 8),
            48000);
}

class ChatterboxSwapLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The cache root is set once for the whole suite, so snapshots written by one test are still
    // there for the next. The tests keep apart by using their own folder names and model
    // references.
    setenv("ONDARA_MODEL_CACHE_ROOT", (home().root() / "model-cache").c_str(), 1);
  }
  static const test::TempEngineHome& home() {
    // Created on first use and kept until the program ends, so every test of the suite sees the
    // same home folder.
    static const test::TempEngineHome instance;
    return instance;
  }
  fs::path cache() const { return home().root() / "model-cache"; }
};

TEST_F(ChatterboxSwapLoading, MissingFilesAndComponentsFailInTheirOrder) {
  std::vector<std::string> probed;
  // Pretends that two components are absent and notes each name asked for, which makes it visible
  // whether the runtime was bound at all.
  const chatterbox_swap::ComponentProbe probe = [&](std::string_view name) {
    probed.emplace_back(name);
    return name != "soxr" && name != "S3Token2Wav";
  };
  EXPECT_THROW(chatterbox_swap::_load_chatterbox_model("/no/such/checkpoint", probe),
               model_runtime::FileNotFoundError);
  EXPECT_TRUE(probed.empty()) << "the runtime is bound only after the checkpoint path";
  const fs::path folder = home().root() / "no-decoder";
  fs::create_directories(folder);
  // With all components present, the missing decoder weights are what stops the load, and the
  // error text is exactly the path that was looked for.
  try {
    chatterbox_swap::_load_chatterbox_model(folder.string());
    FAIL();
  } catch (const model_runtime::FileNotFoundError& error) {
    EXPECT_EQ(std::string(error.what()), (folder / "s3gen.safetensors").string());
  }
  // The folder still lacks its weights, yet the missing component is reported, so components are
  // checked after the checkpoint path but before the weights.
  try {
    chatterbox_swap::_load_chatterbox_model(folder.string(), probe);
    FAIL();
  } catch (const model_runtime::ImportError& error) {
    EXPECT_NE(std::string(error.what()).find("soxr"), std::string::npos) << error.what();
  }

  const auto adapter =
      std::make_shared<ChatterboxSwapAdapter>(ChatterboxSwapConfig{}, [&](const std::string& path) {
        return chatterbox_swap::_load_chatterbox_model(path, probe);
      });
  const fs::path snapshot = test::write_voice_swap_snapshots(cache(), {}, "fixture/vc-probe");
  // The adapter turns the loader's import error into its own error code, so its callers see
  // OndaraError instead of a runtime type.
  EXPECT_EQ(error_code([&] { adapter->_load_model("fixture/vc-probe"); }),
            "mlx_audio_not_installed");
  const auto plain = std::make_shared<ChatterboxSwapAdapter>(ChatterboxSwapConfig{"/no/such/ref"});
  try {
    plain->_load_model();
    FAIL();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "model_unavailable");
    EXPECT_EQ(error.message(),
              "Chatterbox model '/no/such/ref' is not available for voice conversion.");
    EXPECT_EQ(error.status_code(), 503);
  }
  // A failed load leaves no entry behind, so the next request makes a real attempt and can succeed
  // once the model is there.
  EXPECT_TRUE(plain->model_map_keys()->empty());
  EXPECT_EQ(error_code([&] { plain->_load_model(); }), "model_unavailable") << "tried again";
}

TEST_F(ChatterboxSwapLoading, DecoderNamesLoseTheirPrefixAndTheTokenizerComesFromTheRegistry) {
  const fs::path checkpoint = home().root() / "prefix";
  fs::create_directories(checkpoint);
  MLXChatterboxRuntime runtime = chatterbox_swap::_import_mlx_chatterbox_swap_runtime();
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> loaded;
  };
  // If at least one name has the prefix, only prefixed names are taken and the prefix is cut off,
  // so "c" is dropped in the mixed case. If none has it, all names load unchanged.
  const std::vector<Case> cases = {
      {{"s3gen.a", "s3gen.b"}, {"a", "b"}}, {{"c", "d"}, {"c", "d"}}, {{"s3gen.a", "c"}, {"a"}}};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensors;
    for (const auto& name : c.names) tensors.push_back({name, {2}});
    test::write_text(checkpoint / "s3gen.safetensors", vc::encode_safetensors(tensors));
    const auto decoder = chatterbox_swap::_load_s3gen(runtime, checkpoint);
    EXPECT_EQ(decoder->parameters(), c.loaded);
    EXPECT_TRUE(decoder->in_eval_mode());
  }

  int hub_calls = 0;
  runtime.snapshot_download = [&](const hub_client::HubCall& call) -> std::string {
    ++hub_calls;
    EXPECT_EQ(call.local_files_only, true);
    EXPECT_EQ(call.allow_patterns, (std::vector<std::string>{"model.safetensors", "config.json"}));
    throw model_runtime::FileNotFoundError("not cached: " + call.repo_id.value_or(""));
  };
  // Removes any copy left by an earlier test in the shared cache; with one present the hub client
  // would not be asked and the count below would stay 0.
  fs::remove_all(cache() / "models--mlx-community--S3TokenizerV2");
  EXPECT_THROW(chatterbox_swap::_load_s3_tokenizer(runtime), model_runtime::FileNotFoundError);
  EXPECT_EQ(hub_calls, 1);
  test::write_voice_swap_snapshots(cache(), {}, "fixture/vc-registry");
  EXPECT_TRUE(chatterbox_swap::_load_s3_tokenizer(runtime)->in_eval_mode());
  EXPECT_EQ(hub_calls, 1) << "a tokenizer the registry knows needs no hub client";
}

// A module that offers sanitize gets the names after the prefix rule, and what it answers is
// what it loads.
TEST_F(ChatterboxSwapLoading, SanitizeRunsAfterThePrefixRuleAndIsWhatLoads) {
  const fs::path checkpoint = home().root() / "sanitized";
  fs::create_directories(checkpoint);
  test::write_text(checkpoint / "s3gen.safetensors",
                   vc::encode_safetensors({{"s3gen.a", {2}}, {"s3gen.b", {2}}}));
  test::write_voice_swap_snapshots(cache(), {}, "fixture/vc-sanitize");
  MLXChatterboxRuntime runtime = chatterbox_swap::_import_mlx_chatterbox_swap_runtime();
  const auto decoder = std::make_shared<FakeDecoder>();
  const auto tokenizer = std::make_shared<FakeTokenizer>();
  std::vector<std::string> seen;
  const auto renaming = [&seen](vc::Weights weights) {
    for (auto& [name, array] : weights.arrays) {
      // The name is noted before it is changed, so the list shows what the loader handed over and
      // parameters() shows what it loaded afterwards.
      seen.push_back(name);
      name = "clean." + name;
    }
    return weights;
  };
  decoder->sanitizer = renaming;
  tokenizer->sanitizer = renaming;
  // The factories return these fakes in place of real modules, so the test can look at the very
  // objects that the loader filled.
  runtime.S3Token2Wav = [decoder] { return decoder; };
  runtime.S3TokenizerV2 = [tokenizer](const std::string& name) {
    EXPECT_EQ(name, "speech_tokenizer_v2_25hz");
    return tokenizer;
  };
  EXPECT_EQ(chatterbox_swap::_load_s3gen(runtime, checkpoint), decoder);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decoder->parameters(), (std::vector<std::string>{"clean.a", "clean.b"}));
  seen.clear();
  EXPECT_EQ(chatterbox_swap::_load_s3_tokenizer(runtime), tokenizer);
  EXPECT_EQ(seen, (std::vector<std::string>{"encoder.weight"})) << "no prefix rule";
  EXPECT_EQ(tokenizer->parameters(), (std::vector<std::string>{"clean.encoder.weight"}));
  EXPECT_TRUE(tokenizer->in_eval_mode());
}

// "~/" is looked up under the home folder; a file passes the checkpoint check and then lacks
// the decoder weights.
TEST_F(ChatterboxSwapLoading, CheckpointPathsExpandTheHomeFolderAndMayNameAFile) {
  const fs::path own_home = home().root() / "checkpoint-home";
  fs::create_directories(own_home / "folder");
  test::write_text(own_home / "take.bin", "weights");
  const test::ScopedEnvironment env({{"HOME", own_home.string()}});
  struct Case {
    std::string given;
    fs::path missing;
  };
  // A path that does not exist is reported as itself. One that does exist passes, be it a folder
  // or a file, and the error then names the weights expected beneath it.
  for (const Case& c : {Case{"~/absent", own_home / "absent"},
                        Case{"~/folder", own_home / "folder" / "s3gen.safetensors"},
                        Case{"~/take.bin", own_home / "take.bin" / "s3gen.safetensors"},
                        Case{(own_home / "take.bin").string(),
                             own_home / "take.bin" / "s3gen.safetensors"}}) {
    try {
      chatterbox_swap::_load_chatterbox_model(c.given);
      // Unlike FAIL, this does not leave the test, so the remaining paths are still tried.
      ADD_FAILURE() << c.given << " loaded";
    } catch (const model_runtime::FileNotFoundError& error) {
      EXPECT_EQ(std::string(error.what()), c.missing.string()) << c.given;
    }
  }
}

TEST_F(ChatterboxSwapLoading, ModelsAreCachedPerReferenceAndKeptWhileTheLockIsHeld) {
  int loads = 0;
  Fake fake;
  const auto adapter = std::make_shared<ChatterboxSwapAdapter>(ChatterboxSwapConfig{"fixture/a"},
                                                               [&](const std::string&) {
                                                                 ++loads;
                                                                 return fake.model();
                                                               });
  const std::string out = captured([&] {
    // An empty reference means the configured one, so the first two calls share a single load and
    // the second is a cache hit. Only "fixture/b" loads again, which makes two.
    adapter->_load_model();
    adapter->_load_model("");
    adapter->_load_model("fixture/b");
  });
  EXPECT_EQ(loads, 2);
  EXPECT_NE(out.find("chatterbox_swap.model.cache_hit model_ref=fixture/a"), std::string::npos);
  EXPECT_EQ(*adapter->model_map_keys(), (std::vector<std::string>{"fixture/a", "fixture/b"}));

  // The keeper reads the time from this variable, so the test can jump far ahead without waiting.
  std::atomic<double> clock = 0;
  model_keeper::ModelKeeper keeper(model_keeper::KeeperOptions{
      model_keeper::ResidencyPolicy{0, 1, 15}, [&] { return clock.load(); }});
  { auto lease = keeper.lease(adapter); }
  keeper.loaded(adapter, adapter->_load_model("fixture/a").get());
  clock = 1000;
  // A held lock marks the adapter as busy. The sweep has to pass over it without waiting, since
  // this thread holds the lock and could not release it while the sweep is blocked.
  adapter->own_lock()->acquire();
  keeper.sweep();
  EXPECT_EQ(adapter->model_map_keys()->size(), 2u) << "no eviction while the lock is held";
  adapter->own_lock()->release();
  keeper.sweep();
  EXPECT_TRUE(adapter->model_map_keys()->empty());
}

TEST_F(ChatterboxSwapLoading, ConvertReportsProgressMapsFailuresAndLeavesNoTemporaryFile) {
  Fake fake;
  std::string source_path;
  const auto model = fake.model();
  const auto adapter = std::make_shared<ChatterboxSwapAdapter>(
      ChatterboxSwapConfig{"fixture/c"}, [&](const std::string&) {
        // The loader builds on the fake runtime and replaces its reader once more, because the
        // source's temporary path is not known beforehand and cannot be registered in the file
        // map.
        auto runtime = fake.runtime();
        runtime.read_audio = [&](const std::string& path) {
          if (path == "target.wav")
            return chatterbox_swap::SoundFileData{Waveform(48000, 0.1f), 1, 24000};
          source_path = path;
          // The temporary file has to exist while the model reads it. Together with the check
          // after the conversion this shows that it is removed after use, not before.
          EXPECT_TRUE(fs::exists(path));
          return chatterbox_swap::SoundFileData{Waveform(24000 * 2, 0.2f), 1, 24000};
        };
        return std::make_shared<MLXChatterboxSwapModel>(runtime, fake.decoder, fake.tokenizer);
      });
  std::vector<double> progress;
  const VoiceSwapRequest request("RIFF", "audio/wav", "target.wav", "chatterbox-vc",
                                 {.progress_callback = recorder(progress)});
  std::optional<VoiceSwapResult> converted;
  const std::string out = captured([&] { converted.emplace(adapter->convert(request)); });
  ASSERT_TRUE(converted);
  const VoiceSwapResult& result = *converted;
  // The reports of 5.5 and 6 come from building the reference. The source's 50 tokens fit one
  // decoder pass, so no values for single chunks stand between 8 and 98.
  EXPECT_EQ(progress, (std::vector<double>{1, 2, 3, 4, 5, 5.5, 6, 6.5, 7, 8, 8, 98, 98, 99}));
  EXPECT_EQ(result.media_type, "audio/wav");
  EXPECT_EQ(result.extension, "wav");
  EXPECT_EQ(result.sample_rate, 24000);
  EXPECT_FALSE(source_path.empty());
  EXPECT_FALSE(fs::exists(source_path));
  // The reference has 48000 samples at 24000 a second, which become 32000 at 16000, or 50 tokens
  // of 640 samples.
  EXPECT_NE(out.find("chatterbox_swap.reference prompt_token_len=50 prompt_feat_len=na"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find(
          "chatterbox_swap.convert.completed model_ref=fixture/c target_voice_path=target.wav"),
      std::string::npos);

  // Makes a copy of the request that differs only in its cancellation checker; the progress
  // callback still writes to the same vector.
  const auto with = [&](CancellationChecker checker) {
    return VoiceSwapRequest(request.source_audio, request.source_audio_media_type,
                            request.target_voice_path, request.model,
                            {.model_ref = request.model_ref,
                             .target_voice_asset_id = request.target_voice_asset_id,
                             .progress_callback = request.progress_callback,
                             .cancellation_checker = std::move(checker)});
  };
  progress.clear();
  EXPECT_EQ(error_code([&] { adapter->convert(with([] { return true; })); }), "job_canceled");
  // A job canceled from the start ends before the first report of 1.
  EXPECT_TRUE(progress.empty());
  int checks = 0;
  // The first 20 checks pass and the next one cancels, so the stop falls inside the running
  // conversion. It also shows that a conversion asks more than 20 times.
  EXPECT_EQ(error_code([&] { adapter->convert(with([&] { return ++checks > 20; })); }),
            "job_canceled");
  // Running out of memory keeps a code of its own, while the rejected list answer below falls
  // under the general failure code.
  fake.decoder->out_of_memory = true;
  EXPECT_EQ(error_code([&] { adapter->convert(request); }), "insufficient_memory");
  fake.decoder->out_of_memory = false;
  fake.decoder->list_answer = true;
  EXPECT_EQ(error_code([&] { adapter->convert(request); }), "voice_swap_failed");
  // Each read overwrites source_path, so this looks at the temporary file of the last, failed
  // conversion.
  EXPECT_FALSE(fs::exists(source_path));
}

TEST_F(ChatterboxSwapLoading, ASourceThatCannotBeWrittenLeavesNoTemporaryFile) {
  const fs::path folder = home().root() / "small-tmp";
  const auto disk = test::SmallDisk::mount(folder, 256 * 1024);
  ASSERT_TRUE(disk);
  ASSERT_NO_FATAL_FAILURE(disk->fill(0));
  // Pointing TMPDIR at the small disk sends the temporary source file there. Being declared after
  // the disk, this object is destroyed first, so the variable stops pointing there before the disk
  // goes.
  test::ScopedEnvironment tmp(test::Environment{{"TMPDIR", folder.string()}});
  Fake fake;
  const auto adapter = std::make_shared<ChatterboxSwapAdapter>(
      ChatterboxSwapConfig{"fixture/c"}, [&](const std::string&) {
        return std::make_shared<MLXChatterboxSwapModel>(fake.runtime(), fake.decoder,
                                                        fake.tokenizer);
      });
  const VoiceSwapRequest request(std::string(128 * 1024, 'R'), "audio/wav", "target.wav",
                                 "chatterbox-vc", {});
  bool failed = false;
  try {
    adapter->convert(request);
  } catch (...) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  // The partly written file's full name is not known to the test, so the folder is searched for
  // anything with the adapter's prefix.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("ondara-vc-")) << entry.path();
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters
