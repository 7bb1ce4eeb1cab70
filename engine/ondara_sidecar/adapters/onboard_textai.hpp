#pragma once
// The local text model: its adapter contract, the request and result of one generation, and the
// adapter over the local text-model runtime. The adapter loads an already downloaded model on
// first use, keeps it under the model residency, and never downloads anything.

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "model_runtime/local_text_runtime.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/support/stream.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

inline constexpr const char* ONBOARD_TEXTAI_MODEL_ID = "qwen3.5-local-llm";
inline constexpr const char* kDefaultOnboardTextaiModelRef = "mlx-community/Qwen3.5-2B-MLX-4bit";

struct OnboardTextaiRequest {
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();  // [{role, content}]
  long long max_tokens = 1024;
  double temperature = 0.7;
  double top_p = 1.0;
  double repetition_penalty = 1.0;  // exactly 1.0: none
  bool enable_thinking = false;

  bool operator==(const OnboardTextaiRequest&) const = default;
};

struct OnboardTextaiResult {
  std::string text;           // as the runtime answered: not trimmed, traces kept
  std::string finish_reason;  // "stop"
  long long prompt_tokens = 0;
  long long completion_tokens = 0;
};

// A local text model.
class OnboardTextaiAdapter {
 public:
  virtual ~OnboardTextaiAdapter() = default;
  OnboardTextaiAdapter(const OnboardTextaiAdapter&) = delete;
  OnboardTextaiAdapter& operator=(const OnboardTextaiAdapter&) = delete;

  virtual std::string adapter_id() const = 0;
  // The model reference the adapter loads on first use.
  virtual const std::string& model_ref() const = 0;
  virtual OnboardTextaiResult generate(const OnboardTextaiRequest& request) = 0;
  // Lazy: nothing happens until the first piece is asked for.
  virtual support::Stream<std::string> generate_stream(const OnboardTextaiRequest& request) = 0;

 protected:
  OnboardTextaiAdapter() = default;
};

using RuntimeLookup = std::function<std::shared_ptr<const model_runtime::LocalTextRuntime>()>;

// Failures (OndaraError): "onboard_textai_model_not_found" 504 (not on this machine),
// "mlx_lm_not_installed" 503 (the runtime or one of its operations is missing),
// "onboard_textai_load_failed" 500.
class MLXOnboardTextaiAdapter final : public OnboardTextaiAdapter,
                                      public model_keeper::ResidentOwner {
 public:
  explicit MLXOnboardTextaiAdapter(std::string model_ref = kDefaultOnboardTextaiModelRef,
                                   RuntimeLookup runtime = model_runtime::local_text_runtime);

  std::string adapter_id() const override { return ONBOARD_TEXTAI_MODEL_ID; }
  const std::string& model_ref() const override { return model_ref_; }
  OnboardTextaiResult generate(const OnboardTextaiRequest& request) override;
  support::Stream<std::string> generate_stream(const OnboardTextaiRequest& request) override;

  // Model residency.
  std::optional<std::string> id() const override { return std::string(ONBOARD_TEXTAI_MODEL_ID); }
  sync::PlainLock* own_lock() override { return &lock_; }
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

  // Both handles, set and cleared together.
  struct Loaded {
    std::shared_ptr<model_runtime::TextModel> model;
    std::shared_ptr<model_runtime::TextTokenizer> tokenizer;
  };
  std::shared_ptr<const Loaded> ensure_loaded();
  std::string format_prompt(const OnboardTextaiRequest& request);

 private:
  // The loaded pair, the prompt and the generation options of one request.
  struct Prepared {
    std::shared_ptr<const Loaded> pair;
    std::string prompt;
    model_runtime::GenerateOptions options;
  };
  Prepared prepare(const OnboardTextaiRequest& request);
  OnboardTextaiResult generate_now(const OnboardTextaiRequest& request);
  support::Stream<std::string> stream_now(const OnboardTextaiRequest& request);
  std::shared_ptr<const Loaded> load_now();
  std::shared_ptr<const Loaded> loaded() const;
  std::shared_ptr<const model_runtime::LocalTextRuntime> runtime() const;
  model_runtime::RuntimeObject build_sampler(const OnboardTextaiRequest& request) const;
  std::vector<model_runtime::RuntimeObject> build_logits_processors(
      const OnboardTextaiRequest& request) const;

  std::string model_ref_;
  RuntimeLookup runtime_lookup_;
  sync::PlainLock lock_;           // serialises loading; tried by the residency
  mutable std::mutex slot_mutex_;  // guards loaded_ for the residency's reads
  std::shared_ptr<const Loaded> loaded_;
};

}  // namespace ondara::sidecar::adapters
