// The Qwen3-ASR adapter's result processing: matching forms, joining, sentence splitting,
// timed units, repair, estimated units, text-guided segments and the window selections.

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

using Q = Qwen3ListenAdapter;
using Segments = std::vector<TranscriptSegment>;
using Texts = std::vector<std::string>;

}  // namespace

// googletest picks this overload by the type of the value being printed, so a failed comparison
// shows the id, times, text and origin in readable form. A segment without an origin prints "-",
// which avoids reading an empty optional.
void PrintTo(const TranscriptSegment& s, std::ostream* out) {
  *out << "{" << s.id << ", " << s.start << ", " << s.end << ", '" << s.text << "', "
       << (s.timing_origin ? std::string(to_string(*s.timing_origin)) : "-") << "}";
}

namespace {

// Defaults to a model-timed unit with id 0. Tests that check renumbering pass an id that differs
// from the expected one, so a result that merely kept the input id would fail.
TranscriptSegment unit(std::string text, double start, double end,
                       std::optional<TimingOrigin> origin = TimingOrigin::model,
                       std::int64_t id = 0) {
  return TranscriptSegment(id, start, end, std::move(text), {.timing_origin = origin});
}

// `u` at other times, or with another text.
TranscriptSegment moved(const TranscriptSegment& u, double start, double end) {
  // `u` itself is the last argument, where unit() gives a braced list, so the optional fields come
  // from the source unit and only the times differ.
  return TranscriptSegment(u.id, start, end, u.text, u);
}
TranscriptSegment retexted(const TranscriptSegment& u, std::string text) {
  return TranscriptSegment(u.id, u.start, u.end, std::move(text), u);
}

// `segments` with the one at `index` replaced by `segment`, or with `segment` inserted before it.
Segments replaced(const Segments& segments, std::size_t index, const TranscriptSegment& segment,
                  bool insert = false) {
  Segments out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i == index) out.push_back(segment);
    // With `insert` both pushes run at `index`, the new segment first, so the old one moves back
    // by one place. An index at or past the end changes nothing, so this helper cannot append.
    if (i != index || insert) out.push_back(segments[i]);
  }
  return out;
}

Texts texts_of(const Segments& segments) {
  Texts out;
  for (const auto& s : segments) out.push_back(s.text);
  return out;
}

// The times are loose values so that one helper can build items with numbers, numeric text, NaN or
// words that are not numbers.
LooseValue item(const char* text, LooseValue start, LooseValue end) {
  return LooseValue::mapping(
      {{"text", text}, {"start", std::move(start)}, {"end", std::move(end)}});
}

TEST(Qwen3MatchingForm, DeletesWhiteSpaceAndTheFixedPunctuationOnly) {
  // The deleted set is narrow. The ASCII hyphen, the ideographic comma and full stop and the
  // corner brackets go, while the en dash, the fullwidth parentheses, the guillemets, "_" and "/"
  // stay. The point in "3.14" is deleted like any other, giving "314".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello, World!", "HelloWorld"},
      {"don't stop", "dontstop"},
      {"3.14", "314"},
      {"A-B", "AB"},
      {"A\u2013B", "A\u2013B"},
      {"\u4F60\u597D\uFF0C\u4E16\u754C\u3002", "\u4F60\u597D\u4E16\u754C"},
      {"\u300C\u6771\u4EAC\u300D\u3078", "\u6771\u4EAC\u3078"},
      {"\uFF08\u6CE8\uFF09", "\uFF08\u6CE8\uFF09"},
      {" ,.!\u2026 ", ""},
      {"", ""},
      {"a\u000Bb\u0085c\u001Cd\u00A0e\u3000f", "abcdef"},
      {"x_y/z&%#\u00AB\u00BB", "x_y/z&%#\u00AB\u00BB"},
  };
  for (const auto& [text, form] : cases) {
    EXPECT_EQ(Q::_normalized_match_text(text), form) << text;
    std::string joined;
    // The per-character form has to concatenate to the same string as the whole-text form, because
    // span indices count these characters while text comparisons use the joined form.
    for (const auto& c : Q::_normalized_text_chars(text)) joined += c;
    EXPECT_EQ(joined, form) << text;
  }
  // No compatibility folding takes place: fullwidth letters stay different from ASCII ones, and
  // the next check shows that case is kept too. Several later mismatch tests depend on a
  // lower-case "hello" not matching "Hello".
  EXPECT_NE(Q::_normalized_match_text("\uFF28\uFF45\uFF4C\uFF4C\uFF4F"), "Hello");
  EXPECT_NE(Q::_normalized_match_text("hello"), Q::_normalized_match_text("Hello"));
}

