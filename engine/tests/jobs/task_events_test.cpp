/*
 * Exercises the job event bus from the record it publishes to the queue a subscriber reads. In the
 * bus tests, publishing numbers an event, keeps it for replay and posts a delivery to the
 * subscriber's event loop; the event enters the subscription's queue only when that loop runs. A
 * test therefore has to run the loop before it reads the queue. Where progress thinning or pruning
 * is checked, time comes from a settable clock, so those cases never sleep. The loop also has
 * tests of its own, some of them with real threads.
 */
#include "ondara_sidecar/jobs/task_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ondara_sidecar/support/json_text.hpp"
#include "support/json_keys.hpp"

namespace ondara::sidecar::task_events {
namespace {

using nlohmann::ordered_json;

// The two ids share their length and prefix, so a filter that compared only one of those would
// confuse the jobs.
const std::string kJobA = "job_" + std::string(32, 'a');
const std::string kJobB = "job_" + std::string(32, 'b');
constexpr const char* kSpeech = "tts.speech_generation";

// Builds arguments in which only job, kind and task vary, so equal inputs give events that differ
// at most in seq. The status stays "processing" even for created and progress kinds; the thinning
// tests rely on kind alone deciding what is held back.
JobEventArgs change(const std::string& job_id, const std::string& kind,
                    const std::string& task = kSpeech) {
  return {.job_id = job_id,
          .task = task,
          .kind = kind,
          .status = "processing",
          .previous_status = "queued",
          .progress = 10.0,
          .error = nullptr,
          .has_result = false,
          .created_at = 100.0,
          .updated_at = 101.0};
}

using test::keys_of;

// Writes without spaces between tokens, so one literal can check key order, nulls and values
// together.
std::string json_text_of(const ordered_json& value) {
  return json_text::dumps(value, json_text::compact());
}

// One comparison of the resulting vector checks which events are present, their order and the
// absence of duplicates.
std::vector<std::int64_t> seqs_of(const std::vector<JobEventPtr>& events) {
  std::vector<std::int64_t> seqs;
  for (const auto& event : events) seqs.push_back(event->seq);
  return seqs;
}

// Runs the loop's deliveries, then empties the subscription's queue.
std::vector<std::int64_t> deliver(EventLoop& loop, JobEventSubscription& subscription) {
  // Deliveries wait in the loop as posted calls. Popping the queue before this would miss the ones
  // that have not run yet.
  loop.run_pending();
  std::vector<std::int64_t> seqs;
  while (auto event = subscription.queue().try_pop()) seqs.push_back((*event)->seq);
  return seqs;
}

// A bus on a clock the test sets.
struct FixedClockBus {
  explicit FixedClockBus(JobEventBusSettings settings = {}) : bus(with_clock(settings)) {}

  JobEventBusSettings with_clock(JobEventBusSettings settings) {
    // The clock captures the address of this object, so a FixedClockBus has to stay where it was
    // built. In a copied or moved one the bus would go on reading the time of the first object.
    settings.clock = [this] { return now; };
    return settings;
  }

