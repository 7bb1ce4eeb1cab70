#include "ondara_sidecar/support/mime_multipart.hpp"

#include <string.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/percent_decoding.hpp"

namespace ondara::sidecar::support {
namespace {

// Part headers are read as the mail parser reads them, ASCII with every byte above 0x7F a
// character of its own that is no white space: their white space is ASCII white space and the
// separators 0x1c-0x1f. Decoded field texts are trimmed with unicode_text::strip elsewhere.
constexpr std::string_view kBlanks = " \t\n\r\v\f\x1c\x1d\x1e\x1f";

std::string_view strip(std::string_view text) {
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(code_point));
  out.append(buffer, static_cast<std::size_t>(length));
}

// Well-formed UTF-8 sequences kept, each ill-formed one replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 code_point;
    U8_NEXT(data, offset, length, code_point);
    if (code_point < 0) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) append_utf8(out, static_cast<std::uint8_t>(c));
  return out;
}

// `bytes` in `charset` as UTF-8, undecodable bytes replaced (by U+FFFD in UTF-8 and ASCII); an
// unknown charset reads the bytes as Latin-1.
std::string decode_charset(std::string_view bytes, std::string_view charset) {
  const std::string name = ascii_lower(strip(charset));
  if (name == "utf-8" || name == "utf8") return valid_utf8(bytes);
  const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                name.c_str());
  if (text.isBogus()) return latin1_to_utf8(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Lines and delimiters.

struct Line {
  std::size_t begin;
  std::size_t text_end;  // where the line break starts
  std::size_t end;       // past the line break
};

Line line_at(std::string_view text, std::size_t pos) {
  const std::size_t brk = text.find_first_of("\r\n", pos);
  if (brk == std::string_view::npos) return {pos, text.size(), text.size()};
  std::size_t end = brk + 1;
  if (text[brk] == '\r' && end < text.size() && text[end] == '\n') ++end;
  return {pos, brk, end};
}

std::string_view without_final_line_break(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n') || text.ends_with('\r')) return text.substr(0, text.size() - 1);
  return text;
}

struct Delimiter {
  std::size_t begin;
  std::size_t end;  // past its line break
  bool closing;
};

enum class Match { no, need_more, yes };

struct DelimiterLine {
  Match match = Match::no;
  std::size_t end = 0;  // past its line break
  bool closing = false;
};

constexpr std::size_t kMaxTransportPadding = 1024;

// Whether the line of `text` that starts at `pos` is a delimiter line of `dash_boundary` ("--"
// + boundary). Without `at_end` more text may follow, and the answer waits for it when it
// depends on it.
DelimiterLine delimiter_line(std::string_view text, std::size_t pos, std::string_view dash_boundary,
                             bool at_end) {
  const std::string_view rest = text.substr(pos);
  if (rest.size() < dash_boundary.size()) {
    return {dash_boundary.starts_with(rest) && !at_end ? Match::need_more : Match::no};
  }
  if (!rest.starts_with(dash_boundary)) return {};
  std::size_t i = dash_boundary.size();
  bool closing = false;
  if (i < rest.size() && rest[i] == '-') {
    if (i + 1 == rest.size()) return {at_end ? Match::no : Match::need_more};
    if (rest[i + 1] == '-') {
      closing = true;
      i += 2;
    }
  }
  const std::size_t padding = i;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  if (i == rest.size()) {
    if (at_end) return {Match::yes, text.size(), closing};
    if (i - padding > kMaxTransportPadding) {
      throw MultipartParseError("Too many blanks after a multipart delimiter.");
    }
    return {Match::need_more};
  }
  if (rest[i] == '\n') return {Match::yes, pos + i + 1, closing};
  if (rest[i] != '\r') return {};
  if (i + 1 < rest.size()) return {Match::yes, pos + i + (rest[i + 1] == '\n' ? 2 : 1), closing};
  return at_end ? DelimiterLine{Match::yes, text.size(), closing} : DelimiterLine{Match::need_more};
}

// The delimiter line of `dash_boundary` that starts at `pos`, a line start.
std::optional<Delimiter> delimiter_at(std::string_view text, std::size_t pos,
                                      std::string_view dash_boundary) {
  const DelimiterLine line = delimiter_line(text, pos, dash_boundary, true);
  if (line.match != Match::yes) return std::nullopt;
  return Delimiter{pos, line.end, line.closing};
}

bool at_line_start(std::string_view text, std::size_t pos) {
  return pos == 0 || text[pos - 1] == '\n' || text[pos - 1] == '\r';
}

// The first delimiter line at or after `from` (a line start).
std::optional<Delimiter> next_delimiter(std::string_view text, std::size_t from,
                                        std::string_view dash_boundary) {
  for (std::size_t pos = text.find(dash_boundary, from); pos != std::string_view::npos;
       pos = text.find(dash_boundary, pos + 1)) {
    if (!at_line_start(text, pos)) continue;
    if (auto delimiter = delimiter_at(text, pos, dash_boundary)) return delimiter;
  }
  return std::nullopt;
}

struct Structure {
  bool multipart = false;
  std::vector<std::string_view> blocks;
  std::vector<MimeDefect> defects;
};

// Splits a multipart body at the delimiters of `boundary`.
Structure split_parts(std::string_view body, std::string_view boundary) {
  Structure structure;
  const std::string dash_boundary = "--" + std::string(boundary);
  const auto opening = next_delimiter(body, 0, dash_boundary);
  if (!opening || opening->closing) {
    structure.defects.push_back(MimeDefect::start_boundary_not_found);
    return structure;
  }
  structure.multipart = true;
  std::size_t pos = opening->end;
  while (true) {
    while (const auto repeated = delimiter_at(body, pos, dash_boundary)) pos = repeated->end;
    const auto next = next_delimiter(body, pos, dash_boundary);
    const std::size_t block_end = next ? next->begin : body.size();
    structure.blocks.push_back(without_final_line_break(body.substr(pos, block_end - pos)));
    if (!next) {
      structure.defects.push_back(MimeDefect::close_boundary_not_found);
      return structure;
    }
    if (next->closing) return structure;
    pos = next->end;
  }
}

// Parameters.

// Removes one pair of enclosing quotation marks and the escapes of `\` and `"` inside.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"')) {
    return std::string(value);
  }
  std::string inner(value.substr(1, value.size() - 2));
  auto replace_all = [&inner](std::string_view from, std::string_view to) {
    for (std::size_t pos = inner.find(from); pos != std::string::npos;
         pos = inner.find(from, pos + to.size())) {
      inner.replace(pos, from.size(), to);
    }
  };
  replace_all("\\\\", "\\");
  replace_all("\\\"", "\"");
  return inner;
}

