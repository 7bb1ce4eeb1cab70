/*
 * Checks two readers of multipart bodies: a buffered one that returns parts and records defects,
 * and a streaming one that reports callbacks and throws on broken framing. The buffered tests feed
 * small bodies and compare raw bodies, headers, decoded bytes and defects. The streaming tests
 * collect callbacks in an EventLog, whose per-part data can be held against the buffered result.
 * Framing tests also replay their bodies split at every offset, so that the outcome cannot depend
 * on how the input arrives. The base64 stream tests share the same feeding helper.
 */
#include "ondara_sidecar/support/mime_multipart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The boundary must stay the same as the one given to the streaming parsers below, since both
// readers are run over the same bodies.
constexpr std::string_view kFormData = "multipart/form-data; boundary=XyZ";

// Test cases print as their names.
template <class Case>
requires requires(const Case& c) { c.name; }
// The constraint limits this to types with a name member. GoogleTest finds the function by
// argument-dependent lookup because the case structs live in the same namespace.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A part without data still adds an empty string, so the length of the result is the number of
// parts.
std::vector<std::string> raw_bodies(const MimeMessage& message) {
  std::vector<std::string> bodies;
  for (const auto& part : message.parts) bodies.emplace_back(part.raw_body());
  return bodies;
}

// Expects text whose only line breaks are single line feeds: with "\r\n" as the break, "a\n"
// becomes "a\r\n", but an existing "\r\n" would become "\r\r\n".
std::string replace_line_breaks(std::string text, std::string_view line_break) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += line_break;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- structure ----

struct LineBreakCase {
  std::string name;
  std::string line_break;
};

class LineBreakTest : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreakTest, SplitsPartsAndGivesTheBreakBeforeADelimiterToTheDelimiter) {
  // The first "--XyZ" ends a preamble line and so opens nothing; the one on the next line does.
  // The second delimiter carries a blank and a tab, which are allowed as padding, and the epilogue
  // adds no part and no defect.
  const std::string body = replace_line_breaks(
      "preamble --XyZ\n--XyZ\nA: 1\n\nfirst\n\n--XyZ \t\nB: 2\n\nsecond\n--XyZ--\nepilogue\n",
      GetParam().line_break);
  const auto message = parse_mime_multipart(kFormData, body);
  ASSERT_TRUE(message.is_multipart);
  EXPECT_THAT(message.defects, IsEmpty());
  // Two breaks stand before the second delimiter. The later one belongs to the delimiter and the
  // earlier one stays data, so the CRLF case expects "first\r\n".
  EXPECT_THAT(raw_bodies(message), ElementsAre("first" + GetParam().line_break, "second"));
  EXPECT_EQ(message.parts[0].header("a"), "1");
  EXPECT_EQ(message.parts[1].header("B"), "2");
}

INSTANTIATE_TEST_SUITE_P(Breaks, LineBreakTest,
                         ::testing::Values(LineBreakCase{"CrLf", "\r\n"}, LineBreakCase{"Lf", "\n"},
                                           LineBreakCase{"Cr", "\r"}),
                         [](const auto& info) { return info.param.name; });

// After the boundary a line may hold only padding, or "--" and padding. "--XyZz", "--XyZ-" and
// "--XyZ--x" all break that rule and stay in the first body, as does a delimiter in the middle of
// a line. The last line shows that a closing delimiter needs no line break after it.
TEST(MimeStructureTest, OnlyWholeDelimiterLinesAtALineStartSeparateParts) {
  const std::string body =
      "--XyZ\r\n\r\nkeep --XyZ\r\n--XyZz\r\n--XyZ-\r\n--XyZ--x\r\n--XyZ\r\n\r\nnext\r\n--XyZ--";
  const auto message = parse_mime_multipart(kFormData, body);
  ASSERT_TRUE(message.is_multipart);
  EXPECT_THAT(raw_bodies(message),
              ElementsAre("keep --XyZ\r\n--XyZz\r\n--XyZ-\r\n--XyZ--x", "next"));
}

// The first two delimiters merge into one opening. The last two do the same, which uses up the
// closing one: an empty part is left open at the end of the input and the missing close is
// recorded.
TEST(MimeStructureTest, DelimitersThatFollowOneAnotherEncloseNoPart) {
  const auto message =
      parse_mime_multipart(kFormData, "--XyZ\r\n--XyZ\r\n\r\nonly\r\n--XyZ\r\n--XyZ--\r\n");
  ASSERT_TRUE(message.is_multipart);
  // The closing delimiter right after a delimiter is taken as a repeated one.
  EXPECT_THAT(raw_bodies(message), ElementsAre("only", ""));
  EXPECT_THAT(message.defects, ElementsAre(MimeDefect::close_boundary_not_found));
}

