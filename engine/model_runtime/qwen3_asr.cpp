// The "qwen3_asr" and "qwen3_aligner" families of the model runtime, on the PocketSphinx core.

#include "model_runtime/qwen3_asr.hpp"

#include <cctype>
#include <chrono>
#include <new>
#include <thread>

#include "model_runtime/recognition.hpp"
#include "model_runtime/speech_voice.hpp"
#include "model_runtime/sphinx_decoder.hpp"

namespace ondara::model_runtime::stt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Loads a model folder whose config names one of two families, and turns audio into loose values
// with the times of its words. load_model checks the config and the weight file and builds a
// Qwen3StandIn; load_audio yields the 16 kHz waveform that its generate takes. generate branches
// on the family to recognise or align, and both paths use the object's one decoder under its
// mutex. Config members, read through number_member and flag_member, add delays, failures and word
// times.
constexpr std::size_t kMaxAudioBytes = std::size_t{1} << 32;
constexpr double kSentencePause = 0.5;  // a pause this long ends a sentence of the transcript

double number_member(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flag_member(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_boolean() && it->get<bool>();
}

void wait_ms(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The family a snapshot's config names; empty for none of this runtime's two.
std::string family_of(const json& config) {
  // "family" is tried first, but an unrecognised name there does not end the search: {"family":
  // "x", "model_type": "qwen3_asr"} still gives "qwen3_asr".
  for (const char* key : {"family", "model_type"}) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) continue;
    const std::string name = it->get<std::string>();
    if (name == "qwen3_asr") return name;
    if (name == "qwen3_aligner" || name == "qwen3_forced_aligner") return "qwen3_aligner";
  }
  return {};
}

// A word of a transcript as the dictionary might know it: ASCII letters, digits and inner
// apostrophes, without the punctuation around it.
std::string bare_word(const std::string& token) {
  std::size_t begin = 0;
  std::size_t end = token.size();
  const auto word_char = [](unsigned char c) { return std::isalnum(c) != 0; };
  while (begin < end && !word_char(static_cast<unsigned char>(token[begin]))) ++begin;
  while (end > begin && !word_char(static_cast<unsigned char>(token[end - 1]))) --end;
  const std::string word = token.substr(begin, end - begin);
  for (unsigned char c : word) {
    // A foreign character left inside rejects the whole word: "(don't)" gives "don't", while
    // "well-known" gives an empty string, as does a token of punctuation alone.
    if (!word_char(c) && c != '\'') return {};
  }
  return word;
}

class Qwen3StandIn final : public Qwen3Model {
 public:
  // Members are initialised in the order they are declared, so loaded_ is built from config before
  // config_ moves it away; swapping the two declarations would hand LoadedModel a moved-from
  // value.
  Qwen3StandIn(std::string family, const fs::path& folder, json config, std::int64_t bytes)
      : family_(std::move(family)),
        loaded_(std::make_shared<LoadedModel>(folder, config, bytes)),
        config_(std::move(config)),
        decoder_(std::make_unique<detail::SphinxDecoder>()) {}

  std::string family() const override { return family_; }

  LooseValue generate(const Waveform& audio, const GenerateOptions& options) override {
    detail::wait_unless_stopped(number_member(config_, "generate_delay_ms"), options.stop);
    if (flag_member(config_, "out_of_memory")) {
      throw OutOfMemoryError("[METAL] Command buffer execution failed: Insufficient Memory");
    }
    const std::vector<std::int16_t> samples = detail::pcm16(audio.samples);
    if (family_ == "qwen3_aligner") return align(samples, options);
    return recognise(samples, options.stop);
  }

