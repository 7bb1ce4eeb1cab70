/*
 * Checks the stock voice module from manifest bytes to printed report. Entries come either from
 * JSON text through the parser or straight from helper builders; the audit turns them into an
 * ordered JSON report, and the formatter turns such a report into plain text. Formatter and
 * integrity-check tests start from hand-built reports, so they don't depend on the audit's own
 * output. Most expectations compare whole JSON dumps or exact lines, which makes key order, row
 * order and spelling part of what is checked. The audit tests share a fixture whose temporary
 * folder holds one audio file, and some tests also change HOME or the working directory.
 */
#include "ondara_sidecar/factory_voices/stock_voice_spread.hpp"

#include <gtest/gtest.h>

#include <system_error>
#include <unordered_set>

#include "support/engine_home.hpp"
#include "support/text_lines.hpp"

namespace spread = ondara::sidecar::stock_voice_spread;
namespace fs = std::filesystem;
using spread::VoiceEntry;

namespace {

// Mixes padded, blank and wrongly typed values in one voice that must still be accepted. The
// required fields are all usable once trimmed; only the optional gender and the tags hold values
// that get dropped.
const char* const kVoice =
    R"({"id": " v1 ", "display_name": "  Ada  ", "primary_language": "English",
        "reference_audio_path": "audio/English/v1.mp3", "reference_text": "Hello.",
        "gender": "  ", "style_tags": [" Warm ", "", 3, null, "Warm", "warm"]})";

// The extra text lands just before the closing brace, so it must start with a comma. It may repeat
// a key already written: the later value then replaces the earlier one, which is how a caller
// blanks reference_text.
std::string voice(const std::string& id, const std::string& extra = "") {
  return R"({"id": ")" + id +
         R"(", "display_name": "N", "primary_language": "English",
            "reference_audio_path": "a.mp3", "reference_text": "T")" +
         extra + "}";
}

// Turns the outcome of a parse into a string so that failures can sit in a table. An empty result
// means the bytes parsed without an exception. An exception of a type not listed here escapes and
// fails the calling test.
std::string invalid_argument_text(const std::string& bytes) {
  try {
    // The decode handler comes ahead of the std::invalid_argument one, so a decode failure is
    // named as such even where both handlers would match.
    spread::parse_manifest_entries(bytes);
  } catch (const spread::ManifestDecodeError&) {
    return "decode";
  } catch (const std::invalid_argument& error) {
    return error.what();
  } catch (const nlohmann::json::parse_error&) {
    return "parse";
  }
  return "";
}

}  // namespace

TEST(StockVoiceSpread, ReadsAndTrimsOneVoice) {
  const auto entries =
      spread::parse_manifest_entries(std::string(R"({"voices": [)") + kVoice + "]}");
  ASSERT_EQ(entries.size(), 1u);
  // The values are positional: id, display name, language, gender, audio path, reference text,
  // tags, summary. The blank gender becomes nullopt, as does the absent summary. Of the six tags,
  // the empty string, 3 and null are dropped; " Warm " is trimmed, and the repeat and the
  // lower-case "warm" stay, because parsing neither removes duplicates nor folds case.
  const VoiceEntry expected{"v1",
                            "Ada",
                            "English",
                            std::nullopt,
                            "audio/English/v1.mp3",
                            "Hello.",
                            {"Warm", "Warm", "warm"},
                            std::nullopt};
  EXPECT_EQ(entries[0], expected);
  // A bare array gives the same list.
  EXPECT_EQ(spread::parse_manifest_entries(std::string("[") + kVoice + "]"), entries);
}

