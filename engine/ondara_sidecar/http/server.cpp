#include "ondara_sidecar/http/server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/server_exchange.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::http {
namespace {

using Clock = std::chrono::steady_clock;
using detail::announces_body;
using detail::BodyReading;
using detail::content_reader_body;
using detail::preread_body;
using detail::to_request;
using detail::write_response;

constexpr int kMinThreads = 32;
constexpr std::size_t kKeepAliveMaxCount = 100;
// The request layers enforce the real body limits; the transport only refuses what no route
// could accept.
constexpr std::size_t kPayloadCeiling = 256 * 1024 * 1024 + 1;
constexpr std::size_t kReadBufferSize = 16 * 1024;
// A request head that does not end within this many bytes goes to cpp-httplib as it is (which
// refuses it).
constexpr std::size_t kHeadBufferLimit = 64 * 1024;
constexpr int kStopPollMs = 100;
// A worker keeps its connection this long for the next request before handing it back to the
// idle watcher, while at most half the pool is busy: a client that sends its requests one behind
// the other is then served without two thread hand-offs per request.
constexpr int kWorkerLingerMs = 2;
// A connection closed with body bytes unread first drops what the client still sends, for a
// while, so that a client that writes its whole body before it reads still gets the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr int kLingerIdleMs = 500;

int milliseconds(double seconds) { return static_cast<int>(seconds * 1000); }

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
        read_timeout_ms_(milliseconds(options.read_timeout_seconds)),
        write_timeout_ms_(milliseconds(options.write_timeout_seconds)) {}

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
      if (capturing_) head_.push_back(*ptr);
      return 1;
    }
    const std::size_t count = std::min(size, buffered());
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    if (capturing_) head_.append(ptr, count);
    return static_cast<ssize_t>(count);
  }

  // Keeps a copy of what cpp-httplib reads from now on, the next request's head, until it is
  // taken. cpp-httplib percent-decodes header values and drops empty ones; the copy has them as
  // the client sent them. It holds no more than cpp-httplib's own header table.
  void capture_head() {
    capturing_ = true;
    head_.clear();
  }
  std::string take_head() {
    capturing_ = false;
    return std::exchange(head_, std::string());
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

  // Reads what the socket holds now behind the bytes already buffered, without waiting. The
  // count received; 0 at the end of the connection; -1 on an error or when nothing is there
  // (errno EAGAIN); kHeadBufferLimit bytes are buffered at most.
  ssize_t receive_more() {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, buffered());
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) {
      if (buffer_.size() >= kHeadBufferLimit) return -1;
      buffer_.resize(std::min(buffer_.size() * 2, kHeadBufferLimit));
    }
    while (true) {
      const ssize_t received =
          ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
      if (received > 0) end_ += static_cast<std::size_t>(received);
      if (received >= 0 || errno != EINTR) return received;
    }
  }

  bool has_buffered() const { return buffered() > 0; }
  bool buffer_full() const { return begin_ == 0 && end_ >= kHeadBufferLimit; }

  // True when the buffered bytes hold a whole request head (up to its empty line).
  bool has_request_head() const {
    const std::string_view bytes(buffer_.data() + begin_, buffered());
    return bytes.find("\n\n") != std::string_view::npos ||
           bytes.find("\n\r\n") != std::string_view::npos;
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

  bool peer_alive() const { return !detail::peer_hung_up(fd_); }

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
  std::vector<char> buffer_ = std::vector<char>(kReadBufferSize);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool reading_stopped_ = false;
  bool capturing_ = false;
  std::string head_;  // captured bytes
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
  // The request's headers as the client sent them.
  Headers sent_headers;
  bool close_after_response = false;

  void begin(httplib::Request& next) {
    request = &next;
    sent_headers = detail::sent_headers(stream.take_head());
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

// cpp-httplib would parse multipart bodies, decompress encoded ones and cut responses to a Range;
// the engine's layers and routes need the bytes as they are. The application gets the headers
// as sent, these among them.
void prepare_request(httplib::Request& request) {
  request.ranges.clear();
  if (!t_connection) return;
  t_connection->begin(request);
  request.headers.erase("Content-Encoding");
  if (request.is_multipart_form_data()) request.headers.erase("Content-Type");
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

// One accepted connection with what it carries from one request to the next.
struct ConnectionState {
  ConnectionState(int socket_fd, const ServerOptions& options)
      : fd(socket_fd), stream(socket_fd, options), connection(stream) {}

  int fd;
  SocketStream stream;
  Connection connection;
  std::size_t requests_left = kKeepAliveMaxCount;
  // While it waits between requests: when it is closed unless a whole request head came.
  Clock::time_point deadline;
  bool head_started = false;  // bytes of the next request have come
};

// The connections that wait for their next request, watched by one thread: a connection goes to
// a worker of the pool only once a whole request head is buffered, so idle and stalled clients
// hold no worker. One waits up to the keep-alive time-out for its first byte, then up to the read
// time-out for the rest of the head.
class IdleConnections {
 public:
  using Serve = std::function<void(std::unique_ptr<ConnectionState>)>;

  IdleConnections(const ServerOptions& options, Serve serve)
      : keep_alive_(std::chrono::milliseconds(milliseconds(options.keep_alive_timeout_seconds))),
        read_timeout_(std::chrono::milliseconds(milliseconds(options.read_timeout_seconds))),
        serve_(std::move(serve)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    thread_ = threads::NamedThread("http-connections", [this] { watch(); });
  }

  ~IdleConnections() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;

  // Takes a connection to wait for its next request; closes it once stopped.
  void add(std::unique_ptr<ConnectionState> state) {
    state->head_started = state->stream.has_buffered();
    state->deadline = Clock::now() + (state->head_started ? read_timeout_ : keep_alive_);
    {
      std::lock_guard lock(mutex_);
      if (!stopped_) {
        incoming_.push_back(std::move(state));
        state = nullptr;
      }
    }
    if (state) {
      close_socket(state->fd, false);
      return;
    }
    wake();
  }

  // Closes every waiting connection and ends the thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }

  void drain_wake() {
    std::array<char, 64> bytes{};
    while (::read(wake_[0], bytes.data(), bytes.size()) > 0) {
    }
  }

  // False once stopped.
  bool take_incoming() {
    std::lock_guard lock(mutex_);
    for (auto& state : incoming_) waiting_.push_back(std::move(state));
    incoming_.clear();
    return !stopped_;
  }

  void watch() {
    std::vector<pollfd> entries;
    while (take_incoming()) {
      const auto now = Clock::now();
      auto wait = std::chrono::milliseconds(kStopPollMs);
      entries.assign(1, pollfd{wake_[0], POLLIN, 0});
      for (const auto& state : waiting_) {
        entries.push_back(pollfd{state->fd, POLLIN, 0});
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::max(state->deadline - now, Clock::duration::zero())));
      }
      const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(wait.count()) + 1);
      if (ready < 0 && errno != EINTR) break;
      if (entries[0].revents != 0) drain_wake();
      std::vector<std::unique_ptr<ConnectionState>> still_waiting;
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        auto& state = waiting_[i];
        if (ready > 0 && entries[i + 1].revents != 0 && !receive(*state)) {
          close_socket(state->fd, false);
        } else if (state->stream.has_request_head() || state->stream.buffer_full()) {
          serve_(std::move(state));
        } else if (Clock::now() >= state->deadline) {
          close_socket(state->fd, false);
        } else {
          still_waiting.push_back(std::move(state));
        }
      }
      waiting_ = std::move(still_waiting);
    }
    for (auto& state : waiting_) close_socket(state->fd, false);
    waiting_.clear();
    take_incoming();
    for (auto& state : waiting_) close_socket(state->fd, false);
    waiting_.clear();
  }

  // Reads what came; false when the connection ended or failed.
  bool receive(ConnectionState& state) {
    const ssize_t received = state.stream.receive_more();
    if (received == 0) return false;
    if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || state.stream.buffer_full();
    if (!state.head_started) {
      state.head_started = true;
      state.deadline = Clock::now() + read_timeout_;
    }
    return true;
  }

  const Clock::duration keep_alive_;
  const Clock::duration read_timeout_;
  Serve serve_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<ConnectionState>> incoming_;
  std::vector<std::unique_ptr<ConnectionState>> waiting_;  // the watching thread's own
  threads::NamedThread thread_;
};

