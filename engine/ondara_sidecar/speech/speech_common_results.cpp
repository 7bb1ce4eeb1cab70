// The segment timeline, the item records and the final result of a segment generation.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_common_detail.hpp"
#include "ondara_sidecar/speech/speech_piece_delivery.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"

namespace ondara::sidecar::speech_common {
namespace {

namespace fs = std::filesystem;
using detail::member_or_null;
using detail::optional_value;
using nlohmann::ordered_json;

// The record's "id" when it is a string.
std::optional<std::string> record_id(const ordered_json& record) {
  // Only a string counts as an id. A record with a numeric or absent id gets no playback range and
  // no lookup in the caller's in-memory audio.
  const ordered_json id = member_or_null(record, "id");
  if (!id.is_string()) return std::nullopt;
  return id.get<std::string>();
}

// Comparing JSON values of different types is simply unequal, so a record whose status is null or
// not a string counts as not completed instead of throwing.
bool completed(const ordered_json& record) {
  return member_or_null(record, "status") == "completed";
}

// The two counts go to the log only; the error returned to the client carries a generic message.
// It is not retryable, unlike the error for a run where all segments failed.
OndaraError mismatched_results(std::size_t records, std::size_t items) {
  log::get()->error("speech_segments.build_result.mismatch records={} items={}", records, items);
  return detail::engine_error({
      .code = "internal_error",
      .message = "Unexpected Ondara service error.",
      .type = "server_error",
      .status_code = 500,
      .retryable = false,
      .suggestion = "Check sidecar logs.",
      .fallback_capability = "tts.speech_segments",
  });
}

// Shared by the merged WAV and the manifest, so both are tied to the same job and the same
// deferred target. Without a deferred object the pointer is null.
artifacts::SaveOptions save_options(const SpeechSegmentsResultArgs& args, std::string media_type,
                                    std::string extension) {
  artifacts::SaveOptions options;
  options.media_type = std::move(media_type);
  options.extension = std::move(extension);
  options.originating_job_id = args.job_id;
  options.deferred = args.deferred ? args.deferred->save_target() : nullptr;
  return options;
}

// The WAV bytes of the completed items (from memory when the caller has them, else from their
// files) and the paths of the files that are gone.
struct MergeInputs {
  // Kept in record order, which is the order the segments are joined in.
  std::vector<std::string> audio;
  std::vector<std::string> missing;
};

// For each completed record with an artifact object, memory is tried first and the file second.
// Other records are passed over, so a failed item leaves no gap of silence: items 1 and 3 are
// joined directly when item 2 failed.
MergeInputs merge_inputs(const SpeechSegmentsResultArgs& args) {
  MergeInputs inputs;
  for (const auto& record : args.item_results) {
    const ordered_json artifact = member_or_null(record, "artifact");
    if (!completed(record) || !artifact.is_object()) continue;
    const auto id = record_id(record);
    // A hit here skips the file check, so the item can be merged even if its file is not on disk.
    // The bytes are copied because the caller keeps its map.
    if (args.item_audio != nullptr && id) {
      const auto found = args.item_audio->find(*id);
      if (found != args.item_audio->end()) {
        inputs.audio.push_back(found->second);
        continue;
      }
    }
    const ordered_json path = member_or_null(artifact, "path");
    // With neither bytes in memory nor a path, the item appears in neither list, so the missing
    // count in the log does not cover it.
    if (!path.is_string()) continue;
    const std::string& text = path.get_ref<const std::string&>();
    std::error_code error;
    // The error_code overload reports a failed check as false instead of throwing, so a path that
    // cannot be examined is treated like one that is gone.
    if (!fs::exists(text, error)) {
      inputs.missing.push_back(text);
      continue;
    }
    inputs.audio.push_back(files::read_file(text));
  }
  return inputs;
}

// The stored merged audio's description, or null.
ordered_json merged_audio(const SpeechSegmentsResultArgs& args) {
  const auto& export_options = args.payload.export_options;
  const MergeInputs inputs = merge_inputs(args);
  ordered_json merged = nullptr;
  // With nothing to join, no artifact is saved and the result stays null, which the callers pass
  // on as "no merged audio".
  if (!inputs.audio.empty()) {
    const std::string wav = speech_wav::merge_pcm_segments(
        inputs.audio, export_options.crossfade_ms, export_options.normalize_audio);
    merged = artifact_result_payload(
        artifacts::save_audio_artifact(wav, save_options(args, "audio/wav", "wav")));
  }
  const ordered_json merged_path = merged.is_null() ? ordered_json("-") : merged["path"];
  log::get()->info(
      "speech_segments.build_result job_id={} total={} completed_segments={} merged_created={} "
      "merged_path={} missing_segment_paths={}",
      args.job_id, args.payload.items.size(), inputs.audio.size(), merged.is_null() ? "no" : "yes",
      merged_path.is_string() ? merged_path.get<std::string>() : merged_path.dump(),
      inputs.missing.size());
  // Missing files do not stop the merge. The audio is built from the segments that remain, and
  // this warning names the ones left out.
  if (!inputs.missing.empty()) {
    log::get()->warn("speech_segments.build_result.missing_inputs job_id={} missing_paths={}",
                     args.job_id, json_text::dumps(ordered_json(inputs.missing)));
  }
  return merged;
}

// Reads manifest_items[i] beside payload.items[i], so both lists must have the same length and
// order. build_speech_segments_result_payload checks the lengths before it gets here.
ordered_json manifest_document(const SpeechSegmentsResultArgs& args,
                               const std::vector<ordered_json>& manifest_items,
                               const ordered_json& merged) {
  const auto& payload = args.payload;
  ordered_json items = ordered_json::array();
  for (std::size_t i = 0; i < payload.items.size(); ++i) {
    const auto& item = payload.items[i];
    ordered_json entry =
        speech_segments_item_manifest_payload(payload, item, schemas::effective_item_id(item, i));
    entry["result"] = manifest_items[i];
    items.push_back(std::move(entry));
  }
  // A braced list becomes a JSON object only while every element is a pair starting with a string;
  // one entry of another shape would turn the whole value into an array.
  return {{"schema_version", SPEECH_SEGMENTS_MANIFEST_SCHEMA},
          {"job_id", args.job_id},
          {"kind", "speech_segments"},
          {"request_id", optional_value(args.request_id)},
          {"defaults", speech_segments_defaults_payload(payload)},
          {"execution", {{"mode", args.execution_mode}, {"reason", args.execution_reason}}},
          {"export",
           {{"create_merged_audio", payload.export_options.create_merged_audio},
            {"crossfade_ms", payload.export_options.crossfade_ms},
            {"normalize_audio", payload.export_options.normalize_audio},
            {"merged_artifact", merged}}},
          {"items", std::move(items)}};
}

// The stored manifest's description.
ordered_json stored_manifest(const SpeechSegmentsResultArgs& args,
                             const std::vector<ordered_json>& manifest_items,
                             const ordered_json& merged) {
  json_text::Options encoding;
  encoding.sort_keys = true;
  encoding.ensure_ascii = true;
  encoding.indent = 2;
  const std::string text =
      json_text::dumps(manifest_document(args, manifest_items, merged), encoding);
  return artifact_result_payload(artifacts::save_artifact(
      text, save_options(args, std::string(SPEECH_SEGMENTS_MANIFEST_MEDIA_TYPE), "json")));
}

// Only the boolean true counts: an absent member, or the number 1, does not equal true in this
// comparison.
std::int64_t count_reused(const std::vector<ordered_json>& items) {
  return std::count_if(items.begin(), items.end(), [](const ordered_json& item) {
    return member_or_null(item, "reused") == true;
  });
}

}  // namespace

// Progress is 100 whatever the status, so it says that the item has ended, not that it succeeded.
// The request part is described from item_payload, while speaker, output name and metadata come
// from the original item.
ordered_json speech_segments_item_result_payload(const SegmentItemResultArgs& args) {
  return {{"id", args.item_id},
          {"speaker_id", optional_value(args.item.speaker_id)},
          {"status", args.status},
          {"progress", 100.0},
          {"artifact", args.artifact.is_null() ? ordered_json(nullptr)
                                               : artifact_result_payload(args.artifact)},
          {"error", speech_error_payload(args.error)},
          {"started_at", optional_value(args.started_at)},
          {"completed_at", optional_value(args.completed_at)},
          {"request",
           speech_request_result_payload(args.item_payload, voice_display_name(args.item_payload),
                                         processed_input(args.item_payload))},
          {"output_name", optional_value(args.item.output_name)},
          {"metadata", args.item.metadata}};
}

// Lays the completed items end to end, each starting early by the crossfade. With 500 ms and
// durations of 2.0, 3.0 and 0.2 seconds, the ranges are 0 to 2.0, 1.5 to 4.5 and 4.3 to 4.5; the
// last overlaps by only its own length.
std::map<std::string, ordered_json> build_segment_timeline(
    const std::vector<ordered_json>& item_results, std::int64_t crossfade_ms) {
  // A negative crossfade counts as zero, otherwise it would open gaps between the segments.
  const double overlap = static_cast<double>(std::max<std::int64_t>(0, crossfade_ms)) / 1000.0;
  double cursor = 0.0;
  std::map<std::string, ordered_json> timeline;
  for (const auto& record : item_results) {
    const auto id = record_id(record);
    // Skipped records leave the cursor alone, so the next usable item follows directly on the last
    // one placed.
    if (!id || id->empty() || !completed(record)) continue;
    const auto duration = segment_item_duration_seconds(record);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // durations.
    if (!duration || !(*duration > 0.0)) continue;
    // The overlap can exceed neither the item nor the audio already laid down. For the first item
    // the cursor is 0, so it starts at 0.
    const double lead = std::min({overlap, *duration, cursor});
    const double start = std::max(0.0, cursor - lead);
    const double end = start + *duration;
    // If an id occurs twice, the later range replaces the earlier one, though both durations have
    // moved the cursor.
    timeline.insert_or_assign(*id, speech_segment_playback_range_payload(start, end));
    cursor = end;
  }
  return timeline;
}

// Returns one copy per record in the same order, leaving the input untouched. Records without a
// range still appear, with a null playback_range.
std::vector<ordered_json> speech_segments_result_items_with_timeline(
    const std::vector<ordered_json>& item_results, std::int64_t crossfade_ms,
    bool include_artifacts) {
  // Computed from the original records, because the durations may sit in the artifact that is
  // blanked in the copies below.
  const auto timeline = build_segment_timeline(item_results, crossfade_ms);
  std::vector<ordered_json> items;
  items.reserve(item_results.size());
  for (const auto& record : item_results) {
    ordered_json copy = record;
    if (!include_artifacts) copy["artifact"] = nullptr;
    const auto id = record_id(record);
    const auto range = id ? timeline.find(*id) : timeline.end();
    copy["playback_range"] = range != timeline.end() ? range->second : ordered_json(nullptr);
    items.push_back(std::move(copy));
  }
  return items;
}

// Checks the counts, places the items on the timeline, stores the merged audio and then the
// manifest, and assembles the summary.
ordered_json build_speech_segments_result_payload(const SpeechSegmentsResultArgs& args) {
  return performance::traced("finalize", args.job_id, [&]() -> ordered_json {
    const auto& payload = args.payload;
    // Done before anything is stored, so a mismatch leaves no merged audio or manifest behind, and
    // the manifest can index both lists by position.
    if (args.item_results.size() != payload.items.size()) {
      throw mismatched_results(args.item_results.size(), payload.items.size());
    }
    const auto crossfade = payload.export_options.crossfade_ms;
    // The manifest list drops the artifacts when segment files are not to be kept, while the list
    // returned to the caller always includes them.
    const auto manifest_items = speech_segments_result_items_with_timeline(
        args.item_results, crossfade, payload.persist_segment_artifacts);
    const auto result_items =
        speech_segments_result_items_with_timeline(args.item_results, crossfade, true);
    // The merge must come before the manifest, which embeds its description. It stays null when
    // persistence or merging is turned off.
    ordered_json merged = nullptr;
    if (args.persist_artifact && payload.export_options.create_merged_audio) {
      merged = merged_audio(args);
    }
    ordered_json manifest = nullptr;
    if (args.persist_artifact && payload.export_options.create_manifest) {
      manifest = stored_manifest(args, manifest_items, merged);
    }
    const auto total = static_cast<std::int64_t>(payload.items.size());
    const std::int64_t items_completed = count_segment_items(result_items, "completed");
    // The merged audio is repeated under three keys. delivery_ready needs every item completed:
    // with 4 of 5 done it is false, even though a merged file may exist.
    ordered_json result{{"request_id", optional_value(args.request_id)},
                        {"kind", "speech_generation"},
                        {"primary_artifact", merged},
                        {"artifact", merged},
                        {"items_total", total},
                        {"items_completed", items_completed},
                        {"items_failed", count_segment_items(result_items, "failed")},
                        {"items_reused", count_reused(result_items)},
                        {"delivery_ready", items_completed == total},
                        {"segment_artifacts_persistent", payload.persist_segment_artifacts},
                        {"items", result_items},
                        {"execution_mode", args.execution_mode},
                        {"execution_reason", args.execution_reason},
                        {"manifest_artifact", manifest},
                        {"merged_artifact", merged},
                        {"zip_artifact", nullptr}};
    // The key is added only when history is to be skipped; otherwise it is absent, not false.
    if (payload.skip_history) result["_skip_history"] = true;
    return result;
  });
}

}  // namespace ondara::sidecar::speech_common
