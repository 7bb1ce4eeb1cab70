/*
 * Runs the transcription screen: it builds the setup bar, the panel rows and the review panel, and
 * turns taps and shortcuts into calls on the models. The view model holds the run and its source,
 * draftStore_ the edits, and screen_ the view's own state, whose timeline part is shared with the
 * timeline model, the panels and the review panel. Changes arrive through stateDidChange() and
 * draftDidChange(), which compare a new snapshot with the previous one and react to the
 * differences. refresh() redraws the screen; a timer calls the smaller refreshPercentage() while a
 * job runs.
 */
#include "app/transcribe/transcribe_workspace_view.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcription_progress.hpp"
#include "app/transcribe/model_card.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_workspace_panels.hpp"
#include "app/transcribe/transcript_clip_modification_sheet.hpp"
#include "app/transcribe/transcript_review_panel.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

QDateTime now() { return QDateTime::currentDateTimeUtc(); }

// The result points into the transcript's own segment list, so it is good only until that
// transcript is replaced. It is null without a transcript or when no segment has the id.
const core::TranscriptSegment* segmentWithID(
    const std::optional<core::TranscriptResult>& transcript, qint64 id) {
  if (!transcript) return nullptr;
  for (const auto& candidate : transcript->segments) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

}  // namespace

// The values whose changes the screen reacts to.
struct TranscribeWorkspaceView::Seen {
  // Empty while there is no transcript; a change resynchronises the workspace and closes the
  // search.
  std::optional<QString> transcriptKey;
  bool isTranscribing = false;
  std::optional<double> transcriptionJobProgress;
  bool isPreparingTimingUnits = false;
  std::optional<double> timingUnitsProgress;
  std::optional<QUrl> sourceURL;
  std::optional<QUrl> transcriptMediaURL;
  // What the stored language is normalised against.
  std::optional<core::ModelLibraryEntry> libraryModel;
  QString transcriptionLanguage;
  // The five draft numbers.
  int timedRemovalCount = 0;
  // These are counts rather than contents, so comparing two snapshots stays cheap however many
  // edits the draft holds.
  int mediaRemovalUnitCount = 0;
  int manuallyEditedCount = 0;
  int removedRowCount = 0;
  int removalSpanCount = 0;
};