  // Declared before the bus because members are initialized in declaration order: the clock handed
  // to the bus reads this field, which must already hold a value.
  double now = 1000.0;
  JobEventBus bus;
};

// Only the three exact strings end a job. The match is case-sensitive and knows one spelling, so
// "Completed" and "cancelled" count as not terminal, just like "queued".
TEST(JobEventRecord, PayloadHasTwelveKeysAndTerminalFollowsStatus) {
  const struct {
    const char* status;
    bool terminal;
  } cases[] = {{"completed", true},  {"failed", true},      {"canceled", true},
               {"queued", false},    {"processing", false}, {"paused", false},
               {"Completed", false}, {"cancelled", false}};
  for (const auto& c : cases) {
    const JobEvent event{.seq = 3,
                         .job_id = kJobA,
                         .task = kSpeech,
                         .kind = EVENT_KIND_STATUS,
                         .status = c.status,
                         .previous_status = "processing",
                         .progress = 50.0,
                         .error = nullptr,
                         .has_result = true,
                         .created_at = 1.5,
                         .updated_at = 2.5};
    const ordered_json payload = event.payload();
    // Comparing vectors fixes the order of the keys as well as their names, which ordered_json
    // keeps as inserted.
    EXPECT_EQ(keys_of(payload),
              (std::vector<std::string>{"event_id", "kind", "previous_status", "job_id", "task",
                                        "status", "progress", "terminal", "has_result", "error",
                                        "created_at", "updated_at"}));
    EXPECT_EQ(payload["terminal"], c.terminal) << c.status;
    EXPECT_EQ(event.terminal(), c.terminal) << c.status;
    EXPECT_EQ(payload["event_id"], 3);
    EXPECT_EQ(payload["previous_status"], "processing");
    EXPECT_EQ(payload["progress"], 50.0);
    EXPECT_EQ(payload["created_at"], 1.5);
  }
}

TEST(JobEventRecord, CreationEventHasNullPreviousStatusAndErrorPassesUnchanged) {
  const ordered_json error = {{"code", "job_interrupted"}, {"retryable", true}};
  const JobEvent created{.seq = 1,
                         .job_id = kJobA,
                         .task = kSpeech,
                         .kind = EVENT_KIND_CREATED,
                         .status = "queued",
                         .previous_status = std::nullopt,
                         .progress = 0.0,
                         .error = nullptr,
                         .has_result = false,
                         .created_at = 1.0,
                         .updated_at = 1.0};
  const ordered_json payload = created.payload();
  // Indexing a const json object with a key it lacks is undefined, so presence is asserted first.
  // That also tells a null value from an omitted key.
  ASSERT_TRUE(payload.contains("previous_status"));
  EXPECT_TRUE(payload["previous_status"].is_null());
  ASSERT_TRUE(payload.contains("error"));
  EXPECT_TRUE(payload["error"].is_null());

  const JobEvent failed{.seq = 2,
                        .job_id = kJobA,
                        .task = kSpeech,
                        .kind = EVENT_KIND_STATUS,
                        .status = "failed",
                        .previous_status = "processing",
                        .progress = 40.0,
                        .error = error,
                        .has_result = false,
                        .created_at = 1.0,
                        .updated_at = 2.0};
  EXPECT_EQ(failed.payload()["error"], error);
  // Value equality is checked on the line above; this adds that the error's own keys keep the
  // order they were given in.
  EXPECT_EQ(keys_of(failed.payload()["error"]), (std::vector<std::string>{"code", "retryable"}));
}

// These are the keys of the event payload without event_id, kind and previous_status, which
// describe a change rather than a state: twelve less three gives nine.
TEST(JobEventRecord, JobStatePayloadHasNineKeysInOrder) {
  const ordered_json state = job_state_payload({.job_id = kJobA,
                                                .task = kSpeech,
                                                .status = "completed",
                                                .progress = 100.0,
                                                .error = nullptr,
                                                .has_result = true,
                                                .created_at = 1.0,
                                                .updated_at = 2.0});
  EXPECT_EQ(keys_of(state),
            (std::vector<std::string>{"job_id", "task", "status", "progress", "terminal",
                                      "has_result", "error", "created_at", "updated_at"}));
  EXPECT_EQ(state["terminal"], true);
  EXPECT_EQ(state["has_result"], true);
}

// Each bus numbers from one, so the first events of two buses both get seq 1 and compare equal.
// The third publish gets seq 2 and differs by that alone. It is dereferenced unchecked, which
// works because status events are not thinned; a progress kind could return null here.
TEST(JobEventRecord, EventsWithEqualFieldsAreEqual) {
  const JobEventArgs args = change(kJobA, EVENT_KIND_STATUS);
  JobEventBus first;
  JobEventBus second;
  const JobEventPtr a = first.publish(args);
  const JobEventPtr b = second.publish(args);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *first.publish(args));  // the next seq
}

// An unset field matches anything, while an empty string is an ordinary value that matches only an
// empty one. Comparison is whole and case-sensitive: "tts" does not match "tts.speech_generation",
// and neither does its upper-case form. With both fields set, both must match.
TEST(JobEventFilterTest, MatchesExactJobAndTask) {
  using Text = std::optional<std::string>;
  const struct {
    Text job_id;
    Text task;
    std::string event_job;
    std::string event_task;
    bool matches;
  } cases[] = {
      {std::nullopt, std::nullopt, kJobA, kSpeech, true},
      {std::nullopt, std::nullopt, "", "", true},
      {kJobA, std::nullopt, kJobA, "stt.transcribe", true},
      {kJobA, std::nullopt, kJobB, kSpeech, false},
      {kJobA, kSpeech, kJobA, kSpeech, true},
      {kJobA, kSpeech, kJobA, "stt.transcribe", false},
      {std::nullopt, "tts", kJobA, kSpeech, false},
      {std::nullopt, "TTS.SPEECH_GENERATION", kJobA, kSpeech, false},
      {std::nullopt, kSpeech, kJobB, kSpeech, true},
      {"", std::nullopt, kJobA, kSpeech, false},
      {"", std::nullopt, "", kSpeech, true},
  };
  for (const auto& c : cases) {
    const JobEventFilter filter{.job_id = c.job_id, .task = c.task};
    EXPECT_EQ(filter.matches(c.event_job, c.event_task), c.matches)
        << c.job_id.value_or("<none>") << " / " << c.task.value_or("<none>") << " vs "
        << c.event_job << " / " << c.event_task;
  }
}

// An unset field is written as null instead of being left out, so a reader of the payload can rely
// on both keys.
TEST(JobEventFilterTest, AsPayloadAlwaysHasBothKeys) {
  EXPECT_EQ(json_text_of(JobEventFilter{}.as_payload()), R"({"job_id":null,"task":null})");
  EXPECT_EQ(json_text_of(JobEventFilter{.task = "stt.transcribe"}.as_payload()),
            R"({"job_id":null,"task":"stt.transcribe"})");
}

// A replay from 0 on an unused bus is empty yet complete, since no event has been lost. The first
// event gets seq 1, which leaves 0 free to mean "before everything" as a cursor.
TEST(JobEventBusTest, NewBusStartsEmptyAndNumbersFromOne) {
  JobEventBus bus;
  EXPECT_EQ(bus.current_seq(), 0);
  EXPECT_EQ(bus.subscriber_count(), 0u);
  const JobEventReplay replay = bus.replay(0, {});
  EXPECT_TRUE(replay.events.empty());
  EXPECT_TRUE(replay.complete);
  const JobEventPtr first = bus.publish(change(kJobA, EVENT_KIND_CREATED));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seq, 1);
  EXPECT_EQ(bus.current_seq(), 1);
}

