/*
 * Hands out named spdlog loggers, where those in the engine's name hierarchy share one
 * distributing sink and the others write to a null sink.
 */
#include "ondara_sidecar/log.hpp"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/null_sink.h>

#include <mutex>
#include <string>

namespace ondara::sidecar::log {
namespace {

// Loggers hold this one sink rather than its targets, so a target added later also serves loggers
// created earlier.
std::shared_ptr<spdlog::sinks::dist_sink_mt> engine_sink() {
  static auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sink;
}

bool in_engine_hierarchy(std::string_view name) {
  // The dot is required: kEngineLogger followed by ".http" belongs, followed by "2" it does not.
  return name == kEngineLogger ||
         (name.size() > kEngineLogger.size() && name.substr(0, kEngineLogger.size()) == kEngineLogger &&
          name[kEngineLogger.size()] == '.');
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view name) {
  static std::mutex mutex;
  // Keeps lookup and registration one step; register_logger throws when the name already exists.
  std::lock_guard lock(mutex);
  const std::string key(name);
  if (auto existing = spdlog::get(key)) return existing;
  std::shared_ptr<spdlog::logger> logger;
  if (in_engine_hierarchy(name)) {
    logger = std::make_shared<spdlog::logger>(key, engine_sink());
  } else {
    logger = std::make_shared<spdlog::logger>(key, std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void install_engine_log_file(const std::filesystem::path&) {
  // Replaced by the rotating file sink of the engine entry.
}

void flush() { engine_sink()->flush(); }

}  // namespace ondara::sidecar::log
