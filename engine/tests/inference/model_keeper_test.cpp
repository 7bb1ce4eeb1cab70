// Model residency: the policy read from the environment, leases and touches, eviction by idle time
// and budget, the preload admission, the sweeper, the adapter wrappers, and the engine's report.

#include "ondara_sidecar/inference/model_keeper.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "support/eventually.hpp"
#include "support/json_keys.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::model_keeper {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Model = std::shared_ptr<model_runtime::LoadedModel>;
using Variables = std::map<std::string, std::string>;

constexpr const char* kBudget = "ONDARA_MODEL_MEMORY_BUDGET_MB";
constexpr const char* kIdle = "ONDARA_MODEL_IDLE_SECONDS";
constexpr const char* kSweep = "ONDARA_MODEL_SWEEP_SECONDS";

// The map is moved into the closure, so the lookup stays valid after the caller's map is gone. A
// name that is absent gives nullopt, while a name set to "" gives an empty string; the policy
// tests treat the two differently, since an absent variable takes its default and an empty one is
// refused.
EnvironmentLookup lookup_of(Variables values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Turns the outcome into one string so a table test can compare it. An accepted value gives
// "(accepted)", which matches none of the expected messages, so a missing refusal shows up as a
// readable mismatch. Exceptions other than std::invalid_argument pass through and fail the test.
std::string refusal_with(const Variables& values) {
  try {
    ResidencyPolicy::from_environment(lookup_of(values));
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "(accepted)";
}

using test::keys_of;

// The single slots carry an empty model key. An entry of the model map is named by the map's slot
// plus its own key, which is what entry() builds.
const Key kModel{kModelSlot, ""};
const Key kAligner{kAlignerModelSlot, ""};
Key entry(const std::string& name) { return {kModelsSlot, name}; }

// An adapter holding stand-in models; its slots are guarded by a mutex of its own.
class FakeOwner : public ResidentOwner {
 public:
  explicit FakeOwner(std::optional<std::string> id = std::nullopt) : id_(std::move(id)) {}

  std::optional<std::string> id() const override { return id_; }
  // Null after without_lock(). Otherwise this is the public lock below, which a test can hold
  // itself to make the owner look busy.
  sync::PlainLock* own_lock() override { return lockable_ ? &lock : nullptr; }
  // Throws for the next fail_reads_ calls and then works again, so a test can break one read
  // inside the keeper and still have the later ones succeed.
  std::optional<std::vector<std::string>> model_map_keys() const override {
    std::lock_guard guard(mutex_);
    if (fail_reads_ > 0) {
      --fail_reads_;
      throw std::runtime_error("slots unreadable");
    }
    std::vector<std::string> keys;
    for (const auto& [key, model] : models_) keys.push_back(key);
    return keys;
  }
  // Returns the bare address because the keeper matches models by identity. Null means either that
  // the slot is absent or that it exists without a model; model_map_keys() tells the two apart for
  // map entries.
  const void* slot_model(const Key& key) const override {
    std::lock_guard guard(mutex_);
    if (key.name == kModelSlot) return model_.get();
    if (key.name == kAlignerModelSlot) return aligner_.get();
    for (const auto& [name, model] : models_) {
      if (name == key.model_key) return model.get();
    }
    return nullptr;
  }
  // Returns true and records the key only when something was removed, so dropped() lists real
  // drops in their order. A map entry is removed even if its model is null, while an empty single
  // slot reports false.
  bool clear_slot(const Key& key) override {
    std::lock_guard guard(mutex_);
    if (key.name == kModelsSlot) {
      const auto found = std::find_if(models_.begin(), models_.end(), [&](const auto& item) {
        return item.first == key.model_key;
      });
      if (found == models_.end()) return false;
      models_.erase(found);
    } else {
      Model& slot = key.name == kModelSlot ? model_ : aligner_;
      if (!slot) return false;
      slot.reset();
      // The path and tokenizer belong to the main model, so they go with it. Clearing the aligner
      // leaves them alone, and has_model_companions() lets a test see whether they are gone.
      if (key.name == kModelSlot) model_path_.reset(), tokenizer_.reset();
    }
    dropped_.push_back(key);
    return true;
  }

  // Appends without looking for an existing key. The vector keeps insertion order, which the
  // listing and the tie-breaking tests depend on; with a repeated key, slot_model() and
  // clear_slot() would reach the first entry.
  void put(const std::string& key, Model model) {
    std::lock_guard guard(mutex_);
    models_.emplace_back(key, std::move(model));
  }
  void set_model(Model model) {
    std::lock_guard guard(mutex_);
    model_ = std::move(model);
    model_path_ = "/models/main";
    tokenizer_ = "tokenizer";
  }
  void set_aligner(Model model) {
    std::lock_guard guard(mutex_);
    aligner_ = std::move(model);
  }
  bool has_model_companions() const {
    std::lock_guard guard(mutex_);
    return model_path_.has_value() || tokenizer_.has_value();
  }
  std::vector<Key> dropped() const {
    std::lock_guard guard(mutex_);
    return dropped_;
  }
  void fail_next_reads(int count) {
    std::lock_guard guard(mutex_);
    fail_reads_ = count;
  }
  void without_lock() { lockable_ = false; }

  // Adapter methods for the wrappers.
  int run(int value) { return value * 2; }
  // Hands back the very object it stored, so the loader wrapper can find the slot by address.
  Model load_into(const std::string& key, const Model& model) {
    put(key, model);
    return model;
  }

  // Separate from mutex_, which guards the slots. A test can therefore hold this lock and still
  // call dropped() or put() without blocking itself.
  sync::PlainLock lock;

 private:
  std::optional<std::string> id_;
  bool lockable_ = true;
  mutable std::mutex mutex_;
  // Mutable because the const read in model_map_keys() counts it down, under mutex_.
  mutable int fail_reads_ = 0;
  std::vector<std::pair<std::string, Model>> models_;
  Model model_;
  Model aligner_;
  std::optional<std::string> model_path_;
  std::optional<std::string> tokenizer_;
  std::vector<Key> dropped_;
};

// Overrides nothing, so it shows the base class's defaults: no slots to list, and a report that
// falls back to the class name.
class AnonymousOwner : public ResidentOwner {};

// --- policy ---

TEST(ResidencyPolicy, RefusesValuesThatAreNotFiniteNumbersInRange) {
  const std::string budget =
      "ONDARA_MODEL_MEMORY_BUDGET_MB must be finite and between 0 and 1048576";
  const std::string idle = "ONDARA_MODEL_IDLE_SECONDS must be finite and between 0 and 86400";
  const std::string sweep = "ONDARA_MODEL_SWEEP_SECONDS must be finite and between 0 and 60";
  const struct {
    const char* variable;
    const char* value;
    // A reference to one of the three strings above, which outlive the table.
    const std::string& message;
  } cases[] = {
      {kBudget, "-1", budget},   {kBudget, "nan", budget},     {kBudget, "inf", budget},
      {kBudget, "-inf", budget}, {kBudget, "lots", budget},    {kBudget, "12MB", budget},
      {kBudget, "", budget},     {kBudget, "1048577", budget}, {kBudget, "0x10", budget},
      {kIdle, "90000", idle},    {kIdle, "-0.5", idle},        {kIdle, "Infinity", idle},
      {kSweep, "61", sweep},     {kSweep, "NaN", sweep},       {kSweep, "  ", sweep},
      {kSweep, "\u00a0", sweep}, {kIdle, "90\u200b", idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=\"" + c.value + "\"");
    // Sets one variable per case. The others are absent and take their defaults, so the message
    // must come from the variable under test.
    EXPECT_EQ(refusal_with({{c.variable, c.value}}), c.message);
  }
}

// The lookup records each name it is asked for. The budget "100" is accepted and the idle time
// "-1" is refused, so the sweep variable, whose "x" is invalid too, is not read. With several bad
// settings the user therefore sees the first one in the order budget, idle, sweep.
TEST(ResidencyPolicy, StopsReadingAtTheFirstInvalidVariable) {
  std::vector<std::string> read;
  const EnvironmentLookup lookup = [&read](std::string_view name) -> std::optional<std::string> {
    read.emplace_back(name);
    if (name == kBudget) return "100";
    if (name == kIdle) return "-1";
    return "x";
  };
  EXPECT_THROW(ResidencyPolicy::from_environment(lookup), std::invalid_argument);
  EXPECT_EQ(read, (std::vector<std::string>{kBudget, kIdle}));
}

// The budget is given in MiB and kept in bytes, fractions included: 2048.5 * 1048576 = 2148007936.
// Sweep intervals of 0 and 0.1 are raised to 0.2 seconds, while 0.25 is above the floor and stays.
// Both ends of each range are accepted, and so are a leading plus sign and an exponent.
TEST(ResidencyPolicy, ParsesValidValuesAndAppliesTheSweepFloor) {
  const struct {
    Variables env;
    ResidencyPolicy expected;
  } cases[] = {
      {{{kBudget, "0"}, {kIdle, "0"}, {kSweep, "0"}}, {0, 0, 0.2}},
      {{{kBudget, "2048.5"}, {kIdle, "86400"}, {kSweep, "0.1"}}, {2148007936LL, 86400, 0.2}},
      {{{kBudget, " 1048576 "}, {kIdle, "1e2"}, {kSweep, "60"}}, {1099511627776LL, 100, 60}},
      {{{kBudget, "+1"}, {kIdle, "90.5"}, {kSweep, "0.25"}}, {1048576, 90.5, 0.25}},
      // White space around a number is Unicode white space.
      {{{kBudget, "\u00a02048.5\u3000"},
        {kIdle,
         "\x1f"
         "90\u2003"},
        {kSweep, "\u00850.25"}},
       {2148007936LL, 90, 0.25}},
  };
  for (const auto& c : cases) {
    // The physical memory passed here has no effect on the result, because every case sets its own
    // budget.
    EXPECT_EQ(detail::policy_from(lookup_of(c.env), 1LL << 34), c.expected);
  }
}

// The default budget is 35 percent of physical memory, capped at 8 GiB. For 8 GiB that is 8192 *
// 0.35 = 2867.2 MiB. For 24 GiB it would be 8601.6 MiB, which is above 8192, so the cap of
// 8589934592 bytes applies. Idle time and sweep interval default to 600 and 15 seconds.
TEST(ResidencyPolicy, DefaultsFollowPhysicalMemoryUpToTheCap) {
  const struct {
    long long physical;
    long long budget_bytes;
  } cases[] = {
      {8LL << 30, static_cast<long long>(2867.2 * 1048576)},
      {16LL << 30, static_cast<long long>(5734.4 * 1048576)},
      {24LL << 30, 8589934592LL},
      {64LL << 30, 8589934592LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::policy_from(lookup_of({}), c.physical),
              (ResidencyPolicy{c.budget_bytes, 600, 15}));
  }
  EXPECT_EQ(detail::physical_memory(),
            static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE));
}

// "b" goes in before "a" to tell insertion order from sorted order. A map entry counts with a null
// model, but a single slot does not: the aligner set to null is missing from the list.
TEST(OwnerSlots, ListTheMapInInsertionOrderThenTheSingleSlotsThatHoldAModel) {
  FakeOwner owner;
  EXPECT_TRUE(detail::entries(owner).empty());
  owner.put("b", nullptr);  // an entry counts even without its model
  owner.put("a", nullptr);
  owner.set_model(std::make_shared<model_runtime::LoadedModel>("m", nlohmann::json::object(), 0));
  owner.set_aligner(nullptr);
  EXPECT_EQ(detail::entries(owner), (std::vector<Key>{entry("b"), entry("a"), kModel}));
  EXPECT_TRUE(detail::entries(AnonymousOwner()).empty());
}

// --- the keeper, with stand-in models and a clock of its own ---

class ResidencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_runtime::clear_cache();
    // Active memory is counted for the whole process and may not be zero when a test begins. Tests
    // add this baseline to their budgets and subtract it in active(), so their numbers cover their
    // own models.
    baseline_ = model_runtime::get_active_memory();
    // Sends trace records to a file in this test's own home, which spans() reads back. Every other
    // variable asked for through this lookup counts as unset.
    performance::detail::set_environment_lookup(
        [trace = trace_file()](std::string_view name) -> std::optional<std::string> {
          if (name == performance::TRACE_ENV) return trace.string();
          return std::nullopt;
        });
  }
  // Both lookups are process-wide, so they are put back here; otherwise the next test would read
  // this one's settings.
  void TearDown() override {
    performance::detail::set_environment_lookup({});
    detail::set_environment_lookup({});
  }

  // The clock closure holds a pointer to the fixture, so time stands still until a test changes
  // clock_. Passing nullopt as the policy makes the keeper read the environment at each use.
  std::unique_ptr<ModelKeeper> keeper(std::optional<ResidencyPolicy> policy) {
    return std::make_unique<ModelKeeper>(KeeperOptions{policy, [this] { return clock_.load(); }});
  }

  // A stand-in model whose weights take `bytes`.
  Model model(std::size_t bytes) {
    const fs::path folder = home_.root() / "models" / std::to_string(++models_);
    test::write_text(folder / "config.json", "{}");
    std::ofstream(folder / "weights.safetensors", std::ios::binary) << std::string(bytes, 'w');
    return model_runtime::load_model(folder);
  }

  std::shared_ptr<FakeOwner> owner(const std::string& id) {
    return std::make_shared<FakeOwner>(id);
  }

  // Opens and closes a lease at clock time `at`.
  void use(ModelKeeper& keeper, const std::shared_ptr<FakeOwner>& owner, double at) {
    clock_ = at;
    static_cast<void>(keeper.lease(owner));
  }

  fs::path trace_file() const { return home_.root() / "trace.jsonl"; }

  // The trace records of `name`, in writing order.
  std::vector<ordered_json> spans(const std::string& name) const {
    std::vector<ordered_json> found;
    std::ifstream input(trace_file());
    for (std::string line; std::getline(input, line);) {
      ordered_json record = ordered_json::parse(line);
      if (record["name"] == name) found.push_back(std::move(record));
    }
    return found;
  }

  long long active() const { return model_runtime::get_active_memory() - baseline_; }

  test::TempEngineHome home_;
  // Atomic because the sweeper thread reads the clock while the test thread sets it.
  std::atomic<double> clock_{1000};
  long long baseline_ = 0;
  int models_ = 0;
};

