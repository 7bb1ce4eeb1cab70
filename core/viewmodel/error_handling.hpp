#pragma once
// The outcome of a view-model operation run through AppViewModel::withErrorHandling, and how a
// caught failure is told apart: an engine error, a cancellation, or anything else (replaced by
// the operation's fallback error).

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/api/errors.hpp"

namespace ondara::core {

// The error published and returned when the work fails with an error that is neither a
// SidecarUserError nor a cancellation; built only on that path.
using FallbackError = std::function<SidecarUserError()>;

// Either the work's value or the failure (published or, for a cancellation, not).
template <typename T>
struct Handled {
  std::optional<T> value;
  std::optional<SidecarUserError> error;
  explicit operator bool() const { return value.has_value(); }
};

// The outcome of work without a value.
template <>
struct Handled<void> {
  bool succeeded = false;
  std::optional<SidecarUserError> error;
  explicit operator bool() const { return succeeded; }
};

// "job_canceled" / "The job was canceled.": what a cancelled task's work comes back as.
SidecarUserError jobCanceledError();

// A caught failure as withErrorHandling hands it back, and whether it is to be published.
struct HandledFailure {
  SidecarUserError error;
  bool publish = false;
};

// A SidecarUserError is kept (published unless its code is exactly "job_canceled"); TaskCancelled
// becomes jobCanceledError() unpublished; anything else becomes `fallback()`, published.
HandledFailure classifyFailure(std::exception_ptr failure, const FallbackError& fallback);

// For work whose every failure the user is told of: a SidecarUserError is kept and published,
// "job_canceled" included; anything else, a cancellation included, becomes `fallback()`,
// published.
HandledFailure classifyToldFailure(std::exception_ptr failure, const FallbackError& fallback);

// Awaits `operation`: its value (no error), or, when it throws, no value and the exception in
// `failure`. The caller classifies the failure.
template <typename T>
QCoro::Task<Handled<T>> awaitOutcome(std::function<QCoro::Task<T>()> operation,
                                     std::exception_ptr& failure) {
  try {
    // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice when the
    // awaited task throws.
    QCoro::Task<T> task = operation();
    if constexpr (std::is_void_v<T>) {
      co_await task;
      co_return Handled<void>{true, std::nullopt};
    } else {
      T value = co_await task;
      co_return Handled<T>{std::move(value), std::nullopt};
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_return Handled<T>{};
}

// True when the failure is a task's cancellation (TaskCancelled).
bool isCancellation(const std::exception_ptr& failure);
// How a failure describes itself: an engine error's message, another exception's what().
QString failureDescription(const std::exception_ptr& failure);

}  // namespace ondara::core
