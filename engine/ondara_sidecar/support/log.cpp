#include "ondara_sidecar/support/log.hpp"

#include <fcntl.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::log {
namespace fs = std::filesystem;
namespace {

constexpr off_t kMaxBytes = 5'242'880;
constexpr int kBackupCount = 3;

// The engine log file. Records are written at once, one write(2) each, to a descriptor opened for
// appending, so the desktop application may append to the same file. The rotation test uses the
// file's real size, which counts those outside bytes too.
class RotatingEngineFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RotatingEngineFileSink(fs::path file) : file_(std::move(file)) { open_file(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string record = format_record(msg);
    if (!fd_) open_file();
    if (should_rotate(record.size())) rotate();
    write_record(record);
  }

  void flush_() override {}

  // The record format is fixed; spdlog's global pattern changes do not reach this sink.
  void set_pattern_(const std::string&) override {}
  void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

 private:
  static std::string format_record(const spdlog::details::log_msg& msg) {
    std::string record = "[" + timefmt::log_stamp_utc(msg.time) + "] ";
    record.append(msg.payload.data(), msg.payload.size());
    record += '\n';
    return record;
  }

  void open_file() {
    fd_.reset(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd_) {
      throw std::system_error(errno, std::generic_category(),
                              "cannot open the engine log " + file_.string());
    }
  }

  // An empty file is never rotated: a record longer than the limit would only push the
  // backups out.
  bool should_rotate(std::size_t record_bytes) const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0 || st.st_size == 0) return false;
    return st.st_size + static_cast<off_t>(record_bytes) >= kMaxBytes;
  }

  fs::path backup(int number) const { return file_.string() + "." + std::to_string(number); }

  void rotate() {
    struct stat rotated {};
    const bool known = ::fstat(fd_.get(), &rotated) == 0;
    fd_.reset();
    for (int number = kBackupCount - 1; number >= 1; --number) {
      std::rename(backup(number).c_str(), backup(number + 1).c_str());
    }
    std::rename(file_.c_str(), backup(1).c_str());
    open_file();
    if (known) follow_with_standard_streams(rotated);
  }

  // A starter that pointed the engine's output and error at this file (the desktop application
  // does) would otherwise keep writing into the backup: move them to the new file too.
  void follow_with_standard_streams(const struct stat& rotated) const {
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat st {};
      if (::fstat(stream, &st) == 0 && st.st_dev == rotated.st_dev && st.st_ino == rotated.st_ino) {
        ::dup2(fd_.get(), stream);
      }
    }
  }

  void write_record(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(),
                                "cannot write the engine log " + file_.string());
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  fs::path file_;
  UniqueFd fd_;
};

std::shared_ptr<spdlog::sinks::dist_sink_mt> engine_sink() {
  static auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sink;
}

bool in_engine_hierarchy(std::string_view name) {
  if (name == kEngineLogger) return true;
  return name.size() > kEngineLogger.size() &&
         name.substr(0, kEngineLogger.size()) == kEngineLogger && name[kEngineLogger.size()] == '.';
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view name) {
  static std::mutex mutex;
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

void install_engine_log_file(const fs::path& file) {
  static std::mutex mutex;
  static bool installed = false;
  std::lock_guard lock(mutex);
  if (installed) return;
  engine_sink()->add_sink(std::make_shared<RotatingEngineFileSink>(file));
  installed = true;
}

void install_stderr_sink() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_pattern("%l %n %v");
    engine_sink()->add_sink(std::move(sink));
  });
}

void flush() { engine_sink()->flush(); }

}  // namespace ondara::sidecar::log