// The white space of the matching form against ICU's \s ([\t\n\f\r\p{Z}]): ours adds U+000B,
// U+0085 and U+001C..U+001F, and both agree elsewhere.
TEST(Qwen3MatchingForm, WhiteSpaceSetDiffersFromIcuExactlyWhereItShould) {
  std::vector<char32_t> ours_only;
  // The upper bound takes in U+3000, the ideographic space, which is the highest code point in the
  // Unicode separator categories.
  for (char32_t c = 0; c < 0x3100; ++c) {
    const bool ours = unicode_text::is_space(c);
    // The four control characters are named one by one because their general category is Cc, which
    // the Z mask does not cover.
    const bool icu = c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' ||
                     (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
    if (ours && !icu) ours_only.push_back(c);
    // ADD_FAILURE does not stop the loop, so one run reports all the code points that only ICU
    // treats as white space.
    if (!ours && icu) ADD_FAILURE() << "ICU-only space " << static_cast<unsigned>(c);
  }
  // The loop runs upwards, so the expected list must be in ascending order.
  EXPECT_EQ(ours_only, (std::vector<char32_t>{0x0B, 0x1C, 0x1D, 0x1E, 0x1F, 0x85}));
}

TEST(Qwen3MatchingForm, SpansAndSurfaceTextCountCodePoints) {
  const auto spans = Q::_normalized_text_char_spans("a, b");
  // Spans are half-open offsets into the original text. In "a, b" the comma and the space take
  // offsets 1 and 2 but yield no entry, so "b" is entry 1 with span 3 to 4.
  EXPECT_EQ(spans, (std::vector<CharSpan>{{"a", 0, 1}, {"b", 3, 4}}));
  // The last two arguments index the kept characters, not the text. Entries 0 to 2 run from the
  // start of "a" at 0 to the end of "b" at 4, which brings back the comma and space between them.
  EXPECT_EQ(Q::_surface_text_for_normalized_span("a, b", spans, 0, 2), "a, b");
  EXPECT_EQ(Q::_surface_text_for_normalized_span("a, b", spans, 1, 2), "b");
  EXPECT_EQ(Q::_surface_text_for_normalized_span("a, b", spans, 0, 1), "a");
  // An empty, inverted, negative or overlong range gives an empty string instead of an error.
  for (const auto& [start, end] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {-1, 1}, {0, 3}}) {
    EXPECT_EQ(Q::_surface_text_for_normalized_span("a, b", spans, start, end), "");
  }
  // The surface runs from the first kept character to the last one. The guillemets are kept
  // characters and so remain at the edges, while the leading space and the final full stop lie
  // outside the range and are lost.
  const std::string text = " \u00ABOui\u00BB, dit-il.";
  const auto french = Q::_normalized_text_char_spans(text);
  EXPECT_EQ(Q::_surface_text_for_normalized_span(text, french, 0,
                                                 static_cast<std::int64_t>(french.size())),
            "\u00ABOui\u00BB, dit-il");
  const std::string cjk = "\u4F60\u597D\uFF0C\u4E16\u754C";
  const auto cjk_spans = Q::_normalized_text_char_spans(cjk);
  // Offsets count code points: the third kept character follows two ideographs and a comma, so it
  // starts at 3. In UTF-8 bytes the same place would be 9.
  EXPECT_EQ(cjk_spans[2].start, 3);
  EXPECT_EQ(Q::_surface_text_for_normalized_span(cjk, cjk_spans, 1, 3), "\u597D\uFF0C\u4E16");
}

TEST(Qwen3Joining, SpacingAroundCjkAndPunctuation) {
  // The characters on both sides of a join decide the spacing, and the order matters. "Hello"
  // before an ideograph gets no space, but an ideographic full stop before "Hello" does. Hangul
  // joins without a space, like Chinese and kana. An apostrophe closes up on both sides, whereas
  // "-" and "%" stand apart. Blank parts are skipped, so they leave no double space.
  const std::vector<std::pair<Texts, std::string>> cases = {
      {{"Hello", "world"}, "Hello world"},
      {{"Hello", ",", "world"}, "Hello, world"},
      {{"(", "yes", ")"}, "(yes)"},
      {{"don", "'", "t"}, "don't"},
      {{"\u4F60", "\u597D"}, "\u4F60\u597D"},
      {{"Hello", "\u4E16\u754C"}, "Hello\u4E16\u754C"},
      {{"\uC548\uB155", "\uD558\uC138\uC694"}, "\uC548\uB155\uD558\uC138\uC694"},
      {{"\u30AB\u30BF\u30AB\u30CA", "\u3067\u3059"}, "\u30AB\u30BF\u30AB\u30CA\u3067\u3059"},
      {{"\u4F60\u597D\u3002", "Hello"}, "\u4F60\u597D\u3002 Hello"},
      {{"Hello.", "\u4F60\u597D"}, "Hello.\u4F60\u597D"},
      {{"3", "%"}, "3 %"},
      {{"a", "-", "b"}, "a - b"},
      {{}, ""},
      {{"  ", "a"}, "a"},
      {{"a", "", "  ", "b"}, "a b"},
  };
  for (const auto& [parts, joined] : cases) EXPECT_EQ(Q::_join_unit_text(parts), joined);
  // An empty left side never asks for a space, so a joined text cannot start with one.
  EXPECT_FALSE(Q::_needs_space_between("", "a"));
  EXPECT_TRUE(Q::_needs_space_between("a", "b"));
}

TEST(Qwen3Joining, SurfaceSplitting) {
  // `unchanged` marks the inputs for which the unit must come back whole, with its origin and
  // times untouched, and not just with the same text.
  struct Case {
    TranscriptSegment unit;
    std::string surface;
    Texts texts;
    std::vector<double> bounds;  // start of each piece, then the last end
    bool unchanged;
  };
  // Time is shared out by matching characters. "abc" over 1.0 to 1.75 gets 0.25 s a character, so
  // "a" ends at 1.25. In "It's OK" the apostrophe does not count: "It's" has 3 of 5 characters and
  // ends at 0.6. The unit is returned as it is when the surface differs in its matching form, is
  // empty or has no matching characters, or when the unit has no length to divide.
  const std::vector<Case> cases = {
      {unit("Hello", 1.0, 1.5), "Hello,", {"Hello,"}, {1.0, 1.5}, false},
      {unit("Hello", 1.0, 1.5), " Hello ", {"Hello"}, {1.0, 1.5}, true},
      {unit("HelloWorld", 1.0, 2.0), "Hello, World!", {"Hello,", "World!"}, {1.0, 1.5, 2.0}, false},
      {unit("abc", 1.0, 1.75), "a bc", {"a", "bc"}, {1.0, 1.25, 1.75}, false},
      {unit("ItsOK", 0.0, 1.0), "It's OK", {"It's", "OK"}, {0.0, 0.6, 1.0}, false},
      {unit("Its", 0.0, 1.0), "It's", {"It's"}, {0.0, 1.0}, false},
      {unit("Hello", 1.0, 1.5), "Hello -", {"Hello"}, {1.0, 1.5}, true},
      {unit("Hello", 1.0, 1.5), "World", {"Hello"}, {1.0, 1.5}, true},
      {unit("Hello", 1.0, 1.5), "hello", {"Hello"}, {1.0, 1.5}, true},
      {unit("Hello", 1.0, 1.5), "", {"Hello"}, {1.0, 1.5}, true},
      {unit("...", 1.0, 1.5), "...", {"..."}, {1.0, 1.5}, true},
      {unit("ab", 1.0, 1.0), "a b", {"ab"}, {1.0, 1.0}, true},
  };
  for (const auto& c : cases) {
    const auto pieces = Q::_split_unit_using_original_surface(c.unit, c.surface);
    EXPECT_EQ(texts_of(pieces), c.texts) << c.surface;
    // This must be an ASSERT, since the loop below reads bounds[i + 1] and would run past the
    // vector if the counts differed.
    ASSERT_EQ(pieces.size() + 1, c.bounds.size()) << c.surface;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_DOUBLE_EQ(pieces[i].start, c.bounds[i]) << c.surface;
      EXPECT_DOUBLE_EQ(pieces[i].end, c.bounds[i + 1]) << c.surface;
      // The pieces share the id of their source unit, so a caller that needs unique ids has to
      // renumber afterwards, as the repair step does.
      EXPECT_EQ(pieces[i].id, c.unit.id);
    }
    if (c.unchanged) {
      EXPECT_EQ(pieces, Segments{c.unit}) << c.surface;
    }
    if (pieces.size() > 1) {
      // The inner boundary is worked out from character counts and not measured, so a piece of a
      // model-timed unit is marked estimated once there is more than one piece.
      EXPECT_EQ(pieces[0].timing_origin, TimingOrigin::estimated);
    }
  }
}