// The pieces of a header value between semicolons that are not inside quotation marks (a
// quotation mark after a backslash does not count).
std::vector<std::string_view> value_pieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"' && !(i > start && value[i - 1] == '\\')) quoted = !quoted;
    if (value[i] != ';' || (i > start && quoted)) continue;
    pieces.push_back(value.substr(start, i - start));
    start = i + 1;
    quoted = false;
  }
  pieces.push_back(value.substr(start));
  return pieces;
}

struct Param {
  std::string name;
  std::string value;
};

struct Continuation {
  int number;  // -1 for "name*"
  std::string value;
  bool encoded;
  auto operator<=>(const Continuation&) const = default;
};

// "name*", "name*<digits>" and "name*<digits>*" (name of letters, digits and "_").
std::optional<std::pair<std::string, int>> continuation_name(std::string_view name) {
  const auto star = name.find('*');
  if (star == 0 || star == std::string_view::npos) return std::nullopt;
  const std::string_view base = name.substr(0, star);
  const bool word = std::all_of(base.begin(), base.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!word) return std::nullopt;
  std::string_view rest = name.substr(star + 1);
  if (rest.empty()) return std::pair{std::string(base), -1};
  if (rest.ends_with('*')) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 6 ||
      rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{std::string(base), std::stoi(std::string(rest))};
}

// Joins the continuations of one RFC 2231 parameter and decodes an extended value
// (charset'language'percent-encoded) to UTF-8.
std::string joined_continuations(std::vector<Continuation> continuations) {
  std::stable_sort(continuations.begin(), continuations.end());
  std::string joined;
  bool extended = false;
  for (const auto& piece : continuations) {
    joined += piece.encoded ? percent_decoded(piece.value) : piece.value;
    extended = extended || piece.encoded;
  }
  if (!extended) return joined;
  const auto first_tick = joined.find('\'');
  const auto second_tick =
      first_tick == std::string::npos ? std::string::npos : joined.find('\'', first_tick + 1);
  if (second_tick == std::string::npos) return decode_charset(joined, "us-ascii");
  return decode_charset(std::string_view(joined).substr(second_tick + 1),
                        std::string_view(joined).substr(0, first_tick));
}

