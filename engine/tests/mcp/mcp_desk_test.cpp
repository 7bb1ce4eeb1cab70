// The MCP server binary over pipes: framing, protocol states and error answers.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ondara_sidecar/support/json_text.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/mcp_child.hpp"
#include "support/recording_server.hpp"

namespace ondara::test {
namespace {

// The port need not belong to an engine. Most tests here pass one held by a PortBlocker, so an
// answer they get cannot have come from an engine.
Environment desk_environment(const TempEngineHome& home, int port) {
  Environment environment = home.environment();
  environment["PATH"] = "/usr/bin:/bin";
  environment["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port);
  return environment;
}

// Both arguments are raw JSON text, so a string needs its own quotes: "\"2025-06-18\"" is a
// version string, while "5" puts in a number and gives an invalid initialize.
std::string init_line(const std::string& id, const std::string& version) {
  return R"({"jsonrpc": "2.0", "id": )" + id +
         R"(, "method": "initialize", "params": {"protocolVersion": )" + version +
         R"(, "capabilities": {}, "clientInfo": {"name": "probe", "version": "1"}}})"
         "\n";
}

// It has no id and so gets no answer, which matters when counting expected lines. Sent before a
// successful initialize it has no effect: in the states case tools/list is still refused after it.
const std::string kInitialized = R"({"jsonrpc": "2.0", "method": "notifications/initialized"})"
                                 "\n";

// Builds the exact bytes of an error answer, spaces after commas and colons included, but without
// the line feed, as lines are compared without it. The message is put in unescaped, so it must not
// contain quotes or backslashes. Pass "null" as id where the request's id was missing, unusable or
// could not be read.
std::string err(const std::string& id, int code, const std::string& message) {
  return R"({"jsonrpc": "2.0", "id": )" + id + R"(, "error": {"code": )" + std::to_string(code) +
         R"(, "message": ")" + message + R"("}})";
}

// The id is raw JSON text and must come back as it was written. The id
// 123456789012345678901234567890 fits no 64-bit integer, so a server that stored ids as machine
// numbers would fail the ids_echoed case.
std::string ok(const std::string& id, const std::string& result) {
  return R"({"jsonrpc": "2.0", "id": )" + id + R"(, "result": )" + result + "}";
}

// The rest argument is spliced in before the closing brace, so it must begin with a comma, as in
// R"(, "params": {})". The line feed is included, so requests can be joined with a plus sign.
std::string req(const std::string& id, const std::string& method, const std::string& rest = "") {
  return R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": ")" + method + "\"" + rest + "}\n";
}

// A line of `chars` code points, the line feed included, that is a valid ping request.
std::string padded_ping(std::size_t chars) {
  // Head and tail are ASCII, so their sizes in bytes are also their lengths in code points: 54 and
  // 3. For 1048576 the loop therefore adds 1048519 characters of two bytes each, which makes a
  // line of 2097095 bytes. That line is accepted and one character more is refused, which proves
  // that the limit counts characters and not bytes.
  const std::string head = R"({"jsonrpc": "2.0", "id": 9, "method": "ping", "pad": ")";
  const std::string tail = "\"}\n";
  std::string line = head;
  for (std::size_t i = head.size() + tail.size(); i < chars; ++i) line += "\xc3\xa9";  // é
  return line + tail;
}

// One row of the table: what is written to standard input and every line that must come back, in
// order. With ready set, the handshake is added by the test and its answer is left out of
// expected.
struct Case {
  const char* name;
  bool ready;  // preceded by a successful initialize and notifications/initialized
  std::string input;
  std::vector<std::string> expected;
};

class McpDeskProtocol : public testing::TestWithParam<Case> {};

TEST_P(McpDeskProtocol, AnswersLineByLine) {
  const Case& c = GetParam();
  // Each case gets a new home and a new process, since the protocol state lives as long as the
  // process does.
  TempEngineHome home;
  PortBlocker closed;
  McpChild child(desk_environment(home, closed.port()));
  // The handshake adds two lines of input but one line of output, because the notification is not
  // answered.
  std::string input = c.ready ? init_line("0", "\"2025-06-18\"") + kInitialized + c.input : c.input;
  auto lines = child.run(input);
  // Exit code 0 is required in every case: bad input is answered and never ends the server with an
  // error.
  EXPECT_EQ(child.wait(), 0);
  if (c.ready) {
    // This must stop the test when there is no output, as front() and erase() below need at least
    // one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(nlohmann::json::parse(lines.front())["result"]["protocolVersion"], "2025-06-18");
    lines.erase(lines.begin());
  }
  // Lines are compared as text, so number spelling, spacing and member order all count, and so
  // does an answer too many.
  EXPECT_EQ(lines, c.expected);
  // Standard error holds log lines only.
  std::string errors = child.error_text();
  // Walks the log line by line and compares the first 12 characters, the length of the prefix. An
  // empty log passes, and a last line without a line feed is still checked before the loop ends.
  std::size_t start = 0;
  while (start < errors.size()) {
    auto lf = errors.find('\n', start);
    EXPECT_EQ(errors.compare(start, 12, "ondara-mcp: "), 0) << errors;
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
}

const std::string kNotReady = "Initialize and send notifications/initialized first";

// Cases usually put a good request after a bad one, to show that reading resumes at the next line:
// 100000 open brackets give a parse error, then the ping is answered. A notification with bad
// params gets no answer, but one whose method is not a string does, with a null id. In the last
// case 3999000 of 3999943 bytes are kept, which cuts off the line feed and still leaves 1999527
// characters, so the limit must also hold for a line ended by the end of input.
INSTANTIATE_TEST_SUITE_P(
    Table, McpDeskProtocol,
    testing::Values(
        Case{"empty_input", false, "", {}},
        Case{"ping_before_initialize", false, req("1", "ping"), {ok("1", "{}")}},
        Case{"ids_echoed",
             false,
             req("0", "ping") + req("-5", "ping") + req("\"\"", "ping") +
                 req("123456789012345678901234567890", "ping") +
                 req("18446744073709551615", "ping"),
             {ok("0", "{}"), ok("-5", "{}"), ok("\"\"", "{}"),
              ok("123456789012345678901234567890", "{}"), ok("18446744073709551615", "{}")}},
        Case{"ids_refused", false,
             req("null", "ping") + req("true", "ping") + req("1.0", "ping") + req("{}", "ping") +
                 req("1e3", "ping"),
             std::vector<std::string>(5, err("null", -32600,
                                             "Request id must be a string or integer"))},
        // Valid JSON numbers beyond a double's range are read, not refused.
        Case{"numbers_beyond_double_range",
             false,
             req("1", "ping", R"(, "params": {"x": 1e400})") +
                 req("2", "ping",
                     R"(, "params": {"a": 5, "b": [-1E+999, "1e400 \" 2e400"], "c": 0.5e400})") +
                 req("1" + std::string(400, '0'), "ping") + req("1e400", "ping") +
                 req("3", "ping", R"(, "params": {"x": 01e400})") +
                 req("4", "ping", R"(, "params": {"x": 1.e400})"),
             {ok("1", "{}"), ok("2", "{}"), ok("1" + std::string(400, '0'), "{}"),
              err("null", -32600, "Request id must be a string or integer"),
              err("null", -32700, "Parse error"), err("null", -32700, "Parse error")}},
        Case{"framing_errors",
             false,
             "\n[{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\"}]\nNaN\n" +
                 req("1", "ping", R"(, "params": {"x": Infinity})") +
                 "{\"jsonrpc\": 2.0, \"id\": 1}\n" + "{\"id\": 1, \"method\": \"ping\"}\n" +
                 R"({"jsonrpc": "2.0", "method": 5})"
                 "\n" +
                 R"({"jsonrpc": "2.0", "id": 4, "method": 5})"
                 "\n",
             {err("null", -32700, "Parse error"), err("null", -32600, "Invalid JSON-RPC request"),
              err("null", -32700, "Parse error"), err("null", -32700, "Parse error"),
              err("null", -32600, "Invalid JSON-RPC request"),
              err("null", -32600, "Invalid JSON-RPC request"),
              err("null", -32600, "Request method must be a string"),
              err("4", -32600, "Request method must be a string")}},
        Case{"params_checked",
             false,
             req("1", "ping", R"(, "params": null)") + req("2", "ping", R"(, "params": [])") +
                 R"({"jsonrpc": "2.0", "method": "x", "params": 3})"
                 "\n" +
                 req("3", "ping", R"(, "params": {})"),
             {err("1", -32602, "params must be an object"),
              err("2", -32602, "params must be an object"), ok("3", "{}")}},
        Case{"states",
             false,
             req("1", "tools/list") + req("2", "nope") + kInitialized + req("3", "tools/list") +
                 R"({"jsonrpc": "2.0", "method": "initialize", "params": {}})"
                 "\n" +
                 init_line("4", "5") + req("6", "tools/list") +
                 req("7", "notifications/initialized"),
             {err("1", -32000, kNotReady), err("2", -32000, kNotReady), err("3", -32000, kNotReady),
              err("4", -32602, "Missing initialize parameters"), err("6", -32000, kNotReady),
              err("7", -32000, kNotReady)}},
        Case{"ready_state",
             true,
             init_line("1", "\"2024-11-05\"") + req("2", "nope") +
                 req("3", "tools/list", R"(, "params": {"cursor": "a"})") +
                 req("4", "tools/call", R"(, "params": {"name": 7})") +
                 req("5", "tools/call", R"(, "params": {"name": "no_such_tool"})") +
                 req("6", "ping") + req("7", "tools/call", R"(, "params": {"name": "get_voice"})") +
                 req("8", "tools/call",
                     R"(, "params": {"name": "get_voice", "arguments": {"voice_id": " "}})") +
                 req("9", "tools/call", R"(, "params": {"name": "list_models", "arguments": []})"),
             {err("1", -32600, "Already initialized"), err("2", -32601, "Method not found"),
              err("3", -32602, "This tool list is not paginated"), err("4", -32602, "Unknown tool"),
              err("5", -32602, "Unknown tool"), ok("6", "{}"),
              err("7", -32602, "Missing required tool argument"),
              err("8", -32602, "voice_id must be a nonempty string"),
              err("9", -32602, "arguments must be an object")}},
        Case{"invalid_utf8_in_string",
             false,
             std::string(R"({"jsonrpc": "2.0", "id": "a)") + "\xff\xe2\x82" +
                 "b\", \"method\": \"ping\"}\r\n",
             {ok("\"a\xef\xbf\xbd\xef\xbf\xbd"
                 "b\"",
                 "{}")}},
        Case{"deep_nesting",
             false,
             std::string(100000, '[') + "\n" + req("2", "ping"),
             {err("null", -32700, "Parse error"), ok("2", "{}")}},
        Case{"longest_line",
             false,
             padded_ping(1048576) + req("2", "ping"),
             {ok("9", "{}"), ok("2", "{}")}},
        Case{"too_long_line",
             false,
             padded_ping(1048577) + req("2", "ping"),
             {err("null", -32600, "MCP message exceeds 1MiB character limit"), ok("2", "{}")}},
        Case{"very_long_line",
             false,
             padded_ping(3 * 1048576 + 5) + req("2", "ping"),
             {err("null", -32600, "MCP message exceeds 1MiB character limit"), ok("2", "{}")}},
        Case{"too_long_last_line_without_lf",
             false,
             req("1", "ping") + padded_ping(2000000).substr(0, 2000000 * 2 - 1000),
             {ok("1", "{}"), err("null", -32600, "MCP message exceeds 1MiB character limit")}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Gives null when there is no output, so the checks that follow fail with a message instead of
// reading an empty vector.
nlohmann::json first_result(const std::vector<std::string>& lines) {
  return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.front())["result"];
}

TEST(McpDeskNegotiation, KeepsSupportedVersionsAndFallsBackToNewest) {
  // The first column is raw JSON for init_line and the second the plain text expected back. A
  // supported version is kept even if it is old; 2099-01-01 is not known and is answered with
  // 2025-06-18.
  const std::vector<std::pair<std::string, std::string>> cases = {{"\"2024-11-05\"", "2024-11-05"},
                                                                  {"\"2025-03-26\"", "2025-03-26"},
                                                                  {"\"2025-06-18\"", "2025-06-18"},
                                                                  {"\"2099-01-01\"", "2025-06-18"}};
  for (const auto& [asked, negotiated] : cases) {
    // A process accepts one initialize and refuses a second as already initialized, so every
    // version needs its own child.
    TempEngineHome home;
    PortBlocker closed;
    McpChild child(desk_environment(home, closed.port()));
    auto lines = child.run(init_line("1", asked));
    EXPECT_EQ(child.wait(), 0);
    auto result = first_result(lines);
    EXPECT_EQ(result["protocolVersion"], negotiated) << asked;
    EXPECT_EQ(result["serverInfo"]["name"], "ondara-mcp");
    // Taken from the build's macro, so the check follows the engine version without an edit here.
    EXPECT_EQ(result["serverInfo"]["version"], ONDARA_ENGINE_VERSION);
    EXPECT_EQ(result["capabilities"], nlohmann::json::parse(R"({"tools": {}})"));
    // The whole log is compared, so negotiation must write this one line and nothing else.
    EXPECT_EQ(child.error_text(),
              "ondara-mcp: initialized protocol=" + negotiated + " client='probe'\n");
  }
}

TEST(McpDeskNegotiation, ClientNameIsLoggedAsAQuotedLiteral) {
  TempEngineHome home;
  PortBlocker closed;
  McpChild child(desk_environment(home, closed.port()));
  // In JSON the name decodes to a quote, a backslash and a real line feed among the letters. The
  // log must escape all three, or a client could break its own name over several log lines. The
  // second initialize, whose clientInfo has no name, leaves no log line.
  child.run(
      R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "a'b\\c\nd"}}})"
      "\n"
      R"({"jsonrpc": "2.0", "id": 2, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {}}})"
      "\n");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.error_text(),
            "ondara-mcp: initialized protocol=2025-06-18 client='a\\'b\\\\c\\nd'\n");
  // A name that is no text: None for null, a number as it is written.
  for (const auto& [name, logged] : std::vector<std::pair<std::string, std::string>>{
           {"null", "None"}, {"5", "5"}, {"true", "True"}}) {
    // The home and the blocked port are shared by these children; only the process has to be new,
    // because each sends its own initialize.
    McpChild other(desk_environment(home, closed.port()));
    other.run(
        R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": )" +
        name + "}}}\n");
    EXPECT_EQ(other.wait(), 0);
    // The forms None and True differ from JSON's null and true, and there are no quotes, so a name
    // that is really the text None can be told apart from null.
    EXPECT_EQ(other.error_text(),
              "ondara-mcp: initialized protocol=2025-06-18 client=" + logged + "\n");
  }
}

