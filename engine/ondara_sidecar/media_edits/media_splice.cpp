/*
 * Cuts timed ranges out of an audio or video file, or puts other sound in their place, and saves
 * the result with a JSON manifest and, where one can be made, a matching transcript. A request
 * passes through source resolution, an ffprobe duration, a sorted and checked timeline of
 * operations, a list of clips, one ffmpeg run and the artifact store. The clip list ties the
 * results together: the filter graph, the manifest and the transcript's new times are all derived
 * from it. The steps depend on their order, since clips need a sorted timeline without overlaps,
 * and the rendered file must be probed and copied while its temporary folder still exists. Raw
 * filesystem paths are accepted only when the caller passes the permission flag; registered
 * artifacts need no such flag.
 */
#include "ondara_sidecar/media_edits/media_splice.hpp"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice_detail.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/transcription/scribe_output.hpp"

namespace ondara::sidecar::media_splice {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using detail::append;
using detail::ffmpeg_with_inputs;
using detail::fixed;
using detail::kTolerance;
using detail::media_error;
using detail::optional_json;
using detail::require_ffmpeg;
using detail::run_to_output;
using detail::save_json_artifact;
using detail::starts_with;

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The error_code overload does not throw, so a path that cannot be examined counts as no file.
bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// ---- timeline ----

struct Padded {
  // Seconds on the source's timeline. pad_and_clamp hands out a value only when 0 <= start < end
  // <= duration.
  double start;
  double end;
};

std::optional<Padded> pad_and_clamp(const schemas::MediaEditOperationRequest& operation,
                                    double duration) {
  double start = operation.start - static_cast<double>(operation.padding_before_ms) / 1000.0;
  // The negated comparisons here and for the end also catch NaN, which compares false with
  // everything: a NaN start becomes 0 and a NaN end becomes the duration.
  if (!(start > 0.0)) start = 0.0;
  double end = operation.end + static_cast<double>(operation.padding_after_ms) / 1000.0;
  if (!(end < duration)) end = duration;
  if (end <= start) return std::nullopt;
  return Padded{start, end};
}

// `position` is the 1-based place in the request, with skipped operations counted too.
// _normalized_timeline_operations and _merged_remove_ranges both pass index + 1, so an operation
// without an id is called, say, "op_3" in the timeline and in the merged ranges alike.
std::string operation_id(const schemas::MediaEditOperationRequest& operation,
                         std::size_t position) {
  return non_empty(operation.id) ? *operation.id : "op_" + std::to_string(position);
}

// An absent length is written as 0.0, so the payloads hold a number here and never null.
double replacement_duration_or_zero(const std::optional<double>& duration) {
  return duration ? round6(*duration) : 0.0;
}

// The records in a stable order of (start, end). They cannot be assigned, so they are copied
// into a new list in that order rather than sorted in place.
template <class Record>
std::vector<Record> sorted_by_range(const std::vector<Record>& records) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted instead of records. Stability keeps records with the same start and end in
  // request order, so the output does not vary between runs.
  std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
    return std::pair(records[a].start, records[a].end) <
           std::pair(records[b].start, records[b].end);
  });
  std::vector<Record> sorted;
  sorted.reserve(records.size());
  for (const std::size_t i : order) sorted.push_back(records[i]);
  return sorted;
}

// ---- documents ----

ordered_json ranges_json(const std::vector<EditRange>& ranges) {
  ordered_json list = ordered_json::array();
  for (const auto& range : ranges) list.push_back(_range_payload(range));
  return list;
}

// Joins the stripped texts with one space between entries. An entry without a string "text" still
// adds its separator, because `first` goes by position and not by content; the last strip removes
// what this leaves at the two ends.
std::string joined_segment_text(const ordered_json& segments) {
  std::string joined;
  bool first = true;
  for (const auto& segment : segments) {
    const auto text = segment.find("text");
    const std::string piece = text != segment.end() && text->is_string()
                                  ? unicode_text::strip(text->get<std::string>())
                                  : std::string();
    if (!first) joined += ' ';
    joined += piece;
    first = false;
  }
  return unicode_text::strip(joined);
}

ordered_json member_forms(const std::vector<schemas::MediaEditTranscriptSegmentRequest>& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& entry : entries) list.push_back(_segment_member_form(entry));
  return list;
}

// Entries that lie wholly in removed material have no remapped form and drop out, so the list can
// be shorter than its input and an index into one does not fit the other.
ordered_json remapped_entries(
    const std::vector<schemas::MediaEditTranscriptSegmentRequest>& entries,
    const std::vector<KeepRange>& keep_ranges) {
  ordered_json list = ordered_json::array();
  for (const auto& entry : entries) {
    if (auto remapped = _remap_segment(_segment_member_form(entry), keep_ranges))
      list.push_back(std::move(*remapped));
  }
  return list;
}

}  // namespace

