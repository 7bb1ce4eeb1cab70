/*
 * Accepts a recording, as a request body or as the id of a stored artifact, and turns it into
 * another voice in a background job answered at once with 202. The request thread validates the
 * query, settles repeated submissions by key and fingerprint, and creates the job record. It then
 * hands a self-contained VoiceSwapJob to a detached thread. There a Runner waits for its turn in
 * the process-wide RunnerSlots, saves and normalizes the source, resolves the target voice and
 * adapter, and converts under the runtime latch. Cancellation is cooperative: the runner asks the
 * job manager between steps and stops quietly once the job is missing or terminal.
 */
#include "ondara_sidecar/routes/speech_voice_swap.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::routes {
namespace voice_swap {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Reports a single problem as a one-element list whose location is the pair "query" and the
// parameter name, so a bad "speed" is located at ["query", "speed"].
[[noreturn]] void raise_query_problem(const std::string& name, const std::string& msg,
                                      const std::string& type) {
  ordered_json problems = ordered_json::array();
  problems.push_back({{"loc", {"query", name}}, {"msg", msg}, {"type", type}});
  field_reader::raise_invalid(std::move(problems));
}

// Without the parameter the speed is 1.0. Surrounding blanks are dropped first, so " 1.5 " gives
// 1.5, while 0.4 parses but fails the lower bound.
double read_speed(const http::Request& request) {
  const std::optional<std::string> text = request.query_param("speed");
  if (!text) return 1.0;
  const std::string trimmed = unicode_text::strip(*text);
  double value = 0.0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
  // from_chars stops at the first character it cannot use and still reports success, so "1.5x" is
  // caught by comparing the stop position with the end. It also accepts "inf" and "nan", which the
  // finiteness test turns away; NaN would otherwise pass both range comparisons below.
  if (trimmed.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    raise_query_problem("speed", "Input should be a valid number", "float_parsing");
  }
  // The speech payload's own bound, narrower than the query's 0.25 to 4.0, holds here already.
  if (value < 0.5) {
    raise_query_problem("speed", "Input should be greater than or equal to 0.5",
                        "greater_than_equal");
  }
  if (value > 2.0) {
    raise_query_problem("speed", "Input should be less than or equal to 2", "less_than_equal");
  }
  return value;
}

OndaraError route_error(const char* code, const char* message, const char* suggestion) {
  return OndaraError({.code = code,
                      .message = message,
                      .type = "invalid_request_error",
                      .status_code = 400,
                      .retryable = false,
                      .suggestion = suggestion});
}

// Unlike route_error, this one takes the status from the caller and can carry the exception that
// led to it, so the original failure stays attached to the reported one.
OndaraError target_error(const char* code, int status, std::string message, const char* suggestion,
                         std::exception_ptr cause = nullptr) {
  return OndaraError({.code = code,
                      .message = std::move(message),
                      .type = "invalid_request_error",
                      .status_code = status,
                      .retryable = false,
                      .suggestion = suggestion,
                      .cause = std::move(cause)});
}

using support::optional_text;

// Taken right after the query is parsed, so source_artifact_id appears here as sent, before
// trimming. The handler adds "audio_bytes" and "job_id" to the summary later, when they are known.
ordered_json audit_summary(const http::Request& request, const VoiceSwapQuery& q) {
  return {{"mode", "async"},
          {"source_artifact_id", support::optional_text(request.query_param("source_artifact_id"))},
          {"model", q.model},
          {"model_ref", support::optional_text(q.model_ref)},
          {"voice", q.voice},
          {"voice_asset_id", support::optional_text(q.voice_asset_id)},
          {"conversion_model", q.conversion_model},
          {"conversion_model_ref", support::optional_text(q.conversion_model_ref)},
          {"transcription_model", q.transcription_model},
          {"transcription_language", support::optional_text(q.transcription_language)},
          {"source_display_name", support::optional_text(q.source_display_name)}};
}

// Parameters after the first semicolon are cut off, so "audio/ogg; codecs=opus" becomes
// "audio/ogg". Without a semicolon find gives npos and substr keeps the whole header.
std::string source_media_type_of(const http::Request& request) {
  const std::string header = request.header("content-type").value_or("");
  const std::string type =
      unicode_text::strip(std::string_view(header).substr(0, header.find(';')));
  return type.empty() ? "application/octet-stream" : type;
}

schemas::SpeechRequest speech_payload_of(const VoiceSwapQuery& q) {
  schemas::SpeechRequest payload;
  payload.model = q.model;
  payload.model_ref = q.model_ref;
  payload.voice = q.voice;
  // Conversion works on audio, so this text is not spoken. The payload is part of the request
  // fingerprint, so a different wording here could give the same request a different fingerprint.
  payload.input = "voice conversion placeholder";
  payload.voice_asset_id = q.voice_asset_id;
  payload.response_format = "wav";
  payload.speed = q.speed;
  payload.language = q.speech_language;
  return payload;
}

// The body as the job keeps it: the spool of the body-limit layer when there is one.
SourceAudio body_source_of(http::Request& request) {
  // The cast gives null when the body is not a spool. Sharing ownership of the spool lets the
  // recording outlive the request, which ends before the job reads it.
  if (auto spool = std::dynamic_pointer_cast<SpoolBuffer>(request.body_source)) {
    return SourceAudio::from_spool(std::move(spool));
  }
  return SourceAudio::from_bytes(request.body());
}

// The runners past their start; the others wait here, queued, and start in the order their
// jobs were submitted.
class RunnerSlots {
 public:
  static RunnerSlots& instance() {
    static RunnerSlots slots;
    return slots;
  }
  // Taken when the job is submitted.
  std::uint64_t ticket() {
    const std::lock_guard lock(mutex_);
    // Tickets only grow, so the smallest one in the ordered set belongs to the earliest submission
    // still waiting.
    const std::uint64_t ticket = next_ticket_++;
    waiting_.insert(ticket);
    return ticket;
  }
  // False (the ticket given up) when `stop` turned true first; checked every 50 ms.
  bool acquire(std::uint64_t ticket, const std::function<bool()>& stop) {
    // The ticket must still be in waiting_ when this is called, as the loop reads the front of the
    // set without testing for empty.
    std::unique_lock lock(mutex_);
    for (;;) {
      // A free slot is not enough; the ticket must also be the oldest. With 4, 5 and 6 waiting and
      // one slot freed, 5 and 6 go back to waiting even if they wake first, and 4 starts.
      if (running_ < kRunnerSlots && *waiting_.begin() == ticket) {
        waiting_.erase(ticket);
        ++running_;
        return true;
      }
      // The stop callback calls out to the job manager, so the mutex is released meanwhile; other
      // runners can take tickets or release slots while it runs.
      lock.unlock();
      bool stopped = true;
      try {
        stopped = stop();
      } catch (...) {
        // A ticket left behind by a throwing callback would stay at the front of the set and hold
        // back every later one.
        forget(ticket);
        throw;
      }
      lock.lock();
      if (stopped) {
        waiting_.erase(ticket);
        cv_.notify_all();
        return false;
      }
      // Cancelling a job does not signal this condition variable, so the timeout is what lets a
      // waiter notice it. The timeout also lets the next ticket see that it has reached the front,
      // since a successful acquire notifies nobody.
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    // Wakes all waiters because just the oldest ticket may proceed; notify_one could wake a
    // different one, which would merely go back to waiting.
    cv_.notify_all();
  }
  // Gives up a ticket whose runner never started.
  void forget(std::uint64_t ticket) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.erase(ticket);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int running_ = 0;
  std::uint64_t next_ticket_ = 0;
  // Tickets that are neither running nor given up. Each must leave through acquire or forget,
  // because the front entry blocks those behind it.
  std::set<std::uint64_t> waiting_;
};

struct SlotGuard {
  // Stays false until acquire succeeds, so a runner that was stopped while waiting does not lower
  // running_ for a slot it did not take.
  bool held = false;
  ~SlotGuard() {
    if (held) RunnerSlots::instance().release();
  }
};

// Runs on each way out of Runner::run, whether success, cancellation or failure. It holds the job
// id by reference, so the job must outlive it.
struct UnpublishedCleanup {
  const std::string& job_id;
  ~UnpublishedCleanup() { artifact_cleanup::cleanup_unpublished_job_artifacts(job_id); }
};

ordered_json artifact_object(const artifacts::Artifact& artifact) {
  return {{"id", artifact.id},
          {"path", artifact.path.string()},
          {"media_type", artifact.media_type},
          {"size", artifact.size_bytes},
          {"duration", artifact.duration_seconds ? ordered_json(*artifact.duration_seconds)
                                                 : ordered_json(nullptr)},
          {"created_at", artifact.created_at}};
}

// Carries one job from waiting to its end. It keeps a reference to the job, so the caller must
// keep that object alive until run() returns.
class Runner {
 public:
  explicit Runner(const VoiceSwapJob& job) : job_(job), manager_(jobs::default_job_manager()) {}

