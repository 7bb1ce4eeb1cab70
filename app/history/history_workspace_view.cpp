#include "app/history/history_workspace_view.hpp"

#include <QButtonGroup>
#include <QDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <variant>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/audit/request_audit_workspace_view.hpp"
#include "app/history/history_section_views.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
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

namespace {}  // namespace

// What the rows show; they are rebuilt only when it changes (they restyle themselves at a
// change of look).
struct HistoryWorkspaceView::RowsKey {
  HistorySection section = HistorySection::speech;
  HistoryLayoutMode layout = HistoryLayoutMode::list;
  int columns = 1;
  bool selectionMode = false;
  QSet<QString> selectedIDs;
  std::optional<core::PlaybackSource> playingSource;
  bool playing = false;
  bool loadingPage = false;
  std::variant<QList<core::SpeechHistoryEntry>, QList<core::VoiceSwapHistoryEntry>,
               QList<core::TranscriptionHistoryEntry>>
      slice;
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
  buildChrome();
  connect(&parts_.shared, &core::AppViewModelBase::stateChanged, this, [this] { refreshView(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { refreshView(); });
  connect(&parts_.shared.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { refreshView(); });
  connect(&parts_.shared.defaults(), &core::UserDefaults::changed, this,
          [this](const QString& key) {
            if (key == QLatin1String(core::OndaraSettingKeys::agentApiHideSystemNoise) ||
                key == QLatin1String(core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly)) {
              if (requestAudit_)
                requestAudit_->setNoiseSettings(hideSystemNoise(), meaningfulRequestsOnly());
            }
          });
  connect(this, &WorkspacePage::activeChanged, this, [this](bool active) {
    if (requestAudit_)
      requestAudit_->setActive(active && selectedSection_ == HistorySection::requestAudit);
    if (active) reloadSection(selectedSection_);
  });
  refreshView();
}

HistoryWorkspaceView::~HistoryWorkspaceView() = default;

bool HistoryWorkspaceView::hideSystemNoise() const {
  const QVariant value = parts_.shared.defaults().value(
      QLatin1String(core::OndaraSettingKeys::agentApiHideSystemNoise));
  return value.isValid() ? value.toBool() : true;
}

bool HistoryWorkspaceView::meaningfulRequestsOnly() const {
  const QVariant value = parts_.shared.defaults().value(
      QLatin1String(core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly));
  return value.isValid() ? value.toBool() : true;
}

// -- Derived values --

QList<core::SpeechHistoryEntry> HistoryWorkspaceView::filteredSpeechEntries() const {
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
  paging.searchActive = !historyQuery(searchText_).isEmpty();
  paging.filteredCount = filteredEntryCount();
  paging.speechTotal = state.speechHistoryTotalCount;
  paging.transcriptionTotal = state.transcriptionHistoryTotalCount;
  paging.hasMoreSpeech = state.hasMoreSpeechHistory;
  paging.hasMoreTranscription = state.hasMoreTranscriptionHistory;
  return historyPageCount(paging, pageSize);
}

int HistoryWorkspaceView::shownPage() const { return shownHistoryPage(currentPage_, pageCount()); }

int HistoryWorkspaceView::loadedSpeechPageCount() const {
  return loadedHistoryPageCount(filteredSpeechEntries().size(), pageSize);
}

int HistoryWorkspaceView::loadedTranscriptionPageCount() const {
  return loadedHistoryPageCount(filteredTranscriptionEntries().size(), pageSize);
}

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
  return std::max((width + 14) / 294, 1);
}

HistoryWorkspaceView::RowsKey HistoryWorkspaceView::rowsKey() const {
  RowsKey key;
  key.section = selectedSection_;
  key.layout = layoutMode_;
  key.columns = layoutMode_ == HistoryLayoutMode::grid ? gridColumns() : 1;
  key.selectionMode = selectionMode_;
  key.selectedIDs = selectedIDs_;
  key.playingSource = parts_.shared.playbackSession().currentPlaybackSource();
  key.playing = parts_.shared.playbackSession().playbackState().isPlaying();
  const int page = shownPage();
  const bool paged = historyQuery(searchText_).isEmpty();
  switch (selectedSection_) {
    case HistorySection::speech: {
      const auto list = filteredSpeechEntries();
      key.loadingPage = paged && page > 1 && !historyPageStart(list.size(), page, pageSize);
      const auto slice = historyPageSlice(list, page, pageSize);
      for (const auto& entry : slice) {
        const auto option = parts_.speech.speechModelOption(entry.modelID);
        key.modelNames.append(option ? option->displayName : entry.modelID);
      }
      key.slice = slice;
      break;
    }
    case HistorySection::voiceSwap: {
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

void HistoryWorkspaceView::selectSection(HistorySection section) {
  if (section == selectedSection_) return;
  selectedSection_ = section;
  if (requestAudit_)
    requestAudit_->setActive(isActive() && section == HistorySection::requestAudit);
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
  reloadSection(section);
  changed();
}

void HistoryWorkspaceView::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  if (search_ && search_->text() != text) search_->setText(text);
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
  std::sort(ids.begin(), ids.end());
  HistoryPendingConfirmation confirmation;
  confirmation.kind = HistoryPendingConfirmation::Kind::deleteSelected;
  confirmation.section = selectedSection_;
  confirmation.ids = ids;
  if (selectedSection_ == HistorySection::transcribe)
    confirmation.clearsTranscribeWorkspace =
        parts_.transcription.deletingTranscriptionHistoryClearsWorkspace(ids);
  if (selectedSection_ == HistorySection::speech)
    confirmation.clearsSpeechWorkspace = parts_.speech.deletingSpeechHistoryClearsWorkspace(ids);
  if (selectedSection_ == HistorySection::voiceSwap)
    confirmation.clearsVoiceSwapWorkspace =
        parts_.voiceSwap.deletingVoiceSwapHistoryClearsWorkspace(ids);
  pendingConfirmation_ = confirmation;
  presentConfirmationSheet();
  changed();
}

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

void HistoryWorkspaceView::dismissPendingConfirmation() {
  pendingConfirmation_.reset();
  presentConfirmationSheet();
  changed();
}

void HistoryWorkspaceView::confirmPendingAction() {
  if (!pendingConfirmation_) return;
  const HistoryPendingConfirmation confirmation = *pendingConfirmation_;
  pendingConfirmation_.reset();
  presentConfirmationSheet();
  if (confirmation.kind == HistoryPendingConfirmation::Kind::clearSection) {
    isMutatingHistory_ = true;
    startDetached(performClear(confirmation));
  } else if (!confirmation.ids.isEmpty()) {
    const int page = shownPage();
    isMutatingHistory_ = true;
    startDetached(performDeletion(confirmation, page));
  }
  changed();
}

QCoro::Task<void> HistoryWorkspaceView::performDeletion(HistoryPendingConfirmation confirmation,
                                                        int page) {
  QPointer<HistoryWorkspaceView> self(this);
  const Parts model = parts_;
  const QList<QString> ids = confirmation.ids;
  switch (confirmation.section) {
    case HistorySection::speech:
      if (co_await model.history.deleteSpeechHistoryEntries(ids)) {
        if (confirmation.clearsSpeechWorkspace)
          model.speech.pruneSpeechWorkspaceAfterHistoryDeletion(ids);
        if (self) co_await self->reloadPageAfterDeletion(HistorySection::speech, page);
      }
      break;
    case HistorySection::voiceSwap:
      if (co_await model.history.deleteVoiceSwapHistoryEntries(ids)) {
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
  for (const QString& id : ids) selectedIDs_.remove(id);
  if (selectedIDs_.isEmpty()) selectionMode_ = false;
  if (confirmation.section == HistorySection::voiceSwap) currentPage_ = std::min(pageCount(), page);
  isMutatingHistory_ = false;
  changed();
}

QCoro::Task<void> HistoryWorkspaceView::reloadPageAfterDeletion(HistorySection section, int page) {
  QPointer<HistoryWorkspaceView> self(this);
  if (!historyQuery(searchText_).isEmpty()) {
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
  currentPage_ = std::min(ok ? pageCount() : loaded, page);
}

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
  if (isRefreshingHistory_) co_return;
  QPointer<HistoryWorkspaceView> self(this);
  core::Clock* clock = clock_;
  const Parts model = parts_;
  const auto start = clock->now();
  isRefreshingHistory_ = true;
  changed();
  const bool query = !historyQuery(searchText_).isEmpty();
  switch (selectedSection_) {
    case HistorySection::speech:
      if (!query) {
        const int page = std::max(shownPage(), 1);
        const bool ok = co_await model.history.refreshSpeechHistoryPage(page, pageSize, true);
        if (!self) co_return;
        currentPage_ = std::min(ok ? pageCount() : loadedSpeechPageCount(), page);
      } else {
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
        currentPage_ = 1;
      }
      break;
    case HistorySection::requestAudit:
      co_await model.history.refreshOperationHistory(true);
      break;
  }
  const auto elapsed = clock->now() - start;
  const auto minimum = std::chrono::milliseconds(650);
  if (elapsed < minimum)
    co_await clock->sleep(std::chrono::duration_cast<std::chrono::milliseconds>(minimum - elapsed));
  if (!self) co_return;
  isRefreshingHistory_ = false;
  changed();
}

void HistoryWorkspaceView::goToNextPage() {
  const int target = std::min(shownPage() + 1, pageCount());
  const bool query = !historyQuery(searchText_).isEmpty();
  const bool speech = selectedSection_ == HistorySection::speech;
  const bool transcribe = selectedSection_ == HistorySection::transcribe;
  if (!query && ((speech && loadedSpeechPageCount() < target) ||
                 (transcribe && loadedTranscriptionPageCount() < target))) {
    [](QPointer<HistoryWorkspaceView> self, Parts model, bool speech,
       int target) -> QCoro::Task<void> {
      const bool ok =
          speech ? co_await model.history.refreshSpeechHistoryPage(target, pageSize, true)
                 : co_await model.history.refreshTranscriptionHistoryPage(target, pageSize, true);
      if (!self) co_return;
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
  currentPage_ = std::max(shownPage() - 1, 1);
  changed();
}

void HistoryWorkspaceView::loadShownPage(int page) {
  // The shown page starts beyond the held entries: its rows are not shown until the pages up to
  // it are held. The engine's pages are held in order, so the next missing one loads first.
  if (pageLoadInFlight_) return;
  const bool speech = selectedSection_ == HistorySection::speech;
  const int loadedBefore = speech ? loadedSpeechPageCount() : loadedTranscriptionPageCount();
  const int next = std::min(page, loadedBefore + 1);
  pageLoadInFlight_ = next;
  [](QPointer<HistoryWorkspaceView> self, Parts model, HistorySection section, int next,
     int loadedBefore) -> QCoro::Task<void> {
    const bool speech = section == HistorySection::speech;
    const bool ok =
        speech ? co_await model.history.refreshSpeechHistoryPage(next, pageSize, true)
               : co_await model.history.refreshTranscriptionHistoryPage(next, pageSize, true);
    if (!self) co_return;
    self->pageLoadInFlight_.reset();
    if (self->selectedSection_ == section) {
      const int loaded =
          speech ? self->loadedSpeechPageCount() : self->loadedTranscriptionPageCount();
      // A failed load, or one that held nothing more, shows the last page held.
      if (!ok || (loaded <= loadedBefore && self->rowsKey().loadingPage))
        self->currentPage_ = loaded;
    }
    self->changed();
  }(QPointer<HistoryWorkspaceView>(this), parts_, selectedSection_, next, loadedBefore);
}

void HistoryWorkspaceView::previewTranscriptionSource(
    const core::TranscriptionHistoryEntry& entry) {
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
  if (auto lookup = historyArtifactLookup(artifact, title, subtitle))
    setSelectedArtifactLookup(lookup);
}

void HistoryWorkspaceView::openAuditCenter(const std::optional<QString>& requestID,
                                           const QString& title, const QString& subtitle) {
  if (!requestID || requestID->isEmpty()) return;
  AuditCenterQuery query;
  query.requestID = requestID;
  query.title = title;
  query.subtitle = subtitle;
  setAuditCenterQuery(query);
}

void HistoryWorkspaceView::openAuditCenter() {
  setAuditCenterQuery(generalAuditQuery(meaningfulRequestsOnly(), hideSystemNoise()));
}

void HistoryWorkspaceView::setSelectedArtifactLookup(std::optional<ArtifactLookupContext> lookup) {
  selectedArtifactLookup_ = std::move(lookup);
  presentArtifactSheet();
  Q_EMIT viewDidChange();
}

void HistoryWorkspaceView::setAuditCenterQuery(std::optional<AuditCenterQuery> query) {
  auditCenterQuery_ = std::move(query);
  presentAuditSheet();
  Q_EMIT viewDidChange();
}

// -- Sheets --

QDialog* HistoryWorkspaceView::confirmationSheet() const { return confirmation_.data(); }

ArtifactDetailOverlay* HistoryWorkspaceView::artifactSheet() const { return artifactSheet_.data(); }

AuditCenterOverlay* HistoryWorkspaceView::auditCenterSheet() const { return auditSheet_.data(); }

void HistoryWorkspaceView::presentConfirmationSheet() {
  const QString identity = pendingConfirmation_ ? pendingConfirmation_->id() : QString();
  if (confirmation_ && pendingConfirmation_ && identity == confirmationIdentity_) return;
  if (confirmation_) {
    QPointer<QDialog> old = confirmation_;
    confirmation_.clear();
    old->close();
    old->deleteLater();
  }
  if (!pendingConfirmation_) return;
  const HistoryPendingConfirmation confirmation = *pendingConfirmation_;
  confirmationIdentity_ = identity;
  QDialog* sheet = makeSheetDialog(this, QStringLiteral("history.confirmation"));
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(460, 250, sheet);
  outer->addWidget(card);
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setAlignment(Qt::Alignment());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* header = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* title = overlay::headerTitle(confirmationTitle(confirmation), card);
  title->setObjectName(QStringLiteral("history.confirmation.title"));
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  texts->addWidget(title);
  auto* message = overlay::secondaryLabel(confirmationMessage(confirmation), 13, card);
  message->setObjectName(QStringLiteral("history.confirmation.message"));
  texts->addWidget(message);
  // The texts take the scheme shown, also after a change while the sheet is open.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, title, [title, message] {
    setTextColor(*title, tones::ink(currentColorScheme(), 0.86, 0.96));
    setTextColor(*message, overlay::secondaryColor());
  });
  header->addLayout(texts, 1);
  header->addWidget(new AppModalDismissControl([this] { dismissPendingConfirmation(); }, card), 0,
                    Qt::AlignTop);
  column->addLayout(header);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* cancel = new AppModalActionButton(
      localizedString(QStringLiteral("history.action.cancel")), ModalActionRole::secondary,
      [this] { dismissPendingConfirmation(); }, card);
  cancel->setObjectName(QStringLiteral("history.confirmation.cancel"));
  auto* confirm = new AppModalActionButton(
      localizedString(confirmButtonKey(confirmation)), ModalActionRole::danger,
      [this] { confirmPendingAction(); }, card);
  confirm->setObjectName(QStringLiteral("history.confirmation.confirm"));
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  // As high as its content at the card's 460 width, at most 250.
  const int natural = outer->hasHeightForWidth() ? outer->totalHeightForWidth(460)
                                                 : outer->totalSizeHint().height();
  sheet->setFixedSize(460, std::clamp(natural, 1, 250));
  confirmation_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (confirmation_ == sheet) {
      confirmation_.clear();
      pendingConfirmation_.reset();
      sheet->deleteLater();
      changed();
    }
  });
  sheet->open();
}

void HistoryWorkspaceView::presentArtifactSheet() {
  if (artifactSheet_ && selectedArtifactLookup_ &&
      artifactSheet_->lookup().id() == selectedArtifactLookup_->id()) {
    artifactSheet_->setLookup(*selectedArtifactLookup_);
    return;
  }
  if (artifactSheet_) {
    QPointer<ArtifactDetailOverlay> old = artifactSheet_;
    artifactSheet_.clear();
    old->close();
    old->deleteLater();
  }
  if (!selectedArtifactLookup_) return;
  auto* sheet = new ArtifactDetailOverlay(
      viewModel(), *selectedArtifactLookup_, [this] { setSelectedArtifactLookup(std::nullopt); },
      this);
  artifactSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (artifactSheet_ == sheet) {
      artifactSheet_.clear();
      selectedArtifactLookup_.reset();
      sheet->deleteLater();
      Q_EMIT viewDidChange();
    }
  });
  sheet->open();
}

void HistoryWorkspaceView::presentAuditSheet() {
  if (auditSheet_ && auditCenterQuery_ && auditSheet_->initialQuery() &&
      auditSheet_->initialQuery()->id() == auditCenterQuery_->id())
    return;
  if (auditSheet_) {
    QPointer<AuditCenterOverlay> old = auditSheet_;
    auditSheet_.clear();
    old->close();
    old->deleteLater();
  }
  if (!auditCenterQuery_) return;
  AuditCenterOverlay::Services services;
  services.clock = clock_;
  services.showNotice = inputs_.presentNotice;
  auto* sheet = new AuditCenterOverlay(
      viewModel(), *auditCenterQuery_, [this] { setAuditCenterQuery(std::nullopt); },
      [this](const QString& artifactID) {
        setSelectedArtifactLookup(ArtifactLookupContext{
            artifactID, localizedString(QStringLiteral("history.artifact.detail")),
            localizedString(QStringLiteral("history.artifact.subtitle_from_audit")), std::nullopt});
      },
      services, this);
  auditSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (auditSheet_ == sheet) {
      auditSheet_.clear();
      auditCenterQuery_.reset();
      sheet->deleteLater();
      Q_EMIT viewDidChange();
    }
  });
  sheet->open();
}

