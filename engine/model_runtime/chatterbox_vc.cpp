/*
 * Turns speech into tokens and back in one process, and reads and writes the weight files that
 * configure this. A waveform goes through log_mel_spectrogram to the tokenizer, which stores each
 * frame's samples in the shared FrameBook and passes on only ids; the decoder turns the ids back
 * into samples. The tokenizer must therefore run first and in the same process, since an id the
 * book does not hold decodes to silence. embed_ref measures the reference's pitch and level, and
 * decode applies both to the rebuilt audio. Weight files are read only as far as their header,
 * whose metadata map switches the decoder's faults on.
 */
#include "model_runtime/chatterbox_vc.hpp"

#include <fcntl.h>
#include <rubberband/RubberBandStretcher.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

namespace ondara::model_runtime::chatterbox_vc {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputRate = 24000;
// One token is 640 samples at 16 kHz, or 40 ms, which makes 640 * 24000 / 16000 = 960 samples at
// the output rate.
constexpr int kOutputSamplesPerToken = 960;
constexpr double kMaxShiftSemitones = 12.0;
// The largest header the reader accepts (real checkpoints stay far below).
constexpr std::uint64_t kMaxHeaderBytes = 100 * 1024 * 1024;

// Bytes per element. An unknown name gives 0, which parse_safetensors_header turns into a
// LoadError.
int dtype_size(const std::string& dtype) {
  static const std::map<std::string, int> sizes = {
      {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E4M3", 1}, {"F8_E5M2", 1},
      {"I16", 2},  {"U16", 2}, {"F16", 2}, {"BF16", 2},    {"I32", 4},
      {"U32", 4},  {"F32", 4}, {"I64", 8}, {"U64", 8},     {"F64", 8}};
  const auto it = sizes.find(dtype);
  return it == sizes.end() ? 0 : it->second;
}

// The frames the tokenizer has named, by token id, the oldest dropped past the bound.
class FrameBook {
 public:
  static constexpr std::size_t kCapacity = 32768;  // about 22 minutes of distinct frames

  // The tokenizer and the decoder share this one book; it is how samples get from one to the
  // other, as tokens carry ids only.
  static FrameBook& instance() {
    static FrameBook book;
    return book;
  }

  // Hashes the frame's bytes (64-bit FNV-1a), so samples must match bit for bit to give the same
  // id. `frame` must point to kSamplesPerToken floats.
  std::int32_t intern(const float* frame) {
    std::uint64_t hash = 1469598103934665603ULL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame);
    for (std::size_t i = 0; i < kSamplesPerToken * sizeof(float); ++i) {
      hash = (hash ^ bytes[i]) * 1099511628211ULL;
    }
    // The vocabulary size is a power of two, so the mask keeps the low 30 bits: ids run from 0 to
    // 2^30 - 1, fit an int32 and stay below the start and end marks.
    const auto id = static_cast<std::int32_t>(hash & (SPEECH_VOCAB_SIZE - 1));
    const std::lock_guard guard(mutex_);
    // A known id keeps its place in order_, so frames are dropped by when they were first seen,
    // not by when they were last used.
    if (frames_.find(id) != frames_.end()) return id;
    frames_.emplace(id, std::vector<float>(frame, frame + kSamplesPerToken));
    order_.push_back(id);
    // Each call adds at most one frame, so dropping one is enough to get back to the bound.
    if (order_.size() > kCapacity) {
      frames_.erase(order_.front());
      order_.pop_front();
    }
    return id;
  }

  // Silence for a token the book does not hold.
  void copy_frame(std::int32_t id, float* out) const {
    // Held through the copy, because an intern on another thread could erase the entry while it is
    // being read.
    const std::lock_guard guard(mutex_);
    const auto it = frames_.find(id);
    if (it == frames_.end()) {
      std::fill(out, out + kSamplesPerToken, 0.0f);
    } else {
      std::copy(it->second.begin(), it->second.end(), out);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::int32_t, std::vector<float>> frames_;
  // Holds each key of frames_ exactly once, oldest first; intern changes both together under
  // mutex_.
  std::deque<std::int32_t> order_;
};

double rms_of(const Waveform& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// `samples` with its pitch scaled by `scale` and its length kept.
Waveform shift_pitch(const Waveform& samples, double scale, int rate) {
  using RubberBand::RubberBandStretcher;
  // A scale within 0.0001 of 1 would change nothing audible, so the samples come back as they are.
  if (samples.empty() || std::abs(scale - 1.0) < 1e-4) return samples;
  // Offline mode takes two passes: all the input goes through study() before the first process()
  // call. The time ratio stays at its default of 1, so only the pitch changes.
  RubberBandStretcher stretcher(
      static_cast<std::size_t>(rate), 1,
      RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionPitchHighConsistency);
  stretcher.setPitchScale(scale);
  stretcher.setExpectedInputDuration(samples.size());
  constexpr std::size_t kBlock = 8192;
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const float* block = samples.data() + at;
    const std::size_t n = std::min(kBlock, samples.size() - at);
    // The last argument marks the final block and must be true for that one alone. 20000 samples
    // go in as 8192, 8192 and 3616, with the mark on the third.
    stretcher.study(&block, n, at + n >= samples.size());
  }
  Waveform out;
  out.reserve(samples.size() + kBlock);
  std::vector<float> buffer(kBlock);
  // Takes out whatever is ready. available() gives 0 when more input is needed and -1 once
  // everything has been read, and either ends the loop.
  const auto drain = [&] {
    for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(available), kBlock);
      float* target = buffer.data();
      const std::size_t got = stretcher.retrieve(&target, take);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
  };
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const float* block = samples.data() + at;
    const std::size_t n = std::min(kBlock, samples.size() - at);
    stretcher.process(&block, n, at + n >= samples.size());
    drain();
  }
  drain();
  // The stretcher may return slightly more or fewer samples than it was given; cutting or
  // zero-padding keeps the length at 960 samples a token.
  out.resize(samples.size(), 0.0f);
  return out;
}

// Only the exact texts "true" and "1" switch a knob on; a missing key or "True" leaves it off.
bool knob_on(const std::map<std::string, std::string>& metadata, const char* name) {
  const auto it = metadata.find(name);
  return it != metadata.end() && (it->second == "true" || it->second == "1");
}

class StandInTokenizer final : public S3Tokenizer {
 public:
  explicit StandInTokenizer(std::string name) : name_(std::move(name)) {}

