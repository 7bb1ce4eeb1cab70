// The streamed speech routes on the engine binary, read frame by frame over a raw connection,
// with fixture model snapshots in a temporary home.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/job_markers.hpp"
#include "support/json_keys.hpp"
#include "support/raw_http.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::kChunkSentence;
const std::string kChatterboxRepo = "mlx-community/chatterbox-turbo-fp16";
const std::string kSecondText = "The harbour was calm tonight.";
constexpr const char* kSpeechStream = "/v1/audio/speech/stream";
constexpr const char* kSegmentStream = "/v1/audio/speech-segments/stream";

struct Frame {
  std::string event;
  ordered_json data;
};

using test::keys_of;

std::vector<std::string> events_of(const std::vector<Frame>& frames) {
  std::vector<std::string> events;
  for (const auto& frame : frames) events.push_back(frame.event);
  return events;
}

// EVP_DecodeBlock returns three bytes for every four characters and counts padding as zero bytes,
// so the padding is cut off afterwards. "QQ==" gives 3 bytes, less 2 for padding, which leaves the
// single byte "A". Input it rejects becomes an empty string.
std::string base64_decode(const std::string& text) {
  std::string out(3 * text.size() / 4 + 3, '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) return {};
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(size) - padding);
  return out;
}

// The "data" chunk of a canonical PCM WAV file.
std::string wav_data(const std::string& wav) {
  // Takes the first "data" in the file and skips 8 bytes, the chunk's name and its size field. The
  // size is not read, so the data chunk has to be the last one in the file.
  const std::size_t at = wav.find("data");
  return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// One open event stream: its answer head and its frames as they arrive.
class EventStream {
 public:
  // connection_ is declared before head_ and so is initialized first; head_ must read through the
  // member, because the parameter has already been moved from. Swapping the two declarations would
  // break this.
  explicit EventStream(std::unique_ptr<test::RawConnection> connection)
      : connection_(std::move(connection)), head_(connection_->read_head()) {}

  const test::RawResponseHead& head() const { return head_; }

  // The next frame ("event: ...", "data: ..." and an empty line); absent at the end.
  std::optional<Frame> next() {
    // A chunk of the transfer need not match a frame: it may hold part of one or several. Bytes
    // behind the first empty line stay in buffer_ for the next call. If the connection ends inside
    // a frame, that partial text is not reported.
    std::size_t end;
    while ((end = buffer_.find("\n\n")) == std::string::npos) {
      const std::optional<std::string> chunk = connection_->read_chunk();
      if (!chunk) return std::nullopt;
      buffer_ += *chunk;
    }
    const std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    // For "event: completed" the newline is at 16, so the name is the 9 characters from 7, and the
    // JSON begins 7 characters after the newline, behind "data: ".
    const std::size_t newline = text.find('\n');
    EXPECT_TRUE(text.starts_with("event: ")) << text;
    EXPECT_EQ(text.compare(newline + 1, 6, "data: "), 0) << text;
    return Frame{text.substr(7, newline - 7), ordered_json::parse(text.substr(newline + 7))};
  }

  // Blocks until the stream ends and returns only what next() has not handed out yet.
  std::vector<Frame> rest() {
    std::vector<Frame> frames;
    while (auto frame = next()) frames.push_back(std::move(*frame));
    return frames;
  }

  void close() { connection_->close(); }

 private:
  std::unique_ptr<test::RawConnection> connection_;
  test::RawResponseHead head_;
  std::string buffer_;
};

class SpeechRelayE2E : public test::SpeechEngineTest {
 protected:
  // Called by each test itself, because the knobs must be in the snapshot before the engine
  // starts. They are merged over the defaults of the streaming Qwen3 model; the Chatterbox
  // snapshot serves the cases of a model that cannot stream.
  void start(ordered_json knobs = ordered_json::object()) {
    ordered_json config = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
    config.update(knobs);
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo, config);
    test::write_snapshot(model_cache(), kChatterboxRepo,
                         {{"family", "chatterbox"}, {"sample_rate", 24000}});
    start_engine();
  }

  // Sends the request without waiting for any answer, so a caller can drop the connection before
  // reading a byte. The extra headers are appended to the fixed ones and do not replace them.
  std::unique_ptr<test::RawConnection> send_stream(const std::string& path,
                                                   const ordered_json& body,
                                                   const test::HeaderList& extra = {}) {
    auto connection = std::make_unique<test::RawConnection>(port_);
    const std::string text = body.dump();
    test::HeaderList headers = {{"Host", test::loopback_host(port_)},
                                {"X-Ondara-Token", *client().current_token()},
                                {"Content-Type", "application/json"},
                                {"Content-Length", std::to_string(text.size())}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    EXPECT_TRUE(connection->send(test::build_request("POST", path, headers, text)));
    return connection;
  }

  // Opens a stream and checks that its answer is an event stream.
  EventStream open(const std::string& path, const ordered_json& body,
                   const test::HeaderList& extra = {}) {
    // Constructing the stream waits for the answer head. A failure found later, during generation,
    // can therefore no longer change the status 200 checked here and has to arrive as a frame.
    EventStream stream(send_stream(path, body, extra));
    EXPECT_EQ(stream.head().status, 200);
    EXPECT_EQ(stream.head().header("Content-Type").value_or(""), "text/event-stream");
    EXPECT_EQ(stream.head().header("Cache-Control").value_or(""), "no-cache");
    return stream;
  }

  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(test::status_of(response), 200) << id;
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // The job once it has left queued and processing.
  ordered_json settled_job(const std::string& id) {
    // Polls because a job is settled some time after its client has left. On a timeout the test is
    // marked as failed, but the job is still returned so that the caller's own checks can show its
    // state.
    ordered_json read;
    const bool settled = test::eventually(
        [&] {
          read = job(id);
          const std::string status = read.value("status", "");
          return status != "queued" && status != "processing";
        },
        60, std::chrono::milliseconds(50));
    if (settled) return read;
    ADD_FAILURE() << "job " << id << " never settled";
    return job(id);
  }

  std::size_t stored_job_count() {
    // Opens its own store on the engine's database file, so the count does not depend on what an
    // HTTP route chooses to list.
    persistence::StateStore store(home_.database_file());
    return store.load_jobs().size();
  }

  // A failed request or a missing field reads as not busy. A wait for the runtime to become free
  // would thus also accept an engine that does not answer, so the tests follow it with further
  // requests.
  bool runtime_busy() {
    const auto response = client().get("/health");
    return response && ordered_json::parse(response->body)
                           .value("runtime", ordered_json::object())
                           .value("mlx_busy", false);
  }

  void wait_runtime_busy() {
    // Used before a close or a cancel, so that it hits a generation in progress and not the time
    // before or after it. A failed ASSERT here leaves this helper only, not the calling test.
    ASSERT_TRUE(test::eventually([&] { return runtime_busy(); }));
  }

  // Goes through the settings route, so the engine must be running; the limit applies to streams
  // opened afterwards. At 100 characters, each kChunkSentence becomes a segment of its own.
  void store_chunk_limit(int characters) {
    const ordered_json settings = {{"auto_segment_max_chunk_characters", characters},
                                   {"auto_segment_crossfade_ms", 0},
                                   {"auto_segment_normalize_audio", false}};
    ASSERT_EQ(test::status_of(client().post("/v1/settings/speech-generation", settings.dump())),
              200);
  }
};

// The audio_chunk frames of a run, in order, and their audio joined.
struct ChunkRun {
  // Pointers into the vector given to chunks_of, which must outlive this struct and must not grow
  // in the meantime.
  std::vector<const Frame*> chunks;
  std::string audio;
};

ChunkRun chunks_of(const std::vector<Frame>& frames) {
  ChunkRun run;
  for (const auto& frame : frames) {
    if (frame.event != "audio_chunk") continue;
    run.chunks.push_back(&frame);
    run.audio += base64_decode(frame.data["data"].get<std::string>());
  }
  return run;
}

TEST_F(SpeechRelayE2E, StreamSendsEveryChunkThenPublishes) {
  start();
  struct Case {
    const char* name;
    bool preview_only;
  };
  for (const Case& c : {Case{"persisted", false}, Case{"preview", true}}) {
    SCOPED_TRACE(c.name);
    // skip_history is set in both cases so that the stored result carries a history marker, whose
    // absence from the public answers is checked below.
    EventStream stream = open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence},
                                              {"preview_only", c.preview_only},
                                              {"skip_history", true}});
    const std::string job_id = stream.head().header("X-Ondara-Originating-Job-ID").value_or("");
    EXPECT_EQ(stream.head().header("X-Ondara-Model"), "qwen3-tts");
    EXPECT_EQ(stream.head().header("X-Ondara-Voice"), "default");
    EXPECT_TRUE(stream.head().header("X-Ondara-Request-ID").value_or("").starts_with("req_"));
    const std::vector<Frame> frames = stream.rest();
    // Four frames are fixed, and at least two chunks are expected between them.
    ASSERT_GE(frames.size(), 6u);

    EXPECT_EQ(frames[0].event, "job_started");
    EXPECT_EQ(frames[0].data,
              (ordered_json{{"job_id", job_id},
                            {"task", "tts.speech_generation"},
                            {"delivery_mode", "streaming_preview"},
                            {"request_id", *stream.head().header("X-Ondara-Request-ID")}}));
    EXPECT_EQ(keys_of(frames[0].data),
              (std::vector<std::string>{"job_id", "task", "delivery_mode", "request_id"}));
    EXPECT_EQ(frames[1].event, "model_loading");
    EXPECT_EQ(keys_of(frames[1].data), (std::vector<std::string>{"job_id", "model", "model_ref"}));
    EXPECT_EQ(frames[1].data["model_ref"], nullptr);

    const ChunkRun run = chunks_of(frames);
    ASSERT_GE(run.chunks.size(), 2u);
    for (std::size_t i = 0; i < run.chunks.size(); ++i) {
      // The chunks must directly follow the two opening frames without a gap, and seq starts at 1:
      // frames[2] has seq 1, frames[3] has seq 2.
      const Frame& chunk = frames[2 + i];
      ASSERT_EQ(chunk.event, "audio_chunk");
      EXPECT_EQ(keys_of(chunk.data),
                (std::vector<std::string>{"job_id", "seq", "mime", "sample_rate", "data"}));
      EXPECT_EQ(chunk.data["seq"], i + 1);
      EXPECT_EQ(chunk.data["mime"], "audio/pcm;rate=24000");
      EXPECT_EQ(chunk.data["sample_rate"], 24000);
    }
    const Frame& finalizing = frames[frames.size() - 2];
    EXPECT_EQ(finalizing.event, "finalizing");
    EXPECT_EQ(finalizing.data, (ordered_json{{"job_id", job_id}}));
    const Frame& completed = frames.back();
    ASSERT_EQ(completed.event, "completed");
    EXPECT_EQ(keys_of(completed.data),
              (std::vector<std::string>{"job_id", "request_id", "artifact", "result",
                                        "preview_only", "delivery_mode"}));
    EXPECT_EQ(completed.data["preview_only"], c.preview_only);
    // The four others are job_started, model_loading, finalizing and completed, so this excludes
    // any further kind of frame.
    EXPECT_EQ(frames.size(), run.chunks.size() + 4);

    const ordered_json stored = job(job_id);
    EXPECT_EQ(stored["status"], "completed");
    EXPECT_EQ(stored["progress"], 100.0);
    // The engine's markers stay in its store and reach neither the job nor the stream.
    EXPECT_EQ(test::underscore_keys(stored), std::vector<std::string>{});
    EXPECT_EQ(test::underscore_keys(completed.data), std::vector<std::string>{});
    const ordered_json kept = test::stored_result(home_.database_file(), job_id);
    EXPECT_EQ(kept["_skip_history"], true);
    ASSERT_EQ(kept["_stream_deliveries"].size(), 1u);
    // The delivered preview holds exactly the streamed samples.
    const std::string delivered =
        test::read_text(kept["_stream_deliveries"][0]["path"].get<std::string>());
    EXPECT_EQ(wav_data(delivered), run.audio);
    // A preview still leaves its delivered audio on disk, as checked above, but publishes no
    // artifact, and its completed frame carries no result.
    if (c.preview_only) {
      EXPECT_EQ(completed.data["artifact"], nullptr);
      EXPECT_EQ(completed.data["result"], nullptr);
      EXPECT_EQ(stored["result"]["preview_only"], true);
      continue;
    }
    const ordered_json& artifact = completed.data["artifact"];
    EXPECT_EQ(keys_of(artifact),
              (std::vector<std::string>{"id", "path", "media_type", "size", "duration",
                                        "sample_rate", "created_at"}));
    // The published file must hold the same samples that the client heard, byte for byte, in
    // addition to the delivery file.
    EXPECT_EQ(wav_data(test::read_text(artifact["path"].get<std::string>())), run.audio);
    EXPECT_EQ(completed.data["result"]["execution_mode"], "single");
    EXPECT_EQ(completed.data["result"]["artifact"], artifact);
    EXPECT_EQ(stored["result"]["artifact"], artifact);
  }
}

