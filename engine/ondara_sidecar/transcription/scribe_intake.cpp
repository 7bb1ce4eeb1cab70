/*
 * Streams a request body into a staged file and returns the media with the form fields sent beside
 * it. read_body_pieces cuts the body into chunks and enforces the limit; a raw upload goes from
 * there straight to StagingFile, a multipart one through a parser whose callbacks drive
 * MultipartUpload part by part. Part data passes through at most one transfer decoder into
 * MultipartUpload::write, which sends the "file" part to disk and keeps other fields in memory.
 * The callbacks must come in the order begin, headers, data, end, because each relies on state
 * left by the one before.
 */
#include "ondara_sidecar/transcription/scribe_intake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::scribe_intake {
namespace {

constexpr std::string_view kMultipart = "multipart/form-data";
constexpr std::string_view kMediaPart = "file";
// The form fields a transcription reads as text; their bytes must be UTF-8.
constexpr std::string_view kTextFields[] = {"model", "model_ref", "response_format", "language",
                                            "timestamp_granularity"};

OndaraError invalid_multipart(std::exception_ptr cause = nullptr) {
  OndaraErrorArgs args;
  args.code = "invalid_multipart";
  args.message = "Multipart media request is malformed.";
  args.fallback_capability = "stt.transcribe";
  args.cause = std::move(cause);
  return OndaraError(std::move(args));
}

OndaraError too_large() {
  return make_ondara_error("request_body_too_large", "Media upload is too large.", 413);
}

// Strict UTF-8 text of a name, a file name or a content type: std::invalid_argument otherwise.
std::string utf8_text(std::string_view bytes) {
  if (!unicode_text::is_valid_utf8(bytes)) {
    throw std::invalid_argument("Multipart text is not valid UTF-8.");
  }
  return std::string(bytes);
}

// Maps one character of the standard alphabet to its six bits, so 'a' gives 26 and '0' gives 52.
// The padding sign and the URL-safe '-' and '_' give -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return.
bool is_base64_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `piece` without its white space, in `out`. Eight bytes at a time while none of them is at
// most 0x20 (every blank is), since base64 lines are long.
std::string_view without_blanks(std::string_view piece, std::string& out) {
  // The result can only be shorter than the input, so this size is enough. The returned view
  // points into `out` and holds until `out` is changed again.
  out.resize(piece.size());
  char* to = out.data();
  const char* from = piece.data();
  const char* const end = from + piece.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    // A byte below 0x21 (or from 0x80 up: those are no base64 either) marks the word.
    if (((word - kOnes * 0x21) | word) & kHighs) {
      // The mark may cover a word without any blank; that costs only time, since each byte is
      // tested here by itself.
      for (int i = 0; i < 8; ++i) {
        *to = from[i];
        // The byte is stored first and the position moves only for a kept one, so the next byte
        // overwrites a blank.
        to += is_base64_blank(from[i]) ? 0 : 1;
      }
    } else {
      std::memcpy(to, from, 8);
      to += 8;
    }
    from += 8;
  }
  for (; from < end; ++from) {
    *to = *from;
    to += is_base64_blank(*from) ? 0 : 1;
  }
  return std::string_view(out.data(), static_cast<std::size_t>(to - out.data()));
}

std::string boundary_of(std::string_view content_type) {
  const auto header = support::parse_options_header(content_type);
  const auto boundary = header.params.find("boundary");
  if (boundary == header.params.end() || boundary->second.empty()) {
    throw detail::_invalid_multipart();
  }
  return boundary->second;
}

