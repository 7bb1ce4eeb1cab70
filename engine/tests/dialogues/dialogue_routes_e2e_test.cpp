// Dialogue projects served by the real engine: scripts, generation, takes, selection, export and
// permanent deletion over HTTP, with a preset-voice model of the model-runtime stand-in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
namespace sqlite = ::ondara::sidecar::sqlite;

// Being a plain `const char*`, it has to be wrapped in std::string before a literal can be
// appended, which is why the tests write `std::string(kBase) + "/"`.
constexpr const char* kBase = "/v1/dialogue-projects";

// The file is read in binary so the bytes come back unchanged. A path that cannot be opened gives
// an empty string instead of an error; wav_seconds() then answers -1 for it, and a comparison with
// the expected length fails.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames of a mono 16-bit WAV divided by its rate, read from the canonical header.
double wav_seconds(const std::string& wav) {
  // Anything shorter than the 44-byte canonical header, or without the RIFF tag, gives -1. The
  // size check also covers the fixed read at offset 28 below.
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return -1;
  // WAV integers are little-endian. Each byte goes through unsigned char first, because a plain
  // char may be signed: 0x80 would widen to 0xFFFFFF80 and spoil the upper bytes of the result.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
  };
  // Bytes per second, so dividing the data size by it gives seconds directly. Mono 16-bit audio at
  // 24000 Hz has a byte rate of 48000, and 96000 bytes of data are 2.0 seconds.
  const std::uint32_t byte_rate = u32(28);
  // Chunks start after the 12 bytes of "RIFF", the file size and "WAVE".
  std::size_t at = 12;
  // Walks from chunk to chunk, so a block standing before "data" is stepped over. The condition
  // keeps the 8-byte chunk header, a 4-byte tag and a 4-byte size, inside the buffer.
  while (at + 8 <= wav.size()) {
    const std::uint32_t size = u32(at + 4);
    if (wav.compare(at, 4, "data") == 0) return static_cast<double>(size) / byte_rate;
    at += 8 + size;
  }
  return -1;
}

// Reads the job event stream on a thread of its own until the test ends. The thread owns the
// text it gathers, so it may outlive the reader until the engine closes the stream.
class EventStream {
 public:
  // The lambda holds its own shared_ptr to the state plus copies of the port and the token, and
  // does not capture `this`. The detached thread can therefore go on writing after the EventStream
  // object is gone.
  EventStream(int port, std::optional<std::string> token) : state_(std::make_shared<State>()) {
    std::thread([state = state_, port, token] {
      httplib::Client raw("127.0.0.1", port);
      // A long read timeout keeps the request open through quiet stretches in which no job sends
      // an event.
      raw.set_read_timeout(300, 0);
      httplib::Headers headers;
      if (token) headers.emplace("X-Ondara-Token", *token);
      // httplib calls this for each piece of the body as it arrives, and returning false ends the
      // request. A piece may stop in the middle of an event, so the text is only gathered here and
      // is split into events in count().
      raw.Get("/v1/jobs/events", headers, [&state](const char* data, size_t size) {
        std::lock_guard guard(state->mutex);
        state->text.append(data, size);
        // Set by the first bytes of any kind, not by a particular event. Tests wait for it before
        // they create jobs, so that a "created" event is not sent ahead of the listener.
        state->opened = true;
        return !state->stop;
      });
    }).detach();
  }
  // Raises the flag without joining the thread, so a test does not hang at its end on a silent
  // stream. The thread sees the flag when the next piece of the body arrives.
  ~EventStream() {
    std::lock_guard guard(state_->mutex);
    state_->stop = true;
  }
  bool opened() {
    std::lock_guard guard(state_->mutex);
    return state_->opened;
  }
  // How many events of `kind` the stream carried for the job.
  int count(const std::string& job_id, const std::string& kind) {
    std::lock_guard guard(state_->mutex);
    const std::string& text = state_->text;
    int found = 0;
    std::size_t at = 0;
    // Takes the text after each "data: " marker, which is 6 characters long, up to the line break.
    // The search starts from the beginning on every call, so the result is a total since the
    // stream opened and not the number of new events.
    while ((at = text.find("data: ", at)) != std::string::npos) {
      const auto end = text.find('\n', at);
      // Exceptions are turned off, so an event that has arrived only in part parses to a discarded
      // value, which is_object() rejects. In that case `end` may be npos: the substring then runs
      // to the end of the text, and the next find() from npos ends the loop.
      const auto event = ordered_json::parse(text.substr(at + 6, end - at - 6), nullptr, false);
      if (event.is_object() && event.value("job_id", "") == job_id &&
          event.value("kind", "") == kind) {
        ++found;
      }
      at = end;
    }
    return found;
  }

 private:
  struct State {
    std::mutex mutex;
    std::string text;
    bool opened = false;
    bool stop = false;
  };
  std::shared_ptr<State> state_;
};