TEST_F(SpeechRelayE2E, ModelWithoutStreamingEndsWithErrorFrameAndFailedJob) {
  start();
  // The missing capability is found only after the stream has opened: the answer is still a 200
  // event stream, and the refusal comes as its last frame.
  EventStream stream =
      open(kSpeechStream, {{"input", kChunkSentence}, {"model", "chatterbox-turbo"}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  const std::vector<Frame> frames = stream.rest();

  EXPECT_EQ(events_of(frames), (std::vector<std::string>{"job_started", "model_loading", "error"}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(
      frames[2].data,
      (ordered_json{
          {"code", "streaming_unsupported"},
          {"message", "Model 'chatterbox-turbo' does not support streaming preview yet."},
          {"type", "invalid_request_error"},
          {"retryable", false},
          {"suggestion", "Use the standard speech endpoint or choose a Qwen3-TTS speech model."},
          {"fallback_capability", "tts.speech"}}));
  const ordered_json stored = job(job_id);
  EXPECT_EQ(stored["status"], "failed");
  EXPECT_EQ(stored["error"]["code"], "streaming_unsupported");
  // A real failure is logged. The tests in which the client leaves check that this line is
  // missing.
  EXPECT_NE(engine_log().find("speech.stream.failed job_id=" + job_id), std::string::npos);
}

TEST_F(SpeechRelayE2E, ClosedStreamFailsItsJobAndFreesTheRuntime) {
  // The delay keeps the first generation running while the other requests are sent and refused.
  start({{"generate_delay_ms", 1500}});
  EventStream first = open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence}});
  const std::string job_id = *first.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(first.next()->event, "job_started");
  ASSERT_EQ(first.next()->event, "model_loading");
  wait_runtime_busy();

  // Taken while the first stream's job already exists, so equality below means that the refused
  // requests added none.
  const std::size_t jobs_before = stored_job_count();
  for (const auto& [path, body] :
       {std::pair{kSpeechStream, ordered_json{{"input", kChunkSentence}}},
        std::pair{kSegmentStream, ordered_json{{"items", {{{"text", kChunkSentence}}}}}}}) {
    SCOPED_TRACE(path);
    // Both stream routes check the runtime before they open a stream, so the refusal is a plain
    // 409 with a JSON body and not an error frame.
    const auto busy = client().post(path, body.dump());
    EXPECT_EQ(test::status_of(busy), 409);
    ASSERT_TRUE(busy);
    EXPECT_EQ(ordered_json::parse(busy->body)["error"]["code"], "runtime_busy");
  }
  EXPECT_EQ(stored_job_count(), jobs_before);

  first.close();
  // Waiting for the job matters for the last step too: the next stream is opened without a retry
  // and would get a 409 if the runtime were still held.
  const ordered_json closed = settled_job(job_id);
  EXPECT_EQ(closed["status"], "failed");
  EXPECT_EQ(closed["error"]["code"], "speech_stream_client_disconnected");
  EXPECT_EQ(closed["error"]["message"],
            "The streaming preview connection closed before generation finished.");
  EXPECT_EQ(closed["error"]["suggestion"], "Retry the generation.");
  // A client that leaves is recorded on the job, but not logged as a stream failure.
  EXPECT_EQ(engine_log().find("speech.stream.failed"), std::string::npos);

  EventStream next = open(kSpeechStream, {{"input", kChunkSentence}});
  const std::vector<Frame> frames = next.rest();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().event, "completed");
}