// The staged media filled from the body: the result, not yet checked for emptiness.
UploadedTranscription receive_into(http::Request& request, detail::StagingFile& file,
                                   scribe_stage::StagedMedia& staged, std::uint64_t limit,
                                   const std::string& content_type, std::string media_type,
                                   bool lenient_form) {
  // The comparison is exact, case included; every other type is taken as raw media, and the whole
  // body becomes the staged file.
  if (media_type != kMultipart) {
    const std::uint64_t received = detail::read_body_pieces(
        request, limit, [&](std::string_view piece) { _file_io([&] { file.write(piece); }); });
    staged.size = static_cast<std::int64_t>(received);
    if (media_type.empty()) media_type = "application/octet-stream";
    // The result gets a copy of `staged`, so receive_transcription can still release its own if a
    // later step fails.
    return {staged, {}, std::move(media_type), std::nullopt};
  }
  detail::MultipartUpload upload(file, content_type, lenient_form);
  detail::read_body_pieces(request, limit, [&](std::string_view piece) {
    _file_io([&] { upload.parser().write(piece); });
  });
  _file_io([&] { upload.parser().finalize(); });
  // Read leniently, a missing closing delimiter ends the last part with the body.
  if (!upload.ended && !(lenient_form && _file_io([&] { return upload.end_unclosed(); }))) {
    throw detail::_invalid_multipart();
  }
  // Asked only after the form has ended, as the file part may be the last one.
  if (!upload.has_file) {
    throw make_ondara_error("missing_file", "Multipart upload needs a file field.");
  }
  // This is the size after transfer decoding, so a base64 part counts fewer bytes than the body
  // carried.
  staged.size = upload.file_size;
  return {staged, std::move(upload.fields), std::move(upload.media_type),
          std::move(upload.filename)};
}

// The failure to raise once the staged media is released: a malformed form, whatever failed to
// read it, becomes invalid_multipart with that failure as its cause.
[[noreturn]] void rethrow_upload_failure() {
  // Must be called while an exception is being handled, because the bare throw raises that one
  // again to sort it by type. Types not listed here, such as a failed read or write of the file,
  // leave the function unchanged.
  try {
    throw;
  } catch (const OndaraError&) {
    throw;
  } catch (const support::MultipartParseError&) {
  } catch (const support::Base64DecodeError&) {
  } catch (const std::invalid_argument&) {
  }
  // The inner handler is finished by now, so current_exception is again the failure that the
  // caller's handler holds, and it becomes the cause.
  throw invalid_multipart(std::current_exception());
}

}  // namespace

UploadedTranscription receive_transcription(http::Request& request,
                                            scribe_stage::ScribeStage& store,
                                            std::optional<std::uint64_t> byte_limit,
                                            bool lenient_form) {
  // Allocated outside the try block: if this fails, there is nothing to release.
  scribe_stage::StagedMedia staged = store.allocate();
  try {
    const std::string content_type = request.header("content-type").value_or("");
    std::string media_type =
        unicode_text::strip(std::string_view(content_type).substr(0, content_type.find(';')));
    const std::uint64_t limit =
        byte_limit.value_or(REQUEST_BODY_LIMITS.at("/v1/jobs/audio/transcriptions"));
    detail::StagingFile file(staged.path);
    UploadedTranscription upload = receive_into(request, file, staged, limit, content_type,
                                                std::move(media_type), lenient_form);
    // Closed before the result is judged, so a write that fails only at the end still leads to the
    // release below.
    file.close();
    if (upload.source.size == 0) {
      throw make_ondara_error("invalid_audio", "Media input must not be empty.");
    }
    // Empty media is refused before the form's text; a lenient form leaves its text to the caller,
    // who decodes it once the media is read.
    if (!lenient_form) {
      for (const std::string_view name : kTextFields) {
        const auto field = upload.fields.find(std::string(name));
        // Only the validity matters here; the returned copy is dropped and the field keeps its
        // bytes.
        if (field != upload.fields.end()) utf8_text(field->second);
      }
    }
    return upload;
  } catch (...) {
    // The StagingFile has gone out of scope during unwinding, so the release comes after the
    // writer is finished with the file.
    staged.release();
    rethrow_upload_failure();
  }
}

std::string form_file_media_type(std::string_view content_type) {
  // An empty body is enough, because only the media type read from the header is used.
  return support::parse_mime_multipart(content_type, {}).media_type;
}

namespace detail {

OndaraError _invalid_multipart() { return invalid_multipart(); }

// Truncated only when it is not empty: on ext4 an O_TRUNC open makes the close start writing
// the file out, and the release of a staged file then waits for the disk.
StagingFile::StagingFile(const std::filesystem::path& path)
    : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {
  // Opened without O_CREAT, so the file must exist already; a missing one is an error here and is
  // not created.
  if (!fd_) throw_errno("open " + path.string());
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) throw_errno("fstat " + path.string());
  if (status.st_size > 0 && ::ftruncate(fd_.get(), 0) != 0)
    throw_errno("truncate " + path.string());
}

