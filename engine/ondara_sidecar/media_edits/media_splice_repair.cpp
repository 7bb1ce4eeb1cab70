// Repair by synthesis: the reference clip, the replacement speech (generated or supplied), its
// conversion to the source speaker's voice, and the render of the repaired audio or video.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/media_edits/media_splice.hpp"
#include "ondara_sidecar/media_edits/media_splice_detail.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::media_splice {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using detail::append;
using detail::ffmpeg_with_inputs;
using detail::fixed;
using detail::kTolerance;
using detail::media_error;
using detail::optional_json;
using detail::require_ffmpeg;
using detail::run_to_output;
using detail::save_json_artifact;
using detail::starts_with;

// Seconds, compared strictly and after clamping to the source: a clip of exactly 0.25 s is still
// refused.
constexpr double kShortestReference = 0.25;
// Serves both as the key looked up in the adapter map and as the model name in the conversion
// request, so one constant keeps the two in step.
constexpr char kVoiceSwapModel[] = "chatterbox-vc";

// The speech service's operation, under the name this module gives it.
const auto service_generate_speech = [](adapters::TTSAdapter& adapter,
                                        const schemas::SpeechRequest& payload) {
  // Runs synchronously on the calling thread; the caller wraps it in the model step, so no locking
  // happens here.
  return service::generate_speech(adapter, payload);
};

// Builds the error without throwing it, so the audio and the video render each throw the same
// retryable 500 from their own failure check.
OndaraError repair_render_failed() {
  return media_error("media_repair_render_failed", "Ondara could not render the repaired media.",
                     500, "Try a shorter repair window or inspect sidecar logs for ffmpeg details.",
                     REPAIR_CAPABILITY, "server_error", true);
}

// Rounding happens only here, on the way into JSON; cutting and rendering work from the unrounded
// values. The duration is passed in rather than derived because the reference window floors its
// length at zero and the repair window does not.
ordered_json window_payload(double start, double end, double duration) {
  return {{"start", round6(start)}, {"end", round6(end)}, {"duration", round6(duration)}};
}

}  // namespace

// ---- repair by synthesis ----

void _extract_audio_window(const fs::path& source_path, const fs::path& output_path, double start,
                           double end) {
  const fs::path ffmpeg = require_ffmpeg(REPAIR_CAPABILITY);
  // Built by hand instead of through ffmpeg_with_inputs because "-ss" and "-to" must stand before
  // the input they apply to. There, both are positions in the source: 2.000000 and 5.000000 yield
  // a 3 s clip. Moved after the input they would become output options, and ffmpeg would decode
  // and discard everything before the start.
  std::vector<std::string> command{ffmpeg.string(), "-nostdin",      "-y",  "-v",         "error",
                                   "-ss",           fixed(start, 6), "-to", fixed(end, 6)};
  for (auto& argument : media_intake::media_input_arguments(source_path))
    command.push_back(std::move(argument));
  // Drops any picture and writes 16-bit mono PCM at 24 kHz, so a video source and an audio source
  // yield the same kind of clip.
  append(command,
         {"-vn", "-acodec", "pcm_s16le", "-ar", "24000", "-ac", "1", output_path.string()});
  if (!run_to_output(command, output_path, "reference_extract")) {
    throw media_error("media_repair_reference_extract_failed",
                      "Ondara could not extract the source voice reference clip.", 500,
                      "Try a repair window with clearer speech before it, or inspect sidecar logs "
                      "for ffmpeg details.",
                      REPAIR_CAPABILITY, "server_error", true);
  }
}

// Clamps the requested bounds to the source, checks what is left, and cuts the clip into the
// caller's folder. An empty result means that no voice conversion is wanted, and
// _convert_repair_voice reads it that way; bounds that are present but unusable throw instead.
std::optional<fs::path> _repair_reference_audio(const schemas::MediaRepairSynthesisRequest& request,
                                                const fs::path& source_path,
                                                const fs::path& output_dir, double duration) {
  if (!request.reference_start || !request.reference_end) return std::nullopt;
  const double start = std::max(0.0, *request.reference_start);
  const double end = std::min(duration, *request.reference_end);
  // Tests the clamped bounds, not the requested ones. With a 10 s source, a request for 9.9 to 12
  // becomes 9.9 to 10, only 0.1 s, and is refused. Reversed bounds fail the same test.
  if (!(end > start + kShortestReference)) {
    throw media_error("media_repair_reference_too_short",
                      "Repair Clip needs a non-empty source speaker reference clip.", 400,
                      "Use a source media file with at least a short spoken reference at the "
                      "beginning.",
                      REPAIR_CAPABILITY);
  }
  // The returned path is valid only as long as output_dir exists, so the conversion that reads it
  // must finish before the caller's working folder goes.
  const fs::path output = output_dir / "repair_reference.wav";
  _extract_audio_window(source_path, output, start, end);
  return output;
}

