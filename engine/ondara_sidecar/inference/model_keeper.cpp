/*
 * Tracks which owners hold loaded models, when each was last used, and drops models that are idle
 * or push active memory over a soft budget. Work runs inside a lease; opening one may first make
 * room for the slots it names, and closing it stamps the use times that later decide the eviction
 * order. Both the task-boundary trim and the background sweeper go through the same trimming pass,
 * which does nothing while a lease is open. Owner records, lease counts and statistics share one
 * recursive residency lock, and the model-runtime lock is taken before it. The policy is read
 * again at each use unless one was given explicitly, so changed settings apply without a restart.
 */
#include "ondara_sidecar/inference/model_keeper.hpp"

#include <cxxabi.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_lock.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::model_keeper {

// Shared between the owner's record and its open leases, so a lease can still update it after the
// record has left the list.
struct ModelKeeper::Resident {
  std::string adapter_id;
  // Drives the idle check for the whole owner and stands in as the touch time of a slot that has
  // none of its own.
  double last_used = 0;
  long long active = 0;
  // The count from the last lease close, load or drop, not a live reading of the slots.
  long long cached_models = 0;
  std::map<Key, double> touches;
};

struct ModelKeeper::Record {
  // Weak, so that being tracked does not keep an adapter and its models alive.
  std::weak_ptr<ResidentOwner> owner;
  // For address comparison only; it may dangle once the owner has expired and must not be
  // dereferenced.
  const ResidentOwner* identity = nullptr;
  std::shared_ptr<Resident> state;
};

struct ModelKeeper::Candidate {
  double touch = 0;
  // A strong reference: the owner cannot be destroyed halfway through a trimming pass that still
  // lists its slots.
  std::shared_ptr<ResidentOwner> owner;
  std::shared_ptr<Resident> record;
  Key key;
};

