#pragma once
// Subscribing to a published member of an observable object: the receiver gets the current value
// at once, then every later value its change signal announces.

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace ondara::core {

// `getter` reads the current value from `sender`; `signal` is the member's change signal. The
// connection ends with `context`.
template <typename Sender, typename Getter, typename Signal, typename Receiver>
QMetaObject::Connection subscribe(Sender* sender, Getter getter, Signal signal,
                                  const QObject* context, Receiver receiver) {
  receiver(std::invoke(getter, *sender));
  return QObject::connect(sender, signal, context, std::move(receiver));
}

}  // namespace ondara::core
