/*
 * Bounds and buffers a request body before the next layer runs. The layer first judges the
 * declared length, then reads the body through a sink that counts the bytes really received, and
 * finally hands the buffered content on as the request's body source. Content starts in memory and
 * moves once, for good, to an unnamed file when it outgrows the memory limit. A refused or
 * broken-off request is answered here, and next is not called. Storage failures are thrown to the
 * layers outside.
 */
#include "ondara_sidecar/http/body_caps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReplayPiece = 65536;
constexpr const char* kSuggestion =
    "Use a smaller input file or split the media into shorter parts.";

// kClientGone means the body ended before it was complete, without the limit or the storage being
// the cause.
enum class Intake { kAccepted, kTooLarge, kClientGone };

// Captures errno, so it belongs directly after the failing system call.
std::system_error io_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// Signs, blanks, commas and the empty text all fail, so "+5" and "5, 5" are refused as lengths.
bool is_digits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the decimal `digits` (leading zeros allowed, no upper bound) exceed `limit`.
bool exceeds(const std::string& digits, std::uint64_t limit) {
  std::uint64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // When the number does not fit 64 bits, from_chars leaves value at 0, so the range error has to
  // be tested as well; otherwise a 30-digit length would pass as 0.
  return result.ec == std::errc::result_out_of_range || value > limit;
}

http::Response reject(const http::Request& request, std::uint64_t limit, bool invalid_length) {
  OndaraErrorArgs args;
  args.code = invalid_length ? "invalid_content_length" : "request_body_too_large";
  args.message = invalid_length
                     ? "Content-Length must be a single non-negative integer."
                     : "Request body exceeds the " + std::to_string(limit) + "-byte limit.";
  args.status_code = invalid_length ? 400 : 413;
  args.suggestion = kSuggestion;
  const OndaraError error(std::move(args));
  // One id serves both the error body and the header, so the two agree even when it is newly
  // generated here.
  const std::string request_id = request.state.request_id.value_or(ids::new_request_id());
  auto response = http::Response::json(error_body(error, request_id), error.status_code());
  response.set_header("X-Request-ID", request_id);
  // The body is left unread: its bytes must not be taken for the next request.
  response.close_connection = true;
  return response;
}

http::Response client_gone() {
  http::Response response;
  response.status = kClientClosedRequest;
  response.close_connection = true;
  return response;
}

// Creates missing parents first, each with mode 0700; folders that already exist keep their mode.
// EEXIST is accepted because another thread or process may create the folder between the check and
// mkdir.
void ensure_private_folder(const fs::path& folder) {
  if (folder.empty() || fs::is_directory(folder)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    ensure_private_folder(folder.parent_path());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw io_error("cannot create " + folder.string());
  }
}

// An unnamed file in `folder`, readable and writable by its owner only.
UniqueFd open_unnamed_file(const fs::path& folder) {
  ensure_private_folder(folder);
  // O_TMPFILE makes a file that never has a name, but not every file system supports it. On any
  // failure the code falls back to a named file that is unlinked at once; the open descriptor
  // keeps the content alive, and closing it frees the space.
  UniqueFd unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed) return unnamed;
  // mkostemp overwrites the X characters in place, so the name must be a writable string, and
  // unlink then needs the changed text.
  std::string name = (folder / ".spool-XXXXXX").string();
  UniqueFd named(::mkostemp(name.data(), O_CLOEXEC));
  if (!named) throw io_error("cannot create a spool file in " + folder.string());
  ::unlink(name.c_str());
  return named;
}

// A write may take only part of the data, so the loop advances by what was accepted and repeats
// calls interrupted by a signal.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw io_error("cannot write the spool file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Reads at an explicit offset and leaves the file position alone, which is why a rewind only has
// to reset counters. An end of file before size bytes counts as a failure.
void read_at(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw io_error("cannot read the spool file");
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
}

// Reads the whole body into `spool` (made at the first byte), counting every byte against
// `limit`.
Intake take_body(http::Request& request, std::uint64_t limit, std::shared_ptr<SpoolBuffer>& spool) {
  std::uint64_t size = 0;
  bool too_large = false;
  std::exception_ptr failure;
  const http::BodySink sink = [&](const char* data, std::size_t count) {
    // Counted before storing, so the piece that crosses the limit is never kept. A body of exactly
    // limit bytes is accepted.
    size += count;
    if (size > limit) {
      too_large = true;
      return false;
    }
    if (count == 0) return true;
    try {
      if (!spool) spool = std::make_shared<SpoolBuffer>();
      spool->write(data, count);
    } catch (...) {
      // The exception is held back and rethrown after the read, so it does not unwind through
      // raw_body, which calls this sink.
      failure = std::current_exception();
      return false;
    }
    return true;
  };
  const bool complete = request.raw_body
                            ? request.raw_body(sink)
                            : sink(request.preread_body.data(), request.preread_body.size());
  // The order matters: a sink that stops the read also leaves the body incomplete, so the sink's
  // own reasons must be tested before concluding that the client left.
  if (failure) std::rethrow_exception(failure);
  if (too_large) return Intake::kTooLarge;
  return complete ? Intake::kAccepted : Intake::kClientGone;
}

