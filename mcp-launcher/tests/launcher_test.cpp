// The launcher binary run from a temporary install tree beside a scripted MCP server that records
// its argument vector, environment and signals and exits as told.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Builds a throwaway install tree for each fixture test, starts the launcher in it through
// LauncherRun with an explicit environment, and judges it by exit status, standard error and the
// files the script leaves. FAKE_DESK_MODE picks what the script does. It writes its record files
// before it prints "ready", so a test that sends signals must read that line first. Refusal tests
// take a missing .pid file as proof that no server ran. The LauncherBuild tests inspect the built
// binary instead of running it.
const char kFakeDesk[] = R"(#!/bin/sh
rec="$FAKE_DESK_RECORD"
echo "$$" > "$rec.pid"
echo "argv0=$0" > "$rec.args"
echo "argc=$#" >> "$rec.args"
env > "$rec.env"
case "$FAKE_DESK_MODE" in
  exit) exit "$FAKE_DESK_STATUS" ;;
  die) echo ready; exec cat > /dev/null ;;
  trap)
    trap 'got=1; echo got HUP' HUP
    trap 'got=1; echo got INT' INT
    trap 'echo got TERM; exit 0' TERM
    echo ready
    while :; do read x || { [ -n "$got" ] || exit 4; got=; }; done ;;
esac
exit 9
)";

// A file that cannot be opened reads as an empty string, not as an error.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the text is flushed and the file closed before the permissions
  // change and before anything runs it.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A launcher process with pipes on its three standard streams.
