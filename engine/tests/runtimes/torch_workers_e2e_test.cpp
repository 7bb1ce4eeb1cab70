// The OmniVoice and VoxCPM workers as the real `ondara-sidecar --worker`, over runtime layers a
// real engine installed and tiny snapshots: results, runtime events, voices, segments, the
// command line's refusals, missing layers, and the worker clients with their time limit.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using adapters::TTSRequest;
using nlohmann::ordered_json;

// The two streams stay apart because the tests expect the JSON answer on standard output and the
// runtime events on standard error.
struct WorkerRun {
  int exit_status;
  std::string out, err;
};

// Each pair of digits becomes one byte: "5249" gives 0x52 and 0x49, the letters "RI". An odd last
// digit is ignored, and std::stoi throws if a pair does not start with a hex digit.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The rate is little-endian at offset 24 of a plain RIFF header. For 24000 (0x5DC0) the bytes are
// C0 5D 00. Without the unsigned casts, C0 could be read as a negative number and spoil the
// result. The fourth byte is left out, which is enough for rates below 16,777,216. The text must
// hold at least 27 bytes.
int wav_rate(const std::string& wav) {
  return static_cast<unsigned char>(wav[24]) | static_cast<unsigned char>(wav[25]) << 8 |
         static_cast<unsigned char>(wav[26]) << 16;
}

// The cast forces a real division: 12,000 samples at 24,000 Hz give 0.5, not 0.
double seconds_of(const std::string& wav) {
  return static_cast<double>(test::wav_samples(wav).size()) / wav_rate(wav);
}

// The processes whose parent is this one.
std::vector<int> child_processes() {
  std::vector<int> children;
  std::error_code ignored;
  // With an error code the iterator does not throw when /proc cannot be opened; the list is then
  // empty.
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Process folders have purely numeric names, so entries such as "self" or "meminfo" are
    // skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read, which then fails: getline takes the
    // failure as an empty line (a stream buffer iterator would throw it).
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    // The command name stands in parentheses and may itself hold spaces or a ")", so parsing
    // starts after the last one. From "42 (a) b) S 7" this leaves " S 7": state S, parent 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    // A child that has ended but has not been waited for still has its entry and its parent, so it
    // is listed too. An empty list therefore means that children were reaped, not merely stopped.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == ::getpid()) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

// The count includes the descriptor that the listing itself holds open. It does so on each call,
// so two counts can be compared, but a single one is not exact.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class TorchWorkersE2E : public ::testing::Test {
 protected:
  // Each test gets its own copy of the packages inside its temporary home, which install() then
  // names as the package source.
  void SetUp() override {
    fs::copy(paths::executable_dir() / "assets" / "runtime-packages", home_.root() / "packages",
             fs::copy_options::recursive);
  }

  fs::path runtime() const { return home_.root() / "runtime"; }
  fs::path cache() const { return home_.root() / "model-cache"; }

  // A real engine installs the layers of `capabilities`.
  void install(const std::vector<std::string>& capabilities) {
    // These variables go to the engine process alone. The workers get theirs through
    // worker_variables(), which must name the same runtime folder, or they would not find the
    // layers installed here.
    test::Environment environment = home_.engine_environment();
    environment["ONDARA_RUNTIME_DIR"] = runtime().string();
    environment["ONDARA_RUNTIME_PACKAGE_SOURCE"] = (home_.root() / "packages").string();
    environment["ONDARA_ENABLE_RESERVED_RUNTIMES"] = "1";
    test::EngineProcess engine(environment, home_.output_file("engine"));
    ASSERT_TRUE(engine.wait_healthy());
    const int port = engine.port();
    test::EngineClient client(port, home_.token_file());
    for (const std::string& capability : capabilities) {
      const auto started = client.post("/v1/jobs/runtime/install",
                                       ordered_json{{"capability_id", capability}}.dump());
      // 202 only says that the job was accepted. The installation goes on in the engine, so its id
      // is polled below.
      ASSERT_EQ(test::status_of(started), 202);
      const std::string id = ordered_json::parse(started->body).at("id");
      std::string status;
      // Polling ends on either final status, so a failed job shows up at once in the assertion
      // that follows and does not use up the whole wait. The status is captured by reference to
      // keep the last value seen.
      test::eventually([&] {
        const auto job = client.get("/v1/jobs/" + id);
        status = ordered_json::parse(job->body).value("status", "");
        return status == "completed" || status == "failed";
      });
      ASSERT_EQ(status, "completed") << capability;
    }
    // The engine is stopped before any worker starts; the workers need only the layers it left on
    // disk.
    EXPECT_EQ(engine.stop(), 0);
  }

  // The variables the workers inherit from this process.
  std::unique_ptr<test::ScopedEnvironment> worker_variables() {
    // run() calls worker_environment() anew for each child, so a test holds the returned guard in
    // a local for as long as it starts workers.
    test::Environment environment = home_.environment();
    environment["ONDARA_RUNTIME_DIR"] = runtime().string();
    environment["ONDARA_MODEL_CACHE_ROOT"] = cache().string();
    return std::make_unique<test::ScopedEnvironment>(environment);
  }

  // The counter gives every snapshot its own folder: the first in a test is "omnivoice-1" and a
  // second with other settings "omnivoice-2". The configuration is taken by value because the
  // family is added to it. The weights file is 64 bytes of filler.
  fs::path local_snapshot(const std::string& family, ordered_json config = ordered_json::object()) {
    const fs::path folder = home_.root() / (family + "-" + std::to_string(++snapshots_));
    config["family"] = family;
    test::write_text(folder / "config.json", config.dump());
    test::write_text(folder / "model.safetensors", std::string(64, 'w'));
    return folder;
  }

  // Starts the real child the way sealed_spawn prescribes: fixed argv, module and arguments on
  // standard input, filtered environment. The limit of 120 seconds keeps a stuck worker from
  // blocking the suite.
  static WorkerRun run(const std::string& module, const std::vector<std::string>& arguments) {
    const sealed_spawn::WorkerCommand command = sealed_spawn::worker_command(module, arguments);
    child_process::ChildRequest request;
    request.argv = command.argv;
    request.input = command.input;
    request.environment = sealed_spawn::worker_environment();
    request.timeout = std::chrono::seconds(120);
    const child_process::ChildResult result = child_process::run(request);
    return {result.exit_status, result.standard_output, result.standard_error};
  }
  // The payload becomes one argument of JSON text, and worker_command encodes it again as a string
  // in the argument array. Text beyond ASCII is left unescaped at this first step.
  static WorkerRun omnivoice(const std::string& mode, const ordered_json& payload) {
    json_text::Options options;
    options.ensure_ascii = false;
    return run("ondara_sidecar.omnivoice_child",
               {"--mode", mode, "--payload", json_text::dumps(payload, options)});
  }
  // With exceptions turned off, output that is not JSON gives a discarded value. Callers can then
  // test it with is_object() and print the raw output.
  static ordered_json answer(const WorkerRun& run) {
    return ordered_json::parse(run.out, nullptr, false);
  }

  test::TempEngineHome home_;
  int snapshots_ = 0;
};

