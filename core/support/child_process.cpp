/*
 * Runs a program with posix_spawn, collects its output through pipes and turns its end into an
 * exit code, with an optional time limit. After start(), one thread calls wait(), which reads the
 * pipes, enforces the limit and reaps the child. Other threads may meanwhile end the child or let
 * it go: they signal it or set a flag under the mutex, and a byte in the wake pipe interrupts the
 * reading. The methods that end the child do not reap it; they block until wait() has cleared
 * `running_` and notified them.
 */
#include "core/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/support/spawn.hpp"

namespace ondara::core {
namespace {

// The parent's environment (or the given one), unless `keep` without the interpreter, loader and
// API key variables.
std::vector<std::string> childEnvironment(const std::optional<QMap<QString, QString>>& given,
                                          bool keep) {
  std::vector<std::string> result;
  QMap<QString, QString> environment;
  if (given) {
    environment = *given;
  } else {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) environment.insert(name, system.value(name));
  }
  // The stripping applies to a given environment as well: unless `keep` is set, a name such as
  // SAMPLE_API_KEY is dropped from either source.
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
    const QString& name = it.key();
    if (!keep && (isStrippedVariable(name) || name.endsWith(QStringLiteral("_API_KEY")))) continue;
    result.push_back((name + QLatin1Char('=') + it.value()).toStdString());
  }
  return result;
}

// Whether `pid` has ended, leaving it unreaped; true when it cannot be asked.
bool hasExited(pid_t pid) {
  // Has to start zeroed: with WNOHANG, waitid also succeeds while the child runs, and then a
  // `si_pid` of 0 is the sign of it.
  siginfo_t info{};
  // WNOWAIT leaves the exit status in place for the waitpid that later collects it.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid != 0;
}

// Waits for `pid` to end without reaping it: true once it has, false when `limit` passed first or
// `wakeFd` became readable. Without pidfd_open (older kernels, some container profiles) the exit is
// polled every 10 ms.
bool awaitExit(pid_t pid, std::optional<std::chrono::milliseconds> limit, int wakeFd = -1) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kPollInterval(10);
  const auto deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
  // The descriptor becomes readable when the process ends; -1 selects the polling path.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  while (true) {
    if (pidfd < 0 && hasExited(pid)) {
      ended = true;
      break;
    }
    std::chrono::milliseconds timeout(-1);
    if (limit) {
      // Held at 0 or above, because poll takes a negative timeout as no limit.
      timeout =
          std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                   std::chrono::milliseconds(0));
      // With a pidfd, even a timeout of 0 goes on to one poll, so a child that has already ended
      // is noticed.
      if (timeout.count() == 0 && pidfd < 0) break;
    }
    // Without a pidfd the sleep is cut to the interval: 25 ms left gives 10, 4 ms left gives 4,
    // and no limit gives 10.
    if (pidfd < 0) timeout = timeout.count() < 0 ? kPollInterval : std::min(timeout, kPollInterval);
    pollfd fds[2];
    int count = 0;
    // The pidfd, when there is one, takes slot 0 and the wake descriptor the last slot; the checks
    // after poll depend on this order.
    if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Tested before the wake descriptor, so an exit wins when both are ready. A failing poll also
    // counts as ended, which leaves the outcome to the caller's waitpid.
    if (ready < 0 || (pidfd >= 0 && fds[0].revents != 0)) {
      ended = true;
      break;
    }
    if (wakeFd >= 0 && fds[count - 1].revents != 0) break;
    if (pidfd >= 0 && limit && Clock::now() >= deadline) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marks the descriptor as closed, so a repeated call does nothing and cannot close a number that
  // was reused meanwhile.
  fd = -1;
}

