/*
 * Runs speech generation as background jobs: one route takes a single text, the other a list of
 * segments, and both answer 202 with the job while the work is handed to the model dispatcher. A
 * handler looks for an earlier submission first, then validates, resolves the adapter and creates
 * the job, so a rejected request leaves no job behind. The scheduled runner marks the job as
 * processing, generates under the runtime lock and publishes the audio, and turns a failure into a
 * job error. Cancellation is cooperative: the job's state in the shared job manager is read again
 * between steps, and a job that is no longer active simply ends the run.
 */
#include "ondara_sidecar/routes/speech_tasks.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_booking.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_recycle.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;
using ReusableItems = std::map<std::string, ordered_json>;

// The holder a job runner records while it uses the model runtime.
runtime_latch::RuntimeExecution job_execution(const std::string& job_id) {
  // Segment jobs use this holder too, so they are recorded under the single-text speech
  // capability, not under the segments one.
  return {.job_id = job_id,
          .task = std::string(speech_common::SPEECH_GENERATION_TASK),
          .capability_id = speech_common::SPEECH_CAPABILITY,
          .mode = "job"};
}

// ---- shared steps ----

// What the log says of a failure, on the lines after the event: the engine error's code and
// message, else the failure's own text.
std::string describe(const std::exception_ptr& error) {
  // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
  // null; the callers here pass std::current_exception() from inside a catch block.
  try {
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    return failure.code() + ": " + failure.message();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

// The query parameter "idempotency_key" (1 to 128 characters) when given.
std::optional<std::string> query_idempotency_key(const http::Request& request) {
  // An absent parameter returns before any validation. A given one goes through the field reader,
  // which collects problems under the location "query", so a bad key is reported in the same form
  // as a bad body field.
  const std::optional<std::string> value = request.query_param("idempotency_key");
  if (!value) return std::nullopt;
  ordered_json problems = ordered_json::array();
  const ordered_json query = {{"idempotency_key", *value}};
  field_reader::FieldReader reader(query, ordered_json::array({"query"}), problems);
  auto key = reader.optional_string("idempotency_key", {1, 128});
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return key;
}

using model_dispatch::dispatcher_of;

// (job, created): a new job, or the job of a submission with the same key and input that was
// stored in the meantime (created false).
std::pair<jobs::Job, bool> create_job(const std::optional<std::string>& key,
                                      const std::string& operation,
                                      const std::string& fingerprint) {
  // The handlers have already looked for the key, but two equal requests can both miss that
  // look-up. With a key the manager therefore decides again while creating, and the second request
  // gets the first one's job. Without a key there is nothing to match, and each call makes a new
  // job.
  auto& manager = jobs::default_job_manager();
  if (key) {
    return manager.create_submission(std::string(speech_common::SPEECH_GENERATION_TASK), operation,
                                     *key, fingerprint);
  }
  return {manager.create_job(std::string(speech_common::SPEECH_GENERATION_TASK)), true};
}

void note_job_in_audit(http::Request& request, const std::string& job_id) {
  // Runs after set_audit_context, because the id is only known once the job exists. The summary is
  // changed in place through the reference; if there is no context or no summary object, nothing
  // is added.
  ordered_json& context = request.state.audit_context;
  if (!context.is_object()) return;
  const auto summary = context.find("input_summary");
  if (summary != context.end() && summary->is_object()) (*summary)["job_id"] = job_id;
}

http::Response job_response(const jobs::Job& job) {
  // A repeated submission gets the same 202 as a new one, with the job's present state in the
  // body.
  return http::Response::json(job.to_json(), 202);
}

// Reads the job afresh on each call, which is how a runner notices a cancel made by another
// thread. A job that no longer exists counts as inactive.
bool job_active(const std::string& job_id) {
  const auto job = jobs::default_job_manager().get_job(job_id);
  return job &&
         (job->status == jobs::JobStatus::QUEUED || job->status == jobs::JobStatus::PROCESSING);
}

// Removes what the job prepared and never published, on every way out.
struct UnpublishedCleanup {
  // Only a reference, so the id must outlive the guard. The runners declare the guard outside
  // their try block; it therefore acts after the catch has recorded a failure.
  const std::string& job_id;
  ~UnpublishedCleanup() { artifact_cleanup::cleanup_unpublished_job_artifacts(job_id); }
};

// Stops a progress pump, after the runtime lock it outlives was released.
struct PumpStop {
  // Stays empty when no start function was given, and the destructor then has nothing to stop.
  progress::PumpHandle pump;
  ~PumpStop() {
    if (pump.first && pump.second) progress::stop_progress_thread(pump.first, pump.second);
  }
};

// ---- single-text job ----

void log_speech_event(const char* event, const std::string& job_id,
                      const schemas::SpeechRequest& payload) {
  log::get()->info("speech.job.{} job_id={} model={} model_ref={} voice={} input_chars={}", event,
                   job_id, payload.model, speech_common::model_ref_text(payload.model_ref),
                   payload.voice, field_reader::code_point_count(payload.input));
}

// The model call with the runtime held; absent when the job was cancelled before or during it.
// A started call runs to its end; a cancel meanwhile is found by the check after it, and the
// audio is dropped.
std::optional<adapters::TTSResult> generate_unless_canceled(const std::string& job_id,
                                                            adapters::TTSAdapter& adapter,
                                                            const schemas::SpeechRequest& payload) {
  // Filled from inside the lambda, since the result has to survive the release of the runtime. The
  // first check sits inside the lock because the wait for the runtime can be long and a cancel may
  // arrive during it. A failure of the model call passes on to the caller.
  std::optional<adapters::TTSResult> generated;
  runtime_latch::mlx_runtime_execution(job_execution(job_id), [&] {
    if (speech_common::job_canceled(job_id)) {
      log::get()->info("speech.job.canceled_before_generate job_id={}", job_id);
      return;
    }
    generated.emplace(service::generate_speech(adapter, payload));
    if (speech_common::job_canceled(job_id)) {
      log::get()->info("speech.job.canceled_after_generate job_id={}", job_id);
      generated.reset();
    }
  });
  return generated;
}

void run_speech_job_body(const std::string& job_id, adapters::TTSAdapter& adapter,
                         const schemas::SpeechRequest& payload,
                         const std::optional<std::string>& request_id,
                         const progress::StartIndeterminateJobProgress& start_progress) {
  // The display name and the processed text are worked out once, before generation, and go
  // unchanged into the result payload built at publication.
  const std::string display_name = speech_common::voice_display_name(payload);
  const std::string processed = speech_common::processed_input(payload);
  // When the text qualifies for automatic segmenting, the helper takes over the whole job, and
  // neither the pump nor the publication below is used.
  if (const auto segments = speech_common::build_auto_segment_request(payload, processed)) {
    speech_common::generate_auto_segmented_speech_locked(job_id, adapter, payload, *segments,
                                                         request_id);
    return;
  }
  // The pump runs while the model does.
  const std::optional<adapters::TTSResult> generated = [&] {
    // Declared before the model call, so it is destroyed after generate_unless_canceled has
    // returned and released the runtime. The enclosing lambda ends that scope ahead of
    // publication, so the pump no longer moves the progress while the result is being written.
    PumpStop pump;
    if (start_progress) {
      // The pump is capped at 95, so it does not report a finished job while the audio is still
      // unpublished.
      pump.pump = start_progress(
          job_id, {.initial_progress = 3.0, .max_progress = 95.0, .interval_seconds = 0.45});
    }
    return generate_unless_canceled(job_id, adapter, payload);
  }();
  // No audio here means a cancel, not a failure: the run ends quietly and leaves the job's state
  // as it is.
  if (!generated) return;
  // The result payload needs the stored artifact, so it is built in a callback that receives the
  // artifact once there is one.
  speech_booking::publish_speech_output(
      job_id, generated->audio, payload, "speech-job", [&](const artifacts::Artifact& artifact) {
        return speech_common::single_speech_generation_result_payload(
            {.request_id = request_id,
             .payload = payload,
             .artifact = artifact,
             .voice_display_name = display_name,
             .processed = processed});
      });
}

// ---- segment job ----

class SegmentsRun {
 public:
  SegmentsRun(const std::string& job_id, adapters::TTSAdapter& adapter,
              const schemas::SpeechSegmentRequest& payload,
              const std::vector<schemas::SpeechRequest>& item_payloads,
              const std::optional<std::string>& request_id,
              const speech_piece_delivery::TakeCheckpoint& item_checkpoint)
      : job_id_(job_id),
        adapter_(adapter),
        payload_(payload),
        item_payloads_(item_payloads),
        delivery_(job_id, payload, request_id, item_checkpoint) {}

  // Plans the segments, admits them, then tries one native call and falls back to one call per
  // segment. The job is checked again after the longer steps, so a stopped job is neither failed
  // nor finished here.
  void run(const ReusableItems& reusable) {
    const auto plans =
        speech_piece_delivery::plan_segments(adapter_, payload_, item_payloads_, reusable);
    if (!job_active(job_id_)) return;
    delivery_.admit(plans);
    // Shared by the segments of a native batch, which were generated in one call. The serial path
    // takes its own start time for each segment.
    const std::string started_at = timefmt::iso_utc_now();
    std::optional<std::vector<adapters::TTSResult>> native;
    // Both reuse conditions are needed: a caller of run_speech_segments_job_sync can hand in
    // reusable items without a reuse_job_id in the payload. With reuse in play the serial path is
    // taken, as a native call would generate the whole list again.
    if (adapter_.supports_segments() && !payload_.reuse_job_id && reusable.empty()) {
      if (!try_native(native)) return;
    }
    const bool delivered = native ? publish_native(plans, *native, started_at) : serial(plans);
    if (!delivered || !job_active(job_id_)) return;
    // Single failures are tolerated as long as one segment came through. With 3 items and 3
    // failures the job gets an error built with the count 3; with 2 failures it goes on to finish.
    if (speech_common::segment_items_all_failed(delivery_.items())) {
      const auto count = static_cast<std::int64_t>(payload_.items.size());
      service::update_job_error(
          job_id_, std::make_exception_ptr(speech_common::speech_segments_all_failed_error(count)),
          "speech_segments_all_items_failed");
      return;
    }
    delivery_.finish(speech_common::build_speech_segments_result_payload);
  }

 private:
  // One model call for every segment. False: the job stopped. A failure of the call, the lock or
  // the result count only leaves `native` unset, with the reason recorded.
  bool try_native(std::optional<std::vector<adapters::TTSResult>>& native) {
    try {
      // A return inside the lambda leaves only the lambda, so the stop is carried out through this
      // flag.
      bool stopped = false;
      std::optional<adapters::TTSSegmentResult> batch;
      runtime_latch::mlx_runtime_execution(job_execution(job_id_), [&] {
        if (!job_active(job_id_)) {
          stopped = true;
          return;
        }
        batch.emplace(service::generate_speech_segments(adapter_, item_payloads_));
      });
      // The flag is tested first because a stopped run leaves `batch` empty, and the next line
      // reads it.
      if (stopped || !job_active(job_id_)) return false;
      // publish_native pairs results with plans by index, so the counts must agree. For example, 3
      // results for 4 items throw here, the catch below turns that into the fallback reason, and
      // the segments are then generated serially.
      if (batch->results.size() != payload_.items.size()) throw result_mismatch();
      native.emplace(std::move(batch->results));
      delivery_.set_mode("native_segments");
      delivery_.set_reason(adapter_.id() + " native segments");
    } catch (...) {
      // Nothing is rethrown: `native` is still unset for a failed call, and returning true tells
      // run() to carry on with the serial path.
      delivery_.set_reason(
          speech_common::native_segments_fallback_reason(std::current_exception()));
    }
    return true;
  }

  // Thrown and caught within try_native, so its status and code serve the fallback reason and do
  // not fail the job.
  static OndaraError result_mismatch() {
    OndaraErrorArgs args;
    args.code = "native_segments_result_mismatch";
    args.message = "Native speech segments returned a different number of results.";
    args.type = "server_error";
    args.status_code = 500;
    args.retryable = true;
    return OndaraError(std::move(args));
  }

  bool publish_native(const std::vector<speech_piece_delivery::SegmentPlan>& plans,
                      const std::vector<adapters::TTSResult>& results,
                      const std::string& started_at) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      // Checked before each segment, so a cancel takes effect between two publications instead of
      // after the whole batch.
      if (!job_active(job_id_)) return false;
      // results[i] belongs to plans[i]; the result count was compared with the item count in
      // try_native.
      if (!delivery_.publish(plans[i], &results[i], started_at)) return false;
    }
    return true;
  }

  // One segment at a time; false when the job stopped.
  bool serial(const std::vector<speech_piece_delivery::SegmentPlan>& plans) {
    for (const auto& plan : plans) {
      if (!job_active(job_id_)) return false;
      const std::string started_at = timefmt::iso_utc_now();
      // A plan that already carries audio is published with no model result and without taking the
      // runtime.
      if (plan.audio) {
        if (!delivery_.publish(plan, nullptr, started_at)) return false;
        continue;
      }
      bool stopped = false;
      std::optional<adapters::TTSResult> result;
      try {
        // The runtime is taken and released once per segment, not held across the loop. The job is
        // checked again inside because it may have been cancelled during the wait.
        runtime_latch::mlx_runtime_execution(job_execution(job_id_), [&] {
          if (!job_active(job_id_)) {
            stopped = true;
            return;
          }
          result.emplace(service::generate_speech(adapter_, plan.payload));
        });
      } catch (...) {
        // A failed segment is reported to the delivery, which decides: true goes on to the next
        // segment, false ends the run. Publication lies outside the try block, so a failure there
        // is not treated as a segment failure but passes up to the job runner.
        if (delivery_.failed(plan, std::current_exception(), started_at)) continue;
        return false;
      }
      // `result` is empty exactly when the lambda stopped early, so this check must come before it
      // is dereferenced below.
      if (stopped || !job_active(job_id_)) return false;
      if (!delivery_.publish(plan, &*result, started_at)) return false;
    }
    return true;
  }

  // The references are borrowed from the caller and must stay valid for the whole run. `delivery_`
  // is shared by the native and serial paths, so the final result sees the same item state
  // whichever path was taken.
  const std::string& job_id_;
  adapters::TTSAdapter& adapter_;
  const schemas::SpeechSegmentRequest& payload_;
  const std::vector<schemas::SpeechRequest>& item_payloads_;
  speech_piece_delivery::SegmentDelivery delivery_;
};

