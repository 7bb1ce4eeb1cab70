#include "support/event_wait.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

namespace ondara::core::test {

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

void drainEvents() {
  // Each pass delivers what the one before queued: a short chain of posted work settles.
  for (int pass = 0; pass < 5; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace ondara::core::test
