// An uploaded EPUB as the import's reader receives it. It is refused with one of the reader's
// own errors or an entry read failure, or gives chapters of trimmed, non-blank UTF-8 text and
// its two warnings at most once each, in order; the same bytes give the same chapters.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/audiobooks/epub_reader.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  using namespace ondara::sidecar::audiobooks::importing;
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::pair<std::vector<ImportedChapter>, std::vector<std::string>> book;
  try {
    book = _epub_chapters(file, "Book");
  } catch (const OndaraError& error) {
    static const std::set<std::string> codes{"invalid_epub", "epub_too_large",
                                             "unsafe_epub",  "epub_entry_too_large",
                                             "empty_epub",   "unsupported_text_encoding"};
    ondara::fuzz::check(codes.count(error.code()) == 1, "only the reader's own refusals");
    return 0;
  } catch (const EpubEntryReadError&) {
    return 0;
  }
  const auto& [chapters, warnings] = book;
  ondara::fuzz::check(!chapters.empty(), "a book holds chapters");
  for (const auto& chapter : chapters) {
    ondara::fuzz::check(
        unicode_text::is_valid_utf8(chapter.title) && unicode_text::is_valid_utf8(chapter.text),
        "titles and texts are UTF-8");
    ondara::fuzz::check(!chapter.title.empty(), "every chapter has a title");
    const std::u32string body = unicode_text::to_u32(chapter.text);
    ondara::fuzz::check(
        !body.empty() && !is_import_space(body.front()) && !is_import_space(body.back()),
        "texts are trimmed and not blank");
  }
  const std::vector<std::string> orders[] = {
      {},
      {"epub_spine_manifest_refs_missing"},
      {"epub_spine_files_missing"},
      {"epub_spine_manifest_refs_missing", "epub_spine_files_missing"}};
  bool known = false;
  for (const auto& order : orders) known = known || warnings == order;
  ondara::fuzz::check(known, "each warning at most once, in order");
  ondara::fuzz::check(_epub_chapters(file, "Book") == book, "a book reads the same twice");
  return 0;
}
