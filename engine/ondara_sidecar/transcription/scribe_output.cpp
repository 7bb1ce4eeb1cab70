/*
 * Builds the result of a finished transcription inside a callback that runs on the connection it
 * is given. Control goes from publish_transcription to complete_result_job, which receives the
 * callback made by publish; the callback saves the source, renders the response and returns the
 * job's document. The artifact list ties these steps together, since the source is appended before
 * rendering and the document then reads the list's last entry. The HTTP response leaves by a side
 * channel, an optional owned by publish_transcription and filled through a reference.
 */
#include "ondara_sidecar/transcription/scribe_output.hpp"

#include <utility>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/transcription/formatting.hpp"

namespace ondara::sidecar::scribe_output {
namespace {

using nlohmann::ordered_json;

// An absent value becomes an explicit JSON null, so the key stays in the document.
ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The source artifact: a video source as the audio that was recognised, a staged source copied
// file to file, bytes as they are.
artifacts::Artifact save_source(const std::string& job_id,
                                const PublishTranscriptionOptions& options,
                                sqlite::Connection& connection) {
  const double duration = options.transcript.duration;
  const auto* staged = std::get_if<scribe_stage::StagedMedia>(&options.source_audio);
  // A staged video fails this test too and goes on to the in-memory path, because what is stored
  // for it is the recognised audio and not the staged file.
  if (!options.source_media_type.starts_with("video/") && staged) {
    artifacts::FileSaveOptions save;
    save.media_type = options.source_media_type;
    save.extension = options.source_extension;
    save.duration_seconds = duration;
    save.originating_job_id = job_id;
    // Saving on the callback's connection puts the artifact's row in the same transaction as the
    // job's result.
    save.connection = &connection;
    return artifacts::save_artifact_from_file(staged->path, save);
  }
  artifacts::SaveOptions save;
  save.duration_seconds = duration;
  save.originating_job_id = job_id;
  save.connection = &connection;
  if (options.source_media_type.starts_with("video/")) {
    save.media_type = "audio/wav";
    save.extension = "wav";
    return artifacts::save_artifact(options.stt_request.audio, save);
  }
  save.media_type = options.source_media_type;
  save.extension = options.source_extension;
  // This std::get finds its alternative: staged media that is not video has returned above, and so
  // has every video.
  return artifacts::save_artifact(std::get<std::string_view>(options.source_audio), save);
}

}  // namespace

ordered_json artifact_payload(const artifacts::Artifact& artifact) {
  return {
      {"id", artifact.id},
      {"path", artifact.path.string()},
      {"media_type", artifact.media_type},
      {"size", artifact.size_bytes},
      {"duration", artifact.duration_seconds ? ordered_json(*artifact.duration_seconds)
                                             : ordered_json(nullptr)},
      {"created_at", artifact.created_at},
  };
}

task_finisher::Publish publish(const std::string& job_id,
                               const PublishTranscriptionOptions& options,
                               std::optional<http::Response>& response) {
  // The job id is copied into the closure, while the other two captures are references.
  return [job_id, &options, &response](sqlite::Connection& connection,
                                       task_finisher::PublicationList& outputs) {
    std::optional<artifacts::Artifact> source;
    if (options.include_artifacts) {
      source = save_source(job_id, options, connection);
      // A copy goes into the list, so `source` is still there for "source_artifact" below.
      outputs.push_back(*source);
    }
    formatting::TranscriptionResponseOptions rendering;
    rendering.originating_job_id = job_id;
    rendering.include_artifact = options.include_artifacts;
    rendering.connection = &connection;
    rendering.published_artifacts = &outputs;
    response =
        formatting::_transcription_response(options.transcript, options.response_format, rendering);

    ordered_json document = formatting::_transcript_body(options.transcript);
    // With artifacts on, the list holds source then transcript, so back() is the transcript;
    // reading it before the rendering step would give the source instead.
    if (options.include_artifacts) document["artifact"] = artifact_payload(outputs.back());
    document["request_id"] = optional_text(options.request_id);
    document["source_input_media_type"] = options.source_media_type;
    document["source_media_path"] = optional_text(options.source_media_path);
    if (source) document["source_artifact"] = artifact_payload(*source);
    ordered_json request = {
        {"model", options.stt_request.model},
        {"language", optional_text(options.stt_request.language)},
        {"timestamp_granularity", options.stt_request.timestamp_granularity},
        {"response_format", options.response_format},
        {"include_artifacts", options.include_artifacts},
    };
    // Unlike the nullable keys above, this one is left out entirely when there is no id.
    if (options.source_artifact_id) request["source_artifact_id"] = *options.source_artifact_id;
    document["request"] = std::move(request);
    if (options.skip_history) document["_skip_history"] = true;
    return document;
  };
}

http::Response publish_transcription(const std::string& job_id,
                                     const PublishTranscriptionOptions& options) {
  std::optional<http::Response> response;
  const bool published =
      task_finisher::complete_result_job(job_id, publish(job_id, options, response));
  // A response may already be filled in when publication is refused, so the returned flag is
  // tested as well and such a response is dropped.
  if (!published || !response) {
    throw make_ondara_error("job_canceled", "Transcription was stopped before result delivery.",
                            409);
  }
  return std::move(*response);
}

}  // namespace ondara::sidecar::scribe_output