// Writes land on whole blocks of CHUNK_SIZE bytes from the start of the file, which the page
// cache takes about twice as fast as writes that straddle pages. What is buffered goes out
// together with the bytes that complete its block, without copying them.
void StagingFile::write(std::string_view bytes) {
  // What is held back stays shorter than one block after every call, so the fill computed below is
  // at least one byte.
  if (pending_.size() + bytes.size() < CHUNK_SIZE) {
    pending_.append(bytes);
    return;
  }
  const std::size_t fill = CHUNK_SIZE - pending_.size();
  // If a block were 100 bytes, with 30 pending and 250 arriving, fill is 70 and take is 70 + 100 =
  // 170: two whole blocks go out and the last 80 bytes wait.
  const std::size_t take = fill + (bytes.size() - fill) / CHUNK_SIZE * CHUNK_SIZE;
  write_all(pending_, bytes.substr(0, take));
  pending_.assign(bytes.substr(take));
}

// Writes out the last partial block, which write() has held back. The result of closing is checked
// too, since some file systems report a failed write only then. Without an open descriptor the
// call does nothing.
void StagingFile::close() {
  if (!fd_) return;
  write_all(pending_, {});
  pending_.clear();
  if (fd_.close() != 0) files::throw_write_error("close staged media", path_);
}

void StagingFile::restart() {
  pending_.clear();
  // Truncating does not move the file offset. Without the seek the next write would land at the
  // old position and leave a gap of zero bytes in front of it.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
    files::throw_write_error("restart staged media", path_);
  }
}

// Writes both pieces in order and repeats until nothing is left, because writev may accept only
// part of them. With pieces of 4 and 10 bytes and 6 written, the first is used up and 8 bytes of
// the second remain.
void StagingFile::write_all(std::string_view first, std::string_view second) {
  while (!first.empty() || !second.empty()) {
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    const ssize_t written = ::writev(fd_.get(), pieces, 2);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) files::throw_write_error("write staged media", path_);
    auto count = static_cast<std::size_t>(written);
    const std::size_t from_first = std::min(count, first.size());
    first.remove_prefix(from_first);
    second.remove_prefix(count - from_first);
  }
}

// Hands the body to `sink` in pieces of at most CHUNK_SIZE, whichever of the three forms the
// request carries it in, and returns the byte count. An empty body never calls the sink and
// returns 0.
std::uint64_t read_body_pieces(http::Request& request, std::uint64_t limit, const PieceSink& sink) {
  std::uint64_t received = 0;
  std::exception_ptr failure;
  const http::BodySink cut = [&](const char* data, std::size_t size) {
    try {
      while (size > 0) {
        const std::size_t count = std::min(size, CHUNK_SIZE);
        received += count;
        // Counted before the sink sees the piece, so no byte beyond the limit is passed on; a body
        // of exactly the limit is accepted.
        if (received > limit) throw too_large();
        sink(std::string_view(data, count));
        data += count;
        size -= count;
      }
      return true;
    } catch (...) {
      // The exception is kept and a plain false returned, so that it does not travel through the
      // code behind raw_body that calls this.
      failure = std::current_exception();
      return false;
    }
  };
  bool complete = true;
  if (request.body_source) {
    while (complete) {
      const auto piece = request.body_source->next_piece();
      if (!piece) break;
      complete = cut(piece->data(), piece->size());
    }
  } else if (request.raw_body) {
    complete = request.raw_body(cut);
  } else {
    complete = cut(request.preread_body.data(), request.preread_body.size());
  }
  // The kept failure goes first: it also makes `complete` false and would otherwise be reported as
  // a body cut short.
  if (failure) std::rethrow_exception(failure);
  if (!complete) throw std::runtime_error("The request body ended before it was complete.");
  return received;
}

LenientBase64Decoder::LenientBase64Decoder(Sink write) : write_(std::move(write)) {}