// The order of construction matters: the setup bar takes the controls made before it, the panels
// take the timeline model, and the review panel is placed into the panels. The first snapshot, the
// draft sync and the first refresh() come last, when all of these exist.
TranscribeWorkspaceView::TranscribeWorkspaceView(core::AppViewModel& viewModel,
                                                 TranscribeWorkspaceDraftStore& draftStore,
                                                 WorkspaceActions actions, QWidget* parent)
    : WorkspacePage(viewModel, WorkspacePage::WithoutDraft{}, parent),
      shared_(core::viewModelPart<core::AppViewModelBase>(viewModel)),
      models_(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      transcription_(core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel)),
      draftStore_(draftStore),
      actions_(std::move(actions)),
      draftPersistence_(TranscriptDraftPersistenceModel::live(viewModel, draftStore)),
      seen_(std::make_unique<Seen>()) {
  setObjectName(QStringLiteral("transcribe.workspace"));

  // Both callbacks read members through `this` when they run, so the hover callback can name
  // importButton_ although that member is assigned only after the constructor call returns.
  importButton_ = new ImportMediaButton(
      [this] { transcription_.chooseMediaForTranscription(); },
      [this](bool inside) {
        // Leaving clears the hover in any case, while entering counts only when no run is going.
        // stateDidChange() clears the flag when a run starts under a resting pointer.
        screen_.isImportCardHovered = inside && !displayState().isTranscribing;
        importButton_->setHighlighted(screen_.isImportCardHovered);
      });
  selectedRow_ =
      new SelectedMediaRow([this] { transcription_.toggleSelectedTranscriptionAudioPreview(); },
                           [this] { requestClearTranscriptionSource(); });
  modelColumn_ = new TranscriptionModelColumn(
      {[this] { modelCardTapped(); }, [this] { installRuntimeTapped(); },
       [this](bool inside) {
         // Same rule as the import card, with one more case: a model whose runtime can still be
         // installed gets no hover. The column takes its values as one set, so the change is drawn
         // by refresh().
         screen_.isModelCardHovered =
             inside && !displayState().isTranscribing && !canInstallRuntime();
         refresh();
       }});
  languageChooser_ = new TranscriptionLanguageChooser(
      [this](const QString& code) { transcription_.setTranscriptionLanguage(code); });
  transcribeButton_ = new TranscribeButton([this] { transcribeButtonTapped(); });
  setupBar_ = new TranscriptionSetupBar(importButton_, selectedRow_, modelColumn_, languageChooser_,
                                        transcribeButton_, this);
  // The model gets screen_.timeline itself, so what this screen writes there, such as the selected
  // preview, is what the timeline works with.
  timeline_ = std::make_unique<TimelineModel>(draftStore_, screen_.timeline, displayState(),
                                              timelineActions());
  clipRows_ = std::make_unique<ClipModificationRows>(*timeline_, draftStore_, screen_.timeline,
                                                     displayState());
  panels_ = new TranscribeWorkspacePanels(
      *timeline_, draftStore_, displayState(), screen_.timeline,
      [this](const QString& message) {
        // The callback may be unset, and calling an empty std::function would throw.
        if (actions_.presentNotice)
          actions_.presentNotice(message, OndaraAppNotice::Style::success, 1.0);
      },
      this);
  panels_->setTimelineHeightObserver(
      [this](int height) { applyTranscriptPanelHeight(double(height)); });
  auto& card = panels_->transcriptCard();
  // The screen registers Find for the whole window further down. When two active shortcuts share a
  // key, Qt reports the press as ambiguous and sends neither one's activated signal.
  card.setFindShortcutEnabled(false);
  connect(&card, &TranscriptCard::searchStateChanged, this, [this] { searchStateDidChange(); });
  // The signal carries only an id, so the segment is looked up in the current transcript; an id
  // that is no longer there opens nothing.
  connect(&panels_->timelineCard(), &TimelineCard::clipModificationRequested, this,
          [this](qint64 id) {
            if (const auto* segment = segmentWithID(displayState().lastTranscript, id))
              openClipModification(*segment);
          });
  connect(
      &panels_->timelineCard(), &TimelineCard::clipModificationPreviewRequested, this,
      [this](const core::TranscriptSegment& segment, const TranscriptClipModificationDraft& draft) {
        previewClipModification(segment, draft);
      });
  connect(&panels_->timelineCard(), &TimelineCard::tipHoveringChanged, this,
          [this](bool hovering) { screen_.isTimelineTipHovering = hovering; });
  reviewPanel_ =
      new TranscriptReviewPanel(viewModel, *timeline_, draftStore_, screen_.timeline,
                                screen_.transcriptReviewTab, core::UserDefaults::standard());
  panels_->setReviewContent(reviewPanel_);
  // The panel changed the highlight or the selection: the timeline follows.
  connect(reviewPanel_, &TranscriptReviewPanel::viewStateChanged, this, [this] { refresh(); });
  // The preview pane: selection in the screen's timeline state, requests from the view model.
  auto& pane = panels_->previewPane();
  pane.setClock(shared_.clock());
  // The pane reads and writes the same field that clearTranscriptionSource() and
  // resetPreviewIfNeeded() set to "source", so there is one selection and no copy to keep in step.
  pane.setSelectionBinding(
      [this] { return screen_.timeline.selectedMediaPreviewID; },
      [this](const QString& id) { screen_.timeline.selectedMediaPreviewID = id; });
  pane.setRequestBinding([this] { return shared_.transcribeMediaPreviewPlaybackRequest(); },
                         [this](const std::optional<MediaPreviewPaneModel::Request>& request) {
                           shared_.setTranscribeMediaPreviewPlaybackRequest(request);
                         });
  // The pane is the context object, so Qt drops the connection when the pane is destroyed and the
  // captured reference is not used after that.
  connect(&shared_, &core::AppViewModelBase::transcribeMediaPreviewPlaybackRequestChanged, &pane,
          [&pane] { pane.playbackRequestChanged(); });

  auto& column = body();
  column.setSpacing(14);
  column.addWidget(setupBar_);
  // No scroll area of its own: the window's scroller (overlay bars, its end tracked for the
  // export bar) scrolls the whole screen.
  column.addWidget(panels_);
  column.addStretch(1);

  // Anywhere in the window while the screen is shown (a hidden screen's shortcut does not fire).
  auto* search = new QShortcut(QKeySequence::Find, this);
  search->setContext(Qt::WindowShortcut);
  connect(search, &QShortcut::activated, this, [this] { openTranscriptSearch(); });

  // The smoothed percentage depends on the time as well as on the reported progress, so it has to
  // be redrawn between state changes, here four times a second. stateDidChange() starts and stops
  // the timer with the jobs.
  percentTimer_.setInterval(250);
  connect(&percentTimer_, &QTimer::timeout, this, [this] { refreshPercentage(); });

  connect(&shared_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  // Playback starts and stops change only the play button of the source row, so just that row is
  // redrawn. Without a source there is no row to fill.
  const auto redrawPlayButton = [this] {
    if (const auto& url = displayState().selectedTranscriptionSourceURL)
      selectedRow_->setValues(*url, displayState().isTranscribing,
                              transcription_.isPreviewingSelectedTranscriptionAudio());
  };
  connect(&shared_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          redrawPlayButton);
  connect(&shared_.playbackSession(), &core::PlaybackSessionModel::currentPlaybackSourceChanged,
          this, redrawPlayButton);
  connect(&draftStore_, &TranscribeWorkspaceDraftStore::changed, this,
          [this] { draftDidChange(); });
  connect(draftPersistence_.get(),
          &TranscriptDraftPersistenceModel::restoredDraftTranscriptKeyChanged, this,
          [this] { restoredDraftKeyDidChange(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // The flag mirrors the search field's keyboard focus, however it came or went.
  searchFocusConnection_ =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is the widget that gains the focus and hides the function of that name here. It is
        // null when the focus leaves the application, which makes the flag false.
        screen_.transcriptSearchFieldFocused = now == &panels_->transcriptCard().searchField();
      });
  // The draft is flushed when the application stops being the active one.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    // Any state but active counts, so hiding or suspending the application flushes as well as
    // switching away from it.
    if (s != Qt::ApplicationActive) flushDraftOnExit();
  });

  // Shown: bring the draft in line with the transcript on screen.
  *seen_ = seenNow();
  syncWorkspaceWithCurrentTranscript();
  normalizeStoredLanguage();
  refreshSourceDurations();
  // A run already going keeps the smoothing's initial state until its next progress step.
  if (displayState().isTranscribing) percentTimer_.start();
  refresh();
}

