#include "support/engine_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/diagnostics/diagnostics_log.hpp"

namespace ondara::core::test {
namespace {

struct PortRange {
  int first;
  int last;
};

// The kernel's ephemeral range (32768-60999 unless configured otherwise).
PortRange ephemeralRange() {
  PortRange range{32768, 60999};
  if (std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(file, "%d %d", &range.first, &range.last) != 2) range = {32768, 60999};
    std::fclose(file);
  }
  return range;
}

// Where the choice is made: below the ephemeral range, or above it when too little lies below.
PortRange choiceRange() {
  constexpr int kWidth = 12000;
  constexpr int kLowest = 1025;
  const PortRange ephemeral = ephemeralRange();
  if (ephemeral.first - kLowest >= 1000) {
    return {std::max(kLowest, ephemeral.first - kWidth), ephemeral.first - 1};
  }
  if (65535 - ephemeral.last >= 1000) return {ephemeral.last + 1, 65535};
  return {kLowest, 65535};
}

// Claims `port` among the test processes of this machine: an abstract socket name that only one
// process can bind, held (and so the claim with it) until this process ends.
bool claim(int port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "ondara-test-engine-port-" + std::to_string(port);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0: abstract
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;  // kept open
  ::close(fd);
  return false;
}

// Whether a listener could bind 127.0.0.1:`port` now, as the engine binds it (SO_REUSEADDR).
bool bindableNow(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

int claimEnginePort() {
  static std::mt19937 random{std::random_device{}()};
  const PortRange range = choiceRange();
  std::uniform_int_distribution<int> pick(range.first, range.last);
  // A search, not a wait: each pick is answered at once, however busy the machine.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = pick(random);
    if (claim(port) && bindableNow(port)) return port;
  }
  throw std::runtime_error("no loopback port could be claimed for an engine");
}

bool engineCouldNotListen(int port) {
  QFile log(RuntimeDiagnosticsLogger::sidecarLogPath());
  if (!log.open(QIODevice::ReadOnly)) return false;
  const QByteArray report =
      "ondara-sidecar: cannot listen on 127.0.0.1:" + QByteArray::number(port) + "\n";
  return log.readAll().contains(report);
}

}  // namespace ondara::core::test