// Tests call start() first, then talk to the engine over HTTP with send() and get(), which check
// the status themselves and hand back the parsed body. count() and last_audit() look behind the
// routes by opening the engine's database file directly. send() also remembers the request id,
// which ties last_audit() to the request just made.
class DialogueRoutesE2E : public SpeechEngineTest {
 protected:
  // Writes the model snapshot and its voice file before the engine starts. `knobs` are laid over
  // the default config: a key already there is replaced, a new one such as generate_delay_ms is
  // added, and the default null value adds nothing.
  void start(const ordered_json& knobs = {}) {
    ordered_json config = {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}};
    for (const auto& [key, value] : knobs.items()) config[key] = value;
    const fs::path snapshot = write_snapshot(model_cache(), kKokoroRepo, config);
    fs::create_directories(snapshot / "voices");
    // The voice's name is its file name, and af_heart is the one voice written here, so the roles
    // of create_project() use it. The temporary stream closes at the end of the statement, which
    // puts the content on disk before start_engine() runs.
    std::ofstream(snapshot / "voices" / "af_heart.safetensors") << "voice";
    start_engine();
  }

  // Methods other than POST and PATCH go out as DELETE. A wrong status is recorded as a failure
  // with the response body but does not stop the test, so callers that need a field from the
  // answer assert on it themselves.
  ordered_json send(const std::string& method, const std::string& path, const ordered_json& body,
                    int expected) {
    httplib::Result result = method == "POST"    ? client().post(path, body.dump())
                             : method == "PATCH" ? client().patch(path, body.dump())
                                                 : delete_with_body(path, body);
    EXPECT_EQ(status_of(result), expected)
        << method << " " << path << " " << (result ? result->body : "no response");
    // Kept for last_audit(). get() leaves it alone, so reads made between a write and its audit
    // check do not disturb the pairing.
    last_request_id_ = result ? result->get_header_value("X-Request-ID") : "";
    return parsed_body(result);
  }
  // Builds the request with a client of its own in order to send a JSON body along with DELETE;
  // the session token then has to be added by hand.
  httplib::Result delete_with_body(const std::string& path, const ordered_json& body) {
    httplib::Client raw("127.0.0.1", port_);
    httplib::Headers headers;
    if (auto token = client().current_token()) headers.emplace("X-Ondara-Token", *token);
    return raw.Delete(path, headers, body.dump(), "application/json");
  }
  ordered_json get(const std::string& path, int expected = 200) {
    const auto result = client().get(path);
    EXPECT_EQ(status_of(result), expected) << path << " " << (result ? result->body : "");
    return parsed_body(result);
  }

  // Creates a project of three cues spoken by two roles, with cue c2 as the only one of role bob;
  // several tests depend on that layout. The key must differ between calls that are meant to make
  // separate projects, since a repeated key counts as a replay.
  std::string create_project(const std::string& key = "create-1") {
    const ordered_json body = {
        {"title", "Scene"},
        {"roles",
         {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}},
          {{"id", "bob"}, {"name", "Bob"}, {"voice", "af_heart"}, {"language", "en"}}}},
        {"cues",
         {{{"id", "c1"}, {"role_id", "ann"}, {"text", "Hello there."}},
          {{"id", "c2"}, {"role_id", "bob"}, {"text", "Hi, Ann."}},
          {{"id", "c3"}, {"role_id", "ann"}, {"text", "Goodbye now."}}}},
        {"settings", {{"model", "kokoro"}}},
        {"idempotency_key", key}};
    const auto project = send("POST", kBase, body, 200);
    // Callers send expected_revision 1 straight after this, so a project starting at another
    // number would make their later steps fail with conflicts.
    EXPECT_EQ(project["revision"], 1);
    return project.value("id", "");
  }

  // Polls until the job reaches one of its three end states. On a timeout it records a failure and
  // returns the job as last seen, so callers still check for the status they need before they read
  // `result`.
  ordered_json finished(const std::string& job_id) {
    ordered_json job;
    EXPECT_TRUE(eventually(
        [&] {
          job = get("/v1/jobs/" + job_id);
          const std::string status = job.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        },
        120));
    return job;
  }

  // Asks without a limit or an offset, so it returns the first page and its paging fields.
  ordered_json takes(const std::string& project_id, const std::string& cue_id) {
    return get(std::string(kBase) + "/" + project_id + "/cues/" + cue_id + "/takes");
  }

  // Opens a fresh connection for each query, apart from the engine's own. The first row is used
  // without a check, so the statement must yield one, as SELECT COUNT(*) does even for an empty
  // table.
  std::int64_t count(const std::string& sql, std::vector<sqlite::Value> params) {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection.execute(sql, std::move(params)).fetchone()->integer(0);
  }

  // {"capability_id", "input_summary"} of the last request sent, once its audit row is written.
  ordered_json last_audit() {
    ordered_json found;
    EXPECT_TRUE(eventually(
        [&] {
          // Polled because the row may not be there yet when the response has already arrived. No
          // row means try again, while a row with a null capability is a finished answer: several
          // tests expect exactly that for refused requests.
          auto connection = sqlite::Connection::open(home_.database_file());
          const auto row = connection
                               .execute(
                                   "SELECT capability_id, input_summary_json FROM "
                                   "request_audit_logs WHERE request_id=?",
                                   {last_request_id_})
                               .fetchone();
          if (!row) return false;
          const auto capability = row->optional_text("capability_id");
          const auto summary = row->optional_text("input_summary_json");
          found = {{"capability_id", capability ? ordered_json(*capability) : nullptr},
                   {"input_summary", summary ? ordered_json::parse(*summary) : nullptr}};
          return true;
        },
        30))
        << last_request_id_;
    return found;
  }
  // Builds the shape last_audit() returns. ordered_json keeps its keys in a sequence and compares
  // them in that order, so the keys here, and those of `summary`, must stand in the order in which
  // they were recorded.
  static ordered_json audit(const std::string& capability, const ordered_json& summary) {
    return {{"capability_id", capability}, {"input_summary", summary}};
  }

  // X-Request-ID of the latest send(), or empty if that request got no response.
  std::string last_request_id_;
};