namespace detail {

// An absent `type` becomes "invalid_request_error", so a caller can pass std::nullopt just to
// reach the later parameters, as _parse_probe_duration does to attach a cause.
OndaraError media_error(const std::string& code, std::string message, int status,
                        std::string suggestion, const std::string& capability,
                        std::optional<std::string> type, bool retryable, std::exception_ptr cause) {
  return OndaraError(
      {.code = code,
       .message = std::move(message),
       .type = type ? std::move(type) : std::optional<std::string>("invalid_request_error"),
       .status_code = status,
       .retryable = retryable,
       .suggestion = std::move(suggestion),
       .fallback_capability = capability,
       .cause = std::move(cause)});
}

// ---- tools ----

fs::path require_ffmpeg(const std::string& capability) {
  // The search path is read at each call, so an ffmpeg installed while the engine runs is found on
  // the next request. When there is none, the status is 503 in both cases and only the wording
  // depends on the capability.
  if (auto ffmpeg = media_intake::find_media_tool("ffmpeg")) return *ffmpeg;
  if (capability == REPAIR_CAPABILITY) {
    throw media_error("media_encoder_unavailable", "Ondara could not find ffmpeg for media repair.",
                      503, "Install ffmpeg, then retry repairing the media.", capability,
                      "dependency_error");
  }
  throw media_error("media_encoder_unavailable", "Ondara could not find ffmpeg for media editing.",
                    503, "Install ffmpeg, then retry applying edits to media.", capability,
                    "dependency_error");
}

// "ffmpeg -nostdin -y -v error" and the guarded inputs, in order.
std::vector<std::string> ffmpeg_with_inputs(const fs::path& ffmpeg,
                                            const std::vector<fs::path>& inputs) {
  // -nostdin stops ffmpeg from taking commands on standard input, -y lets it overwrite an existing
  // output without asking, and "-v error" keeps standard error down to the messages worth logging.
  // The order of `inputs` sets ffmpeg's input numbers: the first is 0, and filter graphs refer to
  // them by these numbers.
  std::vector<std::string> command{ffmpeg.string(), "-nostdin", "-y", "-v", "error"};
  for (const auto& input : inputs) {
    for (auto& argument : media_intake::media_input_arguments(input))
      command.push_back(std::move(argument));
  }
  return command;
}

// Succeeds only if the tool returned 0 and the output exists as a regular file. No options are
// passed, so the default time-out of 600 s applies and there is no cancellation check; a timed-out
// run returns 124 and so counts as a failure. `what` becomes part of the log event, as "render"
// gives "media_splice.render_failed".
bool run_to_output(const std::vector<std::string>& command, const fs::path& output,
                   const char* what) {
  const auto result = media_intake::run_media_tool(command);
  if (result.returncode == 0 && is_file(output)) return true;
  // The caller learns only that the run failed, so the tool's own explanation is kept here, cut to
  // its first 2000 bytes to bound the log line.
  log::get()->warn("media_splice.{}_failed status={} stderr={}", what, result.returncode,
                   result.stderr_bytes.substr(0, 2000));
  return false;
}

artifacts::Artifact save_json_artifact(const ordered_json& document, const std::string& media_type,
                                       std::optional<double> duration, const std::string& job_id) {
  return artifacts::save_artifact(_document_text(document), {.media_type = media_type,
                                                             .extension = "json",
                                                             .duration_seconds = duration,
                                                             .originating_job_id = job_id});
}

}  // namespace detail

// ---- small shared operations ----

fs::path _cache_root() { return artifacts::cache_root(); }

// Goes by the last suffix of the file name in any letter case, so "take.one.MP4" is "video/mp4". A
// name whose only dot comes first, such as ".mp4", is a hidden file without a suffix. The fallback
// type is neither audio nor video, so source resolution refuses it.
std::string _guess_media_type(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  const std::string extension = support::ascii_lower(name.substr(dot));
  if (extension == ".mp4" || extension == ".m4v") return "video/mp4";
  if (extension == ".mov") return "video/quicktime";
  if (extension == ".mkv") return "video/x-matroska";
  if (extension == ".webm") return "video/webm";
  if (extension == ".wav") return "audio/wav";
  if (extension == ".mp3") return "audio/mpeg";
  if (extension == ".m4a" || extension == ".aac") return "audio/mp4";
  return "application/octet-stream";
}

