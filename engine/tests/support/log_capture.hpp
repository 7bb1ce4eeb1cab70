#pragma once
// Collects the messages written through the engine logger "ondara.sidecar" (and the loggers
// below it) while it lives, each with its level.

#include <spdlog/common.h>

#include <memory>
#include <optional>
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
  // The level of the first message holding `text`; none when no message holds it.
  std::optional<spdlog::level::level_enum> level_of(std::string_view text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace ondara::test
