// The audiobook client and the workspace model against the fake engine on a manual clock: the
// requests every operation sends, answer checking, connecting and paging, drafts, saving and
// autosave, structure editing, the progress poll, export and playback.
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/engine_client/audiobook_client.hpp"
#include "core/engine_client/url_error.hpp"
#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/published.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;
using test::CannedAnswer;
using test::FakeEngine;
using test::kWaitLimit;
using test::RecordedRequest;
using test::runTask;
using test::spinUntil;
using namespace std::chrono_literals;

// Without a structure revision the key is left out altogether, which lets a test see what the
// model sends in its place. The settings travel as JSON text inside a string, so even malformed
// settings leave the book itself decodable.
std::string bookJSON(const std::string& id, const std::string& title, int revision,
                     std::optional<int> structure = std::nullopt,
                     const std::string& settings = R"({"model":"kokoro","voice":"af"})") {
  json book = {
      {"id", id}, {"title", title}, {"revision", revision}, {"default_settings_json", settings}};
  if (structure) book["structure_revision"] = *structure;
  return book.dump();
}

// One number serves as both revision and text_revision. scalar_count is the length in bytes, which
// equals the number of scalars for the ASCII texts used here.
json chapterObject(const std::string& id, const std::string& title, int revision,
                   const std::string& text) {
  return {{"id", id},
          {"title", title},
          {"revision", revision},
          {"text_revision", revision},
          {"text", text},
          {"scalar_count", text.size()}};
}

std::string listOf(const std::vector<std::string>& items) {
  json data = json::array();
  // Items arrive as JSON text and are parsed again, so a malformed fixture throws here and not
  // somewhere inside the model.
  for (const auto& item : items) data.push_back(json::parse(item));
  return json{{"data", data}}.dump();
}

// Progress, control and counts stay the same whatever the status, so a test should read nothing
// into them. The job id differs from the run id, which shows which of the two a request used.
json runObject(const std::string& id, const std::string& status, int total,
               const json& items = json::array(), bool outdated = false) {
  return {{"id", id},
          {"job_id", "job-" + id},
          {"status", status},
          {"progress", 10},
          {"control", "run"},
          {"total", total},
          {"counts", json::object()},
          {"outdated", outdated},
          {"items", items}};
}

// Returns the raw value without percent-decoding. A missing name and an empty value both give the
// empty text, on which std::stoi throws, so a responder that may be asked without an offset has to
// check first.
std::string queryValue(const std::string& query, const std::string& name) {
  const std::string needle = name + "=";
  // In "limit=200&offset=400" the first part spans 0 to 9 and the next starts at 10. After the
  // last part, end is the size and start becomes one more, which ends the loop; an empty query
  // gets one pass over an empty part. Matching at the start of a part keeps a name from being
  // found inside another.
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    if (part.rfind(needle, 0) == 0) return part.substr(needle.size());
    start = end + 1;
  }
  return {};
}

std::set<std::string> bodyKeys(const RecordedRequest& request) {
  std::set<std::string> keys;
  // Parsing throws on an empty body, so this is only for requests known to carry JSON.
  const json body = json::parse(request.body);
  for (const auto& [key, value] : body.items()) keys.insert(key);
  return keys;
}

// An engine answer held back until released (or the wait limit passed).
struct HeldAnswer {
  // Atomic because the engine sets and reads these flags on its own thread while the test does the
  // same on its thread.
  std::atomic<bool> arrived = false;
  std::atomic<bool> released = false;
};

// A second engine with one empty book, b9.
void answerAsSecondEngine(FakeEngine& other) {
  other.answer("GET", "/v1/audiobooks", {200, listOf({bookJSON("b9", "New", 1)})});
  other.answer("GET", "/v1/audiobooks/b9", {200, bookJSON("b9", "New", 1)});
  other.answer("GET", "/v1/audiobooks/b9/chapters", {200, R"({"data":[]})"});
  other.answer("GET", "/v1/audiobooks/b9/runs", {200, R"({"data":[]})"});
  other.answer("GET", "/v1/audiobooks/b9/exports/latest", {200, R"({"data":[]})"});
}

// Runs the workspace model against a fake engine holding book b1 with chapters c1 to c3 and
// neither runs nor exports; a test replaces single routes as it needs. What the model sends is
// kept in sent_, and onSend_ lets a test act at the very moment a request goes out. Time moves
// only when the test advances clock_.
class AudiobookModelTest : public ::testing::Test {
 protected:
  ~AudiobookModelTest() override {
    // Releases answers that a test left held, for example after a failed assertion, so that the
    // engine's responder returns at once and teardown does not sit out the wait limit.
    for (const auto& held : held_) held->released = true;
  }
  AudiobookModelTest() {
    // With automatic advance off, polls and autosaves fire only inside clock_.advance, so a test
    // decides exactly how many take place.
    clock_.setAutoAdvance(false);
    session_->setRequestObserver([this](const HTTPRequest& request) {
      // The request is recorded before the callback runs, so inside onSend_ the request at hand is
      // already the last entry of sent_.
      sent_.push_back(request);
      if (onSend_) onSend_(request);
    });
    // Revision 4 and structure revision 7 differ on purpose of telling them apart: an expected
    // revision in a request shows which of the two the model took.
    engine_.answer("GET", "/v1/audiobooks", {200, listOf({bookJSON("b1", "Book", 4, 7)})});
    engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 4, 7)});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters",
                   {200, json{{"data",
                               {chapterObject("c1", "One", 3, "first"),
                                chapterObject("c2", "Two", 5, "second"),
                                chapterObject("c3", "Three", 6, "third")}}}
                             .dump()});
    // Opening a chapter asks for it by its own path besides the list, so each one is answered in
    // both places with the same revision and text.
    for (const auto& [id, title, revision, text] :
         std::vector<std::tuple<std::string, std::string, int, std::string>>{
             {"c1", "One", 3, "first"}, {"c2", "Two", 5, "second"}, {"c3", "Three", 6, "third"}}) {
      engine_.answer("GET", "/v1/audiobooks/b1/chapters/" + id,
                     {200, chapterObject(id, title, revision, text).dump()});
    }
    engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
    engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  }

  // Made on first use, so a test can plant a draft or change an answer before the model exists.
  // After model_.reset() the next call makes a fresh model on the same session, clock and draft
  // folder.
  AudiobookWorkspaceModel& model() {
    if (!model_)
      model_ = std::make_unique<AudiobookWorkspaceModel>(session_, drafts_.path(), clock_);
    return *model_;
  }
  // Connecting also leaves the poll loop running. Tests that count requests or move the clock for
  // another reason call suspend() afterwards.
  void connect() { runTask(model().connect(engine_.baseURL())); }
  // Fills both the list of runs, which names r1, and r1's own path, which carries the total. It
  // has to come before connect() for the run to be picked up on opening.
  void withRun(const std::string& status, int total = 3) {
    engine_.answer("GET", "/v1/audiobooks/b1/runs",
                   {200, json{{"data", {{{"id", "r1"}, {"status", status}}}}}.dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/runs/r1",
                   {200, runObject("r1", status, total).dump()});
  }
  // The requests sent since the last mark.
  std::vector<HTTPRequest> sentSinceMark() const {
    // A copy, so requests sent while a caller walks through the result cannot invalidate it.
    return std::vector<HTTPRequest>(sent_.begin() + static_cast<std::ptrdiff_t>(mark_),
                                    sent_.end());
  }
  void mark() { mark_ = sent_.size(); }
  std::vector<std::string> sentPaths() const {
    std::vector<std::string> out;
    for (const HTTPRequest& request : sentSinceMark()) {
      // The scheme and authority are cut because the engine's port changes from run to run. The
      // query stays, so paging and expected revisions can be compared as text.
      out.push_back(request.method.toStdString() + " " +
                    request.url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
    }
    return out;
  }
  std::vector<RecordedRequest> recorded(const std::string& method, const std::string& path) const {
    std::vector<RecordedRequest> out;
    // Reads what reached the engine, whereas sent_ holds what the model sent. The path is given
    // without its query and matches any method, hence the filter.
    for (const auto& request : engine_.requestsTo(path)) {
      if (request.method == method) out.push_back(request);
    }
    return out;
  }
  QString draftFile(const QString& chapterID) {
    // The key is the engine's address followed by the chapter id, so equal chapter ids on two
    // engines keep separate drafts. The store made here serves only to work out the file's path.
    return AudiobookDraftStore(drafts_.path()).path(engine_.baseURL().toString() + chapterID);
  }
  // The draft folder exists already, so only the file is made. A draft is looked at when its
  // chapter opens, so call this before connect().
  void writeDraftFile(const QString& chapterID, const QByteArray& bytes) {
    QFile file(draftFile(chapterID));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // From now on `method` `path` is answered with `answer` only once the test releases it (a
  // released one answers at once). While it is held the engine answers nothing else and
  // engine_.answer() waits: the engine calls its responders under its lock.
  std::shared_ptr<HeldAnswer> holdAnswer(const std::string& method, const std::string& path,
                                         CannedAnswer answer) {
    auto held = std::make_shared<HeldAnswer>();
    // Kept so that the fixture's destructor can release it. The responder holds a pointer of its
    // own, so the flags live as long as the route does.
    held_.push_back(held);
    engine_.respond(method, path, [held, answer](const RecordedRequest&) {
      held->arrived = true;
      // The wait is bounded, so a test that never releases the answer ends with a failed
      // expectation instead of hanging.
      const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
      while (!held->released && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
      }
      return answer;
    });
    return held;
  }
  // Waits until the poll loop went back to sleep `passes` more times.
  void waitForPollPasses(int passes, std::chrono::milliseconds before) {
    // The loop adds its next second when it goes back to sleep, which is after the work of a pass.
    // Read `before` ahead of clock_.advance: taken afterwards it may already include the pass, and
    // the wait would then need one more.
    ASSERT_TRUE(test::spinUntil([&] { return clock_.totalSlept() >= before + passes * 1s; }));
  }

  test::CoreHome home_;
  ManualClock clock_;
  test::FakeEngine engine_;
  QTemporaryDir drafts_;
  // Plain, as the application's shared session.
  std::shared_ptr<Session> session_ = std::make_shared<Session>(SessionConfiguration());
  std::vector<HTTPRequest> sent_;
  std::size_t mark_ = 0;
  std::function<void(const HTTPRequest&)> onSend_;
  // Declared after the clock, the draft folder, the session and the request log, and so destroyed
  // before them, since the model and the session's observer still use them.
  std::unique_ptr<AudiobookWorkspaceModel> model_;
  std::vector<std::shared_ptr<HeldAnswer>> held_;
};

// -- Client --------------------------------------------------------------------------------------

// On the application's shared session and on a plain one alike: no header beyond the
// audiobook ones (a caller header would make the engine's audit name these requests by it).
TEST_F(AudiobookModelTest, ClientHeadersFollowTheBodyAndKey) {
  engine_.answer("POST", "/v1/x", {200, "{\"data\":[]}"});
  engine_.answer("GET", "/v1/x", {200, "{\"data\":[]}"});
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"text","scalar_count":0,"warnings":[],)"
                       R"("chapters":[]})"});
  // The same three calls run on both sessions. The engine keeps its requests from one round to the
  // next, so the counts taken first separate this round from the previous one.
  for (const auto& [name, session] : {std::pair{"shared", sharedSession()},
                                      std::pair{"plain", session_}}) {
    SCOPED_TRACE(name);
    const std::size_t before = engine_.requestsTo("/v1/x").size();
    const std::size_t uploadsBefore = engine_.requestsTo("/v1/audiobooks/imports/preview").size();
    const AudiobookClient client(engine_.baseURL(), session);
    runTask(client.request<BookList<BookRecord>>("/v1/x", "GET"));
    runTask(client.request<BookList<BookRecord>>("/v1/x", "POST", json{{"a", 1}},
                                                 QStringLiteral("KEY-1")));
    runTask(client.previewImport(QByteArray(), QStringLiteral("empty.txt")));
    auto requests = engine_.requestsTo("/v1/x");
    // Drops the requests of the earlier round and leaves this round's GET and POST in the order
    // they were sent.
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(requests.size(), 2u);
    const auto uploads = engine_.requestsTo("/v1/audiobooks/imports/preview");
    ASSERT_EQ(uploads.size(), uploadsBefore + 1);
    // An empty file is still sent.
    EXPECT_TRUE(uploads.back().body.empty());
    // The upload joins the other two so that the header checks below cover all three kinds of
    // request.
    requests.push_back(uploads.back());
    for (const auto& request : requests) {
      EXPECT_EQ(request.header("User-Agent"), "Ondara-macOS");
      EXPECT_FALSE(request.hasHeader("X-Ondara-Caller"));
    }
    // A request without body and key carries neither header. The POST gets both, the key exactly
    // as passed in.
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_FALSE(requests[0].hasHeader("Idempotency-Key"));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Idempotency-Key"), "KEY-1");
    EXPECT_EQ(requests[1].body, R"({"a":1})");
  }
  // Only the plain session has the fixture's observer, and its round comes last, so this is the
  // upload's request with its time limit.
  EXPECT_EQ(sent_.back().timeout, 120s);
}

