// The MCP server's engine client: discovery, token, requests per tool, answers and uploads.

#include "ondara_sidecar/mcp/mcp_engine_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/mcp/mcp_verbs.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/recording_server.hpp"

namespace ondara::sidecar::mcp {
namespace {

namespace fs = std::filesystem;
using test::CannedAnswer;
using test::RecordingServer;
using test::TempEngineHome;

// The map is captured by value, so the returned function stays valid after a temporary passed in,
// such as lookup({{"HOME", ...}}), is gone. A missing key gives nullopt while a key set to ""
// gives an empty string, and the discovery cases depend on that difference.
EnvironmentLookup lookup(const Environment& environment) {
  return [environment](const std::string& key) -> std::optional<std::string> {
    auto it = environment.find(key);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the bytes
// are on disk before the code under test opens the file. Binary mode keeps "\r\n" and non-ASCII
// bytes exactly as given.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// 64 hex digits is the shortest length that the TokenFile cases accept: 63 are refused and 65
// pass.
const std::string kToken(64, 'a');

// Pins the order of the sources: the base URL variable, then the port variable, then
// settings.json, then the fallback. An empty ONDARA_BASE_URL counts as unset, but a port variable
// that is set and unusable, even "", goes straight to the fallback and does not let the settings
// speak.
TEST(EngineDiscovery, BaseUrlFromVariablesAndSettings) {
  struct Case {
    Environment variables;
    std::optional<std::string> settings;  // settings.json text
    std::string expected;
  };
  const std::string fallback = "http://127.0.0.1:19280";
  const std::string port_19282 = R"({"settings.defaultSidecarPort": 19282})";
  // Read each row as variables, settings text, expected URL. With "1023" in the variable and 19282
  // in the settings the answer is port 19280, not 19282. The variable takes digits only, leading
  // zeros allowed, so "0065535" is 65535. The settings take an integer or a string of digits;
  // true, 19282.0, 80 and a number too large for 64 bits all end at the fallback.
  const std::vector<Case> cases = {
      {{}, std::nullopt, fallback},
      {{{"ONDARA_BASE_URL", "http://127.0.0.1:5//"}}, std::nullopt, "http://127.0.0.1:5"},
      {{{"ONDARA_BASE_URL", ""}, {"ONDARA_SIDECAR_PORT", "19281"}},
       std::nullopt,
       "http://127.0.0.1:19281"},
      {{{"ONDARA_SIDECAR_PORT", "19281"}}, port_19282, "http://127.0.0.1:19281"},
      {{{"ONDARA_SIDECAR_PORT", "1023"}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", "65536"}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", " 19281"}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", "+19281"}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", "19281.5"}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", ""}}, port_19282, fallback},
      {{{"ONDARA_SIDECAR_PORT", "0065535"}}, std::nullopt, "http://127.0.0.1:65535"},
      {{}, port_19282, "http://127.0.0.1:19282"},
      {{}, R"({"settings.defaultSidecarPort": "19282"})", "http://127.0.0.1:19282"},
      {{}, R"({"settings.defaultSidecarPort": true})", fallback},
      {{}, R"({"settings.defaultSidecarPort": 19282.0})", fallback},
      {{}, R"({"settings.defaultSidecarPort": 80})", fallback},
      {{}, R"({"settings.defaultSidecarPort": 99999999999999999999})", fallback},
      {{}, R"([19282])", fallback},
      {{}, "{corrupt", fallback},
  };
  // A new home for each case keeps the settings.json of one row from being read by the next.
  for (const auto& c : cases) {
    TempEngineHome home;
    Environment environment = c.variables;
    // HOME and XDG_CONFIG_HOME are set over every row's variables, so the lookup is pointed at the
    // temporary folders and not at the settings of whoever runs the test.
    environment["HOME"] = home.home().string();
    environment["XDG_CONFIG_HOME"] = (home.root() / "config").string();
    // A row with nullopt writes no file at all, which is a different case from a file whose text
    // cannot be parsed.
    if (c.settings) write_file(home.root() / "config" / "Ondara" / "settings.json", *c.settings);
    EXPECT_EQ(discover_base_url(lookup(environment)), c.expected) << c.settings.value_or("-");
  }
  // Without XDG_CONFIG_HOME, or with one that is no absolute path (as the application takes it),
  // the settings live under ~/.config.
  TempEngineHome home;
  write_file(home.home() / ".config" / "Ondara" / "settings.json", port_19282);
  for (const char* config : {"", "config", "./config"}) {
    Environment environment = {{"HOME", home.home().string()}};
    // The empty entry in the loop means that the variable is left out; an XDG_CONFIG_HOME set to
    // "" is not what this row tries.
    if (*config != '\0') environment["XDG_CONFIG_HOME"] = config;
    EXPECT_EQ(discover_base_url(lookup(environment)), "http://127.0.0.1:19282") << config;
  }
}

TEST(EngineDiscovery, BaseUrlCheck) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:19280", true},   {"HTTP://LOCALHOST:19280", true},
      {"http://[::1]:19280", true},       {"http://localhost", true},
      {"https://127.0.0.1:1", false},     {"http://127.0.0.2:1", false},
      {"http://user@127.0.0.1:1", false}, {"http://@127.0.0.1:1", false},
      {"http://127.0.0.1:1/v1", false},   {"http://127.0.0.1:1?a=b", false},
      {"http://127.0.0.1:1#x", false},    {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:70000", false},  {"http://127.0.0.1:abc", false},
      {"http://[::1:1", false},           {"http://example.com:1", false},
      {"http://127.0.0.1:19280?", true},  {"http://127.0.0.1:19280#", true},
      {"http://127.0.0.1:19280?#", true}, {"http://127.0.0.1:1#?", false},
      {"http://::1:8080", false},         {"http://localhost:1:2", false}};
  for (const auto& [url, accepted] : cases)
    EXPECT_EQ(check_base_url(url).has_value(), accepted) << url;
  // A name is never resolved: localhost is connected as 127.0.0.1, the port kept.
  auto origin = check_base_url("http://localhost:4321");
  // An assertion and not an expectation, because the next lines dereference the optional.
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->host, "127.0.0.1");
  EXPECT_EQ(origin->port, 4321);
  // A URL without a port gets the http default.
  EXPECT_EQ(check_base_url("http://localhost")->port, 80);
}

// Whitespace around the token is trimmed, then the whole rest must be at least 64 hex digits;
// their case is kept. 63 digits and a "g" have the right length but fail on the last character,
// and 64 good digits followed by "é" are refused as a whole instead of being cut to the good part.
TEST(EngineDiscovery, TokenFile) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {kToken + "\n", kToken},
      {"  " + std::string(64, 'F') + "\r\n", std::string(64, 'F')},
      {std::string(65, 'b'), std::string(65, 'b')},
      {std::string(63, 'a'), std::nullopt},
      {std::string(63, 'a') + "g", std::nullopt},
      {std::string(64, 'a') + "\xc3\xa9", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    TempEngineHome home;
    write_file(home.state_dir() / ".api-token", text);
    EXPECT_EQ(read_token(lookup({{"HOME", home.home().string()},
                                 {"ONDARA_STATE_DIR", home.state_dir().string()}})),
              expected);
  }
  TempEngineHome home;
  // A leading ~ in ONDARA_STATE_DIR is expanded with the HOME that the lookup gives, so "~/st"
  // finds this file.
  write_file(home.home() / "st" / ".api-token", kToken);
  EXPECT_EQ(read_token(lookup({{"HOME", home.home().string()}, {"ONDARA_STATE_DIR", "~/st"}})),
            kToken);
  // Without ONDARA_STATE_DIR: the engine's state folder under XDG_DATA_HOME, else ~/.local/share.
  write_file(home.root() / "data" / "Ondara" / "state" / ".api-token", kToken);
  EXPECT_EQ(read_token(lookup({{"HOME", home.home().string()},
                               {"XDG_DATA_HOME", (home.root() / "data").string()}})),
            kToken);
  // This must run before the file under ~/.local/share is written below. Until then neither the
  // token in ~/st nor the one under data may be found, since nothing in the environment names
  // those folders.
  EXPECT_EQ(read_token(lookup({{"HOME", home.home().string()}})), std::nullopt);
  // An XDG_DATA_HOME that is no absolute path is passed over, as the engine passes it over when
  // it writes the token.
  write_file(home.home() / ".local" / "share" / "Ondara" / "state" / ".api-token", kToken);
  // "~/data" is refused here although ONDARA_STATE_DIR accepts a tilde: XDG_DATA_HOME has to start
  // as an absolute path.
  for (const char* data : {"data", "./data", "~/data"}) {
    EXPECT_EQ(read_token(lookup({{"HOME", home.home().string()}, {"XDG_DATA_HOME", data}})), kToken)
        << data;
  }
  // The exemption is an exact, case-sensitive match on the path. A trailing slash or a capital
  // letter is enough to make the token necessary again.
  EXPECT_FALSE(needs_token("/health"));
  EXPECT_TRUE(needs_token("/health/"));
  EXPECT_TRUE(needs_token("/Health"));
  EXPECT_TRUE(needs_token("/v1/models"));
}

// Gives each test its own home with a token file, its own recording server and an environment that
// points the client at both. Tests change environment_ or the server's next answer, act through
// client(), and then look at what the server recorded.
class ClientFixture : public testing::Test {
 protected:
  // The port can be read here because server_ is a member and so is fully constructed before this
  // body runs.
  ClientFixture() {
    write_file(home_.state_dir() / ".api-token", kToken + "\n");
    environment_ = {{"HOME", home_.home().string()},
                    {"ONDARA_STATE_DIR", home_.state_dir().string()},
                    {"ONDARA_BASE_URL", "http://127.0.0.1:" + std::to_string(server_.port())}};
  }
  // Builds a new client from environment_ as it is now, so a test that changes a variable sees the
  // effect at its next client() call.
  SidecarClient client() { return SidecarClient(environment_); }
  // Runs the action and turns a ToolExecutionError into its error code, or "none" when nothing is
  // thrown. Any other exception passes through and fails the test. The payload and cause are
  // copied out because the exception ends with the handler. They are not cleared on success, so
  // read them only after a call that gave a code.
  std::string code_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const ToolExecutionError& e) {
      last_payload_ = e.payload();
      last_cause_ = e.cause();
      return e.payload()["error"]["code"].get<std::string>();
    }
    return "none";
  }
  TempEngineHome home_;
  RecordingServer server_;
  Environment environment_;
  JsonObject last_payload_;
  std::string last_cause_;
};

