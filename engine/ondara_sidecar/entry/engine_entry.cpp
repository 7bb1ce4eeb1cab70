#include "ondara_sidecar/entry/engine_entry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/adapters/_kokoro_phonemes.hpp"
#include "ondara_sidecar/entry/app.hpp"
#include "ondara_sidecar/http/server.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/net_defaults.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::engine_entry {
namespace fs = std::filesystem;
namespace {

// Debian's MeCab dictionary (mecab-ipadic-utf8) and its resource file.
constexpr const char* kDictionaryFolder = "/var/lib/mecab/dic/ipadic-utf8";
constexpr const char* kMecabrc = "/etc/mecabrc";
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr long long kDefaultPort = 19280;
constexpr const char* kDefaultPortText = "19280";
constexpr const char* kDefaultSocketTimeout = "30";
constexpr const char* kStateLockName = "engine.lock";

void set_if_absent(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), /*overwrite=*/0);
}

void configure_runtime_logging() {
  const fs::path log_dir = paths::log_dir();
  detail::migrate_legacy_runtime_logs(log_dir);
  fs::create_directories(log_dir);
  log::get()->set_level(spdlog::level::info);
  log::install_engine_log_file(log_dir / "sidecar.log");
}

void configure_network_timeouts() {
  const auto text = paths::env("ONDARA_DOWNLOAD_SOCKET_TIMEOUT").value_or(kDefaultSocketTimeout);
  net_defaults::set_default_timeout_seconds(detail::parse_socket_timeout(text));
}

struct ListenAddress {
  std::string host;
  long long port;
};

ListenAddress listen_address() {
  return {paths::env("ONDARA_SIDECAR_HOST").value_or(kDefaultHost),
          detail::parse_port(paths::env("ONDARA_SIDECAR_PORT").value_or(kDefaultPortText))};
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Before any thread exists: every thread inherits the mask, so only the signal watch receives
// SIGINT and SIGTERM. A peer that closes its socket must not end the process.
void prepare_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

// One engine per state folder: a second one would fail the first one's live jobs at start-up.
UniqueFd lock_state_folder() {
  const fs::path folder = paths::state_root();
  if (!fs::exists(folder)) {
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create the state folder", folder,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  const fs::path lock_path = folder / kStateLockName;
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    throw fs::filesystem_error("cannot open the engine lock", lock_path,
                               std::error_code(errno, std::generic_category()));
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw std::runtime_error("another engine is already serving the state folder " +
                               folder.string());
    }
    throw fs::filesystem_error("cannot lock the engine lock", lock_path,
                               std::error_code(errno, std::generic_category()));
  }
  return fd;
}

void bind_server(http::Server& server, const ListenAddress& address) {
  if (address.port < 0 || address.port > 65535) {
    throw std::runtime_error("cannot listen on " + address.host + ":" +
                             std::to_string(address.port) + ": port out of range");
  }
  server.bind(address.host, static_cast<int>(address.port));
}

// Asked for port 0, the engine listens on a port the kernel picked: it names it on standard error
// once bound (connections queue from then on) and before it answers any, so that whoever started
// it can reach it. Asked for a port of its own, it says nothing.
void report_picked_port(const ListenAddress& address, int bound) {
  if (address.port != 0) return;
  std::fprintf(stderr, "ondara-sidecar: listening on %s:%d\n", address.host.c_str(), bound);
  std::fflush(stderr);
}

// Waits for SIGINT and SIGTERM on its own thread and asks the server to stop at each (a stop
// that comes before the server listens keeps it from listening).
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> stop_server)
      : stop_server_(std::move(stop_server)), thread_("ondara-signal-watch", [this] { run(); }) {}
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() {
    finished_.set();
    thread_.join();
  }

 private:
  void run() {
    const sigset_t set = stop_signals();
    const timespec tick{0, 100'000'000};
    while (!finished_.is_set()) {
      const int signal = ::sigtimedwait(&set, nullptr, &tick);
      if (signal == SIGINT || signal == SIGTERM) stop_server_();
    }
  }

  std::function<void()> stop_server_;
  threads::StopEvent finished_;
  threads::NamedThread thread_;
};

void report_failure(std::string_view what) {
  std::fprintf(stderr, "ondara-sidecar: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

// Runs `step`; a failure is reported and gives false.
bool run_reported(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure("unknown failure");
  }
  return false;
}

// The lock and the bound port come before the start-up hook, so an engine that cannot serve
// changes nothing. The shut-down hook runs once start-up has begun, whatever happened after.
int serve(const ListenAddress& address) {
  UniqueFd state_lock = lock_state_folder();
  // The language catalogue ships beside the binary; a missing or broken one stops the start.
  languages::load_omnivoice_catalogue();
  http::Application& application = app::application();
  http::Server server(application);
  bind_server(server, address);
  report_picked_port(address, server.port());

  const SignalWatch watch([&server] { server.stop(); });
  const bool ok = run_reported([&] {
    application.run_startup();
    server.listen_after_bind();
  });
  // A failing shut-down is reported, but the server has returned: the status stays 0.
  run_reported([&] { application.run_shutdown(); });
  adapters::release_espeak_copies();
  log::flush();
  // Threads may still be ending: the state folder stays locked until the process has gone.
  state_lock.release();
  return ok ? 0 : 1;
}

}  // namespace

namespace detail {

void configure_japanese_tts_dependencies(const fs::path& dicdir, const fs::path& mecabrc) {
  std::error_code ignored;
  if (!fs::is_regular_file(dicdir / "sys.dic", ignored)) return;
  set_if_absent("MECABRC", mecabrc.string());
  set_if_absent("MECAB_DICDIR", dicdir.string());
}

void migrate_legacy_runtime_logs(const fs::path& log_dir) {
  const fs::path legacy_dir = paths::legacy_log_dir();
  try {
    if (!fs::exists(legacy_dir)) return;
    if (fs::weakly_canonical(legacy_dir) == fs::weakly_canonical(log_dir)) return;
    fs::create_directories(log_dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(legacy_dir)) {
      const fs::path target = log_dir / entry.path().filename();
      if (fs::exists(fs::symlink_status(target))) continue;
      fs::rename(entry.path(), target);
    }
  } catch (const fs::filesystem_error&) {
    return;
  }
  // rmdir(2): only a real, empty folder goes; a link to one stays.
  ::rmdir(legacy_dir.c_str());
}

double parse_socket_timeout(std::string_view text) {
  const std::string trimmed = unicode_text::strip(text);
  std::string_view number = trimmed;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  double seconds = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  const bool whole = !number.empty() && ec == std::errc() && end == number.data() + number.size();
  if (!whole || !std::isfinite(seconds) || seconds < 0) {
    throw std::invalid_argument(
        "ONDARA_DOWNLOAD_SOCKET_TIMEOUT must be a non-negative number of "
        "seconds, not '" +
        std::string(text) + "'");
  }
  return seconds;
}

long long parse_port(std::string_view text) {
  const std::string trimmed = unicode_text::strip(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    return kDefaultPort;
  }
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (ec == std::errc::result_out_of_range || value > kMax) {
    return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  }
  return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

}  // namespace detail

int main() {
  try {
    prepare_signals();
    detail::configure_japanese_tts_dependencies(kDictionaryFolder, kMecabrc);
    configure_runtime_logging();
    configure_network_timeouts();
    return serve(listen_address());
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure("unknown failure");
  }
  log::flush();
  return 1;
}

}  // namespace ondara::sidecar::engine_entry