TEST(Qwen3Sentences, EndTest) {
  // Closing brackets and straight quotes after the mark are looked through, so "(yes.)" counts as
  // an end. There is no knowledge of abbreviations or numbers: "Mr." and "3." count as well.
  for (const char* text :
       {"Hello.", "Wait\u2026", "What?!", "\u597D\u3002", "Mr.", "3.", "(yes.)", "Hi.\""}) {
    EXPECT_TRUE(Q::_ends_sentence(text)) << text;
  }
  // A curly closing quote is not looked through, so a text ending in one does not count even with
  // a full stop inside. A text made only of closers has no mark to find.
  for (const char* text :
       {"Hello", "Hello,", "Hello:", "", "   ", ")]\"", "He said \u201CHi.\u201D"}) {
    EXPECT_FALSE(Q::_ends_sentence(text)) << text;
  }
}

TEST(Qwen3Sentences, SplitterAndClausePacking) {
  // A full stop between two digits does not split, fullwidth digits included, but one followed by
  // a space does, so "Version 2. Next" gives two sentences. "e.g." falls apart at both stops. A
  // closing curly quote stays with its sentence here, unlike in the end test. Long sentences are
  // cut further at clause marks, with neighbouring short clauses packed together; a long sentence
  // without inner clause marks stays whole, and so does a short one that has them.
  const std::vector<std::pair<std::string, Texts>> cases = {
      {"Hello world. How are you? Fine!", {"Hello world.", "How are you?", "Fine!"}},
      {"Pi is 3.14 today. OK", {"Pi is 3.14 today.", "OK"}},
      {"1.5.2 ok", {"1.5.2 ok"}},
      {"Version 2. Next", {"Version 2.", "Next"}},
      {"e.g. this works", {"e.", "g.", "this works"}},
      {"He said \u201CHi.\u201D Then", {"He said \u201CHi.\u201D", "Then"}},
      {"\u201CStop!\u201D she said.", {"\u201CStop!\u201D", "she said."}},
      {"...Hello", {"Hello"}},
      {"Hi!! ?", {"Hi!!", "?"}},
      {"\u4F60\u597D\u3002\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF01\u6211\u4EEC\u8D70\u5427",
       {"\u4F60\u597D\u3002", "\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF01",
        "\u6211\u4EEC\u8D70\u5427"}},
      {"A;B;C", {"A;", "B;", "C"}},
      {"Pi is \uFF13.\uFF11\uFF14 ok", {"Pi is \uFF13.\uFF11\uFF14 ok"}},
      {"This sentence is quite long, and it has several clauses, which should be split apart.",
       {"This sentence is quite long,", "and it has several clauses,",
        "which should be split apart."}},
      {"\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF0C\u6211\u4EEC\u4E00\u8D77\u53BB\u516C\u56ED"
       "\u6563\u6B65\uFF0C\u7136\u540E\u53BB\u5403\u996D\uFF0C\u665A\u4E0A\u56DE\u5BB6\u4F11"
       "\u606F\u4E00\u4E0B\u5427\u3002",
       {"\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF0C\u6211\u4EEC\u4E00\u8D77\u53BB\u516C\u56ED"
        "\u6563\u6B65\uFF0C\u7136\u540E\u53BB\u5403\u996D\uFF0C",
        "\u665A\u4E0A\u56DE\u5BB6\u4F11\u606F\u4E00\u4E0B\u5427\u3002"}},
      {"Red green blue: yellow, purple, orange;", {"Red green blue: yellow, purple,", "orange;"}},
      {"Aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee fffff",
       {"Aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee fffff"}},
      {"Aaaaaaaaaa bbbbbbbbbb cccccccccc dddd;", {"Aaaaaaaaaa bbbbbbbbbb cccccccccc dddd;"}},
      {"Aaaaaaaaaaaa, bbbbbbbbbbbb", {"Aaaaaaaaaaaa, bbbbbbbbbbbb"}},
  };
  for (const auto& [text, sentences] : cases)
    EXPECT_EQ(Q::_split_sentences(text), sentences) << text;
  // The limit is not a cap on the piece length: with 8, "aaaa, bbbb," comes out at 11 characters,
  // because "aaaa," alone is too short to stand as a piece.
  EXPECT_EQ(Q::_split_long_sentence("aaaa, bbbb, cccc", 8), (Texts{"aaaa, bbbb,", "cccc"}));
}