TEST(StockVoiceSpread, SkipsUnusableVoicesAndKeepsOrder) {
  // Nine elements go in and three come out: "a", "d" and the second "a". The string, the number
  // and the array are not objects, the id 7 is not a string, "b" has a blank reference_text, and
  // "c" names its language under "language" instead of "primary_language". Each is skipped without
  // an error, so one bad voice doesn't reject the rest.
  const std::string text =
      "[" + voice("a") + R"(, "x", 4, [1], )" + R"({"id": 7, "display_name": "N",
        "primary_language": "E", "reference_audio_path": "p", "reference_text": "t"}, )" +
      voice("b", R"(, "reference_text": "   ")") + ", " +
      R"({"id": "c", "display_name": "N", "language": "English",
          "reference_audio_path": "p", "reference_text": "t"}, )" +
      voice("d", R"(, "style_tags": "Warm, Calm", "summary": " s ", "gender": "Female")") + ", " +
      voice("a") + "]";
  const auto entries = spread::parse_manifest_entries(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[1].id, "d");
  // Tags given as one string are not split at the comma. The wrong type leaves the list empty but
  // doesn't cost the voice its place, since tags are optional.
  EXPECT_TRUE(entries[1].style_tags.empty());
  EXPECT_EQ(entries[1].summary, "s");
  EXPECT_EQ(entries[1].gender, "Female");
  // Parsing keeps the repeated voice, because finding duplicates is left to the audit. The set
  // below then folds the two equal entries into one, which needs equal entries to hash alike.
  EXPECT_EQ(entries[2], entries[0]);
  std::unordered_set<VoiceEntry, spread::VoiceEntryHash> distinct(entries.begin(), entries.end());
  EXPECT_EQ(distinct.size(), 2u);
}

TEST(StockVoiceSpread, FailuresKeepTheirKind) {
  const std::string no_list = spread::VOICES_ARRAY_MESSAGE;
  // Pairs input bytes with the text from invalid_argument_text. An empty list is valid, while a
  // missing or wrongly typed one gives the fixed message. The byte 0xff is not valid UTF-8 and
  // must be reported as a decode failure, not as a JSON syntax error. The byte order mark must
  // fail too: nlohmann's parser skips a leading mark by itself, so handing it the raw bytes
  // unchecked would break that case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"voices": []})", ""},
      {R"({})", no_list},
      {R"({"voices": null})", no_list},
      {R"({"voices": {}})", no_list},
      {R"({"voices": "x"})", no_list},
      {R"(3)", no_list},
      {R"("voices")", no_list},
      {"{\"voices\": [", "parse"},
      {"", "parse"},
      {"{\"voices\": [\"\xff\"]}", "decode"},
      {"\xEF\xBB\xBF[]", "parse"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(invalid_argument_text(bytes), expected) << bytes;
  }
}

TEST(StockVoiceSpread, ReadsTheFileAsItIsNamed) {
  ondara::test::TempEngineHome home;
  const fs::path manifest = home.root() / "m.json";
  ondara::test::write_text(manifest, "[" + voice("z") + "]");
  EXPECT_EQ(spread::load_manifest_entries(manifest).at(0).id, "z");
  // A file that can't be opened raises std::system_error, a different kind from the errors for bad
  // content.
  EXPECT_THROW(spread::load_manifest_entries(home.root() / "missing.json"), std::system_error);

  // "~" is not expanded: from a folder holding "~/m.json", that file is read, not the home one.
  fs::create_directories(home.root() / "user");
  fs::create_directories(home.root() / "work" / "~");
  // The two files hold different ids, so the id that comes back tells which one was read.
  ondara::test::write_text(home.root() / "user" / "m.json", "[" + voice("home") + "]");
  ondara::test::write_text(home.root() / "work" / "~" / "m.json", "[" + voice("literal") + "]");
  ondara::test::ScopedEnvironment env({{"HOME", (home.root() / "user").string()}});
  const fs::path here = fs::current_path();
  // The working directory belongs to the whole process, so it must be put back whatever happens.
  // That is why the load sits in a try block and no fatal assertion stands between the change and
  // the restore.
  fs::current_path(home.root() / "work");
  std::string id;
  try {
    id = spread::load_manifest_entries("~/m.json").at(0).id;
  } catch (const std::exception& error) {
    // Keeping the error text in id lets the final comparison print the cause when the load fails.
    id = error.what();
  }
  fs::current_path(here);
  EXPECT_EQ(id, "literal");
}