TEST_F(SpeechRelayE2E, ClientThatLeavesALongStreamFreesTheRuntimeAndKeepsNothing) {
  start({{"generate_delay_ms", 2000}});
  store_chunk_limit(100);
  // Spoken to its end, this text would hold the runtime for 150 chunks of 2 s each.
  std::string many_chunks;
  // 150 chunks of 2 s make 300 s of work, so a runtime that becomes free early shows that the
  // remaining segments were given up and not merely generated without a listener.
  for (int i = 0; i < 150; ++i) many_chunks += kChunkSentence;
  EventStream stream = open(kSpeechStream, {{"input", many_chunks}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(stream.next()->event, "job_started");
  ASSERT_EQ(stream.next()->event, "model_loading");
  wait_runtime_busy();
  stream.close();

  ASSERT_TRUE(test::eventually([&] { return !runtime_busy(); }, 60));
  const ordered_json closed = settled_job(job_id);
  EXPECT_EQ(closed["status"], "failed");
  EXPECT_EQ(closed["error"]["code"], "speech_stream_client_disconnected");
  auto connection = sqlite::Connection::open(home_.database_file());
  // COUNT(*) returns a row even when nothing matches, so the row can be read without a check. Zero
  // means that no artifact was left under the abandoned job.
  EXPECT_EQ(
      connection.execute("SELECT COUNT(*) FROM artifacts WHERE originating_job_id = ?", {job_id})
          .fetchone()
          ->integer(0),
      0);

  // An ordinary request afterwards proves that the runtime can be used again. Its job must appear
  // in the history, which shows that the search finds what is there before the abandoned job is
  // checked to be absent.
  const auto next = client().post("/v1/audio/speech", ordered_json{{"input", kSecondText}}.dump());
  ASSERT_EQ(test::status_of(next), 200) << (next ? next->body : "");
  const auto history = client().get("/v1/history/speech_generations");
  ASSERT_EQ(test::status_of(history), 200);
  EXPECT_NE(history->body.find(next->get_header_value("X-Ondara-Originating-Job-ID")),
            std::string::npos);
  EXPECT_EQ(history->body.find(job_id), std::string::npos);
}

TEST_F(SpeechRelayE2E, RefusalsBeforeTheStreamLeaveNoJob) {
  start();
  const ordered_json two_items = {{{"text", "One."}}, {{"text", "Two."}}};
  struct Case {
    const char* name;
    const char* path;
    ordered_json body;
    int status;
    const char* code;
  };
  // These errors are found before the stream opens, so each has its own HTTP status. The last case
  // shows that the items are checked together: a bad voice in the second one refuses the whole
  // request, although the first is fine.
  const std::vector<Case> cases = {
      {"unknown model",
       kSpeechStream,
       {{"input", "Hi."}, {"model", "nope"}},
       404,
       "model_unavailable"},
      {"blank text", kSpeechStream, {{"input", "   "}}, 400, "invalid_input"},
      {"no input", kSpeechStream, ordered_json::object(), 422, "invalid_request"},
      {"zip export",
       kSegmentStream,
       {{"items", two_items}, {"export", {{"create_zip", true}}}},
       400,
       "unsupported_export_option"},
      {"duplicate ids",
       kSegmentStream,
       {{"items", {{{"id", "a"}, {"text", "One."}}, {{"id", "a"}, {"text", "Two."}}}}},
       422,
       "invalid_request"},
      {"unknown voice in an item",
       kSegmentStream,
       {{"items", {{{"text", "One."}}, {{"text", "Two."}, {"voice", "nobody"}}}}},
       400,
       "voice_unavailable"},
  };
  for (const Case& c : cases) {
    const auto response = client().post(c.path, c.body.dump());
    EXPECT_EQ(test::status_of(response), c.status) << c.name;
    if (response) {
      EXPECT_EQ(ordered_json::parse(response->body)["error"]["code"], c.code) << c.name;
    }
  }
  // The home is new for this test and no case may create a job, so the count is absolute here and
  // not compared with an earlier one.
  EXPECT_EQ(stored_job_count(), 0u);
}

TEST_F(SpeechRelayE2E, StreamAbandonedBeforeReadingFailsItsJob) {
  start({{"generate_delay_ms", 1500}});
  // Closes without reading even the answer head, so the job must be failed although no frame was
  // ever taken.
  send_stream(kSpeechStream, {{"input", kChunkSentence}})->close();
  // The id normally comes from the answer head, which this test never reads. It is taken from the
  // store instead, where this request's job is the only one; the poll covers the time until the
  // engine has created it.
  std::optional<std::string> job_id;
  ASSERT_TRUE(test::eventually([&] {
    persistence::StateStore store(home_.database_file());
    for (const auto& record : store.load_jobs()) job_id = record.id;
    return job_id.has_value();
  }));
  const ordered_json abandoned = settled_job(*job_id);
  EXPECT_EQ(abandoned["status"], "failed");
  EXPECT_EQ(abandoned["error"]["code"], "speech_stream_client_disconnected");
  EXPECT_EQ(engine_log().find("speech.stream.failed"), std::string::npos);
}

TEST_F(SpeechRelayE2E, CanceledStreamEndsWithJobCanceledAndStaysCanceled) {
  start({{"generate_delay_ms", 1500}});
  EventStream stream = open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(stream.next()->event, "job_started");
  ASSERT_EQ(stream.next()->event, "model_loading");
  wait_runtime_busy();
  // The cancel arrives on another connection while the stream stays open, so the stream itself has
  // to notice it.
  ASSERT_EQ(test::status_of(client().post("/v1/jobs/" + job_id + "/cancel", "")), 200);

  const std::vector<Frame> frames = stream.rest();
  // No audio_chunk comes first because the cancel lands in the delay before the first one, and no
  // finalizing is sent because there is nothing to publish.
  EXPECT_EQ(events_of(frames), (std::vector<std::string>{"error"}));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().data["code"], "job_canceled");
  EXPECT_EQ(frames.back().data["message"], "Job '" + job_id + "' was canceled by user request.");
  // The error frame must not turn the job into a failed one: the canceled status set by the
  // request stays.
  EXPECT_EQ(job(job_id)["status"], "canceled");
  // Asked once and without polling: the runtime has to be free by the time the client sees the end
  // of the stream.
  EXPECT_FALSE(runtime_busy());
}

TEST_F(SpeechRelayE2E, SegmentStreamReportsEverySegmentAndFinishes) {
  // A text that contains the marker fails in the fixture runtime, which lets one segment fail
  // while the other succeeds.
  start({{"fail_marker", "FAILME"}});
  struct Case {
    const char* name;
    std::string model;
    std::string first_text;
    std::vector<std::string> statuses;
    std::string last_event;
  };
  // One failed segment does not end the stream or fail the job. Only when both fail is the last
  // frame an error.
  const std::vector<Case> cases = {
      {"both succeed", "qwen3-tts", "Good morning.", {"completed", "completed"}, "completed"},
      {"first fails", "qwen3-tts", "FAILME now.", {"failed", "completed"}, "completed"},
      {"no streaming", "chatterbox-turbo", "Good morning.", {"failed", "failed"}, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventStream stream =
        open(kSegmentStream,
             {{"model", c.model},
              {"items", {{{"id", "intro"}, {"text", c.first_text}}, {{"text", kSecondText}}}},
              {"export", {{"create_merged_audio", true}}}});
    const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
    const std::vector<Frame> frames = stream.rest();
    // Two opening frames, segment_started and segment_completed for each of two segments, and two
    // closing frames make 8, the count when no segment has any audio.
    ASSERT_GE(frames.size(), 8u);
    EXPECT_EQ(frames[0].event, "job_started");
    EXPECT_EQ(frames[1].event, "model_loading");

    // Per segment: segment_started, its chunks (seq from 1), segment_completed.
    std::size_t at = 2;
    // The second item is sent without an id and is named after its position, counted from 1.
    const std::vector<std::string> ids = {"intro", "item_002"};
    for (std::size_t segment = 0; segment < 2; ++segment) {
      ASSERT_LT(at, frames.size());
      ASSERT_EQ(frames[at].event, "segment_started");
      // text_chars is compared with a byte count, which works because these texts are plain ASCII.
      EXPECT_EQ(frames[at].data,
                (ordered_json{{"job_id", job_id},
                              {"segment_id", ids[segment]},
                              {"segment_index", segment},
                              {"segment_number", segment + 1},
                              {"segment_count", 2},
                              {"text_chars", (segment == 0 ? c.first_text : kSecondText).size()}}));
      ++at;
      std::int64_t seq = 0;
      while (at < frames.size() && frames[at].event == "audio_chunk") {
        EXPECT_EQ(
            keys_of(frames[at].data),
            (std::vector<std::string>{"job_id", "segment_id", "segment_index", "segment_count",
                                      "seq", "mime", "sample_rate", "data"}));
        EXPECT_EQ(frames[at].data["segment_id"], ids[segment]);
        EXPECT_EQ(frames[at].data["seq"], ++seq);
        ++at;
      }
      // A completed segment has at least one chunk, and a failed one has none.
      EXPECT_EQ(seq > 0, c.statuses[segment] == "completed");
      ASSERT_LT(at, frames.size());
      const Frame& done = frames[at++];
      ASSERT_EQ(done.event, "segment_completed");
      EXPECT_EQ(keys_of(done.data),
                (std::vector<std::string>{"job_id", "segment_id", "segment_index", "segment_count",
                                          "items_completed", "items_failed", "item"}));
      EXPECT_EQ(done.data["item"]["status"], c.statuses[segment]);
      EXPECT_EQ(done.data["item"]["artifact"].is_object(), c.statuses[segment] == "completed");
      // Counts over every segment finished so far.
      const auto so_far = c.statuses.begin() + static_cast<std::ptrdiff_t>(segment) + 1;
      // so_far points one past the current segment. In the "first fails" case the counts are 0
      // completed and 1 failed after the first segment, then 1 and 1 after the second.
      EXPECT_EQ(done.data["items_completed"], std::count(c.statuses.begin(), so_far, "completed"));
      EXPECT_EQ(done.data["items_failed"], std::count(c.statuses.begin(), so_far, "failed"));
    }
    // Exactly two frames may remain. finalizing is sent even when every segment has failed and an
    // error follows it.
    ASSERT_EQ(at + 2, frames.size());
    EXPECT_EQ(frames[at].event, "finalizing");
    const Frame& last = frames[at + 1];
    EXPECT_EQ(last.event, c.last_event);
    const std::int64_t failed = std::count(c.statuses.begin(), c.statuses.end(), "failed");
    const ordered_json stored = job(job_id);
    if (c.last_event == "error") {
      EXPECT_EQ(last.data["code"], "speech_segments_all_items_failed");
      EXPECT_EQ(last.data["message"], "All 2 speech segments failed to generate.");
      EXPECT_EQ(stored["status"], "failed");
      EXPECT_EQ(stored["error"]["code"], "speech_segments_all_items_failed");
      continue;
    }
    EXPECT_EQ(keys_of(last.data), (std::vector<std::string>{"job_id", "request_id", "preview_only",
                                                            "delivery_mode", "result"}));
    EXPECT_EQ(last.data["result"]["items_failed"], failed);
    EXPECT_EQ(last.data["result"]["items_completed"], 2 - failed);
    EXPECT_EQ(last.data["result"]["execution_mode"], "serial_streaming");
    // The merged audio exists even if one of the two segments failed; it is then made from what
    // succeeded.
    EXPECT_TRUE(last.data["result"]["merged_artifact"].is_object());
    EXPECT_EQ(stored["status"], "completed");
    EXPECT_EQ(stored["result"]["items_failed"], failed);
  }
}

TEST_F(SpeechRelayE2E, LongTextStreamsPerSegmentWithSeqRestarting) {
  start();
  store_chunk_limit(100);
  EventStream stream =
      open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence + kChunkSentence}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  const std::vector<Frame> frames = stream.rest();
  ASSERT_FALSE(frames.empty());

  std::vector<std::string> segments;
  std::int64_t expected_seq = 0;
  std::string segment;
  // Walks the frames and keeps the segment opened last: each chunk must name that segment, and its
  // seq restarts at 1 whenever a new one starts.
  for (const auto& frame : frames) {
    if (frame.event == "segment_started") {
      segment = frame.data["segment_id"].get<std::string>();
      segments.push_back(segment);
      EXPECT_EQ(frame.data["segment_index"], segments.size() - 1);
      EXPECT_EQ(frame.data["segment_count"], 3);
      expected_seq = 0;
    } else if (frame.event == "audio_chunk") {
      EXPECT_EQ(frame.data["segment_id"], segment);
      EXPECT_EQ(frame.data["seq"], ++expected_seq);
    }
  }
  // Segments cut from one text are named seg_ and a number, unlike the items of the segment route,
  // which use item_ when they have no id.
  EXPECT_EQ(segments, (std::vector<std::string>{"seg_001", "seg_002", "seg_003"}));
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2].event, "finalizing");
  ASSERT_EQ(frames.back().event, "completed");
  const ordered_json& result = frames.back().data["result"];
  EXPECT_EQ(result["execution_mode"], "auto_segmented");
  EXPECT_EQ(result["execution_reason"], "single_endpoint_auto_segmented_stream");
  EXPECT_EQ(result["items_total"], 3);
  EXPECT_EQ(result["items_failed"], 0);
  // For long text the artifact of the completed frame is the merged file, so a client can treat it
  // like the artifact of a short text.
  EXPECT_EQ(result["merged_artifact"], frames.back().data["artifact"]);
  EXPECT_EQ(keys_of(result).back(), "segmentation");
  EXPECT_EQ(result["segmentation"]["max_chunk_characters"], 100);
  const ordered_json stored = job(job_id);
  EXPECT_EQ(stored["status"], "completed");
  // Each segment leaves a delivery of its own, even though the client gets one merged artifact.
  EXPECT_EQ(test::stored_result(home_.database_file(), job_id)["_stream_deliveries"].size(), 3u);
}

