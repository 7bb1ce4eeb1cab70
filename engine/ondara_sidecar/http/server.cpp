#include "ondara_sidecar/http/server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ondara_sidecar/log.hpp"

namespace ondara::sidecar::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinThreads = 32;
constexpr std::size_t kKeepAliveMaxCount = 100;
// The request layers enforce the real body limits; the transport only refuses what no route
// could accept.
constexpr std::size_t kPayloadCeiling = 256 * 1024 * 1024 + 1;
constexpr std::size_t kReadBufferSize = 16 * 1024;
constexpr int kStopPollMs = 100;
// A connection closed with body bytes unread first drops what the client still sends, for a
// while, so that a client that writes its whole body before it reads still gets the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr int kLingerIdleMs = 500;
// Headers cpp-httplib adds to every request it parses; they are not the client's.
constexpr std::array<const char*, 4> kTransportHeaders = {"REMOTE_ADDR", "REMOTE_PORT",
                                                          "LOCAL_ADDR", "LOCAL_PORT"};
// Response headers that framing owns.
constexpr std::array<const char*, 4> kFramingHeaders = {"Content-Length", "Transfer-Encoding",
                                                        "Connection", "Content-Type"};

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

// One accepted connection as cpp-httplib reads and writes it. Reads are buffered so that a
// request that arrives right behind the previous one is seen by the keep-alive wait. The head of
// a plain response can be held back and sent together with its body.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int fd, const ServerOptions& options)
      : fd_(fd),
        read_timeout_ms_(options.read_timeout_seconds * 1000),
        write_timeout_ms_(options.write_timeout_seconds * 1000) {}

  bool is_readable() const override {
    return buffered() > 0 || wait_for(fd_, POLLIN, read_timeout_ms_);
  }

  // True while the client can take more bytes and has not closed its side.
  bool is_writable() const override {
    return wait_for(fd_, POLLOUT, write_timeout_ms_) && peer_alive();
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (reading_stopped_) return 0;
    if (buffered() == 0) {
      if (!wait_for(fd_, POLLIN, read_timeout_ms_)) return -1;
      const ssize_t received = receive(0);
      if (received <= 0) return received;
    }
    // cpp-httplib reads the request head one byte at a time.
    if (size == 1) {
      *ptr = buffer_[begin_++];
      return 1;
    }
    const std::size_t count = std::min(size, buffered());
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (holding_) {
      holding_ = false;
      held_.assign(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!held_.empty()) return send_behind_held(ptr, size);
    return send_waiting([&] { return ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT); });
  }

  // The next write (a response head) waits for the one after it, or for flush().
  void hold_next_write() { holding_ = true; }

  // Sends what is held back; false when the client cannot take it.
  bool flush() {
    holding_ = false;
    std::size_t sent = 0;
    while (sent < held_.size()) {
      const ssize_t count = send_waiting([&] {
        return ::send(fd_, held_.data() + sent, held_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      });
      if (count < 0) break;
      sent += static_cast<std::size_t>(count);
    }
    const bool complete = sent == held_.size();
    held_.clear();
    return complete;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    copy_address(remote_, ::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    copy_address(local_, ::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // Waits for the first bytes of the next request and reads them; false at the time-out, at the
  // end of the connection or once `stopping` answers true.
  template <class Stopping>
  bool wait_for_request(int timeout_ms, const Stopping& stopping) {
    if (buffered() > 0) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!stopping()) {
      if (wait_for(fd_, POLLIN, kStopPollMs)) {
        const ssize_t received = receive(MSG_DONTWAIT);
        if (received > 0) return true;
        if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      }
      if (Clock::now() >= deadline) return false;
    }
    return false;
  }

  // From now on reads see the end of the stream: nothing more of this connection is parsed.
  void stop_reading() { reading_stopped_ = true; }

 private:
  using Address = std::pair<std::string, int>;

  std::size_t buffered() const { return end_ - begin_; }

  // Refills the empty buffer with one receive.
  ssize_t receive(int flags) {
    while (true) {
      const ssize_t received = ::recv(fd_, buffer_.data(), buffer_.size(), flags);
      if (received > 0) {
        begin_ = 0;
        end_ = static_cast<std::size_t>(received);
      }
      if (received >= 0 || errno != EINTR) return received;
    }
  }

  // One send, waiting up to the write time-out whenever the socket has no room.
  template <class Send>
  ssize_t send_waiting(const Send& send) const {
    while (true) {
      const ssize_t sent = send();
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_for(fd_, POLLOUT, write_timeout_ms_)) return -1;
    }
  }

  // Sends the held bytes with as much of `ptr` as the socket takes along; the count of `ptr`'s
  // bytes sent.
  ssize_t send_behind_held(const char* ptr, std::size_t size) {
    std::size_t held_sent = 0;
    while (true) {
      std::array<iovec, 2> parts = {iovec{held_.data() + held_sent, held_.size() - held_sent},
                                    iovec{const_cast<char*>(ptr), size}};
      msghdr message{};
      message.msg_iov = parts.data();
      message.msg_iovlen = parts.size();
      const ssize_t sent =
          send_waiting([&] { return ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
      if (sent < 0) {
        held_.clear();
        return -1;
      }
      held_sent += static_cast<std::size_t>(sent);
      if (held_sent >= held_.size()) {
        const std::size_t body_sent = held_sent - held_.size();
        held_.clear();
        return static_cast<ssize_t>(body_sent);
      }
    }
  }

  bool peer_alive() const {
    if (!wait_for(fd_, POLLIN, 0)) return true;
    char byte = 0;
    const ssize_t peeked = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

  // Leaves `ip` and `port` as they are when the address cannot be had.
  template <class Query>
  void copy_address(std::optional<Address>& cached, Query query, std::string& ip, int& port) const {
    if (!cached) cached = address_of(query);
    if (!cached) return;
    ip = cached->first;
    port = cached->second;
  }

  template <class Query>
  std::optional<Address> address_of(Query query) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                      service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return std::nullopt;
    }
    return Address{host.data(), std::atoi(service.data())};
  }

  int fd_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  std::array<char, kReadBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool reading_stopped_ = false;
  bool holding_ = false;
  std::string held_;
  // The connection's addresses do not change: asked once, on the first request.
  mutable std::optional<Address> remote_;
  mutable std::optional<Address> local_;
};

// What the handler of the request now on this thread tells its connection.
struct Connection {
  explicit Connection(SocketStream& connection_stream) : stream(connection_stream) {}

  SocketStream& stream;
  httplib::Request* request = nullptr;
  // Headers hidden from cpp-httplib so that it hands over the body bytes as they came.
  std::vector<std::pair<std::string, std::string>> hidden_headers;
  bool close_after_response = false;

  void begin(httplib::Request& next) {
    request = &next;
    hidden_headers.clear();
  }

  // Answers with "Connection: close" and parses nothing more of this connection.
  void close_after() {
    close_after_response = true;
    stream.stop_reading();
    if (!request) return;
    request->headers.erase("Connection");
    request->headers.emplace("Connection", "close");
  }
};

// The connection served by this pool thread, while it is served.
thread_local Connection* t_connection = nullptr;

class ConnectionScope {
 public:
  explicit ConnectionScope(Connection& connection) { t_connection = &connection; }
  ~ConnectionScope() { t_connection = nullptr; }
  ConnectionScope(const ConnectionScope&) = delete;
  ConnectionScope& operator=(const ConnectionScope&) = delete;
};

void hide_header(httplib::Request& request, Connection& connection, const char* name) {
  auto [first, last] = request.headers.equal_range(name);
  for (auto it = first; it != last; ++it) connection.hidden_headers.emplace_back(*it);
  request.headers.erase(name);
}

// cpp-httplib would parse multipart bodies, decompress encoded ones and cut responses to a Range;
// the engine's layers and routes need the bytes as they are.
void prepare_request(httplib::Request& request) {
  request.ranges.clear();
  if (!t_connection) return;
  t_connection->begin(request);
  hide_header(request, *t_connection, "Content-Encoding");
  if (request.is_multipart_form_data()) hide_header(request, *t_connection, "Content-Type");
}

void set_socket_flag(int fd, int level, int option) {
  const int on = 1;
  ::setsockopt(fd, level, option, &on, sizeof(on));
}

void close_socket(int fd, bool linger) {
  ::shutdown(fd, linger ? SHUT_WR : SHUT_RDWR);
  const auto deadline = Clock::now() + kLingerTime;
  std::array<char, 64 * 1024> dropped{};
  while (linger && Clock::now() < deadline && wait_for(fd, POLLIN, kLingerIdleMs)) {
    const ssize_t received = ::recv(fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  ::close(fd);
}

// cpp-httplib with its connection loop replaced: accepted sockets become close-on-exec, a
// response can close its connection, and stop() also works before listening began.
class Transport final : public httplib::Server {
 public:
  explicit Transport(const ServerOptions& options) : options_(options) {}

  void close_listener() {
    const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
    if (listener == INVALID_SOCKET) return;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    set_socket_flag(sock, IPPROTO_TCP, TCP_NODELAY);
    SocketStream stream(sock, options_);
    Connection connection(stream);
    bool ok = true;
    {
      ConnectionScope scope(connection);
      const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
      for (std::size_t left = kKeepAliveMaxCount; left > 0 && ok; --left) {
        if (!stream.wait_for_request(options_.keep_alive_timeout_seconds * 1000, stopping)) break;
        bool client_asked_close = false;
        ok = process_request(stream, left == 1, client_asked_close, prepare_request);
        ok = stream.flush() && ok;
        if (client_asked_close || connection.close_after_response) break;
      }
    }
    close_socket(sock, connection.close_after_response);
    return ok;
  }

  ServerOptions options_;
};

Headers request_headers(const httplib::Request& source) {
  Headers headers;
  for (const auto& [name, value] : source.headers) {
    const bool added =
        std::any_of(kTransportHeaders.begin(), kTransportHeaders.end(),
                    [&](const char* own) { return strcasecmp(own, name.c_str()) == 0; });
    if (!added) headers.emplace(name, value);
  }
  if (t_connection) {
    for (const auto& [name, value] : t_connection->hidden_headers) headers.emplace(name, value);
  }
  return headers;
}

std::shared_ptr<Request> to_request(const httplib::Request& source) {
  auto request = std::make_shared<Request>();
  request->method = source.method;
  request->path = source.path;
  if (const auto mark = source.target.find('?'); mark != std::string::npos) {
    request->query_string = source.target.substr(mark + 1);
  }
  request->headers = request_headers(source);
  for (const auto& [name, value] : source.params) request->query.emplace(name, value);
  if (!source.remote_addr.empty()) request->client_host = source.remote_addr;
  request->client_port = source.remote_port;
  request->preread_body = source.body;
  return request;
}

bool is_zero_length(const std::string& value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c == '0'; });
}

// True when the request announces body bytes (a non-zero Content-Length or any
// Transfer-Encoding).
bool announces_body(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  if (!request.has_header("Content-Length")) return false;
  return request.get_header_value_count("Content-Length") > 1 ||
         !is_zero_length(request.get_header_value("Content-Length"));
}

// The body as the transport hands it over, read at most once.
struct BodyReading {
  bool announced = false;
  bool called = false;
  bool result = true;
  bool complete = false;  // no announced byte is left unread
};

RawBodyReader content_reader_body(const httplib::Request& source,
                                  const httplib::ContentReader& reader,
                                  std::shared_ptr<BodyReading> state) {
  return [&source, &reader, state](const BodySink& sink) {
    if (state->called) return state->result;
    state->called = true;
    if (!state->announced) return true;
    const bool chunked =
        strcasecmp(source.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
    // A body without Content-Length that is not chunked would run to the end of the connection.
    if (source.has_header("Transfer-Encoding") ? !chunked : !source.has_header("Content-Length")) {
      return state->result = false;
    }
    bool stopped = false;
    state->result = reader([&](const char* data, std::size_t size) {
      stopped = !sink(data, size);
      return !stopped;
    });
    state->complete = state->result && !stopped;
    return state->result;
  };
}

RawBodyReader preread_body(const httplib::Request& source, std::shared_ptr<BodyReading> state) {
  // cpp-httplib reads no body of these methods; bytes the client announced stay unread.
  return [&source, state](const BodySink& sink) {
    if (state->called) return state->result;
    state->called = true;
    if (!source.body.empty()) sink(source.body.data(), source.body.size());
    return true;
  };
}

class SinkAdapter final : public StreamSink {
 public:
  explicit SinkAdapter(httplib::DataSink& sink) : sink_(sink) {}
  bool write(std::string_view bytes) override {
    if (failed_) return false;
    if (bytes.empty()) return true;
    failed_ = !sink_.write(bytes.data(), bytes.size());
    return !failed_;
  }
  bool is_writable() const override { return !failed_ && sink_.is_writable(); }
  bool failed() const { return failed_; }

 private:
  httplib::DataSink& sink_;
  bool failed_ = false;
};

// A streamed body in flight. The request stays alive until the stream has ended.
struct StreamState {
  std::shared_ptr<Request> request;
  std::function<bool(StreamSink&)> producer;
  std::function<void()> on_end;
  std::once_flag ended;

  // A stream of declared length ends when that many bytes went out; one that stops sooner has
  // failed.
  bool provide(httplib::DataSink& sink, bool chunked) {
    SinkAdapter out(sink);
    bool more = false;
    try {
      more = producer(out);
    } catch (const std::exception& error) {
      log::get()->error("http.stream_failed path={} error={}", request->path, error.what());
      return false;
    } catch (...) {
      log::get()->error("http.stream_failed path={}", request->path);
      return false;
    }
    if (out.failed()) return false;
    if (more) return true;
    if (!chunked) return false;
    sink.done();
    return true;
  }

  void end() {
    std::call_once(ended, [this] {
      if (!on_end) return;
      try {
        on_end();
      } catch (const std::exception& error) {
        log::get()->error("http.stream_end_failed path={} error={}", request->path, error.what());
      } catch (...) {
        log::get()->error("http.stream_end_failed path={}", request->path);
      }
    });
  }
};

// The body length a response declares in "Content-Length", when that is one decimal number.
std::optional<std::size_t> declared_length(const Response& response) {
  const auto value = response.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::size_t length = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, length);
  if (error != std::errc() || stop != end) return std::nullopt;
  return length;
}

void write_response(Response response, std::shared_ptr<Request> request, httplib::Response& out) {
  out.status = response.status;
  for (const auto& [name, value] : response.headers) {
    const bool framing =
        std::any_of(kFramingHeaders.begin(), kFramingHeaders.end(),
                    [&](const char* own) { return strcasecmp(own, name.c_str()) == 0; });
    if (!framing) out.headers.emplace(name, value);
  }
  const std::string content_type = response.header("Content-Type").value_or("");
  const auto length = declared_length(response);
  if (!response.stream) {
    out.body = std::move(response.body);
    if (!content_type.empty()) out.set_header("Content-Type", content_type);
    // A HEAD answer announces the length of the body it leaves out.
    if (request->method == "HEAD" && out.body.empty() && length) {
      out.set_header("Content-Length", std::to_string(*length));
    }
    return;
  }
  auto state = std::make_shared<StreamState>();
  state->request = std::move(request);
  state->producer = std::move(response.stream);
  state->on_end = std::move(response.on_stream_end);
  // A stream of declared length goes out with that Content-Length (never compressed or cut to a
  // range); any other stream in chunked coding.
  if (length && *length > 0) {
    out.set_content_provider(
        *length, content_type,
        [state](std::size_t, std::size_t, httplib::DataSink& sink) {
          return state->provide(sink, false);
        },
        [state](bool) { state->end(); });
    return;
  }
  out.set_chunked_content_provider(
      content_type,
      [state](std::size_t, httplib::DataSink& sink) { return state->provide(sink, true); },
      [state](bool) { state->end(); });
}

}  // namespace

struct Server::Impl {
  Impl(Application& application, ServerOptions server_options)
      : app(application), options(server_options), transport(server_options) {}

  void install_handlers() {
    const auto with_reader = [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
      serve(request, response, &reader);
    };
    const auto without_reader = [this](const httplib::Request& request,
                                       httplib::Response& response) {
      serve(request, response, nullptr);
    };
    const std::string any = ".*";
    transport.Get(any, without_reader);
    transport.Options(any, without_reader);
    transport.Post(any, with_reader);
    transport.Put(any, with_reader);
    transport.Patch(any, with_reader);
    transport.Delete(any, with_reader);
  }

  void configure() {
    transport.set_tcp_nodelay(true);
    // Without SO_REUSEPORT: a second engine on the same port must fail to bind.
    transport.set_socket_options(
        [](socket_t sock) { set_socket_flag(sock, SOL_SOCKET, SO_REUSEADDR); });
    transport.set_keep_alive_max_count(kKeepAliveMaxCount);
    transport.set_keep_alive_timeout(options.keep_alive_timeout_seconds);
    transport.set_read_timeout(options.read_timeout_seconds);
    transport.set_write_timeout(options.write_timeout_seconds);
    transport.set_payload_max_length(kPayloadCeiling);
    // The application answers every error itself; this only keeps cpp-httplib from sending an
    // exception's text should the transport's own code fail.
    transport.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
          response.status = 500;
          response.set_content(R"({"detail":"Internal Server Error"})", "application/json");
        });
    const auto threads = static_cast<std::size_t>(std::max(options.thread_count, kMinThreads));
    // cpp-httplib takes ownership of the queue it is handed.
    transport.new_task_queue = [threads] {
      return std::make_unique<httplib::ThreadPool>(threads).release();
    };
    install_handlers();
  }

  void serve(const httplib::Request& source, httplib::Response& out,
             const httplib::ContentReader* reader) {
    auto request = to_request(source);
    auto body = std::make_shared<BodyReading>();
    body->announced = announces_body(source);
    body->complete = !body->announced;
    request->raw_body =
        reader ? content_reader_body(source, *reader, body) : preread_body(source, body);
    Response response = app.handle(*request);
    request->raw_body = nullptr;
    if ((response.close_connection || !body->complete) && t_connection) {
      t_connection->close_after();
    }
    const bool plain = !response.stream;
    write_response(std::move(response), std::move(request), out);
    if (plain && t_connection) t_connection->stream.hold_next_write();
  }

  Application& app;
  ServerOptions options;
  Transport transport;
  int port = -1;
  std::atomic<bool> stopped{false};
};

Server::Server(Application& app, ServerOptions options)
    : impl_(std::make_unique<Impl>(app, options)) {
  impl_->configure();
}

Server::~Server() { stop(); }

void Server::bind(const std::string& host, int port) {
  const int bound = port == 0 ? impl_->transport.bind_to_any_port(host)
                              : (impl_->transport.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  impl_->port = bound;
}

int Server::port() const { return impl_->port; }

void Server::listen_after_bind() {
  if (impl_->stopped) return;
  if (!impl_->transport.listen_after_bind() && !impl_->stopped) {
    throw std::runtime_error("the HTTP server stopped accepting connections");
  }
}

void Server::stop() {
  impl_->stopped = true;
  impl_->transport.close_listener();
}

}  // namespace ondara::sidecar::http
