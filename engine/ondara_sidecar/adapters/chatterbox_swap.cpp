/*
 * Turns a recording into the voice of a target clip with a Chatterbox model, and loads and caches
 * the models it needs. A conversion passes from convert through a residency wrapper to
 * convert_now, which gets the model, writes the source bytes to a temporary file, runs generate on
 * it and encodes the waveform as WAV. On a cache miss, load_model_now calls the injected loader
 * or, by default, builds decoder and tokenizer from local weight files through the functions bound
 * in one MLXChatterboxRuntime. Loading and cache share lock_, cancellation is polled between the
 * steps, and failures of loading or generation leave as OndaraError with a code that tells the
 * cause.
 */
#include "ondara_sidecar/adapters/chatterbox_swap.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace runtime = model_runtime;
using chatterbox_swap::MLXChatterboxRuntime;
using chatterbox_swap::Waveform;

constexpr char kChatterboxSwapCapability[] = "audio.voice_swap";
constexpr char kModelLabel[] = "Chatterbox model for voice conversion";

using support::elapsed_ms;

// Builds every error of loading and generation below. The type defaults to "dependency_error", so
// only a failure that is not about the installation or the model has to name another one.
OndaraError swap_error(std::string code, std::string message, int status, bool retryable,
                       std::string suggestion, std::optional<std::string> fallback,
                       std::exception_ptr cause, std::string type = "dependency_error") {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = std::move(type),
                      .status_code = status,
                      .retryable = retryable,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = std::move(fallback),
                      .cause = std::move(cause)});
}

// The load failure as the adapter reports it.
OndaraError swap_load_error(const std::exception_ptr& failure, const std::string& model_ref) {
  // Rethrowing is the way to sort an exception_ptr by type. Handlers are tried in order, so the
  // two specific runtime errors must stand before std::exception. Those two are marked not
  // retryable, since a repeat changes nothing until something is installed or downloaded.
  try {
    std::rethrow_exception(failure);
  } catch (const runtime::ImportError&) {
    return swap_error("mlx_audio_not_installed",
                      "mlx-audio is not installed for Chatterbox voice conversion.", 503, false,
                      "Install the bundled-mlx-audio dependency group and retry.",
                      kChatterboxSwapCapability, failure);
  } catch (const runtime::FileNotFoundError&) {
    return swap_error("model_unavailable",
                      "Chatterbox model '" + model_ref + "' is not available for voice conversion.",
                      503, false, "Download the selected Chatterbox model variant and try again.",
                      kChatterboxSwapCapability, failure);
  } catch (const std::exception& error) {
    // This call may throw an error of its own, which then replaces the return value of this
    // function. When it returns instead, control leaves the handler and reaches the general
    // model_load_failed below, as it does for exceptions not derived from std::exception.
    maybe_raise_metal_unavailable(error, kChatterboxSwapCapability, kModelLabel);
  } catch (...) {
  }
  return swap_error("model_load_failed",
                    "Ondara could not load the Chatterbox model for voice conversion.", 503, true,
                    "Retry once, then inspect sidecar logs if model loading keeps failing.",
                    kChatterboxSwapCapability, failure);
}

OndaraError generation_error(const std::exception_ptr& failure) {
  // Memory exhaustion is split off because the advice differs: it is a 503 that is not retryable,
  // while any other failure is a 500 of type "server_error" that the caller may retry. Neither
  // names a fallback capability.
  if (is_memory_exhaustion(failure)) {
    return swap_error(
        "insufficient_memory", "Not enough memory to run Chatterbox voice conversion.", 503, false,
        "Close other memory-intensive apps or switch to a smaller Chatterbox variant.",
        std::nullopt, failure);
  }
  return swap_error("voice_swap_failed", "Chatterbox failed to convert the source audio.", 500,
                    true, "Retry with a cleaner source clip or inspect sidecar logs.", std::nullopt,
                    failure, "server_error");
}

