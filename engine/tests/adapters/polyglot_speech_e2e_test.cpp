// Kokoro, VoxCPM and OmniVoice on the engine binary, over fixture snapshots in a temporary home:
// answers, event lines, voices that sound apart, speed, and the failures each family reports.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::kKokoroRepo;
// The fixture snapshots are written under these repository ids, while requests use the short names
// "voxcpm" and "omnivoice"; a test that speaks therefore also covers the step from the short name
// to the repository.
constexpr const char* kVoxRepo = "mlx-community/VoxCPM2-8bit";
constexpr const char* kOmniRepo = "mlx-community/OmniVoice-bfloat16";
constexpr const char* kSegmentsRoute = "/v1/jobs/audio/speech-segments";
// The input of each request that brings none. One shared sentence means that two answers differ in
// pitch or length because of voice or speed, not because of the text.
const std::string kSentence = "The quiet harbour lights were glowing softly over the calm water.";

using test::body_object;

// A RIFF header's sample rate.
int wav_rate(const std::string& wav) {
  // The rate sits in bytes 24 to 27. A shorter answer, such as the empty string that wav() gives
  // after a failure, yields 0 instead of a read past the end.
  if (wav.size() < 28) return 0;
  int rate = 0;
  // The field is little-endian, so the loop starts at its top byte. 24000 is stored as C0 5D 00
  // 00: rate stays 0 for two rounds, becomes 0x5D = 93, then 93 * 256 + 192 = 24000. The unsigned
  // cast keeps a byte such as C0 from being sign-extended over the higher bits.
  for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<unsigned char>(wav[24 + i]);
  return rate;
}

// The "<prefix>" event names of the output, in order.
std::vector<std::string> events(const std::string& output, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    // A last line without a newline still counts. end is then the size of the output, and at = end
    // + 1 ends the loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    // rfind from position 0 can match only at the start, so a line that merely mentions the prefix
    // further on is skipped. The name ends at the first space; a line with no space is kept whole,
    // since substr accepts npos as a length.
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(0, line.find(' ')));
    at = end + 1;
  }
  return out;
}

ordered_json kokoro_config(ordered_json extra = ordered_json::object()) {
  ordered_json config = {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}};
  // Extras are written over the defaults: a key that is already there is replaced, and a new one
  // such as voices_repo is added.
  for (const auto& [key, value] : extra.items()) config[key] = value;
  return config;
}

// Tests put the snapshots on disk, start the engine and then talk to it over HTTP. The helpers
// build on each other: speak() posts, wav() and error() check the status, pitch() and seconds()
// measure what wav() returned. Their checks are EXPECTs, so a failed request is recorded and the
// test goes on with an empty or zero value.
class PolyglotSpeechE2E : public test::SpeechEngineTest {
 protected:
  fs::path kokoro_snapshot(ordered_json config = kokoro_config(),
                           std::vector<std::string> voices = {"af_heart", "am_adam", "bf_emma",
                                                              "jf_alpha", "zf_xiaobei"}) {
    const fs::path snapshot = test::write_snapshot(model_cache(), kKokoroRepo, config);
    // Each voice is one file named after it, with a single word as content. An empty list adds no
    // voice file at all, which the failure test uses.
    for (const std::string& voice : voices) {
      test::write_text(snapshot / "voices" / (voice + ".safetensors"), "voice");
    }
    return snapshot;
  }
  void family_snapshots(ordered_json vox = ordered_json::object(),
                        ordered_json omni = ordered_json::object()) {
    // The family is set here, so callers pass just the switches they want, such as silent_audio,
    // and can't mix up the two families.
    vox["family"] = "voxcpm";
    omni["family"] = "omnivoice";
    test::write_snapshot(model_cache(), kVoxRepo, vox);
    test::write_snapshot(model_cache(), kOmniRepo, omni);
  }

