// The transcription routes over HTTP on the real engine binary, with a stand-in Whisper snapshot
// recognised by the model runtime's PocketSphinx core and speech made by libespeak-ng.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/media/media_intake.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/raw_http.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The text is synthesised to speech and sent to the engine, so the word list below must be drawn
// from it: ten spoken words with "the" said twice, hence nine entries. Changing the sentence
// without the list would lower the score words_heard can give.
constexpr char kSentence[] = "Hello world. Open the door and turn on the light.";
const std::vector<std::string> kWords = {"hello", "world", "open", "the",  "door",
                                         "and",   "turn",  "on",   "light"};

// Scores a transcript from 0 to 9 by looking for each listed word as a substring of the lowercased
// text, so a repeated word counts once and a word inside a longer one counts too. "Hello word,
// open" scores 2, for "hello" and "open". The tests ask for at least 2 because recognition of
// synthetic speech is approximate and an exact match would be brittle.
int words_heard(const std::string& text) {
  std::string lower;
  // The loop variable is unsigned because std::tolower is undefined for a negative value other
  // than EOF, which a plain char holding a UTF-8 byte could be.
  for (unsigned char c : text) lower.push_back(static_cast<char>(std::tolower(c)));
  int heard = 0;
  for (const auto& word : kWords) {
    if (lower.find(word) != std::string::npos) ++heard;
  }
  return heard;
}

// Builds a form with the text fields first and the WAV last, in a part named "file". Names and
// values are copied without escaping, which lets tests send bytes that are not UTF-8. The boundary
// must be the one named in the request's Content-Type, and it must not occur in the audio.
std::string multipart(const std::string& boundary,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& wav) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value + "\r\n";
  }
  // The line break before the closing delimiter belongs to the delimiter and not to the part, so
  // the audio arrives byte for byte. An empty `wav` therefore gives a file part that is present
  // but has no content.
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n" +
          wav + "\r\n--" + boundary + "--\r\n";
  return body;
}

// Fixture for the tests below. start_with comes before any request, since client(), engine_ and
// port_ refer to a running engine. Besides the HTTP helpers it has three counters, job_count,
// spool_files and staged_files, that look behind the API at the database, the process and the home
// directory, so a test can tell a refusal that left something behind from one that did not.
class TranscriptionTest : public ondara::test::SpeechEngineTest {
 protected:
  // Writes the snapshot before the engine starts. Tests pass `generate_delay_ms` in `extra` to
  // stretch recognition into a window in which they can observe, cancel or kill it; `environment`
  // goes to the engine process.
  void start_with(ordered_json extra = ordered_json::object(),
                  const ondara::test::Environment& environment = {}) {
    ondara::test::write_whisper_snapshot(model_cache(), ondara::test::kWhisperRepo, extra);
    start_engine(environment);
  }

  // Synthesised on first use and kept for the life of the test process. All callers get the same
  // bytes, which the tests rely on when they replay a key, compare a stored artifact with the
  // upload or look for the upload's size in the log.
  static const std::string& wav() {
    static const std::string bytes = ondara::test::spoken_wav(kSentence);
    return bytes;
  }

  // The boundary appears twice, in the body and in the Content-Type, and the two must stay equal.
  // The audio is fixed to wav(); tests that need other bytes call multipart themselves.
  httplib::Result post_form(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const httplib::Headers& headers = {}) {
    return client().post(path, multipart("ondara-b", fields, wav()),
                         "multipart/form-data; boundary=ondara-b", headers);
  }

  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one. With no response at all the result is a null JSON value; a response with
  // another status is recorded as a failure and its body still parsed.
  json job_of(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(ondara::test::status_of(response), 200);
    return response ? json::parse(response->body) : json();
  }

  // Polls the job until it has ended.
  json finished_job(const std::string& id) {
    // Declared outside the lambda so that the last polled state survives it: when polling
    // succeeds, this is the job exactly as it was seen in one of its three end states, with no
    // further request needed.
    json job;
    const bool ended = ondara::test::eventually(
        [&] {
          job = job_of(id);
          const std::string status = job.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        },
        60, std::chrono::milliseconds(50));
    if (ended) return job;
    ADD_FAILURE() << "job " << id << " did not end";
    return {};
  }

  // The transcription jobs in the engine's state database.
  std::size_t job_count() {
    // Reads the database directly and read-only, so counting cannot create or alter it. Any
    // failure to open or query gives 0, not an error, so callers compare a count taken before with
    // one taken after. Synchronous transcriptions have jobs too, which is why tests of both routes
    // use it.
    sqlite3* db = nullptr;
    std::size_t count = 0;
    if (sqlite3_open_v2(home_.database_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM jobs WHERE task = 'stt.transcribe'", -1,
                             &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
      }
      // Finalizing a null statement is a no-op, so this is also right when the prepare failed. The
      // close below likewise runs on both paths, because SQLite can hand back a handle even when
      // opening fails.
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
  }

  // The files the engine holds open in its home that have no name (request body spools).
  std::size_t spool_files() {
    // On Linux each entry of /proc/<pid>/fd is a symlink to the open file, and the kernel appends
    // " (deleted)" to the target once the file has no name left. A directory walk could not find
    // such files.
    std::size_t count = 0;
    // The trailing slash keeps a sibling directory from matching: with a home of /tmp/h, a file in
    // /tmp/h2 does not count.
    const std::string home = home_.root().string() + "/";
    std::error_code error;
    const fs::path fds = "/proc/" + std::to_string(engine_->pid()) + "/fd";
    for (auto it = fs::directory_iterator(fds, error); it != fs::end(it); it.increment(error)) {
      // A descriptor can be closed between listing and reading it. The error-code overload then
      // yields an empty path, which fails the prefix test and is not counted, so the poll does not
      // throw.
      const std::string target = fs::read_symlink(it->path(), error).string();
      if (target.rfind(home, 0) == 0 && target.ends_with(" (deleted)")) ++count;
    }
    return count;
  }

  // Counts regular files whose name starts with "input-" at any depth under the home, without
  // assuming where the engine stages them. A zero after a request shows that its staged upload was
  // removed.
  std::size_t staged_files() {
    std::size_t count = 0;
    const fs::path root = home_.root();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it); ++it) {
      if (it->is_regular_file() && it->path().filename().string().rfind("input-", 0) == 0) ++count;
    }
    return count;
  }
};

