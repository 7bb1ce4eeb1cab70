#pragma once
// Media uploads streamed into the transcription staging: a raw body, or the "file" part of a
// multipart/form-data body parsed while it arrives, stored in a staged file within a byte limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/mime_multipart.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::scribe_intake {

// Bytes per counted, written or parsed piece of a body.
inline constexpr std::size_t CHUNK_SIZE = 65536;

// The received media. The holder owns `source` and releases it when done. Its fields are set
// when it is built and never change.
struct UploadedTranscription {
  const scribe_stage::StagedMedia source;
  const std::map<std::string, std::string> fields;  // the other form fields, as bytes
  const std::string media_type;
  const std::optional<std::string> filename;
};

// Runs one blocking file operation and returns its result. Route handlers already run on a
// worker thread of the server's pool, so the call runs right here: a started write always
// finishes before the caller goes on to close the file and release the staged media.
template <class Call>
decltype(auto) _file_io(Call&& call) {
  return std::forward<Call>(call)();
}

// Streams the request body into a new staged file of `store`, in pieces of at most CHUNK_SIZE,
// each counted against `byte_limit` (default: the limit of "/v1/jobs/audio/transcriptions")
// before it is written or parsed. A Content-Type of exactly "multipart/form-data" (before its
// parameters) is parsed as a form whose "file" part is the media; any other body is raw media
// typed by its Content-Type before the first ";", trimmed ("application/octet-stream" when
// empty). OndaraError "request_body_too_large" (413) past the limit, "invalid_multipart" (400)
// for a malformed form (a parse, base64 or UTF-8 failure attached as its cause), "missing_file"
// without a "file" part and "invalid_audio" (400) for zero media bytes; only media that is not
// empty gets a form whose text field (model, model_ref, response_format, language,
// timestamp_granularity) is not UTF-8 refused as malformed. Failures of the staging, of the body
// source and of the file system pass unchanged. Every failure after the allocation releases the
// staged file first.
//
// With `lenient_form` (the synchronous transcription) a form is read by the whole-form reader's
// lenient rules instead: no part or field caps, a part without a name skipped, a later "file"
// part in place of an earlier one (keeping the earlier file name when it gives none), the first
// of a repeated part header, a line that is no header line ending the part's headers (lines
// that cannot be headers skipped), an unknown transfer encoding as the bytes are, base64 decoded
// past its defects, the last part running to the end of a body without its closing delimiter
// (less one final line break), the Content-Type's "name" for a missing "filename", a part that
// is itself multipart as empty, and the text fields as their bytes, UTF-8 or not (the caller
// decodes them).
UploadedTranscription receive_transcription(http::Request& request,
                                            scribe_stage::ScribeStage& store,
                                            std::optional<std::uint64_t> byte_limit = {},
                                            bool lenient_form = false);

// The media type of a form's "file" part from its Content-Type value, as a form read whole gives
// it: lower-case type/subtype without parameters, else "text/plain".
std::string form_file_media_type(std::string_view content_type);

namespace detail {

inline constexpr std::size_t MAX_PARTS = 64;
// Header names and values of all parts plus the decoded data of every part but the media part.
inline constexpr std::size_t MAX_FIELD_BYTES = 65536;

// OndaraError "invalid_multipart" "Multipart media request is malformed." (400, fallback
// capability "stt.transcribe"), returned, not raised.
OndaraError _invalid_multipart();

// The staged file, opened for writing from its start, with at most CHUNK_SIZE bytes buffered.
class StagingFile {
 public:
  explicit StagingFile(const std::filesystem::path& path);
  void write(std::string_view bytes);
  // Writes what is buffered and closes, reporting failures; the destructor closes quietly and
  // drops what is buffered.
  void close();
  // Drops everything written so far: the file is empty again.
  void restart();

 private:
  void write_all(std::string_view first, std::string_view second);

