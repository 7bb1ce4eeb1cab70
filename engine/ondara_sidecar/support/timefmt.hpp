#pragma once
// Time stamps in the forms the engine stores and sends.

#include <chrono>
#include <string>

namespace ondara::sidecar::timefmt {

// Seconds since the epoch with the fraction (the `created_at`/`updated_at` of job rows).
double unix_now();

// "2026-12-19T03:15:02.123456+00:00"; the fraction is left out when the microseconds are 0.
std::string isoformat_utc(std::chrono::system_clock::time_point when);
std::string isoformat_utc(double unix_seconds);
std::string iso_utc_now();

// "2026-12-19T03:15:02.123Z": the engine log's record stamp.
std::string log_stamp_utc(std::chrono::system_clock::time_point when);

}  // namespace ondara::sidecar::timefmt
