// The engine client's audit, history, text-AI, text analysis and media edit operations against
// the stand-in engine: what goes on the wire, how answers map and how failures surface.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;
using Call = std::function<void(URLSessionSidecarHTTPClient&, const QUrl&)>;

// Wraps a lambda returning a task of any result type as a plain Call, so that one table can hold
// operations with different results. The wrapper runs the task to its end and drops the value; an
// exception from the task comes out of the Call, which the failure tests depend on. T is written
// at each use because a lambda does not let the compiler deduce it through std::function.
template <class T>
Call call(std::function<QCoro::Task<T>(URLSessionSidecarHTTPClient&, const QUrl&)> make) {
  // Copies the maker, because the Call is stored in a table and outlives this function. Client and
  // URL may stay references, since runTask returns only when the task is done with them.
  return [make](URLSessionSidecarHTTPClient& client, const QUrl& base) {
    test::runTask(make(client, base));
  };
}

// Turns the expected failure into a value whose members can be checked one by one. An empty result
// means that nothing was thrown. An exception of another type is not caught here and fails the
// calling test.
std::optional<SidecarUserError> userErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const SidecarUserError& error) {
    return error;
  }
  return std::nullopt;
}

// Holds the seven members of an audit entry and none of its optional ones, so decoding it also
// shows the defaults: no input summary and no output artifact IDs. The page mapping test reads
// 12.5 back from it, so changing a value here changes what that test must expect.
const char* kAuditEntry = R"({"request_id":"req_1","method":"POST","path":"/v1/audio/speech",
  "status_code":200,"duration_ms":12.5,"started_at":"s","completed_at":"c"})";

// GoogleTest builds a new fixture for each test, so the engine's list of recorded requests starts
// empty every time and the counts below need no reset.
class HistoryClientTest : public testing::Test {
 protected:
  // The one recorded request to `path`.
  test::RecordedRequest only(const std::string& path) {
    auto requests = engine_.requestsTo(path);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(requests.size(), 1u) << path;
    // After a failed count the test goes on with an empty record, as front() on an empty list is
    // undefined. If there are several requests the first one is given back.
    return requests.empty() ? test::RecordedRequest{} : requests.front();
  }
  std::string decodedQuery(const std::string& path) {
    QUrlQuery query(QString::fromStdString(only(path).query));
    return query.toString(QUrl::FullyDecoded).toStdString();
  }

  // Declared first, so it is built before the engine and the client and destroyed after both. Keep
  // that order when adding members.
  test::CoreHome home_;
  test::FakeEngine engine_;
  URLSessionSidecarHTTPClient client_;
};

// One request whose interest lies in its query. The path is used twice: to register the answer
// with the engine and to look up what was recorded, so it must be the bare path without a query.
struct QueryCase {
  const char* name;
  const char* method;
  const char* path;
  // Not owned. A string built at run time has to stay alive and unchanged as long as the table, as
  // the local list does in the test below.
  const char* answer;
  Call run;
  const char* query;  // decoded, in order
};

// Filters differ in what counts as unset. An empty string drops any of the filters tried with one,
// while a string of blanks drops only the search text: caller " " and source mode " " are still
// sent. Limits and offsets go out as they are, with no clamping, so -5 arrives as limit=-5.
TEST_F(HistoryClientTest, QueriesSendTheirItemsInOrderAndOnlyUnderTheirConditions) {
  // Kept in a named std::string because the table stores only the pointer from c_str(); a
  // temporary would be gone before the loop runs.
  const std::string list = std::string(R"({"data":[)") + kAuditEntry + "]}";
  const char* summary =
      R"({"request_count":1,"failure_count":0,"artifact_count":2,"caller_count":1})";
  const char* page = R"({"data":[]})";
  using C = URLSessionSidecarHTTPClient;
  // Makes a value that is present, even when its text is empty. So q("") tests the rule for empty
  // text, while {} in the same position tests the rule for an absent filter.
  auto q = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
  std::vector<QueryCase> cases = {
      {"audits bare", "GET", "/v1/audit/requests", list.c_str(),
       call<RequestAuditPage>([](C& c, const QUrl& b) {
         // A limit of 0 is still written, because it is a plain number and not an optional filter.
         // With nothing else set, it is the whole query.
         return c.fetchRequestAudits(b, 0, {}, {}, {}, {}, false, {}, false);
       }),
       "limit=0"},
      {"audits empty filters", "GET", "/v1/audit/requests", list.c_str(),
       call<RequestAuditPage>([q](C& c, const QUrl& b) {
         // Four present but empty filters and a search text of blank, newline and tab all vanish,
         // which leaves the limit alone in the query.
         return c.fetchRequestAudits(b, -5, q(""), q(""), q(""), q(""), false, q(" \n\t"), false);
       }),
       "limit=-5"},
      {"audits every filter", "GET", "/v1/audit/requests", list.c_str(),
       call<RequestAuditPage>([q](C& c, const QUrl& b) {
         // The search text is tested for being blank but sent with its padding, so "  word "
         // arrives with both leading blanks and the trailing one. The first flag becomes
         // status=failed and the second meaningful_only=true; when false, neither leaves a trace
         // in the query.
         return c.fetchRequestAudits(b, 20, q("cur"), q("req_9"), q("tts.speech"), q(" "), true,
                                     q("  word "), true);
       }),
       "limit=20&cursor=cur&request_id=req_9&capability_id=tts.speech&caller= &status=failed"
       "&q=  word &meaningful_only=true"},
      {"callers bare", "GET", "/v1/audit/callers", R"({"data":[]})",
       call<QList<QString>>(
           [](C& c, const QUrl& b) { return c.fetchRequestAuditCallers(b, {}, false); }),
       ""},
      {"callers filtered", "GET", "/v1/audit/callers", R"({"data":[]})",
       call<QList<QString>>(
           [q](C& c, const QUrl& b) { return c.fetchRequestAuditCallers(b, q("stt"), true); }),
       "capability_id=stt&meaningful_only=true"},
      {"summary every filter", "GET", "/v1/audit/summary", summary,
       call<RequestAuditSummary>([q](C& c, const QUrl& b) {
         // The summary takes the same filters as the list but has neither limit nor cursor, so a
         // call without filters sends an empty query, as the next case shows.
         return c.fetchRequestAuditSummary(b, q("r"), q("cap"), q("who"), true, q("x"), true);
       }),
       "request_id=r&capability_id=cap&caller=who&status=failed&q=x&meaningful_only=true"},
      {"summary bare", "GET", "/v1/audit/summary", summary,
       call<RequestAuditSummary>([](C& c, const QUrl& b) {
         return c.fetchRequestAuditSummary(b, {}, {}, {}, false, {}, false);
       }),
       ""},
      {"speech by cursor", "GET", "/v1/history/speech_generations", page,
       call<SpeechHistoryPage>(
           [q](C& c, const QUrl& b) { return c.fetchSpeechHistory(b, 20, q("abc"), q("script")); }),
       "limit=20&cursor=abc&source_mode=script"},
      {"speech by cursor bare", "GET", "/v1/history/speech_generations", page,
       call<SpeechHistoryPage>([q](C& c, const QUrl& b) {
         // The type of the third argument picks the overload: an optional string means paging by
         // cursor, a qint64 means paging by offset. Here the empty cursor is dropped, while the
         // source mode of one blank is kept.
         return c.fetchSpeechHistory(b, 20, q(""), std::optional<QString>(q(" ")));
       }),
       "limit=20&source_mode= "},
      {"speech by offset", "GET", "/v1/history/speech_generations", page,
       call<SpeechHistoryPage>(
           [](C& c, const QUrl& b) { return c.fetchSpeechHistory(b, 50, qint64(0), {}); }),
       "limit=50&offset=0"},
      {"transcription", "GET", "/v1/history/transcription", page,
       call<TranscriptionHistoryPage>(
           [](C& c, const QUrl& b) { return c.fetchTranscriptionHistory(b, 0, 7); }),
       "limit=0&offset=7"},
      {"voice swap", "GET", "/v1/history/voice_swap", page,
       call<QList<VoiceSwapHistoryEntry>>(
           [](C& c, const QUrl& b) { return c.fetchVoiceSwapHistory(b); }),
       "limit=100"},
      {"delete entry", "DELETE", "/v1/history/transcription/job_1", "{}",
       call<void>([](C& c, const QUrl& b) {
         // Section and entry ID become the last two parts of the path. The empty object is enough
         // of an answer, since a mutation returns nothing to its caller.
         return c.deleteHistoryEntry(b, QStringLiteral("transcription"), QStringLiteral("job_1"));
       }),
       ""},
      {"clear section", "DELETE", "/v1/history/speech_generation", "[]",
       call<void>([](C& c, const QUrl& b) {
         // The section goes into the path as given: speech_generation here, although the list
         // route in the cases above ends in speech_generations. Do not make the two names agree.
         return c.clearHistory(b, QStringLiteral("speech_generation"));
       }),
       ""},
      {"textai config", "GET", "/dev/llm/config",
       R"({"api_key":"","base_url":"","model_id":"","configured":"false"})",
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) { return c.fetchTextaiPrefs(b, false); }),
       ""},
      {"textai config revealed", "GET", "/dev/llm/config",
       R"({"api_key":"","base_url":"","model_id":"","configured":"false"})",
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) { return c.fetchTextaiPrefs(b, true); }),
       "reveal_secrets=true"},
  };
  // Each case gets its own engine, so cases that share a path, such as the three audit lists,
  // cannot see each other's requests. The client is shared on purpose and takes the base URL with
  // each call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeEngine engine;
    engine.answer(c.method, c.path, test::CannedAnswer(200, c.answer));
    ASSERT_NO_THROW(c.run(client_, engine.baseURL()));
    auto requests = engine.requestsTo(c.path);
    // Has to stop the test on a mismatch, because the lines after it index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    // Comparing the whole decoded query checks names, values and order at once, and an extra item
    // fails too. Decoding comes first so that the table can hold readable text in place of percent
    // escapes.
    EXPECT_EQ(QUrlQuery(QString::fromStdString(requests[0].query))
                  .toString(QUrl::FullyDecoded)
                  .toStdString(),
              c.query);
    EXPECT_EQ(requests[0].header("X-Ondara-Caller"), "Ondara App");
    // The table holds only GET and DELETE calls, and neither kind may carry a body.
    EXPECT_TRUE(requests[0].body.empty());
  }
}

