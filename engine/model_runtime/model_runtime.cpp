/*
 * Loads model snapshots by validating their config and adding up the sizes of their weight files,
 * without reading the weights. Each LoadedModel books its bytes as active memory when constructed
 * and moves them to the cache figure when destroyed, in counters shared by the whole process under
 * one mutex. The file also holds the stop check, the interruptible wait and the bounded file read
 * that the runtime's other code can use.
 */
#include "model_runtime/model_runtime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;

using detail::kMaxConfigBytes;
// Compared exactly, with the case: "model.BIN" does not count as a weight file.
constexpr std::array<const char*, 6> kWeightExtensions = {".safetensors", ".npz", ".bin",
                                                          ".pt",          ".pth", ".gguf"};

// The runtime's counters; one per process, like the runtime itself.
struct Memory {
  std::mutex mutex;
  bool loaded = false;
  std::int64_t active = 0;
  std::int64_t cache = 0;
  std::int64_t peak = 0;
};

Memory& memory() {
  static Memory counters;
  return counters;
}

// An entry whose type cannot be read counts as no weight file and does not fail the load. Symbolic
// links to files are followed.
bool is_weight_file(const fs::directory_entry& entry) {
  std::error_code error;
  if (!entry.is_regular_file(error)) return false;
  const std::string extension = entry.path().extension().string();
  return std::find(kWeightExtensions.begin(), kWeightExtensions.end(), extension) !=
         kWeightExtensions.end();
}

nlohmann::json read_config(const fs::path& folder) {
  const auto text = detail::read_whole_file(folder / "config.json", kMaxConfigBytes);
  // Absent means the file could not be opened for whatever reason, so an unreadable config is
  // reported as missing too.
  if (!text) throw FileNotFoundError("model snapshot has no config.json: " + folder.string());
  // With exceptions off, broken JSON gives a discarded value, which the object test below also
  // rejects.
  nlohmann::json config = nlohmann::json::parse(*text, nullptr, false);
  if (!config.is_object()) {
    throw LoadError("model snapshot config.json is not a JSON object: " + folder.string());
  }
  return config;
}

std::int64_t weight_bytes_in(const fs::path& folder) {
  std::int64_t total = 0;
  // Kept apart from the total, so a snapshot whose only weight file is empty still loads, with 0
  // bytes.
  bool found = false;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!is_weight_file(*it)) continue;
    const auto size = it->file_size(error);
    if (error) break;
    total += static_cast<std::int64_t>(size);
    found = true;
  }
  // A failed walk also ends the loop, so this comes before the test for no weights; otherwise an
  // unreadable folder would be reported as an empty one.
  if (error) throw LoadError("model snapshot cannot be read: " + folder.string());
  if (!found) throw LoadError("model snapshot has no weight files: " + folder.string());
  return total;
}

void wait_for_knob(const nlohmann::json& config) {
  const auto delay = config.find("load_delay_ms");
  if (delay == config.end() || !delay->is_number()) return;
  const double ms = delay->get<double>();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

// `failure` must hold an exception, since rethrowing a null pointer is undefined. Rethrowing is
// the standard way to learn the type inside.
bool is_generation_canceled(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const GenerationCanceled&) {
    return true;
  } catch (...) {
    return false;
  }
}

namespace detail {

void stop_if_asked(const StopCheck& stop) {
  if (stop && stop()) throw GenerationCanceled("the call was stopped by its caller");
}

void wait_unless_stopped(double ms, const StopCheck& stop) {
  // Written this way round so that NaN returns at once as well; `stop` is not asked then.
  if (!(ms > 0)) return;
  using Clock = std::chrono::steady_clock;
  constexpr Clock::duration kSlice = std::chrono::milliseconds(20);
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double, std::milli>(ms));
  // A wait of 50 ms sleeps about 20, 20 and 10 ms and asks `stop` before each sleep and once more
  // at the end, so a stop is noticed within roughly one slice.
  for (;;) {
    stop_if_asked(stop);
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min(until - now, kSlice));
  }
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  const sidecar::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    // A signal interrupted the read before any data came; it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw RuntimeError("cannot read " + path.string());
    if (got == 0) return bytes;
    // Checked before appending, so the text never grows past the limit; a file of exactly
    // max_bytes passes.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      throw RuntimeError("file is too large: " + path.string());
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace detail

// Active memory grows only here, so this is the one place where the peak can rise. Loading 100 and
// then 50 bytes gives a peak of 150; dropping the first model leaves 50 active and 100 cached.
LoadedModel::LoadedModel(fs::path folder, nlohmann::json config, std::int64_t weight_bytes)
    : folder_(std::move(folder)), config_(std::move(config)), weight_bytes_(weight_bytes) {
  Memory& counters = memory();
  std::lock_guard guard(counters.mutex);
  counters.loaded = true;
  counters.active += weight_bytes_;
  counters.peak = std::max(counters.peak, counters.active);
}

LoadedModel::~LoadedModel() {
  Memory& counters = memory();
  std::lock_guard guard(counters.mutex);
  counters.active -= weight_bytes_;
  counters.cache += weight_bytes_;
}

// The config is read before the weights are looked for, so a folder lacking both is reported as
// lacking its config.
std::shared_ptr<LoadedModel> load_model(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw FileNotFoundError("model snapshot folder does not exist: " + folder.string());
  }
  nlohmann::json config = read_config(folder);
  const std::int64_t bytes = weight_bytes_in(folder);
  // The delay runs before the model is constructed, so its bytes are not yet active while it
  // lasts.
  wait_for_knob(config);
  return std::make_shared<LoadedModel>(folder, std::move(config), bytes);
}

// Nothing sets the flag back, so it stays true after the last model is gone.
bool is_loaded() {
  std::lock_guard guard(memory().mutex);
  return memory().loaded;
}

std::int64_t get_active_memory() {
  std::lock_guard guard(memory().mutex);
  return memory().active;
}

std::int64_t get_cache_memory() {
  std::lock_guard guard(memory().mutex);
  return memory().cache;
}

std::int64_t get_peak_memory() {
  std::lock_guard guard(memory().mutex);
  return memory().peak;
}

// Active and peak figures are left as they are.
void clear_cache() {
  std::lock_guard guard(memory().mutex);
  memory().cache = 0;
}

}  // namespace ondara::model_runtime