// ---- routes ----

// The audit input summaries of the two routes, keys in their fixed order (without "job_id").
ordered_json speech_job_input_summary(const schemas::SpeechRequest& payload,
                                      const std::string& processed) {
  // New keys are appended in an ordered_json, so "text_cleanup" follows the common fields, and
  // note_job_in_audit later adds "job_id" after it.
  ordered_json summary = speech_common::speech_input_summary("async", payload, processed);
  summary["text_cleanup"] = speech_common::cleanup_summary(payload.text_cleanup);
  return summary;
}

ordered_json speech_segments_job_input_summary(const schemas::SpeechSegmentRequest& payload) {
  ordered_json summary = speech_common::speech_segments_input_summary("async", payload);
  summary["text_cleanup"] = speech_common::cleanup_summary(payload.text_cleanup);
  return summary;
}

http::Response create_speech_job(http::Application& app, http::Request& request,
                                 const speech_common::SpeechRouteDependencies& deps) {
  // This route takes its key from the query string, while the segment route reads it from the
  // body.
  const std::optional<std::string> key = query_idempotency_key(request);
  const auto body = schemas::SpeechRequest::from_json(request.json_body());
  // Taken from the body as sent, before skip_history is resolved against the request, so that step
  // cannot make a repeat look like a different submission.
  const std::string fingerprint = repeat_guard::request_fingerprint(body.to_json());
  if (key) {
    // A repeat is answered before validation and the runtime check, so it still gets its job if
    // the model or the runtime has since become unavailable.
    if (auto job = jobs::default_job_manager().find_submission(speech_common::SPEECH_CAPABILITY,
                                                               *key, fingerprint)) {
      return job_response(*job);
    }
  }
  schemas::SpeechRequest payload = body;
  payload.skip_history =
      speech_common::effective_skip_history(request, body.skip_history, body.persist_artifact);
  const std::string processed = speech_common::processed_input(payload);
  // Set before validation, so the audit context is already in place when the request is rejected
  // there.
  audit::set_audit_context(request, speech_common::SPEECH_CAPABILITY,
                           speech_job_input_summary(payload, processed));
  const config::SidecarConfig config = deps.current_config();
  const auto adapters = deps.current_tts_adapters(config);
  service::validate_speech_request(payload, deps.current_speech_model_ids(config),
                                   deps.current_voices_by_model(config),
                                   deps.current_model_refs_by_model(config));
  runtime_latch::ensure_mlx_available_for_async_job(
      std::string(speech_common::SPEECH_GENERATION_TASK), speech_common::SPEECH_CAPABILITY);
  // Resolved before the job exists, so a missing runtime leaves no job and no receipt.
  auto adapter = speech_common::tts_adapter_for_model(*adapters, payload.model);

  auto& dispatcher = dispatcher_of(app);
  auto background_tasks = dispatcher.background_tasks();
  // Held until the handler returns, so creating the job and scheduling it fall under one
  // admission.
  const auto admission = dispatcher.admission();
  const auto [job, created] = create_job(key, speech_common::SPEECH_CAPABILITY, fingerprint);
  // The request that created the job also schedules it. Going on here would run the same job
  // twice.
  if (!created) return job_response(job);
  const std::optional<std::string> request_id = request.state.request_id;
  note_job_in_audit(request, job.id);
  log_speech_event("accepted", job.id, payload);
  log::get()->info("speech.job.scheduled job_id={} runner=model_dispatcher", job.id);
  // The task can outlive the request, so it captures its own copies of the payload, the ids and
  // the adapter handle, and no reference to the handler's locals.
  model_dispatch::schedule_inference(app, background_tasks, job.id,
                                     [job_id = job.id, adapter, payload, request_id,
                                      start = deps.start_indeterminate_job_progress] {
                                       run_speech_job(job_id, *adapter, payload, request_id, start);
                                     });
  return job_response(job);
}

