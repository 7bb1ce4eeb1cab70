/*
 * Downloads repository files over HTTP into the cache layout of blobs, snapshots and refs.
 * list_repo_files turns the hub's listing into a plan; download_file then asks for one file's
 * commit, etag and size, appends the body to blobs/<etag>.incomplete while a second thread digests
 * it, and gives it its final name only after size and checksum agree. Snapshots hold relative
 * links to blobs. A snapshot stays marked incomplete from its first download until
 * finish_snapshot, which must follow the last file. libcurl callbacks store exceptions, and
 * download_file rethrows them.
 */
#include "ondara_sidecar/models/hub_client_network.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::hub_client {
namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 5;
// Upper limit for libcurl's receive buffer, 64 KiB.
constexpr std::size_t kReadSize = 64 << 10;
// After each 8 MiB written, Transfer::flush asks the kernel to start writing those bytes to disk.
constexpr std::int64_t kWriteBackStep = 8 << 20;

// True for empty text, so callers check the length as well.
bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// "/" is not in the allowed set, so a passing text is always a single path part.
bool is_plain_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// Falls back to 10 seconds when the variable is unset, not a number, infinite, zero or negative.
// Only the start must be a number: "5s" gives 5, "abc" gives 10.
double positive_seconds(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return 10.0;
  char* end = nullptr;
  const double value = std::strtod(raw, &end);
  if (end == raw || !std::isfinite(value) || value <= 0) return 10.0;
  return value;
}

// Runs libcurl's global set-up once for the process; threads arriving during it wait until it is
// done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one transfer handle and its header list. libcurl does not copy the list, so it has to live
// as long as the handle uses it and is freed after the handle.
struct CurlHandle {
  CurlHandle() : handle(curl_easy_init()) {
    if (handle == nullptr) throw HubError("could not start an HTTP transfer");
  }
  ~CurlHandle() {
    curl_easy_cleanup(handle);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  // libcurl copies the text. The list head changes with the first header, so CURLOPT_HTTPHEADER is
  // set only after the last one has been added.
  void add_header(const std::string& header) {
    headers = curl_slist_append(headers, header.c_str());
  }
  CURL* handle;
  curl_slist* headers = nullptr;
};

// Percent-encodes everything but unreserved characters and "/".
std::string url_path(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // The unsigned value is needed for the shift and the table index. A space, 0x20, gives digits
    // 2 and 0, so "a b" becomes "a%20b".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
    }
  }
  return out;
}

void check_endpoint(const std::string& endpoint) {
  // Without "://" the search returns npos, and adding 3 wraps to 2. The two characters then
  // compared match neither scheme, so the address is refused.
  const std::string scheme = support::ascii_lower(endpoint.substr(0, endpoint.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") {
    throw HubError("hub endpoint is not an http(s) address: " + endpoint);
  }
}

void check_repo(const std::string& repo_id) {
  if (!is_repo_id(repo_id)) throw HubError("not a hub repository id: " + repo_id);
}

// Sets what all requests share. Headers are only collected here; the caller hands them to the
// handle.
void common_options(CurlHandle& curl, const std::string& url, const NetworkSettings& settings,
                    const std::string& endpoint) {
  curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is needed with several threads.
  curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, "ondara-sidecar");
  // perform_quick later replaces this limit with the etag time-out, so it holds for blob transfers
  // only.
  curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.download_timeout * 1000));
  // libcurl sends a custom Authorization header to the first host only, never after a
  // redirect to another one.
  if (!settings.token.empty() && url.rfind(endpoint, 0) == 0) {
    curl.add_header("Authorization: Bearer " + settings.token);
  }
}

// Turns a libcurl error into a HubError. `listing` affects only the wording, giving connection
// failures of a listing a message about the repository.
[[noreturn]] void transfer_failed(CURLcode code, const std::string& url, bool listing,
                                  const char* detail) {
  if (code == CURLE_OPERATION_TIMEDOUT) throw HubError("Request to " + url + " timed out");
  const bool unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                           code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
                           code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
                           code == CURLE_GOT_NOTHING;
  if (listing && unreachable) {
    throw HubError("The repository cannot be accessed at " + url + ": " + detail);
  }
  throw HubError("Transfer from " + url + " failed: " + detail);
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  // Returning fewer bytes than offered makes libcurl stop with a write error. The size is tested
  // before appending, so the body can pass 64 MiB by one piece.
  if (body->size() > (64u << 20)) return 0;  // no listing is this large
  body->append(data, size * count);
  return size * count;
}

// One request that ends within the etag time-out; its HTTP status.
long perform_quick(CurlHandle& curl, const std::string& url, const NetworkSettings& settings,
                   bool listing) {
  // libcurl does not fill this for every failure; while it is empty, the general text for the code
  // is used.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error);
  // This limit covers the whole request including its body, which suits short answers but not
  // blobs.
  curl_easy_setopt(curl.handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(settings.etag_timeout * 1000));
  curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.etag_timeout * 1000));
  curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
  const CURLcode code = curl_easy_perform(curl.handle);
  if (code != CURLE_OK)
    transfer_failed(code, url, listing, error[0] ? error : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// A GET whose whole body is wanted (listings).
std::string fetch_text(const std::string& url, const NetworkSettings& settings,
                       const std::string& endpoint) {
  global_init();
  CurlHandle curl;
  common_options(curl, url, settings, endpoint);
  std::string body;
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &body);
  const long status = perform_quick(curl, url, settings, true);
  // Redirects are not followed here, so a 3xx answer is a failure too.
  if (status != 200) throw HubError("HTTP " + std::to_string(status) + " for " + url);
  return body;
}

// The repository id goes in unencoded: callers have passed it through check_repo, which admits
// only characters that need no encoding, plus one "/".
std::string listing_url(const std::string& endpoint, const std::string& repo_id,
                        const std::string& revision) {
  return endpoint + "/api/models/" + repo_id + "/revision/" + url_path(revision) + "?blobs=true";
}

// The headers of one response, names lower-cased; a redirect's headers replace earlier ones.
struct Headers {
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
};

// libcurl calls this once for each header line. The full count must be returned, or the transfer
// stops.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* target) {
  auto* headers = static_cast<Headers*>(target);
  std::string_view line(data, size * count);
  // A status line starts a new response, so only the last response's headers remain.
  if (line.rfind("HTTP/", 0) == 0) headers->values.clear();
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Cuts at the first colon only, so a value such as an address keeps its own colons.
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    headers->values[support::ascii_lower(line.substr(0, colon))] = value;
  }
  return size * count;
}

// `W/"ABC"` becomes `abc`. The result is both the blob's file name and the text its digest is
// compared with, so it needs one spelling.
std::string clean_etag(std::string etag) {
  if (etag.rfind("W/", 0) == 0) etag.erase(0, 2);
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
    etag = etag.substr(1, etag.size() - 2);
  }
  return support::ascii_lower(etag);
}

// The whole text must be a number: "12x", "-1", an empty text and a value beyond 64 bits all give
// no size.
std::optional<std::int64_t> parse_size(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

FileFacts head_file(const std::string& url, const std::string& revision,
                    const NetworkSettings& settings, const std::string& endpoint) {
  global_init();
  CurlHandle curl;
  common_options(curl, url, settings, endpoint);
  Headers headers;
  // Makes the request a HEAD, so no body is transferred.
  curl_easy_setopt(curl.handle, CURLOPT_NOBODY, 1L);
  // The wanted headers are on the hub's first answer. Following a redirect would make
  // collect_header drop them at the next status line.
  curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &headers);
  const long status = perform_quick(curl, url, settings, false);
  // A redirect counts as success, since its headers already describe the file.
  if (status < 200 || status >= 400) {
    throw HubError("HTTP " + std::to_string(status) + " for " + url);
  }
  return file_facts(headers.values, status, revision, url);
}

