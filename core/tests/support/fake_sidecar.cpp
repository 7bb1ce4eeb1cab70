/*
 * Plays the engine for tests of its callers: a call usually leaves its name in `calls`, its
 * arguments in a list, and takes its result from a script. The two play() overloads are the common
 * path: they log the name, draw a step, wait out its delay on the given clock and produce the
 * result. The constructor gives many scripts a standing answer, so a test sets up only what it
 * cares about. Some methods can instead go through SidecarForwardingFacade to the HTTP client made
 * in the constructor, depending on forwardsToEngine, on scripted() or on both.
 */
#include "support/fake_sidecar.hpp"

#include <qcoro/qcorotimer.h>

#include <memory>
#include <utility>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core::test {

FakeSidecar::FakeSidecar(Clock& clock)
    : SidecarForwardingFacade(std::make_shared<URLSessionSidecarHTTPClient>()), clock_(clock) {
  // One result with an empty URL and no details stands in wherever speech is generated:
  // createSpeech, the stream and the voice design preview. The preview of a stored voice has a
  // script of its own that gets no answer here.
  const SpeechResult noAudio(QUrl(), std::nullopt, QString(), QString(), std::nullopt, std::nullopt,
                             ArtifactSnapshot{}, std::nullopt);
  // Scripts missing from this list get no standing answer, among them those for updating the
  // speech defaults, model downloads, transcription jobs, transcript edits, drafts and factory
  // voices. What these calls return is up to the test.
  startScript.always(SidecarStartResult::started(health()));
  stopScript.always({});
  residualScript.always(std::nullopt);
  healthScript.always(health());
  catalogScript.always({});
  voicesScript.always({});
  speechDefaultsScript.always({200, 50, true});
  diskKeepRulesScript.always({30, 90});
  runtimeInstallJobsScript.always({});
  speechHistoryScript.always({});
  transcriptionHistoryScript.always({});
  voiceSwapHistoryScript.always({});
  auditPurgeScript.always({});
  historyPurgeScript.always({});
  staleJobsPurgeScript.always({});
  jobStatusScript.always({});
  textaiPrefsScript.always({});
  textaiSaveScript.always({});
  llmTestScript.always({});
  createSpeechScript.always(noAudio);
  speechStreamScript.always(noAudio);
  submitSpeechJobScript.always({});
  submitSegmentsJobScript.always({});
  speechScriptAnalysisScript.always({});
  cancelJobScript.always({});
  persistSegmentsHistoryScript.always(std::nullopt);
  deleteHistoryEntryScript.always({});
  requestAuditsScript.always({});
  clearHistoryScript.always({});
  capabilitiesScript.always({});
  storageSummaryScript.always({});
  storageHistoryRulesUpdateScript.always({});
  diskKeepRulesUpdateScript.always({});
  temporaryClearScript.always({});
  unreferencedClearScript.always({});
  localDataClearScript.always({});
  updateVoiceScript.always(voiceAsset(QString()));
  deleteVoiceScript.always({});
  previewVoiceDesignScript.always(noAudio);
  saveVoiceDesignScript.always(voiceAsset(QString()));
  saveVoiceCloneScript.always(voiceAsset(QString()));
  suggestVoiceNameScript.always({});
  transcribeAudioScript.always({});
  runtimeInstallScript.always({});
}

HealthSnapshot FakeSidecar::health(QString version, std::optional<QString> requestID) {
  // The status is fixed at "ok", and the constructor uses this snapshot for both start and
  // checkHealth. A test that needs another status scripts a snapshot of its own.
  return {QStringLiteral("ok"), std::move(version), std::move(requestID)};
}

template <typename T>
QCoro::Task<T> FakeSidecar::play(QString name, FakeScript<T>& script) {
  // QCoro tasks start running when called, so the name is logged and the step drawn before the
  // caller awaits anything. Overlapping calls thus draw steps in call order: if the first has a
  // delay of 200 ms and the second none, the second finishes first, yet `calls` lists them as they
  // were made.
  calls.append(std::move(name));
  FakeStep<T> step = script.next();
  // Without a delay nothing suspends here, and the result is ready when the call returns.
  if (step.delay.count() > 0) {
    auto sleep = clock_.sleep(step.delay);
    co_await sleep;
  }
  // Runs only after the wait, so a step that throws does so when its delay has passed, like a
  // request that fails late.
  co_return step.produce();
}

