#pragma once
// Stand-ins for the settings workspace's engine services that the test at hand does not use:
// every call answers nothing, as after a failure.

#include "app/settings_workspace/settings_workspace_model.hpp"

namespace ondara::app::test {

class NoTextAI final : public TextAIPrefsService {
 public:
  QCoro::Task<std::optional<core::TextaiPrefsResponse>> fetch() override { co_return std::nullopt; }
  QCoro::Task<std::optional<core::TextaiPrefsResponse>> save(TextAISaveRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::LLMTestResponse>> test(QString) override {
    co_return std::nullopt;
  }
  std::optional<QString> selectedLocalVariant() const override { return std::nullopt; }
};

}  // namespace ondara::app::test
