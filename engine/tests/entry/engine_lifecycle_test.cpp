// The engine binary over HTTP: start, token file, engine log, signals and refused starts.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using persistence::PersistedJobRecord;
using test::EngineClient;
using test::EngineProcess;
using test::Environment;
using test::read_text;
using test::write_text;

// Returns only lines that end in a newline: "a\nb" gives just "a", so an unfinished last line is
// left out.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class EngineLifecycleTest : public ::testing::Test {
 protected:
  // The engine on a port it picks (ONDARA_SIDECAR_PORT 0) unless `overrides` say otherwise.
  std::unique_ptr<EngineProcess> start(const Environment& overrides = {}) {
    Environment env = home_.engine_environment();
    // An override replaces the home's value of the same name or adds a new one.
    for (const auto& [name, value] : overrides) env[name] = value;
    return std::make_unique<EngineProcess>(env, home_.output_file("engine"));
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value, so a test goes on
  // after a failed start. port_ is set again at each call, since a restarted engine may pick
  // another port.
  std::unique_ptr<EngineProcess> start_healthy() {
    auto engine = start();
    EXPECT_TRUE(engine->wait_healthy());
    port_ = engine->port();
    return engine;
  }

  // A processing speech job, as a running engine would hold it.
  PersistedJobRecord seed_processing_job() {
    const double now = timefmt::unix_now();
    PersistedJobRecord job;
    job.id = ids::new_job_id();
    job.task = "tts.speech";
    job.status = "processing";
    job.progress = 40.0;
    job.created_at = now - 10;
    job.updated_at = now - 5;
    // The store is a temporary that is destroyed at the end of this statement, before a test goes
    // on to start or stop an engine.
    persistence::StateStore(home_.database_file()).upsert_job(job);
    return job;
  }

  std::optional<PersistedJobRecord> stored_job(const std::string& id) {
    return persistence::StateStore(home_.database_file()).get_job(id);
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
};

TEST_F(EngineLifecycleTest, TokenFileIsPrivateHexAndStableAcrossRestart) {
  auto engine = start_healthy();
  const std::string token = read_text(home_.token_file());
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(test::file_mode(home_.token_file()), 0600u);
  EXPECT_EQ(test::status_of(EngineClient(port_, home_.token_file()).get("/v1/models")), 200);
  EXPECT_EQ(test::status_of(EngineClient(port_, std::nullopt).get("/v1/models")), 403);
  // The first engine has to be gone before the restart, because a second one on the same state is
  // refused.
  ASSERT_EQ(engine->stop(), 0) << engine->output();

  auto restarted = start_healthy();
  EXPECT_EQ(read_text(home_.token_file()), token);
  EXPECT_EQ(restarted->stop(), 0) << restarted->output();
}

TEST_F(EngineLifecycleTest, InvalidTokenFileIsReplacedAtStart) {
  write_text(home_.token_file(), "abc\n");

  auto engine = start_healthy();
  ASSERT_EQ(engine->stop(), 0);

  const std::string token = read_text(home_.token_file());
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_NE(read_text(home_.engine_log()).find("local_key.created path="), std::string::npos);
}

TEST_F(EngineLifecycleTest, EngineLogLinesCarryUtcStamps) {
  auto engine = start_healthy();
  ASSERT_EQ(engine->stop(), 0);

  const auto lines = lines_of(read_text(home_.engine_log()));
  ASSERT_FALSE(lines.empty());
  const std::regex stamped(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] .*)");
  // Every line must match as a whole, so a message with a line break inside would fail: its second
  // line has no stamp.
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
}

TEST_F(EngineLifecycleTest, StopSignalsEndTheEngineWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    auto engine = start_healthy();
    // Zero means the engine handled the signal and exited by itself. Death by the signal would
    // show as 128 plus its number, for example 143 for SIGTERM.
    EXPECT_EQ(engine->stop(signal), 0) << engine->output();
  }
}

TEST_F(EngineLifecycleTest, PortZeroListensOnAPickedPortThatTheEngineNames) {
  auto engine = start({{"ONDARA_SIDECAR_PORT", "0"}});
  ASSERT_TRUE(engine->wait_healthy());
  const std::string output = engine->output();
  std::smatch named;
  // Group 2 holds the port. The pattern ends in a newline so that a half-written line can't yield
  // a port with digits cut off.
  ASSERT_TRUE(std::regex_search(
      output, named, std::regex(R"((^|\n)ondara-sidecar: listening on 127\.0\.0\.1:(\d+)\n)")))
      << output;
  const int port = std::stoi(named[2].str());
  EXPECT_GT(port, 0);
  EXPECT_EQ(test::status_of(EngineClient(port, std::nullopt).get("/health")), 200);
  EXPECT_EQ(engine->stop(), 0) << engine->output();
}