// -- Drawing --

namespace {

QPushButton* toolButton(const QString& name, const QString& symbol, const QString& text,
                        QWidget* parent, std::function<void()> action,
                        std::function<QColor()> tint = {}) {
  // A symbol without a drawing on this system gives way to its text.
  const bool drawn =
      symbol.isEmpty() || !symbolPixmap(symbol, 14, Qt::black, QFont::DemiBold).isNull();
  auto* button = overlay::flatButton(symbol, text, std::move(action), parent, std::move(tint));
  button->setObjectName(name);
  if (!drawn && text.isEmpty()) button->setProperty("needsText", true);
  // A button showing only its symbol is named by the text of its name.
  if (text.isEmpty() && !symbol.isEmpty()) nameSymbolButton(*button, localizedString(name));
  return button;
}

// A group of segment buttons side by side: 4 inside, the ink at 0.04 within an outline of the
// ink at 0.08, radius 8.
void styleSegmentGroup(QFrame& group) {
  group.setStyleSheet(
      QStringLiteral("QFrame#historySegmentGroup { border: 1px solid transparent; }"));
  setContinuousSurface(group, 8, currentInk(0.04), currentInk(0.08));
}

QFrame* segmentGroup(QWidget* parent) {
  auto* group = new QFrame(parent);
  group->setObjectName(QStringLiteral("historySegmentGroup"));
  styleSegmentGroup(*group);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(0);
  return group;
}

// A segment of a group: clear with `rest` while not chosen, white on the accent at
// `chosenOpacity` while chosen (checked); the symbol follows the same two colours.
void useSegmentLook(QPushButton& button, const QString& symbol, const QColor& rest,
                    double chosenOpacity, const QString& padding) {
  button.setCheckable(true);
  if (!symbol.isEmpty()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, rest, QFont::DemiBold), QIcon::Normal, QIcon::Off);
    icon.addPixmap(symbolPixmap(symbol, 12, Qt::white, QFont::DemiBold), QIcon::Normal, QIcon::On);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; "
                                      "border: none; padding: %2; }"
                                      "QPushButton:checked { color: white; }")
                           .arg(styleSheetColor(rest), padding));
  const QColor chosen = withOpacity(overlay::accent(), chosenOpacity);
  setContinuousSurface(button, 8, [chosen](const QWidget& widget) {
    const auto* shown = qobject_cast<const QAbstractButton*>(&widget);
    return SurfaceColors{shown && shown->isChecked() ? chosen : QColor(Qt::transparent),
                         Qt::transparent};
  });
}