struct Params {
  std::vector<Param> plain;     // the value before the first ";" comes first
  std::vector<Param> extended;  // RFC 2231 parameters, joined and decoded
};

Params parse_params(std::string_view value) {
  Params params;
  std::vector<std::pair<std::string, std::vector<Continuation>>> groups;
  bool first = true;
  for (const std::string_view raw : value_pieces(value)) {
    const std::string_view piece = strip(raw);
    const auto equals = piece.find('=');
    Param param{std::string(strip(piece.substr(0, equals))),
                equals == std::string_view::npos ? std::string()
                                                 : std::string(strip(piece.substr(equals + 1)))};
    if (equals != std::string_view::npos) param.name = ascii_lower(param.name);
    const auto continuation = first ? std::nullopt : continuation_name(param.name);
    first = false;
    if (!continuation) {
      params.plain.push_back({param.name, unquote(param.value)});
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == continuation->first; });
    if (group == groups.end()) group = groups.insert(groups.end(), {continuation->first, {}});
    group->second.push_back(
        {continuation->second, unquote(param.value), param.name.ends_with('*')});
  }
  for (auto& [name, continuations] : groups) {
    params.extended.push_back({name, joined_continuations(std::move(continuations))});
  }
  return params;
}

std::optional<std::string> find_param(std::string_view value, std::string_view name) {
  const Params params = parse_params(value);
  for (const auto* list : {&params.extended, &params.plain}) {
    for (const auto& param : *list) {
      if (iequals(param.name, name)) return param.value;
    }
  }
  return std::nullopt;
}

// The media type of a Content-Type value: "text/plain" unless it is one type and one subtype.
std::string media_type_of(std::string_view value) {
  std::string type = ascii_lower(strip(value.substr(0, value.find(';'))));
  if (std::count(type.begin(), type.end(), '/') != 1) return "text/plain";
  return type;
}

bool is_multipart_type(std::string_view media_type) { return media_type.starts_with("multipart/"); }

// Header blocks.

bool is_header_line(std::string_view line) {
  if (line.starts_with("From ")) return true;
  if (line.starts_with(' ') || line.starts_with('\t')) return true;
  const auto name_end = std::find_if(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x21 || byte > 0x7E || c == ':';
  });
  return name_end != line.end() && *name_end == ':';
}

struct HeaderBlock {
  std::vector<std::string_view> lines;  // with their line breaks
  std::string_view body;
  std::vector<MimeDefect> defects;
};

HeaderBlock split_header_block(std::string_view block) {
  HeaderBlock split;
  std::size_t pos = 0;
  while (pos < block.size()) {
    const Line line = line_at(block, pos);
    const std::string_view text = block.substr(line.begin, line.text_end - line.begin);
    if (is_header_line(text)) {
      split.lines.push_back(block.substr(line.begin, line.end - line.begin));
      pos = line.end;
      continue;
    }
    if (text.empty()) {
      pos = line.end;
    } else {
      split.defects.push_back(MimeDefect::missing_header_body_separator);
    }
    break;
  }
  split.body = block.substr(pos);
  return split;
}

std::string unfolded(std::string value) {
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
  return value;
}

// Folds the header lines into fields; a field's value starts after its colon and the blanks
// that follow it.
std::vector<MimeHeader> parse_header_lines(const std::vector<std::string_view>& lines,
                                           std::vector<MimeDefect>& defects) {
  std::vector<MimeHeader> headers;
  bool open = false;  // the last field may take continuation lines
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (line.starts_with(' ') || line.starts_with('\t')) {
      if (open) {
        headers.back().value += line;
      } else {
        defects.push_back(MimeDefect::first_header_line_is_continuation);
      }
      continue;
    }
    open = false;
    if (line.starts_with("From ")) {
      if (index != 0) defects.push_back(MimeDefect::misplaced_envelope_header);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0) {
      defects.push_back(MimeDefect::missing_header_name);
      continue;
    }
    const std::string_view value = line.substr(colon + 1);
    headers.push_back(
        {std::string(line.substr(0, colon)),
         std::string(value.substr(std::min(value.find_first_not_of(" \t"), value.size())))});
    open = true;
  }
  for (auto& header : headers) header.value = unfolded(std::move(header.value));
  return headers;
}

