// The Japanese dictionary on archives the tests make: every refusal, what stays on disk, reuse
// without digests, links in the cache, and one expansion across threads and processes.

#include "ondara_sidecar/adapters/kanji_lexicon.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using Members = std::vector<std::pair<std::string, std::string>>;

// The six file names that make up a dictionary in these tests. The contents are short plain text
// because a preparation accepts them by name, size and digest; the refusal cases rely on some of
// these sizes, such as the eight bytes of "settings" in dicrc.
Members dictionary_members() {
  return {{"sys.dic", "system words"},  {"matrix.bin", "costs"}, {"char.bin", "characters"},
          {"unk.dic", "unknown words"}, {"dicrc", "settings"},   {"mecabrc", "; rc"}};
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// calling test still goes on.
void write_zip(const fs::path& path, const Members& members) {
  // ZIP_EXCL makes zip_open fail on an existing file, and tests write the same path repeatedly, so
  // the old archive has to go first.
  fs::remove(path);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : members) {
    // The final argument 1 of zip_source_buffer hands the buffer to libzip, which releases it with
    // free(), so it must come from malloc. libzip reads it as late as zip_close, so a pointer into
    // a temporary would not do. The extra byte keeps malloc from being asked for zero bytes when a
    // member is empty.
    auto* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  // The file is written here, so its digest can be taken only after this call.
  ASSERT_EQ(zip_close(archive), 0);
}

// Member sizes and digests come from `members`, the archive digest from the file on disk. The two
// can therefore describe different contents, which the duplicate-name case uses. The archive must
// already be written.
ordered_json manifest_of(const fs::path& archive, const Members& members) {
  ordered_json files = ordered_json::object();
  for (const auto& [name, content] : members) {
    files[name] = {{"size", content.size()}, {"sha256", digest::sha256_hex(content)}};
  }
  return {{"format", 1}, {"files", files}, {"archive_sha256", digest::sha256_file_hex(archive)}};
}

class KanjiLexicon : public ::testing::Test {
 protected:
  // The module search path belongs to the whole process. It is emptied and given one entry, the
  // temporary site folder, so that unidic_lite can be found only in `package_`.
  void SetUp() override {
    package_ = home_.root() / "site" / "unidic_lite";
    fs::create_directories(package_);
    saved_ = path().entries();
    path().remove_entries({saved_.begin(), saved_.end()});
    path().prepend((home_.root() / "site").string());
    write(dictionary_members());
  }
  // Removes whatever entries the test left, not just the one from SetUp, then puts the saved ones
  // back in their old order for the tests that follow.
  void TearDown() override {
    const auto entries = path().entries();
    path().remove_entries({entries.begin(), entries.end()});
    path().insert_front(saved_);
  }
  static runtime_features::ModuleSearchPath& path() {
    return runtime_features::module_search_path();
  }
  // Writes the archive of `members` and its manifest, changed by `edit`.
  void write(const Members& members, const std::function<void(ordered_json&)>& edit = {}) {
    write_zip(package_ / "ondara-dictionary.zip", members);
    ordered_json manifest = manifest_of(package_ / "ondara-dictionary.zip", members);
    // The edit runs on a manifest that already matches the archive, so a test breaks only what it
    // changes.
    if (edit) edit(manifest);
    test::write_text(package_ / "ondara-dictionary.json", manifest.dump());
  }
  // The expansion cache inside the temporary home, reached because `environment_` points
  // ONDARA_CACHE_DIR there. Published folders, staging folders and the lock file share this
  // folder.
  fs::path root() const { return home_.cache_dir() / "language-assets" / "unidic-lite"; }
  // The message of the cause of a refused preparation; empty when it succeeded.
  std::string refusal() {
    // The outer error has the same code and status for each refusal; the specific reason is in its
    // cause, so that is the text returned. Exceptions other than OndaraError are not caught and
    // leave this helper.
    try {
      prepare_kanji_lexicon();
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "kanji_lexicon_unavailable");
      EXPECT_EQ(error.status_code(), 503);
      try {
        std::rethrow_exception(error.cause());
      } catch (const std::exception& cause) {
        return cause.what();
      }
    }
    return "";
  }
  bool expand_folders_left() const {
    std::error_code missing;
    // With an error code the iterator does not throw: if the root was never created, the loop has
    // no entries and the answer is false.
    for (const auto& entry : fs::directory_iterator(root(), missing)) {
      if (entry.path().filename().string().rfind(".expand-", 0) == 0) return true;
    }
    return false;
  }

  // Must stay declared before `environment_`, whose initialiser asks it for the cache folder.
  // Destruction runs in reverse, so the environment is restored before the home goes away.
  test::TempEngineHome home_;
  test::ScopedEnvironment environment_{{{"ONDARA_CACHE_DIR", home_.cache_dir().string()}},
                                       {"ONDARA_KANJI_LEXICON_DIR"}};
  fs::path package_;
  std::vector<std::string> saved_;
};

