#pragma once
// Lets go of a task's handle; the coroutine goes on by itself to its end.

#include <qcoro/qcorotask.h>

namespace ondara::core {

template <typename T>
void releaseTask(QCoro::Task<T> task) {
  (void)task;
}

}  // namespace ondara::core