// The artifacts of the reuse source's completed items, in the source result's item order (the
// look-up is keyed by id and so loses that order).
std::vector<ordered_json> artifact_dependencies(const std::optional<std::string>& reuse_job_id,
                                                const ReusableItems& reuse_items) {
  std::vector<ordered_json> dependencies;
  // Without a reuse id, a source job, or a result with an items array, the list is simply empty.
  const auto source = reuse_job_id ? jobs::default_job_manager().get_job(*reuse_job_id)
                                   : std::optional<jobs::Job>();
  if (!source || !source->result.is_object()) return dependencies;
  const auto items = source->result.find("items");
  if (items == source->result.end() || !items->is_array()) return dependencies;
  std::set<std::string> seen;
  for (const auto& entry : *items) {
    if (!entry.is_object() || !entry.contains("id")) continue;
    if (entry.value("status", ordered_json()) != "completed") continue;
    const ordered_json& id = entry["id"];
    // An id that is not a string is looked up by its JSON text: the number 7 becomes "7". If the
    // source lists both 7 and "7", they share one key and only the first is considered.
    const auto found = reuse_items.find(id.is_string() ? id.get<std::string>() : id.dump());
    // The id is marked as seen before its artifact is examined, so a later entry with the same id
    // is skipped even when the first added nothing.
    if (found == reuse_items.end() || !seen.insert(found->first).second) continue;
    const auto artifact = found->second.find("artifact");
    if (artifact != found->second.end() && artifact->is_object()) {
      dependencies.push_back(*artifact);
    }
  }
  return dependencies;
}