  httplib::Result speak(ordered_json body) {
    // The body is a copy, so adding the default input doesn't change the caller's object.
    if (!body.contains("input")) body["input"] = kSentence;
    return client().post("/v1/audio/speech", body.dump());
  }
  // The WAV answer of a request that must succeed.
  std::string wav(const ordered_json& body) {
    const auto response = speak(body);
    // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value. The empty string returned after a failure turns into a rate of 0 and a
    // length of 0.0 further on.
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "no answer");
    return response && response->status == 200 ? response->body : std::string();
  }
  double pitch(const ordered_json& body) {
    const std::string audio = wav(body);
    return test::median_pitch(test::wav_samples(audio), wav_rate(audio));
  }
  double seconds(const ordered_json& body) {
    const std::string audio = wav(body);
    const int rate = wav_rate(audio);
    // Samples over rate: 48000 samples at 24000 Hz are 2.0 seconds. The check keeps an answer
    // without a readable header from dividing by zero.
    return rate > 0 ? static_cast<double>(test::wav_samples(audio).size()) / rate : 0.0;
  }
  ordered_json error(const ordered_json& body, int status) {
    const auto response = speak(body);
    // The body is printed with a wrong status, because the status alone doesn't tell which error
    // came back.
    EXPECT_EQ(test::status_of(response), status) << (response ? response->body : "no answer");
    return body_object(response).value("error", ordered_json());
  }
  ordered_json wait_job(const std::string& id) {
    // Declared outside the lambda so that the last polled state survives the wait. The result of
    // the wait isn't looked at here; callers check the status field, which also catches a job that
    // never reached one of the three final states.
    ordered_json job;
    test::eventually([&] {
      job = body_object(client().get("/v1/jobs/" + id));
      const std::string status = job.value("status", "");
      return status == "completed" || status == "failed" || status == "canceled";
    });
    return job;
  }
  std::string output() const { return engine_->output(); }

  // Over 5 % apart.
  static void expect_apart(double a, double b, const char* what) {
    // Both pitches must be positive before they are compared: two failed measurements would
    // otherwise divide 0 by 0.
    EXPECT_GT(a, 0) << what;
    EXPECT_GT(b, 0) << what;
    // The difference is taken relative to the higher pitch. 200 and 120 Hz give 80 / 200 = 0.4 and
    // pass; 200 and 191 Hz give 0.045 and fail.
    EXPECT_GT(std::abs(a - b) / std::max(a, b), 0.05) << what << ": " << a << " vs " << b;
  }
  // Two voices of each family that must sound apart.
  void expect_pitch_pairs() {
    // Kokoro picks its speaker by voice name, while the other two families are steered by a
    // description in the instructions.
    expect_apart(pitch({{"model", "kokoro"}, {"voice", "af_heart"}}),
                 pitch({{"model", "kokoro"}, {"voice", "am_adam"}}), "kokoro");
    // OmniVoice takes a list of known cues and refuses others with omnivoice_cues_unsupported, so
    // these can't be free sentences like the VoxCPM ones below.
    expect_apart(pitch({{"model", "omnivoice"}, {"instructions", "female, high pitch"}}),
                 pitch({{"model", "omnivoice"}, {"instructions", "male, low pitch"}}), "omnivoice");
    expect_apart(pitch({{"model", "voxcpm"}, {"instructions", "A calm female voice, high pitch"}}),
                 pitch({{"model", "voxcpm"}, {"instructions", "A deep male voice, low pitch"}}),
                 "voxcpm");
  }
};

