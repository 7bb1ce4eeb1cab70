/*
 * Runs SQL through the SQLite C API and turns result columns into typed C++ values. An execute
 * borrows a prepared statement from the connection's cache or prepares a new one, binds the
 * parameters, and hands it to a Cursor that takes the first step at once. The cursor stays one
 * step ahead of its reader: the row it will give next is already current in the statement.
 * StatementDeleter decides what letting go means, finalizing an owned statement and resetting a
 * lent one for its next use. A connection and its cursors share one SQLite handle opened without a
 * mutex, so one thread at a time may use them.
 */
#include "ondara_sidecar/store/sqlite.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <list>
#include <unordered_map>

#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::sqlite {
namespace {

constexpr int kBusyTimeoutMs = 30000;
// The most heap SQLite keeps for the whole process before it lets go of cached pages: each
// connection's page cache would otherwise grow to its own 2 MB as the database grows.
constexpr sqlite3_int64 kSoftHeapLimitBytes = 4 * 1024 * 1024;
// Prepared statements a connection keeps, the least recently used going first.
constexpr std::size_t kCachedStatements = 64;

// With a handle, the message is that of the latest failed call on it, so raise before making
// another call there. Without one, only the general text of the code is available.
[[noreturn]] void raise(sqlite3* db, int code) {
  throw Error(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

[[noreturn]] void mismatch(const std::string& column, const char* wanted) {
  throw Error(SQLITE_MISMATCH, "column '" + column + "' does not hold " + wanted);
}

// Semicolons count as blank, so "SELECT 1; ;" passes as one statement. A comment after the
// semicolon does not.
bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t\r\n;") == std::string_view::npos;
}

// A number text with the engine's white space around it.
template <typename Number>
std::optional<Number> parse_number(std::string_view raw) {
  const std::string text = unicode_text::strip(raw);
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes a leading minus but no plus, so "+5" is read from the 5.
  if (*begin == '+') ++begin;
  Number number{};
  const auto [stop, error] = std::from_chars(begin, end, number);
  // The whole text must be consumed: "12abc" stops at the a and gives nothing, as does "1.5" read
  // as an integer or a number out of range.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

Value column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
      return Value();
    default: {
      // Text and BLOB both end here. A zero-length BLOB comes back as a null pointer, for which
      // the empty literal stands in.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      return Value(std::string(bytes != nullptr ? bytes : "", size));
    }
  }
}

// `in_place`: the value outlives the statement's run, so SQLite need not copy a text.
void bind(sqlite3* db, sqlite3_stmt* statement, int position, const Value& value, bool in_place) {
  int code = SQLITE_OK;
  const auto& held = value.get();
  if (const auto* integer = std::get_if<std::int64_t>(&held)) {
    code = sqlite3_bind_int64(statement, position, *integer);
  } else if (const auto* real = std::get_if<double>(&held)) {
    code = sqlite3_bind_double(statement, position, *real);
  } else if (const auto* text = std::get_if<std::string>(&held)) {
    // SQLITE_STATIC makes SQLite keep the pointer, so the text must stay unchanged at its address
    // until the bindings are cleared; SQLITE_TRANSIENT makes it take a copy.
    code = sqlite3_bind_text64(statement, position, text->data(), text->size(),
                               in_place ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    code = sqlite3_bind_null(statement, position);
  }
  if (code != SQLITE_OK) raise(db, code);
}

using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

void bind_all(sqlite3* db, sqlite3_stmt* statement, const std::vector<Value>& params,
              bool in_place) {
  // SQLite would run an unbound parameter as NULL. With this check, "VALUES (?, ?)" given one
  // value throws instead of storing a NULL.
  const int expected = sqlite3_bind_parameter_count(statement);
  if (static_cast<std::size_t>(expected) != params.size()) {
    throw Error(SQLITE_RANGE, "the statement takes " + std::to_string(expected) + " parameters, " +
                                  std::to_string(params.size()) + " given");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to position 1.
    bind(db, statement, static_cast<int>(i + 1), params[i], in_place);
  }
}

// Exactly one statement of `sql`.
StatementPtr prepare(sqlite3* db, std::string_view sql, unsigned int flags) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int code =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, &tail);
  // Owned before any check, so that the throws below finalize it. The default deleter has no loan
  // mark.
  StatementPtr statement(raw);
  if (code != SQLITE_OK) raise(db, code);
  // SQLite reports success with a null statement when the text is empty or just a comment.
  if (statement == nullptr) throw Error(SQLITE_MISUSE, "no SQL statement given");
  // `tail` points past the first statement: "SELECT 1; SELECT 2" leaves " SELECT 2", which is
  // refused rather than silently dropped.
  if (!only_blanks(std::string_view(tail, sql.data() + sql.size() - tail))) {
    throw Error(SQLITE_MISUSE, "only one statement can run at a time");
  }
  return statement;
}

}  // namespace