// Targets and bodies are compared as exact text, so the order of the query parameters, the order
// of the JSON keys and the space after ":" and "," are all part of what is checked. A change to
// the client's serializer shows up here even if the JSON means the same.
TEST_F(ClientFixture, EachToolSendsItsRequest) {
  struct Case {
    const char* tool;
    std::string arguments;
    std::string method;
    std::string target;
    std::string body;
    std::string content_type;
  };
  // An id in the path is percent-encoded, so "a/b c" becomes a%2Fb%20c and cannot add a path
  // segment, while a query value writes a space as "+". Arguments used in the path leave the body:
  // project_id is gone from the PATCH and DELETE bodies. For generate_dialogue the caller's
  // persist_artifact false becomes true and its export is replaced, both at their old positions,
  // and persist_segment_artifacts is added at the end.
  const std::vector<Case> cases = {
      {"list_audio_capabilities", R"({})", "GET", "/agent/manifest?view=slim", "", ""},
      // Its arguments are never sent.
      {"list_audio_capabilities", R"({"view": "full", "x": 1})", "GET", "/agent/manifest?view=slim",
       "", ""},
      {"list_models", R"({})", "GET", "/v1/models", "", ""},
      {"list_voices", R"({"gender": "Female"})", "GET", "/voices?view=slim&gender=Female", "", ""},
      {"search_languages", R"({"q": "x y"})", "GET", "/v1/languages?scope=omnivoice&q=x+y", "", ""},
      {"get_service_status", R"({})", "GET", "/health", "", ""},
      {"get_audio_job", R"({"job_id": "a/b c"})", "GET", "/v1/jobs/a%2Fb%20c", "", ""},
      {"cancel_audio_job", R"({"job_id": "j:1"})", "POST", "/v1/jobs/j%3A1/cancel", "", ""},
      {"get_voice", R"({"voice_id": "designed:abc"})", "GET", "/voices/designed%3Aabc", "", ""},
      {"save_voice_candidate", R"({"candidate_id": "c 1"})", "POST",
       "/voices/designs/candidates/c%201/save", "", ""},
      {"save_voice_candidate", R"({"candidate_id": "c", "display_name": "Zoë"})", "POST",
       "/voices/designs/candidates/c/save", "{\"display_name\": \"Zo\xc3\xab\"}",
       "application/json"},
      {"get_dialogue_project", R"({"project_id": "p", "cue_id": "c", "revision": 2})", "GET",
       "/v1/dialogue-projects/p?cue_id=c&revision=2", "", ""},
      {"list_dialogue_projects", R"({"status": "active", "limit": 2})", "GET",
       "/v1/dialogue-projects?status=active&limit=2", "", ""},
      {"list_dialogue_takes", R"({"project_id": "p/1", "cue_id": "c:2"})", "GET",
       "/v1/dialogue-projects/p%2F1/cues/c%3A2/takes", "", ""},
      {"delete_dialogue_project",
       R"({"project_id": "p", "expected_revision": 3, "idempotency_key": "k"})", "DELETE",
       "/v1/dialogue-projects/p", R"({"expected_revision": 3, "idempotency_key": "k"})",
       "application/json"},
      {"update_dialogue_project",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k"})", "PATCH",
       "/v1/dialogue-projects/p", R"({"expected_revision": 1, "idempotency_key": "k"})",
       "application/json"},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "cue_id": "c"})",
       "POST", "/v1/dialogue-projects/p/cues",
       R"({"expected_revision": 1, "idempotency_key": "k", "cue_id": "c"})", "application/json"},
      {"generate_dialogue",
       R"({"items": [{"id": "a", "text": "t"}], "idempotency_key": "k", "persist_artifact": false, "export": {"x": 1}})",
       "POST", "/v1/jobs/audio/speech-segments",
       R"({"items": [{"id": "a", "text": "t"}], "idempotency_key": "k", "persist_artifact": true, "export": {"create_merged_audio": true, "crossfade_ms": 0}, "persist_segment_artifacts": true})",
       "application/json"},
      {"transcribe_media",
       R"({"source_artifact_id": "art", "include_artifacts": true, "model": "m"})", "POST",
       "/v1/jobs/audio/transcriptions?source_artifact_id=art&include_artifacts=true&model=m", "",
       ""},
      {"convert_voice", R"({"source_artifact_id": "art", "voice_asset_id": "cloned:v"})", "POST",
       "/v1/jobs/audio/voice-conversion?source_artifact_id=art&voice_asset_id=cloned%3Av", "", ""},
  };
  auto sidecar = client();
  for (const auto& c : cases) {
    // Parsed as ordered_json so that the arguments keep the order in which the row writes them;
    // the plain json type sorts its keys, and the expected targets and bodies would no longer
    // match.
    sidecar.call(c.tool, nlohmann::ordered_json::parse(c.arguments));
    auto requests = server_.requests();
    // back() on an empty vector is undefined, so the test stops here if nothing arrived.
    ASSERT_FALSE(requests.empty());
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, c.method) << c.tool;
    EXPECT_EQ(sent.target, c.target) << c.tool;
    EXPECT_EQ(sent.body, c.body) << c.tool;
    EXPECT_EQ(sent.header("Content-Type"), c.content_type) << c.tool;
    EXPECT_EQ(sent.header("X-Ondara-Caller"), "mcp") << c.tool;
    // Only the health request goes out without the token; each other row must carry the one from
    // the file, without its newline.
    EXPECT_EQ(sent.has_header("X-Ondara-Token"), c.target != "/health") << c.tool;
    if (sent.has_header("X-Ondara-Token")) {
      EXPECT_EQ(sent.header("X-Ondara-Token"), kToken);
    }
  }
  // One request per call: no tool asks the engine for anything extra or sends twice.
  EXPECT_EQ(server_.requests().size(), cases.size());
  // A name no step maps fails unsent.
  EXPECT_EQ(code_of([&] { sidecar.call("no_such_tool", nlohmann::ordered_json::object()); }),
            "unknown_tool");
  EXPECT_EQ(last_payload_["error"]["message"], "Tool no_such_tool has no HTTP mapping.");
  EXPECT_EQ(last_payload_["error"]["suggestion"], "Use a tool advertised by tools/list.");
  EXPECT_EQ(last_payload_["error"]["retryable"], false);
  EXPECT_EQ(server_.requests().size(), cases.size());
}

