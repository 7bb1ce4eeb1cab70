#pragma once
// Fixed-point number texts with a point as decimal separator, whatever the process locale.

#include <QString>

namespace ondara::app {

// `value` rounded to `places` decimals ("%.Nf" in the C locale); "nan", "inf" and "-inf" for
// non-finite values.
QString fixedDecimals(double value, int places);
// Three decimals, the form every time takes inside a key.
QString fixed3(double value);
// A silence's length from `start` to `end` seconds: "%.1fs" from one second up, else "%.0fms",
// never localised.
QString silenceDurationText(double start, double end);
// `value` as a format's number argument writes it: the shortest digits that read back, with a
// point ("2.25", "3", "0.1"); never rounded or localised.
QString numberText(double value);

}  // namespace ondara::app
