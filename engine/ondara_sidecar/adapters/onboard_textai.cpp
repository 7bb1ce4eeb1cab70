/*
 * Generates text on a local model through a runtime obtained from a lookup function, and turns
 * load failures into OndaraError. generate and generate_stream enter through residency wrappers
 * that lead to generate_now and stream_now; both check their runtime operation first, then call
 * prepare for the model pair, the prompt and the sampling options. The pair is loaded on first
 * need and shared through loaded_. Two locks divide the work: lock_ is held for a whole load,
 * slot_mutex_ just while loaded_ is read or changed. Where both are taken, lock_ comes first.
 */
#include "ondara_sidecar/adapters/onboard_textai.hpp"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::adapters {
namespace {

using model_runtime::LocalTextRuntime;
using model_runtime::RuntimeObject;
using model_runtime::TextModel;
using model_runtime::TextTokenizer;

[[noreturn]] void raise_not_installed(std::exception_ptr cause = nullptr) {
  throw OndaraError({.code = "mlx_lm_not_installed",
                     .message = "mlx-lm is not installed for the local LLM adapter.",
                     .type = "dependency_error",
                     .status_code = 503,
                     .retryable = false,
                     // A fault fixed: the usual advice, `uv sync --extra bundled-llm-mlx`, cannot
                     // work here (no Python project ships with Ondara and the local model does
                     // not run in this build), so the suggestion names what the user can do.
                     .suggestion = "The local text model is not available in this build; choose "
                                   "an external provider in Settings > Text AI.",
                     .cause = std::move(cause)});
}

// Retryable, unlike a missing runtime: once the model has been downloaded, the same request can
// succeed.
[[noreturn]] void raise_model_not_found(const std::string& model_ref,
                                        std::exception_ptr cause = nullptr) {
  throw OndaraError({.code = "onboard_textai_model_not_found",
                     .message = "Local LLM model not found: " + model_ref,
                     .type = "dependency_error",
                     .status_code = 504,
                     .retryable = true,
                     .suggestion = "Download the model via Model Library first.",
                     .cause = std::move(cause)});
}

// Other filesystem errors, such as permission denied, give false, and load_now then reports them
// as onboard_textai_load_failed.
bool is_file_not_found(const std::exception& error) {
  const auto* failure = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
  return failure != nullptr && failure->code() == std::errc::no_such_file_or_directory;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The runtime operation, or "mlx_lm_not_installed" when the runtime lacks it.
template <class Op>
const Op& operation(const Op& op) {
  // The returned reference points into the runtime object, so callers hold the runtime's
  // shared_ptr in a local for as long as they use the operation.
  if (!op) raise_not_installed();
  return op;
}

}  // namespace

MLXOnboardTextaiAdapter::MLXOnboardTextaiAdapter(std::string model_ref, RuntimeLookup runtime)
    : model_ref_(std::move(model_ref)), runtime_lookup_(std::move(runtime)) {}

std::shared_ptr<const LocalTextRuntime> MLXOnboardTextaiAdapter::runtime() const {
  // The lookup is asked on each call and its answer is not cached here. An empty lookup function
  // and a null answer end in the same error.
  std::shared_ptr<const LocalTextRuntime> found = runtime_lookup_ ? runtime_lookup_() : nullptr;
  if (!found) raise_not_installed();
  return found;
}

std::shared_ptr<const MLXOnboardTextaiAdapter::Loaded> MLXOnboardTextaiAdapter::loaded() const {
  // The shared_ptr is copied under the lock, so the caller's pair stays alive even if clear_slot
  // empties the slot right afterwards.
  std::lock_guard hold(slot_mutex_);
  return loaded_;
}

// Returns the address of the loaded pair, or null when nothing is loaded or the key names another
// slot. The raw pointer does not keep the pair alive.
const void* MLXOnboardTextaiAdapter::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelSlot) return nullptr;
  std::lock_guard hold(slot_mutex_);
  return loaded_.get();
}

// True means a pair was really dropped; a second call in a row gives false. Only the adapter's own
// reference goes, so a generation that still holds the pair keeps its model until it ends.
bool MLXOnboardTextaiAdapter::clear_slot(const model_keeper::Key& key) {
  if (key.name != model_keeper::kModelSlot) return false;
  std::lock_guard hold(slot_mutex_);
  if (!loaded_) return false;
  loaded_.reset();
  return true;
}

