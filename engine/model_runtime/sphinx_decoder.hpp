#pragma once
// The runtime's PocketSphinx core: one decoder with the US English acoustic model, language
// model and dictionary, and audio brought to the decoder's 16 kHz.

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "model_runtime/speech_voice.hpp"

struct ps_decoder_s;

namespace ondara::model_runtime::detail {

inline constexpr int kDecoderRate = 16000;

// Mono samples in [-1, 1] at 16 kHz (resampled with soxr when the clip has another rate, ten
// seconds at a time with `stop` asked before each: GenerationCanceled). Throws GenerationError
// when the audio cannot be resampled.
std::vector<float> samples_16k(const Clip& clip, const StopCheck& stop = {});
// 16-bit samples for the decoder.
std::vector<std::int16_t> pcm16(const std::vector<float>& samples);

class SphinxDecoder {
 public:
  SphinxDecoder();  // LoadError when the English model cannot be loaded
  ~SphinxDecoder();
  SphinxDecoder(const SphinxDecoder&) = delete;
  SphinxDecoder& operator=(const SphinxDecoder&) = delete;

  struct Word {
    std::string text;  // as the dictionary spells it, without its variant number
    double start;      // seconds
    double end;
    double probability;
  };

  // The words heard with the language model. Not thread-safe: one call at a time. `stop` is
  // asked through every step (GenerationCanceled): before each second of audio measured, each
  // quarter second searched, and every few milliseconds of the final passes, which run on a
  // thread of their own. A search stopped in the middle drops its decoder; one stopped in its
  // final passes leaves them to finish at the lowest priority and free their decoder. Either
  // way a fresh decoder is built in the background, which the next call waits for (asking its
  // own `stop`).
  std::vector<Word> decode(const std::vector<std::int16_t>& samples, const StopCheck& stop = {});
  // The words of `words` (dictionary words, in order) aligned to the audio with a grammar
  // that holds exactly that sequence; empty when the audio cannot be aligned to it. `stop` as
  // for decode().
  std::vector<Word> align(const std::vector<std::int16_t>& samples,
                          const std::vector<std::string>& words, const StopCheck& stop = {});
  // Whether the dictionary knows `word` (lower case).
  bool knows(const std::string& word);

  // Searches of this process that ran their final passes to their words (a stopped one does
  // not), and those whose final passes began (a search stopped in them counts here).
  static std::uint64_t final_passes();
  static std::uint64_t final_passes_begun();

 private:
  std::vector<Word> run(const std::vector<std::int16_t>& samples, const StopCheck& stop);
  // The decoder, once the one being built after a stop is there (GenerationCanceled when `stop`
  // answers true first).
  ps_decoder_s* ready(const StopCheck& stop = {});
  // Builds a fresh decoder in the background in place of the current one; `dropped` is freed
  // there first (null: the decoder was handed to its final passes).
  void replace(ps_decoder_s* dropped);

  std::string language_model_;       // the search the decoder starts with
  ps_decoder_s* decoder_ = nullptr;  // null while `replacement_` is being built
  std::future<ps_decoder_s*> replacement_;
};

}  // namespace ondara::model_runtime::detail
