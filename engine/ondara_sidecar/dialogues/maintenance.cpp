/*
 * Keeps running dialogue workers and the deletion of project audio apart through an advisory
 * flock: the constructor opens the lock file and returns only once it holds the lease, which lives
 * as long as the descriptor member.
 */
#include "ondara_sidecar/dialogues/maintenance.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::dialogues {

DialogueWorkerGate::DialogueWorkerGate(bool deleting) {
  const std::filesystem::path folder = persistence::state_root();
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "dialogue-workers.lock";
  // Close-on-exec matters because a flock belongs to the open file: a descriptor inherited by an
  // exec'd program would keep the lease held after this object is gone.
  fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd_) throw std::system_error(errno, std::generic_category(), file.string());
  const int operation = deleting ? (LOCK_EX | LOCK_NB) : LOCK_SH;
  while (::flock(fd_.get(), operation) != 0) {
    // A signal can interrupt a waiting flock without granting it, so the call is repeated.
    if (errno == EINTR) continue;
    // A would-block answer is the same busy error for either lease, its OS error as the cause.
    if (errno == EWOULDBLOCK) {
      throw OndaraError(
          {.code = "project_busy",
           .message = "Dialogue workers are still using project audio.",
           .status_code = 409,
           .retryable = true,
           .suggestion = "Wait for dialogue generation/export workers to exit, then retry.",
           .cause = std::make_exception_ptr(
               std::system_error(EWOULDBLOCK, std::generic_category(), "flock " + file.string()))});
    }
    throw std::system_error(errno, std::generic_category(), "flock " + file.string());
  }
}

}  // namespace ondara::sidecar::dialogues
