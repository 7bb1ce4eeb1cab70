// The torch runtime's face over the stand-in families (see torch_facet.hpp).

#include "model_runtime/torch_facet.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

namespace ondara::model_runtime::torch_facet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Null stands for the process's own stderr, which runtime_stderr() fills in on reading. Atomic
// because one thread may swap the stream while another generates.
std::atomic<std::FILE*> g_runtime_stderr{nullptr};

// The snapshot's config.json, or an empty object when there is none to read.
json snapshot_config(const std::string& source) {
  std::ifstream in(fs::path(source) / "config.json");
  if (!in) return json::object();
  // With exceptions turned off, broken text parses to a discarded value, which is not an object,
  // so it yields no knobs instead of an error.
  json config = json::parse(in, nullptr, false);
  return config.is_object() ? config : json::object();
}

// The named arguments the knob refuses: true stands for `all`.
std::vector<std::string> refused_arguments(const json& config, std::vector<std::string> all) {
  const auto it = config.find("reject_load_kwargs");
  if (it == config.end()) return {};
  if (it->is_boolean()) return it->get<bool>() ? all : std::vector<std::string>{};
  std::vector<std::string> names;
  // A list refuses just the names it holds, skipping entries that are not strings. A number, a
  // text or null under the knob refuses nothing.
  if (it->is_array()) {
    for (const auto& name : *it) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
  }
  return names;
}

void refuse_if(const std::vector<std::string>& refused, const std::string& name) {
  if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
    throw ArgumentTypeError("from_pretrained() got an unexpected keyword argument '" + name + "'");
  }
}

// Only a JSON true switches a knob on; 1, "true" or a missing member leave it off without an
// error.
bool knob(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_boolean() && it->get<bool>();
}

void progress_to_stdout(const char* family, std::size_t texts) {
  std::printf("%s: generating %zu text(s)\n", family, texts);
  // Standard output is usually block-buffered on a pipe, where the line could otherwise surface
  // long after generation began.
  std::fflush(stdout);
}

Waveform joined(const std::vector<GenerationResult>& records) {
  Waveform audio;
  for (const auto& record : records)
    audio.insert(audio.end(), record.audio.begin(), record.audio.end());
  return audio;
}

// Null means no cloning, for an absent path and an empty one alike. The single call then leaves
// ref_tokens unset, while the list call stores the null so that later entries keep their index.
std::shared_ptr<const VoiceClonePrompt> clone_prompt(const model_runtime::OmniVoiceModel& model,
                                                     const std::optional<std::string>& ref_audio,
                                                     const std::optional<std::string>& ref_text) {
  if (!ref_audio || ref_audio->empty()) return nullptr;
  return create_voice_clone_prompt(*ref_audio, model.audio_tokenizer(), ref_text);
}

// Adapts a family model to the header's interface. Inside this namespace a bare OmniVoiceModel is
// that interface, so the wrapped model must be written model_runtime::OmniVoiceModel. The config
// is kept because the print and rate knobs are read at call time.
class FacetOmniVoice final : public OmniVoiceModel {
 public:
  FacetOmniVoice(std::shared_ptr<model_runtime::OmniVoiceModel> model, json config)
      : model_(std::move(model)), config_(std::move(config)) {}

  Waveform generate(const OmniVoiceKeywords& keywords) override {
    if (knob(config_, "print_to_stdout")) progress_to_stdout("omnivoice", 1);
    OmniVoiceOptions options;
    options.text = keywords.text;
    options.language = keywords.language;
    options.instruct = keywords.instruct;
    options.ref_text = keywords.ref_text;
    if (auto prompt = clone_prompt(*model_, keywords.ref_audio, keywords.ref_text)) {
      options.ref_tokens = prompt;
    }
    // Without a generation config, steps and guidance keep the defaults of OmniVoiceOptions, not
    // those of OmniVoiceGenerationConfig.
    if (keywords.generation_config) {
      options.num_steps = keywords.generation_config->num_step;
      options.guidance_scale = keywords.generation_config->guidance_scale;
    }
    return joined(model_->generate(options));
  }