// One project taken through its whole life, with each step building on the revision numbers left
// by the one before. The project revision goes from 1 to 2 with the cue edit, and the selection
// revision from 0 to 1 with the first generation and to 2 with the explicit selection. A step
// added in between shifts the numbers expected further down.
TEST_F(DialogueRoutesE2E, GenerateSelectEditExportAndReplay) {
  start();
  EventStream events(port_, client().current_token());
  // The stream has to be live before the first job is created, or the count of "created" events
  // below could miss one.
  ASSERT_TRUE(eventually([&] { return events.opened(); }, 30));
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;

  // Generation: one job, announced once, every cue's take compatible and selected.
  const ordered_json generate = {{"expected_revision", 1}, {"idempotency_key", "gen-1"}};
  const auto run = send("POST", project + "/generate", generate, 202);
  ASSERT_TRUE(run.contains("job_id")) << run.dump();
  const std::string job_id = run["job_id"];
  EXPECT_EQ(run["id"], job_id);
  EXPECT_EQ(run["task"], "tts.dialogue.project");
  EXPECT_EQ(run["project_id"], id);
  EXPECT_TRUE(run["run_id"].get<std::string>().starts_with("dlgrun_"));
  const auto done = finished(job_id);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  // The project was not changed while the job ran, so its takes became the selection. The test
  // with an edit during a slow generation shows the other outcome.
  EXPECT_EQ(done["result"]["selection_applied"], true);
  ASSERT_EQ(done["result"]["items"].size(), 3u);
  EXPECT_TRUE(eventually([&] { return events.count(job_id, "created") == 1; }, 30));
  // Sum of the three takes' lengths, used as the expected length of both exports. An unreadable
  // take would add -1 and make those comparisons fail.
  double take_seconds = 0;
  for (const char* cue : {"c1", "c2", "c3"}) {
    const auto list = takes(id, cue);
    ASSERT_EQ(list["data"].size(), 1u) << list.dump();
    EXPECT_EQ(list["data"][0]["compatible"], true);
    EXPECT_EQ(list["data"][0]["selected"], true);
    EXPECT_EQ(list["has_more"], false);
    take_seconds += wav_seconds(read_file(list["data"][0]["artifact"]["path"].get<std::string>()));
  }
  // An offset near or past 2^63 is past every end: an empty page with nothing more.
  for (const char* offset : {"9223372036854775800", "99999999999999999999"}) {
    // 2^63 is 9223372036854775808. The first offset is 8 below it, so adding a page of 20 takes
    // would pass the signed 64-bit limit; the second does not fit in 64 bits at all. Both must
    // answer as an ordinary page past the end, not as an error or a wrapped offset.
    const auto far_takes = get(project + "/cues/c1/takes?offset=" + offset);
    EXPECT_TRUE(far_takes["data"].empty()) << far_takes.dump();
    EXPECT_EQ(far_takes["has_more"], false) << offset;
    const auto far_cues = get(project + "?offset=" + offset);
    EXPECT_TRUE(far_cues["cues"].empty()) << far_cues.dump();
    EXPECT_EQ(far_cues["has_more"], false) << offset;
  }
  const auto current = get(project);
  // Selecting the takes of three cues in one run raises the selection revision by one, not by
  // three.
  EXPECT_EQ(current["selection_revision"], 1);
  EXPECT_EQ(current["cues"][0]["selected_take_id"], takes(id, "c1")["data"][0]["id"]);

  // Export: a WAV as long as the takes, and a manifest in cue order.
  const ordered_json export_body = {
      {"expected_revision", 1}, {"expected_selection_revision", 1}, {"idempotency_key", "exp-1"}};
  const auto exported = send("POST", project + "/export", export_body, 202);
  EXPECT_EQ(exported["id"], exported["job_id"]);
  const auto export_done = finished(exported["job_id"]);
  ASSERT_EQ(export_done["status"], "completed") << export_done.dump();
  EXPECT_EQ(export_done["result"]["format"], "wav");
  const std::string audio = read_file(export_done["result"]["artifact"]["path"].get<std::string>());
  // The tolerance of 0.01 seconds is 240 frames at 24000 Hz, far less than a dropped or repeated
  // take would change.
  EXPECT_NEAR(wav_seconds(audio), take_seconds, 0.01);
  const auto manifest = ordered_json::parse(
      read_file(export_done["result"]["manifest_artifact"]["path"].get<std::string>()));
  ASSERT_EQ(manifest["cues"].size(), 3u);
  EXPECT_EQ(manifest["cues"][0]["cue_id"], "c1");
  EXPECT_EQ(manifest["cues"][1]["cue_id"], "c2");
  EXPECT_EQ(manifest["cues"][2]["cue_id"], "c3");

  // Other formats go through the encoder.
  const auto flac = send("POST", project + "/export",
                         {{"expected_revision", 1},
                          {"expected_selection_revision", 1},
                          {"idempotency_key", "exp-flac"},
                          {"format", "flac"}},
                         202);
  const auto flac_done = finished(flac["job_id"]);
  ASSERT_EQ(flac_done["status"], "completed") << flac_done.dump();
  EXPECT_EQ(flac_done["result"]["format"], "flac");
  // A FLAC stream starts with the marker "fLaC". wav_seconds() cannot read this format, so the
  // length is taken from the job result instead.
  EXPECT_EQ(read_file(flac_done["result"]["artifact"]["path"].get<std::string>()).substr(0, 4),
            "fLaC");
  EXPECT_NEAR(flac_done["result"]["duration_seconds"].get<double>(), take_seconds, 0.01);

  // Replays answer the stored body and start nothing; changed input under a key is refused.
  const auto jobs_before = count("SELECT COUNT(*) FROM jobs", {});
  // Comparing whole bodies covers the job id too, so a replay that started a second job would
  // differ here.
  EXPECT_EQ(send("POST", project + "/generate", generate, 202), run);
  EXPECT_EQ(send("POST", project + "/export", export_body, 202), exported);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs", {}), jobs_before);
  // The earlier wait stopped as soon as one event was seen; this second look makes sure the replay
  // announced nothing more.
  EXPECT_EQ(events.count(job_id, "created"), 1);
  // The key gen-1 is used again with regenerate_cue_ids added. The answer is a conflict, neither
  // the stored response nor a new job.
  auto conflict =
      send("POST", project + "/generate",
           {{"expected_revision", 1}, {"idempotency_key", "gen-1"}, {"regenerate_cue_ids", {"c1"}}},
           409);
  EXPECT_EQ(conflict["error"]["code"], "idempotency_conflict") << conflict.dump();

  // A cue edit makes its take incompatible and blocks the export.
  const auto edited = send("POST", project + "/cues",
                           {{"expected_revision", 1},
                            {"idempotency_key", "edit-1"},
                            {"cue_id", "c2"},
                            {"text", "Hello, Ann."}},
                           200);
  EXPECT_EQ(edited["revision"], 2);
  // Compatibility is judged for each cue: the take of c2 was spoken from the old text, while c1
  // and its take are untouched.
  EXPECT_EQ(takes(id, "c2")["data"][0]["compatible"], false);
  EXPECT_EQ(takes(id, "c2")["data"][0]["selected"], true);  // still the cue's selection
  EXPECT_EQ(takes(id, "c1")["data"][0]["compatible"], true);
  // A replay still answers the first export after the project changed, and starts nothing.
  EXPECT_EQ(send("POST", project + "/export", export_body, 202), exported);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs", {}), jobs_before);
  // Sends the current numbers, revision 2 and selection revision 1, so the refusal can come only
  // from the outdated take of c2. The edit moved the project revision but not the selection
  // revision.
  const auto not_ready = send(
      "POST", project + "/export",
      {{"expected_revision", 2}, {"expected_selection_revision", 1}, {"idempotency_key", "exp-2"}},
      409);
  EXPECT_EQ(not_ready["error"]["code"], "dialogue_not_ready");
  EXPECT_EQ(not_ready["error"]["suggestion"],
            "Generate affected cues or select compatible takes before exporting.");

  // Selection: the revision is checked before compatibility; another cue's take is refused.
  const std::string c1_take = takes(id, "c1")["data"][0]["id"];
  // The take does belong to c1 and the selection revision is current. Only expected_revision is
  // out of date, which isolates that check.
  const auto stale = send("POST", project + "/selection",
                          {{"expected_revision", 1},
                           {"expected_selection_revision", 1},
                           {"idempotency_key", "sel-1"},
                           {"cue_id", "c1"},
                           {"take_id", c1_take}},
                          409);
  EXPECT_EQ(stale["error"]["code"], "revision_conflict");
  // Here both revisions are right, and the fault lies in offering a take of c1 for c2.
  const auto foreign = send("POST", project + "/selection",
                            {{"expected_revision", 2},
                             {"expected_selection_revision", 1},
                             {"idempotency_key", "sel-2"},
                             {"cue_id", "c2"},
                             {"take_id", c1_take}},
                            409);
  EXPECT_EQ(foreign["error"]["code"], "take_incompatible");
  const ordered_json reselect = {{"expected_revision", 2},
                                 {"expected_selection_revision", 1},
                                 {"idempotency_key", "sel-3"},
                                 {"cue_id", "c1"},
                                 {"take_id", c1_take}};
  // The take was selected already, yet choosing it again still moves the selection revision from 1
  // to 2. The replay that follows returns the stored answer and leaves it at 2.
  const auto selected = send("POST", project + "/selection", reselect, 200);
  EXPECT_EQ(selected["selection_revision"], 2);
  EXPECT_EQ(send("POST", project + "/selection", reselect, 200), selected);
  EXPECT_EQ(get(project)["selection_revision"], 2);

  // A new generation makes the edited cue only.
  const auto second = send("POST", project + "/generate",
                           {{"expected_revision", 2}, {"idempotency_key", "gen-2"}}, 202);
  const auto second_done = finished(second["job_id"]);
  ASSERT_EQ(second_done["status"], "completed") << second_done.dump();
  // Items follow the order of the cues, so index 1 is the edited c2. Reused cues are still listed,
  // which is why there are three items although one take was made.
  const auto& items = second_done["result"]["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["reused"], true);
  EXPECT_EQ(items[1]["reused"], false);
  EXPECT_EQ(items[2]["reused"], true);
  // The outdated take is kept beside the new one. The new take stands at index 1, after the older
  // one, and is now the selected one.
  EXPECT_EQ(takes(id, "c2")["data"].size(), 2u);
  EXPECT_EQ(takes(id, "c2")["data"][1]["selected"], true);
}

TEST_F(DialogueRoutesE2E, BadQueriesAndBodiesAreRefusedBeforeAnyAudit) {
  start();
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  // Values just outside the accepted range: the project list takes a limit of at most 100 and a
  // single project one of at most 200, while revisions and take limits start at 1. The request
  // with limit=200 further down shows that the bound itself is accepted.
  for (const std::string& path :
       {std::string(kBase) + "?limit=101", std::string(kBase) + "?status=deleted",
        std::string(kBase) + "?offset=-1", project + "?limit=201", project + "?revision=0",
        project + "/cues/c1/takes?limit=0"}) {
    EXPECT_EQ(get(path, 422)["error"]["code"], "invalid_request") << path;
  }
  EXPECT_EQ(get(project + "?limit=200")["cues"].size(), 3u);
  EXPECT_EQ(get(project + "?revision=1")["revision"], 1);
  EXPECT_EQ(get(project + "?cue_id=c2")["cues"][0]["id"], "c2");
  // Three lookups that find nothing, each with a code of its own, so a client can tell whether the
  // cue, the revision or the project is unknown.
  EXPECT_EQ(get(project + "?cue_id=zz", 404)["error"]["code"], "cue_not_found");
  EXPECT_EQ(get(project + "?revision=9", 404)["error"]["code"], "revision_not_found");
  EXPECT_EQ(get(std::string(kBase) + "/dlg_none", 404)["error"]["code"], "project_not_found");
  EXPECT_EQ(get(std::string(kBase))["data"].size(), 1u);
  // One fault in each body: an unknown field, a revision of 0, an empty key, and a role that names
  // both a voice and a voice asset. The last one also leaves out bob, but it must fail as
  // malformed before that matters.
  const ordered_json bodies[] = {
      {{"expected_revision", 1}, {"idempotency_key", "k"}, {"surprise", 1}},
      {{"expected_revision", 0}, {"idempotency_key", "k"}},
      {{"expected_revision", 1}, {"idempotency_key", ""}},
      {{"expected_revision", 1},
       {"idempotency_key", "k"},
       {"roles", {{{"id", "ann"}, {"name", "A"}, {"voice", "af_heart"}, {"voice_asset_id", "v"}}}}},
  };
  for (const auto& body : bodies) {
    EXPECT_EQ(send("PATCH", project, body, 422)["error"]["code"], "invalid_request") << body;
  }
  // A well-formed list of roles that drops bob while cue c2 still uses him. The request gets past
  // validation and fails on the project's state, so it answers 409 and not 422.
  const auto in_use = send("PATCH", project,
                           {{"expected_revision", 1},
                            {"idempotency_key", "roles-1"},
                            {"roles", {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}}}}},
                           409);
  EXPECT_EQ(in_use["error"]["code"], "role_in_use");
  const auto regenerate = send(
      "POST", project + "/generate",
      {{"expected_revision", 1}, {"idempotency_key", "g"}, {"regenerate_cue_ids", {"zz"}}}, 404);
  EXPECT_EQ(regenerate["error"]["message"], "Regenerate ids must reference current cues.");
  // The refused requests are checked through the audit route. The limit is wide enough to hold all
  // the requests of this test in one page; a smaller page could push the create entry out.
  const auto audit = get("/v1/audit/requests?limit=200");
  std::vector<std::string> capabilities;
  for (const auto& entry : audit["data"]) {
    // Requests that named no capability carry null here, and converting that to a string would
    // throw.
    if (entry["capability_id"].is_string()) capabilities.push_back(entry["capability_id"]);
  }
  // The refused update still names its capability; the 422s and the read routes record none.
  EXPECT_EQ(std::count(capabilities.begin(), capabilities.end(), "audio.dialogue.project.update"),
            1);
  EXPECT_EQ(std::count(capabilities.begin(), capabilities.end(), "audio.dialogue.project.create"),
            1);
}