// Reads what `out` and `err` still bring (either may be -1) to the null device, in the
// background of a shell that ends at once: the readers then belong to the system, which reaps them.
void drainInBackground(int out, int err) {
  // A child that is let go may keep writing. With no reader left on its pipe it would get SIGPIPE,
  // so a `cat` takes over each read end.
  SpawnArguments spawn;
  std::string script;
  int copies[2] = {-1, -1};
  const int sources[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    if (sources[i] < 0) continue;
    // Copies above 4, so that placing them at 3 and 4 never overwrites the other.
    copies[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 5);
    if (copies[i] < 0) continue;
    ::posix_spawn_file_actions_adddup2(spawn.actions(), copies[i], 3 + i);
    // The shell script names the descriptors by number: stdout is read from 3 and stderr from 4,
    // each by its own background command.
    script += "/bin/cat <&" + std::to_string(3 + i) + " >/dev/null 2>&1 & ";
  }
  if (!script.empty()) {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawnattr_setpgroup(spawn.attributes(), 0);
    ::posix_spawnattr_setflags(spawn.attributes(), POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> args{"/bin/sh", "-c", script};
    std::vector<char*> argv = nullTerminatedPointers(args);
    char* envp[] = {nullptr};
    pid_t shell = -1;
    if (::posix_spawn(&shell, argv[0], spawn.actions(), spawn.attributes(), argv.data(), envp) ==
        0) {
      int status = 0;
      // Returns quickly, as the shell does not wait for its background commands.
      while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  for (int& copy : copies) closeFd(copy);
}

}  // namespace

ChildProcess::ChildProcess(QString program, QStringList arguments, Options options)
    : program_(std::move(program)), arguments_(std::move(arguments)), options_(options) {}

ChildProcess::~ChildProcess() {
  // A child still running is killed unless it was let go. wait() is needed in both cases: it reaps
  // the first and hands over the second.
  if (isRunning()) {
    if (!isDetached()) ::kill(pid_, SIGKILL);
    wait();
  }
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
  closeFd(wakeFds_[0]);
  closeFd(wakeFds_[1]);
}

bool ChildProcess::isExecutableFile(const QString& path) {
  // Relative paths are refused, so the answer does not depend on the working directory. stat
  // follows links, and the regular file test excludes directories, which can carry the execute bit
  // too.
  if (!path.startsWith(QLatin1Char('/'))) return false;
  struct stat info {};
  const QByteArray local = QFile::encodeName(path);
  return ::stat(local.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(local.constData(), X_OK) == 0;
}

bool ChildProcess::start() {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // A stdout file takes precedence over capturing. It has to exist already, because it is opened
  // below without O_CREAT.
  const bool stdoutPipe = options_.captureStdout && options_.stdoutFile.isEmpty();
  startError_ = 0;
  if (stdoutPipe && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    startError_ = errno;
    return false;
  }
  if (options_.captureStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    startError_ = errno;
    closeFd(outPipe[0]);
    closeFd(outPipe[1]);
    return false;
  }
  // Ends left from an earlier start are closed before pipe2 overwrites their numbers.
  closeFd(wakeFds_[0]);
  closeFd(wakeFds_[1]);
  // Needed only when wait() will read pipes. Non-blocking, so that detach() cannot hang while it
  // writes its byte under the mutex.
  if ((stdoutPipe || options_.captureStderr) && ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    startError_ = errno;
    for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeFd(*fd);
    return false;
  }
  SpawnArguments spawn;
  // No child reads the application's input: a script that asked a question would otherwise wait
  // on a terminal nobody watches (or take the input of the one that started the app).
  ::posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const QByteArray stdoutFile = QFile::encodeName(options_.stdoutFile);
  if (!options_.stdoutFile.isEmpty()) {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, stdoutFile.constData(),
                                       O_WRONLY | O_TRUNC, 0);
  } else if (options_.captureStdout) {
    ::posix_spawn_file_actions_adddup2(spawn.actions(), outPipe[1], STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options_.captureStderr) {
    ::posix_spawn_file_actions_adddup2(spawn.actions(), errPipe[1], STDERR_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(spawn.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const QByteArray workingDirectory = QFile::encodeName(options_.workingDirectory);
  // File actions run in the order they were added: a relative stdout file is opened before this
  // change of folder, while a relative program path is looked up after it.
  if (!options_.workingDirectory.isEmpty()) {
    ::posix_spawn_file_actions_addchdir_np(spawn.actions(), workingDirectory.constData());
  }
  // Group 0 makes the child the leader of a new group whose id is its pid; signals sent to -pid_
  // rely on that.
  if (options_.terminationGrace || options_.ownProcessGroup) {
    ::posix_spawnattr_setpgroup(spawn.attributes(), 0);
    short flags = 0;
    ::posix_spawnattr_getflags(spawn.attributes(), &flags);
    ::posix_spawnattr_setflags(spawn.attributes(), flags | POSIX_SPAWN_SETPGROUP);
  }
  std::vector<std::string> args{QFile::encodeName(program_).toStdString()};
  for (const QString& argument : arguments_) args.push_back(argument.toStdString());
  std::vector<std::string> env = childEnvironment(options_.environment, options_.keepEnvironment);
  // The pointers lead into `args` and `env`, which must stay unchanged until the spawn.
  std::vector<char*> argv = nullTerminatedPointers(args);
  std::vector<char*> envp = nullTerminatedPointers(env);
  pid_t pid = -1;
  // Held across the spawn: a thread asking whether the child runs (to end it) waits until the
  // spawned child is recorded instead of missing one that already runs.
  std::lock_guard lock(mutex_);
  const int failure =
      ::posix_spawn(&pid, argv[0], spawn.actions(), spawn.attributes(), argv.data(), envp.data());
  // The parent has to give up its write ends, or reading would never reach the end of the output
  // after the child exits.
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (failure != 0) {
    // posix_spawn returns its error code instead of setting errno.
    startError_ = failure;
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    return false;
  }
  pid_ = pid;
  stdoutFd_ = outPipe[0];
  stderrFd_ = errPipe[0];
  running_ = true;
  return true;
}

// Works in stages: without pipes it waits for the exit, with pipes it reads until both are closed,
// then it holds a child that still runs to the limit, and last it reaps. The result is the exit
// code, or -1 when no child runs, a signal ended it or it was let go.
int ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return -1;
  }
  if (isDetached()) return letGo();
  // Without a limit this is simply the present time, and the uses below are all guarded by
  // `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  bool killed = false;
  bool terminated = false;
  auto deadlineNow = deadline;
  timedOut_ = false;
  if (limit && stdoutFd_ < 0 && stderrFd_ < 0 && !awaitExit(pid_, *limit)) {
    ::kill(pid_, SIGTERM);
    int ignored = 0;
    // waitpid answers 0 while the child still runs. Otherwise it has been reaped here, and its
    // status is kept because it cannot be collected twice.
    if (::waitpid(pid_, &ignored, WNOHANG) == 0)
      ::kill(pid_, SIGKILL);
    else
      reaped_ = ignored;
    timedOut_ = true;
  }
  // Both pipes are drained together so that a child filling one never blocks on it.
  char chunk[8192];
  while (stdoutFd_ >= 0 || stderrFd_ >= 0) {
    pollfd fds[3];
    int count = 0;
    if (stdoutFd_ >= 0) fds[count++] = {stdoutFd_, POLLIN, 0};
    if (stderrFd_ >= 0) fds[count++] = {stderrFd_, POLLIN, 0};
    // The wake pipe is last, so the read loop below stops at count - 1 and its byte stays in
    // place.
    fds[count++] = {wakeFds_[0], POLLIN, 0};
    int timeout = -1;
    // After a SIGKILL there is no further timeout; the loop just reads until the pipes close.
    if (limit && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadlineNow - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<qint64>(left.count(), 0));
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      timedOut_ = true;
      // With a grace period the limit has two steps. For a limit of 1000 ms and a grace of 200 ms,
      // SIGTERM goes out at about 1000 ms and SIGKILL at about 1200 ms if the pipes are still
      // open.
      if (options_.terminationGrace) {
        // The whole group, so that a grandchild holding the pipes ends too.
        ::kill(-pid_, terminated ? SIGKILL : SIGTERM);
        killed = terminated;
        terminated = true;
        deadlineNow = std::chrono::steady_clock::now() + *options_.terminationGrace;
        continue;
      }
      ::kill(pid_, SIGKILL);
      killed = true;
      continue;
    }
    if (fds[count - 1].revents != 0 && isDetached()) return letGo();
    for (int i = 0; i < count - 1; ++i) {
      // A hang-up is read as well: output may remain in the pipe, and only a read of 0 bytes marks
      // its end.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isOut = fds[i].fd == stdoutFd_;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        (isOut ? stdout_ : stderr_).append(chunk, got);
        // Runs on the waiting thread. The view points into `chunk`, which the next read
        // overwrites, so a receiver has to copy what it keeps.
        if (options_.onOutput) options_.onOutput(isOut, QByteArrayView(chunk, got));
      } else if (got == 0 || errno != EINTR) {
        // Also sets the member to -1, which takes the pipe out of the next poll and ends the loop
        // once both are closed.
        closeFd(isOut ? stdoutFd_ : stderrFd_);
      }
    }
  }
  // A child that closed its outputs but runs on is still held to the limit (the wait without
  // pipes above has already ended one that outlived it).
  const bool endedWithoutPipes = timedOut_ && !terminated;
  if (limit && !killed && !reaped_ && !endedWithoutPipes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadlineNow - std::chrono::steady_clock::now());
    // A limit already used up becomes 0, which still checks once whether the child has ended.
    if (!awaitExit(pid_, std::max(left, std::chrono::milliseconds(0)), wakeFds_[0])) {
      if (isDetached()) return letGo();
      timedOut_ = true;
      // Only a child that has not yet had SIGTERM gets another grace period; one that was told
      // during the reading is killed directly.
      if (options_.terminationGrace && !terminated) {
        ::kill(-pid_, SIGTERM);
        if (!awaitExit(pid_, *options_.terminationGrace)) ::kill(-pid_, SIGKILL);
      } else {
        ::kill(options_.terminationGrace ? -pid_ : pid_, SIGKILL);
      }
    }
  }
  int status = 0;
  if (reaped_) {
    status = *reaped_;
    reaped_.reset();
  } else {
    // A child that closed its outputs but runs on can still be let go.
    if (!limit && wakeFds_[0] >= 0 && !awaitExit(pid_, std::nullopt, wakeFds_[0]) && isDetached()) {
      return letGo();
    }
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  exited_.notify_all();
  // An exit with 3 gives 3; an end by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits without a limit for a wait() on another thread to record the end. Called on the thread
// that should run wait(), it would not return.
void ChildProcess::terminateAndWait() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  ::kill(pid_, SIGTERM);
  exited_.wait(lock, [this] { return !running_; });
}

void ChildProcess::endAndWait(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  // With a grace period configured the child leads its own group, so the negative pid reaches its
  // descendants in that group too.
  const pid_t target = options_.terminationGrace ? -pid_ : pid_;
  ::kill(target, SIGTERM);
  // The lock is released while waiting, so wait() can take it to clear `running_`; the predicate
  // covers wake-ups without a cause.
  if (exited_.wait_for(lock, grace, [this] { return !running_; })) return;
  ::kill(target, SIGKILL);
  exited_.wait(lock, [this] { return !running_; });
}

void ChildProcess::detach() {
  std::lock_guard lock(mutex_);
  if (!running_ || detached_) return;
  // Set before the byte is written, so a wait() woken by the byte finds the flag. The byte is not
  // read, and further calls return above without adding one.
  detached_ = true;
  if (wakeFds_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &byte, 1);
  }
}

bool ChildProcess::isDetached() const {
  std::lock_guard lock(mutex_);
  return detached_;
}

int ChildProcess::letGo() {
  // Has to come before the closes: the copies it makes keep a read end open throughout.
  drainInBackground(stdoutFd_, stderrFd_);
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
  if (reaped_) {
    reaped_.reset();
  } else {
    // The thread only takes a copy of the pid, so it may outlive this object. It collects the exit
    // status, without which the ended child would remain a zombie.
    std::thread([pid = pid_] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  exited_.notify_all();
  return -1;
}

bool ChildProcess::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace ondara::core
