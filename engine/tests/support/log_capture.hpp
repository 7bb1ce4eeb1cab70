#pragma once
// Collects the messages written through the engine logger "ondara.sidecar" (and the loggers
// below it) while it lives.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const;
  bool contains(std::string_view text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace ondara::test
