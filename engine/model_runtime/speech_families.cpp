// The Kokoro, VoxCPM and OmniVoice models of the stand-in runtime: snapshots are loaded and
// accounted for real, speech comes from espeak-ng (see espeak_synth).

#include "model_runtime/speech_families.hpp"

#include <sonic.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "model_runtime/espeak_synth.hpp"
#include "model_runtime/speech_voice.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;
using detail::Voice;
using nlohmann::json;

using detail::kDefaultSampleRate;
using detail::kMaxSampleRate;
// Used only when estimate_duration has no usable reference; it turns seconds of speech into
// frames.
constexpr double kFramesPerSecond = 25.0;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII text are where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Finds word only where no letter touches it: "male" inside "female" starts at index 2 after an
// "e" and is passed over, while "male," matches. The search resumes one character on, so a later
// whole word is still found.
bool has_word(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + word.size();
    const bool ends = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
    if (starts && ends) return true;
  }
  return false;
}

// The 32-bit FNV-1a hash, with its standard starting value and prime. Unlike std::hash it is the
// same in every process and on every platform, so a description or voice id keeps its voice
// between runs.
std::uint32_t fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// A voice from a description: gender and pitch words first, the text's hash for the rest.
Voice described_voice(const std::optional<std::string>& description, const std::string& language) {
  const std::string text = description ? lower(*description) : std::string();
  // Text is lower-cased first, so descriptions that differ only in letter case give the same
  // voice. With no description the hash is the odd starting value, which selects the female voice
  // at pitch 62.
  const std::uint32_t hash = fnv1a(text);
  bool female = (hash & 1u) != 0;
  // The gender words override the hash bit; if a text has words of both kinds, the female ones win
  // because they are tested first.
  if (has_word(text, "female") || has_word(text, "woman") || has_word(text, "girl")) {
    female = true;
  } else if (has_word(text, "male") || has_word(text, "man") || has_word(text, "boy")) {
    female = false;
  }
  int pitch = female ? 62 : 32;
  // The "very" phrases must be tested first, since "very high pitch" also contains "high pitch"
  // and would otherwise get the smaller change.
  if (text.find("very high pitch") != std::string::npos) {
    pitch += 26;
  } else if (text.find("high pitch") != std::string::npos) {
    pitch += 16;
  } else if (text.find("very low pitch") != std::string::npos) {
    pitch -= 26;
  } else if (text.find("low pitch") != std::string::npos) {
    pitch -= 16;
  } else if (!text.empty()) {
    // Without a pitch phrase the hash moves the pitch by -8 to +8, so different descriptions can
    // sound different. It uses other bits than the one that chose the gender.
    pitch += static_cast<int>((hash >> 4) % 17) - 8;
  }
  // The branches above give 36 to 88 for a female voice and 6 to 58 for a male one; the clamp
  // matters only if those numbers are changed.
  return {language, female ? "f2" : "m1", std::clamp(pitch, 0, 99)};
}

// ---- snapshot knobs --------------------------------------------------------------------------

struct Knobs {
  // The defaults describe a snapshot without knobs; load_family overwrites them from config.json,
  // and each model then keeps its own copy.
  int sample_rate = kDefaultSampleRate;
  detail::CallKnobs call;
  bool no_results = false;
  bool silent_audio = false;
  bool nan_audio = false;
};

bool flag(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_boolean() && it->get<bool>();
}

// A member of the wrong type falls back silently, and whole numbers written as 24000.0 are
// accepted; callers that need an integer must check for one themselves.
double number(const json& config, const char* name, double fallback) {
  const auto it = config.find(name);
  return it != config.end() && it->is_number() ? it->get<double>() : fallback;
}

