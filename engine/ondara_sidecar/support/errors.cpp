#include "ondara_sidecar/support/errors.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar {

OndaraError::OndaraError(OndaraErrorArgs args)
    : std::runtime_error(args.code + ": " + args.message), args_(std::move(args)) {
  if (args_.type) {
    type_ = *args_.type;
  } else {
    type_ = args_.status_code >= 500 ? "server_error" : "invalid_request_error";
  }
}

OndaraError make_ondara_error(std::string code, std::string message, int status_code) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status_code;
  return OndaraError(std::move(args));
}

OndaraError storage_full_error(const std::filesystem::path& folder) {
  const std::string shown = folder.empty() ? std::string("the engine's folders") : folder.string();
  return OndaraError({
      .code = "insufficient_storage",
      .message = "Not enough disk space in " + shown + ". Free some space and try again.",
      .status_code = 507,
      .suggestion = "Free disk space on the drive that holds " + shown + ", then retry.",
  });
}

bool is_storage_full(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

bool is_storage_full(const std::error_code& code) {
  return (code.category() == std::generic_category() ||
          code.category() == std::system_category()) &&
         is_storage_full(code.value());
}

std::optional<OndaraError> storage_full_from(const std::exception_ptr& error,
                                             const std::filesystem::path& fallback_path) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    if (failure.code() == "insufficient_storage") return failure;
  } catch (const std::filesystem::filesystem_error& failure) {
    if (is_storage_full(failure.code())) {
      const auto& path = failure.path1().empty() ? fallback_path : failure.path1();
      return storage_full_error(paths::storage_folder_of(path));
    }
  } catch (const std::system_error& failure) {
    if (is_storage_full(failure.code())) {
      return storage_full_error(paths::storage_folder_of(fallback_path));
    }
  } catch (...) {
  }
  return std::nullopt;
}

bool reports_storage_full(std::string_view diagnostics) {
  for (const int error : {ENOSPC, EDQUOT}) {
    if (diagnostics.find(std::strerror(error)) != std::string_view::npos) return true;
  }
  return false;
}

void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

nlohmann::ordered_json error_body(const OndaraError& error, const std::string& request_id,
                                  const nlohmann::ordered_json& details) {
  nlohmann::ordered_json inner;
  inner["code"] = error.code();
  inner["message"] = error.message();
  inner["type"] = error.type();
  inner["retryable"] = error.retryable();
  inner["request_id"] = request_id;
  inner["suggestion"] = error.suggestion();
  const auto& chosen = details.is_null() ? error.details() : details;
  if (!chosen.is_null()) inner["details"] = chosen;
  nlohmann::ordered_json body;
  body["error"] = std::move(inner);
  return body;
}

}  // namespace ondara::sidecar