// A toolbar action: the text and symbol at 12 semibold in `tint` at 0.95 within an outline of the
// tint at 0.28; while disabled the ink at 0.35 within the ink at 0.05.
void useToolbarActionLook(QPushButton& button, const QColor& tint) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  const QString symbol = button.property("symbol").toString();
  if (!symbol.isEmpty() && !symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, withOpacity(tint, 0.95), QFont::DemiBold),
                   QIcon::Normal);
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.35), QFont::DemiBold), QIcon::Disabled);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid "
                     "transparent; padding: 9px 13px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(withOpacity(tint, 0.95)), styleSheetColor(currentInk(0.35))));
  const QColor fill = currentInk(0.04);
  const QColor stroke = withOpacity(tint, 0.28);
  const QColor disabledStroke = currentInk(0.05);
  setContinuousSurface(button, 8, [fill, stroke, disabledStroke](const QWidget& widget) {
    return SurfaceColors{fill, widget.isEnabled() ? stroke : disabledStroke};
  });
}

// The refresh and select buttons: the ink at 0.05 within the ink at 0.08, radius 8.
void useToolbarBoxLook(QPushButton& button, const QString& padding) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  const QString symbol = button.property("symbol").toString();
  if (!symbol.isEmpty() && !symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    button.setIcon(QIcon(symbolPixmap(symbol, 12, currentInk(0.9), QFont::DemiBold)));
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; "
                                      "border: 1px solid transparent; padding: %2; }")
                           .arg(styleSheetColor(currentInk(0.9)), padding));
  setContinuousSurface(button, 8, currentInk(0.05), currentInk(0.08));
}

