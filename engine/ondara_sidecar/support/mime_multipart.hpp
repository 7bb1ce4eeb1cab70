#pragma once
// Reading of MIME multipart bodies (RFC 2045, RFC 2046) with Content-Disposition (RFC 2183) and
// RFC 2231 parameters, in two front ends: the buffered reader records whatever is wrong with the
// input as a defect on the message or the part concerned and never fails; the streaming parser
// takes the body in slices split anywhere and fails on broken framing.
//
// Delimiter lines are "--" boundary, optionally "--" (closing), optional blanks and tabs, then
// the line break or the end of the body. Lines end in CR LF, LF or CR; the line break before a
// delimiter belongs to the delimiter. The preamble and the epilogue are ignored, and delimiter
// lines that follow one another enclose no part.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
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

// Header values.

struct OptionsHeader {
  std::string value;  // before the first ";", trimmed, ASCII letters in lower case
  // Parameter names in lower case; quoting removed; an RFC 2231 form wins over a plain one, and
  // otherwise the first of a name wins.
  std::map<std::string, std::string> params;
};

// An options header such as Content-Type or Content-Disposition; an absent header gives an empty
// value and no parameters.
OptionsHeader parse_options_header(std::optional<std::string_view> value);

// Quoted-printable text in body form (RFC 2045; "_" stays): "=XX" in either letter case is the
// byte XX, "=" before a line break joins the lines, "==" gives "=", any other "=" stays and a
// final "=" is dropped.
std::string decode_quoted_printable(std::string_view text);

// Streaming reading.

// Broken framing of a streamed multipart body.
class MultipartParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that is not base64.
class Base64DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The callbacks of MultipartStreamParser, all eight required. A slice callback gets the bytes of
// `data` from offset `start` up to `end`; `data` is valid only during the call.
struct MultipartCallbacks {
  using Event = std::function<void()>;
  using Slice = std::function<void(std::string_view data, std::size_t start, std::size_t end)>;

  Event on_part_begin;
  Slice on_header_field;  // the header name, in one or more slices
  Slice on_header_value;  // the value after the colon and its blanks; folded lines joined
  Event on_header_end;
  Event on_headers_finished;
  Slice on_part_data;  // the part's raw data
  Event on_part_end;
  Event on_end;  // once, after the closing delimiter
};

// A multipart body fed in slices of any length. The callbacks run synchronously inside write and
// finalize; a failure they raise reaches the caller unchanged, and so does MultipartParseError
// for broken framing: a closing delimiter before any part, a header line without a name or a
// colon, a continuation line with no header before it, or more than 1024 blanks after a
// delimiter. Framing follows the buffered reader; delimiter lines that follow one another
// enclose no part, and the epilogue is ignored. A body that ends early is no failure: on_end is
// then never called. Unusable after a failure or finalize.
// With `lenient_headers` a header block is read as the buffered reader reads it: a line that is
// no header line ends the block and starts the part's data, and a continuation line without a
// header before it, an envelope "From " line and a line without a name before its colon are
// skipped.
class MultipartStreamParser {
 public:
  MultipartStreamParser(std::string_view boundary, MultipartCallbacks callbacks,
                        bool lenient_headers = false);
  MultipartStreamParser(const MultipartStreamParser&) = delete;
  MultipartStreamParser& operator=(const MultipartStreamParser&) = delete;

  void write(std::string_view data);
  // Marks the end of the body.
  void finalize();

 private:
  enum class State {
    preamble,
    part_start,
    header_line,
    header_name,
    header_value_lead,
    header_value,
    header_line_break,
    header_skipped_line,
    body,
    epilogue
  };

  std::size_t run(std::string_view input, bool at_end);
  bool step(std::string_view buffer, std::size_t& pos, bool at_end);
  bool take_data(std::string_view buffer, std::size_t& pos, bool at_end);
  bool take_header_line(std::string_view buffer, std::size_t& pos, bool at_end);
  bool take_lenient_header_line(std::string_view buffer, std::size_t& pos, bool at_end);
  std::size_t held_back_from(std::string_view buffer, std::size_t pos) const;
  void delimiter_seen(bool closing);
  void close_header();

  std::string dash_boundary_;
  MultipartCallbacks callbacks_;
  std::string buffer_;  // bytes not yet handed on
  State state_ = State::preamble;
  bool data_fresh_ = true;  // nothing of the current preamble or part data handed on yet
  bool header_open_ = false;
  bool lenient_headers_ = false;
  bool done_ = false;
};

// Base64 text fed in pieces of any length; a four-character group may be split between pieces.
// Decoded bytes go to the sink. Anything but the base64 alphabet, or padding anywhere but at the
// end of the data, raises Base64DecodeError; so does a last group of one character at finalize.
// A last group of two or three characters without its padding is decoded.
class Base64StreamDecoder {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit Base64StreamDecoder(Sink sink);

  void write(std::string_view text);
  void finalize();

 private:
  char* take(char c, char* out);

  Sink sink_;
  std::string out_;
  unsigned accumulator_ = 0;
  int held_ = 0;  // data characters of the current group
  int pads_ = 0;  // "=" of the current group
  bool ended_ = false;
};

namespace detail {

// The value of a base64 digit, -1 for any other byte.
constexpr int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace detail

}  // namespace ondara::sidecar::support
