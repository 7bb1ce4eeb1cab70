#pragma once
// The root view of the main window. It holds the window behind the start-up welcome screen until
// the engine runs, its warm-up is done and two seconds have passed (unless the application was
// launched in the background), then shows the workbench: sidebar, workspace column, player bar,
// the notice and engine-error overlays and the sheet presenter. It turns display-state errors
// into banners and alerts, raises the missing-model alert and announces an available update.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/content_view/error_panel.hpp"
#include "app/content_view/missing_model_alert.hpp"
#include "app/content_view/modal_presenter.hpp"
#include "app/content_view/voice_design_confirm.hpp"
#include "app/content_view/window_layout.hpp"
#include "app/content_view/workspace_router.hpp"
#include "app/model_library/model_detail_overlay.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/startup_welcome_view.hpp"
#include "app/ui_kit/waveform_geometry.hpp"
#include "core/api/media_edits.hpp"

namespace ondara::app {

class ResidentAppController;

struct ContentViewParts {
  core::AppViewModel* viewModel = nullptr;
  ShellState* shellState = nullptr;
  // The one start-up of the process; the bootstrap awaits it.
  std::function<QCoro::Task<void>()> runStartupIfNeeded;
  core::Clock* clock = &core::systemClock();
  bool launchedInBackground = false;
  ViewModelActions actions;
  AboutOndaraController* aboutController = &AboutOndaraController::shared();
  AppUpdateController* updateController = &AppUpdateController::shared();

  // The parts of the shared runtime.
  static ContentViewParts of(ResidentAppController& runtime);
};

// The error part of a display state, compared as a whole.
struct ErrorStateDigest {
  std::optional<QString> message;
  std::optional<QString> code;
  std::optional<QString> suggestion;
  std::optional<QString> presentationID;

  static ErrorStateDigest of(const core::SidecarDisplayState& state);
  bool operator==(const ErrorStateDigest&) const = default;
};

// The removed silences of `operations`, sorted and merged (ranges at most 1 ms apart join).
QList<SecondsRange> waveformAppliedHighlightRanges(
    const QList<core::MediaEditOperationBody>& operations);
// Each selected range intersected with each applied range, kept when not empty.
QList<SecondsRange> waveformSelectedAppliedHighlightRanges(const QList<SecondsRange>& selected,
                                                           const QList<SecondsRange>& applied);
// The player bar's three highlight lists from the transcription draft: all empty unless the
// player plays the transcription workspace's recording (`playbackPath` is its path).
PlayerBarHighlightRanges playerBarHighlightRanges(const core::SidecarDisplayState& state,
                                                  const TranscribeWorkspaceDraftStore& store,
                                                  const std::optional<QString>& playbackPath);

class ContentView final : public QWidget {
  Q_OBJECT

 public:
  explicit ContentView(ContentViewParts parts, QWidget* parent = nullptr);
  explicit ContentView(ResidentAppController& runtime, QWidget* parent = nullptr);
  ~ContentView() override;

  bool startupWelcomeDismissed() const { return startupWelcomeDismissed_; }
  bool startupWelcomeMinimumDurationComplete() const { return minimumDurationComplete_; }
  StartupWelcomeView& welcome() const { return *welcome_; }
  WorkspaceRouter& router() const { return *router_; }
  WorkspaceColumn& workspaceColumn() const { return *column_; }
  PlayerBarView& playerBar() const { return *playerBar_; }
  TranscribeWorkspaceDraftStore& transcribeDraftStore() { return transcribeDraftStore_; }
  GlobalModalPresenter& presenter() const { return *presenter_; }
  MissingModelAlertPresenter& missingModelAlerts() { return missingModelAlerts_; }
  NewVoiceWorkflowOpener& newVoiceWorkflows() const { return *newVoiceWorkflows_; }
  // The shown error banner and notice (null when none).
  SidecarErrorView* errorBannerView() const { return errorBanner_; }
  OndaraAppNoticeBanner* noticeBanner() const { return notice_; }
  const std::optional<QString>& modelLibraryDetailEntryID() const {
    return modelLibraryDetailEntryID_;
  }
  void setModelLibraryDetailEntryID(std::optional<QString> id);

  // The welcome screen's actions.
  void continueToLocalEngineSettings();
  void retrySidecarStart();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The welcome screen, the workbench and the sheet presenter.
  void buildContent();
  QWidget* buildWorkbench();
  // Another interface language: the menus and the workspace language defaults follow at once,
  // the content is built anew in it (its pages, overlays and sheets start afresh).
  void languageChanged();
  void rebuildContent();
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> runWelcomeTimer();
  QCoro::Task<void> runAuditRetention();
  void dismissStartupWelcomeIfReady();
  void startupWelcomeDidDismiss();
  void refreshWelcome();
  void presentUpdateNoticeIfNeeded();
  void displayStateChanged(const core::SidecarDisplayState& state);
  void handleErrorDigest(const ErrorStateDigest& digest);
  void selectedModuleChanged(ProductShellModule module);
  // A new banner comes in from beside its place with the shell state's animation; its exiting
  // copy slides away to the right and fades.
  void showErrorBanner(const std::optional<OndaraAppErrorBanner>& banner,
                       const ShellAnimation& animation);
  // The place of the banner's host: the banner 340 wide at the bottom-right corner, 420 points
  // further right while it exits.
  QRect errorBannerHostGeometry() const;
  // A plain widget over the window holding `content` with `room` around it for its shadow; the
  // host is what moves and fades, so the content keeps its shadow.
  QWidget* shadowRoomHost(QWidget& content, const QMargins& room, const QString& name);
  // A new notice moves in from the top edge and fades in, a replaced or cleared one leaves the
  // same way, both with the shell state's animation.
  void showNotice(const std::optional<OndaraAppNotice>& notice, const ShellAnimation& animation);
  // The place of the banner's host: the banner at its own size, centred, 52 points from the top.
  QRect noticeHostGeometry() const;
  void placeOverlays();
  // Shows the detail card of modelLibraryDetailEntryID while the catalogue lists that entry.
  void syncModelLibraryDetail();

  ContentViewParts parts_;
  TranscribeWorkspaceDraftStore transcribeDraftStore_;
  bool didBootstrap_ = false;
  bool minimumDurationComplete_ = false;
  bool startupWelcomeDismissed_ = false;
  std::optional<QString> modelLibraryDetailEntryID_;
  QPointer<ModelLibraryDetailOverlay> modelLibraryDetail_;
  std::optional<QString> presentedUpdateNoticeVersion_;
  std::optional<ErrorStateDigest> lastDigest_;
  MissingModelAlertPresenter missingModelAlerts_;

  QStackedLayout* pages_;
  StartupWelcomeView* welcome_;
  QWidget* workbench_ = nullptr;
  bool rebuildPending_ = false;
  // The root view's fields the router holds, kept across a rebuild.
  WorkspaceRouter::KeptState keptRouterState_;
  WorkspaceRouter* router_ = nullptr;
  WorkspaceColumn* column_;
  PlayerBarView* playerBar_ = nullptr;
  GlobalModalPresenter* presenter_;
  NewVoiceWorkflowOpener* newVoiceWorkflows_;
  QPointer<SidecarErrorView> errorBanner_;
  QPointer<QWidget> errorBannerHost_;
  QPointer<OndaraAppNoticeBanner> notice_;
  QPointer<QWidget> noticeHost_;
};

}  // namespace ondara::app
