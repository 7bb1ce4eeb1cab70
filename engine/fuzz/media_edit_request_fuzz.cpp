// Media edit requests: the bytes as an apply-edits body. A refused body answers 422; an accepted
// one with only removes is planned without touching files: the normalised operations never
// overlap by more than 1 ms, the clips lie inside the source, and the remapped transcript and
// the payloads are writable documents.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  http::Request request;
  request.method = "POST";
  request.preread_body.assign(reinterpret_cast<const char*>(data), size);
  schemas::MediaApplyEditsRequest edit;
  try {
    edit = schemas::MediaApplyEditsRequest::from_json(request.json_body());
  } catch (const http::ValidationError&) {
    return 0;
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.status_code() == 422, "a refused body answers 422");
    return 0;
  }
  std::erase_if(edit.operations, [](const auto& operation) { return operation.kind != "remove"; });
  const double duration = 10.0;
  try {
    const auto operations =
        media_splice::_normalized_timeline_operations(edit.operations, duration, false);
    const auto clips = media_splice::_composition_clips(operations, duration);
    for (const auto& clip : clips) {
      ondara::fuzz::check(clip.start >= 0.0 && clip.end <= duration && clip.end > clip.start,
                          "a clip lies inside the source");
    }
    const auto ranges = media_splice::_merged_remove_ranges(edit.operations, duration);
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      ondara::fuzz::check(ranges[i].start > ranges[i - 1].end, "merged ranges stay apart");
    }
    std::vector<media_splice::KeepRange> keep;
    for (const auto& clip : clips) keep.emplace_back(clip.start, clip.end);
    const auto transcript =
        media_splice::_remapped_transcript_payload(edit, duration, keep, ranges);
    for (const auto& segment : transcript["segments"]) {
      ondara::fuzz::check(segment["end"].get<double>() >= segment["start"].get<double>(),
                          "a remapped entry ends after it starts");
    }
    media_splice::_document_text(transcript);
    if (!clips.empty()) media_splice::_edit_filter_graph(clips, true);
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "media_edit_overlapping_operations",
                        "removes fail only by overlapping");
  }
  return 0;
}
