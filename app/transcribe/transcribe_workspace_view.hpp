#pragma once
// The transcription workspace: the setup bar (source, model, language, transcribe button) over
// the panels (transcript card, media preview, timeline, review). It keeps its own screen state,
// reacts to the view model's and the draft store's changes by comparing what it saw last, presents
// the model chooser, the confirmations and the clip sheet, and flushes the edit draft when the
// window leaves the active state.

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/transcribe/logic/clip_modification.hpp"
#include "app/transcribe/logic/setup_rules.hpp"
#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/logic/transcribe_workspace_state.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "app/ui_kit/workspace_actions.hpp"
#include "app/ui_kit/workspace_page.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

class QDialog;

namespace ondara::core {
class ModelLibraryWorkspaceModel;
class TranscriptionWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class TranscribeWorkspaceDraftStore;
class TranscriptionSetupBar;
class ImportMediaButton;
class SelectedMediaRow;
class TranscriptionModelColumn;
class TranscriptionLanguageChooser;
class TranscribeButton;
class TranscribeWorkspacePanels;
class ModelChooserSheet;
class TranscriptClipModificationSheet;
class TranscriptReviewPanel;

class TranscribeWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  using LanguageOption = TranscribeLanguageOption;

  TranscribeWorkspaceView(core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore,
                          WorkspaceActions actions, QWidget* parent = nullptr);
  ~TranscribeWorkspaceView() override;

  TranscribeWorkspaceDraftStore& draftStore() const { return draftStore_; }
  TranscriptDraftPersistenceModel& draftPersistence() const { return *draftPersistence_; }
  const WorkspaceActions& actions() const { return actions_; }
  // The screen's own state; sub-views and tests read and write it, then call refresh().
  TranscribeWorkspaceState& screenState() { return screen_; }
  const TranscribeWorkspaceState& screenState() const { return screen_; }
  // Redraws every piece from the display state and the screen state.
  void refresh();

  // -- Derived values
  QList<LanguageOption> languageOptions() const;
  LanguageOption selectedLanguageOption() const;
  bool isEditSuggestionAnalysisDisabled() const;
  QString editSuggestionAnalysisHelp() const;
  bool isSilenceDetectionDisabled() const;
  QString silenceDetectionHelp() const;
  std::optional<QString> currentTranscriptKey() const;
  // The restored draft belongs to the transcript on screen.
  bool showsDraftRestoredBadge() const;
  std::optional<int> timingUnitsProgressPercent(const QDateTime& at) const;
  int removedTimelineRowCount() const;
  int timelineRemovalSpanCount() const;
  std::optional<int> transcriptionProgressPercent(const QDateTime& at) const;
  double smoothedTranscriptionProgress(const QDateTime& at) const;
  double smoothedTimingUnitsProgress(const QDateTime& at) const;
  double transcriptionProgressTarget(double progress) const;
  double timingUnitsProgressTarget(double progress) const;
  TranscriptSilenceSettings silenceSettings() const;

  // -- Workspace members the rest of the workspace builds on
  // The timeline rules over the draft store and the screen's timeline state; one for the
  // screen's lifetime, the panels draw from it.
  TimelineModel& timelineModel() const { return *timeline_; }
  bool hasPendingDraftRemovals() const;
  void syncWorkspaceWithCurrentTranscript();
  void openTranscriptSearch();
  void applyTranscriptPanelHeight(double height);
  void updateSilencePreviewForSelectedSuggestion();
  // A timeline row's modify action: the sheet opens in text mode for a hand-rewritten row, else
  // in the mode of the row's draft, else regenerate; the highlight and the selection go.
  void openClipModification(const core::TranscriptSegment& segment);
  // A timeline row's preview of its regenerate or re-record draft: the clip is repaired and
  // played; the answer updates the draft given (as at the click).
  void previewClipModification(const core::TranscriptSegment& segment,
                               const TranscriptClipModificationDraft& draft);

  // -- Actions of the setup bar
  bool isTranscribeButtonEnabled() const;
  void transcribeButtonTapped();
  void requestClearTranscriptionSource();
  void clearTranscriptionSource();
  void confirmRetranscribe();
  bool canInstallRuntime() const;
  bool hasActiveInstallJob() const;
  void modelCardTapped();
  void installRuntimeTapped();
  QString modelStatusText() const;
  std::optional<QString> selectedVariantLabel() const;

