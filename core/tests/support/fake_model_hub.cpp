/*
 * Serves in-memory repositories over HTTP: one route lists a repository's files, the other
 * delivers a file with its commit and ETag. serve() fills the table that both routes read, and may
 * be called while the server runs, because Repos guards the table with its own mutex. The handlers
 * share ownership of Repos instead of pointing back to the FakeModelHub. The constructor registers
 * the routes and binds the port before it starts the listening thread, so endpoint() is valid from
 * then on.
 */
#include "support/fake_model_hub.hpp"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "support/listening_server.hpp"

namespace ondara::core::test {
namespace {

std::string sha1Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1)
      .toHex()
      .toStdString();
}

// The hub's ETag of a file it serves directly.
std::string gitBlobSHA1(const std::string& content) {
  // For "hello" the hashed bytes are "blob 5", a NUL and "hello". The NUL is pushed as a character
  // because a C string would end at it.
  std::string blob = "blob " + std::to_string(content.size());
  blob.push_back('\0');
  return sha1Hex(blob + content);
}

}  // namespace

struct FakeModelHub::Repos {
  struct Repo {
    std::string commit;
    std::map<std::string, std::string> files;
  };
  std::mutex mutex;
  std::map<std::string, Repo> byID;

  // Returns a copy, so a handler builds its answer without the lock even if serve() replaces the
  // repository meanwhile.
  std::optional<Repo> find(const std::string& id) {
    std::lock_guard lock(mutex);
    const auto found = byID.find(id);
    return found == byID.end() ? std::nullopt : std::optional(found->second);
  }
};

FakeModelHub::FakeModelHub()
    : repos_(std::make_shared<Repos>()), server_(std::make_unique<httplib::Server>()) {
  const std::shared_ptr<Repos> repos = repos_;
  server_->Get(R"(/api/models/([^/]+/[^/]+)/revision/[^/]+)",
               [repos](const httplib::Request& request, httplib::Response& response) {
                 // Group 1 is "owner/name". The revision is matched but not captured, so any
                 // revision gets the same commit.
                 const auto repo = repos->find(request.matches[1].str());
                 if (!repo) {
                   response.status = 404;
                   return;
                 }
                 nlohmann::json siblings = nlohmann::json::array();
                 for (const auto& [name, content] : repo->files) {
                   siblings.push_back({{"rfilename", name}, {"size", content.size()}});
                 }
                 const nlohmann::json listing = {{"id", request.matches[1].str()},
                                                 {"sha", repo->commit},
                                                 {"siblings", siblings}};
                 response.set_content(listing.dump(), "application/json");
               });
  // GET and HEAD alike; httplib leaves the body out of a HEAD answer.
  server_->Get(R"(/([^/]+/[^/]+)/resolve/[^/]+/(.+))",
               [repos](const httplib::Request& request, httplib::Response& response) {
                 const auto repo = repos->find(request.matches[1].str());
                 // The file group may contain slashes: "/o/n/resolve/main/sub/a.json" looks up
                 // "sub/a.json".
                 if (!repo || !repo->files.contains(request.matches[2].str())) {
                   response.status = 404;
                   return;
                 }
                 const std::string& content = repo->files.at(request.matches[2].str());
                 response.set_header("X-Repo-Commit", repo->commit);
                 response.set_header("ETag", "\"" + gitBlobSHA1(content) + "\"");
                 response.set_content(content, "application/octet-stream");
               });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake model hub could not listen");
  listenOnThread(*server_, thread_, "the fake model hub");
}

FakeModelHub::~FakeModelHub() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

QString FakeModelHub::endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

void FakeModelHub::serve(const std::string& repoID, std::map<std::string, std::string> files) {
  std::lock_guard lock(repos_->mutex);
  // The commit is derived from the ID alone: serving the same ID again replaces the files but
  // keeps the commit, while the ETags follow the new contents.
  repos_->byID[repoID] = {sha1Hex("commit " + repoID), std::move(files)};
}

}  // namespace ondara::core::test
