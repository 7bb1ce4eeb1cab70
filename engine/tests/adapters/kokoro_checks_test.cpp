// Kokoro's language table, runtime-dependency checks, dependency errors and output rate.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;

TEST(KokoroLanguages, AliasesGiveOneLetterCodesAndOtherCodesPassLowerCased) {
  // Only exact aliases are replaced, after lower-casing. "en_US" has an underscore and " en" a
  // leading space, so neither matches; spaces are not trimmed. "zh-CN" is no alias either, though
  // "Mandarin" is.
  const std::pair<const char*, const char*> cases[] = {
      {"EN-GB", "b"}, {"Mandarin", "z"},  {"a", "a"},        {"de", "de"},   {"en_US", "en_us"},
      {" en", " en"}, {"ja", "j"},        {"Japanese", "j"}, {"pt-br", "p"}, {"fr-fr", "f"},
      {"hindi", "h"}, {"zh-CN", "zh-cn"}, {"english", "a"},
      // Lower-cased by Unicode, not only the ASCII letters.
      {"ESPAÑOL", "español"}, {"Ελληνικά", "ελληνικά"},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(detail::_normalize_kokoro_language_code(code), expected) << code;
    // Normalising a result again must not change it, so a code may pass through more than once:
    // "Japanese" gives "j", and "j" stays "j".
    EXPECT_EQ(detail::_normalize_kokoro_language_code(expected), expected) << code;
  }
}

// A module search path holding only the named module folders.
class KokoroDependencies : public ::testing::Test {
 protected:
  // Keeps the process-wide path but leaves it in place: a test that does not call only_modules
  // sees the engine's own modules.
  void SetUp() override { saved_ = path().entries(); }
  void TearDown() override {
    const auto entries = path().entries();
    // Drops the folders that only_modules added before the saved entries return.
    path().remove_entries({entries.begin(), entries.end()});
    path().insert_front(saved_);
  }
  // Makes exactly these modules findable. The number gives a new folder at each call, such as
  // site-1 and then site-2, so modules from an earlier call cannot linger. A folder with one
  // marker file is enough for the checks to count a module as present. For an empty set no folder
  // is written, and the path entry leads nowhere.
  void only_modules(const std::set<std::string>& modules) {
    const fs::path folder = home_.root() / ("site-" + std::to_string(++n_));
    for (const auto& module : modules) test::write_text(folder / module / "MARKER", "m");
    const auto entries = path().entries();
    path().remove_entries({entries.begin(), entries.end()});
    path().prepend(folder.string());
  }
  static runtime_features::ModuleSearchPath& path() {
    return runtime_features::module_search_path();
  }
  // Keeps the order of the issues, since the tests compare order as well as content.
  static std::vector<std::string> requirements(const std::vector<KokoroDependencyIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) out.push_back(issue.requirement);
    return out;
  }

  // Import names, as the folders are called. Issues report some under the package name instead:
  // the folder ordered_set is reported as "ordered-set", pypinyin_dict as "pypinyin-dict".
  const std::set<std::string> all_ = {"espeakng_loader", "phonemizer",   "spacy", "en_core_web_sm",
                                      "num2words",       "cn2an",        "jieba", "ordered_set",
                                      "pypinyin",        "pypinyin_dict"};
  test::TempEngineHome home_;
  std::vector<std::string> saved_;
  int n_ = 0;
};

// No languages are passed, which selects the checks of all languages, so one lost marker is enough
// to fail here.
TEST_F(KokoroDependencies, BundledMarkersSatisfyEveryCheck) {
  // The engine's own search path (its assets) carries a marker for every component.
  EXPECT_TRUE(collect_kokoro_runtime_dependency_issues().empty());
}