TEST(MimeStructureTest, MissingClosingDelimiterLetsTheLastPartRunToTheEnd) {
  const auto message = parse_mime_multipart(kFormData, "--XyZ\r\nA: 1\r\n\r\ntail\r\n");
  ASSERT_TRUE(message.is_multipart);
  // The final line break is dropped although no delimiter follows to claim it, so the body is
  // "tail" and not "tail\r\n".
  EXPECT_THAT(raw_bodies(message), ElementsAre("tail"));
  EXPECT_THAT(message.defects, ElementsAre(MimeDefect::close_boundary_not_found));
}

struct NotMultipartCase {
  std::string name;
  std::string content_type;
  std::string body;
  // Compared as a whole vector, so both the number and the order of the defects count.
  std::vector<MimeDefect> defects;
};

class NotMultipartTest : public ::testing::TestWithParam<NotMultipartCase> {};

TEST_P(NotMultipartTest, IsNotMultipart) {
  const auto message = parse_mime_multipart(GetParam().content_type, GetParam().body);
  EXPECT_FALSE(message.is_multipart);
  EXPECT_THAT(message.parts, IsEmpty());
  EXPECT_EQ(message.defects, GetParam().defects);
}

// A multipart type that cannot be split is a defect, while another media type or an empty one is
// simply not multipart and records nothing, even when the body looks like parts. A closing
// delimiter alone does not count as a start, so that case reports the same defect as an empty
// body.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotMultipartTest,
    ::testing::Values(
        NotMultipartCase{"NoBoundary",
                         "multipart/form-data",
                         "--XyZ\r\n\r\nx\r\n--XyZ--",
                         {MimeDefect::no_boundary}},
        NotMultipartCase{"BoundaryNeverOccurs",
                         std::string(kFormData),
                         "--Other\r\n\r\nx",
                         {MimeDefect::start_boundary_not_found}},
        NotMultipartCase{"OnlyTheClosingDelimiter",
                         std::string(kFormData),
                         "--XyZ--\r\n",
                         {MimeDefect::start_boundary_not_found}},
        NotMultipartCase{
            "EmptyBody", std::string(kFormData), "", {MimeDefect::start_boundary_not_found}},
        NotMultipartCase{"JsonMediaType", "application/json; boundary=XyZ", "--XyZ\r\n\r\nx", {}},
        NotMultipartCase{"EmptyContentType", "", "--XyZ\r\n\r\nx", {}}),
    [](const auto& info) { return info.param.name; });

// The quotes protect the semicolon and the inner blank, and the two blanks at the end are cut, so
// the delimiter line to look for is "--a b;c". The media type comes back in lower case, and the
// parameter name matches in any case.
TEST(MimeStructureTest, BoundaryMayBeQuotedAndLosesTrailingBlanks) {
  const auto message = parse_mime_multipart("Multipart/Mixed; charset=x; BOUNDARY=\"a b;c  \"",
                                            "--a b;c\r\n\r\nv\r\n--a b;c--");
  EXPECT_EQ(message.media_type, "multipart/mixed");
  ASSERT_TRUE(message.is_multipart);
  EXPECT_THAT(raw_bodies(message), ElementsAre("v"));
}

// ---- header blocks ----

TEST(MimeHeaderTest, FoldedHeadersAreUnfoldedAndTheFirstOfANameWins) {
  // Unfolding removes the line break but keeps the tab that starts the continued line, which is
  // why header() returns it inside the value. param() takes the quotes off; header() leaves them
  // on.
  const MimePart part(
      "Content-Disposition: form-data;\r\n\tname=\"model\"\r\nX-Two: a\r\nx-two: b\r\n\r\nq");
  EXPECT_THAT(part.defects(), IsEmpty());
  EXPECT_EQ(part.header("content-disposition"), "form-data;\tname=\"model\"");
  EXPECT_EQ(part.param("Content-Disposition", "NAME"), "model");
  EXPECT_EQ(part.header("X-TWO"), "a");
  EXPECT_EQ(part.header("Content-Type"), std::nullopt);
  EXPECT_EQ(part.raw_body(), "q");
}

struct HeaderDefectCase {
  std::string name;
  std::string block;
  std::vector<MimeDefect> defects;
  // The expected raw body. When the separator is missing, it begins with the very line that ended
  // the headers.
  std::string body;
};

class HeaderDefectTest : public ::testing::TestWithParam<HeaderDefectCase> {};

TEST_P(HeaderDefectTest, RecordsTheDefectAndKeepsReading) {
  // The part refers to the text it is given, which here belongs to the test parameter and outlives
  // it.
  const MimePart part(GetParam().block);
  EXPECT_EQ(part.defects(), GetParam().defects);
  EXPECT_EQ(part.raw_body(), GetParam().body);
}

