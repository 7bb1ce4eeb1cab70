/*
 * Parses WAVE headers by walking RIFF chunks, and writes WAVE files whose header is filled in
 * last. Memory and files share one walk through ByteSource; it needs the "fmt " chunk before
 * "data" and stops at the data chunk's header, so samples are never read there. The writer
 * reserves a blank header, appends samples while counting their bytes, and close() then puts the
 * real header over the blank one. That works because wav_stream_header() has the same length in
 * its RIFF and RF64 forms.
 */
#include "ondara_sidecar/support/riff_wave.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::support {
namespace {

constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kFormFieldsEnd = 12;  // "RIFF", size, "WAVE"
constexpr std::uint64_t kPcmFieldsSize = 16;
constexpr std::uint16_t kPcmFormatTag = 1;
// WAVE_FORMAT_EXTENSIBLE: ffmpeg writes it for more than two channels or above 48 kHz; its
// sub-format's first two bytes are the format tag proper.
constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;
// 16 bytes of PCM fields, 2 of extension size, 2 of valid bits and 4 of channel mask put the
// sub-format at 24; its 16 bytes end at 40.
constexpr std::uint64_t kExtensibleFieldsSize = 40;
constexpr std::size_t kSubFormatAt = 24;

// Random access to the bytes of one WAVE file; `read` is only asked for bytes below `size()`.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual std::string read(std::uint64_t at, std::size_t count) const = 0;
};

// Holds only a view: the bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t at, std::size_t count) const override {
    return std::string(bytes_.substr(static_cast<std::size_t>(at), count));
  }

 private:
  std::string_view bytes_;
};

// Borrows the descriptor and does not close it. The size is a snapshot, so a file that shrinks
// afterwards shows up as a zero-length read and becomes a WavParseError.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t at, std::size_t count) const override {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category(), "read WAVE header");
      if (got == 0) throw WavParseError("file ended inside the header");
      done += static_cast<std::size_t>(got);
    }
    return out;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Going through unsigned char stops a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// `fields` is the start of the "fmt " chunk's data, as far as it is present (at most 40 bytes).
void read_format(std::string_view fields, WavHeader& header) {
  if (fields.size() < 2) throw WavParseError("fmt chunk too short");
  const std::uint16_t tag = le16(fields, 0);
  if (tag == kExtensibleFormatTag) {
    if (fields.size() < kExtensibleFieldsSize) throw WavParseError("fmt chunk too short");
    if (le16(fields, kSubFormatAt) != kPcmFormatTag) {
      throw WavParseError("format tag is not integer PCM");
    }
  } else if (tag != kPcmFormatTag) {
    throw WavParseError("format tag is not integer PCM");
  }
  if (fields.size() < kPcmFieldsSize) throw WavParseError("fmt chunk too short");
  // An extensible file keeps 0xFFFE here, although its sub-format was checked to be integer PCM.
  header.format_tag = tag;
  header.channels = le16(fields, 2);
  header.frame_rate = le32(fields, 4);
  header.bits_per_sample = le16(fields, 14);
  // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, and 24 bits give 31 / 8 = 3. Zero bits give
  // 0, which is rejected below, before read_header() divides by the frame size.
  header.sample_width = (header.bits_per_sample + 7U) / 8U;
  if (header.channels == 0) throw WavParseError("zero channels");
  if (header.sample_width == 0) throw WavParseError("zero bits per sample");
}

// The end of the RIFF chunk: its declared end, or the end of the bytes when fewer are present.
std::uint64_t form_end(const ByteSource& source) {
  if (source.size() < kChunkHeaderSize) throw WavParseError("shorter than a chunk header");
  const std::string head = source.read(0, std::min<std::uint64_t>(source.size(), kFormFieldsEnd));
  if (head.compare(0, 4, "RIFF") != 0) throw WavParseError("not a RIFF file");
  // The sum is 64-bit, so a declared size of 0xFFFFFFFF does not wrap. A declared 36 ends the form
  // at 44.
  const std::uint64_t end = std::min(kChunkHeaderSize + le32(head, 4), source.size());
  // The length test comes first: it proves that `head` holds all 12 bytes before offset 8 is
  // compared.
  if (end < kFormFieldsEnd || head.compare(8, 4, "WAVE") != 0) {
    throw WavParseError("form type is not WAVE");
  }
  return end;
}

WavHeader read_header(const ByteSource& source) {
  const std::uint64_t end = form_end(source);
  WavHeader header;
  bool have_format = false;
  // The pad byte of an odd last chunk can put `at` one past `end`; testing `at <= end` first keeps
  // the unsigned subtraction from wrapping.
  for (std::uint64_t at = kFormFieldsEnd; at <= end && end - at >= kChunkHeaderSize;) {
    const std::string chunk = source.read(at, kChunkHeaderSize);
    const std::string_view id = std::string_view(chunk).substr(0, 4);
    const std::uint32_t size = le32(chunk, 4);
    const std::uint64_t data = at + kChunkHeaderSize;
    const std::uint64_t present = std::min<std::uint64_t>(size, end - data);
    // Returns before the overrun check below, so a cut-off data chunk still yields a header:
    // data_size and frame_count follow the declared size, data_present what is really there.
    if (id == "data") {
      if (!have_format) throw WavParseError("data chunk before fmt chunk");
      header.data_offset = data;
      header.data_size = size;
      header.data_present = present;
      header.frame_count = size / header.frame_size();
      return header;
    }
    if (id == "fmt ") {
      read_format(source.read(data, std::min(present, kExtensibleFieldsSize)), header);
      have_format = true;
    }
    if (present < size) throw WavParseError("chunk runs past the RIFF chunk");
    // Chunks start at even distances: 5 bytes of data at 20 are followed by a pad byte, and the
    // next chunk starts at 26.
    at = data + size + (size & 1U);
  }
  throw WavParseError(have_format ? "no data chunk" : "no fmt chunk");
}

}  // namespace

