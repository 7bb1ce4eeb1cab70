/*
 * Keeps the state of a page that shows one of four sections at a time, and turns it into rows,
 * sheets and calls on the view model. State changes end in refreshView(), which gathers a RowsKey
 * from the page and the view model and rebuilds the rows only if it differs from the last one;
 * signals from the view model, the player and the look take the same path. Deleting, clearing and
 * loading run as coroutines that may outlive the page, so they hold a QPointer to it and test it
 * after waiting, before they touch a member. currentPage_ is the page asked for, while shownPage()
 * derives the page in use.
 */
#include "app/history/history_workspace_view.hpp"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>
#include <variant>

#include "app/audit/request_audit_workspace_view.hpp"
#include "app/history/history_request_audit_section_view.hpp"
#include "app/history/history_section_views.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {

// What the rows show; they are rebuilt only when it changes (they restyle themselves at a
// change of look, and their playback controls follow the player in place).
struct HistoryWorkspaceView::RowsKey {
  HistorySection section = HistorySection::speech;
  HistoryLayoutMode layout = HistoryLayoutMode::list;
  // Stays 1 in the list layout, so a change of width there does not alter the key.
  int columns = 1;
  bool selectionMode = false;
  QSet<QString> selectedIDs;
  // Set when the shown page starts beyond the held entries; the slice is then empty and a loading
  // panel stands in for the rows.
  bool loadingPage = false;
  // The entries of the shown page alone, so a change on another page leaves the rows as they are.
  // The request-audit section leaves the variant at its default, an empty speech list.
  std::variant<QList<core::SpeechHistoryEntry>, QList<core::VoiceSwapHistoryEntry>,
               QList<core::TranscriptionHistoryEntry>>
      slice;
  // Filled for the transcribe section only, with the whole catalogue: any change in it rebuilds
  // those rows.
  QList<core::TranscriptionModelOption> transcriptionModels;
  // The model names the shown speech and voice-swap rows read: a catalogue loaded after the
  // rows were built renames their model chips.
  QList<QString> modelNames;
  bool operator==(const RowsKey&) const = default;
};