TEST_F(AudiobookModelTest, ClientStatusesAndErrorEnvelopes) {
  const AudiobookClient client(engine_.baseURL(), session_);
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> message;  // none: decoded
  };
  // Statuses from 200 to 299 are decoded and 300 already counts as a failure. A text in
  // error.message is shown as it stands, even when empty; if the message is not a text, or the
  // body has another shape, the error reads "HTTP" and the status.
  const Case cases[] = {
      {200, R"({"data":[]})", std::nullopt},
      {299, R"({"data":[]})", std::nullopt},
      {300, R"({"data":[]})", "HTTP 300"},
      {302, R"({"data":[]})", "HTTP 302"},
      {409, R"({"error":{"code":"c","message":"Stale revision."}})", "Stale revision."},
      {409, R"({"error":{"message":""}})", ""},
      {500, R"({"error":{"message":3}})", "HTTP 500"},
      {500, R"({"error":"text"})", "HTTP 500"},
      {500, R"([1,2])", "HTTP 500"},
      {500, "plain text", "HTTP 500"},
      {503, "", "HTTP 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    engine_.answer("GET", "/v1/y", {c.status, c.body});
    try {
      const auto list = runTask(client.request<BookList<BookRecord>>("/v1/y", "GET"));
      // Reaching this point means the body was decoded, which is right only for the rows without a
      // message.
      EXPECT_FALSE(c.message.has_value());
      EXPECT_TRUE(list.data.isEmpty());
    } catch (const BookAPIError& error) {
      ASSERT_TRUE(c.message.has_value());
      EXPECT_EQ(error.status, c.status);
      EXPECT_EQ(error.errorDescription().toStdString(), *c.message);
    }
  }
}

TEST_F(AudiobookModelTest, ClientNullAnswersAndBadURLs) {
  const AudiobookClient client(engine_.baseURL(), session_);
  engine_.answer("GET", "/v1/null", {200, "null"});
  engine_.answer("GET", "/v1/empty", {200, ""});
  // JSON null is an absent value when an optional is asked for and a decoding error when a record
  // is. An empty body is not null, so it fails even for the optional.
  EXPECT_FALSE(runTask(client.request<std::optional<BookRecord>>("/v1/null", "GET")).has_value());
  EXPECT_THROW(runTask(client.request<BookRecord>("/v1/null", "GET")), codec::DecodeError);
  EXPECT_THROW(runTask(client.request<std::optional<BookRecord>>("/v1/empty", "GET")),
               codec::DecodeError);
  const std::size_t before = sent_.size();
  try {
    // The space makes the address unusable, and the error comes before anything is sent: the count
    // of sent requests stays as it was.
    runTask(client.request<BookRecord>("/v1/audiobooks/a b", "GET"));
    ADD_FAILURE() << "a path with a space was sent";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code(), URLError::badURL);
  }
  EXPECT_EQ(sent_.size(), before);
}

TEST_F(AudiobookModelTest, ClientKeepsTheQueryAndDropsTheBasePath) {
  QUrl base = engine_.baseURL();
  // The request's path replaces this one and is not appended to it, so the engine sees
  // /v1/audiobooks without the prefix. The query has to survive as a query and not be escaped into
  // the path.
  base.setPath(QStringLiteral("/base/path/"));
  const AudiobookClient client(base, session_);
  engine_.answer("GET", "/v1/audiobooks", {200, R"({"data":[]})"});
  runTask(client.request<BookList<BookRecord>>("/v1/audiobooks?limit=200&offset=400", "GET"));
  const auto requests = engine_.requestsTo("/v1/audiobooks");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "limit=200&offset=400");
}

TEST_F(AudiobookModelTest, UploadCarriesTheEncodedFileName) {
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"text","scalar_count":1,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"b","included":true}]})"});
  const AudiobookClient client(engine_.baseURL(), session_);
  const BookImportPreview preview = runTask(
      client.previewImport(QByteArray("raw\0bytes", 9), QString::fromUtf8("Draft (1) ü/x;#.txt")));
  EXPECT_EQ(preview.chapters.size(), 1);
  const auto requests = engine_.requestsTo("/v1/audiobooks/imports/preview");
  ASSERT_EQ(requests.size(), 1u);
  // The server decodes header values, so the sent form is read from the request itself.
  QByteArray sentName;
  for (const auto& [name, value] : sent_.back().headers) {
    if (name == "X-Ondara-Filename") sentName = value;
  }
  // The name is encoded as UTF-8 and then percent-escaped: the space becomes %20, ü becomes
  // %C3%BC, and the semicolon and hash are escaped, while parentheses and the slash stay as they
  // are.
  EXPECT_EQ(sentName.toStdString(), "Draft%20(1)%20%C3%BC/x%3B%23.txt");
  EXPECT_EQ(requests[0].header("X-Ondara-Filename"), "Draft (1) \xC3\xBC/x;#.txt");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(requests[0].hasHeader("Idempotency-Key"));
  EXPECT_EQ(requests[0].body, std::string("raw\0bytes", 9));
}

TEST_F(AudiobookModelTest, TransportFailureIsAURLError) {
  // Nothing listens on this port, so no HTTP status ever arrives. The failure therefore has to be
  // a URLError and not a BookAPIError, which carries a status.
  test::ClosedLoopbackPort closed;
  const AudiobookClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.port())),
                               session_);
  EXPECT_THROW(runTask(client.request<BookRecord>("/v1/audiobooks/b", "GET")), URLError);
}

// -- State ---------------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, NewModelIsCleanAndSendsNothing) {
  EXPECT_FALSE(model().dirty());
  EXPECT_FALSE(model().active());
  EXPECT_FALSE(model().error().has_value());
  EXPECT_TRUE(sent_.empty());
  // The double negation says that save() answers true: with no chapter open there is nothing to
  // store, and that counts as success.
  EXPECT_FALSE(runTask(model().save()) == false);
  // Dirty is a comparison with an open chapter, so typing into a model without one leaves it
  // clean.
  model().setTitle(QStringLiteral("x"));
  model().setText(QStringLiteral("y"));
  EXPECT_FALSE(model().dirty());
}

// The summary of the opened book's settings.
TEST_F(AudiobookModelTest, SettingsSummaryTable) {
  connect();
  model().suspend();
  struct Case {
    const char* settings;
    const char* summary;
  };
  // The parts come in the order model, language, voice, joined by a middle dot, and a part that is
  // empty or not a text is skipped. The mere presence of voice_asset_id puts voice aside, so with
  // a null asset only "m" is left. Settings that are not a JSON object give an empty summary and
  // no error.
  const Case cases[] = {
      {"not json", ""},
      {R"(["model"])", ""},
      {R"({"other":1})", ""},
      {R"({"model":"m","language":"en","voice":"v"})", "m \u00B7 en \u00B7 v"},
      {R"({"model":"m","voice_asset_id":"asset","voice":"v"})", "m \u00B7 asset"},
      {R"({"model":"m","voice_asset_id":null,"voice":"v"})", "m"},
      {R"({"model":3,"language":"en","voice":"v"})", "en \u00B7 v"},
      {R"({"model":"","language":true})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 4, 7, c.settings)});
    // Selecting the book that is already open reads it again, which is how each row's settings
    // reach the model.
    runTask(model().selectBook(QStringLiteral("b1")));
    // The streamed message is evaluated only when the assertion fails, that is, when there is an
    // error to dereference.
    ASSERT_FALSE(model().error().has_value()) << model().error()->toStdString();
    EXPECT_EQ(model().settingsSummary(), QString::fromUtf8(c.summary));
  }
}

TEST_F(AudiobookModelTest, DirtyComparesCanonicallyButCountsLineEndings) {
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "Caf\u00e9", 3, "a\nb").dump()});
  connect();
  ASSERT_TRUE(model().chapter().has_value());
  EXPECT_FALSE(model().dirty());
  // An e followed by a combining accent is canonically the same text as the precomposed letter, so
  // an input method that composes differently does not make the chapter look edited.
  model().setTitle(QString::fromUtf8("Cafe\u0301"));
  EXPECT_FALSE(model().dirty());
  model().setText(QStringLiteral("a\r\nb"));
  EXPECT_TRUE(model().dirty());
  // The text goes back first, so that the title alone accounts for the last result.
  model().setText(QStringLiteral("a\nb"));
  model().setTitle(QStringLiteral("Other"));
  EXPECT_TRUE(model().dirty());
}

TEST_F(AudiobookModelTest, ActiveFollowsTheRunStatus) {
  for (const char* status : {"completed", "failed", "canceled", "queued", "processing", "paused",
                             "Completed", "unknown"}) {
    SCOPED_TRACE(status);
    withRun(status);
    // A new model per status, so that nothing of the previous run is carried over.
    model_.reset();
    connect();
    ASSERT_TRUE(model().run().has_value());
    const std::string text = status;
    // Only these three exact spellings end a run. "Completed" with a capital and a status the
    // model does not know both count as active, so such a run goes on being followed.
    EXPECT_EQ(model().active(), text != "completed" && text != "failed" && text != "canceled");
    model().suspend();
  }
}

// objectWillChange() sees the value before; a member's own signal finds the model holding the
// value it carries, as the screen's handlers read it from there.
TEST_F(AudiobookModelTest, PublishedMembersAnnounceEveryAssignment) {
  std::vector<QString> before;
  std::vector<QString> titles;
  std::vector<QString> held;
  // Declared after the vectors and so destroyed before them, which ends the connections while the
  // lambdas' targets still exist. The model itself outlives this function.
  QObject context;
  QObject::connect(&model(), &AudiobookWorkspaceModel::objectWillChange, &context,
                   [&] { before.push_back(model().title()); });
  subscribe(&model(), &AudiobookWorkspaceModel::title, &AudiobookWorkspaceModel::titleChanged,
            &context, [&](const QString& title) {
              titles.push_back(title);
              held.push_back(model().title());
            });
  model().setTitle(QStringLiteral("a"));
  model().setTitle(QStringLiteral("a"));
  model().setTitle(QStringLiteral("b"));
  // Four values for three assignments, because subscribing delivers the current title at once.
  // Setting "a" a second time is announced as well, so handlers must cope with a value that has
  // not changed.
  EXPECT_EQ(titles, (std::vector<QString>{"", "a", "a", "b"}));
  EXPECT_EQ(held, titles);
  EXPECT_EQ(before, (std::vector<QString>{"", "a", "a"}));
}

// -- Connecting ----------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, ConnectPagesTheBookListAndOpensTheFirstBook) {
  // Serves 450 books in pages of 200. The pages at 0 and 200 are full and the one at 400 holds 50,
  // fewer than asked for, which ends the listing without a request at 600.
  engine_.respond("GET", "/v1/audiobooks", [](const RecordedRequest& request) {
    const int offset = std::stoi(queryValue(request.query, "offset"));
    std::vector<std::string> books;
    for (int i = offset; i < std::min(450, offset + 200); ++i) {
      // The first book has to be b1, the only one whose parts the fixture answers, because
      // connecting opens the first of the list.
      books.push_back(bookJSON(i == 0 ? "b1" : "x" + std::to_string(i), "B", 1));
    }
    return CannedAnswer{200, listOf(books)};
  });
  connect();
  std::vector<std::string> offsets;
  for (const auto& request : recorded("GET", "/v1/audiobooks")) {
    EXPECT_EQ(queryValue(request.query, "limit"), "200");
    offsets.push_back(queryValue(request.query, "offset"));
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "200", "400"}));
  EXPECT_EQ(model().books().size(), 450);
  ASSERT_TRUE(model().book().has_value());
  EXPECT_EQ(model().book()->id, QStringLiteral("b1"));
  EXPECT_EQ(model().chapters().size(), 3);
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c1"));
  EXPECT_EQ(model().text(), QStringLiteral("first"));
  EXPECT_EQ(model().settingsSummary(), QString::fromUtf8("kokoro \u00B7 af"));
  EXPECT_FALSE(model().busy());
}

TEST_F(AudiobookModelTest, OpeningABookReadsEachOfItsParts) {
  withRun("completed");
  connect();
  // Suspended before the comparison, so that the list holds the opening requests alone.
  model().suspend();
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{
                             "GET /v1/audiobooks?limit=200&offset=0",
                             "GET /v1/audiobooks/b1",
                             "GET /v1/audiobooks/b1/chapters?limit=200&offset=0",
                             "GET /v1/audiobooks/b1/chapters/c1",
                             "GET /v1/audiobooks/b1/runs?limit=50",
                             "GET /v1/audiobooks/b1/runs/r1?limit=50",
                             "GET /v1/audiobooks/b1/exports/latest",
                         }));
  ASSERT_TRUE(model().run().has_value());
  EXPECT_EQ(model().runPage(), 0);
  EXPECT_FALSE(model().exportRecord().has_value());
}

TEST_F(AudiobookModelTest, ConnectWhileDirtyIsRefused) {
  connect();
  // An edit not yet saved blocks the move to another address, since switching would drop the open
  // chapter under the user's text.
  model().setText(QStringLiteral("edited"));
  mark();
  runTask(model().connect(QUrl(QStringLiteral("http://127.0.0.1:1"))));
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_EQ(model().text(), QStringLiteral("edited"));
  // The model still talks to the first engine.
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {500, ""});
  runTask(model().previewImport("x", QStringLiteral("a.txt")));
  // The preview reached the fixture's engine, which proves that the refused connect left the old
  // address in place.
  EXPECT_EQ(engine_.requestsTo("/v1/audiobooks/imports/preview").size(), 1u);
  model().suspend();
}

