#pragma once
// Audiobook export repository and its worker.

#include <memory>
#include <string>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::audiobooks {

class AudiobookExports : public AudiobookRepository {
 public:
  using AudiobookRepository::AudiobookRepository;
};

class AudiobookExportDispatcher {
 public:
  explicit AudiobookExportDispatcher(AudiobookExports exports);
  ~AudiobookExportDispatcher();  // stops the worker
  AudiobookExportDispatcher(const AudiobookExportDispatcher&) = delete;
  AudiobookExportDispatcher& operator=(const AudiobookExportDispatcher&) = delete;

  const std::string& owner() const { return owner_; }  // "exporter_" + 32 hex digits
  void start();  // thread "audiobook-export"; a second start changes nothing
  void stop();   // sets the stop event and waits at most 1 s

 private:
  AudiobookExports exports_;
  std::string owner_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