namespace {

using Json = nlohmann::ordered_json;

// The defaults describe a voice with no problem row: gender, summary and an accepted tag are
// present, and the audio file exists in the fixture's folder. A test then changes only what it is
// about. Entries used together need their own ids and names, or they show up as duplicates.
VoiceEntry entry(const std::string& id, const std::string& name = "N",
                 const std::string& language = "English",
                 std::optional<std::string> gender = "Female",
                 std::vector<std::string> tags = {"Warm"}, std::optional<std::string> summary = "s",
                 const std::string& audio = "a.mp3") {
  // The parameters are in a different order from the fields: audio comes last in the call but
  // fifth in VoiceEntry. The initializer is positional, so swapping two strings here would still
  // compile.
  return VoiceEntry{id,    name,     language,        std::move(gender),
                    audio, "Hello.", std::move(tags), std::move(summary)};
}

// Audits entries beside a manifest in a folder that holds "a.mp3".
class Coverage : public ::testing::Test {
 protected:
  // home_ is declared further down but is already built when this body runs, as members are
  // initialized before the constructor body.
  Coverage() { ondara::test::write_text(home_.root() / "a.mp3", "x"); }
  // The path serves as the folder for relative audio and as the manifest_path value. Nothing is
  // written there by the fixture, so a test that loads the manifest from disk must create the file
  // first.
  std::string manifest() const { return (home_.root() / "manifest.json").string(); }
  Json audit(const std::vector<VoiceEntry>& entries, const spread::CoverageOptions& options = {}) {
    return spread::coverage_of_entries(manifest(), entries, options);
  }
  // Ids and names are the language plus an index, such as "English0" and "English1", so a long
  // list raises no duplicate rows.
  static std::vector<VoiceEntry> many(int count, const std::string& language) {
    std::vector<VoiceEntry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(
          entry(language + std::to_string(i), language + std::to_string(i), language));
    }
    return entries;
  }
  // Returns the row for a language, or nullptr when it has no gap. The pointer leads into the
  // report, so the report must outlive any use of it. The keys read here must exist, because
  // operator[] on a const JSON object doesn't add missing ones.
  static const Json* gap(const Json& report, const std::string& language) {
    for (const auto& row : report["coverage_gaps"]) {
      if (row["language"] == language) return &row;
    }
    return nullptr;
  }
  ondara::test::TempEngineHome home_;
};

}  // namespace

TEST_F(Coverage, EmptyManifestIsAllGapsAndNoProblem) {
  ondara::test::write_text(manifest(), R"({"voices": []})");
  const Json report = spread::audit_factory_voice_manifest(manifest());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // The report keeps its keys in insertion order, so this comparison fixes the layout as well as
  // the set of members. target_language_count comes last, after the problem sections.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "manifest_path", "voice_count", "language_count", "languages", "coverage_gaps",
                "missing_audio", "incomplete_metadata", "invalid_style_tags", "duplicate_ids",
                "duplicate_display_names", "duplicate_language_names", "target_language_count"}));
  EXPECT_EQ(report["manifest_path"], manifest());
  EXPECT_EQ(report["voice_count"], 0);
  EXPECT_EQ(report["language_count"], 0);
  EXPECT_TRUE(report["languages"].empty());
  // With no voices, every target language falls short and gets a row. Changing the target list or
  // a minimum means updating the counts and sample rows in this test.
  ASSERT_EQ(report["coverage_gaps"].size(), 55u);
  EXPECT_EQ(report["coverage_gaps"][0].dump(),
            R"({"language":"Arabic","target":4,"current":0,"missing":4})");
  EXPECT_EQ(gap(report, "English")->dump(),
            R"({"language":"English","target":30,"current":0,"missing":30})");
  EXPECT_EQ((*gap(report, "Chinese"))["missing"], 16);
  EXPECT_EQ(report["target_language_count"], 55);
  // Gaps alone are not an integrity error: an empty manifest is short of voices but has nothing
  // wrong in it.
  EXPECT_FALSE(spread::has_integrity_errors(report));
  EXPECT_EQ(spread::EXPANSION_TARGET_LANGUAGES.size(), 55u);
  EXPECT_EQ(spread::LANGUAGE_MINIMUMS.size(), 10u);
}

