// Request audit store: recording one row through the store beside a bare prepared SQLite upsert
// on the same schema (aim: within 1.5x), and a searched page over 100,000 rows beside the same
// SELECT through the SQLite C API (aim: within 1.2x). Prints both ratios at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_scratch.hpp"
#include "bench_summary.hpp"
#include "bench_timing.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

// Times two pairs of benchmarks, each a StateStore call beside the same work done through the
// SQLite C API, and turns each pair into a ratio. The plain benchmarks first let a StateStore make
// the schema, then open their own connection to the same file. The record pair writes to fresh
// databases, while the search pair reads one large database filled on first use. After the run,
// main looks the timings up by these strings, so they must follow the names of the BM_ functions.
constexpr const char* kStoreRecord = "BM_StoreRecordAudit";
constexpr const char* kPlainRecord = "BM_PlainRecordAudit";
constexpr const char* kStoreSearch = "BM_StoreSearchAudits";
constexpr const char* kPlainSearch = "BM_PlainSearchAudits";
constexpr int kSearchRows = 100000;

// A database of its own per benchmark.
class ScratchDatabase : public ondara::bench::ScratchDatabase {
 public:
  ScratchDatabase() : ondara::bench::ScratchDatabase("ondara-audit-bench-") {}
};

// Derives a repeatable mix of rows from n: n = 33 gives a GET on the speech path with status 200,
// caller curl and voice harbour. The optional fields and the artifact list must stay filled,
// because the plain insert and the search fill dereference them without a check.
persistence::PersistedRequestAuditRecord record_of(const std::string& request_id, int n) {
  persistence::PersistedRequestAuditRecord record;
  record.request_id = request_id;
  record.method = n % 3 == 0 ? "GET" : "POST";
  record.path = n % 5 == 0 ? "/v1/jobs/audio/speech" : "/v1/audio/speech";
  record.status_code = n % 7 == 0 ? 422 : 200;
  record.client_host = "127.0.0.1";
  record.user_agent = "bench";
  record.duration_ms = 3.5;
  record.started_at = timefmt::iso_utc_now();
  record.completed_at = record.started_at;
  record.capability_id = "tts.speech";
  record.caller = n % 2 == 0 ? "Ondara App" : "curl/8.5.0";
  // The search term appears only here, in every eleventh row. Of the 100,000 rows 9091 match, and
  // the 50 inserted last lie between n = 99451 and n = 99990, so a page of 50 is always full.
  record.input_summary = {{"text_chars", n}, {"voice", n % 11 == 0 ? "harbour" : "default"}};
  record.output_artifact_ids = std::vector<std::string>{"art_" + std::to_string(n)};
  return record;
}

struct DatabaseDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class PlainDatabase {
 public:
  explicit PlainDatabase(const fs::path& file) {
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist, which is why callers run
    // ensure_schema on a store first.
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(raw);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // In WAL mode, NORMAL leaves the log unsynced at each commit and syncs at checkpoints, so this
    // setting weighs heavily on the cost of one insert. It holds for this connection only, whereas
    // the WAL mode is kept in the file.
    sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  // The returned statement is borrowed: the object keeps it and finalizes it when destroyed, so
  // callers must neither finalize it nor use it afterwards.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr);
    statements_.emplace_back(statement);
    return statement;
  }

 private:
  std::unique_ptr<sqlite3, DatabaseDeleter> db_;
  // Declared after db_ so that it is destroyed first: the statements are finalized before their
  // connection closes.
  std::vector<std::unique_ptr<sqlite3_stmt, StatementDeleter>> statements_;
};

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call. Callers rely on it when they pass
  // temporaries, such as a dumped JSON string, that are gone before the statement is stepped.
  sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

