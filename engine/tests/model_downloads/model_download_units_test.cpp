// The download child's pieces: failure classification, settings, endpoints, file patterns and
// names, the listing reader, the output lines with their emitter, the network retries, the
// dependency loop over two hubs, the child process alone and the manager's line reader.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_providers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/model_downloads/download_child.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/model_downloads/worker.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/models/hub_client_network.hpp"
#include "ondara_sidecar/routes/model_fetch_routes.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/fake_hub.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::model_downloads {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

TEST(DownloadFailurePayload, ClassifiesByPhrase) {
  // The order of the rules matters: a text with both an access phrase and "timed out" counts as
  // network unavailable. Matching ignores case, and a text with neither kind of phrase, such as a
  // full disk or a 404, is a plain failure.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"The Repository Cannot Be Accessed at x", "model_download_network_unavailable"},
      {"repository cannot be accessed and timed out", "model_download_network_unavailable"},
      {"ConnectTimeout: boom", "model_download_timeout"},
      {"Request to http://h/x timed out", "model_download_timeout"},
      {"   ", "model_download_failed"},
      {"could not write blob: No space left on device", "model_download_failed"},
      {"HTTP 404 for http://h/x", "model_download_failed"},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    const ordered_json payload = download_failure_payload("o/n", text);
    EXPECT_EQ(payload.at("code"), code);
    // The raw text must not reach the user's message. Its first eight characters are enough to
    // detect a copy; the blank case looks for its three spaces.
    EXPECT_EQ(payload.at("message").get<std::string>().find(text.substr(0, 8)), std::string::npos);
  }
  // An empty cause falls back to the general failure message, which names the repository.
  EXPECT_EQ(download_failure_payload("o/n", "").at("message"), "Could not download 'o/n'.");
  // A text of only Unicode white space is classified from the failed message, which here names
  // a phrase of its own.
  EXPECT_EQ(download_failure_payload("o/timed out", "\u00a0\u3000").at("code"),
            "model_download_timeout");
  EXPECT_EQ(download_failure_payload("o/n", "timed out").at("message"),
            "Timed out while contacting Hugging Face for 'o/n'.");
}

TEST(DownloadSettings, ParseLikeTheirRules) {
  using Text = std::optional<std::string>;
  // An attempt count must be a whole number with at most one sign, otherwise the default of 5
  // applies; "2.5" is not rounded. Parsed values below 1 become 1, so "-3" gives 1. The last
  // literal is split because \x1f followed directly by 4 would be read as one longer escape.
  const std::vector<std::pair<Text, int>> attempts = {
      {std::nullopt, 5},
      {"", 5},
      {"abc", 5},
      {"2.5", 5},
      {" 3 ", 3},
      {"0", 1},
      {"-3", 1},
      {"+7", 7},
      {"--3", 5},
      {"+-3", 5},
      {"-+3", 5},
      // Surrounding white space is the engine's Unicode white space.
      {" 3\u00a0", 3},
      {"\u3000\x1f"
       "4\u2003",
       4}};
  for (const auto& [text, expected] : attempts) {
    EXPECT_EQ(parse_network_retry_attempts(text), expected) << text.value_or("<unset>");
  }
  // Delays have a default of 1.0 and a floor of 0.1: "1e-3" parses as 0.001 and is raised to 0.1.
  // Infinity passes, also when it comes from an overflow such as "1e999", while "nan" and
  // hexadecimal text give the default. The upper limit is applied by the retry loop, not here.
  const std::vector<std::pair<Text, double>> delays = {
      {std::nullopt, 1.0},
      {"x", 1.0},
      {"0", 0.1},
      {"100", 100.0},
      {" 2.5 ", 2.5},
      {"1e-3", 0.1},
      {"nan", 1.0},
      {"0x10", 1.0},
      {"-inf", 0.1},
      {"inf", std::numeric_limits<double>::infinity()},
      {"1e999", std::numeric_limits<double>::infinity()},
      {"2.5\u3000", 2.5},
      {"\u00a0\u00a0", 1.0}};
  for (const auto& [text, expected] : delays) {
    EXPECT_EQ(parse_network_retry_base_delay(text), expected) << text.value_or("<unset>");
  }
  // Chunk sizes are whole numbers with a floor of 16384 and a default of 262144, so "4096" is
  // raised and "1e6" is not a number here. There is no upper limit in this range: 99999999999
  // passes and needs 64 bits.
  const std::vector<std::pair<Text, std::int64_t>> chunks = {{std::nullopt, 262144},
                                                             {" 1048576 ", 1048576},
                                                             {"4096", 16384},
                                                             {"0", 16384},
                                                             {"-5", 16384},
                                                             {"", 262144},
                                                             {"abc", 262144},
                                                             {"1.5", 262144},
                                                             {"1e6", 262144},
                                                             {"16384", 16384},
                                                             {"99999999999", 99999999999},
                                                             {"+-5", 262144},
                                                             {"-+5", 262144},
                                                             {" 1048576\u00a0", 1048576}};
  for (const auto& [text, expected] : chunks) {
    EXPECT_EQ(parse_hf_download_chunk_size(text), expected) << text.value_or("<unset>");
  }
}

// The hub client's settings are made once per process: a second call changes nothing and logs
// nothing, even after the variable changed.
TEST(DownloadSettings, HubSettingsAreConfiguredOncePerProcess) {
  {
    // The scope ends before the second setting is made, so the two values do not overlap. The
    // first calls settle the process-wide settings, unless something earlier in the same process
    // has already done so.
    test::ScopedEnvironment first(test::Environment{{"ONDARA_HF_DOWNLOAD_CHUNK_SIZE", "20000"}});
    configure_hf_download_chunk_size();
    disable_hf_xet_for_explicit_downloads();
  }
  // Read back instead of assumed to be 20000, because another test in the same process may have
  // configured the client first. What must hold is that the later value of 40000 has no effect.
  const std::int64_t configured = hf_download_chunk_size();
  test::ScopedEnvironment changed(test::Environment{{"ONDARA_HF_DOWNLOAD_CHUNK_SIZE", "40000"}});
  testing::internal::CaptureStderr();
  configure_hf_download_chunk_size();
  disable_hf_xet_for_explicit_downloads();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(hf_download_chunk_size(), configured);
  EXPECT_NE(configured, 40000);
  const char* xet = std::getenv("HF_HUB_DISABLE_XET");
  // EXPECT_STREQ accepts a null pointer, so an unset variable is reported as a mismatch and does
  // not crash the test.
  EXPECT_STREQ(xet, "1");
}

