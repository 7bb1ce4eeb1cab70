#pragma once
// Model residency: the engine adapters keep their models loaded between requests, and the keeper
// drops idle and least recently used ones under a soft budget on the model runtime's active
// memory, at task boundaries and from a background sweeper.
//
// Adapters that hold models derive from ResidentOwner, are owned by std::shared_ptr, and run
// their model work through the wrappers at the end of this header:
//
//   const auto transcribe = model_keeper::resident_call(&WhisperAdapter::transcribe_now);
//   transcribe(*this, request);          // inside a lease of *this on the default keeper
//
// Lock order: the model-runtime lock before the residency lock; the lifecycle lock before the
// residency lock. With the residency lock held, the keeper only tries the runtime lock and an
// owner's own lock, never waits for them.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/stream.hpp"
#include "ondara_sidecar/support/sync.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::model_keeper {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

struct ResidencyPolicy {
  // Both required, no default: a direct construction names them.
  long long budget_bytes;     // soft budget for the runtime's active memory; 0: none
  double idle_seconds;        // idle time after which an owner's models go; 0: never
  double sweep_seconds = 15;  // period of the sweeper

  bool operator==(const ResidencyPolicy&) const = default;

  // From the environment, each variable read when present (an empty text counts as present):
  //   ONDARA_MODEL_MEMORY_BUDGET_MB  MiB, 0..1048576, default 35 % of physical memory, at most
  //                                  8192
  //   ONDARA_MODEL_IDLE_SECONDS      0..86400, default 600
  //   ONDARA_MODEL_SWEEP_SECONDS     0..60, default 15, raised to at least 0.2
  // A value that is not a finite number in range raises std::invalid_argument with the message
  // "<VARIABLE> must be finite and between 0 and <max>"; later variables are then not read.
  static ResidencyPolicy from_environment();
  static ResidencyPolicy from_environment(const EnvironmentLookup& lookup);
};

// One model slot of an owner: ("_models", key) for an entry of its model map, or ("_model", "")
// and ("_aligner_model", "").
struct Key {
  std::string name;
  std::string model_key;

  auto operator<=>(const Key&) const = default;
};

inline constexpr const char* kModelsSlot = "_models";
inline constexpr const char* kModelSlot = "_model";
inline constexpr const char* kAlignerModelSlot = "_aligner_model";

// What the keeper sees of an engine adapter that holds models. The keeper reads the slots from
// any thread, with its residency lock held, also while another thread holds the owner's own
// lock: implementations guard their slots with a mutex of their own (never own_lock()) and never
// call the keeper while holding that mutex.
class ResidentOwner : public std::enable_shared_from_this<ResidentOwner> {
 public:
  virtual ~ResidentOwner() = default;

  // The owner's id; absent: the keeper records the owner under the name of its type.
  virtual std::optional<std::string> id() const { return std::nullopt; }
  // The owner's own lock. The keeper tries it (never waits) before it empties a slot and holds
  // it meanwhile; null: the keeper never drops this owner's models.
  virtual sync::OwnerLock* own_lock() { return nullptr; }
  // The keys of the model map "_models" in insertion order; absent when the owner has no map.
  // An entry counts even when its model is empty.
  virtual std::optional<std::vector<std::string>> model_map_keys() const { return std::nullopt; }
  // The model in a slot, for identity comparison only; null when the slot is empty or missing.
  virtual const void* slot_model(const Key& key) const;
  // Empties a slot: removes the map entry of a "_models" key (false when there is none), or
  // clears "_model" together with its model path and tokenizer, or "_aligner_model" (false when
  // already empty). Called with own_lock() held by the keeper.
  virtual bool clear_slot(const Key& key);
};

struct KeeperOptions {
  // Used for the keeper's whole life; absent: read from the environment at every use.
  std::optional<ResidencyPolicy> policy;
  // Seconds on a monotonic clock; empty: std::chrono::steady_clock.
  std::function<double()> clock;
};

class ModelKeeper {
  struct Resident;
  struct Record;
  struct Candidate;

 public:
  // An open lease of one owner; closing it (once, at destruction or close()) records the use.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    void close() noexcept;

