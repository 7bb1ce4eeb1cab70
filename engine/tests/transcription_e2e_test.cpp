// The transcription routes over HTTP on the real engine binary, with a stand-in Whisper snapshot
// recognised by the model runtime's PocketSphinx core and speech made by libespeak-ng.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The snapshot goes into the model cache under this repository name, while the requests below ask
// for the same model by the short name "whisper".
constexpr char kWhisperRepo[] = "mlx-community/whisper-large-v3-turbo";
constexpr char kSentence[] = "Hello world. Open the door and turn on the light.";
// The distinct words of the sentence in lower case. "the" is spoken twice but listed once, so a
// perfect transcript scores 9.
const std::vector<std::string> kWords = {"hello", "world", "open", "the",  "door",
                                         "and",   "turn",  "on",   "light"};

// A safetensors file holding only its metadata.
std::string empty_safetensors() {
  const std::string header = R"({"__metadata__":{"format":"mlx"}})";
  // A safetensors file begins with the length of its JSON header as an 8-byte little-endian
  // number. The header here has 33 characters, so the prefix is 0x21 followed by seven zero bytes,
  // and the file ends after 41 bytes with no tensor data.
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  return bytes + header;
}

ordered_json whisper_config(ordered_json extra = ordered_json::object()) {
  ordered_json config = {{"family", "whisper"},   {"n_mels", 128},      {"n_audio_ctx", 1500},
                         {"n_audio_state", 1280}, {"n_audio_head", 20}, {"n_audio_layer", 32},
                         {"n_vocab", 51866},      {"n_text_ctx", 448},  {"n_text_state", 1280},
                         {"n_text_head", 20},     {"n_text_layer", 4}};
  // A field in extra replaces the default of the same name, or is added when there is none. The
  // busy-runtime test slows recognition down this way, by adding generate_delay_ms.
  for (const auto& [name, value] : extra.items()) config[name] = value;
  return config;
}

// Scores a transcript by how many of the listed words occur in it, ignoring case. Each word counts
// at most once, so "Hello, hello the light" gives 3. The tests ask for 2 or more rather than the
// exact sentence, which leaves room for recognition errors.
int words_heard(const std::string& text) {
  std::string lower;
  // The characters are read as unsigned char because std::tolower is undefined for negative
  // values, which non-ASCII bytes have where char is signed.
  for (unsigned char c : text) lower.push_back(static_cast<char>(std::tolower(c)));
  int heard = 0;
  for (const auto& word : kWords) {
    if (lower.find(word) != std::string::npos) ++heard;
  }
  return heard;
}

// Builds a form body with the text fields first, in the order given, and the audio last as the
// part named "file". The boundary must not occur inside a value or the audio, and must match the
// one in the request's Content-Type.
std::string multipart(const std::string& boundary,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& wav) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // The line break after the value belongs to the next delimiter, not to the value, so the
    // server must read "whisper" without a trailing CRLF.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value + "\r\n";
  }
  // The audio may hold zero bytes; appending it as a std::string keeps them. The two dashes after
  // the last boundary close the form.
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n" +
          wav + "\r\n--" + boundary + "--\r\n";
  return body;
}

// Each test calls start_with once, before any request, and then talks to the running engine over
// HTTP. Results are judged by the answers, the job routes, the engine's log and the files left
// under the home folder.
class TranscriptionTest : public ondara::test::SpeechEngineTest {
 protected:
  void start_with(ordered_json extra = ordered_json::object()) {
    const fs::path snapshot =
        ondara::test::write_snapshot(model_cache(), kWhisperRepo, whisper_config(std::move(extra)));
    // This replaces whatever model.safetensors the snapshot helper may have left. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before the engine
    // starts and can read it.
    std::ofstream(snapshot / "model.safetensors", std::ios::binary | std::ios::trunc)
        << empty_safetensors();
    start_engine();
  }

  static const std::string& wav() {
    // The speech is made on the first call and shared by all tests in the process, so every
    // request sends the same bytes.
    static const std::string bytes = ondara::test::spoken_wav(kSentence);
    return bytes;
  }

  httplib::Result post_form(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const httplib::Headers& headers = {}) {
    // The boundary is written twice, in the body and in the content type; change both together, or
    // the server cannot split the form.
    return client().post(path, multipart("ondara-b", fields, wav()),
                         "multipart/form-data; boundary=ondara-b", headers);
  }

