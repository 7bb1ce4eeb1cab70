/*
 * Turns a tool name and its JSON arguments into one HTTP exchange with the engine on the loopback
 * interface, and gives back a JSON object or throws ToolExecutionError. `call` picks the method,
 * path, query and body; work that carries a local file goes through `import_voice` or
 * `upload_media`, which stream it with BodyPieces rather than load it whole. All of them end in
 * `request`, which finds the address and token, sends, and decodes the answer. The environment,
 * settings file and token file are read again for each request, so a changed port or token takes
 * effect without a restart.
 */
#include "ondara_sidecar/mcp/mcp_engine_link.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <utility>

#include "ondara_sidecar/mcp/mcp_verbs.hpp"
#include "ondara_sidecar/mcp/sound_actions.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/json_text.hpp"

extern char** environ;

namespace ondara::sidecar::mcp {
namespace {

using Json = nlohmann::ordered_json;

// Used when neither the environment nor the settings file gives a port from 1024 to 65535.
constexpr int DEFAULT_PORT = 19280;
constexpr const char* RETRY_SUGGESTION =
    "Ask the user to open Ondara and wait for its vezuv evezir, then retry. Do not launch the app "
    "or retry in "
    "a loop.";

// A variable set to an empty text counts as unset, so callers fall through to their next source.
std::optional<std::string> nonempty(const EnvironmentLookup& environment, const std::string& key) {
  auto value = environment(key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// HOME wins over the password database, and "/" is the last resort, so callers always get a folder
// to join paths to.
std::string home_folder(const EnvironmentLookup& environment) {
  if (auto home = nonempty(environment, "HOME")) return *home;
  // As expanduser does: the user's entry in the password database.
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// An XDG base folder as the engine and the application take it: the variable when it holds an
// absolute path, else the home folder joined with `fallback`.
std::string xdg_base(const EnvironmentLookup& environment, const char* variable,
                     const char* fallback) {
  // A relative value is ignored rather than resolved, since it would depend on the current folder.
  if (auto value = nonempty(environment, variable); value && value->front() == '/') return *value;
  return home_folder(environment) + fallback;
}

// Empty text is refused, which keeps an empty string from reaching the number conversions in the
// callers.
bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal port text, or nothing past 65535.
std::optional<long> port_number(const std::string& text) {
  if (!all_digits(text)) return std::nullopt;
  // Strips leading zeros but keeps at least one digit: "00080" becomes "80", and "000", where no
  // other digit is found, becomes "0" through the size() - 1 bound.
  std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
  // The length test comes before std::stol so that a very long text cannot overflow it; "99999"
  // passes here and is refused by the range test below.
  if (digits.size() > 5) return std::nullopt;
  long port = std::stol(digits);
  if (port > 65535) return std::nullopt;
  return port;
}

// The application's port setting, or nothing.
std::optional<Json> settings_port(const EnvironmentLookup& environment) {
  const std::string config = xdg_base(environment, "XDG_CONFIG_HOME", "/.config");
  std::ifstream file(config + "/Ondara/settings.json", std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value for which is_object() is
  // false, so a broken settings file acts like a missing one.
  Json settings = Json::parse(text.str(), nullptr, false);
  if (!settings.is_object() || !settings.contains("settings.defaultSidecarPort"))
    return std::nullopt;
  // The value is returned with whatever JSON type it has; discover_base_url sorts out strings,
  // integers and the rest.
  return settings["settings.defaultSidecarPort"];
}

// Gives the bare text of a value for a query or a path segment: the string "en" yields en without
// quotes, and booleans yield true or false in lower case.
std::string format_value(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return json_text::py_str(value);
}

// Works byte by byte, so one UTF-8 character may give several escapes: U+00E9 becomes %C3%A9. A
// space becomes "+" in a query and %20 in a path segment, where a plus would stand for itself.
std::string percent_encode(const std::string& text, bool plus_for_space) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: std::isalnum is undefined for negative values, and the shift below
  // must give an index from 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && plus_for_space) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string json_body(const Json& payload) {
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return json_text::dumps(payload, options);
}

ToolExecutionError invalid_response() {
  return failure("invalid_sidecar_response", "Ondara returned an invalid response.",
                 "Check the vezuv evezir version and logs.");
}

// Parses an answer body; on failure `reason` holds the parser's message.
Json parse_body(const std::string& body, std::string& reason) {
  // Success is told by an empty `reason`, not by the returned value, because the body "null"
  // parses correctly to the same null that a failure returns.
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    reason = e.what();
    return Json();
  }
}

// Upper bound for one piece of a file, so a large upload holds at most 64 KiB of file data per
// piece.
constexpr std::size_t READ_SIZE = 65536;

// An open file descriptor, closed with its scope.
class OpenFile {
 public:
  // Takes ownership of the descriptor; the caller must not close it as well.
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, and by the second time the number may
  // belong to another open file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The file sits behind a pointer so that its address stays the same when this struct is moved;
// BodyPieces keeps that raw address. A default value, with no file and size 0, stands for a body
// without a file.
struct OpenedMedia {
  std::unique_ptr<OpenFile> file;
  std::int64_t size = 0;
  std::string media_type;
};

// Raised for an operating-system error while opening or reading a local file.
struct LocalFileError {};

std::string expand_user(const std::string& path, const EnvironmentLookup& environment) {
  if (path.empty() || path[0] != '~') return path;
  auto slash = path.find('/');
  // For "~media/a.wav" the slash is at 6, so `user` is "media" and `rest` is "/a.wav". Without a
  // slash the whole remainder is the user name.
  std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  if (user.empty()) return home_folder(environment) + rest;
  struct passwd* entry = ::getpwnam(user.c_str());
  // An unknown user leaves the path as written, and it is then opened literally, tilde included.
  if (!entry) return path;
  return std::string(entry->pw_dir) + rest;
}

OpenedMedia open_media(const std::string& file_path, const EnvironmentLookup& environment) {
  std::string path = expand_user(file_path, environment);
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // below then refuses it. O_CLOEXEC keeps the descriptor out of programs started with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw LocalFileError{};
  OpenedMedia media;
  // Ownership is taken before the checks, so the descriptor is closed when any of them throws.
  media.file = std::make_unique<OpenFile>(fd);
  struct stat status {};
  // Measures the open descriptor instead of the path, so the checks apply to the very file that
  // will be read even if the path is replaced meanwhile.
  if (::fstat(fd, &status) != 0) throw LocalFileError{};
  if (!S_ISREG(status.st_mode) || status.st_size == 0)
    throw failure("invalid_input_file", "Input must be a nonempty regular file.",
                  "Choose a local audio or video file.");
  // Covers the file alone; `request` tests the limit again on the declared length, which includes
  // the multipart text.
  if (status.st_size > MAX_REQUEST_BYTES)
    throw failure("request_body_too_large", "Upload exceeds 256MiB.",
                  "Choose a smaller media file (multipart overhead also counts).");
  media.size = status.st_size;
  auto slash = path.rfind('/');
  // Only the last path component is passed on, so a dot in a folder name is not taken for an
  // extension: "/a.b/clip" is looked up as "clip".
  media.media_type = media_type_for(slash == std::string::npos ? path : path.substr(slash + 1));
  return media;
}

// Pieces of a body in order: text pieces and, where `file` is set, the file's measured bytes.
class BodyPieces {
 public:
  // `file` is borrowed and must outlive this object; null means that there are no file bytes
  // between head and tail.
  BodyPieces(std::string head, const OpenFile* file, std::int64_t size, std::string tail,
             bool voice_sample)
      : head_(std::move(head)),
        file_(file),
        remaining_(size),
        tail_(std::move(tail)),
        voice_sample_(voice_sample) {}

  // Hands out one piece per call: stage 0 is the head, 1 the file and then the tail, 2 the end.
  // Empty head and tail are skipped, and once the end is reached further calls keep returning
  // nothing.
  std::optional<std::string> next() {
    if (stage_ == 0) {
      stage_ = 1;
      if (!head_.empty()) return std::move(head_);
    }
    if (stage_ == 1) {
      if (file_ && remaining_ > 0) {
        // Asks for no more than the bytes still owed, so data appended to the file after it was
        // measured is not sent and the declared length holds.
        std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(remaining_, READ_SIZE)),
                          '\0');
        ssize_t n;
        do {
          n = ::read(file_->fd(), chunk.data(), chunk.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw unreadable(voice_sample_);
        // End of file with bytes still owed means the file shrank after it was measured, and the
        // promised Content-Length can no longer be met.
        if (n == 0)
          throw failure("input_file_changed", "Input file changed during upload.",
                        "Retry with a stable local media file.");
        // A read may return less than was asked for; the piece is cut to what arrived and the next
        // call goes on from there.
        chunk.resize(static_cast<std::size_t>(n));
        remaining_ -= n;
        return chunk;
      }
      stage_ = 2;
      if (!tail_.empty()) return std::move(tail_);
    }
    return std::nullopt;
  }

  // Static because it is also needed when opening the file fails, before a BodyPieces exists.
  static ToolExecutionError unreadable(bool voice_sample) {
    return voice_sample
               ? failure("input_file_unreadable", "Cannot read the provided voice sample.",
                         "Check the local file path and access permissions.")
               : failure("input_file_unreadable", "Cannot read the provided local media file.",
                         "Check the file path and access permissions; paths with spaces work.");
  }

 private:
  std::string head_;
  const OpenFile* file_;
  // File bytes still to be read, counted down from the size measured at opening.
  std::int64_t remaining_;
  std::string tail_;
  bool voice_sample_;
  int stage_ = 0;
};

// Builds the text before and after the file bytes. Both lengths are added to Content-Length by the
// callers, so the two strings must be sent exactly as returned.
std::pair<std::string, std::string> multipart_parts(const std::string& boundary,
                                                    const std::string& file_path,
                                                    const std::string& media_type) {
  std::string head =
      "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
      upload_file_name(file_path) + "\"\r\n" + "Content-Type: " + media_type + "\r\n\r\n";
  // The leading line break belongs to the delimiter, not to the file, and the two closing dashes
  // mark the last part.
  std::string tail = "\r\n--" + boundary + "--\r\n";
  return {head, tail};
}

}  // namespace

std::string media_type_for(const std::string& file_name) {
  static const std::map<std::string, std::string> types = {
      {"aac", "audio/aac"},        {"aif", "audio/x-aiff"},    {"aiff", "audio/x-aiff"},
      {"flac", "audio/flac"},      {"m4a", "audio/mp4"},       {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},        {"m4v", "video/mp4"},       {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"}, {"oga", "audio/ogg"},       {"ogg", "audio/ogg"},
      {"opus", "audio/opus"},      {"wav", "audio/x-wav"},     {"webm", "video/webm"},
      {"caf", "audio/x-caf"},      {"avi", "video/x-msvideo"}, {"json", "application/json"},
      {"txt", "text/plain"}};
  auto dot = file_name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".wav" gets the general type while
  // "clip.WAV" is lowered to "wav" and gives audio/x-wav.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  auto it = types.find(support::ascii_lower(file_name.substr(dot + 1)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

ChunkSource file_chunks(int fd, std::int64_t remaining) {
  // The duplicate lets the caller close its own descriptor. Both share one file offset, so reading
  // starts at the current position and also moves it for the caller.
  auto file = std::make_shared<OpenFile>(::dup(fd));
  auto pieces = std::make_shared<BodyPieces>("", file.get(), remaining, "", false);
  // The lambda holds both objects because `pieces` has only a raw pointer to `file`. Copies of the
  // returned source share the same progress.
  return [file, pieces] { return pieces->next(); };
}

std::string make_boundary() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so the loop continues from
  // what it already has.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    got += static_cast<std::size_t>(n);
  }
  // Sets the version 4 and variant bits of a random UUID: 0xFF becomes 0x4F here and 0xBF in the
  // next line. The result is written as 32 hex digits without dashes.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out = "ondara-mcp-";
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string upload_file_name(const std::string& file_path) {
  auto slash = file_path.rfind('/');
  std::string name = slash == std::string::npos ? file_path : file_path.substr(slash + 1);
  // These characters could end the quoted file name or the header line in multipart_parts, so each
  // becomes an underscore: a"b.wav is sent as a_b.wav.
  for (char& c : name)
    if (c == '"' || c == '\r' || c == '\n' || c == '\\') c = '_';
  return name;
}

// what() is a fixed text; the code, message and suggestion are in the payload, so handlers that
// report only what() lose them.
ToolExecutionError::ToolExecutionError(JsonObject payload)
    : std::runtime_error("MCP tool execution failed"), payload_(std::move(payload)) {}

// Builds the same {"error": {...}} shape that `request` accepts from the engine, so callers handle
// local and remote failures alike.
ToolExecutionError failure(const std::string& code, const std::string& message,
                           const std::string& suggestion, bool retryable) {
  JsonObject error = JsonObject::object();
  error["code"] = code;
  error["message"] = message;
  error["type"] = "api_error";
  error["retryable"] = retryable;
  error["suggestion"] = suggestion;
  JsonObject envelope = JsonObject::object();
  envelope["error"] = std::move(error);
  return ToolExecutionError(std::move(envelope));
}

// The order is ONDARA_BASE_URL, then ONDARA_SIDECAR_PORT, then the settings file, then the
// default. The full URL is not checked here; `request` passes it to check_base_url.
std::string discover_base_url(const EnvironmentLookup& environment) {
  if (auto base = nonempty(environment, "ONDARA_BASE_URL")) {
    std::string url = *base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  std::optional<Json> candidate;
  // Read without `nonempty`, so a variable that is set but empty still hides the settings file and
  // leads to the default port.
  if (auto port = environment("ONDARA_SIDECAR_PORT")) {
    candidate = Json(*port);
  } else {
    candidate = settings_port(environment);
  }
  long port = DEFAULT_PORT;
  if (candidate) {
    std::optional<long> number;
    if (candidate->is_string())
      number = port_number(candidate->get<std::string>());
    else if (candidate->is_number_integer())
      number = candidate->is_number_unsigned()
                   ? (candidate->get<std::uint64_t>() > 65535 ? 0 : candidate->get<long>())
               : candidate->get<long long>() < 0
                   ? 0
                   : std::min<long long>(candidate->get<long long>(), 65536);
    // An unusable port is dropped without an error: "80" is below 1024, so the default is used.
    if (number && *number >= 1024 && *number <= 65535) port = *number;
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

// Returns nothing for a missing, unreadable or malformed token file, and `request` then leaves the
// token header out instead of failing.
std::optional<std::string> read_token(const EnvironmentLookup& environment) {
  std::string folder;
  if (auto state = nonempty(environment, "ONDARA_STATE_DIR")) {
    folder = *state;
    // Expands only "~" and "~/..."; a form such as "~name" is kept as a literal folder name,
    // unlike in expand_user.
    if (folder[0] == '~' && (folder.size() == 1 || folder[1] == '/'))
      folder = home_folder(environment) + folder.substr(1);
  } else {
    folder = xdg_base(environment, "XDG_DATA_HOME", "/.local/share") + "/Ondara/state";
  }
  std::ifstream file(folder + "/.api-token", std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream buffer;
  buffer << file.rdbuf();
  if (file.bad()) return std::nullopt;
  std::string text = buffer.str();
  for (unsigned char c : text)
    if (c > 127) return std::nullopt;
  // Tab to carriage return, the separators 0x1C to 0x1F, and space; trimming them lets the file
  // end in a line feed.
  auto blank = [](unsigned char c) { return (c >= 9 && c <= 13) || (c >= 0x1C && c <= 0x20); };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  text = text.substr(begin, end - begin);
  // Sixty-four is a minimum, not an exact length; longer runs of hex digits are accepted.
  if (text.size() < 64) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return text;
}

// Expects the path before the query is added, since it compares the whole text.
bool needs_token(const std::string& path) { return path != "/health"; }

std::string caller_name(const EnvironmentLookup& environment) {
  return nonempty(environment, "ONDARA_CALLER").value_or("mcp");
}

// Accepts plain HTTP on a loopback host and nothing else, so the token and uploaded media are sent
// to this machine alone. Any other form gives nothing, which `request` reports as
// invalid_base_url.
std::optional<EngineOrigin> check_base_url(const std::string& base_url) {
  auto colon = base_url.find("://");
  if (colon == std::string::npos || support::ascii_lower(base_url.substr(0, colon)) != "http")
    return std::nullopt;
  std::string rest = base_url.substr(colon + 3);
  // A path, or a query or fragment that is not empty, is refused; "?" or "#" alone split to
  // empty parts.
  if (auto authority_end = rest.find_first_of("/?#"); authority_end != std::string::npos) {
    const std::string tail = rest.substr(authority_end);
    if (tail != "?" && tail != "#" && tail != "?#") return std::nullopt;
    rest.resize(authority_end);
  }
  // Refuses user information, so a loopback name in front of an "@" cannot hide another host
  // behind it.
  if (rest.find('@') != std::string::npos) return std::nullopt;
  std::string host, port_text;
  bool has_port = false;
  // Brackets set an IPv6 address apart from the port: "[::1]:8000" gives host "::1" and port text
  // "8000". Without them "::1" splits at its first colon, leaves an empty host and is refused.
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    if (rest.find(']') != std::string::npos) return std::nullopt;
    auto sep = rest.find(':');  // the host ends at the first colon
    host = rest.substr(0, sep);
    if (sep != std::string::npos) {
      has_port = true;
      port_text = rest.substr(sep + 1);
    }
  }
  host = support::ascii_lower(host);
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") return std::nullopt;
  EngineOrigin origin;
  // Using the numeric address avoids a name lookup, which might also return the IPv6 loopback.
  origin.host = host == "localhost" ? "127.0.0.1" : host;
  // A colon with nothing after it keeps the default port of EngineOrigin.
  if (has_port && !port_text.empty()) {
    auto port = port_number(port_text);
    // There is no lower bound of 1024 here, so an explicit URL may name a port that the port
    // setting may not.
    if (!port || *port == 0) return std::nullopt;
    origin.port = static_cast<int>(*port);
  }
  return origin;
}

std::string form_encode(const JsonObject& query) {
  std::string out;
  // A query that was left unset is not an object and gives empty text, so `request` adds no
  // question mark.
  if (!query.is_object()) return out;
  for (const auto& [key, value] : query.items()) {
    if (!out.empty()) out += '&';
    out += percent_encode(key, true) + "=" + percent_encode(format_value(value), true);
  }
  return out;
}

// Slashes are escaped too, so an identifier such as "a/b" stays one segment, "a%2Fb".
std::string quote_segment(const std::string& text) { return percent_encode(text, false); }

SidecarClient::SidecarClient()
    : environment_([](const std::string& key) -> std::optional<std::string> {
        // Runs at each lookup, so later changes to the process environment are seen.
        const char* value = std::getenv(key.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      }) {}

// Works on the given map alone; a key missing there is unset even if the process environment has
// it.
SidecarClient::SidecarClient(Environment environment)
    : environment_([environment = std::move(environment)](
                       const std::string& key) -> std::optional<std::string> {
        auto it = environment.find(key);
        if (it == environment.end()) return std::nullopt;
        return it->second;
      }) {}

// Runs one exchange on a fresh connection. Engine errors, local file errors and transport errors
// come out as ToolExecutionError, except where an error answer's body breaks off. A speech request
// returns metadata taken from the headers instead of the body.
JsonObject SidecarClient::request(const std::string& method, const std::string& path,
                                  RequestOptions options) {
  const std::string base_url = discover_base_url(environment_);
  auto origin = check_base_url(base_url);
  if (!origin)
    throw failure("invalid_base_url", "ONDARA_BASE_URL must be a loopback HTTP origin.",
                  "Use http://127.0.0.1:<Ondara port>.");
  std::string target = path;
  if (std::string query = form_encode(options.query); !query.empty()) target += "?" + query;

  httplib::Request req;
  req.method = method;
  req.path = target;
  // Added in the order Caller, Token, Content-Type, Content-Length; the HTTP library keeps
  // request headers in a map sorted by name and writes them in that order, with no way to set
  // another.
  req.headers.emplace("X-Ondara-Caller", caller_name(environment_));
  // A missing token is not an error here; the request goes out without the header and the engine's
  // answer decides.
  if (needs_token(path) || options.token_required)
    if (auto token = read_token(environment_)) req.headers.emplace("X-Ondara-Token", *token);
  if (!options.content_type.empty()) req.headers.emplace("Content-Type", options.content_type);
  if (options.content_length) {
    // Checked before connecting. A body without a declared length is sent in chunks and skips this
    // limit.
    if (*options.content_length > MAX_REQUEST_BYTES)
      throw failure("request_body_too_large", "Upload exceeds 256MiB including overhead.",
                    "Choose a smaller media file.");
    req.headers.emplace("Content-Length", std::to_string(*options.content_length));
  }

  // A failure raised by the chunk source ends the upload and is rethrown after the exchange.
  std::optional<ToolExecutionError> source_failure;
  if (options.chunks) {
    auto pending = std::make_shared<std::string>();
    // Without a declared length the chunks go out as they come, in chunked transfer encoding.
    const bool chunked = !options.content_length;
    req.is_chunked_content_provider_ = chunked;
    if (chunked) req.headers.emplace("Transfer-Encoding", "chunked");
    req.content_length_ = static_cast<std::size_t>(options.content_length.value_or(0));
    // Captures `options` and `source_failure` by reference, which holds because `send` finishes
    // before this function returns.
    req.content_provider_ = [&options, &source_failure, pending, chunked](std::size_t, std::size_t,
                                                                          httplib::DataSink& sink) {
      try {
        auto chunk = options.chunks();
        // An empty piece would end a chunked body early.
        while (chunked && chunk && chunk->empty()) chunk = options.chunks();
        if (!chunk && chunked) {
          sink.done();
          return true;
        }
        // With a declared length the library stops asking once all bytes are sent, so running out
        // here means the source gave fewer than promised.
        if (!chunk) {
          source_failure =
              failure("invalid_sidecar_response", "Ondara returned an invalid response.",
                      "Check the vezuv evezir version and logs.");
          return false;
        }
        return sink.write(chunk->data(), chunk->size());
      } catch (const ToolExecutionError& e) {
        // Kept aside and rethrown after `send`, so the error does not unwind through the HTTP
        // library.
        source_failure = e;
        return false;
      }
    };
  } else if (options.body) {
    req.body = *options.body;
  }

  // A timeout of zero or less means unset: speech then gets 300 seconds and everything else 15.
  double seconds = options.timeout > 0 ? options.timeout : options.speech ? 300 : 15;
  time_t whole = static_cast<time_t>(seconds);
  // The library takes seconds and microseconds apart, so 1.5 becomes 1 and 500000. The limits
  // apply to connecting, reading and writing separately, not to the whole exchange.
  time_t micros = static_cast<time_t>((seconds - static_cast<double>(whole)) * 1e6);
  httplib::Client client(origin->host, origin->port);
  client.set_keep_alive(false);
  client.set_tcp_nodelay(true);
  // A redirect is not followed, so the headers, token included, are not sent on to another
  // address; a 3xx answer ends as http_error.
  client.set_follow_location(false);
  client.set_url_encode(false);  // the target is encoded already
  client.set_connection_timeout(whole, micros);
  client.set_read_timeout(whole, micros);
  client.set_write_timeout(whole, micros);

  std::optional<JsonObject> metadata;
  std::optional<ToolExecutionError> metadata_failure;
  std::string body;
  // Stays -1 until response headers have been seen, which lets the code after `send` tell a
  // refused connection from a broken answer.
  int status = -1;
  // Runs when the headers are in and before the body is read, so bad speech metadata stops the
  // download; returning false cancels the exchange.
  req.response_handler = [&](const httplib::Response& response) {
    status = response.status;
    if (options.speech && status >= 200 && status <= 299) {
      try {
        metadata =
            speech_metadata([&response](const std::string& name) -> std::optional<std::string> {
              if (!response.has_header(name)) return std::nullopt;
              return response.get_header_value(name);
            });
      } catch (const ToolExecutionError& e) {
        metadata_failure = e;
        return false;
      } catch (const std::exception&) {
        // For example a size too large for std::stoll; `metadata` stays empty and the code after
        // `send` reports an invalid response.
        return false;
      }
    }
    return true;
  };
  req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    // A speech body is drained without being kept, in the pieces the HTTP library hands over:
    // the system's compiled cpp-httplib reads 4,096 bytes at a time and offers no way to read
    // 65,536.
    if (!(options.speech && status >= 200 && status <= 299)) body.append(data, length);
    return true;
  };

  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  bool sent = client.send(req, response, error);
  // These two come first because both also make `send` fail, and the real cause would otherwise be
  // reported as service_unavailable.
  if (source_failure) throw *source_failure;
  if (metadata_failure) throw *metadata_failure;
  if (!sent) {
    if (options.speech && status >= 200 && status <= 299 && !metadata)
      throw invalid_response().with_cause(httplib::to_string(error));
    // An error answer whose body could not be read: not handled here, it passes as it is.
    if (status != -1 && (status < 200 || status > 299)) {
      throw std::runtime_error("The error answer's body could not be read: " +
                               httplib::to_string(error));
    }
    // Also reached when a 2xx answer breaks off while its body is read, not just when no
    // connection could be made.
    throw failure("service_unavailable", "Ondara local service is unreachable at " + base_url + ".",
                  RETRY_SUGGESTION, true)
        .with_cause(httplib::to_string(error));
  }
  status = response.status;
  if (status >= 200 && status <= 299) {
    if (options.speech) {
      // The HTTP library runs the response handler only for answers with a body, so a 204's
      // headers are read here.
      if (!metadata)
        metadata =
            speech_metadata([&response](const std::string& name) -> std::optional<std::string> {
              if (!response.has_header(name)) return std::nullopt;
              return response.get_header_value(name);
            });
      return *metadata;
    }
    std::string parse_failure;
    Json value = parse_body(body, parse_failure);
    if (!parse_failure.empty()) throw invalid_response().with_cause(parse_failure);
    // Callers rely on an object, so valid JSON such as an array or null is refused as well.
    if (!value.is_object()) throw invalid_response().with_cause("the answer is not a JSON object");
    return value;
  }
  std::string parse_failure;
  Json value = parse_body(body, parse_failure);
  // An error object from the engine is passed on unchanged, with its own code and suggestion.
  if (parse_failure.empty() && value.is_object() && value.contains("error") &&
      value["error"].is_object())
    throw ToolExecutionError(value);
  std::string cause = "HTTP " + std::to_string(status);
  if (!parse_failure.empty()) cause += ": " + parse_failure;
  // Other error answers are marked retryable from 500 up: 503 is, 404 is not.
  throw failure("http_error", "Ondara returned HTTP " + std::to_string(status) + ".",
                RETRY_SUGGESTION, status >= 500)
      .with_cause(cause);
}

// Takes a lookup function instead of a response, and leaves out headers that are absent until the
// required ones are checked at the end.
JsonObject SidecarClient::speech_metadata(
    const std::function<std::optional<std::string>(const std::string&)>& header) {
  Json artifact = Json::object();
  const std::pair<const char*, const char*> fields[] = {
      {"id", "ID"},     {"path", "Path"},         {"media_type", "Media-Type"},
      {"size", "Size"}, {"duration", "Duration"}, {"created_at", "Created-At"}};
  for (const auto& [field, suffix] : fields) {
    auto value = header(std::string("X-Ondara-Artifact-") + suffix);
    if (!value) continue;
    std::string name = field;
    if (name == "size") {
      // Rejects signs, spaces and empty text, which std::stoll would partly accept or throw on.
      if (!all_digits(*value)) throw invalid_response();
      artifact[name] = std::stoll(*value);
    } else if (name == "duration") {
      char* end = nullptr;
      double seconds = std::strtod(value->c_str(), &end);
      // The whole text must be a number, so "1.5s" is refused; strtod also reads "inf" and "nan",
      // which the finite test turns away.
      if (value->empty() || *end != '\0' || !std::isfinite(seconds)) throw invalid_response();
      artifact[name] = seconds;
    } else {
      artifact[name] = *value;
    }
  }
  // `size` and `created_at` may be missing; without one of these four the answer is refused.
  for (const char* required : {"id", "path", "media_type", "duration"})
    if (!artifact.contains(required))
      throw failure("artifact_metadata_missing", "Speech response lacks artifact headers.",
                    "Use a Ondara engine that persists speech artifacts.");
  Json result = Json::object();
  result["artifact"] = std::move(artifact);
  return result;
}

// The path has meaning only for this process, which opens the file itself, so it is left out of
// what the engine receives.
JsonObject SidecarClient::query_without_file(const JsonObject& arguments) {
  Json copy = Json::object();
  for (const auto& [key, value] : arguments.items())
    if (key != "file_path") copy[key] = value;
  return copy;
}

JsonObject SidecarClient::call(const std::string& name, const JsonObject& arguments) {
  // The caller's arguments are applied last and replace the defaults: {"view": "slim"} merged with
  // {"view": "full"} sends "full".
  auto merged = [&](Json query) {
    for (const auto& [key, value] : arguments.items()) query[key] = value;
    return query;
  };
  if (name == "list_audio_capabilities") {
    RequestOptions options;
    options.query = Json{{"view", "slim"}};
    return request("GET", "/agent/manifest", options);
  }
  if (name == "list_models") return request("GET", "/v1/models");
  if (name == "list_voices") {
    RequestOptions options;
    options.query = merged(Json{{"view", "slim"}});
    return request("GET", "/voices", options);
  }
  if (name == "search_languages") {
    RequestOptions options;
    options.query = merged(Json{{"scope", "omnivoice"}});
    return request("GET", "/v1/languages", options);
  }
  if (name == "get_service_status") return request("GET", "/health");
  // Must come before the SOUND_ACTIONS lookup, which also holds clone_voice; otherwise the
  // arguments would go out as JSON and the file would not be uploaded.
  if (name == "clone_voice") return import_voice(arguments);
  if (const SoundAction* action = SOUND_ACTIONS().find(name)) {
    Json payload = arguments;
    std::string path = action->endpoint;
    for (const char* identifier : {"candidate_id", "voice_id", "project_id", "cue_id"}) {
      const std::string placeholder = std::string("{") + identifier + "}";
      if (path.find(placeholder) == std::string::npos) continue;
      // A missing identifier becomes an empty segment; it is not reported here.
      std::string value =
          payload.contains(identifier) ? format_value(payload[identifier]) : std::string();
      // An identifier placed in the path is removed, so it is not sent again in the query or body.
      payload.erase(identifier);
      // The loop ends because quoting turns braces into %7B and %7D, so a value cannot bring the
      // placeholder back. A voice_id of "a b/c" is inserted as "a%20b%2Fc".
      for (auto at = path.find(placeholder); at != std::string::npos; at = path.find(placeholder))
        path.replace(at, placeholder.size(), quote_segment(value));
    }
    if (name == "generate_dialogue") {
      // Set after the arguments were copied, so these three values replace any that the caller
      // passed.
      payload["persist_segment_artifacts"] = true;
      payload["persist_artifact"] = true;
      payload["export"] = Json{{"create_merged_audio", true}, {"crossfade_ms", 0}};
    }
    RequestOptions options;
    if (action->method == "GET") {
      options.query = payload;
    } else if (!payload.empty()) {
      options.body = json_body(payload);
      options.content_type = "application/json";
    }
    return request(action->method, path, options);
  }
  if (name == "get_audio_job" || name == "cancel_audio_job") {
    std::string path =
        "/v1/jobs/" + quote_segment(format_value(arguments.value("job_id", Json(""))));
    if (name == "get_audio_job") return request("GET", path);
    return request("POST", path + "/cancel");
  }
  if (name == "text_to_speech") {
    RequestOptions options;
    options.body = json_body(arguments);
    options.content_type = "application/json";
    // Makes `request` read the artifact headers, discard the audio and use the longer timeout.
    options.speech = true;
    return request("POST", "/v1/audio/speech", options);
  }
  if (name == "transcribe_media" || name == "convert_voice") return upload_media(name, arguments);
  throw failure("unknown_tool", "Tool " + name + " has no HTTP mapping.",
                "Use a tool advertised by tools/list.");
}

JsonObject SidecarClient::import_voice(const JsonObject& arguments) {
  const std::string boundary = make_boundary();
  json_text::Options ascii;
  ascii.allow_nan = false;
  std::string metadata = "--" + boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                         json_text::dumps(query_without_file(arguments), ascii) + "\r\n";
  // Used when there is no file. It needs no leading line break because the metadata part already
  // ends with one; with a file it is replaced by `tail`, which brings its own.
  std::string closing = "--" + boundary + "--\r\n";
  OpenedMedia media;
  try {
    if (arguments.contains("file_path")) {
      media = open_media(arguments["file_path"].get<std::string>(), environment_);
      auto [head, tail] =
          multipart_parts(boundary, arguments["file_path"].get<std::string>(), media.media_type);
      metadata += head;
      closing = tail;
    }
  } catch (const LocalFileError&) {
    throw BodyPieces::unreadable(true);
  }
  std::int64_t total = static_cast<std::int64_t>(metadata.size()) + media.size +
                       static_cast<std::int64_t>(closing.size());
  // This limit is tighter than the general upload limit and counts the metadata and delimiters,
  // not just the audio.
  if (total > MAX_VOICE_IMPORT_BYTES)
    throw failure("request_body_too_large", "Voice import exceeds 16MiB including metadata.",
                  "Prepare a smaller 5\u201320 second audio sample.");
  // Borrows the file from `media`, which must stay in scope until `request` returns.
  auto pieces = std::make_shared<BodyPieces>(metadata, media.file.get(), media.size, closing, true);
  RequestOptions options;
  options.chunks = [pieces] { return pieces->next(); };
  options.content_type = "multipart/form-data; boundary=" + boundary;
  options.content_length = total;
  options.timeout = 60;
  return request("POST", SOUND_ACTIONS().at("clone_voice").endpoint, options);
}

JsonObject SidecarClient::upload_media(const std::string& name, const JsonObject& arguments) {
  const bool transcription = name == "transcribe_media";
  const std::string path =
      transcription ? "/v1/jobs/audio/transcriptions" : "/v1/jobs/audio/voice-conversion";
  RequestOptions options;
  // Without a local file the arguments, which may refer to audio in some other way, all go in the
  // query with an empty body.
  if (!arguments.contains("file_path")) {
    options.query = arguments;
    options.body = std::string();
    return request("POST", path, options);
  }
  OpenedMedia media;
  try {
    media = open_media(arguments["file_path"].get<std::string>(), environment_);
  } catch (const LocalFileError&) {
    throw BodyPieces::unreadable(false);
  }
  // The body is taken up by the file, so the remaining arguments travel in the query.
  options.query = query_without_file(arguments);
  std::shared_ptr<BodyPieces> pieces;
  if (transcription) {
    const std::string boundary = make_boundary();
    auto [head, tail] =
        multipart_parts(boundary, arguments["file_path"].get<std::string>(), media.media_type);
    options.content_type = "multipart/form-data; boundary=" + boundary;
    // The sum must match what BodyPieces yields byte for byte: more would leave the engine
    // waiting, and less would cut off the closing delimiter.
    options.content_length = static_cast<std::int64_t>(head.size()) + media.size +
                             static_cast<std::int64_t>(tail.size());
    pieces = std::make_shared<BodyPieces>(head, media.file.get(), media.size, tail, false);
  } else {
    // Voice conversion sends the bare file bytes, so the length is the file size and the file name
    // is not sent.
    options.content_type = media.media_type;
    options.content_length = media.size;
    pieces = std::make_shared<BodyPieces>("", media.file.get(), media.size, "", false);
  }
  options.chunks = [pieces] { return pieces->next(); };
  return request("POST", path, options);
}

}  // namespace ondara::sidecar::mcp