  std::filesystem::path path_;
  UniqueFd fd_;
  std::string pending_;
};

// Hands the body to `sink` in pieces of at most CHUNK_SIZE, in arrival order, counting each
// against `limit` before it goes on; returns the number of bytes taken. A failure of `sink` or
// of the body source passes on; a transport that stops early is std::runtime_error.
using PieceSink = std::function<void(std::string_view)>;
std::uint64_t read_body_pieces(http::Request& request, std::uint64_t limit, const PieceSink& sink);

// Base64 fed in pieces and decoded as the whole-form reader does: line ends and characters
// outside the alphabet skipped, data after the padding ignored, never a failure.
class LenientBase64Decoder {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit LenientBase64Decoder(Sink write);
  void write(std::string_view data);

 private:
  Sink write_;
  std::string out_;
  unsigned accumulator_ = 0;
  int quad_ = 0;
  int pads_ = 0;
  bool padded_end_ = false;
};

// Quoted-printable text fed in pieces: an "=" among the last two bytes of what has arrived is
// held back until the next piece (or finalize) completes it.
class QuotedPrintableDecoder {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit QuotedPrintableDecoder(Sink write);

  void write(std::string_view data);
  void finalize();

 private:
  Sink write_;
  std::string tail_;
};

// One multipart/form-data upload: the parser's callbacks, which enforce the form's limits,
// undo each part's transfer encoding, write the part named "file" to the staging file and keep
// every other part in `fields`. Every malformed form raises _invalid_multipart(); parse, base64
// and UTF-8 failures (std::invalid_argument) pass out for the caller to report.
class MultipartUpload {
 public:
  // `file` is borrowed. The Content-Type value needs a non-empty "boundary" parameter.
  // `lenient`: receive_transcription's lenient form rules.
  MultipartUpload(StagingFile& file, std::string_view content_type, bool lenient = false);
  MultipartUpload(const MultipartUpload&) = delete;
  MultipartUpload& operator=(const MultipartUpload&) = delete;

  // The parser bound to this upload's callbacks.
  support::MultipartStreamParser& parser() { return parser_; }

  void part_begin();
  void header_field(std::string_view data, std::size_t start, std::size_t end);
  void header_data(std::string_view data, std::size_t start, std::size_t end);
  void _metadata_bytes(std::size_t count);
  void header_end();
  void headers_finished();
  // The sink of a part's decoded data; returns the number of bytes taken.
  std::size_t write(std::string_view data);
  void part_data(std::string_view data, std::size_t start, std::size_t end);
  void part_end();
  void end();
  // The lenient reading of a body that stopped before its closing delimiter: the part in
  // progress runs to the end of the body. False when no part was begun.
  bool end_unclosed();

  std::map<std::string, std::string> fields;
  std::string media_type = "text/plain";
  std::optional<std::string> filename;
  std::int64_t file_size = 0;
  bool has_file = false;
  bool ended = false;
  std::size_t parts = 0;
  std::size_t field_bytes = 0;

 private:
  void start_nested(const support::OptionsHeader& content_type);
  void feed_nested(std::string_view data);
  void drop_content();

  StagingFile& file_;
  bool lenient_ = false;
  bool skipped_ = false;                        // a part without a name, read leniently
  enum class Phase { between, headers, data } phase_ = Phase::between;
  // Read leniently, a part that is itself a multipart body has no content: `nested_` looks for
  // its opening delimiter, after which the part's data is dropped.
  std::optional<support::MultipartStreamParser> nested_;
  bool nested_opened_ = false;
  bool no_content_ = false;
  std::map<std::string, std::string> headers_;  // lower-case name -> value, current part
  std::string header_name_;
  std::string header_value_;
  std::string name_;
  std::string data_;
  std::optional<support::Base64StreamDecoder> base64_;
  std::optional<QuotedPrintableDecoder> quoted_printable_;
  std::optional<LenientBase64Decoder> lenient_base64_;
  std::string stripped_;  // one piece of base64 data without its white space
  support::MultipartStreamParser parser_;
};

}  // namespace detail

}  // namespace ondara::sidecar::scribe_intake
