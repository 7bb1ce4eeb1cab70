// One EPUB page (made valid UTF-8, as decoding leaves it) through the tokenizer and the chapter
// extractor: tag names are lower-case and non-empty, data is never empty, and the chapters are
// trimmed, non-blank UTF-8 with titles of at most 500 code points; the same page gives the same
// chapters.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/audiobooks/html_chapters.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace {

using namespace ondara::sidecar;
using namespace ondara::sidecar::audiobooks::importing;

bool lower_case(const std::string& tag) {
  for (const char c : tag) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return !tag.empty();
}

class Checker : public HtmlTokenizer {
 public:
  void handle_starttag(const std::string& tag, const Attributes& attrs) override {
    ondara::fuzz::check(lower_case(tag), "start tags are named in lower case");
    for (const auto& attr : attrs) {
      ondara::fuzz::check(!attr.first.empty(), "attributes are named");
    }
  }
  void handle_endtag(const std::string& tag) override {
    ondara::fuzz::check(lower_case(tag), "end tags are named in lower case");
  }
  void handle_data(const std::string& data) override {
    ondara::fuzz::check(!data.empty() && unicode_text::is_valid_utf8(data),
                        "data is UTF-8 and not empty");
  }
};

std::vector<ImportedChapter> chapters_of(const std::string& page) {
  _HTMLChapters extractor("Page");
  extractor.feed(page);
  return extractor.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page = unicode_text::to_utf8(
      unicode_text::to_u32(std::string(reinterpret_cast<const char*>(data), size)));
  Checker checker;
  checker.feed(page);
  const auto chapters = chapters_of(page);
  for (const auto& chapter : chapters) {
    ondara::fuzz::check(
        unicode_text::is_valid_utf8(chapter.title) && unicode_text::is_valid_utf8(chapter.text),
        "titles and texts are UTF-8");
    ondara::fuzz::check(unicode_text::to_u32(chapter.title).size() <= 500, "titles are cut to 500");
    const std::u32string body = unicode_text::to_u32(chapter.text);
    ondara::fuzz::check(
        !body.empty() && !is_import_space(body.front()) && !is_import_space(body.back()),
        "texts are trimmed and not blank");
  }
  ondara::fuzz::check(chapters_of(page) == chapters, "a page reads the same twice");
  return 0;
}
