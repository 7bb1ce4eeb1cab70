/*
 * Serves test-defined repositories over HTTP from a server thread, with the listing, redirects,
 * digests and transfer faults read from one shared state. Setting or changing a repository
 * recomputes its digests under the state's mutex, and the handlers look both up under that same
 * mutex. One condition variable carries all waiting: silent listings, stalled transfers and a test
 * waiting for a stall. Shutdown has to wake those waiters before it stops the server and joins the
 * thread.
 */
#include "support/fake_hub.hpp"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ondara_sidecar/support/digest.hpp"

namespace ondara::test {

namespace {

// What the hub serves of one file, worked out once per change of the file.
struct Served {
  std::string sha256;
  std::string git_sha1;
  std::shared_ptr<const std::string> body;  // the bytes sent (flipped when asked)
};

Served served_of(const FakeHubFile& file) {
  std::string body = file.content;
  // Only the body sent is altered. The digests below come from the unaltered content, so a client
  // that hashes its download finds a mismatch. Empty content has no byte to flip and is served as
  // it is.
  if (file.wrong_bytes && !body.empty()) body[0] = static_cast<char>(body[0] ^ 0x5a);
  return {sha256_hex_of(file.content), git_blob_sha1_of(file.content),
          std::make_shared<const std::string>(std::move(body))};
}

}  // namespace

std::string sha256_hex_of(const std::string& bytes) { return sidecar::digest::sha256_hex(bytes); }

std::string git_blob_sha1_of(const std::string& bytes) {
  return sidecar::digest::git_blob_sha1_hex(bytes);
}

std::string commit_of(const std::string& word) { return git_blob_sha1_of("commit " + word); }

// Each file in `repos` needs its entry in `served`, because the handlers fetch it with at(), which
// throws when it is missing. Methods that put in or change a file therefore update both under
// `mutex`.
struct FakeHub::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, FakeHubRepo> repos;
  std::map<std::pair<std::string, std::string>, Served> served;  // by (repo, file)
  std::vector<FakeHubRequest> requests;
  bool stopping = false;
  int stalled = 0;
  int stall_events = 0;  // transfers that reached a stall, ever

  void record(const httplib::Request& request) {
    FakeHubRequest entry{request.method, request.path, {}};
    // A header sent more than once keeps its last value here.
    for (const auto& [name, value] : request.headers) entry.headers[name] = value;
    std::lock_guard lock(mutex);
    requests.push_back(std::move(entry));
  }
};

