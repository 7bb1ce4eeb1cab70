#include "ondara_sidecar/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "ondara_sidecar/support/env_overlay.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

extern char** environ;

namespace ondara::sidecar::child_process {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick{50};

[[noreturn]] void fail(const char* what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// What the child sets up between fork and exec. Everything is prepared before the fork, so the
// child makes only async-signal-safe calls.
struct ChildPlan {
  int streams[3] = {-1, -1, -1};  // what descriptors 0, 1 and 2 become; -1: /dev/null
  const char* working_folder = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  pid_t parent = 0;
  int report = -1;  // close-on-exec; carries errno when the child cannot be started
};

[[noreturn]] void child_fails(int report, int error) {
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void become_child(const ChildPlan& plan) {
  // The child dies with the engine (the signal comes when the starting thread ends, and the
  // runner waits for its child on that thread); an engine already gone by now is checked after.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fails(plan.report, errno);
  if (::getppid() != plan.parent) ::_exit(127);
  // An empty signal mask and the default SIGPIPE action (the engine ignores SIGPIPE, and an
  // ignored disposition survives exec).
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 clears close-on-exec on the target, so only the three streams reach the child.
  for (int target = 0; target < 3; ++target) {
    int source = plan.streams[target];
    const bool opened = source < 0;
    if (opened) source = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (source < 0) child_fails(plan.report, errno);
    if (source == target) {
      if (::fcntl(target, F_SETFD, 0) != 0) child_fails(plan.report, errno);
      continue;
    }
    if (::dup2(source, target) < 0) child_fails(plan.report, errno);
    if (opened) ::close(source);
  }
  if (plan.working_folder != nullptr && ::chdir(plan.working_folder) != 0) {
    child_fails(plan.report, errno);
  }
  ::execve(plan.argv[0], plan.argv, plan.envp);
  child_fails(plan.report, errno);
}

// Starts the child of `plan` (its `parent` and `report` are filled here). A child that cannot be
// started is reaped and raises std::system_error.
pid_t start_child(ChildPlan plan) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);
  plan.parent = ::getpid();
  plan.report = report_write.get();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) become_child(plan);
  report_write.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;  // the exec closed the report pipe
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  fail("exec", error);
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

// Children that outlived their SIGKILL and were left unreaped; each later run reaps those that
// have ended since.
std::mutex abandoned_mutex;
std::vector<pid_t> abandoned_children;

void abandon(pid_t pid) {
  const std::lock_guard guard(abandoned_mutex);
  abandoned_children.push_back(pid);
}

void reap_abandoned() {
  const std::lock_guard guard(abandoned_mutex);
  std::erase_if(abandoned_children, [](pid_t pid) {
    int status = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    return done != 0;  // reaped, or no longer ours to wait for
  });
}

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int terminating_signal(int wait_status) {
  return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

// Reads what is there now; false at end of stream or on an error.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// One started child and the parent's ends of its streams.
class RunningChild {
 public:
  RunningChild(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd error, std::string_view data)
      : pid_(pid),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)),
        pending_(data),
        pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