// A page button: the symbol and text at 12 semibold in the ink at 0.9, at 0.35 while disabled, on
// the ink at 0.04 within an outline of the ink at 0.08, radius 8, with the kit hover.
void usePageButtonLook(QPushButton& button, const QString& symbol) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  if (!symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.9), QFont::DemiBold), QIcon::Normal);
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.35), QFont::DemiBold), QIcon::Disabled);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; "
                     "border: 1px solid transparent; padding: 7px 11px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(currentInk(0.9)), styleSheetColor(currentInk(0.35))));
  setContinuousSurface(button, 8, currentInk(0.04), currentInk(0.08));
}

// The search field: the magnifier in the secondary tone, 8 before a plain field of 13 medium,
// padded 14 by 11 (inside the 1-point outline), on the ink at 0.04 within an outline of the ink at
// 0.07, radius 18.
QFrame* makeSearchBox(QWidget* parent, QLineEdit*& field) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("history.search_box"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(13, 10, 13, 10);
  // QLineEdit keeps a fixed 2-pixel margin before its text (a platform constant): 8 less that.
  row->setSpacing(6);
  auto* magnifier = new QLabel(box);
  magnifier->setObjectName(QStringLiteral("history.search_symbol"));
  row->addWidget(magnifier, 0, Qt::AlignVCenter);
  field = new QLineEdit(box);
  field->setObjectName(QStringLiteral("history.search"));
  field->setPlaceholderText(localizedString(QStringLiteral("history.search")));
  field->setFrame(false);
  field->setFont(kitFont(field->font(), 13, QFont::Medium));
  row->addWidget(field, 1, Qt::AlignVCenter);
  followLook(*box, [box, magnifier, field] {
    box->setStyleSheet(
        QStringLiteral("QFrame#history\\.search_box { border: 1px solid transparent; }"));
    setContinuousSurface(*box, 18, currentInk(0.04), currentInk(0.07));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; "
                       "color: %1; }")
            .arg(styleSheetColor(tones::strongText(currentColorScheme()))));
    magnifier->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 13,
                                      overlay::secondaryColor(), QFont::Normal));
  });
  return box;
}

// The section card: white at 0.46 in the light scheme, the ink at 0.02 in the dark one.
void styleSectionCard(QFrame& card) {
  const bool light = AppearanceContext::shared().isLight();
  card.setStyleSheet(
      QStringLiteral("QFrame#history\\.section_card { border: 1px solid transparent; }"));
  setContinuousSurface(card, 18, light ? withOpacity(Qt::white, 0.46) : currentInk(0.02),
                       light ? withOpacity(Qt::black, 0.08 * 0.38) : currentInk(0.08));
}

// The refreshing veil and its capsule in the scheme and accent shown.
void styleRefreshIndicator(QWidget& veil, QFrame& capsule) {
  const bool light = AppearanceContext::shared().isLight();
  setContinuousSurface(veil, 18, withOpacity(Qt::black, light ? 0.04 : 0.16), Qt::transparent);
  capsule.setStyleSheet(
      QStringLiteral("QFrame#history\\.refreshing\\.capsule { border: 1px solid transparent; }"));
  setContinuousSurface(capsule, kCapsuleRadius,
                       withOpacity(light ? QColor(Qt::white) : QColor(32, 38, 48), 0.96),
                       withOpacity(overlay::accent(), 0.22));
  if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(capsule.graphicsEffect()))
    shadow->setColor(withOpacity(Qt::black, light ? 0.08 : 0.22));
}

