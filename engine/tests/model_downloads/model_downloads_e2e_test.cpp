// Model downloads on the real engine binary against a fake model hub on loopback: a download
// into an empty cache, cut, corrupted and failing transfers, pause, resume and cancel, the
// refusals, a killed engine, a full cache, and the cache clears.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/fake_hub.hpp"
#include "support/small_disk.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Runs the real engine process over HTTP against two fake hubs, one as the mirror and one as the
// official endpoint. Outcomes are read from job answers, files in the model cache, requests the
// hubs recorded and processes in /proc. SetUp gives the repository to the mirror; a test changes
// how the hub serves it, calls start(), creates a job and polls that job to its end. Tests that
// act on a running download set a stall first, wait until the hub reports it, act, and then
// release it.
constexpr const char* kRepo = test::kQwen3BaseRepo;
constexpr const char* kWeights = "model.safetensors";
// Served with its flag false, so its blob is expected under its git blob SHA-1; the weights have
// the flag true and are expected under their SHA-256. Its length also enters the removed bytes a
// clear reports.
const std::string kConfig = R"({"family": "qwen3_tts", "sample_rate": 24000})";

// The worker children of `parent` (by /proc).
std::vector<pid_t> worker_children(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo". Only names made of digits are
    // processes, and the std::stoi below relies on that.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last one: "812 (a) b) S 640" leaves " S 640", state S and parent 640. A process
    // that ended before the read leaves an empty line and is skipped.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    // A zombie keeps its /proc entry until its parent reaps it. Counting it would make a worker
    // that has already ended look alive to the tests that expect no child.
    if (ppid != parent || state == 'Z') continue;
    // Read by getline, which takes a process that ended meanwhile as no more arguments (a
    // stream buffer iterator would throw the failed read).
    std::ifstream cmdline(entry.path() / "cmdline");
    bool worker = false;
    // The arguments are separated by NUL bytes, so each getline takes one. The search stops at the
    // first that contains the flag, also when text is joined to it.
    for (std::string argument; !worker && std::getline(cmdline, argument, '\0');) {
      worker = argument.find("--worker") != std::string::npos;
    }
    if (worker) found.push_back(std::stoi(name));
  }
  return found;
}

// A zombie counts as gone: once its engine is killed, a child is reaped by some other process, at
// a time the test does not control. If the process ends between the open and the read, the line is
// empty and the answer is false, which wait_gone settles by asking again.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Waits (generously) until `pid` has ended.
bool wait_gone(pid_t pid) {
  return test::eventually([&] { return process_gone(pid); });
}

// Cache, home and hubs outlast the engine within a test, so a second start() is a restart on the
// same state, with partial files and stored jobs still in place.
class ModelDownloadsE2E : public test::SpeechEngineTest {
 protected:
  void SetUp() override {
    weights_ = std::string(300000, '\0');
    // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, the pattern repeats only after
    // 256 bytes, so a resumed part joined at a wrong offset differs in content or, for a shift by
    // a multiple of 256, in length.
    for (std::size_t i = 0; i < weights_.size(); ++i) weights_[i] = static_cast<char>(i * 7 + 3);
    test::FakeHubRepo repo;
    repo.sha = test::commit_of("first");
    repo.files["config.json"] = {kConfig, false};
    repo.files[kWeights] = {weights_, true};
    // Only the mirror gets the repository. The official hub has none until a test sets one, so a
    // download that completes elsewhere in these tests was served by the mirror.
    mirror_.set_repo(kRepo, repo);
  }