  // Works from the samples kept in the spectrogram, not from its bins. With 1000 samples there are
  // 7 mel frames, usable is min(1120, 1000) = 1000 and count is 2; the second token's frame holds
  // 360 samples and 280 zeros.
  TokenizerOutput operator()(const MelSpectrogram& mel,
                             const std::vector<std::int64_t>& mel_lengths) override {
    const std::int64_t frames = mel_lengths.empty() ? mel.frames : mel_lengths.front();
    const std::int64_t usable =
        std::min<std::int64_t>(frames * kMelHop, static_cast<std::int64_t>(mel.samples.size()));
    const std::int64_t count = (usable + kSamplesPerToken - 1) / kSamplesPerToken;
    std::vector<std::int32_t> tokens;
    tokens.reserve(static_cast<std::size_t>(count));
    std::vector<float> frame(kSamplesPerToken);
    for (std::int64_t t = 0; t < count; ++t) {
      const std::int64_t begin = t * kSamplesPerToken;
      const std::int64_t end = std::min<std::int64_t>(begin + kSamplesPerToken, usable);
      // The buffer is reused, so it is cleared first; otherwise a short last frame would keep the
      // tail of the one before and hash to another id.
      std::fill(frame.begin(), frame.end(), 0.0f);
      std::copy(mel.samples.begin() + begin, mel.samples.begin() + end, frame.begin());
      tokens.push_back(FrameBook::instance().intern(frame.data()));
    }
    return {TokenMatrix::row(std::move(tokens)), {count}};
  }
  bool has_quantize_simple() const override { return true; }

