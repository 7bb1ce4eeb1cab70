#pragma once
// What a playback test's view model plays through: a manual clock that moves only when told, the
// null output on it and a waveform cache of its own.

#include <QCoreApplication>
#include <chrono>

#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::core::test {

// Lets queued deliveries run: five rounds of the event loop.
inline void settleEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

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

  // Moves the clock on in ticks of the player's timer, letting queued deliveries run between.
  void play(std::chrono::milliseconds span) {
    using namespace std::chrono_literals;
    for (auto done = 0ms; done < span; done += 100ms) {
      clock.advance(100ms);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
  }

  ManualClock clock;
  NullAudioOutput output;
  WaveformSampleCache cache;
};

}  // namespace ondara::core::test
