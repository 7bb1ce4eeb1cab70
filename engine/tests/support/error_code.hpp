#pragma once
// The code of the engine error a call throws.

#include <functional>
#include <string>

#include "ondara_sidecar/errors.hpp"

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

}  // namespace ondara::test