// Copies the voice and sampling settings of the repair request into an ordinary speech request,
// with the target text as its input. The repair calls it even when a replacement is supplied,
// because the manifest records these settings in both cases.
schemas::SpeechRequest _repair_speech_payload(const schemas::MediaRepairSynthesisRequest& request) {
  schemas::SpeechRequest payload;
  payload.model = request.model;
  payload.model_ref = request.model_ref;
  payload.input = request.target_text;
  payload.voice = request.voice;
  payload.voice_asset_id = request.voice_asset_id;
  // Fixed rather than taken from the request: the speech is an intermediate that is measured and
  // spliced, not the delivered format.
  payload.response_format = "wav";
  payload.speed = request.speed;
  payload.instructions = request.instructions;
  payload.language = request.language;
  payload.temperature = request.temperature;
  payload.top_p = request.top_p;
  payload.repetition_penalty = request.repetition_penalty;
  payload.steps = request.steps;
  payload.cfg_scale = request.cfg_scale;
  payload.pace = request.pace;
  payload.exaggeration = request.exaggeration;
  payload.text_cleanup = request.text_cleanup;
  return schemas::validated(payload);
}

adapters::TTSResult _local_replacement_media(const fs::path& replacement_path,
                                             const std::string& replacement_media_type) {
  // The extension loses its dot because artifact and file names add their own: "clip.wav" gives
  // "wav", "clip.tar.gz" gives "gz", and a name with no extension falls back to "wav". The media
  // type is carried through as given and does not influence this choice.
  std::string extension = replacement_path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty()) extension = "wav";
  return adapters::TTSResult(files::read_file(replacement_path), replacement_media_type, extension);
}

adapters::TTSResult _convert_repair_voice(const adapters::TTSResult& generated,
                                          const std::optional<fs::path>& reference,
                                          const adapters::VoiceSwapAdapters& voice_swap_adapters,
                                          const ModelStep& model_step) {
  // Returns before the adapter map is consulted, so a repair without reference bounds works even
  // when no conversion model is installed.
  if (!reference) return generated;
  const auto found = voice_swap_adapters.find(kVoiceSwapModel);
  // An entry that holds a null adapter counts as missing, which keeps the call through
  // found->second below valid.
  if (found == voice_swap_adapters.end() || !found->second) {
    throw media_error("media_repair_voice_swap_unavailable",
                      "Repair Clip needs Chatterbox Voice Conversion to match the source speaker.",
                      404, "Download or enable the Chatterbox VC model, then retry Repair Clip.",
                      REPAIR_CAPABILITY);
  }
  // Decoding to WAV stays outside the model step, so the runtime's lock is held only for the
  // conversion itself.
  std::string wav = media_intake::normalize_media_bytes_to_wav(
      generated.audio,
      {.content_type = generated.media_type, .fallback_capability = REPAIR_CAPABILITY});
  const adapters::VoiceSwapRequest swap(std::move(wav), generated.media_type, reference->string(),
                                        kVoiceSwapModel);
  // The step returns nothing, so the result comes back through this captured optional. A
  // model_step must therefore run the step exactly where it is called, before returning: the
  // lambda refers to locals, and the value is read unconditionally afterwards.
  std::optional<adapters::VoiceSwapResult> converted;
  const auto step = [&] { converted.emplace(found->second->convert(swap)); };
  model_step ? model_step(step) : step();
  return adapters::TTSResult(converted->audio, converted->media_type, converted->extension);
}

// Records the bounds as requested, while the clip itself is cut from clamped ones: an end of 12 on
// a 10 s source is written as 12. It gives null under the same condition that makes
// _repair_reference_audio return nothing.
ordered_json _repair_reference_manifest(const schemas::MediaRepairSynthesisRequest& request) {
  if (!request.reference_start || !request.reference_end) return nullptr;
  return window_payload(*request.reference_start, *request.reference_end,
                        std::max(0.0, *request.reference_end - *request.reference_start));
}

