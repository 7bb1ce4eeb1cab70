// One runtime install through the real bootstrap and package step children: phases with the live
// folder, the layer and its marker, a bootstrap step that leaves no interpreter, the engine's
// standard input for the steps, failures that leave the earlier layer alone, removals kept inside
// the runtime folder, the time limit, and the refusals of the install entry points.

#include "ondara_sidecar/runtimes/runtime_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/engine_home.hpp"
#include "support/scoped_standard_input.hpp"

namespace ondara::sidecar::runtime_setup {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using runtime_features::module_search_path;

struct Report {
  double progress;
  std::string phase;
  fs::path folder;
};

class RuntimeSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = module_search_path().entries();
    fs::copy(paths::executable_dir() / "assets" / "runtime-packages", source(),
             fs::copy_options::recursive);
  }
  void TearDown() override {
    const auto entries = module_search_path().entries();
    module_search_path().remove_entries({entries.begin(), entries.end()});
    module_search_path().insert_front(saved_path_);
  }

  fs::path runtime() const { return home_.root() / "runtime"; }
  fs::path source() const { return home_.root() / "packages"; }
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  ProgressCallback recorder() {
    return [this](double progress, const std::string& phase, const fs::path& folder) {
      reports_.push_back({progress, phase, folder});
    };
  }
  // The OndaraError code of `call`, "" when it succeeds.
  template <class Call>
  std::string code_of(Call&& call) {
    try {
      call();
    } catch (const OndaraError& error) {
      last_error_ = error.message();
      last_status_ = error.status_code();
      last_retryable_ = error.retryable();
      return error.code();
    }
    return "";
  }

  test::TempEngineHome home_;
  test::ScopedEnvironment env_{{{"ONDARA_RUNTIME_DIR", runtime().string()},
                                {"ONDARA_RUNTIME_PACKAGE_SOURCE", source().string()}},
                               {"ONDARA_DISTRIBUTION_CHANNEL"}};
  std::vector<std::string> saved_path_;
  std::vector<Report> reports_;
  std::string last_error_;
  int last_status_ = 0;
  bool last_retryable_ = false;
};

