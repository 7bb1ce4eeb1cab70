/*
 * Cuts an HTML page into titled chapters in one forward scan. feed looks for each "<", hands the
 * text before it to handle_data with its references decoded, and reports tags through the virtual
 * handlers, which _HTMLChapters turns into chapters. Text gathers in buffer_, moves to blocks_ at
 * a block border and into chapters_ at the next h1 or h2, under the title that was current until
 * then. Nothing tells the handlers that the page is over, so the last chapter appears only when
 * finish is called after feed.
 */
#include "ondara_sidecar/audiobooks/html_chapters.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/audiobooks/html_references.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `at` must not lie past the end of s, since substr throws there; a prefix longer than what is
// left simply compares unequal.
bool starts_with_at(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

// Skips to just past `end` (or to the end of the text when it never comes).
std::size_t past(std::string_view html, std::size_t from, std::string_view end) {
  const std::size_t found = html.find(end, from);
  return found == std::string_view::npos ? html.size() : found + end.size();
}

// Where the raw text of `name` ends: at "</name" followed by a space, "/" or ">", letter case
// ignored; the end of the page when there is none.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
  // Only the page's letters are lowered, so `name` has to come in lower case. "</SCRIPT >" ends a
  // script while "</scripts>" does not, because the name must be followed by a delimiter or the
  // end of the page.
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 1)) {
    std::size_t i = at + 2;
    std::size_t k = 0;
    while (k < name.size() && i < html.size() && ascii_lower(html[i]) == name[k]) ++i, ++k;
    if (k == name.size() &&
        (i == html.size() || tag_space(html[i]) || html[i] == '/' || html[i] == '>')) {
      return at;
    }
  }
  return html.size();
}

struct Tag {
  std::string name;
  HtmlTokenizer::Attributes attrs;
  bool self_closing = false;
  std::size_t end = 0;  // just past ">"
};

// Reads the start tag whose name begins at `i` (just after "<"); nothing when no ">" ends it.
std::optional<Tag> read_start_tag(std::string_view html, std::size_t i) {
  Tag tag;
  const std::size_t name_begin = i;
  while (i < html.size() && !tag_space(html[i]) && html[i] != '/' && html[i] != '>' &&
         html[i] != '\0') {
    ++i;
  }
  tag.name = unicode_text::lower(html.substr(name_begin, i - name_begin));
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') {
      // For "<br/>" the "/" was skipped as a separator one step earlier, so the byte before ">"
      // still tells that the tag closes itself.
      tag.self_closing = html[i - 1] == '/';
      tag.end = i + 1;
      return tag;
    }
    if (tag_space(c) || c == '/') {
      ++i;
      continue;
    }
    const std::size_t attr_begin = i;
    // A "/" ends the name only in front of ">", so "<input disabled/>" yields "disabled" and still
    // counts as self-closing.
    while (i < html.size() && !tag_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           !(html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>')) {
      ++i;
    }
    std::string attr_name = unicode_text::lower(html.substr(attr_begin, i - attr_begin));
    if (attr_name.empty()) {  // a stray "=" before any name
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < html.size() && tag_space(html[j])) ++j;
    if (j >= html.size() || html[j] != '=') {
      // No "=" follows, so the attribute has no value, which differs from the empty string that
      // a="" gives.
      tag.attrs.emplace_back(std::move(attr_name), std::nullopt);
      continue;
    }
    i = j + 1;
    while (i < html.size() && tag_space(html[i])) ++i;
    std::string_view value;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
      // Looking for the matching quote first lets a quoted value contain ">" without ending the
      // tag.
      const std::size_t close = html.find(html[i], i + 1);
      if (close == std::string_view::npos) {  // an unclosed quote runs to the tag's ">"
        const std::size_t gt = html.find('>', i + 1);
        if (gt == std::string_view::npos) return std::nullopt;
        value = html.substr(i + 1, gt - i - 1);
        i = gt;
      } else {
        value = html.substr(i + 1, close - i - 1);
        i = close + 1;
      }
    } else {
      const std::size_t value_begin = i;
      while (i < html.size() && !tag_space(html[i]) && html[i] != '>') ++i;
      value = html.substr(value_begin, i - value_begin);
    }
    tag.attrs.emplace_back(std::move(attr_name),
                           decode_character_references(value, ReferenceContext::attribute));
  }
  // The page ended inside the tag; feed then keeps the rest as text.
  return std::nullopt;
}

