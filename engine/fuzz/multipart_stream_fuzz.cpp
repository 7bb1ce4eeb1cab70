// The upload road fed outside bytes: receive_transcription over a staging folder of its own.
// Input: two bytes (little-endian) that pick where the body is split in two pieces, the
// Content-Type up to the first line feed, then the body. Only OndaraError below status 500 is an
// expected failure; every other exception aborts.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/transcription/scribe_intake.hpp"

namespace {

namespace sidecar = ondara::sidecar;

class Pieces final : public sidecar::http::BodySource {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  std::optional<std::string> next_piece() override {
    if (next_ == pieces_.size()) return std::nullopt;
    return pieces_[next_++];
  }
  std::size_t size() const override { return pieces_[0].size() + pieces_[1].size(); }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

sidecar::scribe_stage::ScribeStage& stage() {
  static sidecar::scribe_stage::ScribeStage instance([] {
    std::string folder =
        (std::filesystem::temp_directory_path() / "multipart-fuzz-XXXXXX").string();
    if (!::mkdtemp(folder.data())) abort();
    return std::filesystem::path(folder) / "transcription-inputs";
  }());
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The second byte's top bit picks the synchronous route's lenient form rules.
  const bool lenient = (data[1] & 0x80) != 0;
  const std::size_t split = data[0] | static_cast<std::size_t>(data[1] & 0x7f) << 8;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const std::string content_type(rest.substr(0, line_end));
  const std::string_view body = rest.substr(line_end + 1);
  const std::size_t cut = split % (body.size() + 1);

  sidecar::http::Request request;
  request.method = "POST";
  request.path = "/v1/jobs/audio/transcriptions";
  request.headers.emplace("Content-Type", content_type);
  request.body_source = std::make_shared<Pieces>(
      std::vector<std::string>{std::string(body.substr(0, cut)), std::string(body.substr(cut))});
  try {
    const auto upload =
        sidecar::scribe_intake::receive_transcription(request, stage(), 1 << 20, lenient);
    upload.source.release();
  } catch (const sidecar::OndaraError& error) {
    if (error.status_code() >= 500) abort();
  } catch (...) {
    abort();
  }
  return 0;
}
