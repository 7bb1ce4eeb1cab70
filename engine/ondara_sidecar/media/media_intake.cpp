/*
 * Turns uploaded or stored media into WAV and encodes WAV output, running ffmpeg as a child
 * process where a conversion is needed. The normalize functions return input with a 16-bit PCM WAV
 * header unchanged; other input is converted inside a temporary WorkingFolder and the result is
 * checked before its bytes are returned. Bad media and failed conversions are thrown as
 * OndaraError, while failed system calls can surface as std::system_error. A cancellation checker,
 * where one is given, is polled before, during and after the tool run.
 */
#include "ondara_sidecar/media/media_intake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/env_overlay.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::media_intake {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// ---- vocabulary ----

constexpr std::array<std::string_view, 16> kAudioInputTypes{
    "audio/wav",   "audio/wave",      "audio/x-wav", "audio/mpeg",   "audio/mp3",  "audio/mp4",
    "audio/x-m4a", "audio/aac",       "audio/flac",  "audio/x-flac", "audio/aiff", "audio/x-aiff",
    "audio/ogg",   "application/ogg", "audio/opus",  "audio/webm",
};
constexpr std::array<std::string_view, 4> kVideoInputTypes{"video/mp4", "video/quicktime",
                                                           "video/x-matroska", "video/webm"};

struct InputExtension {
  std::string_view media_type;
  std::string_view extension;
};