TEST_F(AudiobookModelTest, ConnectToTheSameAddressKeepsTheOpenBookAndEditor) {
  connect();
  // The editor is dirty here, yet connecting is allowed because the address stays the same and the
  // open chapter is kept.
  model().setText(QStringLiteral("typed"));
  model().setTitle(QStringLiteral("One"));
  mark();
  // The typed text stays; the book list, latest run and export are read again.
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 3, "typed").dump()});
  runTask(model().connect(engine_.baseURL()));
  // Neither the book nor its chapters are read again. A second read of the chapter would be
  // visible in this list only, since the engine's answer now matches the typed text.
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"GET /v1/audiobooks?limit=200&offset=0",
                                                   "GET /v1/audiobooks/b1/runs?limit=50",
                                                   "GET /v1/audiobooks/b1/exports/latest"}));
  EXPECT_EQ(model().text(), QStringLiteral("typed"));
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c1"));
}

// A connect to another address while the first load waits for the old engine's book list: the
// old request is aborted, so the old load ends without an error and stores nothing of the old
// engine; this connect loads nothing itself (the model was busy), the next one loads the new
// address's books.
TEST_F(AudiobookModelTest, ConnectingElsewhereAbortsTheLoadStillWaitingOnTheOldAddress) {
  std::atomic<bool> arrived = false;
  std::atomic<bool> released = false;
  engine_.respond("GET", "/v1/audiobooks", [&](const RecordedRequest&) {
    arrived = true;
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!released && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    return CannedAnswer{200, listOf({bookJSON("b1", "Old", 1)})};
  });
  // Sets the flag on every way out of the test, a failed assertion included, so that the engine's
  // responder is not left waiting for its time limit.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{released};
  FakeEngine other;
  other.answer("GET", "/v1/audiobooks", {200, listOf({bookJSON("b9", "New", 1)})});
  other.answer("GET", "/v1/audiobooks/b9", {200, bookJSON("b9", "New", 1)});
  other.answer("GET", "/v1/audiobooks/b9/chapters", {200, R"({"data":[]})"});
  other.answer("GET", "/v1/audiobooks/b9/runs", {200, R"({"data":[]})"});
  other.answer("GET", "/v1/audiobooks/b9/exports/latest", {200, R"({"data":[]})"});

  // Started but not awaited: the task runs up to its first request and stays pending while the
  // test goes on.
  QCoro::Task<void> first = model().connect(engine_.baseURL());
  ASSERT_TRUE(spinUntil([&] { return arrived.load(); }));
  runTask(model().connect(other.baseURL()));
  // The held answer has not been released at this point, so the first connect can end only because
  // its request was aborted.
  EXPECT_TRUE(spinUntil([&] { return first.isReady(); }));
  EXPECT_FALSE(model().busy());
  EXPECT_FALSE(model().error().has_value()) << model().error().value_or(QString()).toStdString();
  EXPECT_TRUE(model().books().isEmpty());
  EXPECT_FALSE(model().book().has_value());

  runTask(model().connect(other.baseURL()));
  ASSERT_EQ(model().books().size(), 1);
  EXPECT_EQ(model().books().first().id, QStringLiteral("b9"));
  ASSERT_TRUE(model().book().has_value());
  EXPECT_EQ(model().book()->id, QStringLiteral("b9"));
}

TEST_F(AudiobookModelTest, UndecodableAnswersLandInError) {
  // A list without an array cannot be decoded. The test asks only for some text, as the wording
  // belongs to the decoder, whereas a message from the engine is shown word for word.
  engine_.answer("GET", "/v1/audiobooks", {200, R"({"data":null})"});
  connect();
  ASSERT_TRUE(model().error().has_value());
  EXPECT_FALSE(model().error()->isEmpty());
  EXPECT_FALSE(model().busy());
  engine_.answer("GET", "/v1/audiobooks", {404, R"({"error":{"message":"No such route."}})"});
  connect();
  EXPECT_EQ(model().error(), QStringLiteral("No such route."));
}

// -- Drafts --------------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, DraftWithOtherTextAtTheSameRevisionIsRestored) {
  // Revision 3 is also the chapter's, so the draft is plain unsaved work on the current text: it
  // fills the editor and can be saved as usual.
  writeDraftFile("c1", AudiobookDraft{3, "One", "draft text", 1}.toJson());
  connect();
  EXPECT_EQ(model().text(), QStringLiteral("draft text"));
  EXPECT_FALSE(model().conflict());
  EXPECT_TRUE(model().dirty());
}

TEST_F(AudiobookModelTest, DraftOfAnotherRevisionIsAConflict) {
  // The draft was written on revision 2 and the engine is at 3. Its text is still shown, so
  // nothing typed is lost, but a save is refused without a request until the conflict is settled.
  writeDraftFile("c1", AudiobookDraft{2, "One", "old base", 1}.toJson());
  connect();
  EXPECT_EQ(model().text(), QStringLiteral("old base"));
  EXPECT_TRUE(model().conflict());
  mark();
  EXPECT_FALSE(runTask(model().save()));
  EXPECT_TRUE(sentSinceMark().empty());
}

TEST_F(AudiobookModelTest, DraftEqualToTheChapterIsIgnoredAndKept) {
  // Title and text match the chapter, so there is nothing to restore, and the older revision 1
  // raises no conflict. The file is left alone.
  writeDraftFile("c1", AudiobookDraft{1, "One", "first", 1}.toJson());
  connect();
  EXPECT_FALSE(model().conflict());
  EXPECT_FALSE(model().dirty());
  EXPECT_TRUE(QFileInfo::exists(draftFile("c1")));
}

TEST_F(AudiobookModelTest, DamagedDraftIsShownAndReloadingClearsIt) {
  // The unreadable draft does not stop the chapter from opening: the engine's text is shown
  // together with the error. Reloading discards the file unread, which removes the cause for the
  // next time.
  writeDraftFile("c1", R"({"revision":"3","title":"One"})");
  connect();
  EXPECT_EQ(model().text(), QStringLiteral("first"));
  ASSERT_TRUE(model().error().has_value());
  runTask(model().reloadChapter());
  EXPECT_FALSE(model().error().has_value());
  EXPECT_FALSE(QFileInfo::exists(draftFile("c1")));
  EXPECT_EQ(model().text(), QStringLiteral("first"));
  // Editing writes drafts again, and the save goes through.
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 4, "first!").dump()});
  model().setText(QStringLiteral("first!"));
  model().edited();
  // The draft is written in the background after edited() returns, so the test waits for the file.
  // Saving removes it again once the chapter is stored.
  ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(draftFile("c1")); }));
  EXPECT_TRUE(runTask(model().save()));
  EXPECT_FALSE(model().error().has_value());
  EXPECT_FALSE(QFileInfo::exists(draftFile("c1")));
  model().suspend();
}

TEST_F(AudiobookModelTest, ReloadDuringAConflictRemovesTheDraft) {
  writeDraftFile("c1", AudiobookDraft{2, "One", "old base", 1}.toJson());
  connect();
  ASSERT_TRUE(model().conflict());
  // Choosing the engine's version has to delete the draft as well, or the same conflict would come
  // back the next time the chapter is opened.
  runTask(model().reloadChapter());
  EXPECT_FALSE(model().conflict());
  EXPECT_EQ(model().text(), QStringLiteral("first"));
  EXPECT_FALSE(QFileInfo::exists(draftFile("c1")));
}

// -- Saving --------------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, LineEndingOnlyChangeSendsNoPatchButRefreshes) {
  withRun("completed", 200);
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 3, "a\nb").dump()});
  connect();
  // The argument is a step and not a page number: two on from page 0 is page 2, which starts at
  // item 100 with 50 items a page.
  runTask(model().page(2));
  ASSERT_EQ(model().runPage(), 2);
  model().setText(QStringLiteral("a\r\nb"));
  mark();
  // The texts differ only in line endings, so no PATCH goes out and the editor takes the stored
  // form back. The book and the run are refreshed all the same, the run at the page being viewed,
  // hence offset 100.
  EXPECT_TRUE(runTask(model().save()));
  EXPECT_EQ(model().text(), QStringLiteral("a\nb"));
  EXPECT_EQ(sentPaths(),
            (std::vector<std::string>{"GET /v1/audiobooks/b1",
                                      "GET /v1/audiobooks/b1/runs/r1?limit=50&offset=100"}));
  model().suspend();
}

TEST_F(AudiobookModelTest, ConflictRefusalKeepsTheDraftAndBlocksLaterSaves) {
  connect();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {409, R"({"error":{"code":"revision_conflict","message":"Chapter changed."}})"});
  model().setText(QStringLiteral("mine"));
  model().edited();
  // Waits for the background write, so that the check after the refusal proves the file was kept
  // and not merely late.
  ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(draftFile("c1")); }));
  EXPECT_FALSE(runTask(model().save()));
  EXPECT_TRUE(model().conflict());
  EXPECT_EQ(model().error(), QStringLiteral("Chapter changed."));
  EXPECT_TRUE(QFileInfo::exists(draftFile("c1")));
  mark();
  // The conflict flag stops the second save before it sends anything, because repeating the old
  // revision could only be refused again.
  EXPECT_FALSE(runTask(model().save()));
  EXPECT_TRUE(sentSinceMark().empty());
  // Selecting elsewhere stops at the failed save.
  runTask(model().selectChapter(QStringLiteral("c2")));
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c1"));
  model().suspend();
}

TEST_F(AudiobookModelTest, ServerFailureIsNoConflict) {
  connect();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1", {500, "oops"});
  model().setText(QStringLiteral("mine"));
  EXPECT_FALSE(runTask(model().save()));
  EXPECT_FALSE(model().conflict());
  // The body is not an error envelope, so the status stands in for the message. Without a conflict
  // the user can simply save again, and saving() must be false for that to work.
  EXPECT_EQ(model().error(), QStringLiteral("HTTP 500"));
  EXPECT_FALSE(model().saving());
}

// A save with nothing to send answers true without a request and leaves the message shown; a
// save asked for while one runs answers false at once and sends nothing.
TEST_F(AudiobookModelTest, SaveWithNothingToSendOrDuringASave) {
  connect();
  model().suspend();
  model().setError(QStringLiteral("Earlier failure."));
  mark();
  EXPECT_TRUE(runTask(model().save()));
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_EQ(model().error(), QStringLiteral("Earlier failure."));

  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 4, "typed").dump()});
  // Holds the nested task until its result can be awaited, after the outer save has ended.
  std::optional<QCoro::Task<bool>> during;
  bool asked = false;
  // Runs while the PATCH is being sent, so the outer save is certainly under way. The flag is set
  // before the nested save, which keeps the callback from acting twice.
  onSend_ = [&](const HTTPRequest& request) {
    if (request.method != "PATCH" || asked) return;
    asked = true;
    const std::size_t sentBefore = sent_.size();
    during.emplace(model().save());
    EXPECT_TRUE(during->isReady());
    EXPECT_EQ(sent_.size(), sentBefore);
  };
  model().setText(QStringLiteral("typed"));
  EXPECT_TRUE(runTask(model().save()));
  ASSERT_TRUE(during.has_value());
  EXPECT_FALSE(runTask(std::move(*during)));
  EXPECT_EQ(recorded("PATCH", "/v1/audiobooks/b1/chapters/c1").size(), 1u);
  // Unlike the save with nothing to send, a save that stores something clears the earlier message.
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
}

// Once the chapter is stored the editor is clean, so the user may switch engines while the save
// still refreshes the book: that request is aborted, and the save ends without a message (the
// workspace shows the other engine now) and without going on.
TEST_F(AudiobookModelTest, SaveWhoseRefreshAnAddressChangeAbortsShowsNoMessage) {
  connect();
  model().suspend();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 4, "typed").dump()});
  // The PATCH answer is set up before this hold, because once the held request arrives
  // engine_.answer() would wait for its release.
  const auto held = holdAnswer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 5, 7)});
  FakeEngine other;
  answerAsSecondEngine(other);
  model().setText(QStringLiteral("typed"));
  QCoro::Task<bool> saving = model().save();
  ASSERT_TRUE(spinUntil([&] { return held->arrived.load(); }));
  // Clean as soon as the PATCH is answered, although the save is still waiting for the book. That
  // is what lets the connect to another engine through.
  ASSERT_FALSE(model().dirty());
  runTask(model().connect(other.baseURL()));
  ASSERT_TRUE(spinUntil([&] { return saving.isReady(); }));
  // False although the chapter was stored, so a caller does not go on with a follow-up step
  // against the new engine.
  EXPECT_FALSE(runTask(std::move(saving)));
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  EXPECT_FALSE(model().saving());
  EXPECT_FALSE(model().conflict());
  ASSERT_TRUE(model().book().has_value());
  EXPECT_EQ(model().book()->id, QStringLiteral("b9"));
  model().suspend();
}