   private:
    friend class ModelKeeper;
    Lease(ModelKeeper* keeper, std::shared_ptr<ResidentOwner> owner,
          std::shared_ptr<Resident> record);
    ModelKeeper* keeper_ = nullptr;
    std::shared_ptr<ResidentOwner> owner_;
    std::shared_ptr<Resident> record_;
  };

  ModelKeeper();
  explicit ModelKeeper(KeeperOptions options);
  ~ModelKeeper();  // stops the sweeper and waits for every sweeper thread it started
  ModelKeeper(const ModelKeeper&) = delete;
  ModelKeeper& operator=(const ModelKeeper&) = delete;

  // The explicit policy, or one built anew from the environment on every read.
  ResidencyPolicy policy() const;

  // Opens a lease: while any lease is open no model of any owner is dropped. With
  // `requested_keys` (the slots the coming work will load) and no other lease open, first makes
  // room for them under the budget; a failure of that step is logged and ignored.
  [[nodiscard]] Lease lease(std::shared_ptr<ResidentOwner> owner,
                            const std::optional<std::vector<Key>>& requested_keys = std::nullopt);
  // Records that `model` was just loaded into the owner: every slot holding that very object is
  // touched, and the owner's models are recounted.
  void loaded(const std::shared_ptr<ResidentOwner>& owner, const void* model);

  // Budget trimming at a task boundary; the caller holds the model-runtime lock.
  void trim_locked();
  // One trimming pass when the model-runtime lock is free right now; never waits, never fails.
  void sweep();

  // Reads the policy (so an invalid setting raises here), counts one more user and starts the
  // sweeper thread "ondara-model-residency" when none runs.
  void start();
  // Counts one user less (never below 0); the last one stops the sweeper, waiting at most 5 s.
  void stop();

  // policy {budget_bytes, idle_seconds, sweep_seconds}, active_leases, trim_count,
  // preload_trim_count, allocator_clear_count, resident_groups [{adapter_id, cached_models,
  // active, last_used}], mlx {active_bytes, cache_bytes}, over_budget, budget_kind (in this
  // order).
  nlohmann::ordered_json snapshot() const;

  // The touch times of the owner's slots (tests and diagnostics); empty without a record.
  std::map<Key, double> touches(const std::shared_ptr<ResidentOwner>& owner) const;

 private:
  double now() const;
  std::shared_ptr<Resident> resident(const std::shared_ptr<ResidentOwner>& owner);
  void close_lease(ResidentOwner& owner, Resident& record);
  void prepare_requested_locked(const std::shared_ptr<ResidentOwner>& owner,
                                const std::vector<Key>& requested_keys);
  std::vector<Candidate> candidates(const ResidentOwner* spared, const std::vector<Key>& keys);
  bool drop(ResidentOwner& owner, Resident& record, const Key& key);
  void clear_allocator();
  void reclaim();
  void run_sweeper(const std::shared_ptr<threads::StopEvent>& stop);

  std::optional<ResidencyPolicy> explicit_policy_;
  std::function<double()> clock_;
  mutable std::recursive_mutex lock_;  // the residency lock
  std::mutex lifecycle_;
  std::vector<Record> owners_;  // in creation order
  long long active_ = 0;
  long long trim_count_ = 0;
  long long preload_trim_count_ = 0;
  long long cache_clear_count_ = 0;
  int users_ = 0;
  std::shared_ptr<threads::StopEvent> stop_;
  std::unique_ptr<threads::NamedThread> thread_;
  // Sweepers that did not end within the stop wait; joined when the keeper goes.
  std::vector<std::unique_ptr<threads::NamedThread>> lingering_;
};

// The process-wide keeper shared by every application and every adapter.
ModelKeeper& default_model_keeper();