// A new "ondara-vc-XXXXXX.wav" in the system's temporary folder holding `bytes`; removed (errors
// ignored) when the scope ends.
class TemporarySource {
 public:
  explicit TemporarySource(std::string_view bytes) {
    // mkostemps replaces the six X characters in place, so the pattern has to be a writable
    // string, and path_ takes its value only after the call. The argument 4 is the length of the
    // suffix ".wav", which stays as it is.
    std::string pattern = (fs::temp_directory_path() / "ondara-vc-XXXXXX.wav").string();
    UniqueFd fd(::mkostemps(pattern.data(), 4, O_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "temporary source file");
    path_ = pattern;
    std::size_t written = 0;
    // A single write may take only part of the bytes, so the loop goes on from `written` until all
    // are out. An interrupted call is repeated without counting as progress; empty input skips the
    // loop and leaves an empty file.
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so EIO stands in for it. The value is saved before
      // unlink, which could overwrite errno.
      if (n <= 0) {
        // The destructor does not run for a constructor that throws: remove the file here.
        const int error = n < 0 ? errno : EIO;
        ::unlink(path_.c_str());
        throw std::system_error(error, std::generic_category(), "temporary source file");
      }
      written += static_cast<std::size_t>(n);
    }
  }
  ~TemporarySource() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two destroyed would remove the file
  // under the other.
  TemporarySource(const TemporarySource&) = delete;
  TemporarySource& operator=(const TemporarySource&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads a whole file as interleaved floats: frame f, channel c lies at f * channels + c. Failures
// are thrown as standard exceptions, which convert_now reports as a failed conversion when they
// come out of generate.
chatterbox_swap::SoundFileData read_sound_file(const std::string& path) {
  SF_INFO info{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open audio");
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // sf_close closes fd
  if (!file) throw std::runtime_error(std::string("cannot read audio: ") + sf_strerror(nullptr));
  chatterbox_swap::SoundFileData data;
  data.channels = std::max(1, info.channels);
  data.sample_rate = info.samplerate;
  // The buffer is sized by the frame count in the header. sf_readf_float counts frames, not single
  // values, so 1000 stereo frames need room for 2000 floats.
  data.samples.resize(static_cast<std::size_t>(info.frames) *
                      static_cast<std::size_t>(data.channels));
  const sf_count_t read = sf_readf_float(file, data.samples.data(), info.frames);
  sf_close(file);
  // Fewer frames may arrive than the header announced; cutting to the number read keeps the unread
  // zeros from being heard as silence at the end.
  data.samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(data.channels));
  return data;
}

double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

hub_client::HubAnswer stock_snapshot(const hub_client::HubCall& call) {
  return hub_client::hub_client().snapshot_download()(call);
}

}  // namespace

// Takes the place of an absent progress callback, so that convert_now can report progress without
// testing for one each time.
void _noop_progress(double) {}

// An empty checker means that the job cannot be canceled. The cancellation travels as an
// OndaraError, which convert_now lets through unchanged.
void _raise_if_canceled(const CancellationChecker& checker) {
  if (!checker || !checker()) return;
  throw OndaraError({.code = "job_canceled",
                     .message = "Voice Conversion was canceled by user request.",
                     .type = "invalid_request_error",
                     .status_code = 499,
                     .retryable = false,
                     .suggestion = "Submit the conversion again when you are ready.",
                     .fallback_capability = kChatterboxSwapCapability});
}

std::string ChatterboxSwapConfig::to_text() const {
  return record_text("ChatterboxSwapConfig", {{"model", quoted_text(model)}});
}

namespace chatterbox_swap {

// Collects the functions the model works with in one value, so that the loaders and the model
// reach them only through it. An empty probe skips the check and takes all components as present.
// With a probe, the first name it denies ends the call with ImportError, which swap_load_error
// turns into "mlx_audio_not_installed".
MLXChatterboxRuntime _import_mlx_chatterbox_swap_runtime(const ComponentProbe& probe) {
  static constexpr const char* kComponents[] = {"mlx.core",
                                                "numpy",
                                                "soundfile",
                                                "soxr",
                                                "huggingface_hub.snapshot_download",
                                                "S3Token2Wav",
                                                "S3_SR",
                                                "SPEECH_VOCAB_SIZE",
                                                "S3TokenizerV2",
                                                "log_mel_spectrogram",
                                                "scipy.signal"};
  for (const char* component : kComponents) {
    if (probe && !probe(component)) {
      throw runtime::ImportError(std::string("No module named '") + component + "'");
    }
  }
  MLXChatterboxRuntime bound;
  bound.load = [](const fs::path& path) { return vc::load(path); };
  bound.clear_cache = [] { runtime::clear_cache(); };
  bound.read_audio = read_sound_file;
  bound.soxr_resample = vc::resample_hq;
  bound.resample_poly = polyphase_resample;
  // A snapshot the local cache lacks is a missing file, as the other weight files are.
  bound.snapshot_download = [](const hub_client::HubCall& call) {
    hub_client::HubAnswer answer;
    // A throwing hub client and an empty answer both end as FileNotFoundError, so that
    // swap_load_error reports "model_unavailable" and advises a download, not the general load
    // failure with its advice to retry.
    try {
      answer = stock_snapshot(call);
    } catch (const std::exception& error) {
      throw runtime::FileNotFoundError(error.what());
    }
    if (!answer) {
      throw runtime::FileNotFoundError("no local snapshot of " + call.repo_id.value_or(""));
    }
    return *answer;
  };
  bound.S3Token2Wav = [] { return vc::make_s3_token2wav(); };
  bound.S3TokenizerV2 = [](const std::string& name) { return vc::make_s3_tokenizer_v2(name); };
  bound.s3_sample_rate = vc::S3_SR;
  bound.speech_vocab_size = vc::SPEECH_VOCAB_SIZE;
  bound.log_mel_spectrogram = [](const Waveform& w) { return vc::log_mel_spectrogram(w); };
  return bound;
}

// Expands the user part of the path and requires that the result exists. The error_code form of
// exists does not throw, so a path that cannot be examined counts as missing too.
fs::path _resolve_local_checkpoint_dir(const std::string& resolved_model_path) {
  const fs::path path = paths::expand_user(resolved_model_path);
  std::error_code error;
  if (fs::exists(path, error)) return path;
  throw runtime::FileNotFoundError(path.string());
}

namespace {

void load_module(vc::Module& module, const vc::Weights& weights) {
  // Modules that bring their own sanitize step get the weights through it before loading; for the
  // others the weights are copied as they are.
  const vc::Weights sanitized = module.has_sanitize() ? module.sanitize(weights) : weights;
  module.load_weights(sanitized, false);
  module.eval();
  (void)module.parameters();  // the stand-in computes every parameter as it loads
}

// Both weight files are read through here, so that each read runs inside the model load
// environment.
vc::Weights read_weights(const MLXChatterboxRuntime& runtime, const fs::path& path) {
  return model_places::runtime_model_load_environment([&] { return runtime.load(path); });
}

}  // namespace

std::shared_ptr<vc::S3Decoder> _load_s3gen(const MLXChatterboxRuntime& runtime,
                                           const fs::path& checkpoint_dir) {
  const fs::path weights_path = checkpoint_dir / "s3gen.safetensors";
  std::error_code error;
  if (!fs::exists(weights_path, error)) throw runtime::FileNotFoundError(weights_path.string());
  std::shared_ptr<vc::S3Decoder> decoder = runtime.S3Token2Wav();
  // The file may hold names with or without the "s3gen." prefix. Prefixed entries are gathered
  // with the prefix cut off, so "s3gen.encoder.weight" becomes "encoder.weight". The metadata is
  // carried over so that the filtered set still has it.
  vc::Weights weights = read_weights(runtime, weights_path);
  vc::Weights prefixed;
  prefixed.metadata = weights.metadata;
  constexpr std::string_view kPrefix = "s3gen.";
  for (const auto& [name, array] : weights.arrays) {
    if (name.rfind(kPrefix, 0) == 0)
      prefixed.arrays.emplace_back(name.substr(kPrefix.size()), array);
  }
  // One prefixed name is enough to choose the filtered set, and entries without the prefix are
  // then left out. With no prefixed name at all, the file is loaded under the names it has.
  load_module(*decoder, prefixed.arrays.empty() ? weights : prefixed);
  return decoder;
}

// The tokenizer comes from its own repository, not from the checkpoint folder. The registry's
// cache lookup is asked first; the snapshot call is the second choice and is bound to local files,
// so a tokenizer that is not on disk is an error and not a download.
std::shared_ptr<vc::S3Tokenizer> _load_s3_tokenizer(const MLXChatterboxRuntime& runtime) {
  std::optional<fs::path> snapshot =
      registry::resolve_cached_model_path(CHATTERBOX_SWAP_TOKENIZER_REPO);
  if (!snapshot) {
    snapshot = model_places::runtime_model_load_environment([&] {
      return fs::path(runtime.snapshot_download(
          {.repo_id = CHATTERBOX_SWAP_TOKENIZER_REPO,
           .local_files_only = true,
           .allow_patterns = std::vector<std::string>{"model.safetensors", "config.json"}}));
    });
  }
  const fs::path weights_path = *snapshot / "model.safetensors";
  std::error_code error;
  // A snapshot folder may exist without the weights in it, so the file itself is checked,
  // whichever of the two ways found the folder.
  if (!fs::exists(weights_path, error)) throw runtime::FileNotFoundError(weights_path.string());
  std::shared_ptr<vc::S3Tokenizer> tokenizer = runtime.S3TokenizerV2("speech_tokenizer_v2_25hz");
  load_module(*tokenizer, read_weights(runtime, weights_path));
  return tokenizer;
}

SwapModel _load_chatterbox_model(const std::string& resolved_model_path,
                                 const ComponentProbe& probe) {
  // The folder is checked before the components are probed, so when both are missing the caller
  // hears of the missing model. The bound runtime is moved into the model only at the end, because
  // both loaders still read from it.
  const fs::path checkpoint = _resolve_local_checkpoint_dir(resolved_model_path);
  MLXChatterboxRuntime bound = _import_mlx_chatterbox_swap_runtime(probe);
  std::shared_ptr<vc::S3Decoder> s3gen = _load_s3gen(bound, checkpoint);
  std::shared_ptr<vc::S3Tokenizer> tokenizer = _load_s3_tokenizer(bound);
  return std::make_shared<MLXChatterboxSwapModel>(std::move(bound), std::move(s3gen),
                                                  std::move(tokenizer));
}

// Any exception from the first resampler leads to the polyphase one, which takes a ratio in lowest
// terms instead of two rates. From 44100 to 24000 the common divisor is 300, giving up = 80 and
// down = 147.
Waveform resample_with_fallback(const MLXChatterboxRuntime& runtime, const Waveform& audio,
                                int orig_sr, int target_sr) {
  try {
    return runtime.soxr_resample(audio, orig_sr, target_sr);
  } catch (...) {
    const int g = std::gcd(orig_sr, target_sr);
    return runtime.resample_poly(audio, target_sr / g, orig_sr / g);
  }
}

// Resamples by up / down in one pass: in effect it puts up - 1 zeros between samples, filters with
// a windowed sinc and keeps every down-th value, but computes only the products that are not zero.
// Empty input gives empty output; a factor of zero or less throws.
Waveform polyphase_resample(const Waveform& audio, int up, int down) {
  if (up <= 0 || down <= 0) throw std::invalid_argument("resampling factors must be positive");
  if (audio.empty()) return {};
  const int g = std::gcd(up, down);
  up /= g;
  down /= g;
  // The filter reaches 10 periods of the larger factor to each side. For 24000 to 16000, up = 2
  // and down = 3, so half is 30, there are 61 taps and the cutoff is 1/3. The cutoff follows the
  // larger factor so that the filter both removes the images of upsampling and prevents aliasing
  // when the rate falls.
  const int half = 10 * std::max(up, down);
  const double cutoff = 1.0 / std::max(up, down);  // in units of the upsampled Nyquist
  const double beta = 5.0;
  // The low-pass at the upsampled rate, its gain `up` making up for the inserted zeros.
  std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
  const double norm = bessel_i0(beta);
  for (int i = -half; i <= half; ++i) {
    const double t = static_cast<double>(i);
    // At i = 0 the quotient would be 0 / 0, so its limit 1 is put in. The max in the window keeps
    // rounding at the two ends from giving the square root a negative argument.
    const double sinc = i == 0 ? 1.0 : std::sin(M_PI * cutoff * t) / (M_PI * cutoff * t);
    const double ratio = t / half;
    const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / norm;
    taps[static_cast<std::size_t>(i + half)] = cutoff * sinc * window * up;
  }
  const auto n_in = static_cast<std::int64_t>(audio.size());
  // Rounds up, so that a last partial step still gets a sample: 100 samples at 2 / 3 give (200 +
  // 2) / 3 = 67. The 64-bit type keeps n_in * up from overflowing on long recordings.
  const std::int64_t n_out = (n_in * up + down - 1) / down;
  // The filter reaches beyond both ends of the audio. Repeating the first and last sample there,
  // instead of using zeros, avoids a fade at the edges.
  const auto sample_at = [&](std::int64_t k) {  // edge padding
    return audio[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, n_in - 1))];
  };
  Waveform out(static_cast<std::size_t>(n_out));
  for (std::int64_t m = 0; m < n_out; ++m) {
    const std::int64_t position = m * down;  // on the upsampled grid
    double sum = 0.0;
    // Upsampled samples are non-zero only at multiples of `up`.
    std::int64_t first = position - half;
    // Moves first up to the next multiple of up. The remainder of a negative number is negative or
    // zero in C++, hence the second addition and modulo: with up = 3, -20 becomes -18 and 20
    // becomes 21.
    first += ((-(first % up)) % up + up) % up;
    for (std::int64_t j = first; j <= position + half; j += up) {
      // The loop bounds keep position - j + half between 0 and 2 * half, the range of taps. As j
      // is a multiple of up, j / up is exact for negative j as well, and sample_at clamps it.
      sum += taps[static_cast<std::size_t>(position - j + half)] * sample_at(j / up);
    }
    out[static_cast<std::size_t>(m)] = static_cast<float>(sum);
  }
  return out;
}

