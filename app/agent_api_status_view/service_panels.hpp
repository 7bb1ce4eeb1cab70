#pragma once
// Three cards of the Agent API screen for reaching the engine by hand: the MCP launcher with two
// registrations to copy, the job-event stream with a shell command that follows it, and the local
// service's status, address and version with a health check. They keep no state of their own:
// they follow the view model's display state and hand every copy to the screen.

#include <QLabel>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/shell/shell_state.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class ColorDot;

using AgentAPINoticePresenter = std::function<void(
    const QString& message, OndaraAppNotice::Style style, std::optional<double> seconds)>;

// What every panel of the screen is given.
struct AgentAPIPanelContext {
  core::AppViewModel* viewModel = nullptr;
  // The screen's copy: the clipboard's text replaced, then the 1 s "copied" notice.
  std::function<void(const QString& text)> copyToPasteboard;
  AgentAPINoticePresenter showNotice;
  // The engine's state folder for the examples; empty: the process environment's.
  std::function<QString()> stateDirectory;

  QString resolvedStateDirectory() const;
};

// Code text shown as it is: selectable, wrapping, monospaced, on a faint rounded fill.
QLabel* agentAPICodeBlock(const QString& text, QWidget* parent);
// A plain symbol button (the symbol at `symbolPoints` in the secondary tone, `side` square) with
// the chips' hover effect.
QAbstractButton* agentAPIIconButton(const QString& symbol, std::function<void()> action,
                                    QWidget* parent, int symbolPoints = 12, int side = 28);
// One selectable monospaced value with a button that copies it unchanged.
QWidget* agentAPICopyableValueLine(const QString& value, std::function<void()> copy,
                                   QWidget* parent);

class AgentAPIMCPCommandPanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  AgentAPIMCPCommandPanel(AgentAPIPanelContext context, const QUrl& launcherURL,
                          bool isLauncherAvailable, QWidget* parent = nullptr);

  void setLauncher(const QUrl& launcherURL, bool isLauncherAvailable);
  QString launcherPath() const { return launcher_.toLocalFile(); }
  void copyMCPCommand();
  void copyMCPJSON();
  AgentAPICompactButton* commandButton() const { return command_; }
  AgentAPICompactButton* jsonButton() const { return json_; }
  QLabel* unavailableNote() const { return unavailable_; }

 private:
  AgentAPIPanelContext context_;
  QUrl launcher_;
  bool available_ = false;
  QLabel* path_;
  QLabel* unavailable_;
  AgentAPICompactButton* command_;
  AgentAPICompactButton* json_;
};

class AgentAPIEventStreamPanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  explicit AgentAPIEventStreamPanel(AgentAPIPanelContext context, QWidget* parent = nullptr);

  // The shell command for the current base URL.
  QString snippet() const;
  void copyEventStreamCurl();
  QLabel* snippetBlock() const { return snippet_; }

 private:
  void sync();

  AgentAPIPanelContext context_;
  QLabel* snippet_;
};

class AgentAPILocalServicePanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  explicit AgentAPILocalServicePanel(AgentAPIPanelContext context, QWidget* parent = nullptr);

  QString serviceURLText() const;
  void copyServiceURL();
  // Asks the engine for its health and reports the outcome in a 1 s notice.
  void runHealthCheck();
  QLabel* statusTitle() const { return status_; }
  QLabel* versionText() const { return version_; }
  AgentAPIButton* healthCheckButton() const { return health_; }
  AgentAPIOrb* orb() const { return orb_; }

 private:
  void sync();

  AgentAPIPanelContext context_;
  AgentAPIOrb* orb_;
  ColorDot* dot_;
  QLabel* status_;
  QLabel* version_;
  QLabel* url_;
  AgentAPIButton* health_;
};

}  // namespace ondara::app
