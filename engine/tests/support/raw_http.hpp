#pragma once
// A raw-socket HTTP/1.1 client for tests. It sends exactly the bytes it is given (so Host,
// Origin and Content-Length can be forged, bodies sent chunked or in pieces, a connection closed
// mid-body) and reads responses framed by Content-Length, chunked coding or the end of the
// connection. Sending and receiving interleave, so a server that answers before reading a large
// body never deadlocks the test. Only 127.0.0.1 and ::1 are reachable.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/request.hpp"

namespace ondara::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RawResponseHead {
  int status = 0;
  std::string reason;
  sidecar::http::Headers headers;  // case-insensitive look-up

  std::optional<std::string> header(std::string_view name) const;
  bool is_chunked() const;
};

struct RawResponse : RawResponseHead {
  std::string body;
};

// The request text: request line, the headers exactly as given (nothing added), a blank line and
// the body.
std::string build_request(std::string_view method, std::string_view target,
                          const HeaderList& headers, std::string_view body = {});
// `pieces` in chunked transfer coding, with the closing zero-size chunk.
std::string chunked(const std::vector<std::string>& pieces);
// "127.0.0.1:<port>".
std::string loopback_host(int port);

class RawConnection {
 public:
  using Duration = std::chrono::milliseconds;

  // Connects to `host` ("127.0.0.1" or "::1") on `port`; throws on any other host or failure.
  // A `receive_buffer` size (bytes) set before connecting makes a client that stops reading
  // hold the server's writes back soon.
  explicit RawConnection(int port, std::string host = "127.0.0.1", int receive_buffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Queues `bytes` and sends them while reading whatever the server answers meanwhile. False when
  // the server stopped taking bytes (closed or reset the connection).
  bool send(std::string_view bytes);
  // Queues `bytes`; they go out while the next read waits for the answer.
  void queue(std::string_view bytes);

  RawResponseHead read_head();
  // The next chunk of a chunked body; absent after the last one.
  std::optional<std::string> read_chunk();
  // The rest of the body that `head` announced (none for a HEAD request).
  std::string read_body(const RawResponseHead& head, bool head_request = false);
  RawResponse read_response(bool head_request = false);

  // Sends `request` (interleaved with reading) and reads the answer.
  RawResponse exchange(std::string_view request, bool head_request = false);

  // True when the server closes the connection within `wait`.
  bool closed_by_server(Duration wait = Duration(5000));
  // Whether sending failed because the server closed or reset the connection.
  bool send_failed() const { return send_failed_; }
  // Closes the connection at once.
  void close();

  void set_timeout(Duration timeout) { timeout_ = timeout; }

 private:
  // One round of sending queued bytes and receiving; false at the end of the connection.
  bool pump(Duration wait);
  // Receives until `size` buffered bytes are there or the connection ends.
  bool fill_to(std::size_t size);
  std::string read_line();
  std::string take(std::size_t size);

  int fd_ = -1;
  std::string in_;
  std::string out_;
  std::size_t out_sent_ = 0;
  bool eof_ = false;
  bool send_failed_ = false;
  Duration timeout_ = Duration(30000);
};

// One request on a new connection.
RawResponse raw_exchange(int port, std::string_view request, bool head_request = false);

}  // namespace ondara::test
