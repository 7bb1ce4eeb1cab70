#pragma once
// Media coming into and going out of the engine: the one runner of media tools (time-out and
// cancellation), the WAV checks, the accepted input types, normalisation of any supported input
// to 16-bit PCM WAV, voice reference samples, and output transcoding of generated WAV audio.
// Every operation blocks its thread; each conversion works in its own private temporary folder,
// removed whatever the outcome.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::media_intake {

// ---- Tool runner ----

inline constexpr double MEDIA_TOOL_TIMEOUT_SECONDS = 600.0;
inline constexpr int MEDIA_TOOL_TIMED_OUT = 124;

// True once the caller's job is cancelled. Called on the runner's thread while other threads may
// change what it reads: it must read an atomic or an event, never unsynchronised state.
using CancellationChecker = std::function<bool()>;

struct MediaToolResult {
  std::vector<std::string> command;
  int returncode = 0;  // 124 after the time-out; -n after signal n
  std::string stdout_bytes;
  std::string stderr_bytes;
};

struct MediaToolOptions {
  double timeout_seconds = MEDIA_TOOL_TIMEOUT_SECONDS;
  CancellationChecker cancellation_checker = nullptr;
};

// Runs `command` (the tool's path first, no shell) with standard input from /dev/null, both
// outputs captured as bytes, and the engine's environment without secrets. A non-zero status is
// returned, never raised; a tool that cannot be started raises std::system_error.
// Without a checker a run past the time-out is killed and reported with empty output and the
// trimmed text "Timed out after Ns: <command>". With one, the checker is asked before the start
// and about every 50 ms; a cancellation (also one noticed just after the tool ended) raises
// "job_canceled", a time-out keeps the output and appends "\nTimed out after Ns: <command>".
// A tool still running on the way out gets SIGTERM, then SIGKILL a second later.
MediaToolResult run_media_tool(const std::vector<std::string>& command,
                               const MediaToolOptions& options = {});

// Raises OndaraError "job_canceled" (409) when `checker` is set and answers true.
void _check_media_cancellation(const CancellationChecker& checker);

// The executable `name` on the engine's search path, read at every call; empty and relative
// entries are skipped.
std::optional<std::filesystem::path> find_media_tool(std::string_view name);

// What goes before and as an input of ffmpeg or ffprobe: the allowed protocols (local files and
// pipes) and container formats (the plain audio and video ones, no playlists or concat scripts),
// then "-i" and the absolute form of `source` (so that no path is read as a protocol). A crafted
// input thus cannot make the tool read other files, devices or URLs.
std::vector<std::string> media_input_arguments(const std::filesystem::path& source);