namespace detail {

// Replaces the environment read of the residency settings; an empty function restores the
// process environment. For tests.
void set_environment_lookup(EnvironmentLookup lookup);
// The policy for a machine with `physical_bytes` of memory.
ResidencyPolicy policy_from(const EnvironmentLookup& lookup, long long physical_bytes);
long long physical_memory();
// The slots of an owner: its map entries in order, then "_model", then "_aligner_model".
std::vector<Key> entries(const ResidentOwner& owner);

// The call's owner, held for the lease: the first argument of a wrapped call (an owner or a
// shared_ptr to one).
template <class O>
std::shared_ptr<ResidentOwner> hold_owner(O& owner) {
  if constexpr (requires(O & o) { o.get(); }) {
    return owner;
  } else {
    return owner.shared_from_this();
  }
}

// The identity a loader's result names: the object a smart or raw pointer points to.
template <class R>
const void* model_identity(const R& result) {
  if constexpr (requires(const R& r) { r.get(); }) {
    return static_cast<const void*>(result.get());
  } else if constexpr (std::is_pointer_v<R>) {
    return static_cast<const void*>(result);
  } else {
    return nullptr;
  }
}

struct NoKeys {};

template <class Fn, class KeysFn>
class ResidentCall {
 public:
  ResidentCall(ModelKeeper& keeper, Fn function, KeysFn keys)
      : keeper_(&keeper), function_(std::move(function)), keys_(std::move(keys)) {}

  template <class O, class... Args>
  decltype(auto) operator()(O&& owner, Args&&... args) const {
    std::optional<std::vector<Key>> requested;
    if constexpr (!std::is_same_v<KeysFn, NoKeys>) requested = std::invoke(keys_, owner, args...);
    const ModelKeeper::Lease lease = keeper_->lease(hold_owner(owner), requested);
    return std::invoke(function_, std::forward<O>(owner), std::forward<Args>(args)...);
  }

 private:
  ModelKeeper* keeper_;
  Fn function_;
  KeysFn keys_;
};

template <class Fn>
class ResidentLoader {
 public:
  ResidentLoader(ModelKeeper& keeper, Fn function)
      : keeper_(&keeper), function_(std::move(function)) {}

  template <class O, class... Args>
  decltype(auto) operator()(O&& owner, Args&&... args) const {
    const std::shared_ptr<ResidentOwner> held = hold_owner(owner);
    const ModelKeeper::Lease lease = keeper_->lease(held);
    auto result = std::invoke(function_, std::forward<O>(owner), std::forward<Args>(args)...);
    keeper_->loaded(held, model_identity(result));
    return result;
  }

 private:
  ModelKeeper* keeper_;
  Fn function_;
};

template <class S>
struct StreamItem;
template <class T>
struct StreamItem<support::Stream<T>> {
  using type = T;
};

// The owner kept alive by a stream that has not run yet: the shared_ptr given, or one to the
// object given.
template <class O>
auto keep_owner(O& owner) {
  if constexpr (requires(O & o) { o.get(); }) {
    return owner;
  } else {
    return std::static_pointer_cast<O>(owner.shared_from_this());
  }
}

// Logs a failed close of a resident stream's inner stream.
void log_stream_close_failure(std::string_view what);

// The lazily opened stream of a stream wrapper: the lease opens at the first pull and closes at
// the end of the items, at a failure, or when the consumer closes or drops the stream (after the
// inner stream is closed).
template <class T, class Start>
class ResidentSource final : public support::StreamSource<T> {
 public:
  ResidentSource(ModelKeeper& keeper, Start start) : keeper_(&keeper), start_(std::move(start)) {}

  std::optional<T> next() override {
    try {
      if (start_) {
        auto start = std::move(*start_);
        start_.reset();
        inner_.emplace(start(*keeper_, lease_));
      }
      if (!inner_) return std::nullopt;
      std::optional<T> item = inner_->next();
      if (!item) end();
      return item;
    } catch (...) {
      end();
      throw;
    }
  }

  // A failure of the inner close is logged; the close itself completes normally.
  void close() override {
    start_.reset();
    if (inner_) {
      try {
        inner_->close();
      } catch (const std::exception& error) {
        log_stream_close_failure(error.what());
      } catch (...) {
        log_stream_close_failure("unknown error");
      }
    }
    end();
  }

 private:
  void end() {
    inner_.reset();
    lease_.reset();
  }

  ModelKeeper* keeper_;
  std::optional<Start> start_;
  std::optional<ModelKeeper::Lease> lease_;
  std::optional<support::Stream<T>> inner_;
};

template <class Fn, class KeysFn>
class ResidentStream {
 public:
  ResidentStream(ModelKeeper& keeper, Fn function, KeysFn keys)
      : keeper_(&keeper), function_(std::move(function)), keys_(std::move(keys)) {}

