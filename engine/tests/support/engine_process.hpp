#pragma once
// The real engine binary as a child process of a test.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "support/engine_home.hpp"

namespace ondara::test {

// Holds a listening socket on 127.0.0.1:port (0: a free port) so that nobody else can bind it.
class PortBlocker {
 public:
  explicit PortBlocker(int port = 0);
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Holds a socket bound to 127.0.0.1 on a free port and not listening: connections to it are
// refused, and nobody else can bind the port while this lives.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class EngineProcess {
 public:
  // Starts `binary` with exactly `environment` and no arguments; standard output and standard
  // error go to `output_file`. With ONDARA_SIDECAR_PORT 0 (as TempEngineHome::engine_environment
  // gives by default) the engine listens on a port the kernel picks and names it in its output.
  EngineProcess(const Environment& environment, std::filesystem::path output_file,
                const std::string& binary = ONDARA_SIDECAR_BIN);
  // Kills the process when it still runs.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // Success once GET /health on the engine's port answers 200 within `seconds`; otherwise a
  // failure that holds the engine's output. The port is the one the engine names in its output,
  // or else the one ONDARA_SIDECAR_PORT gave.
  testing::AssertionResult wait_healthy(double seconds = 20);
  // The port the engine listens on; 0 until it is known (after wait_healthy() it is).
  int port();

  // The exit status (128 + n after signal n) once the process ends within `seconds`.
  std::optional<int> wait_exit(double seconds = 20);

  void send_signal(int signal);
  // Sends `signal`, waits at most `seconds`, then kills. Returns the exit status.
  int stop(int signal = SIGTERM, double seconds = 20);

  std::string output() const;

 private:
  bool reap(int options);

  std::filesystem::path output_file_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace ondara::test
