/*
 * Recognises a missing Metal device by phrases in an exception's text and throws a retryable
 * OndaraError in its place; any other failure returns to the caller untouched.
 */
#include "ondara_sidecar/adapters/_adapter_faults.hpp"

#include <exception>
#include <string_view>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters {
namespace {

// The match is exact and case-sensitive, so a failure worded differently is left to the caller's
// own handling.
bool names_missing_metal_device(std::string_view text) {
  return text.find("No Metal device available") != std::string_view::npos ||
         text.find("metal::load_device") != std::string_view::npos;
}

}  // namespace

void maybe_raise_metal_unavailable(const std::exception& exc, const std::string& capability,
                                   const std::string& model_label) {
  if (!names_missing_metal_device(exc.what())) return;
  // `exc` supplies only the text to search: std::throw_with_nested captures the exception
  // currently being handled, so outside a catch block the nested cause would be empty.
  OndaraError error(OndaraErrorArgs{
      .code = "metal_unavailable",
      .message = model_label + " could not access a Metal device.",
      .type = "dependency_error",
      .status_code = 503,
      .retryable = true,
      .suggestion = "Relaunch Ondara in a normal desktop session, make sure Vezuv Evezir can "
                    "access the GPU, then try again.",
      .fallback_capability = capability,
      .details = nullptr,
  });
  // The failure being handled (the caller's `exc`) is kept as the nested cause.
  std::throw_with_nested(std::move(error));
}

}  // namespace ondara::sidecar::adapters
