// Following model downloads: the poll of a download job, publishing download states into the
// catalogue lists, the smooth byte-count projection between reports, the recent-downloads list
// and the library's download, pause, resume, cancel and cache actions.
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Follows an engine download job from submission to its end and keeps the catalogue lists in step.
// Each report, from an action's answer or from the poll, goes through applyModelDownloadResponse,
// which renews the projection sample, records ended downloads and rewrites the affected options.
// Between reports a ticker projects byte counts from the last sample and writes them straight into
// the options, so projections do not become samples themselves. Actions that succeed finish with a
// catalogue refresh, and one that hits an outdated job is tried once more with the job the refresh
// shows.
constexpr std::chrono::milliseconds kDownloadPollInterval{200};
constexpr std::chrono::milliseconds kPausedPollInterval{400};
constexpr std::chrono::milliseconds kDisplayTickerPeriod{120};
// Counts failed status requests in a row. Five are retried and the sixth is thrown; one answered
// request sets the count back to 0.
constexpr int kTolerableFailures = 5;
constexpr int kRecentDownloadsLimit = 12;
// A projection stops here even when its bytes reach the total, so that only a report from the job
// can show the download as finished.
constexpr double kProjectedProgressCeiling = 99.4;

bool isTerminal(JobStatus status) {
  return status == JobStatus::completed || status == JobStatus::failed ||
         status == JobStatus::canceled;
}

// The projection divides by the total and by the speed, so both must be present and positive. A
// processing state that lacks byte counts or a speed gets no sample and is shown just as reported.
bool showsActiveTransfer(const ModelDownloadState& state) {
  return state.status == JobStatus::processing && state.downloadedBytes && state.totalBytes &&
         *state.totalBytes >= 1 && state.speedBytesPerSecond && *state.speedBytesPerSecond > 0;
}

// The positions of the options naming each reference (a variant's or the option's own), in
// list order.
template <typename Option>
QHash<QString, QList<qsizetype>> refPositions(const QList<Option>& options) {
  QHash<QString, QList<qsizetype>> positions;
  const auto add = [&positions](const QString& ref, qsizetype index) {
    QList<qsizetype>& at = positions[ref];
    // Indexes arrive in ascending order, so comparing with the last one is enough to keep them
    // unique. An option at 3 that names a reference itself and in one of its variants is listed as
    // [3], not [3, 3].
    if (at.isEmpty() || at.last() != index) at.append(index);
  };
  for (qsizetype index = 0; index < options.size(); ++index) {
    const Option& option = options.at(index);
    if (option.modelRef) add(*option.modelRef, index);
    for (const ModelVariant& variant : option.variants) add(variant.modelRef, index);
  }
  return positions;
}

// The options at `positions` (those naming `ref`) rebuilt with `state`, by their index; only
// those that change. Other fields, the runtime descriptor and the family included, stay as they
// are.
template <typename Option>
QList<std::pair<qsizetype, Option>> downloadStateChanges(
    const QList<Option>& options, const QList<qsizetype>& positions, const QString& ref,
    const std::optional<ModelDownloadState>& state) {
  QList<std::pair<qsizetype, Option>> changes;
  for (const qsizetype index : positions) {
    const Option& option = options.at(index);
    const bool ownRef = option.modelRef == ref;
    // Only the fields written below can differ: the option is copied only when one of them
    // does.
    const bool variantChanges = std::any_of(
        option.variants.cbegin(), option.variants.cend(), [&ref, &state](const ModelVariant& v) {
          return v.modelRef == ref &&
                 (v.download != state || v.hasBrokenCache || v.localPath || v.localSizeBytes);
        });
    // The option's own download also follows its active variant: progress for that variant shows
    // on the model as a whole, while a report for another variant touches only that variant.
    const bool ownChanges = (ownRef || option.activeVariant == ref) && option.download != state;
    if (!variantChanges && !ownChanges) continue;
    Option rebuilt = option;
    for (ModelVariant& variant : rebuilt.variants) {
      if (variant.modelRef != ref) continue;
      // The local file fields are cleared together with the download, also when `state` is empty
      // after a completed download. The test above checks the same fields, so a field newly
      // written here has to be added there, or its change could be missed.
      variant.download = state;
      variant.hasBrokenCache = false;
      variant.localPath.reset();
      variant.localSizeBytes.reset();
    }
    if (ownChanges) rebuilt.download = state;
    changes.append({index, std::move(rebuilt)});
  }
  return changes;
}

