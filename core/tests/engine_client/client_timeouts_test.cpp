// Every engine operation of the client with the method, path and transfer time-out of the request
// it sends, seen through the session's request observer against a fake engine that knows no
// route; the base URL carries a path, which every relative route keeps.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using Client = URLSessionSidecarHTTPClient;

// One row of the table that cases() builds and the first test walks. The rows are filled by
// position in braces, so the order of these fields is part of every row: name, call, time-out,
// method, path. Swapping `method` and `path` here would still compile, because both are C strings.
struct TimeoutCase {
  // Goes into the failure trace, so two rows for the same method need distinct labels, as with the
  // cursor and offset forms of fetchSpeechHistory.
  const char* operation;
  // Makes the call on the client and base URL the loop hands in. The callable outlives cases(), so
  // whatever else it needs must be captured by copy.
  std::function<void(Client&, const QUrl&)> run;
  // Written in whole seconds for reading; the test converts it to the milliseconds that a request
  // carries, so 45s is compared as 45000 ms.
  std::chrono::seconds timeout;
  const char* method;
  // The path under the base URL's path "/base" (or from the host's root when it starts with "/").
  const char* path;
};

// Runs the operation to its end; the fake engine's 404 makes most of them fail, which is fine.
template <class Task>
void settle(Task task) {
  // Any exception is dropped here, including one thrown before a request went out. The callers
  // therefore have to check what the observer recorded, since a return from settle says nothing
  // about success.
  try {
    // The task is taken by value and moved on, so a caller passes the client's result directly and
    // can't run it a second time.
    test::runTask(std::move(task));
  } catch (...) {
  }
}

// The smallest speech request the tests need: two names, a short text and 1.0, with the rest left
// at empty values. The speech rows of the table and the narrow interface test share it.
SpeechGenerationRequest indexSpeechRequest() {
  // The arguments are positional and many are a bare `{}`, so a change to the constructor's
  // parameter order has to be followed here by hand; the compiler may accept a shifted list.
  return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                                 QStringLiteral("Hello."), {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {},
                                 {}, {}, {});
}

// The segmented counterpart of indexSpeechRequest, used by the submitSpeechSegmentJob row. It
// carries one item, so the request's list of segments isn't empty.
SpeechSegmentsRequest indexSegmentsRequest() {
  SpeechSegmentDraftItem item(QStringLiteral("s1"), QStringLiteral("One."), {}, {}, {}, {}, {}, {});
  return SpeechSegmentsRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                               {item}, 0, false, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {}, {},
                               false, {});
}

// Shared by the three transcription rows. The media URL must name a file that exists while the
// operation runs. The last argument is the response format, "json", which the exportTranscript row
// replaces.
TranscriptionRequest indexTranscriptionRequest(const QUrl& media) {
  return TranscriptionRequest(media, QStringLiteral("whisper"), {}, {}, QStringLiteral("segment"),
                              true, false, QStringLiteral("json"));
}