http::Response create_speech_segments_job(http::Application& app, http::Request& request,
                                          const speech_common::SpeechRouteDependencies& deps) {
  const auto body = schemas::SpeechSegmentRequest::from_json(request.json_body());
  const std::string fingerprint =
      repeat_guard::request_fingerprint(body.to_json({"idempotency_key"}));
  std::optional<std::string> key = body.idempotency_key;
  // An empty key counts as no key, so such requests each create a new job.
  if (key && key->empty()) key.reset();
  auto& manager = jobs::default_job_manager();
  if (key) {
    if (auto job =
            manager.find_submission(speech_common::SPEECH_SEGMENTS_CAPABILITY, *key, fingerprint)) {
      return job_response(*job);
    }
  }
  // The returned items are dropped; the call is made so that a failure of the look-up ends the
  // request early. The items that count are read again further down, under the maintenance lock.
  speech_recycle::reusable_segments(body.reuse_job_id);
  schemas::SpeechSegmentRequest payload = body;
  payload.skip_history =
      speech_common::effective_skip_history(request, body.skip_history, body.persist_artifact);
  audit::set_audit_context(request, speech_common::SPEECH_SEGMENTS_CAPABILITY,
                           speech_segments_job_input_summary(payload));
  const config::SidecarConfig config = deps.current_config();
  const auto adapters = deps.current_tts_adapters(config);
  const speech_common::SpeechLookups lookups = speech_common::speech_lookups(deps, config);
  speech_common::ensure_speech_segments_export_supported(payload);
  std::vector<schemas::SpeechRequest> item_payloads =
      speech_common::validated_segment_item_payloads(payload, lookups);
  runtime_latch::ensure_mlx_available_for_async_job(
      std::string(speech_common::SPEECH_GENERATION_TASK), speech_common::SPEECH_CAPABILITY);
  // Resolved before the job exists, so a missing runtime leaves no job and no receipt.
  auto adapter = speech_common::tts_adapter_for_model(*adapters, payload.model);

  auto& dispatcher = dispatcher_of(app);
  auto background_tasks = dispatcher.background_tasks();
  const auto admission = dispatcher.admission();
  // Held from the second reuse look-up until the job is scheduled, so another holder of this lock
  // cannot act between finding the reusable items and recording them as dependencies. It is taken
  // after the admission; other code that needs both should keep that order.
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  const ReusableItems reuse_items = speech_recycle::reusable_segments(payload.reuse_job_id);
  auto [job, created] = create_job(key, speech_common::SPEECH_SEGMENTS_CAPABILITY, fingerprint);
  if (!created) return job_response(job);
  if (!reuse_items.empty()) {
    jobs::JobChange change;
    // The new job's result holds the artifacts it relies on while it waits to run, which makes the
    // dependency visible in the job itself.
    change.result = ordered_json{
        {"_artifact_dependencies", artifact_dependencies(payload.reuse_job_id, reuse_items)}};
    // If the update returns no job, the answer and the schedule go on with the job as created.
    if (auto updated = manager.update_job(job.id, change)) job = std::move(*updated);
  }
  const std::optional<std::string> request_id = request.state.request_id;
  note_job_in_audit(request, job.id);
  log::get()->info("speech_segments.job.accepted job_id={} model={} model_ref={} items={}", job.id,
                   payload.model, speech_common::model_ref_text(payload.model_ref),
                   payload.items.size());
  // The reusable items are not captured; the runner looks them up again when it starts.
  model_dispatch::schedule_inference(
      app, background_tasks, job.id,
      [job_id = job.id, adapter, payload, item_payloads = std::move(item_payloads), request_id] {
        run_speech_segments_job(job_id, *adapter, payload, item_payloads, request_id);
      });
  return job_response(job);
}

}  // namespace

