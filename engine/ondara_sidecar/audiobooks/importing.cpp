/*
 * Builds the import preview: a file's bytes become titled chapters, cut to size and returned as
 * one JSON record. preview_import picks the reader by the file's suffix; the text and Markdown
 * readers split the decoded text into lines, note the heading lines as markers and let
 * _chapters_from_markers cut the text between them. The chapters then pass through
 * split_long_chapter, and the book limits are checked on the parts. The splitting works on UTF-32,
 * so its positions and limits count code points.
 */
#include "ondara_sidecar/audiobooks/importing.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "ondara_sidecar/audiobooks/epub_reader.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

// Counted in code points of the trimmed line; a longer line is taken as prose even if it begins
// like a chapter heading.
constexpr std::size_t MAX_MARKER_LENGTH = 80;
const std::u32string PREFACE_TITLE = U"前言";
const std::string UNTITLED_BOOK = "未命名书籍";

// Letters, numbers and "_"; chapter_marker uses it to refuse a number that runs on into a word.
bool is_word(char32_t c) {
  if (c == U'_') return true;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Simple case mapping both ways, so "ı" and "İ" match "i" as well as "I" does.
char32_t fold(char32_t c) {
  return static_cast<char32_t>(u_tolower(u_toupper(static_cast<UChar32>(c))));
}

// With `right` false the trailing space survives, which _markdown_chapters needs to tell "# " from
// "#".
std::u32string trim(std::u32string_view s, bool right = true) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && is_import_space(s[begin])) ++begin;
  while (right && end > begin && is_import_space(s[end - 1])) --end;
  return std::u32string(s.substr(begin, end - begin));
}

bool blank(std::u32string_view s) { return trim(s).empty(); }

// The chapter pattern, matched at the start of the title.
bool chapter_marker(std::u32string_view t) {
  static const std::u32string numerals = U"0123456789零〇一二两三四五六七八九十百千万";
  static const std::u32string kinds = U"章节卷回篇部";
  if (!t.empty() && t[0] == U'第') {
    std::size_t i = 1;
    while (i < t.size() && numerals.find(t[i]) != std::u32string::npos) ++i;
    // In "第十二章" the scan starts at 1 and stops at 3, on "章". i > 1 asks for at least one numeral,
    // so "第章" is no marker.
    if (i > 1 && i < t.size() && kinds.find(t[i]) != std::u32string::npos) return true;
  }
  static const std::u32string_view word = U"chapter";
  if (t.size() > word.size()) {
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) same = fold(t[i]) == word[i];
    if (same) {
      std::size_t i = word.size();
      const std::size_t spaces = i;
      while (i < t.size() && is_import_space(t[i])) ++i;
      const std::size_t digits = i;
      static const std::u32string_view roman = U"0123456789ivxlcdm";
      while (i < t.size() && roman.find(fold(t[i])) != std::u32string_view::npos) ++i;
      // Both a space and a number are needed: "Chapter IV" and "chapter 12: Home" match,
      // "Chapter12" has no space, and in "Chapter ivory" the "o" after "iv" is a word character.
      if (i > digits && digits > spaces && (i == t.size() || !is_word(t[i]))) return true;
    }
  }
  for (const std::u32string_view name :
       {U"序章", U"楔子", U"序言", U"前言", U"后记", U"尾声", U"终章"}) {
    if (t.substr(0, name.size()) == name) return true;
  }
  return false;
}

// The whole line matches \s*(?:=+|-+)\s*.
bool underline(std::u32string_view line) {
  const std::u32string core = trim(line);
  if (core.empty() || (core[0] != U'=' && core[0] != U'-')) return false;
  return core.find_first_not_of(core[0]) == std::u32string::npos;
}

// Takes lines[begin, end) and joins them with LF, whatever break ended them in the source; an
// empty range gives an empty text.
std::string joined_trimmed(const std::vector<std::u32string>& lines, std::size_t begin,
                           std::size_t end) {
  std::u32string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text += U'\n';
    text += lines[i];
  }
  return unicode_text::to_utf8(trim(text));
}

