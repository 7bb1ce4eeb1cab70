#pragma once
// Who listens on a local TCP port, from the kernel's socket tables (/proc/net/tcp and tcp6).

#include <QByteArray>
#include <QList>

namespace ondara::core {

// True unless a socket listening on `port` belongs to another user; a port nobody is seen
// listening on counts as ours. The engine token goes only to listeners of this user.
bool listenersOnPortAreOurs(int port);

namespace detail {
// The owners (user ids) of the listening sockets on `port` in the text of a /proc/net/tcp or
// /proc/net/tcp6 table, in table order.
QList<uint> listenerUserIDs(const QByteArray& table, int port);
}  // namespace detail

}  // namespace ondara::core