// The running digest a blob's etag asks for: SHA-256 for 64 digits, git's blob SHA-1 for 40.
digest::RunningDigest blob_digest(const std::string& etag, std::int64_t size) {
  // The etag's length picks the algorithm. Git hashes a prefix containing the size before the
  // content, so the prefix must go in before any byte of the file.
  if (etag.size() == 64) return digest::RunningDigest(digest::RunningDigest::Kind::sha256);
  digest::RunningDigest sha1(digest::RunningDigest::Kind::sha1);
  sha1.update(digest::git_blob_prefix(static_cast<std::uint64_t>(size)));
  return sha1;
}

void write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    // write may take only part: of 100 bytes it may accept 60, and the loop then offers the other
    // 40. An interrupted call is repeated.
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      throw HubError("could not write " + path.filename().string() + ": " + std::strerror(errno));
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

// Feeds a running digest on a thread of its own, so the receiving thread only writes. Chunks are
// digested in the order they are handed over; at most two wait, so a digest that falls behind
// slows the transfer instead of holding its bytes in memory. Emptied chunks come back for reuse.
class DigestFeed {
 public:
  // The digest is borrowed. It must outlive this object, and nobody else may touch it until
  // finish() or the destructor has joined the thread.
  explicit DigestFeed(digest::RunningDigest& digest)
      : digest_(digest), thread_("ondara-blob-digest", [this] { run(); }) {}
  ~DigestFeed() { stop(); }
  DigestFeed(const DigestFeed&) = delete;
  DigestFeed& operator=(const DigestFeed&) = delete;

  // Takes `chunk` for the digest; returns an empty buffer to fill next.
  std::string hand_over(std::string chunk) {
    std::unique_lock lock(mutex_);
    // A failure also ends the wait. The digest thread is gone by then, and a full queue would
    // never empty.
    changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(chunk));
    std::string spare;
    if (!spares_.empty()) {
      spare = std::move(spares_.back());
      spares_.pop_back();
    }
    lock.unlock();
    // One condition variable serves both directions, the sender waiting for room and the thread
    // waiting for work.
    changed_.notify_all();
    return spare;
  }

  // Waits until every chunk handed over is digested; rethrows what stopped the digest.
  void finish() {
    // After the join no other thread writes `failure_`, so it is read without the lock.
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kMaxWaiting = 2;

  // May be called twice, as by finish() and then the destructor: the second call finds nothing to
  // join.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the thread cannot miss it between testing its condition and going
      // to sleep.
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      // Leaves only once the queue is empty, so chunks still waiting when stop() is called are
      // digested first.
      if (waiting_.empty()) return;
      std::string chunk = std::move(waiting_.front());
      waiting_.pop_front();
      // Digesting runs without the lock, so the receiving thread can queue the next chunk
      // meanwhile.
      lock.unlock();
      try {
        digest_.update(chunk);
      } catch (...) {
        lock.lock();
        // Kept for the receiving thread, which rethrows it from hand_over or finish.
        failure_ = std::current_exception();
        waiting_.clear();
        changed_.notify_all();
        return;
      }
      // Empties the text so that it can be filled again from the start.
      chunk.clear();
      lock.lock();
      spares_.push_back(std::move(chunk));
      changed_.notify_all();
    }
  }

  digest::RunningDigest& digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spares_;
  std::exception_ptr failure_;
  bool closing_ = false;
  threads::NamedThread thread_;  // last: it starts once the rest is built
};

// One GET of a blob into its .incomplete file.
struct Transfer {
  // Borrowed from download_file, which closes it.
  int fd = -1;
  fs::path path;
  std::int64_t offset = 0;  // bytes on disk when the transfer began
  bool first_write = true;
  CURL* handle = nullptr;
  DigestFeed* checksum = nullptr;
  std::string pending;
  // Bytes gathered in `pending` before a write; download_file replaces this with the configured
  // size.
  std::size_t chunk = 262144;
  ProgressBar* bar = nullptr;
  std::exception_ptr failure;  // what stopped the transfer from inside a callback
  long status = 0;
  std::int64_t written = 0;       // bytes this transfer has written
  std::int64_t written_back = 0;  // of them, the ones handed to the disk's write-back

