// The "whisper" family of the model runtime: checkpoint dimensions and safetensors weights read
// within bounds, recognition by PocketSphinx (US English), audio resampled to 16 kHz with soxr.

#include "model_runtime/recognition.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "model_runtime/speech_voice.hpp"
#include "model_runtime/sphinx_decoder.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Loads a whisper model folder and turns an audio file into a JSON record of text and timed
// segments. load_whisper checks the config, then the weight file's index, and builds a
// WhisperModel from them; read_safetensors_index parses just the header and the small
// alignment_heads tensor, leaving the other tensors' data unread. generate reads and resamples the
// audio, decodes it under decoder_mutex_ and groups the words into segments at pauses. The index
// reader sits in namespace detail, where the qwen3 loader calls it too.
constexpr std::size_t kMaxAudioBytes = std::size_t{1} << 32;
// Caps at 100 MiB the buffer allocated for a header whose length comes from the file itself.
constexpr std::uint64_t kMaxHeaderBytes = 100u << 20;
constexpr double kSegmentPause = 0.5;  // a pause this long starts a new segment

WhisperDimensions read_dimensions(const json& config) {
  WhisperDimensions dims;
  const std::pair<const char*, std::int64_t*> fields[] = {{"n_mels", &dims.n_mels},
                                                          {"n_audio_ctx", &dims.n_audio_ctx},
                                                          {"n_audio_state", &dims.n_audio_state},
                                                          {"n_audio_head", &dims.n_audio_head},
                                                          {"n_audio_layer", &dims.n_audio_layer},
                                                          {"n_vocab", &dims.n_vocab},
                                                          {"n_text_ctx", &dims.n_text_ctx},
                                                          {"n_text_state", &dims.n_text_state},
                                                          {"n_text_head", &dims.n_text_head},
                                                          {"n_text_layer", &dims.n_text_layer}};
  for (const auto& [name, target] : fields) {
    const auto it = config.find(name);
    // Zero, negative numbers and floats such as 80.0 are refused along with missing members, so
    // the returned dimensions are all above zero.
    if (it == config.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0) {
      throw LoadError(std::string("config.json: ") + name + " must be a positive integer");
    }
    *target = it->get<std::int64_t>();
  }
  return dims;
}

std::uint64_t le64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  // The least significant byte comes first, so the loop starts from the last: bytes 10 01 00 00 00
  // 00 00 00 (hex) give 1 at i = 1, then (1 << 8) | 0x10 = 272.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

class File {
 public:
  explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A File owns its descriptor; a copy would close the same one twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool is_open() const { return fd_ >= 0; }
  void read_at(std::uint64_t offset, char* out, std::size_t size) const {
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from done. A result of 0 means
    // the end of the file, which must throw, or the loop would never finish.
    while (done < size) {
      const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
      if (got <= 0) throw LoadError("weight file cannot be read");
      done += static_cast<std::size_t>(got);
    }
  }

 private:
  int fd_;
};

bool is_whisper_tensor(const std::string& name) {
  return name.rfind("encoder.", 0) == 0 || name.rfind("decoder.", 0) == 0;
}

