/*
 * Takes the body of a transcription request into a staged file and returns that file with its
 * media type and, for a form, the file name and remaining fields. receive_transcription allocates
 * the file and chooses the path by the declared media type; both paths draw the body through
 * read_pieces, which enforces the byte limit. A raw body is written as it arrives, whereas a form
 * is first collected in memory. A failure on either path releases the staged file before the error
 * goes on.
 */
#include "ondara_sidecar/scribe_intake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "ondara_sidecar/body_caps.hpp"
#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/formatting.hpp"
#include "ondara_sidecar/unicode_text.hpp"
#include "ondara_sidecar/unique_fd.hpp"

namespace ondara::sidecar::scribe_intake {
namespace {

constexpr std::string_view kMultipart = "multipart/form-data";

OndaraError upload_error(std::string code, std::string message, int status_code) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status_code;
  return OndaraError(std::move(args));
}

OndaraError too_large() {
  return upload_error("request_body_too_large", "Media upload is too large.", 413);
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The staged file, opened for writing from its start.
class StagedFile {
 public:
  // Without O_CREAT the file must already exist, so allocation comes first. This object owns just
  // the descriptor; releasing the staged file stays with receive_transcription.
  explicit StagedFile(const scribe_stage::StagedMedia& media)
      : fd_(::open(media.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)) {
    if (!fd_) throw_errno("open " + media.path.string());
  }

  void write(std::string_view bytes) {
    // A write may take fewer bytes than offered: if 10 of 64 are taken, the next round offers the
    // other 54. An interrupted call is repeated with the same bytes.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw_errno("write staged media");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Called explicitly after the last write so that an error reported by the close fails the
  // upload.
  void close() {
    if (fd_.close() != 0) throw_errno("close staged media");
  }

 private:
  UniqueFd fd_;
};

using PieceSink = std::function<void(std::string_view)>;

// Hands every body byte to `sink` in pieces of at most CHUNK_SIZE, counting them against
// `limit` before each piece goes on. A failure of `sink` passes on once the body reader has
// stopped.
void read_pieces(http::Request& request, std::uint64_t limit, const PieceSink& sink) {
  std::uint64_t received = 0;
  std::exception_ptr failure;
  // Exceptions are kept here and turned into false, so none unwinds through the body reader that
  // calls this. With a limit of 10, two 6-byte pieces bring the count to 12 and the second never
  // reaches the sink; exactly 10 bytes pass.
  const http::BodySink cut = [&](const char* data, std::size_t size) {
    try {
      while (size > 0) {
        const std::size_t count = std::min(size, CHUNK_SIZE);
        received += count;
        if (received > limit) throw too_large();
        sink(std::string_view(data, count));
        data += count;
        size -= count;
      }
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  bool complete = true;
  if (request.body_source) {
    while (complete) {
      const auto piece = request.body_source->next_piece();
      if (!piece) break;
      complete = cut(piece->data(), piece->size());
    }
  } else if (request.raw_body) {
    complete = request.raw_body(cut);
  } else {
    complete = cut(request.preread_body.data(), request.preread_body.size());
  }
  // Must come before the completeness check: a failed sink also leaves `complete` false, and the
  // 413 error would otherwise be replaced by the general one.
  if (failure) std::rethrow_exception(failure);
  if (!complete) throw std::runtime_error("The request body ended before it was complete.");
}

// The text before the first ";", without surrounding white space.
std::string declared_media_type(const http::Request& request) {
  const std::string header = request.header("content-type").value_or("");
  return unicode_text::strip(std::string_view(header).substr(0, header.find(';')));
}

// Works on its own copy of the staged record, so the size counted here reaches the caller just
// through the returned upload.
UploadedTranscription receive_raw(http::Request& request, scribe_stage::StagedMedia staged,
                                  std::uint64_t limit, std::string media_type) {
  StagedFile file(staged);
  read_pieces(request, limit, [&](std::string_view piece) {
    file.write(piece);
    staged.size += static_cast<std::int64_t>(piece.size());
  });
  file.close();
  if (media_type.empty()) media_type = "application/octet-stream";
  return {std::move(staged), {}, std::move(media_type), std::nullopt};
}

// The form is read whole and parsed by the multipart reader of the transcription routes.
UploadedTranscription receive_multipart(http::Request& request, scribe_stage::StagedMedia staged,
                                        std::uint64_t limit) {
  std::string body;
  // The limit covers the entire form, boundaries and other fields included, not the media alone.
  read_pieces(request, limit, [&](std::string_view piece) { body.append(piece); });
  auto fields =
      formatting::_parse_transcription_multipart(request.header("content-type").value_or(""), body);
  // Swapping with an empty string gives the form's memory back before the media is written;
  // clear() could keep the capacity.
  std::string().swap(body);
  // Extracting removes the entry, so the fields returned at the end no longer hold the media, its
  // name or its type, and the media is moved, not copied.
  auto take = [&fields](const std::string& name) {
    auto node = fields.extract(name);
    return node ? std::optional<std::string>(std::move(node.mapped())) : std::nullopt;
  };
  // A form without a "file" part counts as empty media, which receive_transcription refuses with
  // status 400.
  const std::string media = take("file").value_or("");
  std::optional<std::string> filename = take("_file_name");
  std::string media_type = take("_file_content_type").value_or("text/plain");
  StagedFile file(staged);
  file.write(media);
  file.close();
  staged.size = static_cast<std::int64_t>(media.size());
  return {std::move(staged), std::move(fields), std::move(media_type), std::move(filename)};
}

}  // namespace

UploadedTranscription receive_transcription(http::Request& request,
                                            scribe_stage::ScribeStage& staging,
                                            std::optional<std::uint64_t> byte_limit) {
  scribe_stage::StagedMedia staged = staging.allocate();
  try {
    const std::string media_type = declared_media_type(request);
    // The argument of value_or is evaluated even when a limit is passed, so the table needs an
    // entry for this route in either case.
    const std::uint64_t limit =
        byte_limit.value_or(REQUEST_BODY_LIMITS.at("/v1/jobs/audio/transcriptions"));
    UploadedTranscription upload = media_type == kMultipart
                                       ? receive_multipart(request, staged, limit)
                                       : receive_raw(request, staged, limit, media_type);
    if (upload.source.size == 0) {
      throw upload_error("invalid_audio", "Media input must not be empty.", 400);
    }
    return upload;
  } catch (...) {
    // `staged` was passed on as a copy, so it is still intact here. After success nothing is
    // released, and the file is the caller's to deal with.
    staged.release();
    throw;
  }
}

}  // namespace ondara::sidecar::scribe_intake