void run_speech_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                    const schemas::SpeechRequest& payload,
                    const std::optional<std::string>& request_id,
                    const progress::StartIndeterminateJobProgress& start_progress) {
  performance::traced("speech_job", job_id, [&] {
    // Declared before the try block, so unpublished artifacts are removed after success, cancel
    // and failure alike.
    UnpublishedCleanup cleanup{job_id};
    try {
      jobs::JobChange change;
      change.status = jobs::JobStatus::PROCESSING;
      jobs::default_job_manager().update_job(job_id, change);
      log_speech_event("started", job_id, payload);
      run_speech_job_sync(job_id, adapter, payload, request_id, start_progress);
    } catch (...) {
      const auto error = std::current_exception();
      log::get()->error("speech.job.failed job_id={}\n{}", job_id, describe(error));
      // The failure ends here as a job error; it is not rethrown to the dispatcher.
      service::update_job_error(job_id, error, "generation_failed");
    }
  });
}

void run_speech_job_sync(const std::string& job_id, adapters::TTSAdapter& adapter,
                         const schemas::SpeechRequest& payload,
                         const std::optional<std::string>& request_id,
                         const progress::StartIndeterminateJobProgress& start_progress) {
  // Changes no status, catches nothing and cleans nothing up. A direct caller has to do what
  // run_speech_job does around it.
  if (!job_active(job_id)) return;
  run_speech_job_body(job_id, adapter, payload, request_id, start_progress);
}