TEST_F(PolyglotSpeechE2E, KokoroSpeaksAt24kHzWithItsEventsAndLoadsAgainAfterAnIdleEviction) {
  kokoro_snapshot();
  // Short times keep the wait for the eviction short. They also bound the start of the test: the
  // second request has to find the model still loaded to produce its cache_hit line.
  start_engine({{"ONDARA_MODEL_IDLE_SECONDS", "0.3"}, {"ONDARA_MODEL_SWEEP_SECONDS", "0.2"}});
  const std::string first = wav({{"model", "kokoro"}, {"voice", "af_heart"}});
  EXPECT_EQ(first.substr(0, 4), "RIFF");
  EXPECT_EQ(wav_rate(first), 24000);
  wav({{"model", "kokoro"}});
  // The whole list is compared, so order and number both count. The three load lines belong to the
  // first request alone; the second adds cache_hit and its own completed line.
  const std::vector<std::string> expected = {
      "kokoro.model.load_started", "kokoro.model.load_completed", "kokoro.runtime_fast_fail_patch",
      "kokoro.generate.completed", "kokoro.model.cache_hit",      "kokoro.generate.completed"};
  EXPECT_EQ(events(output(), "kokoro."), expected) << output();
  EXPECT_NE(output().find("kokoro.model.load_started model_ref=" + std::string(kKokoroRepo) +
                          " source=local_cache"),
            std::string::npos)
      << output();
  EXPECT_NE(output().find("kokoro.runtime_fast_fail_patch model_ref=" + std::string(kKokoroRepo) +
                          " status=patched"),
            std::string::npos);

  // The sweeper drops the idle model; the next request loads it again, without a patch line.
  const auto cached_models = [&] {
    const ordered_json snapshot = body_object(client().get("/v1/runtime/model-residency"));
    for (const auto& group : snapshot.value("resident_groups", ordered_json::array())) {
      if (group.value("adapter_id", "") == "mlx-audio-kokoro")
        return group.value("cached_models", -1);
    }
    // -1 means that the group, or its count, isn't in the answer. It must differ from 0, or a lost
    // entry would pass for an evicted model.
    return -1;
  };
  int cached = cached_models();
  EXPECT_EQ(cached, 1);
  // The assignment inside the condition keeps the last count, so the ASSERT below can show it when
  // the eviction never came.
  test::eventually([&] { return (cached = cached_models()) == 0; });
  ASSERT_EQ(cached, 0);
  wav({{"model", "kokoro"}});
  std::vector<std::string> all = events(output(), "kokoro.");
  // The first two requests wrote six lines, so index 6 is the first line after the eviction. The
  // ASSERT protects that index.
  ASSERT_GE(all.size(), 7u);
  EXPECT_EQ(all[6], "kokoro.model.load_started") << output();
  EXPECT_EQ(std::count(all.begin(), all.end(), "kokoro.runtime_fast_fail_patch"), 1);
}

TEST_F(PolyglotSpeechE2E, VoicesSoundApartAndSpeedChangesTheLengthInEveryFamily) {
  kokoro_snapshot();
  family_snapshots();
  start_engine();
  expect_pitch_pairs();
  for (const char* model : {"kokoro", "voxcpm", "omnivoice"}) {
    const double fast = seconds({{"model", model}, {"speed", 2.0}});
    const double slow = seconds({{"model", model}, {"speed", 0.5}});
    ASSERT_GT(slow, 0) << model;
    // Double speed halves the length and half speed doubles it, so the ideal ratio is 0.5 / 2 =
    // 0.25: a sentence of 4 s becomes 2 s against 8 s. The bounds leave room for rounding and for
    // pauses that don't scale exactly.
    EXPECT_GE(fast / slow, 0.2) << model << ": " << fast << " / " << slow;
    EXPECT_LE(fast / slow, 0.3) << model << ": " << fast << " / " << slow;
  }
}

TEST_F(PolyglotSpeechE2E, KokoroFailuresCarryTheirExactFields) {
  // Voices in a repository nobody cached: the voice step asks the cache only.
  kokoro_snapshot(kokoro_config({{"voices_repo", "nobody/uncached-voices"}}), {});
  start_engine();
  // The model snapshot is in the cache, so this failure can come only from the voice step. That is
  // what separates its code from the model_unavailable further down.
  const ordered_json voices = error({{"model", "kokoro"}, {"voice", "af_heart"}}, 503);
  EXPECT_EQ(voices["code"], "kokoro_voice_dependency_missing");
  EXPECT_EQ(voices["message"],
            "Kokoro voice assets for 'nobody/uncached-voices' are not available locally.");
  EXPECT_EQ(voices["type"], "dependency_error");
  EXPECT_EQ(voices["retryable"], false);
  EXPECT_EQ(engine_->stop(), 0);

  // Removed after the first engine has stopped, so the second one starts with neither a snapshot
  // on disk nor a model in memory.
  fs::remove_all(model_cache());
  start_engine();
  const ordered_json missing = error({{"model", "kokoro"}}, 503);
  EXPECT_EQ(missing["code"], "model_unavailable");
  EXPECT_EQ(missing["message"],
            "Kokoro model '" + std::string(kKokoroRepo) + "' is not available.");
  EXPECT_EQ(missing["type"], "dependency_error");
  EXPECT_EQ(missing["retryable"], false);
}

