#include "core/engine_client/urlsession_sidecar_http_client.hpp"

#include "core/api/json_codec.hpp"
#include "core/diagnostics/diagnostics_log.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype kPreviewBytes = 320;
constexpr auto kProbeTimeout = 2s;

const QString kRestartSuggestion = QStringLiteral("Restart the vezuv evezir and try again.");
const QString kCheckRunningSuggestion = QStringLiteral("Check that the vezuv evezir is running.");

template <class T>
QCoro::Task<T> unavailableOperation(const char* name) {
  co_await std::suspend_never{};
  throw SidecarUserError(QStringLiteral("operation_unavailable"),
                         QStringLiteral("The engine operation %1 is not available in this build.")
                             .arg(QLatin1String(name)),
                         std::nullopt, std::nullopt);
}

// The result of every operation this client does not serve yet, as a task of its type.
struct Unavailable {
  const char* name;
  template <class T>
  operator QCoro::Task<T>() const {
    return unavailableOperation<T>(name);
  }
};

HTTPRequest getRequest(const QUrl& baseURL, const QString& path,
                       std::chrono::milliseconds timeout) {
  HTTPRequest request;
  request.url = appendingPath(baseURL, path);
  request.timeout = timeout;
  request.engineBaseURL = baseURL;
  return request;
}

}  // namespace

QUrl SharedConstants::sidecarBaseURL() {
  static const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(sidecarPort));
  return url;
}

QUrl SharedConstants::sidecarBaseURL(int port) {
  QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(port), QUrl::StrictMode);
  if (!url.isValid()) return sidecarBaseURL();
  return url;
}

SidecarUserError parseStructuredError(const QByteArray& body, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const std::optional<QString>& requestID) {
  try {
    OndaraErrorBody error = codec::decodeDocument<OndaraErrorEnvelope>(body).error;
    std::optional<QString> effectiveID = error.requestID ? error.requestID : requestID;
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.error.structured"),
        {{QStringLiteral("code"), error.code},
         {QStringLiteral("request_id"), effectiveID.value_or(QStringLiteral("-"))}});
    return SidecarUserError(error.code, error.message, error.suggestion, effectiveID);
  } catch (const codec::DecodeError&) {
    QString preview = QString::fromUtf8(body.left(kPreviewBytes));
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.error.unstructured"),
        {{QStringLiteral("fallback_code"), fallbackCode},
         {QStringLiteral("request_id"), requestID.value_or(QStringLiteral("-"))},
         {QStringLiteral("payload_preview"), preview}});
    return SidecarUserError(fallbackCode, fallbackMessage, kCheckRunningSuggestion, requestID);
  }
}

std::optional<QString> requireSuccess(const HTTPResponse& response, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const QString& nonHTTPMessage) {
  if (!response.isHTTP()) {
    throw SidecarUserError(QStringLiteral("invalid_response"), nonHTTPMessage, kRestartSuggestion,
                           std::nullopt);
  }
  std::optional<QString> requestID = response.header("X-Request-ID");
  if (!response.isSuccess()) {
    throw parseStructuredError(response.body, fallbackCode, fallbackMessage, requestID);
  }
  return requestID;
}

URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient()
    : session_(std::make_shared<Session>(makeSessionConfiguration())) {}