TEST_F(TorchWorkersE2E, OmniVoiceGeneratesFromTheManagedCacheWithItsEventsInOrder) {
  install({"tts-omnivoice"});
  // The request below carries no config, so the worker uses its default model name. The snapshot
  // has to be stored in the cache under that same name.
  test::write_snapshot(cache(), "k2-fsa/OmniVoice", {{"family", "omnivoice"}});
  const auto variables = worker_variables();
  const WorkerRun done = omnivoice("generate", {{"request", {{"text", "Hello from the worker."}}}});
  ASSERT_EQ(done.exit_status, 0) << done.err;
  const ordered_json line = answer(done);
  ASSERT_EQ(line.at("ok"), true) << done.out;
  // The first newline is also the last character, so the answer is exactly one line and nothing
  // else was printed.
  EXPECT_EQ(done.out.find('\n'), done.out.size() - 1);
  // JSON cannot hold raw bytes, so the audio travels as hex digits.
  const std::string wav = from_hex(line.at("result").at("audio_bytes"));
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav_rate(wav), 24000);
  EXPECT_EQ(line.at("result").at("audio_path"), nullptr);
  // The source field shows that the model came from the managed cache. The three positions found
  // here are compared below to prove the order of events.
  const std::size_t started = done.err.find(
      "omnivoice.model.load_started model_ref=k2-fsa/OmniVoice "
      "source=local_cache resolved_path=");
  const std::size_t completed =
      done.err.find("omnivoice.model.load_completed model_ref=k2-fsa/OmniVoice");
  const std::size_t generated =
      done.err.find("omnivoice.generate.completed model_ref=k2-fsa/OmniVoice");
  // npos is the largest possible position, so a missing event can sort after a real one. Checking
  // the first and the last event against it is enough, because the middle one must lie strictly
  // between them.
  ASSERT_NE(started, std::string::npos) << done.err;
  EXPECT_LT(started, completed);
  EXPECT_LT(completed, generated);
  EXPECT_NE(generated, std::string::npos);
}

