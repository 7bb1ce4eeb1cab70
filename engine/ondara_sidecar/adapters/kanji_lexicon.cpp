/*
 * Settles which folder holds the Japanese dictionary and hands it to the runtime's reader. The
 * folder is an override from the environment, an expansion of the package's ZIP archive in the
 * cache, or the package's own "dicdir". Expansion checks the manifest, takes a file lock, and
 * reuses the cached folder named after the archive digest when its members still match. Otherwise
 * it unpacks into a temporary folder, checks each member and renames the result into place. A
 * process-wide set remembers verified folders, so later calls compare sizes but skip the hashing.
 */
#include "ondara_sidecar/adapters/kanji_lexicon.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Checked twice: as manifest keys before an expansion, and as regular files in whichever folder is
// finally chosen, an override included.
constexpr std::array<const char*, 6> REQUIRED = {"sys.dic", "matrix.bin", "char.bin",
                                                 "unk.dic", "dicrc",      "mecabrc"};
constexpr std::size_t kBlock = 1 << 20;

// Counts hashing attempts by _digest across threads and is read through digests_computed.
std::atomic<std::int64_t> digests{0};

// Folders whose every member digest was compared in this process; touched with the file lock
// held (the mutex guards the set itself across threads).
std::mutex verified_mutex;
std::set<std::string> VERIFIED;
bool is_verified(const fs::path& path) {
  const std::lock_guard guard(verified_mutex);
  return VERIFIED.count(path.string()) > 0;
}
void set_verified(const fs::path& path, bool on) {
  const std::lock_guard guard(verified_mutex);
  if (on) {
    VERIFIED.insert(path.string());
  } else {
    VERIFIED.erase(path.string());
  }
}

// A damaged archive, as the ZIP reader reports it.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char* message) { throw LexiconValidationError(message); }

// Takes the error code from errno at the moment of the call, so nothing that may change errno
// belongs between the failing call and this one.
[[noreturn]] void system_failure(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) system_failure("cannot read", path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Follows symbolic links. A missing path or a failed lookup counts as false instead of throwing.
bool is_regular(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Looks at whole path components: "../a" and "a/../b" are refused, while "a..b" passes. Absolute
// names are refused because joining one to the staging folder with "/" would drop the staging
// folder from the path.
bool unsafe_member(const std::string& key) {
  const fs::path path(key);
  if (path.is_absolute()) return true;
  for (const fs::path& part : path) {
    if (part == "..") return true;
  }
  return false;
}

// A manifest value of the wrong type is no refusal of the dictionary: it fails as the JSON
// reader's own type errors do and passes the preparation unchanged.
const ordered_json& object_value(const ordered_json& value) {
  if (!value.is_object()) {
    throw ordered_json::type_error::create(
        302, std::string("type must be object, but is ") + value.type_name(), &value);
  }
  return value;
}

// Steps before anything touches the disk: the manifest's shape, its members and its digest.
std::string checked_digest(const ordered_json& manifest) {
  // Testing for the key first turns a missing "format" into a validation error, where at() alone
  // would raise the JSON reader's out_of_range.
  if (!object_value(manifest).contains("format") || manifest.at("format") != 1) {
    fail("Invalid dictionary manifest");
  }
  const ordered_json& files = object_value(manifest.at("files"));
  for (const char* name : REQUIRED) {
    if (!files.contains(name)) fail("Invalid dictionary manifest");
  }
  for (const auto& [key, record] : files.items()) {
    if (unsafe_member(key) || record.at("size").get<std::int64_t>() < 0) {
      fail("Invalid dictionary member");
    }
  }
  const std::string digest = manifest.at("archive_sha256").get<std::string>();
  // The digest becomes a folder name in the cache, so exactly 64 lowercase hex digits are
  // required; that also rules out separators and dots. Uppercase digits are refused, not
  // converted.
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
    fail("Invalid dictionary digest");
  }
  return digest;
}

// An exclusive flock(2) on a descriptor of its own, so threads of one process exclude each
// other too; released when the descriptor closes.
UniqueFd lock_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) system_failure("cannot open the dictionary lock", path);
  // Blocks until the current holder lets go. A signal may interrupt the wait, in which case it
  // starts again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) system_failure("cannot lock the dictionary cache", path);
  }
  return fd;
}

