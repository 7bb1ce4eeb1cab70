#pragma once
// Book import: decoding of text files and their cut into chapters, and the import preview.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::sidecar::audiobooks::importing {

// The most bytes of an upload (and of one EPUB entry), entries of an EPUB archive and expanded
// bytes of an EPUB archive.
inline constexpr std::int64_t MAX_SOURCE_BYTES = 20 * 1024 * 1024;
inline constexpr std::int64_t MAX_EPUB_ENTRIES = 10'000;
inline constexpr std::int64_t MAX_EPUB_EXPANDED_BYTES = 100 * 1024 * 1024;

// One chapter of an imported book; its text's lines are joined with LF.
struct ImportedChapter {
  std::string title;
  std::string text;
  bool operator==(const ImportedChapter&) const = default;
};

// The normalized text and the name of the decoding that read it ("utf-16", "utf-8-sig",
// "utf-8", "gb18030" or "big5"); unsupported_text_encoding when none reads the data.
std::pair<std::string, std::string> _decode(std::string_view data);

// Chapters of a plain-text book (lines matching the chapter pattern, set apart by a blank line).
std::vector<ImportedChapter> _plain_chapters(std::string_view text,
                                             const std::string& fallback_title);
// Chapters of a Markdown book (level 1 and 2 headings outside fences, and underlined titles).
std::vector<ImportedChapter> _markdown_chapters(std::string_view text,
                                                const std::string& fallback_title);

// A chapter start: its line number and the title taken from it.
struct Marker {
  std::size_t line = 0;
  std::u32string title;
};
// Cuts the lines at the markers; text before the first marker becomes a "前言" chapter.
std::vector<ImportedChapter> _chapters_from_markers(const std::vector<std::u32string>& lines,
                                                    const std::vector<Marker>& markers,
                                                    const std::string& fallback_title);

// The text cut at its line boundaries; a boundary at the end adds no empty line.
std::vector<std::u32string> split_lines(std::u32string_view text);
// Space separators and characters of the bidirectional classes WS, S and B.
bool is_import_space(char32_t code_point);

// The UTF-8 text without those characters at either end.
std::string trim_import_space(std::string_view text);

// The longest chapter title, in code points; longer titles are cut.
inline constexpr std::size_t MAX_TITLE_LENGTH = 500;

// OndaraError `code` (400) with `message`: the upload cannot be imported.
[[noreturn]] void fail_import(const char* code, const char* message);

// The longest chapter text a book accepts, in code points; longer chapters of a preview are cut
// into parts of at most this length.
inline constexpr std::size_t MAX_CHAPTER_TEXT_SCALARS = 100'000;
// The chapter cut into parts of at most `limit` code points: at the last blank line before the
// limit, else the last line break, else the last grapheme boundary. Parts after the first are
// titled with the chapter's title plus " (2)", " (3)"..., the whole title within 500 code points.
std::vector<ImportedChapter> split_long_chapter(const ImportedChapter& chapter,
                                                std::size_t limit = MAX_CHAPTER_TEXT_SCALARS);

// The preview of one uploaded book: {"title", "source_format", "encoding", "scalar_count",
// "warnings", "chapters": [{"title", "text", "included"}]}. Stores nothing.
nlohmann::ordered_json preview_import(const std::string& filename, std::string_view data);

}  // namespace ondara::sidecar::audiobooks::importing
