#pragma once
// The workspace column of the main window: the top bar row and the content row (the workspace
// area with the leftover-engine banner, the workspace stack and the floating export bar, and the
// speech inspector beside it), with the paddings of each module group.

#include <QPointer>
#include <QWidget>

#include "app/content_view/error_panel.hpp"
#include "app/content_view/workspace_router.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/top_bar.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace ondara::app {

// voiceSwap, transcribe, history, models, voices, agentAPI and settings.
bool isWideGroupModule(ProductShellModule module);

struct WorkspaceColumnPaddings {
  int topBarTrailing = 20;
  int contentTrailing = 20;
  bool operator==(const WorkspaceColumnPaddings&) const = default;
};
WorkspaceColumnPaddings workspaceColumnPaddings(ProductShellModule module,
                                                bool showsSpeechInspector);

class WorkspaceColumn final : public QWidget {
  Q_OBJECT

 public:
  WorkspaceColumn(core::AppViewModel& viewModel, ShellState& shellState, WorkspaceRouter& router,
                  TranscribeWorkspaceDraftStore& draftStore, AppTheme theme,
                  QWidget* parent = nullptr);

  WorkspaceTopBar& topBar() const { return *topBar_; }
  ResidualSidecarBanner& residualBanner() const { return *residualBanner_; }
  // Present only while the inspector is shown.
  InspectorView* inspector() const { return inspector_; }
  TranscribeFloatingExportBar* exportBar() const { return exportBar_; }
  WorkspaceColumnPaddings paddings() const { return paddings_; }

 private:
  void relayout();

  core::AppViewModel& viewModel_;
  ShellState& shellState_;
  WorkspaceRouter& router_;
  TranscribeWorkspaceDraftStore& draftStore_;
  WorkspaceTopBar* topBar_;
  QHBoxLayout* topRow_;
  QHBoxLayout* contentRow_;
  QVBoxLayout* area_;
  ResidualSidecarBanner* residualBanner_;
  QPointer<InspectorView> inspector_;
  QPointer<TranscribeFloatingExportBar> exportBar_;
  WorkspaceColumnPaddings paddings_;
  bool exportBarExpanded_ = false;
};

}  // namespace ondara::app
