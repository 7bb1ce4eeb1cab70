/*
 * Turns media into staged or stored inputs for transcription jobs, along two paths that share the
 * token check and the media type check. An import stages the request body through
 * receive_transcription, hashes the staged file, saves it as an artifact and answers with a JSON
 * description. A reference opens an artifact already registered, copies it into a fresh staged
 * file and hands that to the caller, comparing the source's identity before and after the copy. On
 * both paths a failure releases the staged file before the exception goes on, so a step added
 * after staging has to stay inside the try blocks.
 */
#include "ondara_sidecar/transcription/artifact_intake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifact_delivery.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::artifact_intake {
namespace {

using scribe_intake::CHUNK_SIZE;
using scribe_intake::UploadedTranscription;

constexpr const char* kImportPath = "/v1/artifacts/import";
constexpr const char* kTranscriptionPath = "/v1/jobs/audio/transcriptions";

OndaraError reference_too_large() {
  return make_ondara_error("request_body_too_large", "Referenced media is too large.", 413);
}

// An import passes its normalised request header, a reference the stored type as it stands, so a
// stored type gets no trimming or lower-casing before the check.
void _check_media_type(const std::string& media_type) {
  if (!media_intake::is_supported_transcription_input_media_type(media_type)) {
    throw make_ondara_error("unsupported_media_type",
                            "Declare a supported audio or video Content-Type.", 415);
  }
}

// The Content-Type before its first ";", trimmed and lower-cased; empty when it is missing.
std::string normalised_media_type(const http::Request& request) {
  return media_intake::_normalized_content_type(request.header("content-type"));
}

nlohmann::ordered_json import_result(const artifacts::Artifact& artifact,
                                     const std::string& sha256) {
  // An ordered_json keeps the members in the order written here, and an artifact without a
  // duration answers null instead of losing the member.
  return {
      {"id", artifact.id},
      {"object", "artifact"},
      {"media_type", artifact.media_type},
      {"size", artifact.size_bytes},
      {"duration", artifact.duration_seconds ? nlohmann::ordered_json(*artifact.duration_seconds)
                                             : nlohmann::ordered_json(nullptr)},
      {"created_at", artifact.created_at},
      {"sha256", sha256},
      {"content_path", "/v1/artifacts/" + artifact.id + "/content"},
  };
}

UniqueFd open_for_reading(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw_errno("open " + path.string());
  return file;
}

// Hashes the staged upload, then stores a copy as a registered artifact (appended to
// `published` as soon as it exists).
nlohmann::ordered_json publish(const UploadedTranscription& upload, const std::string& media_type,
                               std::vector<artifacts::Artifact>& published) {
  // The hash comes first, so a staged file that cannot be read fails before anything is published.
  const std::string sha256 =
      artifact_delivery::sha256_of_file(open_for_reading(upload.source.path));
  artifacts::FileSaveOptions options;
  options.media_type = media_type;
  options.extension = media_intake::source_extension_for_media_input(media_type);
  // Listing the artifact before the answer is built lets undo_import find it if import_result
  // throws.
  published.push_back(artifacts::save_artifact_from_file(upload.source.path, options));
  return import_result(published.back(), sha256);
}

// Deletes what a failed import published (unless something retains it), then releases the
// staged upload, also when the deletion fails.
void undo_import(const UploadedTranscription& upload,
                 const std::vector<artifacts::Artifact>& published) {
  // With nothing published the loop has no work and only the release is left. A failed deletion is
  // thrown from here and takes the place of the failure that import_media was handling.
  try {
    for (const auto& artifact : published) {
      artifact_cleanup::delete_artifact_candidates(persistence::get_default_state_store(),
                                                   {artifact.id}, {artifact.path.string()});
    }
  } catch (...) {
    upload.source.release();
    throw;
  }
  upload.source.release();
}

// True once the whole body has gone by without a byte.
bool body_is_empty(http::Request& request) {
  // Reading stops at the first byte, so a true answer means the body has been consumed. Empty
  // pieces do not count: the pieces "", "" and "x" give false at the third.
  if (request.body_source) {
    while (const auto piece = request.body_source->next_piece()) {
      if (!piece->empty()) return false;
    }
    return true;
  }
  if (!request.raw_body) return request.preread_body.empty();
  // Stays true if the callback is never called. The callback returns false at the first chunk that
  // holds a byte, which asks raw_body to stop.
  bool empty = true;
  request.raw_body([&empty](const char*, std::size_t size) {
    empty = size == 0;
    return empty;
  });
  return empty;
}

using FileIdentity = std::tuple<off_t, time_t, long, time_t, long>;

// A rewrite that keeps the size still moves the modification time, and setting that time back by
// hand moves the change time.
FileIdentity identity_of(const UniqueFd& file) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw_errno("fstat");
  return {status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

// Copies `source` from its current offset into the staged file, counting against `limit`.
void copy_into(const UniqueFd& source, scribe_stage::StagedMedia& staged, std::uint64_t limit) {
  scribe_intake::detail::StagingFile target(staged.path);
  std::array<char, CHUNK_SIZE> buffer{};
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_errno("read referenced media");
    if (got == 0) break;
    staged.size += got;
    // Counts the bytes really read, because the file may have grown past the size in its row. The
    // chunk that crosses the limit is not written.
    if (static_cast<std::uint64_t>(staged.size) > limit) throw reference_too_large();
    target.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (detail::_after_reference_chunk) detail::_after_reference_chunk(staged.size);
  }
  // Writes out the block that write() still holds back and reports a late write error; without it
  // the file could be shorter than staged.size.
  target.close();
}

}  // namespace