 private:
  std::string name_;
};

class StandInDecoder final : public S3Decoder {
 public:
  // The knobs are read before the base class records names, so a refused load adds no parameters.
  // The first two fail here; the others are stored and act in embed_ref or decode.
  void load_weights(const Weights& weights, bool strict) override {
    if (knob_on(weights.metadata, "metal_unavailable")) {
      throw LoadError("No Metal device available");
    }
    if (knob_on(weights.metadata, "load_failure")) {
      throw LoadError("the stand-in decoder refused its weights");
    }
    out_of_memory_ = knob_on(weights.metadata, "out_of_memory");
    embed_ref_not_object_ = knob_on(weights.metadata, "embed_ref_not_object");
    if (const auto it = weights.metadata.find("decode_delay_ms"); it != weights.metadata.end()) {
      try {
        // stoi reads leading digits, so "250ms" gives 250, and a negative number becomes 0. Text
        // with no number, or one too large for an int, ends in the LoadError below.
        decode_delay_ms_ = std::max(0, std::stoi(it->second));
      } catch (const std::exception&) {
        throw LoadError("decode_delay_ms is no number");
      }
    }
    Module::load_weights(weights, strict);
  }

  // Only "f0" and "rms" carry values, the two that decode reads; the token and feature entries
  // give just their shapes. An unvoiced reference stores an f0 of 0, which makes decode leave the
  // pitch alone.
  EmbedResult embed_ref(const Waveform& ref_wav, int ref_sr, const TokenMatrix& ref_speech_tokens,
                        const std::vector<std::int64_t>&) override {
    const auto frames = static_cast<std::int64_t>((ref_wav.size() + 479) / 480);
    if (embed_ref_not_object_) return std::vector<RefEntry>{};
    RefDict dict;
    dict["prompt_token"] = {{1, ref_speech_tokens.cols}, {}};
    dict["prompt_feat"] = {{1, frames, kMelBins}, {}};
    dict["f0"] = {{1}, {static_cast<float>(median_f0(ref_wav, ref_sr))}};
    dict["rms"] = {{1}, {static_cast<float>(rms_of(ref_wav))}};
    return dict;
  }

  // Runs decode with an empty stop check. The base class's decode calls this operator, so without
  // the override below the two would call each other without end.
  Waveform operator()(const TokenMatrix& speech_tokens, const RefDict& ref_dict,
                      bool finalize) override {
    return decode(speech_tokens, ref_dict, finalize, {});
  }

  Waveform decode(const TokenMatrix& speech_tokens, const RefDict& ref_dict, bool,
                  const StopCheck& stop) override {
    // The wait comes before any work, so a stop request during the delay ends the call before
    // audio is built, and the out-of-memory fault also comes only after the delay.
    detail::wait_unless_stopped(decode_delay_ms_, stop);
    if (out_of_memory_) throw OutOfMemoryError("[metal::malloc] stand-in out of memory");
    const std::vector<std::int32_t> tokens = speech_tokens.first_row();
    Waveform source(tokens.size() * kSamplesPerToken);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      FrameBook::instance().copy_frame(tokens[t], source.data() + t * kSamplesPerToken);
    }
    Waveform out = resample_hq(source, S3_SR, kOutputRate);
    // The resampler's count can differ by a few samples; this fixes it at 960 a token so that
    // timing follows the token count.
    out.resize(tokens.size() * kOutputSamplesPerToken, 0.0f);
    const double target_f0 = entry_value(ref_dict, "f0");
    const double source_f0 = median_f0(out, kOutputRate);
    // Zero means unvoiced or not given, and the logarithm needs a positive ratio. A target of 150
    // Hz over a source of 100 Hz gives 7.02 semitones and a scale of 1.5; 300 over 100 gives
    // 19.02, held to 12, so a scale of 2.
    if (target_f0 > 0.0 && source_f0 > 0.0) {
      const double semitones = std::clamp(12.0 * std::log2(target_f0 / source_f0),
                                          -kMaxShiftSemitones, kMaxShiftSemitones);
      out = shift_pitch(out, std::pow(2.0, semitones / 12.0), kOutputRate);
    }
    const double target_rms = entry_value(ref_dict, "rms");
    // Measured after the pitch shift, which can itself change the level.
    const double level = rms_of(out);
    // Near-silent output is left alone, since dividing by a tiny level would blow its noise up to
    // the target.
    if (target_rms > 0.0 && level > 1e-6) {
      const auto gain = static_cast<float>(target_rms / level);
      for (float& s : out) s = std::clamp(s * gain, -1.0f, 1.0f);
    }
    return out;
  }