// Each value contains characters that have a meaning inside a query. Written without escaping,
// "a&b=c#d" would end the item at the ampersand and cut the rest off at the hash sign.
TEST_F(HistoryClientTest, QueryValuesWithSeparatorsArriveIntact) {
  engine_.answer("GET", "/v1/audit/callers", test::CannedAnswer(200, R"({"data":[]})"));
  // A "%" is text like any other: an escape-looking value is not decoded on the way.
  const QString values[] = {QStringLiteral("a&b=c#d"), QStringLiteral("a%41b"),
                            QStringLiteral("50%25"), QStringLiteral("x+y %")};
  // All values go to one engine, and each call finishes before the next begins, so request i
  // belongs to value i in the checks below.
  for (const QString& value : values) {
    test::runTask(client_.fetchRequestAuditCallers(engine_.baseURL(), value, false));
  }
  const auto requests = engine_.requestsTo("/v1/audit/callers");
  ASSERT_EQ(requests.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i].toStdString());
    QUrlQuery query(QString::fromStdString(requests[i].query));
    // A count of one proves that no ampersand in the value opened a second item.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    // Decoded exactly once, "a%41b" comes back unchanged. One decoding too many would give "aAb",
    // and "50%25" would shrink to "50%".
    EXPECT_EQ(query.queryItemValue(QStringLiteral("capability_id"), QUrl::FullyDecoded), values[i]);
  }
}

// One request whose interest lies in its JSON body. The expected body is compared as a parsed
// document, so key order and spacing do not matter, but an extra or absent key fails the case.
// Numbers compare by value, so 0 and 0.0 are equal.
struct BodyCase {
  const char* name;
  const char* method;
  const char* path;
  const char* answer;
  Call run;
  json body;
};

// Builds a transcript whose timing units are in one of three states: absent, one unit, or present
// but empty. The first segment has every optional member and the second has none, so a single
// sample shows both how they are written and how they are left out. Language and timestamp
// granularity stay unset until a test sets them.
TranscriptResult sampleTranscript(bool withUnits, bool emptyUnits = false) {
  TranscriptResult t;
  t.text = QStringLiteral("hello world");
  t.durationSeconds = 2.5;
  t.modelID = QStringLiteral("qwen3-asr");
  t.segments = {
      {1, 0.0, 1.0, QStringLiteral("hello"), QStringLiteral("A"), 0.9, QStringLiteral("model")},
      {2, 1.0, 2.5, QStringLiteral("world"), std::nullopt, std::nullopt, std::nullopt}};
  if (withUnits) {
    // The ID and the times differ from both segments, so a body that sent segments in place of the
    // units would be noticed.
    t.timingUnits = QList<TranscriptSegment>{
        {7, 0.1, 0.4, QStringLiteral("hel"), std::nullopt, std::nullopt, std::nullopt}};
  }
  // Runs last, so it wins if both flags are set. An empty list is not the same as no list: the
  // transcript edit cases below expect different bodies for the two.
  if (emptyUnits) t.timingUnits = QList<TranscriptSegment>{};
  return t;
}