// The child widgets are destroyed by the base destructor, after this class's members are gone but
// before QObject drops its connections. A focus change during that time would run the handler on a
// destroyed screen_, so the connection is cut first.
TranscribeWorkspaceView::~TranscribeWorkspaceView() { disconnect(searchFocusConnection_); }

const core::SidecarDisplayState& TranscribeWorkspaceView::displayState() const {
  return shared_.state();
}

// -- Derived values

QList<TranscribeWorkspaceView::LanguageOption> TranscribeWorkspaceView::languageOptions() const {
  return transcribeLanguageOptions(models_.selectedTranscriptionLibraryModel());
}

TranscribeWorkspaceView::LanguageOption TranscribeWorkspaceView::selectedLanguageOption() const {
  // Drawing only reads; the stored value is normalised in normalizeStoredLanguage().
  return app::selectedLanguageOption(languageOptions(), displayState().transcriptionLanguage)
      .option;
}

namespace {
// The values are positional: a row is being edited, the analysis in question is running, a
// transcription is running, a transcript exists. `silence` only chooses which of the two analysis
// flags fills the second place.
ReviewActionInputs reviewInputs(const TranscribeWorkspaceState& screen,
                                const core::SidecarDisplayState& state, bool silence) {
  return {screen.timeline.editingTimelineSegmentID.has_value(),
          silence ? state.isAnalyzingTranscriptSilence : state.isAnalyzingTranscriptEdits,
          state.isTranscribing, state.lastTranscript.has_value()};
}
}  // namespace

// Disabled exactly when there is a help key that says why. The help text below is made from the
// same inputs, so the button and its explanation cannot disagree.
bool TranscribeWorkspaceView::isEditSuggestionAnalysisDisabled() const {
  return editSuggestionAnalysisHelpKey(reviewInputs(screen_, displayState(), false)).has_value();
}

// Empty while the action is available.
QString TranscribeWorkspaceView::editSuggestionAnalysisHelp() const {
  const auto key = editSuggestionAnalysisHelpKey(reviewInputs(screen_, displayState(), false));
  return key ? localizedString(*key) : QString();
}

bool TranscribeWorkspaceView::isSilenceDetectionDisabled() const {
  return silenceDetectionHelpKey(reviewInputs(screen_, displayState(), true)).has_value();
}

QString TranscribeWorkspaceView::silenceDetectionHelp() const {
  const auto key = silenceDetectionHelpKey(reviewInputs(screen_, displayState(), true));
  return key ? localizedString(*key) : QString();
}

// Both keys must be present before they are compared: two empty optionals are equal, and would
// show the badge with no transcript on screen.
bool TranscribeWorkspaceView::showsDraftRestoredBadge() const {
  const auto& restored = draftPersistence_->restoredDraftTranscriptKey();
  const auto current = currentTranscriptKey();
  return restored && current && *restored == *current;
}

// The caller passes the moment, so several values drawn together can be worked out for the same
// instant.
std::optional<int> TranscribeWorkspaceView::timingUnitsProgressPercent(const QDateTime& at) const {
  return progressPercent(screen_.transcriptTimingUnitsProgressSmoothing,
                         displayState().isPreparingTranscriptTimingUnits,
                         displayState().transcriptTimingUnitsProgress, at);
}

std::optional<QString> TranscribeWorkspaceView::currentTranscriptKey() const {
  if (!displayState().lastTranscript) return std::nullopt;
  return TimelineModel::transcriptKey(*displayState().lastTranscript);
}

// The lambdas outlive this call. Those that capture `transcription` refer to the model behind the
// local reference, not to the local name, and the others reach draftPersistence_ through the
// screen, which owns the timeline model that holds them.
TimelineActions TranscribeWorkspaceView::timelineActions() {
  auto& transcription = transcription_;
  TimelineActions actions;
  actions.flushPendingSave = [this] { draftPersistence_->flushPendingSave(); };
  actions.syncActiveTranscript = [this](std::optional<QString> jobID, std::optional<QString> key,
                                        bool restores) {
    draftPersistence_->syncActiveTranscript(std::move(jobID), std::move(key), restores);
  };
  actions.restoreSourcePlaybackPreview = [&transcription] {
    transcription.restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  };
  actions.deleteClipRecording = [&transcription](const QUrl& url) {
    transcription.deleteTemporaryTranscriptClipRecording(url);
  };
  actions.playSegment = [&transcription](const core::TranscriptSegment& segment) {
    transcription.playTranscriptionSegment(segment);
  };
  actions.playPreviewSegment = [&transcription](const core::TranscriptSegment& segment,
                                                const QString& title) {
    transcription.playTranscriptionPreviewSegment(segment, title);
  };
  actions.playCutPreview = [&transcription](const core::TranscriptSegment& segment,
                                            const QList<core::MediaEditOperationBody>& operations) {
    transcription.playTranscriptCutLightweightPreview(segment, operations);
  };
  actions.requestMediaPreviewPlayback = [&transcription](const QString& itemID, double start,
                                                         double end,
                                                         std::optional<QString> expectedPath) {
    transcription.requestTranscribeMediaPreviewPlayback(itemID, start, end, {}, expectedPath);
  };
  return actions;
}