// The integer values of a small I32/I64 tensor, as nested lists of its shape.
json read_int_tensor(const File& file, std::uint64_t data_start, const json& entry) {
  const std::string dtype = entry.value("dtype", "");
  const std::size_t width = dtype == "I64" ? 8 : dtype == "I32" ? 4 : 0;
  const json& shape = entry.at("shape");
  if (width == 0 || !shape.is_array() || shape.size() != 2) {
    throw LoadError("alignment_heads must be a two-dimensional integer tensor");
  }
  const auto rows = shape[0].get<std::uint64_t>();
  const auto cols = shape[1].get<std::uint64_t>();
  const auto begin = entry.at("data_offsets")[0].get<std::uint64_t>();
  // Checked before the allocation: within these limits the product cannot overflow and the buffer
  // is at most 4096 * 16 * 8 = 524288 bytes. A negative dimension converts to a huge unsigned
  // number and is refused here too.
  if (rows > 4096 || cols > 16) throw LoadError("alignment_heads is too large");
  std::string bytes(rows * cols * width, '\0');
  file.read_at(data_start + begin, bytes.data(), bytes.size());
  json out = json::array();
  for (std::uint64_t r = 0; r < rows; ++r) {
    json row = json::array();
    for (std::uint64_t c = 0; c < cols; ++c) {
      // Values lie row by row: with 2 columns of I64, row 1, column 1 starts at byte (1 * 2 + 1) *
      // 8 = 24.
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + (r * cols + c) * width);
      std::uint64_t v = 0;
      for (int i = static_cast<int>(width) - 1; i >= 0; --i) v = (v << 8) | p[i];
      // An I32 goes through int32_t to regain its sign: FFFFFFFF becomes -1, not 4294967295.
      row.push_back(width == 8 ? static_cast<std::int64_t>(v)
                               : static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

namespace detail {

SafetensorsIndex read_safetensors_index(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (!fs::exists(status)) throw FileNotFoundError("weight file does not exist: " + path.string());
  if (!fs::is_regular_file(status)) throw LoadError("weight file is not a file: " + path.string());
  File file(path);
  if (!file.is_open()) throw LoadError("weight file cannot be opened: " + path.string());
  SafetensorsIndex index;
  index.file_size = static_cast<std::int64_t>(fs::file_size(path, error));
  if (error || index.file_size < 8) throw LoadError("weight file is too short: " + path.string());
  unsigned char length_bytes[8];
  file.read_at(0, reinterpret_cast<char*>(length_bytes), 8);
  const std::uint64_t header_size = le64(length_bytes);
  const auto available = static_cast<std::uint64_t>(index.file_size) - 8;
  if (header_size == 0 || header_size > available || header_size > kMaxHeaderBytes) {
    throw LoadError("weight file header length is out of bounds");
  }
  std::string header(header_size, '\0');
  file.read_at(8, header.data(), header.size());
  // With exceptions off, bad JSON yields a discarded value, which is no object and so fails the
  // next test.
  const json parsed = json::parse(header, nullptr, false);
  if (!parsed.is_object()) throw LoadError("weight file header is not a JSON object");
  // Tensor offsets count from the end of the header. A file of 1000 bytes with a 200-byte header
  // has data_start 208 and data_size 792, so an end offset of 792 is accepted and 793 refused.
  const std::uint64_t data_start = 8 + header_size;
  const std::uint64_t data_size = available - header_size;
  for (const auto& [name, entry] : parsed.items()) {
    if (name == "__metadata__") continue;
    const auto offsets = entry.is_object() ? entry.find("data_offsets") : entry.end();
    if (!entry.is_object() || offsets == entry.end() || !offsets->is_array() ||
        offsets->size() != 2 || !(*offsets)[0].is_number_unsigned() ||
        !(*offsets)[1].is_number_unsigned() || !entry.contains("dtype") ||
        !entry.contains("shape")) {
      throw LoadError("weight file tensor '" + name + "' is malformed");
    }
    const auto begin = (*offsets)[0].get<std::uint64_t>();
    const auto end = (*offsets)[1].get<std::uint64_t>();
    if (begin > end || end > data_size) {
      throw LoadError("weight file tensor '" + name + "' lies outside the file");
    }
    if (name == "alignment_heads") {
      // The shape's contents have not been looked into yet, so at() and get() may throw nlohmann's
      // own errors; these become LoadError.
      try {
        index.alignment_heads = read_int_tensor(file, data_start, entry);
      } catch (const json::exception&) {
        throw LoadError("alignment_heads is malformed");
      }
      // alignment_heads stays out of names, since load_whisper refuses names that lack an
      // "encoder." or "decoder." prefix.
      continue;
    }
    index.names.push_back(name);
  }
  return index;
}

}  // namespace detail

namespace {

double number_member(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool is_english(const std::string& language) {
  std::string lower;
  for (unsigned char c : language) lower.push_back(static_cast<char>(std::tolower(c)));
  return lower == "en" || lower == "english";
}

}  // namespace

WhisperModel::WhisperModel(fs::path folder, json config, WhisperDimensions dims,
                           std::int64_t weight_bytes, std::optional<json> alignment_heads)
    : loaded_(std::make_shared<LoadedModel>(std::move(folder), config, weight_bytes)),
      config_(std::move(config)),
      dims_(dims),
      alignment_heads_(std::move(alignment_heads)),
      decoder_(std::make_unique<detail::SphinxDecoder>()) {}

WhisperModel::~WhisperModel() = default;

const fs::path& WhisperModel::folder() const { return loaded_->folder(); }

json WhisperModel::generate(const std::string& audio_path, const RecognitionOptions& options) {
  if (options.language && !options.language->empty() && !is_english(*options.language)) {
    throw GenerationError("The stand-in runtime recognises English only.");
  }
  detail::wait_unless_stopped(number_member(config_, "generate_delay_ms"), options.stop);
  if (const auto it = config_.find("out_of_memory"); it != config_.end() && *it == true) {
    throw OutOfMemoryError("[METAL] Command buffer execution failed: Insufficient Memory");
  }
  const detail::Clip clip = detail::read_wav(audio_path, kMaxAudioBytes);
  if (clip.sample_rate <= 0) throw GenerationError("audio has no sample rate");
  const std::vector<std::int16_t> samples = detail::pcm16(detail::samples_16k(clip, options.stop));
  std::vector<detail::SphinxDecoder::Word> words;
  {
    std::lock_guard guard(decoder_mutex_);
    words = decoder_->decode(samples, options.stop);
  }
  json segments = json::array();
  std::string text;
  // Null stands for no open segment; close_segment puts it back to null and does nothing when it
  // already is.
  json current;
  auto close_segment = [&] {
    if (current.is_null()) return;
    text += (text.empty() ? "" : " ") + current["text"].get<std::string>();
    // Word entries are gathered regardless and dropped here unless asked for.
    if (!options.word_timestamps) current.erase("words");
    segments.push_back(std::move(current));
    current = json();
  };
  for (const auto& word : words) {
    // The null test must come first, as there is no "end" to read before a segment opens. If the
    // segment ends at 2.0, a word starting at 2.5 opens a new one, and one starting at 2.4 joins
    // it.
    if (!current.is_null() && word.start - current["end"].get<double>() >= kSegmentPause) {
      close_segment();
    }
    if (current.is_null()) {
      // Closed segments are already in the array, so its size is the next id, starting from 0.
      current = {
          {"id", segments.size()}, {"start", word.start},   {"end", word.end},       {"text", ""},
          {"avg_logprob", 0.0},    {"no_speech_prob", 0.0}, {"words", json::array()}};
    }
    std::string& segment_text = current["text"].get_ref<std::string&>();
    segment_text += (segment_text.empty() ? "" : " ") + word.text;
    current["end"] = word.end;
    // The word has a leading space, so joining the entries' words gives the segment's text with
    // one space in front.
    current["words"].push_back({{"word", " " + word.text},
                                {"start", word.start},
                                {"end", word.end},
                                {"probability", word.probability}});
  }
  // No pause follows the last word, so its segment is closed here; without words, text stays empty
  // and segments is an empty array.
  close_segment();
  return {{"text", text}, {"segments", std::move(segments)}, {"language", "en"}};
}

std::shared_ptr<WhisperModel> load_whisper(const fs::path& folder) {
  json config = detail::read_model_config(folder);
  // A config without a family, or with one that is no string, is taken as whisper; read_dimensions
  // still has to accept it.
  if (const auto it = config.find("family");
      it != config.end() && it->is_string() && it->get<std::string>() != "whisper") {
    throw LoadError("model snapshot is a " + it->get<std::string>() + " model, not whisper");
  }
  const WhisperDimensions dims = read_dimensions(config);
  const detail::SafetensorsIndex index =
      detail::read_safetensors_index(detail::model_weight_file(folder, config));
  for (const auto& name : index.names) {
    if (!is_whisper_tensor(name)) {
      throw LoadError("Received parameters not in model: " + name + ".");
    }
  }
  // Sleeps after the checks, so a bad snapshot fails without the delay.
  if (const double delay = number_member(config, "load_delay_ms"); delay > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
  }
  return std::make_shared<WhisperModel>(folder, std::move(config), dims, index.file_size,
                                        index.alignment_heads);
}

}  // namespace ondara::model_runtime