// Many cases turn on the difference between an absent value, whose key is left out, and an empty,
// zero or false one, whose key is sent.
TEST_F(HistoryClientTest, PostsAndPutsSendTheirJSONBodies) {
  using C = URLSessionSidecarHTTPClient;
  const char* prefs = R"({"api_key":"****","base_url":"u","model_id":"m","configured":"true"})";
  const char* suggestions = R"({"schema_version":"v","source":"s","suggestions":[]})";
  const char* activity = R"({"schema_version":"v","source":"s","signals":{},"regions":[]})";
  const char* script = R"({"schema_version":"v","source":"s","speakers":[],"blocks":[]})";
  const char* names = R"({"schema_version":"v","source":"s","names":["A"]})";
  const char* job = R"({"id":"job_1","task":"media.apply_edits","status":"queued","progress":0})";
  // The segments as transcript edit analysis sends them, with four keys each. Speaker, confidence
  // and timing origin of the first sample segment are not part of this body, though the speech
  // activity body further down does carry them.
  json segments = json::array({{{"id", 1}, {"start", 0.0}, {"end", 1.0}, {"text", "hello"}},
                               {{"id", 2}, {"start", 1.0}, {"end", 2.5}, {"text", "world"}}});
  // Of the three ways to name the media only the path is set, so the expected source object has
  // that one key.
  MediaEditSourceBody source{std::nullopt, QStringLiteral("/tmp/a.wav"), std::nullopt};
  std::vector<BodyCase> cases = {
      {"save prefs without consent",
       "PUT",
       "/dev/llm/config",
       prefs,
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) {
         // The absent consent leaves out its key altogether, while the empty API key is still sent
         // as "" next to clear_api_key.
         return c.saveTextaiPrefs(b, QString(), QStringLiteral("https://x"), QStringLiteral("m"),
                                  QStringLiteral("external"), QStringLiteral("openai"),
                                  QStringLiteral("v"), true, std::nullopt);
       }),
       {{"api_key", ""},
        {"clear_api_key", true},
        {"base_url", "https://x"},
        {"model_id", "m"},
        {"llm_provider", "external"},
        {"external_provider", "openai"},
        {"onboard_textai_variant", "v"}}},
      {"save prefs with consent false",
       "PUT",
       "/dev/llm/config",
       prefs,
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) {
         // Consent that is set to false is an answer and must be sent. Only the key and the
         // consent carry a value here; the empty strings still go out under their keys.
         return c.saveTextaiPrefs(b, QStringLiteral("k"), QString(), QString(), QString(),
                                  QString(), QString(), false, false);
       }),
       {{"api_key", "k"},
        {"clear_api_key", false},
        {"base_url", ""},
        {"model_id", ""},
        {"llm_provider", ""},
        {"external_provider", ""},
        {"onboard_textai_variant", ""},
        {"external_sharing_consent", false}}},
      {"llm test",
       "POST",
       "/dev/llm/test",
       R"({"success":false})",
       call<LLMTestResponse>([](C& c, const QUrl& b) { return c.testLLMConnection(b, QString()); }),
       {{"language", ""}}},
      {"script without language",
       "POST",
       "/v1/text/analyze/speech-script",
       script,
       call<SpeechScriptAnalysisResponse>([](C& c, const QUrl& b) {
         // A language made only of blanks counts as none and its key is left out. The empty text
         // is still sent, so an empty script does not stop the request.
         return c.analyzeSpeechScript(b, QString(), QStringLiteral(" \n"));
       }),
       {{"text", ""}}},
      {"script with padded language",
       "POST",
       "/v1/text/analyze/speech-script",
       script,
       call<SpeechScriptAnalysisResponse>([](C& c, const QUrl& b) {
         // A language that is not blank goes out untouched: " en" keeps its leading blank, just as
         // the text keeps its padding.
         return c.analyzeSpeechScript(b, QStringLiteral(" Hi "), QStringLiteral(" en"));
       }),
       {{"text", " Hi "}, {"language", " en"}}},
      {"transcript edits without units",
       "POST",
       "/v1/text/analyze/transcript-edits",
       suggestions,
       call<TranscriptEditSuggestionResponse>([](C& c, const QUrl& b) {
         // With no timing units at all, the segments are sent a second time under timing_units.
         return c.analyzeTranscriptEdits(b, sampleTranscript(false));
       }),
       {{"text", "hello world"},
        {"duration_seconds", 2.5},
        {"segments", segments},
        {"timing_units", segments}}},
      {"transcript edits with empty units",
       "POST",
       "/v1/text/analyze/transcript-edits",
       suggestions,
       call<TranscriptEditSuggestionResponse>([](C& c, const QUrl& b) {
         // Here the list of units exists but is empty, so it is sent as an empty array and the
         // segments do not take its place. Language and granularity appear in the body because
         // this case sets them.
         TranscriptResult t = sampleTranscript(false, true);
         t.language = QStringLiteral("en");
         t.timestampGranularity = QStringLiteral("word");
         return c.analyzeTranscriptEdits(b, t);
       }),
       {{"text", "hello world"},
        {"language", "en"},
        {"duration_seconds", 2.5},
        {"timestamp_granularity", "word"},
        {"segments", segments},
        {"timing_units", json::array()}}},
      {"silence",
       "POST",
       "/v1/audio/analyze/silence",
       suggestions,
       call<TranscriptEditSuggestionResponse>([source](C& c, const QUrl& b) {
         // The values are positional: threshold -40, shortest silence 300, padding 50, frame 20.
         // All four differ, so a reordered member would show up under the wrong key. The empty
         // second member leaves no key.
         return c.analyzeTranscriptSilence(b, {source, std::nullopt, -40.0, 300, 50, 20});
       }),
       {{"source_media", {{"path", "/tmp/a.wav"}}},
        {"threshold_db", -40.0},
        {"minimum_duration_ms", 300},
        {"padding_ms", 50},
        {"frame_duration_ms", 20}}},
      {"speech activity",
       "POST",
       "/v1/audio/analyze/speech-activity",
       activity,
       call<AudioSpeechActivityAnalysisResponse>([](C& c, const QUrl& b) {
         // This body nests a whole transcript, whose keys are duration and model rather than
         // duration_seconds. The five numbers stand for threshold, frame, padding, shortest speech
         // and shortest gap, in that order.
         AudioSpeechActivityAnalysisRequestBody body{
             {QStringLiteral("art_1"), std::nullopt, std::nullopt},
             MediaEditTranscriptBody::from(sampleTranscript(true)),
             -35.5,
             30,
             10,
             200,
             100};
         return c.analyzeTranscriptSpeechActivity(b, body);
       }),
       {{"source_media", {{"artifact_id", "art_1"}}},
        {"transcript",
         {{"text", "hello world"},
          {"duration", 2.5},
          {"model", "qwen3-asr"},
          {"segments", json::array({{{"id", 1},
                                     {"start", 0.0},
                                     {"end", 1.0},
                                     {"text", "hello"},
                                     {"speaker", "A"},
                                     {"confidence", 0.9},
                                     {"timing_origin", "model"}},
                                    {{"id", 2}, {"start", 1.0}, {"end", 2.5}, {"text", "world"}}})},
          {"timing_units",
           json::array({{{"id", 7}, {"start", 0.1}, {"end", 0.4}, {"text", "hel"}}})}}},
        {"threshold_db", -35.5},
        {"frame_duration_ms", 30},
        {"padding_ms", 10},
        {"minimum_speech_ms", 200},
        {"minimum_gap_ms", 100}}},
      {"voice name",
       "POST",
       "/v1/text/suggest/voice-name",
       names,
       call<VoiceNameSuggestionResponse>([](C& c, const QUrl& b) {
         // Only the instructions are set. The other members still go out as an empty string or
         // empty arrays, so the engine sees all four keys in each request.
         VoiceNameSuggestionRequest r;
         r.instructions = QStringLiteral("warm");
         return c.suggestVoiceName(b, r);
       }),
       {{"instructions", "warm"},
        {"sample_text", ""},
        {"style_tags", json::array()},
        {"excluded_names", json::array()}}},
      {"apply edits",
       "POST",
       "/v1/jobs/media/apply-edits",
       job,
       call<JobResponse>([source](C& c, const QUrl& b) {
         MediaApplyEditsBody body;
         body.sourceMedia = source;
         // Positional again. The three empty optionals leave no keys, while the empty ID lists and
         // the zero paddings are written out.
         body.operations = {{std::nullopt,
                             QStringLiteral("remove"),
                             QStringLiteral("transcript_unit_selection"),
                             1.0,
                             2.0,
                             std::nullopt,
                             {},
                             {},
                             0,
                             0,
                             std::nullopt}};
         // The body's output was never set, so the expected mode "accurate" and include_subtitles
         // false come from the defaults of the body type. A change to those defaults breaks this
         // case.
         return c.submitMediaApplyEditsJob(b, body);
       }),
       {{"source_media", {{"path", "/tmp/a.wav"}}},
        {"operations", json::array({{{"kind", "remove"},
                                     {"source", "transcript_unit_selection"},
                                     {"start", 1.0},
                                     {"end", 2.0},
                                     {"unit_ids", json::array()},
                                     {"segment_ids", json::array()},
                                     {"padding_before_ms", 0},
                                     {"padding_after_ms", 0}}})},
        {"output", {{"mode", "accurate"}, {"include_subtitles", false}}}}},
      {"repair",
       "POST",
       "/v1/jobs/media/repair-synthesis",
       job,
       call<JobResponse>([source](C& c, const QUrl& b) {
         MediaRepairSynthesisBody body;
         body.sourceMedia = source;
         body.windowStart = 1.0;
         body.windowEnd = 2.0;
         body.targetText = QStringLiteral("fixed");
         body.model = QStringLiteral("qwen3-tts");
         body.voice = QStringLiteral("default");
         // The three flags are spacing, abbreviations and reference numbers, in that order. All
         // are written, including the false ones.
         body.textCleanup = SpeechTextCleanupBody{true, false, false};
         // Speed 1.0 and persist_artifact false are not set above. They are defaults that are sent
         // explicitly instead of being left to the engine.
         return c.submitMediaRepairSynthesisJob(b, body);
       }),
       {{"source_media", {{"path", "/tmp/a.wav"}}},
        {"window_start", 1.0},
        {"window_end", 2.0},
        {"target_text", "fixed"},
        {"model", "qwen3-tts"},
        {"voice", "default"},
        {"speed", 1.0},
        {"text_cleanup",
         {{"normalize_spacing", true},
          {"fix_abbreviations", false},
          {"strip_reference_numbers", false}}},
        {"persist_artifact", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeEngine engine;
    engine.answer(c.method, c.path, test::CannedAnswer(200, c.answer));
    // Stops at an exception, because then no request may have been recorded and the checks below
    // would have nothing to read.
    ASSERT_NO_THROW(c.run(client_, engine.baseURL()));
    auto requests = engine.requestsTo(c.path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("X-Ondara-Caller"), "Ondara App");
    // Parsed before comparing, so the test fixes the content of the body and leaves its layout to
    // the encoder.
    EXPECT_EQ(json::parse(requests[0].body), c.body);
  }
}

// The code and message are the ones an operation supplies itself when the engine's answer holds no
// error it can read.
struct FailureCase {
  const char* name;
  const char* method;
  const char* path;
  Call run;
  const char* code;
  const char* message;
};

// Runs each operation against two failing engines. A plain text answer must give the operation's
// own code and message; a JSON answer with an error object must give the engine's. Defaulted
// request bodies will do, because the answer is an error whatever was sent.
TEST_F(HistoryClientTest, ErrorAnswersMapToEnvelopeOrFallback) {
  using C = URLSessionSidecarHTTPClient;
  std::vector<FailureCase> cases = {
      {"audits", "GET", "/v1/audit/requests", call<RequestAuditPage>([](C& c, const QUrl& b) {
         return c.fetchRequestAudits(b, 1, {}, {}, {}, {}, false, {}, false);
       }),
       "request_audit_failed", "Ondara could not load request audit history."},
      {"callers", "GET", "/v1/audit/callers", call<QList<QString>>([](C& c, const QUrl& b) {
         return c.fetchRequestAuditCallers(b, {}, false);
       }),
       "request_audit_callers_failed", "Ondara could not load request audit callers."},
      {"summary", "GET", "/v1/audit/summary", call<RequestAuditSummary>([](C& c, const QUrl& b) {
         return c.fetchRequestAuditSummary(b, {}, {}, {}, false, {}, false);
       }),
       "request_audit_summary_failed", "Ondara could not load request audit summary."},
      {"speech history", "GET", "/v1/history/speech_generations",
       call<SpeechHistoryPage>(
           [](C& c, const QUrl& b) { return c.fetchSpeechHistory(b, 1, qint64(0), {}); }),
       "speech_history_failed", "Ondara could not load speech history."},
      {"transcription history", "GET", "/v1/history/transcription",
       call<TranscriptionHistoryPage>(
           [](C& c, const QUrl& b) { return c.fetchTranscriptionHistory(b, 1, 0); }),
       "transcription_history_failed", "Ondara could not load transcription history."},
      {"persist", "POST", "/v1/history/speech_generations",
       call<std::optional<SpeechHistoryEntry>>([](C& c, const QUrl& b) {
         // A result with no items and no artifacts is enough to get the request sent.
         return c.persistSpeechSegmentsHistory(
             b, SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {}));
       }),
       "speech_history_persist_failed", "Ondara could not persist this speech generation."},
      {"voice swap history", "GET", "/v1/history/voice_swap",
       call<QList<VoiceSwapHistoryEntry>>(
           [](C& c, const QUrl& b) { return c.fetchVoiceSwapHistory(b); }),
       "voice_swap_history_failed", "Ondara could not load voice conversion history."},
      {"delete", "DELETE", "/v1/history/voice_swap/j", call<void>([](C& c, const QUrl& b) {
         return c.deleteHistoryEntry(b, QStringLiteral("voice_swap"), QStringLiteral("j"));
       }),
       "history_delete_failed", "Ondara could not delete this history item."},
      {"clear", "DELETE", "/v1/history/voice_swap", call<void>([](C& c, const QUrl& b) {
         return c.clearHistory(b, QStringLiteral("voice_swap"));
       }),
       "history_clear_failed", "Ondara could not clear this history section."},
      {"prefs fetch", "GET", "/dev/llm/config",
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) { return c.fetchTextaiPrefs(b, false); }),
       "textai_prefs_fetch_failed", "Failed to fetch LLM config."},
      {"prefs save", "PUT", "/dev/llm/config", call<TextAIPrefsResponse>([](C& c, const QUrl& b) {
         return c.saveTextaiPrefs(b, {}, {}, {}, {}, {}, {}, false, std::nullopt);
       }),
       "textai_prefs_save_failed", "Failed to save LLM config."},
      {"llm test", "POST", "/dev/llm/test", call<LLMTestResponse>([](C& c, const QUrl& b) {
         return c.testLLMConnection(b, QStringLiteral("en"));
       }),
       "llm_test_failed", "LLM connection test failed."},
      {"script", "POST", "/v1/text/analyze/speech-script",
       call<SpeechScriptAnalysisResponse>(
           [](C& c, const QUrl& b) { return c.analyzeSpeechScript(b, QStringLiteral("x"), {}); }),
       "speech_script_analysis_failed", "Text AI could not analyze this script."},
      {"edits", "POST", "/v1/text/analyze/transcript-edits",
       call<TranscriptEditSuggestionResponse>(
           [](C& c, const QUrl& b) { return c.analyzeTranscriptEdits(b, TranscriptResult{}); }),
       "transcript_edit_analysis_failed", "Text AI could not analyze transcript edits."},
      {"silence", "POST", "/v1/audio/analyze/silence",
       call<TranscriptEditSuggestionResponse>([](C& c, const QUrl& b) {
         return c.analyzeTranscriptSilence(b, AudioSilenceAnalysisRequestBody{});
       }),
       "transcript_silence_analysis_failed", "Ondara could not analyze silence candidates."},
      {"activity", "POST", "/v1/audio/analyze/speech-activity",
       call<AudioSpeechActivityAnalysisResponse>([](C& c, const QUrl& b) {
         return c.analyzeTranscriptSpeechActivity(b, AudioSpeechActivityAnalysisRequestBody{});
       }),
       "transcript_speech_activity_analysis_failed", "Ondara could not analyze speech activity."},
      {"voice name", "POST", "/v1/text/suggest/voice-name",
       call<VoiceNameSuggestionResponse>(
           [](C& c, const QUrl& b) { return c.suggestVoiceName(b, VoiceNameSuggestionRequest{}); }),
       "voice_name_suggestion_failed", "Text AI could not suggest a voice name."},
      {"apply edits", "POST", "/v1/jobs/media/apply-edits",
       call<JobResponse>([](C& c, const QUrl& b) {
         return c.submitMediaApplyEditsJob(b, MediaApplyEditsBody{});
       }),
       "media_apply_edits_failed", "Ondara could not apply transcript edits to media."},
      {"repair", "POST", "/v1/jobs/media/repair-synthesis",
       call<JobResponse>([](C& c, const QUrl& b) {
         return c.submitMediaRepairSynthesisJob(b, MediaRepairSynthesisBody{});
       }),
       "media_repair_synthesis_failed", "Ondara could not repair the clip by synthesis."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeEngine plain;
    // The body is not JSON, so only the status and the header can be used. The request ID has to
    // come from the header, which is what ties this error to the engine's own records.
    plain.answer(c.method, c.path,
                 test::CannedAnswer(500, "boom", "text/plain", {{"X-Request-ID", "req_plain"}}));
    auto fallback = userErrorOf([&] { c.run(client_, plain.baseURL()); });
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->code.toStdString(), c.code);
    EXPECT_EQ(fallback->message.toStdString(), c.message);
    // One suggestion serves all operations in the table, unlike the code and the message, which
    // are set for each.
    EXPECT_EQ(fallback->suggestion, QStringLiteral("Check that the vezuv evezir is running."));
    EXPECT_EQ(fallback->requestID, QStringLiteral("req_plain"));

    test::FakeEngine structured;
    // A different status as well as a different body: the error object counts with 409 just as the
    // fallback does with 500. The two raw strings join into one JSON document.
    structured.answer(
        c.method, c.path,
        test::CannedAnswer(409,
                           R"({"error":{"code":"entry_busy","message":"Still running.",)"
                           R"("suggestion":"Wait."}})",
                           "application/json", {{"X-Request-ID", "req_env"}}));
    auto envelope = userErrorOf([&] { c.run(client_, structured.baseURL()); });
    ASSERT_TRUE(envelope);
    // None of the operation's own texts may remain once the engine has given its code, message and
    // suggestion.
    EXPECT_EQ(envelope->code, QStringLiteral("entry_busy"));
    EXPECT_EQ(envelope->message, QStringLiteral("Still running."));
    EXPECT_EQ(envelope->suggestion, QStringLiteral("Wait."));
  }
}