// Covers the same 20 types as the two arrays above, 16 audio and 4 video.
// is_supported_transcription_input_media_type searches this table alone, so a type added to an
// array needs a row here too, or it would be listed as supported and still fail that check.
constexpr std::array<InputExtension, 20> kInputExtensions{{
    {"audio/wav", "wav"},        {"audio/wave", "wav"},      {"audio/x-wav", "wav"},
    {"audio/mpeg", "mp3"},       {"audio/mp3", "mp3"},       {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"},      {"audio/aac", "aac"},       {"audio/flac", "flac"},
    {"audio/x-flac", "flac"},    {"audio/aiff", "aiff"},     {"audio/x-aiff", "aiff"},
    {"audio/ogg", "ogg"},        {"application/ogg", "ogg"}, {"audio/opus", "opus"},
    {"audio/webm", "webm"},      {"video/mp4", "mp4"},       {"video/quicktime", "mov"},
    {"video/x-matroska", "mkv"}, {"video/webm", "webm"},
}};

// What ffmpeg may open for an input: local files and pipes only, and the plain audio and video
// containers. Demuxers that open further files or URLs named inside the input (hls, dash,
// concat, image sequences, ffmetadata and the like) are left out.
constexpr std::string_view kInputProtocols = "file,pipe";
// These are demuxer names, not file extensions: mov also reads MP4 and M4A, and matroska reads
// MKV, so those have no entry of their own.
constexpr std::string_view kInputFormats =
    "wav,w64,aiff,caf,au,voc,mp3,aac,ac3,eac3,dts,truehd,flac,ogg,wv,ape,tta,tak,mpc,mpc8,amr,"
    "gsm,mov,matroska,webm,avi,mpegts,mpeg,flv,asf,rm,nut,dv";
// A voice sample is audio in one of the common formats only.
constexpr std::string_view kVoiceReferenceFormats = "wav,mp3,mov,aac,flac,aiff,ogg,matroska,webm";
// Callers name files "<stem>.<extension>" (an artifact's hidden temporary sibling adds about 80
// bytes) and a name holds at most NAME_MAX (255) bytes: a longer suffix cannot name a file.
constexpr std::size_t kLongestExtension = 128;
// RIFF sizes are 32-bit: a longer output cannot be described by its own header.
constexpr std::uint64_t kLongestOutput = std::uint64_t{1} << 32;

// The suffix of the last path component without its dot ("" for "name", ".hidden" and "name.").
std::string_view filename_suffix(std::string_view filename) {
  // Looks at the last component only, so a dot in a folder name is not taken for a suffix:
  // "a.b/talk" has none, while "a.b/talk.tar.gz" gives "gz".
  const std::size_t slash = filename.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// The suffix names files the engine writes ("source.<extension>", artifacts) and so reaches
// ffmpeg's input argument. A NUL would cut such a name short at the system call, so the file made
// would not be the file named; a suffix holding one, or too long for a file name, is not taken
// (the content type decides). Other characters are safe: "/" cannot occur, and the names travel
// as single arguments, never through a shell.
bool is_usable_extension(std::string_view extension) {
  return !extension.empty() && extension.size() <= kLongestExtension &&
         extension.find('\0') == std::string_view::npos;
}

struct OutputFormat {
  std::string_view name;
  std::string_view media_type;
  std::vector<std::string_view> ffmpeg_arguments;  // empty: passed through
};

// A function-local static, because each entry holds a vector. Pointers into it, such as those
// find_format returns, stay valid for the rest of the program.
const std::array<OutputFormat, 5>& output_formats() {
  static const std::array<OutputFormat, 5> formats{{
      {"wav", "audio/wav", {}},
      {"mp3", "audio/mpeg", {"-acodec", "libmp3lame", "-q:a", "2"}},
      {"ogg", "audio/ogg", {"-acodec", "libopus", "-b:a", "96k"}},
      {"opus", "audio/ogg", {"-acodec", "libopus", "-b:a", "96k"}},
      {"flac", "audio/flac", {"-acodec", "flac"}},
  }};
  return formats;
}

// Brings a caller's spelling to the form the table uses: " .MP3 " becomes "mp3". For a text of
// dots only, find_first_not_of returns npos and erase removes everything, which matches no entry.
std::string normalise_format(std::string_view format) {
  std::string normalised = unicode_text::lower(unicode_text::strip(format));
  normalised.erase(0, normalised.find_first_not_of('.'));
  return normalised;
}

// Compares exactly, so the name must have gone through normalise_format first. Callers treat null
// differently: transcode_wav_bytes refuses the format, audio_output_media_type falls back to a
// generic type.
const OutputFormat* find_format(const std::string& normalised) {
  for (const auto& format : output_formats()) {
    if (format.name == normalised) return &format;
  }
  return nullptr;
}

// ---- errors ----

OndaraError media_error(std::string code, std::string message, int status_code,
                        std::string suggestion,
                        const std::optional<std::string>& fallback_capability,
                        std::optional<std::string> type = std::nullopt,
                        std::exception_ptr cause = nullptr) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.type = std::move(type);
  args.status_code = status_code;
  // False for every error built through this helper, whatever the status code, the 503 for a
  // missing ffmpeg included.
  args.retryable = false;
  args.suggestion = std::move(suggestion);
  args.fallback_capability = fallback_capability;
  args.cause = std::move(cause);
  return OndaraError(std::move(args));
}

OndaraError invalid_media_error(const std::optional<std::string>& fallback_capability,
                                std::exception_ptr cause = nullptr) {
  return media_error(
      "invalid_media", "Media input must be a valid supported audio or video file.", 400,
      "Use WAV, MP3, M4A, AAC, FLAC, AIFF, OGG/Opus audio, or MP4/MOV/MKV/WebM video.",
      fallback_capability, "invalid_request_error", std::move(cause));
}

// Status 500 and server_error, unlike the 400 of invalid_media_error: what failed is the encoding
// of output, not the reading of an upload.
OndaraError conversion_error(std::string_view format,
                             const std::optional<std::string>& fallback_capability,
                             std::exception_ptr cause = nullptr) {
  return media_error("audio_output_conversion_failed",
                     "Ondara could not convert WAV output into '" + std::string(format) + "'.", 500,
                     "Install ffmpeg, or use response_format='wav'.", fallback_capability,
                     "server_error", std::move(cause));
}

OndaraError empty_input_error(const std::optional<std::string>& fallback_capability) {
  return media_error("invalid_media", "Media input must not be empty.", 400,
                     "Upload a non-empty audio or video file.", fallback_capability,
                     "invalid_request_error");
}

OndaraError unsupported_format_error(std::string_view requested,
                                     const std::optional<std::string>& fallback_capability) {
  return media_error("unsupported_response_format",
                     "Response format '" + std::string(requested) + "' is not supported.", 400,
                     "Use wav, mp3, ogg, opus, or flac.", fallback_capability,
                     "invalid_request_error");
}

// ---- working folders and files ----

fs::path temporary_location() {
  // A TMPDIR from env_overlay goes first, and an empty value counts as not set. Otherwise
  // fs::temp_directory_path decides; it throws when it finds no directory.
  const auto declared = env_overlay::env_overlay().get("TMPDIR");
  if (declared && !declared->empty()) return *declared;
  return fs::temp_directory_path();
}

// The error_code overload keeps this from throwing: a path that cannot be examined counts as
// absent. Symbolic links are followed, and a directory does not count as a file.
bool is_file_present(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The whole output of a tool. An output of 4 GiB or more is refused before it is read; a read
// failure raises std::system_error.
std::string read_tool_output(const fs::path& path,
                             const std::optional<std::string>& fallback_capability) {
  // A failed stat is not reported here; the read below meets the same path and reports it. The
  // limit itself is refused: 4294967296 bytes is too large, one byte less is read.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 &&
      static_cast<std::uint64_t>(info.st_size) >= kLongestOutput) {
    log::get()->warn("media_intake.output_too_large bytes={}", info.st_size);
    throw invalid_media_error(fallback_capability);
  }
  return files::read_file(path);
}

// read_tool_output with a read failure as the invalid-media error.
std::string read_converted_output(const fs::path& path,
                                  const std::optional<std::string>& fallback_capability) {
  try {
    return read_tool_output(path, fallback_capability);
  } catch (const std::system_error& error) {
    log::get()->warn("media_intake.output_unreadable error={}", error.what());
    // current_exception has to be taken inside the handler; it keeps the read failure attached to
    // the new error as its cause.
    throw invalid_media_error(fallback_capability, std::current_exception());
  }
}

std::optional<WavParams> pcm16_params(const support::WavHeader& header) {
  // The width is in bytes, so 2 means 16 bits. No value tells the normalize functions that the
  // data cannot be used as it is and has to go through ffmpeg.
  if (header.sample_width != 2) return std::nullopt;
  WavParams params;
  params.nchannels = header.channels;
  params.sampwidth = header.sample_width;
  params.framerate = header.frame_rate;
  params.nframes = header.frame_count;
  return params;
}

// ---- runner ----

std::string timeout_message(double timeout_seconds, const std::vector<std::string>& command) {
  char seconds[64];
  // Shows whole seconds only: 30.0 gives "Timed out after 30s: " and 0.4 gives 0s. A number too
  // long for the buffer is cut at 63 characters instead of overrunning it.
  std::snprintf(seconds, sizeof seconds, "%.0f", timeout_seconds);
  std::string message = "Timed out after " + std::string(seconds) + "s: ";
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i > 0) message += ' ';
    message += command[i];
  }
  return message;
}