// The report is read again for each check, so the numbers follow the clock: closing `inner` at 5
// leaves one lease on the first owner and sets its last use to 5, and the end of the scope at 7
// closes the other two. An exception at 9 must still end its lease, or the count would stay up and
// block all later trimming.
TEST_F(ResidencyTest, LeasesCountPerOwnerAndInTotalAndEndWhenTheBodyFails) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto first = owner("first");
  const auto second = owner("second");
  const auto groups = [&] { return keeper_->snapshot()["resident_groups"]; };
  {
    clock_ = 1;
    auto outer = keeper_->lease(first);
    auto inner = keeper_->lease(first);
    auto other = keeper_->lease(second);
    EXPECT_EQ(keeper_->snapshot()["active_leases"], 3);
    EXPECT_EQ(groups()[0]["active"], 2);
    clock_ = 5;
    inner.close();
    EXPECT_EQ(groups()[0]["active"], 1);
    EXPECT_EQ(groups()[0]["last_used"], 5.0);
    clock_ = 7;
  }
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);
  EXPECT_EQ(groups()[0]["active"], 0);
  EXPECT_EQ(groups()[0]["last_used"], 7.0);

  clock_ = 9;
  EXPECT_THROW(
      {
        const auto lease = keeper_->lease(first);
        throw std::runtime_error("model failed");
      },
      std::runtime_error);
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);
  EXPECT_EQ(groups()[0]["last_used"], 9.0);
  EXPECT_EQ(groups()[1]["adapter_id"], "second");
}