// Prepared statements by SQL text. The list owns them and the map finds them. A lent entry must
// stay in place, because the borrower's deleter points at its `lent` flag.
class Connection::StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}

  // The cached statement of `sql` when no cursor holds it; otherwise one for this use only.
  StatementPtr lend(std::string_view sql) {
    if (const auto found = by_sql_.find(sql); found != by_sql_.end()) {
      // A prepared statement has one run and one set of bindings, so a second cursor on the same
      // SQL needs its own, finalized after use.
      if (found->second->lent) return prepare(db_, sql, 0);
      // splice relinks the node without moving it, so the iterator held in by_sql_ stays valid.
      entries_.splice(entries_.begin(), entries_, found->second);
      return lend_entry(entries_.front());
    }
    auto statement = prepare(db_, sql, SQLITE_PREPARE_PERSISTENT);
    // With all 64 entries lent, the new statement goes out uncached and is finalized by its user.
    if (!make_room()) return statement;
    entries_.push_front(Entry{std::string(sql), std::move(statement)});
    // The key views the entry's own copy of the text; the caller's `sql` may be gone after this
    // call.
    by_sql_.emplace(entries_.front().sql, entries_.begin());
    return lend_entry(entries_.front());
  }

 private:
  struct Entry {
    std::string sql;
    StatementPtr statement;
    bool lent = false;
  };

  // The result does not own the statement: its deleter gets the address of `lent`, so it resets
  // and gives back, while entry.statement remains the owner.
  static StatementPtr lend_entry(Entry& entry) {
    entry.lent = true;
    return StatementPtr(entry.statement.get(), StatementDeleter{&entry.lent});
  }

  // Drops the least recently used statement that is not lent when the cache is full; false when
  // every statement is lent.
  bool make_room() {
    if (entries_.size() < kCachedStatements) return true;
    for (auto it = entries_.end(); it != entries_.begin();) {
      --it;
      if (it->lent) continue;
      // Erased from the map first, since the key views the text that the list node frees.
      by_sql_.erase(it->sql);
      entries_.erase(it);
      return true;
    }
    return false;
  }

  sqlite3* db_;
  std::list<Entry> entries_;  // most recently used first; nodes never move
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql_;
};

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

Row::Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
    : names_(std::move(names)), values_(std::move(values)) {}

// Compares exactly, case included; when two columns share a name, the first one wins.
std::size_t Row::index(std::string_view name) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == name) return i;
  }
  throw Error(SQLITE_RANGE, "no column named '" + std::string(name) + "'");
}

const Value& Row::value(std::size_t column) const {
  if (column >= values_.size()) {
    throw Error(SQLITE_RANGE, "no column " + std::to_string(column));
  }
  return values_[column];
}

// No range check here: the getters above and below reach it after value() has checked the column.
const std::string& Row::name_of(std::size_t column) const { return (*names_)[column]; }

std::optional<std::string> Row::optional_text(std::size_t column) const {
  const auto& held = value(column).get();
  if (const auto* text = std::get_if<std::string>(&held)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&held)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&held)) return json_text::format_double(*real);
  return std::nullopt;
}

std::string Row::text(std::size_t column) const {
  auto text = optional_text(column);
  if (!text) mismatch(name_of(column), "text (it is NULL)");
  return std::move(*text);
}

std::optional<std::string> Row::take_optional_text(std::size_t column) {
  value(column);  // range check
  auto& held = values_[column].value_;
  if (auto* text = std::get_if<std::string>(&held)) {
    std::string taken = std::move(*text);
    // A moved-from string has no specified content. Clearing it makes a second take give an empty
    // text, not a leftover.
    text->clear();
    return taken;
  }
  return optional_text(column);
}

std::string Row::take_text(std::size_t column) {
  auto text = take_optional_text(column);
  if (!text) mismatch(name_of(column), "text (it is NULL)");
  return std::move(*text);
}