  // The limits keep failures quick: three attempts without a pause and one-second timeouts. The
  // 16384-byte chunk sets how finely a partial file grows, which the kill test waits on.
  void start(const test::Environment& extra = {}) {
    test::Environment environment = {{"ONDARA_MODEL_CACHE_ROOT", model_cache().string()},
                                     {"HF_ENDPOINT", mirror_.endpoint()},
                                     {"ONDARA_HF_OFFICIAL_ENDPOINT", official_.endpoint()},
                                     {"ONDARA_DOWNLOAD_CONNECT_RETRIES", "3"},
                                     {"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "0"},
                                     {"HF_HUB_ETAG_TIMEOUT", "1"},
                                     {"HF_HUB_DOWNLOAD_TIMEOUT", "1"},
                                     {"ONDARA_HF_DOWNLOAD_CHUNK_SIZE", "16384"}};
    // Applied last, so a test's value replaces a default of the same name.
    for (const auto& [name, value] : extra) environment[name] = value;
    start_engine(environment);
  }

  // The hub's folder name for a repository: "models--" and then the reference with its slash
  // written as "--". It is spelled out and not derived from kRepo, so the two must change
  // together.
  fs::path repo_dir() const {
    return model_cache() / "models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit";
  }
  // Uses the same commit that SetUp gives the repository. A test that serves another commit would
  // need another folder here.
  fs::path snapshot_dir() const { return repo_dir() / "snapshots" / test::commit_of("first"); }

  // A null body is sent as an empty one. No response gives a null answer, and a body that is not
  // JSON gives a discarded value instead of a parse exception, so the caller's status check can
  // still report what happened.
  std::pair<int, ordered_json> post(const std::string& path, const ordered_json& body = {}) {
    const auto response = client().post(path, body.is_null() ? "" : body.dump());
    return {test::status_of(response),
            response ? ordered_json::parse(response->body, nullptr, false) : ordered_json()};
  }
  // Names no model_ref, so the engine chooses the reference; under the default start() that is
  // kRepo.
  std::pair<int, ordered_json> create() {
    return post("/v1/jobs/models/download", {{"model", "qwen3-tts"}});
  }
  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    return response ? ordered_json::parse(response->body, nullptr, false) : ordered_json();
  }
  // "paused" is not an end, so waiting on a paused job runs into the time limit. That limit is
  // recorded as a non-fatal failure and the job is read once more, so the caller's own checks
  // still run and show its state.
  ordered_json wait_ended(const std::string& id) {
    ordered_json current;
    if (test::eventually([&] {
          current = job(id);
          const std::string status = current.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        })) {
      return current;
    }
    ADD_FAILURE() << "job " << id << " never ended: " << current.dump();
    return job(id);
  }
  // Whether `answer` says the job is not known (any longer).
  static bool gone(const ordered_json& answer) {
    // Neither find() nor contains() throws on a value that is not an object, so a null or
    // discarded answer counts as not gone rather than as an error.
    const auto error = answer.find("error");
    return !answer.contains("status") && error != answer.end() && error->is_object() &&
           error->value("code", "") == "job_not_found";
  }
  // Waits until the download's job has ended, or until it is gone: a start's maintenance removes
  // the jobs of finished downloads, so a job that ends during that start may be gone before it is
  // seen. Its end, or none once the job is gone.
  std::optional<ordered_json> wait_ended_or_removed(const std::string& id) {
    ordered_json current;
    if (test::eventually([&] {
          current = job(id);
          // value() throws on anything but an object. An engine that gave no usable answer is
          // simply asked again.
          if (!current.is_object()) return false;
          // Checked before the status: an answer for an unknown job has no status, and reading on
          // would poll it until the time limit.
          if (gone(current)) return true;
          const std::string status = current.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        })) {
      if (gone(current)) return std::nullopt;
      return current;
    }
    ADD_FAILURE() << "job " << id << " never ended: " << current.dump();
    return current;
  }
  std::string qwen_status() {
    const auto response = client().get("/v1/models");
    const ordered_json models = ordered_json::parse(response->body);
    for (const auto& model : models.at("data")) {
      if (model.at("id") == "qwen3-tts") return model.at("status");
    }
    // An empty string means the catalogue has no such entry, which differs from every status the
    // tests expect.
    return "";
  }
  std::vector<fs::path> partials() const {
    std::vector<fs::path> found;
    // The error_code forms keep this from throwing when the blobs folder does not exist yet, or
    // when it changes while the engine writes to it. A missing folder gives an empty list.
    std::error_code error;
    for (fs::directory_iterator it(repo_dir() / "blobs", error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() == ".incomplete") found.push_back(it->path());
    }
    return found;
  }

  // The CDN requests that resumed a transfer (a Range that does not start at 0).
  int resumed_transfers(const test::FakeHub& hub) const {
    int found = 0;
    for (const auto& request : hub.requests()) {
      const auto range = request.headers.find("Range");
      if (request.path.find("/cdn/") != std::string::npos && range != request.headers.end() &&
          range->second.rfind("bytes=", 0) == 0 && range->second != "bytes=0-") {
        ++found;
      }
    }
    return found;
  }

  std::string weights_;
  // Requests add up over a whole test, across jobs and engine restarts. Checks on one phase
  // therefore compare with a count taken before it.
  test::FakeHub mirror_;
  test::FakeHub official_;
};

