#pragma once
// The built-in voice manifest as the audits read it: one immutable entry per usable voice.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/voice_library/factory_manifest.hpp"

namespace ondara::sidecar::stock_voice_spread {

// The file a manifest's audio path names: a leading "~" or "~user" component expanded to that
// home folder, then a relative result joined under `manifest_root` (".." kept, nothing looked
// up). std::runtime_error "Could not determine home directory." when the expansion fails.
std::filesystem::path resolve_reference_audio(const std::filesystem::path& manifest_root,
                                              const std::string& reference_audio_path);

// ---- coverage and integrity ----

inline constexpr int BASELINE_LANGUAGE_MINIMUM = 4;
extern const std::vector<std::string> EXPANSION_TARGET_LANGUAGES;
using LanguageMinimums = nlohmann::ordered_map<std::string, int>;
extern const LanguageMinimums LANGUAGE_MINIMUMS;

struct CoverageOptions {
  std::vector<std::string> target_languages = EXPANSION_TARGET_LANGUAGES;
  LanguageMinimums language_minimums = LANGUAGE_MINIMUMS;
  int default_minimum = BASELINE_LANGUAGE_MINIMUM;
};

// The coverage report of the manifest: its 12 members in their fixed order. The reader's
// failures pass unchanged; a missing audio file is a finding.
nlohmann::ordered_json audit_factory_voice_manifest(const std::filesystem::path& manifest_path,
                                                    const CoverageOptions& options = {});
// The same over entries already read; `manifest_path` is the text the report carries and whose
// parent folder the audio paths are resolved against.
nlohmann::ordered_json coverage_of_entries(const std::string& manifest_path,
                                           const std::vector<VoiceEntry>& entries,
                                           const CoverageOptions& options = {});
// True at the first non-empty problem section; the coverage gaps are not problems. A missing
// section fails with nlohmann::json::out_of_range.
bool has_integrity_errors(const nlohmann::ordered_json& report);
// Each target language (those listed and those with a minimum) in code order with its target.
nlohmann::ordered_map<std::string, int> _language_targets(
    const std::vector<std::string>& target_languages, const LanguageMinimums& language_minimums,
    int default_minimum);
// "gender", "style_tags", "summary" for each that is absent or empty, in that order.
std::vector<std::string> _missing_metadata_fields(const VoiceEntry& entry);
// The values that occur more than once, each once, in code order.
std::vector<std::string> _duplicates(const std::vector<std::string>& values);

// The lines joined by "\n", none after the last.
std::string joined_lines(const std::vector<std::string>& lines);

// Problem sections list at most this many entries.
inline constexpr std::size_t COVERAGE_SECTION_LIMIT = 20;
// The developer's text: lines joined by "\n", none after the last. A member it reads that is
// missing fails with nlohmann::json::out_of_range naming it, a wrong kind with a type error.
std::string format_coverage_report(const nlohmann::ordered_json& report);

}  // namespace ondara::sidecar::stock_voice_spread