// Decodes across calls: the position in the group of four and the bits so far stay in members, so
// a piece may end anywhere. Characters outside the alphabet are skipped, and a byte goes out as
// soon as its bits are complete, so no finalize step is needed.
void LenientBase64Decoder::write(std::string_view data) {
  out_.clear();
  for (const char c : data) {
    if (c == '\r' || c == '\n' || padded_end_) continue;
    if (c == '=') {
      // Padding ends the data only where it completes a group. In "TQ==" two characters are in,
      // the first sign makes 3 and the second 4, and whatever follows is ignored. With fewer than
      // two characters in the group the sign is skipped.
      if (quad_ >= 2 && quad_ + ++pads_ >= 4) padded_end_ = true;
      continue;
    }
    const int value = base64_value(c);
    if (value < 0) continue;
    // A further character means the padding before it was stray, so the count starts again.
    pads_ = 0;
    accumulator_ = (accumulator_ << 6) | static_cast<unsigned>(value);
    // For "TWFu" the values are 19, 22, 5 and 46. The second one makes 19 * 64 + 22 = 1238, and
    // shifted right by 4 that is 77, the letter "M"; the third shifts by 2 and the fourth by 0.
    if (quad_ > 0) out_ += static_cast<char>((accumulator_ >> (6 - 2 * quad_)) & 0xFF);
    quad_ = (quad_ + 1) % 4;
    if (quad_ == 0) accumulator_ = 0;
  }
  if (!out_.empty()) write_(out_);
}

QuotedPrintableDecoder::QuotedPrintableDecoder(Sink write) : write_(std::move(write)) {}

// An escape is "=" and two more characters, so one that starts in the last two bytes may be cut by
// the end of the piece. It waits in tail_ for the next call: "ab=4" writes "ab" and keeps "=4",
// and a following "1" completes "=41", the letter "A".
void QuotedPrintableDecoder::write(std::string_view data) {
  std::string joined = std::move(tail_);
  joined.append(data);
  const std::size_t n = joined.size();
  const std::size_t from = n >= 2 ? n - 2 : 0;
  const std::size_t equals = joined.rfind('=');
  if (equals != std::string::npos && equals >= from) {
    tail_ = joined.substr(equals);
    joined.resize(equals);
  } else {
    tail_.clear();
  }
  write_(support::decode_quoted_printable(joined));
}

void QuotedPrintableDecoder::finalize() {
  // No more data can complete the waiting escape, so it is decoded as it stands. Emptying tail_
  // leaves nothing behind for a later call.
  const std::string tail = std::exchange(tail_, std::string());
  write_(support::decode_quoted_printable(tail));
}

MultipartUpload::MultipartUpload(StagingFile& file, std::string_view content_type, bool lenient)
    : file_(file),
      lenient_(lenient),
      parser_(boundary_of(content_type),
              {
                  .on_part_begin = [this] { part_begin(); },
                  .on_header_field = [this](std::string_view data, std::size_t start,
                                            std::size_t end) { header_field(data, start, end); },
                  .on_header_value = [this](std::string_view data, std::size_t start,
                                            std::size_t end) { header_data(data, start, end); },
                  .on_header_end = [this] { header_end(); },
                  .on_headers_finished = [this] { headers_finished(); },
                  .on_part_data = [this](std::string_view data, std::size_t start,
                                         std::size_t end) { part_data(data, start, end); },
                  .on_part_end = [this] { part_end(); },
                  .on_end = [this] { end(); },
              },
              lenient) {}

void MultipartUpload::part_begin() {
  // The count goes up in lenient mode too, where it has no limit, because end_unclosed uses it to
  // tell whether any part was opened.
  if (++parts > MAX_PARTS && !lenient_) throw _invalid_multipart();
  // Everything below belongs to one part; what is left over would run into the next, such as a
  // decoder holding half a group. field_bytes is not reset, so its limit spans the whole upload.
  phase_ = Phase::headers;
  skipped_ = false;
  nested_.reset();
  nested_opened_ = false;
  no_content_ = false;
  headers_.clear();
  header_name_.clear();
  header_value_.clear();
  data_.clear();
  base64_.reset();
  quoted_printable_.reset();
  lenient_base64_.reset();
}

// Called with slices, as a name can be split between two pieces of the body; hence the appending,
// and header_end takes the joined name.
void MultipartUpload::header_field(std::string_view data, std::size_t start, std::size_t end) {
  _metadata_bytes(end - start);
  header_name_.append(data.substr(start, end - start));
}

void MultipartUpload::header_data(std::string_view data, std::size_t start, std::size_t end) {
  _metadata_bytes(end - start);
  header_value_.append(data.substr(start, end - start));
}

// Counts header names, header values and the decoded content of ordinary fields, all of which are
// held in memory. The media itself is written to disk and not counted.
void MultipartUpload::_metadata_bytes(std::size_t count) {
  field_bytes += count;
  if (field_bytes > MAX_FIELD_BYTES && !lenient_) throw _invalid_multipart();
}

