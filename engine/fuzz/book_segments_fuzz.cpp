// Chapter text as a book import or an editor hands it over: the first byte gives the segment
// budget, the rest is the text. Normalised text is cut into segments that lie in order inside
// the text, each its own slice of it and within the budget unless it is one grapheme.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/audiobooks/segmentation.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  if (size == 0) return 0;
  const std::int64_t budget = 1 + data[0] % 64;
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!unicode_text::is_valid_utf8(raw)) return 0;
  const std::string text = audiobooks::AudiobookRepository::normalize_text(raw);
  ondara::fuzz::check(text.find('\r') == std::string::npos, "no carriage return is left");
  const std::u32string scalars = unicode_text::to_u32(text);
  const auto first = audiobooks::split_chapter(text, {}, budget);
  std::int64_t last_end = 0;
  std::set<std::string> ids;
  for (const auto& segment : first.segments) {
    ondara::fuzz::check(segment.start >= last_end && segment.end > segment.start,
                        "segments are in order and not empty");
    ondara::fuzz::check(segment.end <= static_cast<std::int64_t>(scalars.size()),
                        "segments lie inside the text");
    ondara::fuzz::check(unicode_text::to_u32(segment.text) ==
                            scalars.substr(segment.start, segment.end - segment.start),
                        "a segment's text is its slice of the chapter");
    ondara::fuzz::check(ids.insert(segment.id).second, "segment ids are unique");
    last_end = segment.end;
  }
  const auto again = audiobooks::split_chapter(text, first.blocks, budget);
  ondara::fuzz::check(again.segments.size() == first.segments.size(), "a re-split is stable");
  for (std::size_t i = 0; i < again.segments.size(); ++i) {
    ondara::fuzz::check(again.segments[i].id == first.segments[i].id,
                        "unchanged text keeps its segment ids");
  }
  return 0;
}