HistoryWorkspaceView::HistoryWorkspaceView(core::AppViewModel& viewModel,
                                           HistoryWorkspaceInputs inputs, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      parts_{core::viewModelPart<core::AppViewModelBase>(viewModel),
             core::viewModelPart<core::HistoryWorkspaceModel>(viewModel),
             core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel),
             core::viewModelPart<core::SpeechWorkspaceModel>(viewModel),
             core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel),
             core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel)},
      inputs_(std::move(inputs)),
      clock_(inputs_.clock ? inputs_.clock : &parts_.shared.clock()) {
  setObjectName(QStringLiteral("HistoryWorkspaceView"));
  // The chrome is built before the steps that reach into cardStack_ and rows_, and the first
  // refreshView() comes last, when the signals are connected.
  buildChrome();
  placeRequestAuditSection();
  connect(&parts_.shared, &core::AppViewModelBase::stateChanged, this, [this] { refreshView(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { refreshView(); });
  connect(&parts_.shared.playbackSession(), &core::PlaybackSessionModel::changed, this, [this] {
    // RowsKey holds no playback state, so refreshView() alone would leave the play controls as
    // they were. They are updated in place after it, which also covers rows it has just rebuilt.
    refreshView();
    refreshHistoryPlaybackControls(*rows_);
  });
  connect(this, &WorkspacePage::activeChanged, this, [this](bool active) {
    // The audit section counts as active only while the page is active and the section is the
    // selected one.
    if (auditSection_)
      auditSection_->setActive(active && selectedSection_ == HistorySection::requestAudit);
    // The router creates the page when its module is first selected and then activates it: that
    // first activation is the state the page starts in, which loads nothing. Each later return
    // to the page reloads its section.
    const bool starting = !std::exchange(hasBeenActive_, true);
    if (active && !starting) reloadSection(selectedSection_);
  });
  refreshView();
}

// Defined here, where RowsKey is complete, because the pointer in shownKey_ needs the full type to
// delete the key.
HistoryWorkspaceView::~HistoryWorkspaceView() = default;

bool HistoryWorkspaceView::hideSystemNoise() const {
  return HistoryRequestAuditSectionView::hideSystemNoise(parts_.shared.defaults());
}

bool HistoryWorkspaceView::meaningfulRequestsOnly() const {
  return HistoryRequestAuditSectionView::meaningfulRequestsOnly(parts_.shared.defaults());
}

RequestAuditWorkspaceView* HistoryWorkspaceView::requestAuditWorkspace() const {
  return auditSection_ ? &auditSection_->workspace() : nullptr;
}

// The request-audit section is there only while it is selected: shown again, it is a new one
// with no request or artifact selected and its list at the top.
void HistoryWorkspaceView::placeRequestAuditSection() {
  const bool shown = selectedSection_ == HistorySection::requestAudit;
  // Returns when the widget's presence already matches the selection, so repeated calls neither
  // build a second section nor drop the current one.
  if (shown == !auditSection_.isNull()) return;
  if (!shown) {
    QPointer<HistoryRequestAuditSectionView> old = auditSection_;
    auditSection_.clear();
    old->setActive(false);
    cardStack_->removeWidget(old);
    old->hide();
    // deleteLater waits for the event loop, so a handler of the section that is still running can
    // finish before its widget goes.
    old->deleteLater();
    return;
  }
  HistoryRequestAuditSectionView::Inputs inputs;
  inputs.isActive = isActive();
  // The page keeps the only copy of the query. The section reads it through this function and
  // changes it through the setter, which also presents or closes the audit sheet.
  inputs.auditCenterQuery = [this] { return auditCenterQuery_; };
  inputs.setAuditCenterQuery = [this](std::optional<AuditCenterQuery> query) {
    setAuditCenterQuery(std::move(query));
  };
  inputs.showNotice = inputs_.presentNotice;
  inputs.clock = clock_;
  auditSection_ = new HistoryRequestAuditSectionView(viewModel(), std::move(inputs), cardStack_);
  cardStack_->addWidget(auditSection_);
}

// -- Derived values --

QList<core::SpeechHistoryEntry> HistoryWorkspaceView::filteredSpeechEntries() const {
  // An empty query returns all held entries. A search looks only through entries already held, not
  // through pages that were never loaded.
  return filteredHistoryEntries(parts_.shared.state().recentSpeechHistory,
                                historyQuery(searchText_));
}

QList<core::VoiceSwapHistoryEntry> HistoryWorkspaceView::filteredVoiceSwapEntries() const {
  return filteredHistoryEntries(parts_.voiceSwap.recentVoiceSwapHistory(),
                                historyQuery(searchText_));
}

QList<core::TranscriptionHistoryEntry> HistoryWorkspaceView::filteredTranscriptionEntries() const {
  return filteredHistoryEntries(parts_.shared.state().recentTranscriptionHistory,
                                historyQuery(searchText_));
}

// The number of entries after the search, which pageCount() passes on. sectionEntryCount() gives
// the number before it.
qsizetype HistoryWorkspaceView::filteredEntryCount() const {
  switch (selectedSection_) {
    case HistorySection::speech:
      return filteredSpeechEntries().size();
    case HistorySection::voiceSwap:
      return filteredVoiceSwapEntries().size();
    case HistorySection::transcribe:
      return filteredTranscriptionEntries().size();
    case HistorySection::requestAudit:
      return 0;
  }
  return 0;
}

int HistoryWorkspaceView::pageCount() const {
  const auto& state = parts_.shared.state();
  HistoryPagingInputs paging;
  paging.section = selectedSection_;
  // Judged on what historyQuery() makes of the text and not on the raw text, the same test the
  // loading methods use, so that paging and loading agree on whether a search is on.
  paging.searchActive = !historyQuery(searchText_).isEmpty();
  paging.filteredCount = filteredEntryCount();
  paging.speechTotal = state.speechHistoryTotalCount;
  paging.transcriptionTotal = state.transcriptionHistoryTotalCount;
  paging.hasMoreSpeech = state.hasMoreSpeechHistory;
  paging.hasMoreTranscription = state.hasMoreTranscriptionHistory;
  return historyPageCount(paging, pageSize);
}

// Worked out anew on each call, since the page count can change under currentPage_ when entries
// are loaded, deleted or searched. Steps to another page start from this value and not from
// currentPage_.
int HistoryWorkspaceView::shownPage() const { return shownHistoryPage(currentPage_, pageCount()); }

int HistoryWorkspaceView::loadedSpeechPageCount() const {
  return loadedHistoryPageCount(filteredSpeechEntries().size(), pageSize);
}

int HistoryWorkspaceView::loadedTranscriptionPageCount() const {
  return loadedHistoryPageCount(filteredTranscriptionEntries().size(), pageSize);
}

// Reports the view model's own page loads, whoever started them. Voice swap is refreshed as a
// whole list and has no such flag, so it gives false.
bool HistoryWorkspaceView::isLoadingSectionPage() const {
  const auto& state = parts_.shared.state();
  if (selectedSection_ == HistorySection::speech) return state.isLoadingSpeechHistoryPage;
  if (selectedSection_ == HistorySection::transcribe)
    return state.isLoadingTranscriptionHistoryPage;
  return false;
}

qsizetype HistoryWorkspaceView::sectionEntryCount() const {
  switch (selectedSection_) {
    case HistorySection::speech:
      return parts_.shared.state().recentSpeechHistory.size();
    case HistorySection::voiceSwap:
      return parts_.voiceSwap.recentVoiceSwapHistory().size();
    case HistorySection::transcribe:
      return parts_.shared.state().recentTranscriptionHistory.size();
    case HistorySection::requestAudit:
      return 0;
  }
  return 0;
}

// The ids in row order. The list is empty while a missing page loads and in the request-audit
// section, as the slice is empty in both cases.
QList<QString> HistoryWorkspaceView::shownEntryIDs() const {
  QList<QString> ids;
  const RowsKey key = rowsKey();
  std::visit(
      [&ids](const auto& list) {
        for (const auto& entry : list) ids.append(entry.id);
      },
      key.slice);
  return ids;
}

bool HistoryWorkspaceView::isShowingPageLoad() const { return rowsKey().loadingPage; }

int HistoryWorkspaceView::gridColumns() const {
  const int width = scroll_ ? scroll_->viewport()->width() - 28 : 0;
  // A viewport 896 wide gives (868 + 14) / 294 = 3 columns and one of 895 gives 2, as the division
  // rounds down. A narrow or missing viewport still gives one column.
  return std::max((width + 14) / 294, 1);
}

// Filters and slices the entries on each call and changes nothing. Besides refreshView(), the id
// list and the loading tests use it, so they agree with the rows.
HistoryWorkspaceView::RowsKey HistoryWorkspaceView::rowsKey() const {
  RowsKey key;
  key.section = selectedSection_;
  key.layout = layoutMode_;
  key.columns = layoutMode_ == HistoryLayoutMode::grid ? gridColumns() : 1;
  key.selectionMode = selectionMode_;
  key.selectedIDs = selectedIDs_;
  const int page = shownPage();
  const bool paged = historyQuery(searchText_).isEmpty();
  switch (selectedSection_) {
    case HistorySection::speech: {
      const auto list = filteredSpeechEntries();
      // With 20 entries held and a page size of 20, page 3 would start at 40, so it has no start
      // and must load. Page 1 is left out because an empty history has nothing to wait for, and a
      // search is left out because its pages are made from held entries.
      key.loadingPage = paged && page > 1 && !historyPageStart(list.size(), page, pageSize);
      const auto slice = historyPageSlice(list, page, pageSize);
      for (const auto& entry : slice) {
        const auto option = parts_.speech.speechModelOption(entry.modelID);
        // An entry whose model is not in the catalogue shows its id; once the catalogue has the
        // model, this name changes and with it the key.
        key.modelNames.append(option ? option->displayName : entry.modelID);
      }
      key.slice = slice;
      break;
    }
    case HistorySection::voiceSwap: {
      // No loadingPage here: the voice-swap list is not loaded by pages.
      const auto slice = historyPageSlice(filteredVoiceSwapEntries(), page, pageSize);
      const auto models = parts_.voiceSwap.voiceSwapAvailableModels();
      for (const auto& entry : slice)
        key.modelNames.append(modelDisplayName(models, entry.result.speechModelID));
      key.slice = slice;
      break;
    }
    case HistorySection::transcribe: {
      const auto list = filteredTranscriptionEntries();
      key.loadingPage = paged && page > 1 && !historyPageStart(list.size(), page, pageSize);
      key.slice = historyPageSlice(list, page, pageSize);
      key.transcriptionModels = parts_.shared.state().transcriptionModels;
      break;
    }
    case HistorySection::requestAudit:
      break;
  }
  return key;
}

// -- State changes --

void HistoryWorkspaceView::changed() { refreshView(); }

// Selecting the current section again does nothing, not even a reload. selectedSection_ is set
// first because the steps after it read it. The search text stays and applies to the new section
// too.
void HistoryWorkspaceView::selectSection(HistorySection section) {
  if (section == selectedSection_) return;
  selectedSection_ = section;
  placeRequestAuditSection();
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
  reloadSection(section);
  changed();
}

void HistoryWorkspaceView::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  // Brings the field in line when the text was set from elsewhere. Should the field report the
  // text back to this method, the equality test at the top ends the round.
  if (search_ && search_->text() != text) search_->setText(text);
  // The filtered list has its own pages, so the old page number means nothing in it.
  currentPage_ = 1;
  changed();
}

void HistoryWorkspaceView::setLayoutMode(HistoryLayoutMode mode) {
  layoutMode_ = mode;
  changed();
}

void HistoryWorkspaceView::toggleSelectionMode() {
  if (selectionMode_) {
    selectionMode_ = false;
    // Leaving the selection mode drops the selection, so ids that are no longer visibly marked
    // cannot end up in a later delete.
    selectedIDs_.clear();
  } else {
    selectionMode_ = true;
  }
  changed();
}

void HistoryWorkspaceView::toggleSelection(const QString& id) {
  if (selectedIDs_.contains(id))
    selectedIDs_.remove(id);
  else
    selectedIDs_.insert(id);
  changed();
}

// Returns the section to page 1 with no selection and starts its load without waiting for it. The
// speech and transcribe sections load only while no search is active; voice swap reloads either
// way. The changed() at the end shows the reset state at once, and later results come in through
// stateChanged.
void HistoryWorkspaceView::reloadSection(HistorySection section) {
  selectionMode_ = false;
  selectedIDs_.clear();
  currentPage_ = 1;
  const bool query = !historyQuery(searchText_).isEmpty();
  switch (section) {
    case HistorySection::speech:
      if (!query) startDetached(parts_.history.refreshSpeechHistoryPage(1, pageSize, true));
      break;
    case HistorySection::voiceSwap:
      startDetached(parts_.history.refreshVoiceSwapHistory(true));
      break;
    case HistorySection::transcribe:
      if (!query) startDetached(parts_.history.refreshTranscriptionHistoryPage(1, pageSize, true));
      break;
    case HistorySection::requestAudit:
      break;
  }
  changed();
}

void HistoryWorkspaceView::requestDeleteSelected() {
  QList<QString> ids(selectedIDs_.cbegin(), selectedIDs_.cend());
  // A QSet has no fixed order; sorting makes the same selection give the same list of ids.
  std::sort(ids.begin(), ids.end());
  HistoryPendingConfirmation confirmation;
  confirmation.kind = HistoryPendingConfirmation::Kind::deleteSelected;
  confirmation.section = selectedSection_;
  confirmation.ids = ids;
  // Whether the deletion would also clear the section's workspace is asked now and stored, so that
  // the dialog's text and the later deletion rest on the same answer.
  if (selectedSection_ == HistorySection::transcribe)
    confirmation.clearsTranscribeWorkspace =
        parts_.transcription.deletingTranscriptionHistoryClearsWorkspace(ids);
  if (selectedSection_ == HistorySection::speech)
    confirmation.clearsSpeechWorkspace = parts_.speech.deletingSpeechHistoryClearsWorkspace(ids);
  if (selectedSection_ == HistorySection::voiceSwap)
    confirmation.clearsVoiceSwapWorkspace =
        parts_.voiceSwap.deletingVoiceSwapHistoryClearsWorkspace(ids);
  // Set before the sheet is presented, since presentConfirmationSheet() takes everything from this
  // member.
  pendingConfirmation_ = confirmation;
  presentConfirmationSheet();
  changed();
}

// Builds the confirmation without ids, as a clear covers the whole section. Each workspace flag
// can be true only for the selected section, and only while that workspace has an active session.
void HistoryWorkspaceView::requestClearSection() {
  HistoryPendingConfirmation confirmation;
  confirmation.kind = HistoryPendingConfirmation::Kind::clearSection;
  confirmation.section = selectedSection_;
  confirmation.clearsTranscribeWorkspace =
      selectedSection_ == HistorySection::transcribe &&
      parts_.transcription.activeTranscriptionSessionJobID().has_value();
  confirmation.clearsSpeechWorkspace =
      selectedSection_ == HistorySection::speech && parts_.speech.speechWorkspaceHasActiveSession();
  confirmation.clearsVoiceSwapWorkspace = selectedSection_ == HistorySection::voiceSwap &&
                                          parts_.voiceSwap.voiceSwapWorkspaceHasActiveSession();
  pendingConfirmation_ = confirmation;
  presentConfirmationSheet();
  changed();
}

// With nothing pending, presentConfirmationSheet() closes the open dialog and builds no other.
void HistoryWorkspaceView::dismissPendingConfirmation() {
  pendingConfirmation_.reset();
  presentConfirmationSheet();
  changed();
}

void HistoryWorkspaceView::confirmPendingAction() {
  if (!pendingConfirmation_) return;
  // Copied before the reset, because the action below needs the section, the ids and the flags
  // after the member is empty. A second call finds nothing pending and returns, so one
  // confirmation starts one action.
  const HistoryPendingConfirmation confirmation = *pendingConfirmation_;
  pendingConfirmation_.reset();
  presentConfirmationSheet();
  if (confirmation.kind == HistoryPendingConfirmation::Kind::clearSection) {
    // Set before the task starts: a coroutine runs at once up to its first suspension and resets
    // this flag when it ends, so setting it afterwards could leave it on.
    isMutatingHistory_ = true;
    startDetached(performClear(confirmation));
  } else if (!confirmation.ids.isEmpty()) {
    // Read before the deletion, which may lower the page count; the reload afterwards tries to
    // stay on this page.
    const int page = shownPage();
    isMutatingHistory_ = true;
    startDetached(performDeletion(confirmation, page));
  }
  changed();
}

// Deletes, adjusts the section's workspace, reloads and then tidies the selection. The
// confirmation is taken by value so that it lives as long as the coroutine. Parts is copied so
// that the calls on the view model can go on after the page is destroyed; steps on the page itself
// test self first.
QCoro::Task<void> HistoryWorkspaceView::performDeletion(HistoryPendingConfirmation confirmation,
                                                        int page) {
  QPointer<HistoryWorkspaceView> self(this);
  const Parts model = parts_;
  const QList<QString> ids = confirmation.ids;
  switch (confirmation.section) {
    case HistorySection::speech:
      // The workspace and the held page are touched only when the deletion reports success.
      if (co_await model.history.deleteSpeechHistoryEntries(ids)) {
        if (confirmation.clearsSpeechWorkspace)
          model.speech.pruneSpeechWorkspaceAfterHistoryDeletion(ids);
        if (self) co_await self->reloadPageAfterDeletion(HistorySection::speech, page);
      }
      break;
    case HistorySection::voiceSwap:
      if (co_await model.history.deleteVoiceSwapHistoryEntries(ids)) {
        // The stored answer decides: either the whole workspace session is cleared, or the deleted
        // ids alone are pruned from it.
        if (confirmation.clearsVoiceSwapWorkspace)
          model.voiceSwap.clearVoiceSwapWorkspaceSession();
        else
          model.voiceSwap.pruneVoiceSwapWorkspaceAfterHistoryDeletion(ids);
        co_await model.history.refreshVoiceSwapHistory(true);
      }
      break;
    case HistorySection::transcribe:
      if (co_await model.history.deleteTranscriptionHistoryEntries(ids)) {
        if (confirmation.clearsTranscribeWorkspace)
          model.transcription.clearTranscriptionWorkspaceSession();
        if (self) co_await self->reloadPageAfterDeletion(HistorySection::transcribe, page);
      }
      break;
    case HistorySection::requestAudit:
      break;
  }
  if (!self) co_return;
  // Removes just the confirmed ids instead of clearing the set, since other entries may have been
  // selected during the wait. The selection mode ends only when none is left.
  for (const QString& id : ids) selectedIDs_.remove(id);
  if (selectedIDs_.isEmpty()) selectionMode_ = false;
  // The other two sections set their page in reloadPageAfterDeletion(); voice swap does it here.
  // If the deletion leaves two pages, page 3 becomes page 2.
  if (confirmation.section == HistorySection::voiceSwap) currentPage_ = std::min(pageCount(), page);
  isMutatingHistory_ = false;
  changed();
}

// Loads the given page again and sets currentPage_ without a refresh, which the caller does at its
// end. A section other than speech is handled as transcription, so only those two may be passed.
QCoro::Task<void> HistoryWorkspaceView::reloadPageAfterDeletion(HistorySection section, int page) {
  QPointer<HistoryWorkspaceView> self(this);
  if (!historyQuery(searchText_).isEmpty()) {
    // During a search the pages come from the held entries, so nothing is loaded and the page is
    // only kept within the new count.
    currentPage_ = std::min(pageCount(), page);
    co_return;
  }
  const Parts model = parts_;
  const bool speech = section == HistorySection::speech;
  const bool ok =
      speech ? co_await model.history.refreshSpeechHistoryPage(page, pageSize, true)
             : co_await model.history.refreshTranscriptionHistoryPage(page, pageSize, true);
  if (!self) co_return;
  const int loaded = speech ? loadedSpeechPageCount() : loadedTranscriptionPageCount();
  // After a successful load the full page count is the limit. After a failed one it is the number
  // of held pages: asked for page 3 with two pages held, the page becomes 2.
  currentPage_ = std::min(ok ? pageCount() : loaded, page);
}

// Clears the section's history first and then, if the confirmation said so, its workspace session.
// The view model's part completes even if the page is destroyed during the wait; only the
// selection and the busy flag need the page.
QCoro::Task<void> HistoryWorkspaceView::performClear(HistoryPendingConfirmation confirmation) {
  QPointer<HistoryWorkspaceView> self(this);
  const Parts model = parts_;
  switch (confirmation.section) {
    case HistorySection::speech:
      co_await model.history.clearSpeechHistory();
      if (confirmation.clearsSpeechWorkspace) model.speech.clearSpeechWorkspaceSession();
      break;
    case HistorySection::voiceSwap:
      co_await model.history.clearVoiceSwapHistory();
      if (confirmation.clearsVoiceSwapWorkspace) model.voiceSwap.clearVoiceSwapWorkspaceSession();
      break;
    case HistorySection::transcribe:
      co_await model.history.clearTranscriptionHistory();
      if (confirmation.clearsTranscribeWorkspace)
        model.transcription.clearTranscriptionWorkspaceSession();
      break;
    case HistorySection::requestAudit:
      break;
  }
  if (!self) co_return;
  selectionMode_ = false;
  selectedIDs_.clear();
  isMutatingHistory_ = false;
  changed();
}

QCoro::Task<void> HistoryWorkspaceView::refreshCurrentSection() {
  // One refresh at a time: a second call returns at once and does not queue.
  if (isRefreshingHistory_) co_return;
  QPointer<HistoryWorkspaceView> self(this);
  // Local copies, so that the timing at the end works without the page: some branches below reach
  // it without testing self.
  core::Clock* clock = clock_;
  const Parts model = parts_;
  const auto start = clock->now();
  isRefreshingHistory_ = true;
  changed();
  const bool query = !historyQuery(searchText_).isEmpty();
  switch (selectedSection_) {
    case HistorySection::speech:
      if (!query) {
        // Reloads the page in view instead of going back to the first.
        const int page = std::max(shownPage(), 1);
        const bool ok = co_await model.history.refreshSpeechHistoryPage(page, pageSize, true);
        if (!self) co_return;
        // A failed load limits the page to those already held, so the refresh does not end on a
        // page without entries.
        currentPage_ = std::min(ok ? pageCount() : loadedSpeechPageCount(), page);
      } else {
        // During a search the request covers the pages up to the shown one: with a page size of
        // 20, page 3 asks for 60 entries, and page 1 for 20.
        co_await model.history.refreshSpeechHistory(
            true, true, std::max(pageSize, shownPage() * pageSize), std::nullopt, false);
      }
      break;
    case HistorySection::voiceSwap:
      co_await model.history.refreshVoiceSwapHistory(true);
      break;
    case HistorySection::transcribe:
      if (!query) {
        const int page = std::max(shownPage(), 1);
        const bool ok =
            co_await model.history.refreshTranscriptionHistoryPage(page, pageSize, true);
        if (!self) co_return;
        currentPage_ = std::min(ok ? pageCount() : loadedTranscriptionPageCount(), page);
      } else {
        co_await model.history.refreshOperationHistory(true);
        if (!self) co_return;
        // The search results may have changed as a whole, so they are shown from the start.
        currentPage_ = 1;
      }
      break;
    case HistorySection::requestAudit:
      co_await model.history.refreshOperationHistory(true);
      break;
  }
  const auto elapsed = clock->now() - start;
  const auto minimum = std::chrono::milliseconds(650);
  // Keeps the refreshing state on for at least 650 ms: a load of 200 ms is followed by a wait of
  // 450 ms, and one of 700 ms by none.
  if (elapsed < minimum)
    co_await clock->sleep(std::chrono::duration_cast<std::chrono::milliseconds>(minimum - elapsed));
  // Needed again after the sleep, during which the page may also have been destroyed.
  if (!self) co_return;
  isRefreshingHistory_ = false;
  changed();
}

void HistoryWorkspaceView::goToNextPage() {
  // On the last page the target is that page itself, so the step stays in range.
  const int target = std::min(shownPage() + 1, pageCount());
  const bool query = !historyQuery(searchText_).isEmpty();
  const bool speech = selectedSection_ == HistorySection::speech;
  const bool transcribe = selectedSection_ == HistorySection::transcribe;
  // A target beyond the held pages is loaded before the page number moves: with one page held and
  // target 2, the load comes first and the present rows stay meanwhile. Voice swap and searches
  // move at once.
  if (!query && ((speech && loadedSpeechPageCount() < target) ||
                 (transcribe && loadedTranscriptionPageCount() < target))) {
    // The lambda captures nothing and takes everything as parameters. Parameters are kept with the
    // coroutine, while captures would belong to the temporary lambda, which is gone once this
    // statement ends.
    [](QPointer<HistoryWorkspaceView> self, Parts model, bool speech,
       int target) -> QCoro::Task<void> {
      const bool ok =
          speech ? co_await model.history.refreshSpeechHistoryPage(target, pageSize, true)
                 : co_await model.history.refreshTranscriptionHistoryPage(target, pageSize, true);
      if (!self) co_return;
      // The page count is read again, as the load may have changed the totals. On failure the page
      // stays where it was, and is at least 1.
      self->currentPage_ =
          std::min(self->pageCount(), ok ? target : std::max(self->currentPage_, 1));
      self->changed();
    }(QPointer<HistoryWorkspaceView>(this), parts_, speech, target);
    return;
  }
  currentPage_ = target;
  changed();
}

void HistoryWorkspaceView::previousPage() {
  // Starts no load itself; should the earlier page not be held, refreshView() finds that out and
  // loads it.
  currentPage_ = std::max(shownPage() - 1, 1);
  changed();
}

void HistoryWorkspaceView::loadShownPage(int page) {
  // The shown page starts beyond the held entries (another screen reloaded the first page only).
  // Showing the first 20 in its place would put page 1's entries under "Page 3 / N", so the
  // pages up to it load instead, the next missing one first (the engine's pages are held in order).
  if (pageLoadInFlight_) return;
  // refreshView() calls this only with loadingPage set, which happens just for speech and
  // transcribe, so anything but speech means transcription.
  const bool speech = selectedSection_ == HistorySection::speech;
  const int loadedBefore = speech ? loadedSpeechPageCount() : loadedTranscriptionPageCount();
  // With one page held and page 3 shown, this loads page 2; the refresh after it finds page 3
  // still missing and comes back here for page 3.
  const int next = std::min(page, loadedBefore + 1);
  // Set before the load starts, because state changes during the load run refreshView() again, and
  // this value keeps it from starting a second one.
  pageLoadInFlight_ = next;
  [](QPointer<HistoryWorkspaceView> self, Parts model, HistorySection section, int next,
     int loadedBefore) -> QCoro::Task<void> {
    const bool speech = section == HistorySection::speech;
    const bool ok =
        speech ? co_await model.history.refreshSpeechHistoryPage(next, pageSize, true)
               : co_await model.history.refreshTranscriptionHistoryPage(next, pageSize, true);
    if (!self) co_return;
    // Released before changed() below, which may need to start the load of the next page.
    self->pageLoadInFlight_.reset();
    // After a switch to another section currentPage_ belongs to that section and is left alone.
    if (self->selectedSection_ == section) {
      const int loaded =
          speech ? self->loadedSpeechPageCount() : self->loadedTranscriptionPageCount();
      // A failed load, or one that held nothing more, shows the last page held.
      if (!ok || (loaded <= loadedBefore && self->rowsKey().loadingPage))
        self->currentPage_ = loaded;
    }
    // Continues the chain through refreshView(). It comes to an end because each round either adds
    // a held page or sets currentPage_ back to the last one held.
    self->changed();
  }(QPointer<HistoryWorkspaceView>(this), parts_, selectedSection_, next, loadedBefore);
}

void HistoryWorkspaceView::previewTranscriptionSource(
    const core::TranscriptionHistoryEntry& entry) {
  // An entry with a source path opens in the floating preview window; one without a path, or with
  // an empty one, has its playback toggled instead.
  if (entry.sourceMediaPath && !entry.sourceMediaPath->isEmpty()) {
    TranscribeMediaPreviewItem item;
    item.id = QStringLiteral("history-transcription-") + entry.id;
    item.title = entry.sourceDisplayName;
    item.subtitle = localizedString(QStringLiteral("transcribe.timeline.original_media"));
    item.url = QUrl::fromLocalFile(*entry.sourceMediaPath);
    item.showsInSwitcher = false;
    FloatingMediaPreviewWindowController::shared().show(item, 0);
    return;
  }
  parts_.transcription.toggleTranscriptionHistoryPlayback(entry);
}

void HistoryWorkspaceView::openArtifactDetail(const core::ArtifactSnapshot& artifact,
                                              const QString& title, const QString& subtitle) {
  // An artifact without an id gives no lookup, so nothing opens and a sheet already open stays.
  if (auto lookup = historyArtifactLookup(artifact, title, subtitle))
    setSelectedArtifactLookup(lookup);
}

void HistoryWorkspaceView::openAuditCenter(const std::optional<QString>& requestID,
                                           const QString& title, const QString& subtitle) {
  // Without a request id there is nothing to look up, so the call leaves the present query as it
  // is.
  if (!requestID || requestID->isEmpty()) return;
  AuditCenterQuery query;
  query.requestID = requestID;
  query.title = title;
  query.subtitle = subtitle;
  setAuditCenterQuery(query);
}

void HistoryWorkspaceView::openAuditCenter() {
  // Both filter settings are read at each opening, so the query follows their current values.
  setAuditCenterQuery(generalAuditQuery(meaningfulRequestsOnly(), hideSystemNoise()));
}

// The row actions, the audit sheet and the artifact sheet's close callback all come through here.
// The member is set first, as presentArtifactSheet() reads it to open, update or close the sheet;
// none closes it.
void HistoryWorkspaceView::setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup) {
  selectedArtifactLookup_ = std::move(lookup);
  presentArtifactSheet();
  Q_EMIT viewDidChange();
}

