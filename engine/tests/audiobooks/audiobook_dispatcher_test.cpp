// The audiobook run dispatcher with a scripted fragment producer and a test clock.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/audiobooks/execution.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/audiobook_clock.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;

// Gives each case its own run database and a clock that moves only when the case changes clock_. A
// case passes that number to ScopedRunsClock, so leases are dated by it, while the waits for
// results still run in real time.
class DispatcherTest : public ::testing::Test {
 protected:
  // Each case keeps its runs in a fresh folder of its own, so a repeated case meets no run, plan
  // or key of an earlier one.
  void SetUp() override {
    // Fragments are written under this process-wide home, not under folder_, so the cases share
    // one audio folder even though each has its own database.
    test::process_home();
    folder_.emplace();
    store_ = std::make_unique<persistence::StateStore>(folder_->root() / "runs.sqlite3");
  }
  // Goes from an empty database to a started run. The new project is at revision 1 and adding the
  // chapter raises it to 2, which is the revision the plan must name. The fixed key "key" can
  // serve every case because each database is fresh.
  Record start_book(AudiobookRuns& runs, const std::string& text) {
    const std::string id = runs.create_project("Book")["id"];
    runs.add_chapter(id, 1, "One", text);
    PlanRequest request;
    request.expected_revision = 2;
    request.snapshot = {{"identity", {{"voice", "default"}}}};
    return runs.start(runs.plan(id, request)["id"], "key");
  }
  // Declared before store_, so it is destroyed after it: the database is closed before its folder
  // object goes.
  std::optional<test::TempEngineHome> folder_;
  std::unique_ptr<persistence::StateStore> store_;
  // Atomic because the dispatcher's threads read it through the clock seam while the test thread
  // may change it.
  std::atomic<double> clock_{1000.0};
};

// Builds a 44-byte header and two zero bytes per character of the text. "One." gives 8 data bytes,
// that is 4 mono 16-bit frames at 8000 Hz, and a RIFF size of 36 + 8 = 44.
std::string tiny_wav(const std::string& text) {
  std::string wav = "RIFF";
  const auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto le16 = [&](std::uint16_t v) {
    wav += static_cast<char>(v & 0xFF);
    wav += static_cast<char>(v >> 8);
  };
  const std::string data(text.size() * 2, '\0');
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's head make the 36.
  le32(36 + data.size());
  wav += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(1);
  le32(8000);
  // Bytes per second: 8000 frames of 2 bytes each.
  le32(16000);
  le16(2);
  le16(16);
  wav += "data";
  le32(data.size());
  return wav + data;
}