milliseconds timeout_duration(double seconds) {
  // NaN compares false with everything, so it needs its own test to stay out of the integer cast
  // below.
  if (std::isnan(seconds) || seconds <= 0) return milliseconds(0);
  constexpr double kLongest = 1e9;  // about 31 years: no real run lasts longer
  // Rounds up so that a tiny positive limit does not become zero: 0.0001 s is 0.1 ms and gives 1
  // ms. The min brings infinity and huge values down to 1e12 ms, which fits 64 bits; casting a
  // double outside the integer's range is undefined.
  return milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, kLongest) * 1000)));
}

// Both runners build their request here, so the environment and the stop timing are the same with
// and without a cancellation checker.
child_process::ChildRequest tool_request(const std::vector<std::string>& command,
                                         double timeout_seconds) {
  child_process::ChildRequest request;
  request.argv = command;
  request.environment = child_process::inherited_environment();
  request.timeout = timeout_duration(timeout_seconds);
  request.timeout_grace = milliseconds(0);
  request.grace = milliseconds(1000);
  return request;
}

MediaToolResult tool_result(const std::vector<std::string>& command,
                            child_process::ChildResult&& finished) {
  MediaToolResult result;
  result.command = command;
  // A child ended by a signal gets the negated signal number: signal 9 gives -9, while a normal
  // exit with status 3 gives 3. Success is therefore 0 and nothing else.
  result.returncode = finished.signal != 0 ? -finished.signal : finished.exit_status;
  result.stdout_bytes = std::move(finished.standard_output);
  result.stderr_bytes = std::move(finished.standard_error);
  return result;
}

MediaToolResult run_plain(const std::vector<std::string>& command, double timeout_seconds) {
  child_process::ChildResult finished = child_process::run(tool_request(command, timeout_seconds));
  // A timeout is a result, not an exception. Here the captured output is dropped and standard
  // error holds only the timeout message; the cancellable runner keeps the output and appends the
  // message.
  if (finished.timed_out) {
    MediaToolResult result;
    result.command = command;
    result.returncode = MEDIA_TOOL_TIMED_OUT;
    result.stderr_bytes = unicode_text::strip(timeout_message(timeout_seconds, command));
    return result;
  }
  return tool_result(command, std::move(finished));
}

