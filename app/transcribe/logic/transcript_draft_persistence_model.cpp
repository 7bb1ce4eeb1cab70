/*
 * Saves the active job's edit draft to the engine and brings it back when a transcript is opened.
 * A store change marks the draft dirty and starts a quiet period, after which persist() saves or
 * deletes it; a failed attempt is kept in memory and, where possible, on disk for a retry loop. To
 * change transcript, call flushPendingSave() first and syncActiveTranscript() after, as store
 * changes between the two are ignored. Other calls can come in while a coroutine waits, so state
 * is checked again afterwards.
 */
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"

#include <qcoro/qcorosignal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <vector>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "core/api/errors.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

using core::TranscriptEditDraftPayload;

// Shared between the model and one coroutine. Cancelling does not interrupt a sleep: it sets this
// mark, and the coroutine ends when it wakes. Shared ownership keeps the mark readable after the
// model is gone.
struct TranscriptDraftPersistenceModel::TaskFlag {
  bool cancelled = false;
};

namespace {

// Both are in nanoseconds: 1.5 seconds of quiet before a save, and 15 seconds between retry
// rounds.
constexpr qint64 kStandardDebounce = 1'500'000'000;
constexpr qint64 kStandardRetry = 15'000'000'000;

// Every model made in this process, in creation order; entries of gone models stay until the
// next flush of all models prunes them.
std::vector<QPointer<TranscriptDraftPersistenceModel>>& registry() {
  static std::vector<QPointer<TranscriptDraftPersistenceModel>> models;
  return models;
}

// Engine answers that the same request can never turn into a success: the payload is over the
// size limit, or the job id names no transcription job. Retrying them would keep the pending
// save (and a failed flush of all models) for good.
bool isRefusedForGood(const core::SidecarUserError& error) {
  static const QStringList codes{
      QStringLiteral("draft_payload_too_large"), QStringLiteral("draft_job_not_found"),
      QStringLiteral("draft_job_task_mismatch"), QStringLiteral("draft_invalid_job_id")};
  return codes.contains(error.code);
}

}  // namespace

TranscriptDraftPersistenceModel::TranscriptDraftPersistenceModel(
    TranscribeWorkspaceDraftStore& draftStore, Dependencies dependencies,
    qint64 debounceNanoseconds, qint64 failedSaveRetryNanoseconds, Options options, QObject* parent)
    : QObject(parent),
      store_(draftStore),
      dependencies_(std::move(dependencies)),
      debounceNanoseconds_(debounceNanoseconds),
      failedSaveRetryNanoseconds_(failedSaveRetryNanoseconds),
      options_(std::move(options)) {
  // Must be set before loadPendingSaves(), which can start the retry loop and so use the clock at
  // once.
  if (!options_.clock) options_.clock = &core::systemClock();
  registry().emplace_back(this);
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this,
          &TranscriptDraftPersistenceModel::handleStoreChange);
  loadPendingSaves();
}

TranscriptDraftPersistenceModel::~TranscriptDraftPersistenceModel() {
  for (auto* flag : {&debounceTask_, &restoreTask_, &failedSaveRetryTask_}) {
    if (*flag) (*flag)->cancelled = true;
  }
  // A flush waiting for a save ends with the model.
  isClosing_ = true;
  // A QPointer still sees the object while this destructor runs, so the closing mark, set before
  // the signal, is what ends the loop in flushNow().
  Q_EMIT inFlightSavesSettled();
}

// Balances the count raised at the start of persist(). Each way out of persist() with the model
// alive must call it once, or flushNow() would go on waiting.
void TranscriptDraftPersistenceModel::endPersist() {
  if (--inFlightSaves_ == 0) Q_EMIT inFlightSavesSettled();
}