// A ".expand-XXXXXX" folder in the cache, removed with its content when the owner goes.
class ExpandFolder {
 public:
  // The folder is made inside the cache root so that the later rename stays within one file
  // system. mkdtemp writes the final name over the X characters, hence the mutable string.
  explicit ExpandFolder(const fs::path& root) {
    std::string name = (root / ".expand-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) system_failure("cannot create", name);
    path_ = name;
  }
  // Errors are ignored because a destructor must not throw. After a successful expansion the
  // "dicdir" child has already been renamed away, and just the empty parent is left to remove.
  ~ExpandFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ExpandFolder(const ExpandFolder&) = delete;
  ExpandFolder& operator=(const ExpandFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

Archive open_archive(const fs::path& path) {
  int error = 0;
  // Without ZIP_CHECKCONS: a name given twice is the member check's refusal, not the open's.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    // Copied into a string before zip_error_fini releases the details that the text may belong to.
    const std::string text = zip_error_strerror(&details);
    zip_error_fini(&details);
    throw ArchiveError("damaged dictionary archive: " + text);
  }
  // zip_discard closes the archive without writing anything back, which suits a read-only use.
  return Archive(archive, zip_discard);
}

// Streams entry `index` into `out`, at most `size` bytes; more is a length failure.
void extract(zip_t* archive, zip_uint64_t index, const fs::path& out, std::int64_t size) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(archive, index, 0),
                                                          zip_fclose);
  if (!entry)
    throw ArchiveError(std::string("damaged dictionary archive: ") + zip_strerror(archive));
  UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) system_failure("cannot write", out);
  std::vector<char> block(kBlock);
  std::int64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
    if (got < 0) throw ArchiveError("damaged dictionary archive member");
    if (got == 0) break;
    written += got;
    // Tested before the block is written, so the file never grows past the manifest's size. For a
    // size of 1500000, a full first block of 1048576 leaves room for 451424 more bytes.
    if (written > size) fail("Invalid dictionary member length");
    // write may accept fewer bytes than asked, so the loop goes on from the first byte not yet
    // written.
    for (zip_int64_t at = 0; at < got;) {
      const ssize_t put = ::write(fd.get(), block.data() + at, static_cast<std::size_t>(got - at));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) system_failure("cannot write", out);
      at += put;
    }
  }
  // Longer entries were refused inside the loop, so a mismatch here means the entry ended early.
  if (written != size) fail("Invalid dictionary member length");
  // The content is flushed before the completion marker is written, so the marker does not vouch
  // for data still waiting in memory.
  if (::fsync(fd.get()) != 0) system_failure("cannot flush", out);
}

// Requires an existing staging folder and a manifest that checked_digest has accepted. All names
// are compared before the first member is written. On a failure the files written so far stay in
// staging, and the owner of the temporary folder removes them.
void unpack(const fs::path& archive_path, const ordered_json& files, const fs::path& staging) {
  Archive archive = open_archive(archive_path);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::set<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) throw ArchiveError("damaged dictionary archive");
    names.insert(name);
  }
  std::set<std::string> keys;
  for (const auto& [key, record] : files.items()) keys.insert(key);
  // The set hides duplicates, so the entry count is compared as well: an archive holding "a" twice
  // against a manifest with one "a" gives equal sets but 2 entries against 1.
  if (names != keys || static_cast<std::size_t>(count) != files.size()) {
    fail("Unexpected dictionary members");
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) {
      throw ArchiveError("damaged dictionary archive");
    }
    const std::string name = stat.name;
    const ordered_json& record = files.at(name);
    const auto size = record.at("size").get<std::int64_t>();
    // This is the size the archive declares; extract counts the bytes that really come out. A name
    // ending in "/" is a folder entry and is refused, since members are files.
    if (static_cast<std::int64_t>(stat.size) != size || (!name.empty() && name.back() == '/')) {
      fail("Invalid dictionary member length");
    }
    const fs::path out = staging / name;
    fs::create_directories(out.parent_path());
    extract(archive.get(), index, out, size);
    // Hashes the file read back from staging, so the comparison covers what was written and not
    // just what was decompressed.
    if (detail::_digest(out) != record.at("sha256").get<std::string>()) {
      fail("Dictionary member failed integrity validation");
    }
  }
}

