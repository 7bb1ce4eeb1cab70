// Locked generation, the cancellation check, output finalisation, single-generation results and
// the auto-segmented generation of one speech request.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_common_detail.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"

namespace ondara::sidecar::speech_common {
namespace {

using nlohmann::ordered_json;

// Raised when a chunk's checkpoint reports that it did not publish. It shares the code and the 409
// status with canceled_error but carries no suggestion or fallback capability, because the job may
// have stopped for a reason other than a user's cancellation.
OndaraError stopped_error(const std::string& message) {
  OndaraErrorArgs args;
  args.code = "job_canceled";
  args.message = message;
  args.status_code = 409;
  return OndaraError(std::move(args));
}

OndaraError canceled_error(const std::string& job_id, const std::string& capability) {
  return detail::engine_error({.code = "job_canceled",
                               .message = "Job '" + job_id + "' was canceled by user request.",
                               .type = "invalid_request_error",
                               .status_code = 409,
                               .retryable = false,
                               .suggestion = "Submit the task again when you are ready.",
                               .fallback_capability = capability});
}

// `position` counts from zero and the ids from one, so position 0 gives "seg_001". The padding is
// a minimum width: position 999 gives "seg_1000". An empty id counts as absent.
std::string segment_item_id(const schemas::SpeechSegmentItem& item, std::size_t position) {
  if (item.id && !item.id->empty()) return *item.id;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "seg_%03zu", position + 1);
  return buffer;
}

// The working state of one auto-segmented generation and its local steps.
class AutoSegmentedRun {
 public:
  // Every item request is built here, before the runtime is taken, so an item that breaks the
  // request checks throws before any audio is generated or the job is touched.
  AutoSegmentedRun(const std::string& job_id, adapters::TTSAdapter& adapter,
                   const schemas::SpeechRequest& payload,
                   const schemas::SpeechSegmentRequest& segments,
                   const std::optional<std::string>& request_id)
      : job_id_(job_id),
        adapter_(adapter),
        payload_(payload),
        segments_(segments),
        request_id_(request_id),
        display_name_(voice_display_name(payload)),
        processed_(processed_input(payload)) {
    for (const auto& item : segments.items) {
      item_payloads_.push_back(speech_segments_item_payload(segments, item));
    }
    // Read once, so that the partial results and the final result of one run report the same
    // number.
    max_chunk_characters_ = default_auto_segment_options().max_chunk_characters;
    // Ids are fixed up front by item position. The queued and the completed record of an item
    // therefore carry the same id, and a client can follow it from one partial result to the next.
    for (std::size_t i = 0; i < segments.items.size(); ++i) {
      segment_item_ids_.push_back(segment_item_id(segments.items[i], i));
    }
  }

  // Meant to be called once per object, since the chunk lists only grow. An exception from
  // generate_chunks skips both the merge and the publication of the final output.
  speech_booking::SpeechOutput run() {
    // Only the chunk loop runs inside the runtime call. Merging and publishing need no model, so
    // they come after it has returned.
    runtime_latch::mlx_runtime_execution({.job_id = job_id_,
                                          .task = SPEECH_CAPABILITY,
                                          .capability_id = SPEECH_CAPABILITY,
                                          .mode = "sync"},
                                         [this] { generate_chunks(); });
    // The chunks are joined in item order, the order in which the loop appended them. The
    // crossfade is the same value that timeline() uses, which keeps the playback ranges in step
    // with the merged audio.
    std::string merged =
        speech_wav::merge_pcm_segments(segment_wavs_, segments_.export_options.crossfade_ms,
                                       segments_.export_options.normalize_audio);
    return speech_booking::publish_speech_output(
        job_id_, std::move(merged), payload_, "speech-auto-segmented",
        [this](const artifacts::Artifact& artifact) { return final_result(artifact); });
  }