std::optional<double> Row::optional_real(std::size_t column) const {
  const auto& held = value(column).get();
  if (const auto* real = std::get_if<double>(&held)) return *real;
  if (const auto* integer = std::get_if<std::int64_t>(&held)) {
    return static_cast<double>(*integer);
  }
  if (const auto* text = std::get_if<std::string>(&held)) {
    // Absent means NULL alone: a text that is no number, such as "abc", throws even from the
    // optional getter.
    if (auto number = parse_number<double>(*text)) return number;
    mismatch(name_of(column), "a real number");
  }
  return std::nullopt;
}

double Row::real(std::size_t column) const {
  const auto real = optional_real(column);
  if (!real) mismatch(name_of(column), "a real number (it is NULL)");
  return *real;
}

std::optional<std::int64_t> Row::optional_integer(std::size_t column) const {
  const auto& held = value(column).get();
  if (const auto* integer = std::get_if<std::int64_t>(&held)) return *integer;
  if (const auto* real = std::get_if<double>(&held)) {
    // Casting a double outside the 64-bit range is undefined. The bound lies just under 2^63
    // (about 9.223e18), and NaN and infinities are refused with it.
    if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) {
      mismatch(name_of(column), "an integer");
    }
    return static_cast<std::int64_t>(*real);
  }
  if (const auto* text = std::get_if<std::string>(&held)) {
    // Stricter than the real case above: the text "12.0" throws, while the real 12.0 reads as 12.
    if (auto number = parse_number<std::int64_t>(*text)) return number;
    mismatch(name_of(column), "an integer");
  }
  return std::nullopt;
}

std::int64_t Row::integer(std::size_t column) const {
  const auto integer = optional_integer(column);
  if (!integer) mismatch(name_of(column), "an integer (it is NULL)");
  return *integer;
}

void StatementDeleter::operator()(sqlite3_stmt* statement) const {
  if (lent == nullptr) {
    sqlite3_finalize(statement);
    return;
  }
  // Ends the run and the read it holds. The code it returns repeats a failure of the last step, so
  // it is not looked at.
  sqlite3_reset(statement);
  // Drops pointers to values bound in place, which the cursor frees right after this.
  sqlite3_clear_bindings(statement);
  *lent = false;
}

Cursor::Cursor(std::unique_ptr<sqlite3_stmt, StatementDeleter> statement, sqlite3* db,
               std::unique_ptr<const std::vector<Value>> bound)
    : bound_(std::move(bound)), statement_(std::move(statement)), db_(db) {
  // If this throws, the members already built are destroyed, so a lent statement still returns to
  // the cache.
  step();
  // SQLite's count stays at the last write of the connection, so a read-only statement would
  // otherwise report the changes of an earlier one.
  changes_ = sqlite3_stmt_readonly(statement_.get()) != 0 ? 0 : sqlite3_changes64(db_);
  // Read after the first step: a statement prepared before a schema change is prepared anew
  // there, and its columns may have changed.
  auto names = std::make_shared<std::vector<std::string>>();
  const int count = sqlite3_column_count(statement_.get());
  for (int i = 0; i < count; ++i) names->emplace_back(sqlite3_column_name(statement_.get(), i));
  names_ = std::move(names);
}

void Cursor::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) {
    has_row_ = true;
    return;
  }
  // Cleared before raising, so a cursor whose step failed reads as finished and is not stepped
  // again.
  has_row_ = false;
  if (code != SQLITE_DONE) raise(db_, code);
}

// Copies the current row, then steps, because a step invalidates the column data. With two rows,
// the constructor reaches row 1, the first call returns it and moves to row 2, the second returns
// that, and the third gives nothing. A failure on the way to row 2 is thrown by the first call.
std::optional<Row> Cursor::fetchone() {
  if (!has_row_) return std::nullopt;
  std::vector<Value> values;
  values.reserve(names_->size());
  for (std::size_t i = 0; i < names_->size(); ++i) {
    values.push_back(column_value(statement_.get(), static_cast<int>(i)));
  }
  Row row(names_, std::move(values));
  step();
  return row;
}

