// A provider's answer: any bytes are read in both wire formats into a chat-completion record or
// refused with a ProviderError; a record always renders as JSON (no invalid UTF-8 survives).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondara::sidecar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ondara::fuzz::check(unicode_text::is_valid_utf8(textai_wire::to_valid_utf8(bytes)),
                      "repaired text is valid UTF-8");
  for (const bool anthropic : {false, true}) {
    try {
      const nlohmann::ordered_json answer = textai_wire::read_answer(bytes, anthropic);
      (void)answer.dump();
      if (anthropic) {
        ondara::fuzz::check(answer["choices"].size() == 1, "a mapped answer has one choice");
      }
    } catch (const textai_wire::ProviderError& error) {
      ondara::fuzz::check(error.type_name() == "APIError", "refusals are APIError");
    }
  }
  return 0;
}