// A private (0700) folder named `prefix` plus a unique suffix in the temporary location (TMPDIR,
// else the system's), removed with its content when the value goes.
class WorkingFolder {
 public:
  explicit WorkingFolder(std::string_view prefix);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// ---- WAV checks ----

struct WavParams {
  std::uint16_t nchannels = 0;
  std::uint32_t sampwidth = 0;  // bytes per sample
  std::uint32_t framerate = 0;
  std::uint64_t nframes = 0;  // from the data chunk's declared length
  std::string comptype = "NONE";
  std::string compname = "not compressed";
};

// Whether the bytes open as a WAV file with integer PCM samples. Never raises.
bool is_valid_wav_bytes(std::string_view data);
// The parameters when the bytes open as integer PCM with 2-byte samples; none otherwise. Reads
// only the header. Never raises.
std::optional<WavParams> _pcm16_wav_params(std::string_view data);
// The same over a file's header. std::system_error when the file cannot be opened or read.
std::optional<WavParams> pcm16_wav_file_params(const std::filesystem::path& path);

// ---- Vocabulary ----

// Fresh lists in their fixed order: 16 audio types, 4 video types, and both (20).
std::vector<std::string> supported_audio_input_media_types();
std::vector<std::string> supported_video_input_media_types();
std::vector<std::string> supported_transcription_input_media_types();
bool is_supported_transcription_input_media_type(std::string_view media_type);

// The text before the first ";", trimmed and lower-cased; empty for none.
std::string _normalized_content_type(std::optional<std::string_view> content_type);

// The file extension (without a dot) for stored input media: the lower-cased suffix of the last
// component of `filename`, compared with no list, unless it holds a NUL or passes 128 bytes;
// else the extension of the normalised content type, else "bin".
std::string source_extension_for_media_input(const std::optional<std::string>& content_type,
                                             const std::optional<std::string>& filename = {});

// "invalid_media" (400) and "audio_output_conversion_failed" (500).
OndaraError _invalid_media_error(const std::optional<std::string>& fallback_capability = {});
// "invalid_media" "Media input must not be empty." (400), as the byte road raises it.
OndaraError _empty_media_input_error(const std::optional<std::string>& fallback_capability = {});
OndaraError _audio_output_conversion_error(
    std::string_view output_format, const std::optional<std::string>& fallback_capability = {});

// ---- Normalisation to 16-bit PCM WAV ----

struct MediaInput {
  std::optional<std::string> content_type = std::nullopt;
  std::optional<std::string> filename = std::nullopt;
  std::optional<std::string> fallback_capability = std::nullopt;
  CancellationChecker cancellation_checker = nullptr;
};

// 16-bit PCM WAV comes back as it is (moved, never copied, no folder, no tool); anything else is
// converted by ffmpeg in an "ondara-media-" folder. Errors: "job_canceled" (a cancelled job,
// checked first), "invalid_media" for empty input, for media ffmpeg cannot decode or without
// ffmpeg, and for an output of 4 GiB or more.
std::string normalize_media_bytes_to_wav(std::string data, const MediaInput& input = {});
// The same without a cancellation check (a checker in `input` is ignored).
std::string normalize_audio_bytes_to_wav(std::string data, const MediaInput& input = {});
// The file road: a 16-bit PCM WAV file is read as it is; any other (an empty file too) is
// converted where it lies. A missing or unreadable source raises std::system_error.
std::string normalize_media_file_to_wav(const std::filesystem::path& source_path,
                                        const std::optional<std::string>& fallback_capability = {},
                                        const CancellationChecker& cancellation_checker = nullptr);

struct MediaFileOptions {
  std::optional<std::string> fallback_capability = std::nullopt;
  CancellationChecker cancellation_checker = nullptr;
  // A WAV (the source's, or the converter's output) whose header declares more audio than this
  // is refused with "invalid_media" "Media input is too long to analyse." before its data is read,
  // so a caller that holds the decoded audio in memory holds at most that much of it.
  std::optional<double> max_duration_seconds = std::nullopt;
};
std::string normalize_media_file_to_wav(const std::filesystem::path& source_path,
                                        const MediaFileOptions& options);

// Raised by materialize_audio_file_as_wav for a source that is no regular file.
class ReferenceFileNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A WAV copy of `source_path` ("~" expanded) at `destination_root`/<32 hex>.wav: a ".wav" file is
// copied with its mode and times, unread, any other converted. Nothing is left behind on failure.
std::filesystem::path materialize_audio_file_as_wav(const std::filesystem::path& source_path,
                                                    const std::filesystem::path& destination_root);

// The tool road: ffmpeg writes `output_path` as 16-bit PCM WAV, else "invalid_media".
void _convert_file_to_wav(const std::filesystem::path& source_path,
                          const std::filesystem::path& output_path,
                          const std::optional<std::string>& fallback_capability = {},
                          const CancellationChecker& cancellation_checker = nullptr);

// A voice clone's reference sample: 16-bit PCM WAV as it is, any other audio as mono 24 kHz
// 16-bit WAV of at most 21 s. Errors carry "voice.clone": "invalid_media" (empty, a video type,
// undecodable), "dependency_missing" (503) without ffmpeg.
std::string normalize_voice_reference_bytes(
    std::string data, const std::optional<std::string>& content_type = std::nullopt);

// ---- Output transcoding ----

struct TranscodedAudio {
  std::string data;
  std::string media_type;
  std::string extension;  // the normalised format name
};

// "wav", "mp3", "ogg", "opus", "flac", in that order.
std::vector<std::string> supported_audio_output_formats();
// The media type of the normalised format; "application/octet-stream" for any other name.
std::string audio_output_media_type(std::string_view output_format);

// Converts WAV bytes to `output_format` (trimmed, lower-cased, leading dots dropped). "wav"
// hands the input back unchanged, moved and not looked at; the other formats are encoded by
// ffmpeg.
// OndaraError "unsupported_response_format" (400) for a format outside the table and
// "audio_output_conversion_failed" (500) when the encoder fails or yields nothing; both carry
// `fallback_capability`.
TranscodedAudio transcode_wav_bytes(std::string wav_bytes, std::string_view output_format,
                                    const std::optional<std::string>& fallback_capability = {});

}  // namespace ondara::sidecar::media_intake