// Content-Transfer-Encoding decoders.

using detail::base64_value;

// Data characters, then at most two "=", the padding completing the last group (or one or two
// missing "=" supplied).
bool base64_well_formed_but_padding(std::string_view text, std::size_t length) {
  std::size_t pads = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pads;
    } else if (pads > 0 || base64_value(c) < 0) {
      return false;
    }
  }
  const std::size_t missing = (4 - length % 4) % 4;
  return pads + missing <= 2;
}

// Decodes as much as can be decoded: other characters are skipped, padding that completes a
// group ends the data, a last group of two or three characters gives its bytes.
MimeContent decode_base64(std::string_view text) {
  MimeContent content;
  std::size_t length = 0;
  int quad = 0;
  int pads = 0;
  unsigned accumulator = 0;
  bool padded_end = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    ++length;
    if (padded_end) continue;
    if (c == '=') {
      if (quad >= 2 && quad + ++pads >= 4) padded_end = true;
      continue;
    }
    const int value = base64_value(c);
    if (value < 0) continue;
    pads = 0;
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    if (quad > 0) content.bytes += static_cast<char>((accumulator >> (6 - 2 * quad)) & 0xFF);
    quad = (quad + 1) % 4;
    if (quad == 0) accumulator = 0;
  }
  if (base64_well_formed_but_padding(text, length)) {
    if (length % 4 != 0) content.defects.push_back(MimeDefect::invalid_base64_padding);
  } else if (padded_end || quad == 0) {
    content.defects.push_back(MimeDefect::invalid_base64_characters);
  } else if (quad >= 2) {
    content.defects = {MimeDefect::invalid_base64_characters, MimeDefect::invalid_base64_padding};
  } else {
    content.defects.push_back(MimeDefect::invalid_base64_length);
  }
  return content;
}

std::optional<std::string> boundary_of(std::string_view content_type) {
  auto boundary = find_param(content_type, "boundary");
  if (!boundary) return std::nullopt;
  const auto end = boundary->find_last_not_of(kBlanks);
  boundary->resize(end == std::string::npos ? 0 : end + 1);
  return boundary;
}

}  // namespace

std::string decode_quoted_printable(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char next = text[i + 1];
    if (next == '\r' || next == '\n') {
      i += (next == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
    } else if (next == '=') {
      out += '=';
      ++i;
    } else if (i + 2 < text.size() && hex(next) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(next) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += '=';
    }
  }
  return out;
}

MimePart::MimePart(std::string_view block) {
  HeaderBlock split = split_header_block(block);
  defects_ = std::move(split.defects);
  headers_ = parse_header_lines(split.lines, defects_);
  body_ = split.body;
  const auto type_header = header("Content-Type");
  if (!type_header || !is_multipart_type(media_type_of(*type_header))) return;
  const auto boundary = boundary_of(*type_header);
  if (!boundary) {
    defects_.push_back(MimeDefect::no_boundary);
    return;
  }
  const std::string encoding =
      ascii_lower(strip(header("Content-Transfer-Encoding").value_or("8bit")));
  if (encoding != "7bit" && encoding != "8bit" && encoding != "binary") {
    defects_.push_back(MimeDefect::invalid_multipart_transfer_encoding);
  }
  Structure structure = split_parts(body_, *boundary);
  multipart_ = structure.multipart;
  defects_.insert(defects_.end(), structure.defects.begin(), structure.defects.end());
}