void MultipartUpload::header_end() {
  std::string key = support::ascii_lower(header_name_);
  // Read leniently, the first of a repeated header counts.
  if (headers_.contains(key) && !lenient_) throw _invalid_multipart();
  // Names are stored in lower case, which is what the lookups in headers_finished expect. emplace
  // leaves an existing entry untouched.
  headers_.emplace(std::move(key), header_value_);
  header_name_.clear();
  header_value_.clear();
}

// Decides what becomes of the part: whether it is skipped, whether it is the media, and which
// decoder its data runs through. The views returned by `header` point into headers_, which keeps
// its entries until the next part begins.
void MultipartUpload::headers_finished() {
  const auto header = [this](const std::string& key) -> std::optional<std::string_view> {
    const auto found = headers_.find(key);
    if (found == headers_.end()) return std::nullopt;
    return std::string_view(found->second);
  };
  // Set before the early returns, so end_unclosed still goes on to part_end after calling this.
  phase_ = Phase::data;
  const auto disposition = support::parse_options_header(header("content-disposition"));
  const auto name = disposition.params.find("name");
  const bool unnamed = name == disposition.params.end() || name->second.empty();
  if (lenient_ && unnamed) {
    skipped_ = true;
    name_.clear();
    return;
  }
  // The disposition counts as written: the options parser trims and lower-cases its value.
  const std::string_view written = header("content-disposition").value_or("");
  if ((written.substr(0, written.find(';')) != "form-data" && !lenient_) || unnamed) {
    throw _invalid_multipart();
  }
  name_ = utf8_text(name->second);
  if (name_ == kMediaPart) {
    if (has_file && !lenient_) throw _invalid_multipart();
    // A later media part replaces the earlier one; the earlier file name stays without one.
    if (has_file) {
      // Bytes of the earlier media part must be gone before the first data of the new one arrives,
      // or the file would hold both.
      file_.restart();
      file_size = 0;
    }
    has_file = true;
    std::optional<std::string> given;
    if (const auto it = disposition.params.find("filename"); it != disposition.params.end()) {
      given = it->second;
    } else if (lenient_) {
      // Read leniently, the Content-Type's "name" stands in for a missing "filename".
      const auto type = support::parse_options_header(header("content-type"));
      if (const auto it = type.params.find("name"); it != type.params.end()) given = it->second;
    }
    // An empty file name counts as none.
    if (given && !given->empty()) {
      filename = utf8_text(*given);
    } else if (!lenient_) {
      filename = std::nullopt;
    }
    // The header's value is kept whole, parameters included; it is not cut at the semicolon as the
    // request's own type is.
    media_type = utf8_text(header("content-type").value_or("text/plain"));
  }
  const std::string encoding =
      support::ascii_lower(header("content-transfer-encoding").value_or("binary"));
  if (lenient_) {
    start_nested(support::parse_options_header(header("content-type")));
    // Only here is white space around the encoding dropped, and an unknown encoding is read as
    // plain bytes. Strict reading takes the value untrimmed and refuses an unknown one.
    const std::string trimmed = unicode_text::strip(encoding);
    if (trimmed == "base64") {
      lenient_base64_.emplace([this](std::string_view bytes) { write(bytes); });
    } else if (trimmed == "quoted-printable") {
      quoted_printable_.emplace([this](std::string_view bytes) { write(bytes); });
    }
    return;
  }
  if (encoding == "base64") {
    base64_.emplace([this](std::string_view bytes) { write(bytes); });
  } else if (encoding == "quoted-printable") {
    quoted_printable_.emplace([this](std::string_view bytes) { write(bytes); });
  } else if (encoding != "binary" && encoding != "8bit" && encoding != "7bit") {
    throw _invalid_multipart();
  }
}

// Every decoder ends here, as does undecoded data, so sizes are those of the decoded bytes. name_
// picks the target and must be set before any data arrives.
std::size_t MultipartUpload::write(std::string_view data) {
  if (name_ == kMediaPart) {
    file_.write(data);
    file_size += static_cast<std::int64_t>(data.size());
  } else {
    _metadata_bytes(data.size());
    data_.append(data);
  }
  return data.size();
}