// The cases share one home, so a folder created by any of them would still be there at the next
// check. An absent root means the manifest is judged before the cache folder or its lock is made.
TEST_F(KanjiLexicon, ManifestRefusalsCreateNothingOnDisk) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {"format 2", [](ordered_json& m) { m["format"] = 2; }, "Invalid dictionary manifest"},
      {"no dicrc", [](ordered_json& m) { m["files"].erase("dicrc"); },
       "Invalid dictionary manifest"},
      {"absolute member",
       [](ordered_json& m) {
         // Joining a folder with an absolute path in std::filesystem drops the folder, so this
         // name would land at /etc/x itself.
         m["files"]["/etc/x"] = {{"size", 1}, {"sha256", ""}};
       },
       "Invalid dictionary member"},
      {"dot-dot member",
       [](ordered_json& m) {
         // Enters a, climbs back to the target folder, then climbs once more, so x would end up
         // beside the target instead of in it.
         m["files"]["a/../../x"] = {{"size", 1}, {"sha256", ""}};
       },
       "Invalid dictionary member"},
      {"negative size", [](ordered_json& m) { m["files"]["dicrc"]["size"] = -1; },
       "Invalid dictionary member"},
      {"upper-case digest",
       [](ordered_json& m) {
         std::string d = m["archive_sha256"];
         for (char& c : d) c = static_cast<char>(std::toupper(c));
         // A digest made only of the digits 0 to 9 has no letter to raise and would stay valid. In
         // that case its first character becomes "A", which keeps the length at 64.
         m["archive_sha256"] = d == m["archive_sha256"] ? "A" + d.substr(1) : d;
       },
       "Invalid dictionary digest"},
      {"63 characters",
       [](ordered_json& m) {
         // Dropping the first character leaves 63 valid lower-case hex digits, so the length is
         // the only thing wrong.
         m["archive_sha256"] = m["archive_sha256"].get<std::string>().substr(1);
       },
       "Invalid dictionary digest"},
  };
  for (const Case& c : cases) {
    write(dictionary_members(), c.edit);
    EXPECT_EQ(refusal(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(root())) << c.name;
  }
  test::write_text(package_ / "ondara-dictionary.json", "{not json");
  // The message is the JSON parser's own, so only its presence is checked. refusal() still
  // confirms that a parse error arrives wrapped with the dictionary's code.
  EXPECT_NE(refusal(), "");
}

// Unlike text that does not parse, valid JSON of the wrong shape leaves as the library's
// type_error and not as an OndaraError. The size "8" is the right number for dicrc and is wrong
// only as a string.
TEST_F(KanjiLexicon, ManifestValuesOfTheWrongTypePassUnchanged) {
  const std::function<void(ordered_json&)> edits[] = {
      [](ordered_json& m) { m = ordered_json::array({1}); },
      [](ordered_json& m) { m["files"] = ordered_json::array({"sys.dic", "dicrc"}); },
      [](ordered_json& m) { m["files"]["dicrc"]["size"] = "8"; },
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    write(dictionary_members(), edits[i]);
    EXPECT_THROW(prepare_kanji_lexicon(), ordered_json::type_error) << i;
    EXPECT_FALSE(fs::exists(root())) << i;
  }
}