// The query and the form name different models on purpose. The response header must say "whisper",
// which shows that the form's value wins over the query's.
TEST_F(TranscriptionTest, OpenAIStyleUploadIsTranscribedAndPublished) {
  start_with();
  const auto response = post_form(
      "/v1/audio/transcriptions?model=qwen3-asr",
      {{"model", "whisper"}, {"language", "en"}, {"timestamp_granularities[]", "segment"}});
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_GE(words_heard(body.at("text").get<std::string>()), 2) << body.dump();
  EXPECT_EQ(response->get_header_value("X-Ondara-Model"), "whisper");
  const std::string job_id = response->get_header_value("X-Ondara-Originating-Job-ID");
  // The job header is treated as optional here: if it is absent the job checks are skipped, and
  // the test still stands on the transcript and the log line.
  if (!job_id.empty()) {
    const json job = job_of(job_id);
    EXPECT_EQ(job["status"], "completed");
    EXPECT_TRUE(job["result"].contains("artifact")) << job.dump();
  }
  EXPECT_NE(engine_log().find("mode=multipart"), std::string::npos);
}

// Sends the same speech through each text format and then as a raw body. Each format is recognised
// by its marker: plain words for text, the cue arrow for SRT and the leading WEBVTT line for VTT.
TEST_F(TranscriptionTest, FormResponseFormatsAndRawBody) {
  start_with();
  const auto text =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "text"}});
  ASSERT_EQ(ondara::test::status_of(text), 200) << (text ? text->body : "");
  EXPECT_GE(words_heard(text->body), 2) << text->body;
  const auto srt =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "srt"}});
  ASSERT_EQ(ondara::test::status_of(srt), 200);
  EXPECT_NE(srt->body.find(" --> "), std::string::npos) << srt->body;
  const auto vtt =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "vtt"}});
  ASSERT_EQ(ondara::test::status_of(vtt), 200);
  EXPECT_EQ(vtt->body.rfind("WEBVTT", 0), 0u) << vtt->body;

  const auto raw = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav",
                                 {{"x-ondara-source-path-b64", "L3RtcC9hCmZvcmdlZCBsaW5l"}});
  ASSERT_EQ(ondara::test::status_of(raw), 200) << (raw ? raw->body : "");
  EXPECT_GE(words_heard(json::parse(raw->body).at("text").get<std::string>()), 2);
  const std::string log = engine_log();
  EXPECT_NE(log.find("mode=raw"), std::string::npos);
  // The expected text holds a backslash followed by the letter n, so a line break in the path from
  // the header must be logged in escaped form. The check after it looks for a real line break
  // before the same words, which would mean that a header value had started a log line of its own.
  EXPECT_NE(log.find("source_media_path=/tmp/a\\nforged line"), std::string::npos);
  EXPECT_EQ(log.find("\nforged line"), std::string::npos);
}

// Sends requests that are each wrong in one respect and compares the job count around all of them.
// The audio is good in the first four cases, so their codes must come from the parameters; in the
// last two the parameters are good and the body is at fault. "JSON" in capitals is refused, so
// format names are case-sensitive.
TEST_F(TranscriptionTest, BadInputGetsItsCodeAndLeavesNoJob) {
  start_with();
  struct Case {
    std::string query;
    std::string body;
    int status;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"model=nothing", wav(), 404, "model_unavailable"},
      {"model=whisper&response_format=JSON", wav(), 400, "unsupported_response_format"},
      {"model=whisper&response_format=verbose_json", wav(), 400, "unsupported_response_format"},
      {"model=whisper&timestamp_granularity=word", wav(), 400, "unsupported_timestamp_granularity"},
      {"model=whisper", "", 400, "invalid_audio"},
      {"model=whisper", "not audio at all", 400, "invalid_audio"},
  };
  const std::size_t before = job_count();
  for (const auto& c : cases) {
    const auto response = client().post("/v1/audio/transcriptions?" + c.query, c.body, "audio/wav");
    // ASSERT stops the test before the next line dereferences a response that may not exist.
    ASSERT_EQ(ondara::test::status_of(response), c.status) << c.query;
    EXPECT_EQ(json::parse(response->body)["error"]["code"], c.code) << response->body;
  }
  const auto model_missing =
      client().post("/v1/audio/transcriptions?model=nothing", wav(), "audio/wav");
  EXPECT_EQ(json::parse(model_missing->body)["error"]["message"],
            "Model 'nothing' is not available.");
  // A form text field that is not UTF-8 is a malformed form, not an engine fault.
  const auto not_utf8 = post_form("/v1/audio/transcriptions", {{"model", "whisp\xff"}});
  ASSERT_EQ(ondara::test::status_of(not_utf8), 400);
  EXPECT_EQ(json::parse(not_utf8->body)["error"]["code"], "invalid_multipart");
  // Compared here, ahead of the French request, because that one is accepted as input and fails
  // during recognition; it is not held to the rule that no job is left.
  EXPECT_EQ(job_count(), before);
  // English only: another language fails as the adapter's recognition failure.
  const auto french =
      client().post("/v1/audio/transcriptions?model=whisper&language=fr", wav(), "audio/wav");
  EXPECT_EQ(ondara::test::status_of(french), 500);
  EXPECT_EQ(json::parse(french->body)["error"]["code"], "transcription_failed");
}

