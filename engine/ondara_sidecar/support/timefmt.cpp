/*
 * Turns clock readings and epoch numbers into UTC text. The ISO functions reduce their input to
 * whole microseconds and share one formatter, while the log stamp works in milliseconds and keeps
 * its three digits even when they are zero. Both split the count into seconds and a non-negative
 * fraction before the calendar conversion.
 */
#include "ondara_sidecar/support/timefmt.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ondara::sidecar::timefmt {
namespace {

std::tm utc_tm(std::time_t seconds) {
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

std::string date_time(const std::tm& tm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string iso_from_micros(long long micros_since_epoch) {
  long long seconds = micros_since_epoch / 1'000'000;
  long long micros = micros_since_epoch % 1'000'000;
  // Integer division rounds towards zero, so a time before 1970 leaves a negative remainder.
  // Borrowing one second mends it: -1 microsecond becomes second -1 and 999999, printed as
  // 1969-12-31T23:59:59.999999+00:00.
  if (micros < 0) {
    micros += 1'000'000;
    seconds -= 1;
  }
  std::string out = date_time(utc_tm(static_cast<std::time_t>(seconds)));
  if (micros != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", micros);
    out += frac;
  }
  return out + "+00:00";
}

}  // namespace

double unix_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string isoformat_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  return iso_from_micros(duration_cast<microseconds>(when.time_since_epoch()).count());
}

std::string isoformat_utc(double unix_seconds) {
  // Rounding keeps a double that lies just under a whole microsecond from losing one.
  return iso_from_micros(static_cast<long long>(std::llround(unix_seconds * 1e6)));
}

std::string iso_utc_now() { return isoformat_utc(std::chrono::system_clock::now()); }

std::string log_stamp_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  long long seconds = ms / 1000;
  long long millis = ms % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03lldZ", millis);
  return date_time(utc_tm(static_cast<std::time_t>(seconds))) + frac;
}

}  // namespace ondara::sidecar::timefmt
