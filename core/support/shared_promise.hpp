#pragma once
// A value that one task produces and any number of tasks await: each awaiter gets the same
// value once it is set. Awaiting runs on the event loop of the awaiting thread; a promise
// dropped without a value wakes its awaiters with none.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPromise>
#include <memory>
#include <optional>

namespace ondara::core {

template <typename T>
class SharedPromise {
 public:
  SharedPromise() : promise_(std::make_shared<QPromise<T>>()) {
    promise_->start();
    future_ = promise_->future();
  }

  // The first value wins; later ones are ignored.
  void resolve(T value) {
    if (future_.isFinished()) return;
    promise_->addResult(std::move(value));
    promise_->finish();
  }
  // Wakes the awaiters with no value.
  void abandon() {
    if (future_.isFinished()) return;
    promise_->finish();
  }
  bool isResolved() const { return future_.isFinished(); }

  // The value, once set; none when the promise was abandoned.
  QCoro::Task<std::optional<T>> value() const {
    QFuture<T> future = future_;
    // Awaited as a future without a value: the typed wait reads a result, which an abandoned
    // promise does not have.
    QFuture<void> finished(future);
    co_await qCoro(finished).waitForFinished();
    if (future.resultCount() == 0) co_return std::nullopt;
    co_return future.result();
  }

 private:
  std::shared_ptr<QPromise<T>> promise_;
  QFuture<T> future_;
};

}  // namespace ondara::core
