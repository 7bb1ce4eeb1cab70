#include "ondara_sidecar/routes/speech_common.hpp"

#include <cstring>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/speech_piece_delivery.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// The header facts of an integer-PCM WAV file.
struct WavLayout {
  int channels = 0;
  std::int64_t frame_rate = 0;
  int sample_width = 0;  // bytes per sample
  std::int64_t frames = 0;
  std::string_view data;  // the sample bytes present (the data chunk, cut at the end of input)

  bool same_format(const WavLayout& other) const {
    return channels == other.channels && frame_rate == other.frame_rate &&
           sample_width == other.sample_width;
  }
};

std::uint32_t read_le(std::string_view bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

void write_le(std::string& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void read_format_chunk(std::string_view chunk, WavLayout& layout) {
  if (chunk.size() < 16) throw WavError("WAV format chunk is too short");
  if (read_le(chunk, 0, 2) != 1) throw WavError("unknown WAV format (only integer PCM is read)");
  layout.channels = static_cast<int>(read_le(chunk, 2, 2));
  layout.frame_rate = read_le(chunk, 4, 4);
  layout.sample_width = static_cast<int>((read_le(chunk, 14, 2) + 7) / 8);
  if (layout.channels == 0) throw WavError("WAV file has no channels");
  if (layout.sample_width == 0) throw WavError("WAV file has a bad sample width");
}

WavLayout read_wav(std::string_view wav) {
  if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") {
    throw WavError("file does not start with RIFF id");
  }
  WavLayout layout;
  bool have_format = false;
  std::size_t offset = 12;
  while (offset + 8 <= wav.size()) {
    const std::string_view id = wav.substr(offset, 4);
    const std::size_t size = read_le(wav, offset + 4, 4);
    const std::string_view body = wav.substr(offset + 8, size);
    if (id == "fmt ") {
      read_format_chunk(body, layout);
      have_format = true;
    } else if (id == "data") {
      if (!have_format) throw WavError("data chunk before fmt chunk");
      layout.frames = static_cast<std::int64_t>(size) / (layout.channels * layout.sample_width);
      layout.data = body;
      return layout;
    }
    offset += 8 + size + (size % 2);
  }
  throw WavError("fmt chunk and/or data chunk missing");
}

// One WAV file of the layout's format holding `samples`.
std::string encode_wav(const WavLayout& format, const std::string& samples) {
  const auto block = static_cast<std::uint32_t>(format.channels * format.sample_width);
  std::string out = "RIFF";
  write_le(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
  out += "WAVEfmt ";
  write_le(out, 16, 4);
  write_le(out, 1, 2);
  write_le(out, static_cast<std::uint32_t>(format.channels), 2);
  write_le(out, static_cast<std::uint32_t>(format.frame_rate), 4);
  write_le(out, static_cast<std::uint32_t>(format.frame_rate) * block, 4);
  write_le(out, block, 2);
  write_le(out, static_cast<std::uint32_t>(format.sample_width * 8), 2);
  out += "data";
  write_le(out, static_cast<std::uint32_t>(samples.size()), 4);
  out += samples;
  return out;
}

// The completed items' audio (from `item_audio`, in item order) as one WAV; absent when there
// is none. Items of another format than the first one fail the merge.
std::optional<std::string> merge_item_audio(const SpeechSegmentsResultArgs& args) {
  if (args.item_audio == nullptr) return std::nullopt;
  std::optional<WavLayout> format;
  std::string samples;
  for (const auto& record : args.item_results) {
    if (record.value("status", ordered_json()) != "completed") continue;
    if (!record.contains("artifact") || !record["artifact"].is_object()) continue;
    const auto id = record.value("id", ordered_json());
    if (!id.is_string()) continue;
    const auto entry = args.item_audio->find(id.get<std::string>());
    if (entry == args.item_audio->end()) continue;
    const WavLayout layout = read_wav(entry->second);
    if (format && !format->same_format(layout)) throw WavError("segment WAV formats differ");
    if (!format) format = layout;
    samples.append(layout.data);
  }
  if (!format) return std::nullopt;
  return encode_wav(*format, samples);
}

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// The item's request as results show it: the request without the fields that are not echoed.
ordered_json request_result_payload(const schemas::SpeechRequest& request) {
  ordered_json payload = request.to_json();
  for (const char* hidden : {"response_format", "skip_history", "persist_artifact"}) {
    payload.erase(hidden);
  }
  return payload;
}

}  // namespace

ordered_json artifact_result_payload(const artifacts::Artifact& artifact) {
  return {{"id", artifact.id},
          {"path", artifact.path.string()},
          {"media_type", artifact.media_type},
          {"size", artifact.size_bytes},
          {"duration", artifact.duration_seconds ? ordered_json(*artifact.duration_seconds)
                                                 : ordered_json(nullptr)},
          {"sample_rate",
           artifact.sample_rate ? ordered_json(*artifact.sample_rate) : ordered_json(nullptr)},
          {"created_at", artifact.created_at}};
}

ordered_json speech_error_payload(const std::exception_ptr& error,
                                  const std::string& fallback_code) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const OndaraError& engine_error) {
    ordered_json payload{{"code", engine_error.code()},
                         {"message", engine_error.message()},
                         {"type", engine_error.type()},
                         {"retryable", engine_error.retryable()}};
    if (!engine_error.suggestion().empty()) payload["suggestion"] = engine_error.suggestion();
    const auto& capability = engine_error.fallback_capability();
    if (capability && !capability->empty()) payload["fallback_capability"] = *capability;
    return payload;
  } catch (...) {
    return {{"code", fallback_code},
            {"message", "The sidecar hit an unexpected error while streaming."},
            {"type", "api_error"},
            {"retryable", true},
            {"suggestion", "Check sidecar logs and retry."}};
  }
}

