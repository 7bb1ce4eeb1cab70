#include "ondara_sidecar/support/timefmt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ondara::sidecar::timefmt {
namespace {

// 2021-03-04T05:06:07 UTC.
constexpr long long kInstant = 1614834367;

struct Stamp {
  long long micros;  // since the epoch
  const char* text;
};

// Whole seconds carry no fraction; any other instant carries all six digits, before the epoch
// too.
const std::vector<Stamp> kStamps = {
    {kInstant * 1'000'000, "2021-03-04T05:06:07+00:00"},
    {kInstant * 1'000'000 + 1, "2021-03-04T05:06:07.000001+00:00"},
    {kInstant * 1'000'000 + 250'000, "2021-03-04T05:06:07.250000+00:00"},
    {kInstant * 1'000'000 + 999'999, "2021-03-04T05:06:07.999999+00:00"},
    {0, "1970-01-01T00:00:00+00:00"},
    {-1, "1969-12-31T23:59:59.999999+00:00"},
    {-1'000'000, "1969-12-31T23:59:59+00:00"},
};

TEST(IsoformatUtc, WritesMicrosecondsOnlyWhenThereAreAny) {
  for (const Stamp& stamp : kStamps) {
    SCOPED_TRACE(stamp.text);
    const std::chrono::system_clock::time_point when{std::chrono::microseconds(stamp.micros)};
    EXPECT_EQ(isoformat_utc(when), stamp.text);
    EXPECT_EQ(isoformat_utc(static_cast<double>(stamp.micros) / 1e6), stamp.text);
  }
}

}  // namespace
}  // namespace ondara::sidecar::timefmt
