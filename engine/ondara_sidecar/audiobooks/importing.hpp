#pragma once
// Book import: decoding of text files and their cut into chapters, and the import preview.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/audiobooks/import_text.hpp"

namespace ondara::sidecar::audiobooks::importing {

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
