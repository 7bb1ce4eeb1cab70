#pragma once
// The Agent API workspace: connect agent tools to the engine in three steps, the per-agent rows
// with their skill and MCP actions, and the further sections (local service, manual setup,
// optional plug-ins, developer examples). Thin widgets over AgentAPIScreenModel; the connection
// flow's parts are built anew only when their structure changes and otherwise updated in place.

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/agent_api_status_view/agent_api_screen_model.hpp"
#include "app/agent_api_status_view/hermes_panel.hpp"
#include "app/agent_api_status_view/service_panels.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/workspace_page.hpp"

class QBoxLayout;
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
  HermesProviderInstallController& hermes() { return *hermes_; }
  const std::function<void(OndaraSettingsSection)>& openSettings() const {
    return inputs_.openSettings;
  }
  // Brings the connection flow up to date now instead of on the next turn of the event loop.
  void rebuildNow();
  // Opens the section titled by `titleKey` ("agent_api.flow.additional" first, then one of the
  // four inside it) as a click on its heading would; false when it is not on show.
  bool openSection(const QString& titleKey);
  // The panel of a section while it is open, else null.
  template <typename Panel>
  Panel* openPanel() const {
    return findChild<Panel*>();
  }

 using Updates = QList<std::function<void()>>;

 private:
  // A part of the connection flow: its widget, the structure it was built for, and what brings
  // its texts, colours and enabled states up to date.
  struct FlowPart {
    QPointer<QWidget> widget;
    QString structure;
    Updates updates;
  };

  void resizeEvent(QResizeEvent* event) override;
  int gridColumns() const;
  void scheduleSync();
  void sync();
  // Shows `part` at `index` of `layout`: built by `build` when its structure is not the one
  // built (none when `build` is empty), else updated in place.
  void place(FlowPart& part, const QString& structure, QBoxLayout& layout, int index,
             const std::function<QWidget*(Updates&)>& build);
  QString chooseStructure() const;
  QString connectStructure() const;
  QString rowStructure(AgentTarget target) const;
  void updateEnginePill();
  QWidget* buildChooseStep(Updates& updates);
  // Builds the next rows of the agent grid while its built part ends inside the page's view.
  void extendAgentGrid();
  QWidget* buildConnectStep(AgentTarget target, Updates& updates);
  QWidget* buildOtherAgentStep(Updates& updates);
  QWidget* buildTestStep(bool ready, std::function<bool()> enabled, Updates& updates);
  QWidget* buildAgentRow(AgentTarget target, Updates& updates);
  QWidget* buildManualSkillCard();
  void buildAdditionalSections(QVBoxLayout& layout);
  AgentAPIPanelContext panelContext();
  void syncSections();

  ShellState& shellState_;
  AgentAPIStatusViewInputs inputs_;
  std::shared_ptr<AgentIntegrations> ownedIntegrations_;
  std::unique_ptr<AgentAPIScreenModel> model_;
  std::unique_ptr<HermesProviderInstallController> hermes_;
  QScrollArea* scroll_ = nullptr;
  ColorDot* engineDot_ = nullptr;
  QLabel* engineStatus_ = nullptr;
  QLabel* engineHelp_ = nullptr;
  QVBoxLayout* flowLayout_ = nullptr;
  QPointer<QWidget> flow_;
  QMap<QString, QPointer<AgentAPIExpandableSection>> sections_;
  QPointer<QWidget> optionalSection_;
  QPointer<QWidget> optionalDivider_;
  QPointer<QVBoxLayout> sharedRowHolder_;
  FlowPart chooseStep_;
  FlowPart connectStep_;
  FlowPart sharedRow_;
  QPointer<AgentAPIMCPCommandPanel> mcpPanel_;
  core::TaskHolder manifestRefresh_;
  bool syncPending_ = false;
  int builtColumns_ = 0;
  // The agent grid's cards, built row by row as they come into view.
  QPointer<QWidget> agentGrid_;
  QList<std::function<QWidget*(QWidget*)>> agentCards_;
  qsizetype agentCardsBuilt_ = 0;
  int agentGridHeight_ = 0;
};

}  // namespace ondara::app