// 51 projects are one more than a default page holds, so the 51st shows up only at offset 50 or
// with a larger limit.
TEST_F(DialogueRoutesE2E, TheProjectListShowsFiftyProjectsUnlessALimitIsGiven) {
  start();
  // Each round needs its own key, since a repeated one would return the first project again and
  // the list would not grow.
  for (int i = 0; i < 51; ++i) create_project("create-" + std::to_string(i));
  EXPECT_EQ(get(kBase)["data"].size(), 50u);
  EXPECT_EQ(get(std::string(kBase) + "?offset=50")["data"].size(), 1u);
  EXPECT_EQ(get(std::string(kBase) + "?limit=100")["data"].size(), 51u);
  EXPECT_TRUE(get(std::string(kBase) + "?status=trashed")["data"].empty());
}

// A generation works on the project as it was when requested. If the project changes meanwhile,
// the takes are still stored but do not become the selection, so the edit is not overruled by
// older audio.
TEST_F(DialogueRoutesE2E, AnEditDuringASlowGenerationLeavesItsTakesCandidates) {
  // The delay keeps the job in "processing" long enough for the edit below to land before it ends.
  start({{"generate_delay_ms", 800}});
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  const auto run = send("POST", project + "/generate",
                        {{"expected_revision", 1}, {"idempotency_key", "gen-slow"}}, 202);
  // Waiting for "processing" places the edit inside the run and not ahead of it.
  ASSERT_TRUE(eventually(
      [&] { return get("/v1/jobs/" + run["job_id"].get<std::string>())["status"] == "processing"; },
      60));
  send("POST", project + "/cues",
       {{"expected_revision", 1},
        {"idempotency_key", "edit-slow"},
        {"cue_id", "c3"},
        {"text", "Later."}},
       200);
  const auto done = finished(run["job_id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  // The job still counts as completed; only the step that applies the selection was skipped. The
  // selection revision therefore stays at 0 and no cue has a selected take.
  EXPECT_EQ(done["result"]["selection_applied"], false);
  const auto record = get(project);
  EXPECT_EQ(record["selection_revision"], 0);
  for (const auto& cue : record["cues"]) EXPECT_FALSE(cue.contains("selected_take_id")) << cue;
  const auto list = takes(id, "c1");
  ASSERT_EQ(list["data"].size(), 1u);
  EXPECT_EQ(list["data"][0]["selected"], false);
  // Only the text of c3 changed, so the take of c1 still fits its cue and could be selected by
  // hand.
  EXPECT_EQ(list["data"][0]["compatible"], true);
}

// Cancelling and the end of the worker are two separate moments. The test waits for the second
// before it reads the status, because a worker that finishes late could otherwise overwrite
// "canceled" after the check.
TEST_F(DialogueRoutesE2E, ACanceledGenerationStaysCanceledWhenItsWorkerEnds) {
  start({{"generate_delay_ms", 800}});
  const std::string id = create_project();
  const auto run = send("POST", std::string(kBase) + "/" + id + "/generate",
                        {{"expected_revision", 1}, {"idempotency_key", "gen-cancel"}}, 202);
  const std::string job_id = run["job_id"];
  ASSERT_TRUE(eventually([&] { return get("/v1/jobs/" + job_id)["status"] == "processing"; }, 60));
  EXPECT_EQ(status_of(client().post("/v1/jobs/" + job_id + "/cancel", "")), 200);
  // The worker's lease ends once it has stopped.
  const fs::path lock = home_.state_dir() / "dialogue-workers.lock";
  EXPECT_TRUE(eventually(
      [&] {
        // An exclusive, non-blocking flock succeeds only when nobody else holds the file, so it
        // tells whether a worker still has its shared lease. The file is opened without O_CREAT,
        // so one that does not exist counts as not free yet.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Closing the descriptor also drops the lock the probe may have just taken, so the test
        // itself does not keep the lease.
        if (fd >= 0) ::close(fd);
        return free;
      },
      120));
  const auto job = get("/v1/jobs/" + job_id);
  EXPECT_EQ(job["status"], "canceled") << job.dump();
  EXPECT_EQ(get(std::string(kBase) + "/" + id)["selection_revision"], 0);
}

// The refusals are met one after another: project not trashed, unfinished job, live worker. Each
// obstacle is removed before the next is set up, so the code or message that comes back can be
// traced to a single cause.
TEST_F(DialogueRoutesE2E, PermanentDeletionChecksJobsAndWorkersThenRemovesEverything) {
  start();
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  const auto run = send("POST", project + "/generate",
                        {{"expected_revision", 1}, {"idempotency_key", "gen-d"}}, 202);
  const auto done = finished(run["job_id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  // The paths are gathered now because the jobs and takes that name them are gone after the
  // deletion.
  std::vector<fs::path> files;
  for (const auto& item : done["result"]["items"])
    files.push_back(item["artifact"]["path"].get<std::string>());
  const auto exported = send(
      "POST", project + "/export",
      {{"expected_revision", 1}, {"expected_selection_revision", 1}, {"idempotency_key", "exp-d"}},
      202);
  const auto export_done = finished(exported["job_id"]);
  ASSERT_EQ(export_done["status"], "completed") << export_done.dump();
  files.push_back(export_done["result"]["artifact"]["path"].get<std::string>());
  files.push_back(export_done["result"]["manifest_artifact"]["path"].get<std::string>());
  for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;

  const ordered_json remove = {{"expected_revision", 1}, {"idempotency_key", "del-1"}};
  // Revision 1 is current here, so the refusal is about the project's status and not about a
  // conflict.
  EXPECT_EQ(send("DELETE", project, remove, 409)["error"]["code"], "project_not_trashed");
  send("PATCH", project,
       {{"expected_revision", 1}, {"idempotency_key", "trash-1"}, {"status", "trashed"}}, 200);
  EXPECT_EQ(get(std::string(kBase) + "?status=trashed")["data"].size(), 1u);
  // Moving the project to the trash raised its revision from 1 to 2.
  const ordered_json trashed_remove = {{"expected_revision", 2}, {"idempotency_key", "del-2"}};

  {  // An unfinished job of the project.
    // The status is written straight into the database, so the busy case does not depend on
    // catching a real job in time. The inner scope closes the connection before the engine is
    // asked.
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute("UPDATE jobs SET status='processing' WHERE id=?",
                       {run["job_id"].get<std::string>()});
  }
  const auto busy = send("DELETE", project, trashed_remove, 409);
  EXPECT_EQ(busy["error"]["code"], "project_busy");
  EXPECT_EQ(busy["error"]["message"], "The project has unfinished generation/export jobs.");
  {
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute("UPDATE jobs SET status='completed' WHERE id=?",
                       {run["job_id"].get<std::string>()});
  }
  {  // A worker's shared lease held by this process.
    const fs::path lock = home_.state_dir() / "dialogue-workers.lock";
    // Takes the place of a running worker: the same lock file, held shared. O_CREAT covers the
    // case that the file does not exist yet. flock belongs to the open file description, so it
    // stays in force until the descriptor is closed after the request.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    const auto workers = send("DELETE", project, trashed_remove, 409);
    ::close(fd);
    EXPECT_EQ(workers["error"]["code"], "project_busy");
    EXPECT_EQ(workers["error"]["message"], "Dialogue workers are still using project audio.");
    EXPECT_EQ(workers["error"]["suggestion"],
              "Wait for dialogue generation/export workers to exit, then retry.");
    // A refused deletion must leave the project in place and not stop halfway.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dialogue_projects WHERE id=?", {id}), 1);
  }

  const ordered_json deleted = {
      {"object", "dialogue.project.delete.result"}, {"project_id", id}, {"deleted", true}};
  // The key del-2 was already refused twice with 409. It works now, so those refusals were not
  // stored as the answer for that key.
  EXPECT_EQ(send("DELETE", project, trashed_remove, 200), deleted);
  // Table names cannot be bound as SQL parameters, so they are joined into the statement from this
  // fixed list; the project id is bound.
  for (const char* table : {"dialogue_revisions", "dialogue_selections", "dialogue_takes",
                            "dialogue_exports", "dialogue_runs"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE project_id=?", {id}), 0)
        << table;
  }
  // Counted without a project filter, which works because this test creates a single project.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dialogue_run_items", {}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dialogue_projects", {}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE id=?", {run["job_id"].get<std::string>()}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE id=?", {exported["job_id"].get<std::string>()}),
            0);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM job_history WHERE job_id=?", {run["job_id"].get<std::string>()}),
      0);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  // The answer to the deletion outlives the project, so a client that lost the first response can
  // repeat the request and get the same result instead of a 404.
  EXPECT_EQ(send("DELETE", project, trashed_remove, 200), deleted);
  // Keys used before the deletion stay taken. Repeating gen-d returns this short marker in place
  // of the old response, with the old status 202, and does not bring the project or its job back.
  const ordered_json tombstone = {{"_deleted", true}, {"project_id", id}};
  EXPECT_EQ(send("POST", project + "/generate",
                 {{"expected_revision", 1}, {"idempotency_key", "gen-d"}}, 202),
            tombstone);
  EXPECT_EQ(get(project, 404)["error"]["code"], "project_not_found");
}

// Clearing must take the jobs along with the projects, including their history rows and audio
// files; a job left behind would point at a project that no longer exists.
TEST_F(DialogueRoutesE2E, ClearingLocalDataLeavesNoJobOfTheProjectsItRemoves) {
  start();
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  const auto run = send("POST", project + "/generate",
                        {{"expected_revision", 1}, {"idempotency_key", "gen-c"}}, 202);
  const std::string generation = run["job_id"];
  const auto done = finished(generation);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  const auto exported = send(
      "POST", project + "/export",
      {{"expected_revision", 1}, {"expected_selection_revision", 1}, {"idempotency_key", "exp-c"}},
      202);
  ASSERT_EQ(finished(exported["job_id"])["status"], "completed");

  // A generation not yet finished holds the clear off, as other speech jobs do.
  const auto set_status = [&](const char* status) {
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute("UPDATE jobs SET status=? WHERE id=?", {std::string(status), generation});
  };
  set_status("queued");
  const auto refused = send("POST", "/v1/storage/local-data/clear", ordered_json::object(), 409);
  EXPECT_EQ(refused["error"]["code"], "generated_job_active") << refused.dump();
  // The refused clear must not have removed anything yet.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dialogue_projects WHERE id=?", {id}), 1);
  set_status("completed");

  send("POST", "/v1/storage/local-data/clear", ordered_json::object(), 200);
  EXPECT_EQ(get(project, 404)["error"]["code"], "project_not_found");
  for (const std::string& job_id : {generation, exported["job_id"].get<std::string>()}) {
    EXPECT_EQ(get("/v1/jobs/" + job_id, 404)["error"]["code"], "job_not_found") << job_id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_history", {}), 0);
  // `done` was fetched before the clear, so it still holds the paths although the job can no
  // longer be read.
  for (const auto& item : done["result"]["items"]) {
    EXPECT_FALSE(fs::exists(item["artifact"]["path"].get<std::string>())) << item;
  }
}

// Shows at what point a request gets its capability in the audit. A cue edit names it even when
// refused for a stale revision, while generation and export name it only once their checks have
// passed. Each last_audit() belongs to the latest send(), so no other write may come between the
// two.
TEST_F(DialogueRoutesE2E, WritingRoutesRecordTheirAuditAfterTheSnapshotChecks) {
  start();
  EventStream events(port_, client().current_token());
  ASSERT_TRUE(eventually([&] { return events.opened(); }, 30));
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  EXPECT_EQ(last_audit(),
            audit("audio.dialogue.project.create", {{"title", "Scene"}, {"cues", 3}}));
  // Revision 9 does not exist, so the edit is refused, yet its audit row carries both the
  // capability and the input. The generation refused below records neither a capability nor a job.
  const auto refused_edit = send("POST", project + "/cues",
                                 {{"expected_revision", 9},
                                  {"idempotency_key", "edit-stale"},
                                  {"operation", "remove"},
                                  {"cue_id", "c2"}},
                                 409);
  EXPECT_EQ(refused_edit["error"]["code"], "revision_conflict");
  EXPECT_EQ(last_audit(), audit("audio.dialogue.project.edit",
                                {{"project_id", id}, {"cue_id", "c2"}, {"operation", "remove"}}));

  // Generation against the revision before the current one is refused and names no capability.
  send("POST", project + "/cues",
       {{"expected_revision", 1},
        {"idempotency_key", "edit-1"},
        {"cue_id", "c3"},
        {"text", "Farewell."}},
       200);
  // The edit of c3 moved the project to revision 2, which makes 1 out of date by a single step.
  const auto stale_generation = send("POST", project + "/generate",
                                     {{"expected_revision", 1}, {"idempotency_key", "gen-0"}}, 409);
  EXPECT_EQ(stale_generation["error"]["code"], "revision_conflict");
  EXPECT_EQ(last_audit()["capability_id"], nullptr);
  const auto run = send("POST", project + "/generate",
                        {{"expected_revision", 2}, {"idempotency_key", "gen-1"}}, 202);
  const std::string run_job = run["job_id"];
  EXPECT_EQ(last_audit(), audit("tts.dialogue.project", {{"project_id", id}, {"job_id", run_job}}));
  ASSERT_EQ(finished(run_job)["status"], "completed");

  // The selection moves on to revision 2.
  const std::string c1_take = takes(id, "c1")["data"][0]["id"];
  send("POST", project + "/selection",
       {{"expected_revision", 2},
        {"expected_selection_revision", 1},
        {"idempotency_key", "sel-1"},
        {"cue_id", "c1"},
        {"take_id", c1_take}},
       200);
  // The project revision is right and only the selection revision is behind, 1 against 2. That
  // gets a code of its own, so a client knows to reload the takes and not the whole project.
  const auto stale_selection = send("POST", project + "/selection",
                                    {{"expected_revision", 2},
                                     {"expected_selection_revision", 1},
                                     {"idempotency_key", "sel-2"},
                                     {"cue_id", "c1"},
                                     {"take_id", c1_take}},
                                    409);
  EXPECT_EQ(stale_selection["error"]["code"], "selection_conflict");
  EXPECT_EQ(stale_selection["error"]["message"], "Reload selected takes before proceeding.");
  // Generation gives no selection revision, so it passes though the selection moved on.
  const auto again = send("POST", project + "/generate",
                          {{"expected_revision", 2}, {"idempotency_key", "gen-2"}}, 202);
  ASSERT_EQ(finished(again["job_id"])["status"], "completed");
  // Read back and not assumed: the test leaves open whether the second generation raised the
  // selection revision above 2. The exports below use the value found.
  const std::int64_t selection = get(project)["selection_revision"];
  ASSERT_GE(selection, 2);

  // Export: both revisions are checked before any audio is read (c3's file is gone meanwhile).
  const fs::path c3_file = takes(id, "c3")["data"][0]["artifact"]["path"].get<std::string>();
  // The bytes are kept so the file can be restored exactly, as a take whose audio has changed no
  // longer counts as compatible.
  const std::string c3_audio = read_file(c3_file);
  fs::remove(c3_file);
  struct Refusal {
    ordered_json body;
    const char* code;
  };
  // With a selection revision of 2, x1 sends 1 and x2 sends project revision 1, while x3 has both
  // right. Only x3 reaches the audio and finds the file of c3 gone. Had the files been read first,
  // all three would answer dialogue_not_ready.
  const std::vector<Refusal> refusals{
      {{{"expected_revision", 2},
        {"expected_selection_revision", selection - 1},
        {"idempotency_key", "x1"}},
       "selection_conflict"},
      {{{"expected_revision", 1},
        {"expected_selection_revision", selection},
        {"idempotency_key", "x2"}},
       "revision_conflict"},
      {{{"expected_revision", 2},
        {"expected_selection_revision", selection},
        {"idempotency_key", "x3"}},
       "dialogue_not_ready"},
  };
  for (const auto& refusal : refusals) {
    const auto answer = send("POST", project + "/export", refusal.body, 409);
    EXPECT_EQ(answer["error"]["code"], refusal.code) << refusal.body;
    EXPECT_EQ(last_audit()["capability_id"], nullptr) << refusal.body;
  }
  // None of the three refusals may leave an export record behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dialogue_exports", {}), 0);

  // With the audio back the export starts, announced once.
  std::ofstream(c3_file, std::ios::binary) << c3_audio;
  const auto exported = send("POST", project + "/export",
                             {{"expected_revision", 2},
                              {"expected_selection_revision", selection},
                              {"idempotency_key", "exp-1"}},
                             202);
  const std::string export_job = exported["job_id"];
  EXPECT_EQ(exported["selection_revision"], selection);
  EXPECT_EQ(last_audit(),
            audit("audio.dialogue.export", {{"project_id", id}, {"job_id", export_job}}));
  EXPECT_TRUE(eventually([&] { return events.count(export_job, "created") == 1; }, 30));
  EXPECT_EQ(finished(export_job)["status"], "completed");
}

// Compatibility depends on the audio on disk as well as on the cue's text, and is looked at again
// for each listing. The second half multiplies the takes of c3, whose file is left intact, to test
// the page limits.
TEST_F(DialogueRoutesE2E, TakesAreListedWithTheirAudioCheckedAndPaged) {
  start();
  const std::string id = create_project();
  const std::string project = std::string(kBase) + "/" + id;
  const auto run = send("POST", project + "/generate",
                        {{"expected_revision", 1}, {"idempotency_key", "gen-1"}}, 202);
  ASSERT_EQ(finished(run["job_id"])["status"], "completed");

  const auto unknown = get(project + "/cues/zz/takes", 404);
  EXPECT_EQ(unknown["error"]["code"], "cue_not_found");
  EXPECT_EQ(unknown["error"]["message"], "Cue not found.");
  // Selecting for an unknown cue answers take_incompatible, unlike listing its takes, which
  // answers cue_not_found.
  const auto foreign = send("POST", project + "/selection",
                            {{"expected_revision", 1},
                             {"expected_selection_revision", 1},
                             {"idempotency_key", "sel-zz"},
                             {"cue_id", "zz"},
                             {"take_id", takes(id, "c1")["data"][0]["id"]}},
                            409);
  EXPECT_EQ(foreign["error"]["code"], "take_incompatible");

  // Changed and removed audio: the take is no longer compatible but stays the selected one.
  const fs::path c1_file = takes(id, "c1")["data"][0]["artifact"]["path"].get<std::string>();
  // A single added byte is enough for the take of c1 to stop matching, while the file of c2 is
  // removed altogether. Nothing is changed through the API, so the listing has to notice both by
  // itself.
  std::ofstream(c1_file, std::ios::binary | std::ios::app) << "x";
  fs::remove(takes(id, "c2")["data"][0]["artifact"]["path"].get<std::string>());
  for (const char* cue : {"c1", "c2"}) {
    const auto entry = takes(id, cue)["data"][0];
    EXPECT_EQ(entry["compatible"], false) << cue;
    EXPECT_EQ(entry["selected"], true) << cue;
  }
  EXPECT_EQ(takes(id, "c3")["data"][0]["compatible"], true);

  // Pages of 100 takes: has_more only once a 101st exists.
  const auto copy_takes = [&](int copies) {
    auto connection = sqlite::Connection::open(home_.database_file());
    // `n` counts from 1 to `copies`. Each new id joins the old id, `copies` and the counter, so a
    // call with 99 ends in _99_1 to _99_99 and a later call with 1 ends in _1_1, without a clash.
    // The insert names no columns, so the SELECT must follow the table's column order.
    connection.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
        "INSERT INTO dialogue_takes SELECT t.id||'_'||?||'_'||n.i, t.project_id, t.cue_id, "
        "t.run_id, t.artifact_id, t.artifact_json, t.generation_fingerprint, t.audio_sha256, "
        "t.created_at+n.i FROM n, (SELECT * FROM dialogue_takes WHERE project_id=? AND "
        "cue_id='c3' LIMIT 1) t",
        {static_cast<std::int64_t>(copies), static_cast<std::int64_t>(copies), id});
  };
  // The generated take and 99 copies make exactly 100, a full page with nothing after it.
  copy_takes(99);
  const auto hundred = get(project + "/cues/c3/takes?limit=100");
  EXPECT_EQ(hundred["data"].size(), 100u);
  EXPECT_EQ(hundred["has_more"], false);
  // The 101st take turns has_more to true without making the page longer, and it is then found
  // alone at offset 100.
  copy_takes(1);
  const auto more = get(project + "/cues/c3/takes?limit=100");
  EXPECT_EQ(more["data"].size(), 100u);
  EXPECT_EQ(more["has_more"], true);
  EXPECT_EQ(get(project + "/cues/c3/takes?limit=100&offset=100")["data"].size(), 1u);
  // Without a limit a page holds 20 takes.
  const auto first_page = get(project + "/cues/c3/takes");
  EXPECT_EQ(first_page["data"].size(), 20u);
  EXPECT_EQ(first_page["has_more"], true);
  // Offset 81 with the default page of 20 ends exactly at take 101, so the page is full and yet
  // the last one.
  const auto last_page = get(project + "/cues/c3/takes?offset=81");
  EXPECT_EQ(last_page["data"].size(), 20u);
  EXPECT_EQ(last_page["has_more"], false);

  // A model with no active adapter: listing and exporting need one, though neither synthesises.
  send(
      "PATCH", project,
      {{"expected_revision", 1}, {"idempotency_key", "model-1"}, {"settings", {{"model", "none"}}}},
      200);
  // Both requests are sent while the list is being built, before the first check runs. The export
  // carries revision 2, since the PATCH raised it, and the current selection revision, so neither
  // conflict can hide the 503.
  for (const auto& answer :
       {get(project + "/cues/c3/takes", 503),
        send("POST", project + "/export",
             {{"expected_revision", 2},
              {"expected_selection_revision", get(project)["selection_revision"]},
              {"idempotency_key", "exp-none"}},
             503)}) {
    EXPECT_EQ(answer["error"]["code"], "speech_model_runtime_unavailable") << answer.dump();
  }
}

// The project can be created with voices the model does not have; they are checked when a
// generation is requested. Two of them are unknown here, so the test can tell which cue is
// reported.
TEST_F(DialogueRoutesE2E, AGenerationRefusesTheFirstCueWhoseVoiceTheModelLacks) {
  start();
  const ordered_json body = {{"title", "Voices"},
                             {"roles",
                              {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}},
                               {{"id", "bob"}, {"name", "Bob"}, {"voice", "zz_first"}},
                               {{"id", "cy"}, {"name", "Cy"}, {"voice", "zz_second"}}}},
                             {"cues",
                              {{{"id", "c1"}, {"role_id", "ann"}, {"text", "Hello."}},
                               {{"id", "c2"}, {"role_id", "bob"}, {"text", "Hi."}},
                               {{"id", "c3"}, {"role_id", "cy"}, {"text", "Hey."}}}},
                             {"settings", {{"model", "kokoro"}}},
                             {"idempotency_key", "voices"}};
  const std::string id = send("POST", kBase, body, 200)["id"];
  // An unknown regenerate id is refused before any cue's voice is looked at.
  const auto unknown = send("POST", std::string(kBase) + "/" + id + "/generate",
                            {{"expected_revision", 1},
                             {"idempotency_key", "gen-zz"},
                             {"regenerate_cue_ids", {"c2", "zz"}}},
                            404);
  EXPECT_EQ(unknown["error"]["code"], "cue_not_found") << unknown.dump();
  EXPECT_EQ(unknown["error"]["message"], "Regenerate ids must reference current cues.");
  EXPECT_EQ(last_audit()["capability_id"], nullptr);
  const auto refused = send("POST", std::string(kBase) + "/" + id + "/generate",
                            {{"expected_revision", 1}, {"idempotency_key", "gen-v"}}, 400);
  EXPECT_EQ(refused["error"]["code"], "voice_unavailable") << refused.dump();
  // Both bob and cy lack a voice. The message names the one of bob, because c2 comes before c3.
  EXPECT_EQ(refused["error"]["message"], "Voice 'zz_first' is not available.");
  EXPECT_EQ(last_audit()["capability_id"], nullptr);
  // A generation is refused as a whole: c1 has a usable voice, but no job is started for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs", {}), 0);
}

}  // namespace
}  // namespace ondara::test
