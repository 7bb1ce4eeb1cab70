// The local speech history the speech road keeps: every finished generation enters the head of
// the recent list at once; the engine's own list replaces it when it is reloaded. And the speech
// entries of the model library with their runtime installs, and the speech history as the
// speech inspector pages through it.
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/error_catalog.hpp"

namespace ondara::core {
namespace {

// The entries standing for the same generation: the same id, or the same artifact path.
void putFirst(QList<SpeechHistoryEntry>& history, const SpeechHistoryEntry& entry) {
  // Dropping the old matches before the prepend moves a regenerated entry to the head instead of
  // listing it twice. The path is compared only when the new entry has one; without that test, two
  // entries that both lack a path would count as the same generation.
  history.removeIf([&](const SpeechHistoryEntry& other) {
    return other.id == entry.id ||
           (entry.artifact.path && other.artifact.path == entry.artifact.path);
  });
  history.prepend(entry);
}

// The first id present wins: the job id, then the artifact id, then the request id, and last the
// local audio path. A result with no job id but artifact id "a1" and request id "r7" is stored as
// "a1". putFirst and the deletion below both match on this value.
QString historyEntryID(const SpeechResult& result) {
  if (result.speechJobID) return *result.speechJobID;
  if (result.artifact.id) return *result.artifact.id;
  if (result.requestID) return *result.requestID;
  return result.audioURL.toLocalFile();
}

// Used when the caller of refreshSpeechHistory gives no limit.
constexpr qint64 kSpeechHistoryPageSize = 12;

}  // namespace

// Text, voice and language come from the context captured for the generation, but the model ref,
// the voice asset's display name and the fallback speed are read from the view model at the moment
// of the call. Changing the selection before calling this therefore changes what the entry
// records.
void AppViewModel::makeSpeechHistoryEntry(const SpeechResult& result,
                                          const SpeechGenerationContext& context,
                                          const std::optional<QString>& instructions) {
  SpeechHistoryEntry entry;
  entry.id = historyEntryID(result);
  entry.historyTaskName = QStringLiteral("speech_generation");
  entry.requestID = result.requestID;
  entry.inputText = context.inputText;
  entry.processedInputText = context.processedInputText;
  entry.modelID = context.modelID;
  entry.modelRef = state_.selectedModelVariantRef;
  entry.voiceID = context.voiceID;
  entry.voiceAssetID = context.voiceAssetID;
  const std::optional<VoiceAsset> asset = selectedVoiceAsset();
  // Without a selected voice asset the plain voice id doubles as the label.
  entry.voiceDisplayName = asset ? asset->displayName : context.voiceID;
  entry.language = context.speechLanguage;
  entry.instructions = instructions;
  entry.speed = result.generationSpeed.value_or(state_.speed);
  entry.artifact = result.artifact;
  // Written as ISO text in UTC, so it does not depend on the machine's time zone. A new entry
  // carries the same stamp for creation and update.
  entry.createdAt = environment_.clock->wallNow().toUTC().toString(Qt::ISODate);
  entry.updatedAt = entry.createdAt;
  changeState([&](SidecarDisplayState& state) { putFirst(state.recentSpeechHistory, entry); });
}

void AppViewModel::recordSpeechHistoryEntry(const SpeechResult& result,
                                            const SpeechSegmentResult& segments,
                                            const QString& inputText,
                                            const QString& processedInputText,
                                            const std::optional<QString>& instructions) {
  // Only these five values are known here, so the voice asset id and the language keep the
  // context's defaults in the stored entry.
  SpeechGenerationContext context;
  context.inputText = inputText;
  context.processedInputText = processedInputText;
  context.modelID = result.modelID;
  context.voiceID = result.voiceID;
  makeSpeechHistoryEntry(result, context, instructions);
  changeState([&](SidecarDisplayState& state) {
    // front() needs a non-empty list whose head is this generation. That holds because
    // makeSpeechHistoryEntry has just prepended it; nothing may change the list between the two
    // calls.
    state.recentSpeechHistory.front().speechSegments = segments;
  });
}

QCoro::Task<void> AppViewModel::retrySpeechScriptJob(
    SpeechSegmentsRequest /*request*/, SpeechGenerationRequestSnapshot /*queueRequest*/,
    QString /*queueItemID*/, std::optional<QString> /*jobID*/) {
  co_return;
}

QList<ModelLibraryEntry> AppViewModel::speechModelLibraryEntries() const {
  QList<ModelLibraryEntry> entries;
  for (ModelLibraryEntry& entry : modelLibraryEntries()) {
    if (entry.task == ModelLibraryTask::speech) entries.append(std::move(entry));
  }
  return entries;
}

std::optional<ModelLibraryEntry> AppViewModel::selectedSpeechLibraryModel() const {
  // The range-for keeps the returned temporary list alive until the loop ends, so the match can be
  // moved out of it. The explicit std::move is needed because entry is a reference and would
  // otherwise be copied.
  for (ModelLibraryEntry& entry : speechModelLibraryEntries()) {
    if (entry.modelID == state_.selectedModelID) return std::move(entry);
  }
  return std::nullopt;
}

void AppViewModel::useLibraryModel(const ModelLibraryEntry& entry) {
  changeState([&entry](SidecarDisplayState& state) {
    state.selectedLibraryModelID = entry.id;
    switch (entry.task) {
      case ModelLibraryTask::voiceDesign:
        state.voiceDesignOriginModelID = entry.modelID;
        break;
      case ModelLibraryTask::voiceSwap:
        state.selectedVoiceSwapModelID = entry.modelID;
        break;
      case ModelLibraryTask::transcription:
        state.selectedTranscriptionModelID = entry.modelID;
        break;
      // Speech and the remaining tasks change nothing here beyond the library selection.
      default:
        break;
    }
  });
  // Speech goes through selectModel rather than a plain field write, and runs after the state
  // change so that the library selection is already set by then.
  if (entry.task == ModelLibraryTask::speech) selectModel(entry.modelID);
}

bool AppViewModel::isRuntimeInstallInFlight(
    const std::optional<RuntimeManagementDescriptor>& runtime) const {
  if (!runtime) return false;
  const std::optional<JobResponse> job = runtimeInstallJob(runtime->capabilityID);
  // A paused job does not count as in flight, whatever isActive answers for it.
  return job && isActive(job->status) && job->status != JobStatus::paused;
}

std::optional<JobResponse> AppViewModel::runtimeInstallJob(
    const std::optional<QString>& capabilityID) const {
  if (!capabilityID) return std::nullopt;
  const auto found = runtimeInstallJobsByCapability_.constFind(*capabilityID);
  if (found == runtimeInstallJobsByCapability_.constEnd()) return std::nullopt;
  // Handed out as a copy, so a later insert into the map cannot invalidate what the caller holds.
  return *found;
}

// The entry is taken by value because the coroutine may outlive the caller's object while it is
// suspended.
QCoro::Task<void> AppViewModel::installLibraryModelRuntime(ModelLibraryEntry entry) {
  if (!entry.runtimeManagement) co_return;
  // Turns null if the view model is destroyed during the await; after resuming, members are
  // reached only through it.
  QPointer<AppViewModel> self(this);
  const QString capabilityID = entry.runtimeManagement->capabilityID;
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<JobResponse>(
      [sidecar, capabilityID] { return sidecar->submitRuntimeInstallJob(capabilityID); },
      appError(AppErrorEntry::runtimeInstallFailed));
  auto result = co_await handled;
  if (!self || !result.value) co_return;
  // The job map lies outside state_, so changeState does not cover it and the signals before and
  // after the insert are emitted by hand. A second submission for the same capability replaces the
  // earlier job.
  Q_EMIT self->objectWillChange();
  self->runtimeInstallJobsByCapability_.insert(capabilityID, *result.value);
  Q_EMIT self->stateChanged(self->state_);
}

QCoro::Task<bool> AppViewModel::refreshSpeechHistory(bool reset, bool silenceErrors,
                                                     std::optional<qint64> limit,
                                                     std::optional<QString> sourceMode,
                                                     bool clearExistingOnReset) {
  // One page load at a time: two overlapping loads would start from the same cursor. False
  // therefore means either that a load was already running or that this one failed.
  if (state_.isLoadingSpeechHistoryPage) co_return false;
  QPointer<AppViewModel> self(this);
  // Taken before the reset below, so that a silent failure can put the paging fields back.
  const SidecarDisplayState before = state_;
  changeState([reset, clearExistingOnReset](SidecarDisplayState& state) {
    if (reset) {
      state.speechHistoryNextCursor.reset();
      state.hasMoreSpeechHistory = true;
      state.speechHistoryTotalCount.reset();
      if (clearExistingOnReset) state.recentSpeechHistory.clear();
    }
    state.isLoadingSpeechHistoryPage = true;
  });
  // Read after the reset, so a reset asks for the first page with no cursor, while a plain load
  // continues where the last page ended.
  const std::optional<QString> cursor = state_.speechHistoryNextCursor;
  auto sidecar = sidecar_;
  std::optional<SpeechHistoryPage> page;
  std::exception_ptr failure;
  try {
    auto fetch =
        sidecar->fetchSpeechHistory(limit.value_or(kSpeechHistoryPageSize), cursor, sourceMode);
    page = co_await fetch;
  } catch (...) {
    // Kept for later, since the view model must be checked for being alive before the failure can
    // be reported on it.
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (!page) {
    // The loading flag is cleared on failure as well as on success; left set, it would make the
    // guard at the top refuse each later load.
    self->changeState([&before, silenceErrors](SidecarDisplayState& state) {
      if (silenceErrors) {
        state.speechHistoryNextCursor = before.speechHistoryNextCursor;
        state.hasMoreSpeechHistory = before.hasMoreSpeechHistory;
        state.speechHistoryTotalCount = before.speechHistoryTotalCount;
      }
      state.isLoadingSpeechHistoryPage = false;
    });
    if (!silenceErrors) {
      HandledFailure handled = classifyFailure(
          failure, [] { return appError(AppErrorEntry::speechHistoryRefreshFailed); });
      if (handled.publish) self->applyError(handled.error, self->state_.phase);
    }
    co_return false;
  }
  self->changeState([&page, reset](SidecarDisplayState& state) {
    // A reset replaces the list, including entries put there locally, while a plain load appends.
    // With 12 entries loaded and 12 more arriving, the list holds 24.
    if (reset) {
      state.recentSpeechHistory = page->entries;
    } else {
      state.recentSpeechHistory.append(page->entries);
    }
    state.speechHistoryNextCursor = page->nextCursor;
    state.hasMoreSpeechHistory = page->hasMore;
    state.speechHistoryTotalCount = page->total;
    state.isLoadingSpeechHistoryPage = false;
  });
  co_return true;
}

QCoro::Task<void> AppViewModel::loadNextSpeechHistoryPage(bool silenceErrors,
                                                          std::optional<qint64> limit,
                                                          std::optional<QString> sourceMode) {
  // The flag comes from the last page received, and a reset sets it to true. A call made during a
  // running load passes here and is turned away by refreshSpeechHistory.
  if (!state_.hasMoreSpeechHistory) co_return;
  auto refresh = refreshSpeechHistory(false, silenceErrors, limit, std::move(sourceMode), false);
  co_await refresh;
}

QCoro::Task<bool> AppViewModel::deleteSpeechHistoryEntryFromInspector(SpeechHistoryEntry entry) {
  QPointer<AppViewModel> self(this);
  // The script keeps its own copies of the audio it borrows from the entry.
  co_await materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded();
  if (!self) co_return false;
  auto sidecar = sidecar_;
  const QString id = entry.id;
  auto handled = withErrorHandling<void>(
      [sidecar, id]() -> QCoro::Task<void> {
        auto request = sidecar->deleteHistoryEntry(QStringLiteral("speech_generation"), id);
        co_await request;
      },
      appError(AppErrorEntry::historyDeleteFailed));
  const auto result = co_await handled;
  // The local list is touched only after the engine's delete succeeded, so a failed delete leaves
  // the entry visible.
  if (!self || result.error) co_return false;
  self->changeState([&id](SidecarDisplayState& state) {
    state.recentSpeechHistory.removeIf(
        [&id](const SpeechHistoryEntry& loaded) { return loaded.id == id; });
  });
  self->pruneSpeechWorkspaceAfterHistoryDeletion({id});
  co_return true;
}

void AppViewModel::selectSpeechHistoryEntry(const SpeechHistoryEntry& entry, bool autoplay) {
  // The entry as a finished queue item: its settings go back into the workspace, its audio
  // becomes the current speech.
  SpeechGenerationQueueItem item;
  // The item is built locally and carries the history entry's id, not that of an item looked up in
  // the queue.
  item.id = entry.id;
  item.status = SpeechGenerationQueueStatus::completed;
  SpeechGenerationRequestSnapshot& request = item.request;
  request.input = entry.inputText;
  request.processedInput = entry.processedInputText;
  request.instructions = entry.instructions;
  request.modelID = entry.modelID;
  request.modelRef = entry.modelRef;
  request.voiceID = entry.voiceID;
  request.voiceAssetID = entry.voiceAssetID;
  request.voiceDisplayName = entry.voiceDisplayName;
  request.speed = entry.speed;
  // Entries made by makeSpeechHistoryEntry never set the sampling fields from here on, apart from
  // language, so for those the request receives the entry's defaults.
  request.temperature = entry.temperature;
  request.topP = entry.topP;
  request.repetitionPenalty = entry.repetitionPenalty;
  request.steps = entry.steps;
  request.cfgScale = entry.cfgScale;
  request.pace = entry.pace;
  request.exaggeration = entry.exaggeration;
  request.language = entry.language;
  item.speechResult = speechResultFromHistoryEntry(entry);
  item.speechSegments = entry.speechSegments;
  item.requestID = entry.requestID;
  // The settings are restored first, and only then is the item activated with its audio.
  reuseSpeechGenerationQueueItem(item);
  activateSpeechGenerationQueueItem(item, autoplay);
}

bool AppViewModel::canRetrySpeechScriptHistoryEntry(const SpeechHistoryEntry& /*entry*/) const {
  // The engine's history entries carry no retry snapshot yet.
  return false;
}

QCoro::Task<void> AppViewModel::retrySpeechScriptHistoryEntry(SpeechHistoryEntry entry) {
  // Checked first, so a busy workspace ends the call before the snapshot error can be raised.
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  if (!canRetrySpeechScriptHistoryEntry(entry)) {
    applyError(
        SidecarUserError(QStringLiteral("script_retry_snapshot_incomplete"),
                         QStringLiteral("This script generation cannot be retried."),
                         QStringLiteral("Open it in the script editor and generate it again.")),
        state_.phase);
  }
  co_return;
}

}  // namespace ondara::core
