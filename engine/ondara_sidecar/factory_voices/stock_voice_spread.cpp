/*
 * Turns a list of voice entries into one JSON audit report and renders that report as plain text.
 * The audit reads the manifest, hands its entries to the coverage step, and gets back a report
 * with counts, gaps and problem rows. The integrity check and the text formatter work from that
 * report alone, looking sections up by member name, so a renamed member must change in the builder
 * and in both readers. Nothing is cached between calls; the shared data is constant tables.
 */
#include "ondara_sidecar/factory_voices/stock_voice_spread.hpp"

#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <system_error>

#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::stock_voice_spread {

using Json = nlohmann::ordered_json;

// ---- audio paths ----

namespace {

namespace fs = std::filesystem;

// The home folder of the current user (HOME first) or of the named one.
std::optional<fs::path> home_of(const std::string& user) {
  // An unset or empty HOME falls through to the password database entry of the current user id.
  if (user.empty()) {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  }
  // The strings of the found entry live in this buffer, so the folder must be copied into a path
  // before the function returns. An entry too large for it gives a non-zero status and thus no
  // home.
  std::vector<char> buffer(16384);
  passwd record{};
  passwd* found = nullptr;
  const int status =
      user.empty() ? ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found)
                   : ::getpwnam_r(user.c_str(), &record, buffer.data(), buffer.size(), &found);
  // An unknown user is reported as status 0 with a null result, so both need checking.
  if (status != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return fs::path(found->pw_dir);
}

}  // namespace

fs::path resolve_reference_audio(const fs::path& manifest_root,
                                 const std::string& reference_audio_path) {
  // For "~ana/v/a.wav" the slash is at 4, the looked-up user is "ana" and "v/a.wav" is appended to
  // that home. A bare "~" has no slash and yields the home folder itself.
  fs::path path(reference_audio_path);
  if (!reference_audio_path.empty() && reference_audio_path.front() == '~') {
    const std::size_t slash = reference_audio_path.find('/');
    const std::string first = reference_audio_path.substr(0, slash);
    const auto home = home_of(first.substr(1));
    if (!home) throw std::runtime_error("Could not determine home directory.");
    path = *home;
    if (slash != std::string::npos) {
      // Skips the whole run of slashes: appending a text that starts with "/" would replace the
      // home folder instead of extending it. "~//a.wav" therefore appends "a.wav".
      const std::size_t rest = reference_audio_path.find_first_not_of('/', slash);
      if (rest != std::string::npos) path /= reference_audio_path.substr(rest);
    }
  }
  return path.is_absolute() ? path : manifest_root / path;
}

// ---- coverage and integrity ----

const std::vector<std::string> EXPANSION_TARGET_LANGUAGES = {
    "Arabic",     "Bengali", "Bulgarian",  "Burmese",  "Cantonese", "Catalan",   "Chinese",
    "Croatian",   "Czech",   "Danish",     "Dutch",    "English",   "Finnish",   "French",
    "Ganda",      "German",  "Greek",      "Gujarati", "Hebrew",    "Hindi",     "Hungarian",
    "Indonesian", "Italian", "Japanese",   "Kannada",  "Kazakh",    "Khmer",     "Korean",
    "Lao",        "Malay",   "Malayalam",  "Marathi",  "Nepali",    "Norwegian", "Panjabi",
    "Persian",    "Polish",  "Portuguese", "Romanian", "Russian",   "Serbian",   "Slovak",
    "Slovenian",  "Spanish", "Swahili",    "Swedish",  "Tagalog",   "Tamil",     "Telugu",
    "Thai",       "Turkish", "Ukrainian",  "Urdu",     "Uzbek",     "Vietnamese"};

// Languages named here use their own minimum; other targets get the default minimum.
const LanguageMinimums LANGUAGE_MINIMUMS = {
    {"English", 30}, {"Chinese", 16}, {"Spanish", 12}, {"Portuguese", 12}, {"Japanese", 10},
    {"Hindi", 10},   {"French", 8},   {"German", 8},   {"Italian", 8},     {"Korean", 8}};

namespace {

// The members shared by the problem rows of single voices. Callers append their own finding after
// these, and the ordered JSON keeps that sequence in the printed row.
Json voice_texts(const VoiceEntry& entry) {
  return Json{{"id", entry.id}, {"display_name", entry.display_name}, {"language", entry.language}};
}

std::string joined(const std::vector<std::string>& texts, const char* separator = ", ") {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) text += separator;
    text += texts[i];
  }
  return text;
}

// The error-code overload keeps a failed lookup, such as a folder that may not be searched, from
// aborting the audit; it counts as missing audio instead.
bool audio_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// The order is paired by index with TITLES in format_coverage_report. A new section needs a title
// at the same position and a member in the report.
constexpr const char* PROBLEM_SECTIONS[] = {"missing_audio",           "incomplete_metadata",
                                            "invalid_style_tags",      "duplicate_ids",
                                            "duplicate_display_names", "duplicate_language_names"};

}  // namespace

