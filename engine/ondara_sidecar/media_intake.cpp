/*
 * Turns WAV audio into the requested output format and chooses a file extension for media handed
 * in. Two constant tables describe the accepted input types and the output formats. A conversion
 * normalises the format name, looks it up, and either returns the WAV bytes as they are or passes
 * them through ffmpeg by way of files in a private temporary folder. An unknown format or a failed
 * ffmpeg run reaches the caller as an OndaraError, while a folder that cannot be created surfaces
 * as std::system_error.
 */
#include "ondara_sidecar/media_intake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/files.hpp"
#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/paths.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/unicode_text.hpp"

namespace ondara::sidecar::media_intake {
namespace {

namespace fs = std::filesystem;

struct InputType {
  std::string_view media_type;
  std::string_view extension;
};

// Media types must be written in lower case, because the lookup compares them with a lowered
// string. Several spellings may share one extension.
constexpr std::array<InputType, 20> kInputTypes{{
    {"audio/wav", "wav"},        {"audio/wave", "wav"},      {"audio/x-wav", "wav"},
    {"audio/mpeg", "mp3"},       {"audio/mp3", "mp3"},       {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"},      {"audio/aac", "aac"},       {"audio/flac", "flac"},
    {"audio/x-flac", "flac"},    {"audio/aiff", "aiff"},     {"audio/x-aiff", "aiff"},
    {"audio/ogg", "ogg"},        {"application/ogg", "ogg"}, {"audio/opus", "opus"},
    {"audio/webm", "webm"},      {"video/mp4", "mp4"},       {"video/quicktime", "mov"},
    {"video/x-matroska", "mkv"}, {"video/webm", "webm"},
}};

// The suffix of the last path component without its dot ("" for "name", ".hidden" and "name.").
std::string_view filename_suffix(std::string_view filename) {
  // The folder part is cut off first, so the dot in "a.b/name" is not taken for the start of a
  // suffix.
  const std::size_t slash = filename.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// The name serves both as the lookup key and as the extension of the file ffmpeg writes. That
// extension is all that sets "ogg" and "opus" apart, as their arguments are the same.
struct OutputFormat {
  std::string_view name;
  std::string_view media_type;
  std::vector<std::string_view> ffmpeg_arguments;  // empty: passed through
};

// Built on first use and kept until the process ends, so the pointers find_format hands out stay
// valid.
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

constexpr std::chrono::seconds kToolTimeout{600};
constexpr int kTimedOutStatus = 124;

// Strips blanks at both ends, then leading dots, then lowers the case: " .MP3 " becomes "mp3".
// Characters pass through unsigned char because the C character functions are undefined for
// negative values.
std::string normalise_format(std::string_view format) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!format.empty() && blank(format.front())) format.remove_prefix(1);
  while (!format.empty() && blank(format.back())) format.remove_suffix(1);
  while (!format.empty() && format.front() == '.') format.remove_prefix(1);
  std::string normalised(format);
  std::transform(normalised.begin(), normalised.end(), normalised.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return normalised;
}

// Expects a name that went through normalise_format; an unknown one gives a null pointer, which
// callers have to test.
const OutputFormat* find_format(const std::string& normalised) {
  for (const auto& format : output_formats()) {
    if (format.name == normalised) return &format;
  }
  return nullptr;
}

// Common builder for the errors below; all of them are marked as not retryable.
OndaraError media_error(std::string code, std::string message, std::string type, int status_code,
                        std::string suggestion,
                        const std::optional<std::string>& fallback_capability) {
  OndaraErrorArgs args;
  args.code = std::move(code);
  args.message = std::move(message);
  args.type = std::move(type);
  args.status_code = status_code;
  args.retryable = false;
  args.suggestion = std::move(suggestion);
  args.fallback_capability = fallback_capability;
  return OndaraError(std::move(args));
}

// Quotes the format as the caller wrote it, not in its normalised form.
OndaraError unsupported_format_error(std::string_view requested,
                                     const std::optional<std::string>& fallback_capability) {
  return media_error("unsupported_response_format",
                     "Response format '" + std::string(requested) + "' is not supported.",
                     "invalid_request_error", 400, "Use wav, mp3, ogg, opus, or flac.",
                     fallback_capability);
}

OndaraError conversion_error(const std::string& format,
                             const std::optional<std::string>& fallback_capability) {
  return media_error("audio_output_conversion_failed",
                     "Ondara could not convert WAV output into '" + format + "'.", "server_error",
                     500, "Install ffmpeg, or use response_format='wav'.", fallback_capability);
}

// A private folder under the system's temporary location, removed with its content.
class WorkingFolder {
 public:
  WorkingFolder() {
    // mkdtemp replaces the trailing X characters in place, so it needs a writable string, and it
    // creates the folder with access for its owner only.
    std::string pattern = (fs::temp_directory_path() / "ondara-output-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~WorkingFolder() {
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do; a folder that cannot be removed is left behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Used both to find a tool and as the PATH that tool is given, so the two agree.
std::string search_path() { return paths::env("PATH").value_or("/usr/local/bin:/usr/bin:/bin"); }

std::optional<fs::path> find_executable(std::string_view name) {
  const std::string path = search_path();
  std::size_t start = 0;
  while (start <= path.size()) {
    // Without a further colon find returns npos, and the minimum turns that into the end of the
    // string. For "/usr/bin:/bin" the entries end at 8 and 13, and start then becomes 14, which
    // stops the loop.
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path folder = path.substr(start, end - start);
    start = end + 1;
    // Shells read an empty entry as the current directory; here it is skipped.
    if (folder.empty()) continue;
    const fs::path candidate = folder / name;
    std::error_code ec;
    // Folders often carry the execute bit too, so the file type is tested as well as the
    // permission.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs the tool with exactly `arguments` and the search path as its only environment; a tool
// still running after the time-out is ended (status 124).
int run_tool(const std::vector<std::string>& arguments) {
  child_process::ChildRequest request;
  request.argv = arguments;
  request.environment = {{"PATH", search_path()}};
  request.capture_output = false;
  request.timeout = kToolTimeout;
  try {
    const child_process::ChildResult result = child_process::run(request);
    return result.timed_out ? kTimedOutStatus : result.exit_status;
  } catch (const std::system_error&) {
    // Stands for a run that failed with a system error; being non-zero, it is handled like any
    // other failure.
    return -1;
  }
}

// Returns only when ffmpeg reported success and the output file exists; every other outcome
// throws.
void transcode_wav_file(const fs::path& source, const fs::path& output, const OutputFormat& format,
                        const std::optional<std::string>& fallback_capability) {
  const auto ffmpeg = find_executable("ffmpeg");
  if (ffmpeg) {
    // ffmpeg applies options to the next file named, so the codec arguments have to come after the
    // input and before the output. -nostdin keeps it from reading the sidecar's standard input,
    // and -vn leaves out video streams.
    std::vector<std::string> arguments{ffmpeg->string(), "-nostdin", "-y", "-v", "error", "-i",
                                       source.string(),  "-vn"};
    for (const auto argument : format.ffmpeg_arguments) arguments.emplace_back(argument);
    arguments.push_back(output.string());
    const int status = run_tool(arguments);
    std::error_code ec;
    if (status == 0 && fs::exists(output, ec)) return;
    log::get()->warn("media_intake.transcode_failed format={} status={}", format.name, status);
  }
  // Also reached when no ffmpeg is found, in which case no warning is logged.
  throw conversion_error(std::string(format.name), fallback_capability);
}

}  // namespace

std::vector<std::string> supported_audio_output_formats() {
  std::vector<std::string> names;
  for (const auto& format : output_formats()) names.emplace_back(format.name);
  return names;
}

std::string audio_output_media_type(std::string_view output_format) {
  const OutputFormat* format = find_format(normalise_format(output_format));
  // An unknown format gives a generic type here, whereas transcode_wav_bytes throws for it.
  return format ? std::string(format->media_type) : "application/octet-stream";
}

TranscodedAudio transcode_wav_bytes(std::string_view wav_bytes, std::string_view output_format,
                                    const std::optional<std::string>& fallback_capability) {
  const std::string normalised = normalise_format(output_format);
  const OutputFormat* format = find_format(normalised);
  if (format == nullptr) throw unsupported_format_error(output_format, fallback_capability);
  // WAV needs neither ffmpeg nor a temporary folder; the bytes are copied without being examined.
  if (format->ffmpeg_arguments.empty()) {
    return {std::string(wav_bytes), std::string(format->media_type), normalised};
  }
  // Has to live until the output has been read; its destructor clears both files on return and on
  // a throw alike.
  WorkingFolder folder;
  const fs::path source = folder.path() / "source.wav";
  // ffmpeg picks the container from this extension.
  const fs::path output = folder.path() / ("output." + normalised);
  // O_EXCL makes the creation fail if the file already exists instead of writing into it.
  files::write_plain_file(source, wav_bytes, O_CREAT | O_EXCL);
  transcode_wav_file(source, output, *format, fallback_capability);
  std::string encoded;
  try {
    encoded = files::read_file(output);
  } catch (const std::system_error& error) {
    log::get()->warn("media_intake.output_unreadable format={} error={}", normalised, error.what());
    throw conversion_error(normalised, fallback_capability);
  }
  // An empty file counts as a failed conversion even though ffmpeg reported success.
  if (encoded.empty()) throw conversion_error(normalised, fallback_capability);
  return {std::move(encoded), std::string(format->media_type), normalised};
}

std::set<std::string> supported_transcription_input_media_types() {
  std::set<std::string> types;
  for (const auto& type : kInputTypes) types.emplace(type.media_type);
  return types;
}

std::string source_extension_for_media_input(const std::optional<std::string>& content_type,
                                             const std::optional<std::string>& filename) {
  // A suffix in the file name wins over the declared type and is not checked against the table:
  // "clip.MP3" declared as audio/wav gives "mp3", and "notes.txt" gives "txt".
  if (filename) {
    const std::string_view suffix = filename_suffix(*filename);
    if (!suffix.empty()) return unicode_text::lower(suffix);
  }
  const std::string_view declared = content_type ? std::string_view(*content_type) : "";
  // Drops parameters after the semicolon before comparing, so "Audio/OGG; codecs=opus" becomes
  // "audio/ogg" and gives "ogg".
  const std::string normalised =
      unicode_text::lower(unicode_text::strip(declared.substr(0, declared.find(';'))));
  for (const auto& type : kInputTypes) {
    if (type.media_type == normalised) return std::string(type.extension);
  }
  // Reached when the name has no suffix and the type is absent or not in the table.
  return "bin";
}

}  // namespace ondara::sidecar::media_intake
