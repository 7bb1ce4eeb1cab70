/*
 * Speaks HTTP/1.1 over a plain loopback socket, with one buffer of bytes to send and one of bytes
 * received. All traffic goes through pump(), which does one bounded round of sending and
 * receiving; the line, chunk and body readers call it until the input buffer holds what they need.
 * Bytes beyond the current item stay buffered for the next read, so responses must be read in
 * order: head first, then its body. Waits are bounded by deadlines and throw when these pass.
 */
#include "support/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace ondara::test {
namespace {

using Clock = std::chrono::steady_clock;
// The most that one round hands to the socket, so that a large body leaves room for reading
// between pieces.
constexpr std::size_t kSendPiece = 64 * 1024;

std::runtime_error failure(const std::string& what) {
  return std::runtime_error("raw_http: " + what);
}

// Returns a connected descriptor that the caller owns. Host names are not resolved: anything but
// the two literal addresses, "localhost" included, throws before a socket is made.
int connect_loopback(int port, const std::string& host, int receive_buffer) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (host == "127.0.0.1") {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
    length = sizeof(sockaddr_in);
  } else if (host == "::1") {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
    length = sizeof(sockaddr_in6);
  } else {
    throw failure("only 127.0.0.1 and ::1 may be reached, not " + host);
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    // close() may overwrite errno, so the cause of the failed connect is kept first.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "connect");
  }
  // Without this the kernel may hold back small writes to merge them, and requests sent in pieces
  // would not leave piece by piece.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// These statuses never carry a body, whatever their headers announce; waiting for one would block
// until the timeout.
bool has_no_body(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

std::optional<std::string> RawResponseHead::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

bool RawResponseHead::is_chunked() const {
  auto coding = header("Transfer-Encoding");
  return coding && coding->find("chunked") != std::string::npos;
}

std::string build_request(std::string_view method, std::string_view target,
                          const HeaderList& headers, std::string_view body) {
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  for (const auto& [name, value] : headers)
    text.append(name).append(": ").append(value).append("\r\n");
  text.append("\r\n").append(body);
  return text;
}

std::string chunked(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) {
    // An empty piece would be written as size 0, which ends the body early. The piece "hello"
    // becomes "5\r\nhello\r\n", followed by the closing "0\r\n\r\n".
    if (piece.empty()) continue;
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
    text.append(size).append(piece).append("\r\n");
  }
  return text + "0\r\n\r\n";
}

std::string loopback_host(int port) { return "127.0.0.1:" + std::to_string(port); }

RawConnection::RawConnection(int port, std::string host, int receive_buffer)
    : fd_(connect_loopback(port, host, receive_buffer)) {}

RawConnection::~RawConnection() { close(); }

// May be called repeatedly: the descriptor is reset to -1, so the destructor does not close it a
// second time.
void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawConnection::queue(std::string_view bytes) {
  // After a failed send new bytes are dropped, so reading what the server already answered still
  // works.
  if (!send_failed_) out_.append(bytes);
}

bool RawConnection::send(std::string_view bytes) {
  queue(bytes);
  // The deadline covers the whole call and is not extended by progress.
  const auto deadline = Clock::now() + timeout_;
  while (out_sent_ < out_.size() && !send_failed_) {
    if (Clock::now() >= deadline) throw failure("timed out while sending");
    pump(Duration(100));
  }
  return !send_failed_;
}

// Returning true only means that the connection may still have something to do; a round in which
// nothing happened also returns true, so callers must keep their own deadline.
bool RawConnection::pump(Duration wait) {
  if (fd_ < 0) throw failure("connection already closed");
  const bool sending = out_sent_ < out_.size() && !send_failed_;
  // The server may have ended its side while queued bytes remain. Those are still tried, and only
  // then is the connection over.
  if (eof_ && !sending) return false;
  // Asks for readability only before the end of input, and for writability only with bytes
  // waiting; otherwise poll would return at once, round after round.
  pollfd entry{fd_, static_cast<short>((eof_ ? 0 : POLLIN) | (sending ? POLLOUT : 0)), 0};
  if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return true;
  // Errors and hang-ups also lead to send(), whose result then tells whether the connection
  // failed.
  if (sending && (entry.revents & (POLLOUT | POLLERR | POLLHUP))) {
    const std::size_t size = std::min(kSendPiece, out_.size() - out_sent_);
    const ssize_t sent = ::send(fd_, out_.data() + out_sent_, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) out_sent_ += static_cast<std::size_t>(sent);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      // Only sending stops here. eof_ stays as it is, so an answer sent before the server closed
      // can still be received.
      send_failed_ = true;
      out_.clear();
      out_sent_ = 0;
    }
  }
  if (!eof_ && (entry.revents & (POLLIN | POLLERR | POLLHUP))) {
    char buffer[64 * 1024];
    const ssize_t received = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (received > 0) in_.append(buffer, static_cast<std::size_t>(received));
    // A reset counts as the end of input just like an orderly close; an interrupted or empty
    // receive does not.
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) eof_ = true;
  }
  return true;
}