TEST_F(KokoroDependencies, LanguagesChooseTheChecksAndIssuesComeInCheckOrder) {
  only_modules({});
  using Languages = std::optional<std::vector<std::string>>;
  const std::vector<std::string> common = {"espeakng_loader", "phonemizer"};
  const std::vector<std::string> chinese = {"cn2an", "jieba", "ordered-set", "pypinyin",
                                            "pypinyin-dict"};
  // Eight entries: two common, one English, five Chinese. English adds only "spacy" because a
  // missing spaCy ends its checks before the model and num2words are looked at.
  std::vector<std::string> everything = common;
  everything.push_back("spacy");
  everything.insert(everything.end(), chinese.begin(), chinese.end());
  EXPECT_EQ(requirements(collect_kokoro_runtime_dependency_issues()), everything);
  EXPECT_EQ(
      requirements(collect_kokoro_runtime_dependency_issues(Languages(std::vector<std::string>{}))),
      everything);
  // "zh" is asked for first, yet the English issue still comes before the Chinese ones: the order
  // belongs to the checks, not to the request. Upper-case "EN" is accepted too.
  EXPECT_EQ(requirements(collect_kokoro_runtime_dependency_issues(
                Languages(std::vector<std::string>{"zh", "EN"}))),
            everything);
  // Japanese adds nothing to the common checks here; its dictionary is handled by the gate tested
  // further down.
  EXPECT_EQ(requirements(collect_kokoro_runtime_dependency_issues(
                Languages(std::vector<std::string>{"ja"}))),
            common);
  EXPECT_EQ(requirements(collect_kokoro_runtime_dependency_issues(
                Languages(std::vector<std::string>{"de"}))),
            common);

  const auto issues =
      collect_kokoro_runtime_dependency_issues(Languages(std::vector<std::string>{"mandarin"}));
  // Two common issues and five Chinese ones. Index 1 is therefore "phonemizer", and index 4 the
  // third Chinese package, "ordered-set".
  ASSERT_EQ(issues.size(), 7u);
  // Compared as text, so the order of the keys is fixed along with their values.
  EXPECT_EQ(issues[1].to_json().dump(),
            R"({"code":"kokoro_runtime_dependency_missing","message":"Kokoro generation requires )"
            R"(the Python package 'phonemizer'.","suggestion":"Restore the bundled-mlx-audio and )"
            R"(bundled-tts-text dependency groups, then restart Ondara.","requirement":)"
            R"("phonemizer","scope":"runtime"})");
  EXPECT_EQ(issues[4].message,
            "Kokoro Chinese generation requires the Python package 'ordered-set'.");
  EXPECT_EQ(issues[4].code, "kokoro_language_dependency_missing");
  EXPECT_EQ(issues[4].scope, "language:zh");
}

TEST_F(KokoroDependencies, EnglishChecksStopAtSpacyAndOtherwiseReportModelThenNumbers) {
  using Languages = std::optional<std::vector<std::string>>;
  std::set<std::string> modules = all_;
  // Both are missing, but only spaCy is reported at first. Once it is back, the later checks run
  // and num2words shows up as well.
  modules.erase("spacy");
  modules.erase("num2words");
  only_modules(modules);
  EXPECT_EQ(requirements(collect_kokoro_runtime_dependency_issues(
                Languages(std::vector<std::string>{"en"}))),
            std::vector<std::string>{"spacy"});

  modules.insert("spacy");
  modules.erase("en_core_web_sm");
  only_modules(modules);
  const auto issues =
      collect_kokoro_runtime_dependency_issues(Languages(std::vector<std::string>{"b"}));
  // "b" leads to the English checks just as "en" does, and the issues carry the scope
  // "language:en".
  EXPECT_EQ(requirements(issues), (std::vector<std::string>{"en_core_web_sm", "num2words"}));
  EXPECT_EQ(issues[0].suggestion,
            "Install the en_core_web_sm spaCy model in the sidecar environment, then restart "
            "Ondara.");
  EXPECT_EQ(issues[1].scope, "language:en");
}

