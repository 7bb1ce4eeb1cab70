#pragma once
// The factory voice staging store: one JSON file of draft records in the staging folder.

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::stock_voice_shelf {

using Json = nlohmann::ordered_json;
using Records = std::vector<Json>;

// Loose values; null stands for none.
struct CreateFields {
  Json display_name, language, reference_text, design_prompt, summary;
  Json gender, style_tags, reference_audio_path, reference_text_zh, engine_model_id;
  Json omnivoice_age_tag, omnivoice_pitch_tag, omnivoice_accent_tag, omnivoice_special_tag;
};

// Absent fields stay as they are.
struct UpdateFields {
  std::optional<Json> display_name, language, reference_text, reference_text_zh, design_prompt,
      summary, gender, style_tags, reference_audio_path, engine_model_id;
  std::optional<Json> omnivoice_age_tag, omnivoice_pitch_tag, omnivoice_accent_tag,
      omnivoice_special_tag;
};

// Every record in store order, in API form.
Json list_factory_voice_staging();
Json get_factory_voice_staging_record(const std::string& voice_id);
Json create_factory_voice_staging_record(const CreateFields& fields);
Json update_factory_voice_staging_record(const std::string& voice_id, const UpdateFields& fields);
Json set_factory_voice_staging_status(const std::string& voice_id, const std::string& status,
                                      const std::optional<std::string>& error = std::nullopt);
// Removes the record, its audio file inside the staging audio folder and its emptied folder.
Json delete_factory_voice_staging_record(const std::string& voice_id);

namespace detail {

// The store's one lock (STORE_LOCK; taken through StoreGuard); not re-entrant.
std::mutex& store_lock();
// Holds store_lock(); a second guard on the same thread fails with std::logic_error instead of
// deadlocking.
class StoreGuard {
 public:
  StoreGuard();
  ~StoreGuard();
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

inline constexpr char STORE_FILE_NAME[] = "factory-voice-staging.json";
inline constexpr char STORE_TEMPORARY_NAME[] = "factory-voice-staging.tmp";

std::filesystem::path _store_path();
std::filesystem::path staging_audio_root();
// The records of the store file; empty for a missing, unreadable or malformed file. Bytes that
// are not UTF-8 fail with std::runtime_error. Caller holds the lock.
Records _read_records();
// Replaces the store file; a file that the read of the same locked scope found unreadable is
// first renamed aside. Caller holds the lock and has read the records under it.
void _write_records(const Records& records);
// The store file's text for `records` written at `updated_at`.
std::string store_text(const Records& records, const std::string& updated_at);
Json& _find_record(Records& records, std::string_view voice_id);
Json _normalized_record_for_api(const Json& record);

struct PayloadFields {
  std::string display_name, language, reference_text, design_prompt, summary;
  Json gender;
  Json style_tags;
  Json reference_text_zh, engine_model_id;
  Json omnivoice_age_tag, omnivoice_pitch_tag, omnivoice_accent_tag, omnivoice_special_tag;
};
Json create_factory_voice_staging_record_payload(const PayloadFields& fields);

// "draft-" and 32 lower-case hex digits: the only ids ever used in a path.
bool is_record_id(std::string_view voice_id);
// <staging root>/audio/<id>/reference.<extension>; std::invalid_argument for another id.
std::filesystem::path _audio_path_for_record(const Json& record, std::string_view extension);
std::optional<std::filesystem::path> _staging_voice_audio_directory(const Json& audio_path,
                                                                    const Json& voice_id);
void _cleanup_empty_staging_directory(const std::filesystem::path& directory);
void _cleanup_empty_staging_voice_directory(const Json& audio_path, const Json& voice_id);
// OndaraError "invalid_factory_voice_record" (400) unless a non-blank path resolves inside the
// staging audio folder.
void require_staged_audio_path(const Json& reference_audio_path);

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_shelf