// A draft can exist without removing its row, so the flag is counted and not the entries: three
// drafts of which one is removed give 1.
int TranscribeWorkspaceView::removedTimelineRowCount() const {
  int count = 0;
  for (const auto& [id, draft] : draftStore_.timelineDrafts()) count += draft.isRemoved ? 1 : 0;
  return count;
}

// Adds up the spans of the rows rather than counting the rows: one row with two spans and another
// with one give 3.
int TranscribeWorkspaceView::timelineRemovalSpanCount() const {
  qsizetype count = 0;
  for (const auto& [id, spans] : draftStore_.timelineRemovalSpans()) count += spans.size();
  return static_cast<int>(count);
}

// The targets use the lengths the last probe stored rather than reading the file at every
// progress update: a length that libsndfile cannot read is read by an ffprobe process, so
// reading it anew would start one process per update. The probe's cache is keyed by path, size
// and modification time, so a changed file is measured again.
double TranscribeWorkspaceView::transcriptionProgressTarget(double progress) const {
  return projectedProgressTarget(progress, sourceDurationSeconds_);
}

// The probed length of the transcript's media comes first. Until a probe has delivered one, the
// length stored in the transcript stands in, and with neither the projection is given no length.
double TranscribeWorkspaceView::timingUnitsProgressTarget(double progress) const {
  std::optional<double> length = transcriptMediaDurationSeconds_;
  if (!length && displayState().lastTranscript)
    length = displayState().lastTranscript->durationSeconds;
  return projectedProgressTarget(progress, length);
}

// Takes the same smoothing state and job values as transcriptionProgressPercent(), so for the same
// moment both describe the same point of the run.
double TranscribeWorkspaceView::smoothedTranscriptionProgress(const QDateTime& at) const {
  return smoothedProgress(screen_.transcriptionProgressSmoothing, displayState().isTranscribing,
                          displayState().transcriptionJobProgress, at);
}

std::optional<int> TranscribeWorkspaceView::transcriptionProgressPercent(
    const QDateTime& at) const {
  return progressPercent(screen_.transcriptionProgressSmoothing, displayState().isTranscribing,
                         displayState().transcriptionJobProgress, at);
}

double TranscribeWorkspaceView::smoothedTimingUnitsProgress(const QDateTime& at) const {
  return smoothedProgress(screen_.transcriptTimingUnitsProgressSmoothing,
                          displayState().isPreparingTranscriptTimingUnits,
                          displayState().transcriptTimingUnitsProgress, at);
}

// Read from the settings at each call and not cached, so a changed setting counts from the next
// call on.
TranscriptSilenceSettings TranscribeWorkspaceView::silenceSettings() const {
  return readTranscriptSilenceSettings(core::UserDefaults::standard());
}

// -- Workspace members

bool TranscribeWorkspaceView::hasPendingDraftRemovals() const {
  return timeline_->hasPendingDraftRemovals();
}

void TranscribeWorkspaceView::syncWorkspaceWithCurrentTranscript() {
  timelineModel().syncWorkspaceWithCurrentTranscript();
}

// Does nothing without a transcript, so the shortcut cannot open a search over nothing.
void TranscribeWorkspaceView::openTranscriptSearch() {
  if (!displayState().lastTranscript) return;
  panels_->transcriptCard().openTranscriptSearch();
  // Focus on the next turn of the event loop, once the field is shown.
  QTimer::singleShot(0, this, [this] {
    // The search may have been closed again before this turn of the event loop.
    if (!screen_.isTranscriptSearchVisible) return;
    auto& field = panels_->transcriptCard().searchField();
    field.setFocus();
    // Asks the field instead of assuming success, since setFocus() does not give the keyboard
    // focus in a window that is not active.
    screen_.transcriptSearchFieldFocused = field.hasFocus();
  });
}

// Keeps the same floor as the review panel: a reported height of 300 is stored as 520, one of 640
// as it is.
void TranscribeWorkspaceView::applyTranscriptPanelHeight(double height) {
  screen_.transcriptTimelineCardHeight = std::max(height, 520.0);
}

void TranscribeWorkspaceView::updateSilencePreviewForSelectedSuggestion() {
  timelineModel().updateSilencePreviewForSelectedSuggestion();
}

// `presentation` carries the sheet's state in and out: it is filled from the screen, changed by
// clipRows_, and written back. The presented id is set last, so the mode is stored and the rows
// are redrawn by the time the sheet is asked for.
void TranscribeWorkspaceView::openClipModification(const core::TranscriptSegment& segment) {
  ClipSheetPresentation presentation{screen_.presentedClipModificationSegmentID,
                                     screen_.clipModificationSheetMode};
  clipRows_->openClipModification(segment, presentation);
  screen_.clipModificationSheetMode = presentation.mode;
  refresh();
  setPresentedClipModificationSegmentID(presentation.presentedSegmentID);
}