FakeHub::FakeHub()
    : state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
  // The handlers capture this shared pointer rather than the hub object, so the state lives as
  // long as anything that still uses it.
  const std::shared_ptr<State> state = state_;
  server_->Get(
      R"(/api/models/([^/]+)/([^/]+)/revision/([^/]+))",
      [state](const httplib::Request& request, httplib::Response& response) {
        // record() locks the mutex itself, so it must run before the handler takes the lock; the
        // mutex is not recursive.
        state->record(request);
        // The revision in the URL is not compared with anything: any revision gets the
        // repository's one set of files and its one `sha`.
        const std::string repo_id = request.matches[1].str() + "/" + request.matches[2].str();
        std::unique_lock lock(state->mutex);
        const auto it = state->repos.find(repo_id);
        if (it == state->repos.end()) {
          response.status = 404;
          return;
        }
        if (it->second.listing_silent) {
          // Only shutdown ends this wait. Clearing `listing_silent` later does not release a
          // request already waiting here.
          state->changed.wait(lock, [&] { return state->stopping; });
          response.status = 503;
          return;
        }
        const FakeHubRepo& repo = it->second;
        if (repo.listing_status != 200) {
          response.status = repo.listing_status;
          return;
        }
        if (repo.listing_body) {
          response.set_content(*repo.listing_body, "application/json");
          return;
        }
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto& [name, file] : repo.files) {
          const Served& digests = state->served.at({repo_id, name});
          nlohmann::json sibling = {
              {"rfilename", name}, {"size", file.content.size()}, {"blobId", digests.git_sha1}};
          if (file.lfs) {
            sibling["lfs"] = {{"sha256", digests.sha256}, {"size", file.content.size()}};
          }
          siblings.push_back(sibling);
        }
        response.set_content(
            nlohmann::json{{"id", repo_id}, {"sha", repo.sha}, {"siblings", siblings}}.dump(),
            "application/json");
      });
  // Shared by the resolve and CDN routes. A missing file or a forced status ends the request
  // first; then an LFS file on the resolve route gets its redirect, and what remains is answered
  // directly.
  const auto serve = [state](const httplib::Request& request, httplib::Response& response,
                             const std::string& repo_id, const std::string& filename, bool cdn) {
    std::unique_lock lock(state->mutex);
    const auto repo = state->repos.find(repo_id);
    if (repo == state->repos.end() || repo->second.files.count(filename) == 0) {
      response.status = 404;
      return;
    }
    const FakeHubFile& file = repo->second.files.at(filename);
    if (file.status != 200) {
      response.status = file.status;
      return;
    }
    const Served& digests = state->served.at({repo_id, filename});
    const std::string etag = file.lfs ? digests.sha256 : digests.git_sha1;
    if (!cdn) response.set_header("X-Repo-Commit", repo->second.sha);
    if (file.lfs && !cdn) {
      response.status = 302;
      // With an empty `cdn` the address is a path such as "/cdn/org/name/file", which a client
      // resolves against this same hub.
      response.set_header("Location", repo->second.cdn + "/cdn/" + repo_id + "/" + filename);
      response.set_header("X-Linked-Etag", "\"" + etag + "\"");
      response.set_header("X-Linked-Size", std::to_string(file.content.size()));
      return;
    }
    response.set_header("ETag", "\"" + etag + "\"");
    // httplib sends HEAD requests to the Get handlers too. No body follows, so the length has to
    // be set by hand.
    if (request.method == "HEAD") {
      response.set_header("Content-Length", std::to_string(file.content.size()));
      return;
    }
    // The transfer shares ownership of these bytes, so a later change of the file does not alter a
    // download in progress. The cut and stall knobs are read afresh for each piece and do take
    // effect midway.
    const std::shared_ptr<const std::string> content = digests.body;
    const std::size_t size = content->size();
    lock.unlock();
    response.set_content_provider(
        size, "application/octet-stream",
        [state, repo_id, filename, content](std::size_t offset, std::size_t length,
                                            httplib::DataSink& sink) {
          // With `cut_after` at 100000, the first piece ends at 65536, the second is shortened to
          // end at 100000, and the next call returns false, which breaks the transfer off.
          std::size_t end = offset + std::min<std::size_t>(length, 65536);
          {
            std::unique_lock lock(state->mutex);
            const FakeHubFile& now = state->repos.at(repo_id).files.at(filename);
            if (now.cut_after && offset >= static_cast<std::size_t>(*now.cut_after)) return false;
            if (now.cut_after) end = std::min(end, static_cast<std::size_t>(*now.cut_after));
            if (now.stall_at && offset >= static_cast<std::size_t>(*now.stall_at)) {
              ++state->stalled;
              // Unlike `stalled`, this counter never goes down, so a stall that has already been
              // released still counts for wait_for_stall().
              ++state->stall_events;
              state->changed.notify_all();
              state->changed.wait(lock, [&] {
                // Looked up again at each wake, because set_repo() may have replaced the file
                // objects during the wait.
                const FakeHubFile& current = state->repos.at(repo_id).files.at(filename);
                // Only clearing the knob lets the transfer go on; moving it to a later offset does
                // not.
                return state->stopping || !current.stall_at;
              });
              --state->stalled;
              if (state->stopping) return false;
            } else if (now.stall_at) {
              // Ends this piece exactly at the stall offset, so the client gets all bytes before
              // it and the next call does the waiting.
              end = std::min(end, static_cast<std::size_t>(*now.stall_at));
            }
          }
          return sink.write(content->data() + offset, end - offset);
        });
  };
  server_->Get(R"(/([^/]+)/([^/]+)/resolve/([^/]+)/(.+))",
               [state, serve](const httplib::Request& request, httplib::Response& response) {
                 state->record(request);
                 serve(request, response, request.matches[1].str() + "/" + request.matches[2].str(),
                       request.matches[4].str(), false);
               });
  server_->Get(R"(/cdn/([^/]+)/([^/]+)/(.+))",
               [state, serve](const httplib::Request& request, httplib::Response& response) {
                 state->record(request);
                 serve(request, response, request.matches[1].str() + "/" + request.matches[2].str(),
                       request.matches[3].str(), true);
               });
  // Binding before the thread starts means the port is known once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake hub could not listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeHub::~FakeHub() {
  {
    std::lock_guard lock(state_->mutex);
    // Must come before stop() and join(): a handler still waiting on the condition would keep the
    // server thread from finishing.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHub::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHub::set_repo(const std::string& repo_id, FakeHubRepo repo) {
  std::lock_guard lock(state_->mutex);
  // Runs before `repo` is moved from. Entries of files the new repository lacks stay behind, but
  // handlers check `repos` first.
  for (const auto& [name, file] : repo.files) state_->served[{repo_id, name}] = served_of(file);
  state_->repos[repo_id] = std::move(repo);
}

void FakeHub::change_file(const std::string& repo_id, const std::string& filename,
                          const std::function<void(FakeHubFile&)>& change) {
  {
    std::lock_guard lock(state_->mutex);
    FakeHubFile& file = state_->repos.at(repo_id).files.at(filename);
    // Runs with the mutex held, so the callback must not call the hub's own methods, which would
    // lock it again. An unknown repository or file throws before this point.
    change(file);
    state_->served[{repo_id, filename}] = served_of(file);
  }
  // Wakes stalled transfers so that they see whether `stall_at` is now cleared.
  state_->changed.notify_all();
}

void FakeHub::change_repo(const std::string& repo_id,
                          const std::function<void(FakeHubRepo&)>& change) {
  {
    std::lock_guard lock(state_->mutex);
    FakeHubRepo& repo = state_->repos.at(repo_id);
    change(repo);
    for (const auto& [name, file] : repo.files) state_->served[{repo_id, name}] = served_of(file);
  }
  state_->changed.notify_all();
}

void FakeHub::release_stalls() {
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, repo] : state_->repos) {
      for (auto& [name, file] : repo.files) file.stall_at.reset();
    }
  }
  state_->changed.notify_all();
}

bool FakeHub::wait_for_stall(double seconds) {
  std::unique_lock lock(state_->mutex);
  const bool reached = state_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    return state_->stall_events > seen_stalls_;
  });
  // Takes in all stalls so far: if two transfers stalled since the last call, this call returns
  // true at once and the next one waits for a third.
  seen_stalls_ = state_->stall_events;
  return reached;
}

std::vector<FakeHubRequest> FakeHub::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int FakeHub::count(const std::string& method, const std::string& part) const {
  std::lock_guard lock(state_->mutex);
  int found = 0;
  for (const FakeHubRequest& request : state_->requests) {
    // An LFS download that follows its redirect to this hub leaves two entries, one with
    // "/resolve/" and one with "/cdn/" in its path.
    if (request.method == method && request.path.find(part) != std::string::npos) ++found;
  }
  return found;
}

}  // namespace ondara::test