  json job_of(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(ondara::test::status_of(response), 200);
    // Without a response the expectation above has already failed, and the caller gets a JSON
    // null.
    return response ? json::parse(response->body) : json();
  }

  // Polls the job until it has ended.
  json finished_job(const std::string& id) {
    // 600 rounds with 50 ms between them give a job at least 30 seconds to end. A failed or
    // canceled job is returned as well, so callers have to check the status themselves.
    for (int i = 0; i < 600; ++i) {
      json job = job_of(id);
      const std::string status = job.value("status", "");
      if (status == "completed" || status == "failed" || status == "canceled") return job;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "job " << id << " did not end";
    return {};
  }

  // Counts the listed transcription jobs, whether the list is the whole body or sits under "jobs"
  // or "data". No response or another shape counts as 0, so the tests compare a count before with
  // a count after.
  std::size_t job_count() {
    const auto response = client().get("/v1/jobs?task=stt.transcribe");
    if (!response) return 0;
    const json body = json::parse(response->body);
    if (body.is_array()) return body.size();
    if (body.contains("jobs")) return body["jobs"].size();
    if (body.contains("data")) return body["data"].size();
    return 0;
  }

  std::size_t staged_files() {
    std::size_t count = 0;
    // Looks through the whole home folder for regular files whose name starts with "input-"; rfind
    // with position 0 can match only at the start. A root that cannot be opened gives the end
    // iterator, and so 0.
    const fs::path root = home_.root();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it); ++it) {
      if (it->is_regular_file() && it->path().filename().string().rfind("input-", 0) == 0) ++count;
    }
    return count;
  }
};

TEST_F(TranscriptionTest, OpenAIStyleUploadIsTranscribedAndPublished) {
  start_with();
  // The query and the form name different models. The model header checked below must say
  // "whisper", so the form field wins over the query.
  const auto response = post_form(
      "/v1/audio/transcriptions?model=qwen3-asr",
      {{"model", "whisper"}, {"language", "en"}, {"timestamp_granularities[]", "segment"}});
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_GE(words_heard(body.at("text").get<std::string>()), 2) << body.dump();
  EXPECT_EQ(response->get_header_value("X-Ondara-Model"), "whisper");
  const std::string job_id = response->get_header_value("X-Ondara-Originating-Job-ID");
  // The job is looked up only when the answer names one.
  if (!job_id.empty()) {
    const json job = job_of(job_id);
    EXPECT_EQ(job["status"], "completed");
    EXPECT_TRUE(job["result"].contains("artifact")) << job.dump();
  }
  EXPECT_NE(engine_log().find("mode=multipart"), std::string::npos);
}

TEST_F(TranscriptionTest, FormResponseFormatsAndRawBody) {
  start_with();
  const auto text =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "text"}});
  ASSERT_EQ(ondara::test::status_of(text), 200) << (text ? text->body : "");
  EXPECT_GE(words_heard(text->body), 2) << text->body;
  const auto srt =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "srt"}});
  ASSERT_EQ(ondara::test::status_of(srt), 200);
  // The arrow stands between the start and end time of an SRT cue, so finding it shows that at
  // least one cue was written.
  EXPECT_NE(srt->body.find(" --> "), std::string::npos) << srt->body;
  const auto vtt =
      post_form("/v1/audio/transcriptions", {{"model", "whisper"}, {"response_format", "vtt"}});
  ASSERT_EQ(ondara::test::status_of(vtt), 200);
  // A WebVTT file has to begin with this word, so it must be found at position 0 and not just
  // somewhere in the text.
  EXPECT_EQ(vtt->body.rfind("WEBVTT", 0), 0u) << vtt->body;

  // Here the body is the audio itself, so the model moves to the query and the source path travels
  // in a header.
  const auto raw = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav",
                                 {{"x-ondara-source-path-b64", "L3RtcC9hCmZvcmdlZCBsaW5l"}});
  ASSERT_EQ(ondara::test::status_of(raw), 200) << (raw ? raw->body : "");
  EXPECT_GE(words_heard(json::parse(raw->body).at("text").get<std::string>()), 2);
  const std::string log = engine_log();
  EXPECT_NE(log.find("mode=raw"), std::string::npos);
  // The path's line break must be logged as a backslash and an "n". The check after it makes sure
  // that no log line starts with the text behind the break, which would look like an entry of its
  // own.
  EXPECT_NE(log.find("source_media_path=/tmp/a\\nforged line"), std::string::npos);
  EXPECT_EQ(log.find("\nforged line"), std::string::npos);
}

