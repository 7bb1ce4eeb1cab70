// Uploads received into the transcription staging: raw and multipart bodies, the byte limit and
// the release of the staged file on every failure.

#include "ondara_sidecar/scribe_intake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::scribe_intake {
namespace {

namespace fs = std::filesystem;

// A missing `content_type` leaves the header out altogether, which is a different case from a
// blank value. The body goes into `preread_body`; a test that wants the transport to deliver it
// sets `raw_body` on the result itself.
http::Request request(const std::optional<std::string>& content_type, std::string body) {
  http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/audio/transcriptions";
  if (content_type) request.headers.emplace("Content-Type", *content_type);
  request.preread_body = std::move(body);
  return request;
}

class ScribeIntakeTest : public testing::Test {
 protected:
  // The staged files still on disk.
  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> files;
    // The iterator below throws on a missing folder, so a root that does not exist has to count as
    // no files. Only regular files named "input-" are listed, so session folders and lock files
    // that remain do not disturb the checks.
    if (!fs::exists(stage_.root())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(stage_.root())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.starts_with("input-")) files.push_back(entry.path());
    }
    return files;
  }

  // Only an OndaraError is matched here; another exception type escapes and fails the test. The
  // last check covers the whole staging root, so a caller must release earlier uploads before
  // using this.
  void expect_failure(http::Request& request, const std::string& code, const std::string& message,
                      int status, std::optional<std::uint64_t> limit = std::nullopt) {
    try {
      receive_transcription(request, stage_, limit);
      ADD_FAILURE() << "received";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), code);
      EXPECT_EQ(error.message(), message);
      EXPECT_EQ(error.status_code(), status);
    }
    EXPECT_TRUE(staged_files().empty());
  }

  test::TempEngineHome home_;
  // Declared after `home_` because its path is built from it, and so also destroyed before the
  // home folder.
  scribe_stage::ScribeStage stage_{home_.state_dir() / "transcription-inputs"};
};

struct RawCase {
  std::optional<std::string> content_type;
  std::string media_type;
};

TEST_F(ScribeIntakeTest, StoresARawBodyWithItsDeclaredType) {
  // The header is cut at the semicolon, and a blank value counts as a missing one. The mixed-case
  // form type is stored as a plain body with its spelling kept, so the check for a form is
  // case-sensitive.
  const std::vector<RawCase> cases = {
      {"audio/wav; rate=16000", "audio/wav"},
      {std::nullopt, "application/octet-stream"},
      {" ", "application/octet-stream"},
      {"Multipart/Form-Data; boundary=b", "Multipart/Form-Data"},
  };
  for (const auto& raw : cases) {
    http::Request upload = request(raw.content_type, "RIFF media bytes");
    const UploadedTranscription received = receive_transcription(upload, stage_);
    EXPECT_EQ(received.media_type, raw.media_type);
    EXPECT_TRUE(received.fields.empty());
    EXPECT_EQ(received.filename, std::nullopt);
    // "RIFF media bytes" has 16 characters, so nothing was added or dropped on the way to disk.
    EXPECT_EQ(received.source.size, 16);
    EXPECT_EQ(test::read_text(received.source.path), "RIFF media bytes");
    received.source.release();
  }
}

TEST_F(ScribeIntakeTest, TheLimitAdmitsExactlyItsBytes) {
  http::Request exact = request("audio/wav", std::string(100, 'a'));
  const UploadedTranscription received = receive_transcription(exact, stage_, 100);
  EXPECT_EQ(received.source.size, 100);
  // Without this release the accepted file would still be on disk when `expect_failure` looks for
  // leftovers.
  received.source.release();

  // The limit is inclusive: with a limit of 100, 100 bytes pass and 101 give status 413.
  http::Request over = request("audio/wav", std::string(101, 'a'));
  expect_failure(over, "request_body_too_large", "Media upload is too large.", 413, 100);
}

TEST_F(ScribeIntakeTest, ReadsTheBodyAsTheTransportHandsItOver) {
  http::Request streamed = request("audio/wav", "");
  // The empty first chunk must not be taken for the end of the body: the 200000 bytes come after
  // it. The `&&` stops the transport as soon as the sink refuses a chunk.
  streamed.raw_body = [](const http::BodySink& sink) {
    const std::string chunk(200000, 'b');
    return sink("", 0) && sink(chunk.data(), chunk.size());
  };
  const UploadedTranscription received = receive_transcription(streamed, stage_);
  EXPECT_EQ(received.source.size, 200000);
  EXPECT_EQ(fs::file_size(received.source.path), 200000u);
  received.source.release();

  http::Request cut_off = request("audio/wav", "");
  // The sink gets three bytes before the transport reports failure, so the upload breaks off with
  // data already received, and no staged file may remain.
  cut_off.raw_body = [](const http::BodySink& sink) { return sink("abc", 3) && false; };
  EXPECT_THROW(receive_transcription(cut_off, stage_), std::runtime_error);
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(ScribeIntakeTest, AnEmptyUploadIsRefused) {
  http::Request raw = request("audio/wav", "");
  expect_failure(raw, "invalid_audio", "Media input must not be empty.", 400);

  // The blank line after the part's headers is followed at once by the closing delimiter, so the
  // file part exists but holds zero bytes. It gets the same error as an empty raw body.
  http::Request form = request("multipart/form-data; boundary=b",
                               "--b\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"a.wav\"\r\n\r\n\r\n--b--\r\n");
  expect_failure(form, "invalid_audio", "Media input must not be empty.", 400);
}

TEST_F(ScribeIntakeTest, TakesTheFilePartAndKeepsTheOtherFields) {
  // The line break before each delimiter belongs to the delimiter, not to the content, so
  // "RIFFdata" counts 8 bytes. The media type comes from the part's own header, not from the
  // request's.
  http::Request form = request("multipart/form-data; boundary=b",
                               "--b\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n"
                               "en\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"take one.wav\"\r\nContent-Type: audio/wav\r\n\r\n"
                               "RIFFdata\r\n--b--\r\n");
  const UploadedTranscription received = receive_transcription(form, stage_);
  EXPECT_EQ(received.media_type, "audio/wav");
  EXPECT_EQ(received.filename, "take one.wav");
  EXPECT_EQ(received.fields, (std::map<std::string, std::string>{{"language", "en"}}));
  EXPECT_EQ(received.source.size, 8);
  EXPECT_EQ(test::read_text(received.source.path), "RIFFdata");
  received.source.release();
}

TEST_F(ScribeIntakeTest, MalformedFormsReleaseTheStagedFile) {
  // This form is well formed but has only a language field, so the error names the missing file,
  // not the syntax.
  http::Request no_file = request("multipart/form-data; boundary=b",
                                  "--b\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n"
                                  "en\r\n--b--\r\n");
  expect_failure(no_file, "missing_file",
                 "Multipart transcription request must include a file field.", 400);

  http::Request no_boundary = request("multipart/form-data", "anything");
  expect_failure(no_boundary, "invalid_multipart", "Multipart media request is malformed.", 400);
}

TEST_F(ScribeIntakeTest, AClosedStagingRefusesBeforeReading) {
  stage_.close();
  http::Request upload = request("audio/wav", "abc");
  bool read = false;
  // The assignment inside the return records that the body was asked for. It has to stay false, as
  // a closed staging must refuse before it takes any data from the transport.
  upload.raw_body = [&read](const http::BodySink&) { return read = true; };
  EXPECT_THROW(receive_transcription(upload, stage_), std::runtime_error);
  EXPECT_FALSE(read);
}

}  // namespace
}  // namespace ondara::sidecar::scribe_intake