  // Writes the pending bytes, passes them to the digest and takes back an empty buffer. Must also
  // be called after the transfer, since the last piece is usually smaller than a chunk.
  void flush() {
    if (pending.empty()) return;
    write_all(fd, pending.data(), pending.size(), path);
    // Taken before the buffer is moved away.
    const auto size = static_cast<std::int64_t>(pending.size());
    pending = checksum->hand_over(std::move(pending));
    written += size;
    // Write-back starts while the download goes on, so the final sync has little left to do.
    if (written - written_back >= kWriteBackStep) {
      ::sync_file_range(fd, offset + written_back, written - written_back, SYNC_FILE_RANGE_WRITE);
      // With 256 KiB chunks this point is reached on each 32nd flush.
      written_back = written;
    }
    if (bar != nullptr) bar->update(size);
  }
};

std::size_t write_blob(char* data, std::size_t size, std::size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  const std::size_t bytes = size * count;
  try {
    // The status is looked at before the first body bytes are stored, so an error page never gets
    // into the blob file.
    if (transfer->first_write) {
      transfer->first_write = false;
      curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &transfer->status);
      // libcurl reports this as a write error; download_file recognises it by the stored status
      // and names the HTTP code.
      if (transfer->status != 200 && transfer->status != 206) return 0;
      // A 200 carries the whole file. Appended to, say, 100 bytes already on disk, it would give a
      // corrupt blob.
      if (transfer->status == 200 && transfer->offset > 0) {
        throw HubError("the hub ignored the range of a resumed transfer");
      }
    }
    transfer->pending.append(data, bytes);
    if (transfer->pending.size() >= transfer->chunk) transfer->flush();
  } catch (...) {
    // An exception must not travel through libcurl's C code, so it is stored and the transfer
    // stopped with a short count.
    transfer->failure = std::current_exception();
    return 0;
  }
  return bytes;
}

// The relative link from `link` (inside snapshots/<commit>) to `blob`.
fs::path relative_target(const fs::path& link, const fs::path& blob) {
  // For snapshots/<commit>/sub/f this gives ../../../blobs/<etag>. Being relative, the link
  // survives a move of the whole cache folder.
  return blob.lexically_relative(link.parent_path());
}

void place_link(const fs::path& link, const fs::path& blob) {
  fs::create_directories(link.parent_path());
  const fs::path temporary = link.parent_path() / ("." + link.filename().string() + ".link");
  std::error_code ignored;
  // A leftover from an interrupted run would make create_symlink fail.
  fs::remove(temporary, ignored);
  fs::create_symlink(relative_target(link, blob), temporary);
  // Renaming within one folder replaces an existing link in one step, so readers see the old or
  // the new one.
  fs::rename(temporary, link);
}

// True only for a link that leads to an existing regular file not named .incomplete. A dangling
// link or a plain file gives false, and the file is planned or downloaded again.
bool links_complete_blob(const fs::path& link) {
  std::error_code error;
  if (!fs::is_symlink(link, error)) return false;
  const fs::path target = fs::read_symlink(link, error);
  if (error || target.extension() == ".incomplete") return false;
  return fs::is_regular_file(link, error);
}

// Also marks a snapshot that was finished earlier when another of its files is fetched, so
// finish_snapshot is needed again afterwards.
void put_mark(const fs::path& snapshot) {
  fs::create_directories(snapshot);
  const fs::path mark = snapshot / kIncompleteMark;
  std::error_code error;
  if (!fs::exists(mark, error)) files::write_plain_file(mark, "", O_CREAT);
}

// Syncing the folder makes a rename inside it last through a power loss. A failure here is not
// reported.
void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