TEST_F(KanjiLexicon, ArchiveRefusalsLeaveNoStagingAndKeepAPublishedFolder) {
  // A good folder is published first, so the end of the test can show that no refusal changed its
  // sys.dic or pointed the reader elsewhere.
  const fs::path published = prepare_kanji_lexicon();
  const std::string good_sys = test::read_text(published / "sys.dic");
  struct Case {
    const char* name;
    Members members;
    std::function<void(ordered_json&)> edit;
    const char* message;
  };
  // The extra entry is in both the archive and the fresh manifest; the edit then erases it from
  // the manifest. The archive digest still matches, so only the comparison of names can refuse it.
  Members extra = dictionary_members();
  extra.emplace_back("extra.txt", "more");
  // Repeated letters such as 64 times "a" are well-formed digests, so they pass the format check
  // and fail only when compared with the computed one. For the length case dicrc holds eight bytes
  // against a declared 3.
  const Case cases[] = {
      {"archive digest", dictionary_members(),
       [](ordered_json& m) { m["archive_sha256"] = std::string(64, 'a'); },
       "Bundled dictionary archive failed integrity validation"},
      {"extra entry", extra, [](ordered_json& m) { m["files"].erase("extra.txt"); },
       "Unexpected dictionary members"},
      // An empty name is neither absolute nor has "..": it fails only against the archive.
      {"empty member name", dictionary_members(),
       [](ordered_json& m) {
         m["files"][""] = {{"size", 1}, {"sha256", std::string(64, 'c')}};
       },
       "Unexpected dictionary members"},
      {"longer than its size", dictionary_members(),
       [](ordered_json& m) { m["files"]["dicrc"]["size"] = 3; },
       "Invalid dictionary member length"},
      {"member digest", dictionary_members(),
       [](ordered_json& m) { m["files"]["unk.dic"]["sha256"] = std::string(64, 'b'); },
       "Dictionary member failed integrity validation"},
  };
  for (const Case& c : cases) {
    write(c.members, c.edit);
    EXPECT_EQ(refusal(), c.message) << c.name;
    EXPECT_FALSE(expand_folders_left()) << c.name;
  }
  {
    // One name twice: written under a second name of the same length, then renamed in place.
    Members twice = dictionary_members();
    // libzip does not add a second entry under an existing name, hence the detour. An equal length
    // keeps the offsets and sizes recorded in the archive valid after the rename.
    twice.emplace_back("dicrX", "settings");
    const fs::path archive = package_ / "ondara-dictionary.zip";
    write_zip(archive, twice);
    std::string bytes = test::read_text(archive);
    // The name is stored in the entry's local header and again in the central directory, so all
    // occurrences are changed. Searching again from the same position is enough, since the text
    // there no longer matches.
    for (std::size_t at = bytes.find("dicrX"); at != std::string::npos;
         at = bytes.find("dicrX", at)) {
      bytes[at + 4] = 'c';
    }
    test::write_text(archive, bytes);
    // The digest is taken after the rename and the names agree as a set, so the refusal can come
    // only from seven entries standing against six names.
    test::write_text(package_ / "ondara-dictionary.json",
                     manifest_of(archive, dictionary_members()).dump());
    EXPECT_EQ(refusal(), "Unexpected dictionary members");
    EXPECT_FALSE(expand_folders_left());
  }
  EXPECT_EQ(test::read_text(published / "sys.dic"), good_sys);
  EXPECT_EQ(model_runtime::japanese_reader::dictionary(), published);
}