// cpp-httplib with its connection loop replaced: accepted sockets become close-on-exec and wait
// for their requests without a worker, a response can close its connection, and stop() also
// works before listening began.
// The workers that serve connections. An idle worker waits on its own slot and the one that went
// idle last takes the next connection, so a light load keeps running on the same few threads:
// their stacks and caches stay warm and the other workers' stacks are never touched.
class ConnectionWorkers {
 public:
  explicit ConnectionWorkers(std::size_t count) {
    slots_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>());
    for (auto& slot : slots_) slot->thread = std::thread([this, raw = slot.get()] { run(*raw); });
  }
  ~ConnectionWorkers() { shutdown(); }
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  // Work given after shutdown is dropped.
  void enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (idle_.empty()) {
      waiting_.push_back(std::move(task));
      return;
    }
    Slot* slot = idle_.back();
    idle_.pop_back();
    slot->task = std::move(task);
    lock.unlock();
    slot->wake.notify_one();
  }

  // Runs what waits, then joins every worker.
  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    for (auto& slot : slots_) slot->wake.notify_one();
    for (auto& slot : slots_) {
      if (slot->thread.joinable()) slot->thread.join();
    }
  }

 private:
  struct Slot {
    std::condition_variable wake;
    std::function<void()> task;
    std::thread thread;
  };

  void run(Slot& slot) {
    std::unique_lock lock(mutex_);
    for (;;) {
      std::function<void()> task;
      if (!waiting_.empty()) {
        task = std::move(waiting_.front());
        waiting_.pop_front();
      } else if (stopping_) {
        return;
      } else {
        idle_.push_back(&slot);
        slot.wake.wait(lock, [&] { return slot.task || stopping_; });
        if (!slot.task) {
          idle_.erase(std::find(idle_.begin(), idle_.end(), &slot));
          continue;
        }
        task = std::move(slot.task);
        slot.task = nullptr;
      }
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> idle_;  // most recently idle last
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
};

class Transport final : public httplib::Server {
 public:
  explicit Transport(const ServerOptions& options)
      : options_(options),
        threads_(static_cast<std::size_t>(std::max(options.thread_count, kMinThreads))) {
    // cpp-httplib's accept loop hands each accepted socket to this queue, which takes it at
    // once; shutting the queue down ends the waiting connections and the workers.
    new_task_queue = [this] { return new ConnectionQueue(*this); };
  }

  // cpp-httplib listens with a backlog of 5: a burst of clients beyond it waits for the kernel to
  // retry their connection (a second or more). Listening again only sets the backlog.
  void widen_backlog() {
    const socket_t listener = svr_sock_;
    if (listener != INVALID_SOCKET) ::listen(listener, SOMAXCONN);
  }

  void close_listener() {
    const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
    if (listener == INVALID_SOCKET) return;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
  }

 private:
  class ConnectionQueue final : public httplib::TaskQueue {
   public:
    explicit ConnectionQueue(Transport& transport)
        : transport_(transport),
          workers_(transport.threads_),
          idle_(transport.options_,
                [this](std::unique_ptr<ConnectionState> state) { dispatch(std::move(state)); }) {
      transport_.queue_ = this;
    }
    ~ConnectionQueue() override { transport_.queue_ = nullptr; }

    // Runs the accept loop's task (process_and_close_socket) on the accepting thread.
    void enqueue(std::function<void()> task) override { task(); }

    void shutdown() override {
      idle_.stop();
      workers_.shutdown();
    }

    void wait_for_request(std::unique_ptr<ConnectionState> state) { idle_.add(std::move(state)); }

   private:
    void dispatch(std::unique_ptr<ConnectionState> state) {
      auto shared = std::make_shared<std::unique_ptr<ConnectionState>>(std::move(state));
      workers_.enqueue([this, shared] { transport_.serve(std::move(*shared), *this); });
    }

    Transport& transport_;
    ConnectionWorkers workers_;
    IdleConnections idle_;
  };

  bool process_and_close_socket(socket_t sock) override {
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    set_socket_flag(sock, IPPROTO_TCP, TCP_NODELAY);
    if (!queue_) {
      close_socket(sock, false);
      return false;
    }
    queue_->wait_for_request(std::make_unique<ConnectionState>(sock, options_));
    return true;
  }

  // On a worker: the buffered request and any that follow it already whole, then back to
  // waiting unless the connection is done.
  void serve(std::unique_ptr<ConnectionState> state, ConnectionQueue& queue) {
    const BusyScope busy(serving_);
    bool ok = true;
    bool done = false;
    {
      ConnectionScope scope(state->connection);
      while (true) {
        const bool last = --state->requests_left == 0;
        bool client_asked_close = false;
        state->stream.capture_head();
        ok = process_request(state->stream, last, client_asked_close, prepare_request);
        ok = state->stream.flush() && ok;
        done = !ok || last || client_asked_close || state->connection.close_after_response ||
               svr_sock_ == INVALID_SOCKET;
        if (done) break;
        if (state->stream.has_request_head()) continue;
        const Linger next = linger(*state);
        if (next == Linger::ended) {
          close_socket(state->fd, false);
          return;
        }
        if (next == Linger::idle || svr_sock_ == INVALID_SOCKET) break;
      }
    }
    if (done) {
      close_socket(state->fd, state->connection.close_after_response);
      return;
    }
    queue.wait_for_request(std::move(state));
  }

  class BusyScope {
   public:
    explicit BusyScope(std::atomic<std::size_t>& count) : count_(count) { ++count_; }
    ~BusyScope() { --count_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    std::atomic<std::size_t>& count_;
  };

  enum class Linger { next_request, idle, ended };

  // Waits briefly on the worker for the next request head of `state`.
  Linger linger(ConnectionState& state) const {
    if (serving_.load(std::memory_order_relaxed) * 2 > threads_) return Linger::idle;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWorkerLingerMs);
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !wait_for(state.fd, POLLIN, static_cast<int>(left.count()))) {
        return Linger::idle;
      }
      const ssize_t received = state.stream.receive_more();
      if (received == 0) return Linger::ended;
      if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return state.stream.buffer_full() ? Linger::next_request : Linger::ended;
      }
      if (state.stream.has_request_head() || state.stream.buffer_full()) {
        return Linger::next_request;
      }
    }
  }

  ServerOptions options_;
  std::size_t threads_;
  std::atomic<std::size_t> serving_{0};  // workers serving a connection now
  ConnectionQueue* queue_ = nullptr;     // while listening
};

}  // namespace

