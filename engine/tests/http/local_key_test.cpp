/*
 * Runs the local key functions on a token file in a temporary state folder and checks which
 * contents are kept, when a new token replaces them and which presented values match. The key is
 * cached for the whole process, so the fixture clears the cache before and after each test, and a
 * test that wants the file read again in the same folder must clear it too. The last test forks
 * instead, to let several processes create the token at once.
 */
#include "ondara_sidecar/http/local_key.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/support.hpp"

namespace ondara::sidecar::local_key {
namespace {

namespace fs = std::filesystem;
using test::file_mode;
using test::read_text;
using test::write_text;

const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// regex_match covers the whole text, so a line end after the 64 lower-case digits would fail.
// kHex64 has this form too, so tests of a kept token compare the value itself.
bool is_fresh_token(const std::string& text) {
  return std::regex_match(text, std::regex("[0-9a-f]{64}"));
}

class LocalKeyTest : public ::testing::Test {
 protected:
  LocalKeyTest() : env_(home_.environment()) { reset_local_key_cache(); }
  ~LocalKeyTest() override { reset_local_key_cache(); }

  fs::path token_file() const { return home_.token_file(); }
  // The log names the path with its links resolved, so the expected line resolves them as well;
  // weakly_canonical also accepts parts that do not exist yet.
  std::string created_line() const {
    return "local_key.created path=" + fs::weakly_canonical(token_file()).string();
  }

  // Must stay in front of env_: members are built in this order, and env_ is made from home_.
  test::TempEngineHome home_;
  test::ScopedEnvironment env_;
};

struct TokenFileCase {
  const char* name;
  std::string contents;
  bool kept;
  std::string token;  // when kept
};

TEST_F(LocalKeyTest, TokenFileRules) {
  std::string upper = kHex64;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  std::string spaced;
  // Gives "01 23 45" and so on; the space after the last pair is dropped below.
  for (std::size_t i = 0; i < kHex64.size(); i += 2) spaced += kHex64.substr(i, 2) + " ";
  spaced.pop_back();
  const std::string hex80 = kHex64 + "0123456789abcdef";

  // A kept token is made of whole pairs of hex digits, at least 64 digits in all, with white space
  // allowed around and between pairs. "0 " plus the last 63 digits still has 64, so the split pair
  // alone rules it out.
  const TokenFileCase cases[] = {
      {"64 hex and a line end", kHex64 + "\n", true, kHex64},
      {"white space around", "  \t" + kHex64 + "\r\n", true, kHex64},
      {"80 hex", hex80, true, hex80},
      {"upper case", upper, true, upper},
      {"pairs separated by spaces", spaced, true, spaced},
      {"63 hex", kHex64.substr(1), false, ""},
      {"letters beyond f", "g" + kHex64.substr(1), false, ""},
      {"odd number of digits", kHex64 + "a", false, ""},
      {"byte outside ASCII", kHex64 + "\xc3\xa9", false, ""},
      {"space inside a pair", "0 " + kHex64.substr(1), false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the token of the previous case would come from the cache and the new contents
    // would not be read.
    reset_local_key_cache();
    write_text(token_file(), c.contents);
    test::LogCapture log;

    const std::string token = ensure_local_key();

    if (c.kept) {
      EXPECT_EQ(token, c.token);
      // Only the returned token is stripped; the file keeps its white space.
      EXPECT_EQ(read_text(token_file()), c.contents);
      EXPECT_FALSE(log.contains("local_key.created"));
    } else {
      EXPECT_TRUE(is_fresh_token(token)) << token;
      EXPECT_EQ(read_text(token_file()), token);
      EXPECT_TRUE(log.contains(created_line()));
    }
    EXPECT_EQ(file_mode(token_file()), 0600u);
  }
}

TEST_F(LocalKeyTest, CreatesPrivateTokenFileWithLockAndNoLeftovers) {
  test::LogCapture log;
  const std::string token = ensure_local_key();

  EXPECT_TRUE(is_fresh_token(token));
  EXPECT_EQ(read_text(token_file()), token);
  EXPECT_EQ(file_mode(token_file()), 0600u);
  EXPECT_EQ(file_mode(home_.state_dir() / ".api-token.lock"), 0600u);
  EXPECT_TRUE(log.contains(created_line()));
  // Only the token and its lock may remain, so a temporary file left behind would fail here.
  for (const auto& entry : fs::directory_iterator(home_.state_dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == ".api-token" || name == ".api-token.lock") << name;
  }
}

TEST_F(LocalKeyTest, SetsModeOfKeptToken) {
  write_text(token_file(), kHex64);
  // Opened up first, so that the 0600 below must come from the call and not from how the file was
  // written.
  fs::permissions(token_file(), fs::perms(0644));

  EXPECT_EQ(ensure_local_key(), kHex64);
  EXPECT_EQ(file_mode(token_file()), 0600u);
}

TEST_F(LocalKeyTest, CachedTokenOutlivesTheFileUntilReset) {
  const std::string token = ensure_local_key();
  fs::remove(token_file());

  // The cache answers without looking at the file, which is why the removed file does not come
  // back.
  EXPECT_EQ(ensure_local_key(), token);
  EXPECT_TRUE(local_key_matches(token));
  EXPECT_FALSE(fs::exists(token_file()));

  reset_local_key_cache();
  const std::string replacement = ensure_local_key();
  EXPECT_NE(replacement, token);
  EXPECT_EQ(read_text(token_file()), replacement);
}

TEST_F(LocalKeyTest, OtherStateFolderMissesTheCache) {
  const std::string first = ensure_local_key();
  test::TempEngineHome other;
  // The cache is not cleared here, so a different token shows that it is tied to the state folder.
  test::ScopedEnvironment moved({{"ONDARA_STATE_DIR", other.state_dir().string()}});

  const std::string second = ensure_local_key();

  EXPECT_NE(second, first);
  EXPECT_EQ(read_text(other.token_file()), second);
}

// The state folder named through a link: the cache follows where the link points, even while
// the written path stays the same.
TEST_F(LocalKeyTest, LinkedStateFolderPointedElsewhereMissesTheCache) {
  const fs::path first_folder = home_.root() / "first";
  const fs::path second_folder = home_.root() / "second";
  fs::create_directories(first_folder);
  fs::create_directories(second_folder);
  // Only the second folder has a token, so kHex64 can be returned only after the link has moved.
  write_text(second_folder / ".api-token", kHex64);
  const fs::path linked = home_.root() / "linked-state";
  fs::create_directory_symlink(first_folder, linked);
  test::ScopedEnvironment moved({{"ONDARA_STATE_DIR", linked.string()}});

  const std::string first = ensure_local_key();
  EXPECT_EQ(ensure_local_key(), first);
  EXPECT_TRUE(local_key_matches(first));

  // The new link is made under another name and renamed over the old one, which swaps the target
  // in one step; rename acts on the link, not on the folder behind it.
  fs::create_directory_symlink(second_folder, home_.root() / "linked-state.new");
  fs::rename(home_.root() / "linked-state.new", linked);
  EXPECT_EQ(ensure_local_key(), kHex64);
  EXPECT_FALSE(local_key_matches(first));
  EXPECT_TRUE(local_key_matches(kHex64));
}

TEST_F(LocalKeyTest, MatchesOnlyTheExactTokenAfterStripping) {
  write_text(token_file(), kHex64);
  std::string upper = kHex64;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));

