// The engine binary under load on loopback: clients polling /health, 200 clients each submitting
// a speech job under its own idempotency key (retrying while the queue is full, as the answer
// allows), and an event-stream subscriber that stops reading. Every submission becomes exactly
// one job, every job completes, /health keeps answering, and the subscriber that stopped reading
// either gets every event in order once it reads again or, when its bounded queue overflowed,
// is told so by a resynchronisation frame ("consumer_lag"): nothing is lost silently.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/raw_http.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr int kSubmitters = 200;
constexpr int kHealthClients = 16;
constexpr int kHealthRequests = 50;

using test::parsed_body;

class LoadE2E : public test::SpeechEngineTest {};

TEST_F(LoadE2E, EverySubmissionIsAcceptedOnceAndCompletes) {
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  start_engine();
  ASSERT_FALSE(HasFatalFailure());
  const std::string token = *client().current_token();

  test::RawConnection subscriber(port_, "127.0.0.1", 4096);
  ASSERT_TRUE(subscriber.send(
      test::build_request("GET", "/v1/jobs/events",
                          {{"Host", test::loopback_host(port_)}, {"X-Ondara-Token", token}})));

  std::atomic<int> health_failures{0};
  std::vector<std::thread> health;
  for (int c = 0; c < kHealthClients; ++c) {
    health.emplace_back([&] {
      auto own = client();
      for (int i = 0; i < kHealthRequests; ++i) {
        if (test::status_of(own.get("/health")) != 200) ++health_failures;
      }
    });
  }

  std::mutex mutex;
  std::map<std::string, std::string> job_of_key;
  std::atomic<int> refusals{0};
  std::vector<std::thread> submitters;
  for (int c = 0; c < kSubmitters; ++c) {
    submitters.emplace_back([&, c] {
      const std::string key = "load-" + std::to_string(c);
      const std::string body =
          ordered_json{{"input", "Load line " + std::to_string(c) + "."}}.dump();
      auto own = client();
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      while (std::chrono::steady_clock::now() < deadline) {
        const auto answer = own.post("/v1/jobs/audio/speech?idempotency_key=" + key, body);
        const int status = test::status_of(answer);
        if (status == 202) {
          std::lock_guard lock(mutex);
          job_of_key[key] = parsed_body(answer).value("id", "");
          return;
        }
        if (status != 503 ||
            parsed_body(answer)["error"].value("code", "") != "inference_queue_full") {
          ++refusals;
          return;
        }
        std::this_thread::sleep_for(200ms);
      }
      ++refusals;
    });
  }
  for (auto& thread : submitters) thread.join();
  for (auto& thread : health) thread.join();

  EXPECT_EQ(refusals, 0);
  EXPECT_EQ(health_failures, 0);
  ASSERT_EQ(job_of_key.size(), static_cast<std::size_t>(kSubmitters));
  std::set<std::string> ids;
  for (const auto& [key, id] : job_of_key) ids.insert(id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kSubmitters)) << "one job per key";

  // Every job completes; a replay of a key answers its one job.
  auto own = client();
  for (const auto& [key, id] : job_of_key) {
    std::string status;
    test::eventually([&] {
      status = parsed_body(own.get("/v1/jobs/" + id)).value("status", "");
      return status == "completed" || status == "failed";
    });
    EXPECT_EQ(status, "completed") << id;
  }
  const auto replay = own.post("/v1/jobs/audio/speech?idempotency_key=load-7",
                               ordered_json{{"input", "Load line 7."}}.dump());
  EXPECT_EQ(parsed_body(replay).value("id", ""), job_of_key["load-7"]);
  {
    auto connection = sqlite::Connection::open(home_.database_file());
    EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM jobs").fetchone()->integer(0), kSubmitters);
  }

  // The subscriber reads at last: events in order, and any it missed announced by a resync.
  subscriber.set_timeout(2000ms);
  const test::RawResponseHead head = subscriber.read_head();
  ASSERT_EQ(head.status, 200);
  std::string stream;
  try {
    while (const auto chunk = subscriber.read_chunk()) stream += *chunk;
  } catch (const std::runtime_error&) {
    // Nothing more within the time-out: the stream has caught up and idles.
  }
  // Event ids go up by one, except across a resynchronisation.
  std::int64_t last_id = 0;
  bool resynced = false;
  bool missed_without_notice = false;
  for (std::size_t start = 0, end; (end = stream.find("\n\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string_view frame(stream.data() + start, end - start);
    if (frame.find("event: job_resync") != std::string_view::npos) resynced = true;
    if (!frame.starts_with("id: ")) continue;
    const std::int64_t id = std::stoll(std::string(frame.substr(4, frame.find('\n') - 4)));
    if (last_id != 0 && id != last_id + 1 && !resynced) missed_without_notice = true;
    last_id = id;
    resynced = false;
  }
  EXPECT_FALSE(missed_without_notice) << stream.substr(0, 2000);
  EXPECT_GT(last_id, 0);
  // Nothing is lost silently: it saw every job complete, or it was told it fell behind. A job
  // counts once, whether its completion came as an update or in a snapshot of the jobs.
  std::set<std::string> completed;
  const auto note = [&completed](const ordered_json& job) {
    if (job.is_object() && job.value("status", "") == "completed") {
      completed.insert(job.value("job_id", job.value("id", "")));
    }
  };
  for (std::size_t start = 0, end; (end = stream.find("\n\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string_view frame(stream.data() + start, end - start);
    const auto data = frame.find("data: ");
    if (data == std::string_view::npos) continue;
    const auto body = ordered_json::parse(frame.substr(data + 6), nullptr, false);
    if (body.is_discarded()) continue;
    if (body.contains("jobs") && body["jobs"].is_array()) {
      for (const auto& job : body["jobs"]) note(job);
    } else {
      note(body);
      if (body.contains("job")) note(body["job"]);
    }
  }
  if (stream.find("consumer_lag") == std::string::npos) {
    EXPECT_EQ(completed.size(), static_cast<std::size_t>(kSubmitters)) << stream.substr(0, 2000);
  }
}

}  // namespace
}  // namespace ondara::sidecar
