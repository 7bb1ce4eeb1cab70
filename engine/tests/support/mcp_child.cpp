/*
 * Runs a program as a child process with pipes on its three standard streams, so that a test can
 * write to it and read its replies line by line. A background thread drains standard error from
 * the start, which keeps a talkative child from blocking on that pipe. Standard output is read on
 * demand into a buffer that carries bytes beyond the current line over to the next call. The exit
 * status is stored once the child is reaped, and the destructor and error_text() go by it.
 */
#include "support/mcp_child.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace ondara::test {

McpChild::McpChild(const Environment& environment, const std::string& binary,
                   const std::vector<std::string>& arguments) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
  // own input open and never see it end. The dup2 copies lose the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env_text;
  for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into env_text, which must not grow any more from here on.
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) throw std::runtime_error("spawn failed: " + binary);
  err_reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      err_text_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

McpChild::~McpChild() {
  close_input();
  // The reader thread stops at end of file, so a child still running is killed before the join.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (err_reader_.joinable()) err_reader_.join();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool McpChild::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void McpChild::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void McpChild::close_output() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void McpChild::interrupt() { ::kill(pid_, SIGINT); }

std::optional<std::string> McpChild::read_line() {
  for (;;) {
    auto lf = out_buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = out_buffer_.substr(0, lf);
      out_buffer_.erase(0, lf + 1);
      return line;
    }
    char buffer[65536];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Output "a\nb" gives "a", then the unfinished "b", then nothing.
      if (out_buffer_.empty()) return std::nullopt;
      std::string rest;
      rest.swap(out_buffer_);
      return rest;
    }
    out_buffer_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> McpChild::run(const std::string& input) {
  // With large data, writing and reading on one thread could leave both processes blocked on full
  // pipes.
  std::thread writer([this, &input] {
    send(input);
    close_input();
  });
  std::vector<std::string> lines;
  while (auto line = read_line()) lines.push_back(*line);
  writer.join();
  return lines;
}

int McpChild::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

std::string McpChild::error_text() {
  if (status_ && err_reader_.joinable()) err_reader_.join();
  return err_text_;
}

}  // namespace ondara::test
