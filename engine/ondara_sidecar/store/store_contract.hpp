#pragma once
// What every store mixin needs from the object it is mixed into: the database path, the store
// lock, the schema set-up, connection scopes and compaction. The state-store facade implements
// it; a mixin holds no state of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ondara_sidecar/store/sqlite.hpp"

namespace ondara::sidecar::persistence {

// The connection of one store operation. No transaction is open when the scope starts.
// close() is the normal end: it commits what is still open. Destroying a scope that was not
// closed is the error path: the open transaction is rolled back.
class ConnectionScope {
 public:
  // `release` takes the connection back after a clean end (a pool); absent: it is closed.
  explicit ConnectionScope(sqlite::Connection connection,
                           std::function<void(sqlite::Connection)> release = {});
  ConnectionScope(ConnectionScope&& other) noexcept;
  ConnectionScope& operator=(ConnectionScope&&) = delete;
  ~ConnectionScope();

  // Valid until close().
  sqlite::Connection& connection();
  void close();

 private:
  std::optional<sqlite::Connection> connection_;
  std::function<void(sqlite::Connection)> release_;
};

// Opens a write transaction on `connection`: "BEGIN IMMEDIATE" takes the database's write lock
// at once, waiting for another writer as long as the connection's busy time-out allows (then
// sqlite::Error). The caller commits or rolls it back.
void begin_write(sqlite::Connection& connection);

// A write transaction on a connection scope of its own, begun when made. commit() commits and
// ends the scope (its close()); dropped without commit(), by an exception or an early return,
// the transaction is rolled back and the connection closed (the scope's error path).
class WriteTransaction {
 public:
  explicit WriteTransaction(ConnectionScope scope);
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Valid until commit().
  sqlite::Connection& connection() { return scope_.connection(); }
  void commit() { scope_.close(); }

  // Runs `fn` on the connection in one write transaction: committed when `fn` returns, rolled
  // back when it throws.
  template <typename Fn>
  static std::invoke_result_t<Fn&, sqlite::Connection&> run(ConnectionScope scope, Fn&& fn) {
    WriteTransaction transaction(std::move(scope));
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&, sqlite::Connection&>>) {
      fn(transaction.connection());
      transaction.commit();
    } else {
      auto result = fn(transaction.connection());
      transaction.commit();
      return result;
    }
  }

 private:
  ConnectionScope scope_;
};

class SQLitePersistenceHost {
 public:
  virtual ~SQLitePersistenceHost() = default;

  // The state database file.
  virtual const std::filesystem::path& path() const = 0;

 protected:
  // The store lock (plain, not re-entrant) for one operation.
  virtual std::unique_lock<std::mutex> _lock() = 0;

 public:
  // Makes every table, index and trigger of the mixins exist. Cheap once done; any thread;
  // never called with the store lock held.
  virtual void ensure_schema() = 0;
  // A fresh connection scope, usable from any thread; several may be open at once.
  virtual ConnectionScope _connect() = 0;
  // Compacts the database files; takes its own lock and connection. Never called with the
  // store lock held.
  virtual void _compact_database_files() = 0;
  // The table that storage accounting reads page statistics from ("dbstat"); a store may name
  // a missing one to act as a SQLite build without the statistics.
  virtual std::string _table_statistics_source() const { return "dbstat"; }

 protected:
  // The frame of every store operation: ensure_schema, store lock, one connection scope
  // (committed when `fn` returns, rolled back when it throws), then the lock's release.
  template <typename Fn>
  std::invoke_result_t<Fn&, sqlite::Connection&> in_store_frame(Fn&& fn) {
    ensure_schema();
    auto guard = _lock();
    return in_scope(_connect(), fn);
  }

  // The frame of a store write: in_store_frame with `fn` in one write transaction.
  template <typename Fn>
  std::invoke_result_t<Fn&, sqlite::Connection&> in_store_write(Fn&& fn) {
    ensure_schema();
    auto guard = _lock();
    return WriteTransaction::run(_connect(), fn);
  }

  // The frame of a plain read: ensure_schema and one pooled connection, without the store lock.
  // The lock is not re-entrant and engine modules hold connection scopes of their own: a read
  // made inside another scope's transaction while a writer on another thread holds the lock and
  // waits for that transaction's write lock would wait for ever (StoreFacadeTest shows it). So
  // the lock is not held across a read's scope; a WAL reader sees the last commit, and every
  // write is still one transaction under the lock. A read of several statements that must agree
  // opens its own read transaction ("BEGIN").
  template <typename Fn>
  std::invoke_result_t<Fn&, sqlite::Connection&> in_store_read(Fn&& fn) {
    ensure_schema();
    return in_scope(_connect(), fn);
  }

 public:
  // Runs `fn` on the scope's connection: the scope is closed (committed) when `fn` returns and
  // rolled back when it throws.
  template <typename Fn>
  static std::invoke_result_t<Fn&, sqlite::Connection&> in_scope(ConnectionScope scope, Fn& fn) {
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&, sqlite::Connection&>>) {
      fn(scope.connection());
      scope.close();
    } else {
      auto result = fn(scope.connection());
      scope.close();
      return result;
    }
  }

  // ensure_schema, then `fn` in one write transaction on a fresh connection, without the store
  // lock: committed when `fn` returns, rolled back when it throws.
  template <typename Fn>
  std::invoke_result_t<Fn&, sqlite::Connection&> in_write_transaction(Fn&& fn) {
    ensure_schema();
    return WriteTransaction::run(_connect(), fn);
  }
};

}  // namespace ondara::sidecar::persistence
