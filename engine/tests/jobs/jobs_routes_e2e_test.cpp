// The job routes and the job event stream of the engine binary, over a seeded state folder.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/paused_download.hpp"
#include "support/raw_http.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;

// The ids have the form the manager gives its own jobs, "job_" and 32 hex digits, and differ only
// in the last digit.
const std::string kRunning = "job_00000000000000000000000000000001";  // processing
const std::string kWaiting = "job_00000000000000000000000000000002";  // queued
const std::string kPaused = "job_00000000000000000000000000000003";
const std::string kDownload = "job_00000000000000000000000000000004";  // paused, with its record
const std::string kInstall = "job_00000000000000000000000000000005";   // processing, exempt
const std::string kDone = "job_00000000000000000000000000000006";

// An hour ago: recent enough that the maintenance run at engine start keeps every seeded job.
const double kSeededUpdatedAt = timefmt::unix_now() - 3600;

// status_frame repeats progress 40.0, created_at 100.0 and the presence of a result as fixed text,
// so a change to these values must be made there too.
PersistedJobRecord seeded_hour_old(const std::string& id, const std::string& task,
                                   const std::string& status) {
  PersistedJobRecord record;
  record.id = id;
  record.task = task;
  record.status = status;
  record.progress = 40.0;
  record.result = ordered_json{{"partial", true}};
  record.created_at = 100.0;
  record.updated_at = kSeededUpdatedAt;
  return record;
}

// Frames of one event stream, each with its closing empty line.
class FrameReader {
 public:
  // Keeps only a reference, so the connection must outlive the reader.
  explicit FrameReader(test::RawConnection& connection) : connection_(connection) {}

  // Chunks need not line up with frames, so text is gathered until an empty line closes a frame,
  // and what follows stays buffered for the next call. From "a\n\nb" the first call returns
  // "a\n\n" and keeps "b". When the stream ends, the answer is nullopt, even if an unfinished
  // frame is still buffered.
  std::optional<std::string> next() {
    std::size_t end;
    while ((end = buffer_.find("\n\n")) == std::string::npos) {
      const std::optional<std::string> chunk = connection_.read_chunk();
      if (!chunk) return std::nullopt;
      buffer_ += *chunk;
    }
    std::string frame = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 2);
    return frame;
  }

 private:
  test::RawConnection& connection_;
  std::string buffer_;
};

// The sequence number of a frame that starts with "id: <n>".
std::int64_t frame_seq(const std::string& frame) {
  // stoll stops at the first character that is not a digit, so "id: 12\nevent: ..." gives 12.
  // Frames without an id, such as heartbeats, give -1.
  return frame.starts_with("id: ") ? std::stoll(frame.substr(4)) : -1;
}

// Builds the expected frame by hand, so that key order and spacing are checked byte for byte.
// Progress, terminal, has_result and created_at are fixed text, which makes it fit only for seeded
// jobs that have reached a terminal status, here failed or canceled.
std::string status_frame(std::int64_t seq, const ordered_json& job, const char* previous_status) {
  json_text::Options options;
  options.ensure_ascii = false;
  const std::string error = json_text::dumps(job["error"], options);
  return "id: " + std::to_string(seq) +
         "\nevent: job_status\ndata: {\"event_id\": " + std::to_string(seq) +
         ", \"kind\": \"status\", \"previous_status\": \"" + previous_status +
         "\", \"job_id\": \"" + job["id"].get<std::string>() + "\", \"task\": \"" +
         job["task"].get<std::string>() + "\", \"status\": \"" + job["status"].get<std::string>() +
         "\", \"progress\": 40.0, \"terminal\": true, \"has_result\": true, \"error\": " + error +
         ", \"created_at\": 100.0, \"updated_at\": " +
         json_text::format_double(job["updated_at"].get<double>()) + "}\n\n";
}

