#pragma once
// The large panel a new voice is made in: the workflow's header, a banner for errors published
// while it is open, transient notices with a cancellable countdown on the core clock, and the
// hosted clone or design screen. Its own model library opens nested, focused on one task, and
// leaves the workflow's drafts alone.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/voice_common/voice_screen_environment.hpp"
#include "app/voice_common/voice_workspace_host_actions.hpp"

class QDialog;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class AppViewModelBase;
}  // namespace ondara::core

namespace ondara::app {

class OndaraAppNoticeBanner;

class NewVoiceWorkflowOverlay final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close;
    std::function<void()> openModelLibrary;
    std::function<void()> openJobsAndProgress;
    std::function<void(const QString& voiceID, bool flag)> useVoiceInSpeech;
  };

  NewVoiceWorkflowOverlay(NewVoiceWorkflow workflow, core::AppViewModel& viewModel, Actions actions,
                          VoiceScreenEnvironment environment = {}, QWidget* parent = nullptr);
  ~NewVoiceWorkflowOverlay() override;

  NewVoiceWorkflow workflow() const { return workflow_; }
  const Actions& actions() const { return actions_; }

  // The hosted screen's notice: replaces the visible one and restarts the countdown.
  void presentTopNotice(const QString& message, OndaraAppNotice::Style style, double seconds);
  void dismissTopNotice();
  const std::optional<OndaraAppNotice>& topNotice() const { return topNotice_; }
  // The nested library focused on `task`; nothing without a task.
  void openFocusedModelLibrary(std::optional<core::ModelLibraryTask> task);
  std::optional<core::ModelLibraryTask> nestedModelLibraryTask() const { return nestedTask_; }
  QDialog* nestedModelLibrary() const { return nestedLibrary_.data(); }
  void closeNestedModelLibrary();

  const std::optional<QString>& dismissedErrorID() const { return dismissedErrorID_; }
  bool isErrorBannerShown() const;
  QString errorBannerMessage() const;
  QString errorBannerSuggestion() const;
  // The banner's close button.
  void dismissErrorBanner();
  QWidget* hostedWorkspace() const { return hosted_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void syncErrorBanner();
  void placeNoticeBanner();
  VoiceWorkspaceHostActions hostActions();

  NewVoiceWorkflow workflow_;
  core::AppViewModel& viewModel_;
  core::AppViewModelBase& shared_;
  Actions actions_;
  VoiceScreenEnvironment environment_;
  // The notice banner's distance from the top.
  static constexpr int kNoticeTop = 74;
  // Lets the shown banner leave with its transition.
  void retireNoticeBanner();

  std::optional<OndaraAppNotice> topNotice_;
  std::uint64_t noticeGeneration_ = 0;
  std::optional<QString> dismissedErrorID_;
  std::optional<core::ModelLibraryTask> nestedTask_;
  QPointer<QDialog> nestedLibrary_;
  QWidget* errorBanner_ = nullptr;
  QLabel* errorMessage_ = nullptr;
  QLabel* errorSuggestion_ = nullptr;
  // The banner inside the host that slides and fades with it, with room for its shadow.
  QPointer<QWidget> noticeHost_;
  QPointer<OndaraAppNoticeBanner> noticeBanner_;
  QWidget* hosted_ = nullptr;
};

}  // namespace ondara::app