TEST_F(ClientFixture, QueryAndCallerHeader) {
  // Replaces the default caller name "mcp" that the requests carry when this variable is not set.
  environment_["ONDARA_CALLER"] = "mcp:probe";
  RequestOptions options;
  options.query = nlohmann::ordered_json{{"a", true}, {"b", 2}, {"c", "x y"}};
  client().request("GET", "/health", options);
  // An empty query object must leave the target without a bare "?".
  options.query = nlohmann::ordered_json::object();
  // Forces the token onto a path that is otherwise exempt from it.
  options.token_required = true;
  client().request("GET", "/health", options);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/health?a=true&b=2&c=x+y");
  EXPECT_EQ(requests[0].header("X-Ondara-Caller"), "mcp:probe");
  EXPECT_FALSE(requests[0].has_header("X-Ondara-Token"));
  EXPECT_EQ(requests[1].target, "/health");
  EXPECT_EQ(requests[1].header("X-Ondara-Token"), kToken);
}

// Sorts the engine's answers into three groups. An error status with an "error" object in the body
// passes that object on, an error status with any other body becomes http_error, and a 200 that is
// not a JSON object becomes invalid_sidecar_response.
TEST_F(ClientFixture, AnswersAndFailures) {
  struct Case {
    CannedAnswer answer;
    std::string code;
    bool retryable;
    std::string cause;  // a part of the kept underlying failure
  };
  const std::string envelope =
      R"({"error": {"code": "voice_not_found", "extra": [1]}, "request_id": "r"})";
  // {"error": "text"} is no envelope because its error is not an object. The cause depends on the
  // body: a readable one leaves just "HTTP 404", an unreadable or empty one adds the parser's
  // message. Of the http_error rows only the 503 is retryable. The 302 names another address to
  // show that it is treated as a plain failure.
  const std::vector<Case> cases = {
      {{404, envelope, {}, false}, "voice_not_found", false, ""},
      {{404, R"({"detail": 1})", {}, false}, "http_error", false, "HTTP 404"},
      {{404, R"({"error": "text"})", {}, false}, "http_error", false, "HTTP 404"},
      {{404, "not json", {}, false}, "http_error", false, "HTTP 404: [json.exception.parse_error"},
      {{503, "", {}, false}, "http_error", true, "HTTP 503: [json.exception.parse_error"},
      {{302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}, false}, "http_error", false, "HTTP 302"},
      {{200, "[1]", {}, false}, "invalid_sidecar_response", false, "not a JSON object"},
      {{200, "null", {}, false}, "invalid_sidecar_response", false, "not a JSON object"},
      {{200, "", {}, false}, "invalid_sidecar_response", false, "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    server_.answer_with(c.answer);
    EXPECT_EQ(code_of([&] {
                client().call("get_voice", nlohmann::ordered_json{{"voice_id", "v"}});
              }),
              c.code)
        << c.answer.status << " " << c.answer.body;
    // An envelope that is passed on must leave no cause behind, so emptiness is checked exactly;
    // the other rows look for a fragment, since the parser's wording continues after it.
    if (c.cause.empty()) {
      EXPECT_EQ(last_cause_, "");
    } else {
      EXPECT_NE(last_cause_.find(c.cause), std::string::npos) << last_cause_;
    }
    if (c.code == "voice_not_found") {
      // The whole payload must match, including the unknown "extra" field and the request_id
      // beside the error.
      EXPECT_EQ(last_payload_, nlohmann::ordered_json::parse(envelope));
    }
    if (c.code == "http_error") {
      EXPECT_EQ(last_payload_["error"]["message"],
                "Ondara returned HTTP " + std::to_string(c.answer.status) + ".");
      EXPECT_EQ(last_payload_["error"]["retryable"], c.retryable);
    }
  }
  EXPECT_EQ(server_.requests().size(), cases.size());  // the redirect was not followed
  server_.answer_with({200, R"({"ok": true})", {}, false});
  EXPECT_EQ(client().call("list_models", nlohmann::ordered_json::object()),
            nlohmann::ordered_json({{"ok", true}}));
}

