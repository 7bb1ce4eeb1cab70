#pragma once
// Keeps the transcript edit draft of a transcription screen saved in the engine: a quiet period
// after the last change, a skip when the engine already holds the same content, saves with an
// expected revision and one recovery from a conflict, failed saves kept (also on disk, so a quit
// loses none) and retried unless the engine refuses them for good, the saved draft restored when a
// job's transcript opens.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/api/transcription.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class TranscribeWorkspaceDraftStore;

// The clock of the quiet period and the retries, and the folder where failed payloads wait
// between runs (empty keeps them in memory only).
struct TranscriptDraftPersistenceOptions {
  core::Clock* clock = &core::systemClock();
  QString pendingSaveFolder;
};

class TranscriptDraftPersistenceModel final : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::function<QCoro::Task<std::optional<core::TranscriptionDraftResponse>>(QString jobID)>
        fetchDraft;
    std::function<QCoro::Task<core::TranscriptionDraftSaveResponse>(
        QString jobID, qint64 expectedRevision, core::TranscriptEditDraftPayload payload)>
        saveDraft;
    std::function<QCoro::Task<core::TranscriptionDraftDeleteResponse>(QString jobID)> deleteDraft;
  };

  using Options = TranscriptDraftPersistenceOptions;

  TranscriptDraftPersistenceModel(TranscribeWorkspaceDraftStore& draftStore,
                                  Dependencies dependencies, qint64 debounceNanoseconds,
                                  qint64 failedSaveRetryNanoseconds, Options options = {},
                                  QObject* parent = nullptr);
  ~TranscriptDraftPersistenceModel() override;

  // Debounce 1.5 s, retry 15 s, the view model's draft operations and clock, and the pending
  // saves under the application data folder.
  static std::unique_ptr<TranscriptDraftPersistenceModel> live(
      core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore);
  // appSupportFolder()/transcript-draft-pending
  static QString standardPendingSaveFolder();
  // Whether a job id may name a pending-save file ("job_" and 32 lowercase hex digits).
  static bool isPendingSaveJobID(const QString& jobID);

  qint64 debounceNanoseconds() const { return debounceNanoseconds_; }
  qint64 failedSaveRetryNanoseconds() const { return failedSaveRetryNanoseconds_; }
  TranscribeWorkspaceDraftStore& draftStore() const { return store_; }

  // Tells the model which job and transcript the store holds; a restore asks for the saved
  // draft (the pending failed one wins over the engine's).
  void syncActiveTranscript(std::optional<QString> jobID, std::optional<QString> transcriptKey,
                            bool restoresDraft);
  // Starts the save of unsaved edits and ignores store changes until the next sync.
  void flushPendingSave();
  // Saves unsaved edits and returns once that save, and any save already on its way (one the
  // quiet period started), has finished.
  QCoro::Task<void> flushNow();
  // Flushes every live model in creation order; true when all of them ended clean.
  static QCoro::Task<bool> flushAllRegisteredModels();

  // The transcript key whose saved draft was last applied to the store.
  const std::optional<QString>& restoredDraftTranscriptKey() const { return restoredKey_; }
  void setRestoredDraftTranscriptKey(std::optional<QString> key);

  const std::optional<QString>& activeJobID() const { return activeJobID_; }
  const std::optional<QString>& activeTranscriptKey() const { return activeTranscriptKey_; }
  bool isDirty() const { return isDirty_; }
  bool isInsideTranscriptSync() const { return isInsideTranscriptSync_; }
  qint64 inFlightSaves() const { return inFlightSaves_; }
  const std::map<QString, core::TranscriptEditDraftPayload>& pendingFailedSaves() const {
    return pendingFailedSaves_;
  }
  const std::map<QString, qint64>& revisionsByJobID() const { return revisionsByJobID_; }

  // SHA-256 of the payload's JSON (keys sorted), 64 lowercase hex digits; empty when the
  // payload cannot be encoded.
  static QString payloadHash(const core::TranscriptEditDraftPayload& payload);
  // "code: message" of an engine error, the description of any other.
  static QString failureReason(const std::exception& error);

 Q_SIGNALS:
  void restoredDraftTranscriptKeyChanged();
  // No persist run is left in flight (also sent when the model goes away).
  void inFlightSavesSettled();

 private:
  struct TaskFlag;

  void handleStoreChange();
  void endPersist();
  QCoro::Task<void> runDebounce(std::shared_ptr<TaskFlag> flag);
  QCoro::Task<void> persist(core::TranscriptEditDraftPayload payload, QString jobID);
  QCoro::Task<void> runRestore(std::shared_ptr<TaskFlag> flag, QString jobID, QString transcriptKey,
                               qint64 generation);
  QCoro::Task<void> runFailedSaveRetry(std::shared_ptr<TaskFlag> flag);
  void restoreDraft(const QString& jobID, const QString& transcriptKey);
  void scheduleFailedSaveRetry();
  void cancelDebounce();
  void recordFailedSave(const QString& jobID, core::TranscriptEditDraftPayload payload);
  void forgetFailedSave(const QString& jobID);
  void logDeferral(const QString& jobID, const QString& action, const QString& reason);
  // A save or delete the engine refuses for good is dropped, not kept for a retry.
  void logDrop(const QString& jobID, const QString& action, const QString& reason);
  void loadPendingSaves();
  QString pendingSavePath(const QString& jobID) const;
  core::Clock::Duration nanoseconds(qint64 value) const;

  qint64 inFlightSaves_ = 0;
  std::optional<QString> restoredKey_;
  TranscribeWorkspaceDraftStore& store_;
  Dependencies dependencies_;
  qint64 debounceNanoseconds_;
  qint64 failedSaveRetryNanoseconds_;
  Options options_;
  std::shared_ptr<TaskFlag> debounceTask_;
  std::shared_ptr<TaskFlag> restoreTask_;
  std::shared_ptr<TaskFlag> failedSaveRetryTask_;
  std::optional<QString> activeJobID_;
  std::optional<QString> activeTranscriptKey_;
  bool isDirty_ = false;
  bool isInsideTranscriptSync_ = false;
  std::map<QString, qint64> revisionsByJobID_;
  std::map<QString, QString> savedHashesByJobID_;
  std::map<QString, core::TranscriptEditDraftPayload> pendingFailedSaves_;
  qint64 persistGeneration_ = 0;
  bool isClosing_ = false;
};

}  // namespace ondara::app