TEST_F(Coverage, CountsPerLanguageAndGender) {
  // 29 voices against a target of 30 leave one missing. The thirtieth, added below, removes the
  // row altogether instead of leaving one with "missing":0.
  auto entries = many(29, "English");
  const auto short_by_one = audit(entries);
  EXPECT_EQ(gap(short_by_one, "English")->dump(),
            R"({"language":"English","target":30,"current":29,"missing":1})");
  entries.push_back(entry("last", "last"));
  EXPECT_EQ(gap(audit(entries), "English"), nullptr);

  // Gender is matched exactly, and "unspecified" counts only voices that have none. "Neutral"
  // therefore raises English to 3 while the three gender columns add up to 2, and "female" in
  // lower case lands in no column. Languages are sorted by byte, which puts "english" after
  // "French".
  const Json report =
      audit({entry("f", "f", "English", "Female"), entry("u", "u", "English", std::nullopt),
             entry("n", "n", "English", "Neutral"), entry("m", "m", "French", "Male"),
             entry("e", "e", "english", "female")});
  EXPECT_EQ(report["languages"].dump(),
            R"([{"language":"English","count":3,"female":1,"male":0,"unspecified":1},)"
            R"({"language":"French","count":1,"female":0,"male":1,"unspecified":0},)"
            R"({"language":"english","count":1,"female":0,"male":0,"unspecified":0}])");
  EXPECT_EQ(report["language_count"], 3);
  // A differently spelled language is counted but never a gap, and leaves the target short.
  EXPECT_EQ(gap(report, "english"), nullptr);
  // The count is 3, not 4, as the voice under "english" does not help the "English" target.
  EXPECT_EQ((*gap(report, "English"))["current"], 3);
}

