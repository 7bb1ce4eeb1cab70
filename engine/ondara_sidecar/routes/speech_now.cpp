/*
 * Answers a speech request with the finished audio in the response body, while a job records the
 * work. The handler settles the history flag, records the audit input, gathers models and voices
 * and validates against them; the job is created only after these checks. From there one
 * SyncSpeechCall carries the data through generation, publication and the building of the
 * response, and it lives on the handler's stack. A failure in these later steps is written to the
 * job and raised again, so job and HTTP answer agree.
 */
#include "ondara_sidecar/routes/speech_now.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// What the handler prepared for one request, read by the blocking step.
struct SyncSpeechCall {
  http::Request& request;
  schemas::SpeechRequest payload;  // with the effective skip_history
  std::string processed;
  // Shared ownership keeps the adapter map alive until generation ends, independent of what the
  // look-ups hand to later requests.
  std::shared_ptr<const adapters::TTSAdapters> adapters;
  std::string job_id;
  // Empty at construction; create_speech fills it in a guarded step, so that a failure there
  // already reaches the job.
  std::optional<std::string> request_id;
  std::optional<schemas::SpeechSegmentRequest> segments;
};

// The presence of `segments` chooses the path: split text goes through the segmented generator,
// other text is generated in one piece and then published. Both yield the same output type, so the
// caller need not know which one ran.
speech_booking::SpeechOutput generate_output(const SyncSpeechCall& call) {
  const std::string display_name = speech_common::voice_display_name(call.payload);
  // Checked before the adapter is looked up, so a job canceled by now starts no generation.
  speech_common::ensure_job_not_canceled(call.job_id, speech_common::SPEECH_CAPABILITY);
  const auto adapter = speech_common::tts_adapter_for_model(*call.adapters, call.payload.model);
  // A client that leaves cancels nothing: the job completes and keeps what was asked.
  if (call.segments) {
    return speech_common::generate_auto_segmented_speech_locked(call.job_id, *adapter, call.payload,
                                                                *call.segments, call.request_id);
  }
  const auto generated = speech_common::generate_speech_locked(*adapter, call.payload);
  // The result payload names the stored artifact, which is known only during publication, so it is
  // built in a callback.
  return speech_booking::publish_speech_output(
      call.job_id, generated.audio, call.payload, "speech-temp",
      [&](const artifacts::Artifact& artifact) {
        return speech_common::single_speech_generation_result_payload(
            {.request_id = call.request_id,
             .payload = call.payload,
             .artifact = artifact,
             .voice_display_name = display_name,
             .processed = call.processed});
      });
}

// Generation and publication; a failure is recorded on the job and raised again. The job's
// unpublished artifacts are removed in every outcome.
speech_booking::SpeechOutput generate_and_finalize(const SyncSpeechCall& call) {
  // Declared outside the try block, so on failure the job error is recorded first and the
  // artifacts are removed afterwards, as the exception leaves the function.
  struct Cleanup {
    const std::string& job_id;
    ~Cleanup() { artifact_cleanup::cleanup_unpublished_job_artifacts(job_id); }
  } cleanup{call.job_id};
  try {
    auto output = generate_output(call);
    if (call.payload.persist_artifact) {
      audit::add_output_artifact_id(call.request, output.artifact.id);
    }
    return output;
  } catch (...) {
    service::update_job_error(call.job_id, std::current_exception(), "speech_generation_failed");
    throw;
  }
}

// Runs `step` for a job that exists; a failure fails the job at once and is raised again.
template <class Step>
auto with_job_failed_on_error(const std::string& job_id, Step&& step) {
  try {
    // Returning the call directly also works for a step that returns nothing, such as the one that
    // logs and copies the request id.
    return step();
  } catch (...) {
    service::update_job_error(job_id, std::current_exception(), "speech_generation_failed");
    throw;
  }
}

// Logs the length of the text and not the text. The length counts code points, so a two-byte UTF-8
// letter counts as one.
void log_started(const schemas::SpeechRequest& payload) {
  log::get()->info("speech.sync.started model={} model_ref={} voice={} input_chars={}",
                   payload.model, speech_common::model_ref_text(payload.model_ref), payload.voice,
                   field_reader::code_point_count(payload.input));
}