namespace {

using nlohmann::ordered_json;

constexpr double kBytesPerMiB = 1048576.0;
constexpr double kDefaultBudgetCapMiB = 8192.0;
constexpr double kMinSweepSeconds = 0.2;
constexpr double kStopWaitSeconds = 5.0;
constexpr long long kUnknownPhysicalMemory = 17179869184LL;  // 16 GiB
constexpr const char* kSweeperName = "ondara-model-residency";
constexpr const char* kBudgetKind = "soft_process_mlx_active_allocation";

// A function-local static is built on first use, so a lookup made during another object's static
// initialisation still finds a working mutex.
std::mutex& lookup_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference is unguarded; callers hold lookup_mutex() for as long as they use it.
EnvironmentLookup& lookup_override() {
  static EnvironmentLookup lookup;
  return lookup;
}

std::optional<std::string> process_environment(std::string_view name) {
  // The view need not end in a null character, so it is copied into a string before its C pointer
  // is taken.
  return paths::env(std::string(name).c_str());
}

// Returns a copy, so the lookup itself runs after the mutex has been released.
EnvironmentLookup current_lookup() {
  std::lock_guard guard(lookup_mutex());
  if (lookup_override()) return lookup_override();
  return process_environment;
}

std::optional<double> parse_number(std::string_view given) {
  // White space around the number is the engine's Unicode white space.
  const std::string trimmed = unicode_text::strip(given);
  std::string_view text = trimmed;
  // from_chars does not accept a leading plus, so "+5" is read as "5". "+-5" keeps its plus and is
  // therefore rejected instead of being read as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12 MB" is refused, as is a value too large for a double.
  // "inf" and "nan" do parse here and are turned away by setting().
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The variable's number, or `fallback` when the variable is not set at all.
double setting(const EnvironmentLookup& lookup, const char* name, double fallback,
               long long maximum) {
  const std::optional<std::string> text = lookup(name);
  if (!text) return fallback;
  const std::optional<double> value = parse_number(*text);
  // A variable that is set but empty fails to parse and so raises, unlike one that is not set.
  // Both bounds are allowed.
  if (!value || !std::isfinite(*value) || *value < 0 || *value > static_cast<double>(maximum)) {
    throw std::invalid_argument(
        fmt::format("{} must be finite and between 0 and {}", name, maximum));
  }
  return *value;
}

struct MlxMemory {
  std::optional<long long> active;
  std::optional<long long> cache;
};

// The runtime's figures; both absent until a model was loaded (the probe never starts the
// runtime).
MlxMemory mlx_memory() {
  if (!model_runtime::is_loaded()) return {};
  return {std::max<long long>(0, model_runtime::get_active_memory()),
          std::max<long long>(0, model_runtime::get_cache_memory())};
}

ordered_json or_null(const std::optional<long long>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// "ondara::sidecar::adapters::KokoroAdapter" -> "KokoroAdapter".
std::string type_name_of(const ResidentOwner& owner) {
  // The owner is polymorphic, so typeid names the derived adapter class and not ResidentOwner.
  const char* mangled = typeid(owner).name();
  int status = 0;
  // The demangler returns memory from malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string_view name = status == 0 && demangled ? demangled.get() : mangled;
  // Template arguments go first, because they may contain "::" themselves: "a::Foo<b::Bar>"
  // becomes "a::Foo" and then "Foo".
  name = name.substr(0, name.find('<'));
  const auto colon = name.rfind("::");
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 2));
}

void log_failure(const char* event) {
  try {
    // Rethrows the exception being handled to learn its type, so this may only be called from
    // inside a catch block; elsewhere the bare throw would terminate the process.
    throw;
  } catch (const std::exception& error) {
    log::get()->error("{} error={}", event, error.what());
  } catch (...) {
    log::get()->error("{} error=unknown", event);
  }
}

bool contains(const std::vector<Key>& keys, const Key& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// --- policy and probes ---

namespace detail {

void set_environment_lookup(EnvironmentLookup lookup) {
  std::lock_guard guard(lookup_mutex());
  lookup_override() = std::move(lookup);
}

long long physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf reports failure as -1, which must not reach the multiplication.
  if (pages <= 0 || page_size <= 0) return kUnknownPhysicalMemory;
  return static_cast<long long>(pages) * page_size;
}

ResidencyPolicy policy_from(const EnvironmentLookup& lookup, long long physical_bytes) {
  // 16 GiB gives 16384 * 0.35 = 5734.4 MiB; 32 GiB would give 11468.8 MiB and is cut to 8192.
  double default_mib = static_cast<double>(physical_bytes) * 0.35 / kBytesPerMiB;
  if (default_mib >= kDefaultBudgetCapMiB) default_mib = kDefaultBudgetCapMiB;
  ResidencyPolicy policy{.budget_bytes = 0, .idle_seconds = 0};
  const double budget_mib = setting(lookup, "ONDARA_MODEL_MEMORY_BUDGET_MB", default_mib, 1048576);
  // Fractions of a byte are cut off. At the largest setting the product is 2^40, well within long
  // long.
  policy.budget_bytes = static_cast<long long>(budget_mib * kBytesPerMiB);
  policy.idle_seconds = setting(lookup, "ONDARA_MODEL_IDLE_SECONDS", 600, 86400);
  const double sweep = setting(lookup, "ONDARA_MODEL_SWEEP_SECONDS", 15, 60);
  // A setting of 0 thus means a sweep every 0.2 s, not a busy loop and not a disabled sweeper.
  policy.sweep_seconds = sweep > kMinSweepSeconds ? sweep : kMinSweepSeconds;
  return policy;
}

std::vector<Key> entries(const ResidentOwner& owner) {
  std::vector<Key> keys;
  // Map keys are taken as they come, without asking for their model, while the two single slots
  // below count only when they hold one.
  if (const auto map_keys = owner.model_map_keys()) {
    for (const std::string& key : *map_keys) keys.push_back({kModelsSlot, key});
  }
  for (const char* name : {kModelSlot, kAlignerModelSlot}) {
    Key key{name, ""};
    if (owner.slot_model(key) != nullptr) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace detail

ResidencyPolicy ResidencyPolicy::from_environment() { return from_environment(current_lookup()); }

ResidencyPolicy ResidencyPolicy::from_environment(const EnvironmentLookup& lookup) {
  return detail::policy_from(lookup, detail::physical_memory());
}

// With the defaults left in place an owner shows no slots at all, so it can be leased but never
// yields a candidate for dropping.
const void* ResidentOwner::slot_model(const Key&) const { return nullptr; }

bool ResidentOwner::clear_slot(const Key&) { return false; }

// --- leases ---

ModelKeeper::Lease::Lease(ModelKeeper* keeper, std::shared_ptr<ResidentOwner> owner,
                          std::shared_ptr<Resident> record)
    : keeper_(keeper), owner_(std::move(owner)), record_(std::move(record)) {}

// Clearing the source's keeper turns its later close into a no-op, so one lease is counted down
// once.
ModelKeeper::Lease::Lease(Lease&& other) noexcept
    : keeper_(std::exchange(other.keeper_, nullptr)),
      owner_(std::move(other.owner_)),
      record_(std::move(other.record_)) {}

ModelKeeper::Lease& ModelKeeper::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The lease held so far ends before the new one is taken over; otherwise its count would never
    // go down and trimming would stay blocked.
    close();
    keeper_ = std::exchange(other.keeper_, nullptr);
    owner_ = std::move(other.owner_);
    record_ = std::move(other.record_);
  }
  return *this;
}

ModelKeeper::Lease::~Lease() { close(); }

void ModelKeeper::Lease::close() noexcept {
  // Taking the keeper out first makes a second close, or the destructor after an explicit close,
  // return at once.
  ModelKeeper* keeper = std::exchange(keeper_, nullptr);
  if (keeper == nullptr) return;
  keeper->close_lease(*owner_, *record_);
  record_.reset();
  // Released only after close_lease has returned and given up its hold on the residency lock,
  // since this may be the last reference and run the adapter's destructor.
  owner_.reset();
}

void detail::log_stream_close_failure(std::string_view what) {
  log::get()->warn("model_keeper.stream_close_failed error={}", what);
}

// --- the keeper ---

ModelKeeper::ModelKeeper() : ModelKeeper(KeeperOptions{}) {}

ModelKeeper::ModelKeeper(KeeperOptions options)
    : explicit_policy_(options.policy), clock_(std::move(options.clock)) {}

ModelKeeper::~ModelKeeper() {
  std::lock_guard lifecycle(lifecycle_);
  if (stop_) stop_->set();
  // Every sweeper has been told to stop and ends after its current sweep; none may outlive the
  // keeper it uses, so the join is unbounded. Process exit is not held up by it: the engine
  // leaves by _exit, so the default keeper's destructor never runs then.
  if (thread_) thread_->join();
  // stop() signalled these threads before moving them here, so each join waits at most for a sweep
  // already under way.
  for (auto& thread : lingering_) thread->join();
}

double ModelKeeper::now() const {
  if (clock_) return clock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ResidencyPolicy ModelKeeper::policy() const {
  return explicit_policy_ ? *explicit_policy_ : ResidencyPolicy::from_environment();
}

// Finds the owner's record or creates it; the caller holds the residency lock.
std::shared_ptr<ModelKeeper::Resident> ModelKeeper::resident(
    const std::shared_ptr<ResidentOwner>& owner) {
  // Expired records go first: a new owner may be allocated at the address of a destroyed one and
  // would otherwise inherit its state.
  std::erase_if(owners_, [](const Record& record) { return record.owner.expired(); });
  for (const Record& record : owners_) {
    if (record.identity == owner.get()) return record.state;
  }
  auto state = std::make_shared<Resident>();
  const std::optional<std::string> id = owner->id();
  state->adapter_id = id ? *id : type_name_of(*owner);
  // Starting at the current time keeps a newly seen owner from counting as idle straight away.
  state->last_used = now();
  owners_.push_back({owner, owner.get(), state});
  return state;
}

ModelKeeper::Lease ModelKeeper::lease(std::shared_ptr<ResidentOwner> owner,
                                      const std::optional<std::vector<Key>>& requested_keys) {
  std::lock_guard guard(lock_);
  // Runs before this lease is counted, so a count of zero means no other work is using a model
  // that might be dropped.
  if (requested_keys && !requested_keys->empty() && active_ == 0) {
    try {
      prepare_requested_locked(owner, *requested_keys);
    } catch (...) {
      log_failure("model_keeper.preload_trim_failed");
    }
  }
  // Obtained before the counters move, so an exception here leaves no lease counted without a
  // Lease object to close it.
  std::shared_ptr<Resident> record = resident(owner);
  ++record->active;
  ++active_;
  return Lease(this, std::move(owner), std::move(record));
}

void ModelKeeper::close_lease(ResidentOwner& owner, Resident& record) {
  std::lock_guard guard(lock_);
  // The counts go down before the slots are read, so a failing adapter cannot leave the keeper
  // believing that work is still running.
  --record.active;
  --active_;
  record.last_used = now();
  try {
    const std::vector<Key> keys = detail::entries(owner);
    record.cached_models = static_cast<long long>(keys.size());
    for (const Key& key : keys) {
      // A lease does not say which map entry it used, so an existing touch stays and only an
      // unknown entry gets one. An entry touched at 10 is still at 10 after a lease closes at 50,
      // while a filled "_model" moves to 50.
      if (key.name == kModelsSlot) {
        record.touches.try_emplace(key, record.last_used);
      } else {
        record.touches[key] = record.last_used;
      }
    }
  } catch (...) {
    log_failure("model_keeper.lease_close_failed");
  }
}

void ModelKeeper::loaded(const std::shared_ptr<ResidentOwner>& owner, const void* model) {
  std::lock_guard guard(lock_);
  const std::shared_ptr<Resident> record = resident(owner);
  const double at = now();
  // An empty slot also reports null, so a null model would match and touch every empty slot.
  if (model != nullptr) {
    std::vector<Key> slots;
    if (const auto map_keys = owner->model_map_keys()) {
      for (const std::string& key : *map_keys) slots.push_back({kModelsSlot, key});
    }
    slots.push_back({kModelSlot, ""});
    slots.push_back({kAlignerModelSlot, ""});
    for (const Key& key : slots) {
      if (owner->slot_model(key) == model) record->touches[key] = at;
    }
  }
  record->cached_models = static_cast<long long>(detail::entries(*owner).size());
}

std::map<Key, double> ModelKeeper::touches(const std::shared_ptr<ResidentOwner>& owner) const {
  std::lock_guard guard(lock_);
  for (const Record& record : owners_) {
    // This const method cannot purge the list, so it checks for expiry itself before trusting an
    // address match.
    if (record.identity == owner.get() && !record.owner.expired()) return record.state->touches;
  }
  return {};
}

// --- drop and reclaim ---

bool ModelKeeper::drop(ResidentOwner& owner, Resident& record, const Key& key) {
  sync::OwnerLock* own = owner.own_lock();
  // Without a lock, or with the owner busy, the model stays and the caller moves on to the next
  // candidate.
  if (own == nullptr || !own->try_acquire()) return false;
  // Adopts the lock just acquired and keeps it through the recount below.
  const std::unique_lock held(*own, std::adopt_lock);
  if (!owner.clear_slot(key)) return false;
  // A model loaded into this slot later must start with a fresh time and not inherit the old one.
  record.touches.erase(key);
  record.cached_models = static_cast<long long>(detail::entries(owner).size());
  // Counts drops from both paths; preload_trim_count_ counts those made before a load a second
  // time.
  ++trim_count_;
  return true;
}

void ModelKeeper::clear_allocator() {
  if (!model_runtime::is_loaded()) return;
  model_runtime::clear_cache();
  ++cache_clear_count_;
}

// A dropped model is freed with the owner's last reference to it, so only the allocator cache
// is left to clear.
void ModelKeeper::reclaim() { clear_allocator(); }

std::vector<ModelKeeper::Candidate> ModelKeeper::candidates(const ResidentOwner* spared,
                                                            const std::vector<Key>& spared_keys) {
  std::erase_if(owners_, [](const Record& record) { return record.owner.expired(); });
  std::vector<Candidate> list;
  for (const Record& record : owners_) {
    std::shared_ptr<ResidentOwner> owner = record.owner.lock();
    // Other threads can release the last reference without the residency lock, so an owner may
    // vanish even after the purge above.
    if (!owner) continue;
    for (Key& key : detail::entries(*owner)) {
      // Spares only the requested slots; the same owner's other models remain open to dropping.
      if (owner.get() == spared && contains(spared_keys, key)) continue;
      const auto touch = record.state->touches.find(key);
      const double at =
          touch != record.state->touches.end() ? touch->second : record.state->last_used;
      list.push_back({at, owner, record.state, std::move(key)});
    }
  }
  // Oldest touch first. Equal touches keep their order, by owner creation and then by slot.
  std::stable_sort(list.begin(), list.end(),
                   [](const Candidate& a, const Candidate& b) { return a.touch < b.touch; });
  return list;
}

// --- preload admission and trimming ---

void ModelKeeper::prepare_requested_locked(const std::shared_ptr<ResidentOwner>& owner,
                                           const std::vector<Key>& requested_keys) {
  const long long budget = policy().budget_bytes;
  if (budget == 0) return;
  const std::vector<Key> present = detail::entries(*owner);
  // When every requested slot is already filled, the coming work adds no model, so nothing is
  // dropped for it.
  if (std::all_of(requested_keys.begin(), requested_keys.end(),
                  [&](const Key& key) { return contains(present, key); })) {
    return;
  }
  const std::optional<long long> before = mlx_memory().active;
  if (!before || *before <= budget) return;

  // Declared outside the branch so that a lock taken there is held until the function returns.
  std::unique_lock<sync::PlainLock> runtime;
  // A caller already holding the runtime lock proceeds under it. Otherwise it is only tried:
  // waiting with the residency lock held would reverse the lock order and could deadlock with a
  // sweep.
  if (!runtime_latch::owns_mlx_runtime_lock()) {
    sync::PlainLock& lock = runtime_latch::MLX_RUNTIME_LOCK;
    if (!lock.try_lock()) return;
    runtime = std::unique_lock(lock, std::adopt_lock);
  }
  const std::vector<Candidate> list = candidates(owner.get(), requested_keys);
  performance::Span span("model_preload_admission", std::nullopt, true);
  performance::traced(span, [&] {
    long long dropped = 0;
    for (const Candidate& candidate : list) {
      // Read anew before each drop, so no more models go than needed. With a budget of 4 GiB, 6
      // GiB active and models of 1.5 GiB, two drops lead to 4.5 and then 3 GiB. The size of the
      // model to be loaded is not part of the sum.
      const std::optional<long long> active = mlx_memory().active;
      if (!active || *active <= budget) break;
      if (!drop(*candidate.owner, *candidate.record, candidate.key)) continue;
      ++dropped;
      ++preload_trim_count_;
      reclaim();
    }
    performance::annotate_performance({{"reason", "before_load_budget"},
                                       {"dropped_models", dropped},
                                       {"active_before_bytes", *before},
                                       {"active_after_bytes", or_null(mlx_memory().active)}});
  });
}

void ModelKeeper::trim_locked() {
  std::lock_guard guard(lock_);
  if (active_ != 0) return;
  const ResidencyPolicy current = policy();
  const double at = now();
  // Compared at the end of the pass to tell whether a drop has already cleared the allocator
  // cache.
  const long long clears_before = cache_clear_count_;
  const std::vector<Candidate> list = candidates(nullptr, {});

  // The most recently used owner that holds models. Its main models are shielded from the budget,
  // so the next request is likely to find them loaded.
  const Resident* newest = nullptr;
  for (const Record& record : owners_) {
    if (record.state->cached_models == 0) continue;
    if (newest == nullptr || record.state->last_used > newest->last_used) {
      newest = record.state.get();
    }
  }
  // Of that owner's map only the latest touched entry is shielded. The pointer refers into the
  // list, which must therefore stay unchanged during the pass.
  const Candidate* newest_map_entry = nullptr;
  for (const Candidate& candidate : list) {
    if (candidate.record.get() != newest || candidate.key.name != kModelsSlot) continue;
    if (newest_map_entry == nullptr || candidate.touch > newest_map_entry->touch) {
      newest_map_entry = &candidate;
    }
  }

  for (const Candidate& candidate : list) {
    // Idle time is measured on the owner, not the slot, so all its models expire together: with a
    // limit of 600 and a last use at 1000, they go from 1600 on. The shield does not apply here.
    const bool expired =
        current.idle_seconds != 0 && at - candidate.record->last_used >= current.idle_seconds;
    const std::optional<long long> active = mlx_memory().active;
    const bool is_protected = candidate.record.get() == newest &&
                              (candidate.key.name != kModelsSlot || &candidate == newest_map_entry);
    const bool over_budget =
        current.budget_bytes != 0 && active && *active > current.budget_bytes && !is_protected;
    // Continues instead of stopping: the list is ordered by slot touch and expiry depends on the
    // owner, so an expired model may follow one that stays.
    if (!expired && !over_budget) continue;
    performance::Span span("model_eviction", std::nullopt, true);
    performance::traced(span, [&] {
      // Leaves only the lambda; the loop goes on with the next candidate.
      if (!drop(*candidate.owner, *candidate.record, candidate.key)) return;
      performance::annotate_performance(
          {{"adapter_id", candidate.record->adapter_id}, {"reason", expired ? "idle" : "budget"}});
      reclaim();
    });
  }

  const MlxMemory memory = mlx_memory();
  // Cached memory counts here although it never causes a model to be dropped. With a budget of 8
  // GiB, 6 active and 3 cached make 9, so the cache is cleared, unless a drop in this pass did so.
  if (current.budget_bytes != 0 && memory.active && memory.cache && *memory.cache > 0 &&
      *memory.active + *memory.cache > current.budget_bytes &&
      cache_clear_count_ == clears_before) {
    performance::Span span("model_allocator_clear", std::nullopt, true);
    performance::traced(span, [&] { clear_allocator(); });
  }
}

// --- the sweeper ---

void ModelKeeper::sweep() {
  sync::PlainLock& runtime = runtime_latch::MLX_RUNTIME_LOCK;
  // A held runtime lock means model work is running; this round is skipped and the next period
  // tries again.
  if (!runtime.try_lock()) return;
  const std::unique_lock held(runtime, std::adopt_lock);
  try {
    trim_locked();
  } catch (...) {
    // An exception leaving here would end the sweeper thread, so one failed pass is logged and the
    // later ones still run.
    log_failure("model_keeper.sweep_failed");
  }
}

// Waits before it sweeps, so the first pass comes one full period after the start. The period is
// read again each round. The event is passed in because stop_ may by then belong to a newer
// thread.
void ModelKeeper::run_sweeper(const std::shared_ptr<threads::StopEvent>& stop) {
  // A policy that cannot be read ends the thread (the thread reports the failure).
  while (!stop->wait_for(policy().sweep_seconds)) sweep();
}

void ModelKeeper::start() {
  std::lock_guard lifecycle(lifecycle_);
  std::lock_guard guard(lock_);
  // Read only for its exception, before anything has changed.
  static_cast<void>(policy());
  if (!thread_) {
    // A thread that cannot be started fails the start before a user is counted.
    auto stop = std::make_shared<threads::StopEvent>();
    // The thread shares ownership of its own new event, so starting again cannot revive an earlier
    // sweeper that is still finishing.
    thread_ =
        std::make_unique<threads::NamedThread>(kSweeperName, [this, stop] { run_sweeper(stop); });
    stop_ = std::move(stop);
  }
  ++users_;
}

void ModelKeeper::stop() {
  // Held through the wait below, so a concurrent start() or stop() blocks until this one is done.
  std::lock_guard lifecycle(lifecycle_);
  std::shared_ptr<threads::StopEvent> stop;
  std::unique_ptr<threads::NamedThread> thread;
  {
    std::lock_guard guard(lock_);
    users_ = std::max(0, users_ - 1);
    if (users_ > 0) return;
    if (stop_) stop_->set();
    stop = stop_;
    // Leaves thread_ empty, which lets the next start() create a new sweeper even if this one
    // outlasts the wait.
    thread = std::move(thread_);
  }
  // Waited for without the residency lock: a sweep in progress needs it to finish.
  if (!thread || thread->stop_and_join_for(*stop, kStopWaitSeconds)) return;
  // The thread still uses this keeper, so its handle is kept for the destructor to join.
  lingering_.push_back(std::move(thread));
}

// --- the report ---

ordered_json ModelKeeper::snapshot() const {
  std::lock_guard guard(lock_);
  const ResidencyPolicy current = policy();
  const MlxMemory memory = mlx_memory();
  ordered_json groups = ordered_json::array();
  for (const Record& record : owners_) {
    if (record.owner.expired()) continue;
    const Resident& state = *record.state;
    groups.push_back({{"adapter_id", state.adapter_id},
                      {"cached_models", state.cached_models},
                      {"active", state.active},
                      {"last_used", state.last_used}});
  }
  // Stays null when there is no budget or no reading from the runtime, to keep "unknown" apart
  // from false. Only active memory is compared, not the cache.
  ordered_json over_budget = nullptr;
  if (memory.active && current.budget_bytes != 0) {
    over_budget = *memory.active > current.budget_bytes;
  }
  return {
      {"policy",
       {{"budget_bytes", current.budget_bytes},
        {"idle_seconds", current.idle_seconds},
        {"sweep_seconds", current.sweep_seconds}}},
      {"active_leases", active_},
      {"trim_count", trim_count_},
      {"preload_trim_count", preload_trim_count_},
      {"allocator_clear_count", cache_clear_count_},
      {"resident_groups", std::move(groups)},
      {"mlx", {{"active_bytes", or_null(memory.active)}, {"cache_bytes", or_null(memory.cache)}}},
      {"over_budget", over_budget},
      {"budget_kind", kBudgetKind}};
}

ModelKeeper& default_model_keeper() {
  // Built on the first call; the language makes that safe when several threads arrive at once.
  static ModelKeeper keeper;
  return keeper;
}

}  // namespace ondara::sidecar::model_keeper