// A section tab: a segment whose label is the symbol and the title side by side, 7 apart, in
// `rest` while not chosen and white while chosen, padded 13 by 8.
void useTabLabel(QPushButton& tab, const QString& symbol, const QString& title,
                 const QColor& rest) {
  useSegmentLook(tab, QString(), rest, 0.92, QStringLiteral("0px"));
  tab.setText(QString());
  tab.setIcon(QIcon());
  tab.setAccessibleName(title);
  auto* icon = tab.findChild<QLabel*>(QStringLiteral("history.tab.symbol"));
  auto* text = tab.findChild<QLabel*>(QStringLiteral("history.tab.title"));
  if (!icon || !text) {
    auto* row = new QHBoxLayout(&tab);
    row->setContentsMargins(13, 8, 13, 8);
    row->setSpacing(7);
    icon = new QLabel(&tab);
    icon->setObjectName(QStringLiteral("history.tab.symbol"));
    text = plainTextLabel(title, &tab, false);
    text->setObjectName(QStringLiteral("history.tab.title"));
    text->setFont(kitFont(text->font(), 13, QFont::DemiBold));
    for (QLabel* label : {icon, text}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // The tab is at least as large as its label, following the label's font and text.
    row->setSizeConstraint(QLayout::SetMinimumSize);
  }
  const auto paint = [icon, text, symbol, rest](bool chosen) {
    const QColor color = chosen ? QColor(Qt::white) : rest;
    const QPixmap drawn = symbolPixmap(symbol, 12, color, QFont::DemiBold);
    icon->setPixmap(drawn);
    icon->setVisible(!drawn.isNull());
    setTextColor(*text, color);
  };
  paint(tab.isChecked());
  QObject::disconnect(&tab, &QPushButton::toggled, nullptr, nullptr);
  QObject::connect(&tab, &QPushButton::toggled, &tab, paint);
}

QColor restTabColor() {
  return AppearanceContext::shared().isLight() ? withOpacity(Qt::black, 0.7) : currentInk(0.66);
}

}  // namespace

