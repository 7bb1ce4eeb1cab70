#pragma once
// Runs a cpp-httplib server, already bound to its port, on a thread of its own and waits (bounded
// by time) until it listens.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/event_wait.hpp"

namespace ondara::core::test {

// Starts `server` on `thread` and returns once it listens; otherwise stops it, joins the thread
// and throws, naming `what`.
inline void listenOnThread(httplib::Server& server, std::thread& thread, const std::string& what) {
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  thread = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!server.is_running()) {
    if (*ended || std::chrono::steady_clock::now() >= deadline) {
      server.stop();
      thread.join();
      throw std::runtime_error(what + " did not start listening");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ondara::core::test
