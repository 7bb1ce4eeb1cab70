/*
 * Turns uploaded or stored media into transcripts, either within the request or as a background
 * job answered with 202. Both routes read the query, stream the media into the scribe stage, let
 * form fields override query values, validate, and create a job before recognition starts. The
 * synchronous route decodes the media before it validates, while the job route validates by size
 * and leaves decoding to _run_transcription_job. Both then pass through one exclusive-runtime
 * function and the same publishing call. The staged upload has one owner at a time: a guard object
 * in the request, or the dispatcher's release callback once a job has been scheduled.
 */
#include "ondara_sidecar/routes/transcription.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/transcription/artifact_intake.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"
#include "ondara_sidecar/transcription/scribe_intake.hpp"

namespace ondara::sidecar::routes {
namespace transcription {
namespace {

using nlohmann::ordered_json;

// The two constants have the same text but different roles: the capability goes into audit
// entries, errors and idempotency lookups, the task names the job and the runtime holder.
constexpr char kCapability[] = "stt.transcribe";
constexpr char kTask[] = "stt.transcribe";

// Wraps a single problem in the same list form that body validation uses, with "query" as the
// first part of the location: a bad skip_history is reported at query, skip_history.
[[noreturn]] void raise_query_problem(const std::string& name, const std::string& msg,
                                      const std::string& type) {
  ordered_json problems = ordered_json::array();
  problems.push_back({{"loc", {"query", name}}, {"msg", msg}, {"type", type}});
  field_reader::raise_invalid(std::move(problems));
}

// The fallback applies when the parameter is absent. A parameter that is present but empty matches
// none of the words and is refused, and case does not matter: "TRUE" and "On" both give true.
bool query_bool(const http::Request& request, const std::string& name, bool fallback) {
  const auto value = request.query_param(name);
  if (!value) return fallback;
  const std::string lower = unicode_text::lower(*value);
  // The framework's boolean words, as FieldReader::lenient_boolean lists them.
  if (lower == "true" || lower == "t" || lower == "1" || lower == "yes" || lower == "y" ||
      lower == "on") {
    return true;
  }
  if (lower == "false" || lower == "f" || lower == "0" || lower == "no" || lower == "n" ||
      lower == "off") {
    return false;
  }
  raise_query_problem(name, "Input should be a valid boolean, unable to interpret input",
                      "bool_parsing");
}

// Counts code points, not bytes, so 128 two-byte letters pass although they take 256 bytes. An
// empty value is refused rather than treated as absent.
std::optional<std::string> query_bounded(const http::Request& request, const std::string& name) {
  auto value = request.query_param(name);
  if (!value) return std::nullopt;
  const std::size_t length = field_reader::code_point_count(*value);
  if (length < 1)
    raise_query_problem(name, "String should have at least 1 character", "string_too_short");
  if (length > 128)
    raise_query_problem(name, "String should have at most 128 characters", "string_too_long");
  return value;
}

// Parameters that are absent keep the defaults of QueryValues. The first bad value raises at once,
// so one answer reports one query problem. The artifact id and the idempotency key are read for
// the job route alone.
QueryValues read_query(const http::Request& request, bool job_route) {
  QueryValues values;
  if (auto model = request.query_param("model")) values.model = *model;
  values.model_ref = request.query_param("model_ref");
  if (auto format = request.query_param("response_format")) values.response_format = *format;
  values.language = request.query_param("language");
  if (auto granularity = request.query_param("timestamp_granularity")) {
    values.timestamp_granularity = *granularity;
  }
  values.include_artifacts = query_bool(request, "include_artifacts", true);
  values.skip_history = query_bool(request, "skip_history", false);
  if (job_route) {
    values.source_artifact_id = query_bounded(request, "source_artifact_id");
    values.idempotency_key = query_bounded(request, "idempotency_key");
  }
  return values;
}

using support::optional_text;

// Cuts the header at the first semicolon: "audio/wav; rate=16000" gives "audio/wav". Without a
// semicolon find returns npos and the whole header is kept; a missing header gives an empty
// string.
std::string media_type_of(const http::Request& request) {
  const std::string header = request.header("content-type").value_or("");
  return unicode_text::strip(std::string_view(header).substr(0, header.find(';')));
}

// Takes the cause as a pointer because its two callers hold it differently: form_text has just
// caught the exception, receive_media finds it stored inside another error.
OndaraError form_text_error(std::exception_ptr cause) {
  return OndaraError({.code = "invalid_multipart",
                      .message = "Multipart media request is malformed.",
                      .status_code = 400,
                      .suggestion = "Send form text fields as UTF-8.",
                      .fallback_capability = kCapability,
                      .cause = std::move(cause)});
}

// A form text as UTF-8 without surrounding white space (absent when blank or missing). Bytes that
// are not UTF-8 make the form malformed (400): left uncaught they would end as the unexpected
// error, a retryable 500 that blames the engine for a request no retry can mend.
std::optional<std::string> form_text(const std::map<std::string, std::string>& fields,
                                     const char* name) {
  const auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  try {
    return formatting::_decode_multipart_text(std::string_view(it->second));
  } catch (const std::invalid_argument&) {
    throw form_text_error(std::current_exception());
  }
}

// The five recognition options a multipart form may set; the form's value wins when it is
// present and not blank.
void apply_form_fields(const std::map<std::string, std::string>& fields, QueryValues& values) {
  // Query language "en" with form field "de" gives "de", while a blank form field leaves "en".
  // include_artifacts and skip_history are not among these fields, so for them the query decides.
  const auto field = [&](const char* name) { return form_text(fields, name); };
  if (auto v = field("model")) values.model = *v;
  if (auto v = field("model_ref")) values.model_ref = *v;
  if (auto v = field("response_format")) values.response_format = *v;
  if (auto v = field("language")) values.language = *v;
  if (auto v = field("timestamp_granularity")) values.timestamp_granularity = *v;
}

// The shared shape of the refusals in _validate_transcription_request. They are marked as not
// retryable because the same request would fail the same check again.
OndaraError validation_error(const std::string& code, int status, std::string message,
                             std::string suggestion) {
  return OndaraError({.code = code,
                      .message = std::move(message),
                      .type = "invalid_request_error",
                      .status_code = status,
                      .retryable = false,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = kCapability});
}

// A staged upload (a synchronous request's bytes, kept on disk) is normalised from its file under
// the name the bytes would be written out as: "source.<extension>" of `content_type` and
// `filename`, a link in a private folder, since ffmpeg's probe takes the extension as a hint.
std::string _normalize_transcription_input_audio(
    std::variant<std::string, std::filesystem::path, scribe_stage::StagedMedia> data,
    const std::optional<std::string>& content_type, const std::optional<std::string>& filename,
    const media_intake::CancellationChecker& checker = nullptr) {
  auto span = performance::performance_span("transcription_normalize");
  return performance::traced(span, [&] {
    try {
      // The variant picks the road: a plain path comes from a background job, a staged upload from
      // the synchronous route, and a string holds the media in memory. The path road passes on
      // nothing but the path; content type and filename serve the other two.
      if (auto* path = std::get_if<std::filesystem::path>(&data)) {
        return media_intake::normalize_media_file_to_wav(*path, kCapability, checker);
      }
      if (auto* staged = std::get_if<scribe_stage::StagedMedia>(&data)) {
        // Must stay alive until the normaliser has returned, as the link that ffmpeg opens lies
        // inside it. It is destroyed after the returned WAV has been made.
        const media_intake::WorkingFolder folder("ondara-transcription-");
        const std::filesystem::path named =
            folder.path() /
            ("source." + media_intake::source_extension_for_media_input(content_type, filename));
        // A link gives the staged file a name such as "source.mp4" without copying its bytes.
        std::filesystem::create_symlink(staged->path, named);
        return media_intake::normalize_media_file_to_wav(named, kCapability, checker);
      }
      return media_intake::normalize_media_bytes_to_wav(std::move(std::get<std::string>(data)),
                                                        {.content_type = content_type,
                                                         .filename = filename,
                                                         .fallback_capability = kCapability,
                                                         .cancellation_checker = checker});
    } catch (const OndaraError& error) {
      // The media layer speaks of invalid_media, this API of invalid_audio. The code changes, the
      // other fields are carried over, and the original error becomes the cause; errors with
      // another code pass through as they are.
      if (error.code() != "invalid_media") throw;
      throw OndaraError({.code = "invalid_audio",
                         .message = error.message(),
                         .type = error.type(),
                         .status_code = error.status_code(),
                         .retryable = error.retryable(),
                         .suggestion = error.suggestion(),
                         .fallback_capability = error.fallback_capability(),
                         .cause = std::current_exception()});
    }
  });
}

struct ResolutionLine {
  std::string input_mode;
  std::optional<std::string> request_content_type;
  std::string source_media_type;
  std::string source_extension;
  std::optional<std::string> source_filename;
  std::optional<std::string> source_media_path;
  std::int64_t source_audio_size = 0;
  // Absent when decoding is left to the background job; the log line then reads
  // normalized_wav_bytes=None and normalization_deferred=True.
  std::optional<std::int64_t> normalized_audio_size;
};

// The texts go through _log_safe, so a line break in a filename or header cannot split the record
// in two. The last value calls the media "video" for a source type that starts with "video/" and
// "audio" for any other, including octet-stream.
void _log_transcription_input_resolution(const http::Request& request, const ResolutionLine& line) {
  const auto none_or = [](const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : std::string("None");
  };
  log::get()->info(
      "transcription.input_resolved request_id={} mode={} request_content_type={} "
      "source_media_type={} source_extension={} source_filename={} source_media_path={} "
      "source_bytes={} normalized_wav_bytes={} normalization_deferred={} classified_as={}",
      _log_safe(request.state.request_id.value_or("None")), _log_safe(line.input_mode),
      _log_safe(line.request_content_type.value_or("")), _log_safe(line.source_media_type),
      _log_safe(line.source_extension), _log_safe(line.source_filename.value_or("")),
      _log_safe(line.source_media_path.value_or("")), line.source_audio_size,
      none_or(line.normalized_audio_size), line.normalized_audio_size ? "False" : "True",
      line.source_media_type.rfind("video/", 0) == 0 ? "video" : "audio");
}

// Whether `error` stands for form text that is not UTF-8.
bool is_text_failure(const OndaraError& error) {
  if (!error.cause()) return false;
  // Rethrowing is the way to learn the type behind an exception_ptr. The exception does not leave
  // this function: any type other than std::invalid_argument ends in the empty handler and gives
  // false.
  try {
    std::rethrow_exception(error.cause());
  } catch (const std::invalid_argument&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The media of a synchronous request, streamed into `stage` within the route's body limit. The
// refusals are the ones a form read whole gives; empty media is refused by the normaliser, as
// any media it cannot read.
scribe_intake::UploadedTranscription receive_media(http::Request& request,
                                                   scribe_stage::ScribeStage& stage) {
  try {
    // Streamed, not parsed whole: read whole, an upload of up to 256 MiB would be in memory
    // twice (the body and the file part's decoded copy) before it is even normalised. The
    // streamed form keeps the whole-form reader's lenient rules; scribe_intake_test runs both
    // readers on one table of forms.
    return scribe_intake::receive_transcription(
        request, stage, REQUEST_BODY_LIMITS.at("/v1/audio/transcriptions"), true);
  } catch (const OndaraError& error) {
    // Empty media: the normaliser refuses it in its own words.
    if (error.code() == "invalid_audio")
      _normalize_transcription_input_audio(std::string(), std::nullopt, {});
    // Were the normaliser to accept the empty input above, the code would still be invalid_audio,
    // and the next check but one rethrows the error that was caught.
    if (error.code() == "missing_file") throw formatting::_missing_file_error(kCapability);
    if (error.code() != "invalid_multipart") throw;
    // Undecodable text and a broken form arrive under the same code, invalid_multipart. The text
    // case must be asked for first, or the client would lose the hint to send its fields as UTF-8.
    if (is_text_failure(error)) throw form_text_error(error.cause());
    throw formatting::_malformed_multipart_error(kCapability, std::current_exception());
  }
}

// Deletes a staged upload from a destructor: a failure is logged, never thrown.
void release_staged_quietly(const scribe_stage::StagedMedia& media) noexcept {
  // An exception that escaped a destructor would end the process, so a failed release is reduced
  // to a warning.
  try {
    media.release();
  } catch (const std::exception& error) {
    log::get()->warn("transcription.staged_release_failed error={}", _log_safe(error.what()));
  }
}

// Removes the staged upload when the request is done with it, however it ends.
class StagedUpload {
 public:
  explicit StagedUpload(scribe_intake::UploadedTranscription upload) : upload_(std::move(upload)) {}
  ~StagedUpload() { release_staged_quietly(upload_.source); }
  // A copy would release the same staged file a second time, so the guard can be neither copied
  // nor assigned.
  StagedUpload(const StagedUpload&) = delete;
  StagedUpload& operator=(const StagedUpload&) = delete;

  const scribe_intake::UploadedTranscription& operator*() const { return upload_; }
  const scribe_intake::UploadedTranscription* operator->() const { return &upload_; }

 private:
  scribe_intake::UploadedTranscription upload_;
};

}  // namespace

// Used by the synchronous route. For a form, the source type and filename come from the file part;
// for a raw body, the type comes from the request and there is no filename. The staged upload
// stays owned by the caller.
schemas::TranscriptionInput _read_transcription_input(
    http::Request& request, const QueryValues& query,
    const scribe_intake::UploadedTranscription& upload) {
  // A copy, because the form fields overwrite values and the caller still needs its query
  // unchanged.
  QueryValues values = query;
  const std::string media_type = media_type_of(request);
  const bool form = media_type == "multipart/form-data";
  std::string source_media_type = upload.media_type;
  std::optional<std::string> filename;
  std::string source_extension;
  if (form) {
    source_media_type = scribe_intake::form_file_media_type(upload.media_type);
    filename = formatting::_decode_multipart_text(upload.filename);
    source_extension = media_intake::source_extension_for_media_input(source_media_type, filename);
  } else {
    source_extension = media_intake::source_extension_for_media_input(media_type);
  }
  // The normaliser is told what the bytes road tells it: the source type (raw: the request's,
  // else "application/octet-stream") and file name.
  const std::string normalizer_type =
      form ? source_media_type : (media_type.empty() ? "application/octet-stream" : media_type);
  // Shared, so that a video's extracted audio below can point at this same buffer instead of
  // holding a second WAV.
  const auto audio = std::make_shared<const std::string>(
      _normalize_transcription_input_audio(upload.source, normalizer_type, filename));
  // The form's text only once the media is read: empty or unreadable media is refused first.
  if (form) apply_form_fields(upload.fields, values);
  // For video/mp4 the decoded WAV is also given as extracted_audio; for audio/wav that field stays
  // null.
  const bool video = (form ? source_media_type : media_type).starts_with("video/");
  schemas::TranscriptionInput input{
      .audio = audio,
      .source_audio = upload.source,
      .extracted_audio = video ? audio : nullptr,
      .model = std::move(values.model),
      .model_ref = std::move(values.model_ref),
      .response_format = std::move(values.response_format),
      .language = std::move(values.language),
      .timestamp_granularity = std::move(values.timestamp_granularity),
      .source_media_type = std::move(source_media_type),
      .source_extension = std::move(source_extension),
      .source_media_path = _source_media_path_from_request(request)};
  // Reads type and extension back from `input`, because the local variables have been moved from
  // by now.
  _log_transcription_input_resolution(
      request, {form ? "multipart" : "raw", media_type, input.source_media_type,
                input.source_extension, filename, input.source_media_path, input.source_audio.size,
                static_cast<std::int64_t>(audio->size())});
  return input;
}

namespace {

// Reduces the adapters to their ids, so validation can check a model name without touching an
// adapter.
std::set<std::string> model_ids(const adapters::STTAdapters& adapters) {
  std::set<std::string> ids;
  for (const auto& [id, adapter] : adapters) ids.insert(id);
  return ids;
}

// Built before the body is read, so it shows the query's values. What is known later, such as
// media_bytes and job_id, is added by the route functions through audit::input_summary.
ordered_json summary_of(const char* mode, const QueryValues& q, bool job_route) {
  ordered_json summary = {{"mode", mode}};
  if (job_route) summary["source_artifact_id"] = support::optional_text(q.source_artifact_id);
  summary["model"] = q.model;
  summary["model_ref"] = support::optional_text(q.model_ref);
  summary["response_format"] = q.response_format;
  summary["language"] = support::optional_text(q.language);
  summary["timestamp_granularity"] = q.timestamp_granularity;
  summary["include_artifacts"] = q.include_artifacts;
  summary["skip_history"] = q.skip_history;
  return summary;
}

// The job route passes empty audio here: its request carries the options alone, and
// _run_transcription_job builds a second one around the decoded WAV.
adapters::STTRequest stt_request_of(std::string audio, const QueryValues& values) {
  return adapters::STTRequest(std::move(audio), values.model,
                              {.model_ref = values.model_ref,
                               .language = values.language,
                               .timestamp_granularity = values.timestamp_granularity});
}

adapters::STTRequest stt_request_of(const schemas::TranscriptionInput& input) {
  return adapters::STTRequest(*input.audio, input.model,
                              {.model_ref = input.model_ref,
                               .language = input.language,
                               .timestamp_granularity = input.timestamp_granularity});
}

// Holds a reference, so the id must outlive it. Both users declare it ahead of their try block, so
// it runs after the catch block has recorded the error on the job. It also runs on success and on
// early returns.
struct UnpublishedCleanup {
  const std::string& job_id;
  ~UnpublishedCleanup() { artifact_cleanup::cleanup_unpublished_job_artifacts(job_id); }
};

// A missing stage is an error in setting up the application, not in the request, hence
// logic_error. The returned reference relies on the application keeping the stage in its state.
scribe_stage::ScribeStage& stage_of(http::Application& app) {
  const auto stage = app.state<scribe_stage::ScribeStage>("scribe_stage");
  if (!stage) throw std::logic_error("the application has no scribe_stage");
  return *stage;
}

// The job is created after the media has been received, decoded and validated and the runtime
// checked, so a request refused in one of those steps leaves no job behind.
http::Response create_transcription(http::Application& app, http::Request& request,
                                    const app_providers::CurrentConfig& current_config,
                                    const app_providers::CurrentSTTAdapters& current_adapters) {
  const QueryValues query = read_query(request, false);
  audit::set_audit_context(request, kCapability, summary_of("sync", query, false));
  const config::SidecarConfig config = current_config();
  const auto adapters = current_adapters(config);
  const bool skip_history =
      history_rules::should_skip_history_for_request(request, query.skip_history);
  // Lives until the function returns, which covers publishing: the staged source is handed to it
  // as well as the transcript.
  const StagedUpload upload(receive_media(request, stage_of(app)));
  // Optional so that the whole record can be dropped before recognition starts.
  std::optional<schemas::TranscriptionInput> input =
      _read_transcription_input(request, query, *upload);
  // Records the size of the upload as received, not of the decoded WAV.
  if (auto* summary = audit::input_summary(request))
    summary->operator[]("media_bytes") = input->source_audio.size;
  // Runs after the form fields were merged, so it checks the values really used. The model check
  // also ensures that adapters->at below finds its key instead of throwing out_of_range.
  _validate_transcription_request(*input->audio, input->model, input->response_format,
                                  input->timestamp_granularity, model_ids(*adapters));
  runtime_latch::ensure_mlx_available_for_sync(kCapability);
  const jobs::Job job = jobs::default_job_manager().create_job(kTask);
  const std::string& job_id = job.id;
  UnpublishedCleanup cleanup{job_id};
  try {
    // Everything needed later is copied out of `input` here, because the reset below destroys the
    // record.
    const adapters::STTRequest stt_request = stt_request_of(*input);
    const auto adapter = adapters->at(input->model);
    const std::string response_format = input->response_format;
    const scribe_stage::StagedMedia source_audio = input->source_audio;
    const std::string source_media_type = input->source_media_type;
    const std::string source_extension = input->source_extension;
    const std::optional<std::string> source_media_path = input->source_media_path;
    // The recognition request holds its own copy of the WAV: the record goes with the other
    // one, so a long recording is not held twice while it is recognised.
    input.reset();
    // Recognition is told to stop once the job is in a final state, for example when it is
    // canceled by its id. The two empty arguments mean that no start hook and no progress are
    // wanted.
    const adapters::TranscriptResult transcript = _transcribe_with_exclusive_stt_runtime(
        *adapter, stt_request, [job_id] { return _job_is_terminal(job_id); }, {}, {}, job_id,
        "sync");
    http::Response response =
        scribe_output::publish_transcription(job_id, {.transcript = transcript,
                                                      .stt_request = stt_request,
                                                      .response_format = response_format,
                                                      .source_audio = source_audio,
                                                      .source_media_type = source_media_type,
                                                      .source_extension = source_extension,
                                                      .source_media_path = source_media_path,
                                                      .include_artifacts = query.include_artifacts,
                                                      .skip_history = skip_history,
                                                      .request_id = request.state.request_id});
    if (auto* summary = audit::input_summary(request)) {
      summary->operator[]("transcript_preview") =
          support::optional_text(_text_preview(transcript.text));
    }
    // The job is read back because the artifact ids stand in its stored result. An entry that is
    // missing, not an object or without a text id is skipped, so the audit lists what was really
    // recorded.
    if (const auto finished = jobs::default_job_manager().get_job(job_id)) {
      const ordered_json result =
          finished->result.is_object() ? finished->result : ordered_json::object();
      for (const char* key : {"source_artifact", "artifact"}) {
        const auto it = result.find(key);
        if (it != result.end() && it->is_object() && it->contains("id") &&
            (*it)["id"].is_string()) {
          audit::add_output_artifact_id(request, (*it)["id"].get<std::string>());
        }
      }
    }
    return response;
  } catch (...) {
    // The failure is stored on the job and then rethrown, so the job record and the waiting client
    // both learn of it.
    service::update_job_error(job_id, std::current_exception(), "transcription_failed");
    throw;
  }
}

using model_dispatch::dispatcher_of;

// A new job and one found again by its idempotency key are both answered with 202.
http::Response job_response(const jobs::Job& job) {
  return http::Response::json(job.to_json(), 202);
}

// Media counts by its content hash and type, so the same bytes under another filename are the same
// submission. With a source_artifact_id, hash and media type are null, which makes the fingerprint
// the same whether an upload is passed or not; the early lookup in create_transcription_job
// depends on that.
std::string submission_fingerprint(const QueryValues& v,
                                   const std::optional<scribe_stage::StagedMedia>& source,
                                   const std::optional<std::string>& media_type) {
  const bool staged = source && !v.source_artifact_id;
  ordered_json payload = {
      {"source_artifact_id", support::optional_text(v.source_artifact_id)},
      {"source_sha256", staged ? ordered_json(digest::sha256_file_hex(source->path)) : nullptr},
      {"media_type",
       !v.source_artifact_id ? support::optional_text(media_type) : ordered_json(nullptr)},
      {"model", v.model},
      {"model_ref", support::optional_text(v.model_ref)},
      {"language", support::optional_text(v.language)},
      {"response_format", v.response_format},
      {"timestamp_granularity", v.timestamp_granularity},
      {"include_artifacts", v.include_artifacts}};
  return repeat_guard::request_fingerprint(payload);
}

// Reads the body to its end; any byte is "ambiguous_media_input".
void refuse_body_bytes(http::Request& request) {
  const auto refuse = [] {
    throw OndaraError(
        OndaraErrorArgs{.code = "ambiguous_media_input",
                        .message = "Use uploaded bytes or source_artifact_id, not both."});
  };
  if (request.body_source) {
    // An empty piece is neither the end nor a refusal; the loop ends when no piece comes back. The
    // first piece with bytes raises, without waiting for the rest.
    while (auto piece = request.body_source->next_piece()) {
      if (!piece->empty()) refuse();
    }
    return;
  }
  if (!request.body().empty()) refuse();
}

// A repeated submission can be recognised at three points: before the media is received (artifact
// source), after it has been staged and hashed, and when the job is created. In each case the
// earlier job is returned and no new work is scheduled.
http::Response create_transcription_job(http::Application& app, http::Request& request,
                                        const app_providers::CurrentConfig& current_config,
                                        const app_providers::CurrentSTTAdapters& current_adapters) {
  const QueryValues query = read_query(request, true);
  audit::set_audit_context(request, kCapability, summary_of("async", query, true));
  // A key of three spaces has length 3 and passes query_bounded, so blank keys need this check of
  // their own.
  if (query.idempotency_key && unicode_text::strip(*query.idempotency_key).empty()) {
    throw OndaraError(
        OndaraErrorArgs{.code = "invalid_idempotency_key", .message = "Use a nonempty key."});
  }
  const bool skip_history =
      history_rules::should_skip_history_for_request(request, query.skip_history);
  auto& manager = jobs::default_job_manager();
  // An artifact's fingerprint needs no media, so a repeat can be answered before the artifact is
  // received. The input token is required ahead of the lookup, so a repeat does not get round that
  // demand.
  if (query.idempotency_key && query.source_artifact_id) {
    artifact_intake::require_input_token(request);
    if (auto earlier =
            manager.find_submission(kCapability, *query.idempotency_key,
                                    submission_fingerprint(query, std::nullopt, std::nullopt))) {
      // Even a repeat must not carry media bytes; without this, the same faulty request would be
      // refused the first time and accepted the second.
      refuse_body_bytes(request);
      return job_response(*earlier);
    }
  }
  scribe_stage::ScribeStage& stage = stage_of(app);
  scribe_intake::UploadedTranscription upload =
      query.source_artifact_id
          ? artifact_intake::receive_artifact_reference(request, stage, *query.source_artifact_id)
          : scribe_intake::receive_transcription(request, stage);
  // While this is false, the request owns the staged file, and the guard below releases it on
  // every return or exception. The guard holds references, so `upload` and this flag have to be
  // declared before it.
  bool handed_over = false;
  struct Release {
    const scribe_stage::StagedMedia& media;
    const bool& handed_over;
    ~Release() {
      if (!handed_over) release_staged_quietly(media);
    }
  } release{upload.source, handed_over};

  QueryValues values = query;
  apply_form_fields(upload.fields, values);
  std::optional<std::string> fingerprint;
  // Computed after the form fields are applied, because a form that changes the model or language
  // is a different submission. Hashing reads the staged file from disk, hence the file I/O
  // wrapper.
  if (values.idempotency_key) {
    fingerprint = scribe_intake::_file_io(
        [&] { return submission_fingerprint(values, upload.source, upload.media_type); });
    if (auto earlier =
            manager.find_submission(kCapability, *values.idempotency_key, *fingerprint)) {
      return job_response(*earlier);
    }
  }
  const config::SidecarConfig config = current_config();
  const auto adapters = current_adapters(config);
  const std::string extension =
      media_intake::source_extension_for_media_input(upload.media_type, upload.filename);
  // The path header describes uploaded media, so it is ignored when the source is an artifact.
  const std::optional<std::string> source_path =
      values.source_artifact_id ? std::nullopt : _source_media_path_from_request(request);
  const std::optional<std::string> content_type = request.header("content-type");
  // The artifact id decides first. Otherwise "multipart/form-data; boundary=x" gives "multipart"
  // by its prefix, and any other or missing content type gives "raw".
  const std::string mode = values.source_artifact_id ? "artifact"
                           : content_type.value_or("").rfind("multipart/form-data", 0) == 0
                               ? "multipart"
                               : "raw";
  _log_transcription_input_resolution(
      request, {mode, content_type, upload.media_type, extension, upload.filename, source_path,
                upload.source.size, std::nullopt});
  if (auto* summary = audit::input_summary(request))
    summary->operator[]("media_bytes") = upload.source.size;
  // Nothing is decoded yet, so the audio view is empty and the staged size stands in for it in the
  // check for empty media.
  _validate_transcription_request({}, values.model, values.response_format,
                                  values.timestamp_granularity, model_ids(*adapters),
                                  upload.source.size);
  runtime_latch::ensure_mlx_available_for_async_job(kTask, kCapability);

  auto& dispatcher = dispatcher_of(app);
  auto background_tasks = dispatcher.background_tasks();
  // Held by name until the function returns, so it covers both the creation of the job and its
  // scheduling.
  const auto admission = dispatcher.admission();
  // Optional because the job comes from one of two calls: a submission bound to the key and
  // fingerprint, or a plain job when no key was given.
  std::optional<jobs::Job> created_job;
  if (values.idempotency_key && fingerprint) {
    auto [found, created] =
        manager.create_submission(kTask, kCapability, *values.idempotency_key, *fingerprint);
    // An identical submission won the race since the replay check: answer with its job.
    if (!created) return job_response(found);
    created_job = std::move(found);
  } else {
    created_job = manager.create_job(kTask);
  }
  const jobs::Job& job = *created_job;
  if (auto* summary = audit::input_summary(request)) summary->operator[]("job_id") = job.id;
  // The work runs after this request is gone, so it holds copies and no references to the request
  // or to local variables; the shared pointer keeps it alive inside the queued callable.
  auto work = std::make_shared<TranscriptionJob>(
      TranscriptionJob{.job_id = job.id,
                       .adapter = adapters->at(values.model),
                       .stt_request = stt_request_of({}, values),
                       .response_format = values.response_format,
                       .source_audio = upload.source,
                       .source_media_type = upload.media_type,
                       .source_extension = extension,
                       .source_media_path = source_path,
                       .include_artifacts = values.include_artifacts,
                       .skip_history = skip_history,
                       .request_id = request.state.request_id,
                       .source_artifact_id = values.source_artifact_id});
  try {
    // Copied so that the release callback owns its own handle; `upload` is destroyed when this
    // function returns.
    const scribe_stage::StagedMedia media = upload.source;
    model_dispatch::schedule_inference(
        app, background_tasks, job.id, [work] { _run_transcription_job(*work); },
        [media] { media.release(); });
  } catch (...) {
    // The job already exists, so a failure to schedule it must be recorded, or clients would go on
    // polling a job that nobody runs. The rethrow then lets the guard release the upload.
    service::update_job_error(job.id, std::current_exception(), "transcription_start_failed");
    throw;
  }
  // Set once scheduling has returned. Set any earlier, an exception from scheduling would leave
  // the staged file without an owner.
  handed_over = true;
  return job_response(job);
}

}  // namespace

// Joins the words with single spaces, then cuts by code points so that no UTF-8 character is
// split. "one two" with limit 5 has 7 code points: 4 are kept ("one "), the trailing space goes,
// and the result is "one...". The three dots can take the result up to two characters past a
// nonzero limit.
std::optional<std::string> _text_preview(const std::optional<std::string>& value,
                                         std::size_t limit) {
  if (!value) return std::nullopt;
  std::string joined;
  bool pending_space = false;
  std::size_t count = 0;
  unicode_text::for_each_code_point(*value, [&](char32_t code, std::string_view bytes) {
    if (unicode_text::is_space(code)) {
      // White space is held back until the next visible character. While nothing has been joined
      // it is dropped, and white space at the end never gets written.
      pending_space = !joined.empty();
      return;
    }
    if (pending_space) {
      joined += ' ';
      ++count;
      pending_space = false;
    }
    joined.append(bytes);
    ++count;
  });
  if (count <= limit) return joined;
  std::string cut;
  std::size_t taken = 0;
  // Without the test for 0, limit - 1 would wrap round to the largest size_t and nothing would be
  // cut.
  const std::size_t keep = limit == 0 ? 0 : limit - 1;
  unicode_text::for_each_code_point(joined, [&](char32_t, std::string_view bytes) {
    if (taken++ < keep) cut.append(bytes);
  });
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "...";
}

// A job that can no longer be found counts as finished, so work for a deleted job stops instead of
// running on.
bool _job_is_terminal(const std::string& job_id) {
  const auto job = jobs::default_job_manager().get_job(job_id);
  if (!job) return true;
  return job->status == jobs::JobStatus::CANCELED || job->status == jobs::JobStatus::FAILED ||
         job->status == jobs::JobStatus::COMPLETED;
}

// Keeps a value on one log line by writing control characters as visible escapes: a newline
// becomes backslash and n, byte 0x1B becomes \x1b. Bytes from 0x80 up pass unchanged, so UTF-8
// text stays readable.
std::string _log_safe(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would fall under the
    // "< 0x20" test without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for the backslash, the x, two hex digits and the closing zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// The Base64 header is tried first. If it is absent, empty or does not decode to valid UTF-8, the
// plain header's value is returned, which may itself be absent.
std::optional<std::string> _source_media_path_from_request(const http::Request& request) {
  if (const auto encoded = request.header("x-ondara-source-path-b64");
      encoded && !encoded->empty()) {
    std::string decoded;
    // "L2E=" has four characters and decodes to "/a"; "L2E" has three, is turned down here without
    // being decoded, and leads to the plain header.
    bool ok = encoded->size() % 4 == 0;
    for (const char c : *encoded) {
      // The cast is needed because std::isalnum is undefined for negative values other than EOF.
      const bool alphabet =
          std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
      if (!alphabet) ok = false;
    }
    if (ok) {
      try {
        support::Base64StreamDecoder decoder(
            [&](std::string_view bytes) { decoded.append(bytes); });
        decoder.write(*encoded);
        decoder.finalize();
      } catch (const std::exception&) {
        // The checks above let an "=" stand anywhere, so the decoder may still object; its
        // exception counts as a failed decoding, not as a failed request.
        ok = false;
      }
    }
    if (ok && unicode_text::is_valid_utf8(decoded)) return decoded;
    log::get()->warn("Failed to decode x-ondara-source-path-b64 header.");
  }
  return request.header("x-ondara-source-path");
}

// The first failing check decides the answer, in the order size, model, format, granularity. An
// unknown model is a 404, the other refusals are 400.
void _validate_transcription_request(std::string_view audio, const std::string& model,
                                     const std::string& response_format,
                                     const std::string& timestamp_granularity,
                                     const std::set<std::string>& supported_model_ids,
                                     std::optional<std::int64_t> media_size) {
  // media_size wins over the audio view when given: the job route passes the upload's size with an
  // empty view, the synchronous route passes the decoded WAV and no size.
  const std::int64_t size = media_size ? *media_size : static_cast<std::int64_t>(audio.size());
  if (size == 0) {
    throw validation_error("invalid_input", 400, "Media input must not be empty.",
                           "Send a non-empty audio or video file.");
  }
  if (!supported_model_ids.contains(model)) {
    throw validation_error("model_unavailable", 404, "Model '" + model + "' is not available.",
                           "Call GET /v1/models and choose an available STT model id.");
  }
  if (!SUPPORTED_TRANSCRIPTION_FORMATS.contains(response_format)) {
    throw validation_error("unsupported_response_format", 400,
                           "Response format '" + response_format + "' is not supported.",
                           "Use response_format='json', 'text', 'srt', or 'vtt'.");
  }
  if (!SUPPORTED_TIMESTAMP_GRANULARITIES.contains(timestamp_granularity)) {
    throw validation_error(
        "unsupported_timestamp_granularity", 400,
        "Timestamp granularity '" + timestamp_granularity + "' is not supported.",
        "Use timestamp_granularity='segment' or 'unit'.");
  }
}

adapters::TranscriptResult _transcribe_with_exclusive_stt_runtime(
    adapters::STTAdapter& adapter, const adapters::STTRequest& stt_request,
    const adapters::CancellationChecker& cancellation_checker,
    const std::function<void()>& on_runtime_started,
    const adapters::ProgressCallback& progress_callback, const std::optional<std::string>& job_id,
    const std::string& holder_mode) {
  return performance::traced("transcription_inference", job_id, [&] {
    return runtime_latch::mlx_runtime_execution(
        {.job_id = job_id, .task = kTask, .capability_id = kCapability, .mode = holder_mode}, [&] {
          // Asked inside the runtime execution, because the job may have been canceled while it
          // waited for its turn; the model is then not started at all.
          if (cancellation_checker && cancellation_checker()) {
            throw OndaraError({.code = "job_canceled",
                               .message = "Transcription was canceled by user request.",
                               .type = "invalid_request_error",
                               .status_code = 409,
                               .retryable = false,
                               .suggestion = "Submit the transcription again when you are ready.",
                               .fallback_capability = kCapability});
          }
          // The request is const, so callbacks can be attached only to a copy. When there is
          // neither a checker nor a progress callback, the caller's request is used as it is and
          // the audio is not copied.
          std::optional<adapters::STTRequest> copy;
          if (cancellation_checker || progress_callback) {
            copy.emplace(stt_request.audio, stt_request.model,
                         adapters::STTRequestOptions{
                             .model_ref = stt_request.model_ref,
                             .language = stt_request.language,
                             .timestamp_granularity = stt_request.timestamp_granularity,
                             .cancellation_checker = cancellation_checker,
                             .progress_callback = progress_callback});
          }
          // Called after the cancellation check and right before recognition, so a canceled job
          // does not report a start.
          if (on_runtime_started) on_runtime_started();
          return adapter.transcribe(copy ? *copy : stt_request);
        });
  });
}

// Decodes, recognises and publishes, with a cancellation check between the steps. Exceptions
// raised in the try block are recorded on the job and go no further, as no client is waiting for
// them here.
void _run_transcription_job(const TranscriptionJob& job) {
  performance::traced("transcription_job", job.job_id, [&] {
    auto& manager = jobs::default_job_manager();
    const std::string& job_id = job.job_id;
    manager.update_job(job_id, {.status = jobs::JobStatus::PROCESSING, .progress = 1.0});
    // Shared by the two callbacks below and never lowered. It starts at 5, above the 1 reported
    // while decoding, so adapter reports of 2, 40, 30 and 100 are stored as 5, 40, 40 and 99.
    double last_runtime_progress = 5.0;
    // Three things stop the work: the dispatcher's cancel event, a job that has vanished, and a
    // job already in a final state. The normaliser and the adapter get this same check, so long
    // steps can be stopped midway.
    const auto is_job_canceled = [&manager, job_id]() -> bool {
      const auto found = manager.get_job(job_id);
      const auto event = model_dispatch::inference_cancel_event();
      if (event && event->is_set()) return true;
      if (!found) return true;
      return jobs::is_terminal_status(found->status);
    };
    UnpublishedCleanup cleanup{job_id};
    try {
      if (is_job_canceled()) return;
      std::string wav;
      // A staged upload is decoded from its file; in the other case the media bytes are those held
      // by the job's own request.
      if (const auto* staged = std::get_if<scribe_stage::StagedMedia>(&job.source_audio)) {
        wav = _normalize_transcription_input_audio(
            staged->path, job.source_media_type, "source." + job.source_extension, is_job_canceled);
      } else {
        wav =
            _normalize_transcription_input_audio(job.stt_request.audio, job.source_media_type,
                                                 "source." + job.source_extension, is_job_canceled);
      }
      // Decoding can take long, so the job is checked again before it joins the wait for the
      // exclusive runtime.
      if (is_job_canceled()) return;
      // The job's request with the decoded audio in place of its own.
      const adapters::STTRequest request(std::move(wav), job.stt_request.model, job.stt_request);
      const auto transcript = _transcribe_with_exclusive_stt_runtime(
          *job.adapter, request, is_job_canceled,
          [&] {
            manager.update_job(
                job_id, {.status = jobs::JobStatus::PROCESSING, .progress = last_runtime_progress});
          },
          [&](double progress) {
            const auto found = manager.get_job(job_id);
            // The update below writes PROCESSING together with the number, so a late report must
            // not reach a job that was canceled meanwhile.
            if (found && found->status == jobs::JobStatus::CANCELED) return;
            // Held at 99 at most: recognition may be done, but the transcript still has to be
            // published.
            last_runtime_progress = std::max(last_runtime_progress, std::min(progress, 99.0));
            manager.update_job(
                job_id, {.status = jobs::JobStatus::PROCESSING, .progress = last_runtime_progress});
          },
          job_id, "job");
      // Covers a cancellation that came during recognition and that the adapter did not act on;
      // the transcript is dropped and nothing is published.
      if (const auto found = manager.get_job(job_id);
          found && found->status == jobs::JobStatus::CANCELED) {
        return;
      }
      // Gets the rebuilt request with the decoded WAV, not the job's own, whose audio is empty
      // when the job comes from create_transcription_job.
      scribe_output::publish_transcription(job_id, {.transcript = transcript,
                                                    .stt_request = request,
                                                    .response_format = job.response_format,
                                                    .source_audio = job.source_audio,
                                                    .source_media_type = job.source_media_type,
                                                    .source_extension = job.source_extension,
                                                    .source_media_path = job.source_media_path,
                                                    .include_artifacts = job.include_artifacts,
                                                    .skip_history = job.skip_history,
                                                    .request_id = job.request_id,
                                                    .source_artifact_id = job.source_artifact_id});
    } catch (...) {
      // Also receives the job_canceled error thrown inside the exclusive runtime, so that case
      // ends here like any other failure.
      service::update_job_error(job_id, std::current_exception(), "transcription_failed");
    }
  });
}

}  // namespace transcription

void register_transcription_routes(http::Application& app,
                                   app_providers::CurrentConfig current_config,
                                   app_providers::CurrentSTTAdapters current_stt_adapters,
                                   progress::StartIndeterminateJobProgress) {
  // The handlers keep a reference to the application, which must outlive them, and their own
  // copies of the providers. The providers are called anew for each request that gets that far, so
  // a changed configuration applies without registering the routes again.
  app.post("/v1/audio/transcriptions", [&app, current_config,
                                        current_stt_adapters](http::Request& request) {
    return transcription::create_transcription(app, request, current_config, current_stt_adapters);
  });
  app.post("/v1/jobs/audio/transcriptions",
           [&app, current_config, current_stt_adapters](http::Request& request) {
             return transcription::create_transcription_job(app, request, current_config,
                                                            current_stt_adapters);
           });
}

}  // namespace ondara::sidecar::routes
