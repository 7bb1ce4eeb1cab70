/*
 * Decides whether the listeners found on a port belong to the effective user of this process, from
 * the kernel's IPv4 and IPv6 socket tables. One foreign owner in either table gives false; a table
 * that cannot be opened is passed over.
 */
#include "core/platform/port_owner.hpp"

#include <unistd.h>

#include <QFile>
#include <QString>

namespace ondara::core {

bool listenersOnPortAreOurs(int port) {
  if (port <= 0) return true;
  const uint self = ::geteuid();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (uint owner : detail::listenerUserIDs(file.readAll(), port)) {
      if (owner != self) return false;
    }
  }
  return true;
}

QList<uint> detail::listenerUserIDs(const QByteArray& table, int port) {
  constexpr int kLocalAddress = 1;
  constexpr int kState = 3;
  constexpr int kUserID = 7;
  QList<uint> owners;
  const QList<QByteArray> lines = table.split('\n');
  // Row 0 is the column header.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    // 0A is the kernel's code for a listening socket. The size test also drops the empty piece
    // after the last newline.
    if (fields.size() <= kUserID || fields[kState] != "0A") continue;
    const QByteArray& local = fields[kLocalAddress];
    bool portOK = false;
    bool uidOK = false;
    // The port is hexadecimal: 0100007F:1F90 gives 1F90, which is 8080.
    const int localPort = local.mid(local.lastIndexOf(':') + 1).toInt(&portOK, 16);
    const uint owner = fields[kUserID].toUInt(&uidOK);
    if (portOK && uidOK && localPort == port) owners.push_back(owner);
  }
  return owners;
}

}  // namespace ondara::core