TEST(Qwen3Units, MappingAlignerItems) {
  const LooseValue items = LooseValue::list({
      item("a", 1.0, 1.0),     // no length
      item("b", 1.0, 0.9),     // inverted
      item("c", 9.5, 12.0),    // clamped to 10.0
      item("d", 11.0, 12.0),   // clamped to nothing
      item("e", -0.3, 0.4),    // clamped start
      item("  ", 1.0, 2.0),    // blank: dropped, position kept
      item("f", "1.25", "2"),  // numeric texts
      item("g", "soon", 2.0),  // letters: dropped
      item("h", NAN, 2.0),     // NaN: dropped
      item("i", 1.0, "inf"),   // clamped to 10.0
      LooseValue::mapping({{"word", "j"}, {"begin", 3.0}, {"stop", 3.5}}),
      LooseValue::list({"k", 4.0, 4.5}),
      LooseValue::record({{"text", "l"}, {"start_time", 5.0}, {"end_time", 5.5}}),
      LooseValue::mapping({{"text", "m"}, {"start", nullptr}, {"end", 1.0}}),
      item("n", "-inf", 2.0),  // clamped start
  });
  // Clamping to 0 to 10 comes before the length test. Item "d" is a proper interval from 11 to 12,
  // but both ends become 10.0 and it is dropped for having no length.
  const auto units = Q::_map_timestamp_units(items, 10.0);
  EXPECT_EQ(texts_of(units), (Texts{"c", "e", "f", "i", "j", "k", "l", "n"}));
  std::vector<std::int64_t> ids;
  for (const auto& u : units) ids.push_back(u.id);
  // An id is the item's position in the input, so dropped items leave gaps: "c" is the third item
  // and keeps id 2. Ids therefore must not be used to index the returned vector.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4, 6, 9, 10, 11, 12, 14}));
  // These indices refer to the surviving units, not to the items: units[3] is "i" and units[7] is
  // "n".
  EXPECT_DOUBLE_EQ(units[0].end, 10.0);
  EXPECT_DOUBLE_EQ(units[1].start, 0.0);
  EXPECT_DOUBLE_EQ(units[2].start, 1.25);
  EXPECT_DOUBLE_EQ(units[2].end, 2.0);
  EXPECT_DOUBLE_EQ(units[3].start, 1.0);
  EXPECT_DOUBLE_EQ(units[3].end, 10.0);
  EXPECT_DOUBLE_EQ(units[7].start, 0.0);
  for (const auto& u : units) EXPECT_EQ(u.timing_origin, TimingOrigin::model);
  // Without a duration an infinity and NaN are taken as they are.
  const auto untimed = Q::_map_timestamp_units(
      LooseValue::list({item("i", 1.0, "inf"), item("h", NAN, 2.0), item("z", "-inf", 0.5)}));
  // With no duration there is nothing to clamp against, so infinite and NaN times reach the
  // caller, who has to cope with them.
  EXPECT_EQ(texts_of(untimed), (Texts{"i", "h", "z"}));
  EXPECT_TRUE(std::isinf(untimed[0].end));
  EXPECT_TRUE(std::isnan(untimed[1].start));
  // Without a duration a negative start stays.
  EXPECT_DOUBLE_EQ(Q::_map_timestamp_units(LooseValue::list({item("e", -0.3, 0.4)}))[0].start,
                   -0.3);
  // A null result means no units, not an error.
  EXPECT_TRUE(Q::_map_timestamp_units(LooseValue()).empty());
}

TEST(Qwen3Units, AlignmentResultShapes) {
  const LooseValue usable = LooseValue::list({item("x", 0.0, 1.0)});
  // The presence of "items" decides, not its content: an empty list there hides usable "segments",
  // and the result is empty.
  EXPECT_TRUE(Q::_map_alignment_segments(
                  LooseValue::record({{"items", LooseValue::list()}, {"segments", usable}}))
                  .empty());
  EXPECT_EQ(Q::_map_alignment_segments(LooseValue::record({{"segments", usable}})).size(), 1u);
  EXPECT_EQ(Q::_map_alignment_segments(usable).size(), 1u);
  // Every shape keeps its times within the aligned audio.
  const LooseValue running_over = LooseValue::list({item("x", 1.5, 3.0)});
  const std::pair<const char*, LooseValue> shapes[] = {
      {"items", LooseValue::record({{"items", running_over}})},
      {"bare", running_over},
      {"segments", LooseValue::record({{"segments", running_over}})}};
  for (const auto& [shape, result] : shapes) {
    // The unit runs from 1.5 to 3.0 and the aligned audio is 2.0 s long, so only the end moves.
    // All three shapes must clamp alike, or the times would depend on how the aligner wraps its
    // result.
    const auto units = Q::_map_alignment_segments(result, 2.0);
    ASSERT_EQ(units.size(), 1u) << shape;
    EXPECT_DOUBLE_EQ(units[0].start, 1.5) << shape;
    EXPECT_DOUBLE_EQ(units[0].end, 2.0) << shape;
  }
}

TEST(Qwen3Reading, FlattenAndFields) {
  const LooseValue a = "a", b = "b", c = "c";
  const LooseValue nested = LooseValue::list({LooseValue::list({a, b}), LooseValue::list({c})});
  // One level of nesting is removed, which turns a list of per-chunk lists into a single run of
  // items in the same order.
  EXPECT_EQ(Q::_flatten_timestamp_units(nested), (std::vector<LooseValue>{a, b, c}));
  // One element that is not a list is enough to leave the outer list as it stands, so "a" stays
  // wrapped here.
  const LooseValue mixed = LooseValue::list({LooseValue::list({a}), b});
  EXPECT_EQ(Q::_flatten_timestamp_units(mixed), mixed.items());
  EXPECT_TRUE(Q::_flatten_timestamp_units(LooseValue::list()).empty());
  const LooseValue mapping = LooseValue::mapping({{"text", "x"}});
  // A lone mapping is treated as one item and wrapped, so callers can loop over the result either
  // way.
  EXPECT_EQ(Q::_flatten_timestamp_units(mapping), std::vector<LooseValue>{mapping});

  const LooseValue keyed = LooseValue::mapping({{"word", "hi"}, {"text", nullptr}});
  // In a mapping a key that exists wins even with a null value, so "word" is not tried. The record
  // below behaves differently: a null field is passed over and the next name is used.
  EXPECT_TRUE(Q::_timestamp_field(keyed, {"text", "word"}).is_null());
  const LooseValue record = LooseValue::record({{"text", nullptr}, {"word", "hi"}});
  EXPECT_EQ(Q::_timestamp_field(record, {"text", "word"}), LooseValue("hi"));
  const LooseValue triple = LooseValue::list({"hi", 0.5, 0.9});
  // A bare list has no names, so the requested names choose the position: text names read 0, start
  // names 1 and end names 2. A list of two has no such layout and gives null.
  EXPECT_EQ(Q::_timestamp_field(triple, {"text", "word", "char"}), LooseValue("hi"));
  EXPECT_EQ(Q::_timestamp_field(triple, {"start_time", "start"}), LooseValue(0.5));
  EXPECT_EQ(Q::_timestamp_field(triple, {"end_time", "end"}), LooseValue(0.9));
  EXPECT_TRUE(Q::_timestamp_field(LooseValue::list({"hi", 0.5}), {"text"}).is_null());
}