std::int64_t file_size_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

// Reads the facts from lower-cased header names. The linked etag and size win over the plain ones.
FileFacts file_facts(const std::map<std::string, std::string>& headers, long status,
                     const std::string& revision, const std::string& url) {
  const auto get = [&](const char* name) -> std::optional<std::string> {
    const auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional(it->second);
  };
  FileFacts facts;
  // Without the header, the revision serves when it is itself a full commit hash; otherwise the
  // text stays empty and is refused below.
  facts.commit =
      support::ascii_lower(get("x-repo-commit").value_or(is_commit_sha(revision) ? revision : ""));
  facts.etag = clean_etag(get("x-linked-etag").value_or(get("etag").value_or("")));
  facts.size = parse_size(get("x-linked-size"));
  // On a redirect, content-length would measure the redirect's own body, so it is used for a 200
  // only.
  if (!facts.size && status == 200) facts.size = parse_size(get("content-length"));
  // Commit and etag become path names, so anything but hex digits of the right length is refused.
  if (!is_commit_sha(facts.commit)) throw HubError("the hub named no valid commit for " + url);
  if (!is_blob_etag(facts.etag)) throw HubError("the hub named no valid etag for " + url);
  return facts;
}

NetworkSettings network_settings_from_environment(std::size_t chunk_size) {
  NetworkSettings settings;
  if (const char* token = std::getenv("HF_TOKEN")) settings.token = token;
  settings.etag_timeout = positive_seconds("HF_HUB_ETAG_TIMEOUT");
  settings.download_timeout = positive_seconds("HF_HUB_DOWNLOAD_TIMEOUT");
  settings.chunk_size = chunk_size;
  return settings;
}

RepoListing parse_repo_listing(std::string_view body) {
  // With these arguments bad JSON gives a discarded value instead of an exception.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw HubError("the repository listing is not a JSON object");
  }
  RepoListing listing;
  const auto sha = document.find("sha");
  if (sha == document.end() || !sha->is_string() || !is_commit_sha(sha->get<std::string>())) {
    throw HubError("the repository listing names no valid commit");
  }
  listing.sha = support::ascii_lower(sha->get<std::string>());
  const auto siblings = document.find("siblings");
  // A missing file list is an empty repository; one of the wrong type is an error.
  if (siblings == document.end()) return listing;
  if (!siblings->is_array()) throw HubError("the repository listing has no file list");
  for (const auto& sibling : *siblings) {
    if (!sibling.is_object()) throw HubError("the repository listing holds a bad file entry");
    const auto name = sibling.find("rfilename");
    // Names become local paths, so one unsafe name rejects the whole listing.
    if (name == sibling.end() || !name->is_string() ||
        !is_safe_file_name(name->get<std::string>())) {
      throw HubError("the repository listing holds an unsafe file name");
    }
    ListedFile file{name->get<std::string>(), std::nullopt};
    const auto size_of = [](const nlohmann::json& object) -> std::optional<std::int64_t> {
      const auto size = object.find("size");
      if (size == object.end() || !size->is_number_integer()) return std::nullopt;
      const auto value = size->get<std::int64_t>();
      return value >= 0 ? std::optional(value) : std::nullopt;
    };
    const auto lfs = sibling.find("lfs");
    // The size in the "lfs" object comes first; the entry's own size is used when that one is
    // absent or unusable.
    if (lfs != sibling.end() && lfs->is_object()) file.size = size_of(*lfs);
    if (!file.size) file.size = size_of(sibling);
    listing.files.push_back(std::move(file));
  }
  return listing;
}