TEST(McpDeskLifecycle, ClosedOutputEndsQuietly) {
  TempEngineHome home;
  PortBlocker closed;
  McpChild child(desk_environment(home, closed.port()));
  // Reading nothing and closing standard output: the first answer meets a broken pipe.
  child.close_output();
  // The result of send is not checked; what counts is how the child ends. Output is closed before
  // this line, so the answer to the ping cannot be delivered.
  child.send(req("1", "ping"));
  child.close_input();
  // A child killed by the broken pipe signal would not end with 0, so the server has to notice the
  // failed write and finish by itself.
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.error_text(), "");
}

TEST(McpDeskLifecycle, InterruptEndsQuietly) {
  TempEngineHome home;
  PortBlocker closed;
  McpChild child(desk_environment(home, closed.port()));
  child.send(req("1", "ping"));
  // Waiting for the answer proves that the server is up and serving. An interrupt sent earlier
  // could arrive during startup and test something else.
  ASSERT_EQ(child.read_line(), ok("1", "{}"));
  child.interrupt();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.error_text(), "");
}

// The golden file is written by hand from the published table; it is laid out for reading and
// compared after writing it in the answer's form (", " and ": ", non-ASCII as itself).
std::string golden_tools_list_answer(const std::string& id) {
  // If the file cannot be opened the text stays empty and parsing it throws, so a missing golden
  // file fails the test instead of matching nothing.
  std::ifstream file(std::string(ONDARA_TEST_DATA_DIR) + "/mcp_tools_list.json");
  std::stringstream text;
  text << file.rdbuf();
  // Keeping the members in file order is needed because the result is compared as text: reordering
  // keys in the golden file changes the expected answer.
  auto tools = nlohmann::ordered_json::parse(text.str());
  sidecar::json_text::Options options;
  options.ensure_ascii = false;
  options.allow_nan = false;
  return ok(id, "{\"tools\": " + sidecar::json_text::dumps(tools, options) + "}");
}

