#pragma once
// Serving the content of registered artifacts. A file is opened only when its row exists, its
// path lies inside the artifact folder, every folder on the way is opened by descriptor from "/"
// without following a link, the file is regular and its size is the row's. Every refusal and
// every file-system failure on the way is OndaraError "artifact_delivery_unavailable" (404).

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::artifact_delivery {

// Bytes per read while hashing, and the largest chunk of a streamed body.
inline constexpr std::size_t CONTENT_CHUNK_BYTES = 65536;

struct RegisteredArtifact {
  persistence::PersistedArtifactRecord record;
  UniqueFd file;  // read-only, at offset 0; owned by the caller
};

// The row of `artifact_id` and its file, opened safely and checked against the row's size.
// Database errors pass on unchanged.
RegisteredArtifact open_registered_artifact(const std::string& artifact_id);

// 200 with the whole content: "Content-Length", "Content-Disposition" (attachment, the file name
// percent-encoded from UTF-8), "X-Ondara-Content-SHA256" (hashed before the first byte is sent),
// "X-Content-Type-Options", "Content-Security-Policy", "Cache-Control", "Accept-Ranges" (none),
// and "Content-Type" (the row's media type, else "application/octet-stream"). The body streams
// from the open file in chunks of CONTENT_CHUNK_BYTES, exactly Content-Length bytes, and the
// file is closed when the serving ends however it ends; a file cut short while streaming ends
// the stream with std::system_error "Artifact was truncated during delivery". With `head`, or
// for an empty file, a plain response without body (the file already closed). Every call hashes
// the whole file; one that changes while it is hashed is unavailable.
http::Response artifact_delivery_response(const std::string& artifact_id, bool head = false);

// Lower-case hexadecimal SHA-256 of the file from its current offset to its end, read in
// pieces of CONTENT_CHUNK_BYTES. Read failures are std::system_error.
std::string sha256_of_file(const UniqueFd& file);

namespace detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The seven fixed delivery headers in their order.
HeaderList delivery_headers(std::size_t size, const std::filesystem::path& path,
                            const std::string& sha256);

// The artifact folder walk: `path` opened read-only, or OndaraError
// "artifact_delivery_unavailable".
UniqueFd _open_managed_file(const std::filesystem::path& path);

}  // namespace detail

}  // namespace ondara::sidecar::artifact_delivery
