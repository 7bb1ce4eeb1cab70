/*
 * Serves a registered artifact as an HTTP download. The record is looked up by id, its file is
 * opened below the artifact root without following links, and its size, hash and body are all
 * taken from that one descriptor, so replacing the file at its path midway does not change what is
 * sent. The descriptor's ownership passes from the opened artifact to the chunk source, which
 * closes it when serving ends. System errors met before the response is returned become the 404
 * "unavailable" error, while later read errors surface in the stream.
 */
#include "ondara_sidecar/artifacts/artifact_delivery.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/file_identity.hpp"
#include "ondara_sidecar/support/stream.hpp"

namespace ondara::sidecar::artifact_delivery {
namespace {

namespace fs = std::filesystem;
using file_identity::FileIdentity;

// Search-only where the platform has it; every folder on a walk refuses a link.
#ifdef O_SEARCH
constexpr int kDirectoryMode = O_SEARCH;
#else
// Opening this way needs read permission on each folder, not just search permission.
constexpr int kDirectoryMode = O_RDONLY | O_DIRECTORY;
#endif
constexpr int DIRECTORY_FLAGS = kDirectoryMode | O_NOFOLLOW | O_CLOEXEC;
// A FIFO or a device opens at once and is refused by the regular-file test afterwards.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

using Components = std::vector<std::string>;

// An unknown id, a size mismatch, a refused link and a failed read all give this same error, so
// the response does not tell them apart.
OndaraError _unavailable() {
  OndaraErrorArgs args;
  args.code = "artifact_delivery_unavailable";
  args.message = "Registered artifact content is unavailable.";
  args.status_code = 404;
  args.suggestion = "Refresh the artifact or regenerate it and try again.";
  return OndaraError(std::move(args));
}

// Raised from inside a handler: the error in flight becomes the cause.
[[noreturn]] void throw_unavailable_with_cause() { std::throw_with_nested(_unavailable()); }

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The path's names below "/", without empty and "." components (as a lexical path compares).
Components components(const fs::path& path) {
  // "/a/./b/" becomes {"a", "b"}: the "." is dropped, and so is the empty last part left by the
  // trailing slash.
  Components names;
  for (const fs::path& part : path.relative_path()) {
    const std::string name = part.string();
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

// The prefix comparison is purely lexical, so "/root/../etc" would pass as lying below "/root"
// unless ".." is refused first.
bool has_parent_reference(const Components& names) {
  return std::find(names.begin(), names.end(), "..") != names.end();
}

// `path` below `base`, compared name by name; absent when it does not lie there.
std::optional<Components> relative_to(const Components& path, const Components& base) {
  // The size test must come first, as std::equal reads as many names from `path` as `base` has.
  // Comparing whole names keeps "/data/art2" from counting as below "/data/art".
  if (path.size() < base.size() || !std::equal(base.begin(), base.end(), path.begin())) {
    return std::nullopt;
  }
  return Components(path.begin() + static_cast<std::ptrdiff_t>(base.size()), path.end());
}

UniqueFd open_below(const UniqueFd& folder, const std::string& name, int flags) {
  UniqueFd opened(::openat(folder.get(), name.c_str(), flags));
  if (!opened) throw_errno("open " + name);
  return opened;
}

// The folder opened one name at a time from "/", never following a link.
UniqueFd _open_directory(const Components& names) {
  UniqueFd held(::open("/", DIRECTORY_FLAGS));
  if (!held) throw_errno("open /");
  // O_NOFOLLOW guards just the last name of an open, so opening one name at a time extends it to
  // the whole path.
  for (const std::string& name : names) held = open_below(held, name, DIRECTORY_FLAGS);
  return held;
}

struct DigestContext {
  DigestContext() : context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    // This throws a plain runtime_error, which the std::system_error handlers here do not catch,
    // so a missing digest is not reported as a missing artifact.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is unavailable");
    }
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context;
};

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

FileIdentity identity_of(const UniqueFd& file) {
  const FileIdentity identity = file_identity::of_descriptor(file.get());
  if (!identity.present) throw_errno("fstat");
  return identity;
}

// The whole file hashed from its start, then rewound; a file that changes while it is hashed is
// unavailable.
std::string content_digest(const UniqueFd& file, const FileIdentity& before) {
  std::string sha256 = sha256_of_file(file);
  if (before != identity_of(file)) throw _unavailable();
  // The chunk source reads from the current offset; without the rewind its first read would meet
  // the end of the file and fail as truncated.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) throw_errno("lseek");
  return sha256;
}

std::string percent_encoded(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : bytes) {
    // A plain char may be signed, and a negative value would index outside the digit table.
    // Encoding works on bytes, so a space becomes %20 and the two UTF-8 bytes of "é" become
    // %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0x0f];
    }
  }
  return encoded;
}

// Exactly `length` bytes of the open file, in chunks of at most CONTENT_CHUNK_BYTES read into
// one buffer (a chunk is valid until the next). Bytes past `length` are never read; a file that
// ends sooner fails the stream.
class ContentChunks final : public support::StreamSource<std::string_view> {
 public:
  ContentChunks(UniqueFd source, std::uint64_t length)
      : source_(std::move(source)),
        remaining_(length),
        buffer_(std::min<std::uint64_t>(CONTENT_CHUNK_BYTES, length), '\0') {}

