#pragma once
// A loopback HTTP server for client tests: records every request raw and answers as told.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondara::test {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::size_t body_size = 0;
  bool has_header(const std::string& name) const;
  std::string header(const std::string& name) const;  // name without regard to case
};

struct CannedAnswer {
  int status = 200;
  std::string body = "{}";
  std::vector<std::pair<std::string, std::string>> headers;
  bool silent = false;    // read the request, never answer
  bool keep_body = true;  // false: bodies are read and dropped (their size is kept)
  bool cut_body = false;  // the whole body's length is declared, half of it sent, then closed
};

class RecordingServer {
 public:
  explicit RecordingServer(CannedAnswer answer = {});
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  void answer_with(CannedAnswer answer);
  std::vector<RecordedRequest> requests();

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  CannedAnswer answer_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> held_;  // connections of a silent answer
  std::thread thread_;
};

}  // namespace ondara::test
