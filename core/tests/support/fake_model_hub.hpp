#pragma once
// A model hub on 127.0.0.1 serving small repositories in the hub's layout: the listing
// "/api/models/<owner>/<name>/revision/<rev>" and each file at
// "/<owner>/<name>/resolve/<rev>/<file>", served directly with its git blob SHA-1 as ETag.
// Repositories it does not serve answer 404.

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace ondara::core::test {

class FakeModelHub {
 public:
  FakeModelHub();
  ~FakeModelHub();
  FakeModelHub(const FakeModelHub&) = delete;
  FakeModelHub& operator=(const FakeModelHub&) = delete;

  // "http://127.0.0.1:<port>"
  QString endpoint() const;
  // Serves `repoID` ("owner/name") at one commit with `files` (name to bytes).
  void serve(const std::string& repoID, std::map<std::string, std::string> files);

 private:
  struct Repos;
  std::shared_ptr<Repos> repos_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ondara::core::test