// Sends four lines and expects three answers: initialize, then two tool lists. The second list
// request has a null cursor, which must count as no cursor, whereas the ready_state case has the
// cursor "a" refused. The answer to the first list request is returned for the caller to compare.
std::string tools_list_line(const Environment& environment) {
  McpChild child(environment);
  auto lines = child.run(init_line("1", "\"2025-06-18\"") + kInitialized + req("2", "tools/list") +
                         req("3", "tools/list", R"(, "params": {"cursor": null})"));
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(lines.size(), 3u);
  if (lines.size() == 3) {
    EXPECT_EQ(lines[2], golden_tools_list_answer("3"));
  }
  // An empty string stands for a missing answer and cannot equal the golden text, so the caller's
  // check fails too.
  return lines.size() > 1 ? lines[1] : std::string();
}

// Nothing answers on the port, so the list must come from the server itself. A client can
// therefore read the tools before the engine runs.
TEST(McpDeskToolsList, EqualsTheGoldenFileWithTheEngineDown) {
  TempEngineHome home;
  PortBlocker closed;
  EXPECT_EQ(tools_list_line(desk_environment(home, closed.port())), golden_tools_list_answer("2"));
}

// Compares with the same golden text as the test with the engine down, so a running engine must
// not change the list.
TEST(McpDeskToolsList, EqualsTheGoldenFileWithTheEngineUp) {
  TempEngineHome home;
  EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  ASSERT_TRUE(engine.wait_healthy());
  const int port = engine.port();
  EXPECT_EQ(tools_list_line(desk_environment(home, port)), golden_tools_list_answer("2"));
}