void append_code_point(std::string& out, char32_t c) {
  const std::array<char32_t, 1> one{c};
  out += unicode_text::to_utf8(std::u32string_view(one.data(), 1));
}

// HTML reads a numeric reference of 0x80-0x9F as windows-1252; 0 marks the five it keeps.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The result is a scalar value in each case, which the UTF-8 encoding needs. "&#150;" is 0x96,
// entry 22 of the table, and gives U+2013; "&#129;" is 0x81, whose entry is 0, and stays U+0081.
char32_t numeric_reference(std::uint64_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return REPLACEMENT;
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return static_cast<char32_t>(value);
}

// Bounds the backward search in text: no longer prefix is looked up, however long the word is.
constexpr std::size_t kLongestLegacyName = 6;  // "frac12", "eacute", ...

// The text of a legacy name, which HTML also reads without its ";".
std::optional<std::string_view> legacy_reference(std::string_view name) {
  if (!is_legacy_reference_name(name)) return std::nullopt;
  return html_named_reference(name);
}

}  // namespace

// Copies plain runs as they are and at each "&" tries a numeric reference, then a name with ";",
// then a legacy name without it. If none fits, the "&" is written alone and the scan goes on right
// after it. Decoded text is not scanned again: "&amp;lt;" gives "&lt;".
std::string decode_character_references(std::string_view text, ReferenceContext context) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    if (i < text.size() && text[i] == '#') {
      std::size_t j = i + 1;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      const std::size_t digits = j;
      std::uint64_t value = 0;
      while (j < text.size() && (hex ? hex_digit(text[j]) : ascii_digit(text[j]))) {
        const char c = text[j];
        const unsigned digit = ascii_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10);
        // Further digits are still consumed but no longer added, so a very long number cannot wrap
        // around to a valid one. The value ends at 0x10FFFF * 16 + 15 at most, and
        // numeric_reference turns it into U+FFFD.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
        ++j;
      }
      // At least one digit is needed; "&#;" falls through with i on the "#" and so keeps its
      // spelling.
      if (j > digits) {
        if (j < text.size() && text[j] == ';') ++j;
        append_code_point(out, numeric_reference(value));
        i = j;
        continue;
      }
      out += '&';
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && (ascii_letter(text[j]) || ascii_digit(text[j]))) ++j;
    if (j > i && j < text.size() && text[j] == ';') {
      if (const auto named = html_named_reference(text.substr(i, j - i))) {
        out += *named;
        i = j + 1;
        continue;
      }
    }
    // Without its ";" HTML reads the longest legacy name the word starts with ("&copy2020",
    // "&notit;"); in an attribute only a whole word that "=" does not follow ("?a=1&copy=2").
    std::optional<std::string_view> legacy;
    // k is where reading resumes after a match. For "&copy2020" in text the tries are "copy20",
    // "copy2" and "copy", and "2020" is left to be copied as text.
    std::size_t k = j;
    if (context == ReferenceContext::text) {
      k = std::min(j, i + kLongestLegacyName);
      for (; k >= i + 2 && !(legacy = legacy_reference(text.substr(i, k - i))); --k) {
      }
    } else if (j == text.size() || text[j] != '=') {
      legacy = legacy_reference(text.substr(i, j - i));
    }
    if (legacy) {
      out += *legacy;
      i = k;
      continue;
    }
    out += '&';
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