std::optional<std::string_view> MimePart::header(std::string_view name) const {
  for (const auto& field : headers_) {
    if (iequals(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

std::string MimePart::content_type() const {
  const auto value = header("Content-Type");
  return value ? valid_utf8(media_type_of(*value)) : "text/plain";
}

std::optional<std::string> MimePart::disposition_type() const {
  const auto value = header("Content-Disposition");
  if (!value) return std::nullopt;
  return ascii_lower(strip(value->substr(0, value->find(';'))));
}

std::optional<std::string> MimePart::param(std::string_view header_name,
                                           std::string_view name) const {
  const auto value = header(header_name);
  if (!value) return std::nullopt;
  return find_param(*value, name);
}

std::optional<std::string> MimePart::filename() const {
  auto name = param("Content-Disposition", "filename");
  if (!name) name = param("Content-Type", "name");
  if (!name) return std::nullopt;
  return valid_utf8(*name);
}

std::optional<MimeContent> MimePart::content() const {
  if (multipart_) return std::nullopt;
  const std::string encoding = ascii_lower(strip(header("Content-Transfer-Encoding").value_or("")));
  if (encoding == "base64") return decode_base64(body_);
  if (encoding == "quoted-printable") return MimeContent{decode_quoted_printable(body_), {}};
  return MimeContent{std::string(body_), {}};
}

MimeMessage parse_mime_multipart(std::string_view content_type, std::string_view body) {
  MimeMessage message;
  const std::string value = unfolded(std::string(content_type));
  message.media_type = media_type_of(value);
  if (!is_multipart_type(message.media_type)) return message;
  const auto boundary = boundary_of(value);
  if (!boundary) {
    message.defects.push_back(MimeDefect::no_boundary);
    return message;
  }
  Structure structure = split_parts(body, *boundary);
  message.is_multipart = structure.multipart;
  message.defects = std::move(structure.defects);
  for (const auto block : structure.blocks) message.parts.emplace_back(block);
  return message;
}

OptionsHeader parse_options_header(std::optional<std::string_view> value) {
  OptionsHeader header;
  if (!value) return header;
  const std::string text = unfolded(std::string(*value));
  header.value = ascii_lower(strip(std::string_view(text).substr(0, text.find(';'))));
  const auto semicolon = text.find(';');
  if (semicolon == std::string::npos) return header;
  // A leading ";" keeps the parameter list from taking its first entry for the value.
  const Params params = parse_params(std::string_view(text).substr(semicolon));
  for (std::size_t i = 1; i < params.plain.size(); ++i) {
    header.params.emplace(ascii_lower(params.plain[i].name), params.plain[i].value);
  }
  for (const auto& param : params.extended) header.params[ascii_lower(param.name)] = param.value;
  return header;
}

// Streaming parser.

namespace {

// A byte that may stand in a header name.
bool is_name_byte(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte >= 0x21 && byte <= 0x7E && c != ':';
}

// The end of the line break at `pos` (a CR or LF); absent while a CR may still be followed by
// its LF.
std::optional<std::size_t> line_break_end(std::string_view text, std::size_t pos, bool at_end) {
  if (text[pos] == '\n') return pos + 1;
  if (pos + 1 < text.size()) return pos + (text[pos + 1] == '\n' ? 2 : 1);
  if (at_end) return pos + 1;
  return std::nullopt;
}

// The first `needle` in `text` from `from`. Sixteen places are tested at once for the needle's
// first and last bytes, and only those that have both are compared in full: part data rarely
// has both at the right distance, so a long part costs two loads and compares per 16 bytes.
std::size_t find_bytes(std::string_view text, std::size_t from, std::string_view needle) {
  if (from >= text.size()) return std::string_view::npos;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + from;
#ifdef __SSE2__
  const std::size_t n = needle.size();
  if (n >= 2 && static_cast<std::size_t>(end - at) >= n + 15) {
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    // The sixteen places from `at` all leave room for the needle.
    for (const char* const stop = end - n - 15; at <= stop; at += 16) {
      const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1));
      auto both = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
      for (; both != 0; both &= both - 1) {
        const char* const place = at + __builtin_ctz(both);
        if (std::memcmp(place + 1, needle.data() + 1, n - 2) == 0) {
          return static_cast<std::size_t>(place - begin);
        }
      }
    }
  }
#endif
  if (at >= end) return std::string_view::npos;
  const void* found =
      ::memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size());
  if (!found) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - begin);
}

}  // namespace

MultipartStreamParser::MultipartStreamParser(std::string_view boundary,
                                             MultipartCallbacks callbacks, bool lenient_headers)
    : dash_boundary_("--" + std::string(boundary)),
      callbacks_(std::move(callbacks)),
      lenient_headers_(lenient_headers) {}

// Without bytes held back the input is parsed where it lies, and only what it leaves over is
// copied.
void MultipartStreamParser::write(std::string_view data) {
  if (done_) throw MultipartParseError("The multipart parser is no longer usable.");
  if (buffer_.empty()) {
    buffer_.assign(data.substr(run(data, false)));
  } else {
    buffer_.append(data);
    buffer_.erase(0, run(buffer_, false));
  }
}