// Rounds by way of decimal text: 1.23456789 is written as "1.234568" and read back, which gives
// the double nearest to that text and so a short number in the JSON. Infinities and NaN come back
// unchanged. `rounded` starts as the value itself because from_chars leaves it untouched when it
// fails.
double round6(double value) {
  if (!std::isfinite(value)) return value;
  const std::string text = fixed(value, 6);
  double rounded = value;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

// ---- source resolution ----

OndaraError _raw_source_path_forbidden(const std::string& fallback_capability) {
  return media_error("media_source_path_forbidden",
                     "Raw filesystem paths in this request require the X-Ondara-Token loopback "
                     "header.",
                     403,
                     "Present the sidecar token from <state root>/.api-token, or reference a "
                     "registered artifact id instead of a filesystem path.",
                     fallback_capability);
}

// An artifact id goes before a path. The path takes over only when the id is unknown to the store,
// and then it needs the same permission as a path given alone; an unknown id without a path is a
// 404. A known artifact whose file is gone does not fall back to the path: it ends in
// "media_source_not_found".
ResolvedSource _resolve_source_media_from_request(const schemas::MediaEditSourceRequest& source,
                                                  bool raw_path_permitted) {
  // The type is settled in three steps: the request's own, trimmed and lower-cased, then the
  // stored artifact's, then a guess from the file name. A later step is tried only while the type
  // is still empty.
  std::string media_type = unicode_text::lower(unicode_text::strip(source.media_type.value_or("")));
  std::optional<fs::path> fallback;
  if (non_empty(source.path)) fallback = paths::expand_user(*source.path);
  std::optional<fs::path> file;
  if (non_empty(source.artifact_id)) {
    const auto row = persistence::get_default_state_store().get_artifact(*source.artifact_id);
    if (row) {
      file = row->path;
      if (media_type.empty()) media_type = row->media_type;
    } else if (!fallback) {
      throw media_error("artifact_not_found",
                        "Artifact '" + *source.artifact_id + "' was not found.", 404,
                        "Refresh transcription history and try again.", APPLY_EDITS_CAPABILITY);
    } else if (!raw_path_permitted) {
      throw _raw_source_path_forbidden();
    } else {
      file = fallback;
    }
  } else if (non_empty(source.path)) {
    if (!raw_path_permitted) throw _raw_source_path_forbidden();
    file = fallback;
  }
  if (!file) {
    throw media_error("media_source_missing", "A source media artifact_id or path is required.",
                      400, "Pass the source artifact from the transcription result.",
                      APPLY_EDITS_CAPABILITY);
  }
  if (!is_file(*file)) {
    throw media_error("media_source_not_found", "The source media file was not found.", 404,
                      "Regenerate the transcript or choose the original media file again.",
                      APPLY_EDITS_CAPABILITY);
  }
  if (media_type.empty()) media_type = _guess_media_type(*file);
  // The prefix checked here is used again by apply_media_splice, where "video/" selects an MP4
  // output and everything else a WAV, so any type let through must belong to one of the two
  // families.
  if (!starts_with(media_type, "audio/") && !starts_with(media_type, "video/")) {
    throw media_error("unsupported_media_edit_source",
                      "Media type '" + media_type + "' cannot be edited.", 400,
                      "Use an audio or video source media artifact.", APPLY_EDITS_CAPABILITY);
  }
  return {*file, media_type};
}

ResolvedSource _resolve_source_media(const schemas::MediaApplyEditsRequest& request,
                                     bool raw_path_permitted) {
  return _resolve_source_media_from_request(request.source_media, raw_path_permitted);
}

// Applies the path rule to a whole list of sources without touching the files. A path that comes
// with a known artifact id passes, because resolution then uses the artifact's file and ignores
// the path. Blank paths are passed over, and the first source that breaks the rule raises the 403
// error.
void ensure_raw_media_paths_permitted(const std::vector<GuardSource>& sources, bool permitted,
                                      const std::string& fallback_capability) {
  if (permitted) return;
  auto& store = persistence::get_default_state_store();
  for (const auto& source : sources) {
    if (!source.path || unicode_text::strip(*source.path).empty()) continue;
    if (non_empty(source.artifact_id) && store.get_artifact(*source.artifact_id)) continue;
    throw _raw_source_path_forbidden(fallback_capability);
  }
}

// ---- duration probe ----

double _parse_probe_duration(std::string_view output) {
  // ffprobe ends its output with a line break, and the reading below must use up the whole text,
  // so the blanks have to go first.
  const std::string text = unicode_text::strip(output);
  const auto unreadable = [] {
    return media_error("media_probe_failed", "Ondara could not read the source media duration.",
                       400, "Use a valid local audio or video file.", APPLY_EDITS_CAPABILITY,
                       std::nullopt, false,
                       std::make_exception_ptr(std::invalid_argument("not a duration")));
  };
  // A decimal number only: no hexadecimal, no "inf"/"nan" words, nothing after it.
  const bool decimal =
      !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
  // This also turns away empty output and the "N/A" that ffprobe prints when a container states no
  // duration.
  if (!decimal) throw unreadable();
  // Read with a point whatever the locale; a sign of "+" is allowed as a float reading allows it.
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a leading "-" but no "+", so "+12.5" is read from its second character. In
  // "+-5" the plus stays in place, which makes the reading fail instead of yielding -5.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  double value = 0.0;
  const auto read = std::from_chars(first, last, value);
  // The character check alone would let "12.5-3" through; comparing the end pointer catches it,
  // because reading stops after 12.5. A number too large for a double, such as "1e999", is
  // reported through `ec`.
  if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) throw unreadable();
  // A zero or negative length would leave every range empty after clamping, so it is refused here
  // with a message of its own.
  if (value <= 0.0) {
    throw media_error("media_probe_failed", "Source media duration must be greater than zero.", 400,
                      "Use a valid local audio or video file.", APPLY_EDITS_CAPABILITY);
  }
  return value;
}

// Used for the source, for each replacement clip and for the rendered output. Only standard output
// is looked at: when a failed or timed-out probe leaves it empty, the parser raises
// "media_probe_failed". ffprobe is part of an ffmpeg installation, hence the advice in the
// message.
double _media_duration(const fs::path& path) {
  const auto ffprobe = media_intake::find_media_tool("ffprobe");
  if (!ffprobe) {
    throw media_error("media_probe_unavailable", "Ondara could not find ffprobe for media editing.",
                      503, "Install ffmpeg, then retry applying edits to media.",
                      APPLY_EDITS_CAPABILITY, "dependency_error");
  }
  return _parse_probe_duration(
      media_intake::run_media_tool(_probe_command(*ffprobe, path)).stdout_bytes);
}

// The output options strip section wrappers and key names, so the tool prints just the number that
// _parse_probe_duration expects. It is the duration of the container, not of a single stream. The
// guarded input arguments come last.
std::vector<std::string> _probe_command(const fs::path& ffprobe, const fs::path& path) {
  std::vector<std::string> command{ffprobe.string(),
                                   "-v",
                                   "error",
                                   "-show_entries",
                                   "format=duration",
                                   "-of",
                                   "default=noprint_wrappers=1:nokey=1"};
  for (auto& argument : media_intake::media_input_arguments(path))
    command.push_back(std::move(argument));
  return command;
}

// ---- timeline ----

