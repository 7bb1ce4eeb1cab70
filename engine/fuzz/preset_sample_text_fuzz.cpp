// Preset sample text input: the bytes as a text-AI reply (fence, JSON, members) and as a stored
// sample text file. A reply gives a two-member record or fails with a parse error or "LLM did not
// return expected JSON"; a file reads as a map of strings or as none, or is refused when it is
// not UTF-8.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_samples.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace {

const std::filesystem::path& preset_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "preset-text-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ondara::fuzz::fail("no temporary folder");
    ::setenv("ONDARA_FACTORY_VOICE_MANIFEST", (pattern + "/manifest.json").c_str(), 1);
    return ondara::sidecar::stock_voice_samples::preset_sample_folder();
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace samples = ondara::sidecar::stock_voice_samples;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const char* language : {"English", "Chinese"}) {
    try {
      const auto record = samples::detail::read_preset_text_answer(input, language);
      ondara::fuzz::check(record.size() == 2 && record["sample_text"].is_string() &&
                              record["sample_text_zh"].is_string(),
                          "an accepted reply gives both texts");
    } catch (const nlohmann::json::exception&) {
    } catch (const std::runtime_error& error) {
      ondara::fuzz::check(std::string(error.what()) == "LLM did not return expected JSON",
                          "a refused reply names the shape");
    }
  }
  ondara::sidecar::files::atomic_write(preset_folder() / "kokoro_voice.txt", input);
  std::optional<nlohmann::ordered_json> stored;
  try {
    stored = samples::read_preset_sample_text("kokoro:voice");
  } catch (const std::invalid_argument&) {
    ondara::fuzz::check(!ondara::sidecar::unicode_text::is_valid_utf8(input),
                        "only bytes that are not UTF-8 are refused");
  }
  if (stored) {
    ondara::fuzz::check(stored->is_object(), "a stored text is an object");
    for (const auto& [key, value] : stored->items()) {
      ondara::fuzz::check(value.is_string(), "every stored member is a string");
    }
  }
  return 0;
}