std::string _encode_waveform_to_wav(const Waveform& waveform, int sample_rate) {
  return encode_wav({model_runtime::GenerationResult{.audio = waveform}}, sample_rate);
}

// Gives one channel at the wanted rate. Channels are averaged before resampling, so the resampler
// runs once whatever their number; a stereo frame of 0.2 and 0.6 becomes 0.4.
Waveform MLXChatterboxSwapModel::_load_audio(const std::string& path, int sample_rate) const {
  const SoundFileData data = _runtime.read_audio(path);
  Waveform mono;
  if (data.channels <= 1) {
    mono = data.samples;
  } else {
    const auto channels = static_cast<std::size_t>(data.channels);
    mono.resize(data.samples.size() / channels);
    for (std::size_t f = 0; f < mono.size(); ++f) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += data.samples[f * channels + c];
      mono[f] = sum / static_cast<float>(channels);
    }
  }
  if (data.sample_rate != sample_rate) {
    return _resample_numpy_audio(mono, data.sample_rate, sample_rate);
  }
  return mono;
}

// Avoids a copy when the rates agree by returning `audio` itself; otherwise the result is stored
// in the caller's `resampled`. The reference is valid only as long as the one it points to, so the
// caller must keep both alive while using it.
const Waveform& MLXChatterboxSwapModel::_resample_audio(const Waveform& audio, int orig_sr,
                                                        int target_sr, Waveform& resampled) const {
  if (orig_sr == target_sr) return audio;
  resampled = _resample_numpy_audio(audio, orig_sr, target_sr);
  return resampled;
}

