#include "model_runtime/sphinx_decoder.hpp"

#include <ckd_alloc.h>
#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>
#include <soxr.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>
#include <utility>

#include "model_runtime/model_runtime.hpp"

#ifndef ONDARA_POCKETSPHINX_MODELDIR
#define ONDARA_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace ondara::model_runtime::detail {
namespace {

constexpr double kFrameSeconds = 0.01;  // the decoder's 100 frames a second
constexpr char kGrammar[] = "alignment";
constexpr int32 kBlockFrames = 25;  // a quarter second searched between stop checks

std::atomic<std::uint64_t> g_final_passes{0};

// The library's log is one process-wide file; it is switched off once, before any decoder
// exists, so that decoders built in the background never swap it under another's search.
void silence_the_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// The cepstra of a whole recording as a decode of it in one piece makes them: every frame,
// with the tail, less the recording's mean cepstrum.
class Cepstra {
 public:
  Cepstra(fe_t* front, const std::vector<std::int16_t>& samples) {
    const int width = fe_get_output_size(front);
    const int16* data = samples.data();
    std::size_t left = samples.size();
    int32 frames = 0;
    if (fe_process_frames(front, nullptr, &left, nullptr, &frames, nullptr) < 0 || width <= 0) {
      throw GenerationError("the recording cannot be measured");
    }
    rows_ = static_cast<mfcc_t**>(ckd_calloc_2d(frames + 1, width, sizeof(mfcc_t)));
    left = samples.size();
    fe_start_utt(front);
    if (fe_process_frames(front, &data, &left, rows_, &frames, nullptr) < 0) {
      ckd_free_2d(rows_);  // the destructor does not run for a constructor that throws
      throw GenerationError("the recording cannot be measured");
    }
    int32 tail = 0;
    fe_end_utt(front, rows_[frames], &tail);
    frames_ = frames + tail;
    // The mean leaves out frames of no energy (a negative first coefficient), as the decoder's
    // own whole-recording normalisation does.
    std::vector<double> sums(static_cast<std::size_t>(width), 0.0);
    int32 counted = 0;
    for (int32 frame = 0; frame < frames_; ++frame) {
      if (rows_[frame][0] < 0) continue;
      for (int i = 0; i < width; ++i) sums[i] += MFCC2FLOAT(rows_[frame][i]);
      ++counted;
    }
    if (counted == 0) return;
    for (int32 frame = 0; frame < frames_; ++frame) {
      for (int i = 0; i < width; ++i) rows_[frame][i] -= FLOAT2MFCC(sums[i] / counted);
    }
  }
  ~Cepstra() { ckd_free_2d(rows_); }
  Cepstra(const Cepstra&) = delete;
  Cepstra& operator=(const Cepstra&) = delete;

  mfcc_t** rows() const { return rows_; }
  int32 frames() const { return frames_; }

 private:
  mfcc_t** rows_ = nullptr;
  int32 frames_ = 0;
};

// Turns the decoder's own mean normalisation off while it lives (the cepstra come normalised).
class NormalisationOff {
 public:
  explicit NormalisationOff(feat_t* features) : features_(features), kept_(features->cmn) {
    features_->cmn = CMN_NONE;
  }
  ~NormalisationOff() { features_->cmn = kept_; }
  NormalisationOff(const NormalisationOff&) = delete;
  NormalisationOff& operator=(const NormalisationOff&) = delete;

 private:
  feat_t* features_;
  cmn_type_t kept_;
};

}  // namespace

std::vector<float> samples_16k(const Clip& clip) {
  if (clip.sample_rate == kDecoderRate) return clip.samples;
  std::vector<float> out;
  const double ratio = static_cast<double>(kDecoderRate) / clip.sample_rate;
  out.resize(static_cast<std::size_t>(std::ceil(clip.samples.size() * ratio)) + 16);
  std::size_t produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  const soxr_error_t error =
      soxr_oneshot(clip.sample_rate, kDecoderRate, 1, clip.samples.data(), clip.samples.size(),
                   nullptr, out.data(), out.size(), &produced, &io, &quality, &runtime);
  if (error) throw GenerationError(std::string("audio cannot be resampled: ") + error);
  out.resize(produced);
  return out;
}

std::vector<std::int16_t> pcm16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
  }
  return out;
}

SphinxDecoder::SphinxDecoder() {
  const std::string model = ONDARA_POCKETSPHINX_MODELDIR;
  const std::string hmm = model + "/en-us/en-us";
  const std::string lm = model + "/en-us/en-us.lm.bin";
  const std::string dict = model + "/en-us/cmudict-en-us.dict";
  silence_the_log();
  config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                        dict.c_str(), nullptr);
  if (config_ == nullptr) throw LoadError("the English recognition model cannot be configured");
  decoder_ = ps_init(config_);
  if (decoder_ == nullptr) {
    cmd_ln_free_r(config_);
    throw LoadError("the English recognition model cannot be loaded from " + model);
  }
  const char* search = ps_get_search(decoder_);
  language_model_ = search != nullptr ? search : "";
}