// `media` is a local audio file the uploads can read.
std::vector<TimeoutCase> cases(const QUrl& media) {
  // This id shows up again inside the expected paths, for example "v1/jobs/x1/cancel", so changing
  // it means changing those strings too.
  const QString id = QStringLiteral("x1");
  // A typed empty optional rather than std::nullopt, because the type carries meaning: the two
  // fetchSpeechHistory rows differ in passing this optional string or a qint64 as the third
  // argument.
  const auto none = std::optional<QString>();
  // Rows that use `id`, `none` or `media` capture with [=], since a reference to a local would
  // dangle once the vector is returned. Several operations share "v1/models" but not the time-out:
  // fetchModels has 45s and fetchAllModelDescriptors 60s. The latter is the one row whose path
  // starts with "/", so it is expected to drop the "/base" prefix.
  return {
      {"checkHealth", [](Client& c, const QUrl& u) { settle(c.checkHealth(u)); }, 2s, "GET",
       "health"},
      {"getJobStatus", [=](Client& c, const QUrl& u) { settle(c.getJobStatus(u, id)); }, 30s, "GET",
       "v1/jobs/x1"},
      {"cancelJob", [=](Client& c, const QUrl& u) { settle(c.cancelJob(u, id)); }, 10s, "POST",
       "v1/jobs/x1/cancel"},
      {"fetchModels", [](Client& c, const QUrl& u) { settle(c.fetchModels(u)); }, 45s, "GET",
       "v1/models"},
      {"fetchModelCatalog", [](Client& c, const QUrl& u) { settle(c.fetchModelCatalog(u)); }, 45s,
       "GET", "v1/models"},
      {"fetchAllModelDescriptors",
       [](Client& c, const QUrl& u) { settle(c.fetchAllModelDescriptors(u)); }, 60s, "GET",
       "/v1/models"},
      {"fetchCapabilities", [](Client& c, const QUrl& u) { settle(c.fetchCapabilities(u)); }, 10s,
       "GET", "agent/manifest"},
      {"fetchAgentManifestJSON",
       [=](Client& c, const QUrl& u) { settle(c.fetchAgentManifestJSON(u, none)); }, 10s, "GET",
       "agent/manifest"},
      {"submitModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.submitModelDownloadJob(u, id, none)); }, 10s,
       "POST", "v1/jobs/models/download"},
      {"submitRuntimeInstallJob",
       [=](Client& c, const QUrl& u) { settle(c.submitRuntimeInstallJob(u, id)); }, 10s, "POST",
       "v1/jobs/runtime/install"},
      {"fetchRuntimeInstallJobs",
       [](Client& c, const QUrl& u) { settle(c.fetchRuntimeInstallJobs(u)); }, 10s, "GET",
       "v1/jobs/runtime/install"},
      {"pauseModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.pauseModelDownloadJob(u, id)); }, 10s, "POST",
       "v1/jobs/models/download/x1/pause"},
      {"resumeModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.resumeModelDownloadJob(u, id)); }, 10s, "POST",
       "v1/jobs/models/download/x1/resume"},
      {"cancelModelDownloadJob",
       [=](Client& c, const QUrl& u) { settle(c.cancelModelDownloadJob(u, id)); }, 10s, "POST",
       "v1/jobs/models/download/x1/cancel"},
      {"clearModelDownloadCache",
       [=](Client& c, const QUrl& u) { settle(c.clearModelDownloadCache(u, id)); }, 10s, "POST",
       "v1/models/download/cache/clear"},
      {"clearCompletedModelDownloads",
       [](Client& c, const QUrl& u) { settle(c.clearCompletedModelDownloads(u)); }, 10s, "POST",
       "v1/models/download/completed/clear"},
      {"fetchRequestAudits",
       [=](Client& c, const QUrl& u) {
         settle(c.fetchRequestAudits(u, 50, none, none, none, none, false, none, false));
       },
       10s, "GET", "v1/audit/requests"},
      {"fetchRequestAuditCallers",
       [=](Client& c, const QUrl& u) { settle(c.fetchRequestAuditCallers(u, none, false)); }, 10s,
       "GET", "v1/audit/callers"},
      {"fetchRequestAuditSummary",
       [=](Client& c, const QUrl& u) {
         settle(c.fetchRequestAuditSummary(u, none, none, none, false, none, false));
       },
       10s, "GET", "v1/audit/summary"},
      {"fetchSpeechHistory (cursor)",
       [=](Client& c, const QUrl& u) { settle(c.fetchSpeechHistory(u, 20, none, none)); }, 10s,
       "GET", "v1/history/speech_generations"},
      {"fetchSpeechHistory (offset)",
       [=](Client& c, const QUrl& u) { settle(c.fetchSpeechHistory(u, 20, qint64{0}, none)); }, 10s,
       "GET", "v1/history/speech_generations"},
      {"fetchTranscriptionHistory",
       [](Client& c, const QUrl& u) { settle(c.fetchTranscriptionHistory(u, 20, 0)); }, 10s, "GET",
       "v1/history/transcription"},
      {"fetchVoiceSwapHistory",
       [](Client& c, const QUrl& u) { settle(c.fetchVoiceSwapHistory(u)); }, 10s, "GET",
       "v1/history/voice_swap"},
      {"deleteHistoryEntry",
       [=](Client& c, const QUrl& u) { settle(c.deleteHistoryEntry(u, "speech_generations", id)); },
       10s, "DELETE", "v1/history/speech_generations/x1"},
      {"clearHistory",
       [](Client& c, const QUrl& u) { settle(c.clearHistory(u, "speech_generations")); }, 10s,
       "DELETE", "v1/history/speech_generations"},
      {"persistSpeechSegmentsHistory",
       [](Client& c, const QUrl& u) {
         // An empty result is enough, because the row looks at the request and not at what gets
         // stored. The path equals that of the fetchSpeechHistory rows; the method and the 20s
         // tell them apart.
         settle(c.persistSpeechSegmentsHistory(
             u, SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {})));
       },
       20s, "POST", "v1/history/speech_generations"},
      {"fetchTextaiPrefs", [](Client& c, const QUrl& u) { settle(c.fetchTextaiPrefs(u, false)); },
       10s, "GET", "dev/llm/config"},
      {"saveTextaiPrefs",
       [](Client& c, const QUrl& u) {
         // Goes to the same path as fetchTextaiPrefs, with the same 10s, so the method, PUT
         // against GET, is what separates the two rows.
         settle(c.saveTextaiPrefs(u, "", "", "", "", "", "", false, std::nullopt));
       },
       10s, "PUT", "dev/llm/config"},
      {"testLLMConnection", [](Client& c, const QUrl& u) { settle(c.testLLMConnection(u, "en")); },
       180s, "POST", "dev/llm/test"},
      {"analyzeSpeechScript",
       [=](Client& c, const QUrl& u) { settle(c.analyzeSpeechScript(u, "Hello.", none)); }, 660s,
       "POST", "v1/text/analyze/speech-script"},
      {"analyzeTranscriptEdits",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptEdits(u, {})); }, 240s, "POST",
       "v1/text/analyze/transcript-edits"},
      {"analyzeTranscriptSilence",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptSilence(u, {})); }, 120s, "POST",
       "v1/audio/analyze/silence"},
      {"analyzeTranscriptSpeechActivity",
       [](Client& c, const QUrl& u) { settle(c.analyzeTranscriptSpeechActivity(u, {})); }, 120s,
       "POST", "v1/audio/analyze/speech-activity"},
      {"suggestVoiceName", [](Client& c, const QUrl& u) { settle(c.suggestVoiceName(u, {})); }, 90s,
       "POST", "v1/text/suggest/voice-name"},
      {"submitMediaApplyEditsJob",
       [](Client& c, const QUrl& u) { settle(c.submitMediaApplyEditsJob(u, {})); }, 120s, "POST",
       "v1/jobs/media/apply-edits"},
      {"submitMediaRepairSynthesisJob",
       [](Client& c, const QUrl& u) { settle(c.submitMediaRepairSynthesisJob(u, {})); }, 120s,
       "POST", "v1/jobs/media/repair-synthesis"},
      {"fetchTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) { settle(c.fetchTranscriptionEditDraft(u, {id})); }, 15s,
       "GET", "v1/transcription-drafts/x1"},
      {"saveTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) {
         // Fetching, saving and deleting a draft share one path. Saving has 30s where the other
         // two have 15s.
         settle(c.saveTranscriptionEditDraft(u, {id, 1, {}}));
       },
       30s, "PUT", "v1/transcription-drafts/x1"},
      {"deleteTranscriptionEditDraft",
       [=](Client& c, const QUrl& u) { settle(c.deleteTranscriptionEditDraft(u, {id})); }, 15s,
       "DELETE", "v1/transcription-drafts/x1"},
      {"fetchVoices", [](Client& c, const QUrl& u) { settle(c.fetchVoices(u)); }, 10s, "GET",
       "voices"},
      {"previewVoiceAsset", [=](Client& c, const QUrl& u) { settle(c.previewVoiceAsset(u, id)); },
       180s, "POST", "voices/x1/preview"},
      {"previewVoiceDesign", [](Client& c, const QUrl& u) { settle(c.previewVoiceDesign(u, {})); },
       180s, "POST", "voices/designs/preview"},
      {"saveVoiceDesign", [](Client& c, const QUrl& u) { settle(c.saveVoiceDesign(u, {})); }, 10s,
       "POST", "voices/designs"},
      {"saveVoiceClone", [](Client& c, const QUrl& u) { settle(c.saveVoiceClone(u, {})); }, 10s,
       "POST", "voices/clones"},
      {"updateVoice", [=](Client& c, const QUrl& u) { settle(c.updateVoice(u, id, {})); }, 10s,
       "PATCH", "voices/x1"},
      {"deleteVoice", [=](Client& c, const QUrl& u) { settle(c.deleteVoice(u, id)); }, 10s,
       "DELETE", "voices/x1"},
      {"fetchFactoryVoiceStaging",
       [](Client& c, const QUrl& u) { settle(c.fetchFactoryVoiceStaging(u)); }, 240s, "GET",
       "dev/factory-voices/staging"},
      {"generateStockVoiceEncoding",
       [=](Client& c, const QUrl& u) { settle(c.generateStockVoiceEncoding(u, id)); }, 240s, "POST",
       "dev/factory-voices/staging/x1/generate"},
      {"fetchTranscriptionModels",
       [](Client& c, const QUrl& u) { settle(c.fetchTranscriptionModels(u)); }, 45s, "GET",
       "v1/models"},
      {"fetchAlignerModels", [](Client& c, const QUrl& u) { settle(c.fetchAlignerModels(u)); }, 45s,
       "GET", "v1/models"},
      {"createSpeech",
       [](Client& c, const QUrl& u) { settle(c.createSpeech(u, indexSpeechRequest())); }, 420s,
       "POST", "v1/audio/speech"},
      {"submitSpeechJob",
       [](Client& c, const QUrl& u) { settle(c.submitSpeechJob(u, indexSpeechRequest())); }, 30s,
       "POST", "v1/jobs/audio/speech"},
      {"submitSpeechSegmentJob",
       [](Client& c, const QUrl& u) {
         settle(c.submitSpeechSegmentJob(u, indexSegmentsRequest()));
       },
       30s, "POST", "v1/jobs/audio/speech-segments"},
      {"createSpeechStream",
       [](Client& c, const QUrl& u) { settle(c.createSpeechStream(u, indexSpeechRequest(), {})); },
       180s, "POST", "v1/audio/speech/stream"},
      {"fetchArtifact", [=](Client& c, const QUrl& u) { settle(c.fetchArtifact(u, id)); }, 10s,
       "GET", "v1/artifacts/x1"},
      {"deleteArtifact", [=](Client& c, const QUrl& u) { settle(c.deleteArtifact(u, id)); }, 10s,
       "DELETE", "v1/artifacts/x1"},
      {"fetchStorageSummary", [](Client& c, const QUrl& u) { settle(c.fetchStorageSummary(u)); },
       60s, "GET", "v1/storage/summary"},
      {"fetchDiskKeepRules", [](Client& c, const QUrl& u) { settle(c.fetchDiskKeepRules(u)); }, 30s,
       "GET", "v1/storage/retention-policy"},
      {"fetchSpeechDefaults", [](Client& c, const QUrl& u) { settle(c.fetchSpeechDefaults(u)); },
       30s, "GET", "v1/settings/speech-generation"},
      {"updateSpeechDefaults",
       [](Client& c, const QUrl& u) {
         // The same three values are passed as plain arguments in the narrow interface test, which
         // expects the same route.
         settle(c.updateSpeechDefaults(u, SpeechDefaultsUpdateRequest{400, 40, true}));
       },
       30s, "POST", "v1/settings/speech-generation"},
      {"updateStorageHistoryRules",
       [](Client& c, const QUrl& u) {
         settle(c.updateStorageHistoryRules(u, StorageHistoryRulesUpdateRequest{true}));
       },
       30s, "POST", "v1/storage/history-policy"},
      {"updateDiskKeepRules",
       [](Client& c, const QUrl& u) {
         settle(c.updateDiskKeepRules(u, DiskKeepRulesUpdateRequest{7, 30}));
       },
       30s, "POST", "v1/storage/retention-policy"},
      {"clearLocalGeneratedData",
       [](Client& c, const QUrl& u) { settle(c.clearLocalGeneratedData(u)); }, 30s, "POST",
       "v1/storage/local-data/clear"},
      {"clearTemporaryStorage",
       [](Client& c, const QUrl& u) { settle(c.clearTemporaryStorage(u)); }, 30s, "POST",
       "v1/storage/temporary/clear"},
      {"clearUnreferencedArtifacts",
       [](Client& c, const QUrl& u) { settle(c.clearUnreferencedArtifacts(u)); }, 30s, "POST",
       "v1/storage/unreferenced-artifacts/clear"},
      {"purgeAuditLogs", [](Client& c, const QUrl& u) { settle(c.purgeAuditLogs(u, 7)); }, 60s,
       "POST", "v1/audit/purge"},
      {"purgeHistory", [](Client& c, const QUrl& u) { settle(c.purgeHistory(u, 30)); }, 120s,
       "POST", "v1/history/purge"},
      {"purgeStaleJobRecords", [](Client& c, const QUrl& u) { settle(c.purgeStaleJobRecords(u)); },
       60s, "POST", "v1/storage/stale-jobs/purge"},
      {"transcribeAudio",
       [=](Client& c, const QUrl& u) {
         // `media` is a reference parameter of cases(), but [=] copies the QUrl it refers to, so
         // the callable doesn't depend on the caller's object.
         settle(c.transcribeAudio(u, indexTranscriptionRequest(media)));
       },
       120s, "POST", "v1/audio/transcriptions"},
      {"exportTranscript",
       [=](Client& c, const QUrl& u) {
         // A named local, unlike in the neighbouring rows, because one field has to change before
         // the call.
         TranscriptionRequest request = indexTranscriptionRequest(media);
         // The export posts to the same route with the same 120s as transcribeAudio; the format is
         // set to "srt" here while the shared helper gives "json".
         request.responseFormat = QStringLiteral("srt");
         settle(c.exportTranscript(u, request));
       },
       120s, "POST", "v1/audio/transcriptions"},
      {"submitTranscriptionJob",
       [=](Client& c, const QUrl& u) {
         // Submitting the job has 10s, against 120s for transcribeAudio with an equal request, so
         // the two limits must not be merged.
         settle(c.submitTranscriptionJob(u, indexTranscriptionRequest(media)));
       },
       10s, "POST", "v1/jobs/audio/transcriptions"},
      {"submitVoiceSwapJob",
       [=](Client& c, const QUrl& u) {
         settle(c.submitVoiceSwapJob(u, media, "talk", "m", none, none, none, "v", none, "t", none,
                                     none, 1.0));
       },
       180s, "POST", "v1/jobs/audio/voice-conversion"},
  };
}