void write_marker(const fs::path& file, const std::string& digest) {
  // O_EXCL makes this fail if the archive itself brought a member called ".complete", so the
  // marker is always this function's own file.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd ||
      ::write(fd.get(), digest.data(), digest.size()) != static_cast<ssize_t>(digest.size()) ||
      ::fsync(fd.get()) != 0) {
    system_failure("cannot write the completion marker", file);
  }
}

OndaraError unavailable(std::exception_ptr cause) {
  return speech_engine_error("kanji_lexicon_unavailable",
                             "The local Japanese pronunciation dictionary could not be prepared.",
                             "dependency_error", 503, false,
                             "Restore the bundled app or check the Japanese dictionary data path.",
                             std::move(cause));
}

// The package must be found even when an override is set. An override of nothing but white space
// counts as unset. An override folder is neither hashed nor compared with a manifest; it just has
// to hold the required files.
fs::path choose_folder() {
  const std::optional<fs::path> package =
      runtime_features::module_search_path().locate_module("unidic_lite");
  if (!package) throw model_runtime::ImportError("No module named 'unidic_lite'");
  const std::string override_dir =
      unicode_text::strip(paths::env("ONDARA_KANJI_LEXICON_DIR").value_or(""));
  fs::path folder;
  if (!override_dir.empty()) {
    folder = paths::expand_user(override_dir);
  } else if (is_regular(*package / "ondara-dictionary.zip")) {
    folder = detail::_expand(*package);
  } else {
    folder = *package / "dicdir";
  }
  for (const char* name : REQUIRED) {
    if (!is_regular(folder / name)) fail("Japanese dictionary is incomplete");
  }
  return folder;
}

}  // namespace

// The listed exceptions become one "kanji_lexicon_unavailable" error that carries the original as
// its cause. Others, such as a JSON type error from the manifest, pass through unchanged. The
// runtime's dictionary is set only after a folder was chosen, so a failure leaves the previous
// setting alone.
fs::path prepare_kanji_lexicon() {
  fs::path folder;
  try {
    folder = choose_folder();
  } catch (const model_runtime::ImportError&) {
    throw unavailable(std::current_exception());
  } catch (const fs::filesystem_error&) {
    throw unavailable(std::current_exception());
  } catch (const LexiconValidationError&) {
    throw unavailable(std::current_exception());
  } catch (const ArchiveError&) {
    throw unavailable(std::current_exception());
  } catch (const nlohmann::json::parse_error&) {
    throw unavailable(std::current_exception());
  } catch (const nlohmann::json::out_of_range&) {  // a missing manifest key
    throw unavailable(std::current_exception());
  }
  // Both DICDIR settings of the package are the runtime's one dictionary setting; its MeCab
  // tagger reads `-d <folder> -r <folder>/mecabrc`.
  model_runtime::japanese_reader::set_dictionary(folder);
  return folder;
}