void MultipartStreamParser::finalize() {
  if (done_) throw MultipartParseError("The multipart parser is no longer usable.");
  run(buffer_, true);
  done_ = true;
  std::string().swap(buffer_);
}

std::size_t MultipartStreamParser::run(std::string_view input, bool at_end) {
  std::size_t pos = 0;
  try {
    while (step(input, pos, at_end)) {
    }
  } catch (...) {
    done_ = true;
    throw;
  }
  return pos;
}

// One step of the state machine; false when it needs more input.
bool MultipartStreamParser::step(std::string_view buffer, std::size_t& pos, bool at_end) {
  switch (state_) {
    case State::preamble:
    case State::body:
      return take_data(buffer, pos, at_end);
    case State::part_start: {
      if (pos == buffer.size()) return false;
      const DelimiterLine line = delimiter_line(buffer, pos, dash_boundary_, at_end);
      if (line.match == Match::need_more) return false;
      if (line.match == Match::yes) {
        pos = line.end;
        if (line.closing) {
          callbacks_.on_end();
          state_ = State::epilogue;
        }
        return true;
      }
      callbacks_.on_part_begin();
      header_open_ = false;
      state_ = State::header_line;
      return true;
    }
    case State::header_line:
      return take_header_line(buffer, pos, at_end);
    case State::header_name: {
      std::size_t end = pos;
      while (end < buffer.size() && is_name_byte(buffer[end])) ++end;
      if (end > pos) callbacks_.on_header_field(buffer, pos, end);
      pos = end;
      if (end == buffer.size()) return false;
      if (buffer[end] != ':') throw MultipartParseError("A multipart header line has no colon.");
      ++pos;
      header_open_ = true;
      state_ = State::header_value_lead;
      return true;
    }
    case State::header_value_lead:
      while (pos < buffer.size() && (buffer[pos] == ' ' || buffer[pos] == '\t')) ++pos;
      if (pos == buffer.size()) return false;
      state_ = State::header_value;
      return true;
    case State::header_value: {
      const std::size_t found = buffer.find_first_of("\r\n", pos);
      const std::size_t end = found == std::string_view::npos ? buffer.size() : found;
      if (end > pos) callbacks_.on_header_value(buffer, pos, end);
      pos = end;
      if (found == std::string_view::npos) return false;
      state_ = State::header_line_break;
      return true;
    }
    case State::header_line_break: {
      const auto end = line_break_end(buffer, pos, at_end);
      if (!end) return false;
      pos = *end;
      state_ = State::header_line;
      return true;
    }
    case State::header_skipped_line: {
      const std::size_t found = buffer.find_first_of("\r\n", pos);
      pos = found == std::string_view::npos ? buffer.size() : found;
      if (found == std::string_view::npos) return false;
      state_ = State::header_line_break;
      return true;
    }
    case State::epilogue:
      pos = buffer.size();
      return false;
  }
  return false;
}

// At the start of a line of the header block: a delimiter, the empty line that ends the block,
// a continuation of the open header or a new header.
bool MultipartStreamParser::take_header_line(std::string_view buffer, std::size_t& pos,
                                             bool at_end) {
  if (pos == buffer.size()) return false;
  const char c = buffer[pos];
  if (c == '-') {
    const DelimiterLine line = delimiter_line(buffer, pos, dash_boundary_, at_end);
    if (line.match == Match::need_more) return false;
    if (line.match == Match::yes) {
      close_header();
      callbacks_.on_headers_finished();
      pos = line.end;
      delimiter_seen(line.closing);
      return true;
    }
  }
  if (c == '\r' || c == '\n') {
    const auto end = line_break_end(buffer, pos, at_end);
    if (!end) return false;
    pos = *end;
    close_header();
    callbacks_.on_headers_finished();
    state_ = State::body;
    data_fresh_ = true;
    return true;
  }
  if (lenient_headers_) return take_lenient_header_line(buffer, pos, at_end);
  if (c == ' ' || c == '\t') {
    if (!header_open_) throw MultipartParseError("A multipart header block starts folded.");
    state_ = State::header_value;
    return true;
  }
  close_header();
  if (!is_name_byte(c)) throw MultipartParseError("A multipart header line has no name.");
  state_ = State::header_name;
  return true;
}

