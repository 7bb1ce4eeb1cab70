/*
 * Decides whether audio from an earlier speech job can stand in for generating a segment again.
 * The fingerprint of the new segment is compared with the one stored in the earlier item, and the
 * audio is then checked against its recorded hash. An unusable job id is an error for the caller,
 * while an item that fails a comparison or has lost its artifact only yields no audio. Nothing is
 * kept between calls; jobs and artifact rows come from the process-wide default stores.
 */
#include "ondara_sidecar/speech_recycle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/digest.hpp"
#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/files.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/repeat_guard.hpp"
#include "ondara_sidecar/unique_fd.hpp"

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
  // With the error_code overload a failed status check gives false instead of throwing, so it
  // counts as absent.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return files::read_file(path);
}

// dump() would put quotes around a string, so strings are taken as they are; the number 7 becomes
// "7" and shares its key with the string "7".
std::string text_form(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string segment_fingerprint(const schemas::SpeechRequest& payload,
                                const adapters::TTSAdapter& adapter) {
  ordered_json request = payload.to_json();
  // Dropped from the JSON copy only, so two requests that differ just in these settings share a
  // fingerprint.
  request.erase("persist_artifact");
  request.erase("skip_history");
  return repeat_guard::request_fingerprint(ordered_json{{"request", request},
                                                        {"adapter_config", adapter.config_text()},
                                                        {"reference_hash", nullptr},
                                                        {"reference_contract", nullptr}});
}

std::map<std::string, ordered_json> reusable_segments(const std::optional<std::string>& job_id) {
  std::map<std::string, ordered_json> segments;
  if (!job_id) return segments;
  const auto job = jobs::default_job_manager().get_job(*job_id);
  // The task is checked before the status, so a running job of another task is reported as not
  // found rather than active.
  if (!job || job->task != kSpeechGenerationTask) {
    throw reuse_error("reuse_job_not_found", "Speech job was not found.", 404, "");
  }
  if (!jobs::is_terminal_status(job->status)) {
    throw reuse_error("reuse_job_active", "Source job is still running.", 409,
                      "Wait for the source job to settle before reusing its segments.");
  }
  // An ended job without an item list is no error: there is just nothing to reuse.
  if (!job->result.is_object() || !job->result.contains("items")) return segments;
  for (const auto& item : job->result["items"]) {
    // A missing status reads as null and is skipped like an unfinished one.
    if (item.value("status", ordered_json()) != "completed") continue;
    // A completed item must have an id, since at() throws without one; if two share an id, the
    // later one wins.
    segments[text_form(item.at("id"))] = item;
  }
  return segments;
}

std::optional<std::string> verified_reuse(const std::optional<ordered_json>& item,
                                          const std::string& fingerprint) {
  if (!item || !item->is_object()) return std::nullopt;
  // The cheap comparison comes first, sparing the store lookup and the file read when the inputs
  // differ. An item without a fingerprint reads as null, which equals no string.
  if (item->value("generation_fingerprint", ordered_json()) != fingerprint) return std::nullopt;
  const auto artifact = item->value("artifact", ordered_json());
  if (!artifact.is_object() || !artifact.contains("id")) return std::nullopt;
  const auto row = persistence::get_default_state_store().get_artifact(text_form(artifact["id"]));
  if (!row) return std::nullopt;
  // The path comes from the current artifact row, not from the job's item.
  auto audio = read_regular_file(paths::expand_user(row->path));
  if (!audio) return std::nullopt;
  // Catches a file whose content changed after the item was recorded; an item without a recorded
  // hash fails here too.
  if (item->value("audio_sha256", ordered_json()) != digest::sha256_hex(*audio)) {
    return std::nullopt;
  }
  return audio;
}

}  // namespace ondara::sidecar::speech_recycle