Waveform MLXChatterboxSwapModel::_resample_numpy_audio(const Waveform& audio, int orig_sr,
                                                       int target_sr) const {
  return resample_with_fallback(_runtime, audio, orig_sr, target_sr);
}

}  // namespace chatterbox_swap

ChatterboxSwapAdapter::ChatterboxSwapAdapter(ChatterboxSwapConfig config, ModelLoader loader)
    : VoiceSwapAdapter(CHATTERBOX_SWAP_MODEL_ID),
      config_(std::move(config)),
      loader_(std::move(loader)) {}

std::optional<std::vector<std::string>> ChatterboxSwapAdapter::model_map_keys() const {
  return models_.keys();
}

// Gives the bare address of the cached model without sharing ownership, or null for a slot other
// than the models slot.
const void* ChatterboxSwapAdapter::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelsSlot) return nullptr;
  return models_.find(key.model_key).get();
}

// True only when an entry was really removed; a key for another slot never touches the map.
bool ChatterboxSwapAdapter::clear_slot(const model_keeper::Key& key) {
  return key.name == model_keeper::kModelsSlot && models_.erase(key.model_key);
}

void ChatterboxSwapAdapter::_emit_runtime_log(std::string_view event,
                                              std::initializer_list<LogField> fields) {
  write_event_line(event_line("chatterbox_swap", event, fields));
}

