// The inference dispatcher against an in-memory job manager: queue places and admission scopes,
// order, cancellation, skipped and failing work, close, execution-context values and payload
// lifetime; then schedule_inference and the job cancel route.

#include "ondara_sidecar/inference/model_dispatch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/routes/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "support/engine_home.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::model_dispatch {
namespace {

using nlohmann::ordered_json;

// Upper bound for a wait on another thread. A wait that runs out reports false, so a broken
// dispatcher fails a check instead of hanging the run, and a work that blocks gives up after the
// same time.
constexpr double kPatienceSeconds = 10;

// Jobs kept in memory. `on_get` runs before every lookup (outside the lock); `failing_updates`
// makes update_job raise for those ids.
class FakeJobs : public jobs::JobManager {
 public:
  void add(const std::string& id, const std::string& status = jobs::JobStatus::QUEUED) {
    std::lock_guard lock(mutex_);
    jobs_[id] = jobs::Job{id, "tts.speech", status};
  }
  std::optional<jobs::Job> get_job(const std::string& id) override {
    // The hook may call back into the dispatcher or this manager. Under mutex_, which is not
    // recursive, a hook that came back to get_job would deadlock.
    if (on_get) on_get(id);
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<jobs::Job> update_job(const std::string& id,
                                      const jobs::JobChange& change) override {
    std::lock_guard lock(mutex_);
    // Noted before anything can fail, so updates() lists attempts: a call that throws, names an
    // unknown id or meets a terminal job is in it too. The close test relies on this.
    updates_.push_back(id);
    if (failing_updates.count(id)) throw std::runtime_error("store is read-only");
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return std::nullopt;
    // A terminal job is returned unchanged, so a failure recorded late cannot replace an earlier
    // cancellation.
    if (!jobs::is_terminal_status(found->second.status)) {
      if (change.status) found->second.status = *change.status;
      // A null error counts as no change and leaves an error recorded earlier in place.
      if (change.error && !change.error->is_null()) found->second.error = *change.error;
    }
    return found->second;
  }
  // Both filters are ignored; the result holds all jobs, ordered by id because of the map.
  std::vector<jobs::Job> list_jobs(const std::optional<std::set<std::string>>&,
                                   const std::optional<std::set<std::string>>&) override {
    std::lock_guard lock(mutex_);
    std::vector<jobs::Job> all;
    for (const auto& [id, job] : jobs_) all.push_back(job);
    return all;
  }

  // Goes through get_job, so it also runs on_get. An unknown id throws std::bad_optional_access,
  // which fails the test.
  jobs::Job job(const std::string& id) { return get_job(id).value(); }
  std::vector<std::string> updates() {
    std::lock_guard lock(mutex_);
    return updates_;
  }

  // Neither member is guarded when it is assigned. Set them before the first submission or while
  // the worker is held inside a running item, as the worker reads them during its lookups and
  // updates.
  std::function<void(const std::string&)> on_get;
  std::set<std::string> failing_updates;

 private:
  std::mutex mutex_;
  std::map<std::string, jobs::Job> jobs_;
  std::vector<std::string> updates_;
};

// What the works did, in order, under a lock.
class Trace {
 public:
  void add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy, so a test can search or compare it while the worker goes on adding entries.
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

using Strings = std::vector<std::string>;

// The parts of an OndaraError as a plain value. The defaulted comparison covers the five fields,
// so one EXPECT_EQ checks the whole refusal.
struct Refusal {
  std::string code;
  std::string message;
  int status_code = 0;
  bool retryable = false;
  std::string suggestion;
  bool operator==(const Refusal&) const = default;
};

// Returns nullopt when `step` goes through. Only OndaraError is turned into a value; another
// exception, such as the std::invalid_argument for a duplicate job, passes on and fails the test
// unless the caller expects it.
std::optional<Refusal> refusal_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const OndaraError& error) {
    return Refusal{error.code(), error.message(), error.status_code(), error.retryable(),
                   error.suggestion()};
  }
  return std::nullopt;
}

// A full queue and a stopping engine give the same message, status and suggestion; the code alone
// tells them apart.
Refusal queue_refusal(const std::string& code) {
  return {code, "The local inference queue cannot accept more work.", 503, true,
          "Wait for active jobs to finish, then submit a new request."};
}

// Dispatchers made here share one job store, one trace and one unblock event. The helpers' works
// hold copies of the shared pointers and not the fixture, so a work still on the worker keeps what
// it touches alive.
class DispatcherTest : public ::testing::Test {
 protected:
  // Kept until TearDown has let every blocked item go, so no dispatcher waits for one.
  std::shared_ptr<ModelDispatcher> make(int max_pending = 64) {
    // emplace_back returns the new element, which is copied out: the fixture and the test then
    // both own the dispatcher, and the test's copy going away does not destroy it.
    return dispatchers_.emplace_back(std::make_shared<ModelDispatcher>(max_pending, jobs_));
  }

  std::string job(const std::string& id, const std::string& status = jobs::JobStatus::QUEUED) {
    // Adds the job to the store, or resets it if the id is already there, and hands the id back so
    // the call can stand as the first argument of submit.
    jobs_->add(id, status);
    return id;
  }

  // Work that notes `name` in the trace.
  std::function<void()> noting(const std::string& name) {
    return [trace = trace_, name] { trace->add(name); };
  }
  std::function<void()> releasing(const std::string& name) {
    return [trace = trace_, name] { trace->add("release " + name); };
  }

  // Occupies the worker with job "blocker" until `unblock` is set.
  std::shared_ptr<sync::Completion> occupy(ModelDispatcher& dispatcher) {
    auto started = std::make_shared<sync::Event>();
    auto done = dispatcher.submit(job("blocker"), [started, unblock = unblock_] {
      started->set();
      unblock->wait_for(kPatienceSeconds);
    });
    // Waiting for the start makes the tests deterministic: from here on the blocker is out of the
    // queue and holds the worker, so whatever is submitted next stays waiting until `unblock_` is
    // set.
    EXPECT_TRUE(started->wait_for(kPatienceSeconds));
    return done;
  }

  void TearDown() override {
    unblock_->set();
    dispatchers_.clear();
  }

