#pragma once
// The operation history's vocabulary and its lenient readers of stored job results: the five
// history tasks, value coercions, the artifact payload, display names, path normalisation, the
// page cursor and the speech-generation source mode. None of them fails on a value of the
// wrong kind.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ondara::sidecar::history {

using Json = nlohmann::ordered_json;

// Short task name and the job task it stands for, in catalogue order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> TASK_ALIASES{{
    {"speech_generation", "tts.speech_generation"},
    {"transcription", "stt.transcribe"},
    {"voice_swap", "audio.voice_swap"},
    {"media_edit", "media.apply_edits"},
    {"media_repair", "media.repair_synthesis"},
}};
// The short names of the history's tasks, and those a history purge takes.
inline constexpr std::array<std::string_view, 5> SUPPORTED_HISTORY_TASKS{
    "speech_generation", "transcription", "voice_swap", "media_edit", "media_repair"};
inline constexpr std::array<std::string_view, 5> HISTORY_PURGE_TASK_NAMES = SUPPORTED_HISTORY_TASKS;
// The speech generation history on its own.
inline constexpr std::array<std::string_view, 1> SPEECH_GENERATION_TASKS{"speech_generation"};
// Job tasks whose records belong to the transcription history as a whole.
inline constexpr std::array<std::string_view, 3> TRANSCRIPTION_CLEAR_TASKS{
    "stt.transcribe", "media.apply_edits", "media.repair_synthesis"};
inline constexpr std::array<std::string_view, 3> TERMINAL_JOB_STATUSES{"completed", "failed",
                                                                       "canceled"};

// The job task of a short name; absent for a name that is no history task.
std::optional<std::string> job_task_for(std::string_view short_name);
// The short name of a job task; absent for a task outside the history.
std::optional<std::string> short_name_for(std::string_view job_task);
bool is_terminal_status(std::string_view status);
// A path segment trimmed of white space and lower-cased.
std::string normalize_task_name(std::string_view name);

// Null, false, 0, "", [] and {} are empty.
bool is_empty(const Json& value);
// A string that is not empty.
bool non_empty_text(const Json& value);
// An empty object with room for `members` members.
Json object_with_room(std::size_t members);
// Appends a member that the object does not hold yet, without searching for the key.
void put(Json& object, const char* key, Json value);
// The member of an object, or null (also when `object` is no object).
const Json& member(const Json& object, std::string_view key);

// A string as it is, else null.
Json _string_value(const Json& value);
// A finite number (booleans as 1.0 and 0.0) as a real, else null.
Json _float_value(const Json& value);
// An integer as it is, a finite real within 64 bits truncated toward zero, else null.
Json _int_value(const Json& value);
// "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00" in UTC.
std::string _timestamp_iso(double seconds);

// The seven-member view {id, path, media_type, size, duration, sample_rate, created_at} of an
// artifact object (the empty object for anything else); a missing sample rate is read from
// the WAV header at `path`.
Json _artifact_payload(const Json& value);
// The sample rate of a WAV file with the plain PCM header (format tag 1); absent for anything
// else (the extensible header included) or any failure.
std::optional<std::int64_t> _wav_sample_rate(const std::optional<std::string>& path);
// The last component of a "/"-separated path; null unless a non-empty string.
Json _display_name_from_path(const Json& path);
Json _artifact_display_name(const Json& artifact_payload);
// A non-blank text made absolute with "~" expanded and links resolved (the text unchanged
// when that fails); absent for anything else.
std::optional<std::string> _normalized_path(const Json& value);

// URL-safe padded base64 of "<time>|<job id>", the time in the fewest plain decimal digits
// that read back as the same double.
std::string _encode_history_cursor(double updated_at, const std::string& job_id);
// The position a cursor names; absent for an absent, empty or malformed cursor. Never throws.
std::optional<std::pair<double, std::string>> _decode_history_cursor(
    const std::optional<std::string>& cursor);

// "script" for script-block results, else "single".
std::string _speech_generation_source_mode(const Json& result);

}  // namespace ondara::sidecar::history
