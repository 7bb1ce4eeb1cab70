#pragma once
// The Chatterbox voice-conversion components of the stand-in runtime: the safetensors reader
// (`load`), the log-mel function, the S3 speech tokenizer and the S3Gen token-to-waveform
// decoder.
//
// Tokens are content ids: the tokenizer cuts its 16 kHz input into 40 ms frames (640 samples,
// 25 a second) and names each frame by a hash of its samples in the process's bounded frame
// book, so equal frames give equal tokens. The decoder looks the frames of its tokens up again,
// resamples them to exactly 960 samples a token at 24 kHz, shifts their pitch towards the
// reference's median f0 with librubberband (at most 12 semitones either way) and matches the
// reference's RMS level. The output keeps the source's words and timing and takes the target's
// pitch and level.
//
// Fault knobs live in the "__metadata__" map of the decoder's weight file (values as text):
//   "out_of_memory"        "true": every decoder call fails with OutOfMemoryError
//   "metal_unavailable"    "true": load_weights fails with "No Metal device available"
//   "load_failure"         "true": load_weights fails with LoadError
//   "decode_delay_ms"      every decoder call takes that much longer (decode asks its stop
//                          check through the wait)
//   "embed_ref_not_object" "true": embed_ref answers a list instead of a dictionary

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime::chatterbox_vc {

using Waveform = std::vector<float>;

// The tokenizer's input rate (S3_SR) and vocabulary size (SPEECH_VOCAB_SIZE): tokens below it
// are speech, the value itself marks the start and the next one the end of speech.
inline constexpr int S3_SR = 16000;
inline constexpr std::int64_t SPEECH_VOCAB_SIZE = std::int64_t{1} << 30;
inline constexpr int kSamplesPerToken = 640;  // at S3_SR
inline constexpr int kMelBins = 80;
inline constexpr int kMelHop = 160;

// A matrix of speech tokens, row after row; an utterance is one row of `cols` tokens.
struct TokenMatrix {
  std::int64_t rows = 1;
  std::int64_t cols = 0;
  std::vector<std::int32_t> values{};

  static TokenMatrix row(std::vector<std::int32_t> tokens);
  std::vector<std::int32_t> first_row() const;
};

// One array of a weight file: element type, shape and the byte range of its data.
struct Array {
  std::string dtype;
  std::vector<std::int64_t> shape;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The tensors of a weight file in file order, with the file's "__metadata__" text map.
struct Weights {
  std::vector<std::pair<std::string, Array>> arrays{};
  std::map<std::string, std::string> metadata{};
};

// Parses a safetensors header (the JSON text after the 8-byte length) for a data section of
// `data_size` bytes: every tensor's dtype must be known, its shape non-negative and its byte
// range inside the data and as long as its shape says. Throws LoadError otherwise.
Weights parse_safetensors_header(std::string_view header, std::uint64_t data_size);
// Reads a safetensors file's header (mx.load): FileNotFoundError when the file is missing,
// LoadError when it is not a well-formed safetensors file.
Weights load(const std::filesystem::path& path);

// A safetensors file of F32 tensors (all zero) of the given names and shapes, with `metadata`
// as its "__metadata__" map: what snapshot provisioning and tests write.
std::string encode_safetensors(
    const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& tensors,
    const std::map<std::string, std::string>& metadata = {});

// A log-mel spectrogram (bins x frames, or 1 x bins x frames after expand_dims). The stand-in's
// bins all carry their frame's log energy, and it keeps the samples it was made from.
struct MelSpectrogram {
  int dims = 2;
  std::int64_t bins = kMelBins;
  std::int64_t frames = 0;
  std::vector<float> values{};
  Waveform samples{};

  void expand_dims() { dims = 3; }
};

// One frame per 160 samples (a started frame counts) of a 16 kHz waveform.
MelSpectrogram log_mel_spectrogram(const Waveform& waveform);

// What weight-carrying modules share: sanitize (optional), load_weights, eval, parameters.
class Module {
 public:
  virtual ~Module() = default;
  virtual bool has_sanitize() const { return false; }
  virtual Weights sanitize(Weights weights) const { return weights; }
  // With `strict` false, names that match no parameter are no error.
  virtual void load_weights(const Weights& weights, bool strict);
  virtual void eval() { eval_mode_ = true; }
  // The names of the loaded parameters, in load order.
  virtual std::vector<std::string> parameters() const { return names_; }
  bool in_eval_mode() const { return eval_mode_; }

 private:
  std::vector<std::string> names_;
  bool eval_mode_ = false;
};

struct TokenizerOutput {
  TokenMatrix tokens;
  std::vector<std::int64_t> token_lengths;
};

// The S3 speech tokenizer: (mel 1 x bins x frames, one-element frame count) -> tokens.
class S3Tokenizer : public Module {
 public:
  virtual TokenizerOutput operator()(const MelSpectrogram& mel,
                                     const std::vector<std::int64_t>& mel_lengths) = 0;
  virtual bool has_quantize_simple() const { return false; }
  virtual TokenizerOutput quantize_simple(const MelSpectrogram& mel,
                                          const std::vector<std::int64_t>& mel_lengths) {
    return (*this)(mel, mel_lengths);
  }
};

// One entry of a reference conditioning dictionary: shape and values (values may be left out
// where only the shape is of use).
struct RefEntry {
  std::vector<std::int64_t> shape{};
  std::vector<float> values{};
};
using RefDict = std::map<std::string, RefEntry>;
// What embed_ref answers: a dictionary, or (a faulty decoder) a list.
using EmbedResult = std::variant<RefDict, std::vector<RefEntry>>;

// The S3Gen decoder: speech tokens and a reference dictionary -> a 24 kHz waveform.
class S3Decoder : public Module {
 public:
  virtual EmbedResult embed_ref(const Waveform& ref_wav, int ref_sr,
                                const TokenMatrix& ref_speech_tokens,
                                const std::vector<std::int64_t>& ref_speech_token_lens) = 0;
  virtual Waveform operator()(const TokenMatrix& speech_tokens, const RefDict& ref_dict,
                              bool finalize) = 0;
  // The same call, asking `stop` while it works; true ends it with GenerationCanceled.
  virtual Waveform decode(const TokenMatrix& speech_tokens, const RefDict& ref_dict, bool finalize,
                          const StopCheck& stop) {
    detail::stop_if_asked(stop);
    return (*this)(speech_tokens, ref_dict, finalize);
  }
};

// The stand-in types: S3TokenizerV2(name) and S3Token2Wav().
std::shared_ptr<S3Tokenizer> make_s3_tokenizer_v2(const std::string& name);
std::shared_ptr<S3Decoder> make_s3_token2wav();

// `in` resampled from `from` to `to` Hz by libsoxr's high-quality recipe; GenerationError when
// libsoxr fails.
Waveform resample_hq(const Waveform& in, int from, int to);

// The median fundamental frequency (Hz) of the voiced 40 ms frames of `waveform`; 0 when no
// frame is voiced.
double median_f0(const Waveform& waveform, int sample_rate);

}  // namespace ondara::model_runtime::chatterbox_vc
