/*
 * Checks which model load failures are reported as a missing Metal device and which are left to
 * the engine's own error. One helper throws a failure with a chosen text and lets the Metal check
 * look at it first; a second one hands the resulting error back as a value for comparison. The
 * last test catches the error directly, because it looks at the nested cause.
 */
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters {
namespace {

// A model load that fails with `text`, handled the way the engines handle it: the Metal check
// first, then the engine's own error.
void load_model_failing_with(const std::string& text, const std::string& capability) {
  try {
    throw std::runtime_error(text);
  } catch (const std::exception& exc) {
    // Must come before the general error, which would otherwise replace each failure. It throws
    // when the text names a missing device and returns normally when it does not.
    maybe_raise_metal_unavailable(exc, capability, "Speech model");
    throw OndaraError(OndaraErrorArgs{.code = "model_load_failed",
                                      .message = "Model load failed.",
                                      .type = "dependency_error",
                                      .status_code = 500,
                                      .retryable = false,
                                      .suggestion = "",
                                      .fallback_capability = std::nullopt,
                                      .details = nullptr});
  }
}

OndaraError load_error_of(const std::string& text, const std::string& capability = "tts.speech") {
  try {
    load_model_failing_with(text, capability);
  } catch (const OndaraError& error) {
    return error;
  }
  // Reached only if the load did not throw at all; the different type keeps this apart from an
  // expected error.
  throw std::logic_error("no error");
}

TEST(MetalFailureTest, NamedMissingDeviceBecomesMetalUnavailable) {
  // The phrases are found inside a longer text as well as alone, so a prefix such as
  // "RuntimeError: " does not hide them.
  const char* texts[] = {
      "[metal::load_device] Unable to load kernel",
      "RuntimeError: No Metal device available for the process",
      "metal::load_device",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto error = load_error_of(text);
    EXPECT_EQ(error.code(), "metal_unavailable");
    EXPECT_EQ(error.message(), "Speech model could not access a Metal device.");
    EXPECT_EQ(error.type(), "dependency_error");
    EXPECT_EQ(error.status_code(), 503);
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
    EXPECT_EQ(error.suggestion(),
              "Relaunch Ondara in a normal desktop session, make sure Vezuv Evezir can access the "
              "GPU, then try again.");
  }
  EXPECT_EQ(load_error_of("No Metal device available", "stt.transcribe").fallback_capability(),
            "stt.transcribe");
}

TEST(MetalFailureTest, OtherFailuresReachTheCallersOwnHandling) {
  // The match is case-sensitive and needs the full phrase: "No Metal device" without "available"
  // is not enough.
  const char* texts[] = {"no metal device available", "METAL::LOAD_DEVICE", "", "out of memory",
                         "No Metal device"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(load_error_of(text).code(), "model_load_failed");
  }
}

TEST(MetalFailureTest, KeepsTheCaughtFailureAsItsCause) {
  try {
    load_model_failing_with("[metal::load_device] Unable to load kernel", "audio.voice_swap");
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    try {
      std::rethrow_if_nested(error);
      // std::rethrow_if_nested simply returns when there is no cause, so reaching this line means
      // that the original failure was lost.
      FAIL() << "no cause";
    } catch (const std::runtime_error& cause) {
      EXPECT_STREQ(cause.what(), "[metal::load_device] Unable to load kernel");
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters
