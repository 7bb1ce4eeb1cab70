/*
 * Implements VoxCPM speech in two forms: an adapter that loads and runs the model in this process,
 * and one that hands the request to a worker process, which runs the first. The in-process path
 * checks the voice, loads or reuses the model, builds the generation arguments, generates, adjusts
 * the speed and encodes a WAV. Before loading and again before generating, it activates the
 * managed runtime's paths, drops copies of certain modules that came from elsewhere, and refuses
 * to go on if a required module still has a foreign origin. The worker path sends configuration
 * and request as JSON and decodes hex audio from the reply.
 */
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/adapters/_child_outcome.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace tf = model_runtime::torch_facet;
using nlohmann::ordered_json;
using runtime_features::Module;

constexpr int kVoxcpmDefaultSampleRate = 24000;
constexpr char kVoxcpmChildModule[] = "ondara_sidecar.voxcpm_child";

using support::non_empty;
using worker_exchange::client_error;
using worker_exchange::kRetryOrInspect;

// Matches the module itself or its submodules. The dot check matters because names share
// beginnings: prefix "torch" accepts "torch" and "torch.nn" but not "torchaudio".
bool belongs_to(const std::string& name, const std::string& prefix) {
  return name == prefix ||
         (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

void append_locations(std::vector<std::string>& paths,
                      const std::optional<runtime_features::SearchLocations>& locations) {
  if (!locations) return;
  if (const auto* one = std::get_if<std::string>(&*locations)) {
    if (!one->empty()) paths.push_back(*one);  // iterating "" yields nothing
  } else if (const auto* many = std::get_if<std::vector<std::string>>(&*locations)) {
    paths.insert(paths.end(), many->begin(), many->end());
  }
}

}  // namespace

// load_model pairs this list by index with the modules it has gathered, so both must keep the same
// order.
const std::vector<std::string> VOXCPM_RUNTIME_MODULE_PREFIXES = {"torch", "torchaudio",
                                                                 "transformers", "voxcpm"};
// These are the families that may be purged and imported again. A foreign torch or torchaudio is
// left in the module table, and the origin check then reports it as a conflict.
const std::vector<std::string> VOXCPM_RUNTIME_PYTHON_ONLY_MODULE_PREFIXES = {"transformers",
                                                                             "voxcpm"};

std::string VoxCPMConfig::to_text() const {
  return record_text("VoxCPMConfig", {{"model", quoted_text(model)},
                                      {"default_voice", quoted_text(default_voice)},
                                      {"device", quoted_text(device)},
                                      {"cfg_value", json_text::format_double(cfg_value)},
                                      {"inference_timesteps", std::to_string(inference_timesteps)},
                                      {"optimize", optimize ? "True" : "False"}});
}

namespace voxcpm {

bool module_uses_runtime_family(const std::string& name) {
  return std::any_of(VOXCPM_RUNTIME_MODULE_PREFIXES.begin(), VOXCPM_RUNTIME_MODULE_PREFIXES.end(),
                     [&](const std::string& prefix) { return belongs_to(name, prefix); });
}

// Gathers the places a module claims to come from: its file, its search path and its spec
// locations. A null module or one without a namespace gives an empty list, so it cannot count as
// loaded from the runtime.
std::vector<std::string> declared_module_paths(const Module& module) {
  std::vector<std::string> paths;
  if (!module || !module->has_namespace) return paths;
  if (module->file && !module->file->empty()) paths.push_back(*module->file);
  append_locations(paths, module->search_path);
  append_locations(paths, module->spec_locations);
  return paths;
}

// One declared path under one root is enough. With no roots the answer is false for any module,
// which callers must treat separately if they want "no managed runtime" to pass.
bool module_is_loaded_from_runtime(const Module& module, const Roots& roots) {
  if (roots.empty()) return false;
  for (const std::string& raw : declared_module_paths(module)) {
    std::error_code error;
    const fs::path absolute = fs::absolute(raw, error);
    // A path that cannot be resolved is skipped, leaving the module's remaining paths to decide.
    if (error) continue;
    const std::string resolved = fs::weakly_canonical(absolute, error).string();
    if (error) continue;
    for (const std::string& root : roots) {
      // The separator check keeps sibling directories apart: root "/opt/rt" accepts
      // "/opt/rt/voxcpm" but not "/opt/rt2/voxcpm". Plain text comparison works because
      // activate_runtime_paths made the roots canonical too.
      if (resolved == root || (resolved.size() > root.size() && resolved.starts_with(root) &&
                               resolved[root.size()] == '/')) {
        return true;
      }
    }
  }
  return false;
}

// Removes ASCII and full-width parentheses, because build_generate_kwargs wraps the result in its
// own pair and an inner one could end the instruction early. "(warm) slow" becomes "warm slow";
// "()" leaves nothing and gives nullopt, the same as no instruction.
std::optional<std::string> clean_control_instruction(
    const std::optional<std::string>& instruction) {
  if (!non_empty(instruction)) return std::nullopt;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(*instruction);
  icu::UnicodeString kept;
  // Steps by code point rather than UTF-16 unit, so a character stored as a surrogate pair is
  // copied whole.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (c == '(' || c == ')' || c == 0xFF08 || c == 0xFF09) continue;
    kept.append(c);
  }
  std::string utf8;
  kept.toUTF8String(utf8);
  // Stripping comes after the removal because dropping parentheses can expose spaces: "( calm )"
  // first becomes " calm " and then "calm".
  std::string cleaned = unicode_text::strip(utf8);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// Builds the log line from both the request and the finished arguments, so it shows what the model
// is really given. Lengths count code points, not bytes, and the instruction is cut to 80 code
// points; the spoken text and the reference path appear as a length and a flag.
std::string generation_request_line(const TTSRequest& request, const ordered_json& kwargs) {
  const auto text_it = kwargs.find("text");
  const std::string text = text_it == kwargs.end() ? "" : worker_exchange::text_form(*text_it);
  const std::optional<std::string> cleaned = clean_control_instruction(request.instructions);
  const bool has_instructions = cleaned.has_value();
  const std::string preview =
      cleaned ? unicode_text::truncate_code_points(*cleaned, 80) : std::string();
  const bool has_audio = non_empty(request.reference_audio_path);
  const bool has_text =
      request.reference_text && !unicode_text::strip(*request.reference_text).empty();
  const auto flag = [](bool value) { return value ? "True" : "False"; };
  return std::string("voxcpm.generate.request has_instructions=") + flag(has_instructions) +
         " instruction_length=" +
         std::to_string(cleaned ? field_reader::code_point_count(*cleaned) : 0) +
         " instruction_preview=" + quoted_text(preview) +
         " has_reference_audio=" + flag(has_audio) + " has_reference_text=" + flag(has_text) +
         " uses_controllable_clone=" + flag(has_instructions && has_audio) +
         " uses_ultimate_clone=" + flag(kwargs.contains("prompt_text")) +
         " text_prefixed_with_instruction=" +
         flag(has_instructions && text.starts_with("(" + *cleaned + ")")) +
         " final_text_length=" + std::to_string(field_reader::code_point_count(text));
}

SuppressBrokenRuntimeStderr::SuppressBrokenRuntimeStderr() {
  null_ = std::fopen("/dev/null", "we");
  // Throws before the runtime's stream is replaced. The destructor does not run for a constructor
  // that throws, so a later throw would leave the replacement in place.
  if (null_ == nullptr) throw_errno("cannot open /dev/null");
  previous_ = tf::set_runtime_stderr(null_);
}

SuppressBrokenRuntimeStderr::~SuppressBrokenRuntimeStderr() {
  // The old stream goes back before the null one is closed, so the runtime is not left holding a
  // closed file.
  tf::set_runtime_stderr(previous_);
  std::fclose(null_);
}

}  // namespace voxcpm

// ---- in-process adapter ----

VoxCPMLocalTTSAdapter::VoxCPMLocalTTSAdapter(VoxCPMConfig config)
    : TTSAdapter(VOXCPM_MODEL_ID), config_(std::move(config)) {}

// Callers pass std::current_exception(), so call this from inside a handler to keep the original
// failure as the cause.
OndaraError VoxCPMLocalTTSAdapter::missing_dependency_error(std::exception_ptr cause) {
  return speech_engine_error(
      "runtime_dependency_missing",
      "VoxCPM runtime dependencies are incomplete and the model could not be loaded.",
      "dependency_error", 503, false, "Install the VoxCPM runtime, then retry.", std::move(cause));
}

voxcpm::Roots VoxCPMLocalTTSAdapter::activate_runtime_paths() const {
  voxcpm::Roots roots;
  for (const std::string& path :
       runtime_features::activate_runtime_capability_paths({"tts-voxcpm"})) {
    // Canonical form resolves symbolic links, which the text comparison in
    // module_is_loaded_from_runtime depends on.
    roots.push_back(fs::weakly_canonical(fs::absolute(path)).string());
  }
  return roots;
}

void VoxCPMLocalTTSAdapter::purge_non_runtime_module_family(const std::string& prefix,
                                                            const voxcpm::Roots& roots) const {
  auto& table = runtime_features::module_table();
  // Walks a snapshot so that erasing from the table does not disturb the loop. With no roots, no
  // module counts as loaded from the runtime, and the whole family is dropped.
  for (const auto& [name, module] : table.snapshot()) {
    if (belongs_to(name, prefix) && !voxcpm::module_is_loaded_from_runtime(module, roots)) {
      table.erase(name);
    }
  }
}

void VoxCPMLocalTTSAdapter::prepare_runtime_python_modules(const voxcpm::Roots& roots) const {
  for (const std::string& prefix : VOXCPM_RUNTIME_PYTHON_ONLY_MODULE_PREFIXES) {
    purge_non_runtime_module_family(prefix, roots);
  }
}

void VoxCPMLocalTTSAdapter::assert_runtime_module_origin(const std::string& name,
                                                         const Module& module,
                                                         const voxcpm::Roots& roots) const {
  // Without roots there is no managed runtime to compare with, so any origin is accepted.
  if (roots.empty() || voxcpm::module_is_loaded_from_runtime(module, roots)) return;
  throw speech_engine_error("runtime_dependency_conflict",
                            "VoxCPM loaded '" + name + "' from a different Python runtime.",
                            "dependency_error", 503, true,
                            "Restart the vezuv evezir so VoxCPM can reload its managed runtime, or "
                            "reinstall the VoxCPM runtime if the issue persists.");
}

void VoxCPMLocalTTSAdapter::ensure_runtime_modules_loaded(const voxcpm::Roots& roots) const {
  auto& table = runtime_features::module_table();
  for (const std::string& name : VOXCPM_RUNTIME_MODULE_PREFIXES) {
    Module module = table.find(name);
    // A module that is present but foreign is imported again as well; the check after the import
    // decides whether the outcome is acceptable.
    if (!module || !voxcpm::module_is_loaded_from_runtime(module, roots)) {
      try {
        module = table.import_module(name);
      } catch (const runtime_features::ModuleImportError&) {
        throw missing_dependency_error(std::current_exception());
      } catch (const runtime_features::ModuleOSError&) {
        throw missing_dependency_error(std::current_exception());
      }
    }
    assert_runtime_module_origin(name, module, roots);
  }
}

voxcpm::Model VoxCPMLocalTTSAdapter::load_model(const std::string& model_ref) {
  // Held for the whole load, so two simultaneous first requests for one model do not both load it:
  // the second waits and then finds the stored model.
  const std::lock_guard guard(lock_);
  if (voxcpm::Model held = models_.find(model_ref)) return held;
  const voxcpm::Roots roots = activate_runtime_paths();
  // Purging has to precede the lookups below, or table.find could return a transformers or voxcpm
  // copy from outside the runtime.
  prepare_runtime_python_modules(roots);
  auto& table = runtime_features::module_table();
  std::vector<Module> modules;
  try {
    for (const std::string& name : VOXCPM_RUNTIME_MODULE_PREFIXES) {
      Module module = table.find(name);
      modules.push_back(module ? module : table.import_module(name));
    }
    // Imported inside the same try, so an installation lacking this submodule is reported as a
    // missing dependency, not as a failed model load.
    table.import_module("voxcpm.model.utils");
  } catch (const runtime_features::ModuleImportError&) {
    throw missing_dependency_error(std::current_exception());
  } catch (const runtime_features::ModuleOSError&) {
    throw missing_dependency_error(std::current_exception());
  }
  for (std::size_t i = 0; i < modules.size(); ++i) {
    assert_runtime_module_origin(VOXCPM_RUNTIME_MODULE_PREFIXES[i], modules[i], roots);
  }
  const std::string source = model_places::resolve_compatible_cached_model_path(model_ref).path;
  const std::string device = tf::resolve_runtime_device(config_.device, "mps");
  voxcpm::Model model;
  try {
    model = model_places::runtime_model_load_environment(
        [&] { return tf::VoxCPM::from_pretrained(source, config_.optimize, device, false); });
  } catch (const OndaraError&) {
    throw;
  } catch (...) {
    throw speech_engine_error("model_load_failed",
                              "VoxCPM could not load model '" + model_ref + "'.",
                              "dependency_error", 503, true,
                              "Make sure the VoxCPM runtime is installed and the model is fully "
                              "downloaded, then retry.",
                              std::current_exception());
  }
  // Reached only after a successful load, so a failed one leaves nothing behind and the next
  // request tries again.
  models_.store(model_ref, model);
  return model;
}

// An empty or blank voice falls back to the configured default. The result must still equal
// DEFAULT_VOXCPM_VOICE, so a different configured default is refused too, with the same 400 error.
std::string VoxCPMLocalTTSAdapter::resolve_voice(const std::string& voice) const {
  std::string selected = unicode_text::strip(voice.empty() ? config_.default_voice : voice);
  if (selected.empty()) selected = config_.default_voice;
  if (selected != DEFAULT_VOXCPM_VOICE) {
    throw speech_engine_error(
        "voice_unavailable", "Voice '" + selected + "' is not available for VoxCPM.",
        "invalid_request_error", 400, false,
        "Use the default VoxCPM voice id, or choose a managed voice asset for "
        "cloning.");
  }
  return selected;
}

// An instruction and a transcript prompt exclude each other. With instruction "calm" and text
// "Hello" the model gets "(calm)Hello", and a reference clip goes in as reference_wav_path alone.
// Without an instruction, a clip that has a transcript is also passed as prompt_wav_path, with the
// transcript as prompt_text.
ordered_json VoxCPMLocalTTSAdapter::build_generate_kwargs(const TTSRequest& request) const {
  const std::optional<std::string> cleaned =
      voxcpm::clean_control_instruction(request.instructions);
  ordered_json kwargs = ordered_json::object();
  kwargs["text"] = cleaned ? "(" + *cleaned + ")" + request.text : request.text;
  // Presence decides, not the value: a request that explicitly carries 0 overrides the
  // configuration here and for the steps below.
  kwargs["cfg_value"] = request.cfg_scale ? *request.cfg_scale : config_.cfg_value;
  kwargs["inference_timesteps"] = request.steps ? *request.steps : config_.inference_timesteps;
  kwargs["normalize"] = true;
  kwargs["denoise"] = true;
  if (non_empty(request.reference_audio_path)) {
    kwargs["reference_wav_path"] = *request.reference_audio_path;
    if (!cleaned && request.reference_text &&
        !unicode_text::strip(*request.reference_text).empty()) {
      kwargs["prompt_wav_path"] = *request.reference_audio_path;
    }
  }
  if (!cleaned && non_empty(request.reference_text)) {
    kwargs["prompt_text"] = unicode_text::strip(*request.reference_text);
  }
  return kwargs;
}

TTSResult VoxCPMLocalTTSAdapter::generate(const TTSRequest& request) {
  // Called for its check alone; the returned name is not used. Doing it first refuses a wrong
  // voice before any costly model load.
  resolve_voice(request.voice);
  const std::string model_ref = non_empty(request.model_ref) ? *request.model_ref : config_.model;
  const voxcpm::Model model = load_model(model_ref);
  const ordered_json kwargs = build_generate_kwargs(request);
  log::get()->info("{}", voxcpm::generation_request_line(request, kwargs));
  tf::Waveform waveform;
  try {
    // Repeated here because a model already held makes load_model return before its own
    // preparation, and the module table may have changed since then.
    const voxcpm::Roots roots = activate_runtime_paths();
    prepare_runtime_python_modules(roots);
    ensure_runtime_modules_loaded(roots);
    // Declared last, so module failures above keep the normal error stream. Leaving the try block
    // restores the stream, also when generate throws.
    const voxcpm::SuppressBrokenRuntimeStderr quiet;
    waveform = model->generate(kwargs);
  } catch (const OndaraError&) {
    throw;
  } catch (const std::exception&) {
    throw speech_engine_error("generation_failed", "VoxCPM speech generation failed.",
                              "server_error", 500, true,
                              "Retry with shorter text, a cleaner reference clip, or inspect "
                              "sidecar logs.",
                              std::current_exception());
  }
  const std::optional<tf::VoxCPMTTSModel> tts_model = model->tts_model();
  // The model's own sample rate wins; 24000 is used if the model reports none. The same rate goes
  // to the speed change and the WAV header, which must agree for correct pitch and length.
  const int rate =
      tts_model && tts_model->sample_rate ? *tts_model->sample_rate : kVoxcpmDefaultSampleRate;
  // Speeds within the tolerance of 1.0 skip the processing and keep the generated samples
  // untouched.
  if (std::abs(request.speed - 1.0) > kSpeedTolerance)
    waveform = adjust_speed(waveform, request.speed, rate);
  model_runtime::GenerationResult record;
  record.audio = std::move(waveform);
  return TTSResult(encode_wav({record}, rate), "audio/wav", "wav");
}

// ---- worker client ----

ordered_json voxcpm_request_payload(const TTSRequest& request) {
  return worker_exchange::request_payload(request, true);
}

// Turns the worker's hex text back into bytes. A non-string or empty value and malformed hex give
// the same error code with different messages; the malformed case also keeps its cause.
std::string voxcpm_required_worker_audio_bytes(const ordered_json& payload) {
  const ordered_json& raw = worker_exchange::member(payload, "audio_bytes");
  if (!raw.is_string() || raw.get_ref<const std::string&>().empty()) {
    throw client_error("voxcpm_child_invalid_response", "VoxCPM worker did not return audio bytes.",
                       kRetryOrInspect);
  }
  try {
    return worker_exchange::from_hex(raw.get_ref<const std::string&>());
  } catch (const std::invalid_argument&) {
    throw client_error("voxcpm_child_invalid_response",
                       "VoxCPM worker returned malformed audio bytes.", kRetryOrInspect,
                       "tts.speech", std::current_exception());
  }
}

ordered_json run_voxcpm_child(const ordered_json& payload, const VoxCPMWorkerSeams& seams) {
  json_text::Options text_options;
  text_options.ensure_ascii = false;
  worker_exchange::RunLimits limits{
      std::chrono::milliseconds(static_cast<std::int64_t>(seams.timeout_seconds * 1000.0))};
  limits.max_output_bytes = seams.max_output_bytes;
  const worker_exchange::WorkerRun run = worker_exchange::run_worker(
      seams.command, kVoxcpmChildModule, {"--payload", json_text::dumps(payload, text_options)},
      limits, "ondara.sidecar.voxcpm.worker");
  return child_outcome::child_result(run, seams.timeout_seconds, child_outcome::kVoxcpmFamily);
}

VoxCPMSubprocessTTSAdapter::VoxCPMSubprocessTTSAdapter(VoxCPMConfig config, VoxCPMWorkerSeams seams)
    : TTSAdapter(VOXCPM_MODEL_ID), config_(std::move(config)), seams_(std::move(seams)) {}

TTSResult VoxCPMSubprocessTTSAdapter::generate(const TTSRequest& request) {
  // These keys must match the ones config_from_payload reads in the worker; a misspelt one would
  // silently fall back to a default there.
  const ordered_json config{{"model", config_.model},
                            {"default_voice", config_.default_voice},
                            {"device", config_.device},
                            {"cfg_value", config_.cfg_value},
                            {"inference_timesteps", config_.inference_timesteps},
                            {"optimize", config_.optimize}};
  const ordered_json payload{{"config", config}, {"request", voxcpm_request_payload(request)}};
  const ordered_json result = run_voxcpm_child(payload, seams_);
  std::string audio = voxcpm_required_worker_audio_bytes(result);
  // The audio is required, while the media type and extension fall back to WAV values when the
  // reply gives none.
  return TTSResult(std::move(audio), worker_exchange::text_or(result, "media_type", "audio/wav"),
                   worker_exchange::text_or(result, "extension", "wav"));
}

}  // namespace ondara::sidecar::adapters
