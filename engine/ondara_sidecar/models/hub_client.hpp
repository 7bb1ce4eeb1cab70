#pragma once
// The model-hub client: one process-wide facade over the hub's two download operations, single
// files (`hf_hub_download`) and repository snapshots (`snapshot_download`). This build has no
// network code: the stock operations answer from the local cache, laid out as
// "<cache>/models--<org>--<name>/snapshots/<commit>/<file>" with "refs/<revision>" naming the
// commit, and fail with EntryNotFoundError for anything not there. The operations are
// replaceable, so a loader can install wrappers of its own for the rest of the process.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondara::sidecar::hub_client {

// A hub call that cannot be answered. type_name() is the failure's kind as logs name it.
class HubError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* type_name() const noexcept { return "HubError"; }
};

// The file or snapshot is not in the local cache (and is not downloaded).
class EntryNotFoundError : public HubError {
 public:
  using HubError::HubError;
  const char* type_name() const noexcept override { return "LocalEntryNotFoundError"; }
};

// The positional arguments and named options of one call, as the caller gave them. For the
// stock operations the first positional argument is the repository id when `repo_id` is not
// given, and the second the file name when `filename` is not given.
struct HubCall {
  std::vector<std::string> args{};
  std::optional<std::string> repo_id{};
  std::optional<std::string> filename{};
  std::optional<std::string> cache_dir{};
  std::optional<std::string> revision{};  // default "main"
  std::optional<bool> local_files_only{};
  // The files of a snapshot the caller needs; a cache-only answer is the snapshot folder as it is.
  std::optional<std::vector<std::string>> allow_patterns{};
};

// What an operation answers: the local path as text. A replacement may answer something that is
// no path (absent here); callers refuse that.
using HubAnswer = std::optional<std::string>;
using HubOperation = std::function<HubAnswer(const HubCall&)>;

class HubClient {
 public:
  HubClient();
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  // The current operations (the stock ones until replaced).
  HubOperation hf_hub_download() const;
  HubOperation snapshot_download() const;
  // Replaces an operation for every later caller; an empty one restores the stock operation.
  void set_hf_hub_download(HubOperation operation);
  void set_snapshot_download(HubOperation operation);

  // Offline: no call may reach the network, whatever its options say. Also offline while the
  // environment overlay's HF_HUB_OFFLINE is 1, true, yes or on.
  bool offline() const;
  void set_offline(bool offline);
  // Cache-only: every call is answered as if it asked for `local_files_only`.
  bool cache_only() const;
  void set_cache_only(bool cache_only);

  // The cache the stock operations read when a call names none: the one set here, else the
  // overlay's HF_HUB_CACHE, else the managed model cache.
  std::filesystem::path default_cache_dir() const;
  // An empty folder sets none again.
  void set_default_cache_dir(std::filesystem::path folder);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide client. Its default cache is the managed model cache.
HubClient& hub_client();

// The stock operations themselves (what the client starts with).
HubAnswer stock_hf_hub_download(const HubCall& call);
HubAnswer stock_snapshot_download(const HubCall& call);

// The mark a snapshot folder holds while its files are still being downloaded; a marked folder
// is not a snapshot.
inline constexpr const char* kIncompleteMark = ".ondara-incomplete";

// The cached snapshot folder of `repo_id` in `cache_dir` (the client's default cache when
// absent): the commit refs/<revision> names, else the only snapshot (marked folders
// left out); absent when there is none
// or the id is no "<org>/<name>".
std::optional<std::filesystem::path> cached_snapshot(
    const std::string& repo_id, const std::optional<std::string>& cache_dir = std::nullopt,
    const std::string& revision = "main");

}  // namespace ondara::sidecar::hub_client