  // Upper case is accepted in a token file but does not match here, as the characters are compared
  // and not the hex values. After "\xc2\xa0" the last byte is stripped as Latin-1 white space, but
  // "\xc2" stays and spoils the match.
  const std::pair<std::string, bool> cases[] = {
      {kHex64, true},
      {"  " + kHex64 + "\t", true},
      {upper, false},
      {kHex64.substr(1), false},
      {kHex64 + "0", false},
      {"x" + kHex64.substr(1), false},
      {kHex64 + "\xc2\xa0", false},
      // Latin-1 white space around the value: NBSP and NEL bytes.
      {kHex64 + "\xa0", true},
      {"\x85" + kHex64 + "\x1f\xa0", true},
      {"   ", false},
  };
  for (const auto& [presented, expected] : cases) {
    EXPECT_EQ(local_key_matches(presented), expected) << '"' << presented << '"';
  }
}

TEST_F(LocalKeyTest, AbsentOrEmptyTokenTouchesNoFile) {
  EXPECT_FALSE(local_key_matches(std::nullopt));
  EXPECT_FALSE(local_key_matches(std::string()));
  EXPECT_FALSE(fs::exists(home_.state_dir()));

  // Blanks are not empty, so this call goes on to load the key and creates the file, though the
  // answer is still false.
  EXPECT_FALSE(local_key_matches(std::string("  ")));
  EXPECT_TRUE(fs::exists(token_file()));
}

TEST_F(LocalKeyTest, ConcurrentProcessesAgreeOnOneToken) {
  constexpr int kProcesses = 8;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // The children inherit an empty cache, so each must go to the file. A line is 65 bytes, well
      // below the size up to which pipe writes are atomic, so lines do not mix.
      const std::string token = ensure_local_key() + "\n";
      const bool ok =
          ::write(pipe_fds[1], token.data(), token.size()) == static_cast<ssize_t>(token.size());
      ::_exit(ok ? 0 : 1);
    }
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[512];
  // read gives 0 only once all write ends are closed, the parent's included. Eight lines make 520
  // bytes, more than the buffer holds, so the pieces are collected.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipe_fds[0]);
  for (int i = 0; i < kProcesses; ++i) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::set<std::string> tokens;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    tokens.insert(output.substr(start, end - start));
  }
  // The set drops equal lines, so one entry means that all agreed; the next line needs that entry
  // to exist.
  ASSERT_EQ(tokens.size(), 1u) << output;
  EXPECT_EQ(read_text(token_file()), *tokens.begin());
}

}  // namespace
}  // namespace ondara::sidecar::local_key