TEST_F(AudiobookModelTest, EditWhileThePatchWaitsIsSentOnTheFirstAnswersRevision) {
  connect();
  engine_.respond("PATCH", "/v1/audiobooks/b1/chapters/c1", [](const RecordedRequest& request) {
    const json body = json::parse(request.body);
    // Each answer adds 10 to the revision it was sent, so the numbers trace the chain: 3 gives 13,
    // and the second PATCH has to send 13 to end at 23.
    const int revision = body["expected_revision"].get<int>() + 10;
    return CannedAnswer{200, chapterObject("c1", body["title"], revision, body["text"]).dump()};
  });
  int patches = 0;
  bool draftKeptForSecond = false;
  onSend_ = [&](const HTTPRequest& request) {
    if (request.method != "PATCH") return;
    if (++patches == 1) {
      // Types while the first PATCH is on its way. Its answer then no longer matches the editor,
      // so the same save has to send once more, this time on the revision just received.
      model().setText(QStringLiteral("second edit"));
      model().edited();
    } else {
      draftKeptForSecond = QFileInfo::exists(draftFile("c1"));
    }
  };
  model().setText(QStringLiteral("first edit"));
  EXPECT_TRUE(runTask(model().save()));
  const auto patchRequests = recorded("PATCH", "/v1/audiobooks/b1/chapters/c1");
  ASSERT_EQ(patchRequests.size(), 2u);
  EXPECT_EQ(json::parse(patchRequests[0].body)["expected_revision"], 3);
  EXPECT_EQ(json::parse(patchRequests[1].body)["expected_revision"], 13);
  EXPECT_EQ(json::parse(patchRequests[1].body)["text"], "second edit");
  EXPECT_EQ(bodyKeys(patchRequests[1]),
            (std::set<std::string>{"expected_revision", "text", "title"}));
  // The first answer must not delete the draft, since by then the file protects the second edit.
  // It goes only when editor and engine agree.
  EXPECT_TRUE(draftKeptForSecond);
  EXPECT_FALSE(QFileInfo::exists(draftFile("c1")));
  EXPECT_EQ(model().chapter()->revision, 23);
  // The chapter list has to follow the open chapter, or it would go on showing the revision from
  // before the save.
  EXPECT_EQ(model().chapters()[0].revision, 23);
  model().suspend();
}

TEST_F(AudiobookModelTest, AutosaveRunsTwoSecondsAfterTheLastEdit) {
  connect();
  model().suspend();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 4, "abc").dump()});
  // Counts what was sent and not what arrived, so the result can be read right after the clock
  // moves, without waiting for the engine.
  const auto patchesSent = [&] {
    int count = 0;
    for (const HTTPRequest& request : sent_) count += request.method == "PATCH";
    return count;
  };
  model().setText(QStringLiteral("ab"));
  model().edited();
  clock_.advance(1s);
  model().setText(QStringLiteral("abc"));
  model().edited();
  // 2.5 s after the first edit but only 1.5 s after the second, so nothing has been sent: each
  // edit starts the wait anew. The next half second completes the two.
  clock_.advance(1500ms);
  EXPECT_EQ(patchesSent(), 0);
  clock_.advance(500ms);
  EXPECT_EQ(patchesSent(), 1);
  ASSERT_TRUE(test::spinUntil([&] { return !model().saving(); }));
  EXPECT_FALSE(model().dirty());
}

TEST_F(AudiobookModelTest, NoAutosaveWhileBusy) {
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {500, ""});
  model().setText(QStringLiteral("typed"));
  model().edited();
  QCoro::Task<void> preview = model().previewImport("x", QStringLiteral("a.txt"));
  ASSERT_TRUE(model().busy());
  mark();
  // The autosave falls due while the preview is still pending and is passed over instead of
  // running beside it. The text stays dirty, so the edit is not lost.
  clock_.advance(2s);
  runTask(std::move(preview));
  for (const HTTPRequest& request : sentSinceMark()) EXPECT_NE(request.method, "PATCH");
  EXPECT_EQ(model().error(), QStringLiteral("HTTP 500"));
  EXPECT_TRUE(model().dirty());
}

TEST_F(AudiobookModelTest, AnswerWithoutTextEndsTheSaveLoop) {
  connect();
  model().suspend();
  json answer = chapterObject("c1", "One", 4, "x");
  // Without the text the model cannot tell what the engine stored, so it must not compare and send
  // again. One PATCH ends the save, and the revision is still taken over.
  answer.erase("text");
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1", {200, answer.dump()});
  model().setText(QStringLiteral("changed"));
  EXPECT_TRUE(runTask(model().save()));
  EXPECT_EQ(recorded("PATCH", "/v1/audiobooks/b1/chapters/c1").size(), 1u);
  EXPECT_EQ(model().chapter()->revision, 4);
}

// Every edit drops the plan and the delivery check, whether or not it leaves the editor dirty;
// only a dirty editor writes a draft. The run stays.
TEST_F(AudiobookModelTest, EditingDropsThePlanAndTheCheck) {
  withRun("completed", 2);
  connect();
  model().suspend();
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})"});
  struct Row {
    QString text;
    bool draft;
  };
  // The first row sets the text the chapter already has: edited() drops the plan and the check,
  // but the editor stays clean and no draft appears.
  const std::vector<Row> rows = {{QStringLiteral("first"), false},
                                 {QStringLiteral("first, edited"), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    // Both have to be fetched again for each row, since the previous edit dropped them.
    runTask(model().refreshDeliveryPreflight());
    runTask(model().prepare(true, false));
    ASSERT_TRUE(model().plan().has_value());
    ASSERT_TRUE(model().deliveryPreflight().has_value());
    model().setText(row.text);
    model().edited();
    model().suspend();
    EXPECT_FALSE(model().plan().has_value());
    EXPECT_FALSE(model().deliveryPreflight().has_value());
    ASSERT_TRUE(model().run().has_value());
    EXPECT_EQ(model().run()->id, QStringLiteral("r1"));
    if (row.draft) {
      EXPECT_TRUE(test::spinUntil([&] { return QFileInfo::exists(draftFile("c1")); }));
    } else {
      EXPECT_FALSE(QFileInfo::exists(draftFile("c1")));
    }
  }
}

// A draft that cannot be written (a folder stands at its file's place) shows the failure.
TEST_F(AudiobookModelTest, AFailedDraftWriteLandsInError) {
  connect();
  model().suspend();
  ASSERT_FALSE(model().error().has_value()) << model().error()->toStdString();
  // The folder is made after the chapter has opened, so the failure comes from the write and not
  // from reading a draft.
  ASSERT_TRUE(QDir().mkpath(draftFile("c1")));
  model().setText(QStringLiteral("typed"));
  model().edited();
  model().suspend();
  ASSERT_TRUE(test::spinUntil([&] { return model().error().has_value(); }));
  EXPECT_FALSE(model().error()->isEmpty());
  EXPECT_TRUE(model().dirty());
}

TEST_F(AudiobookModelTest, TransportFailureLandsInError) {
  test::ClosedLoopbackPort closed;
  runTask(model().connect(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.port()))));
  ASSERT_TRUE(model().error().has_value());
  EXPECT_FALSE(model().error()->isEmpty());
  // A failed connect has to clear busy as well, or later operations would be refused.
  EXPECT_FALSE(model().busy());
  model().suspend();
}

TEST_F(AudiobookModelTest, ImportWithNothingIncludedSendsNothing) {
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"text","scalar_count":1,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"b","included":false}]})"});
  runTask(model().previewImport("b", QStringLiteral("b.txt")));
  ASSERT_TRUE(model().importPreview().has_value());
  mark();
  // With no included chapter there is nothing to import. The preview stays, so the user can still
  // tick one.
  runTask(model().applyImport(true));
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_TRUE(model().importPreview().has_value());
  // A failed preview keeps the earlier one.
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {422, R"({"error":{"message":"Bad."}})"});
  runTask(model().previewImport("b", QStringLiteral("b.txt")));
  EXPECT_EQ(model().error(), QStringLiteral("Bad."));
  EXPECT_TRUE(model().importPreview().has_value());
  model().dismissImport();
  EXPECT_FALSE(model().importPreview().has_value());
}

// With no book selected, applying into "the selected book" makes a new book as well.
TEST_F(AudiobookModelTest, ImportWithNoBookSelectedMakesANewBook) {
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"text","scalar_count":1,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"b","included":true}]})"});
  engine_.answer("POST", "/v1/audiobooks/imports", {200, bookJSON("b1", "T", 1)});
  for (const bool createNewBook : {true, false}) {
    SCOPED_TRACE(createNewBook ? "as a new book" : "into the selected book");
    // An empty list at connect time is what leaves the model without a selected book.
    engine_.answer("GET", "/v1/audiobooks", {200, R"({"data":[]})"});
    model_.reset();
    connect();
    model().suspend();
    ASSERT_FALSE(model().book().has_value());
    runTask(model().previewImport("a", QStringLiteral("a.txt")));
    ASSERT_TRUE(model().importPreview().has_value());
    // Replaced after the connect, so that the reload following the import finds the new book and
    // can open it.
    engine_.answer("GET", "/v1/audiobooks", {200, listOf({bookJSON("b1", "T", 1)})});
    const std::size_t before = recorded("POST", "/v1/audiobooks/imports").size();
    runTask(model().applyImport(createNewBook));
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    const auto posts = recorded("POST", "/v1/audiobooks/imports");
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_EQ(json::parse(posts.back().body),
              json::parse(R"({"title":"T","chapters":[{"title":"a","text":"b","included":true}]})"));
    EXPECT_FALSE(model().importPreview().has_value());
    EXPECT_EQ(model().books().size(), 1);
    ASSERT_TRUE(model().book().has_value());
    EXPECT_EQ(model().book()->id, QStringLiteral("b1"));
  }
}

// Into the selected book: the revision of a GET made just before, no title, the included
// chapters as edited in the preview. A dismiss while it runs clears the preview at once and the
// apply still sends the chapters it took.
TEST_F(AudiobookModelTest, ImportIntoTheSelectedBookSendsAFreshRevisionAndItsOwnCopy) {
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"markdown","scalar_count":3,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"1","included":true},)"
                       R"({"title":"b","text":"2","included":false},)"
                       R"({"title":"c","text":"3","included":true}]})"});
  runTask(model().previewImport("# a", QStringLiteral("a.md")));
  ASSERT_TRUE(model().importPreview().has_value());
  // Edits a copy and hands it back, as the preview screen does; changing the copy alone would
  // leave the model's preview as it was.
  BookImportPreview edited = *model().importPreview();
  edited.chapters[2].title = QStringLiteral("C edited");
  model().setImportPreview(edited);
  // The engine's book moved on since it was opened at revision 4.
  engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 12, 7)});
  engine_.answer("POST", "/v1/audiobooks/b1/imports", {200, bookJSON("b1", "Book", 13, 8)});
  bool dismissed = false;
  onSend_ = [&](const HTTPRequest& request) {
    // Acts only on the read of the book that comes before the import. The book is read again
    // afterwards, and the flag keeps that from dismissing a second time.
    if (dismissed || request.method != "GET" || request.url.path() != "/v1/audiobooks/b1") return;
    dismissed = true;
    model().dismissImport();
    EXPECT_FALSE(model().importPreview().has_value());
  };
  runTask(model().applyImport(false));
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  const auto posts = recorded("POST", "/v1/audiobooks/b1/imports");
  ASSERT_EQ(posts.size(), 1u);
  // Revision 12 is the one just read, not the 4 held since opening. Chapter b is missing because
  // it was not included, and c carries its edited title.
  EXPECT_EQ(json::parse(posts[0].body), json::parse(R"({"expected_revision":12,"chapters":[)"
                                                    R"({"title":"a","text":"1","included":true},)"
                                                    R"({"title":"C edited","text":"3","included":true}]})"));
  EXPECT_FALSE(model().importPreview().has_value());
  EXPECT_EQ(model().book()->id, QStringLiteral("b1"));
}

// -- Structure -----------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, MoveChapterExchangesTwoPlaces) {
  connect();
  engine_.answer("PUT", "/v1/audiobooks/b1/chapters/order", {200, bookJSON("b1", "Book", 5, 8)});
  // The chapter changes places with the one two positions on, giving c3, c2, c1. Taking it out and
  // inserting it further down would give c2, c3, c1.
  runTask(model().moveChapter(QStringLiteral("c1"), 2));
  const auto puts = recorded("PUT", "/v1/audiobooks/b1/chapters/order");
  ASSERT_EQ(puts.size(), 1u);
  const json body = json::parse(puts[0].body);
  EXPECT_EQ(body["chapter_ids"], json::array({"c3", "c2", "c1"}));
  EXPECT_EQ(body["expected_structure_revision"], 7);
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c1"));
  mark();
  // The engine's list still has the old order, so after the reload c1 is first and c3 last. A step
  // past either end, or an unknown id, is ignored without a request.
  runTask(model().moveChapter(QStringLiteral("c1"), -1));
  runTask(model().moveChapter(QStringLiteral("c3"), 1));
  runTask(model().moveChapter(QStringLiteral("missing"), 1));
  EXPECT_TRUE(sentSinceMark().empty());
  model().suspend();
}