TEST_F(TorchWorkersE2E, OmniVoiceVoicesSegmentsAndLargeTexts) {
  install({"tts-omnivoice"});
  // The managed snapshot without this setting yields 24000 Hz, so getting 16000 shows that the
  // rate comes from the model and is not fixed in the worker.
  const std::string folder = local_snapshot("omnivoice", {{"sample_rate", 16000}}).string();
  const auto variables = worker_variables();
  // Text and model stay the same from call to call, so a difference in median pitch can only come
  // from the instructions.
  const auto pitch_of = [&](const std::string& instructions) {
    const WorkerRun done =
        omnivoice("generate", {{"config", {{"model", folder}}},
                               {"request",
                                {{"text", "The quick brown fox jumps over the lazy dog."},
                                 {"instructions", instructions}}}});
    EXPECT_EQ(done.exit_status, 0) << done.err;
    const std::string wav = from_hex(answer(done).at("result").at("audio_bytes"));
    EXPECT_EQ(wav_rate(wav), 16000);
    return test::median_pitch(test::wav_samples(wav), 16000);
  };
  const double high = pitch_of("female, high pitch");
  const double low = pitch_of("male, low pitch");
  // The margin of five percent keeps small measuring differences from passing: with a low voice at
  // 100 Hz the high one must exceed 105 Hz.
  EXPECT_GT(high, low * 1.05) << high << " vs " << low;

  // This mode takes a "requests" array in place of the single "request", with one config for all
  // of them.
  const WorkerRun segments = omnivoice(
      "segments", {{"config", {{"model", folder}}},
                   {"requests", {{{"text", "One."}}, {{"text", "Two."}}, {{"text", "Three."}}}}});
  ASSERT_EQ(segments.exit_status, 0) << segments.err;
  const ordered_json result = answer(segments).at("result");
  EXPECT_EQ(result.at("execution"), "native");
  ASSERT_EQ(result.at("results").size(), 3u);
  for (const auto& item : result.at("results")) {
    EXPECT_EQ(from_hex(item.at("audio_bytes")).substr(0, 4), "RIFF");
  }

  // A mebibyte of trailing spaces makes the payload large while the words stay short. On failure
  // only 500 characters of the error stream are shown.
  const WorkerRun large =
      omnivoice("generate", {{"config", {{"model", folder}}},
                             {"request", {{"text", "Hello." + std::string(1 << 20, ' ')}}}});
  EXPECT_EQ(large.exit_status, 0) << large.err.substr(0, 500);

  // This snapshot makes the runtime print to standard output while generating. The worker must
  // divert that text to standard error, or it would mix with the JSON answer.
  const std::string chatty = local_snapshot("omnivoice", {{"print_to_stdout", true}}).string();
  const WorkerRun printed =
      omnivoice("generate", {{"config", {{"model", chatty}}}, {"request", {{"text", "Hi."}}}});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(printed.out.find('\n'), printed.out.size() - 1);
  EXPECT_NE(printed.err.find("omnivoice: generating 1 text(s)"), std::string::npos);
}