namespace detail {

bool peer_hung_up(int fd) {
  pollfd entry{fd, POLLIN | POLLRDHUP, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  if ((entry.revents & POLLNVAL) != 0) return true;
  // Something to read, the end of the stream or an error: only a peek tells them apart.
  char byte = 0;
  ssize_t peeked = 0;
  do {
    peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (peeked < 0 && errno == EINTR);
  if (peeked > 0) return false;
  return peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace detail

// The transport's hold on a request's connection check.
struct ConnectionProbe {
  static void set(Request& request, std::function<bool()> probe) {
    request.client_connected = std::move(probe);
  }
};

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
    transport.set_read_timeout(static_cast<time_t>(std::ceil(options.read_timeout_seconds)));
    transport.set_write_timeout(static_cast<time_t>(std::ceil(options.write_timeout_seconds)));
    transport.set_payload_max_length(kPayloadCeiling);
    // The application answers every error itself; this only keeps cpp-httplib from sending an
    // exception's text should the transport's own code fail.
    transport.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
          response.status = 500;
          response.set_content(R"({"detail":"Internal Server Error"})", "application/json");
        });
    install_handlers();
  }

  void serve(const httplib::Request& source, httplib::Response& out,
             const httplib::ContentReader* reader) {
    auto request = to_request(
        source, t_connection ? std::optional(std::move(t_connection->sent_headers)) : std::nullopt);
    if (t_connection) {
      std::string host;
      int local_port = 0;
      t_connection->stream.get_local_ip_and_port(host, local_port);
      if (!host.empty()) request->server_host = host;
      request->server_port = local_port;
      // The descriptor stays open until the handler returns; the check goes before that.
      ConnectionProbe::set(
          *request, [fd = t_connection->stream.socket()] { return !detail::peer_hung_up(fd); });
    }
    auto body = std::make_shared<BodyReading>();
    body->announced = announces_body(source);
    body->complete = !body->announced;
    request->raw_body =
        reader ? content_reader_body(source, *reader, body) : preread_body(source, body);
    Response response = app.handle(*request);
    request->raw_body = nullptr;
    ConnectionProbe::set(*request, nullptr);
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
  impl_->transport.widen_backlog();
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