// Whether `after` only moves the transfer figures of the active download `before`.
bool onlyTransferMoved(const std::optional<ModelDownloadState>& before,
                       const std::optional<ModelDownloadState>& after) {
  // A start, an end or a cleared download is more than a transfer: both sides must exist and be
  // active.
  if (!before || !after || !isActiveDownload(before) || !isActiveDownload(after)) return false;
  // Copies the transfer figures over and compares the rest whole. Processing at 40 and processing
  // at 41 are equal afterwards; processing and paused are not, as the status is not copied. The
  // same goes for a different job id, and a field added to the state counts as more than a
  // transfer until it is listed here.
  ModelDownloadState moved = *before;
  moved.progress = after->progress;
  moved.updatedAt = after->updatedAt;
  moved.downloadedBytes = after->downloadedBytes;
  moved.totalBytes = after->totalBytes;
  moved.speedBytesPerSecond = after->speedBytesPerSecond;
  moved.etaSeconds = after->etaSeconds;
  moved.currentFile = after->currentFile;
  return moved == *after;
}

// Whether writing `state` into the changed options only moves the transfer figures of the
// download they had for `ref`.
template <typename Option>
bool onlyTransferChanges(const QList<Option>& options,
                         const QList<std::pair<qsizetype, Option>>& changes, const QString& ref,
                         const std::optional<ModelDownloadState>& state) {
  for (const auto& change : changes) {
    const Option& option = options.at(change.first);
    if (option.download != change.second.download &&
        !onlyTransferMoved(option.download, change.second.download)) {
      return false;
    }
    for (const ModelVariant& variant : option.variants) {
      if (variant.modelRef != ref) continue;
      if (variant.hasBrokenCache || variant.localPath || variant.localSizeBytes) return false;
      if (variant.download != state && !onlyTransferMoved(variant.download, state)) return false;
    }
  }
  return true;
}

// Moves each rebuilt option into its old place, so the list's length, order and indexed positions
// stay as they were. `changes` holds moved-from values afterwards and must not be read again.
template <typename Option>
void applyChanges(QList<Option>& options, QList<std::pair<qsizetype, Option>>& changes) {
  for (auto& change : changes) options[change.first] = std::move(change.second);
}

ModelDownloadHistoryEntry historyEntry(const ModelDownloadState& state, QString displayName,
                                       ModelLibraryTask task, const QDateTime& now) {
  ModelDownloadHistoryEntry entry;
  entry.id = state.jobID;
  entry.modelRef = state.modelRef;
  entry.displayName = std::move(displayName);
  entry.task = task;
  entry.status = state.status;
  entry.progress = state.progress;
  if (state.startedAt) entry.startedAt = downloadDateTime(state.startedAt);
  entry.downloadedBytes = state.downloadedBytes;
  entry.totalBytes = state.totalBytes;
  entry.localPath = state.localPath;
  entry.errorCode = state.errorCode;
  entry.errorMessage = state.errorMessage;
  // The last update stands for the end; without a usable one the start is taken, and `now` comes
  // last. A download started at 10:00 and updated at 10:05 is dated 10:05.
  entry.completedAt =
      downloadDateTime(state.updatedAt).value_or(downloadDateTime(state.startedAt).value_or(now));
  return entry;
}

// The download state a job without its own download record stands for.
ModelDownloadState synthesizedState(const JobResponse& job, const QString& ref,
                                    const std::optional<ModelDownloadState>& last) {
  ModelDownloadState state;
  state.jobID = job.id;
  state.modelRef = ref;
  state.status = job.status;
  // Progress does not step back: a job at 20 after a shown 35 stays at 35. The byte counts and
  // speed are taken from the earlier state, as a job without a download record brings none.
  state.progress = std::max(job.progress, last ? last->progress : 0.0);
  if (last) {
    state.downloadedBytes = last->downloadedBytes;
    state.totalBytes = last->totalBytes;
    state.speedBytesPerSecond = last->speedBytesPerSecond;
    state.etaSeconds = last->etaSeconds;
    state.localPath = last->localPath;
    state.errorCode = last->errorCode;
    state.errorMessage = last->errorMessage;
  }
  if (last && last->currentFile && !last->currentFile->isEmpty()) {
    state.currentFile = last->currentFile;
  } else if (state.progress > 0 && state.progress < 100) {
    // Named only for progress strictly between 0 and 100 and when no earlier file is known; at 0
    // or 100 the file stays empty.
    state.currentFile = QStringLiteral("Shared runtime");
  }
  if (job.error) {
    state.errorCode = job.error->code;
    state.errorMessage = job.error->message;
  }
  return state;
}

ModelDownloadState endState(const QString& jobID, const QString& ref, JobStatus status) {
  ModelDownloadState state;
  state.jobID = jobID;
  state.modelRef = ref;
  state.status = status;
  return state;
}

// Missing, infinite and NaN values become "0". The clamp keeps the number inside the 64-bit range,
// outside which the cast would be undefined: 1234.6 gives 1235, and 1e30 gives
// 9200000000000000000.
QString wholeNumberText(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return QStringLiteral("0");
  const double clamped = std::clamp(std::round(*value), -9.2e18, 9.2e18);
  return QString::number(static_cast<qint64>(clamped));
}

// 47.3 is in band 4 and 50 in band 5. The poll's starting value of -1 falls in band -1, apart from
// any progress from 0 up.
double progressBand(double value) { return std::floor(std::floor(value) / 10.0); }

