// Isolated workers: the command and its standard input, the configuration bytes, the
// environment filter, the child's bootstrap over a recording worker table, and the real
// `ondara-sidecar --worker` child.

#include "ondara_sidecar/runtimes/sealed_spawn.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::sealed_spawn {
namespace {

using runtime_features::module_search_path;

// Replaces the module search path for one test.
class SearchPathTest : public ::testing::Test {
 protected:
  // The entries are saved before the path is emptied, so each test starts from a path it fills
  // itself and TearDown can put the old one back.
  void SetUp() override {
    saved_ = module_search_path().entries();
    clear();
  }
  // Whatever the test inserted goes first. Restoring on top of it would leave those entries behind
  // the saved ones for the next test in this process.
  void TearDown() override {
    clear();
    module_search_path().insert_front(saved_);
  }
  // The entries are copied into a local first, so the range passed to remove_entries does not come
  // from the list being emptied.
  void clear() {
    const auto entries = module_search_path().entries();
    module_search_path().remove_entries({entries.begin(), entries.end()});
  }
  // The program's own directory. worker_configuration puts it first among the roots, even when the
  // search path is empty.
  std::string bin() const { return paths::sidecar_executable().parent_path().string(); }

  std::vector<std::string> saved_;
};

TEST_F(SearchPathTest, CommandCarriesNothingButTheProgramAndTheModeSwitch) {
  // The argument holds a space, double quotes and an apostrophe, which makes any quoting mistake
  // on the way to the child visible.
  const WorkerCommand command =
      worker_command("ondara_sidecar.voxcpm_child", {"--payload", "{\"a b\": \"q'\"}"});
  // The module name and the arguments must stay out of argv; they travel on standard input
  // instead.
  EXPECT_EQ(command.argv,
            (std::vector<std::string>{paths::sidecar_executable().string(), "--worker"}));
  // Standard input is two lines of JSON: the configuration object, then the argument array. The
  // comparison is exact, down to the space after each comma and colon and the final newline.
  EXPECT_EQ(command.input, "{\"roots\": [\"" + bin() +
                               "\"], \"module\": \"ondara_sidecar.voxcpm_child\"}\n"
                               "[\"--payload\", \"{\\\"a b\\\": \\\"q'\\\"}\"]\n");
  // Cutting at the first newline leaves the second line. Without arguments it is still written as
  // an empty array, because run_worker refuses input that lacks it.
  EXPECT_EQ(worker_command("ondara_sidecar.omnivoice_child")
                .input.substr(worker_command("ondara_sidecar.omnivoice_child").input.find('\n')),
            "\n[]\n");
}

TEST_F(SearchPathTest, UnknownModulesAreRefused) {
  // Only a full, exact name is accepted: wrong case, a name without the prefix, an empty name and
  // the bare prefix all throw.
  for (const char* module : {"ondara_sidecar.VOXCPM_CHILD", "os", "", "ondara_sidecar"}) {
    try {
      worker_command(module);
      FAIL() << module;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Unknown Ondara worker entry point");
    }
  }
}

TEST_F(SearchPathTest, ConfigurationBytes) {
  // An entry is kept when its last component is exactly "site-packages", with or without a
  // trailing slash, relative or absolute. A repeat is dropped in favour of the first. Of these
  // eleven entries five remain, and the program's directory makes six roots.
  module_search_path().insert_front({"", ".", "/x/python.zip", "/usr/lib/python3.11",
                                     "/opt/lib/site-packages/", "/a/Site-Packages",
                                     "/layers/voxcpm/site-packages", "/opt/lib/site-packages/",
                                     "/tmp/\xc3\xbcn\xc3\xaf/site-packages", "site-packages",
                                     "/emoji/\xf0\x9f\x98\x80/site-packages"});
  EXPECT_EQ(worker_configuration("ondara_sidecar.stock_voice_listener"),
            "{\"roots\": [\"" + bin() +
                "\", \"/opt/lib/site-packages/\", \"/layers/voxcpm/site-packages\", "
                "\"/tmp/\\u00fcn\\u00ef/site-packages\", \"site-packages\", "
                "\"/emoji/\\ud83d\\ude00/site-packages\"], "
                "\"module\": \"ondara_sidecar.stock_voice_listener\"}");
}

TEST(SealedSpawnTest, EnvironmentDropsLoaderInterpreterAndKeyVariables) {
  test::ScopedEnvironment scoped(test::Environment{{"PYTHONPATH", "/p"},
                                                   {"PYTHONHOME", "/h"},
                                                   {"DYLD_LIBRARY_PATH", "/d"},
                                                   {"LD_PRELOAD", "/l.so"},
                                                   {"ONDARA_LLM_API_KEY", "secret"},
                                                   {"pythonpath", "kept"},
                                                   {"HOME", "/home/w"},
                                                   {"ONDARA_CACHE_DIR", "/c"}});
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : worker_environment()) environment[name] = value;
  EXPECT_EQ(environment["HOME"], "/home/w");
  EXPECT_EQ(environment["ONDARA_CACHE_DIR"], "/c");
  // Names are matched by case, so the lower-case variable passes while PYTHONPATH is dropped.
  EXPECT_EQ(environment["pythonpath"], "kept");
  // Counting names, not comparing values, also catches a variable that was passed on with an empty
  // value.
  for (const char* name :
       {"PYTHONPATH", "PYTHONHOME", "DYLD_LIBRARY_PATH", "LD_PRELOAD", "ONDARA_LLM_API_KEY"}) {
    EXPECT_EQ(environment.count(name), 0u) << name;
  }
}