// A lease does not say which map entry it used, so its end must not refresh them all. "a" keeps
// the touch its load gave it at 1. "b" was never reported as loaded and gets its first touch at 5,
// then keeps it at 9. The single slot moves with each lease, from 5 to 9.
TEST_F(ResidencyTest, LeaseEndsTouchSingleSlotsAndGiveMapEntriesOnlyAFirstTouch) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("tts");
  const Model a = model(1);
  adapter->put("a", a);
  clock_ = 1;
  keeper_->loaded(adapter, a.get());
  adapter->put("b", model(1));
  adapter->set_model(model(1));

  use(*keeper_, adapter, 5);
  EXPECT_EQ(keeper_->touches(adapter),
            (std::map<Key, double>{{entry("a"), 1}, {entry("b"), 5}, {kModel, 5}}));
  use(*keeper_, adapter, 9);
  EXPECT_EQ(keeper_->touches(adapter),
            (std::map<Key, double>{{entry("a"), 1}, {entry("b"), 5}, {kModel, 9}}));
  EXPECT_EQ(keeper_->snapshot()["resident_groups"][0]["cached_models"], 3);
}

// Slots are matched by address, not by content. The one shared object sits in "x", "y" and the
// main slot, so all three are touched at 3, while "copy" holds a different object and gets no
// touch.
TEST_F(ResidencyTest, LoadedTouchesEverySlotHoldingThatVeryObject) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("asr");
  const Model shared = model(1);
  adapter->put("x", shared);
  adapter->put("y", shared);
  adapter->put("copy", model(1));  // an equal snapshot, another object
  adapter->set_model(shared);
  clock_ = 3;
  keeper_->loaded(adapter, shared.get());
  EXPECT_EQ(keeper_->touches(adapter),
            (std::map<Key, double>{{entry("x"), 3}, {entry("y"), 3}, {kModel, 3}}));

  adapter->set_aligner(model(1));
  clock_ = 4;
  keeper_->loaded(adapter, nullptr);  // a loader that returned nothing only recounts
  EXPECT_EQ(keeper_->touches(adapter).size(), 3u);
  const ordered_json group = keeper_->snapshot()["resident_groups"][0];
  // Counts the slots, not the distinct models: x, y, copy, the main model and the aligner make 5,
  // although three of them share one object.
  EXPECT_EQ(group["cached_models"], 5);
  EXPECT_EQ(group["last_used"], 3.0);  // the record's creation; loaded() is no use
}

// The keeper must not keep adapters alive. Once the test lets go of its own pointer, the owner is
// destroyed and its group disappears from the next report, while the remaining group moves up to
// index 0.
TEST_F(ResidencyTest, GroupsFollowCreationOrderAndForgetDestroyedOwners) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  auto named = owner("kokoro");
  auto anonymous = std::make_shared<AnonymousOwner>();
  static_cast<void>(keeper_->lease(named));
  static_cast<void>(keeper_->lease(anonymous));
  ordered_json groups = keeper_->snapshot()["resident_groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["adapter_id"], "kokoro");
  EXPECT_EQ(groups[1]["adapter_id"], "AnonymousOwner");
  EXPECT_EQ(keys_of(groups[0]),
            (std::vector<std::string>{"adapter_id", "cached_models", "active", "last_used"}));

  named.reset();
  groups = keeper_->snapshot()["resident_groups"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["adapter_id"], "AnonymousOwner");
}

TEST_F(ResidencyTest, ReportHasItsKeysInOrderAndComparesActiveMemoryWithTheBudget) {
  // Keeps at least 100 bytes active, so the smallest budget used below, active_now - 1, stays
  // above 0 and is not mistaken for "no budget".
  const Model held = model(100);
  const long long active_now = model_runtime::get_active_memory();
  const struct {
    long long budget;
    // A budget of 0 means no limit, so the answer is null and not false. Memory equal to the
    // budget is still within it; one byte less of budget makes it over.
    ordered_json over_budget;
  } cases[] = {{0, nullptr}, {active_now, false}, {active_now - 1, true}};
  for (const auto& c : cases) {
    const ordered_json report = keeper(ResidencyPolicy{c.budget, 30, 5})->snapshot();
    EXPECT_EQ(keys_of(report),
              (std::vector<std::string>{"policy", "active_leases", "trim_count",
                                        "preload_trim_count", "allocator_clear_count",
                                        "resident_groups", "mlx", "over_budget", "budget_kind"}));
    EXPECT_EQ(report["policy"],
              ordered_json::parse(fmt::format(
                  R"({{"budget_bytes":{},"idle_seconds":30.0,"sweep_seconds":5.0}})", c.budget)));
    EXPECT_EQ(report["mlx"]["active_bytes"], active_now);
    EXPECT_EQ(keys_of(report["mlx"]), (std::vector<std::string>{"active_bytes", "cache_bytes"}));
    EXPECT_EQ(report["over_budget"], c.over_budget);
    EXPECT_EQ(report["budget_kind"], "soft_process_mlx_active_allocation");
  }
}

