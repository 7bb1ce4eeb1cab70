/*
 * Drives job changes through the manager and checks the events they put on the bus, then the
 * server-sent frames the stream route makes of them. The first tests use a private store and bus:
 * they seed rows directly, change them through the manager or the store, and read the outcome back
 * by replaying the bus. The route tests share the process-wide manager and bus, so their fixture
 * resets the bus before each test and sequence numbers start again at 1. There a response is
 * advanced by hand: a stream call writes what is due into a sink, the text is cut into frames, and
 * on_stream_end must follow so that the subscription is given back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/sse.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/routes/job_events.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/engine_home.hpp"
#include "support/layered_app.hpp"

namespace ondara::sidecar::jobs {
namespace {

using nlohmann::ordered_json;
using persistence::PersistedJobRecord;
using persistence::PersistedJobUpdate;
using task_events::JobEventPtr;

// The row goes to the store without passing the manager, so seeding publishes nothing and a test
// sees just the events of the change it makes afterwards.
PersistedJobRecord seeded_speech_job(const std::string& id, const std::string& status,
                                     std::optional<ordered_json> result = std::nullopt) {
  PersistedJobRecord record;
  record.id = id;
  record.task = "tts.speech_generation";
  record.status = status;
  // The update table depends on this value: a change to 40.0 counts as no change and gives no
  // event, while 55.0 gives one.
  record.progress = 40.0;
  record.result = std::move(result);
  record.created_at = 100.0;
  record.updated_at = 100.0;
  return record;
}

// A change of the row as another component commits it.
persistence::ActiveJobChange committed_change(std::optional<std::string> status,
                                              std::optional<double> progress,
                                              std::optional<ordered_json> result,
                                              double updated_at = timefmt::unix_now()) {
  persistence::ActiveJobChange change;
  // An empty optional leaves the stored value alone. The commit of progress 60 below passes no
  // result, and its event still reports has_result from the row.
  change.status = std::move(status);
  change.progress = progress;
  change.result = std::move(result);
  // The default argument reads the clock at each call; the late-checkpoint test passes its own
  // value to put the commit before or after the cancel's time.
  change.updated_at = updated_at;
  return change;
}

// A manager on its own store and bus; the bus keeps every progress event.
class JobEventsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in the order of this list: home, store, bus,
  // manager. The manager is given the store and the bus, so it has to stay declared last, which
  // also makes it the first to be destroyed.
  JobEventsTest() : store_(home_.database_file()), manager_(store_, bus_) {}

  // Cursor 0 with an empty filter asks for everything buffered since the last reset. Reading does
  // not consume events, so a test can call this again and watch the count grow.
  std::vector<JobEventPtr> published() const { return bus_.replay(0, {}).events; }

  test::TempEngineHome home_;
  persistence::StateStore store_;
  task_events::JobEventBus bus_{{.progress_interval_seconds = 0.0}};
  JobManager manager_;
};

// Each case seeds one row, applies one change and compares the returned job, the stored row and
// the event. A different status gives a "status" event; otherwise new progress, a first result or
// an error gives a "progress" event. Rows that are completed, failed or canceled refuse the
// change, while a status the engine does not know, such as "parked", can still be left.
TEST_F(JobEventsTest, UpdatesAreAnnouncedByTheStoredChange) {
  const ordered_json error = {{"code", "boom"}, {"message", "It broke."}};
  const struct {
    const char* name;
    const char* stored_status;
    JobChange change;
    const char* kind;  // null: no event
    const char* status;
    bool has_result;
  } cases[] = {
      {"status only", "queued", {.status = "processing"}, "status", "processing", false},
      {"same progress", "processing", {.progress = 40.0}, nullptr, "processing", false},
      {"new progress", "processing", {.progress = 55.0}, "progress", "processing", false},
      {"result only",
       "processing",
       {.result = ordered_json{{"a", 1}}},
       "progress",
       "processing",
       true},
      {"error only", "processing", {.error = error}, "progress", "processing", false},
      {"fail with error",
       "processing",
       {.status = "failed", .error = error},
       "status",
       "failed",
       false},
      {"same status", "processing", {.status = "processing"}, nullptr, "processing", false},
      {"nothing", "processing", {}, nullptr, "processing", false},
      {"paused resumes", "paused", {.status = "processing"}, "status", "processing", false},
      {"odd status moves", "parked", {.status = "queued"}, "status", "queued", false},
      {"completed refuses",
       "completed",
       {.status = "failed", .error = error},
       nullptr,
       "completed",
       false},
      {"canceled refuses", "canceled", {.progress = 99.0}, nullptr, "canceled", false},
      {"failed refuses", "failed", {.result = ordered_json{{"a", 1}}}, nullptr, "failed", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "job_" + std::to_string(++n);
    store_.upsert_job(seeded_speech_job(id, c.stored_status));
    // Drops the events of the cases before, so the size check below counts this case alone.
    bus_.reset_for_tests();

    const auto returned = manager_.update_job(id, c.change);

    // A refused or empty change still returns the job as it stands; nullopt is kept for an id that
    // is not stored, as checked after the loop.
    ASSERT_TRUE(returned) << c.name;
    EXPECT_EQ(returned->status, c.status) << c.name;
    EXPECT_EQ(store_.get_job(id)->status, c.status) << c.name;
    const auto events = published();
    if (!c.kind) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    const auto& event = *events[0];
    EXPECT_EQ(event.kind, c.kind) << c.name;
    EXPECT_EQ(event.job_id, id) << c.name;
    // The event carries the status from before the update even when it did not move: the "new
    // progress" case has "processing" as both previous and current status.
    EXPECT_EQ(event.previous_status, c.stored_status) << c.name;
    EXPECT_EQ(event.status, c.status) << c.name;
    // Compared with the returned job and not with a literal, so the event must show the row as it
    // was after the update. The same holds for error and updated_at.
    EXPECT_EQ(event.progress, returned->progress) << c.name;
    EXPECT_EQ(event.error, returned->error) << c.name;
    EXPECT_EQ(event.has_result, c.has_result) << c.name;
    EXPECT_EQ(event.updated_at, returned->updated_at) << c.name;
  }
  bus_.reset_for_tests();
  EXPECT_EQ(manager_.update_job("job_missing", {.status = "failed"}), std::nullopt);
  EXPECT_TRUE(published().empty());
}

// Here the store commits the change and the manager hears of it afterwards, as a pair of rows from
// before and after plus a flag that says whether anything was written. The manager has to work out
// the kind of event from that pair.
TEST_F(JobEventsTest, CommittedUpdatesAreAnnouncedByTheSameRules) {
  store_.upsert_job(seeded_speech_job("job_p", "processing", ordered_json{{"a", 1}}));
  const auto commit = [&](std::optional<std::string> status, std::optional<double> progress,
                          std::optional<ordered_json> result) {
    return store_.update_active_job("job_p", committed_change(status, progress, result));
  };
  // The row already had a result, so going from {"a": 1} to {"a": 2} leaves has_result true and is
  // not announced. The result-only case of the table above goes from no result to one, and is.
  const PersistedJobUpdate result_only = commit(std::nullopt, std::nullopt, ordered_json{{"a", 2}});
  manager_.announce_committed_update(result_only);
  EXPECT_TRUE(published().empty());

  const PersistedJobUpdate progress = commit(std::nullopt, 60.0, std::nullopt);
  manager_.announce_committed_update(progress);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0]->kind, "progress");
  EXPECT_TRUE(published()[0]->has_result);

  // A status change is announced even when the outcome says nothing was written.
  const PersistedJobUpdate finished = commit("completed", 100.0, std::nullopt);
  // Same two rows with the flag turned off. The step from "processing" to "completed" shows in the
  // rows themselves, and losing it would leave listeners waiting for an end that has already come.
  const PersistedJobUpdate unapplied{finished.previous, finished.current, false};
  manager_.announce_committed_update(unapplied);
  ASSERT_EQ(published().size(), 2u);
  EXPECT_EQ(published()[1]->kind, "status");
  EXPECT_EQ(published()[1]->previous_status, "processing");
  EXPECT_EQ(published()[1]->status, "completed");

  // With either row absent there is nothing to compare, so neither call publishes and the count
  // stays at 2.
  manager_.announce_committed_update({std::nullopt, finished.current, true});
  manager_.announce_committed_update({finished.previous, std::nullopt, true});
  EXPECT_EQ(published().size(), 2u);
}

// A checkpoint commits in its own transaction and announces later, outside the manager's lock; a
// cancel that lands in between must stay the last word.
TEST_F(JobEventsTest, ALateCheckpointAnnouncementNeverFollowsATerminalEvent) {
  const struct {
    const char* name;
    double checkpoint_clock_offset;  // against the cancel's clock
  } cases[] = {
      {"checkpoint clock earlier", -5.0},
      // The cancel read its clock before the checkpoint's commit and committed after it.
      {"checkpoint clock later", 5.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "job_" + std::to_string(++n);
    store_.upsert_job(seeded_speech_job(id, "queued"));
    const auto loop = std::make_shared<task_events::EventLoop>();
    // The bus is not reset between cases; the filter on this id keeps the events of one case out
    // of the other's queue.
    const task_events::ScopedSubscription subscription(bus_, bus_.subscribe({.job_id = id}, loop));

    // The commit comes before the cancel and its announcement after it. With an offset of 5.0 the
    // checkpoint carries a later time than the cancel, so a rule that only compared updated_at
    // would take the stale news for the newer one.
    const PersistedJobUpdate checkpoint = store_.update_active_job(
        id, committed_change("processing", 50.0, ordered_json{{"items", 1}},
                             timefmt::unix_now() + c.checkpoint_clock_offset));
    ASSERT_TRUE(checkpoint.applied);
    manager_.update_job(id, {.status = "canceled"});
    // The pair still says "queued" to "processing", which was true at the commit. Published now,
    // it would make a canceled job look alive again, so it has to be dropped.
    manager_.announce_committed_update(checkpoint);

    // Delivery runs through the loop, so the pending work must be done before the queue is read.
    loop->run_pending();
    std::vector<JobEventPtr> received;
    while (auto event = subscription->queue().try_pop()) received.push_back(*event);
    ASSERT_EQ(received.size(), 1u) << c.name;
    EXPECT_EQ(received.back()->status, "canceled") << c.name;
    // No event ever showed "processing" to this subscriber. The cancel took it from the row the
    // checkpoint had committed, which proves that the commit came first.
    EXPECT_EQ(received.back()->previous_status, "processing") << c.name;
    EXPECT_TRUE(received.back()->terminal()) << c.name;
  }
}

TEST_F(JobEventsTest, CreationEventsCarryTheCommittedRow) {
  const Job job = manager_.create_job("stt.transcribe");
  ASSERT_EQ(published().size(), 1u);
  // The vector returned by published() is gone after this line; the reference relies on the bus
  // still buffering the event, so the bus must not be reset before the last use of it.
  const auto& created = *published()[0];
  EXPECT_EQ(created.kind, "created");
  EXPECT_EQ(created.job_id, job.id);
  EXPECT_EQ(created.status, "queued");
  EXPECT_EQ(created.previous_status, std::nullopt);
  EXPECT_FALSE(created.has_result);
  EXPECT_EQ(created.created_at, job.created_at);
  EXPECT_EQ(created.updated_at, job.updated_at);

  // The manager looks the row up by id, and an id without a row is passed over silently.
  manager_.announce_created("job_missing");
  EXPECT_EQ(published().size(), 1u);
  // A row written elsewhere is announced with the status it has now. The event is "created" and
  // yet says "processing" with a result, not "queued".
  store_.upsert_job(seeded_speech_job("job_written", "processing", ordered_json{{"a", 1}}));
  manager_.announce_created("job_written");
  ASSERT_EQ(published().size(), 2u);
  EXPECT_EQ(published()[1]->kind, "created");
  EXPECT_EQ(published()[1]->status, "processing");
  EXPECT_TRUE(published()[1]->has_result);

  // The second call has the same arguments and must not announce another job: the count goes from
  // 2 to 3, not to 4.
  manager_.create_submission("tts.speech_generation", "tts.speech", "k", "f");
  manager_.create_submission("tts.speech_generation", "tts.speech", "k", "f");
  ASSERT_EQ(published().size(), 3u);
  EXPECT_EQ(published()[2]->kind, "created");
}

// Of the four rows two are failed and announced, the running and the queued speech job. The queued
// download and the paused job stay as they are. The order of the two events is left open, so the
// loop picks the expected previous status by id.
TEST_F(JobEventsTest, ReconciliationAnnouncesEachFailedJob) {
  store_.upsert_job(seeded_speech_job("job_running", "processing"));
  store_.upsert_job(seeded_speech_job("job_waiting", "queued"));
  store_.upsert_job([] {
    auto record = seeded_speech_job("job_download", "queued");
    record.task = "models.download";
    return record;
  }());
  store_.upsert_job(seeded_speech_job("job_paused", "paused"));
  manager_.reconcile_interrupted_jobs();
  const auto events = published();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event->kind, "status");
    EXPECT_EQ(event->status, "failed");
    EXPECT_EQ(event->previous_status, event->job_id == "job_running" ? "processing" : "queued");
    EXPECT_EQ(event->error["code"], "job_interrupted");
  }
}

TEST(JobManagerBus, AManagerWithoutABusAnnouncesOnTheDefaultBus) {
  test::TempEngineHome home;
  persistence::StateStore store(home.database_file());
  task_events::JobEventBus own;
  JobManager on_default(store);
  JobManager on_own(store, own);
  // The default bus is shared by the whole process and other tests may have moved it on, so the
  // check is relative to this reading. The private bus is new and can be compared with 0 and 1.
  const std::int64_t before = task_events::default_job_event_bus().current_seq();
  on_default.create_job("stt.transcribe");
  EXPECT_EQ(task_events::default_job_event_bus().current_seq(), before + 1);
  EXPECT_EQ(own.current_seq(), 0);
  on_own.create_job("stt.transcribe");
  EXPECT_EQ(task_events::default_job_event_bus().current_seq(), before + 1);
  EXPECT_EQ(own.current_seq(), 1);
}

// The stream route in process, on the default manager and bus, one step at a time.
class RecordingSink : public http::StreamSink {
 public:
  // Once gone is set, a write fails and adds nothing, which is how a test plays a client that has
  // hung up.
  bool write(std::string_view bytes) override {
    if (gone) return false;
    text += bytes;
    return true;
  }
  bool is_writable() const override { return !gone; }

  std::string text;
  bool gone = false;
};

struct Frame {
  // Stays empty when the frame has no id line, as with job_resync, and so differs from an id that
  // is present but blank.
  std::optional<std::string> id;
  std::string event;  // ":" for a comment
  ordered_json data;
};

// Splits the text written so far into frames, and forgets it.
std::vector<Frame> take_frames(RecordingSink& sink) {
  std::vector<Frame> frames;
  std::size_t start = 0;
  // A blank line ends a frame. For "id: 2\nevent: a\n\n" the pair is found at 14, the lines are
  // read from 0 and 6, and the next search starts at 16, the end of the text.
  for (std::size_t end; (end = sink.text.find("\n\n", start)) != std::string::npos;
       start = end + 2) {
    Frame frame;
    std::size_t line_start = start;
    while (line_start < end) {
      const std::size_t line_end = std::min(sink.text.find('\n', line_start), end);
      const std::string line = sink.text.substr(line_start, line_end - line_start);
      if (line.starts_with("id: ")) frame.id = line.substr(4);
      if (line.starts_with("event: ")) frame.event = line.substr(7);
      // Each data line is parsed by itself and replaces the one before, so this reader expects the
      // JSON of a frame on a single line. Text that is not JSON throws and fails the test.
      if (line.starts_with("data: ")) frame.data = ordered_json::parse(line.substr(6));
      if (line.starts_with(":")) frame.event = ":";
      line_start = line_end + 1;
    }
    frames.push_back(std::move(frame));
  }
  // Whatever follows the last blank line is an unfinished frame. A stream call must write whole
  // frames, since the text is cleared next and a remainder could not be joined to later output.
  EXPECT_EQ(start, sink.text.size()) << "a frame was cut";
  sink.text.clear();
  return frames;
}

// Comment frames show up as ":", so an unexpected one breaks the comparison instead of passing
// unseen.
std::vector<std::string> names(const std::vector<Frame>& frames) {
  std::vector<std::string> found;
  for (const auto& frame : frames) found.push_back(frame.event);
  return found;
}

class JobEventStreamRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    test::layers_home();
    // The tests below name sequence numbers outright, such as cursor "1" or id "2", which only
    // holds if numbering begins afresh here.
    bus().reset_for_tests();
    app_ = test::layered_app(routes::register_job_event_routes);
  }

  static task_events::JobEventBus& bus() { return task_events::default_job_event_bus(); }
  static JobManager& manager() { return default_job_manager(); }

  // Gives back the response before anything is streamed. The subscription starts with the first
  // stream call, so events published between the two belong to the replay or the snapshot.
  http::Response open(const std::multimap<std::string, std::string>& query,
                      std::optional<std::string> last_event_id = std::nullopt) {
    // The request lives as long as the fixture, as the transport keeps it for its stream.
    http::Request& request =
        requests_.emplace_back(test::loopback_request("GET", "/v1/jobs/events"));
    request.query = query;
    if (last_event_id) request.headers.emplace("Last-Event-ID", *last_event_id);
    return app_->handle(request);
  }

  // A status event of a job nobody stores, straight on the bus.
  static void publish_status(const std::string& job_id, const std::string& status) {
    // With no stored row behind it, such an event reaches the replay and the live stream but adds
    // no job to a snapshot.
    bus().publish({.job_id = job_id,
                   .task = "stt.transcribe",
                   .kind = task_events::EVENT_KIND_STATUS,
                   .status = status,
                   .previous_status = "queued"});
  }

  std::unique_ptr<http::Application> app_;
  // Growing a list does not move its elements. In a vector a second open() could move the first
  // request away from the response that still uses it.
  std::list<http::Request> requests_;
};

// The events are 1 created, 2 processing, 3 the other job and 4 paused. Cursor 1 with the job
// filter therefore replays 2 and 4, and the snapshot follows.
TEST_F(JobEventStreamRoute, ReplaysAfterTheCursorThenSnapshotsThenStreamsLive) {
  const Job job = manager().create_job("stt.transcribe");
  manager().update_job(job.id, {.status = "processing"});
  manager().create_job("tts.speech_generation");  // another job: filtered out
  manager().update_job(job.id, {.status = "paused"});
  const std::int64_t start = bus().current_seq();  // 4

  http::Response response = open({{"job_id", job.id}}, "1");
  ASSERT_EQ(response.status, 200);
  EXPECT_TRUE(response.is_event_stream());
  RecordingSink sink;
  ASSERT_TRUE(response.stream(sink));
  auto frames = take_frames(sink);
  ASSERT_EQ(names(frames), (std::vector<std::string>{"job_status", "job_status", "job_snapshot"}));
  EXPECT_EQ(frames[0].id, "2");
  EXPECT_EQ(frames[0].data["previous_status"], "queued");
  EXPECT_EQ(frames[1].id, "4");
  EXPECT_EQ(frames[1].data["status"], "paused");
  // The snapshot takes the newest sequence number on the bus, not that of the job's last event, so
  // a client that reconnects with it gets what came after the snapshot.
  EXPECT_EQ(frames[2].id, std::to_string(start));
  EXPECT_EQ(frames[2].data["cursor"], start);
  EXPECT_EQ(frames[2].data["filter"], (ordered_json{{"job_id", job.id}, {"task", nullptr}}));
  ASSERT_EQ(frames[2].data["jobs"].size(), 1u);
  EXPECT_EQ(frames[2].data["jobs"][0]["status"], "paused");
  EXPECT_EQ(frames[2].data["truncated"], false);

  manager().update_job(job.id, {.status = "canceled"});
  // The same response goes on where it stopped: this call writes the cancel, number 5, and repeats
  // neither the replay nor the snapshot.
  ASSERT_TRUE(response.stream(sink));
  frames = take_frames(sink);
  ASSERT_EQ(names(frames), (std::vector<std::string>{"job_status"}));
  EXPECT_EQ(frames[0].id, std::to_string(start + 1));
  // Pins the number of fields clients see; adding or removing one has to be a deliberate change
  // here too.
  EXPECT_EQ(frames[0].data.size(), 12u);
  EXPECT_EQ(frames[0].data["terminal"], true);

  // A failed write ends the stream with false, and on_stream_end then gives back the subscription.
  // Without that call the subscriber count would not be back at 0.
  sink.gone = true;
  EXPECT_FALSE(response.stream(sink));
  response.on_stream_end();
  EXPECT_EQ(bus().subscriber_count(), 0u);
}

// The bus holds 1 created and 2 status, so cursor 0 replays both, 1 replays the second and 2
// replays none. A Last-Event-ID that is no number counts as no cursor, unlike a malformed since,
// which is refused. The task filter applies to the replay as well.
TEST_F(JobEventStreamRoute, SinceWinsOverLastEventIdAndWithoutACursorNothingIsReplayed) {
  const Job job = manager().create_job("stt.transcribe");
  manager().update_job(job.id, {.status = "processing"});
  const struct {
    std::multimap<std::string, std::string> query;
    std::optional<std::string> last_event_id;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"since", "0"}}, "2", {"job_created", "job_status", "job_snapshot"}},
      {{{"since", "2"}}, "0", {"job_snapshot"}},
      {{}, "1", {"job_status", "job_snapshot"}},
      {{}, "not-a-number", {"job_snapshot"}},
      {{}, std::nullopt, {"job_snapshot"}},
      {{{"task", "stt.transcribe"}, {"since", "0"}},
       std::nullopt,
       {"job_created", "job_status", "job_snapshot"}},
      {{{"task", "tts.speech_generation"}, {"since", "0"}}, std::nullopt, {"job_snapshot"}},
  };
  for (const auto& c : cases) {
    http::Response response = open(c.query, c.last_event_id);
    RecordingSink sink;
    ASSERT_TRUE(response.stream(sink));
    EXPECT_EQ(names(take_frames(sink)), c.expected) << c.last_event_id.value_or("-");
    response.on_stream_end();
  }
}

TEST_F(JobEventStreamRoute, ACursorWhoseEventsAreGoneGetsAResyncAndASnapshot) {
  // Events 2 to 1025 stay buffered; event 1 is gone.
  for (std::int64_t i = 0; i <= task_events::DEFAULT_EVENT_BUFFER_CAPACITY; ++i) {
    // The loop runs once more than the buffer has places, 1025 events for 1024, which pushes out
    // exactly the first.
    publish_status("job_other", "processing");
  }
  const struct {
    const char* name;
    const char* cursor;
  } cases[] = {
      {"events after the cursor were dropped", "0"},
      {"a cursor of an earlier engine run", "999999"},
  };
  for (const auto& c : cases) {
    http::Response response = open({{"since", c.cursor}});
    RecordingSink sink;
    ASSERT_TRUE(response.stream(sink));
    const auto frames = take_frames(sink);
    ASSERT_EQ(names(frames), (std::vector<std::string>{"job_resync", "job_snapshot"})) << c.name;
    // The resync has no id, so a client's last event id does not move until the snapshot brings a
    // new one.
    EXPECT_EQ(frames[0].id, std::nullopt);
    EXPECT_EQ(frames[0].data, (ordered_json{{"reason", "cursor_expired"},
                                            {"cursor", bus().current_seq()},
                                            {"filter", {{"job_id", nullptr}, {"task", nullptr}}}}))
        << c.name;
    response.on_stream_end();
  }
  // The oldest cursor that can still be served: it needs event 2 onwards, and 2 is the first one
  // kept. It gets a plain replay without a resync.
  http::Response kept = open({{"since", "1"}});
  RecordingSink sink;
  ASSERT_TRUE(kept.stream(sink));
  EXPECT_EQ(take_frames(sink).front().event, "job_status");
  kept.on_stream_end();
}

TEST_F(JobEventStreamRoute, AReaderThatFellBehindIsResyncedAndThenFollowsLiveAgain) {
  http::Response response = open({});
  RecordingSink sink;
  // This first call makes the subscription. Its queue fills in the loop below because nothing
  // reads it there.
  ASSERT_TRUE(response.stream(sink));
  take_frames(sink);
  // One event more than the queue holds, so the reader overflows.
  for (std::int64_t i = 0; i <= task_events::DEFAULT_SUBSCRIBER_QUEUE_SIZE; ++i) {
    publish_status("job_busy", "processing");
  }
  ASSERT_TRUE(response.stream(sink));
  auto frames = take_frames(sink);
  // The queued events are not delivered one by one. The snapshot replaces them and carries the
  // current cursor, so the client is up to date in one step.
  ASSERT_EQ(names(frames), (std::vector<std::string>{"job_resync", "job_snapshot"}));
  EXPECT_EQ(frames[0].data["reason"], "consumer_lag");
  EXPECT_EQ(frames[0].data["cursor"], bus().current_seq());
  EXPECT_EQ(frames[1].id, std::to_string(bus().current_seq()));
  // Recovery must leave one subscription, neither losing it nor adding a second beside the old
  // one.
  EXPECT_EQ(bus().subscriber_count(), 1u);

  publish_status("job_busy", "completed");
  ASSERT_TRUE(response.stream(sink));
  frames = take_frames(sink);
  ASSERT_EQ(names(frames), (std::vector<std::string>{"job_status"}));
  EXPECT_EQ(frames[0].id, std::to_string(bus().current_seq()));
  response.on_stream_end();
  EXPECT_EQ(bus().subscriber_count(), 0u);
}

// A job filter that is given but empty counts as an unknown job, not as no filter, and a stored
// job under the wrong task is refused in the same way. An empty since is malformed and not the
// same as leaving it out.
TEST_F(JobEventStreamRoute, RefusesFiltersThatCannotMatchAndCursorsThatAreNoIntegers) {
  const Job job = manager().create_job("stt.transcribe");
  const struct {
    std::multimap<std::string, std::string> query;
    int status;
    const char* code;
  } cases[] = {
      {{{"job_id", "job_unknown"}}, 404, "job_not_found"},
      {{{"job_id", ""}}, 404, "job_not_found"},
      {{{"job_id", job.id}, {"task", "tts.speech_generation"}}, 404, "job_not_found"},
      {{{"since", "1.5"}}, 422, "invalid_request"},
      {{{"since", ""}}, 422, "invalid_request"},
  };
  for (const auto& c : cases) {
    const http::Response response = open(c.query);
    EXPECT_EQ(response.status, c.status);
    // A refusal is an ordinary response with a JSON error and no stream function, so the client
    // gets a status code instead of an open stream that stays silent.
    EXPECT_FALSE(response.stream);
    EXPECT_EQ(test::json_of(response)["error"]["code"], c.code);
  }
  EXPECT_EQ(open({{"job_id", job.id}, {"task", "stt.transcribe"}}).status, 200);
  EXPECT_EQ(bus().subscriber_count(), 0u);  // nothing subscribes before the stream runs
}

}  // namespace
}  // namespace ondara::sidecar::jobs