TEST_F(KanjiLexicon, ASecondPreparationHashesNothingAndDamageLeadsToANewExpansion) {
  const fs::path folder = prepare_kanji_lexicon();
  EXPECT_EQ(test::read_text(folder / ".complete"), folder.filename().string());
  EXPECT_TRUE(fs::exists(root() / ".lock"));
  // The counter serves the whole process. Its unchanged value after the second call shows that the
  // folder was accepted without hashing the archive or a member.
  const std::int64_t hashed = detail::digests_computed();
  EXPECT_EQ(prepare_kanji_lexicon(), folder);
  EXPECT_EQ(detail::digests_computed(), hashed);

  // A marker with a line end.
  test::write_text(folder / ".complete", folder.filename().string() + "\n");
  EXPECT_EQ(prepare_kanji_lexicon(), folder);
  EXPECT_EQ(test::read_text(folder / ".complete"), folder.filename().string());

  // A member replaced by a link.
  const fs::path outside = home_.root() / "outside.dic";
  // Same bytes as the real unk.dic, so size and digest would match through the link. The link
  // itself is what must be noticed.
  test::write_text(outside, "unknown words");
  fs::remove(folder / "unk.dic");
  fs::create_symlink(outside, folder / "unk.dic");
  EXPECT_EQ(prepare_kanji_lexicon(), folder);
  EXPECT_FALSE(fs::is_symlink(folder / "unk.dic"));

  // A link in the target's place is removed, not followed.
  const fs::path elsewhere = home_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // Had the removal followed the link, this file would be gone.
  test::write_text(elsewhere / "keep", "kept");
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(prepare_kanji_lexicon(), folder);
  EXPECT_FALSE(fs::is_symlink(folder));
  EXPECT_EQ(test::read_text(elsewhere / "keep"), "kept");
}

// An archive that cannot be opened or read while hashing is a file-system failure: the
// dictionary is unavailable, never a plain error that reaches the speech retry.
TEST_F(KanjiLexicon, AnArchiveThatCannotBeReadMakesTheDictionaryUnavailable) {
  const fs::path archive = package_ / "ondara-dictionary.zip";
  const fs::path kept = home_.root() / "kept.zip";
  fs::copy_file(archive, kept);
  // A link to the caller's own memory file: it opens, even as root, and its first read fails.
  fs::remove(archive);
  fs::create_symlink("/proc/self/mem", archive);
  std::string cause = refusal();
  EXPECT_NE(cause.find("cannot read for hashing"), std::string::npos) << cause;
  EXPECT_FALSE(expand_folders_left());
  // Without an overwrite option copy_file fails on an existing target, so the link is taken away
  // first.
  fs::remove(archive);
  fs::copy_file(kept, archive);

  if (::geteuid() != 0) {  // permissions do not bind root
    // Only the archive loses its permissions. The manifest stays readable, so the failure comes
    // from opening the archive for hashing.
    fs::permissions(archive, fs::perms::none);
    cause = refusal();
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(cause.find("cannot open for hashing"), std::string::npos) << cause;
    EXPECT_FALSE(expand_folders_left());
  }
  // With the archive back in place the same process succeeds, so an earlier failure is not
  // remembered.
  EXPECT_NE(prepare_kanji_lexicon(), fs::path());
}