  std::shared_ptr<FakeJobs> jobs_ = std::make_shared<FakeJobs>();
  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
  std::shared_ptr<sync::Event> unblock_ = std::make_shared<sync::Event>();
  // Declared last, so it would be destroyed before the store, trace and event that its items use.
  std::vector<std::shared_ptr<ModelDispatcher>> dispatchers_;
};

// Enters `depth` nested admission scopes, then runs `inner`.
void within_scopes(ModelDispatcher& dispatcher, int depth, const std::function<void()>& inner) {
  if (depth == 0) return inner();
  // The scope lives in this stack frame, so a depth of 63 holds 63 places while `inner` runs. They
  // are given back innermost first, also when `inner` throws.
  const auto scope = dispatcher.admission();
  within_scopes(dispatcher, depth - 1, inner);
}

TEST_F(DispatcherTest, RefusesACapacityBelowOne) {
  // 0 and -1 are the values just below the smallest allowed capacity of 1. A constructor that
  // returns is itself the failure.
  for (const int capacity : {0, -1}) {
    try {
      ModelDispatcher dispatcher(capacity, jobs_);
      ADD_FAILURE() << capacity;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "max_pending must be positive");
    }
  }
}

TEST_F(DispatcherTest, SixtyFourReservationsFillTheQueueUntilOneScopeExits) {
  const auto dispatcher = make();
  within_scopes(*dispatcher, 63, [&] {
    {
      // The 63 scopes around this one make it the 64th, which is the capacity make() uses by
      // default. Reservations alone fill the queue here, as nothing has been submitted yet.
      const auto last = dispatcher->admission();
      EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }),
                queue_refusal("inference_queue_full"));
      // A request outside any scope meets the same full queue.
      const exec_context::ScopedValue<std::shared_ptr<Admission>> no_scope(
          &exec_context::Context::admission, nullptr);
      // With the token still in the context, this submit would have used up the reservation of
      // `last` and been accepted, so clearing it is what sends the call to the capacity check.
      EXPECT_EQ(refusal_of([&] { dispatcher->submit(job("unadmitted"), noting("x")); }),
                queue_refusal("inference_queue_full"));
    }
    // `last` has given its place back, so 63 of 64 are taken. The returned scope is discarded and
    // ends with the expression, so a probe that succeeds keeps no place.
    EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }), std::nullopt);
  });
}

TEST_F(DispatcherTest, TheRunningItemIsNotCounted) {
  const auto dispatcher = make(1);
  occupy(*dispatcher);
  // The blocker runs and one item waits. If the running item counted, a capacity of 1 would
  // already be used up and this submit would throw.
  dispatcher->submit(job("waiting"), noting("waiting"));
  EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }),
            queue_refusal("inference_queue_full"));
  EXPECT_TRUE(dispatcher->cancel("waiting"));
  EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }), std::nullopt);
}

// A reservation travels in the execution context as a token. submit spends it if it belongs to the
// same dispatcher and is still unspent; otherwise the call has to find a free place like any
// other.
TEST_F(DispatcherTest, AReservationIsConsumedOnceAndOnlyByItsOwnDispatcher) {
  const auto dispatcher = make(1);
  const auto other = make(1);
  occupy(*dispatcher);
  {
    const auto scope = dispatcher->admission();
    // The reservation already fills the queue of 1, so this submit gets through only by spending
    // the token.
    dispatcher->submit(job("first"), noting("first"));
    // The scope's place is taken: a second submission meets a full queue.
    EXPECT_EQ(refusal_of([&] { dispatcher->submit(job("second"), noting("second")); }),
              queue_refusal("inference_queue_full"));
  }
  // The consumed reservation is not given back a second time at the scope's exit.
  EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }),
            queue_refusal("inference_queue_full"));
  // Empties the queue of `dispatcher`, so the part below starts with its one place free.
  EXPECT_TRUE(dispatcher->cancel("first"));

  {
    // The current token now belongs to `other`. Submitting to `dispatcher` must neither spend it
    // nor be let in by it, so "third" takes the one place of `dispatcher` and the next probe there
    // is refused.
    const auto foreign = other->admission();
    dispatcher->submit(job("third"), noting("third"));  // checked against its own queue
    EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }),
              queue_refusal("inference_queue_full"));
    // The other dispatcher's token is still unconsumed, so its own submission may use it.
    EXPECT_EQ(refusal_of([&] { other->submit(job("fourth"), [] {}); }), std::nullopt);
  }
}

TEST_F(DispatcherTest, AFailingScopeGivesItsPlaceBackAndRestoresTheContext) {
  const auto dispatcher = make(1);
  const auto before = exec_context::current().admission;
  // The exception unwinds through the scope. With a capacity of 1, a place lost on that path would
  // make the probe two lines below report a full queue.
  EXPECT_THROW(within_scopes(*dispatcher, 1, [] { throw std::runtime_error("route failed"); }),
               std::runtime_error);
  EXPECT_EQ(exec_context::current().admission, before);
  EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }), std::nullopt);

  // Nested scopes: each exit restores the token that was current before it.
  const auto outer = dispatcher->admission();
  const auto outer_token = exec_context::current().admission;
  EXPECT_NE(outer_token, before);
  // `outer` holds the only place of `dispatcher`, so the nested scope has to come from a second
  // dispatcher.
  const auto other = make(1);
  {
    const auto inner = other->admission();
    EXPECT_NE(exec_context::current().admission, outer_token);
  }
  EXPECT_EQ(exec_context::current().admission, outer_token);
}

TEST_F(DispatcherTest, ADuplicateJobIsRefusedAndUsesUpTheScopesPlace) {
  const auto dispatcher = make(2);
  occupy(*dispatcher);
  dispatcher->submit(job("waiting"), noting("waiting"));
  // The blocker is running and the other item is waiting: an id stays taken in both states, until
  // its item has ended.
  for (const std::string id : {"blocker", "waiting"}) {
    // With a capacity of 2, one waiting item and this reservation fill the queue. The probe at the
    // end of the loop body runs while the scope is still open, so it can only succeed if the
    // refused submit spent the token.
    const auto scope = dispatcher->admission();
    try {
      dispatcher->submit(id, noting("again"), releasing("again"));
      ADD_FAILURE() << id;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "job already scheduled");
    }
    // The refused call consumed the reservation: one waiting item fills only half the queue.
    EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }), std::nullopt) << id;
  }
  unblock_->set();
  // Items run one at a time and in order, so the end of the last one means the earlier ones have
  // ended too and the trace is complete. Many tests below close with such a submission for the
  // same reason.
  const auto last = dispatcher->submit(job("last"), noting("last"));
  ASSERT_TRUE(last->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->entries(), (Strings{"waiting", "last"}));  // no release of a refused call
}