TEST_F(SearchPathTest, BootstrapRunsTheModuleWithItsArgumentsAndRootsFirst) {
  module_search_path().insert_front({"/interpreter/own"});
  std::vector<std::string> seen;
  std::vector<std::string> path_seen;
  const WorkerTable table = {
      {"ondara_sidecar.voxcpm_child", [&](const std::vector<std::string>& argv) {
         seen = argv;
         path_seen = module_search_path().entries();
         return 7;
       }}};
  const std::string input =
      "{\"roots\": [\"/r1\", \"/r2\"], \"module\": \"ondara_sidecar.voxcpm_child\"}\n"
      "[\"--payload\", \"{}\"]\n";
  EXPECT_EQ(run_worker(input, table), 7);
  // The module name takes the place of a program name at index 0, and the second input line
  // follows it.
  EXPECT_EQ(seen, (std::vector<std::string>{"ondara_sidecar.voxcpm_child", "--payload", "{}"}));
  EXPECT_EQ(path_seen, (std::vector<std::string>{"/r1", "/r2", "/interpreter/own"}));

  // In order: a module missing from the table, a first line that is not JSON, no argument line, a
  // root that is not a string, an argument that is not a string, and a configuration that is not
  // an object.
  for (const std::string& bad :
       {std::string("{\"roots\": [], \"module\": \"other\"}\n[]\n"), std::string("not json\n[]\n"),
        std::string("{\"roots\": [], \"module\": \"ondara_sidecar.voxcpm_child\"}\n"),
        std::string("{\"roots\": [1], \"module\": \"ondara_sidecar.voxcpm_child\"}\n[]\n"),
        std::string("{\"roots\": [], \"module\": \"ondara_sidecar.voxcpm_child\"}\n[3]\n"),
        std::string("[]\n[]\n")}) {
    // The accepted run above filled this, so it is emptied to show that a refused input never
    // reaches the worker.
    seen.clear();
    EXPECT_EQ(run_worker(bad, table), 1) << bad;
    EXPECT_TRUE(seen.empty());
  }
}

child_process::ChildResult run_child(const WorkerCommand& command) {
  child_process::ChildRequest request;
  request.argv = command.argv;
  request.input = command.input;
  request.environment = worker_environment();
  return child_process::run(request);
}

TEST(SealedSpawnChildTest, RealChildRunsTheWorkerMainWithALargePayload) {
  // The 1,048,576 letters exceed both the usual 64 KiB pipe buffer and the Linux limit for a
  // single argument, so parent and child must stream them through standard input.
  const std::string payload = "{\"text\": \"" + std::string(1 << 20, 'a') + "\"}";
  const child_process::ChildResult result =
      run_child(worker_command("ondara_sidecar.voxcpm_child", {"--payload", payload}));
  // The payload arrives whole: the worker reads it and reports the request it lacks.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.standard_output.starts_with(
      "{\"ok\": false, \"error\": {\"code\": \"voxcpm_child_failed\""))
      << result.standard_output;
}

TEST(SealedSpawnChildTest, RealChildReportsAnUnknownModule) {
  WorkerCommand command = worker_command("ondara_sidecar.voxcpm_child");
  // worker_command throws for unknown names, so a valid command is built and its input replaced to
  // reach the child's own lookup.
  command.input = "{\"roots\": [], \"module\": \"ondara_sidecar.nothing\"}\n[]\n";
  const child_process::ChildResult result = run_child(command);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("unknown worker module: ondara_sidecar.nothing"),
            std::string::npos)
      << result.standard_error;
}

}  // namespace
}  // namespace ondara::sidecar::sealed_spawn
