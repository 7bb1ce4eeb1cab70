// Output of the recognition worker of the factory voice audit: the bytes split at the first NUL
// into standard output and error output, read as a finished run with exit status 0 and 1. The
// outcome is the printed object or an error record with a known reason and a short message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string out = input.substr(0, split);
  const std::string err = split == std::string::npos ? "" : input.substr(split + 1);
  const auto check_excerpt = [](const nlohmann::ordered_json& outcome) {
    ondara::fuzz::check(outcome.value("status", "") == "error", "an error record");
    const std::string message = outcome.value("message", "");
    ondara::fuzz::check(unicode_text::is_valid_utf8(message), "messages are UTF-8");
    ondara::fuzz::check(unicode_text::to_u32(message).size() <= 2000, "excerpts are short");
  };
  check_excerpt(stock_voice_grading::worker_outcome(false, 1, out, err));
  const auto finished = stock_voice_grading::worker_outcome(false, 0, out, err);
  ondara::fuzz::check(finished.is_object(), "an object");
  const std::string read = unicode_text::to_utf8(unicode_text::to_u32(out));
  if (nlohmann::ordered_json::parse(read, nullptr, false).is_discarded()) check_excerpt(finished);
  return 0;
}
