// Uploads streamed into the transcription staging: raw bodies, multipart forms parsed as they
// arrive (every fixture also split at every offset), the lenient forms also read whole, the byte
// limit, and the release of the staged file on every failure.

#include "ondara_sidecar/transcription/scribe_intake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::scribe_intake {
namespace {

namespace fs = std::filesystem;

// A body source that hands out the given pieces, then runs `after_last` (which may throw) at the
// next request.
class ScriptedBody final : public http::BodySource {
 public:
  // `after_last` runs inside `next_piece()`, on the thread of control that reads the body, so an
  // exception it throws surfaces in the intake just as a failing connection would.
  explicit ScriptedBody(std::vector<std::string> pieces, std::function<void()> after_last = {})
      : pieces_(std::move(pieces)), after_last_(std::move(after_last)) {}

  // The source ends only at `nullopt`. An empty string is a piece like the others and the reader
  // has to go on after it. Once the pieces are used up, each further call runs `after_last_`
  // again, because `next_` stays at the end.
  std::optional<std::string> next_piece() override {
    if (next_ == pieces_.size()) {
      if (after_last_) after_last_();
      return std::nullopt;
    }
    // The piece is copied out, not moved, so `size()` gives the same total however far the body
    // has been read.
    return pieces_[next_++];
  }
  // The length of the whole body, not of what is left: the pieces "RIFF media", "" and " bytes"
  // give 10 + 0 + 6 = 16 before, during and after reading.
  std::size_t size() const override {
    std::size_t total = 0;
    for (const auto& piece : pieces_) total += piece.size();
    return total;
  }

 private:
  std::vector<std::string> pieces_;
  std::function<void()> after_last_;
  std::size_t next_ = 0;
};

// Builds a POST whose body can be read once, since the scripted source has no rewind. A test that
// uploads the same bytes twice has to build two requests.
http::Request request(const std::optional<std::string>& content_type,
                      std::vector<std::string> pieces, std::function<void()> after_last = {}) {
  http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/audio/transcriptions";
  // Without a value the header is left out altogether, which is a different case from a header
  // that is present but blank; the raw body test covers both.
  if (content_type) request.headers.emplace("Content-Type", *content_type);
  request.body_source = std::make_shared<ScriptedBody>(std::move(pieces), std::move(after_last));
  return request;
}

// `part()` and `form_body()` write the delimiter "--b" literally, so this boundary and those two
// helpers have to change together.
const std::string kForm = "multipart/form-data; boundary=b";

// `headers` must bring a line break after each of its lines; the break added here is the blank
// line that ends them. The break after `data` belongs to the next delimiter and is not content:
// headers "A: b\r\n" with data "x" give "--b\r\nA: b\r\n\r\nx\r\n".
std::string part(const std::string& headers, const std::string& data) {
  return "--b\r\n" + headers + "\r\n" + data + "\r\n";
}
std::string field_part(const std::string& name, const std::string& value) {
  return part("Content-Disposition: form-data; name=\"" + name + "\"\r\n", value);
}
// The file part most cases use. Its file name "a.wav" and its lack of a Content-Type match the
// defaults of `succeeded()`, so a case names only what differs. Extra `headers` follow the
// disposition line and need their own line breaks.
std::string media(const std::string& data, const std::string& headers = "") {
  return part("Content-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n" + headers,
              data);
}
// Closes the form with "--b--". Cases about a missing close leave this helper out and use the
// parts as they are.
std::string form_body(const std::vector<std::string>& parts) {
  std::string body;
  for (const auto& p : parts) body += p;
  return body + "--b--\r\n";
}

// What an upload gave: its fields, media and media type, or its error code.
struct UploadOutcome {
  // Empty on success. After a failure the other members hold their defaults, so two failures are
  // equal exactly when their codes are.
  std::string error;
  std::map<std::string, std::string> fields;
  std::string media;
  std::string media_type;
  std::optional<std::string> filename;
  std::int64_t size = 0;

