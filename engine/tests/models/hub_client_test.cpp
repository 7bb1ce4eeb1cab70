// The model-hub client: cache look-ups of the stock operations, replacement, the offline and
// cache-only switches.

#include "ondara_sidecar/models/hub_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ondara_sidecar/support/env_overlay.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::hub_client {
namespace {

namespace fs = std::filesystem;

class HubClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = home_.root() / "hub";
    // The client is shared by the whole process, so each test points it at its own temporary
    // cache, and TearDown undoes every setting made here or in a test.
    hub_client().set_default_cache_dir(cache_);
  }
  void TearDown() override {
    // None set again: a later reader follows the overlay and the managed cache, as before.
    hub_client().set_default_cache_dir({});
    // An empty function brings the stock operation back. Doing it here also covers a test that
    // stops early while its replacement still refers to locals.
    hub_client().set_hf_hub_download({});
    hub_client().set_snapshot_download({});
    hub_client().set_offline(false);
    hub_client().set_cache_only(false);
  }

  // A cached snapshot of `repo` ("org--name") at `commit`, with refs/main naming it when `ref`.
  fs::path snapshot(const std::string& repo, const std::string& commit, bool ref = true) {
    // The cache layout the look-ups expect: "org/name" becomes the folder models--org--name, with
    // one subfolder per commit under snapshots.
    const fs::path folder = cache_ / ("models--" + repo) / "snapshots" / commit;
    test::write_text(folder / "config.json", "{}");
    // The ref ends in a newline, so a look-up has to trim it before using the commit as a folder
    // name.
    if (ref) test::write_text(cache_ / ("models--" + repo) / "refs" / "main", commit + "\n");
    return folder;
  }

  test::TempEngineHome home_;
  fs::path cache_;
};

TEST_F(HubClientTest, ASetCacheIsUsedUntilAnEmptyOneSetsNoneAgain) {
  EXPECT_EQ(hub_client().default_cache_dir(), cache_);
  // A cache set on the client wins over the overlay variable, which takes effect once the set one
  // is emptied below.
  env_overlay::env_overlay().set("HF_HUB_CACHE", (home_.root() / "overlay").string());
  EXPECT_EQ(hub_client().default_cache_dir(), cache_);
  hub_client().set_default_cache_dir({});
  EXPECT_EQ(hub_client().default_cache_dir(), home_.root() / "overlay");
  // The overlay isn't part of TearDown, so it is cleared here; otherwise later tests would still
  // see the variable.
  env_overlay::env_overlay().clear();
}

TEST_F(HubClientTest, FindsCachedSnapshotsByRefOrAsTheOnlyOne) {
  // This repository gets two snapshots, and the ref decides for abc123. The older one can be
  // reached by asking for its commit.
  const fs::path named = snapshot("org--named", "abc123");
  snapshot("org--named", "old456", false);
  const fs::path only = snapshot("org--only", "c0ffee", false);
  // Two snapshots and no ref leave no way to choose, so the look-up finds nothing rather than
  // picking one.
  snapshot("org--two", "aaa", false);
  snapshot("org--two", "bbb", false);
  EXPECT_EQ(cached_snapshot("org/named"), named);
  EXPECT_EQ(cached_snapshot("org/only"), only);
  EXPECT_EQ(cached_snapshot("org/named", std::nullopt, "old456"),
            cache_ / "models--org--named" / "snapshots" / "old456");
  // After the ambiguous and the absent repository come names that aren't exactly "org/name": no
  // slash, parent steps, a third part or a leading slash. None of them may be turned into a path.
  for (const char* missing : {"org/two", "org/absent", "plain", "org/../named", "../org/named",
                              "org/named/extra", "/org/named"}) {
    EXPECT_FALSE(cached_snapshot(missing).has_value()) << missing;
  }
  // The revision is a path part as well and is held to the same rule.
  EXPECT_FALSE(cached_snapshot("org/named", std::nullopt, "../../x").has_value());
  // A cache passed in replaces the default one; the snapshot in the default cache isn't used as a
  // fallback.
  EXPECT_EQ(cached_snapshot("org/named", (home_.root() / "elsewhere").string()), std::nullopt);
}