bool suitsAction(ModelDownloadControlAction action, JobStatus status) {
  switch (action) {
    case ModelDownloadControlAction::pause:
      return status == JobStatus::processing;
    case ModelDownloadControlAction::resume:
      return status == JobStatus::paused;
    case ModelDownloadControlAction::cancel:
      return status == JobStatus::queued || status == JobStatus::processing ||
             status == JobStatus::paused;
  }
  return false;
}

// Codes which say that the job is no longer what the shown state claimed, so a refresh may turn up
// a newer one. The not-pausable and not-resumable codes count only for their own action; a cancel
// is retried for the two general codes alone.
bool isStaleJobCode(ModelDownloadControlAction action, const QString& code) {
  if (code == QLatin1String("job_not_found") || code == QLatin1String("download_not_active"))
    return true;
  if (action == ModelDownloadControlAction::pause)
    return code == QLatin1String("download_not_pausable");
  if (action == ModelDownloadControlAction::resume)
    return code == QLatin1String("download_not_resumable");
  return false;
}

}  // namespace

// -- Publishing states --

void ModelLibraryWorkspaceModel::replaceDownloadState(
    const QString& modelRef, const std::optional<ModelDownloadState>& state) {
  // Built on first use. The positions hold only while the lists keep their order and references;
  // with an outdated index the lookups below would miss options or read past the end of a list.
  // Code that replaces a list has to drop the index.
  if (!modelRefIndex_) {
    modelRefIndex_ =
        ModelRefIndex{refPositions(state_.models), refPositions(state_.transcriptionModels),
                      refPositions(state_.alignerModels)};
  }
  const QList<qsizetype> none;
  const auto positions =
      [&modelRef, &none](const QHash<QString, QList<qsizetype>>& index) -> const QList<qsizetype>& {
    const auto found = index.constFind(modelRef);
    return found == index.cend() ? none : *found;
  };
  auto models =
      downloadStateChanges(state_.models, positions(modelRefIndex_->models), modelRef, state);
  auto transcription = downloadStateChanges(
      state_.transcriptionModels, positions(modelRefIndex_->transcriptionModels), modelRef, state);
  auto aligners = downloadStateChanges(state_.alignerModels,
                                       positions(modelRefIndex_->alignerModels), modelRef, state);
  if (models.isEmpty() && transcription.isEmpty() && aligners.isEmpty()) return;
  // Has to be judged before changeState: it compares with the old options, and applyChanges then
  // moves the rebuilt ones away. A cleared download, with `state` empty, does not count as a
  // transfer.
  if (state && onlyTransferChanges(state_.models, models, modelRef, state) &&
      onlyTransferChanges(state_.transcriptionModels, transcription, modelRef, state) &&
      onlyTransferChanges(state_.alignerModels, aligners, modelRef, state)) {
    // Tagged with the number after the current revision, that of the change made just below. For a
    // larger change the tag is left as it was, with its older number.
    lastDownloadTransfer_ = DownloadTransferChange{libraryRevision_ + 1, modelRef, *state};
  }
  // Only download fields change: every reference stays where the index has it.
  changeState(
      [&](SidecarDisplayState& published) {
        applyChanges(published.models, models);
        applyChanges(published.transcriptionModels, transcription);
        applyChanges(published.alignerModels, aligners);
      },
      true);
}

// A queued, processing, paused, failed or cancelled state is shown on the options, whereas a
// completed one clears their download and is kept in the recent list. The sample is updated first,
// so an ended download has none left for the ticker by the time its state is published.
void ModelLibraryWorkspaceModel::applyModelDownloadResponse(const ModelDownloadResponse& response) {
  const ModelDownloadState state = response;
  updateModelDownloadDisplaySample(state);
  if (isTerminal(state.status)) recordRecentModelDownload(state);
  if (state.status == JobStatus::completed) {
    replaceDownloadState(state.modelRef, std::nullopt);
  } else {
    replaceDownloadState(state.modelRef, state);
  }
}

void ModelLibraryWorkspaceModel::recordRecentModelDownload(const ModelDownloadState& state) {
  const QList<ModelLibraryEntry> entries = modelLibraryEntries();
  const ModelLibraryEntry* found = nullptr;
  for (const ModelLibraryEntry& entry : entries) {
    const bool variant =
        std::any_of(entry.variants.cbegin(), entry.variants.cend(),
                    [&state](const ModelVariant& v) { return v.modelRef == state.modelRef; });
    if (entry.modelRef == state.modelRef || entry.activeVariant == state.modelRef || variant) {
      found = &entry;
      break;
    }
  }
  // These defaults remain when the library does not list the reference: the record then goes under
  // the reference itself, as a speech model.
  QString displayName = state.modelRef;
  ModelLibraryTask task = ModelLibraryTask::speech;
  if (found) {
    displayName = found->displayName;
    for (const ModelVariant& variant : found->variants) {
      if (variant.modelRef != state.modelRef) continue;
      displayName += QLatin1Char(' ') + variant.displayName;
      break;
    }
    task = found->task;
  }
  const ModelDownloadHistoryEntry recorded =
      historyEntry(state, displayName, task, environment_.clock->wallNow());
  // One record per reference, newest first: a second download of the same variant replaces its
  // earlier record. With 12 others in the list, the new one pushes out the last.
  changeState([&recorded](SidecarDisplayState& published) {
    published.recentModelDownloads.removeIf([&recorded](const ModelDownloadHistoryEntry& e) {
      return e.modelRef == recorded.modelRef;
    });
    published.recentModelDownloads.prepend(recorded);
    if (published.recentModelDownloads.size() > kRecentDownloadsLimit)
      published.recentModelDownloads.resize(kRecentDownloadsLimit);
  });
}