// Loads the snapshot and checks the knobs a load meets, in the order a real runtime meets them.
std::shared_ptr<LoadedModel> load_family(const fs::path& folder, const std::string& family,
                                         Knobs& knobs) {
  // The folder is loaded first because every knob comes from its configuration, so a missing or
  // malformed snapshot is reported before any of the failures below.
  auto loaded = load_model(folder);
  const json& config = loaded->config();
  if (flag(config, "import_failure")) {
    throw ImportError("No module named 'mlx_audio.tts.models." + family + "'");
  }
  // A snapshot that names no family, or names it with something other than a string, is accepted.
  if (const auto it = config.find("family");
      it != config.end() && it->is_string() && it->get<std::string>() != family) {
    throw LoadError("model snapshot is a " + it->get<std::string>() + " model, not " + family);
  }
  if (flag(config, "metal_unavailable"))
    throw LoadError("[metal::Device] No Metal device available");
  const double rate = number(config, "sample_rate", kDefaultSampleRate);
  // number() lets fractions through, so the floor comparison is what refuses a rate such as
  // 22050.5 before the cast would cut it to 22050.
  if (rate <= 0 || rate > kMaxSampleRate || rate != std::floor(rate)) {
    throw LoadError("config.json: sample_rate is out of range");
  }
  knobs.sample_rate = static_cast<int>(rate);
  knobs.call.fail_first_calls = static_cast<int>(number(config, "fail_first_calls", 0));
  knobs.call.out_of_memory = flag(config, "out_of_memory");
  knobs.no_results = flag(config, "no_results");
  knobs.silent_audio = flag(config, "silent_audio");
  knobs.nan_audio = flag(config, "nan_audio");
  if (const auto it = config.find("fail_marker"); it != config.end() && it->is_string()) {
    knobs.call.fail_marker = it->get<std::string>();
  }
  knobs.call.generate_delay_ms = number(config, "generate_delay_ms", 0);
  if (const auto it = config.find("generate_hold_file"); it != config.end() && it->is_string()) {
    knobs.call.generate_hold_file = it->get<std::string>();
  }
  return loaded;
}

// What every family does around the speech itself: the call knobs and the result records.
class KnobbedSpeech {
 public:
  // Each model owns one of these and so has its own call count; the knobs are not changed after
  // construction.
  explicit KnobbedSpeech(Knobs knobs) : knobs_(std::move(knobs)) {}

  int rate() const { return knobs_.sample_rate; }

  void begin_call(const std::vector<std::string>& texts, const StopCheck& stop) {
    // Passes the number of earlier calls, so the first call passes 0. A batch draws one number
    // however many texts it has.
    detail::apply_call_knobs(knobs_.call, calls_.fetch_add(1), texts, stop);
  }

  // Synthesises and then resamples to the snapshot's rate, so the samples fit the rate that
  // record() writes down. The stop check goes to the synthesis.
  std::vector<float> speak(const std::string& text, const Voice& voice, const StopCheck& stop,
                           int words_per_minute = detail::kNormalWordsPerMinute) const {
    return detail::to_rate(detail::synthesise(text, voice, words_per_minute, stop),
                           knobs_.sample_rate);
  }

  GenerationResult record(std::vector<float> audio) const {
    // Both knobs overwrite the samples but keep their number, so the duration stays that of the
    // real speech. If both are set, the NaN fill runs last and wins.
    if (knobs_.silent_audio) std::fill(audio.begin(), audio.end(), 0.0f);
    if (knobs_.nan_audio)
      std::fill(audio.begin(), audio.end(), std::numeric_limits<float>::quiet_NaN());
    GenerationResult result;
    result.audio = std::move(audio);
    result.sample_rate = knobs_.sample_rate;
    return result;
  }

  std::vector<GenerationResult> records(std::vector<float> audio) const {
    // The knob discards the audio only after it was synthesised, so such a call still does the
    // work and can still fail or be stopped on the way.
    if (knobs_.no_results) return {};
    std::vector<GenerationResult> out;
    out.push_back(record(std::move(audio)));
    return out;
  }

 private:
  Knobs knobs_;
  std::atomic<int> calls_{0};
};

// ---- Kokoro ----------------------------------------------------------------------------------

std::string kokoro_language(char letter) {
  // The letter comes either from a one-letter language code or from the start of a voice id; an
  // unknown letter falls back to plain English.
  switch (letter) {
    case 'a':
      return "en-us";
    case 'b':
      return "en-gb";
    case 'e':
      return "es";
    case 'f':
      return "fr";
    case 'h':
      return "hi";
    case 'i':
      return "it";
    case 'j':
      return "ja";
    case 'p':
      return "pt-br";
    case 'z':
      return "cmn";
    default:
      return "en";
  }
}

std::string kokoro_language_of_code(const std::optional<std::string>& code,
                                    const std::string& voice) {
  // A one-letter code goes through the table above and any other code to espeak_language. Without
  // a code the voice id decides: one that starts with "b" gives "en-gb".
  if (code && code->size() == 1) return kokoro_language((*code)[0]);
  if (code) return detail::espeak_language(code);
  return kokoro_language(voice.empty() ? 'a' : voice[0]);
}