// Before a generation the first missing component is raised; for Japanese the dictionary is
// prepared only when nothing is missing, and its own refusal passes unchanged.
TEST_F(KokoroDependencies, GateRaisesTheFirstMissingComponentBeforeTheJapaneseDictionary) {
  // A complete override folder, so that preparing Japanese only has to adopt it and needs no
  // archive. One byte in each file is enough.
  const fs::path dictionary = home_.root() / "dictionary";
  for (const char* name : {"sys.dic", "matrix.bin", "char.bin", "unk.dic", "dicrc", "mecabrc"}) {
    test::write_text(dictionary / name, "d");
  }
  const test::ScopedEnvironment lexicon({{"ONDARA_KANJI_LEXICON_DIR", dictionary.string()}});
  // The reader's dictionary is shared by the whole process, so it is kept here and put back at the
  // end of the test.
  const fs::path kept = model_runtime::japanese_reader::dictionary();
  // A path that is never created. If the reader still names it after a call, that call did not
  // prepare a dictionary.
  const fs::path untouched = home_.root() / "untouched";
  // One call of the gate and its outcome. `message` is compared only for errors of the Kokoro
  // type; for the dictionary's own refusal it stays empty, and the code alone is checked.
  struct Case {
    const char* language;
    const char* missing;              // the one component left out, if any
    std::optional<std::string> code;  // absent: passes
    std::string message;
  };
  // The order of the gate shows in pairs: Japanese without phonemizer stops at the common check,
  // while without unidic_lite it gets as far as the dictionary. German without spaCy passes
  // because spaCy belongs to the English checks.
  const Case cases[] = {
      {"ja", "phonemizer", "kokoro_runtime_dependency_missing",
       "Kokoro generation requires the Python package 'phonemizer'."},
      {"Japanese", "espeakng_loader", "kokoro_runtime_dependency_missing",
       "Kokoro generation requires the Python package 'espeakng_loader'."},
      {"ja", "unidic_lite", "kanji_lexicon_unavailable", ""},
      {"ja", "", std::nullopt, ""},
      {"en", "spacy", "kokoro_language_dependency_missing",
       "Kokoro English generation requires spaCy."},
      {"zh", "jieba", "kokoro_language_dependency_missing",
       "Kokoro Chinese generation requires the Python package 'jieba'."},
      {"de", "spacy", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " without " + c.missing);
    std::set<std::string> modules = all_;
    // Not part of `all_`, because no dependency check asks for it. Preparing the dictionary needs
    // the package even with an override set.
    modules.insert("unidic_lite");
    // An empty name erases nothing, which gives the row where all modules are present.
    modules.erase(c.missing);
    only_modules(modules);
    // Reset for each row; otherwise the dictionary prepared by the passing Japanese row would
    // still be set in the rows after it.
    model_runtime::japanese_reader::set_dictionary(untouched);
    std::optional<std::string> code;
    std::string message;
    try {
      detail::_ensure_kokoro_language_dependencies(c.language);
    } catch (const KokoroRuntimeDependencyError& error) {
      code = error.code();
      message = error.message();
    } catch (const OndaraError& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    // Only a Japanese row that passes may change the reader. The row written "Japanese" expects an
    // error, so the comparison with "ja" is enough.
    const bool prepared = !c.code && std::string(c.language) == "ja";
    EXPECT_EQ(model_runtime::japanese_reader::dictionary(), prepared ? dictionary : untouched);
  }
  model_runtime::japanese_reader::set_dictionary(kept);
}

TEST(KokoroErrors, DependencyErrorsBecomeEngineErrorsAndTheBlockedDownloadNamesTheModel) {
  try {
    detail::_blocked_spacy_download("en_core_web_sm");
    // Without this line a download that returned normally would let the test pass with none of its
    // checks run.
    ADD_FAILURE() << "returned";
  } catch (const KokoroRuntimeDependencyError& blocked) {
    EXPECT_EQ(blocked.code(), "kokoro_language_dependency_missing");
    EXPECT_EQ(blocked.message(),
              "Kokoro tried to install the spaCy model 'en_core_web_sm' during generation.");
    EXPECT_STREQ(blocked.what(), blocked.message().c_str());
    // Must be called inside the handler, where current_exception() still holds the caught error.
    // Outside it the pointer would be null and the last check would fail.
    const OndaraError error = detail::_kokoro_dependency_error(blocked, std::current_exception());
    EXPECT_EQ(error.code(), "kokoro_language_dependency_missing");
    EXPECT_EQ(error.type(), "dependency_error");
    EXPECT_EQ(error.status_code(), 503);
    // The status is 503, yet the error is marked as not retryable, so a caller must read the flag
    // and not go by the status.
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.suggestion(),
              "Install the required spaCy model in the sidecar environment before starting a "
              "Kokoro generation job.");
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
    EXPECT_TRUE(error.cause());
  }
}

