#pragma once
// Performance spans: named stages of the engine's work, optionally tied to a job.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ondara::sidecar::performance {

// One stage, from its creation to its end. Recording is not wired yet: a span costs nothing
// and changes nothing about the work it covers.
class Span {
 public:
  Span(std::string_view name, std::optional<std::string> job_id);
  ~Span() = default;
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// The span of `name` around the caller's work, held until the returned span goes:
//   auto span = performance::profiled("finalize");
[[nodiscard]] Span profiled(std::string_view name, std::optional<std::string> job_id = {});

}  // namespace ondara::sidecar::performance
