// Book import of plain text and Markdown: decoding, chapter cutting and the preview's rules.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ondara_sidecar/audiobooks/importing.hpp"
#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

using Chapters = std::vector<ImportedChapter>;

// Folds a refusal into one "code: message" string, so a single comparison pins both halves. A call
// that doesn't throw gives "", which can't match a real refusal, so a missing error fails the
// comparison. Exceptions of other types pass through and fail the test.
std::string code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const OndaraError& error) {
    return error.code() + ": " + error.message();
  }
  return "";
}

TEST(AudiobookImport, DecodesByTheFirstCandidateThatReadsTheData) {
  struct Case {
    std::string data;
    std::string text;
    std::string encoding;
  };
  // Rows with NUL bytes pass an explicit length, because a plain literal would end at the first
  // NUL. Both byte orders report the same name, "utf-16". In the big-endian row the units D83D
  // DE00 are a surrogate pair and join into U+1F600, four bytes in UTF-8. The first row also shows
  // that the byte order mark is dropped and CRLF becomes LF.
  const std::vector<Case> cases{
      {"\xEF\xBB\xBFHello\r\nthere", "Hello\nthere", "utf-8-sig"},
      {std::string("\xFF\xFEH\0i\0", 6), "Hi", "utf-16"},
      {std::string("\xFE\xFF\0H\xD8\x3D\xDE\x00", 8), "H\xF0\x9F\x98\x80", "utf-16"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "utf-8"},
      {"e\xCC\x81", "\xC3\xA9", "utf-8"},                 // NFC
      {"\xB5\xDA\xD2\xBB\xD5\xC2", "第一章", "gb18030"},  // GBK bytes
      {"\x81\x30\x81\x30", "\xC2\x80", "gb18030"},        // a four-byte sequence
  };
  for (const auto& c : cases) {
    const auto [text, encoding] = _decode(c.data);
    EXPECT_EQ(text, c.text) << c.encoding;
    EXPECT_EQ(encoding, c.encoding);
  }
  EXPECT_EQ(code_of([] { _decode("\xFF"); }),
            "unsupported_text_encoding: The text encoding is not supported.");
  // Odd UTF-16: not "utf-16", whatever a later candidate makes of it.
  std::string odd("\xFF\xFEH\0i", 5);
  // Five bytes are the mark, one whole unit and half of another. Both outcomes are accepted: a
  // different encoding name, or the refusal with its exact code.
  try {
    EXPECT_NE(_decode(odd).second, "utf-16");
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "unsupported_text_encoding");
  }
  // An unpaired surrogate is no UTF-16 either.
  try {
    // Read as little-endian after the mark, 00 D8 is the unit D800, a high surrogate with no low
    // one behind it.
    EXPECT_NE(_decode(std::string("\xFF\xFE\x00\xD8", 4)).second, "utf-16");
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "unsupported_text_encoding");
  }
}

TEST(AudiobookImport, LinesBreakAtEveryBoundary) {
  // The literal is split before d, e and f because those letters are hex digits: "\x0Bd" would be
  // read as one longer escape. g needs no split. CRLF counts as one break, and the final newline
  // adds no empty line after "i".
  const auto lines = split_lines(
      U"a\r\nb\rc\x0B"
      U"d\x0C"
      U"e\x1C"
      U"f\x85g\u2028h\u2029i\n");
  EXPECT_EQ(lines,
            (std::vector<std::u32string>{U"a", U"b", U"c", U"d", U"e", U"f", U"g", U"h", U"i"}));
  EXPECT_TRUE(split_lines(U"").empty());
  // Each newline ends a line, so two of them give two empty lines and no third after the last
  // break.
  EXPECT_EQ(split_lines(U"\n\n").size(), 2u);
  EXPECT_TRUE(is_import_space(U'\u3000'));
  EXPECT_TRUE(is_import_space(U'\x1F'));
  EXPECT_TRUE(is_import_space(U'\u00A0'));
  // The zero-width space is not whitespace here, so a line that holds one isn't blank.
  EXPECT_FALSE(is_import_space(U'\u200B'));
}