void HistoryWorkspaceView::buildChrome() {
  auto& column = body();
  column.setSpacing(18);

  // The picker: the three list sections in one group, the request audit in its own.
  auto* picker = new QHBoxLayout;
  picker->setSpacing(10);
  QFrame* listGroup = segmentGroup(this);
  QFrame* auditGroup = segmentGroup(this);
  const QColor restTab = restTabColor();
  // Exclusive: a click on the chosen tab leaves it chosen.
  auto* tabGroup = new QButtonGroup(this);
  tabGroup->setExclusive(true);
  for (HistorySection section : allHistorySections()) {
    QFrame* group = section == HistorySection::requestAudit ? auditGroup : listGroup;
    auto* tab = toolButton(QStringLiteral("history.section.") + rawValue(section),
                           symbolName(section), localizedString(titleKey(section)), group,
                           [this, section] { selectSection(section); });
    useTabLabel(*tab, symbolName(section), localizedString(titleKey(section)), restTab);
    tabGroup->addButton(tab);
    sectionTabs_.append(tab);
    group->layout()->addWidget(tab);
  }
  picker->addWidget(listGroup);
  picker->addWidget(auditGroup);
  picker->addStretch(1);
  column.addLayout(picker);

  toolbar_ = new QWidget(this);
  auto* tools = new QHBoxLayout(toolbar_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(12);
  QFrame* searchBox = makeSearchBox(toolbar_, search_);
  searchBox->setMaximumWidth(360);
  connect(search_, &QLineEdit::textEdited, this,
          [this](const QString& text) { setSearchText(text); });
  tools->addWidget(searchBox, 1);
  // A flexible space of at least 12 between two gaps of 12: Qt spaces only the widgets, so the
  // space holds all three.
  tools->addSpacerItem(new QSpacerItem(36 - 12, 0, QSizePolicy::MinimumExpanding));
  auto refreshAction = [this] { startDetached(refreshCurrentSection()); };
  refreshButtons_.append(toolButton(QStringLiteral("history.refresh"),
                                    QStringLiteral("arrow.clockwise"), QString(), toolbar_,
                                    refreshAction));
  useToolbarBoxLook(*refreshButtons_.last(), QStringLiteral("0px"));
  refreshButtons_.last()->setFixedSize(36, 36);
  tools->addWidget(refreshButtons_.last());
  selectButton_ = toolButton(QStringLiteral("history.select"), QString(), QString(), toolbar_,
                             [this] { toggleSelectionMode(); });
  selectButton_->setMinimumWidth(84);
  useToolbarBoxLook(*selectButton_, QStringLiteral("9px 13px"));  // 10/14 with the border
  tools->addWidget(selectButton_);
  listButton_ = toolButton(QStringLiteral("history.layout.list"), QStringLiteral("list.bullet"),
                           QString(), toolbar_, [this] { setLayoutMode(HistoryLayoutMode::list); });
  listButton_->setToolTip(localizedString(QStringLiteral("history.layout.list")));
  gridButton_ = toolButton(QStringLiteral("history.layout.grid"), QStringLiteral("square.grid.2x2"),
                           QString(), toolbar_, [this] { setLayoutMode(HistoryLayoutMode::grid); });
  gridButton_->setToolTip(localizedString(QStringLiteral("history.layout.grid")));
  QFrame* layoutGroup = segmentGroup(toolbar_);
  for (auto* button : {listButton_, gridButton_}) {
    useSegmentLook(
        *button,
        button == listButton_ ? QStringLiteral("list.bullet") : QStringLiteral("square.grid.2x2"),
        currentMutedText(), 0.9, QStringLiteral("0px"));
    if (button->property("needsText").toBool()) button->setText(button->toolTip());
    button->setFixedSize(44, 34);
    button->setParent(layoutGroup);
    layoutGroup->layout()->addWidget(button);
  }
  tools->addWidget(layoutGroup);
  // The platform red of the scheme shown.
  deleteButton_ = toolButton(
      QStringLiteral("history.delete"), QStringLiteral("trash"),
      localizedString(QStringLiteral("history.action.delete")), toolbar_,
      [this] { requestDeleteSelected(); }, system_colors::red);
  clearButton_ = toolButton(
      QStringLiteral("history.clear_all"), QStringLiteral("trash.slash"),
      localizedString(QStringLiteral("history.action.clear_all")), toolbar_,
      [this] { requestClearSection(); }, system_colors::red);
  useToolbarActionLook(*deleteButton_, system_colors::red());
  useToolbarActionLook(*clearButton_, system_colors::red());
  tools->addWidget(deleteButton_);
  tools->addWidget(clearButton_);
  column.addWidget(toolbar_);

  auditBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(auditBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(12);
  // One line, cut at the tail.
  QLabel* auditHint =
      kitElidingLabel(localizedString(QStringLiteral("history.audit_records_hint")), 13,
                      QFont::Medium, overlay::secondaryColor(), auditBar_);
  auditHint->setObjectName(QStringLiteral("history.audit_records_hint"));
  bar->addWidget(auditHint);
  // A flexible space of at least 12 between two gaps of 12 (as in the toolbar).
  bar->addSpacerItem(new QSpacerItem(36 - 12, 0, QSizePolicy::MinimumExpanding));
  refreshButtons_.append(toolButton(QStringLiteral("history.refresh"),
                                    QStringLiteral("arrow.clockwise"), QString(), auditBar_,
                                    refreshAction));
  useToolbarBoxLook(*refreshButtons_.last(), QStringLiteral("0px"));
  refreshButtons_.last()->setFixedSize(36, 36);
  bar->addWidget(refreshButtons_.last());
  QPushButton* openAudit = toolButton(
      QStringLiteral("history.open_audit_center"), QStringLiteral("list.bullet.rectangle"),
      localizedString(QStringLiteral("history.open_audit_center")), auditBar_,
      [this] { openAuditCenter(); }, overlay::accent);
  useToolbarActionLook(*openAudit, overlay::accent());
  bar->addWidget(openAudit);
  // The plain buttons carry the kit hover; the section tabs do not.
  for (QPushButton* button : refreshButtons_ + QList<QPushButton*>{selectButton_, listButton_,
                                                                   gridButton_, deleteButton_,
                                                                   clearButton_, openAudit})
    OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  // While a refresh runs, a small turning arc in the accent takes the arrow's place.
  for (QPushButton* button : refreshButtons_) {
    auto* arcLayout = new QHBoxLayout(button);
    arcLayout->setContentsMargins(0, 0, 0, 0);
    auto* arc = new ProgressArc(14, overlay::accent(), button);
    arc->setObjectName(QStringLiteral("history.refresh.progress"));
    arc->hide();
    arcLayout->addWidget(arc, 0, Qt::AlignCenter);
    refreshButtonArcs_.append(arc);
  }
  column.addWidget(auditBar_);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("history.section_card"));
  styleSectionCard(*card);
  // The content and, over it while a refresh runs, the indicator share the card's one cell.
  auto* cardLayout = new QGridLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardStack_ = new QStackedWidget(card);
  scroll_ = new QScrollArea(cardStack_);
  scroll_->setObjectName(QStringLiteral("history.scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  configureScrollChrome(*scroll_, false);
  auto* holder = new QWidget(scroll_);
  holder->setAutoFillBackground(false);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(14, 14, 14, 24);
  holderLayout->setSpacing(14);
  rows_ = new QWidget(holder);
  new QVBoxLayout(rows_);
  rows_->layout()->setContentsMargins(0, 0, 0, 0);
  holderLayout->addWidget(rows_);
  holderLayout->addStretch(1);
  scroll_->setWidget(holder);
  holder->setAutoFillBackground(false);
  cardStack_->addWidget(scroll_);
  RequestAuditWorkspaceView::Inputs auditInputs;
  auditInputs.auditCenterQuery = [this] { return auditCenterQuery_; };
  auditInputs.setAuditCenterQuery = [this](std::optional<AuditCenterQuery> query) {
    setAuditCenterQuery(std::move(query));
  };
  auditInputs.hideSystemNoise = hideSystemNoise();
  auditInputs.meaningfulRequestsOnly = meaningfulRequestsOnly();
  auditInputs.showNotice = inputs_.presentNotice;
  auditInputs.clock = clock_;
  auto* auditHolder = new QWidget(cardStack_);
  auto* auditLayout = new QVBoxLayout(auditHolder);
  auditLayout->setContentsMargins(14, 14, 14, 18);
  requestAudit_ = new RequestAuditWorkspaceView(viewModel(), std::move(auditInputs), auditHolder);
  auditLayout->addWidget(requestAudit_);
  cardStack_->addWidget(auditHolder);
  cardLayout->addWidget(cardStack_, 0, 0);
  cardStack_->setObjectName(QStringLiteral("history.section_content"));
  contentOpacity_ = new QGraphicsOpacityEffect(cardStack_);
  contentOpacity_->setOpacity(1.0);
  cardStack_->setGraphicsEffect(contentOpacity_);
  // The refreshing indicator: a veil over the whole content taking no clicks, with a centred
  // capsule of a small turning arc and the section's symbol.
  refreshIndicator_ = new QWidget(card);
  refreshIndicator_->setObjectName(QStringLiteral("history.refreshing"));
  refreshIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* veil = new QVBoxLayout(refreshIndicator_);
  auto* capsule = new QFrame(refreshIndicator_);
  capsule->setObjectName(QStringLiteral("history.refreshing.capsule"));
  auto* capsuleRow = new QHBoxLayout(capsule);
  capsuleRow->setContentsMargins(14, 10, 14, 10);
  capsuleRow->setSpacing(10);
  refreshArc_ = new ProgressArc(11, overlay::accent(), capsule);
  refreshArc_->setObjectName(QStringLiteral("history.refreshing.progress"));
  capsuleRow->addWidget(refreshArc_);
  refreshSymbol_ = new QLabel(capsule);
  refreshSymbol_->setFixedSize(11, 11);
  capsuleRow->addWidget(refreshSymbol_);
  auto* shadow = new QGraphicsDropShadowEffect(capsule);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 6);
  capsule->setGraphicsEffect(shadow);
  styleRefreshIndicator(*refreshIndicator_, *capsule);
  veil->addWidget(capsule, 0, Qt::AlignCenter);
  cardLayout->addWidget(refreshIndicator_, 0, 0);
  refreshIndicator_->hide();
  column.addWidget(card, 1);

  pagination_ = new QWidget(this);
  auto* pages = new QHBoxLayout(pagination_);
  pages->setContentsMargins(0, 2, 0, 10);
  pages->setSpacing(10);
  pages->addStretch(1);
  previousButton_ =
      toolButton(QStringLiteral("history.pagination.previous"), QStringLiteral("chevron.left"),
                 localizedString(QStringLiteral("history.pagination.previous")), pagination_,
                 [this] { previousPage(); });
  usePageButtonLook(*previousButton_, QStringLiteral("chevron.left"));
  pageLabel_ = overlay::secondaryLabel(QString(), 12, pagination_);
  pageLabel_->setFont(kitFont(pageLabel_->font(), 12, QFont::DemiBold));
  pageLabel_->setObjectName(QStringLiteral("history.page"));
  pageLabel_->setMinimumWidth(82);
  pageLabel_->setAlignment(Qt::AlignCenter);
  nextButton_ =
      toolButton(QStringLiteral("history.pagination.next"), QStringLiteral("chevron.right"),
                 localizedString(QStringLiteral("history.pagination.next")), pagination_,
                 [this] { goToNextPage(); });
  usePageButtonLook(*nextButton_, QStringLiteral("chevron.right"));
  for (QPushButton* button : {previousButton_, nextButton_})
    OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pages->addWidget(previousButton_);
  pages->addWidget(pageLabel_);
  pages->addWidget(nextButton_);
  column.addWidget(pagination_);

  // The chrome's colours are read for the scheme and theme shown: a change restyles it.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this, listGroup, auditGroup, layoutGroup, card, capsule, openAudit, auditHint] {
            for (QLabel* label : {pageLabel_, auditHint})
              setTextColor(*label, overlay::secondaryColor());
            for (QFrame* group : {listGroup, auditGroup, layoutGroup}) styleSegmentGroup(*group);
            const auto sections = allHistorySections();
            for (qsizetype i = 0; i < sectionTabs_.size() && i < qsizetype(sections.size()); ++i)
              useTabLabel(*sectionTabs_[i], symbolName(sections[i]),
                          localizedString(titleKey(sections[i])), restTabColor());
            useSegmentLook(*listButton_, QStringLiteral("list.bullet"), currentMutedText(), 0.9,
                           QStringLiteral("0px"));
            useSegmentLook(*gridButton_, QStringLiteral("square.grid.2x2"), currentMutedText(),
                           0.9, QStringLiteral("0px"));
            for (qsizetype i = 0; i < refreshButtons_.size(); ++i) {
              useToolbarBoxLook(*refreshButtons_[i], QStringLiteral("0px"));
              if (refreshButtonArcs_[i]->isVisibleTo(refreshButtons_[i]))
                refreshButtons_[i]->setIconSize(QSize(0, 0));
            }
            useToolbarBoxLook(*selectButton_, QStringLiteral("9px 13px"));
            useToolbarActionLook(*deleteButton_, system_colors::red());
            useToolbarActionLook(*clearButton_, system_colors::red());
            useToolbarActionLook(*openAudit, overlay::accent());
            usePageButtonLook(*previousButton_, QStringLiteral("chevron.left"));
            usePageButtonLook(*nextButton_, QStringLiteral("chevron.right"));
            styleSectionCard(*card);
            styleRefreshIndicator(*refreshIndicator_, *capsule);
          });
}