TEST_F(KanjiLexicon, OverrideAndPackageFolderChooseTheDictionary) {
  const fs::path own = home_.root() / "own";
  for (const auto& [name, content] : dictionary_members()) test::write_text(own / name, content);
  {
    test::ScopedEnvironment override_dir(
        {{"ONDARA_KANJI_LEXICON_DIR", "  " + own.string() + "  "}});
    EXPECT_EQ(prepare_kanji_lexicon(), own);
    // "~" is the home folder, taken after the trim; a link is used as named, not resolved.
    fs::create_directory_symlink(own, home_.root() / "linked");
    test::ScopedEnvironment tilde({{"HOME", home_.root().string()},
                                   {"ONDARA_KANJI_LEXICON_DIR", " ~/linked "}});
    EXPECT_EQ(prepare_kanji_lexicon(), home_.root() / "linked");
    // Removed through the real folder, seen through the link. The package still holds a good
    // archive, yet the incomplete override is refused and not replaced by it.
    fs::remove(own / "unk.dic");
    EXPECT_EQ(refusal(), "Japanese dictionary is incomplete");
  }
  {
    test::ScopedEnvironment blank(test::Environment{{"ONDARA_KANJI_LEXICON_DIR", "   "}});
    // Without the archive the package's own dicdir is used where it lies, so nothing is expanded
    // and the cache root is never created.
    fs::remove(package_ / "ondara-dictionary.zip");
    for (const auto& [name, content] : dictionary_members()) {
      test::write_text(package_ / "dicdir" / name, content);
    }
    EXPECT_EQ(prepare_kanji_lexicon(), package_ / "dicdir");
    EXPECT_FALSE(fs::exists(root()));
  }
  // The package folder is required even when an override is set. `own` still lacks unk.dic here,
  // so the message also shows that the package is looked up before the override is checked for
  // completeness.
  fs::remove_all(package_);
  test::ScopedEnvironment override_dir({{"ONDARA_KANJI_LEXICON_DIR", own.string()}});
  EXPECT_EQ(refusal(), "No module named 'unidic_lite'");
}

TEST_F(KanjiLexicon, ThreadsAndProcessesExpandOnce) {
  const fs::path package = package_;
  const std::int64_t before = detail::digests_computed();
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { detail::_expand(package); });
  for (auto& thread : threads) thread.join();
  // One expansion: the archive and six members; the second thread finds it verified.
  EXPECT_EQ(detail::digests_computed() - before, 7);

  // Two processes on a fresh cache: one expands (7 digests), the other checks its members (6).
  test::ScopedEnvironment other_cache({{"ONDARA_CACHE_DIR", (home_.root() / "cache-2").string()}});
  const std::int64_t start = detail::digests_computed();
  // Both threads have been joined, so the child does not inherit a lock held by a thread that does
  // not exist in it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child starts with a copy of the parent's counter, so it takes its own starting value.
    // The difference travels back as the exit code, where such a small number fits. _exit skips
    // the destructors, which would otherwise clean up the temporary home while the parent is using
    // it.
    const std::int64_t mine = detail::digests_computed();
    detail::_expand(package);
    ::_exit(static_cast<int>(detail::digests_computed() - mine));
  }
  detail::_expand(package);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Either process may win, so only the sum is fixed: 7 + 6 = 13. Two expansions would give 14.
  EXPECT_EQ(WEXITSTATUS(status) + (detail::digests_computed() - start), 13);
}

TEST_F(KanjiLexicon, TheEnginesDictionaryReadsKanjiAsKana) {
  const fs::path built =
      fs::path(ONDARA_SIDECAR_BIN).parent_path() / "assets" / "site-packages" / "unidic_lite";
  // The packed dictionary exists only in a built engine; elsewhere the test is skipped.
  if (!fs::exists(built / "ondara-dictionary.zip")) GTEST_SKIP() << "no packed dictionary";
  for (const char* name : {"ondara-dictionary.zip", "ondara-dictionary.json"}) {
    // SetUp has already written its small archive and manifest under these names, so they must be
    // overwritten, and as a pair, because the manifest carries the archive's digest.
    fs::copy_file(built / name, package_ / name, fs::copy_options::overwrite_existing);
  }
  prepare_kanji_lexicon();
  // The particle は is given as ハ, as it is written, not as the spoken ワ, and the closing mark is
  // kept.
  EXPECT_EQ(model_runtime::japanese_reader::to_kana("今日は良い天気です。"),
            "キョウハヨイテンキデス。");
}

}  // namespace
}  // namespace ondara::sidecar::adapters