// Nothing of the policy is cached: changing the variable from 1 to 2 changes the very next answer.
// An invalid value therefore also surfaces late, as an exception from snapshot() or start().
TEST_F(ResidencyTest, WithoutAPolicyEveryUseReadsTheEnvironment) {
  auto keeper_ = keeper(std::nullopt);
  detail::set_environment_lookup(lookup_of({{kBudget, "1"}}));
  EXPECT_EQ(keeper_->snapshot()["policy"]["budget_bytes"], 1048576);
  detail::set_environment_lookup(lookup_of({{kBudget, "2"}}));
  EXPECT_EQ(keeper_->policy().budget_bytes, 2097152);

  detail::set_environment_lookup(lookup_of({{kIdle, "90000"}}));
  EXPECT_THROW(keeper_->snapshot(), std::invalid_argument);
  EXPECT_THROW(keeper_->start(), std::invalid_argument);
  detail::set_environment_lookup({});
  keeper_->stop();  // the failed start counted no user: nothing runs and nothing is waited for
}

// --- trimming ---

TEST_F(ResidencyTest, IdleOwnersLoseAllTheirSlotsWithReasonIdle) {
  auto keeper_ = keeper(ResidencyPolicy{1, 60, 15});  // always over budget
  const auto idle = owner("idle");
  idle->put("voice", model(10));
  idle->set_model(model(10));
  const auto recent = owner("recent");
  recent->set_model(model(10));
  // Last use at 0 and at 50 with a limit of 60. At clock 60 the first owner has been idle for
  // exactly 60 seconds, which already counts as idle, and the second for 10.
  use(*keeper_, idle, 0);
  use(*keeper_, recent, 50);

  clock_ = 60;
  keeper_->trim_locked();

  EXPECT_EQ(idle->dropped(), (std::vector<Key>{entry("voice"), kModel}));
  EXPECT_FALSE(idle->has_model_companions());
  EXPECT_TRUE(recent->dropped().empty());  // the newest owner keeps its single slots
  const std::vector<ordered_json> evictions = spans("model_eviction");
  ASSERT_EQ(evictions.size(), 2u);
  for (const ordered_json& span : evictions) {
    // The memory is over budget as well, but an owner past its idle time is dropped for that
    // reason, and the span says so.
    EXPECT_EQ(span["attributes"], ordered_json::parse(R"({"adapter_id":"idle","reason":"idle"})"));
  }
  const ordered_json report = keeper_->snapshot();
  EXPECT_EQ(report["trim_count"], 2);
  EXPECT_EQ(report["allocator_clear_count"], 2);  // one reclaim per drop, no final clear
  EXPECT_EQ(report["resident_groups"][0]["cached_models"], 0);
  EXPECT_TRUE(spans("model_allocator_clear").empty());
}

// With a budget of 1 byte trimming runs until nothing more may go, so what remains is what the
// rules protect. The touches are o1 at 10, n1 at 10, n2 at 20 and n3 at 30. The owner last used at
// 40 keeps its newest map entry n3 and its single slot; the other owner has no such protection and
// loses even its last model.
TEST_F(ResidencyTest, BudgetEvictsOldestFirstAndSparesTheNewestOwnersLatestModels) {
  auto keeper_ = keeper(ResidencyPolicy{1, 0, 15});
  const auto older = owner("older");
  const auto newest = owner("newest");
  // These pointers are kept because loaded() needs the address of each model.
  const Model o1 = model(10), n1 = model(10), n2 = model(10), n3 = model(10);
  older->put("o1", o1);
  newest->put("n1", n1);
  newest->put("n2", n2);
  newest->put("n3", n3);
  newest->set_model(model(10));
  clock_ = 10;  // o1 and n1 share a touch time: the earlier record goes first
  keeper_->loaded(older, o1.get());
  keeper_->loaded(newest, n1.get());
  clock_ = 20;
  keeper_->loaded(newest, n2.get());
  clock_ = 30;
  keeper_->loaded(newest, n3.get());
  // The clock goes back to 15 here. This sets the order of the owners by last use, 15 against 40,
  // while the map entries keep the touches their loads gave them.
  use(*keeper_, older, 15);
  use(*keeper_, newest, 40);

  keeper_->trim_locked();

  EXPECT_EQ(older->dropped(), (std::vector<Key>{entry("o1")}));
  EXPECT_EQ(newest->dropped(), (std::vector<Key>{entry("n1"), entry("n2")}));
  EXPECT_EQ(detail::entries(*newest), (std::vector<Key>{entry("n3"), kModel}));
  const std::vector<ordered_json> evictions = spans("model_eviction");
  ASSERT_EQ(evictions.size(), 3u);
  EXPECT_EQ(evictions[0]["attributes"],
            ordered_json::parse(R"({"adapter_id":"older","reason":"budget"})"));
  EXPECT_EQ(evictions[2]["attributes"]["reason"], "budget");
  EXPECT_EQ(keeper_->snapshot()["trim_count"], 3);
}

// Three models of 100 bytes against a budget of 150. Dropping "a" leaves 200, still too much;
// dropping "b" leaves 100, and trimming ends. The owners hold the sole references, since the
// models were passed as temporaries, so each drop really frees its bytes. "a" and "b" share the
// touch time 1 and go in insertion order.
TEST_F(ResidencyTest, TrimmingStopsOnceWithinTheBudget) {
  const auto adapter = owner("tts");
  const auto other = owner("other");
  adapter->put("a", model(100));
  adapter->put("b", model(100));
  other->set_model(model(100));
  auto keeper_ = keeper(ResidencyPolicy{baseline_ + 150, 0, 15});
  use(*keeper_, adapter, 1);
  use(*keeper_, other, 2);

  keeper_->trim_locked();

  EXPECT_EQ(adapter->dropped(), (std::vector<Key>{entry("a"), entry("b")}));
  EXPECT_EQ(active(), 100);
  EXPECT_EQ(model_runtime::get_cache_memory(), 0);  // each reclaim cleared the cache
}