Voice kokoro_voice(const std::string& id, const std::string& language) {
  // The second letter of the id tells the gender: "af_heart" has "f" and is female. Anything but
  // "m", or an id too short to have a second letter, also counts as female.
  const bool female = id.size() < 2 || id[1] != 'm';
  const std::uint32_t hash = fnv1a(id);
  // The hash spreads the ids over pitches 58 to 72 for female voices and 24 to 38 for male ones,
  // and its lowest bit picks one of two variants, so the same id always sounds the same.
  const int pitch = (female ? 58 : 24) + static_cast<int>((hash >> 3) % 15);
  return {language, female ? (hash % 2 ? "f2" : "f4") : (hash % 2 ? "m1" : "m2"), pitch};
}

// State shared by the whole process. The mutex guards download; loaded is atomic and is read and
// written without it.
struct PipelineSlot {
  std::mutex mutex;
  kokoro_pipeline::SnapshotDownload download;
  std::atomic<bool> loaded{false};
};

// Used while no download function is set: it always throws, so a voice missing from the snapshot
// is reported as a failed download.
fs::path stock_snapshot_download(const std::string& repo_id) {
  throw FileNotFoundError("cannot download " + repo_id + ": this runtime has no network access");
}

PipelineSlot& pipeline_slot() {
  static PipelineSlot slot;
  return slot;
}

class StandInKokoro final : public KokoroModel {
 public:
  StandInKokoro(std::shared_ptr<LoadedModel> loaded, Knobs knobs)
      : loaded_(std::move(loaded)), speech_(std::move(knobs)) {
    const json& config = loaded_->config();
    // Both repository names are optional; a value that is not a string is treated as absent and
    // does not fail the load.
    if (const auto it = config.find("repo_id"); it != config.end() && it->is_string()) {
      repo_id_ = it->get<std::string>();
    }
    if (const auto it = config.find("voices_repo"); it != config.end() && it->is_string()) {
      voices_repo_ = it->get<std::string>();
    }
  }

  std::vector<GenerationResult> generate(const KokoroOptions& options) override {
    const std::string voice = options.voice.value_or("af_heart");
    // Checked before begin_call, so a call with a bad or missing voice does not use up a call
    // number, whereas one with a bad speed does.
    check_voice_file(voice);
    speech_.begin_call({options.text}, options.stop);
    const double speed = options.speed.value_or(1.0);
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds.
    if (!(speed > 0)) throw GenerationError("speed must be positive");
    // Speed scales the speaking rate given to the synthesiser, so faster speech is spoken that way
    // and the samples are not shortened afterwards.
    const int wpm = static_cast<int>(std::lround(detail::kNormalWordsPerMinute * speed));
    const std::string language = kokoro_language_of_code(options.lang_code, voice);
    // Japanese is read to kana when a dictionary is set; kana text speaks without one.
    const bool read = language == "ja" && !japanese_reader::dictionary().empty();
    const std::string text = read ? japanese_reader::to_kana(options.text) : options.text;
    return speech_.records(speech_.speak(text, kokoro_voice(voice, language), options.stop, wpm));
  }

  std::optional<std::string> repo_id() const override {
    // The lock is needed because set_repo_id may replace the string while another thread reads it;
    // returning a copy keeps the caller independent of later changes.
    std::lock_guard guard(mutex_);
    return repo_id_;
  }
  void set_repo_id(std::string repo_id) override {
    std::lock_guard guard(mutex_);
    repo_id_ = std::move(repo_id);
  }

