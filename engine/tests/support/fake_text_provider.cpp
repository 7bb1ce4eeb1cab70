/*
 * Answers chat requests in either of two JSON formats, chosen by the end of the request path, from
 * a queue of scripted answers. Each request is recorded and takes its answer under one mutex; the
 * reply is built after the lock is gone. Held answers wait until release(), which the destructor
 * also calls so that shutdown cannot hang on them.
 */
#include "support/fake_text_provider.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/ascii_text.hpp"
#include "support/eventually.hpp"

namespace ondara::test {
namespace {

std::string built_answer(const ScriptedAnswer& answer, bool anthropic) {
  nlohmann::ordered_json body;
  if (anthropic) {
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    if (!answer.reasoning.empty()) {
      content.push_back({{"type", "thinking"}, {"thinking", answer.reasoning}});
    }
    content.push_back({{"type", "text"}, {"text", answer.content}});
    body = {{"id", "msg_1"},   {"type", "message"},  {"role", "assistant"},
            {"model", "fake"}, {"content", content}, {"stop_reason", "end_turn"}};
  } else {
    nlohmann::ordered_json message{{"role", "assistant"}, {"content", answer.content}};
    if (!answer.reasoning.empty()) message["reasoning_content"] = answer.reasoning;
    // The extra braces around the choice make "choices" an array with one object in it.
    body = {{"id", "chatcmpl-1"},
            {"object", "chat.completion"},
            {"model", "fake"},
            {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
  }
  return body.dump();
}

}  // namespace

FakeTextProvider::FakeTextProvider() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(.*)", [this](const httplib::Request& request, httplib::Response& response) {
    ScriptedAnswer answer;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      ProviderRequest recorded{request.path, {}, request.body};
      for (const auto& [name, value] : request.headers) recorded.headers[ascii_lower(name)] = value;
      requests_.push_back(std::move(recorded));
      // The answer is taken before the path is checked, so a request to an unknown route uses up a
      // script as well. With the queue empty, the default stands: status 200 and "OK".
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      // Waiting gives up the mutex, so other requests and release() can proceed. `released_` never
      // returns to false: after one release, later held answers go out at once.
      if (answer.hold) released_cv_.wait(hold, [this] { return released_; });
    }
    const bool anthropic = request.path.ends_with("/v1/messages");
    if (!anthropic && !request.path.ends_with("/chat/completions")) {
      response.status = 404;
      response.set_content(R"({"error": "no such route"})", "application/json");
      return;
    }
    response.status = answer.status;
    // A scripted body replaces the built one in either format, while the scripted status applies
    // in both cases.
    response.set_content(answer.body.empty() ? built_answer(answer, anthropic) : answer.body,
                         "application/json");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the loop runs would be lost: wait for the loop.
  if (!eventually([this] { return server_->is_running(); }, 60, std::chrono::milliseconds(1))) {
    server_->stop();
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined would end the program.
    thread_.join();
    throw std::runtime_error("the fake text provider did not start listening");
  }
}

FakeTextProvider::~FakeTextProvider() {
  // Must precede stop(), since a handler still holding its answer would block the join.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeTextProvider::base_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeTextProvider::script(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> hold(mutex_);
  answers_.push_back(std::move(answer));
}

void FakeTextProvider::release() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

std::vector<ProviderRequest> FakeTextProvider::requests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

}  // namespace ondara::test