// The wrapper is built once, at the first call, and serves all adapters, since the adapter itself
// is passed as an argument.
VoiceSwapResult ChatterboxSwapAdapter::convert(const VoiceSwapRequest& request) {
  static const auto call = model_keeper::resident_call(&ChatterboxSwapAdapter::convert_now);
  return call(*this, request);
}

ChatterboxSwapAdapter::Model ChatterboxSwapAdapter::_load_model(
    const std::optional<std::string>& model_ref) {
  static const auto call = model_keeper::resident_loader(&ChatterboxSwapAdapter::load_model_now);
  return call(*this, model_ref);
}

// Reports 1 to 3 while preparing, leaves the range up to 98 to generate, and ends with 99 once the
// WAV is encoded. Cancellation is checked around each long step, so a canceled job stops before
// the next one begins.
VoiceSwapResult ChatterboxSwapAdapter::convert_now(const VoiceSwapRequest& request) {
  const ProgressCallback progress =
      request.progress_callback ? request.progress_callback : ProgressCallback(&_noop_progress);
  const CancellationChecker& checker = request.cancellation_checker;
  const std::string model_ref =
      request.model_ref && !request.model_ref->empty() ? *request.model_ref : config_.model;
  _raise_if_canceled(checker);
  progress(1.0);
  const Model model = _load_model(model_ref);
  _raise_if_canceled(checker);
  progress(2.0);
  // Taken after the model is there, so the logged duration leaves out the load, which has its own
  // log line.
  const auto start = std::chrono::steady_clock::now();
  const TemporarySource source(request.source_audio);
  progress(3.0);
  Waveform waveform;
  try {
    _raise_if_canceled(checker);
    waveform =
        model->generate(source.path().string(), request.target_voice_path, progress, checker);
    _raise_if_canceled(checker);
  } catch (const OndaraError&) {
    throw;
  } catch (...) {
    throw generation_error(std::current_exception());
  }
  // A model that states no positive rate is taken to produce the default output rate; the same
  // value goes into the WAV and the result, so the two agree.
  const int sample_rate = model->sr > 0 ? model->sr : CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE;
  progress(98.0);
  _raise_if_canceled(checker);
  std::string wav = chatterbox_swap::_encode_waveform_to_wav(waveform, sample_rate);
  _raise_if_canceled(checker);
  progress(99.0);
  _emit_runtime_log("convert.completed", {{"model_ref", model_ref},
                                          {"target_voice_path", request.target_voice_path},
                                          {"duration_ms", elapsed_ms(start)}});
  return VoiceSwapResult(std::move(wav), "audio/wav", "wav", sample_rate);
}