 private:
  void generate_chunks() {
    // Publishes the full item list as queued before the first chunk is generated, so a client sees
    // the number of segments and their ids at once.
    jobs::JobChange change;
    change.status = jobs::JobStatus::PROCESSING;
    change.progress = 1.0;
    change.result = partial_result_payload();
    jobs::default_job_manager().update_job(job_id_, change);
    const double total = static_cast<double>(std::max<std::size_t>(item_payloads_.size(), 1));
    for (std::size_t i = 0; i < item_payloads_.size(); ++i) {
      // Cancellation is looked up before each chunk, so a canceled job does not start another
      // model call. A call already running is not interrupted from here; the checkpoint after it
      // is the next place to stop.
      ensure_job_not_canceled(job_id_, SPEECH_CAPABILITY);
      // current_ and result_ must both be set before the checkpoint, because publish_chunk takes
      // no chunk argument and reads them from the object.
      current_ = i;
      result_.emplace(service::generate_speech(adapter_, item_payloads_[i]));
      // The size is taken before publish_chunk adds this chunk's record, hence the + 1. With four
      // chunks the progress runs 23.75, 47.5, 71.25, 95; the last step stays below 100 because the
      // merge and the final publication are still to come.
      const double index = static_cast<double>(item_results_.size());
      const double progress = std::min((index + 1.0) / total * 95.0, 99.0);
      const bool published = task_finisher::checkpoint_result_job(
          job_id_,
          [this](sqlite::Connection& connection, task_finisher::PublicationList& files) {
            return publish_chunk(connection, files);
          },
          progress);
      // Without publication the run ends here, and the chunk's audio is not added to the list for
      // the merge.
      if (!published) throw stopped_error("Speech chunks were stopped.");
      segment_wavs_.push_back(result_->audio);
    }
  }

  std::vector<ordered_json> queued_item_payloads() const {
    std::vector<ordered_json> queued;
    // The completed records cover the first item_results_.size() items, so the rest begin at that
    // index. With three items and one completed, positions 1 and 2 are returned.
    for (std::size_t p = item_results_.size(); p < segments_.items.size(); ++p) {
      queued.push_back(speech_segments_item_result_payload({.item = segments_.items[p],
                                                            .item_payload = item_payloads_[p],
                                                            .item_id = segment_item_ids_[p],
                                                            .status = "queued",
                                                            .artifact = nullptr,
                                                            .error = nullptr,
                                                            .started_at = std::nullopt,
                                                            .completed_at = std::nullopt}));
    }
    return queued;
  }

  ordered_json segmentation() const {
    return ordered_json{{"segment_count", segments_.items.size()},
                        {"max_chunk_characters", max_chunk_characters_},
                        {"crossfade_ms", segments_.export_options.crossfade_ms},
                        {"normalize_audio", segments_.export_options.normalize_audio}};
  }

  // Takes completed and queued records alike. Only completed ones can get a playback range; a
  // queued record keeps its place in the list with a null range.
  ordered_json timeline(std::vector<ordered_json> items) const {
    return ordered_json(speech_segments_result_items_with_timeline(
        items, segments_.export_options.crossfade_ms, true));
  }

  ordered_json partial_result_payload() const {
    // Completed records come first and queued ones follow, which keeps item order and makes the
    // list as long as "items_total" at every stage.
    std::vector<ordered_json> items = item_results_;
    for (auto& queued : queued_item_payloads()) items.push_back(std::move(queued));
    ordered_json result;
    result["request_id"] = detail::optional_value(request_id_);
    result["kind"] = "speech_generation";
    result["artifact"] = nullptr;
    result["primary_artifact"] = nullptr;
    result["items_total"] = segments_.items.size();
    result["items_completed"] = item_results_.size();
    result["items_failed"] = 0;
    result["items"] = timeline(std::move(items));
    result["execution_mode"] = "auto_segmented";
    result["execution_reason"] = "single_endpoint_auto_segmented";
    result["manifest_artifact"] = nullptr;
    result["merged_artifact"] = nullptr;
    result["zip_artifact"] = nullptr;
    result["model"] = payload_.model;
    result["request"] = speech_request_result_payload(payload_, display_name_, processed_);
    result["segmentation"] = segmentation();
    // The key is written only when the flag is set; its absence stands for false.
    if (payload_.skip_history) result["_skip_history"] = true;
    return result;
  }

