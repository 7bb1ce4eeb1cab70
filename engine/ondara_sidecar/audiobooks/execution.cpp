#include "ondara_sidecar/audiobooks/execution.hpp"

#include <utility>

#include "ondara_sidecar/log.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

constexpr const char* kThreadName = "ondara-audiobook-runs";
constexpr double kStopWaitSeconds = 5.0;

}  // namespace

SpeechExecution::SpeechExecution(routes::SpeechRouteDependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

AudiobookDispatcher::AudiobookDispatcher(AudiobookRuns runs,
                                         std::shared_ptr<SpeechExecution> execution)
    : runs_(runs), execution_(std::move(execution)) {}

AudiobookDispatcher::~AudiobookDispatcher() { stop(); }

void AudiobookDispatcher::start() {
  if (thread_) return;
  stop_event_ = std::make_shared<threads::StopEvent>();
  // No run is executed by this build yet: the worker only waits for its stop event.
  thread_ =
      std::make_unique<threads::NamedThread>(kThreadName, [stop = stop_event_] { stop->wait(); });
}

void AudiobookDispatcher::stop() {
  if (!thread_) return;
  stop_event_->set();
  // The worker holds nothing of this object, so one that does not end can be left behind.
  if (!thread_->join_for(kStopWaitSeconds)) {
    log::get()->warn("audiobook_dispatcher.stop_timeout");
    thread_->detach();
  }
  thread_.reset();
}

}  // namespace ondara::sidecar::audiobooks
