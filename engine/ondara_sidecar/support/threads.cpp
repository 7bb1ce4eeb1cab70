#include "ondara_sidecar/support/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <map>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::threads {
namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::thread::id, std::string>& registry() {
  static std::map<std::thread::id, std::string> r;
  return r;
}

void unregister_current() {
  std::lock_guard lock(registry_mutex());
  registry().erase(std::this_thread::get_id());
}

}  // namespace

std::string kernel_name(std::string_view logical_name) {
  return std::string(logical_name.substr(0, 15));
}

void set_current_thread_name(std::string_view logical_name) {
  {
    std::lock_guard lock(registry_mutex());
    registry()[std::this_thread::get_id()] = std::string(logical_name);
  }
  pthread_setname_np(pthread_self(), kernel_name(logical_name).c_str());
}

std::string current_thread_name() {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(std::this_thread::get_id());
  return it == registry().end() ? std::string() : it->second;
}

std::vector<std::string> live_thread_names() {
  std::lock_guard lock(registry_mutex());
  std::vector<std::string> names;
  for (const auto& [id, name] : registry()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

NamedThread::NamedThread(std::string logical_name, std::function<void()> body)
    : name_(std::move(logical_name)), shared_(std::make_shared<Shared>()) {
  // The registry must exist before the owner of this thread finishes construction, so that it
  // is destroyed after the owner (and its thread) at exit.
  registry_mutex();
  registry();
  thread_ = std::thread([name = name_, shared = shared_, body = std::move(body)] {
    set_current_thread_name(name);
    struct Done {
      std::shared_ptr<Shared> shared;
      ~Done() {
        unregister_current();
        {
          std::lock_guard lock(shared->mutex);
          shared->done = true;
        }
        shared->cv.notify_all();
      }
    } done{shared};
    // A failure must not end the process: it is logged with the thread's name and the thread ends.
    try {
      body();
    } catch (const std::exception& error) {
      log::get()->error("thread.unhandled_error name={} error={}", name, error.what());
    } catch (...) {
      log::get()->error("thread.unhandled_error name={}", name);
    }
  });
  // The kernel name is also set from here, so it is in place once the constructor returns (a
  // failure because the thread already ended is harmless).
  pthread_setname_np(thread_.native_handle(), kernel_name(name_).c_str());
}

NamedThread::NamedThread(NamedThread&& other) noexcept = default;

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.join();
    name_ = std::move(other.name_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (thread_.joinable()) thread_.join();
}

bool NamedThread::alive() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return !shared_->done;
}

void NamedThread::join() {
  if (thread_.joinable()) thread_.join();
}

bool NamedThread::join_for(double seconds) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                              [this] { return shared_->done; }))
      return false;
  }
  thread_.join();
  return true;
}

bool NamedThread::stop_and_join_for(StopEvent& stop, double seconds) {
  stop.set();
  return join_for(seconds);
}

void NamedThread::detach() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace ondara::sidecar::threads