// The same ten characters at which split_lines breaks; the two lists have to stay equal for cuts
// and lines to agree.
bool line_boundary(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
         c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The last grapheme boundary of text[begin, limit] after begin; limit itself when the cluster
// there is longer than the whole window.
std::size_t grapheme_cut(const std::u32string& text, std::size_t begin, std::size_t limit) {
  // A few code points past the limit decide whether the limit itself is a boundary.
  const std::size_t end = std::min(text.size(), limit + 32);
  icu::UnicodeString window;
  // ICU counts UTF-16 units while the text is indexed by code point, and this table maps between
  // the two. For "a😀b" it holds 0, 1, 3, 4, so ICU's boundary 3 is code point 2.
  std::vector<std::size_t> offsets;  // UTF-16 offset of each code point of the window
  for (std::size_t i = begin; i < end; ++i) {
    offsets.push_back(static_cast<std::size_t>(window.length()));
    window.append(static_cast<UChar32>(text[i]));
  }
  offsets.push_back(static_cast<std::size_t>(window.length()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> graphemes(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the cut falls at the limit, even inside a cluster.
  if (U_FAILURE(status) || !graphemes) return limit;
  graphemes->setText(window);
  // limit is an index into the text here, not a length as in next_cut.
  const auto target = static_cast<int32_t>(offsets[limit - begin]);
  const int32_t boundary = graphemes->isBoundary(target) ? target : graphemes->preceding(target);
  // Zero or a negative answer means there is no boundary after begin; answering limit keeps the
  // caller moving forward.
  if (boundary <= 0) return limit;
  const auto at =
      std::lower_bound(offsets.begin(), offsets.end(), static_cast<std::size_t>(boundary));
  return begin + static_cast<std::size_t>(at - offsets.begin());
}

// Where the part starting at `begin` ends: before the last blank line that starts within the
// limit, else before the last line break within it, else at a grapheme boundary.
std::pair<std::size_t, std::size_t> next_cut(const std::u32string& text, std::size_t begin,
                                             std::size_t limit) {
  const std::size_t last = begin + limit;  // the part is text[begin, cut) with cut <= last
  std::size_t last_break = std::u32string::npos;
  // Walks backwards, so the first blank line met is the last one in reach. With "aaaa\n\nbbbb",
  // begin 0 and limit 6, index 5 is noted as a break, but the line after it is not blank; index 4
  // is followed by a blank line and gives {4, 5}. The part is "aaaa", and the caller skips the
  // second break before "bbbb".
  for (std::size_t i = last; i > begin; --i) {
    if (i >= text.size() || !line_boundary(text[i])) continue;
    if (last_break == std::u32string::npos) last_break = i;
    // Is the line after this boundary blank?
    std::size_t j = i + 1;
    // CR LF is one break; without this step its LF would pass for a blank line.
    if (text[i] == U'\r' && j < text.size() && text[j] == U'\n') ++j;
    while (j < text.size() && is_import_space(text[j]) && !line_boundary(text[j])) ++j;
    if (j < text.size() && line_boundary(text[j])) return {i, j};
  }
  if (last_break != std::u32string::npos) return {last_break, last_break + 1};
  const std::size_t cut = grapheme_cut(text, begin, last);
  return {cut, cut};
}

}  // namespace

// Takes as much text per part as next_cut allows and never joins parts again. A limit of 0 turns
// the cutting off, and a text within the limit comes back unchanged, not even trimmed.
std::vector<ImportedChapter> split_long_chapter(const ImportedChapter& chapter, std::size_t limit) {
  const std::u32string text = unicode_text::to_u32(chapter.text);
  if (text.size() <= limit || limit == 0) return {chapter};
  std::vector<ImportedChapter> parts;
  std::size_t begin = 0;
  while (begin < text.size()) {
    while (begin < text.size() && is_import_space(text[begin])) ++begin;
    if (begin >= text.size()) break;
    std::size_t end = text.size();
    std::size_t next = text.size();
    // next_cut looks at the character at begin + limit, so it is called only when more than limit
    // characters remain. Its cut lies past begin, so the loop advances.
    if (text.size() - begin > limit) std::tie(end, next) = next_cut(text, begin, limit);
    const std::string part =
        unicode_text::to_utf8(trim(std::u32string_view(text).substr(begin, end - begin)));
    begin = next;
    if (part.empty()) continue;
    if (parts.empty()) {
      parts.push_back({chapter.title, part});
    } else {
      // The number counts the parts kept so far, so the second part gets " (2)". The title makes
      // room for it: four characters of suffix leave 496 for the title, 500 in all.
      const std::string suffix = " (" + std::to_string(parts.size() + 1) + ")";
      parts.push_back(
          {unicode_text::truncate_code_points(chapter.title, MAX_TITLE_LENGTH - suffix.size()) +
               suffix,
           part});
    }
  }
  return parts;
}

// A break at the very end opens no further line: "a\r\nb\n" gives "a" and "b", and an empty text
// gives no lines at all.
std::vector<std::u32string> split_lines(std::u32string_view text) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool boundary = c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C ||
                          c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!boundary) continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Markers have to come in ascending line order, as both readers produce them. A chapter runs from
// the line after its marker up to the next marker, so the heading goes into the title and not into
// the text.
std::vector<ImportedChapter> _chapters_from_markers(const std::vector<std::u32string>& lines,
                                                    const std::vector<Marker>& markers,
                                                    const std::string& fallback_title) {
  if (markers.empty()) return {{fallback_title, joined_trimmed(lines, 0, lines.size())}};
  std::vector<ImportedChapter> chapters;
  const std::size_t first = markers.front().line;
  // Text in front of the first marker becomes a preface chapter, but only if one of its lines is
  // not blank.
  for (std::size_t i = 0; i < first; ++i) {
    if (!blank(lines[i])) {
      chapters.push_back({unicode_text::to_utf8(PREFACE_TITLE), joined_trimmed(lines, 0, first)});
      break;
    }
  }
  for (std::size_t k = 0; k < markers.size(); ++k) {
    const std::size_t end = k + 1 < markers.size() ? markers[k + 1].line : lines.size();
    std::size_t begin = markers[k].line + 1;
    // Drops the "===" or "---" line below a heading, which would otherwise open the chapter's
    // text.
    if (begin < end && underline(lines[begin])) ++begin;
    // An empty heading is numbered by its marker, the preface not counted: the second marker
    // becomes "章节 2".
    const std::string title = markers[k].title.empty() ? "章节 " + std::to_string(k + 1)
                                                       : unicode_text::to_utf8(markers[k].title);
    // A heading directly followed by the next one gives an empty text; preview_import drops such
    // chapters.
    chapters.push_back({title, begin < end ? joined_trimmed(lines, begin, end) : std::string()});
  }
  return chapters;
}

std::vector<ImportedChapter> _plain_chapters(std::string_view text,
                                             const std::string& fallback_title) {
  const auto lines = split_lines(unicode_text::to_u32(text));
  std::vector<Marker> markers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::u32string title = trim(lines[i]);
    if (title.size() > MAX_MARKER_LENGTH || !chapter_marker(title)) continue;
    // One blank neighbour is enough, and the first and last lines count as having one. A line
    // inside a paragraph that happens to begin with a chapter number thus stays text.
    const bool apart_before = i == 0 || blank(lines[i - 1]);
    const bool apart_after = i + 1 == lines.size() || blank(lines[i + 1]);
    if (apart_before || apart_after) markers.push_back({i, std::move(title)});
  }
  return _chapters_from_markers(lines, markers, fallback_title);
}

std::vector<ImportedChapter> _markdown_chapters(std::string_view text,
                                                const std::string& fallback_title) {
  const auto lines = split_lines(unicode_text::to_u32(text));
  std::vector<Marker> markers;
  bool fenced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u32string stripped = trim(lines[i], false);
    // Inside a code fence a line such as "# build" is no heading. The fence lines are passed over
    // as headings too but remain in the chapter's text.
    if (stripped.starts_with(U"```") || stripped.starts_with(U"~~~")) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    std::size_t hashes = 0;
    while (hashes < stripped.size() && stripped[hashes] == U'#') ++hashes;
    // Only levels one and two cut the text, so "### Detail" stays in its chapter. The space is
    // required, which leaves "#tag" as text.
    if ((hashes == 1 || hashes == 2) && hashes < stripped.size() &&
        is_import_space(stripped[hashes])) {
      std::u32string title = trim(std::u32string_view(stripped).substr(hashes));
      while (!title.empty() && title.back() == U'#') title.pop_back();
      // "## Title ##" arrives as "Title ##", loses its closing hashes in the loop above and is
      // trimmed again to "Title".
      markers.push_back({i, trim(title)});
      continue;
    }
    // A heading marked by the line below it. The blank test keeps a "---" rule that follows an
    // empty line from making a heading of that empty line.
    if (i + 1 < lines.size() && !blank(lines[i]) && underline(lines[i + 1])) {
      markers.push_back({i, trim(lines[i])});
    }
  }
  return _chapters_from_markers(lines, markers, fallback_title);
}