// A tool that starts a job needs a usable id in the engine's answer: the id is repeated as job_id,
// and an answer without one becomes an error result. The recorded server plays the engine, so each
// answer can be chosen freely.
TEST(McpDeskToolCall, JobIdRuleAndStructuredContentByVersion) {
  TempEngineHome home;
  RecordingServer server;
  const std::string design =
      R"(, "params": {"name": "design_voice", "arguments": {"design_text": "d", "sample_text": "s", "idempotency_key": "k"}})";
  // Sets the canned answer before the child starts, then runs one complete session and returns the
  // tool's answer line with the log. The child is new each time because the version is settled
  // once per process; the server is shared, so its requests add up over the runs.
  auto run = [&](const std::string& version, const std::string& answer) {
    server.answer_with({200, answer, {}, false});
    McpChild child(desk_environment(home, server.port()));
    auto lines = child.run(init_line("1", version) + kInitialized + req("2", "tools/call", design));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(lines.size(), 2u);
    return std::make_pair(lines.size() == 2 ? lines[1] : std::string(), child.error_text());
  };
  auto [with_id, log] =
      run("\"2025-06-18\"", R"({"id": "job_1", "status": "queued", "note": "\u00e9"})");
  EXPECT_EQ(
      with_id,
      ok("2",
         R"({"content": [{"type": "text", "text": "{\"id\": \"job_1\", \"status\": \"queued\", \"note\": \"é\", \"job_id\": \"job_1\"}"}], "isError": false, "structuredContent": {"id": "job_1", "status": "queued", "note": "é", "job_id": "job_1"}})"));
  EXPECT_NE(log.find("ondara-mcp: tool design_voice ok\n"), std::string::npos) << log;
  auto [older, older_log] = run("\"2025-03-26\"", R"({"id": "job_2"})");
  // With 2025-03-26 the structuredContent member is left out altogether, and the text item, job_id
  // included, is all the client gets.
  EXPECT_EQ(
      older,
      ok("2",
         R"({"content": [{"type": "text", "text": "{\"id\": \"job_2\", \"job_id\": \"job_2\"}"}], "isError": false})"));
  // An id that is empty, absent or a number is unusable for polling. All three arrive with status
  // 200, so the status alone does not make a success.
  for (const std::string answer : {R"({"id": ""})", R"({"status": "queued"})", R"({"id": 5})"}) {
    auto [no_id, no_id_log] = run("\"2025-06-18\"", answer);
    auto result = nlohmann::json::parse(no_id)["result"];
    EXPECT_EQ(result["isError"], true) << answer;
    EXPECT_EQ(result["structuredContent"]["error"]["code"], "invalid_sidecar_response") << answer;
    EXPECT_NE(
        no_id_log.find("ondara-mcp: tool design_voice failed code=invalid_sidecar_response\n"),
        std::string::npos);
  }
  // Two good runs and three bad ones make five requests: each tool call is sent once, and an
  // unusable answer is not retried, which could start a second job.
  EXPECT_EQ(server.requests().size(), 5u);
}

