/*
 * Decides whether audio from an earlier speech job can stand in for generating a segment again.
 * segment_fingerprint condenses what the audio depends on into one text, reusable_segments
 * collects the completed items of a settled job by id, and verified_reuse accepts such an item if
 * its fingerprint matches and the stored file still has the recorded hash. Failed verification
 * gives no audio instead of an error, whereas an unsuitable source job raises one.
 */
#include "ondara_sidecar/speech/speech_recycle.hpp"

#include <filesystem>
#include <system_error>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::speech_recycle {
namespace {

using nlohmann::ordered_json;

constexpr const char* kSpeechGenerationTask = "tts.speech_generation";

OndaraError reuse_error(std::string code, std::string message, int status_code,
                        std::string suggestion) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.status_code = status_code;
  args.suggestion = std::move(suggestion);
  return OndaraError(std::move(args));
}

// The whole content of a regular file; absent when no regular file is there. A file that
// exists but cannot be read fails.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined counts as no regular
  // file.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return files::read_file(path);
}

// Ids may be strings or other JSON values: 7 becomes "7", while a string is taken as it is because
// dump() would add quotes.
std::string text_form(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The voice asset's reference recording, when it is a regular file.
std::optional<std::filesystem::path> reference_recording(const voices::VoiceAsset& asset) {
  if (!asset.reference_audio_path || asset.reference_audio_path->empty()) return std::nullopt;
  std::filesystem::path path(*asset.reference_audio_path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json();
}

// Part of the fingerprint, so editing the transcript or languages rules out reuse even when the
// recording's bytes are the same.
ordered_json reference_contract(const voices::VoiceAsset& asset) {
  ordered_json languages = ordered_json::array();
  for (const auto& language : asset.languages) languages.push_back(optional_text(language));
  return ordered_json{{"text", optional_text(asset.reference_text)},
                      {"language", optional_text(asset.primary_language)},
                      {"languages", std::move(languages)}};
}

}  // namespace

namespace detail {

ordered_json fingerprint_document(const schemas::SpeechRequest& payload,
                                  const std::string& adapter_config,
                                  const std::optional<voices::VoiceAsset>& voice_asset) {
  // Both stay null without a voice asset and also when its recording is not a regular file.
  ordered_json reference_hash = nullptr;
  ordered_json contract = nullptr;
  if (voice_asset) {
    if (const auto recording = reference_recording(*voice_asset)) {
      // Hashes the content, so replacing the recording under the same path changes the
      // fingerprint.
      reference_hash = digest::sha256_file_hex(*recording);
      contract = reference_contract(*voice_asset);
    }
  }
  return ordered_json{{"request", payload.to_json({"persist_artifact", "skip_history"})},
                      {"adapter_config", adapter_config},
                      {"reference_hash", std::move(reference_hash)},
                      {"reference_contract", std::move(contract)}};
}

}  // namespace detail

std::string segment_fingerprint(const schemas::SpeechRequest& payload,
                                const adapters::TTSAdapter& adapter) {
  std::optional<voices::VoiceAsset> voice_asset;
  // An empty id counts as no voice asset, so no lookup is made.
  if (payload.voice_asset_id && !payload.voice_asset_id->empty()) {
    voice_asset = voices::get_voice_asset_by_id(*payload.voice_asset_id);
  }
  return repeat_guard::request_fingerprint(
      detail::fingerprint_document(payload, adapter.config_text(), voice_asset));
}

std::map<std::string, ordered_json> reusable_segments(const std::optional<std::string>& job_id) {
  std::map<std::string, ordered_json> segments;
  if (!job_id) return segments;
  const auto job = jobs::default_job_manager().get_job(*job_id);
  // A job of another kind gets the same 404 as an unknown id.
  if (!job || job->task != kSpeechGenerationTask) {
    throw reuse_error("reuse_job_not_found", "Speech job was not found.", 404, "");
  }
  // An unfinished job's result can still change, so its items are not offered yet.
  if (!jobs::is_terminal_status(job->status)) {
    throw reuse_error("reuse_job_active", "Source job is still running.", 409,
                      "Wait for the source job to settle before reusing its segments.");
  }
  if (!job->result.is_object() || !job->result.contains("items")) return segments;
  for (const auto& item : job->result["items"]) {
    if (item.value("status", ordered_json()) != "completed") continue;
    // If two completed items share an id, the later one wins.
    segments[text_form(item.at("id"))] = item;
  }
  return segments;
}

// Comparisons on the record come first, then the row lookup, and reading and hashing the file
// last, so a mismatched fingerprint costs no file access.
std::optional<std::string> verified_reuse(const std::optional<ordered_json>& item,
                                          const std::string& fingerprint) {
  if (!item || !item->is_object()) return std::nullopt;
  // A record without a fingerprint yields null here, which does not equal the text, so it is
  // refused.
  if (item->value("generation_fingerprint", ordered_json()) != fingerprint) return std::nullopt;
  const auto artifact = item->value("artifact", ordered_json());
  if (!artifact.is_object() || !artifact.contains("id")) return std::nullopt;
  // The path comes from the store's current row, not from the job record, so a removed artifact is
  // not reused.
  const auto row = persistence::get_default_state_store().get_artifact(text_form(artifact["id"]));
  if (!row) return std::nullopt;
  auto audio = read_regular_file(paths::expand_user(row->path));
  if (!audio) return std::nullopt;
  // Catches a file overwritten or cut short since it was saved. The bytes returned are the ones
  // hashed here, with no second read in between.
  if (item->value("audio_sha256", ordered_json()) != digest::sha256_hex(*audio)) {
    return std::nullopt;
  }
  return audio;
}

}  // namespace ondara::sidecar::speech_recycle
