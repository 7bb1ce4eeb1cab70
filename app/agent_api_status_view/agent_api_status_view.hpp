#pragma once
// The Agent API workspace: connect agent tools to the engine in three steps, the per-agent rows
// with their skill and MCP actions, and the further sections (local service, manual setup,
// optional plug-ins, developer examples). Thin widgets over AgentAPIScreenModel; the connection
// panel is rebuilt from the model after each change.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/agent_api_status_view/agent_api_screen_model.hpp"
#include "app/shell/shell_state.hpp"
#include "app/workspaces/workspace_page.hpp"

class QLabel;
class QVBoxLayout;
class QScrollArea;

namespace ondara::app {

class ColorDot;

struct AgentAPIStatusViewInputs {
  std::function<void(OndaraSettingsSection section)> openSettings;
  // The integrations to use; the system's own when null (the view keeps no ownership).
  AgentIntegrations* integrations = nullptr;
};

class AgentAPIStatusView : public WorkspacePage {
  Q_OBJECT

 public:
  AgentAPIStatusView(core::AppViewModel& viewModel, ShellState& shellState,
                     AgentAPIStatusViewInputs inputs, QWidget* parent = nullptr);
  ~AgentAPIStatusView() override;

  AgentAPIScreenModel& model() { return *model_; }
  const std::function<void(OndaraSettingsSection)>& openSettings() const {
    return inputs_.openSettings;
  }
  // Rebuilds the connection panel now instead of on the next turn of the event loop.
  void rebuildNow();
  // Opens or closes the section titled by `titleKey` ("agent_api.flow.additional" and the four
  // inside it).
  void setSectionExpanded(const QString& titleKey, bool expanded);

 private:
  struct Section;

  void scheduleRebuild();
  void rebuild();
  void updateEnginePill();
  QWidget* buildChooseStep();
  QWidget* buildConnectStep(AgentTarget target);
  QWidget* buildOtherAgentStep();
  QWidget* buildTestStep(bool isReady, bool enabled);
  QWidget* buildAgentRow(AgentTarget target);
  QWidget* buildManualSkillCard();
  QWidget* buildDetailsBody();
  QWidget* buildManualBody();
  QWidget* buildOptionalBody();
  QWidget* buildDeveloperBody();
  Section& addSection(QVBoxLayout& layout, const QString& titleKey,
                      std::function<QWidget*()> build);
  void syncSections();

  ShellState& shellState_;
  AgentAPIStatusViewInputs inputs_;
  std::unique_ptr<AgentIntegrations> ownedIntegrations_;
  std::unique_ptr<AgentAPIScreenModel> model_;
  QScrollArea* scroll_ = nullptr;
  ColorDot* engineDot_ = nullptr;
  QLabel* engineStatus_ = nullptr;
  QLabel* engineHelp_ = nullptr;
  QVBoxLayout* flowLayout_ = nullptr;
  QPointer<QWidget> flow_;
  std::vector<std::unique_ptr<Section>> sections_;
  bool rebuildPending_ = false;
};

}  // namespace ondara::app
