// A Text AI deletion-plan reply: any bytes are read as the reply and turned into suggestions over
// a fixed timed transcript, or refused with OndaraError. The same bytes, split at the first line
// break into a source and a result text, must give deletion ranges that are sorted, separated,
// inside the source and, from the alignment, leave exactly the result.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"

namespace {

using namespace ondara::sidecar;
using namespace ondara::sidecar::textai_trim_plans;

// The texts hold fillers and doubled words for a plan to delete, in two scripts. The last segment
// is blank and lasts no time, from 6.0 to 6.0, to cover that edge.
const std::vector<TrimSegment>& segments() {
  static const std::vector<TrimSegment> value = {
      {1, 0.0, 1.5, decode("so um I think")},
      {2, 1.5, 3.0, decode("we we went to to the shop.")},
      {3, 3.2, 6.0, decode("大家好，欢迎大家，嗯，欢迎大家来到今天这期视频。")},
      {4, 6.0, 6.0, decode(" ")}};
  return value;
}

// A finer cut of the same speech: 10 to 12 split segment 1, 13 equals segment 2, and 14 and 15
// join up to segment 3. The blank segment has no unit, and the ids do not overlap the segment ids.
const std::vector<TrimSegment>& units() {
  static const std::vector<TrimSegment> value = {
      {10, 0.0, 0.5, decode("so")},
      {11, 0.5, 1.0, decode("um")},
      {12, 1.0, 1.5, decode("I think")},
      {13, 1.5, 3.0, decode("we we went to to the shop.")},
      {14, 3.2, 4.0, decode("大家好，")},
      {15, 4.0, 6.0, decode("欢迎大家，嗯，欢迎大家来到今天这期视频。")}};
  return value;
}

// No value passes, as does an empty list. Ranges are half-open and need a gap between them: [0,2)
// and [3,5) pass in a text of length 10, while [0,2) and [2,4) fail because touching ranges should
// be one.
void check_ranges(const std::optional<RangeList>& ranges, std::size_t length) {
  if (!ranges) return;
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const Range& range = (*ranges)[i];
    ondara::fuzz::check(range.start < range.end && range.end <= length, "a range lies inside");
    // The first range is exempt because it may start at 0, which is also the initial previous_end.
    ondara::fuzz::check(i == 0 || range.start > previous_end, "ranges are sorted and separated");
    previous_end = range.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once, before the first reply is parsed, so log output does not slow the run or flood it.
  static const bool quiet = [] {
    log::get()->set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Json payload = textai_json_repair::parse_json_object(
        bytes, {.invalid_code = "transcript_edit_llm_invalid_json"});
    const Json result =
        detail::_normalize_transcript_edit_plans(payload, segments(), units(), "segment");
    // insert reports false in second for an id already present, which is what fails the check on a
    // duplicate.
    std::set<std::string> ids;
    for (const Json& suggestion : result.at("suggestions")) {
      ondara::fuzz::check(ids.insert(suggestion.at("id").get<std::string>()).second,
                          "suggestion ids are unique");
      ondara::fuzz::check(suggestion.at("deletion_candidates").size() == 1,
                          "one deletion candidate per suggestion");
    }
    (void)result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)detail::render_debug_payload(
        detail::_transcript_edit_grounded_suggestions_debug_payload(result));
  } catch (const OndaraError&) {
  }

  // This half runs even if the reply above was refused; without a line break there is no pair to
  // compare.
  const std::size_t split = bytes.find('\n');
  if (split != std::string_view::npos) {
    // Both sides are capped at 600 bytes to bound the alignment work. A cut can fall inside a
    // multi-byte character, so decode may be given an incomplete one. A line break at the very end
    // gives an empty result text.
    const Text source = decode(bytes.substr(0, std::min<std::size_t>(split, 600)));
    const Text result = decode(bytes.substr(split + 1, 600));
    const auto aligned = detail::_derive_deletion_ranges_via_subsequence_alignment(source, result);
    check_ranges(aligned, source.size());
    if (aligned) {
      // For example, deleting [0,3) from "we we go" leaves "we go".
      ondara::fuzz::check(detail::_apply_deletion_ranges(source, *aligned) == result,
                          "aligned ranges leave the result");
    }
    // The matcher's ranges are held to the shape rules only; they are not applied and compared
    // with the result.
    check_ranges(detail::_derive_deletion_ranges_via_sequence_matcher(source, result),
                 source.size());
  }
  return 0;
}
