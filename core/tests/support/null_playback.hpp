#pragma once
// What a playback test's view model plays through: a manual clock that moves only when told, the
// null output on it and a waveform cache of its own.

#include <QCoreApplication>
#include <chrono>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"

namespace ondara::core::test {

// Lets queued deliveries run and returns (drainEvents): what a thread or the engine brings later
// is waited for with spinUntil.
inline void settleEvents() { drainEvents(); }

struct NullPlayback {
  NullPlayback() : output(clock) { clock.setAutoAdvance(false); }

  AppViewModelEnvironment environment(UserDefaults& defaults) {
    AppViewModelEnvironment made;
    made.clock = &clock;
    made.defaults = &defaults;
    made.audioOutput = &output;
    made.waveformCache = &cache;
    return made;
  }

  // Moves the clock on in ticks of the player's timer, letting queued deliveries run between
  // (the null output plays on this clock and thread).
  void play(std::chrono::milliseconds span) {
    using namespace std::chrono_literals;
    for (auto done = 0ms; done < span; done += 100ms) {
      clock.advance(100ms);
      drainEvents();
    }
  }

  ManualClock clock;
  NullAudioOutput output;
  WaveformSampleCache cache;
};

}  // namespace ondara::core::test
