/*
 * Checks four steps of engine start-up in process: reading the socket time-out and the port from
 * text, pointing the MeCab variables at a dictionary, and moving old logs into the log folder. The
 * two parsers run over tables of text and expected value. The other two act on the environment and
 * the file system, so their fixtures give each test a temporary home and control the variables
 * before the call. Those tests then read back the variables, files and links that the call left
 * behind.
 */
#include "ondara_sidecar/entry/engine_entry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/support.hpp"

namespace ondara::sidecar::engine_entry::detail {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// An unset variable gives nullopt and a variable set to nothing gives "", a difference the
// dictionary tests rely on. The text is copied because a later change of the environment may
// invalidate the pointer from getenv.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(SocketTimeoutTest, ParsesNonNegativeFiniteNumbers) {
  // The literal "\x1f" "1.5" is in two parts because a hex escape takes every hex digit that
  // follows: in one piece it would read as \x1f1.
  const std::pair<const char*, double> cases[] = {
      {"30", 30.0},
      {"2.5", 2.5},
      {" 2.5 \n", 2.5},
      {"+1", 1.0},
      {"0", 0.0},
      {"1e1", 10.0},
      {".5", 0.5},
      {"-0", 0.0},
      // Surrounding white space is the engine's Unicode white space.
      {"2.5\u3000", 2.5},
      {"\u00a0\u20033\u2028", 3.0},
      {"\x1f"
       "1.5\x1c",
       1.5},
  };
  // Exact comparison works because values such as 2.5 and 0.5 have an exact binary form. -0.0
  // equals 0.0, so the sign of the "-0" result is left open.
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_socket_timeout(text), seconds) << text;
}

TEST(SocketTimeoutTest, RefusesEmptyNegativeAndNonNumbers) {
  for (const char* text : {"", "  ", "abc", "-1", "-0.5", "nan", "inf", "2.5s", "1,5", "+-1"}) {
    EXPECT_THROW(parse_socket_timeout(text), std::invalid_argument) << '"' << text << '"';
  }
}