MediaToolResult _run_cancellable_media_tool(const std::vector<std::string>& command,
                                            double timeout_seconds,
                                            const CancellationChecker& checker) {
  // Checked before the request is built, so work that is already cancelled starts no child.
  _check_media_cancellation(checker);
  child_process::ChildRequest request = tool_request(command, timeout_seconds);
  // The checker's error (the cancellation or one of its own) is raised once the child is gone.
  std::exception_ptr failure;
  // The callback answers true instead of throwing, so child_process::run can end the child before
  // any error travels up. It writes to `failure` by reference, which works because the callback is
  // used only while this frame is alive.
  request.should_stop = [&] {
    try {
      _check_media_cancellation(checker);
      return false;
    } catch (...) {
      failure = std::current_exception();
      return true;
    }
  };
  child_process::ChildResult finished = child_process::run(request);
  // Comes before the timeout test, so a cancellation wins when both happened. A checker that
  // throws an error of its own also ends the run, and that error reaches the caller unchanged.
  if (failure) std::rethrow_exception(failure);
  // Read before `finished` is handed over as an rvalue, so nothing is taken from it afterwards.
  const bool timed_out = finished.timed_out;
  MediaToolResult result = tool_result(command, std::move(finished));
  if (timed_out) {
    result.returncode = MEDIA_TOOL_TIMED_OUT;
    result.stderr_bytes += "\n" + timeout_message(timeout_seconds, command);
    return result;
  }
  _check_media_cancellation(checker);  // cancelled while the tool was finishing
  return result;
}

// ---- conversions ----

OndaraError too_long_error(double max_duration_seconds,
                           const std::optional<std::string>& fallback_capability) {
  char hours[32];
  // %g drops trailing zeros: a limit of 7200 seconds reads as 2 hours and 5400 seconds as 1.5
  // hours.
  std::snprintf(hours, sizeof hours, "%g", max_duration_seconds / 3600.0);
  return media_error("invalid_media", "Media input is too long to analyse.", 400,
                     "Use a recording of at most " + std::string(hours) + " hours.",
                     fallback_capability, "invalid_request_error");
}

// Refuses a 16-bit PCM WAV file whose header declares more than `max_duration_seconds`.
void check_wav_file_length(const fs::path& path, const std::optional<double>& max_duration_seconds,
                           const std::optional<std::string>& fallback_capability) {
  if (!max_duration_seconds) return;
  const auto params = pcm16_wav_file_params(path);
  // A file that is not 16-bit PCM WAV has no length to compare here, and a zero frame rate must
  // not reach the division.
  if (!params || params->framerate == 0) return;
  // The cast forces a floating-point division: 160008 frames at 16000 Hz are 10.0005 s and exceed
  // a limit of 10, where whole numbers would give 10 and pass. A recording of exactly the limit is
  // accepted.
  if (static_cast<double>(params->nframes) / params->framerate > *max_duration_seconds) {
    throw too_long_error(*max_duration_seconds, fallback_capability);
  }
}

// The shared last leg for byte and file input: convert, check the length, read, check the header.
// The length comes from the header of the file on disk, before the read, so an overlong recording
// is refused without being loaded into memory. The limit applies to the decoded WAV, so a
// compressed source need not state its duration.
std::string wav_bytes_through_ffmpeg(const fs::path& source, const fs::path& output,
                                     const std::optional<std::string>& fallback_capability,
                                     const CancellationChecker& checker,
                                     const std::optional<double>& max_duration_seconds = {}) {
  _convert_file_to_wav(source, output, fallback_capability, checker);
  _check_media_cancellation(checker);
  if (is_file_present(output)) {
    check_wav_file_length(output, max_duration_seconds, fallback_capability);
  }
  std::string converted = read_converted_output(output, fallback_capability);
  // A tool run that ended well must still have produced a header that parses.
  if (!is_valid_wav_bytes(converted)) throw invalid_media_error(fallback_capability);
  return converted;
}

// Gives the file `path` the mode and times of `source`.
void copy_metadata(const fs::path& source, const fs::path& path) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + source.string());
  }
  // utimensat expects the access time first and the modification time second.
  const std::array<timespec, 2> times{info.st_atim, info.st_mtim};
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
  // becomes 0644. The || stops at the first failure, so errno belongs to the call that failed.
  if (::chmod(path.c_str(), info.st_mode & 07777) != 0 ||
      ::utimensat(AT_FDCWD, path.c_str(), times.data(), 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "copy metadata " + path.string());
  }
}

// Removes `path` unless dismissed.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(fs::path path) : path_(std::move(path)) {}
  ~RemoveUnlessKept() {
    // An emptied path is the mark for "kept". Removal errors are ignored, because this may run
    // while another exception is already unwinding.
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // Copying is forbidden because a second guard on the same path would still delete a file that
  // the first had been told to keep.
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

}  // namespace