TEST_F(DispatcherTest, RunsItemsInSubmissionOrderOnTheInferenceThread) {
  const auto dispatcher = make();
  auto names = std::make_shared<Trace>();
  // The outer lambda captures by reference and is called only in this test body. The work it
  // returns owns its pointers and its name, as it runs later on the worker.
  const auto record = [&](const std::string& name) {
    return [trace = trace_, names, name] {
      trace->add(name);
      names->add(threads::current_thread_name());
    };
  };
  occupy(*dispatcher);
  for (const std::string name : {"a", "b", "c"}) dispatcher->submit(job(name), record(name));
  unblock_->set();
  ASSERT_TRUE(dispatcher->submit(job("d"), record("d"))->wait_for(kPatienceSeconds));
  // After the queue ran empty, a new submission starts a new drain on the same worker.
  ASSERT_TRUE(dispatcher->submit(job("e"), record("e"))->wait_for(kPatienceSeconds));

  EXPECT_EQ(trace_->entries(), (Strings{"a", "b", "c", "d", "e"}));
  // One entry for each of the five works, including "e", which was submitted after the queue had
  // drained.
  EXPECT_EQ(names->entries(), Strings(5, "ondara-inference"));
}

TEST_F(DispatcherTest, CancellingAWaitingItemEndsItWithoutRunningIt) {
  const auto dispatcher = make();
  occupy(*dispatcher);
  dispatcher->submit(job("a"), noting("a"));
  const auto b = dispatcher->submit(job("b"), noting("b"), releasing("b"));
  dispatcher->submit(job("c"), noting("c"));

  // By the time cancel returns true, the input is released and the handle has ended. The blocker
  // still holds the worker, so neither waits for its turn.
  EXPECT_TRUE(dispatcher->cancel("b"));
  EXPECT_TRUE(b->done());
  EXPECT_EQ(trace_->entries(), (Strings{"release b"}));
  // Once taken out, the id is forgotten: a second cancel gets the same answer as an id never
  // submitted.
  EXPECT_FALSE(dispatcher->cancel("b"));
  EXPECT_FALSE(dispatcher->cancel("unknown"));
  // Its place is free again at once.
  EXPECT_EQ(refusal_of([&] { dispatcher->submit(job("d"), noting("d")); }), std::nullopt);
  unblock_->set();
  ASSERT_TRUE(dispatcher->submit(job("e"), noting("e"))->wait_for(kPatienceSeconds));

  EXPECT_EQ(trace_->entries(), (Strings{"release b", "a", "c", "d", "e"}));
  EXPECT_EQ(jobs_->job("b").status, "queued");  // the caller of cancel owns the status
  // The dispatcher writes nothing to the store for a cancelled waiting item, nor for runs that end
  // normally.
  EXPECT_TRUE(jobs_->updates().empty());
}

TEST_F(DispatcherTest, TheNextItemStaysQueuedWhileTheOneThatRanEnds) {
  const auto dispatcher = make();
  // Raw, because an item must not own the dispatcher that holds it. The fixture keeps the
  // dispatcher alive past both waits below.
  ModelDispatcher* const raw = dispatcher.get();
  // -1 means the release never ran, which keeps that case apart from 0, where cancel found "b" no
  // longer waiting.
  std::atomic<int> removed{-1};
  // The item that ran cancels the next one while its input is released: that one is still
  // waiting, so the cancel removes and ends it.
  const auto a = dispatcher->submit(
      job("a"), [unblock = unblock_] { unblock->wait_for(kPatienceSeconds); },
      [raw, &removed] { removed = raw->cancel("b") ? 1 : 0; });
  // Submitted while "a" is held back by `unblock_`, so "b" is in the queue when the release of "a"
  // runs. A worker that took up the next item before it had ended the last one would leave
  // `removed` at 0.
  const auto b = dispatcher->submit(job("b"), noting("b"));
  unblock_->set();
  ASSERT_TRUE(a->wait_for(kPatienceSeconds));
  ASSERT_TRUE(b->wait_for(kPatienceSeconds));
  EXPECT_EQ(removed, 1);
  EXPECT_TRUE(trace_->entries().empty());
}

// The memory of ended and dropped handles serves later items: a new item's handle and cancel
// event start clear whatever the earlier item that held that memory ended as.
TEST_F(DispatcherTest, ANewItemsHandleCarriesNothingOfEarlierEndedItems) {
  const auto dispatcher = make();
  occupy(*dispatcher);
  // Each handle goes out of scope with its round, so nothing in the test keeps the memory of the
  // 16 ended items from being used again.
  for (int round = 0; round < 16; ++round) {
    const std::string id = "gone_" + std::to_string(round);
    const auto handle = dispatcher->submit(job(id), noting(id));
    ASSERT_TRUE(dispatcher->cancel(id));
    ASSERT_TRUE(handle->done());
  }
  std::vector<std::shared_ptr<sync::Completion>> fresh;
  for (int round = 0; round < 16; ++round) {
    const std::string id = "fresh_" + std::to_string(round);
    // A cancel event left set by an earlier item would make the entry read "fresh_0 cancelled",
    // and a handle left in its ended state would fail the done() check that follows.
    fresh.push_back(dispatcher->submit(job(id), [trace = trace_, id] {
      trace->add(id + (inference_cancel_event()->is_set() ? " cancelled" : " ran"));
    }));
    EXPECT_FALSE(fresh.back()->done());
  }
  unblock_->set();
  Strings expected;
  for (int round = 0; round < 16; ++round) {
    ASSERT_TRUE(fresh[round]->wait_for(kPatienceSeconds));
    expected.push_back("fresh_" + std::to_string(round) + " ran");
  }
  EXPECT_EQ(trace_->entries(), expected);
}

