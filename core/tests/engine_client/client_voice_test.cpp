// The engine client's transcription, transcript draft, voice library and voice conversion
// operations against the stand-in engine: what each sends and how each answer is mapped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrlQuery>
#include <functional>

#include "core/engine_client/local_key.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/transcription_requests.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_client/voice_conversion_requests.hpp"
#include "core/platform/app_folders.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/german_locale.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::CannedAnswer;
using test::HeaderMap;

// Parentheses matter here: they give 64 copies of 'a'. With braces the initializer-list
// constructor would win and give the two characters "@a".
const std::string kSessionToken(64, 'a');

using test::userErrorOf;

// The query text as name=value pairs in order, decoded.
std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& query) {
  // A vector of pairs, not a map, so that comparing two of them also checks the order of the items
  // and would show a name that was sent twice.
  std::vector<std::pair<std::string, std::string>> out;
  // FullyDecoded turns percent escapes back into characters, so "%26" reads as "&" inside a value.
  // The item list is split at the real separators first, so such a value stays in one piece.
  for (const auto& [name, value] :
       QUrlQuery(QString::fromStdString(query)).queryItems(QUrl::FullyDecoded)) {
    out.emplace_back(name.toStdString(), value.toStdString());
  }
  return out;
}

// Brings the client's own query items into the same form as queryPairs, so both the built query
// and the received one can be compared with plain literals.
std::vector<std::pair<std::string, std::string>> pairsOf(const client::QueryItems& items) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : items) out.emplace_back(name.toStdString(), value.toStdString());
  return out;
}

// Parsing throws on a body that is not JSON, which fails the calling test. Comparing parsed
// objects ignores key order, so a test that cares about the order has to look at the raw text.
nlohmann::json bodyOf(const test::RecordedRequest& request) {
  return nlohmann::json::parse(request.body);
}

// The extra text goes in just before the closing brace, so it must start with a comma or be empty.
// It may repeat a key that is already there: the later value is the one that counts, which the
// tests use to replace "source_type":"cloned" with "odd".
std::string voiceJSON(const std::string& extra = {}) {
  return R"({"id":"voice_1","display_name":"Ava","source_type":"cloned","kind":"clone")" + extra +
         "}";
}

class VoiceClientTest : public testing::Test {
 protected:
  // client_ is already constructed when this body runs, so the token file does not exist yet at
  // that point. The tests that expect the token in a header therefore rely on the client reading
  // it later than its construction.
  VoiceClientTest() {
    // The path is asked from the same function the client's library offers, with the process
    // environment as it is now. home_ has to be constructed before this call for its settings to
    // count.
    QString state = OndaraLocalKey::stateDirectory(QProcessEnvironment::systemEnvironment());
    QDir().mkpath(state);
    // The QFile is a local, so leaving the constructor closes it and flushes the token to disk
    // before the test body sends its first request.
    QFile token(state + "/.api-token");
    token.open(QIODevice::WriteOnly);
    token.write(QByteArray::fromStdString(kSessionToken));
  }

  QUrl base() const { return engine_.baseURL(); }
  // Writes the bytes under the test's home and returns a file URL. Calling it again with the same
  // name targets the same path, so tests that need several files use different names.
  QUrl mediaFile(const QString& name, const QByteArray& bytes) const {
    home_.write("media/" + name, bytes);
    return QUrl::fromLocalFile(home_.file("media/" + name));
  }

  // Members are constructed in this order and destroyed in reverse. The home comes first so that
  // it is in place before the engine and the client exist, and it outlives both.
  test::CoreHome home_;
  test::FakeEngine engine_;
  URLSessionSidecarHTTPClient client_;
};

// Every operation: its method and path, and the fallback error of a failure answer without an
// envelope, with the answer's request id.
struct OperationCase {
  // Used for SCOPED_TRACE, so a failure inside the shared loop tells which operation it belongs
  // to.
  const char* name;
  const char* method;
  const char* path;
  const char* fallbackCode;
  const char* fallbackMessage;
  // Takes the client, the engine's base URL and the media URL, and returns the user error the call
  // ended with. The rows pass generic lambdas, whose auto& becomes the client type when they are
  // stored here. Rows that need no media, or that hold it in a captured request, ignore the last
  // argument.
  std::function<std::optional<SidecarUserError>(URLSessionSidecarHTTPClient&, const QUrl&,
                                                const QUrl&)>
      run;
};