TEST_F(ModelDownloadsE2E, AnEmptyCacheGetsTheWholeRepositoryAndTheModelSpeaks) {
  start();
  // The same request succeeds further down without a restart in between, so it is the download
  // alone that makes the model usable.
  EXPECT_EQ(
      test::status_of(client().post("/v1/audio/speech", ordered_json{{"input", "Hello."}}.dump())),
      503);
  const auto [status, created] = create();
  ASSERT_EQ(status, 202) << created.dump();
  EXPECT_EQ(created.at("status"), "processing");
  EXPECT_EQ(created.at("progress"), 0.0);
  EXPECT_EQ(created.at("task"), "models.download");
  EXPECT_EQ(created.at("download").at("model_ref"), kRepo);

  const ordered_json done = wait_ended(created.at("id"));
  ASSERT_EQ(done.at("status"), "completed") << done.dump();
  EXPECT_EQ(done.at("progress"), 100.0);
  EXPECT_EQ(done.at("result").at("model_ref"), kRepo);
  EXPECT_EQ(done.at("result").at("path"), repo_dir().string());
  EXPECT_EQ(done.at("download").at("status"), "completed");

  // The hub's layout: blobs named by etag, relative links, refs/main, no mark.
  const std::string weights_etag = test::sha256_hex_of(weights_);
  EXPECT_TRUE(fs::is_regular_file(repo_dir() / "blobs" / weights_etag));
  EXPECT_TRUE(fs::is_regular_file(repo_dir() / "blobs" / test::git_blob_sha1_of(kConfig)));
  // read_symlink gives the link's own text, not what it leads to. From snapshots/<commit>/ two
  // steps up reach the repository folder, so the link stays valid if that folder is moved as a
  // whole.
  EXPECT_EQ(fs::read_symlink(snapshot_dir() / kWeights), fs::path("../../blobs") / weights_etag);
  EXPECT_EQ(test::read_text(repo_dir() / "refs" / "main"), test::commit_of("first"));
  EXPECT_FALSE(fs::exists(snapshot_dir() / ".ondara-incomplete"));
  EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
  EXPECT_EQ(test::read_text(snapshot_dir() / "config.json"), kConfig);
  EXPECT_TRUE(partials().empty());

  EXPECT_EQ(qwen_status(), "available");
  const auto speech = client().post("/v1/audio/speech", ordered_json{{"input", "Hello."}}.dump());
  ASSERT_EQ(test::status_of(speech), 200) << (speech ? speech->body.substr(0, 300) : "");
  // A WAV file starts with these four bytes, so the body is audio and not an error in JSON.
  EXPECT_EQ(speech->body.substr(0, 4), "RIFF");

  // Another task's job is no download job.
  const auto speech_job =
      client().post("/v1/jobs/audio/speech", ordered_json{{"input", "Hello."}}.dump());
  ASSERT_EQ(test::status_of(speech_job), 202) << (speech_job ? speech_job->body : "");
  const std::string speech_id = ordered_json::parse(speech_job->body).at("id");
  for (const char* operation : {"pause", "resume", "cancel"}) {
    const auto [refused_status, refused] =
        post("/v1/jobs/models/download/" + speech_id + "/" + operation);
    EXPECT_EQ(refused_status, 404) << operation;
    EXPECT_EQ(refused["error"].value("code", ""), "job_not_found") << operation;
  }

  // Everything is cached: a second download asks for no file.
  const int fetched = mirror_.count("GET", "/resolve/") + mirror_.count("HEAD", "/resolve/");
  const auto [again_status, again] = create();
  ASSERT_EQ(again_status, 202);
  // The first job has ended, so a new one is made. While a download is still running, a create is
  // answered with the running job's id instead.
  EXPECT_NE(again.at("id"), created.at("id"));
  EXPECT_EQ(wait_ended(again.at("id")).at("status"), "completed");
  // Only the file requests are compared. Asking the hub for the repository's listing again is
  // allowed.
  EXPECT_EQ(mirror_.count("GET", "/resolve/") + mirror_.count("HEAD", "/resolve/"), fetched);
}

// The catalogue carries a download on the entries whose variants name its reference, and
// follows it from absent to completed. An entry configured to that reference without a variant
// of it gets neither download nor downloads.
TEST_F(ModelDownloadsE2E, TheCatalogueShowsADownloadOnTheEntriesOfItsReferenceOnly) {
  start({{"ONDARA_QWEN3_TTS_CUSTOM_VOICE_MODEL", kRepo}});
  const auto catalogue = [&] {
    const auto response = client().get("/v1/models");
    EXPECT_EQ(test::status_of(response), 200);
    return response ? ordered_json::parse(response->body).at("data") : ordered_json::array();
  };
  const auto names_repo = [](const ordered_json& model) {
    for (const auto& variant : model.value("variants", ordered_json::array())) {
      if (variant.value("model_ref", "") == kRepo) return true;
    }
    return false;
  };
  // Before a download was ever created, no entry carries the key, so what is found later comes
  // from the job below.
  for (const auto& model : catalogue()) {
    EXPECT_FALSE(model.contains("downloads")) << model.at("id");
  }

  const auto [status, created] = create();
  ASSERT_EQ(status, 202) << created.dump();
  ASSERT_EQ(wait_ended(created.at("id")).at("status"), "completed");

  bool seen = false;
  // Must end up true: it shows that an entry really was configured to kRepo without a variant of
  // it. Otherwise the checks for missing keys could pass without having met that case.
  bool configured_elsewhere = false;
  for (const auto& model : catalogue()) {
    if (!names_repo(model)) {
      if (model.at("active_variant") == kRepo) configured_elsewhere = true;
      EXPECT_FALSE(model.contains("downloads")) << model.at("id");
      EXPECT_FALSE(model.contains("download")) << model.at("id");
      continue;
    }
    seen = true;
    ASSERT_TRUE(model.contains("downloads")) << model.at("id");
    ASSERT_EQ(model.at("downloads").size(), 1u) << model.at("id");
    EXPECT_EQ(model.at("downloads")[0].at("model_ref"), kRepo);
    EXPECT_EQ(model.at("downloads")[0].at("status"), "completed");
    if (model.at("id") == "qwen3-tts") {
      EXPECT_EQ(model.at("download").at("status"), "completed");
    }
    for (const auto& variant : model.at("variants")) {
      // Comparing the two truth values checks both directions: the variant of kRepo must carry the
      // download, and the others must not.
      EXPECT_EQ(variant.contains("download"), variant.at("model_ref") == kRepo) << variant;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(configured_elsewhere);
}

TEST_F(ModelDownloadsE2E, ADownloadOfAVariantThatIsNotActiveShowsOnThatVariantOnly) {
  // Makes the 4-bit variant the active one, so the kRepo download has to be asked for by its
  // model_ref.
  start({{"ONDARA_QWEN3_TTS_MODEL", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-4bit"}});
  const auto [status, created] =
      post("/v1/jobs/models/download", {{"model", "qwen3-tts"}, {"model_ref", kRepo}});
  ASSERT_EQ(status, 202) << created.dump();
  ASSERT_EQ(wait_ended(created.at("id")).at("status"), "completed");
  const auto response = client().get("/v1/models");
  ASSERT_EQ(test::status_of(response), 200);
  const ordered_json list = ordered_json::parse(response->body);
  ordered_json speech;
  for (const auto& model : list.at("data")) {
    if (model.at("id") == "qwen3-tts") speech = model;
  }
  ASSERT_TRUE(speech.is_object());
  EXPECT_EQ(speech.at("active_variant"), "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-4bit");
  // "download" speaks for the active variant, "downloads" for the entry's variants together. With
  // the 4-bit variant active, the kRepo job appears in the second and not in the first.
  EXPECT_FALSE(speech.contains("download")) << speech.dump();
  ASSERT_EQ(speech.at("downloads").size(), 1u);
  EXPECT_EQ(speech.at("downloads")[0].at("model_ref"), kRepo);
  for (const auto& variant : speech.at("variants")) {
    EXPECT_EQ(variant.contains("download"), variant.at("model_ref") == kRepo) << variant;
  }
}

TEST_F(ModelDownloadsE2E, ACutTransferKeepsItsPartAndTheNextRunResumesByRange) {
  // The hub ends the transfer after 100000 of the 300000 bytes. That is six full chunks (98304
  // bytes) and 1696 more, so the part must also keep the unfinished chunk for the resume to start
  // at 100000.
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.cut_after = 100000; });
  start();
  const ordered_json failed = wait_ended(create().second.at("id"));
  ASSERT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("error").at("code"), "model_download_failed");
  EXPECT_EQ(partials().size(), 1u);
  EXPECT_EQ(qwen_status(), "not_downloaded");

  // Lifted before the second job, which has to receive the rest of the file.
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.cut_after.reset(); });
  const ordered_json done = wait_ended(create().second.at("id"));
  ASSERT_EQ(done.at("status"), "completed") << done.dump();
  bool ranged = false;
  for (const auto& request : mirror_.requests()) {
    if (request.path.find("/cdn/") != std::string::npos && request.headers.count("Range")) {
      // Each ranged transfer overwrites the result, so the last one decides. It must ask for the
      // byte right after the kept part.
      ranged = request.headers.at("Range") == "bytes=100000-";
    }
  }
  EXPECT_TRUE(ranged);
  EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
}

