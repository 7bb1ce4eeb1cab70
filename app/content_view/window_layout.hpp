#pragma once
// The workspace column of the main window: the top bar row and the content row (the workspace
// area with the leftover-engine banner and the workspace stack, the floating export bar over its
// bottom edge, and the speech inspector beside it), with the paddings of each module group.

#include <QPointer>
#include <QWidget>

#include "app/content_view/error_panel.hpp"
#include "app/content_view/workspace_router.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/top_bar.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace ondara::app {

class AppUpdateController;

// voiceSwap, transcribe, history, models, voices, agentAPI and settings.
bool isWideGroupModule(ProductShellModule module);

struct WorkspaceColumnPaddings {
  int topBarTrailing = 20;
  int contentTrailing = 20;
  bool operator==(const WorkspaceColumnPaddings&) const = default;
};
WorkspaceColumnPaddings workspaceColumnPaddings(ProductShellModule module,
                                                bool showsSpeechInspector);

// The top bar's update button: shown while a website build has a downloadable update, disabled
// while no check can run; a click starts a user check.
QWidget* topBarUpdateButton(AppUpdateController& updates, QWidget* parent);

class WorkspaceColumn final : public QWidget {
  Q_OBJECT

 public:
  // `updates` (none in some tests) gives the top bar its update button.
  WorkspaceColumn(core::AppViewModel& viewModel, ShellState& shellState, WorkspaceRouter& router,
                  TranscribeWorkspaceDraftStore& draftStore, AppUpdateController* updates,
                  QWidget* parent = nullptr);

  WorkspaceTopBar& topBar() const { return *topBar_; }
  ResidualSidecarBanner& residualBanner() const { return *residualBanner_; }
  // Present only while the inspector is shown.
  InspectorView* inspector() const { return inspector_; }
  TranscribeFloatingExportBar* exportBar() const { return exportBar_; }
  WorkspaceColumnPaddings paddings() const { return paddings_; }
  // The workspace area: the leftover-engine banner over the workspace stack.
  QWidget& workspaceArea() const { return *area_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  // The export bar's place: its own size, centred 22 points from the area's sides, 12 points
  // above its bottom edge.
  QRect exportBarGeometry() const;
  // `rect` moved down so that its top lies on the area's bottom edge.
  QRect belowArea(const QRect& rect) const;
  void placeExportBar();

  core::AppViewModel& viewModel_;
  ShellState& shellState_;
  WorkspaceRouter& router_;
  TranscribeWorkspaceDraftStore& draftStore_;
  WorkspaceTopBar* topBar_;
  QHBoxLayout* topRow_;
  QHBoxLayout* contentRow_;
  QWidget* area_;
  ResidualSidecarBanner* residualBanner_;
  QPointer<InspectorView> inspector_;
  QPointer<TranscribeFloatingExportBar> exportBar_;
  WorkspaceColumnPaddings paddings_;
};

}  // namespace ondara::app
