#pragma once
// The start-up welcome screen: what the engine is doing while the window waits for it, with the
// way out to the local-engine settings, a retry and the logs.

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/api/engine_status.hpp"
#include "core/engine_control/local_engine_bootstrap.hpp"

class QProgressBar;

namespace ondara::app {

class StartupWelcomeView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    core::SidecarPhase phase = core::SidecarPhase::stopped;
    core::LocalEngineBootstrapStatus bootstrapStatus;
    QUrl baseURL;
    bool minimumDurationComplete = false;
    bool hasLoadedModelCatalog = false;
    qsizetype modelCount = 0;
    qsizetype voiceCount = 0;
    qsizetype historyCount = 0;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
    std::optional<QString> suggestion;
  };
  struct Actions {
    std::function<void()> openSettings;
    std::function<void()> retry;
    std::function<void()> openLogs;
  };

  explicit StartupWelcomeView(Actions actions, QWidget* parent = nullptr);

  void setInputs(const Inputs& inputs);
  const Inputs& inputs() const { return inputs_; }

  // The status line as shown (tests read it).
  QString statusText() const { return status_->text(); }
  QString errorText() const { return error_->text(); }

 private:
  Actions actions_;
  Inputs inputs_;
  QLabel* status_;
  QLabel* address_;
  QLabel* counts_;
  QLabel* error_;
  QProgressBar* progress_;
  QPushButton* retry_;
};

}  // namespace ondara::app