// An executable shell script with `body`, standing in for the engine's interpreter.
fs::path stand_in(const fs::path& file, const std::string& body) {
  test::write_text(file, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

TEST_F(RuntimeSetupTest, InstallsTheLayerReportingEachPhaseWithTheLiveFolder) {
  RuntimeInstallManager manager;
  const ordered_json result = manager.install_capability_sync("tts-voxcpm", recorder());
  const fs::path live = runtime() / "voxcpm" / "site-packages";
  ASSERT_EQ(reports_.size(), 4u);
  const std::vector<std::pair<double, std::string>> expected = {
      {5.0, "preparing"},
      {20.0, "installing_runtime:tts-voxcpm"},
      {90.0, "activating_runtime"},
      {100.0, "completed"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reports_[i].progress, expected[i].first);
    EXPECT_EQ(reports_[i].phase, expected[i].second);
    EXPECT_EQ(reports_[i].folder, live);
  }
  EXPECT_EQ(result.dump(),
            ordered_json({{"capability_id", "tts-voxcpm"},
                          {"phase", "completed"},
                          {"site_packages_path", live.string()},
                          {"marker_path", (runtime() / "voxcpm" / "install.json").string()},
                          {"activated_paths", {live.string()}}})
                .dump());
  EXPECT_EQ(names(runtime()), std::vector<std::string>{"voxcpm"});  // no ".install-" left
  EXPECT_EQ(names(runtime() / "voxcpm"),
            (std::vector<std::string>{"install.json", "site-packages"}));
  EXPECT_EQ(names(live),
            (std::vector<std::string>{"torch", "torchaudio", "transformers", "voxcpm"}));
  EXPECT_EQ(module_search_path().entries().front(), live.string());
  EXPECT_TRUE(runtime_features::runtime_capability_is_installed("tts-voxcpm"));

  const ordered_json marker =
      ordered_json::parse(test::read_text(runtime() / "voxcpm" / "install.json"));
  EXPECT_EQ(test::read_text(runtime() / "voxcpm" / "install.json"), marker_text(marker));
  EXPECT_EQ(marker_text(marker),
            "{\n  \"capability_id\": \"tts-voxcpm\",\n  \"dependency_group\": \"tts-voxcpm\",\n"
            "  \"installed_at\": " +
                marker.at("installed_at").dump() + ",\n  \"python_executable\": \"" +
                paths::sidecar_executable().string() + "\",\n  \"site_packages_path\": \"" +
                live.string() + "\"\n}\n");
  EXPECT_TRUE(marker.at("installed_at").is_number_float());
}

TEST_F(RuntimeSetupTest, ABootstrapStepWithoutItsInterpreterEndsTheInstallAfterPreparing) {
  const struct {
    const char* body;
    const char* code;
    const char* message;
  } cases[] = {
      {"exit 0", "runtime_install_bootstrap_missing",
       "Ondara could not create a bootstrap Python environment for VoxCPM Runtime."},
      // Creates the folder but no interpreter in it.
      {"mkdir -p \"$2/bin\"", "runtime_install_bootstrap_missing",
       "Ondara could not create a bootstrap Python environment for VoxCPM Runtime."},
      {"echo broken >&2; exit 3", "runtime_install_command_failed",
       "VoxCPM runtime installation failed: broken"},
      // Without standard error the detail is standard output, else the exit status.
      {"echo out; exit 1", "runtime_install_command_failed",
       "VoxCPM runtime installation failed: out"},
      {"exit 1", "runtime_install_command_failed",
       "VoxCPM runtime installation failed: Command exited with status 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    reports_.clear();
    RuntimeInstallManager manager(kCommandTimeout, stand_in(home_.root() / "interpreter", c.body));
    EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-voxcpm", recorder()); }), c.code);
    EXPECT_EQ(last_error_, c.message);
    EXPECT_EQ(last_status_, 500);
    EXPECT_TRUE(last_retryable_);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].phase, "preparing");
    EXPECT_TRUE(test::names_in(runtime()).empty());  // the temporary folder is gone
  }
}

TEST_F(RuntimeSetupTest, TheStepsReadTheEnginesStandardInput) {
  const fs::path read = home_.root() / "read.txt";
  test::ScopedStandardInput input("typed answer\n");
  RuntimeInstallManager manager(
      kCommandTimeout, stand_in(home_.root() / "interpreter", "cat > '" + read.string() + "'"));
  EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-omnivoice"); }),
            "runtime_install_bootstrap_missing");
  EXPECT_EQ(test::read_text(read), "typed answer\n");
}

// The variables of a NUL-separated `env -0` listing.
std::map<std::string, std::string> listed_environment(const std::string& text) {
  std::map<std::string, std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
    start = end + 1;
  }
  return found;
}

TEST_F(RuntimeSetupTest, EachStepGetsTheEnginesEnvironmentWithOnlyItsOwnAdditions) {
  test::ScopedEnvironment clean(test::Environment{},
                                {"PYTHONUTF8", "PIP_DISABLE_PIP_VERSION_CHECK"});
  const fs::path bootstrap_env = home_.root() / "bootstrap.env";
  const fs::path package_env = home_.root() / "package.env";
  // The bootstrap step copies itself in as the bootstrap interpreter, whose package step fails.
  RuntimeInstallManager manager(
      kCommandTimeout,
      stand_in(home_.root() / "interpreter",
               "if [ \"$1\" = --create-bootstrap-environment ]; then env -0 > '" +
                   bootstrap_env.string() +
                   "'; mkdir -p \"$2/bin\"; cp \"$0\" \"$2/bin/python\"; exit 0; fi\n"
                   "env -0 > '" +
                   package_env.string() + "'; exit 1"));
  EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-voxcpm"); }),
            "runtime_install_command_failed");

  // The engine's environment as every child inherits it.
  std::map<std::string, std::string> engine;
  for (const auto& [name, value] : child_process::inherited_environment()) engine[name] = value;
  // What a step sees beyond that environment, and what it misses of it (the shell keeps PWD and
  // its own counters).
  const auto differences = [&](const fs::path& listing) {
    std::map<std::string, std::string> changed;
    const std::map<std::string, std::string> seen = listed_environment(test::read_text(listing));
    for (const auto& [name, value] : seen) {
      const auto known = engine.find(name);
      if (known == engine.end() || known->second != value) changed[name] = value;
    }
    // The stand-in shell drops variables whose names it cannot hold, such as exported bash
    // functions ("BASH_FUNC_name%%") of whatever shell started the tests.
    const auto shell_name = [](const std::string& name) {
      return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
             std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_';
             });
    };
    for (const auto& [name, value] : engine) {
      if (!seen.contains(name) && shell_name(name)) changed[name] = "<missing>";
    }
    for (const char* shell : {"PWD", "OLDPWD", "SHLVL", "_"}) changed.erase(shell);
    return changed;
  };
  EXPECT_EQ(differences(bootstrap_env), (std::map<std::string, std::string>{{"PYTHONUTF8", "1"}}));
  EXPECT_EQ(differences(package_env),
            (std::map<std::string, std::string>{{"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
                                                {"PYTHONUTF8", "1"}}));
}