template <typename T>
QCoro::Task<T> FakeSidecar::play(QString name, FakeScript<T>& script, CancelToken cancel) {
  // Copied, not moved, because a cancellation below needs the name again.
  calls.append(name);
  FakeStep<T> step = script.next();
  // The token is looked at only for a step with a delay; a step without one delivers its result
  // even if the token is already cancelled.
  if (step.delay.count() > 0) {
    // The clock's sleep, left behind by a cancellation, ends itself at the clock's deadline.
    co_await sleepUnlessCancelled(clock_, step.delay, cancel);
    // The wait ends normally in both cases, so the token has to be asked which one it was. A
    // cancelled call appears in `calls` and in cancelledCalls, and its step is used up although
    // produce() never ran.
    if (cancel.isCancelled()) {
      cancelledCalls.append(name);
      throw TaskCancelled();
    }
  }
  co_return step.produce();
}

// Not a coroutine itself: it hands on the task that play() returns. The same holds for the other
// methods here without co_await or co_return, so what they record is recorded during the call.
QCoro::Task<SidecarStartResult> FakeSidecar::start() {
  return play(QStringLiteral("start"), startScript);
}

// A coroutine, unlike start(), because it awaits the step and passes on only its completion or its
// exception, not a value.
QCoro::Task<void> FakeSidecar::stop() {
  // Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice on a throw.
  auto step = play(QStringLiteral("stop"), stopScript);
  co_await step;
}

QCoro::Task<std::optional<ResidualSidecarInfo>> FakeSidecar::checkForResidualSidecar() {
  return play(QStringLiteral("checkForResidualSidecar"), residualScript);
}

QCoro::Task<HealthSnapshot> FakeSidecar::checkHealth() {
  return play(QStringLiteral("checkHealth"), healthScript);
}

QCoro::Task<ModelCatalog> FakeSidecar::fetchAllModels() {
  return play(QStringLiteral("fetchAllModels"), catalogScript);
}

QCoro::Task<QList<VoiceAsset>> FakeSidecar::fetchVoices(CancelToken cancel) {
  // Forwarding depends on scripted() alone here, and a forwarded call leaves no entry in `calls`,
  // since play() is what writes it.
  if (!scripted(voicesScript)) return SidecarForwardingFacade::fetchVoices(std::move(cancel));
  return play(QStringLiteral("fetchVoices"), voicesScript, std::move(cancel));
}

QCoro::Task<SpeechDefaultsResponse> FakeSidecar::fetchSpeechDefaults(QUrl baseURL) {
  // The methods that record a base URL share this list, so it shows in call order which address
  // each of them was given. Compare it with `calls` with care: methods that record no address add
  // a name there but nothing here.
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("fetchSpeechDefaults"), speechDefaultsScript);
}

QCoro::Task<SpeechDefaultsResponse> FakeSidecar::updateSpeechDefaults(
    QUrl baseURL, qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
    bool autoSegmentNormalizeAudio) {
  explicitBaseURLs.append(baseURL);
  // Only the latest update is kept. It doesn't feed back into speechDefaultsScript, so a later
  // fetchSpeechDefaults still returns whatever that script holds.
  lastSpeechDefaultsUpdate = SpeechDefaultsUpdateRequest{
      autoSegmentMaxChunkCharacters, autoSegmentCrossfadeMilliseconds, autoSegmentNormalizeAudio};
  return play(QStringLiteral("updateSpeechDefaults"), speechDefaultsUpdateScript);
}

QCoro::Task<DiskKeepRulesResponse> FakeSidecar::fetchDiskKeepRules(QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("fetchDiskKeepRules"), diskKeepRulesScript);
}

QCoro::Task<QList<JobResponse>> FakeSidecar::fetchRuntimeInstallJobs() {
  return play(QStringLiteral("fetchRuntimeInstallJobs"), runtimeInstallJobsScript);
}

QCoro::Task<SpeechHistoryPage> FakeSidecar::fetchSpeechHistory(qint64 limit, qint64 offset,
                                                               std::optional<QString>,
                                                               CancelToken cancel) {
  // This overload and the cursor one below log the same name and draw from the same script: an
  // offset call followed by a cursor call takes the first and then the second step. The two
  // request lists tell them apart. This one never forwards.
  speechOffsetRequests.append({limit, offset});
  return play(QStringLiteral("fetchSpeechHistory"), speechHistoryScript, std::move(cancel));
}

