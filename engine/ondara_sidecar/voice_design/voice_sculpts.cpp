/*
 * Runs the design job that produces candidate recordings, and later turns a chosen candidate into
 * a library voice. The two halves meet in the job's stored result: publish_candidate appends
 * records to its "candidates" list, and find_candidate reads them back from an id of the form
 * "<job id>:<ordinal>". Each record carries a digest of its audio, which materialize compares with
 * the file on disk before copying it. The save runs under the library's edit and maintenance
 * locks, with the store deciding when materialize is called.
 */
#include "ondara_sidecar/voice_design/voice_sculpts.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_design/voice_sculpt_runs.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::voice_sculpts {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Equal to VOICE_DESIGN_TASK, the task of the synchronous previews and saves. Their jobs therefore
// pass the task test in find_candidate too, but their results have no "candidates" list and so
// yield nothing.
constexpr const char* kDesignTask = "tts.voice_design";

// Missing, cancelled, failed or completed: the run stops at its next check.
bool stopped(const std::optional<jobs::Job>& job) {
  return !job || job->status == jobs::JobStatus::CANCELED ||
         job->status == jobs::JobStatus::FAILED || job->status == jobs::JobStatus::COMPLETED;
}

// The record holds all that a later save needs from the generation, so the save request does not
// repeat the texts or the model. The digest is taken over the generated bytes, and an absent
// language is stored as null.
ordered_json candidate_record(const std::string& id, const artifacts::Artifact& artifact,
                              const schemas::VoiceDesignJobRequest& payload,
                              std::string_view audio) {
  return {{"id", id},
          {"artifact", speech_common::artifact_result_payload(artifact)},
          {"design_text", payload.design_text},
          {"sample_text", payload.sample_text},
          {"language", payload.language ? ordered_json(*payload.language) : ordered_json()},
          {"origin_model_id", payload.origin_model_id},
          {"audio_sha256", digest::sha256_hex(audio)}};
}

// The "candidates" list of a stored result; empty for anything else.
ordered_json stored_candidates(const ordered_json& result) {
  // Shape checks rather than exceptions: a job without a result, or with a result of another kind,
  // reads as having no candidates.
  if (!result.is_object()) return ordered_json::array();
  const auto it = result.find("candidates");
  return it != result.end() && it->is_array() ? *it : ordered_json::array();
}

// Generates and publishes candidate `ordinal`; false when the run is to stop.
bool publish_candidate(const std::string& job_id, adapters::TTSAdapter& adapter,
                       const schemas::VoiceDesignJobRequest& payload, std::int64_t ordinal,
                       ordered_json& candidates) {
  auto& manager = jobs::default_job_manager();
  // The lock is taken anew for each candidate, so other model work can run between two of them. An
  // empty optional means the job had stopped before generation began.
  const std::optional<adapters::TTSResult> result = runtime_latch::mlx_runtime_execution(
      {.job_id = job_id, .task = kDesignTask, .mode = "job"},
      [&]() -> std::optional<adapters::TTSResult> {
        if (stopped(manager.get_job(job_id))) return std::nullopt;
        const adapters::TTSRequest request =
            voice_sculpt_runs::design_speech_request(payload, payload.language, true);
        // A generation that has started runs to its end; the check after it stops the run.
        return adapter.generate(request);
      });
  // Finds a cancel that arrived during generation, before any audio is saved. One that arrives
  // later still is caught by the checkpoint, which then reports false.
  if (!result || stopped(manager.get_job(job_id))) return false;
  // With job "abc", the second candidate becomes "abc:2". Ordinals start at 1, so the last one
  // equals the candidate count.
  const std::string candidate_id = job_id + ":" + std::to_string(ordinal);
  const bool last = ordinal == payload.candidate_count;
  // For three candidates the steps are about 33.3, 66.7 and 100. The casts keep this from being an
  // integer division, which would give 0 until the last.
  const double progress =
      static_cast<double>(ordinal) / static_cast<double>(payload.candidate_count) * 100.0;
  const bool published = task_finisher::checkpoint_result_job(
      job_id,
      [&](sqlite::Connection& connection, task_finisher::PublicationList& outputs) {
        // The artifact is saved on the checkpoint's own connection. It must be in `outputs` before
        // the record is built, as the record reads it back from there.
        outputs.push_back(
            artifacts::save_audio_artifact(result->audio, {.media_type = result->media_type,
                                                           .extension = result->extension,
                                                           .originating_job_id = job_id,
                                                           .connection = &connection}));
        // Works on a copy, so `candidates` stays as it was if the checkpoint fails or publishes
        // nothing.
        ordered_json next = candidates;
        next.push_back(candidate_record(candidate_id, outputs.back(), payload, result->audio));
        return ordered_json{{"kind", "voice_design"}, {"candidates", std::move(next)}};
      },
      progress, last);
  if (!published) return false;
  // The list is taken back from the stored job, so the next candidate is appended to what was
  // really published. If the job has vanished the list is left alone, and the next round stops at
  // its first check.
  if (const auto job = manager.get_job(job_id)) candidates = stored_candidates(job->result);
  return true;
}