// An error answer whose body breaks off is no engine failure to report: it passes as it is, where
// a request the engine never answered is a retryable unreachable service.
TEST_F(ClientFixture, AnErrorAnswerCutShortPassesAsItIs) {
  const std::string envelope = R"({"error": {"code": "voice_not_found"}, "request_id": "r"})";
  for (const int status : {404, 500}) {
    server_.answer_with({status, envelope, {}, false, true, true});
    bool engine_failure = false;
    bool passed = false;
    // The two flags tell three outcomes apart. An engine failure sets the first, any other
    // standard exception sets the second, and a call that simply returns sets neither, so it fails
    // the second expectation. The specific handler has to come first for this to work.
    try {
      client().call("get_voice", nlohmann::ordered_json{{"voice_id", "v"}});
    } catch (const ToolExecutionError&) {
      engine_failure = true;
    } catch (const std::exception&) {
      passed = true;
    }
    EXPECT_FALSE(engine_failure) << status;
    EXPECT_TRUE(passed) << status;
  }
}

// The body is 200000 bytes that are not JSON, so the result can only come from the headers. One
// header name is in lower case because HTTP header names match in any case, and the duration text
// "1.5" has to arrive as a number.
TEST_F(ClientFixture, SpeechAnswerIsReadFromHeaders) {
  CannedAnswer speech{200,
                      std::string(200000, 'x'),
                      {{"X-Ondara-Artifact-ID", "a1"},
                       {"x-ondara-artifact-path", "/tmp/a.wav"},
                       {"X-Ondara-Artifact-Media-Type", "audio/wav"},
                       {"X-Ondara-Artifact-Duration", "1.5"}},
                      false};
  server_.answer_with(speech);
  auto result = client().call("text_to_speech", nlohmann::ordered_json{{"input", "h\xc3\xa9"}});
  EXPECT_EQ(
      result.dump(),
      R"({"artifact":{"id":"a1","path":"/tmp/a.wav","media_type":"audio/wav","duration":1.5}})");
  // The request body keeps "é" as raw UTF-8, not as an escape.
  EXPECT_EQ(server_.requests().back().body, "{\"input\": \"h\xc3\xa9\"}");
  // Size and creation time are optional: with them the artifact grows from four members to six,
  // and the first call above shows that it is complete without them.
  speech.headers.emplace_back("X-Ondara-Artifact-Size", "12");
  speech.headers.emplace_back("X-Ondara-Artifact-Created-At", "2026-01-01");
  server_.answer_with(speech);
  EXPECT_EQ(
      client().call("text_to_speech", nlohmann::ordered_json{{"input", "h"}})["artifact"].size(),
      6u);
  // Index 3 is the duration, counted in the list that speech was built with; inserting a header
  // before it there would remove the wrong one here.
  speech.headers.erase(speech.headers.begin() + 3);  // no duration
  server_.answer_with(speech);
  EXPECT_EQ(code_of([&] {
              client().call("text_to_speech", nlohmann::ordered_json{{"input", "h"}});
            }),
            "artifact_metadata_missing");
}