TEST_F(SpeechRelayE2E, DeliveredSegmentOutlivesAClosedSegmentStream) {
  start({{"generate_delay_ms", 1500}});
  EventStream stream =
      open(kSegmentStream, {{"items", {{{"text", "Good morning."}}, {{"text", "Good evening."}}}}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  std::optional<Frame> frame;
  // Reads up to the first finished segment, skipping its start and its chunks. The loop also ends
  // when the stream does, and then frame is absent and the next check fails.
  while ((frame = stream.next()) && frame->event != "segment_completed") {
  }
  ASSERT_TRUE(frame);
  const ordered_json delivered = frame->data["item"]["artifact"];
  ASSERT_TRUE(delivered.is_object());
  stream.close();

  const ordered_json closed = settled_job(job_id);
  EXPECT_EQ(closed["status"], "failed");
  // The segment route has its own code for a lost client, different from the one of the
  // single-text route.
  EXPECT_EQ(closed["error"]["code"], "speech_segments_stream_disconnected");
  // Only the finished segment is kept in the result of the failed job; the one still being
  // generated when the client left has no entry.
  ASSERT_EQ(closed["result"]["items"].size(), 1u);
  ASSERT_TRUE(closed["result"]["items"][0]["artifact"].is_object());
  EXPECT_EQ(closed["result"]["items"][0]["artifact"]["id"], delivered["id"]);
  // The client was already told this path, so closing the stream must not delete the file behind
  // it.
  EXPECT_TRUE(fs::exists(delivered["path"].get<std::string>()));
}

// The job's stored progress changes and the stream's audit summary, once the stream has ended.
TEST_F(SpeechRelayE2E, StreamsWriteTheirProgressStepsAndAuditSummaries) {
  start();
  {
    // The trigger is stored in the engine's own database and therefore fires on the engine's
    // writes too. It is added after start(), when the jobs table exists. IS NOT compares NULL as a
    // value, and a write that repeats the same progress is not logged.
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute("CREATE TABLE IF NOT EXISTS progress_log (job_id TEXT, progress REAL)");
    connection.execute(
        "CREATE TRIGGER IF NOT EXISTS log_progress AFTER UPDATE OF progress ON jobs "
        "WHEN NEW.progress IS NOT OLD.progress "
        "BEGIN INSERT INTO progress_log VALUES (NEW.id, NEW.progress); END");
  }
  const auto progress_of = [&](const std::string& id) {
    auto connection = sqlite::Connection::open(home_.database_file());
    // rowid grows with each insert, so the changes come back in the order in which they were
    // written.
    auto rows = connection.execute(
        "SELECT progress FROM progress_log WHERE job_id = ? ORDER BY rowid", {sqlite::Value(id)});
    std::vector<double> changes;
    while (auto row = rows.fetchone()) changes.push_back(row->real(0));
    return changes;
  };
  const auto summary_of = [&](const std::string& path) {
    ordered_json summary;
    // The audit record may be written after the client has seen the last frame, hence the poll.
    // The query takes the first row for the path, so each summary is read before a second stream
    // uses the same route.
    EXPECT_TRUE(test::eventually([&] {
      auto connection = sqlite::Connection::open(home_.database_file());
      auto row = connection
                     .execute("SELECT input_summary_json FROM request_audit_logs WHERE path = ?",
                              {sqlite::Value(path)})
                     .fetchone();
      if (!row || !row->optional_text(0)) return false;
      summary = ordered_json::parse(*row->optional_text(0));
      return true;
    }));
    return summary;
  };
  // Throttled chunk writes may add steps in between; each of them is one the formula gives.
  const auto expect_steps = [](const std::vector<double>& steps, const std::vector<double>& head,
                               const std::vector<double>& tail, const std::set<double>& between) {
    // Makes sure that the head and the tail do not overlap, so that the loop below covers exactly
    // the steps between them.
    ASSERT_GE(steps.size(), head.size() + tail.size()) << testing::PrintToString(steps);
    EXPECT_EQ(std::vector<double>(steps.begin(), steps.begin() + head.size()), head);
    EXPECT_EQ(std::vector<double>(steps.end() - tail.size(), steps.end()), tail);
    for (std::size_t i = head.size(); i + tail.size() < steps.size(); ++i) {
      EXPECT_TRUE(between.contains(steps[i]))
          << steps[i] << " in " << testing::PrintToString(steps);
    }
  };

  EventStream single = open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence}});
  const std::string single_job = *single.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(single.rest().back().event, "completed");
  // Progress is not monotonic here: it is set to 95, goes back to 90 and then reaches 100. The
  // check fixes this order. The chunk steps in between depend on the throttler, so any of them may
  // be missing.
  expect_steps(progress_of(single_job), {35.0}, {95.0, 90.0, 100.0}, {55.0, 75.0, 85.0});
  const ordered_json single_summary = summary_of(kSpeechStream);
  EXPECT_EQ(keys_of(single_summary),
            (std::vector<std::string>{
                "mode", "model", "model_ref", "voice", "voice_asset_id", "input_chars",
                "input_preview", "processed_input_chars", "processed_input_preview", "language",
                "delivery_mode", "persist_artifact", "preview_only", "text_cleanup", "job_id"}));
  EXPECT_EQ(single_summary["mode"], "sync_streaming");
  EXPECT_EQ(single_summary["delivery_mode"], "streaming_preview");
  EXPECT_EQ(single_summary["job_id"], single_job);

  EventStream segments = open(
      kSegmentStream, {{"items", {{{"text", "ab"}}, {{"text", "cde"}}}}, {"preview_only", true}});
  const std::string segment_job = *segments.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(segments.rest().back().event, "completed");
  const std::vector<double> steps = progress_of(segment_job);
  // With two segments, the second starts from half of 80, so its first chunk gives 40 + 4 = 44.
  // Later chunks of the first segment give 8 and 12, and a fourth gives 15, where the step is
  // capped.
  expect_steps(steps, {1.0, 4.0}, {44.0, 90.0, 98.0, 100.0}, {8.0, 12.0, 15.0, 90.0});
  const ordered_json segment_summary = summary_of(kSegmentStream);
  EXPECT_EQ(keys_of(segment_summary),
            (std::vector<std::string>{"mode", "model", "model_ref", "voice", "voice_asset_id",
                                      "items_total", "input_chars", "input_preview", "language",
                                      "delivery_mode", "persist_artifact", "preview_only",
                                      "text_cleanup", "job_id"}));
  EXPECT_EQ(segment_summary["mode"], "sync_streaming");
  EXPECT_EQ(segment_summary["items_total"], 2);
  // The count covers both items, 2 + 3 characters, while the preview holds the text of the first
  // item only.
  EXPECT_EQ(segment_summary["input_chars"], 5);
  EXPECT_EQ(segment_summary["input_preview"], "ab");
  EXPECT_EQ(segment_summary["preview_only"], true);
  EXPECT_EQ(segment_summary["job_id"], segment_job);

  // Long text, three segments: each segment's chunk steps start from its share of 80.
  store_chunk_limit(100);
  // The limit is lowered only now, because the single-text stream above had to stay in one piece
  // to show its own steps.
  EventStream long_text =
      open(kSpeechStream, {{"input", kChunkSentence + kChunkSentence + kChunkSentence}});
  const std::string long_job = *long_text.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(long_text.rest().back().event, "completed");
  std::set<double> chunk_steps = {90.0};
  for (const double before : {0.0, 1.0 / 3.0, 2.0 / 3.0}) {
    for (const double sequence : {1.0, 2.0, 3.0, 4.0}) {
      // For the second segment this gives 26.67 plus 4, 8, 12 or 15. The values are compared
      // exactly as doubles, so the calculation must keep this form and order; an equivalent one
      // could differ in the last bit.
      chunk_steps.insert(std::min(90.0, before * 80.0 + std::min(15.0, 4.0 * sequence)));
    }
  }
  const std::vector<double> long_steps = progress_of(long_job);
  // The tail begins with the first chunk of the third segment, 53.33 + 4 = 57.33, which must be
  // stored even if later chunks are throttled away.
  expect_steps(long_steps, {4.0}, {2.0 / 3.0 * 80.0 + 4.0, 90.0, 95.0, 100.0}, chunk_steps);
  // The first chunk of the middle segment, 26.67 + 4 = 30.67, lies in the part where steps are
  // optional for expect_steps, so its presence is checked separately.
  EXPECT_NE(std::find(long_steps.begin(), long_steps.end(), 1.0 / 3.0 * 80.0 + 4.0),
            long_steps.end())
      << testing::PrintToString(long_steps);
}


