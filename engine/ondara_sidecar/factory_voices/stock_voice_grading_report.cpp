// The quality audit's script check, verdict, driver and renderings.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_grading {

namespace fs = std::filesystem;
using stock_voice_gain::fixed2;

namespace {

// A block with both ends included. The name has to be spelled as in the expected sets below, since
// the two are compared as text.
struct ScriptRange {
  const char* name;
  char32_t first, last;
};

// These blocks don't overlap, so a code point fits at most one entry and the order of the entries
// has no effect. Han and Latin are absent because char_script tests them itself.
constexpr ScriptRange SCRIPT_RANGES[] = {
    {"Hiragana", 0x3040, 0x309F}, {"Katakana", 0x30A0, 0x30FF},   {"Hangul", 0xAC00, 0xD7AF},
    {"Cyrillic", 0x0400, 0x04FF}, {"Greek", 0x0370, 0x03FF},      {"Arabic", 0x0600, 0x06FF},
    {"Hebrew", 0x0590, 0x05FF},   {"Devanagari", 0x0900, 0x097F}, {"Bengali", 0x0980, 0x09FF},
    {"Gurmukhi", 0x0A00, 0x0A7F}, {"Gujarati", 0x0A80, 0x0AFF},   {"Tamil", 0x0B80, 0x0BFF},
    {"Telugu", 0x0C00, 0x0C7F},   {"Kannada", 0x0C80, 0x0CFF},    {"Malayalam", 0x0D00, 0x0D7F},
    {"Thai", 0x0E00, 0x0E7F},     {"Lao", 0x0E80, 0x0EFF},        {"Myanmar", 0x1000, 0x109F},
    {"Khmer", 0x1780, 0x17FF},
};

// Keyed by the exact English name, so "russian" or "ru" finds nothing, and a language without an
// entry has its script check skipped. Where a set holds several scripts, a letter from any of them
// counts as a match.
const std::map<std::string, std::set<std::string>>& expected_script_table() {
  static const std::map<std::string, std::set<std::string>> table = {
      {"Arabic", {"Arabic"}},
      {"Bengali", {"Bengali"}},
      {"Bulgarian", {"Cyrillic"}},
      {"Burmese", {"Myanmar"}},
      {"Chinese", {"Han"}},
      {"Cantonese", {"Han"}},
      {"Greek", {"Greek"}},
      {"Gujarati", {"Gujarati"}},
      {"Hebrew", {"Hebrew"}},
      {"Hindi", {"Devanagari"}},
      {"Japanese", {"Han", "Hiragana", "Katakana"}},
      {"Kannada", {"Kannada"}},
      {"Kazakh", {"Cyrillic", "Latin"}},
      {"Khmer", {"Khmer"}},
      {"Korean", {"Hangul"}},
      {"Lao", {"Lao"}},
      {"Malayalam", {"Malayalam"}},
      {"Marathi", {"Devanagari"}},
      {"Nepali", {"Devanagari"}},
      {"Panjabi", {"Gurmukhi"}},
      {"Persian", {"Arabic"}},
      {"Russian", {"Cyrillic"}},
      {"Serbian", {"Cyrillic", "Latin"}},
      {"Tamil", {"Tamil"}},
      {"Telugu", {"Telugu"}},
      {"Thai", {"Thai"}},
      {"Ukrainian", {"Cyrillic"}},
      {"Urdu", {"Arabic"}},
  };
  return table;
}

// Digits, punctuation, spaces and combining marks are in none of these letter categories, which
// lets _script_check pass over such characters when they belong to no listed block.
bool is_alphabetic(char32_t code) {
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

using stock_voice_base::detail::member;

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// Latin means the ASCII letters here: an accented letter such as é comes back as "Other", as does
// a digit or a space.
std::string char_script(char32_t code) {
  if (code >= 0x4E00 && code <= 0x9FFF) return "Han";
  for (const auto& range : SCRIPT_RANGES) {
    if (code >= range.first && code <= range.last) return range.name;
  }
  if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) return "Latin";
  return "Other";
}

std::string _char_script(const std::string& character) {
  const std::u32string codes = unicode_text::to_u32(character);
  // The count alone does not prove that the bytes were well formed, hence the second test. An
  // empty string has no code point and is refused too.
  if (codes.size() != 1 || !unicode_text::is_valid_utf8(character)) {
    throw std::invalid_argument("A script is taken of exactly one character.");
  }
  return char_script(codes[0]);
}

std::set<std::string> _expected_scripts(const std::string& language) {
  const auto& table = expected_script_table();
  const auto found = table.find(language);
  return found == table.end() ? std::set<std::string>{} : found->second;
}

Json _script_check(const std::string& text, const std::string& language) {
  const std::set<std::string> expected = _expected_scripts(language);
  if (expected.empty()) return Json{{"status", "skipped"}, {"reason", "no_distinctive_script"}};
  Json counts = Json::object();
  std::int64_t total = 0, matched = 0;
  for (const char32_t code : unicode_text::to_u32(text)) {
    const std::string script = char_script(code);
    // Spaces, digits and punctuation outside the listed blocks don't count, but a letter of an
    // unlisted script does and lowers the ratio. For Russian, "Привет, Bob" has 6 Cyrillic and 3
    // Latin letters; the comma and the space are passed over, so 6 of 9 match.
    if (script == "Other" && !is_alphabetic(code)) continue;
    counts[script] = counts.value(script, 0) + 1;
    ++total;
    matched += expected.contains(script) ? 1 : 0;
  }
  // Text without a countable character gets 0.0 instead of a division by zero, and so ends as
  // "warn".
  const double ratio = total > 0 ? static_cast<double>(matched) / static_cast<double>(total) : 0.0;
  Json scripts = Json::array();
  for (const auto& script : expected) scripts.push_back(script);
  // The verdict uses the unrounded ratio while the report shows three places: 0.5496 is a "warn"
  // although it is printed as 0.55. The 6 of 9 above give 0.667 and pass.
  return Json{{"status", ratio >= 0.55 ? "ok" : "warn"},
              {"expected_scripts", std::move(scripts)},
              {"matched_ratio", round_places(ratio, 3)},
              {"script_counts", std::move(counts)}};
}

// Takes 25 points for a "fail" flag and 8 for one of another severity. One failure and two
// warnings give 100 - 25 - 16 = 59. Five failures would come to -25, which is raised to 0.
int _score(const Json& flags) {
  int score = 100;
  for (const auto& flag : flags) score -= member(flag, "severity") == "fail" ? 25 : 8;
  return score > 0 ? score : 0;
}

// The worst flag decides: one failure outweighs any number of warnings, whatever the score. A
// "pass" needs an empty list, so it goes with a score of 100.
std::string _status(const Json& flags) {
  for (const auto& flag : flags) {
    if (member(flag, "severity") == "fail") return "fail";
  }
  return flags.empty() ? "pass" : "warn";
}

// Ignores letter case and treats yue and zh as equal in both directions.
bool _language_code_matches(const std::string& expected, const std::string& detected) {
  const std::string a = unicode_text::lower(expected);
  const std::string b = unicode_text::lower(detected);
  if (a == b) return true;
  return (a == "yue" && b == "zh") || (a == "zh" && b == "yue");
}

// Works in two passes. The first analyzes the audio of the kept entries, because the loudness
// threshold comes from a baseline over their levels. The second adds loudness, script and
// recognition findings to the flags from the first and scores the voice.
Json audit_stock_voice_grading(const fs::path& manifest_path, const AuditOptions& options) {
  std::vector<VoiceEntry> entries = stock_voice_spread::load_manifest_entries(manifest_path);
  if (options.limit) {
    // A negative limit becomes 0 and keeps no entries. The cut comes before the analysis, so
    // dropped voices don't influence the baseline.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, *options.limit));
    if (keep < entries.size()) entries.resize(keep);
  }
  const fs::path manifest_root = manifest_path.parent_path();
  std::vector<AnalysisItem> items;
  for (const auto& entry : entries) {
    items.push_back(_analyze_entry_audio(entry, manifest_root, options.frame_ms));
  }
  std::vector<double> valid_levels;
  for (const auto& item : items) {
    if (item.audio["status"] == "ok") valid_levels.push_back(item.audio["active_rms_dbfs"]);
  }
  const double trim_ratio = options.trim_ratio.get<double>();
  const Json baseline = _baseline(valid_levels, trim_ratio);
  // A larger delta is more tolerant. With a trimmed mean of -20 dBFS and a delta of 6 the
  // threshold is -26: a voice at -26.5 is flagged and one at exactly -26 is not.
  const double low_threshold =
      baseline["trimmed_mean_dbfs"].get<double>() - options.low_delta_db.get<double>();

  Json results = Json::array();
  for (const auto& item : items) {
    Json flags = item.flags;
    Json checks = item.checks;
    // The status is tested first so that no level is read from an analysis that did not end in
    // "ok".
    if (item.audio["status"] == "ok" &&
        item.audio["active_rms_dbfs"].get<double>() < low_threshold) {
      flags.push_back(_flag("warn", "low_loudness", "Active RMS is below the global baseline."));
    }
    Json script = _script_check(item.entry.reference_text, item.entry.language);
    if (script["status"] == "warn") {
      flags.push_back(_flag("warn", "reference_script_mismatch",
                            "Reference text script does not strongly match the expected language "
                            "script."));
    }
    checks["reference_script"] = std::move(script);
    Json asr =
        _run_asr_check(item.entry, manifest_root, options.asr_provider, options.asr_model_ref);
    // Recognition flags join the voice's own list so that they affect its score, its status and
    // the flag counts. They also stay inside the asr check.
    if (asr.contains("flags")) {
      for (const auto& flag : asr["flags"]) flags.push_back(flag);
    }
    checks["asr"] = std::move(asr);
    // Score and status have to be taken after the last flag is added and before the list is moved
    // into the result below.
    const int score = _score(flags);
    const std::string status = _status(flags);
    results.push_back(Json{{"id", item.entry.id},
                           {"display_name", item.entry.display_name},
                           {"language", item.entry.language},
                           {"gender", item.entry.gender ? Json(*item.entry.gender) : Json(nullptr)},
                           {"reference_audio_path", item.entry.reference_audio_path},
                           {"score", score},
                           {"status", status},
                           {"flags", std::move(flags)},
                           {"checks", std::move(checks)}});
  }
  Json status_counts = Json::object();
  Json flag_counts = Json::object();
  for (const auto& result : results) {
    const std::string status = result["status"];
    status_counts[status] = status_counts.value(status, 0) + 1;
    for (const auto& flag : result["flags"]) {
      const std::string code = flag["code"];
      flag_counts[code] = flag_counts.value(code, 0) + 1;
    }
  }
  std::vector<Json> sorted(results.begin(), results.end());
  // false sorts before true, so failed voices come first, then lower scores, then language and
  // display name. Warnings land ahead of passes without a test of their own, since a warning has
  // lost at least 8 points and a pass has 100. Full ties keep their manifest order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    const auto key = [](const Json& r) {
      return std::make_tuple(r["status"] != "fail", r["score"].get<int>(),
                             r["language"].get_ref<const std::string&>(),
                             r["display_name"].get_ref<const std::string&>());
    };
    return key(a) < key(b);
  });
  // voice_count is the number after the limit was applied. The threshold is rounded here for
  // display, after the comparisons used the exact value.
  return Json{
      {"manifest_path", manifest_path.string()},
      {"voice_count", entries.size()},
      {"parameters",
       Json{{"frame_ms", options.frame_ms},
            {"low_delta_db", options.low_delta_db},
            {"trim_ratio", options.trim_ratio},
            {"asr_provider", options.asr_provider},
            {"asr_model_ref", options.asr_model_ref ? Json(*options.asr_model_ref) : Json(nullptr)},
            {"max_leading_silence_seconds", MAX_LEADING_SILENCE_SECONDS},
            {"max_trailing_silence_seconds", MAX_TRAILING_SILENCE_SECONDS},
            {"max_internal_silence_seconds", MAX_INTERNAL_SILENCE_SECONDS},
            {"max_clipping_ratio", MAX_CLIPPING_RATIO}}},
      {"baseline", baseline},
      {"low_threshold_dbfs", round_places(low_threshold, 3)},
      {"status_counts", std::move(status_counts)},
      {"flag_counts", std::move(flag_counts)},
      {"results", Json(std::move(sorted))}};
}

