// The connection's prepared statements: reused runs answer with their own parameters, a statement
// that an open cursor holds is never shared, a finished or dropped cursor holds no read, and a
// schema change reaches statements prepared before it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::sqlite {
namespace {

// The tests run this one text again and again, because a statement is only reused for the same SQL
// text. ORDER BY id gives the rows in insertion order, so expected names can be compared as exact
// lists.
constexpr const char* kByTag = "SELECT name FROM items WHERE tag = ? ORDER BY id";

class StatementsTest : public ::testing::Test {
 protected:
  // The table starts empty, so the rows get ids 1 to 4. Tests build on this: tag "short" matches a
  // and then c, id 1 is a, and the next row inserted without an id gets 5.
  void SetUp() override {
    connection_.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, tag TEXT)");
    for (const auto& [name, tag] : std::vector<std::pair<std::string, std::string>>{
             {"a", "short"}, {"b", long_tag()}, {"c", "short"}, {"d", "other"}}) {
      connection_.execute("INSERT INTO items (name, tag) VALUES (?, ?)", {name, tag});
    }
  }

  // Longer than any small-string buffer: its text lives on the heap.
  static std::string long_tag() { return std::string(40, 'x'); }

  // Takes the cursor by value, so it is drained and destroyed before the caller goes on. The query
  // must have a column called "name".
  static std::vector<std::string> names(Cursor cursor) {
    std::vector<std::string> found;
    for (const auto& row : cursor.fetchall()) found.push_back(row.text("name"));
    return found;
  }

  std::filesystem::path file() const { return home_.root() / "test.sqlite3"; }

  // Must stay above connection_, whose initializer calls file() and so reads home_. Destruction
  // runs the other way round, so the connection goes before the home.
  test::TempEngineHome home_;
  Connection connection_ = Connection::open(file());
};

TEST_F(StatementsTest, ReusedStatementsAnswerEachRunWithItsOwnParameters) {
  const std::vector<std::string> copied_tag = {"other"};
  const struct {
    const char* name;
    std::string tag;
    bool copied;
    std::vector<std::string> expected;
  } cases[] = {
      {"short text in place", "short", false, {"a", "c"}},
      {"long text in place", long_tag(), false, {"b"}},
      {"copied text", "other", true, {"d"}},
      {"no match", "none", false, {}},
      {"again the first", "short", false, {"a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the cursor, so this vector outlives it in the copied case.
    const std::vector<Value> params = {c.tag};
    std::optional<Cursor> cursor;
    if (c.copied) {
      cursor.emplace(connection_.execute(kByTag, params));
    } else {
      // The braced list is gone when this statement ends, but the rows are read later, so the
      // values have to live on with the cursor. The 40-character tag covers text on the heap,
      // "short" covers text inside the string object, whose address changes with a move.
      cursor.emplace(connection_.execute(kByTag, {c.tag}));
    }
    // A cursor that moves keeps the values its statement reads.
    EXPECT_EQ(names(std::move(*cursor)), c.expected);
  }
}

TEST_F(StatementsTest, ARunWhileAnotherCursorOfTheSameTextIsOpenGetsItsOwnStatement) {
  auto outer = connection_.execute(kByTag, {"short"});
  const auto first = outer.fetchone();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text("name"), "a");

  // The outer cursor stands on a, with c still to come. If this run bound its tag to the same
  // statement, the outer cursor would lose its place and the next fetch would not give c.
  EXPECT_EQ(names(connection_.execute(kByTag, {long_tag()})), std::vector<std::string>{"b"});

  const auto second = outer.fetchone();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text("name"), "c");
  EXPECT_FALSE(outer.fetchone());
}

TEST_F(StatementsTest, ADroppedCursorHoldsNoReadSoOtherWritesShowAndCheckpointsComplete) {
  connection_.execute("PRAGMA wal_autocheckpoint=0").fetchall();
  {
    // Two rows match and only a is fetched, so the closing brace drops a cursor that is not
    // finished.
    auto partly_read = connection_.execute(kByTag, {"short"});
    ASSERT_TRUE(partly_read.fetchone());
  }
  auto other = Connection::open(file());
  // A reader that still held the log would make the checkpoint below wait this long, then give up.
  other.execute("PRAGMA busy_timeout=2000").fetchall();
  other.execute("INSERT INTO items (name, tag) VALUES ('e', 'short')");

  // If the dropped cursor still held its read, this connection would stay on the old snapshot and
  // e, written by the other connection, would be absent.
  EXPECT_EQ(names(connection_.execute(kByTag, {"short"})),
            (std::vector<std::string>{"a", "c", "e"}));
  const auto checkpoint = other.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchone();
  ASSERT_TRUE(checkpoint);
  // Column 0 of the checkpoint's row is SQLite's busy flag: 0 means it was not blocked.
  EXPECT_EQ(checkpoint->integer(0), 0) << "a reader still holds the log";
}