TEST_F(HubClientTest, StockDownloadsAnswerFromTheCacheOrFailWithoutNetwork) {
  const fs::path folder = snapshot("org--model", "abc");
  test::write_text(folder / "tokenizer" / "vocab.json", "{}");

  EXPECT_EQ(stock_hf_hub_download({.repo_id = "org/model", .filename = "config.json"}),
            (folder / "config.json").string());
  // The same call with positional arguments: repository first, then the file, which may lie in a
  // subfolder.
  EXPECT_EQ(stock_hf_hub_download({.args = {"org/model", "tokenizer/vocab.json"}}),
            (folder / "tokenizer" / "vocab.json").string());
  EXPECT_EQ(stock_snapshot_download({.args = {"org/model"}}), folder.string());
  EXPECT_EQ(stock_snapshot_download({.repo_id = "org/model", .cache_dir = cache_.string()}),
            folder.string());

  // The flag separates two outcomes: a well-formed request the cache can't answer, and a request
  // refused for its form. The file "../../refs/main" does exist, two levels above snapshots/abc,
  // so its refusal comes from the path and not from a missing file.
  const struct {
    const char* name;
    HubCall call;
    bool not_cached;  // else: a refused call
  } failures[] = {
      {"missing file", {.repo_id = "org/model", .filename = "weights.safetensors"}, true},
      {"missing repo", {.repo_id = "org/none", .filename = "config.json"}, true},
      {"other cache",
       {.repo_id = "org/model",
        .filename = "config.json",
        .cache_dir = (home_.root() / "empty").string()},
       true},
      {"escaping file", {.repo_id = "org/model", .filename = "../../refs/main"}, false},
      {"absolute file", {.repo_id = "org/model", .filename = "/etc/hostname"}, false},
      {"no file", {.repo_id = "org/model"}, false},
      {"no repo", {.filename = "config.json"}, false},
      {"bad revision",
       {.repo_id = "org/model", .filename = "config.json", .revision = "a/b"},
       false},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    try {
      stock_hf_hub_download(f.call);
      // Reached when the call returns an answer, which no row allows.
      ADD_FAILURE() << "answered";
    } catch (const EntryNotFoundError& error) {
      EXPECT_TRUE(f.not_cached) << error.what();
      // The reported type name differs from the C++ class name, so code that goes by the name has
      // to compare with this string.
      EXPECT_STREQ(error.type_name(), "LocalEntryNotFoundError");
    } catch (const HubError& error) {
      EXPECT_FALSE(f.not_cached) << error.what();
    }
  }
  EXPECT_THROW(stock_snapshot_download({.repo_id = "org/none"}), EntryNotFoundError);
}

TEST_F(HubClientTest, OfflineAndCacheOnlyCallsSayOutgoingTrafficIsDisabled) {
  // Gives the text of the cache-miss error, or an empty string when the call returns. Other
  // exceptions pass through and fail the test.
  auto message = [](const HubCall& call) {
    try {
      stock_snapshot_download(call);
    } catch (const EntryNotFoundError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  const std::string disabled = "outgoing traffic has been disabled";
  // The baseline: an ordinary miss doesn't carry the phrase, so its presence below is due to the
  // call's flag or the client's switch.
  EXPECT_EQ(message({.repo_id = "org/none"}).find(disabled), std::string::npos);
  EXPECT_NE(message({.repo_id = "org/none", .local_files_only = true}).find(disabled),
            std::string::npos);
  hub_client().set_offline(true);
  EXPECT_TRUE(hub_client().offline());
  EXPECT_NE(message({.repo_id = "org/none"}).find(disabled), std::string::npos);
  // Switched off before the other is turned on, so that each switch is shown to work alone.
  hub_client().set_offline(false);
  hub_client().set_cache_only(true);
  EXPECT_TRUE(hub_client().cache_only());
  EXPECT_NE(message({.repo_id = "org/none"}).find(disabled), std::string::npos);
}

TEST_F(HubClientTest, ReplacedOperationsServeEveryLaterCallerUntilRestored) {
  const fs::path folder = snapshot("org--model", "abc");
  // Copied before the replacement is set. Fetching the operation inside the replacement would
  // return the replacement itself and recurse without end.
  const HubOperation stock = hub_client().hf_hub_download();
  HubCall seen;
  hub_client().set_hf_hub_download([&](const HubCall& call) {
    // Recorded before the copy is amended, so the checks below see the call as the caller made it.
    seen = call;
    HubCall amended = call;
    amended.local_files_only = true;
    return stock(amended);
  });
  hub_client().set_snapshot_download([](const HubCall&) { return HubAnswer(); });

  const HubCall call{.repo_id = "org/model", .filename = "config.json"};
  // Fetched from the client again, as a later caller would do, and the answer still comes from the
  // cache through the saved stock operation.
  EXPECT_EQ(hub_client().hf_hub_download()(call), (folder / "config.json").string());
  EXPECT_EQ(seen.filename, "config.json");
  EXPECT_FALSE(seen.local_files_only.has_value());  // the caller's call is not changed
  // The default answer holds no value, which sets a replaced operation apart from the stock one:
  // that would have found this snapshot.
  EXPECT_FALSE(hub_client().snapshot_download()({.repo_id = "org/model"}).has_value());

  hub_client().set_hf_hub_download({});
  hub_client().set_snapshot_download({});
  EXPECT_EQ(hub_client().snapshot_download()({.repo_id = "org/model"}), folder.string());
}

}  // namespace
}  // namespace ondara::sidecar::hub_client