class LauncherRun {
 public:
  LauncherRun(const fs::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& environment) {
    int in[2], out[2], err[2];
    // O_CLOEXEC drops the original descriptors at exec, while the dup2 copies on 0 to 2 stay open.
    // Otherwise the launcher would hold the write end of its own input, and its server would not
    // see the end of it.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once argvText is complete, since a later push_back could move the
    // strings. envText follows the same order.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, reading its output can reach the end once the launcher
    // and the server are gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
    stderr_ = err[0];
  }
  // After wait() pid_ is -1 and the kill is skipped; it is for tests that stop early at a failed
  // ASSERT. SIGKILL cannot be forwarded, so the input is closed first to let a server that reads
  // it end by itself.
  ~LauncherRun() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(stdout_);
    close(stderr_);
  }

  pid_t pid() const { return pid_; }

  // The next line the server wrote on standard output, without its newline ("" at the end).
  std::string line() {
    char* text = nullptr;
    size_t size = 0;
    ssize_t n = getline(&text, &size, stdout_);
    std::string result = n > 0 ? std::string(text, n) : std::string();
    // getline may allocate even when it fails, so the buffer is freed on both paths.
    free(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }

  // Waits for the launcher, its input closed first unless `keepInput` (then only a signal ends a
  // server that reads to the end): its exit status, or 256 + signal.
  int wait(bool keepInput = false) {
    if (!keepInput) {
      close(stdin_);
      stdin_ = -1;
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    // Keeps the destructor from signalling a pid that has already been reaped.
    pid_ = -1;
    // An exit status is at most 255, so the sum cannot be mistaken for one: a launcher killed by
    // SIGTERM itself gives 271, one that reports its server's death gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  }

  // Reads until both the launcher and the server have closed the pipe, so call it after wait().
  std::string standardError() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(stderr_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
  int stderr_ = -1;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ondara-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The launcher passes on resolved paths, so the expected ones must be free of links too.
    tmp_ = fs::canonical(pattern);
    root_ = tmp_ / "root";
    record_ = tmp_ / "record";
    installLauncher(root_ / "bin" / "OndaraMCP");
    installDesk(root_ / "bin" / "ondara-mcp-desk");
  }
  void TearDown() override { fs::remove_all(tmp_); }

  static void installLauncher(const fs::path& at) {
    fs::create_directories(at.parent_path());
    // A copy, not a link: /proc/self/exe would follow a link back to the build tree, and the root
    // would be found there.
    fs::copy_file(ONDARA_LAUNCHER_BIN, at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms::owner_all);
  }
  static void installDesk(const fs::path& at) { writeFile(at, kFakeDesk, fs::perms::owner_all); }

  // This is the whole environment of the launcher, not an addition to the test's own. PATH is
  // there for the script's env and cat; the status counts in "exit" mode only.
  std::map<std::string, std::string> environment(const std::string& mode,
                                                 const std::string& status = "0") const {
    return {{"PATH", "/usr/bin:/bin"},
            {"FAKE_DESK_RECORD", record_.string()},
            {"FAKE_DESK_MODE", mode},
            {"FAKE_DESK_STATUS", status}};
  }

  // The .pid file is the first thing the script writes.
  bool childStarted() const { return fs::exists(record_.string() + ".pid"); }
  // Call it after "ready" has been read; std::stoi throws on the empty text of a missing file.
  pid_t childPid() const { return std::stoi(readAll(record_.string() + ".pid")); }
  std::string childEnvironment() const { return readAll(record_.string() + ".env"); }
  std::string childArguments() const { return readAll(record_.string() + ".args"); }

  // record_ is a prefix for the .pid, .args and .env files and lies outside root_.
  fs::path tmp_, root_, record_;
};

TEST_F(LauncherTest, PassesTheServersExitStatusAndWritesNothing) {
  // Status 2 cannot be confused with the 1 of the launcher's own failures.
  LauncherRun run(root_ / "bin" / "OndaraMCP", {}, environment("exit", "2"));
  EXPECT_EQ(run.wait(), 2);
  EXPECT_EQ(run.standardError(), "");
  EXPECT_TRUE(childStarted());
}

TEST_F(LauncherTest, TerminationReachesTheServerThatDiesOfIt) {
  LauncherRun run(root_ / "bin" / "OndaraMCP", {}, environment("die"));
  ASSERT_EQ(run.line(), "ready");
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  // The input stays open so that cat ends by the signal and not at the end of input: 128 + 15 =
  // 143.
  EXPECT_EQ(run.wait(/*keepInput=*/true), 143);
}

TEST_F(LauncherTest, ForwardsHangUpInterruptAndTerminationToAServerThatHandlesThem) {
  LauncherRun run(root_ / "bin" / "OndaraMCP", {}, environment("trap"));
  ASSERT_EQ(run.line(), "ready");
  // The second SIGHUP shows that the handler stays installed and that the launcher's wait goes on
  // after an interruption. SIGTERM comes last because its trap ends the script.
  const std::pair<int, const char*> signals[] = {
      {SIGHUP, "got HUP"}, {SIGINT, "got INT"}, {SIGHUP, "got HUP"}, {SIGTERM, "got TERM"}};
  for (const auto& [signal, answer] : signals) {
    ASSERT_EQ(kill(run.pid(), signal), 0);
    // Reading each answer before sending the next signal keeps the order fixed. The script's loop
    // survives a read broken by a trap, but exits 4 at a plain end of input.
    EXPECT_EQ(run.line(), answer);
  }
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.standardError(), "");
}

TEST_F(LauncherTest, AServerKilledBySomeoneElseGives137) {
  LauncherRun run(root_ / "bin" / "OndaraMCP", {}, environment("die"));
  ASSERT_EQ(run.line(), "ready");
  // exec keeps the pid the shell recorded, so this hits cat directly and bypasses the launcher,
  // which then reports 128 + 9.
  ASSERT_EQ(kill(childPid(), SIGKILL), 0);
  EXPECT_EQ(run.wait(/*keepInput=*/true), 137);
}

TEST_F(LauncherTest, ServerGetsNoArgumentsAndACleanedEnvironment) {
  auto env = environment("exit");
  env["PYTHONPATH"] = "/elsewhere/python";
  env["PYTHONHOME"] = "/elsewhere";
  env["LD_PRELOAD"] = "";
  env["LD_LIBRARY_PATH"] = "/elsewhere/lib";
  env["OPENAI_API_KEY"] = "sk-secret";
  env["ONDARA_MCP_PACKAGED_MODULE_ROOT"] = "/elsewhere/modules";
  env["ONDARA_BASE_URL"] = "http://127.0.0.1:19280";
  env["ONDARA_CALLER"] = "mcp:Cursor";
  LauncherRun run(root_ / "bin" / "OndaraMCP", {"--inspect", "extra"}, env);
  EXPECT_EQ(run.wait(), 0);
  // The launcher was given two arguments, yet the script counts none. Its $0 is the resolved path
  // used for the spawn.
  EXPECT_EQ(childArguments(),
            "argv0=" + (root_ / "bin" / "ondara-mcp-desk").string() + "\nargc=0\n");
  // The added newline lets the first variable match too, as each search is anchored to the start
  // of a line.
  std::string seen = "\n" + childEnvironment();
  for (const char* gone : {"PYTHONPATH=", "PYTHONHOME=", "LD_PRELOAD=", "LD_LIBRARY_PATH=",
                           "OPENAI_API_KEY=", "/elsewhere/modules"})
    EXPECT_EQ(seen.find(std::string("\n") + gone), std::string::npos) << gone;
  for (std::string kept : {"ONDARA_BASE_URL=http://127.0.0.1:19280\n", "ONDARA_CALLER=mcp:Cursor\n",
                           "PATH=/usr/bin:/bin\n"})
    EXPECT_NE(seen.find("\n" + kept), std::string::npos) << kept;
  // The value comes from the tree the launcher runs in, not from the inherited entry set above.
  EXPECT_NE(seen.find("\nONDARA_MCP_PACKAGED_MODULE_ROOT=" + (root_ / "bin").string() + "\n"),
            std::string::npos);
}

TEST_F(LauncherTest, RunsThroughALinkPlacedElsewhere) {
  fs::create_directories(tmp_ / "share" / "Sidecar" / "bin");
  fs::path link = tmp_ / "share" / "Sidecar" / "bin" / "ondara-mcp";
  // The target is relative to the link's own directory, so three steps up lead to tmp_. The root
  // is taken from the resolved binary, so share/Sidecar needs no server of its own.
  fs::create_symlink("../../../root/bin/OndaraMCP", link);
  LauncherRun run(link, {}, environment("exit", "7"));
  EXPECT_EQ(run.wait(), 7);
  EXPECT_EQ(run.standardError(), "");
}

TEST(LauncherBuild, TheBuildLinkLeadsToTheLauncherWhichNeedsOnlyTheCLibrary) {
  EXPECT_EQ(fs::read_symlink(ONDARA_LAUNCHER_LINK), fs::path("OndaraMCP"));
  std::string command = std::string("readelf -d '") + ONDARA_LAUNCHER_BIN + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (text.find("(NEEDED)") == std::string::npos) continue;
    // readelf prints the library name in square brackets on each NEEDED line.
    auto open = text.find('['), close = text.find(']');
    needed.push_back(text.substr(open + 1, close - open - 1));
  }
  EXPECT_EQ(pclose(pipe), 0);
  // The whole list is compared, so one more linked library fails the test.
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}