 private:
  // A missing entry and one with only a shape both give 0, which decode takes as a reason to skip
  // that step.
  static double entry_value(const RefDict& dict, const char* name) {
    const auto it = dict.find(name);
    return it == dict.end() || it->second.values.empty() ? 0.0 : it->second.values.front();
  }

  bool out_of_memory_ = false;
  bool embed_ref_not_object_ = false;
  int decode_delay_ms_ = 0;
};

}  // namespace

Waveform resample_hq(const Waveform& in, int from, int to) {
  if (from == to || in.empty()) return in;
  // The expected length rounded up, plus 16 samples of room: 640 samples from 16 to 24 kHz get a
  // buffer of 976. The resize below trims it to what was really written.
  const std::size_t out_len =
      static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * to / from)) + 16;
  Waveform out(out_len);
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_error_t error = soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(),
                                          out.size(), &done, &io, &quality, nullptr);
  if (error) throw GenerationError(std::string("resampling failed: ") + error);
  out.resize(done);
  return out;
}

TokenMatrix TokenMatrix::row(std::vector<std::int32_t> tokens) {
  TokenMatrix matrix;
  // The count is taken before the move, which leaves `tokens` without its contents.
  matrix.cols = static_cast<std::int64_t>(tokens.size());
  matrix.values = std::move(tokens);
  return matrix;
}

// `values` must hold at least `cols` tokens; a matrix without rows gives an empty list.
std::vector<std::int32_t> TokenMatrix::first_row() const {
  if (rows < 1) return {};
  return {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(cols)};
}

Weights parse_safetensors_header(std::string_view header, std::uint64_t data_size) {
  // Parsing without exceptions turns malformed text into a discarded value, which is no object, so
  // the check below covers both cases.
  const nlohmann::json json = nlohmann::json::parse(header, nullptr, false);
  if (!json.is_object()) throw LoadError("safetensors header is no JSON object");
  Weights weights;
  for (const auto& [name, value] : json.items()) {
    if (name == "__metadata__") {
      if (!value.is_object()) throw LoadError("safetensors metadata is no object");
      for (const auto& [key, text] : value.items()) {
        if (!text.is_string()) throw LoadError("safetensors metadata values must be text");
        weights.metadata[key] = text.get<std::string>();
      }
      continue;
    }
    if (!value.is_object()) throw LoadError("tensor entry is no object: " + name);
    const auto dtype = value.find("dtype");
    const auto shape = value.find("shape");
    const auto offsets = value.find("data_offsets");
    if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
        offsets == value.end() || !offsets->is_array() || offsets->size() != 2) {
      throw LoadError("tensor entry is incomplete: " + name);
    }
    Array array;
    array.dtype = dtype->get<std::string>();
    const int element = dtype_size(array.dtype);
    if (element == 0) throw LoadError("unknown dtype of " + name);
    std::uint64_t elements = 1;
    for (const auto& dim : *shape) {
      if (!dim.is_number_unsigned()) throw LoadError("bad shape of " + name);
      const auto size = dim.get<std::uint64_t>();
      // Dividing instead of multiplying keeps the product from overflowing: `elements` never
      // passes data_size. A dimension of 0 makes the tensor empty, and its byte range must then be
      // empty too.
      if (size != 0 && elements > data_size / size) throw LoadError("shape too large: " + name);
      elements *= size;
      array.shape.push_back(static_cast<std::int64_t>(size));
    }
    if (!(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned()) {
      throw LoadError("bad data offsets of " + name);
    }
    array.begin = (*offsets)[0].get<std::uint64_t>();
    array.end = (*offsets)[1].get<std::uint64_t>();
    // The order of the tests matters: begin <= end is known before the subtraction, which would
    // wrap otherwise. An F32 tensor of shape [2, 3] needs exactly 6 * 4 = 24 bytes, such as
    // offsets 0 to 24.
    if (array.begin > array.end || array.end > data_size ||
        array.end - array.begin != elements * static_cast<std::uint64_t>(element)) {
      throw LoadError("data offsets of " + name + " do not fit");
    }
    weights.arrays.emplace_back(name, std::move(array));
  }
  return weights;
}

