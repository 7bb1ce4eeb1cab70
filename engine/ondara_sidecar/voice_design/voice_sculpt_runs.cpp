/*
 * Turns a voice description into audio, and audio into a stored designed voice, on the calling
 * thread. Generation goes through run_design, which creates the job, holds the model-runtime lock
 * just for the adapter call and then hands the audio to a publish callback. The preview callback
 * saves an artifact, while the save callback writes a reference file and a voice row through
 * _publish_design_audio, which save_design_audio also uses for audio that already exists. File
 * writes are not undone by a database rollback, so both saving paths track the written files and
 * delete them when anything fails.
 */
#include "ondara_sidecar/voice_design/voice_sculpt_runs.hpp"

#include <mutex>
#include <system_error>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::voice_sculpt_runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Builds the error without throwing it; callers write `throw stopped(...)`, so the 409
// "job_canceled" shape stays the same for a stop before generation and a stop at publication.
OndaraError stopped(const std::string& message) {
  return make_ondara_error("job_canceled", message, 409);
}

// A job that no longer exists counts as inactive, so the generation is refused just as for a
// cancelled one.
bool active(const std::optional<jobs::Job>& job) {
  return job &&
         (job->status == jobs::JobStatus::QUEUED || job->status == jobs::JobStatus::PROCESSING);
}

// Uses the non-throwing form of remove because it runs inside catch blocks: an exception from here
// would replace the one about to be raised again. A path whose file was never created is simply
// passed over.
void remove_files(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// The caller puts its own dot before the extension, so ".wav" and "wav" must both give "wav". Text
// made up of dots alone gives an empty string.
std::string without_leading_dots(const std::string& extension) {
  const auto start = extension.find_first_not_of('.');
  return start == std::string::npos ? "" : extension.substr(start);
}

}  // namespace

// The sampling values are left unset, not zeroed, when `with_sampling` is false, so the adapter
// can tell "not given" from a real value. Steps and guidance scale are passed in either case.
adapters::TTSRequest design_speech_request(const schemas::VoiceDesignPreviewRequest& payload,
                                           const std::optional<std::string>& language,
                                           bool with_sampling) {
  const auto sampling = [with_sampling](double value) {
    return with_sampling ? std::optional(value) : std::nullopt;
  };
  return adapters::TTSRequest(payload.sample_text, payload.origin_model_id, "default", "wav", 1.0,
                              {.instructions = payload.design_text,
                               .language = language,
                               .temperature = sampling(payload.temperature),
                               .top_p = sampling(payload.top_p),
                               .repetition_penalty = sampling(payload.repetition_penalty),
                               .steps = payload.steps,
                               .cfg_scale = payload.cfg_scale});
}

namespace detail {

// The job is created before the text is checked, so even a blank text leaves a job with its error
// recorded. An exception from create_job itself is raised with nothing recorded, as there is no
// job yet.
void run_design(adapters::TTSAdapter& adapter, const adapters::TTSRequest& request,
                const Deliver& deliver) {
  auto& manager = jobs::default_job_manager();
  const std::string job_id = manager.create_job(VOICE_DESIGN_TASK).id;
  // Declared outside the try, so it is destroyed after the catch block has recorded the error on
  // the job, and also after a normal delivery.
  const artifact_cleanup::UnpublishedCleanupScope cleanup{job_id};
  try {
    if (unicode_text::strip(request.text).empty()) {
      throw make_ondara_error("invalid_input", "Sample text must not be blank.");
    }
    const adapters::TTSResult result = runtime_latch::mlx_runtime_execution(
        {.job_id = job_id, .task = VOICE_DESIGN_TASK, .mode = "sync"}, [&] {
          // Waiting for the runtime lock can take long, so the job is read again once the lock is
          // held; a cancel during the wait then costs no generation.
          if (!active(manager.get_job(job_id))) throw stopped("Design generation was stopped.");
          manager.update_job(job_id, {.status = jobs::JobStatus::PROCESSING});
          // A generation that has started runs to its end: a cancel meanwhile is found by the
          // publication step, which then publishes nothing.
          return adapter.generate(request);
        });
    // Runs after the runtime lock is released, so writing files and rows does not hold up other
    // model work. It stays inside the try so that a publication failure is recorded on the job
    // too.
    deliver(job_id, result);
  } catch (...) {
    service::update_job_error(job_id, std::current_exception(), "voice_design_failed");
    throw;
  }
}

}  // namespace detail

std::pair<adapters::TTSResult, artifacts::Artifact> generate_design_preview(
    adapters::TTSAdapter& adapter, const adapters::TTSRequest& request,
    const std::string& filename_prefix) {
  return _run_design(adapter, request,
                     [&](const std::string& job_id, const adapters::TTSResult& result) {
                       // Carries the artifact out of the completion callback, whose own return
                       // value is the job's result JSON.
                       std::optional<artifacts::Artifact> slot;
                       const bool published = task_finisher::complete_result_job(
                           job_id,
                           [&](sqlite::Connection&, task_finisher::PublicationList& outputs) {
                             slot = artifacts::save_temporary_audio_artifact(
                                 result.audio, {.media_type = result.media_type,
                                                .extension = result.extension,
                                                .filename_prefix = filename_prefix});
                             outputs.push_back(*slot);
                             return ordered_json{{"kind", "voice_design_preview"},
                                                 {"_skip_history", true},
                                                 {"artifact",
                                                  {{"id", slot->id},
                                                   {"path", slot->path.string()},
                                                   {"media_type", slot->media_type}}}};
                           });
                       // Reached when the job could not be completed, for example after a cancel
                       // during generation. Testing `slot` as well keeps the dereference below
                       // valid.
                       if (!published || !slot) throw stopped("Design preview was stopped.");
                       return std::pair(result, *slot);
                     });
}