// A base URL that gives no valid request URL fails before anything is sent.
TEST_F(HistoryClientTest, AnUnbuildableURLFailsWithItsOwnMessage) {
  using C = URLSessionSidecarHTTPClient;
  // An authority with a relative path stays invalid whatever path is appended.
  QUrl broken;
  broken.setScheme(QStringLiteral("http"));
  broken.setHost(QStringLiteral("127.0.0.1"));
  broken.setPath(QStringLiteral("relative"));
  // Guards the premise. If Qt ever accepted this URL, the calls below would fail for another
  // reason and their messages would say little about the cause.
  ASSERT_FALSE(broken.isValid());
  const char* restartApp = "Restart the app and try again.";
  // Code, message and suggestion are stored for each case because they differ: most operations ask
  // to restart the app, while the last two have their own advice, and the capabilities call also
  // has its own code.
  const struct {
    const char* name;
    Call run;
    const char* code;
    const char* message;
    const char* suggestion;
  } cases[] = {
      {"audits", call<RequestAuditPage>([](C& c, const QUrl& b) {
         return c.fetchRequestAudits(b, 50, {}, {}, {}, {}, false, {}, false);
       }),
       "invalid_url", "Ondara could not build the request audit URL.", restartApp},
      {"callers", call<QList<QString>>([](C& c, const QUrl& b) {
         return c.fetchRequestAuditCallers(b, {}, false);
       }),
       "invalid_url", "Ondara could not build the request audit callers URL.", restartApp},
      {"summary", call<RequestAuditSummary>([](C& c, const QUrl& b) {
         return c.fetchRequestAuditSummary(b, {}, {}, {}, false, {}, false);
       }),
       "invalid_url", "Ondara could not build the request audit summary URL.", restartApp},
      {"speech by cursor", call<SpeechHistoryPage>([](C& c, const QUrl& b) {
         // The typed empty optional selects the cursor overload and qint64{0} in the next case the
         // offset one. Both build their URL separately but must report the same message.
         return c.fetchSpeechHistory(b, 10, std::optional<QString>(), std::nullopt);
       }),
       "invalid_url", "Ondara could not build the speech history URL.", restartApp},
      {"speech by offset", call<SpeechHistoryPage>([](C& c, const QUrl& b) {
         return c.fetchSpeechHistory(b, 10, qint64{0}, std::nullopt);
       }),
       "invalid_url", "Ondara could not build the speech history URL.", restartApp},
      {"transcription", call<TranscriptionHistoryPage>([](C& c, const QUrl& b) {
         return c.fetchTranscriptionHistory(b, 10, 0);
       }),
       "invalid_url", "Ondara could not build the transcription history URL.", restartApp},
      {"voice conversion", call<QList<VoiceSwapHistoryEntry>>([](C& c, const QUrl& b) {
         return c.fetchVoiceSwapHistory(b);
       }),
       "invalid_url", "Ondara could not build the voice conversion history URL.", restartApp},
      {"prefs fetch",
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) { return c.fetchTextaiPrefs(b, false); }),
       "invalid_url", "Could not build the LLM config URL.",
       "Restart the vezuv evezir and try again."},
      {"capabilities",
       call<AgentCapabilitiesSnapshot>([](C& c, const QUrl& b) { return c.fetchCapabilities(b); }),
       "invalid_request", "Could not build agent manifest URL.",
       "Check the local service base URL."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = userErrorOf([&] { c.run(client_, broken); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code.toStdString(), c.code);
    EXPECT_EQ(error->message.toStdString(), c.message);
    EXPECT_EQ(error->suggestion, QString::fromLatin1(c.suggestion));
    // A request ID can only come with an answer, and here there was none.
    EXPECT_FALSE(error->requestID);
  }
}

// A success status is not enough: the body must have the expected shape, or the decoder's own
// error reaches the caller unchanged instead of becoming a user error. The 204 case shows that
// even a mutation needs a JSON document, since an empty body is not one.
TEST_F(HistoryClientTest, UndecodableSuccessAnswersFailWithTheDecoderError) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    int status;
    const char* body;
    std::function<void(URLSessionSidecarHTTPClient&, const QUrl&)> run;
  };
  using C = URLSessionSidecarHTTPClient;
  std::vector<Case> cases = {
      {"audit page without data", "GET", "/v1/audit/requests", 200, "{}",
       call<RequestAuditPage>([](C& c, const QUrl& b) {
         // An empty object has no data array. The array is required, so its absence is not read as
         // an empty page.
         return c.fetchRequestAudits(b, 1, {}, {}, {}, {}, false, {}, false);
       })},
      {"fractional status code", "GET", "/v1/audit/requests", 200,
       R"({"data":[{"request_id":"r","method":"GET","path":"/","status_code":200.5,
           "duration_ms":1,"started_at":"s","completed_at":"c"}]})",
       call<RequestAuditPage>([](C& c, const QUrl& b) {
         // 200.5 is a number but not a whole one. It must be refused, not rounded or cut to 200.
         return c.fetchRequestAudits(b, 1, {}, {}, {}, {}, false, {}, false);
       })},
      {"summary missing a count", "GET", "/v1/audit/summary", 200,
       R"({"request_count":1,"failure_count":0,"artifact_count":2})",
       call<RequestAuditSummary>([](C& c, const QUrl& b) {
         // Three of the four counts are there; caller_count is not, and it gets no default of
         // zero.
         return c.fetchRequestAuditSummary(b, {}, {}, {}, false, {}, false);
       })},
      {"mutation with no body", "DELETE", "/v1/history/transcription", 204, "",
       call<void>(
           [](C& c, const QUrl& b) { return c.clearHistory(b, QStringLiteral("transcription")); })},
      {"persisted entry with an empty body", "POST", "/v1/history/speech_generations", 200, "",
       call<std::optional<SpeechHistoryEntry>>([](C& c, const QUrl& b) {
         // An empty body is an error here. An entry that decodes but has no audio path is a
         // different matter and gives an empty result, as a later test shows.
         return c.persistSpeechSegmentsHistory(
             b, SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {}));
       })},
      {"transcription entry without id", "GET", "/v1/history/transcription", 200,
       R"({"data":[{"artifact":{"path":"/a"}}]})",
       call<TranscriptionHistoryPage>(
           [](C& c, const QUrl& b) { return c.fetchTranscriptionHistory(b, 1, 0); })},
      {"configured as a boolean", "GET", "/dev/llm/config", 200,
       R"({"api_key":"","base_url":"","model_id":"","configured":true})",
       call<TextAIPrefsResponse>([](C& c, const QUrl& b) { return c.fetchTextaiPrefs(b, false); })},
      {"span without unit ids", "POST", "/v1/audio/analyze/silence", 200,
       R"({"schema_version":"v","source":"s","suggestions":[{"id":"1","kind":"silence",
           "action":"remove","start":0,"end":1,"text":"","reason":"r",
           "candidate_spans":[{"start":0,"end":1,"text":""}]}]})",
       call<TranscriptEditSuggestionResponse>([](C& c, const QUrl& b) {
         // The fault sits two levels down, in a span without unit_ids. One bad nested record fails
         // the whole answer; the suggestion is not skipped.
         return c.analyzeTranscriptSilence(b, AudioSilenceAnalysisRequestBody{});
       })},
      {"job with unknown status", "POST", "/v1/jobs/media/apply-edits", 200,
       R"({"id":"j","task":"t","status":"cancelled","progress":0})",
       call<JobResponse>([](C& c, const QUrl& b) {
         // A status outside the known set is refused instead of being mapped to a near one.
         return c.submitMediaApplyEditsJob(b, MediaApplyEditsBody{});
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeEngine engine;
    engine.answer(c.method, c.path, test::CannedAnswer(c.status, c.body));
    // Looks for the exact exception type, so a failure wrapped in another error would not pass.
    EXPECT_THROW(c.run(client_, engine.baseURL()), codec::DecodeError);
  }
}

// The counterpart to the empty body above: the content of the answer is ignored, but it has to be
// JSON. A string, null, an object and an array all do.
TEST_F(HistoryClientTest, MutationsAcceptAnyJSONDocument) {
  for (const char* document : {"\"ok\"", "null", "{}", "[1]"}) {
    SCOPED_TRACE(document);
    // The same route is answered anew in each round, and the call that follows gets the latest
    // document.
    engine_.answer("DELETE", "/v1/history/transcription", test::CannedAnswer(200, document));
    EXPECT_NO_THROW(
        test::runTask(client_.clearHistory(engine_.baseURL(), QStringLiteral("transcription"))));
  }
}

// Fixes how a JSON value becomes one line of text. Whole numbers lose their fraction, and negative
// zero loses its sign. Lists and objects are joined with ", ", and object keys are sorted. Nesting
// adds no brackets, so {"z":{"y":[1,2.5]},"a":"x"} reads "a: x, z: y: 1, 2.5". Empty lists and
// objects give empty text, while null gives the word null.
TEST(AuditSummaryText, RendersValuesForDisplay) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {"\"alto\"", "alto"},
      {"3.0", "3"},
      {"-0.0", "0"},
      {"2.5", "2.5"},
      {"0.1", "0.1"},
      {"42", "42"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"[]", ""},
      {"{}", ""},
      {R"(["alto","bass"])", "alto, bass"},
      {R"({"b":true,"a":null})", "a: null, b: true"},
      {R"({"z":{"y":[1,2.5]},"a":"x"})", "a: x, z: y: 1, 2.5"},
      // Code point order: U+FF21 before U+1F600 (UTF-16 units would put the emoji first).
      {"{\"\U0001F600\":1,\"\uFF21\":2}", "\uFF21: 2, \U0001F600: 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auditSummaryText(json::parse(c.json)).toStdString(), c.text) << c.json;
  }
  // 1e20 is whole but too large for a 64-bit integer, so it tests the path where a plain
  // conversion would overflow. Only the presence of some text is required, not its form.
  EXPECT_FALSE(auditSummaryText(json::parse("1e20")).isEmpty());
}