QCoro::Task<SpeechHistoryPage> FakeSidecar::fetchSpeechHistory(qint64 limit,
                                                               std::optional<QString> cursor,
                                                               std::optional<QString> sourceMode) {
  // Recorded before the branch, so a test can check the arguments whether the call is forwarded or
  // played; the copies must be made before the moves below.
  speechHistoryRequests.append({limit, cursor, sourceMode});
  if (forwardsToEngine) {
    // Logged by hand because play() isn't reached on this path. The script keeps its steps.
    calls.append(QStringLiteral("fetchSpeechHistory"));
    return SidecarForwardingFacade::fetchSpeechHistory(limit, std::move(cursor),
                                                       std::move(sourceMode));
  }
  return play(QStringLiteral("fetchSpeechHistory"), speechHistoryScript);
}

QCoro::Task<void> FakeSidecar::deleteHistoryEntry(QString taskName, QString entryID) {
  // The entry is noted before either path runs, so it is listed even when the deletion then fails.
  // Nothing is removed from the scripted history pages; a test that reloads them has to script the
  // shorter page.
  deletedHistoryEntries.append({taskName, entryID});
  if (forwardsToEngine) {
    calls.append(QStringLiteral("deleteHistoryEntry"));
    auto request =
        SidecarForwardingFacade::deleteHistoryEntry(std::move(taskName), std::move(entryID));
    co_await request;
    co_return;
  }
  auto step = play(QStringLiteral("deleteHistoryEntry"), deleteHistoryEntryScript);
  co_await step;
}

QCoro::Task<VoiceAsset> FakeSidecar::updateVoice(QString voiceID, VoiceAssetUpdateRequest request) {
  // The request is only recorded. The returned voice comes from the script and doesn't reflect the
  // changes asked for, so a test that checks the updated voice must script it.
  voiceUpdates.append({voiceID, request});
  return play(QStringLiteral("updateVoice"), updateVoiceScript);
}

QCoro::Task<void> FakeSidecar::deleteVoice(QString voiceID) {
  deletedVoices.append(voiceID);
  auto step = play(QStringLiteral("deleteVoice"), deleteVoiceScript);
  co_await step;
}

QCoro::Task<SpeechResult> FakeSidecar::previewVoiceAsset(QString voiceID) {
  previewedVoices.append(voiceID);
  return play(QStringLiteral("previewVoiceAsset"), previewVoiceScript);
}

QCoro::Task<SpeechResult> FakeSidecar::previewVoiceDesign(VoiceDesignPreviewRequest request) {
  voiceDesignPreviews.append(std::move(request));
  return play(QStringLiteral("previewVoiceDesign"), previewVoiceDesignScript);
}

QCoro::Task<VoiceAsset> FakeSidecar::saveVoiceDesign(VoiceDesignSaveRequest request) {
  voiceDesignSaves.append(std::move(request));
  return play(QStringLiteral("saveVoiceDesign"), saveVoiceDesignScript);
}

QCoro::Task<VoiceAsset> FakeSidecar::saveVoiceClone(VoiceCloneSaveRequest request) {
  voiceCloneSaves.append(std::move(request));
  return play(QStringLiteral("saveVoiceClone"), saveVoiceCloneScript);
}

QCoro::Task<VoiceNameSuggestionResponse> FakeSidecar::suggestVoiceName(
    VoiceNameSuggestionRequest request) {
  voiceNameRequests.append(std::move(request));
  return play(QStringLiteral("suggestVoiceName"), suggestVoiceNameScript);
}

QCoro::Task<TranscriptResult> FakeSidecar::transcribeAudio(QUrl, TranscriptionRequest request) {
  // Kept apart from transcriptionRequests, which submitTranscriptionJob fills, so a test can tell
  // a direct transcription from a submitted job. The URL is dropped.
  transcribeAudioRequests.append(std::move(request));
  return play(QStringLiteral("transcribeAudio"), transcribeAudioScript);
}

QCoro::Task<JobResponse> FakeSidecar::submitRuntimeInstallJob(QString capabilityID) {
  // Only the flag decides, as the constructor gives runtimeInstallScript a standing answer. The
  // capability ID isn't recorded on either path, and a forwarded call isn't logged.
  if (forwardsToEngine)
    return SidecarForwardingFacade::submitRuntimeInstallJob(std::move(capabilityID));
  return play(QStringLiteral("submitRuntimeInstallJob"), runtimeInstallScript);
}