TEST_F(TranscriptionTest, BadInputGetsItsCodeAndLeavesNoJob) {
  start_with();
  struct Case {
    std::string query;
    std::string body;
    int status;
    std::string code;
  };
  // The format name is case-sensitive: "JSON" is refused. The last two rows show that an empty
  // body and a body that is no audio get the same code.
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
  // This covers all the refusals above. The French request comes after it, so the test makes no
  // claim about a job for that one.
  EXPECT_EQ(job_count(), before);
  // English only: another language fails as the adapter's recognition failure.
  const auto french =
      client().post("/v1/audio/transcriptions?model=whisper&language=fr", wav(), "audio/wav");
  EXPECT_EQ(ondara::test::status_of(french), 500);
  EXPECT_EQ(json::parse(french->body)["error"]["code"], "transcription_failed");
}

TEST_F(TranscriptionTest, JobRouteQueuesCompletesAndReplaysKeys) {
  start_with();
  const auto accepted =
      post_form("/v1/jobs/audio/transcriptions?idempotency_key=k1", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(accepted), 202) << (accepted ? accepted->body : "");
  const json job = json::parse(accepted->body);
  EXPECT_EQ(job["task"], "stt.transcribe");
  // The first job has to end before the replay, so that the staged-file count further down sees
  // neither its input nor the replay's.
  const json done = finished_job(job["id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_TRUE(done["result"].contains("source_artifact")) << done.dump();

  const auto replay =
      post_form("/v1/jobs/audio/transcriptions?idempotency_key=k1", {{"model", "whisper"}});
  ASSERT_EQ(ondara::test::status_of(replay), 202);
  // The replay sends the upload again but gets the first job's id, and its own copy of the audio
  // must not stay behind.
  EXPECT_EQ(json::parse(replay->body)["id"], job["id"]);
  EXPECT_EQ(staged_files(), 0u);

  // The key is the same but the response format now differs, so this is another request under a
  // used key and not a replay.
  const auto conflict = client().post(
      "/v1/jobs/audio/transcriptions?idempotency_key=k1&model=whisper&response_format=text", wav(),
      "audio/wav");
  ASSERT_EQ(ondara::test::status_of(conflict), 409);
  EXPECT_EQ(json::parse(conflict->body)["error"]["code"], "idempotency_conflict");

  // %20%20 decodes to two spaces; a key of blanks only is refused, not treated as if no key had
  // been sent.
  const auto blank = client().post(
      "/v1/jobs/audio/transcriptions?idempotency_key=%20%20&model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(blank), 400);
  EXPECT_EQ(json::parse(blank->body)["error"]["code"], "invalid_idempotency_key");

  const auto unknown =
      client().post("/v1/jobs/audio/transcriptions?model=nothing", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(unknown), 404);
  EXPECT_EQ(staged_files(), 0u);
}

TEST_F(TranscriptionTest, BusyRuntimeRefusesSyncRequestsButQueuesJobs) {
  // The delay keeps the first job in the runtime for 1.5 seconds, long enough for the health poll
  // and the refused request to happen while it runs.
  start_with({{"generate_delay_ms", 1500}});
  const auto slow =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(slow), 202);
  const std::string slow_id = json::parse(slow->body)["id"];
  // Wait until the job holds the runtime.
  for (int i = 0; i < 200; ++i) {
    const json health = json::parse(client().get("/health")->body);
    if (health.contains("runtime") && health["runtime"].value("mlx_busy", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Taken after the slow job was accepted, so the comparison below concerns only the refused
  // synchronous request.
  const std::size_t before = job_count();
  const auto busy = client().post("/v1/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(busy), 409) << (busy ? busy->body : "");
  EXPECT_EQ(json::parse(busy->body)["error"]["code"], "runtime_busy");
  EXPECT_EQ(job_count(), before);
  const auto queued =
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav(), "audio/wav");
  ASSERT_EQ(ondara::test::status_of(queued), 202);
  // The refusal must not disturb the running job, and the queued one must get its turn afterwards;
  // both have to complete.
  EXPECT_EQ(finished_job(slow_id)["status"], "completed");
  EXPECT_EQ(finished_job(json::parse(queued->body)["id"])["status"], "completed");
}

}  // namespace