TEST_F(Coverage, ProblemRows) {
  // Each case names one report section and the exact dump expected from it. Allowed tags are
  // matched by case: "Warm" and "child" pass, while "warm", "Glowing" and "Child" are listed in
  // their original order and joined by a comma and a space. Missing fields are named in the fixed
  // order gender, style_tags, summary. An id used three times is listed once, and pairs are sorted
  // by language although German comes first in the input.
  const struct {
    const char* what;
    std::vector<VoiceEntry> entries;
    const char* section;
    const char* rows;
  } cases[] = {
      {"tags outside the set, repeats kept",
       {entry("t", "T", "English", "Female", {"Warm", "warm", "Glowing", "warm", "child"})},
       "invalid_style_tags",
       R"([{"id":"t","display_name":"T","language":"English","style_tags":"warm, Glowing, warm"}])"},
      {"Child is not child",
       {entry("c", "C", "English", "Female", {"Child"})},
       "invalid_style_tags",
       R"([{"id":"c","display_name":"C","language":"English","style_tags":"Child"}])"},
      {"no summary and no tags",
       {entry("m", "M", "English", "Male", {}, std::nullopt)},
       "incomplete_metadata",
       R"([{"id":"m","display_name":"M","language":"English","missing":"style_tags, summary"}])"},
      {"nothing optional",
       {entry("m", "M", "English", std::nullopt, {}, std::nullopt)},
       "incomplete_metadata",
       R"([{"id":"m","display_name":"M","language":"English","missing":"gender, style_tags, summary"}])"},
      {"one id three times",
       {entry("x", "A"), entry("x", "B"), entry("x", "C"), entry("y", "D")},
       "duplicate_ids",
       R"(["x"])"},
      {"one name in two languages",
       {entry("a", "Ava", "English"), entry("b", "Bo"), entry("c", "Ava", "French")},
       "duplicate_display_names",
       R"([{"display_name":"Ava","voices":[{"id":"a","language":"English"},{"id":"c","language":"French"}]}])"},
      {"names differing in case",
       {entry("a", "Ava"), entry("b", "ava")},
       "duplicate_display_names",
       "[]"},
      {"pairs by language, then name",
       {entry("a", "Zoe", "German"), entry("b", "Ava"), entry("c", "Zoe", "German"),
        entry("d", "Ava"), entry("e", "Ava", "French")},
       "duplicate_language_names",
       R"([{"language":"English","display_name":"Ava"},{"language":"German","display_name":"Zoe"}])"},
  };
  for (const auto& item : cases) {
    const Json report = audit(item.entries);
    EXPECT_EQ(report[item.section].dump(), item.rows) << item.what;
    // The flag covers the whole report, not just the section under test. The "[]" case therefore
    // also proves that its entries set off no other section, so new entries there must be free of
    // every other problem.
    EXPECT_EQ(spread::has_integrity_errors(report), std::string(item.rows) != "[]") << item.what;
  }
  // Two English voices of one name give a name row and a pair row; a name in two languages no pair.
  const Json pair = audit({entry("a", "Ava"), entry("b", "Ava")});
  EXPECT_EQ(pair["duplicate_display_names"].size(), 1u);
  EXPECT_EQ(pair["duplicate_language_names"].dump(),
            R"([{"language":"English","display_name":"Ava"}])");
  EXPECT_TRUE(
      audit({entry("a", "Ava", "English"), entry("c", "Ava", "French")})["duplicate_language_names"]
          .empty());
}

// Audio paths do expand "~", unlike the path of the manifest itself. HOME is pointed at a folder
// inside the fixture, so the result doesn't depend on the account running the test.
TEST_F(Coverage, AudioPathsAreLookedUpBesideTheManifest) {
  fs::create_directories(home_.root() / "home" / "clips");
  ondara::test::write_text(home_.root() / "home" / "clips" / "h.mp3", "x");
  const std::string absolute = (home_.root() / "a.mp3").string();
  ondara::test::ScopedEnvironment env({{"HOME", (home_.root() / "home").string()}});
  // The first three paths reach existing files: relative to the manifest's folder, absolute, and
  // under HOME. "../a.mp3" looks in the parent of that folder and finds nothing. The rows show
  // each path as it was written, not as it was resolved.
  const Json report =
      audit({entry("rel", "1", "English", "Female", {"Warm"}, "s", "a.mp3"),
             entry("abs", "2", "English", "Female", {"Warm"}, "s", absolute),
             entry("home", "3", "English", "Female", {"Warm"}, "s", "~/clips/h.mp3"),
             entry("gone", "4", "English", "Female", {"Warm"}, "s", "~/clips/x.mp3"),
             entry("up", "5", "English", "Female", {"Warm"}, "s", "../a.mp3")});
  EXPECT_EQ(
      report["missing_audio"].dump(),
      R"([{"id":"gone","display_name":"4","language":"English","reference_audio_path":"~/clips/x.mp3"},)"
      R"({"id":"up","display_name":"5","language":"English","reference_audio_path":"../a.mp3"}])");
  EXPECT_EQ(spread::resolve_reference_audio("/data/voices", "clips/a.wav"),
            "/data/voices/clips/a.wav");
  // Joining only puts the parts together: ".." stays in the result, and the file need not exist.
  EXPECT_EQ(spread::resolve_reference_audio("/data/voices", "../a.wav"), "/data/voices/../a.wav");
  EXPECT_EQ(spread::resolve_reference_audio("/data/voices", "/abs/a.wav"), "/abs/a.wav");
  EXPECT_EQ(spread::resolve_reference_audio("/data/voices", "~"), home_.root() / "home");
  // "~name" means that user's home, not HOME, which points elsewhere here. The expected value
  // relies on root's home being /root, as is usual on Linux.
  EXPECT_EQ(spread::resolve_reference_audio("/data/voices", "~root/a.wav"), "/root/a.wav");
  EXPECT_EQ(spread::resolve_reference_audio("", "a.wav"), "a.wav");
  // An unknown user is an error; the text is not taken as a plain folder name.
  EXPECT_THROW(spread::resolve_reference_audio("/d", "~no-such-user-here/a.wav"),
               std::runtime_error);
}