TEST_F(AudiobookModelTest, BookWithoutStructureRevisionSendsItsRevision) {
  // Leaves out the structure revision, so the model has only revision 4 to send in its place.
  engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 4)});
  connect();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c2/included",
                 {200, chapterObject("c2", "Two", 5, "second").dump()});
  runTask(model().setIncluded(false, QStringLiteral("c2")));
  const auto patches = recorded("PATCH", "/v1/audiobooks/b1/chapters/c2/included");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body),
            (json{{"expected_structure_revision", 4}, {"included", false}}));
  // Changing a chapter's inclusion also opens it, here c2 in place of c1.
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c2"));
  model().suspend();
}

TEST_F(AudiobookModelTest, DeletingTheLastBookLeavesNoSelection) {
  connect();
  engine_.answer("DELETE", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 5)});
  engine_.answer("GET", "/v1/audiobooks", {200, R"({"data":[]})"});
  mark();
  runTask(model().deleteBook(QStringLiteral("b1")));
  // The book is read first so that the delete carries its current revision. That revision goes in
  // the query, because the request has no body.
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"GET /v1/audiobooks/b1",
                                                   "DELETE /v1/audiobooks/b1?expected_revision=4",
                                                   "GET /v1/audiobooks?limit=200&offset=0"}));
  EXPECT_TRUE(recorded("DELETE", "/v1/audiobooks/b1")[0].body.empty());
  EXPECT_FALSE(model().book().has_value());
  EXPECT_TRUE(model().chapters().isEmpty());
  EXPECT_TRUE(model().books().isEmpty());
  // The editor has to be emptied along with the selection, or the deleted book's text would stay
  // on screen.
  EXPECT_TRUE(model().text().isEmpty());
  model().suspend();
}

// Split and merge send the revision of the chapter held since it was opened, not a fresh one,
// and the structure revision of the book fetched just before; the split's offset and second
// title go as given.
TEST_F(AudiobookModelTest, SplitAndMergeSendTheHeldChapterRevision) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> operation;
    std::string path;
    json body;
  };
  // The operations call model() when they run and not when the table is built, so they reach the
  // new model that each round makes.
  const Case cases[] = {
      {"split",
       [&] { return model().splitCurrentChapter(QStringLiteral("  Part two "), 17); },
       "/v1/audiobooks/b1/chapters/c1/split",
       {{"expected_structure_revision", 11},
        {"expected_chapter_revision", 3},
        {"offset", 17},
        {"second_title", "  Part two "}}},
      {"merge",
       [&] { return model().mergeCurrentWithNext(); },
       "/v1/audiobooks/b1/chapters/c1/merge-next",
       {{"expected_structure_revision", 11}, {"expected_chapter_revision", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the engine back to the state before the previous row moved it on, since the routes
    // outlive the model.
    engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 4, 7)});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                   {200, chapterObject("c1", "One", 3, "first").dump()});
    model_.reset();
    connect();
    model().suspend();
    // The chapter is held at 3 while the engine goes on to 9. Sending 3 lets the engine notice
    // that the split or merge was decided on an older text; a fresh 9 would hide that.
    ASSERT_EQ(model().chapter()->revision, 3);
    // The engine moved on meanwhile.
    engine_.answer("GET", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 4, 11)});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                   {200, chapterObject("c1", "One", 9, "first").dump()});
    engine_.answer("POST", c.path, {200, chapterObject("c1", "One", 10, "first").dump()});
    runTask(c.operation());
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    const auto sent = recorded("POST", c.path);
    ASSERT_FALSE(sent.empty());
    // Structure revision 11 comes from the new read and chapter revision 3 from the open chapter.
    // Offset 17 lies beyond the five letters of "first" and the title keeps its spaces, so the
    // model passes both on without checking or trimming.
    EXPECT_EQ(json::parse(sent.back().body), c.body);
  }
}

TEST_F(AudiobookModelTest, RenamingAnotherBookSelectsIt) {
  engine_.answer("GET", "/v1/audiobooks",
                 {200, listOf({bookJSON("b1", "Book", 4, 7), bookJSON("b2", "Other", 2)})});
  engine_.answer("GET", "/v1/audiobooks/b2", {200, bookJSON("b2", "Other", 2)});
  engine_.answer("GET", "/v1/audiobooks/b2/chapters", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/exports/latest", {200, R"({"data":[]})"});
  engine_.answer("PATCH", "/v1/audiobooks/b2", {200, bookJSON("b2", "Renamed", 3)});
  connect();
  model().suspend();
  ASSERT_EQ(model().book()->id, QStringLiteral("b1"));
  // b2 is not the open book, so its revision 2 has to be used and not b1's 4. The model then
  // switches to the renamed book, which has no chapters, and the chapter of b1 must not stay open.
  runTask(model().renameBook(QStringLiteral("b2"), QStringLiteral("Renamed")));
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  const auto patches = recorded("PATCH", "/v1/audiobooks/b2");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body), (json{{"expected_revision", 2}, {"title", "Renamed"}}));
  ASSERT_TRUE(model().book().has_value());
  EXPECT_EQ(model().book()->id, QStringLiteral("b2"));
  EXPECT_TRUE(model().chapters().isEmpty());
  EXPECT_FALSE(model().chapter().has_value());
}

// The change itself went through; the failed reload leaves its message and the list from before.
TEST_F(AudiobookModelTest, AChangeWhoseListReloadFailsKeepsTheOldList) {
  engine_.answer("POST", "/v1/audiobooks", {200, bookJSON("b5", "New", 1)});
  engine_.answer("PATCH", "/v1/audiobooks/b1", {200, bookJSON("b1", "Renamed", 5, 7)});
  engine_.answer("DELETE", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 5)});
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> operation;
    std::string method;
    std::string path;
  };
  const Case cases[] = {
      {"create", [&] { return model().createBook(QStringLiteral("New")); }, "POST",
       "/v1/audiobooks"},
      {"rename", [&] { return model().renameBook(QStringLiteral("b1"), QStringLiteral("Renamed")); },
       "PATCH", "/v1/audiobooks/b1"},
      {"delete", [&] { return model().deleteBook(QStringLiteral("b1")); }, "DELETE",
       "/v1/audiobooks/b1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.answer("GET", "/v1/audiobooks", {200, listOf({bookJSON("b1", "Book", 4, 7)})});
    model_.reset();
    connect();
    model().suspend();
    ASSERT_EQ(model().books().size(), 1);
    // Set only after the connect, so the first list loads and just the reload after the change
    // fails.
    engine_.answer("GET", "/v1/audiobooks", {503, R"({"error":{"message":"List unavailable."}})"});
    const std::size_t changes = recorded(c.method, c.path).size();
    runTask(c.operation());
    // Exactly one request more: the failed reload must not make the model repeat a change that
    // already went through.
    EXPECT_EQ(recorded(c.method, c.path).size(), changes + 1);
    EXPECT_EQ(model().error(), QStringLiteral("List unavailable."));
    EXPECT_FALSE(model().busy());
    ASSERT_EQ(model().books().size(), 1);
    EXPECT_EQ(model().books()[0].id, QStringLiteral("b1"));
    EXPECT_EQ(model().books()[0].title, QStringLiteral("Book"));
  }
}

// While a save is under way every loading and changing operation returns at once, sends nothing
// and leaves error as it was.
TEST_F(AudiobookModelTest, NothingStartsWhileASaveRuns) {
  withRun("completed", 2);
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"text","scalar_count":1,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"b","included":true}]})"});
  // Gives applyImport something to send, so that its silence below is due to the running save and
  // not to a missing preview.
  runTask(model().previewImport("b", QStringLiteral("b.txt")));
  ASSERT_TRUE(model().importPreview().has_value());
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapterObject("c1", "One", 4, "typed").dump()});
  SpeechGenerationRequestSnapshot snapshot;
  snapshot.modelID = QStringLiteral("kokoro");
  snapshot.voiceID = QStringLiteral("af");
  const std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> operations = {
      {"createBook", [&] { return model().createBook(QStringLiteral("New")); }},
      {"renameBook", [&] { return model().renameBook(QStringLiteral("b1"), QStringLiteral("R")); }},
      {"deleteBook", [&] { return model().deleteBook(QStringLiteral("b1")); }},
      {"addChapter", [&] { return model().addChapter(QStringLiteral("Added")); }},
      {"moveChapter", [&] { return model().moveChapter(QStringLiteral("c1"), 1); }},
      {"setIncluded", [&] { return model().setIncluded(false, QStringLiteral("c2")); }},
      {"split", [&] { return model().splitCurrentChapter(QStringLiteral("Two"), 2); }},
      {"merge", [&] { return model().mergeCurrentWithNext(); }},
      {"deleteChapter", [&] { return model().deleteCurrentChapter(); }},
      {"previewImport", [&] { return model().previewImport("x", QStringLiteral("x.txt")); }},
      {"applyImport", [&] { return model().applyImport(true); }},
      {"copySettings", [&] { return model().copySettings(snapshot); }},
      {"prepare", [&] { return model().prepare(true, false); }},
      {"selectChapter", [&] { return model().selectChapter(QStringLiteral("c2")); }},
      {"reloadChapter", [&] { return model().reloadChapter(); }},
  };
  bool checked = false;
  onSend_ = [&](const HTTPRequest& request) {
    if (request.method != "PATCH" || checked) return;
    checked = true;
    // The callback runs inside the sending of the PATCH, so each operation below meets a save
    // under way. A failed assertion here leaves only this callback, which is why `checked` is
    // verified afterwards.
    ASSERT_TRUE(model().saving());
    model().setError(QStringLiteral("Earlier failure."));
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(name);
      const std::size_t before = sent_.size();
      const QCoro::Task<void> task = operation();
      // A refused operation finishes without ever suspending, so its task is ready as soon as the
      // call returns.
      EXPECT_TRUE(task.isReady());
      EXPECT_EQ(sent_.size(), before);
      EXPECT_EQ(model().error(), QStringLiteral("Earlier failure."));
    }
  };
  model().setText(QStringLiteral("typed"));
  EXPECT_TRUE(runTask(model().save()));
  EXPECT_TRUE(checked);
  // selectChapter(c2) was among the refused calls, and it must not take effect later either.
  EXPECT_EQ(model().chapter()->id, QStringLiteral("c1"));
}

// -- The route table -----------------------------------------------------------------------------