TEST_F(ResidencyTest, BusyOrLocklessOwnersKeepTheirModelsAndTheCacheIsClearedOnce) {
  auto keeper_ = keeper(ResidencyPolicy{1, 60, 15});
  const auto busy = owner("busy");
  busy->set_model(model(10));
  const auto lockless = owner("lockless");
  lockless->set_model(model(10));
  lockless->without_lock();
  use(*keeper_, busy, 0);
  use(*keeper_, lockless, 0);
  static_cast<void>(model(10));  // freed at once: its bytes wait in the allocator cache
  ASSERT_GT(model_runtime::get_cache_memory(), 0);

  // The test's own thread holds the owner's lock, so trimming has to give up at once on a busy
  // owner; waiting for the lock here would hang the test.
  busy->lock.acquire();
  clock_ = 100;
  keeper_->trim_locked();
  busy->lock.release();

  EXPECT_TRUE(busy->dropped().empty());
  EXPECT_TRUE(lockless->dropped().empty());
  const std::vector<ordered_json> evictions = spans("model_eviction");
  ASSERT_EQ(evictions.size(), 2u);  // attempted, without annotation
  EXPECT_EQ(evictions[0]["attributes"], ordered_json::object());
  // Nothing was dropped, so no reclaim ran for a drop. The bytes waiting in the allocator cache
  // are then cleared once at the end, with a span of its own.
  EXPECT_EQ(spans("model_allocator_clear").size(), 1u);
  const ordered_json report = keeper_->snapshot();
  EXPECT_EQ(report["trim_count"], 0);
  EXPECT_EQ(report["allocator_clear_count"], 1);
  EXPECT_EQ(model_runtime::get_cache_memory(), 0);
}

// The idle owner is past its limit and the budget is exceeded, yet one lease on an unrelated owner
// blocks everything. The check comes before any candidate is tried, so not even an eviction span
// is written.
TEST_F(ResidencyTest, AnOpenLeaseOfAnyOwnerStopsAllTrimming) {
  auto keeper_ = keeper(ResidencyPolicy{1, 1, 15});
  const auto idle = owner("idle");
  idle->set_model(model(10));
  use(*keeper_, idle, 0);
  const auto working = owner("working");
  const auto lease = keeper_->lease(working);

  clock_ = 1000;
  keeper_->trim_locked();
  keeper_->sweep();

  EXPECT_TRUE(idle->dropped().empty());
  EXPECT_TRUE(spans("model_eviction").empty());
}

// --- preload admission ---

TEST_F(ResidencyTest, AdmissionDropsOtherModelsUntilWithinBudgetButNeverTheRequestedOnes) {
  const auto requester = owner("requester");
  const auto other = owner("other");
  requester->put("keep", model(100));  // requested and oldest: spared
  other->put("a", model(100));
  other->put("b", model(100));
  const Model spare = model(100);
  requester->put("spare", spare);
  auto keeper_ = keeper(ResidencyPolicy{baseline_ + 250, 0, 15});
  use(*keeper_, requester, 1);
  use(*keeper_, other, 2);
  clock_ = 3;
  keeper_->loaded(requester, spare.get());
  ASSERT_EQ(active(), 400);

  {
    // "new" is in no slot yet. A requested key that still has to be loaded is what makes the
    // admission run.
    const auto lease = keeper_->lease(requester, std::vector<Key>{entry("keep"), entry("new")});
    EXPECT_EQ(keeper_->snapshot()["active_leases"], 1);
  }

  EXPECT_TRUE(requester->dropped().empty());  // "spare" was touched last
  EXPECT_EQ(other->dropped(), (std::vector<Key>{entry("a"), entry("b")}));
  const ordered_json report = keeper_->snapshot();
  EXPECT_EQ(report["preload_trim_count"], 2);
  // Drops made by the admission count in both figures, so trim_count is the total and
  // preload_trim_count the share made before a load.
  EXPECT_EQ(report["trim_count"], 2);
  const std::vector<ordered_json> admissions = spans("model_preload_admission");
  ASSERT_EQ(admissions.size(), 1u);
  EXPECT_EQ(admissions[0]["attributes"],
            ordered_json::parse(fmt::format(
                R"({{"reason":"before_load_budget","dropped_models":2,"active_before_bytes":{},)"
                R"("active_after_bytes":{}}})",
                baseline_ + 400, baseline_ + 200)));
}

// Each of the first five cases lacks one condition for an admission. The two models take 200
// bytes, so a budget of 200 over the baseline is just enough and needs no trimming. The last case
// must stay last: it drops the other owner's model, which the earlier ones count on.
TEST_F(ResidencyTest, AdmissionRunsOnlyForAnOutermostLeaseThatNeedsRoom) {
  const auto requester = owner("requester");
  const auto other = owner("other");
  requester->put("loaded", model(100));
  other->put("a", model(100));
  const std::vector<Key> wanted{entry("new")};
  const struct {
    const char* name;
    std::optional<std::vector<Key>> keys;
    bool other_lease_open;
    long long budget_over_baseline;
    std::size_t admissions;
  } cases[] = {
      {"no keys", std::nullopt, false, 1, 0},
      {"empty keys", std::vector<Key>{}, false, 1, 0},
      {"another lease open", wanted, true, 1, 0},
      {"requested models already loaded", std::vector<Key>{entry("loaded")}, false, 1, 0},
      {"within the budget", wanted, false, 200, 0},
      {"needs room", wanted, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the records of the previous case, so the count below belongs to this one alone.
    fs::remove(trace_file());
    auto keeper_ = keeper(ResidencyPolicy{baseline_ + c.budget_over_baseline, 0, 15});
    // The keeper is new in each case and learns of an owner through its first lease, so both are
    // used again before the lease under test.
    use(*keeper_, other, 1);
    use(*keeper_, requester, 2);
    // Declared after the keeper so that the lease ends before the keeper is destroyed.
    std::optional<ModelKeeper::Lease> open;
    if (c.other_lease_open) open.emplace(keeper_->lease(owner("busy")));
    static_cast<void>(keeper_->lease(requester, c.keys));
    EXPECT_EQ(spans("model_preload_admission").size(), c.admissions);
  }
  EXPECT_EQ(other->dropped(), (std::vector<Key>{entry("a")}));
}

// The admission tries the runtime lock and does not wait for it. When the lock is taken by someone
// else, the lease opens without trimming. Inside a guarded execution the caller already holds the
// lock, so the admission goes ahead under it and leaves its release to that execution.
TEST_F(ResidencyTest, AdmissionUsesTheRuntimeOnlyWhenFreeOrAlreadyHeldByTheCaller) {
  const auto requester = owner("requester");
  const auto other = owner("other");
  other->put("a", model(100));
  auto keeper_ = keeper(ResidencyPolicy{1, 0, 15});
  use(*keeper_, other, 1);
  const std::vector<Key> wanted{entry("new")};

  sync::PlainLock& runtime = runtime_latch::MLX_RUNTIME_LOCK;
  runtime.acquire();  // held outside a guarded execution: the try fails
  static_cast<void>(keeper_->lease(requester, wanted));
  runtime.release();
  EXPECT_TRUE(other->dropped().empty());
  EXPECT_TRUE(spans("model_preload_admission").empty());

  runtime_latch::mlx_runtime_execution({.task = "tts.speech", .mode = "sync"}, [&] {
    static_cast<void>(keeper_->lease(requester, wanted));
  });
  EXPECT_EQ(other->dropped(), (std::vector<Key>{entry("a")}));
  EXPECT_FALSE(runtime.locked());
}

TEST_F(ResidencyTest, AFailedAdmissionIsLoggedAndTheLeaseStillOpens) {
  const auto requester = owner("requester");
  auto keeper_ = keeper(ResidencyPolicy{1, 0, 15});
  // The admission makes the first read of the slots and meets the failure. The read at the end of
  // the lease succeeds, so the lease count returns to 0.
  requester->fail_next_reads(1);
  const test::LogCapture log;
  {
    const auto lease = keeper_->lease(requester, std::vector<Key>{entry("new")});
    EXPECT_EQ(keeper_->snapshot()["active_leases"], 1);
  }
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("model_keeper.preload_trim_failed") == 0;
                          }),
            1);
}

