// The Qwen3-ASR result processing over any text, ill-formed UTF-8 included: matching forms,
// sentence splitting, joining, estimated tokens, and the repair and segmentation of units cut
// from the text itself. The first byte picks which words the "aligner" leaves out, how long the
// audio is and whether the units carry their own spelling or the text's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace {

using namespace ondara::sidecar;
using adapters::Qwen3ListenAdapter;
using adapters::TranscriptSegment;

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool valid = unicode_text::is_valid_utf8(text);

  const std::string form = Qwen3ListenAdapter::_normalized_match_text(text);
  std::string joined;
  for (const auto& c : Qwen3ListenAdapter::_normalized_text_chars(text)) joined += c;
  ondara::fuzz::check(joined == form, "the matching characters spell the matching form");
  const auto spans = Qwen3ListenAdapter::_normalized_text_char_spans(text);
  const std::string surface = Qwen3ListenAdapter::_surface_text_for_normalized_span(
      text, spans, 0, static_cast<std::int64_t>(spans.size()));
  if (valid) {
    ondara::fuzz::check(Qwen3ListenAdapter::_normalized_match_text(surface) == form,
                        "the whole surface has the text's matching form");
  }
  for (const auto& sentence : Qwen3ListenAdapter::_split_sentences(text)) {
    ondara::fuzz::check(!sentence.empty() && unicode_text::strip(sentence) == sentence,
                        "sentences are trimmed and not empty");
  }
  Qwen3ListenAdapter::_ends_sentence(text);
  Qwen3ListenAdapter::_estimated_units_in_gap(text, 0.0, 10.0);
  Qwen3ListenAdapter::_aligner_language(text);

  // Units cut from the text's words, some left out, timed 0.3 s apart.
  std::vector<TranscriptSegment> units;
  const auto words = words_of(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if ((flags >> (i % 4)) & 1 && (flags & 0x40)) continue;
    const std::string unit_text =
        flags & 0x10 ? Qwen3ListenAdapter::_normalized_match_text(words[i]) : words[i];
    if (unit_text.empty()) continue;  // the unit mapping never gives an empty text
    units.emplace_back(
        static_cast<std::int64_t>(i), 0.3 * static_cast<double>(i),
        0.3 * static_cast<double>(i) + 0.25, unit_text,
        adapters::TranscriptSegmentOptions{.timing_origin = adapters::TimingOrigin::model});
  }
  const std::optional<double> duration =
      flags & 0x20 ? std::optional<double>(0.3 * static_cast<double>(words.size()) + 1.0)
                   : std::nullopt;
  try {
    const auto repaired =
        Qwen3ListenAdapter::_repair_units_against_original_text(units, text, duration);
    std::string spelled;
    for (std::size_t i = 0; i < repaired.size(); ++i) {
      ondara::fuzz::check(
          repaired[i].id == static_cast<std::int64_t>(i) || units.empty() || form.empty(),
          "repaired units are numbered in order");
      spelled += repaired[i].text;
    }
    if (valid && !units.empty() && !form.empty()) {
      ondara::fuzz::check(Qwen3ListenAdapter::_normalized_match_text(spelled) == form,
                          "repaired units spell the text");
    }
    for (const auto& segment :
         Qwen3ListenAdapter::_merge_units_into_sentence_segments(repaired, text)) {
      ondara::fuzz::check(!segment.text.empty(), "segments have text");
    }
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "alignment_failed",
                        "the repair fails only as alignment_failed");
  }
  return 0;
}