// There are two ways to go on after a bad line. A line that cannot be a header ends the block and
// starts the body, as with "not a header" or the blank before the colon in "Name : v". A leading
// continuation or an empty name is recorded and passed over, so the body is still "x". An envelope
// line is accepted without a defect only as the first line. A block that ends after its headers
// has an empty body and no defect.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderDefectTest,
    ::testing::Values(
        HeaderDefectCase{"BodyWithoutHeaders", "\r\nvalue", {}, "value"},
        HeaderDefectCase{"HeadersOnly", "A: 1", {}, ""},
        HeaderDefectCase{"NoEmptyLine",
                         "A: 1\r\nnot a header\r\nrest",
                         {MimeDefect::missing_header_body_separator},
                         "not a header\r\nrest"},
        HeaderDefectCase{"SpaceBeforeColon",
                         "Name : v\r\n\r\nx",
                         {MimeDefect::missing_header_body_separator},
                         "Name : v\r\n\r\nx"},
        HeaderDefectCase{"LeadingContinuation",
                         " folded\r\nA: 1\r\n\r\nx",
                         {MimeDefect::first_header_line_is_continuation},
                         "x"},
        HeaderDefectCase{
            "EmptyName", ": v\r\nA: 1\r\n\r\nx", {MimeDefect::missing_header_name}, "x"},
        HeaderDefectCase{"EnvelopeLineFirst", "From someone\r\nA: 1\r\n\r\nx", {}, "x"},
        HeaderDefectCase{"EnvelopeLineLater",
                         "A: 1\r\nFrom someone\r\nB: 2\r\n\r\nx",
                         {MimeDefect::misplaced_envelope_header},
                         "x"}),
    [](const auto& info) { return info.param.name; });

// ---- parameters, media types and file names ----

struct ParamCase {
  std::string name;
  std::string disposition;
  // An absent parameter is nullopt and differs from one that is present but empty: "name=\"\""
  // must give an empty string.
  std::optional<std::string> param_name;
  std::optional<std::string> filename;
};

class ParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamTest, ReadsNameAndFilename) {
  const std::string block =
      "Content-Disposition: " + GetParam().disposition + "\r\n\r\n";  // the part refers to it
  const MimePart part(block);
  EXPECT_EQ(part.param("Content-Disposition", "name"), GetParam().param_name);
  EXPECT_EQ(part.filename(), GetParam().filename);
}

// The extended cases follow RFC 2231. Continuations are joined by their number and not by their
// position: segment 0 gives "a", segment 1 gives " b.wav" and segment 2 gives "!", hence "a
// b.wav!". The charset decides how %E9 reads: Latin-1, also used for an unknown charset, gives the
// two UTF-8 bytes C3 A9, while no charset means ASCII and gives the replacement character EF BF
// BD. An extended filename beats a plain one, and an invalid raw byte is replaced as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamTest,
    ::testing::Values(
        ParamCase{"Plain", "form-data; name=file; filename=a.wav", "file", "a.wav"},
        ParamCase{"Quoted", "form-data; name=\"file\"; filename=\"a b.wav\"", "file", "a b.wav"},
        ParamCase{"QuotedSemicolonAndEscapes", R"(form-data; filename="x;\"y\".wav"; name=f)", "f",
                  "x;\"y\".wav"},
        ParamCase{"NamesIgnoreCaseAndBlanks", "form-data ;  NAME = \"file\" ; FileName=a.wav",
                  "file", "a.wav"},
        ParamCase{"Rfc2231Utf8", "form-data; name=file; filename*=UTF-8''%C3%A9t%C3%A9.wav", "file",
                  "\xC3\xA9t\xC3\xA9.wav"},
        ParamCase{"Rfc2231Latin1", "form-data; filename*=iso-8859-1'en'caf%E9.wav", std::nullopt,
                  "caf\xC3\xA9.wav"},
        ParamCase{"Rfc2231Continuations",
                  "form-data; filename*1*=%20b.wav; filename*0*=UTF-8''a; filename*2=\"!\"",
                  std::nullopt, "a b.wav!"},
        ParamCase{"Rfc2231WithoutCharsetIsAscii", "form-data; filename*=caf%E9", std::nullopt,
                  "caf\xEF\xBF\xBD"},
        ParamCase{"UnknownCharsetReadsLatin1", "form-data; filename*=x-none''%E9", std::nullopt,
                  "\xC3\xA9"},
        ParamCase{"ExtendedFormWins", "form-data; filename=\"plain.wav\"; filename*=UTF-8''ext.wav",
                  std::nullopt, "ext.wav"},
        ParamCase{"RawUtf8Kept", "form-data; filename=\"\xC3\xA9.wav\"", std::nullopt,
                  "\xC3\xA9.wav"},
        ParamCase{"InvalidUtf8Replaced", "form-data; filename=\"\xFF.wav\"", std::nullopt,
                  "\xEF\xBF\xBD.wav"},
        ParamCase{"EmptyValues", "form-data; name=\"\"; filename=", "", ""},
        ParamCase{"NoParameters", "form-data", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The disposition has a name but no filename, and that name, "file", must not be used in its
// place. The name parameter of the content type is taken instead.
TEST(MimeParamTest, FilenameFallsBackToTheContentTypeName) {
  const MimePart part(
      "Content-Disposition: form-data; name=file\r\nContent-Type: audio/wav; name=\"b.wav\"\r\n"
      "\r\n");
  EXPECT_EQ(part.filename(), "b.wav");
  EXPECT_EQ(part.disposition_type(), "form-data");
}

struct ContentTypeCase {
  std::string name;
  std::string header_line;  // empty: no Content-Type
  std::string content_type;
};

class ContentTypeTest : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(ContentTypeTest, LowerCaseTypeOrTextPlain) {
  // With an empty header_line the block starts with its empty line, so the part has no headers at
  // all.
  const std::string block = GetParam().header_line + "\r\n\r\nbody";  // the part refers to it
  const MimePart part(block);
  EXPECT_EQ(part.content_type(), GetParam().content_type);
}

// A value counts only with exactly one slash: "audio" and "a/b/c" both fall back to text/plain,
// just like a missing or empty header. Blanks and parameters around the type are cut off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypeTest,
    ::testing::Values(ContentTypeCase{"Missing", "", "text/plain"},
                      ContentTypeCase{"MixedCase", "Content-Type: Audio/WAV", "audio/wav"},
                      ContentTypeCase{"Parameters", "Content-Type:  audio/x-wav ; rate=1",
                                      "audio/x-wav"},
                      ContentTypeCase{"NoSubtype", "Content-Type: audio", "text/plain"},
                      ContentTypeCase{"TwoSubtypes", "Content-Type: a/b/c", "text/plain"},
                      ContentTypeCase{"Empty", "Content-Type:", "text/plain"}),
    [](const auto& info) { return info.param.name; });

