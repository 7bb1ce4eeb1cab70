#pragma once
// The job event stream route.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

// GET /v1/jobs/events: the job events as server-sent events, "id: <seq>" with the names
// "job_created", "job_status" and "job_progress". Query `job_id` and `task` narrow the stream
// (404 for an unknown job, or a job of another task); the cursor `since` (or else the
// Last-Event-ID header) replays the buffered events after it. A "job_snapshot" of the matching
// jobs follows on connect and after every "job_resync" ("cursor_expired": the events after the
// cursor are gone; "consumer_lag": the reader fell behind and lost events). A heartbeat every
// 5 s; the stream ends when the client leaves.
void register_job_event_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