TEST(HubEndpoints, CandidatesAndLabels) {
  // The official address comes from the process environment and not from the reader passed below.
  // A value left there by the caller's shell would change every expected list.
  test::ScopedEnvironment clean(test::Environment{}, {"ONDARA_HF_OFFICIAL_ENDPOINT"});
  const std::string official = "https://huggingface.co";
  using Env = std::map<std::string, std::string>;
  // HF_ENDPOINT wins over HUGGINGFACE_HUB_ENDPOINT, and an empty value falls through to the second
  // variable. A blank value does not: it is chosen, trimmed to nothing and leaves only the
  // official address. Duplicates are dropped by exact text, so a different case of the official
  // host stays as its own candidate.
  const std::vector<std::pair<Env, std::vector<std::string>>> cases = {
      {{}, {official}},
      {{{"HF_ENDPOINT", "  https://mirror.example/  "}}, {"https://mirror.example", official}},
      {{{"HF_ENDPOINT", official + "/"}}, {official}},
      {{{"HF_ENDPOINT", ""}, {"HUGGINGFACE_HUB_ENDPOINT", "https://m2"}}, {"https://m2", official}},
      {{{"HF_ENDPOINT", "https://m1"}, {"HUGGINGFACE_HUB_ENDPOINT", "https://m2"}},
       {"https://m1", official}},
      {{{"HF_ENDPOINT", "   "}, {"HUGGINGFACE_HUB_ENDPOINT", "https://m2"}}, {official}},
      {{{"HF_ENDPOINT", "///"}}, {official}},
      {{{"HF_ENDPOINT", "https://HuggingFace.co"}}, {"https://HuggingFace.co", official}},
      {{{"HF_ENDPOINT", "\u00a0"}}, {official}},
      {{{"HF_ENDPOINT", "https://mirror.example\u00a0"}}, {"https://mirror.example", official}},
  };
  for (const auto& [env, expected] : cases) {
    // The init-capture gives the structured binding a name of its own, since C++17 does not let a
    // lambda capture a structured binding directly.
    const EnvironmentReader reader = [&env = env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(hf_endpoint_candidates(reader), expected);
  }
  // A missing and an empty endpoint both mean the official hub, so log and status texts always
  // have an address to show.
  EXPECT_EQ(endpoint_label(std::nullopt), official);
  EXPECT_EQ(endpoint_label(""), official);
  EXPECT_EQ(endpoint_label("https://m1"), "https://m1");
  test::ScopedEnvironment replaced(
      test::Environment{{"ONDARA_HF_OFFICIAL_ENDPOINT", " http://127.0.0.1:9/ "}});
  // The replacement address is cleaned like the others: surrounding spaces and the trailing slash
  // are removed, so paths can be appended to it.
  EXPECT_EQ(official_hf_endpoint(), "http://127.0.0.1:9");
}

TEST(DownloadFilters, SelectTheFamiliesFiles) {
  const auto [kokoro_allow, kokoro_ignore] = download_filters_for_model("kokoro");
  // Both lists must be present before they are dereferenced below; an empty optional means that
  // the family has no filter.
  ASSERT_TRUE(kokoro_allow && kokoro_ignore);
  EXPECT_EQ(kokoro_allow->size(), 3u);
  EXPECT_EQ(kokoro_ignore->size(), 2u);
  EXPECT_EQ(download_filters_for_model("voxcpm"), download_filters_for_model("omnivoice"));
  // The family id is matched exactly, so another case or a trailing space gives no filter at all.
  for (const char* other : {"Kokoro", "kokoro ", "", "whisper"}) {
    EXPECT_FALSE(download_filters_for_model(other).first) << other;
  }
  struct Case {
    std::string model, file;
    bool kept;
  };
  // The cases go through the real filter lists. "voices/af.safetensors" is kept while
  // "voices/af.pt" is not, and a family without filters, such as "whisper", keeps every file name
  // it is given here.
  const std::vector<Case> cases = {
      {"kokoro", "config.json", true},   {"kokoro", "voices/af.safetensors", true},
      {"kokoro", "voices/af.pt", false}, {"kokoro", "samples/a/b.wav", false},
      {"kokoro", "README.md", false},    {"voxcpm", "sub/dir/model.safetensors", true},
      {"voxcpm", "audio/x.wav", false},  {"omnivoice", "chat.jinja", true},
      {"omnivoice", "code.py", false},   {"whisper", "anything/at/all.bin", true},
  };
  for (const Case& c : cases) {
    const auto [allow, ignore] = download_filters_for_model(c.model);
    EXPECT_EQ(hub_client::is_selected(c.file, allow, ignore), c.kept) << c.model << " " << c.file;
  }
  // Patterns follow shell rules: a question mark takes one character, brackets take a range, and a
  // leading exclamation mark negates the set. So "a[!b]c" refuses "abc".
  EXPECT_TRUE(hub_client::matches_pattern("a?c[0-9]", "abc7"));
  EXPECT_FALSE(hub_client::matches_pattern("a[!b]c", "abc"));
}

TEST(HubNames, RefuseWhatLeavesTheCache) {
  // File names come from the hub and are used as paths below the cache. Absolute paths,
  // backslashes, line breaks and empty, "." or ".." segments are therefore refused, as is a name
  // of 1025 characters.
  const std::vector<std::pair<std::string, bool>> names = {{"config.json", true},
                                                           {"a/b/c.bin", true},
                                                           {"../x", false},
                                                           {"a/../b", false},
                                                           {"/etc/passwd", false},
                                                           {"a\\b", false},
                                                           {"a//b", false},
                                                           {"a/./b", false},
                                                           {"", false},
                                                           {"a\nb", false},
                                                           {std::string(1025, 'a'), false}};
  for (const auto& [name, safe] : names) {
    // Only the first 20 characters are shown on failure, which keeps the very long name out of the
    // output.
    EXPECT_EQ(hub_client::is_safe_file_name(name), safe) << name.substr(0, 20);
  }
  EXPECT_TRUE(hub_client::is_repo_id("mlx-community/Kokoro-82M-bf16"));
  // A repository id here is exactly an owner and a name with one slash between them. A missing
  // part, a third part, a leading space or ".." as the name is refused.
  for (const char* bad : {"../x", "a/b/c", " a/b", "a/..", "a", "/b", "a/"}) {
    EXPECT_FALSE(hub_client::is_repo_id(bad)) << bad;
  }
  EXPECT_EQ(hub_client::repo_folder_name("o/n"), "models--o--n");
  // A blob name must have the full digest length: 64 hexadecimal characters pass and 63 do not.
  // The commit check below has the right length of 40 but uses "g", which is no hexadecimal digit.
  EXPECT_TRUE(hub_client::is_blob_etag(std::string(64, 'a')));
  EXPECT_FALSE(hub_client::is_blob_etag(std::string(63, 'a')));
  EXPECT_FALSE(hub_client::is_commit_sha(std::string(40, 'g')));
}

TEST(RepoListing, ReadsSizesAndRefusesHostileAnswers) {
  const std::string sha(40, 'a');
  // The three files cover where a size comes from: the size in "lfs" wins over the plain one (900,
  // not 5), the plain size is used alone (7), and without either the size stays unknown rather
  // than 0.
  const auto listing = hub_client::parse_repo_listing(
      R"({"sha": ")" + sha +
      R"(", "siblings": [{"rfilename": "a.bin", "size": 5, "lfs": {"size": 900}},
                         {"rfilename": "b.json", "size": 7}, {"rfilename": "c"}]})");
  ASSERT_EQ(listing.files.size(), 3u);
  EXPECT_EQ(listing.files[0].size, 900);
  EXPECT_EQ(listing.files[1].size, 7);
  EXPECT_FALSE(listing.files[2].size);
  // Each answer breaks one rule: not an object, a malformed commit, a path that leaves the folder,
  // siblings that are no list, and text that is no JSON. All must surface as HubError, so callers
  // need not handle JSON exceptions too.
  for (const std::string& bad :
       {std::string("[]"), std::string(R"({"sha": "zz"})"),
        R"({"sha": ")" + sha + R"(", "siblings": [{"rfilename": "../evil"}]})",
        R"({"sha": ")" + sha + R"(", "siblings": {}})", std::string("not json")}) {
    EXPECT_THROW(hub_client::parse_repo_listing(bad), hub_client::HubError) << bad;
  }
}

TEST(DownloadWorker, FolderSizesAndTheMissingClientError) {
  test::TempEngineHome home;
  const fs::path folder = home.root() / "sized";
  // The folder does not exist yet. A missing folder counts as 0, the same as an existing one
  // without files below.
  EXPECT_EQ(directory_size(folder), 0);
  fs::create_directories(folder / "sub");
  EXPECT_EQ(directory_size(folder), 0);
  test::write_text(folder / "sub" / "ten.bin", "0123456789");
  fs::create_symlink("sub/ten.bin", folder / "link");
  fs::create_directory_symlink("sub", folder / "folder-link");
  // The ten-byte file counts twice, once directly and once through the link to it, which gives 20.
  // The linked folder is not entered; following it would give 30.
  EXPECT_EQ(directory_size(folder), 20);
  // A file is no folder: nothing lies below it.
  EXPECT_EQ(directory_size(folder / "sub" / "ten.bin"), 0);
  fs::create_symlink("nowhere", folder / "broken");
  // A link whose target is missing adds nothing and does not end the walk.
  EXPECT_EQ(directory_size(folder), 20);

  // The repository's cache folder, named as the hub names it, whether or not it exists.
  test::ScopedEnvironment cache({{"ONDARA_MODEL_CACHE_ROOT", (home.root() / "hf").string()}});
  EXPECT_EQ(download_local_path("owner/name"),
            (home.root() / "hf" / "models--owner--name").string());
  EXPECT_EQ(download_local_path("name"), (home.root() / "hf" / "models--name").string());
  // Working out the paths must not create the cache root as a side effect.
  EXPECT_FALSE(fs::exists(home.root() / "hf"));

  try {
    raise_download_dependency_missing();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "download_dependency_missing");
    EXPECT_EQ(error.status_code(), 500);
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.type(), "server_error");
    EXPECT_EQ(error.message(), "Model download support is not installed in the Ondara sidecar.");
  }
}