void MultipartUpload::part_data(std::string_view data, std::size_t start, std::size_t end) {
  if (skipped_ || no_content_) return;
  const std::string_view piece = data.substr(start, end - start);
  // The nested parser gets the bytes as sent, before any transfer decoding. It may find its
  // opening delimiter in this very piece, so no_content_ is tested again afterwards.
  feed_nested(piece);
  if (no_content_) return;
  if (lenient_base64_) {
    lenient_base64_->write(piece);
  } else if (quoted_printable_) {
    quoted_printable_->write(piece);
  } else if (base64_) {
    // This decoder gets its input without white space, so line breaks inside the data are removed
    // first; the lenient one skips them itself.
    base64_->write(without_blanks(piece, stripped_));
  } else {
    write(piece);
  }
}

void MultipartUpload::part_end() {
  phase_ = Phase::between;
  if (skipped_) return;
  if (nested_) {
    try {
      // Finishing may still report an opening delimiter from the last bytes, so the flag is looked
      // at only after this. A framing error is ignored, as it does not undo an opening already
      // seen.
      nested_->finalize();
    } catch (const support::MultipartParseError&) {
    }
    nested_.reset();
    if (nested_opened_) drop_content();
  }
  // Dropped content needs no flush. Otherwise the decoders hand over what they still hold, which
  // has to happen before data_ is stored below.
  if (!no_content_) {
    if (base64_) base64_->finalize();
    if (quoted_printable_) quoted_printable_->finalize();
  }
  // A field sent twice keeps its last value. The media part is left out of the map, since its
  // bytes are in the staged file.
  if (name_ != kMediaPart) fields[name_] = data_;
}

void MultipartUpload::end() { ended = true; }

// Finishes a lenient upload whose closing delimiter never came, by making the calls the parser did
// not. Returns false when no part was ever opened, which the caller reports as malformed.
bool MultipartUpload::end_unclosed() {
  if (parts == 0) return false;
  if (phase_ == Phase::headers) {
    // A header line cut off by the end of the body still counts, provided its name had begun.
    if (!header_name_.empty()) header_end();
    headers_finished();
  }
  if (phase_ == Phase::data) part_end();
  return true;
}

// A part typed "multipart/..." with a boundary is a nested multipart body once its data holds an
// opening delimiter of that boundary; broken framing after it does not matter.
void MultipartUpload::start_nested(const support::OptionsHeader& content_type) {
  if (!content_type.value.starts_with("multipart/")) return;
  const auto boundary = content_type.params.find("boundary");
  if (boundary == content_type.params.end() || boundary->second.empty()) return;
  // Only the flag is set in the callback. Destroying the parser here would pull it away while its
  // own write is still running.
  const auto opened = [this] { nested_opened_ = true; };
  const auto event = [] {};
  const auto slice = [](std::string_view, std::size_t, std::size_t) {};
  // Of the nested body only the opening matters, so the other callbacks do nothing; reaching its
  // end counts as opened as well.
  nested_.emplace(boundary->second, support::MultipartCallbacks{.on_part_begin = opened,
                                                                .on_header_field = slice,
                                                                .on_header_value = slice,
                                                                .on_header_end = event,
                                                                .on_headers_finished = event,
                                                                .on_part_data = slice,
                                                                .on_part_end = event,
                                                                .on_end = opened});
}

void MultipartUpload::feed_nested(std::string_view data) {
  if (!nested_) return;
  try {
    nested_->write(data);
  } catch (const support::MultipartParseError&) {
    // Framing that breaks before any opening delimiter means the part is ordinary data, so the
    // watching stops and the content is kept.
    nested_.reset();
  }
  if (nested_opened_) {
    nested_.reset();
    drop_content();
  }
}

// The part's content is empty bytes: what it wrote so far is undone, the rest is not read.
void MultipartUpload::drop_content() {
  no_content_ = true;
  // base64_ needs no reset, because it is set up only in strict reading and a nested body is
  // looked for only in lenient reading.
  lenient_base64_.reset();
  quoted_printable_.reset();
  if (name_ == kMediaPart) {
    // Earlier pieces may already be in the file, so it is emptied along with its count; a media
    // part dropped this way ends up with size 0.
    file_.restart();
    file_size = 0;
  } else {
    data_.clear();
  }
}

}  // namespace detail

}  // namespace ondara::sidecar::scribe_intake
