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
struct cmd_ln_s;

namespace ondara::model_runtime::detail {

inline constexpr int kDecoderRate = 16000;

// Mono samples in [-1, 1] at 16 kHz (resampled with soxr when the clip has another rate).
// Throws GenerationError when the audio cannot be resampled.
std::vector<float> samples_16k(const Clip& clip);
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

  // The words heard with the language model. Not thread-safe: one call at a time. The audio
  // is searched a quarter second at a time; `stop` is asked before each (GenerationCanceled).
  // A stopped search skips the final passes: its decoder is dropped and a fresh one is built in
  // the background, which the next call waits for.
  std::vector<Word> decode(const std::vector<std::int16_t>& samples, const StopCheck& stop = {});
  // The words of `words` (dictionary words, in order) aligned to the audio with a grammar
  // that holds exactly that sequence; empty when the audio cannot be aligned to it. `stop` as
  // for decode().
  std::vector<Word> align(const std::vector<std::int16_t>& samples,
                          const std::vector<std::string>& words, const StopCheck& stop = {});
  // Whether the dictionary knows `word` (lower case).
  bool knows(const std::string& word);

  // Searches of this process that ran their final passes (a stopped one does not).
  static std::uint64_t final_passes();

 private:
  std::vector<Word> run(const std::vector<std::int16_t>& samples, const StopCheck& stop);
  // The decoder, once the one being built after a stop is there.
  ps_decoder_s* ready();
  // Drops the decoder in the middle of its utterance and builds a fresh one in the background.
  void abandon();

  std::string language_model_;  // the search the decoder starts with
  cmd_ln_s* config_ = nullptr;
  ps_decoder_s* decoder_ = nullptr;  // null while `replacement_` is being built
  std::future<ps_decoder_s*> replacement_;
};

}  // namespace ondara::model_runtime::detail