// The identifier, name and version sit in the launcher's "Ondara" ELF note.
TEST(LauncherBuild, CarriesItsIdentifierNameAndVersionInANote) {
  std::string command = std::string("readelf -n '") + ONDARA_LAUNCHER_BIN + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) listing += line;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(listing.find("notes found in: .note.ondara.info"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Ondara"), std::string::npos) << listing;
  std::ifstream file(ONDARA_LAUNCHER_BIN, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name takes 8 bytes in the note: six letters, the NUL and one byte of padding, with the
  // descriptor right after. The zeros are appended as characters because a string literal would
  // end at the first one.
  const std::string info = std::string("Ondara") + '\0' + '\0' +
                           "CFBundleIdentifier=" + ONDARA_BUNDLE_IDENTIFIER +
                           "\nCFBundleName=Ondara MCP\nCFBundleVersion=41\n";
  EXPECT_NE(bytes.find(info), std::string::npos);
}

// Each refusal: one line on standard error, status 1, no server started.
struct Refusal {
  const char* name;
  const char* message;
};

class LauncherRefusalTest : public LauncherTest {
 protected:
  // The script would exit 0 in this mode, so status 1 is the launcher's own. The record files
  // outlast a run, so within one test call this before any run that starts the server.
  void expectRefusal(const fs::path& program, const std::string& message) {
    LauncherRun run(program, {}, environment("exit"));
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.standardError(), "ondara-mcp: " + message + "\n");
    EXPECT_FALSE(childStarted());
  }
};

const char kBundle[] = "MCP entry must remain inside its application bundle.";
const char kRuntime[] = "MCP runtime must remain inside its application bundle.";

TEST_F(LauncherRefusalTest, ALauncherRenamedOrOutsideBinIsRefused) {
  // Each copy fails the comparison with "/bin/OndaraMCP": a longer name, another case, no bin
  // directory, a different directory. A working server stays installed in bin throughout.
  for (const fs::path& copy : {root_ / "bin" / "OndaraMCP2", root_ / "bin" / "ondaramcp",
                               root_ / "OndaraMCP", root_ / "lib" / "OndaraMCP"}) {
    SCOPED_TRACE(copy.string());
    installLauncher(copy);
    expectRefusal(copy, kBundle);
  }
}

TEST_F(LauncherRefusalTest, AMissingOrEscapingServerIsRefused) {
  const fs::path desk = root_ / "bin" / "ondara-mcp-desk";
  installDesk(tmp_ / "outside" / "ondara-mcp-desk");
  // Its path begins with the same text as root_, so the slash check in the launcher is what
  // refuses it.
  installDesk(tmp_ / "rootx" / "bin" / "ondara-mcp-desk");
  // The missing file and the dangling link fail in realpath, the other two in the root check; all
  // four give the same message. An empty path means that no link is made.
  const std::pair<const char*, fs::path> cases[] = {
      {"missing", fs::path()},
      {"link out of the root", tmp_ / "outside" / "ondara-mcp-desk"},
      {"link into a sibling", tmp_ / "rootx" / "bin" / "ondara-mcp-desk"},
      {"dangling link", root_ / "bin" / "gone"},
  };
  for (const auto& [name, target] : cases) {
    SCOPED_TRACE(name);
    // Removes the link itself; its target stays in place.
    fs::remove(desk);
    if (!target.empty()) fs::create_symlink(target, desk);
    expectRefusal(root_ / "bin" / "OndaraMCP", kRuntime);
  }
  // A link that stays inside the root is followed.
  fs::remove(desk);
  installDesk(root_ / "libexec" / "desk");
  fs::create_symlink("../libexec/desk", desk);
  // This run starts the server and leaves a .pid file, so it has to follow the refusals.
  LauncherRun run(root_ / "bin" / "OndaraMCP", {}, environment("exit", "3"));
  EXPECT_EQ(run.wait(), 3);
}

TEST_F(LauncherRefusalTest, AServerPathOf1024CharactersIsTooLong) {
  // The launcher's own path still fits its buffer; the server's, 7 characters longer, does not.
  const std::string suffix = "/bin/ondara-mcp-desk";
  fs::path deep = tmp_;
  while (deep.string().size() + 200 + suffix.size() < 1024) deep /= std::string(199, 'd');
  // With a tmp_ of 27 characters, four rounds of 200 give 827; then 1024 - 20 - 827 - 1 = 176, the
  // 1 being the slash before the last name. Components stay below the usual limit of 255.
  std::string last(1024 - suffix.size() - deep.string().size() - 1, 'r');
  fs::path root = deep / last;
  // 1024 is the shortest length refused, as the buffer must also hold the NUL. The launcher's own
  // path is 1018.
  ASSERT_EQ((root.string() + suffix).size(), 1024u);
  installLauncher(root / "bin" / "OndaraMCP");
  installDesk(root / "bin" / "ondara-mcp-desk");
  expectRefusal(root / "bin" / "OndaraMCP", "Application path is too long.");
}

}  // namespace
