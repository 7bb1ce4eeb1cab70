/*
 * Keeps a counted set of users and runs one background sweeper thread while there is at least one.
 * The limits come from an explicit policy or are read from the environment at each use, so a
 * changed variable takes effect without a restart. The first start creates the thread with its own
 * stop event, and the stop that brings the count to zero sets that event and waits a bounded time.
 * Start and stop take the lifecycle lock before the state lock; snapshot takes the state lock
 * alone and reports policy, counters and process memory.
 */
#include "ondara_sidecar/model_keeper.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/service_threads.hpp"

namespace ondara::sidecar::model_keeper {
namespace {

using nlohmann::ordered_json;

constexpr double kBytesPerMiB = 1048576.0;
constexpr double kDefaultBudgetCapMiB = 8192.0;
constexpr double kMinSweepSeconds = 0.2;
constexpr double kStopWaitSeconds = 5.0;
constexpr const char* kSweeperName = "ondara-model-residency";

long long physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 17179869184LL;  // 16 GiB when the system cannot say
  return static_cast<long long>(pages) * page_size;
}

// Text of nothing but whitespace gives an empty view, which parse_number then rejects.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<double> parse_number(std::string_view text) {
  text = trimmed(text);
  // from_chars accepts no leading plus, so "+5" is cut to "5"; "+-5" keeps its plus and fails.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "1e3" gives 1000, while "12MB" stops at the M and gives
  // nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The variable's number, or `fallback` when the variable is not set at all.
double setting(const char* name, double fallback, long long maximum) {
  const std::optional<std::string> text = paths::env(name);
  if (!text) return fallback;
  const std::optional<double> value = parse_number(*text);
  // from_chars also reads "inf" and "nan", hence the finite check. Both bounds are allowed, and a
  // variable set to empty text throws instead of taking the fallback.
  if (!value || !std::isfinite(*value) || *value < 0 || *value > static_cast<double>(maximum)) {
    throw std::invalid_argument(
        fmt::format("{} must be finite and between 0 and {}", name, maximum));
  }
  return *value;
}

// The process's resident set size ("VmRSS" of /proc/self/status), when it can be read.
std::optional<long long> resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    // Takes what lies between the six characters of "VmRSS:" and " kB"; a value of 2048 becomes
    // 2097152 bytes below.
    const std::optional<double> kib = parse_number(trimmed(line.substr(6, line.find(" kB") - 6)));
    if (!kib) return std::nullopt;
    return static_cast<long long>(*kib) * 1024;
  }
  return std::nullopt;
}

ResidencyPolicy current_policy(const std::optional<ResidencyPolicy>& explicit_policy) {
  return explicit_policy ? *explicit_policy : ResidencyPolicy::from_environment();
}

// The sweeper's body. It owns everything it uses, so a sweeper that outlives its stop wait can be
// left to end by itself. Nothing is held resident in this build, so a cycle has nothing to trim.
void run_sweeper(std::optional<ResidencyPolicy> explicit_policy,
                 std::shared_ptr<threads::StopEvent> stop) {
  // A setting that turns invalid while the thread runs makes current_policy throw; catching it
  // here logs the error and ends the loop, where an escaping exception could end the process.
  try {
    while (!stop->wait_for(current_policy(explicit_policy).sweep_seconds)) {
      // One sweep per interval; the policy is read anew each time.
    }
  } catch (const std::exception& error) {
    log::get()->error("model_keeper.sweeper_failed error={}", error.what());
  }
}

}  // namespace

ResidencyPolicy ResidencyPolicy::from_environment() {
  // 35 % of 16 GiB is 5734.4 MiB and is kept; 32 GiB would give 11468.8, which is cut to 8192.
  double default_mib = static_cast<double>(physical_memory()) * 0.35 / kBytesPerMiB;
  if (default_mib >= kDefaultBudgetCapMiB) default_mib = kDefaultBudgetCapMiB;
  ResidencyPolicy policy;
  const double budget_mib = setting("ONDARA_MODEL_MEMORY_BUDGET_MB", default_mib, 1048576);
  policy.budget_bytes = static_cast<long long>(budget_mib * kBytesPerMiB);
  policy.idle_seconds = setting("ONDARA_MODEL_IDLE_SECONDS", 600, 86400);
  // A setting of 0 becomes 0.2 seconds, so the sweeper's loop does not spin without a pause.
  policy.sweep_seconds = std::max(setting("ONDARA_MODEL_SWEEP_SECONDS", 15, 60), kMinSweepSeconds);
  return policy;
}

ModelKeeper::ModelKeeper(ResidencyPolicy policy) : explicit_policy_(policy) {}

ModelKeeper::~ModelKeeper() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  // Without an event no sweeper was ever started. The user count is not consulted, so users that
  // never called stop do not keep the thread going.
  if (!stop_event_) return;
  service_threads::stop_within(*stop_event_, std::move(sweeper_), kStopWaitSeconds);
}

ResidencyPolicy ModelKeeper::policy() const { return current_policy(explicit_policy_); }

void ModelKeeper::start() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  std::lock_guard state(state_mutex_);
  // Called only for its exception: an invalid setting throws before the user is counted.
  policy();
  ++users_;
  if (sweeper_) return;
  // Each sweeper gets a new event, because the previous one stays set after a stop and may still
  // be held by a sweeper that outlived its wait.
  auto stop = std::make_shared<threads::StopEvent>();
  sweeper_ = std::make_unique<threads::NamedThread>(
      kSweeperName,
      [explicit_policy = explicit_policy_, stop] { run_sweeper(explicit_policy, stop); });
  stop_event_ = std::move(stop);
}

void ModelKeeper::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  std::shared_ptr<threads::StopEvent> stop;
  std::unique_ptr<threads::NamedThread> sweeper;
  {
    std::lock_guard state(state_mutex_);
    users_ = std::max(0, users_ - 1);
    if (users_ > 0 || !stop_event_) return;
    stop_event_->set();
    stop = stop_event_;
    // Moving the thread out leaves sweeper_ null, which lets a later start create a new one.
    sweeper = std::move(sweeper_);
  }
  // Waited for outside the state lock.
  service_threads::stop_within(*stop, std::move(sweeper), kStopWaitSeconds);
}

ordered_json ModelKeeper::snapshot() const {
  std::lock_guard state(state_mutex_);
  const ResidencyPolicy current = policy();
  const std::optional<long long> active = resident_bytes();
  ordered_json over_budget = nullptr;
  // Stays null when the memory cannot be read or the budget is 0; usage equal to the budget is not
  // over it.
  if (active && current.budget_bytes != 0) over_budget = *active > current.budget_bytes;
  return {{"policy",
           {{"budget_bytes", current.budget_bytes},
            {"idle_seconds", current.idle_seconds},
            {"sweep_seconds", current.sweep_seconds}}},
          {"active_leases", active_leases_},
          {"trim_count", trim_count_},
          {"preload_trim_count", preload_trim_count_},
          {"allocator_clear_count", allocator_clear_count_},
          {"resident_groups", ordered_json::array()},
          {"mlx",
           {{"active_bytes", active ? ordered_json(*active) : ordered_json(nullptr)},
            {"cache_bytes", nullptr}}},
          {"over_budget", over_budget},
          {"budget_kind", "soft_process_mlx_active_allocation"}};
}

ModelKeeper& default_model_keeper() {
  // Built on the first call without an explicit policy, so it follows the environment; its
  // destructor runs at normal process exit.
  static ModelKeeper keeper;
  return keeper;
}

void ModelKeeper::trim_locked() {}

void ModelKeeper::sweep() {}

}  // namespace ondara::sidecar::model_keeper
