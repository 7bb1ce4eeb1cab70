#pragma once
// A fake text-AI provider on 127.0.0.1 (any free port): answers both wire formats
// (".../chat/completions" and ".../v1/messages") under any base path with scripted answers, and
// records every request with its headers and body.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ondara::test {

struct ScriptedAnswer {
  std::string content = "OK";
  std::string reasoning{};  // reasoning_content, or an Anthropic thinking block
  int status = 200;
  std::string body{};  // when set, sent as it stands instead of a built answer
  bool hold = false;   // answer only after release()
};

struct ProviderRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class FakeTextProvider {
 public:
  FakeTextProvider();
  ~FakeTextProvider();
  FakeTextProvider(const FakeTextProvider&) = delete;
  FakeTextProvider& operator=(const FakeTextProvider&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string base_url(const std::string& path = "") const;
  // Answers in this order; once used up, the default answer.
  void script(ScriptedAnswer answer);
  void release();
  std::vector<ProviderRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::deque<ScriptedAnswer> answers_;
  std::vector<ProviderRequest> requests_;
};

}  // namespace ondara::test
