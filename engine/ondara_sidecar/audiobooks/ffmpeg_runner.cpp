/*
 * Runs one FFmpeg command as a child process while asking the caller whether the export may go on.
 * The runner polls a stop callback, which limits how often the caller is asked and notes a
 * cancellation or a failed check instead of throwing. Once the child is dealt with, that note
 * becomes the exception the caller sees; otherwise the exit status and the text from a temporary
 * log file are returned.
 */
#include "ondara_sidecar/audiobooks/ffmpeg_runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>

#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kCheckInterval = std::chrono::milliseconds(500);
// Used both for the wait after SIGTERM and for the wait after SIGKILL, so a stop can take about 5
// + 5 = 10 seconds.
constexpr auto kTerminateGrace = std::chrono::milliseconds(5000);

// Removes the file (inside `root`) when the scope ends, however it ends.
class RemovedOnExit {
 public:
  RemovedOnExit(std::filesystem::path path, std::filesystem::path root)
      : path_(std::move(path)), root_(std::move(root)) {}
  ~RemovedOnExit() { files::remove_within_roots(path_, {root_}, files::RemoveTarget::entry); }
  RemovedOnExit(const RemovedOnExit&) = delete;
  RemovedOnExit& operator=(const RemovedOnExit&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path root_;
};

}  // namespace

AudiobookExportCanceled::AudiobookExportCanceled()
    : OndaraError({.code = "audiobook_export_canceled",
                   .message = "The export was canceled or lost its lease.",
                   .retryable = false,
                   .suggestion = "Start the export again if you still want it."}) {}

void _ensure_export_should_continue(const ShouldContinue& should_continue) {
  if (should_continue && !should_continue()) throw AudiobookExportCanceled();
}

FfmpegOutcome _run_ffmpeg_cancellable(const std::vector<std::string>& command,
                                      const std::filesystem::path& root,
                                      const std::string& staging_id,
                                      const ShouldContinue& should_continue) {
  const std::filesystem::path log_path = root / ("." + staging_id + ".stderr.log");
  // Declared before the descriptor, so on leaving the scope the log is closed first and removed
  // second. It also covers a throw from the open below or from the child run.
  const RemovedOnExit log_removal(log_path, root);
  UniqueFd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!log) throw std::system_error(errno, std::generic_category(), "open " + log_path.string());

  child_process::ChildRequest request;
  request.argv = command;
  request.environment = sealed_spawn::worker_environment();
  request.grace = kTerminateGrace;
  request.kill_wait = kTerminateGrace;
  // Standard error lands in the file as FFmpeg writes it; standard output is discarded.
  request.capture_output = false;
  request.error_descriptor = log.get();
  std::exception_ptr check_failure;
  bool canceled = false;
  bool polled = false;
  std::optional<Clock::time_point> last_check;
  request.should_stop = [&]() -> bool {
    // The answer sticks: after one cancellation or failed check the caller is not asked again.
    if (canceled || check_failure) return true;
    // The runner asks once before its first look at the child: a child that has ended by that
    // look is never asked about.
    if (!polled) {
      polled = true;
      return false;
    }
    const auto now = Clock::now();
    if (last_check && now - *last_check < kCheckInterval) return false;
    // Stamped before the question is asked, so the interval runs from the start of one check to
    // the start of the next.
    last_check = now;
    try {
      _ensure_export_should_continue(should_continue);
    } catch (const AudiobookExportCanceled&) {
      canceled = true;
    } catch (...) {
      // Held back so that the exception does not unwind through the runner while the child is
      // still alive.
      check_failure = std::current_exception();
    }
    return canceled || check_failure != nullptr;
  };
  const child_process::ChildResult result = child_process::run(request);
  if (check_failure) std::rethrow_exception(check_failure);
  // A noted cancellation wins over the child's own result, even if it ended with status 0
  // meanwhile.
  if (canceled) throw AudiobookExportCanceled();
  log.close();

  FfmpegOutcome outcome;
  // A child ended by signal 9 reports -9, which cannot be confused with a normal exit status.
  outcome.exit_status = result.signal != 0 ? -result.signal : result.exit_status;
  try {
    outcome.diagnostics = unicode_text::to_utf8(unicode_text::to_u32(files::read_file(log_path)));
  } catch (const std::system_error&) {
    // An unreadable log costs only the diagnostics; the exit status still reaches the caller.
    outcome.diagnostics.clear();
  }
  return outcome;
}

}  // namespace ondara::sidecar::audiobooks
