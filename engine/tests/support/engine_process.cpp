/*
 * Starts an engine binary as a child process, waits for it to become healthy or to exit, and stops
 * it. The constructor spawns it with its output going to a file, and port() searches that file
 * when the environment names no port. All questions about the child's life go through reap, which
 * stores the exit status once and answers from it afterwards. PortBlocker and ClosedPort hold
 * loopback ports for tests that need one taken or refusing connections.
 */
#include "support/engine_process.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace ondara::test {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Fractions of a second are kept: 0.5 becomes 500 ms in clock ticks. The steady clock is
// unaffected by changes to the system time.
Clock::time_point deadline_after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137, one ended by SIGTERM
  // (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Spawn attributes: a default signal mask and dispositions, and a process group of its own.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal ignored in the parent stays ignored across exec, so these are reset explicitly for
    // the child.
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Group 0 means a new group with the child's own pid, so Ctrl-C in the terminal running the
    // tests does not reach the engine.
    posix_spawnattr_setpgroup(&attr_, 0);
    // The values set above take effect only for the flags named here.
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class SpawnFileActions {
 public:
  explicit SpawnFileActions(const fs::path& output) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions_, 1, 2);
  }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

bool health_answers(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_tcp_nodelay(true);
  // The limits are half a second to connect and two seconds to read, so a silent engine cannot
  // hold up the polling loop for long.
  client.set_connection_timeout(0, 500'000);
  client.set_read_timeout(2, 0);
  const auto result = client.Get("/health");
  return result && result->status == 200;
}

// A loopback socket bound to `port` (0: any free port); returns the bound port.
int bind_loopback(int fd, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  // For port 0 the kernel chooses at bind time, and getsockname writes the chosen number back into
  // the address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind 127.0.0.1");
  }
  return ntohs(address.sin_port);
}

int loopback_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  return fd;
}

// The port of a whole line "ondara-sidecar: listening on HOST:PORT" in `output`; 0 without one.
int reported_port(const std::string& output) {
  // The closing newline is required so that a half-written line is not taken for a shorter port.
  // The greedy match runs to the last colon, so "[::1]:8765" gives 8765.
  static const std::regex line(R"((?:^|\n)ondara-sidecar: listening on .*:(\d{1,5})\n)");
  std::smatch match;
  if (!std::regex_search(output, match, line)) return 0;
  return std::stoi(match[1].str());
}

// ONDARA_SIDECAR_PORT of `environment` when it names a port of its own; 0 otherwise.
int configured_port(const Environment& environment) {
  const auto it = environment.find("ONDARA_SIDECAR_PORT");
  if (it == environment.end()) return 0;
  static const std::regex number(R"(\s*(\d{1,5})\s*)");
  std::smatch match;
  if (!std::regex_match(it->second, match, number)) return 0;
  const int port = std::stoi(match[1].str());
  // Five digits can exceed the range: "70000" matches the pattern but yields 0, as does an
  // explicit "0".
  return port <= 65535 ? port : 0;
}

}  // namespace

PortBlocker::PortBlocker(int port) : fd_(loopback_socket()) {
  // A destructor does not run for a constructor that throws, so the socket is closed by hand here.
  try {
    port_ = bind_loopback(fd_, port);
    if (::listen(fd_, 16) != 0) throw std::system_error(errno, std::generic_category(), "listen");
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

PortBlocker::~PortBlocker() { ::close(fd_); }

// The socket is bound but never listens: connections are refused, while the port stays reserved
// for as long as the object lives.
ClosedPort::ClosedPort() : fd_(loopback_socket()) {
  try {
    port_ = bind_loopback(fd_, 0);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

ClosedPort::~ClosedPort() { ::close(fd_); }

EngineProcess::EngineProcess(const Environment& environment, fs::path output_file,
                             const std::string& binary)
    : output_file_(std::move(output_file)), port_(configured_port(environment)) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after all entries are in place, since a growing vector moves its
  // strings and would leave them dangling.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  const SpawnAttributes attributes;
  const SpawnFileActions actions(output_file_);
  const int error =
      ::posix_spawn(&pid_, program.c_str(), actions.get(), attributes.get(), argv, envp.data());
  // posix_spawn returns its error code and does not report it through errno.
  if (error != 0) throw std::system_error(error, std::generic_category(), "spawn " + binary);
}

EngineProcess::~EngineProcess() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  reap(0);
}

bool EngineProcess::reap(int options) {
  // A pid can be waited for only once, so the stored status answers later calls.
  if (exit_status_) return true;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, options);
  } while (result < 0 && errno == EINTR);
  // With WNOHANG a result of 0 means the child is still running.
  if (result != pid_) return false;
  exit_status_ = decode_status(status);
  return true;
}

bool EngineProcess::running() { return !reap(WNOHANG); }

int EngineProcess::port() {
  // The output is searched again on each call until a port appears, and the number is then kept.
  if (port_ == 0) port_ = reported_port(output());
  return port_;
}

testing::AssertionResult EngineProcess::wait_healthy(double seconds) {
  const auto deadline = deadline_after(seconds);
  while (Clock::now() < deadline) {
    const int listening = port();
    // Checked before the health request, so an engine that died at startup fails at once with its
    // status and output instead of using up the whole wait.
    if (!running()) {
      return testing::AssertionFailure()
             << "engine exited with status " << *exit_status_ << " before it was healthy; output:\n"
             << output();
    }
    if (listening != 0 && health_answers(listening)) return testing::AssertionSuccess();
    pause_briefly();
  }
  return testing::AssertionFailure()
         << "engine not healthy on port " << (port_ != 0 ? std::to_string(port_) : "(not named)")
         << " after " << seconds << " s; output:\n"
         << output();
}

std::optional<int> EngineProcess::wait_exit(double seconds) {
  const auto deadline = deadline_after(seconds);
  while (running()) {
    // The child is checked before the clock, so a wait of 0 seconds still notices one that has
    // already exited.
    if (Clock::now() >= deadline) return std::nullopt;
    pause_briefly();
  }
  return exit_status_;
}

void EngineProcess::send_signal(int signal) {
  // Once the child has been reaped, its pid may belong to another process, so no signal is sent
  // then.
  if (running()) ::kill(pid_, signal);
}

int EngineProcess::stop(int signal, double seconds) {
  send_signal(signal);
  if (auto status = wait_exit(seconds)) return *status;
  ::kill(pid_, SIGKILL);
  // Blocks until the killed child is collected, which fills in the status returned below.
  reap(0);
  return *exit_status_;
}

std::string EngineProcess::output() const {
  std::error_code ignored;
  // A missing file reads as empty output, where read_text would throw.
  if (!fs::exists(output_file_, ignored)) return {};
  return read_text(output_file_);
}

}  // namespace ondara::test