URLSessionSidecarHTTPClient::URLSessionSidecarHTTPClient(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

SessionConfiguration URLSessionSidecarHTTPClient::makeSessionConfiguration() {
  SessionConfiguration configuration;
  configuration.cacheLoadControl = QNetworkRequest::AlwaysNetwork;
  configuration.usesURLCache = false;
  configuration.waitsForConnectivity = false;
  configuration.additionalHeaders = {{"X-Ondara-Caller", "Ondara App"}};
  return configuration;
}

void URLSessionSidecarHTTPClient::resetSession() {
  std::shared_ptr<Session> old =
      std::exchange(session_, std::make_shared<Session>(makeSessionConfiguration()));
  old->invalidateAndCancel();
}

QCoro::Task<HealthSnapshot> URLSessionSidecarHTTPClient::checkHealth(QUrl baseURL) {
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response =
      co_await session->send(getRequest(baseURL, QStringLiteral("health"), kProbeTimeout));
  std::optional<QString> requestID =
      requireSuccess(response, QStringLiteral("health_check_failed"),
                     QStringLiteral("Health check failed with HTTP %1.").arg(response.statusCode),
                     QStringLiteral("Health check returned a non-HTTP response."));
  HealthResponse health = codec::decodeDocument<HealthResponse>(response.body);
  co_return HealthSnapshot{health.status, health.version, requestID};
}

QCoro::Task<ExistingSidecarProbe> URLSessionSidecarHTTPClient::probeOndara(QUrl baseURL) {
  std::optional<HealthSnapshot> health;
  try {
    health = co_await checkHealth(baseURL);
  } catch (const std::exception& error) {
    co_return isConnectionFailure(error) ? ExistingSidecarProbe::none()
                                         : ExistingSidecarProbe::occupiedByOtherService();
  }
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response;
  try {
    response = co_await session->send(
        getRequest(baseURL, QStringLiteral("agent/manifest"), kProbeTimeout));
  } catch (const std::exception& error) {
    co_return isConnectionFailure(error) ? ExistingSidecarProbe::none()
                                         : ExistingSidecarProbe::occupiedByOtherService();
  }
  if (!response.isSuccess()) co_return ExistingSidecarProbe::occupiedByOtherService();
  try {
    CapabilitiesResponse manifest = codec::decodeDocument<CapabilitiesResponse>(response.body);
    if (manifest.service == QLatin1String("Ondara"))
      co_return ExistingSidecarProbe::ondara(*health);
  } catch (const codec::DecodeError&) {
  }
  co_return ExistingSidecarProbe::occupiedByOtherService();
}

// Operations of the client that later work fills in: each fails with "operation_unavailable"
// when awaited and sends nothing.
#define ONDARA_UNAVAILABLE(...) \
  __VA_ARGS__ { return Unavailable{__func__}; }

ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeech(
    QUrl, SpeechGenerationRequest))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeechStream(
    QUrl, SpeechGenerationRequest, SpeechStreamCallbacks))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechJob(
    QUrl, SpeechGenerationRequest))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechSegmentJob(
    QUrl, SpeechSegmentsRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptResult> URLSessionSidecarHTTPClient::transcribeAudio(
    QUrl, TranscriptionRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptExport> URLSessionSidecarHTTPClient::exportTranscript(
    QUrl, TranscriptionRequest))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitTranscriptionJob(
    QUrl, TranscriptionRequest))