std::string format_quality_report(const Json& report, std::int64_t limit) {
  const Json& counts = report.at("status_counts");
  const auto count_of = [&](const char* status) { return counts.value(status, 0); };
  std::vector<std::string> lines;
  lines.push_back("Factory voice QA: " +
                  std::to_string(report.at("voice_count").get<std::int64_t>()) + " voices");
  lines.push_back("Status: PASS=" + std::to_string(count_of("pass")) + " WARN=" +
                  std::to_string(count_of("warn")) + " FAIL=" + std::to_string(count_of("fail")));
  lines.push_back("Baseline active RMS: " +
                  fixed2(report.at("baseline").at("trimmed_mean_dbfs").get<double>()) +
                  " dBFS; low threshold " + fixed2(report.at("low_threshold_dbfs").get<double>()) +
                  " dBFS");
  lines.push_back("ASR provider: " + report.at("parameters").at("asr_provider").get<std::string>());
  lines.push_back("");
  lines.push_back("Top flags:");
  std::vector<std::pair<std::string, std::int64_t>> flags;
  for (const auto& [code, count] : report.at("flag_counts").items()) {
    flags.emplace_back(code, count.get<std::int64_t>());
  }
  if (flags.empty()) lines.push_back("  none");
  // Most frequent first, with ties broken by code so that the same report gives the same text.
  std::sort(flags.begin(), flags.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  for (std::size_t i = 0; i < flags.size() && i < 12; ++i) {
    lines.push_back("  " + flags[i].first + ": " + std::to_string(flags[i].second));
  }
  lines.push_back("");
  std::vector<const Json*> risky;
  for (const auto& result : report.at("results")) {
    if (result.at("status") != "pass") risky.push_back(&result);
  }
  lines.push_back("Risky voices: " + std::to_string(risky.size()));
  // A negative limit is read as 0; no voice is listed and the closing line gives the whole number.
  // With 30 risky voices and a limit of 20, that line reads "... 10 more".
  const auto shown = static_cast<std::size_t>(std::max<std::int64_t>(0, limit));
  for (std::size_t i = 0; i < risky.size() && i < shown; ++i) {
    const Json& result = *risky[i];
    std::string codes;
    for (const auto& flag : result.at("flags")) {
      codes += (codes.empty() ? "" : ", ") + flag.at("code").get<std::string>();
    }
    lines.push_back("  [" + upper_ascii(result.at("status").get<std::string>()) + "] " +
                    result.at("display_name").get<std::string>() + " (" +
                    result.at("language").get<std::string>() +
                    ") id=" + result.at("id").get<std::string>() +
                    " score=" + std::to_string(result.at("score").get<std::int64_t>()) +
                    " flags=" + (codes.empty() ? "none" : codes));
  }
  if (risky.size() > shown)
    lines.push_back("  ... " + std::to_string(risky.size() - shown) + " more");
  return stock_voice_spread::joined_lines(lines);
}

std::string report_to_json(const Json& report) { return stock_voice_gain::report_to_json(report); }

}  // namespace ondara::sidecar::stock_voice_grading