TEST_F(RuntimeSetupTest, TheEarlierLayerIsRemovedOnlyInsideTheRuntimeFolder) {
  // A layer that is a link goes itself; the folder it points to stays.
  test::write_text(home_.root() / "elsewhere" / "keep.txt", "kept");
  fs::create_directories(runtime());
  fs::create_directory_symlink(home_.root() / "elsewhere", runtime() / "voxcpm");
  install_managed_capability("tts-voxcpm");
  EXPECT_FALSE(fs::is_symlink(runtime() / "voxcpm"));
  EXPECT_TRUE(fs::is_regular_file(runtime() / "voxcpm" / "install.json"));
  EXPECT_EQ(test::names_in(home_.root() / "elsewhere"), std::vector<std::string>{"keep.txt"});

  // A runtime folder that is the home folder is none the install may delete in: the folder at
  // the layer's place is someone else's and stays whole, and the install fails.
  const fs::path home = home_.home();
  test::write_text(home / "omnivoice" / "notes.txt", "mine");
  test::ScopedEnvironment in_home(
      test::Environment{{"HOME", home.string()}, {"ONDARA_RUNTIME_DIR", "~"}});
  EXPECT_THROW(install_managed_capability("tts-omnivoice"), fs::filesystem_error);
  EXPECT_EQ(test::names_in(home / "omnivoice"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(test::read_text(home / "omnivoice" / "notes.txt"), "mine");
}

TEST_F(RuntimeSetupTest, MarkerTextIsSortedIndentedAscii) {
  EXPECT_EQ(marker_text({{"b", "\xc3\xa9"}, {"a", 1.5}}),
            "{\n  \"a\": 1.5,\n  \"b\": \"\\u00e9\"\n}\n");
}

TEST_F(RuntimeSetupTest, AFailedPackageStepLeavesTheEarlierLayerUntouched) {
  test::write_text(runtime() / "omnivoice" / "site-packages" / "old" / "MARKER", "old");
  fs::remove_all(source() / "torchaudio");
  RuntimeInstallManager manager;
  EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-omnivoice", recorder()); }),
            "runtime_install_command_failed");
  EXPECT_EQ(last_error_,
            "OmniVoice runtime installation failed: ERROR: No matching distribution found for "
            "torchaudio");
  EXPECT_EQ(reports_.back().progress, 20.0);
  EXPECT_EQ(test::read_text(runtime() / "omnivoice" / "site-packages" / "old" / "MARKER"), "old");
  EXPECT_EQ(names(runtime()), std::vector<std::string>{"omnivoice"});
}

TEST_F(RuntimeSetupTest, ACommandOverItsTimeLimitIsEnded) {
  test::write_text(source() / "torch" / "manifest.json",
                   R"({"name": "torch", "version": "2.8.0", "install_delay_ms": 60000})");
  RuntimeInstallManager manager(std::chrono::milliseconds(100));
  EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-voxcpm"); }),
            "runtime_install_command_failed");
  EXPECT_EQ(last_error_, "VoxCPM runtime installation failed: Command timed out after 0.1 s.");
  EXPECT_FALSE(fs::exists(runtime() / "voxcpm"));
}