TEST(KokoroOutput, SampleRateComesFromTheFirstRecordThenTheModelThen24000) {
  using model_runtime::GenerationResult;
  GenerationResult with_rate;
  with_rate.sample_rate = 22050;
  // Zero is set explicitly to show that it counts as no rate, just like a record that has none.
  GenerationResult zero_rate;
  zero_rate.sample_rate = 0;
  // The record's 22050 wins over the model's 16000.
  EXPECT_EQ(detail::_sample_rate_for_results({with_rate}, 16000.0), 22050);
  EXPECT_EQ(detail::_sample_rate_for_results({GenerationResult{}}, 24000.0), 24000);
  EXPECT_EQ(detail::_sample_rate_for_results({GenerationResult{}}, std::nullopt), 24000);
  // Only the first record is consulted. Its zero is passed over, and the answer is the model's
  // 44100, not the 22050 of the second record.
  EXPECT_EQ(detail::_sample_rate_for_results({zero_rate, with_rate}, 44100.0), 44100);
}

TEST(KokoroVoices, VoicesFolderAddsRegularSafetensorsFilesToTheFallbackVoices) {
  test::TempEngineHome home;
  // A missing voices folder is not an error; the two fallback voices remain.
  EXPECT_EQ(kokoro_supported_voices((home.root() / "absent").string()),
            (std::set<std::string>{"default", "af_heart"}));
  const fs::path model = home.root() / "kokoro";
  test::write_text(model / "voices" / "zf_xiaobei.safetensors", "v");
  test::write_text(model / "voices" / "notes.txt", "n");
  // A folder with the right ending: the suffix alone does not make a voice, the entry must be a
  // regular file. notes.txt is the opposite case, a regular file with another suffix.
  fs::create_directories(model / "voices" / "folder.safetensors");
  EXPECT_EQ(kokoro_supported_voices(model.string()),
            (std::set<std::string>{"default", "af_heart", "zf_xiaobei"}));
  // The voices found above went into a separate set; the shared constant still holds only the two
  // fallback names.
  EXPECT_EQ(KOKORO_SUPPORTED_VOICES, (std::set<std::string>{"default", "af_heart"}));
}

}  // namespace
}  // namespace ondara::sidecar::adapters