void BM_StoreRecordAudit(benchmark::State& state) {
  const ScratchDatabase database;
  persistence::StateStore store(database.file());
  int n = 0;
  // Building the record and its random id falls inside the timed loop, as it does in the plain
  // benchmark, so both sides carry that cost. A new id each time makes the write an insert, not an
  // update.
  for (auto _ : state) store.record_request_audit(record_of(ids::random_hex(12), ++n));
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainRecordAudit(benchmark::State& state) {
  const ScratchDatabase database;
  persistence::StateStore store(database.file());
  // Must come before PlainDatabase, which cannot create the file, and before prepare, which fails
  // if the table does not exist.
  store.ensure_schema();
  PlainDatabase plain(database.file());
  sqlite3_stmt* upsert = plain.prepare(
      "INSERT INTO request_audit_logs (request_id, method, path, status_code, client_host, "
      "user_agent, duration_ms, started_at, completed_at, capability_id, caller, "
      "input_summary_json, output_artifact_ids_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?) ON CONFLICT(request_id) DO UPDATE SET method=excluded.method");
  int n = 0;
  for (auto _ : state) {
    const auto record = record_of(ids::random_hex(12), ++n);
    bind_text(upsert, 1, record.request_id);
    bind_text(upsert, 2, record.method);
    bind_text(upsert, 3, record.path);
    sqlite3_bind_int(upsert, 4, record.status_code);
    bind_text(upsert, 5, *record.client_host);
    bind_text(upsert, 6, *record.user_agent);
    sqlite3_bind_double(upsert, 7, record.duration_ms);
    bind_text(upsert, 8, record.started_at);
    bind_text(upsert, 9, record.completed_at);
    bind_text(upsert, 10, *record.capability_id);
    bind_text(upsert, 11, *record.caller);
    bind_text(upsert, 12, record.input_summary.dump());
    // Writes the one-element JSON array by hand, for example ["art_7"]. This works because the ids
    // hold no character that JSON would escape.
    bind_text(upsert, 13, "[\"" + record.output_artifact_ids->front() + "\"]");
    // No transaction is open, so each step commits its own row.
    sqlite3_step(upsert);
    // A statement must be reset before it can be bound again; the next round then overwrites all
    // 13 parameters.
    sqlite3_reset(upsert);
  }
  state.SetItemsProcessed(state.iterations());
}

// One database of kSearchRows rows shared by both search benchmarks.
const fs::path& search_database() {
  static const ScratchDatabase database;
  // Runs the fill once, however often the library calls the benchmarks while it settles the
  // iteration count. The order of the statics matters, as the fill needs the database above it.
  static const bool filled = [] {
    persistence::StateStore store(database.file());
    // A single transaction holds all the inserts, which spares the fill 100,000 separate commits.
    store.transaction([](sqlite::Connection& connection) {
      for (int n = 0; n < kSearchRows; ++n) {
        const auto record = record_of("req_" + std::to_string(n), n);
        connection.execute(
            "INSERT INTO request_audit_logs (request_id, method, path, status_code, "
            "client_host, user_agent, duration_ms, started_at, completed_at, capability_id, "
            "caller, input_summary_json, output_artifact_ids_json) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?)",
            {record.request_id, record.method, record.path, record.status_code, record.client_host,
             record.user_agent, record.duration_ms, record.started_at, record.completed_at,
             record.capability_id, record.caller, record.input_summary.dump(),
             "[\"" + record.output_artifact_ids->front() + "\"]"});
      }
    });
    return true;
  }();
  (void)filled;
  static const fs::path file = database.file();
  return file;
}

void BM_StoreSearchAudits(benchmark::State& state) {
  // The first call fills the shared database here, ahead of the loop, so the fill is not timed.
  persistence::StateStore store(search_database());
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.load_request_audits(50, {.query_text = "harbour"}));
  }
}

void BM_PlainSearchAudits(benchmark::State& state) {
  persistence::StateStore store(search_database());
  store.ensure_schema();
  PlainDatabase plain(search_database());
  sqlite3_stmt* select = plain.prepare(
      "SELECT id, request_id, method, path, status_code, client_host, user_agent, duration_ms, "
      "started_at, completed_at, capability_id, caller, input_summary_json, "
      "output_artifact_ids_json FROM request_audit_logs WHERE (LOWER(request_id) LIKE ? OR "
      "LOWER(method) LIKE ? OR LOWER(path) LIKE ? OR LOWER(COALESCE(capability_id, '')) LIKE ? OR "
      "LOWER(COALESCE(caller, '')) LIKE ? OR LOWER(COALESCE(input_summary_json, '')) LIKE ? OR "
      "LOWER(COALESCE(output_artifact_ids_json, '')) LIKE ?) AND path NOT IN "
      "('/v1/audit/requests', '/v1/audit/callers') ORDER BY id DESC LIMIT ?");
  for (auto _ : state) {
    // Parameters 1 to 7 are the LIKE patterns and 8 is the limit. The pattern is in lower case
    // because the query lowers each column before comparing.
    for (int i = 1; i <= 7; ++i) bind_text(select, i, "%harbour%");
    sqlite3_bind_int(select, 8, 50);
    std::size_t bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int column = 0; column < 14; ++column) {
        // Fetching each of the 14 columns as text makes SQLite produce the values, so the floor
        // pays for reading the page and not just for finding it. NULL columns come back as null
        // pointers and add nothing.
        const unsigned char* text = sqlite3_column_text(select, column);
        if (text) bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, column));
      }
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(bytes);
  }
}

// Real time also counts waiting for the disk, which CPU time would leave out of the comparison.
BENCHMARK(BM_StoreRecordAudit)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRecordAudit)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSearchAudits)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearchAudits)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ondara::bench::run_benchmarks(argc, argv, [](const ondara::bench::TimingReporter& runs) {
    const auto ratio = [&](const char* ours, const char* floor) -> std::optional<double> {
      const auto a = runs.seconds_per_iteration(ours);
      const auto b = runs.seconds_per_iteration(floor);
      // When either benchmark has no timing, for example because a filter left it out, there is no
      // ratio and its line is skipped.
      if (!a || !b) return std::nullopt;
      return *a / *b;
    };
    if (const auto record = ratio(kStoreRecord, kPlainRecord)) {
      std::printf("record_request_audit / bare upsert: %.2fx (aim: within 1.5x)\n", *record);
    }
    if (const auto search = ratio(kStoreSearch, kPlainSearch)) {
      std::printf("load_request_audits q over %d rows / bare SELECT: %.2fx (aim: within 1.2x)\n",
                  kSearchRows, *search);
      // Both lookups can be dereferenced here, since a ratio exists only when both timings do.
      // Seconds times 1000 gives the milliseconds named in the row.
      ondara::bench::report_row(
          {"request-audit query ms, 100000 rows", *runs.seconds_per_iteration(kStoreSearch) * 1000,
           *runs.seconds_per_iteration(kPlainSearch) * 1000, *search, "<= 1.2", *search <= 1.2});
    }
  });
}