TEST_F(RuntimeSetupTest, RefusalsComeBeforeAnythingIsCreated) {
  RuntimeInstallManager manager;
  EXPECT_EQ(code_of([&] { manager.install_capability_sync("core", recorder()); }),
            "runtime_capability_no_install");
  EXPECT_EQ(last_error_, "Runtime capability 'core' does not support separate installation.");
  EXPECT_EQ(code_of([&] { install_managed_dependency_group("bundled-mlx-audio"); }),
            "runtime_capability_no_install");
  EXPECT_EQ(last_error_,
            "Dependency group 'bundled-mlx-audio' does not support managed installation.");
  EXPECT_EQ(code_of([&] { install_managed_dependency_group(""); }),
            "runtime_capability_no_install");
  {
    test::ScopedEnvironment mas(test::Environment{{"ONDARA_DISTRIBUTION_CHANNEL", "mas"}});
    EXPECT_EQ(code_of([&] { install_managed_capability("tts-voxcpm"); }),
              "runtime_install_unavailable");
    // The group is mapped before the policy is asked: a group without managed installation
    // says so, one with it meets the policy.
    EXPECT_EQ(code_of([&] { install_managed_dependency_group("bundled-mlx-audio"); }),
              "runtime_capability_no_install");
    EXPECT_EQ(code_of([&] { install_managed_dependency_group("tts-voxcpm"); }),
              "runtime_install_unavailable");
  }
  {
    test::ScopedEnvironment missing(
        test::Environment{{"ONDARA_RUNTIME_PACKAGE_SOURCE", (home_.root() / "none").string()}});
    EXPECT_EQ(code_of([&] { manager.install_capability_sync("tts-voxcpm", recorder()); }),
              "runtime_install_source_unavailable");
  }
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(fs::exists(runtime()));
  // Other letter case or blanks are not the store channel: the install goes ahead.
  for (const char* channel : {" mas", "MAS", "mas "}) {
    test::ScopedEnvironment other(test::Environment{{"ONDARA_DISTRIBUTION_CHANNEL", channel}});
    EXPECT_EQ(install_managed_capability("tts-voxcpm").at("phase"), "completed") << channel;
  }
}

TEST_F(RuntimeSetupTest, DependencyGroupInstallsItsCapability) {
  const ordered_json result = install_managed_dependency_group("tts-voxcpm");
  EXPECT_EQ(result.at("capability_id"), "tts-voxcpm");
}

TEST(RuntimeSetupRequirementsTest, RequirementNames) {
  EXPECT_EQ(requirement_name("omnivoice>=0.1.4,<0.2; sys_platform == 'darwin'"), "omnivoice");
  EXPECT_EQ(requirement_name("voxcpm; sys_platform == 'darwin'"), "voxcpm");
  EXPECT_EQ(requirement_name("torch==2.8.0"), "torch");
  EXPECT_EQ(requirement_name("pkg[extra] ~= 1"), "pkg");
  EXPECT_EQ(requirement_name("plain"), "plain");
}

TEST(RuntimeSetupRequirementsTest, Manifests) {
  const PackageManifest manifest =
      parse_package_manifest(R"({"name": "torch", "version": "2.8.0", "install_delay_ms": 5})");
  EXPECT_EQ(manifest.name, "torch");
  EXPECT_EQ(manifest.version, "2.8.0");
  EXPECT_EQ(manifest.install_delay_ms, 5);
  for (const char* bad : {"", "[]", R"({"name": "x"})", R"({"name": 1, "version": "1"})",
                          R"({"name": "x", "version": "1", "install_delay_ms": -1})",
                          R"({"name": "x", "version": "1", "install_delay_ms": "5"})"}) {
    EXPECT_THROW(parse_package_manifest(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace ondara::sidecar::runtime_setup
