#pragma once
// A model hub on 127.0.0.1 serving the repositories a test defines, in the hub's URL and header
// layout: the listing "/api/models/<repo>/revision/<rev>", "/<repo>/resolve/<rev>/<file>" (LFS
// files answer 302 to a CDN path with X-Linked-Etag/X-Linked-Size, small files 200 with an ETag
// that is their git blob SHA-1) and byte ranges. Every file has fault knobs.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ondara::test {

struct FakeHubFile {
  std::string content;
  bool lfs = true;  // false: served directly, etag = git blob SHA-1
  std::optional<std::int64_t> cut_after = std::nullopt;  // the transfer closes at this offset
  std::optional<std::int64_t> stall_at =
      std::nullopt;          // the transfer stops at this offset until released
  bool wrong_bytes = false;  // the first byte served is flipped
  int status = 200;          // 404, 500: resolve answers that
};

struct FakeHubRepo {
  std::string sha;  // the commit (40 hex digits unless a test wants a bad one)
  std::map<std::string, FakeHubFile> files;
  int listing_status = 200;
  bool listing_silent = false;                             // the listing never answers
  std::optional<std::string> listing_body = std::nullopt;  // served in place of the built listing
  std::string cdn;  // LFS redirects go to this base address ("": this hub's own "/cdn/")
};

struct FakeHubRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
};

// Hex helpers for expected values.
std::string sha256_hex_of(const std::string& bytes);
std::string git_blob_sha1_of(const std::string& bytes);
// A commit id made from a word.
std::string commit_of(const std::string& word);

class FakeHub {
 public:
  FakeHub();
  ~FakeHub();
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  std::string endpoint() const;  // "http://127.0.0.1:<port>"
  void set_repo(const std::string& repo_id, FakeHubRepo repo);
  // Changes one file's knobs (the content stays unless given).
  void change_file(const std::string& repo_id, const std::string& filename,
                   const std::function<void(FakeHubFile&)>& change);
  void change_repo(const std::string& repo_id, const std::function<void(FakeHubRepo&)>& change);
  // Lets stalled transfers go on; `stall_at` knobs are cleared.
  void release_stalls();
  // True once a transfer has reached a stall since the last call (waits on a condition).
  bool wait_for_stall(double seconds = 20);

  std::vector<FakeHubRequest> requests() const;
  // Requests whose method matches and whose path contains `part`.
  int count(const std::string& method, const std::string& part) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  int seen_stalls_ = 0;
};

}  // namespace ondara::test