// A 204 carries no body, yet its headers are the speech answer all the same.
TEST_F(ClientFixture, ANoContentSpeechAnswerIsReadFromItsHeaders) {
  const std::vector<std::pair<std::string, std::string>> artifact = {
      {"X-Ondara-Artifact-ID", "a2"},
      {"X-Ondara-Artifact-Path", "/tmp/b.wav"},
      {"X-Ondara-Artifact-Media-Type", "audio/wav"},
      {"X-Ondara-Artifact-Duration", "2"}};
  // The rows carry no headers, the first three (all but the duration), and all four. A partial set
  // is treated like none.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string code;
  } cases[] = {{{}, "artifact_metadata_missing"},
               {{artifact.begin(), artifact.begin() + 3}, "artifact_metadata_missing"},
               {artifact, "none"}};
  for (const auto& c : cases) {
    server_.answer_with({204, "", c.headers, false});
    JsonObject result;
    EXPECT_EQ(code_of([&] {
                result = client().call("text_to_speech", nlohmann::ordered_json{{"input", "h"}});
              }),
              c.code)
        << c.headers.size();
    if (c.code == "none") {
      // The header says "2" and the result says 2.0, so the duration is a floating-point number
      // even when its text is whole.
      EXPECT_EQ(
          result.dump(),
          R"({"artifact":{"id":"a2","path":"/tmp/b.wav","media_type":"audio/wav","duration":2.0}})");
    } else {
      EXPECT_EQ(last_payload_["error"]["message"], "Speech response lacks artifact headers.");
    }
  }
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