 private:
  // The voice file must exist: in the snapshot, else in the voices repository's folder.
  void check_voice_file(const std::string& voice) const {
    // The name becomes part of a path, so an empty one, or one with a slash or two dots in a row,
    // is refused before any folder is looked at.
    if (voice.empty() || voice.find('/') != std::string::npos ||
        voice.find("..") != std::string::npos) {
      throw GenerationError("invalid voice name: " + voice);
    }
    const fs::path name = fs::path("voices") / (voice + ".safetensors");
    std::error_code error;
    // A file in the snapshot ends the check, so neither a repository name nor the download
    // function is needed for it. The error_code form treats a path that cannot be examined as
    // missing.
    if (fs::is_regular_file(loaded_->folder() / name, error)) return;
    // voices_repo_ wins over the model's own repository. It is set only in the constructor and
    // read without the lock, while repo_id() takes the lock itself, so this method must not be
    // called with mutex_ held.
    std::optional<std::string> repo = voices_repo_;
    if (!repo) repo = repo_id();
    if (!repo) throw FileNotFoundError("voice file not found: " + name.string());
    // The first call fetches the current download function and the second runs it, outside the
    // slot's lock. The returned folder is checked too, since a download may succeed without
    // holding this voice.
    const fs::path folder = kokoro_pipeline::snapshot_download()(*repo);
    if (!fs::is_regular_file(folder / name, error)) {
      throw FileNotFoundError("voice file not found: " + (folder / name).string());
    }
  }

  std::shared_ptr<LoadedModel> loaded_;
  KnobbedSpeech speech_;
  mutable std::mutex mutex_;
  std::optional<std::string> repo_id_;
  std::optional<std::string> voices_repo_;
};

// ---- spaCy -----------------------------------------------------------------------------------

struct DownloadSlot {
  // Guards download, which is replaced by set_download and copied by download(); while it is empty
  // the stock function is handed out.
  std::mutex mutex;
  spacy_cli::Download download;
};

DownloadSlot& download_slot() {
  static DownloadSlot slot;
  return slot;
}

// Throws ImportError, where the Kokoro download throws FileNotFoundError, so callers have to
// handle the two differently.
void stock_spacy_download(const std::string& model) {
  throw ImportError("cannot download the spaCy model " + model + ": no network access");
}

// ---- VoxCPM ----------------------------------------------------------------------------------

class StandInVoxCPM final : public VoxCPMModel {
 public:
  StandInVoxCPM(std::shared_ptr<LoadedModel> loaded, Knobs knobs)
      : loaded_(std::move(loaded)), speech_(std::move(knobs)) {}

  std::vector<GenerationResult> generate(const VoxCPMOptions& options) override {
    speech_.begin_call({options.text}, options.stop);
    Voice voice = described_voice(options.instruct, "en");
    // ref_audio is preferred whenever it is present, even as an empty string; prompt_audio is then
    // not looked at and the described voice stays in use.
    const auto& clip = options.ref_audio ? options.ref_audio : options.prompt_audio;
    if (clip && !clip->empty()) voice = detail::voice_from_reference(*clip, "en");
    return speech_.records(speech_.speak(options.text, voice, options.stop));
  }

 private:
  // Not read by this class; holding it keeps the loaded snapshot alive for as long as the model.
  std::shared_ptr<LoadedModel> loaded_;
  KnobbedSpeech speech_;
};

// ---- OmniVoice -------------------------------------------------------------------------------

// Stretches `audio` to `seconds` with libsonic, keeping the pitch.
std::vector<float> render_to(std::vector<float> audio, int rate, double seconds) {
  // Empty audio and a target that is zero, negative or NaN come back unchanged, which also keeps
  // the division below from dividing by zero.
  if (audio.empty() || !(seconds > 0)) return audio;
  // The speed is the present length over the wanted one: 48000 samples at 24000 last 2 seconds, so
  // a target of 4 seconds gives 0.5, half speed.
  const double speed = static_cast<double>(audio.size()) / rate / seconds;
  std::unique_ptr<sonicStreamStruct, void (*)(sonicStream)> stream(sonicCreateStream(rate, 1),
                                                                   sonicDestroyStream);
  if (!stream) throw OutOfMemoryError("cannot render the target duration");
  sonicSetSpeed(stream.get(), static_cast<float>(speed));
  sonicWriteFloatToStream(stream.get(), audio.data(), static_cast<int>(audio.size()));
  // libsonic holds back input until it has enough to work on; without the flush the end of the
  // speech would be missing from the samples counted next.
  sonicFlushStream(stream.get());
  std::vector<float> out(static_cast<std::size_t>(sonicSamplesAvailable(stream.get())));
  if (!out.empty())
    sonicReadFloatFromStream(stream.get(), out.data(), static_cast<int>(out.size()));
  // The stretched length is only close to the target, so this trims the surplus or pads with
  // silence to the exact count, 96000 samples for 4 seconds at 24000.
  out.resize(static_cast<std::size_t>(std::lround(seconds * rate)), 0.0f);
  return out;
}

