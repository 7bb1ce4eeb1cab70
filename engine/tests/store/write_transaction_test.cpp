// The write transaction of a connection scope: committed and handed back by commit(), rolled back
// and closed when an exception or an early return drops it, and begun with the database's write
// lock (a second writer waits its busy time-out, then fails).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/store/store_contract.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::persistence {
namespace {

// The table is made through a connection that closes at the end of SetUp, so each test starts from
// an empty table in the file and later connections share nothing but that file.
class WriteTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connection = sqlite::Connection::open(file());
    connection.execute("CREATE TABLE items (name TEXT)");
  }

  std::filesystem::path file() const { return home_.root() / "test.sqlite3"; }

  // A scope on a new connection; a clean end hands the connection to `released_`.
  ConnectionScope scope() {
    // The callback keeps a pointer to the fixture and moves the connection into it, so a scope
    // must not outlive the test that made it.
    return ConnectionScope(sqlite::Connection::open(file()), [this](sqlite::Connection connection) {
      released_.emplace(std::move(connection));
    });
  }

  // Counts through a connection of its own, which sees committed rows only: an insert that is
  // still open or was rolled back is not counted. The -1 for a missing value matches no expected
  // count.
  std::int64_t rows() {
    auto reader = sqlite::Connection::open(file());
    return reader.first_integer("SELECT COUNT(*) FROM items").value_or(-1);
  }

  test::TempEngineHome home_;
  std::optional<sqlite::Connection> released_;
};

TEST_F(WriteTransactionTest, KeepsTheWritesOnlyWhenCommitted) {
  enum class End { kCommit, kThrow, kDrop };
  const struct {
    const char* name;
    End end;
    std::int64_t rows;
    bool released;
  } cases[] = {
      {"commit", End::kCommit, 1, true},
      {"exception", End::kThrow, 0, false},
      {"early return", End::kDrop, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The commit case leaves one row behind; without this delete the exception case after it would
    // count 1 instead of 0.
    sqlite::Connection::open(file()).execute("DELETE FROM items");
    // A connection left from the commit case would otherwise pass for one released by the next
    // case.
    released_.reset();
    try {
      // Declared inside the try block so that its destructor has run, on all three ways out,
      // before the rows are counted.
      WriteTransaction transaction(scope());
      EXPECT_TRUE(transaction.connection().in_transaction());
      transaction.connection().execute("INSERT INTO items VALUES ('a')");
      if (c.end == End::kThrow) throw std::runtime_error("stop");
      if (c.end == End::kCommit) transaction.commit();
    } catch (const std::runtime_error&) {
      EXPECT_EQ(c.end, End::kThrow);
    }
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(released_.has_value(), c.released);
    if (released_) {
      EXPECT_FALSE(released_->in_transaction());
    }
  }
}

TEST_F(WriteTransactionTest, RunCommitsWhatFnReturnsAndRollsBackWhatItThrows) {
  const int answer = WriteTransaction::run(scope(), [](sqlite::Connection& connection) {
    connection.execute("INSERT INTO items VALUES ('a')");
    return 7;
  });
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(released_.has_value());

  released_.reset();
  EXPECT_THROW(WriteTransaction::run(scope(),
                                     [](sqlite::Connection& connection) {
                                       connection.execute("INSERT INTO items VALUES ('b')");
                                       throw std::invalid_argument("refused");
                                     }),
               std::invalid_argument);
  // Still the one row of the first run: a count of 2 would mean that 'b' was kept despite the
  // exception.
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(released_.has_value());
}

TEST_F(WriteTransactionTest, BeginsWithTheWriteLockSoASecondWriterFailsAfterItsWait) {
  WriteTransaction first(scope());
  auto other = sqlite::Connection::open(file());
  // With no busy time-out SQLite reports the held lock at once, so the test does not have to sit
  // through a wait.
  other.execute("PRAGMA busy_timeout = 0");
  try {
    begin_write(other);
    ADD_FAILURE() << "a second write transaction began beside the first";
  } catch (const sqlite::Error& error) {
    // SQLite keeps the primary code in the low byte of an extended one: SQLITE_BUSY_SNAPSHOT is
    // 517, and 517 & 0xff gives 5, SQLITE_BUSY.
    EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
  }
  // The failed begin must leave no transaction open, since the same connection begins again once
  // the first writer has committed and given up the lock.
  EXPECT_FALSE(other.in_transaction());
  first.commit();
  begin_write(other);
  EXPECT_TRUE(other.in_transaction());
  other.rollback();
}

}  // namespace
}  // namespace ondara::sidecar::persistence
