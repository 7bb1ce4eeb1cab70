#pragma once
// The engine error a call throws, and its code.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::test {

// "" when `fn` returns without an engine error.
inline std::string code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const sidecar::OndaraError& error) {
    return error.code();
  }
  return "";
}

// The OndaraError `fn` raises; a test failure (and an error of code "none") when it raises none.
template <class Fn>
sidecar::OndaraError raised_error(Fn&& fn) {
  try {
    fn();
  } catch (const sidecar::OndaraError& error) {
    return error;
  }
  ADD_FAILURE() << "no OndaraError raised";
  return sidecar::make_ondara_error("none", "none");
}

}  // namespace ondara::test
