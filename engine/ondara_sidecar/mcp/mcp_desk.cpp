/*
 * Serves the MCP protocol as JSON-RPC messages, one per line, between two file descriptors. The
 * serve loop takes a bounded line from LineReader, answer_line parses it and passes it to
 * MCPDesk::handle, and the answer, if there is one, is written back as one line. The desk keeps
 * the handshake state: initialize sets version_, the initialized notification then sets
 * initialized_, and only after that are tools listed or called. Much of the parsing code exists
 * for numbers that a 64-bit integer or a double cannot hold, so that a huge integer id returns to
 * the client digit for digit.
 */
#include "ondara_sidecar/mcp/mcp_desk.hpp"

#include <cxxabi.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <typeinfo>

#include "ondara_sidecar/mcp/mcp_verbs.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::mcp {
namespace {

using Json = nlohmann::ordered_json;

// The protocol versions a client may ask for; any other gets PROTOCOL_VERSION.
constexpr std::array<std::string_view, 3> SUPPORTED_VERSIONS = {"2024-11-05", "2025-03-26",
                                                                PROTOCOL_VERSION};

// Sent to the client in the initialize answer, before it can call a tool.
constexpr const char* INSTRUCTIONS =
    "Check get_service_status before audio work. If unreachable, ask the user to open Ondara and "
    "wait for the engine; do not launch it or retry in a loop. Discover recommended_defaults and "
    "ready models. Submit long work once, then poll get_audio_job; cancel_audio_job controls the "
    "job. Native MCP progress and cancellation notifications are not mapped to jobs in v1. For "
    "long waits, subscribe to GET /v1/jobs/events (HTTP SSE) instead of tight polling; "
    "get_audio_job remains the source of truth for results. For work across sessions, "
    "create/list/get dialogue projects and edit stable cue ids; use revision checks and select "
    "retained takes before exporting.";

// Non-ASCII text stays as UTF-8, and NaN and infinities are refused because JSON has no literals
// for them.
json_text::Options answer_options() {
  json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return options;
}

std::string to_text(const Json& value) { return json_text::dumps(value, answer_options()); }

// Expects a valid code point, which LineReader::read ensures. For example U+20AC takes the third
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A single-quoted literal with quote, backslash and control characters escaped.
std::string quoted_literal(const std::string& text) {
  std::string out = "'";
  // Read as unsigned char because a signed char would make UTF-8 bytes from 0x80 up negative, and
  // the test for c < 0x20 would then escape them.
  for (unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // Room for the four characters of an escape such as \x1f and the terminator.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

void _log(const std::string& text) {
  std::string line = "ondara-mcp: " + text + "\n";
  // Written as one block with its newline and flushed at once, on stderr and so apart from the
  // answers that serve sends to output_fd.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The readable name of a failure's type.
std::string kind_name(const std::type_info& type) {
  int status = 0;
  // The returned buffer comes from malloc and belongs to the caller, so it is copied into name
  // before being freed. On failure it is null, the raw type name is used, and free(nullptr) does
  // nothing.
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return name;
}

// Also thrown by parse_message when a parse stops without an exception of its own; answer_line
// turns it into a parse error.
class DepthExceeded : public std::runtime_error {
 public:
  DepthExceeded() : std::runtime_error("nesting too deep") {}
};

// The number literals of a line that lie beyond the range of a double (1e400, an integer of
// 400 digits), by their place among the line's numbers; each is valid JSON, read as an infinity.
using WideNumbers = std::map<std::size_t, std::string>;

// The DOM builder with a nesting cap and the raw token of a long top-level integer id.
class MessageSax {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  // The true lets the DOM builder throw on a syntax error instead of returning false. The wide map
  // is held by reference and must outlive the parse.
  MessageSax(Json& root, const WideNumbers& wide) : dom_(root, true), wide_(wide) {}

  bool null() { return value(), dom_.null(); }
  bool boolean(bool v) { return value(), dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) {
    // Each number callback advances the counter exactly once, in text order, so that it stays in
    // step with the count in tame_wide_numbers. A hit means the 0 just read stands in for a wide
    // number.
    if (const auto w = wide_.find(numbers_++); w != wide_.end()) return wide(w->second);
    return value(), dom_.number_integer(v);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (const auto w = wide_.find(numbers_++); w != wide_.end()) return wide(w->second);
    return value(), dom_.number_unsigned(v);
  }
  bool number_float(Json::number_float_t v, const std::string& token) {
    if (const auto w = wide_.find(numbers_++); w != wide_.end()) return wide(w->second);
    return float_value(v, token);
  }
  bool string(std::string& v) { return value(), dom_.string(v); }
  bool binary(Json::binary_t& v) { return value(), dom_.binary(v); }
  bool start_object(std::size_t n) { return open(), dom_.start_object(n); }
  bool key(std::string& k) {
    // True only for an "id" key directly in the outermost object, where depth_ is 1, and only
    // until the next value begins. Nested ids are ignored.
    id_pending_ = depth_ == 1 && k == "id";
    // With a duplicate id key the later one wins in the DOM, so the digits kept from the earlier
    // one must go.
    if (id_pending_) raw_id.reset();
    return dom_.key(k);
  }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return open(), dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  bool parse_error(std::size_t pos, const std::string& token,
                   const nlohmann::detail::exception& e) {
    // The reader refuses a number beyond a double's range (406) although it is valid JSON.
    if (e.id == 406) return out_of_range = true, false;
    return dom_.parse_error(pos, token, e);
  }

  std::optional<std::string> raw_id;
  bool out_of_range = false;

 private:
  bool float_value(Json::number_float_t v, const std::string& token) {
    // The reader reports an integer beyond 64 bits as a float. A token without '.', 'e' or 'E' is
    // such an integer: 18446744073709551616 is kept as text, 1.5 is not. This must come before
    // value(), which clears id_pending_.
    if (id_pending_ && token.find_first_of(".eE") == std::string::npos) raw_id = token;
    value();
    return dom_.number_float(v, token);
  }
  bool wide(const std::string& token) {
    const double infinity = std::numeric_limits<double>::infinity();
    return float_value(token.starts_with('-') ? -infinity : infinity, token);
  }
  void value() { id_pending_ = false; }
  void open() {
    value();
    // The count rises before the test, so MAX_NESTING_DEPTH levels pass and the next one throws,
    // before the DOM grows further.
    if (++depth_ > MAX_NESTING_DEPTH) throw DepthExceeded();
  }
  Dom dom_;
  const WideNumbers& wide_;
  std::size_t numbers_ = 0;
  std::size_t depth_ = 0;
  bool id_pending_ = false;
};

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number(std::string_view t) {
  std::size_t i = 0;
  // Skips a run of digits and tells whether there was at least one.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero must stand alone: for "01" the scan stops at index 1 of 2 and the final
  // comparison fails.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  // The comma steps over the dot and then demands a digit, so "1." is refused.
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The line with every number beyond a double's range replaced by 0, and those numbers.
std::pair<std::string, WideNumbers> tame_wide_numbers(const std::string& line) {
  // Created once and kept. A fixed C locale makes strtod_l read '.' as the decimal point whatever
  // locale the process has set.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string text;
  WideNumbers wide;
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      // Strings are copied whole, so digits inside them are neither counted nor changed. A
      // backslash skips two characters, which keeps an escaped quote from ending the string.
      const std::size_t from = i++;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      // Steps over the closing quote; the minimum holds the index inside the line when the string
      // is unterminated or ends in a backslash.
      i = std::min(line.size(), i + 1);
      text.append(line, from, i - from);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t from = i;
      while (i < line.size() &&
             std::string_view("0123456789+-.eE").find(line[i]) != std::string_view::npos) {
        ++i;
      }
      const std::string token = line.substr(from, i - from);
      // A malformed token such as "1e400-" is copied unchanged, so the second parse still reports
      // it as a syntax error.
      if (json_number(token) && std::isinf(strtod_l(token.c_str(), nullptr, c_locale))) {
        // Keyed by the position among all numbers of the line: [1,1e400,2] becomes [1,0,2] with
        // the entry 1 -> "1e400".
        wide.emplace(numbers, token);
        text += '0';
      } else {
        text += token;
      }
      // Counts ordinary numbers too, because MessageSax does the same.
      ++numbers;
    } else {
      text += c;
      ++i;
    }
  }
  return {std::move(text), std::move(wide)};
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may accept only part of the text, so the loop continues from what is done. An
    // interrupted call is repeated; any other error throws and ends serve.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int LineReader::peek_byte() {
  if (begin_ == end_) {
    // End of input is remembered, so later calls return -1 without reading the descriptor again.
    if (eof_) return -1;
    for (;;) {
      ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
      if (n == 0) {
        eof_ = true;
        return -1;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      break;
    }
  }
  return buffer_[begin_];
}

int LineReader::next_byte() {
  int b = peek_byte();
  // Only a real byte is consumed; at end of input the indices stay as they are.
  if (b >= 0) ++begin_;
  return b;
}

// Decodes up to `limit` characters, stopping after a newline, which is kept in the text and
// counted. Zero characters therefore means end of input, since a blank line still yields one.
LineReader::Piece LineReader::read(std::size_t limit) {
  Piece piece;
  while (piece.chars < limit) {
    int b0 = next_byte();
    if (b0 < 0) break;
    // Stays the replacement character for bytes that cannot start a sequence: 0x80 to 0xC1 and
    // 0xF5 to 0xFF.
    char32_t cp = 0xFFFD;
    int more = 0;
    int low = 0x80, high = 0xBF;
    if (b0 < 0x80) {
      cp = static_cast<char32_t>(b0);
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      more = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      more = 2, cp = b0 & 0x0F;
      // The narrowed range of the second byte excludes overlong forms after E0 and F0, surrogates
      // after ED, and values above U+10FFFF after F4.
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      more = 3, cp = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    for (int i = 0; i < more; ++i) {
      // Only peeked at, so a byte that breaks a sequence is read again as the start of the next
      // character: E2 82 41 gives U+FFFD and then 'A'. The -1 at end of input is below `low` and
      // breaks the sequence too.
      int b = peek_byte();
      if (b < low || b > high) {  // a broken sequence becomes one replacement character
        cp = 0xFFFD;
        break;
      }
      ++begin_;
      // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
      low = 0x80, high = 0xBF;
    }
    append_utf8(piece.text, cp);
    ++piece.chars;
    if (cp == U'\n') {
      piece.ends_line = true;
      break;
    }
  }
  return piece;
}

// Most lines need one pass. A second pass follows only if the first met a number outside a
// double's range; syntax errors leave as nlohmann exceptions.
ParsedMessage parse_message(const std::string& line) {
  ParsedMessage message;
  const WideNumbers none;
  MessageSax sax(message.value, none);
  if (Json::sax_parse(line, &sax)) {
    message.raw_id = sax.raw_id;
    return message;
  }
  if (!sax.out_of_range) throw DepthExceeded();
  // Again with each number beyond a double's range read as an infinity.
  const auto [text, wide] = tame_wide_numbers(line);
  // Drops the partial tree left by the pass that stopped early.
  message.value = Json();
  MessageSax again(message.value, wide);
  if (!Json::sax_parse(text, &again)) throw DepthExceeded();
  message.raw_id = again.raw_id;
  return message;
}

// The order jsonrpc, id, error matters: answer_line replaces the start of the text and relies on
// the id coming second.
Json rpc_error(const Json& request_id, int code, const std::string& message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json answer = Json::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = request_id;
  answer["error"] = std::move(error);
  return answer;
}

// The payload travels as JSON text and, if `structured`, a second time as an object. A failed tool
// is thus still a JSON-RPC result, marked by isError.
Json tool_result(const Json& payload, bool is_error, bool structured) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = to_text(payload);
  Json result = Json::object();
  result["content"] = Json::array({std::move(item)});
  result["isError"] = is_error;
  if (structured) result["structuredContent"] = payload;
  return result;
}

std::optional<Json> MCPDesk::handle(const Json& message, bool big_integer_id) {
  // The const operator[] requires an existing key, so contains is asked first.
  if (!message.is_object() || !message.contains("jsonrpc") || message["jsonrpc"] != "2.0")
    return rpc_error(nullptr, -32600, "Invalid JSON-RPC request");
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string())
    return rpc_error(message.contains("id") ? message["id"] : Json(nullptr), -32600,
                     "Request method must be a string");
  const std::string method = method_it->get<std::string>();
  // A message without an id is a notification and gets no answer, even when its method is unknown.
  // The initialized notification counts only after initialize has set version_.
  if (!message.contains("id")) {
    if (method == "notifications/initialized" && version_) initialized_ = true;
    return std::nullopt;
  }
  const Json& id = message["id"];
  // A float passes only when the caller kept its raw digits, meaning it was a long integer. An id
  // of 1.5 or an explicit null is refused.
  if (!(id.is_string() || id.is_number_integer() || (big_integer_id && id.is_number_float())))
    return rpc_error(nullptr, -32600, "Request id must be a string or integer");
  // Absent params become an empty object, but an explicit null stays null and is refused by the
  // next test.
  Json params = message.contains("params") ? message["params"] : Json::object();
  if (!params.is_object()) return rpc_error(id, -32602, "params must be an object");

  Json result;
  if (method == "ping") {
    result = Json::object();
  } else if (method == "initialize") {
    if (version_) return rpc_error(id, -32600, "Already initialized");
    auto requested = params.find("protocolVersion");
    auto capabilities = params.find("capabilities");
    auto client_info = params.find("clientInfo");
    if (requested == params.end() || !requested->is_string() || capabilities == params.end() ||
        !capabilities->is_object() || client_info == params.end() || !client_info->is_object())
      return rpc_error(id, -32602, "Missing initialize parameters");
    const std::string asked = requested->get<std::string>();
    // A known version is echoed and any other is answered with PROTOCOL_VERSION. Being set also
    // blocks a second initialize and decides in call_tool whether structured content is sent.
    version_ = std::find(SUPPORTED_VERSIONS.begin(), SUPPORTED_VERSIONS.end(), asked) !=
                       SUPPORTED_VERSIONS.end()
                   ? asked
                   : std::string(PROTOCOL_VERSION);
    // The name as Python's repr writes it: None when missing or null, a text quoted.
    std::string client = "None";
    if (auto name = client_info->find("name"); name != client_info->end())
      client =
          name->is_string() ? quoted_literal(name->get<std::string>()) : json_text::py_str(*name);
    _log("initialized protocol=" + *version_ + " client=" + client);
    Json server_info = Json::object();
    server_info["name"] = "ondara-mcp";
    server_info["version"] = ONDARA_ENGINE_VERSION;
    Json caps = Json::object();
    caps["tools"] = Json::object();
    result = Json::object();
    result["protocolVersion"] = *version_;
    result["capabilities"] = std::move(caps);
    result["serverInfo"] = std::move(server_info);
    result["instructions"] = INSTRUCTIONS;
  } else if (!initialized_) {
    return rpc_error(id, -32000, "Initialize and send notifications/initialized first");
  } else if (method == "tools/list") {
    // A null cursor counts as none.
    if (params.contains("cursor") && !params["cursor"].is_null())
      return rpc_error(id, -32602, "This tool list is not paginated");
    result = Json::object();
    result["tools"] = TOOLS();
  } else if (method == "tools/call") {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string() ||
        !TOOLS_BY_NAME().contains(name->get<std::string>()))
      return rpc_error(id, -32602, "Unknown tool");
    Json checked;
    try {
      // Bad arguments are answered as a protocol error and never reach the tool, while failures
      // during the call come back from call_tool as a result with isError.
      checked =
          validate_arguments(name->get<std::string>(),
                             params.contains("arguments") ? params["arguments"] : Json::object());
    } catch (const ArgumentError& e) {
      return rpc_error(id, -32602, e.what());
    }
    result = call_tool(name->get<std::string>(), checked);
  } else {
    return rpc_error(id, -32601, "Method not found");
  }
  Json answer = Json::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id;
  answer["result"] = std::move(result);
  return answer;
}

Json MCPDesk::call_tool(const std::string& name, const Json& arguments) {
  const bool structured = version_ && *version_ == PROTOCOL_VERSION;
  try {
    Json payload = client_.call(name, arguments);
    // These tools must return a non-empty string id; it is repeated as job_id, and a payload
    // without one ends as an error result.
    if (ASYNC_TOOLS().count(name)) {
      auto id = payload.is_object() ? payload.find("id") : payload.end();
      if (!payload.is_object() || id == payload.end() || !id->is_string() ||
          id->get<std::string>().empty())
        throw failure("invalid_sidecar_response", "Job submission did not return a job id.",
                      "Check the vezuv evezir version and logs.");
      // Adding a key to an ordered_json can move its elements and invalidate the iterator, so the
      // id is copied out first.
      Json job_id = *id;
      payload["job_id"] = std::move(job_id);
    }
    Json result = tool_result(payload, false, structured);
    _log("tool " + name + " ok");
    return result;
  } catch (const ToolExecutionError& e) {
    std::string code = "unknown";
    const Json& payload = e.payload();
    if (payload.is_object() && payload.contains("error") && payload["error"].is_object() &&
        payload["error"].contains("code")) {
      const Json& c = payload["error"]["code"];
      // A code that is not a string is logged in its JSON form, for example 404 as "404".
      code = c.is_string() ? c.get<std::string>() : c.dump();
    }
    _log("tool " + name + " failed code=" + code);
    return tool_result(payload, true, structured);
  } catch (const std::exception& e) {
    // The log receives only the type of the failure and the client only the general message below,
    // so the exception's text appears in neither.
    _log("tool " + name + " failed unexpectedly: " + kind_name(typeid(e)));
  } catch (...) {
    _log("tool " + name + " failed unexpectedly: unknown");
  }
  return tool_result(failure("mcp_internal_error", "MCP could not complete the HTTP request.",
                             "Check get_service_status and the vezuv evezir logs.")
                         .payload(),
                     true, structured);
}

std::optional<std::string> answer_line(MCPDesk& server, const std::string& line) {
  std::optional<Json> answer;
  std::optional<std::string> raw_id;
  try {
    ParsedMessage message = parse_message(line);
    raw_id = message.raw_id;
    answer = server.handle(message.value, raw_id.has_value());
    if (!answer) return std::nullopt;
    // The id is a rounded double, or an infinity for 400 digits, so it is set to null before the
    // text is made and the original digits are then put in its place. An answer whose id is
    // already null, such as a refused request, skips this.
    if (raw_id && (*answer)["id"].is_number_float()) {
      (*answer)["id"] = nullptr;
      std::string text = to_text(*answer);
      // Must match the start of what to_text writes, including key order and the spaces after ':'
      // and ','.
      const std::string placeholder = "{\"jsonrpc\": \"2.0\", \"id\": null";
      text.replace(0, placeholder.size(), "{\"jsonrpc\": \"2.0\", \"id\": " + *raw_id);
      return text;
    }
    return to_text(*answer);
  } catch (const nlohmann::json::exception&) {
  } catch (const DepthExceeded&) {
  } catch (const json_text::NonFiniteNumber&) {
  }
  // Reached by syntax errors, nesting beyond the cap and answers holding a non-finite number. The
  // id is null because the request's own id may never have been read.
  return to_text(rpc_error(nullptr, -32700, "Parse error"));
}

void serve(int input_fd, int output_fd, MCPDesk* server) {
  MCPDesk own;
  MCPDesk& desk = server ? *server : own;
  LineReader reader(input_fd);
  for (;;) {
    // One character beyond the limit is enough to recognise an oversized line without holding all
    // of it. The newline counts towards the limit.
    LineReader::Piece piece = reader.read(MAX_MESSAGE_CHARS + 1);
    if (piece.chars == 0) return;
    std::optional<std::string> answer;
    if (piece.chars > MAX_MESSAGE_CHARS) {
      // Discards the rest of the oversized line in bounded pieces, so that its tail is not taken
      // for a new message. Input ending here still gets the error answer, and the next read ends
      // the loop.
      while (!piece.ends_line) {
        piece = reader.read(MAX_MESSAGE_CHARS + 1);
        if (piece.chars == 0) break;
      }
      answer = to_text(rpc_error(nullptr, -32600, "MCP message exceeds 1MiB character limit"));
    } else {
      answer = answer_line(desk, piece.text);
    }
    // A notification leaves no answer, and then nothing is written, not even an empty line.
    if (answer) write_all(output_fd, *answer + "\n");
  }
}

}  // namespace ondara::sidecar::mcp
