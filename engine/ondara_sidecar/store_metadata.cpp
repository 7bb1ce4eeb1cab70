/*
 * Keeps string values by key in a small table of the state store. Both reads and writes pass
 * through with_metadata_table, which readies the schema, opens a connection and creates the table
 * if needed before the query runs.
 */
#include "ondara_sidecar/store_metadata.hpp"

#include <type_traits>

#include "ondara_sidecar/persistence.hpp"

namespace ondara::sidecar::store_metadata {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT)";

// One connection scope of the store with the metadata table in place: committed when `fn`
// returns, rolled back when it throws.
template <typename Fn>
auto with_metadata_table(persistence::StateStore& store, Fn&& fn) {
  // The schema is brought up before this scope opens its connection; the metadata table is then
  // created on that connection, so even a first read finds it.
  store.ensure_schema();
  auto scope = store.connect();
  scope.connection().execute(kCreateTable);
  return persistence::SQLitePersistenceHost::in_scope(std::move(scope), fn);
}

}  // namespace

std::optional<std::string> StateStoreMetadata::get_metadata(std::string_view key) {
  return with_metadata_table(store_, [&](sqlite::Connection& connection) {
    auto row = connection.execute("SELECT value FROM metadata WHERE key = ?", {key}).fetchone();
    // A missing key and a stored null both come back as nullopt.
    return row ? row->optional_text("value") : std::nullopt;
  });
}

void StateStoreMetadata::set_metadata(std::string_view key, std::string_view value) {
  with_metadata_table(store_, [&](sqlite::Connection& connection) {
    connection.execute(
        "INSERT INTO metadata (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, value});
  });
}

StateStoreMetadata default_metadata_store() {
  return StateStoreMetadata(persistence::get_default_state_store());
}

}  // namespace ondara::sidecar::store_metadata