// Hundreds of waiting items, most taken out again in a scattered order: every one stays findable
// by its id, a waiting id is refused, a removed one can come back, and the rest run in order.
TEST_F(DispatcherTest, ManyWaitingItemsStayFindableThroughScatteredCancellations) {
  constexpr int kItems = 300;
  const auto dispatcher = make(kItems + 1);
  occupy(*dispatcher);
  const auto id = [](int i) { return "job_" + std::to_string(i); };
  for (int i = 0; i < kItems; ++i) dispatcher->submit(job(id(i)), noting(id(i)));

  std::vector<bool> waiting(kItems, true);
  // 300 * 2 / 3 gives 200 steps. 97 shares no factor with 300, so the walk 0, 97, 194, 291, 88 and
  // on visits 200 different items; each is still waiting when it is cancelled, and 100 stay in the
  // queue.
  for (int step = 0, i = 0; step < kItems * 2 / 3; ++step, i = (i + 97) % kItems) {
    EXPECT_EQ(dispatcher->cancel(id(i)), waiting[i]) << id(i);
    waiting[i] = false;
  }
  Strings expected;
  for (int i = 0; i < kItems; ++i) {
    if (waiting[i]) {
      // The refused call must leave the waiting item as it was, which is why its first entry is
      // still expected in its old place.
      EXPECT_THROW(dispatcher->submit(id(i), noting("again " + id(i))), std::invalid_argument);
      expected.push_back(id(i));
    }
  }
  // An id that was cancelled counts as new and joins the end of the queue. job_0 was cancelled in
  // the first step, so it runs as "again job_0" after the items that were never taken out. Its
  // stored status is still queued, as cancel does not change it.
  for (int i = 0; i < kItems; i += 7) {
    if (waiting[i]) continue;
    dispatcher->submit(id(i), noting("again " + id(i)));
    expected.push_back("again " + id(i));
  }
  unblock_->set();
  ASSERT_TRUE(dispatcher->submit(job("last"), noting("last"))->wait_for(kPatienceSeconds));
  expected.push_back("last");
  EXPECT_EQ(trace_->entries(), expected);
}

// cancel has two effects. A waiting item is removed and ended; a running one only has its cancel
// event set, and it ends when its work returns.
TEST_F(DispatcherTest, CancellingTheRunningItemSignalsItAndEndsItWhenItReturns) {
  const auto dispatcher = make();
  auto started = std::make_shared<sync::Event>();
  auto saw_cancel = std::make_shared<bool>(false);
  const auto done = dispatcher->submit(
      job("running"),
      [started, saw_cancel, unblock = unblock_] {
        started->set();
        *saw_cancel = inference_cancel_event()->wait_for(kPatienceSeconds);
        // Keeps the work running after it has seen the signal, so the test can check that cancel
        // did not end the item or release its input.
        unblock->wait_for(kPatienceSeconds);
      },
      releasing("running"));
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));

  // False says that the item was not taken out of the queue; the signal has been sent all the
  // same.
  EXPECT_FALSE(dispatcher->cancel("running"));
  EXPECT_FALSE(done->done());
  EXPECT_TRUE(trace_->entries().empty());
  unblock_->set();
  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  // A plain bool is enough: the worker wrote it before the item ended, and it is read here after
  // the wait on the handle.
  EXPECT_TRUE(*saw_cancel);
  // The release has run before the handle reports the end, so the trace can be read straight after
  // the wait.
  EXPECT_EQ(trace_->entries(), (Strings{"release running"}));
}

TEST_F(DispatcherTest, SkipsItemsWhoseJobIsGoneTerminalOrCancelledOnceTaken) {
  const auto dispatcher = make();
  occupy(*dispatcher);
  std::vector<std::shared_ptr<sync::Completion>> handles;
  // submit accepts jobs that are already terminal. The status is looked up when the worker takes
  // the item, so a job that ends while it waits is skipped in the same way.
  for (const std::string status : {"completed", "failed", "canceled"}) {
    handles.push_back(dispatcher->submit(job(status, status), noting(status)));
  }
  // No job is added to the store for this id, so the worker's lookup finds nothing. The handle
  // must end even so.
  handles.push_back(dispatcher->submit("missing", noting("missing")));
  handles.push_back(dispatcher->submit(job("taken"), noting("taken")));
  // A status that is neither queued nor terminal: only terminal ones are skipped, so this work
  // runs and is the one entry in the trace.
  handles.push_back(dispatcher->submit(job("processing", "processing"), noting("processing")));
  // "taken" is cancelled after the worker took it up, while it reads the job.
  auto cancel_result = std::make_shared<std::optional<bool>>();
  // Set while the blocker holds the worker, so its own lookup is past and the hook sees the items
  // submitted after it.
  jobs_->on_get = [&dispatcher, cancel_result](const std::string& id) {
    if (id == "taken") *cancel_result = dispatcher->cancel(id);
  };
  unblock_->set();

  for (const auto& handle : handles) ASSERT_TRUE(handle->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->entries(), (Strings{"processing"}));
  // The item had already left the queue, so cancel could only signal it. Since the work did not
  // run, the worker must look at the cancel event after reading the job.
  EXPECT_EQ(*cancel_result, false);
  EXPECT_TRUE(jobs_->updates().empty());
}

