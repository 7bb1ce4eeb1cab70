/*
 * Keeps environment changes in a mutex-guarded map instead of calling setenv. An entry without a
 * value marks a removal, which get keeps apart from a name the map lacks: only the latter falls
 * through to the process environment.
 */
#include "ondara_sidecar/support/env_overlay.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::env_overlay {

std::optional<std::string> EnvOverlay::get(const std::string& name) const {
  {
    std::lock_guard guard(mutex_);
    if (const auto it = entries_.find(name); it != entries_.end()) return it->second;
  }
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void EnvOverlay::set(const std::string& name, const std::string& value) {
  std::lock_guard guard(mutex_);
  entries_[name] = value;
}

void EnvOverlay::unset(const std::string& name) {
  std::lock_guard guard(mutex_);
  // Erasing the entry instead would let the process environment's value show through again.
  entries_[name] = std::nullopt;
}

std::map<std::string, std::optional<std::string>> EnvOverlay::entries() const {
  std::lock_guard guard(mutex_);
  return entries_;
}

void EnvOverlay::clear() {
  std::lock_guard guard(mutex_);
  entries_.clear();
}

bool is_truthy(const std::string& text) {
  std::string value = unicode_text::strip(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value == "1" || value == "true" || value == "yes" || value == "on";
}

EnvOverlay& env_overlay() {
  static EnvOverlay overlay;
  return overlay;
}

}  // namespace ondara::sidecar::env_overlay