TEST_F(Coverage, TargetsFromTheSettings) {
  spread::CoverageOptions options;
  // The targets are the union of this list and the keys of language_minimums: Basque, Thai and
  // Zulu, with the repeated Thai counted once. Basque counts although only the minimums name it.
  // Thai needs 1 and has 1, so it gives no gap, and Zulu falls back to the default of 3.
  options.target_languages = {"Thai", "Thai", "Zulu"};
  options.language_minimums = {{"Basque", 2}, {"Thai", 1}};
  options.default_minimum = 3;
  const Json report = audit({entry("t", "t", "Thai")}, options);
  EXPECT_EQ(report["target_language_count"], 3);
  EXPECT_EQ(report["coverage_gaps"].dump(),
            R"([{"language":"Basque","target":2,"current":0,"missing":2},)"
            R"({"language":"Zulu","target":3,"current":0,"missing":3}])");
  // "a" keeps its own minimum of 1, "b" has none and takes the default 5, and "c" comes from the
  // minimums alone. The result is sorted by name.
  const auto targets = spread::_language_targets({"b", "a", "b"}, {{"c", 7}, {"a", 1}}, 5);
  EXPECT_EQ(Json(targets).dump(), R"({"a":1,"b":5,"c":7})");
  // Thai and Zulu remain as targets but now need 0 voices, and having 0 is not below 0.
  options.default_minimum = 0;
  options.language_minimums = {};
  EXPECT_TRUE(audit({}, options)["coverage_gaps"].empty());
  // Each repeated value is returned once, in sorted order, however often it occurs. "B" occurs
  // once and is not the same as "b".
  EXPECT_EQ(spread::_duplicates({"b", "a", "b", "B", "a", "b"}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(spread::_duplicates({}).empty());
}

TEST(CoverageChecks, OnlyProblemSectionsAreIntegrityErrors) {
  // The gap list is filled on purpose, so the first expectation shows that it is ignored while all
  // six problem sections are empty.
  Json report{{"coverage_gaps", Json::array({"gap"})}};
  const char* sections[] = {"missing_audio", "incomplete_metadata",     "invalid_style_tags",
                            "duplicate_ids", "duplicate_display_names", "duplicate_language_names"};
  for (const char* section : sections) report[section] = Json::array();
  EXPECT_FALSE(spread::has_integrity_errors(report));
  for (const char* section : sections) {
    // A fresh copy for each round keeps one section filled at a time, so a section left out of the
    // check can't hide behind another.
    Json one = report;
    one[section].push_back("x");
    EXPECT_TRUE(spread::has_integrity_errors(one)) << section;
  }
  // The check stops at the first section that has rows. missing_audio settles the answer before
  // the erased section would be looked up, so nothing is thrown.
  Json first_answers = report;
  first_answers["missing_audio"].push_back("x");
  first_answers.erase("duplicate_language_names");
  EXPECT_TRUE(spread::has_integrity_errors(first_answers));
  // Here the other sections are empty, so the search reaches the absent one and throws. An
  // incomplete report is not taken for one without problems.
  report.erase("duplicate_ids");
  EXPECT_THROW(spread::has_integrity_errors(report), nlohmann::json::out_of_range);
}

namespace {

// Builds the smallest report the formatter accepts, with every member it needs. Tests fill or
// erase single members of it, so a member newly required by the formatter has to be added here
// too.
Json empty_report() {
  Json report{{"manifest_path", "m.json"},
              {"voice_count", 0},
              {"language_count", 0},
              {"languages", Json::array()},
              {"coverage_gaps", Json::array()}};
  for (const char* section :
       {"missing_audio", "incomplete_metadata", "invalid_style_tags", "duplicate_ids",
        "duplicate_display_names", "duplicate_language_names"}) {
    report[section] = Json::array();
  }
  report["target_language_count"] = 55;
  return report;
}

}  // namespace

TEST(CoverageReportText, FixedLinesAndSections) {
  // The exact text fixes the empty forms: "Languages:" keeps its bare title, gaps say "none", and
  // the other sections show a zero count. One blank line separates the sections, and no newline
  // follows the last.
  EXPECT_EQ(spread::format_coverage_report(empty_report()),
            "Factory voices: 0 voices / 0 languages\n"
            "Target coverage: 55 languages\n"
            "\n"
            "Languages:\n"
            "\n"
            "Coverage gaps: none\n"
            "\n"
            "Missing audio: 0\n"
            "\n"
            "Incomplete metadata: 0\n"
            "\n"
            "Invalid style tags: 0\n"
            "\n"
            "Duplicate ids: 0\n"
            "\n"
            "Duplicate display names: 0\n"
            "\n"
            "Duplicate language/name pairs: 0");
  Json report = empty_report();
  report["voice_count"] = 3;
  report["language_count"] = 2;
  report["languages"] =
      Json::parse(R"([{"language":"English","count":2,"female":1,"male":0,"unspecified":1},)"
                  R"({"language":"French","count":1,"female":0,"male":1,"unspecified":0}])");
  report["coverage_gaps"] =
      Json::parse(R"([{"language":"German","target":8,"current":0,"missing":8}])");
  report["missing_audio"] = Json::parse(
      R"([{"id":"voice-ava","display_name":"Ava","language":"English","reference_audio_path":"a.mp3"}])");
  report["duplicate_ids"] = Json::array({"voice-ava"});
  report["duplicate_display_names"] = Json::parse(
      R"([{"display_name":"Ava","voices":[{"id":"a","language":"English"},{"id":"b","language":"French"}]}])");
  const auto lines = ondara::test::text_lines(spread::format_coverage_report(report));
  const std::vector<std::string> head(lines.begin(), lines.begin() + 12);
  // Rows that are objects are printed in the style of Python dict literals, with single quotes,
  // while plain strings such as duplicate ids are printed without quotes.
  EXPECT_EQ(head, (std::vector<std::string>{
                      "Factory voices: 3 voices / 2 languages", "Target coverage: 55 languages", "",
                      "Languages:", "  English: 2 (F=1, M=0, unspecified=1)",
                      "  French: 1 (F=0, M=1, unspecified=0)", "",
                      "Coverage gaps:", "  German: 0/8 (add 8)", "", "Missing audio: 1",
                      "  {'id': 'voice-ava', 'display_name': 'Ava', 'language': 'English', "
                      "'reference_audio_path': 'a.mp3'}"}));
  EXPECT_EQ(lines[17], "Duplicate ids: 1");
  EXPECT_EQ(lines[18], "  voice-ava");
  EXPECT_EQ(lines[20], "Duplicate display names: 1");
  EXPECT_EQ(lines[21],
            "  {'display_name': 'Ava', 'voices': [{'id': 'a', 'language': 'English'}, "
            "{'id': 'b', 'language': 'French'}]}");
}

TEST(CoverageReportText, SectionsStopAfterTwenty) {
  // At most 20 rows are printed per section. With 20 ids the list ends at "id19" and no note
  // follows; with 21 a note stands for the one left out, and with 45 it stands for 25.
  for (const auto& [count, last] : std::vector<std::pair<int, std::string>>{
           {20, "  id19"}, {21, "  ... 1 more"}, {45, "  ... 25 more"}}) {
    Json report = empty_report();
    for (int i = 0; i < count; ++i) report["duplicate_ids"].push_back("id" + std::to_string(i));
    const auto lines = ondara::test::text_lines(spread::format_coverage_report(report));
    const auto title =
        std::find(lines.begin(), lines.end(), "Duplicate ids: " + std::to_string(count));
    // Has to be fatal, because the lines below read at offsets from this position.
    ASSERT_NE(title, lines.end()) << count;
    EXPECT_EQ(*(title + 20), "  id19") << count;
    // Rows start right after the title, so the twentieth is at offset 20. A note, if there is one,
    // takes offset 21 and moves the blank line from 21 to 22.
    EXPECT_EQ(*(title + (count > 20 ? 21 : 20)), last) << count;
    EXPECT_EQ(*(title + (count > 20 ? 22 : 21)), "") << count;
  }
}

TEST(CoverageReportText, NamesAreQuotedAsLiterals) {
  // Quoting follows Python's repr: single quotes by default, double quotes if the text has only an
  // apostrophe, and an escaped apostrophe if it has both kinds. Printable non-ASCII text stays as
  // it is, while the no-break space becomes \xa0. Some literals are split in two because a hex
  // escape takes in every hex digit after it, so "\xA9" directly followed by "e" would be read as
  // one escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ava", "'Ava'"},
      {"O'Brien", "\"O'Brien\""},
      {"O'Brien \"Jr\"", "'O\\'Brien \"Jr\"'"},
      {"Ren\xC3\xA9"
       "e \xE5\x90\x8D",
       "'Ren\xC3\xA9"
       "e \xE5\x90\x8D'"},
      {"Ava\xC2\xA0"
       "B",
       "'Ava\\xa0B'"},
  };
  for (const auto& [name, literal] : cases) {
    Json report = empty_report();
    report["invalid_style_tags"].push_back(
        Json{{"id", "v"}, {"display_name", name}, {"language", "English"}, {"style_tags", "x"}});
    const auto lines = ondara::test::text_lines(spread::format_coverage_report(report));
    EXPECT_EQ(lines[12], "  {'id': 'v', 'display_name': " + literal +
                             ", 'language': 'English', 'style_tags': 'x'}")
        << name;
  }
}

TEST(CoverageReportText, MissingMembersFail) {
  for (const char* member : {"voice_count", "language_count", "target_language_count", "languages",
                             "coverage_gaps", "duplicate_language_names"}) {
    Json report = empty_report();
    report.erase(member);
    try {
      spread::format_coverage_report(report);
      // Reached only if formatting succeeds despite the erased member.
      ADD_FAILURE() << member;
    } catch (const nlohmann::json::out_of_range& error) {
      // The error must name the absent member, so that a broken report can be traced from the
      // message alone.
      EXPECT_NE(std::string(error.what()).find(member), std::string::npos) << error.what();
    }
  }
  Json row_short = empty_report();
  // The row has no gender counts. They are required in every language row and are not read as
  // zero.
  row_short["languages"].push_back(Json{{"language", "English"}, {"count", 1}});
  EXPECT_THROW(spread::format_coverage_report(row_short), nlohmann::json::out_of_range);
  Json not_list = empty_report();
  // nlohmann lets a number be iterated as if it were a single element, so merely looping over the
  // section would not raise this error. The formatter has to insist on a list.
  not_list["missing_audio"] = 3;
  EXPECT_THROW(spread::format_coverage_report(not_list), nlohmann::json::type_error);
}