// ---- transfer encodings ----

struct DecodeCase {
  std::string name;
  // Matched in any case. A name that is not known leaves the body as it is and records no defect.
  std::string encoding;
  std::string body;
  // Can contain NUL bytes, so such a case must build its string with an explicit length; otherwise
  // it would end at the first NUL.
  std::string bytes;
  std::vector<MimeDefect> defects;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesAndRecordsProblems) {
  const std::string block =
      "Content-Transfer-Encoding: " + GetParam().encoding + "\r\n\r\n" + GetParam().body;
  const MimePart part(block);  // the part refers to the block
  const auto content = part.content();
  // The checks below dereference the content, so the test has to stop here if there is none.
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->bytes, GetParam().bytes);
  // Decoding problems are delivered with the content, not looked up in the part's own defects.
  EXPECT_EQ(content->defects, GetParam().defects);
}

// Base64 decoding goes on past errors: "QU*JD" loses the star and gives "ABC", and "QU!I" is left
// as "QUI", which gives "AB" and also lacks padding. In "QUJDR" the lone last character holds six
// bits, too few for a byte, so only "ABC" comes out. Nothing after padding is decoded. In
// quoted-printable, "==" yields one "=" and the "3D" after it stays text, "=zz" is kept, and a
// single "=" at the very end is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"Base64", "base64", "QUJD\r\nREVG", "ABCDEF", {}},
        DecodeCase{"Base64Padded", "BASE64", "QUI=", "AB", {}},
        DecodeCase{"Base64Empty", "base64", "", "", {}},
        DecodeCase{
            "Base64MissingPadding", "base64", "QUI", "AB", {MimeDefect::invalid_base64_padding}},
        DecodeCase{"Base64BadCharacter",
                   "base64",
                   "QU*JD",
                   "ABC",
                   {MimeDefect::invalid_base64_characters}},
        DecodeCase{"Base64DataAfterPadding",
                   "base64",
                   "QQ==QUJD",
                   "A",
                   {MimeDefect::invalid_base64_characters}},
        DecodeCase{"Base64BadCharacterAndPadding",
                   "base64",
                   "QU!I",
                   "AB",
                   {MimeDefect::invalid_base64_characters, MimeDefect::invalid_base64_padding}},
        DecodeCase{
            "Base64LoneCharacter", "base64", "QUJDR", "ABC", {MimeDefect::invalid_base64_length}},
        DecodeCase{"QuotedPrintable",
                   "Quoted-Printable",
                   "caf=C3=a9 =\r\nok=\nyes",
                   "caf\xC3\xA9 okyes",
                   {}},
        DecodeCase{"QuotedPrintableOddEscapes", "quoted-printable", "a==3Db=zz=", "a=3Db=zz", {}},
        DecodeCase{"UnknownEncodingKeepsBytes", "x-custom", "QUJD", "QUJD", {}},
        DecodeCase{"EightBitKeepsBytes",
                   "8bit",
                   std::string("\0\xFF\r\n", 4),
                   std::string("\0\xFF\r\n", 4),
                   {}}),
    [](const auto& info) { return info.param.name; });

