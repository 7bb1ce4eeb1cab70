#include "ondara_sidecar/audiobooks/exports.hpp"

#include "ondara_sidecar/ids.hpp"
#include "ondara_sidecar/service_threads.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

constexpr double kIdlePollSeconds = 0.5;
constexpr double kStopWaitSeconds = 1;

}  // namespace

AudiobookExportDispatcher::AudiobookExportDispatcher(AudiobookExports exports)
    : exports_(exports),
      owner_("exporter_" + ids::uuid4_hex()),
      stop_event_(std::make_shared<threads::StopEvent>()) {}

AudiobookExportDispatcher::~AudiobookExportDispatcher() { stop(); }

// Claiming and rendering queued exports come with the export store; until then the worker only
// waits between polls.
void AudiobookExportDispatcher::start() {
  if (thread_) return;
  thread_ = service_threads::start_idle_loop("audiobook-export", stop_event_, kIdlePollSeconds);
}

void AudiobookExportDispatcher::stop() {
  service_threads::stop_within(*stop_event_, std::move(thread_), kStopWaitSeconds);
}

}  // namespace ondara::sidecar::audiobooks
