// receive_transcription fed a 256 MiB body from memory in three forms (raw, one binary
// multipart part, one base64 part in 76-character lines), beside the floor measured in the same
// run: the same body bytes written with write(2) in 64 KiB pieces to a new file in the staging
// folder. Also prints the call's peak memory above what the process held before it, for the
// full body and for a 16 MiB one, which must not differ much. Prints figures; asserts nothing.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/transcription/scribe_intake.hpp"

namespace {

namespace fs = std::filesystem;
namespace sidecar = ondara::sidecar;
using Clock = std::chrono::steady_clock;
using ondara::bench::median;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kBodySize = 256 * kMiB;
constexpr std::size_t kSmallBodySize = 16 * kMiB;
constexpr std::size_t kPiece = 64 * 1024;
constexpr int kRuns = 5;
constexpr const char* kBoundary = "bench-boundary-7f3a";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string random_bytes(std::size_t size) {
  std::mt19937_64 generator(42);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = generator();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
  }
  return bytes;
}

std::string multipart_head(std::string_view encoding) {
  std::string head = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"take.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n";
  if (!encoding.empty()) head += "Content-Transfer-Encoding: " + std::string(encoding) + "\r\n";
  return head + "\r\n";
}
std::string multipart_tail() { return std::string("\r\n--") + kBoundary + "--\r\n"; }

// A form of exactly `size` bytes whose file part is random binary data.
std::string binary_form(std::size_t size) {
  const std::string head = multipart_head("");
  const std::string tail = multipart_tail();
  return head + random_bytes(size - head.size() - tail.size()) + tail;
}

// A form of at most `size` bytes whose file part is random data in base64 lines of 76
// characters.
std::string base64_form(std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string head = multipart_head("base64");
  const std::string tail = multipart_tail();
  const std::size_t lines = (size - head.size() - tail.size()) / 78;
  const std::string media = random_bytes(lines * 57);
  std::string body = head;
  body.reserve(size);
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t i = line * 57; i < (line + 1) * 57; i += 3) {
      const unsigned v = static_cast<unsigned char>(media[i]) << 16 |
                         static_cast<unsigned char>(media[i + 1]) << 8 |
                         static_cast<unsigned char>(media[i + 2]);
      body += kAlphabet[(v >> 18) & 63];
      body += kAlphabet[(v >> 12) & 63];
      body += kAlphabet[(v >> 6) & 63];
      body += kAlphabet[v & 63];
    }
    body += "\r\n";
  }
  return body + tail;
}

// The body handed out in 64 KiB pieces, as the body-limit layer replays it.
class MemoryBody final : public sidecar::http::BodySource {
 public:
  explicit MemoryBody(std::string_view body) : body_(body) {}
  std::optional<std::string> next_piece() override {
    if (offset_ >= body_.size()) return std::nullopt;
    const std::string_view piece = body_.substr(offset_, kPiece);
    offset_ += piece.size();
    return std::string(piece);
  }
  std::size_t size() const override { return body_.size(); }

 private:
  std::string_view body_;
  std::size_t offset_ = 0;
};

// kB of a "Vm..." line of /proc/self/status.
long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the process's peak resident size to its current size.
bool reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  return static_cast<bool>(clear_refs.flush());
}

struct Received {
  double seconds = 0;
  long peak_kib = -1;  // above the resident size before the call
  std::int64_t size = 0;
};

Received receive(sidecar::scribe_stage::ScribeStage& stage, std::string_view body,
                 const std::string& content_type) {
  sidecar::http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/audio/transcriptions";
  request.headers.emplace("Content-Type", content_type);
  request.body_source = std::make_shared<MemoryBody>(body);
  const bool peak_known = reset_peak();
  const long before = status_kib("VmRSS");
  const auto start = Clock::now();
  const auto upload = sidecar::scribe_intake::receive_transcription(request, stage);
  Received received{seconds_since(start), -1, upload.source.size};
  if (peak_known) received.peak_kib = status_kib("VmHWM") - before;
  upload.source.release();
  return received;
}

// Seconds to write `body` to a new file in `folder` with write(2) in 64 KiB pieces.
double floor_seconds(const fs::path& folder, std::string_view body) {
  const fs::path path = folder / "floor.bin";
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  for (std::size_t offset = 0; fd >= 0 && offset < body.size(); offset += kPiece) {
    const std::string_view piece = body.substr(offset, kPiece);
    if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
  }
  if (fd >= 0) ::close(fd);
  const double seconds = seconds_since(start);
  fs::remove(path);
  return seconds;
}

struct Form {
  const char* name;
  std::string content_type;
  std::string (*make)(std::size_t);
  double aim;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";  // runs the forms whose name has it
  std::string root_template = (fs::temp_directory_path() / "ondara-intake-bench-XXXXXX").string();
  if (!::mkdtemp(root_template.data())) return 1;
  const fs::path root = root_template;
  sidecar::scribe_stage::ScribeStage stage(root / "transcription-inputs");
  stage.allocate().release();  // creates the session folder
  const fs::path folder = root / "transcription-inputs";

  const std::string form_type = std::string("multipart/form-data; boundary=") + kBoundary;
  const Form forms[] = {
      {"raw", "application/octet-stream", random_bytes, 0.7},
      {"multipart binary", form_type, binary_form, 0.7},
      {"multipart base64", form_type, base64_form, 0.3},
  };
  std::printf("receive_transcription, %zu MiB bodies from memory, medians of %d alternating runs\n",
              kBodySize / kMiB, kRuns);
  std::printf("  %-17s %10s %12s %7s %6s %13s %13s\n", "form", "MiB/s", "floor MiB/s", "ratio",
              "aim", "peak (256M)", "peak (16M)");
  for (const Form& form : forms) {
    if (std::string(form.name).find(only) == std::string::npos) continue;
    Received small;
    {
      const std::string body = form.make(kSmallBodySize);
      small = receive(stage, body, form.content_type);
    }
    const std::string body = form.make(kBodySize);
    std::vector<double> rates, floors, ratios;
    long peak = -1;
    std::int64_t media = 0;
    for (int run = 0; run < kRuns; ++run) {
      floors.push_back(static_cast<double>(body.size()) / floor_seconds(folder, body));
      const Received received = receive(stage, body, form.content_type);
      rates.push_back(static_cast<double>(body.size()) / received.seconds);
      ratios.push_back(rates.back() / floors.back());
      peak = std::max(peak, received.peak_kib);
      media = received.size;
    }
    const double rate = median(rates);
    const double floor = median(floors);
    const double ratio = median(ratios);
    std::printf("  %-17s %10.0f %12.0f %7.2f %6.1f %10.1f MiB %10.1f MiB%s\n", form.name,
                rate / kMiB, floor / kMiB, ratio, form.aim, static_cast<double>(peak) / 1024.0,
                static_cast<double>(small.peak_kib) / 1024.0,
                ratio >= form.aim ? "" : "  BELOW AIM");
    std::printf("  %-17s %zu body bytes, %lld media bytes stored\n", "", body.size(),
                static_cast<long long>(media));
    char aim[16];
    std::snprintf(aim, sizeof aim, ">= %.1f", form.aim);
    ondara::bench::report_row({std::string("upload ") + form.name + " MiB/s, 256 MiB", rate / kMiB,
                               floor / kMiB, ratio, aim, ratio >= form.aim});
  }
  std::printf(
      "  rates count body bytes; peak is resident memory above the process's before the\n"
      "  call (the body itself is already resident); -1 when it cannot be read\n");
  stage.close();
  fs::remove_all(root);
  return 0;
}
