#pragma once
// Publication of one speech output: the generated WAV audio, transcoded to the requested
// format, becomes the completed result of its speech job in one step.

#include <string>
#include <string_view>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/speech/schemas.hpp"

namespace ondara::sidecar::speech_booking {

struct SpeechOutput {
  artifacts::Artifact artifact;
  std::string data;  // the output bytes in the requested format
  std::string media_type;
};

// Measures the WAV audio, transcodes it to the request's response_format (both before any
// lock) and completes the job with the output saved as a registered artifact
// (`persist_artifact`) or as a temporary file named with `temporary_prefix`, and the result
// `result` builds from it. OndaraError "job_canceled" (409) when the job is no longer active;
// nothing is left behind then or on any failure.
SpeechOutput publish_speech_output(const std::string& job_id, std::string audio,
                                   const schemas::SpeechRequest& payload,
                                   const std::string& temporary_prefix,
                                   const task_finisher::ResultFromArtifact& result);

}  // namespace ondara::sidecar::speech_booking