TEST(AudiobookImport, PlainTextChapters) {
  // "Chapter 1 " is 10 characters long, so 70 more make 80, the longest line still taken as a
  // marker. With 71 more the line stays body text.
  const std::string long80 = "Chapter 1 " + std::string(70, 'x');
  const std::string long81 = "Chapter 1 " + std::string(71, 'x');
  struct Case {
    const char* name;
    std::string text;
    Chapters chapters;
  };
  const std::vector<Case> cases{
      {"no marker", "  One.\n\nTwo.  \n", {{"Book", "One.\n\nTwo."}}},
      {"empty", "", {{"Book", ""}}},
      {"chinese marker", "第一章 开端\n\n正文。", {{"第一章 开端", "正文。"}}},
      {"roman and colon",
       "Intro.\n\nCHAPTER XII\nBody twelve.\n\nChapter 7: Home\n\nBody seven.",
       {{"前言", "Intro."}, {"CHAPTER XII", "Body twelve."}, {"Chapter 7: Home", "Body seven."}}},
      {"not markers",
       "\nChapters 1\n\nChapter one\n\nChapter 5a\n",
       {{"Book", "Chapters 1\n\nChapter one\n\nChapter 5a"}}},
      {"inside a paragraph", "a\nChapter 2\nb", {{"Book", "a\nChapter 2\nb"}}},
      {"first and last line",
       "Chapter 1\nbody\nChapter 2",
       {{"Chapter 1", "body"}, {"Chapter 2", ""}}},
      {"80 characters", long80 + "\n\ntext", {{long80, "text"}}},
      {"81 characters", long81 + "\n\ntext", {{"Book", long81 + "\n\ntext"}}},
      {"blank before first", "\n  \n序章\n\n起。", {{"序章", "起。"}}},
      {"one line before first", "x\n\n尾声\n\n终。", {{"前言", "x"}, {"尾声", "终。"}}},
      {"underline skipped", "Chapter 3\n=====\nBody.", {{"Chapter 3", "Body."}}},
      {"case-mapped numerals",
       "Intro\n\nchapter \u0131V\n\nBody",
       {{"前言", "Intro"}, {"chapter \u0131V", "Body"}}},
      {"ideographic spaces", "\u3000第十二回\u3000\n\n文。", {{"第十二回", "文。"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_plain_chapters(c.text, "Book"), c.chapters) << c.name;
  }
}

TEST(AudiobookImport, MarkdownChapters) {
  struct Case {
    const char* name;
    std::string text;
    Chapters chapters;
  };
  // Headings of level one and two cut; level three stays in the body. "#" needs a space after it:
  // "# " opens a chapter with a substitute title, a bare "#" doesn't. In the fenced row the
  // backtick fence is ended by "~~~", so "## B" cuts again; "~~~ x" then opens a fence that stays
  // open to the end, which keeps "# hidden" as text. Trailing hashes go even without a space
  // before them, so "C#" becomes "C".
  const std::vector<Case> cases{
      {"closing hashes", "# Title ##\nbody", {{"Title", "body"}}},
      {"no headings", "#Title\n### Three\n#\nplain", {{"Book", "#Title\n### Three\n#\nplain"}}},
      {"empty title",
       "intro\n# \nbody\n## Two\nmore",
       {{"前言", "intro"}, {"章节 1", "body"}, {"Two", "more"}}},
      {"trailing hash of a title", "# Learning C#\ntext", {{"Learning C", "text"}}},
      {"fenced",
       "# A\n```\n# not\n~~~\nafter\n## B\n~~~ x\n# hidden",
       {{"A", "```\n# not\n~~~\nafter"}, {"B", "~~~ x\n# hidden"}}},
      {"setext",
       "Title\n=====\ntext\n\nPara line\n-----\nmore",
       {{"Title", "text"}, {"Para line", "more"}}},
      {"spaced underline is no underline", "Title\n= = =\ntext", {{"Book", "Title\n= = =\ntext"}}},
      {"adjacent headings", "# One\n# Two\nx", {{"One", ""}, {"Two", "x"}}},
      {"chapter pattern plays no part", "Chapter 1\n\nbody", {{"Book", "Chapter 1\n\nbody"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_markdown_chapters(c.text, "Book"), c.chapters) << c.name;
  }
}

TEST(AudiobookImport, PreviewRules) {
  struct Case {
    const char* name;
    std::string filename;
    std::string data;
    std::string error;  // empty: expect a preview
    std::string title;
    std::string format;
  };
  // The name decides the format. ".txt" is a name without a suffix, yet "   .txt" has a stem of
  // spaces, so its suffix counts and the blank title is replaced. Both slash styles separate
  // folders, and "." components are skipped, which leaves "Tale.markdown" from
  // "books/./Tale.markdown/.".
  const std::string unsupported =
      "unsupported_import_format: Choose a TXT, Markdown, or EPUB file.";
  const std::string no_text = "empty_import: No readable text was found in the selected file.";
  const std::vector<Case> cases{
      {"empty", "a.txt", "", "empty_import: The selected file is empty.", "", ""},
      {"upper suffix", "Novel.TXT", "text", "", "Novel", "text"},
      {"windows path", "C:\\Books\\Novel.md", "text", "", "Novel", "markdown"},
      {"dot components", "books/./Tale.markdown/.", "text", "", "Tale", "markdown"},
      {"no suffix", "README", "text", unsupported, "", ""},
      {"only a suffix", ".txt", "text", unsupported, "", ""},
      {"trailing dot", "book.", "text", unsupported, "", ""},
      {"blank stem", "   .txt", "text", "", "未命名书籍", "text"},
      {"blank lines", "b.txt", "\n \n\t\n", no_text, "", ""},
      {"headings without bodies", "b.md", "# A\n# B\n", no_text, "", ""},
      {"bad encoding", "b.txt", "\xFF",
       "unsupported_text_encoding: The text encoding is not supported.", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.error.empty()) {
      // A refused row has no preview to look at, so the loop moves on after comparing code and
      // message.
      EXPECT_EQ(code_of([&] { preview_import(c.filename, c.data); }), c.error) << c.name;
      continue;
    }
    const auto preview = preview_import(c.filename, c.data);
    EXPECT_EQ(preview["title"], c.title) << c.name;
    EXPECT_EQ(preview["source_format"], c.format) << c.name;
    EXPECT_EQ(preview["encoding"], "utf-8") << c.name;
    // The accepted rows share the data "text", which has no marker or heading, so the one chapter
    // takes the book's title.
    EXPECT_EQ(preview["chapters"][0]["title"], c.title) << c.name;
  }
}

TEST(AudiobookImport, PreviewBodyWarningsAndTitleCut) {
  // The title of 600 characters is cut to 500. "# Empty" has a blank body and disappears from the
  // result.
  const std::string heading(600, 'h');
  const auto preview =
      preview_import("b.md", "# " + heading + "\n正文\n# Empty\n\n## Two\n\xC3\xA9t\xC3\xA9");
  // The count is 5 because 正文 has two code points and "été" three; titles are left out of it.
  // Bytes would give 11.
  const nlohmann::ordered_json expected = {
      {"title", "b"},
      {"source_format", "markdown"},
      {"encoding", "utf-8"},
      {"scalar_count", 5},
      {"warnings", nlohmann::ordered_json::array()},
      {"chapters",
       {{{"title", std::string(500, 'h')}, {"text", "正文"}, {"included", true}},
        {{"title", "Two"}, {"text", "été"}, {"included", true}}}}};
  // Comparing the dumped strings makes the order of the keys part of the check.
  EXPECT_EQ(preview.dump(), expected.dump());

  const auto single = preview_import("s.txt", "第一章\n\nbody");
  // The warning goes by the number of chapters found: a marker was recognised here, but it yields
  // just one chapter.
  EXPECT_EQ(single["warnings"], nlohmann::ordered_json::array({"no_chapter_boundaries"}));
  EXPECT_EQ(single["chapters"].size(), 1u);
}

TEST(AudiobookImport, PreviewSizeAndBookLimits) {
  // "README" has no usable suffix, so the two calls fix the order of the checks: one byte over the
  // limit reports the size, and exactly the limit gets as far as the format.
  const std::string too_large(MAX_SOURCE_BYTES + 1, 'a');
  EXPECT_EQ(code_of([&] { preview_import("README", too_large); }),
            "import_too_large: The selected source file exceeds 20 MB.");
  const std::string largest(MAX_SOURCE_BYTES, 'a');
  EXPECT_EQ(code_of([&] { preview_import("README", largest); }),
            "unsupported_import_format: Choose a TXT, Markdown, or EPUB file.");

  // Writes two headings per round, one with the body and one blank. At MAX_CHAPTERS rounds the
  // source holds twice the permitted number of headings and must still pass.
  const auto headings = [](std::int64_t count, std::string_view body) {
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
      text += "# C" + std::to_string(i) + "\n";
      text += body;
      text += "\n# \n";  // a blank chapter, dropped before the limits
    }
    return text;
  };
  EXPECT_EQ(preview_import("b.md", headings(MAX_CHAPTERS, "x"))["chapters"].size(),
            static_cast<std::size_t>(MAX_CHAPTERS));
  EXPECT_EQ(code_of([&] { preview_import("b.md", headings(MAX_CHAPTERS + 1, "x")); }),
            "audiobook_text_too_long: The import exceeds the book limits.");

  // Plain "a" makes bytes and code points equal, and with no whitespace to trim, cutting into
  // parts loses nothing from the count.
  const std::string most(MAX_PROJECT_SCALARS, 'a');
  EXPECT_EQ(preview_import("b.txt", most)["scalar_count"], MAX_PROJECT_SCALARS);
  EXPECT_EQ(code_of([&] { preview_import("b.txt", most + "a"); }),
            "audiobook_text_too_long: The import exceeds the book limits.");
}

TEST(AudiobookImport, LongChaptersAreCutIntoParts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> parts;
  };
  // Limit 10 code points per part.
  const std::vector<Case> cases{
      {"short enough", "0123456789", {"0123456789"}},
      {"last blank line first", "ab\n\ncd\nef\ngh\nij", {"ab", "cd\nef\ngh", "ij"}},
      {"blank line of spaces", "abc\n \t\nde\nfghijklm", {"abc", "de", "fghijklm"}},
      {"else the last line break", "abc\ndef\nghijk", {"abc\ndef", "ghijk"}},
      {"else a grapheme boundary",
       "abcdefghijklmnopqrstuvwxy",
       {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"clusters stay whole", "abcdefghig\u0308x", {"abcdefghi", "g\u0308x"}},
      {"cut spaces are trimmed", "abcdefghi  jklmnop", {"abcdefghi", "jklmnop"}},
      {"break at the limit", "0123456789\nabc", {"0123456789", "abc"}},
  };
  for (const auto& c : cases) {
    const auto parts = split_long_chapter({"T", c.text}, 10);
    std::vector<std::string> texts;
    for (const auto& part : parts) texts.push_back(part.text);
    EXPECT_EQ(texts, c.parts) << c.name;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The first part keeps the bare title and numbering starts at 2.
      EXPECT_EQ(parts[i].title, i == 0 ? "T" : "T (" + std::to_string(i + 1) + ")") << c.name;
      EXPECT_LE(unicode_text::to_u32(parts[i].text).size(), 10u) << c.name;
    }
  }
  // Generated texts: every part fits, is trimmed and not blank, and only whitespace is lost.
  std::mt19937 random(7);
  // Spaces and newlines appear twice to come up more often. The diaeresis joins the character
  // before it, and the two regional indicators pair into a flag, so random texts contain clusters
  // of several code points.
  const std::u32string alphabet = U"ab  \n\n\t\u3000g\u0308\U0001F1EB\U0001F1F7";
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::size_t limit = 1 + random() % 12;
    const ImportedChapter chapter{"T", unicode_text::to_utf8(text)};
    std::u32string kept;
    for (const auto& part : split_long_chapter(chapter, limit)) {
      const std::u32string body = unicode_text::to_u32(part.text);
      // A text within the limit is exempt, so it may be blank or untrimmed.
      if (text.size() > limit) {
        ASSERT_LE(body.size(), limit) << chapter.text;
        ASSERT_FALSE(body.empty() || is_import_space(body.front()) || is_import_space(body.back()))
            << chapter.text;
      }
      kept += body;
    }
    std::u32string visible;
    std::u32string visible_kept;
    for (const char32_t c : text)
      if (!is_import_space(c)) visible += c;
    for (const char32_t c : kept)
      if (!is_import_space(c)) visible_kept += c;
    // Equal strings without whitespace show that no visible character is lost, repeated or moved
    // by the cuts.
    ASSERT_EQ(visible_kept, visible) << chapter.text << " limit " << limit;
  }

  // A title at the limit keeps its number.
  const auto titled = split_long_chapter({std::string(500, 't'), "aaaa\nbbbb"}, 5);
  ASSERT_EQ(titled.size(), 2u);
  EXPECT_EQ(titled[1].title, std::string(496, 't') + " (2)");

  // Through the preview: a text without markers, longer than a chapter may be.
  std::string paragraph(999, 'w');
  std::string book;
  for (int i = 0; i < 250; ++i) book += paragraph + "\n\n";  // 250,250 code points of text
  const auto preview = preview_import("Long.txt", book);
  const auto& chapters = preview["chapters"];
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0]["title"], "Long");
  EXPECT_EQ(chapters[1]["title"], "Long (2)");
  EXPECT_EQ(chapters[2]["title"], "Long (3)");
  std::int64_t scalars = 0;
  for (const auto& chapter : chapters) {
    const std::string text = chapter["text"];
    EXPECT_LE(unicode_text::to_u32(text).size(), MAX_CHAPTER_TEXT_SCALARS);
    EXPECT_EQ(text.front(), 'w');
    EXPECT_EQ(text.back(), 'w');
    scalars += static_cast<std::int64_t>(text.size());
  }
  // 99 paragraphs with 98 gaps make 98,901 + 196 = 99,097 code points. A hundredth would bring the
  // part to 100,098, past the limit, so the 250 paragraphs fall into 99, 99 and 52.
  EXPECT_EQ(chapters[0]["text"].get<std::string>().size(), 99u * 999 + 98 * 2);
  // The total is taken after the cuts, so the blank lines trimmed at each cut don't count.
  EXPECT_EQ(preview["scalar_count"], scalars);
  // The splitter found one chapter, so the warning stays.
  EXPECT_EQ(preview["warnings"], nlohmann::ordered_json::array({"no_chapter_boundaries"}));

  // Two chapters, one of them cut: no warning.
  const auto two = preview_import("Two.md", "# A\nshort\n# B\n" + book);
  // "A" stays whole and "B" becomes three parts, hence four chapters with "B (3)" last.
  EXPECT_EQ(two["chapters"].size(), 4u);
  EXPECT_EQ(two["chapters"][3]["title"], "B (3)");
  EXPECT_EQ(two["warnings"], nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks::importing