TEST_F(AudiobookModelTest, EveryOperationSendsItsRow) {
  withRun("completed", 2);
  connect();
  model().suspend();
  const std::string chapter2 = chapterObject("c2", "Two", 5, "second").dump();
  const std::string planJSON =
      R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})";
  const std::string exportJSON =
      R"({"id":"e1","job_id":"je","project_id":"b1","run_id":"r1","status":"queued","progress":0,"format":"wav"})";
  // Changes answer with b1 again, because the model opens the book it gets back and only b1 has
  // the routes for that.
  engine_.answer("POST", "/v1/audiobooks", {200, bookJSON("b1", "Book", 4, 7)});
  engine_.answer("PATCH", "/v1/audiobooks/b1", {200, bookJSON("b1", "Book", 5, 7)});
  engine_.answer("PATCH", "/v1/audiobooks/b1/settings", {200, bookJSON("b1", "Book", 5, 7)});
  engine_.answer("POST", "/v1/audiobooks/b1/chapters", {200, chapter2});
  engine_.answer("POST", "/v1/audiobooks/b1/chapters/c1/split", {200, chapter2});
  engine_.answer("POST", "/v1/audiobooks/b1/chapters/c1/merge-next", {200, chapter2});
  engine_.answer("DELETE", "/v1/audiobooks/b1/chapters/c1", {200, bookJSON("b1", "Book", 5, 7)});
  engine_.answer("POST", "/v1/audiobooks/imports", {200, bookJSON("b1", "Book", 5, 7)});
  engine_.answer("POST", "/v1/audiobooks/b1/imports", {200, bookJSON("b1", "Book", 5, 7)});
  engine_.answer("POST", "/v1/audiobooks/imports/preview",
                 {200, R"({"title":"T","source_format":"markdown","scalar_count":4,"warnings":[],)"
                       R"("chapters":[{"title":"a","text":"b","included":true},)"
                       R"({"title":"c","text":"d","included":false}]})"});
  engine_.answer("POST", "/v1/audiobooks/b1/plans", {200, planJSON});
  engine_.answer("POST", "/v1/jobs/audio/audiobook", {200, runObject("r1", "completed", 2).dump()});
  engine_.answer("POST", "/v1/audiobooks/b1/runs/r1/pause",
                 {200, runObject("r1", "paused", 2).dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  const std::string takesJSON =
      R"({"ordinal":1,"data":[{"id":"g1","run_id":"r1","artifact_id":"a","created_at":1,"audio_path":"/a","selected":true}]})";
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/items/1/takes", {200, takesJSON});
  engine_.answer("POST", "/v1/audiobooks/b1/runs/r1/items/1/selection", {200, takesJSON});
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export", {200, exportJSON});
  engine_.answer(
      "POST", "/v1/jobs/je/cancel",
      {200, R"({"id":"je","task":"audiobook_export","status":"canceled","progress":0})"});

  // One row per operation: the request that has to be among those it sends, with its query, and
  // the top-level keys of its JSON body. `idempotent` says whether that request carries an
  // Idempotency-Key.
  struct Row {
    std::function<void()> operation;
    std::string method;
    std::string target;
    std::set<std::string> keys;
    bool idempotent = false;
  };
  SpeechGenerationRequestSnapshot snapshot;
  snapshot.modelID = QStringLiteral("kokoro");
  snapshot.voiceID = QStringLiteral("af");
  snapshot.speed = 1.25;
  snapshot.steps = 8;
  snapshot.language = QStringLiteral("en");
  // The rows run in order on one model and build on each other: the preview is there for the
  // import after it, the plan for the start, and the export for its cancel. Moving or removing a
  // row can leave a later one with nothing to send.
  const std::vector<Row> rows = {
      {[&] { runTask(model().createBook(QStringLiteral("New"))); },
       "POST",
       "/v1/audiobooks",
       {"title"}},
      {[&] { runTask(model().renameBook(QStringLiteral("b1"), QStringLiteral("R"))); },
       "PATCH",
       "/v1/audiobooks/b1",
       {"expected_revision", "title"}},
      {[&] { runTask(model().copySettings(snapshot)); },
       "PATCH",
       "/v1/audiobooks/b1/settings",
       {"expected_revision", "settings"}},
      {[&] { runTask(model().addChapter(QStringLiteral("Added"))); },
       "POST",
       "/v1/audiobooks/b1/chapters",
       {"expected_revision", "text", "title"}},
      {[&] {
         // The row before left c2 open, as its answer named that chapter. The split goes to the
         // open chapter, so c1 is selected again first.
         runTask(model().selectChapter(QStringLiteral("c1")));
         runTask(model().splitCurrentChapter(QStringLiteral("Second half"), 3));
       },
       "POST",
       "/v1/audiobooks/b1/chapters/c1/split",
       {"expected_chapter_revision", "expected_structure_revision", "offset", "second_title"}},
      {[&] {
         runTask(model().selectChapter(QStringLiteral("c1")));
         runTask(model().mergeCurrentWithNext());
       },
       "POST",
       "/v1/audiobooks/b1/chapters/c1/merge-next",
       {"expected_chapter_revision", "expected_structure_revision"}},
      {[&] {
         runTask(model().selectChapter(QStringLiteral("c1")));
         runTask(model().deleteCurrentChapter());
       },
       "DELETE",
       "/v1/audiobooks/b1/chapters/c1?expected_structure_revision=7",
       {}},
      {[&] { runTask(model().previewImport("# a", QStringLiteral("a.md"))); },
       "POST",
       "/v1/audiobooks/imports/preview",
       {}},
      {[&] { runTask(model().applyImport(true)); },
       "POST",
       "/v1/audiobooks/imports",
       {"chapters", "title"}},
      {[&] {
         runTask(model().previewImport("# a", QStringLiteral("a.md")));
         runTask(model().applyImport(false));
       },
       "POST",
       "/v1/audiobooks/b1/imports",
       {"chapters", "expected_revision"}},
      {[&] {
         runTask(model().selectChapter(QStringLiteral("c1")));
         // With false the plan covers only the open chapter, which is why chapter_ids appears
         // among the keys.
         runTask(model().prepare(false, false));
       },
       "POST",
       "/v1/audiobooks/b1/plans",
       {"chapter_ids", "expected_revision", "force_regenerate"}},
      {[&] { runTask(model().start()); }, "POST", "/v1/jobs/audio/audiobook", {"plan_id"}, true},
      {[&] { runTask(model().control(QStringLiteral("pause"))); },
       "POST",
       "/v1/audiobooks/b1/runs/r1/pause",
       {}},
      {[&] { runTask(model().refreshDeliveryPreflight()); },
       "GET",
       "/v1/audiobooks/b1/runs/r1/delivery-preflight",
       {}},
      {[&] { EXPECT_TRUE(runTask(model().loadTakes(1))); },
       "GET",
       "/v1/audiobooks/b1/runs/r1/items/1/takes",
       {}},
      {[&] { runTask(model().selectTake(1, QStringLiteral("g1"))); },
       "POST",
       "/v1/audiobooks/b1/runs/r1/items/1/selection",
       {"generation_id"}},
      {[&] {
         // The take selected in the row before cleared the delivery check, and without one the
         // export would send nothing.
         runTask(model().refreshDeliveryPreflight());
         runTask(model().startExport(QStringLiteral("wav")));
       },
       "POST",
       "/v1/jobs/audio/audiobook/export",
       {"format", "project_id", "run_id"},
       true},
      {[&] { runTask(model().cancelExport()); }, "POST", "/v1/jobs/je/cancel", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + row.target);
    const std::size_t before = sent_.size();
    row.operation();
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    const HTTPRequest* found = nullptr;
    // Looks only at this row's requests, since an operation also reads the book, its lists or the
    // run around its main request. If several match, the last is kept.
    for (std::size_t i = before; i < sent_.size(); ++i) {
      const QString target = sent_[i].url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
      if (sent_[i].method.toStdString() == row.method && target.toStdString() == row.target) {
        found = &sent_[i];
      }
    }
    ASSERT_NE(found, nullptr);
    bool hasKey = false, hasType = false;
    for (const auto& [name, value] : found->headers) {
      hasKey |= name == "Idempotency-Key";
      hasType |= name == "Content-Type";
    }
    EXPECT_EQ(hasKey, row.idempotent);
    // The upload is left out because its body holds the file's raw bytes, typed as a plain stream,
    // so it has no JSON keys to compare.
    if (row.target != "/v1/audiobooks/imports/preview") {
      // A content type goes with a body: requests without keys have neither.
      EXPECT_EQ(hasType, !row.keys.empty());
      std::set<std::string> keys;
      if (!found->body.isEmpty()) {
        const json body = json::parse(found->body.toStdString());
        for (const auto& [key, value] : body.items()) keys.insert(key);
      }
      EXPECT_EQ(keys, row.keys);
    }
    // Every other request of the operation is keyless too.
    for (std::size_t i = before; i < sent_.size(); ++i) {
      if (&sent_[i] == found) continue;
      for (const auto& header : sent_[i].headers) EXPECT_NE(header.first, "Idempotency-Key");
    }
  }
  const json settings =
      json::parse(recorded("PATCH", "/v1/audiobooks/b1/settings")[0].body)["settings"];
  EXPECT_EQ(settings, (json{{"model", "kokoro"},
                            {"voice", "af"},
                            {"speed", 1.25},
                            {"steps", 8},
                            {"language", "en"}}));
  // Checked apart from the comparison above, because nlohmann::json treats 8 and 8.0 as equal and
  // a floating-point count of steps would pass there.
  EXPECT_TRUE(settings["steps"].is_number_integer());
  const json imported = json::parse(recorded("POST", "/v1/audiobooks/imports")[0].body);
  // Only the included chapter is sent; c was switched off in the preview.
  EXPECT_EQ(imported["chapters"], json::parse(R"([{"title":"a","text":"b","included":true}])"));
  const json plan = json::parse(recorded("POST", "/v1/audiobooks/b1/plans")[0].body);
  EXPECT_EQ(plan["chapter_ids"], json::array({"c1"}));
}

TEST_F(AudiobookModelTest, RunStartsShareTheirPlansKeyAndExportsGetTheirOwn) {
  withRun("completed", 2);
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})"});
  // A refused start leaves the plan in place, so start() can be called on it again.
  engine_.answer("POST", "/v1/jobs/audio/audiobook", {500, ""});
  runTask(model().prepare(true, true));
  EXPECT_FALSE(
      json::parse(recorded("POST", "/v1/audiobooks/b1/plans")[0].body).contains("chapter_ids"));
  runTask(model().start());
  // The repeat carries the same key, so an engine that did accept the first request can recognise
  // the second and need not begin another run.
  runTask(model().start());
  model().dismissPlan();
  EXPECT_FALSE(model().plan().has_value());
  runTask(model().prepare(false, false));
  // The engine answers with plan id p1 once more, yet this start has a new key: the key belongs to
  // the preparation and not to the plan's id.
  runTask(model().start());
  const auto starts = recorded("POST", "/v1/jobs/audio/audiobook");
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].header("Idempotency-Key"), starts[1].header("Idempotency-Key"));
  EXPECT_NE(starts[1].header("Idempotency-Key"), starts[2].header("Idempotency-Key"));
  // A UUID in upper case, 36 characters.
  for (const auto& started : starts) {
    const QString key = QString::fromStdString(started.header("Idempotency-Key"));
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(key, key.toUpper());
    EXPECT_FALSE(QUuid::fromString(key).isNull()) << key.toStdString();
  }

  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  // A null answer leaves no export record and keeps the delivery check, so the second export can
  // follow directly and its key can be compared with the first.
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export", {200, "null"});
  runTask(model().refreshDeliveryPreflight());
  runTask(model().startExport(QStringLiteral("wav")));
  runTask(model().startExport(QStringLiteral("mp3")));
  const auto exports = recorded("POST", "/v1/jobs/audio/audiobook/export");
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_NE(exports[0].header("Idempotency-Key"), exports[1].header("Idempotency-Key"));
  EXPECT_EQ(exports[0].header("Idempotency-Key").size(), 36u);
  EXPECT_FALSE(model().exportRecord().has_value());
}

// Copying settings stores the answered book and its summary, and drops the plan and the delivery
// check made under the old settings; the run and the export stay.
TEST_F(AudiobookModelTest, CopyingSettingsDropsThePlanAndTheCheckButKeepsTheRun) {
  withRun("completed", 2);
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, R"({"data":[{"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                       R"("status":"completed","progress":100,"format":"wav"}]})"});
  connect();
  model().suspend();
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})"});
  // The answer has revision 5 and other settings. The summary checked at the end has to come from
  // this answer, as the book's own route still gives the old one.
  engine_.answer("PATCH", "/v1/audiobooks/b1/settings",
                 {200, bookJSON("b1", "Book", 5, 7, R"({"model":"m2","voice":"v2"})")});
  // The check and the plan are fetched so that there is something to drop; the assertions below
  // make sure both were really held.
  runTask(model().refreshDeliveryPreflight());
  runTask(model().prepare(true, false));
  ASSERT_TRUE(model().plan().has_value());
  ASSERT_TRUE(model().deliveryPreflight().has_value());
  ASSERT_TRUE(model().exportRecord().has_value());
  SpeechGenerationRequestSnapshot snapshot;
  snapshot.modelID = QStringLiteral("m2");
  snapshot.voiceID = QStringLiteral("v2");
  runTask(model().copySettings(snapshot));
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  EXPECT_FALSE(model().plan().has_value());
  EXPECT_FALSE(model().deliveryPreflight().has_value());
  ASSERT_TRUE(model().run().has_value());
  EXPECT_EQ(model().run()->id, QStringLiteral("r1"));
  ASSERT_TRUE(model().exportRecord().has_value());
  EXPECT_EQ(model().exportRecord()->id, QStringLiteral("e1"));
  EXPECT_EQ(model().book()->revision, 5);
  EXPECT_EQ(model().settingsSummary(), QString::fromUtf8("m2 \u00B7 v2"));
}

// A refused plan request keeps the plan and the key its runs start with; a null answer leaves no
// plan to start.
TEST_F(AudiobookModelTest, ARefusedPlanKeepsThePlanAndANullOneLeavesNone) {
  withRun("completed", 2);
  connect();
  model().suspend();
  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})"});
  engine_.answer("POST", "/v1/jobs/audio/audiobook", {500, ""});
  runTask(model().prepare(true, false));
  runTask(model().start());
  // The plan held is still p1 from the first preparation. The start after this refusal has to
  // repeat its key, because to the user it is the same plan.
  engine_.answer("POST", "/v1/audiobooks/b1/plans", {422, R"({"error":{"message":"No plan."}})"});
  runTask(model().prepare(true, false));
  EXPECT_EQ(model().error(), QStringLiteral("No plan."));
  ASSERT_TRUE(model().plan().has_value());
  EXPECT_EQ(model().plan()->id, QStringLiteral("p1"));
  runTask(model().start());
  const auto starts = recorded("POST", "/v1/jobs/audio/audiobook");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].header("Idempotency-Key"), starts[1].header("Idempotency-Key"));
  EXPECT_EQ(json::parse(starts[1].body), (json{{"plan_id", "p1"}}));

  // Null is a valid answer that says there is no plan, so it replaces p1 without an error, unlike
  // the refusal above.
  engine_.answer("POST", "/v1/audiobooks/b1/plans", {200, "null"});
  runTask(model().prepare(true, false));
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  EXPECT_FALSE(model().plan().has_value());
  mark();
  runTask(model().start());
  EXPECT_TRUE(sentSinceMark().empty());
}