SphinxDecoder::~SphinxDecoder() {
  if (replacement_.valid()) decoder_ = replacement_.get();
  if (decoder_ != nullptr) ps_free(decoder_);
  cmd_ln_free_r(config_);
}

std::uint64_t SphinxDecoder::final_passes() { return g_final_passes.load(); }

ps_decoder_s* SphinxDecoder::ready() {
  if (replacement_.valid()) decoder_ = replacement_.get();
  if (decoder_ == nullptr) decoder_ = ps_init(config_);  // the background build failed: once more
  if (decoder_ == nullptr) throw GenerationError("the English recognition model cannot be loaded");
  return decoder_;
}

void SphinxDecoder::abandon() {
  ps_decoder_s* dropped = std::exchange(decoder_, nullptr);
  cmd_ln_s* config = config_;
  const auto rebuild = [dropped, config] {
    ps_free(dropped);
    return ps_init(config);
  };
  try {
    replacement_ = std::async(std::launch::async, rebuild);
  } catch (const std::system_error&) {
    decoder_ = rebuild();  // no thread to spare: built here instead
  }
}

std::vector<SphinxDecoder::Word> SphinxDecoder::run(const std::vector<std::int16_t>& samples,
                                                    const StopCheck& stop) {
  ps_decoder_s* const decoder = ready();
  // The recording's cepstra are made in one piece and searched a block at a time, so the search
  // can stop between blocks and still hears what a search of the whole recording hears.
  const Cepstra cepstra(ps_get_fe(decoder), samples);
  bool stopped = false;
  {
    const NormalisationOff normalised(ps_get_feat(decoder));
    if (ps_start_utt(decoder) < 0) throw GenerationError("the decoder cannot start");
    for (int32 at = 0; at < cepstra.frames(); at += kBlockFrames) {
      if (stop && stop()) {
        stopped = true;
        break;
      }
      const int32 count = std::min(kBlockFrames, cepstra.frames() - at);
      ps_process_cep(decoder, cepstra.rows() + at, count, FALSE, FALSE);
    }
    if (!stopped) ps_end_utt(decoder);
  }
  if (stopped) {
    // Ending the utterance would search everything heard so far once more.
    abandon();
    throw GenerationCanceled("the recognition was stopped by its caller");
  }
  ++g_final_passes;
  std::vector<Word> words;
  for (ps_seg_t* seg = ps_seg_iter(decoder); seg != nullptr; seg = ps_seg_next(seg)) {
    std::string text = ps_seg_word(seg);
    if (text.empty() || text[0] == '<' || text[0] == '[') continue;
    if (const auto paren = text.find('('); paren != std::string::npos) text.erase(paren);
    int start = 0;
    int end = 0;
    ps_seg_frames(seg, &start, &end);
    const double probability = std::clamp(
        logmath_exp(ps_get_logmath(decoder), ps_seg_prob(seg, nullptr, nullptr, nullptr)), 0.0,
        1.0);
    words.push_back({text, start * kFrameSeconds, (end + 1) * kFrameSeconds, probability});
  }
  return words;
}

std::vector<SphinxDecoder::Word> SphinxDecoder::decode(const std::vector<std::int16_t>& samples,
                                                       const StopCheck& stop) {
  return run(samples, stop);
}

std::vector<SphinxDecoder::Word> SphinxDecoder::align(const std::vector<std::int16_t>& samples,
                                                      const std::vector<std::string>& words,
                                                      const StopCheck& stop) {
  if (words.empty()) return {};
  std::string grammar = "#JSGF V1.0;\ngrammar alignment;\npublic <utterance> =";
  for (const auto& word : words) grammar += " " + word;
  grammar += ";\n";
  ps_decoder_s* const decoder = ready();
  if (ps_set_jsgf_string(decoder, kGrammar, grammar.c_str()) != 0 ||
      ps_set_search(decoder, kGrammar) != 0) {
    ps_set_search(decoder, language_model_.c_str());
    throw GenerationError("the alignment grammar cannot be used");
  }
  // A stopped run leaves no decoder behind; the fresh one starts with the language model.
  const auto back_to_the_language_model = [this] {
    if (decoder_ != nullptr) ps_set_search(decoder_, language_model_.c_str());
  };
  std::vector<Word> aligned;
  try {
    aligned = run(samples, stop);
  } catch (...) {
    back_to_the_language_model();
    throw;
  }
  back_to_the_language_model();
  return aligned;
}

bool SphinxDecoder::knows(const std::string& word) {
  char* phones = ps_lookup_word(ready(), word.c_str());
  if (phones == nullptr) return false;
  ckd_free(phones);
  return true;
}

}  // namespace ondara::model_runtime::detail
