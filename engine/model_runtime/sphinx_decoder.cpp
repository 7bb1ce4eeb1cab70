#include "model_runtime/sphinx_decoder.hpp"

#include <ckd_alloc.h>
#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>
#include <soxr.h>
#include <sphinxbase/err.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
constexpr std::size_t kMeasureSamples = kDecoderRate;  // a second measured between checks
constexpr std::size_t kResampleSeconds = 10;           // resampled between checks
constexpr auto kPoll = std::chrono::milliseconds(20);  // between stop checks while waiting

std::atomic<std::uint64_t> g_final_passes{0};
std::atomic<std::uint64_t> g_final_passes_begun{0};

using Word = SphinxDecoder::Word;

// The library's log is one process-wide file; it is switched off once, before any decoder
// exists, so that decoders built in the background never swap it under another's search.
void silence_the_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// A decoder with the English model and a configuration of its own (a decoder left to finish
// its final passes on another thread frees it there), or null when it cannot be loaded.
ps_decoder_s* new_decoder() {
  const std::string model = ONDARA_POCKETSPHINX_MODELDIR;
  const std::string hmm = model + "/en-us/en-us";
  const std::string lm = model + "/en-us/en-us.lm.bin";
  const std::string dict = model + "/en-us/cmudict-en-us.dict";
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), nullptr);
  if (config == nullptr) return nullptr;
  ps_decoder_s* decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder holds its own reference
  return decoder;
}

// Waits for `future`, asking `stop` every few milliseconds; false when it answered true first.
template <class T>
bool ready_unless_stopped(std::future<T>& future, const StopCheck& stop) {
  if (!stop) {
    future.wait();
    return true;
  }
  while (future.wait_for(kPoll) != std::future_status::ready) {
    if (stop()) return false;
  }
  return true;
}