TEST(PortTest, ParsesIntegersAndFallsBackOtherwise) {
  const std::pair<const char*, long long> cases[] = {
      {"8080", 8080},
      {" 8080 ", 8080},
      {"\t80\n", 80},
      {"+81", 81},
      {"-1", -1},
      {"70000", 70000},
      {"0", 0},
      {"", 19280},
      {"abc", 19280},
      {"80.0", 19280},
      {"8 080", 19280},
      {"0x50", 19280},
      {"8080\u00a0", 8080},
      {"\u3000\u0085 81\u2009", 81},
      {"80\u200b", 19280},
      {"99999999999999999999", std::numeric_limits<long long>::max()},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(parse_port(text), port) << '"' << text << '"';
}

class DictionaryEnvironmentTest : public ::testing::Test {
 protected:
  fs::path dicdir() const { return home_.root() / "dic"; }
  fs::path mecabrc() const { return home_.root() / "mecabrc"; }

  test::TempEngineHome home_;
  // Without this, a MeCab setting in the shell that runs the tests would count as present and be
  // kept.
  test::ScopedEnvironment clean_{{}, {"MECABRC", "MECAB_DICDIR"}};
};

TEST_F(DictionaryEnvironmentTest, SetsBothWhenTheDictionaryIsThere) {
  write_text(dicdir() / "sys.dic", "dictionary");

  configure_japanese_tts_dependencies(dicdir(), mecabrc());

  EXPECT_EQ(env_value("MECABRC"), mecabrc().string());
  EXPECT_EQ(env_value("MECAB_DICDIR"), dicdir().string());
}

TEST_F(DictionaryEnvironmentTest, KeepsPresentValuesEvenEmpty) {
  write_text(dicdir() / "sys.dic", "dictionary");
  // Only MECABRC is present here, which shows that each variable is decided by itself: the empty
  // one stays and the other is still set.
  test::ScopedEnvironment present(test::Environment{{"MECABRC", ""}});

  configure_japanese_tts_dependencies(dicdir(), mecabrc());

  EXPECT_EQ(env_value("MECABRC"), "");
  EXPECT_EQ(env_value("MECAB_DICDIR"), dicdir().string());
}

TEST_F(DictionaryEnvironmentTest, SetsNothingWithoutARegularSysDic) {
  configure_japanese_tts_dependencies(dicdir(), mecabrc());
  // The first call found no sys.dic at all; now the name exists but is a folder. One check at the
  // end covers both calls, since a variable set by either would still be there.
  fs::create_directories(dicdir() / "sys.dic");
  configure_japanese_tts_dependencies(dicdir(), mecabrc());

  EXPECT_EQ(env_value("MECABRC"), std::nullopt);
  EXPECT_EQ(env_value("MECAB_DICDIR"), std::nullopt);
}

class LegacyLogMigrationTest : public ::testing::Test {
 protected:
  fs::path legacy() const { return home_.legacy_log_dir(); }
  fs::path logs() const { return home_.log_dir(); }

  test::TempEngineHome home_;
  // Must stay below home_, because members are built in declaration order and this one reads
  // home_.
  test::ScopedEnvironment env_{home_.environment()};
};

TEST_F(LegacyLogMigrationTest, MovesEntriesThatAreNotInTheLogFolder) {
  write_text(legacy() / "sidecar.log", "legacy sidecar\n");
  write_text(legacy() / "app.log", "legacy app\n");
  write_text(logs() / "sidecar.log", "current sidecar\n");

  migrate_legacy_runtime_logs(logs());

  EXPECT_EQ(read_text(logs() / "app.log"), "legacy app\n");
  EXPECT_EQ(read_text(logs() / "sidecar.log"), "current sidecar\n");
  EXPECT_EQ(read_text(legacy() / "sidecar.log"), "legacy sidecar\n");
  EXPECT_FALSE(fs::exists(legacy() / "app.log"));
}

TEST_F(LegacyLogMigrationTest, MovesFoldersAndRemovesTheEmptiedLegacyFolder) {
  write_text(legacy() / "sidecar.log.1", "old\n");
  write_text(legacy() / "crash" / "report.txt", "report\n");

  migrate_legacy_runtime_logs(logs());

  EXPECT_EQ(read_text(logs() / "sidecar.log.1"), "old\n");
  EXPECT_EQ(read_text(logs() / "crash" / "report.txt"), "report\n");
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(LegacyLogMigrationTest, NeverReplacesAnEntryEvenADanglingLink) {
  write_text(legacy() / "app.log", "legacy app\n");
  fs::create_directories(logs());
  // fs::exists follows links and reports false for this one, so a check by exists alone would take
  // the name as free and a rename would replace the link.
  fs::create_symlink(home_.root() / "missing", logs() / "app.log");

  migrate_legacy_runtime_logs(logs());

  EXPECT_TRUE(fs::is_symlink(logs() / "app.log"));
  EXPECT_EQ(read_text(legacy() / "app.log"), "legacy app\n");
}

TEST_F(LegacyLogMigrationTest, LeavesALegacyLinkToTheLogFolderAlone) {
  write_text(logs() / "sidecar.log", "current\n");
  fs::create_directories(legacy().parent_path());
  fs::create_directory_symlink(logs(), legacy());

  migrate_legacy_runtime_logs(logs());

  EXPECT_TRUE(fs::is_symlink(legacy()));
  EXPECT_EQ(read_text(logs() / "sidecar.log"), "current\n");
}

TEST_F(LegacyLogMigrationTest, KeepsALegacyLinkToAFolderThatStillHoldsEntries) {
  const fs::path elsewhere = home_.root() / "kept-logs";
  // sidecar.log is in both folders, so it can't move and the linked folder doesn't become empty.
  write_text(elsewhere / "sidecar.log", "kept\n");
  write_text(logs() / "sidecar.log", "current\n");
  fs::create_directories(legacy().parent_path());
  fs::create_directory_symlink(elsewhere, legacy());

  migrate_legacy_runtime_logs(logs());

  EXPECT_TRUE(fs::is_symlink(legacy()));
  EXPECT_EQ(read_text(elsewhere / "sidecar.log"), "kept\n");
  EXPECT_EQ(read_text(logs() / "sidecar.log"), "current\n");
}

TEST_F(LegacyLogMigrationTest, DoesNothingWithoutALegacyFolder) {
  migrate_legacy_runtime_logs(logs());

  // With nothing to move, the log folder must not even be created.
  EXPECT_FALSE(fs::exists(logs()));
}

}  // namespace
}  // namespace ondara::sidecar::engine_entry::detail