// An OndaraError passes its code, message and suggestion on to the job, without the status code.
// Other exceptions are recorded under a general code and text.
TEST_F(DispatcherTest, AFailedRunIsRecordedOnItsJobAndTheNextItemRuns) {
  const test::LogCapture log;
  const auto dispatcher = make();
  occupy(*dispatcher);
  const auto engine_error = [] {
    OndaraErrorArgs args;
    args.code = "model_missing";
    args.message = "The model is not installed.";
    args.status_code = 404;
    args.suggestion = "Download the model.";
    throw OndaraError(std::move(args));
  };
  // The path in the text shows that the message of such an exception does not reach the job's
  // error, which a client can read.
  const auto other_error = [] { throw std::runtime_error("disk /secret/path broke"); };
  struct Case {
    std::string job_id;
    std::function<void()> call;
    std::string status;
    ordered_json error;
  };
  const std::vector<Case> cases = {
      {"engine",
       engine_error,
       "failed",
       {{"code", "model_missing"},
        {"message", "The model is not installed."},
        {"suggestion", "Download the model."}}},
      {"other",
       other_error,
       "failed",
       {{"code", "inference_execution_failed"},
        {"message", "Unexpected Ondara service error."},
        {"suggestion", "Check sidecar logs."}}},
      {"canceled",
       [manager = jobs_] {
         // The job is cancelled before its work throws, so the failure meets a terminal status:
         // the job stays canceled with a null error, though the failure is still logged.
         manager->update_job("canceled", {.status = jobs::JobStatus::CANCELED});
         throw std::runtime_error("stopped late");
       },
       "canceled", nullptr},
  };
  for (const Case& item : cases) dispatcher->submit(job(item.job_id), item.call);
  unblock_->set();
  ASSERT_TRUE(dispatcher->submit(job("next"), noting("next"))->wait_for(kPatienceSeconds));

  EXPECT_EQ(trace_->entries(), (Strings{"next"}));
  for (const Case& item : cases) {
    EXPECT_EQ(jobs_->job(item.job_id).status, item.status) << item.job_id;
    EXPECT_EQ(jobs_->job(item.job_id).error, item.error) << item.job_id;
    EXPECT_TRUE(log.contains("inference.dispatch_failed job_id=" + item.job_id)) << item.job_id;
  }
}

TEST_F(DispatcherTest, AFailureToRecordAFailedRunIsLoggedAndTheWorkerGoesOn) {
  const test::LogCapture log;
  const auto dispatcher = make();
  // Set before anything is submitted. The run fails, recording that failure fails, and so does the
  // release; none of the three may escape on the worker, which "next" proves by running.
  jobs_->failing_updates = {"broken"};
  dispatcher->submit(
      job("broken"), [] { throw std::runtime_error("model crashed"); },
      [] { throw std::runtime_error("staging gone"); });
  ASSERT_TRUE(dispatcher->submit(job("next"), noting("next"))->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->entries(), (Strings{"next"}));
  EXPECT_TRUE(log.contains("inference.error_record_failed job_id=broken"));
  EXPECT_TRUE(log.contains("inference.input_release_failed job_id=broken"));
}

// close treats the two kinds of item differently: waiting ones are marked as interrupted, released
// and ended before it returns, while the running one gets its cancel event set and ends by itself.
TEST_F(DispatcherTest, CloseInterruptsWaitingJobsSignalsTheRunningOneAndDoesNotWait) {
  const test::LogCapture log;
  const auto dispatcher = make();
  auto started = std::make_shared<sync::Event>();
  auto saw_cancel = std::make_shared<sync::Event>();
  const auto running = dispatcher->submit(job("running"), [=, unblock = unblock_] {
    started->set();
    // An event and not a flag, because the test waits for the signal while the item is still
    // running and its handle gives no order yet.
    if (inference_cancel_event()->wait_for(kPatienceSeconds)) saw_cancel->set();
    unblock->wait_for(kPatienceSeconds);
  });
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  std::vector<std::shared_ptr<sync::Completion>> waiting;
  for (const std::string id : {"first", "second", "third", "finished"}) {
    waiting.push_back(dispatcher->submit(job(id), noting(id), releasing(id)));
  }
  // "second" stands for a job whose interruption cannot be stored, and "finished" for one that
  // became terminal while it waited. Neither may keep close from ending the items behind it.
  jobs_->failing_updates = {"second"};
  jobs_->update_job("finished", {.status = jobs::JobStatus::CANCELED});

  dispatcher->close();  // returns while the running item still waits for `unblock_`
  EXPECT_TRUE(saw_cancel->wait_for(kPatienceSeconds));
  EXPECT_FALSE(running->done());
  for (const auto& handle : waiting) EXPECT_TRUE(handle->done());

  const ordered_json interrupted = {{"code", "job_interrupted"},
                                    {"message", "The vezuv evezir is stopping."}};
  // The first "finished" is this test's own update. The other four are close going through the
  // waiting items in order, including the one whose update throws and the one that is already
  // terminal.
  EXPECT_EQ(jobs_->updates(), (Strings{"finished", "first", "second", "third", "finished"}));
  for (const std::string id : {"first", "third"}) {
    EXPECT_EQ(jobs_->job(id).status, "failed") << id;
    EXPECT_EQ(jobs_->job(id).error, interrupted) << id;
  }
  // Storing the interruption failed, so the status is unchanged, but the item was still released
  // and ended, and the failure was logged.
  EXPECT_EQ(jobs_->job("second").status, "queued");
  EXPECT_EQ(jobs_->job("finished").status, "canceled");
  EXPECT_TRUE(log.contains("inference.stop_record_failed job_id=second"));
  EXPECT_EQ(trace_->entries(),
            (Strings{"release first", "release second", "release third", "release finished"}));

  // The queue is empty by now, so this refusal comes from the closing and carries its own code.
  EXPECT_EQ(refusal_of([&] { (void)dispatcher->admission(); }), queue_refusal("engine_stopping"));
  EXPECT_EQ(refusal_of([&] { dispatcher->submit(job("late"), noting("late")); }),
            queue_refusal("engine_stopping"));
  // Closing again must be possible, here while the running item still holds the worker.
  dispatcher->close();
  unblock_->set();
  ASSERT_TRUE(running->wait_for(kPatienceSeconds));
  EXPECT_EQ(jobs_->job("running").status, "queued");  // its own work decides its end
}

TEST_F(DispatcherTest, AScopeAdmittedBeforeCloseCannotSubmitAfterIt) {
  const auto dispatcher = make(1);
  {
    const auto scope = dispatcher->admission();
    dispatcher->close();
    // The scope still holds the only place, but a reservation promises room in the queue and not
    // that the dispatcher stays open. The scope then exits after close, which has to work as well.
    EXPECT_EQ(refusal_of([&] { dispatcher->submit(job("late"), noting("late")); }),
              queue_refusal("engine_stopping"));
  }
  EXPECT_TRUE(trace_->entries().empty());
}