TEST(MimeDecodeTest, BinaryBodyWithoutEncodingComesBackExactly) {
  std::string payload;
  for (int i = 0; i < 256; ++i) payload += static_cast<char>(i);
  // After all 256 byte values comes a line that only resembles a delimiter, then two line breaks.
  // Both must survive, since only the break added after the payload belongs to the closing
  // delimiter.
  payload += "\r\n--XyZx\r\n\r\n";
  const std::string body = "--XyZ\r\nContent-Type: audio/wav\r\n\r\n" + payload + "\r\n--XyZ--";
  const auto message = parse_mime_multipart(kFormData, body);
  ASSERT_EQ(message.parts.size(), 1u);
  EXPECT_EQ(message.parts[0].content()->bytes, payload);
}

// ---- nested multipart parts ----

TEST(MimeNestedTest, MultipartPartHasNoContent) {
  // A well-formed nested multipart is not a defect. Its content is nullopt and not empty bytes,
  // which tells it apart from an ordinary part without data.
  const MimePart part(
      "Content-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n\r\ninner\r\n--in--\r\n");
  EXPECT_TRUE(part.is_multipart());
  EXPECT_THAT(part.defects(), IsEmpty());
  EXPECT_EQ(part.content(), std::nullopt);
}

struct NestedCase {
  std::string name;
  std::string headers;
  std::string body;
  bool multipart;
  std::vector<MimeDefect> defects;
};

class NestedDefectTest : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedDefectTest, RecordsStructureDefectsOnThePart) {
  const std::string block =
      GetParam().headers + "\r\n\r\n" + GetParam().body;  // the part refers to it
  const MimePart part(block);
  EXPECT_EQ(part.is_multipart(), GetParam().multipart);
  EXPECT_EQ(part.defects(), GetParam().defects);
  // A part has either nested structure or content, never both and never neither.
  EXPECT_EQ(part.content().has_value(), !GetParam().multipart);
}

// Without a boundary or an opening delimiter the part falls back to an ordinary one whose content
// can be read. Once an opening delimiter is found it stays multipart, even if the close is missing
// or a base64 encoding is declared, and the problem is only recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestedDefectTest,
    ::testing::Values(
        NestedCase{"NoBoundary",
                   "Content-Type: multipart/mixed",
                   "--in\r\n\r\nx",
                   false,
                   {MimeDefect::no_boundary}},
        NestedCase{"NoOpeningDelimiter",
                   "Content-Type: multipart/mixed; boundary=in",
                   "plain",
                   false,
                   {MimeDefect::start_boundary_not_found}},
        NestedCase{"NoClosingDelimiter",
                   "Content-Type: multipart/mixed; boundary=in",
                   "--in\r\n\r\nx",
                   true,
                   {MimeDefect::close_boundary_not_found}},
        NestedCase{
            "EncodedMultipart",
            "Content-Type: multipart/mixed; boundary=in\r\nContent-Transfer-Encoding: base64",
            "--in\r\n\r\nx\r\n--in--",
            true,
            {MimeDefect::invalid_multipart_transfer_encoding}}),
    [](const auto& info) { return info.param.name; });

// The outer boundary takes precedence over an inner multipart that is still open. The missing
// "--in--" is therefore a defect of the first part alone, and the second part is read normally.
TEST(MimeNestedTest, OuterDelimitersEndANestedPart) {
  const std::string body =
      "--XyZ\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n\r\ninner\r\n"
      "--XyZ\r\nA: 1\r\n\r\nnext\r\n--XyZ--";
  const auto message = parse_mime_multipart(kFormData, body);
  ASSERT_EQ(message.parts.size(), 2u);
  EXPECT_TRUE(message.parts[0].is_multipart());
  EXPECT_THAT(message.parts[0].defects(), ElementsAre(MimeDefect::close_boundary_not_found));
  EXPECT_EQ(message.parts[1].content()->bytes, "next");
}

// ---- streaming ----

// The parser's callbacks as a list of events, consecutive slices of one kind joined.
struct EventLog {
  std::vector<std::string> events;