// A single-text stream enters the history only when it keeps its audio and neither the request
// nor its caller asks to stay out.
TEST_F(SpeechRelayE2E, SpeechStreamEntersHistoryOnlyWhenItsRequestAllows) {
  start();
  struct Case {
    const char* name;
    ordered_json flags;
    test::HeaderList headers;
    bool listed;
  };
  // The caller decides as well as the body: a curl user agent keeps the job out of the history
  // without any flag, while the app's caller header lets it in.
  const std::vector<Case> cases = {
      {"persisted", ordered_json::object(), {}, true},
      {"not persisted", {{"persist_artifact", false}}, {}, false},
      {"asked to skip history", {{"skip_history", true}}, {}, false},
      {"external caller", ordered_json::object(), {{"User-Agent", "curl/8.5.0"}}, false},
      {"the app as caller", ordered_json::object(), {{"X-Ondara-Caller", "Ondara App"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json body = {{"input", "Good morning."}};
    body.update(c.flags);
    EventStream stream = open(kSpeechStream, body, c.headers);
    const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
    const std::vector<Frame> frames = stream.rest();
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.back().event, "completed");
    const ordered_json kept = test::stored_result(home_.database_file(), job_id);
    // A listed job may have no marker at all, so a missing key counts as false.
    EXPECT_EQ(kept.value("_skip_history", false), !c.listed);
    const auto history = client().get("/v1/history/speech_generations");
    ASSERT_EQ(test::status_of(history), 200);
    EXPECT_EQ(history->body.find(job_id) != std::string::npos, c.listed);
  }
}

// The segment stream's history mark and merged audio follow persist_artifact, preview_only and
// skip_history.
TEST_F(SpeechRelayE2E, SegmentStreamKeepsOnlyWhatItsRequestPersists) {
  start();
  struct Case {
    const char* name;
    ordered_json flags;
    bool merged;
    bool skip_history;
  };
  // Leaving the history and dropping the audio are separate: skip_history alone still produces the
  // merged file, while the other two flags prevent both.
  const std::vector<Case> cases = {
      {"persisted", ordered_json::object(), true, false},
      {"not persisted", {{"persist_artifact", false}}, false, true},
      {"preview only", {{"preview_only", true}}, false, true},
      {"asked to skip history", {{"skip_history", true}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json body = {{"items", {{{"text", "Good morning."}}, {{"text", "Good evening."}}}},
                         {"export", {{"create_merged_audio", true}}}};
    body.update(c.flags);
    EventStream stream = open(kSegmentStream, body);
    const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
    const std::vector<Frame> frames = stream.rest();
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.back().event, "completed");
    const ordered_json& completed = frames.back().data;
    EXPECT_EQ(completed["preview_only"], c.flags.value("preview_only", false));
    EXPECT_EQ(completed["result"]["merged_artifact"].is_object(), c.merged);
    const ordered_json kept = test::stored_result(home_.database_file(), job_id);
    EXPECT_EQ(kept.value("_skip_history", false), c.skip_history);
    // Both segments are recorded as delivered in every case, even when the request asks to persist
    // nothing.
    EXPECT_EQ(kept["_stream_deliveries"].size(), 2u);
  }
}

// A cancel while a segment generates fails that segment, then ends the stream.
TEST_F(SpeechRelayE2E, CanceledSegmentStreamReportsTheSegmentThenEnds) {
  start({{"generate_delay_ms", 1500}});
  EventStream stream =
      open(kSegmentStream, {{"items", {{{"text", "Good morning."}}, {{"text", "Good evening."}}}}});
  const std::string job_id = *stream.head().header("X-Ondara-Originating-Job-ID");
  ASSERT_EQ(stream.next()->event, "job_started");
  ASSERT_EQ(stream.next()->event, "model_loading");
  ASSERT_EQ(stream.next()->event, "segment_started");
  wait_runtime_busy();
  ASSERT_EQ(test::status_of(client().post("/v1/jobs/" + job_id + "/cancel", "")), 200);

  std::vector<Frame> frames = stream.rest();
  // Whether a chunk gets out before the cancel is a matter of timing, so chunks are removed before
  // the order is compared. What remains also shows that the second segment was never started.
  std::erase_if(frames, [](const Frame& frame) { return frame.event == "audio_chunk"; });
  ASSERT_EQ(events_of(frames), (std::vector<std::string>{"segment_completed", "error"}));
  const ordered_json& item = frames[0].data["item"];
  // An item has no canceled status: it is failed with the code job_canceled, while the job itself
  // ends as canceled.
  EXPECT_EQ(item["status"], "failed");
  EXPECT_EQ(item["error"]["code"], "job_canceled");
  EXPECT_EQ(frames[0].data["items_failed"], 1);
  EXPECT_EQ(frames[1].data["code"], "job_canceled");
  EXPECT_EQ(frames[1].data["message"], "Job '" + job_id + "' was canceled by user request.");
  EXPECT_EQ(job(job_id)["status"], "canceled");
  EXPECT_FALSE(runtime_busy());
}


// Each stream's audit record: the status its stream ended with and the output it kept.
TEST_F(SpeechRelayE2E, StreamAuditRecordsTheEndStatusAndTheKeptOutput) {
  start();
  const ordered_json two_items = {{{"text", "Good morning."}}, {{"text", "Good evening."}}};
  struct Case {
    const char* name;
    const char* path;
    ordered_json body;
    int status;
    bool output;
  };
  // The status is the one the audit record must hold, not the one sent to the client: open()
  // expects 200 in each case. A model that cannot stream is recorded as 400 for a single text, but
  // as 500 when it makes all segments fail.
  const std::vector<Case> cases = {
      {"persisted text", kSpeechStream, {{"input", kChunkSentence}}, 200, true},
      {"preview text", kSpeechStream, {{"input", kChunkSentence}, {"preview_only", true}}, 200,
       false},
      {"text without streaming",
       kSpeechStream,
       {{"input", kChunkSentence}, {"model", "chatterbox-turbo"}},
       400,
       false},
      {"merged segments",
       kSegmentStream,
       {{"items", two_items}, {"export", {{"create_merged_audio", true}}}},
       200,
       true},
      {"segments without streaming",
       kSegmentStream,
       {{"items", two_items}, {"model", "chatterbox-turbo"}},
       500,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventStream stream = open(c.path, c.body);
    // Identifies this stream's record, since several cases use the same path.
    const std::string request_id = stream.head().header("X-Ondara-Request-ID").value_or("");
    const std::vector<Frame> frames = stream.rest();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().event, c.status == 200 ? "completed" : "error");
    std::optional<std::int64_t> status;
    ordered_json outputs;
    ASSERT_TRUE(test::eventually([&] {
      auto connection = sqlite::Connection::open(home_.database_file());
      auto row = connection
                     .execute("SELECT status_code, output_artifact_ids_json FROM "
                              "request_audit_logs WHERE request_id = ?",
                              {sqlite::Value(request_id)})
                     .fetchone();
      if (!row) return false;
      status = row->integer(0);
      const auto ids = row->optional_text(1);
      // A NULL column becomes a JSON null; below, both null and an empty list count as no output.
      outputs = ids ? ordered_json::parse(*ids) : ordered_json(nullptr);
      return true;
    }));
    EXPECT_EQ(status, c.status);
    if (!c.output) {
      EXPECT_TRUE(outputs.is_null() || outputs.empty()) << outputs.dump();
      continue;
    }
    const ordered_json& result = frames.back().data["result"];
    // The path is compared as a string, because two character pointers would be compared by
    // address. A single text keeps its artifact, a segment request its merged file.
    const ordered_json& kept =
        c.path == std::string(kSpeechStream) ? frames.back().data["artifact"]
                                             : result["merged_artifact"];
    ASSERT_TRUE(kept.is_object());
    // The list holds the merged file alone; the artifacts of the individual segments are not
    // recorded as outputs.
    EXPECT_EQ(outputs, ordered_json::array({kept["id"]}));
  }
}

}  // namespace
}  // namespace ondara::sidecar