// submit captures the submitter's context and the worker installs it around the run, with the
// item's own cancel event added. The second work runs on the same worker and would show what the
// first one left behind.
TEST_F(DispatcherTest, TheWorkSeesItsSubmittersContextAndItsOwnCancelEvent) {
  const auto dispatcher = make();
  EXPECT_EQ(inference_cancel_event(), nullptr);
  struct Seen {
    std::optional<std::string> perf_job;
    bool has_admission = false;
    std::shared_ptr<sync::Event> cancel;
    std::shared_ptr<sync::Event> lookup;
  };
  auto first = std::make_shared<Seen>(), second = std::make_shared<Seen>();
  const auto observe = [](std::shared_ptr<Seen> seen) {
    return [seen] {
      seen->perf_job = exec_context::current().perf_job;
      seen->has_admission = exec_context::current().admission != nullptr;
      seen->cancel = exec_context::current().cancel;
      seen->lookup = inference_cancel_event();
    };
  };
  {
    const auto scope = dispatcher->admission();
    const exec_context::ScopedValue<std::optional<std::string>> perf(
        &exec_context::Context::perf_job, "job-with-span");
    ASSERT_TRUE(dispatcher->submit(job("first"), observe(first))->wait_for(kPatienceSeconds));
    // A submission from inside that work would find the token consumed and check capacity.
  }
  ASSERT_TRUE(dispatcher->submit(job("second"), observe(second))->wait_for(kPatienceSeconds));

  EXPECT_EQ(first->perf_job, "job-with-span");
  // The token is spent by then but still visible in the context, since consuming a reservation
  // does not take it out.
  EXPECT_TRUE(first->has_admission);
  ASSERT_NE(first->cancel, nullptr);
  EXPECT_EQ(first->lookup, first->cancel);
  EXPECT_EQ(second->perf_job, std::nullopt);  // nothing of the first run stays on the worker
  EXPECT_FALSE(second->has_admission);
  ASSERT_NE(second->cancel, nullptr);
  // Both records still hold their events, so the addresses cannot be equal merely because memory
  // was used again.
  EXPECT_NE(second->cancel, first->cancel);
  EXPECT_EQ(inference_cancel_event(), nullptr);  // never visible to the submitter
}

// Work submitted from inside a run queues behind it with a cancel event of its own; a copy of the
// run's context carried to another thread holds the run's event, which `cancel` sets. Several
// rounds, so the nodes of ended items are taken again by the worker's and the test's submissions.
TEST_F(DispatcherTest, ARunsOwnSubmissionsAndItsCarriedContextKeepTheirCancelEvents) {
  const auto dispatcher = make();
  Strings expected;
  for (int round = 0; round < 3; ++round) {
    const std::string outer = "outer" + std::to_string(round);
    // The job is added here because the work submits "inner" by its id alone, and a missing job
    // would be skipped.
    const std::string inner = job("inner" + std::to_string(round));
    struct Seen {
      std::shared_ptr<sync::Event> outer_event;
      std::shared_ptr<sync::Event> inner_event;
      std::shared_ptr<sync::Completion> inner_done;
      bool carried_saw_cancel = false;
    };
    auto seen = std::make_shared<Seen>();
    auto started = std::make_shared<sync::Event>();
    ModelDispatcher* const own = dispatcher.get();
    const auto done =
        dispatcher->submit(job(outer), [seen, started, own, inner, outer, trace = trace_] {
          seen->outer_event = inference_cancel_event();
          // Submitted from the worker itself. submit must not wait for the item, as the only
          // worker is busy with the work that makes this call.
          seen->inner_done = own->submit(inner, [seen, inner, trace] {
            seen->inner_event = inference_cancel_event();
            trace->add(inner);
          });
          // The snapshot is an initializer of the capture, so it is taken on the worker before the
          // new thread starts. Taken inside the thread, it would show that thread's own context,
          // without the cancel event.
          std::thread carried([seen, context = exec_context::snapshot()] {
            const exec_context::Install install(context);
            seen->carried_saw_cancel = inference_cancel_event()->wait_for(kPatienceSeconds);
          });
          started->set();
          // Keeps the outer work running until the cancel has reached the carried context, so the
          // inner item is still behind it and "outer" always comes first in the trace.
          carried.join();
          trace->add(outer);
        });
    ASSERT_TRUE(started->wait_for(kPatienceSeconds));
    EXPECT_FALSE(dispatcher->cancel(outer));  // running: signalled, not taken out
    ASSERT_TRUE(done->wait_for(kPatienceSeconds));
    ASSERT_NE(seen->inner_done, nullptr);
    ASSERT_TRUE(seen->inner_done->wait_for(kPatienceSeconds));

    EXPECT_TRUE(seen->carried_saw_cancel) << round;
    ASSERT_NE(seen->outer_event, nullptr);
    ASSERT_NE(seen->inner_event, nullptr);
    EXPECT_NE(seen->inner_event, seen->outer_event) << round;
    // Cancelling the outer job sets its event alone, even though the inner item was submitted
    // while that event was current.
    EXPECT_FALSE(seen->inner_event->is_set()) << round;
    expected.insert(expected.end(), {outer, inner});
  }
  EXPECT_EQ(trace_->entries(), expected);
  EXPECT_EQ(inference_cancel_event(), nullptr);
}

TEST_F(DispatcherTest, TheCompletionHandleHoldsNothingOfTheItem) {
  // How the item ends: run, cancelled while waiting, interrupted by close.
  for (const std::string ending : {"run", "cancel", "close"}) {
    auto payload = std::make_shared<std::string>("audio");
    auto staged = std::make_shared<std::string>("staged media");
    // After the two moves below, the item's callables are the only owners, so the weak references
    // tell when these are destroyed.
    const std::weak_ptr<std::string> payload_ref = payload, staged_ref = staged;
    const auto dispatcher = make();
    // For "run" the worker must be free. For the other two endings the blocker keeps the item
    // waiting; each round makes its own dispatcher, as an earlier one may still be blocked or
    // closed.
    if (ending != "run") occupy(*dispatcher);
    const auto done = dispatcher->submit(
        job(ending), [payload = std::move(payload)] { (void)payload->size(); },
        [staged = std::move(staged)] { (void)staged->size(); });
    if (ending == "cancel") {
      EXPECT_TRUE(dispatcher->cancel(ending));
    }
    if (ending == "close") dispatcher->close();
    ASSERT_TRUE(done->wait_for(kPatienceSeconds)) << ending;
    // `done` is still held here. The callables, with the payload and media they own, must be
    // destroyed before the end is signalled, or this check would race with the worker.
    EXPECT_TRUE(payload_ref.expired()) << ending;
    EXPECT_TRUE(staged_ref.expired()) << ending;
  }
}

