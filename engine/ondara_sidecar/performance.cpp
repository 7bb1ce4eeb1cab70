/*
 * Creates stateless spans, returned as a prvalue because the type can be neither copied nor moved.
 */
#include "ondara_sidecar/performance.hpp"

namespace ondara::sidecar::performance {

Span::Span(std::string_view, std::optional<std::string>) {}

Span profiled(std::string_view name, std::optional<std::string> job_id) {
  return Span(name, std::move(job_id));
}

}  // namespace ondara::sidecar::performance