TEST_F(PolyglotSpeechE2E, AnEngineWithoutThePhonemizerReportsTheMissingComponent) {
  kokoro_snapshot();
  // The engine binary beside a copy of its assets that lacks one component.
  const fs::path bin = home_.root() / "bin";
  fs::create_directories(bin);
  const fs::path real = fs::path(ONDARA_SIDECAR_BIN);
  fs::copy_file(real, bin / real.filename());
  fs::copy(real.parent_path() / "assets", bin / "assets", fs::copy_options::recursive);
  // The component is deleted from the copy in the temporary home; the assets beside the real
  // binary stay whole for the other tests.
  fs::remove_all(bin / "assets" / "site-packages" / "phonemizer");
  test::Environment environment = home_.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = model_cache().string();
  // Does the work of start_engine() for the copied binary. It replaces the fixture's engine_ and
  // port_, so error() and client() reach the copy, and hands the health result back for the caller
  // to assert.
  const auto start_copy = [&](const std::string& output) {
    engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file(output),
                                                    (bin / real.filename()).string());
    const testing::AssertionResult healthy = engine_->wait_healthy();
    port_ = engine_->port();
    return healthy;
  };
  const auto kokoro_readiness = [this] {
    const ordered_json models = body_object(client().get("/v1/models"));
    for (const auto& entry : models.value("data", ordered_json::array())) {
      if (entry.value("id", "") == "kokoro") return entry["runtime_readiness"];
    }
    // A null value, which the is_object() check below turns into a readable failure when the list
    // has no kokoro entry.
    return ordered_json();
  };
  ASSERT_TRUE(start_copy("engine"));
  const ordered_json failure = error({{"model", "kokoro"}}, 503);
  EXPECT_EQ(failure["code"], "kokoro_runtime_dependency_missing");
  EXPECT_EQ(failure["message"], "Kokoro generation requires the Python package 'phonemizer'.");
  EXPECT_EQ(failure["type"], "dependency_error");
  EXPECT_EQ(failure["retryable"], false);

  // The same lack must show in the model list. The snapshot is present in this run, so there has
  // to be exactly one issue.
  const ordered_json readiness = kokoro_readiness();
  ASSERT_TRUE(readiness.is_object()) << "no kokoro entry";
  EXPECT_EQ(readiness["status"], "runtime_dependency_missing") << readiness.dump();
  ASSERT_EQ(readiness["issues"].size(), 1u) << readiness.dump();
  const ordered_json& issue = readiness["issues"][0];
  // ordered_json keeps the keys in the order they arrived, so this comparison covers the order of
  // the fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : issue.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"code", "message", "suggestion", "requirement", "scope"}));
  EXPECT_EQ(issue["requirement"], "phonemizer");
  EXPECT_EQ(issue["scope"], "runtime");

  // With the model missing as well, its issue comes first and names the status.
  ASSERT_EQ(engine_->stop(), 0) << engine_->output();
  fs::remove_all(model_cache());
  ASSERT_TRUE(start_copy("engine-without-model"));
  const ordered_json both = kokoro_readiness();
  EXPECT_EQ(both["status"], "model_not_downloaded") << both.dump();
  EXPECT_EQ(both["ready"], false);
  ASSERT_EQ(both["issues"].size(), 2u) << both.dump();
  EXPECT_EQ(both["issues"][0]["code"], "model_not_downloaded");
  EXPECT_EQ(both["issues"][0]["requirement"], kKokoroRepo);
  EXPECT_EQ(both["issues"][1]["code"], "kokoro_runtime_dependency_missing");
  EXPECT_EQ(both["issues"][1]["requirement"], "phonemizer");
}