void run_speech_segments_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                             const schemas::SpeechSegmentRequest& payload,
                             const std::vector<schemas::SpeechRequest>& item_payloads,
                             const std::optional<std::string>& request_id) {
  performance::traced("speech_segments_job", job_id, [&] {
    UnpublishedCleanup cleanup{job_id};
    try {
      // Unlike the single-text runner, this one sets no status itself: the sync function does so
      // after checking that the job is still active.
      run_speech_segments_job_sync(job_id, adapter, payload, item_payloads, request_id);
    } catch (...) {
      const auto error = std::current_exception();
      log::get()->error("speech_segments.job.failed job_id={}\n{}", job_id, describe(error));
      service::update_job_error(job_id, error, "speech_segments_job_failed");
    }
  });
}

void run_speech_segments_job_sync(const std::string& job_id, adapters::TTSAdapter& adapter,
                                  const schemas::SpeechSegmentRequest& payload,
                                  const std::vector<schemas::SpeechRequest>& item_payloads,
                                  const std::optional<std::string>& request_id,
                                  const std::optional<ReusableItems>& reusable_items,
                                  const speech_piece_delivery::TakeCheckpoint& item_checkpoint) {
  if (!job_active(job_id)) return;
  jobs::JobChange change;
  change.status = jobs::JobStatus::PROCESSING;
  change.progress = 1.0;
  jobs::default_job_manager().update_job(job_id, change);
  // A map that was passed in wins even when it is empty, and then no look-up is made. Only an
  // absent one falls back to the payload's reuse_job_id.
  const ReusableItems reusable =
      reusable_items ? *reusable_items : speech_recycle::reusable_segments(payload.reuse_job_id);
  SegmentsRun(job_id, adapter, payload, item_payloads, request_id, item_checkpoint).run(reusable);
}

void register_speech_job_routes(http::Application& app,
                                const speech_common::SharedSpeechRouteDependencies& deps) {
  // The handlers keep `app` by reference, so it must outlive them, and hold their own copy of the
  // `deps` handle.
  app.post("/v1/jobs/audio/speech",
           [&app, deps](http::Request& request) { return create_speech_job(app, request, *deps); });
  app.post("/v1/jobs/audio/speech-segments", [&app, deps](http::Request& request) {
    return create_speech_segments_job(app, request, *deps);
  });
}

}  // namespace ondara::sidecar::routes