TEST_F(DispatcherTest, ARunOfThreeFragmentsCompletes) {
  // Declared before the runs and the dispatcher so that it outlives both; their last reading of
  // the clock still finds the seam in place.
  const test::ScopedRunsClock clock_seam([this] { return clock_.load(); });
  AudiobookRuns runs(*store_);
  // Blank lines split the text into fragments, so this one chapter gives the three items counted
  // below.
  const Record view = start_book(runs, "One.\n\nTwo.\n\nThree.");
  DispatcherOptions options;
  options.idle_seconds = 0.02;
  options.speak = [](const std::string&, const std::string& text) { return tiny_wav(text); };
  AudiobookDispatcher dispatcher(runs, nullptr, options);
  EXPECT_EQ(dispatcher.owner().substr(0, 7), "runner_");
  dispatcher.start();
  ASSERT_TRUE(test::eventually([&] { return runs.run(view["id"])["status"] == "completed"; }));
  // The worker is stopped before the final record is read, so nothing changes the run between the
  // checks.
  dispatcher.stop();
  const Record done = runs.run(view["id"]);
  EXPECT_EQ(done["progress"], 100.0);
  EXPECT_EQ(done["active"], 0);
  EXPECT_EQ(done["counts"]["completed"], 3);
  for (const auto& item : done["items"]) {
    const fs::path path = item["audio_path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), test::process_home().artifact_dir() / "audiobooks");
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_EQ(runs.delivery_preflight(done["project_id"], view["id"])["ready"], true);
}

// Real time drives the 20 ms heartbeat, the test clock dates the lease, and a condition variable
// holds the fragment open for as long as the case needs. The lease can therefore be outlived
// without a real 30 second wait.
TEST_F(DispatcherTest, TheLeaseIsKeptWhileAFragmentTakesLongerThanTheLease) {
  const test::ScopedRunsClock clock_seam([this] { return clock_.load(); });
  AudiobookRuns runs(*store_);
  const Record view = start_book(runs, "Slow.");
  std::mutex mutex;
  std::condition_variable changed;
  bool speaking = false;
  bool release = false;
  DispatcherOptions options;
  options.idle_seconds = 0.02;
  options.heartbeat_seconds = 0.02;
  // Reports that speaking began, then blocks until release is set. The wait gives up the mutex
  // while it sleeps, which lets the test thread take it to set the flag.
  options.speak = [&](const std::string&, const std::string& text) {
    std::unique_lock lock(mutex);
    speaking = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return tiny_wav(text);
  };
  AudiobookDispatcher dispatcher(runs, nullptr, options);
  dispatcher.start();
  {
    // The clock may move only after the claim exists. Moved earlier, it would date the claim
    // itself at 1045 and the lease would not have been outlived.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return speaking; }));
  }
  // The claim was made at 1000 and its lease ran to 1030; the clock now reads 1045.
  clock_ = clock_ + 45.0;  // past the 30 s lease of the claim
  // Reads the lease straight from the table over a new connection at each poll. The database holds
  // a single run, so no filter is needed, and a null expiry counts as 0, which fails the
  // comparison below.
  const auto expiry = [&] {
    auto scope = store_->_connect();
    const auto row =
        scope.connection().execute("SELECT lease_expires_at FROM audiobook_runs").fetchone();
    scope.close();
    return row->optional_real(0).value_or(0);
  };
  // Only a renewal dated by the moved clock can reach 1045 + 30 = 1075.
  ASSERT_TRUE(test::eventually([&] { return expiry() >= clock_.load() + 30.0; }));
  EXPECT_EQ(runs.recover_expired(), 0);
  {
    // The flag changes under the mutex, so the speaker cannot miss it between testing the
    // condition and going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(test::eventually([&] { return runs.run(view["id"])["status"] == "completed"; }));
  dispatcher.stop();
}

// The fragment is written and then cannot be read back for its digest: the item fails and
// nothing it wrote stays.
TEST_F(DispatcherTest, AFragmentThatCannotBeDescribedLeavesNoFile) {
  const test::ScopedRunsClock clock_seam([this] { return clock_.load(); });
  AudiobookRuns runs(*store_);
  const Record view = start_book(runs, "Lost.");
  const fs::path folder = test::process_home().artifact_dir() / "audiobooks";
  std::mutex mutex;
  std::vector<fs::path> published;
  // Swaps each published fragment for a link to a file that does not exist: the name is still
  // there but reading it fails. The old file is removed first because a link cannot be created
  // over an existing name. Files published to other folders are left alone.
  files::detail::set_published_hook([&](const fs::path& path) {
    if (path.parent_path() != folder) return;
    fs::remove(path);
    fs::create_symlink(folder / "missing.wav", path);
    std::lock_guard lock(mutex);
    published.push_back(path);
  });
  DispatcherOptions options;
  options.idle_seconds = 0.02;
  options.speak = [](const std::string&, const std::string& text) { return tiny_wav(text); };
  AudiobookDispatcher dispatcher(runs, nullptr, options);
  dispatcher.start();
  // Kept in a variable and asserted later, since a failed ASSERT returns at once and would skip
  // the stop and the reset of the hook.
  const bool failed = test::eventually([&] { return runs.run(view["id"])["status"] == "failed"; });
  dispatcher.stop();
  // The hook is global and refers to locals of this case, so it has to be cleared before they go.
  files::detail::set_published_hook({});
  ASSERT_TRUE(failed);
  std::lock_guard lock(mutex);
  // Without a published path the loop below would check nothing and pass.
  ASSERT_FALSE(published.empty());
  for (const fs::path& path : published) {
    std::error_code error;
    // symlink_status looks at the link itself. Following it would report "missing" for a dangling
    // link that was still in the folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << path;
  }
}

// A speech engine that answers every call with a short WAV and keeps the texts it was given.
class FakeAdapter : public adapters::TTSAdapter {
 public:
  FakeAdapter() : TTSAdapter("fake") {}
  // A request without reference audio is stored as an empty string, so both lists grow together
  // and share their indexes.
  adapters::TTSResult generate(const adapters::TTSRequest& request) override {
    texts.push_back(request.text);
    references.push_back(request.reference_audio_path.value_or(""));
    return {test::pcm_wav(2400, 24000, 1), "audio/wav", "wav"};
  }
  std::vector<std::string> texts;
  std::vector<std::string> references;
};

// Offers one model with two voices and ignores the configuration it is asked with. The adapter is
// shared with the caller, which can then see what was spoken. The members are filled by position,
// so their order must follow the struct.
speech_common::SpeechRouteDependencies fake_dependencies(std::shared_ptr<FakeAdapter> adapter) {
  auto adapters = std::make_shared<adapters::TTSAdapters>();
  (*adapters)["qwen3-tts"] = adapter;
  return {
      [] { return config::SidecarConfig{}; },
      [adapters](const app_providers::OptionalConfig&) {
        return std::shared_ptr<const adapters::TTSAdapters>(adapters);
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
        voices["qwen3-tts"] = {"default", "ryan"};
        return voices;
      },
      [](const app_providers::OptionalConfig&) { return service::ModelRefsByModel{}; },
      [](const std::string&, const progress::PumpOptions&) { return progress::PumpHandle{}; },
  };
}

TEST(SpeechExecutionTest, ASnapshotFreezesTheSettingsAndSpeaksFromThem) {
  test::process_home();
  auto adapter = std::make_shared<FakeAdapter>();
  const SpeechExecution execution(fake_dependencies(adapter));
  const Record snapshot = execution.snapshot({{"voice", "ryan"}, {"speed", 1.5}});
  const Record& identity = snapshot["identity"];
  // The request named two settings; the snapshot stores the full set, with the others filled in.
  EXPECT_EQ(identity.size(), 16u);
  EXPECT_EQ(identity["model"], "qwen3-tts");
  EXPECT_EQ(identity["voice"], "ryan");
  EXPECT_EQ(identity["speed"], 1.5);
  EXPECT_TRUE(identity["reference_audio_path"].is_null());
  EXPECT_TRUE(snapshot["voice_asset"].is_null());
  // A speed of 3 and a voice outside the two offered are both refused when the snapshot is taken,
  // before anything is spoken.
  for (const Record& bad : {Record{{"speed", 3}}, Record{{"voice", "nobody"}}}) {
    EXPECT_THROW(execution.snapshot(bad), OndaraError) << bad.dump();
  }
  const std::string wav = execution.speak(snapshot.dump(), "Spoken text.");
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  ASSERT_EQ(adapter->texts.size(), 1u);
  EXPECT_EQ(adapter->texts[0], "Spoken text.");
}

TEST(SpeechExecutionTest, AClonedVoiceSampleIsFrozenOnceAndSpokenFromTheCopy) {
  test::process_home();
  const fs::path sample = test::process_home().root() / "sample.wav";
  {
    // The inner block closes the stream, so the whole sample is on disk before the vault reads it.
    std::ofstream out(sample, std::ios::binary);
    out << test::pcm_wav(2400, 24000, 7);
  }
  const Record voice = voice_vault::create_cloned_voice_asset(
      {.display_name = "Ann", .reference_text = "Hello.", .reference_audio_path = sample.string()});
  auto adapter = std::make_shared<FakeAdapter>();
  const SpeechExecution execution(fake_dependencies(adapter));
  const Record snapshot = execution.snapshot({{"voice_asset_id", voice["id"]}});
  // In the identity this member holds the sample's digest, not a path. The path of the copy is
  // kept apart, in reference_audio_file.
  const std::string sha = snapshot["identity"]["reference_audio_path"];
  EXPECT_EQ(sha, file_sha256(sample));
  EXPECT_EQ(snapshot["identity"]["reference_text"], "Hello.");
  const fs::path frozen = test::process_home().state_dir() / "audiobook-inputs" / (sha + ".wav");
  EXPECT_EQ(snapshot["reference_audio_file"], frozen.string());
  ASSERT_TRUE(fs::exists(frozen));
  const auto written = fs::last_write_time(frozen);
  // The copy is named by its digest, so a second snapshot of the same voice arrives at the same
  // file and must leave it unwritten.
  execution.snapshot({{"voice_asset_id", voice["id"]}});
  EXPECT_EQ(fs::last_write_time(frozen), written);
  execution.speak(snapshot.dump(), "Cloned words.");
  ASSERT_EQ(adapter->references.size(), 1u);
  // The engine was given the frozen copy and not the sample's own path.
  EXPECT_EQ(adapter->references[0], frozen.string());
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
