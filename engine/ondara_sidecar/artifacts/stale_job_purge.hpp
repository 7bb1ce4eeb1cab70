#pragma once
// The purge of stale jobs with what only they used.

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::stale_job_purge {

// Under the maintenance lock: finished model downloads, completed jobs left out of the history
// past their grace period, and failed or canceled generation jobs older than
// `failed_older_than_days` (at least one day) go, with the artifacts only they used, their
// transcript drafts and orphaned dialogue exports; then the database is compacted.
persistence::StaleJobPurge purge_stale_jobs(persistence::StateStore& store,
                                            double failed_older_than_days = 7);
// The same; the caller holds the maintenance lock. `now` in seconds since the epoch.
persistence::StaleJobPurge purge_stale_jobs_locked(persistence::StateStore& store,
                                                   double failed_older_than_days, double now);

// The default store's purge with its default age.
persistence::StaleJobPurge purge_stale_jobs();

}  // namespace ondara::sidecar::stale_job_purge