  // Sheets and confirmations.
  void setShowingModelChooser(bool showing);
  void setShowingClearTranscriptionSourceConfirmation(bool showing);
  void setShowingRetranscribeConfirmation(bool showing);
  void setPendingTimelineEditConfirmationSegmentID(std::optional<qint64> id);
  void setPresentedClipModificationSegmentID(std::optional<qint64> id);
  void setSelectedSuggestionID(std::optional<QString> id);
  QDialog* presentedSheet(const QString& objectName) const;
  ModelChooserSheet* modelChooser() const;
  TranscriptClipModificationSheet* clipModificationSheet() const;

  // The pieces, for the window and its tests.
  TranscriptionSetupBar* setupBar() const { return setupBar_; }
  TranscribeButton* transcribeButton() const { return transcribeButton_; }
  ImportMediaButton* importButton() const { return importButton_; }
  SelectedMediaRow* selectedMediaRow() const { return selectedRow_; }
  TranscriptionModelColumn* modelColumn() const { return modelColumn_; }
  TranscriptionLanguageChooser* languageChooser() const { return languageChooser_; }
  TranscribeWorkspacePanels* panels() const { return panels_; }
  TranscriptReviewPanel* reviewPanel() const { return reviewPanel_; }

  // Starts a flush of the edit draft (the window left the active state). Never started from the
  // application's quit notification: the event loop ends there before the save could finish.
  void flushDraftOnExit();

 protected:
  bool event(QEvent* event) override;
  // White at 0.22 under everything in the light appearance, nothing in the dark one.
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Seen;
  Seen seenNow() const;
  void stateDidChange();
  void draftDidChange();
  void restoredDraftKeyDidChange();
  void resetPreviewIfNeeded();
  void normalizeStoredLanguage();
  void refreshSourceDurations();
  void refreshPercentage();
  void closeSearch();
  void searchStateDidChange();
  TimelineActions timelineActions();
  QDialog* makeConfirmation(const QString& objectName, int maxHeight, QWidget* content,
                            std::function<void()> dismissed);
  QWidget* clearSourceConfirmationCard(QWidget* parent);
  QWidget* retranscribeConfirmationCard(QWidget* parent);
  QWidget* timelineEditConfirmationCard(QWidget* parent);
  void syncSheets();

  const core::SidecarDisplayState& displayState() const;

  core::AppViewModelBase& shared_;
  core::ModelLibraryWorkspaceModel& models_;
  core::TranscriptionWorkspaceModel& transcription_;
  TranscribeWorkspaceDraftStore& draftStore_;
  WorkspaceActions actions_;
  std::unique_ptr<TranscriptDraftPersistenceModel> draftPersistence_;
  TranscribeWorkspaceState screen_;
  std::unique_ptr<Seen> seen_;
  std::unique_ptr<TimelineModel> timeline_;
  std::unique_ptr<ClipModificationRows> clipRows_;

  TranscriptionSetupBar* setupBar_ = nullptr;
  ImportMediaButton* importButton_ = nullptr;
  SelectedMediaRow* selectedRow_ = nullptr;
  TranscriptionModelColumn* modelColumn_ = nullptr;
  TranscriptionLanguageChooser* languageChooser_ = nullptr;
  TranscribeButton* transcribeButton_ = nullptr;
  TranscribeWorkspacePanels* panels_ = nullptr;
  TranscriptReviewPanel* reviewPanel_ = nullptr;
  QTimer percentTimer_;
  // Follows the application's focus into and out of the search field; cut before the members go.
  QMetaObject::Connection searchFocusConnection_;

  QPointer<ModelChooserSheet> modelChooser_;
  QPointer<QDialog> clearConfirmation_;
  QPointer<QDialog> retranscribeConfirmation_;
  QPointer<QDialog> timelineEditConfirmation_;
  QPointer<QDialog> clipSheet_;

  // Playable lengths of the source and of the transcript's media, probed off the main thread;
  // the projection uses the last known value.
  std::optional<QUrl> probedSourceURL_;
  std::optional<double> sourceDurationSeconds_;
  std::optional<QUrl> probedTranscriptURL_;
  std::optional<double> transcriptMediaDurationSeconds_;
};

}  // namespace ondara::app