std::vector<TimelineOperation> _normalized_timeline_operations(
    const std::vector<schemas::MediaEditOperationRequest>& operations, double duration,
    bool raw_path_permitted) {
  // Turns the request's operations into a list in time order, without overlaps and within the
  // media. _composition_clips relies on all three properties.
  std::vector<TimelineOperation> normalized;
  for (std::size_t index = 0; index < operations.size(); ++index) {
    const auto& operation = operations[index];
    const auto padded = pad_and_clamp(operation, duration);
    // The skip comes before the kind is looked at, so an operation with no time left in it raises
    // no error and its replacement media is neither resolved nor probed.
    if (!padded) continue;
    std::optional<ResolvedSource> replacement;
    std::optional<double> replacement_duration;
    if (operation.kind == "replace") {
      if (!operation.replacement_media) {
        throw media_error("media_edit_replace_source_missing",
                          "Replace operations require replacement media.", 400,
                          "Preview or record the replacement clip before exporting edited media.",
                          APPLY_EDITS_CAPABILITY);
      }
      replacement =
          _resolve_source_media_from_request(*operation.replacement_media, raw_path_permitted);
      // The probed length decides how far the picture is stretched or compressed in
      // _edit_filter_graph. It costs one ffprobe run for each replace operation.
      replacement_duration = _media_duration(replacement->path);
    } else if (operation.kind != "remove") {
      throw media_error("unsupported_media_edit_operation",
                        "Media edit operation kind '" + operation.kind + "' is not supported.", 400,
                        "Use remove or replace operations for media editing.",
                        APPLY_EDITS_CAPABILITY);
    }
    // The replacement members stay empty for a removal; the payload functions use the presence of
    // the path to decide whether to write replacement details.
    normalized.push_back(
        {.id = operation_id(operation, index + 1),
         .kind = operation.kind,
         .source = operation.source,
         .start = padded->start,
         .end = padded->end,
         .text = operation.text,
         .unit_ids = operation.unit_ids,
         .segment_ids = operation.segment_ids,
         .replacement_path = replacement ? std::optional(replacement->path) : std::nullopt,
         .replacement_media_type =
             replacement ? std::optional(replacement->media_type) : std::nullopt,
         .replacement_duration = replacement_duration});
  }
  // The overlap check below compares each operation only with the furthest end so far, which is
  // enough only in order of start.
  normalized = sorted_by_range(normalized);
  double previous_end = 0.0;
  std::optional<std::string> previous_id;
  for (const auto& operation : normalized) {
    // Padding counts: ranges 1 to 2 and 2 to 3 are fine, but 100 ms of padding after the first
    // makes it end at 2.1 and the pair is refused. Overlaps within the tolerance pass, as of
    // 1.9995 with an end of 2.0. The first operation cannot fail here, since its start is at least
    // 0.
    if (operation.start < previous_end - kTolerance) {
      throw media_error("media_edit_overlapping_operations",
                        "Media edit operations cannot overlap.", 400,
                        "Resolve the overlap between '" + previous_id.value_or("None") + "' and '" +
                            operation.id + "', then try again.",
                        APPLY_EDITS_CAPABILITY);
    }
    previous_end = std::max(previous_end, operation.end);
    previous_id = operation.id;
  }
  return normalized;
}

// Works from the request again, not from the normalised timeline, and looks at removals only. The
// result is the union of the removed time, each range with the ids of the operations that made it,
// so its lengths can be added up without counting any time twice.
std::vector<EditRange> _merged_remove_ranges(
    const std::vector<schemas::MediaEditOperationRequest>& operations, double duration) {
  std::vector<EditRange> ranges;
  for (std::size_t index = 0; index < operations.size(); ++index) {
    const auto& operation = operations[index];
    if (operation.kind != "remove") continue;
    const auto padded = pad_and_clamp(operation, duration);
    if (!padded) continue;
    ranges.push_back({padded->start, padded->end, {operation_id(operation, index + 1)}});
  }
  std::vector<EditRange> merged;
  for (const auto& range : sorted_by_range(ranges)) {
    // Ranges that merely touch are joined: 1 to 2 and 2 to 3 become 1 to 3 with both ids. No
    // tolerance applies here, so even a tiny gap keeps two ranges apart.
    if (merged.empty() || range.start > merged.back().end) {
      merged.push_back(range);
      continue;
    }
    // The widened range replaces the last one.
    std::vector<std::string> ids = merged.back().operation_ids;
    ids.insert(ids.end(), range.operation_ids.begin(), range.operation_ids.end());
    // The larger end is taken because a range can lie inside the one before it: 1 to 5 followed by
    // 2 to 3 must still end at 5. The ids and bounds are read before pop_back destroys the element
    // they come from.
    EditRange widened{merged.back().start, std::max(merged.back().end, range.end), std::move(ids)};
    merged.pop_back();
    merged.push_back(std::move(widened));
  }
  return merged;
}

// Walks the sorted operations and emits what lies between them. For 10 s of media with a removal
// at 2 to 4 and a replacement at 6 to 7, the clips are source 0 to 2, source 4 to 6, replace 6 to
// 7 and source 7 to 10. The list is empty when removals cover the whole media, which
// apply_media_splice reports as an error.
std::vector<CompositionClip> _composition_clips(const std::vector<TimelineOperation>& operations,
                                                double duration) {
  std::vector<CompositionClip> clips;
  // A kept stretch of 1 ms or less is left out; replace clips stay whatever their length.
  const auto keep = [&clips](double start, double end) {
    if (end - start > kTolerance) clips.push_back({.kind = "source", .start = start, .end = end});
  };
  double cursor = 0.0;
  for (const auto& operation : operations) {
    if (operation.start > cursor + kTolerance) keep(cursor, operation.start);
    if (operation.kind == "replace") {
      clips.push_back({.kind = "replace",
                       .start = operation.start,
                       .end = operation.end,
                       .operation_id = operation.id,
                       .replacement_path = operation.replacement_path,
                       .replacement_media_type = operation.replacement_media_type,
                       .replacement_duration = operation.replacement_duration});
    }
    // Moving the cursor for removals too is what leaves their time out. The maximum keeps it from
    // stepping back when a tiny operation lies within the tolerated overlap of the one before.
    cursor = std::max(cursor, operation.end);
  }
  if (cursor < duration) keep(cursor, duration);
  return clips;
}

