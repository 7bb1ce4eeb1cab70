/*
 * Answers hub calls from the local cache and holds the process-wide, replaceable operations. A
 * stock operation checks the repository, revision and file name, picks the cache folder, and lets
 * cached_snapshot find the commit folder; whatever is missing ends in not_cached, which throws.
 * Names are checked before they become path parts, so a lookup cannot climb out of the cache
 * folder. The client's settings share one mutex, which is released before an operation runs,
 * because the stock operations ask the same client for its cache folder.
 */
#include "ondara_sidecar/models/hub_client.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "ondara_sidecar/models/model_cache.hpp"
#include "ondara_sidecar/support/env_overlay.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::hub_client {
namespace fs = std::filesystem;

// All fields are guarded by `mutex`.
struct HubClient::State {
  mutable std::mutex mutex;
  HubOperation file_download = stock_hf_hub_download;
  HubOperation snapshot_download = stock_snapshot_download;
  bool offline = false;
  bool cache_only = false;
  std::optional<fs::path> cache_dir;  // absent: the overlay's HF_HUB_CACHE, else the managed cache
};

namespace {

// One name of a repository id or a revision: no separators, no "." or "..".
bool is_plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// A file inside a snapshot: relative, without "." or ".." parts.
bool is_inside_path(const std::string& name) {
  const fs::path path(name);
  if (name.empty() || !path.is_relative()) return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) {
    // An empty part appears for a trailing slash, so "sub/" is refused as a file name.
    return part == ".." || part == "." || part.empty();
  });
}

// The named option wins over the positional argument.
std::optional<std::string> repo_of(const HubCall& call) {
  if (call.repo_id) return call.repo_id;
  if (!call.args.empty()) return call.args.front();
  return std::nullopt;
}

// The position is fixed even when the repository is given by name: with repo_id set and args
// {"a.json"}, args[1] does not exist and the call has no file name.
std::optional<std::string> filename_of(const HubCall& call) {
  if (call.filename) return call.filename;
  if (call.args.size() > 1) return call.args[1];
  return std::nullopt;
}

// An error while examining the path counts as "no folder".
bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// Maps "org/name" to "models--org--name". An id with a second slash fails, since the rest after
// the first one is then no plain name.
std::optional<fs::path> repo_folder(const std::string& repo_id, const fs::path& cache) {
  const auto slash = repo_id.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string org = repo_id.substr(0, slash);
  const std::string name = repo_id.substr(slash + 1);
  if (!is_plain_name(org) || !is_plain_name(name)) return std::nullopt;
  return cache / ("models--" + org + "--" + name);
}

// The commit a ref file names (its first line), when it is a plain name.
std::optional<std::string> ref_commit(const fs::path& ref) {
  std::error_code error;
  if (!fs::is_regular_file(ref, error)) return std::nullopt;
  std::string text;
  try {
    // A file that cannot be read, for instance because it vanished after the check above, counts
    // as no ref.
    text = files::read_file(ref);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Without a line end the search gives npos and the whole text is taken; "abc\n" gives "abc".
  std::string commit = text.substr(0, text.find_first_of("\r\n"));
  if (!is_plain_name(commit)) return std::nullopt;
  return commit;
}

// A snapshot folder still being filled carries the incomplete mark and is no snapshot yet.
bool is_snapshot(const fs::path& folder) {
  std::error_code ignored;
  return is_folder(folder) && !fs::exists(folder / kIncompleteMark, ignored);
}

// Tries the ref first, then a folder named like the revision, then a lone snapshot. A ref whose
// commit folder is missing or marked incomplete falls through to the later steps.
std::optional<fs::path> snapshot_in(const fs::path& repo, const std::string& revision) {
  const fs::path snapshots = repo / "snapshots";
  if (const auto commit = ref_commit(repo / "refs" / revision)) {
    if (is_snapshot(snapshots / *commit)) return snapshots / *commit;
  }
  // Covers a revision that is itself a commit.
  if (is_snapshot(snapshots / revision)) return snapshots / revision;
  std::optional<fs::path> only;
  std::error_code error;
  for (fs::directory_iterator it(snapshots, error), end; !error && it != end; it.increment(error)) {
    if (!is_snapshot(it->path())) continue;
    // Two candidates leave no way to tell which is wanted, so neither is answered.
    if (only) return std::nullopt;
    only = it->path();
  }
  return only;
}

fs::path cache_of(const HubCall& call) {
  if (call.cache_dir && !call.cache_dir->empty()) return fs::path(*call.cache_dir);
  return hub_client().default_cache_dir();
}

[[noreturn]] void not_cached(const std::string& what, const HubCall& call) {
  const HubClient& client = hub_client();
  // This only chooses the wording; the exception type is the same either way.
  const bool no_traffic =
      client.offline() || client.cache_only() || call.local_files_only.value_or(false);
  throw EntryNotFoundError(
      what + (no_traffic ? " cannot be found in the local cache and outgoing traffic has been "
                           "disabled."
                         : " is not in the local cache, and this build does not download."));
}

std::string checked_repo(const HubCall& call) {
  const auto repo = repo_of(call);
  if (!repo) throw HubError("hub call names no repository");
  return *repo;
}

std::string checked_revision(const HubCall& call) {
  const std::string revision = call.revision.value_or("main");
  if (!is_plain_name(revision)) throw HubError("invalid revision: " + revision);
  return revision;
}

}  // namespace