// The callbacks and the clock refer to the workspace part of the view model by raw pointer, so
// that part must outlive the returned object.
std::unique_ptr<TranscriptDraftPersistenceModel> TranscriptDraftPersistenceModel::live(
    core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore) {
  core::TranscriptionWorkspaceModel* model =
      &core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel);
  Dependencies dependencies{
      [model](QString jobID) { return model->fetchTranscriptionEditDraft(std::move(jobID)); },
      [model](QString jobID, qint64 expectedRevision, TranscriptEditDraftPayload payload) {
        return model->saveTranscriptionEditDraft(std::move(jobID), expectedRevision,
                                                 std::move(payload));
      },
      [model](QString jobID) { return model->deleteTranscriptionEditDraft(std::move(jobID)); }};
  return std::make_unique<TranscriptDraftPersistenceModel>(
      draftStore, std::move(dependencies), kStandardDebounce, kStandardRetry,
      Options{&model->clock(), standardPendingSaveFolder()});
}

QString TranscriptDraftPersistenceModel::standardPendingSaveFolder() {
  return core::appSupportFolder() + QStringLiteral("/transcript-draft-pending");
}

// Accepts job_ followed by 32 lowercase hexadecimal digits. The ID becomes a file name, so IDs of
// another form get no pending file.
bool TranscriptDraftPersistenceModel::isPendingSaveJobID(const QString& jobID) {
  static const QRegularExpression pattern(QStringLiteral("^job_[0-9a-f]{32}$"));
  return pattern.match(jobID).hasMatch();
}

// persist() compares this SHA-256 text to skip a save whose content the engine already holds. A
// payload that cannot be encoded gives an empty text.
QString TranscriptDraftPersistenceModel::payloadHash(const TranscriptEditDraftPayload& payload) {
  try {
    // nlohmann's objects keep their keys sorted, so equal payloads give equal text.
    const std::string text = payload.toJson().dump();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toHex());
  } catch (const std::exception&) {
    return {};
  }
}

QString TranscriptDraftPersistenceModel::failureReason(const std::exception& error) {
  if (const auto* user = dynamic_cast<const core::SidecarUserError*>(&error)) {
    return user->code + QStringLiteral(": ") + user->message;
  }
  return QString::fromUtf8(error.what());
}

// Negative values count as zero, and the result is cast to the clock's own unit.
core::Clock::Duration TranscriptDraftPersistenceModel::nanoseconds(qint64 value) const {
  return std::chrono::duration_cast<core::Clock::Duration>(
      std::chrono::nanoseconds(std::max<qint64>(0, value)));
}

void TranscriptDraftPersistenceModel::setRestoredDraftTranscriptKey(std::optional<QString> key) {
  if (restoredKey_ == key) return;
  restoredKey_ = std::move(key);
  Q_EMIT restoredDraftTranscriptKeyChanged();
}

// Marking the flag stops the coroutine that still sleeps; dropping the pointer alone would let it
// wake and save.
void TranscriptDraftPersistenceModel::cancelDebounce() {
  if (debounceTask_) debounceTask_->cancelled = true;
  debounceTask_.reset();
}

void TranscriptDraftPersistenceModel::handleStoreChange() {
  // Three kinds of change start no save: those during a transcript switch, those from applying a
  // stored draft, and those with no active job.
  if (isInsideTranscriptSync_ || store_.isApplyingPersistedDraft || !activeJobID_) return;
  isDirty_ = true;
  cancelDebounce();
  // Each change starts the quiet period anew under a fresh flag. With 1.5 seconds, edits at 0 and
  // 1 seconds lead to one save at 2.5.
  debounceTask_ = std::make_shared<TaskFlag>();
  runDebounce(debounceTask_);
}

QCoro::Task<void> TranscriptDraftPersistenceModel::runDebounce(std::shared_ptr<TaskFlag> flag) {
  QPointer<TranscriptDraftPersistenceModel> self(this);
  core::Clock& clock = *options_.clock;
  co_await clock.sleep(nanoseconds(debounceNanoseconds_));
  // The model is tested before any member is read, since it may have been destroyed during the
  // sleep.
  if (!self || flag->cancelled) co_return;
  debounceTask_.reset();
  if (!isDirty_ || !activeJobID_) co_return;
  // Cleared before the save, so an edit made while it runs marks the draft dirty again and gets
  // its own save.
  isDirty_ = false;
  co_await persist(store_.persistedPayload(), *activeJobID_);
}