Weights load(const fs::path& path) {
  std::error_code error;
  // The error-code form does not throw, so a path that cannot be examined, like a folder, is
  // reported as a missing file.
  if (!fs::is_regular_file(path, error)) throw FileNotFoundError(path.string());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw LoadError("cannot open " + path.string());
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Reads exactly `size` bytes: short reads go on where they stopped, interrupted ones are
  // retried, and end of file or another error gives false.
  const auto read_at = [fd](std::uint64_t offset, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  const std::uint64_t size = fs::file_size(path, error);
  unsigned char length_bytes[8];
  if (error || size < 8 || !read_at(0, reinterpret_cast<char*>(length_bytes), 8)) {
    throw LoadError("not a safetensors file: " + path.string());
  }
  std::uint64_t length = 0;
  // The length is stored low byte first, so the loop starts at the highest byte. Bytes 16, 1 and
  // six zeros give 1 * 256 + 16 = 272.
  for (int i = 7; i >= 0; --i) length = (length << 8) | length_bytes[i];
  // Checked before the header is allocated, so a false length cannot ask for a huge buffer. size -
  // 8 cannot wrap, as files under 8 bytes were refused above.
  if (length > kMaxHeaderBytes || length > size - 8) {
    throw LoadError("bad safetensors header length: " + path.string());
  }
  std::string header(length, '\0');
  if (!read_at(8, header.data(), header.size())) {
    throw LoadError("short safetensors header: " + path.string());
  }
  return parse_safetensors_header(header, size - 8 - length);
}

std::string encode_safetensors(
    const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& tensors,
    const std::map<std::string, std::string>& metadata) {
  nlohmann::ordered_json header = nlohmann::ordered_json::object();
  if (!metadata.empty()) header["__metadata__"] = metadata;
  std::uint64_t offset = 0;
  for (const auto& [name, shape] : tensors) {
    // Starts at the 4 bytes of one F32 element, so an empty shape is a single value. Shape [2, 3]
    // takes 24 bytes, and the next tensor begins at offset 24.
    std::uint64_t bytes = 4;
    for (const std::int64_t dim : shape) bytes *= static_cast<std::uint64_t>(dim);
    header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {offset, offset + bytes}}};
    offset += bytes;
  }
  const std::string text = header.dump();
  std::string out(8, '\0');
  // Low byte first, the order in which load puts the length together again.
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  out += text;
  out.append(offset, '\0');
  return out;
}

MelSpectrogram log_mel_spectrogram(const Waveform& waveform) {
  MelSpectrogram mel;
  mel.frames = static_cast<std::int64_t>((waveform.size() + kMelHop - 1) / kMelHop);
  mel.values.resize(static_cast<std::size_t>(mel.frames * mel.bins));
  for (std::int64_t f = 0; f < mel.frames; ++f) {
    double energy = 0.0;
    const std::size_t begin = static_cast<std::size_t>(f) * kMelHop;
    const std::size_t end = std::min(begin + kMelHop, waveform.size());
    for (std::size_t i = begin; i < end; ++i)
      energy += static_cast<double>(waveform[i]) * waveform[i];
    // A short last frame is still divided by the full 160, as if padded with zeros. The floor of
    // 1e-10 keeps the logarithm finite and gives silence the value -10.
    const auto value = static_cast<float>(std::log10(std::max(energy / kMelHop, 1e-10)));
    for (std::int64_t b = 0; b < mel.bins; ++b) {
      // Values are stored bin after bin, so bin b of frame f is at b * frames + f.
      mel.values[static_cast<std::size_t>(b * mel.frames + f)] = value;
    }
  }
  mel.samples = waveform;
  return mel;
}