  void event(const char* kind) { events.emplace_back(kind); }
  // The offsets are half open: start is included, end is not. Slices "Con" and "tent" in a row
  // become one "name:Content" entry, so the log does not show how the parser cut its input. Names
  // or data of different headers and parts stay apart because other events come between them.
  void slice(const std::string& kind, std::string_view data, std::size_t start, std::size_t end) {
    const std::string prefix = kind + ":";
    if (!events.empty() && events.back().starts_with(prefix)) {
      events.back().append(data.substr(start, end - start));
    } else {
      events.push_back(prefix + std::string(data.substr(start, end - start)));
    }
  }
  // The lambdas hold a pointer to this log, so it must outlive the parser and must not be moved or
  // copied elsewhere while the parser is in use.
  MultipartCallbacks callbacks() {
    return {
        .on_part_begin = [this] { event("begin"); },
        .on_header_field = [this](std::string_view d, std::size_t s,
                                  std::size_t e) { slice("name", d, s, e); },
        .on_header_value = [this](std::string_view d, std::size_t s,
                                  std::size_t e) { slice("value", d, s, e); },
        .on_header_end = [this] { event("header_end"); },
        .on_headers_finished = [this] { event("headers"); },
        .on_part_data = [this](std::string_view d, std::size_t s,
                               std::size_t e) { slice("data", d, s, e); },
        .on_part_end = [this] { event("part_end"); },
        .on_end = [this] { event("end"); },
    };
  }
  // The data of each part, in order.
  std::vector<std::string> part_data() const {
    std::vector<std::string> parts;
    for (const auto& event : events) {
      // A part is opened by the end of its headers and not by its data, so a part without data
      // still counts as an empty string. The next line relies on this, as back() needs an entry to
      // exist.
      if (event == "headers") parts.emplace_back();
      if (event.starts_with("data:")) parts.back() = event.substr(5);
    }
    return parts;
  }
};

// Feeds `text` to `reader` in the pieces that end at `cuts`, then finalizes it.
template <class Reader>
void feed(Reader& reader, std::string_view text, const std::vector<std::size_t>& cuts) {
  // The cuts are offsets into the whole text, in ascending order and no larger than its size. For
  // "abcdefg" and cuts 2 and 5 the pieces are "ab", "cde" and "fg"; a cut at 0 or at the end
  // writes an empty piece.
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    reader.write(text.substr(from, cut - from));
    from = cut;
  }
  reader.write(text.substr(from));
  reader.finalize();
}

// The events of `body` fed in the given pieces, or the parse failure's text.
std::vector<std::string> stream_events(std::string_view body,
                                       const std::vector<std::size_t>& cuts) {
  // Declared before the parser, whose callbacks write into it, so that it is destroyed after the
  // parser.
  EventLog log;
  MultipartStreamParser parser("XyZ", log.callbacks());
  try {
    feed(parser, body, cuts);
  } catch (const MultipartParseError& error) {
    // The failure is appended after the events that came before it, so it is always the last
    // entry. Exceptions of other types pass through to the test.
    log.events.push_back(std::string("error:") + error.what());
  }
  return log.events;
}

// The same events whole, split in two at every offset, and byte by byte; for a failing body the
// same failure (data held back may have been handed on before it).
void expect_split_invariant(std::string_view body) {
  const auto whole = stream_events(body, {});
  const bool fails = !whole.empty() && whole.back().starts_with("error:");
  const auto same = [&](const std::vector<std::string>& events) {
    // For a failing body only the last entry is compared, since the number of events before the
    // failure may depend on the split.
    return fails ? !events.empty() && events.back() == whole.back() : events == whole;
  };
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    ASSERT_TRUE(same(stream_events(body, {cut}))) << "split at " << cut;
  }
  std::vector<std::size_t> every;
  // Only inner offsets are listed: for a body of three bytes the cuts are 1 and 2, which gives
  // three writes of one byte.
  for (std::size_t cut = 1; cut < body.size(); ++cut) every.push_back(cut);
  EXPECT_TRUE(same(stream_events(body, every))) << "byte by byte";
}

struct FramingCase {
  std::string name;
  std::string body;
};

class StreamFramingTest : public ::testing::TestWithParam<FramingCase> {};

// Both front ends frame a body alike: the streamed data of each part is the buffered reader's
// raw body, however the body is split.
TEST_P(StreamFramingTest, FramesLikeTheBufferedReader) {
  const std::string& body = GetParam().body;
  EventLog log;
  MultipartStreamParser parser("XyZ", log.callbacks());
  parser.write(body);
  parser.finalize();
  const auto message = parse_mime_multipart(kFormData, body);
  // Compares the number of parts as well as their bytes, because both sides list empty parts too.
  EXPECT_EQ(log.part_data(), raw_bodies(message));
  // An unclosed body does not make finalize() throw. It shows only in the missing "end" event,
  // which must go together with a defect in the buffered reader.
  EXPECT_EQ(!log.events.empty() && log.events.back() == "end", message.defects.empty());
  expect_split_invariant(body);
}

// Long part data with lookalikes of the delimiter at every offset of a 16-byte block: ones that
// share only its first and last bytes, ones not at a line start, and a real one after them.
std::string long_data_body() {
  std::string data;
  // Each round adds one more byte of padding, from 0 to 16, so the lookalikes move through the
  // offsets of a block.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    data += std::string(pad, 'd') + "--XaZ" + std::string(pad % 5, 'e') + "x--XyZ\n-XyZ";
  }
  // Dropping the first seven bytes, "--XaZx-", shifts the data of the second part and makes it
  // begin with "-XyZ", a line start that is one dash short of a delimiter.
  return "--XyZ\r\nA: 1\r\n\r\n" + data + "\r\n--XyZ\r\nB: 2\r\n\r\n" + data.substr(7) +
         "\r\n--XyZ--\r\n";
}

