#pragma once
// The built-in voice manifest: publishing approved staging records into it (entry and MP3 beside
// the manifest) and taking a voice out of it again.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ondara::sidecar::stock_voice_release {

using Json = nlohmann::ordered_json;

// Every "approved" staging record becomes a manifest entry and is marked "published":
// {"object": "stock_voice_release_result", "published": [records as stored]}.
// OndaraError "factory_voice_manifest_invalid" (400) for a manifest that cannot be read or has
// a bad schema_version; "stock_voice_encoding_missing" (400) for missing staged audio;
// "invalid_factory_voice_record" (400) for a blank display name;
// "factory_voice_manifest_path_invalid" (400) when an entry's audio would leave the manifest
// folder. On failure neither the manifest nor the store is written.
Json publish_stock_voice_planner();

// Removes the manifest entries of the voice (a staging record id, whose factory id is used, or
// a factory id), deletes their audio inside the manifest folder (kept, with a logged warning,
// where that folder is "/" or holds the home folder), and marks a "published" record
// "rejected". Nothing happens without a manifest file.
void remove_factory_voice_from_manifest(const std::string& voice_id);

namespace detail {

struct ManifestRead {
  Json document;
  // The file exists but could not be read or parsed, or its voices member is of another kind.
  bool unreadable = false;
};

// The manifest document at `path` ({"schema_version": 1, "voices": []} when there is none).
// OndaraError "factory_voice_manifest_invalid" for bytes that are not UTF-8.
ManifestRead _read_manifest(const std::filesystem::path& path);
// The same over the file's bytes.
ManifestRead manifest_from_bytes(const std::string& bytes);
// Two-space indented JSON, non-ASCII kept, no final line feed, through "<stem>.tmp".
void _write_manifest(const std::filesystem::path& path, const Json& manifest);
std::string manifest_text(const Json& manifest);
// Null gives 1; zero, false and "" give 1; numbers truncate, texts hold an ASCII decimal
// integer with an optional sign. OndaraError "factory_voice_manifest_invalid" otherwise, also
// for a value past 64-bit integers.
std::int64_t _manifest_schema_version(const Json& value);
// The entry for a staging record; stores its MP3 beside the manifest.
Json _manifest_entry_for_record(const Json& record, const std::filesystem::path& manifest_path);
// Deletes each entry's relative audio file when it lies inside the manifest folder.
void _delete_manifest_audio_files(const std::vector<Json>& entries,
                                  const std::filesystem::path& manifest_path);

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_release