// Merges the ended downloads the library shows with the records already kept, so a download that
// no poll here followed is listed as well. The library's records come first, in library order.
void ModelLibraryWorkspaceModel::reconcileRecentModelDownloadsFromModelState() {
  const QDateTime now = environment_.clock->wallNow();
  QList<ModelDownloadHistoryEntry> collected;
  QSet<QString> collectedRefs;
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) {
    for (const ModelVariant& variant : entry.variants) {
      if (!variant.download || !isTerminal(variant.download->status)) continue;
      collected.append(historyEntry(*variant.download,
                                    entry.displayName + QLatin1Char(' ') + variant.displayName,
                                    entry.task, now));
      collectedRefs.insert(variant.download->modelRef);
    }
  }
  QList<ModelDownloadHistoryEntry> recent = collected;
  for (const ModelDownloadHistoryEntry& old : state_.recentModelDownloads) {
    // A kept record gives way to a fresh one for the same reference. Those the library does not
    // show as ended, such as completed downloads cleared from the options, follow behind.
    if (!collectedRefs.contains(old.modelRef)) recent.append(old);
  }
  QSet<QString> seen;
  recent.removeIf([&seen](const ModelDownloadHistoryEntry& e) {
    if (seen.contains(e.modelRef)) return true;
    seen.insert(e.modelRef);
    return false;
  });
  // Cuts from the end, so kept records go before collected ones: 10 collected and 5 kept leave the
  // 10 and the first 2 of the kept.
  if (recent.size() > kRecentDownloadsLimit) recent.resize(kRecentDownloadsLimit);
  if (recent == state_.recentModelDownloads) return;
  changeState(
      [&recent](SidecarDisplayState& published) { published.recentModelDownloads = recent; });
}