TEST_F(ModelDownloadsE2E, AFullModelCacheFailsTheDownloadLeavingNoBlobUntilSpaceIsFreed) {
  // The disk has 1048576 bytes, enough for the 300000 of weights, so the failure comes from the
  // fill and the same disk can finish the download once space is freed. It is mounted before
  // start(), so the engine works on it from the outset.
  const auto disk = test::SmallDisk::mount(model_cache(), 1024 * 1024);
  ASSERT_TRUE(disk);
  ASSERT_NO_FATAL_FAILURE(disk->fill(64 * 1024));
  start();
  const auto [status, created] = create();
  ASSERT_EQ(status, 202) << created.dump();
  const ordered_json failed = wait_ended(created.at("id"));
  EXPECT_EQ(failed.at("status"), "failed") << failed.dump();
  EXPECT_EQ(failed.at("error").at("code"), "model_download_failed") << failed.dump();
  EXPECT_EQ(failed.at("error").at("message"), "Could not download '" + std::string(kRepo) + "'.")
      << failed.dump();
  EXPECT_EQ(failed.at("error").at("suggestion"),
            "Check network access, Hugging Face cache permissions, and available disk space.")
      << failed.dump();
  EXPECT_FALSE(fs::exists(repo_dir() / "blobs" / test::sha256_hex_of(weights_)));
  // exists() on the plain path follows a link and would call a dangling one absent. symlink_status
  // looks at the link itself, so a link left without its blob is found too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot_dir() / kWeights)));
  EXPECT_EQ(qwen_status(), "not_downloaded");
  EXPECT_EQ(test::status_of(client().get("/health")), 200);

  disk->free_space();
  const auto [again_status, again] = create();
  ASSERT_EQ(again_status, 202) << again.dump();
  EXPECT_EQ(wait_ended(again.at("id")).at("status"), "completed");
  EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
  // Stopped while its cache is still mounted.
  EXPECT_EQ(engine_->stop(), 0) << engine_->output();
}

TEST_F(ModelDownloadsE2E, WrongBytesLeaveNoBlobAndNoLink) {
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.wrong_bytes = true; });
  start();
  const ordered_json failed = wait_ended(create().second.at("id"));
  ASSERT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("error").at("code"), "model_download_failed");
  EXPECT_FALSE(fs::exists(repo_dir() / "blobs" / test::sha256_hex_of(weights_)));
  // Unlike a cut transfer, one with wrong bytes must not keep its part: a later run would continue
  // from the bad bytes and fail its hash again.
  EXPECT_TRUE(partials().empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot_dir() / kWeights)));
  EXPECT_EQ(qwen_status(), "not_downloaded");
}