  void run() {
    // Declared outside the try block so that it is destroyed last: artifacts are cleaned up after
    // a failure has been recorded on the job.
    UnpublishedCleanup cleanup{job_.job_id};
    try {
      // Lives inside the try block, so on an exception the slot is already released when the
      // handler below starts recording the failure.
      SlotGuard slot;
      RunnerSlots& slots = RunnerSlots::instance();
      // start_job has already drawn a ticket on the request thread. A job run directly, without
      // one, queues behind those already waiting.
      const std::uint64_t ticket = job_.slot_ticket ? *job_.slot_ticket : slots.ticket();
      slot.held = slots.acquire(ticket, [this] { return job_is_canceled(); });
      // Covers both a wait given up by acquire and a cancellation that arrived just as the slot
      // was taken.
      if (stop_if_canceled("before_start")) return;
      steps();
    } catch (...) {
      log::get()->error("voice_swap.job.failed job_id={} error={}", job_.job_id,
                        error_text(std::current_exception()));
      service::update_job_error(job_.job_id, std::current_exception(), "voice_swap_failed");
    }
  }

 private:
  static std::string error_text(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }

  // True for more than cancellation: a job whose record is gone, or that has reached another
  // terminal status, is also treated as one to stop working on.
  bool job_is_canceled() const {
    const std::optional<jobs::Job> job = manager_.get_job(job_.job_id);
    return !job || jobs::is_terminal_status(job->status);
  }

