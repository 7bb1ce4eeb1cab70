/*
 * Gives every connection scope one of two endings: close() commits and hands the connection to the
 * release callback, while destruction without close() rolls back.
 */
#include "ondara_sidecar/store/store_contract.hpp"

#include <utility>

namespace ondara::sidecar::persistence {

ConnectionScope::ConnectionScope(sqlite::Connection connection,
                                 std::function<void(sqlite::Connection)> release)
    : connection_(std::move(connection)), release_(std::move(release)) {}

// A moved-from std::optional stays engaged, so the exchange is what keeps the source's destructor
// from rolling back a connection it gave away.
ConnectionScope::ConnectionScope(ConnectionScope&& other) noexcept
    : connection_(std::exchange(other.connection_, std::nullopt)),
      release_(std::move(other.release_)) {}

ConnectionScope::~ConnectionScope() {
  if (!connection_) return;
  try {
    connection_->rollback();
  } catch (...) {
    // Closing the connection discards the transaction all the same.
  }
}

sqlite::Connection& ConnectionScope::connection() { return *connection_; }

void ConnectionScope::close() {
  // The commit goes first: if it throws, connection_ is still set and the destructor rolls back.
  connection_->commit();
  auto connection = std::exchange(connection_, std::nullopt);
  if (release_) release_(std::move(*connection));
}

void begin_write(sqlite::Connection& connection) { connection.execute("BEGIN IMMEDIATE"); }

WriteTransaction::WriteTransaction(ConnectionScope scope) : scope_(std::move(scope)) {
  begin_write(scope_.connection());
}

}  // namespace ondara::sidecar::persistence