// A line of the header block that is neither a delimiter nor empty, judged as the buffered reader
// judges it once enough of it has arrived.
bool MultipartStreamParser::take_lenient_header_line(std::string_view buffer, std::size_t& pos,
                                                     bool at_end) {
  const char c = buffer[pos];
  if (c == ' ' || c == '\t') {
    state_ = header_open_ ? State::header_value : State::header_skipped_line;
    return true;
  }
  constexpr std::string_view envelope = "From ";
  const std::string_view rest = buffer.substr(pos);
  if (!at_end && rest.size() < envelope.size() && envelope.starts_with(rest)) return false;
  if (rest.starts_with(envelope)) {
    close_header();
    state_ = State::header_skipped_line;
    return true;
  }
  std::size_t end = pos;
  while (end < buffer.size() && is_name_byte(buffer[end])) ++end;
  if (end == buffer.size() && !at_end) return false;
  close_header();
  if (end < buffer.size() && buffer[end] == ':') {
    state_ = end == pos ? State::header_skipped_line : State::header_name;
    return true;
  }
  // No header line: the block ends and this line begins the part's data.
  callbacks_.on_headers_finished();
  state_ = State::body;
  data_fresh_ = true;
  return true;
}

// Preamble or part data up to the next delimiter line. Bytes that may still begin a delimiter
// are held back.
bool MultipartStreamParser::take_data(std::string_view buffer, std::size_t& pos, bool at_end) {
  const bool body = state_ == State::body;
  auto hand_on = [&](std::size_t end) {
    if (end <= pos) return;
    if (body) callbacks_.on_part_data(buffer, pos, end);
    data_fresh_ = false;
    pos = end;
  };
  for (std::size_t from = pos;;) {
    const std::size_t found = find_bytes(buffer, from, dash_boundary_);
    if (found == std::string_view::npos) break;
    from = found + 1;
    const bool line_start =
        found == pos ? data_fresh_ : buffer[found - 1] == '\n' || buffer[found - 1] == '\r';
    if (!line_start) continue;
    const DelimiterLine line = delimiter_line(buffer, found, dash_boundary_, at_end);
    if (line.match == Match::no) continue;
    std::size_t break_start = found;
    if (found > pos) {
      break_start = found - 1;
      if (buffer[found - 1] == '\n' && found - 1 > pos && buffer[found - 2] == '\r') {
        break_start = found - 2;
      }
    }
    hand_on(break_start);
    if (line.match == Match::need_more) return false;
    pos = line.end;
    delimiter_seen(line.closing);
    return true;
  }
  if (at_end) {  // the body ended inside this data
    // As in the buffered reader, a final line break goes with the missing closing delimiter.
    hand_on(pos + without_final_line_break(buffer.substr(pos)).size());
    return false;
  }
  hand_on(held_back_from(buffer, pos));
  return false;
}

// Where the bytes that may still begin a delimiter start: a line break followed by a beginning
// of "--" + boundary up to the end, or such a beginning at a fresh line start. No whole match
// is left past `pos` (take_data has looked at them all), so only the last bytes can qualify.
std::size_t MultipartStreamParser::held_back_from(std::string_view buffer, std::size_t pos) const {
  const std::string_view dash = dash_boundary_;
  if (data_fresh_ && buffer.size() - pos < dash.size() && dash.starts_with(buffer.substr(pos))) {
    return pos;
  }
  const std::size_t window = dash.size() + 2;
  for (std::size_t q = std::max(pos, buffer.size() > window ? buffer.size() - window : 0);
       q < buffer.size(); ++q) {
    if (buffer[q] != '\r' && buffer[q] != '\n') continue;
    std::size_t rest = q + 1;
    if (buffer[q] == '\r' && rest < buffer.size() && buffer[rest] == '\n') ++rest;
    if (dash.starts_with(buffer.substr(rest))) return q;
  }
  return buffer.size();
}

void MultipartStreamParser::delimiter_seen(bool closing) {
  if (state_ == State::preamble) {
    if (closing) throw MultipartParseError("A multipart body closes before its first part.");
  } else {
    callbacks_.on_part_end();
  }
  if (closing) {
    callbacks_.on_end();
    state_ = State::epilogue;
  } else {
    state_ = State::part_start;
  }
}

void MultipartStreamParser::close_header() {
  if (!header_open_) return;
  header_open_ = false;
  callbacks_.on_header_end();
}

}  // namespace ondara::sidecar::support