TEST(Qwen3Reading, TextAndLanguage) {
  EXPECT_EQ(Q::_extract_text(LooseValue::record({{"text", "  Hello world.  "}})), "Hello world.");
  // Only an empty text falls through to the segments. Three spaces count as a text that is present
  // and are then trimmed to nothing, so the "x" in the segments is not used.
  EXPECT_EQ(Q::_extract_text(LooseValue::record(
                {{"text", "   "},
                 {"segments", LooseValue::list({LooseValue::mapping({{"text", "x"}})})}})),
            "");
  const LooseValue segments =
      LooseValue::list({LooseValue::mapping({{"text", " a"}}), LooseValue::mapping({{"text", ""}}),
                        LooseValue::record({{"text", "b "}})});
  // The parts are joined with a space before trimming, and the empty one still takes its place: "
  // a", "" and "b " become " a  b ", which trims to "a  b" with two spaces.
  EXPECT_EQ(Q::_extract_text(LooseValue::record({{"text", ""}, {"segments", segments}})), "a  b");
  EXPECT_EQ(Q::_extract_text(LooseValue::record(
                {{"segments", LooseValue::list({LooseValue::mapping({{"start", 1.0}})})}})),
            "");
  // With neither text nor segments, the words of the time stamps are joined to give the text.
  EXPECT_EQ(
      Q::_extract_text(LooseValue::record(
          {{"time_stamps", LooseValue::list({item("one", 0.0, 0.5), item("two", 0.5, 1.0)})}})),
      "one two");
  // Aligner times that cannot be placed still give their words.
  EXPECT_EQ(
      Q::_extract_text(LooseValue::record(
          {{"time_stamps", LooseValue::list({item("one", 0.0, "inf"), item("two", NAN, 1.0)})}})),
      "one two");

  const std::optional<std::string> ja = "ja";
  // Takes the recogniser's value and the requested language, and returns what the adapter reports
  // for that pair.
  const auto language = [&](LooseValue value, std::optional<std::string> request) {
    return Q::_extract_language(LooseValue::record({{"language", std::move(value)}}), request);
  };
  EXPECT_EQ(language("en", ja), "en");
  // An empty list, an empty text, the literal word "None" and a number do not name a language, so
  // the requested one is used instead.
  for (const LooseValue& fallback :
       {LooseValue::list(), LooseValue(""), LooseValue("None"), LooseValue(3)}) {
    EXPECT_EQ(language(fallback, ja), "ja");
  }
  // Only the first of several detected languages is reported.
  EXPECT_EQ(language(LooseValue::list({"zh", "en"}), ja), "zh");
  EXPECT_EQ(language(LooseValue(), std::nullopt), std::nullopt);

  // Codes are trimmed and compared without regard to case, and a missing or blank one means
  // English. A code outside the known names is passed on capitalised: "pt-BR" becomes "Pt-br".
  // Capitalising works on full Unicode mappings, so a leading sharp s turns into "Ss" and the text
  // grows by a letter.
  const std::vector<std::pair<std::optional<std::string>, std::string>> names = {
      {std::nullopt, "English"}, {"", "English"},          {"   ", "English"}, {"zh", "Chinese"},
      {" ZH ", "Chinese"},       {"yue", "Chinese"},       {"fr", "French"},   {"FRENCH", "French"},
      {"pt-BR", "Pt-br"},        {"swedish  ", "Swedish"}, {"\u00DFx", "Ssx"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(Q::_aligner_language(code), name);
}

TEST(Qwen3Segments, FallbackGroupingAndTextGuidedSegments) {
  // Without a text the units' own punctuation ends the groups. The blank unit adds no text,
  // "world." closes the first segment, and "Next" forms a last one although it has no end mark.
  const Segments fallback = Q::_merge_units_into_sentence_segments(
      {unit("Hello", 0.0, 0.4), unit("  ", 0.4, 0.45), unit("world.", 0.5, 0.9),
       unit("Next", 1.0, 1.3, TimingOrigin::estimated)});
  ASSERT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback[0],
            TranscriptSegment(0, 0.0, 0.9, "Hello world.", {.timing_origin = TimingOrigin::model}));
  EXPECT_EQ(fallback[1],
            TranscriptSegment(1, 1.0, 1.3, "Next", {.timing_origin = TimingOrigin::estimated}));

  // With the text given, each segment runs from the start of its first unit to the end of its last
  // one. Its origin is that of its units when they agree and mixed when they do not, as with the
  // estimated "you?".
  const std::string text = "Hello world. How are you? Fine!";
  const Segments units = {unit("Hello", 0.0, 0.4),
                          unit("world.", 0.5, 0.9),
                          unit("How", 1.2, 1.4),
                          unit("are", 1.4, 1.6),
                          unit("you?", 1.6, 2.0, TimingOrigin::estimated),
                          unit("Fine!", 2.5, 3.0)};
  EXPECT_EQ(
      Q::_merge_units_into_sentence_segments(units, text),
      (Segments{
          TranscriptSegment(0, 0.0, 0.9, "Hello world.", {.timing_origin = TimingOrigin::model}),
          TranscriptSegment(1, 1.2, 2.0, "How are you?", {.timing_origin = TimingOrigin::mixed}),
          TranscriptSegment(2, 2.5, 3.0, "Fine!", {.timing_origin = TimingOrigin::model})}));
  // "worldHow" covers the end of the first sentence and the start of the second, so no unit ends
  // at that border. Cutting there would split a unit, so the two sentences share one segment up to
  // the next border where a unit does end.
  const Segments straddling = {unit("Hello", 0.0, 0.4), unit("worldHow", 0.5, 1.4),
                               unit("are", 1.4, 1.6), unit("you?", 1.6, 2.0),
                               unit("Fine!", 2.5, 3.0)};
  const auto two = Q::_segment_units_using_original_text(straddling, text);
  EXPECT_EQ(texts_of(two), (Texts{"Hello world. How are you?", "Fine!"}));
  EXPECT_DOUBLE_EQ(two[0].end, 2.0);
  // A punctuation unit has no matching characters and does not move the position in the text. It
  // goes to the segment before it, whose end moves from 0.9 to 1.0.
  const Segments with_dot = replaced(units, 2, unit(".", 0.9, 1.0), true);
  EXPECT_DOUBLE_EQ(Q::_segment_units_using_original_text(with_dot, text)[0].end, 1.0);

  const std::string chinese = "\u4F60\u597D\u3002\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF01";
  Segments chars;
  const std::u32string cps = U"\u4F60\u597D\u4ECA\u5929\u5929\u6C14\u5F88\u597D";
  // `cps` only supplies the count of eight characters; the unit texts come from the matching form
  // of the sentence, which leaves out its two punctuation marks.
  for (std::size_t i = 0; i < cps.size(); ++i) {
    chars.push_back(unit(Q::_normalized_text_chars(chinese)[i], i * 0.1, i * 0.1 + 0.1));
  }
  EXPECT_EQ(texts_of(Q::_segment_units_using_original_text(chars, chinese)),
            (Texts{"\u4F60\u597D\u3002", "\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF01"}));

  // Sentences ending at one offset close together, and a long sentence's clause pieces each get
  // a segment when the units end at the piece boundaries.
  EXPECT_EQ(texts_of(Q::_segment_units_using_original_text(
                {unit("Hi", 0.0, 0.4), unit("Bye", 1.0, 1.4)}, "Hi. ?! Bye.")),
            (Texts{"Hi.?!", "Bye."}));
  Segments words;
  for (const char* word :
       {"One", "two", "three", "four", "five,", "six", "seven", "eight", "nine", "ten."}) {
    // The size is read before the push, so the word at position k starts at k * 0.5. "five," at
    // position 4 ends at 2.4 and "six" starts at 2.5, which are the times checked for the two
    // pieces.
    words.push_back(unit(word, words.size() * 0.5, words.size() * 0.5 + 0.4));
  }
  const auto pieces = Q::_segment_units_using_original_text(
      words, "One two three four five, six seven eight nine ten.");
  EXPECT_EQ(texts_of(pieces), (Texts{"One two three four five,", "six seven eight nine ten."}));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_DOUBLE_EQ(pieces[0].end, 2.4);
  EXPECT_DOUBLE_EQ(pieces[1].start, 2.5);
  // Units that do not spell out the text give an empty result, which the merging function takes as
  // the signal to group by the units instead. A difference in case, as in `differing` below, is
  // enough.
  EXPECT_TRUE(Q::_segment_units_using_original_text(units, "Just one sentence here").empty());
  EXPECT_TRUE(Q::_segment_units_using_original_text({}, text).empty());
  const Segments differing = replaced(units, 0, retexted(units[0], "hello"));
  EXPECT_TRUE(Q::_segment_units_using_original_text(differing, text).empty());
  // A text-guided result that is empty falls back to grouping by the units.
  EXPECT_EQ(Q::_merge_units_into_sentence_segments(differing, text).size(), 3u);
  EXPECT_TRUE(Q::_merge_units_into_sentence_segments({}, text).empty());

  // The new id is the position in the input, and the blank segment is dropped after taking
  // position 1, so the ids are 0 and 2. The old id 5 of the first one is not kept.
  const auto reindexed = Q::_reindex_segments({unit("a", 0, 1, TimingOrigin::model, 5),
                                               unit("", 1, 2, TimingOrigin::model, 9),
                                               unit("c", 2, 3, TimingOrigin::model, 2)});
  ASSERT_EQ(reindexed.size(), 2u);
  EXPECT_EQ(reindexed[0].id, 0);
  EXPECT_EQ(reindexed[1].id, 2);
}

TEST(Qwen3Estimates, TokensAndGaps) {
  // An apostrophe inside a word keeps it together, while a hyphen separates words. Ideographs
  // become one token each, and so do letters outside ASCII: the accented e is cut off from "caf".
  // A decimal number stays whole.
  EXPECT_EQ(Q::_estimated_gap_token_texts("don't stop"), (Texts{"don't", "stop"}));
  EXPECT_EQ(Q::_estimated_gap_token_texts("rock-n-roll!"), (Texts{"rock", "n", "roll"}));
  EXPECT_EQ(Q::_estimated_gap_token_texts("\u4F60\u597D"), (Texts{"\u4F60", "\u597D"}));
  EXPECT_EQ(Q::_estimated_gap_token_texts("caf\u00E9 3.5 x\u00B2"),
            (Texts{"caf", "\u00E9", "3.5", "x", "\u00B2"}));
  EXPECT_TRUE(Q::_estimated_gap_token_texts(" , . ! ").empty());

  const auto units = Q::_estimated_units_in_gap("hello world", 2.0, 3.0);
  // The gap of 1.0 s is shared by two words of equal length, so they meet at 2.5. The confidence
  // of 0.0 marks that no model placed them.
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0],
            TranscriptSegment(0, 2.0, 2.5, "hello",
                              {.confidence = 0.0, .timing_origin = TimingOrigin::estimated}));
  EXPECT_EQ(units[1],
            TranscriptSegment(1, 2.5, 3.0, "world",
                              {.confidence = 0.0, .timing_origin = TimingOrigin::estimated}));
  // Two words in 0.15 s would have about 0.075 s each. Such a gap yields no units at all, and the
  // repair step must then attach the words to a neighbour.
  EXPECT_TRUE(Q::_estimated_units_in_gap("hello world", 2.0, 2.15).empty());

  // Without a previous unit there is no lower bound for the gap, so nothing is estimated even with
  // 5 s of audio in front.
  EXPECT_TRUE(
      Q::_estimated_missing_units_before("hello", std::nullopt, unit("x", 5.0, 6.0), 10.0).empty());
  // The gap runs from 4.0 to 5.0, but the duration of 4.6 cuts it short, so an estimate does not
  // reach past the audio.
  const auto capped =
      Q::_estimated_missing_units_before("ab", unit("p", 3.0, 4.0), unit("x", 5.0, 6.0), 4.6);
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_DOUBLE_EQ(capped[0].start, 4.0);
  EXPECT_DOUBLE_EQ(capped[0].end, 4.6);
  // The previous unit ends at -0.5, and the estimate is raised to start at 0.0.
  EXPECT_DOUBLE_EQ(
      Q::_estimated_missing_units_before("ab", unit("p", -1.0, -0.5), unit("x", 1.0, 2.0), {})[0]
          .start,
      0.0);
  // Without a duration the end of the gap is unknown, and with a last unit that already ends past
  // the duration there is no gap; both give nothing.
  EXPECT_TRUE(Q::_estimated_missing_units_after("ab", unit("p", 1.0, 2.0), std::nullopt).empty());
  EXPECT_TRUE(Q::_estimated_missing_units_after("ab", unit("p", 8.0, 9.0), 8.0).empty());
}

