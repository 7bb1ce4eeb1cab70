#pragma once
// The clock and user defaults the voice screens use, the process's own unless a test gives others.

#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"

namespace ondara::app {

// The clock and user defaults the voice screens use.
struct VoiceScreenEnvironment {
  core::Clock* clock = &core::systemClock();
  core::UserDefaults* defaults = &core::UserDefaults::standard();
};

}  // namespace ondara::app