  // Compares all six members, `size` included, so the size the intake reports is checked against
  // the stored content in each table row.
  bool operator==(const UploadOutcome&) const = default;
};

// Prints lengths instead of contents, as media here runs to 70000 bytes and some field values are
// not UTF-8. The file name and `size` take part in the comparison but are not printed.
std::ostream& operator<<(std::ostream& os, const UploadOutcome& outcome) {
  os << "{error=" << outcome.error << " media=" << outcome.media.size() << " bytes, "
     << outcome.media_type << ", fields:";
  for (const auto& [name, value] : outcome.fields) os << " " << name << "=" << value.size();
  return os << "}";
}

// The defaults describe what `media()` without extra headers yields: "text/plain" for a part that
// declares no type, and the name "a.wav". Parts written without a file name must pass
// `std::nullopt`.
UploadOutcome succeeded(std::string media, std::map<std::string, std::string> fields = {},
                        std::string media_type = "text/plain",
                        std::optional<std::string> filename = "a.wav") {
  // Taken before the return statement moves `media` away; the braces evaluate left to right, so
  // reading the length there would come after the move.
  const auto size = static_cast<std::int64_t>(media.size());
  return {"",  std::move(fields), std::move(media), std::move(media_type), std::move(filename),
          size};
}
UploadOutcome failed(std::string code) { return {std::move(code), {}, "", "", std::nullopt, 0}; }

class ScribeIntakeTest : public testing::Test {
 protected:
  // The staged files still on disk.
  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> files;
    // Iterating a directory that does not exist throws, so a staging without a root on disk counts
    // as holding no files.
    if (!fs::exists(stage_.root())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(stage_.root())) {
      // Only regular files whose name begins with "input-" count; directories and other files
      // under the root do not make a test fail.
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.starts_with("input-")) files.push_back(entry.path());
    }
    return files;
  }

  // Turns an upload into a comparable value. Only `OndaraError` becomes an outcome; other
  // exceptions pass through to the test, so a case cannot mistake them for a refusal.
  UploadOutcome receive(http::Request& upload, std::optional<std::uint64_t> limit = std::nullopt,
                        bool lenient = false) {
    try {
      const UploadedTranscription received = receive_transcription(upload, stage_, limit, lenient);
      // The media is read back from the staged file, so the comparison covers what was written to
      // disk. This has to come before the release below.
      UploadOutcome outcome{"",
                            received.fields,
                            test::read_text(received.source.path),
                            received.media_type,
                            received.filename,
                            received.source.size};
      // Needed between uploads that share a fixture: a file left from a success would be found by
      // the check for leftovers when a later upload in the same test is refused, as in the two
      // limit tests.
      received.source.release();
      return outcome;
    } catch (const OndaraError& error) {
      // Checked on each refusal, so the table tests look for leftovers at every split offset too.
      // It is an EXPECT because the ASSERT macros return void and cannot be used in a function
      // with a result.
      EXPECT_TRUE(staged_files().empty()) << error.code();
      return failed(error.code());
    }
  }

  // Builds a fresh request for each call, which lets the table tests send one body again and
  // again, cut at different places.
  UploadOutcome receive(const std::string& content_type, const std::vector<std::string>& pieces,
                        std::optional<std::uint64_t> limit = std::nullopt, bool lenient = false) {
    http::Request upload = request(content_type, pieces);
    return receive(upload, limit, lenient);
  }

  // Declared before `stage_`, whose initialiser asks it for the state directory. Members are
  // destroyed in reverse, so the staging also goes before the home it lives in.
  test::TempEngineHome home_;
  scribe_stage::ScribeStage stage_{home_.state_dir() / "transcription-inputs"};
};

// One declared type and the media type expected for it; `nullopt` sends no Content-Type header.
struct RawCase {
  std::optional<std::string> content_type;
  std::string media_type;
};

TEST_F(ScribeIntakeTest, StoresARawBodyWithItsDeclaredType) {
  // Parameters after ";" are cut off, and a missing or blank type becomes
  // "application/octet-stream". The capitalised multipart type is stored as a raw body with its
  // spelling kept: the form path is not taken for it.
  const std::vector<RawCase> cases = {
      {"audio/wav; rate=16000", "audio/wav"},
      {std::nullopt, "application/octet-stream"},
      {" ", "application/octet-stream"},
      {"Multipart/Form-Data; boundary=b", "Multipart/Form-Data"},
  };
  for (const auto& raw : cases) {
    // The empty piece in the middle must not end the body; the stored result has to include "
    // bytes" after it.
    http::Request upload = request(raw.content_type, {"RIFF media", "", " bytes"});
    EXPECT_EQ(receive(upload), succeeded("RIFF media bytes", {}, raw.media_type, std::nullopt));
  }
}

TEST_F(ScribeIntakeTest, TheLimitAdmitsExactlyItsBytesAndNothingPastIt) {
  // 60 + 40 bytes reach the limit of 100 exactly and are accepted, so the limit is inclusive.
  EXPECT_EQ(receive("audio/wav", {std::string(60, 'a'), std::string(40, 'a')}, 100).size, 100);

  // The first piece fills the limit and "b" is byte 101. The intake has to throw on that piece
  // without asking for another, or the callback reports the extra read.
  http::Request over = request("audio/wav", {std::string(100, 'a'), "b"},
                               [&] { ADD_FAILURE() << "read past the refused piece"; });
  EXPECT_EQ(receive(over, 100), failed("request_body_too_large"));

  // Calls the intake directly, because `receive()` keeps only the error code and this block needs
  // the message and the status.
  try {
    http::Request again = request("audio/wav", {std::string(101, 'a')});
    receive_transcription(again, stage_, 100);
    ADD_FAILURE() << "received";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.message(), "Media upload is too large.");
    EXPECT_EQ(error.status_code(), 413);
  }
}

TEST_F(ScribeIntakeTest, CutsChunksIntoCountedPiecesBeforeHandingThemOn) {
  // The leading empty chunk produces no call to the sink. The 200000 bytes are handed on as three
  // pieces of 65536, together 196608, and a rest of 3392; the return value is the total.
  http::Request upload = request("audio/wav", {"", std::string(200000, 'b')});
  std::vector<std::size_t> pieces;
  EXPECT_EQ(detail::read_body_pieces(
                upload, 1 << 20, [&](std::string_view piece) { pieces.push_back(piece.size()); }),
            200000u);
  EXPECT_EQ(pieces, (std::vector<std::size_t>{65536, 65536, 65536, 3392}));

  // The limit is 131073 bytes. Two pieces make 131072 and pass; the third would bring the count to
  // 196608, so it is refused whole before the sink sees it, and the one byte still allowed is not
  // handed on either.
  http::Request limited = request("audio/wav", {std::string(200000, 'b')});
  pieces.clear();
  EXPECT_THROW(
      detail::read_body_pieces(limited, 2 * 65536 + 1,
                               [&](std::string_view piece) { pieces.push_back(piece.size()); }),
      OndaraError);
  EXPECT_EQ(pieces, (std::vector<std::size_t>{65536, 65536}));

  // The same chunk through the full intake with no limit: cutting it into pieces loses no bytes on
  // the way to the file.
  http::Request whole = request("audio/wav", {std::string(200000, 'b')});
  EXPECT_EQ(receive(whole).size, 200000);
}

