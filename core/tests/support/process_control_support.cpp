/*
 * Starts, watches and kills the processes a test needs, and lays out the folders it hands to the
 * code under test. A TestChild spawns its program and gives the pid to a reaper thread, which
 * blocks in waitpid and publishes the wait status under the mutex; callers only look at that
 * shared status. The folder helpers build a checkout or a model cache on disk, and most setup
 * failures are thrown as runtime_error.
 */
#include "support/process_control_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace ondara::core::test {

TestChild::TestChild(const std::string& program, std::vector<std::string> argv) {
  // The pointers borrow the strings of the by-value `argv`, so they hold until posix_spawn
  // returns; the closing null ends the list.
  std::vector<char*> pointers;
  for (std::string& item : argv) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, pointers.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  reaper_ = std::thread([this] {
    int status = 0;
    pid_t rc = -1;
    do {
      rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    std::lock_guard lock(mutex_);
    status_ = status;
  });
}

// The kill has to come before the join: the reaper sits in waitpid until the child ends, so
// joining a live child first would block.
TestChild::~TestChild() {
  if (!hasExited()) ::kill(pid_, SIGKILL);
  reaper_.join();
}

bool TestChild::hasExited() const {
  std::lock_guard lock(mutex_);
  return status_.has_value();
}

// Polls every 5 ms and looks once more after the deadline, so a zero limit still reports an exit
// already recorded. The result is the raw wait status, to be read with WIFEXITED and its kin.
std::optional<int> TestChild::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (status_) return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex_);
  return status_;
}

KillAtScopeEnd::~KillAtScopeEnd() {
  // kill() takes 0 and negative pids as process groups, and the test's own pid would end the test
  // run.
  if (pid_ <= 0 || pid_ == ::getpid()) return;
  if (::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
}

QString copyExecutable(const QString& program, const QString& folder, const QString& name) {
  QDir().mkpath(folder);
  const QString target = folder + "/" + name;
  // QFile::copy refuses to overwrite, so an earlier copy has to go first.
  QFile::remove(target);
  if (!QFile::copy(program, target)) throw std::runtime_error("cannot copy the program");
  QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
  return target;
}

TempCheckout::TempCheckout(const QString& program, bool copy) {
  QFile marker(dir_.filePath("CMakeLists.txt"));
  if (!marker.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the checkout");
  marker.write("project(Ondara)\n");
  marker.close();
  QDir().mkpath(dir_.filePath("engine"));
  QDir().mkpath(dir_.filePath("build/bin"));
  const QString target = dir_.filePath("build/bin/ondara-sidecar");
  if (copy) {
    copyExecutable(program, dir_.filePath("build/bin"), "ondara-sidecar");
  } else if (!QFile::link(program, target)) {
    throw std::runtime_error("cannot link the engine");
  }
}

void writeModelSnapshot(const QString& cache, const QString& repo, const QByteArray& config) {
  // "mlx-community/Qwen3" becomes "models--mlx-community--Qwen3".
  const QString folder =
      cache + "/models--" + repo.section('/', 0, 0) + "--" + repo.section('/', 1);
  QDir().mkpath(folder + "/snapshots/fixture0001");
  QDir().mkpath(folder + "/refs");
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
  };
  // refs/main holds the name of the snapshot folder, so the two must match.
  write(folder + "/refs/main", "fixture0001");
  write(folder + "/snapshots/fixture0001/config.json", config);
  write(folder + "/snapshots/fixture0001/model.safetensors", QByteArray(4096, '\1'));
}

}  // namespace ondara::core::test
