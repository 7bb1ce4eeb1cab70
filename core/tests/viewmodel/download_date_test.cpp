// A model download's time stamps from the engine turned into dates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::core {
namespace {

TEST(DownloadDateTime, ShowsNoDateForAStampOutOfRange) {
  const struct {
    // Seconds may carry a fraction: 1700000000.25 becomes 1700000000250 ms. The last accepted
    // stamp is 253402300799; one second more gives no date, like infinity and NaN.
    double seconds;
    std::optional<qint64> milliseconds;
  } cases[] = {
      {1700000000.25, 1700000000250},
      {0, 0},
      {-62135596800.0, -62135596800000},
      {253402300799.0, 253402300799000},
      {253402300800.0, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::optional<QDateTime> date = downloadDateTime(c.seconds);
    // Ends the test on a mismatch, so the expected value is known to be set when it is
    // dereferenced under the check for a date.
    ASSERT_EQ(date.has_value(), c.milliseconds.has_value());
    if (date) {
      EXPECT_EQ(date->toMSecsSinceEpoch(), *c.milliseconds);
    }
  }
  // An absent stamp gives no date, unlike 0, which is a valid one.
  EXPECT_EQ(downloadDateTime(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ondara::core
