#pragma once
// Puts a pipe holding `text` at descriptor 0 of the test process (close-on-exec when asked) and
// brings the earlier descriptor 0 back at the end.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ondara::test {

class ScopedStandardInput {
 public:
  explicit ScopedStandardInput(const std::string& text, bool close_on_exec = false)
      : saved_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0) return;
    const ssize_t written = ::write(ends[1], text.data(), text.size());
    static_cast<void>(written);  // a pipe takes a short text whole
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    if (close_on_exec) ::fcntl(STDIN_FILENO, F_SETFD, FD_CLOEXEC);
  }
  ~ScopedStandardInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  ScopedStandardInput(const ScopedStandardInput&) = delete;
  ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

 private:
  int saved_;
};

}  // namespace ondara::test
