#pragma once
// Engine failures that name a missing Metal (GPU) device, turned into one retryable error.

#include <exception>
#include <string>

namespace ondara::sidecar::adapters {

// Called from the handler of a caught failure `exc`. Throws OndaraError "metal_unavailable"
// (503, retryable, "dependency_error"), with `exc` nested as its cause (std::nested_exception),
// when the failure's text names a missing Metal device; otherwise returns and the caller goes on
// with its own handling. `capability` becomes the error's fallback capability; `model_label`
// begins its message.
void maybe_raise_metal_unavailable(const std::exception& exc, const std::string& capability,
                                   const std::string& model_label);

}  // namespace ondara::sidecar::adapters