void HistoryWorkspaceView::updateChrome() {
  const bool audit = selectedSection_ == HistorySection::requestAudit;
  for (int i = 0; i < sectionTabs_.size(); ++i)
    sectionTabs_[i]->setChecked(allHistorySections()[i] == selectedSection_);
  toolbar_->setVisible(!audit);
  auditBar_->setVisible(audit);
  pagination_->setVisible(!audit);
  // The request audit, without a pagination row, keeps 10 below its card.
  body().setContentsMargins(0, 0, 0, audit ? 10 : 0);
  cardStack_->setCurrentIndex(audit ? 1 : 0);
  scroll_->setProperty("identity", QStringLiteral("history-scroll-") + rawValue(selectedSection_));
  for (qsizetype i = 0; i < refreshButtons_.size(); ++i) {
    QPushButton* refresh = refreshButtons_[i];
    refresh->setEnabled(!isRefreshingHistory_);
    const bool arcShown = isRefreshingHistory_;
    refreshButtonArcs_[i]->setTint(overlay::accent());
    if (refreshButtonArcs_[i]->isVisibleTo(refresh) != arcShown) {
      refreshButtonArcs_[i]->setVisible(arcShown);
      refresh->setIconSize(arcShown ? QSize(0, 0) : QSize(12, 12));
    }
  }
  selectButton_->setText(localizedString(selectionMode_ ? QStringLiteral("history.action.done")
                                                        : QStringLiteral("history.action.select")));
  listButton_->setChecked(layoutMode_ == HistoryLayoutMode::list);
  gridButton_->setChecked(layoutMode_ == HistoryLayoutMode::grid);
  deleteButton_->setEnabled(!selectedIDs_.isEmpty() && !isMutatingHistory_);
  clearButton_->setEnabled(sectionEntryCount() > 0 && !isMutatingHistory_);
  const double contentOpacity = isRefreshingHistory_ ? 0.72 : 1.0;
  const double heading =
      contentFade_ ? contentFade_->endValue().toDouble() : contentOpacity_->opacity();
  if (!qFuzzyCompare(heading, contentOpacity)) {
    if (contentFade_) contentFade_->stop();
    const int milliseconds = animationDuration(180);
    if (milliseconds == 0) {
      contentOpacity_->setOpacity(contentOpacity);
    } else {
      auto* fade = new QPropertyAnimation(contentOpacity_, "opacity", this);
      fade->setDuration(milliseconds);
      fade->setStartValue(contentOpacity_->opacity());
      fade->setEndValue(contentOpacity);
      fade->setEasingCurve(QEasingCurve::OutCubic);
      contentFade_ = fade;
      fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
  }
  // Fades in and out; Qt widgets have no scale transform, so the 0.96 scale is left out.
  if (refreshIndicator_->isVisibleTo(this) != isRefreshingHistory_)
    setVisibleFading(*refreshIndicator_, isRefreshingHistory_, animationDuration(180));
  refreshArc_->setTint(overlay::accent());
  refreshSymbol_->setPixmap(
      symbolPixmap(symbolName(selectedSection_), 11, overlay::accent(), QFont::DemiBold));
  if (isRefreshingHistory_) refreshIndicator_->raise();
  const int pages = pageCount();
  const int shown = shownPage();
  pageLabel_->setText(localizedString(QStringLiteral("history.page")) + QLatin1Char(' ') +
                      QString::number(shown) + QStringLiteral(" / ") + QString::number(pages));
  previousButton_->setEnabled(shown > 1);
  nextButton_->setEnabled(shown < pages && !isLoadingSectionPage());
}

void HistoryWorkspaceView::refreshView() {
  updateChrome();
  RowsKey key = rowsKey();
  if (!shownKey_ || !(*shownKey_ == key)) {
    rebuildRows(key);
    shownKey_ = std::make_unique<RowsKey>(std::move(key));
  }
  // Waits for a page load of the view model's own to end (it refuses a second one).
  if (shownKey_->loadingPage && !pageLoadInFlight_ && !isLoadingSectionPage())
    loadShownPage(shownPage());
  Q_EMIT viewDidChange();
}

void HistoryWorkspaceView::resizeEvent(QResizeEvent* event) {
  WorkspacePage::resizeEvent(event);
  if (layoutMode_ == HistoryLayoutMode::grid) refreshView();
}

void HistoryWorkspaceView::rebuildRows(const RowsKey& key) {
  ++rowBuildCount_;
  auto* layout = rows_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) overlay::retire(widget);
    delete item;
  }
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
  layout->addWidget(makeSection(rows_));
}


