// The speech job routes in an application of their own, for what the engine binary never shows:
// a configured model whose engine adapter is not active.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/speech_tasks.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/publication_state.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// `calls`, when given, records each configuration look-up by name.
speech_common::SpeechRouteDependencies with_adapters(
    std::shared_ptr<const adapters::TTSAdapters> active,
    std::shared_ptr<std::vector<std::string>> calls = nullptr) {
  // The closure holds the shared pointer by value, because the look-ups are stored in the
  // dependencies and run during later requests, after this function has returned. Without a list
  // it does nothing.
  const auto note = [calls](const char* name) {
    if (calls) calls->push_back(name);
  };
  // The members are filled by position, so their order here must follow the struct. The
  // speech-to-text and voice-swap look-ups record nothing, so a call to them would not show in the
  // list a test compares.
  return {
      [note] {
        note("config");
        return config::SidecarConfig{};
      },
      [active, note](const app_providers::OptionalConfig&) {
        note("adapters");
        return active;
      },
      [](const app_providers::OptionalConfig&) {
        return std::make_shared<const adapters::STTAdapters>();
      },
      [](const app_providers::OptionalConfig&) {
        return std::make_shared<const adapters::VoiceSwapAdapters>();
      },
      [note](const app_providers::OptionalConfig&) {
        note("model_ids");
        // The model is configured whatever `active` holds. With an empty adapter map this gives
        // the state under test: a known model that has nothing to run it.
        return std::set<std::string>{"qwen3-tts"};
      },
      [note](const app_providers::OptionalConfig&) {
        note("voices");
        service::VoicesByModel voices;
        voices["qwen3-tts"] = {"default"};
        return voices;
      },
      [note](const app_providers::OptionalConfig&) {
        note("model_refs");
        return service::ModelRefsByModel{};
      },
      {},
  };
}

speech_common::SharedSpeechRouteDependencies shared(speech_common::SpeechRouteDependencies deps) {
  return std::make_shared<const speech_common::SpeechRouteDependencies>(std::move(deps));
}

// Only the active adapters are empty; the model id and its voice are still configured, so a
// request gets past the unknown-model check.
speech_common::SpeechRouteDependencies without_active_adapters() {
  return with_adapters(std::make_shared<const adapters::TTSAdapters>());
}

// Requests go straight into the application's handle(), with no engine process and no socket. The
// job manager and the database are shared within the test process, while `app` is built anew for
// each test.
class SpeechTasksRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::publication_home();
    // Jobs and receipts left by an earlier test would break the checks for an empty job list and
    // zero receipts.
    test::clear_publication_state();
    // This application starts bare, so the handlers that turn thrown errors into status codes and
    // JSON error bodies are installed by hand.
    app.set_ondara_error_handler(app::ondara_error_handler);
    app.set_validation_error_handler(app::validation_error_handler);
    app.set_unhandled_error_handler(app::unhandled_error_handler);
    // The dispatcher is looked up in the application state by this name, so it has to be set
    // before a request arrives.
    app.set_state("model_dispatcher", std::make_shared<model_dispatch::ModelDispatcher>());
    register_speech_job_routes(app, shared(without_active_adapters()));
  }

  // A keyed submission (the key in the query; the segment route reads the body's own).
  http::Response post(const std::string& path, const ordered_json& body) {
    http::Request request;
    request.method = "POST";
    request.path = path;
    // No HTTP parser runs here, so the key is given both as the raw query string and as a parsed
    // entry, and the body is supplied as if already read.
    request.query_string = "idempotency_key=runtime-1";
    request.query.emplace("idempotency_key", "runtime-1");
    request.preread_body = body.dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &app;
    return app.handle(request);
  }

  // Counts through a connection of its own, so it sees what was really stored and not what a
  // response claims.
  static std::int64_t receipts() {
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    return connection.execute("SELECT COUNT(*) FROM job_submission_receipts")
        .fetchone()
        ->integer(0);
  }

  http::Application app{{"test", "0", "test"}};
};

TEST_F(SpeechTasksRoutesTest, InactiveRuntimeRefusesBeforeAnyJobOrReceipt) {
  // The segment route ignores the key in the query that post() adds, so its body carries the same
  // key. Both submissions are thus keyed and could each have left a receipt.
  const ordered_json segments = {{"idempotency_key", "runtime-1"},
                                 {"items", ordered_json::array({{{"text", "Hello."}}})}};
  for (const auto& [path, body] :
       {std::pair{"/v1/jobs/audio/speech", ordered_json{{"input", "Hello."}}},
        std::pair{"/v1/jobs/audio/speech-segments", segments}}) {
    const http::Response response = post(path, body);
    EXPECT_EQ(response.status, 503) << path << " " << response.body;
    EXPECT_EQ(ordered_json::parse(response.body)["error"]["code"],
              "speech_model_runtime_unavailable")
        << path;
  }
  // The refusal has to come before the job is created and the key is recorded; otherwise a retry
  // with the same key would meet a job that never ran.
  EXPECT_TRUE(jobs::default_job_manager().list_jobs().empty());
  EXPECT_EQ(receipts(), 0);
}