// text_begin marks the start of the text not yet reported, i the place to search on. They part
// only at a lone "<", so "a < b" arrives as one piece. Leaving the loop early keeps text_begin in
// front of the unfinished tag, and the final flush reports it, "<" included. Text has to be
// flushed before a tag's handler runs, since _HTMLChapters files data by the state it is in at
// that moment.
void HtmlTokenizer::feed(std::string_view html) {
  std::size_t i = 0;
  std::size_t text_begin = 0;
  const auto flush_text = [&](std::size_t end) {
    if (end > text_begin) {
      const std::string data =
          decode_character_references(html.substr(text_begin, end - text_begin));
      if (!data.empty()) handle_data(data);
    }
  };
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= html.size()) break;
    const char next = html[lt + 1];
    std::size_t resume = std::string_view::npos;
    if (starts_with_at(html, lt, "<!--")) {
      flush_text(lt);
      resume = past(html, lt + 4, "-->");
    } else if (starts_with_at(html, lt, "<![")) {
      flush_text(lt);
      resume = past(html, lt + 3, "]]>");
    } else if (next == '!' || next == '?') {
      flush_text(lt);
      resume = past(html, lt + 2, ">");
    } else if (next == '/') {
      const std::size_t close = html.find('>', lt + 2);
      if (close == std::string_view::npos) break;  // an unfinished end tag stays text
      flush_text(lt);
      // An end tag without a letter after "</", such as "</>", is dropped without a call.
      if (lt + 2 < html.size() && ascii_letter(html[lt + 2])) {
        std::size_t k = lt + 2;
        while (k < close && !tag_space(html[k]) && html[k] != '/') ++k;
        handle_endtag(unicode_text::lower(html.substr(lt + 2, k - lt - 2)));
      }
      resume = close + 1;
    } else if (ascii_letter(next)) {
      auto tag = read_start_tag(html, lt + 1);
      if (!tag) break;  // an unfinished start tag stays text
      flush_text(lt);
      handle_starttag(tag->name, tag->attrs);
      resume = tag->end;
      // Tested before the raw text case: "<script/>" has no content, so the page after it is read
      // as markup.
      if (tag->self_closing) {
        handle_endtag(tag->name);
      } else if (tag->name == "script" || tag->name == "style") {
        const std::size_t raw_end = raw_text_end(html, resume, tag->name);
        // Raw text goes out undecoded. resume then stands on the "</", and the next turn reports
        // the end tag in the usual way.
        if (raw_end > resume) handle_data(std::string(html.substr(resume, raw_end - resume)));
        resume = raw_end;
      }
    } else {
      i = lt + 1;  // a lone "<" is text
      continue;
    }
    i = text_begin = resume;
  }
  flush_text(html.size());
}

// The fallback titles the text in front of the first heading that is not blank.
_HTMLChapters::_HTMLChapters(std::string fallback_title) : title_(std::move(fallback_title)) {}

namespace {
bool ignored_element(const std::string& tag) {
  return tag == "head" || tag == "script" || tag == "style" || tag == "svg";
}
bool heading_element(const std::string& tag) { return tag == "h1" || tag == "h2"; }
bool block_end(const std::string& tag) {
  return tag == "p" || tag == "div" || tag == "li" || tag == "blockquote";
}
}  // namespace

void _HTMLChapters::handle_starttag(const std::string& tag, const Attributes&) {
  const std::string name = unicode_text::lower(tag);
  if (ignored_element(name)) {
    // A depth and not a flag: with an svg inside a head, text stays hidden until both have ended.
    ++ignored_;
    return;
  }
  if (ignored_ > 0) return;
  if (heading_element(name)) {
    // The old chapter has to be stored before the new heading is read, because _flush_chapter uses
    // title_ as it stands.
    _flush_block();
    _flush_chapter();
    heading_.emplace();
    return;
  }
  if (block_end(name) || name == "br") _flush_block();
}

void _HTMLChapters::handle_endtag(const std::string& tag) {
  const std::string name = unicode_text::lower(tag);
  if (ignored_element(name)) {
    // A stray end tag must not take the depth below zero, or the next ignored element would only
    // bring it back to 0 and its text would get through.
    if (ignored_ > 0) --ignored_;
    return;
  }
  if (ignored_ > 0) return;
  // Either heading end tag closes the open heading, whichever opened it. A blank heading leaves
  // the former title in force.
  if (heading_element(name) && heading_) {
    std::string title = trim_import_space(*heading_);
    if (!title.empty()) title_ = unicode_text::truncate_code_points(title, MAX_TITLE_LENGTH);
    heading_.reset();
    return;
  }
  if (block_end(name)) _flush_block();
}

void _HTMLChapters::handle_data(const std::string& data) {
  if (ignored_ > 0) return;
  if (heading_) {
    *heading_ += data;
  } else {
    buffer_ += data;
  }
}

void _HTMLChapters::_flush_block() {
  std::string block = trim_import_space(buffer_);
  if (!block.empty()) blocks_.push_back(std::move(block));
  buffer_.clear();
}

// A title without text makes no chapter. In "<h1>Part</h1><h2>One</h2><p>x</p>" the h2 finds
// nothing to store, its title replaces "Part", and the only chapter is "One" with the text "x".
void _HTMLChapters::_flush_chapter() {
  _flush_block();
  std::string text;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += blocks_[i];
  }
  text = trim_import_space(text);
  if (!text.empty()) chapters_.push_back({title_, std::move(text)});
  blocks_.clear();
}

std::vector<ImportedChapter> _HTMLChapters::finish() {
  _flush_chapter();
  return std::move(chapters_);
}

}  // namespace ondara::sidecar::audiobooks::importing