namespace {

// Repairs one row's clip and hands the answer to the screen, unless the screen is gone. A free
// coroutine: nothing of a lambda or of the screen is used after the suspension but `screen`.
QCoro::Task<void> repairRowClip(
    QPointer<TranscribeWorkspaceView> screen, core::AppViewModel* model,
    core::TranscriptSegment segment, TranscriptClipModificationDraft draft,
    ClipRepairRequest request,
    std::function<void(TranscribeWorkspaceView&, const core::TranscriptSegment&,
                       const TranscriptClipModificationDraft&, const ClipRepairRequest&,
                       const std::optional<core::TranscriptClipReplacementPreview>&)>
        deliver) {
  // `request` is a by-value parameter and so lives in the coroutine's frame; the fields passed
  // here stay valid through the wait although the caller has long returned.
  const auto preview = co_await core::viewModelPart<core::TranscriptionWorkspaceModel>(*model)
                           .repairTranscriptClipBySynthesis(
                               request.windowStart, request.windowEnd, request.targetText,
                               request.referenceStart, request.referenceEnd,
                               request.replacementMedia, request.previewSegment, request.cacheKey);
  // The pointer becomes null if the screen was destroyed during the wait, and the answer is then
  // dropped. `segment` and `draft` are the copies taken at the click, not the row as it may look
  // now.
  if (screen) deliver(*screen, segment, draft, request, preview);
}

}  // namespace

void TranscribeWorkspaceView::previewClipModification(
    const core::TranscriptSegment& segment, const TranscriptClipModificationDraft& draft) {
  // No request means there is nothing to synthesise for this draft, and the click ends here.
  auto request = clipRows_->previewRequest(segment, draft);
  if (!request) return;
  startDetached(repairRowClip(
      QPointer<TranscribeWorkspaceView>(this), &viewModel(), segment, draft, std::move(*request),
      [](TranscribeWorkspaceView& view, const core::TranscriptSegment& row,
         const TranscriptClipModificationDraft& clicked, const ClipRepairRequest& asked,
         const std::optional<core::TranscriptClipReplacementPreview>& preview) {
        // The lambda captures nothing and gets the screen as an argument, after the coroutine has
        // checked that it still exists. The clicked draft and the request go along, so the answer
        // arrives with the state it was made for.
        view.clipRows_->adoptPreview(row, clicked, asked, preview);
      }));
}

// -- Setup bar actions

bool TranscribeWorkspaceView::isTranscribeButtonEnabled() const {
  const auto& state = displayState();
  return app::isTranscribeButtonEnabled(state.phase,
                                        state.selectedTranscriptionSourceURL.has_value(),
                                        transcription_.selectedTranscriptionModelEffectiveStatus());
}

void TranscribeWorkspaceView::transcribeButtonTapped() {
  // Checked again here, so the rule holds whatever way the call comes in and not only through the
  // enabled button.
  if (!isTranscribeButtonEnabled()) return;
  // A running job is tested before the transcript, because a new run can go on while an earlier
  // transcript is still there. In the other order, a click meant to cancel would ask whether to
  // transcribe again.
  if (displayState().isTranscribing) {
    startDetached(transcription_.cancelTranscription());
  } else if (displayState().lastTranscript) {
    // Only the question is raised here; confirmRetranscribe() starts the run.
    setShowingRetranscribeConfirmation(true);
  } else {
    startDetached(transcription_.transcribeSelectedMedia());
  }
}

// Without a transcript the source is cleared at once; with one, the user is asked first.
void TranscribeWorkspaceView::requestClearTranscriptionSource() {
  if (!displayState().lastTranscript) {
    clearTranscriptionSource();
    return;
  }
  setShowingClearTranscriptionSourceConfirmation(true);
}

// Besides the source itself, everything on screen that refers to its transcript is reset: the
// selected preview, the suggestion, highlighted and edited rows, pending texts and the search.
// Anything left over would point at rows that belong to the old media. The closing refresh() draws
// the result.
void TranscribeWorkspaceView::clearTranscriptionSource() {
  transcription_.setSelectedTranscriptionSourceURL(std::nullopt);
  screen_.timeline.selectedMediaPreviewID = QStringLiteral("source");
  timelineModel().setSelectedSuggestionID(std::nullopt);
  screen_.timeline.highlightedTimelineSegmentIDs.clear();
  screen_.timeline.editingTimelineSegmentID.reset();
  screen_.timeline.pendingTimelineTextDrafts.clear();
  screen_.isTranscriptSearchVisible = false;
  screen_.transcriptSearchText.clear();
  screen_.transcriptSearchSelectionIndex = 0;
  screen_.transcriptSearchFieldFocused = false;
  panels_->transcriptCard().closeTranscriptSearch();
  refresh();
}

void TranscribeWorkspaceView::confirmRetranscribe() {
  setShowingRetranscribeConfirmation(false);
  startDetached(transcription_.transcribeSelectedMedia());
}

bool TranscribeWorkspaceView::canInstallRuntime() const {
  return app::canInstallRuntime(models_.selectedTranscriptionLibraryModel(),
                                transcription_.selectedTranscriptionModelEffectiveStatus());
}

// The capability is known only for an entry with runtime management; in the other cases the job is
// looked up with an empty one.
bool TranscribeWorkspaceView::hasActiveInstallJob() const {
  const auto entry = models_.selectedTranscriptionLibraryModel();
  std::optional<QString> capability;
  if (entry && entry->runtimeManagement) capability = entry->runtimeManagement->capabilityID;
  return isActiveInstallJob(models_.runtimeInstallJob(capability));
}

// The tap has two meanings: it installs the runtime when the chosen model still needs one that can
// be installed, and opens the model chooser otherwise.
void TranscribeWorkspaceView::modelCardTapped() {
  if (!canInstallRuntime()) {
    setShowingModelChooser(true);
    return;
  }
  installRuntimeTapped();
}