TEST_F(PolyglotSpeechE2E, MLXFamiliesMapLoadAndGenerationFailures) {
  // One failure as a client sees it. The error type has no column because it follows from the
  // status: server_error for 500, dependency_error for the 503 rows.
  struct Case {
    const char* model;
    int status;
    const char* code;
    bool retryable;
  };
  const auto expect = [&](const Case& c) {
    const ordered_json failure = error({{"model", c.model}}, c.status);
    EXPECT_EQ(failure["code"], c.code) << failure.dump();
    EXPECT_EQ(failure["retryable"], c.retryable) << c.code;
    EXPECT_EQ(failure["type"], c.status == 500 ? "server_error" : "dependency_error") << c.code;
  };
  // Each switch lives in one snapshot's configuration, so a single engine run shows a different
  // failure for each family.
  family_snapshots({{"silent_audio", true}}, {{"out_of_memory", true}});
  start_engine();
  expect({"voxcpm", 500, "generation_failed", true});
  expect({"omnivoice", 503, "insufficient_memory", false});
  // The code in the answer doesn't name the family, so the log has to.
  EXPECT_NE(engine_log().find("voxcpm MLX generation failed"), std::string::npos);
  // This is the model that just ran out of memory, yet the answer is 400: the cues are checked
  // before generation is tried.
  const ordered_json cues =
      error({{"model", "omnivoice"}, {"instructions", "sounds like a dragon"}}, 400);
  EXPECT_EQ(cues["code"], "omnivoice_cues_unsupported");
  EXPECT_EQ(engine_->stop(), 0);

  // Configured local folders: a broken snapshot and one that finds no Metal device.
  const fs::path broken = test::write_snapshot(home_.root() / "local", "local/vox-broken",
                                               {{"family", "voxcpm"}, {"sample_rate", -1}});
  const fs::path metal =
      test::write_snapshot(home_.root() / "local", "local/omni-metal",
                           {{"family", "omnivoice"}, {"metal_unavailable", true}});
  // The snapshots of the first run are still in the cache and would fail with other codes, so the
  // results below also show that a configured folder wins over the cache.
  start_engine(
      {{"ONDARA_VOXCPM_MODEL", broken.string()}, {"ONDARA_OMNIVOICE_MODEL", metal.string()}});
  expect({"voxcpm", 503, "model_load_failed", true});
  expect({"omnivoice", 503, "metal_unavailable", true});
  EXPECT_EQ(engine_->stop(), 0);

  // The engine loads with the strict option on: a weight that no parameter takes is refused.
  const fs::path unmatched = test::write_snapshot(
      home_.root() / "local", "local/omni-unmatched",
      {{"family", "omnivoice"}, {"unmatched_weights", {"decoder.extra.weight"}}});
  // With the cache gone and no folder set for it, voxcpm has no model at all, which a retry can't
  // change. omnivoice finds its folder and fails later, during the load, which counts as
  // retryable.
  fs::remove_all(model_cache());
  start_engine({{"ONDARA_OMNIVOICE_MODEL", unmatched.string()}});
  expect({"voxcpm", 503, "model_unavailable", false});
  expect({"omnivoice", 503, "model_load_failed", true});
}

