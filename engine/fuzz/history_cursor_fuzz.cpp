// History input: the bytes split at the first newline into a page cursor and a stored job
// result. A cursor either names a position that survives its own encoding exactly or reads as
// absent; a result of any shape gives an entry of every history task without failing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/history/history_work.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar::history;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string cursor = input.substr(0, newline);

  if (const auto position = _decode_history_cursor(cursor)) {
    ondara::fuzz::check(!std::isnan(position->first), "decoded time is a number");
    ondara::fuzz::check(!position->second.empty(), "decoded id is not empty");
    const auto again =
        _decode_history_cursor(_encode_history_cursor(position->first, position->second));
    ondara::fuzz::check(again.has_value(), "re-encoded cursor decodes");
    ondara::fuzz::check(std::memcmp(&again->first, &position->first, sizeof(double)) == 0,
                        "time survives the round trip");
    ondara::fuzz::check(again->second == position->second, "id survives the round trip");
  }

  if (newline == std::string::npos) return 0;
  const Json result = Json::parse(input.substr(newline + 1), nullptr, false);
  if (result.is_discarded()) return 0;
  (void)_speech_generation_source_mode(result);
  if (!result.is_object()) return 0;
  for (const auto& [name, task] : TASK_ALIASES) {
    const Json entry = history_item(std::string(name), "job_1", result, 1.5, 2.5);
    ondara::fuzz::check(entry.is_object() && entry.at("history_task") == name, "entry built");
    (void)entry.dump();
  }
  return 0;
}
