/*
 * Publishes the parts of one streamed speech job and then its final result through result
 * checkpoints, whose callbacks build the JSON to store. Published parts gather in one list that is
 * written again in full with each later part and with the final result. The prepared final files
 * are registered at the finish, and closing discards those that were not.
 */
#include "ondara_sidecar/speech/flow_booking.hpp"

#include <exception>

#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::flow_booking {
namespace {

using nlohmann::ordered_json;

constexpr double kPartProgress = 90.0;
constexpr double kFinishProgress = 100.0;

OndaraError stream_stopped(std::string message) {
  OndaraErrorArgs args;
  args.code = "job_canceled";
  args.message = std::move(message);
  args.status_code = 409;
  return OndaraError(std::move(args));
}

// Starts from an explicit array so that no payloads give [] rather than null.
ordered_json as_array(const std::vector<ordered_json>& payloads) {
  ordered_json list = ordered_json::array();
  for (const auto& payload : payloads) list.push_back(payload);
  return list;
}

// The stored result of a part: the caller's result with the deliveries and the markers.
ordered_json part_result(const FlowBooking::PartResult& result,
                         const std::vector<ordered_json>& parts, const ordered_json& payload) {
  ordered_json stored = result ? result() : ordered_json::object();
  // A result that is not an object cannot take the keys below and is replaced by an empty one.
  if (!stored.is_object()) stored = ordered_json::object();
  ordered_json deliveries = as_array(parts);
  deliveries.push_back(payload);
  stored["_stream_deliveries"] = std::move(deliveries);
  if (!stored.contains("_skip_history")) stored["_skip_history"] = true;
  stored["delivery_mode"] = "streaming_preview";
  return stored;
}

}  // namespace

FlowBooking::FlowBooking(std::string job_id) : job_id_(std::move(job_id)) {}

FlowBooking::~FlowBooking() {
  try {
    close();
  } catch (const std::exception& error) {
    log::get()->warn("flow_booking.close_failed job_id={} error={}", job_id_, error.what());
  }
}

void FlowBooking::part(std::string_view audio, const PartResult& result, ordered_json* target) {
  // Declared outside the callback because the artifact is needed again after publication.
  std::optional<artifacts::Artifact> saved;
  const bool published = task_finisher::checkpoint_result_job(
      job_id_,
      [&](sqlite::Connection&, task_finisher::PublicationList& list) {
        artifacts::TemporarySaveOptions options;
        options.media_type = "audio/wav";
        options.extension = "wav";
        options.filename_prefix = "speech-stream-delivery";
        saved = artifacts::save_temporary_audio_artifact(audio, options);
        list.push_back(*saved);
        const ordered_json payload = speech_common::artifact_result_payload(*saved);
        // Has to precede part_result, which calls `result()`: that callback may read the target
        // and expects the artifact in it.
        if (target != nullptr) (*target)["artifact"] = payload;
        return part_result(result, parts_, payload);
      },
      kPartProgress);
  if (!published || !saved) throw stream_stopped("Streaming delivery was stopped.");
  // Appended only after publication. While a third part is being stored, the result lists three
  // deliveries but parts_ still holds two, so a stopped part leaves no trace in the list.
  parts_.push_back(speech_common::artifact_result_payload(*saved));
}

void FlowBooking::finish(const ordered_json& result) {
  const bool published = task_finisher::checkpoint_result_job(
      job_id_,
      [&](sqlite::Connection& connection, task_finisher::PublicationList& list) {
        for (const auto& artifact : prepared_) list.push_back(artifact);
        // Records the rows on the connection the checkpoint supplies.
        for (const auto& artifact : prepared_) artifacts::_record_artifact(artifact, &connection);
        ordered_json stored = result;
        // `result` must be an object or null, as nlohmann throws when another kind is indexed by
        // key.
        stored["_stream_deliveries"] = as_array(parts_);
        return stored;
      },
      kFinishProgress, true);
  if (!published) throw stream_stopped("Streaming finalization was stopped.");
}

// finish() does not call this, so the prepared list's lock lasts until an explicit close or
// destruction.
void FlowBooking::close() { speech_piece_delivery::discard_unregistered(prepared_); }

}  // namespace ondara::sidecar::flow_booking
