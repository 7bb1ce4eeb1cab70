#pragma once
// Runs a task to its end on a nested event loop and returns its value or rethrows its error.
// (QCoro::waitFor never returns when the task throws.)

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/api/errors.hpp"

namespace ondara::core::test {
namespace detail {

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error) {
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
}

}  // namespace detail

template <class T>
T runTask(QCoro::Task<T> task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(detail::capture(std::move(task), error));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    QCoro::waitFor(detail::capture(std::move(task), value, error));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// The engine error the task fails with; absent when it succeeds (other failures pass on).
template <class T>
std::optional<SidecarUserError> userErrorOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const SidecarUserError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace ondara::core::test