// The bus adds the seq and changes nothing else. An unknown kind is accepted and a progress of
// 1e300 is not clamped, so limits on either have to be applied by the caller.
TEST(JobEventBusTest, PublishedEventKeepsTheGivenValues) {
  JobEventBus bus;
  JobEventArgs args = change(kJobA, "anything");
  args.previous_status = std::nullopt;
  args.error = {{"code", "x"}};
  args.progress = 1e300;
  const JobEventPtr event = bus.publish(args);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (JobEvent{.seq = 1,
                              .job_id = kJobA,
                              .task = kSpeech,
                              .kind = "anything",
                              .status = "processing",
                              .previous_status = std::nullopt,
                              .progress = 1e300,
                              .error = {{"code", "x"}},
                              .has_result = false,
                              .created_at = 100.0,
                              .updated_at = 101.0}));
}

// A progress event is published once the interval has passed since the job's last published event
// of whatever kind. In the first scenario 10.2 is held back, and 10.5 is due because it is 0.5 s
// after 10.0; had the thinned event moved the reference, only 0.3 s would have passed. Status and
// creation events always go out and restart the spacing, but only for their own job. An interval
// of zero or less thins nothing.
TEST(JobEventBusTest, ThinsProgressPerJobSinceItsLastPublishedEvent) {
  struct Step {
    double at;
    std::string job_id;
    const char* kind;
    bool published;
  };
  const struct {
    const char* name;
    double interval;
    std::vector<Step> steps;
  } scenarios[] = {
      {"default interval",
       DEFAULT_PROGRESS_EVENT_INTERVAL_SECONDS,
       {{9.0, kJobA, EVENT_KIND_CREATED, true},
        {10.0, kJobA, EVENT_KIND_PROGRESS, true},
        {10.2, kJobA, EVENT_KIND_PROGRESS, false},
        {10.5, kJobA, EVENT_KIND_PROGRESS, true},
        {10.7, kJobA, EVENT_KIND_PROGRESS, false}}},
      {"status and creation reset the spacing",
       0.5,
       {{20.0, kJobA, EVENT_KIND_PROGRESS, true},
        {20.1, kJobA, EVENT_KIND_STATUS, true},
        {20.1, kJobA, EVENT_KIND_STATUS, true},
        {20.2, kJobA, EVENT_KIND_PROGRESS, false},
        {20.2, kJobB, EVENT_KIND_PROGRESS, true},
        {30.0, kJobB, EVENT_KIND_CREATED, true},
        {30.1, kJobB, EVENT_KIND_PROGRESS, false},
        {30.4, kJobB, EVENT_KIND_PROGRESS, false},
        {30.5, kJobB, EVENT_KIND_PROGRESS, true}}},
      {"zero interval",
       0.0,
       {{10.0, kJobA, EVENT_KIND_PROGRESS, true},
        {10.0, kJobA, EVENT_KIND_PROGRESS, true},
        {10.1, kJobA, EVENT_KIND_PROGRESS, true}}},
      {"negative interval",
       -1.0,
       {{10.0, kJobA, EVENT_KIND_STATUS, true}, {10.0, kJobA, EVENT_KIND_PROGRESS, true}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    FixedClockBus fixed({.progress_interval_seconds = scenario.interval});
    auto loop = std::make_shared<EventLoop>();
    // Declared after the bus and therefore destroyed before it, so the guard can still unsubscribe
    // from a living bus. The other tests keep the same order.
    const ScopedSubscription subscription(fixed.bus, fixed.bus.subscribe({}, loop));
    std::vector<std::int64_t> published;
    for (const auto& step : scenario.steps) {
      // The clock has to be set before the publish, because the bus reads it to decide whether a
      // progress event is due.
      fixed.now = step.at;
      const JobEventPtr event = fixed.bus.publish(change(step.job_id, step.kind));
      EXPECT_EQ(event != nullptr, step.published) << step.kind << " at " << step.at;
      if (event) {
        // A thinned event uses up no number, so the published ones stay consecutive and a reader
        // can treat a gap as a loss.
        EXPECT_EQ(event->seq, static_cast<std::int64_t>(published.size()) + 1);
        published.push_back(event->seq);
      }
    }
    // The counter, the replay buffer and the live delivery must agree: a thinned event appears in
    // none of them.
    EXPECT_EQ(fixed.bus.current_seq(), static_cast<std::int64_t>(published.size()));
    EXPECT_EQ(seqs_of(fixed.bus.replay(0, {}).events), published);
    EXPECT_EQ(deliver(*loop, *subscription), published);
  }
}

// With room for three, five publishes leave 3, 4 and 5. A replay is complete when the first event
// after the cursor is still held, so cursor 2 is complete and cursor 1, which misses event 2, is
// not. The upper bound is inclusive: after 1 up to 4 gives 3 and 4. A cursor at or beyond the
// newest event gives an empty, complete replay.
TEST(JobEventBusTest, ReplayReportsWhetherTheBufferStillHoldsEverythingAfterTheCursor) {
  JobEventBus bus({.capacity = 3});
  for (int i = 0; i < 5; ++i) bus.publish(change(kJobA, EVENT_KIND_STATUS));
  const struct {
    std::int64_t after;
    std::optional<std::int64_t> before;
    std::vector<std::int64_t> seqs;
    bool complete;
  } cases[] = {
      {0, std::nullopt, {3, 4, 5}, false},
      {1, std::nullopt, {3, 4, 5}, false},
      {2, std::nullopt, {3, 4, 5}, true},
      {4, std::nullopt, {5}, true},
      {5, std::nullopt, {}, true},
      {9, std::nullopt, {}, true},
      {1, 4, {3, 4}, false},
      {2, 3, {3}, true},
      {2, 2, {}, true},
  };
  for (const auto& c : cases) {
    const JobEventReplay replay = bus.replay(c.after, {}, c.before);
    EXPECT_EQ(seqs_of(replay.events), c.seqs) << "after " << c.after;
    EXPECT_EQ(replay.complete, c.complete) << "after " << c.after;
  }
}

// The filter chooses among the held events 2 to 4, while completeness depends on the cursor
// against the oldest held one. Cursor 0 has lost event 1, so job A's replay is incomplete although
// it returns event 3. Cursor 1 has lost nothing.
TEST(JobEventBusTest, ReplayFiltersButJudgesCompletenessOnTheWholeBuffer) {
  JobEventBus bus({.capacity = 3});
  bus.publish(change(kJobA, EVENT_KIND_STATUS));  // 1, leaves the buffer
  bus.publish(change(kJobB, EVENT_KIND_STATUS));  // 2
  bus.publish(change(kJobA, EVENT_KIND_STATUS));  // 3
  bus.publish(change(kJobB, EVENT_KIND_STATUS));  // 4
  const JobEventReplay of_a = bus.replay(0, {.job_id = kJobA});
  EXPECT_EQ(seqs_of(of_a.events), (std::vector<std::int64_t>{3}));
  EXPECT_FALSE(of_a.complete);
  const JobEventReplay of_b = bus.replay(1, {.job_id = kJobB});
  EXPECT_EQ(seqs_of(of_b.events), (std::vector<std::int64_t>{2, 4}));
  EXPECT_TRUE(of_b.complete);
}

// Zero and negative sizes both become one. Two publishes then leave only event 2, and the replay
// from 0 reports that event 1 is gone.
TEST(JobEventBusTest, RaisesSettingsBelowTheirMinimum) {
  for (const std::int64_t capacity : {0, -5}) {
    JobEventBus bus({.capacity = capacity, .subscriber_queue_size = capacity});
    bus.publish(change(kJobA, EVENT_KIND_STATUS));
    bus.publish(change(kJobA, EVENT_KIND_STATUS));
    const JobEventReplay replay = bus.replay(0, {});
    EXPECT_EQ(seqs_of(replay.events), (std::vector<std::int64_t>{2}));
    EXPECT_FALSE(replay.complete);
    auto loop = std::make_shared<EventLoop>();
    const ScopedSubscription subscription(bus, bus.subscribe({}, loop));
    EXPECT_EQ(subscription->queue().capacity(), 1u);
  }
}

// A request of zero means the same as no request and takes the bus's setting, 256 by default,
// whereas a negative request is raised to one. This differs from the bus's own settings, where
// zero is raised to one too.
TEST(JobEventBusTest, SubscriptionQueueSizeFallsBackAndIsRaisedToOne) {
  const struct {
    std::optional<std::int64_t> requested;
    std::size_t capacity;
  } cases[] = {{std::nullopt, 256}, {0, 256}, {5, 5}, {-3, 1}, {1, 1}};
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  for (const auto& c : cases) {
    const ScopedSubscription subscription(bus, bus.subscribe({}, loop, c.requested));
    EXPECT_EQ(subscription->queue().capacity(), c.capacity);
  }
  // The fallback follows the size this bus was built with, not a fixed constant.
  JobEventBus small({.subscriber_queue_size = 7});
  const ScopedSubscription subscription(small, small.subscribe({}, loop));
  EXPECT_EQ(subscription->queue().capacity(), 7u);
}

// Overflow loses the newest event, not the oldest: with two places and three publishes, 1 and 2
// stay and 3 is dropped. It neither closes nor removes the subscription. The mark is permanent, so
// it still reads true after the queue has been emptied and event 6 has arrived normally.
TEST(JobEventBusTest, FullQueueLosesEventsAndMarksOverflowUntilTheReaderCatchesUp) {
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  const ScopedSubscription subscription(bus, bus.subscribe({}, loop, 2));
  for (int i = 0; i < 3; ++i) bus.publish(change(kJobA, EVENT_KIND_STATUS));
  loop->run_pending();
  EXPECT_TRUE(subscription->overflowed());
  EXPECT_FALSE(subscription->closed());
  EXPECT_EQ(bus.subscriber_count(), 1u);

  // Taking one event frees exactly one place. When the loop next runs, the queue holds 2, so 4
  // goes in and 5 finds it full.
  ASSERT_EQ((*subscription->queue().try_pop())->seq, 1);
  bus.publish(change(kJobA, EVENT_KIND_STATUS));  // 4 fits again
  bus.publish(change(kJobA, EVENT_KIND_STATUS));  // 5 is lost
  EXPECT_EQ(deliver(*loop, *subscription), (std::vector<std::int64_t>{2, 4}));
  EXPECT_TRUE(subscription->overflowed());  // never cleared

  bus.publish(change(kJobA, EVENT_KIND_STATUS));
  EXPECT_EQ(deliver(*loop, *subscription), (std::vector<std::int64_t>{6}));
  EXPECT_TRUE(subscription->overflowed());
}

// Shows how a reader resumes after a cursor: subscribe first, then replay up to the subscription's
// start_seq. Subscribing second would leave a gap for events published between the two calls.
TEST(JobEventBusTest, SubscriberReceivesOnlyLaterMatchingEventsSoResumeHasNoDuplicates) {
  JobEventBus bus;
  for (int i = 1; i <= 7; ++i) bus.publish(change(i % 2 ? kJobA : kJobB, EVENT_KIND_STATUS));
  auto loop = std::make_shared<EventLoop>();
  const ScopedSubscription subscription(bus, bus.subscribe({.job_id = kJobA}, loop));
  EXPECT_EQ(subscription->start_seq(), 7);
  for (int i = 8; i <= 11; ++i) bus.publish(change(i % 2 ? kJobA : kJobB, EVENT_KIND_STATUS));

  // The upper bound keeps the two sources apart. Replay gives 5 and 7, the queue gives 9 and 11.
  // Without the bound the replay would also return 9 and 11, and the reader would see them twice.
  const JobEventReplay missed = bus.replay(4, {.job_id = kJobA}, subscription->start_seq());
  EXPECT_TRUE(missed.complete);
  EXPECT_EQ(seqs_of(missed.events), (std::vector<std::int64_t>{5, 7}));
  EXPECT_EQ(deliver(*loop, *subscription), (std::vector<std::int64_t>{9, 11}));
}

// The task "tts" is a prefix of the default task and also the whole task of event 5, so its filter
// must yield 5 alone and not 1 or 2. Filtering has to happen before an event takes a place in the
// queue, or five events could not pass through three places without an overflow.
TEST(JobEventBusTest, FiltersDeliverOnlyMatchingEventsAndOthersCannotOverflowThem) {
  const struct {
    const char* name;
    JobEventFilter filter;
    std::vector<std::int64_t> seqs;
  } cases[] = {
      {"by job", {.job_id = kJobA}, {2, 3, 5}},
      {"by task", {.task = "stt.transcribe"}, {3, 4}},
      {"no prefix match", {.task = "tts"}, {5}},
      {"by job and task", {.job_id = kJobB, .task = "stt.transcribe"}, {4}},
      {"empty job id", {.job_id = ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobEventBus bus;
    auto loop = std::make_shared<EventLoop>();
    // Room for the matching events only: the others must not take a place.
    const ScopedSubscription subscription(bus, bus.subscribe(c.filter, loop, 3));
    bus.publish(change(kJobB, EVENT_KIND_STATUS));                    // 1
    bus.publish(change(kJobA, EVENT_KIND_STATUS));                    // 2
    bus.publish(change(kJobA, EVENT_KIND_STATUS, "stt.transcribe"));  // 3
    bus.publish(change(kJobB, EVENT_KIND_STATUS, "stt.transcribe"));  // 4
    bus.publish(change(kJobA, EVENT_KIND_STATUS, "tts"));             // 5
    EXPECT_EQ(deliver(*loop, *subscription), c.seqs);
    EXPECT_FALSE(subscription->overflowed());
  }
}

// Follows events through three stages: posted to the loop, queued and read. Ending the
// subscription stops the first stage from reaching the second, but leaves queued events readable.
TEST(JobEventBusTest, UnsubscribeKeepsQueuedEventsReceivesNothingMoreAndIsIdempotent) {
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  const SubscriptionPtr subscription = bus.subscribe({}, loop);
  bus.publish(change(kJobA, EVENT_KIND_CREATED));
  bus.publish(change(kJobA, EVENT_KIND_STATUS));
  EXPECT_TRUE(subscription->queue().empty());  // filled only when its loop runs
  EXPECT_EQ(loop->run_pending(), 2u);
  EXPECT_EQ(subscription->queue().size(), 2u);  // both queued, not yet read
  bus.publish(change(kJobA, EVENT_KIND_STATUS));  // posted, not yet run
  bus.unsubscribe(subscription);
  EXPECT_TRUE(subscription->closed());
  EXPECT_EQ(bus.subscriber_count(), 0u);
  EXPECT_EQ(loop->run_pending(), 1u);  // the late delivery runs and puts nothing
  EXPECT_EQ(subscription->queue().size(), 2u);

  // A second unsubscribe must be harmless, because a scope guard and an explicit call may both end
  // the same subscription.
  bus.unsubscribe(subscription);
  bus.publish(change(kJobA, EVENT_KIND_STATUS));
  EXPECT_EQ(loop->run_pending(), 0u);  // nothing more is posted to it
  EXPECT_EQ(bus.subscriber_count(), 0u);
  EXPECT_EQ(deliver(*loop, *subscription), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(subscription->overflowed());
}

// The bus learns that a loop is gone only when it tries to post to it. An event the filter rejects
// makes no such attempt, so the dead subscription stays counted until the first match.
TEST(JobEventBusTest, ClosedOrDroppedLoopEndsItsSubscriptionAtTheNextMatchingEvent) {
  for (const bool drop_loop : {false, true}) {
    SCOPED_TRACE(drop_loop ? "loop dropped" : "loop closed");
    JobEventBus bus;
    auto gone_loop = std::make_shared<EventLoop>();
    auto live_loop = std::make_shared<EventLoop>();
    const SubscriptionPtr gone = bus.subscribe({.job_id = kJobA}, gone_loop);
    const ScopedSubscription live(bus, bus.subscribe({}, live_loop));
    if (drop_loop) {
      // This drops the last owner of the loop. It works only as long as the bus and the
      // subscription do not own the loop themselves; otherwise it would live on and accept the
      // post.
      gone_loop.reset();
    } else {
      gone_loop->close();
      EXPECT_FALSE(gone_loop->post([] {}));
    }
    bus.publish(change(kJobB, EVENT_KIND_STATUS));  // does not match: stays registered
    EXPECT_EQ(bus.subscriber_count(), 2u);
    EXPECT_FALSE(gone->closed());

    const JobEventPtr event = bus.publish(change(kJobA, EVENT_KIND_STATUS));
    ASSERT_TRUE(event);
    EXPECT_TRUE(gone->closed());
    EXPECT_EQ(bus.subscriber_count(), 1u);
    // Removing one subscriber in the middle of a publish must not cost another its event, so the
    // live one also receives event 2.
    EXPECT_EQ(deliver(*live_loop, *live), (std::vector<std::int64_t>{1, 2}));
  }
}

// The refusal by the closed loop has to end the subscription whatever room the queue has. The full
// case matters most: the event would not have fitted anyway, yet the outcome must be closed and
// not overflowed.
TEST(JobEventBusTest, ClosedLoopEndsItsSubscriptionAtTheNextMatchingEventWhateverItsQueueHolds) {
  struct Case {
    const char* name;
    std::int64_t queue_size;
    int queued;  // events in the queue when the loop closes
  };
  for (const Case c : {Case{"one waiting", 4, 1}, Case{"almost full", 4, 3}, Case{"full", 2, 2}}) {
    SCOPED_TRACE(c.name);
    JobEventBus bus;
    auto loop = std::make_shared<EventLoop>();
    const SubscriptionPtr subscription = bus.subscribe({}, loop, c.queue_size);
    for (int i = 0; i < c.queued; ++i) bus.publish(change(kJobA, EVENT_KIND_STATUS));
    loop->run_pending();
    loop->close();

    bus.publish(change(kJobA, EVENT_KIND_STATUS));
    EXPECT_TRUE(subscription->closed());
    EXPECT_EQ(bus.subscriber_count(), 0u);
    EXPECT_FALSE(subscription->overflowed());
    EXPECT_EQ(subscription->queue().size(), static_cast<std::size_t>(c.queued));
  }
}

// The reset clears the buffer, the numbering, the subscribers and the per-job times together.
// Keeping one of them would let one test's events affect the next.
TEST(JobEventBusTest, ResetEndsSubscriptionsAndStartsNumberingAndSpacingAfresh) {
  FixedClockBus fixed;
  auto loop = std::make_shared<EventLoop>();
  const SubscriptionPtr old = fixed.bus.subscribe({}, loop);
  fixed.bus.publish(change(kJobA, EVENT_KIND_CREATED));
  fixed.bus.publish(change(kJobA, EVENT_KIND_STATUS));
  loop->run_pending();  // both delivered before the reset
  fixed.bus.reset_for_tests();

  EXPECT_TRUE(old->closed());
  EXPECT_EQ(fixed.bus.subscriber_count(), 0u);
  EXPECT_EQ(fixed.bus.current_seq(), 0);
  const JobEventReplay replay = fixed.bus.replay(0, {});
  EXPECT_TRUE(replay.events.empty());
  EXPECT_TRUE(replay.complete);
  // This event gets seq 1 again, the same number as an event the old subscriber holds. Had it been
  // delivered there, the last check would find 1, 2, 1.
  const JobEventPtr progress = fixed.bus.publish(change(kJobA, EVENT_KIND_PROGRESS));
  ASSERT_TRUE(progress);  // same clock reading, yet due: the job's time was forgotten
  EXPECT_EQ(progress->seq, 1);
  // The ended subscription keeps what it had and receives nothing published after the reset.
  EXPECT_EQ(deliver(*loop, *old), (std::vector<std::int64_t>{1, 2}));
}

// With a 1000 s interval a progress event is due only when its job's time was pruned.
class JobEventBusPrune : public ::testing::Test {
 protected:
  // Built in place from its settings, because the clock is tied to this object's address.
  FixedClockBus fixed{{.progress_interval_seconds = 1000.0}};

  // Created events are never thinned, so each call leaves every named job with a last-published
  // time of exactly the given moment.
  void create_jobs(const std::string& prefix, int count, double at) {
    fixed.now = at;
    for (int i = 0; i < count; ++i) {
      fixed.bus.publish(change(prefix + std::to_string(i), EVENT_KIND_CREATED));
    }
  }

  // The answer comes from a real publish and so has a side effect: when it is true, the job's time
  // becomes the given moment, and later checks in the same test must allow for that.
  bool progress_due(const std::string& job_id, double at) {
    fixed.now = at;
    return fixed.bus.publish(change(job_id, EVENT_KIND_PROGRESS)) != nullptr;
  }
};

// A prune needs more than 4096 entries and 300 s since the previous one, and drops entries older
// than 300 s. At 400 the "a" jobs from 10.0 go and the "b" jobs from 100.0 stay. At 700 the "b"
// jobs go, while a0 and c0 from 400.0 stay. No job here is silent for the full 1000 s, so a due
// progress event proves its entry was dropped.
TEST_F(JobEventBusPrune, DropsSilentJobsOnlyAboveTheThresholdAndOncePerWindow) {
  create_jobs("a", 2048, 10.0);
  create_jobs("b", 2048, 100.0);  // 4096 entries: no prune yet
  create_jobs("c", 1, 400.0);     // 4097 and 400 s after 0.0: prune with cutoff 100
  EXPECT_TRUE(progress_due("a0", 400.0));
  EXPECT_FALSE(progress_due("b0", 400.0));  // exactly at the cutoff: kept

  // The first prune left 2048 "b" entries and c0, and the check above put a0 back. With 2048 more
  // the total is 4098, so only the time window prevents a prune here.
  create_jobs("d", 2048, 500.0);            // above 4096 again, 100 s after the prune
  EXPECT_FALSE(progress_due("b1", 500.0));  // stale but the window has not passed

  create_jobs("e", 1, 700.0);  // 300 s after the prune: cutoff 400
  EXPECT_TRUE(progress_due("b1", 700.0));
  EXPECT_FALSE(progress_due("a0", 700.0));  // its time 400.0 is at the cutoff
  EXPECT_FALSE(progress_due("c0", 700.0));
  EXPECT_FALSE(progress_due("d0", 700.0));
}

// 4095 and 1 make 4096, which is not above the threshold. The "a" jobs are old enough to be
// dropped, so checking the first and last of them shows that no prune ran.
TEST_F(JobEventBusPrune, KeepsEveryEntryAtOrBelowTheThreshold) {
  create_jobs("a", 4095, 10.0);
  create_jobs("c", 1, 400.0);  // exactly 4096 entries
  EXPECT_FALSE(progress_due("a0", 400.0));
  EXPECT_FALSE(progress_due("a4094", 400.0));
}

TEST_F(JobEventBusPrune, AJobThatEndedKeepsItsPlaceUntilAPrune) {
  for (int i = 0; i < 10000; ++i) {
    const std::string job_id = "job_" + std::to_string(i);
    fixed.now = 10.0 + i * 0.001;
    fixed.bus.publish(change(job_id, EVENT_KIND_CREATED));
    fixed.bus.publish(change(job_id, EVENT_KIND_PROGRESS));  // thinned: same time as created
    JobEventArgs done = change(job_id, EVENT_KIND_STATUS);
    // Cycles through the three terminal statuses, so a bus that forgot a job on just one of them
    // would fail the count below.
    done.status = i % 3 == 0 ? "failed" : (i % 3 == 1 ? "canceled" : "completed");
    fixed.bus.publish(done);
  }
  // Within 300 s of the start no prune runs: every ended job is still counted.
  EXPECT_EQ(fixed.bus.throttled_job_count(), 10000u);
  // A progress event just after the terminal one is thinned like any other.
  EXPECT_FALSE(progress_due("job_9999", fixed.now + 0.1));
  // The cutoff is now 100, and the last ended job dates from 19.999, so all 10000 go and just the
  // three new entries remain. The thinned progress event above did not refresh its job's time.
  create_jobs("active", 3, 400.0);
  EXPECT_EQ(fixed.bus.throttled_job_count(), 3u);
  EXPECT_FALSE(progress_due("active0", 400.0));  // a job still running is still thinned
}

// The poster runs alongside the loop, so one run_for may return after fewer than three calls; the
// counts are summed until all have run. The vector needs no lock because the posted calls run on
// this thread, not on the poster's.
TEST(EventLoopTest, RunsPostsInOrderAndWakesTheRunner) {
  auto loop = std::make_shared<EventLoop>();
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) loop->post([&ran, i] { ran.push_back(i); });
  });
  std::size_t total = 0;
  while (total < 3) total += loop->run_for(5.0);
  poster.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(loop->run_for(0.0), 0u);

  std::thread closer([&] { loop->close(); });
  EXPECT_EQ(loop->run_for(30.0), 0u);  // returns at the close, not after 30 s
  closer.join();
  EXPECT_TRUE(loop->is_closed());
}

// The waker may act before the wait begins, so a wake-up has to be remembered until a wait takes
// it. It is a flag and not a count: two wake-ups end a single wait. The result is 0 because no
// posted call ran.
TEST(EventLoopTest, AWakeUpEndsAWaitWithoutACallAndIsNotKeptOnceTaken) {
  auto loop = std::make_shared<EventLoop>();
  std::thread waker([&] { loop->wake(); });
  EXPECT_EQ(loop->run_for(30.0), 0u);  // returns at the wake-up, not after 30 s
  waker.join();
  loop->wake();
  loop->wake();
  EXPECT_EQ(loop->run_for(30.0), 0u);  // one wait ends for both
  loop->close();
  loop->wake();  // ignored once closed
  EXPECT_EQ(loop->run_for(0.0), 0u);
}

// The text is made on the first request and then returned by reference, so equal addresses show
// that readers share one string. It takes no part in equality and is not copied with the event.
TEST(JobEventBusTest, EveryReaderOfAnEventSharesTheTextMadeOnceForIt) {
  JobEventBus bus;
  const JobEventPtr event = bus.publish(change(kJobA, EVENT_KIND_STATUS));
  int made = 0;
  const auto make = [&made] {
    ++made;
    return std::string("frame");
  };
  const std::string& first = event->stream_frame.get(make);
  const std::string& second = event->stream_frame.get(make);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first, "frame");
  EXPECT_EQ(made, 1);
  const JobEvent copy = *event;  // a copy starts without the text and still compares equal
  EXPECT_EQ(copy.stream_frame.get([] { return std::string("other"); }), "other");
  EXPECT_EQ(copy, *event);
}

TEST(EventLoopTest, CloseDropsCallsNotYetRun) {
  EventLoop loop;
  bool ran = false;
  ASSERT_TRUE(loop.post([&ran] { ran = true; }));
  loop.close();
  EXPECT_EQ(loop.run_pending(), 0u);
  EXPECT_FALSE(ran);
}

// The loop must not hold a lock during a call that post() also needs, or this publish would wait
// for itself. Whether the delivery runs in the same pass or the next one is left open, since
// deliver() runs the loop again.
TEST(JobEventBusTest, PublishingFromTheSubscribersOwnLoopDoesNotDeadlock) {
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  const ScopedSubscription subscription(bus, bus.subscribe({}, loop));
  loop->post([&bus] { bus.publish(change(kJobA, EVENT_KIND_STATUS)); });
  loop->run_pending();  // publishes 1 and posts its delivery
  EXPECT_EQ(deliver(*loop, *subscription), (std::vector<std::int64_t>{1}));
}

// Numbering an event and posting it have to happen as one step. Otherwise one publisher could take
// number 1, another take 2 and post first, and the reader would see them reversed.
TEST(JobEventBusTest, ConcurrentPublishersReachAReaderThreadInSequenceOrder) {
  constexpr int kPublishers = 4;
  constexpr int kEach = 500;
  // Room for all 2000 events: the reader stops only after seeing that many, so a single lost event
  // would leave it looping forever.
  JobEventBus bus({.subscriber_queue_size = kPublishers * kEach});
  auto loop = std::make_shared<EventLoop>();
  const ScopedSubscription subscription(bus, bus.subscribe({}, loop));
  std::vector<std::int64_t> seen;
  std::thread reader([&] {
    while (seen.size() < static_cast<std::size_t>(kPublishers * kEach)) {
      loop->run_for(5.0);
      while (auto event = subscription->queue().try_pop()) seen.push_back((*event)->seq);
    }
  });
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&bus, p] {
      for (int i = 0; i < kEach; ++i) bus.publish(change("job_" + std::to_string(p), "status"));
    });
  }
  for (auto& publisher : publishers) publisher.join();
  // The vector belongs to the reader thread until this join, so it may be inspected only
  // afterwards.
  reader.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPublishers * kEach));
  for (std::size_t i = 0; i < seen.size(); ++i)
    ASSERT_EQ(seen[i], static_cast<std::int64_t>(i + 1));
  EXPECT_FALSE(subscription->overflowed());
}