// "*" and "?" match "/" too, so "*.json" selects "sub/a.json". Case counts.
bool matches_pattern(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one back-track point for the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  // Answers 1 for a match, 0 for none and -1 for a class that never closes. `next` is set to the
  // position after the bracket except when the answer is -1.
  const auto class_match = [&](std::size_t at, char c, std::size_t& next) {
    std::size_t i = at + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
      negate = true;
      ++i;
    }
    bool matched = false;
    const std::size_t start = i;
    // A "]" right after the opening, or after the negation sign, is an ordinary member: "[]a]"
    // matches "]" or "a".
    while (i < pattern.size() && (pattern[i] != ']' || i == start)) {
      // A range needs an end before the bracket, so the "-" in "[a-]" is a plain character.
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        if (pattern[i] <= c && c <= pattern[i + 2]) matched = true;
        i += 3;
      } else {
        if (pattern[i] == c) matched = true;
        ++i;
      }
    }
    if (i >= pattern.size()) return -1;  // no closing bracket: a literal "["
    next = i + 1;
    return matched != negate ? 1 : 0;
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; `resume` remembers where its match may grow.
      star = p++;
      resume = n;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pattern[p] == '[') {
        std::size_t next = 0;
        const int result = class_match(p, name[n], next);
        if (result == 1) {
          p = next;
          ++n;
          continue;
        }
        if (result == -1 && name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pattern[p] == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    // Lets the star take one more character and retries. For "*ab" and "aab", "b" fails against
    // the second "a", so matching resumes there and succeeds.
    p = star + 1;
    n = ++resume;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match nothing; any other pattern text left over means no match.
  return p == pattern.size();
}

bool is_selected(std::string_view name, const std::optional<std::vector<std::string>>& allow,
                 const std::optional<std::vector<std::string>>& ignore) {
  const auto any = [&](const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches_pattern(pattern, name); });
  };
  // An absent list allows everything, a present but empty one nothing. `ignore` wins over `allow`.
  if (allow && !any(*allow)) return false;
  return !(ignore && any(*ignore));
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
  if (std::any_of(name.begin(), name.end(), [](char c) {
        // As an unsigned value, a UTF-8 byte from 0x80 up is not mistaken for a control character.
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || byte < 0x20 || byte == 0x7f;
      })) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    // Without another slash the length is huge and substr stops at the end. "a//b" and "a/" both
    // yield an empty part and are refused.
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_repo_id(std::string_view repo_id) {
  const std::size_t slash = repo_id.find('/');
  if (slash == std::string_view::npos) return false;
  // A second "/" fails in the part after the first, so exactly one is accepted.
  return is_plain_part(repo_id.substr(0, slash)) && is_plain_part(repo_id.substr(slash + 1));
}

bool is_commit_sha(std::string_view text) { return text.size() == 40 && is_hex(text); }

bool is_blob_etag(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) && is_hex(text);
}

// "org/name" becomes "models--org--name", the folder name that cached_snapshot looks for.
std::string repo_folder_name(const std::string& repo_id) {
  std::string name = "models";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = repo_id.find('/', start);
    name += "--" + repo_id.substr(start, slash - start);
    if (slash == std::string::npos) return name;
    start = slash + 1;
  }
}

NetworkHub::NetworkHub(NetworkSettings settings) : settings_(std::move(settings)) {
  // The chunk size also becomes libcurl's buffer size, so zero is raised to 1.
  settings_.chunk_size = std::max<std::size_t>(settings_.chunk_size, 1);
}

std::vector<PlanEntry> NetworkHub::list_repo_files(
    const std::string& repo_id, const std::string& revision, const fs::path& cache_dir,
    const std::string& endpoint, const std::optional<std::vector<std::string>>& allow,
    const std::optional<std::vector<std::string>>& ignore) {
  check_repo(repo_id);
  check_endpoint(endpoint);
  const RepoListing listing =
      parse_repo_listing(fetch_text(listing_url(endpoint, repo_id, revision), settings_, endpoint));
  // Built from the listing's commit, not from the requested revision, since snapshots are stored
  // by commit.
  const fs::path snapshot = cache_dir / repo_folder_name(repo_id) / "snapshots" / listing.sha;
  std::vector<PlanEntry> entries;
  for (const ListedFile& file : listing.files) {
    if (!is_selected(file.filename, allow, ignore)) continue;
    entries.push_back(
        {listing.sha, !links_complete_blob(snapshot / file.filename), file.filename, file.size});
  }
  // When nothing is selected, one entry with an empty name and nothing to fetch still carries the
  // commit to the caller.
  if (entries.empty()) entries.push_back({listing.sha, false, "", std::nullopt});
  return entries;
}

