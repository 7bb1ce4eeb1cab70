/*
 * Supplies the text rules that deletion planning rests on: character classes, a match form, border
 * costs, seam diagnostics and the search for a deletion by its context. The match form keeps only
 * case-folded letters and numbers, with a map from each of its characters back to the original
 * index. Comparisons run on that form, and the map turns hits back into original offsets. Any
 * change to the normalising therefore shifts keep checks, repeat detection and context search
 * together.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans_text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::textai_trim_plans {
namespace {

constexpr std::size_t PLAN_CONTEXT_ANCHOR_CHARS = 12;
constexpr std::size_t kRepeatWindowChars = 24;
// Extra characters searched on each side beyond the anchor's own length, so an anchor that is near
// but not adjacent still earns a point.
constexpr std::size_t kMatchSlackChars = 24;

bool is_letter_or_number(char32_t c) {
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  // Combining marks are neither letters nor numbers by general category, so they count as false
  // here and drop out of the match form.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_punctuation_or_space(char32_t c) {
  return detail::_is_boundary_punctuation(c) || is_space(c);
}

bool contains(TextView haystack, TextView needle) {
  return haystack.find(needle) != TextView::npos;
}

}  // namespace

Text decode(std::string_view utf8) { return unicode_text::to_u32(utf8); }

std::string encode(TextView text) { return unicode_text::to_utf8(text); }

bool is_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return unicode_text::is_space(c);
}

// The result is a view into the caller's text and must not outlive it. Blank input gives an empty
// view.
TextView trim(TextView text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace detail {

// Absent means that the character has no place in the match form. A present value may hold several
// characters, since full case folding turns U+00DF into "ss".
std::optional<Text> _normalize_match_character(char32_t c) {
  if (is_space(c) || !is_letter_or_number(c)) return std::nullopt;
  if (c < 0x80) return Text(1, c >= U'A' && c <= U'Z' ? c + 32 : c);
  icu::UnicodeString folded(static_cast<UChar32>(c));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  Text out;
  // ICU strings are UTF-16, so the index moves by whole code points; a plain increment would split
  // surrogate pairs.
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(folded.char32At(i)));
  }
  return out;
}

// The map has one entry per output character and never decreases, which the binary searches in the
// repeat check need. "A-" followed by U+00DF gives "ass" with the map {0, 2, 2}.
NormalizedText _normalize_match_text(TextView text) {
  NormalizedText out;
  out.text.reserve(text.size());
  out.index_map.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const std::optional<Text> normalized = _normalize_match_character(text[index]);
    if (!normalized) continue;
    out.text += *normalized;
    out.index_map.insert(out.index_map.end(), normalized->size(), index);
  }
  return out;
}

// Covers the main ideograph block, both kana blocks and Hangul syllables. Extension ideographs
// such as U+3400 are outside these ranges.
bool _is_cjk_character(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

bool _is_boundary_punctuation(char32_t c) {
  // The array size must follow the list: with too few entries the rest would be U'\0', which would
  // then count as a mark.
  static constexpr std::array<char32_t, 13> kMarks = {
      U',',      U'.',      U'?',      U'!',      U';',      U':',     U'\uFF0C',
      U'\u3002', U'\uFF1F', U'\uFF01', U'\uFF1B', U'\uFF1A', U'\u3001'};
  return std::find(kMarks.begin(), kMarks.end(), c) != kMarks.end();
}

// Wider than the match form's test: the kana range brings in signs such as U+30FB, which count as
// word characters here but vanish when normalised.
bool _is_surface_word_character(char32_t c) {
  if (c < 0x80) return is_letter_or_number(c);
  const auto code = static_cast<UChar32>(c);
  return (U_GET_GC_MASK(code) & U_GC_L_MASK) != 0 ||
         u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE || _is_cjk_character(c);
}

// Prices where a deletion begins; lower is better. Inside a word it costs 3 + 5 = 8, and so does
// starting at a mark right after a word. Between a word and a space it costs 3, after a space and
// before a word 3 - 2 = 1, and at a mark after a space or another mark 3 - 2 - 1 = 0.
int _delete_block_start_cost(TextView source, std::ptrdiff_t start_index) {
  if (start_index <= 0) return 1;
  const auto index = static_cast<std::size_t>(start_index);
  if (index > source.size()) return 3;
  const char32_t previous = source[index - 1];
  // At index == size there is no current character; the placeholder is never classified, because
  // each use checks the index first.
  const char32_t current = index < source.size() ? source[index] : U'\0';
  int price = 3;
  const bool previous_word = _is_surface_word_character(previous);
  if (previous_word && index < source.size() && _is_surface_word_character(current)) price += 5;
  const bool previous_quiet = is_punctuation_or_space(previous);
  if (previous_quiet) price -= 2;
  if (index < source.size() && _is_boundary_punctuation(current)) price += previous_quiet ? -1 : 5;
  return std::max(price, 0);
}

// Compares the last deleted character with the first kept one and charges 6 when both are word
// characters. Ideographs count as such, so a cut within running CJK text pays at both borders.
int _delete_block_end_cost(TextView source, std::ptrdiff_t next_keep_index) {
  if (next_keep_index <= 0 || static_cast<std::size_t>(next_keep_index) >= source.size()) {
    return 0;
  }
  const auto index = static_cast<std::size_t>(next_keep_index);
  return _is_surface_word_character(source[index - 1]) && _is_surface_word_character(source[index])
             ? 6
             : 0;
}

Text _timing_unit_separator(const std::vector<TrimSegment>& units) {
  if (units.empty()) return U" ";
  const auto cjk_units = static_cast<std::size_t>(
      std::count_if(units.begin(), units.end(), [](const TrimSegment& unit) {
        const TextView text = trim(unit.text);
        return std::any_of(text.begin(), text.end(), _is_cjk_character);
      }));
  // Half the units, rounded down but at least one, must contain a CJK character for the separator
  // to be empty. One of three is enough, while four or five units need two.
  const std::size_t threshold = std::max<std::size_t>(1, units.size() / 2);
  return cjk_units >= threshold ? Text() : Text(U" ");
}

// Units go in untrimmed and blank ones are kept, so unit_ranges[i] belongs to units[i]. "so" and
// "yes" give "so yes" with the ranges (0, 2) and (3, 6); separators belong to no unit.
TimingText _build_timing_unit_text(const std::vector<TrimSegment>& units) {
  const Text separator = _timing_unit_separator(units);
  TimingText out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i > 0) out.text += separator;
    const std::size_t start = out.text.size();
    out.text += units[i].text;
    out.unit_ranges.emplace_back(start, out.text.size());
  }
  NormalizedText normalized = _normalize_match_text(out.text);
  out.normalized_text = std::move(normalized.text);
  out.normalized_index_map = std::move(normalized.index_map);
  return out;
}

// Trims units and skips blank ones, so offsets into this text can differ from those of
// _build_timing_unit_text for the same units.
Text _transcript_edit_source_surface_text(const std::vector<TrimSegment>& segments) {
  const Text separator = _timing_unit_separator(segments);
  Text out;
  bool first = true;
  for (const TrimSegment& segment : segments) {
    const TextView text = trim(segment.text);
    if (text.empty()) continue;
    if (!first) out += separator;
    out += text;
    first = false;
  }
  return out;
}

// Tests containment, not equality: keep text "Yes, ok." matches "um yes ok", since "umyesok"
// contains "yesok". Keep text without letters or numbers matches everything.
bool _transcript_edit_keep_text_matches(TextView source_after_delete, TextView keep_text) {
  const Text keep = _normalize_match_text(keep_text).text;
  if (keep.empty()) return true;
  return contains(_normalize_match_text(source_after_delete).text, keep);
}

// Each anchor comes from at most 12 characters next to the cut and may be shorter after trimming.
// A blank side stays absent, so the context search gives no points for it.
ContextAnchors _deletion_context_anchors(TextView source, std::size_t start, std::size_t end) {
  start = std::min(start, source.size());
  end = std::min(end, source.size());
  const std::size_t before_start =
      start > PLAN_CONTEXT_ANCHOR_CHARS ? start - PLAN_CONTEXT_ANCHOR_CHARS : 0;
  const TextView before = trim(source.substr(before_start, start - before_start));
  const TextView after = trim(source.substr(end, PLAN_CONTEXT_ANCHOR_CHARS));
  ContextAnchors anchors;
  if (!before.empty()) anchors.before = Text(before);
  if (!after.empty()) anchors.after = Text(after);
  return anchors;
}

std::optional<RepeatedSurface> _delete_boundary_repeated_surface(TextView before, TextView after) {
  const TextView before_window = before.size() > kRepeatWindowChars
                                     ? before.substr(before.size() - kRepeatWindowChars)
                                     : before;
  const TextView after_window = after.substr(0, kRepeatWindowChars);
  // Normalising works per character, so the match form of a suffix of the before window (or a
  // prefix of the after window) is a suffix (prefix) of the window's own match form.
  const NormalizedText left_form = _normalize_match_text(before_window);
  const NormalizedText right_form = _normalize_match_text(after_window);
  const auto form_from = [&left_form](std::size_t left_start) {
    const auto first =
        std::lower_bound(left_form.index_map.begin(), left_form.index_map.end(), left_start);
    return TextView(left_form.text)
        .substr(static_cast<std::size_t>(first - left_form.index_map.begin()));
  };
  std::vector<TextView> right_forms;  // the match form of each prefix of the after window
  right_forms.reserve(after_window.size());
  for (std::size_t right_end = 1; right_end <= after_window.size(); ++right_end) {
    const auto end =
        std::lower_bound(right_form.index_map.begin(), right_form.index_map.end(), right_end);
    right_forms.push_back(
        TextView(right_form.text)
            .substr(0, static_cast<std::size_t>(end - right_form.index_map.begin())));
  }
  std::optional<RepeatedSurface> best;
  std::size_t best_length = 0;
  for (std::size_t left_start = 0; left_start < before_window.size(); ++left_start) {
    const TextView left_normalized = form_from(left_start);
    // Drops empty forms, which would equal a prefix of bare punctuation, and single characters.
    if (left_normalized.size() < 2) continue;
    // Forms never grow as left_start moves right, so once a repeat is found this skips the
    // remaining starts.
    if (left_normalized.size() <= best_length) continue;
    for (std::size_t right_end = 1; right_end <= after_window.size(); ++right_end) {
      if (right_forms[right_end - 1] == left_normalized) {
        best = RepeatedSurface{Text(before_window.substr(left_start)),
                               Text(after_window.substr(0, right_end))};
        best_length = left_normalized.size();
        break;  // a longer prefix of the same form gives no longer repeat
      }
    }
  }
  return best;
}

bool _delete_removes_cjk_boundary_punctuation(TextView before, TextView after,
                                              TextView delete_text) {
  if (before.empty() || after.empty() || delete_text.empty()) return false;
  // Both kept characters directly at the seam must be CJK; a space on either side is enough to
  // rule this diagnostic out.
  if (!_is_cjk_character(before.back()) || !_is_cjk_character(after.front())) return false;
  // Only the ends of the deleted text are looked at. A mark in its middle does not count.
  return _is_boundary_punctuation(delete_text.front()) ||
         _is_boundary_punctuation(delete_text.back());
}

// Both simulations accept a deletion only when this list is empty, so a new diagnostic here also
// makes more candidates unacceptable and costs each one 25 points.
std::vector<std::string> _delete_text_candidate_diagnostics(TextView before, TextView after,
                                                            TextView delete_text) {
  std::vector<std::string> diagnostics;
  if (detail::_delete_boundary_repeated_surface(before, after)) {
    diagnostics.emplace_back("adjacent_repeat_after_delete");
  }
  if (_delete_removes_cjk_boundary_punctuation(before, after, delete_text)) {
    diagnostics.emplace_back("cjk_boundary_punctuation_removed");
  }
  return diagnostics;
}

// normalized_text and index_map must come from the same normalising. Each hit scores from 0 to 4:
// per side, 2 for an anchor right next to it and 1 for an anchor nearby.
std::vector<ScoredMatch> _find_text_matches_with_context(
    TextView normalized_text, TextView delete_text, const std::optional<Text>& context_before,
    const std::optional<Text>& context_after, const std::vector<std::size_t>& index_map) {
  const Text target = _normalize_match_text(delete_text).text;
  if (target.empty()) return {};
  const Text before = context_before ? _normalize_match_text(*context_before).text : Text();
  const Text after = context_after ? _normalize_match_text(*context_after).text : Text();
  std::vector<ScoredMatch> matches;
  for (std::size_t hit = normalized_text.find(target); hit != TextView::npos;
       hit = normalized_text.find(target, hit + 1)) {
    const std::size_t start = hit;
    const std::size_t end = hit + target.size();
    if (end > index_map.size()) break;
    const std::size_t reach = before.size() + kMatchSlackChars;
    const std::size_t prefix_start = start > reach ? start - reach : 0;
    const TextView prefix = normalized_text.substr(prefix_start, start - prefix_start);
    const TextView suffix = normalized_text.substr(end, after.size() + kMatchSlackChars);
    int score = 0;
    if (!before.empty()) {
      if (prefix.ends_with(before)) {
        score += 2;
      } else if (contains(prefix, before)) {
        score += 1;
      }
    }
    if (!after.empty()) {
      if (suffix.starts_with(after)) {
        score += 2;
      } else if (contains(suffix, after)) {
        score += 1;
      }
    }
    // The original end is one past the source of the last matched character, so punctuation inside
    // the match is covered but not what follows it. In "A-b, c" the map is {0, 2, 5}, and a hit on
    // "ab" covers the original range [0, 3).
    matches.push_back({start, end, index_map[start], index_map[end - 1] + 1, score});
  }
  // Best score first, then earliest position; the ambiguity check reads the first two entries and
  // depends on this order.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const ScoredMatch& left, const ScoredMatch& right) {
                     if (left.score != right.score) return left.score > right.score;
                     if (left.original_start != right.original_start) {
                       return left.original_start < right.original_start;
                     }
                     return left.original_end < right.original_end;
                   });
  return matches;
}

bool _transcript_edit_match_is_ambiguous(TextView /*delete_text*/,
                                         const std::optional<Text>& /*context_before*/,
                                         const std::optional<Text>& /*context_after*/,
                                         const std::vector<ScoredMatch>& scored_matches) {
  if (scored_matches.size() < 2) return false;
  const int top_score = scored_matches[0].score;
  const int next_score = scored_matches[1].score;
  // With several matches, the best must beat the second and score at least 2, from one adjacent
  // anchor or two nearby ones. Scores 2 and 1 are clear, 1 and 0 are ambiguous, and so are 4 and
  // 4. A lone match is accepted even at score 0.
  return top_score == next_score || top_score < 2;
}

}  // namespace detail
}  // namespace ondara::sidecar::textai_trim_plans