OndaraError save_error(std::string code, int status, std::string message, std::string suggestion) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = status,
                      .suggestion = std::move(suggestion)});
}

OndaraError candidate_not_found() {
  return save_error("candidate_not_found", 404, "Voice design candidate is not available.",
                    "Query the design job and use a returned candidate id.");
}

// The candidate of that id in its design job's stored result.
std::optional<ordered_json> find_candidate(const std::string& candidate_id) {
  // Splits at the last colon, so a job id that itself contains colons stays whole. An id without a
  // colon gives an empty job id.
  const auto colon = candidate_id.rfind(':');
  const std::string job_id = colon == std::string::npos ? "" : candidate_id.substr(0, colon);
  const std::string ordinal =
      colon == std::string::npos ? candidate_id : candidate_id.substr(colon + 1);
  const auto job = jobs::default_job_manager().get_job(job_id);
  const ordered_json candidates =
      job && job->task == kDesignTask ? stored_candidates(job->result) : ordered_json::array();
  // The whole id is compared, not the position in the list, and entries that are not objects are
  // passed over.
  const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const auto& entry) {
    return entry.is_object() && entry.value("id", ordered_json()) == candidate_id;
  });
  // The part after the colon must be one or more ASCII digits; "abc:" and "abc:2x" are refused as
  // not found.
  const bool digits = !ordinal.empty() && std::all_of(ordinal.begin(), ordinal.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (found == candidates.end() || !digits) return std::nullopt;
  return *found;
}

// A missing or null member reads as empty text and a string is returned without quotes; any other
// value becomes its JSON form, so the number 12 gives "12".
std::string text_of(const ordered_json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The first 280 code points.
std::string first_280(const std::string& text) {
  std::string kept;
  std::size_t count = 0;
  unicode_text::for_each_code_point(text, [&](char32_t, std::string_view piece) {
    if (count++ < 280) kept.append(piece);
  });
  return kept;
}

// Writes the candidate's audio as the voice's reference file and builds its record; `written`
// names the file once it exists.
ordered_json materialize(const std::string& candidate_id,
                         const schemas::VoiceDesignCandidateSaveRequest& request,
                         const ordered_json& candidate,
                         const std::optional<fs::path>& candidate_path,
                         std::optional<fs::path>& written) {
  std::error_code ec;
  // The artifact row may be gone (no path) or its file deleted; both give the same refusal, before
  // anything is written.
  if (!candidate_path || !fs::is_regular_file(*candidate_path, ec)) {
    throw save_error("artifact_not_found", 404, "Candidate audio was removed.",
                     "Generate a new design candidate.");
  }
  // Derived from the candidate id alone, so saving the same candidate again leads to the same
  // voice id and the same file instead of a second copy.
  const std::string digits = ids::uuid5_url_hex(candidate_id);
  // The path's extension already includes its dot, so none is added here.
  const fs::path target = voice_vault::voice_reference_audio_dir("designed") /
                          (digits + candidate_path->extension().string());
  // The file is read once, and these same bytes are both checked and written, so the copy cannot
  // differ from what was verified. A record without a digest reads as empty text and is refused.
  const std::string audio = files::read_file(*candidate_path);
  if (digest::sha256_hex(audio) != text_of(candidate, "audio_sha256")) {
    throw save_error("candidate_audio_changed", 409,
                     "Candidate audio no longer matches its preview.",
                     "Generate a new candidate instead of saving changed audio.");
  }
  // Set just before the write, so the caller also cleans up after a write that fails. The refusals
  // above leave it empty, which keeps the caller from deleting a file that an earlier save put at
  // this path.
  written = target;
  files::atomic_write(target, audio);
  // The stored language may be null; it is then looked up as "none given". An empty display name
  // leaves the voice with no languages and no primary one.
  const ordered_json language = candidate.value("language", ordered_json());
  const std::string display_language = languages::language_display_name(
      language.is_string() ? std::optional(language.get<std::string>()) : std::nullopt);
  const std::string sample_text = text_of(candidate, "sample_text");
  const std::string design_text = text_of(candidate, "design_text");
  // Texts and model come from the candidate, while name, gender, tags and summary come from the
  // request. A missing or empty summary falls back to the start of the design text.
  const voice_kinds::VoiceAsset asset{
      .id = "designed:" + digits,
      .display_name = unicode_text::strip(request.display_name),
      .source_type = "designed",
      .kind = "designed_voice_recipe",
      .languages = display_language.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{display_language},
      .primary_language = display_language.empty() ? std::nullopt : std::optional(display_language),
      .origin_model_id = text_of(candidate, "origin_model_id"),
      .origin_kind = "voice_design",
      .preview_text = sample_text,
      .design_text = design_text,
      .sample_text = sample_text,
      .reference_text = sample_text,
      .reference_audio_path = target.string(),
      .gender = request.gender,
      .style_tags = request.style_tags,
      .summary =
          request.summary && !request.summary->empty() ? *request.summary : first_280(design_text),
      .created_at = timefmt::iso_utc_now(),
  };
  return asset.to_dict();
}

}  // namespace