// Saves a payload, or deletes the draft when the payload is empty. Both arguments are taken by
// value because they must last across the waits, when the active job may already be another.
QCoro::Task<void> TranscriptDraftPersistenceModel::persist(TranscriptEditDraftPayload payload,
                                                           QString jobID) {
  QPointer<TranscriptDraftPersistenceModel> self(this);
  ++inFlightSaves_;
  // runRestore() compares this number to notice that a save began while it was fetching.
  ++persistGeneration_;
  if (!payload.isEmpty()) {
    const QString hash = payloadHash(payload);
    const auto saved = savedHashesByJobID_.find(jobID);
    if (saved != savedHashesByJobID_.end() && saved->second == hash) {
      forgetFailedSave(jobID);
      endPersist();
      co_return;
    }
    const auto known = revisionsByJobID_.find(jobID);
    // Zero is sent while no revision is known, as after a restart. If the engine answers with a
    // conflict, the loop below fetches the current revision and tries again.
    qint64 expectedRevision = known == revisionsByJobID_.end() ? 0 : known->second;
    int conflictRetries = 0;
    // At most two saves are sent. With revision 3 known and 5 on the engine, the first try
    // conflicts, the fetch returns 5 and the second try sends 5; another conflict leaves the save
    // to the retry loop.
    while (true) {
      std::optional<core::TranscriptionDraftSaveResponse> response;
      std::optional<QString> failure;
      bool conflict = false;
      bool refused = false;
      try {
        response = co_await dependencies_.saveDraft(jobID, expectedRevision, payload);
      } catch (const core::SidecarUserError& error) {
        if (error.code == QLatin1String("revision_conflict")) {
          conflict = true;
        } else {
          failure = failureReason(error);
          refused = isRefusedForGood(error);
        }
      } catch (const std::exception& error) {
        failure = failureReason(error);
      }
      // After a wait the model may be gone; then no member may be touched, not even the in-flight
      // count.
      if (!self) co_return;
      if (response) {
        revisionsByJobID_[jobID] = response->revision;
        savedHashesByJobID_[jobID] = hash;
        forgetFailedSave(jobID);
        break;
      }
      if (refused) {
        // An earlier pending entry for the job goes too; otherwise the retry loop would send it
        // again each round.
        forgetFailedSave(jobID);
        logDrop(jobID, QStringLiteral("save"), *failure);
        break;
      }
      if (!conflict) {
        recordFailedSave(jobID, payload);
        logDeferral(jobID, QStringLiteral("save"), *failure);
        scheduleFailedSaveRetry();
        break;
      }
      std::optional<core::TranscriptionDraftResponse> fetched;
      try {
        fetched = co_await dependencies_.fetchDraft(jobID);
      } catch (const std::exception&) {
        fetched.reset();
      }
      if (!self) co_return;
      if (!fetched || conflictRetries == 1) {
        recordFailedSave(jobID, payload);
        logDeferral(jobID, QStringLiteral("save"),
                    fetched ? QStringLiteral("revision_conflict_retry_exhausted")
                            : QStringLiteral("revision_conflict_refetch_failed"));
        scheduleFailedSaveRetry();
        break;
      }
      conflictRetries = 1;
      // Only the revision is taken over. The fetched payload is not merged, so the next try
      // replaces the engine's draft with the local one.
      expectedRevision = fetched->revision;
    }
  } else if (savedHashesByJobID_.count(jobID) != 0 || revisionsByJobID_.count(jobID) != 0 ||
             pendingFailedSaves_.count(jobID) != 0) {
    // A pending empty payload is a delete that failed once the draft was known; read back from
    // its file after a restart nothing else is known, and skipping it would leave the entry
    // (and the retry loop, and the failed flush of all models) for the whole run.

    std::optional<QString> failure;
    bool refused = false;
    try {
      co_await dependencies_.deleteDraft(jobID);
    } catch (const core::SidecarUserError& error) {
      failure = failureReason(error);
      refused = isRefusedForGood(error);
    } catch (const std::exception& error) {
      failure = failureReason(error);
    }
    if (!self) co_return;
    if (refused) {
      // A later try would be refused as well, so the job is forgotten just as after a successful
      // delete.
      revisionsByJobID_.erase(jobID);
      savedHashesByJobID_.erase(jobID);
      forgetFailedSave(jobID);
      logDrop(jobID, QStringLiteral("delete"), *failure);
    } else if (!failure) {
      // With revision and hash gone, the next edit of this job starts from revision 0 and is not
      // skipped as already saved.
      revisionsByJobID_.erase(jobID);
      savedHashesByJobID_.erase(jobID);
      forgetFailedSave(jobID);
    } else {
      // The payload is empty here; as a pending entry it stands for a delete still to be done.
      recordFailedSave(jobID, payload);
      logDeferral(jobID, QStringLiteral("delete"), *failure);
      scheduleFailedSaveRetry();
    }
  }
  endPersist();
}