class JobRoutesE2E : public ::testing::Test {
 protected:
  // The rows must be in place before the engine starts, because reconciling happens at its start.
  // The inner block closes this process's store before the engine opens the same database.
  void SetUp() override {
    {
      persistence::StateStore store(home_.database_file());
      store.upsert_job(seeded_hour_old(kRunning, "tts.speech_generation", "processing"));
      store.upsert_job(seeded_hour_old(kWaiting, "stt.transcribe", "queued"));
      store.upsert_job(seeded_hour_old(kPaused, "tts.speech_generation", "paused"));
      store.upsert_job(seeded_hour_old(kDownload, "models.download", "paused"));
      // This snapshot is the record behind the paused download job; the job route then adds a
      // "download" member to that job alone.
      store.upsert_model_download_snapshot(test::paused_download_snapshot(kDownload, 40.0));
      store.upsert_job(seeded_hour_old(kInstall, "runtime.install", "processing"));
      store.upsert_job(seeded_hour_old(kDone, "stt.transcribe", "completed"));
    }
    engine_ = std::make_unique<test::EngineProcess>(home_.engine_environment(),
                                                    home_.output_file("engine"));
    // The port is read only once the engine answers, and a failed start ends the test here.
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  // Each test also requires the engine to stop with exit code 0, and prints its output if it does
  // not.
  void TearDown() override { EXPECT_EQ(engine_->stop(), 0) << engine_->output(); }

  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // An ASSERT cannot be used in a function that returns a value, so without a response the failure
  // is recorded and a null JSON value returned.
  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(test::status_of(response), 200) << id;
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // Opens the event stream at `target` and checks the answer's head.
  std::unique_ptr<test::RawConnection> open_events(const std::string& target,
                                                   std::optional<std::string> last_event_id) {
    auto connection = std::make_unique<test::RawConnection>(port_);
    test::HeaderList headers = {{"Host", test::loopback_host(port_)},
                                {"X-Ondara-Token", *client().current_token()}};
    // With "0" the engine first replays all events after sequence 0; without the header the stream
    // opens with the snapshot.
    if (last_event_id) headers.emplace_back("Last-Event-ID", *last_event_id);
    EXPECT_TRUE(connection->send(test::build_request("GET", target, headers)));
    const test::RawResponseHead head = connection->read_head();
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type").value_or(""), "text/event-stream");
    EXPECT_TRUE(head.is_chunked());
    return connection;
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
};

TEST_F(JobRoutesE2E, ReconciledJobsReadBackThroughTheJobRoute) {
  const ordered_json interrupted = {
      {"code", "job_interrupted"},
      {"message", "The vezuv evezir stopped before this job finished."},
      {"retryable", true},
      {"suggestion", "Submit the task again to retry."}};
  // The ids are held by reference, which works because they are constants that live as long as the
  // program.
  const struct {
    const std::string& id;
    const char* status;
  } cases[] = {{kRunning, "failed"},  {kWaiting, "failed"},     {kPaused, "paused"},
               {kDownload, "paused"}, {kInstall, "processing"}, {kDone, "completed"}};
  for (const auto& c : cases) {
    const ordered_json read = job(c.id);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.items()) keys.push_back(key);
    // Compared as a list, so the order of the keys counts too.
    std::vector<std::string> expected = {"id",     "task",  "status",     "progress",
                                         "result", "error", "created_at", "updated_at"};
    if (c.id == kDownload) expected.push_back("download");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(read["id"], c.id);
    EXPECT_EQ(read["status"], c.status) << c.id;
    EXPECT_EQ(read["progress"], 40.0) << c.id;
    EXPECT_EQ(read["result"], (ordered_json{{"partial", true}})) << c.id;
    EXPECT_EQ(read["created_at"], 100.0) << c.id;
    const bool failed = std::string(c.status) == "failed";
    EXPECT_EQ(read["error"], failed ? interrupted : ordered_json(nullptr)) << c.id;
    // Both sides are booleans: the time must have moved on for the two failed jobs and must not
    // have for the other four.
    EXPECT_EQ(read["updated_at"].get<double>() > kSeededUpdatedAt, failed) << c.id;
  }

  const auto missing = client().get("/v1/jobs/job_unknown");
  ASSERT_EQ(test::status_of(missing), 404);
  EXPECT_EQ(ordered_json::parse(missing->body)["error"]["code"], "job_not_found");
  EXPECT_EQ(test::status_of(client().get("/v1/jobs/events?job_id=job_unknown")), 404);
  // The job exists, but its task is not the one asked for, and the answer is the same 404 as for
  // an unknown job.
  EXPECT_EQ(
      test::status_of(client().get("/v1/jobs/events?job_id=" + kRunning + "&task=stt.transcribe")),
      404);
  // A value that is not a number is a malformed request, hence 422 and not 404.
  EXPECT_EQ(test::status_of(client().get("/v1/jobs/events?since=soon")), 422);
}

TEST_F(JobRoutesE2E, ReplaysTheStartUpEventsInTheExactFrameFormatAndSendsHeartbeats) {
  auto all = open_events("/v1/jobs/events", "0");
  FrameReader all_frames(*all);
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> frame = all_frames.next();
    ASSERT_TRUE(frame);
    // The test does not rely on which of the two failed jobs comes first; it looks for the id in
    // the frame and picks the job and its old status accordingly.
    const bool running = frame->find(kRunning) != std::string::npos;
    EXPECT_EQ(*frame, status_frame(frame_seq(*frame), job(running ? kRunning : kWaiting),
                                   running ? "processing" : "queued"));
  }
  // The snapshot carries the number of the last event, 2, after the two events of the start.
  EXPECT_TRUE(all_frames.next().value_or("").starts_with("id: 2\nevent: job_snapshot\ndata: "));
  all->close();