  std::optional<std::string_view> next() override {
    if (remaining_ == 0) return std::nullopt;
    const std::size_t wanted = std::min<std::uint64_t>(buffer_.size(), remaining_);
    ssize_t got = -1;
    do {
      got = ::read(source_.get(), buffer_.data(), wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw_errno("read");
    // Content-Length was set from the full size, so ending quietly here would pass off a short
    // body as complete.
    if (got == 0) {
      throw std::system_error(EIO, std::generic_category(),
                              "Artifact was truncated during delivery");
    }
    // Subtracts what was read, not what was wanted: a short read gives a smaller chunk and the
    // rest is asked for next time.
    remaining_ -= static_cast<std::uint64_t>(got);
    return std::string_view(buffer_.data(), static_cast<std::size_t>(got));
  }

  void close() override { source_.reset(); }

 private:
  UniqueFd source_;
  std::uint64_t remaining_;
  std::string buffer_;
};

http::Response plain_response(const detail::HeaderList& headers, const std::string& media_type) {
  http::Response response;
  response.status = 200;
  for (const auto& [name, value] : headers) response.headers.emplace(name, value);
  response.set_header("Content-Type", media_type);
  return response;
}

// The response owns `source` from here on and closes it when its serving ends.
http::Response streamed_response(UniqueFd source, std::uint64_t length,
                                 const detail::HeaderList& headers, const std::string& media_type) {
  http::Response response = plain_response(headers, media_type);
  // Shared by both callbacks below, so the open file lives as long as either of them needs it.
  auto chunks = std::make_shared<support::Stream<std::string_view>>(
      std::make_unique<ContentChunks>(std::move(source), length));
  response.stream = [chunks](http::StreamSink& sink) {
    // False both when the content has run out and when the sink's write returns false. The chunk
    // is written before the next call reuses its buffer.
    const auto chunk = chunks->next();
    return chunk && sink.write(*chunk);
  };
  response.on_stream_end = [chunks] { chunks->close(); };
  return response;
}

http::Response deliver(RegisteredArtifact opened, bool head) {
  const FileIdentity before = identity_of(opened.file);
  const std::string sha256 = content_digest(opened.file, before);
  // The length comes from the open file that was hashed, so the header, the digest and the
  // streamed bytes describe the same content.
  const auto size = static_cast<std::size_t>(before.size);
  const detail::HeaderList headers = detail::delivery_headers(size, opened.record.path, sha256);
  const std::string media_type =
      opened.record.media_type.empty() ? "application/octet-stream" : opened.record.media_type;
  // An empty body needs no stream; the file closes as `opened` goes.
  if (head || size == 0) return plain_response(headers, media_type);
  return streamed_response(std::move(opened.file), size, headers, media_type);
}

}  // namespace

// Reads from the current offset to the end and leaves the offset there, so the caller must start
// at the beginning and rewind before reading again.
std::string sha256_of_file(const UniqueFd& file) {
  DigestContext digest;
  std::array<char, CONTENT_CHUNK_BYTES> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_errno("read");
    if (got == 0) break;
    EVP_DigestUpdate(digest.context.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.context.get(), value.data(), &length);
  // `length` is 32 for SHA-256, which gives 64 hex digits; the rest of the larger buffer is
  // ignored.
  return to_hex(value.data(), length);
}

RegisteredArtifact open_registered_artifact(const std::string& artifact_id) {
  auto record = persistence::get_default_state_store().get_artifact(artifact_id);
  if (!record) throw _unavailable();
  UniqueFd file = detail::_open_managed_file(record->path);
  struct stat status {};
  // A file whose size differs from its record is refused before any hashing: 998 bytes on disk
  // against 1000 recorded is unavailable.
  if (::fstat(file.get(), &status) != 0 || status.st_size != record->size_bytes) {
    throw _unavailable();
  }
  return {std::move(*record), std::move(file)};
}

http::Response artifact_delivery_response(const std::string& artifact_id, bool head) {
  RegisteredArtifact opened = open_registered_artifact(artifact_id);
  // Covers the hashing and header work; chunks are read after this function has returned, beyond
  // the reach of this handler.
  try {
    return deliver(std::move(opened), head);
  } catch (const std::system_error&) {
    throw_unavailable_with_cause();
  }
}

namespace detail {

UniqueFd _open_managed_file(const std::filesystem::path& path) {
  const Components names = components(path);
  const fs::path root = fs::absolute(artifacts::artifact_root());
  if (!path.is_absolute() || has_parent_reference(names)) throw _unavailable();
  try {
    // The system calls take C strings, so a NUL would cut the name short and open a different file
    // from the one checked.
    if (path.native().find('\0') != std::string::npos) throw _unavailable();
    const Components root_names = components(root);
    // Records may spell the root either way. If /var/data links to /srv/data, both
    // "/var/data/a.wav" and "/srv/data/a.wav" reduce to {"a.wav"}. A root that does not exist
    // throws a filesystem_error, which is a system_error and so ends as unavailable.
    const Components canonical_names = components(fs::canonical(root));
    auto relative = relative_to(names, root_names);
    if (!relative) relative = relative_to(names, canonical_names);
    // An empty remainder means the path is the root itself; it names no file, and back() below
    // needs at least one name.
    if (!relative || relative->empty()) throw _unavailable();
    // The walk starts from the canonical names whichever spelling matched, since it refuses links
    // and the configured root may contain one.
    UniqueFd held = _open_directory(canonical_names);
    // Stops before the last name: {"audio", "a.wav"} opens "audio" as a folder and leaves "a.wav"
    // to the file open below.
    for (std::size_t i = 0; i + 1 < relative->size(); ++i) {
      held = open_below(held, (*relative)[i], DIRECTORY_FLAGS);
    }
    UniqueFd file = open_below(held, relative->back(), kFileFlags);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw_errno("fstat");
    if (!S_ISREG(status.st_mode)) throw _unavailable();
    return file;
  } catch (const std::system_error&) {
    throw_unavailable_with_cause();
  }
}

HeaderList delivery_headers(std::size_t size, const std::filesystem::path& path,
                            const std::string& sha256) {
  // Only the last name reaches the client, not the folders above it: "/root/my song.wav" is
  // offered as my%20song.wav.
  const Components names = components(path);
  const std::string file_name = names.empty() ? std::string() : names.back();
  // Listed in their documented order; the response's header map (case-insensitive, sorted by
  // name) sends them in name order, which no client may rely on either way.
  return {
      {"Content-Length", std::to_string(size)},
      {"Content-Disposition", "attachment; filename*=UTF-8''" + percent_encoded(file_name)},
      {"X-Ondara-Content-SHA256", sha256},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'none'; sandbox"},
      {"Cache-Control", "no-store"},
      {"Accept-Ranges", "none"},
  };
}

}  // namespace detail

}  // namespace ondara::sidecar::artifact_delivery