void TranscriptDraftPersistenceModel::logDeferral(const QString& jobID, const QString& action,
                                                  const QString& reason) {
  core::RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("transcript.draft_save_deferred"),
                                              {{QStringLiteral("job_id"), jobID},
                                               {QStringLiteral("action"), action},
                                               {QStringLiteral("reason"), reason}});
}

// Marks a change that is given up, whereas logDeferral() marks one that stays pending for the
// retry loop.
void TranscriptDraftPersistenceModel::logDrop(const QString& jobID, const QString& action,
                                              const QString& reason) {
  core::RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("transcript.draft_save_dropped"),
                                              {{QStringLiteral("job_id"), jobID},
                                               {QStringLiteral("action"), action},
                                               {QStringLiteral("reason"), reason}});
}

void TranscriptDraftPersistenceModel::scheduleFailedSaveRetry() {
  // One loop serves all jobs. Its flag stays set while it runs, so a failure inside a round does
  // not start a second loop.
  if (failedSaveRetryTask_ || pendingFailedSaves_.empty()) return;
  failedSaveRetryTask_ = std::make_shared<TaskFlag>();
  runFailedSaveRetry(failedSaveRetryTask_);
}

QCoro::Task<void> TranscriptDraftPersistenceModel::runFailedSaveRetry(
    std::shared_ptr<TaskFlag> flag) {
  QPointer<TranscriptDraftPersistenceModel> self(this);
  core::Clock& clock = *options_.clock;
  while (!flag->cancelled) {
    co_await clock.sleep(nanoseconds(failedSaveRetryNanoseconds_));
    if (!self || flag->cancelled) co_return;
    if (pendingFailedSaves_.empty()) {
      failedSaveRetryTask_.reset();
      co_return;
    }
    // persist() adds and erases pending entries during the waits, so the loop walks a copy and its
    // references stay valid.
    const auto snapshot = pendingFailedSaves_;
    for (const auto& [jobID, payload] : snapshot) {
      co_await persist(payload, jobID);
      if (!self) co_return;
    }
  }
}

void TranscriptDraftPersistenceModel::restoreDraft(const QString& jobID,
                                                   const QString& transcriptKey) {
  // An older fetch that returns after this point sees its mark and leaves the store alone.
  if (restoreTask_) restoreTask_->cancelled = true;
  restoreTask_.reset();
  // A pending save holds edits the engine has not taken, so it is applied directly instead of
  // fetching the engine's draft.
  const auto pending = pendingFailedSaves_.find(jobID);
  if (pending != pendingFailedSaves_.end()) {
    // An empty entry is a delete still to be done; a fetch now could bring the deleted draft back.
    if (pending->second.isEmpty()) return;
    store_.applyPersistedPayload(pending->second);
    setRestoredDraftTranscriptKey(transcriptKey);
    return;
  }
  restoreTask_ = std::make_shared<TaskFlag>();
  runRestore(restoreTask_, jobID, transcriptKey, persistGeneration_);
}

