#pragma once
// The hub client's network half, over libcurl: the repository listing with its dry-run plan,
// the commit look-up and the single-file download into the hub cache
// ("<cache>/models--<org>--<name>/{blobs,snapshots/<commit>,refs}"). Only the download child
// uses it; the engine process stays cache-only.
//
// Everything the hub answers is checked before it touches the disk: file names stay inside the
// snapshot, commits are 40 hex digits, etags 40 or 64 hex digits, and a downloaded blob is
// verified against its etag (SHA-256 for 64 digits, the git blob SHA-1 for 40) before it is
// published. A snapshot folder holds the incomplete mark until `finish_snapshot`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/models/hub_client.hpp"

namespace ondara::sidecar::hub_client {

struct NetworkSettings {
  std::string token;               // HF_TOKEN; sent only to the endpoint's own host
  double etag_timeout = 10.0;      // seconds: listing, look-ups and the HEAD request
  double download_timeout = 10.0;  // seconds: connecting, and the longest silence of a transfer
  std::size_t chunk_size = 262144;
};

// HF_TOKEN, HF_HUB_ETAG_TIMEOUT and HF_HUB_DOWNLOAD_TIMEOUT (positive seconds, else 10) of the
// process environment; `chunk_size` as given.
NetworkSettings network_settings_from_environment(std::size_t chunk_size);

// One file of a listing.
struct ListedFile {
  std::string filename;
  std::optional<std::int64_t> size;  // the LFS size when there is one, else the plain size
};

struct RepoListing {
  std::string sha;
  std::vector<ListedFile> files;
};

// The listing answer {"sha", "siblings": [{"rfilename", "size", "lfs": {"size"}}]}. A body that
// is no such object, a `sha` that is not 40 hex digits or an unsafe file name raise HubError.
RepoListing parse_repo_listing(std::string_view body);

// What the HEAD answer of a file says: X-Repo-Commit (else a 40-hex revision), X-Linked-Etag
// (else ETag; quotes and "W/" dropped, lower-cased), X-Linked-Size (else, for a 200, the
// Content-Length). `headers` has lower-case names. A commit or etag of the wrong form raises
// HubError.
struct FileFacts {
  std::string commit;
  std::string etag;
  std::optional<std::int64_t> size;
};
FileFacts file_facts(const std::map<std::string, std::string>& headers, long status,
                     const std::string& revision, const std::string& url);

// One entry of a dry-run plan.
struct PlanEntry {
  std::optional<std::string> commit_hash;
  bool will_download = false;
  std::string filename;
  std::optional<std::int64_t> file_size;
};

// fnmatch-style wildcard match over the whole name: "*" any run (also across "/"), "?" one
// character, "[...]" a class ("!" negates).
bool matches_pattern(std::string_view pattern, std::string_view name);
// Kept when some allow pattern matches (or there is no allow list) and no ignore pattern does.
bool is_selected(std::string_view name, const std::optional<std::vector<std::string>>& allow,
                 const std::optional<std::vector<std::string>>& ignore);

// A repository file name that stays inside its snapshot: not empty, at most 1024 bytes, no
// leading "/", no "\", no control character, no empty, "." or ".." part.
bool is_safe_file_name(std::string_view name);
// A hub repository id "<owner>/<name>": letters, digits, ".", "_" and "-", no "." or ".." part.
bool is_repo_id(std::string_view repo_id);
bool is_commit_sha(std::string_view text);  // 40 hex digits
bool is_blob_etag(std::string_view text);   // 40 or 64 hex digits

// "models--<owner>--<name>" for a repository of type "model".
std::string repo_folder_name(const std::string& repo_id);

// The progress bar one file transfer reports to.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void update(std::int64_t bytes) = 0;
};
// Makes the bar of one transfer: the bytes already present, and the file's name.
using ProgressFactory =
    std::function<std::unique_ptr<ProgressBar>(std::int64_t initial, const std::string& desc)>;

class NetworkHub {
 public:
  explicit NetworkHub(NetworkSettings settings);

  // The dry-run plan of `repo_id` at `revision`: one entry per listed file the patterns keep;
  // `will_download` unless the snapshot already links that file to a complete blob.
  std::vector<PlanEntry> list_repo_files(const std::string& repo_id, const std::string& revision,
                                         const std::filesystem::path& cache_dir,
                                         const std::string& endpoint,
                                         const std::optional<std::vector<std::string>>& allow,
                                         const std::optional<std::vector<std::string>>& ignore);

  // The repository's current commit (the listing of "main"), or absent.
  std::optional<std::string> repo_sha(const std::string& repo_id, const std::string& endpoint);

  // Fetches one file into the cache at `revision` and returns its snapshot path. A partial blob
  // is resumed by Range; the blob is verified, synced and renamed into place, then linked.
  std::filesystem::path download_file(const std::string& repo_id, const std::string& filename,
                                      const std::string& revision,
                                      const std::filesystem::path& cache_dir,
                                      const std::string& endpoint, const ProgressFactory* progress);

  // Publishes the snapshot of `commit`: the incomplete mark goes and refs/main names it.
  void finish_snapshot(const std::string& repo_id, const std::string& commit,
                       const std::filesystem::path& cache_dir);

 private:
  NetworkSettings settings_;
};

}  // namespace ondara::sidecar::hub_client