  ~RunningChild() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    if (abandoned_) {
      abandon(pid_);
    } else {
      reap(0);
    }
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Services the streams for at most `wait`; true once the child has been reaped.
  bool step(std::chrono::milliseconds wait, ChildResult& result) {
    if (reaped_) return true;
    pollfd entries[4];
    int count = 0;
    const auto add = [&](const UniqueFd& fd, short events) {
      if (fd) entries[count++] = {fd.get(), events, 0};
    };
    add(input_, POLLOUT);
    add(output_, POLLIN);
    add(error_, POLLIN);
    add(pidfd_, POLLIN);
    const int timeout =
        pidfd_ ? static_cast<int>(wait.count()) : static_cast<int>(std::min(wait, kTick).count());
    if (::poll(entries, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR) fail("poll");
    write_input();
    if (output_ && !drain(output_.get(), result.standard_output)) output_.reset();
    if (error_ && !drain(error_.get(), result.standard_error)) error_.reset();
    if (reap(WNOHANG)) {
      // Whatever the child wrote before it ended; a grandchild holding the pipes open is not
      // waited for.
      if (output_) drain(output_.get(), result.standard_output);
      if (error_) drain(error_.get(), result.standard_error);
      result.exit_status = status_;
      result.signal = signal_;
      return true;
    }
    return false;
  }

  void signal(int number) {
    if (!reaped_) ::kill(pid_, number);
  }

  // The child is not waited for when this object goes; a later run reaps it.
  void give_up() { abandoned_ = true; }

 private:
  void write_input() {
    while (input_ && !pending_.empty()) {
      const ssize_t sent = ::send(input_.get(), pending_.data(), pending_.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        pending_.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      pending_ = {};  // the child closed its input: the rest is not wanted
    }
    if (input_ && pending_.empty()) input_.reset();  // end of input
  }

  bool reap(int options) {
    int wait_status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &wait_status, options);
      if (done == pid_) break;
      if (done == 0) return false;
      if (errno == EINTR) continue;
      reaped_ = true;  // nothing left to wait for (ECHILD)
      return true;
    }
    reaped_ = true;
    status_ = exit_status(wait_status);
    signal_ = terminating_signal(wait_status);
    return true;
  }

  pid_t pid_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd error_;
  std::string_view pending_;
  UniqueFd pidfd_;
  bool reaped_ = false;
  bool abandoned_ = false;
  int status_ = -1;
  int signal_ = 0;
};

// Hands the complete lines of `buffer` to `deliver` and keeps the rest; false when the rest is
// longer than `limit` (it is dropped). `final` hands the rest over too.
bool deliver_lines(std::string& buffer, const std::function<void(std::string_view)>& deliver,
                   std::size_t limit, bool final) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = buffer.find('\n', start);
    if (end == std::string::npos) break;
    if (end - start > limit) {
      buffer.clear();
      return false;
    }
    deliver(std::string_view(buffer).substr(start, end - start));
    start = end + 1;
  }
  buffer.erase(0, start);
  if (buffer.size() > limit) {
    buffer.clear();
    return false;
  }
  if (final && !buffer.empty()) {
    deliver(buffer);
    buffer.clear();
  }
  return true;
}