void require_input_token(const http::Request& request) {
  if (!local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER))) {
    throw make_ondara_error("local_key_required",
                            "Managed input access requires the local loopback token.", 403);
  }
}

nlohmann::ordered_json import_media(http::Request& request, scribe_stage::ScribeStage& staging) {
  require_input_token(request);
  const std::string media_type = normalised_media_type(request);
  _check_media_type(media_type);
  UploadedTranscription upload =
      scribe_intake::receive_transcription(request, staging, REQUEST_BODY_LIMITS.at(kImportPath));
  std::vector<artifacts::Artifact> published;
  nlohmann::ordered_json result;
  try {
    result = publish(upload, media_type, published);
  } catch (...) {
    undo_import(upload, published);
    throw;
  }
  // Reached only once the answer is complete; from here the artifact's own copy is the one that
  // counts.
  upload.source.release();
  return result;
}

UploadedTranscription receive_artifact_reference(http::Request& request,
                                                 scribe_stage::ScribeStage& staging,
                                                 const std::string& artifact_id) {
  require_input_token(request);
  // Deciding this means reading the body, so the token check comes first and a caller without the
  // token gets no reading done.
  if (!body_is_empty(request)) {
    throw make_ondara_error("ambiguous_media_input",
                            "Use either uploaded bytes or source_artifact_id, not both.");
  }
  return detail::_snapshot_reference(staging, artifact_id);
}

namespace detail {

UploadedTranscription _snapshot_reference(scribe_stage::ScribeStage& staging,
                                          const std::string& artifact_id) {
  // There is no token check here: receive_artifact_reference has made it, and another caller must
  // do the same. Type and stored size are checked before a stage is allocated, so these refusals
  // have nothing to release.
  auto [record, source] = artifact_delivery::open_registered_artifact(artifact_id);
  _check_media_type(record.media_type);
  const std::uint64_t limit = REQUEST_BODY_LIMITS.at(kTranscriptionPath);
  // A stored size equal to the limit passes; a negative one gets the same refusal as one that is
  // too large.
  if (record.size_bytes < 0 || static_cast<std::uint64_t>(record.size_bytes) > limit) {
    throw reference_too_large();
  }
  scribe_stage::StagedMedia staged = staging.allocate();
  try {
    const FileIdentity before = identity_of(source);
    copy_into(source, staged, limit);
    const FileIdentity after = identity_of(source);
    // A short or long copy, an empty one and a changed file share one error. A row of 500 bytes
    // whose file yields 480 is refused even if the file stood still meanwhile.
    if (staged.size != record.size_bytes || staged.size == 0 || before != after) {
      throw make_ondara_error("artifact_delivery_unavailable", "Referenced media changed.", 404);
    }
    return {std::move(staged), {}, record.media_type, std::nullopt};
  } catch (...) {
    staged.release();
    throw;
  }
}

}  // namespace detail

}  // namespace ondara::sidecar::artifact_intake