// --- sweep and sweeper ---

TEST_F(ResidencyTest, SweepTrimsOnlyWhenTheRuntimeIsFree) {
  auto keeper_ = keeper(ResidencyPolicy{0, 10, 15});
  const auto idle = owner("idle");
  idle->set_model(model(10));
  use(*keeper_, idle, 0);
  clock_ = 100;

  sync::PlainLock& runtime = runtime_latch::MLX_RUNTIME_LOCK;
  runtime.acquire();
  keeper_->sweep();  // also on the holder's own thread: the lock is not re-entrant
  runtime.release();
  EXPECT_EQ(keeper_->snapshot()["trim_count"], 0);

  keeper_->sweep();
  EXPECT_EQ(keeper_->snapshot()["trim_count"], 1);
  EXPECT_FALSE(runtime.locked());
}

// The policy is read during the sweep, and the refused value must not escape from sweep(). A
// runtime lock left held after the failure would block every later execution, so the test takes it
// once to prove it is free and releases it again for the tests that follow.
TEST_F(ResidencyTest, AFailedSweepIsLoggedOnceAndFreesTheRuntime) {
  auto keeper_ = keeper(std::nullopt);
  detail::set_environment_lookup(lookup_of({{kIdle, "-3"}}));
  const test::LogCapture log;
  keeper_->sweep();
  const auto messages = log.messages();
  EXPECT_EQ(
      std::count_if(messages.begin(), messages.end(),
                    [](const std::string& m) { return m.find("model_keeper.sweep_failed") == 0; }),
      1);
  EXPECT_TRUE(runtime_latch::MLX_RUNTIME_LOCK.try_acquire());
  runtime_latch::MLX_RUNTIME_LOCK.release();
}

// Counts by thread name across the whole process, not per keeper. A test that leaves its sweeper
// running would disturb the counts of the next one.
int live_sweepers() {
  const auto names = threads::live_thread_names();
  return static_cast<int>(std::count(names.begin(), names.end(), "ondara-model-residency"));
}

// A started thread names itself once it runs, so this waits a little for it.
bool sweeper_appears() {
  test::eventually([] { return live_sweepers() != 0; });
  // Waits for at least one but accepts exactly one, so a second sweeper started by mistake fails
  // the check.
  return live_sweepers() == 1;
}

TEST_F(ResidencyTest, StartAndStopAreCounted) {
  auto keeper_ = keeper(ResidencyPolicy{0, 600, 15});
  // If this stop took the count to -1, the two starts below would add up to one user and the first
  // of their stops would already end the thread.
  keeper_->stop();  // without a start: nothing to stop, and the count stays 0
  EXPECT_EQ(live_sweepers(), 0);

  keeper_->start();
  // Adds a second user and no second thread, so it takes two stops to end the sweeper.
  keeper_->start();
  EXPECT_TRUE(sweeper_appears());
  keeper_->stop();
  EXPECT_EQ(live_sweepers(), 1);
  keeper_->stop();
  EXPECT_EQ(live_sweepers(), 0);  // joined

  keeper_->start();  // a new sweeper after a full stop
  EXPECT_TRUE(sweeper_appears());
  keeper_.reset();  // the keeper's end stops it too
  EXPECT_EQ(live_sweepers(), 0);
}

// A policy that turns invalid while the sweeper runs ends that thread alone (logged); the keeper
// keeps it as its thread until the stop of its last user, and a start after that runs a new one.
TEST_F(ResidencyTest, ASweeperThatCannotReadThePolicyEndsAloneUntilTheLastStop) {
  auto keeper_ = keeper(std::nullopt);
  // An interval of 0 becomes the floor of 0.2 seconds, so the sweeper soon reads the policy again
  // and the test stays short.
  detail::set_environment_lookup(lookup_of({{kSweep, "0"}}));
  keeper_->start();
  ASSERT_TRUE(sweeper_appears());
  const test::LogCapture log;
  // sweep() logs a refused policy and returns, so the exception that ends the thread comes from a
  // read outside of it.
  detail::set_environment_lookup(lookup_of({{kIdle, "-3"}}));
  ASSERT_TRUE(test::eventually([] { return live_sweepers() == 0; }));
  EXPECT_TRUE(log.contains("thread.unhandled_error name=ondara-model-residency"));

  // start() reads the policy as well and would throw on the invalid value, so a valid one is put
  // back first.
  detail::set_environment_lookup(lookup_of({{kSweep, "0"}}));
  keeper_->start();  // counts a second user of the ended thread
  EXPECT_EQ(live_sweepers(), 0);
  keeper_->stop();
  keeper_->stop();  // the last user: the ended thread is let go
  keeper_->start();
  EXPECT_TRUE(sweeper_appears());
  keeper_->stop();
  EXPECT_EQ(live_sweepers(), 0);
}

// Run by the environment lookup on the thread that set it, once.
thread_local std::function<void()> on_next_lookup;

