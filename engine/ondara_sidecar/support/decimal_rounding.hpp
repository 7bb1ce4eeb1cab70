#pragma once
// Decimal rounding of doubles, halves to even, as the values' printed decimals round them.

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ondara::sidecar::support {

// `value` rounded to `decimals` places, halves to even (the double nearest that decimal); a value
// that is not finite as it is.
inline double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // From 2^53 up every double is a whole number: nothing to round (and "%f" would need up to
  // 309 digits).
  if (std::fabs(value) >= 9007199254740992.0) return value;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtod(text, nullptr);
}

}  // namespace ondara::sidecar::support
