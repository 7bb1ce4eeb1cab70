// Factory voice manifest bytes, read by the audits' entry reader (a list of entries whose texts
// are trimmed and non-empty, or one of the reader's own failures: not UTF-8, not JSON, no voices
// array) and by the publisher's reader (a document object with a voices member, or the
// "factory_voice_manifest_invalid" refusal). The entries also go through the coverage audit and
// its text (audio paths resolved below a folder that does not exist).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_release.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_spread.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    const auto entries = stock_voice_spread::parse_manifest_entries(input);
    for (const auto& entry : entries) {
      for (const auto* text : {&entry.id, &entry.display_name, &entry.language,
                               &entry.reference_audio_path, &entry.reference_text}) {
        ondara::fuzz::check(!text->empty() && unicode_text::strip(*text) == *text,
                            "required texts are trimmed and present");
      }
      for (const auto& tag : entry.style_tags) ondara::fuzz::check(!tag.empty(), "no empty tag");
    }
    try {
      const auto report =
          stock_voice_spread::coverage_of_entries("/nonexistent/fuzz/manifest.json", entries);
      ondara::fuzz::check(report["missing_audio"].size() <= entries.size(),
                          "one audio row a voice");
      (void)stock_voice_spread::has_integrity_errors(report);
      const std::string text = stock_voice_spread::format_coverage_report(report);
      ondara::fuzz::check(unicode_text::is_valid_utf8(text), "the report text is UTF-8");
      ondara::fuzz::check(text.empty() || text.back() != '\n', "no line feed after the last line");
    } catch (const std::runtime_error& error) {
      // Only a "~user" path whose user is unknown ends the audit.
      ondara::fuzz::check(std::string(error.what()) == "Could not determine home directory.",
                          "the home folder failure");
    }
  } catch (const nlohmann::json::parse_error&) {
  } catch (const std::invalid_argument&) {
  }
  try {
    const auto read = stock_voice_release::detail::manifest_from_bytes(input);
    ondara::fuzz::check(read.document.is_object() && read.document.contains("voices"),
                        "a document with voices");
    ondara::fuzz::check(
        read.unreadable || read.document["voices"].is_array() || read.document["voices"].is_null(),
        "a readable document holds a voice list or none");
    (void)stock_voice_release::detail::manifest_text(read.document);
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "factory_voice_manifest_invalid", "the manifest refusal");
  }
  return 0;
}
