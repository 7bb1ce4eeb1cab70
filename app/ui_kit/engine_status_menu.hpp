#pragma once
// The engine status control at the right end of the top bar: a pill with the phase's dot,
// status word and port; pressing it opens a popover with the engine's state in words, a warning
// while it is stopped, its endpoint and version, one control button (start, restart or take
// over) and a link to the local-engine settings. It reads the view model's display state and
// calls its engine operations.

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/api/engine_status.hpp"

class QLabel;
class QPushButton;

namespace ondara::core {
class AppViewModel;
class EngineSessionModel;
}  // namespace ondara::core

class QVariantAnimation;

namespace ondara::app {

QColor phaseColor(core::SidecarPhase phase);

// The one control of the popover for a phase.
struct LocalEngineControlAction {
  enum class Kind { start, restart, takeOver };
  QString titleKey;
  QString symbol;
  bool disabled = false;
  Kind kind = Kind::start;
};
LocalEngineControlAction localEngineControlAction(core::SidecarPhase phase);

// The key of the pill's status word: the external text while connected to an adopted engine,
// else the view model's status title.
QString pillStatusKey(core::SidecarPhase phase, const QString& statusTitle);
// ":<port>", or ":19280" for a URL without one.
QString pillPortText(const QUrl& baseURL);
// The popover's detail line: the phase's text, or for `unavailable` the engine's message.
QString localEngineDetailText(core::SidecarPhase phase, const std::optional<QString>& errorMessage);
// The absolute URL without slashes at either end.
QString localEngineEndpointText(const QUrl& baseURL);

class LocalEngineStatusPopover;

class LocalEngineStatusMenu final : public QAbstractButton {
  Q_OBJECT

 public:
  LocalEngineStatusMenu(core::AppViewModel& viewModel,
                        std::function<void()> openLocalEngineSettings, QWidget* parent = nullptr);
  ~LocalEngineStatusMenu() override;

  bool isPresented() const;
  void setPresented(bool presented);
  QString statusText() const;
  QString portText() const;
  // The popover (created on first presentation).
  LocalEngineStatusPopover* popover() const;
  // Starts the control action of the current phase (not awaited; every call starts one).
  void runControlAction();
  void openSettings();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Clicks count inside the rounded rectangle of radius 12 only.
  bool hitButton(const QPoint& pos) const override;

 private:
  void follow();
  QCoro::Task<void> runAction(LocalEngineControlAction::Kind kind);

  core::EngineSessionModel& viewModel_;
  std::function<void()> openLocalEngineSettings_;
  QLabel* dot_;
  QLabel* server_;
  QLabel* status_;
  QLabel* port_;
  QPointer<LocalEngineStatusPopover> popover_;
};

class LocalEngineStatusPopover final : public QFrame {
  Q_OBJECT

 public:
  explicit LocalEngineStatusPopover(LocalEngineStatusMenu& menu,
                                    core::EngineSessionModel& viewModel);

  QString detailText() const;
  bool showsStoppedWarning() const;
  QString endpointText() const;
  QString versionText() const;
  QPushButton& controlButton() const { return *control_; }
  QPushButton& settingsLink() const { return *settings_; }
  void follow();

 Q_SIGNALS:
  void hidden();

 protected:
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The control's colours, icon and fill at the present pressed progress.
  void styleControl();
  void followAppearance();

  LocalEngineStatusMenu& menu_;
  core::EngineSessionModel& viewModel_;
  QList<QLabel*> factLabels_;
  QString controlSymbol_;
  QVariantAnimation* pressAnimation_ = nullptr;
  double pressProgress_ = 0;
  QLabel* symbol_;
  QLabel* detail_;
  QFrame* warning_;
  QLabel* warningSymbol_;
  QLabel* warningText_;
  QLabel* endpoint_;
  QLabel* version_;
  QPushButton* control_;
  QPushButton* settings_;
  QFrame* divider_;
};

}  // namespace ondara::app
