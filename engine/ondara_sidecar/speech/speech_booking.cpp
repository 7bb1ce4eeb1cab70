/*
 * Measures and transcodes the WAV audio first, then gives task_finisher::checkpoint_result_job a
 * callback that saves the output, lists it for publication and builds the job result from it. The
 * saved artifact leaves the callback through a local captured by reference, so the caller gets it
 * together with the transcoded bytes. A checkpoint that does not publish ends in the job_canceled
 * error.
 */
#include "ondara_sidecar/speech/speech_booking.hpp"

#include <optional>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::sidecar::speech_booking {
namespace {

OndaraError speech_delivery_stopped() {
  OndaraErrorArgs args;
  args.code = "job_canceled";
  args.message = "Speech delivery was stopped.";
  args.status_code = 409;
  return OndaraError(std::move(args));
}

artifacts::Artifact save_output(const media_intake::TranscodedAudio& output, double duration,
                                const std::string& job_id, const schemas::SpeechRequest& payload,
                                const std::string& temporary_prefix,
                                sqlite::Connection& connection) {
  if (payload.persist_artifact) {
    artifacts::SaveOptions options;
    options.media_type = output.media_type;
    options.extension = output.extension;
    options.duration_seconds = duration;
    options.originating_job_id = job_id;
    // Saves through the connection the checkpoint handed to the callback, not through a separate
    // one.
    options.connection = &connection;
    return artifacts::save_audio_artifact(output.data, options);
  }
  // A temporary file is saved without the job id and the connection; only the prefix in its name
  // comes from the caller.
  artifacts::TemporarySaveOptions options;
  options.media_type = output.media_type;
  options.extension = output.extension;
  options.duration_seconds = duration;
  options.filename_prefix = temporary_prefix;
  return artifacts::save_temporary_audio_artifact(output.data, options);
}

}  // namespace

SpeechOutput publish_speech_output(const std::string& job_id, std::string audio,
                                   const schemas::SpeechRequest& payload,
                                   const std::string& temporary_prefix,
                                   const task_finisher::ResultFromArtifact& result) {
  // No job of its own: the span takes the enclosing span's job.
  return performance::traced("finalize", std::nullopt, [&]() -> SpeechOutput {
    // The duration has to be read here: the next statement moves the WAV bytes away, and the
    // transcoded output may no longer be WAV.
    const double duration = support::wav_duration_seconds(audio);
    auto output =
        media_intake::transcode_wav_bytes(std::move(audio), payload.response_format, "tts.speech");
    std::optional<artifacts::Artifact> saved;
    const bool published = task_finisher::checkpoint_result_job(
        job_id,
        [&](sqlite::Connection& connection, task_finisher::PublicationList& list) {
          saved = save_output(output, duration, job_id, payload, temporary_prefix, connection);
          list.push_back(*saved);
          return result(*saved);
        },
        100.0, true);
    // Testing `saved` as well keeps the dereference below from ever meeting an empty optional.
    if (!published || !saved) throw speech_delivery_stopped();
    // Moving is fine only now, since the callback, which reads `output` and `saved` by reference,
    // has finished.
    return {std::move(*saved), std::move(output.data), std::move(output.media_type)};
  });
}

}  // namespace ondara::sidecar::speech_booking