ordered_json _range_payload(const EditRange& range) {
  return {{"start", round6(range.start)},
          {"end", round6(range.end)},
          {"operation_ids", range.operation_ids}};
}

// Times are those after padding and clamping, rounded to six decimals, so they can differ from the
// operation as requested. "replacement_media" is present only for a replacement.
ordered_json _timeline_operation_payload(const TimelineOperation& operation) {
  ordered_json payload = {{"id", operation.id},
                          {"kind", operation.kind},
                          {"source", operation.source},
                          {"start", round6(operation.start)},
                          {"end", round6(operation.end)},
                          {"text", optional_json(operation.text)},
                          {"unit_ids", operation.unit_ids},
                          {"segment_ids", operation.segment_ids}};
  if (operation.replacement_path) {
    payload["replacement_media"] = {
        {"path", operation.replacement_path->string()},
        {"media_type", optional_json(operation.replacement_media_type)},
        {"duration", replacement_duration_or_zero(operation.replacement_duration)}};
  }
  return payload;
}

// A source clip has just its kind and times; a replace clip adds its operation id and the
// replacement's details as flat keys, unlike the nested object in the timeline payload.
ordered_json _composition_clip_payload(const CompositionClip& clip) {
  ordered_json payload = {
      {"kind", clip.kind}, {"start", round6(clip.start)}, {"end", round6(clip.end)}};
  if (clip.operation_id) payload["operation_id"] = *clip.operation_id;
  if (clip.replacement_path) {
    payload["replacement_path"] = clip.replacement_path->string();
    payload["replacement_media_type"] = optional_json(clip.replacement_media_type);
    payload["replacement_duration"] = replacement_duration_or_zero(clip.replacement_duration);
  }
  return payload;
}

// ---- rendering edited media ----

std::string _edit_filter_graph(const std::vector<CompositionClip>& clips, bool is_video) {
  std::vector<std::pair<std::string, int>> inputs;  // operation id -> input number
  // Numbers are handed out at first sight of an id and start at 1, because input 0 is the source
  // media.
  const auto input_of = [&](const std::string& id) {
    for (const auto& [known, number] : inputs) {
      if (known == id) return number;
    }
    inputs.emplace_back(id, static_cast<int>(inputs.size()) + 1);
    return inputs.back().second;
  };
  // This pass fixes the numbers before any graph text is written. _render_media_command adds its
  // inputs in the same clip order, under the same conditions and once per id; if one of the two
  // loops changes without the other, "[1:a]" would refer to the wrong file.
  for (const auto& clip : clips) {
    if (clip.kind == "replace" && clip.replacement_path && clip.operation_id)
      input_of(*clip.operation_id);
  }
  std::string graph;
  std::string labels;
  const auto add = [&graph](const std::string& part) {
    if (!graph.empty()) graph += ';';
    graph += part;
  };
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const CompositionClip& clip = clips[i];
    const std::string n = std::to_string(i);
    const std::string start = fixed(clip.start, 6);
    const std::string end = fixed(clip.end, 6);
    if (clip.kind == "source") {
      if (is_video) {
        add("[0:v]trim=start=" + start + ":end=" + end + ",setpts=PTS-STARTPTS[v" + n + "]");
      }
      // atrim keeps the original timestamps, so a clip cut at 4 s would still begin at 4 s.
      // Subtracting STARTPTS makes each clip begin at zero, as the concat filter expects of its
      // segments.
      add("[0:a]atrim=start=" + start + ":end=" + end + ",asetpts=PTS-STARTPTS[a" + n + "]");
    } else {
      const std::string k = std::to_string(input_of(clip.operation_id.value_or("")));
      if (is_video) {
        // In a replacement the source's picture stays and only its speed changes to match the new
        // sound. A 2 s range with a 3 s replacement gets the factor 1.500000000, so its frames
        // spread over 3 s. A missing or zero replacement length gives the factor 1, and the lower
        // bound keeps the division away from zero.
        const double source_length = std::max(clip.end - clip.start, kTolerance);
        const double replacement_length =
            std::max(kTolerance, clip.replacement_duration && *clip.replacement_duration != 0.0
                                     ? *clip.replacement_duration
                                     : source_length);
        add("[0:v]trim=start=" + start + ":end=" + end + ",setpts=" +
            fixed(replacement_length / source_length, 9) + "*(PTS-STARTPTS)[v" + n + "]");
      }
      // The replacement's sound is used in full, not trimmed to the range it fills, so the output
      // grows or shrinks by the difference. Its picture, if it has one, is not used.
      add("[" + k + ":a]asetpts=PTS-STARTPTS[a" + n + "]");
    }
    // concat takes its pads segment by segment, picture before sound, so two video clips must be
    // listed as "[v0][a0][v1][a1]".
    labels += is_video ? "[v" + n + "][a" + n + "]" : "[a" + n + "]";
  }
  // Two audio clips end the graph with "[a0][a1]concat=n=2:v=0:a=1[outa]". The names outv and outa
  // are the ones _render_media_command maps to the output file.
  add(labels + "concat=n=" + std::to_string(clips.size()) +
      (is_video ? ":v=1:a=1[outv][outa]" : ":v=0:a=1[outa]"));
  return graph;
}