TEST_F(ModelDownloadsE2E, ABadCommitOrAHostileNameFailsTheDownloadAndWritesNothing) {
  start();
  const std::vector<std::pair<std::string, std::string>> listings = {
      {"bad sha", R"({"sha": "not-a-commit", "siblings": [{"rfilename": "config.json"}]})"},
      {"hostile name", R"({"sha": ")" + test::commit_of("first") +
                           R"(", "siblings": [{"rfilename": "../../../escape.json"}]})"}};
  for (const auto& [name, body] : listings) {
    SCOPED_TRACE(name);
    mirror_.change_repo(kRepo,
                        [&body = body](test::FakeHubRepo& repo) { repo.listing_body = body; });
    const ordered_json failed = wait_ended(create().second.at("id"));
    EXPECT_EQ(failed.at("status"), "failed");
    EXPECT_EQ(failed.at("error").at("code"), "model_download_failed");
    // The refusal has to come before any folder is made, not only before the file is written.
    EXPECT_FALSE(fs::exists(repo_dir()));
    EXPECT_FALSE(fs::exists(model_cache().parent_path() / "escape.json"));
    // The counts run over both passes, so zero means that neither listing led to a request for a
    // file.
    EXPECT_EQ(mirror_.count("HEAD", "/resolve/") + mirror_.count("GET", "/resolve/"), 0);
  }
}

TEST_F(ModelDownloadsE2E, AMirrorAnswering404OrNothingHandsTheDownloadToTheOfficialHub) {
  test::FakeHubRepo repo;
  repo.sha = test::commit_of("first");
  repo.files["config.json"] = {kConfig, false};
  repo.files[kWeights] = {weights_, true};
  official_.set_repo(kRepo, repo);
  start();
  // A 404 is an answer, so the mirror's listing is asked for once. Silence is retried, giving
  // three requests that each run into the one-second timeout; together they are the 1 + 3 expected
  // below.
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent mirror" : "mirror answering 404");
    mirror_.change_repo(kRepo, [silent](test::FakeHubRepo& mirror) {
      mirror.listing_status = silent ? 200 : 404;
      mirror.listing_silent = silent;
    });
    if (silent) {
      // The first pass left a complete cache, from which a new job would finish without asking any
      // hub for a file. Clearing it makes the second pass transfer again.
      ASSERT_EQ(post("/v1/models/download/cache/clear", {{"model_ref", kRepo}}).first, 200);
    }
    // Taken in each pass, because the official hub's transfers from the first pass would otherwise
    // satisfy the check in the second.
    const int official_transfers = official_.count("GET", "/cdn/");
    const ordered_json done = wait_ended(create().second.at("id"));
    ASSERT_EQ(done.at("status"), "completed") << done.dump();
    EXPECT_EQ(mirror_.count("GET", "/resolve/"), 0);
    EXPECT_GT(official_.count("GET", "/cdn/"), official_transfers);
    EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
  }
  // One failed plan per mirror run, each after its three attempts.
  EXPECT_EQ(mirror_.count("GET", "/api/models/"), 1 + 3);
  const std::string log = engine_log();
  std::size_t failures = 0;
  // Each search starts one character after the last hit, so every occurrence in the log is counted
  // once and the loop ends at npos.
  for (auto at = log.find("model_download.plan_failed"); at != std::string::npos;
       at = log.find("model_download.plan_failed", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 2u);
  EXPECT_NE(log.find("timed out"), std::string::npos);
}

TEST_F(ModelDownloadsE2E, PauseKeepsThePartResumeFinishesByRangeAndCancelCleansUp) {
  // Holds the transfer after 65536 bytes, four chunks of 16384. The job cannot finish while the
  // test looks at it, so the checks do not depend on timing.
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
  start();
  const std::string id = create().second.at("id");
  ASSERT_TRUE(mirror_.wait_for_stall());
  ASSERT_EQ(worker_children(engine_->pid()).size(), 1u);

  // Ten creates at once while it runs: the same job, no second child.
  std::vector<std::future<std::pair<int, ordered_json>>> creates;
  for (int i = 0; i < 10; ++i)
    creates.push_back(std::async(std::launch::async, [this] { return create(); }));
  for (auto& result : creates) {
    const auto [status, body] = result.get();
    EXPECT_EQ(status, 202);
    EXPECT_EQ(body.value("id", ""), id);
  }
  EXPECT_EQ(worker_children(engine_->pid()).size(), 1u);

  const auto [paused_status, paused] = post("/v1/jobs/models/download/" + id + "/pause");
  ASSERT_EQ(paused_status, 200) << paused.dump();
  EXPECT_EQ(paused.at("status"), "paused");
  EXPECT_EQ(job(id).at("status"), "paused");
  // Checked without waiting: the pause may only answer once the child has ended. Otherwise a quick
  // resume could put a second child on the same partial file.
  EXPECT_TRUE(worker_children(engine_->pid()).empty());
  EXPECT_EQ(partials().size(), 1u);

  // Comes before the resume, whose transfer has to run to the end.
  mirror_.release_stalls();
  const auto [resumed_status, resumed] = post("/v1/jobs/models/download/" + id + "/resume");
  ASSERT_EQ(resumed_status, 200) << resumed.dump();
  EXPECT_EQ(resumed.at("status"), "processing");
  ASSERT_EQ(wait_ended(id).at("status"), "completed");
  int ranged = 0;
  for (const auto& request : mirror_.requests()) {
    if (request.path.find("/cdn/") != std::string::npos && request.headers.count("Range")) ++ranged;
  }
  // The first transfer sends no Range header and the resumed one does, so exactly one is expected.
  // Two would mean another restart of the transfer, none a download from the start.
  EXPECT_EQ(ranged, 1);
  EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
}