  auto one = open_events("/v1/jobs/events?job_id=" + kRunning, "0");
  FrameReader frames(*one);
  const std::optional<std::string> status = frames.next();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, status_frame(frame_seq(*status), job(kRunning), "processing"));
  const std::optional<std::string> snapshot = frames.next();
  ASSERT_TRUE(snapshot);
  // Only one event matches this job, yet the cursor is 2: it counts the events of the whole
  // engine, not those that pass the filter.
  EXPECT_TRUE(snapshot->starts_with("id: 2\nevent: job_snapshot\ndata: {\"cursor\": 2, "))
      << *snapshot;
  EXPECT_EQ(frames.next(), ": heartbeat\n\n");  // after 5 s of nothing else
}

TEST_F(JobRoutesE2E, CancelOfAPausedJobIsStreamedLiveAndASecondCancelChangesNothing) {
  const auto activity = [this] {
    const auto response = client().get("/v1/jobs/activity");
    EXPECT_EQ(test::status_of(response), 200);
    return response ? response->body : "";
  };
  // The two interrupted jobs have already failed and kDone is completed. That leaves kInstall
  // processing, kPaused and kDownload paused, and active as the sum: 0 + 1 + 2 = 3.
  EXPECT_EQ(activity(), R"({"queued":0,"processing":1,"paused":2,"active":3})");

  auto stream = open_events("/v1/jobs/events?job_id=" + kPaused, std::nullopt);
  FrameReader frames(*stream);
  // The snapshot has to be read before the cancel is sent; it shows that the stream is open, so
  // the next frame is one delivered live.
  EXPECT_TRUE(frames.next().value_or("").starts_with("id: 2\nevent: job_snapshot\n"));

  const auto canceled = client().post("/v1/jobs/" + kPaused + "/cancel", "");
  ASSERT_EQ(test::status_of(canceled), 200);
  const ordered_json job = ordered_json::parse(canceled->body);
  EXPECT_EQ(job["status"], "canceled");
  // Number 3 follows the two events of the start. The job comes from the cancel's own answer, so
  // the answer and the streamed event must agree, updated_at included.
  EXPECT_EQ(frames.next(), status_frame(3, job, "paused"));

  const auto again = client().post("/v1/jobs/" + kPaused + "/cancel", "");
  ASSERT_EQ(test::status_of(again), 200);
  // Equal bodies mean that the second cancel did not even move updated_at.
  EXPECT_EQ(again->body, canceled->body);
  const auto done = client().post("/v1/jobs/" + kDone + "/cancel", "");
  ASSERT_EQ(test::status_of(done), 200);
  // Canceling a finished job is no error: the answer is 200 with the job as it was.
  EXPECT_EQ(ordered_json::parse(done->body)["status"], "completed");
  EXPECT_EQ(test::status_of(client().post("/v1/jobs/job_unknown/cancel", "")), 404);

  EXPECT_EQ(frames.next(), ": heartbeat\n\n");  // and no second event before it
  // Only the paused count falls, from 2 to 1, and active with it, from 3 to 2.
  EXPECT_EQ(activity(), R"({"queued":0,"processing":1,"paused":1,"active":2})");
}

}  // namespace
}  // namespace ondara::sidecar