// The cepstra of a whole recording as a decode of it in one piece makes them: every frame,
// with the tail, less the recording's mean cepstrum.
class Cepstra {
 public:
  Cepstra(fe_t* front, const std::vector<std::int16_t>& samples, const StopCheck& stop) {
    const int width = fe_get_output_size(front);
    std::size_t left = samples.size();
    int32 frames = 0;
    if (fe_process_frames(front, nullptr, &left, nullptr, &frames, nullptr) < 0 || width <= 0) {
      throw GenerationError("the recording cannot be measured");
    }
    rows_ = static_cast<mfcc_t**>(ckd_calloc_2d(frames + 1, width, sizeof(mfcc_t)));
    try {
      measure(front, samples, frames, stop);
    } catch (...) {
      ckd_free_2d(rows_);  // the destructor does not run for a constructor that throws
      throw;
    }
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
  // Every frame of `samples` (`frames` of them before the tail), a second of audio at a time.
  void measure(fe_t* front, const std::vector<std::int16_t>& samples, int32 frames,
               const StopCheck& stop) {
    const int16* data = samples.data();
    std::size_t unread = samples.size();
    int32 made = 0;
    fe_start_utt(front);
    while (unread > 0) {
      stop_if_asked(stop);
      const std::size_t given = std::min(unread, kMeasureSamples);
      std::size_t left = given;
      int32 room = frames - made;
      if (fe_process_frames(front, &data, &left, rows_ + made, &room, nullptr) < 0 ||
          left == given) {
        throw GenerationError("the recording cannot be measured");
      }
      made += room;
      unread -= given - left;
    }
    int32 tail = 0;
    fe_end_utt(front, rows_[made], &tail);
    frames_ = made + tail;
  }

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

// The words of a decoder whose search has ended.
std::vector<Word> words_of(ps_decoder_s* decoder) {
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

// The final passes of one search (ending the utterance, then the best path through its
// lattice), which take a tenth of the recording's length and cannot be stopped inside: they run
// on a thread of their own while the caller keeps asking its stop check. A caller that stops
// leaves them; the thread then finishes at the lowest priority and frees the decoder.
class FinalPasses {
 public:
  // Starts the passes of `decoder`, in the middle of its utterance (run here when no thread is
  // to be had).
  explicit FinalPasses(ps_decoder_s* decoder) : state_(std::make_shared<State>()) {
    ++g_final_passes_begun;
    try {
      std::thread(finish, state_, decoder).detach();
    } catch (const std::system_error&) {
      finish(state_, decoder);
    }
  }

  // The words once the passes are done; GenerationCanceled as soon as `stop` answers true, the
  // passes then left to themselves when they are not done.
  std::vector<Word> words(const StopCheck& stop) {
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (stop) {
        lock.unlock();
        bool stopped = false;
        std::exception_ptr broken;  // a stop check that fails ends the call as a stop does
        try {
          stopped = stop();
        } catch (...) {
          broken = std::current_exception();
        }
        lock.lock();
        if ((stopped || broken) && !state_->done) leave();
        if (broken) std::rethrow_exception(broken);
        if (stopped && (!state_->done || !state_->failure)) {
          throw GenerationCanceled("the recognition was stopped by its caller");
        }
      }
      if (state_->done) break;
      if (stop) {
        state_->changed.wait_for(lock, kPoll);
      } else {
        state_->changed.wait(lock, [this] { return state_->done; });
      }
    }
    if (state_->failure) std::rethrow_exception(state_->failure);
    return std::move(state_->words);
  }

  // Whether the decoder was handed to the passes left behind (a caller that stopped before they
  // were done); it is then theirs to free.
  bool left() const {
    const std::lock_guard lock(state_->mutex);
    return state_->left;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    pid_t thread = 0;
    bool done = false;
    bool left = false;
    std::vector<Word> words;
    std::exception_ptr failure;
  };

  static void lowest_priority(pid_t thread) { setpriority(PRIO_PROCESS, thread, 19); }

  static void finish(const std::shared_ptr<State>& state, ps_decoder_s* decoder) {
    {
      const std::lock_guard lock(state->mutex);
      state->thread = gettid();
      if (state->left) lowest_priority(state->thread);
    }
    std::vector<Word> words;
    std::exception_ptr failure;
    try {
      {
        // Ending the utterance reads the frames the feature windows still hold: normalised.
        const NormalisationOff normalised(ps_get_feat(decoder));
        ps_end_utt(decoder);
      }
      words = words_of(decoder);
    } catch (...) {
      failure = std::current_exception();
    }
    bool left = false;
    {
      const std::lock_guard lock(state->mutex);
      state->done = true;
      left = state->left;
      state->words = std::move(words);
      state->failure = failure;
    }
    state->changed.notify_all();
    if (left) ps_free(decoder);
  }

  // Called with the state's lock held.
  void leave() {
    state_->left = true;
    if (state_->thread != 0) lowest_priority(state_->thread);
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::vector<float> samples_16k(const Clip& clip, const StopCheck& stop) {
  if (clip.sample_rate == kDecoderRate) return clip.samples;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  const std::unique_ptr<soxr, decltype(&soxr_delete)> resampler(
      soxr_create(clip.sample_rate, kDecoderRate, 1, &error, &io, &quality, &runtime), soxr_delete);
  if (error || !resampler) {
    throw GenerationError(std::string("audio cannot be resampled: ") + (error ? error : ""));
  }
  const double ratio = static_cast<double>(kDecoderRate) / clip.sample_rate;
  const std::size_t chunk = kResampleSeconds * static_cast<std::size_t>(clip.sample_rate);
  const std::size_t room = static_cast<std::size_t>(std::ceil(chunk * ratio)) + 64;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(std::ceil(clip.samples.size() * ratio)) + room);
  std::size_t at = 0;
  for (;;) {
    stop_if_asked(stop);
    const std::size_t given = std::min(chunk, clip.samples.size() - at);
    const std::size_t made_before = out.size();
    out.resize(made_before + room);
    std::size_t used = 0;
    std::size_t made = 0;
    // No input (a null pointer) asks for what the resampler still holds.
    error = soxr_process(resampler.get(), given > 0 ? clip.samples.data() + at : nullptr, given,
                         &used, out.data() + made_before, room, &made);
    if (error) throw GenerationError(std::string("audio cannot be resampled: ") + error);
    out.resize(made_before + made);
    at += used;
    if (given == 0 && made == 0) break;
  }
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
  silence_the_log();
  decoder_ = new_decoder();
  if (decoder_ == nullptr) {
    throw LoadError(std::string("the English recognition model cannot be loaded from ") +
                    ONDARA_POCKETSPHINX_MODELDIR);
  }
  const char* search = ps_get_search(decoder_);
  language_model_ = search != nullptr ? search : "";
}

SphinxDecoder::~SphinxDecoder() {
  if (replacement_.valid()) decoder_ = replacement_.get();
  if (decoder_ != nullptr) ps_free(decoder_);
}

std::uint64_t SphinxDecoder::final_passes() { return g_final_passes.load(); }

std::uint64_t SphinxDecoder::final_passes_begun() { return g_final_passes_begun.load(); }

ps_decoder_s* SphinxDecoder::ready(const StopCheck& stop) {
  if (replacement_.valid()) {
    if (!ready_unless_stopped(replacement_, stop)) {
      throw GenerationCanceled("the recognition was stopped by its caller");
    }
    decoder_ = replacement_.get();
  }
  if (decoder_ == nullptr) decoder_ = new_decoder();  // the background build failed: once more
  if (decoder_ == nullptr) throw GenerationError("the English recognition model cannot be loaded");
  return decoder_;
}

void SphinxDecoder::replace(ps_decoder_s* dropped) {
  decoder_ = nullptr;
  const auto rebuild = [dropped] {
    if (dropped != nullptr) ps_free(dropped);
    return new_decoder();
  };
  try {
    replacement_ = std::async(std::launch::async, rebuild);
  } catch (const std::system_error&) {
    decoder_ = rebuild();  // no thread to spare: built here instead
  }
}

std::vector<SphinxDecoder::Word> SphinxDecoder::run(const std::vector<std::int16_t>& samples,
                                                    const StopCheck& stop) {
  ps_decoder_s* const decoder = ready(stop);
  // The recording's cepstra are made in one piece and searched a block at a time, so the search
  // can stop between blocks and still hears what a search of the whole recording hears.
  const Cepstra cepstra(ps_get_fe(decoder), samples, stop);
  bool stopped = false;
  std::exception_ptr broken;  // a stop check that failed
  {
    const NormalisationOff normalised(ps_get_feat(decoder));
    if (ps_start_utt(decoder) < 0) throw GenerationError("the decoder cannot start");
    for (int32 at = 0; at < cepstra.frames(); at += kBlockFrames) {
      try {
        stopped = stop && stop();
      } catch (...) {
        broken = std::current_exception();
        break;
      }
      if (stopped) break;
      const int32 count = std::min(kBlockFrames, cepstra.frames() - at);
      ps_process_cep(decoder, cepstra.rows() + at, count, FALSE, FALSE);
    }
  }
  if (stopped || broken) {
    // In the middle of its utterance the decoder is of no further use: ending the utterance
    // would search everything heard so far once more.
    replace(decoder);
    if (broken) std::rethrow_exception(broken);
    throw GenerationCanceled("the recognition was stopped by its caller");
  }
  FinalPasses passes(decoder);
  try {
    std::vector<Word> words = passes.words(stop);
    ++g_final_passes;
    return words;
  } catch (const GenerationCanceled&) {
    if (passes.left()) replace(nullptr);  // theirs to free; a finished one leaves it ready
    throw;
  } catch (...) {
    // Left behind, the passes free the decoder; a failed pass leaves it in no known state.
    replace(passes.left() ? nullptr : decoder);
    throw;
  }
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
  ps_decoder_s* const decoder = ready(stop);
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