  std::vector<Waveform> generate(const OmniVoiceListKeywords& keywords) override {
    const std::size_t count = keywords.text.size();
    if (knob(config_, "print_to_stdout")) progress_to_stdout("omnivoice", count);
    // Brings an optional list to exactly `count` entries. An absent one becomes that many empty
    // optionals, so the loop below can index ref_text[i] even when only ref_audio was passed. With
    // 3 texts, a list of 2 throws before the model generates.
    const auto entries = [count](const auto& list) {
      using List = std::decay_t<decltype(*list)>;
      if (!list) return List(count);
      if (list->size() != count) throw GenerationError("generate: the lists differ in length");
      return *list;
    };
    OmniVoiceBatchOptions options;
    options.text = keywords.text;
    options.language = entries(keywords.language);
    options.instruct = entries(keywords.instruct);
    const auto ref_text = entries(keywords.ref_text);
    const auto ref_audio = entries(keywords.ref_audio);
    // Tests the caller's list, since the padded copy always exists. Without a list ref_tokens
    // stays unset; with one, each text gets a slot, null where its entry is absent or empty.
    if (keywords.ref_audio) {
      std::vector<std::shared_ptr<const VoiceClonePrompt>> prompts;
      for (std::size_t i = 0; i < count; ++i) {
        prompts.push_back(clone_prompt(*model_, ref_audio[i], ref_text[i]));
      }
      options.ref_tokens = std::move(prompts);
    }
    if (keywords.ref_text) options.ref_text = ref_text;
    if (keywords.generation_config) {
      options.num_steps = keywords.generation_config->num_step;
      options.guidance_scale = keywords.generation_config->guidance_scale;
    }
    std::vector<Waveform> waveforms;
    for (const auto& record : model_->generate_batch(options)) waveforms.push_back(record.audio);
    return waveforms;
  }

  std::optional<int> sample_rate() const override {
    return attribute() == "sample_rate" ? std::optional<int>(model_->sample_rate()) : std::nullopt;
  }
  std::optional<int> sr() const override {
    return attribute() == "sr" ? std::optional<int>(model_->sample_rate()) : std::nullopt;
  }

 private:
  // Picks which of the two accessors answers. With "sr", sr() gives the rate and sample_rate() is
  // absent; with "none" both are absent. A value that is not a string counts as "sample_rate".
  std::string attribute() const {
    const auto it = config_.find("rate_attribute");
    return it != config_.end() && it->is_string() ? it->get<std::string>() : "sample_rate";
  }

  std::shared_ptr<model_runtime::OmniVoiceModel> model_;
  json config_;
};

class FacetVoxCPM final : public VoxCPMModel {
 public:
  FacetVoxCPM(std::shared_ptr<model_runtime::VoxCPMModel> model, json config)
      : model_(std::move(model)), config_(std::move(config)) {}