TEST(Qwen3Repair, FollowsTheRecognisedText) {
  // Word for word: times kept, surface characters taken.
  const auto plain = Q::_repair_units_against_original_text(
      {unit("Hello", 0.0, 0.4, TimingOrigin::model, 7), unit("dont", 0.5, 0.9)}, "Hello, don't!",
      1.0);
  EXPECT_EQ(
      plain,
      (Segments{TranscriptSegment(0, 0.0, 0.4, "Hello", {.timing_origin = TimingOrigin::model}),
                TranscriptSegment(1, 0.5, 0.9, "don't", {.timing_origin = TimingOrigin::model})}));
  // A word the aligner left out, with room: estimated units in order.
  const auto filled = Q::_repair_units_against_original_text(
      {unit("open", 0.0, 0.4), unit("door", 1.0, 1.4)}, "open the door", 2.0);
  EXPECT_EQ(texts_of(filled), (Texts{"open", "the", "door"}));
  EXPECT_EQ(filled[1].timing_origin, TimingOrigin::estimated);
  // The estimated word fills the whole gap between its neighbours, from the end of "open" to the
  // start of "door".
  EXPECT_DOUBLE_EQ(filled[1].start, 0.4);
  EXPECT_DOUBLE_EQ(filled[1].end, 1.0);
  for (std::size_t i = 0; i < filled.size(); ++i) EXPECT_EQ(filled[i].id, static_cast<int>(i));
  // Without room the word goes to the front of the next unit, which becomes mixed then split.
  const auto attached = Q::_repair_units_against_original_text(
      {unit("open", 0.0, 0.4), unit("door", 0.41, 1.0)}, "open the door", 2.0);
  EXPECT_EQ(texts_of(attached), (Texts{"open", "the", "door"}));
  EXPECT_EQ(attached[1].timing_origin, TimingOrigin::estimated);
  // Words in front of the first unit are always attached to it.
  const auto leading =
      Q::_repair_units_against_original_text({unit("world", 1.0, 2.0)}, "hello world", 3.0);
  EXPECT_EQ(texts_of(leading), (Texts{"hello", "world"}));
  // Trailing words: estimated up to the duration, or joined to the last unit.
  const auto trailing =
      Q::_repair_units_against_original_text({unit("hello", 0.0, 0.5)}, "hello big world", 2.0);
  EXPECT_EQ(texts_of(trailing), (Texts{"hello", "big", "world"}));
  // Without a duration no trailing unit can be estimated, so "world" is added to the last unit.
  // Unlike words attached in front, it is not split off again: one mixed unit remains.
  const auto joined = Q::_repair_units_against_original_text({unit("hello", 0.0, 0.5)},
                                                             "hello world", std::nullopt);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].text, "hello world");
  EXPECT_EQ(joined[0].timing_origin, TimingOrigin::mixed);
  // A repeated word matches its first occurrence after the cursor; punctuation units stay.
  const auto repeated = Q::_repair_units_against_original_text(
      {unit("the", 0.0, 0.2), unit("...", 0.2, 0.3), unit("the", 0.3, 0.5)}, "the the", 1.0);
  EXPECT_EQ(texts_of(repeated), (Texts{"the", "...", "the"}));
  // No check for empty inputs; an extra word fails.
  EXPECT_EQ(Q::_repair_units_against_original_text({unit("a", 0, 1, TimingOrigin::model, 4)}, "")
                .front()
                .id,
            0);
  // A text with no matching characters lets the units through, even though "zz" occurs nowhere in
  // it.
  EXPECT_EQ(Q::_repair_units_against_original_text({unit("zz", 0, 1)}, " ,. ").size(), 1u);
  // The error is caught by hand because its fields are checked one by one; FAIL reports the case
  // in which nothing is thrown. "hello" uses up the text, so "extra" has nothing left to match.
  try {
    Q::_repair_units_against_original_text({unit("hello", 0, 1), unit("extra", 1, 2)}, "hello");
    FAIL() << "an extra word was accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "alignment_failed");
    EXPECT_EQ(error.type(), "server_error");
    EXPECT_EQ(error.status_code(), 500);
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(error.message(), "Forced-alignment units do not match the transcription text.");
    EXPECT_EQ(error.suggestion(),
              "Retry the transcription, use Whisper, or disable forced alignment.");
    EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
  }
}

