/*
 * Checks a cache that holds one value under a stamp, in its two forms KeptValue and
 * LocalKeptValue. Both go through the same table of runs in check_runs, then keep and last are
 * tried directly, and finally two threads share one KeptValue.
 */
#include "ondara_sidecar/support/kept_value.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ondara::sidecar {
namespace {

// One step of a run: the stamp asked for, whether the value must be made again, what comes back.
struct Step {
  int stamp;
  bool made;
  std::string value;
};

struct Run {
  const char* name;
  std::vector<Step> steps;
};

// The value made for a stamp carries the count of values made so far, so a kept answer shows.
const std::vector<Run> kRuns = {
    {"first ask makes", {{1, true, "1#1"}}},
    {"same stamp keeps", {{1, true, "1#1"}, {1, false, "1#1"}, {1, false, "1#1"}}},
    {"new stamp remakes", {{1, true, "1#1"}, {2, true, "2#2"}, {2, false, "2#2"}}},
    {"only the last is kept", {{1, true, "1#1"}, {2, true, "2#2"}, {1, true, "1#3"}}},
};

// A template because the two forms return different types from last(); the body needs only a
// comparison with nullptr and "->".
template <typename Kept>
void check_runs() {
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.name);
    Kept kept;
    int made = 0;
    for (const Step& step : run.steps) {
      // Comparing the counter around the call tells whether the maker ran. In "only the last is
      // kept", stamps 1, 2, 1 give "1#1", "2#2", "1#3": stamp 2 displaced the first value, so the
      // third ask makes a new one.
      const int before = made;
      const std::string value = kept.get(step.stamp, [&](const int& stamp) {
        return std::to_string(stamp) + "#" + std::to_string(++made);
      });
      EXPECT_EQ(made != before, step.made) << "stamp " << step.stamp;
      EXPECT_EQ(value, step.value);
      // ASSERT rather than EXPECT, because the next lines dereference the entry.
      ASSERT_NE(kept.last(), nullptr);
      EXPECT_EQ(kept.last()->stamp, step.stamp);
      EXPECT_EQ(kept.last()->value, step.value);
    }
  }
}

TEST(KeptValue, AnswersTheKeptValueWhileTheStampIsUnchanged) {
  check_runs<support::KeptValue<int, std::string>>();
  check_runs<support::LocalKeptValue<int, std::string>>();
}

TEST(KeptValue, KeepReplacesTheLastEntryAndLeavesEarlierEntriesWhole) {
  support::KeptValue<int, std::string> kept;
  EXPECT_EQ(kept.last(), nullptr);
  const auto first = kept.keep(1, "one");
  const auto second = kept.keep(2, "two");
  EXPECT_EQ(kept.last(), second);
  // The entry from the first keep is read after the second keep has replaced it, so a holder must
  // still see the old stamp and value.
  EXPECT_EQ(first->stamp, 1);
  EXPECT_EQ(first->value, "one");

  support::LocalKeptValue<int, std::string> local;
  EXPECT_EQ(local.last(), nullptr);
  local.keep(1, "one");
  // Compares addresses: keep returns a reference to the very entry that last() points to.
  EXPECT_EQ(&local.keep(2, "two"), local.last());
  EXPECT_EQ(local.last()->value, "two");
}

TEST(KeptValue, ThreadsSharingOneNeverGetAValueMadeForAnotherStamp) {
  support::KeptValue<int, std::string> kept;
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  const auto ask = [&](int stamp) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 5000; ++i) {
      // One thread alternates between stamps 0 and 1, the other between 2 and 3, so they keep
      // displacing each other's entry. The value is 64 copies of 'a' + stamp, which makes a value
      // from the wrong stamp visible.
      const int asked = stamp + i % 2;
      const std::string value =
          kept.get(asked, [](const int& s) { return std::string(64, static_cast<char>('a' + s)); });
      if (value != std::string(64, static_cast<char>('a' + asked))) ++wrong;
      // This entry may come from the other thread, so it is checked against its own stamp, not
      // against the one asked for.
      const auto last = kept.last();
      if (last->value != std::string(64, static_cast<char>('a' + last->stamp))) ++wrong;
    }
  };
  std::thread one(ask, 0);
  std::thread two(ask, 2);
  // Both threads spin until this store, so that their loops overlap.
  go = true;
  one.join();
  two.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ondara::sidecar