ordered_json _repair_speech_request_payload(const schemas::SpeechRequest& payload) {
  const ordered_json all = payload.to_json();
  ordered_json picked = ordered_json::object();
  // The spoken text is left out here because the manifest already holds it as target_text. The
  // order of this list is the key order in the stored JSON.
  for (const char* key : {"model", "model_ref", "voice", "voice_asset_id", "language",
                          "instructions", "speed", "temperature", "top_p", "repetition_penalty",
                          "steps", "cfg_scale", "pace", "exaggeration"}) {
    // A setting missing from the serialised request becomes null, so the manifest has the same
    // keys for each repair.
    picked[key] = all.value(key, ordered_json());
  }
  return picked;
}

namespace {

// The part of the source before the window (when it is longer than 1 ms), `middle` for the
// window, the part after it (likewise), and their concatenation into one video or audio stream.
std::string window_splice_graph(double window_start, double window_end, double duration, bool video,
                                const std::string& middle) {
  // Ends in "start=" so that the caller appends the number directly. Video labels get a "v" in
  // front, giving "[vprefix]" where audio has "[prefix]".
  const std::string cut = video ? "[0:v]trim=start=" : "[0:a]atrim=start=";
  const std::string restart = video ? ",setpts=PTS-STARTPTS[v" : ",asetpts=PTS-STARTPTS[";
  const std::string mark = video ? "[v" : "[";
  std::string graph;
  std::string labels;
  int count = 0;
  // Keeps the three parts of the graph in step: the chain, its label and the input count for
  // concat. The order of the calls is the order of the pieces in the output.
  const auto add = [&](const std::string& chain, const std::string& label) {
    graph += chain + ";";
    labels += label;
    ++count;
  };
  // A window starting at 0 or within 1 ms of it gets no prefix, since an empty trim would hand
  // concat a piece without content. The count then drops with it.
  if (window_start > kTolerance)
    add(cut + "0:end=" + fixed(window_start, 6) + restart + "prefix]", mark + "prefix]");
  // Takes the text from the last "[" as the label, so "[1:a]asetpts=PTS-STARTPTS[replacement]"
  // yields "[replacement]". The middle chain must therefore end with its single output label and
  // nothing after it.
  add(middle, middle.substr(middle.rfind('[')));
  if (duration - window_end > kTolerance) {
    add(cut + fixed(window_end, 6) + ":end=" + fixed(duration, 6) + restart + "suffix]",
        mark + "suffix]");
  }
  // For audio with a window of 2 to 3 in a 10 s source, this appends
  // "[prefix][replacement][suffix]concat=n=3:v=0:a=1[outa]"; with a window of 0 to 3 the prefix is
  // gone and n is 2. The renderers map "[outa]" and "[outv]" by name.
  return graph + labels + "concat=n=" + std::to_string(count) +
         (video ? ":v=1:a=0[outv]" : ":v=0:a=1[outa]");
}

}  // namespace

// The replacement goes in at its own length, neither stretched nor trimmed, so the recording may
// change length: 1.5 s of speech in a 1 s window turns 10 s into about 10.5 s.
std::string _repaired_audio_filter_graph(double window_start, double window_end, double duration) {
  return window_splice_graph(window_start, window_end, duration, false,
                             "[1:a]asetpts=PTS-STARTPTS[replacement]");
}

std::string _repaired_video_filter_graph(double window_start, double window_end,
                                         double source_duration, double output_duration) {
  // The picture of the window is stretched to fit the new speech, whose length is worked back from
  // the two totals. For a window of 2 to 4 in a 10 s source whose repaired audio lasts 11 s, the
  // original is 2, the replacement 11 - 10 + 2 = 3, and the setpts factor 1.5, so the picture runs
  // slower. The 1 ms floors keep the divisor and the factor above zero.
  const double original = std::max(window_end - window_start, kTolerance);
  const double replacement = std::max(output_duration - source_duration + original, kTolerance);
  return window_splice_graph(
      window_start, window_end, source_duration, true,
      "[0:v]trim=start=" + fixed(window_start, 6) + ":end=" + fixed(window_end, 6) +
          ",setpts=" + fixed(replacement / original, 9) + "*(PTS-STARTPTS)[vrepair]");
}

void _render_repaired_audio(const fs::path& source_path, const fs::path& replacement_path,
                            const fs::path& output_path, double window_start, double window_end,
                            double duration) {
  const fs::path ffmpeg = require_ffmpeg(REPAIR_CAPABILITY);
  // The order of the inputs is fixed by the graph: "[0:a]" is the source and "[1:a]" the
  // replacement.
  auto command = ffmpeg_with_inputs(ffmpeg, {source_path, replacement_path});
  append(command,
         {"-filter_complex", _repaired_audio_filter_graph(window_start, window_end, duration),
          "-map", "[outa]", "-acodec", "pcm_s16le", output_path.string()});
  if (!run_to_output(command, output_path, "repair_audio")) throw repair_render_failed();
}