std::vector<std::string> _render_media_command(const fs::path& ffmpeg, const fs::path& source_path,
                                               const fs::path& output_path,
                                               const std::vector<CompositionClip>& clips,
                                               bool is_video) {
  std::vector<fs::path> inputs{source_path};
  std::vector<std::string> seen;
  for (const auto& clip : clips) {
    // The same test as in the first loop of _edit_filter_graph, so that the position in `inputs`
    // equals the number used in the graph.
    if (clip.kind != "replace" || !clip.replacement_path || !clip.operation_id) continue;
    if (std::find(seen.begin(), seen.end(), *clip.operation_id) != seen.end()) continue;
    seen.push_back(*clip.operation_id);
    inputs.push_back(*clip.replacement_path);
  }
  // Beyond the plain "-i" and path, each input carries the protocol and container whitelists
  // and an absolute path: a crafted source or replacement (a playlist, a concat script, a name
  // like "concat:" or "http:") cannot make ffmpeg read other files, devices or URLs.
  std::vector<std::string> command = ffmpeg_with_inputs(ffmpeg, inputs);
  const std::string graph = _edit_filter_graph(clips, is_video);
  // Filtered streams cannot be copied through, so both branches encode. Video becomes H.264 with
  // AAC, and +faststart moves the index to the front so that playback can begin before the whole
  // file has arrived. Audio is written as 16-bit PCM, which fits the "wav" name the caller gives
  // the output.
  if (is_video) {
    append(command, {"-filter_complex", graph, "-map", "[outv]", "-map", "[outa]", "-c:v",
                     "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "-movflags",
                     "+faststart", output_path.string()});
  } else {
    append(command, {"-filter_complex", graph, "-map", "[outa]", "-acodec", "pcm_s16le",
                     output_path.string()});
  }
  return command;
}

// A failed render is raised as a retryable server error with status 500, unlike the 400 errors for
// requests that cannot be carried out. The ffmpeg details go only to the log, through
// run_to_output.
void _render_media(const fs::path& source_path, const fs::path& output_path,
                   const std::vector<CompositionClip>& clips, bool is_video) {
  const fs::path ffmpeg = require_ffmpeg(APPLY_EDITS_CAPABILITY);
  const auto command = _render_media_command(ffmpeg, source_path, output_path, clips, is_video);
  if (!run_to_output(command, output_path, "render")) {
    throw media_error("media_edit_render_failed", "Ondara could not render the edited media.", 500,
                      "Try fewer edit ranges or inspect sidecar logs for ffmpeg details.",
                      APPLY_EDITS_CAPABILITY, "server_error", true);
  }
}

// ---- transcript remapping ----

ordered_json _segment_member_form(const schemas::MediaEditTranscriptSegmentRequest& entry) {
  // Leaves out members that are null, so a saved entry lists only what was set. It also matters to
  // _remap_segment: a JSON value() call uses its default only for an absent key and raises on a
  // null.
  ordered_json form = entry.to_json();
  for (auto it = form.begin(); it != form.end();) {
    // erase returns the iterator after the removed member, so the loop must not advance a second
    // time in that case.
    it = it->is_null() ? form.erase(it) : std::next(it);
  }
  return form;
}

// Moves an entry onto the output's timeline, where the kept ranges lie end to end. With 0 to 2 and
// 4 to 10 kept, an entry at 5 to 6 moves to 3 to 4. One at 1 to 5 gives the pieces 1 to 2 and 2 to
// 3, so it becomes 1 to 3. The ranges must be in ascending order. An entry with no kept time gives
// no result.
std::optional<ordered_json> _remap_segment(const ordered_json& segment,
                                           const std::vector<KeepRange>& keep_ranges) {
  ordered_json copy = segment;
  // The score belonged to the uncut entry, so it is not carried over.
  copy.erase("confidence");
  const double start = copy.value("start", 0.0);
  const double end = copy.value("end", 0.0);
  struct Piece {
    double out_start, out_end, length;
  };
  std::vector<Piece> pieces;
  double offset = 0.0;
  for (const auto& [keep_start, keep_end] : keep_ranges) {
    const double overlap_start = std::max(start, keep_start);
    const double overlap_end = std::min(end, keep_end);
    // The strict comparison ignores ranges that only touch the entry, and it drops entries of zero
    // length as well.
    if (overlap_end > overlap_start) {
      pieces.push_back({overlap_start - keep_start + offset, overlap_end - keep_start + offset,
                        overlap_end - overlap_start});
    }
    // `offset` is the output time at which the next kept range begins, so it grows by each range's
    // length whether or not the entry overlaps it.
    offset += keep_end - keep_start;
  }
  if (pieces.empty()) return std::nullopt;
  copy["start"] = round6(pieces.front().out_start);
  copy["end"] = round6(pieces.back().out_end);
  double kept = 0.0;
  for (const auto& piece : pieces) kept += piece.length;
  // Flags entries that lost material: either a cut went through the middle, or one side was
  // trimmed by more than the tolerance. Their text may then contain words that are no longer
  // heard, so the original times are kept beside the new ones. An entry that was only shifted gets
  // no flag.
  if (pieces.size() > 1 || kept < (end - start) - kTolerance) {
    copy["needs_review"] = true;
    copy["source_start"] = round6(start);
    copy["source_end"] = round6(end);
  }
  return copy;
}

