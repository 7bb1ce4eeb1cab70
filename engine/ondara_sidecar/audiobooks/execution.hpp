#pragma once
// Audiobook speech execution and the run dispatcher that works through queued audiobook runs.

#include <functional>
#include <memory>
#include <string>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::audiobooks {

// Speaks audiobook text through the application's speech providers.
class SpeechExecution {
 public:
  explicit SpeechExecution(speech_common::SpeechRouteDependencies dependencies);
  const speech_common::SpeechRouteDependencies& dependencies() const { return dependencies_; }

  // Freezes a book's settings for a plan: {identity, voice_asset, reference_audio_file}. The
  // settings must pass as a speech request of the text "Audio". A voice asset's sample is
  // copied once to <state>/audiobook-inputs/<sha256>.<ext>; `identity` names it by its hash.
  Record snapshot(const nlohmann::ordered_json& settings) const;
  // One fragment's WAV bytes from a plan snapshot, under the model runtime lock (it waits).
  std::string speak(const std::string& snapshot_json, const std::string& text) const;

 private:
  speech_common::SpeechRouteDependencies dependencies_;
};

// The fragment producer: WAV bytes of `text` for a plan snapshot.
using SpeakFragment =
    std::function<std::string(const std::string& snapshot_json, const std::string& text)>;

struct DispatcherOptions {
  double heartbeat_seconds = 10;  // lease renewals while a fragment is produced
  double idle_seconds = 1;        // wait after an empty or failed claim
  SpeakFragment speak;            // empty: the execution's speak
};

class AudiobookDispatcher {
 public:
  AudiobookDispatcher(AudiobookRuns runs, std::shared_ptr<SpeechExecution> execution,
                      DispatcherOptions options = {});
  ~AudiobookDispatcher();  // stops
  AudiobookDispatcher(const AudiobookDispatcher&) = delete;
  AudiobookDispatcher& operator=(const AudiobookDispatcher&) = delete;

  const std::string& owner() const { return owner_; }  // "runner_" + 32 hex digits
  // Starts the worker "ondara-audiobook-runs" without blocking; a second start does nothing.
  void start();
  // Ends the worker (waits at most 5 s); safe when it never started.
  void stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::string owner_;
  std::shared_ptr<threads::StopEvent> stop_event_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
