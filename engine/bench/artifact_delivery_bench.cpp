// Bytes per second served by GET /v1/artifacts/{id}/content of the engine binary for a 100 MiB
// artifact, beside a bare loopback sender in this process that hashes the file as a delivery
// does and then answers the same client with a minimal head and the file in 65536-byte reads
// (the floor), with the file in the page cache; `cat` of the file into /dev/null is printed
// beside (it opens no socket, so no HTTP server can reach it). Every delivery hashes the whole
// file before it sends it; HEAD, which hashes and sends no body, is timed too. Ours and the
// floor alternate; medians are printed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/artifacts/artifact_delivery.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSize = 100 * 1024 * 1024;
constexpr int kRuns = 7;
constexpr double kTarget = 0.7;
constexpr const char* kId = "art_0123456789abcdef0123456789abcdef";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using ondara::bench::median;

void write_random_file(const fs::path& path) {
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> block(1 << 17);
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  for (std::size_t written = 0; written < kSize; written += block.size() * 8) {
    for (auto& word : block) word = generator();
    std::fwrite(block.data(), 8, block.size(), file);
  }
  std::fclose(file);
}

void register_row(const fs::path& database, const fs::path& path) {
  ondara::sidecar::persistence::PersistedArtifactRecord record;
  record.id = kId;
  record.path = path.string();
  record.media_type = "audio/wav";
  record.size_bytes = static_cast<std::int64_t>(kSize);
  record.created_at = ondara::sidecar::timefmt::iso_utc_now();
  ondara::sidecar::persistence::StateStore(database).record_artifact(record);
}

// Seconds that `cat path > /dev/null` takes.
double cat_seconds(const fs::path& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "/bin/cat";
  std::string argument = path.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  char* envp[] = {nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp) != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

// One request on a new loopback connection, read with a 1 MiB buffer until the server closes
// it; the bytes after the response head, or 0 when the answer is not 200.
std::size_t exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t body = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    std::vector<char> buffer(1 << 20);
    std::string head;
    bool in_body = false;
    for (ssize_t got; (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      if (in_body) {
        body += static_cast<std::size_t>(got);
        continue;
      }
      head.append(buffer.data(), static_cast<std::size_t>(got));
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (head.compare(0, 12, "HTTP/1.1 200") != 0) break;
      in_body = true;
      body = head.size() - end - 4;
    }
  }
  ::close(fd);
  return body;
}

// The floor: accepts one connection at a time, reads the request head, hashes the file (every
// delivery does, before its first byte), answers 200 with the file's length and digest and
// sends the file in 65536-byte reads, then closes.
class BareSender {
 public:
  explicit BareSender(fs::path file) : file_(std::move(file)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 8);
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~BareSender() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    std::vector<char> buffer(65536);
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        head.append(buffer.data(), static_cast<std::size_t>(got));
      }
      const ondara::sidecar::UniqueFd file(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
      const std::string sha256 = ondara::sidecar::artifact_delivery::sha256_of_file(file);
      ::lseek(file.get(), 0, SEEK_SET);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) +
                                 "\r\nX-Ondara-Content-SHA256: " + sha256 +
                                 "\r\nConnection: close\r\n\r\n";
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      for (ssize_t got; (got = ::read(file.get(), buffer.data(), buffer.size())) > 0;) {
        if (::send(client, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
          break;
        }
      }
      ::close(client);
    }
  }

  fs::path file_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string content_request(const std::string& method, int port, const std::string& token) {
  return method + " /v1/artifacts/" + kId +
         "/content HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Ondara-Token: " + token + "\r\nConnection: close\r\n\r\n";
}

struct Exchange {
  double seconds = 0;
  std::size_t body = 0;
};

Exchange timed(int port, const std::string& request) {
  const auto start = Clock::now();
  const std::size_t body = exchange(port, request);
  return {seconds_since(start), body};
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  ondara::test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not become healthy:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  const fs::path file = home.artifact_dir() / (std::string(kId) + ".wav");
  fs::create_directories(file.parent_path());
  write_random_file(file);
  register_row(home.database_file(), file);

  const ondara::test::EngineClient token_reader(port, home.token_file());
  const std::string token = token_reader.current_token().value_or("");
  const std::string get = content_request("GET", port, token);
  const std::string head = content_request("HEAD", port, token);

  cat_seconds(file);  // warms the page cache
  BareSender bare(file);
  const std::string bare_get = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  timed(port, get);  // warms the engine's first request
  std::vector<double> engine_rates, bare_rates, ratios, cat_rates, head_times;
  for (int run = 0; run < kRuns; ++run) {
    Exchange got;
    Exchange floor;
    if (run % 2 == 0) {
      got = timed(port, get);
      floor = timed(bare.port(), bare_get);
    } else {
      floor = timed(bare.port(), bare_get);
      got = timed(port, get);
    }
    const Exchange headed = timed(port, head);
    if (got.body != kSize || floor.body != kSize || headed.body != 0) {
      std::fprintf(stderr, "run %d: GET gave %zu body bytes, the floor %zu, HEAD %zu\n", run,
                   got.body, floor.body, headed.body);
      return 1;
    }
    engine_rates.push_back(static_cast<double>(kSize) / got.seconds);
    bare_rates.push_back(static_cast<double>(kSize) / floor.seconds);
    ratios.push_back(floor.seconds / got.seconds);
    cat_rates.push_back(static_cast<double>(kSize) / cat_seconds(file));
    head_times.push_back(headed.seconds);
  }
  engine.stop();

  const double mib = 1024.0 * 1024.0;
  const double engine_rate = median(engine_rates);
  const double bare_rate = median(bare_rates);
  const double ratio = median(ratios);
  const double cat_rate = median(cat_rates);
  std::printf("artifact content, %zu MiB, medians of %d alternating runs\n", kSize >> 20, kRuns);
  std::printf("  GET /v1/artifacts/{id}/content  %8.0f MiB/s\n", engine_rate / mib);
  std::printf("  bare hash-then-send (floor)     %8.0f MiB/s\n", bare_rate / mib);
  std::printf("  ratio                           %8.2f  (aim >= %.1f)%s\n", ratio, kTarget,
              ratio >= kTarget ? "" : "  BELOW AIM");
  std::printf("  cat file > /dev/null            %8.0f MiB/s (GET / cat %.2f)\n", cat_rate / mib,
              engine_rate / cat_rate);
  std::printf("  HEAD (hashed, no body)          %8.1f ms\n", median(head_times) * 1000.0);
  ondara::bench::report_row({"artifact GET MiB/s, 100 MiB", engine_rate / mib, bare_rate / mib,
                             ratio, ">= 0.7", ratio >= kTarget});
  return 0;
}