void Module::load_weights(const Weights& weights, bool strict) {
  // Here `strict` refuses only a file without tensors; names and shapes are not compared with
  // anything.
  if (strict && weights.arrays.empty()) throw LoadError("no weights to load");
  for (const auto& entry : weights.arrays) names_.push_back(entry.first);
}

std::shared_ptr<S3Tokenizer> make_s3_tokenizer_v2(const std::string& name) {
  return std::make_shared<StandInTokenizer>(name);
}

std::shared_ptr<S3Decoder> make_s3_token2wav() { return std::make_shared<StandInDecoder>(); }

// Finds each frame's period by normalised autocorrelation and takes the median, so a few wrong
// frames do not move the result. Input too short for one frame plus the longest lag gives 0.
double median_f0(const Waveform& waveform, int sample_rate) {
  // Analysed at about 8 kHz: averaging `step` samples is low-pass enough for a pitch estimate.
  const int step = std::max(1, sample_rate / 8000);
  const int rate = sample_rate / step;
  std::vector<float> x(waveform.size() / static_cast<std::size_t>(step));
  for (std::size_t i = 0; i < x.size(); ++i) {
    float sum = 0.0f;
    for (int k = 0; k < step; ++k) sum += waveform[i * static_cast<std::size_t>(step) + k];
    x[i] = sum / static_cast<float>(step);
  }
  // Frames last 40 ms, and the lags cover 500 down to about 60 Hz. At 24 kHz input, step is 3 and
  // rate 8000, so frame is 320, min_lag 16 and max_lag 133.
  const int frame = rate / 25;
  const int min_lag = rate / 500;
  const int max_lag = rate / 60;
  const double overall = rms_of(x);
  std::vector<double> found;
  // The inner loop reads up to a[frame - 1 + max_lag], so a frame counts only if that many samples
  // follow its start.
  for (std::size_t start = 0; start + static_cast<std::size_t>(frame + max_lag) <= x.size();
       start += static_cast<std::size_t>(frame)) {
    const float* a = x.data() + start;
    double energy = 0.0;
    for (int i = 0; i < frame; ++i) energy += static_cast<double>(a[i]) * a[i];
    // Skips frames with less than a tenth of the average power. The second test is needed for pure
    // silence, where both sides of the first are 0 and the division below would be by zero.
    if (energy / frame < 0.1 * overall * overall || energy <= 0.0) continue;
    // One slot past max_lag stays 0, so the look at lag + 1 below is in range for the last lag.
    std::vector<double> scores(static_cast<std::size_t>(max_lag + 2), 0.0);
    double best = 0.0;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
      double dot = 0.0;
      double shifted = 0.0;
      for (int i = 0; i < frame; ++i) {
        dot += static_cast<double>(a[i]) * a[i + lag];
        shifted += static_cast<double>(a[i + lag]) * a[i + lag];
      }
      scores[static_cast<std::size_t>(lag)] = dot / std::sqrt(energy * std::max(shifted, 1e-12));
      best = std::max(best, scores[static_cast<std::size_t>(lag)]);
    }
    // A best match of 0.6 or less counts as unvoiced, and the frame adds nothing to the median.
    if (best <= 0.6) continue;
    // The shortest period that scores nearly as well as the best: multiples of the period score
    // as high as the period itself.
    for (int lag = min_lag; lag <= max_lag; ++lag) {
      const double score = scores[static_cast<std::size_t>(lag)];
      // The second test walks on while the score still rises, so the peak is taken and not its
      // slope. A 200 Hz tone at 8000 Hz peaks at lags 40, 80 and 120; 40 is taken, giving 8000 /
      // 40 = 200.
      if (score >= 0.9 * best && score >= scores[static_cast<std::size_t>(lag + 1)]) {
        found.push_back(static_cast<double>(rate) / lag);
        break;
      }
    }
  }
  if (found.empty()) return 0.0;
  // Only the middle element has to be in place, so no full sort is done. With an even count this
  // is the upper of the two middle values.
  std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2),
                   found.end());
  return found[found.size() / 2];
}

}  // namespace ondara::model_runtime::chatterbox_vc
