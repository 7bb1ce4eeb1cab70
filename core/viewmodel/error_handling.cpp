/*
 * Sorts a caught exception by rethrowing it and letting the first matching catch clause decide.
 * The two classify functions differ in how they treat cancellations, while the other helpers only
 * test or describe a failure. Callers must pass a non-null exception_ptr, since rethrowing a null
 * one is undefined.
 */
#include "core/viewmodel/error_handling.hpp"

#include "core/support/cancel.hpp"

namespace ondara::core {

SidecarUserError jobCanceledError() {
  return SidecarUserError(QStringLiteral("job_canceled"), QStringLiteral("The job was canceled."),
                          std::nullopt, std::nullopt);
}

HandledFailure classifyFailure(std::exception_ptr failure, const FallbackError& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    // A cancellation reported by the engine keeps its own error but stays unpublished, like a
    // local TaskCancelled.
    return {error, error.code != QLatin1String("job_canceled")};
  } catch (const TaskCancelled&) {
    return {jobCanceledError(), false};
  } catch (...) {
    return {fallback(), true};
  }
}

HandledFailure classifyToldFailure(std::exception_ptr failure, const FallbackError& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    return {error, true};
  } catch (...) {
    return {fallback(), true};
  }
}

bool isCancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TaskCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

QString failureDescription(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    // Caught before std::exception so that the engine's own description is preferred.
    return error.errorDescription();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace ondara::core