// The last stop waits only a bounded time. Here the sweeper cannot finish its sweep: it holds the
// runtime lock and waits for the residency lock, which a report holds while it calls that stop.
// The stop returns with the sweeper still running, and the sweeper ends by itself once the
// report lets go.
TEST_F(ResidencyTest, StopGivesUpOnASweeperThatCannotFinishItsSweep) {
#if defined(__SANITIZE_THREAD__)
  // The last stop is called on purpose while the residency lock is held, the order ThreadSanitizer
  // reports as a potential deadlock with start; the plain build runs it.
  GTEST_SKIP() << "holds the residency lock across stop on purpose";
#endif
  // Without a fixed policy the report reads the environment while it holds the residency lock.
  // That read is where the hook gets its chance to run.
  auto keeper_ = keeper(std::nullopt);
  detail::set_environment_lookup(
      [sweep = lookup_of({{kSweep, "0"}})](std::string_view name) -> std::optional<std::string> {
        // The hook is taken out before it is called, so a lookup made while it runs does not start
        // it again. Because the variable is thread-local, the sweeper's own lookups find it empty
        // and go straight on.
        if (on_next_lookup) std::exchange(on_next_lookup, nullptr)();
        return sweep(name);
      });
  keeper_->start();
  ASSERT_TRUE(sweeper_appears());

  std::atomic<bool> sweep_waiting = false;
  std::atomic<int> sweepers_after_stop = -1;
  std::atomic<bool> report_done = false;
  std::thread report([&] {
    on_next_lookup = [&] {
      // Waits until the sweeper has taken the runtime lock. From then on it is inside a sweep and
      // needs the residency lock held by this thread, so it cannot finish before the hook returns.
      sweep_waiting = test::eventually([] { return runtime_latch::MLX_RUNTIME_LOCK.locked(); });
      keeper_->stop();
      // Counted before the report lets go of its lock, which is why the sweeper must still be
      // there: 1 shows that stop() gave up and did not wait for the thread to end.
      sweepers_after_stop = live_sweepers();
    };
    static_cast<void>(keeper_->snapshot());
    report_done = true;
  });
  // Bounded, so that a stop() that waits forever fails this test and does not hang the whole run.
  // Destroying a std::thread that is still joinable ends the process, hence the detach before the
  // failure is reported.
  if (!test::eventually([&] { return report_done.load(); })) {
    report.detach();  // stuck in stop: leave the keeper to the stuck threads
    static_cast<void>(keeper_.release());
    FAIL() << "stop did not return while the sweeper was stuck";
  }
  report.join();

  EXPECT_TRUE(sweep_waiting);
  EXPECT_EQ(sweepers_after_stop, 1);
  EXPECT_TRUE(test::eventually([] { return live_sweepers() == 0; }));
  EXPECT_FALSE(runtime_latch::MLX_RUNTIME_LOCK.locked());
}

// The 0.2 second interval runs in real time, while idleness is measured on the test's clock: used
// at 0, now 100, limit 10. The clock is set before start(), so the model is already idle at the
// first sweep.
TEST_F(ResidencyTest, TheSweeperDropsIdleModelsByItself) {
  auto keeper_ = keeper(ResidencyPolicy{0, 10, 0.2});
  const auto idle = owner("idle");
  idle->set_model(model(10));
  use(*keeper_, idle, 0);
  clock_ = 100;

  keeper_->start();
  EXPECT_TRUE(test::eventually([&] { return !idle->dropped().empty(); }));
  keeper_->stop();
  EXPECT_EQ(idle->dropped(), (std::vector<Key>{kModel}));
}

// --- the adapter wrappers ---

TEST_F(ResidencyTest, CallWrappersHoldALeaseForTheCallOnly) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("tts");
  long long during = -1;
  const auto call = detail::resident_call(*keeper_, [&](FakeOwner&, int value) {
    during = keeper_->snapshot()["active_leases"].get<long long>();
    if (value < 0) throw std::invalid_argument("negative");
    return value + 1;
  });
  clock_ = 4;
  EXPECT_EQ(call(*adapter, 1), 2);
  EXPECT_EQ(during, 1);
  clock_ = 6;
  EXPECT_THROW(call(*adapter, -1), std::invalid_argument);
  const ordered_json group = keeper_->snapshot()["resident_groups"][0];
  EXPECT_EQ(group["active"], 0);
  EXPECT_EQ(group["last_used"], 6.0);

  std::vector<int> keys_seen;
  // Wrapping takes two steps: first the function that names the needed keys, then the method
  // itself. The key function gets the call's arguments and runs before the lease opens, because
  // its keys decide about the admission. An empty list asks for none.
  const auto call_for = detail::resident_call_for(*keeper_, [&](FakeOwner&, int value) {
    keys_seen.push_back(value);
    EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);  // before the lease opens
    return std::vector<Key>{};
  })(&FakeOwner::run);
  EXPECT_EQ(call_for(*adapter, 21), 42);
  EXPECT_EQ(keys_seen, std::vector<int>{21});
  EXPECT_TRUE(spans("model_preload_admission").empty());
}

TEST_F(ResidencyTest, LoaderWrapperTouchesTheSlotThatHoldsTheReturnedModel) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("asr");
  const auto load = detail::resident_loader(*keeper_, &FakeOwner::load_into);
  clock_ = 8;
  load(*adapter, "m", model(1));
  // The wrapped method returned the object it had stored, so the touch at 8 goes to that slot.
  EXPECT_EQ(keeper_->touches(adapter), (std::map<Key, double>{{entry("m"), 8}}));

  // Returns a different object from the one it stores, so matching by address finds no slot. "n"
  // still gets a touch at 9, the first touch that the end of a lease gives to a new map entry,
  // while "m" keeps its 8.
  const auto copying = detail::resident_loader(*keeper_, [this](FakeOwner& owner) {
    owner.put("n", model(1));
    return model(1);
  });
  clock_ = 9;
  copying(*adapter);
  EXPECT_EQ(keeper_->touches(adapter), (std::map<Key, double>{{entry("m"), 8}, {entry("n"), 9}}));
  EXPECT_EQ(keeper_->snapshot()["resident_groups"][0]["cached_models"], 2);

  // A loader that throws must not leave its lease open.
  const auto failing = detail::resident_loader(
      *keeper_, [](FakeOwner&) -> Model { throw std::runtime_error("snapshot missing"); });
  EXPECT_THROW(failing(*adapter), std::runtime_error);
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);
}

// A stream of `count` numbers that may fail after `fail_after` items; tracks its closing.
struct Produced {
  int calls = 0;
  int keys_calls = 0;
  bool inner_closed = false;
  // Stays -1 until the inner stream closes, which keeps "did not close" apart from "closed with no
  // lease open".
  long long leases_at_inner_close = -1;
};

