#pragma once
// The MCP server's client of the running engine: discovery, token, one HTTP request per call.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace ondara::sidecar::mcp {

using JsonObject = nlohmann::ordered_json;
using Environment = std::map<std::string, std::string>;

// A tool failure; `payload` has the shape of the engine's error envelope.
class ToolExecutionError : public std::runtime_error {
 public:
  explicit ToolExecutionError(JsonObject payload);
  const JsonObject& payload() const { return payload_; }
  // The underlying failure, for diagnostics only; empty when there is none.
  const std::string& cause() const { return cause_; }
  ToolExecutionError with_cause(std::string cause) && {
    cause_ = std::move(cause);
    return std::move(*this);
  }

 private:
  JsonObject payload_;
  std::string cause_;
};

// The error envelope {"error": {code, message, type, retryable, suggestion}} as a tool failure.
ToolExecutionError failure(const std::string& code, const std::string& message,
                           const std::string& suggestion, bool retryable = false);

// Reads a variable; nothing when absent.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

std::string discover_base_url(const EnvironmentLookup& environment);
std::optional<std::string> read_token(const EnvironmentLookup& environment);
bool needs_token(const std::string& path);
std::string caller_name(const EnvironmentLookup& environment);

// The parts of an accepted base URL: where to connect.
struct EngineOrigin {
  std::string host;  // "localhost" is connected as 127.0.0.1
  int port = 80;
};
// Nothing when the base URL is not a loopback HTTP origin.
std::optional<EngineOrigin> check_base_url(const std::string& base_url);

// key=value pairs joined by "&", percent-encoded UTF-8, space as "+".
std::string form_encode(const JsonObject& query);
// Every byte but the unreserved characters percent-encoded.
std::string quote_segment(const std::string& text);

// The next chunk of a streamed body; nothing at the end.
using ChunkSource = std::function<std::optional<std::string>()>;

struct RequestOptions {
  JsonObject query;  // null or an object
  std::optional<std::string> body;
  ChunkSource chunks;
  std::string content_type;
  std::optional<std::int64_t> content_length;
  bool speech = false;
  bool token_required = false;
  double timeout = 0;  // 0: 15 seconds, 300 with speech
};

// The media type for a file name's extension; "application/octet-stream" when unknown.
std::string media_type_for(const std::string& file_name);
// "ondara-mcp-" and 32 random hexadecimal digits.
std::string make_boundary();
// The last path component with '"', CR, LF and backslash as "_".
std::string upload_file_name(const std::string& file_path);

// Exactly `remaining` bytes of an open file in reads of at most 64 KiB; "input_file_changed" when
// the file ends first.
ChunkSource file_chunks(int fd, std::int64_t remaining);

class SidecarClient {
 public:
  // The live process environment.
  SidecarClient();
  explicit SidecarClient(Environment environment);

  JsonObject request(const std::string& method, const std::string& path,
                     RequestOptions options = {});
  // Carries one tool call out as one engine request and returns the engine's answer.
  JsonObject call(const std::string& name, const JsonObject& arguments);

  // The artifact description from a speech answer's headers (looked up without regard to case).
  static JsonObject speech_metadata(
      const std::function<std::optional<std::string>(const std::string&)>& header);
  static JsonObject query_without_file(const JsonObject& arguments);

 private:
  JsonObject import_voice(const JsonObject& arguments);
  JsonObject upload_media(const std::string& name, const JsonObject& arguments);
  EnvironmentLookup environment_;
};

}  // namespace ondara::sidecar::mcp