// Merges both sources; sorting must come first because unique drops only adjacent repeats. Targets
// Thai and English with minimums English 30 and French 8 and a default of 4 give English 30,
// French 8, Thai 4.
nlohmann::ordered_map<std::string, int> _language_targets(
    const std::vector<std::string>& target_languages, const LanguageMinimums& language_minimums,
    int default_minimum) {
  std::vector<std::string> languages = target_languages;
  for (const auto& [language, minimum] : language_minimums) languages.push_back(language);
  std::sort(languages.begin(), languages.end());
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  nlohmann::ordered_map<std::string, int> targets;
  for (const auto& language : languages) {
    const auto found = language_minimums.find(language);
    targets[language] = found == language_minimums.end() ? default_minimum : found->second;
  }
  return targets;
}

std::vector<std::string> _missing_metadata_fields(const VoiceEntry& entry) {
  std::vector<std::string> fields;
  if (!entry.gender) fields.emplace_back("gender");
  if (entry.style_tags.empty()) fields.emplace_back("style_tags");
  if (!entry.summary) fields.emplace_back("summary");
  return fields;
}

// Values compare byte for byte, so names that differ only in case are distinct. The sorted map
// supplies the output order: "b", "a", "b" gives just "b".
std::vector<std::string> _duplicates(const std::vector<std::string>& values) {
  std::map<std::string, std::size_t> counts;
  for (const auto& value : values) ++counts[value];
  std::vector<std::string> repeated;
  for (const auto& [value, count] : counts) {
    if (count > 1) repeated.push_back(value);
  }
  return repeated;
}

Json coverage_of_entries(const std::string& manifest_path, const std::vector<VoiceEntry>& entries,
                         const CoverageOptions& options) {
  // A bare file name has an empty parent, which leaves relative audio paths relative to the
  // working directory.
  const fs::path manifest_root = fs::path(manifest_path).parent_path();
  std::map<std::string, int> language_counts;
  for (const auto& entry : entries) ++language_counts[entry.language];

  std::map<std::string, std::map<std::string, int>> gender_counts_by_language;
  Json missing_audio = Json::array();
  Json incomplete_metadata = Json::array();
  Json invalid_style_tags = Json::array();
  for (const auto& entry : entries) {
    // The gender counts use the same entries as language_counts, so each counted language also has
    // a gender map.
    ++gender_counts_by_language[entry.language][entry.gender.value_or("Unspecified")];
    if (!audio_exists(resolve_reference_audio(manifest_root, entry.reference_audio_path))) {
      Json row = voice_texts(entry);
      row["reference_audio_path"] = entry.reference_audio_path;
      missing_audio.push_back(std::move(row));
    }
    // The checks are independent: one voice can appear in several sections.
    if (const auto missing = _missing_metadata_fields(entry); !missing.empty()) {
      Json row = voice_texts(entry);
      row["missing"] = joined(missing);
      incomplete_metadata.push_back(std::move(row));
    }
    // Only the offending tags are reported, not the full tag list of the voice.
    std::vector<std::string> invalid_tags;
    for (const auto& tag : entry.style_tags) {
      if (!stock_voice_base::detail::CANONICAL_STYLE_TAG_SET.contains(tag))
        invalid_tags.push_back(tag);
    }
    if (!invalid_tags.empty()) {
      Json row = voice_texts(entry);
      row["style_tags"] = joined(invalid_tags);
      invalid_style_tags.push_back(std::move(row));
    }
  }

  std::vector<std::string> ids, names, pairs;
  for (const auto& entry : entries) {
    ids.push_back(entry.id);
    names.push_back(entry.display_name);
    // The tab keeps the two parts apart, so "ab" with "c" and "a" with "bc" stay different pairs.
    // It is split again at the first tab below, which relies on language names containing none.
    pairs.push_back(entry.language + "\t" + entry.display_name);
  }
  const auto duplicate_ids = _duplicates(ids);
  const auto duplicate_names = _duplicates(names);
  const auto duplicate_pairs = _duplicates(pairs);

  Json gaps = Json::array();
  for (const auto& [language, target] : _language_targets(
           options.target_languages, options.language_minimums, options.default_minimum)) {
    const auto found = language_counts.find(language);
    // A target language without voices counts as 0 and so shows its whole target as missing. With
    // 28 English voices and a target of 30, the row says missing 2; reaching the target gives no
    // row.
    const int current = found == language_counts.end() ? 0 : found->second;
    if (current < target) {
      gaps.push_back(Json{{"language", language},
                          {"target", target},
                          {"current", current},
                          {"missing", target - current}});
    }
  }

  Json languages = Json::array();
  for (const auto& [language, count] : language_counts) {
    // Taken as a mutable reference because indexing inserts an absent gender with count 0.
    auto& genders = gender_counts_by_language[language];
    languages.push_back(Json{{"language", language},
                             {"count", count},
                             {"female", genders["Female"]},
                             {"male", genders["Male"]},
                             {"unspecified", genders["Unspecified"]}});
  }

  // Each repeated name lists its voices in manifest order, whichever languages they belong to.
  Json name_rows = Json::array();
  for (const auto& name : duplicate_names) {
    Json voices = Json::array();
    for (const auto& entry : entries) {
      if (entry.display_name == name) {
        voices.push_back(Json{{"id", entry.id}, {"language", entry.language}});
      }
    }
    name_rows.push_back(Json{{"display_name", name}, {"voices", std::move(voices)}});
  }
  Json pair_rows = Json::array();
  for (const auto& pair : duplicate_pairs) {
    const std::size_t tab = pair.find('\t');
    pair_rows.push_back(
        Json{{"language", pair.substr(0, tab)}, {"display_name", pair.substr(tab + 1)}});
  }

  // The target language count is the size of the list passed in. Languages added only through the
  // minimums can produce gaps without being counted there.
  return Json{{"manifest_path", manifest_path},
              {"voice_count", entries.size()},
              {"language_count", language_counts.size()},
              {"languages", std::move(languages)},
              {"coverage_gaps", std::move(gaps)},
              {"missing_audio", std::move(missing_audio)},
              {"incomplete_metadata", std::move(incomplete_metadata)},
              {"invalid_style_tags", std::move(invalid_style_tags)},
              {"duplicate_ids", duplicate_ids},
              {"duplicate_display_names", std::move(name_rows)},
              {"duplicate_language_names", std::move(pair_rows)},
              {"target_language_count", options.target_languages.size()}};
}