std::vector<std::string> joined_environment(const Environment& environment) {
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildResult run(const ChildRequest& request) {
  if (request.argv.empty()) throw std::invalid_argument("child process without a program");
  reap_abandoned();
  ChildPlan plan;
  UniqueFd parent_input, child_input, parent_output, child_output, parent_error, child_error;
  if (request.input) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail("socketpair");
    parent_input.reset(ends[0]);
    child_input.reset(ends[1]);
    ::shutdown(child_input.get(), SHUT_WR);
    set_nonblocking(parent_input.get());
    plan.streams[0] = child_input.get();
  } else if (request.inherit_input) {
    // Every descriptor the engine opens is close-on-exec, so a close-on-exec descriptor 0 is one
    // of its files that took the free number of an engine started without standard input.
    const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) plan.streams[0] = STDIN_FILENO;
  }
  if (request.capture_output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    parent_output.reset(ends[0]);
    child_output.reset(ends[1]);
    set_nonblocking(parent_output.get());
    plan.streams[1] = child_output.get();
    if (!request.error_descriptor) {
      if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
      parent_error.reset(ends[0]);
      child_error.reset(ends[1]);
      set_nonblocking(parent_error.get());
      plan.streams[2] = child_error.get();
    }
  }
  if (request.error_descriptor) plan.streams[2] = *request.error_descriptor;
  if (request.working_folder) plan.working_folder = request.working_folder->c_str();

  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> variables = joined_environment(request.environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(variables);
  plan.argv = argv.data();
  plan.envp = envp.data();
  // The time-out counts from before the start, so a slow start takes from the child's time.
  const auto started = Clock::now();
  const pid_t pid = start_child(plan);
  child_input.reset();
  child_output.reset();
  child_error.reset();

  ChildResult result;
  RunningChild child(pid, std::move(parent_input), std::move(parent_output),
                     std::move(parent_error), request.input ? *request.input : std::string_view{});
  std::optional<Clock::time_point> kill_at;
  for (;;) {
    // Each round looks before it waits: a stop, then the deadline (both at once count as a
    // stop), so a deadline already passed ends even a child that would exit within the wait.
    const auto now = Clock::now();
    if (!kill_at) {
      if (request.should_stop && request.should_stop()) result.stopped = true;
      if (!result.stopped && request.timeout && now - started >= *request.timeout) {
        result.timed_out = true;
      }
      if (result.timed_out || result.stopped) {
        const auto grace =
            result.timed_out ? request.timeout_grace.value_or(request.grace) : request.grace;
        child.signal(grace.count() > 0 ? SIGTERM : SIGKILL);
        kill_at = now + grace;
      }
    } else if (now >= *kill_at) {
      child.signal(SIGKILL);
      if (request.kill_wait && now - *kill_at >= *request.kill_wait) {
        child.give_up();
        throw std::system_error(ETIMEDOUT, std::generic_category(),
                                "child still running after SIGKILL");
      }
    }
    auto wait = kTick;
    if (!kill_at && request.timeout && request.should_stop) {
      wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                            started + *request.timeout - Clock::now()),
                        std::chrono::milliseconds(0), kTick);
    } else if (!kill_at && request.timeout && !request.should_stop) {
      wait = std::max(std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          started + *request.timeout - Clock::now()));
      wait = std::min(wait, std::chrono::milliseconds(1000));
    } else if (!kill_at && !request.timeout && !request.should_stop) {
      wait = std::chrono::milliseconds(1000);
    }
    const bool ended = child.step(wait, result);
    // After an overlong line the rest of the output, still in the pipe, is dropped, never
    // delivered as lines.
    if (result.line_too_long) result.standard_output.clear();
    if (request.on_output_line && !result.line_too_long &&
        !deliver_lines(result.standard_output, request.on_output_line, request.max_line_bytes,
                       ended)) {
      result.line_too_long = true;
      if (!kill_at) {
        child.signal(SIGKILL);
        kill_at = Clock::now();
      }
    }
    if (request.on_error_line) {
      // Standard error is only forwarded: an overlong line goes on in pieces.
      while (result.standard_error.size() > request.max_line_bytes &&
             result.standard_error.find('\n') == std::string::npos) {
        request.on_error_line(
            std::string_view(result.standard_error).substr(0, request.max_line_bytes));
        result.standard_error.erase(0, request.max_line_bytes);
      }
      deliver_lines(result.standard_error, request.on_error_line, SIZE_MAX, ended);
    }
    if (ended) break;
  }
  return result;
}

bool is_withheld_variable(std::string_view name) {
  const auto starts = [&](std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
  };
  const std::string_view suffix = "_API_KEY";
  const bool ends =
      name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  return starts("LD_") || starts("DYLD_") || starts("PYTHON") || ends;
}

Environment with_overrides(Environment base, const Environment& overrides) {
  for (const auto& [name, value] : overrides) {
    const auto it = std::find_if(base.begin(), base.end(),
                                 [&key = name](const auto& entry) { return entry.first == key; });
    if (it != base.end()) {
      it->second = value;
    } else {
      base.emplace_back(name, value);
    }
  }
  return base;
}

Environment inherited_environment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace_back(std::string(text.substr(0, equals)),
                             std::string(text.substr(equals + 1)));
  }
  Environment added;
  for (const auto& [name, value] : env_overlay::env_overlay().entries()) {
    if (value) {
      added.emplace_back(name, *value);
    } else {
      std::erase_if(environment, [&key = name](const auto& entry) { return entry.first == key; });
    }
  }
  environment = with_overrides(std::move(environment), added);
  std::erase_if(environment, [](const auto& entry) { return is_withheld_variable(entry.first); });
  return environment;
}

}  // namespace ondara::sidecar::child_process
