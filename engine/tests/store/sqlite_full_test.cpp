// A database that cannot grow: the write fails with SQLite's own error (SQLITE_FULL), the failed
// transaction leaves nothing, and the connection goes on reading and writing once there is room
// again.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::sqlite {
namespace {

TEST(SqliteFull, AFullDatabaseFailsWithSqlitesErrorAndKeepsWhatWasCommitted) {
  test::TempEngineHome home;
  test::ScopedEnvironment environment(home.environment());
  std::filesystem::create_directories(home.state_dir());
  Connection connection = Connection::open(home.state_dir() / "full.sqlite3");
  connection.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
  connection.execute("INSERT INTO notes (body) VALUES ('kept')");
  const std::int64_t pages = connection.execute("PRAGMA page_count").fetchone()->integer(0);
  // SQLITE_FULL, as a disk with no room left gives it.
  connection.execute("PRAGMA max_page_count = " + std::to_string(pages + 2));

  connection.execute("BEGIN IMMEDIATE");
  try {
    for (int row = 0; row < 1000; ++row) {
      connection.execute("INSERT INTO notes (body) VALUES (?)", {std::string(4096, 'x')});
    }
    FAIL() << "the database never filled up";
  } catch (const Error& error) {
    EXPECT_EQ(error.code() & 0xff, SQLITE_FULL) << error.what();
  }
  connection.rollback();

  EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM notes").fetchone()->integer(0), 1);
  connection.execute("PRAGMA max_page_count = 1000000");
  connection.execute("INSERT INTO notes (body) VALUES ('after')");
  EXPECT_EQ(connection.execute("SELECT body FROM notes ORDER BY id DESC").fetchone()->text(0),
            "after");
}

}  // namespace
}  // namespace ondara::sidecar::sqlite