void _render_repaired_video(const fs::path& source_path, const fs::path& repaired_audio_path,
                            const fs::path& output_path, double window_start, double window_end,
                            double source_duration, double output_duration) {
  const fs::path ffmpeg = require_ffmpeg(REPAIR_CAPABILITY);
  auto command = ffmpeg_with_inputs(ffmpeg, {source_path, repaired_audio_path});
  // The sound comes whole from the repaired audio ("1:a:0"), which already contains the splice, so
  // the graph handles only the picture. Filtered video can't be stream-copied, hence the x264
  // encode; "+faststart" moves the MP4 index to the front so that playback can begin before the
  // whole file has arrived.
  append(command,
         {"-filter_complex",
          _repaired_video_filter_graph(window_start, window_end, source_duration, output_duration),
          "-map", "[outv]", "-map", "1:a:0", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
          "-c:a", "aac", "-movflags", "+faststart", output_path.string()});
  if (!run_to_output(command, output_path, "repair_video")) throw repair_render_failed();
}

// Checks the window, obtains replacement speech, converts its voice if a reference exists, and
// then either renders the repaired media or stops at the replacement. Work on files happens inside
// one temporary folder; the manifest and the result are built afterwards from the saved artifacts
// and the measured durations.
ordered_json repair_media_by_synthesis(const schemas::MediaRepairSynthesisRequest& request,
                                       const RepairContext& context, bool raw_path_permitted) {
  // Static, so the conditional further down can bind a reference to either map without copying the
  // adapters.
  static const adapters::VoiceSwapAdapters kNoAdapters;
  const ResolvedSource source =
      _resolve_source_media_from_request(request.source_media, raw_path_permitted);
  const bool is_video = starts_with(source.media_type, "video/");
  const double duration = _media_duration(source.path);
  // The negated comparison also refuses a window with a NaN bound. An end equal to the measured
  // duration is accepted.
  if (!(request.window_end > request.window_start) || request.window_end > duration) {
    throw media_error(
        "media_repair_invalid_window", "Repair window must be inside the source media duration.",
        400, "Choose a non-empty repair window within the source media.", REPAIR_CAPABILITY);
  }
  const bool keep = request.persist_artifact;
  const std::string& job_id = context.job_id;
  const auto run_step = [&context](const std::function<void()>& step) {
    context.model_step ? context.model_step(step) : step();
  };
  // Declared outside the block because the manifest and the result need them after the working
  // folder is gone.
  std::optional<artifacts::Artifact> replacement_artifact;
  std::optional<artifacts::Artifact> output_artifact;
  double replacement_duration = 0.0;
  double output_duration = 0.0;
  schemas::SpeechRequest speech;
  {
    // The closing brace of this block removes the folder, so each step that reads a file from it,
    // including saving the output artifact, has to stay inside.
    media_intake::WorkingFolder folder("ondara-media-repair-");
    // Comes before speech generation, so a reference that is too short fails before any model time
    // is spent.
    const auto reference = _repair_reference_audio(request, source.path, folder.path(), duration);
    speech = _repair_speech_payload(request);
    std::optional<adapters::TTSResult> generated;
    // A supplied replacement takes precedence over the speech model and needs no adapter and no
    // model step. It passes the same raw-path guard as the source.
    if (request.replacement_media) {
      const ResolvedSource supplied =
          _resolve_source_media_from_request(*request.replacement_media, raw_path_permitted);
      generated.emplace(_local_replacement_media(supplied.path, supplied.media_type));
    } else if (!context.tts_adapter) {
      throw media_error("media_repair_tts_unavailable",
                        "Ondara could not find the selected speech model for clip regeneration.",
                        404, "Choose an available Speech model, then retry the clip modification.",
                        REPAIR_CAPABILITY);
    } else {
      run_step([&] { generated.emplace(service_generate_speech(*context.tts_adapter, speech)); });
    }
    // Supplied and generated speech both go through here, so a supplied clip is converted too when
    // the request names reference bounds.
    const adapters::TTSResult converted = _convert_repair_voice(
        *generated, reference,
        context.voice_swap_adapters ? *context.voice_swap_adapters : kNoAdapters,
        context.model_step);
    const fs::path replacement_file = folder.path() / ("replacement." + converted.extension);
    // O_EXCL makes the write fail if the name already exists instead of overwriting it.
    files::write_plain_file(replacement_file, converted.audio, O_CREAT | O_EXCL);
    // Measured from the converted bytes, since conversion may change the length of the speech.
    replacement_duration = _media_duration(replacement_file);
    if (keep) {
      replacement_artifact =
          artifacts::save_artifact(converted.audio, {.media_type = converted.media_type,
                                                     .extension = converted.extension,
                                                     .duration_seconds = replacement_duration,
                                                     .originating_job_id = job_id});
      // The audio is rendered first for video sources too: its measured length sets how far the
      // picture is stretched, and it becomes the sound track. For audio sources this file is
      // already the final output.
      const fs::path repaired_audio = folder.path() / "repaired.wav";
      _render_repaired_audio(source.path, replacement_file, repaired_audio, request.window_start,
                             request.window_end, duration);
      output_duration = _media_duration(repaired_audio);
      fs::path output_file = repaired_audio;
      if (is_video) {
        output_file = folder.path() / "repaired.mp4";
        _render_repaired_video(source.path, repaired_audio, output_file, request.window_start,
                               request.window_end, duration, output_duration);
      }
      output_artifact = artifacts::save_artifact_from_file(
          output_file, {.media_type = is_video ? "video/mp4" : "audio/wav",
                        .extension = is_video ? "mp4" : "wav",
                        .duration_seconds = output_duration,
                        .originating_job_id = job_id});
    } else {
      // A preview skips both renders. The output is then the same artifact as the replacement, and
      // output_duration is the length of that clip, not of a repaired recording.
      replacement_artifact =
          artifacts::save_job_temporary_artifact(converted.audio, job_id,
                                                 {.media_type = converted.media_type,
                                                  .extension = converted.extension,
                                                  .subdirectory = "media-edits",
                                                  .filename_prefix = "media-repair-replacement"});
      output_artifact = replacement_artifact;
      output_duration = replacement_duration;
    }
  }
  // Pairs the artifact id as requested, null for a raw path, with the path and media type that
  // were actually resolved.
  const ordered_json source_media = {
      {"artifact_id", optional_json(request.source_media.artifact_id)},
      {"path", source.path.string()},
      {"media_type", source.media_type},
      {"duration", round6(duration)}};
  const ordered_json repair_window = window_payload(request.window_start, request.window_end,
                                                    request.window_end - request.window_start);
  const ordered_json replacement_payload = _artifact_payload(*replacement_artifact);
  const ordered_json output_payload = _artifact_payload(*output_artifact);
  const ordered_json manifest = {{"schema_version", MEDIA_REPAIR_SCHEMA_VERSION},
                                 {"source_media", source_media},
                                 {"repair_window", repair_window},
                                 {"reference_window", _repair_reference_manifest(request)},
                                 {"target_text", request.target_text},
                                 {"speech_request", _repair_speech_request_payload(speech)},
                                 {"replacement_artifact", replacement_payload},
                                 {"output_artifact", output_payload}};
  constexpr char kManifestType[] = "application/vnd.ondara.media-repair+json";
  // Both branches store the same manifest and differ only in lifetime: a kept repair gets a
  // regular artifact, a preview a job-temporary one next to its replacement.
  const artifacts::Artifact manifest_artifact =
      keep ? save_json_artifact(manifest, kManifestType, std::nullopt, job_id)
           : artifacts::save_job_temporary_artifact(_document_text(manifest), job_id,
                                                    {.media_type = kManifestType,
                                                     .extension = "json",
                                                     .subdirectory = "media-edits",
                                                     .filename_prefix = "media-repair-manifest"});
  // Repeats the main manifest entries so that a caller need not open the manifest artifact. The
  // output_duration is passed on unrounded, unlike the window values.
  ordered_json result = {{"kind", "media_repair_synthesis"},
                         {"schema_version", MEDIA_REPAIR_SCHEMA_VERSION},
                         {"source_media", source_media},
                         {"repair_window", repair_window},
                         {"target_text", request.target_text},
                         {"artifact", output_payload},
                         {"replacement_artifact", replacement_payload},
                         {"manifest_artifact", _artifact_payload(manifest_artifact)},
                         {"output_duration", output_duration}};
  // The key is present only for previews; a kept repair has no such key rather than a false one.
  if (!keep) result["_skip_history"] = true;
  return result;
}

}  // namespace ondara::sidecar::media_splice
