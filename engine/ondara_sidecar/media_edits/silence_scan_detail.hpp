#pragma once
// Small pieces shared by the silence_scan source files: text forms, record members, candidate
// ranges and label runs; not for other callers.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::silence_scan::detail {

inline constexpr double kSlack = 1e-9;

inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "prefix" followed by `number` with at least four digits.
inline std::string numbered(const std::string& prefix, std::int64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(number));
  return prefix + digits;
}

inline bool has_value(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && !object[key].is_null();
}

// The member converted to a real, or `fallback` when it is absent.
inline double real_or(const Json& object, const char* key, double fallback) {
  return has_value(object, key) ? to_real(object[key]) : fallback;
}

// The member converted to a real (a null fails like any value that is not a number), or
// `fallback` when the key is absent.
inline double present_real_or(const Json& object, const char* key, double fallback) {
  return object.is_object() && object.contains(key) ? to_real(object[key]) : fallback;
}

inline std::vector<std::string> texts_of(const Json& object, const char* key) {
  std::vector<std::string> texts;
  if (!has_value(object, key) || !object[key].is_array()) return texts;
  for (const auto& item : object[key]) {
    texts.push_back(item.is_string() ? item.get<std::string>() : py_str(item));
  }
  return texts;
}

inline bool flag_of(const Json& object, const char* key) {
  return has_value(object, key) && json_text::truthy(object[key]);
}

inline bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

inline double detected_start(const Json& c) {
  return real_or(c, "raw_start", real_or(c, "start", 0.0));
}
inline double detected_end(const Json& c) { return real_or(c, "raw_end", real_or(c, "end", 0.0)); }

// The padded range of a run, or the run itself when the padding would empty it.
inline Interval padded_range(double start, double end, double padding, double duration) {
  const double padded_start = std::min(duration, start + padding);
  const double padded_end = std::max(0.0, end - padding);
  if (padded_end <= padded_start) return {start, end};
  return {padded_start, padded_end};
}

inline std::int64_t frame_ms_of(const Windows& windows) {
  return std::max<std::int64_t>(1, round_to_int((windows[0].end - windows[0].start) * 1000.0));
}

// Sets every label of each inner run of value `from` whose two neighbours are `!from` and whose
// length is at most `limit` to `!from`; the runs are taken once, before any change.
inline std::size_t flip_short_inner_runs(Labels& labels, bool from, std::int64_t limit) {
  std::size_t flipped = 0;
  for (const LabelRun& run : label_runs(labels)) {
    if (run.value != from || run.start == 0 || run.end == labels.size()) continue;
    if (labels[run.start - 1] == from || labels[run.end] == from) continue;
    if (static_cast<std::int64_t>(run.end - run.start) > limit) continue;
    std::fill(labels.begin() + static_cast<std::ptrdiff_t>(run.start),
              labels.begin() + static_cast<std::ptrdiff_t>(run.end), !from);
    ++flipped;
  }
  return flipped;
}

}  // namespace ondara::sidecar::silence_scan::detail