bool Cursor::fetch_into(Row& row) {
  if (!has_row_) return false;
  // Rows of one cursor share the names, so in a loop this assigns on the first pass alone.
  if (row.names_ != names_) row.names_ = names_;
  row.values_.resize(names_->size());
  for (std::size_t i = 0; i < names_->size(); ++i) {
    row.values_[i] = column_value(statement_.get(), static_cast<int>(i));
  }
  step();
  return true;
}

std::vector<Row> Cursor::fetchall() {
  std::vector<Row> rows;
  while (auto row = fetchone()) rows.push_back(std::move(*row));
  return rows;
}

// close_v2 tolerates statements not yet finalized and puts off the real close until the last of
// them is gone.
void ConnectionDeleter::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(std::unique_ptr<sqlite3, ConnectionDeleter> db)
    : db_(std::move(db)), statements_(std::make_unique<StatementCache>(db_.get())) {}

Connection::Connection(Connection&& other) noexcept = default;

// The old cache must go first: its statements are finalized while their database is still open.
// Assigning in declaration order would close the database before them.
Connection& Connection::operator=(Connection&& other) noexcept {
  statements_ = std::move(other.statements_);
  db_ = std::move(other.db_);
  return *this;
}

Connection::~Connection() = default;

Connection Connection::open(const std::filesystem::path& path) {
  // The limit is process-wide, and a local static sets it once, on the first open.
  static const sqlite3_int64 kept_limit = sqlite3_soft_heap_limit64(kSoftHeapLimitBytes);
  (void)kept_limit;
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails. Owning it before the check closes
  // it on the throw, after raise has read its message.
  Connection connection{std::unique_ptr<sqlite3, ConnectionDeleter>(raw)};
  if (code != SQLITE_OK) raise(raw, code);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  connection.execute("PRAGMA journal_mode=WAL").fetchall();
  // In WAL mode NORMAL syncs the log at checkpoints, not at every commit: the database stays
  // consistent through a power cut, which may undo the last commits (files a commit names are
  // synced before it, so what is lost is a row, never the bytes a kept row names).
  connection.execute("PRAGMA synchronous=NORMAL");
  // A setting of the connection, not stored in the file, so each open must repeat it.
  connection.execute("PRAGMA foreign_keys=ON");
  return connection;
}

// The caller's values may be gone before the cursor is read, so this overload has SQLite copy the
// texts.
Cursor Connection::execute(std::string_view sql, const std::vector<Value>& params) {
  auto statement = statements_ ? statements_->lend(sql) : prepare(db_.get(), sql, 0);
  bind_all(db_.get(), statement.get(), params, false);
  return Cursor(std::move(statement), db_.get(), nullptr);
}

Cursor Connection::execute(std::string_view sql, std::vector<Value>&& params) {
  // Made before the statement, so that the statement is let go first on a failure.
  std::unique_ptr<const std::vector<Value>> bound;
  // On the heap, the values keep their address when the cursor is moved. Without parameters
  // nothing is allocated.
  if (!params.empty()) bound = std::make_unique<const std::vector<Value>>(std::move(params));
  const std::vector<Value> none;
  auto statement = statements_ ? statements_->lend(sql) : prepare(db_.get(), sql, 0);
  bind_all(db_.get(), statement.get(), bound ? *bound : none, true);
  return Cursor(std::move(statement), db_.get(), std::move(bound));
}

// Steps the statement itself, without building a Cursor. Absent means no row: a query such as
// "SELECT MAX(x)" over an empty table gives one row holding NULL, which throws.
std::optional<std::int64_t> Connection::first_integer(std::string_view sql) {
  auto statement = statements_ ? statements_->lend(sql) : prepare(db_.get(), sql, 0);
  const int code = sqlite3_step(statement.get());
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) raise(db_.get(), code);
  if (sqlite3_column_type(statement.get(), 0) == SQLITE_INTEGER) {
    return sqlite3_column_int64(statement.get(), 0);
  }
  // Any other value converts (or fails) as in a row.
  auto names = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{sqlite3_column_name(statement.get(), 0)});
  return Row(std::move(names), {column_value(statement.get(), 0)}).integer(0);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

// SQLite treats a COMMIT outside a transaction as an error, hence the check.
void Connection::commit() {
  if (in_transaction()) execute("COMMIT");
}

// Some failures, such as a full disk, can make SQLite roll back by itself; a second ROLLBACK would
// then fail and hide the first error.
void Connection::rollback() {
  if (in_transaction()) execute("ROLLBACK");
}

}  // namespace ondara::sidecar::sqlite