std::shared_ptr<const MLXOnboardTextaiAdapter::Loaded> MLXOnboardTextaiAdapter::ensure_loaded() {
  // Fast path: a loaded pair is returned without touching lock_, so it does not wait behind a load
  // in progress.
  if (auto pair = loaded()) return pair;
  static const auto load = model_keeper::resident_loader(&MLXOnboardTextaiAdapter::load_now);
  return load(*this);
}

std::shared_ptr<const MLXOnboardTextaiAdapter::Loaded> MLXOnboardTextaiAdapter::load_now() {
  std::lock_guard hold(lock_);
  // Checked again under lock_, because another thread may have finished the load while this one
  // waited; without it the model would be loaded twice.
  if (auto pair = loaded()) return pair;
  const model_places::ModelSource source =
      model_places::resolve_compatible_cached_model_path(model_ref_);
  log::get()->info("onboard_textai.load_started model_ref={} source={} resolved={}", model_ref_,
                   source.label, source.path);
  // This label means the source is still the bare reference and not a local copy. Stopping here,
  // before the runtime is looked up, makes a missing model win over a missing runtime when both
  // apply.
  if (source.label == "model_ref") raise_model_not_found(model_ref_);
  const auto runtime_now = runtime();
  const auto& load = operation(runtime_now->load);
  const auto started = std::chrono::steady_clock::now();
  auto pair = std::make_shared<Loaded>();
  try {
    model_places::runtime_model_load_environment([&] {
      const std::vector<model_runtime::LoadedPart> parts = load(source.path);
      // The variant types are checked along with the count, so the std::get calls below cannot
      // fail. A wrong shape is thrown inside the try and surfaces as onboard_textai_load_failed.
      if (parts.size() != 2 || !std::holds_alternative<std::shared_ptr<TextModel>>(parts[0]) ||
          !std::holds_alternative<std::shared_ptr<TextTokenizer>>(parts[1])) {
        throw std::invalid_argument("mlx-lm returned an unexpected model/tokenizer tuple");
      }
      pair->model = std::get<std::shared_ptr<TextModel>>(parts[0]);
      pair->tokenizer = std::get<std::shared_ptr<TextTokenizer>>(parts[1]);
      // The results leave through the captured pair; this value carries nothing.
      return 0;
    });
  } catch (const std::exception& error) {
    // A file that vanished after the path was resolved is reported like a model that was never
    // found, with the original exception kept as the cause.
    if (is_file_not_found(error)) raise_model_not_found(model_ref_, std::current_exception());
    throw OndaraError({.code = "onboard_textai_load_failed",
                       .message = std::string("Failed to load local LLM model: ") + error.what(),
                       .type = "server_error",
                       .status_code = 500,
                       .retryable = true,
                       .suggestion = "Check sidecar logs for details.",
                       .cause = std::current_exception()});
  }
  log::get()->info("onboard_textai.load_completed model_ref={} elapsed={:.1f}s", model_ref_,
                   seconds_since(started));
  // The slot is filled only after a complete load, so a failed one leaves it empty and the next
  // call tries again. slot_mutex_ is not recursive, so loaded() must not be called while this
  // guard is held.
  std::lock_guard slots(slot_mutex_);
  loaded_ = pair;
  return loaded_;
}

std::string MLXOnboardTextaiAdapter::format_prompt(const OnboardTextaiRequest& request) {
  const auto pair = ensure_loaded();
  model_runtime::ChatTemplateOptions options;
  options.enable_thinking = request.enable_thinking;
  nlohmann::json prompt;
  try {
    prompt = pair->tokenizer->apply_chat_template(request.messages, options);
  } catch (const std::invalid_argument& error) {
    // Some chat templates do not accept the thinking option. If the error text names it, the
    // option is removed and the template applied once more; other errors, and a failure of the
    // second attempt, go to the caller.
    if (std::string_view(error.what()).find("enable_thinking") == std::string_view::npos) throw;
    options.enable_thinking.reset();
    prompt = pair->tokenizer->apply_chat_template(request.messages, options);
  }
  if (!prompt.is_string()) {
    throw std::invalid_argument("Local LLM tokenizer must return a text prompt.");
  }
  return prompt.get<std::string>();
}

RuntimeObject MLXOnboardTextaiAdapter::build_sampler(const OnboardTextaiRequest& request) const {
  const auto runtime_now = runtime();
  return operation(runtime_now->make_sampler)(request.temperature, request.top_p);
}

