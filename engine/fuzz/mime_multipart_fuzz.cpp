// The multipart reader: the first line of the input is the Content-Type value, the rest the
// body. Reading never fails, and every part's body lies inside the body it was read from.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/mime_multipart.hpp"

namespace {

using namespace ondara::sidecar::support;

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view content_type = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const MimeMessage message = parse_mime_multipart(content_type, body);
  ondara::fuzz::check(message.is_multipart || message.parts.empty(), "parts only of multipart");
  for (const MimePart& part : message.parts) {
    ondara::fuzz::check(inside(part.raw_body(), body), "a part's body lies inside the body");
    static_cast<void>(part.content_type());
    static_cast<void>(part.disposition_type());
    static_cast<void>(part.filename());
    static_cast<void>(part.param("Content-Disposition", "name"));
    const auto content = part.content();
    ondara::fuzz::check(content.has_value() != part.is_multipart(), "content of a leaf part");
  }
  return 0;
}
