#pragma once
// The three narrow interfaces through which the application reaches the engine (speech,
// transcription, storage), each operation taking the engine base URL first. Both the engine
// facade and the HTTP client implement them. Every operation runs on the main event loop and
// returns a QCoro task; it fails with SidecarUserError, a URLError or TaskCancelled.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/transcription.hpp"
#include "core/support/cancel.hpp"

namespace ondara::core {

// The optional callbacks of a speech stream (an empty function is an absent callback).
struct SpeechStreamCallbacks {
  std::function<void(std::optional<QString> jobID, std::optional<QString> requestID)> onJobStarted;
  std::function<void(QByteArray audio, qint64 sampleRate)> onAudioChunk;
  std::function<void()> onPreviewStarted;
  std::function<void()> onFinalizing;
};

class SpeechSidecarClient {
 public:
  virtual ~SpeechSidecarClient() = default;

  // Both abort their exchange when `cancel` fires and then fail with "job_canceled". Once
  // createSpeech has its audio, a cancel aborts only its job lookup: the audio comes back without
  // segments.
  virtual QCoro::Task<SpeechResult> createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                                 CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<SpeechResult> createSpeechStream(
      QUrl baseURL, SpeechGenerationRequest request, SpeechStreamCallbacks callbacks,
      CancelToken cancel = CancelToken::none()) = 0;
  // A cancel aborts the submission's exchange, which then fails with "job_canceled".
  virtual QCoro::Task<JobResponse> submitSpeechJob(QUrl baseURL, SpeechGenerationRequest request,
                                                   CancelToken cancel = CancelToken::none()) = 0;
  virtual QCoro::Task<JobResponse> submitSpeechSegmentJob(
      QUrl baseURL, SpeechSegmentsRequest request, CancelToken cancel = CancelToken::none()) = 0;
};

class TranscriptionSidecarClient {
 public:
  virtual ~TranscriptionSidecarClient() = default;

  virtual QCoro::Task<TranscriptResult> transcribeAudio(QUrl baseURL,
                                                        TranscriptionRequest request) = 0;
  virtual QCoro::Task<TranscriptExport> exportTranscript(QUrl baseURL,
                                                         TranscriptionRequest request) = 0;
  virtual QCoro::Task<JobResponse> submitTranscriptionJob(QUrl baseURL,
                                                          TranscriptionRequest request) = 0;
  virtual QCoro::Task<std::optional<TranscriptionDraftResponse>> fetchTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftFetchRequest request) = 0;
  virtual QCoro::Task<TranscriptionDraftSaveResponse> saveTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftSaveRequest request) = 0;
  virtual QCoro::Task<TranscriptionDraftDeleteResponse> deleteTranscriptionEditDraft(
      QUrl baseURL, TranscriptionDraftDeleteRequest request) = 0;
};

class StorageSidecarClient {
 public:
  virtual ~StorageSidecarClient() = default;

  virtual QCoro::Task<StorageSummaryResponse> fetchStorageSummary(QUrl baseURL) = 0;
  virtual QCoro::Task<DiskKeepRulesResponse> fetchDiskKeepRules(QUrl baseURL) = 0;
  virtual QCoro::Task<SpeechDefaultsResponse> fetchSpeechDefaults(QUrl baseURL) = 0;
  virtual QCoro::Task<SpeechDefaultsResponse> updateSpeechDefaults(
      QUrl baseURL, qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
      bool autoSegmentNormalizeAudio) = 0;
  virtual QCoro::Task<StorageHistoryRulesResponse> updateStorageHistoryRules(
      QUrl baseURL, bool includeExternalRequests) = 0;
  virtual QCoro::Task<DiskKeepRulesResponse> updateDiskKeepRules(QUrl baseURL,
                                                                 qint64 auditRetentionDays,
                                                                 qint64 historyRetentionDays) = 0;
  virtual QCoro::Task<LocalDataClearResponse> clearLocalGeneratedData(QUrl baseURL) = 0;
  virtual QCoro::Task<StorageTemporaryClearResponse> clearTemporaryStorage(QUrl baseURL) = 0;
  virtual QCoro::Task<StorageUnreferencedArtifactsClearResponse> clearUnreferencedArtifacts(
      QUrl baseURL) = 0;
  virtual QCoro::Task<AuditPurgeResponse> purgeAuditLogs(QUrl baseURL,
                                                         std::optional<qint64> retentionDays) = 0;
  virtual QCoro::Task<HistoryPurgeResponse> purgeHistory(QUrl baseURL,
                                                         std::optional<qint64> retentionDays) = 0;
  virtual QCoro::Task<StaleJobsPurgeResponse> purgeStaleJobRecords(QUrl baseURL) = 0;
};

}  // namespace ondara::core
