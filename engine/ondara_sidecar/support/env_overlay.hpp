#pragma once
// The engine's in-process environment overlay. Model loading switches hub variables around each
// load, while other threads read the environment: setenv would race them, so the changes live
// here instead, laid over the process environment by every reader that cares (the hub client,
// the environments of child processes).

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ondara::sidecar::env_overlay {

class EnvOverlay {
 public:
  // The overlay's value, else the process environment's; absent when neither has the name or
  // the overlay removed it.
  std::optional<std::string> get(const std::string& name) const;
  void set(const std::string& name, const std::string& value);
  // Hides the name from readers of the overlay (the process environment keeps it).
  void unset(const std::string& name);
  // Every name the overlay decides: a value, or absent for a removal.
  std::map<std::string, std::optional<std::string>> entries() const;
  // Forgets every change (for tests).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> entries_;
};

// Whether a variable's text means "on": trimmed and lower-cased it is 1, true, yes or on.
bool is_truthy(const std::string& text);

// The process-wide overlay.
EnvOverlay& env_overlay();

}  // namespace ondara::sidecar::env_overlay