// A failure of the body source, or one that stands for the request's cancellation, reaches the
// caller unchanged once the staged file is gone.
TEST_F(ScribeIntakeTest, BodySourceFailuresPassUnchangedAndLeaveNoFile) {
  // A type local to this test, so that the expectation below holds only if the very exception of
  // the source arrives, not one translated into an intake error.
  struct SourceFailure : std::runtime_error {
    SourceFailure() : std::runtime_error("connection reset") {}
  };
  // Not derived from `std::exception`, so a handler for that type does not see it. The staged file
  // has to be removed for an exception of any type.
  struct Cancelled {};
  for (const std::string& content_type : {std::string("audio/wav"), kForm}) {
    SCOPED_TRACE(content_type);
    // As a form, the pieces split inside the disposition header and then deliver "RIFF" as the
    // start of the media, so the failure comes in the middle of the file part. As "audio/wav" the
    // same bytes are simply raw media.
    const std::vector<std::string> pieces = {"--b\r\nContent-Disposition: form-data; ",
                                             "name=\"file\"\r\n\r\nRIFF"};
    http::Request failing = request(content_type, pieces, [] { throw SourceFailure(); });
    EXPECT_THROW(receive_transcription(failing, stage_), SourceFailure);
    EXPECT_TRUE(staged_files().empty());

    http::Request cancelled = request(content_type, pieces, [] { throw Cancelled(); });
    EXPECT_THROW(receive_transcription(cancelled, stage_), Cancelled);
    EXPECT_TRUE(staged_files().empty());
  }

  // The other way a body can arrive: with `body_source` cleared, the request offers only the
  // `raw_body` callback.
  http::Request cut_off = request("audio/wav", {});
  cut_off.body_source.reset();
  // The sink is called first and receives three bytes; `&& false` then makes the callback report
  // failure whatever the sink answered. A body broken off like this must end in an exception, not
  // in a short recording.
  cut_off.raw_body = [](const http::BodySink& sink) { return sink("abc", 3) && false; };
  EXPECT_THROW(receive_transcription(cut_off, stage_), std::runtime_error);
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(ScribeIntakeTest, AClosedStagingRefusesBeforeReading) {
  stage_.close();
  // Set when the source is asked for a piece after "abc", that is, when a reader goes on to the
  // end of the body.
  bool read = false;
  http::Request upload = request("audio/wav", {"abc"}, [&read] { read = true; });
  EXPECT_THROW(receive_transcription(upload, stage_), std::runtime_error);
  EXPECT_FALSE(read);
}

TEST_F(ScribeIntakeTest, MalformedFormsCarryTheFailureTheyStandFor) {
  // Each row pairs a malformed body with a check of the cause carried by the error. All rows share
  // the same public code, message and status, so the cause is the one thing that tells them apart.
  const struct {
    std::string body;
    std::function<void(const std::exception_ptr&)> check;
  } cases[] = {
      {"--b\r\nno colon\r\n\r\n--b--",
       [](const std::exception_ptr& cause) {
         // The header line "no colon" cannot be split into name and value, which is a failure of
         // the form parser itself.
         EXPECT_THROW(std::rethrow_exception(cause), support::MultipartParseError);
       }},
      {form_body({media("QUJ*", "Content-Transfer-Encoding: base64\r\n")}),
       [](const std::exception_ptr& cause) {
         // "*" is outside the base64 alphabet, so the failure comes from decoding the media, after
         // the framing was accepted.
         EXPECT_THROW(std::rethrow_exception(cause), support::Base64DecodeError);
       }},
      {form_body({field_part("language", "\xff"), media("x")}),
       [](const std::exception_ptr& cause) {
         // The byte 0xFF never occurs in UTF-8, so the form parses and the conversion of the
         // `language` text is what fails.
         EXPECT_THROW(std::rethrow_exception(cause), std::invalid_argument);
       }},
      {form_body({field_part("a", "1")}).substr(0, 20),
       [](const std::exception_ptr& cause) { EXPECT_FALSE(cause); }},
  };
  for (const auto& c : cases) {
    http::Request upload = request(kForm, {c.body});
    // Goes past `receive()`, which would drop the message, the status, the capability and the
    // cause tested here.
    try {
      receive_transcription(upload, stage_);
      ADD_FAILURE() << "received";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "invalid_multipart");
      EXPECT_EQ(error.message(), "Multipart media request is malformed.");
      EXPECT_EQ(error.status_code(), 400);
      EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
      // The last row's body is cut after 20 bytes, inside the name of its first header. It is
      // merely incomplete, no lower-level exception lies behind it, and its check expects a null
      // cause.
      c.check(error.cause());
    }
    EXPECT_TRUE(staged_files().empty());
  }
}

// A row of either form table. `name` becomes part of the test name, so within one table it must be
// unique and made of letters, digits and underscores. `content_type` is the whole header value,
// boundary included.
struct FormCase {
  std::string name;
  std::string content_type;
  std::string body;
  UploadOutcome expected;
};

// 64 parts in all: the media part and `fields` fields.
std::string form_with_fields(std::size_t fields) {
  // The media goes first, so the part that exceeds the count is a plain field. 63 fields make the
  // largest form the strict reader takes and 64 are one too many; the lenient reader accepts both.
  std::vector<std::string> parts = {media("m")};
  for (std::size_t i = 0; i < fields; ++i)
    parts.push_back(field_part("f" + std::to_string(i), "v"));
  return form_body(parts);
}