namespace ondara::sidecar::adapters {
namespace {

TEST(KokoroFastFail, CacheOnlyDownloadsAskTheHubLocallyAndFailAsDependencies) {
  std::vector<hub_client::HubCall> calls;
  const auto answering = [&](hub_client::HubAnswer answer) {
    return [&calls, answer](const hub_client::HubCall& call) {
      calls.push_back(call);
      return answer;
    };
  };
  hub_client::HubCall named;
  named.repo_id = "owner/not-cached-voices";
  EXPECT_EQ(cache_only_snapshot_download(answering("/cache/voices"), named), "/cache/voices");
  ASSERT_EQ(calls.size(), 1u);
  // The caller did not set this flag; the wrapper added it before passing the call on, which keeps
  // the hub client from going to the network.
  EXPECT_EQ(calls[0].local_files_only, true);
  EXPECT_EQ(calls[0].repo_id, "owner/not-cached-voices");

  hub_client::HubCall positional;
  // Here the repository is the first positional argument and `repo_id` is not set. The error
  // message must still name it.
  positional.args = {"owner/positional"};
  // Two ways to fail that must look alike from outside: the hub gives no path, or it throws. Only
  // the nested cause tells them apart.
  const struct {
    hub_client::HubOperation real;
    const char* cause;
  } failing[] = {
      {answering(std::nullopt), "Model runtime download helpers must return a cached file path"},
      {[](const hub_client::HubCall&) -> hub_client::HubAnswer {
         throw hub_client::EntryNotFoundError("not in the local cache");
       },
       "not in the local cache"},
  };
  for (const auto& c : failing) {
    try {
      cache_only_snapshot_download(c.real, positional);
      ADD_FAILURE() << "answered";
    } catch (const KokoroRuntimeDependencyError& error) {
      EXPECT_EQ(error.code(), "kokoro_voice_dependency_missing");
      EXPECT_EQ(error.message(),
                "Kokoro voice assets for 'owner/positional' are not available locally.");
      try {
        // Throws the nested cause if there is one and returns quietly if there is none, so
        // reaching the next line means the cause was lost.
        std::rethrow_if_nested(error);
        ADD_FAILURE() << "no cause";
      } catch (const std::exception& cause) {
        EXPECT_STREQ(cause.what(), c.cause);
      }
    }
  }
}

// A repository the managed cache holds is answered from there; the hub is not asked.
TEST(KokoroFastFail, CacheOnlyDownloadAnswersACachedRepositoryWithoutTheHub) {
  test::TempEngineHome home;
  const fs::path cache = home.root() / "hf-cache";
  const test::ScopedEnvironment env({{"HOME", home.home().string()},
                                     {"XDG_DATA_HOME", home.data_home().string()},
                                     {"ONDARA_MODEL_CACHE_ROOT", cache.string()}});
  // The hub's cache layout: "owner/cached-voices" becomes the folder models--owner--cached-voices,
  // with one folder for each revision under snapshots.
  const fs::path snapshot = cache / "models--owner--cached-voices" / "snapshots" / "v1";
  // The snapshot stays empty; an existing folder is enough for the repository to count as cached.
  fs::create_directories(snapshot);
  int asked = 0;
  // Counts its calls and answers with a path unlike the snapshot's, so a wrong source shows both
  // in the count and in the answer.
  const hub_client::HubOperation hub = [&asked](const hub_client::HubCall&) {
    ++asked;
    return hub_client::HubAnswer("/from/the/hub");
  };
  hub_client::HubCall named;
  named.repo_id = "owner/cached-voices";
  hub_client::HubCall positional;
  positional.args = {"owner/cached-voices"};
  for (const hub_client::HubCall& call : {named, positional}) {
    // The answer comes back with links resolved, so it is compared with the canonical path; a
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(fs::path(cache_only_snapshot_download(hub, call)), fs::canonical(snapshot));
  }
  EXPECT_EQ(asked, 0);
  hub_client::HubCall absent;
  // The counterpart: a repository not in the cache goes to the hub exactly once, and the hub's
  // answer is returned unchanged.
  absent.repo_id = "owner/other-voices";
  EXPECT_EQ(cache_only_snapshot_download(hub, absent), "/from/the/hub");
  EXPECT_EQ(asked, 1);
}

// The patch is once per process, and other cases here load Kokoro models: its first call is
// made in a process of its own (the test program started again for this case alone).
TEST(KokoroFastFail, PatchesOncePerProcess) {
  // The flag applies to the whole test program, so the old style is kept and restored for other
  // death tests.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, where a failed EXPECT would not reach the parent, so the
  // result travels as the exit code, 0 or 1. _Exit does not flush streams, hence the explicit
  // fflush before it.
  EXPECT_EXIT(
      {
        bool held = true;
        const auto expect = [&held](bool holds, const char* what) {
          // Prints the failed condition and goes on, so one run lists all of them. `held` stays
          // false after the first failure.
          if (!holds) std::fprintf(stderr, "not so: %s\n", what);
          held = held && holds;
        };
        // No Kokoro model is loaded in this process.
        expect(detail::_patch_kokoro_runtime_fast_fail() == "pipeline_module_missing",
               "first call");
        expect(detail::_patch_kokoro_runtime_fast_fail() == "already_patched", "second call");
        expect(detail::_patch_kokoro_runtime_fast_fail() == "already_patched", "third call");
        // spaCy's marker ships beside the engine, so its download is blocked now.
        bool blocked = false;
        try {
          // download() gives the function currently installed, which is then called with the model
          // name. The first call reported a missing pipeline module, yet the spaCy download must
          // be blocked all the same.
          model_runtime::spacy_cli::download()("en_core_web_sm");
        } catch (const KokoroRuntimeDependencyError&) {
          blocked = true;
        }
        expect(blocked, "spaCy download blocked");
        std::fflush(stderr);
        std::_Exit(held ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
