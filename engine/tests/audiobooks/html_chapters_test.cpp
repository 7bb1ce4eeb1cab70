// EPUB pages cut into chapters: the tokenizer's events and the extractor's rules.

#include "ondara_sidecar/audiobooks/html_chapters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondara::sidecar::audiobooks::importing {
namespace {

using Chapters = std::vector<ImportedChapter>;

// Logs every event as "<tag", "</tag" or the data in quotes.
class Recorder : public HtmlTokenizer {
 public:
  std::vector<std::string> events;
  // The pointer-like value is null for an attribute written without "=", so hidden is logged as a
  // bare name while class="a" becomes class=a. Names and values appear as the tokenizer passes
  // them, without quotes, so the log shows its lower-casing and decoding.
  void handle_starttag(const std::string& tag, const Attributes& attrs) override {
    std::string event = "<" + tag;
    for (const auto& [name, value] : attrs) event += " " + name + (value ? "=" + *value : "");
    events.push_back(event);
  }
  void handle_endtag(const std::string& tag) override { events.push_back("</" + tag); }
  void handle_data(const std::string& data) override { events.push_back("'" + data + "'"); }
};

// The whole text goes in through one feed call with no closing call after it. Text left open at
// the end must therefore already have been reported when feed returns, as the rows "text <p
// unfinished" and the unclosed script expect.
std::vector<std::string> events_of(const std::string& html) {
  Recorder recorder;
  recorder.feed(html);
  return recorder.events;
}

// "Page" is the title for text that no heading has claimed yet. The chapters are taken from
// finish(), after the single feed, so the text behind the last heading is in the result too.
Chapters chapters_of(const std::string& html) {
  _HTMLChapters extractor("Page");
  extractor.feed(html);
  return extractor.finish();
}

TEST(HtmlChapters, TokenizerEvents) {
  struct Case {
    std::string html;
    std::vector<std::string> events;
  };
  // A self-closing tag gives a start and an end event. Doctype, processing instruction, comment
  // and CDATA give none. Script and style content is passed on raw, so "a<b && c" and a quoted
  // "</p>" stay data until the matching end tag, in any case and with a space before ">". A "<"
  // not followed by a letter is text, while "</ x>" vanishes and splits the data around it in two.
  // A ">" inside closed quotes belongs to the value, but with the quote left open it ends the tag.
  const std::vector<Case> cases{
      {"<P Class=\"a&amp;b\" hidden>x&amp;y<BR/></p>",
       {"<p class=a&b hidden", "'x&y'", "<br", "</br", "</p"}},
      {"<!DOCTYPE html><?xml version='1.0'?><!-- <h1>c</h1> --><![CDATA[raw]]>t", {"'t'"}},
      {"<script>if (a<b && c) { s = '</p>'; }</SCRIPT >after",
       {"<script", "'if (a<b && c) { s = '</p>'; }'", "</script", "'after'"}},
      {"<style>h1 > p { }</style><svg/>", {"<style", "'h1 > p { }'", "</style", "<svg", "</svg"}},
      {"<p title='a>b'>x</p>", {"<p title=a>b", "'x'", "</p"}},
      {"<p title=\"open>x</p>", {"<p title=open", "'x'", "</p"}},
      {"a < b <3 </ x> c", {"'a < b <3 '", "' c'"}},
      {"text <p unfinished", {"'text <p unfinished'"}},
      {"<script>never closed <p>", {"<script", "'never closed <p>'"}},
      {"</h1 junk>", {"</h1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.html), c.events) << c.html;
}

TEST(HtmlChapters, CharacterReferences) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // Code points that are zero, surrogates or above U+10FFFD's plane limit become U+FFFD, and so
  // does a number too large for an integer type. A reference without digits or with an unknown
  // name stays as written. For "&sup23" the longest legacy start is "sup2", giving the superscript
  // two and then a plain "3". "&notit;" falls back to "not" and keeps "it;", whereas "&notin;"
  // matches as a whole name.
  const std::vector<Case> cases{
      {"&amp;&lt;&gt;&quot;&nbsp;&eacute;&Eacute;", "&<>\"\u00a0\u00e9\u00c9"},
      {"&#65;&#x42;&#X43;&#68", "ABCD"},
      {"&#0;&#xD800;&#x110000;&#99999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&bogus; & &#; &#x; AT&T", "&bogus; & &#; &#x; AT&T"},
      // Legacy names (up to U+00FF but apos) need no ";", and a longer word gives its longest
      // legacy start; later names need their ";".
      {"Fish &amp chips &copy 2020 caf&eacute, &nbsp.", "Fish & chips © 2020 café,  ."},
      {"&hellip &alpha &apos &amp", "&hellip &alpha &apos &"},
      {"&amplifier &copy2020 &notit; &notin; &sup23 &frac12x",
       "&lifier \u00a92020 \u00acit; \u2209 \u00b23 \u00bdx"},
      // Names are case-sensitive; six legacy ones also have an upper-case form.
      {"&AMP; &Amp; &COPY &REG; &QUOT &LT;&GT; &NBSP;", "& &Amp; \u00a9 \u00ae \" <> &NBSP;"},
      {"&#128512;", "\U0001F600"},
      // Names only the newer HTML table has, some of two code points; they need their ";".
      {"&check;&hyphen;&lbrace;&NewLine;&Afr; &nvlt;&fjlig;&NotEqualTilde;",
       "\u2713\u2010{\n\U0001D504 <\u20d2fj\u2242\u0338"},
      {"&check &lbrace &hellip; &zwnj;|", "&check &lbrace \u2026 \u200c|"},
      // 0x80-0x9F read as windows-1252, its five unassigned ones kept.
      {"don&#146;t &#147;x&#148; a&#150;b&#151;c &#128;5 &#x85;",
       "don\u2019t \u201cx\u201d a\u2013b\u2014c \u20ac5 \u2026"},
      {"&#x9F;&#x8a;&#159;", "\u0178\u0160\u0178"},
      {"&#129;&#x8D;&#143;&#x90;&#157;", "\u0081\u008d\u008f\u0090\u009d"},
      {"&#127;&#160;", "\u007f\u00a0"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_character_references(c.text), c.decoded) << c.text;
  // In an attribute a legacy name before "=" stays, as in a link's query.
  EXPECT_EQ(decode_character_references("p.html?a=1&copy=2&amp;b", ReferenceContext::attribute),
            "p.html?a=1&copy=2&b");
  // A space after the name neither continues it nor starts a value, so the legacy form is decoded
  // in an attribute as it is in text.
  EXPECT_EQ(decode_character_references("a&copy b", ReferenceContext::attribute), "a© b");
  // A digit or letter directly after a legacy name also keeps it undecoded in an attribute. In
  // text the same "&notit;" gives the not sign followed by "it;".
  EXPECT_EQ(decode_character_references("a&copy2 &notit;", ReferenceContext::attribute),
            "a&copy2 &notit;");
}

TEST(HtmlChapters, ChaptersOfAPage) {
  // At 600 characters the heading is over the limit of 500 that its row expects in the title. The
  // letters are ASCII, so bytes and characters count the same here.
  const std::string long_heading(600, 'h');
  struct Case {
    const char* name;
    std::string html;
    Chapters chapters;
  };
  // A heading starts a new chapter, and a chapter without text is dropped, so "A" directly
  // followed by "B" leaves just "B". A blank heading still cuts, which gives two chapters titled
  // "A". Paragraphs are trimmed at both ends and joined by a blank line. A br splits paragraphs in
  // body text but adds nothing inside a heading, hence "AB". Stray end tags must not upset the
  // tracking of ignored elements, and an svg left open swallows the rest of the page.
  const std::vector<Case> cases{
      {"no heading",
       "<html><head><title>T</title></head><body><p>a</p><p>b</p></body></html>",
       {{"Page", "a\n\nb"}}},
      {"text before the first heading",
       "intro<h1>One</h1><p>x</p><h2>Two</h2>y",
       {{"Page", "intro"}, {"One", "x"}, {"Two", "y"}}},
      {"nested ignored elements",
       "<head><style>s</style><title>T</title></head><svg><script>x</script><h1>In svg</h1>"
       "<text>label</text></svg><p>kept</p><script><svg></svg>code</script>",
       {{"Page", "kept"}}},
      {"h1 inside svg sets no title", "<h1>Real</h1>a<svg><h2>Fake</h2></svg>b", {{"Real", "ab"}}},
      {"a heading holding a paragraph",
       "<h1>Title <p>inside</p></h1><p>body</p>",
       {{"Title inside", "body"}}},
      {"self-closing svg", "<p>a<svg/>b</p>", {{"Page", "ab"}}},
      {"line breaks",
       "<p>one<br/>two<br>three</p><h1>A<br/>B</h1>x",
       {{"Page", "one\n\ntwo\n\nthree"}, {"AB", "x"}}},
      {"paragraph over lines",
       "<p>\n  first line\n    second line  \n</p>",
       {{"Page", "first line\n    second line"}}},
      {"references and no-break spaces",
       "<p>&nbsp;Salt &amp; pepper&#33;&nbsp;</p>",
       {{"Page", "Salt & pepper!"}}},
      {"upper-case tags", "<H1>Big</H1><P>x</P><DIV>y</DIV>", {{"Big", "x\n\ny"}}},
      {"blank heading keeps the title", "<h1>A</h1>x<h2> </h2>y", {{"A", "x"}, {"A", "y"}}},
      {"heading after heading", "<h1>A</h1><h2>B</h2>z", {{"B", "z"}}},
      {"h2 closes h1", "<h1>Mixed</h2>text", {{"Mixed", "text"}}},
      {"unclosed heading is lost", "x<h1>lost", {{"Page", "x"}}},
      {"long heading", "<h1>" + long_heading + "</h1>t", {{std::string(500, 'h'), "t"}}},
      {"h3 to h6 run into the block", "<p>a<h3>b</h3>c</p>x<h6>d</h6>y", {{"Page", "abc\n\nxdy"}}},
      {"cells join", "<table><tr><td>a</td><td>b</td></tr></table>", {{"Page", "ab"}}},
      {"empty paragraph adds nothing", "<p>a</p><p> \u3000</p><p>b</p>", {{"Page", "a\n\nb"}}},
      {"stray end tags", "</svg></head></h1><p>a</p>", {{"Page", "a"}}},
      {"blocks by li and blockquote",
       "<ul><li>one</li><li>two</li></ul><blockquote>q</blockquote>",
       {{"Page", "one\n\ntwo\n\nq"}}},
      {"only whitespace", " \n\t ", {}},
      {"only ignored content", "<head><title>x</title></head><svg>y", {}},
  };
  // The row's name is printed on a mismatch, since several pages are too long to identify a
  // failure at a glance.
  for (const auto& c : cases) EXPECT_EQ(chapters_of(c.html), c.chapters) << c.name;
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks::importing