TEST_F(VoiceClientTest, EveryOperationSendsItsRouteAndFallsBackOnAnUnstructuredFailure) {
  // The media has to be a readable file: the upload operations check it before they send, and a
  // read failure would hide the HTTP failure that this test is about.
  QUrl media = mediaFile("talk.wav", "RIFF");
  // Positional members: media URL, model, model reference, language, timestamp granularity,
  // whether artifacts are wanted, whether history is skipped, response format. The two optional
  // strings are left absent.
  TranscriptionRequest transcription{media, "whisper", {}, {}, "segment", true, false, "json"};
  // The transcription rows capture the request above by reference. It lives until the end of the
  // test, so the stored functions can be called in the loop below.
  std::vector<OperationCase> cases = {
      {"transcribeAudio", "POST", "/v1/audio/transcriptions", "transcription_failed",
       "Ondara could not transcribe the selected media.",
       [&](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.transcribeAudio(b, transcription));
       }},
      {"exportTranscript", "POST", "/v1/audio/transcriptions", "transcription_failed",
       "Ondara could not transcribe the selected media.",
       [&](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.exportTranscript(b, transcription));
       }},
      {"submitTranscriptionJob", "POST", "/v1/jobs/audio/transcriptions",
       "transcription_job_failed", "Ondara could not create the transcription job.",
       [&](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.submitTranscriptionJob(b, transcription));
       }},
      {"fetchTranscriptionEditDraft", "GET", "/v1/transcription-drafts/job_1",
       "transcription_draft_fetch_failed", "Ondara could not load the saved transcript edits.",
       [](auto& c, const QUrl& b, const QUrl&) {
         // The job id travels in the request object and ends up in the path: "job_1" gives
         // /v1/transcription-drafts/job_1.
         return userErrorOf(c.fetchTranscriptionEditDraft(b, {"job_1"}));
       }},
      {"saveTranscriptionEditDraft", "PUT", "/v1/transcription-drafts/job_1",
       "transcription_draft_save_failed", "Ondara could not save the transcript edits.",
       [](auto& c, const QUrl& b, const QUrl&) {
         // The 3 is the revision the caller expects to replace. It goes into the body, not the
         // path, so the route is the same for any revision.
         return userErrorOf(c.saveTranscriptionEditDraft(b, {"job_1", 3, {}}));
       }},
      {"deleteTranscriptionEditDraft", "DELETE", "/v1/transcription-drafts/job_1",
       "transcription_draft_delete_failed", "Ondara could not clear the saved transcript edits.",
       [](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.deleteTranscriptionEditDraft(b, {"job_1"}));
       }},
      {"fetchVoices", "GET", "/voices", "voice_list_failed", "Could not load Ondara voices.",
       [](auto& c, const QUrl& b, const QUrl&) { return userErrorOf(c.fetchVoices(b)); }},
      {"previewVoiceAsset", "POST", "/voices/preset:ava/preview", "voice_preview_failed",
       "Ondara could not preview this voice.",
       [](auto& c, const QUrl& b, const QUrl&) {
         // The voice id contains a colon. The row's path expects it at the engine as "preset:ava",
         // in one path segment.
         return userErrorOf(c.previewVoiceAsset(b, "preset:ava"));
       }},
      {"previewVoiceDesign", "POST", "/voices/designs/preview", "voice_design_preview_failed",
       "Ondara could not generate the designed voice sample.",
       [](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.previewVoiceDesign(b, {}));
       }},
      {"saveVoiceDesign", "POST", "/voices/designs", "voice_design_save_failed",
       "Could not save the designed voice.",
       [](auto& c, const QUrl& b, const QUrl&) { return userErrorOf(c.saveVoiceDesign(b, {})); }},
      {"saveVoiceClone", "POST", "/voices/clones", "voice_clone_save_failed",
       "Could not save the cloned voice.",
       [](auto& c, const QUrl& b, const QUrl&) { return userErrorOf(c.saveVoiceClone(b, {})); }},
      {"updateVoice", "PATCH", "/voices/voice_1", "voice_update_failed",
       "Could not update the voice.",
       [](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.updateVoice(b, "voice_1", {}));
       }},
      {"deleteVoice", "DELETE", "/voices/voice_1", "voice_delete_failed",
       "Could not delete the voice.",
       [](auto& c, const QUrl& b, const QUrl&) {
         return userErrorOf(c.deleteVoice(b, "voice_1"));
       }},
      {"submitVoiceSwapJob", "POST", "/v1/jobs/audio/voice-conversion", "voice_swap_job_failed",
       "Ondara could not create the voice conversion job.",
       [](auto& c, const QUrl& b, const QUrl& m) {
         // The optional arguments are passed as {}, so they are absent, and 1.0 is the speed. This
         // row takes the media from its parameter, unlike the transcription rows, which captured
         // it.
         return userErrorOf(
             c.submitVoiceSwapJob(b, m, "talk", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1.0));
       }},
  };
  // The studio routes share their procedure; the table holds one row per route.
  struct StudioRoute {
    // Same columns as OperationCase, but run has no media parameter, since these routes upload no
    // file. The rows are adapted and appended to the main table further down.
    const char* name;
    const char* method;
    const char* path;
    const char* code;
    const char* message;
    std::function<std::optional<SidecarUserError>(URLSessionSidecarHTTPClient&, const QUrl&)> run;
  };
  // Approve and reject share one fallback code and message although their routes differ, so for
  // these two rows the path check is what tells them apart.
  const std::vector<StudioRoute> studio = {
      {"fetchFactoryVoiceStaging", "GET", "/dev/factory-voices/staging",
       "factory_voice_staging_failed", "Could not load factory voice staging records.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.fetchFactoryVoiceStaging(b)); }},
      {"createFactoryVoicePlan", "POST", "/dev/factory-voices/plan", "factory_voice_plan_failed",
       "Could not create the factory voice plan.",
       [](auto& c, const QUrl& b) {
         // std::nullopt leaves the last optional argument absent. The failure is answered before a
         // body would be decoded, so the other arguments matter little here.
         return userErrorOf(c.createFactoryVoicePlan(b, {"en"}, 1, std::nullopt));
       }},
      {"createFactoryVoiceStagingRecord", "POST", "/dev/factory-voices/staging",
       "factory_voice_create_failed", "Could not create the factory voice staging record.",
       [](auto& c, const QUrl& b) {
         return userErrorOf(c.createFactoryVoiceStagingRecord(b, {}));
       }},
      {"updateFactoryVoiceStagingRecord", "PATCH", "/dev/factory-voices/staging/fv_1",
       "factory_voice_update_failed", "Could not update the factory voice staging record.",
       [](auto& c, const QUrl& b) {
         return userErrorOf(c.updateFactoryVoiceStagingRecord(b, "fv_1", {}));
       }},
      {"generateStockVoiceEncoding", "POST", "/dev/factory-voices/staging/fv_1/generate",
       "factory_voice_generate_failed", "Could not generate factory voice audio.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.generateStockVoiceEncoding(b, "fv_1")); }},
      {"approveFactoryVoice", "POST", "/dev/factory-voices/staging/fv_1/approve",
       "factory_voice_status_failed", "Could not update factory voice status.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.approveFactoryVoice(b, "fv_1")); }},
      {"rejectFactoryVoice", "POST", "/dev/factory-voices/staging/fv_1/reject",
       "factory_voice_status_failed", "Could not update factory voice status.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.rejectFactoryVoice(b, "fv_1")); }},
      {"deleteFactoryVoiceStagingRecord", "DELETE", "/dev/factory-voices/staging/fv_1",
       "factory_voice_delete_failed", "Could not delete factory voice staging record.",
       [](auto& c, const QUrl& b) {
         return userErrorOf(c.deleteFactoryVoiceStagingRecord(b, "fv_1"));
       }},
      {"fetchPresetVoices", "GET", "/dev/factory-voices/preset-voices",
       "preset_voices_fetch_failed", "Could not fetch preset voices.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.fetchPresetVoices(b)); }},
      {"generatePresetVoiceSamples", "POST", "/dev/factory-voices/generate-preset-samples",
       "preset_sample_generation_failed", "Could not generate preset voice samples.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.generatePresetVoiceSamples(b)); }},
      {"generatePresetSampleText", "POST", "/dev/factory-voices/preset-voices/generate-text",
       "preset_text_generation_failed", "Could not generate preset sample text.",
       [](auto& c, const QUrl& b) {
         // Six different strings, but this row checks the route and the error alone. Which
         // argument lands under which key is checked in PresetRoutesUnwrapTheirAnswers.
         return userErrorOf(c.generatePresetSampleText(b, "a", "b", "c", "d", "e", "f"));
       }},
      {"generatePresetSampleTextsBatch", "POST",
       "/dev/factory-voices/preset-voices/generate-texts-batch", "preset_text_batch_failed",
       "Could not generate preset sample texts.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.generatePresetSampleTextsBatch(b)); }},
      {"generatePresetVoiceAudioSingle", "POST",
       "/dev/factory-voices/preset-voices/kokoro:af/generate-audio", "preset_audio_single_failed",
       "Could not generate audio for preset voice.",
       [](auto& c, const QUrl& b) {
         // As with the voice preview, an id with a colon becomes one path segment: "kokoro:af"
         // sits between preset-voices and generate-audio.
         return userErrorOf(c.generatePresetVoiceAudioSingle(b, "kokoro:af"));
       }},
      {"publishStockVoicePlanner", "POST", "/dev/factory-voices/publish",
       "stock_voice_release_failed", "Could not publish approved factory voices.",
       [](auto& c, const QUrl& b) { return userErrorOf(c.publishStockVoicePlanner(b)); }},
  };
  // Wraps the two-argument function in a three-argument one that drops the media URL. run is
  // captured by value, so the new row does not depend on the studio table.
  for (const auto& route : studio) {
    cases.push_back({route.name, route.method, route.path, route.code, route.message,
                     [run = route.run](auto& c, const QUrl& b, const QUrl&) { return run(c, b); }});
  }
  for (const auto& op : cases) {
    SCOPED_TRACE(op.name);
    // A new engine for each row starts with an empty request log. That makes the count of one
    // below exact, although many rows share a path, such as the two synchronous transcription
    // calls.
    test::FakeEngine engine;
    // The body is HTML, so there is no error envelope to read and the client has to use its own
    // code, message and suggestion. The request id comes from the header and must survive that
    // fallback.
    engine.answer(
        op.method, op.path,
        CannedAnswer(500, "<html>boom\n</html>", "text/html", {{"X-Request-ID", "req_9"}}));
    // The fixture's client is used for all rows while the base URL changes, so the client must
    // address the URL it is handed and not one it remembers.
    std::optional<SidecarUserError> error = op.run(client_, engine.baseURL(), media);
    // ASSERT, because the lines after it dereference the optional. It also ends the loop, so rows
    // after a failing one are not run.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, op.fallbackCode);
    EXPECT_EQ(error->message, op.fallbackMessage);
    EXPECT_EQ(error->suggestion, "Check that the vezuv evezir is running.");
    EXPECT_EQ(error->requestID, "req_9");
    std::vector<test::RecordedRequest> sent = engine.requests();
    // Exactly one request also means that a 500 answer is not retried.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, op.method);
    EXPECT_EQ(sent[0].path, op.path);
    EXPECT_EQ(sent[0].header("X-Ondara-Caller"), "Ondara App");
    // The header must equal the text the fixture wrote to the token file, so this covers the path
    // from the file on disk to the request for every route in the table.
    EXPECT_EQ(sent[0].header("X-Ondara-Token"), kSessionToken);
  }
}

// The counterpart of the table test: here the failure does carry an envelope, so its three texts
// must replace the fallback, which for this route would be transcription_draft_save_failed.
TEST_F(VoiceClientTest, EngineEnvelopeWinsOverTheFallback) {
  engine_.answer("PUT", "/v1/transcription-drafts/job_1",
                 CannedAnswer(409,
                              R"({"error":{"code":"revision_conflict","message":"stale",)"
                              R"("suggestion":"Reload."}})",
                              "application/json", {{"X-Request-ID", "req_5"}}));
  // Revision 1 is what a caller with outdated edits might send. The canned answer does not look at
  // it; the 409 comes back whatever the body says.
  auto error = userErrorOf(client_.saveTranscriptionEditDraft(base(), {"job_1", 1, {}}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "revision_conflict");
  EXPECT_EQ(error->message, "stale");
  EXPECT_EQ(error->suggestion, "Reload.");
}

// ---- transcription

TEST(ClientVoicecTranscriptionQuery, BuildsItemsInOrderUnderTheirConditions) {
  // Calls the query builder directly, without a client or an engine, so the expected lists show
  // the order in which items are appended.
  struct Case {
    const char* name;
    TranscriptionRequest request;
    client::detail::TranscriptionRoute route;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  using client::detail::TranscriptionRoute;
  QUrl media = QUrl::fromLocalFile("/tmp/a.wav");
  // An optional that holds an empty string is treated like an absent one: QString("") gives no
  // model_ref in the first row and no language in the third. Flags appear only where they differ
  // from the default: include_artifacts when false, skip_history when true. The job row asks for
  // "srt" and skipped history, yet gets "json" and no skip_history item.
  const std::vector<Case> cases = {
      {"empty ref, no language, artifacts wanted",
       {media, "m", QString(""), {}, "segment", true, false, "json"},
       TranscriptionRoute::synchronous,
       {{"model", "m"}, {"response_format", "json"}, {"timestamp_granularity", "segment"}}},
      {"everything on the synchronous route",
       {media, "m", QString("r"), QString("de"), "unit", false, true, "srt"},
       TranscriptionRoute::synchronous,
       {{"model", "m"},
        {"response_format", "srt"},
        {"timestamp_granularity", "unit"},
        {"model_ref", "r"},
        {"language", "de"},
        {"include_artifacts", "false"},
        {"skip_history", "true"}}},
      {"job route: json format, never skip_history",
       {media, "m", {}, QString(""), "unit", false, true, "srt"},
       TranscriptionRoute::job,
       {{"model", "m"},
        {"response_format", "json"},
        {"timestamp_granularity", "unit"},
        {"include_artifacts", "false"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared at once, so a missing, extra or misplaced item fails just as a
    // wrong value does.
    EXPECT_EQ(pairsOf(client::detail::transcriptionQuery(c.request, c.route)), c.expected);
  }
}

// The limits are read from the built request objects, so nothing is sent and the test does not
// have to wait for a time-out.
TEST(ClientVoicecTranscriptionQuery, TimeOutsAreThoseOfEachRoute) {
  TranscriptionRequest request{
      QUrl::fromLocalFile("/tmp/a.mp3"), "m", {}, {}, "segment", true, false, "json"};
  QUrl base("http://127.0.0.1:9");
  using client::detail::TranscriptionRoute;
  // The synchronous call gets 120 seconds and the job call 10. Swapping them would cut off long
  // transcriptions, because the synchronous answer comes only once the transcript is ready.
  EXPECT_EQ(
      client::detail::transcriptionUploadRequest(base, request, TranscriptionRoute::synchronous)
          .timeout,
      std::chrono::seconds(120));
  EXPECT_EQ(
      client::detail::transcriptionUploadRequest(base, request, TranscriptionRoute::job).timeout,
      std::chrono::seconds(10));
}

TEST_F(VoiceClientTest, TranscriptionUploadsTheRawFileWithTypeAndSourcePath) {
  QByteArray audio("ID3\x00\x01binary", 12);
  // The name has non-ASCII letters and a space, so it exercises the encoding of the source path
  // header as well as the opening of the file.
  QUrl media = mediaFile("Grüße talk.mp3", audio);
  engine_.answer("POST", "/v1/jobs/audio/transcriptions",
                 CannedAnswer(202,
                              R"({"id":"job_7","task":"stt.transcribe","status":"queued",)"
                              R"("progress":0,"request_id":"req_body"})",
                              "application/json", {{"X-Request-ID", "req_head"}}));
  // Skipped history is switched on here although the job route does not send it, so the query
  // check below would show an item that slipped through.
  TranscriptionRequest request{media, "whisper", QString("small"), QString("de"), "segment", true,
                               true,  "json"};
  JobResponse job = test::runTask(client_.submitTranscriptionJob(base(), request));
  EXPECT_EQ(job.id, "job_7");
  // The answer carries two different ids, "req_body" in the JSON and "req_head" in the header. The
  // header's is the one that must be reported.
  EXPECT_EQ(job.requestID, "req_head");

  auto sent = engine_.requestsTo("/v1/jobs/audio/transcriptions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, audio.toStdString());
  // The media type follows from the .mp3 extension; no caller passes it.
  EXPECT_EQ(sent[0].header("Content-Type"), "audio/mpeg");
  // The path is sent as base64 of its UTF-8 bytes, because raw non-ASCII text is not portable in
  // an HTTP header value. Decoding it must give back the full local path, not just the file name.
  EXPECT_EQ(
      QByteArray::fromBase64(QByteArray::fromStdString(sent[0].header("X-Ondara-Source-Path-B64"))),
      media.toLocalFile().toUtf8());
  // Compared in order after decoding: the three fixed items come first, then the optional ones
  // that are present.
  EXPECT_EQ(queryPairs(sent[0].query),
            (std::vector<std::pair<std::string, std::string>>{{"model", "whisper"},
                                                              {"response_format", "json"},
                                                              {"timestamp_granularity", "segment"},
                                                              {"model_ref", "small"},
                                                              {"language", "de"}}));
}

// Shows that the id in the body is not used as a replacement when the header is missing: the
// result is empty, not "req_body".
TEST_F(VoiceClientTest, JobWithoutRequestHeaderGetsNoRequestID) {
  engine_.answer("POST", "/v1/jobs/audio/transcriptions",
                 CannedAnswer(202, R"({"id":"j","task":"t","status":"queued","progress":0,)"
                                   R"("request_id":"req_body"})"));
  TranscriptionRequest request{
      mediaFile("a.wav", "x"), "m", {}, {}, "segment", true, false, "json"};
  EXPECT_EQ(test::runTask(client_.submitTranscriptionJob(base(), request)).requestID, std::nullopt);
}

TEST_F(VoiceClientTest, UnreadableMediaFailsBeforeAnythingIsSent) {
  // Writing a file inside it is what makes the folder exist, so the first URL below points to a
  // real directory, not to a missing path.
  home_.write("media/folder/inner.wav", "x");
  // Two ways to be unreadable: a path that exists but is a directory, and a path with nothing
  // there. A plain existence check would let the first one through.
  const std::vector<QUrl> media = {QUrl::fromLocalFile(home_.file("media/folder")),
                                   QUrl::fromLocalFile(home_.file("media/missing.wav"))};
  for (const QUrl& url : media) {
    SCOPED_TRACE(url.toString().toStdString());
    TranscriptionRequest request{url, "m", {}, {}, "segment", true, false, "json"};
    auto error = userErrorOf(client_.transcribeAudio(base(), request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "file_read_failed");
    EXPECT_EQ(error->message, "Ondara could not read the selected media file.");
    // The conversion upload goes through the same check but words its message for a source
    // recording, so both texts are compared separately.
    auto swap = userErrorOf(
        client_.submitVoiceSwapJob(base(), url, "s", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1));
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->code, "file_read_failed");
    EXPECT_EQ(swap->message, "Ondara could not read the source audio file for voice conversion.");
  }
  // The check runs before the request, so after four failing calls the engine must not have
  // recorded anything.
  EXPECT_TRUE(engine_.requests().empty());
}

// A request URL that cannot be built fails before the media is looked at and before anything is
// sent: the media file here does not exist either.
TEST_F(VoiceClientTest, UnbuildableUploadURLsFailBeforeTheMediaIsRead) {
  // The URL is put together piece by piece because a host followed by a path without a leading
  // slash is not valid for QUrl. The engine's real address plays no part in this test.
  QUrl broken;
  broken.setScheme(QStringLiteral("http"));
  broken.setHost(QStringLiteral("127.0.0.1"));
  broken.setPath(QStringLiteral("relative"));
  // Guards the premise: if QUrl accepted this combination, the test would go on to check something
  // else.
  ASSERT_FALSE(broken.isValid());
  // With a missing file the order of the checks is visible: if the media were looked at first, the
  // code would be file_read_failed instead of invalid_url.
  const QUrl missing = QUrl::fromLocalFile(home_.file("media/missing.wav"));
  const TranscriptionRequest request{missing, "m", {}, {}, "segment", true, false, "json"};
  const QString transcriptionMessage = "Could not build the transcription request URL.";
  // The functions capture broken, missing and request by reference, so the table must not outlive
  // this test body. The message column differs only for the voice conversion.
  const struct {
    const char* name;
    std::function<std::optional<SidecarUserError>()> run;
    QString message;
  } cases[] = {
      {"transcribeAudio",
       [&] { return userErrorOf(client_.transcribeAudio(broken, request)); },
       transcriptionMessage},
      {"exportTranscript",
       [&] { return userErrorOf(client_.exportTranscript(broken, request)); },
       transcriptionMessage},
      {"submitTranscriptionJob",
       [&] { return userErrorOf(client_.submitTranscriptionJob(broken, request)); },
       transcriptionMessage},
      {"submitVoiceSwapJob",
       [&] {
         return userErrorOf(client_.submitVoiceSwapJob(broken, missing, "s", "m", {}, {}, {}, "v",
                                                       {}, "t", {}, {}, 1));
       },
       "Could not build the voice conversion request URL."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SidecarUserError> error = c.run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "invalid_url");
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->suggestion, "Restart the app and try again.");
    // No engine has answered, so there is no request id to show.
    EXPECT_FALSE(error->requestID);
  }
}

// The file passes the check and goes away before the upload opens it.
TEST_F(VoiceClientTest, MediaGoneAtTheSendIsAReadFailure) {
  const QUrl url = mediaFile("gone.wav", "x");
  // The observer is used as a hook between the check and the upload: the file is still there when
  // the client checks it and is removed when the request reaches the session. The path is captured
  // by value, so the observer does not depend on the URL variable.
  client_.session()->setRequestObserver(
      [path = url.toLocalFile()](const HTTPRequest&) { QFile::remove(path); });
  // The request refers to the media by URL, so the client has to open the file itself at the send;
  // that is the step that fails here.
  TranscriptionRequest request{url, "m", {}, {}, "segment", true, false, "json"};
  auto error = userErrorOf(client_.transcribeAudio(base(), request));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "file_read_failed");
  EXPECT_EQ(error->message, "Ondara could not read the selected media file.");
  EXPECT_EQ(error->suggestion,
            QStringLiteral("Check that the media file exists and is accessible."));

  // The first upload's observer deleted the file, so it has to be written again or the second call
  // would already fail at the early check. The observer is still installed and deletes it once
  // more.
  home_.write("media/gone.wav", "x");
  auto swap = userErrorOf(
      client_.submitVoiceSwapJob(base(), url, "s", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1));
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->code, "file_read_failed");
  EXPECT_EQ(swap->message, "Ondara could not read the source audio file for voice conversion.");
  EXPECT_EQ(swap->suggestion,
            QStringLiteral("Check that the source audio still exists and is accessible."));
  // Takes the hook off again so that it cannot act on a later request of this session.
  client_.session()->setRequestObserver({});
  // Neither upload may reach the engine, not even with an empty body, once its file cannot be
  // opened.
  EXPECT_TRUE(engine_.requests().empty());
}

// Both sources describe one artifact here, and the test fixes the rule for each field: the
// header's id beats "art_body", while the path comes from the body because no header gives one.
TEST_F(VoiceClientTest, SynchronousTranscriptMapsBodyAndMergesHeaderArtifact) {
  // The duration is a whole number in the JSON and must still be read as 2.0. The size header
  // "12x" is deliberately not a number.
  engine_.answer(
      "POST", "/v1/audio/transcriptions",
      CannedAnswer(
          200,
          R"({"text":"hi there","language":"en","duration":2,"model":"whisper",)"
          R"("segments":[{"id":0,"start":0,"end":1.5,"text":"hi there",)"
          R"("timing_origin":"estimated"}],"timestamp_granularity":"unit",)"
          R"("artifact":{"id":"art_body","path":"/body.json","size":10,"sample_rate":8000},)"
          R"("extracted_audio_artifact":{"id":"ex","size":5,"duration":2.5,"sample_rate":16000}})",
          "application/json",
          {{"X-Request-ID", "req_1"},
           {"X-Ondara-Artifact-ID", "art_head"},
           {"X-Ondara-Artifact-Size", "12x"}}));
  QUrl media = mediaFile("a.wav", "x");
  TranscriptionRequest request{media, "whisper", {}, {}, "unit", true, false, "json"};
  TranscriptResult result = test::runTask(client_.transcribeAudio(base(), request));
  EXPECT_EQ(result.text, "hi there");
  EXPECT_EQ(result.durationSeconds, 2.0);
  ASSERT_EQ(result.segments.size(), 1);
  EXPECT_EQ(result.segments[0].timingOrigin, "estimated");
  // No timing units in the body, granularity "unit": the segments stand in.
  ASSERT_TRUE(result.timingUnits);
  // The body has no unit list and asks for "unit" granularity, so the one segment must appear in
  // both lists, including its estimated timing origin.
  EXPECT_EQ(*result.timingUnits, result.segments);
  EXPECT_EQ(result.artifact.id, "art_head");
  EXPECT_EQ(result.artifact.path, "/body.json");
  // A header that does not parse counts as absent, so the body's 10 stays. Reading the leading
  // digits of "12x" would have given 12.
  EXPECT_EQ(result.artifact.sizeBytes, 10);  // the size header was garbage
  // The merged artifact has no sample rate, although the body's artifact gave 8000. The extracted
  // audio artifact is not merged with the headers and keeps its 16000.
  EXPECT_FALSE(result.artifact.sampleRate);
  ASSERT_TRUE(result.extractedAudioArtifact);
  EXPECT_EQ(result.extractedAudioArtifact->sampleRate, 16000);
  EXPECT_EQ(result.extractedAudioArtifact->durationSeconds, 2.5);
  EXPECT_EQ(result.requestID, "req_1");
  // The media URL is taken from the request; the answer does not mention it.
  EXPECT_EQ(result.sourceMediaURL, media);
  EXPECT_FALSE(result.sourceArtifact);
  EXPECT_FALSE(result.transcriptionJobID);
}

// Works on the mapping function alone. The three empty arguments are the optional extras that the
// HTTP path would fill in.
TEST(ClientVoicecTranscriptMapping, TimingUnitsFallBackToSegmentsOnlyForUnitGranularity) {
  TranscriptResponse response;
  // One segment is enough: the test asks whether the unit list is present, not what is in it.
  response.segments = {{1, 0, 1, "a", {}, {}, {}}};
  struct Case {
    std::optional<QString> granularity;
    bool expectUnits;
  };
  // An absent granularity behaves like "segment": there is no fallback, and the result says so
  // with an empty optional, not with an empty list.
  for (const Case& c : std::vector<Case>{
           {QString("unit"), true}, {QString("segment"), false}, {std::nullopt, false}}) {
    response.timestampGranularity = c.granularity;
    TranscriptResult result = makeTranscriptResult(response, {}, {}, {});
    EXPECT_EQ(result.timingUnits.has_value(), c.expectUnits);
  }
  // A list that is present but empty is an answer in itself. It must stay empty and not be
  // replaced by the segment, even with "unit" granularity.
  response.timingUnits = QList<TranscriptSegmentResponse>{};
  response.timestampGranularity = QString("unit");
  EXPECT_EQ(makeTranscriptResult(response, {}, {}, {}).timingUnits, QList<TranscriptSegment>{});
}

// The canned answer stays in place for all calls of this test, so the format in the request is the
// only thing that changes between them.
TEST_F(VoiceClientTest, ExportKeepsTheBodyAndNamesTheExtensionByRequestedFormat) {
  engine_.answer("POST", "/v1/audio/transcriptions",
                 CannedAnswer(200, "1\n00:00:00,000 --> 00:00:01,000\nhi\n", "application/x-subrip",
                              {{"X-Ondara-Artifact-Media-Type", "application/x-subrip"},
                               {"X-Ondara-Artifact-Path", "/a.srt"},
                               {"X-Ondara-Artifact-Duration", "1.5"}}));
  // The last pair is the default branch: "tsv" is not a known format and gets the extension
  // "json". "text" is the one known format whose extension differs from its name.
  const std::vector<std::pair<QString, QString>> formats = {
      {"text", "txt"}, {"srt", "srt"}, {"vtt", "vtt"}, {"json", "json"}, {"tsv", "json"}};
  QUrl media = mediaFile("a.wav", "x");
  for (const auto& [format, extension] : formats) {
    TranscriptionRequest request{media, "m", {}, {}, "segment", true, false, format};
    TranscriptExport out = test::runTask(client_.exportTranscript(base(), request));
    EXPECT_EQ(out.fileExtension, extension);
    // The bytes are handed on as received. With format "json" this is still subtitle text, which
    // shows that an export does not try to decode its body.
    EXPECT_EQ(out.data, "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
    EXPECT_EQ(out.mediaType, "application/x-subrip");
    EXPECT_EQ(out.artifact.path, "/a.srt");
    // This answer has no body metadata to merge, so the artifact is filled from the headers alone.
    EXPECT_EQ(out.artifact.durationSeconds, 1.5);
    EXPECT_FALSE(out.requestID);
  }
  // The same subtitle answer asked for as a transcript is a decoding error, unchanged.
  TranscriptionRequest srt{media, "m", {}, {}, "segment", true, false, "srt"};
  EXPECT_THROW(test::runTask(client_.transcribeAudio(base(), srt)), codec::DecodeError);
}

// Header values come as free text. A value that is not a complete number must count as absent, so
// no partial number reaches the artifact.
TEST(ClientVoicecArtifactHeaders, GarbageGivesAbsentValues) {
  struct SizeCase {
    const char* text;
    std::optional<qint64> expected;
  };
  // A sign is accepted but needs digits after it: "+7" gives 7 and "+" gives nothing. Surrounding
  // blanks are not trimmed. The last value has 20 digits and exceeds the 64-bit limit of about
  // 9.2e18, so it is absent instead of clamped.
  for (const auto& c : std::vector<SizeCase>{{"42", 42},
                                             {"+7", 7},
                                             {"-3", -3},
                                             {"", std::nullopt},
                                             {"+", std::nullopt},
                                             {" 42", std::nullopt},
                                             {"12x", std::nullopt},
                                             {"1.0", std::nullopt},
                                             {"99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(client::parseArtifactSize(c.text), c.expected);
  }
  struct DurationCase {
    const char* text;
    std::optional<double> expected;
  };
  // As with sizes, the whole text has to be the number, so a blank, a unit or a stray letter at
  // the end rejects it. "1e400" is above the largest double, about 1.8e308, and must give an
  // absent value, not infinity.
  for (const auto& c : std::vector<DurationCase>{{"1.25", 1.25},
                                                 {"3", 3.0},
                                                 {"", std::nullopt},
                                                 {" 1.5", std::nullopt},
                                                 {"1.5 ", std::nullopt},
                                                 {"1.5s", std::nullopt},
                                                 {"1,5", std::nullopt},
                                                 {"+2.5", 2.5},
                                                 {"-0.5", -0.5},
                                                 {"1e400", std::nullopt},
                                                 {"1.5\u00e9", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    // fromUtf8 matters for the last row, whose text ends in a letter that takes two bytes in
    // UTF-8.
    EXPECT_EQ(client::parseArtifactDuration(QString::fromUtf8(c.text)), c.expected);
    // The C locale's form also where the user's locale writes a decimal comma.
    test::GermanLocale german;
    // The locale may not be installed on the machine running the test; then this second check is
    // skipped instead of failing. With it active, "1,5" must still be rejected and "1.25" must
    // still give 1.25.
    if (german.active()) {
      EXPECT_EQ(client::parseArtifactDuration(QString::fromUtf8(c.text)), c.expected);
    }
  }
}

// ---- drafts

TEST_F(VoiceClientTest, DraftFetchTreatsOnlyDraftNotFoundAsNoDraft) {
  const std::string path = "/v1/transcription-drafts/job_1";
  engine_.answer("GET", path,
                 CannedAnswer(404, R"({"error":{"code":"draft_not_found","message":"none"}})"));
  // A missing draft is an ordinary state, so the call succeeds with an empty optional instead of
  // throwing.
  EXPECT_FALSE(test::runTask(client_.fetchTranscriptionEditDraft(base(), {"job_1"})));

  engine_.answer("GET", path,
                 CannedAnswer(404, R"({"error":{"code":"job_not_found","message":"gone"}})"));
  // Same route and same 404 status, only the code differs. The decision must rest on the code: a
  // rule based on the status would report a vanished job as a job without edits.
  auto error = userErrorOf(client_.fetchTranscriptionEditDraft(base(), {"job_1"}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "job_not_found");

  // Delete has no such case.
  engine_.answer("DELETE", path,
                 CannedAnswer(404, R"({"error":{"code":"draft_not_found","message":"none"}})"));
  error = userErrorOf(client_.deleteTranscriptionEditDraft(base(), {"job_1"}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "draft_not_found");
  auto deletes = engine_.requestsTo(path);
  // The log is filtered by path, not by method, so it holds the two GET requests from above and
  // then the DELETE, which is why the DELETE is at index 2.
  ASSERT_EQ(deletes.size(), 3u);
  EXPECT_EQ(deletes[2].body, "");
  // A request without a body must not announce a content type either.
  EXPECT_FALSE(deletes[2].hasHeader("Content-Type"));
}

TEST_F(VoiceClientTest, DraftRoundTripKeepsThePayloadAndSendsTheRevision) {
  const std::string path = "/v1/transcription-drafts/job_1";
  // Two members get different ids, so if they were exchanged on the way the comparison after the
  // fetch would fail.
  TranscriptEditDraftPayload draftPayload;
  draftPayload.mediaRemovalUnitIDs = {3, 4};
  draftPayload.manualTextRewriteSegmentIDs = {1};
  // The expected payload comes from the same toJson the client uses. This test therefore checks
  // how the payload is wrapped, and the fetch below checks that it can be read back.
  const nlohmann::json payload = draftPayload.toJson();
  engine_.answer("PUT", path,
                 CannedAnswer(200, R"({"transcription_job_id":"job_1","revision":1})"));
  TranscriptionDraftSaveResponse saved =
      test::runTask(client_.saveTranscriptionEditDraft(base(), {"job_1", 0, draftPayload}));
  EXPECT_EQ(saved.revision, 1);
  // The answer leaves out the time of the update, and that must not fail the decoding.
  EXPECT_FALSE(saved.updatedAt);
  auto puts = engine_.requestsTo(path);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(
      bodyOf(puts[0]),
      (nlohmann::json{{"expected_revision", 0}, {"schema_version", 1}, {"payload", payload}}));
  // The comparison above ignores key order, so the raw text is checked as well: the revision and
  // the schema version come before the payload.
  EXPECT_TRUE(QByteArray::fromStdString(puts[0].body).startsWith(
      R"({"expected_revision":0,"schema_version":1,"payload":{)"))
      << puts[0].body;

  nlohmann::json stored = {{"transcription_job_id", "job_1"},
                           {"revision", 1},
                           {"schema_version", 1},
                           {"payload", payload},
                           {"updated_at", "2026-01-01T00:00:00Z"}};
  // The stored record holds the very payload that was sent, so equality with draftPayload closes
  // the round trip through JSON in both directions.
  engine_.answer("GET", path, CannedAnswer(200, stored.dump()));
  auto draft = test::runTask(client_.fetchTranscriptionEditDraft(base(), {"job_1"}));
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->payload, draftPayload);
  EXPECT_EQ(draft->updatedAt, "2026-01-01T00:00:00Z");

  // These two keys are required. Without either, the fetch must throw instead of assuming a
  // number, since a wrong revision would be sent back with the next save.
  for (const char* key : {"revision", "schema_version"}) {
    SCOPED_TRACE(key);
    // A copy for each round, so only one key is missing at a time.
    nlohmann::json without = stored;
    without.erase(key);
    engine_.answer("GET", path, CannedAnswer(200, without.dump()));
    EXPECT_THROW(test::runTask(client_.fetchTranscriptionEditDraft(base(), {"job_1"})),
                 codec::DecodeError);
  }

  // A delete the engine answers with "deleted": false (nothing was stored) still succeeds.
  engine_.answer("DELETE", path,
                 CannedAnswer(200, R"({"transcription_job_id":"job_1","deleted":false})"));
  const TranscriptionDraftDeleteResponse deleted =
      test::runTask(client_.deleteTranscriptionEditDraft(base(), {"job_1"}));
  EXPECT_FALSE(deleted.deleted);
}

// ---- voices

TEST_F(VoiceClientTest, VoiceListMapsDefaultsSourceTypesAndGender) {
  // The first and the third voice carry the gender with blanks or a line break around it; the \n
  // inside the raw string is a JSON escape and becomes a real line break on decoding. The first
  // voice also repeats source_type with an unknown value.
  engine_.answer(
      "GET", "/voices",
      CannedAnswer(200, R"({"data":[)" +
                            voiceJSON(R"(,"source_type":"odd","gender":"  FEMALE \n")") + "," +
                            voiceJSON(R"(,"gender":" Robot ","status":"draft",)"
                                      R"("style_tags":["warm"],"primary_language":"en")") +
                            "," + voiceJSON(R"(,"gender":"   ")") + "]}"));
  QList<VoiceAsset> voices = test::runTask(client_.fetchVoices(base()));
  ASSERT_EQ(voices.size(), 3);
  // An unknown source type in a list becomes preset; it does not fail the list. For a saved voice
  // the same value is read differently, as the next test shows.
  EXPECT_EQ(voices[0].sourceType(), VoiceSourceType::preset);
  // The gender is trimmed and its case normalized: "  FEMALE \n" gives "Female". A value outside
  // the usual ones, " Robot ", is trimmed and kept.
  EXPECT_EQ(voices[0].gender(), "Female");
  // The entry has no status, and "ready" is filled in. Absent lists become empty lists in the same
  // way.
  EXPECT_EQ(voices[0].status(), "ready");
  EXPECT_TRUE(voices[0].languages().isEmpty());
  EXPECT_TRUE(voices[0].compatibleModelIDs().isEmpty());
  EXPECT_EQ(voices[1].sourceType(), VoiceSourceType::cloned);
  EXPECT_EQ(voices[1].gender(), "Robot");
  EXPECT_EQ(voices[1].status(), "draft");
  EXPECT_EQ(voices[1].styleTags(), QList<QString>{"warm"});
  EXPECT_EQ(voices[1].primaryLanguage(), "en");
  // Three blanks trim to nothing, and that counts as no gender, not as an empty one.
  EXPECT_FALSE(voices[2].gender());

  // A voice without "kind" fails the whole list.
  engine_.answer(
      "GET", "/voices",
      CannedAnswer(200, R"({"data":[)" + voiceJSON() +
                            R"(,{"id":"x","display_name":"X","source_type":"preset"}]})"));
  // One broken entry is not skipped: the good voice before it is lost with it, and the caller sees
  // a decoding error.
  EXPECT_THROW(test::runTask(client_.fetchVoices(base())), codec::DecodeError);
}

TEST_F(VoiceClientTest, SavedVoiceHasNoGenderTagsOrLanguageAndDefaultsToDesigned) {
  // The answer does contain a gender, tags and a primary language, so the empty fields checked
  // below are the result of the mapping, not of missing data.
  std::string answer = voiceJSON(R"(,"source_type":"odd","gender":" male ","style_tags":["a","b"],)"
                                 R"("primary_language":"en","languages":["en"])");
  engine_.answer("POST", "/voices/designs", CannedAnswer(200, answer));
  VoiceDesignSaveRequest request;
  request.displayName = "Ava";
  request.gender = "Male";
  request.styleTags = {"a", "b"};
  request.temperature = 0.7;
  VoiceAsset saved = test::runTask(client_.saveVoiceDesign(base(), request));
  // Here the unknown source type "odd" falls back to designed, while the voice list makes it
  // preset.
  EXPECT_EQ(saved.sourceType(), VoiceSourceType::designed);
  EXPECT_EQ(saved.gender(), std::nullopt);
  EXPECT_TRUE(saved.styleTags().isEmpty());
  EXPECT_EQ(saved.primaryLanguage(), std::nullopt);
  // The language list is kept although the primary language is dropped; the two are handled
  // separately.
  EXPECT_EQ(saved.languages(), QList<QString>{"en"});

  nlohmann::json body = bodyOf(engine_.requestsTo("/voices/designs").at(0));
  // The request sends the gender and the tags as the caller set them. Only the reading of the
  // answer leaves them out.
  EXPECT_EQ(body["gender"], "Male");
  EXPECT_EQ(body["style_tags"], nlohmann::json({"a", "b"}));
  // steps was not set, so the key is missing altogether. top_p below is a plain number, so it is
  // sent as 0.0 even though nobody set it.
  EXPECT_FALSE(body.contains("steps"));
  EXPECT_FALSE(body.contains("preview_audio_path"));
  EXPECT_EQ(body["top_p"], 0.0);
}

TEST_F(VoiceClientTest, RequestBodiesLeaveAbsentOptionalsOut) {
  engine_.answer("PATCH", "/voices/voice_1", CannedAnswer(200, voiceJSON()));
  engine_.answer("POST", "/voices/clones", CannedAnswer(201, voiceJSON()));
  VoiceAssetUpdateRequest rename;
  rename.displayName = "New";
  test::runTask(client_.updateVoice(base(), "voice_1", rename));
  // An update lists only what changes. A key sent as null or as an empty list could be taken as a
  // wish to clear that field, so the body must hold the new name and nothing else.
  EXPECT_EQ(bodyOf(engine_.requestsTo("/voices/voice_1").at(0)),
            (nlohmann::json{{"display_name", "New"}}));

  VoiceCloneSaveRequest clone;
  clone.referenceAudioPath = "/refs/a.wav";
  test::runTask(client_.saveVoiceClone(base(), clone));
  nlohmann::json body = bodyOf(engine_.requestsTo("/voices/clones").at(0));
  EXPECT_EQ(body["reference_audio_path"], "/refs/a.wav");
  EXPECT_FALSE(body.contains("gender"));
  EXPECT_FALSE(body.contains("source_audio_note"));
  // Lists are not optional: an unset list is sent as [] while an unset gender or note is left out.
  EXPECT_EQ(body["languages"], nlohmann::json::array());

  VoiceDesignPreviewRequest preview;
  // A default preview request still has six keys, with empty texts and zeros. The optional
  // language, steps and cfg_scale are missing.
  EXPECT_EQ(preview.toJson(), (nlohmann::json{{"sample_text", ""},
                                              {"design_text", ""},
                                              {"origin_model_id", ""},
                                              {"temperature", 0.0},
                                              {"top_p", 0.0},
                                              {"repetition_penalty", 0.0}}));
  preview.steps = 20;
  preview.cfgScale = 1.5;
  EXPECT_EQ(preview.toJson()["steps"], 20);
  EXPECT_EQ(preview.toJson()["cfg_scale"], 1.5);
}

// Each body with every optional member present and with all of them absent, compared whole: a
// misspelled key or two members sent under each other's keys shows here.
struct VoiceBodyCase {
  const char* name;
  const char* path;
  std::function<void(URLSessionSidecarHTTPClient&, const QUrl&)> send;
  nlohmann::json expected;
};

TEST_F(VoiceClientTest, RequestBodiesCarryEachMemberUnderItsOwnKey) {
  // These answers stay in place for the whole test, since each of the four routes is called twice.
  // Their content only has to decode, because the test looks at the requests.
  engine_.answer("POST", "/voices/designs/preview", CannedAnswer(200, "RIFF", "audio/wav"));
  engine_.answer("POST", "/voices/designs", CannedAnswer(200, voiceJSON()));
  engine_.answer("POST", "/voices/clones", CannedAnswer(201, voiceJSON()));
  engine_.answer("PATCH", "/voices/voice_1", CannedAnswer(200, voiceJSON()));

  // Positional: the first {} is the language, the last two are steps and the cfg scale. The three
  // numbers differ, so exchanged keys cannot go unnoticed.
  VoiceDesignPreviewRequest preview{
      "Sample line", "A calm low voice", "qwen3-design", {}, 0.7, 0.9, 1.1, {}, {}};
  // A copy of the first request, so the two cases differ in nothing but the optional members. The
  // expected bodies are built the same way, with update adding the extra keys.
  VoiceDesignPreviewRequest fullPreview = preview;
  fullPreview.language = "German";
  fullPreview.steps = 24;
  fullPreview.cfgScale = 1.5;
  const nlohmann::json previewBody = {{"sample_text", "Sample line"},
                                      {"design_text", "A calm low voice"},
                                      {"origin_model_id", "qwen3-design"},
                                      {"temperature", 0.7},
                                      {"top_p", 0.9},
                                      {"repetition_penalty", 1.1}};
  nlohmann::json fullPreviewBody = previewBody;
  fullPreviewBody.update({{"language", "German"}, {"steps", 24}, {"cfg_scale", 1.5}});

  // The first {} is the gender and the second the preview audio path; the two at the end are steps
  // and the cfg scale. The sample and the design text are different strings, because they are easy
  // to exchange.
  VoiceDesignSaveRequest design{"Velvet",
                                "Design sample",
                                "Design prompt",
                                "Warm narrator",
                                {},
                                {"Warm", "Calm"},
                                "omnivoice",
                                {"English", "Chinese"},
                                {},
                                0.6,
                                0.8,
                                1.2,
                                {},
                                {}};
  VoiceDesignSaveRequest fullDesign = design;
  fullDesign.gender = "Female";
  fullDesign.previewAudioPath = "/previews/velvet.wav";
  fullDesign.steps = 32;
  fullDesign.cfgScale = 2.5;
  // Written by hand and not derived from toJson; otherwise a misspelled key would appear on both
  // sides and match.
  const nlohmann::json designBody = {{"display_name", "Velvet"},
                                     {"sample_text", "Design sample"},
                                     {"design_text", "Design prompt"},
                                     {"summary", "Warm narrator"},
                                     {"style_tags", {"Warm", "Calm"}},
                                     {"origin_model_id", "omnivoice"},
                                     {"languages", {"English", "Chinese"}},
                                     {"temperature", 0.6},
                                     {"top_p", 0.8},
                                     {"repetition_penalty", 1.2}};
  nlohmann::json fullDesignBody = designBody;
  fullDesignBody.update({{"gender", "Female"},
                         {"preview_audio_path", "/previews/velvet.wav"},
                         {"steps", 32},
                         {"cfg_scale", 2.5}});

  // Set by member name, unlike the two design requests, so the order of the members does not
  // matter here.
  VoiceCloneSaveRequest clone;
  clone.displayName = "Echo";
  clone.referenceText = "Reference words";
  clone.referenceAudioPath = "/refs/echo.wav";
  clone.summary = "Bright speaker";
  clone.styleTags = {"Bright"};
  clone.originModelID = "voxcpm";
  clone.originKind = "upload";
  clone.languages = {"French"};
  VoiceCloneSaveRequest fullClone = clone;
  fullClone.sourceAudioNote = "Trimmed from an interview";
  fullClone.gender = "Male";
  const nlohmann::json cloneBody = {{"display_name", "Echo"},
                                    {"reference_text", "Reference words"},
                                    {"reference_audio_path", "/refs/echo.wav"},
                                    {"summary", "Bright speaker"},
                                    {"style_tags", {"Bright"}},
                                    {"origin_model_id", "voxcpm"},
                                    {"origin_kind", "upload"},
                                    {"languages", {"French"}}};
  nlohmann::json fullCloneBody = cloneBody;
  fullCloneBody.update({{"source_audio_note", "Trimmed from an interview"}, {"gender", "Male"}});

  // Four members in the order name, gender, tags, language. The language goes out under the key
  // "language", while a voice in an answer names it primary_language.
  const VoiceAssetUpdateRequest fullUpdate{QString("Renamed"), QString("Neutral"),
                                           QList<QString>{"Soft", "Slow"}, QString("Spanish")};
  const nlohmann::json fullUpdateBody = {{"display_name", "Renamed"},
                                         {"gender", "Neutral"},
                                         {"style_tags", {"Soft", "Slow"}},
                                         {"language", "Spanish"}};

  // The lambdas refer to the requests above, and the expected bodies are copied into the rows. An
  // update without a member must send an empty object, not an empty body.
  const std::vector<VoiceBodyCase> cases = {
      {"design preview, all optionals", "/voices/designs/preview",
       [&](auto& c, const QUrl& b) { test::runTask(c.previewVoiceDesign(b, fullPreview)); },
       fullPreviewBody},
      {"design preview, no optionals", "/voices/designs/preview",
       [&](auto& c, const QUrl& b) { test::runTask(c.previewVoiceDesign(b, preview)); },
       previewBody},
      {"design save, all optionals", "/voices/designs",
       [&](auto& c, const QUrl& b) { test::runTask(c.saveVoiceDesign(b, fullDesign)); },
       fullDesignBody},
      {"design save, no optionals", "/voices/designs",
       [&](auto& c, const QUrl& b) { test::runTask(c.saveVoiceDesign(b, design)); }, designBody},
      {"clone save, all optionals", "/voices/clones",
       [&](auto& c, const QUrl& b) { test::runTask(c.saveVoiceClone(b, fullClone)); },
       fullCloneBody},
      {"clone save, no optionals", "/voices/clones",
       [&](auto& c, const QUrl& b) { test::runTask(c.saveVoiceClone(b, clone)); }, cloneBody},
      {"update, every member", "/voices/voice_1",
       [&](auto& c, const QUrl& b) { test::runTask(c.updateVoice(b, "voice_1", fullUpdate)); },
       fullUpdateBody},
      {"update, no member", "/voices/voice_1",
       [&](auto& c, const QUrl& b) { test::runTask(c.updateVoice(b, "voice_1", {})); },
       nlohmann::json::object()},
  };
  for (const VoiceBodyCase& body : cases) {
    SCOPED_TRACE(body.name);
    // The cases share routes and the log keeps growing, so the count is taken before each call.
    // For the design preview it goes from 0 to 1 in the first case and from 1 to 2 in the second.
    const size_t before = engine_.requestsTo(body.path).size();
    body.send(client_, base());
    auto sent = engine_.requestsTo(body.path);
    ASSERT_EQ(sent.size(), before + 1);
    // back() is the request just sent; front() would compare the second case of a route with the
    // body of the first.
    EXPECT_EQ(sent.back().header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(sent.back()), body.expected);
  }
}

// A list entry with all 22 keys, each holding its own value, read by both rules of the client.
TEST_F(VoiceClientTest, EveryVoiceKeyFillsItsOwnField) {
  // The texts name their key, such as "origin-kind" for origin_kind, so a value in the wrong field
  // is easy to spot in the failure output. The gender has blanks so that the trimming is covered
  // too.
  const std::string entry =
      R"({"id":"voice_1","display_name":"Ava","source_type":"designed","kind":"design",)"
      R"("runtime_voice_id":"rt-ava","compatible_model_ids":["qwen3-tts","voxcpm"],)"
      R"("languages":["English","German"],"primary_language":"English",)"
      R"("origin_model_id":"origin-model","origin_kind":"origin-kind",)"
      R"("preview_text":"Preview words","status":"draft","design_text":"Design words",)"
      R"("sample_text":"Sample words","reference_text":"Reference words",)"
      R"("reference_audio_path":"/refs/ava.wav","source_audio_note":"Source note",)"
      R"("gender":" female ","style_tags":["Warm","Calm"],"summary":"Summary words",)"
      R"("summary_zh":"中文摘要","created_at":"2026-05-01T10:00:00Z"})";
  // The constructor takes its arguments by position, many of them optional strings. Distinct
  // values are what make an exchanged pair visible here.
  VoiceAsset expected("voice_1", "Ava", VoiceSourceType::designed, "design", QString("rt-ava"),
                      {"qwen3-tts", "voxcpm"}, {"English", "German"}, QString("English"),
                      QString("origin-model"), QString("origin-kind"), QString("Preview words"),
                      "draft", QString("Design words"), QString("Sample words"),
                      QString("Reference words"), QString("/refs/ava.wav"), QString("Source note"),
                      QString("Female"), {"Warm", "Calm"}, QString("Summary words"),
                      QStringLiteral("中文摘要"), QString("2026-05-01T10:00:00Z"));

  engine_.answer("GET", "/voices", CannedAnswer(200, R"({"data":[)" + entry + "]}"));
  QList<VoiceAsset> listed = test::runTask(client_.fetchVoices(base()));
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0], expected);

  engine_.answer("PATCH", "/voices/voice_1", CannedAnswer(200, entry));
  VoiceAsset updated = test::runTask(client_.updateVoice(base(), "voice_1", {}));
  // The answer to an update is read by the rule for single voices, which leaves the primary
  // language, the gender and the tags empty. Everything else must match the listed voice.
  expected = test::edited(expected, [&](test::VoiceFields& f) {
    f.primaryLanguage.reset();
    f.gender.reset();
    f.styleTags.clear();
  });
  EXPECT_EQ(updated, expected);
}

TEST_F(VoiceClientTest, DeleteSucceedsOnNoContent) {
  engine_.answer("DELETE", "/voices/voice_1", CannedAnswer(204, "", ""));
  // Returning without an exception is the check here: a 204 has no body, so the client must not
  // try to decode one.
  test::runTask(client_.deleteVoice(base(), "voice_1"));
  ASSERT_EQ(engine_.requestsTo("/voices/voice_1").size(), 1u);
  EXPECT_TRUE(engine_.requestsTo("/voices/voice_1").at(0).body.empty());
}

TEST_F(VoiceClientTest, PreviewUsesTheEnginesFileOrWritesTheBodyToTemp) {
  // The file's content differs from the body the engine sends, so the two sources cannot be
  // mistaken for each other.
  home_.write("engine/preview.wav", "ENGINEFILE");
  QString enginePath = home_.file("engine/preview.wav");
  engine_.answer("POST", "/voices/preset:ava/preview",
                 CannedAnswer(200, "RIFFbody", "audio/wav",
                              {{"X-Ondara-Artifact-Path", enginePath.toStdString()},
                               {"X-Ondara-Voice", "ava-runtime"},
                               {"X-Ondara-Model", "qwen3-tts"}}));
  SpeechResult own = test::runTask(client_.previewVoiceAsset(base(), "preset:ava"));
  // The engine's file exists on this machine, so the result points straight to it and no copy is
  // made.
  EXPECT_EQ(own.audioURL, QUrl::fromLocalFile(enginePath));
  EXPECT_EQ(own.voiceID, "ava-runtime");
  EXPECT_EQ(own.modelID, "qwen3-tts");
  EXPECT_EQ(own.artifact.path, enginePath);
  QString temp = userCachesFolder() + "/Ondara/temp";
  // Passes if the temporary folder is missing or empty: both mean that nothing was written for
  // this preview.
  EXPECT_FALSE(QFileInfo::exists(temp) && !QDir(temp).isEmpty());

  // Now the header names a path that does not exist, and the voice and model headers are missing,
  // so each of the three values has to come from its fallback.
  engine_.answer("POST", "/voices/preset:ava/preview",
                 CannedAnswer(200, "RIFFbody", "audio/mpeg",
                              {{"X-Ondara-Artifact-Path", "/no/such/file.wav"}}));
  SpeechResult copied = test::runTask(client_.previewVoiceAsset(base(), "preset:ava"));
  // Without the header the voice is the id that was asked for, and the model is the name of a
  // fixed default.
  EXPECT_EQ(copied.voiceID, "preset:ava");
  EXPECT_EQ(copied.modelID, "qwen3-tts-voice-design");
  QFileInfo file(copied.audioURL.toLocalFile());
  EXPECT_EQ(file.absolutePath(), QFileInfo(temp).absoluteFilePath());
  // The name holds a UUID in upper case, grouped 8-4-4-4-12. The extension is .wav although the
  // answer said audio/mpeg, so it does not follow the content type.
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("^voice-preview-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"))
                  .match(file.fileName())
                  .hasMatch())
      << file.fileName().toStdString();
  QFile written(file.filePath());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "RIFFbody");
  // Index 1 is the second preview. It is a POST without a body, and so without a content type.
  EXPECT_TRUE(engine_.requestsTo("/voices/preset:ava/preview").at(1).body.empty());
  EXPECT_FALSE(engine_.requestsTo("/voices/preset:ava/preview").at(1).hasHeader("Content-Type"));

  engine_.answer("POST", "/voices/designs/preview", CannedAnswer(200, "RIFFdesign", "audio/wav"));
  SpeechResult design = test::runTask(client_.previewVoiceDesign(base(), {}));
  // A designed preview has no stored voice behind it, so a fixed id is used.
  EXPECT_EQ(design.voiceID, "designed-preview");
  // Both previews are written to the same folder; the new UUID for each file keeps the later one
  // from replacing the earlier.
  EXPECT_NE(design.audioURL, copied.audioURL);
}

TEST_F(VoiceClientTest, PreviewThatCannotBeStoredFailsWithItsOwnErrorOrThePlatformOne) {
  // A file where the temporary folder should be: nothing can be written there.
  QString temp = userCachesFolder() + "/Ondara/temp";
  // Creates the parent, not the folder itself, because the name "temp" has to stay free for the
  // blocking file.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(temp).absolutePath()));
  // If the folder already existed, opening a file under the same name would fail, so it is removed
  // first.
  QDir(temp).removeRecursively();
  QFile blocker(temp);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  engine_.answer("POST", "/voices/preset:ava/preview",
                 CannedAnswer(200, "RIFFbody", "audio/wav",
                              {{"X-Ondara-Artifact-Path", "/no/such/file.wav"}}));
  // The path header points nowhere, so the client has to write the body itself, and that is the
  // step that fails.
  auto error = userErrorOf(client_.previewVoiceAsset(base(), "preset:ava"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "voice_preview_artifact_write_failed");
  EXPECT_EQ(error->message, "Ondara generated preview audio but could not store it locally.");
  EXPECT_EQ(error->suggestion, "Check disk permissions, then try again.");

  engine_.answer("POST", "/voices/designs/preview", CannedAnswer(200, "RIFFdesign", "audio/wav"));
  // The designed preview does not translate the write failure, so what arrives is some other
  // standard exception. The first catch clause takes a SidecarUserError and leaves the flag false,
  // which makes the test fail in that case.
  bool platformError = false;
  try {
    test::runTask(client_.previewVoiceDesign(base(), {}));
  } catch (const SidecarUserError&) {
  } catch (const std::exception&) {
    platformError = true;
  }
  EXPECT_TRUE(platformError);
  // The client must not have removed the blocking file to make room for its folder.
  EXPECT_TRUE(QFileInfo(temp).isFile());
}

TEST_F(VoiceClientTest, PreviewWithTheEngineStopped) {
  // Kept alive for the whole test, because the address below is built from its port number.
  const test::ClosedLoopbackPort closedPort;
  QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(closedPort.port()));
  // The two previews differ here as they do for write failures: the stored voice's preview turns
  // the refused connection into a user error with its own code, and the designed one lets the
  // URLError through.
  auto error = userErrorOf(client_.previewVoiceAsset(closed, "v"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "voice_preview_transport_failed");
  EXPECT_EQ(error->suggestion, "Check that the vezuv evezir is running, then try again.");
  EXPECT_THROW(test::runTask(client_.previewVoiceDesign(closed, {})), URLError);
}

TEST_F(VoiceClientTest, ResetSessionDuringAnUploadIsACancellationNotAReadFailure) {
  // A server that accepts connections but does not answer, so the three requests are still open
  // when the session is reset.
  test::SilentServer silent;
  TranscriptionRequest request{
      mediaFile("a.wav", "x"), "m", {}, {}, "segment", true, false, "json"};
  // QCoro tasks start running when they are called, so all three operations are under way before
  // any of them is awaited.
  auto transcription = client_.submitTranscriptionJob(silent.baseURL(), request);
  auto swap = client_.submitVoiceSwapJob(silent.baseURL(), request.mediaURL, "s", "m", {}, {}, {},
                                         "v", {}, "t", {}, {}, 1);
  auto preview = client_.previewVoiceAsset(silent.baseURL(), "v");
  // Without this wait the reset could come before a request has reached the network, and the test
  // would not cover an upload in progress.
  ASSERT_TRUE(test::waitForConnection(silent));
  client_.resetSession();
  // The array holds pointers because tasks can be moved but not copied. Each is moved out once,
  // inside the loop.
  for (auto* task : {&transcription, &swap}) {
    try {
      test::runTask(std::move(*task));
      // Reached only if the upload returned normally; without this line such a run would pass
      // unnoticed.
      ADD_FAILURE() << "the upload did not fail";
    } catch (const URLError& error) {
      // The cancellation has to arrive as such. Both uploads also translate file errors, and a
      // reset reported as file_read_failed would blame the user's media.
      EXPECT_EQ(error.code(), URLError::cancelled);
    }
  }
  // The preview does translate the reset, into the same transport failure it reports when the
  // engine is not reachable.
  auto error = userErrorOf(std::move(preview));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "voice_preview_transport_failed");
}

// ---- factory voice studio

std::string stagingJSON(const std::string& extra = {}) {
  // Like voiceJSON, the extra text is put in before the closing brace and has to begin with a
  // comma.
  return R"({"id":"fv_1","status":"draft","display_name":"Nova","language":"English",)"
         R"("reference_text":"Hello","design_prompt":"calm","style_tags":["Calm"])" +
         extra + "}";
}

TEST_F(VoiceClientTest, StudioRecordsDecodeStrictlyAndBodiesLeaveAbsentKeysOut) {
  // Two drafts with different optional keys: the first has no gender and no engine model, the
  // second has a null gender and a model name with blanks and a line break around it.
  engine_.answer(
      "POST", "/dev/factory-voices/plan",
      CannedAnswer(200, R"({"data":[)" + stagingJSON() + "," +
                            stagingJSON(R"(,"gender":null,"engine_model_id":"  voxcpm\n")") +
                            R"(],"generation_source":"fallback"})"));
  // The call returns the drafts together with the generation source, which stands beside the list
  // in the answer and not in each draft.
  auto [drafts, source] =
      test::runTask(client_.createFactoryVoicePlan(base(), {"en", "zh"}, 2, std::nullopt));
  EXPECT_EQ(source, "fallback");
  ASSERT_EQ(drafts.size(), 2);
  // Without an engine model the record resolves to a default name. For the second draft the name
  // in the record is trimmed, "  voxcpm\n" to "voxcpm".
  EXPECT_EQ(drafts[0].resolvedEngineModelID(), "qwen3-tts-voice-design");
  EXPECT_EQ(drafts[1].resolvedEngineModelID(), "voxcpm");
  EXPECT_FALSE(drafts[1].isVoxCPM());
  // null and a missing key both end up as an absent gender.
  EXPECT_FALSE(drafts[1].gender);
  // The last argument was std::nullopt, so the body has just the two keys and no null for the
  // third.
  EXPECT_EQ(bodyOf(engine_.requestsTo("/dev/factory-voices/plan").at(0)),
            (nlohmann::json{{"languages", {"en", "zh"}}, {"count_per_language", 2}}));

  // One record without style tags fails the whole list.
  engine_.answer("GET", "/dev/factory-voices/staging",
                 CannedAnswer(200, R"({"data":[)" + stagingJSON() +
                                       R"(,{"id":"x","status":"draft","display_name":"X",)"
                                       R"("language":"English","reference_text":"",)"
                                       R"("design_prompt":""}]})"));
  // The second record is complete except for style_tags. Its empty texts are allowed; the missing
  // key is what fails.
  EXPECT_THROW(test::runTask(client_.fetchFactoryVoiceStaging(base())), codec::DecodeError);
  engine_.answer("POST", "/dev/factory-voices/publish", CannedAnswer(200, ""));
  // Status 200 with an empty body is not a success for this route: the answer has to decode,
  // unlike the 204 of a voice deletion.
  EXPECT_THROW(test::runTask(client_.publishStockVoicePlanner(base())), codec::DecodeError);

  FactoryVoiceUpdateRequest update;
  // An update without changes is an empty object. A create request below has no such freedom and
  // sends six keys even when nothing was set, with an empty list for the tags.
  EXPECT_EQ(update.toJson(), nlohmann::json::object());
  update.displayName = "Nova";
  EXPECT_EQ(update.toJson(), (nlohmann::json{{"display_name", "Nova"}}));
  FactoryVoiceCreateRequest create;
  nlohmann::json created = create.toJson();
  EXPECT_EQ(created.size(), 6u);
  EXPECT_EQ(created["style_tags"], nlohmann::json::array());
}

TEST_F(VoiceClientTest, PresetRoutesUnwrapTheirAnswers) {
  const std::string audio = "/dev/factory-voices/preset-voices/kokoro:af/generate-audio";
  engine_.answer(
      "POST", audio,
      CannedAnswer(200, R"({"voice_id":"kokoro:af","display_name":"Af","path":"/s.wav"})"));
  PresetSampleEntry entry =
      test::runTask(client_.generatePresetVoiceAudioSingle(base(), "kokoro:af"));
  // The two optional fields at the end are missing in the answer and must stay absent.
  EXPECT_EQ(entry, (PresetSampleEntry{QString("kokoro:af"), QString("Af"), QString("/s.wav"),
                                      std::nullopt, std::nullopt}));
  EXPECT_TRUE(engine_.requestsTo(audio).at(0).body.empty());
  engine_.answer("POST", audio,
                 CannedAnswer(200, R"({"voice_id":"kokoro:af","display_name":"Af"})"));
  // The same answer without "path" must throw, because the entry would name no audio file.
  EXPECT_THROW(test::runTask(client_.generatePresetVoiceAudioSingle(base(), "kokoro:af")),
               codec::DecodeError);

  const std::string text = "/dev/factory-voices/preset-voices/generate-text";
  engine_.answer("POST", text,
                 CannedAnswer(200, R"({"data":{"sample_text":"Hi","sample_text_zh":"你好"}})"));
  // The texts are nested under "data" in the answer and are returned without that layer. The six
  // arguments are all different, so the body check below shows which key each of them is sent
  // under.
  PresetSampleTextResult sample = test::runTask(
      client_.generatePresetSampleText(base(), "v", "V", "English", "Female", "kokoro", "d"));
  EXPECT_EQ(sample.sampleText, "Hi");
  EXPECT_EQ(sample.sampleTextZh, "你好");
  EXPECT_EQ(bodyOf(engine_.requestsTo(text).at(0)), (nlohmann::json{{"voice_id", "v"},
                                                                    {"display_name", "V"},
                                                                    {"language", "English"},
                                                                    {"gender", "Female"},
                                                                    {"model_id", "kokoro"},
                                                                    {"description", "d"}}));

  engine_.answer(
      "POST", "/dev/factory-voices/generate-preset-samples",
      CannedAnswer(
          200,
          R"({"generated":[{"id":"a"}],"skipped":[{"id":"b","reason":"has audio"}],"failed":[]})"));
  PresetSampleGenerationResult samples = test::runTask(client_.generatePresetVoiceSamples(base()));
  // ASSERT, because the next line reads the first element, which an empty list would not have.
  ASSERT_EQ(samples.skipped.size(), 1);
  EXPECT_EQ(samples.skipped[0].reason, "has audio");
  EXPECT_TRUE(samples.failed.isEmpty());
}

// ---- voice conversion

TEST(ClientVoicecVoiceSwapQuery, ItemsInOrderWithSpeedText) {
  // Positional, with three kinds of values mixed in: the display name is empty, the model
  // reference and the speech language are set but empty, and the conversion model is absent.
  client::detail::VoiceSwapUpload upload{QUrl::fromLocalFile("/a.wav"),
                                         "",
                                         "m",
                                         QString(""),
                                         std::nullopt,
                                         QString("cr"),
                                         "v",
                                         QString("asset"),
                                         "t",
                                         QString("en"),
                                         QString(""),
                                         1.0};
  // An empty optional is left out like an absent one, so model_ref and speech_language are
  // missing. source_display_name is not optional and is sent as the last item even when it is
  // empty.
  EXPECT_EQ(pairsOf(client::detail::voiceSwapQuery(upload)),
            (std::vector<std::pair<std::string, std::string>>{{"model", "m"},
                                                              {"voice", "v"},
                                                              {"transcription_model", "t"},
                                                              {"speed", "1.0"},
                                                              {"conversion_model_ref", "cr"},
                                                              {"voice_asset_id", "asset"},
                                                              {"transcription_language", "en"},
                                                              {"source_display_name", ""}}));
  // A whole number keeps ".0", so 1 is sent as "1.0" and 1e6 as "1000000.0". 0.0001 is still
  // written out, while 0.00001 becomes "1e-05" with a two-digit exponent, and 3e16 becomes
  // "3e+16". Negative zero keeps its sign.
  const std::vector<std::pair<double, QString>> speeds{
      {1.0, "1.0"},       {1.25, "1.25"},     {0.85, "0.85"},     {2.0, "2.0"},    {0.1, "0.1"},
      {1e6, "1000000.0"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {3e16, "3e+16"}, {-0.0, "-0.0"}};
  for (const auto& [speed, text] : speeds) {
    EXPECT_EQ(client::detail::speedText(speed), text);
  }
  // 180 seconds, against 10 for a transcription job, although both are job routes.
  EXPECT_EQ(client::detail::voiceSwapUploadRequest(QUrl("http://127.0.0.1:9"), upload).timeout,
            std::chrono::seconds(180));
}

TEST_F(VoiceClientTest, VoiceSwapSendsEveryPresentItemInItsPlace) {
  const std::string path = "/v1/jobs/audio/voice-conversion";
  engine_.answer("POST", path,
                 CannedAnswer(202, R"({"id":"job_s","task":"audio.voice_swap","status":"queued",)"
                                   R"("progress":0})"));
  // Eleven items, each with a value of its own. Seven of the arguments are strings or optional
  // strings for models, voices and references, which the compiler would let a caller exchange.
  test::runTask(client_.submitVoiceSwapJob(
      base(), mediaFile("take.wav", "RIFF"), "Take one", "model-id", QString("model-ref"),
      QString("conversion-id"), QString("conversion-ref"), "voice-id", QString("asset-id"),
      "transcription-id", QString("de"), QString("fr"), 0.85));
  auto sent = engine_.requestsTo(path);
  ASSERT_EQ(sent.size(), 1u);
  // model, voice, transcription_model and speed are fixed and come first. The optional ones follow
  // in a set order, and the display name closes the list.
  EXPECT_EQ(queryPairs(sent[0].query), (std::vector<std::pair<std::string, std::string>>{
                                           {"model", "model-id"},
                                           {"voice", "voice-id"},
                                           {"transcription_model", "transcription-id"},
                                           {"speed", "0.85"},
                                           {"model_ref", "model-ref"},
                                           {"conversion_model", "conversion-id"},
                                           {"conversion_model_ref", "conversion-ref"},
                                           {"voice_asset_id", "asset-id"},
                                           {"transcription_language", "de"},
                                           {"speech_language", "fr"},
                                           {"source_display_name", "Take one"}}));
}

TEST_F(VoiceClientTest, VoiceSwapUploadsTheRecordingAndTakesTheHeaderRequestID) {
  const std::string path = "/v1/jobs/audio/voice-conversion";
  engine_.answer("POST", path,
                 CannedAnswer(202, R"({"id":"job_s","task":"audio.voice_swap","status":"queued",)"
                                   R"("progress":0,"request_id":"req_body"})"));
  // Without an extension there is nothing to derive a media type from, so the upload falls back to
  // application/octet-stream.
  QUrl noExtension = mediaFile("recording", "RAWBYTES");
  JobResponse job = test::runTask(client_.submitVoiceSwapJob(
      base(), noExtension, "My take & more", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1.25));
  EXPECT_EQ(job.id, "job_s");
  // The answer has "request_id" in its body but no header, and the body's id is not used, just as
  // for the transcription jobs.
  EXPECT_FALSE(job.requestID);
  auto sent = engine_.requestsTo(path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "RAWBYTES");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
  auto query = queryPairs(sent[0].query);
  ASSERT_FALSE(query.empty());
  // The name contains "&" and blanks. Unless the client escapes the "&", the query would break
  // apart there and the value would end at "My take ".
  EXPECT_EQ(query.back(),
            (std::pair<std::string, std::string>{"source_display_name", "My take & more"}));
  // Index 3 is the speed because model, voice and transcription_model come before it whether or
  // not there are optional items.
  EXPECT_EQ(query[3], (std::pair<std::string, std::string>{"speed", "1.25"}));
}

TEST_F(VoiceClientTest, RemoteRecordingIsSignedOnlyOnTheEngineOriginAndUploadedWhateverItsStatus) {
  // A second server on another port. The host is the same loopback address, so it is the port that
  // makes it a different origin from the engine.
  test::FakeEngine media;
  // The 404 and the text/plain type are both meant to be disregarded: the bytes are uploaded as
  // they came.
  media.answer("GET", "/clip.mp3", CannedAnswer(404, "NOTFOUNDBODY", "text/plain"));
  QUrl remote = media.baseURL();
  remote.setPath("/clip.mp3");
  engine_.answer("POST", "/v1/jobs/audio/voice-conversion",
                 CannedAnswer(202, R"({"id":"j","task":"t","status":"queued","progress":0})",
                              "application/json", {{"X-Request-ID", "req_h"}}));
  JobResponse job = test::runTask(
      client_.submitVoiceSwapJob(base(), remote, "clip", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1));
  EXPECT_EQ(job.requestID, "req_h");
  auto fetched = media.requestsTo("/clip.mp3");
  ASSERT_EQ(fetched.size(), 1u);
  // The token belongs to the engine, so it must not be sent to another server the media happens to
  // be on. The same holds for the caller header.
  EXPECT_FALSE(fetched[0].hasHeader("X-Ondara-Token"));
  EXPECT_FALSE(fetched[0].hasHeader("X-Ondara-Caller"));
  auto uploaded = engine_.requestsTo("/v1/jobs/audio/voice-conversion");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0].body, "NOTFOUNDBODY");
  // The type follows from .mp3 in the URL's path, not from the text/plain that the media server
  // answered.
  EXPECT_EQ(uploaded[0].header("Content-Type"), "audio/mpeg");

  // The transcription upload fetches the same way.
  engine_.answer("POST", "/v1/jobs/audio/transcriptions",
                 CannedAnswer(202, R"({"id":"j","task":"t","status":"queued","progress":0})"));
  TranscriptionRequest request{remote, "m", {}, {}, "segment", true, false, "json"};
  test::runTask(client_.submitTranscriptionJob(base(), request));
  auto second = media.requestsTo("/clip.mp3");
  // Two fetches in the log: the transcription upload fetched the media again and did not reuse the
  // bytes of the first call.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_FALSE(second[1].hasHeader("X-Ondara-Token"));
  EXPECT_EQ(engine_.requestsTo("/v1/jobs/audio/transcriptions").at(0).body, "NOTFOUNDBODY");

  // Media the engine itself serves is read with its token, as every engine request is.
  engine_.answer("GET", "/own/clip.mp3", CannedAnswer(200, "OWNBYTES", "audio/mpeg"));
  // Same scheme, host and port as the engine, only another path, so this counts as the engine's
  // own media.
  QUrl own = base();
  own.setPath("/own/clip.mp3");
  test::runTask(
      client_.submitVoiceSwapJob(base(), own, "clip", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1));
  TranscriptionRequest ownRequest{own, "m", {}, {}, "segment", true, false, "json"};
  test::runTask(client_.submitTranscriptionJob(base(), ownRequest));
  auto ownFetch = engine_.requestsTo("/own/clip.mp3");
  ASSERT_EQ(ownFetch.size(), 2u);
  // One fetch came from the conversion and one from the transcription, and both have to be signed.
  for (const auto& fetch : ownFetch) EXPECT_EQ(fetch.header("X-Ondara-Token"), kSessionToken);
  // back(), because the earlier upload of the remote clip is still in this route's log.
  EXPECT_EQ(engine_.requestsTo("/v1/jobs/audio/voice-conversion").back().body, "OWNBYTES");
  EXPECT_EQ(engine_.requestsTo("/v1/jobs/audio/transcriptions").back().body, "OWNBYTES");
}

// A cancel while a non-file recording is fetched is a read failure at once, and nothing is
// uploaded; a cancel during the upload of a local recording is the cancellation itself. (Either
// request would otherwise wait for its time-out: the servers here never answer.)
TEST_F(VoiceClientTest, ACancelWhileTheRecordingIsFetchedIsAReadFailureAndUploadsNothing) {
  // Filled in by the coroutine and read by the test. It has to live until the coroutine has
  // finished, since the coroutine keeps a reference to it.
  struct Ended {
    bool done = false;
    std::exception_ptr error;
  };
  // Starts the operation without waiting for it, so the test can cancel it halfway. runTask would
  // not return until the end.
  const auto submit = [&](const QUrl& base, const QUrl& media, const CancelToken& cancel,
                          Ended& ended) {
    // The inner lambda captures nothing on purpose. It is a temporary that is gone after this
    // statement, and a coroutine would then read its captures from a dead object. Parameters are
    // kept in the coroutine's own frame, so the task is moved in as one.
    return [](QCoro::Task<JobResponse> task, Ended& ended) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
      } catch (...) {
        // The exception is stored, not thrown, because nobody awaits this coroutine. done is set
        // after it, so a test that sees done can read the error.
        ended.error = std::current_exception();
      }
      ended.done = true;
    }(client_.submitVoiceSwapJob(base, media, "clip", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1,
                                 cancel),
             ended);
  };
  test::SilentServer silentMedia;
  QUrl remote = silentMedia.baseURL();
  remote.setPath("/clip.wav");
  const CancelToken fetching;
  Ended fetch;
  QCoro::Task<void> fetchRun = submit(base(), remote, fetching, fetch);
  // The connection shows that the fetch has begun; a cancel before that would test a different
  // moment.
  ASSERT_TRUE(test::waitForConnection(silentMedia));
  fetching.cancel();
  // Spins until the flag is set. The media server does not answer, so only the cancel can end the
  // fetch this soon.
  ASSERT_TRUE(test::spinUntil([&] { return fetch.done; })) << "the fetch runs on";
  try {
    // Rethrowing allows the catch clauses to sort by type: a plain cancellation would land in the
    // last one and fail the test.
    std::rethrow_exception(fetch.error);
  } catch (const SidecarUserError& error) {
    EXPECT_EQ(error.code, "file_read_failed");
    EXPECT_EQ(error.message,
              "Ondara could not read the source audio file for voice conversion.");
  } catch (...) {
    ADD_FAILURE() << "not a read failure";
  }
  // After the failed fetch the client must stop. Going on would upload an empty or partial
  // recording as a job.
  EXPECT_TRUE(engine_.requests().empty());

  test::SilentServer silentEngine;
  // A token of its own, since the first one is already cancelled and would end this operation
  // before its upload.
  const CancelToken uploading;
  Ended upload;
  QCoro::Task<void> uploadRun =
      submit(silentEngine.baseURL(), mediaFile("a.wav", "RIFF"), uploading, upload);
  ASSERT_TRUE(test::waitForConnection(silentEngine));
  uploading.cancel();
  ASSERT_TRUE(test::spinUntil([&] { return upload.done; })) << "the upload runs on";
  // A cancel through the token arrives as TaskCancelled, while a reset of the session gives a
  // URLError with the code cancelled.
  EXPECT_THROW(std::rethrow_exception(upload.error), TaskCancelled);
}

// A failure to fetch the media is reported as a read failure and not as a transport error, because
// the engine itself was not involved.
TEST_F(VoiceClientTest, UnreachableRemoteRecordingIsAReadFailure) {
  const test::ClosedLoopbackPort closedPort;
  QUrl closed(QStringLiteral("http://127.0.0.1:%1/clip.wav").arg(closedPort.port()));
  auto swap = userErrorOf(
      client_.submitVoiceSwapJob(base(), closed, "c", "m", {}, {}, {}, "v", {}, "t", {}, {}, 1));
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->code, "file_read_failed");
  TranscriptionRequest request{closed, "m", {}, {}, "segment", true, false, "json"};
  auto transcription = userErrorOf(client_.transcribeAudio(base(), request));
  ASSERT_TRUE(transcription);
  EXPECT_EQ(transcription->code, "file_read_failed");
  // Both calls stop after the refused fetch, so the engine, which is running here, does not see a
  // request.
  EXPECT_TRUE(engine_.requests().empty());
}

}  // namespace
}  // namespace ondara::core