// The first entry has just the required members and the second adds the optional ones, so one page
// shows both defaults and mapping. has_more is null, which must read as false just as if it were
// absent.
TEST_F(HistoryClientTest, AuditPageMapsEntriesInOrderWithDefaults) {
  engine_.answer("GET", "/v1/audit/requests",
                 test::CannedAnswer(200, std::string(R"({"has_more":null,"data":[)") + kAuditEntry +
                                             R"(,{"request_id":"req_0","method":"GET","path":"/x",
        "status_code":404,"duration_ms":1,"started_at":"s2","completed_at":"c2",
        "caller":"Ondara App","input_summary":{"speed":1.0,"voices":["alto","bass"],
        "options":{"b":true,"a":null}},"output_artifact_ids":["art_1"]}]})"));
  RequestAuditPage page = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 2, {}, {}, {}, {}, false, {}, false));
  EXPECT_FALSE(page.hasMore);
  EXPECT_FALSE(page.nextCursor);
  ASSERT_EQ(page.entries.size(), 2);
  EXPECT_EQ(page.entries[0].id, QStringLiteral("req_1"));
  EXPECT_EQ(page.entries[0].durationMs, 12.5);
  EXPECT_TRUE(page.entries[0].inputSummary.isEmpty());
  EXPECT_TRUE(page.entries[0].outputArtifactIDs.isEmpty());
  const RequestAuditEntry& second = page.entries[1];
  // The entry's identity is its request ID; the wire has no separate id member.
  EXPECT_EQ(second.id, second.requestID);
  EXPECT_EQ(second.statusCode, 404);
  EXPECT_EQ(second.caller, QStringLiteral("Ondara App"));
  // The values of input_summary are turned into display text while the entry is mapped: 1.0
  // becomes "1", the list becomes "alto, bass", and the options come out in key order. Both sides
  // are maps, so the order of the keys plays no part in the comparison.
  QMap<QString, QString> summary{{QStringLiteral("speed"), QStringLiteral("1")},
                                 {QStringLiteral("voices"), QStringLiteral("alto, bass")},
                                 {QStringLiteral("options"), QStringLiteral("a: null, b: true")}};
  EXPECT_EQ(second.inputSummary, summary);
  EXPECT_EQ(second.outputArtifactIDs, QList<QString>{QStringLiteral("art_1")});

  // A second answer for the same route shows the paging members when they are set. The page may be
  // empty and still announce more.
  engine_.answer("GET", "/v1/audit/requests",
                 test::CannedAnswer(200, R"({"data":[],"has_more":true,"next_cursor":"n2"})"));
  page = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 2, {}, {}, {}, {}, false, {}, false));
  EXPECT_TRUE(page.hasMore);
  EXPECT_EQ(page.nextCursor, QStringLiteral("n2"));
}

// The callers contain "b" twice and out of order, so sorting or removing duplicates on the way
// would be noticed.
TEST_F(HistoryClientTest, AuditCallersAndSummaryComeBackUnchanged) {
  engine_.answer("GET", "/v1/audit/callers", test::CannedAnswer(200, R"({"data":["b","a","b"]})"));
  engine_.answer("GET", "/v1/audit/summary",
                 test::CannedAnswer(200, R"({"request_count":9,"failure_count":2,)"
                                         R"("artifact_count":5,"caller_count":3})"));
  QList<QString> callers =
      test::runTask(client_.fetchRequestAuditCallers(engine_.baseURL(), {}, false));
  EXPECT_EQ(callers,
            (QList<QString>{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}));
  RequestAuditSummary summary = test::runTask(
      client_.fetchRequestAuditSummary(engine_.baseURL(), {}, {}, {}, false, {}, false));
  // The four counts are given in the order requests, failures, artifacts, callers. They all
  // differ, so two swapped members cannot cancel out.
  EXPECT_EQ(summary, (RequestAuditSummary{9, 2, 5, 3}));
}

// A cancel aborts an audit read waiting on a silent engine and ends it as cancelled.
TEST_F(HistoryClientTest, ACancelEndsAPendingAuditRead) {
  using C = URLSessionSidecarHTTPClient;
  // Holds a coroutine that starts one audit read. URL and token are taken by value, because the
  // coroutine is suspended after the call returns and must own what it uses later. The client may
  // be a reference, since the fixture outlives the task. The lambdas capture nothing, so no
  // capture can go out of scope under a suspended task either.
  struct CancelCase {
    const char* name;
    std::function<QCoro::Task<void>(C&, QUrl, CancelToken)> start;
  };
  const std::vector<CancelCase> cases = {
      {"page",
       [](C& c, QUrl b, CancelToken cancel) -> QCoro::Task<void> {
         // Awaits the page and drops it, so that reads with different results fit one signature.
         co_await c.fetchRequestAudits(b, 1, {}, {}, {}, {}, false, {}, false, cancel);
       }},
      {"summary",
       [](C& c, QUrl b, CancelToken cancel) -> QCoro::Task<void> {
         co_await c.fetchRequestAuditSummary(b, {}, {}, {}, false, {}, false, cancel);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SilentServer silent;
    // The token is const and handed over as a copy, yet cancelling this one reaches the pending
    // read: the copies act on shared state.
    const CancelToken cancel;
    // A QCoro task begins to run when it is called, so the request is already under way before
    // anything awaits the task.
    auto pending = c.start(client_, silent.baseURL(), cancel);
    // Makes sure the request has reached the server. Without this wait the cancel could come
    // before there was a connection, and the test would cover a different path.
    ASSERT_TRUE(test::waitForConnection(silent));
    cancel.cancel();
    // The server never answers, so only the cancel can end this task. It must end with
    // TaskCancelled, not with an ordinary user error.
    EXPECT_THROW(test::runTask(std::move(pending)), TaskCancelled);
  }
}

// An entry is dated by updated_at and, failing that, by created_at. A was created last, on the
// 9th, but updated on the 2nd, so it sorts behind B and E. "gone" has an artifact without a path
// and "none" has no artifact; both are dropped.
TEST_F(HistoryClientTest, SpeechHistorySortsNewestFirstAndDropsEntriesWithoutAudio) {
  engine_.answer("GET", "/v1/history/speech_generations",
                 test::CannedAnswer(200, R"({"total":9,"next_cursor":"n","data":[
      {"id":"A","updated_at":"2025-03-02T08:00:00.000Z","created_at":"2025-03-09T08:00:00.000Z",
       "artifact":{"path":"/a.wav"}},
      {"id":"gone","artifact":{"id":"x"}},
      {"id":"C","updated_at":"2025-03-04T08:00:00Z","artifact":{"path":"/c.wav"}},
      {"id":"B","created_at":"2025-03-03T08:00:00.000Z","artifact":{"path":"/b.wav"}},
      {"id":"D","artifact":{"path":"/d.wav"}},
      {"id":"none"},
      {"id":"E","created_at":"2025-03-03T09:00:00.000+01:00","artifact":{"path":"/e.wav"}}]})"));
  SpeechHistoryPage page =
      test::runTask(client_.fetchSpeechHistory(engine_.baseURL(), 20, std::nullopt, std::nullopt));
  QStringList order;
  for (const auto& entry : page.entries) order.append(entry.id);
  // C's time has no fraction and still counts; E is 08:00Z like B and keeps its place after B;
  // D has no date.
  EXPECT_EQ(order.join(','), QStringLiteral("C,B,E,A,D"));
  // The total is the engine's figure and is not recounted: it stays 9 although seven entries came
  // and five were kept.
  EXPECT_EQ(page.total, 9);
  EXPECT_FALSE(page.offset);
  // has_more is not in the answer, so it stays false even though a cursor is given. One is not
  // derived from the other.
  EXPECT_FALSE(page.hasMore);
  EXPECT_EQ(page.nextCursor, QStringLiteral("n"));
}

// Calls the mapping directly on decoded documents, with no engine involved. It covers the defaults
// for text, model, voice and speed, and the rule for when an entry also gets a segment result.
TEST(SpeechHistoryMapping, FillsDefaultsAndRebuildsSegments) {
  auto decode = [](const char* text) {
    return codec::decodeDocument<SpeechHistoryResponse>(QByteArray(text));
  };
  // An ID and an artifact path are enough for an entry. The artifact's size is read from the key
  // "size".
  auto bare = makeSpeechHistoryEntry(decode(R"({"id":"j","artifact":{"path":"/a.wav","size":3}})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->historyTaskName, QStringLiteral("speech_generation"));
  EXPECT_EQ(bare->inputText, QString());
  EXPECT_EQ(bare->modelID, QStringLiteral("qwen3-tts"));
  EXPECT_EQ(bare->voiceID, QStringLiteral("default"));
  EXPECT_EQ(bare->voiceDisplayName, QStringLiteral("Voice"));
  EXPECT_EQ(bare->speed, 1.0);
  EXPECT_EQ(bare->artifact.sizeBytes, 3);
  EXPECT_FALSE(bare->speechSegments);

  // The voice's display name falls back to its ID, and to "Voice" only when there is no ID either.
  // An items_total of 1 does not make the entry a segmented one.
  auto voiced = makeSpeechHistoryEntry(
      decode(R"({"id":"j","voice_id":"alto","artifact":{"path":"/a.wav"},"items_total":1})"));
  ASSERT_TRUE(voiced);
  EXPECT_EQ(voiced->voiceDisplayName, QStringLiteral("alto"));
  EXPECT_FALSE(voiced->speechSegments);

  // The counts are taken as reported, not worked out from the items: the total is 3 with two items
  // listed, and itemsFailed stays 0 although s2 failed, because the answer has no items_failed.
  auto segmented = makeSpeechHistoryEntry(decode(R"({"id":"j","request_id":"r",
      "artifact":{"path":"/a.wav"},"items_total":3,"items_completed":2,
      "items":[{"id":"s1","status":"completed","metadata":{"n":1}},
               {"id":"s2","status":"failed","error":{"code":"c","message":"m"}}]})"));
  // Both levels are optional and the next line dereferences both, so the test must stop here if
  // either is empty.
  ASSERT_TRUE(segmented && segmented->speechSegments);
  const SpeechSegmentResult& segments = *segmented->speechSegments;
  EXPECT_EQ(segments.jobID, QStringLiteral("j"));
  EXPECT_EQ(segments.requestID, QStringLiteral("r"));
  EXPECT_EQ(segments.itemsTotal, 3);
  EXPECT_EQ(segments.itemsCompleted, 2);
  EXPECT_EQ(segments.itemsFailed, 0);
  ASSERT_EQ(segments.items.size(), 2);
  EXPECT_EQ(segments.items[1].error->code, QStringLiteral("c"));
  // Without a merged artifact the entry's own audio stands in for it.
  ASSERT_TRUE(segments.mergedArtifact);
  EXPECT_EQ(segments.mergedArtifact->path, QStringLiteral("/a.wav"));
  EXPECT_FALSE(segments.manifestArtifact);

  // A single item is ordinary speech, so no segment result is built even though the items list is
  // there.
  auto single = makeSpeechHistoryEntry(decode(R"({"id":"j","artifact":{"path":"/a.wav"},
      "items":[{"id":"s1","status":"completed"}]})"));
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->speechSegments);

  // Two items are enough to make it segmented. With no items_total in the answer, the total is the
  // number of items, which is 2.
  auto counted = makeSpeechHistoryEntry(decode(R"({"id":"j","artifact":{"path":"/a.wav"},
      "items":[{"id":"s1","status":"completed"},{"id":"s2","status":"completed"}]})"));
  ASSERT_TRUE(counted && counted->speechSegments);
  EXPECT_EQ(counted->speechSegments->itemsTotal, 2);
}

// The mapping looks at the disk, so the test needs a real file. It prefers source_media_path if
// that names an existing file, then the path of the source artifact, and otherwise reports the
// source as unavailable.
TEST(TranscriptionHistoryMapping, LocatesTheSourceMedia) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("take.wav"));
  QFile out(file);
  // Opening for writing creates the file. It stays empty, as only its existence matters.
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.close();
  struct Case {
    const char* name;
    json wire;
    // Set only when the media path itself was usable. A fallback to the source artifact fills the
    // URL but leaves this empty.
    std::optional<QString> sourceMediaPath;
    QString sourceURLPath;
    QString displayName;
    bool available;
  };
  const json artifact = {{"path", "/t.json"}};
  // A leading blank and a trailing newline, which have to be trimmed before the file is looked up.
  // The first case then expects the bare path.
  const std::string padded = " " + file.toStdString() + "\n";
  // The engine's display name belongs to the media path. Once the source artifact is used, "Mine"
  // is ignored and the name comes from the artifact's path, such as src.wav. That path is not
  // looked up on disk: /store/src.wav is never created here and still counts as available. A
  // folder does not pass as a source file, although it exists.
  const std::vector<Case> cases = {
      {"padded existing file",
       {{"id", "t"},
        {"artifact", artifact},
        {"source_media_path", padded},
        {"source_display_name", "Mine"},
        {"source_artifact", {{"path", "/store/src.wav"}}}},
       file,
       file,
       QStringLiteral("Mine"),
       true},
      {"existing file without display name",
       {{"id", "t"}, {"artifact", artifact}, {"source_media_path", file.toStdString()}},
       file,
       file,
       QStringLiteral("take.wav"),
       true},
      {"folder falls back to the source artifact",
       {{"id", "t"},
        {"artifact", artifact},
        {"source_media_path", dir.path().toStdString()},
        {"source_display_name", "Mine"},
        {"source_artifact", {{"path", "/store/src.wav"}}}},
       std::nullopt,
       QStringLiteral("/store/src.wav"),
       QStringLiteral("src.wav"),
       true},
      {"missing file falls back to the source artifact",
       {{"id", "t"},
        {"artifact", artifact},
        {"source_media_path", dir.filePath(QStringLiteral("gone.wav")).toStdString()},
        {"source_display_name", "Mine"},
        {"source_artifact", {{"path", "/store/kept.wav"}}}},
       std::nullopt,
       QStringLiteral("/store/kept.wav"),
       QStringLiteral("kept.wav"),
       true},
      {"a source path ending in a slash names its last folder",
       {{"id", "t"},
        {"artifact", artifact},
        {"source_media_path", "/no/such/file.wav"},
        {"source_artifact", {{"path", "/store/take/"}}}},
       std::nullopt,
       QStringLiteral("/store/take/"),
       QStringLiteral("take"),
       true},
      {"nothing to find",
       {{"id", "t"},
        {"artifact", artifact},
        {"source_media_path", "/no/such/file.wav"},
        {"source_artifact", {{"id", "a"}}}},
       std::nullopt,
       QString(),
       QStringLiteral("Unknown Source"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes through text and the decoder, so the table can be written as wire JSON and the optional
    // members are read as they would be from an answer.
    auto entry = makeTranscriptionHistoryEntry(codec::decodeDocument<TranscriptionHistoryResponse>(
        QByteArray::fromStdString(c.wire.dump())));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sourceMediaPath, c.sourceMediaPath);
    // With an empty path fromLocalFile gives an empty URL, so the last case needs no special
    // treatment.
    EXPECT_EQ(entry->sourceMediaURL, QUrl::fromLocalFile(c.sourceURLPath));
    EXPECT_EQ(entry->sourceDisplayName, c.displayName);
    EXPECT_EQ(entry->isSourceAvailable, c.available);
  }
}

// The entries keep the engine's order and are not sorted by date. t0 has no artifact and is
// dropped, while t2 stays although its artifact is an empty object: unlike speech history, a path
// is not required here.
TEST_F(HistoryClientTest, TranscriptionHistoryKeepsOrderAndFillsDefaults) {
  engine_.answer("GET", "/v1/history/transcription",
                 test::CannedAnswer(200, R"({"total":3,"offset":0,"has_more":true,
      "next_cursor":"ignored","data":[
      {"id":"t2","artifact":{},"segments":[{"id":1,"start":0,"end":1,"text":"a"}],
       "edited_media":{"id":"e","manifest_artifact":{"path":"/m.json"}},"has_edit_draft":true},
      {"id":"t0"},
      {"id":"t1","artifact":{"path":"/t.json"},"model_id":"m","text":"x","duration":3.5,
       "edited_media":{"id":"e1","artifact":{"path":"/edited.wav"},"request_id":"r"}}]})"));
  TranscriptionHistoryPage page =
      test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 3, 0));
  ASSERT_EQ(page.entries.size(), 2);
  // Still 3 with two entries kept, because the engine's total is passed on.
  EXPECT_EQ(page.total, 3);
  EXPECT_EQ(page.offset, 0);
  EXPECT_TRUE(page.hasMore);
  const auto& first = page.entries[0];
  EXPECT_EQ(first.id, QStringLiteral("t2"));
  EXPECT_EQ(first.modelID, QStringLiteral("qwen3-asr"));
  EXPECT_EQ(first.text, QString());
  EXPECT_EQ(first.durationSeconds, 0);
  EXPECT_EQ(first.segments.size(), 1);
  // Absent timing units become an empty list; the one segment is not copied into them.
  EXPECT_TRUE(first.timingUnits.isEmpty());
  // The edited media of t2 has only a manifest and no media artifact of its own, so it counts as
  // none. The entry itself is kept.
  EXPECT_FALSE(first.editedMedia);
  EXPECT_TRUE(first.hasEditDraft);
  const auto& second = page.entries[1];
  EXPECT_EQ(second.modelID, QStringLiteral("m"));
  EXPECT_EQ(second.durationSeconds, 3.5);
  EXPECT_FALSE(second.hasEditDraft);
  ASSERT_TRUE(second.editedMedia);
  EXPECT_EQ(second.editedMedia->artifact.path, QStringLiteral("/edited.wav"));
  EXPECT_EQ(second.editedMedia->requestID, QStringLiteral("r"));
}