// Follows one idempotency key through its life: the first submission creates a job, the same input
// returns that job's id, and changed input is refused. The replay is sent after the job has
// completed, so the match cannot depend on the job still being queued or running.
TEST_F(TranscriptionTest, JobRouteQueuesCompletesAndReplaysKeys) {
  start_with();
  const auto accepted =
      post_form("/v1/jobs/audio/transcriptions?idempotency_key=k1", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(accepted), 202) << (accepted ? accepted->body : "");
  const json job = json::parse(accepted->body);
  EXPECT_EQ(job["task"], "stt.transcribe");
  const json done = finished_job(job["id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_TRUE(done["result"].contains("source_artifact")) << done.dump();

  const auto replay =
      post_form("/v1/jobs/audio/transcriptions?idempotency_key=k1", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(replay), 202);
  EXPECT_EQ(json::parse(replay->body)["id"], job["id"]);
  // The replay carried a full upload of its own, so this covers the staged copies of both the
  // finished job and the replayed request.
  EXPECT_EQ(staged_files(), 0u);

  // The key with changed input: each change is part of the fingerprint.
  struct Change {
    std::string label, query;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string audio;
  };
  // Each entry departs from the first submission in one respect and keeps the rest, so a 409 can
  // be traced to that part of the input. "other bytes" appends a single character to the WAV,
  // which is enough to change the content without changing any parameter.
  const std::vector<Change> changes = {
      {"response_format", "&response_format=text", {{"model", "whisper"}}, wav()},
      {"other bytes", "", {{"model", "whisper"}}, wav() + "x"},
      {"other model", "", {{"model", "qwen3-asr"}}, wav()},
      {"include_artifacts", "&include_artifacts=false", {{"model", "whisper"}}, wav()},
  };
  for (const auto& change : changes) {
    const auto conflict =
        client().post("/v1/jobs/audio/transcriptions?idempotency_key=k1" + change.query,
                      multipart("ondara-b", change.fields, change.audio),
                      "multipart/form-data; boundary=ondara-b");
    ASSERT_EQ(ondara::test::status_of(conflict), 409) << change.label;
    const json error = json::parse(conflict->body)["error"];
    EXPECT_EQ(error["code"], "idempotency_conflict") << change.label;
    EXPECT_EQ(error["message"], "This key was used with different input.") << change.label;
    EXPECT_EQ(error["suggestion"], "Replay the original input, or use a new key for changed work.")
        << change.label;
    // Sending the same request again cannot succeed, since the key stays bound to the first input,
    // so the error must not invite a retry.
    EXPECT_FALSE(error["retryable"].get<bool>()) << change.label;
  }
  EXPECT_EQ(staged_files(), 0u);

  // The key decodes to two blanks. It must be refused as empty even though it has characters, and
  // although the model and the audio are fine.
  const auto blank = client().post(
      "/v1/jobs/audio/transcriptions?idempotency_key=%20%20&model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(blank), 400);
  EXPECT_EQ(json::parse(blank->body)["error"]["code"], "invalid_idempotency_key");
  EXPECT_EQ(json::parse(blank->body)["error"]["message"], "Use a nonempty key.");

  const auto unknown =
      client().post("/v1/jobs/audio/transcriptions?model=nothing", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(unknown), 404);
  EXPECT_EQ(staged_files(), 0u);
}

// The 1500 ms delay keeps the first job in the runtime while the other two requests are sent. The
// same audio then gets two answers: the synchronous route refuses at once with 409, while the job
// route accepts and runs the work later.
TEST_F(TranscriptionTest, BusyRuntimeRefusesSyncRequestsButQueuesJobs) {
  start_with({{"generate_delay_ms", 1500}});
  const auto slow =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(slow), 202);
  const std::string slow_id = json::parse(slow->body)["id"];
  // Wait until the job holds the runtime; it is recorded as the holder, in the job mode.
  json runtime;
  // Being accepted does not mean the job has started, so the test polls until health names an
  // active job. Without this wait the synchronous request could find the runtime free and succeed.
  ASSERT_TRUE(ondara::test::eventually([&] {
    const json health = json::parse(client().get("/health")->body);
    if (!health.contains("runtime") || !health["runtime"]["active_job_id"].is_string()) {
      return false;
    }
    runtime = health["runtime"];
    return true;
  }));
  EXPECT_TRUE(runtime["mlx_busy"].get<bool>());
  EXPECT_EQ(runtime["active_job_id"], slow_id);
  EXPECT_EQ(runtime["active_task"], "stt.transcribe");
  EXPECT_EQ(runtime["active_capability_id"], "stt.transcribe");
  EXPECT_EQ(runtime["holder_mode"], "job");
  // Taken after the slow job was accepted, so it already includes that job; an equal count
  // afterwards shows that the refused synchronous request added none.
  const std::size_t before = job_count();
  const auto busy = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(busy), 409) << (busy ? busy->body : "");
  EXPECT_EQ(json::parse(busy->body)["error"]["code"], "runtime_busy");
  EXPECT_EQ(job_count(), before);
  const auto queued =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(queued), 202);
  EXPECT_EQ(finished_job(slow_id)["status"], "completed");
  EXPECT_EQ(finished_job(json::parse(queued->body)["id"])["status"], "completed");
}

// Builds a form with the fixed boundary "b". `file_headers` is either empty or a run of header
// lines that each end in CRLF; the CRLF added after it makes the blank line that ends the part's
// headers. The extra parts, named f0, f1 and so on, come before the file, so 64 of them make a
// form of 65 parts.
std::string form_with_parts(const std::string& file_headers, const std::string& file_body,
                            int extra_parts) {
  std::string body;
  for (int i = 0; i < extra_parts; ++i) {
    body +=
        "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nx\r\n";
  }
  body += "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s.wav\"\r\n" +
          file_headers + "\r\n" + file_body + "\r\n--b--\r\n";
  return body;
}

// Encodes three bytes at a time into four characters and wraps the lines as MIME bodies do. "RIFF"
// becomes "UklGRg==": "RIF" fills the first group, and the remaining "F" gives two characters and
// two padding signs.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      v = (v << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of n bytes needs n + 1 characters, hence `j <= n`; the rest is padding. With n =
      // 1, positions 0 and 1 are taken from the alphabet and positions 2 and 3 are "=".
      out += j <= n ? kAlphabet[(v >> (18 - 6 * j)) & 0x3F] : '=';
    }
    // A full line is 76 characters plus CRLF, 78 in all, so the remainder is 76 exactly when a
    // line has just been filled: at length 76, then at 78 + 76 = 154. This works because output
    // grows by four and 76 is a multiple of four.
    if (out.size() % 78 == 76) out += "\r\n";
  }
  return out;
}