void TranscribeWorkspaceView::installRuntimeTapped() {
  auto entry = models_.selectedTranscriptionLibraryModel();
  if (!entry) return;
  // The entry is a copy and is moved into the call, so the installation does not depend on the
  // selection staying the same.
  startDetached(models_.installLibraryModelRuntime(std::move(*entry)));
}

QString TranscribeWorkspaceView::modelStatusText() const {
  return localizedString(modelStatusTextKey(
      transcription_.selectedTranscriptionModelEffectiveStatus(), hasActiveInstallJob()));
}

std::optional<QString> TranscribeWorkspaceView::selectedVariantLabel() const {
  return app::selectedVariantLabel(models_.selectedTranscriptionLibraryModel(),
                                   displayState().selectedTranscriptionModelVariantRef);
}

// -- Reactions

TranscribeWorkspaceView::Seen TranscribeWorkspaceView::seenNow() const {
  const auto& state = displayState();
  Seen seen;
  seen.transcriptKey = currentTranscriptKey();
  seen.isTranscribing = state.isTranscribing;
  seen.transcriptionJobProgress = state.transcriptionJobProgress;
  seen.isPreparingTimingUnits = state.isPreparingTranscriptTimingUnits;
  seen.timingUnitsProgress = state.transcriptTimingUnitsProgress;
  seen.sourceURL = state.selectedTranscriptionSourceURL;
  // Stays empty without a transcript. A transcript with no media gives an empty URL instead, so
  // the two cases count as different here.
  if (state.lastTranscript) seen.transcriptMediaURL = state.lastTranscript->sourceMediaURL;
  seen.libraryModel = models_.selectedTranscriptionLibraryModel();
  seen.transcriptionLanguage = state.transcriptionLanguage;
  seen.timedRemovalCount = static_cast<int>(draftStore_.timedRemovalOperations().size());
  seen.mediaRemovalUnitCount = static_cast<int>(draftStore_.mediaRemovalUnitIDs().size());
  seen.manuallyEditedCount = static_cast<int>(draftStore_.manuallyEditedSegmentIDs().size());
  seen.removedRowCount = removedTimelineRowCount();
  seen.removalSpanCount = timelineRemovalSpanCount();
  return seen;
}

void TranscribeWorkspaceView::stateDidChange() {
  // The old snapshot is copied and the new one stored before anything reacts. If a reaction raises
  // the signal again, the nested call compares with the new snapshot and does not repeat the same
  // steps.
  const Seen before = *seen_;
  *seen_ = seenNow();
  // A reference into the stored snapshot, unlike the copy in `before`, so a nested call that
  // stores newer values is visible to the steps below.
  const Seen& after = *seen_;
  const auto& state = displayState();
  const QDateTime moment = now();

  // Comes before the progress steps, so a length measured for the previous file is forgotten
  // before a target is worked out.
  if (after.sourceURL != before.sourceURL || after.transcriptMediaURL != before.transcriptMediaURL)
    refreshSourceDurations();
  // The search goes too, because its matches and selected index belong to the earlier text.
  if (after.transcriptKey != before.transcriptKey) {
    syncWorkspaceWithCurrentTranscript();
    closeSearch();
  }
  // Runs only on the change from idle to running. It stands before the progress comparison, so
  // when the start and a first value arrive together, the smoothing is reset first and then takes
  // the value.
  if (after.isTranscribing && !before.isTranscribing) {
    beginProgressSmoothing(screen_.transcriptionProgressSmoothing, moment,
                           state.transcriptionJobProgress);
  }
  if (after.transcriptionJobProgress != before.transcriptionJobProgress) {
    // Asks again at each progress step, which also picks up a file that has changed since; the
    // known length stays in use until the answer arrives.
    refreshSourceDurations();
    observeProgressChange(screen_.transcriptionProgressSmoothing, moment,
                          state.transcriptionJobProgress,
                          [this](double p) { return transcriptionProgressTarget(p); });
  }
  // The same two steps for the timing units, which have a smoothing state of their own, so both
  // jobs can overlap without mixing their percentages.
  if (after.isPreparingTimingUnits && !before.isPreparingTimingUnits) {
    beginProgressSmoothing(screen_.transcriptTimingUnitsProgressSmoothing, moment,
                           state.transcriptTimingUnitsProgress);
  }
  if (after.timingUnitsProgress != before.timingUnitsProgress) {
    observeProgressChange(screen_.transcriptTimingUnitsProgressSmoothing, moment,
                          state.transcriptTimingUnitsProgress,
                          [this](double p) { return timingUnitsProgressTarget(p); });
  }
  const bool ticking = after.isTranscribing || after.isPreparingTimingUnits;
  // Both jobs share one timer. Starting a running QTimer begins its interval anew, so with updates
  // less than 250 ms apart it would never fire; hence the check.
  if (ticking && !percentTimer_.isActive()) percentTimer_.start();
  if (!ticking) percentTimer_.stop();
  // The stored language is judged against the model's languages, so a change on either side calls
  // for a new check.
  if (after.libraryModel != before.libraryModel ||
      after.transcriptionLanguage != before.transcriptionLanguage)
    normalizeStoredLanguage();
  // A pointer resting on the card sends no new event when the state changes, so the flags are
  // cleared here for the cases in which the hover callbacks would not set them.
  if (screen_.isImportCardHovered && state.isTranscribing) screen_.isImportCardHovered = false;
  if (screen_.isModelCardHovered && (state.isTranscribing || canInstallRuntime()))
    screen_.isModelCardHovered = false;
  // Last, so that one redraw shows the outcome of the steps above.
  refresh();
}