TEST(Qwen3Windows, Selections) {
  const Segments three = {unit("a.", 0, 1), unit("b.", 1, 2), unit("c", 2, 3)};
  EXPECT_TRUE(Q::_select_window_segments({}, true).empty());
  EXPECT_EQ(Q::_select_window_segments(three, true), three);
  // In a window that is not the last, the final segment is held back because later audio may
  // continue it. Its position decides and not its punctuation: "a." ends a sentence and is still
  // dropped when it stands alone.
  EXPECT_TRUE(Q::_select_window_segments({three[0]}, false).empty());
  EXPECT_EQ(Q::_select_window_segments(three, false), (Segments{three[0], three[1]}));

  // Built without arguments: the default recogniser, no aligner, 100 s windows.
  Qwen3ListenAdapter adapter;
  EXPECT_EQ(adapter.model_repo(), "mlx-community/Qwen3-ASR-0.6B-8bit");
  EXPECT_EQ(adapter.aligner_model_repo(), std::nullopt);
  EXPECT_EQ(adapter.alignment_window_seconds(), 100.0);
  // The comparison is strict: audio exactly as long as the window is aligned in one pass.
  EXPECT_FALSE(adapter._should_use_alignment_windows(100.0));
  EXPECT_TRUE(adapter._should_use_alignment_windows(100.001));
  // One second is the floor for the window length. NaN must land on it too, although NaN compares
  // false with everything, so the order of the comparison matters.
  for (const double floor : {0.5, 0.0, -5.0, 1.0, std::nan("")}) {
    EXPECT_EQ(Qwen3ListenAdapter("m", std::nullopt, floor).alignment_window_seconds(), 1.0);
  }
  for (const double kept : {1.5, 240.0}) {
    EXPECT_EQ(Qwen3ListenAdapter("m", std::nullopt, kept).alignment_window_seconds(), kept);
  }

  // A 20-second window: the safe end is 18.0.
  const Segments boundary = {unit("one", 0.0, 4.0), unit("two", 4.0, 9.0),
                             unit("three", 9.0, 19.5)};
  const TranscriptSegment segment = unit("one two three", 0.0, 19.5);
  // A cut needs a unit end that lies no later than the safe end and that also occurs in the
  // boundary units. "three" ends at 19.5, past 18.0, so the cut falls at 9.0 and two words are
  // kept.
  const auto prefix = Q::_select_window_unit_prefix(boundary, segment, 20.0, boundary);
  ASSERT_EQ(prefix.size(), 1u);
  EXPECT_EQ(prefix[0].text, "one two");
  EXPECT_DOUBLE_EQ(prefix[0].end, 9.0);
  // The second and third units meeting at `at`.
  const auto meeting = [&](double at) {
    return replaced(replaced(boundary, 1, moved(boundary[1], boundary[1].start, at)), 2,
                    moved(boundary[2], at, boundary[2].end));
  };
  // The two unit lists may differ by a tiny rounding error: 8.9999995 is 0.0000005 away from 9.0
  // and still counts as the same end. 8.99 does not, so the selection falls back to the earlier
  // common end at 4.0.
  EXPECT_DOUBLE_EQ(
      Q::_select_window_unit_prefix(meeting(8.9999995), segment, 20.0, boundary)[0].end, 8.9999995);
  EXPECT_EQ(Q::_select_window_unit_prefix(meeting(8.99), segment, 20.0, boundary)[0].text, "one");
  // The boundary units must cover the segment's whole text as well. With only "one" in them
  // nothing is selected, although its end at 4.0 is common to both lists.
  EXPECT_TRUE(Q::_select_window_unit_prefix(boundary, segment, 20.0, {boundary[0]}).empty());
  for (const double d : {0.0, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(Q::_select_window_unit_prefix(boundary, segment, d, boundary).empty());
  }
  // The boundary units with the one at `index` replaced by `changed`.
  const auto broken = [&](std::size_t index, const TranscriptSegment& changed) {
    const Segments units = replaced(boundary, index, changed);
    return Q::_select_window_unit_prefix(units, segment, 20.0, boundary).empty() &&
           Q::_select_window_unit_prefix(boundary, segment, 20.0, units).empty();
  };
  // The faults in turn: a start of 3.5 before the previous end of 4.0, no length, a blank text, an
  // end past the 20 s window and a negative start. One bad unit rejects the whole selection
  // instead of shortening it.
  EXPECT_TRUE(broken(1, moved(boundary[1], 3.5, boundary[1].end)));
  EXPECT_TRUE(broken(1, moved(boundary[1], boundary[1].start, boundary[1].start)));
  EXPECT_TRUE(broken(1, retexted(boundary[1], " ")));
  EXPECT_TRUE(broken(2, moved(boundary[2], boundary[2].start, 20.5)));
  EXPECT_TRUE(broken(0, moved(boundary[0], -0.1, boundary[0].end)));
  EXPECT_TRUE(
      Q::_select_window_unit_prefix(boundary, unit("one two four", 0, 1), 20.0, boundary).empty());
  EXPECT_EQ(
      Q::_select_window_unit_prefix(boundary, unit("One, two three.", 0, 1), 20.0, boundary).size(),
      0u);  // the matching form keeps case
  // The comma and full stop do not affect the match. The segment's times of 0 to 1 do not fit the
  // units and the selection still succeeds, so here only its text counts.
  EXPECT_EQ(
      Q::_select_window_unit_prefix(boundary, unit("one, two three.", 0, 1), 20.0, boundary).size(),
      1u);
  // The first unit already ends at 18.5, past the safe end of 18.0, so there is no place to cut.
  const Segments late = {unit("one", 0.0, 18.5), unit("two", 18.5, 19.5)};
  EXPECT_TRUE(Q::_select_window_unit_prefix(late, unit("one two", 0, 1), 20.0, late).empty());

  // The cutoff has a small tolerance: 9.0000005 is kept and 9.00001 is not. The late unit is
  // skipped without ending the scan, so "c" after it is still kept, and the ids are renumbered
  // over the kept units, which turns 9 into 1.
  const auto kept = Q::_select_units_before_cutoff(
      {unit("a", 0, 9.0000005, TimingOrigin::model, 4), unit("b", 0, 9.00001),
       unit("c", 0, 8.0, TimingOrigin::estimated, 9)},
      9.0);
  EXPECT_EQ(texts_of(kept), (Texts{"a", "c"}));
  EXPECT_EQ(kept[1].id, 1);
  EXPECT_EQ(kept[1].timing_origin, TimingOrigin::estimated);
}

TEST(Qwen3Windows, OffsetsAndSlices) {
  // Moves window times to the position of the window in the whole audio: with an offset of 30.0,
  // 1.0 becomes 31.0. Ids are counted on from the given first id, here 5, in place of the old 9,
  // so segments from successive windows can be numbered without clashes. Speaker, confidence and
  // origin must survive the move.
  const auto shifted = Qwen3ListenAdapter::_offset_segments(
      {TranscriptSegment(9, 1.0, 2.0, "a",
                         {.speaker = "s", .confidence = 0.5, .timing_origin = TimingOrigin::mixed}),
       unit("b", 2.0, 3.0)},
      30.0, 5);
  EXPECT_EQ(
      shifted[0],
      TranscriptSegment(5, 31.0, 32.0, "a",
                        {.speaker = "s", .confidence = 0.5, .timing_origin = TimingOrigin::mixed}));
  EXPECT_EQ(shifted[1].id, 6);
}

}  // namespace
}  // namespace ondara::sidecar::adapters
