#pragma once
// Number texts: fixed-point ones with a point as decimal separator whatever the process locale,
// and a format's number argument in a given locale.

#include <QString>

class QLocale;

namespace ondara::app {

// `value` rounded to `places` decimals ("%.Nf" in the C locale); "nan", "inf" and "-inf" for
// non-finite values.
QString fixedDecimals(double value, int places);
// Three decimals, the form every time takes inside a key.
QString fixed3(double value);
// A silence's length from `start` to `end` seconds: "%.1fs" from one second up, else "%.0fms",
// never localised.
QString silenceDurationText(double start, double end);
// `value` as a format's number argument writes it: the shortest digits that read back, in the
// digits and decimal separator of `locale`, without grouping ("2.25" in English, "2,25" in
// German); never rounded.
QString numberText(double value, const QLocale& locale);

}  // namespace ondara::app
