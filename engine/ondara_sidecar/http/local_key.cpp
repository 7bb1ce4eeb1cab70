/*
 * Keeps one token in a file and checks presented values against it. Both reading entry points
 * first try the cached token under a shared lock; when the path watch reports a change or nothing
 * is cached, they fall back to a load that resolves the path, takes the cache's exclusive lock and
 * then a file lock, and reads or creates the token. The shared lock must be released before that
 * load, since it locks the same mutex exclusively. Threads meet at the cache, processes at the
 * lock file.
 */
#include "ondara_sidecar/http/local_key.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/path_watch.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::local_key {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTokenFileName = ".api-token";
constexpr const char* kLockFileName = ".api-token.lock";
constexpr const char* kTempPrefix = ".api-token-";
// Counted before encoding: 32 random bytes become 64 hexadecimal characters, the least
// read_existing_token accepts.
constexpr std::size_t kTokenBytes = 32;
constexpr mode_t kFileMode = 0600;

// The token, the resolved path it was read from, and the written path that resolved to it. While
// the watch of the written path sees no change, it resolves as it did.
struct KeyCache {
  std::shared_mutex mutex;
  std::optional<std::string> token;
  std::optional<fs::path> path;
  std::string written_path;
  // Null when the watch could not be used; the cached token is then reached only through
  // load_local_key.
  std::unique_ptr<path_watch::PathWatch> watch;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

// Reads errno itself, so it has to be called before anything else can change that value.
[[noreturn]] void throw_fs_error(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Hexadecimal digit pairs in either case, with ASCII white space allowed between pairs.
bool decodes_as_hex_pairs(std::string_view text) {
  // "ab cd" passes, but "a bcd" fails because the space splits the pair that starts at 'a'. Empty
  // text passes too, so the caller checks the length.
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || !is_hex_digit(c) || !is_hex_digit(text[i + 1])) return false;
    i += 2;
  }
  return true;
}

std::optional<std::string> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// An unreadable file, too short a text and non-hexadecimal content all look the same to the
// caller, which then writes a new token over the file.
std::optional<std::string> read_existing_token(const fs::path& path) {
  const auto contents = read_file(path);
  if (!contents || !is_ascii(*contents)) return std::nullopt;
  const std::string_view token = support::trim_ascii(*contents, support::kAsciiSpaceAndSeparators);
  if (token.size() < kTokenBytes * 2 || !decodes_as_hex_pairs(token)) return std::nullopt;
  return std::string(token);
}

void write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_fs_error("cannot write the token file", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Removes the temporary file unless it was renamed away.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() { ::unlink(path_.c_str()); }

 private:
  fs::path path_;
};

std::string write_new_token(const fs::path& path) {
  const std::string token = ids::random_hex(kTokenBytes);
  // The temporary file sits in the target's own folder because rename replaces a file atomically
  // only within one file system.
  std::string name_template = (path.parent_path() / kTempPrefix).string() + "XXXXXX";
  // mkostemp writes the chosen name into its argument, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) throw_fs_error("cannot create a temporary token file", name_template);
  const fs::path temp_path(name.data());
  TempFileGuard guard(temp_path);
  write_all(fd.get(), token, temp_path);
  // Synced before the rename, so that a crash does not leave the final name on a file whose data
  // never reached the disk.
  if (::fsync(fd.get()) != 0) throw_fs_error("cannot sync the token file", temp_path);
  if (fd.close() != 0) throw_fs_error("cannot close the token file", temp_path);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    throw_fs_error("cannot replace the token file", path);
  }
  return token;
}

// The exclusive file lock on ".api-token.lock", held while this object lives.
UniqueFd lock_token_folder(const fs::path& folder) {
  const fs::path lock_path = folder / kLockFileName;
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  if (!fd) throw_fs_error("cannot open the token lock file", lock_path);
  // Blocks until other holders let go; a signal only restarts the wait.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw_fs_error("cannot lock the token lock file", lock_path);
  }
  return fd;
}

}  // namespace

fs::path token_file_path() { return paths::state_root() / kTokenFileName; }

namespace {

// Calls `use` with the cached token while the written path still resolves to where it was read.
template <typename Use>
bool with_cached_token(const fs::path& written, Use&& use) {
  KeyCache& cache = key_cache();
  std::shared_lock guard(cache.mutex);
  if (!cache.token || cache.written_path != written.native() || !cache.watch ||
      !cache.watch->unchanged()) {
    return false;
  }
  // Runs under the shared lock, so `use` must not call anything that locks the cache again.
  use(*cache.token);
  return true;
}

std::string load_local_key(const fs::path& written) {
  KeyCache& cache = key_cache();
  // Watched before it is resolved, so a change after the resolution is seen by the watch.
  auto watch = std::make_unique<path_watch::PathWatch>();
  watch->add(written);
  // Resolved before the lock: concurrent requests do not queue behind each other's look-ups.
  const fs::path path = fs::weakly_canonical(fs::absolute(written));
  std::unique_lock guard(cache.mutex);
  // The cached token outlives a change the watch saw as long as the path resolves the same; only
  // the watch is renewed. This also serves a thread that waited here while another loaded the
  // token.
  if (cache.token && cache.path == path) {
    cache.written_path = written.native();
    cache.watch = watch->usable() ? std::move(watch) : nullptr;
    return *cache.token;
  }

  fs::create_directories(path.parent_path());
  const UniqueFd file_lock = lock_token_folder(path.parent_path());
  // Read only once the file lock is held: a second process that waited finds the first one's token
  // and does not replace it.
  std::optional<std::string> token = read_existing_token(path);
  if (!token) {
    token = write_new_token(path);
    log::get()->info("local_key.created path={}", path.string());
  }
  if (::chmod(path.c_str(), kFileMode) != 0) throw_fs_error("cannot set mode", path);
  cache.token = token;
  cache.path = path;
  cache.written_path = written.native();
  cache.watch = watch->usable() ? std::move(watch) : nullptr;
  return *token;
}

bool same_token(std::string_view candidate, const std::string& expected) {
  // CRYPTO_memcmp needs equal lengths; its running time does not depend on where the bytes differ.
  // Letter case counts, so "AB" does not match "ab".
  if (!is_ascii(candidate) || candidate.size() != expected.size()) return false;
  return CRYPTO_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

std::string ensure_local_key() {
  const fs::path written = token_file_path();
  std::string token;
  if (with_cached_token(written, [&](const std::string& kept) { token = kept; })) return token;
  return load_local_key(written);
}

bool local_key_matches(const std::optional<std::string>& presented) {
  if (!presented || presented->empty()) return false;
  // The header value is Latin-1: NEL (0x85) and NBSP (0xA0) bytes are white space too.
  const std::string_view candidate = support::trim_ascii(*presented, support::kHeaderSpace);
  const fs::path written = token_file_path();
  bool matches = false;
  if (with_cached_token(written,
                        [&](const std::string& kept) { matches = same_token(candidate, kept); })) {
    // Reaching this means a cached token was compared, not that it matched.
    return matches;
  }
  return same_token(candidate, load_local_key(written));
}

void reset_local_key_cache() {
  KeyCache& cache = key_cache();
  std::unique_lock guard(cache.mutex);
  cache.token.reset();
  cache.path.reset();
  cache.written_path.clear();
  cache.watch.reset();
}

}  // namespace ondara::sidecar::local_key