ONDARA_UNAVAILABLE(QCoro::Task<std::optional<TranscriptionDraftResponse>>
                       URLSessionSidecarHTTPClient::fetchTranscriptionEditDraft(
                           QUrl, TranscriptionDraftFetchRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionDraftSaveResponse>
                       URLSessionSidecarHTTPClient::saveTranscriptionEditDraft(
                           QUrl, TranscriptionDraftSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionDraftDeleteResponse>
                       URLSessionSidecarHTTPClient::deleteTranscriptionEditDraft(
                           QUrl, TranscriptionDraftDeleteRequest))
ONDARA_UNAVAILABLE(
    QCoro::Task<StorageSummaryResponse> URLSessionSidecarHTTPClient::fetchStorageSummary(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<DiskKeepRulesResponse> URLSessionSidecarHTTPClient::fetchDiskKeepRules(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::fetchSpeechDefaults(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechDefaultsResponse> URLSessionSidecarHTTPClient::updateSpeechDefaults(
        QUrl, qint64, qint64, bool))
ONDARA_UNAVAILABLE(QCoro::Task<StorageHistoryRulesResponse>
                       URLSessionSidecarHTTPClient::updateStorageHistoryRules(QUrl, bool))
ONDARA_UNAVAILABLE(QCoro::Task<DiskKeepRulesResponse>
                       URLSessionSidecarHTTPClient::updateDiskKeepRules(QUrl, qint64, qint64))
ONDARA_UNAVAILABLE(
    QCoro::Task<LocalDataClearResponse> URLSessionSidecarHTTPClient::clearLocalGeneratedData(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<StorageTemporaryClearResponse>
                       URLSessionSidecarHTTPClient::clearTemporaryStorage(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<StorageUnreferencedArtifactsClearResponse>
                       URLSessionSidecarHTTPClient::clearUnreferencedArtifacts(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<AuditPurgeResponse> URLSessionSidecarHTTPClient::purgeAuditLogs(
    QUrl, std::optional<qint64>))
ONDARA_UNAVAILABLE(QCoro::Task<HistoryPurgeResponse> URLSessionSidecarHTTPClient::purgeHistory(
    QUrl, std::optional<qint64>))
ONDARA_UNAVAILABLE(
    QCoro::Task<StaleJobsPurgeResponse> URLSessionSidecarHTTPClient::purgeStaleJobRecords(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<TTSModelOption>> URLSessionSidecarHTTPClient::fetchModels(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<QList<VoiceAsset>> URLSessionSidecarHTTPClient::fetchVoices(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<QList<FactoryVoiceStagingRecord>>
                       URLSessionSidecarHTTPClient::fetchFactoryVoiceStaging(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
                       URLSessionSidecarHTTPClient::createFactoryVoicePlan(QUrl, QList<QString>,
                                                                           qint64,
                                                                           std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::createFactoryVoiceStagingRecord(
                           QUrl, FactoryVoiceCreateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::updateFactoryVoiceStagingRecord(
                           QUrl, QString, FactoryVoiceUpdateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::generateStockVoiceEncoding(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::approveFactoryVoice(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::rejectFactoryVoice(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(QCoro::Task<FactoryVoiceStagingRecord>
                       URLSessionSidecarHTTPClient::deleteFactoryVoiceStagingRecord(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<PresetVoiceInfo>> URLSessionSidecarHTTPClient::fetchPresetVoices(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<PresetSampleGenerationResult>
                       URLSessionSidecarHTTPClient::generatePresetVoiceSamples(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<PresetSampleTextResult> URLSessionSidecarHTTPClient::generatePresetSampleText(
        QUrl, QString, QString, QString, QString, QString, QString))
ONDARA_UNAVAILABLE(QCoro::Task<PresetTextBatchResult>
                       URLSessionSidecarHTTPClient::generatePresetSampleTextsBatch(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<PresetSampleEntry>
                       URLSessionSidecarHTTPClient::generatePresetVoiceAudioSingle(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<StockVoiceReleaseResult>
                       URLSessionSidecarHTTPClient::publishStockVoicePlanner(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceAsset(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::previewVoiceDesign(
    QUrl, VoiceDesignPreviewRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceDesign(
    QUrl, VoiceDesignSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::saveVoiceClone(
    QUrl, VoiceCloneSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<VoiceAsset> URLSessionSidecarHTTPClient::updateVoice(
    QUrl, QString, VoiceAssetUpdateRequest))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteVoice(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<QList<TranscriptionModelOption>>
                       URLSessionSidecarHTTPClient::fetchTranscriptionModels(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<AlignerModelOption>> URLSessionSidecarHTTPClient::fetchAlignerModels(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<ModelCatalog> URLSessionSidecarHTTPClient::fetchModelCatalog(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<ModelResponse>> URLSessionSidecarHTTPClient::fetchAllModelDescriptors(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitModelDownloadJob(
    QUrl, QString, std::optional<QString>))
ONDARA_UNAVAILABLE(
    QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitRuntimeInstallJob(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<JobResponse>> URLSessionSidecarHTTPClient::fetchRuntimeInstallJobs(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::pauseModelDownloadJob(QUrl,
                                                                                          QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::resumeModelDownloadJob(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<ModelDownloadResponse> URLSessionSidecarHTTPClient::cancelModelDownloadJob(QUrl,
                                                                                           QString))
ONDARA_UNAVAILABLE(QCoro::Task<ModelDownloadCacheClearResponse>
                       URLSessionSidecarHTTPClient::clearModelDownloadCache(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<ModelDownloadCompletedClearResponse>
                       URLSessionSidecarHTTPClient::clearCompletedModelDownloads(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<AgentCapabilitiesSnapshot> URLSessionSidecarHTTPClient::fetchCapabilities(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<QString> URLSessionSidecarHTTPClient::fetchAgentManifestJSON(
    QUrl, std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl, qint64, std::optional<QString>, std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl, qint64, qint64, std::optional<QString>))
ONDARA_UNAVAILABLE(
    QCoro::Task<std::optional<SpeechHistoryEntry>>
        URLSessionSidecarHTTPClient::persistSpeechSegmentsHistory(QUrl, SpeechSegmentResult))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionHistoryPage>
                       URLSessionSidecarHTTPClient::fetchTranscriptionHistory(QUrl, qint64, qint64))
ONDARA_UNAVAILABLE(QCoro::Task<QList<VoiceSwapHistoryEntry>>
                       URLSessionSidecarHTTPClient::fetchVoiceSwapHistory(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<RequestAuditPage> URLSessionSidecarHTTPClient::fetchRequestAudits(
    QUrl, qint64, std::optional<QString>, std::optional<QString>, std::optional<QString>,
    std::optional<QString>, bool, std::optional<QString>, bool))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<QString>> URLSessionSidecarHTTPClient::fetchRequestAuditCallers(
        QUrl, std::optional<QString>, bool))
ONDARA_UNAVAILABLE(
    QCoro::Task<RequestAuditSummary> URLSessionSidecarHTTPClient::fetchRequestAuditSummary(
        QUrl, std::optional<QString>, std::optional<QString>, std::optional<QString>, bool,
        std::optional<QString>, bool))
ONDARA_UNAVAILABLE(
    QCoro::Task<PersistedArtifactDetail> URLSessionSidecarHTTPClient::fetchArtifact(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteArtifact(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::deleteHistoryEntry(QUrl, QString,
                                                                                     QString))
ONDARA_UNAVAILABLE(QCoro::Task<void> URLSessionSidecarHTTPClient::clearHistory(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitVoiceSwapJob(
    QUrl, QUrl, QString, QString, std::optional<QString>, std::optional<QString>,
    std::optional<QString>, QString, std::optional<QString>, QString, std::optional<QString>,
    std::optional<QString>, double))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaApplyEditsJob(
    QUrl, MediaApplyEditsBody))
ONDARA_UNAVAILABLE(
    QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitMediaRepairSynthesisJob(
        QUrl, MediaRepairSynthesisBody))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::cancelJob(QUrl, QString))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::getJobStatus(QUrl,
                                                                                      QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<TextaiPrefsResponse> URLSessionSidecarHTTPClient::fetchTextaiPrefs(QUrl, bool))
ONDARA_UNAVAILABLE(QCoro::Task<TextaiPrefsResponse> URLSessionSidecarHTTPClient::saveTextaiPrefs(
    QUrl, QString, QString, QString, QString, QString, QString, bool, std::optional<bool>))
ONDARA_UNAVAILABLE(
    QCoro::Task<LLMTestResponse> URLSessionSidecarHTTPClient::testLLMConnection(QUrl, QString))
ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechScriptAnalysisResponse> URLSessionSidecarHTTPClient::analyzeSpeechScript(
        QUrl, QString, std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptEditSuggestionResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptEdits(QUrl, TranscriptResult))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptEditSuggestionResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptSilence(
                           QUrl, AudioSilenceAnalysisRequestBody))
ONDARA_UNAVAILABLE(QCoro::Task<AudioSpeechActivityAnalysisResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptSpeechActivity(
                           QUrl, AudioSpeechActivityAnalysisRequestBody))
ONDARA_UNAVAILABLE(
    QCoro::Task<VoiceNameSuggestionResponse> URLSessionSidecarHTTPClient::suggestVoiceName(
        QUrl, VoiceNameSuggestionRequest))

#undef ONDARA_UNAVAILABLE

}  // namespace ondara::core
