// Audit route input: the bytes split at the first newline into a query string and a purge body.
// A listing query is accepted with a limit in 1..200 or refused with a validation error; a purge
// body gives a retention in 0..3650, absent, or a validation error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/routes/audit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string query = input.substr(0, newline);
  http::Request listing;
  listing.method = "GET";
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    listing.query.emplace(pair.substr(0, equals),
                          equals == std::string::npos ? "" : pair.substr(equals + 1));
    start = end + 1;
  }
  try {
    const auto page = routes::_audit_page_query(listing);
    ondara::fuzz::check(page.limit >= 1 && page.limit <= 200, "the limit is in range");
    const auto clauses = persistence::_request_audit_filter_clauses(page.filter);
    std::size_t marks = 0;
    for (const auto& clause : clauses.first) {
      for (char c : clause) marks += c == '?' ? 1 : 0;
    }
    ondara::fuzz::check(marks == clauses.second.size(), "every value has its placeholder");
  } catch (const http::ValidationError&) {
  }
  if (newline == std::string::npos) return 0;
  http::Request purge;
  purge.method = "POST";
  purge.preread_body = input.substr(newline + 1);
  try {
    const auto days = routes::_requested_retention_days(purge);
    ondara::fuzz::check(!days || (*days >= 0 && *days <= 3650), "the retention is in range");
  } catch (const http::ValidationError&) {
  }
  return 0;
}