QCoro::Task<JobResponse> FakeSidecar::submitModelDownloadJob(QString modelID,
                                                             std::optional<QString> modelRef) {
  // Here forwardsToEngine wins even over a prepared script; without the flag the call is still
  // forwarded unless scripted() holds. The other model download methods below use the same test.
  if (forwardsToEngine || !scripted(submitModelDownloadScript))
    return SidecarForwardingFacade::submitModelDownloadJob(std::move(modelID), std::move(modelRef));
  return play(QStringLiteral("submitModelDownloadJob"), submitModelDownloadScript);
}

QCoro::Task<ModelDownloadResponse> FakeSidecar::pauseModelDownloadJob(QString jobID) {
  if (forwardsToEngine || !scripted(pauseModelDownloadScript))
    return SidecarForwardingFacade::pauseModelDownloadJob(std::move(jobID));
  // Pause, resume and cancel share this list, and `calls` tells which action an ID belongs to.
  // Forwarded calls return before this point and leave no ID.
  downloadActionJobIDs.append(jobID);
  return play(QStringLiteral("pauseModelDownloadJob"), pauseModelDownloadScript);
}

QCoro::Task<ModelDownloadResponse> FakeSidecar::resumeModelDownloadJob(QString jobID) {
  if (forwardsToEngine || !scripted(resumeModelDownloadScript))
    return SidecarForwardingFacade::resumeModelDownloadJob(std::move(jobID));
  downloadActionJobIDs.append(jobID);
  return play(QStringLiteral("resumeModelDownloadJob"), resumeModelDownloadScript);
}

QCoro::Task<ModelDownloadResponse> FakeSidecar::cancelModelDownloadJob(QString jobID) {
  if (forwardsToEngine || !scripted(cancelModelDownloadScript))
    return SidecarForwardingFacade::cancelModelDownloadJob(std::move(jobID));
  downloadActionJobIDs.append(jobID);
  return play(QStringLiteral("cancelModelDownloadJob"), cancelModelDownloadScript);
}

QCoro::Task<ModelDownloadCacheClearResponse> FakeSidecar::clearModelDownloadCache(
    QString modelRef) {
  // A played call leaves only its name in `calls`; the model reference isn't recorded.
  if (forwardsToEngine || !scripted(modelCacheClearScript))
    return SidecarForwardingFacade::clearModelDownloadCache(std::move(modelRef));
  return play(QStringLiteral("clearModelDownloadCache"), modelCacheClearScript);
}

QCoro::Task<ModelDownloadCompletedClearResponse> FakeSidecar::clearCompletedModelDownloads() {
  if (forwardsToEngine || !scripted(completedDownloadsClearScript))
    return SidecarForwardingFacade::clearCompletedModelDownloads();
  return play(QStringLiteral("clearCompletedModelDownloads"), completedDownloadsClearScript);
}

QCoro::Task<TranscriptionHistoryPage> FakeSidecar::fetchTranscriptionHistory(qint64 limit,
                                                                             qint64 offset,
                                                                             CancelToken cancel) {
  transcriptionOffsetRequests.append({limit, offset});
  return play(QStringLiteral("fetchTranscriptionHistory"), transcriptionHistoryScript,
              std::move(cancel));
}

QCoro::Task<QList<VoiceSwapHistoryEntry>> FakeSidecar::fetchVoiceSwapHistory(CancelToken cancel) {
  return play(QStringLiteral("fetchVoiceSwapHistory"), voiceSwapHistoryScript, std::move(cancel));
}

QCoro::Task<AuditPurgeResponse> FakeSidecar::purgeAuditLogs(QUrl baseURL, std::optional<qint64>) {
  // The optional limit is dropped, here and in purgeHistory, so a test sees the address and the
  // call but not the value passed.
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("purgeAuditLogs"), auditPurgeScript);
}

QCoro::Task<HistoryPurgeResponse> FakeSidecar::purgeHistory(QUrl baseURL, std::optional<qint64>) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("purgeHistory"), historyPurgeScript);
}

QCoro::Task<StaleJobsPurgeResponse> FakeSidecar::purgeStaleJobRecords(QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("purgeStaleJobRecords"), staleJobsPurgeScript);
}

