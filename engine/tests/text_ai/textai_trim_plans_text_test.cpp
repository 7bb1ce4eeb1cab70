/*
 * Exercises the text side of planning cuts in a transcript: normalising text, pricing cut borders,
 * deriving the ranges to delete, simulating a deletion, and placing it in time. Text literals are
 * decoded first, so indices and lengths below count characters rather than UTF-8 bytes, and ranges
 * are half-open. Most tests run a table of cases through one helper, while the simulation and
 * timing tests check several of these rules together. The tests share no mutable state and can run
 * in any order; the small builders at the top make their inputs.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_trim_plans_ranges.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans_timing.hpp"

namespace ondara::sidecar::textai_trim_plans {
namespace {

Text t(std::string_view utf8) { return decode(utf8); }
std::string s(TextView text) { return encode(text); }

// An absent anchor or deletion text stays absent instead of becoming an empty text. The fallback
// cases of the timing test pass both forms, so the two must remain distinct here.
std::optional<Text> opt(std::optional<std::string_view> utf8) {
  return utf8 ? std::optional<Text>(t(*utf8)) : std::nullopt;
}

TrimSegment unit(std::int64_t id, double start, double end, std::string_view text) {
  return {id, start, end, t(text)};
}

// Gives the units ids from 1 and back-to-back spans of one second: the second text gets id 2 and
// runs from 1.0 to 2.0.
std::vector<TrimSegment> units_of(const std::vector<std::string>& texts) {
  std::vector<TrimSegment> units;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    units.push_back(unit(static_cast<std::int64_t>(i + 1), static_cast<double>(i),
                         static_cast<double>(i + 1), texts[i]));
  }
  return units;
}

// The map holds one entry per normalised character, giving the index of the source character it
// came from. A character that folds to two letters therefore repeats its index: ß at index 4 of
// "Straße" yields "ss" and the entries 4, 4. Dropped characters leave a gap, as the comma and
// space do between 4 and 7 in "Hello, World!".
TEST(TrimPlansMatchText, NormalisesLettersAndNumbersWithAnIndexMap) {
  struct Case {
    std::string text, normalized;
    std::vector<std::size_t> map;
  };
  const std::vector<Case> cases = {
      {"Hello, World!", "helloworld", {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}},
      {"Straße", "strasse", {0, 1, 2, 3, 4, 4, 5}},
      {"foo_bar", "foobar", {0, 1, 2, 4, 5, 6}},
      {"½²", "½²", {0, 1}},
      {"e\u0301", "e", {0}},
      {" ,.;  ", "", {}},
      {"你好。", "你好", {0, 1}},
      {"\u30FC\u30FB", "\u30FC", {0}},
      {"\uFF21", "\uFF41", {0}},  // fullwidth A folds to fullwidth a, no width mapping
      {"ﬁ", "fi", {0, 0}},
  };
  for (const Case& c : cases) {
    const NormalizedText normalized = detail::_normalize_match_text(t(c.text));
    EXPECT_EQ(s(normalized.text), c.normalized) << c.text;
    EXPECT_EQ(normalized.index_map, c.map) << c.text;
  }
}

// Checks the first and last code point of each accepted block and then the neighbours just
// outside, so an off-by-one in any limit shows up. Halfwidth katakana (0xFF66) and the ideographic
// full stop (0x3002) do not count as CJK characters here, although both occur in CJK text.
TEST(TrimPlansMatchText, CjkRangesAndPunctuationClasses) {
  for (const char32_t c : {0x4E00, 0x9FFF, 0x3040, 0x30FF, 0xAC00, 0xD7AF}) {
    EXPECT_TRUE(detail::_is_cjk_character(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {0x4DFF, 0xA000, 0x303F, 0x3100, 0xABFF, 0xD7B0, 0xFF66, 0x3002}) {
    EXPECT_FALSE(detail::_is_cjk_character(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Wrapping the literal in a u32string matters: looping over the bare array would also visit its
  // terminating null, which is not punctuation and would fail the check.
  for (const char32_t c : std::u32string(U",.?!;:，。？！；：、")) {
    EXPECT_TRUE(detail::_is_boundary_punctuation(c));
  }
  for (const char32_t c : std::u32string(U"-…\"' a"))
    EXPECT_FALSE(detail::_is_boundary_punctuation(c));
  EXPECT_TRUE(detail::_is_surface_word_character(U'a'));
  EXPECT_TRUE(detail::_is_surface_word_character(U'²'));
  EXPECT_TRUE(detail::_is_surface_word_character(U'大'));
  EXPECT_FALSE(detail::_is_surface_word_character(U'_'));
  EXPECT_FALSE(detail::_is_surface_word_character(U'-'));
}

// An index names the border before that character, so a price depends on the characters at index -
// 1 and index. Lower is better: cutting between two letters or two ideographs costs 8 to start and
// 6 to end, while starting right after a space costs 1.
TEST(TrimPlansBoundaryCosts, PricesBlockBorders) {
  struct Case {
    std::string text;
    std::ptrdiff_t index;
    int start_cost, end_cost;
  };
  // "we see it": 0 w, 1 e, 2 ' ', 3 s, 4 e, 5 e, 6 ' ', 7 i, 8 t
  const std::vector<Case> cases = {
      {"we see it", 3, 1, 0},  // after a space; the block before ended in a space
      {"we see it", 2, 3, 0},  // after 'e', first deleted a space
      {"we see it", 5, 8, 6},  // inside a word
      {"we see it", 6, 3, 0},  // end border: 'e' then ' '
      {"we see it", 0, 1, 0},  // at the very beginning
      {"a,,b", 2, 0, 0},       // comma after comma
      {"a,b", 1, 8, 0},        // word then boundary punctuation
      {"a-,b", 2, 8, 0},       // other then boundary punctuation
      {"a-b", 2, 3, 0},        // other then word
      {"大家好", 2, 8, 6},     // ideographs both sides
      {"大，好", 2, 1, 0},     // after a fullwidth comma
  };
  // The same index is priced twice, once as the place where a deleted block begins and once as the
  // place where it stops. The two results are independent and do not describe one block.
  for (const Case& c : cases) {
    EXPECT_EQ(detail::_delete_block_start_cost(t(c.text), c.index), c.start_cost)
        << c.text << c.index;
    EXPECT_EQ(detail::_delete_block_end_cost(t(c.text), c.index), c.end_cost) << c.text << c.index;
  }
  // An index equal to the text length is valid for an end border, although no character follows
  // it.
  EXPECT_EQ(detail::_delete_block_end_cost(t("abc"), 3), 0);  // the block reaches the end
}

// The separator between units belongs to neither of them: "hello" covers 0 to 5, the space sits at
// 5, and "world" starts at 6. The index map refers to the joined text, so it jumps from 4 to 6 as
// well.
TEST(TrimPlansUnitText, SeparatorAndJoinedRanges) {
  const detail::TimingText latin = detail::_build_timing_unit_text(units_of({"hello", "world"}));
  EXPECT_EQ(s(latin.text), "hello world");
  EXPECT_EQ(latin.unit_ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {6, 11}}));
  EXPECT_EQ(s(latin.normalized_text), "helloworld");
  EXPECT_EQ(latin.normalized_index_map, (std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));

  const detail::TimingText cjk = detail::_build_timing_unit_text(units_of({"你好", "世界"}));
  EXPECT_EQ(s(cjk.text), "你好世界");
  EXPECT_EQ(cjk.unit_ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}}));

  // Unit texts are joined untrimmed here: the leading space of " hi" stays inside its range 0 to
  // 3, and the separator takes index 3.
  const detail::TimingText spaced = detail::_build_timing_unit_text(units_of({" hi", "x"}));
  EXPECT_EQ(spaced.unit_ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {4, 5}}));
  const detail::TimingText empty = detail::_build_timing_unit_text({});
  EXPECT_TRUE(empty.text.empty() && empty.unit_ranges.empty() && empty.normalized_text.empty());

  struct Case {
    std::vector<std::string> texts;
    std::string separator;
  };
  // The share of CJK text decides whether units are joined with a space. Among these one-character
  // units, 3 CJK out of 7 are enough to drop it, while 2 out of 7 or 1 out of 4 are not. A CJK
  // full stop does not count, and an empty list falls back to a space.
  const std::vector<Case> cases = {
      {{}, " "},
      {{"好"}, ""},
      {{"a", "好"}, ""},
      {{"a", "b", "c", "好"}, " "},
      {{"a", "b", "好", "好"}, ""},
      {{"a", "b", "c", "d", "e", "好", "好"}, " "},
      {{"a", "b", "c", "d", "好", "好", "好"}, ""},
      {{"。", "a"}, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s(detail::_timing_unit_separator(units_of(c.texts))), c.separator) << c.texts.size();
  }
}

// Unlike the timing text above, the surface text trims each unit and leaves out blank ones, so no
// doubled separators appear. Keep texts are compared in normalised form, which is why case and
// punctuation do not matter and more text may follow the match. A keep text made of punctuation
// alone normalises to nothing and matches any text.
TEST(TrimPlansSurfaceText, JoinsTrimmedTextsAndMatchesKeepText) {
  EXPECT_EQ(s(detail::_transcript_edit_source_surface_text(units_of({" Hello ", "", "world"}))),
            "Hello world");
  EXPECT_EQ(s(detail::_transcript_edit_source_surface_text(units_of({"  ", ""}))), "");
  EXPECT_EQ(s(detail::_transcript_edit_source_surface_text(units_of({"大家", "好"}))), "大家好");
  EXPECT_TRUE(
      detail::_transcript_edit_keep_text_matches(t("hello world and more"), t("Hello, World!")));
  EXPECT_TRUE(detail::_transcript_edit_keep_text_matches(t("anything"), t(" ,. ")));
  EXPECT_FALSE(detail::_transcript_edit_keep_text_matches(t("ab"), t("abc")));
  EXPECT_FALSE(detail::_transcript_edit_keep_text_matches(t("hello there"), t("hello world")));
}

// An anchor is a short piece of the text next to the cut, trimmed, and absent when nothing but
// whitespace or a text border is there. It may begin in the middle of a word: the 12 characters
// before index 20 of the fox sentence are "k brown fox ", and the trailing space is then trimmed.
TEST(TrimPlansAnchors, CutTrimmedContextOnEachSide) {
  struct Case {
    std::string text;
    std::size_t start, end;
    std::optional<std::string_view> before, after;
  };
  const std::vector<Case> cases = {
      {"so um I think", 3, 6, "so", "I think"},
      {"abc def", 0, 3, std::nullopt, "def"},
      {"abc def", 4, 7, "abc", std::nullopt},
      {"abc    def", 3, 7, "abc", "def"},
      {"the quick brown fox jumps", 20, 25, "k brown fox", std::nullopt},
      {"   x", 3, 4, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const detail::ContextAnchors anchors =
        detail::_deletion_context_anchors(t(c.text), c.start, c.end);
    EXPECT_EQ(anchors.before, opt(c.before)) << c.text;
    EXPECT_EQ(anchors.after, opt(c.after)) << c.text;
  }
}

// Looks for text that ends the left side and also begins the right side, which would read as a
// stutter once the cut is made. Case is ignored in the comparison, but both surfaces come back as
// written, and the left one can carry the separators around it, as " to " does. A single Latin
// letter is too short to count.
TEST(TrimPlansAnchors, RepeatedBoundarySurface) {
  struct Case {
    std::string before, after;
    std::optional<std::pair<std::string, std::string>> repeat;
  };
  const std::vector<Case> cases = {
      {"we went to ", "to the shop", std::pair<std::string, std::string>{" to ", "to"}},
      {"大家好，欢迎大家", "欢迎大家来到",
       std::pair<std::string, std::string>{"，欢迎大家", "欢迎大家"}},
      {"said The", "the, end", std::pair<std::string, std::string>{" The", "the"}},
      {"a", "a b", std::nullopt},
      {"", "to", std::nullopt},
      {"to", "", std::nullopt},
      // Only the last and first 24 characters are compared: a 24-letter repeat is found, a
      // 25-letter one (with no shorter repeat inside) is not.
      {"x abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx z",
       std::pair<std::string, std::string>{"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"}},
      {"x abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy z", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<detail::RepeatedSurface> repeat =
        detail::_delete_boundary_repeated_surface(t(c.before), t(c.after));
    // Stops the test on a mismatch, so that inside the branch below the expected pair is known to
    // exist when it is dereferenced.
    ASSERT_EQ(repeat.has_value(), c.repeat.has_value()) << c.before;
    if (repeat) {
      EXPECT_EQ(s(repeat->left), c.repeat->first) << c.before;
      EXPECT_EQ(s(repeat->right), c.repeat->second) << c.before;
    }
  }
}

// The punctuation code needs CJK text around the cut and boundary punctuation at an edge of the
// deleted text. A mark purely inside it, as in "嗯，嗯", does not count, and neither does a cut that
// leaves a mark on either side. When both codes apply, the repeat comes first.
TEST(TrimPlansDiagnostics, RepeatsAndRemovedCjkPunctuation) {
  struct Case {
    std::string before, deleted, after;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"大家好", "，嗯，", "欢迎", {"cjk_boundary_punctuation_removed"}},
      {"大家好，", "嗯，", "欢迎", {}},
      {"大家好", "，嗯", "，欢迎", {}},
      {"大家好", "嗯，嗯", "欢迎", {}},
      {"we", ", um,", "go", {}},
      {"we went to ", "um ", "to the shop", {"adjacent_repeat_after_delete"}},
      {"来到大家",
       "，嗯",
       "大家好",
       {"adjacent_repeat_after_delete", "cjk_boundary_punctuation_removed"}},
  };
  for (const Case& c : cases) {
    // The call takes the text after the cut before the deleted text, whereas the table lists them
    // in reading order. All three have the same type, so the compiler would not notice a swap.
    EXPECT_EQ(detail::_delete_text_candidate_diagnostics(t(c.before), t(c.after), t(c.deleted)),
              c.codes)
        << c.before << "|" << c.deleted;
  }
}

// Matching runs on normalised text, and the index map turns each hit back into source positions.
// Hits come back with the best score first, so the first element is the one to use, and the
// ambiguity check tells whether it can be relied on.
TEST(TrimPlansContextMatching, FindsScoresAndJudgesOccurrences) {
  const auto matches_in = [](std::string_view text, std::string_view deleted,
                             std::optional<std::string_view> before,
                             std::optional<std::string_view> after) {
    const NormalizedText normalized = detail::_normalize_match_text(t(text));
    return detail::_find_text_matches_with_context(normalized.text, t(deleted), opt(before),
                                                   opt(after), normalized.index_map);
  };
  const auto ambiguous = [](const std::vector<ScoredMatch>& matches) {
    return detail::_transcript_edit_match_is_ambiguous(t("um"), std::nullopt, std::nullopt,
                                                       matches);
  };
  EXPECT_TRUE(matches_in("abc", " ,", std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(matches_in("abc", "x", std::nullopt, std::nullopt).empty());

  // The search moves on by one character after a hit, so overlapping occurrences are both found:
  // "aa" in "aaa" gives 0 to 2 and 1 to 3.
  const auto overlapping = matches_in("aaa", "aa", std::nullopt, std::nullopt);
  ASSERT_EQ(overlapping.size(), 2u);
  EXPECT_EQ(overlapping[0], (ScoredMatch{0, 2, 0, 2, 0}));
  EXPECT_EQ(overlapping[1], (ScoredMatch{1, 3, 1, 3, 0}));
  EXPECT_TRUE(ambiguous(overlapping));

  // The space inside the name and the comma vanish in the normalised text, so the hits there are 0
  // to 7 and 7 to 14. Mapped back, the second starts at 10, and its end is one past the source
  // index of its last letter, 17 + 1 = 18.
  const auto york = matches_in("New York, new York", "new york", std::nullopt, std::nullopt);
  ASSERT_EQ(york.size(), 2u);
  EXPECT_EQ(york[0].original_start, 0u);
  EXPECT_EQ(york[0].original_end, 8u);
  EXPECT_EQ(york[1].original_start, 10u);
  EXPECT_EQ(york[1].original_end, 18u);

  // 'the' touches the second occurrence only; the first has 27 characters of other text first.
  const auto anchored =
      matches_in("xx um yyyyyyyyyyyyyyyyyyyyyyyyyyy the um", "um", "the", std::nullopt);
  ASSERT_EQ(anchored.size(), 2u);
  EXPECT_EQ(anchored[0].score, 2);
  EXPECT_EQ(anchored[0].original_start, 38u);
  EXPECT_EQ(anchored[1].score, 0);
  EXPECT_FALSE(ambiguous(anchored));

  // An anchor within the slack but not touching scores 1: still ambiguous.
  const auto loose =
      matches_in("the x um yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy um", "um", "the", std::nullopt);
  ASSERT_EQ(loose.size(), 2u);
  EXPECT_EQ(loose[0].score, 1);
  EXPECT_TRUE(ambiguous(loose));
  // An anchor that normalises to nothing adds no score.
  EXPECT_EQ(matches_in("a um b", "um", ",.", std::nullopt)[0].score, 0);

  const auto scored = [](std::vector<int> scores) {
    std::vector<ScoredMatch> out;
    for (const int score : scores) out.push_back({0, 1, 0, 1, score});
    return out;
  };
  // Several matches are ambiguous when the top score is shared, or when it is below 2, since a
  // weak anchor does not settle the choice. A lone match is unambiguous even with score 0.
  EXPECT_TRUE(ambiguous(scored({4, 4})));
  EXPECT_FALSE(ambiguous(scored({4, 3})));
  EXPECT_TRUE(ambiguous(scored({1, 0})));
  EXPECT_FALSE(ambiguous(scored({0})));
}

// Kept indices may be unsorted, repeated or out of range: 7 in a text of 5 is ignored, so
// everything is deleted. Merging sorts the ranges and joins those that overlap or just touch, so
// {0, 2} and {2, 3} become {0, 3}, but a gap of one character keeps ranges apart.
TEST(TrimPlansRanges, ArithmeticOfRanges) {
  EXPECT_EQ(detail::_deletion_ranges_from_kept_indices(5, {0, 1, 3}), (RangeList{{2, 3}, {4, 5}}));
  EXPECT_EQ(detail::_deletion_ranges_from_kept_indices(5, {7}), (RangeList{{0, 5}}));
  EXPECT_EQ(detail::_deletion_ranges_from_kept_indices(5, {}), (RangeList{{0, 5}}));
  EXPECT_EQ(detail::_deletion_ranges_from_kept_indices(0, {}), RangeList{});
  EXPECT_EQ(detail::_deletion_ranges_from_kept_indices(3, {2, 0, 1, 1}), RangeList{});
  EXPECT_EQ(s(detail::_apply_deletion_ranges(t("abcdef"), {{1, 3}, {4, 5}})), "adf");
  EXPECT_EQ(s(detail::_apply_deletion_ranges(t("abcdef"), {})), "abcdef");
  EXPECT_EQ(s(detail::_apply_deletion_ranges(t("abcdef"), {{0, 6}})), "");
  EXPECT_EQ(detail::_merge_deletion_ranges({{4, 6}, {0, 2}, {2, 3}, {5, 9}}),
            (RangeList{{0, 3}, {4, 9}}));
  EXPECT_EQ(detail::_merge_deletion_ranges({{0, 2}, {3, 4}}), (RangeList{{0, 2}, {3, 4}}));
  EXPECT_EQ(detail::_merge_deletion_ranges({}), RangeList{});
}

TEST(TrimPlansRanges, AlignmentAndComparisonChooseTheirCuts) {
  struct Case {
    std::string source, result;
    std::optional<RangeList> aligned, compared;
  };
  // No range list is reported when nothing was removed, or when the result holds letters the
  // source cannot supply. In "a-b" the result has a space that the source lacks, so alignment
  // gives up, while the comparison still reports the hyphen.
  const std::vector<Case> cases = {
      {"so um I think", "so I think", RangeList{{3, 6}}, RangeList{{2, 5}}},
      {"we we went", "we went", RangeList{{3, 6}}, RangeList{{0, 3}}},
      {"um um", "um", RangeList{{0, 3}}, RangeList{{2, 5}}},
      {"x, y, z", "x z", RangeList{{1, 5}}, RangeList{{1, 5}}},
      {"a-b", "a b", std::nullopt, RangeList{{1, 2}}},
      {"a\nb", "a b", std::nullopt, std::nullopt},
      {"hello world", "hello  world", std::nullopt, std::nullopt},
      {"same", "same", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"abc", "", RangeList{{0, 3}}, RangeList{{0, 3}}},
      {"hello", "help", std::nullopt, std::nullopt},
      {"ab", "abc", std::nullopt, std::nullopt},
      {"大家好，欢迎大家，嗯，欢迎大家来到今天这期视频。", "大家好，欢迎大家来到今天这期视频。",
       RangeList{{4, 11}}, RangeList{{3, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::_derive_deletion_ranges_via_subsequence_alignment(t(c.source), t(c.result)),
              c.aligned)
        << c.source;
    if (c.compared || !c.aligned) {
      EXPECT_EQ(detail::_derive_deletion_ranges_via_sequence_matcher(t(c.source), t(c.result)),
                c.compared)
          << c.source;
    }
    // The aligned ranges win whenever they exist, and the comparison is the fallback.
    const auto chosen = detail::_derive_deletion_ranges_from_result_text(t(c.source), t(c.result));
    EXPECT_EQ(chosen, c.aligned ? c.aligned : c.compared) << c.source;
  }
}

TEST(TrimPlansRanges, LongSourcesSkipTheAlignment) {
  // The alignment cuts the filler with the space after it, the comparison with the space before
  // it; only sources of up to 500 characters are aligned.
  for (const std::size_t filler : {487u, 488u}) {
    // The phrase has 13 characters, so the fillers give 500 and 501: the first source is still
    // aligned, the second falls to the comparison.
    const Text source = t("so um I think") + Text(filler, U'x');
    const Text result = t("so I think") + Text(filler, U'x');
    const auto ranges = detail::_derive_deletion_ranges_from_result_text(source, result);
    const RangeList expected = source.size() <= 500 ? RangeList{{3, 6}} : RangeList{{2, 5}};
    EXPECT_EQ(ranges, expected) << source.size();
  }
}

// A plan starts at 100, or at -100 when the text left over does not match the promised one. Each
// distinct diagnostic code costs 25, and each deleted character beyond 24 costs 1. A plan with any
// diagnostic is not acceptable, even if its text matches.
TEST(TrimPlansSimulation, ScoresPlansAndDeleteTexts) {
  const detail::PlanSimulation none =
      detail::_simulate_sentence_plan_candidate(t("so I think"), {}, t("so I"));
  EXPECT_TRUE(none.acceptable);
  EXPECT_EQ(none.score, 100);
  EXPECT_EQ(s(none.after_text), "so I think");

  // 30 deleted characters and one repeat: 100 - 25 - 6.
  const Text filler(30, U'x');
  const Text source = t("we went to ") + filler + t("to the shop");
  const detail::PlanSimulation long_cut =
      detail::_simulate_sentence_plan_candidate(source, {{11, 41}}, t("we went to to the shop"));
  EXPECT_EQ(long_cut.score, 69);
  EXPECT_EQ(long_cut.diagnostics, std::vector<std::string>{"adjacent_repeat_after_delete"});
  EXPECT_FALSE(long_cut.acceptable);
  EXPECT_TRUE(long_cut.requires_review);

  // The second range sees only the kept text since the first one.
  const detail::PlanSimulation two = detail::_simulate_sentence_plan_candidate(
      t("大家好，嗯，欢迎，嗯，来到"), {{3, 6}, {8, 11}}, t("something else"));
  EXPECT_EQ(two.diagnostics, std::vector<std::string>{"cjk_boundary_punctuation_removed"});
  EXPECT_EQ(s(two.after_text), "大家好欢迎来到");
  EXPECT_EQ(two.score, -125);

  // Each range is judged between the text kept since the previous range and the whole rest of
  // the source: neither the deleted text before it nor the later deletions count.
  const struct {
    std::string source;
    RangeList ranges;
    std::string after_text;
  } neighbours[] = {
      {"toto, um to", {{0, 4}, {5, 9}}, ",to"},
      {"to um, uh to", {{2, 5}, {7, 9}}, "to,  to"},
  };
  // In "toto, um to" the second cut sees just "," on its left, since "toto" is already gone, so
  // the following "to" is no repeat. In "to um, uh to" the first cut still sees ", uh to" on its
  // right, although "uh" is deleted later.
  for (const auto& c : neighbours) {
    const detail::PlanSimulation plan =
        detail::_simulate_sentence_plan_candidate(t(c.source), c.ranges, t(c.after_text));
    EXPECT_EQ(plan.diagnostics, std::vector<std::string>{}) << c.source;
    EXPECT_EQ(s(plan.after_text), c.after_text) << c.source;
    EXPECT_TRUE(plan.acceptable) << c.source;
    EXPECT_EQ(plan.score, 100) << c.source;
  }

  // One range raising both codes, the promised text missed: -100 - 2 * 25.
  const detail::PlanSimulation both =
      detail::_simulate_sentence_plan_candidate(t("来到大家，嗯大家好"), {{4, 6}}, t("别的"));
  EXPECT_EQ(both.diagnostics, (std::vector<std::string>{"adjacent_repeat_after_delete",
                                                        "cjk_boundary_punctuation_removed"}));
  EXPECT_EQ(both.score, -150);

  // Pins the free length: 24 deleted characters cost nothing, and the 25th brings the score to 99.
  const Text exactly(24, U'y');
  EXPECT_EQ(detail::_simulate_sentence_plan_candidate(t("a ") + exactly, {{2, 26}}, t("a")).score,
            100);
  EXPECT_EQ(detail::_simulate_sentence_plan_candidate(t("a ") + exactly + t("y"), {{2, 27}}, t("a"))
                .score,
            99);

  struct Case {
    std::string source, deleted, keep;
    bool acceptable;
    int score;
    std::optional<std::string> after;
  };
  const std::string thirty(30, 'z');
  // A deletion text is looked up in the source and its first occurrence removed, as "a b a b"
  // shows. If it is not found, the score is -1000 and there is no text after the cut, while an
  // empty one deletes nothing and scores 100. Spaces on both sides of a cut stay, so "keep  end"
  // has two, but the match with the keep text ignores them.
  const std::vector<Case> cases = {
      {"keep " + thirty + " end", thirty, "keep end", true, 94, "keep  end"},
      {"we went to um to the shop", "um ", "nothing like it", false, -125,
       "we went to to the shop"},
      {"we went to um to the shop", "um ", "we went", false, 75, "we went to to the shop"},
      {"abc", "x", "abc", false, -1000, std::nullopt},
      {"abc", "", "abc", true, 100, "abc"},
      {"a b a b", "b", "a a b", true, 100, "a  a b"},
  };
  for (const Case& c : cases) {
    const DeleteTextSimulation simulated =
        detail::_simulate_delete_text_candidate(t(c.source), t(c.deleted), t(c.keep));
    EXPECT_EQ(simulated.acceptable, c.acceptable) << c.source;
    EXPECT_EQ(simulated.score, c.score) << c.source;
    EXPECT_EQ(simulated.after_text, opt(c.after)) << c.source;
  }
  EXPECT_EQ(detail::_simulate_delete_text_candidate(t("abc"), t("x"), t("")).diagnostics,
            std::vector<std::string>{"delete_text_not_found"});
}

// Pieces are trimmed and blank ones dropped before counting. Three are shown in full; with five,
// the first two appear and the rest become "3 more".
TEST(TrimPlansSummaries, JoinPiecesForDisplay) {
  const auto summary = [](std::vector<std::string> pieces) {
    std::vector<Text> texts;
    for (const std::string& piece : pieces) texts.push_back(t(piece));
    return s(detail::summarize_pieces(texts));
  };
  EXPECT_EQ(summary({}), "");
  EXPECT_EQ(summary({" ", "\n"}), "");
  EXPECT_EQ(summary({" um "}), "um");
  EXPECT_EQ(summary({"um ", " you know"}), "um + you know");
  EXPECT_EQ(summary({"A", "B", "C"}), "A + B + C");
  EXPECT_EQ(summary({"A", " ", "B", "C", "D", "E"}), "A + B + 3 more");
  EXPECT_EQ(s(detail::_summarize_deletion_ranges(t("so um I you know x"), {{2, 5}, {6, 16}})),
            "um + I you know");
  EXPECT_EQ(s(detail::_display_delete_surface(t("  um "))), "um");
}

// A minimal stand-alone type for the limiter, which works with its delete text and acceptable
// flag. The tag identifies a row even where delete texts repeat.
struct Candidate {
  std::string delete_text;
  bool acceptable;
  int tag;
};

std::vector<int> tags(const std::vector<const Candidate*>& candidates) {
  std::vector<int> out;
  for (const Candidate* candidate : candidates) out.push_back(candidate->tag);
  return out;
}

// The result lists the selected candidate first, then one that is not acceptable, then acceptable
// ones in input order. The selected and acceptable ones share four places, and the unacceptable
// one has a fifth of its own.
TEST(TrimPlansCandidateLimit, KeepsSelectedReviewableAndAcceptable) {
  const std::vector<Candidate> many = {{"a", true, 1},  {"b", true, 2}, {"s", true, 3},
                                       {"r", false, 4}, {"c", true, 5}, {"d", true, 6},
                                       {"e", true, 7},  {"f", true, 8}, {"q", false, 9}};
  const std::vector<Candidate> none;
  EXPECT_TRUE(detail::_limit_transcript_edit_deletion_candidates(none, "a").empty());
  // The same candidates, not copies of them.
  const std::vector<const Candidate*> limited =
      detail::_limit_transcript_edit_deletion_candidates(many, "s");
  ASSERT_EQ(limited.size(), 5u);
  // The pointers refer to elements of the input vector, so it must outlive the result and not be
  // resized meanwhile.
  EXPECT_EQ(limited[0], &many[2]);
  EXPECT_EQ(limited[1], &many[3]);
  EXPECT_EQ(limited[4], &many[4]);
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, "s")),
            (std::vector<int>{3, 4, 1, 2, 5}));
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, std::nullopt)),
            (std::vector<int>{4, 1, 2, 3, 5}));
  // The third argument names the unacceptable candidate to prefer, here "q" over the earlier "r".
  // An empty one, as in the next check, falls back to the first in the list.
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, "s", "q")),
            (std::vector<int>{3, 9, 1, 2, 5}));
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, "s", "")),
            (std::vector<int>{3, 4, 1, 2, 5}));
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, "zz")),
            (std::vector<int>{4, 1, 2, 3, 5}));
  // "r" is already listed as the selected candidate, so the place for an unacceptable one goes to
  // "q".
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(many, "r", "r")),
            (std::vector<int>{4, 9, 1, 2, 3}));

  const std::vector<Candidate> duplicates = {{"x", true, 1}, {"x", true, 2}, {"y", true, 3},
                                             {"z", true, 4}, {"w", true, 5}, {"v", true, 6},
                                             {"", true, 7}};
  // Rows with the same delete text count once, the first one winning. Without an unacceptable
  // candidate the fifth place stays empty, so "v" is left out although it would fit.
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(duplicates, std::nullopt)),
            (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(duplicates, "")),
            (std::vector<int>{7, 1, 3, 4}));
  // Delete texts are unique across both kinds: the unacceptable "x" is taken first and shuts out
  // the acceptable one.
  const std::vector<Candidate> shared = {{"x", false, 1}, {"x", true, 2}, {"y", true, 3}};
  EXPECT_EQ(tags(detail::_limit_transcript_edit_deletion_candidates(shared, std::nullopt)),
            (std::vector<int>{1, 3}));
}

// In "segment" mode a match inside a unit gets its times by interpolating over the characters:
// "world" starts at character 6 of 11, so 6/11 of the two seconds after 10.0. In "unit" mode the
// times widen to the whole unit.
TEST(TrimPlansTiming, PlacesDeletionsInUnits) {
  const std::vector<TrimSegment> segment = {unit(1, 10.0, 12.0, "hello world")};
  const detail::TimingMatch inside = detail::_resolve_transcript_edit_timing(
      segment, segment, "segment", t("world"), t("hello"), std::nullopt);
  EXPECT_NEAR(inside.start, 10.0 + 2.0 * 6.0 / 11.0, 1e-12);
  EXPECT_DOUBLE_EQ(inside.end, 12.0);
  EXPECT_EQ(s(inside.text), "world");
  EXPECT_EQ(inside.matched_unit_ids, std::vector<std::int64_t>{1});
  ASSERT_EQ(inside.candidate_spans.size(), 1u);
  EXPECT_FALSE(inside.ambiguous_match);

  const detail::TimingMatch whole = detail::_resolve_transcript_edit_timing(
      segment, segment, "unit", t("world"), std::nullopt, std::nullopt);
  EXPECT_DOUBLE_EQ(whole.start, 10.0);
  EXPECT_DOUBLE_EQ(whole.end, 12.0);

  // The returned text is cut from the source, so it keeps the capital but not the exclamation
  // mark, which lies outside the match.
  const std::vector<TrimSegment> shout = {unit(4, 0.0, 1.0, "World!")};
  EXPECT_EQ(s(detail::_resolve_transcript_edit_timing(shout, shout, "segment", t("world"),
                                                      std::nullopt, std::nullopt)
                  .text),
            "World");

  // A unit of zero length is treated as lasting 0.001 seconds, so a match inside it still gets a
  // span with a positive length: "b" takes the middle third.
  const std::vector<TrimSegment> around = {unit(1, 4.0, 6.0, "abc")};
  const detail::TimingMatch tiny = detail::_resolve_transcript_edit_timing(
      around, {unit(3, 5.0, 5.0, "abc")}, "segment", t("b"), std::nullopt, std::nullopt);
  EXPECT_EQ(tiny.matched_unit_ids, std::vector<std::int64_t>{3});
  EXPECT_NEAR(tiny.start, 5.0 + 0.001 / 3.0, 1e-12);
  EXPECT_NEAR(tiny.end, 5.0 + 0.002 / 3.0, 1e-12);

  const std::vector<TrimSegment> segments = {unit(1, 0.0, 3.0, " we we "),
                                             unit(2, 3.0, 6.0, "went")};
  // Units 10 and 15 merely touch the segments' span of 0.0 to 6.0 and are left out, and the blank
  // unit 13 is skipped. The searched text is thus built from units 11, 12 and 14.
  const std::vector<TrimSegment> words = {
      unit(10, -1.0, 0.0, "before"), unit(11, 0.0, 1.0, "we"),   unit(12, 1.0, 2.0, "we"),
      unit(13, 2.0, 2.5, "  "),      unit(14, 3.0, 6.0, "went"), unit(15, 6.0, 7.0, "after")};
  const detail::TimingMatch twice = detail::_resolve_transcript_edit_timing(
      segments, words, "segment", t("we"), std::nullopt, std::nullopt);
  EXPECT_TRUE(twice.ambiguous_match);
  EXPECT_DOUBLE_EQ(twice.start, 0.0);
  EXPECT_DOUBLE_EQ(twice.end, 1.0);
  ASSERT_EQ(twice.candidate_spans.size(), 3u);  // "went" holds "we" too
  EXPECT_DOUBLE_EQ(twice.candidate_spans[1].start, 1.0);

  const detail::TimingMatch across = detail::_resolve_transcript_edit_timing(
      segments, words, "segment", t("we went"), t("we"), std::nullopt);
  EXPECT_DOUBLE_EQ(across.start, 1.0);
  EXPECT_DOUBLE_EQ(across.end, 6.0);
  EXPECT_EQ(across.matched_unit_ids, (std::vector<std::int64_t>{12, 14}));
  EXPECT_FALSE(across.ambiguous_match);

  struct Fallback {
    std::optional<std::string_view> deleted;
    std::vector<TrimSegment> units;
    std::string text;
    std::vector<std::int64_t> ids;
  };
  // When the deletion cannot be placed, the result covers all the segments and lists the usable
  // units, with no candidate spans and no ambiguity. Its text is the deletion as given, or the
  // joined segment text if that is empty or absent. In the last row "we" occurs in units outside
  // the span, so no ids remain.
  const std::vector<Fallback> fallbacks = {
      {"", words, "we we went", {11, 12, 14}},
      {std::nullopt, words, "we we went", {11, 12, 14}},
      {" , ", words, " , ", {11, 12, 14}},
      {"gone", words, "gone", {11, 12, 14}},
      {"we", {unit(10, -1.0, 0.0, "we"), unit(15, 6.0, 7.0, "we")}, "we", {}},
  };
  for (const Fallback& f : fallbacks) {
    const detail::TimingMatch match = detail::_resolve_transcript_edit_timing(
        segments, f.units, "segment", opt(f.deleted), std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(match.start, 0.0);
    EXPECT_DOUBLE_EQ(match.end, 6.0);
    EXPECT_EQ(s(match.text), f.text);
    EXPECT_EQ(match.matched_unit_ids, f.ids);
    EXPECT_FALSE(match.ambiguous_match);
    EXPECT_TRUE(match.candidate_spans.empty());
  }

  // Five equal matches exist, but at most three candidate spans are reported.
  std::vector<TrimSegment> repeated;
  for (int i = 0; i < 5; ++i) repeated.push_back(unit(i, i, i + 1, "um"));
  EXPECT_EQ(detail::_resolve_transcript_edit_timing(repeated, repeated, "unit", t("um"),
                                                    std::nullopt, std::nullopt)
                .candidate_spans.size(),
            3u);
}

}  // namespace
}  // namespace ondara::sidecar::textai_trim_plans
