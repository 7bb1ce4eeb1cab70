/*
 * Tests three parts of the speech relay in isolation: the progress throttler, the text of an event
 * frame, and the step that fails a job whose stream went away. The throttler tests move a clock by
 * hand between queries, so none of them sleeps. The job tests seed a job in a given status, pass
 * its id to the relay and read the stored record back, with a fixture that clears the publication
 * state first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondara_sidecar/routes/speech_relay.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// A clock the test moves by hand.
struct HandClock {
  double now = 0.0;
  // The lambda holds a pointer to this clock, so a throttler sees later changes of now; the clock
  // must outlive it and stay in place.
  detail::MonotonicClock reader() {
    return [this] { return now; };
  }
};

TEST(ProgressThrottler, AnswersByTheTimeSinceItsLastTrueAnswer) {
  struct Step {
    double at;
    bool due;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The 0.5 boundary compares exactly because 100.0, 100.5 and 101.0 are exact doubles. The last
  // case shows that a fresh throttler counts from zero: 0.25 is too early, 0.5 is due.
  const std::vector<Case> cases = {
      {"first query is due, then not within the interval",
       {{100.0, true}, {100.1, false}, {100.25, false}}},
      {"exactly one interval later is due", {{100.0, true}, {100.5, true}, {101.0, true}}},
      {"false answers do not move the window",
       {{100.0, true}, {100.25, false}, {100.375, false}, {100.5, true}, {100.75, false}}},
      {"a long pause is due once", {{100.0, true}, {107.0, true}, {107.25, false}}},
      {"a clock below the interval is not yet due", {{0.25, false}, {0.5, true}, {0.75, false}}},
  };
  for (const Case& c : cases) {
    HandClock clock;
    const auto due = detail::_progress_throttler(0.5, clock.reader());
    for (const Step& step : c.steps) {
      clock.now = step.at;
      EXPECT_EQ(due(), step.due) << c.name << " at " << step.at;
    }
  }
}

TEST(ProgressThrottler, ThrottlersAreIndependent) {
  HandClock clock{100.0};
  const auto first = detail::_progress_throttler(0.5, clock.reader());
  const auto second = detail::_progress_throttler(0.5, clock.reader());
  EXPECT_TRUE(first());
  EXPECT_TRUE(second());
  clock.now = 100.25;
  EXPECT_FALSE(first());
  // Built at 100.25, third is due at once, while second still waits for 100.5 after its own answer
  // at 100.0.
  const auto third = detail::_progress_throttler(0.5, clock.reader());
  EXPECT_TRUE(third());
  EXPECT_FALSE(second());
}

TEST(ProgressThrottler, SteadyClockThrottlerIsDueAtOnce) {
  EXPECT_TRUE(detail::_progress_throttler()());
}

TEST(StreamFrame, HasEventAndDataLinesAndNoId) {
  struct Case {
    ordered_json payload;
    std::string frame;
  };
  // A null payload is written as an empty object. Keys keep insertion order, b before a, and
  // non-ASCII text stays unescaped.
  const std::vector<Case> cases = {
      {{{"job_id", "job_1"}}, "event: finalizing\ndata: {\"job_id\": \"job_1\"}\n\n"},
      {nullptr, "event: finalizing\ndata: {}\n\n"},
      {ordered_json::object(), "event: finalizing\ndata: {}\n\n"},
      {{{"b", 1}, {"a", "Grüße"}}, "event: finalizing\ndata: {\"b\": 1, \"a\": \"Grüße\"}\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sse_event("finalizing", c.payload), c.frame);
}

class FailStreamingJob : public ::testing::Test {
 protected:
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
  }
};

TEST_F(FailStreamingJob, FailsOnlyActiveJobsWithTheGivenCode) {
  struct Case {
    const char* status;
    const char* after;
  };
  // Only queued and processing count as active; paused is left alone like the finished statuses.
  for (const Case& c :
       {Case{"queued", "failed"}, Case{"processing", "failed"}, Case{"completed", "completed"},
        Case{"failed", "failed"}, Case{"canceled", "canceled"}, Case{"paused", "paused"}}) {
    const std::string job_id = test::seed_job(c.status);
    fail_streaming_job_if_still_active(job_id, "speech_segments_stream_disconnected");
    const auto stored = test::stored_job(job_id);
    ASSERT_TRUE(stored) << c.status;
    EXPECT_EQ(stored->status, c.after) << c.status;
    if (std::string(c.status) == "queued" || std::string(c.status) == "processing") {
      ASSERT_TRUE(stored->error) << c.status;
      EXPECT_EQ(stored->error->at("code"), "speech_segments_stream_disconnected");
      EXPECT_EQ(stored->error->at("message"),
                "The streaming preview connection closed before generation finished.");
      EXPECT_EQ(stored->error->at("suggestion"), "Retry the generation.");
    } else {
      // A job that was already failed must not gain an error object from this call.
      EXPECT_FALSE(stored->error && stored->error->is_object()) << c.status;
    }
  }
}

TEST_F(FailStreamingJob, UnknownJobIsIgnored) {
  EXPECT_NO_THROW(fail_streaming_job_if_still_active("job_00000000000000000000000000000099",
                                                     "speech_stream_client_disconnected"));
  EXPECT_FALSE(test::stored_job("job_00000000000000000000000000000099"));
}

}  // namespace
}  // namespace ondara::sidecar::routes
