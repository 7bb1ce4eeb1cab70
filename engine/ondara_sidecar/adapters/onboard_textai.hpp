#pragma once
// The local text model: its adapter contract and the MLX adapter.

#include <string>
#include <utility>

namespace ondara::sidecar::adapters {

// A local text model.
class OnboardTextaiAdapter {
 public:
  virtual ~OnboardTextaiAdapter() = default;
  OnboardTextaiAdapter(const OnboardTextaiAdapter&) = delete;
  OnboardTextaiAdapter& operator=(const OnboardTextaiAdapter&) = delete;

  // The model reference the adapter loads on first use.
  virtual const std::string& model_ref() const = 0;

 protected:
  OnboardTextaiAdapter() = default;
};

class MLXOnboardTextaiAdapter final : public OnboardTextaiAdapter {
 public:
  explicit MLXOnboardTextaiAdapter(std::string model_ref = "mlx-community/Qwen3.5-2B-MLX-4bit")
      : model_ref_(std::move(model_ref)) {}

  const std::string& model_ref() const override { return model_ref_; }

 private:
  std::string model_ref_;
};

}  // namespace ondara::sidecar::adapters
