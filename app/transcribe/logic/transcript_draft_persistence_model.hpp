#pragma once
// Saving and restoring the transcript edit draft in the engine. For now the model keeps its
// intervals and dependencies and records what the screen asks of it; the debounced saving and
// the restoring arrive with the draft autosave.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/transcription.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class TranscribeWorkspaceDraftStore;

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

  // One syncActiveTranscript call.
  struct SyncCall {
    std::optional<QString> jobID;
    std::optional<QString> transcriptKey;
    bool restoresDraft = false;

    bool operator==(const SyncCall&) const = default;
  };

  TranscriptDraftPersistenceModel(TranscribeWorkspaceDraftStore& draftStore,
                                  Dependencies dependencies, qint64 debounceNanoseconds,
                                  qint64 failedSaveRetryNanoseconds, QObject* parent = nullptr);

  // Debounce 1.5 s, retry 15 s, the three closures calling the view model's draft operations.
  static std::unique_ptr<TranscriptDraftPersistenceModel> live(
      core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore);

  qint64 debounceNanoseconds() const { return debounceNanoseconds_; }
  qint64 failedSaveRetryNanoseconds() const { return failedSaveRetryNanoseconds_; }
  const Dependencies& dependencies() const { return dependencies_; }
  TranscribeWorkspaceDraftStore& draftStore() const { return draftStore_; }

  // Sends a pending save at once; failures are not reported.
  QCoro::Task<void> flushNow();
  // Starts the pending save, if any, without waiting for it.
  void flushPendingSave();
  void syncActiveTranscript(std::optional<QString> jobID, std::optional<QString> transcriptKey,
                            bool restoresDraft);

  // The key whose saved draft was last restored into the store.
  const std::optional<QString>& restoredDraftTranscriptKey() const { return restoredKey_; }
  void setRestoredDraftTranscriptKey(std::optional<QString> key);

  // What was asked so far.
  int flushNowCount() const { return flushNowCount_; }
  int flushPendingSaveCount() const { return flushPendingSaveCount_; }
  const QList<SyncCall>& syncCalls() const { return syncCalls_; }

 Q_SIGNALS:
  void restoredDraftTranscriptKeyChanged();

 private:
  TranscribeWorkspaceDraftStore& draftStore_;
  Dependencies dependencies_;
  qint64 debounceNanoseconds_;
  qint64 failedSaveRetryNanoseconds_;
  std::optional<QString> restoredKey_;
  int flushNowCount_ = 0;
  int flushPendingSaveCount_ = 0;
  QList<SyncCall> syncCalls_;
};

}  // namespace ondara::app