TEST(ClientTimeouts, EveryOperationSendsItsMethodPathAndOwnTransferTimeOut) {
  test::CoreHome home;
  test::FakeEngine engine;
  // The folder and its file are removed when this object is destroyed, so it has to live until the
  // loop below has finished its uploads.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile audio(folder.filePath(QStringLiteral("talk.wav")));
  ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
  // Four bytes are no playable audio, but the file only has to be readable for the upload requests
  // to be built.
  audio.write("RIFF");
  // Closing flushes QFile's buffer; without it an upload might read an empty file.
  audio.close();
  Client client;
  // The observer writes here through a reference, so the vector must stay in scope while
  // operations run.
  std::vector<HTTPRequest> sent;
  client.session()->setRequestObserver(
      [&](const HTTPRequest& request) { sent.push_back(request); });
  QUrl base = engine.baseURL();
  // Replaces the path and keeps the scheme, host and port of the fake engine.
  base.setPath(QStringLiteral("/base"));
  // The loop keeps the returned vector alive, but not necessarily the temporary QUrl argument,
  // which is one more reason for the rows to hold copies.
  for (const TimeoutCase& c : cases(QUrl::fromLocalFile(audio.fileName()))) {
    // All rows fail on the same lines below, so the trace is what names the operation at fault.
    SCOPED_TRACE(c.operation);
    // Without this, front() would still be the first row's request for all later rows.
    sent.clear();
    c.run(client, base);
    // Guards the front() calls below. Being an ASSERT it ends the whole test, so the rows after a
    // silent operation aren't run.
    ASSERT_FALSE(sent.empty()) << "no request was sent";
    // Looks at the first request alone; if an operation sends further ones, their time-outs aren't
    // checked here.
    EXPECT_EQ(sent.front().timeout,
              std::chrono::duration_cast<std::chrono::milliseconds>(c.timeout));
    EXPECT_EQ(sent.front().method, QByteArray(c.method));
    const QString path = QString::fromLatin1(c.path);
    // "v1/jobs/x1" is expected as "/base/v1/jobs/x1", while "/v1/models" is expected unchanged.
    // QUrl::path() leaves out the query, so query parameters aren't covered by this test.
    EXPECT_EQ(sent.front().url.path(),
              path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/base/") + path);
    EXPECT_EQ(sent.front().url.host(), QStringLiteral("127.0.0.1"));
  }
}

// The probe asks for the health first, then the whole manifest, each with 2 seconds.
TEST(ClientTimeouts, TheProbeSendsHealthThenTheManifestWithTwoSecondsEach) {
  test::CoreHome home;
  test::FakeEngine engine;
  // Must come before the probe, which needs answers it can recognise; the other tests leave the
  // engine without them.
  engine.answerAsOndara();
  Client client;
  std::vector<HTTPRequest> sent;
  client.session()->setRequestObserver(
      [&](const HTTPRequest& request) { sent.push_back(request); });
  // The result is checked, not settled, so an exception from the probe fails this test. The base
  // URL is used as the engine gives it, with no "/base" added.
  EXPECT_EQ(test::runTask(client.probeOndara(engine.baseURL())).kind(),
            ExistingSidecarProbe::Kind::ondara);
  // An exact count, so an extra request fails too, and the indexing below stays in range.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url.path(), QStringLiteral("/health"));
  EXPECT_EQ(sent[1].url.path(), QStringLiteral("/agent/manifest"));
  // The absent query is how the test sees that the whole manifest is asked for.
  EXPECT_FALSE(sent[1].url.hasQuery());
  for (const HTTPRequest& request : sent) {
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(2000));
  }
}