TEST_F(TorchWorkersE2E, OmniVoiceRefusalsAndMissingLayer) {
  // No layer is installed yet, and the rows below depend on that: a request that passes all checks
  // ends in omnivoice_not_installed.
  const auto variables = worker_variables();
  // Command line errors end with status 2 and an empty standard output. Payload errors, further
  // down, end with status 1 and a JSON error object.
  const WorkerRun stream = omnivoice("stream", ordered_json::object());
  EXPECT_EQ(stream.exit_status, 2);
  EXPECT_EQ(stream.out, "");
  EXPECT_NE(stream.err.find("invalid choice: 'stream'"), std::string::npos) << stream.err;
  const WorkerRun no_payload = run("ondara_sidecar.omnivoice_child", {"--mode", "generate"});
  EXPECT_EQ(no_payload.exit_status, 2);
  EXPECT_EQ(no_payload.out, "");
  const WorkerRun help = run("ondara_sidecar.omnivoice_child", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: ")) << help.out;

  // An empty message means that only the code is compared.
  struct Row {
    std::string payload, code, message;
  };
  // The payloads are raw text because NaN, 1e400 and broken JSON cannot be written from an
  // ordered_json value in that spelling. A double ends near 1.8e308, so 1.5e400 and -2E+308 are
  // read as infinities and refused. Bad numbers and an unknown voice are reported although the
  // layer is missing too, so those checks come first. Voice names are matched by case: "Default"
  // is not "default".
  const std::vector<Row> rows = {
      {"not json", "omnivoice_child_failed", ""},
      {"[1]", "omnivoice_child_failed", "Worker payload must be a JSON object."},
      {R"({"request": {"text": "x", "speed": 1.5e400}})", "omnivoice_child_failed",
       "Worker numeric values must be finite."},
      {R"({"request": {"text": "x", "pace": -2E+308}})", "omnivoice_child_failed",
       "Worker numeric values must be finite."},
      // A real beyond a double is its infinity: as text it is "inf", and the run goes on.
      {R"({"request": {"text": 1e400}})", "omnivoice_not_installed",
       "omnivoice is not installed for the OmniVoice adapter."},
      {R"({"request": {"text": "x", "steps": 12.5}})", "omnivoice_child_failed",
       "Worker integer values must be finite whole numbers."},
      {R"({"request": {"text": "x", "speed": "inf"}})", "omnivoice_child_failed",
       "Worker numeric values must be finite."},
      {R"({"request": {"text": "x", "speed": NaN}})", "omnivoice_child_failed",
       "Worker numeric values must be finite."},
      {R"({"request": {"text": "x", "temperature": -Infinity}})", "omnivoice_child_failed",
       "Worker numeric values must be finite."},
      {R"({"request": {"text": "x", "voice": "Default"}})", "unsupported_voice",
       "OmniVoice voice 'Default' is not supported."},
      {R"({"request": {"text": "x"}})", "omnivoice_not_installed",
       "omnivoice is not installed for the OmniVoice adapter."},
  };
  for (const Row& row : rows) {
    const WorkerRun done =
        run("ondara_sidecar.omnivoice_child", {"--mode", "generate", "--payload", row.payload});
    EXPECT_EQ(done.exit_status, 1) << row.payload;
    const ordered_json line = answer(done);
    ASSERT_TRUE(line.is_object()) << done.out;
    EXPECT_EQ(line.at("error").at("code"), row.code) << row.payload;
    if (!row.message.empty()) {
      EXPECT_EQ(line.at("error").at("message"), row.message);
    }
  }
  // The missing layer is reported as unavailable but not retryable, since repeating the request
  // does not install anything.
  const ordered_json missing =
      answer(omnivoice("generate", {{"request", {{"text", "x"}}}})).at("error");
  EXPECT_EQ(missing.at("status_code"), 503);
  EXPECT_EQ(missing.at("retryable"), false);

  // From here on the layer exists, so the next two failures can no longer be blamed on its
  // absence.
  install({"tts-omnivoice"});
  const std::string folder = local_snapshot("omnivoice").string();
  // The first segment falls back to the configured model while the second names another. Segments
  // share one model, so the whole call is refused and not just the second segment.
  const ordered_json mixed = answer(omnivoice(
      "segments",
      {{"config", {{"model", folder}}},
       {"requests", {{{"text", "One."}}, {{"text", "Two."}, {"model_ref", "other/model"}}}}}));
  EXPECT_EQ(mixed.at("error").at("code"), "omnivoice_child_failed");
  EXPECT_EQ(mixed.at("error").at("message"),
            "OmniVoice native segment generation requires one model_ref.");
  // The folder is never created. With the layer present, the error is now about the model and no
  // longer about the runtime.
  const ordered_json absent =
      answer(omnivoice("generate", {{"config", {{"model", (home_.root() / "none").string()}}},
                                    {"request", {{"text", "x"}}}}))
          .at("error");
  EXPECT_EQ(absent.at("code"), "model_unavailable");
}

TEST_F(TorchWorkersE2E, OmniVoiceClientReturnsTheWorkersAudioAndEndsASlowWorker) {
  install({"tts-omnivoice"});
  const std::string folder = local_snapshot("omnivoice").string();
  const auto variables = worker_variables();
  // The adapter starts the worker by itself, without run(), so this also covers how it builds the
  // payload and reads the answer.
  adapters::OmniVoiceSubprocessTTSAdapter client({.model = folder});
  const adapters::TTSResult result =
      client.generate(TTSRequest("Hello there.", "omnivoice", "default", "wav", 1.0));
  EXPECT_EQ(result.media_type, "audio/wav");
  EXPECT_EQ(result.audio.substr(0, 4), "RIFF");
  // A lower bound on the length rules out a file that has a valid header but hardly any sound.
  EXPECT_GT(seconds_of(result.audio), 0.3);
  const adapters::TTSSegmentResult segments =
      client.generate_segments({TTSRequest("One.", "omnivoice", "default", "wav", 1.0),
                                TTSRequest("Two.", "omnivoice", "default", "wav", 1.0)});
  EXPECT_EQ(segments.execution, "native");
  EXPECT_EQ(segments.results.size(), 2u);

  // Loading takes 60 seconds against a limit of one, so the time limit is sure to strike while the
  // model is loading.
  const std::string slow = local_snapshot("omnivoice", {{"load_delay_ms", 60000}}).string();
  adapters::OmniVoiceWorkerSeams seams;
  // Only the time limit is replaced; the function ignores the payload it is given and the real
  // worker still runs.
  seams.timeout_seconds = [](const ordered_json&) { return 1.0; };
  adapters::OmniVoiceSubprocessTTSAdapter limited({.model = slow}, seams);
  // Counted right before the call under test, so that anything the earlier client calls left open
  // is not charged to it.
  const std::size_t descriptors = open_descriptors();
  try {
    limited.generate(TTSRequest("Hello.", "omnivoice", "default", "wav", 1.0));
    ADD_FAILURE() << "the slow worker finished";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "omnivoice_child_timeout");
    // The limit of 1.0 is printed as "1", without a fraction.
    EXPECT_EQ(error.message(), "OmniVoice worker did not finish within 1 seconds.");
  }
  // When the error reaches the caller, the worker must already be ended and reaped and its pipes
  // closed. A killed process that nobody waited for would still be listed here, and an open pipe
  // would raise the count.
  EXPECT_TRUE(child_processes().empty());
  EXPECT_EQ(open_descriptors(), descriptors);
}

