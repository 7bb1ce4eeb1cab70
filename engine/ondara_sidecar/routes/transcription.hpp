#pragma once
// The transcription routes: synchronous and job transcription of media.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/transcription/scribe_intake.hpp"
#include "ondara_sidecar/transcription/scribe_output.hpp"

namespace ondara::sidecar::routes {

void register_transcription_routes(
    http::Application& app, app_providers::CurrentConfig current_config,
    app_providers::CurrentSTTAdapters current_stt_adapters,
    progress::StartIndeterminateJobProgress start_indeterminate_job_progress);

namespace transcription {

inline const std::set<std::string, std::less<>> SUPPORTED_TRANSCRIPTION_FORMATS = {"json", "text",
                                                                                   "srt", "vtt"};
inline const std::set<std::string, std::less<>> SUPPORTED_TIMESTAMP_GRANULARITIES = {"segment",
                                                                                     "unit"};
inline constexpr char DEFAULT_STT_MODEL_ID[] = "qwen3-asr";

// The query values both routes declare.
struct QueryValues {
  std::string model = DEFAULT_STT_MODEL_ID;
  std::optional<std::string> model_ref{};
  std::string response_format = "json";
  std::optional<std::string> language{};
  std::string timestamp_granularity = "segment";
  bool include_artifacts = true;
  bool skip_history = false;
  std::optional<std::string> source_artifact_id{};
  std::optional<std::string> idempotency_key{};
};

// The input record of a synchronous request whose media `upload` has staged: the recognition
// options of `query` with a multipart form's non-blank fields laid over them, the media
// normalised to WAV (`extracted_audio` too for a "video/" source), its type, extension and the
// caller's path of it. Writes the request's resolution log line. Media the normaliser cannot
// read fails as "invalid_audio", form text that is not UTF-8 as "invalid_multipart".
schemas::TranscriptionInput _read_transcription_input(
    http::Request& request, const QueryValues& query,
    const scribe_intake::UploadedTranscription& upload);

// White space runs collapsed to one blank; past `limit` code points, the first limit - 1 (less
// trailing white space) and "...".
std::optional<std::string> _text_preview(const std::optional<std::string>& value,
                                         std::size_t limit = 180);
// True when the job has ended or is gone.
bool _job_is_terminal(const std::string& job_id);

// The caller's path of the source media: x-ondara-source-path-b64 (strict Base64 of UTF-8) when
// it decodes, else x-ondara-source-path.
std::optional<std::string> _source_media_path_from_request(const http::Request& request);

// A value as the engine log writes it: control characters as \n, \r, \t or \xNN, so a value
// can never start a line of its own.
std::string _log_safe(std::string_view value);

// The first failure of: empty media ("invalid_input"), a model not in `supported_model_ids`
// ("model_unavailable" 404), a response format or granularity not supported.
void _validate_transcription_request(std::string_view audio, const std::string& model,
                                     const std::string& response_format,
                                     const std::string& timestamp_granularity,
                                     const std::set<std::string>& supported_model_ids,
                                     std::optional<std::int64_t> media_size = std::nullopt);

// Runs the adapter with the model runtime to itself, the holder recorded as `job_id` in
// `holder_mode`; "job_canceled" when `cancellation_checker` answers true once the lock is held.
adapters::TranscriptResult _transcribe_with_exclusive_stt_runtime(
    adapters::STTAdapter& adapter, const adapters::STTRequest& stt_request,
    const adapters::CancellationChecker& cancellation_checker,
    const std::function<void()>& on_runtime_started = {},
    const adapters::ProgressCallback& progress_callback = {},
    const std::optional<std::string>& job_id = std::nullopt,
    const std::string& holder_mode = "job");

// What the job runner is given for one job.
struct TranscriptionJob {
  std::string job_id;
  std::shared_ptr<adapters::STTAdapter> adapter;
  adapters::STTRequest stt_request;
  std::string response_format;
  scribe_output::SourceAudio source_audio;
  std::string source_media_type;
  std::string source_extension;
  std::optional<std::string> source_media_path{};
  bool include_artifacts = true;
  bool skip_history = false;
  std::optional<std::string> request_id{};
  std::optional<std::string> source_artifact_id{};
};

// One job on the inference thread: processing 1, normalisation, recognition (5, then the
// adapter's reports held to at most 99), publication; failures recorded on the job.
void _run_transcription_job(const TranscriptionJob& job);

}  // namespace transcription
}  // namespace ondara::sidecar::routes