// The held delivery check is not matched against the run: with a check of an earlier run the
// export of the run held now is sent, and the engine's refusal of an unready run is shown. A new
// run keeps the check, and the next export asks for that run.
TEST_F(AudiobookModelTest, AHeldCheckExportsTheHeldRunAndTheEnginesRefusalIsShown) {
  withRun("completed", 2);
  connect();
  model().suspend();
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r0","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export",
                 {409, R"({"error":{"code":"audiobook_not_ready",)"
                       R"("message":"The audiobook failed delivery checks."}})"});
  runTask(model().refreshDeliveryPreflight());
  ASSERT_TRUE(model().deliveryPreflight().has_value());
  runTask(model().startExport(QStringLiteral("wav")));
  auto exports = recorded("POST", "/v1/jobs/audio/audiobook/export");
  ASSERT_EQ(exports.size(), 1u);
  // The export names the run held now, r1, and not the r0 of the check. Whether that run is ready
  // is for the engine to decide.
  EXPECT_EQ(json::parse(exports[0].body),
            (json{{"project_id", "b1"}, {"run_id", "r1"}, {"format", "wav"}}));
  EXPECT_EQ(model().error(), QStringLiteral("The audiobook failed delivery checks."));
  EXPECT_FALSE(model().exportRecord().has_value());
  EXPECT_FALSE(model().busy());

  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, R"({"id":"p1","segments":3,"reusable_segments":1,"generate_segments":2})"});
  // The new run starts as queued, so it is still active at the end of the test, where a further
  // plan has to be refused.
  engine_.answer("POST", "/v1/jobs/audio/audiobook", {200, runObject("r2", "queued", 2).dump()});
  runTask(model().prepare(true, false));
  runTask(model().start());
  EXPECT_EQ(model().run()->id, QStringLiteral("r2"));
  // A successful start uses up the plan, so the same one cannot be started twice by accident.
  EXPECT_FALSE(model().plan().has_value());
  ASSERT_TRUE(model().deliveryPreflight().has_value());
  EXPECT_EQ(model().deliveryPreflight()->runID, QStringLiteral("r0"));
  runTask(model().startExport(QStringLiteral("m4b")));
  exports = recorded("POST", "/v1/jobs/audio/audiobook/export");
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(json::parse(exports[1].body),
            (json{{"project_id", "b1"}, {"run_id", "r2"}, {"format", "m4b"}}));
  // No plan while that run is active.
  mark();
  runTask(model().prepare(true, false));
  EXPECT_TRUE(sentSinceMark().empty());
}

// Without a delivery check, or with one that is not ready, an export sends nothing and shows
// nothing.
TEST_F(AudiobookModelTest, ExportNeedsAReadyDeliveryCheck) {
  withRun("completed", 2);
  connect();
  model().suspend();
  // The engine has an answer ready, so the missing request can only be the model's own decision.
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export", {200, R"({"id":"e1"})"});
  struct Row {
    const char* name;
    std::optional<std::string> check;
  };
  const std::vector<Row> rows = {
      {"no check", std::nullopt},
      {"not ready",
       R"({"project_id":"b1","run_id":"r1","ready":false,"playable_segments":1,)"
       R"("total_segments":2,"chapter_count":1,)"
       R"("issues":[{"code":"segments_incomplete","count":1}]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.check) {
      engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight", {200, *row.check});
      runTask(model().refreshDeliveryPreflight());
      ASSERT_TRUE(model().deliveryPreflight().has_value());
    }
    mark();
    runTask(model().startExport(QStringLiteral("wav")));
    EXPECT_TRUE(sentSinceMark().empty());
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    EXPECT_FALSE(model().exportRecord().has_value());
    EXPECT_FALSE(model().busy());
  }
}

TEST_F(AudiobookModelTest, PagingStaysInsideTheRun) {
  withRun("completed", 120);
  connect();
  model().suspend();
  mark();
  // 120 items make pages 0 to 2. A step back from page 0 stays there but reads it again, while the
  // fourth call, one step past page 2, sends nothing, so four calls give three requests.
  runTask(model().page(-1));
  runTask(model().page(1));
  runTask(model().page(1));
  runTask(model().page(1));
  EXPECT_EQ(sentPaths(),
            (std::vector<std::string>{"GET /v1/audiobooks/b1/runs/r1?limit=50&offset=0",
                                      "GET /v1/audiobooks/b1/runs/r1?limit=50&offset=50",
                                      "GET /v1/audiobooks/b1/runs/r1?limit=50&offset=100"}));
  EXPECT_EQ(model().runPage(), 2);
}

// loadTakes answers whether takes holds the asked item afterwards: true after a load of that
// item, still true when a later load of it fails, false when a load of another item fails; and
// false while busy, sending nothing. The rows run in order.
TEST_F(AudiobookModelTest, LoadTakesAnswersWhetherItHoldsThatItem) {
  withRun("completed", 10);
  connect();
  model().suspend();
  const std::string takes7 =
      R"({"ordinal":7,"data":[{"id":"g7","run_id":"r1","artifact_id":"a","created_at":1,)"
      R"("audio_path":"/a","selected":true}]})";
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/items/7/takes", {200, takes7});
  struct Row {
    qint64 ordinal;
    CannedAnswer answer;
    bool held;
    bool failed;
  };
  // The second row fails yet answers true, because the takes of item 7 from the first row are
  // still held. The third asks for 8, fails, and answers false for the same reason.
  const std::vector<Row> rows = {
      {7, {200, takes7}, true, false},
      {7, {500, R"({"error":{"message":"Takes gone."}})"}, true, true},
      {8, {500, R"({"error":{"message":"Takes gone."}})"}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ordinal " << row.ordinal << ", status "
                                    << row.answer.status);
    engine_.answer("GET",
                   "/v1/audiobooks/b1/runs/r1/items/" + std::to_string(row.ordinal) + "/takes",
                   row.answer);
    EXPECT_EQ(runTask(model().loadTakes(row.ordinal)), row.held);
    EXPECT_EQ(model().error().has_value(), row.failed);
    ASSERT_TRUE(model().takes().has_value());
    // A failed load leaves the held takes alone, so a caller must look at the ordinal before
    // showing them for an item.
    EXPECT_EQ(model().takes()->ordinal, 7);
  }
  // Refused while busy, though takes holds item 7.
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {500, ""});
  // Started but not awaited, so the model is busy while loadTakes is called. Its own request goes
  // out before the mark and is not counted.
  QCoro::Task<void> preview = model().previewImport("x", QStringLiteral("a.txt"));
  ASSERT_TRUE(model().busy());
  mark();
  QCoro::Task<bool> refused = model().loadTakes(7);
  EXPECT_TRUE(refused.isReady());
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_FALSE(runTask(std::move(refused)));
  runTask(std::move(preview));
}

// A take selection clears the delivery check and the export at its first answer; a failing run
// reload after it leaves them cleared and the new takes in place.
TEST_F(AudiobookModelTest, SelectingATakeClearsCheckAndExportEvenWhenTheReloadFails) {
  withRun("completed", 2);
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, R"({"data":[{"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                       R"("status":"completed","progress":100,"format":"wav"}]})"});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer(
      "POST", "/v1/audiobooks/b1/runs/r1/items/1/selection",
      {200, R"({"ordinal":1,"data":[{"id":"g2","run_id":"r1","artifact_id":"a","created_at":1,)"
            R"("audio_path":"/a","selected":true}]})"});
  connect();
  model().suspend();
  runTask(model().refreshDeliveryPreflight());
  ASSERT_TRUE(model().deliveryPreflight().has_value());
  ASSERT_TRUE(model().exportRecord().has_value());
  // Replaced after opening, so the run is already held and only the reload following the selection
  // fails.
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {500, R"({"error":{"message":"Run gone."}})"});
  runTask(model().selectTake(1, QStringLiteral("g2")));
  EXPECT_EQ(model().error(), QStringLiteral("Run gone."));
  ASSERT_TRUE(model().takes().has_value());
  // The takes come from the answer to the selection itself, so they do not depend on the reload
  // that fails afterwards.
  EXPECT_EQ(model().takes()->ordinal, 1);
  ASSERT_EQ(model().takes()->data.size(), 1);
  EXPECT_EQ(model().takes()->data[0].id, QStringLiteral("g2"));
  EXPECT_FALSE(model().deliveryPreflight().has_value());
  EXPECT_FALSE(model().exportRecord().has_value());
  ASSERT_TRUE(model().run().has_value());
  EXPECT_EQ(model().run()->id, QStringLiteral("r1"));
  EXPECT_FALSE(model().busy());
}

// -- Poll ----------------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, LateRunAnswerAfterABookSwitchIsDropped) {
  withRun("processing");
  engine_.answer("GET", "/v1/audiobooks",
                 {200, listOf({bookJSON("b1", "Book", 4, 7), bookJSON("b2", "Other", 1)})});
  engine_.answer("GET", "/v1/audiobooks/b2", {200, bookJSON("b2", "Other", 1)});
  engine_.answer("GET", "/v1/audiobooks/b2/chapters", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/exports/latest", {200, R"({"data":[]})"});
  connect();
  ASSERT_TRUE(model().active());
  bool switched = false;
  onSend_ = [&](const HTTPRequest& request) {
    // Opening the book reads the run without an offset, so this text picks out the poll's own
    // request. The flag keeps the switch from happening twice.
    if (switched || !request.url.toString().contains("/runs/r1?limit=50&offset=0")) return;
    switched = true;
    // The book changes completely while the poll's request is on its way, so the answer for r1
    // arrives when b2 is already open.
    runTask(model().selectBook(QStringLiteral("b2")));
  };
  const auto slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_TRUE(switched);
  EXPECT_EQ(model().book()->id, QStringLiteral("b2"));
  // b2 has no runs. A run here would mean that the late answer was stored without checking which
  // book it belonged to.
  EXPECT_FALSE(model().run().has_value());
  model().suspend();
}

TEST_F(AudiobookModelTest, RunTurningCompletedIsFetchedOnceMore) {
  withRun("processing");
  connect();
  // Changed after the connect, so the model holds the run as processing and learns of its end from
  // the poll.
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, runObject("r1", "completed", 3).dump()});
  const auto runFetches = [&] {
    int count = 0;
    for (const HTTPRequest& request : sent_)
      count += request.url.path() == "/v1/audiobooks/b1/runs/r1";
    return count;
  };
  const int before = runFetches();
  auto slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_EQ(runFetches(), before + 1);
  EXPECT_FALSE(model().active());
  // Three more passes go by without a request: the loop keeps ticking, but a finished run is no
  // longer asked for.
  for (int i = 0; i < 3; ++i) {
    slept = clock_.totalSlept();
    clock_.advance(1s);
    waitForPollPasses(1, slept);
  }
  EXPECT_EQ(runFetches(), before + 1);
  // After suspend nothing runs at all.
  model().suspend();
  mark();
  clock_.advance(5s);
  // A poll would be sent on this thread as the clock moved: nothing queued sends one.
  test::drainEvents();
  EXPECT_TRUE(sentSinceMark().empty());
}

TEST_F(AudiobookModelTest, PollFailureSetsErrorAndTheLoopGoesOn) {
  withRun("processing");
  connect();
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1",
                 {503, R"({"error":{"message":"Busy engine."}})"});
  auto slept = clock_.totalSlept();
  clock_.advance(1s);
  // Waiting for the next sleep shows that the loop survived the failed request and will try again
  // a second later.
  waitForPollPasses(1, slept);
  EXPECT_EQ(model().error(), QStringLiteral("Busy engine."));
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, runObject("r1", "completed", 3).dump()});
  slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_FALSE(model().active());
  // A later good pass leaves the message; the next guarded operation clears it.
  EXPECT_EQ(model().error(), QStringLiteral("Busy engine."));
  model().suspend();
}

// A change of engine address aborts a poll request still waiting on the old engine, for the run
// and for the export step alike: the pass ends without a message.
TEST_F(AudiobookModelTest, PollRequestAbortedByAnAddressChangeShowsNoMessage) {
  withRun("processing");
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, R"({"data":[{"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                       R"("status":"processing","progress":5,"format":"wav"}]})"});
  const std::string exportJSON = R"({"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                                 R"("status":"processing","progress":6,"format":"wav"})";
  FakeEngine other;
  answerAsSecondEngine(other);
  // A pass asks for the run and for the export, so each is held in a round of its own to catch the
  // abort at that step.
  const std::vector<std::pair<std::string, CannedAnswer>> heldRequests = {
      {"/v1/audiobooks/b1/runs/r1", {200, runObject("r1", "processing", 3).dump()}},
      {"/v1/audiobooks/b1/exports/e1", {200, exportJSON}},
  };
  for (const auto& [path, answer] : heldRequests) {
    SCOPED_TRACE(path);
    model_.reset();
    // Back on the first engine with a new model. The run's route from the round before is released
    // by now and answers at once, so this connect is not held up.
    connect();
    ASSERT_TRUE(model().active());
    ASSERT_TRUE(model().exportRecord().has_value());
    const auto held = holdAnswer("GET", path, answer);
    clock_.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return held->arrived.load(); }));
    // The typed text is unchanged, so the move is allowed. It has to abort the poll's request,
    // which otherwise could end only when the old engine answers.
    runTask(model().connect(other.baseURL()));
    // The aborted request's end was queued before any answer of the new engine arrived.
    test::drainEvents();
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    ASSERT_TRUE(model().book().has_value());
    EXPECT_EQ(model().book()->id, QStringLiteral("b9"));
    // Released before the next round, because until then the engine answers nothing else.
    held->released = true;
    model().suspend();
  }
}