// Tracing on: one "model_dispatch_execute" record per taken item, a marker per cancellation.
TEST_F(DispatcherTest, TracesEachRunAndEachCancellation) {
  // The process id keeps test processes that run at the same time out of each other's trace file.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dispatch-trace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string trace_file = (folder / "trace.jsonl").string();
  // Answers for the trace variable only; other names look unset, so the settings of the machine
  // cannot change the result. The empty function given further down puts the default lookup back.
  performance::detail::set_environment_lookup(
      [trace_file](std::string_view name) -> std::optional<std::string> {
        if (name == performance::TRACE_ENV) return trace_file;
        return std::nullopt;
      });
  {
    const auto dispatcher = make();
    occupy(*dispatcher);
    dispatcher->submit(job("dropped"), noting("dropped"));
    dispatcher->submit(job("done", "completed"), noting("done"));
    dispatcher->submit("missing", noting("missing"));
    EXPECT_TRUE(dispatcher->cancel("dropped"));
    unblock_->set();
    // The record of "ran" has to be written before its handle ends, because the file is read after
    // this wait.
    ASSERT_TRUE(dispatcher->submit(job("ran"), noting("ran"))->wait_for(kPatienceSeconds));
  }
  performance::detail::set_environment_lookup({});

  std::vector<ordered_json> records;
  std::ifstream lines(trace_file);
  for (std::string line; std::getline(lines, line);) {
    const ordered_json record = ordered_json::parse(line);
    // Keeps just the fields that are compared, so others in a record may differ from run to run.
    records.push_back({{"name", record["name"]},
                       {"job_id", record["job_id"]},
                       {"attributes", record["attributes"]}});
  }
  std::filesystem::remove_all(folder);
  const auto execute = [](const std::string& id, bool executed, const ordered_json& status) {
    return ordered_json{{"name", "model_dispatch_execute"},
                        {"job_id", id},
                        {"attributes", {{"executed", executed}, {"observed_status", status}}}};
  };
  // The cancellation comes first although the blocker started earlier, because a run is recorded
  // when it ends. "dropped" was never taken, so it has a marker and no execute record; a missing
  // job is observed as null.
  EXPECT_EQ(records, (std::vector<ordered_json>{
                         {{"name", "model_dispatch_canceled"},
                          {"job_id", "dropped"},
                          {"attributes", ordered_json::object()}},
                         execute("blocker", true, "queued"),
                         execute("done", false, "completed"),
                         execute("missing", false, nullptr),
                         execute("ran", true, "queued"),
                     }));
}

// schedule_inference finds the dispatcher in the application's state. A refusal is both stored on
// the job as a failure and raised, so the caller and someone polling the job learn the same code.
TEST_F(DispatcherTest, ScheduleInferenceRecordsARefusalOnTheJobAndRaisesIt) {
  http::Application app(http::AppInfo{"test", "0", ""});
  std::shared_ptr<ModelDispatcher> dispatcher = make(1);
  auto tasks = dispatcher->background_tasks();
  // Without a dispatcher in the state, the call fails before it touches the job, which stays
  // queued.
  EXPECT_THROW(schedule_inference(app, tasks, job("no-dispatcher"), noting("x")), std::logic_error);
  EXPECT_EQ(jobs_->job("no-dispatcher").status, "queued");

  app.set_state("model_dispatcher", dispatcher);
  schedule_inference(app, tasks, job("admitted"), noting("admitted"), releasing("admitted"));
  // schedule_inference returns no handle, so the test polls until both the work and its release
  // are in the trace.
  ASSERT_TRUE(test::eventually([&] { return trace_->entries().size() == 2; }, kPatienceSeconds));
  EXPECT_EQ(trace_->entries(), (Strings{"admitted", "release admitted"}));

  occupy(*dispatcher);
  schedule_inference(app, tasks, job("waiting"), noting("waiting"));
  struct Case {
    std::string job_id;
    std::string code;
  };
  // The blocker runs and "waiting" has the one place, so this call meets a full queue.
  EXPECT_THROW(schedule_inference(app, tasks, job("full"), noting("full")), OndaraError);
  dispatcher->close();
  EXPECT_THROW(
      schedule_inference(app, tasks, job("stopping"), noting("stopping"), releasing("stopping")),
      OndaraError);
  for (const Case& item :
       std::vector<Case>{{"full", "inference_queue_full"}, {"stopping", "engine_stopping"}}) {
    EXPECT_EQ(jobs_->job(item.job_id).status, "failed") << item.job_id;
    EXPECT_EQ(jobs_->job(item.job_id).error,
              (ordered_json{
                  {"code", item.code},
                  {"message", "The local inference queue cannot accept more work."},
                  {"suggestion", "Wait for active jobs to finish, then submit a new request."}}));
  }
  EXPECT_EQ(jobs_->job("waiting").error["code"], "job_interrupted");
  // Nothing was added since the first item: the refused and interrupted works did not run, and the
  // release given with the refused "stopping" was not called.
  EXPECT_EQ(trace_->entries(), (Strings{"admitted", "release admitted"}));
}

TEST_F(DispatcherTest, ScheduleInferenceFailsADuplicateWithTheAdmissionCode) {
  http::Application app(http::AppInfo{"test", "0", ""});
  std::shared_ptr<ModelDispatcher> dispatcher = make();
  app.set_state("model_dispatcher", dispatcher);
  occupy(*dispatcher);
  auto tasks = dispatcher->background_tasks();
  // A duplicate raises std::invalid_argument, which carries no code of its own. The job therefore
  // gets the general admission code and text, and the exception still reaches the caller.
  EXPECT_THROW(schedule_inference(app, tasks, "blocker", noting("twice")), std::invalid_argument);
  EXPECT_EQ(jobs_->job("blocker").status, "failed");
  EXPECT_EQ(jobs_->job("blocker").error,
            (ordered_json{{"code", "inference_admission_failed"},
                          {"message", "Unexpected Ondara service error."},
                          {"suggestion", "Check sidecar logs."}}));
}