ordered_json speech_segments_item_result_payload(const SegmentItemResultArgs& args) {
  return {
      {"id", args.item_id},
      {"speaker_id", optional_text(args.item.speaker_id)},
      {"status", args.status},
      {"progress", 100.0},
      {"artifact", args.artifact ? artifact_result_payload(*args.artifact) : ordered_json(nullptr)},
      {"error", speech_error_payload(args.error)},
      {"started_at", optional_text(args.started_at)},
      {"completed_at", optional_text(args.completed_at)},
      {"request", request_result_payload(args.item_payload)},
      {"output_name", optional_text(args.item.output_name)},
      {"metadata", args.item.metadata}};
}

std::int64_t count_segment_items(const std::vector<ordered_json>& items, std::string_view status) {
  std::int64_t count = 0;
  for (const auto& item : items) {
    const auto found = item.find("status");
    if (found != item.end() && found->is_string() && found->get<std::string>() == status) ++count;
  }
  return count;
}

ordered_json build_speech_segments_result_payload(const SpeechSegmentsResultArgs& args) {
  ordered_json merged = nullptr;
  if (args.persist_artifact && args.payload.export_options.create_merged_audio) {
    if (const auto audio = merge_item_audio(args)) {
      artifacts::SaveOptions options;
      options.media_type = "audio/wav";
      options.extension = "wav";
      options.originating_job_id = args.job_id;
      options.deferred = args.deferred ? args.deferred->save_target() : nullptr;
      merged = artifact_result_payload(artifacts::save_audio_artifact(*audio, options));
    }
  }
  const auto total = static_cast<std::int64_t>(args.payload.items.size());
  const std::int64_t completed = count_segment_items(args.item_results, "completed");
  std::int64_t reused = 0;
  for (const auto& item : args.item_results) {
    if (item.value("reused", ordered_json()) == true) ++reused;
  }
  ordered_json result{{"request_id", optional_text(args.request_id)},
                      {"kind", "speech_generation"},
                      {"primary_artifact", merged},
                      {"artifact", merged},
                      {"items_total", total},
                      {"items_completed", completed},
                      {"items_failed", count_segment_items(args.item_results, "failed")},
                      {"items_reused", reused},
                      {"delivery_ready", completed == total},
                      {"segment_artifacts_persistent", args.payload.persist_segment_artifacts},
                      {"items", args.item_results},
                      {"execution_mode", args.execution_mode},
                      {"execution_reason", args.execution_reason},
                      {"manifest_artifact", nullptr},
                      {"merged_artifact", merged},
                      {"zip_artifact", nullptr}};
  if (args.payload.skip_history) result["_skip_history"] = true;
  return result;
}

double wav_duration_seconds(std::string_view wav) {
  const WavLayout layout = read_wav(wav);
  if (layout.frame_rate <= 0) return 0.0;
  return static_cast<double>(layout.frames) / static_cast<double>(layout.frame_rate);
}

}  // namespace ondara::sidecar::routes
