// Job store: create + update + complete cycles per second through the job manager on a real
// SQLite file, beside the same work as plain prepared SQLite statements on the same schema (the
// floor: one insert, then twice an immediate transaction that reads the row and updates it).
// Prints the ratio at the end; the job manager should stay within 2x of the floor.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.hpp"
#include "bench_timing.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

// main asks for the timings by these strings and prints no ratio when either lookup comes back
// empty, so they have to follow a rename of the benchmark functions.
constexpr const char* kManagerCycle = "BM_JobManagerCycle";
constexpr const char* kPlainCycle = "BM_PlainSqliteCycle";

// A database of its own per benchmark.
class ScratchDatabase : public ondara::bench::ScratchDatabase {
 public:
  ScratchDatabase() : ondara::bench::ScratchDatabase("ondara-job-bench-") {}
};

// One iteration takes one job from creation to completion. The store, bus and manager are built
// before the loop, so opening the database is not timed.
void BM_JobManagerCycle(benchmark::State& state) {
  const ScratchDatabase database;
  persistence::StateStore store(database.file());
  task_events::JobEventBus bus;
  jobs::JobManager manager(store, bus);
  for (auto _ : state) {
    const jobs::Job job = manager.create_job("tts.speech_generation");
    manager.update_job(job.id, {.status = jobs::JobStatus::PROCESSING, .progress = 50.0});
    manager.update_job(job.id, {.status = jobs::JobStatus::COMPLETED,
                                .progress = 100.0,
                                .result = nlohmann::ordered_json{{"items", 1}}});
  }
  state.SetItemsProcessed(state.iterations());
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The plain statements, prepared once.
class PlainJobs {
 public:
  // The file must already hold the schema: the open mode does not create a database, and the
  // statements below can only be prepared against an existing jobs table.
  explicit PlainJobs(const fs::path& file) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(raw);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // There is no column list, so the values follow the table's column order; parameters 3 and 4
    // are the two timestamps, equal for a new row.
    insert_ = prepare("INSERT INTO jobs VALUES (?, ?, 'queued', 0.0, NULL, NULL, ?, ?)");
    // IMMEDIATE takes the write lock before the read, so no other writer can change the row
    // between the SELECT and the UPDATE.
    begin_ = prepare("BEGIN IMMEDIATE");
    select_ = prepare("SELECT * FROM jobs WHERE id = ?");
    // A parameter left NULL keeps the stored value, and a row already canceled, completed or
    // failed is not changed.
    update_ = prepare(
        "UPDATE jobs SET status=COALESCE(?, status), progress=COALESCE(?, progress), "
        "result_json=COALESCE(?, result_json), error_json=COALESCE(?, error_json), updated_at=? "
        "WHERE id=? AND status NOT IN ('canceled', 'completed', 'failed')");
    commit_ = prepare("COMMIT");
  }

  // Makes three commits: the insert commits by itself, then each update has its own transaction.
  // The row goes from queued at 0 to processing at 50 to completed at 100.
  void cycle(const std::string& id) {
    const double now = timefmt::unix_now();
    bind_text(insert_, 1, id);
    bind_text(insert_, 2, "tts.speech_generation");
    sqlite3_bind_double(insert_.get(), 3, now);
    sqlite3_bind_double(insert_.get(), 4, now);
    run(insert_);
    update(id, "processing", 50.0, nullptr);
    update(id, "completed", 100.0, "{\"items\": 1}");
  }

 private:
  Statement prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr);
    return Statement(statement);
  }

  // SQLITE_TRANSIENT makes SQLite copy the text during the bind. Callers pass literals that become
  // temporary strings, gone before the statement is stepped.
  static void bind_text(const Statement& statement, int index, const std::string& text) {
    sqlite3_bind_text(statement.get(), index, text.c_str(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }

  // Resetting alone keeps the bound values. Without the clearing, the result bound for one job's
  // completion would still be on parameter 3 when the next job is set to processing.
  static void run(const Statement& statement) {
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    }
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
  }

  void update(const std::string& id, const char* status, double progress, const char* result) {
    run(begin_);
    bind_text(select_, 1, id);
    run(select_);
    bind_text(update_, 1, status);
    sqlite3_bind_double(update_.get(), 2, progress);
    // With no result, parameter 3 stays NULL and COALESCE keeps the column; parameter 4, the
    // error, is never bound here.
    if (result) bind_text(update_, 3, result);
    sqlite3_bind_double(update_.get(), 5, timefmt::unix_now());
    bind_text(update_, 6, id);
    run(update_);
    run(commit_);
  }

  // Declared before the statements because members are destroyed in reverse order: the statements
  // are finalized first, then the connection closes.
  std::unique_ptr<sqlite3, DatabaseDeleter> db_;
  Statement insert_, begin_, select_, update_, commit_;
};

void BM_PlainSqliteCycle(benchmark::State& state) {
  const ScratchDatabase database;
  persistence::StateStore store(database.file());
  store.ensure_schema();  // the same tables, indexes and triggers
  PlainJobs plain(database.file());
  for (auto _ : state) plain.cycle(ids::new_job_id());
  state.SetItemsProcessed(state.iterations());
}

// Wall time is the measure because a commit can wait on the disk, which CPU time would miss.
BENCHMARK(BM_JobManagerCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSqliteCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto manager = runs.seconds_per_iteration(kManagerCycle);
    const auto plain = runs.seconds_per_iteration(kPlainCycle);
    if (!manager || !plain) return;
    // Above 1 the manager is slower: 150 us against 100 us prints 1.50x.
    std::printf("job manager / plain SQLite time per cycle: %.2fx (target: within 2x)\n",
                *manager / *plain);
  });
}