// The expected counterpart of `form_with_fields()`: the names "f0", "f1" and so on and the value
// "v" must stay the same in both.
std::map<std::string, std::string> numbered_fields(std::size_t count) {
  std::map<std::string, std::string> fields;
  for (std::size_t i = 0; i < count; ++i) fields["f" + std::to_string(i)] = "v";
  return fields;
}

// The media part counts "Content-Disposition" and its value (41 bytes), a field named `name`
// the same (38 bytes for a one-letter name) plus its data and any extra header.
std::string metadata_form(std::size_t data_bytes, const std::string& name = "f",
                          const std::string& extra_header = "") {
  // Written without `media()`, whose file name would add 18 bytes to the counted metadata. Rows
  // built on this therefore expect no file name.
  const std::string plain_media =
      part("Content-Disposition: form-data; name=\"file\"\r\n", "media");
  return form_body(
      {plain_media, part("Content-Disposition: form-data; name=\"" + name + "\"\r\n" + extra_header,
                         std::string(data_bytes, 'd'))});
}
// 65457 bytes of field data, which bring the metadata to exactly 65536. The neighbouring rows move
// by one: the name "ff" adds a byte and is refused; a header "Xy: z" counts 3 and fits once the
// data shrinks by 3, while "Xyy: z" counts 4 and does not. With `media()` the row has to give up
// 18 more bytes for `; filename="a.wav"`.
constexpr std::size_t kFieldData = 65536 - 41 - 38;

