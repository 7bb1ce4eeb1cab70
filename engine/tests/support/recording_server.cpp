/*
 * Accepts loopback connections on a background thread, records each request and sends back a
 * canned answer. Connections are served one after another, one request each, and the socket is
 * then closed or, for a silent answer, held open until the server is destroyed. The mutex guards
 * the answer and the recorded requests, which test threads also use; the held sockets belong to
 * the serving thread until it is joined.
 */
#include "support/recording_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "support/ascii_text.hpp"

namespace ondara::test {
namespace {

// Blocks until some bytes arrive and appends them. False means that the peer closed or the receive
// failed; an interrupted call is simply repeated.
bool read_more(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// A chunked body, decoded whole into the request; a body cut short keeps what arrived.
void read_chunked(int fd, std::string& buffer, RecordedRequest& request) {
  std::size_t at = 0;
  for (;;) {
    std::size_t line_end;
    while ((line_end = buffer.find("\r\n", at)) == std::string::npos)
      if (!read_more(fd, buffer)) return;
    const std::size_t size = std::stoull(buffer.substr(at, line_end - at), nullptr, 16);
    // Waits for the data and its CRLF. For "5\r\nhello\r\n" line_end is 1, so 1 + 2 + 5 + 2 = 10
    // bytes are needed and the next size line starts at 10.
    while (buffer.size() < line_end + 2 + size + 2)
      if (!read_more(fd, buffer)) return;
    if (size == 0) return;
    request.body += buffer.substr(line_end + 2, size);
    request.body_size += size;
    at = line_end + 2 + size + 2;
  }
}

}  // namespace

// Names are compared without regard to case, while the recorded list keeps their spelling and
// order.
bool RecordedRequest::has_header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (ascii_lower(key) == ascii_lower(name)) return true;
  return false;
}

// Gives the first match. An absent header and an empty one both return an empty string;
// has_header() tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (ascii_lower(key) == ascii_lower(name)) return value;
  return {};
}

RecordingServer::RecordingServer(CannedAnswer answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one, which getsockname() reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("recording server cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, when the socket already listens, so a client may connect as soon as the
  // constructor returns.
  thread_ = std::thread([this] { serve(); });
}

RecordingServer::~RecordingServer() {
  // The flag is set before the shutdown wakes the poll, so the loop sees it when it checks again.
  // The join comes before the closes, because the thread uses both the listener and held_.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  for (int fd : held_) ::close(fd);
}

void RecordingServer::answer_with(CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<RecordedRequest> RecordingServer::requests() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it while further requests arrive.
  return requests_;
}

void RecordingServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 200 ms limit makes the loop look at stopping_ regularly even when nobody connects.
    if (::poll(&waiting, 1, 200) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string buffer;
    std::size_t end = std::string::npos;
    // If the peer leaves before the blank line, `end` stays npos and the connection is recorded as
    // a request with empty fields.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!read_more(fd, buffer)) break;
    RecordedRequest request;
    if (end != std::string::npos) {
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      auto line_end = head.find("\r\n");
      std::string first = head.substr(0, line_end);
      auto space = first.find(' ');
      request.method = first.substr(0, space);
      // The target lies between the first and the last space: in "POST /v1/x HTTP/1.1" these are
      // at 4 and 10, giving 10 - 4 - 1 = 5 characters.
      request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
      std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
      while (at < head.size()) {
        auto next = head.find("\r\n", at);
        std::string line =
            head.substr(at, next == std::string::npos ? std::string::npos : next - at);
        auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
        at = next == std::string::npos ? head.size() : next + 2;
      }
      const bool chunked = ascii_lower(request.header("Transfer-Encoding")) == "chunked";
      if (chunked) read_chunked(fd, buffer, request);
      std::size_t length = chunked || !request.has_header("Content-Length")
                               ? 0
                               : std::stoull(request.header("Content-Length"));
      bool keep = true;
      {
        std::lock_guard lock(mutex_);
        keep = answer_.keep_body;
      }
      // Body bytes that came in together with the head are already in the buffer and must count,
      // or the loop would wait for bytes that never come.
      std::size_t received = buffer.size();
      if (!keep) buffer.clear();
      while (received < length) {
        std::size_t before = buffer.size();
        if (!read_more(fd, buffer)) break;
        received += buffer.size() - before;
        // With keep_body off the bytes are counted but thrown away, so a huge upload does not fill
        // memory and body_size is still known.
        if (!keep) buffer.clear();
      }
      if (!chunked) {
        // Bytes received beyond the declared length are not part of this body. If the peer stopped
        // early, the smaller received count is recorded.
        request.body_size = std::min(received, length);
        if (keep) request.body = buffer.substr(0, length);
      }
    }
    CannedAnswer answer;
    {
      // Recorded before anything is sent, so a client that has its answer will find its request in
      // requests(). The answer is copied so that the lock is not held while sending.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      answer = answer_;
    }
    // The socket stays open without a reply, so the client sees neither data nor a close and has
    // to rely on its own timeout.
    if (answer.silent) {
      held_.push_back(fd);
      continue;
    }
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " Canned\r\n";
    for (const auto& [key, value] : answer.headers) response += key + ": " + value + "\r\n";
    // The full length is announced even when the body is cut: a 10-byte body declares 10, sends 5
    // and then closes, which the client sees as a broken transfer.
    response += "Content-Length: " + std::to_string(answer.body.size()) +
                "\r\nConnection: close\r\n\r\n" +
                (answer.cut_body ? answer.body.substr(0, answer.body.size() / 2) : answer.body);
    std::size_t sent = 0;
    while (sent < response.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // could end the test process.
      ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace ondara::test