// Each conversion needs the path of its result and of its source. v2 has a source artifact without
// a path and is dropped, which leaves v1 and v3.
TEST_F(HistoryClientTest, VoiceSwapHistoryKeepsEntriesWithBothAudioFiles) {
  engine_.answer("GET", "/v1/history/voice_swap", test::CannedAnswer(200, R"({"data":[
      {"id":"v1","artifact":{"path":"/out/v1.wav"},"source_artifact":{"path":"/in/take.wav"},
       "source_display_name":"  \n","created_at":"c"},
      {"id":"v2","artifact":{"path":"/out/v2.wav"},"source_artifact":{"id":"no-path"}},
      {"id":"v3","artifact":{"path":"/out/v3.wav"},"source_artifact":{"path":"/in/b.wav"},
       "source_display_name":" Mic ","model_id":"m","transcription_model_id":"t",
       "target_voice_display_name":"Alto","transcript_text":"hi"}]})"));
  QList<VoiceSwapHistoryEntry> entries =
      test::runTask(client_.fetchVoiceSwapHistory(engine_.baseURL()));
  ASSERT_EQ(entries.size(), 2);
  const auto& first = entries[0];
  EXPECT_EQ(first.id, QStringLiteral("v1"));
  // The display name is blank and newline only, so the file name of the source path takes its
  // place. In v3 the name " Mic " is trimmed instead.
  EXPECT_EQ(first.sourceDisplayName, QStringLiteral("take.wav"));
  EXPECT_EQ(first.targetVoiceDisplayName, QStringLiteral("Voice"));
  // v1 names no models, so both the conversion model and the transcription model come from
  // defaults.
  EXPECT_EQ(first.result.speechModelID, QStringLiteral("chatterbox-vc"));
  EXPECT_EQ(first.result.transcriptionModelID, QStringLiteral("qwen3-asr"));
  EXPECT_EQ(first.result.transcriptText, QString());
  // The entry's ID doubles as the job ID of its result.
  EXPECT_EQ(first.result.voiceSwapJobID, QStringLiteral("v1"));
  EXPECT_EQ(first.result.audioURL, QUrl::fromLocalFile(QStringLiteral("/out/v1.wav")));
  EXPECT_EQ(first.result.sourceAudioURL, QUrl::fromLocalFile(QStringLiteral("/in/take.wav")));
  const auto& second = entries[1];
  EXPECT_EQ(second.sourceDisplayName, QStringLiteral("Mic"));
  // The name is held by the entry and again by its result, and both must have the trimmed form.
  EXPECT_EQ(second.result.sourceDisplayName, QStringLiteral("Mic"));
  EXPECT_EQ(second.targetVoiceDisplayName, QStringLiteral("Alto"));
  EXPECT_EQ(second.result.speechModelID, QStringLiteral("m"));
  EXPECT_EQ(second.result.transcriptText, QStringLiteral("hi"));
}

// Builds the segment result for the persisting tests. One item is bare and the other has a
// playback range, an error, an output name, metadata and a request, so the two show what is left
// out and what is written. It also sets values that must not reach the wire, among them the
// manifest artifact and the error's request ID.
SpeechSegmentResult sampleSegments() {
  SpeechSegmentResult result(QStringLiteral("job_9"), {}, 2, 0, 0, {}, {}, {}, {}, {});
  SpeechSegmentResultItem plain(QStringLiteral("s1"), QStringLiteral("completed"), {}, {}, {}, {},
                                {}, {});
  SpeechSegmentResultItem full(
      QStringLiteral("s2"), QStringLiteral("failed"), {}, SpeechSegmentPlaybackRange{1.0, 2.0, 1.0},
      SidecarUserError(QStringLiteral("c"), QStringLiteral("m"), std::nullopt,
                       QStringLiteral("req_x")),
      QStringLiteral("two"), {{QStringLiteral("k"), QStringLiteral("v")}}, {});
  // The constructor takes nineteen positional values. Only the sixth, the input as first given,
  // and the tenth, the speed, are set; the expected body names them original_input and speed.
  SpeechSegmentItemRequestSnapshot request({}, {}, {}, {}, {}, QStringLiteral("first"), {}, {}, {},
                                           1.25, {}, {}, {}, {}, {}, {}, {}, {}, {});
  // Has to come before the item is put into the list, because the list holds a copy and a later
  // change to full would not reach it.
  full.request = request;
  result.items = {plain, full};
  result.manifestArtifact = ArtifactSnapshot{QStringLiteral("man"), QStringLiteral("/m.json"),
                                             std::nullopt,          std::nullopt,
                                             std::nullopt,          std::nullopt,
                                             std::nullopt};
  // 24000 is the one value here that the body leaves out.
  result.mergedArtifact = ArtifactSnapshot{
      QStringLiteral("mrg"), QStringLiteral("/m.wav"), QStringLiteral("audio/wav"), 10, 1.5, 24000,
      QStringLiteral("t")};
  return result;
}