TEST_F(ModelDownloadsE2E, CancelByEitherRouteLeavesNoChildAndNoPart) {
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
  start();
  // The stall stays in place for both passes. The second create starts afresh after the cancel and
  // must reach the stall again, so each route meets a running child.
  for (const std::string route : {"/v1/jobs/models/download/{}/cancel", "/v1/jobs/{}/cancel"}) {
    SCOPED_TRACE(route);
    const std::string id = create().second.at("id");
    ASSERT_TRUE(mirror_.wait_for_stall());
    std::string path = route;
    path.replace(path.find("{}"), 2, id);
    const auto [status, body] = post(path);
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(job(id).at("status"), "canceled");
    EXPECT_TRUE(worker_children(engine_->pid()).empty());
    // Here cancel differs from pause: both end the child, but only pause leaves the partial file
    // for a resume.
    EXPECT_TRUE(partials().empty());
    EXPECT_EQ(qwen_status(), "not_downloaded");
    // Refusals on the ended job.
    EXPECT_EQ(post("/v1/jobs/models/download/" + id + "/pause").second.at("error").at("code"),
              "download_not_active");
  }
}

TEST_F(ModelDownloadsE2E, EveryRefusalHasItsCode) {
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
  start();
  // The cases need a download that is really running: resuming it and clearing its cache are
  // refused only because it is active.
  const std::string id = create().second.at("id");
  ASSERT_TRUE(mirror_.wait_for_stall());
  struct Case {
    std::string path;
    ordered_json body;
    int status;
    std::string code;
  };
  // A null body is sent as an empty one. A value of the wrong type gives 422, while a string that
  // is no valid reference gives 400; " a/b" is refused and not trimmed into shape.
  const std::vector<Case> cases = {
      {"/v1/jobs/models/download/nope/pause", nullptr, 404, "job_not_found"},
      {"/v1/jobs/models/download/" + id + "/resume", nullptr, 409, "download_not_resumable"},
      {"/v1/jobs/models/download", {{"model", "nope"}}, 404, "model_unavailable"},
      {"/v1/jobs/models/download", {{"model", 7}}, 422, "invalid_request"},
      {"/v1/jobs/models/download",
       {{"model", "qwen3-tts"}, {"model_ref", "mlx-community/whisper-large-v3-turbo"}},
       400,
       "model_variant_unavailable"},
      {"/v1/models/download/cache/clear", {{"model_ref", "  "}}, 400, "invalid_request"},
      {"/v1/models/download/cache/clear", {{"model_ref", "../x"}}, 400, "invalid_request"},
      {"/v1/models/download/cache/clear", {{"model_ref", "a/b/c"}}, 400, "invalid_request"},
      {"/v1/models/download/cache/clear", {{"model_ref", " a/b"}}, 400, "invalid_request"},
      {"/v1/models/download/cache/clear", {{"model_ref", kRepo}}, 409, "download_active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    const auto [status, body] = post(c.path, c.body);
    EXPECT_EQ(status, c.status) << body.dump();
    EXPECT_EQ(body["error"].value("code", ""), c.code);
  }
  // Unicode blanks are blank too: the route refuses them before the manager sees them.
  for (const char* blank : {"  ", "\u3000", "\u00a0\t"}) {
    const auto [status, body] = post("/v1/models/download/cache/clear", {{"model_ref", blank}});
    EXPECT_EQ(status, 400);
    // The code invalid_request is shared with malformed references, so only the message shows that
    // the blank check gave the answer.
    EXPECT_EQ(body["error"].value("message", ""), "Model ref is required.") << blank;
  }
  // Paused after the cases, which need the job running. The second pause then meets a paused job
  // and gets its own code.
  ASSERT_EQ(post("/v1/jobs/models/download/" + id + "/pause").first, 200);
  EXPECT_EQ(post("/v1/jobs/models/download/" + id + "/pause").second["error"].value("code", ""),
            "download_not_pausable");
  mirror_.release_stalls();
}

// Every writing route of the download and runtime-install jobs records its capability and inputs,
// refused requests too; a ref is recorded as sent. (The install list is a read, which the audit log
// does not keep; the unit tests look at its context.)
TEST_F(ModelDownloadsE2E, EveryRouteRecordsItsCapabilityAndInputs) {
  start();
  struct Case {
    std::string path;
    ordered_json body;
    std::string capability;
    ordered_json summary;
  };
  const std::string jobs = "/v1/jobs/models/download";
  const std::vector<Case> cases = {
      {jobs,
       {{"model", "nope"}, {"model_ref", "x/y"}},
       "models.download",
       {{"model", "nope"}, {"model_ref", "x/y"}}},
      {jobs, {{"model", "nope"}}, "models.download", {{"model", "nope"}, {"model_ref", nullptr}}},
      {jobs + "/job-x/pause", nullptr, "models.download.pause", {{"job_id", "job-x"}}},
      {jobs + "/job-x/resume", nullptr, "models.download.resume", {{"job_id", "job-x"}}},
      {jobs + "/job-x/cancel", nullptr, "models.download.cancel", {{"job_id", "job-x"}}},
      {"/v1/models/download/cache/clear",
       {{"model_ref", " a/b"}},
       "models.download.cache.clear",
       {{"model_ref", " a/b"}}},
      {"/v1/models/download/completed/clear", nullptr, "models.download.completed.clear",
       ordered_json::object()},
      {"/v1/jobs/runtime/install",
       {{"capability_id", "nope"}},
       "runtime.install",
       {{"capability_id", "nope"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Only an answer is required here. The status is left aside, since it is the audit entry that
    // is judged.
    ASSERT_TRUE(client().post(c.path, c.body.is_null() ? "" : c.body.dump(), "application/json"));
  }
  auto connection = sqlite::Connection::open(home_.database_file());
  // The requests are sent one after another, so the start time puts the rows in the order of the
  // cases. rowid settles equal times, and the loop below can match them by index.
  const std::string query =
      "SELECT path, capability_id, input_summary_json FROM request_audit_logs WHERE "
      "path LIKE '/v1/jobs/models/download%' OR path LIKE '/v1/models/download/%' OR "
      "path = '/v1/jobs/runtime/install' ORDER BY started_at, rowid";
  std::vector<sqlite::Row> rows;
  // The entry may be written after the answer was sent, so the rows are polled for. More rows than
  // cases also end the wait and then fail the exact count below.
  EXPECT_TRUE(test::eventually([&] {
    rows = connection.execute(query).fetchall();
    return rows.size() >= cases.size();
  }));
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(rows[i].text(0), cases[i].path);
    EXPECT_EQ(rows[i].optional_text(1), cases[i].capability);
    EXPECT_EQ(ordered_json::parse(rows[i].optional_text(2).value_or("null")), cases[i].summary);
  }
}

TEST_F(ModelDownloadsE2E, AKilledOrStoppedEngineTakesItsChildAlongAndTheNextStartResumesByRange) {
  start();
  // SIGKILL cannot be caught, so in the first pass the engine has no chance to stop its child, yet
  // the child must still end. SIGTERM lets the engine shut down itself.
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
    // The first pass clears an empty cache, which is also answered with 200. The second needs it,
    // as the first leaves the weights complete and nothing would be transferred.
    ASSERT_EQ(post("/v1/models/download/cache/clear", {{"model_ref", kRepo}}).first, 200);
    mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
    const int resumed_before = resumed_transfers(mirror_);
    const std::string id = create().second.at("id");
    ASSERT_TRUE(mirror_.wait_for_stall());
    // The stall is the hub's side: the kill waits until the child has written a chunk of what it
    // received, or the next start would have nothing to resume from.
    ASSERT_TRUE(test::eventually([&] {
      const std::vector<fs::path> found = partials();
      std::error_code error;
      // One chunk of 16384 bytes is enough to resume from. On failure file_size returns the
      // largest value, which would pass the comparison, so the error is checked after it.
      return found.size() == 1 && fs::file_size(found.front(), error) >= 16384 && !error;
    }));
    // Noted before the stop: afterwards the child no longer has the engine as its parent, and
    // worker_children could not find it.
    const std::vector<pid_t> children = worker_children(engine_->pid());
    ASSERT_EQ(children.size(), 1u);
    engine_->stop(signal);
    EXPECT_TRUE(wait_gone(children.front()));
    EXPECT_EQ(partials().size(), 1u);

    mirror_.release_stalls();
    // No resume is requested. The start itself must take up the job that was running when the
    // engine ended.
    start();
    // The resumed job either ends after that start's maintenance, or ends first and is removed
    // by it; the model's own state tells the outcome then.
    const std::optional<ordered_json> done = wait_ended_or_removed(id);
    if (done) {
      EXPECT_EQ(done->at("status"), "completed") << done->dump();
    }
    EXPECT_EQ(qwen_status(), "available");
    // Exactly one more ranged transfer in this pass, so the kept part was used and not thrown
    // away.
    EXPECT_EQ(resumed_transfers(mirror_), resumed_before + 1);
    EXPECT_EQ(test::read_text(snapshot_dir() / kWeights), weights_);
  }
}

TEST_F(ModelDownloadsE2E, AChildThatDiesWithoutAFinalLineFailsItsJob) {
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
  start();
  const std::string id = create().second.at("id");
  ASSERT_TRUE(mirror_.wait_for_stall());
  const std::vector<pid_t> children = worker_children(engine_->pid());
  ASSERT_EQ(children.size(), 1u);
  // Only the child is killed and the engine lives on. It has to notice the end by itself, since
  // the child could not report anything.
  ASSERT_EQ(::kill(children.front(), SIGKILL), 0);
  const ordered_json failed = wait_ended(id);
  EXPECT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("error").at("code"), "model_download_failed");
  EXPECT_EQ(failed.at("download").at("status"), "failed");
  EXPECT_EQ(qwen_status(), "not_downloaded");
  mirror_.release_stalls();
  EXPECT_EQ(test::status_of(client().get("/health")), 200);
}

TEST_F(ModelDownloadsE2E, APausedJobStaysPausedAcrossARestart) {
  mirror_.change_file(kRepo, kWeights, [](test::FakeHubFile& file) { file.stall_at = 65536; });
  start();
  const std::string id = create().second.at("id");
  ASSERT_TRUE(mirror_.wait_for_stall());
  // A running download is taken up again by the next start. This pause is what must prevent that,
  // so it has to survive in the engine's stored state.
  ASSERT_EQ(post("/v1/jobs/models/download/" + id + "/pause").first, 200);
  engine_->stop(SIGTERM);
  mirror_.release_stalls();
  start();
  EXPECT_EQ(job(id).at("status"), "paused");
  EXPECT_TRUE(worker_children(engine_->pid()).empty());
}

TEST_F(ModelDownloadsE2E, AClearRemovesTheRepositoryAndTellsItsBytes) {
  start();
  ASSERT_EQ(wait_ended(create().second.at("id")).at("status"), "completed");
  const auto [status, body] = post("/v1/models/download/cache/clear", {{"model_ref", kRepo}});
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body.at("removed"), true);
  // The blobs count once: 300000 bytes of weights and 45 of configuration, plus the commit id in
  // refs/main. The snapshot's links add nothing.
  EXPECT_EQ(body.at("removed_bytes"), static_cast<std::int64_t>(weights_.size() + kConfig.size() +
                                                                test::commit_of("first").size()));
  EXPECT_FALSE(fs::exists(repo_dir()));
  EXPECT_EQ(qwen_status(), "not_downloaded");

  // A repository folder that is a link to elsewhere is not followed.
  const fs::path elsewhere = home_.root() / "elsewhere";
  test::write_text(elsewhere / "keep.bin", "keep");
  // The clear above removed the folder, so the link can take its place. Following it would delete
  // files outside the cache.
  fs::create_directory_symlink(elsewhere, repo_dir());
  const auto [linked_status, linked] =
      post("/v1/models/download/cache/clear", {{"model_ref", kRepo}});
  ASSERT_EQ(linked_status, 200) << linked.dump();
  EXPECT_EQ(linked.at("removed"), false);
  EXPECT_EQ(test::read_text(elsewhere / "keep.bin"), "keep");
  const auto [cleared_status, cleared] = post("/v1/models/download/completed/clear");
  EXPECT_EQ(cleared_status, 200);
  EXPECT_EQ(cleared.at("cleared_count"), 0);
}