QCoro::Task<JobResponse> FakeSidecar::getJobStatus(QString jobID, CancelToken cancel) {
  // A caller that polls adds the ID once per poll and draws a step each time, so a script can lead
  // a job through its states one poll at a time.
  jobStatusRequests.append(jobID);
  return play(QStringLiteral("getJobStatus"), jobStatusScript, std::move(cancel));
}

QCoro::Task<JobResponse> FakeSidecar::submitSpeechSegmentJob(QUrl /*baseURL*/,
                                                             SpeechSegmentsRequest request,
                                                             CancelToken cancel) {
  segmentsRequests.append(request);
  return play(QStringLiteral("submitSpeechSegmentJob"), submitSegmentsJobScript, std::move(cancel));
}

QCoro::Task<SpeechScriptAnalysisResponse> FakeSidecar::analyzeSpeechScript(
    QString text, std::optional<QString> language, CancelToken cancel) {
  speechScriptAnalysisRequests.append({text, language});
  return play(QStringLiteral("analyzeSpeechScript"), speechScriptAnalysisScript, std::move(cancel));
}

QCoro::Task<SpeechResult> FakeSidecar::createSpeech(QUrl baseURL, SpeechGenerationRequest request,
                                                    CancelToken cancel) {
  // createSpeech, createSpeechStream and submitSpeechJob all add to this list; `calls` tells which
  // way a request went.
  speechRequests.append(request);
  if (forwardsToEngine) {
    calls.append(QStringLiteral("createSpeech"));
    return SidecarForwardingFacade::createSpeech(std::move(baseURL), std::move(request),
                                                 std::move(cancel));
  }
  // The token isn't handed to play(), so a scripted delay runs to its end here even after a
  // cancellation. Only a forwarded call gets the token.
  return play(QStringLiteral("createSpeech"), createSpeechScript);
}

QCoro::Task<SpeechResult> FakeSidecar::createSpeechStream(QUrl, SpeechGenerationRequest request,
                                                          SpeechStreamCallbacks callbacks,
                                                          CancelToken) {
  speechRequests.append(request);
  // The events fire before the step is drawn, in a fixed order: job, preview, chunks, finalizing.
  // With a step delay of 100 ms the caller gets them all at once during the call and the result
  // 100 ms later; a step that throws still comes after them. A callback that isn't set is skipped,
  // and without a job ID no job is announced.
  if (callbacks.onJobStarted && streamEvents.jobID) {
    callbacks.onJobStarted(streamEvents.jobID, streamEvents.requestID);
  }
  if (callbacks.onPreviewStarted && streamEvents.previewStarted) callbacks.onPreviewStarted();
  for (const auto& [audio, rate] : streamEvents.chunks) {
    if (callbacks.onAudioChunk) callbacks.onAudioChunk(audio, rate);
  }
  if (callbacks.onFinalizing && streamEvents.finalizing) callbacks.onFinalizing();
  // Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice on a throw.
  auto step = play(QStringLiteral("createSpeechStream"), speechStreamScript);
  // The token parameter is unnamed, so neither the events nor the delay react to a cancellation.
  co_return co_await step;
}

QCoro::Task<JobResponse> FakeSidecar::submitSpeechJob(QUrl, SpeechGenerationRequest request,
                                                      CancelToken cancel) {
  speechRequests.append(request);
  return play(QStringLiteral("submitSpeechJob"), submitSpeechJobScript, std::move(cancel));
}

QCoro::Task<JobResponse> FakeSidecar::cancelJob(QString jobID) {
  canceledJobIDs.append(jobID);
  return play(QStringLiteral("cancelJob"), cancelJobScript);
}

QCoro::Task<std::optional<SpeechHistoryEntry>> FakeSidecar::persistSpeechSegmentsHistory(
    SpeechSegmentResult segments) {
  // Copied before the branch, because forwarding moves the segments away. When played, the
  // standing answer is nullopt: no history entry came of it.
  persistedSegments.append(segments);
  if (forwardsToEngine) {
    calls.append(QStringLiteral("persistSpeechSegmentsHistory"));
    return SidecarForwardingFacade::persistSpeechSegmentsHistory(std::move(segments));
  }
  return play(QStringLiteral("persistSpeechSegmentsHistory"), persistSegmentsHistoryScript);
}

QCoro::Task<TextAIPrefsResponse> FakeSidecar::fetchTextaiPrefs(bool) {
  return play(QStringLiteral("fetchTextaiPrefs"), textaiPrefsScript);
}