http::Response speech_response(const SyncSpeechCall& call, speech_booking::SpeechOutput output) {
  http::Response response;
  response.status = 200;
  response.set_header("Content-Type", output.media_type);
  // extension() includes the dot, so an artifact path ending in ".wav" gives the file name
  // "ondara-speech.wav".
  response.set_header("Content-Disposition", "inline; filename=\"ondara-speech" +
                                                 output.artifact.path.extension().string() + "\"");
  response.set_header("X-Ondara-Model", call.payload.model);
  response.set_header("X-Ondara-Voice", call.payload.voice);
  response.set_header("X-Ondara-Originating-Job-ID", call.job_id);
  for (const auto& [name, value] : formatting::_artifact_headers(output.artifact)) {
    response.set_header(name, value);
  }
  // Only the audio bytes are moved out; the artifact's fields were read above.
  response.body = std::move(output.data);
  return response;
}

http::Response create_speech(http::Request& request, const schemas::SpeechRequest& body,
                             const speech_common::SpeechRouteDependencies& deps) {
  schemas::SpeechRequest payload = body;
  // The effective flag replaces the client's in the copied payload, because later steps read it
  // from there.
  payload.skip_history =
      speech_common::effective_skip_history(request, body.skip_history, body.persist_artifact);
  std::string processed = speech_common::processed_input(payload);
  // Set before validation, so that a refused request still has its input in the audit record.
  audit::set_audit_context(request, speech_common::SPEECH_CAPABILITY,
                           detail::sync_speech_input_summary(payload, processed));
  // One configuration snapshot serves the look-ups below, so models, voices and references
  // describe the same state.
  const config::SidecarConfig config = deps.current_config();
  std::shared_ptr<const adapters::TTSAdapters> adapters;
  std::set<std::string> model_ids;
  service::VoicesByModel voices;
  service::ModelRefsByModel model_refs;
  {
    // The look-ups read one model list, built for this request.
    const catalog::ModelListScope one_model_list;
    adapters = deps.current_tts_adapters(config);
    model_ids = deps.current_speech_model_ids(config);
    voices = deps.current_voices_by_model(config);
    model_refs = deps.current_model_refs_by_model(config);
  }
  // Validation and the runtime check come before create_job, so a request refused by either leaves
  // no job.
  service::validate_speech_request(payload, model_ids, voices, model_refs);
  runtime_latch::ensure_mlx_available_for_sync(speech_common::SPEECH_CAPABILITY);
  // Built before the job exists, so a split the segment request refuses leaves no job behind.
  auto segments = speech_common::build_auto_segment_request(payload, processed);
  const auto job =
      jobs::default_job_manager().create_job(std::string(speech_common::SPEECH_GENERATION_TASK));
  // The locals are moved from here; after this line the data must be read through `call`.
  SyncSpeechCall call{request, std::move(payload), std::move(processed), std::move(adapters),
                      job.id,  std::nullopt,       std::move(segments)};
  with_job_failed_on_error(call.job_id, [&] {
    log_started(call.payload);
    call.request_id = request.state.request_id;
  });
  // Not wrapped in with_job_failed_on_error, since it records its own failures and a wrapper would
  // record them twice.
  speech_booking::SpeechOutput output = generate_and_finalize(call);
  return with_job_failed_on_error(call.job_id,
                                  [&] { return speech_response(call, std::move(output)); });
}

}  // namespace

namespace detail {

ordered_json sync_speech_input_summary(const schemas::SpeechRequest& payload,
                                       const std::string& processed) {
  ordered_json summary = speech_common::speech_input_summary("sync", payload, processed);
  summary["persist_artifact"] = payload.persist_artifact;
  summary["text_cleanup"] = speech_common::cleanup_summary(payload.text_cleanup);
  return summary;
}

}  // namespace detail

// The handler keeps its own copy of `deps`, so the look-ups stay reachable after registration has
// returned.
void register_sync_speech_routes(http::Application& app,
                                 const speech_common::SharedSpeechRouteDependencies& deps) {
  app.post("/v1/audio/speech", [deps](http::Request& request) {
    const auto body = schemas::SpeechRequest::from_json(request.json_body());
    return create_speech(request, body, *deps);
  });
}

}  // namespace ondara::sidecar::routes
