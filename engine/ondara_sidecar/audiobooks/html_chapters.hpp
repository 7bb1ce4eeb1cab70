#pragma once
// Chapters of one EPUB content page: a lenient HTML tokenizer and the extractor that cuts the
// page's text at its level-one and level-two headings.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/audiobooks/import_text.hpp"

namespace ondara::sidecar::audiobooks::importing {

// Reports start tags (lower-case names), end tags and character data in document order. A
// self-closing tag is its start tag followed by its end tag; "script" and "style" hold raw
// text up to their end tag; comments, doctype, processing instructions and marked sections are
// dropped. Character references in data are decoded: every named one of HTML (the legacy names
// also without their ";"), decimal and hexadecimal ones (0, surrogates and values past U+10FFFF
// give U+FFFD); any other "&" stays as written.
class HtmlTokenizer {
 public:
  using Attributes = std::vector<std::pair<std::string, std::optional<std::string>>>;
  virtual ~HtmlTokenizer() = default;

  // Tokenizes the whole page in one piece.
  void feed(std::string_view html);

  virtual void handle_starttag(const std::string& tag, const Attributes& attrs) = 0;
  virtual void handle_endtag(const std::string& tag) = 0;
  virtual void handle_data(const std::string& data) = 0;
};

// Where a reference is read: attribute values keep a legacy name that "=" follows.
enum class ReferenceContext { text, attribute };

// The text with its character references decoded.
std::string decode_character_references(std::string_view text,
                                        ReferenceContext context = ReferenceContext::text);

// One page's chapters: h1/h2 open chapters and give their titles, block elements separate
// paragraphs, head/script/style/svg content is left out.
class _HTMLChapters : public HtmlTokenizer {
 public:
  explicit _HTMLChapters(std::string fallback_title);

  void handle_starttag(const std::string& tag, const Attributes& attrs) override;
  void handle_endtag(const std::string& tag) override;
  void handle_data(const std::string& data) override;

  void _flush_block();
  void _flush_chapter();
  // Closes the last block and chapter; call once, after the whole page was fed.
  std::vector<ImportedChapter> finish();

 private:
  std::vector<ImportedChapter> chapters_;
  std::string title_;
  std::vector<std::string> blocks_;
  std::string buffer_;
  std::optional<std::string> heading_;
  int ignored_ = 0;
};

}  // namespace ondara::sidecar::audiobooks::importing