// The body of a request that announces none: one empty piece.
class EmptyBody final : public http::BodySource {
 public:
  // Gives one empty piece and then the end, the same sequence as a SpoolBuffer without content.
  std::optional<std::string> next_piece() override {
    if (replayed_) return std::nullopt;
    replayed_ = true;
    return std::string();
  }
  std::size_t size() const override { return 0; }

 private:
  bool replayed_ = false;
};

}  // namespace

SpoolBuffer::SpoolBuffer(std::optional<std::filesystem::path> folder, std::size_t memory_limit)
    : folder_(std::move(folder)), memory_limit_(memory_limit) {}

void SpoolBuffer::write(const char* data, std::size_t size) {
  if (size == 0) return;
  // Tested before appending, so memory never holds more than the limit: with 1048576 allowed and
  // 1000000 held, a piece of 100000 moves everything to the file first. Reaching the limit exactly
  // stays in memory.
  if (!file_ && memory_.size() + size > memory_limit_) move_to_file();
  if (file_) {
    write_all(file_.get(), data, size);
  } else {
    memory_.append(data, size);
  }
  size_ += size;
}

void SpoolBuffer::move_to_file() {
  file_ = open_unnamed_file(folder_ ? *folder_ : paths::cache_root());
  write_all(file_.get(), memory_.data(), memory_.size());
  // Swapping with an empty string releases the buffer's memory, whereas clear() would usually keep
  // its capacity.
  std::string().swap(memory_);
}

void SpoolBuffer::rewind() {
  replayed_ = 0;
  replay_done_ = false;
}

// 150000 bytes come back as 65536, 65536 and 18928. The end is flagged together with the last
// piece, so an exact multiple of the piece size gets no extra empty piece, while an empty buffer
// still yields one.
std::optional<std::string> SpoolBuffer::next_piece() {
  if (replay_done_) return std::nullopt;
  const std::size_t count = std::min(kReplayPiece, size_ - replayed_);
  std::string piece;
  if (file_) {
    piece.resize(count);
    read_at(file_.get(), piece.data(), count, static_cast<off_t>(replayed_));
  } else {
    piece = memory_.substr(replayed_, count);
  }
  replayed_ += count;
  replay_done_ = replayed_ == size_;
  return piece;
}

RequestBodyLimitMiddleware::RequestBodyLimitMiddleware(std::optional<BodyLimits> limits,
                                                       std::uint64_t default_limit)
    : default_limit_(default_limit) {
  if (limits) {
    limits_ = std::make_shared<const BodyLimits>(std::move(*limits));
  } else {
    // The module's own table, not a copy.
    limits_ = std::shared_ptr<const BodyLimits>(std::shared_ptr<void>(), &REQUEST_BODY_LIMITS);
  }
}

http::Response RequestBodyLimitMiddleware::operator()(http::Request& request,
                                                      const http::Next& next) const {
  // The lookup takes the whole path exactly; a longer path below a listed one gets the default
  // limit.
  const auto entry = limits_->find(request.path);
  const std::uint64_t limit = entry == limits_->end() ? default_limit_ : entry->second;
  const auto lengths = request.header_values("Content-Length");
  // A bad or excessive declared length is refused before any of the body is read here. Two headers
  // are refused even when equal. An acceptable or absent length still leads to the byte count in
  // take_body.
  if (!lengths.empty()) {
    if (lengths.size() > 1 || !is_digits(lengths.front())) return reject(request, limit, true);
    if (exceeds(lengths.front(), limit)) return reject(request, limit, false);
  }
  std::shared_ptr<SpoolBuffer> spool;
  switch (take_body(request, limit, spool)) {
    case Intake::kTooLarge:
      return reject(request, limit, false);
    case Intake::kClientGone:
      return client_gone();
    case Intake::kAccepted:
      break;
  }
  // No spool exists when no byte arrived, so the route gets an EmptyBody and always has a body
  // source to read.
  if (spool) {
    spool->rewind();
    request.body_source = std::move(spool);
  } else {
    request.body_source = std::make_shared<EmptyBody>();
  }
  return next(request);
}

}  // namespace ondara::sidecar