// No results are listed because the buffered reader supplies them. In the unclosed cases the
// streaming parser must leave off the final line break as that reader does, and so cannot pass it
// on before it knows what follows. The binary case gives its length of 8 explicitly, as its first
// byte is NUL. A delimiter directly after the header lines still makes one part with empty data.
INSTANTIATE_TEST_SUITE_P(
    Streaming, StreamFramingTest,
    ::testing::Values(
        FramingCase{"CrLf", "--XyZ\r\nA: 1\r\n\r\none\r\n--XyZ\r\nB: 2\r\n\r\ntwo\r\n--XyZ--\r\n"},
        FramingCase{"Lf", "--XyZ\nA: 1\n\none\n--XyZ\nB: 2\n\ntwo\n--XyZ--\n"},
        FramingCase{"Cr", "--XyZ\rA: 1\r\rone\r--XyZ--"},
        FramingCase{"PreambleAndEpilogue",
                    "ignored\r\n--XyZ\r\nA: 1\r\n\r\nbody\r\n--XyZ--\r\nafter --XyZ\r\n"},
        FramingCase{"PaddingAfterDelimiters", "--XyZ \t\r\nA: 1\r\n\r\nbody\r\n--XyZ-- \t\r\n"},
        FramingCase{"LookalikesStayData",
                    "--XyZ\r\nA: 1\r\n\r\nx--XyZ\r\n--XyZx\r\n--XyZ-\r\n--XyZ---\r\n\r\r\n--XyZ--"},
        FramingCase{"DelimitersInARowEncloseNoPart",
                    "--XyZ\r\n--XyZ\r\nA: 1\r\n\r\nbody\r\n--XyZ--"},
        FramingCase{"DelimiterRightAfterTheHeaders", "--XyZ\r\nA: 1\r\n--XyZ--"},
        FramingCase{"EmptyData", "--XyZ\r\nA: 1\r\n\r\n--XyZ--"},
        FramingCase{"ClosingAtTheEndWithoutLineBreak", "--XyZ\r\nA: 1\r\n\r\n\r\n\r\n--XyZ--"},
        FramingCase{"NoClosingDelimiter", "--XyZ\r\nA: 1\r\n\r\ncut off"},
        FramingCase{"NoClosingDelimiterAfterALineBreak", "--XyZ\r\nA: 1\r\n\r\ncut off\r\n"},
        FramingCase{"NoClosingDelimiterAfterTwoLineBreaks", "--XyZ\nA: 1\n\ncut off\n\r"},
        FramingCase{"BinaryData",
                    "--XyZ\r\nA: 1\r\n\r\n" + std::string("\0\r\n-\r-\n\xff", 8) + "\r\n--XyZ--"},
        FramingCase{"LongDataWithLookalikes", long_data_body()}),
    [](const auto& info) { return info.param.name; });

TEST(MultipartStreamTest, ReportsHeadersInSlicesAndJoinsFoldedValues) {
  const std::string body =
      "--XyZ\r\nContent-Disposition:  form-data;\r\n name=\"a\"\r\nX-Empty:\r\n\r\nv\r\n--XyZ--";
  // Blanks before a value are dropped, and folding removes the line break but keeps the blank
  // after it, which gives "form-data; name=\"a\"". An empty value produces no value event at all,
  // only the end of its header.
  EXPECT_THAT(
      stream_events(body, {}),
      ElementsAre("begin", "name:Content-Disposition", "value:form-data; name=\"a\"", "header_end",
                  "name:X-Empty", "header_end", "headers", "data:v", "part_end", "end"));
  expect_split_invariant(body);
}

struct BrokenCase {
  std::string name;
  std::string body;
};

class BrokenFramingTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFramingTest, FailsWithAParseError) {
  const auto events = stream_events(GetParam().body, {});
  ASSERT_FALSE(events.empty());
  // The events are streamed into the message so that a body that is accepted by mistake shows
  // where it ended.
  EXPECT_TRUE(events.back().starts_with("error:")) << events.back();
  expect_split_invariant(GetParam().body);
}

// The streaming parser is stricter than the buffered reader: an empty header name or a folded
// first line is a recorded defect there but ends the parse here. The padding case has 1100 blanks
// after a delimiter and no line end, more than the parser puts up with.
INSTANTIATE_TEST_SUITE_P(
    Streaming, BrokenFramingTest,
    ::testing::Values(BrokenCase{"ClosingBeforeAnyPart", "pre\r\n--XyZ--\r\n"},
                      BrokenCase{"HeaderWithoutColon", "--XyZ\r\nno colon\r\n\r\nx\r\n--XyZ--"},
                      BrokenCase{"HeaderWithoutName", "--XyZ\r\n: v\r\n\r\nx\r\n--XyZ--"},
                      BrokenCase{"FoldedFirstLine", "--XyZ\r\n A: v\r\n\r\nx\r\n--XyZ--"},
                      BrokenCase{"ControlByteInName", "--XyZ\r\n\x01: v\r\n\r\nx\r\n--XyZ--"},
                      BrokenCase{"EndlessPadding",
                                 "--XyZ\r\nA: 1\r\n\r\nx\r\n--XyZ" + std::string(1100, ' ')}),
    [](const auto& info) { return info.param.name; });

