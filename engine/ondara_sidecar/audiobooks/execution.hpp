#pragma once
// Audiobook speech execution and the run dispatcher that works through queued audiobook runs.

#include <memory>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/routes/speech_common.hpp"
#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::audiobooks {

// Speaks audiobook text through the application's speech providers.
class SpeechExecution {
 public:
  explicit SpeechExecution(routes::SpeechRouteDependencies dependencies);
  const routes::SpeechRouteDependencies& dependencies() const { return dependencies_; }

 private:
  routes::SpeechRouteDependencies dependencies_;
};

class AudiobookDispatcher {
 public:
  AudiobookDispatcher(AudiobookRuns runs, std::shared_ptr<SpeechExecution> execution);
  ~AudiobookDispatcher();  // stops
  AudiobookDispatcher(const AudiobookDispatcher&) = delete;
  AudiobookDispatcher& operator=(const AudiobookDispatcher&) = delete;

  // Starts the worker "ondara-audiobook-runs" without blocking; a second start does nothing.
  void start();
  // Ends the worker (waits at most 5 s); safe when it never started.
  void stop();

 private:
  AudiobookRuns runs_;
  std::shared_ptr<SpeechExecution> execution_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
