// A Text AI voice-name reply: the bytes up to the first line break are one name to exclude, the
// rest is the reply. The names read from it are non-empty, trimmed, at most 48 code points,
// distinct by case folding and never an excluded name; cleaning any text keeps within 48 code
// points.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_voice_titles.hpp"

namespace {

using namespace ondara::sidecar;

bool trimmed(const std::u32string& text) {
  return !text.empty() && !unicode_text::is_space(text.front()) &&
         !unicode_text::is_space(text.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = bytes.find('\n');
  const std::string_view excluded =
      line_end == std::string_view::npos ? std::string_view() : bytes.substr(0, line_end);
  const std::string_view reply =
      line_end == std::string_view::npos ? bytes : bytes.substr(line_end + 1);

  ondara::fuzz::check(
      unicode_text::to_u32(textai_voice_titles::clean_voice_name(bytes)).size() <= 48,
      "a cleaned name has at most 48 code points");
  const std::vector<std::string> exclusions = textai_voice_titles::normalized_excluded_voice_names(
      {std::string(excluded), "Designed Voice", "designed voice"});
  std::set<std::string> excluded_keys;
  for (const std::string& name : exclusions) {
    ondara::fuzz::check(excluded_keys.insert(unicode_text::casefold(name)).second,
                        "exclusions are distinct by case folding");
  }
  std::set<std::string> taken;
  for (const std::string& name :
       textai_voice_titles::parse_voice_name_suggestions(reply, exclusions)) {
    const std::u32string points = unicode_text::to_u32(name);
    ondara::fuzz::check(trimmed(points) && points.size() <= 48,
                        "a name is trimmed, non-empty and at most 48 code points");
    const std::string key = unicode_text::casefold(name);
    ondara::fuzz::check(!excluded_keys.contains(key), "no excluded name is offered");
    ondara::fuzz::check(taken.insert(key).second, "names are distinct by case folding");
  }
  return 0;
}