TEST(MultipartStreamTest, AFailureInACallbackEndsTheParser) {
  // Has no base class, so the test also shows that a callback's exception reaches the caller
  // unchanged and is not turned into a parse error.
  struct Refused {};
  EventLog log;
  MultipartCallbacks callbacks = log.callbacks();
  int begun = 0;
  // Replaces the log's own handler. The first part goes through and the second one is refused, so
  // the failure happens in the middle of a write.
  callbacks.on_part_begin = [&] {
    if (++begun == 2) throw Refused{};
  };
  MultipartStreamParser parser("XyZ", callbacks);
  EXPECT_THROW(parser.write("--XyZ\r\nA: 1\r\n\r\nx\r\n--XyZ\r\nB: 2\r\n\r\ny\r\n--XyZ--"),
               Refused);
  // The parser cannot be resumed after the exception: any further input is a parse error, whatever
  // it contains.
  EXPECT_THROW(parser.write("more"), MultipartParseError);
}

// ---- base64, quoted-printable, options headers ----

std::string base64_decoded(std::string_view text, const std::vector<std::size_t>& cuts = {}) {
  // Collects the output across all pieces. feed() also finalizes the decoder, so errors that show
  // only at the end of the text are thrown from here too.
  std::string out;
  Base64StreamDecoder decoder([&out](std::string_view bytes) { out.append(bytes); });
  feed(decoder, text, cuts);
  return out;
}

TEST(Base64StreamTest, DecodesGroupsSplitAnywhere) {
  // Left-out padding is accepted here, unlike in a part's content, where it is recorded as a
  // defect. The last entry covers "+" and "/" as well as NUL bytes: "AP8A" gives 00 FF 00 and
  // "/w+/" gives FF 0F BF.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QUJDRA", "ABCD"},  // padding left out
      {"QUJDREU", "ABCDE"},
      {"AP8A/w+/", std::string("\0\xff\0\xff\x0f\xbf", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decoded(c.text), c.bytes) << c.text;
    // Cuts inside a group of four make the decoder carry characters over to the next write:
    // "QUJDRA==" cut at 6 leaves the padding alone in the second piece. The two outer offsets add
    // an empty write.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      EXPECT_EQ(base64_decoded(c.text, {cut}), c.bytes) << c.text << " cut at " << cut;
    }
  }
}

// The stream decoder refuses what the decoding of a part's content tolerates: line breaks, foreign
// characters and data after padding. "QUJDR" fails because its last character cannot make up a
// byte.
TEST(Base64StreamTest, RefusesTextThatIsNotBase64) {
  for (const std::string text :
       {"QU JD", "QU\r\nJD", "QUJ*", "Q===", "=QUJ", "QQ==QQ==", "QQ=A", "QUJDR", "QUJD\x80"}) {
    EXPECT_THROW(base64_decoded(text), Base64DecodeError) << text;
  }
}

TEST(QuotedPrintableTest, DecodesBodyForm) {
  // An underscore stays an underscore, hex digits may be lower case, and "=" before a CRLF or a
  // bare line feed joins the lines. "==e" gives "=e", "=zz" is kept and the final "=" disappears.
  EXPECT_EQ(decode_quoted_printable("caf=C3=a9 a_b=\r\nc=\nd==e=zz="), "caf\xc3\xa9 a_bcd=e=zz");
}

TEST(OptionsHeaderTest, SplitsTheValueFromItsParameters) {
  // The extended filename wins although the plain one comes later, and of the two x parameters the
  // first is kept. The semicolon inside the quotes does not split the name.
  const auto header = parse_options_header(
      " Form-Data ; Name=\"a;b\" ; filename*=UTF-8''caf%C3%A9.wav; filename=\"plain.wav\"; x=1; "
      "x=2");
  EXPECT_EQ(header.value, "form-data");
  EXPECT_EQ(header.params, (std::map<std::string, std::string>{
                               {"name", "a;b"}, {"filename", "caf\xc3\xa9.wav"}, {"x", "1"}}));
  // A missing header is accepted and reads as an empty value.
  EXPECT_EQ(parse_options_header(std::nullopt).value, "");
  EXPECT_TRUE(parse_options_header("multipart/form-data").params.empty());
  EXPECT_EQ(parse_options_header("multipart/form-data; boundary=\"a b\"").params.at("boundary"),
            "a b");
}

}  // namespace
}  // namespace ondara::sidecar::support