class StandInOmniVoice final : public OmniVoiceModel {
 public:
  StandInOmniVoice(std::shared_ptr<LoadedModel> loaded, Knobs knobs)
      : loaded_(std::move(loaded)), speech_(std::move(knobs)) {
    // The tokenizer reports the same rate as the records, so it is set once the knobs are in
    // place; speech_ is built in the initialiser list before this runs.
    tokenizer_.sample_rate = speech_.rate();
  }

  std::vector<GenerationResult> generate(const OmniVoiceOptions& options) override {
    speech_.begin_call({options.text}, options.stop);
    return speech_.records(one(options.text, options.language, options.instruct,
                               options.ref_tokens ? options.ref_tokens->get() : nullptr,
                               options.duration_s, options.stop));
  }

  std::vector<GenerationResult> generate_batch(const OmniVoiceBatchOptions& options) override {
    const std::size_t count = options.text.size();
    // Every list must have one entry per text because the loop indexes them together. ref_tokens,
    // ref_text and duration_s may be left out altogether, but not be shorter.
    const auto sized = [count](std::size_t n) { return n == count; };
    if (!sized(options.language.size()) || !sized(options.instruct.size()) ||
        (options.ref_tokens && !sized(options.ref_tokens->size())) ||
        (options.ref_text && !sized(options.ref_text->size())) ||
        (options.duration_s && !sized(options.duration_s->size()))) {
      throw GenerationError("generate_batch: the request lists differ in length");
    }
    speech_.begin_call(options.text, options.stop);
    std::vector<GenerationResult> results;
    // An empty probe shows whether the knob is set: records() returns nothing only then, and
    // otherwise returns one record. Testing before the loop skips the synthesis of the whole
    // batch.
    if (speech_.records({}).empty() && count > 0) return results;  // the no-results knob
    for (std::size_t i = 0; i < count; ++i) {
      // Uses record() and not records(), so each text gives exactly one result, in the order of
      // the request.
      results.push_back(speech_.record(
          one(options.text[i], options.language[i], options.instruct[i],
              options.ref_tokens ? (*options.ref_tokens)[i].get() : nullptr,
              options.duration_s ? (*options.duration_s)[i] : std::nullopt, options.stop)));
    }
    return results;
  }

  int sample_rate() const override { return speech_.rate(); }
  const AudioTokenizer& audio_tokenizer() const override { return tokenizer_; }

 private:
  std::vector<float> one(const std::string& text, const std::optional<std::string>& language,
                         const std::optional<std::string>& instruct, const VoiceClonePrompt* prompt,
                         const std::optional<double>& duration_s, const StopCheck& stop) const {
    // The language is resolved first because both the described voice and the one from a prompt
    // speak in it; the prompt itself carries no language.
    const std::string lang = detail::espeak_language(language);
    Voice voice = described_voice(instruct, lang);
    // A prompt replaces the described voice entirely, so instruct has no effect beside it.
    if (prompt != nullptr) voice = {lang, prompt->female ? "f2" : "m1", prompt->variant_pitch};
    std::vector<float> audio = speech_.speak(text, voice, stop);
    if (duration_s) audio = render_to(std::move(audio), speech_.rate(), *duration_s);
    return audio;
  }

  std::shared_ptr<LoadedModel> loaded_;
  KnobbedSpeech speech_;
  AudioTokenizer tokenizer_;
};

}  // namespace

std::shared_ptr<KokoroModel> load_kokoro_model(const fs::path& folder) {
  Knobs knobs;
  auto loaded = load_family(folder, "kokoro", knobs);
  // Set only after the snapshot has loaded, and not cleared here when the model goes away: it
  // tells that a Kokoro load has succeeded in this process, not that a model is alive.
  pipeline_slot().loaded = true;
  return std::make_shared<StandInKokoro>(std::move(loaded), std::move(knobs));
}

namespace {

// A strict load refuses weights that no parameter of the model takes.
void check_weight_names(const json& config, bool strict) {
  const auto it = config.find("unmatched_weights");
  // Returns without error when the load is not strict, or when the list is missing, empty or not
  // an array.
  if (!strict || it == config.end() || !it->is_array() || it->empty()) return;
  std::string names;
  for (const json& name : *it) {
    if (!names.empty()) names += ", ";
    // Entries that are not strings are shown as their JSON text, so an odd entry cannot break the
    // error message itself.
    names += name.is_string() ? name.get<std::string>() : name.dump();
  }
  throw LoadError("Received parameters not in model: " + names + ".");
}

}  // namespace