// Order matters here: the name check comes before any file exists, the file is written before the
// row that names it, and the path is recorded before the write. The caller must delete everything
// in `files` if this function or the later commit fails.
ordered_json _publish_design_audio(sqlite::Connection& connection,
                                   const schemas::VoiceDesignSaveRequest& payload,
                                   std::string_view audio, const std::string& extension,
                                   std::vector<fs::path>& files) {
  // A stored row that does not parse counts as an unnamed voice rather than failing the save:
  // the library neither lists nor deletes such a row, so failing here would block every later
  // save for good with no way for the user to clear it.
  if (persistence::stored_voice_name_taken(connection, payload.display_name)) {
    throw make_ondara_error("voice_duplicate_name", "Voice name already exists.", 409);
  }
  // One random id serves both the file name and the voice id: digits "ab12…" give the file
  // "ab12….wav" and the voice "designed:ab12…". Saving the same audio twice therefore makes two
  // separate voices, provided the names differ.
  const std::string digits = ids::uuid4_hex();
  const fs::path path = voice_vault::voice_reference_audio_dir("designed") /
                        (digits + "." + without_leading_dots(extension));
  // Listed before the write, so a write that fails part way is also covered by the caller's
  // clean-up.
  files.push_back(path);
  files::atomic_write(path, audio);
  const std::string saved_at = timefmt::iso_utc_now();
  // The trimmed sample is what the audio speaks, so it fills the preview, sample and reference
  // texts alike. The reference text has to match the recording.
  const std::string sample_text = unicode_text::strip(payload.sample_text);
  const ordered_json tags(payload.style_tags);
  // The first listed language becomes the primary one: {"French", "English"} gives "French", and
  // an empty list gives none.
  const voice_kinds::VoiceAsset asset{
      .id = "designed:" + digits,
      .display_name = unicode_text::strip(payload.display_name),
      .source_type = "designed",
      .kind = "designed_voice_recipe",
      .languages = payload.languages,
      .primary_language =
          payload.languages.empty() ? std::nullopt : std::optional(payload.languages.front()),
      .origin_model_id = payload.origin_model_id,
      .origin_kind = "voice_design",
      .preview_text = sample_text,
      .design_text = unicode_text::strip(payload.design_text),
      .sample_text = sample_text,
      .reference_text = sample_text,
      .reference_audio_path = path.string(),
      .gender = payload.gender,
      .style_tags = voice_kinds::normalize_style_tags(&tags),
      .summary = unicode_text::strip(payload.summary),
      .created_at = saved_at,
  };
  ordered_json voice = asset.to_dict();
  // Removed before the insert, so the stored payload and the returned one both lack this key.
  voice.erase("compatible_model_ids");
  // The id, source type and creation time are held both in columns and inside the payload; a
  // change to one must be made to the other.
  connection.execute(
      "INSERT INTO voice_assets (id,source_type,created_at,updated_at,payload_json) VALUES "
      "(?,?,?,?,?)",
      {asset.id, "designed", saved_at, saved_at, persistence::json_dump(voice).value_or("null")});
  return voice;
}

ordered_json save_design_audio(const schemas::VoiceDesignSaveRequest& payload,
                               std::string_view audio, const std::string& extension) {
  // Filled through the reference passed to _publish_design_audio, and declared outside the
  // transaction so the handler can still read it after a rollback.
  std::vector<fs::path> files;
  std::lock_guard edit(voice_vault::voice_library_edit_mutex());
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  auto& store = persistence::get_default_state_store();
  // Created after both locks and so destroyed before either is released.
  const persistence::VoiceWriteMark written(store);
  ordered_json voice;
  try {
    store.transaction([&](sqlite::Connection& connection) {
      voice = _publish_design_audio(connection, payload, audio, extension, files);
    });
  } catch (...) {
    // The lock guards live outside the try, so the deletion happens while both locks are still
    // held.
    remove_files(files);
    throw;
  }
  return voice;
}

ordered_json generate_and_save_design(adapters::TTSAdapter& adapter,
                                      const adapters::TTSRequest& request,
                                      const schemas::VoiceDesignSaveRequest& payload) {
  return _run_design(
      adapter, request,
      [&](const std::string& job_id, const adapters::TTSResult& result) {
        std::vector<fs::path> files;
        std::optional<ordered_json> slot;
        // Taken inside the publish callback, after generation has ended, so library edits are not
        // blocked while the model runs.
        std::lock_guard edit(voice_vault::voice_library_edit_mutex());
        try {
          const bool published = task_finisher::complete_result_job(
              job_id, [&](sqlite::Connection& connection, task_finisher::PublicationList&) {
                // The voice is kept in `slot` because it is needed twice: inside the job's result
                // and as this function's answer.
                slot = _publish_design_audio(connection, payload, result.audio, result.extension,
                                             files);
                return ordered_json{
                    {"kind", "voice_design_save"}, {"_skip_history", true}, {"voice", *slot}};
              });
          // Thrown inside the try, so an audio file already written for a job that then fails to
          // complete is deleted like after any other failure.
          if (!published || !slot) throw stopped("Design save was stopped.");
        } catch (...) {
          remove_files(files);
          throw;
        }
        return *slot;
      });
}

}  // namespace ondara::sidecar::voice_sculpt_runs