  bool stop_if_canceled(const char* stage) const {
    if (!job_is_canceled()) return false;
    log::get()->info("voice_swap.job.canceled_{} job_id={}", stage, job_.job_id);
    return true;
  }

  void report_progress(double progress) {
    if (job_is_canceled()) return;
    // Progress does not move backwards and stays at or below 99, leaving completion to the
    // finisher. After 9, an adapter value of 5 keeps 9; a value of 120 becomes 99, and the later
    // report of 98 then leaves it at 99.
    last_progress_ = std::max(last_progress_, std::min(progress, 99.0));
    manager_.update_job(job_.job_id, {.status = std::string(jobs::JobStatus::PROCESSING),
                                      .progress = last_progress_});
  }

  // The order puts cheap refusals before costly work, with a cancellation check after the slow
  // steps. Returning early is enough to stop, since the guards in run() release the slot and clean
  // up.
  void steps() {
    report_progress(3.0);
    const std::string source = job_.source_audio.bytes();
    // Saves the recording as received, before normalization, under this job's id. The result
    // payload later refers to it as "source_artifact".
    source_artifact_ = artifacts::save_artifact(source, {.media_type = job_.source_media_type,
                                                         .extension = job_.source_extension,
                                                         .originating_job_id = job_.job_id});
    if (stop_if_canceled("after_source_artifact")) return;
    report_progress(6.0);
    const std::optional<std::string>& voice_asset_id = job_.speech_payload.voice_asset_id;
    // The returned path and name are dropped on purpose of order: an unusable target voice fails
    // the job here, before the recording is decoded. The lookup is repeated when the conversion
    // request is built.
    _resolve_waveform_target_voice(voice_asset_id);
    std::string wav = media_intake::normalize_media_bytes_to_wav(
        source, {.content_type = job_.source_media_type, .fallback_capability = kVoiceSwapTask});
    if (stop_if_canceled("after_normalize")) return;
    report_progress(9.0);
    // The normalized audio is moved into the request, so wav must not be read after this call. The
    // two callbacks let the adapter report progress and ask about cancellation during the
    // conversion, and both use this Runner.
    ResolvedVoiceSwap resolved = resolve_waveform_voice_swap_request(
        voice_asset_id, job_.conversion_model, job_.conversion_model_ref, std::move(wav),
        job_.voice_swap_adapters, [this](double value) { report_progress(value); },
        [this] { return job_is_canceled(); });
    routing_reason_ = resolved.routing_reason;
    target_voice_display_name_ = resolved.target_voice_display_name;
    if (stop_if_canceled("before_convert")) return;
    std::optional<adapters::VoiceSwapResult> result;
    runtime_latch::mlx_runtime_execution(
        {.job_id = job_.job_id,
         .task = kVoiceSwapTask,
         .capability_id = kVoiceSwapTask,
         .mode = "job"},
        [&] {
          // The wait for the runtime may be long, so the job is checked again once it is this
          // job's turn and before the model is used.
          if (stop_if_canceled("inside_lock")) return;
          result.emplace(resolved.adapter->convert(resolved.request));
          // Dropping the result makes a job cancelled during conversion look the same as one that
          // was not converted, so the test below covers both and nothing is published.
          if (stop_if_canceled("after_convert")) result.reset();
        });
    if (!result) return;
    report_progress(98.0);
    task_finisher::complete_audio_job(
        job_.job_id, result->audio, result->media_type, result->extension,
        [this](const artifacts::Artifact& output) { return result_payload(output); });
  }