// Checks that the job route is strict about form structure where the synchronous route is not,
// using the same bodies for both. The base64 upload comes first and is followed to its stored
// artifact, to show that the transfer encoding was undone and not stored.
TEST_F(TranscriptionTest, UploadChecksOverHttp) {
  start_with();
  const auto encoded = client().post(
      "/v1/jobs/audio/transcriptions?model=whisper",
      form_with_parts("Content-Type: audio/wav\r\nContent-Transfer-Encoding: base64\r\n",
                      base64(wav()), 0),
      "multipart/form-data; boundary=b");
  ASSERT_EQ(ondara::test::status_of(encoded), 202) << (encoded ? encoded->body : "");
  const json done = finished_job(json::parse(encoded->body)["id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  const fs::path source = done["result"]["source_artifact"]["path"].get<std::string>();
  std::ifstream in(source, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared with EXPECT_TRUE so that a mismatch prints the path and not two binary WAVs.
  EXPECT_TRUE(stored == wav()) << source;

  // Three structural faults around good audio: 65 parts, a repeated Content-Type header and a
  // transfer encoding the route does not accept. Since the audio is valid, the refusal must come
  // from the form.
  const std::vector<std::string> refused = {
      form_with_parts("Content-Type: audio/wav\r\n", wav(), 64),
      form_with_parts("Content-Type: audio/wav\r\nContent-Type: audio/wav\r\n", wav(), 0),
      form_with_parts("Content-Type: audio/wav\r\nContent-Transfer-Encoding: gzip\r\n", wav(), 0)};
  for (const auto& body : refused) {
    const auto response = client().post("/v1/jobs/audio/transcriptions?model=whisper", body,
                                        "multipart/form-data; boundary=b");
    ASSERT_EQ(ondara::test::status_of(response), 400);
    EXPECT_EQ(json::parse(response->body)["error"]["code"], "invalid_multipart");
  }
  // The synchronous route reads its form leniently: those forms are transcribed, as is one with
  // a part without a name and a later "file" part in place of an earlier one.
  std::vector<std::string> lenient = refused;
  // The hand-written parts end in CRLF and carry no closing delimiter, so form_with_parts can
  // continue the same form and close it. The first "file" part is not audio; had it been the one
  // used, the request would fail with invalid_audio, so a transcript shows that the later part
  // replaced it.
  lenient.push_back(
      "--b\r\nContent-Type: text/plain\r\n\r\nnameless\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"junk.wav\"\r\n\r\n"
      "not audio at all\r\n" +
      form_with_parts("Content-Type: audio/wav\r\n", wav(), 0));
  for (std::size_t i = 0; i < lenient.size(); ++i) {
    const auto response = client().post("/v1/audio/transcriptions?model=whisper", lenient[i],
                                        "multipart/form-data; boundary=b");
    ASSERT_EQ(ondara::test::status_of(response), 200)
        << i << ": " << (response ? response->body : "");
    EXPECT_GE(words_heard(json::parse(response->body).at("text").get<std::string>()), 2) << i;
  }
  const auto token = client().current_token().value_or("");
  // Declares 268435457 bytes, one more than 256 MiB, but sends four. The 413 must therefore come
  // from the declared length, without waiting for the body. It is written by hand because the
  // declared length has to differ from the bytes sent.
  const std::string oversized =
      ondara::test::build_request("POST", "/v1/jobs/audio/transcriptions?model=whisper",
                                  {{"Host", ondara::test::loopback_host(port_)},
                                   {"X-Ondara-Token", token},
                                   {"Content-Type", "audio/wav"},
                                   {"Content-Length", std::to_string(256ll * 1024 * 1024 + 1)},
                                   {"Connection", "close"}},
                                  "RIFF");
  EXPECT_EQ(ondara::test::raw_exchange(port_, oversized).status, 413);
  EXPECT_EQ(staged_files(), 0u);
}

// Covers cancelling a job that waits and one that is being recognised on behalf of a synchronous
// request. In both, the job ends as "canceled" with a null result. The first job is left alone and
// must still complete, so cancelling one does not disturb the other.
TEST_F(TranscriptionTest, CancellingJobsLeavesNothingPublished) {
  start_with({{"generate_delay_ms", 800}});
  const auto running =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  const auto waiting =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(waiting), 202);
  const std::string waiting_id = json::parse(waiting->body)["id"];
  ASSERT_EQ(ondara::test::status_of(client().post("/v1/jobs/" + waiting_id + "/cancel", "")), 200);
  const json canceled = finished_job(waiting_id);
  EXPECT_EQ(canceled["status"], "canceled");
  EXPECT_TRUE(canceled["result"].is_null()) << canceled.dump();
  EXPECT_EQ(finished_job(json::parse(running->body)["id"])["status"], "completed");
  EXPECT_EQ(staged_files(), 0u);

  // A synchronous request whose job is cancelled while it recognises.
  std::optional<httplib::Result> sync;
  // The synchronous call blocks until the engine answers, so it needs a thread of its own. This
  // thread meanwhile learns the job's id from health; the earlier jobs have ended by now, so the
  // active job is taken to be this request's.
  std::thread request(
      [&] { sync = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav"); });
  std::string sync_id;
  json runtime;
  const bool recognising = ondara::test::eventually([&] {
    const json health = json::parse(client().get("/health")->body);
    if (health.contains("runtime") && health["runtime"]["active_job_id"].is_string()) {
      sync_id = health["runtime"]["active_job_id"];
      runtime = health["runtime"];
    }
    return !sync_id.empty();
  });
  // ASSERT returns from the test when it fails, and destroying a thread that is still joinable
  // ends the process. Joining first turns that case into an ordinary test failure.
  if (!recognising) request.join();
  ASSERT_TRUE(recognising);
  // The synchronous request holds the runtime in the sync mode.
  EXPECT_EQ(runtime["active_task"], "stt.transcribe");
  EXPECT_EQ(runtime["active_capability_id"], "stt.transcribe");
  EXPECT_EQ(runtime["holder_mode"], "sync");
  client().post("/v1/jobs/" + sync_id + "/cancel", "");
  request.join();
  ASSERT_EQ(ondara::test::status_of(*sync), 409);
  EXPECT_EQ(json::parse((*sync)->body)["error"]["code"], "job_canceled");
  const json job = job_of(sync_id);
  EXPECT_EQ(job["status"], "canceled");
  EXPECT_TRUE(job["result"].is_null());
}

// SIGKILL cannot be caught, so the engine gets no chance to tidy up, and the 2000 ms delay means
// the job should still be unfinished. Whatever remains must be cleared by the next start on the
// same home. start_engine is called directly, so the fixture rewrites nothing in between.
TEST_F(TranscriptionTest, KilledEngineLeavesNoStagingSessionAfterRestart) {
  start_with({{"generate_delay_ms", 2000}});
  const auto accepted =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(accepted), 202);
  engine_->send_signal(SIGKILL);
  engine_->wait_exit();
  engine_.reset();
  start_engine();
  // Counted once without polling, so the clearing must be done by the time start_engine returns.
  std::size_t sessions = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(home_.root(), error); it != fs::end(it); ++it) {
    if (it->is_directory() && it->path().filename().string().rfind("session-", 0) == 0) ++sessions;
  }
  EXPECT_EQ(sessions, 0u);
}

// One slow job occupies the inference thread, 64 more fill the queue behind it, and the next
// submission must be refused with 503. The slow model is reached through model_ref, so the delay
// applies to that job alone and the queued ones use the snapshot from start_with.
TEST_F(TranscriptionTest, FullInferenceQueueRefusesTheNextSubmission) {
  start_with();
  // A slow snapshot in a local folder holds the inference thread while the queue fills.
  const fs::path slow = home_.root() / "slow-whisper";
  ondara::test::write_whisper_snapshot({}, slow.string(), {{"generate_delay_ms", 3000}});
  const auto held = client().post(
      "/v1/jobs/audio/transcriptions?model=whisper&model_ref=" + slow.string(), wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(held), 202);
  // The held job must have left the queue before it is filled. Otherwise it would take one of the
  // places and the loop's last submission could be refused.
  ASSERT_TRUE(ondara::test::eventually(
      [&] { return job_of(json::parse(held->body)["id"])["status"] == "processing"; }));
  for (int i = 0; i < 64; ++i) {
    // Four bytes are enough here, because the job route answers 202 without having decoded the
    // audio. Small bodies also help the loop finish within the slow job's 3000 ms.
    const auto accepted =
        client().post("/v1/jobs/audio/transcriptions?model=whisper", "RIFF", "audio/wav");
    ASSERT_EQ(ondara::test::status_of(accepted), 202) << i;
  }
  // Both counts are taken while the queue is full. The accepted uploads may still be staged at
  // this point, so the refused request is judged by an unchanged count and not by zero.
  const std::size_t jobs_before = job_count();
  const std::size_t staged_before = staged_files();
  const auto refused = client().post(
      "/v1/jobs/audio/transcriptions?model=whisper&idempotency_key=full", "RIFF", "audio/wav");
  ASSERT_EQ(ondara::test::status_of(refused), 503);
  EXPECT_EQ(json::parse(refused->body)["error"]["code"], "inference_queue_full");
  EXPECT_EQ(job_count(), jobs_before);
  EXPECT_EQ(staged_files(), staged_before);
}

// Uses the source artifact of a finished job as the input of a second one, sent with an empty
// body. Repeating the request must return the second job's id. Adding bytes to the same request is
// refused as ambiguous with 400, so this check comes before the key is considered as a replay or a
// conflict.
TEST_F(TranscriptionTest, KeyedArtifactReferenceIsReplayedBeforeStaging) {
  start_with();
  const auto first =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(first), 202);
  const json done = finished_job(json::parse(first->body)["id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  const std::string artifact = done["result"]["source_artifact"]["id"];
  const std::string path =
      "/v1/jobs/audio/transcriptions?model=whisper&idempotency_key=ref&"
      "source_artifact_id=" +
      artifact;
  const auto referenced = client().post(path, "", "application/octet-stream");
  ASSERT_EQ(ondara::test::status_of(referenced), 202) << (referenced ? referenced->body : "");
  const std::string id = json::parse(referenced->body)["id"];
  EXPECT_EQ(finished_job(id)["status"], "completed");
  const auto replay = client().post(path, "", "application/octet-stream");
  ASSERT_EQ(ondara::test::status_of(replay), 202);
  EXPECT_EQ(json::parse(replay->body)["id"], id);
  const auto with_bytes = client().post(path, "RIFF", "audio/wav");
  ASSERT_EQ(ondara::test::status_of(with_bytes), 400);
  EXPECT_EQ(json::parse(with_bytes->body)["error"]["code"], "ambiguous_media_input");
  EXPECT_EQ(json::parse(with_bytes->body)["error"]["message"],
            "Use uploaded bytes or source_artifact_id, not both.");
  EXPECT_EQ(staged_files(), 0u);
}

// `wav` with a chunk of `padding` zero bytes after its audio: a WAV that any reader may skip past,
// but that the engine receives, stages and publishes whole.
std::string wav_with_trailing_chunk(const std::string& wav, std::size_t padding) {
  std::string padded = wav;
  // RIFF lengths are little-endian: 48 MiB is 0x03000000 and is written as the bytes 00 00 00 03.
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) padded[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  padded += "junk";
  padded.append(4, '\0');
  // Must run before the data is appended, because it finds the length field as the last four bytes
  // of the string.
  put32(padded.size() - 4, static_cast<std::uint32_t>(padding));
  padded.append(padding, '\0');
  // The RIFF length leaves out the first eight bytes of the file, so it is set once the final size
  // is known. A 100-byte WAV with 10 bytes of padding becomes 118 bytes and gets the value 110.
  put32(4, static_cast<std::uint32_t>(padded.size() - 8));
  return padded;
}

// "VmData" of a process (its private writable memory, what RLIMIT_DATA bounds) in bytes.
std::uint64_t data_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel reports this field in units of 1024 bytes. std::stoull skips the blanks after the
    // label and stops at the unit, so a value of 2048 kB gives 2097152. A result of 0 means the
    // line could not be read, which the caller rules out before using it as a baseline.
    if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Measures memory by limiting it: after a first request the engine's data limit is set a fixed
// distance above its current use, and a large upload must still be transcribed. Extra copies of
// the upload would run into the limit and make allocations fail.
TEST_F(TranscriptionTest, SyncUploadIsStagedRatherThanHeldInMemory) {
  // Large blocks come from their own mappings and go back when freed, so what the engine holds
  // between requests is what it held before them.
  start_with(ordered_json::object(),
             {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=1048576:glibc.malloc.arena_max=2"}});
  // A first transcription makes the engine load what it keeps between requests, so that this cost
  // is in the baseline and is not charged to the large upload.
  const auto warm = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(warm), 200) << (warm ? warm->body : "");

  // The route's recognition request holds the WAV, the recogniser's request a copy of it and
  // the recogniser reads the file once more: with the slack of growing buffers, about four
  // times the upload. One more copy of the body or of its WAV (the input record's, kept while
  // the recogniser runs) does not fit in five.
  constexpr std::size_t kPadding = 48u << 20;
  const std::string upload = wav_with_trailing_chunk(wav(), kPadding);
  const std::uint64_t before = data_bytes(engine_->pid());
  ASSERT_GT(before, 0u);
  // For an upload of a little over 48 MiB this allows a little over 240 MiB above the baseline.
  // Only the soft limit is lowered; the hard limit stays unlimited so that the soft one can be
  // raised again at the end.
  const rlimit bound{before + 5 * upload.size(), RLIM_INFINITY};
  ASSERT_EQ(::prlimit(engine_->pid(), RLIMIT_DATA, &bound, nullptr), 0);

  const auto response =
      client().post("/v1/audio/transcriptions?model=whisper", upload, "audio/wav");
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_GE(words_heard(body.at("text").get<std::string>()), 2) << body.dump();
  // Confirms that the engine took in the whole file with its padding. If it had stopped after the
  // audio, the memory bound would have proved nothing.
  EXPECT_NE(engine_log().find("source_bytes=" + std::to_string(upload.size())), std::string::npos);
  EXPECT_EQ(staged_files(), 0u);

  const rlimit unbounded{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(engine_->pid(), RLIMIT_DATA, &unbounded, nullptr), 0);
}

// Fixes the code, message and suggestion of each refusal on the synchronous route. The model in
// the query is valid, so each refusal comes from the body or its Content-Type.
TEST_F(TranscriptionTest, SyncRefusalsAnswerAsBeforeAndLeaveNothingStaged) {
  start_with();
  struct Case {
    std::string content_type;
    std::string body;
    std::string code;
    std::string message;
    std::string suggestion;
  };
  // The form without a file is written out by hand because both form builders add a file part. The
  // fourth case has a sound form but a Content-Type that names no boundary. The last two combine
  // bad media with a text field that is not UTF-8, so the reported error shows which is checked
  // first.
  const std::vector<Case> cases = {
      {"audio/wav", "", "invalid_audio", "Media input must not be empty.",
       "Upload a non-empty audio or video file."},
      {"audio/wav", "not audio at all", "invalid_audio",
       "Media input must be a valid supported audio or video file.",
       "Use WAV, MP3, M4A, AAC, FLAC, AIFF, OGG/Opus audio, or MP4/MOV/MKV/WebM video."},
      {"multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper\r\n--b--\r\n",
       "missing_file", "Multipart transcription request must include a file field.",
       "Send multipart/form-data with an audio file field named 'file'."},
      {"multipart/form-data", form_with_parts("", wav(), 0), "invalid_multipart",
       "Multipart media request is malformed.",
       "Send multipart/form-data with a WAV file field named 'file'."},
      {"multipart/form-data; boundary=b", multipart("b", {{"model", "whisp\xff"}}, wav()),
       "invalid_multipart", "Multipart media request is malformed.",
       "Send form text fields as UTF-8."},
      {"multipart/form-data; boundary=b", form_with_parts("", "", 0), "invalid_audio",
       "Media input must not be empty.", "Upload a non-empty audio or video file."},
      // The media is read before the form's text.
      {"multipart/form-data; boundary=b", multipart("b", {{"model", "whisp\xff"}}, ""),
       "invalid_audio", "Media input must not be empty.",
       "Upload a non-empty audio or video file."},
      {"multipart/form-data; boundary=b",
       multipart("b", {{"language", "e\xffn"}}, "not audio at all"), "invalid_audio",
       "Media input must be a valid supported audio or video file.",
       "Use WAV, MP3, M4A, AAC, FLAC, AIFF, OGG/Opus audio, or MP4/MOV/MKV/WebM video."},
  };
  for (const auto& c : cases) {
    const auto response =
        client().post("/v1/audio/transcriptions?model=whisper", c.body, c.content_type);
    ASSERT_EQ(ondara::test::status_of(response), 400) << c.code;
    const json error = json::parse(response->body)["error"];
    EXPECT_EQ(error["code"], c.code) << response->body;
    EXPECT_EQ(error["message"], c.message) << response->body;
    EXPECT_EQ(error["suggestion"], c.suggestion) << response->body;
    // Checked inside the loop so that a leftover file is reported with the case that caused it.
    EXPECT_EQ(staged_files(), 0u) << c.code;
  }
}

TEST_F(TranscriptionTest, SyncUploadIsStagedUntilTheRequestEndsEvenWhenItsClientLeaves) {
  start_with({{"generate_delay_ms", 1500}});
  const auto token = client().current_token().value_or("");
  // Takes the declared length separately from the bytes that are sent, so a test can promise more
  // than it delivers and leave the engine waiting for the rest.
  const auto request_head = [&](std::size_t length) {
    return ondara::test::build_request("POST", "/v1/audio/transcriptions?model=whisper",
                                       {{"Host", ondara::test::loopback_host(port_)},
                                        {"X-Ondara-Token", token},
                                        {"Content-Type", "audio/wav"},
                                        {"Content-Length", std::to_string(length)}});
  };

  // A client that leaves in the middle of its upload, once the engine spools the body to a file
  // (past its first MiB); the request has ended when that file is closed.
  {
    // Sends 3 MiB of a declared 6 MiB: enough for the engine to have moved the body to a file, yet
    // too little for the upload to be complete when the connection closes.
    const std::string part(3u << 20, '\0');
    ondara::test::RawConnection connection(port_);
    ASSERT_TRUE(connection.send(request_head(2 * part.size()) + part));
    ASSERT_TRUE(ondara::test::eventually([&] { return spool_files() == 1; }));
    connection.close();
  }
  ASSERT_TRUE(ondara::test::eventually([&] { return spool_files() == 0; }));
  EXPECT_EQ(staged_files(), 0u);

  // A client that leaves while its upload is recognised: the upload stays staged while the
  // request runs, and goes once it has ended.
  ondara::test::RawConnection connection(port_);
  ASSERT_TRUE(connection.send(request_head(wav().size()) + wav()));
  std::string job_id;
  // Waits for recognition to begin before looking at the staged file and hanging up. The job id is
  // kept from health because the response that would carry it is never read.
  ASSERT_TRUE(ondara::test::eventually([&] {
    const json health = json::parse(client().get("/health")->body);
    if (!health.contains("runtime") || !health["runtime"]["active_job_id"].is_string()) {
      return false;
    }
    job_id = health["runtime"]["active_job_id"];
    return true;
  }));
  EXPECT_EQ(staged_files(), 1u);
  connection.close();
  // Any end state will do, since the test is about the staged file and not about what becomes of a
  // job whose client has gone. The file is polled for afterwards, so its removal may come slightly
  // later than the job's end.
  ASSERT_TRUE(ondara::test::eventually([&] {
    const std::string status = job_of(job_id).value("status", "");
    return status == "completed" || status == "failed" || status == "canceled";
  }));
  EXPECT_TRUE(ondara::test::eventually([&] { return staged_files() == 0; }));
}

// The resolution line the engine logged for the request `request_id`; empty when there is none.
std::string resolution_line(const std::string& log, const std::string& request_id) {
  const std::string start = "transcription.input_resolved request_id=" + request_id + " ";
  const std::size_t at = log.find(start);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

// A form whose file part is `media`, named `filename` and typed `media_type`.
std::string file_form(const std::string& filename, const std::string& media_type,
                      const std::string& media) {
  return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
         "\"\r\nContent-Type: " + media_type + "\r\n\r\n" + media + "\r\n--b--\r\n";
}

// Each request's resolution line, and the file name ffmpeg is given for media it decodes: the
// upload's extension hint, from the file name or the media type.
TEST_F(TranscriptionTest, ResolutionLinesAndTheNameTheDecoderSees) {
  const fs::path tools = home_.root() / "tools";
  const fs::path probed = home_.root() / "probed.txt";
  fs::create_directories(tools);
  {
    // The script appends the base name of whatever follows each "-i" and then replaces itself with
    // the real ffmpeg, so decoding works as usual. The stream is closed at the end of the block,
    // before the file can be run.
    std::ofstream script(tools / "ffmpeg");
    script << "#!/bin/sh\nprevious=\nfor a; do\n  [ \"$previous\" = -i ] && basename \"$a\" >> '"
           << probed.string() << "'\n  previous=$a\ndone\nexec /usr/bin/ffmpeg \"$@\"\n";
  }
  // A file made by std::ofstream has no execute permission, and without it the PATH lookup would
  // pass over the script.
  fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  start_with(ordered_json::object(),
             {{"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  const fs::path wav_file = home_.root() / "speech.wav";
  const fs::path mp4_file = home_.root() / "speech.mp4";
  ondara::test::write_text(wav_file, wav());
  // Makes the MP4 from the same speech. The absolute path bypasses the recording script, so this
  // conversion leaves no entry in its output.
  const auto made = ondara::sidecar::media_intake::run_media_tool(
      {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error", "-i", wav_file.string(), "-c:a", "aac",
       mp4_file.string()});
  ASSERT_EQ(made.returncode, 0) << made.stderr_bytes;
  const std::string mp4 = ondara::test::read_text(mp4_file);
  const std::string wav_size = std::to_string(wav().size());
  const std::string mp4_size = std::to_string(mp4.size());
  const auto token = client().current_token().value_or("");

  struct Case {
    std::string id;
    std::string path;
    std::optional<std::string> content_type;  // none: the request has no Content-Type
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> logged;  // pieces of the line
    std::string decoded_as;           // the name ffmpeg gets; empty: ffmpeg is not needed
  };
  // The first three cases send the same MP4 bytes. A file name decides the extension, in lower
  // case and ahead of the media type; without one the type decides, stripped of its parameters;
  // with neither it is "bin". The untyped upload is classified as audio although it is the same
  // video, so the class does not come from the content. "tr-raw-wav" has an undecodable encoded
  // path and must fall back to the plain header. The job defers normalization, so its normalized
  // size is logged as None.
  const std::vector<Case> cases = {
      {"tr-form-video",
       "/v1/audio/transcriptions?model=whisper",
       "multipart/form-data; boundary=b",
       file_form("Talk.MOV", "Video/MP4", mp4),
       {},
       {" mode=multipart request_content_type=multipart/form-data source_media_type=video/mp4 "
        "source_extension=mov source_filename=Talk.MOV source_media_path= source_bytes=" +
            mp4_size + " normalized_wav_bytes=",
        " normalization_deferred=False classified_as=video"},
       "source.mov"},
      {"tr-raw-video",
       "/v1/audio/transcriptions?model=whisper",
       "video/mp4; codecs=mp4a",
       mp4,
       {},
       {" mode=raw request_content_type=video/mp4 source_media_type=video/mp4 "
        "source_extension=mp4 source_filename= source_media_path= source_bytes=" +
            mp4_size,
        " normalization_deferred=False classified_as=video"},
       "source.mp4"},
      {"tr-raw-untyped",
       "/v1/audio/transcriptions?model=whisper",
       std::nullopt,
       mp4,
       {},
       {" mode=raw request_content_type= source_media_type=application/octet-stream "
        "source_extension=bin source_filename= ",
        " normalization_deferred=False classified_as=audio"},
       "source.bin"},
      {"tr-raw-wav",
       "/v1/audio/transcriptions?model=whisper",
       "audio/wav",
       wav(),
       {{"x-ondara-source-path-b64", "not base64!"}, {"x-ondara-source-path", "/tmp/other.m4a"}},
       {" source_media_path=/tmp/other.m4a source_bytes=" + wav_size +
        " normalized_wav_bytes=" + wav_size + " normalization_deferred=False classified_as=audio"},
       ""},
      {"tr-job",
       "/v1/jobs/audio/transcriptions?model=whisper",
       "audio/wav",
       wav(),
       {},
       {" mode=raw request_content_type=audio/wav source_media_type=audio/wav "
        "source_extension=wav source_filename= source_media_path= source_bytes=" +
        wav_size + " normalized_wav_bytes=None normalization_deferred=True classified_as=audio"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The script appends and the check reads the first line, so a name left by the previous case
    // would be taken for this one's.
    fs::remove(probed);
    ondara::test::HeaderList headers = {{"Host", ondara::test::loopback_host(port_)},
                                        {"X-Ondara-Token", token},
                                        {"X-Request-ID", c.id},
                                        {"Content-Length", std::to_string(c.body.size())},
                                        {"Connection", "close"}};
    // The header is added when the case has one; leaving it out altogether is what the untyped
    // case tests, which is why the requests are built by hand.
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    for (const auto& header : c.headers) headers.push_back(header);
    const auto answer = ondara::test::raw_exchange(
        port_, ondara::test::build_request("POST", c.path, headers, c.body));
    const bool job = c.path.starts_with("/v1/jobs/");
    ASSERT_EQ(answer.status, job ? 202 : 200) << answer.body;
    if (job) {
      // Waits for the job to end, so that its upload has been dealt with when staged files are
      // counted after the loop.
      EXPECT_EQ(finished_job(json::parse(answer.body)["id"])["status"], "completed");
    }
    const std::string line =
        resolution_line(engine_log(), answer.header("X-Request-ID").value_or(""));
    ASSERT_FALSE(line.empty()) << engine_log();
    for (const std::string& piece : c.logged)
      EXPECT_NE(line.find(piece), std::string::npos) << line;
    if (!c.decoded_as.empty()) {
      std::ifstream in(probed);
      std::string first;
      std::getline(in, first);
      EXPECT_EQ(first, c.decoded_as);
    }
  }
  EXPECT_NE(engine_log().find("Failed to decode x-ondara-source-path-b64 header."),
            std::string::npos);
  EXPECT_EQ(staged_files(), 0u);
}

// Whitespace runs collapsed to one blank.
std::string collapsed(const std::string& text) {
  std::istringstream words(text);
  std::string out;
  for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The audit record of each transcription request: the query's values (a form's model does not
// change them), the media size once it is known, the preview and the artifacts it made; a job
// submission's job, written only where the submission created it.
TEST_F(TranscriptionTest, AuditRecordsSummariseWhatEachRequestAskedAndMade) {
  start_with();
  // Looks up the record by the response's request id and polls, because the record may not be
  // visible the moment the answer arrives. Exactly one record must match. If none turns up, the
  // failure is noted and a null value returned.
  const auto audit_of = [&](const httplib::Result& answer) {
    const std::string request_id = answer ? answer->get_header_value("X-Request-ID") : "";
    json record;
    EXPECT_TRUE(ondara::test::eventually([&] {
      const auto listed = client().get("/v1/audit/requests?request_id=" + request_id,
                                       {{"X-Ondara-Caller", "Ondara App"}});
      if (ondara::test::status_of(listed) != 200) return false;
      const json data = json::parse(listed->body)["data"];
      if (data.size() != 1) return false;
      record = data[0];
      return true;
    })) << request_id;
    return record;
  };
  const std::string size = std::to_string(wav().size());
  // Builds the expected summary as JSON text. `extra` starts with the value of skip_history and
  // may go on with further members: "false, \"media_bytes\": 10" closes the object with both. The
  // job route has one more member, a null source_artifact_id, because these requests send bytes.
  const auto summary = [&](const std::string& mode, bool job_route, const std::string& extra) {
    return json::parse("{\"mode\": \"" + mode + "\"" +
                       (job_route ? ", \"source_artifact_id\": null" : "") +
                       ", \"model\": \"qwen3-asr\", \"model_ref\": null, \"response_format\": "
                       "\"json\", \"language\": \"en\", \"timestamp_granularity\": \"segment\", "
                       "\"include_artifacts\": true, \"skip_history\": " +
                       extra + "}");
  };

  const auto sync =
      post_form("/v1/audio/transcriptions?model=qwen3-asr&language=en", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(sync), 200) << (sync ? sync->body : "");
  const json transcript = json::parse(sync->body);
  const json sync_job = job_of(sync->get_header_value("X-Ondara-Originating-Job-ID"));
  const json sync_record = audit_of(sync);
  EXPECT_EQ(sync_record["capability_id"], "stt.transcribe");
  json expected = summary("sync", false, "false, \"media_bytes\": " + size);
  expected["transcript_preview"] = collapsed(transcript["text"].get<std::string>());
  EXPECT_EQ(sync_record["input_summary"], expected) << sync_record.dump();
  // The order is part of the check: the source artifact comes first, then the transcript.
  EXPECT_EQ(
      sync_record["output_artifact_ids"],
      json::array({sync_job["result"]["source_artifact"]["id"], transcript["artifact"]["id"]}))
      << sync_job.dump();

  // Refused for its format once the media is read: its size is known, nothing was made.
  const auto refused =
      client().post("/v1/audio/transcriptions?model=whisper&language=en&response_format=JSON",
                    wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(refused), 400);
  const json refused_record = audit_of(refused);
  EXPECT_EQ(refused_record["input_summary"]["media_bytes"], wav().size());
  EXPECT_FALSE(refused_record["input_summary"].contains("transcript_preview"));
  EXPECT_EQ(refused_record["output_artifact_ids"], json::array());

  // The query names no model and the form names "whisper", yet the record is expected to show
  // "qwen3-asr", the value that stands for the query when it gives none.
  const std::string submit = "/v1/jobs/audio/transcriptions?idempotency_key=audit&language=en";
  const auto created = post_form(submit, {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(created), 202) << (created ? created->body : "");
  const std::string job_id = json::parse(created->body)["id"];
  expected = summary("async", true, "false, \"media_bytes\": " + size);
  expected["job_id"] = job_id;
  EXPECT_EQ(audit_of(created)["input_summary"], expected);
  // A change of skip_history alone replays the job; the replay names no job of its own.
  const auto replayed = post_form(submit + "&skip_history=true", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(replayed), 202) << (replayed ? replayed->body : "");
  EXPECT_EQ(json::parse(replayed->body)["id"], job_id);
  // The replay's summary has neither media_bytes nor job_id, while skip_history shows the value
  // this request asked for and not the one the job was created with.
  EXPECT_EQ(audit_of(replayed)["input_summary"], summary("async", true, "true"));
  EXPECT_EQ(finished_job(job_id)["status"], "completed");
}

}  // namespace
