#pragma once
// Small pieces shared by the runs source files; not for other callers.

#include <string>

#include "ondara_sidecar/audiobooks/repository.hpp"

namespace ondara::sidecar::audiobooks::detail {

inline std::string text_or_empty(const Record& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace ondara::sidecar::audiobooks::detail