// A file the engine cannot unlink, freed again however the test ends: immutable for root, in a
// folder without write permission for anyone else.
class StuckFile {
 public:
  // Root ignores permission bits, so the file is made immutable, which can fail where the
  // filesystem or the process's rights do not allow it. For other users, unlinking needs write
  // permission on the folder, not on the file, so that is taken away. set() tells whether it
  // worked.
  explicit StuckFile(fs::path path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      set_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    } else {
      std::error_code error;
      fs::permissions(path_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec, error);
      set_ = !error;
    }
  }
  ~StuckFile() { release(); }
  // A copy would lift the block when it went out of scope, while the original still counted on it.
  StuckFile(const StuckFile&) = delete;
  StuckFile& operator=(const StuckFile&) = delete;
  bool set() const { return set_; }
  void release() {
    // May be called more than once. The flag is cleared only if the block was really lifted, so
    // after a failed attempt the destructor tries again.
    if (!set_) return;
    if (::geteuid() == 0) {
      set_ = std::system(("chattr -i '" + path_.string() + "'").c_str()) != 0;
    } else {
      std::error_code error;
      fs::permissions(path_.parent_path(), fs::perms::owner_all, error);
      set_ = static_cast<bool>(error);
    }
  }
  // Changes only the path that release() will use, not the file. It is needed once the folder
  // around the file was renamed, and must come before release().
  void move_to(fs::path path) { path_ = std::move(path); }

 private:
  fs::path path_;
  bool set_ = false;
};