// 200 bytes of every value, in base64 lines of 76 characters.
std::string base64_lines() {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Three bytes become four characters, so 200 bytes take 67 groups, or 268 characters. The last
  // group starts at 198 and holds only the bytes 198 and 199; its fourth character is therefore
  // the single "=".
  for (std::size_t i = 0; i < 200; i += 3) {
    const unsigned v = (i % 256) << 16 | ((i + 1) % 256) << 8 | ((i + 2) % 256);
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += i + 1 < 200 ? alphabet[(v >> 6) & 63] : '=';
    text += i + 2 < 200 ? alphabet[v & 63] : '=';
  }
  std::string lines;
  // Gives three lines of 76 characters and one of 40. Each ends in a line break, the last one too,
  // so the encoded data has a break of its own before the one that belongs to the delimiter, and
  // the decoder has to skip them all.
  for (std::size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
  return lines;
}
std::string bytes_0_to_199() {
  // What `base64_lines()` decodes to. The range takes in NUL, CR, LF and bytes from 128 up, so a
  // reader that treats decoded media as text or as a C string fails the comparison.
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// The strict reader's table. Besides the outcome, some rows fix which refusal wins: with empty
// media and a `language` that is not UTF-8, the result is "invalid_audio", so the media is judged
// before the text.
const std::vector<FormCase>& form_cases() {
  // Repetition is treated by kind: a repeated field keeps its last value, while a repeated header
  // in one part or a second file is refused. In the quoted-printable row, "=C3=A9" gives two
  // bytes, "=" before a line break joins the lines, "_" stays an underscore and a final lone "="
  // is dropped. Bytes that are not UTF-8 are refused in `language`, part names, file names and the
  // media type, but kept in `notes`.
  static const std::vector<FormCase> cases = {
      {"Plain", kForm,
       form_body({field_part("language", "en"),
                  media("RIFFdata", "Content-Type: audio/wav; rate=16000\r\n")}),
       succeeded("RIFFdata", {{"language", "en"}}, "audio/wav; rate=16000")},
      {"NoBoundary", "multipart/form-data", form_body({media("x")}), failed("invalid_multipart")},
      {"EmptyBoundary", "multipart/form-data; boundary=\"\"", form_body({media("x")}),
       failed("invalid_multipart")},
      {"SixtyFourParts", kForm, form_with_fields(63), succeeded("m", numbered_fields(63))},
      {"SixtyFiveParts", kForm, form_with_fields(64), failed("invalid_multipart")},
      {"MetadataAtTheLimit", kForm, metadata_form(kFieldData),
       succeeded("media", {{"f", std::string(kFieldData, 'd')}}, "text/plain", std::nullopt)},
      {"MetadataOverInFieldData", kForm, metadata_form(kFieldData + 1),
       failed("invalid_multipart")},
      {"MetadataOverInAHeaderValue", kForm, metadata_form(kFieldData, "ff"),
       failed("invalid_multipart")},
      {"MetadataAtTheLimitWithAHeader", kForm, metadata_form(kFieldData - 3, "f", "Xy: z\r\n"),
       succeeded("media", {{"f", std::string(kFieldData - 3, 'd')}}, "text/plain", std::nullopt)},
      {"MetadataOverInAHeaderName", kForm, metadata_form(kFieldData - 3, "f", "Xyy: z\r\n"),
       failed("invalid_multipart")},
      {"LargeMediaDoesNotCount", kForm,
       form_body(
           {media(std::string(70000, 'm')), field_part("f", std::string(kFieldData - 18, 'd'))}),
       succeeded(std::string(70000, 'm'), {{"f", std::string(kFieldData - 18, 'd')}})},
      {"DuplicateHeaderInAnyCase", kForm,
       form_body({media("x", "Content-Type: audio/wav\r\ncontent-type: audio/wav\r\n")}),
       failed("invalid_multipart")},
      {"Attachment", kForm,
       form_body({part("Content-Disposition: attachment; name=\"file\"\r\n", "x")}),
       failed("invalid_multipart")},
      {"NoDisposition", kForm, form_body({part("Content-Type: audio/wav\r\n", "x")}),
       failed("invalid_multipart")},
      {"DispositionInCapitals", kForm,
       form_body({part("Content-Disposition: FORM-DATA; name=\"file\"\r\n", "x")}),
       failed("invalid_multipart")},
      {"DispositionInMixedCase", kForm,
       form_body({part("Content-Disposition: Form-Data; name=\"file\"\r\n", "x")}),
       failed("invalid_multipart")},
      {"DispositionWithABlankBeforeItsParameters", kForm,
       form_body({part("Content-Disposition: form-data ; name=\"file\"\r\n", "x")}),
       failed("invalid_multipart")},
      {"NoName", kForm, form_body({part("Content-Disposition: form-data\r\n", "x")}),
       failed("invalid_multipart")},
      {"EmptyName", kForm, form_body({part("Content-Disposition: form-data; name=\"\"\r\n", "x")}),
       failed("invalid_multipart")},
      {"SecondFile", kForm, form_body({media("x"), media("y")}), failed("invalid_multipart")},
      {"Gzip", kForm, form_body({media("x", "Content-Transfer-Encoding: gzip\r\n")}),
       failed("invalid_multipart")},
      {"UpperCaseBase64", kForm,
       form_body({media("UklGRg==", "Content-Transfer-Encoding: BASE64\r\n")}), succeeded("RIFF")},
      {"OtherEncodingsPassData", kForm,
       form_body({media("=41", "Content-Transfer-Encoding: Binary\r\n"),
                  part("Content-Disposition: form-data; name=\"a\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n",
                       "=41"),
                  part("Content-Disposition: form-data; name=\"b\"\r\n"
                       "Content-Transfer-Encoding: 8bit\r\n",
                       "=41")}),
       succeeded("=41", {{"a", "=41"}, {"b", "=41"}})},
      {"Base64Lines", kForm,
       form_body({media(base64_lines(), "Content-Transfer-Encoding: base64\r\n")}),
       succeeded(bytes_0_to_199())},
      {"BadBase64", kForm, form_body({media("UklG*g==", "Content-Transfer-Encoding: base64\r\n")}),
       failed("invalid_multipart")},
      {"QuotedPrintable", kForm,
       form_body({media("caf=C3=A9 soft=\r\nbreak_=3D",
                        "Content-Transfer-Encoding: quoted-printable\r\n"),
                  part("Content-Disposition: form-data; name=\"note\"\r\n"
                       "Content-Transfer-Encoding: Quoted-Printable\r\n",
                       "=E2=82=AC=")}),
       succeeded("caf\xc3\xa9 softbreak_=", {{"note", "\xe2\x82\xac"}})},
      {"NonUtf8Language", kForm, form_body({field_part("language", "fr\xff"), media("x")}),
       failed("invalid_multipart")},
      {"NonUtf8ElsewhereKept", kForm, form_body({field_part("notes", "fr\xff"), media("x")}),
       succeeded("x", {{"notes", "fr\xff"}})},
      {"NonUtf8PartName", kForm,
       form_body({part("Content-Disposition: form-data; name=\"n\xff\"\r\n", "v"), media("x")}),
       failed("invalid_multipart")},
      {"NonUtf8FileName", kForm,
       form_body({part("Content-Disposition: form-data; name=\"file\"; filename=\"a\xff.wav\"\r\n",
                       "x")}),
       failed("invalid_multipart")},
      {"NonUtf8MediaType", kForm, form_body({media("x", "Content-Type: audio/\xff\r\n")}),
       failed("invalid_multipart")},
      {"NonUtf8HeaderOfAField", kForm,
       form_body({part("Content-Disposition: form-data; name=\"a\"\r\nX-Note: \xff\r\n", "v"),
                  media("x")}),
       succeeded("x", {{"a", "v"}})},
      {"NoFileNameOrType", kForm,
       form_body({part("Content-Disposition: form-data; name=\"file\"; filename=\"\"\r\n", "x")}),
       succeeded("x", {}, "text/plain", std::nullopt)},
      {"RepeatedAndEmptyFields", kForm,
       form_body({field_part("language", "en"), field_part("language", "de"),
                  field_part("model", ""), media("x")}),
       succeeded("x", {{"language", "de"}, {"model", ""}})},
      {"NoClosingBoundary", kForm, media("x"), failed("invalid_multipart")},
      {"NoFilePart", kForm, form_body({field_part("language", "en")}), failed("missing_file")},
      {"FileNameOnlyFromTheDisposition", kForm,
       form_body({part("Content-Disposition: form-data; name=\"file\"\r\n"
                       "Content-Type: audio/mpeg; name=\"Talk.MP3\"\r\n",
                       "x")}),
       succeeded("x", {}, "audio/mpeg; name=\"Talk.MP3\"", std::nullopt)},
      {"NestedMultipartFileKept", kForm,
       form_body({media("--inner\r\n\r\nRIFF\r\n--inner--",
                        "Content-Type: multipart/mixed; boundary=inner\r\n")}),
       succeeded("--inner\r\n\r\nRIFF\r\n--inner--", {}, "multipart/mixed; boundary=inner")},
      {"EmptyMedia", kForm, form_body({field_part("language", "en"), media("")}),
       failed("invalid_audio")},
      {"EmptyMediaBeforeNonUtf8Text", kForm,
       form_body({field_part("language", "fr\xff"), media("")}), failed("invalid_audio")},
      {"BrokenFraming", kForm, "--b\r\nContent-Disposition form-data\r\n\r\nx\r\n--b--\r\n",
       failed("invalid_multipart")},
  };
  return cases;
}

// Every offset of a small body; a stride through a large one, and every offset of its end.
std::vector<std::size_t> split_offsets(std::size_t size) {
  std::vector<std::size_t> offsets;
  // Each offset costs a whole upload, so bodies over 4096 bytes are cut at every 251st offset
  // only.
  const std::size_t stride = size <= 4096 ? 1 : 251;
  // Both ends are included: offset 0 makes the first piece empty and offset `size` makes the last
  // one empty.
  for (std::size_t offset = 0; offset <= size; offset += stride) offsets.push_back(offset);
  // Covers the last 300 offsets one by one, where the closing delimiter lies. For a body of 5000
  // bytes the stride gives 20 offsets and this loop 301 more, from 4700 to 5000; 4769 is in both
  // and is just tried twice. The condition keeps the unsigned subtraction from wrapping on bodies
  // shorter than 300.
  for (std::size_t offset = size > 300 ? size - 300 : 0; offset <= size; ++offset) {
    if (stride > 1) offsets.push_back(offset);
  }
  return offsets;
}

// Each row runs as its own test with its own home and staging; the uploads of one row share them.
class FormTableTest : public ScribeIntakeTest, public testing::WithParamInterface<FormCase> {};

TEST_P(FormTableTest, GivesTheSameOutcomeHoweverTheBodyIsSplit) {
  const FormCase& c = GetParam();
  // The unsplit body goes first, so a wrong expectation shows up here and a failure in the loop
  // points to the handling of a cut.
  EXPECT_EQ(receive(c.content_type, {c.body}), c.expected);
  for (const std::size_t cut : split_offsets(c.body.size())) {
    // ASSERT ends the row at the first offset that fails; otherwise one fault in the parser could
    // be reported for hundreds of offsets.
    ASSERT_EQ(receive(c.content_type, {c.body.substr(0, cut), c.body.substr(cut)}), c.expected)
        << "split at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Multipart, FormTableTest, testing::ValuesIn(form_cases()),
                         [](const auto& info) { return info.param.name; });

// The synchronous route's lenient form: refused only where the whole-form reader refuses, and
// read as it reads a form.
const std::vector<FormCase>& lenient_form_cases() {
  // "Ukl G*g=" decodes to "RIF": blank and "*" are skipped, "UklG" gives three bytes, and the
  // single "g" left over is too short for another. "UklGRg==QUJD" stops at its padding. "a=3Db=4"
  // becomes "a=b=4", since the cut-off escape "=4" stays as text. When a later file part replaces
  // an earlier one, its content and type count, but the earlier name "a.wav" stays if the later
  // part gives none.
  static const std::vector<FormCase> cases = {
      {"Plain", kForm,
       form_body({field_part("language", "en"),
                  media("RIFFdata", "Content-Type: Audio/WAV; rate=16000\r\n")}),
       succeeded("RIFFdata", {{"language", "en"}}, "Audio/WAV; rate=16000")},
      {"NoBoundary", "multipart/form-data", form_body({media("x")}), failed("invalid_multipart")},
      {"RepeatedAndEmptyFields", kForm,
       form_body({field_part("language", "en"), field_part("language", "de"),
                  field_part("model", ""), media("x")}),
       succeeded("x", {{"language", "de"}, {"model", ""}})},
      {"QuotedPrintable", kForm,
       form_body({media("caf=C3=A9 soft=\r\nbreak_=3D",
                        "Content-Transfer-Encoding: quoted-printable\r\n"),
                  part("Content-Disposition: form-data; name=\"note\"\r\n"
                       "Content-Transfer-Encoding: Quoted-Printable\r\n",
                       "=E2=82=AC=")}),
       succeeded("caf\xc3\xa9 softbreak_=", {{"note", "\xe2\x82\xac"}})},
      {"EmptyMedia", kForm, form_body({field_part("language", "en"), media("")}),
       failed("invalid_audio")},
      // A line that is no header line ends the headers and begins the data; lines that look like
      // headers but cannot be one are skipped.
      {"BrokenFraming", kForm, "--b\r\nContent-Disposition form-data\r\n\r\nx\r\n--b--\r\n",
       failed("missing_file")},
      {"HeaderLinesThatEndOrAreSkipped", kForm,
       form_body({part(" folded first\r\nFrom someone\r\n: no name\r\n"
                       "Content-Disposition: form-data; name=\"file\"\r\nX-Note: a\r\n b\r\n"
                       "Content-Type: audio/wav\r\nnot a header\r\n",
                       "x"),
                  part("Content-Disposition: form-data; name=\"a\"\r\nA b: c\r\n", "v")}),
       succeeded("not a header\r\n\r\nx", {{"a", "A b: c\r\n\r\nv"}}, "audio/wav", std::nullopt)},
      {"SixtyFiveParts", kForm, form_with_fields(64), succeeded("m", numbered_fields(64))},
      {"MetadataOverInFieldData", kForm, metadata_form(kFieldData + 1),
       succeeded("media", {{"f", std::string(kFieldData + 1, 'd')}}, "text/plain", std::nullopt)},
      {"FirstOfARepeatedHeader", kForm,
       form_body({media("x", "Content-Type: audio/wav\r\ncontent-type: audio/mpeg\r\n")}),
       succeeded("x", {}, "audio/wav")},
      {"Attachment", kForm,
       form_body({part("Content-Disposition: attachment; name=\"file\"\r\n", "x")}),
       succeeded("x", {}, "text/plain", std::nullopt)},
      {"UnnamedPartsSkipped", kForm,
       form_body({part("Content-Type: audio/wav\r\n", "a"),
                  part("Content-Disposition: form-data\r\n", "b"),
                  part("Content-Disposition: form-data; name=\"\"\r\n", "c"), media("x")}),
       succeeded("x")},
      {"LaterFileReplacesTheEarlier", kForm,
       form_body(
           {media(std::string(70000, 'x')), part("Content-Disposition: form-data; name=\"file\"\r\n"
                                                 "Content-Type: audio/wav\r\n",
                                                 "y")}),
       succeeded("y", {}, "audio/wav", "a.wav")},
      {"LaterFileNameWins", kForm,
       form_body(
           {media("x"),
            part("Content-Disposition: form-data; name=\"file\"; filename=\"b.wav\"\r\n", "yy")}),
       succeeded("yy", {}, "text/plain", "b.wav")},
      {"UnknownEncodingTakesTheBytes", kForm,
       form_body({media("=41", "Content-Transfer-Encoding: gzip\r\n")}), succeeded("=41")},
      {"DefectiveBase64", kForm,
       form_body({media("Ukl G*g=", "Content-Transfer-Encoding: base64\r\n")}), succeeded("RIF")},
      {"Base64PastItsPadding", kForm,
       form_body({media("UklGRg==QUJD", "Content-Transfer-Encoding: base64\r\n")}),
       succeeded("RIFF")},
      {"Base64Lines", kForm,
       form_body({media(base64_lines(), "Content-Transfer-Encoding: base64\r\n")}),
       succeeded(bytes_0_to_199())},
      {"NoFilePart", kForm, form_body({field_part("language", "en")}), failed("missing_file")},
      // Text fields stay bytes: the route decodes them once the media is read.
      {"NonUtf8TextKept", kForm, form_body({field_part("language", "fr\xff"), media("x")}),
       succeeded("x", {{"language", "fr\xff"}})},
      {"EmptyMediaBeforeNonUtf8Text", kForm,
       form_body({field_part("model", "whisp\xff"), media("")}), failed("invalid_audio")},
      // Without its closing delimiter the last part runs to the end of the body, less one final
      // line break.
      {"NoClosingBoundary", kForm, media("x"), succeeded("x")},
      {"NoClosingBoundaryKeepsAnEarlierLineBreak", kForm,
       "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\n\n",
       succeeded("x\n", {}, "text/plain", std::nullopt)},
      {"NoClosingBoundaryAfterAField", kForm,
       media("x") + "--b\r\nContent-Disposition: form-data; name=\"note\"\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=4",
       succeeded("x", {{"note", "a=b=4"}})},
      {"NoClosingBoundaryAfterADelimiter", kForm, media("x") + "--b\r\n", succeeded("x")},
      {"EndsInTheMediaHeaders", kForm, "--b\r\nContent-Disposition: form-data; name=\"file\"",
       failed("invalid_audio")},
      {"EndsInAFieldsHeaders", kForm,
       media("x") + "--b\r\nContent-Disposition: form-data; name=\"language\"\r\nX-A: b",
       succeeded("x", {{"language", ""}})},
      {"NoOpeningDelimiter", kForm, "Content-Disposition: form-data; name=\"file\"\r\n\r\nx",
       failed("invalid_multipart")},
      // The Content-Type's name stands in for a missing file name, not for an empty one.
      {"FileNameFromTheContentType", kForm,
       form_body({part("Content-Disposition: form-data; name=\"file\"\r\n"
                       "Content-Type: audio/mpeg; name=\"Talk.MP3\"\r\n",
                       "x")}),
       succeeded("x", {}, "audio/mpeg; name=\"Talk.MP3\"", "Talk.MP3")},
      {"EmptyFileNameBeatsTheContentType", kForm,
       form_body({part("Content-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
                       "Content-Type: audio/mpeg; name=\"Talk.MP3\"\r\n",
                       "x")}),
       succeeded("x", {}, "audio/mpeg; name=\"Talk.MP3\"", std::nullopt)},
      // A part that is itself a multipart body has no content; one that only says so keeps it.
      {"NestedMultipartFile", kForm,
       form_body({media("--inner\r\nContent-Type: audio/wav\r\n\r\nRIFF\r\n--inner--",
                        "Content-Type: Multipart/Mixed; boundary=inner\r\n")}),
       failed("invalid_audio")},
      {"NestedMultipartField", kForm,
       form_body({part("Content-Disposition: form-data; name=\"notes\"\r\n"
                       "Content-Type: multipart/mixed; boundary=\"in ner\"\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n",
                       "pre=\r\n--in ner\r\nX: y\r\n\r\nz=3D"),
                  media("x")}),
       succeeded("x", {{"notes", ""}})},
      {"MultipartTypeWithoutItsDelimiter", kForm,
       form_body({media("plain --inner", "Content-Type: multipart/mixed; boundary=inner\r\n"),
                  part("Content-Disposition: form-data; name=\"a\"\r\n"
                       "Content-Type: multipart/mixed\r\n",
                       "--x\r\n\r\nv")}),
       succeeded("plain --inner", {{"a", "--x\r\n\r\nv"}}, "multipart/mixed; boundary=inner")},
  };
  return cases;
}

// A suite of its own, so that the lenient rows can feed two tests: the split one and the
// comparison with the whole-form reader.
class LenientFormTableTest : public ScribeIntakeTest,
                             public testing::WithParamInterface<FormCase> {};

TEST_P(LenientFormTableTest, GivesTheSameOutcomeHoweverTheBodyIsSplit) {
  const FormCase& c = GetParam();
  EXPECT_EQ(receive(c.content_type, {c.body}, std::nullopt, true), c.expected);
  // Headers, escapes, base64 groups and delimiters all get cut somewhere in this loop, so state
  // the lenient reader holds back between pieces has to survive each cut.
  for (const std::size_t cut : split_offsets(c.body.size())) {
    ASSERT_EQ(
        receive(c.content_type, {c.body.substr(0, cut), c.body.substr(cut)}, std::nullopt, true),
        c.expected)
        << "split at " << cut;
  }
}

// The same form read whole, as the synchronous route would take it: empty media goes on to the
// normaliser, which refuses it as invalid_audio.
UploadOutcome read_whole(const FormCase& c) {
  // Brings the whole-form reader's result into the shape `receive()` returns, so that the two can
  // be compared with one `==`.
  try {
    formatting::MultipartFields fields =
        formatting::_parse_transcription_multipart(c.content_type, c.body);
    // The subscript inserts an empty value if the key is absent, so no content and no entry look
    // the same here. A form without a file part is expected to be refused earlier, by the parser
    // throwing "missing_file".
    if (fields["file"].empty()) return failed("invalid_audio");
    // The file name starts as `nullopt` instead of the helper's default "a.wav"; it is filled in
    // below only if the reader supplied one.
    UploadOutcome outcome =
        succeeded(fields["file"], {}, fields["_file_content_type"], std::nullopt);
    if (const auto it = fields.find("_file_name"); it != fields.end())
      outcome.filename = it->second;
    // The reader returns the file, its name and its type in the same map as the form's fields.
    // They are copied out first and erased here, so that what is left can be compared with the
    // streamed `fields`.
    for (const char* key : {"file", "_file_name", "_file_content_type"}) fields.erase(key);
    outcome.fields = std::move(fields);
    return outcome;
  } catch (const OndaraError& error) {
    return failed(error.code());
  }
}

// Both readers of the synchronous route's form give the same outcome for every form.
TEST_P(LenientFormTableTest, ReadWholeGivesWhatTheStreamGives) {
  const FormCase& c = GetParam();
  UploadOutcome streamed = receive(c.content_type, {c.body}, std::nullopt, true);
  // The stream keeps the Content-Type as declared, for example "Audio/WAV; rate=16000", so it is
  // passed through `form_file_media_type()` before being compared with the other reader's type. A
  // failed outcome is left alone: its media type must stay empty to equal `failed()`.
  if (streamed.error.empty()) streamed.media_type = form_file_media_type(streamed.media_type);
  EXPECT_EQ(read_whole(c), streamed);
}

INSTANTIATE_TEST_SUITE_P(Multipart, LenientFormTableTest, testing::ValuesIn(lenient_form_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ScribeIntakeTest, TheLimitCountsEncodedBytesAndSizeTheDecodedOnes) {
  // 276 encoded characters, line breaks included, stand for 200 bytes of media, so counting the
  // wrong side changes the result.
  const std::string body =
      form_body({media(base64_lines(), "Content-Transfer-Encoding: base64\r\n")});
  // The limit equals the whole request body, with delimiters and part headers, and is still
  // accepted; one byte less below is refused although the decoded media is far smaller.
  const UploadOutcome outcome = receive(kForm, {body}, body.size());
  EXPECT_EQ(outcome.size, 200);
  EXPECT_EQ(outcome.media, bytes_0_to_199());
  EXPECT_EQ(receive(kForm, {body}, body.size() - 1), failed("request_body_too_large"));
}

TEST(QuotedPrintableDecoderTest, HoldsBackEscapesCutBetweenPieces) {
  const struct {
    std::vector<std::string> pieces;
    std::string decoded;
  } cases[] = {
      {{"caf=C", "3=A9"}, "caf\xc3\xa9"},     // cut after the first hex digit
      {{"soft=", "\r\nbreak"}, "softbreak"},  // soft line break cut after "="
      {{"a=", "\nb"}, "ab"},                  // with a bare LF
      {{"x=41=", "42"}, "xAB"},               // an earlier escape decoded at once
      {{"end="}, "end"},                      // a final "=" flushed and dropped
      {{"a_b", "", "c"}, "a_bc"},
  };
  // A new decoder for each row, because an unfinished escape is carried from one write to the
  // next. "caf=C" passes on "caf" and holds "=C" back; "3=A9" completes it, and the sink receives
  // the two bytes of "é".
  for (const auto& c : cases) {
    std::string out;
    std::vector<std::string> writes;
    // The sink records the joined output and each call on its own: the first shows that the
    // decoding is right, the second how it was delivered.
    detail::QuotedPrintableDecoder decoder([&](std::string_view bytes) {
      out.append(bytes);
      writes.emplace_back(bytes);
    });
    for (const auto& piece : c.pieces) decoder.write(piece);
    decoder.finalize();
    EXPECT_EQ(out, c.decoded);
    // An empty result is passed on as well: "a_b", "" and "c" lead to four calls, the second and
    // the fourth with no bytes.
    EXPECT_EQ(writes.size(), c.pieces.size() + 1);  // every write and the finalize pass on
  }
}

}  // namespace
}  // namespace ondara::sidecar::scribe_intake