TEST_F(ClientFixture, UnreachableSilentAndRefusedBaseUrl) {
  const test::ClosedPort closed_port;
  const int closed = closed_port.port();
  environment_["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(code_of([&] { client().call("list_models", nlohmann::ordered_json::object()); }),
            "service_unavailable");
  EXPECT_FALSE(last_cause_.empty());  // the failed send is kept
  EXPECT_EQ(last_payload_["error"]["retryable"], true);
  EXPECT_EQ(
      last_payload_["error"]["message"],
      "Ondara local service is unreachable at http://127.0.0.1:" + std::to_string(closed) + ".");
  environment_["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(server_.port());
  // The server takes this request but gives no answer, so only the timeout set below can end the
  // call. It must be reported with the same code as a closed port.
  server_.answer_with({200, "{}", {}, true});
  RequestOptions options;
  options.timeout = 0.5;
  EXPECT_EQ(code_of([&] { client().request("GET", "/v1/models", options); }),
            "service_unavailable");
  // A host that the base URL check refuses gets a code of its own and is not reported as an
  // unreachable service.
  environment_["ONDARA_BASE_URL"] = "http://example.com";
  EXPECT_EQ(code_of([&] { client().call("list_models", nlohmann::ordered_json::object()); }),
            "invalid_base_url");
  // The one recorded request is the unanswered one: it did arrive, and the client did not send it
  // again after the timeout.
  EXPECT_EQ(server_.requests().size(), 1u);
}

class UploadFixture : public ClientFixture {
 protected:
  // Makes an input file of the given size. Up to 1 MiB it really holds the fill character; above
  // that it is only resized, so it reads as zero bytes and the fill is ignored. Tests that compare
  // contents must therefore stay at or below 1 MiB.
  fs::path file(const std::string& name, std::int64_t size, char fill = 'w') {
    fs::path path = home_.root() / name;
    if (size <= 1 << 20) {
      write_file(path, std::string(static_cast<std::size_t>(size), fill));
    } else {
      // resize_file needs an existing file, so an empty one is created first.
      std::ofstream(path).close();
      fs::resize_file(path, static_cast<std::uintmax_t>(size));  // sparse
    }
    return path;
  }
};

TEST_F(UploadFixture, RefusedFilesAreNeverSent) {
  // A plain blocking open of a FIFO for reading waits until a writer appears, and there is none
  // here. The client has to refuse it without waiting, or this test hangs.
  fs::path fifo = home_.root() / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto transcribe = [&](const fs::path& path) {
    return code_of([&] {
      client().call("transcribe_media", nlohmann::ordered_json{{"file_path", path.string()}});
    });
  };
  EXPECT_EQ(transcribe(file("empty.wav", 0)), "invalid_input_file");
  EXPECT_EQ(transcribe(fifo), "invalid_input_file");
  EXPECT_EQ(transcribe(home_.root() / "missing.wav"), "input_file_unreadable");
  EXPECT_EQ(last_payload_["error"]["message"], "Cannot read the provided local media file.");
  // Two limits share one code and differ in their message. One byte over the limit fails on the
  // file size alone; a file of exactly the limit gets past that and fails once the multipart
  // framing is added.
  EXPECT_EQ(transcribe(file("big.wav", MAX_REQUEST_BYTES + 1)), "request_body_too_large");
  EXPECT_EQ(last_payload_["error"]["message"], "Upload exceeds 256MiB.");
  EXPECT_EQ(transcribe(file("limit.wav", MAX_REQUEST_BYTES)), "request_body_too_large");
  EXPECT_EQ(last_payload_["error"]["message"], "Upload exceeds 256MiB including overhead.");
  EXPECT_EQ(code_of([&] {
              client().call(
                  "clone_voice",
                  nlohmann::ordered_json{{"file_path", (home_.root() / "none.wav").string()}});
            }),
            "input_file_unreadable");
  EXPECT_EQ(last_payload_["error"]["message"], "Cannot read the provided voice sample.");
  // Covers all the calls above at once: each was refused before a request reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UploadFixture, MultipartTranscriptionAndRawConversion) {
  // The name holds a quote, a backslash, a CR and an LF, which could end the quoted filename or
  // the header line. Each becomes "_", while the space and "é" stay. 70000 bytes is more than the
  // 65536 that file_chunks gives at a time, so the body has to be put together from more than one
  // piece.
  fs::path path = file("a \"b\\c\rd\ne\xc3\xa9.mp3", 70000, 'm');
  client().call("transcribe_media",
                nlohmann::ordered_json{{"file_path", path.string()}, {"model", "m"}});
  client().call("convert_voice", nlohmann::ordered_json{{"file_path", path.string()},
                                                        {"voice_asset_id", "cloned:v"}});
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& multipart = requests[0];
  EXPECT_EQ(multipart.target, "/v1/jobs/audio/transcriptions?model=m");
  std::string type = multipart.header("Content-Type");
  // rfind with position 0 can only match at the start, so this is a prefix test.
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=ondara-mcp-", 0), 0u) << type;
  std::string boundary = type.substr(type.find('=') + 1);
  // The 11 characters of "ondara-mcp-" and 32 more. The fixed length matters to the import limit
  // test, which expects the framing to be equally long in each request.
  EXPECT_EQ(boundary.size(), 11u + 32u);
  EXPECT_EQ(multipart.body, "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a "
                                "_b_c_d_e\xc3\xa9.mp3\"\r\n"
                                "Content-Type: audio/mpeg\r\n\r\n" +
                                std::string(70000, 'm') + "\r\n--" + boundary + "--\r\n");
  // The conversion sends the file's bytes as the body itself, with no multipart framing, and takes
  // the content type from the file name.
  const auto& raw = requests[1];
  EXPECT_EQ(raw.target, "/v1/jobs/audio/voice-conversion?voice_asset_id=cloned%3Av");
  EXPECT_EQ(raw.header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(raw.body, std::string(70000, 'm'));
}

TEST_F(UploadFixture, VoiceImportLimitAndAsciiMetadata) {
  const nlohmann::ordered_json metadata = {{"display_name", "\xe5\xa3\xb0 \xf0\x9f\x8e\xa4"},
                                           {"language", "ja"}};
  // With an artifact as the source there is no file part; the multipart body holds the metadata
  // alone, and its keys keep the order of the arguments.
  client().call("clone_voice",
                nlohmann::ordered_json{{"source_artifact_id", "art"}, {"display_name", "n"}});
  auto only_metadata = server_.requests().back();
  std::string type = only_metadata.header("Content-Type");
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(only_metadata.target, "/voices/clones/import");
  EXPECT_EQ(only_metadata.body,
            "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n"
                "{\"source_artifact_id\": \"art\", \"display_name\": \"n\"}\r\n--" +
                boundary + "--\r\n");

  // The whole request at exactly 16 MiB is sent; one byte more is refused unsent.
  auto arguments = metadata;
  // A one-byte file is sent first to learn how much the framing and metadata add, so that the
  // sizes below need no hand-counted constant.
  arguments["file_path"] = file("probe.wav", 1).string();
  client().call("clone_voice", arguments);
  auto probe = server_.requests().back();
  EXPECT_NE(
      probe.body.find("{\"display_name\": \"\\u58f0 \\ud83c\\udfa4\", \"language\": \"ja\"}\r\n"),
      std::string::npos);
  // The body less the one byte of the file is the overhead. It holds for the next uploads only
  // while their metadata and file name are equally long: "probe.wav", "fit_1.wav" and "ove_1.wav"
  // have nine characters each, because the name is part of the body.
  std::int64_t overhead = static_cast<std::int64_t>(probe.body.size()) - 1;
  arguments["file_path"] = file("fit_1.wav", MAX_VOICE_IMPORT_BYTES - overhead).string();
  client().call("clone_voice", arguments);
  EXPECT_EQ(server_.requests().back().body.size(),
            static_cast<std::size_t>(MAX_VOICE_IMPORT_BYTES));
  std::size_t sent = server_.requests().size();
  arguments["file_path"] = file("ove_1.wav", MAX_VOICE_IMPORT_BYTES - overhead + 1).string();
  EXPECT_EQ(code_of([&] { client().call("clone_voice", arguments); }), "request_body_too_large");
  EXPECT_EQ(last_payload_["error"]["message"], "Voice import exceeds 16MiB including metadata.");
  EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(ClientFixture, ABodyOfExactlyTheRequestLimitIsSentAndOneByteMoreIsNot) {
  CannedAnswer dropping;
  // The server need not store a body this large; the test relies on the recorded size instead of
  // the bytes.
  dropping.keep_body = false;
  server_.answer_with(dropping);
  const struct {
    std::int64_t length;
    std::string code;
  } cases[] = {{MAX_REQUEST_BYTES, "none"}, {MAX_REQUEST_BYTES + 1, "request_body_too_large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::size_t before = server_.requests().size();
    std::int64_t left = c.length;
    RequestOptions options;
    options.content_type = "audio/wav";
    options.content_length = c.length;
    // Produces exactly the declared length in pieces of at most 1 MiB, so the test does not build
    // the whole body in memory. nullopt marks the end, and left is counted down across the calls.
    options.chunks = [&left]() -> std::optional<std::string> {
      if (left == 0) return std::nullopt;
      const std::int64_t piece = std::min<std::int64_t>(left, 1 << 20);
      left -= piece;
      return std::string(static_cast<std::size_t>(piece), 'w');
    };
    EXPECT_EQ(code_of([&] { client().request("POST", "/v1/jobs/audio/transcriptions", options); }),
              c.code);
    const auto requests = server_.requests();
    if (c.code == "none") {
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().header("Content-Length"), std::to_string(c.length));
      EXPECT_EQ(requests.back().body_size, static_cast<std::size_t>(c.length));
    } else {
      EXPECT_EQ(last_payload_["error"]["message"], "Upload exceeds 256MiB including overhead.");
      EXPECT_EQ(requests.size(), before);  // nothing sent
    }
  }
}

// Chunks given without a length go out as they come, chunked, each piece whole and none dropped;
// an empty piece does not end the body.
TEST_F(ClientFixture, ChunksWithoutALengthAreSentChunkedWhole) {
  // In HTTP chunked coding a chunk of length zero ends the body, so an empty piece must not be
  // written out as one. In the first row "cd" and the 5000 bytes after the empty piece must still
  // arrive, 5004 bytes in all. The second row has no pieces and sends an empty body.
  const struct {
    std::vector<std::string> pieces;
    std::string body;
  } cases[] = {{{"ab", "", "cd", std::string(5000, 'z')}, "abcd" + std::string(5000, 'z')},
               {{}, ""},
               {{"", "only"}, "only"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.size());
    std::size_t next = 0;
    RequestOptions options;
    options.content_type = "audio/wav";
    options.chunks = [&]() -> std::optional<std::string> {
      if (next == c.pieces.size()) return std::nullopt;
      return c.pieces[next++];
    };
    EXPECT_EQ(code_of([&] { client().request("POST", "/v1/jobs/audio/transcriptions", options); }),
              "none");
    const auto sent = server_.requests().back();
    EXPECT_EQ(sent.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(sent.has_header("Content-Length"));
    EXPECT_EQ(sent.body, c.body);
    // The source was read to its end, so no piece was left unrequested.
    EXPECT_EQ(next, c.pieces.size());
  }
}

// Checks the promise behind the Content-Length: file_chunks gives exactly the measured number of
// bytes or fails.
TEST_F(UploadFixture, FileChunksReadTheMeasuredLengthOnly) {
  fs::path path = file("chunks.wav", 100000, 'c');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A file that grew is sent at its measured length.
  auto measured = file_chunks(fd, 70000);
  EXPECT_EQ(measured()->size(), 65536u);
  EXPECT_EQ(measured()->size(), 4464u);
  EXPECT_EQ(measured(), std::nullopt);
  // A file that ends before its measured length fails the upload.
  ::lseek(fd, 0, SEEK_SET);
  // Here 200000 bytes are promised and the file has 100000. The pieces are 65536 and 34464, and
  // the next read finds the end of the file, which must raise an error and not pass for a normal
  // end of the body.
  auto shortened = file_chunks(fd, 200000);
  EXPECT_EQ(shortened()->size(), 65536u);
  EXPECT_EQ(shortened()->size(), 34464u);
  EXPECT_EQ(code_of([&] { shortened(); }), "input_file_changed");
  ::close(fd);
  // Raised while the body is sent, the failure ends the request as it is.
  RequestOptions options;
  int pieces = 0;
  // The first call gives 10 of the 100 declared bytes and the second throws, so the failure comes
  // in the middle of a request. The code must survive the client's own error handling and not turn
  // into service_unavailable, as a broken send would.
  options.chunks = [&]() -> std::optional<std::string> {
    if (pieces++ == 0) return std::string(10, 'x');
    throw failure("input_file_changed", "Input file changed during upload.",
                  "Retry with a stable local media file.");
  };
  options.content_length = 100;
  EXPECT_EQ(code_of([&] { client().request("POST", "/v1/jobs/audio/transcriptions", options); }),
            "input_file_changed");
}

}  // namespace
}  // namespace ondara::sidecar::mcp
