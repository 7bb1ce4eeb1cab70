#pragma once
// The workspace stack of the main window: one page per module, built the first time the module
// is visited and kept alive while another one is shown (a hidden page keeps its state, takes no
// space and gets no input). Also the root view's workspace rules: the speech mode with the
// one-time collapse of the audiobook settings inspector, the transcription scroll tracking, and
// the shell operations the workspaces call.

#include <QMap>
#include <QPointer>
#include <QStackedWidget>
#include <optional>

#include "app/content_view/view_model_reads.hpp"
#include "app/shell/shell_state.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class WorkspaceRouter final : public QStackedWidget {
  Q_OBJECT

 public:
  struct Parts {
    core::AppViewModel* viewModel = nullptr;
    ShellState* shellState = nullptr;
    TranscribeWorkspaceDraftStore* draftStore = nullptr;
    core::Clock* clock = &core::systemClock();
    ViewModelActions actions;
    // The root view's two new-voice openers (they may ask first).
    std::function<void()> openNewVoiceDesign;
    std::function<void()> openNewVoiceClone;
    std::function<void(const QString& entryID)> openModelLibraryDetail;
  };

  // What the root view keeps of the router when it builds its content anew.
  struct KeptState {
    SpeechMode speechMode = SpeechMode::single;
    std::optional<SpeechMode> speechModeOverride;
    bool audiobookInspectorCollapsed = false;
    bool hasPerformedAudiobookAutoCollapse = false;
    // When the pending automatic collapse falls due; none when none is pending.
    std::optional<core::Clock::TimePoint> autoCollapseDeadline;
  };

  explicit WorkspaceRouter(Parts parts, QWidget* parent = nullptr);
  WorkspaceRouter(Parts parts, QWidget* parent, const KeptState& kept);
  KeptState keptState() const;

  // The page of `module`; null until the module was visited.
  WorkspacePage* page(ProductShellModule module) const { return pages_.value(module); }

  // Derived values of the root view.
  bool isSpeechAudiobookMode() const;
  std::optional<QString> speechHistorySourceMode() const;
  bool showsSpeechInspector() const;
  bool showsTranscribeFloatingExportBar() const;
  bool audiobookSettingsInspectorCollapsed() const { return audiobookInspectorCollapsed_; }
  // True while the change announced comes from folding or unfolding the audiobook settings
  // inspector (the automatic collapse or the user's toggle), which moves along a spring.
  bool inspectorChangeAnimates() const { return inspectorChangeAnimates_; }
  SpeechMode currentSpeechWorkspaceMode() const { return currentSpeechMode_; }
  bool transcribeScrollIsAtBottom() const { return transcribeScrollIsAtBottom_; }

  // Shell operations.
  void selectModule(ProductShellModule module);
  void openSettings(OndaraSettingsSection section);
  void openLocalEngineSettings() { openSettings(OndaraSettingsSection::localEngine); }
  void openSpeechFromHistory();
  void useVoiceInSpeech(const QString& voiceAssetID);
  void openVoiceSwapModelLibrary();
  void copyToPasteboard(const QString& text);
  void speechModeDidChange(SpeechMode mode);
  void toggleAudiobookSettingsInspector();
  // The end marker's maximum y against the viewport height (points).
  void transcribeScrollPositionChanged(double maxY, double viewportHeight);

  // The actions every workspace is given.
  WorkspaceActions workspaceActions();
  // Those actions as the workspace of `module` gets them.
  WorkspaceActions actionsFor(ProductShellModule module);

 Q_SIGNALS:
  // One of the derived values above may have changed.
  void layoutInputsChanged();

 private:
  void sync();
  // The transcription workspace inside a scroller whose end is tracked.
  QWidget* trackedScroller(WorkspacePage* page);
  void scheduleAudiobookSettingsAutoCollapse();
  void startAutoCollapse(core::Clock::TimePoint deadline);
  QCoro::Task<void> collapseAt(core::Clock::TimePoint deadline, core::CancelToken token);
  // Sets the flag and tells the speech workspace, whose mode bar shows it.
  void setAudiobookInspectorCollapsed(bool collapsed);

  Parts parts_;
  QMap<ProductShellModule, WorkspacePage*> pages_;
  SpeechMode currentSpeechMode_ = SpeechMode::single;
  std::optional<SpeechMode> speechWorkspaceModeOverride_;
  bool audiobookInspectorCollapsed_ = false;
  bool inspectorChangeAnimates_ = false;
  bool hasPerformedAudiobookAutoCollapse_ = false;
  bool transcribeScrollIsAtBottom_ = true;
  core::TaskHolder autoCollapseTask_;
  std::optional<core::Clock::TimePoint> autoCollapseDeadline_;
  QPointer<QWidget> transcribeScroller_;
};

}  // namespace ondara::app