// Two subscriptions with equal filters still count separately, so ending one cannot remove the
// other. The set hashes the pointers, not the filters.
TEST(JobEventBusTest, SubscriptionsAreDistinctByIdentity) {
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  const ScopedSubscription first(bus, bus.subscribe({.task = kSpeech}, loop));
  const ScopedSubscription second(bus, bus.subscribe({.task = kSpeech}, loop));
  EXPECT_EQ(first->event_filter(), second->event_filter());
  EXPECT_EQ(std::unordered_set<SubscriptionPtr>({first.get(), second.get()}).size(), 2u);
  EXPECT_EQ(bus.subscriber_count(), 2u);
}

TEST(JobEventBusTest, ScopedSubscriptionEndsAtScopeExit) {
  JobEventBus bus;
  auto loop = std::make_shared<EventLoop>();
  SubscriptionPtr kept;
  {
    const ScopedSubscription subscription(bus, bus.subscribe({}, loop));
    // A second owner outlives the guard, which shows that scope exit closes the subscription and
    // removes it from the bus, even while someone still holds it.
    kept = subscription.get();
    EXPECT_EQ(bus.subscriber_count(), 1u);
  }
  EXPECT_TRUE(kept->closed());
  EXPECT_EQ(bus.subscriber_count(), 0u);
}

}  // namespace
}  // namespace ondara::sidecar::task_events