ChatterboxSwapAdapter::Model ChatterboxSwapAdapter::load_model_now(
    const std::optional<std::string>& requested) {
  // Resolved here as well as in convert_now because _load_model can be called without a reference.
  // An absent or empty one thus shares the cache entry of the configured model.
  const std::string model_ref = requested && !requested->empty() ? *requested : config_.model;
  // Held from the look-up to the store, so two threads asking for the same model load it once: the
  // second waits and then finds it in the cache. A load of another model on this adapter waits as
  // well.
  const std::lock_guard guard(lock_);
  if (Model cached = models_.find(model_ref)) {
    _emit_runtime_log("model.cache_hit", {{"model_ref", model_ref}});
    return cached;
  }
  const model_places::ModelSource source = model_places::resolve_runtime_model_source(model_ref);
  _emit_runtime_log(
      "model.load_started",
      {{"model_ref", model_ref}, {"source", source.label}, {"resolved_path", source.path}});
  const auto start = std::chrono::steady_clock::now();
  Model model;
  try {
    model = loader_ ? loader_(source.path) : chatterbox_swap::_load_chatterbox_model(source.path);
    // A loader that returns null is treated like one that throws, so no empty entry gets into the
    // cache and callers can use the model without a check.
    if (!model) throw runtime::LoadError("the runtime returned no model");
  } catch (...) {
    throw swap_load_error(std::current_exception(), model_ref);
  }
  // Reached only after a successful load; a failed one leaves the cache as it was, and the next
  // request tries again.
  models_.store(model_ref, model);
  _emit_runtime_log(
      "model.load_completed",
      {{"model_ref", model_ref}, {"source", source.label}, {"duration_ms", elapsed_ms(start)}});
  return model;
}

}  // namespace ondara::sidecar::adapters