namespace {

// The download state `entries` show for `modelRef`: an entry's own, else its variant's.
std::optional<ModelDownloadState> downloadStateIn(const QList<ModelLibraryEntry>& entries,
                                                  const QString& modelRef) {
  for (const ModelLibraryEntry& entry : entries) {
    // Compares the download's own reference, because an entry's download can belong to its active
    // variant rather than to the entry's reference.
    if (entry.download && entry.download->modelRef == modelRef) return entry.download;
    for (const ModelVariant& variant : entry.variants) {
      if (variant.modelRef != modelRef) continue;
      if (variant.download) return variant.download;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ModelDownloadState> ModelLibraryWorkspaceModel::libraryDownloadState(
    const QString& modelRef) const {
  return downloadStateIn(modelLibraryEntries(), modelRef);
}

// -- Projection between reports --

void ModelLibraryWorkspaceModel::updateModelDownloadDisplaySample(const ModelDownloadState& state) {
  if (showsActiveTransfer(state)) {
    // Replaces the earlier sample, so the projection starts again from the reported bytes and from
    // this moment.
    modelDownloadDisplaySamples_.insert(state.modelRef, {state, environment_.clock->now()});
    startModelDownloadDisplayTickerIfNeeded();
  } else {
    modelDownloadDisplaySamples_.remove(state.modelRef);
    stopModelDownloadDisplayTickerIfIdle();
  }
}

void ModelLibraryWorkspaceModel::startModelDownloadDisplayTickerIfNeeded() {
  if (modelDownloadDisplayTickerActive_ || modelDownloadDisplaySamples_.isEmpty()) return;
  modelDownloadDisplayTickerActive_ = true;
  modelDownloadDisplayTickerTask_.start(
      [this](CancelToken token) { return runModelDownloadDisplayTicker(std::move(token)); });
}

void ModelLibraryWorkspaceModel::stopModelDownloadDisplayTickerIfIdle() {
  if (!modelDownloadDisplaySamples_.isEmpty()) return;
  // The flag is cleared here rather than by the cancelled ticker, so a new one can start at once,
  // even before the old one wakes.
  modelDownloadDisplayTickerTask_.cancel();
  modelDownloadDisplayTickerActive_ = false;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::runModelDownloadDisplayTicker(CancelToken token) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  Clock* clock = environment_.clock;
  while (self && !token.isCancelled()) {
    co_await clock->sleep(kDisplayTickerPeriod);
    // Leaves the active flag untouched: by now it may belong to a newer ticker.
    if (!self || token.isCancelled()) co_return;
    if (modelDownloadDisplaySamples_.isEmpty()) {
      modelDownloadDisplayTickerActive_ = false;
      co_return;
    }
    applyInterpolatedModelDownloadDisplayStates();
  }
}

// Projects from the last report each time, not from the previous projection, so errors do not add
// up. For example, 400 of 1000 bytes at 500 bytes per second, 0.5 s after the report, advance by
// 250 to 650 bytes, which is 65 percent with 0.7 s remaining.
void ModelLibraryWorkspaceModel::applyInterpolatedModelDownloadDisplayStates() {
  const Clock::TimePoint now = environment_.clock->now();
  QList<ModelDownloadState> projected;
  QStringList superseded;
  // The library is rebuilt on every read: at most once per pass, and only once a sample has
  // advanced.
  std::optional<QList<ModelLibraryEntry>> entries;
  // Results are gathered here and applied after the loop, because removing a sample inside it
  // would disturb the iteration.
  for (const ModelDownloadDisplaySample& sample : std::as_const(modelDownloadDisplaySamples_)) {
    const ModelDownloadState& reported = sample.authoritative;
    if (!showsActiveTransfer(reported)) continue;
    const qint64 downloaded = *reported.downloadedBytes;
    const qint64 total = *reported.totalBytes;
    const double speed = *reported.speedBytesPerSecond;
    const double elapsed = std::chrono::duration<double>(now - sample.receivedAt).count();
    // Written as a negation so that NaN is skipped too; the test of the advance below has the same
    // form.
    if (!(elapsed > 0)) continue;
    // Saturates at the total so that no product or sum leaves the 64-bit range.
    const double room = total > downloaded ? static_cast<double>(total - downloaded) : 0.0;
    const double advance = std::floor(std::min(elapsed * speed, room));
    if (!(advance >= 1)) continue;
    // At the limit the total is taken as it is, since a very large byte count can lose its last
    // digits when converted to double and back.
    const qint64 bytes = advance >= room ? total : downloaded + static_cast<qint64>(advance);
    if (bytes <= downloaded) continue;
    // The greater of the projected and reported percentages counts, then the ceiling: 1000 of 1000
    // projected bytes still show 99.4.
    const double progress =
        std::min(std::max(static_cast<double>(bytes) / static_cast<double>(total) * 100.0,
                          reported.progress),
                 kProjectedProgressCeiling);
    const double remaining = static_cast<double>(total - bytes);
    ModelDownloadState state = reported;
    state.status = JobStatus::processing;
    state.progress = progress;
    state.downloadedBytes = bytes;
    state.etaSeconds = remaining < 1 ? 0.0 : remaining / speed;
    // A catalogue refresh that shows this reference in another state (finished, failed, another
    // job) is newer than the sample: projecting on would write a running transfer over it.
    if (!entries) entries = modelLibraryEntries();
    const std::optional<ModelDownloadState> shownNow =
        downloadStateIn(*entries, reported.modelRef);
    if (!shownNow || shownNow->jobID != reported.jobID ||
        shownNow->status != JobStatus::processing) {
      superseded.append(reported.modelRef);
      continue;
    }
    projected.append(state);
  }
  // Written directly, not through applyModelDownloadResponse, which would store the projection as
  // a new sample and make the next one build on it.
  for (const ModelDownloadState& state : projected) replaceDownloadState(state.modelRef, state);
  for (const QString& ref : std::as_const(superseded)) modelDownloadDisplaySamples_.remove(ref);
  if (!superseded.isEmpty()) stopModelDownloadDisplayTickerIfIdle();
}

// -- Following a download job --

QCoro::Task<void> ModelLibraryWorkspaceModel::pollModelDownload(QString jobID, QString modelRef,
                                                                CancelToken token) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  // Starts from the state already shown, so a job without its own download record can carry on the
  // byte counts and progress from before the poll.
  std::optional<ModelDownloadState> last;
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) {
    if (entry.download && entry.download->modelRef == modelRef) {
      last = entry.download;
    } else {
      for (const ModelVariant& variant : entry.variants) {
        if (variant.modelRef != modelRef) continue;
        last = variant.download;
        break;
      }
    }
    if (last) break;
  }
  if (last) {
    last->startedAt.reset();
    last->updatedAt.reset();
  }
  std::optional<JobStatus> previousStatus;
  double lastLoggedProgress = -1.0;
  std::optional<QString> lastLoggedFile;
  std::chrono::milliseconds interval = kDownloadPollInterval;
  int failures = 0;
  Clock* clock = environment_.clock;
  std::shared_ptr<SidecarManaging> sidecar = sidecar_;

  token.check();
  while (true) {
    // The wait comes before the request, the first one included: the job is first asked about 200
    // ms after the poll starts.
    co_await sleepUnlessCancelled(*clock, interval, token);
    if (!self) co_return;
    // A cancel during the wait ends the poll before another request.
    token.check();
    JobResponse job;
    try {
      auto request = sidecar->getJobStatus(jobID, token);
      job = co_await request;
    } catch (...) {
      // With five failures already counted this is the sixth in a row, and it goes to the caller.
      // Below that limit, a cancelled poll ends at the check that follows instead of retrying.
      if (failures >= kTolerableFailures) throw;
      token.check();
      ++failures;
      continue;
    }
    if (!self) co_return;
    failures = 0;
    const bool reported = job.download.has_value();
    const ModelDownloadState state =
        reported ? ModelDownloadState(*job.download) : synthesizedState(job, modelRef, last);
    applyModelDownloadResponse(state);
    last = state;

    const double progress = state.progress;
    const double whole = std::round(progress);
    // Logs the first answer, a new status or file, and otherwise about one line per band of ten.
    // The whole-number test stops repeats at a band's edge: 39.6 is kept as 40, in band 4, and a
    // following 39.7 lies in band 3 but rounds to the same 40, so it is not logged again.
    const bool logged = !previousStatus || *previousStatus != state.status ||
                        state.currentFile != lastLoggedFile ||
                        (std::abs(whole - lastLoggedProgress) >= 1 &&
                         progressBand(progress) != progressBand(lastLoggedProgress));
    if (logged) {
      lastLoggedProgress = whole;
      lastLoggedFile = state.currentFile;
      RuntimeDiagnosticsLogger::Metadata metadata{
          {QStringLiteral("job_id"), jobID},
          {QStringLiteral("model_ref"), modelRef},
          {QStringLiteral("status"), enumText(state.status)},
          {QStringLiteral("progress"), QString::asprintf("%.1f", progress)},
          {QStringLiteral("downloaded_bytes"), QString::number(state.downloadedBytes.value_or(0))},
          {QStringLiteral("total_bytes"), QString::number(state.totalBytes.value_or(0))},
          {QStringLiteral("current_file"), state.currentFile.value_or(QStringLiteral("-"))}};
      if (reported) {
        metadata.insert(QStringLiteral("speed_bps"), wholeNumberText(state.speedBytesPerSecond));
        metadata.insert(QStringLiteral("eta_seconds"), wholeNumberText(state.etaSeconds));
      }
      RuntimeDiagnosticsLogger::logAppEvent(reported
                                                ? QStringLiteral("model_download.poll")
                                                : QStringLiteral("model_download.poll_synthesized"),
                                            metadata);
    }
    previousStatus = state.status;
    interval = state.status == JobStatus::paused ? kPausedPollInterval : kDownloadPollInterval;

    const std::optional<JobErrorResponse>& error = job.error;
    // Completion returns normally, while failure and cancellation throw, so a caller's next step
    // after the poll is not reached for them. The final state has been applied to the options
    // before the poll leaves.
    switch (job.status) {
      case JobStatus::queued:
      case JobStatus::processing:
      case JobStatus::paused:
        token.check();
        continue;
      case JobStatus::completed: {
        RuntimeDiagnosticsLogger::logAppEvent(
            QStringLiteral("model_download.completed"),
            {{QStringLiteral("job_id"), jobID}, {QStringLiteral("model_ref"), modelRef}});
        // The synthesized state was already applied above, with a progress that may lie under 100.
        // Applying this one replaces the recent record for the reference with one at 100.
        if (!reported) {
          ModelDownloadState done = endState(job.id, modelRef, JobStatus::completed);
          done.progress = 100;
          applyModelDownloadResponse(done);
        }
        co_return;
      }
      case JobStatus::failed: {
        const QString code = error ? error->code : QStringLiteral("model_download_failed");
        RuntimeDiagnosticsLogger::logAppEvent(
            QStringLiteral("model_download.failed"),
            {{QStringLiteral("job_id"), jobID},
             {QStringLiteral("model_ref"), modelRef},
             {QStringLiteral("code"), code},
             {QStringLiteral("message"), error ? error->message : QStringLiteral("-")}});
        if (!reported) {
          ModelDownloadState failed = endState(job.id, modelRef, JobStatus::failed);
          failed.errorCode = code;
          if (error) failed.errorMessage = error->message;
          applyModelDownloadResponse(failed);
        }
        throw SidecarUserError(
            code,
            error ? error->message
                  : QStringLiteral("Ondara could not finish downloading the selected model."),
            error && error->suggestion
                ? *error->suggestion
                : QStringLiteral(
                      "Retry the download, then inspect vezuv evezir logs if it still fails."),
            std::nullopt);
      }
      case JobStatus::canceled: {
        RuntimeDiagnosticsLogger::logAppEvent(
            QStringLiteral("model_download.canceled"),
            {{QStringLiteral("job_id"), jobID},
             {QStringLiteral("model_ref"), modelRef},
             {QStringLiteral("message"), error ? error->message : QStringLiteral("-")}});
        if (!reported) {
          // `last` is this poll's synthesized state, which carries the earlier byte counts.
          ModelDownloadState canceled = endState(job.id, modelRef, JobStatus::canceled);
          canceled.progress = last->progress;
          canceled.downloadedBytes = last->downloadedBytes;
          canceled.totalBytes = last->totalBytes;
          canceled.localPath = last->localPath;
          canceled.errorCode = error ? error->code : QStringLiteral("model_download_canceled");
          if (error) canceled.errorMessage = error->message;
          applyModelDownloadResponse(canceled);
        }
        // The code is fixed, whatever code the job gave, because downloadLibraryModel recognises a
        // cancelled download by it.
        throw SidecarUserError(
            QStringLiteral("model_download_canceled"),
            error ? error->message : QStringLiteral("The model download was canceled."),
            error && error->suggestion
                ? *error->suggestion
                : QStringLiteral("Start the download again when you are ready."),
            std::nullopt);
      }
    }
  }
}

// -- Library actions --

QCoro::Task<void> ModelLibraryWorkspaceModel::downloadLibraryModel(
    ModelLibraryEntry entry, std::optional<QString> modelRef) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  clearErrorMessage();
  // An explicit choice wins, then the entry's active variant, then its own reference.
  const std::optional<QString> ref = modelRef              ? modelRef
                                     : entry.activeVariant ? entry.activeVariant
                                                           : entry.modelRef;
  if (!ref) {
    applyError(SidecarUserError(
                   QStringLiteral("model_variant_unavailable"),
                   QStringLiteral("Ondara could not determine which model variant to download."),
                   QStringLiteral("Choose a listed variant in Model Library and try again."),
                   std::nullopt),
               state_.phase);
    co_return;
  }
  auto handled = withErrorHandling<void>(
      [this, entry, ref = *ref] { return startLibraryModelDownload(entry, ref); },
      AppErrorEntry::modelDownloadFailed);
  const Handled<void> outcome = co_await handled;
  if (!self) co_return;
  // A cancelled download throws past the refresh in startLibraryModelDownload, so it is made up
  // for here; it also clears the error message. Other errors skip it, so it does not remove their
  // message.
  if (outcome.error && outcome.error->code == QLatin1String("model_download_canceled")) {
    auto refresh = self->refreshAfterDownloadChange();
    co_await refresh;
  }
}

QCoro::Task<void> ModelLibraryWorkspaceModel::startLibraryModelDownload(ModelLibraryEntry entry,
                                                                        QString modelRef) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("model_download.submit"),
      {{QStringLiteral("model"), entry.modelID}, {QStringLiteral("model_ref"), modelRef}});
  auto submit = sidecar_->submitModelDownloadJob(entry.modelID, modelRef);
  const JobResponse job = co_await submit;
  if (!self) co_return;
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("model_download.job_created"),
      {{QStringLiteral("job_id"), job.id},
       {QStringLiteral("model"), entry.modelID},
       {QStringLiteral("model_ref"), modelRef},
       {QStringLiteral("status"), enumText(job.status)},
       {QStringLiteral("progress"), QString::asprintf("%.1f", job.progress)}});
  // Shows the download at once instead of after the first poll, 200 ms later. The answer may lack
  // a download record, and then the poll supplies the first state.
  if (job.download) applyModelDownloadResponse(*job.download);
  auto poll = pollModelDownload(job.id, modelRef);
  co_await poll;
  if (!self) co_return;
  // Reached only for a completed download. Its download and local file fields have been cleared on
  // the options by now, and the refresh reads the lists anew from the engine.
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::pauseLibraryModelDownload(
    ModelDownloadState download) {
  return performLibraryDownloadAction(ModelDownloadControlAction::pause, std::move(download));
}