// Checks both directions of the call: the body that is sent and the entry that comes back.
TEST_F(HistoryClientTest, PersistingSegmentsSendsTheResultAndReturnsTheStoredEntry) {
  engine_.answer("POST", "/v1/history/speech_generations",
                 test::CannedAnswer(200, R"({"id":"job_9","artifact":{"path":"/m.wav"},
      "items_total":3,"items":[{"id":"a","status":"completed"},{"id":"b","status":"completed"},
      {"id":"c","status":"completed"}]})"));
  auto entry =
      test::runTask(client_.persistSpeechSegmentsHistory(engine_.baseURL(), sampleSegments()));
  ASSERT_TRUE(entry && entry->speechSegments);
  // Two items were sent and three are in the answer, so the entry must be built from the answer
  // and not from the argument.
  EXPECT_EQ(entry->speechSegments->items.size(), 3);

  test::RecordedRequest sent = only("/v1/history/speech_generations");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Compared as a whole, so it also proves what is absent: the manifest artifact, the error's
  // request ID and the empty optionals. Zero counts and the empty metadata object are sent.
  json expected = {
      {"job_id", "job_9"},
      {"items_total", 2},
      {"items_completed", 0},
      {"items_failed", 0},
      {"items",
       json::array({{{"id", "s1"}, {"status", "completed"}, {"metadata", json::object()}},
                    {{"id", "s2"},
                     {"status", "failed"},
                     {"playback_range",
                      {{"start_seconds", 1.0}, {"end_seconds", 2.0}, {"duration_seconds", 1.0}}},
                     {"error", {{"code", "c"}, {"message", "m"}}},
                     {"output_name", "two"},
                     {"metadata", {{"k", "v"}}},
                     {"request", {{"original_input", "first"}, {"speed", 1.25}}}}})},
      {"merged_artifact",
       {{"id", "mrg"},
        {"path", "/m.wav"},
        {"media_type", "audio/wav"},
        {"size_bytes", 10},
        {"duration_seconds", 1.5},
        {"created_at", "t"}}}};
  EXPECT_EQ(json::parse(sent.body), expected);
}

// Fills in every member of the request with a different value, so that a value under the wrong key
// is noticed. The fractions, such as 0.125 and 0.75, are exact in binary, so they can be compared
// for equality.
TEST_F(HistoryClientTest, PersistedRequestsSendEveryMemberUnderItsKeyAndErrorsTheirSuggestion) {
  engine_.answer("POST", "/v1/history/speech_generations",
                 test::CannedAnswer(200, R"({"id":"job_9","artifact":{"path":"/m.wav"}})"));
  SpeechSegmentResult segments = sampleSegments();
  segments.requestID = QStringLiteral("req_1");
  segments.itemsCompleted = 1;
  segments.itemsFailed = 1;
  segments.executionMode = QStringLiteral("batched");
  segments.executionReason = QStringLiteral("long_text");
  // A reference into the list, so the assignments change the item that will be sent. The sample
  // has set this request on its second item, so there is a value to dereference.
  SpeechSegmentItemRequestSnapshot& request = *segments.items[1].request;
  request.model = QStringLiteral("qwen3-tts");
  request.modelRef = QStringLiteral("ref");
  request.voice = QStringLiteral("alto");
  request.voiceAssetID = QStringLiteral("va_1");
  request.voiceDisplayName = QStringLiteral("Alto");
  request.input = QStringLiteral("in");
  request.processedInput = QStringLiteral("proc");
  request.instructions = QStringLiteral("calm");
  request.language = QStringLiteral("en");
  request.temperature = 0.5;
  request.topP = 0.75;
  request.repetitionPenalty = 1.5;
  request.steps = 12;
  request.cfgScale = 2.5;
  request.pace = 0.25;
  request.exaggeration = 0.125;
  request.textCleanup = SpeechTextCleanupBody{true, false, true};
  segments.items[1].error->suggestion = QStringLiteral("try");
  // Gives the first item an audio artifact of its own, to show below that it is not sent.
  segments.items[0].artifact = ArtifactSnapshot{QStringLiteral("own"), QStringLiteral("/s1.wav"),
                                                std::nullopt,          std::nullopt,
                                                std::nullopt,          std::nullopt,
                                                std::nullopt};
  ASSERT_TRUE(test::runTask(client_.persistSpeechSegmentsHistory(engine_.baseURL(), segments)));

  const json body = json::parse(only("/v1/history/speech_generations").body);
  EXPECT_EQ(body.at("request_id"), "req_1");
  EXPECT_EQ(body.at("items_completed"), 1);
  EXPECT_EQ(body.at("items_failed"), 1);
  EXPECT_EQ(body.at("execution_mode"), "batched");
  EXPECT_EQ(body.at("execution_reason"), "long_text");
  EXPECT_FALSE(body.at("items").at(0).contains("artifact"));
  // original_input and speed are not assigned in this test; they keep the sample's "first" and
  // 1.25. Together with the assigned members they make up the full set of nineteen keys.
  const json expectedRequest = {{"model", "qwen3-tts"},
                                {"model_ref", "ref"},
                                {"voice", "alto"},
                                {"voice_asset_id", "va_1"},
                                {"voice_display_name", "Alto"},
                                {"original_input", "first"},
                                {"input", "in"},
                                {"processed_input", "proc"},
                                {"instructions", "calm"},
                                {"speed", 1.25},
                                {"language", "en"},
                                {"temperature", 0.5},
                                {"top_p", 0.75},
                                {"repetition_penalty", 1.5},
                                {"steps", 12},
                                {"cfg_scale", 2.5},
                                {"pace", 0.25},
                                {"exaggeration", 0.125},
                                {"text_cleanup",
                                 {{"normalize_spacing", true},
                                  {"fix_abbreviations", false},
                                  {"strip_reference_numbers", true}}}};
  EXPECT_EQ(body.at("items").at(1).at("request"), expectedRequest);
  // The suggestion is written once it is set. The error's request ID stays out of the body here
  // too.
  EXPECT_EQ(body.at("items").at(1).at("error"),
            (json{{"code", "c"}, {"message", "m"}, {"suggestion", "try"}}));
}

// The artifact has an ID but no path, so there is nothing to play. This gives an empty result and
// not an exception, because the answer itself was well formed.
TEST_F(HistoryClientTest, PersistedEntryWithoutAudioPathIsNoEntry) {
  engine_.answer("POST", "/v1/history/speech_generations",
                 test::CannedAnswer(200, R"({"id":"job_9","artifact":{"id":"a"}})"));
  EXPECT_FALSE(
      test::runTask(client_.persistSpeechSegmentsHistory(engine_.baseURL(), sampleSegments())));
}

