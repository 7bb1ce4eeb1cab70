#pragma once
// Speech from the stand-in model runtime as the runtime suites measure it: the sentence they
// speak and the pitch of one result.

#include <gtest/gtest.h>

#include "model_runtime/model_runtime.hpp"
#include "model_runtime/speech_voice.hpp"

namespace ondara::test {

inline constexpr char kStandInSentence[] =
    "The quick brown fox jumps over the lazy dog near the river bank.";

// The estimated pitch of a result in Hz; a test failure (and 0) when it has none.
inline double pitch_of(const model_runtime::GenerationResult& result) {
  const auto hz =
      model_runtime::detail::estimate_pitch_hz(result.audio, result.sample_rate.value_or(0));
  EXPECT_TRUE(hz.has_value());
  return hz.value_or(0);
}

}  // namespace ondara::test