  // Must run after steps() has saved the source, because source_artifact_ is dereferenced without
  // a test. It is called back with the output artifact, whose id and duration go into the payload.
  ordered_json result_payload(const artifacts::Artifact& output) const {
    const schemas::SpeechRequest& payload = job_.speech_payload;
    ordered_json result = {
        {"request_id", support::optional_text(job_.request_id)},
        {"text", nullptr},
        {"language", nullptr},
        {"duration",
         output.duration_seconds ? ordered_json(*output.duration_seconds) : ordered_json(nullptr)},
        {"model", job_.conversion_model},
        {"pipeline", "waveform_timbre_conversion"},
        {"routing_reason", routing_reason_},
        {"timestamp_source", nullptr},
        {"timestamp_granularity", nullptr},
        {"artifact", artifact_object(output)},
        {"source_artifact", artifact_object(*source_artifact_)},
        {"request",
         {{"conversion_model", job_.conversion_model},
          {"conversion_model_ref", support::optional_text(job_.conversion_model_ref)},
          {"voice", payload.voice},
          {"voice_asset_id", support::optional_text(payload.voice_asset_id)},
          {"target_voice_display_name", target_voice_display_name_},
          {"speech_language", support::optional_text(payload.language)},
          {"speed", payload.speed},
          {"transcription_model", speech_common::DEFAULT_STT_MODEL_ID},
          {"source_display_name", support::optional_text(job_.source_display_name)}}}};
    // The key is present only when history is to be skipped; otherwise it is left out, not set to
    // false.
    if (job_.skip_history) result["_skip_history"] = true;
    return result;
  }