TEST_F(ModelDownloadsE2E, AClearThatCannotRemoveEverythingSaysSoAndTheNextStartSweeps) {
  start();
  ASSERT_EQ(wait_ended(create().second.at("id")).at("status"), "completed");
  const fs::path stuck = repo_dir() / "refs" / "main";
  ASSERT_TRUE(fs::exists(stuck));
  StuckFile immutable(stuck);
  if (!immutable.set()) GTEST_SKIP() << "the file cannot be made to stay here";

  const auto [status, body] = post("/v1/models/download/cache/clear", {{"model_ref", kRepo}});
  EXPECT_EQ(status, 500) << body.dump();
  EXPECT_EQ(body.at("error").at("code"), "cache_clear_failed");
  // The folder is gone from its place although the clear failed: it was renamed first, and what
  // could not be deleted stays under the new name. The model is therefore reported as not
  // downloaded at once, never as half there.
  EXPECT_FALSE(fs::exists(repo_dir()));
  EXPECT_EQ(qwen_status(), "not_downloaded");
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(model_cache())) {
    if (entry.path().filename().string().rfind(".removing-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The rename kept the tree below the folder, so the file has the same relative path there.
  immutable.move_to(aside.front() / "refs" / "main");
  // Freed before the restart, or the sweep would fail on the same file.
  immutable.release();

  engine_->stop(SIGTERM);
  start();
  // Polled, because the sweep may finish only after the engine has begun to answer.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(aside.front()); }));
}

}  // namespace
}  // namespace ondara::sidecar