QCoro::Task<void> ModelLibraryWorkspaceModel::resumeLibraryModelDownload(
    ModelDownloadState download) {
  return performLibraryDownloadAction(ModelDownloadControlAction::resume, std::move(download));
}

QCoro::Task<void> ModelLibraryWorkspaceModel::cancelLibraryModelDownload(
    ModelDownloadState download) {
  return performLibraryDownloadAction(ModelDownloadControlAction::cancel, std::move(download));
}

QCoro::Task<void> ModelLibraryWorkspaceModel::performLibraryDownloadAction(
    ModelDownloadControlAction action, ModelDownloadState state) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  const QString ref = state.modelRef;
  // The state passed in may be older than the library, for example from a row drawn before a
  // refresh, so the job id is taken from the library when it shows one.
  const ModelDownloadState freshest = libraryDownloadState(ref).value_or(state);
  auto sent = withErrorHandling<ModelDownloadResponse>(
      [this, action, freshest] { return sendLibraryDownloadAction(action, freshest); },
      FallbackError([action] { return modelDownloadControlError(action); }));
  const Handled<ModelDownloadResponse> first = co_await sent;
  if (!self) co_return;
  if (first.value) {
    // A resume published its answer before following the download; applying that answer again
    // now would bring back the state of the resumed moment over the download's end.
    if (action != ModelDownloadControlAction::resume) applyModelDownloadResponse(*first.value);
    auto refresh = self->refreshAfterDownloadChange();
    co_await refresh;
    co_return;
  }
  // Any other failure ends here without a refresh, which would clear the error message.
  if (!first.error || !isStaleJobCode(action, first.error->code)) co_return;

  // Reads the lists again, so that the state looked up below can carry a newer job id or status
  // for the same reference.
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
  if (!self) co_return;
  const std::optional<ModelDownloadState> current = self->libraryDownloadState(ref);
  // Nothing is left to do, for example when a pause arrived after the download had completed: the
  // failure is withdrawn instead of shown.
  if (!current || !suitsAction(action, current->status)) {
    self->clearTransientError();
    co_return;
  }
  // The stale job's failure gives way to the retry's own outcome.
  self->clearTransientError();
  // Tried once more and no further; the outcome of this second attempt stands.
  auto retried = self->withErrorHandling<ModelDownloadResponse>(
      [this, action, retry = *current] { return sendLibraryDownloadAction(action, retry); },
      FallbackError([action] { return modelDownloadControlError(action); }));
  const Handled<ModelDownloadResponse> second = co_await retried;
  if (!self || !second.value) co_return;
  if (action != ModelDownloadControlAction::resume) self->applyModelDownloadResponse(*second.value);
  auto after = self->refreshAfterDownloadChange();
  co_await after;
}