// Emptiness and size are checked before any decoding. The filename only provides the format and
// the title; the content comes from data alone.
nlohmann::ordered_json preview_import(const std::string& filename, std::string_view data) {
  if (data.empty()) fail_import("empty_import", "The selected file is empty.");
  if (static_cast<std::int64_t>(data.size()) > MAX_SOURCE_BYTES) {
    fail_import("import_too_large", "The selected source file exceeds 20 MB.");
  }
  std::string path = filename;
  // Both kinds of separator count: "C:\books\Novel.TXT" leaves the name "Novel.TXT", which gives
  // the suffix ".txt" and the title "Novel". Empty and "." components are passed over, so a
  // trailing slash does not empty the name.
  for (char& c : path) c = c == '\\' ? '/' : c;
  std::string name;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") name = part;
    start = slash + 1;
  }
  std::string suffix;
  std::string stem = name;
  const std::size_t dot = name.rfind('.');
  // A dot at the very start or end makes no suffix, so ".txt" and "book." are refused below as
  // unsupported.
  if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) {
    suffix = unicode_text::lower(name.substr(dot));
    stem = name.substr(0, dot);
  }
  std::string title = unicode_text::to_utf8(trim(unicode_text::to_u32(stem)));
  if (title.empty()) title = UNTITLED_BOOK;

  std::string format;
  // Stays null for an EPUB; the other two formats put the name of their decoding here.
  nlohmann::ordered_json encoding = nullptr;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  std::vector<ImportedChapter> chapters;
  if (suffix == ".epub") {
    auto [epub_chapters, epub_warnings] = _epub_chapters(data, title);
    chapters = std::move(epub_chapters);
    for (auto& warning : epub_warnings) warnings.push_back(std::move(warning));
    format = "epub";
  } else if (suffix == ".md" || suffix == ".markdown") {
    auto [text, name_of_encoding] = _decode(data);
    chapters = _markdown_chapters(text, title);
    encoding = name_of_encoding;
    format = "markdown";
  } else if (suffix == ".txt") {
    auto [text, name_of_encoding] = _decode(data);
    chapters = _plain_chapters(text, title);
    encoding = name_of_encoding;
    format = "text";
  } else {
    fail_import("unsupported_import_format", "Choose a TXT, Markdown, or EPUB file.");
  }

  // Blank chapters are dropped. A chapter longer than a book chapter may be is cut into parts,
  // where a preview would otherwise hand whole chapters that the import requests refuse (they
  // take at most 100,000 characters of text per chapter). So the chapter limit counts parts,
  // scalar_count sums the parts' texts (whitespace at a cut is trimmed away), and
  // "no_chapter_boundaries" still follows the chapters the file itself gave.
  std::vector<ImportedChapter> kept;
  std::size_t found = 0;
  std::int64_t scalars = 0;
  for (auto& chapter : chapters) {
    if (blank(unicode_text::to_u32(chapter.text))) continue;
    ++found;
    for (auto& part : split_long_chapter(chapter)) {
      scalars += field_reader::code_point_count(part.text);
      kept.push_back(std::move(part));
    }
  }
  // Reached by files that hold only white space or only headings without text.
  if (kept.empty()) fail_import("empty_import", "No readable text was found in the selected file.");
  if (static_cast<std::int64_t>(kept.size()) > MAX_CHAPTERS || scalars > MAX_PROJECT_SCALARS) {
    fail_import("audiobook_text_too_long", "The import exceeds the book limits.");
  }
  if (found == 1) warnings.push_back("no_chapter_boundaries");

  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& chapter : kept) {
    // Only the numbered parts had their titles shortened before; an uncut chapter can still carry
    // a longer one, such as a very long Markdown heading.
    items.push_back({{"title", unicode_text::truncate_code_points(chapter.title, MAX_TITLE_LENGTH)},
                     {"text", chapter.text},
                     {"included", true}});
  }
  return {{"title", title},          {"source_format", format}, {"encoding", encoding},
          {"scalar_count", scalars}, {"warnings", warnings},    {"chapters", items}};
}

}  // namespace ondara::sidecar::audiobooks::importing
