#pragma once
// Request body limits: a request layer that bounds every body by its path's limit before any
// route sees it, spooling the accepted body (memory up to one MiB, then an unnamed file in the
// engine's cache folder) and replaying it to the route in pieces of at most 65536 bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar {

using BodyLimits = std::map<std::string, std::uint64_t>;

inline constexpr std::uint64_t MIB = 1024 * 1024;
inline constexpr std::uint64_t DEFAULT_BODY_LIMIT = 16 * MIB;
// Whole request paths (any method) and their limits in bytes.
inline const BodyLimits REQUEST_BODY_LIMITS = {
    {"/v1/artifacts/import", 256 * MIB},
    {"/v1/audiobooks/imports/preview", 20 * MIB},
    {"/v1/audio/transcriptions", 256 * MIB},
    {"/v1/jobs/audio/transcriptions", 256 * MIB},
    {"/v1/jobs/audio/voice-conversion", 256 * MIB},
};

// The answer to a request whose client went away while its body was read: it never reaches the
// client, but the layers outside record it with this status.
inline constexpr int kClientClosedRequest = 499;

// The accepted body of one request: in memory while it holds at most `memory_limit` bytes, then
// in an unnamed file (mode 0600) in `folder` (absent: paths::cache_root(), resolved only then).
// Replays its content in pieces of at most 65536 bytes; an empty body is one empty piece. The
// file goes to the engine's cache folder rather than the system's temporary folder: where /tmp is
// a memory file system, a 256 MiB upload would again be held in memory.
class SpoolBuffer final : public http::BodySource {
 public:
  explicit SpoolBuffer(std::optional<std::filesystem::path> folder = std::nullopt,
                       std::size_t memory_limit = MIB);

  // Throws std::system_error when the file cannot be created or written.
  void write(const char* data, std::size_t size);
  // Starts the replay from the first byte.
  void rewind();
  std::optional<std::string> next_piece() override;
  std::size_t size() const override { return size_; }
  bool on_disk() const { return static_cast<bool>(file_); }

 private:
  void move_to_file();

  std::optional<std::filesystem::path> folder_;
  std::size_t memory_limit_;
  std::string memory_;
  UniqueFd file_;
  std::size_t size_ = 0;
  std::size_t replayed_ = 0;
  bool replay_done_ = false;
};

class RequestBodyLimitMiddleware {
 public:
  // Without `limits` the layer uses REQUEST_BODY_LIMITS itself. Spool files go to
  // paths::cache_root() (created 0700 when missing). A body without a byte (a GET) gets an
  // empty body source and no spool.
  explicit RequestBodyLimitMiddleware(std::optional<BodyLimits> limits = std::nullopt,
                                      std::uint64_t default_limit = DEFAULT_BODY_LIMIT);

  http::Response operator()(http::Request& request, const http::Next& next) const;

  const BodyLimits& limits() const { return *limits_; }
  std::uint64_t default_limit() const { return default_limit_; }

 private:
  std::shared_ptr<const BodyLimits> limits_;
  std::uint64_t default_limit_;
};

}  // namespace ondara::sidecar