// Pause and cancel return with the engine's answer. Resume also follows the job and, while the
// view model lives, returns only when the download has completed. A failure during the download
// therefore reaches the caller as the failure of the resume, and the answer it returns is old by
// then.
QCoro::Task<ModelDownloadResponse> ModelLibraryWorkspaceModel::sendLibraryDownloadAction(
    ModelDownloadControlAction action, ModelDownloadState state) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  std::shared_ptr<SidecarManaging> sidecar = sidecar_;
  if (action == ModelDownloadControlAction::pause) {
    auto request = sidecar->pauseModelDownloadJob(state.jobID);
    co_return co_await request;
  }
  if (action == ModelDownloadControlAction::cancel) {
    auto request = sidecar->cancelModelDownloadJob(state.jobID);
    co_return co_await request;
  }
  auto request = sidecar->resumeModelDownloadJob(state.jobID);
  const ModelDownloadResponse answer = co_await request;
  if (!self) co_return answer;
  // Applied before the poll, so the resumed state is visible during the poll's first wait.
  applyModelDownloadResponse(answer);
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("model_download.resume_requested"),
                                        {{QStringLiteral("job_id"), state.jobID},
                                         {QStringLiteral("model_ref"), state.modelRef},
                                         {QStringLiteral("status"), enumText(answer.status)}});
  auto poll = pollModelDownload(state.jobID, state.modelRef);
  co_await poll;
  if (!self) co_return answer;
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
  co_return answer;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::clearLibraryModelDownloadCache(
    ModelDownloadState download) {
  return clearLibraryModelCache(download.modelRef);
}

