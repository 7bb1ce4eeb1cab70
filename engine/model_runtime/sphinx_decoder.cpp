#include "model_runtime/sphinx_decoder.hpp"

#include <ckd_alloc.h>
#include <pocketsphinx.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "model_runtime/model_runtime.hpp"

#ifndef ONDARA_POCKETSPHINX_MODELDIR
#define ONDARA_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace ondara::model_runtime::detail {
namespace {

constexpr double kFrameSeconds = 0.01;  // the decoder's 100 frames a second
constexpr char kGrammar[] = "alignment";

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
  config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                        dict.c_str(), "-logfn", "/dev/null", nullptr);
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
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

std::vector<SphinxDecoder::Word> SphinxDecoder::run(const std::vector<std::int16_t>& samples) {
  if (ps_start_utt(decoder_) < 0) throw GenerationError("the decoder cannot start");
  ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
  ps_end_utt(decoder_);
  std::vector<Word> words;
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
    std::string text = ps_seg_word(seg);
    if (text.empty() || text[0] == '<' || text[0] == '[') continue;
    if (const auto paren = text.find('('); paren != std::string::npos) text.erase(paren);
    int start = 0;
    int end = 0;
    ps_seg_frames(seg, &start, &end);
    const double probability = std::clamp(
        logmath_exp(ps_get_logmath(decoder_), ps_seg_prob(seg, nullptr, nullptr, nullptr)), 0.0,
        1.0);
    words.push_back({text, start * kFrameSeconds, (end + 1) * kFrameSeconds, probability});
  }
  return words;
}

std::vector<SphinxDecoder::Word> SphinxDecoder::decode(const std::vector<std::int16_t>& samples) {
  return run(samples);
}

std::vector<SphinxDecoder::Word> SphinxDecoder::align(const std::vector<std::int16_t>& samples,
                                                      const std::vector<std::string>& words) {
  if (words.empty()) return {};
  std::string grammar = "#JSGF V1.0;\ngrammar alignment;\npublic <utterance> =";
  for (const auto& word : words) grammar += " " + word;
  grammar += ";\n";
  if (ps_set_jsgf_string(decoder_, kGrammar, grammar.c_str()) != 0 ||
      ps_set_search(decoder_, kGrammar) != 0) {
    ps_set_search(decoder_, language_model_.c_str());
    throw GenerationError("the alignment grammar cannot be used");
  }
  std::vector<Word> aligned;
  try {
    aligned = run(samples);
  } catch (...) {
    ps_set_search(decoder_, language_model_.c_str());
    throw;
  }
  ps_set_search(decoder_, language_model_.c_str());
  return aligned;
}

bool SphinxDecoder::knows(const std::string& word) {
  char* phones = ps_lookup_word(decoder_, word.c_str());
  if (phones == nullptr) return false;
  ckd_free(phones);
  return true;
}

}  // namespace ondara::model_runtime::detail
