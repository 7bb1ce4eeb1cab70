// The residency policy read from the environment, the keeper's report and its counted sweeper.

#include "ondara_sidecar/model_keeper.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/threads.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::model_keeper {
namespace {

using nlohmann::ordered_json;
using test::Environment;
using test::ScopedEnvironment;

// Checks how the memory residency policy is read from three environment variables, what the keeper
// reports about it, and when its background sweeper thread lives and ends. Policy tests go through
// policy_with, which fixes the three variables around one read, and refusal_with, which turns a
// rejected value into its message. Keeper tests either pass a policy directly or leave it out so
// that the environment is consulted. The sweeper is observed from outside, by looking for its name
// among the live threads of the process, so a sweeper left over from one test would disturb the
// next.
constexpr const char* kBudget = "ONDARA_MODEL_MEMORY_BUDGET_MB";
constexpr const char* kIdle = "ONDARA_MODEL_IDLE_SECONDS";
constexpr const char* kSweep = "ONDARA_MODEL_SWEEP_SECONDS";
const std::vector<std::string> kAllVariables = {kBudget, kIdle, kSweep};

// Only the given variables are set; the others are removed.
ResidencyPolicy policy_with(const Environment& values) {
  // Clearing the variables that were not given keeps settings of the surrounding shell from
  // leaking into the result.
  std::vector<std::string> unset;
  for (const auto& name : kAllVariables) {
    if (!values.count(name)) unset.push_back(name);
  }
  const ScopedEnvironment env(values, unset);
  // The policy is built while env is still in scope, so the read sees the prepared variables.
  return ResidencyPolicy::from_environment();
}

std::string refusal_with(const Environment& values) {
  try {
    // The policy itself is dropped; what matters is whether reading it throws.
    policy_with(values);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  // A marker that equals no refusal message, so a value accepted by mistake shows up as a readable
  // mismatch.
  return "(accepted)";
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// A started thread names itself once it runs, so this waits a little for a sweeper to appear.
bool sweeper_running() {
  // Up to 200 tries of 10 ms give the thread about two seconds to appear.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto names = threads::live_thread_names();
    // Exactly one is required: a second sweeper with the same name would keep this from
    // succeeding.
    if (std::count(names.begin(), names.end(), "ondara-model-residency") == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stopped sweeper is joined, so its name is gone at once.
bool sweeper_gone() {
  const auto names = threads::live_thread_names();
  return std::count(names.begin(), names.end(), "ondara-model-residency") == 0;
}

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=\"" + c.value + "\"");
    // One variable is set at a time, so the refusal can come from no other setting.
    EXPECT_EQ(refusal_with({{c.variable, c.value}}), c.message);
  }
}

TEST(ResidencyPolicy, ReportsTheFirstInvalidVariableInReadingOrder) {
  // Idle and sweep are both invalid here; the idle message wins because idle is read before sweep,
  // while the budget of 100 passes.
  EXPECT_EQ(refusal_with({{kBudget, "100"}, {kIdle, "-1"}, {kSweep, "x"}}),
            "ONDARA_MODEL_IDLE_SECONDS must be finite and between 0 and 86400");
}

TEST(ResidencyPolicy, ParsesValidValuesAndAppliesTheSweepFloor) {
  // Budgets are given in MB and kept in bytes: 2048.5 * 1048576 = 2148007936. Sweeps of 0 and 0.1
  // are raised to 0.2, while 0.25 stays. Surrounding spaces, a plus sign and an exponent are
  // accepted.
  const struct {
    Environment env;
    ResidencyPolicy expected;
  } cases[] = {
      {{{kBudget, "0"}, {kIdle, "0"}, {kSweep, "0"}}, {0, 0, 0.2}},
      {{{kBudget, "2048.5"}, {kIdle, "86400"}, {kSweep, "0.1"}}, {2148007936LL, 86400, 0.2}},
      {{{kBudget, " 1048576 "}, {kIdle, "1e2"}, {kSweep, "60"}}, {1099511627776LL, 100, 60}},
      {{{kBudget, "+1"}, {kIdle, "90.5"}, {kSweep, "0.25"}}, {1048576, 90.5, 0.25}},
  };
  for (const auto& c : cases) {
    const ResidencyPolicy policy = policy_with(c.env);
    EXPECT_EQ(policy.budget_bytes, c.expected.budget_bytes);
    EXPECT_DOUBLE_EQ(policy.idle_seconds, c.expected.idle_seconds);
    EXPECT_DOUBLE_EQ(policy.sweep_seconds, c.expected.sweep_seconds);
  }
}

TEST(ResidencyPolicy, DefaultsFollowPhysicalMemoryUpToTheCap) {
  const ResidencyPolicy policy = policy_with({});
  // The default budget is 35% of physical memory, at most 8192 MB. With 16384 MB that is 5734.4
  // MB; with 32768 MB the share would be 11468.8 MB, so the cap applies.
  const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
  const auto expected =
      static_cast<long long>(std::min(physical * 0.35 / 1048576.0, 8192.0) * 1048576.0);
  EXPECT_EQ(policy.budget_bytes, expected);
  EXPECT_EQ(policy.idle_seconds, 600);
  EXPECT_EQ(policy.sweep_seconds, 15);
}

TEST(ModelKeeper, SnapshotHasTheReportKeysInOrder) {
  const ordered_json report = ModelKeeper(ResidencyPolicy{1, 30, 5}).snapshot();

  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"policy", "active_leases", "trim_count", "preload_trim_count",
                                      "allocator_clear_count", "resident_groups", "mlx",
                                      "over_budget", "budget_kind"}));
  // Comparing the dumped text also pins the member order and the number types: bytes are an
  // integer, seconds are floating point (30.0).
  EXPECT_EQ(report["policy"].dump(),
            R"({"budget_bytes":1,"idle_seconds":30.0,"sweep_seconds":5.0})");
  EXPECT_EQ(report["active_leases"], 0);
  EXPECT_EQ(report["trim_count"], 0);
  EXPECT_EQ(report["resident_groups"], ordered_json::array());
  EXPECT_EQ(keys_of(report["mlx"]), (std::vector<std::string>{"active_bytes", "cache_bytes"}));
  EXPECT_GT(report["mlx"]["active_bytes"].get<long long>(), 0);
  // The cache size is reported as null, not 0, while the key itself stays present.
  EXPECT_TRUE(report["mlx"]["cache_bytes"].is_null());
  EXPECT_EQ(report["budget_kind"], "soft_process_mlx_active_allocation");
}