  const VoiceSwapJob& job_;
  jobs::JobManager& manager_;
  double last_progress_ = 0.0;
  std::optional<artifacts::Artifact> source_artifact_;
  std::string routing_reason_;
  std::string target_voice_display_name_;
};

// An earlier job found by its key is answered the same way as a new one: status 202 with its
// current record, even if it has already finished.
http::Response job_response(const jobs::Job& job) {
  return http::Response::json(job.to_json(), 202);
}

void start_job(VoiceSwapJob job) {
  RunnerSlots& slots = RunnerSlots::instance();
  // Drawn here, on the submitting thread, so that the start order follows submission and not the
  // order in which the system happens to schedule the new threads.
  const std::uint64_t ticket = slots.ticket();
  job.slot_ticket = ticket;
  const std::string name = "voice-conversion-" + job.job_id;
  // The detached thread shares ownership of the job, which therefore stays alive after this
  // function and the request have ended.
  auto owned = std::make_shared<VoiceSwapJob>(std::move(job));
  try {
    threads::NamedThread thread(name, [owned] {
      try {
        run_voice_swap_job(*owned);
      } catch (...) {
        // The runner records its own failures, so what arrives here is, for example, a failure of
        // that recording. After the detach no caller is left to receive it, so it is logged and
        // ends here.
        log::get()->error("thread.unhandled_error thread={}", threads::current_thread_name());
      }
    });
    thread.detach();
  } catch (...) {
    // If the thread could not be created, nobody would acquire this ticket, and it would block
    // later jobs once it reached the front.
    slots.forget(ticket);
    throw;
  }
}

// Checks on the request come first, then the lookup of an earlier submission, then the stored
// source and runtime availability, and last the job record. A request refused before that last
// step leaves no job behind.
http::Response create_voice_swap_job(http::Request& request,
                                     const speech_common::SpeechRouteDependencies& deps) {
  const VoiceSwapQuery query = read_voice_swap_query(request);
  audit::set_audit_context(request, kVoiceSwapTask, audit_summary(request, query));
  SourceAudio source = body_source_of(request);
  std::string media_type = source_media_type_of(request);
  const bool skip_history = history_rules::should_skip_history_for_request(request);

  // A key made only of blanks has passed the length check in read_voice_swap_query and is refused
  // here. An accepted key is used as sent, without trimming.
  if (query.idempotency_key && unicode_text::strip(*query.idempotency_key).empty()) {
    throw OndaraError(
        OndaraErrorArgs{.code = "invalid_idempotency_key", .message = "Use a nonempty key."});
  }
  std::optional<std::string> artifact_id;
  if (query.source_artifact_id) {
    std::string trimmed = unicode_text::strip(*query.source_artifact_id);
    // An id of blanks counts as absent, so it may accompany a body but cannot stand in for one.
    if (!trimmed.empty()) artifact_id = std::move(trimmed);
  }
  if (source.size() > 0 && artifact_id) {
    throw route_error(
        "invalid_request",
        "Voice Conversion accepts either a raw audio body or source_artifact_id, not both.",
        "Send the source audio as the request body, or pass source_artifact_id with an empty "
        "body.");
  }
  if (auto* summary = audit::input_summary(request)) (*summary)["audio_bytes"] = source.size();
  if (source.size() == 0 && !artifact_id) {
    throw route_error("invalid_audio",
                      "Voice Conversion requires source audio bytes or source_artifact_id.",
                      "Upload a short WAV, MP3, M4A, AAC, FLAC, AIFF, or OGG/Opus file as the "
                      "request body, or pass source_artifact_id from a prior Ondara result.");
  }
  const schemas::SpeechRequest payload = speech_payload_of(query);
  // Identifies what is being asked for, apart from the key itself. An artifact is identified by
  // its id, so its hash and media type are null; an uploaded body is identified by its SHA-256 and
  // media type.
  const ordered_json fingerprint_input = {
      {"source_artifact_id", support::optional_text(artifact_id)},
      {"source_sha256", artifact_id ? ordered_json(nullptr) : ordered_json(source.sha256_hex())},
      {"source_media_type", artifact_id ? ordered_json(nullptr) : ordered_json(media_type)},
      {"speech_payload", payload.to_json()},
      {"conversion_model", query.conversion_model},
      {"conversion_model_ref", support::optional_text(query.conversion_model_ref)},
      {"transcription_model", query.transcription_model},
      {"transcription_language", support::optional_text(query.transcription_language)},
      {"source_display_name", support::optional_text(query.source_display_name)}};
  const std::string fingerprint = repeat_guard::request_fingerprint(fingerprint_input);
  jobs::JobManager& manager = jobs::default_job_manager();
  if (query.idempotency_key) {
    // Done before the stored artifact is read and the runtime is checked, so a repeated request
    // gets its earlier job even if the artifact has since gone or the runtime is unavailable.
    if (auto earlier =
            manager.find_submission(kVoiceSwapTask, *query.idempotency_key, fingerprint)) {
      return job_response(*earlier);
    }
  }
  if (artifact_id) {
    artifacts::StoredArtifactBytes stored = artifacts::read_stored_artifact_bytes(
        *artifact_id, {.fallback_capability = kVoiceSwapTask});
    // Replaces the empty body, so from here on both kinds of source follow the same path. The
    // media type now comes from the store and not from the request header.
    source = SourceAudio::from_bytes(std::move(stored.data));
    media_type = std::move(stored.media_type);
    if (auto* summary = audit::input_summary(request)) (*summary)["audio_bytes"] = source.size();
  }
  const config::SidecarConfig config = deps.current_config();
  const auto adapters = deps.current_voice_swap_adapters(config);
  runtime_latch::ensure_mlx_available_for_async_job(kVoiceSwapTask, kVoiceSwapTask);
  std::optional<jobs::Job> created;
  if (query.idempotency_key) {
    auto [job, made] = manager.create_submission(kVoiceSwapTask, kVoiceSwapTask,
                                                 *query.idempotency_key, fingerprint);
    // Another request with the same key may have created the job since the lookup above. Its
    // record is returned and no second runner is started.
    if (!made) return job_response(job);
    created = std::move(job);
  } else {
    created = manager.create_job(kVoiceSwapTask);
  }
  const jobs::Job& job = *created;
  if (auto* summary = audit::input_summary(request)) (*summary)["job_id"] = job.id;
  VoiceSwapJob work{.job_id = job.id,
                    .voice_swap_adapters = adapters ? *adapters : adapters::VoiceSwapAdapters{},
                    .speech_payload = payload,
                    .source_audio = std::move(source),
                    .source_media_type = media_type,
                    .source_extension = media_intake::source_extension_for_media_input(media_type),
                    .conversion_model = query.conversion_model,
                    .conversion_model_ref = query.conversion_model_ref,
                    .source_display_name = query.source_display_name,
                    .skip_history = skip_history,
                    .request_id = request.state.request_id};
  try {
    start_job(std::move(work));
  } catch (...) {
    // The record already exists, so it is marked as failed; otherwise it would stay queued with no
    // runner to finish it. The exception is passed on so that the request fails too.
    service::update_job_error(job.id, std::current_exception(), "voice_swap_start_failed");
    throw;
  }
  return job_response(job);
}

}  // namespace

// Parameters that are absent leave the defaults of VoiceSwapQuery in place, and optional ones stay
// unset.
VoiceSwapQuery read_voice_swap_query(const http::Request& request) {
  VoiceSwapQuery q;
  const auto text = [&](const char* name) { return request.query_param(name); };
  q.source_artifact_id = text("source_artifact_id");
  if (auto v = text("model")) q.model = *v;
  q.model_ref = text("model_ref");
  if (auto v = text("voice")) q.voice = *v;
  q.voice_asset_id = text("voice_asset_id");
  if (auto v = text("conversion_model")) q.conversion_model = *v;
  q.conversion_model_ref = text("conversion_model_ref");
  if (auto v = text("transcription_model")) q.transcription_model = *v;
  q.transcription_language = text("transcription_language");
  q.speech_language = text("speech_language");
  q.source_display_name = text("source_display_name");
  q.speed = read_speed(request);
  q.idempotency_key = text("idempotency_key");
  if (q.idempotency_key) {
    // Measured in code points and not bytes: 128 two-byte characters take 256 bytes in UTF-8 and
    // are still accepted.
    const std::int64_t length = field_reader::code_point_count(*q.idempotency_key);
    if (length < 1) {
      raise_query_problem("idempotency_key", "String should have at least 1 character",
                          "string_too_short");
    }
    if (length > 128) {
      raise_query_problem("idempotency_key", "String should have at most 128 characters",
                          "string_too_long");
    }
  }
  return q;
}

SourceAudio SourceAudio::from_bytes(std::string bytes) {
  SourceAudio source;
  source.bytes_ = std::move(bytes);
  return source;
}

// A source holds either a spool or its own bytes. The other methods test spool_ first, so bytes_
// stays unused when a spool is set.
SourceAudio SourceAudio::from_spool(std::shared_ptr<SpoolBuffer> spool) {
  SourceAudio source;
  source.spool_ = std::move(spool);
  return source;
}

std::size_t SourceAudio::size() const { return spool_ ? spool_->size() : bytes_.size(); }

std::string SourceAudio::sha256_hex() const {
  if (!spool_) return digest::sha256_hex(bytes_);
  // Hashing and bytes() move the same read position, so each rewinds first. For the same reason
  // the two must not run at once on one spool; here the hash is finished before the job's thread
  // starts.
  spool_->rewind();
  return digest::sha256_pieces_hex([this] { return spool_->next_piece(); });
}

// Returns a full copy in memory and leaves the source readable again. Though const, it moves the
// position of a shared spool.
std::string SourceAudio::bytes() const {
  if (!spool_) return bytes_;
  spool_->rewind();
  std::string out;
  out.reserve(spool_->size());
  while (std::optional<std::string> piece = spool_->next_piece()) out += *piece;
  return out;
}

// Blocks the calling thread until the job ends, including the wait for a slot.
void run_voice_swap_job(const VoiceSwapJob& job) {
  Runner runner(job);
  runner.run();
}

// Returns the expanded path of the voice's reference audio and its display name. The errors tell
// apart no voice chosen (400), an unknown voice (404), and a voice whose audio is unset or not on
// disk (422).
std::pair<std::string, std::string> _resolve_waveform_target_voice(
    const std::optional<std::string>& voice_asset_id) {
  if (!voice_asset_id || voice_asset_id->empty()) {
    throw target_error("voice_swap_target_required", 400,
                       "Voice Conversion requires a target voice asset with managed reference "
                       "audio.",
                       "Choose a designed or cloned voice that has managed reference audio.");
  }
  const std::optional<voices::VoiceAsset> voice = voices::get_voice_asset_by_id(*voice_asset_id);
  if (!voice) {
    throw target_error("voice_not_found", 404,
                       "Voice asset '" + *voice_asset_id + "' was not found.",
                       "Refresh the Voices library and choose the target voice again.");
  }
  const auto missing = [](std::exception_ptr cause) {
    return target_error("voice_swap_reference_audio_missing", 422,
                        "The selected voice asset's managed reference audio file is missing.",
                        "Refresh Voices or choose another target voice with a valid managed "
                        "sample audio file.",
                        std::move(cause));
  };
  std::optional<std::string> path;
  try {
    path = voices::resolve_voice_asset_inputs(*voice).first;
  } catch (const std::invalid_argument&) {
    if (voice->reference_audio_path && !voice->reference_audio_path->empty()) {
      // When the resolver rejects the asset's inputs, the path recorded on the asset is tried
      // instead; it still has to pass the existence check below. With no recorded path, the
      // "required" error follows.
      path = voice->reference_audio_path;
    }
  } catch (const std::system_error& error) {
    // Just a missing file is turned into the 422 answer, with the original error as its cause.
    // Other system errors, such as denied access, pass unchanged.
    if (error.code() != std::errc::no_such_file_or_directory) throw;
    throw missing(std::current_exception());
  }
  if (!path || path->empty()) {
    throw target_error("voice_swap_reference_audio_required", 422,
                       "The selected voice asset is missing managed reference audio.",
                       "Choose a designed or cloned voice that has a managed sample audio file.");
  }
  const fs::path expanded = paths::expand_user(*path);
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined is also reported as
  // missing.
  if (!fs::exists(expanded, error)) throw missing(nullptr);
  return {expanded.string(), voice->display_name};
}

ResolvedVoiceSwap resolve_waveform_voice_swap_request(
    const std::optional<std::string>& voice_asset_id, const std::string& conversion_model,
    const std::optional<std::string>& conversion_model_ref, std::string source_audio,
    const adapters::VoiceSwapAdapters& voice_swap_adapters,
    adapters::ProgressCallback progress_callback,
    adapters::CancellationChecker cancellation_checker) {
  // The voice is resolved before the adapter, so when both are unusable the caller hears about the
  // voice.
  auto [path, display_name] = _resolve_waveform_target_voice(voice_asset_id);
  std::shared_ptr<adapters::VoiceSwapAdapter> adapter;
  for (const auto& [id, entry] : voice_swap_adapters) {
    // The id must match exactly. An entry without an adapter is treated like a missing one by the
    // test below.
    if (id == conversion_model) adapter = entry;
  }
  if (!adapter) {
    throw target_error("voice_swap_model_unavailable", 404,
                       "Chatterbox is not currently available for Voice Conversion.",
                       "Install or enable a Chatterbox variant in Model Library.");
  }
  // The request is built in its place: a record's fields cannot be moved out, so a request
  // moved along would copy the whole source recording.
  return {std::move(adapter),
          adapters::VoiceSwapRequest(std::move(source_audio), "audio/wav", std::move(path),
                                     conversion_model,
                                     {.model_ref = conversion_model_ref,
                                      .target_voice_asset_id = voice_asset_id,
                                      .progress_callback = std::move(progress_callback),
                                      .cancellation_checker = std::move(cancellation_checker)}),
          kRoutingReason, std::move(display_name)};
}

}  // namespace voice_swap

void register_voice_swap_routes(http::Application& app,
                                const speech_common::SharedSpeechRouteDependencies& deps) {
  // The handler keeps its own copy of the shared dependencies, so they last as long as the route.
  // Configuration and adapters are asked for again on each request that gets as far as needing
  // them.
  app.post("/v1/jobs/audio/voice-conversion", [deps](http::Request& request) {
    return voice_swap::create_voice_swap_job(request, *deps);
  });
}

}  // namespace ondara::sidecar::routes