// A folder below the path that the walk may not open ends it with that failure, and a path below
// such a folder fails too: the size is not given as if the folder were empty or missing. Run in a
// child as an unprivileged user, since root reads every folder.
TEST(DownloadWorker, FolderSizeFailsOnAFolderItMayNotRead) {
  test::TempEngineHome home;
  const fs::path folder = home.root() / "sized";
  fs::create_directories(folder / "closed");
  test::write_text(folder / "open.bin", "0123456789");
  test::write_text(folder / "closed" / "hidden.bin", "01234");
  // Others get execute permission on the root so that the child, after giving up its user, can
  // still pass through it to reach "sized". Without it the walk would fail at the root and not at
  // the closed folder.
  fs::permissions(home.root(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder / "closed", fs::perms::none);
  // The fork keeps the change of user away from the test process, which still has to restore the
  // permissions and remove the folder.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is given up first, because a process that has left user 0 may no longer change its
    // group. The exit codes tell the outcomes apart: 1 for no exception, 2 for another error, 3
    // for another exception type and 4 when the user could not be changed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
    // The walk meeting the closed folder, and a path below it whose state cannot be read.
    for (const fs::path& path : {folder, folder / "closed" / "inner"}) {
      try {
        // The child leaves through _exit, so it runs neither the test framework's shutdown nor the
        // destructor of the temporary home, which belongs to the parent.
        directory_size(path);
        ::_exit(1);
      } catch (const fs::filesystem_error& error) {
        if (error.code() != std::errc::permission_denied) ::_exit(2);
      } catch (...) {
        ::_exit(3);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Restored before the assertions, since a failed ASSERT returns at once and a folder without
  // permissions could hinder the clean-up.
  fs::permissions(folder / "closed", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // With access restored the size is 10 + 5 = 15, which confirms that the hidden file was there to
  // be missed.
  EXPECT_EQ(directory_size(folder), 15);
}

// A hub, a control and a progress sink that write every call into one log.
struct RecordingHub : HubOperations {
  // A reference to the test's log. The sink below writes into the same one, so the order of calls
  // across both objects can be compared.
  std::vector<std::string>& log;
  std::vector<hub_client::PlanEntry> entries;
  std::optional<std::string> sha;
  explicit RecordingHub(std::vector<std::string>& into) : log(into) {}
  std::vector<hub_client::PlanEntry> list_repo_files(
      const std::string& repo_id, const fs::path&, const std::string& endpoint,
      const std::optional<std::vector<std::string>>& allow,
      const std::optional<std::vector<std::string>>&) override {
    // Records the first allow pattern only, and returns the prepared entries whatever the filter
    // says. The tests check what is passed on, not the filtering.
    log.push_back("list " + repo_id + " " + endpoint + (allow ? " allow=" + allow->front() : ""));
    return entries;
  }
  std::optional<std::string> repo_sha(const std::string& repo_id, const std::string&) override {
    log.push_back("info " + repo_id);
    return sha;
  }
  void download_file(const std::string&, const std::string& filename, const std::string& revision,
                     const fs::path&, const std::string&,
                     const hub_client::ProgressFactory* progress) override {
    // The suffix " bar" shows whether a progress factory was handed over, which happens only when
    // the options name an aggregator.
    log.push_back("get " + filename + "@" + revision + (progress ? " bar" : ""));
    // Behaves like a resumed transfer: the bar starts with 2 bytes already present and then
    // receives 5 more. These numbers appear in the log as "initial 2" and "bytes 5".
    if (progress) (*progress)(2, filename)->update(5);
  }
  void finish_snapshot(const std::string&, const std::string& commit, const fs::path&) override {
    log.push_back("finish " + commit);
  }
};

// One object plays both roles, and control() returns the object itself. Checks made through the
// options and checks made by the bar therefore end up in the same log.
struct RecordingSink : ProgressControl, DownloadProgress {
  std::vector<std::string>& log;
  explicit RecordingSink(std::vector<std::string>& into) : log(into) {}
  void check_cancelled() override { log.push_back("cancelled?"); }
  void wait_if_paused() override { log.push_back("paused?"); }
  ProgressControl& control() override { return *this; }
  void set_current_file(const std::optional<std::string>& file) override {
    log.push_back("file " + file.value_or("-"));
  }
  void add_initial(std::int64_t bytes) override {
    log.push_back("initial " + std::to_string(bytes));
  }
  void add_progress(std::int64_t bytes) override {
    log.push_back("bytes " + std::to_string(bytes));
  }
};

TEST(DownloadWorker, RepositoryFilesWithControlPrefixAndProgress) {
  test::TempEngineHome home;
  std::vector<std::string> log;
  RecordingHub hub(log);
  // An entry holds the commit, whether the file is still to be fetched, its name and its size. One
  // entry is already cached and one has no size, so both special cases pass through the whole
  // download.
  hub.entries = {{"c1", true, "a.bin", 3},
                 {std::nullopt, false, "kept.bin", 9},
                 {std::nullopt, true, "b.bin", std::nullopt}};
  // Differs from the plan's "c1" on purpose: the fetches below use "c1", which shows that the
  // plan's commit wins even though the repository is asked as well.
  hub.sha = "s1";
  RecordingSink sink(log);

  // Without options: no checks, no bar.
  EXPECT_EQ(download_repo_files(hub, "o/r", home.root(), "https://hub.test").second, "c1");
  EXPECT_EQ(log, (std::vector<std::string>{"list o/r https://hub.test", "info o/r", "get a.bin@c1",
                                           "get b.bin@c1", "finish c1"}));

  log.clear();
  RepoDownloadOptions options;
  options.allow_patterns = std::vector<std::string>{"*.bin"};
  options.control = &sink;
  options.current_file_prefix = "dep/";
  options.aggregator = &sink;
  const auto [targets, revision] =
      download_repo_files(hub, "o/r", home.root(), "https://hub.test", options);
  // The unknown size becomes 0 in the target, and the cached file is absent.
  EXPECT_EQ(targets, (std::vector<DownloadTarget>{{"a.bin", 3}, {"b.bin", 0}}));
  EXPECT_EQ(revision, "c1");
  const std::vector<std::string> checks = {"cancelled?", "paused?"};
  // Pause and cancel are checked before the listing, before the commit lookup and before each
  // file. The bar checks again when it is made and at each update, so a long transfer can be
  // stopped between chunks. No check comes before the snapshot is finished.
  std::vector<std::string> expected = checks;
  expected.push_back("list o/r https://hub.test allow=*.bin");
  expected.insert(expected.end(), checks.begin(), checks.end());
  expected.push_back("info o/r");
  for (const std::string name : {"a.bin", "b.bin"}) {
    expected.insert(expected.end(), checks.begin(), checks.end());
    // The shown name carries the prefix; the bar the hub makes names the file as it fetches it.
    for (const std::string& line :
         {"file dep/" + name, "get " + name + "@c1 bar", std::string("cancelled?"),
          std::string("paused?"), "file " + name, std::string("initial 2"),
          std::string("cancelled?"), std::string("paused?"), std::string("bytes 5")}) {
      expected.push_back(line);
    }
  }
  expected.push_back("finish c1");
  EXPECT_EQ(log, expected);

  // An empty prefix leaves the name alone.
  log.clear();
  options.control = nullptr;
  options.current_file_prefix = "";
  download_repo_files(hub, "o/r", home.root(), "https://hub.test", options);
  // With no control in the options the checks before the hub calls are gone, so the entry after
  // "list" and "info" is already the file name.
  EXPECT_EQ(log.at(2), "file a.bin");
}

TEST(DownloadWorker, PlanSkipsWhatIsCachedOrNamelessAndTakesTheFirstCommit) {
  test::TempEngineHome home;
  std::vector<std::string> log;
  RecordingHub hub(log);
  struct Case {
    const char* name;
    std::vector<hub_client::PlanEntry> entries;
    std::vector<DownloadTarget> targets;
    std::int64_t total;
    std::optional<std::string> commit;
  };
  // The commit is the first one found in listing order, whether or not its entry is to be fetched.
  // Sizes are summed over the targets only: in the third case the nameless 7 bytes are left out,
  // an unknown size adds 0, and the total is 2.
  const std::vector<Case> cases = {
      {"all cached: the commit of the first entry carrying one",
       {{std::nullopt, false, "a.bin", 3}, {"c1", false, "b.bin", 4}, {"c2", false, "c.bin", 5}},
       {},
       0,
       "c1"},
      {"a skipped entry still gives the commit",
       {{"c0", false, "kept.bin", 9}, {"c1", true, "a.bin", 3}},
       {{"a.bin", 3}},
       3,
       "c0"},
      {"no name: skipped and not counted; no size: 0",
       {{std::nullopt, true, "", 7},
        {std::nullopt, true, "b.bin", std::nullopt},
        {std::nullopt, true, "a.bin", 2}},
       {{"b.bin", 0}, {"a.bin", 2}},
       2,
       std::nullopt},
      {"an empty listing", {}, {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hub.entries = c.entries;
    const DownloadPlan plan =
        collect_download_targets(hub, "o/r", "https://hub.test", std::nullopt, std::nullopt);
    EXPECT_EQ(plan.targets, c.targets);
    EXPECT_EQ(plan.total_bytes, c.total);
    EXPECT_EQ(plan.commit_hash, c.commit);
  }

  // An empty commit from the plan: the files come at the repository's own commit.
  hub.entries = {{"", true, "a.bin", 3}};
  hub.sha = "s1";
  log.clear();
  EXPECT_EQ(download_repo_files(hub, "o/r", home.root(), "https://hub.test").second, "s1");
  // The log starts with "list" and "info", so index 2 is the first fetch. It carries "s1" because
  // an empty commit counts as no commit.
  EXPECT_EQ(log.at(2), "get a.bin@s1");

  // No commit anywhere: nothing to fetch is done (the repository is still asked once); files to
  // fetch fail as a hub error before any transfer.
  hub.sha = std::nullopt;
  hub.entries = {{std::nullopt, false, "a.bin", 3}};
  log.clear();
  const auto [targets, revision] = download_repo_files(hub, "o/r", home.root(), "https://hub.test");
  EXPECT_TRUE(targets.empty());
  // No revision is returned, and the log below has no "finish" entry: a snapshot without a commit
  // has no name to be published under.
  EXPECT_FALSE(revision);
  EXPECT_EQ(log, (std::vector<std::string>{"list o/r https://hub.test", "info o/r"}));
  hub.entries = {{std::nullopt, true, "a.bin", 3}};
  log.clear();
  EXPECT_THROW(download_repo_files(hub, "o/r", home.root(), "https://hub.test"),
               hub_client::HubError);
  EXPECT_EQ(log, (std::vector<std::string>{"list o/r https://hub.test", "info o/r"}));
}

TEST(DownloadWorker, EstimateCountsEveryEntryToFetchAtThePreferredEndpoint) {
  test::TempEngineHome home;
  std::vector<std::string> log;
  RecordingHub hub(log);
  // The estimate is 3 + 4 + 0 = 7. Unlike the download plan it counts the entry without a name;
  // the cached 9 bytes are left out and the unknown size adds nothing.
  hub.entries = {{"c1", true, "a.bin", 3},
                 {std::nullopt, false, "kept.bin", 9},
                 {std::nullopt, true, "", 4},
                 {std::nullopt, true, "b.bin", std::nullopt}};
  // The returned reader holds its own copy of the endpoint, so it stays usable after this helper
  // has returned.
  const auto env_with = [](std::optional<std::string> endpoint) -> EnvironmentReader {
    return [endpoint](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "HF_ENDPOINT") return endpoint;
      return std::nullopt;
    };
  };
  EXPECT_EQ(estimate_download_bytes(hub, "o/r", env_with("https://mirror.test/")), 7);
  EXPECT_EQ(estimate_download_bytes(hub, "o/r", env_with(std::nullopt)), 7);
  // Each estimate sends one listing request, to the first candidate: the mirror without its
  // trailing slash when it is set, otherwise the official hub.
  EXPECT_EQ(log, (std::vector<std::string>{"list o/r https://mirror.test",
                                           "list o/r " + official_hf_endpoint()}));
}

// A clock the test moves.
struct FakeClock {
  double now = 1000.0;
  // The returned clock refers to this object, so a FakeClock has to outlive the emitter it is
  // given to. The tests declare it first for that reason.
  WallClock clock() {
    return [this] { return now; };
  }
};

TEST(ProcessProgressEmitter, WritesGoldenLines) {
  FakeClock time;
  std::vector<std::string> lines;
  // A total of 0 means the size is unknown. The emitter then works with a total of 1, which keeps
  // the percentage free of a division by zero.
  ProcessProgressEmitter emitter(
      "kokoro", "o/n", "job-1", 0,
      [&](const ordered_json& line) { lines.push_back(line_text(line)); }, time.clock());
  emitter.set_current_file("voix-\xc3\xa9t\xc3\xa9.bin");
  time.now += 0.5;
  // The 5 bytes are capped at the total of 1, so the speed is 1 byte over 0.5 s = 2.0. The
  // percentage stops at 99.5, because 100 is left for finalize().
  emitter.add_progress(5);
  emitter.add_progress(0);
  time.now += 0.05;
  emitter.add_progress(1);  // throttled
  emitter.finalize();
  // Three lines: the file name, the first progress and the final one. The call with 0 bytes and
  // the one after 0.05 s write nothing.
  ASSERT_EQ(lines.size(), 3u);
  // The whole line is compared, which fixes the key order, the spacing, the escaping of non-ASCII
  // letters and the closing line break.
  EXPECT_EQ(lines[0],
            "{\"type\": \"progress\", \"job_id\": \"job-1\", \"model\": \"kokoro\", \"model_ref\": "
            "\"o/n\", \"progress\": 0.0, \"downloaded_bytes\": 0, \"total_bytes\": 1, "
            "\"speed_bytes_per_second\": null, \"eta_seconds\": null, \"current_file\": "
            "\"voix-\\u00e9t\\u00e9.bin\", \"updated_at\": 1000.0}\n");
  EXPECT_NE(lines[1].find("\"progress\": 99.5, \"downloaded_bytes\": 1, \"total_bytes\": 1, "
                          "\"speed_bytes_per_second\": 2.0, \"eta_seconds\": 0.0"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("\"progress\": 100.0, \"downloaded_bytes\": 1, \"total_bytes\": 1, "
                          "\"speed_bytes_per_second\": null, \"eta_seconds\": 0.0"),
            std::string::npos)
      << lines[2];
}

TEST(ProcessProgressEmitter, ForcedLinesThrottleAndAClockSetBack) {
  FakeClock time;
  std::vector<ordered_json> lines;
  ProcessProgressEmitter emitter(
      "m", "o/n", "j", 1000, [&](const ordered_json& line) { lines.push_back(line); },
      time.clock());
  // Setting the file name forces a line each time, even when the name repeats or the clock has not
  // moved.
  emitter.set_current_file("a");
  emitter.set_current_file("a");
  emitter.set_current_file(std::nullopt);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].at("current_file").is_null());
  time.now += 0.01;
  emitter.add_progress(100);  // within 0.08 s of the last line
  EXPECT_EQ(lines.size(), 3u);
  emitter.add_initial(200);  // forced, and no speed
  ASSERT_EQ(lines.size(), 4u);
  // The 100 bytes held back by the throttle were still counted, so 100 + 200 = 300. Bytes already
  // on disk say nothing about the transfer, hence no speed.
  EXPECT_EQ(lines[3].at("downloaded_bytes"), 300);
  EXPECT_TRUE(lines[3].at("speed_bytes_per_second").is_null());
  EXPECT_TRUE(lines[3].at("eta_seconds").is_null());
  time.now = 990.0;  // the clock goes back: unforced lines wait
  emitter.add_progress(10);
  EXPECT_EQ(lines.size(), 4u);
  time.now = 1000.09;
  emitter.add_progress(10);
  ASSERT_EQ(lines.size(), 5u);
  // The last line was written at 1000.01, so 0.08 s have passed. The 10 bytes that waited while
  // the clock was back count with the new 10: 20 / 0.08 = 250 bytes per second. The tolerance
  // absorbs rounding in the clock values.
  EXPECT_NEAR(lines[4].at("speed_bytes_per_second").get<double>(), 20 / 0.08, 1e-6);
  time.now += 0.1;
  emitter.add_progress(5000);  // capped at the total
  ASSERT_EQ(lines.size(), 6u);
  // The count before was 320, and 5000 more would exceed the total of 1000. The reported bytes
  // stop at the total and the percentage at 99.5 until finalize().
  EXPECT_EQ(lines[5].at("downloaded_bytes"), 1000);
  EXPECT_EQ(lines[5].at("progress"), 99.5);
  EXPECT_EQ(lines[5].at("eta_seconds"), 0.0);
  EXPECT_FALSE(lines[5].at("speed_bytes_per_second").is_null());
  emitter.finalize();
  EXPECT_EQ(lines.back().at("progress"), 100.0);
  EXPECT_TRUE(lines.back().at("speed_bytes_per_second").is_null());
}

TEST(DownloadProgressAggregator, SmoothsThrottlesAndLogs) {
  FakeClock time;
  ProcessDownloadControl control;
  std::vector<ProgressState> published;
  std::vector<std::string> logged;
  DownloadProgressAggregator aggregator(
      "m", "o/n", "j", 10000, control,
      [&](const ProgressState& state) { published.push_back(state); },
      [&](const std::string& line) { logged.push_back(line); }, time.clock());
  // Bytes already present are published at once but without speed or remaining time. They must not
  // count as transferred, or a resumed download would start with a false speed.
  aggregator.add_initial(500);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_FALSE(published.back().speed_bytes_per_second);
  EXPECT_FALSE(published.back().eta_seconds);
  time.now += 1.0;
  aggregator.add_progress(1000);  // 1000 B/s
  EXPECT_EQ(published.back().speed_bytes_per_second, 1000.0);
  time.now += 0.05;
  aggregator.add_progress(100);  // throttled
  EXPECT_EQ(published.size(), 2u);
  // Together with the 0.05 s above this makes one full second since the last published state. The
  // throttled 100 bytes join the new 1900.
  time.now += 0.95;
  aggregator.add_progress(1900);  // 2000 B/s over the whole second
  // The speed is smoothed with a weight of 0.35 for the new sample: 0.35 * 2000 + 0.65 * 1000 =
  // 1350.
  EXPECT_DOUBLE_EQ(*published.back().speed_bytes_per_second, 1350.0);
  EXPECT_EQ(logged.size(), 1u);  // the first emit logs, the next ones within 10 s do not
  time.now += 0.2;
  aggregator.add_progress(100000);
  EXPECT_EQ(published.back().progress, 99.5);
  // 500 + 1000 + 100 + 1900 + 100000 exceeds the total of 10000, so the published count is capped
  // there and the remaining time is 0.
  EXPECT_EQ(published.back().downloaded_bytes, 10000);
  EXPECT_EQ(published.back().eta_seconds, 0.0);
  time.now += 0.2;
  aggregator.add_progress(1);
  // The first emit wrote one line and the two emits at 99.5 percent one each. The 10-second
  // interval for log lines does not apply at the cap.
  EXPECT_EQ(logged.size(), 3u);  // at the cap every emit logs
  aggregator.set_current_file("last.bin");
  ASSERT_EQ(published.back().current_file, "last.bin");
  aggregator.finalize();
  EXPECT_EQ(published.back().progress, 100.0);
  EXPECT_EQ(published.back().downloaded_bytes, 10000);
  EXPECT_FALSE(published.back().speed_bytes_per_second);
  EXPECT_EQ(published.back().eta_seconds, 0.0);
  // The finished state names no file: the manager keeps the one it recorded.
  EXPECT_FALSE(published.back().current_file);
  // The log line still names the last file, although the published state leaves it out.
  EXPECT_NE(logged.back().find("progress=100.00 downloaded_bytes=10000 total_bytes=10000 "
                               "current_file=last.bin"),
            std::string::npos)
      << logged.back();
}

// An emit without new bytes keeps the speed sample, so the next bytes are measured over the whole
// quiet time; a forced emit is never held back by the throttle of the one before it.
TEST(DownloadProgressAggregator, QuietEmitsKeepTheSampleAndForcedEmitsPassTheThrottle) {
  FakeClock time;
  ProcessDownloadControl control;
  std::vector<ProgressState> published;
  DownloadProgressAggregator aggregator(
      "m", "o/n", "j", 100000, control,
      [&](const ProgressState& state) { published.push_back(state); }, [](const std::string&) {},
      time.clock());
  time.now += 1.0;
  // The first sample is measured from the aggregator's creation: 1000 bytes in one second. With no
  // earlier speed to smooth against, it is taken as it is.
  aggregator.add_progress(1000);  // 1000 B/s
  time.now += 1.0;
  aggregator.set_current_file("b.bin");  // no new bytes: the speed stays
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published.back().speed_bytes_per_second, 1000.0);
  EXPECT_EQ(published.back().current_file, "b.bin");
  time.now += 1.0;
  aggregator.add_progress(4000);  // 2000 B/s over the two seconds since the last bytes
  // The new sample is 4000 bytes over 2 s. Had the quiet emit moved the sample time, the same
  // bytes would have counted as 4000 per second.
  EXPECT_DOUBLE_EQ(*published.back().speed_bytes_per_second, 0.35 * 2000.0 + 0.65 * 1000.0);

  time.now += 0.05;
  aggregator.add_progress(10);  // throttled
  ASSERT_EQ(published.size(), 3u);
  aggregator.set_current_file("c.bin");
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published.back().current_file, "c.bin");
  // 1000 + 4000 + 10: the forced emit also publishes the bytes that the throttle had held back.
  EXPECT_EQ(published.back().downloaded_bytes, 5010);
}

// The percent of a progress log line is written the same under a decimal-comma locale.
TEST(DownloadProgressAggregator, TheLoggedPercentIgnoresTheLocale) {
  // Copied into a string, because the buffer setlocale returns may be overwritten by its next
  // call.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null and leaves the locale as it was when the name is not installed, so
  // nothing needs restoring before the skip.
  if (std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "no decimal-comma locale here";
  }
  FakeClock time;
  ProcessDownloadControl control;
  std::vector<std::string> logged;
  DownloadProgressAggregator aggregator(
      "m", "o/n", "j", 10000, control, [](const ProgressState&) {},
      [&](const std::string& line) { logged.push_back(line); }, time.clock());
  aggregator.add_progress(1234);
  // Restored before the assertions, since a failed ASSERT returns at once and would leave the
  // changed locale to later tests.
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(" progress=12.34 downloaded_bytes=1234 "), std::string::npos)
      << logged[0];
}

TEST(NetworkRetries, AttemptsAndWaitsFollowTheSettingsOfEachCall) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int failures;  // time-outs before the operation succeeds
    int calls;
    std::vector<double> waits;
    std::vector<std::string> retries;  // "N/M" of each announcement
    bool gives_up;
  };
  // The wait doubles from the base and is capped at 8 seconds: 1, 2, 4, 8 by default, and 5, 8, 8,
  // 8 from a base of 5. There is one wait fewer than there are attempts. A failure count of 99
  // means that the operation does not succeed within the attempts.
  const std::vector<Case> cases = {
      {"defaults: two time-outs, then the result", {}, 2, 3, {1.0, 2.0}, {"2/5", "3/5"}, false},
      {"defaults: the fifth failure propagates",
       {},
       99,
       5,
       {1.0, 2.0, 4.0, 8.0},
       {"2/5", "3/5", "4/5", "5/5"},
       true},
      {"a base of 5 meets the cap",
       {{"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "5"}},
       99,
       5,
       {5.0, 8.0, 8.0, 8.0},
       {"2/5", "3/5", "4/5", "5/5"},
       true},
      {"no attempt count below one",
       {{"ONDARA_DOWNLOAD_CONNECT_RETRIES", "0"}},
       99,
       1,
       {},
       {},
       true},
      {"a negative count is one attempt",
       {{"ONDARA_DOWNLOAD_CONNECT_RETRIES", "-3"}},
       99,
       1,
       {},
       {},
       true},
      {"a fraction gives five attempts",
       {{"ONDARA_DOWNLOAD_CONNECT_RETRIES", "2.5"}, {"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "x"}},
       1,
       2,
       {1.0},
       {"2/5"},
       false},
      {"a padded count",
       {{"ONDARA_DOWNLOAD_CONNECT_RETRIES", " 3 "}},
       99,
       3,
       {1.0, 2.0},
       {"2/3", "3/3"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> waits;
    std::vector<std::string> retries;
    ChildContext context;
    context.emit = [&](const ordered_json& line) {
      const std::string text = line.at("current_file");
      // Skips the seven characters of "(retry " and reads up to the next space, so "(retry 2/5 in
      // 1.0s" yields "2/5".
      const std::size_t at = text.find("(retry ") + 7;
      retries.push_back(text.substr(at, text.find(' ', at) - at));
    };
    // Waits are recorded instead of slept, which keeps the test fast and lets the exact durations
    // be compared.
    context.sleep = [&](double seconds) { waits.push_back(seconds); };
    context.env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    int calls = 0;
    int result = 0;
    bool gave_up = false;
    try {
      with_network_retries(
          "download plan", "o/n", "plan",
          [&] {
            // The counter rises before the comparison: with 2 failures, calls 1 and 2 throw and
            // call 3 sets the result.
            if (++calls <= c.failures) throw hub_client::HubError("ConnectTimeout: boom");
            result = 42;
          },
          context);
    } catch (const hub_client::HubError& error) {
      gave_up = true;
      // After the last attempt the original error reaches the caller with its text unchanged, so
      // it can still be classified.
      EXPECT_STREQ(error.what(), "ConnectTimeout: boom");
    }
    EXPECT_EQ(gave_up, c.gives_up);
    EXPECT_EQ(result, c.gives_up ? 0 : 42);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(retries, c.retries);
  }
}

TEST(NetworkRetries, WaitAnnounceAndGiveUp) {
  std::vector<double> waits;
  std::vector<ordered_json> lines;
  // A delay of 0 is raised to the floor of 0.1, so the waits below double from there: 0.1, 0.2,
  // 0.4, 0.8.
  std::map<std::string, std::string> env = {{"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "0"}};
  ChildContext context;
  context.emit = [&](const ordered_json& line) { lines.push_back(line); };
  context.sleep = [&](double seconds) { waits.push_back(seconds); };
  context.env = [&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  int calls = 0;
  EXPECT_THROW(with_network_retries(
                   "download plan", "o/n", "Preparing download plan via X",
                   [&] {
                     ++calls;
                     throw hub_client::HubError("Request to x timed out");
                   },
                   context),
               hub_client::HubError);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(waits, (std::vector<double>{0.1, 0.2, 0.4, 0.8}));
  ASSERT_EQ(lines.size(), 4u);
  // The announcement comes before the wait and names the coming attempt, so the first one reads
  // 2/5. It also carries the label, the wait with one decimal and the operation that failed.
  EXPECT_EQ(lines[0].at("current_file"),
            "Preparing download plan via X (retry 2/5 in 0.1s after download plan failed)");
  // Compares the raw line as the manager receives it, including the key order and the line break
  // at the end.
  EXPECT_EQ(
      line_text(lines[0]),
      R"x({"type": "status", "status": "processing", "progress": 1.0, "current_file": "Preparing download plan via X (retry 2/5 in 0.1s after download plan failed)"})x"
      "\n");

  waits.clear();
  lines.clear();
  calls = 0;
  EXPECT_THROW(with_network_retries(
                   "download plan", "o/n", "x",
                   [&] {
                     ++calls;
                     // A 404 is an answer from the hub and not a network failure. It is thrown on
                     // at once, without a wait or a status line.
                     throw hub_client::HubError("HTTP 404 for x");
                   },
                   context),
               hub_client::HubError);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(lines.empty());

  // Any failure is judged by its text, an engine error too.
  calls = 0;
  with_network_retries(
      "dependency download", "o/n", "x",
      [&] {
        if (++calls == 1) {
          OndaraErrorArgs args;
          args.code = "upstream";
          args.message = "Request to x timed out";
          throw OndaraError(std::move(args));
        }
      },
      context);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("current_file"), "x (retry 2/5 in 0.1s after dependency download failed)");
  waits.clear();
  lines.clear();

  // The reader refers to this map, so assigning to it changes what the next call reads. The base
  // of 100 is already above the cap, so both waits are 8 seconds.
  env = {{"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "100"}, {"ONDARA_DOWNLOAD_CONNECT_RETRIES", "3"}};
  calls = 0;
  with_network_retries(
      "repository metadata lookup", "o/n", "Checking repository metadata",
      [&] {
        if (++calls < 3) throw hub_client::HubError("The repository cannot be accessed at x");
      },
      context);
  EXPECT_EQ(waits, (std::vector<double>{8.0, 8.0}));
  EXPECT_EQ(lines.back().at("current_file"),
            "Checking repository metadata (retry 3/3 in 8.0s after repository metadata lookup "
            "failed)");
}

TEST(DownloadRun, ADependencyComesFromTheSecondEndpointWhenTheFirstFails) {
  test::TempEngineHome home;
  // The mirror is never given "org/dep", so the dependency fails there and has to come from the
  // official hub. Both hubs have the model itself.
  test::FakeHub mirror;
  test::FakeHub official;
  test::FakeHubRepo dependency;
  dependency.sha = test::commit_of("dep");
  dependency.files["tok.json"] = {"{}", false};
  official.set_repo("org/dep", dependency);
  test::FakeHubRepo model;
  model.sha = test::commit_of("model");
  model.files["weights.bin"] = {std::string(5000, 'w'), true};
  official.set_repo("org/model", model);
  mirror.set_repo("org/model", model);
  // The cache root and the official address are read from the process environment, while
  // HF_ENDPOINT is read through the context below. Both have to be set for the run to stay on the
  // fake hubs.
  test::ScopedEnvironment env({{"ONDARA_MODEL_CACHE_ROOT", (home.root() / "cache").string()},
                               {"ONDARA_HF_OFFICIAL_ENDPOINT", official.endpoint()},
                               {"HF_HUB_ETAG_TIMEOUT", "1"},
                               {"HF_HUB_DOWNLOAD_TIMEOUT", "1"}});

  registry::RegistryEntry entry{"fixture-model", {}, std::nullopt, {}};
  entry.implicit_dependencies = {"org/dep"};
  // The context keeps a pointer to this list, so the list has to live as long as the runs that use
  // it.
  const std::vector<registry::RegistryEntry> entries = {entry};
  NetworkHubOperations hub(hub_client::NetworkSettings{"", 1.0, 1.0, 16384});
  std::vector<ordered_json> lines;
  std::vector<std::string> logged;
  ChildContext context;
  context.registry = &entries;
  context.hub = &hub;
  context.emit = [&](const ordered_json& line) { lines.push_back(line); };
  context.sleep = [](double) {};
  context.log = [&](const std::string& line) { logged.push_back(line); };
  const std::string mirror_endpoint = mirror.endpoint();
  context.env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HF_ENDPOINT") return mirror_endpoint;
    return std::nullopt;
  };
  ASSERT_EQ(run_download_process("j", "fixture-model", "org/model", context), 0)
      << lines.back().dump();
  ASSERT_GE(lines.size(), 3u);
  // The endpoints are tried in candidate order, each announced by its own status line. The plan
  // for the model starts only after the dependency has arrived.
  EXPECT_EQ(lines[0].at("current_file"), "Downloading dependency: org/dep via " + mirror_endpoint);
  EXPECT_EQ(lines[1].at("current_file"),
            "Downloading dependency: org/dep via " + official.endpoint());
  EXPECT_EQ(lines[2].at("current_file"), "Preparing download plan");
  // The mirror's failure is logged once and does not fail the run, because the next endpoint
  // succeeded.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind(
                "model_download.dep_endpoint_failed job_id=j model=fixture-model dep=org/dep", 0),
            0u);
  EXPECT_TRUE(registry::_model_in_hf_cache("org/dep"));
  EXPECT_TRUE(registry::_model_in_hf_cache("org/model"));
  EXPECT_EQ(lines.back().at("type"), "completed");

  // Again: everything is cached, so the run goes from the plan straight to the completed line.
  lines.clear();
  ASSERT_EQ(run_download_process("j", "fixture-model", "org/model", context), 0);
  // No dependency line is written this time: a dependency found in the cache is not requested
  // again.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].at("current_file"), "Preparing download plan");
  EXPECT_EQ(lines[2].at("type"), "completed");

  // A hostile listing fails the run and writes nothing outside the cache.
  model.listing_body = R"({"sha": ")" + test::commit_of("x") +
                       R"(", "siblings": [{"rfilename": "../../../escape.txt"}]})";
  mirror.set_repo("org/model", model);
  // Both hubs give the hostile answer; otherwise the run could fall back to the other one and
  // succeed.
  official.set_repo("org/model", model);
  lines.clear();
  EXPECT_EQ(run_download_process("j", "fixture-model", "org/model", context), 1);
  EXPECT_EQ(lines.back().at("error").at("code"), "model_download_failed");
  EXPECT_FALSE(fs::exists(home.root() / "escape.txt"));

  // A dependency that no endpoint has ends the run before the plan, with texts of its own.
  registry::RegistryEntry orphan{"orphan-model", {}, std::nullopt, {}};
  orphan.implicit_dependencies = {"org/gone"};
  const std::vector<registry::RegistryEntry> orphans = {orphan};
  context.registry = &orphans;
  lines.clear();
  logged.clear();
  EXPECT_EQ(run_download_process("j", "orphan-model", "org/model", context), 1);
  ASSERT_FALSE(lines.empty());
  // The complete failed line is compared. This failure has a code and a suggestion of its own,
  // different from those of a failed model download.
  EXPECT_EQ(
      lines.back(),
      (ordered_json{
          {"type", "failed"},
          {"error",
           {{"code", "dependency_download_failed"},
            {"message", "Could not download dependency 'org/gone' from any endpoint."},
            {"suggestion", "Check network access and Hugging Face connectivity, then retry."}}}}));
  for (const ordered_json& line : lines) {
    EXPECT_EQ(line.value("current_file", ordered_json()).dump().find("Preparing download plan"),
              std::string::npos)
        << line.dump();
  }
  // One warning for each endpoint that was tried, the official hub last.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[1].find("dep=org/gone endpoint=" + official.endpoint()), std::string::npos)
      << logged[1];
}

TEST(NetworkHub, TheTokenGoesOnlyToTheEndpointsHost) {
  test::TempEngineHome home;
  test::FakeHub hub;
  test::FakeHub cdn;
  test::FakeHubRepo repo;
  repo.sha = test::commit_of("token");
  repo.files["weights.bin"] = {std::string(4000, 'w'), true};
  cdn.set_repo("org/model", repo);
  // The CDN is another host: "localhost" beside the endpoint's 127.0.0.1.
  repo.cdn = "http://localhost:" + cdn.endpoint().substr(cdn.endpoint().rfind(':') + 1);
  hub.set_repo("org/model", repo);
  hub_client::NetworkHub network(hub_client::NetworkSettings{"hf_secret", 1.0, 1.0, 16384});
  const fs::path link = network.download_file("org/model", "weights.bin", repo.sha,
                                              home.root() / "cache", hub.endpoint(), nullptr);
  EXPECT_EQ(test::read_text(link), repo.files.at("weights.bin").content);
  int with_token = 0;
  for (const auto& request : hub.requests()) {
    // The count comes first, so at() is reached only when the header exists. The boolean result
    // adds 0 or 1 to the sum.
    with_token += request.headers.count("Authorization") &&
                  request.headers.at("Authorization") == "Bearer hf_secret";
  }
  EXPECT_EQ(with_token, 2);  // the HEAD and the GET that is redirected
  ASSERT_EQ(cdn.count("GET", "/cdn/"), 1);
  // The redirect led to another host, so the token must be absent from every request the CDN
  // received.
  for (const auto& request : cdn.requests()) EXPECT_EQ(request.headers.count("Authorization"), 0u);
}

// Blobs of many chunks, each of its own bytes and ending in a partial chunk, pass their checksum
// (SHA-256 through the CDN, git's SHA-1 served directly) only when every chunk is digested once
// and in order; a flipped byte still fails the check and publishes nothing.
TEST(NetworkHub, BlobsOfManyChunksAreCheckedWhole) {
  test::TempEngineHome home;
  test::FakeHub hub;
  test::FakeHubRepo repo;
  repo.sha = test::commit_of("chunks");
  // With chunks of 4096 bytes this makes 256 full chunks and a last one of 123 bytes.
  std::string bytes((1 << 20) + 123, '\0');
  // The byte pattern repeats after about 1000 bytes, which does not divide 4096. Neighbouring
  // chunks therefore differ, and a swapped or repeated chunk changes the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 9);
  repo.files["lfs.bin"] = {bytes, true};
  // Leaving out the first 7 bytes gives this file its own content, so the two downloads cannot
  // share a blob.
  repo.files["plain.bin"] = {bytes.substr(7), false};
  hub.set_repo("org/model", repo);
  hub_client::NetworkHub network(hub_client::NetworkSettings{"", 1.0, 1.0, 4096});
  const fs::path cache = home.root() / "cache";
  for (const std::string name : {"lfs.bin", "plain.bin"}) {
    const fs::path link =
        network.download_file("org/model", name, repo.sha, cache, hub.endpoint(), nullptr);
    EXPECT_EQ(test::read_text(link), repo.files.at(name).content) << name;
  }
  // The blob is stored under its SHA-256, so its presence under that name shows which digest was
  // used for it.
  EXPECT_TRUE(fs::exists(cache / "models--org--model" / "blobs" / test::sha256_hex_of(bytes)));
  hub.change_file("org/model", "lfs.bin", [](test::FakeHubFile& file) { file.wrong_bytes = true; });
  // The first cache already holds the good blob. An empty one makes sure that the changed bytes
  // are really transferred and checked.
  const fs::path fresh = home.root() / "fresh";
  EXPECT_THROW(
      network.download_file("org/model", "lfs.bin", repo.sha, fresh, hub.endpoint(), nullptr),
      hub_client::HubError);
  // The expected name is still the digest of the correct bytes, under which the damaged content
  // must not appear.
  EXPECT_FALSE(fs::exists(fresh / "models--org--model" / "blobs" / test::sha256_hex_of(bytes)));
}

// A run of "fixture-model" (no dependencies) against a mirror and an official fake hub, with the
// lines, the waits and the warnings it wrote.
struct FixtureRun {
  test::TempEngineHome home;
  test::FakeHub mirror;
  test::FakeHub official;
  std::vector<ordered_json> lines;
  std::vector<double> waits;
  std::vector<std::string> logged;

  // Runs the download in this process and returns its exit code. Lines, waits and warnings are
  // appended to the members, so a second call would add to those of the first.
  int run(const std::string& model_ref) {
    test::ScopedEnvironment env({{"ONDARA_MODEL_CACHE_ROOT", (home.root() / "cache").string()},
                                 {"ONDARA_HF_OFFICIAL_ENDPOINT", official.endpoint()}});
    const std::vector<registry::RegistryEntry> entries = {
        registry::RegistryEntry{"fixture-model", {}, std::nullopt, {}}};
    NetworkHubOperations hub(hub_client::NetworkSettings{"", 1.0, 1.0, 16384});
    // Three attempts, and a delay of 0 that is raised to 0.1 seconds. These settings go through
    // the context's reader, while the cache root and the official address are set in the process
    // environment above.
    const std::map<std::string, std::string> settings = {
        {"HF_ENDPOINT", mirror.endpoint()},
        {"ONDARA_DOWNLOAD_CONNECT_RETRIES", "3"},
        {"ONDARA_DOWNLOAD_CONNECT_RETRY_DELAY", "0"}};
    ChildContext context;
    context.registry = &entries;
    context.hub = &hub;
    context.emit = [this](const ordered_json& line) { lines.push_back(line); };
    context.sleep = [this](double seconds) { waits.push_back(seconds); };
    context.log = [this](const std::string& line) { logged.push_back(line); };
    context.env = [&settings](const char* name) -> std::optional<std::string> {
      const auto it = settings.find(name);
      return it == settings.end() ? std::nullopt : std::optional(it->second);
    };
    return run_download_process("j", "fixture-model", model_ref, context);
  }
};

TEST(DownloadRun, ASilentMirrorIsRetriedThenTheOfficialHubServes) {
  FixtureRun fixture;
  test::FakeHubRepo model;
  model.sha = test::commit_of("model");
  model.files["weights.bin"] = {std::string(5000, 'w'), true};
  fixture.official.set_repo("org/model", model);
  // Set after the official hub got its repository and before the mirror gets its own, so the
  // mirror is the one that leaves the listing request unanswered.
  model.listing_silent = true;
  fixture.mirror.set_repo("org/model", model);

  ASSERT_EQ(fixture.run("org/model"), 0) << fixture.lines.back().dump();
  const std::string mirror = fixture.mirror.endpoint();
  // The expected order: a line without an address, the mirror with its two retries, the official
  // hub, and then the metadata lookup. The total size is known from that last line on.
  const std::vector<std::string> statuses = {
      "Preparing download plan",
      "Preparing download plan via " + mirror,
      "Preparing download plan via " + mirror + " (retry 2/3 in 0.1s after download plan failed)",
      "Preparing download plan via " + mirror + " (retry 3/3 in 0.2s after download plan failed)",
      "Preparing download plan via " + fixture.official.endpoint(),
      "Checking repository metadata"};
  // Checked first so that the indexing below stays inside the list.
  ASSERT_GT(fixture.lines.size(), statuses.size());
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(fixture.lines[i].at("type"), "status");
    EXPECT_EQ(fixture.lines[i].at("current_file"), statuses[i]);
  }
  EXPECT_EQ(fixture.lines[5].at("total_bytes"), 5000);
  // Three attempts at the mirror make two waits. Moving on to the official hub adds none.
  EXPECT_EQ(fixture.waits, (std::vector<double>{0.1, 0.2}));
  ASSERT_EQ(fixture.logged.size(), 1u);
  EXPECT_EQ(fixture.logged[0].rfind("model_download.plan_failed job_id=j model=fixture-model "
                                    "model_ref=org/model endpoint=" +
                                        mirror + " error=",
                                    0),
            0u);
  EXPECT_NE(fixture.logged[0].find("timed out"), std::string::npos);
  // The files come from the endpoint that delivered the plan, so the mirror gets no file request
  // at all.
  EXPECT_EQ(fixture.mirror.count("GET", "/resolve/"), 0);
  EXPECT_EQ(fixture.lines[fixture.lines.size() - 2].at("progress"), 100.0);
  EXPECT_EQ(fixture.lines.back().at("type"), "completed");
}

TEST(DownloadRun, AFileThatFailsMidPlanEndsTheRunBelow100) {
  FixtureRun fixture;
  test::FakeHubRepo model;
  model.sha = test::commit_of("five");
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
    // Each file is filled with the first letter of its name, so the five contents and their
    // digests differ.
    model.files[name] = {std::string(3000, name[0]), true};
  }
  // The third file fails after two have been stored, which leaves a partly filled snapshot to
  // examine.
  model.files["c.bin"].status = 500;
  fixture.mirror.set_repo("org/five", model);

  EXPECT_EQ(fixture.run("org/five"), 1);
  const ordered_json& last = fixture.lines.back();
  EXPECT_EQ(last.at("type"), "failed");
  EXPECT_EQ(last.at("error").at("code"), "model_download_failed");
  EXPECT_EQ(last.at("error").at("message"), "Could not download 'org/five'.");
  std::set<std::string> files;
  for (const ordered_json& line : fixture.lines) {
    if (line.at("type") != "progress") continue;
    EXPECT_LT(line.at("progress").get<double>(), 100.0);
    if (line.at("current_file").is_string()) files.insert(line.at("current_file"));
  }
  // "c.bin" is announced before its request fails, so it is in the set. "d.bin" and "e.bin" are
  // missing because the run stops at the first failed file.
  EXPECT_EQ(files, (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
  // A status of 500 is not treated as a network failure or a time-out, so there is no retry and no
  // wait.
  EXPECT_TRUE(fixture.waits.empty());
  // What was fetched stays; the snapshot is not published.
  const fs::path repo = fixture.home.root() / "cache" / "models--org--five";
  EXPECT_TRUE(fs::is_symlink(repo / "snapshots" / test::commit_of("five") / "b.bin"));
  // The marker is still there and the "main" reference is missing, which together show a snapshot
  // that was started but not finished.
  EXPECT_TRUE(fs::exists(repo / "snapshots" / test::commit_of("five") / ".ondara-incomplete"));
  EXPECT_FALSE(fs::exists(repo / "refs" / "main"));
}

TEST(ModelDownloadRoute, CreateRefusalsComeInTheirOrder) {
  test::TempEngineHome home;
  test::ScopedEnvironment env(home.engine_environment(0));
  // The model callback refers to this variable, so each case changes the catalogue without
  // registering the routes again.
  ordered_json models;
  int config_reads = 0;
  http::Application app({"test", "0", "test"});
  model_fetch_routes::register_model_fetch_routes(
      app,
      [&config_reads] {
        ++config_reads;
        return config::load_config();
      },
      [&models](const app_providers::OptionalConfig&) { return models; });
  const std::string qwen = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";
  struct Case {
    const char* name;
    ordered_json descriptors;
    ordered_json body;
    int status;
    std::string code;
    std::string message;
  };
  const ordered_json other_ref = "mlx-community/chatterbox-multilingual-fp16";
  // The refusals have a fixed order: the registry, then the catalogue, then whether a download
  // applies, then the reference. So "nope" is reported as not registered although the catalogue
  // lists it. For the reference, a non-empty one in the body comes first, then the active variant,
  // then the descriptor's own.
  const std::vector<Case> cases = {
      {"in the catalogue only",
       {{{"id", "nope"}}},
       {{"model", "nope"}},
       404,
       "model_unavailable",
       "Model 'nope' is not registered."},
      {"in the registry only",
       ordered_json::array(),
       {{"model", "qwen3-tts"}},
       404,
       "model_unavailable",
       "Model 'qwen3-tts' is not currently exposed."},
      {"served elsewhere",
       {{{"id", "qwen3-tts"}, {"requires_download", false}, {"active_variant", qwen}}},
       {{"model", "qwen3-tts"}},
       400,
       "model_download_not_supported",
       "Model 'qwen3-tts' is served by an external runtime and does not support Ondara-managed "
       "downloads."},
      {"null requires_download, no reference",
       {{{"id", "qwen3-tts"}, {"requires_download", nullptr}, {"active_variant", ""}}},
       {{"model", "qwen3-tts"}},
       400,
       "model_variant_unavailable",
       "Model 'qwen3-tts' does not expose a downloadable active variant."},
      {"a reference that is no text",
       {{{"id", "qwen3-tts"}, {"active_variant", 7}}},
       {{"model", "qwen3-tts"}},
       400,
       "model_variant_unavailable",
       "Model 'qwen3-tts' does not expose a downloadable active variant."},
      {"an empty body reference takes the active variant",
       {{{"id", "qwen3-tts"}, {"active_variant", other_ref}, {"model_ref", qwen}}},
       {{"model", "qwen3-tts"}, {"model_ref", ""}},
       400,
       "model_variant_unavailable",
       "Model variant 'mlx-community/chatterbox-multilingual-fp16' is not registered for "
       "'qwen3-tts'."},
      {"no active variant takes the descriptor's reference",
       {{{"id", "qwen3-tts"}, {"model_ref", other_ref}}},
       {{"model", "qwen3-tts"}},
       400,
       "model_variant_unavailable",
       "Model variant 'mlx-community/chatterbox-multilingual-fp16' is not registered for "
       "'qwen3-tts'."},
      {"a body number",
       {{{"id", "qwen3-tts"}}},
       {{"model", 5}},
       422,
       "invalid_request",
       "Request validation failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models = c.descriptors;
    http::Request request;
    request.method = "POST";
    request.path = "/v1/jobs/models/download";
    // The body is handed over as already read, so the route runs without a socket.
    request.preread_body = c.body.dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &app;
    const http::Response response = app.handle(request);
    EXPECT_EQ(response.status, c.status) << response.body;
    const ordered_json error = ordered_json::parse(response.body).value("error", ordered_json());
    EXPECT_EQ(error.value("code", ""), c.code);
    EXPECT_EQ(error.value("message", ""), c.message);
  }
  // Eight requests were sent. The last has a number as its model and is refused with 422 by
  // validation, before the handler reads the configuration.
  EXPECT_EQ(config_reads, 7);  // every request that reached the handler
  // A refused request must not leave a job behind in the store.
  EXPECT_TRUE(jobs::default_job_manager().list_jobs().empty());
}

// The install list is a read, so no audit record keeps it; its context still names it.
TEST(ModelDownloadRoute, TheInstallListNamesItsCapability) {
  test::TempEngineHome home;
  test::ScopedEnvironment env(home.engine_environment(0));
  http::Application app({"test", "0", "test"});
  model_fetch_routes::register_model_fetch_routes(
      app, [] { return config::load_config(); },
      [](const app_providers::OptionalConfig&) { return ordered_json::array(); });
  http::Request request;
  request.method = "GET";
  request.path = "/v1/jobs/runtime/install";
  request.app = &app;
  // Called directly on the application; the handler leaves its audit context in the request's own
  // state, where the test can read it afterwards.
  const http::Response response = app.handle(request);
  EXPECT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(request.state.audit_context, (ordered_json{{"capability_id", "runtime.install.list"},
                                                       {"input_summary", ordered_json::object()}}));
}

// `ondara-sidecar --worker` running the download child with `arguments`.
child_process::ChildResult run_child(const std::vector<std::string>& arguments,
                                     const test::TempEngineHome& home,
                                     const test::Environment& extra = {}) {
  // The module name and its arguments are packed into the command's input and do not appear in the
  // argument list, which holds only "--worker".
  const sealed_spawn::WorkerCommand command =
      sealed_spawn::worker_command("ondara_sidecar.model_downloads._download_child", arguments);
  child_process::ChildRequest request;
  request.argv = {ONDARA_SIDECAR_BIN, "--worker"};
  request.input = command.input;
  test::Environment environment = home.engine_environment(0);
  // Applied after the defaults of the temporary home, so a test can replace one of them by name.
  for (const auto& [name, value] : extra) environment[name] = value;
  for (const auto& [name, value] : environment) request.environment.emplace_back(name, value);
  return child_process::run(request);
}

TEST(DownloadChild, CommandLineAndUnknownModel) {
  test::TempEngineHome home;
  const auto missing = run_child({"--job-id", "j", "--model-id", "kokoro"}, home);
  // A usage error ends with 2 and writes to standard error only. Standard output is reserved for
  // the lines the manager parses.
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_TRUE(missing.standard_output.empty());
  EXPECT_NE(missing.standard_error.find("--model-ref"), std::string::npos);
  EXPECT_EQ(run_child({"--job-id", "j", "--bogus", "x"}, home).exit_status, 2);

  // The job id is given with an equals sign and the other options as separate words, so both
  // spellings are covered.
  const auto unknown = run_child({"--job-id=j", "--model-id", "nope", "--model-ref", "o/n"}, home);
  // This run understood its arguments but failed, so it ends with 1 and reports the cause as a
  // "failed" line on standard output.
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.standard_output,
            "{\"type\": \"failed\", \"error\": {\"code\": \"model_unavailable\", \"message\": "
            "\"Model 'nope' is not registered.\", \"suggestion\": \"Call GET /v1/models and choose "
            "a registered model id.\"}}\n");
  // An unknown model touches neither the hub cache (no repository lock) nor the hub settings.
  for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
    EXPECT_NE(entry.path().filename(), ".locks") << entry.path();
  }
  EXPECT_EQ(unknown.standard_error.find("model_download."), std::string::npos)
      << unknown.standard_error;
}

// The child of a registered model sets the hub client up before its first request: the xet
// switch, then the chunk size of its environment, each announced once on standard error.
TEST(DownloadChild, TheFirstRunConfiguresTheHubClient) {
  test::TempEngineHome home;
  test::FakeHub hub;
  test::FakeHubRepo repo;
  repo.sha = test::commit_of("settings");
  repo.files["weights.bin"] = {std::string(40000, 'w'), true};
  hub.set_repo("org/settings", repo);
  // Both addresses point to the fake hub, so the child has no other endpoint to try. The padded
  // chunk size must be trimmed before it is parsed.
  const auto done =
      run_child({"--job-id", "j", "--model-id", "qwen3-tts", "--model-ref", "org/settings"}, home,
                {{"ONDARA_MODEL_CACHE_ROOT", (home.root() / "cache").string()},
                 {"HF_ENDPOINT", hub.endpoint()},
                 {"ONDARA_HF_OFFICIAL_ENDPOINT", hub.endpoint()},
                 {"ONDARA_HF_DOWNLOAD_CHUNK_SIZE", " 20000 "}});
  ASSERT_EQ(done.exit_status, 0) << done.standard_output << done.standard_error;
  EXPECT_NE(done.standard_output.find("{\"type\": \"completed\""), std::string::npos);
  std::vector<std::string> settings;
  std::istringstream err(done.standard_error);
  for (std::string line; std::getline(err, line);) {
    // Keeps only the settings lines. The number of progress lines depends on timing, so they are
    // left out before the exact comparison.
    if (line.find("ondara.sidecar.downloads: model_download.") != std::string::npos &&
        line.find("model_download.progress") == std::string::npos) {
      settings.push_back(line);
    }
  }
  // The comparison fixes the order and the count: the xet line first, then the chunk size, each
  // once.
  EXPECT_EQ(settings,
            (std::vector<std::string>{
                "INFO ondara.sidecar.downloads: model_download.xet_disabled_for_explicit_downloads",
                "INFO ondara.sidecar.downloads: model_download.chunk_size_configured bytes=20000"}))
      << done.standard_error;
}

TEST(ChildLines, OnlyWellFormedLinesPass) {
  // A line needs a known type and fields of the right kind. A negative byte count, a file name
  // that is a number, an error that is plain text, an unknown type, a list and broken JSON are all
  // refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"type": "progress", "progress": 1.0, "downloaded_bytes": 1, "total_bytes": 2, "speed_bytes_per_second": null, "eta_seconds": null, "current_file": null})",
       true},
      {R"({"type": "progress", "progress": 1.0, "downloaded_bytes": -1, "total_bytes": 2})", false},
      {R"({"type": "status", "status": "processing", "progress": 1.0, "current_file": "x"})", true},
      {R"({"type": "status", "current_file": 3})", false},
      {R"({"type": "completed", "result": {}})", true},
      {R"({"type": "failed", "error": {"code": "x"}})", true},
      {R"({"type": "failed", "error": "x"})", false},
      {R"({"type": "other"})", false},
      {"[1, 2]", false},
      {"garbage", false},
  };
  for (const auto& [line, ok] : cases) {
    // A bad line yields an empty result and no exception, so one stray output line does not stop
    // the reader.
    EXPECT_EQ(parse_child_line(line).has_value(), ok) << line;
  }
}

}  // namespace
}  // namespace ondara::sidecar::model_downloads
