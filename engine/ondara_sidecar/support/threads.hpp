#pragma once
// Named threads and stop events. The logical name (as the engine's docs and logs use it) is kept
// in a process-wide registry; the kernel gets its first 15 characters.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::threads {

// A stop signal: set from any thread, waited on with a bound.
using StopEvent = sync::Event;

// The first 15 characters of a logical name (the kernel's limit).
std::string kernel_name(std::string_view logical_name);

// Names the calling thread: registry entry plus kernel name.
void set_current_thread_name(std::string_view logical_name);
// The calling thread's logical name, or "" when it was never named.
std::string current_thread_name();
// Logical names of the named threads that are running now.
std::vector<std::string> live_thread_names();

// A joinable thread that names itself before running `body` and leaves the registry when it
// ends. `join_for` waits at most a bounded time.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(std::string logical_name, std::function<void()> body);
  NamedThread(NamedThread&&) noexcept;
  NamedThread& operator=(NamedThread&&) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();  // joins when still joinable

  const std::string& name() const { return name_; }
  bool joinable() const { return thread_.joinable(); }
  bool alive() const;
  void join();
  // True when the thread ended within `seconds` (then it is joined).
  bool join_for(double seconds);
  // Sets `stop`, then joins with the same bound: a thread that will not end in time is left
  // told to stop (false), so the caller can go on to shut down.
  bool stop_and_join_for(StopEvent& stop, double seconds);
  // Leaves a thread that would not end; used only on the way to _exit.
  void detach();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  std::string name_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace ondara::sidecar::threads