Json audit_factory_voice_manifest(const fs::path& manifest_path, const CoverageOptions& options) {
  return coverage_of_entries(manifest_path.string(), load_manifest_entries(manifest_path), options);
}

// Stops at the first non-empty section, so a missing member after it goes unnoticed.
bool has_integrity_errors(const Json& report) {
  for (const char* section : PROBLEM_SECTIONS) {
    if (!report.at(section).empty()) return true;
  }
  return false;
}

namespace {

// A value's plain text: integers in decimal, texts as they are, lists and maps as literals.
std::string plain(const Json& value) { return json_text::py_str(value); }

// "{name}" placeholders of `pattern` filled from the members of `object`.
std::string filled(const std::string& pattern, const Json& object) {
  // Patterns need a closing brace for each opening one and cannot hold literal opening braces.
  // Inserted values are not scanned again, so braces inside a voice's data stay as text.
  // "{language}: {count}" with Thai and 3 gives "Thai: 3".
  std::string text;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      text += plain(object.at(pattern.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else {
      text += pattern[i++];
    }
  }
  return text;
}

// The kind is checked explicitly because the JSON library also lets a single number or text be
// iterated, as one element, and an object by its values.
const Json& array_member(const Json& report, const char* key) {
  const Json& value = report.at(key);
  if (!value.is_array()) {
    throw nlohmann::json::type_error::create(302, std::string(key) + " is not a list", nullptr);
  }
  return value;
}

}  // namespace

std::string joined_lines(const std::vector<std::string>& lines) { return joined(lines, "\n"); }

std::string format_coverage_report(const Json& report) {
  std::vector<std::string> lines;
  const std::string voice_count = plain(report.at("voice_count"));
  const std::string language_count = plain(report.at("language_count"));
  const std::string target_count = plain(report.at("target_language_count"));
  lines.push_back("Factory voices: " + voice_count + " voices / " + language_count + " languages");
  lines.push_back("Target coverage: " + target_count + " languages");
  // An empty line entry becomes the blank line between blocks once the lines are joined.
  lines.emplace_back();
  lines.emplace_back("Languages:");
  for (const auto& row : array_member(report, "languages")) {
    lines.push_back(
        filled("  {language}: {count} (F={female}, M={male}, unspecified={unspecified})", row));
  }
  const Json& gaps = array_member(report, "coverage_gaps");
  lines.emplace_back();
  if (gaps.empty()) {
    lines.emplace_back("Coverage gaps: none");
  } else {
    lines.emplace_back("Coverage gaps:");
    for (const auto& gap : gaps)
      lines.push_back(filled("  {language}: {current}/{target} (add {missing})", gap));
  }
  static constexpr const char* TITLES[] = {
      "Missing audio", "Incomplete metadata",     "Invalid style tags",
      "Duplicate ids", "Duplicate display names", "Duplicate language/name pairs"};
  // All sections are fetched and checked before the first is printed. The pointers refer into the
  // caller's report, which outlives them.
  std::vector<const Json*> sections;
  for (const char* member : PROBLEM_SECTIONS) sections.push_back(&array_member(report, member));
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const Json& items = *sections[s];
    lines.emplace_back();
    // The heading shows the full count even when the rows are cut. With 23 items it says 23,
    // prints 20 rows and ends with "... 3 more"; exactly 20 items get no such tail.
    lines.push_back(std::string(TITLES[s]) + ": " + std::to_string(items.size()));
    for (std::size_t i = 0; i < items.size() && i < COVERAGE_SECTION_LIMIT; ++i) {
      lines.push_back("  " + plain(items[i]));
    }
    if (items.size() > COVERAGE_SECTION_LIMIT) {
      lines.push_back("  ... " + std::to_string(items.size() - COVERAGE_SECTION_LIMIT) + " more");
    }
  }
  return joined_lines(lines);
}

}  // namespace ondara::sidecar::stock_voice_spread