TEST_F(EngineLifecycleTest, PortMayHaveWhiteSpaceAround) {
  auto engine = start({{"ONDARA_SIDECAR_PORT", " 0\t"}});
  ASSERT_TRUE(engine->wait_healthy());
  EXPECT_EQ(engine->stop(), 0);
}

TEST_F(EngineLifecycleTest, RefusedStartsChangeNothing) {
  // `reason` is text the engine's output must contain. The port parser lets 70000 through
  // unchanged, so that refusal has to come from a later range check.
  const struct {
    const char* name;
    Environment overrides;
    const char* reason;
  } cases[] = {
      {"empty socket time-out", {{"ONDARA_DOWNLOAD_SOCKET_TIMEOUT", ""}}, "SOCKET_TIMEOUT"},
      {"negative socket time-out", {{"ONDARA_DOWNLOAD_SOCKET_TIMEOUT", "-1"}}, "SOCKET_TIMEOUT"},
      {"socket time-out not a number",
       {{"ONDARA_DOWNLOAD_SOCKET_TIMEOUT", "ten"}},
       "SOCKET_TIMEOUT"},
      {"port out of range", {{"ONDARA_SIDECAR_PORT", "70000"}}, "70000"},
      {"invalid residency setting",
       {{"ONDARA_MODEL_MEMORY_BUDGET_MB", "-1"}},
       "ONDARA_MODEL_MEMORY_BUDGET_MB"},
  };
  // One job serves all cases, since no refused start may change it. An engine that got through its
  // start would mark it failed, as the restart test below shows, so an equal record proves the
  // refusal came earlier.
  const PersistedJobRecord job = seed_processing_job();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = start(c.overrides);
    const auto status = engine->wait_exit();
    // An empty status means no exit was seen, so this has to stop the test before the status is
    // read.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(engine->output().find(c.reason), std::string::npos) << engine->output();
    EXPECT_EQ(stored_job(job.id), job);
    EXPECT_FALSE(fs::exists(home_.token_file()));
  }
}

TEST_F(EngineLifecycleTest, BusyPortFailsBeforeStartUpTouchesJobs) {
  const PersistedJobRecord job = seed_processing_job();
  // Has to live until the engine has exited, or the port could become free and the start succeed.
  const test::PortBlocker busy;

  auto engine = start({{"ONDARA_SIDECAR_PORT", std::to_string(busy.port())}});
  const auto status = engine->wait_exit();

  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(stored_job(job.id), job);
  EXPECT_FALSE(fs::exists(home_.token_file()));
}

TEST_F(EngineLifecycleTest, SecondEngineOnTheSameStateLeavesTheFirstAlone) {
  auto first = start_healthy();
  // Seeded only after the first engine is healthy; its start would otherwise have failed the job
  // already, and the comparison below would prove nothing about the second engine.
  const PersistedJobRecord job = seed_processing_job();

  // This engine picks its own port, so it is refused for the shared state and not for a port in
  // use.
  auto second = start();
  const auto status = second->wait_exit();

  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(second->output().find("another engine"), std::string::npos) << second->output();
  EXPECT_EQ(stored_job(job.id), job);
  EXPECT_EQ(test::status_of(EngineClient(port_, std::nullopt).get("/health")), 200);
  EXPECT_EQ(first->stop(), 0) << first->output();
}

TEST_F(EngineLifecycleTest, RestartFailsTheJobAKilledEngineLeftProcessing) {
  auto engine = start_healthy();
  // Written while the engine runs, so its own start can't have touched the job and only the
  // restart can fail it.
  const PersistedJobRecord job = seed_processing_job();
  // SIGKILL can't be caught, so no shutdown code gets to tidy up the job. The expected status is
  // 128 + 9 = 137.
  ASSERT_EQ(engine->stop(SIGKILL), 128 + SIGKILL);

  auto restarted = start_healthy();
  const auto stored = stored_job(job.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->status, "failed");
  ASSERT_TRUE(stored->error.has_value());
  EXPECT_EQ((*stored->error)["code"], "job_interrupted");
  EXPECT_EQ(restarted->stop(), 0);
}

}  // namespace
}  // namespace ondara::sidecar