// Builds the transcript for edits that only remove time. The duration is the sum of the kept
// ranges, not the probed length of the rendered file. Without a transcript in the request, the
// document keeps its version, durations and ranges, with empty text and lists and no model or
// timestamp members.
ordered_json _remapped_transcript_payload(const schemas::MediaApplyEditsRequest& request,
                                          double source_duration,
                                          const std::vector<KeepRange>& keep_ranges,
                                          const std::vector<EditRange>& remove_ranges) {
  double output_duration = 0.0;
  for (const auto& [keep_start, keep_end] : keep_ranges) output_duration += keep_end - keep_start;
  if (!request.transcript) {
    return {{"schema_version", REMAPPED_TRANSCRIPT_SCHEMA_VERSION},
            {"text", ""},
            {"language", nullptr},
            {"duration", round6(output_duration)},
            {"segments", ordered_json::array()},
            {"timing_units", ordered_json::array()},
            {"source_duration", round6(source_duration)},
            {"remove_ranges", ranges_json(remove_ranges)}};
  }
  const auto& transcript = *request.transcript;
  ordered_json segments = remapped_entries(transcript.segments, keep_ranges);
  ordered_json units = remapped_entries(transcript.timing_units, keep_ranges);
  // The text is rebuilt from the surviving segments, so that of dropped ones disappears with them.
  // Braced lists are evaluated from left to right, so "text" must stay ahead of the entry that
  // moves `segments` away.
  ordered_json document = {
      {"schema_version", REMAPPED_TRANSCRIPT_SCHEMA_VERSION},
      {"text", joined_segment_text(segments)},
      {"language", optional_json(transcript.language)},
      {"duration", round6(output_duration)},
      {"model", optional_json(transcript.model)},
      {"segments", std::move(segments)},
      {"timing_units", std::move(units)},
      {"timestamp_source", optional_json(transcript.timestamp_source)},
      {"timestamp_granularity", optional_json(transcript.timestamp_granularity)},
      {"source_duration", round6(source_duration)},
      {"remove_ranges", ranges_json(remove_ranges)}};
  return document;
}

// Saves the caller's edited transcript with the times it came with; nothing is mapped through kept
// ranges. Its own text is preferred, and the segments are joined only when that text is blank. Its
// own duration likewise goes before the probed output duration.
ordered_json _persisted_transcript_payload(const schemas::MediaEditTranscriptRequest& transcript,
                                           double output_duration,
                                           const std::vector<EditRange>& remove_ranges,
                                           double source_duration) {
  ordered_json segments = member_forms(transcript.segments);
  std::string text = unicode_text::strip(transcript.text);
  if (text.empty()) text = joined_segment_text(segments);
  return {{"schema_version", REMAPPED_TRANSCRIPT_SCHEMA_VERSION},
          {"text", text},
          {"language", optional_json(transcript.language)},
          {"duration", round6(transcript.duration.value_or(output_duration))},
          {"model", optional_json(transcript.model)},
          {"segments", std::move(segments)},
          {"timing_units", member_forms(transcript.timing_units)},
          {"timestamp_source", optional_json(transcript.timestamp_source)},
          {"timestamp_granularity", optional_json(transcript.timestamp_granularity)},
          {"source_duration", round6(source_duration)},
          {"remove_ranges", ranges_json(remove_ranges)}};
}

// ---- applying edits ----

std::string _document_text(const ordered_json& document) {
  // The manifest and the transcript both pass through here by way of save_json_artifact, so these
  // options set the layout of every JSON file this code saves.
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  options.indent = 2;
  options.item_separator = ", ";
  options.key_separator = ": ";
  return json_text::dumps(document, options);
}

// Extends the shared artifact form with the job that made it; the member is null when there is
// none, so readers always find the key.
ordered_json _artifact_payload(const artifacts::Artifact& artifact) {
  ordered_json payload = scribe_output::artifact_payload(artifact);
  payload["originating_job_id"] = optional_json(artifact.originating_job_id);
  return payload;
}

// Records the edit at three stages: "operations" as requested, "timeline_operations" after
// padding, clamping and sorting, and "clips" as rendered. The output artifact is embedded, so it
// must be saved before the manifest is built.
ordered_json _manifest_payload(const ManifestInput& input) {
  ordered_json operations = ordered_json::array();
  for (const auto& operation : input.request.operations) operations.push_back(operation.to_json());
  ordered_json timeline = ordered_json::array();
  ordered_json removes = ordered_json::array();
  for (const auto& operation : input.operations) {
    timeline.push_back(_timeline_operation_payload(operation));
    // The ranges here stay one per operation. Removals at 1 to 2 and 2 to 3 are two entries in the
    // manifest but a single range, 1 to 3, in the response and the transcript, which use the
    // merged form.
    if (operation.kind == "remove") {
      removes.push_back(_range_payload({operation.start, operation.end, {operation.id}}));
    }
  }
  ordered_json clips = ordered_json::array();
  for (const auto& clip : input.clips) clips.push_back(_composition_clip_payload(clip));
  return {{"schema_version", MEDIA_EDIT_SCHEMA_VERSION},
          {"source_media",
           {{"artifact_id", optional_json(input.request.source_media.artifact_id)},
            {"path", input.source_path.string()},
            {"media_type", input.source_media_type},
            {"duration", round6(input.duration)}}},
          {"operations", std::move(operations)},
          {"timeline_operations", std::move(timeline)},
          {"remove_ranges", std::move(removes)},
          {"clips", std::move(clips)},
          {"output", {{"mode", input.request.output.mode}, {"artifact", input.output_artifact}}}};
}

// The extension is fixed because every video render is an MP4, whatever the source's container
// was.
ordered_json _save_video_output(const fs::path& output_path, const std::string& media_type,
                                double duration_seconds, const std::string& originating_job_id) {
  return _artifact_payload(
      artifacts::save_artifact_from_file(output_path, {.media_type = media_type,
                                                       .extension = "mp4",
                                                       .duration_seconds = duration_seconds,
                                                       .originating_job_id = originating_job_id}));
}

