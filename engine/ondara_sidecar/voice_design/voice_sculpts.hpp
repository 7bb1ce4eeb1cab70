#pragma once
// The durable road of voice design: a job that publishes one to three candidate recordings of
// a described voice into its result one by one, and the save that turns a candidate into a
// designed voice of the library (once per candidate; a repeated save returns the same voice).

#include <nlohmann/json.hpp>
#include <string>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/speech/schemas.hpp"

namespace ondara::sidecar::voice_sculpts {

// The body of a voice-design job (on the inference thread). Each candidate is generated under
// its own hold of the model-runtime lock (mode "job") and published with checkpoint_result_job:
// result {"kind": "voice_design", "candidates": [...]}, candidate ids "<job id>:<k>", progress
// k / count * 100, completed with the last one. A stopped job ends the run quietly; a failure
// is recorded on the job (fallback "voice_design_failed"), never raised. The job's unpublished
// artifacts are cleaned up at the end.
void run_voice_design_job(const std::string& job_id, adapters::TTSAdapter& adapter,
                          const schemas::VoiceDesignJobRequest& payload);

// Saves candidate `candidate_id` of a design job as the designed voice
// "designed:<uuid5 of the candidate id>", its audio copied into the designed reference-audio
// folder after a SHA-256 check, and returns the voice's record. Holds the voice library's edit
// lock and the maintenance lock around the store's selection save; a copied file goes again
// when that save fails. Refusals: "candidate_not_found" (404), "artifact_not_found" (404),
// "candidate_audio_changed" (409) and the store's "voice_duplicate_name",
// "candidate_save_conflict" and "voice_not_found" (409).
nlohmann::ordered_json save_design_candidate(
    const std::string& candidate_id, const schemas::VoiceDesignCandidateSaveRequest& request);

}  // namespace ondara::sidecar::voice_sculpts
