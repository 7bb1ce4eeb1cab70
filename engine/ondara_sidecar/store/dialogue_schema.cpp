/*
 * Turns one in-code list of the dialogue tables into SQL and brings a database to that layout.
 * ensure_schema walks the list, compares each table's stored column names with the declared ones,
 * and then creates, keeps, recreates or rebuilds the table; the indexes follow once all tables
 * stand. create_statement looks up a table in the same list and builds its SQL with the same
 * helper, so the two cannot drift apart. The id functions touch no database: they put a fixed
 * prefix before a random hex id.
 */
#include "ondara_sidecar/store/dialogue_schema.hpp"

#include <algorithm>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/ids.hpp"

namespace ondara::sidecar::dialogues {
namespace {

struct Column {
  const char* name;
  const char* declaration;
};

struct Table {
  std::string_view name;
  std::vector<Column> columns;
  const char* constraint = nullptr;
};

// Built once, on the first call. Column order matters here: ensure_schema compares by position, so
// moving a column in this list makes it rebuild or recreate existing tables even when no column
// was added. The tables stand in the same order as CLEAR_TABLES.
const std::vector<Table>& tables() {
  static const std::vector<Table> all = {
      {"dialogue_run_items",
       {{"run_id", "TEXT NOT NULL"},
        {"cue_id", "TEXT NOT NULL"},
        {"position", "INTEGER NOT NULL"},
        {"state", "TEXT NOT NULL"},
        {"take_id", "TEXT"}},
       "PRIMARY KEY(run_id, cue_id)"},
      {"dialogue_selections",
       {{"project_id", "TEXT NOT NULL"},
        {"cue_id", "TEXT NOT NULL"},
        {"take_id", "TEXT NOT NULL"},
        {"updated_at", "REAL"}},
       "PRIMARY KEY(project_id, cue_id)"},
      {"dialogue_takes",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"cue_id", "TEXT"},
        {"run_id", "TEXT"},
        {"artifact_id", "TEXT"},
        {"artifact_json", "TEXT"},
        {"generation_fingerprint", "TEXT"},
        {"audio_sha256", "TEXT"},
        {"created_at", "REAL"}}},
      {"dialogue_exports",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"job_id", "TEXT"},
        {"format", "TEXT"},
        {"revision", "INTEGER"},
        {"selection_revision", "INTEGER"},
        {"audio_artifact_id", "TEXT"},
        {"manifest_artifact_id", "TEXT"},
        {"created_at", "REAL"}}},
      {"dialogue_runs",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"project_id", "TEXT"},
        {"job_id", "TEXT"},
        {"revision", "INTEGER"},
        {"selection_revision", "INTEGER"},
        {"created_at", "REAL"}}},
      {"dialogue_revisions",
       {{"project_id", "TEXT NOT NULL"},
        {"revision", "INTEGER NOT NULL"},
        {"payload_json", "TEXT NOT NULL"},
        {"created_at", "REAL"}},
       "PRIMARY KEY(project_id, revision)"},
      {"dialogue_receipts",
       {{"operation", "TEXT NOT NULL"},
        {"idempotency_key", "TEXT NOT NULL"},
        {"fingerprint", "TEXT NOT NULL"},
        {"result_json", "TEXT NOT NULL"},
        {"created_at", "REAL"}},
       "PRIMARY KEY(operation, idempotency_key)"},
      {"dialogue_projects",
       {{"id", "TEXT PRIMARY KEY NOT NULL"},
        {"status", "TEXT NOT NULL"},
        {"title", "TEXT NOT NULL"},
        {"roles_json", "TEXT NOT NULL"},
        {"settings_json", "TEXT NOT NULL"},
        {"cues_json", "TEXT NOT NULL"},
        {"revision", "INTEGER NOT NULL"},
        {"selection_revision", "INTEGER NOT NULL"},
        {"created_at", "REAL"},
        {"updated_at", "REAL"}}},
  };
  return all;
}

constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS dialogue_takes_cue ON dialogue_takes (project_id, cue_id)",
    "CREATE INDEX IF NOT EXISTS dialogue_runs_project ON dialogue_runs (project_id)",
    "CREATE INDEX IF NOT EXISTS dialogue_exports_project ON dialogue_exports (project_id)",
};

// Joins the column definitions with commas and puts the table constraint last, where SQLite
// requires it. For dialogue_run_items this gives "CREATE TABLE dialogue_run_items (run_id TEXT NOT
// NULL, ..., take_id TEXT, PRIMARY KEY(run_id, cue_id))".
std::string statement_for(const Table& table) {
  std::string sql = "CREATE TABLE " + std::string(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += std::string(table.columns[i].name) + " " + table.columns[i].declaration;
  }
  if (table.constraint) sql += std::string(", ") + table.constraint;
  return sql + ")";
}

std::string hex_id(std::string_view prefix) { return std::string(prefix) + ids::uuid4_hex(); }

}  // namespace

std::string create_statement(std::string_view name) {
  for (const auto& table : tables()) {
    if (table.name == name) return statement_for(table);
  }
  // An unknown name gives an empty string, not an error.
  return {};
}

void ensure_schema(sqlite::Connection& connection) {
  for (const auto& table : tables()) {
    const std::string name(table.name);
    std::vector<std::string> present;
    for (const auto& row :
         connection.execute("SELECT name FROM pragma_table_info(?) ORDER BY cid", {name})
             .fetchall()) {
      present.push_back(row.text("name"));
    }
    if (present.empty()) {
      connection.execute(statement_for(table));
      continue;
    }
    // Only the names and their order are compared; a changed type or constraint alone leaves the
    // stored table as it is.
    bool same = present.size() == table.columns.size();
    for (std::size_t i = 0; same && i < present.size(); ++i) {
      same = present[i] == table.columns[i].name;
    }
    if (same) continue;
    if (!connection.execute("SELECT 1 FROM " + name + " LIMIT 1").fetchone()) {
      connection.execute("DROP TABLE " + name);
      connection.execute(statement_for(table));
      continue;
    }
    // Rebuilt in the declared layout; rows the new constraints refuse are left behind.
    const std::string rebuilt = name + "__rebuilt";
    connection.execute("DROP TABLE IF EXISTS " + rebuilt);
    Table copy = table;
    // The name is a view into the local string above, which therefore has to outlive this copy.
    copy.name = rebuilt;
    connection.execute(statement_for(copy));
    std::string shared;
    for (const auto& column : table.columns) {
      // Only columns present on both sides are copied. An old dialogue_takes with just id and
      // project_id gives "id, project_id", and the other columns of the copied rows are NULL.
      if (std::find(present.begin(), present.end(), column.name) == present.end()) continue;
      shared += (shared.empty() ? "" : ", ") + std::string(column.name);
    }
    if (!shared.empty()) {
      // Copying in rowid order keeps the stored order, and where two rows share a new key the
      // earlier one stays.
      connection.execute("INSERT OR IGNORE INTO " + rebuilt + " (" + shared + ") SELECT " + shared +
                         " FROM " + name + " ORDER BY rowid");
    }
    // The old table has to go first to free its name for the rename. Its indexes go with it, which
    // is why the index statements run after this loop.
    connection.execute("DROP TABLE " + name);
    connection.execute("ALTER TABLE " + rebuilt + " RENAME TO " + name);
  }
  for (const char* statement : kIndexes) connection.execute(statement);
}

std::string new_project_id() { return hex_id("dlg_"); }
std::string new_take_id() { return hex_id("take_"); }
std::string new_run_id() { return hex_id("dlgrun_"); }
std::string new_export_id() { return hex_id("dlgexp_"); }

}  // namespace ondara::sidecar::dialogues
