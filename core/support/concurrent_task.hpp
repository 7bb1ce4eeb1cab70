#pragma once
// Blocking work run on Qt's thread pool and awaited from a core task: the work's own exception
// reaches the awaiting task unchanged (QtConcurrent wraps it in QUnhandledException).

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>

namespace ondara::core {

template <typename Function>
auto runConcurrently(Function function) -> QCoro::Task<std::invoke_result_t<Function>> {
  using Result = std::invoke_result_t<Function>;
  QFuture<Result> future = QtConcurrent::run(std::move(function));
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await future;
      future.waitForFinished();
    } else {
      co_return co_await future;
    }
  } catch (const QUnhandledException& wrapped) {
    if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
    throw;
  }
}

}  // namespace ondara::core
