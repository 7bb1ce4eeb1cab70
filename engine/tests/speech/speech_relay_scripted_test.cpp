// The streamed speech route in an application of its own, with a speech engine whose streams the
// test scripts: the endings the stand-in runtime never produces (no audio at all, a failure that
// is not an engine error).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/speech_relay.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_defaults.hpp"
#include "ondara_sidecar/support/stream.hpp"
#include "support/publication_state.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar::routes {
namespace {

using adapters::TTSStreamChunk;
using nlohmann::ordered_json;
using test::kChunkSentence;

// Per stream, in call order: the number of chunks it gives, or absent for a stream that fails at
// its first pull.
using ChunkScript = std::vector<std::optional<int>>;

// A streaming engine that follows a ChunkScript; its failures are no engine errors.
class ScriptedStreamAdapter : public adapters::TTSAdapter {
 public:
  ScriptedStreamAdapter() : TTSAdapter("scripted") {}

  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("the stream route never asks for a whole file");
  }
  bool supports_stream() const override { return true; }
  support::Stream<TTSStreamChunk> generate_stream(const adapters::TTSRequest&) override {
    // The call number is taken when the stream is created, not at its first pull, and picks the
    // script entry. A call past the end of the script gets zero chunks, which is a stream without
    // audio and not a failing one.
    const std::size_t call = streams++;
    const std::optional<int> chunks = call < script.size() ? script[call] : 0;
    // The lambda is not mutable, so its counter sits behind a shared pointer; copies of the
    // callable would go on counting together.
    auto given = std::make_shared<int>(0);
    return support::make_stream<TTSStreamChunk>([chunks, given]() -> std::optional<TTSStreamChunk> {
      // Thrown at the first pull, when the route is already reading the stream, so the failure has
      // to surface inside the event stream and not as an HTTP error.
      if (!chunks) throw std::runtime_error("scratch folder vanished");
      if (*given == *chunks) return std::nullopt;
      ++*given;
      return TTSStreamChunk(std::string(480, '\x01'), "audio/pcm;rate=24000", 24000);
    });
  }

  ChunkScript script;
  std::size_t streams = 0;
};

struct Frame {
  std::string event;
  ordered_json data;
};

// Accepts every write and always reports itself writable, so the route never sees a client that
// left or a full connection.
class CollectingSink : public http::StreamSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  bool is_writable() const override { return true; }

  std::string text;
};

// Splits the text at empty lines. For "event: error\ndata: {}" the newline is at 12, so the event
// is the 5 characters from 7 and the JSON starts at 12 + 7 = 19.
std::vector<Frame> frames_of(const std::string& text) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
    const std::string frame = text.substr(at, end - at);
    const std::size_t newline = frame.find('\n');
    EXPECT_TRUE(frame.starts_with("event: ")) << frame;
    EXPECT_EQ(frame.compare(newline + 1, 6, "data: "), 0) << frame;
    frames.push_back(
        {frame.substr(7, newline - 7), ordered_json::parse(frame.substr(newline + 7))});
  }
  // After the last complete frame, at stands just behind its empty line; leftover bytes would mean
  // a frame without its end.
  EXPECT_EQ(at, text.size()) << "a frame was left unfinished";
  return frames;
}

std::vector<std::string> events_of(const std::vector<Frame>& frames) {
  std::vector<std::string> events;
  for (const Frame& frame : frames) events.push_back(frame.event);
  return events;
}

class ScriptedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    // With 100 as the first value, two kChunkSentence are split into two segments, while "Hello
    // there." stays a single text.
    speech_defaults::set_speech_defaults(100, 0, false);
    app.set_ondara_error_handler(app::ondara_error_handler);
    app.set_validation_error_handler(app::validation_error_handler);
    app.set_unhandled_error_handler(app::unhandled_error_handler);
    register_streaming_speech_routes(
        app, std::make_shared<const speech_common::SpeechRouteDependencies>(dependencies()));
  }

  speech_common::SpeechRouteDependencies dependencies() {
    // The providers share this one map, and the map holds the fixture's own adapter. A script set
    // later through adapter therefore reaches the route without registering it again.
    auto active = std::make_shared<adapters::TTSAdapters>();
    (*active)["qwen3-tts"] = adapter;
    // The members are given by position, so their order here must follow the order in
    // SpeechRouteDependencies.
    return {
        [] { return config::SidecarConfig{}; },
        [active](const app_providers::OptionalConfig&) {
          return std::shared_ptr<const adapters::TTSAdapters>(active);
        },
        [](const app_providers::OptionalConfig&) {
          return std::make_shared<const adapters::STTAdapters>();
        },
        [](const app_providers::OptionalConfig&) {
          return std::make_shared<const adapters::VoiceSwapAdapters>();
        },
        [](const app_providers::OptionalConfig&) { return std::set<std::string>{"qwen3-tts"}; },
        [](const app_providers::OptionalConfig&) {
          service::VoicesByModel voices;
          voices["qwen3-tts"] = {"default"};
          return voices;
        },
        [](const app_providers::OptionalConfig&) { return service::ModelRefsByModel{}; },
        {},
    };
  }

  // The frames of one stream of `input`, pulled to its end as the transport does.
  std::vector<Frame> stream(const std::string& input) {
    http::Request request;
    request.method = "POST";
    request.path = "/v1/audio/speech/stream";
    request.preread_body = ordered_json{{"input", input}}.dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &app;
    http::Response response = app.handle(request);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_TRUE(response.is_event_stream());
    // Kept in the fixture so that the test can look up the job after the stream has ended.
    job_id = response.header("X-Ondara-Originating-Job-ID").value_or("");
    CollectingSink sink;
    if (response.stream) {
      // Each call lets the response write more into the sink; false means that nothing follows.
      // The end hook runs after that, once the frames are complete.
      while (response.stream(sink)) {
      }
    }
    if (response.on_stream_end) response.on_stream_end();
    return frames_of(sink.text);
  }

  http::Application app{{"test", "0", "test"}};
  std::shared_ptr<ScriptedStreamAdapter> adapter = std::make_shared<ScriptedStreamAdapter>();
  std::string job_id;
};

// A stream that ends early says why in its last frame, sends no "finalizing", and fails its job
// with that same code.
TEST_F(ScriptedStreamTest, StreamThatEndsEarlySaysWhyInItsLastFrame) {
  const ordered_json no_audio = {
      {"code", "generation_failed"},
      {"message", "Streaming speech did not return any audio chunks."},
      {"type", "server_error"},
      {"retryable", true},
      {"suggestion", "Retry with shorter input text or switch to another TTS model."},
      {"fallback_capability", "tts.speech"}};
  // The segment variant differs from the single-text error in its message and suggestion only.
  ordered_json segment_without_audio = no_audio;
  segment_without_audio["message"] = "Streaming speech segment did not return any audio chunks.";
  segment_without_audio["suggestion"] =
      "Retry with shorter segment text or switch to another TTS model.";
  // The text of the thrown exception, "scratch folder vanished", must not reach the client: the
  // whole frame is compared with this general error, which also has no fallback_capability.
  const ordered_json foreign = {{"code", "speech_stream_failed"},
                                {"message", "The sidecar hit an unexpected error while streaming."},
                                {"type", "api_error"},
                                {"retryable", true},
                                {"suggestion", "Check sidecar logs and retry."}};
  const std::vector<std::string> one_text = {"job_started", "model_loading", "error"};
  // The first segment delivers its chunk and the second starts right after it: long text on this
  // route sends no segment_completed between them.
  const std::vector<std::string> second_segment = {
      "job_started", "model_loading", "segment_started", "audio_chunk", "segment_started", "error"};
  struct Case {
    const char* name;
    std::string input;
    ChunkScript script;
    std::vector<std::string> events;
    ordered_json error;
  };
  const std::vector<Case> cases = {
      {"one text, no chunk", "Hello there.", {0}, one_text, no_audio},
      {"one text, failure of its own", "Hello there.", {std::nullopt}, one_text, foreign},
      {"second segment without a chunk",
       kChunkSentence + kChunkSentence,
       {1, 0},
       second_segment,
       segment_without_audio},
      {"second segment fails on its own",
       kChunkSentence + kChunkSentence,
       {1, std::nullopt},
       second_segment,
       foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter->script = c.script;
    // The adapter is shared by the cases, so the count restarts with each script. Without this,
    // the second case would begin at call 1, past its one-entry script, and get an empty stream
    // instead of the scripted failure.
    adapter->streams = 0;
    const std::vector<Frame> frames = stream(c.input);
    EXPECT_EQ(events_of(frames), c.events);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().data, c.error);
    const auto job = jobs::default_job_manager().get_job(job_id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "failed");
    EXPECT_EQ(job->error["code"], c.error["code"]);
  }
}

}  // namespace
}  // namespace ondara::sidecar::routes