 private:
  LooseValue recognise(const std::vector<std::int16_t>& samples, const StopCheck& stop) {
    std::vector<detail::SphinxDecoder::Word> words;
    {
      // Held for the decoding alone; the text is built from the local words, so another call may
      // decode meanwhile.
      std::lock_guard guard(mutex_);
      words = decoder_->decode(samples, stop);
    }
    // The transcript is written as sentences: one per stretch of speech between pauses,
    // capitalised and closed with a full stop; each sentence is one segment.
    std::string text;
    LooseValue segments = LooseValue::list();
    LooseValue stamps = LooseValue::list();
    std::string sentence;
    double sentence_start = 0.0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string word = words[i].text;
      if (sentence.empty()) {
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        sentence_start = words[i].start;
      }
      // The i + 1 test comes first so that words[i + 1] is not read past the end, and it closes
      // the last sentence. With a word ending at 1.2 and the next starting at 1.8, the pause of
      // 0.6 ends the sentence; a start at 1.5 would continue it.
      const bool sentence_end =
          i + 1 == words.size() || words[i + 1].start - words[i].end >= kSentencePause;
      sentence += (sentence.empty() ? "" : " ") + word;
      stamps.push_back(
          LooseValue::mapping({{"text", word}, {"start", words[i].start}, {"end", words[i].end}}));
      if (!sentence_end) continue;
      sentence += ".";
      segments.push_back(
          LooseValue::mapping({{"id", static_cast<std::int64_t>(segments.items().size())},
                               {"start", sentence_start},
                               {"end", words[i].end},
                               {"text", sentence}}));
      text += (text.empty() ? "" : " ") + sentence;
      sentence.clear();
    }
    std::vector<LooseValue::Entry> members = {
        {"text", text}, {"language", "en"}, {"segments", std::move(segments)}};
    if (flag_member(config_, "time_stamps")) members.emplace_back("time_stamps", std::move(stamps));
    return LooseValue::record(std::move(members));
  }

  LooseValue align(const std::vector<std::int16_t>& samples, const GenerateOptions& options) {
    const std::string language = lower_ascii(options.language.value_or("English"));
    if (language != "english" && language != "en") {
      throw GenerationError("The stand-in runtime aligns English only.");
    }
    // The transcript's words the dictionary knows, in order; the others are left out.
    std::vector<std::string> surfaces;
    std::vector<std::string> grammar;
    std::string token;
    const std::string text = options.text.value_or("");
    // Taken before the text is split because take asks decoder_ whether it knows a word, and held
    // through the alignment.
    std::lock_guard guard(mutex_);
    // surfaces keeps the transcript's spelling and grammar the lower-case form at the same index,
    // so both must grow together. For "Hello, world" they hold {Hello, world} and {hello, world},
    // if the dictionary knows both words.
    const auto take = [&] {
      const std::string word = bare_word(token);
      token.clear();
      if (word.empty() || !decoder_->knows(lower_ascii(word))) return;
      surfaces.push_back(word);
      grammar.push_back(lower_ascii(word));
    };
    for (char c : text) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        take();
      } else {
        token.push_back(c);
      }
    }
    // The last word may have no space after it to trigger take; after trailing space the token is
    // empty and nothing is added.
    take();
    LooseValue items = LooseValue::list();
    const auto aligned = decoder_->align(samples, grammar, options.stop);
    std::size_t next = 0;
    // next only moves forward, so a repeated word is paired with its next occurrence: when "the
    // cat the dog" comes back whole, the second "the" takes index 2, not 0.
    for (const auto& word : aligned) {
      while (next < grammar.size() && grammar[next] != lower_ascii(word.text)) ++next;
      if (next == grammar.size()) break;
      items.push_back(LooseValue::record(
          {{"text", surfaces[next]}, {"start_time", word.start}, {"end_time", word.end}}));
      ++next;
    }
    return LooseValue::record({{"items", std::move(items)}});
  }

  std::string family_;
  std::shared_ptr<LoadedModel> loaded_;
  json config_;
  std::mutex mutex_;
  std::unique_ptr<detail::SphinxDecoder> decoder_;
};

}  // namespace

std::shared_ptr<const Waveform> load_audio(const std::string& path) {
  // Reading and resampling both allocate, so running out of memory in either surfaces as
  // OutOfMemoryError. sample_rate keeps its default of 16000, which matches the resampled data.
  try {
    const detail::Clip clip = detail::read_wav(path, kMaxAudioBytes);
    if (clip.sample_rate <= 0) throw GenerationError("audio has no sample rate");
    auto waveform = std::make_shared<Waveform>();
    waveform->samples = detail::samples_16k(clip);
    return waveform;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("not enough memory to decode " + path);
  }
}

const GenerationStream& generation_stream() {
  static const GenerationStream stream;
  return stream;
}

std::shared_ptr<Qwen3Model> load_model(const fs::path& folder) {
  json config = detail::read_model_config(folder);
  std::string family = family_of(config);
  if (family.empty()) throw LoadError("model snapshot is no Qwen3-ASR or aligner model");
  // Only the file size is kept from the index, but reading it rejects a missing or malformed
  // weight file before the load delay starts. The fail_load knob is tested after that delay.
  const detail::SafetensorsIndex index =
      detail::read_safetensors_index(detail::model_weight_file(folder, config));
  wait_ms(number_member(config, "load_delay_ms"));
  if (flag_member(config, "fail_load")) throw LoadError("the model weights cannot be loaded");
  return std::make_shared<Qwen3StandIn>(std::move(family), folder, std::move(config),
                                        index.file_size);
}

}  // namespace ondara::model_runtime::stt