// The poll sends nothing while a guarded operation is under way, and refreshes the active run at
// its first pass after busy cleared.
TEST_F(AudiobookModelTest, PollWaitsOutBusyThenRefreshesTheRun) {
  withRun("processing");
  connect();
  const auto held =
      holdAnswer("POST", "/v1/audiobooks/imports/preview", {500, R"({"error":{"message":"No."}})"});
  QCoro::Task<void> preview = model().previewImport("x", QStringLiteral("a.txt"));
  ASSERT_TRUE(spinUntil([&] { return held->arrived.load(); }));
  ASSERT_TRUE(model().busy());
  // Set after the preview's request went out, so only requests of the poll could appear behind it.
  mark();
  auto slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_TRUE(sentSinceMark().empty());

  held->released = true;
  // Comes after the release: while an answer is held the engine's lock is taken, and this call
  // would wait for it.
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, runObject("r1", "completed", 3).dump()});
  runTask(std::move(preview));
  ASSERT_FALSE(model().busy());
  mark();
  slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_EQ(sentPaths(),
            (std::vector<std::string>{"GET /v1/audiobooks/b1/runs/r1?limit=50&offset=0"}));
  EXPECT_FALSE(model().active());
  model().suspend();
}

TEST_F(AudiobookModelTest, ActiveExportIsFollowed) {
  // The run is finished, so the export alone gives the poll something to ask for.
  withRun("completed");
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, R"({"data":[{"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                       R"("status":"processing","progress":5,"format":"wav"}]})"});
  engine_.answer("GET", "/v1/audiobooks/b1/exports/e1",
                 {200, R"({"id":"e1","job_id":"je","project_id":"b1","run_id":"r1",)"
                       R"("status":"completed","progress":100,"format":"wav"})"});
  connect();
  ASSERT_TRUE(model().exportRecord().has_value());
  auto slept = clock_.totalSlept();
  clock_.advance(1s);
  waitForPollPasses(1, slept);
  EXPECT_EQ(model().exportRecord()->status, QStringLiteral("completed"));
  EXPECT_FALSE(model().error().has_value());
  model().suspend();
}

// -- Export --------------------------------------------------------------------------------------

std::string exportJSON(const std::string& id, const std::string& status) {
  // The job id differs from the export id, so a cancel sent to the wrong one would show in its
  // path. Progress is 5 whatever the status.
  return json{{"id", id},         {"job_id", "job-" + id}, {"project_id", "b1"}, {"run_id", "r1"},
              {"status", status}, {"progress", 5},         {"format", "m4b"}}
      .dump();
}

// Cancelling a finished export sends nothing; cancelling an active one sends its job's cancel
// and then holds the book's latest export, or none when the engine lists none.
TEST_F(AudiobookModelTest, CancelExportReloadsTheLatestExportOrNone) {
  withRun("completed", 2);
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, listOf({exportJSON("e0", "completed")})});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export", {200, exportJSON("e1", "queued")});
  for (const char* job : {"/v1/jobs/job-e1/cancel", "/v1/jobs/job-e2/cancel"}) {
    engine_.answer("POST", job,
                   {200, R"({"id":"j","task":"audiobook_export","status":"canceled","progress":0})"});
  }
  connect();
  model().suspend();
  ASSERT_TRUE(model().exportRecord().has_value());
  mark();
  // The export held at first is completed, so there is no job left to stop and the record stays.
  runTask(model().cancelExport());
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_EQ(model().exportRecord()->id, QStringLiteral("e0"));

  runTask(model().refreshDeliveryPreflight());
  runTask(model().startExport(QStringLiteral("m4b")));
  ASSERT_EQ(model().exportRecord()->id, QStringLiteral("e1"));
  struct Row {
    std::string latest;
    std::string cancelled;
    std::optional<QString> held;
  };
  // The rows build on each other. The first cancels e1 and takes the first entry of the list, e2;
  // the second then has to cancel the job of e2, and an empty list leaves no export.
  const std::vector<Row> rows = {
      {listOf({exportJSON("e2", "processing"), exportJSON("e1", "canceled")}),
       "/v1/jobs/job-e1/cancel", QStringLiteral("e2")},
      {R"({"data":[]})", "/v1/jobs/job-e2/cancel", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cancelled);
    engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, row.latest});
    mark();
    runTask(model().cancelExport());
    EXPECT_EQ(sentPaths(), (std::vector<std::string>{"POST " + row.cancelled,
                                                     "GET /v1/audiobooks/b1/exports/latest"}));
    EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
    // Compares ids as optionals, so a missing record and a wrong one both fail without
    // dereferencing anything.
    EXPECT_EQ(model().exportRecord() ? std::optional(model().exportRecord()->id) : std::nullopt,
              row.held);
  }
}

// An export with unsaved edits saves them first and is submitted after the stored save; a save
// refused for a revision conflict submits nothing.
TEST_F(AudiobookModelTest, ExportSavesPendingEditsFirst) {
  withRun("completed", 2);
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                 {200, R"({"project_id":"b1","run_id":"r1","ready":true,"playable_segments":2,)"
                       R"("total_segments":2,"chapter_count":1,"issues":[]})"});
  engine_.answer("POST", "/v1/jobs/audio/audiobook/export", {200, exportJSON("e1", "queued")});
  connect();
  model().suspend();
  runTask(model().refreshDeliveryPreflight());
  struct Row {
    QString text;
    CannedAnswer patch;
    std::vector<std::string> sent;
  };
  // The saved row shows the full order: the PATCH, the refresh of the book and the run, then the
  // export, so the engine exports after the edits are stored. In the refused row nothing follows
  // the PATCH.
  const std::vector<Row> rows = {
      {QStringLiteral("typed"),
       {200, chapterObject("c1", "One", 4, "typed").dump()},
       {"PATCH /v1/audiobooks/b1/chapters/c1", "GET /v1/audiobooks/b1",
        "GET /v1/audiobooks/b1/runs/r1?limit=50&offset=0", "POST /v1/jobs/audio/audiobook/export"}},
      {QStringLiteral("again"),
       {409, R"({"error":{"code":"revision_conflict","message":"Chapter changed."}})"},
       {"PATCH /v1/audiobooks/b1/chapters/c1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.patch.status);
    engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1", row.patch);
    // Only setText is called. edited() would also drop the delivery check, and startExport would
    // then send nothing at all.
    model().setText(row.text);
    mark();
    runTask(model().startExport(QStringLiteral("m4b")));
    EXPECT_EQ(sentPaths(), row.sent);
    EXPECT_EQ(model().conflict(), row.patch.status == 409);
  }
  EXPECT_EQ(model().error(), QStringLiteral("Chapter changed."));
  // One export in all, the one from the first row.
  EXPECT_EQ(recorded("POST", "/v1/jobs/audio/audiobook/export").size(), 1u);
}

// -- Playback ------------------------------------------------------------------------------------

TEST_F(AudiobookModelTest, PlaybackGathersPagesAndKeepsOnlyPlayableItems) {
  withRun("completed", 450);
  connect();
  model().suspend();
  // Installed after opening, when the run and its total of 450 are already held. The pages honour
  // the limit asked for, so the counts below depend on the model asking for 200 at a time.
  engine_.respond("GET", "/v1/audiobooks/b1/runs/r1", [](const RecordedRequest& request) {
    const std::string offsetText = queryValue(request.query, "offset");
    const int offset = offsetText.empty() ? 0 : std::stoi(offsetText);
    const int limit = std::stoi(queryValue(request.query, "limit"));
    json items = json::array();
    for (int i = offset; i < std::min(450, offset + limit); ++i) {
      // States repeat every three items as completed, reused and failed. Odd items belong to c2
      // and even ones to a chapter that the book does not have.
      json item = {{"ordinal", i},
                   {"chapter_id", i % 2 ? "c2" : "gone"},
                   {"state", i % 3 == 0 ? "completed" : (i % 3 == 1 ? "reused" : "failed")}};
      if (i != 3) item["audio_path"] = "/audio/" + std::to_string(i) + ".wav";
      items.push_back(item);
    }
    return CannedAnswer{200, runObject("r1", "completed", 450, items).dump()};
  });
  mark();
  const QList<BookPlaybackItem> items = runTask(model().playbackItems());
  std::vector<std::string> offsets;
  for (const auto& request : recorded("GET", "/v1/audiobooks/b1/runs/r1")) {
    // The limit of 200 picks out the gathering; the model's other reads of the run use 50.
    if (queryValue(request.query, "limit") == "200")
      offsets.push_back(queryValue(request.query, "offset"));
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "200", "400"}));
  // 300 of 450 are completed or reused; item 3 has no audio.
  ASSERT_EQ(items.size(), 299);
  const auto fields = [](const BookPlaybackItem& item) {
    return std::tuple(item.path, item.title, item.chapterID, item.chapterTitle, item.ordinal);
  };
  // The title counts from 1 while the ordinal counts from 0. Chapter "gone" is not in the book, so
  // the book's own title takes its place.
  EXPECT_EQ(fields(items[0]), std::tuple(QStringLiteral("/audio/0.wav"),
                                         QString::fromUtf8("Book \u00B7 1"), QStringLiteral("gone"),
                                         QStringLiteral("Book"), qint64{0}));
  EXPECT_EQ(fields(items[1]), std::tuple(QStringLiteral("/audio/1.wav"),
                                         QString::fromUtf8("Two \u00B7 2"), QStringLiteral("c2"),
                                         QStringLiteral("Two"), qint64{1}));
  // Item 2 failed and item 3 has no audio, so 4 follows 1. Gaps in the ordinals are normal, and an
  // index into this list is not an ordinal.
  EXPECT_EQ(items[2].ordinal, 4);
  EXPECT_FALSE(model().busy());
}

// An empty page ends the gathering before the run's total is reached: the page at that offset
// is not asked for again (asked again, it would answer the rest).
TEST_F(AudiobookModelTest, AnEmptyPageEndsThePlaybackGathering) {
  withRun("completed", 450);
  connect();
  model().suspend();
  // Shared, so that the flag set by the responder is remembered between requests even if the
  // function object is copied.
  auto emptyAnswered = std::make_shared<bool>(false);
  const auto pages = [emptyAnswered](const RecordedRequest& request) {
    const std::string offsetText = queryValue(request.query, "offset");
    const int offset = offsetText.empty() ? 0 : std::stoi(offsetText);
    json items = json::array();
    // The page at 200 is empty the first time only. A model that asked for it again would gather
    // the rest, and the count of 200 below would fail.
    const bool empty = offset == 200 && !*emptyAnswered;
    if (empty) *emptyAnswered = true;
    for (int i = offset; !empty && i < std::min(450, offset + 200); ++i) {
      items.push_back(
          {{"ordinal", i}, {"chapter_id", "c1"}, {"state", "completed"}, {"audio_path", "/a.wav"}});
    }
    return CannedAnswer{200, runObject("r1", "completed", 450, items).dump()};
  };
  engine_.respond("GET", "/v1/audiobooks/b1/runs/r1", pages);
  const QList<BookPlaybackItem> items = runTask(model().playbackItems());
  std::vector<std::string> offsets;
  for (const auto& request : recorded("GET", "/v1/audiobooks/b1/runs/r1")) {
    if (queryValue(request.query, "limit") == "200")
      offsets.push_back(queryValue(request.query, "offset"));
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "200"}));
  // The first page is still returned, without an error: an early end is accepted, whereas a
  // failing page discards everything.
  EXPECT_EQ(items.size(), 200);
  EXPECT_FALSE(model().error().has_value()) << model().error()->toStdString();
  EXPECT_FALSE(model().busy());
}

TEST_F(AudiobookModelTest, FailingThirdPageGivesNoItems) {
  withRun("completed", 450);
  connect();
  model().suspend();
  engine_.respond("GET", "/v1/audiobooks/b1/runs/r1", [](const RecordedRequest& request) {
    const int offset = std::stoi(queryValue(request.query, "offset"));
    // Two good pages come first, so 400 playable items are already gathered when the third fails.
    // The result is still empty, since a book that breaks off without notice would be worse than
    // the message.
    if (offset >= 400) return CannedAnswer{500, R"({"error":{"message":"Broken page."}})"};
    json items = json::array();
    for (int i = offset; i < offset + 200; ++i) {
      items.push_back(
          {{"ordinal", i}, {"chapter_id", "c1"}, {"state", "completed"}, {"audio_path", "/a.wav"}});
    }
    return CannedAnswer{200, runObject("r1", "completed", 450, items).dump()};
  });
  EXPECT_TRUE(runTask(model().playbackItems()).isEmpty());
  EXPECT_EQ(model().error(), QStringLiteral("Broken page."));
  EXPECT_FALSE(model().busy());
}

TEST_F(AudiobookModelTest, OutdatedRunPlaysNothingWithoutARequest) {
  engine_.answer("GET", "/v1/audiobooks/b1/runs",
                 {200, R"({"data":[{"id":"r1","status":"completed"}]})"});
  // The final true marks the run as outdated. Its status is completed, so it is the mark alone
  // that keeps it from playing.
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1",
                 {200, runObject("r1", "completed", 3, json::array(), true).dump()});
  connect();
  model().suspend();
  mark();
  EXPECT_TRUE(runTask(model().playbackItems()).isEmpty());
  EXPECT_TRUE(sentSinceMark().empty());
}

}  // namespace
}  // namespace ondara::core