// Asking for a zip gives a request that is certain to be refused, and the recorded calls show how
// far the route had got by then.
TEST_F(SpeechTasksRoutesTest, SegmentJobReadsItsWholeConfigurationBeforeTheExportCheck) {
  auto calls = std::make_shared<std::vector<std::string>>();
  http::Application recorded{{"test", "0", "test"}};
  recorded.set_ondara_error_handler(app::ondara_error_handler);
  recorded.set_state("model_dispatcher", std::make_shared<model_dispatch::ModelDispatcher>());
  // No adapter is active here either, yet the answer is 400 and not 503: the export option is
  // checked before the missing runtime is reported.
  register_speech_job_routes(
      recorded, shared(with_adapters(std::make_shared<const adapters::TTSAdapters>(), calls)));
  http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/audio/speech-segments";
  request.preread_body = ordered_json{{"items", ordered_json::array({{{"text", "Hello."}}})},
                                      {"export", {{"create_zip", true}}}}
                             .dump();
  request.headers.emplace("Content-Type", "application/json");
  request.app = &recorded;
  const http::Response response = recorded.handle(request);

  EXPECT_EQ(response.status, 400) << response.body;
  // Comparing the full list fixes the order of the look-ups and also that each happens exactly
  // once for the request.
  EXPECT_EQ(*calls,
            (std::vector<std::string>{"config", "adapters", "model_ids", "voices", "model_refs"}));
}

// Answers every call with a short WAV.
class PlainAdapter : public adapters::TTSAdapter {
 public:
  PlainAdapter() : TTSAdapter("plain") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    return {test::pcm_wav(2400, 24000, 1), "audio/wav", "wav"};
  }
};

TEST_F(SpeechTasksRoutesTest, ReuseSourceArtifactsAreTheFirstResultInTheSourceOrder) {
  auto& manager = jobs::default_job_manager();
  // The source job is never run. It is created in the manager and then set to completed with a
  // handmade result, which gives full control over its items.
  const std::string source = manager.create_job("tts.speech_generation").id;
  ordered_json items = ordered_json::array();
  // The order is deliberately not alphabetical, so a sorted result (alpha, mid, zeta) would be
  // noticed. The failed item has an artifact id too, so its absence from the result can only come
  // from its status.
  for (const char* id : {"zeta", "alpha", "broken", "mid"}) {
    items.push_back({{"id", id},
                     {"status", std::string(id) == "broken" ? "failed" : "completed"},
                     {"artifact", {{"id", std::string("art_") + id}}}});
  }
  jobs::JobChange done;
  done.status = jobs::JobStatus::COMPLETED;
  done.result = ordered_json{{"items", items}};
  manager.update_job(source, done);

  // With an active adapter the request gets past the runtime check that refuses the submissions in
  // the first test.
  auto active = std::make_shared<adapters::TTSAdapters>();
  (*active)["qwen3-tts"] = std::make_shared<PlainAdapter>();
  http::Application with_engine{{"test", "0", "test"}};
  with_engine.set_ondara_error_handler(app::ondara_error_handler);
  with_engine.set_state("model_dispatcher", std::make_shared<model_dispatch::ModelDispatcher>());
  register_speech_job_routes(with_engine, shared(with_adapters(active)));

  // Both are declared outside the block because they are used after the lock has been released.
  std::string id;
  ordered_json first_result;
  {
    // The runner publishes under this lock, so the job's first result stays in place meanwhile.
    std::lock_guard hold(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
    http::Request request;
    request.method = "POST";
    request.path = "/v1/jobs/audio/speech-segments";
    // The only requested id, "one", matches no item of the source, yet the first result still
    // lists the source's completed artifacts: they are taken from the source job, not from the
    // items asked for.
    request.preread_body =
        ordered_json{{"reuse_job_id", source},
                     {"items", ordered_json::array({{{"id", "one"}, {"text", "Hello."}}})}}
            .dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &with_engine;
    const http::Response response = with_engine.handle(request);
    ASSERT_EQ(response.status, 202) << response.body;
    id = ordered_json::parse(response.body)["id"];
    // The result is copied while the lock is still held. Once it is released, the runner may
    // publish and replace this first result at any moment.
    first_result = manager.get_job(id)->result;
  }
  EXPECT_EQ(first_result,
            (ordered_json{{"_artifact_dependencies",
                           {{{"id", "art_zeta"}}, {{"id", "art_alpha"}}, {{"id", "art_mid"}}}}}));
  // The wait stands outside the block, as the job cannot publish while the lock is held. It also
  // lets the job end before the application and adapters it uses are destroyed at the end of the
  // test.
  EXPECT_TRUE(
      test::eventually([&] { return jobs::is_terminal_status(manager.get_job(id)->status); }));
}

}  // namespace
}  // namespace ondara::sidecar::routes