TEST(ModelKeeper, OverBudgetComparesResidentMemoryWithTheBudget) {
  // A budget of one byte is always exceeded, 2^50 bytes is far above what the test process holds,
  // and a budget of 0 gives null instead of a verdict.
  EXPECT_EQ(ModelKeeper(ResidencyPolicy{1, 600, 15}).snapshot()["over_budget"], true);
  EXPECT_EQ(ModelKeeper(ResidencyPolicy{1LL << 50, 600, 15}).snapshot()["over_budget"], false);
  EXPECT_TRUE(ModelKeeper(ResidencyPolicy{0, 600, 15}).snapshot()["over_budget"].is_null());
}

TEST(ModelKeeper, WithoutExplicitPolicyEveryReadSeesTheEnvironment) {
  // One keeper serves both reads, so a policy remembered from the first snapshot would fail the
  // second half.
  ModelKeeper keeper;
  {
    const ScopedEnvironment env(Environment{{kBudget, "1"}});
    EXPECT_EQ(keeper.snapshot()["policy"]["budget_bytes"], 1048576);
  }
  const ScopedEnvironment env(Environment{{kBudget, "2"}});
  EXPECT_EQ(keeper.policy().budget_bytes, 2097152);
  EXPECT_EQ(keeper.snapshot()["policy"]["budget_bytes"], 2097152);
}

TEST(ModelKeeper, StartAndStopAreCounted) {
  ModelKeeper keeper(ResidencyPolicy{0, 600, 0.2});
  keeper.stop();  // without a start: nothing to stop, and the count stays 0
  EXPECT_TRUE(sweeper_gone());

  keeper.start();
  keeper.start();
  // Two starts share one sweeper; sweeper_running would not accept two.
  EXPECT_TRUE(sweeper_running());
  keeper.stop();
  // The count went from 2 to 1, so the sweeper has to survive this first stop.
  EXPECT_TRUE(sweeper_running());
  keeper.stop();
  EXPECT_TRUE(sweeper_gone());

  keeper.start();  // a new sweeper after a full stop
  EXPECT_TRUE(sweeper_running());
  keeper.stop();
  EXPECT_TRUE(sweeper_gone());
}

TEST(ModelKeeper, StartWithAnInvalidSettingCountsNoUser) {
  ModelKeeper keeper;
  {
    const ScopedEnvironment env(Environment{{kIdle, "90000"}});
    // The policy is read as part of start, so the bad value surfaces to the caller and no thread
    // is left running.
    EXPECT_THROW(keeper.start(), std::invalid_argument);
  }
  EXPECT_TRUE(sweeper_gone());

  // With the three variables removed the defaults apply, and the same keeper can start after its
  // earlier failure.
  const ScopedEnvironment env({}, kAllVariables);
  keeper.start();
  EXPECT_TRUE(sweeper_running());
  keeper.stop();  // ends the sweeper: the failed start left no user behind
  EXPECT_TRUE(sweeper_gone());
}

TEST(ModelKeeper, DestroyingAKeeperEndsItsSweeper) {
  {
    ModelKeeper keeper(ResidencyPolicy{0, 600, 15});
    // No stop follows: the destructor alone has to end the thread, and it must not wait out the 15
    // second sweep interval unnoticed, since the name has to be gone right after the block.
    keeper.start();
    EXPECT_TRUE(sweeper_running());
  }
  EXPECT_TRUE(sweeper_gone());
}

}  // namespace
}  // namespace ondara::sidecar::model_keeper
