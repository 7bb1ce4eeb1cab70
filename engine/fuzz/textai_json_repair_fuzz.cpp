// A model's answer: any bytes go through the strict reader and the whole repair and
// speech-script normalisation; each ends in a value, an engine error or a reader's limit (too
// deep, an unusable key), and every value renders as JSON.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"
#include "ondara_sidecar/text_ai/textai_script_split.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondara::sidecar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)textai_json_repair::read_strict_json(bytes).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const textai_json_repair::ReaderError&) {
  } catch (const textai_json_repair::ReaderLimitError&) {
  }
  try {
    const nlohmann::ordered_json payload = textai_json_repair::parse_json_object(bytes);
    ondara::fuzz::check(payload.is_object(), "the answer's value is an object");
    const nlohmann::ordered_json result =
        textai_script_split::normalize_speech_script_analysis(payload);
    (void)result.dump();
    ondara::fuzz::check(!result["speakers"].empty() && !result["blocks"].empty(),
                        "a result has speakers and blocks");
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code().starts_with("speech_script_llm_"),
                        "refusals carry the task's codes");
  } catch (const textai_json_repair::ReaderLimitError&) {
  }
  return 0;
}
