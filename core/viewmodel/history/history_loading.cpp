// Loading the operation history and the latest request audits into the display state: the full
// refresh of all four lists, cursor and offset paging of speech history and offset paging of
// transcription history. Every list goes through the newest-first merge before it is shown.
#include <QPointer>
#include <exception>

#include "core/engine_client/url_error.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_rules.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// Used for both speech and transcription history in a full refresh. The voice swap request is sent
// without a page size.
constexpr qint64 kFullRefreshPageSize = 20;
constexpr qint64 kFullRefreshAuditLimit = 50;
// Applies only when the caller of refreshSpeechHistory gives no limit of its own.
constexpr qint64 kSpeechHistoryPageSize = 12;

// Holds the four answers until all have arrived, so a refresh that fails halfway changes none of
// the lists on screen.
struct OperationHistorySnapshot {
  SpeechHistoryPage speech;
  TranscriptionHistoryPage transcription;
  QList<VoiceSwapHistoryEntry> voiceSwaps;
  RequestAuditPage audits;
};

// Awaits a request that is no longer wanted to its end; its answer or failure is dropped.
template <typename T>
QCoro::Task<void> drain(QCoro::Task<T>& task) {
  try {
    co_await task;
  } catch (...) {
  }
}

// The four lists, all asked at once under one token of their own, which `refresh` cancels. They
// are awaited in this order: the first of them to fail is the refresh's failure, and cancels
// those after it.
QCoro::Task<OperationHistorySnapshot> fetchOperationHistory(
    std::shared_ptr<SidecarManaging> sidecar, CancelToken refresh) {
  const CancelToken requests;
  // Cancellation runs one way: cancelling `refresh` cancels `requests`, but cancelling `requests`
  // after a failure leaves `refresh` untouched. The caller relies on this, since it asks a second
  // time only while `refresh` is not cancelled.
  const ScopedCancelAction followRefresh(refresh, [requests] { requests.cancel(); });
  // QCoro tasks start running when they are created, so all four requests are under way before the
  // first co_await below, which only collects the answers.
  auto speech =
      sidecar->fetchSpeechHistory(kFullRefreshPageSize, qint64{0}, std::nullopt, requests);
  auto transcription = sidecar->fetchTranscriptionHistory(kFullRefreshPageSize, 0, requests);
  auto voiceSwaps = sidecar->fetchVoiceSwapHistory(requests);
  auto audits =
      sidecar->fetchRequestAudits(kFullRefreshAuditLimit, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, false, std::nullopt, true, requests);
  OperationHistorySnapshot history;
  // Counts the answers received, which tells the cleanup below which tasks have not been awaited
  // yet.
  int answered = 0;
  std::exception_ptr failure;
  try {
    history.speech = co_await speech;
    ++answered;
    history.transcription = co_await transcription;
    ++answered;
    history.voiceSwaps = co_await voiceSwaps;
    ++answered;
    history.audits = co_await audits;
    ++answered;
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // remaining tasks are awaited after it.
    failure = std::current_exception();
  }
  if (!failure) co_return history;
  requests.cancel();
  // The task that failed has already been awaited and is skipped. If transcription fails,
  // `answered` is 1, so only voice swaps and audits are drained; if audits fail, it is 3 and
  // nothing is left to drain.
  if (answered < 1) co_await drain(transcription);
  if (answered < 2) co_await drain(voiceSwaps);
  if (answered < 3) co_await drain(audits);
  std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<void> HistoryWorkspaceModel::refreshOperationHistory(bool silenceErrors,
                                                                 CancelToken token) {
  // The model can be destroyed while the coroutine is suspended. After the co_await only `self` is
  // used, and only once it has been checked.
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  // A new refresh cancels the one still running: an older refresh answering last would put its
  // older lists back on screen, e.g. an entry deleted in between.
  const CancelToken refresh = supersede(operationHistoryRefresh_);
  const ScopedCancelAction follow(token, [refresh] { refresh.cancel(); });
  // Dropped before the requests go out, so speech paging started from here on begins at the first
  // page unless a new cursor is stored. It stays empty if this refresh fails, while the lists
  // already shown remain.
  speechHistoryCursor_.reset();
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<OperationHistorySnapshot>(
      [sidecar, refresh]() -> QCoro::Task<OperationHistorySnapshot> {
        // A connection that closed before any answer (the abort of another request in flight
        // can close one under a request just sent) fails the first try only: the four are
        // reads, asked once more.
        try {
          auto first = fetchOperationHistory(sidecar, refresh);
          co_return co_await first;
        } catch (const URLError& error) {
          // Any other failure, or a lost connection after cancellation, goes on to the error
          // handling without a second try.
          if (error.code() != URLError::networkConnectionLost || refresh.isCancelled()) throw;
        }
        // Runs outside the try block, so a second lost connection is reported like any other
        // failure.
        auto second = fetchOperationHistory(sidecar, refresh);
        co_return co_await second;
      },
      AppErrorEntry::historyRefreshFailed);
  Handled<OperationHistorySnapshot> outcome = co_await handled;
  if (!self) co_return;
  // A cancelled or superseded run failed too, so a silenced one clears the message as well.
  if (!outcome.value) {
    if (silenceErrors) self->clearErrorMessage();
    co_return;
  }
  // An answer can still arrive complete after cancellation. Without this check a superseded
  // refresh would overwrite the lists of the newer one.
  if (refresh.isCancelled()) co_return;
  const OperationHistorySnapshot& history = *outcome.value;
  // The cursor is kept twice: the member is what the next request sends, the copy in the display
  // state is what gets published. Both must change together.
  self->speechHistoryCursor_ = history.speech.nextCursor;
  self->changeState([&history](SidecarDisplayState& state) {
    state.speechHistoryNextCursor = history.speech.nextCursor;
    state.recentSpeechHistory = deduplicatedSpeechHistory(history.speech.entries);
    state.hasMoreSpeechHistory = history.speech.hasMore;
    state.speechHistoryTotalCount = history.speech.total;
    state.recentTranscriptionHistory = history.transcription.entries;
    state.hasMoreTranscriptionHistory = history.transcription.hasMore;
    state.transcriptionHistoryTotalCount = history.transcription.total;
    state.recentVoiceSwaps = deduplicatedVoiceSwapHistory(history.voiceSwaps);
    state.recentRequestAudits = history.audits.entries;
  });
}

// Loads one page by cursor and returns true only if it arrived. With `reset` it starts again from
// the first page and replaces the list; otherwise it continues from the stored cursor and adds to
// it.
QCoro::Task<bool> HistoryWorkspaceModel::refreshSpeechHistory(bool reset, bool silenceErrors,
                                                              std::optional<qint64> limit,
                                                              std::optional<QString> sourceMode,
                                                              bool clearExistingOnReset) {
  // There is no suspension point between this check and setting the flag below, so two page loads
  // cannot both get past it.
  if (state_.isLoadingSpeechHistoryPage) co_return false;
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  if (reset) speechHistoryCursor_.reset();
  changeState([reset, clearExistingOnReset](SidecarDisplayState& state) {
    if (reset) {
      state.speechHistoryNextCursor.reset();
      // Set before the answer is known, so that loadNextSpeechHistoryPage is not turned away if
      // this load fails.
      state.hasMoreSpeechHistory = true;
      state.speechHistoryTotalCount.reset();
      // Without clearing, the old entries stay visible until the new page replaces them, and
      // remain if the load fails.
      if (clearExistingOnReset) state.recentSpeechHistory.clear();
    }
    state.isLoadingSpeechHistoryPage = true;
  });
  auto sidecar = sidecar_;
  const qint64 pageSize = limit.value_or(kSpeechHistoryPageSize);
  // Read after the reset above, so a reset sends no cursor and gets the first page.
  const std::optional<QString> cursor = speechHistoryCursor_;
  std::optional<SpeechHistoryPage> page;
  if (silenceErrors) {
    // Made outside the error handling: a failure publishes nothing.
    try {
      auto fetch = sidecar->fetchSpeechHistory(pageSize, cursor, sourceMode);
      page = co_await fetch;
    } catch (...) {
    }
  } else {
    auto handled = withErrorHandling<SpeechHistoryPage>(
        [sidecar, pageSize, cursor, sourceMode] {
          return sidecar->fetchSpeechHistory(pageSize, cursor, sourceMode);
        },
        AppErrorEntry::speechHistoryRefreshFailed);
    page = (co_await handled).value;
  }
  if (!self) co_return false;
  if (page) {
    self->speechHistoryCursor_ = page->nextCursor;
    self->changeState([&page, reset](SidecarDisplayState& state) {
      state.speechHistoryNextCursor = page->nextCursor;
      QList<SpeechHistoryEntry> combined =
          reset ? QList<SpeechHistoryEntry>() : state.recentSpeechHistory;
      combined.append(page->entries);
      // Pages may overlap when entries were added between two loads. With 12 entries shown and 12
      // loaded, of which one shares its merge key with a shown entry, 23 remain.
      state.recentSpeechHistory = deduplicatedSpeechHistory(combined);
      state.hasMoreSpeechHistory = page->hasMore;
      state.speechHistoryTotalCount = page->total;
    });
  }
  // Reached after success and failure alike; a flag left set would block every later speech page
  // load.
  self->changeState([](SidecarDisplayState& state) { state.isLoadingSpeechHistoryPage = false; });
  if (!page && silenceErrors) self->clearErrorMessage();
  co_return page.has_value();
}

QCoro::Task<void> HistoryWorkspaceModel::loadNextSpeechHistoryPage(
    bool silenceErrors, std::optional<qint64> limit, std::optional<QString> sourceMode) {
  // Goes by what the last answer said about further pages. The result of the load is not passed on
  // to the caller.
  if (!state_.hasMoreSpeechHistory) co_return;
  auto refresh = refreshSpeechHistory(false, silenceErrors, limit, std::move(sourceMode), false);
  co_await refresh;
}

// Loads one numbered page, counted from 1, by offset instead of cursor. It shares its loading flag
// with refreshSpeechHistory, so the two kinds of speech paging never overlap.
QCoro::Task<bool> HistoryWorkspaceModel::refreshSpeechHistoryPage(qint64 page, qint64 limit,
                                                                  bool silenceErrors) {
  if (page <= 0 || limit <= 0 || state_.isLoadingSpeechHistoryPage) co_return false;
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  changeState([](SidecarDisplayState& state) { state.isLoadingSpeechHistoryPage = true; });
  // Page 1 gives offset 0; page 3 with a limit of 20 gives offset 40.
  const qint64 offset = std::max<qint64>(0, (page - 1) * limit);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<SpeechHistoryPage>(
      [sidecar, limit, offset] { return sidecar->fetchSpeechHistory(limit, offset, std::nullopt); },
      AppErrorEntry::speechHistoryRefreshFailed);
  const Handled<SpeechHistoryPage> outcome = co_await handled;
  if (!self) co_return false;
  if (outcome.value) {
    const SpeechHistoryPage& loaded = *outcome.value;
    // Cursor paging started later continues from this page's cursor.
    self->speechHistoryCursor_ = loaded.nextCursor;
    self->changeState([&loaded, offset](SidecarDisplayState& state) {
      state.speechHistoryNextCursor = loaded.nextCursor;
      // Keeps what stands before the page and drops everything from the offset on. With 60 entries
      // shown, reloading page 1 at a limit of 20 leaves only the entries just loaded.
      QList<SpeechHistoryEntry> combined = state.recentSpeechHistory.mid(0, offset);
      combined.append(loaded.entries);
      state.recentSpeechHistory = deduplicatedSpeechHistory(combined);
      state.hasMoreSpeechHistory = loaded.hasMore;
      state.speechHistoryTotalCount = loaded.total;
    });
  }
  self->changeState([](SidecarDisplayState& state) { state.isLoadingSpeechHistoryPage = false; });
  // The request ran under the error handling even when silenced, unlike in refreshSpeechHistory,
  // so the message is cleared afterwards.
  if (!outcome.value && silenceErrors) self->clearErrorMessage();
  co_return outcome.value.has_value();
}

// Works like refreshSpeechHistoryPage but has a loading flag of its own, so it can run alongside
// speech paging. There is no cursor to maintain here.
QCoro::Task<bool> HistoryWorkspaceModel::refreshTranscriptionHistoryPage(qint64 page, qint64 limit,
                                                                         bool silenceErrors) {
  if (page <= 0 || limit <= 0 || state_.isLoadingTranscriptionHistoryPage) co_return false;
  ViewModelPointer<HistoryWorkspaceModel> self(this);
  changeState([](SidecarDisplayState& state) { state.isLoadingTranscriptionHistoryPage = true; });
  const qint64 offset = std::max<qint64>(0, (page - 1) * limit);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<TranscriptionHistoryPage>(
      [sidecar, limit, offset] { return sidecar->fetchTranscriptionHistory(limit, offset); },
      AppErrorEntry::transcriptionHistoryRefreshFailed);
  const Handled<TranscriptionHistoryPage> outcome = co_await handled;
  if (!self) co_return false;
  if (outcome.value) {
    const TranscriptionHistoryPage& loaded = *outcome.value;
    self->changeState([&loaded, offset](SidecarDisplayState& state) {
      // Page 2 with a limit of 20 keeps the first 20 entries and replaces all that follow with the
      // loaded page.
      QList<TranscriptionHistoryEntry> combined = state.recentTranscriptionHistory.mid(0, offset);
      combined.append(loaded.entries);
      state.recentTranscriptionHistory = deduplicatedTranscriptionHistory(combined);
      state.hasMoreTranscriptionHistory = loaded.hasMore;
      state.transcriptionHistoryTotalCount = loaded.total;
    });
  }
  self->changeState(
      [](SidecarDisplayState& state) { state.isLoadingTranscriptionHistoryPage = false; });
  if (!outcome.value && silenceErrors) self->clearErrorMessage();
  co_return outcome.value.has_value();
}

}  // namespace ondara::core
