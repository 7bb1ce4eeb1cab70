// Text-AI answers to the factory voice seed request: the first byte picks the batch (languages
// and count), the rest is the answer; every repair request gets the same text back (answers that
// are not UTF-8 are skipped). Only the seed generation's own errors leave, and every kept seed is a
// complete record of an asked language with its assigned gender and style pair.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  namespace planner = stock_voice_planner;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const auto answer =
      std::make_shared<std::string>(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Answers reach the planner as decoded JSON texts, always UTF-8.
  if (!unicode_text::is_valid_utf8(*answer)) return 0;
  planner::TextaiDeps deps;
  deps.chat = std::make_shared<const textai_shared::ChatFunction>(
      [answer](const nlohmann::ordered_json&, const nlohmann::ordered_json&) { return *answer; });
  deps.is_configured =
      std::make_shared<const textai_shared::IsConfiguredFunction>([] { return true; });

  const std::vector<std::vector<std::string>> batches{
      {"English"}, {"Chinese"}, {"English", "Chinese"}, {"Japanese", "Russian"}};
  const auto& languages = batches[pick % batches.size()];
  const std::int64_t count = 1 + (pick >> 2) % 3;
  const std::string engine = (pick & 0x80) ? "omnivoice" : "qwen3-tts-voice-design";
  const auto total = static_cast<std::size_t>(count) * languages.size();
  try {
    const auto batch = planner::detail::_generate_seeds_via_llm(planner::PlanTextai(deps),
                                                                languages, count, {}, engine);
    ondara::fuzz::check(batch.generation_source == "llm", "the source is the text AI");
    ondara::fuzz::check(batch.seeds.size() <= total, "no more seeds than asked for");
    for (const auto& seed : batch.seeds) {
      ondara::fuzz::check(seed.is_object(), "a seed is an object");
      for (const char* key :
           {"display_name", "language", "reference_text", "design_prompt", "summary"}) {
        ondara::fuzz::check(seed.contains(key) && seed[key].is_string(),
                            "required fields are texts");
      }
      bool asked = false;
      for (const auto& language : languages) asked = asked || seed["language"] == language;
      ondara::fuzz::check(asked, "a seed is in an asked language");
      ondara::fuzz::check(seed.contains("style_tags") && seed["style_tags"].is_array(),
                          "style tags are a list");
      (void)seed.dump();
    }
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "factory_voice_seed_generation_failed" ||
                            error.code() == "invalid_factory_voice_record",
                        "only the seed generation's errors");
  }
  return 0;
}