  // Runs as the checkpoint's callback, and the payload it returns is the job's new partial result.
  // The connection is not needed here.
  ordered_json publish_chunk(sqlite::Connection&, task_finisher::PublicationList& files) {
    artifacts::TemporarySaveOptions options;
    options.media_type = "audio/wav";
    options.extension = "wav";
    options.filename_prefix = "speech-segment-preview";
    const auto artifact = artifacts::save_temporary_audio_artifact(result_->audio, options);
    // Hands the preview file to the checkpoint along with the result that refers to it.
    files.push_back(artifact);
    const std::size_t position = item_results_.size();
    // The record has to be appended before the payload is built, or this chunk would still be
    // listed as queued and "items_completed" would be one short.
    item_results_.push_back(
        speech_segments_item_result_payload({.item = segments_.items[current_],
                                             .item_payload = item_payloads_[current_],
                                             .item_id = segment_item_ids_[position],
                                             .status = "completed",
                                             .artifact = artifact_result_payload(artifact),
                                             .error = nullptr,
                                             .started_at = std::nullopt,
                                             .completed_at = std::nullopt}));
    return partial_result_payload();
  }

  ordered_json final_result(const artifacts::Artifact& artifact) const {
    // Starts from the single-generation result and overwrites what differs. Assigning to an
    // existing key of an ordered_json keeps its position, so the key order stays that of the
    // single result; "segmentation" is new and goes to the end.
    ordered_json result =
        single_speech_generation_result_payload({.request_id = request_id_,
                                                 .payload = payload_,
                                                 .artifact = artifact,
                                                 .voice_display_name = display_name_,
                                                 .processed = processed_});
    result["execution_mode"] = "auto_segmented";
    result["execution_reason"] = "single_endpoint_auto_segmented";
    result["items_total"] = segments_.items.size();
    // Every item counts as completed because a chunk that fails or is not published throws out of
    // run() before this point.
    result["items_completed"] = segments_.items.size();
    result["items_failed"] = 0;
    result["items"] = timeline(item_results_);
    // The merged audio is the job's main output, so the same artifact also stands under "artifact"
    // and "primary_artifact".
    result["merged_artifact"] = artifact_result_payload(artifact);
    result["segmentation"] = segmentation();
    return result;
  }

  // The reference members point at the caller's objects, which must outlive the run.
  const std::string& job_id_;
  adapters::TTSAdapter& adapter_;
  const schemas::SpeechRequest& payload_;
  const schemas::SpeechSegmentRequest& segments_;
  const std::optional<std::string>& request_id_;
  const std::string display_name_;
  const std::string processed_;
  std::vector<schemas::SpeechRequest> item_payloads_;
  // item_results_ and segment_wavs_ grow by one entry per chunk in the same order; the record is
  // added inside the checkpoint, the audio after it succeeded.
  std::vector<ordered_json> item_results_;
  std::vector<std::string> segment_wavs_;
  std::int64_t max_chunk_characters_ = 0;
  std::vector<std::string> segment_item_ids_;
  std::size_t current_ = 0;
  // The current chunk's result, empty until the first model call and replaced by each later one.
  std::optional<adapters::TTSResult> result_;
};

}  // namespace

adapters::TTSResult generate_speech_locked(adapters::TTSAdapter& adapter,
                                           const schemas::SpeechRequest& payload) {
  return runtime_latch::mlx_runtime_execution(
      {.task = SPEECH_CAPABILITY, .capability_id = SPEECH_CAPABILITY, .mode = "sync"},
      [&] { return service::generate_speech(adapter, payload); });
}

bool job_canceled(const std::string& job_id) {
  // Reads the status at the moment of the call; the job can still be canceled right afterwards. An
  // unknown job gives false.
  const auto job = jobs::default_job_manager().get_job(job_id);
  return job && job->status == jobs::JobStatus::CANCELED;
}