// Works like the artifact setter for the audit sheet, and is also what the request-audit section
// calls to open a query or, with none, to close it.
void HistoryWorkspaceView::setAuditCenterQuery(std::optional<AuditCenterQuery> query) {
  auditCenterQuery_ = std::move(query);
  presentAuditSheet();
  Q_EMIT viewDidChange();
}

// The chrome is updated on each call, the rows only when their key differs. This makes it cheap
// enough in widgets to be called for any signal, and a call without a visible change keeps the row
// widgets.
void HistoryWorkspaceView::refreshView() {
  updateChrome();
  RowsKey key = rowsKey();
  if (!shownKey_ || !(*shownKey_ == key)) {
    rebuildRows(key);
    // Stored after the rebuild, which still reads the key by reference; moving it earlier would
    // hand rebuildRows() an emptied one.
    shownKey_ = std::make_unique<RowsKey>(std::move(key));
  }
  // A shown page beyond the held entries loads rather than showing another page's rows; this
  // waits for a page load of the view model's own to end (it refuses a second one).
  if (shownKey_->loadingPage && !pageLoadInFlight_ && !isLoadingSectionPage())
    loadShownPage(shownPage());
  Q_EMIT viewDidChange();
}

void HistoryWorkspaceView::resizeEvent(QResizeEvent* event) {
  WorkspacePage::resizeEvent(event);
  // Only the grid depends on the width, and even there the rows are rebuilt only when the number
  // of columns changes.
  if (layoutMode_ == HistoryLayoutMode::grid) refreshView();
}

void HistoryWorkspaceView::rebuildRows(const RowsKey& key) {
  ++rowBuildCount_;
  auto* layout = rows_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deleting a layout item does not delete its widget, so the widget is handed over separately
    // before the item goes.
    if (QWidget* widget = item->widget()) overlay::retire(widget);
    delete item;
  }
  // The rows are left empty here, as the request-audit section is a widget of its own in
  // cardStack_.
  if (key.section == HistorySection::requestAudit) return;
  if (key.loadingPage) {
    auto* loading = overlay::panel(rows_, 18, 0.025, 0.08);
    loading->setObjectName(QStringLiteral("history.loading_page"));
    loading->setMinimumHeight(220);
    auto* inner = new QVBoxLayout(loading);
    auto* text = overlay::secondaryLabel(
        localizedString(QStringLiteral("audit_overlay.status.loading")), 14, loading);
    text->setAlignment(Qt::AlignCenter);
    inner->addWidget(text);
    layout->addWidget(loading);
    return;
  }
  // makeSection() is not given the key, so the rebuild has to follow directly on rowsKey(), before
  // the state it was gathered from can change.
  layout->addWidget(makeSection(rows_));
}

}  // namespace ondara::app
