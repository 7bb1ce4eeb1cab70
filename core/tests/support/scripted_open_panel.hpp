#pragma once
// An open panel that answers what the test says and remembers what it was asked.

#include <optional>

#include "core/export/open_panel_presenter.hpp"

namespace ondara::core::test {

class ScriptedOpenPanel final : public OpenPanelPresenter {
 public:
  std::optional<QString> answer;
  std::optional<OpenPanelRequest> lastRequest;
  std::optional<QString> runOpenPanel(const OpenPanelRequest& request) override {
    lastRequest = request;
    return answer;
  }
};

}  // namespace ondara::core::test
