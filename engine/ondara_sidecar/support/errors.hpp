#pragma once
// The engine's one error type for expected failures, and its envelope.

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace ondara::sidecar {

struct OndaraErrorArgs {
  std::string code{};
  std::string message{};
  std::optional<std::string>
      type{};  // default: "invalid_request_error", or "server_error" at >= 500
  int status_code = 400;
  bool retryable = false;
  std::string suggestion{};
  std::optional<std::string> fallback_capability{};
  nlohmann::ordered_json details{};  // null when absent
  std::exception_ptr cause{};        // the failure this error stands for, when there is one
};

class OndaraError : public std::runtime_error {
 public:
  explicit OndaraError(OndaraErrorArgs args);

  const std::string& code() const { return args_.code; }
  const std::string& message() const { return args_.message; }
  const std::string& type() const { return type_; }
  int status_code() const { return args_.status_code; }
  bool retryable() const { return args_.retryable; }
  const std::string& suggestion() const { return args_.suggestion; }
  const std::optional<std::string>& fallback_capability() const {
    return args_.fallback_capability;
  }
  const nlohmann::ordered_json& details() const { return args_.details; }
  // The failure that led to this error; null when none was attached.
  const std::exception_ptr& cause() const { return args_.cause; }

 private:
  OndaraErrorArgs args_;
  std::string type_;
};

// An OndaraError with only its code, message and status set; every other field at its default.
OndaraError make_ondara_error(std::string code, std::string message, int status_code = 400);

// Throws std::system_error for the current errno, described by `what`.
[[noreturn]] void throw_errno(const std::string& what);

// {"error": {"code", "message", "type", "retryable", "request_id", "suggestion"[, "details"]}}
// `details` (when not null) overrides the error's own details.
nlohmann::ordered_json error_body(const OndaraError& error, const std::string& request_id,
                                  const nlohmann::ordered_json& details = nullptr);

}  // namespace ondara::sidecar