namespace detail {

fs::path cache_folder() { return artifacts::cache_root() / "language-assets" / "unidic-lite"; }

std::string _digest(const fs::path& file) {
  if (!is_regular(file)) system_failure("cannot hash", file);
  // Counted before the file is opened, so an attempt that fails while opening or reading is
  // included.
  ++digests;
  // Read in blocks of 1 MiB; a failure is a file-system one, carrying its errno.
  const UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) system_failure("cannot open for hashing", file);
  ::ondara::sidecar::digest::RunningDigest sha;
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t got = ::read(in.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) system_failure("cannot read for hashing", file);
    if (got == 0) break;
    sha.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  return sha.final_hex();
}

std::int64_t digests_computed() { return digests.load(); }

// Compares the marker, then each member's type and size on every call; digests are compared just
// until the folder has passed once in this process. File-system errors and missing manifest keys
// give false, which makes _expand rebuild the folder, while JSON type errors propagate. Call it
// with the cache lock held.
bool _valid_cache(const fs::path& path, const ordered_json& manifest) {
  try {
    std::error_code error;
    if (!is_regular(path / ".complete")) return false;
    if (read_text(path / ".complete") != manifest.at("archive_sha256").get<std::string>()) {
      return false;
    }
    const bool checked = is_verified(path);
    for (const auto& [key, record] : manifest.at("files").items()) {
      const fs::path candidate = path / key;
      // symlink_status does not follow links, so a linked member is rejected even when the file
      // behind it has the right content.
      if (fs::is_symlink(fs::symlink_status(candidate, error)) || error) return false;
      const std::uintmax_t size = fs::file_size(candidate, error);
      if (error || static_cast<std::int64_t>(size) != record.at("size").get<std::int64_t>()) {
        return false;
      }
      if (!checked && _digest(candidate) != record.at("sha256").get<std::string>()) return false;
    }
    // Reached only when every member matched, so a partly checked folder is never remembered as
    // verified.
    set_verified(path, true);
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  } catch (const nlohmann::json::out_of_range&) {
    return false;
  }
}

// Returns the cache folder named by the archive digest, building it if needed. The manifest is
// checked before any folder is created, and the lock is taken before the cache is looked at, so a
// caller that waited finds the finished folder of the one before it and returns it.
fs::path _expand(const fs::path& package) {
  const fs::path archive = package / "ondara-dictionary.zip";
  const ordered_json manifest = ordered_json::parse(read_text(package / "ondara-dictionary.json"));
  const std::string digest_text = checked_digest(manifest);
  const fs::path root = cache_folder();
  fs::create_directories(root);
  const fs::path target = root / digest_text;
  const UniqueFd lock = lock_file(root / ".lock");
  if (_valid_cache(target, manifest)) return target;
  // Forgets the folder before rebuilding. If a later step throws, the next call hashes the members
  // again and does not rely on the earlier result.
  set_verified(target, false);
  // The whole archive is hashed only when the cache cannot be used, so a valid cache costs no read
  // of it.
  if (_digest(archive) != digest_text)
    fail("Bundled dictionary archive failed integrity validation");
  // Declared after the lock and therefore destroyed before it, so the clean-up still runs under
  // the lock.
  const ExpandFolder temporary(root);
  const fs::path staging = temporary.path() / "dicdir";
  if (!fs::create_directory(staging)) system_failure("cannot create", staging);
  unpack(archive, manifest.at("files"), staging);
  write_marker(staging / ".complete", digest_text);
  std::error_code error;
  // A link standing at the target is removed itself, and what it points to stays untouched.
  // Whatever is there has to go first, because rename cannot replace a folder that has content.
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    fs::remove(target);
  } else if (fs::exists(fs::symlink_status(target, error))) {
    fs::remove_all(target);
  }
  // The folder appears under its final name in one step, with members and marker complete. If the
  // process stops before this, the target is missing and the next call builds it again.
  fs::rename(staging, target);
  // unpack has just compared every member's digest, so the next call in this process can skip
  // hashing.
  set_verified(target, true);
  return target;
}

}  // namespace detail
}  // namespace ondara::sidecar::adapters