// A failure that is neither an engine answer nor a refusal (here an error answer whose body
// breaks off) is an internal-error result; the log names its kind, never its message.
TEST(McpDeskToolCall, AnUnexpectedFailureIsAnInternalErrorResult) {
  TempEngineHome home;
  RecordingServer server;
  // The code voice_not_found from the broken answer must not reach the client; the expected result
  // below has mcp_internal_error instead.
  server.answer_with({404, R"({"error": {"code": "voice_not_found"}})", {}, false, true, true});
  const std::string call = R"(, "params": {"name": "get_voice", "arguments": {"voice_id": "v"}})";
  // The quotes are escaped because this text sits inside a JSON string in the content item. The
  // structured variant below holds the same error as a plain object, so a change to one must be
  // made in the other.
  const std::string payload =
      R"({\"error\": {\"code\": \"mcp_internal_error\", \"message\": \"MCP could not complete the HTTP request.\", \"type\": \"api_error\", \"retryable\": false, \"suggestion\": \"Check get_service_status and the vezuv evezir logs.\"}})";
  const std::string structured =
      R"(, "structuredContent": {"error": {"code": "mcp_internal_error", "message": "MCP could not complete the HTTP request.", "type": "api_error", "retryable": false, "suggestion": "Check get_service_status and the vezuv evezir logs."}})";
  // The two versions differ only in whether the structured copy follows; isError and the text are
  // the same.
  const struct {
    const char* version;
    std::string result;
  } cases[] = {
      {"\"2025-06-18\"", R"({"content": [{"type": "text", "text": ")" + payload +
                             R"("}], "isError": true)" + structured + "}"},
      {"\"2025-03-26\"",
       R"({"content": [{"type": "text", "text": ")" + payload + R"("}], "isError": true})"},
  };
  for (const auto& c : cases) {
    // Names the protocol version in the message of a failed check, since both rounds run through
    // the same lines.
    SCOPED_TRACE(c.version);
    McpChild child(desk_environment(home, server.port()));
    const auto lines =
        child.run(init_line("1", c.version) + kInitialized + req("2", "tools/call", call));
    EXPECT_EQ(child.wait(), 0);
    // Has to be ASSERT, because lines[1] is read next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], ok("2", c.result));
    const std::string log = child.error_text();
    EXPECT_NE(log.find("ondara-mcp: tool get_voice failed unexpectedly: std::runtime_error\n"),
              std::string::npos)
        << log;
    // The quoted words belong to the failure's own message, which must stay out of the log even
    // though its type is named there.
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace ondara::test