TEST_F(StatementsTest, AStatementPreparedBeforeASchemaChangeSeesTheNewColumns) {
  const char* all = "SELECT * FROM items WHERE id = ?";
  EXPECT_EQ(connection_.execute(all, {1}).fetchone()->size(), 3u);

  // The change comes from a second, short-lived connection, so the first one can learn of it only
  // from the database. Its statement was prepared when * meant three columns; the next run must
  // report four, with the default filled in for the old row.
  Connection::open(file()).execute("ALTER TABLE items ADD COLUMN note TEXT DEFAULT 'new'");

  const auto row = connection_.execute(all, {1}).fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->size(), 4u);
  EXPECT_EQ(row->text("note"), "new");
  EXPECT_EQ(row->text("name"), "a");
}

TEST_F(StatementsTest, AnOpenCursorOutlivesTheTurnoverOfManyOtherTexts) {
  auto held = connection_.execute(kByTag, {"short"});
  ASSERT_TRUE(held.fetchone());
  // Makes 200 different texts, "SELECT ? + 0" to "SELECT ? + 199", while held is part way through
  // its rows. However many statements are kept, making room for new ones must not finalize the one
  // held still reads from.
  for (int i = 0; i < 200; ++i) {
    const auto row =
        connection_.execute("SELECT ? + " + std::to_string(i) + " AS total", {1}).fetchone();
    ASSERT_EQ(row->integer("total"), i + 1);
  }
  const auto rest = held.fetchone();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->text("name"), "c");
  // held was not read to its end, so this run again meets an open cursor of the same text.
  EXPECT_EQ(names(connection_.execute(kByTag, {"short"})), (std::vector<std::string>{"a", "c"}));
}

TEST_F(StatementsTest, FailedRunsLeaveTheStatementUsable) {
  const char* insert = "INSERT INTO items (id, name, tag) VALUES (?, ?, ?)";
  // Four ways to fail: two values for one placeholder, an id that is taken, two statements in one
  // text, and a text with no statement in it. The first two texts are run again below and must
  // work with no leftovers from the failed run.
  EXPECT_THROW(connection_.execute(kByTag, {"short", "extra"}), Error);
  EXPECT_THROW(connection_.execute(insert, {1, "dup", "short"}), Error);
  EXPECT_THROW(connection_.execute("SELECT 1; SELECT 2"), Error);
  EXPECT_THROW(connection_.execute("  ;"), Error);

  EXPECT_EQ(connection_.execute(insert, {9, "f", "short"}).changes(), 1);
  EXPECT_EQ(names(connection_.execute(kByTag, {"short"})),
            (std::vector<std::string>{"a", "c", "f"}));
}

TEST_F(StatementsTest, AMovedConnectionKeepsItsStatementsWorking) {
  EXPECT_EQ(names(connection_.execute(kByTag, {"other"})), std::vector<std::string>{"d"});
  Connection moved = std::move(connection_);
  EXPECT_EQ(names(moved.execute(kByTag, {"other"})), std::vector<std::string>{"d"});
  // Moves back into the moved-from object, which must accept a new connection and then run the
  // statement prepared before both moves.
  connection_ = std::move(moved);
  EXPECT_EQ(names(connection_.execute(kByTag, {"short"})), (std::vector<std::string>{"a", "c"}));
}

// One reused row takes each row in turn: texts move out whole (heap-sized ones too), other
// values read as text as before, NULL is refused, and the row is left as it was at the end.
TEST_F(StatementsTest, FetchIntoReadsEveryRowIntoOneReusedRow) {
  // Becomes row 5, the only one with NULL in name and tag.
  connection_.execute("INSERT INTO items (name, tag) VALUES (NULL, NULL)");
  auto cursor = connection_.execute("SELECT id, name, tag FROM items ORDER BY id");
  Row row;
  std::vector<std::string> read;
  std::string tail;
  while (cursor.fetch_into(row)) {
    ASSERT_EQ(row.size(), 3u);
    // The id is an integer column, read here as text. It is taken before the NULL check, so tail
    // also records the row that is skipped.
    tail = row.take_text(0);
    if (row.is_null(1)) {
      EXPECT_THROW(row.take_text(1), Error);
      EXPECT_EQ(row.take_optional_text(2), std::nullopt);
      continue;
    }
    read.push_back(tail + ":" + row.take_text(1) + ":" + *row.take_optional_text(2));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"1:a:short", "2:b:" + long_tag(), "3:c:short",
                                            "4:d:other"}));
  // Row 5 is not in read; this shows that the loop did reach it.
  EXPECT_EQ(tail, "5");
  // Fetching again after the end still answers false and leaves the column names and the NULLs of
  // row 5 in place.
  EXPECT_FALSE(cursor.fetch_into(row));
  EXPECT_EQ(row.column_name(2), "tag");
  EXPECT_TRUE(row.is_null(1));
  EXPECT_EQ(names(connection_.execute(kByTag, {"short"})), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace ondara::sidecar::sqlite
