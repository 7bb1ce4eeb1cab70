// Factory voice plan bodies: read by the shared field reader, then planned with an unconfigured
// text AI. A body is refused with "invalid_request"; an accepted one ends in one of the plan's
// own refusals and never writes the staging store.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace {

// Creates the folder on the first call only, through the static's initialiser; later inputs in the
// same process get the same path back.
const std::filesystem::path& staging_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "factory-voice-plan-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer itself, so pattern must be writable and holds the
    // real folder name by the time setenv reads it. The final 1 overwrites a value inherited from
    // the environment.
    if (::mkdtemp(pattern.data()) == nullptr) ondara::fuzz::fail("no temporary folder");
    ::setenv("ONDARA_FACTORY_VOICE_STAGING_DIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

ondara::sidecar::stock_voice_planner::TextaiDeps unconfigured() {
  ondara::sidecar::stock_voice_planner::TextaiDeps deps;
  deps.chat = std::make_shared<const ondara::sidecar::textai_shared::ChatFunction>(
      [](const nlohmann::ordered_json&, const nlohmann::ordered_json&) -> std::string {
        // fail never returns, so the lambda needs no return statement despite its std::string
        // result.
        ondara::fuzz::fail("an unconfigured text AI is never asked");
      });
  deps.is_configured = std::make_shared<const ondara::sidecar::textai_shared::IsConfiguredFunction>(
      [] { return false; });
  return deps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  // Runs before the planner is called, so the staging variable already points at the temporary
  // folder.
  const auto& folder = staging_folder();
  const auto body = nlohmann::ordered_json::parse(
      std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  // With exceptions turned off, malformed JSON comes back as a discarded value; such input is
  // skipped, not counted as a refusal.
  if (body.is_discarded()) return 0;
  routes::factory_voice_bodies::PlanBody plan;
  try {
    plan = routes::factory_voice_bodies::read_plan_body(body);
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_request", "a refused body is a validation error");
    return 0;
  }
  static const stock_voice_planner::TextaiDeps deps = unconfigured();
  try {
    stock_voice_planner::create_factory_voice_plan(stock_voice_planner::PlanTextai(deps),
                                                   plan.languages, plan.count_per_language,
                                                   plan.engine_model_id);
    // Reached only if planning returns normally. fail aborts instead of throwing, so the handler
    // below cannot swallow it.
    ondara::fuzz::fail("a plan without text AI succeeded");
  } catch (const OndaraError& error) {
    // Exceptions of types other than OndaraError are not caught here and end the run too.
    ondara::fuzz::check(error.code() == "invalid_factory_voice_record" ||
                            error.code() == "factory_voice_language_unsupported" ||
                            error.code() == "factory_voice_llm_not_configured",
                        "only the plan's own refusals");
  }
  ondara::fuzz::check(!std::filesystem::exists(folder / "factory-voice-staging.json"),
                      "a refused plan writes nothing");
  return 0;
}
