#pragma once
// The dialogue tables of the state database and the ids of dialogue records.

#include <array>
#include <string>
#include <string_view>

namespace ondara::sidecar::sqlite {
class Connection;
}

namespace ondara::sidecar::dialogues {

// Every dialogue table, children before the tables they point to: the order in which clearing
// local data empties them.
inline constexpr std::array<std::string_view, 8> CLEAR_TABLES{
    "dialogue_run_items", "dialogue_selections", "dialogue_takes",    "dialogue_exports",
    "dialogue_runs",      "dialogue_revisions",  "dialogue_receipts", "dialogue_projects"};

// Creates the dialogue tables and their indexes on the caller's open write transaction. A table
// whose columns differ (an older database's smaller table) is recreated when it holds no rows,
// otherwise rebuilt with its rows copied by column name.
void ensure_schema(sqlite::Connection& connection);

// The statements of every dialogue table, in CLEAR_TABLES order.
std::string create_statement(std::string_view table);

// "dlg_", "take_", "dlgrun_", "dlgexp_" + 32 hex digits.
std::string new_project_id();
std::string new_take_id();
std::string new_run_id();
std::string new_export_id();

}  // namespace ondara::sidecar::dialogues