// The VoxCPM worker takes only a payload and no mode; passing --mode is a command line error, as
// the refusal test shows. The same limit of 120 seconds applies as for the other worker.
WorkerRun voxcpm(const ordered_json& payload) {
  json_text::Options options;
  options.ensure_ascii = false;
  const sealed_spawn::WorkerCommand command = sealed_spawn::worker_command(
      "ondara_sidecar.voxcpm_child", {"--payload", json_text::dumps(payload, options)});
  child_process::ChildRequest request;
  request.argv = command.argv;
  request.input = command.input;
  request.environment = sealed_spawn::worker_environment();
  request.timeout = std::chrono::seconds(120);
  const child_process::ChildResult result = child_process::run(request);
  return {result.exit_status, result.standard_output, result.standard_error};
}

TEST_F(TorchWorkersE2E, VoxCPMGeneratesClonesAndChangesSpeed) {
  install({"tts-voxcpm"});
  const std::string folder = local_snapshot("voxcpm").string();
  const auto variables = worker_variables();
  // The error stream is copied out only when the caller passes a pointer, for checks on the logged
  // events.
  const auto wav_of = [&](const ordered_json& request, std::string* err = nullptr) {
    const WorkerRun done = voxcpm({{"config", {{"model", folder}}}, {"request", request}});
    EXPECT_EQ(done.exit_status, 0) << done.out << done.err;
    if (err != nullptr) *err = done.err;
    const ordered_json line = ordered_json::parse(done.out, nullptr, false);
    EXPECT_EQ(line.at("result").size(), 3u);  // no audio_path
    return from_hex(line.at("result").at("audio_bytes"));
  };
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  const std::string normal = wav_of({{"text", text}});
  EXPECT_EQ(normal.substr(0, 4), "RIFF");
  EXPECT_EQ(wav_rate(normal), 24000);
  const std::string faster = wav_of({{"text", text}, {"speed", 1.25}});
  // At speed 1.25 the audio should last 1 / 1.25 = 0.8 of the normal time. The bound of 0.9 leaves
  // room for rounding and padding, yet fails if the speed is ignored.
  EXPECT_LT(seconds_of(faster), seconds_of(normal) * 0.9);

  // The reference clip is one second of a 180 Hz sine: 24,000 samples at 24,000 Hz, with a peak of
  // 0.4 to stay clear of clipping.
  std::vector<float> clip(24000);
  for (std::size_t i = 0; i < clip.size(); ++i) {
    clip[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 180.0 * i / 24000.0));
  }
  const fs::path reference = home_.root() / "reference.wav";
  test::write_pcm16_wav(reference, clip, 24000);
  std::string err;
  // The audio is not examined here, though wav_of still checks the exit status and the shape of
  // the answer. The point is what the worker logs about instructions and cloning.
  wav_of({{"text", text},
          {"instructions", "(cheerful) "},
          {"reference_audio_path", reference.string()}},
         &err);
  EXPECT_NE(err.find("voxcpm.generate.request has_instructions=True"), std::string::npos) << err;
  EXPECT_NE(err.find("uses_controllable_clone=True"), std::string::npos) << err;
  // The log may say that a reference was used, but it must not reveal the path of the file.
  EXPECT_EQ(err.find(reference.string()), std::string::npos);

  // Voice names are matched by case here as well, but the code is voice_unavailable where the
  // OmniVoice worker says unsupported_voice.
  const WorkerRun voice =
      voxcpm({{"config", {{"model", folder}}}, {"request", {{"text", "x"}, {"voice", "Default"}}}});
  EXPECT_EQ(voice.exit_status, 1);
  const ordered_json refused = ordered_json::parse(voice.out).at("error");
  EXPECT_EQ(refused.at("code"), "voice_unavailable");
  EXPECT_EQ(refused.at("status_code"), 400);

  adapters::VoxCPMSubprocessTTSAdapter client({.model = folder});
  const adapters::TTSResult result =
      client.generate(TTSRequest(text, "voxcpm", "default", "wav", 1.0));
  EXPECT_EQ(result.audio.substr(0, 4), "RIFF");
  EXPECT_GT(seconds_of(result.audio), 0.5);
  // The client must turn the worker's error object into an OndaraError that keeps both its code
  // and its status.
  try {
    client.generate(TTSRequest(text, "voxcpm", "Default", "wav", 1.0));
    ADD_FAILURE() << "the voice passed";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "voice_unavailable");
    EXPECT_EQ(error.status_code(), 400);
  }
}