TEST_F(PolyglotSpeechE2E, OmniVoiceSegmentsAreOneNativeBatchAndABadDescriptionFailsOnlyItsItem) {
  family_snapshots();
  start_engine();
  const auto submit = [&](ordered_json items) {
    const auto response = client().post(
        kSegmentsRoute, ordered_json({{"model", "omnivoice"}, {"items", items}}).dump());
    EXPECT_EQ(test::status_of(response), 202) << (response ? response->body : "");
    // 202 says only that the job was accepted, so the outcome has to be polled for.
    return wait_job(body_object(response).value("id", ""));
  };
  // An item without instructions and one with a valid cue still fit into one batch.
  const ordered_json native = submit(
      {{{"text", "The first line."}}, {{"text", "The second line."}, {"instructions", "female"}}});
  ASSERT_EQ(native["status"], "completed") << native.dump();
  EXPECT_EQ(native["result"]["execution_mode"], "native_segments");

  // An unknown cue makes the batch call fail as a whole, so the job falls back to one generation
  // per item. The job itself still completes, and the failure stays in the error of the second
  // item.
  const ordered_json serial = submit({{{"text", "A good line."}},
                                      {{"text", "A bad line."}, {"instructions", "a dragon"}},
                                      {{"text", "Another good line."}}});
  ASSERT_EQ(serial["status"], "completed") << serial.dump();
  EXPECT_EQ(serial["result"]["execution_mode"], "serial_fallback");
  std::vector<std::string> statuses;
  for (const auto& item : serial["result"]["items"]) statuses.push_back(item["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"completed", "failed", "completed"}));
  EXPECT_EQ(serial["result"]["items"][1]["error"]["code"], "omnivoice_cues_unsupported")
      << serial["result"]["items"][1].dump();
}

TEST_F(PolyglotSpeechE2E, JapaneseSpeaksThroughTheDictionaryExpandedOnceIntoTheCache) {
  kokoro_snapshot();
  start_engine();
  const ordered_json japanese = {{"model", "kokoro"},
                                 {"voice", "jf_alpha"},
                                 {"language", "ja"},
                                 {"input", "今日は良い天気です。"}};
  const std::string audio = wav(japanese);
  // At 24000 Hz, 2400 samples are a tenth of a second, so a header with hardly any sound behind it
  // doesn't pass.
  EXPECT_GT(test::wav_samples(audio).size(), 2400u);
  const fs::path root = home_.cache_dir() / "language-assets" / "unidic-lite";
  std::vector<fs::path> digests;
  for (const auto& entry : fs::directory_iterator(root)) {
    // Only folders count; plain files beside them are ignored.
    if (entry.is_directory()) digests.push_back(entry.path());
  }
  ASSERT_EQ(digests.size(), 1u) << "no expansion folder left behind";
  const fs::path folder = digests.front();
  // The folder is named by a 64-character digest, and the .complete marker inside must hold that
  // same name.
  EXPECT_EQ(folder.filename().string().size(), 64u);
  EXPECT_EQ(test::read_text(folder / ".complete"), folder.filename().string());
  for (const char* member : {"sys.dic", "matrix.bin", "char.bin", "unk.dic", "dicrc", "mecabrc"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / member)) << member;
  }
  // The inode number tells the same file from one written again with equal bytes, which comparing
  // contents couldn't. info starts zeroed, so a failed stat reads as 0.
  const auto inode = [&] {
    struct stat info {};
    ::stat((folder / "sys.dic").c_str(), &info);
    return info.st_ino;
  };
  const auto first = inode();
  EXPECT_EQ(engine_->stop(), 0);

  // A new process has nothing in memory, so an unchanged inode means that it used the folder on
  // disk without expanding the dictionary again.
  start_engine();
  wav(japanese);
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(engine_->stop(), 0);

  // A dictionary folder named by the environment that lacks a member.
  const fs::path partial = home_.root() / "partial-dictionary";
  fs::create_directories(partial);
  // unk.dic is the one left out of the six members checked above.
  for (const char* member : {"sys.dic", "matrix.bin", "char.bin", "dicrc", "mecabrc"}) {
    test::write_text(partial / member, "x");
  }
  // The spaces around the path must not make the setting count as unset. The earlier runs left a
  // complete dictionary in the cache, so falling back to it would speak instead of failing.
  start_engine({{"ONDARA_KANJI_LEXICON_DIR", "  " + partial.string() + " "}});
  const ordered_json failure = error(japanese, 503);
  EXPECT_EQ(failure["code"], "kanji_lexicon_unavailable");
  EXPECT_EQ(failure["message"],
            "The local Japanese pronunciation dictionary could not be prepared.");
  EXPECT_EQ(failure["type"], "dependency_error");
  EXPECT_EQ(failure["retryable"], false);
}

TEST_F(PolyglotSpeechE2E, StandInsOnAnEmptyCacheSpeakInEveryFamily) {
  // Runs to its end before the engine starts, because the engine is to find a filled cache; the
  // pitch pairs then need the same voices as with the fixture snapshots.
  ASSERT_EQ(test::run_stand_ins(home_, {{"ONDARA_MODEL_CACHE_ROOT", model_cache().string()}}), 0);
  start_engine();
  expect_pitch_pairs();
  const ordered_json models = body_object(client().get("/v1/models"));
  for (const auto& entry : models.value("data", ordered_json::array())) {
    if (entry.value("id", "") != "kokoro") continue;
    // Arrays compare in order, so the voices must come sorted by name, with "default" among them.
    EXPECT_EQ(entry["voices"], ordered_json({"af_heart", "am_adam", "bf_emma", "default",
                                             "jf_alpha", "zf_xiaobei"}));
    EXPECT_EQ(entry["runtime_readiness"]["status"], "ready") << entry.dump();
  }
}

}  // namespace
}  // namespace ondara::sidecar
