// Model places: the cache pinned in the environment overlay, the load and download scopes, the
// three resolvers and the "hub" compatibility link.

#include "ondara_sidecar/models/model_places.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/support/env_overlay.hpp"
#include "support/engine_home.hpp"
#include "support/small_disk.hpp"

namespace ondara::sidecar::model_places {
namespace {

namespace fs = std::filesystem;
using env_overlay::env_overlay;

// Checks where model files are looked up and which offline switches apply, using a temporary home
// folder and small hand-made caches. Each test starts and ends with an empty environment overlay,
// which is the state shared between the pinning call, the load scope and the hub client. Tests lay
// out a cache on disk, call a resolver, then compare the returned path and label and look at what
// became of the "hub" entry. Overrides of process variables live in scoped objects, so an inner
// scope hides an outer one until it ends.
class ModelPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override { env_overlay().clear(); }
  void TearDown() override { env_overlay().clear(); }

  // The override names the cache folder itself, so its parent "models" is what HF_HOME is expected
  // to be.
  fs::path cache() const { return home_.root() / "models" / "hf-cache"; }
  // Builds the hub cache layout by hand: "org/name" is stored as "models--org--name", and
  // refs/main holds the commit that names the snapshot folder. The argument therefore takes "--"
  // where a reference has a slash.
  fs::path snapshot(const std::string& repo = "org--name", const std::string& commit = "abc123") {
    const fs::path folder = cache() / ("models--" + repo) / "snapshots" / commit;
    test::write_text(folder / "config.json", "{}");
    test::write_text(cache() / ("models--" + repo) / "refs" / "main", commit);
    return folder;
  }
  // Reads the overlay, not the process environment; a variable that was never set there gives
  // nullopt, which differs from an empty text.
  std::optional<std::string> var(const char* name) const { return env_overlay().get(name); }

