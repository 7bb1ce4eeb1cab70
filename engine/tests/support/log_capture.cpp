/*
 * Hooks a collecting sink into the engine logger's distributing sink for as long as a LogCapture
 * lives. Logging threads append to the sink, and the query methods read it under the same mutex,
 * so a test may ask while other threads still log.
 */
#include "support/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::test {
namespace {

// Every engine logger writes through one distributing sink; captures attach to it.
std::shared_ptr<spdlog::sinks::dist_sink_mt> engine_dist_sink() {
  for (const auto& sink : sidecar::log::get()->sinks()) {
    if (auto dist = std::dynamic_pointer_cast<spdlog::sinks::dist_sink_mt>(sink)) return dist;
  }
  throw std::logic_error("the engine logger has no distributing sink");
}

}  // namespace

// The two vectors run in parallel: levels[i] belongs to messages[i], so both must grow together
// under the lock.
struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> messages;
  std::vector<spdlog::level::level_enum> levels;

  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return messages;
  }

  std::optional<spdlog::level::level_enum> level_of(std::string_view text) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].find(text) != std::string::npos) return levels[i];
    }
    return std::nullopt;
  }

 protected:
  // base_sink already holds mutex_ when it calls this, so locking here would deadlock. The payload
  // is only a view into the caller's buffer and has to be copied; it is the bare message without
  // the pattern's time or level.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    messages.emplace_back(msg.payload.data(), msg.payload.size());
    levels.push_back(msg.level);
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { engine_dist_sink()->add_sink(sink_); }

// The distributing sink shares ownership, so without this removal the sink would go on collecting
// after the capture is gone.
LogCapture::~LogCapture() { engine_dist_sink()->remove_sink(sink_); }

std::vector<std::string> LogCapture::messages() const { return sink_->snapshot(); }

std::optional<spdlog::level::level_enum> LogCapture::level_of(std::string_view text) const {
  return sink_->level_of(text);
}

bool LogCapture::contains(std::string_view text) const {
  // Searches a copy taken under the lock, so the lock is not held during the search.
  const auto all = messages();
  return std::any_of(all.begin(), all.end(), [&](const std::string& message) {
    return message.find(text) != std::string::npos;
  });
}

}  // namespace ondara::test