QCoro::Task<void> TranscriptDraftPersistenceModel::runRestore(std::shared_ptr<TaskFlag> flag,
                                                              QString jobID, QString transcriptKey,
                                                              qint64 generation) {
  QPointer<TranscriptDraftPersistenceModel> self(this);
  std::optional<core::TranscriptionDraftResponse> draft;
  bool failed = false;
  try {
    draft = co_await dependencies_.fetchDraft(jobID);
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    core::RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("transcript.draft_restore_failed"),
                                                {{QStringLiteral("job_id"), jobID}});
    co_return;
  }
  if (flag->cancelled || !draft || draft->schemaVersion > 1) co_return;
  // The active job or transcript may have changed during the fetch, and this draft would then land
  // in the wrong one.
  if (activeJobID_ != jobID || activeTranscriptKey_ != transcriptKey) co_return;
  // Stored even if the draft is not applied below, so the next save names the revision just read.
  revisionsByJobID_[jobID] = draft->revision;
  if (draft->payload.isEmpty()) co_return;
  // A save started or an edit made during the fetch is newer than the fetched draft, which must
  // not overwrite it.
  if (persistGeneration_ != generation || isDirty_) co_return;
  store_.applyPersistedPayload(draft->payload);
  // Lets persist() skip a save while the content is still the same as on the engine.
  savedHashesByJobID_[jobID] = payloadHash(draft->payload);
  setRestoredDraftTranscriptKey(transcriptKey);
}

void TranscriptDraftPersistenceModel::syncActiveTranscript(std::optional<QString> jobID,
                                                           std::optional<QString> transcriptKey,
                                                           bool restoresDraft) {
  if (transcriptKey != activeTranscriptKey_) setRestoredDraftTranscriptKey(std::nullopt);
  activeJobID_ = std::move(jobID);
  activeTranscriptKey_ = std::move(transcriptKey);
  isInsideTranscriptSync_ = false;
  // The store's content now counts as the starting point, so unsaved edits of the previous job
  // must have been flushed before this call.
  isDirty_ = false;
  if (activeJobID_ && activeTranscriptKey_ && restoresDraft) {
    restoreDraft(*activeJobID_, *activeTranscriptKey_);
  }
}

void TranscriptDraftPersistenceModel::flushPendingSave() {
  cancelDebounce();
  // Set even when there is nothing to save: it blocks handleStoreChange() until
  // syncActiveTranscript() clears it.
  isInsideTranscriptSync_ = true;
  if (!isDirty_ || !activeJobID_) return;
  isDirty_ = false;
  // Not awaited: payload and job ID are taken now, so the save goes on for the old job while the
  // caller switches.
  persist(store_.persistedPayload(), *activeJobID_);
}

QCoro::Task<void> TranscriptDraftPersistenceModel::flushNow() {
  QPointer<TranscriptDraftPersistenceModel> self(this);
  cancelDebounce();
  if (isDirty_ && activeJobID_) {
    isDirty_ = false;
    co_await persist(store_.persistedPayload(), *activeJobID_);
    if (!self) co_return;
  }
  // The quiet period may have taken the edits already: its save is still on its way.
  while (!isClosing_ && inFlightSaves_ != 0) {
    // The count is tested again after each signal, as another save may have started meanwhile.
    co_await qCoro(this, &TranscriptDraftPersistenceModel::inFlightSavesSettled);
    if (!self) co_return;
  }
}

