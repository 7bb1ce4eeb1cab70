#pragma once
// What the book readers of the import share: the size limits, the chapter record, the decoding
// of text files, the trim of import space and the import refusal.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// Space separators and characters of the bidirectional classes WS, S and B.
bool is_import_space(char32_t code_point);

// The UTF-8 text without those characters at either end.
std::string trim_import_space(std::string_view text);

// The longest chapter title, in code points; longer titles are cut.
inline constexpr std::size_t MAX_TITLE_LENGTH = 500;

// OndaraError `code` (400) with `message`: the upload cannot be imported.
[[noreturn]] void fail_import(const char* code, const char* message);

}  // namespace ondara::sidecar::audiobooks::importing