QCoro::Task<TextAIPrefsResponse> FakeSidecar::saveTextaiPrefs(
    QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
    QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
    std::optional<bool> externalSharingConsent) {
  // Overwrites the previous save, so only the latest one can be checked. The values are stored as
  // passed, and fetchTextaiPrefs doesn't pick them up: it plays textaiPrefsScript.
  lastTextaiSave =
      TextaiSave{apiKey,           baseURLString,        modelID,     llmProvider,
                 externalProvider, onboardTextaiVariant, clearAPIKey, externalSharingConsent};
  return play(QStringLiteral("saveTextaiPrefs"), textaiSaveScript);
}

QCoro::Task<LLMTestResponse> FakeSidecar::testLLMConnection(QString) {
  return play(QStringLiteral("testLLMConnection"), llmTestScript);
}

QCoro::Task<JobResponse> FakeSidecar::submitTranscriptionJob(QUrl baseURL,
                                                             TranscriptionRequest request) {
  explicitBaseURLs.append(baseURL);
  // Recorded along with the base URL at the same position of neither list in particular:
  // explicitBaseURLs also grows through other methods, so the two indexes need not match.
  transcriptionRequests.append(request);
  return play(QStringLiteral("submitTranscriptionJob"), submitTranscriptionJobScript);
}

QCoro::Task<TranscriptEditSuggestionResponse> FakeSidecar::analyzeTranscriptEdits(
    TranscriptResult transcript) {
  transcriptEditsRequests.append(transcript);
  return play(QStringLiteral("analyzeTranscriptEdits"), transcriptEditsScript);
}

QCoro::Task<TranscriptEditSuggestionResponse> FakeSidecar::analyzeTranscriptSilence(
    AudioSilenceAnalysisRequestBody request) {
  transcriptSilenceRequests.append(request);
  return play(QStringLiteral("analyzeTranscriptSilence"), transcriptSilenceScript);
}

QCoro::Task<AudioSpeechActivityAnalysisResponse> FakeSidecar::analyzeTranscriptSpeechActivity(
    AudioSpeechActivityAnalysisRequestBody request) {
  speechActivityRequests.append(request);
  return play(QStringLiteral("analyzeTranscriptSpeechActivity"), speechActivityScript);
}

QCoro::Task<JobResponse> FakeSidecar::submitMediaApplyEditsJob(MediaApplyEditsBody request) {
  mediaApplyEditsRequests.append(request);
  return play(QStringLiteral("submitMediaApplyEditsJob"), mediaApplyEditsScript);
}

QCoro::Task<JobResponse> FakeSidecar::submitMediaRepairSynthesisJob(
    MediaRepairSynthesisBody request) {
  mediaRepairRequests.append(request);
  return play(QStringLiteral("submitMediaRepairSynthesisJob"), mediaRepairScript);
}

QCoro::Task<std::optional<TranscriptionDraftResponse>> FakeSidecar::fetchTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftFetchRequest request) {
  explicitBaseURLs.append(baseURL);
  (void)request;
  // Of a fetch only the address is kept, and likewise of a delete below; a save also keeps its
  // whole request. The three scripts are independent, so a saved draft isn't returned by a later
  // fetch unless the test scripts it.
  return play(QStringLiteral("fetchTranscriptionEditDraft"), draftFetchScript);
}

QCoro::Task<TranscriptionDraftSaveResponse> FakeSidecar::saveTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftSaveRequest request) {
  explicitBaseURLs.append(baseURL);
  draftSaveRequests.append(request);
  return play(QStringLiteral("saveTranscriptionEditDraft"), draftSaveScript);
}

QCoro::Task<TranscriptionDraftDeleteResponse> FakeSidecar::deleteTranscriptionEditDraft(
    QUrl baseURL, TranscriptionDraftDeleteRequest request) {
  explicitBaseURLs.append(baseURL);
  (void)request;
  return play(QStringLiteral("deleteTranscriptionEditDraft"), draftDeleteScript);
}

QCoro::Task<RequestAuditPage> FakeSidecar::fetchRequestAudits(
    qint64 limit, std::optional<QString> cursor, std::optional<QString>, std::optional<QString>,
    std::optional<QString>, bool failedOnly, std::optional<QString>, bool meaningfulOnly,
    CancelToken cancel) {
  // Keeps the paging and the two flags; the four unnamed text filters are dropped and can't be
  // checked through this list.
  auditRequests.append({limit, cursor, failedOnly, meaningfulOnly});
  return play(QStringLiteral("fetchRequestAudits"), requestAuditsScript, std::move(cancel));
}