void ensure_job_not_canceled(const std::string& job_id, const std::string& capability) {
  if (job_canceled(job_id)) throw canceled_error(job_id, capability);
}

FinalizedSpeechOutput finalize_speech_output(FinalizeSpeechOutputArgs args) {
  return performance::traced("finalize", args.job_id, [&]() -> FinalizedSpeechOutput {
    // Measured first, because the next statement moves the bytes away and the transcoded output
    // may no longer be WAV. Bytes that are no WAV throw here, before anything is saved.
    const double duration = wav_duration_seconds(args.audio_bytes);
    auto output = media_intake::transcode_wav_bytes(
        std::move(args.audio_bytes), args.payload.response_format, SPEECH_CAPABILITY);
    std::optional<artifacts::Artifact> artifact;
    if (args.persist_artifact) {
      artifacts::SaveOptions options;
      options.media_type = output.media_type;
      options.extension = output.extension;
      options.duration_seconds = duration;
      options.originating_job_id = args.job_id;
      // save_audio_artifact receives the list itself, whereas the temporary branch below has to
      // append its artifact to it.
      options.deferred = args.deferred;
      artifact = artifacts::save_audio_artifact(output.data, options);
    } else {
      artifacts::TemporarySaveOptions options;
      options.media_type = output.media_type;
      options.extension = output.extension;
      options.duration_seconds = duration;
      options.subdirectory = "temp";
      options.filename_prefix = args.temporary_prefix;
      artifact = artifacts::save_temporary_audio_artifact(output.data, options);
      if (args.deferred) args.deferred->push_back(*artifact);
    }
    return {std::move(output.data), std::move(output.media_type), std::move(output.extension),
            std::move(*artifact)};
  });
}

ordered_json single_speech_generation_item_result_payload(const SingleSpeechResultArgs& args) {
  ordered_json item;
  item["id"] = "item_001";
  item["status"] = "completed";
  item["progress"] = 100.0;
  item["artifact"] = artifact_result_payload(args.artifact);
  item["error"] = nullptr;
  // Both times are the artifact's creation time; the arguments carry no separate start of
  // generation.
  item["started_at"] = args.artifact.created_at;
  item["completed_at"] = args.artifact.created_at;
  item["request"] =
      speech_request_result_payload(args.payload, args.voice_display_name, args.processed);
  item["output_name"] = nullptr;
  item["metadata"] = nullptr;
  return item;
}

ordered_json single_speech_generation_result_payload(const SingleSpeechResultArgs& args) {
  const ordered_json artifact = artifact_result_payload(args.artifact);
  ordered_json result;
  result["request_id"] = detail::optional_value(args.request_id);
  result["kind"] = "speech_generation";
  result["artifact"] = artifact;
  result["primary_artifact"] = artifact;
  result["items_total"] = 1;
  result["items_completed"] = 1;
  result["items_failed"] = 0;
  // array() makes the one-element list explicit, so "items" is an array even with a single record.
  result["items"] = ordered_json::array({single_speech_generation_item_result_payload(args)});
  result["execution_mode"] = "single";
  result["execution_reason"] = "single_speech_request";
  result["manifest_artifact"] = nullptr;
  result["merged_artifact"] = nullptr;
  result["zip_artifact"] = nullptr;
  result["model"] = args.payload.model;
  result["request"] =
      speech_request_result_payload(args.payload, args.voice_display_name, args.processed);
  if (args.payload.skip_history) result["_skip_history"] = true;
  return result;
}

speech_booking::SpeechOutput generate_auto_segmented_speech_locked(
    const std::string& job_id, adapters::TTSAdapter& adapter, const schemas::SpeechRequest& payload,
    const schemas::SpeechSegmentRequest& segments_payload,
    const std::optional<std::string>& request_id) {
  // The run lives only for this call, so the references it keeps to the arguments stay valid
  // throughout.
  AutoSegmentedRun run(job_id, adapter, payload, segments_payload, request_id);
  return run.run();
}

}  // namespace ondara::sidecar::speech_common