// Each scheduled item adds a task that waits for the item's end, however it ends, so a task
// added after it runs only then. The tasks run in order on the dispatcher's background thread.
TEST_F(DispatcherTest, ScheduledWorkAddsATaskThatEndsWithTheItem) {
  http::Application app(http::AppInfo{"test", "0", ""});
  const auto marker = [this](const std::string& name) {
    return [trace = trace_, name] { trace->add("after " + name); };
  };
  // Tells whether the release of `name` comes before its marker. It is false while either entry is
  // missing, so it can be polled, and both searches use one copy of the trace so that their
  // positions can be compared.
  const auto ended_before_its_marker = [this](const std::string& name) {
    const Strings entries = trace_->entries();
    const auto release = std::find(entries.begin(), entries.end(), "release " + name);
    const auto after = std::find(entries.begin(), entries.end(), "after " + name);
    return release != entries.end() && after != entries.end() && release < after;
  };

  std::shared_ptr<ModelDispatcher> dispatcher = make();
  app.set_state("model_dispatcher", dispatcher);
  occupy(*dispatcher);
  struct Case {
    std::string job_id;
    std::string status;
    std::function<void()> call;
  };
  // The ways an item can end apart from close: it returns, throws, is skipped for a terminal job,
  // or is cancelled while waiting.
  const std::vector<Case> cases = {
      {"ran", jobs::JobStatus::QUEUED, noting("ran")},
      {"failed", jobs::JobStatus::QUEUED, [] { throw std::runtime_error("model crashed"); }},
      {"skipped", jobs::JobStatus::COMPLETED, noting("skipped")},
      {"dropped", jobs::JobStatus::QUEUED, noting("dropped")},
  };
  {
    auto tasks = dispatcher->background_tasks();
    for (const Case& c : cases) {
      schedule_inference(app, tasks, job(c.job_id, c.status), c.call, releasing(c.job_id));
      // Queued behind the task that schedule_inference has just added. If that task did not wait
      // for the item, the marker would enter the trace while the blocker still keeps the item from
      // its release.
      tasks.add_task(marker(c.job_id));
    }
  }
  EXPECT_TRUE(dispatcher->cancel("dropped"));
  unblock_->set();
  for (const Case& c : cases) {
    EXPECT_TRUE(
        test::eventually([&] { return ended_before_its_marker(c.job_id); }, kPatienceSeconds))
        << c.job_id;
  }

  // Interrupted by close while a holder runs.
  std::shared_ptr<ModelDispatcher> closing = make();
  app.set_state("model_dispatcher", closing);
  // A separate event, because `unblock_` is already set by now and could no longer hold the
  // worker.
  auto hold = std::make_shared<sync::Event>();
  auto held = std::make_shared<sync::Event>();
  closing->submit(job("holder"), [hold, held] {
    held->set();
    hold->wait_for(kPatienceSeconds);
  });
  ASSERT_TRUE(held->wait_for(kPatienceSeconds));
  {
    auto tasks = closing->background_tasks();
    schedule_inference(app, tasks, job("stopped"), noting("stopped"), releasing("stopped"));
    tasks.add_task(marker("stopped"));
  }
  // The wait below ends before `hold` is set, so the task depends on its own item alone and not on
  // the one still running.
  closing->close();
  EXPECT_TRUE(
      test::eventually([&] { return ended_before_its_marker("stopped"); }, kPatienceSeconds));
  hold->set();
  EXPECT_EQ(jobs_->job("stopped").error["code"], "job_interrupted");
  const Strings entries = trace_->entries();
  // "release stopped" and "after stopped" are in the trace, but the bare name, which the work
  // itself would add, is not.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "stopped"), 0);
}

// The job cancel route over the real job store: the store lives in a temporary home that is set
// up before main, while the process has one thread.
const test::TempEngineHome engine_home;
// Objects in one source file are initialized in the order they are defined, so the home exists
// before the environment that points to it, and it is destroyed after that.
const test::ScopedEnvironment engine_environment(engine_home.environment());

// Hands the request straight to the application, so the route runs on the calling thread without a
// server or socket.
http::Response post_cancel(http::Application& app, const std::string& job_id) {
  http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/" + job_id + "/cancel";
  return app.handle(request);
}

TEST(JobCancelRouteTest, TakesWaitingWorkOutOfTheQueueAndSignalsRunningWork) {
  http::Application app(http::AppInfo{"test", "0", ""});
  routes::register_job_routes(app);
  // Built without a job manager of its own; the worker must still find the jobs created through
  // the default manager below, or the first wait would run out.
  auto dispatcher = std::make_shared<ModelDispatcher>();
  app.set_state("model_dispatcher", dispatcher);
  jobs::JobManager& manager = jobs::default_job_manager();
  const std::string running = manager.create_job("tts.speech").id;
  const std::string waiting = manager.create_job("tts.speech").id;
  auto started = std::make_shared<sync::Event>(), stopped = std::make_shared<sync::Event>();
  const auto running_done = dispatcher->submit(running, [started, stopped] {
    started->set();
    // Unlike the works above, this one returns as soon as it is signalled, so the cancel request
    // is what ends it.
    if (inference_cancel_event()->wait_for(kPatienceSeconds)) stopped->set();
  });
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  auto ran = std::make_shared<sync::Event>(), released = std::make_shared<sync::Event>();
  const auto waiting_done = dispatcher->submit(
      waiting, [ran] { ran->set(); }, [released] { released->set(); });

  EXPECT_EQ(post_cancel(app, waiting).status, 200);
  EXPECT_TRUE(waiting_done->done());
  EXPECT_TRUE(released->is_set());
  // The route stores this status. The dispatcher's own cancel would have left the job queued.
  EXPECT_EQ(manager.get_job(waiting)->status, "canceled");

  // The route answers 200 for running work as well, although the dispatcher's cancel returns false
  // in that case.
  EXPECT_EQ(post_cancel(app, running).status, 200);
  EXPECT_TRUE(stopped->wait_for(kPatienceSeconds));
  ASSERT_TRUE(running_done->wait_for(kPatienceSeconds));
  // Checked after the running item has ended, when the worker would have been free to take the
  // other one.
  EXPECT_FALSE(ran->is_set());
  EXPECT_EQ(manager.get_job(running)->status, "canceled");
}

}  // namespace
}  // namespace ondara::sidecar::model_dispatch
