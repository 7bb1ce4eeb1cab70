#pragma once
// One HTTP request as the engine's layers and routes see it.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::http {

class Application;
struct ConnectionProbe;

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
// Header names match without regard to case; values keep arrival order per name.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// The bytes of the body as they arrive from the client. `read` calls `sink` for each received
// piece until the body ends or `sink` returns false; it returns false when the client went away
// or `sink` stopped it. The transport's reader runs once: later calls hand over nothing and
// return the first call's result. A request with neither Content-Length nor Transfer-Encoding
// has an empty body.
using BodySink = std::function<bool(const char* data, std::size_t size)>;
using RawBodyReader = std::function<bool(const BodySink& sink)>;

// The accepted body, replayed in pieces of at most 65536 bytes.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next piece; an empty optional once the whole body has been handed over.
  virtual std::optional<std::string> next_piece() = 0;
  virtual std::size_t size() const = 0;
};

// Per-request fields shared by the layers and the routes.
struct RequestState {
  std::optional<std::string> request_id;
  nlohmann::ordered_json audit_context = nullptr;  // object once a route set it
  std::optional<std::vector<std::string>> audit_output_artifact_ids;
  std::optional<int> audit_stream_status_code;
};

struct Request {
  std::string method;        // upper case
  std::string path;          // without the query
  std::string query_string;  // without the "?"
  std::string scheme = "http";
  Headers headers;
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> path_params;  // filled by the router
  std::optional<std::string> client_host;          // peer address as the transport reports it
  int client_port = 0;
  std::optional<std::string> server_host;  // the listening socket's address, when known
  int server_port = 0;
  RequestState state;
  Application* app = nullptr;

  // Set by the transport while the application handles the request; unusable afterwards.
  RawBodyReader raw_body;
  // A body the transport read itself, replayed by raw_body. cpp-httplib reads no body of GET,
  // HEAD and OPTIONS requests: it stays empty, and the connection of a request that announced one
  // is closed after the answer.
  std::string preread_body;
  std::shared_ptr<BodySource> body_source;  // set by the body-limit layer

  // True once the client has closed its connection while the request is handled (bytes of its
  // next request do not count); false when that cannot be known.
  bool client_gone() const { return client_connected && !client_connected(); }

  std::optional<std::string> header(std::string_view name) const;  // first value
  std::vector<std::string> header_values(std::string_view name) const;
  std::optional<std::string> query_param(std::string_view name) const;
  // The router's value; an empty text when the route has no such parameter.
  std::string path_param(std::string_view name) const;

  // The whole accepted body (reads the body source to its end once; later calls return it again).
  const std::string& body();
  // The body parsed as JSON; invalid JSON, or JSON nested more than 512 arrays or objects deep,
  // raises ValidationError (422 invalid_request).
  nlohmann::ordered_json json_body();

 private:
  friend struct ConnectionProbe;

  // Whether the client still holds its connection open (looked at without reading); set by the
  // transport while the application handles the request, absent otherwise.
  std::function<bool()> client_connected;
  std::optional<std::string> body_cache_;
};

}  // namespace ondara::sidecar::http