TEST_F(TorchWorkersE2E, VoxCPMRefusalsAndMissingLayer) {
  const auto variables = worker_variables();
  // Nothing is installed in this test. The code for a missing layer is runtime_dependency_missing,
  // not a name of its own as with OmniVoice.
  const WorkerRun missing = voxcpm({{"request", {{"text", "x"}}}});
  EXPECT_EQ(missing.exit_status, 1);
  const ordered_json error = ordered_json::parse(missing.out).at("error");
  EXPECT_EQ(error.at("code"), "runtime_dependency_missing");
  EXPECT_EQ(error.at("status_code"), 503);
  // A missing payload and an unknown --mode are both command line errors: status 2 and nothing on
  // standard output.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--mode", "generate", "--payload", "{}"}}) {
    const WorkerRun bad = run("ondara_sidecar.voxcpm_child", arguments);
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.out, "");
  }
  // A request that is a bare string is refused and not taken as the text to speak.
  const WorkerRun no_text = voxcpm({{"request", "Hello"}});
  EXPECT_EQ(no_text.exit_status, 1);
  EXPECT_EQ(ordered_json::parse(no_text.out).at("error").at("code"), "voxcpm_child_failed");
  // The layer is still missing, yet the error is about cfg_value, so the settings are read before
  // the runtime is looked for.
  const WorkerRun bad_config =
      voxcpm({{"config", {{"cfg_value", true}}}, {"request", {{"text", "x"}}}});
  EXPECT_EQ(ordered_json::parse(bad_config.out).at("error").at("message"),
            "Worker numeric values must be numbers or numeric strings.");
  // NaN needs raw text, hence run() in place of voxcpm(). The payload has no request either, and
  // the message is still about the number, so the settings are read before the request is
  // demanded.
  const WorkerRun nan_config =
      run("ondara_sidecar.voxcpm_child", {"--payload", R"({"config": {"cfg_value": NaN}})"});
  EXPECT_EQ(nan_config.exit_status, 1);
  EXPECT_EQ(ordered_json::parse(nan_config.out).at("error").at("message"),
            "Worker numeric values must be finite.");
}

}  // namespace
}  // namespace ondara::sidecar