// JSON has no form for NaN or infinity, and the JSON library would write null for them. The
// encoder has to refuse instead, or the engine would get a null where it expects a number.
TEST_F(HistoryClientTest, NonFiniteNumbersFailBeforeAnythingIsSent) {
  SpeechSegmentResult segments = sampleSegments();
  // Sits deep inside the second item, which shows that the check covers nested members and not
  // just the top level.
  segments.items[1].playbackRange->endSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(test::runTask(client_.persistSpeechSegmentsHistory(engine_.baseURL(), segments)),
               codec::EncodeError);
  MediaApplyEditsBody edits;
  // The infinite value is the end of the range; the rest of the operation is ordinary.
  edits.operations = {{std::nullopt,
                       QStringLiteral("remove"),
                       QStringLiteral("x"),
                       0,
                       std::numeric_limits<double>::infinity(),
                       std::nullopt,
                       {},
                       {},
                       0,
                       0,
                       std::nullopt}};
  EXPECT_THROW(test::runTask(client_.submitMediaApplyEditsJob(engine_.baseURL(), edits)),
               codec::EncodeError);
  // Looks at every request the engine has seen, on any path, and so covers both calls above.
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(HistoryClientTest, MediaJobsTakeTheRequestIDFromTheHeaderOnly) {
  // The body names a request ID of its own, which has to be ignored in both calls.
  const char* job =
      R"({"id":"job_1","task":"media.repair","status":"queued","progress":0,"request_id":"body"})";
  engine_.answer("POST", "/v1/jobs/media/repair-synthesis",
                 test::CannedAnswer(200, job, "application/json", {{"X-Request-ID", "header"}}));
  // No request ID header on this route. The result must then have no ID at all, instead of falling
  // back to "body".
  engine_.answer("POST", "/v1/jobs/media/apply-edits", test::CannedAnswer(200, job));
  JobResponse repaired = test::runTask(
      client_.submitMediaRepairSynthesisJob(engine_.baseURL(), MediaRepairSynthesisBody{}));
  EXPECT_EQ(repaired.requestID, QStringLiteral("header"));
  EXPECT_EQ(repaired.status, JobStatus::queued);
  JobResponse edited =
      test::runTask(client_.submitMediaApplyEditsJob(engine_.baseURL(), MediaApplyEditsBody{}));
  EXPECT_FALSE(edited.requestID);
}

// A body that notes the thread it is encoded on; a non-finite value cannot be encoded.
struct ThreadProbeBody {
  // Shared, because the body is handed over to another thread while the test keeps its own pointer
  // to the same slot. It is atomic as one thread writes it and another reads it.
  std::shared_ptr<std::atomic<QThread*>> encodedOn;
  double value = 1;
  // Called by the encoder, so the thread noted here is the one that does the encoding work.
  json toJson() const {
    encodedOn->store(QThread::currentThread());
    return {{"value", value}};
  }
};

TEST(MediaJobBodies, AreEncodedOffTheCallingThreadAndPassEncoderErrorsOn) {
  // Starts as null, so a pointer that is set afterwards proves that toJson ran.
  auto encodedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
  const QByteArray bytes = test::runTask(client::encodeOffTask(ThreadProbeBody{encodedOn, 2}));
  EXPECT_EQ(json::parse(bytes.toStdString()), (json{{"value", 2.0}}));
  ASSERT_NE(encodedOn->load(), nullptr);
  EXPECT_NE(encodedOn->load(), QThread::currentThread());

  // Cleared so that the thread noted by the first encoding does not carry over into the second.
  encodedOn->store(nullptr);
  // The exception is raised on the worker thread and has to reach the one who awaits the task,
  // with its type intact.
  EXPECT_THROW(test::runTask(client::encodeOffTask(
                   ThreadProbeBody{encodedOn, std::numeric_limits<double>::infinity()})),
               codec::EncodeError);
  EXPECT_NE(encodedOn->load(), QThread::currentThread());
}

// Keeps every thread of Qt's pool busy until released, so work sent there waits for it.
class HeldThreadPool {
 public:
  // Starts one blocking job per pool thread and returns only when all of them run. It waits for
  // threads that are busy with other work, so nothing that holds a pool thread for good may be
  // running.
  HeldThreadPool() {
    QThreadPool* pool = QThreadPool::globalInstance();
    threads_ = pool->maxThreadCount();
    for (int i = 0; i < threads_; ++i) {
      // The job copies both shared pointers. It may still be returning from acquire() when this
      // object is destroyed, and the semaphores must live until then.
      pool->start([started = started_, release = release_] {
        started->release();
        release->acquire();
      });
    }
    // Without this wait a thread could still be free when the constructor returns, and work sent
    // to the pool would start at once.
    started_->acquire(threads_);
  }
  // Frees the pool even when a test leaves early; otherwise its threads would stay blocked for
  // whatever uses the pool next.
  ~HeldThreadPool() { release(); }
  // A copy would share the semaphores and keep its own count, so the threads would be released
  // twice over.
  HeldThreadPool(const HeldThreadPool&) = delete;
  HeldThreadPool& operator=(const HeldThreadPool&) = delete;

  // The count is swapped for zero, so a second call releases nothing. With eight threads, the
  // test's own call releases eight and the destructor then releases none.
  void release() { release_->release(std::exchange(threads_, 0)); }

 private:
  std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> release_ = std::make_shared<QSemaphore>();
  int threads_ = 0;
};

// Proves the order of events rather than the thread: while the pool is blocked, no request may go
// out, because the body is not yet encoded. Once the pool is free, exactly one request goes out.
TEST_F(HistoryClientTest, MediaJobsWaitForTheirBodiesOffTheCallersThread) {
  const char* job = R"({"id":"job_1","task":"media.edit","status":"queued","progress":0})";
  engine_.answer("POST", "/v1/jobs/media/apply-edits", test::CannedAnswer(200, job));
  engine_.answer("POST", "/v1/jobs/media/repair-synthesis", test::CannedAnswer(200, job));
  std::vector<QString> sent;
  // Notes each request as the client's session sends it, on the client's side, so the check does
  // not depend on what has arrived at the engine.
  client_.session()->setRequestObserver(
      [&](const HTTPRequest& request) { sent.push_back(request.url.path()); });
  using Submit = std::function<QCoro::Task<JobResponse>()>;
  const std::pair<QString, Submit> cases[] = {
      {QStringLiteral("/v1/jobs/media/apply-edits"),
       [&] { return client_.submitMediaApplyEditsJob(engine_.baseURL(), MediaApplyEditsBody{}); }},
      {QStringLiteral("/v1/jobs/media/repair-synthesis"),
       [&] {
         return client_.submitMediaRepairSynthesisJob(engine_.baseURL(),
                                                      MediaRepairSynthesisBody{});
       }},
  };
  for (const auto& [path, submit] : cases) {
    SCOPED_TRACE(path.toStdString());
    // The list is shared by both cases, so the first one's path has to be removed before the
    // second is checked.
    sent.clear();
    HeldThreadPool pool;
    // The call runs up to its first wait: the body's encoding, which the held pool cannot start.
    QCoro::Task<JobResponse> submitted = submit();
    // Lets waiting events run, so that a request that was ready to go would be sent and noticed by
    // the next check.
    test::drainEvents();
    EXPECT_TRUE(sent.empty()) << "the body was encoded on the caller and sent at once";
    // Must come before the task is run to its end. With the pool still held, the encoding could
    // never start and the wait would not finish.
    pool.release();
    EXPECT_EQ(test::runTask(std::move(submitted)).id, QStringLiteral("job_1"));
    EXPECT_EQ(sent, std::vector<QString>{path});
  }
}

// A null member takes its default just as an absent one does. Required members have no default,
// and a nested provider entry lacking one fails the whole document.
TEST(TextaiRecords, DecodeWithTheirDefaults) {
  // Only the four required keys: every other member takes its default.
  auto bare = codec::decodeDocument<TextAIPrefsResponse>(
      R"({"api_key":"k","base_url":"u","model_id":"m","configured":"true"})");
  EXPECT_FALSE(bare.externalSharingConsent);
  EXPECT_EQ(bare.llmProvider, QStringLiteral("external"));
  EXPECT_EQ(bare.externalProvider, QStringLiteral("openai"));
  EXPECT_TRUE(bare.externalProviderConfigs.isEmpty());
  EXPECT_EQ(bare.onboardTextAIVariant, QStringLiteral("mlx-community/Qwen3.5-2B-MLX-4bit"));

  auto prefs = codec::decodeDocument<TextAIPrefsResponse>(
      R"({"api_key":"k","base_url":"u","model_id":"m","configured":"TRUE",
          "external_sharing_consent":null,"external_provider_configs":null,"llm_provider":"Local"})");
  EXPECT_FALSE(prefs.externalSharingConsent);
  EXPECT_EQ(prefs.externalProvider, QStringLiteral("openai"));
  EXPECT_TRUE(prefs.externalProviderConfigs.isEmpty());
  EXPECT_EQ(prefs.onboardTextAIVariant, QStringLiteral("mlx-community/Qwen3.5-2B-MLX-4bit"));
  // The comparison is exact about case: "TRUE" does not count as configured, and "Local" is not
  // taken as local.
  EXPECT_FALSE(prefs.isConfigured());
  EXPECT_FALSE(prefs.isLocal());

  auto withConfigs = codec::decodeDocument<TextAIPrefsResponse>(
      R"({"api_key":"k","base_url":"u","model_id":"m","configured":"true",
          "external_provider_configs":{"anthropic":{"api_key":"a","base_url":"b",
          "model_id":"c","configured":"true","external_sharing_consent":true}}})");
  ASSERT_TRUE(withConfigs.externalProviderConfigs.contains(QStringLiteral("anthropic")));
  EXPECT_TRUE(withConfigs.externalProviderConfigs[QStringLiteral("anthropic")].isConfigured());
  // The entry "x" has no configured member. It is not skipped, nor is it read as unconfigured.
  EXPECT_THROW(codec::decodeDocument<TextAIPrefsResponse>(
                   R"({"api_key":"k","base_url":"u","model_id":"m","configured":"true",
          "external_provider_configs":{"x":{"api_key":"a","base_url":"b","model_id":"c"}}})"),
               codec::DecodeError);

  auto test = codec::decodeDocument<LLMTestResponse>(R"({"success":false})");
  // With only success given, and false, the result equals a default record, so the other members
  // must have kept their defaults.
  EXPECT_EQ(test, LLMTestResponse{});
  EXPECT_THROW(codec::decodeDocument<LLMTestResponse>("{}"), codec::DecodeError);
}

// Separates members that may be absent from those that may not. Signals and regions are checked
// strictly, while a summary of the wrong kind is tolerated.
TEST(AnalysisRecords, DecodeOptionalMembersWithTheirDefaults) {
  auto suggestions = codec::decodeDocument<TranscriptEditSuggestionResponse>(
      R"({"schema_version":"v","source":"s","suggestions":[
          {"id":"1","kind":"filler","action":"remove","start":0,"end":1,"text":"um","reason":"r",
           "needs_review":null,"deletion_candidates":[{"delete_text":"um","start":0,"end":1,
           "text":"um","score":3}]},
          {"id":"2","kind":"x","action":"remove","start":0,"end":1,"text":"","reason":"r",
           "needs_review":false}]})");
  ASSERT_EQ(suggestions.suggestions.size(), 2);
  const auto& first = suggestions.suggestions[0];
  // A null needs_review reads as true, so a suggestion is held for review unless the engine says
  // otherwise. The second suggestion says false and keeps it.
  EXPECT_TRUE(first.needsReview);
  EXPECT_FALSE(first.ambiguousMatch);
  EXPECT_TRUE(first.segmentIDs.isEmpty());
  ASSERT_EQ(first.deletionCandidates.size(), 1);
  // Both flags of a candidate default to false, so a candidate is not selected just because it is
  // listed.
  EXPECT_FALSE(first.deletionCandidates[0].selected);
  EXPECT_FALSE(first.deletionCandidates[0].acceptable);
  EXPECT_FALSE(suggestions.suggestions[1].needsReview);

  // A number, an object and null are all accepted as the summary and give no text. The rest of the
  // answer still has to be decoded, which the checks on signals and regions show.
  for (const char* summary : {"3", "{\"a\":1}", "null"}) {
    auto activity = codec::decodeDocument<AudioSpeechActivityAnalysisResponse>(QByteArray(
        (std::string(R"({"schema_version":"v","source":"s","summary":)") + summary +
         R"(,"signals":{"vad":{"available":true,"used":false}},"regions":[{"id":"r","kind":"speech",
         "start":0,"end":1,"raw_start":0,"raw_end":1,"segment_ids":[],"matched_unit_ids":[],
         "source_signals":["energy"]}]})")
            .c_str()));
    EXPECT_FALSE(activity.summaryText) << summary;
    ASSERT_TRUE(activity.signals.vad);
    // A signal must say whether it was available and used, but requested may be left out and is
    // then false. The energy signal is not in the answer at all and stays empty.
    EXPECT_FALSE(activity.signals.vad->requested);
    EXPECT_FALSE(activity.signals.energy);
    EXPECT_FALSE(activity.regions[0].confidence);
  }
  // The signal lacks its available member, which fails the whole answer instead of leaving the
  // signal empty.
  EXPECT_THROW(codec::decodeDocument<AudioSpeechActivityAnalysisResponse>(
                   R"({"schema_version":"v","source":"s","signals":{"vad":{"used":true}},
                       "regions":[]})"),
               codec::DecodeError);
  // Differs from the accepted region above in having no source_signals. That list is required,
  // even though it could be empty.
  EXPECT_THROW(codec::decodeDocument<AudioSpeechActivityAnalysisResponse>(
                   R"({"schema_version":"v","source":"s","signals":{},"regions":[{"id":"r",
          "kind":"speech","start":0,"end":1,"raw_start":0,"raw_end":1,"segment_ids":[],
          "matched_unit_ids":[]}]})"),
               codec::DecodeError);
}

TEST(MediaEditRecords, OperationsDecodeStrictlyAndEncodeWithoutAbsentMembers) {
  // A source with nothing set is written as an empty object, not as one full of nulls.
  EXPECT_EQ(MediaEditSourceBody{}.toJson(), json::object());
  auto op = codec::decodeDocument<MediaEditOperationBody>(
      R"({"kind":"replace","source":"s","start":1,"end":2,"unit_ids":[1],"segment_ids":[],
          "padding_before_ms":0,"padding_after_ms":5,"replacement_media":{"artifact_id":"a"}})");
  EXPECT_FALSE(op.id);
  EXPECT_EQ(op.replacementMedia->artifactID, QStringLiteral("a"));
  // Encodes the operation and decodes it again. Equality shows that no member is lost on the way
  // and that the absent ID stays absent.
  EXPECT_EQ(codec::decodeDocument<MediaEditOperationBody>(codec::toBytes(op.toJson())), op);
  // Only padding_after_ms is left out here, and it is not taken as zero.
  EXPECT_THROW(codec::decodeDocument<MediaEditOperationBody>(
                   R"({"kind":"remove","source":"s","start":1,"end":2,"unit_ids":[],
          "segment_ids":[],"padding_before_ms":0})"),
               codec::DecodeError);
  // This conversion writes absent timing units as an empty array. It does not put the segments in
  // their place, as the transcript edit request does. The unset language leaves no key behind.
  json transcript = MediaEditTranscriptBody::from(sampleTranscript(false)).toJson();
  EXPECT_EQ(transcript["timing_units"], json::array());
  EXPECT_FALSE(transcript.contains("language"));
}

}  // namespace
}  // namespace ondara::core