void run_voice_design_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                          const schemas::VoiceDesignJobRequest& payload) {
  auto& manager = jobs::default_job_manager();
  // Outlives the try block, so the clean-up runs after a failure has been recorded on the job.
  const artifact_cleanup::UnpublishedCleanupScope cleanup{job_id};
  ordered_json candidates = ordered_json::array();
  try {
    manager.update_job(job_id, {.status = jobs::JobStatus::PROCESSING});
    // Read back after the update, so the loop depends on the stored state. A job that is missing
    // or already finished generates nothing.
    const auto job = manager.get_job(job_id);
    const bool runnable = job && (job->status == jobs::JobStatus::QUEUED ||
                                  job->status == jobs::JobStatus::PROCESSING);
    for (std::int64_t ordinal = 1; runnable && ordinal <= payload.candidate_count; ++ordinal) {
      if (!publish_candidate(job_id, adapter, payload, ordinal, candidates)) break;
    }
  } catch (...) {
    service::update_job_error(job_id, std::current_exception(), "voice_design_failed");
  }
}

ordered_json save_design_candidate(const std::string& candidate_id,
                                   const schemas::VoiceDesignCandidateSaveRequest& request) {
  const std::optional<ordered_json> candidate = find_candidate(candidate_id);
  if (!candidate) throw candidate_not_found();
  // Computed from the request's JSON form and passed to the store with the candidate id, so the
  // store can compare a repeated save with the earlier one.
  const std::string fingerprint = repeat_guard::request_fingerprint(request.to_json());
  auto& store = persistence::get_default_state_store();
  const ordered_json artifact = candidate->value("artifact", ordered_json::object());
  std::optional<fs::path> candidate_path;
  // The path comes from the artifact's row, not from the candidate record. A missing row is not
  // refused here: materialize does that, and it runs only if the store calls it.
  if (artifact.is_object()) {
    if (const auto row = store.get_artifact(text_of(artifact, "id"))) candidate_path = row->path;
  }
  std::optional<fs::path> written;
  // The save also holds the voice-library edit lock and the maintenance lock (in
  // that order, as every voice-library write does), so a clean-up sweep never sees the new
  // reference file before the row naming it is committed and removes it as unowned.
  std::lock_guard edit(voice_vault::voice_library_edit_mutex());
  std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
  try {
    // The callback fills `written` by reference, so the handler below knows of the file even when
    // the failure comes after materialize has returned, such as a failed insert or commit.
    return store.save_design_selection(candidate_id, fingerprint, request.display_name, [&] {
      return materialize(candidate_id, request, *candidate, candidate_path, written);
    });
  } catch (...) {
    // A failed save removes the reference file it wrote, which no row names; left
    // behind it would stay on disk until a later save of the candidate wrote it again.
    if (written) {
      std::error_code ignored;
      fs::remove(*written, ignored);
    }
    throw;
  }
}

}  // namespace ondara::sidecar::voice_sculpts