// Gives true when no live model has anything left to save. It returns false at the first model
// that does, without flushing the ones after it.
QCoro::Task<bool> TranscriptDraftPersistenceModel::flushAllRegisteredModels() {
  auto& models = registry();
  std::erase_if(models, [](const auto& model) { return model.isNull(); });
  // Models made or pruned during a wait change the registry, so the loop runs over a copy and
  // tests each pointer.
  const std::vector<QPointer<TranscriptDraftPersistenceModel>> live = models;
  for (const auto& model : live) {
    if (!model) continue;
    model->cancelDebounce();
    if (model->isDirty_ && model->activeJobID_) {
      model->isDirty_ = false;
      co_await model->persist(model->store_.persistedPayload(), *model->activeJobID_);
      if (!model) continue;
    }
    // A failed save counts as unsaved even when it is on disk; edits made during the wait and
    // saves started elsewhere count too.
    if (model->isDirty_ || !model->pendingFailedSaves_.empty() || model->inFlightSaves_ != 0) {
      co_return false;
    }
  }
  co_return true;
}

// Pending saves on disk: one JSON file per job, written atomically and readable by the user
// alone, removed once the engine holds the draft.

QString TranscriptDraftPersistenceModel::pendingSavePath(const QString& jobID) const {
  // An empty path means the pending save is kept in memory only.
  if (options_.pendingSaveFolder.isEmpty() || !isPendingSaveJobID(jobID)) return {};
  return options_.pendingSaveFolder + QLatin1Char('/') + jobID + QStringLiteral(".json");
}

void TranscriptDraftPersistenceModel::recordFailedSave(const QString& jobID,
                                                       TranscriptEditDraftPayload payload) {
  const QString path = pendingSavePath(jobID);
  if (!path.isEmpty()) {
    try {
      nlohmann::ordered_json document = nlohmann::ordered_json::object();
      document["job_id"] = jobID.toStdString();
      document["schema_version"] = TranscriptEditDraftPayload::schemaVersion;
      document["payload"] = payload.orderedJson();
      QDir().mkpath(options_.pendingSaveFolder);
      QFile::setPermissions(options_.pendingSaveFolder,
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed
      // write leaves an earlier pending file whole.
      QSaveFile file(path);
      if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QByteArray::fromStdString(document.dump()));
        if (!file.commit()) {
          core::RuntimeDiagnosticsLogger::logAppEvent(
              QStringLiteral("transcript.draft_pending_write_failed"),
              {{QStringLiteral("job_id"), jobID}});
        }
      }
    } catch (const std::exception&) {
      // A payload that cannot be encoded stays in memory only.
    }
  }
  // Done whatever became of the file, so retries in this run do not depend on the disk. A newer
  // payload replaces the older one of the job.
  pendingFailedSaves_[jobID] = std::move(payload);
}

void TranscriptDraftPersistenceModel::forgetFailedSave(const QString& jobID) {
  // Without an entry in memory the disk is not touched, so a file that loadPendingSaves() skipped
  // stays where it is.
  if (pendingFailedSaves_.erase(jobID) == 0) return;
  const QString path = pendingSavePath(jobID);
  if (!path.isEmpty()) QFile::remove(path);
}

void TranscriptDraftPersistenceModel::loadPendingSaves() {
  if (options_.pendingSaveFolder.isEmpty()) return;
  const QDir folder(options_.pendingSaveFolder);
  for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
    const QString jobID = name.chopped(5);
    if (!isPendingSaveJobID(jobID)) continue;
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    try {
      const nlohmann::json document = nlohmann::json::parse(file.readAll().toStdString());
      const core::codec::Value root(document, "$");
      // A file with a newer schema version is skipped and stays on disk.
      if (root["schema_version"].asInt() > TranscriptEditDraftPayload::schemaVersion) continue;
      pendingFailedSaves_[jobID] = root["payload"].as<TranscriptEditDraftPayload>();
    } catch (const std::exception&) {
      // An unreadable file is left alone.
    }
  }
  // Starts the loop only if something was loaded; the first try comes after one retry delay.
  scheduleFailedSaveRetry();
}

}  // namespace ondara::app