WorkingFolder::WorkingFolder(std::string_view prefix) {
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string and
  // holds the real folder name afterwards. The call also creates the folder, open to its owner
  // only, so two calls at once cannot end up with the same one.
  std::string pattern = (temporary_location() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = fs::absolute(pattern);
}

// Runs on success and on every exception after construction, and takes the source, the output and
// any half-written file along. Bytes to be returned must therefore be read while the object is
// still alive.
WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// ---- runner ----

void _check_media_cancellation(const CancellationChecker& checker) {
  // An empty checker means the work cannot be cancelled. An exception from the checker itself
  // passes through unchanged.
  if (!checker || !checker()) return;
  throw media_error("job_canceled", "Media preparation was canceled.", 409, "", "stt.transcribe",
                    "invalid_request_error");
}

MediaToolResult run_media_tool(const std::vector<std::string>& command,
                               const MediaToolOptions& options) {
  // Both runners report a timeout as MEDIA_TOOL_TIMED_OUT in returncode, so callers handle a
  // failed and an overlong run with the same test. Only the cancellable one can throw the
  // cancellation error.
  if (options.cancellation_checker) {
    return _run_cancellable_media_tool(command, options.timeout_seconds,
                                       options.cancellation_checker);
  }
  return run_plain(command, options.timeout_seconds);
}

std::optional<fs::path> find_media_tool(std::string_view name) {
  const std::string path =
      env_overlay::env_overlay().get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  // The <= and the cap on `end` let the last entry, which has no colon after it, be tried too:
  // "/usr/bin:/bin" gives the ranges 0 to 8 and 9 to 13, then start is 14 and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path folder = path.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries would make the tool found depend on the current directory, so
    // they are skipped.
    if (folder.empty() || folder.is_relative()) continue;
    const fs::path candidate = folder / name;
    // The file test is needed beside X_OK, since access also succeeds for a directory that may be
    // searched.
    if (is_file_present(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

namespace {

// Both whitelists must stand before -i, because ffmpeg applies options to the file that follows
// them. The absolute path starts with "/", so a name such as "-x" or "a:b" cannot be read as an
// option or a protocol.
std::vector<std::string> input_arguments(const fs::path& source, std::string_view formats) {
  return {"-protocol_whitelist",
          std::string(kInputProtocols),
          "-format_whitelist",
          std::string(formats),
          "-i",
          fs::absolute(source).string()};
}

}  // namespace

std::vector<std::string> media_input_arguments(const fs::path& source) {
  return input_arguments(source, kInputFormats);
}

// ---- WAV checks ----

bool is_valid_wav_bytes(std::string_view data) {
  try {
    support::read_wav_header(data);
    return true;
  } catch (const support::WavParseError&) {
    return false;
  }
}

// Gives no value both for a header that does not parse and for samples that are not 16-bit.
// pcm16_wav_file_params does the same from a path, so a stored file can be judged without loading
// it.
std::optional<WavParams> _pcm16_wav_params(std::string_view data) {
  try {
    return pcm16_params(support::read_wav_header(data));
  } catch (const support::WavParseError&) {
    return std::nullopt;
  }
}

std::optional<WavParams> pcm16_wav_file_params(const fs::path& path) {
  try {
    return pcm16_params(support::read_wav_file_header(path));
  } catch (const support::WavParseError&) {
    return std::nullopt;
  }
}

// ---- vocabulary ----

std::vector<std::string> supported_audio_input_media_types() {
  return {kAudioInputTypes.begin(), kAudioInputTypes.end()};
}

std::vector<std::string> supported_video_input_media_types() {
  return {kVideoInputTypes.begin(), kVideoInputTypes.end()};
}

std::vector<std::string> supported_transcription_input_media_types() {
  std::vector<std::string> types = supported_audio_input_media_types();
  types.insert(types.end(), kVideoInputTypes.begin(), kVideoInputTypes.end());
  return types;
}

// Matches exactly, so callers pass a type already normalised: "Audio/WAV" or "audio/ogg;
// codecs=opus" is not found as it stands.
bool is_supported_transcription_input_media_type(std::string_view media_type) {
  return std::any_of(kInputExtensions.begin(), kInputExtensions.end(),
                     [&](const InputExtension& entry) { return entry.media_type == media_type; });
}

std::string _normalized_content_type(std::optional<std::string_view> content_type) {
  const std::string_view declared = content_type.value_or("");
  // Drops parameters, outer spaces and case: " Audio/OGG; codecs=opus" becomes "audio/ogg".
  // Without a semicolon find returns npos and substr keeps the whole text.
  return unicode_text::lower(unicode_text::strip(declared.substr(0, declared.find(';'))));
}

std::string source_extension_for_media_input(const std::optional<std::string>& content_type,
                                             const std::optional<std::string>& filename) {
  const std::string normalised = _normalized_content_type(
      content_type ? std::optional<std::string_view>(*content_type) : std::nullopt);
  // The file name wins over the content type: "Talk.MP3" declared as audio/ogg gives "mp3". The
  // type is consulted only when the name has no usable suffix, and "bin" is left when neither
  // helps.
  if (filename) {
    const std::string_view name_suffix = filename_suffix(*filename);
    // Bytes that are no UTF-8 are kept as they are.
    const std::string suffix = unicode_text::is_valid_utf8(name_suffix)
                                   ? unicode_text::lower(name_suffix)
                                   : support::ascii_lower(name_suffix);
    if (is_usable_extension(suffix)) return suffix;
  }
  for (const auto& entry : kInputExtensions) {
    if (entry.media_type == normalised) return std::string(entry.extension);
  }
  return "bin";
}

OndaraError _invalid_media_error(const std::optional<std::string>& fallback_capability) {
  return invalid_media_error(fallback_capability);
}

OndaraError _empty_media_input_error(const std::optional<std::string>& fallback_capability) {
  return empty_input_error(fallback_capability);
}

OndaraError _audio_output_conversion_error(std::string_view output_format,
                                           const std::optional<std::string>& fallback_capability) {
  return conversion_error(output_format, fallback_capability);
}

// ---- normalisation ----

void _convert_file_to_wav(const fs::path& source_path, const fs::path& output_path,
                          const std::optional<std::string>& fallback_capability,
                          const CancellationChecker& cancellation_checker) {
  _check_media_cancellation(cancellation_checker);
  if (const auto ffmpeg = find_media_tool("ffmpeg")) {
    // -nostdin keeps ffmpeg from reading the engine's own input, -y lets it replace an existing
    // output without asking, and -v error limits its messages to errors.
    std::vector<std::string> command{ffmpeg->string(), "-nostdin", "-y", "-v", "error"};
    for (auto& argument : media_input_arguments(source_path))
      command.push_back(std::move(argument));
    // Asks for 16-bit little-endian samples, the width the PCM checks accept. Rate and channel
    // count are not given, so ffmpeg carries them over from the source.
    for (const char* argument : {"-acodec", "pcm_s16le"}) command.emplace_back(argument);
    command.push_back(fs::absolute(output_path).string());
    MediaToolOptions options;
    options.cancellation_checker = cancellation_checker;
    const MediaToolResult result = run_media_tool(command, options);
    // Both tests count: status 0 alone does not prove that a file was written, and a failed or
    // timed-out run can leave a partial one. A cancellation leaves through run_media_tool as its
    // own exception and never reaches the error below.
    if (result.returncode == 0 && is_file_present(output_path)) return;
    log::get()->warn("media_intake.convert_failed status={}", result.returncode);
  }
  // The second tool of the road, the platform's afconvert, does not exist on this system: a
  // missing or failed ffmpeg is the end of the road.
  throw invalid_media_error(fallback_capability);
}

std::string normalize_media_bytes_to_wav(std::string data, const MediaInput& input) {
  const CancellationChecker& checker = input.cancellation_checker;
  _check_media_cancellation(checker);
  // Tested before any parsing, so an empty upload gets its own message instead of the general one
  // about unsupported media.
  if (data.empty()) throw empty_input_error(input.fallback_capability);
  // Already 16-bit PCM WAV: the bytes go back unchanged, with their own rate and channels, and no
  // folder or child process is needed.
  if (_pcm16_wav_params(data)) return data;
  const std::string extension =
      source_extension_for_media_input(input.content_type, input.filename);
  // Has to outlive the conversion below; the result is a string in memory by the time the folder
  // is deleted.
  WorkingFolder folder("ondara-media-");
  const fs::path source = folder.path() / ("source." + extension);
  files::write_plain_file(source, data, O_CREAT | O_EXCL);
  return wav_bytes_through_ffmpeg(source, folder.path() / "normalized.wav",
                                  input.fallback_capability, checker);
}

std::string normalize_audio_bytes_to_wav(std::string data, const MediaInput& input) {
  // Works on a copy with the checker removed, so a cancellation from the caller has no effect on
  // this path and the plain runner is used.
  MediaInput unchecked = input;
  unchecked.cancellation_checker = nullptr;
  return normalize_media_bytes_to_wav(std::move(data), unchecked);
}

std::string normalize_media_file_to_wav(const fs::path& source_path,
                                        const std::optional<std::string>& fallback_capability,
                                        const CancellationChecker& cancellation_checker) {
  return normalize_media_file_to_wav(
      source_path, MediaFileOptions{.fallback_capability = fallback_capability,
                                    .cancellation_checker = cancellation_checker});
}

std::string normalize_media_file_to_wav(const fs::path& source_path,
                                        const MediaFileOptions& options) {
  const CancellationChecker& checker = options.cancellation_checker;
  _check_media_cancellation(checker);
  std::error_code ec;
  // A directory is reported as the system error EISDIR, not as invalid media.
  if (fs::is_directory(source_path, ec)) {
    throw std::system_error(EISDIR, std::generic_category(), source_path.string());
  }
  // Only the header is looked at first, so the length limit is applied before the whole file is
  // loaded.
  if (pcm16_wav_file_params(source_path)) {
    check_wav_file_length(source_path, options.max_duration_seconds, options.fallback_capability);
    std::string data = files::read_file(source_path);
    // Honours a cancellation that arrived during the read, which can take a while for a long
    // recording.
    _check_media_cancellation(checker);
    return data;
  }
  WorkingFolder folder("ondara-media-");
  std::string converted =
      wav_bytes_through_ffmpeg(source_path, folder.path() / "normalized.wav",
                               options.fallback_capability, checker, options.max_duration_seconds);
  _check_media_cancellation(checker);
  return converted;
}

fs::path materialize_audio_file_as_wav(const fs::path& source_path,
                                       const fs::path& destination_root) {
  // The expanded path is used for the work, while the error below shows the path as the caller
  // wrote it.
  const fs::path source = paths::expand_user(source_path.string());
  if (!is_file_present(source)) {
    throw ReferenceFileNotFound("Reference audio file not found: " + source_path.string());
  }
  fs::create_directories(destination_root);
  // A fresh random name for each call, so the same source materialized twice gives two separate
  // files.
  const fs::path destination = destination_root / (ids::uuid4_hex() + ".wav");
  // Decided by the suffix alone, in either case: "take.WAV" is copied byte for byte without a look
  // at its header or sample format.
  if (support::ascii_lower(source.extension().string()) == ".wav") {
    files::atomic_copy(source, destination);
    // The guard starts once the copy exists, so a failure while setting mode and times removes the
    // copy instead of leaving a file nobody was told about.
    RemoveUnlessKept copy(destination);
    copy_metadata(source, destination);
    copy.keep();
    return destination;
  }
  // ffmpeg writes a hidden name beside the destination, which takes the finished file.
  const fs::path partial = destination_root / ("." + ids::uuid4_hex() + ".partial.wav");
  // Armed before ffmpeg runs, so a failed conversion leaves no partial file in the destination
  // folder. The partial name has to end in .wav, because ffmpeg picks the output container from
  // the ending.
  RemoveUnlessKept unfinished(partial);
  _convert_file_to_wav(source, partial);
  // Both names lie in one folder, so the rename stays within a file system and the destination
  // appears complete or not at all. If it throws, the guard still removes the partial file.
  fs::rename(partial, destination);
  unfinished.keep();
  return destination;
}

std::string normalize_voice_reference_bytes(std::string data,
                                            const std::optional<std::string>& content_type) {
  const std::optional<std::string> capability = "voice.clone";
  // A 16-bit PCM WAV sample goes back untouched, whatever its length, rate or channel count; the
  // limits below apply to converted samples only.
  if (_pcm16_wav_params(data)) return data;
  if (data.empty()) throw invalid_media_error(capability);
  const std::string normalised = _normalized_content_type(
      content_type ? std::optional<std::string_view>(*content_type) : std::nullopt);
  // Judges the declared type, not the content. Pictures or video in a sample declared otherwise
  // are dropped by -vn below.
  if (normalised.starts_with("video/")) {
    throw media_error("invalid_media", "Provide an audio-only reference sample.", 400, "",
                      std::nullopt);
  }
  // Looked up here rather than left to _convert_file_to_wav, so that a missing ffmpeg gets its own
  // 503 error and is told apart from a bad sample.
  const auto ffmpeg = find_media_tool("ffmpeg");
  if (!ffmpeg) {
    throw media_error("dependency_missing", "FFmpeg is required for compressed voice samples.", 503,
                      "Upload a 16-bit PCM WAV or prepare FFmpeg.", std::nullopt);
  }
  WorkingFolder folder("ondara-voice-import-");
  // The name is fixed because the declared type plays no further part: ffmpeg recognises the
  // format from the content, within kVoiceReferenceFormats.
  const fs::path source = folder.path() / "source.bin";
  const fs::path output = folder.path() / "reference.wav";
  files::write_plain_file(source, data, O_CREAT | O_EXCL);
  std::vector<std::string> command{ffmpeg->string(), "-nostdin", "-y", "-v", "error"};
  for (auto& argument : input_arguments(source, kVoiceReferenceFormats))
    command.push_back(std::move(argument));
  // Keeps the first 21 seconds as mono at 24000 Hz with 16-bit samples, so the sample data is at
  // most 21 * 24000 * 2 = 1008000 bytes however long the upload is.
  for (const char* argument :
       {"-vn", "-t", "21", "-ac", "1", "-ar", "24000", "-acodec", "pcm_s16le"}) {
    command.emplace_back(argument);
  }
  command.push_back(output.string());
  MediaToolOptions options;
  // No cancellation checker is set here, so this limit is what ends a run that hangs.
  options.timeout_seconds = 30.0;
  const MediaToolResult result = run_media_tool(command, options);
  if (result.returncode != 0 || !is_file_present(output)) {
    log::get()->warn("media_intake.voice_reference_failed status={}", result.returncode);
    throw invalid_media_error(capability);
  }
  std::string converted = read_tool_output(output, capability);
  // Stricter than is_valid_wav_bytes: the header must parse and also declare 16-bit samples.
  if (!_pcm16_wav_params(converted)) throw invalid_media_error(capability);
  return converted;
}

// ---- output ----

std::vector<std::string> supported_audio_output_formats() {
  std::vector<std::string> names;
  for (const auto& format : output_formats()) names.emplace_back(format.name);
  return names;
}

std::string audio_output_media_type(std::string_view output_format) {
  // An unknown format gives the generic type instead of an error. " .Opus" and "ogg" both give
  // audio/ogg.
  const OutputFormat* format = find_format(normalise_format(output_format));
  return format ? std::string(format->media_type) : "application/octet-stream";
}

namespace {

void _transcode_wav_file(const fs::path& source_path, const fs::path& output_path,
                         const OutputFormat& format,
                         const std::optional<std::string>& fallback_capability) {
  if (const auto ffmpeg = find_media_tool("ffmpeg")) {
    // The two paths come from a WorkingFolder and are absolute, so neither can be taken for an
    // option. The encoder arguments stand after -i and before the output name, which makes them
    // apply to the output.
    std::vector<std::string> command{ffmpeg->string(),     "-nostdin", "-y", "-v", "error", "-i",
                                     source_path.string(), "-vn"};
    for (const auto argument : format.ffmpeg_arguments) command.emplace_back(argument);
    command.push_back(output_path.string());
    // Runs with the default options and no checker, so an encoding cannot be cancelled once it has
    // begun.
    const MediaToolResult result = run_media_tool(command);
    if (result.returncode == 0 && is_file_present(output_path)) return;
    log::get()->warn("media_intake.transcode_failed format={} status={}", format.name,
                     result.returncode);
  }
  // No afconvert road for MP3 and FLAC: the platform's tool does not exist on this system.
  throw conversion_error(format.name, fallback_capability);
}

}  // namespace

TranscodedAudio transcode_wav_bytes(std::string wav_bytes, std::string_view output_format,
                                    const std::optional<std::string>& fallback_capability) {
  const std::string normalised = normalise_format(output_format);
  const OutputFormat* format = find_format(normalised);
  // The error repeats the format as the caller spelled it, while the file name and the result use
  // the normalised one.
  if (format == nullptr) throw unsupported_format_error(output_format, fallback_capability);
  // Only wav has no encoder arguments. Its bytes are handed on without being parsed, so this
  // format works without ffmpeg.
  if (format->ffmpeg_arguments.empty()) {
    return {std::move(wav_bytes), std::string(format->media_type), normalised};
  }
  WorkingFolder folder("ondara-output-");
  const fs::path source = folder.path() / "source.wav";
  // The extension matters: ogg and opus have the same encoder arguments, and ffmpeg picks the
  // container from "output.ogg" or "output.opus".
  const fs::path output = folder.path() / ("output." + normalised);
  files::write_plain_file(source, wav_bytes, O_CREAT | O_EXCL);
  _transcode_wav_file(source, output, *format, fallback_capability);
  std::string encoded;
  try {
    encoded = files::read_file(output);
  } catch (const std::system_error& error) {
    log::get()->warn("media_intake.output_unreadable format={} error={}", normalised, error.what());
    // Reported as a conversion failure, with the read error kept as its cause, so callers meet one
    // error code for every way the encoding can fail.
    throw conversion_error(normalised, fallback_capability, std::current_exception());
  }
  // An empty file counts as a failure even though the tool exited with status 0.
  if (encoded.empty()) throw conversion_error(normalised, fallback_capability);
  return {std::move(encoded), std::string(format->media_type), normalised};
}

}  // namespace ondara::sidecar::media_intake