QCoro::Task<RequestAuditSummary> FakeSidecar::fetchRequestAuditSummary(
    std::optional<QString> requestID, std::optional<QString> capabilityID,
    std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
    bool meaningfulOnly, CancelToken cancel) {
  // The summary can be forwarded while fetchRequestAudits above can't, so a test that uses both
  // may see a summary from the engine next to a scripted page. The filters aren't recorded when
  // played.
  if (forwardsToEngine || !scripted(requestAuditSummaryScript))
    return SidecarForwardingFacade::fetchRequestAuditSummary(
        std::move(requestID), std::move(capabilityID), std::move(caller), failedOnly,
        std::move(query), meaningfulOnly, std::move(cancel));
  return play(QStringLiteral("fetchRequestAuditSummary"), requestAuditSummaryScript,
              std::move(cancel));
}

QCoro::Task<void> FakeSidecar::clearHistory(QString taskName) {
  // Clearing a task only notes its name; the history scripts keep their pages.
  clearedHistoryTasks.append(taskName);
  auto step = play(QStringLiteral("clearHistory"), clearHistoryScript);
  co_await step;
}

QCoro::Task<AgentCapabilitiesSnapshot> FakeSidecar::fetchCapabilities() {
  return play(QStringLiteral("fetchCapabilities"), capabilitiesScript);
}

QCoro::Task<StorageSummaryResponse> FakeSidecar::fetchStorageSummary(QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  // Tested after the address is recorded, so both paths leave it in explicitBaseURLs, and the name
  // is logged by hand for the forwarded one.
  if (forwardsToEngine) {
    calls.append(QStringLiteral("fetchStorageSummary"));
    return SidecarForwardingFacade::fetchStorageSummary(std::move(baseURL));
  }
  return play(QStringLiteral("fetchStorageSummary"), storageSummaryScript);
}

QCoro::Task<StorageHistoryRulesResponse> FakeSidecar::updateStorageHistoryRules(QUrl baseURL,
                                                                                bool) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("updateStorageHistoryRules"), storageHistoryRulesUpdateScript);
}

QCoro::Task<DiskKeepRulesResponse> FakeSidecar::updateDiskKeepRules(QUrl baseURL, qint64, qint64) {
  // The two numbers are dropped, and diskKeepRulesScript stays as it was, so a following
  // fetchDiskKeepRules doesn't show the update.
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("updateDiskKeepRules"), diskKeepRulesUpdateScript);
}

QCoro::Task<StorageTemporaryClearResponse> FakeSidecar::clearTemporaryStorage(QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("clearTemporaryStorage"), temporaryClearScript);
}

QCoro::Task<StorageUnreferencedArtifactsClearResponse> FakeSidecar::clearUnreferencedArtifacts(
    QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("clearUnreferencedArtifacts"), unreferencedClearScript);
}

QCoro::Task<LocalDataClearResponse> FakeSidecar::clearLocalGeneratedData(QUrl baseURL) {
  explicitBaseURLs.append(baseURL);
  return play(QStringLiteral("clearLocalGeneratedData"), localDataClearScript);
}

QCoro::Task<QList<FactoryVoiceStagingRecord>> FakeSidecar::fetchFactoryVoiceStaging(
    CancelToken cancel) {
  // The factory and preset voice methods from here on ask scripted() alone and not
  // forwardsToEngine. A forwarded call is neither logged nor recorded.
  if (!scripted(factoryStagingScript))
    return SidecarForwardingFacade::fetchFactoryVoiceStaging(std::move(cancel));
  return play(QStringLiteral("fetchFactoryVoiceStaging"), factoryStagingScript, std::move(cancel));
}