void TranscribeWorkspaceView::draftDidChange() {
  const Seen before = *seen_;
  *seen_ = seenNow();
  const Seen& after = *seen_;
  const bool timedChanged = after.timedRemovalCount != before.timedRemovalCount;
  const bool otherChanged = after.mediaRemovalUnitCount != before.mediaRemovalUnitCount ||
                            after.manuallyEditedCount != before.manuallyEditedCount ||
                            after.removedRowCount != before.removedRowCount ||
                            after.removalSpanCount != before.removalSpanCount;
  // Only the timed removals bear on the silence preview, so the other four numbers leave it alone.
  if (timedChanged) updateSilencePreviewForSelectedSuggestion();
  if (timedChanged || otherChanged) resetPreviewIfNeeded();
}

// With removals pending, the preview goes back to the source. For example, removing a first row
// moves removedRowCount from 0 to 1 and selects "source"; if undoing it leaves nothing pending,
// the function returns early and the selection stays.
void TranscribeWorkspaceView::resetPreviewIfNeeded() {
  if (!hasPendingDraftRemovals()) return;
  screen_.timeline.selectedMediaPreviewID = QStringLiteral("source");
  transcription_.restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
}

void TranscribeWorkspaceView::restoredDraftKeyDidChange() {
  const auto& restored = draftPersistence_->restoredDraftTranscriptKey();
  const auto current = currentTranscriptKey();
  // A draft restored for another transcript must not touch the rows on screen, so the keys have to
  // match before the workspace is synchronised.
  if (restored && current && *restored == *current) syncWorkspaceWithCurrentTranscript();
  // Needed in either case, as this call also sets the timeline header's badge for a restored
  // draft.
  refreshPercentage();
}

void TranscribeWorkspaceView::normalizeStoredLanguage() {
  // Only against a real library entry. Without one the options are automatic alone, and
  // resetting to automatic would wipe the user's remembered language whenever the catalogue is
  // still loading or the engine is away: a lost setting. So it stays as it is until a model is
  // known.
  if (!models_.selectedTranscriptionLibraryModel()) return;
  const auto selection =
      app::selectedLanguageOption(languageOptions(), displayState().transcriptionLanguage);
  // Written only when the lookup names a replacement, so a language that needs none is not stored
  // again.
  if (selection.replacement) transcription_.setTranscriptionLanguage(*selection.replacement);
}

namespace {

// Probes one file's length and hands it to the screen, unless the screen is gone. A free
// coroutine: nothing of a lambda or of the screen is used after the suspension but `screen`.
QCoro::Task<void> probeDuration(
    QPointer<TranscribeWorkspaceView> screen, core::AppViewModel* model, QUrl url,
    std::function<void(TranscribeWorkspaceView&, const QUrl&, std::optional<double>)> deliver) {
  // `url` is the coroutine's own copy. It goes back with the answer, so the screen can tell which
  // file the length belongs to.
  const std::optional<double> duration =
      co_await core::viewModelPart<core::TranscriptionWorkspaceModel>(*model)
          .transcriptAudioDuration(url);
  if (screen) deliver(*screen, url, duration);
}

}  // namespace

// Starts one probe for the chosen source and one for the transcript's media, which can be
// different files. It returns before the answers are in; they are stored by the callbacks.
void TranscribeWorkspaceView::refreshSourceDurations() {
  const auto& state = displayState();
  QPointer<TranscribeWorkspaceView> self(this);
  // The length is forgotten only when the file changes. A repeated probe of the same file keeps
  // the old value meanwhile, so the progress target does not lose its length at each step.
  if (state.selectedTranscriptionSourceURL != probedSourceURL_) sourceDurationSeconds_.reset();
  // Stored before the probe starts, because the callback compares its answer with this value.
  probedSourceURL_ = state.selectedTranscriptionSourceURL;
  if (probedSourceURL_) {
    startDetached(probeDuration(
        self, &viewModel(), *probedSourceURL_,
        [](TranscribeWorkspaceView& view, const QUrl& url, std::optional<double> duration) {
          // Drops late answers: if file A is chosen and then file B, A's length arrives when
          // probedSourceURL_ is already B and is ignored.
          if (view.probedSourceURL_ == url) view.sourceDurationSeconds_ = duration;
        }));
  }
  std::optional<QUrl> transcriptURL;
  // A transcript without media has an empty URL, which counts as no file here, so nothing is
  // probed.
  if (state.lastTranscript && !state.lastTranscript->sourceMediaURL.isEmpty())
    transcriptURL = state.lastTranscript->sourceMediaURL;
  if (transcriptURL != probedTranscriptURL_) transcriptMediaDurationSeconds_.reset();
  probedTranscriptURL_ = transcriptURL;
  if (probedTranscriptURL_) {
    startDetached(probeDuration(
        self, &viewModel(), *probedTranscriptURL_,
        [](TranscribeWorkspaceView& view, const QUrl& url, std::optional<double> duration) {
          // The same guard against a late answer, for a transcript that was replaced while its
          // media was being measured.
          if (view.probedTranscriptURL_ == url) view.transcriptMediaDurationSeconds_ = duration;
        }));
  }
}