  test::TempEngineHome home_;
  // Must stay declared after home_: members are initialized in declaration order and cache() reads
  // home_. The second list unsets the offline switches, so values from the developer's shell
  // cannot change the results.
  test::ScopedEnvironment env_{
      {{"ONDARA_MODEL_CACHE_ROOT", cache().string()}},
      {"HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "ONDARA_RUNTIME_OFFLINE"}};
};

TEST_F(ModelPlacesTest, CacheVariablesArePinnedInTheOverlayOnly) {
  // A conflicting user value is put in the process environment, so the test can tell the pinned
  // overlay value from the inherited one.
  test::ScopedEnvironment user(test::Environment{{"HF_HOME", "/user/hf"}});
  ensure_managed_hf_cache_environment();
  EXPECT_EQ(var("HF_HUB_CACHE"), cache().string());
  EXPECT_EQ(var("HUGGINGFACE_HUB_CACHE"), cache().string());
  EXPECT_EQ(var("HF_HOME"), cache().parent_path().string());
  EXPECT_STREQ(std::getenv("HF_HOME"), "/user/hf");  // the process environment is not touched
  EXPECT_EQ(hub_client::hub_client().default_cache_dir(), cache());
}

// Unset, the cache lies in "~/.ondara/models", whatever the data folder; HF_HOME is that folder.
TEST_F(ModelPlacesTest, WithoutAnOverrideTheCacheLiesInDotOndaraOfTheHomeFolder) {
  // The second argument takes away the override set by the fixture, which would otherwise still
  // decide the cache folder.
  test::ScopedEnvironment defaults(home_.environment(), {"ONDARA_MODEL_CACHE_ROOT"});
  ensure_managed_hf_cache_environment();
  const fs::path models = home_.home() / ".ondara" / "models";
  EXPECT_EQ(var("HF_HUB_CACHE"), (models / "hf-cache").string());
  EXPECT_EQ(var("HUGGINGFACE_HUB_CACHE"), (models / "hf-cache").string());
  EXPECT_EQ(var("HF_HOME"), models.string());
}

// HF_HOME is the parent of the cache folder however the override is written.
TEST_F(ModelPlacesTest, TheOverrideIsTakenWithoutATrailingSlashOrEmptyParts) {
  // The case with "~" is expanded from HOME, so HOME has to point at the test's own home folder.
  test::ScopedEnvironment home(test::Environment{{"HOME", home_.home().string()}});
  const fs::path user = home_.home();
  // Repeated and trailing slashes and "." parts are dropped, and outer spaces are trimmed before
  // "~" is expanded. For "/data//hf-cache//" the cache is "/data/hf-cache" and HF_HOME is "/data";
  // a slash left at the end would make parent_path() give "/data/hf-cache" instead. The root
  // folder is its own parent.
  const struct {
    std::string root;
    fs::path cache;
  } cases[] = {
      {"/data/hf-cache/", "/data/hf-cache"},
      {"/data//hf-cache//", "/data/hf-cache"},
      {"/data/./hf-cache/.", "/data/hf-cache"},
      {" ~/hf-cache/ ", user / "hf-cache"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    test::ScopedEnvironment root(test::Environment{{"ONDARA_MODEL_CACHE_ROOT", c.root}});
    // The overlay is not cleared between cases, so this call has to replace the values pinned for
    // the previous root.
    ensure_managed_hf_cache_environment();
    EXPECT_EQ(var("HF_HUB_CACHE"), c.cache.string()) << c.root;
    EXPECT_EQ(var("HUGGINGFACE_HUB_CACHE"), c.cache.string()) << c.root;
    EXPECT_EQ(var("HF_HOME"), c.cache.parent_path().string()) << c.root;
  }
}

TEST_F(ModelPlacesTest, Truthiness) {
  // Outer spaces and letter case do not matter. The test is a list of accepted words and not a
  // number check, so "2" is false although "1" is true.
  for (const auto& [text, truthy] : std::vector<std::pair<std::string, bool>>{{" TRUE ", true},
                                                                              {"Yes", true},
                                                                              {"on", true},
                                                                              {"1", true},
                                                                              {"0", false},
                                                                              {"false", false},
                                                                              {"no", false},
                                                                              {"off", false},
                                                                              {"2", false},
                                                                              {"", false}}) {
    env_overlay().set("ONDARA_RUNTIME_OFFLINE", text);
    EXPECT_EQ(runtime_offline_enabled(), truthy) << text;
  }
  // An empty value counted as false in the loop above, while an absent one selects the default, so
  // the variable must be removed here and not set to "".
  env_overlay().clear();
  EXPECT_TRUE(runtime_offline_enabled());  // unset: offline
  EXPECT_FALSE(detail::_env_truthy("W24_UNSET_VARIABLE"));
  EXPECT_TRUE(detail::_env_truthy("W24_UNSET_VARIABLE", true));
}

TEST_F(ModelPlacesTest, LoadScopeSetsOfflineAndPutsBackExactly) {
  {
    // The constructor sets both switches and the destructor puts the earlier values back, hence
    // the inner block that ends the scope before the next checks.
    RuntimeModelLoadEnvironment scope;
    EXPECT_EQ(var("HF_HUB_OFFLINE"), "1");
    EXPECT_EQ(var("TRANSFORMERS_OFFLINE"), "1");
    EXPECT_TRUE(hub_client::hub_client().offline());
  }
  // Variables that were absent before the scope are removed again, not left behind as empty texts.
  EXPECT_EQ(var("HF_HUB_OFFLINE"), std::nullopt);
  EXPECT_EQ(var("TRANSFORMERS_OFFLINE"), std::nullopt);

  // An earlier value of "0" must come back as "0". This differs from the absent case above, so the
  // scope has to remember both whether a value existed and what it was.
  env_overlay().set("HF_HUB_OFFLINE", "0");
  // The callable form runs the load inside the same kind of scope; the exception passes through to
  // the caller and the restore still happens.
  EXPECT_THROW(runtime_model_load_environment([&]() -> int {
                 EXPECT_EQ(var("HF_HUB_OFFLINE"), "1");
                 throw std::runtime_error("load failed");
               }),
               std::runtime_error);
  EXPECT_EQ(var("HF_HUB_OFFLINE"), "0");

  env_overlay().set("ONDARA_RUNTIME_OFFLINE", "0");
  {
    // With the runtime switch off the scope changes nothing: HF_HUB_OFFLINE keeps the "0" set
    // above and TRANSFORMERS_OFFLINE stays absent.
    RuntimeModelLoadEnvironment online;
    EXPECT_EQ(var("HF_HUB_OFFLINE"), "0");
    EXPECT_EQ(var("TRANSFORMERS_OFFLINE"), std::nullopt);
  }
}

TEST_F(ModelPlacesTest, SwitchFlippedOffMidLoadLeavesTheLoadValues) {
  {
    RuntimeModelLoadEnvironment scope;
    // The scope was entered with the switch unset, which means offline, so both load values are
    // already in place when it is turned off.
    env_overlay().set("ONDARA_RUNTIME_OFFLINE", "off");
  }
  // Leaving the scope depends on the switch as it stands at that moment: once it is off, nothing
  // is put back and both values stay "1". Only the clear in TearDown removes them here.
  EXPECT_EQ(var("HF_HUB_OFFLINE"), "1");
  EXPECT_EQ(var("TRANSFORMERS_OFFLINE"), "1");
}

// The download child is online with the cache pinned, while a model load under way keeps its
// offline switches in the engine.
TEST_F(ModelPlacesTest, ExplicitDownloadChildIsOnlineWhileALoadStaysOffline) {
  // Held open to the end of the test, so the child environment is built while the offline values
  // are in the overlay.
  RuntimeModelLoadEnvironment load;
  const child_process::Environment child = explicit_download_environment();
  // The child environment is a sequence of name and text pairs, so a lookup walks it and gives the
  // first match, or nullopt when the name is absent.
  const auto value = [&child](const std::string& name) -> std::optional<std::string> {
    for (const auto& [key, text] : child) {
      if (key == name) return text;
    }
    return std::nullopt;
  };
  // The child gets an explicit "0", which overrides the "1" that the load scope has put in the
  // overlay.
  EXPECT_EQ(value("HF_HUB_OFFLINE"), "0");
  EXPECT_EQ(value("TRANSFORMERS_OFFLINE"), "0");
  EXPECT_EQ(value("HF_HUB_CACHE"), cache().string());
  EXPECT_EQ(value("HUGGINGFACE_HUB_CACHE"), cache().string());
  EXPECT_EQ(value("HF_HOME"), cache().parent_path().string());
  // Building the child environment must not write to the overlay, or the load under way would go
  // online.
  EXPECT_EQ(var("HF_HUB_OFFLINE"), "1");
  EXPECT_EQ(var("TRANSFORMERS_OFFLINE"), "1");
}

TEST_F(ModelPlacesTest, ResolversOverACachedReference) {
  const fs::path folder = snapshot();
  const ModelSource runtime = resolve_runtime_model_source("org/name");
  EXPECT_EQ(runtime.path, folder.string());
  EXPECT_EQ(runtime.label, "local_cache");
  // The managed resolver keeps the reference as the caller wrote it and tells only through the
  // label that the cache holds it.
  const ModelSource managed = resolve_managed_model_reference("org/name");
  EXPECT_EQ(managed.path, "org/name");
  EXPECT_EQ(managed.label, "managed_model_ref");
  // The first two resolvers leave the cache folder alone. symlink_status does not follow links, so
  // even a dangling "hub" would be noticed here.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "hub")));
  const ModelSource compat = resolve_compatible_cached_model_path("org/name");
  EXPECT_EQ(compat.label, "local_cache_compat");
  // The path goes through "hub", which points back at the cache folder, so it ends in the same
  // snapshot that the runtime resolver returned.
  EXPECT_EQ(
      compat.path,
      (fs::canonical(cache()) / "hub" / "models--org--name" / "snapshots" / "abc123").string());
  // The target is the relative ".", so the link stays right if the whole cache folder is moved.
  EXPECT_EQ(fs::read_symlink(cache() / "hub"), fs::path("."));
  EXPECT_TRUE(fs::exists(fs::path(compat.path) / "config.json"));
}

TEST_F(ModelPlacesTest, LocalPathsAndUnknownReferences) {
  test::write_text(home_.home() / "models" / "mine" / "config.json", "{}");
  test::ScopedEnvironment home(test::Environment{{"HOME", home_.home().string()}});
  // The three resolvers share one signature and must agree on these inputs; they differ only once
  // the cache holds the reference.
  for (const auto& resolve : {resolve_runtime_model_source, resolve_managed_model_reference,
                              resolve_compatible_cached_model_path}) {
    const ModelSource local = resolve("~/models/mine");
    EXPECT_EQ(local.path, (home_.home() / "models" / "mine").string());
    EXPECT_EQ(local.label, "local_path");
    // Neither a folder nor a cached model has this name, so the text comes back unchanged and no
    // error is raised.
    const ModelSource unknown = resolve("org/unknown-w24");
    EXPECT_EQ(unknown.path, "org/unknown-w24");
    EXPECT_EQ(unknown.label, "model_ref");
    EXPECT_EQ(resolve("").label, "local_path");  // the current folder
  }
}

// The engine's current folder moved for one scope.
class ScopedCurrentFolder {
 public:
  // The old folder is saved in the initializer list, before the body changes it.
  explicit ScopedCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  // The current folder belongs to the whole process, so leaving it changed would alter how later
  // tests resolve relative paths.
  ~ScopedCurrentFolder() { fs::current_path(previous_); }
  // A copy would restore the folder a second time, possibly after another scope had moved it.
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  fs::path previous_;
};

// "org/name" is both a folder below the current folder and a reference the cache holds: only
// the runtime resolver asks the cache first.
TEST_F(ModelPlacesTest, AReferenceThatNamesAnExistingFolderSetsTheResolversApart) {
  const fs::path cached = snapshot();
  const fs::path work = home_.root() / "work";
  test::write_text(work / "org" / "name" / "config.json", "{}");
  // From here on the relative text "org/name" names an existing folder. The object is destroyed
  // before the fixture's members, so the process has left the work folder by then.
  const ScopedCurrentFolder inside(work);
  const ModelSource runtime = resolve_runtime_model_source("org/name");
  EXPECT_EQ(runtime.path, cached.string());
  EXPECT_EQ(runtime.label, "local_cache");
  for (const auto& resolve :
       {resolve_managed_model_reference, resolve_compatible_cached_model_path}) {
    const ModelSource local = resolve("org/name");
    // A local match is returned as it was written and is not made absolute.
    EXPECT_EQ(local.path, "org/name");
    EXPECT_EQ(local.label, "local_path");
  }
  // The local answer comes before any work on the cache, so not even the compatibility resolver
  // made its link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "hub")));
}

// An entry that cannot be examined is not a missing one: the failure reaches the caller, for the
// input and for the "hub" entry alike, and nothing is made in its place.
TEST_F(ModelPlacesTest, ExistenceChecksThatFailReachTheCaller) {
  // A normal return is recorded as a failure with the path it gave. Any exception other than
  // filesystem_error leaves the lambda and fails the test too.
  const auto fails_with_a_loop = [](const auto& resolve, const std::string& input) {
    try {
      const ModelSource source = resolve(input);
      ADD_FAILURE() << input << " resolved to " << source.path << " (" << source.label << ")";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels) << error.what();
    }
  };
  const fs::path loop = home_.root() / "loop";
  // The relative target is looked up next to the link, so the link points at itself and following
  // it fails with a loop error instead of "not found".
  fs::create_symlink("loop", loop);
  for (const auto& resolve : {resolve_runtime_model_source, resolve_managed_model_reference,
                              resolve_compatible_cached_model_path}) {
    fails_with_a_loop(resolve, loop.string());
  }
  // The reference must be cached, otherwise the resolver would give it back before it ever looked
  // at "hub".
  snapshot();
  fs::create_symlink("hub", cache() / "hub");
  fails_with_a_loop(resolve_compatible_cached_model_path, "org/name");
  // read_symlink reads the entry without following it, which shows that the looping link was
  // neither replaced nor removed.
  EXPECT_EQ(fs::read_symlink(cache() / "hub"), fs::path("hub"));
}

TEST_F(ModelPlacesTest, CompatibilityLinkCases) {
  snapshot();
  // An ordinary folder named "hub" is used as it is.
  fs::create_directories(cache() / "hub");
  // The folder is empty, so the returned path does not depend on a snapshot existing below "hub".
  EXPECT_EQ(resolve_compatible_cached_model_path("org/name").path,
            (cache() / "hub" / "models--org--name" / "snapshots" / "abc123").string());
  // The name must be free again, because create_symlink fails on an existing entry.
  fs::remove(cache() / "hub");
  // A dangling link is not repaired.
  fs::create_symlink("nowhere", cache() / "hub");
  const ModelSource dangling = resolve_compatible_cached_model_path("org/name");
  EXPECT_EQ(dangling.label, "local_cache_compat");
  EXPECT_EQ(fs::read_symlink(cache() / "hub"), fs::path("nowhere"));
}

TEST_F(ModelPlacesTest, UnwritableCacheGivesThePlainSnapshot) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const fs::path folder = snapshot();
  // Read and search rights keep the snapshot reachable while a new entry such as "hub" cannot be
  // made.
  fs::permissions(cache(), fs::perms::owner_read | fs::perms::owner_exec);
  const ModelSource source = resolve_compatible_cached_model_path("org/name");
  // Rights are given back before the checks, so the temporary folder can be changed and removed
  // again whatever they find.
  fs::permissions(cache(), fs::perms::owner_all);
  EXPECT_EQ(source.label, "local_cache");
  EXPECT_EQ(source.path, folder.string());
}

// A cache folder on a read-only disk, where no link can be made by root either: the cache folder
// stands in for the link. Named by its real path, that gives the registry's snapshot path; named
// through a link, the snapshot is reached through that unresolved folder.
TEST_F(ModelPlacesTest, ACacheWhereNoLinkCanBeMadeStandsInForTheLink) {
  const auto disk = test::SmallDisk::mount(home_.root() / "disk", 1 << 20);
  // Without the mounted disk nothing below has a meaning, so the test ends here.
  ASSERT_TRUE(disk);
  // Canonical, so that no link is left in this spelling; the first case depends on that.
  const fs::path real_cache = fs::canonical(disk->folder()) / "hf-cache";
  // Relative, so it can be joined to either spelling of the cache folder. It hides the fixture's
  // snapshot(), which writes to the ordinary cache.
  const fs::path snapshot = fs::path("models--org--name") / "snapshots" / "abc123";
  test::write_text(real_cache / snapshot / "config.json", "{}");
  test::write_text(real_cache / "models--org--name" / "refs" / "main", "abc123");
  // The snapshot and its ref have to be written before this point.
  disk->make_read_only();
  const fs::path linked_cache = home_.root() / "linked-cache";
  fs::create_directory_symlink(real_cache, linked_cache);

  const struct {
    fs::path cache;
    std::string label;
  } cases[] = {
      {real_cache, "local_cache"},
      {linked_cache, "local_cache_compat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cache);
    test::ScopedEnvironment cache(test::Environment{{"ONDARA_MODEL_CACHE_ROOT", c.cache.string()}});
    const ModelSource source = resolve_compatible_cached_model_path("org/name");
    EXPECT_EQ(source.label, c.label);
    // Each case keeps its own spelling of the cache folder, although both lead to the same files.
    EXPECT_EQ(source.path, (c.cache / snapshot).string());
  }
  // Both cases name the same folder, so one check covers them.
  EXPECT_FALSE(fs::exists(fs::symlink_status(real_cache / "hub")));
}

TEST_F(ModelPlacesTest, SnapshotOutsideTheCacheIsHandedOnUnchanged) {
  const fs::path outside = home_.root() / "other-disk" / "snap";
  test::write_text(outside / "config.json", "{}");
  // No refs/main is written for this model; the single snapshot folder is found without it.
  fs::create_directories(cache() / "models--org--far" / "snapshots");
  fs::create_directory_symlink(outside, cache() / "models--org--far" / "snapshots" / "c0ffee");
  const ModelSource source = resolve_compatible_cached_model_path("org/far");
  EXPECT_EQ(source.label, "local_cache");
  // The expected path is the link inside the cache, not the folder it points to.
  EXPECT_EQ(source.path, (cache() / "models--org--far" / "snapshots" / "c0ffee").string());
}

}  // namespace
}  // namespace ondara::sidecar::model_places