QWidget* HistoryWorkspaceView::makeSection(QWidget* parent) {
  HistorySectionCommon common;
  common.isGridLayout = layoutMode_ == HistoryLayoutMode::grid;
  common.gridColumns = shownKey_ ? gridColumns() : 1;
  common.gridColumns = gridColumns();
  common.selectedIDs = selectedIDs_;
  common.selectionMode = selectionMode_;
  common.emptyText = emptyText(selectedSection_);
  common.emptyIconName = symbolName(selectedSection_);
  QPointer<HistoryWorkspaceView> self(this);
  common.toggleSelection = [self](const QString& id) {
    if (self) self->toggleSelection(id);
  };
  const Parts model = parts_;
  const int page = shownPage();
  switch (selectedSection_) {
    case HistorySection::speech: {
      HistorySpeechSectionInputs in;
      in.common = common;
      in.entries = historyPageSlice(filteredSpeechEntries(), page, pageSize);
      in.speechTitle = [](const core::SpeechHistoryEntry& entry) {
        return speechEntryTitle(entry);
      };
      in.speechModeTitleKey = [](const core::SpeechHistoryEntry& entry) {
        return speechModeChip(
                   entry.speechSegments,
                   core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments))
            .titleKey;
      };
      in.speechModeAccent = [](const core::SpeechHistoryEntry& entry) {
        return speechModeChip(
                   entry.speechSegments,
                   core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments))
            .accent;
      };
      in.modelName = [model](const QString& id) {
        const auto option = model.speech.speechModelOption(id);
        return option ? option->displayName : id;
      };
      in.isPlaying = [model](const core::SpeechHistoryEntry& entry) {
        return entry.artifact.path && model.playback.isPlayingAudioArtifact(*entry.artifact.path);
      };
      in.togglePlayback = [model](const core::SpeechHistoryEntry& entry) {
        if (!entry.artifact.path) return;
        model.playback.toggleAudioArtifact(*entry.artifact.path,
                                           core::SpeechWorkspaceModel::speechGenerationDisplayTitle(
                                               entry.inputText, entry.speechSegments),
                                           true);
      };
      in.reuse = [self, model](const core::SpeechHistoryEntry& entry) {
        if (self && self->inputs_.openSpeech) self->inputs_.openSpeech();
        model.history.selectSpeechHistoryEntry(entry, false);
      };
      in.openAudit = [self](const core::SpeechHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::SpeechHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      in.exportEntry = [model](const core::SpeechHistoryEntry& entry) {
        model.playback.exportSpeechHistoryEntry(entry);
      };
      return new HistorySpeechSectionView(in, parent);
    }
    case HistorySection::voiceSwap: {
      HistoryVoiceSwapSectionInputs in;
      in.common = common;
      in.entries = historyPageSlice(filteredVoiceSwapEntries(), page, pageSize);
      in.voiceSwapModelName = [model](const QString& id) {
        return modelDisplayName(model.voiceSwap.voiceSwapAvailableModels(), id);
      };
      in.isPlaying = [model](const core::VoiceSwapHistoryEntry& entry) {
        const QString path = voiceSwapPlaybackPath(entry);
        return !path.isEmpty() && model.playback.isPlayingAudioArtifact(path);
      };
      in.togglePlayback = [model](const core::VoiceSwapHistoryEntry& entry) {
        model.voiceSwap.toggleVoiceSwapHistoryPlayback(entry);
      };
      in.openAudit = [self](const core::VoiceSwapHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::VoiceSwapHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      in.exportEntry = [model](const core::VoiceSwapHistoryEntry& entry) {
        model.playback.exportVoiceSwapHistoryEntry(entry);
      };
      return new HistoryVoiceSwapSectionView(in, parent);
    }
    case HistorySection::transcribe: {
      HistoryTranscribeSectionInputs in;
      in.common = common;
      in.entries = historyPageSlice(filteredTranscriptionEntries(), page, pageSize);
      in.isPreviewing = [model](const core::TranscriptionHistoryEntry& entry) {
        return model.transcription.isPreviewingTranscriptionHistoryEntry(entry);
      };
      in.isVideo = [](const core::TranscriptionHistoryEntry& entry) {
        return isVideoMediaType(entry.sourceInputMediaType);
      };
      in.transcriptionModelName = [model](const QString& id) {
        return modelDisplayName(model.shared.state().transcriptionModels, id);
      };
      in.preview = [self, model](const core::TranscriptionHistoryEntry& entry) {
        if (!entry.isSourceAvailable) return;
        if (isVideoMediaType(entry.sourceInputMediaType)) {
          if (self) self->previewTranscriptionSource(entry);
        } else {
          model.transcription.toggleTranscriptionHistoryPlayback(entry);
        }
      };
      in.reuse = [self, model](const core::TranscriptionHistoryEntry& entry) {
        if (!entry.isSourceAvailable) return;
        if (self && self->inputs_.openTranscribe) self->inputs_.openTranscribe();
        model.transcription.selectTranscriptionHistoryEntry(entry);
      };
      in.openAudit = [self](const core::TranscriptionHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::TranscriptionHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      in.exportMenu = [model](const core::TranscriptionHistoryEntry& entry, QMenu& menu) {
        const bool video = isVideoMediaType(entry.sourceInputMediaType);
        static const QList<QPair<QString, QString>> formats = {
            {QStringLiteral("history.export.format.txt"), QStringLiteral("text")},
            {QStringLiteral("history.export.format.srt"), QStringLiteral("srt")},
            {QStringLiteral("history.export.format.vtt"), QStringLiteral("vtt")},
            {QStringLiteral("history.export.format.json"), QStringLiteral("json")}};
        menu.addSection(localizedString(QStringLiteral("transcribe.export.source_transcript")));
        if (!video)
          QObject::connect(
              menu.addAction(localizedString(QStringLiteral("transcribe.export.media"))),
              &QAction::triggered, &model.shared,
              [model, entry] { model.transcription.exportTranscriptionHistorySourceMedia(entry); });
        for (const auto& [key, format] : formats)
          QObject::connect(menu.addAction(localizedString(key)), &QAction::triggered, &model.shared,
                           [model, entry, format] {
                             model.transcription.exportTranscriptionHistoryEntry(entry, format);
                           });
        if (!entry.editedMedia) return;
        menu.addSection(localizedString(QStringLiteral("transcribe.export.edited_media")));
        if (!video)
          QObject::connect(
              menu.addAction(localizedString(QStringLiteral("transcribe.export.media"))),
              &QAction::triggered, &model.shared,
              [model, entry] { model.transcription.exportEditedTranscriptionHistoryMedia(entry); });
        if (entry.editedMedia->transcript)
          for (const auto& [key, format] : formats)
            QObject::connect(menu.addAction(localizedString(key)), &QAction::triggered,
                             &model.shared, [model, entry, format] {
                               model.transcription.exportEditedTranscriptionHistoryTranscript(
                                   entry, format);
                             });
      };
      return new HistoryTranscribeSectionView(in, parent);
    }
    case HistorySection::requestAudit:
      break;
  }
  return new QWidget(parent);
}

}  // namespace ondara::app