// Resets both sides of the search: the screen's own fields and then the card that shows it.
void TranscribeWorkspaceView::closeSearch() {
  screen_.isTranscriptSearchVisible = false;
  screen_.transcriptSearchText.clear();
  screen_.transcriptSearchSelectionIndex = 0;
  screen_.transcriptSearchFieldFocused = false;
  panels_->transcriptCard().closeTranscriptSearch();
}

// The opposite direction of closeSearch(): here the card leads, and its state is copied into the
// screen's fields after the user has acted on it.
void TranscribeWorkspaceView::searchStateDidChange() {
  const auto& card = panels_->transcriptCard();
  screen_.isTranscriptSearchVisible = card.isSearchVisible();
  screen_.transcriptSearchText = card.searchField().text();
  screen_.transcriptSearchSelectionIndex = card.selectionIndex();
  screen_.isTranscriptCollapsed = card.isCollapsed();
  // A hidden field cannot hold the keyboard focus. While it is visible, the flag is left to the
  // application's focus signal.
  if (!card.isSearchVisible()) screen_.transcriptSearchFieldFocused = false;
}

// Nothing waits for the save to finish: the caller goes on at once and the write runs on its own.
void TranscribeWorkspaceView::flushDraftOnExit() { startDetached(draftPersistence_->flushNow()); }

// Lays a thin white veil over the background in the light appearance; in the dark one nothing is
// painted.
void TranscribeWorkspaceView::paintEvent(QPaintEvent*) {
  if (currentColorScheme() != ColorScheme::light) return;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(Qt::white, 0.22));
}

bool TranscribeWorkspaceView::event(QEvent* event) {
  // Covers a switch to another window of the same application, during which the application stays
  // active and its state signal is silent. The event still goes on to the base class.
  if (event->type() == QEvent::WindowDeactivate) flushDraftOnExit();
  return WorkspacePage::event(event);
}

// -- Drawing

void TranscribeWorkspaceView::refreshPercentage() {
  // One moment for both percentages, so they are worked out for the same instant.
  const QDateTime moment = now();
  const auto percent = transcriptionProgressPercent(moment);
  // The test is for the presence of a value and not for its size, so 0 is shown as a percentage,
  // while no running progress removes the text.
  transcribeButton_->setPercentText(
      percent ? std::optional<QString>(
                    formatText(localizedString(QStringLiteral("format.percent_int")), {*percent}))
              : std::nullopt);
  panels_->transcriptCard().setTranscribingPercent(percent);
  panels_->timelineCard().setHeaderValues(
      {showsDraftRestoredBadge(), timingUnitsProgressPercent(moment)});
}

// Draws the screen from the current state and keeps no record of what was drawn before, so it may
// be called at any time after construction and more often than needed.
void TranscribeWorkspaceView::refresh() {
  const auto& state = displayState();
  const bool transcribing = state.isTranscribing;
  setupBar_->setHasSource(state.selectedTranscriptionSourceURL.has_value());
  importButton_->setEnabled(!transcribing);
  importButton_->setHighlighted(screen_.isImportCardHovered);
  setDrawnOpacity(*importButton_, transcribing ? 0.6 : 1);
  // Without a source the row keeps its old values; setHasSource() above has already told the setup
  // bar that there is none.
  if (state.selectedTranscriptionSourceURL)
    selectedRow_->setValues(*state.selectedTranscriptionSourceURL, transcribing,
                            transcription_.isPreviewingSelectedTranscriptionAudio());

  const auto entry = models_.selectedTranscriptionLibraryModel();
  const bool installing = hasActiveInstallJob();
  const auto status = transcription_.selectedTranscriptionModelEffectiveStatus();
  ModelColumnValues model;
  if (entry) model.displayName = entry->displayName;
  model.statusText = modelStatusText();
  // The platform's blue, green and orange of the appearance shown.
  const bool dark = currentColorScheme() == ColorScheme::dark;
  // The order of the tests decides: an installation in progress shows blue whatever the status
  // says, then an available model shows green, and any other status orange.
  model.statusColor = installing ? platformBlue()
                      : status == core::ModelStatus::available
                          ? (dark ? QColor(48, 209, 88) : QColor(52, 199, 89))
                          : (dark ? QColor(255, 159, 10) : QColor(255, 149, 0));
  model.variantLabel = selectedVariantLabel();
  const auto language = selectedLanguageOption();
  model.languageLabel = voiceLanguageLabel(language.name);
  model.canInstallRuntime = canInstallRuntime();
  model.hasActiveInstallJob = installing;
  model.isTranscribing = transcribing;
  model.isHovered = screen_.isModelCardHovered;
  modelColumn_->setValues(model);
  // The options come from the selected model and the choice from the stored language, both read
  // anew here, so a change of model updates the list and its selection together.
  languageChooser_->setOptions(languageOptions(), language, transcribing);

  transcribeButton_->setTranscribing(transcribing);
  transcribeButton_->setEnabled(isTranscribeButtonEnabled());
  // The percentages have their own function because the timer calls it alone, without redrawing
  // the rest of the screen.
  refreshPercentage();

  panels_->refresh();
  // The review panel is made late in the constructor, after callbacks that lead here have been set
  // up, hence the null check.
  if (reviewPanel_ != nullptr) reviewPanel_->refresh();
}

}  // namespace ondara::app