QCoro::Task<void> ModelLibraryWorkspaceModel::clearLibraryModelCache(QString modelRef) {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<ModelDownloadCacheClearResponse>(
      [sidecar, modelRef] { return sidecar->clearModelDownloadCache(modelRef); },
      AppErrorEntry::modelDownloadCacheClearFailed);
  const Handled<ModelDownloadCacheClearResponse> cleared = co_await handled;
  // On failure the options keep their state and no refresh runs, as it would remove the error
  // message.
  if (!self || !cleared.value) co_return;
  self->applyModelDownloadCacheClearResponse(*cleared.value);
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
}

QCoro::Task<void> ModelLibraryWorkspaceModel::clearCompletedModelDownloads() {
  const ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto handled = withErrorHandling<ModelDownloadCompletedClearResponse>(
      [sidecar] { return sidecar->clearCompletedModelDownloads(); },
      AppErrorEntry::modelDownloadCompletedClearFailed);
  const Handled<ModelDownloadCompletedClearResponse> cleared = co_await handled;
  // A failed clear returns normally, so clearCompletedProgressTasks carries on and dismisses the
  // finished rows.
  if (!self || !cleared.value) co_return;
  self->applyCompletedModelDownloadClearResponse(*cleared.value);
  auto refresh = self->refreshAfterDownloadChange();
  co_await refresh;
}

// Changes the recent list alone; as long as the library shows an ended download for the reference,
// the next reconciliation adds a record again.
void ModelLibraryWorkspaceModel::removeRecentModelDownload(const QString& modelRef) {
  changeState([&modelRef](SidecarDisplayState& published) {
    published.recentModelDownloads.removeIf(
        [&modelRef](const ModelDownloadHistoryEntry& e) { return e.modelRef == modelRef; });
  });
}

}  // namespace ondara::core