  Waveform generate(const ordered_json& keywords) override {
    static const std::vector<std::string> known = {
        "text",    "cfg_value",          "inference_timesteps", "normalize",
        "denoise", "reference_wav_path", "prompt_wav_path",     "prompt_text"};
    VoxCPMOptions options;
    // Arguments are taken in the order given, and an unknown name throws before anything is
    // generated. A text under "cfg_value" makes get() throw nlohmann's type_error instead.
    for (const auto& [name, value] : keywords.items()) {
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        throw ArgumentTypeError("generate() got an unexpected keyword argument '" + name + "'");
      }
      if (name == "text") options.text = value.get<std::string>();
      if (name == "cfg_value") options.cfg_value = value.get<double>();
      if (name == "inference_timesteps") options.inference_timesteps = value.get<int>();
      if (name == "reference_wav_path") options.ref_audio = value.get<std::string>();
      if (name == "prompt_wav_path") options.prompt_audio = value.get<std::string>();
      if (name == "prompt_text") options.prompt_text = value.get<std::string>();
    }
    if (options.text.starts_with("(")) {
      // In "(calm) Hello" the first ")" is at index 5, so substr(1, 4) yields "calm"; the text
      // itself keeps the parentheses. Without a ")" there is no instruction. Nesting is not
      // followed: "(a (b) c)" yields "a (b".
      if (const std::size_t end = options.text.find(')'); end != std::string::npos) {
        options.instruct = options.text.substr(1, end - 1);
      }
    }
    std::fprintf(runtime_stderr(), "voxcpm: generating with %d timesteps\n",
                 options.inference_timesteps);
    if (knob(config_, "print_to_stdout")) progress_to_stdout("voxcpm", 1);
    return joined(model_->generate(options));
  }

  std::optional<VoxCPMTTSModel> tts_model() const override {
    const auto it = config_.find("rate_attribute");
    // Only "none" removes the member. Otherwise the rate is the config's integer sample_rate, or
    // 24000 when that is missing or not an integer; the wrapped model is not asked.
    if (it != config_.end() && *it == "none") return std::nullopt;
    const auto rate = config_.find("sample_rate");
    return VoxCPMTTSModel{rate != config_.end() && rate->is_number_integer()
                              ? std::optional<int>(rate->get<int>())
                              : std::optional<int>(24000)};
  }

 private:
  std::shared_ptr<model_runtime::VoxCPMModel> model_;
  json config_;
};

}  // namespace

const char* dtype_name(DType dtype) {
  return dtype == DType::float16 ? "torch.float16" : "torch.float32";
}

bool cuda_is_available() { return false; }
bool has_mps_backend() { return false; }
bool mps_is_available() { return false; }

std::FILE* runtime_stderr() {
  std::FILE* stream = g_runtime_stderr.load();
  return stream != nullptr ? stream : stderr;
}

// The exchange is one step, so concurrent callers each get the stream they really replaced. The
// result can be passed back to restore it. Nothing here closes a stream: it must stay open while
// installed, because VoxCPM generation writes to it.
std::FILE* set_runtime_stderr(std::FILE* stream) {
  std::FILE* previous = g_runtime_stderr.exchange(stream);
  return previous != nullptr ? previous : stderr;
}

std::shared_ptr<OmniVoiceModel> OmniVoice::from_pretrained(const std::string& source,
                                                           const std::string& /*device_map*/,
                                                           std::optional<DType> dtype) {
  const json config = snapshot_config(source);
  // A true knob covers just dtype here; device_map is refused only when a list names it. An absent
  // dtype counts as not passed.
  const auto refused = refused_arguments(config, {"dtype"});
  refuse_if(refused, "device_map");
  if (dtype) refuse_if(refused, "dtype");
  auto model = load_omnivoice_model(source);
  return std::make_shared<FacetOmniVoice>(std::move(model), config);
}

std::shared_ptr<VoxCPMModel> VoxCPM::from_pretrained(const std::string& source, bool /*optimize*/,
                                                     const std::string& /*device*/,
                                                     bool /*load_denoiser*/) {
  const json config = snapshot_config(source);
  const auto refused = refused_arguments(config, {"optimize", "device", "load_denoiser"});
  // All three parameters count as passed, so a true knob throws at the first, naming "optimize",
  // before the loader is reached.
  for (const char* name : {"optimize", "device", "load_denoiser"}) refuse_if(refused, name);
  auto model = load_voxcpm_model(source);
  return std::make_shared<FacetVoxCPM>(std::move(model), config);
}

std::string resolve_runtime_device(const std::string& /*device*/,
                                   const std::string& /*configured_device*/) {
  return "cpu";
}

}  // namespace ondara::model_runtime::torch_facet
