#pragma once
// Text operations of the transcript-edit suggestions. Every position, length and range counts
// code points: texts are decoded once into std::u32string and ranges are half-open.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::textai_trim_plans {

using Text = std::u32string;
using TextView = std::u32string_view;

// A transcript segment or a finer timing unit (a word), its text decoded.
struct TrimSegment {
  std::int64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  Text text;
};

// UTF-8 to code points and back (unicode_text): an ill-formed sequence reads as U+FFFD.
Text decode(std::string_view utf8);
std::string encode(TextView text);

bool is_space(char32_t c);
// The text without leading and trailing white space.
TextView trim(TextView text);

// The match form of a text: case-folded letters and numbers only, and for each of its
// characters the position in the source text it came from.
struct NormalizedText {
  Text text;
  std::vector<std::size_t> index_map;
};

// One occurrence of a deleted text in a normalised unit text, scored 0..4 by its anchors.
struct ScoredMatch {
  std::size_t normalized_start = 0;
  std::size_t normalized_end = 0;
  std::size_t original_start = 0;
  std::size_t original_end = 0;
  int score = 0;
  bool operator==(const ScoredMatch&) const = default;
};

// Private to the transcript-edit module; here so that its tests reach them.
namespace detail {

struct TimingText {
  Text text;
  std::vector<std::pair<std::size_t, std::size_t>> unit_ranges;
  Text normalized_text;
  std::vector<std::size_t> normalized_index_map;
};

// The full case folding of a letter or number; absent for anything else.
std::optional<Text> _normalize_match_character(char32_t c);
NormalizedText _normalize_match_text(TextView text);

// CJK Unified Ideographs, Hiragana and Katakana, Hangul Syllables.
bool _is_cjk_character(char32_t c);
// The 13 marks that separate clauses (",", "，", "。", "、", ...).
bool _is_boundary_punctuation(char32_t c);
// A letter, a character with a numeric value, or a CJK character.
bool _is_surface_word_character(char32_t c);

// Prices of the borders of a deleted block: at its first deleted character and at the first
// kept character after it.
int _delete_block_start_cost(TextView source, std::ptrdiff_t start_index);
int _delete_block_end_cost(TextView source, std::ptrdiff_t next_keep_index);

// "" when enough units hold CJK text (at least max(1, n/2)), else " ".
Text _timing_unit_separator(const std::vector<TrimSegment>& units);

// The units' texts joined by their separator, with each unit's place in the joined text.
TimingText _build_timing_unit_text(const std::vector<TrimSegment>& units);

bool _delete_removes_cjk_boundary_punctuation(TextView before, TextView after,
                                              TextView delete_text);
// "adjacent_repeat_after_delete" and "cjk_boundary_punctuation_removed", as they apply.
std::vector<std::string> _delete_text_candidate_diagnostics(TextView before, TextView after,
                                                            TextView delete_text);

// The segments' trimmed non-empty texts joined by their separator.
Text _transcript_edit_source_surface_text(const std::vector<TrimSegment>& segments);
// Whether the keep text, in match form, still occurs in the text left after a deletion.
bool _transcript_edit_keep_text_matches(TextView source_after_delete, TextView keep_text);

// Up to 12 characters each side of [start, end), trimmed; absent when empty.
struct ContextAnchors {
  std::optional<Text> before;
  std::optional<Text> after;
};
ContextAnchors _deletion_context_anchors(TextView source, std::size_t start, std::size_t end);

// The longest run (two or more match characters) that ends `before` and starts `after`.
struct RepeatedSurface {
  Text left;
  Text right;
};
std::optional<RepeatedSurface> _delete_boundary_repeated_surface(TextView before, TextView after);

// Every occurrence (overlaps included), best first.
std::vector<ScoredMatch> _find_text_matches_with_context(TextView normalized_text,
                                                         TextView delete_text,
                                                         const std::optional<Text>& context_before,
                                                         const std::optional<Text>& context_after,
                                                         const std::vector<std::size_t>& index_map);
// True unless the best occurrence is the only one, or scores at least 2 and beats the next.
// Only the scores decide; the deleted text and its anchors are already in them.
bool _transcript_edit_match_is_ambiguous(TextView delete_text,
                                         const std::optional<Text>& context_before,
                                         const std::optional<Text>& context_after,
                                         const std::vector<ScoredMatch>& scored_matches);

}  // namespace detail

}  // namespace ondara::sidecar::textai_trim_plans