  // Nothing runs at the call: the arguments are kept (by value) for the first pull.
  template <class O, class... Args>
  auto operator()(O& owner, Args&&... args) const {
    using Result = decltype(std::invoke(std::declval<const Fn&>(), std::declval<O&>(),
                                        std::declval<std::decay_t<Args>&>()...));
    using T = typename StreamItem<std::remove_cvref_t<Result>>::type;
    auto start = [function = function_, keys = keys_, kept = keep_owner(owner),
                  arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)](
                     ModelKeeper& keeper, std::optional<ModelKeeper::Lease>& lease) mutable {
      (void)keys;  // read only when the slots are named
      O& target = [&]() -> O& {
        if constexpr (requires(O & o) { o.get(); }) {
          return kept;
        } else {
          return *kept;
        }
      }();
      std::optional<std::vector<Key>> requested;
      if constexpr (!std::is_same_v<KeysFn, NoKeys>) {
        requested =
            std::apply([&](auto&... a) { return std::invoke(keys, target, a...); }, arguments);
      }
      lease.emplace(keeper.lease(hold_owner(target), requested));
      return std::apply([&](auto&... a) { return std::invoke(function, target, a...); }, arguments);
    };
    return support::Stream<T>(
        std::make_unique<ResidentSource<T, decltype(start)>>(*keeper_, std::move(start)));
  }

 private:
  ModelKeeper* keeper_;
  Fn function_;
  KeysFn keys_;
};

template <class Fn>
auto resident_call(ModelKeeper& keeper, Fn function) {
  return ResidentCall<Fn, NoKeys>(keeper, std::move(function), NoKeys{});
}
template <class KeysFn>
auto resident_call_for(ModelKeeper& keeper, KeysFn keys) {
  return [&keeper, keys = std::move(keys)](auto function) {
    return ResidentCall<decltype(function), KeysFn>(keeper, std::move(function), keys);
  };
}
template <class Fn>
auto resident_loader(ModelKeeper& keeper, Fn function) {
  return ResidentLoader<Fn>(keeper, std::move(function));
}
template <class Fn>
auto resident_stream(ModelKeeper& keeper, Fn function) {
  return ResidentStream<Fn, NoKeys>(keeper, std::move(function), NoKeys{});
}
template <class KeysFn>
auto resident_stream_for(ModelKeeper& keeper, KeysFn keys) {
  return [&keeper, keys = std::move(keys)](auto function) {
    return ResidentStream<decltype(function), KeysFn>(keeper, std::move(function), keys);
  };
}

}  // namespace detail

// Wrappers for adapter methods. Each returns a callable taking the method's arguments, owner
// first (the adapter, or a shared_ptr to it; the adapter must be owned by a shared_ptr), and
// running the method inside a lease of that owner on the default keeper.
//
// resident_call(method): the lease covers the call.
template <class Fn>
auto resident_call(Fn function) {
  return detail::resident_call(default_model_keeper(), std::move(function));
}
// resident_call_for(keys)(method): as resident_call; `keys` (called with the same arguments,
// before the lease opens) names the slots the call will load, for the preload admission.
template <class KeysFn>
auto resident_call_for(KeysFn keys) {
  return detail::resident_call_for(default_model_keeper(), std::move(keys));
}
// resident_loader(method): for a method that loads a model into a slot and returns it (a
// shared_ptr or a pointer); the keeper is then told which model was loaded.
template <class Fn>
auto resident_loader(Fn function) {
  return detail::resident_loader(default_model_keeper(), std::move(function));
}
// resident_stream(method): for a method returning a support::Stream<T>. The call only keeps the
// arguments; the lease covers the stream's consumption, from the first pull to its end, failure,
// close or destruction. A consumer that abandons a stream must close or drop it.
template <class Fn>
auto resident_stream(Fn function) {
  return detail::resident_stream(default_model_keeper(), std::move(function));
}
// resident_stream_for(keys)(method): as resident_stream; `keys` runs at the first pull.
template <class KeysFn>
auto resident_stream_for(KeysFn keys) {
  return detail::resident_stream_for(default_model_keeper(), std::move(keys));
}

}  // namespace ondara::sidecar::model_keeper