QCoro::Task<FakeSidecar::FactoryPlanAnswer> FakeSidecar::createFactoryVoicePlan(
    QList<QString> languages, qint64 countPerLanguage, std::optional<QString> engineModelID,
    CancelToken cancel) {
  if (!scripted(factoryPlanScript))
    return SidecarForwardingFacade::createFactoryVoicePlan(
        std::move(languages), countPerLanguage, std::move(engineModelID), std::move(cancel));
  // Moving is fine here because play() needs only the name, the script and the token; the
  // forwarding branch above has already returned.
  factoryPlanRequests.append({std::move(languages), countPerLanguage, std::move(engineModelID)});
  return play(QStringLiteral("createFactoryVoicePlan"), factoryPlanScript, std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> FakeSidecar::updateFactoryVoiceStagingRecord(
    QString voiceID, FactoryVoiceUpdateRequest request, CancelToken cancel) {
  if (!scripted(factoryUpdateScript))
    return SidecarForwardingFacade::updateFactoryVoiceStagingRecord(
        std::move(voiceID), std::move(request), std::move(cancel));
  factoryUpdates.append({std::move(voiceID), std::move(request)});
  return play(QStringLiteral("updateFactoryVoiceStagingRecord"), factoryUpdateScript,
              std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> FakeSidecar::generateStockVoiceEncoding(QString voiceID,
                                                                               CancelToken cancel) {
  if (!scripted(factoryGenerateScript))
    return SidecarForwardingFacade::generateStockVoiceEncoding(std::move(voiceID),
                                                               std::move(cancel));
  // Generate, approve, reject and delete write to one list with the action as prefix, so a run
  // such as "generate:v1", "approve:v1" shows their order across the methods. Updates go to
  // factoryUpdates instead, as they carry a request.
  factoryActions.append(QStringLiteral("generate:") + voiceID);
  return play(QStringLiteral("generateStockVoiceEncoding"), factoryGenerateScript,
              std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> FakeSidecar::approveFactoryVoice(QString voiceID,
                                                                        CancelToken cancel) {
  if (!scripted(factoryApproveScript))
    return SidecarForwardingFacade::approveFactoryVoice(std::move(voiceID), std::move(cancel));
  factoryActions.append(QStringLiteral("approve:") + voiceID);
  return play(QStringLiteral("approveFactoryVoice"), factoryApproveScript, std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> FakeSidecar::rejectFactoryVoice(QString voiceID,
                                                                       CancelToken cancel) {
  if (!scripted(factoryRejectScript))
    return SidecarForwardingFacade::rejectFactoryVoice(std::move(voiceID), std::move(cancel));
  factoryActions.append(QStringLiteral("reject:") + voiceID);
  return play(QStringLiteral("rejectFactoryVoice"), factoryRejectScript, std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> FakeSidecar::deleteFactoryVoiceStagingRecord(
    QString voiceID, CancelToken cancel) {
  if (!scripted(factoryDeleteScript))
    return SidecarForwardingFacade::deleteFactoryVoiceStagingRecord(std::move(voiceID),
                                                                    std::move(cancel));
  factoryActions.append(QStringLiteral("delete:") + voiceID);
  return play(QStringLiteral("deleteFactoryVoiceStagingRecord"), factoryDeleteScript,
              std::move(cancel));
}

QCoro::Task<QList<PresetVoiceInfo>> FakeSidecar::fetchPresetVoices(CancelToken cancel) {
  if (!scripted(presetVoicesScript))
    return SidecarForwardingFacade::fetchPresetVoices(std::move(cancel));
  return play(QStringLiteral("fetchPresetVoices"), presetVoicesScript, std::move(cancel));
}

QCoro::Task<PresetSampleTextResult> FakeSidecar::generatePresetSampleText(
    QString voiceID, QString displayName, QString language, QString gender, QString modelID,
    QString description, CancelToken cancel) {
  if (!scripted(presetTextScript))
    return SidecarForwardingFacade::generatePresetSampleText(
        voiceID, displayName, language, gender, modelID, description, std::move(cancel));
  // The six texts are stored in parameter order, so a test can check what the prompt would be made
  // from. The language and the gender are plain strings side by side: swapping them would still
  // compile.
  presetTextRequests.append({voiceID, displayName, language, gender, modelID, description});
  return play(QStringLiteral("generatePresetSampleText"), presetTextScript, std::move(cancel));
}

QCoro::Task<PresetSampleEntry> FakeSidecar::generatePresetVoiceAudioSingle(QString voiceID,
                                                                           CancelToken cancel) {
  if (!scripted(presetAudioScript))
    return SidecarForwardingFacade::generatePresetVoiceAudioSingle(std::move(voiceID),
                                                                   std::move(cancel));
  // Filled only when the audio is scripted, one ID per call, so the list shows the order in which
  // single samples were asked for.
  presetAudioIDs.append(voiceID);
  return play(QStringLiteral("generatePresetVoiceAudioSingle"), presetAudioScript,
              std::move(cancel));
}

}  // namespace ondara::core::test
