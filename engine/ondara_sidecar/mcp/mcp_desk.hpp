#pragma once
// The MCP server: JSON-RPC 2.0 over a byte stream, one message per line.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/mcp/mcp_engine_link.hpp"

namespace ondara::sidecar::mcp {

inline constexpr const char* PROTOCOL_VERSION = "2025-06-18";
inline constexpr std::size_t MAX_MESSAGE_CHARS = 1048576;
// Deeper nesting is a parse error.
inline constexpr std::size_t MAX_NESTING_DEPTH = 256;

// Reads UTF-8 lines from a descriptor: an invalid sequence becomes one U+FFFD, and one piece holds
// at most `limit` code points (the line feed included).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  struct Piece {
    std::string text;        // re-encoded UTF-8
    std::size_t chars = 0;   // code points
    bool ends_line = false;  // the last code point is a line feed
  };
  // An empty piece (no characters) means end of input.
  Piece read(std::size_t limit);

 private:
  int next_byte();
  int peek_byte();
  int fd_;
  unsigned char buffer_[65536];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// One parsed message; `raw_id` holds the token of a top-level integer id too long for 64 bits.
struct ParsedMessage {
  nlohmann::ordered_json value;
  std::optional<std::string> raw_id;
};

// Parses one line; throws nlohmann::json::parse_error (or out_of_range) on invalid JSON, the
// constants NaN/Infinity and nesting past MAX_NESTING_DEPTH.
ParsedMessage parse_message(const std::string& line);

nlohmann::ordered_json rpc_error(const nlohmann::ordered_json& request_id, int code,
                                 const std::string& message);
nlohmann::ordered_json tool_result(const nlohmann::ordered_json& payload, bool is_error = false,
                                   bool structured = true);

class MCPDesk {
 public:
  MCPDesk() = default;
  explicit MCPDesk(SidecarClient client) : client_(std::move(client)) {}
  // The answer, or nothing for a notification.
  std::optional<nlohmann::ordered_json> handle(const nlohmann::ordered_json& message,
                                               bool big_integer_id = false);
  const std::optional<std::string>& version() const { return version_; }
  bool initialized() const { return initialized_; }

 private:
  nlohmann::ordered_json call_tool(const std::string& name,
                                   const nlohmann::ordered_json& arguments);
  SidecarClient client_;
  std::optional<std::string> version_;
  bool initialized_ = false;
};

// Handles one line and returns the answer's text without the line feed, or nothing.
std::optional<std::string> answer_line(MCPDesk& server, const std::string& line);

// Reads lines from `input_fd` and writes answers to `output_fd` until the input ends.
// Throws std::system_error with EPIPE when the output is gone.
void serve(int input_fd, int output_fd, MCPDesk* server = nullptr);

}  // namespace ondara::sidecar::mcp