// Runs the whole edit in the calling thread. Everything that can be wrong with the sources and
// ranges is checked before ffmpeg starts, so a refused request has rendered and saved nothing.
ordered_json apply_media_splice(const schemas::MediaApplyEditsRequest& request,
                                const std::string& job_id, bool raw_path_permitted) {
  const ResolvedSource source = _resolve_source_media(request, raw_path_permitted);
  const double duration = _media_duration(source.path);
  const auto operations =
      _normalized_timeline_operations(request.operations, duration, raw_path_permitted);
  // The list is also empty when the request had operations but each of them shrank to nothing
  // after clamping.
  if (operations.empty()) {
    throw media_error("media_edit_no_time_ranges",
                      "No timed media edit ranges were available to apply.", 400,
                      "Select transcript rows or timed units before applying edits to media.",
                      APPLY_EDITS_CAPABILITY);
  }
  const auto clips = _composition_clips(operations, duration);
  // Happens when removals cover the media to within the tolerance, such as 0 to 10 of a 10 s file.
  // A replacement over the whole length still gives one clip and is allowed.
  if (clips.empty()) {
    throw media_error("media_edit_removes_entire_source",
                      "The selected edits would remove the entire media file.", 400,
                      "Keep at least one timed range in the source media.", APPLY_EDITS_CAPABILITY);
  }
  const bool is_video = starts_with(source.media_type, "video/");
  const std::string output_type = is_video ? "video/mp4" : "audio/wav";
  const std::string extension = is_video ? "mp4" : "wav";
  const bool replaces =
      std::any_of(operations.begin(), operations.end(),
                  [](const auto& operation) { return operation.kind == "replace"; });
  ordered_json output_artifact;
  double output_duration = 0.0;
  {
    // The folder and the rendered file vanish at the end of this block, so rendering, probing and
    // saving must all happen inside it; only the artifact's payload and the duration leave it.
    media_intake::WorkingFolder folder("ondara-media-edit-");
    const fs::path output = folder.path() / ("edited." + extension);
    _render_media(source.path, output, clips, is_video);
    // Measured on the rendered file and not added up from the clips, because replacements of
    // another length and the encoder's frame sizes change the result.
    output_duration = _media_duration(output);
    // The rendered WAV is copied file to file like a video, not read whole: a source may be a
    // 256 MiB compressed upload or a raw file of any size, whose WAV can run to gigabytes.
    output_artifact = is_video ? _save_video_output(output, output_type, output_duration, job_id)
                               : _artifact_payload(artifacts::save_artifact_from_file(
                                     output, {.media_type = output_type,
                                              .extension = extension,
                                              .duration_seconds = output_duration,
                                              .originating_job_id = job_id}));
  }
  const ordered_json manifest = _manifest_payload({.request = request,
                                                   .source_path = source.path,
                                                   .source_media_type = source.media_type,
                                                   .duration = duration,
                                                   .operations = operations,
                                                   .clips = clips,
                                                   .output_artifact = output_artifact});
  const artifacts::Artifact manifest_artifact =
      save_json_artifact(manifest, "application/vnd.ondara.media-edit+json", std::nullopt, job_id);
  const auto remove_ranges = _merged_remove_ranges(request.operations, duration);
  ordered_json transcript = nullptr;
  // There are three cases. An edited transcript from the caller is saved as given. Otherwise, if
  // the edits only remove time, the original is remapped. With a replacement and no edited
  // transcript there is nothing to tell the new words from, so the transcript and its artifact
  // stay null.
  if (request.edited_transcript) {
    transcript = _persisted_transcript_payload(*request.edited_transcript, output_duration,
                                               remove_ranges, duration);
  } else if (!replaces) {
    // Takes the kept ranges from the rendered clips, not from the gaps between the merged
    // removals. Slivers too short to render are thus missing here as well, and the transcript's
    // times follow the file.
    std::vector<KeepRange> keep;
    for (const auto& clip : clips) {
      if (clip.kind == "source") keep.emplace_back(clip.start, clip.end);
    }
    transcript = _remapped_transcript_payload(request, duration, keep, remove_ranges);
  }
  ordered_json transcript_artifact = nullptr;
  if (!transcript.is_null()) {
    // The artifact's duration is read back from the document, so the two agree even when an edited
    // transcript states a duration of its own.
    transcript_artifact = _artifact_payload(save_json_artifact(
        transcript, "application/json", transcript["duration"].get<double>(), job_id));
  }
  // Adds up the merged ranges, so time covered by two removals counts once. Replaced time is not
  // included, so with replacements this sum and "output_duration" need not add up to the source's
  // length.
  double removed = 0.0;
  for (const auto& range : remove_ranges) removed += range.end - range.start;
  ordered_json ranges = ranges_json(remove_ranges);
  ordered_json timeline = ordered_json::array();
  for (const auto& operation : operations)
    timeline.push_back(_timeline_operation_payload(operation));
  ordered_json clip_list = ordered_json::array();
  for (const auto& clip : clips) clip_list.push_back(_composition_clip_payload(clip));
  // The saved payloads and the in-memory transcript are returned together, so the caller need not
  // read the artifacts back. "transcript_artifact" and "remapped_transcript" are either both null
  // or both set.
  return {{"kind", "media_edit"},
          {"schema_version", MEDIA_EDIT_SCHEMA_VERSION},
          {"transcription_job_id", optional_json(request.transcription_job_id)},
          {"source_media",
           {{"artifact_id", optional_json(request.source_media.artifact_id)},
            {"path", source.path.string()},
            {"media_type", source.media_type},
            {"duration", duration}}},
          {"remove_ranges", std::move(ranges)},
          {"timeline_operations", std::move(timeline)},
          {"clips", std::move(clip_list)},
          {"removed_duration", round6(removed)},
          {"output_duration", round6(output_duration)},
          {"artifact", output_artifact},
          {"manifest_artifact", _artifact_payload(manifest_artifact)},
          {"transcript_artifact", transcript_artifact},
          {"remapped_transcript", transcript}};
}

}  // namespace ondara::sidecar::media_splice