std::optional<std::string> NetworkHub::repo_sha(const std::string& repo_id,
                                                const std::string& endpoint) {
  check_repo(repo_id);
  check_endpoint(endpoint);
  return parse_repo_listing(fetch_text(listing_url(endpoint, repo_id, "main"), settings_, endpoint))
      .sha;
}

// Returns the link inside the snapshot. A partial file left by an earlier failure is continued,
// not restarted, as long as its etag is the same.
fs::path NetworkHub::download_file(const std::string& repo_id, const std::string& filename,
                                   const std::string& revision, const fs::path& cache_dir,
                                   const std::string& endpoint, const ProgressFactory* progress) {
  check_repo(repo_id);
  check_endpoint(endpoint);
  if (!is_safe_file_name(filename)) throw HubError("unsafe repository file name");
  if (!is_plain_part(revision)) throw HubError("invalid revision: " + revision);
  const std::string url =
      endpoint + "/" + repo_id + "/resolve/" + url_path(revision) + "/" + url_path(filename);
  const FileFacts facts = head_file(url, revision, settings_, endpoint);
  const fs::path repo = cache_dir / repo_folder_name(repo_id);
  const fs::path snapshot = repo / "snapshots" / facts.commit;
  const fs::path link = snapshot / filename;
  // Already there: no mark is set and no progress bar is made.
  if (links_complete_blob(link)) return link;

  const fs::path blobs = repo / "blobs";
  fs::create_directories(blobs);
  // The mark comes before the first link, so the lookup never takes a half-filled folder for a
  // snapshot.
  put_mark(snapshot);
  const fs::path blob = blobs / facts.etag;
  std::error_code error;
  // Blobs are named by content, so one fetched for another commit or file name only needs a link.
  if (!fs::is_regular_file(blob, error)) {
    const fs::path partial = blobs / (facts.etag + ".incomplete");
    // Append mode without truncation continues behind the bytes of an earlier run.
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd)
      throw HubError("could not open " + partial.filename().string() + ": " + std::strerror(errno));
    std::int64_t offset = file_size_of(partial);
    // More bytes than the file should have cannot be its beginning: with 120 on disk for a size of
    // 100, the download starts from zero.
    if (facts.size && offset > *facts.size) {
      if (::ftruncate(fd.get(), 0) != 0) throw HubError("could not reset a partial blob");
      offset = 0;
    }
    const std::int64_t size = facts.size.value_or(0);
    digest::RunningDigest checksum = blob_digest(facts.etag, size);
    // The checksum covers the whole file, so bytes already on disk are digested first. If they
    // cannot all be read, the final comparison fails and the partial file is removed.
    if (offset > 0) {
      UniqueFd reader(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
      std::string buffer(1 << 20, '\0');
      std::int64_t left = offset;
      while (reader && left > 0) {
        const ssize_t got = ::read(reader.get(), buffer.data(),
                                   static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20)));
        if (got <= 0) break;
        checksum.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        left -= got;
      }
    }
    std::unique_ptr<ProgressBar> bar =
        progress && *progress ? (*progress)(offset, filename) : nullptr;
    // All bytes are on disk but were never renamed. A range starting at the end would ask for
    // nothing, so only the checks below remain.
    const bool complete_already = facts.size && offset == *facts.size && offset > 0;
    if (!complete_already) {
      global_init();
      CurlHandle curl;
      common_options(curl, url, settings_, endpoint);
      char message[CURL_ERROR_SIZE] = {};
      DigestFeed digest_feed(checksum);
      Transfer transfer;
      transfer.fd = fd.get();
      transfer.path = partial;
      transfer.offset = offset;
      transfer.handle = curl.handle;
      transfer.checksum = &digest_feed;
      transfer.chunk = settings_.chunk_size;
      transfer.bar = bar.get();
      if (offset > 0) {
        curl.add_header("Range: bytes=" + std::to_string(offset) + "-");
        // Asks for the rest only if the file still has this etag; otherwise the server sends it
        // whole with status 200, which write_blob refuses.
        curl.add_header("If-Range: \"" + facts.etag + "\"");
      }
      curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, message);
      curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, kMaxRedirects);
      curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      // There is no limit on total time, since blobs can be large. The transfer is given up when
      // it stays below one byte a second for the time-out.
      curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, std::lround(settings_.download_timeout)));
      // The socket reads stay small; the file is written in chunks of the configured size.
      curl_easy_setopt(curl.handle, CURLOPT_BUFFERSIZE,
                       static_cast<long>(std::min<std::size_t>(settings_.chunk_size, kReadSize)));
      curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, write_blob);
      curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &transfer);
      curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
      const CURLcode code = curl_easy_perform(curl.handle);
      // Checked first: libcurl itself only knows that a callback stopped the transfer, while this
      // holds the reason.
      if (transfer.failure) std::rethrow_exception(transfer.failure);
      if (code == CURLE_WRITE_ERROR && transfer.status != 200 && transfer.status != 206) {
        throw HubError("HTTP " + std::to_string(transfer.status) + " for " + url);
      }
      if (code != CURLE_OK) {
        // Saves the bytes received so far, so the next call can resume behind them.
        transfer.flush();
        transfer_failed(code, url, false, message[0] ? message : curl_easy_strerror(code));
      }
      long status = 0;
      curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
      // An answer without a body never reaches write_blob, so its status is checked here.
      if (status != 200 && status != 206) {
        throw HubError("HTTP " + std::to_string(status) + " for " + url);
      }
      transfer.flush();
      // Joins the digest thread. Reading the checksum before that would race with it and miss
      // waiting chunks.
      digest_feed.finish();
    }
    // The content must be on disk before the rename, or a crash could leave a final name on
    // incomplete data.
    if (::fsync(fd.get()) != 0) throw HubError("could not sync a downloaded blob");
    fd.reset();
    // The partial file is kept here, because its bytes can still be continued.
    if (facts.size && file_size_of(partial) != *facts.size) {
      throw HubError("the download of " + filename + " ended short of its size");
    }
    if (checksum.final_hex() != facts.etag) {
      // Removed, since resuming would only build on wrong bytes.
      fs::remove(partial, error);
      throw HubError("the download of " + filename + " does not match its checksum");
    }
    // Only checked content gets the name without .incomplete, which is what allows the early exits
    // above to rely on existence alone.
    fs::rename(partial, blob);
    sync_folder(blobs);
  }
  place_link(link, blob);
  return link;
}

// Makes the snapshot visible to the lookup; call it after the last download_file. The commit is
// recorded under refs/main whatever revision the files were requested with.
void NetworkHub::finish_snapshot(const std::string& repo_id, const std::string& commit,
                                 const fs::path& cache_dir) {
  check_repo(repo_id);
  if (!is_commit_sha(commit)) throw HubError("invalid commit: " + commit);
  const fs::path repo = cache_dir / repo_folder_name(repo_id);
  const fs::path snapshot = repo / "snapshots" / commit;
  // The folder may not exist yet when no file was downloaded.
  fs::create_directories(snapshot);
  fs::create_directories(repo / "refs");
  files::atomic_write(repo / "refs" / "main", commit);
  std::error_code ignored;
  // Comes last: while the mark stands, the lookup passes over this commit even though the ref
  // already names it.
  fs::remove(snapshot / kIncompleteMark, ignored);
}

}  // namespace ondara::sidecar::hub_client