WavHeader read_wav_header(std::string_view bytes) { return read_header(MemorySource(bytes)); }

WavHeader read_wav_file_header(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
  // regular-file check then rejects.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + path.string());
  }
  if (!S_ISREG(info.st_mode)) throw WavParseError("not a regular file");
  return read_header(FileSource(fd.get(), static_cast<std::uint64_t>(info.st_size)));
}

// Returns a view into `bytes`, which must be the buffer the header was read from. Only whole
// frames count: with 4-byte frames and 10 declared bytes, 8 are returned, and 8 present bytes are
// enough.
std::string_view wav_sample_bytes(std::string_view bytes, const WavHeader& header) {
  const std::uint64_t wanted = header.frame_count * header.frame_size();
  if (wanted > header.data_present || header.data_offset + wanted > bytes.size()) {
    throw WavParseError("data chunk is shorter than its declared size");
  }
  return bytes.substr(static_cast<std::size_t>(header.data_offset),
                      static_cast<std::size_t>(wanted));
}

double wav_duration_seconds(std::string_view bytes) {
  const WavHeader header = read_wav_header(bytes);
  // read_format() lets a zero frame rate through, so the division is guarded here.
  if (header.frame_rate == 0) return 0.0;
  return static_cast<double>(header.frame_count) / static_cast<double>(header.frame_rate);
}

namespace {

constexpr std::uint64_t kRiffSizeLimit = std::numeric_limits<std::uint32_t>::max();
// Three 64-bit sizes and a 32-bit table length: 3 * 8 + 4 = 28.
constexpr std::uint32_t kDs64Size = 28;

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFFU));
  out.push_back(static_cast<char>((value >> 8) & 0xFFU));
}

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

// A negative `at` appends at the file position; otherwise the bytes go to that fixed offset and
// the position stays put. Short writes are continued until everything is out.
void write_all_at(int fd, std::string_view bytes, off_t at, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = at < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                               : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                          at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) files::throw_write_error("write", path);
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

std::string wav_stream_header(std::uint16_t channels, std::uint32_t sample_width,
                              std::uint32_t frame_rate, std::uint64_t data_bytes) {
  const std::uint32_t block_align = static_cast<std::uint32_t>(channels) * sample_width;
  // Counts everything after the first 8 bytes, pad byte included, while the data size written
  // below leaves the pad out.
  const std::uint64_t riff_size =
      WAV_STREAM_HEADER_SIZE - kChunkHeaderSize + data_bytes + (data_bytes & 1U);
  const bool rf64 = riff_size > kRiffSizeLimit;
  std::string out;
  out.reserve(WAV_STREAM_HEADER_SIZE);
  out += rf64 ? "RF64" : "RIFF";
  put32(out, rf64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(riff_size));
  out += "WAVE";
  // The JUNK chunk takes exactly the room of ds64, so both forms come to 12 + 36 + 24 + 8 = 80
  // bytes.
  out += rf64 ? "ds64" : "JUNK";
  put32(out, kDs64Size);
  if (rf64) {
    put64(out, riff_size);
    put64(out, data_bytes);
    put64(out, block_align == 0 ? 0 : data_bytes / block_align);
    put32(out, 0);  // no table entries
  } else {
    out.append(kDs64Size, '\0');
  }
  out += "fmt ";
  put32(out, static_cast<std::uint32_t>(kPcmFieldsSize));
  put16(out, kPcmFormatTag);
  put16(out, channels);
  put32(out, frame_rate);
  put32(out, frame_rate * block_align);
  put16(out, static_cast<std::uint16_t>(block_align));
  put16(out, static_cast<std::uint16_t>(sample_width * 8U));
  out += "data";
  put32(out, rf64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(data_bytes));
  return out;
}

WavStreamWriter::WavStreamWriter(const std::filesystem::path& path, std::uint16_t channels,
                                 std::uint32_t sample_width, std::uint32_t frame_rate)
    : path_(path), channels_(channels), sample_width_(sample_width), frame_rate_(frame_rate) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  try {
    // The blank header also moves the file position, so the samples appended later land behind it.
    // A throwing constructor gets no destructor call, hence the close in the handler.
    write_all_at(fd_, std::string(WAV_STREAM_HEADER_SIZE, '\0'), -1, path_);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

// Releases the descriptor without finishing the file: unless close() was called, the header stays
// blank.
WavStreamWriter::~WavStreamWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void WavStreamWriter::write(std::string_view sample_bytes) {
  if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "write " + path_.string());
  write_all_at(fd_, sample_bytes, -1, path_);
  data_bytes_ += sample_bytes.size();
}

// Pads odd data first, then writes the header over the blank one. A second call does nothing; if a
// write throws, fd_ is still set and the destructor closes it.
void WavStreamWriter::close() {
  if (fd_ < 0) return;
  if (data_bytes_ & 1U) write_all_at(fd_, std::string_view("\0", 1), -1, path_);
  write_all_at(fd_, wav_stream_header(channels_, sample_width_, frame_rate_, data_bytes_), 0,
               path_);
  // fd_ is cleared before the result is checked, so a failed close is not repeated on a number
  // that may already be reused.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) files::throw_write_error("close", path_);
}

}  // namespace ondara::sidecar::support