// Returns false only when input ended short of `size`; what did arrive stays in the buffer.
bool RawConnection::fill_to(std::size_t size) {
  const auto deadline = Clock::now() + timeout_;
  while (in_.size() < size) {
    if (eof_) return false;
    if (Clock::now() >= deadline) throw failure("timed out while reading");
    pump(Duration(100));
  }
  return true;
}

std::string RawConnection::take(std::size_t size) {
  if (!fill_to(size)) throw failure("connection ended inside a body");
  std::string bytes = in_.substr(0, size);
  in_.erase(0, size);
  return bytes;
}

std::string RawConnection::read_line() {
  const auto deadline = Clock::now() + timeout_;
  while (true) {
    if (const auto end = in_.find("\r\n"); end != std::string::npos) {
      std::string line = in_.substr(0, end);
      // Drops the line and its CRLF, leaving any following bytes for the next read.
      in_.erase(0, end + 2);
      return line;
    }
    if (eof_) throw failure("connection ended before a complete line");
    if (Clock::now() >= deadline) throw failure("timed out while reading a line");
    pump(Duration(100));
  }
}

RawResponseHead RawConnection::read_head() {
  while (true) {
    RawResponseHead head;
    const std::string status_line = read_line();
    // "HTTP/1.1 200 OK"
    const auto first_space = status_line.find(' ');
    if (first_space == std::string::npos) throw failure("bad status line: " + status_line);
    // In "HTTP/1.1 200 OK" the first space is at 8, the status takes 9 to 11 and the reason starts
    // at 13. A line without a reason leaves it empty.
    head.status = std::stoi(status_line.substr(first_space + 1, 3));
    if (status_line.size() > first_space + 5) head.reason = status_line.substr(first_space + 5);
    for (std::string line = read_line(); !line.empty(); line = read_line()) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) throw failure("bad header line: " + line);
      head.headers.emplace(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
    }
    // Interim answers such as 100 are skipped and the next head is read. 101 is returned, since no
    // further HTTP head follows a protocol switch.
    if (head.status >= 200 || head.status == 101) return head;
  }
}

std::optional<std::string> RawConnection::read_chunk() {
  const std::string size_line = read_line();
  // The size is hexadecimal and may carry an extension after ';': "1a;x=y" means 26 bytes.
  const std::size_t size = std::stoul(size_line.substr(0, size_line.find(';')), nullptr, 16);
  if (size == 0) {
    // After the last chunk come optional trailer lines and a blank line. Reading them away leaves
    // the buffer at the start of the next response.
    while (!read_line().empty()) {
    }
    return std::nullopt;
  }
  std::string data = take(size);
  if (!read_line().empty()) throw failure("chunk without its line end");
  return data;
}

std::string RawConnection::read_body(const RawResponseHead& head, bool head_request) {
  // The framing is decided in this order: no body at all, chunked, Content-Length, and last
  // everything up to the end of the connection.
  if (head_request || has_no_body(head.status)) return {};
  if (head.is_chunked()) {
    std::string body;
    while (auto chunk = read_chunk()) body += *chunk;
    return body;
  }
  if (auto length = head.header("Content-Length")) return take(std::stoull(*length));
  const auto deadline = Clock::now() + timeout_;
  while (!eof_) {
    if (Clock::now() >= deadline) throw failure("timed out waiting for the end of the body");
    pump(Duration(100));
  }
  // Hands over the whole buffer and leaves it empty.
  return std::exchange(in_, {});
}

RawResponse RawConnection::read_response(bool head_request) {
  RawResponse response;
  static_cast<RawResponseHead&>(response) = read_head();
  response.body = read_body(response, head_request);
  return response;
}

RawResponse RawConnection::exchange(std::string_view request, bool head_request) {
  // Only queued: the bytes go out while read_response() waits, so a server that answers early is
  // heard before the request is fully sent.
  queue(request);
  return read_response(head_request);
}

bool RawConnection::closed_by_server(Duration wait) {
  // Bytes that arrive during the wait are kept for later reads; only the end of input makes the
  // result true.
  const auto deadline = Clock::now() + wait;
  while (!eof_ && Clock::now() < deadline) pump(Duration(50));
  return eof_;
}

RawResponse raw_exchange(int port, std::string_view request, bool head_request) {
  RawConnection connection(port);
  return connection.exchange(request, head_request);
}

}  // namespace ondara::test
