#pragma once
// Helpers of the process-control tests: child processes the test starts itself (reaped by their
// own thread and killed at the end), a guard for engines the code under test launched, a
// temporary development checkout.

#include <sys/types.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/event_wait.hpp"

namespace ondara::core::test {

// One child of the test, started with posix_spawn from `program` with `argv` (argv[0] may name
// anything). Killed with SIGKILL at destruction while it still runs.
class TestChild {
 public:
  TestChild(const std::string& program, std::vector<std::string> argv);
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  pid_t pid() const { return pid_; }
  bool hasExited() const;
  // The wait status once the child has exited (waits up to `limit`).
  std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  pid_t pid_ = -1;
  mutable std::mutex mutex_;
  std::optional<int> status_;
  std::thread reaper_;
};

// Sends SIGKILL at scope end to a process the code under test launched, when it still runs.
class KillAtScopeEnd {
 public:
  KillAtScopeEnd() = default;
  explicit KillAtScopeEnd(pid_t pid) : pid_(pid) {}
  ~KillAtScopeEnd();
  KillAtScopeEnd(const KillAtScopeEnd&) = delete;
  KillAtScopeEnd& operator=(const KillAtScopeEnd&) = delete;
  void track(pid_t pid) { pid_ = pid; }

 private:
  pid_t pid_ = -1;
};

// A folder the controller takes for a development checkout: CMakeLists.txt, engine/ and
// build/bin/ondara-sidecar as a symbolic link to `program` (or a copy).
class TempCheckout {
 public:
  explicit TempCheckout(const QString& program, bool copy = false);
  QString root() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// Copies `program` to <folder>/<name> (executable) and answers the new path.
QString copyExecutable(const QString& program, const QString& folder, const QString& name);

// Lays out a model snapshot of `repo` under the model cache `cache` as the hub client does, with
// `config` as its config.json (the engine's stand-in runtime reads it) and a small weights file.
void writeModelSnapshot(const QString& cache, const QString& repo, const QByteArray& config);

// The hub repository of the small base speech model the engine tests lay out.
inline constexpr const char* kQwen3BaseRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

}  // namespace ondara::core::test