std::shared_ptr<VoxCPMModel> load_voxcpm_model(const fs::path& folder, bool strict) {
  Knobs knobs;
  auto loaded = load_family(folder, "voxcpm", knobs);
  // Runs after load_family, so a wrong family or a bad sample rate is reported before any
  // unmatched weights.
  check_weight_names(loaded->config(), strict);
  return std::make_shared<StandInVoxCPM>(std::move(loaded), std::move(knobs));
}

std::shared_ptr<OmniVoiceModel> load_omnivoice_model(const fs::path& folder, bool strict) {
  Knobs knobs;
  auto loaded = load_family(folder, "omnivoice", knobs);
  check_weight_names(loaded->config(), strict);
  return std::make_shared<StandInOmniVoice>(std::move(loaded), std::move(knobs));
}

std::shared_ptr<const VoiceClonePrompt> create_voice_clone_prompt(
    const std::string& ref_audio, const AudioTokenizer& /*tokenizer*/,
    const std::optional<std::string>& ref_text) {
  // The reference is analysed once here and only gender and pitch are kept, so later calls that
  // use the prompt do not read the audio again. The tokenizer is accepted but has no influence.
  const Voice voice = detail::voice_from_reference(ref_audio, "en");
  auto prompt = std::make_shared<VoiceClonePrompt>();
  prompt->ref_audio = ref_audio;
  prompt->ref_text = ref_text;
  // Only the first letter of the variant is kept, and one() turns it back into "f2" or "m1"; a
  // finer difference between variants is not carried over.
  prompt->female = voice.variant.front() == 'f';
  prompt->variant_pitch = voice.pitch;
  return prompt;
}

double RuleDurationEstimator::estimate_duration(const std::string& text,
                                                const std::string& ref_text,
                                                double ref_length) const {
  // Counts code points and not bytes, by skipping UTF-8 continuation bytes, so accented or Asian
  // text is not taken for longer than it is.
  const auto points = [](const std::string& s) {
    return static_cast<double>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const double ref_points = points(ref_text);
  // Scales the reference by text length and answers in the unit of ref_length: 20 characters
  // against a reference of 10 lasting 50 give 100. The test keeps an empty reference text from
  // dividing by zero.
  if (ref_points > 0 && ref_length > 0) return points(text) * ref_length / ref_points;
  // Without a reference the answer is in frames: 28 characters take about 2 seconds, which is 28 *
  // 25 / 14 = 50.
  return points(text) * kFramesPerSecond / 14.0;  // about fourteen characters a second
}

namespace kokoro_pipeline {
SnapshotDownload snapshot_download() {
  std::lock_guard guard(pipeline_slot().mutex);
  // The choice is made under the lock and the function is returned by value, so the caller runs it
  // unlocked and a later change does not affect a download under way.
  return pipeline_slot().download ? pipeline_slot().download
                                  : SnapshotDownload(stock_snapshot_download);
}
void set_snapshot_download(SnapshotDownload download) {
  std::lock_guard guard(pipeline_slot().mutex);
  // An empty function is stored as it is; snapshot_download() then hands out the stock one, so
  // passing an empty function restores the default.
  pipeline_slot().download = std::move(download);
}
bool loaded() { return pipeline_slot().loaded; }
}  // namespace kokoro_pipeline

namespace espeakng_loader {
fs::path get_data_path() { return detail::espeak_data_folder(); }
}  // namespace espeakng_loader

namespace phonemizer_espeak {
// Changes the same folder setting that get_data_path reports through detail, so the two namespaces
// are two views of one value.
void set_data_path(const std::string& folder) { detail::set_espeak_data_folder(folder); }
}  // namespace phonemizer_espeak

namespace spacy_cli {
Download download() {
  std::lock_guard guard(download_slot().mutex);
  // Follows the same pattern as the Kokoro slot: an empty slot means the stock function, and the
  // caller runs its copy after the lock is released.
  return download_slot().download ? download_slot().download : Download(stock_spacy_download);
}
void set_download(Download download) {
  std::lock_guard guard(download_slot().mutex);
  download_slot().download = std::move(download);
}
}  // namespace spacy_cli

}  // namespace ondara::model_runtime