// A stream does its work while it is being read, so the lease opens at the first pull and not when
// the stream is made. It must then end in each way reading can stop: at the last item, by close(),
// by destruction or by an exception. A lease left behind would block all trimming.
TEST_F(ResidencyTest, StreamLeasesCoverTheConsumptionAndEndWhenItIsAbandoned) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("tts");
  Produced produced;
  const auto leases = [&] { return keeper_->snapshot()["active_leases"].get<long long>(); };
  const auto stream = detail::resident_stream_for(*keeper_, [&](FakeOwner&, int, int) {
    ++produced.keys_calls;
    return std::vector<Key>{};
  })([&](FakeOwner&, int count, int fail_after) {
    ++produced.calls;
    // The position lives behind a shared pointer because the closure captures by value and is not
    // mutable, so it could not advance a plain int.
    auto next = std::make_shared<int>(0);
    return support::make_stream<int>(
        [next, count, fail_after]() -> std::optional<int> {
          // Counting starts at 0, so a fail_after of -1 is never reached and that stream does not
          // fail. With 1, the item 0 is delivered and the second pull throws.
          if (*next == fail_after) throw std::runtime_error("decoder failed");
          if (*next == count) return std::nullopt;
          return (*next)++;
        },
        [&] {
          produced.inner_closed = true;
          produced.leases_at_inner_close = leases();
        });
  });

  { auto untouched = stream(*adapter, 3, -1); }
  EXPECT_EQ(produced.calls, 0);  // never pulled: nothing ran
  EXPECT_EQ(produced.keys_calls, 0);

  auto whole = stream(*adapter, 2, -1);
  EXPECT_EQ(leases(), 0);
  EXPECT_EQ(whole.next(), 0);
  EXPECT_EQ(leases(), 1);
  EXPECT_EQ(produced.keys_calls, 1);
  EXPECT_EQ(whole.next(), 1);
  EXPECT_EQ(whole.next(), std::nullopt);
  EXPECT_EQ(leases(), 0);

  auto abandoned = stream(*adapter, 5, -1);
  abandoned.next();
  abandoned.next();
  // The stream read to its end above may have set this already, so it is cleared to show that the
  // close below is what closes the inner stream.
  produced.inner_closed = false;
  abandoned.close();
  EXPECT_TRUE(produced.inner_closed);
  EXPECT_EQ(produced.leases_at_inner_close, 1);  // the inner stream closes first
  EXPECT_EQ(leases(), 0);

  {
    auto dropped = stream(*adapter, 5, -1);
    dropped.next();
    EXPECT_EQ(leases(), 1);
  }
  EXPECT_EQ(leases(), 0);

  auto failing = stream(*adapter, 5, 1);
  EXPECT_EQ(failing.next(), 0);
  EXPECT_THROW(failing.next(), std::runtime_error);
  EXPECT_EQ(leases(), 0);
  // Four streams were pulled: whole, abandoned, dropped and failing. The untouched one adds
  // nothing.
  EXPECT_EQ(produced.calls, 4);
}

// Leases on streams protect other owners too: the open stream belongs to "tts", yet the idle model
// of another owner survives the sweep. The stream has no end of its own, so its lease lasts until
// close(), and the next sweep then drops the model.
TEST_F(ResidencyTest, AnOpenStreamKeepsTheSweepFromDroppingAnything) {
  auto keeper_ = keeper(ResidencyPolicy{0, 10, 15});
  const auto idle = owner("idle");
  idle->set_model(model(10));
  use(*keeper_, idle, 0);
  const auto adapter = owner("tts");
  const auto stream = detail::resident_stream(*keeper_, [](FakeOwner&) {
    return support::make_stream<int>([]() -> std::optional<int> { return 1; });
  });
  auto open = stream(*adapter);
  open.next();
  clock_ = 100;
  keeper_->sweep();
  EXPECT_TRUE(idle->dropped().empty());
  open.close();
  keeper_->sweep();
  EXPECT_EQ(idle->dropped(), (std::vector<Key>{kModel}));
}

// The lease must end even if the inner stream cannot close properly. close() lets no exception
// out, and the count goes back to 0.
TEST_F(ResidencyTest, AFailingInnerCloseStillClosesTheStreamAndItsLease) {
  auto keeper_ = keeper(ResidencyPolicy{0, 0, 15});
  const auto adapter = owner("tts");
  const auto stream = detail::resident_stream(*keeper_, [](FakeOwner&) {
    return support::make_stream<int>([]() -> std::optional<int> { return 1; },
                                     [] { throw std::runtime_error("decoder stuck"); });
  });
  auto open = stream(*adapter);
  open.next();
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 1);
  EXPECT_NO_THROW(open.close());
  EXPECT_EQ(keeper_->snapshot()["active_leases"], 0);
}

// The wrapped call reads the report of the default keeper while its own lease is open: 1 lease
// plus 5 * 2 gives 11. This needs the process-wide keeper to have no other open lease at that
// moment.
TEST_F(ResidencyTest, PublicWrappersLeaseOnTheDefaultKeeper) {
  const auto adapter = owner("default");
  const auto run = resident_call([](FakeOwner& owner, int value) {
    return default_model_keeper().snapshot()["active_leases"].get<int>() + owner.run(value);
  });
  EXPECT_EQ(run(*adapter, 5), 11);
}

// --- the engine ---

class ResidencyEngineTest : public ::testing::Test {
 protected:
  // An override replaces a variable of the same name in the home's environment, and the others
  // stay as they are.
  std::unique_ptr<test::EngineProcess> start(const test::Environment& overrides = {}) {
    test::Environment env = home_.engine_environment();
    for (const auto& [name, value] : overrides) env[name] = value;
    return std::make_unique<test::EngineProcess>(env, home_.output_file("engine"));
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
};

// Checks the settings end to end: 512 MiB is reported as 536870912 bytes, and the sweep interval
// of 0 as the floor of 0.2 seconds. With a budget set, over_budget is still null here, because
// there is no active memory figure to compare it with.
TEST_F(ResidencyEngineTest, AFreshEngineReportsNoResidentModels) {
  auto engine = start({{kBudget, "512"}, {kIdle, "120"}, {kSweep, "0"}});
  ASSERT_TRUE(engine->wait_healthy());
  port_ = engine->port();
  test::EngineClient client(port_, home_.token_file());
  const auto response = client.get("/v1/runtime/model-residency");
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200) << response->body;
  EXPECT_EQ(ordered_json::parse(response->body), ordered_json::parse(R"({
    "policy": {"budget_bytes": 536870912, "idle_seconds": 120.0, "sweep_seconds": 0.2},
    "active_leases": 0, "trim_count": 0, "preload_trim_count": 0, "allocator_clear_count": 0,
    "resident_groups": [], "mlx": {"active_bytes": null, "cache_bytes": null},
    "over_budget": null, "budget_kind": "soft_process_mlx_active_allocation"})"));
  engine->stop();
}

// 90000 is above the limit of 86400. The policy is checked when the engine starts, so the process
// must exit with an error that names the variable and its range, and not run on with a default.
TEST_F(ResidencyEngineTest, AnInvalidIdleSettingStopsTheEngineAtStart) {
  auto engine = start({{kIdle, "90000"}});
  const auto status = engine->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(
      engine->output().find("ONDARA_MODEL_IDLE_SECONDS must be finite and between 0 and 86400"),
      std::string::npos)
      << engine->output();
}

}  // namespace
}  // namespace ondara::sidecar::model_keeper