// A caller that holds one of the narrow interfaces reaches the same client.
TEST(ClientTimeouts, EachNarrowInterfaceReachesTheClient) {
  test::CoreHome home;
  test::FakeEngine engine;
  Client client;
  std::vector<QString> paths;
  client.session()->setRequestObserver(
      [&](const HTTPRequest& request) { paths.push_back(request.url.path()); });
  // The three references below are bound from this one, so the test also stops compiling if
  // SidecarHTTPChecking no longer converts to those interfaces. All four refer to the single
  // `client`, whose observer therefore sees each call.
  SidecarHTTPChecking& checking = client;
  SpeechSidecarClient& speech = checking;
  StorageSidecarClient& storage = checking;
  TranscriptionSidecarClient& transcription = checking;
  // The engine's answers don't matter here, so each call is settled and judged by its recorded
  // path. The order of the calls is the order of the list below.
  settle(speech.submitSpeechJob(engine.baseURL(), indexSpeechRequest()));
  settle(storage.fetchStorageSummary(engine.baseURL()));
  // This and the next two calls pass plain values where the table passes request structs, and are
  // expected to reach the same routes.
  settle(storage.updateSpeechDefaults(engine.baseURL(), 400, 40, true));
  settle(storage.updateStorageHistoryRules(engine.baseURL(), true));
  settle(storage.updateDiskKeepRules(engine.baseURL(), 7, 30));
  settle(transcription.fetchTranscriptionEditDraft(engine.baseURL(), {QStringLiteral("j")}));
  settle(checking.fetchModels(engine.baseURL()));
  // Compares the order and the count as well as the paths: seven calls must give exactly seven
  // requests. The paths start at the root because this base URL has no "/base".
  EXPECT_EQ(paths,
            (std::vector<QString>{"/v1/jobs/audio/speech", "/v1/storage/summary",
                                  "/v1/settings/speech-generation", "/v1/storage/history-policy",
                                  "/v1/storage/retention-policy", "/v1/transcription-drafts/j",
                                  "/v1/models"}));
}

}  // namespace
}  // namespace ondara::core
