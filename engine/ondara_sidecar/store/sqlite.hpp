#pragma once
// A small RAII layer over the SQLite C API: connections, statements with positional "?"
// parameters, and rows read by column name or position with explicit NULL checks.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ondara::sidecar::sqlite {

// A failure of SQLite (with its extended result code) or of a column conversion
// (SQLITE_MISMATCH).
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  int code() const { return code_; }

 private:
  int code_;
};

// One SQL value: NULL, integer, real or text (a BLOB reads as its bytes in text).
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  template <std::integral T>
  Value(T value) : value_(static_cast<std::int64_t>(value)) {}
  Value(double value) : value_(value) {}
  Value(std::string value) : value_(std::move(value)) {}
  Value(std::string_view value) : value_(std::string(value)) {}
  Value(const char* value) : value_(std::string(value)) {}
  template <typename T>
  Value(const std::optional<T>& value) {
    if (value) *this = Value(*value);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  const std::variant<std::monostate, std::int64_t, double, std::string>& get() const {
    return value_;
  }

 private:
  friend class Row;
  std::variant<std::monostate, std::int64_t, double, std::string> value_;
};

// One result row, copied out of the statement. Getters take a column index or name; an
// unknown name throws. The non-optional getters throw on NULL.
class Row {
 public:
  // A row with no columns, to be filled by Cursor::fetch_into.
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values);

  std::size_t size() const { return values_.size(); }
  std::size_t index(std::string_view name) const;
  // The name of a column as the statement gives it.
  const std::string& column_name(std::size_t column) const { return name_of(column); }

  const Value& value(std::size_t column) const;
  const Value& value(std::string_view name) const { return value(index(name)); }
  bool is_null(std::size_t column) const { return value(column).is_null(); }
  bool is_null(std::string_view name) const { return value(name).is_null(); }

  // Text form: text as is, integers in decimal, reals in their shortest round-trip form.
  std::optional<std::string> optional_text(std::size_t column) const;
  std::optional<std::string> optional_text(std::string_view name) const {
    return optional_text(index(name));
  }
  std::string text(std::size_t column) const;
  std::string text(std::string_view name) const { return text(index(name)); }
  // The same, moving a text value out of the row (which keeps an empty text there).
  std::optional<std::string> take_optional_text(std::size_t column);
  std::string take_text(std::size_t column);

  // Integers and reals as a double; a text must hold a whole decimal number.
  std::optional<double> optional_real(std::size_t column) const;
  std::optional<double> optional_real(std::string_view name) const {
    return optional_real(index(name));
  }
  double real(std::size_t column) const;
  double real(std::string_view name) const { return real(index(name)); }

  // Integers as they are, reals cut toward zero; a text must hold a whole decimal integer.
  std::optional<std::int64_t> optional_integer(std::size_t column) const;
  std::optional<std::int64_t> optional_integer(std::string_view name) const {
    return optional_integer(index(name));
  }
  std::int64_t integer(std::size_t column) const;
  std::int64_t integer(std::string_view name) const { return integer(index(name)); }

 private:
  friend class Cursor;
  const std::string& name_of(std::size_t column) const;

  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

// A statement on loan from its connection's cache goes back there reset with its parameters
// cleared (`lent` marks the loan); any other statement is finalized.
struct StatementDeleter {
  bool* lent = nullptr;
  void operator()(sqlite3_stmt* statement) const;
};

// The running statement of one execute(). It has taken its first step already, so a write is
// done before the cursor is read; it must not outlive its connection. Destroying it ends the
// statement (and the read it holds) even when rows are left.
class Cursor {
 public:
  std::optional<Row> fetchone();
  std::vector<Row> fetchall();
  // The next row into `row`, reusing its storage; false (with `row` unchanged) when no row is left.
  bool fetch_into(Row& row);
  // Rows the statement inserted, updated or deleted (not counting trigger writes).
  std::int64_t changes() const { return changes_; }

 private:
  friend class Connection;
  Cursor(std::unique_ptr<sqlite3_stmt, StatementDeleter> statement, sqlite3* db,
         std::unique_ptr<const std::vector<Value>> bound);
  void step();

  // Values the statement reads in place: released only after the statement has ended.
  std::unique_ptr<const std::vector<Value>> bound_;
  std::unique_ptr<sqlite3_stmt, StatementDeleter> statement_;
  sqlite3* db_;
  std::shared_ptr<const std::vector<std::string>> names_;
  bool has_row_ = false;
  std::int64_t changes_ = 0;
};

struct ConnectionDeleter {
  void operator()(sqlite3* db) const;
};

class Connection {
 public:
  // Opens (creating when needed) the database file: WAL journal with synchronous=NORMAL, foreign
  // keys enforced, a 30 s wait for another connection's lock, extended result codes. SQLite opens
  // its files close-on-exec.
  static Connection open(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Runs exactly one statement with positional parameters. The connection keeps the statements
  // of recent SQL texts prepared and reuses one that no open cursor holds.
  Cursor execute(std::string_view sql, const std::vector<Value>& params);
  // The same; the cursor keeps the values and the statement reads them without a copy.
  Cursor execute(std::string_view sql, std::vector<Value>&& params = {});

  // The first column of the first row of a one-statement query without parameters, read as
  // Row::integer reads it, with no row copied out; absent when the query gives no row.
  std::optional<std::int64_t> first_integer(std::string_view sql);

  std::int64_t changes() const;
  bool in_transaction() const;
  // Both do nothing when no transaction is open.
  void commit();
  void rollback();

  sqlite3* handle() const { return db_.get(); }

 private:
  class StatementCache;

  explicit Connection(std::unique_ptr<sqlite3, ConnectionDeleter> db);

  std::unique_ptr<sqlite3, ConnectionDeleter> db_;
  // Declared after db_: its statements are finalized before the connection closes.
  std::unique_ptr<StatementCache> statements_;
};

}  // namespace ondara::sidecar::sqlite
