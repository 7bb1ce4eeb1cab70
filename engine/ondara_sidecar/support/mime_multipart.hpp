#pragma once
// Buffered reading of MIME multipart bodies (RFC 2045, RFC 2046) with Content-Disposition
// (RFC 2183) and RFC 2231 parameters. Whatever is wrong with the input is recorded as a defect
// on the message or the part concerned; reading never fails.
//
// Delimiter lines are "--" boundary, optionally "--" (closing), optional blanks and tabs, then
// the line break or the end of the body. Lines end in CR LF, LF or CR; the line break before a
// delimiter belongs to the delimiter. The preamble and the epilogue are ignored, and delimiter
// lines that follow one another enclose no part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::support {

enum class MimeDefect {
  // Structure of a multipart entity.
  no_boundary,               // a multipart media type without a "boundary" parameter
  start_boundary_not_found,  // no opening delimiter (before the end or a closing delimiter)
  close_boundary_not_found,  // the last part runs to the end of the body
  invalid_multipart_transfer_encoding,  // a multipart part encoded other than 7bit/8bit/binary
  // The header block of a part.
  missing_header_body_separator,  // a line that is no header ended the block, not an empty line
  first_header_line_is_continuation,
  misplaced_envelope_header,  // a "From " line after the first line
  missing_header_name,        // a line starting with ":"
  // Content-Transfer-Encoding "base64".
  invalid_base64_padding,
  invalid_base64_characters,
  invalid_base64_length,  // one data character more than a multiple of four
};

struct MimeHeader {
  std::string name;   // as sent
  std::string value;  // leading blanks removed, line breaks of folded lines removed
};

struct MimeContent {
  std::string bytes;
  std::vector<MimeDefect> defects;  // of the decoding
};

// One top-level part of a multipart message. It refers to the body given to
// parse_mime_multipart, which must outlive it.
class MimePart {
 public:
  // `block` is the part between its delimiters (headers, empty line, body).
  explicit MimePart(std::string_view block);

  const std::vector<MimeHeader>& headers() const { return headers_; }
  // The first header of that name (compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
  // Lower-case "type/subtype" without parameters (valid UTF-8); "text/plain" without a
  // Content-Type header or for a value that is not one type and one subtype.
  std::string content_type() const;
  // The Content-Disposition value before its parameters, in lower case; absent without one.
  std::optional<std::string> disposition_type() const;
  // A parameter of the first header named `header_name`, matched without regard to case, with
  // its quoting removed. An RFC 2231 form (name*, name*0, name*1*, ...) is joined and decoded to
  // UTF-8 and wins over a plain one; a plain value keeps its bytes as sent.
  std::optional<std::string> param(std::string_view header_name, std::string_view name) const;
  // Content-Disposition "filename", else Content-Type "name", as valid UTF-8 (invalid bytes
  // become U+FFFD); absent when neither is given.
  std::optional<std::string> filename() const;
  // A multipart media type whose boundary opens at least one part inside this part.
  bool is_multipart() const { return multipart_; }
  // Defects of the header block and, for a multipart part, of its structure.
  const std::vector<MimeDefect>& defects() const { return defects_; }
  // The body as sent (the line break before the next delimiter removed).
  std::string_view raw_body() const { return body_; }
  // The body decoded by its Content-Transfer-Encoding ("base64" and "quoted-printable", in any
  // letter case; other encodings leave the bytes unchanged); absent for a multipart part.
  std::optional<MimeContent> content() const;

 private:
  std::vector<MimeHeader> headers_;
  std::string_view body_;
  std::vector<MimeDefect> defects_;
  bool multipart_ = false;
};

struct MimeMessage {
  // Lower-case "type/subtype" of the Content-Type value; "text/plain" for an invalid one.
  std::string media_type;
  // A "multipart/" media type with a boundary parameter and an opening delimiter in the body.
  bool is_multipart = false;
  std::vector<MimeDefect> defects;
  std::vector<MimePart> parts;  // top-level parts in order; empty unless is_multipart
};

// Reads `body` as the body of a message whose Content-Type header value is `content_type`.
// The parts refer to `body`.
MimeMessage parse_mime_multipart(std::string_view content_type, std::string_view body);

}  // namespace ondara::sidecar::support