std::vector<RuntimeObject> MLXOnboardTextaiAdapter::build_logits_processors(
    const OnboardTextaiRequest& request) const {
  // A penalty of exactly 1.0 needs no processors, so such requests work even on a runtime without
  // make_logits_processors.
  if (request.repetition_penalty == 1.0) return {};
  const auto runtime_now = runtime();
  auto processors = operation(runtime_now->make_logits_processors)(request.repetition_penalty);
  if (!processors) throw std::invalid_argument("Local LLM logits processors must be a list.");
  return std::move(*processors);
}

// Gathers what both generation paths need. The pair is stored in the result, so the handles
// outlive a clear_slot that happens during generation.
MLXOnboardTextaiAdapter::Prepared MLXOnboardTextaiAdapter::prepare(
    const OnboardTextaiRequest& request) {
  Prepared prepared;
  prepared.pair = ensure_loaded();
  prepared.prompt = format_prompt(request);
  prepared.options.sampler = build_sampler(request);
  prepared.options.logits_processors = build_logits_processors(request);
  prepared.options.max_tokens = request.max_tokens;
  return prepared;
}

OnboardTextaiResult MLXOnboardTextaiAdapter::generate(const OnboardTextaiRequest& request) {
  static const auto call = model_keeper::resident_call(&MLXOnboardTextaiAdapter::generate_now);
  return call(*this, request);
}

OnboardTextaiResult MLXOnboardTextaiAdapter::generate_now(const OnboardTextaiRequest& request) {
  const auto runtime_now = runtime();
  // Looked up before prepare, so a runtime without this operation fails before a possibly long
  // model load.
  const auto& run = operation(runtime_now->generate);
  const Prepared prepared = prepare(request);
  const auto& pair = prepared.pair;
  const auto& prompt = prepared.prompt;
  const auto& options = prepared.options;
  log::get()->debug("onboard_textai.generate max_tokens={} temperature={:.2f}", request.max_tokens,
                    request.temperature);
  const auto started = std::chrono::steady_clock::now();
  std::string text = run(*pair->model, *pair->tokenizer, prompt, options);
  log::get()->info("onboard_textai.generate_completed elapsed={:.2f}s", seconds_since(started));
  // The runtime call returns plain text only, so the finish reason is a constant and the token
  // counts keep their default of zero.
  return OnboardTextaiResult{.text = std::move(text), .finish_reason = "stop"};
}

support::Stream<std::string> MLXOnboardTextaiAdapter::generate_stream(
    const OnboardTextaiRequest& request) {
  static const auto stream = model_keeper::resident_stream(&MLXOnboardTextaiAdapter::stream_now);
  return stream(*this, request);
}

support::Stream<std::string> MLXOnboardTextaiAdapter::stream_now(
    const OnboardTextaiRequest& request) {
  const auto runtime_now = runtime();
  const auto& start = operation(runtime_now->stream_generate);
  const Prepared prepared = prepare(request);
  const auto& pair = prepared.pair;
  const auto& prompt = prepared.prompt;
  const auto& options = prepared.options;
  log::get()->debug("onboard_textai.generate_stream max_tokens={} temperature={:.2f}",
                    request.max_tokens, request.temperature);
  // Lives as long as the stream does. Holding the pair and the runtime here keeps both alive after
  // stream_now has returned and its locals are gone.
  struct State {
    model_runtime::StreamResponses responses;
    std::string last_finish_reason;
    std::shared_ptr<const Loaded> pair;
    std::shared_ptr<const LocalTextRuntime> runtime;
  };
  auto state = std::make_shared<State>();
  state->pair = pair;
  state->runtime = runtime_now;
  state->responses = start(pair->model, pair->tokenizer, prompt, options);
  return support::make_stream<std::string>([state]() -> std::optional<std::string> {
    while (true) {
      std::optional<model_runtime::StreamResponse> response = state->responses();
      if (!response) {
        log::get()->info("onboard_textai.generate_stream_completed finish_reason={}",
                         state->last_finish_reason.empty() ? "None" : state->last_finish_reason);
        return std::nullopt;
      }
      // Recorded before the empty-text test, because a closing response may carry a reason without
      // text. For the responses "Hi" and then "" with reason "stop", the reader gets "Hi", the
      // loop passes over the empty piece, and the completion log shows "stop".
      state->last_finish_reason = response->finish_reason;
      if (!response->text.empty()) return std::move(response->text);
    }
  });
}

}  // namespace ondara::sidecar::adapters
