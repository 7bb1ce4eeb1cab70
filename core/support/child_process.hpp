#pragma once
// One child process of the core run to its end: an explicit argument vector, standard input from
// the null device, standard output and standard error each to the null device or to a pipe that
// is read while the child runs. Another thread may end the child and wait for its exit.

#include <sys/types.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace ondara::core {

class ChildProcess {
 public:
  struct Options {
    bool captureStdout = false;
    bool captureStderr = true;
    // Replaces the parent's environment (the stripped names are dropped from it all the same).
    std::optional<QMap<QString, QString>> environment = std::nullopt;
    // Passes the environment (given or inherited) as it is: no interpreter, loader or API key
    // variable is dropped.
    bool keepEnvironment = false;
    // Standard output into this file (opened for writing, not created) instead of a pipe.
    QString stdoutFile = QString();
    // The child's working folder (the parent's when empty).
    QString workingDirectory = QString();
    // Called on the waiting thread with every chunk read from a pipe (true for standard output).
    std::function<void(bool isStdout, QByteArrayView chunk)> onOutput = nullptr;
    // With pipes: past wait()'s limit the child's process group gets SIGTERM, then SIGKILL after
    // this grace period (the child runs in a group of its own).
    std::optional<std::chrono::milliseconds> terminationGrace = std::nullopt;
    // The child leads a process group of its own (as it does with a termination grace).
    bool ownProcessGroup = false;
  };

  ChildProcess(QString program, QStringList arguments, Options options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends a child still running (SIGKILL) and reaps it.
  ~ChildProcess();

  // Launches the child; false when it cannot be started (startError() then says why).
  bool start();
  // The error number of the last failed start; 0 after a start that succeeded.
  int startError() const { return startError_; }
  // Reads the captured outputs to their end and waits for the exit; the exit status, or -1 for a
  // child ended by a signal (or never started). Past `limit` the child is killed: at once while
  // outputs are captured, else after SIGTERM had no immediate effect.
  int wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // SIGTERM to a running child, then waits until wait() has reaped it. Any thread.
  void terminateAndWait();
  // Ends a running child as wait()'s limit does: SIGTERM (to its group when it has one), SIGKILL
  // once `grace` has passed, then waits until wait() has reaped it. Any thread.
  void endAndWait(std::chrono::milliseconds grace);
  // Any thread; for a child whose outputs are captured through pipes. Lets a running child go on
  // by itself: a wait() under way (or to come) returns -1 at once without ending it, and the
  // destructor leaves it be. A helper in the background reads its outputs to their end (a child
  // writing after this process has gone would otherwise be ended by SIGPIPE) and a thread of its
  // own reaps it.
  void detach();
  bool isRunning() const;
  // Whether wait() ended the child because its limit passed.
  bool timedOut() const { return timedOut_; }

  const QByteArray& standardOutput() const { return stdout_; }
  const QByteArray& standardError() const { return stderr_; }

  // An absolute path of an executable regular file.
  static bool isExecutableFile(const QString& path);

 private:
  QString program_;
  QStringList arguments_;
  Options options_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  // Written once by detach() to wake the waiting thread.
  int wakeFds_[2] = {-1, -1};
  QByteArray stdout_;
  QByteArray stderr_;
  mutable std::mutex mutex_;
  std::condition_variable exited_;
  bool running_ = false;
  bool timedOut_ = false;
  bool detached_ = false;
  int startError_ = 0;
  std::optional<int> reaped_;

  bool isDetached() const;
  // The waiting thread's side of detach(): hands the outputs and the reaping over.
  int letGo();
};

}  // namespace ondara::core
