#include "ondara_sidecar/routes/job_events.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/sse.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;
using task_events::JobEventFilter;

constexpr double kHeartbeatSeconds = 5.0;
// The longest wait between two looks at the connection, so a stopping server ends it soon.
constexpr double kWaitSliceSeconds = 0.25;
// The most jobs a snapshot lists (the most recently updated ones).
constexpr std::size_t kSnapshotLimit = 100;

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> since_param(const http::Request& request) {
  const std::optional<std::string> since = request.query_param("since");
  if (!since) return std::nullopt;
  if (const auto value = parse_integer(*since)) return value;
  throw http::ValidationError(ordered_json::array(
      {{{"loc", ordered_json::array({"query", "since"})},
        {"msg", "Input should be a valid integer, unable to parse string as an integer"},
        {"type", "int_parsing"}}}));
}

// `since` wins over Last-Event-ID; a header that holds no integer is ignored.
std::optional<std::int64_t> cursor_of(const http::Request& request) {
  if (const auto since = since_param(request)) return since;
  const std::optional<std::string> last_event_id = request.header("Last-Event-ID");
  if (!last_event_id) return std::nullopt;
  return parse_integer(*last_event_id);
}

JobEventFilter job_event_filter_of(const http::Request& request) {
  return JobEventFilter{.job_id = request.query_param("job_id"),
                        .task = request.query_param("task")};
}

// A filter naming a job that does not exist, or a job of another task, can never match.
void check_filter(const JobEventFilter& filter) {
  if (!filter.job_id) return;
  const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(*filter.job_id);
  if (!job) jobs::raise_job_not_found(*filter.job_id);
  if (filter.task && job->task != *filter.task) {
    OndaraErrorArgs error;
    error.code = "job_not_found";
    error.message = "Job '" + *filter.job_id + "' of task '" + *filter.task + "' was not found.";
    error.status_code = 404;
    error.suggestion = "Leave out the task, or use the job's own task.";
    throw OndaraError(std::move(error));
  }
}

std::vector<jobs::Job> matching_jobs(const JobEventFilter& filter) {
  auto& manager = jobs::default_job_manager();
  if (filter.job_id) {
    std::optional<jobs::Job> job = manager.get_job(*filter.job_id);
    if (!job || !filter.matches(job->id, job->task)) return {};
    return {std::move(*job)};
  }
  if (filter.task) return manager.list_jobs(std::set<std::string>{*filter.task});
  return manager.list_jobs();
}

ordered_json job_state(const jobs::Job& job) {
  return task_events::job_state_payload({.job_id = job.id,
                                         .task = job.task,
                                         .status = job.status,
                                         .progress = job.progress,
                                         .error = job.error,
                                         .has_result = !job.result.is_null(),
                                         .created_at = job.created_at,
                                         .updated_at = job.updated_at});
}

// The state of the matching jobs, newest update first, at most kSnapshotLimit of them.
std::string snapshot_frame(const JobEventFilter& filter, std::int64_t cursor) {
  std::vector<jobs::Job> found = matching_jobs(filter);
  std::sort(found.begin(), found.end(), [](const jobs::Job& a, const jobs::Job& b) {
    return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.id < b.id;
  });
  ordered_json states = ordered_json::array();
  for (std::size_t i = 0; i < found.size() && i < kSnapshotLimit; ++i) {
    states.push_back(job_state(found[i]));
  }
  const ordered_json payload = {{"cursor", cursor},
                                {"filter", filter.as_payload()},
                                {"jobs", std::move(states)},
                                {"truncated", found.size() > kSnapshotLimit}};
  return sse::sse_event("job_snapshot", payload, cursor);
}

std::string resync_frame(const JobEventFilter& filter, const char* reason, std::int64_t cursor) {
  return sse::sse_event("job_resync",
                        {{"reason", reason}, {"cursor", cursor}, {"filter", filter.as_payload()}});
}

// Made once per event, for every stream that sends it.
const std::string& event_frame(const task_events::JobEvent& event) {
  return event.stream_frame.get(
      [&event] { return sse::sse_event("job_" + event.kind, event.payload(), event.seq); });
}

double now_seconds() { return task_events::steady_seconds(); }

// One connection's subscription, run on the connection's own thread: each step waits a little
// on the subscription's loop and writes what arrived.
class EventStream {
 public:
  EventStream(JobEventFilter filter, std::optional<std::int64_t> cursor)
      : filter_(std::move(filter)), cursor_(cursor) {}
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() { close(); }

  // False once the client has gone.
  bool step(http::StreamSink& sink) {
    if (!subscription_) return sink.write(open());
    loop_->run_for(std::clamp(next_heartbeat_ - now_seconds(), 0.0, kWaitSliceSeconds));
    std::string frames = subscription_->overflowed() ? resubscribe("consumer_lag") : drain();
    if (now_seconds() >= next_heartbeat_) {
      frames += sse::sse_heartbeat();
      next_heartbeat_ = now_seconds() + kHeartbeatSeconds;
    }
    return sink.write(frames);
  }

  void close() {
    bus_.unsubscribe(subscription_);
    loop_->close();
  }

 private:
  // Subscribes before replaying up to the subscription's start, so no event is lost or doubled.
  std::string open() {
    subscription_ = bus_.subscribe(filter_, loop_);
    next_heartbeat_ = now_seconds() + kHeartbeatSeconds;
    const std::int64_t start = subscription_->start_seq();
    std::string frames;
    if (cursor_) {
      const std::int64_t after = std::max<std::int64_t>(0, *cursor_);
      const auto replay = bus_.replay(after, filter_, start);
      // A cursor beyond the newest event comes from an earlier engine run: its events are gone.
      if (after > start || !replay.complete) {
        frames += resync_frame(filter_, "cursor_expired", start);
      } else {
        for (const auto& event : replay.events) frames += event_frame(*event);
      }
    }
    return frames + snapshot_frame(filter_, start);
  }

  // Events were lost: start afresh and realign the reader with a snapshot.
  std::string resubscribe(const char* reason) {
    bus_.unsubscribe(subscription_);
    subscription_ = bus_.subscribe(filter_, loop_);
    const std::int64_t start = subscription_->start_seq();
    return resync_frame(filter_, reason, start) + snapshot_frame(filter_, start);
  }

  std::string drain() {
    std::string frames;
    while (const auto event = subscription_->queue().try_pop()) frames += event_frame(**event);
    return frames;
  }

  task_events::JobEventBus& bus_ = task_events::default_job_event_bus();
  const JobEventFilter filter_;
  const std::optional<std::int64_t> cursor_;
  const std::shared_ptr<task_events::EventLoop> loop_ = std::make_shared<task_events::EventLoop>();
  task_events::SubscriptionPtr subscription_;
  double next_heartbeat_ = 0.0;
};

http::Response job_events(http::Request& request) {
  JobEventFilter filter = job_event_filter_of(request);
  const std::optional<std::int64_t> cursor = cursor_of(request);
  check_filter(filter);
  auto stream = std::make_shared<EventStream>(std::move(filter), cursor);
  http::Response response =
      http::Response::event_stream([stream](http::StreamSink& sink) { return stream->step(sink); });
  response.on_stream_end = [stream] { stream->close(); };
  response.set_header("Cache-Control", "no-cache");
  return response;
}

}  // namespace

void register_job_event_routes(http::Application& app) { app.get("/v1/jobs/events", job_events); }

}  // namespace ondara::sidecar::routes