// Defined here because State is complete only in this file, and unique_ptr needs that to create
// and destroy it.
HubClient::HubClient() : state_(std::make_unique<State>()) {}

HubClient::~HubClient() = default;

// Returns a copy, so the caller runs the operation without the lock. Running it under the lock
// would deadlock when it asks the client for its settings.
HubOperation HubClient::hf_hub_download() const {
  std::lock_guard guard(state_->mutex);
  return state_->file_download;
}

HubOperation HubClient::snapshot_download() const {
  std::lock_guard guard(state_->mutex);
  return state_->snapshot_download;
}

void HubClient::set_hf_hub_download(HubOperation operation) {
  std::lock_guard guard(state_->mutex);
  state_->file_download = operation ? std::move(operation) : HubOperation(stock_hf_hub_download);
}

void HubClient::set_snapshot_download(HubOperation operation) {
  std::lock_guard guard(state_->mutex);
  state_->snapshot_download =
      operation ? std::move(operation) : HubOperation(stock_snapshot_download);
}

// set_offline(false) does not override the overlay: HF_HUB_OFFLINE=1 still makes this true.
bool HubClient::offline() const {
  {
    std::lock_guard guard(state_->mutex);
    if (state_->offline) return true;
  }
  return env_overlay::is_truthy(env_overlay::env_overlay().get("HF_HUB_OFFLINE").value_or(""));
}

void HubClient::set_offline(bool offline) {
  std::lock_guard guard(state_->mutex);
  state_->offline = offline;
}

bool HubClient::cache_only() const {
  std::lock_guard guard(state_->mutex);
  return state_->cache_only;
}

void HubClient::set_cache_only(bool cache_only) {
  std::lock_guard guard(state_->mutex);
  state_->cache_only = cache_only;
}

// The lock covers only the read of the set folder and is dropped before the overlay and the model
// cache are asked.
fs::path HubClient::default_cache_dir() const {
  {
    std::lock_guard guard(state_->mutex);
    if (state_->cache_dir) return *state_->cache_dir;
  }
  const auto variable = env_overlay::env_overlay().get("HF_HUB_CACHE");
  if (variable && !variable->empty()) return *variable;
  return model_cache::hf_cache_dir();
}

void HubClient::set_default_cache_dir(fs::path folder) {
  std::lock_guard guard(state_->mutex);
  if (folder.empty()) {
    state_->cache_dir.reset();
  } else {
    state_->cache_dir = std::move(folder);
  }
}

// Built on first use; the language makes that initialisation safe across threads.
HubClient& hub_client() {
  static HubClient client;
  return client;
}

std::optional<fs::path> cached_snapshot(const std::string& repo_id,
                                        const std::optional<std::string>& cache_dir,
                                        const std::string& revision) {
  // The revision becomes a path part under refs/ and snapshots/, so it is checked before any path
  // is built.
  if (!is_plain_name(revision)) return std::nullopt;
  const fs::path cache =
      cache_dir && !cache_dir->empty() ? fs::path(*cache_dir) : hub_client().default_cache_dir();
  const auto repo = repo_folder(repo_id, cache);
  if (!repo) return std::nullopt;
  return snapshot_in(*repo, revision);
}

HubAnswer stock_hf_hub_download(const HubCall& call) {
  const std::string repo = checked_repo(call);
  const std::string revision = checked_revision(call);
  const auto filename = filename_of(call);
  if (!filename || !is_inside_path(*filename)) throw HubError("hub call names no valid file name");
  const auto snapshot = cached_snapshot(repo, cache_of(call).string(), revision);
  std::error_code error;
  // The check follows links, so a snapshot link whose blob is gone counts as not cached.
  if (!snapshot || !fs::is_regular_file(*snapshot / *filename, error)) {
    not_cached("File '" + *filename + "' of '" + repo + "'", call);
  }
  return (*snapshot / *filename).string();
}

// Answers the folder as it stands, without comparing it with `allow_patterns`.
HubAnswer stock_snapshot_download(const HubCall& call) {
  const std::string repo = checked_repo(call);
  const std::string revision = checked_revision(call);
  const auto snapshot = cached_snapshot(repo, cache_of(call).string(), revision);
  if (!snapshot) not_cached("Snapshot of '" + repo + "'", call);
  return snapshot->string();
}

}  // namespace ondara::sidecar::hub_client
