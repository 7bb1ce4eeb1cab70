#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"

#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {

TranscriptDraftPersistenceModel::TranscriptDraftPersistenceModel(
    TranscribeWorkspaceDraftStore& draftStore, Dependencies dependencies,
    qint64 debounceNanoseconds, qint64 failedSaveRetryNanoseconds, QObject* parent)
    : QObject(parent),
      draftStore_(draftStore),
      dependencies_(std::move(dependencies)),
      debounceNanoseconds_(debounceNanoseconds),
      failedSaveRetryNanoseconds_(failedSaveRetryNanoseconds) {}

std::unique_ptr<TranscriptDraftPersistenceModel> TranscriptDraftPersistenceModel::live(
    core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore) {
  core::AppViewModel* model = &viewModel;
  Dependencies dependencies{
      [model](QString jobID) { return model->fetchTranscriptionEditDraft(std::move(jobID)); },
      [model](QString jobID, qint64 expectedRevision, core::TranscriptEditDraftPayload payload) {
        return model->saveTranscriptionEditDraft(std::move(jobID), expectedRevision,
                                                 std::move(payload));
      },
      [model](QString jobID) { return model->deleteTranscriptionEditDraft(std::move(jobID)); }};
  return std::make_unique<TranscriptDraftPersistenceModel>(draftStore, std::move(dependencies),
                                                           1'500'000'000, 15'000'000'000);
}

QCoro::Task<void> TranscriptDraftPersistenceModel::flushNow() {
  ++flushNowCount_;
  co_return;
}

void TranscriptDraftPersistenceModel::flushPendingSave() { ++flushPendingSaveCount_; }

void TranscriptDraftPersistenceModel::syncActiveTranscript(std::optional<QString> jobID,
                                                           std::optional<QString> transcriptKey,
                                                           bool restoresDraft) {
  syncCalls_.append({std::move(jobID), std::move(transcriptKey), restoresDraft});
}

void TranscriptDraftPersistenceModel::setRestoredDraftTranscriptKey(std::optional<QString> key) {
  if (restoredKey_ == key) return;
  restoredKey_ = std::move(key);
  Q_EMIT restoredDraftTranscriptKeyChanged();
}

}  // namespace ondara::app
