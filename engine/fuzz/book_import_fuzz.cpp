// An uploaded book as the import preview receives it: the first byte picks the file name (a text,
// Markdown or EPUB name, or none), the rest is the file. A preview is refused with one of the
// import's own errors, or holds chapters that are non-blank, trimmed, valid UTF-8, no longer than
// a book chapter and counted right; the same file gives the same one.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/audiobooks/epub_reader.hpp"
#include "ondara_sidecar/audiobooks/importing.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  using namespace ondara::sidecar::audiobooks::importing;
  if (size == 0) return 0;
  static const char* const names[] = {"book.txt", "Book.MD", "dir\\book.markdown", "book",
                                      "Book.epub"};
  const std::string name = names[data[0] % 5];
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  nlohmann::ordered_json preview;
  try {
    preview = preview_import(name, file);
  } catch (const OndaraError& error) {
    static const std::set<std::string> codes{"empty_import",
                                             "unsupported_import_format",
                                             "unsupported_text_encoding",
                                             "audiobook_text_too_long",
                                             "invalid_epub",
                                             "epub_too_large",
                                             "unsafe_epub",
                                             "epub_entry_too_large",
                                             "empty_epub"};
    ondara::fuzz::check(codes.count(error.code()) == 1, "only the import's own refusals");
    return 0;
  } catch (const EpubEntryReadError&) {
    return 0;  // a damaged EPUB entry, met by the routes as an unexpected failure
  }
  const auto& chapters = preview["chapters"];
  ondara::fuzz::check(!chapters.empty(), "a preview holds chapters");
  std::int64_t scalars = 0;
  for (const auto& chapter : chapters) {
    const std::string title = chapter["title"];
    const std::string text = chapter["text"];
    ondara::fuzz::check(unicode_text::is_valid_utf8(title) && unicode_text::is_valid_utf8(text),
                        "titles and texts are UTF-8");
    ondara::fuzz::check(unicode_text::to_u32(title).size() <= 500, "titles are cut to 500");
    ondara::fuzz::check(unicode_text::to_u32(text).size() <= MAX_CHAPTER_TEXT_SCALARS,
                        "texts fit a book chapter");
    const std::u32string body = unicode_text::to_u32(text);
    ondara::fuzz::check(
        !body.empty() && !is_import_space(body.front()) && !is_import_space(body.back()),
        "texts are trimmed and not blank");
    ondara::fuzz::check(chapter["included"] == true, "chapters are included");
    scalars += static_cast<std::int64_t>(body.size());
  }
  ondara::fuzz::check(preview["scalar_count"] == scalars, "the scalar count adds up");
  const auto& warnings = preview["warnings"];
  const bool single = !warnings.empty() && warnings.back() == "no_chapter_boundaries";
  ondara::fuzz::check(chapters.size() != 1 || single, "one chapter, the single-chapter warning");
  if (preview["source_format"] != "epub") {
    ondara::fuzz::check(warnings.size() == (single ? 1u : 0u), "a text warns of nothing else");
  }
  ondara::fuzz::check(preview_import(name, file) == preview, "a preview is deterministic");
  return 0;
}
